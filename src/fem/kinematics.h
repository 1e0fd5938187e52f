// Finite-deformation kinematics at one integration point: deformation gradient, spin,
// Hughes-Winget rotations of stress and strain vectors, tensor square root and logarithm, and
// the logarithmic (Hencky) strain.
//
// Tensors are mat33 values t[i][j] (row i, column j); F[i][j] = dx_i/dX_j. Voigt vectors in
// the order 11, 22, 33, 12 (, 13, 23); stress vectors hold plain shear, strain vectors doubled
// shear. Nodal vectors u[k*ndim + i], derivatives dndx[k*ndim + i] (fem/kernel_common.h).
// The gradient of a nodal vector v is (grad v)[i][j] = sum_k v[k*ndim + i] dndx[k*ndim + j]
// for i, j < ndim and zero elsewhere, so in two dimensions I + grad v keeps the third row and
// column of the identity.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide::fem {

// Modes of calculate_deformation_gradient (G = grad du, F0 = defo_grad on entry):
//   end        : defo_grad = I + grad u;        grad_out = G; rate_out = G defo_grad
//   nlgeom_end : defo_grad = (I + G) F0;        rate_out = (defo_grad - F0)/dtime;
//                grad_out = rate_out defo_grad^-1 (velocity gradient); both zero for dtime 0
//   nlgeom_mid : defo_grad = F0 + I + grad(u - du); grad_out = G; rate_out = G defo_grad
// The derivatives dndx choose the configuration: reference (end), start of the increment
// (nlgeom_end) or middle of the increment (nlgeom_mid).
enum class defgrad_mode { end, nlgeom_end, nlgeom_mid };

// The gradient operator of a point: global derivatives dndx[k*ndim + i] of nnodes nodes.
struct point_gradient {
  std::span<const double> dndx;
  int ndim = 0;
  int nnodes = 0;
};

void calculate_deformation_gradient(const point_gradient& g, std::span<const double> u, std::span<const double> du,
                                    mat33& defo_grad, mat33& grad_out, mat33& rate_out, double dtime,
                                    defgrad_mode mode);

// Spin (skew part) 1/2 (grad - grad^T).
mat33 calculate_strain_spin(const mat33& grad);

// Hughes-Winget rotation Q = (I - W/2)^-1 (I + W/2) of a spin W.
mat33 hughes_winget_rotation(const mat33& spin);

// Rotate a Voigt vector of ntens (4 or 6) components by Q of the spin: forward Q s Q^T,
// backward Q^T s Q. In two dimensions the 13 and 23 components are not written back.
void rotate_stress_rate(const mat33& spin, std::span<double> stress, int ntens);
void back_rotate_stress_rate(const mat33& spin, std::span<double> stress, int ntens);
void rotate_strain_rate(const mat33& spin, std::span<double> strain, int ntens);
void back_rotate_strain_rate(const mat33& spin, std::span<double> strain, int ntens);

// det F and F^-T. A singular F gives non-finite entries of inv_t.
void calculate_det_and_inv_defo_grad(const mat33& defo_grad, double& det, mat33& inv_t);

// Square root and natural logarithm of a 3x3 tensor with real positive eigenvalues, through
// its eigen-decomposition V diag(f(lambda)) V^-1 (LAPACK dgeev, dgetrf, dgetri). A LAPACK
// failure, a complex eigenvalue or a non-positive eigenvalue stops the run with a message.
mat33 calculate_sqrt_tensor(const mat33& tensor_in);
mat33 calculate_log_tensor(const mat33& tensor_in);

// Logarithmic strain 1/2 ln(F F^T) as a Voigt strain vector of ntens components (doubled
// shear). A non-positive eigenvalue of F F^T (singular F) stops the run with a message.
void get_strain_hencky(const mat33& defo_grad, int ntens, std::span<double> strain);

// The tangent of the Cauchy stress balanced on the current configuration, from the tangent D
// of the stress's Jaumann rate: D - C' + sigma (x) I, C'_ijkl = (d_ik s_jl + d_il s_jk +
// s_ik d_jl + s_il d_jk) / 2. The two terms are the change of the point's volume and of the
// derivatives B holds as the configuration moves, besides the stress stiffness
// grad N_a . sigma . grad N_b of the element; their size is that of the stress over the
// stiffness. sigma (x) I enters by its symmetric part,
// (sigma (x) I + I (x) sigma) / 2: a symmetric D keeps a symmetric tangent (a Cholesky
// factorisation instead of LU) for Newton iterations that converge as fast. Voigt order 11, 22,
// 33, 12, 13, 23 (2D the first four), shear rows of engineering strains.
mat66 current_configuration_tangent(const mat66& D, std::span<const double> sig, int ntens);

}  // namespace radide::fem
