#include "database/constraint_completion.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

double node_distance(int a, int b) {
  const node_ty& na = mdb.nodes[static_cast<std::size_t>(a)];
  const node_ty& nb = mdb.nodes[static_cast<std::size_t>(b)];
  double s = 0.0;
  for (int i = 0; i < mdb.ndim; ++i) {
    const double d = na.coords[static_cast<std::size_t>(i)] - nb.coords[static_cast<std::size_t>(i)];
    s += d * d;
  }
  return std::sqrt(s);
}

// Position in `candidates` of the member nearest to node `node`: the first among equally near
// ones, distances that are not numbers passed over, 0 when none is a number.
std::size_t nearest(std::span<const int> candidates, int node) {
  std::size_t best = 0;
  double best_distance = 0.0;
  bool found = false;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const double d = node_distance(candidates[k], node);
    if (std::isnan(d)) continue;
    if (!found || d < best_distance) {
      best = k;
      best_distance = d;
      found = true;
    }
  }
  return best;
}

set_ty& nset(int index, const step_ty& step) {
  if (index < 0 || index >= static_cast<int>(mdb.nsets.size()))
    report_error("A linear constraint of step " + step.name + " refers to a node set that does not exist.");
  return mdb.nsets[static_cast<std::size_t>(index)];
}

// Equation number of `dof` at node position `node`; a node without it stops the run.
int constrained_dof(int node, const std::string& dof, const step_ty& step, const char* keyword) {
  const node_ty& n = mdb.nodes[static_cast<std::size_t>(node)];
  const int g = node_get_global_dof(n, dof);
  if (g < 0)
    report_error("Node " + std::to_string(n.label) + " has no degree of freedom " + dof + " for the " + keyword +
                 " of step " + step.name + ".");
  return g;
}

equation_base_ty term(int g1, int g2, double a1, double a2) {
  equation_base_ty t;
  t.dofs = {g1, g2};
  t.coefficients = {a1, a2};
  return t;
}

// Reorders the slave set so that entry k is the slave node nearest to master k.
void reorder_slave_node_set(const set_ty& master, set_ty& slave, const step_ty& step) {
  if (master.members.size() != slave.members.size()) {
    std::printf("Error in subroutine reorder_slave_node_set:\n");
    std::printf("the master node set and the slave node set have not the same length.\n");
    std::fflush(stdout);
    report_error("EQUALDOF of step " + step.name + ": the node sets " + master.name + " and " + slave.name +
                 " do not have the same number of nodes.");
  }
  std::vector<int> reordered(master.members.size());
  std::vector<char> taken(slave.members.size(), 0);
  for (std::size_t k = 0; k < master.members.size(); ++k) {
    const std::size_t p = nearest(slave.members, master.members[k]);
    if (taken[p] != 0)
      report_error("EQUALDOF of step " + step.name + ": two nodes of the master node set " + master.name +
                   " have the same nearest node (" + std::to_string(mdb.nodes[static_cast<std::size_t>(slave.members[p])].label) +
                   ") in the slave node set " + slave.name + ", so the sets cannot be paired node by node.");
    taken[p] = 1;
    reordered[k] = slave.members[p];
  }
  slave.members = std::move(reordered);
}

// Component `j` (0-based) of the linearised rigid motion of every body node:
//   u_body,j - u_ref,j - (theta x (x_body - x_ref))_j = 0
// (a step with NLGEOM imposes the finite rotation instead, linearised about the current one in
// every iteration: the system of equations rewrites the coefficients of these terms),
// with the rotation theta carried by the displacement degrees of freedom of the ghost node:
// theta_1 .. theta_3 on its U1 .. U3 in three dimensions; in two dimensions the rotation about
// the third axis on its U1, and the last rotation entry adds U2 = U1 at the ghost node, so that
// both its degrees of freedom carry the same rotation.
std::vector<equation_base_ty> rigid_body_terms(const equation_ty& eq, const step_ty& step) {
  const set_ty& ghost = nset(eq.sets[0], step);
  const set_ty& body = nset(eq.sets[1], step);
  const set_ty& reference = nset(eq.sets[2], step);
  std::vector<equation_base_ty> terms;
  if (body.members.empty()) return terms;
  if (ghost.members.empty() || reference.members.empty())
    report_error("The rigid body of step " + step.name + " on the node set " + body.name + " has no reference node.");
  const std::string& d = eq.dofs[0];
  const int ndim = mdb.ndim;
  int j = -1;
  for (int i = 0; i < ndim; ++i)
    if (d == "U" + std::to_string(i + 1)) j = i;
  if (j < 0)
    report_error("The rigid body of step " + step.name + " on the node set " + body.name +
                 " ties the degree of freedom " + d + ", which is not a displacement.");
  constexpr const char* keyword = "*RIGIDBODY";
  const int g = ghost.members[0];
  const int ref = reference.members[0];
  const auto theta = [&](int i) { return constrained_dof(g, "U" + std::to_string(i + 1), step, keyword); };
  const auto x = [](int node, int i) { return mdb.nodes[static_cast<std::size_t>(node)].coords[static_cast<std::size_t>(i)]; };
  const int u_ref = constrained_dof(ref, d, step, keyword);
  for (const int b : body.members) {
    if (b == ref) continue;  // the reference node follows itself
    double r[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < ndim; ++i) r[i] = x(b, i) - x(ref, i);
    equation_base_ty t = term(constrained_dof(b, d, step, keyword), u_ref, 1.0, -1.0);
    if (ndim == 2) {
      // theta x r = theta (-r_2, r_1)
      t.dofs.push_back(theta(0));
      t.coefficients.push_back(j == 0 ? r[1] : -r[0]);
    } else {
      // (theta x r)_j = theta_{j+1} r_{j+2} - theta_{j+2} r_{j+1}, indices cyclic
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      t.dofs.push_back(theta(j1));
      t.coefficients.push_back(-r[j2]);
      t.dofs.push_back(theta(j2));
      t.coefficients.push_back(r[j1]);
      // Under finite rotation the linearised relation involves every rotation component: the
      // system matrix keeps room for the third (its coefficient vanishes at zero rotation).
      if (step.nlgeom != 0) {
        t.dofs.push_back(theta(j));
        t.coefficients.push_back(0.0);
      }
    }
    terms.push_back(std::move(t));
  }
  if (ndim == 2 && j == 1) terms.push_back(term(theta(1), theta(0), 1.0, -1.0));
  return terms;
}

void complete_equation(equation_ty& eq, const step_ty& step) {
  const std::string kind(trim_right(eq.kind));
  std::vector<equation_base_ty> terms;
  if (kind == "EQUALDOF") {
    if (eq.sets.size() < 2 || eq.dofs.empty()) return;
    const set_ty& master = nset(eq.sets[0], step);
    set_ty& slave = nset(eq.sets[1], step);
    reorder_slave_node_set(master, slave, step);
    const std::string& d = eq.dofs[0];
    for (std::size_t k = 0; k < master.members.size(); ++k)
      terms.push_back(term(constrained_dof(master.members[k], d, step, "*EQUATION, EQUALDOF"),
                           constrained_dof(slave.members[k], d, step, "*EQUATION, EQUALDOF"), 1.0, -1.0));
  } else if (kind == "EQUATION") {
    if (eq.sets.size() < 2 || eq.dofs.size() < 2) return;
    const set_ty& master = nset(eq.sets[0], step);
    const set_ty& slave = nset(eq.sets[1], step);
    if (slave.members.empty()) return;
    if (master.members.empty())
      report_error("The node set " + master.name + " of a linear constraint of step " + step.name + " has no nodes.");
    const std::vector<int> p = pair_node_sets(master.members, slave.members);
    for (std::size_t k = 0; k < slave.members.size(); ++k)
      terms.push_back(term(constrained_dof(p[k], eq.dofs[0], step, "*EQUATION"),
                           constrained_dof(slave.members[k], eq.dofs[1], step, "*EQUATION"), 1.0, -1.0));
  } else if (kind == "RIGIDBODY-TRANSLATION") {
    // The translation of the body enters the relations of the rotation entries, which hold the
    // whole rigid motion of every body node.
  } else if (kind == "RIGIDBODY-ROTATION") {
    if (eq.sets.size() < 3 || eq.dofs.empty()) return;
    terms = rigid_body_terms(eq, step);
  } else {
    return;  // other kinds keep their terms
  }
  eq.terms = std::move(terms);
}

void complete_connector(connector_element_ty& ce, const step_ty& step) {
  if (ce.sets.size() < 2 || ce.dofs.empty()) return;
  const set_ty& first = nset(ce.sets[0], step);
  const set_ty& second = nset(ce.sets[1], step);
  if (first.members.size() != second.members.size())
    report_error("The node sets " + first.name + " and " + second.name + " of a connector element of step " +
                 step.name + " do not have the same number of nodes.");
  std::vector<equation_base_ty> terms;
  for (std::size_t k = 0; k < first.members.size(); ++k)
    terms.push_back(term(constrained_dof(first.members[k], ce.dofs[0], step, "*CONNECTOR ELEMENT"),
                         constrained_dof(second.members[k], ce.dofs[0], step, "*CONNECTOR ELEMENT"), 1.0, -1.0));
  ce.terms = std::move(terms);
}

}  // namespace

std::vector<int> pair_node_sets(std::span<const int> first, std::span<const int> second) {
  std::vector<int> p(second.size());
  for (std::size_t k = 0; k < second.size(); ++k) p[k] = first[nearest(first, second[k])];
  return p;
}

void complete_constraints() {
  for (step_ty& step : cdb.steps)
    for (equation_ty& eq : step.equations) complete_equation(eq, step);
  for (step_ty& step : cdb.steps)
    for (connector_element_ty& ce : step.connectors) complete_connector(ce, step);
}

}  // namespace radide
