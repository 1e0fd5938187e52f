// Voigt notation: constant tables, tensor <-> Voigt mappings and Voigt vector operations.
//
// Index base 0 throughout (see math/tensor_types.h). Voigt component I (0..5) stands for the
// tensor index pair (ivoigt[I], jvoigt[I]): 11, 22, 33, 12, 13, 23. A component count n = 6
// selects the three-dimensional form; any other n (in practice 4) the form 11, 22, 33, 12, whose
// 13 and 23 entries are zero. Strain vectors carry doubled shear (e12 + e21), stress vectors the
// plain shear (s12). A Voigt stiffness D maps a strain vector to a stress vector.
// Results of fixed size 6 (or 6x6) hold the n components (n x n block) first, zeros after.
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide {

// Tensor indices of Voigt component I (0-based): pairs 00, 11, 22, 01, 02, 12.
inline constexpr std::array<int, 6> ivoigt{0, 1, 2, 0, 0, 1};
inline constexpr std::array<int, 6> jvoigt{0, 1, 2, 1, 2, 2};
// Component number (0-based) of pair (i, j) in the nine-component order of non-symmetric
// tensors 11, 22, 33, 12, 21, 13, 31, 23, 32.
inline constexpr std::array<std::array<int, 3>, 3> ijvoigt{{{0, 3, 5}, {4, 1, 7}, {6, 8, 2}}};

inline constexpr mat33 delta_3x3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
inline constexpr mat22 delta_2x2{{{1.0, 0.0}, {0.0, 1.0}}};
inline constexpr voigt6 delta_3x3_voigt{1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
inline constexpr voigt4 delta_2x2_voigt{1.0, 1.0, 1.0, 0.0};  // 11, 22, 33, 12
// Voigt matrix of idelta and of jdelta: diag(1, 1, 1, 0.5, 0.5, 0.5).
inline constexpr mat66 isym{{{1.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                             {0.0, 1.0, 0.0, 0.0, 0.0, 0.0},
                             {0.0, 0.0, 1.0, 0.0, 0.0, 0.0},
                             {0.0, 0.0, 0.0, 0.5, 0.0, 0.0},
                             {0.0, 0.0, 0.0, 0.0, 0.5, 0.0},
                             {0.0, 0.0, 0.0, 0.0, 0.0, 0.5}}};

namespace detail {
constexpr mat3333 make_fourth_identity(bool symmetric) {
  mat3333 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double ik_jl = (i == k && j == l) ? 1.0 : 0.0;
          const double il_jk = (i == l && j == k) ? 1.0 : 0.0;
          c[i][j][k][l] = symmetric ? 0.5 * (ik_jl + il_jk) : ik_jl;
        }
  return c;
}
}  // namespace detail

// idelta_ijkl = (d_ik d_jl + d_il d_jk) / 2, the symmetric fourth-order identity.
inline constexpr mat3333 idelta = detail::make_fourth_identity(true);
// jdelta_ijkl = d_ik d_jl, the fourth-order identity (jdelta : T = T for every T).
inline constexpr mat3333 jdelta = detail::make_fourth_identity(false);

// Kronecker delta in Voigt form: (1,1,1,0,0,0) for ndim 3, (1,1,1,0) for ndim 2, else zeros.
voigt6 get_kronecker_delta_voigt(int ndim);
// ndim x ndim identity (in the leading block) for ndim 2 or 3; zeros for any other ndim.
mat33 get_kronecker_delta(int ndim);
// Frobenius norm of the strain tensor of a strain vector (doubled shear); reads v[0..n-1],
// always the first three components.
double get_size(std::span<const double> v, int n);

// Tensor -> Voigt. The strain form sums both off-diagonal entries (the symmetric part of T);
// the stress form reads the upper triangle only.
voigt6 strain_tensor_to_voigt_r8(const mat33& t, int n);
voigt6 stress_tensor_to_voigt_r8(const mat33& t, int n);
// Voigt -> symmetric tensor; the strain form halves the shear. The _assumed forms take n from
// the length of v (n = 4 or 6).
mat33 strain_voigt_to_tensor_r8(std::span<const double> v, int n);
mat33 strain_voigt_to_tensor_r8_assumed(std::span<const double> v);
mat33 stress_voigt_to_tensor_r8(std::span<const double> v, int n);
mat33 stress_voigt_to_tensor_r8_assumed(std::span<const double> v);

// Fourth-order tensor -> Voigt stiffness (leading n x n block, n in 1..6): D(I,J) = C_ijkl for
// normal columns, (C_ijkl + C_ijlk)/2 for shear columns; rows take the single entry i <= j.
mat66 stiffness_tensor_to_voigt_r8(const mat3333& c, int n);
// Voigt stiffness (leading n x n block) -> tensor: D(I,J) copied without factor to (i,j,k,l)
// and its three minor-symmetric twins; entries with pairs 13 and 23 stay zero for n = 4.
mat3333 stiffness_voigt_to_tensor_r8(const mat66& d, int n);

// Voigt vector operations on n components (n = 4 or 6; the first three are always read).
// Deviator: the mean of the first three components removed from them; shear copied.
voigt6 voight_deviator(std::span<const double> v, int n);
// M(I,J) = a(I) b(J), no factors: the Voigt stiffness of a (x) b for stress-type a and b.
mat66 voight_dyadic_product_stress(std::span<const double> a, std::span<const double> b, int n);
// a : b of two strain vectors (doubled shear): shear products weighted by 1/2.
double voight_double_contraction_strain(std::span<const double> a, std::span<const double> b, int n);
// a : b of two stress vectors (plain shear): shear products weighted by 2.
double voight_double_contraction_stress(std::span<const double> a, std::span<const double> b, int n);
// Frobenius norms of the strain (doubled shear) and stress (plain shear) tensor.
double norm_voight_strain(std::span<const double> v, int n);
double norm_voight_stress(std::span<const double> v, int n);
// v divided by its strain norm; zero vector when that norm is at most 1e-10.
voigt6 unit_voight_strain(std::span<const double> v, int n);
// v divided by its stress norm; zero vector when that norm is below 1e-10.
voigt6 unit_voight_stress(std::span<const double> v, int n);

}  // namespace radide
