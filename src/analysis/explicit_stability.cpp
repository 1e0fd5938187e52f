#include "analysis/explicit_stability.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "database/model_database.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// The first increment of a step that is checked: the reference is the energy held at half of the
// increments so far, which the first has not got.
constexpr int first_checked_increment = 2;

// The equations an explicit update integrates: all, or the explicit block of mixed time
// integration (0-based, inclusive).
std::pair<std::size_t, std::size_t> explicit_range(const soe_ty& s) {
  if (s.explicit_first > 0)
    return {static_cast<std::size_t>(s.explicit_first - 1), static_cast<std::size_t>(s.explicit_last - 1)};
  return {0, s.v.empty() ? 0 : s.v.size() - 1};
}

double entry(const std::vector<double>& x, std::size_t i) { return i < x.size() ? x[i] : 0.0; }

// A value of the message, to four digits.
std::string value(double x) { return std::string(trim(ff::ES(x, 16, 3))); }

}  // namespace

double explicit_energy_balance::mass(const soe_ty& s, std::size_t i) const {
  if (s.ia.size() > i + 1) {
    const std::int64_t p = s.crs_position(static_cast<int>(i), static_cast<int>(i));
    return p >= 0 ? s.lhs[static_cast<std::size_t>(p)] : 0.0;
  }
  return entry(s.lhs, i);
}

void explicit_energy_balance::update(const step_ty& step, const soe_ty& s, const std::vector<char>& prescribed,
                                     const std::vector<double>& f_contact, int inc) {
  if (s.v.empty()) return;
  const double half = 0.5 * step.time.dt;
  const auto [first, last] = explicit_range(s);
  if (held_.empty()) {
    // The step's first update: the kinetic energy of its start velocities (v0, at their time
    // level), with the mass of its first assembly.
    start_kinetic_ = supplied_ = absorbed_ = 0.0;
    jumps_.assign(s.v.size(), 0.0);
    for (std::size_t i = first; i <= last && i < s.v0.size(); ++i)
      if (i >= prescribed.size() || prescribed[i] == 0)
        start_kinetic_ += 0.5 * std::max(mass(s, i), 0.0) * s.v0[i] * s.v0[i];
  }
  jumps_.resize(s.v.size(), 0.0);
  double kinetic = 0.0;
  for (std::size_t i = first; i <= last && i < s.v.size(); ++i) {
    const double m = mass(s, i);
    if ((i < prescribed.size() && prescribed[i] != 0) || !(m > 0.0)) {
      // A prescribed motion, or that of a massless degree of freedom which a constraint moves
      // with others, works on the model with the force the model exerts there (the assembled
      // forces of its row), over half of its last two increments as the free equations do: a
      // jump of such a value stretches the elements before their force is known.
      const double now = std::abs(entry(s.u, i) - entry(s.u0, i)), before = std::abs(entry(s.u0, i) - entry(s.u00, i));
      const double force = entry(s.f_int, i) + entry(s.f_dyn, i) + entry(s.f_ext, i);
      supplied_ += std::abs(force) * 0.5 * (before + now);
      continue;
    }
    // Central differences: m (v_new - v_old) = (lag + dt / 2) r, so the kinetic energy changes by
    // r times this displacement, exactly.
    const double lead = entry(s.v0_lag, i) + half;
    const double moved = lead * 0.5 * (s.v[i] + entry(s.v0, i));
    const double load = entry(s.f_ext, i) - entry(f_contact, i) - entry(s.f_dashpot, i) + entry(s.f_bc, i) +
                        entry(s.f_body, i);
    const double model = entry(s.rhs_red, i) - load;
    // What the velocity change needs beyond the assembled force: the force of the constraints
    // (*EQUATION, rigid bodies), which carry a prescribed motion into the model.
    const double constraint = m * (s.v[i] - entry(s.v0, i)) / lead - entry(s.rhs_red, i);
    supplied_ += std::abs(load * moved) + std::abs(constraint * moved);
    // A constraint that carries a prescribed jump moves the displacement without the velocity:
    // that move works with the forces of the row as a prescribed one does.
    const double jump = entry(s.u, i) - entry(s.u0, i) - step.time.dt * s.v[i];
    const double row = entry(s.f_int, i) + entry(s.f_dyn, i) + entry(s.f_ext, i);
    supplied_ += std::abs(row) * 0.5 * (std::abs(jump) + std::abs(jumps_[i]));
    jumps_[i] = jump;
    absorbed_ -= model * moved;
    kinetic += 0.5 * m * s.v[i] * s.v[i];
  }
  const double held = kinetic + std::abs(absorbed_);
  held_.push_back(held_.empty() ? held : std::max(held_.back(), held));
  if (inc < first_checked_increment || held_.size() < static_cast<std::size_t>(first_checked_increment)) return;
  const double budget = start_kinetic_ + supplied_ + held_[held_.size() / 2 - 1];
  if (kinetic > explicit_energy_limit * budget || !std::isfinite(kinetic))
    stop(step, s, prescribed, inc, kinetic, budget);
}

void explicit_energy_balance::stop(const step_ty& step, const soe_ty& s, const std::vector<char>& prescribed,
                                   int inc, double kinetic, double budget) const {
  const auto [first, last] = explicit_range(s);
  std::size_t fastest = first;
  for (std::size_t i = first; i <= last && i < s.v.size(); ++i)
    if ((i >= prescribed.size() || prescribed[i] == 0) && !(std::abs(s.v[i]) <= std::abs(s.v[fastest])))
      fastest = i;
  const time_ty& t = step.time;
  report_error("The explicit integration of step " + std::string(trim_right(step.name)) + " is unstable: at step time " +
               value(t.t) + " (increment " + std::to_string(inc) + ") the kinetic energy of the model, " + value(kinetic) +
               ", is more than " + ff::shortest(explicit_energy_limit) +
               " times the energy that its loads, prescribed motions and start state can have supplied (" + value(budget) +
               "): its velocities grow without bound (the largest " + value(s.v[fastest]) + " at " +
               equation_text(static_cast<int>(fastest)) + "). The time increment " + value(t.dt) +
               " is above the stable increment of the model; it was the critical increment " + value(t.dt_crit) +
               " (of the elements and the dashpots of absorbing boundaries) times SCALEFACTOR=" +
               ff::shortest(t.crit_factor) + " of *STEP, or less. Lower SCALEFACTOR= (below 1 where a stiff contact "
               "penalty, connector or spring, which the critical increment leaves out, stiffens the model) or the "
               "largest increment of the time line, or raise *MASS SCALING.");
}

}  // namespace radide
