/*
 * Computes deformation gradients, spins, rotations and finite strain measures at a point, and
 * adapts a material tangent to the current configuration. A displacement increment gives a
 * gradient, calculate_strain_spin takes its antisymmetric part, and hughes_winget_rotation turns
 * that into the rotation which the four rotate functions apply to Voigt vectors in place. The
 * square root, logarithm and Hencky strain work through eigenvalues and stop the run when one is
 * not positive. Tensors are 3x3 even in 2D, and Voigt vectors are converted at the edges.
 */
#include "fem/kinematics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fem/kernel_stop.h"
#include "math/determinants_inverse.h"
#include "math/eigen.h"
#include "math/lapack.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tools/strings.h"

namespace radide::fem {

namespace {

constexpr mat33 identity33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Adds sum_k v[k*ndim + i] dndx[k*ndim + j] into g.
template <int NDIM>
void add_gradient(mat33& g, const double* dndx, const double* v, int nnodes, double factor) {
  // Accumulates into g without clearing it, so callers choose the starting value: identity for a
  // deformation gradient, zero for a plain gradient.
  for (int k = 0; k < nnodes; ++k)
    for (int i = 0; i < NDIM; ++i) {
      const double vi = factor * v[k * NDIM + i];
      for (int j = 0; j < NDIM; ++j) g[i][j] += vi * dndx[k * NDIM + j];
    }
}

// add_gradient for the dimension of the derivatives (1 to 3).
void add_gradient(mat33& g, std::span<const double> dndx, std::span<const double> v, int ndim, int nnodes,
                  double factor = 1.0) {
  // In 2D only the top-left 2x2 block changes, so an identity start keeps the out-of-plane stretch
  // at 1.
  if (ndim == 3) add_gradient<3>(g, dndx.data(), v.data(), nnodes, factor);
  else if (ndim == 2) add_gradient<2>(g, dndx.data(), v.data(), nnodes, factor);
  else if (ndim == 1) add_gradient<1>(g, dndx.data(), v.data(), nnodes, factor);
}

// t -> q t q^T of a symmetric tensor.
mat33 rotate(const mat33& q, const mat33& t) { return matmul33(matmul33(q, t), transpose33(q)); }

// Shared by the four public rotate functions. The strain flag selects conversions that halve the
// engineering shears on the way in and double them on the way out; rotating strains with the
// stress conversions would give wrong shears.
void rotate_voigt(const mat33& spin, std::span<double> v, int ntens, bool strain, bool backward) {
  mat33 q = hughes_winget_rotation(spin);
  // For an antisymmetric spin q is orthogonal, so its transpose is the inverse rotation.
  if (backward) q = transpose33(q);
  const std::span<const double> in(v.data(), static_cast<std::size_t>(ntens));
  const mat33 t = strain ? strain_voigt_to_tensor_r8_assumed(in) : stress_voigt_to_tensor_r8_assumed(in);
  const mat33 r = rotate(q, t);
  const voigt6 out = strain ? strain_tensor_to_voigt_r8(r, ntens) : stress_tensor_to_voigt_r8(r, ntens);
  // The input is converted to a full tensor before this write, which is what makes the in-place
  // update possible.
  for (int i = 0; i < ntens; ++i) v[i] = out[i];
}

enum class tensor_function { sqrt, log };

// f(A) = V diag(f(lambda)) V^-1 through LAPACK, with every status checked.
mat33 tensor_function_of(const mat33& a, tensor_function f, const char* caller) {
  // dgeev needs at least 4 * n = 12 work entries when eigenvectors are wanted and dgetri at least
  // n, so 24 covers both calls.
  const int n = 3, lwork = 24;
  double cm[9], wr[3], wi[3], vr[9], vl[1], work[24];
  int info = 0;
  // LAPACK expects column-major storage, hence i + 3 * j for row i and column j. The copy is also
  // needed because dgeev overwrites its input.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cm[i + 3 * j] = a[i][j];
  const int ldvl = 1;
  // Asks for right eigenvectors only, so vl is a dummy. The two trailing ones are the hidden
  // lengths of the character arguments in the Fortran calling convention.
  dgeev_("N", "V", &n, cm, &n, wr, wi, vl, &ldvl, vr, &n, work, &lwork, &info, 1, 1);
  if (info != 0) kernel_stop({caller, "failed: LAPACK dgeev returned info =", std::to_string(info)});
  // Makes the test on imaginary parts relative: with a largest eigenvalue of 4, parts up to 4e-12
  // count as round-off.
  const double scale = std::max({std::abs(wr[0]), std::abs(wr[1]), std::abs(wr[2])});
  for (int k = 0; k < 3; ++k) {
    if (std::abs(wi[k]) > 1e-12 * scale)
      kernel_stop({caller, "got a tensor with the complex eigenvalue", real8_to_string(wr[k]), "+ i",
                   real8_to_string(wi[k])});
    // Written as a negated comparison so that NaN is rejected together with zero and negative
    // values.
    if (!(wr[k] > 0.0))
      kernel_stop({caller, "got a tensor with the non-positive eigenvalue", real8_to_string(wr[k])});
  }
  double vinv[9];
  // dgetrf and dgetri overwrite their matrix, while the eigenvectors themselves are still needed
  // for the final product.
  for (int i = 0; i < 9; ++i) vinv[i] = vr[i];
  int ipiv[3];
  dgetrf_(&n, &n, vinv, &n, ipiv, &info);
  if (info != 0) kernel_stop({caller, "failed: LAPACK dgetrf returned info =", std::to_string(info)});
  dgetri_(&n, vinv, &n, ipiv, work, &lwork, &info);
  if (info != 0) kernel_stop({caller, "failed: LAPACK dgetri returned info =", std::to_string(info)});
  double fl[3];
  for (int k = 0; k < 3; ++k) fl[k] = f == tensor_function::sqrt ? std::sqrt(wr[k]) : std::log(wr[k]);
  mat33 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      // Uses the true inverse of V, not its transpose, because a non-symmetric input has
      // eigenvectors that are not orthogonal. For diag(4, 9, 1) the square root comes out as
      // diag(2, 3, 1).
      for (int k = 0; k < 3; ++k) s += vr[i + 3 * k] * fl[k] * vinv[k + 3 * j];
      out[i][j] = s;
    }
  return out;
}

}  // namespace

// The mode decides what defo_grad means on entry: overwritten by end, read as the previous
// gradient by nlgeom_end, added to by nlgeom_mid. dtime is used by nlgeom_end alone; in the other
// two modes grad_out and rate_out are amounts per increment, not per unit of time.
void calculate_deformation_gradient(const point_gradient& g, std::span<const double> u, std::span<const double> du,
                                    mat33& defo_grad, mat33& grad_out, mat33& rate_out, double dtime,
                                    defgrad_mode mode) {
  const std::span<const double> dndx = g.dndx;
  const int ndim = g.ndim, nnodes = g.nnodes;
  grad_out = {};
  switch (mode) {
    case defgrad_mode::end:
      defo_grad = identity33;
      add_gradient(defo_grad, dndx, u, ndim, nnodes);
      add_gradient(grad_out, dndx, du, ndim, nnodes);
      rate_out = matmul33(grad_out, defo_grad);
      return;
    case defgrad_mode::nlgeom_end: {
      // Saved before defo_grad is overwritten, since both the product and the difference below
      // need the old value.
      const mat33 f0 = defo_grad;
      mat33 a = identity33;
      add_gradient(a, dndx, du, ndim, nnodes);
      defo_grad = matmul33(a, f0);
      // With no time step there is no rate: rate_out is zeroed, grad_out keeps the zero set at the
      // top, and defo_grad is already updated.
      if (dtime == 0.0) {
        rate_out = {};
        return;
      }
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rate_out[i][j] = (defo_grad[i][j] - f0[i][j]) / dtime;
      // Velocity gradient on the updated configuration. With an old stretch of 1, an incremental
      // gradient of 0.1 and dtime 0.5, the stretch becomes 1.1, the rate 0.2 and this value 0.2 /
      // 1.1 = 0.182.
      grad_out = matmul33(rate_out, matinv3x3_r8(defo_grad));
      return;
    }
    case defgrad_mode::nlgeom_mid:
      // Sums into the incoming defo_grad, so the result equals I + grad(u) - grad(du) only if the
      // caller passes it in as zero.
      add_gradient(defo_grad, dndx, u, ndim, nnodes);
      add_gradient(defo_grad, dndx, du, ndim, nnodes, -1.0);
      add_gradient(grad_out, dndx, du, ndim, nnodes);
      for (int i = 0; i < 3; ++i) defo_grad[i][i] += 1.0;
      rate_out = matmul33(grad_out, defo_grad);
      return;
  }
}

mat33 calculate_strain_spin(const mat33& grad) {
  mat33 w;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) w[i][j] = 0.5 * (grad[i][j] - grad[j][i]);
  return w;
}

// Evaluates (I - w/2)^-1 (I + w/2), which is exactly orthogonal for an antisymmetric w. The matrix
// inverted then has determinant of at least 1. An in-plane spin of 0.2 rotates by 2 * atan(0.1) =
// 0.1993, slightly less than the spin itself.
mat33 hughes_winget_rotation(const mat33& spin) {
  mat33 a, b;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      a[i][j] = identity33[i][j] + 0.5 * spin[i][j];
      b[i][j] = identity33[i][j] - 0.5 * spin[i][j];
    }
  return matmul33(matinv3x3_r8(b), a);
}

void rotate_stress_rate(const mat33& spin, std::span<double> stress, int ntens) {
  rotate_voigt(spin, stress, ntens, false, false);
}
// Undoes rotate_stress_rate for the same antisymmetric spin, up to rounding.
void back_rotate_stress_rate(const mat33& spin, std::span<double> stress, int ntens) {
  rotate_voigt(spin, stress, ntens, false, true);
}
void rotate_strain_rate(const mat33& spin, std::span<double> strain, int ntens) {
  rotate_voigt(spin, strain, ntens, true, false);
}
void back_rotate_strain_rate(const mat33& spin, std::span<double> strain, int ntens) {
  rotate_voigt(spin, strain, ntens, true, true);
}

// inv_t is the transpose of the inverse, so code that needs the plain inverse must transpose it
// back.
void calculate_det_and_inv_defo_grad(const mat33& defo_grad, double& det, mat33& inv_t) {
  det = det3x3_r8(defo_grad);
  inv_t = transpose33(matinv3x3_r8(defo_grad));
}

mat33 calculate_sqrt_tensor(const mat33& tensor_in) {
  return tensor_function_of(tensor_in, tensor_function::sqrt, "calculate_sqrt_tensor");
}

mat33 calculate_log_tensor(const mat33& tensor_in) {
  return tensor_function_of(tensor_in, tensor_function::log, "calculate_log_tensor");
}

// Takes the logarithmic strain from F F^T, so the strain is expressed on the current axes and a
// pure rotation gives zero.
void get_strain_hencky(const mat33& defo_grad, int ntens, std::span<double> strain) {
  for (int i = 0; i < ntens; ++i) strain[i] = 0.0;
  const mat33 b = matmul33(defo_grad, transpose33(defo_grad));
  vec3 lambda;
  mat33 v;
  eigenvectors3x3(b, lambda, v);
  mat33 e{};
  for (int k = 0; k < 3; ++k) {
    if (!(lambda[k] > 0.0))
      kernel_stop({"get_strain_hencky got a deformation gradient whose F F^T has the non-positive eigenvalue",
                   real8_to_string(lambda[k]) + ": the deformation gradient is singular or not finite"});
    // The eigenvalues are squared stretches, hence the half. A stretch of 1.1 gives 0.5 * ln(1.21)
    // = 0.0953.
    const double h = 0.5 * std::log(lambda[k]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) e[i][j] += h * v[i][k] * v[j][k];
  }
  const voigt6 out = strain_tensor_to_voigt_r8(e, ntens);
  for (int i = 0; i < ntens; ++i) strain[i] = out[i];
}

// The tangent of the Cauchy stress balanced on the current configuration, from the tangent D
// of the stress's Jaumann rate: D - C' + sigma (x) I, C'_ijkl = (d_ik s_jl + d_il s_jk +
// s_ik d_jl + s_il d_jk) / 2. The two terms are the change of the point's volume and of the
// derivatives B holds as the configuration moves, besides the stress stiffness below; their size
// is that of the stress over the stiffness. sigma (x) I enters by its symmetric part,
// (sigma (x) I + I (x) sigma) / 2: a symmetric D keeps a symmetric tangent (a Cholesky
// factorisation instead of LU) for Newton iterations that converge as fast. Voigt order 11, 22,
// 33, 12, 13, 23 (2D the first four), shear rows of engineering strains.
mat66 current_configuration_tangent(const mat66& D, std::span<const double> sig, int ntens) {
  // Maps a Voigt index to its tensor index pair; the 2D case with ntens = 4 uses the first four
  // rows.
  constexpr int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  double t[3][3]{};
  for (int v = 0; v < ntens; ++v) {
    const auto [i, j] = pair[v];
    // Both triangles are filled because the formula below reads t in either index order. Stress
    // shears are stored undoubled, so no factor is applied.
    t[i][j] = t[j][i] = sig[static_cast<std::size_t>(v)];
  }
  const auto delta = [](int i, int j) { return i == j ? 1.0 : 0.0; };
  mat66 out = D;
  for (int r = 0; r < ntens; ++r)
    for (int q = 0; q < ntens; ++q) {
      const auto [i, j] = pair[r];
      const auto [k, l] = pair[q];
      const double c = 0.5 * (delta(i, k) * t[j][l] + delta(i, l) * t[j][k] + t[i][k] * delta(j, l) +
                              t[i][l] * delta(j, k));
      // For a uniaxial stress s in direction 11, entry (0, 0) changes by s - 2 * s = -s, and
      // entries (0, 1) and (1, 0) both by s / 2, so a symmetric D stays symmetric.
      out[r][q] += 0.5 * (t[i][j] * delta(k, l) + delta(i, j) * t[k][l]) - c;
    }
  return out;
}

}  // namespace radide::fem
