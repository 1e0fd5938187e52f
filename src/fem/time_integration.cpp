/*
 * Advances element-held degrees of freedom by one increment, overwriting u, v and a in place. The
 * first step flag that holds decides the formula, so the order of the tests matters. Both a zero
 * increment and an unknown integrator stop the run before anything is written.
 */
#include "fem/time_integration.h"

#include <string>

#include "fem/kernel_stop.h"

namespace radide::fem {

namespace {

void require_increment(double dt) {
  if (dt == 0.0) kernel_stop({"fem_time_integration_: the time increment is 0; velocities cannot be formed"});
}

}  // namespace

void time_integration(const step_ty& step, int ndof, std::span<const double> du, std::span<const double> u_conv,
                      std::span<double> u, std::span<double> v, std::span<double> a) {
  const calculation_ty& kind = step.calculation;
  const double dt = step.time.dt;
  auto update_u = [&] {
    for (int i = 0; i < ndof; ++i) u[i] = u_conv[i] + du[i];
  };
  if (kind.is_static) {
    update_u();
    return;
  }
  if (kind.is_transient) {
    require_increment(dt);
    update_u();
    for (int i = 0; i < ndof; ++i) v[i] = du[i] / dt;
    return;
  }
  if (!kind.is_dynamic) return;
  if (kind.initial_pass) {
    update_u();
    for (int i = 0; i < ndof; ++i) v[i] = 0.0, a[i] = 0.0;
    return;
  }
  if (kind.dynamic_initial) {
    update_u();
    for (int i = 0; i < ndof; ++i) v[i] = 0.0;
    return;
  }
  const std::string& integrator = step.dynamic.time_integrator;
  if (integrator != "BWE" && integrator != "HHT")
    kernel_stop({"fem_time_integration_: time_integrator not defined (\"" + integrator + "\")"});
  require_increment(dt);
  update_u();
  if (integrator == "BWE") {
    for (int i = 0; i < ndof; ++i) {
      // The old velocity is saved because the next line overwrites it. With v0 = 1, du = 0.2 and
      // dt = 0.1, v becomes 2 and a becomes 10.
      const double v0 = v[i];
      v[i] = du[i] / dt;
      a[i] = (v[i] - v0) / dt;
    }
  } else {
    const double beta = step.dynamic.beta, gamma = step.dynamic.gamma;
    for (int i = 0; i < ndof; ++i) {
      const double v0 = v[i], a0 = a[i];
      // The new acceleration comes first because the velocity needs it; beta must not be 0. With
      // beta = 0.25, gamma = 0.5, v0 = 1, a0 = 0, du = 0.2 and dt = 0.1, a is 40 and v is 3.
      a[i] = ((du[i] - v0 * dt) / (dt * dt) - (0.5 - beta) * a0) / beta;
      v[i] = v0 + dt * ((1.0 - gamma) * a0 + gamma * a[i]);
    }
  }
}

}  // namespace radide::fem
