// Double contractions of second-, fourth- and sixth-order tensors (index base 0, no symmetry
// assumed: every sum runs over all index values).
#pragma once
#include "math/tensor_types.h"

namespace radide {

// A : B = sum_ij A_ij B_ij.
double contract_33_33_r8(const mat33& a, const mat33& b);
// C_ij = sum_kl A_ijkl B_kl.
mat33 contract_3333_33_r8(const mat3333& a, const mat33& b);
// C_ij = sum_kl B_ijkl A_kl: the fourth-order tensor is contracted over its LAST pair, so this
// equals contract_3333_33_r8(b, a).
mat33 contract_33_3333_r8(const mat33& a, const mat3333& b);
// C_ijmn = sum_kl A_ijkl B_klmn.
mat3333 contract_3333_3333_r8(const mat3333& a, const mat3333& b);
// A :: B = sum_ijkl A_ijkl B_ijkl.
double contract_3333_3333_sum_r8(const mat3333& a, const mat3333& b);
// C_ijkl = sum_mn A_ijklmn B_mn.
mat3333 contract_333333_33_r8(const mat333333& a, const mat33& b);

}  // namespace radide
