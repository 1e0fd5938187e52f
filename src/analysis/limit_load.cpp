#include "analysis/limit_load.h"

#include <cmath>

#include "database/amplitude.h"
#include "database/distributed_load_kinds.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::string number(double v) { return std::string(trim(ff::G(v, 12, 4))); }

// Euclidean norm of a - b over the displacement equations.
double displacement_change(const std::vector<double>& a, const std::vector<double>& b, const degrees_of_freedom& dof) {
  double sum = 0.0;
  for (const std::vector<int>* list : {&dof.u1, &dof.u2, &dof.u3})
    for (const int i : *list) {
      const auto j = static_cast<std::size_t>(i);
      if (j >= a.size() || j >= b.size()) continue;
      sum += (a[j] - b[j]) * (a[j] - b[j]);
    }
  return std::sqrt(sum);
}

}  // namespace

void converged_load_history::start(const step_ty& step) {
  *this = converged_load_history{};
  if (step.calculation.is_reduction != 0) {
    reduction = true;
    return;
  }
  // The factor at the step start: the full value of an instant load, none of a ramp; an
  // amplitude of the deck is counted from zero.
  const auto tracked = [&](const load_ty& l, std::string name) {
    if (l.user != 0) return false;
    tracked_load t;
    t.load = std::move(name);
    t.magnitude = l.magnitude;
    t.amplitude = l.amplitude;
    t.factor.fill(l.amplitude < 0 ? 1.0 : 0.0);
    loads.push_back(std::move(t));
    return true;
  };
  for (const distributed_load_ty& d : step.dloads)
    if (!tracked(d, "*DLOAD " + dload_deck_label(d.kind, d.face) + " on " + d.name)) return;
  for (const concentrated_load_ty& c : step.cloads)
    if (!tracked(c, "*CLOAD " + c.label + " on " + c.name)) return;
  if (loads.empty()) return;
  for (const boundary_conditions_ty& bc : step.bcs) {
    if (bc.kind != bc_value) continue;
    for (const bc_sets_ty& e : bc.sets)
      if (!e.dof.empty() && e.dof[0] == 'U' && e.value != 0.0) return;  // displacement-controlled
  }
  load_controlled = true;
}

void converged_load_history::accept(const step_ty& step, int inc, const soe_ty& s, const degrees_of_freedom& dof) {
  if (reduction) {
    fos = step.reduction.fos;
    fos_increment = inc;
    ++n_converged;
    return;
  }
  if (!load_controlled) return;
  // The displacement change of this increment (u0 holds its converged state, u00 the one before).
  const double moved = displacement_change(s.u0, s.u00, dof);
  // A load that grew by less than the force tolerance of its size is carried within the
  // tolerance of the state before (a cut-back increment beside a limit load converges so on a
  // displacement that tells nothing of the stiffness): such an increment is counted with the
  // one before it, as one load step.
  const tracked_load* grown = growing();
  bool within_tolerance = false;
  if (grown != nullptr && n_converged > 0 && change[0] >= 0.0) {
    const double f = amplitude_factor(grown->amplitude, step.time.t, step.time.t_end).value;
    within_tolerance = std::abs(f - grown->factor[0]) < force_tolerance * std::abs(f);
  }
  for (tracked_load& l : loads) {
    const double f = amplitude_factor(l.amplitude, step.time.t, step.time.t_end).value;
    if (within_tolerance)
      l.factor[0] = f;
    else
      l.factor = {f, l.factor[0], l.factor[1], l.factor[2]};
  }
  if (within_tolerance) {
    time[0] = step.time.t;
    change[0] += moved;
  } else {
    time = {step.time.t, time[0], time[1]};
    change = {moved, change[0], change[1]};
  }
  ++n_converged;
}

const converged_load_history::tracked_load* converged_load_history::growing() const {
  if (loads.empty()) return nullptr;
  for (const tracked_load& l : loads)
    if (l.factor[0] > l.factor[1]) return &l;
  return &loads.front();
}

std::string converged_load_history::note(const step_ty& step) const {
  if (reduction) {
    // The increment that failed ran with the step's current factor. Its iterations did not
    // converge, which a model that has lost its equilibrium and an iteration that failed
    // numerically alike produce: the last converged factor bounds the factor of safety from below.
    const std::string name(trim_right(step.name));
    if (n_converged == 0)
      return "The strength-reduction step " + name + " found no equilibrium at its first factor of safety, FoS = " +
             number(step.reduction.fos) +
             ": its iterations did not converge there, so the step gives no bound on the factor of safety of the model. "
             "Start the step at a smaller factor of safety.";
    return "The strength-reduction step " + name +
           " found no equilibrium beyond the last converged factor of safety, FoS = " + number(fos) + " (increment " +
           std::to_string(fos_increment) + "; the iterations at FoS = " + number(step.reduction.fos) +
           " did not converge): the factor of safety of the model is at least " + number(fos) + ".";
  }
  const tracked_load* grown = growing();
  if (!failure.empty()) {
    if (!load_controlled || n_converged == 0 || grown == nullptr) return failure;
    const std::string last = grown->load + " at factor " + number(grown->factor[0]) + " (value " +
                             number(grown->factor[0] * grown->magnitude) + ", step time " + number(time[0]) + ")";
    // A load that grew into a state at the strength of the material or of the friction: what
    // failed is the model, and the stiffness it lost is the displacement per unit load growing
    // without bound.
    if (!strength.empty() && grown->factor[0] > grown->factor[1])
      return "The load could not be carried beyond the last converged load: " + last + ". " + failure + " " +
             strength + ": the model has reached its limit load.";
    return failure + " The last converged load, " + last + ", is therefore not a limit load of the model.";
  }
  if (!load_controlled || n_converged == 0 || grown == nullptr) return {};
  const tracked_load& l = *grown;
  std::string text = "The load could not be carried beyond the last converged load: " + l.load + " at factor " +
                     number(l.factor[0]) + " (value " + number(l.factor[0] * l.magnitude) + ", step time " +
                     number(time[0]) + ").";
  // Displacement per unit load of the last three increments; none where the load did not grow.
  std::array<double, 3> compliance{-1.0, -1.0, -1.0};
  for (std::size_t j = 0; j < compliance.size(); ++j) {
    const double d_load = l.factor[j] - l.factor[j + 1];
    if (d_load > 0.0 && change[j] >= 0.0) compliance[j] = change[j] / d_load;
  }
  // A model that gives way under its load yields more displacement per unit load increment after
  // increment; displacements per unit load that swing up and down are an iteration that lost its
  // way, no limit load.
  const bool giving_way = compliance[2] > 0.0 && compliance[1] > compliance[2] && compliance[0] > compliance[1];
  if (giving_way)
    text += " The displacements grew faster than the load over the last increments: the model may have reached "
            "its limit load (collapse).";
  else
    text += " The iterations of the increments beyond it did not converge, while the displacements per unit load "
            "did not grow steadily over the last increments: this is no sign of a limit load of the model.";
  return text;
}

}  // namespace radide
