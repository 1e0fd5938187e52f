// Stress invariants of a 3x3 stress tensor (index base 0; stresses tension-positive).
// m = tr(sigma)/3 is the tension-positive mean stress, s = sigma - m I the deviator.
#pragma once
#include "math/tensor_types.h"

namespace radide {

// s = sigma - (tr sigma / 3) I.
mat33 deviator(const mat33& sigma);
// tr(sigma)/3 with the sign of the input (tension-positive in, tension-positive out).
double roscoe_p(const mat33& sigma);
// q = sqrt(3/2 s:s) (overflows to infinity for huge components; see roscoe_pq).
double roscoe_q(const mat33& sigma);
// p = -tr(sigma)/3 (compression-positive pressure), q = sqrt(3/2) |s| with an overflow-safe norm.
void roscoe_pq(const mat33& sigma, double& p, double& q);
// cos(3 theta) of the Lode angle, in [-1, 1]: +1 triaxial compression, -1 triaxial extension,
// 1.0 for a (nearly) hydrostatic stress (s:s <= 1e-10).
double get_lode_angle(const mat33& sigma);
// Gradient of the unclamped cos(3 theta) with respect to sigma; zero when J2 is exactly zero.
mat33 get_dlode_dstress(const mat33& sigma);

}  // namespace radide
