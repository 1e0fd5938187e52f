#include "soe/convergence.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "database/calculation_database.h"
#include "report/cutback_cause.h"
#include "database/model_database.h"
#include "tools/strings.h"

namespace radide {

convergence_ty convergence;

namespace {

// The larger of a and b, undefined once either is: a NaN entry must not vanish from a largest
// value (std::max keeps its first argument when a comparison with NaN fails).
double larger(double a, double b) { return std::isnan(b) || b > a ? b : a; }

double norm_all(std::span<const double> x) {
  double s = 0.0;
  for (const double v : x) s += v * v;
  return std::sqrt(s);
}

double norm_sum_all(std::span<const double> x, std::span<const double> y) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] + y[i]) * (x[i] + y[i]);
  return std::sqrt(s);
}

// Reference force over all equations: |f_int + f_dyn|, or the larger of that and |f_ext|.
double force_norm_all(std::span<const double> f_int, std::span<const double> f_dyn, std::span<const double> f_ext) {
  const double f = norm_sum_all(f_int, f_dyn);
  return f_ext.empty() ? f : std::max(f, norm_all(f_ext));
}

// Residual histories and the shared steps 1, 2 and 6, 7 of the field measures.
// No correction yet: none that a later one could have grown from.
constexpr std::array<double, 3> no_corrections = {1e12, 1e12, 1e12};

// A residual below this share of the largest force of the step is the rounding of those forces.
constexpr double rounding_share = 1e-10;
// The share of its own flows to which a fed pressure field's balance is resolved: below it the
// residual of the retention and flow terms wanders, and a tighter force tolerance is left to the
// criteria of every field.
constexpr double inflow_resolution = 1e-6;

// m: the largest residual of the iteration; m0 that of the iteration-0 reference (residual0).
void shift_residual_history(dof_ty& d, int k, double m, double m0) {
  if (k == 0) {
    d.max_residual_hist = {m0, m0, m0};
    d.max_correction_hist = no_corrections;
  } else {
    d.max_residual_hist = {d.max_residual_hist[1], d.max_residual_hist[2], m};
  }
}

// tail: the estimate is what the corrections still to come add up to (a pressure field, whose
// water is stored by what all of them move), not the next one alone.
void finish_correction_history(dof_ty& d, int max_equation, bool tail = false) {
  if (max_equation >= 0) d.max_correction_node = node_of_equation(max_equation);
  d.max_correction_hist = {d.max_correction, d.max_correction_hist[0], d.max_correction_hist[1]};
  const double ref = std::min(d.max_residual_hist[0], d.max_residual_hist[1]);
  d.estimated_correction = (d.max_residual_hist[2] / ref) * d.max_correction;
  // Corrections that shrink by less than half tell the next one better than the residuals do (a
  // residual can fall by the size of the first one's reference alone).
  const double shrink = d.max_correction / d.max_correction_hist[1];
  if (shrink > 0.5) {
    // Shrinking by the factor q, the corrections to come sum to q / (1 - q) of this one; those
    // that do not shrink never end.
    const double next = !tail ? shrink : shrink < 1.0 ? shrink / (1.0 - shrink) : HUGE_VAL;
    d.estimated_correction = larger(d.estimated_correction, next * d.max_correction);
  }
}

// The components of a vector field (their equation lists) that are prescribed at every node
// carrying them and do not move in the increment `s`, while another component has a free
// equation: a field held still in every direction keeps all its forces as its reference, and so
// does a component whose prescribed motion loads the model.
std::array<bool, 3> held_components(const std::array<std::span<const int>, 3>& lists,
                                    std::span<const char> prescribed, std::span<const double> s) {
  std::array<bool, 3> held{};
  bool any_free = false;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    held[l] = !prescribed.empty() && !lists[l].empty();
    for (const int i : lists[l]) {
      const auto j = static_cast<std::size_t>(i);
      if (j >= prescribed.size() || prescribed[j] == 0) {
        held[l] = false;
        any_free = true;
        break;
      }
      if (j >= s.size() || s[j] != 0.0) held[l] = false;
    }
  }
  if (!any_free) held = {};
  return held;
}

}  // namespace

void dof_scalar::dof_calculate_scalar_convergence_measures(int k, std::span<const double> c, std::span<const double> s,
                                                           std::span<const double> r, std::span<const double> r0,
                                                           std::span<const double> f_int,
                                                           std::span<const double> f_dyn,
                                                           std::span<const int> list,
                                                           std::span<const double> f_ext) {
  double m = -DBL_MAX, m0 = -DBL_MAX;
  double rr = 0.0, rr0 = 0.0, ff = 0.0, ee = 0.0;
  for (const int i : list) {
    const auto j = static_cast<std::size_t>(i);
    m = larger(m, std::abs(r[j]));
    rr += r[j] * r[j];
    if (k == 0) {
      m0 = larger(m0, std::abs(r0[j]));
      rr0 += r0[j] * r0[j];
    }
    ff += (f_int[j] + f_dyn[j]) * (f_int[j] + f_dyn[j]);
    if (!f_ext.empty()) ee += f_ext[j] * f_ext[j];
  }
  shift_residual_history(*this, k, m, m0);
  if (k == 0) first_residual = std::sqrt(rr0);
  residual_norm = std::sqrt(rr);
  // A pressure field's residual is a flow (water or air per time) that the increment has not yet
  // stored. Where water or air is fed into the field (a flux load), its balance is measured against
  // what flows through the field's own equations, the inflow or, where larger, the internal and
  // dynamic flows (which hold the outflow at prescribed pressures): against the forces of the
  // displacement equations, of another kind and size, a residual as large as the whole inflow
  // passed. Without an inflow the field's own flows are its residual alone (a sealed body loaded
  // through its skeleton): the forces of all equations stay its reference.
  fed = ee > 0.0 ? 1 : 0;
  force_norm = fed != 0 ? std::max(std::sqrt(ff), std::sqrt(ee)) : force_norm_all(f_int, f_dyn, f_ext);
  max_increment = 0.0;
  for (const int i : list) max_increment = larger(max_increment, std::abs(s[static_cast<std::size_t>(i)]));
  max_correction = 0.0;
  int max_equation = -1;
  for (const int i : list) {
    const double v = std::abs(c[static_cast<std::size_t>(i)]);
    if (larger(max_correction, v) != max_correction) {  // also the first NaN, which then stays
      max_correction = v;
      max_equation = i;
    }
  }
  finish_correction_history(*this, max_equation, true);
  energy = 0.0;
  initial_energy = 0.0;
  for (const int i : list) {
    const auto j = static_cast<std::size_t>(i);
    energy += std::abs(c[j] * r[j]);
    initial_energy += std::abs(s[j] * r0[j]);
  }
}

void dof_vector::dof_calculate_vector_convergence_measures(int k, std::span<const double> c, std::span<const double> s,
                                                           std::span<const double> r, std::span<const double> r0,
                                                           std::span<const double> f_int,
                                                           std::span<const double> f_dyn,
                                                           std::span<const int> list1, std::span<const int> list2,
                                                           std::span<const int> list3,
                                                           std::span<const double> f_ext,
                                                           std::span<const char> prescribed) {
  const std::array<std::span<const int>, 3> lists{list1, list2, list3};
  const std::array<bool, 3> held = held_components(lists, prescribed, s);
  double m = -DBL_MAX, m0 = -DBL_MAX;
  double rr = 0.0, rr0 = 0.0, ff = 0.0, ee = 0.0;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    for (const int i : lists[l]) {
      const auto j = static_cast<std::size_t>(i);
      m = larger(m, std::abs(r[j]));
      if (k == 0) {
        m0 = larger(m0, std::abs(r0[j]));
        rr0 += r0[j] * r0[j];
      }
      rr += r[j] * r[j];
      if (held[l]) continue;
      ff += (f_int[j] + f_dyn[j]) * (f_int[j] + f_dyn[j]);
      if (!f_ext.empty()) ee += f_ext[j] * f_ext[j];
    }
  }
  shift_residual_history(*this, k, m, m0);
  if (k == 0) first_residual = std::sqrt(rr0);
  residual_norm = std::sqrt(rr);
  force_norm = f_ext.empty() ? std::sqrt(ff) : std::max(std::sqrt(ff), std::sqrt(ee));

  max_increment = 0.0;
  max_correction = 0.0;
  energy = 0.0;
  initial_energy = 0.0;
  int max_equation = -1;
  for (std::size_t p = 0; p < list1.size(); ++p) {
    std::array<int, 3> eq{list1[p], -1, -1};
    if (p < list2.size()) eq[1] = list2[p];
    if (p < list3.size()) eq[2] = list3[p];
    double inc = 0.0, cor = 0.0, en = 0.0, en0 = 0.0;
    for (const int i : eq) {
      if (i < 0) continue;
      const auto j = static_cast<std::size_t>(i);
      inc += s[j] * s[j];
      cor += c[j] * c[j];
      en += (c[j] * r[j]) * (c[j] * r[j]);
      en0 += (s[j] * r0[j]) * (s[j] * r0[j]);
    }
    max_increment = larger(max_increment, std::sqrt(inc));
    if (larger(max_correction, std::sqrt(cor)) != max_correction) {
      max_correction = std::sqrt(cor);
      max_equation = eq[0];
    }
    energy += std::sqrt(en);
    initial_energy += std::sqrt(en0);
  }
  finish_correction_history(*this, max_equation);
}

void global_ty::global_calculate_convergence_measures(std::span<const double> c, std::span<const double> s,
                                                      std::span<const double> r, std::span<const double> r0,
                                                      std::span<const double> f_int, std::span<const double> f_dyn,
                                                      std::span<const double> f_ext) {
  crit_solution = crit_force = crit_energy = 0;
  residual_norm = norm_all(r);
  force_norm = force_norm_all(f_int, f_dyn, f_ext);
  crit_force = tol_force * force_norm > residual_norm ? 1 : 0;
  increment_norm = norm_all(s);
  correction_norm = norm_all(c);
  crit_solution = (tol_solution * increment_norm > correction_norm || increment_norm <= 1e-10) ? 1 : 0;
  double e = 0.0, e0 = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    e += c[i] * r[i];
    e0 += s[i] * r0[i];
  }
  energy = std::abs(e);
  initial_energy = std::abs(e0);
  crit_energy = tol_energy * initial_energy > energy ? 1 : 0;
  // An overflowed reference (force, increment, initial energy) passes its comparison against
  // any finite measure: a measure that is not a finite number meets no criterion.
  if (!measures_finite()) crit_solution = crit_force = crit_energy = 0;
}

bool global_ty::measures_finite() const {
  for (const double v : {residual_norm, force_norm, energy, initial_energy, correction_norm, increment_norm})
    if (!std::isfinite(v)) return false;
  return true;
}

bool dof_ty::measures_finite() const {
  for (const double v : {max_increment, max_correction, residual_norm, force_norm, energy, initial_energy})
    if (!std::isfinite(v)) return false;
  return true;
}

void dof_ty::dof_check_convergence(int k) {
  crit_increment = crit_estimated_correction = crit_force = crit_energy = 0;
  negl_increment = negl_energy = diverging = running_away = residual_not_falling = contracting_slowly = 0;
  residual_above_tolerance = negligible_motion = residual_at_rounding = inflow_balanced = 0;
  // Infinity >= Infinity holds: an overflowed correction would meet the increment criterion
  // against an overflowed increment, an overflowed residual the force criterion against an
  // overflowed force, and a small increment the negligible criterion beside an undefined
  // correction. A measure that is not a finite number meets nothing.
  if (!measures_finite()) return;
  if (k >= 1) {
    negligible_motion = tol_negl_increment >= std::abs(max_increment) ? 1 : 0;
    negl_increment = negligible_motion != 0 || tol_negl_increment >= std::abs(max_correction);
  }
  crit_increment = tol_increment * max_increment >= max_correction;
  crit_estimated_correction = tol_increment * max_increment >= estimated_correction;
  if (k == 0) first_increment = max_increment;
  if (k >= 1) {
    // A runaway increment meets the relative criteria by its own size, and the energy criterion
    // does not see a residual that stays: such a field must show its balance.
    const auto grown = [this](double reference) {
      return reference > tol_negl_increment && max_increment > 2.0 * reference;
    };
    running_away = grown(first_increment) || grown(converged_increment);
    residual_not_falling = residual_norm >= first_residual;
    contracting_slowly = max_correction > 0.5 * max_correction_hist[1];
    residual_above_tolerance = penalty_contact != 0 && residual_norm > tol_force * force_norm;
    residual_at_rounding = residual_norm <= rounding_share * std::max(step_force_norm, force_norm) ? 1 : 0;
    inflow_balanced = residual_norm <= std::max(tol_force, inflow_resolution) * force_norm ? 1 : 0;
  }
  if (k >= 12 && tol_increment * relaxation * max_increment >= max_correction) {
    crit_increment = 1;
    crit_force = tol_force * force_norm >= residual_norm;
    crit_energy = tol_energy * initial_energy >= energy || tol_energy * relaxation * initial_energy >= energy;
    negl_energy = tol_negl_energy >= energy;
    return;
  }
  // Corrections below the negligible size are rounding, whose growth says nothing: a body held
  // still whose increment is itself of that size would otherwise be cut back for ever. The same
  // holds for the earlier corrections a growth is measured from: an increment whose prescribed
  // motion is taken up in full by its first solve leaves a correction of rounding size there, and
  // a single growth of the next correction over its successor is no sign of divergence.
  const auto grew = [this](double newer, double older) {
    return 0.8 * std::abs(newer) > std::abs(older) && std::abs(older) > tol_negl_increment;
  };
  // Corrections that grow while the residual falls are an iteration on its way from a tiny first
  // correction (a held state whose points yield anew), not a divergence: only an iteration whose
  // residual grows diverges.
  if (crit_increment == 0 && std::abs(max_correction) > tol_negl_increment)
    diverging = grew(max_correction_hist[0], max_correction_hist[1]) &&
                grew(max_correction_hist[1], max_correction_hist[2]) && max_residual_hist[2] > max_residual_hist[1];
  crit_force = k <= 11 ? tol_force * force_norm > residual_norm : tol_force * force_norm >= residual_norm;
  crit_energy = tol_energy * initial_energy >= energy ||
                (k >= 12 && tol_energy * relaxation * initial_energy >= energy);
  if (k >= 1) negl_energy = tol_negl_energy >= energy;
}

void convergence_ty::restart_divergence_watch() {
  dof_u.max_correction_hist = no_corrections;
  stall_residuals.clear();
  stall_corrections.clear();
}

bool convergence_ty::residual_stalled(const std::vector<double>& residuals, double target, int k, int max_iter) {
  const std::size_t n = residuals.size();
  if (n < stall_window || k >= max_iter || !(target > 0.0)) return false;
  // A residual that moved by more than a factor of two within the window is on a path of its own
  // (a point that loads after unloading, a jump after a small first residual), not stalled.
  const auto [low, high] = std::minmax_element(residuals.end() - stall_window, residuals.end());
  if (!(*high <= 2.0 * *low)) return false;
  const double newest = std::min(residuals[n - 1], residuals[n - 2]);
  const double oldest = std::min(residuals[n - stall_window], residuals[n - stall_window + 1]);
  if (!(newest > target) || !(oldest > 0.0)) return false;
  const double rate = std::pow(newest / oldest, 1.0 / static_cast<double>(stall_window - 2));
  if (rate >= 1.0) return true;
  return newest * std::pow(rate, 2.0 * (max_iter - k)) > target;
}

bool convergence_ty::corrections_vanishing(const std::vector<double>& corrections, double bound, int k, int max_iter) {
  const std::size_t n = corrections.size();
  if (n < stall_window || !(bound > 0.0)) return false;
  const double newest = std::min(corrections[n - 1], corrections[n - 2]);
  const double oldest = std::min(corrections[n - stall_window], corrections[n - stall_window + 1]);
  if (newest <= bound) return true;
  if (!(oldest > 0.0) || !(newest < oldest)) return false;
  const double rate = std::pow(newest / oldest, 1.0 / static_cast<double>(stall_window - 2));
  return newest * std::pow(rate, static_cast<double>(max_iter - k)) <= bound;
}

void convergence_ty::check_stall(int istep, int k) {
  stop_stalled = 0;
  const int max_iter = cdb.steps[static_cast<std::size_t>(istep)].controls.iterations.max_iter;
  // The displacement verdict waits for the force criterion: its increment runs away, its residual
  // is not below the first or its corrections shrink slowly. A contact whose points change
  // between sticking and slipping, or whose penalty tangent lags its pressures, holds the
  // residual level for some iterations before it settles: models with contact pairs iterate on
  // to the limit.
  const bool force_required =
      dof_u.running_away != 0 || dof_u.residual_not_falling != 0 || dof_u.contracting_slowly != 0;
  if (converged != 0 || cutback != 0 || ignore_cutback != 0 || penalty_contact || dof_u.active == 0 ||
      dof_u.converged != 0 || !force_required || dof_u.crit_force != 0 || dof_u.negl_increment != 0 ||
      !dof_u.measures_finite() || !residual_stalled(stall_residuals, dof_u.tol_force, k, max_iter) ||
      corrections_vanishing(stall_corrections, dof_u.tol_negl_increment, k, max_iter))
    return;
  cutback = 1;
  stop_stalled = 1;
  message = ">>> Residual not falling fast enough to meet the force criterion within the iterations left. A retry "
            "with a smaller time increment is performed.";
}

void convergence_ty::set_criteria(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  struct defaults {
    double inc, energy, force, negl_inc, negl_energy;
  };
  auto store = [](dof_ty& d, const defaults& v) {
    d.tol_increment = v.inc;
    d.tol_energy = v.energy;
    d.tol_force = v.force;
    d.tol_negl_increment = v.negl_inc;
    d.tol_negl_energy = v.negl_energy;
    d.relaxation = 2.0;
  };
  store(dof_u, {0.01, 0.01, 0.01, 1e-6, 1e-5});
  store(dof_pw, {0.05, 0.05, 0.05, 0.001, 0.001});
  store(dof_pa, {0.05, 0.05, 0.05, 0.001, 0.001});
  store(dof_w, {0.01, 0.01, 0.01, 1e-5, 1e-5});
  global.tol_force = 0.005;
  global.tol_energy = 0.005;
  global.tol_solution = 0.01;
  fast_count = 0;
  converged_dt = 0.0;
  for (dof_ty* d : fields())
    d->last_converged_increment = 0.0;
  ignore_cutback = 0;
  negligible_accepted = 0;
  negligible_residual_max = 0.0;

  const controls_ty& ctl = step.controls;
  global.active = ctl.global.active;
  if (ctl.global.modified != 0) {
    global.tol_force = ctl.global.crit_flux;
    global.tol_energy = ctl.global.crit_energy;
    global.tol_solution = ctl.global.negl_inc;
  }
  auto field = [](dof_ty& d, const control_field_ty& c, int present) {
    d.active = c.active;
    if (d.active != 0 && present == 0) d.active = 0;
    if (c.modified != 0) {
      d.tol_energy = c.crit_energy;
      d.tol_increment = c.crit_inc;
      d.tol_force = c.crit_flux;
      d.tol_negl_increment = c.negl_inc;
      d.tol_negl_energy = c.negl_energy;
      if (c.relaxation >= 1e-12) d.relaxation = c.relaxation;
    }
  };
  field(dof_u, ctl.u, mdb.dof.has_u1);
  field(dof_pw, ctl.pw, mdb.dof.has_pw);
  field(dof_pa, ctl.pa, mdb.dof.has_pa);
  field(dof_w, ctl.w, mdb.dof.has_w1);
  max_dpw.active = ctl.max_dpw.active;
  if (step.no_cutback != 0) ignore_cutback = 1;
}

namespace {

void append_line(std::string& message, std::string_view line) {
  message += "\n   ";
  message += line;
}

// Appends the verdict line of a field and sets its converged flag.
void field_verdict_into(dof_ty& d, std::string& message, std::string_view name) {
  bool ok = false;
  append_line(message, name == "W" ? field_w_verdict(d, ok) : field_verdict(d, name, ok));
  d.converged = ok ? 1 : 0;
}

// What a value that is not a finite number is, in words: the log and the status file hold no
// number that a reader of numbers cannot take.
std::string non_finite_text(double v) { return std::isnan(v) ? "undefined (not a number)" : "infinite"; }

// The equation behind a measure that is not a finite number, from the per-equation quantity q
// of the measure over `equations`: the first whose q is not finite, or else (a sum of squares or
// of products that overflowed) the first of largest magnitude. -1 when there is none.
template <class Quantity>
int equation_behind(const std::vector<int>& equations, Quantity q) {
  int at = -1;
  double largest = -1.0;
  for (const int i : equations) {
    const double v = q(static_cast<std::size_t>(i));
    if (!std::isfinite(v)) return i;
    if (std::abs(v) > largest) {
      largest = std::abs(v);
      at = i;
    }
  }
  return at;
}

// The vectors a check measures.
struct measured_vectors {
  std::span<const double> c, s, r, r0, f_int, f_dyn, f_ext;
  double force(std::size_t j) const {
    const double f = std::abs(f_int[j] + f_dyn[j]);
    return f_ext.empty() ? f : larger(f, std::abs(f_ext[j]));
  }
};

// One measure with the label of the message file and its quantity per equation.
struct measure_entry {
  const char* label;
  double value;
  double (*quantity)(const measured_vectors&, std::size_t);
};

double quantity_increment(const measured_vectors& v, std::size_t j) { return v.s[j]; }
double quantity_correction(const measured_vectors& v, std::size_t j) { return v.c[j]; }
double quantity_residual(const measured_vectors& v, std::size_t j) { return v.r[j]; }
double quantity_force(const measured_vectors& v, std::size_t j) { return v.force(j); }
double quantity_energy(const measured_vectors& v, std::size_t j) { return v.c[j] * v.r[j]; }
double quantity_initial_energy(const measured_vectors& v, std::size_t j) { return v.s[j] * v.r0[j]; }

// The first measure of `entries` that is not a finite number, as '"<label>" of <owner> is
// infinite or undefined, at <node and dof>'; empty when all are finite.
std::string first_non_finite(std::initializer_list<measure_entry> entries, std::string_view owner,
                             const measured_vectors& v, const std::vector<int>& equations,
                             const std::vector<int>& all_equations, bool force_over_all) {
  for (const measure_entry& m : entries) {
    if (std::isfinite(m.value)) continue;
    const bool all = force_over_all && m.quantity == &quantity_force;
    const int i = equation_behind(all ? all_equations : equations, [&](std::size_t j) { return m.quantity(v, j); });
    std::string text = "\"" + std::string(m.label) + "\" of " + std::string(owner) + " is " + non_finite_text(m.value);
    if (i >= 0) text += ", at " + equation_text(i);
    return text;
  }
  return {};
}

std::vector<int> joined(std::initializer_list<std::span<const int>> lists) {
  std::vector<int> all;
  for (const std::span<const int> l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}

}  // namespace

void convergence_ty::count_negligible_acceptance() {
  // The verdict takes the negligible-correction branch whenever the full set fails, and the set
  // fails whenever the force criterion does.
  bool counted = false;
  for (const dof_ty* d : {static_cast<const dof_ty*>(&dof_u), static_cast<const dof_ty*>(&dof_pw),
                          static_cast<const dof_ty*>(&dof_pa)}) {
    if (d->active == 0 || d->negl_increment == 0 || d->crit_force != 0) continue;
    counted = true;
    const double relative = d->force_norm > 0.0 ? d->residual_norm / d->force_norm : d->residual_norm;
    negligible_residual_max = std::max(negligible_residual_max, relative);
  }
  if (counted) ++negligible_accepted;
}

std::string field_verdict(const dof_ty& d, std::string_view name, bool& ok) {
  // A fed pressure field meets its force criterion where its inflow is balanced as far as it is
  // resolved.
  const bool A = d.crit_increment, B = d.crit_estimated_correction, C = d.crit_force || (d.fed && d.inflow_balanced),
             D = d.crit_energy, N = d.negl_increment, G = d.negl_energy;
  const std::string f = "DOF-" + std::string(name);
  std::string line;
  ok = false;
  // A pore pressure is balanced through the displacements: its own residual and energy, against
  // the forces of the whole model, are met by any pressure, and an estimate from that residual
  // by any correction. A pressure correction larger than the pressure's increment is no
  // converged pressure, whatever its residual says.
  const bool pressure_unsettled = name != "U" && !N && !A && d.max_correction > d.max_increment;
  if (pressure_unsettled)
    line = ">>> REJECTED: " + f + ", correction larger than the increment: increment criterion required.";
  else if (d.fed && !N && !C)
    line = ">>> REJECTED: " + f + ", inflow not balanced: force criterion required.";
  else if (!N && d.running_away && !(C && (A || B)))
    line = ">>> REJECTED: " + f + ", increment running away: force and increment criteria required.";
  else if (!N && d.residual_not_falling && !C)
    line = ">>> REJECTED: " + f + ", residual not falling: force criterion required.";
  else if (!N && d.contracting_slowly && !C)
    line = ">>> REJECTED: " + f + ", corrections shrinking slowly: force criterion required.";
  else if (!N && d.residual_above_tolerance && !C)
    line = ">>> REJECTED: " + f + ", residual above its tolerance beside contact: force criterion required.";
  else if (N && d.residual_above_tolerance && d.contact_closed && !d.negligible_motion && !d.residual_at_rounding && !C)
    line = ">>> REJECTED: " + f + ", negligible correction with a residual above its tolerance beside contact: force "
           "criterion required.";
  else if (A && C && D) line = ">>> ACCEPTED: " + f + ", inkrement, force and energy criteria (3/3).", ok = true;
  else if (N) line = ">>> ACCEPTED: " + f + ", negligible increment/correction criterion (1/3).", ok = true;
  else if (A && D) line = ">>> ACCEPTED: " + f + ", inkrement and energy criteria (2/3).", ok = true;
  else if (A && G) line = ">>> ACCEPTED: " + f + ", inkrement and (negligible) energy criteria (2/3).", ok = true;
  else if (A && C) line = ">>> ACCEPTED: " + f + ", inkrement and force criteria (2/3).", ok = true;
  else if (A) line = ">>> REJECTED: " + f + ", only inkrement criterion (1/3).";
  else if (B && D) line = ">>> ACCEPTED: " + f + ", estimated correction and energy criteria criteria (2/3).", ok = true;
  else if (B && G)
    line = ">>> ACCEPTED: " + f + ", estimated correction and (negligible) energy criteria (2/3).", ok = true;
  else if (B && C) line = ">>> ACCEPTED: " + f + ", estimated correction and force criteria (2/3).", ok = true;
  else if (B) line = ">>> REJECTED: " + f + " criteria.";
  else if (C && D) line = ">>> ACCEPTED: " + f + ", energy and force criteria (2/3).", ok = true;
  else if (C && G) line = ">>> ACCEPTED: " + f + ", (negligible) energy and force criteria (2/3).", ok = true;
  else if (C) line = ">>> REJECTED: " + f + ", only force criterion (1/3).";
  else if (D) line = ">>> REJECTED: " + f + ", only energy criterion (1/3).";
  else if (G) line = ">>> REJECTED: " + f + ", only negligible energy criterion (1/3).";
  else line = ">>> REJECTED: " + f + " criteria.";
  return line;
}

std::string field_w_verdict(const dof_ty& d, bool& ok) {
  const bool A = d.crit_increment, B = d.crit_estimated_correction, D = d.crit_energy, N = d.negl_increment,
             G = d.negl_energy;
  std::string line;
  ok = false;
  if (A && D) line = ">>> ACCEPTED: DOF-W, inkrement and energy criteria (2/2).", ok = true;
  else if (A && G) line = ">>> ACCEPTED: DOF-W, inkrement and (negligible) energy criteria (2/2).", ok = true;
  else if (A) line = ">>> REJECTED: DOF-W, only inkrement criterion (1/2).";
  else if (B && D) line = ">>> ACCEPTED: DOF-W, estimated correction and energy criteria (2/2).", ok = true;
  else if (B && G) line = ">>> ACCEPTED: DOF-W, estimated correction and (negligible) energy criteria (2/2).", ok = true;
  else if (N && D) line = ">>> ACCEPTED: DOF-W, (negligible) inkrement and energy criteria (2/2).", ok = true;
  else if (N && G) line = ">>> ACCEPTED: DOF-W, negligible inkrement/correction and energy criteria (2/2).", ok = true;
  else if (N) line = ">>> REJECTED: DOF-W, only negligible increment/correction criterion (1/2).";
  else if (D) line = ">>> REJECTED: DOF-W, only energy criterion (1/2).";
  else if (G) line = ">>> REJECTED: DOF-W, only negligible energy criterion (1/2).";
  else line = ">>> REJECTED: DOF-W criteria.";
  return line;
}

std::string global_verdict(int F, int E, int S) {
  if (F && E && S) return ">>> ACCEPTED: Global force, solution and energy criteria (3/3).";
  if (F && E) return ">>> ACCEPTED: Global force and energy criteria (2/3).";
  if (F && S) return ">>> ACCEPTED: Global force and solution criteria (2/3).";
  if (E && S) return ">>> ACCEPTED: Global energy and solution criteria (2/3).";
  if (F) return ">>> REJECTED: Global convergence, only force criterion (1/3).";
  if (E) return ">>> REJECTED: Global convergence, only energy criterion (1/3).";
  if (S) return ">>> REJECTED: Global convergence, only solution criterion (1/3).";
  return ">>> REJECTED: Global criteria.";
}

void convergence_ty::check(int istep, int k, int contact_state, int mat_request_cutback, std::span<const double> c,
                           std::span<const double> du, std::span<const double> rhs_red,
                           std::span<const double> f_int, std::span<const double> f_dyn,
                           std::span<const double> f_ext) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const bool explicit_step = step.calculation.is_explicit != 0;

  converged = 0;
  global.converged = dof_u.converged = dof_pw.converged = dof_pa.converged = dof_w.converged = 1;
  message.clear();
  raise_dt = lower_dt = cutback = stop_material = stop_diverging = stop_non_finite = stop_linear_solver = 0;
  stop_stalled = 0;
  non_finite.clear();

  std::vector<double> s(c.size());
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = du[i] + c[i];
  const std::span<const double> r = rhs_red;

  // A material that asks for a cutback in the first assembly of a run leaves no solved residual
  // to measure; the verdict is the cutback below.
  const bool measurable = r.size() == c.size() && f_int.size() == c.size() && f_dyn.size() == c.size();
  if (!explicit_step) {
    if (k == 0 && measurable) {
      residual0.assign(r.begin(), r.end());
      if (constraint_force.size() == residual0.size()) {
        const bool earlier = converged_constraint_force.size() == residual0.size();
        for (std::size_t i = 0; i < residual0.size(); ++i)
          residual0[i] += constraint_force[i] - (earlier ? converged_constraint_force[i] : 0.0);
      }
      if (extrapolated_start && converged_force.size() == residual0.size()) {
        double carried = 0.0;
        for (const double f : converged_force) carried += f * f;
        double load_change = 0.0;
        if (converged_external.size() == f_ext.size())
          for (std::size_t i = 0; i < f_ext.size(); ++i)
            load_change += (f_ext[i] - converged_external[i]) * (f_ext[i] - converged_external[i]);
        const double bound = std::sqrt(carried) + std::sqrt(load_change);
        const double start = norm_all(residual0);
        if (start > bound) {
          const double scale = bound / start;
          for (double& v : residual0) v *= scale;
        }
      }
    }
  } else if (residual0.size() != r.size()) {
    // The reference residual of the step's first increment; one of an earlier step holds other
    // equations when the system changed size between them.
    residual0.assign(r.begin(), r.end());
  }
  if ((global.active != 0 || explicit_step) && measurable)
    global.global_calculate_convergence_measures(c, s, r, residual0, f_int, f_dyn, f_ext);
  if (explicit_step) return;

  const degrees_of_freedom& dl = mdb.dof;
  const bool three_d = !dl.u3.empty();
  if (measurable) {  // otherwise the measures keep the values of the last measured iteration
    if (dof_u.active != 0)
      dof_u.dof_calculate_vector_convergence_measures(k, c, s, r, residual0, f_int, f_dyn, dl.u1, dl.u2,
                                                      three_d ? std::span<const int>(dl.u3) : std::span<const int>{},
                                                      f_ext, prescribed);
    if (dof_pw.active != 0)
      dof_pw.dof_calculate_scalar_convergence_measures(k, c, s, r, residual0, f_int, f_dyn, dl.pw, f_ext);
    if (dof_pa.active != 0)
      dof_pa.dof_calculate_scalar_convergence_measures(k, c, s, r, residual0, f_int, f_dyn, dl.pa, f_ext);
    if (dof_w.active != 0)
      dof_w.dof_calculate_vector_convergence_measures(k, c, s, r, residual0, f_int, f_dyn, dl.w1, dl.w2,
                                                      three_d ? std::span<const int>(dl.w3) : std::span<const int>{},
                                                      f_ext, prescribed);
  }

  if (global.active == 0) {
    message = ">>> DEACTIVATED: Global criteria.";
  } else {
    global.converged = 0;
    message = global_verdict(global.crit_force, global.crit_energy, global.crit_solution);
    const int met = global.crit_force + global.crit_energy + global.crit_solution;
    if (met >= 2) global.converged = 1;
  }

  // The step's last converged increments, scaled to this time increment.
  const double dt_scale = converged_dt > 0.0 ? step.time.dt / converged_dt : 0.0;
  for (dof_ty* d : fields())
    d->converged_increment = dt_scale * d->last_converged_increment;
  dof_u.penalty_contact = penalty_contact ? 1 : 0;
  dof_u.contact_closed = contact_closed ? 1 : 0;
  if (force_norm_step != istep) force_norm_step = istep, step_force_norm = 0.0;
  if (dof_u.active != 0 && std::isfinite(dof_u.force_norm)) step_force_norm = std::max(step_force_norm, dof_u.force_norm);
  dof_u.step_force_norm = step_force_norm;
  if (dof_u.active != 0) {
    dof_u.dof_check_convergence(k);
    field_verdict_into(dof_u, message, "U");
  }
  // The residuals that tell a stalled attempt, relative to their force norm (which grows with an
  // increment that runs away): those after the first solve, from the last iteration that changed
  // a contact state on.
  if (k == 0 || contact_state >= 0 || dof_u.active == 0 || !measurable || !(dof_u.force_norm > 0.0)) {
    stall_residuals.clear();
    stall_corrections.clear();
  } else {
    stall_residuals.push_back(dof_u.residual_norm / dof_u.force_norm);
    stall_corrections.push_back(dof_u.max_correction);
  }
  if (dof_pw.active != 0) {
    dof_pw.dof_check_convergence(k);
    field_verdict_into(dof_pw, message, "PW");
  }
  if (dof_pa.active != 0) {
    dof_pa.dof_check_convergence(k);
    field_verdict_into(dof_pa, message, "PA");
  }
  if (dof_w.active != 0) {
    dof_w.dof_check_convergence(k);
    field_verdict_into(dof_w, message, "W");
  }

  converged = (global.converged && dof_u.converged && dof_pw.converged && dof_pa.converged && dof_w.converged) ? 1 : 0;

  if (converged == 1) {
    if (contact_state > 0) {
      append_line(message, ">>> REJECTED: Iteration involved contact iteration");
      converged = 0;
      append_line(message, "EQUILIBRIUM NOT ACHIEVED :(");
    } else if (contact_state == 0) {
      append_line(message, ">>> REJECTED: Previous iteration involved contact iteration. One more iteration necessary");
      converged = 0;
      append_line(message, "EQUILIBRIUM NOT ACHIEVED :(");
    } else {
      append_line(message, "EQUILIBRIUM ACCEPTED :)");
    }
  } else {
    append_line(message, "EQUILIBRIUM NOT ACHIEVED :(");
  }

  // A measure that is not a finite number: the first one, in field order (U, PW, PA, W, then the
  // global criterion), with the degree of freedom behind it.
  const auto spoilt = [](const dof_ty& d) { return d.active != 0 && !d.measures_finite(); };
  if (measurable && (spoilt(dof_u) || spoilt(dof_pw) || spoilt(dof_pa) || spoilt(dof_w) ||
                     (global.active != 0 && !global.measures_finite()))) {
    const measured_vectors v{c, s, r, residual0, f_int, f_dyn, f_ext};
    std::vector<int> all(c.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    const auto field = [&](const dof_ty& d, std::string_view owner, const std::vector<int>& equations, bool scalar) {
      if (!spoilt(d)) return;
      non_finite = first_non_finite({{"Max. increment", d.max_increment, &quantity_increment},
                                     {"Max. correction", d.max_correction, &quantity_correction},
                                     {"L2norm residual", d.residual_norm, &quantity_residual},
                                     {"L2norm force", d.force_norm, &quantity_force},
                                     {"Norm unbalance energy", d.energy, &quantity_energy},
                                     {"Norm initial energy", d.initial_energy, &quantity_initial_energy}},
                                    owner, v, equations, all, scalar);
    };
    const std::span<const int> none{};
    field(dof_u, "DOF-U", joined({dl.u1, dl.u2, three_d ? std::span<const int>(dl.u3) : none}), false);
    if (non_finite.empty()) field(dof_pw, "DOF-PW", dl.pw, true);
    if (non_finite.empty()) field(dof_pa, "DOF-PA", dl.pa, true);
    if (non_finite.empty())
      field(dof_w, "DOF-W", joined({dl.w1, dl.w2, three_d ? std::span<const int>(dl.w3) : none}), false);
    if (non_finite.empty() && global.active != 0 && !global.measures_finite())
      non_finite = first_non_finite({{"L2norm residual", global.residual_norm, &quantity_residual},
                                     {"L2norm force", global.force_norm, &quantity_force},
                                     {"L2norm unbalanced energy", global.energy, &quantity_energy},
                                     {"L2norm initial energy", global.initial_energy, &quantity_initial_energy},
                                     {"L2norm correction", global.correction_norm, &quantity_correction},
                                     {"L2norm solution increment", global.increment_norm, &quantity_increment}},
                                    "the global criterion", v, all, all, true);
  }

  const int max_iter = step.controls.iterations.max_iter;
  const bool at_dt_min = step.time.dt == step.time.dt_min;
  if (k >= max_iter && converged == 0) {
    if (ignore_cutback != 0 && at_dt_min) {
      cutback = 0;
      message = ">>> Cutback required, but was ignored due to user settings.";
    } else {
      cutback = 1;
      message = ">>> Equilibrium could not be achieved. A retry with a smaller time increment is performed.";
    }
  }
  if (dof_u.diverging != 0) {
    converged = 0;
    if (ignore_cutback != 0) {
      cutback = 0;
      stop_diverging = 0;
      message = ">>> Cutback requested by diverging solution, but was ignored due to user settings.";
    } else {
      cutback = 1;
      stop_diverging = 1;
      message = ">>> Solution appears to be diverging. A retry with a smaller time increment is performed.";
    }
  }
  if (mat_request_cutback != 0) {
    converged = 0;
    cutback_cause = take_cutback_cause();
    if (ignore_cutback != 0 && at_dt_min) {
      cutback = 0;
      stop_material = 0;
      message = ">>> Cutback requested by a mechanical model, but was ignored due to user settings.";
    } else {
      cutback = 1;
      stop_material = 1;
      message = ">>> Cutback requested by a mechanical model. A retry with a smaller time increment is performed.";
      if (!cutback_cause.empty()) message += " " + cutback_cause;
    }
  }
  // No iteration leads back from a measure that is not a finite number, and no such state may be
  // saved: the increment is cut back whatever NOCUTBACK says (the time-increment control stops
  // the run once the increment falls below its minimum).
  if (!non_finite.empty()) {
    converged = 0;
    cutback = 1;
    stop_non_finite = 1;
    message = ">>> A convergence measure is not a finite number: " + non_finite +
              ". A retry with a smaller time increment is performed.";
  }
  if (!linear_solve_failure.empty()) {
    converged = 0;
    cutback = 1;
    stop_linear_solver = 1;
    message = ">>> " + linear_solve_failure + " A retry with a smaller time increment is performed.";
  }

  if (converged == 1) {
    if (k >= 1 && k <= 6) {
      ++fast_count;
      if (fast_count >= 2) {
        raise_dt = 1;
        fast_count = 0;
      }
    } else if (k >= 13) {
      if (!(ignore_cutback != 0 && at_dt_min)) lower_dt = 1;
    }
    const control_max_increment_ty& mx = step.controls.max_dpw;
    if (mx.active != 0) {
      // Factor from the largest absolute pore-pressure increment; 1 without pore pressures.
      if (dl.pw.empty()) {
        max_dpw.scaling = 1.0;
      } else {
        double p = 0.0;
        for (const int i : dl.pw) p = std::max(p, std::abs(s[static_cast<std::size_t>(i)]));
        const double q = std::abs(mx.dpw_max / p);
        max_dpw.scaling = std::isfinite(q) ? std::min(q, mx.max_scale) : mx.max_scale;
      }
      append_line(message, ">>> MAX-DPW: scaling of the next time step: " + real8_to_string(max_dpw.scaling));
    }
  }

  if (k >= max_iter && converged == 0 && ignore_cutback != 0 && at_dt_min && !unusable()) converged = 1;
  if (converged == 1) {
    converged_constraint_force.assign(constraint_force.begin(), constraint_force.end());
    if (measurable) {
      converged_force.resize(f_int.size());
      for (std::size_t i = 0; i < f_int.size(); ++i) converged_force[i] = f_int[i] + f_dyn[i];
      converged_external.assign(f_ext.begin(), f_ext.end());
    }
    converged_dt = step.time.dt;
    for (dof_ty* d : fields())
      d->last_converged_increment = d->max_increment;
  }
  // A termination request holds only for a converged state: the driver ends the step there.
  if (terminate != 0 && converged != 1) terminate = 0;
}

}  // namespace radide
