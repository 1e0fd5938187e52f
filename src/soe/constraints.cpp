// Terms that step input adds to the assembled system after the Dirichlet imposition: linear
// equations (penalty), mass points, connector elements and reaction forces.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr double largest_penalty = 1.0e8;  // the imposition caps every penalty factor here
constexpr double violation_tolerance = 1.0e-6;
// A gap is measured against at least this strain of the model's extent: under the near-zero
// motion of a geostatic step the tied displacements themselves are no measure.
constexpr double meaningful_strain = 1.0e-6;

std::string constraint_name(const equation_ty& eq, const std::string& kind);

bool is_prescribed(const soe_ty& s, int g) {
  return std::binary_search(s.prescribed_dofs.begin(), s.prescribed_dofs.end(), g);
}

// Adds x to lhs(row, col); with a penalty factor, the entry is recorded as the penalty's.
void add_entry(soe_ty& s, int row, int col, double x, const char* message, double penalty_factor = 0.0) {
  const std::int64_t p = s.crs_position(row, col);
  if (p < 0) report_error(message);
  s.lhs[static_cast<std::size_t>(p)] += x;
  if (penalty_factor > 0.0) {
    s.penalty_positions.push_back(p);
    s.penalty_values.push_back(x);
    s.penalty_factors.push_back(penalty_factor);
  }
}

// Largest absolute diagonal entry of the compressed-row matrix.
double largest_diagonal(const soe_ty& s) {
  double k = 0.0;
  for (int i = 0; i < s.ndof; ++i) {
    const std::int64_t p = s.crs_position(i, i);
    if (p >= 0) k = std::max(k, std::abs(s.lhs[static_cast<std::size_t>(p)]));
  }
  return k;
}

// Adds the coupling D = a (x) a times `matrix_factor` of one term and the force
// -a (stiffness (a . u) + damping (a . v)) to the rows of its free degrees of freedom; a
// prescribed row keeps what the Dirichlet imposition gave it.
void add_term(soe_ty& s, const equation_base_ty& t, double matrix_factor, double stiffness, double damping,
              const char* message, double penalty_factor = 0.0) {
  const std::size_t n = std::min(t.dofs.size(), t.coefficients.size());
  double au = 0.0, av = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto g = static_cast<std::size_t>(t.dofs[k]);
    au += t.coefficients[k] * s.u[g];
    av += t.coefficients[k] * s.v[g];
  }
  const double force = stiffness * au + damping * av;
  for (std::size_t k = 0; k < n; ++k) {
    if (is_prescribed(s, t.dofs[k])) continue;
    for (std::size_t l = 0; l < n; ++l)
      if (!is_prescribed(s, t.dofs[l]))
        add_entry(s, t.dofs[k], t.dofs[l], matrix_factor * t.coefficients[k] * t.coefficients[l], message,
                  penalty_factor);
    s.rhs_red[static_cast<std::size_t>(t.dofs[k])] -= t.coefficients[k] * force;
  }
}

void check_storage(const soe_ty& s, const char* full, const char* coo) {
  if (s.storage == "full") report_error(full);
  if (s.storage == "coo") report_error(coo);
}

}  // namespace

void soe_ty::soe_impose_equations(int istep) {
  check_storage(*this,
                "The imposition of linear equation constraints on a matrix stored as \"full\" matrix is not yet available",
                "The imposition of linear equation constraints on a matrix stored as \"COO\" matrix is not yet available");
  if (storage != "crs") return;
  penalty_positions.clear();
  penalty_values.clear();
  penalty_factors.clear();
  penalty_source.clear();
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.equations.empty()) return;
  const double k_max = largest_diagonal(*this);
  double largest_factor = 0.0;
  for (const equation_ty& eq : step.equations) {
    const std::string kind(trim_right(eq.kind));
    if (kind.empty() && eq.terms.empty()) continue;  // an entry the deck did not fill
    if (kind != "EQUALDOF" && kind != "EQUATION" && kind != "RIGIDBODY-ROTATION" && kind != "RIGIDBODY-TRANSLATION")
      report_error("Subroutine -impose_equation_on_crs_matrix-, Linear equation for three nodes is not yet implemented");
    const double factor = std::min(eq.penalty, largest_penalty);
    const double p = factor * k_max;
    if (factor > largest_factor) {
      largest_factor = factor;
      penalty_source = "the " + constraint_name(eq, kind) + " of step " + std::string(trim_right(step.name));
    }
    for (const equation_base_ty& t : eq.terms) {
      if (std::all_of(t.dofs.begin(), t.dofs.end(), [&](int g) { return is_prescribed(*this, g); })) continue;
      add_term(*this, t, p, p, 0.0, "ERROR in impose_equation_on_csr_matrix: could not find index", factor);
    }
  }
}

namespace {

std::string set_name(int set) {
  return set >= 0 && set < static_cast<int>(mdb.nsets.size()) ? mdb.nsets[static_cast<std::size_t>(set)].name
                                                                : std::string{};
}

// The constraint as the deck gives it.
std::string constraint_name(const equation_ty& eq, const std::string& kind) {
  if (kind == "RIGIDBODY-ROTATION" || kind == "RIGIDBODY-TRANSLATION")
    return "*RIGIDBODY on the node set " + set_name(eq.sets.size() > 1 ? eq.sets[1] : -1);
  const std::string first = set_name(eq.sets.empty() ? -1 : eq.sets[0]);
  const std::string second = set_name(eq.sets.size() > 1 ? eq.sets[1] : -1);
  return (kind == "EQUALDOF" ? "*EQUATION, EQUALDOF" : "*EQUATION") + std::string(" between the node sets ") + first +
         " and " + second;
}

}  // namespace

void soe_ty::soe_warn_violated_equations(int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.equations.empty() || storage != "crs") return;
  double u_max = 0.0;
  for (const double x : u) u_max = std::max(u_max, std::abs(x));
  // The largest side of the box around the model's nodes.
  std::array<double, 3> low{}, high{};
  low.fill(std::numeric_limits<double>::max());
  high.fill(std::numeric_limits<double>::lowest());
  for (const node_ty& n : mdb.nodes)
    for (std::size_t j = 0; j < low.size(); ++j) {
      low[j] = std::min(low[j], n.coords[j]);
      high[j] = std::max(high[j], n.coords[j]);
    }
  double extent = 0.0;
  for (std::size_t j = 0; j < low.size(); ++j)
    if (high[j] >= low[j]) extent = std::max(extent, high[j] - low[j]);
  for (equation_ty& eq : step.equations) {
    if (eq.violation_warned != 0 || eq.terms.empty()) continue;
    // Relative violation: the largest residual of a term over the largest term, so that a
    // constraint between nodes that hardly move is not judged by round-off; the term is taken at
    // least as large as a small strain of the model's extent.
    double residual = 0.0, scale = std::max(violation_tolerance * u_max, meaningful_strain * extent);
    for (const equation_base_ty& t : eq.terms) {
      if (std::all_of(t.dofs.begin(), t.dofs.end(), [&](int g) { return is_prescribed(*this, g); })) continue;
      double au = 0.0, size = 0.0;
      for (std::size_t k = 0; k < t.dofs.size() && k < t.coefficients.size(); ++k) {
        const double x = t.coefficients[k] * u[static_cast<std::size_t>(t.dofs[k])];
        au += x;
        size += std::abs(x);
      }
      residual = std::max(residual, std::abs(au));
      scale = std::max(scale, size);
    }
    if (!(scale > 0.0)) continue;
    const double violation = residual / scale;
    if (!(violation > violation_tolerance)) continue;
    const std::string kind(trim_right(eq.kind));
    // One warning per constraint: the entries of one rigid body share it.
    for (equation_ty& other : step.equations)
      if (other.sets == eq.sets || (kind.starts_with("RIGIDBODY") && other.kind.starts_with("RIGIDBODY") &&
                                    other.sets.size() > 1 && eq.sets.size() > 1 && other.sets[1] == eq.sets[1]))
        other.violation_warned = 1;
    // The violation falls about in proportion to the penalty factor.
    const double needed = std::min(largest_penalty, std::pow(10.0, std::ceil(std::log10(
                                                        eq.penalty * violation / violation_tolerance))));
    std::string advice = needed > eq.penalty
                             ? "raise its penalty factor to *PENALTY=" + real8_to_string(needed) + " or more."
                             : "its penalty factor is at the largest the program applies.";
    report_warning("The " + constraint_name(eq, kind) + " of step " + step.name + " is violated by " +
                   real8_to_string(violation) + " of its displacements with the penalty factor " +
                   real8_to_string(eq.penalty) + ": " + advice);
  }
}

void soe_ty::soe_impose_mass_points(int istep) {
  check_storage(*this, "The imposition of mass points on a matrix stored as \"full\" matrix is not yet available",
                "The imposition of mass points on a matrix stored as \"COO\" matrix is not yet available");
  if (storage != "crs") return;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const calculation_ty& k = step.calculation;
  if (step.mass_points.empty() || k.is_static != 0 || k.is_geostatic != 0 || k.is_reduction != 0 ||
      k.is_transient != 0)
    return;
  // The preliminary passes of a dynamic step and explicit steps solve for accelerations: the
  // mass enters the diagonal as it is.
  const bool mass_only = k.dynamic_initial != 0 || k.initial_pass != 0 || k.is_explicit != 0;
  const double dt = step.time.dt;
  for (const mass_point_ty& mp : step.mass_points) {
    if (mp.set < 0) continue;
    const std::string dof = "U" + std::to_string(mp.component);
    const double m = mp.current;
    for (const int node : mdb.nsets[static_cast<std::size_t>(mp.set)].members) {
      const node_ty& n = mdb.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(n, dof);
      if (g < 0)
        report_error("The mass point on node set " + mdb.nsets[static_cast<std::size_t>(mp.set)].name + " of step " +
                     step.name + ": node " + std::to_string(n.label) + " has no degree of freedom " + dof + ".");
      const char* missing = "ERROR in impose_mass_points_on_crs_matrix: could not find index";
      if (mass_only) {
        add_entry(*this, g, g, m, missing);
        continue;
      }
      rhs_red[static_cast<std::size_t>(g)] -= a[static_cast<std::size_t>(g)] * m;
      if (dt > 1e-9) {
        const double f = 1.0 / (dt * dt * step.dynamic.beta);
        if (f < 1e-9)
          report_error("The imposition of mass points in step " + std::to_string(istep + 1) + " leads to " +
                       " no physical stiffness contribution. Check that this step is a dynamic step.");
        add_entry(*this, g, g, f * m, missing);
      } else {
        add_entry(*this, g, g, m, missing);
      }
    }
  }
}

void soe_ty::soe_impose_connector_element(int istep) {
  check_storage(*this,
                "The imposition of connector elements constraints on a matrix stored as \"full\" matrix is not yet available",
                "The imposition of connector elements on a matrix stored as \"COO\" matrix is not yet available");
  if (storage != "crs") return;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.connectors.empty()) return;
  double rate = 0.0;
  if (step.calculation.is_dynamic != 0) rate = step.dynamic.gamma / (step.dynamic.beta * step.time.dt);
  if (step.calculation.is_transient != 0) rate = 1.0 / step.time.dt;
  for (const connector_element_ty& ce : step.connectors)
    for (const equation_base_ty& t : ce.terms) {
      if (is_prescribed(*this, t.dofs[0]) || is_prescribed(*this, t.dofs[1])) continue;
      add_term(*this, t, ce.damping * rate + ce.stiffness, ce.stiffness, ce.damping,
               "ERROR in impose_connector_element_on_crs_matrix: could not find index");
    }
}

void soe_ty::soe_reaction_force(int istep) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const int d = mdb.ndim;
  const auto direction = [](const std::string& dof) { return dof.back() - '1'; };  // 0-based
  if (step.has_saved_reactions != 0 && std::abs(step.time.t - step.time.t_end) < 1e-9) {
    for (reaction_force_ty& r : step.reaction_forces) {
      if (r.save == 0 || r.set < 0) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(r.set)].members;
      r.values.assign(members.size() * static_cast<std::size_t>(d), 0.0);
      for (std::size_t k = 0; k < members.size(); ++k) {
        const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(members[k])], r.dof);
        if (g < 0)
          report_error("The degree of freedom " + r.dof + " applied as a reaction force for set " +
                       mdb.nsets[static_cast<std::size_t>(r.set)].name + " does not exist.");
        r.values[k * static_cast<std::size_t>(d) + static_cast<std::size_t>(direction(r.dof))] =
            -rhs[static_cast<std::size_t>(g)];
      }
    }
  }
  if (step.has_applied_reactions == 0) return;
  int source = -1;
  for (int s = istep - 1; s >= 0; --s)
    if (cdb.steps[static_cast<std::size_t>(s)].has_saved_reactions != 0) {
      source = s;
      break;
    }
  if (source < 0)
    report_error("*REACTIONFORCE statement in step " + step.name + ": no reaction force was saved in a previous step." +
                 " Save the reaction force in the previous step using *Save reaction force. ");
  const step_ty& saving = cdb.steps[static_cast<std::size_t>(source)];
  for (const reaction_force_ty& r : step.reaction_forces) {
    if (r.save != 0) continue;
    bool matched = false;
    for (const reaction_force_ty& q : saving.reaction_forces) {
      if (q.save == 0 || q.set != r.set || q.dof != r.dof) continue;
      matched = true;
      const double f = amplitude_factor(r.amplitude, step.time.t, step.time.t_end).value;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(r.set)].members;
      for (std::size_t k = 0; k < members.size(); ++k) {
        const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(members[k])], r.dof);
        if (g < 0 || is_prescribed(*this, g)) continue;
        const std::size_t at = k * static_cast<std::size_t>(d) + static_cast<std::size_t>(direction(r.dof));
        if (at < q.values.size()) rhs_red[static_cast<std::size_t>(g)] += f * q.values[at];
      }
    }
    if (!matched)
      report_error("*REACTIONFORCE statement in step " + step.name +
                   ": no reaction force was saved for the node set for which a reaction force is now to be applied. " +
                   " Save the reaction force in the previous step using *Save reaction force. ");
  }
}

}  // namespace radide
