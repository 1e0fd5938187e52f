// Tensor products and elementary tensor operations (index base 0).
//
// Variable-size arguments are spans; a matrix in a span is row-major (entry (i,j) of a p x q
// matrix at i*q + j).
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

// C_ij = a_i b_j.
mat33 outer_vec3_vec3_r8(const vec3& a, const vec3& b);
// C_ijkl = A_ij B_kl.
mat3333 outer_mat33_mat33_r8(const mat33& a, const mat33& b);
// C_ijklmn = A_ij B_klmn.
mat333333 outer_mat33_mat3333_r8(const mat33& a, const mat3333& b);
// C_ijklmn = A_ijkl B_mn.
mat333333 outer_mat3333_mat33_r8(const mat3333& a, const mat33& b);
// C_ijkl = A_ij B_kl for a p x q matrix A and an r x s matrix B; c holds p*q*r*s entries,
// (i,j,k,l) at ((i*q + j)*r + k)*s + l.
void outer_mat2d_mat2d_r8(std::span<const double> a, int p, int q, std::span<const double> b, int r, int s,
                          std::span<double> c);
// c (a.size() x b.size(), row-major) = a (x) b: c_ij = a_i b_j.
void dyad_r8(std::span<const double> a, std::span<const double> b, std::span<double> c);

// A_00 + A_11 + A_22.
double trace_33_r8(const mat33& a);
// Sum of the diagonal of the n x n matrix a (row-major); 0 for n = 0.
double trace_r8(std::span<const double> a, int n);
double trace_r8(const mat33& a);

// Matrix product a·b and transpose of 3x3 tensors.
mat33 matmul33(const mat33& a, const mat33& b);
mat33 transpose33(const mat33& a);

// a x b.
vec3 cross_r8(const vec3& a, const vec3& b);

// Euclidean norm computed with running scaling, so that it cannot overflow for large finite
// components; a not-a-number component gives not-a-number.
double scaled_euclidean_norm(std::span<const double> x);
// The same norm of the nine entries of a, visited column by column.
double scaled_frobenius_norm(const mat33& a);

// A divided by its Frobenius norm (scaled_frobenius_norm); the zero tensor when the norm is at
// most 2^-52. A not-a-number entry gives not-a-number entries.
mat33 unit33_r8(const mat33& a);
// A divided by its Frobenius norm (scaled_frobenius_norm); the zero tensor when the norm is
// exactly zero or not a number.
mat33 normalize33(const mat33& a);

// x for x > 0, else +0 (also for -0 and not-a-number).
double macaulay_r8(double x);

// Cosine of the angle between a and b (not clamped to [-1, 1]).
// n <= 3: geometric vectors, a.b / (|a| |b|); 1.0 when a or b is the zero vector.
// n >= 4: Voigt strain vectors (doubled shear): shear products weighted by 1/2, divided by the
//         product of get_size of both; 1.0 when that product is not positive.
double get_cos_angle(std::span<const double> a, std::span<const double> b, int n);

}  // namespace radide
