// Determinants and inverses of small dense matrices and the inverse of a fourth-order tensor.
//
// Index base 0. Fixed-size matrices are row-major arrays (a[i][j]: row i, column j); the
// variable-size forms take a row-major n x n matrix in a span (entry (i,j) at i*n + j).
// All functions are re-entrant and allocate nothing.
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide {

// Tensor indices of component I (0-based) in the nine-component order of non-symmetric
// second-order tensors: 11, 22, 33, 12, 21, 13, 31, 23, 32.
inline constexpr std::array<int, 9> i9{0, 1, 2, 0, 1, 0, 2, 1, 2};
inline constexpr std::array<int, 9> j9{0, 1, 2, 1, 0, 2, 0, 2, 1};

double det2x2_r8(const mat22& a);
double det3x3_r8(const mat33& a);
double det4x4_r8(const mat44& a);
// Determinant of the n x n matrix a by cofactor expansion along the first row (n! products,
// meant for n <= 6); a[0] for n = 1, 0 for n <= 0.
double detnxn(std::span<const double> a, int n);
// Determinant of the leading n x n block of a (1 <= n <= 6) by elimination with partial
// pivoting: detnxn's value to rounding at a fraction of its n! work; 0 at a zero pivot.
double det_leading_r8(const mat66& a, int n);

// Closed-form inverses (adjugate over determinant). No test: a singular matrix gives
// infinite or not-a-number entries.
mat22 matinv2x2_r8(const mat22& a);
mat33 matinv3x3_r8(const mat33& a);
mat44 matinv4x4_r8(const mat44& a);
// Writes the inverse of the n x n matrix a into b (n*n entries) by the closed form of size
// n = 2, 3 or 4; for any other n, b is the zero matrix.
void matinv_r8(std::span<const double> a, std::span<double> b, int n);

// Inverse of a 6 x 6 matrix by elimination with partial pivoting. A matrix that is singular
// relative to its own scale (a pivot at most 4*6*eps times its largest entry) gives the zero
// matrix.
mat66 matinv6x6_r8(const mat66& a);
// a^-1 b by the same elimination with b in place of the identity, without forming the inverse
// (the same result to rounding); the zero matrix where matinv6x6_r8 gives it.
mat66 solve6x6_r8(const mat66& a, const mat66& b);
// Inverse of a symmetric 6 x 6 matrix (its lower triangle is read) by an LDL^T factorisation
// without pivoting, a third of the work of the elimination above. Returns false, with inv
// unchanged, when a pivot is not above 4*6*eps times the largest entry of the lower triangle:
// meant for matrices near a positive definite one, with the elimination as the fallback.
bool invert_symmetric6x6(const mat66& a, mat66& inv);

// Inverse of a fourth-order tensor as a linear map on second-order tensors; flag = 1 on
// success, 0 with the zero tensor for a singular input.
// - A tensor with both minor symmetries (A_ijkl = A_jikl = A_ijlk, to 1e-10 of its largest
//   entry), such as an elastic stiffness, is inverted on symmetric tensors through its 6 x 6
//   Voigt form; the result has the same symmetries and A : result = idelta.
// - Any other tensor is inverted as the 9 x 9 matrix over the component order of i9/j9
//   (no weights); A : result = jdelta.
// Singularity is judged relative to the tensor's scale, as in matinv6x6_r8.
mat3333 matinv_symm_3333_r8(const mat3333& a, int& flag);

}  // namespace radide
