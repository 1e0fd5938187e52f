#include "contacts/contact_laws.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "contacts/contact_holds.h"
#include "database/contact_records.h"
#include "report/report.h"

namespace radide {

namespace {

constexpr double closed_code = 10.0;      // state code written when a law closes a point
constexpr double soft_onset = 1e-6;       // overclosure of zero pressure is -soft_onset
constexpr double e_minus_one = 1.718281828459045;
// Ten times soft_onset in double precision: the first overclosure of the linear branch.
constexpr double soft_linear_start = 9.999999999999999e-06;
// Relative slip that Coulomb friction does not tell from stick (the rounding of positions).
constexpr double stick_slip = 1e-12;

void clear(std::span<double> tangent, int ndim) {
  std::fill_n(tangent.begin(), static_cast<std::size_t>(ndim * ndim), 0.0);
}

bool closed_before(std::span<const double> state) { return !state.empty() && state[0] > 2.0; }

}  // namespace

void hard_press_penalty(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                        std::span<const double> gap, int ndim, const contact_model_obj& model) {
  pressure = 0.0;
  status = 0;
  clear(tangent, ndim);
  const double g = gap[0];
  contact_law_branches* const branch = model.branches;
  const bool keep = branch != nullptr && model.keep_branches != 0 && branch->normal >= 0;
  const bool closed = keep ? branch->normal == 2
                           : (model.no_separation == 1 && closed_before(state)) || model.closed_at_start == 1 ||
                                 g <= model.clearance + 1e-12;
  if (!closed) {
    if (keep) {
      if (branch->normal == 1) {  // held within reach, with the plain pass's pull
        pressure = -model.penalty * model.held_descent;
        tangent[0] = model.penalty;
        status = 1;
      }
      return;
    }
    const bool held = held_within_reach(pressure, tangent, status, model.clearance - g, model);
    if (branch != nullptr) branch->normal = held ? 1 : 0;
    return;
  }
  if (branch != nullptr && !keep) branch->normal = 2;
  status = 1;
  pressure = (model.clearance - g) * model.penalty;
  tangent[0] = model.penalty;
  if (model.no_separation == 1 && !state.empty()) state[0] = closed_code;
  if (model.normal_law == contact_law_kind::augmented_lagrange) pressure += model.multiplier;
}

void soft_press(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                std::span<const double> gap, int ndim, const contact_model_obj& model) {
  pressure = 0.0;
  status = 0;
  clear(tangent, ndim);
  const double k = model.penalty;
  const double d = model.clearance - gap[0];
  const double a = k / (1e6 * e_minus_one);
  const double x = d / soft_onset + 1.0;
  const auto close = [&] {
    status = 1;
    if (!state.empty()) state[0] = closed_code;
  };
  if (model.no_separation == 1) {
    if (!(closed_before(state) || d > -soft_onset)) return;
    const double E = std::exp(x);
    pressure = x * (E + 1.0) * a;
    tangent[0] = ((x + 1.0) * E / soft_onset + 1e6) * a;
    close();
    return;
  }
  if (!(d > -soft_onset)) {  // a NaN gap stays open
    if (model.closed_at_start == 1 && !std::isnan(d)) {
      pressure = k * (d + soft_onset);
      tangent[0] = k;
      close();
    } else if (!std::isnan(d)) {
      held_within_reach(pressure, tangent, status, d + soft_onset, model);
    }
    return;
  }
  if (d < soft_linear_start) {
    const double E = std::exp(x);
    pressure = x * (E - 1.0) * a;
    const double t = ((x + 1.0) * E / soft_onset - 1e6) * a;
    tangent[0] = t;
    if (t > 10.0 * k) {
      tangent[0] = 10.0 * k;
      pressure = 10.0 * k * d;
    }
  } else {
    pressure = k * d;
    tangent[0] = k;
  }
  close();
}

bool evaluate_normal_law(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                         std::span<const double> gap, int ndim, const contact_model_obj& model) {
  switch (model.normal_law) {
    case contact_law_kind::penalty:
    case contact_law_kind::augmented_lagrange:
      hard_press_penalty(pressure, state, tangent, status, gap, ndim, model);
      return true;
    case contact_law_kind::soft:
      soft_press(pressure, state, tangent, status, gap, ndim, model);
      return true;
    default:
      return false;
  }
}

void simple_mc_contact(std::span<double> stress, std::span<double> tangent, std::span<double> state, int& status,
                       std::span<const double> gap, int ndim, std::span<const double> props,
                       std::span<const double> dgap, const contact_model_obj& model, double pore_pressure) {
  const double kt = props[0];
  const double mu = props[1];
  const double c = props[3];
  clear(tangent, ndim);
  double entry[3] = {};
  for (int i = 0; i < ndim; ++i) entry[i] = stress[static_cast<std::size_t>(i)];

  double p = 0.0;
  if (!evaluate_normal_law(p, state, tangent, status, gap, ndim, model))
    report_error("Chosen normal contact model is not available with Coulomb friction, Subroutine Coulomb friction");
  const double sigma = p - pore_pressure;  // effective normal stress
  contact_law_branches* const branch = model.branches;
  const bool keep = branch != nullptr && model.keep_branches != 0 && branch->shear >= 0;
  if (branch != nullptr && !keep) branch->adhesion = mu >= 0.001 ? std::max(c, 0.0) : 0.0;

  if (keep ? branch->shear == 0 : sigma < 0.0 || mu < 0.001) {
    if (branch != nullptr && !keep) branch->shear = 0;
    for (int i = 0; i < ndim; ++i) stress[static_cast<std::size_t>(i)] = 0.0;
    stress[0] = p;
    // A closed point whose pore pressure exceeds its pressure carries no shear, and its shear
    // does not follow its slip: the tangent stays without shear stiffness. Only a point that has
    // no pressure yet keeps the shear stiffness as under a negative limit: a body resting at zero
    // gap on a contact with pore water has no pressure in the first solve, and without it would
    // float sideways. Where the pressure is there, a stiffness that the shear force never shows
    // holds the point in place against the residual, and Newton creeps by residual / kt.
    if (mu >= 0.001 && status == 1 && p <= 0.0)
      for (int i = 1; i < ndim; ++i) tangent[static_cast<std::size_t>(i * ndim + i)] = kt;
    return;
  }
  if (status != 1) {
    status = 0;
    stress[0] = p;
    return;
  }

  const double limit = c + mu * sigma;
  const auto t = [&](int i, int j) -> double& { return tangent[static_cast<std::size_t>(i * ndim + j)]; };
  double trial[3] = {};
  double norm = 0.0;
  for (int i = 1; i < ndim; ++i) {
    trial[i] = entry[i] + kt * dgap[static_cast<std::size_t>(i)];
    norm += trial[i] * trial[i];
  }
  norm = std::sqrt(norm);
  const double slip_tangent = ndim == 2 ? 0.0 : 1e-12;
  // A trial beyond the limit by less than the shear of a slip of stick_slip counts as stick: at
  // zero pressure (limit 0) a point that just touches would otherwise slip on the rounding of
  // its slip and be left without shear stiffness.
  const bool stick = keep ? branch->shear == 1 || norm == 0.0 : norm - limit <= std::max(1e-12, kt * stick_slip);
  if (branch != nullptr && !keep) branch->shear = limit < 0.0 ? 0 : stick ? 1 : 2;
  if (stick) {
    for (int i = 1; i < ndim; ++i) {
      stress[static_cast<std::size_t>(i)] = trial[i];
      t(i, i) = kt;
    }
  } else {  // slip: radial return onto the limit
    for (int i = 1; i < ndim; ++i) {
      stress[static_cast<std::size_t>(i)] = trial[i] * (limit / norm);
      t(i, i) = slip_tangent;
      // The limit grows with the pressure: the shear follows the closure of the gap at a point
      // that carries pressure, also one that has closed within the increment (a slave point
      // that a master corner reaches in a slide closes so in every few increments, and its
      // shear is at once the limit of a pressure the penalty makes large). A point held within
      // reach of closing has the normal stiffness without a pressure that follows its gap, so
      // its shear (zero) does not follow it either: the coupling would pull a body lifted off
      // sideways by a force the residual never sees.
      if (model.shear_follows_pressure != 0 && p > 0.0) t(i, 0) = mu * t(0, 0) * trial[i] / norm;
    }
    // In 3D a slip across the sliding direction turns the shear, which keeps its size: the
    // return's tangent kt (limit / |trial|) (I - s (x) s), s the sliding direction, holds a
    // sliding body across its path (without it nothing but the tiny diagonal does, and a body
    // slid along one axis and free along the other makes the matrix singular).
    if (ndim == 3 && limit > 0.0) {
      const double across = kt * limit / norm;
      for (int i = 1; i < ndim; ++i)
        for (int j = 1; j < ndim; ++j)
          t(i, j) += across * ((i == j ? 1.0 : 0.0) - trial[i] * trial[j] / (norm * norm));
    }
    // Iterations that cycle have met points whose slip turns back and forth: from either side
    // the solve, without stiffness along the slip, carries the point across the narrow band of
    // trials that stick (2 limit / kt wide) to a slip the other way. The secant of the return,
    // kt limit / |trial|, along the slip lands it within reach of that band; the stress stays
    // the return's, so the state the iterations converge to is the law's.
    if (model.secant_slip != 0 && limit > 0.0) {
      const double along = kt * limit / norm;
      for (int i = 1; i < ndim; ++i)
        for (int j = 1; j < ndim; ++j) t(i, j) += along * trial[i] * trial[j] / (norm * norm);
    }
  }
  if (limit < 0.0 && !keep) {
    for (int i = 1; i < ndim; ++i) {
      stress[static_cast<std::size_t>(i)] = 0.0;
      t(i, i) = kt;
      t(i, 0) = 0.0;
    }
  }
  stress[0] = p;
}

}  // namespace radide
