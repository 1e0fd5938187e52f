// Tensor kit of the MATSUOKA-NAKAI-2 model: the Matsuoka-Nakai cone with a cohesion shift,
// F = I1 tr(Tc^-1) - K of the shifted stress Tc = T + c I, its first and second derivatives, the
// Drucker-Prager potential G = q - Mpsi p of the shifted stress with its derivatives, the two
// index-permuted dyadic products, isotropic elasticity and the apex return. Stresses are
// compression-positive 3 x 3 tensors.
#pragma once
#include "math/tensor_types.h"

namespace radide::mn {

double eval_yieldsurface(const mat33& T, double K, double c);
mat33 dfds(const mat33& T, double c);
mat3333 d2fds2(const mat33& T, double c);
mat33 dgds_dp(const mat33& T, double Mpsi, double c);
mat3333 d2gds2_dp(const mat33& T, double c);
mat3333 dyadic_iljk(const mat33& P, const mat33& Q);  // P_il Q_jk
mat3333 dyadic_ikjl(const mat33& P, const mat33& Q);  // P_ik Q_jl
// lambda I (x) I + 2G I4s; nu >= 0.5 or G < 1e-20 stops the run.
mat3333 isoelastic(double E, double nu);
mat33 return_to_apex(double c);

}  // namespace radide::mn
