// Time integration of degrees of freedom that an element keeps to itself (the condensed bubble
// node of the MINI elements), by the analysis kind of the step and its time integrator.
#pragma once
#include <span>

#include "database/step.h"

namespace radide::fem {

// From the converged value u_conv and the increment du of the current increment: u, and in
// transient and dynamic steps the velocity v and acceleration a (both given as the converged
// values on entry). By the step's flags, in this order:
//   static           u = u_conv + du; v, a untouched
//   transient        u = u_conv + du; v = du/dt; a untouched
//   not dynamic      nothing written (geostatic, explicit, strength reduction)
//   second initial preliminary pass   u = u_conv + du; v = 0; a = 0
//   first initial preliminary pass    u = u_conv + du; v = 0; a untouched
//   dynamic "BWE"    u = u_conv + du; v = du/dt; a = (v - v0)/dt
//   dynamic "HHT"    u = u_conv + du; a = ((du - v0 dt)/dt^2 - (1/2 - beta) a0)/beta;
//                    v = v0 + dt ((1 - gamma) a0 + gamma a)
// A time increment of 0 in a branch that divides by it, and an unknown integrator, stop.
void time_integration(const step_ty& step, int ndof, std::span<const double> du, std::span<const double> u_conv,
                      std::span<double> u, std::span<double> v, std::span<double> a);

}  // namespace radide::fem
