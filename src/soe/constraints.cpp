// Terms that step input adds to the assembled system after the Dirichlet imposition: linear
// equations (penalty; explicit steps project the update onto them), mass points, connector
// elements and reaction forces.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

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

// The scale of the penalty of a tie: the largest diagonal entry among the equations of the field
// its degrees of freedom belong to (displacements and rotations, pore-water pressures, pore-air
// pressures, water displacements). The fields' entries differ by many decades (the stiffness of
// the skeleton against the storage and flow terms of a pore pressure): a tie of pore pressures
// scaled by the skeleton's stiffness would swamp its own equations until the system matrix no
// longer factorises in double precision.
struct penalty_scales {
  std::vector<unsigned char> field;  // per equation: 0 displacement, 1 PW, 2 PA, 3 W
  std::array<double, 4> largest{};
  double all = 0.0;

  explicit penalty_scales(const soe_ty& s) : field(static_cast<std::size_t>(std::max(s.ndof, 0)), 0) {
    const degrees_of_freedom& d = mdb.dof;
    const auto mark = [&](const std::vector<int>& list, unsigned char f) {
      for (const int g : list)
        if (g >= 0 && static_cast<std::size_t>(g) < field.size()) field[static_cast<std::size_t>(g)] = f;
    };
    mark(d.pw, 1);
    mark(d.pa, 2);
    for (const std::vector<int>* w : {&d.w1, &d.w2, &d.w3}) mark(*w, 3);
    for (int i = 0; i < s.ndof; ++i) {
      const std::int64_t p = s.crs_position(i, i);
      if (p < 0) continue;
      const double k = std::abs(s.lhs[static_cast<std::size_t>(p)]);
      double& f = largest[field[static_cast<std::size_t>(i)]];
      f = std::max(f, k);
      all = std::max(all, k);
    }
  }
  // The scale of a term: the largest of its fields' (the whole matrix's when they hold nothing).
  double of(const equation_base_ty& t) const {
    double k = 0.0;
    for (const int g : t.dofs)
      if (g >= 0 && static_cast<std::size_t>(g) < field.size())
        k = std::max(k, largest[field[static_cast<std::size_t>(g)]]);
    return k > 0.0 ? k : all;
  }
};

// Adds the coupling D = a (x) a times `matrix_factor` of one term and the force -a `force` to the
// rows of its free degrees of freedom; a prescribed row keeps what the Dirichlet imposition gave
// it. The force at a prescribed degree of freedom enters the unreduced residual instead, where the
// reactions are read: what reaches a support through the term is part of its reaction.
void add_term_force(soe_ty& s, const equation_base_ty& t, double matrix_factor, double force, const char* message,
                    double penalty_factor) {
  const std::size_t n = std::min(t.dofs.size(), t.coefficients.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (is_prescribed(s, t.dofs[k])) {
      s.rhs[static_cast<std::size_t>(t.dofs[k])] -= t.coefficients[k] * force;
      continue;
    }
    for (std::size_t l = 0; l < n; ++l)
      if (!is_prescribed(s, t.dofs[l]))
        add_entry(s, t.dofs[k], t.dofs[l], matrix_factor * t.coefficients[k] * t.coefficients[l], message,
                  penalty_factor);
    s.rhs_red[static_cast<std::size_t>(t.dofs[k])] -= t.coefficients[k] * force;
    if (penalty_factor > 0.0 && static_cast<std::size_t>(t.dofs[k]) < s.constraint_force.size())
      s.constraint_force[static_cast<std::size_t>(t.dofs[k])] += t.coefficients[k] * force;
  }
}

// The same with the force stiffness (a . u) + damping (a . v) of a linear term.
void add_term(soe_ty& s, const equation_base_ty& t, double matrix_factor, double stiffness, double damping,
              const char* message, double penalty_factor = 0.0) {
  const std::size_t n = std::min(t.dofs.size(), t.coefficients.size());
  double au = 0.0, av = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto g = static_cast<std::size_t>(t.dofs[k]);
    au += t.coefficients[k] * s.u[g];
    av += t.coefficients[k] * s.v[g];
  }
  add_term_force(s, t, matrix_factor, stiffness * au + damping * av, message, penalty_factor);
}

// ---- Finite rotation of a rigid body.
//
// Under NLGEOM the nodes of a rigid body follow x = x_ref + R(theta) (X - X_ref), with the
// rotation vector theta carried by the ghost node's displacement degrees of freedom (in 2D the
// angle about the third axis on its U1). R is the exponential of the skew matrix of theta
// (Rodrigues); a change d theta turns the current arm rho = R (X - X_ref) by the spatial
// rotation J(theta) d theta, J the left Jacobian of the rotation group.

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;

vec3 cross3(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

vec3 times(const mat3& m, const vec3& x) {
  vec3 y{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) y[i] += m[i][k] * x[k];
  return y;
}

mat3 times_matrix(const mat3& a, const mat3& b) {
  mat3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// I + a [theta]x + b [theta]x^2 with [theta]x^2 = theta theta^T - |theta|^2 I.
mat3 rotation_series(const vec3& th, double a, double b) {
  const double t2 = th[0] * th[0] + th[1] * th[1] + th[2] * th[2];
  mat3 m{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) m[i][j] = (i == j ? 1.0 - b * t2 : 0.0) + b * th[i] * th[j];
  m[0][1] -= a * th[2];
  m[0][2] += a * th[1];
  m[1][0] += a * th[2];
  m[1][2] -= a * th[0];
  m[2][0] -= a * th[1];
  m[2][1] += a * th[0];
  return m;
}

mat3 rotation_matrix(const vec3& th) {
  const double t = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
  if (t < 1e-4) return rotation_series(th, 1.0 - t * t / 6.0, 0.5 - t * t / 24.0);
  return rotation_series(th, std::sin(t) / t, (1.0 - std::cos(t)) / (t * t));
}

mat3 left_jacobian(const vec3& th) {
  const double t = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
  if (t < 1e-4) return rotation_series(th, 0.5 - t * t / 24.0, 1.0 / 6.0 - t * t / 120.0);
  return rotation_series(th, (1.0 - std::cos(t)) / (t * t), (t - std::sin(t)) / (t * t * t));
}

// The rotation vector of a rotation matrix (angle in [0, pi]).
vec3 rotation_vector(const mat3& r) {
  const double c = std::clamp(0.5 * (r[0][0] + r[1][1] + r[2][2] - 1.0), -1.0, 1.0);
  const double t = std::acos(c);
  const vec3 w{0.5 * (r[2][1] - r[1][2]), 0.5 * (r[0][2] - r[2][0]), 0.5 * (r[1][0] - r[0][1])};
  if (t < 1e-4) return w;  // sin t / t = 1 to round-off
  if (t < 3.1) {
    const double f = t / std::sin(t);
    return {f * w[0], f * w[1], f * w[2]};
  }
  // Near a half turn: the axis from the symmetric part, its sign from the skew part.
  vec3 axis{};
  std::size_t k = 0;
  for (std::size_t i = 1; i < 3; ++i)
    if (r[i][i] > r[k][k]) k = i;
  const double d = std::sqrt(std::max(0.0, (r[k][k] - c) / (1.0 - c)));
  axis[k] = d;
  for (std::size_t i = 0; i < 3; ++i)
    if (i != k) axis[i] = 0.5 * (r[i][k] + r[k][i]) / ((1.0 - c) * d);
  const double sign = axis[0] * w[0] + axis[1] * w[1] + axis[2] * w[2] < 0.0 ? -1.0 : 1.0;
  return {sign * t * axis[0], sign * t * axis[1], sign * t * axis[2]};
}

// The nodes, arms and rotation degrees of freedom of one *RIGIDBODY block (its rotation entry).
struct rigid_body_layout {
  int ref = -1;                  // reference node position
  std::vector<int> body;         // body node positions (the reference node left out)
  std::array<int, 3> theta{-1, -1, -1};  // equations of the rotation components (2D: the third)
  int ndim = 2;
};

bool rigid_body_of(const equation_ty& eq, rigid_body_layout& b) {
  if (eq.sets.size() < 3) return false;
  const std::vector<int>& ghost = mdb.nsets[static_cast<std::size_t>(eq.sets[0])].members;
  const std::vector<int>& body = mdb.nsets[static_cast<std::size_t>(eq.sets[1])].members;
  const std::vector<int>& reference = mdb.nsets[static_cast<std::size_t>(eq.sets[2])].members;
  if (ghost.empty() || reference.empty()) return false;
  b.ndim = mdb.ndim;
  b.ref = reference[0];
  b.body.clear();
  for (const int n : body)
    if (n != b.ref) b.body.push_back(n);
  const node_ty& gn = mdb.nodes[static_cast<std::size_t>(ghost[0])];
  if (b.ndim == 2) {
    b.theta[2] = node_get_global_dof(gn, "U1");
  } else {
    for (int k = 0; k < 3; ++k) b.theta[static_cast<std::size_t>(k)] = node_get_global_dof(gn, "U" + std::to_string(k + 1));
  }
  return true;
}

vec3 rotation_of(const rigid_body_layout& b, const std::vector<double>& u) {
  vec3 th{};
  for (std::size_t k = 0; k < 3; ++k)
    if (b.theta[k] >= 0) th[k] = u[static_cast<std::size_t>(b.theta[k])];
  return th;
}

vec3 arm_of(const rigid_body_layout& b, int node) {
  vec3 r{};
  const node_ty& n = mdb.nodes[static_cast<std::size_t>(node)];
  const node_ty& ref = mdb.nodes[static_cast<std::size_t>(b.ref)];
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.ndim); ++i) r[i] = n.coords[i] - ref.coords[i];
  return r;
}

// The terms of a rigid body's rotation entry under finite rotation, linearised at the current
// solution u: per body node in the entry's component j, the relation
//   u_body,j - u_ref,j - ((R(theta) - I) r)_j = gap
// with the coefficients 1, -1 and ([rho]x J(theta))_j on the rotation components. Entries that
// are not relations of a body node (the 2D tie of the ghost node's U2 to its U1) keep their
// coefficients and their linear gap. Returns false when the entry is not laid out as expected
// (then its linear terms stand).
bool finite_rotation_terms(const equation_ty& eq, const std::vector<double>& u, std::vector<equation_base_ty>& terms,
                           std::vector<double>& gaps) {
  rigid_body_layout b;
  if (eq.dofs.empty() || !rigid_body_of(eq, b)) return false;
  const std::string& d = eq.dofs[0];
  const int j = d.size() == 2 && d[0] == 'U' ? d[1] - '1' : -1;
  if (j < 0 || j >= b.ndim) return false;
  const vec3 th = rotation_of(b, u);
  const mat3 r = rotation_matrix(th), jac = left_jacobian(th);
  terms = eq.terms;
  gaps.assign(terms.size(), 0.0);
  const int u_ref = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(b.ref)], d);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    equation_base_ty& t = terms[k];
    const bool body_term = k < b.body.size() && t.dofs.size() >= 3 && t.dofs[1] == u_ref &&
                           t.dofs[0] == node_get_global_dof(mdb.nodes[static_cast<std::size_t>(b.body[k])], d);
    if (!body_term) {
      for (std::size_t m = 0; m < t.dofs.size() && m < t.coefficients.size(); ++m)
        gaps[k] += t.coefficients[m] * u[static_cast<std::size_t>(t.dofs[m])];
      continue;
    }
    const vec3 arm = arm_of(b, b.body[k]);
    const vec3 rho = times(r, arm);
    const auto ju = static_cast<std::size_t>(j);
    gaps[k] = u[static_cast<std::size_t>(t.dofs[0])] - u[static_cast<std::size_t>(u_ref)] - (rho[ju] - arm[ju]);
    for (std::size_t m = 2; m < t.dofs.size() && m < t.coefficients.size(); ++m) {
      std::size_t c = 3;
      for (std::size_t q = 0; q < 3; ++q)
        if (b.theta[q] == t.dofs[m]) c = q;
      if (c == 3) return false;
      // ([rho]x J)_{j c} = (rho x J e_c)_j
      const vec3 column{jac[0][c], jac[1][c], jac[2][c]};
      t.coefficients[m] = cross3(rho, column)[ju];
    }
  }
  return true;
}

void check_storage(const soe_ty& s, const char* full, const char* coo) {
  if (s.storage == "full") report_error(full);
  if (s.storage == "coo") report_error(coo);
}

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

// The gap of a tie falls about in proportion to its penalty factor: the factor, by decades,
// that brings the relative violation `violation` at the factor `applied` within the tolerance.
double needed_penalty(double applied, double violation) {
  return std::pow(10.0, std::ceil(std::log10(applied * violation / violation_tolerance)));
}

// The penalty factor to advise for the step's equations `group`, imposed at `applied`: the
// needed one, at most the largest the imposition applies, lowered by decades until the matrix
// with the group's penalty raised to it factorises (`factorises`, when given); `applied` when
// no larger factor does.
double advised_penalty(const soe_ty& s, const std::vector<int>& group, double applied, double violation,
                       const soe_ty::factorisation_trial& factorises) {
  const double wanted = std::min(largest_penalty, needed_penalty(applied, violation));
  for (double f = wanted; f > applied; f /= 10.0) {
    if (!factorises) return f;
    std::vector<double> values(s.lhs.begin(), s.lhs.begin() + s.nnz);
    for (std::size_t k = 0; k < s.penalty_positions.size() && k < s.penalty_equations.size(); ++k) {
      const double own = s.penalty_factors[k];
      if (own < f && std::find(group.begin(), group.end(), s.penalty_equations[k]) != group.end())
        values[static_cast<std::size_t>(s.penalty_positions[k])] += s.penalty_values[k] * (f / own - 1.0);
    }
    if (factorises(values)) return f;
  }
  return applied;
}

// What the warning of a violated constraint advises.
std::string penalty_advice(double applied, double advised, double violation) {
  const double needed = needed_penalty(applied, violation);
  if (advised >= needed) return "raise its penalty factor to *PENALTY=" + real8_to_string(advised) + ".";
  const std::string left = ", which leaves it violated by about " + real8_to_string(violation * applied / advised) +
                           ": the penalty cannot hold it tighter on this mesh.";
  if (advised > applied)
    return "raise its penalty factor to *PENALTY=" + real8_to_string(advised) +
           (advised >= largest_penalty ? ", the largest the program applies" : ", the largest with which the system "
                                                                              "matrix still factorises") + left;
  if (applied >= largest_penalty) return "its penalty factor is at the largest the program applies.";
  return "a larger penalty factor leaves the system matrix too ill-conditioned to factorise: the penalty cannot hold "
         "it tighter on this mesh.";
}

// ---- Linear constraints of an explicit step.
//
// The explicit step advances every degree of freedom by its own lumped mass. Its linear
// constraints are held exactly by treating each group of constrained degrees of freedom as a
// body of a few generalised coordinates q: every member value is x_i = t_i . q. A tie (EQUALDOF
// or EQUATION, chains of ties included) has one coordinate, the common value; a rigid body has
// the translation of its reference node and its rotation (ndim + 1 coordinates in 2D, 6 in 3D),
// x_b = x_ref + theta x (X_b - X_ref), with the rotation carried by the ghost node's
// displacement dofs. After the update each group is replaced by the mass-weighted projection of
// its members onto q: the coordinates minimise sum m_i (t_i . q - x_i)^2 over the free members,
// with the prescribed members held. Applied to the accelerations a_i = f_i / m_i this gives
// q'' = (sum m_i t_i t_i^T)^-1 sum t_i f_i, the motion of the constrained lumped system itself;
// velocities and displacements follow from the same projection, so a group that starts
// together stays together without a penalty and without a change of the critical increment
// (constraints never raise the highest frequency).

struct explicit_group {
  int nq = 1;                   // generalised coordinates
  std::vector<int> dofs;        // member equations
  std::vector<double> map;      // dofs.size() x nq rows t_i
  std::vector<char> carrier;    // 1: a rotation dof of the ghost node, without mass of its own
  const equation_ty* source = nullptr;  // the first constraint of the group, for messages
  // Rigid bodies: per member its arm X - X_ref and its component (for a carrier: the rotation
  // component it carries; in 2D both carriers carry the third).
  bool rigid = false;
  std::vector<vec3> arm;
  std::vector<int> component;
};

// Tie groups: the degrees of freedom joined by the two-dof relations of EQUALDOF and EQUATION
// entries (a chain of ties is one group).
void tie_groups(const step_ty& step, std::vector<explicit_group>& groups) {
  std::vector<int> dofs;
  for (const equation_ty& eq : step.equations) {
    const std::string kind(trim_right(eq.kind));
    if (kind != "EQUALDOF" && kind != "EQUATION") continue;
    for (const equation_base_ty& t : eq.terms) dofs.insert(dofs.end(), t.dofs.begin(), t.dofs.end());
  }
  std::sort(dofs.begin(), dofs.end());
  dofs.erase(std::unique(dofs.begin(), dofs.end()), dofs.end());
  if (dofs.empty()) return;
  const auto index = [&](int g) { return static_cast<std::size_t>(std::lower_bound(dofs.begin(), dofs.end(), g) - dofs.begin()); };
  std::vector<std::size_t> parent(dofs.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<const equation_ty*> source(dofs.size(), nullptr);
  for (const equation_ty& eq : step.equations) {
    const std::string kind(trim_right(eq.kind));
    if (kind != "EQUALDOF" && kind != "EQUATION") continue;
    for (const equation_base_ty& t : eq.terms) {
      if (t.dofs.size() < 2) continue;
      const std::size_t a = root(index(t.dofs[0])), b = root(index(t.dofs[1]));
      if (source[a] == nullptr) source[a] = &eq;
      if (a != b) {
        parent[b] = a;
        if (source[b] != nullptr && source[a] == nullptr) source[a] = source[b];
      }
    }
  }
  std::vector<int> group_of(dofs.size(), -1);
  for (std::size_t i = 0; i < dofs.size(); ++i) {
    const std::size_t r = root(i);
    if (group_of[r] < 0) {
      group_of[r] = static_cast<int>(groups.size());
      groups.emplace_back();
      groups.back().source = source[r];
    }
    explicit_group& g = groups[static_cast<std::size_t>(group_of[r])];
    g.dofs.push_back(dofs[i]);
    g.map.push_back(1.0);
    g.carrier.push_back(0);
  }
}

// Rigid-body groups, one per *RIGIDBODY block of the step (its rotation entries share their sets).
void rigid_body_groups(const step_ty& step, std::vector<explicit_group>& groups) {
  const int ndim = mdb.ndim;
  const int nq = ndim == 2 ? 3 : 6;
  std::vector<std::vector<int>> seen;
  for (const equation_ty& eq : step.equations) {
    if (trim_right(eq.kind) != "RIGIDBODY-ROTATION" || eq.sets.size() < 3) continue;
    if (std::find(seen.begin(), seen.end(), eq.sets) != seen.end()) continue;
    seen.push_back(eq.sets);
    const std::vector<int>& ghost = mdb.nsets[static_cast<std::size_t>(eq.sets[0])].members;
    const std::vector<int>& body = mdb.nsets[static_cast<std::size_t>(eq.sets[1])].members;
    const std::vector<int>& reference = mdb.nsets[static_cast<std::size_t>(eq.sets[2])].members;
    if (ghost.empty() || reference.empty() || body.empty()) continue;
    explicit_group g;
    g.nq = nq;
    g.source = &eq;
    const node_ty& ref = mdb.nodes[static_cast<std::size_t>(reference[0])];
    std::vector<int> nodes{reference[0]};
    for (const int b : body)
      if (std::find(nodes.begin(), nodes.end(), b) == nodes.end()) nodes.push_back(b);
    for (const int b : nodes) {
      const node_ty& n = mdb.nodes[static_cast<std::size_t>(b)];
      std::array<double, 3> r{};
      for (int i = 0; i < ndim; ++i) r[static_cast<std::size_t>(i)] = n.coords[static_cast<std::size_t>(i)] - ref.coords[static_cast<std::size_t>(i)];
      for (int j = 0; j < ndim; ++j) {
        const int dof = node_get_global_dof(n, "U" + std::to_string(j + 1));
        if (dof < 0) continue;
        std::vector<double> t(static_cast<std::size_t>(nq), 0.0);
        t[static_cast<std::size_t>(j)] = 1.0;
        if (ndim == 2) {
          t[2] = j == 0 ? -r[1] : r[0];  // (theta x r) = theta (-r_2, r_1)
        } else {
          const auto j1 = static_cast<std::size_t>((j + 1) % 3), j2 = static_cast<std::size_t>((j + 2) % 3);
          t[3 + j1] = r[j2];
          t[3 + j2] = -r[j1];
        }
        g.dofs.push_back(dof);
        g.map.insert(g.map.end(), t.begin(), t.end());
        g.carrier.push_back(0);
        g.arm.push_back(r);
        g.component.push_back(j);
      }
    }
    // The ghost node: its U1 .. U3 carry the rotation (in 2D U1 and U2 both carry the one angle).
    const node_ty& gn = mdb.nodes[static_cast<std::size_t>(ghost[0])];
    for (int j = 0; j < ndim; ++j) {
      const int dof = node_get_global_dof(gn, "U" + std::to_string(j + 1));
      if (dof < 0) continue;
      std::vector<double> t(static_cast<std::size_t>(nq), 0.0);
      t[static_cast<std::size_t>(ndim == 2 ? 2 : 3 + j)] = 1.0;
      g.dofs.push_back(dof);
      g.map.insert(g.map.end(), t.begin(), t.end());
      g.carrier.push_back(1);
      g.arm.push_back(vec3{});
      g.component.push_back(ndim == 2 ? 2 : j);
    }
    g.rigid = true;
    groups.push_back(std::move(g));
  }
}

std::vector<explicit_group> explicit_groups(const step_ty& step) {
  std::vector<explicit_group> groups;
  tie_groups(step, groups);
  rigid_body_groups(step, groups);
  return groups;
}

std::string group_name(const explicit_group& g) {
  return g.source == nullptr ? std::string("linear constraint") : constraint_name(*g.source, std::string(trim_right(g.source->kind)));
}

// Before the diagonal solve: the ghost rotation dofs have no mass; they get a unit diagonal and
// no force, and take their values from the projection after the update.
void impose_explicit_carriers(soe_ty& s, const step_ty& step) {
  for (const explicit_group& g : explicit_groups(step))
    for (std::size_t i = 0; i < g.dofs.size(); ++i) {
      if (g.carrier[i] == 0 || is_prescribed(s, g.dofs[i])) continue;
      const std::int64_t p = s.crs_position(g.dofs[i], g.dofs[i]);
      if (p < 0) continue;
      s.lhs[static_cast<std::size_t>(p)] = 1.0;
      s.rhs_red[static_cast<std::size_t>(g.dofs[i])] = 0.0;
    }
}

}  // namespace

void soe_ty::soe_check_explicit_constraints(int istep) const {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.calculation.is_explicit == 0) return;
  const std::string step_name(trim_right(step.name));
  // A spring advanced explicitly would lower the critical increment by its own frequency, and
  // a dashpot lower it further: connectors are left to implicit steps.
  for (const connector_element_ty& ce : step.connectors)
    report_error("The *CONNECTOR ELEMENT between the node sets " + set_name(ce.sets.empty() ? -1 : ce.sets[0]) +
                 " and " + set_name(ce.sets.size() > 1 ? ce.sets[1] : -1) + " of the explicit dynamic step " +
                 step_name + " cannot be imposed there: connector elements act in *STATIC and *DYNAMIC steps only.");
  if (step.equations.empty()) return;
  const std::vector<explicit_group> groups = explicit_groups(step);
  // Each degree of freedom may belong to one group only: the groups are projected one by one.
  std::vector<std::pair<int, std::size_t>> owner;
  for (std::size_t k = 0; k < groups.size(); ++k)
    for (const int g : groups[k].dofs) owner.emplace_back(g, k);
  std::sort(owner.begin(), owner.end());
  for (std::size_t i = 1; i < owner.size(); ++i)
    if (owner[i].first == owner[i - 1].first && owner[i].second != owner[i - 1].second)
      report_error("The " + group_name(groups[owner[i - 1].second]) + " and the " + group_name(groups[owner[i].second]) +
                   " of the explicit dynamic step " + step_name +
                   " constrain the same degree of freedom (" + equation_text(owner[i].first) +
                   "): an explicit step holds a node in one rigid body or one chain of ties only. Join the "
                   "constraints into one, or analyse the step with *DYNAMIC.");
  // The block of an implicitly integrated instance is solved with its full matrix, which
  // carries no constraint terms in an explicit step.
  if (implicit_first > 0)
    for (const explicit_group& grp : groups)
      for (const int g : grp.dofs)
        if (g + 1 >= implicit_first && g + 1 <= implicit_last)
          report_error("The " + group_name(grp) + " of the explicit dynamic step " + step_name +
                       " acts on the instance integrated implicitly (*TIMEINTEGRATION): linear constraints are "
                       "imposed there only in *DYNAMIC steps.");
}

namespace {

// One row of a group's projection: the member's row t_i of the map, its lumped mass (free rows)
// and the values x_i it asks for in three columns; a prescribed row is met exactly. A free member
// without mass (a rigid body's reference node off the mesh) asks for no value, but the force f_i
// it takes moves the group: `force_row` rows add t_i x_i to the right-hand side as they are, x_i
// being that force times the weight it has in each column.
struct projection_row {
  std::vector<double> t;
  double mass = 0.0;
  std::array<double, 3> x{};
  bool prescribed = false;
  bool force_row = false;
};

// The force row of a free member without mass that takes the force f; `weights` carry f into the
// columns as the update carries an acceleration f / m into them.
projection_row massless_force_row(std::vector<double> t, double f, const std::array<double, 3>& weights) {
  projection_row row;
  row.t = std::move(t);
  row.force_row = true;
  for (std::size_t c = 0; c < 3; ++c) row.x[c] = weights[c] * f;
  return row;
}

// The generalised coordinates q (nq x 3, one column per column of values) that minimise
// sum m_i (t_i . q - x_i)^2 over the free rows with the prescribed rows held. The prescribed rows
// are reduced to independent ones (Gram-Schmidt; a prescribed motion the group cannot follow
// keeps its first consistent part). `name` names the group for the stop on a massless motion.
template <class Name>
std::vector<double> project_rows(std::size_t nq, const std::vector<projection_row>& members, const std::string& step_name,
                                 const Name& name) {
  std::vector<double> normal(nq * nq, 0.0), rhs3(nq * 3, 0.0);
  std::vector<std::vector<double>> rows;
  std::vector<std::array<double, 3>> values;
  for (const projection_row& m : members) {
    const std::vector<double>& t = m.t;
    if (m.force_row) {
      for (std::size_t r = 0; r < nq; ++r)
        for (std::size_t c = 0; c < 3; ++c) rhs3[r * 3 + c] += t[r] * m.x[c];
      continue;
    }
    if (m.prescribed) {
      std::vector<double> row = t;
      std::array<double, 3> value = m.x;
      double norm0 = 0.0;
      for (const double c : row) norm0 += c * c;
      for (std::size_t k = 0; k < rows.size(); ++k) {
        double dot = 0.0;
        for (std::size_t q = 0; q < nq; ++q) dot += row[q] * rows[k][q];
        for (std::size_t q = 0; q < nq; ++q) row[q] -= dot * rows[k][q];
        for (std::size_t c = 0; c < 3; ++c) value[c] -= dot * values[k][c];
      }
      double norm = 0.0;
      for (const double c : row) norm += c * c;
      if (!(norm > 1e-20 * norm0)) continue;
      norm = std::sqrt(norm);
      for (double& c : row) c /= norm;
      for (double& c : value) c /= norm;
      rows.push_back(std::move(row));
      values.push_back(value);
      continue;
    }
    for (std::size_t r = 0; r < nq; ++r) {
      for (std::size_t c = 0; c < nq; ++c) normal[r * nq + c] += m.mass * t[r] * t[c];
      for (std::size_t c = 0; c < 3; ++c) rhs3[r * 3 + c] += m.mass * t[r] * m.x[c];
    }
  }
    // q = q_p + Z y: q_p = C^T d meets the prescribed rows (orthonormal), the columns of Z span
    // the motions they leave free, and y solves (Z^T N Z) y = Z^T (b - N q_p) by Cholesky.
    std::vector<double> q(nq * 3, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k)
      for (std::size_t r = 0; r < nq; ++r)
        for (std::size_t c = 0; c < 3; ++c) q[r * 3 + c] += rows[k][r] * values[k][c];
    std::vector<std::vector<double>> basis = rows, free_motions;
    for (std::size_t j = 0; j < nq && basis.size() < nq; ++j) {
      std::vector<double> z(nq, 0.0);
      z[j] = 1.0;
      for (const std::vector<double>& e : basis) {
        double dot = 0.0;
        for (std::size_t r = 0; r < nq; ++r) dot += z[r] * e[r];
        for (std::size_t r = 0; r < nq; ++r) z[r] -= dot * e[r];
      }
      double norm = 0.0;
      for (const double c : z) norm += c * c;
      if (!(norm > 1e-12)) continue;
      for (double& c : z) c /= std::sqrt(norm);
      basis.push_back(z);
      free_motions.push_back(std::move(z));
    }
    const std::size_t nz = free_motions.size();
    std::vector<double> reduced(nz * nz, 0.0), right(nz * 3, 0.0), nz_col(nq);
    double largest = 0.0;
    for (std::size_t r = 0; r < nq; ++r) largest = std::max(largest, normal[r * nq + r]);
    for (std::size_t j = 0; j < nz; ++j) {
      for (std::size_t r = 0; r < nq; ++r) {  // N z_j
        nz_col[r] = 0.0;
        for (std::size_t c = 0; c < nq; ++c) nz_col[r] += normal[r * nq + c] * free_motions[j][c];
      }
      for (std::size_t i = 0; i < nz; ++i)
        for (std::size_t r = 0; r < nq; ++r) reduced[i * nz + j] += free_motions[i][r] * nz_col[r];
      for (std::size_t c = 0; c < 3; ++c) {
        double x = 0.0;
        for (std::size_t r = 0; r < nq; ++r) x += free_motions[j][r] * rhs3[r * 3 + c] - nz_col[r] * q[r * 3 + c];
        right[j * 3 + c] = x;
      }
    }
    // A free motion without mass (every member massless, a rigid body on one node or on nodes
    // along one line) has no pivot: the explicit step cannot advance it.
    for (std::size_t j = 0; j < nz; ++j) {
      double pivot = reduced[j * nz + j];
      for (std::size_t k = 0; k < j; ++k) pivot -= reduced[j * nz + k] * reduced[j * nz + k];
      if (!(pivot > 1e-10 * largest))
        report_error("The " + name() + " of the explicit dynamic step " + step_name +
                     " lets its nodes move in a way that has no mass and is not prescribed (a rigid body on one node "
                     "or on nodes along one line, or nodes without mass): the explicit step cannot advance it.");
      pivot = std::sqrt(pivot);
      reduced[j * nz + j] = pivot;
      for (std::size_t i = j + 1; i < nz; ++i) {
        double x = reduced[i * nz + j];
        for (std::size_t k = 0; k < j; ++k) x -= reduced[i * nz + k] * reduced[j * nz + k];
        reduced[i * nz + j] = x / pivot;
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < nz; ++i) {  // L w = right
        double x = right[i * 3 + c];
        for (std::size_t k = 0; k < i; ++k) x -= reduced[i * nz + k] * right[k * 3 + c];
        right[i * 3 + c] = x / reduced[i * nz + i];
      }
      for (std::size_t i = nz; i-- > 0;) {  // L^T y = w
        double x = right[i * 3 + c];
        for (std::size_t k = i + 1; k < nz; ++k) x -= reduced[k * nz + i] * right[k * 3 + c];
        right[i * 3 + c] = x / reduced[i * nz + i];
      }
      for (std::size_t j = 0; j < nz; ++j)
        for (std::size_t r = 0; r < nq; ++r) q[r * 3 + c] += free_motions[j][r] * right[j * 3 + c];
    }
  return q;
}

// The weights with which the update carries an acceleration into (u, v, a) at equation d: in an
// increment v = v0 + (lag + dt / 2) a and u = u0 + dt v; at the end of a step (`full_level`) v =
// v0 + lag a, u unchanged.
std::array<double, 3> update_weights(const soe_ty& s, std::size_t d, double dt, bool full_level) {
  const double lag = d < s.v0_lag.size() ? s.v0_lag[d] : 0.0;
  if (full_level) return {0.0, lag, 1.0};
  const double h = lag + 0.5 * dt;
  return {dt * h, h, 1.0};
}

// The force a free member without mass takes in the solve just made (no mass divides it).
double massless_force(const soe_ty& s, std::size_t d) {
  const double f = d < s.rhs_red.size() ? s.rhs_red[d] : 0.0;
  return std::isfinite(f) ? f : 0.0;
}

// The rows of a group's members with the values (u, v, a) they hold: the prescribed ones, the
// free ones that carry mass (a ghost rotation dof carries none), and the force rows of the free
// members without mass.
std::vector<projection_row> linear_rows(const soe_ty& s, const explicit_group& g, double dt, bool full_level) {
  const auto nq = static_cast<std::size_t>(g.nq);
  std::vector<projection_row> rows;
  for (std::size_t i = 0; i < g.dofs.size(); ++i) {
    const auto d = static_cast<std::size_t>(g.dofs[i]);
    projection_row row;
    row.t.assign(g.map.begin() + static_cast<std::ptrdiff_t>(i * nq), g.map.begin() + static_cast<std::ptrdiff_t>((i + 1) * nq));
    row.x = {s.u[d], s.v[d], s.a[d]};
    row.prescribed = is_prescribed(s, g.dofs[i]);
    if (!row.prescribed) {
      if (g.carrier[i] != 0) continue;
      const std::int64_t p = s.crs_position(g.dofs[i], g.dofs[i]);
      row.mass = p < 0 ? 0.0 : s.lhs[static_cast<std::size_t>(p)];
      if (!(row.mass > 0.0)) {
        const double f = massless_force(s, d);
        if (f != 0.0) rows.push_back(massless_force_row(std::move(row.t), f, update_weights(s, d, dt, full_level)));
        continue;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The reactions of a group at its prescribed members: what its free members pass to them, the
// forces they take less their inertia, sum t_i (f_i - m_i a_i) over the free members (with the
// accelerations the update gave them), shared among the prescribed rows t_k as the least-norm
// r with sum t_k r_k equal to it (rows that others span take nothing). Each is added to the
// member's own force at its row of rhs, which the results show as its reaction. `row_of` gives
// a member's row t_i.
template <class Row>
void add_explicit_group_reactions(soe_ty& s, const explicit_group& g, const Row& row_of) {
  const auto nq = static_cast<std::size_t>(g.nq);
  std::vector<double> passed(nq, 0.0);
  std::vector<std::size_t> held;
  std::vector<std::vector<double>> held_rows;
  for (std::size_t i = 0; i < g.dofs.size(); ++i) {
    const auto d = static_cast<std::size_t>(g.dofs[i]);
    const std::vector<double> t = row_of(i);
    if (is_prescribed(s, g.dofs[i])) {
      held.push_back(i);
      held_rows.push_back(t);
      continue;
    }
    if (g.carrier[i] != 0) continue;
    const std::int64_t p = s.crs_position(g.dofs[i], g.dofs[i]);
    const double m = p < 0 ? 0.0 : s.lhs[static_cast<std::size_t>(p)];
    const double f = massless_force(s, d) - (m > 0.0 ? m * s.a[d] : 0.0);
    for (std::size_t r = 0; r < nq; ++r) passed[r] += t[r] * f;
  }
  const std::size_t np = held.size();
  if (np == 0) return;
  // (T T^T) y = T passed by Cholesky, T the prescribed rows; a row spanned by the ones before
  // it has no pivot and takes no share.
  std::vector<double> gram(np * np, 0.0), y(np, 0.0);
  for (std::size_t a = 0; a < np; ++a) {
    for (std::size_t b = 0; b < np; ++b)
      for (std::size_t r = 0; r < nq; ++r) gram[a * np + b] += held_rows[a][r] * held_rows[b][r];
    for (std::size_t r = 0; r < nq; ++r) y[a] += held_rows[a][r] * passed[r];
  }
  double largest = 0.0;
  for (std::size_t a = 0; a < np; ++a) largest = std::max(largest, gram[a * np + a]);
  std::vector<char> used(np, 1);
  for (std::size_t j = 0; j < np; ++j) {
    double pivot = gram[j * np + j];
    for (std::size_t k = 0; k < j; ++k)
      if (used[k] != 0) pivot -= gram[j * np + k] * gram[j * np + k];
    if (!(pivot > 1e-12 * largest)) {
      used[j] = 0;
      continue;
    }
    pivot = std::sqrt(pivot);
    gram[j * np + j] = pivot;
    for (std::size_t i = j + 1; i < np; ++i) {
      double x = gram[i * np + j];
      for (std::size_t k = 0; k < j; ++k)
        if (used[k] != 0) x -= gram[i * np + k] * gram[j * np + k];
      gram[i * np + j] = x / pivot;
    }
  }
  for (std::size_t i = 0; i < np; ++i) {  // L w = T passed
    if (used[i] == 0) {
      y[i] = 0.0;
      continue;
    }
    double x = y[i];
    for (std::size_t k = 0; k < i; ++k)
      if (used[k] != 0) x -= gram[i * np + k] * y[k];
    y[i] = x / gram[i * np + i];
  }
  for (std::size_t i = np; i-- > 0;) {  // L^T r = w
    if (used[i] == 0) continue;
    double x = y[i];
    for (std::size_t k = i + 1; k < np; ++k)
      if (used[k] != 0) x -= gram[k * np + i] * y[k];
    y[i] = x / gram[i * np + i];
  }
  if (s.rhs.size() < s.u.size()) return;
  for (std::size_t a = 0; a < np; ++a) s.rhs[static_cast<std::size_t>(g.dofs[held[a]])] += y[a];
}

mat3 inverse3(const mat3& m) {
  mat3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  for (auto& row : c)
    for (double& x : row) x /= det;
  return c;
}

// The rotation vector of the rotation r nearest the rotation vector th (the last one).
vec3 nearest_rotation_vector(const mat3& r, const vec3& th) {
  vec3 th_new = rotation_vector(r);
  const double t = std::sqrt(th_new[0] * th_new[0] + th_new[1] * th_new[1] + th_new[2] * th_new[2]);
  if (!(t > 0.0)) return th_new;
  vec3 best = th_new;
  double best_distance = 0.0;
  for (int k = -1; k <= 1; ++k) {
    const double f = 1.0 + 2.0 * std::numbers::pi * k / t;
    const vec3 c{f * th_new[0], f * th_new[1], f * th_new[2]};
    const double distance = (c[0] - th[0]) * (c[0] - th[0]) + (c[1] - th[1]) * (c[1] - th[1]) + (c[2] - th[2]) * (c[2] - th[2]);
    if (k == -1 || distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

// x solving m x = b, false for a matrix without a usable inverse (|det| below 1e-12 of the cube
// of its largest diagonal entry).
bool solve3(const mat3& m, const vec3& b, vec3& x) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  const double scale = std::max({std::abs(m[0][0]), std::abs(m[1][1]), std::abs(m[2][2])});
  if (!(std::abs(det) > 1e-12 * scale * scale * scale)) return false;
  x = times(inverse3(m), b);
  return true;
}

// A rigid body of an NLGEOM explicit step that no prescribed value holds, moved as a free body:
// its mass centre C (of the lumped masses, a fixed point of the body) by central differences of
// the total force, exactly as a node of the body's whole mass; its rotation by central
// differences of the angular momentum L about C, the torque of the forces about C at the
// increment's start changing it. The angular velocity of the increment solves
// omega = I(R_mid)^-1 L, I the inertia about C turned to the middle of the increment, R_mid =
// exp(dt / 2 omega) R (a few fixed-point passes), and the body turns by exp(dt omega). A free
// body thus keeps its linear momentum and its angular momentum exactly, its centre moves
// uniformly wherever its reference node is, and its kinetic energy does not drift. The state
// kept between increments (displacement and rotation vector at the time level, velocities of
// the middle of the increment) is that of every other path: the momenta are recovered from it.
// At the end of a step (`full_level`) the velocities are brought to the end time. False where
// the body is held, or its masses give no inertia: the caller moves it by projection.
bool advance_free_rigid_body(soe_ty& s, const step_ty& step, const explicit_group& g, bool full_level) {
  const bool plane = mdb.ndim == 2;
  const auto ndim = static_cast<std::size_t>(mdb.ndim);
  const double dt = step.time.dt;
  const std::size_t n = g.dofs.size();
  const auto dof = [&](std::size_t i) { return static_cast<std::size_t>(g.dofs[i]); };
  for (std::size_t i = 0; i < n; ++i)
    if (is_prescribed(s, g.dofs[i])) return false;
  if (!full_level && !(dt > 0.0)) return false;
  const std::vector<double>& start = full_level ? s.u : s.u0;
  const auto lag_of = [&](std::size_t d) { return d < s.v0_lag.size() ? s.v0_lag[d] : 0.0; };

  // The state at the start: rotation, the reference node's displacement and velocity, the
  // angular velocity; the members' masses and the forces they take.
  vec3 th{}, omega{}, u_ref{}, v_ref{};
  std::array<bool, 3> ref_seen{};
  double lag = 0.0;
  std::vector<double> mass(n, 0.0), force(n, 0.0);
  vec3 mass_k{};
  double mass_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = dof(i);
    const auto k = static_cast<std::size_t>(g.component[i]);
    if (g.carrier[i] != 0) {
      th[k] = start[d];
      omega[k] = s.v0[d];
      continue;
    }
    if (!ref_seen[k] && g.arm[i] == vec3{}) {
      ref_seen[k] = true;
      u_ref[k] = start[d];
      v_ref[k] = s.v0[d];
    }
    lag = std::max(lag, lag_of(d));
    const std::int64_t p = s.crs_position(g.dofs[i], g.dofs[i]);
    mass[i] = p < 0 ? 0.0 : std::max(s.lhs[static_cast<std::size_t>(p)], 0.0);
    force[i] = mass[i] > 0.0 ? mass[i] * s.a[d] : massless_force(s, d);
    mass_k[k] += mass[i];
    mass_sum += mass[i];
  }
  for (std::size_t k = 0; k < ndim; ++k)
    if (!ref_seen[k] || !(mass_k[k] > 0.0)) return false;
  if (plane) omega = {0.0, 0.0, omega[2]};

  // The mass centre's arm from the reference node, in the body's reference orientation.
  vec3 c0{};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < 3; ++j) c0[j] += mass[i] * g.arm[i][j] / mass_sum;
  // Inertia about the mass centre with the body turned by r: each member mass m_i moving along
  // its component e_k adds m_i (r_i x e_k)(r_i x e_k)^T.
  const auto inertia = [&](const mat3& r) {
    mat3 in{};
    for (std::size_t i = 0; i < n; ++i) {
      if (!(mass[i] > 0.0)) continue;
      vec3 arm{};
      for (std::size_t j = 0; j < 3; ++j) arm[j] = g.arm[i][j] - c0[j];
      vec3 e{};
      e[static_cast<std::size_t>(g.component[i])] = 1.0;
      const vec3 w = cross3(times(r, arm), e);
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) in[a][b] += mass[i] * w[a] * w[b];
    }
    if (plane) {
      const double zz = in[2][2];
      in = mat3{};
      in[0][0] = in[1][1] = 1.0;
      in[2][2] = zz;
    }
    return in;
  };
  const auto angular_velocity = [&](const mat3& r, const vec3& l, vec3& w) {
    if (!solve3(inertia(r), l, w)) return false;
    if (plane) w = {0.0, 0.0, w[2]};
    return true;
  };
  const auto scaled = [](const vec3& a, double f) { return vec3{f * a[0], f * a[1], f * a[2]}; };
  const auto turned = [&](double h, const vec3& w, const mat3& r) { return times_matrix(rotation_matrix(scaled(w, h)), r); };

  const mat3 turn = rotation_matrix(plane ? vec3{0.0, 0.0, th[2]} : th);
  const vec3 c_arm = times(turn, c0);
  // Total force and torque about the mass centre at the start.
  vec3 total{}, torque{};
  for (std::size_t i = 0; i < n; ++i) {
    if (g.carrier[i] != 0 || force[i] == 0.0) continue;
    const auto k = static_cast<std::size_t>(g.component[i]);
    vec3 f{};
    f[k] = force[i];
    total[k] += force[i];
    vec3 arm{};
    for (std::size_t j = 0; j < 3; ++j) arm[j] = g.arm[i][j];
    const vec3 rho = times(turn, arm);
    torque = [&] {
      const vec3 t = cross3(vec3{rho[0] - c_arm[0], rho[1] - c_arm[1], rho[2] - c_arm[2]}, f);
      return vec3{torque[0] + t[0], torque[1] + t[1], torque[2] + t[2]};
    }();
  }
  if (plane) torque = {0.0, 0.0, torque[2]};

  // Momenta of the start: of the time level where the velocities are of one (lag 0), else of
  // the middle of the increment before (length 2 lag), whose rotation turned the body from
  // R_before to R and whose angular velocity came from the inertia of its middle.
  vec3 v_c{}, momentum{};
  if (lag > 0.0) {
    const mat3 before = turned(-2.0 * lag, omega, turn);
    const vec3 c_before = times(before, c0);
    for (std::size_t k = 0; k < 3; ++k) v_c[k] = v_ref[k] + (c_arm[k] - c_before[k]) / (2.0 * lag);
    momentum = times(inertia(turned(-lag, omega, turn)), omega);
  } else {
    const vec3 spin = cross3(omega, c_arm);
    for (std::size_t k = 0; k < 3; ++k) v_c[k] = v_ref[k] + spin[k];
    momentum = times(inertia(turn), omega);
  }
  if (plane) v_c[2] = 0.0;

  const double factor = full_level ? lag : lag + 0.5 * dt;
  vec3 v_c_new{}, l_new{};
  for (std::size_t k = 0; k < 3; ++k) {
    v_c_new[k] = k < ndim ? v_c[k] + factor * total[k] / mass_k[k] : 0.0;
    l_new[k] = momentum[k] + factor * torque[k];
  }
  vec3 omega_new = omega;
  mat3 turn_new = turn;
  vec3 th_new = th;
  vec3 u_ref_new = u_ref;
  vec3 v_ref_new{};
  if (full_level) {
    if (!angular_velocity(turn, l_new, omega_new)) return false;
    const vec3 spin = cross3(omega_new, c_arm);
    for (std::size_t k = 0; k < ndim; ++k) v_ref_new[k] = v_c_new[k] - spin[k];
  } else {
    for (int pass = 0; pass < 50; ++pass) {
      vec3 w{};
      if (!angular_velocity(turned(0.5 * dt, omega_new, turn), l_new, w)) return false;
      const double change = std::abs(w[0] - omega_new[0]) + std::abs(w[1] - omega_new[1]) + std::abs(w[2] - omega_new[2]);
      const double size = std::abs(w[0]) + std::abs(w[1]) + std::abs(w[2]);
      omega_new = w;
      if (!(change > 1e-14 * size)) break;
    }
    turn_new = turned(dt, omega_new, turn);
    if (plane) {
      th_new[2] = th[2] + dt * omega_new[2];
    } else {
      th_new = nearest_rotation_vector(turn_new, th);
    }
    const vec3 c_arm_new = times(turn_new, c0);
    for (std::size_t k = 0; k < ndim; ++k) {
      u_ref_new[k] = u_ref[k] + dt * v_c_new[k] - (c_arm_new[k] - c_arm[k]);
      v_ref_new[k] = (u_ref_new[k] - u_ref[k]) / dt;
    }
  }
  // Accelerations of the start: of the centre (force over mass), the angular one from Euler's
  // equations, I alpha = torque - omega x I omega.
  vec3 alpha{};
  {
    const mat3 in = inertia(turn);
    const vec3 iw = times(in, omega);
    const vec3 gyro = cross3(omega, iw);
    if (!solve3(in, vec3{torque[0] - gyro[0], torque[1] - gyro[1], torque[2] - gyro[2]}, alpha)) return false;
    if (plane) alpha = {0.0, 0.0, alpha[2]};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = dof(i);
    const auto k = static_cast<std::size_t>(g.component[i]);
    if (g.carrier[i] != 0) {
      s.u[d] = plane ? th_new[2] : th_new[k];
      s.v[d] = plane ? omega_new[2] : omega_new[k];
      s.a[d] = plane ? alpha[2] : alpha[k];
      s.du[d] = s.u[d] - s.u0[d];
      continue;
    }
    vec3 arm{};
    for (std::size_t j = 0; j < 3; ++j) arm[j] = g.arm[i][j];
    const vec3 rho = times(full_level ? turn_new : turn, arm);
    const vec3 r{rho[0] - c_arm[0], rho[1] - c_arm[1], rho[2] - c_arm[2]};
    const vec3 w = full_level ? omega_new : omega;
    s.a[d] = total[k] / mass_k[k] + cross3(alpha, r)[k] + cross3(w, cross3(w, r))[k];
    if (full_level) {
      s.v[d] = v_ref_new[k] + cross3(omega_new, rho)[k];
      continue;
    }
    const vec3 arm_new = times(turn_new, arm);
    s.u[d] = u_ref_new[k] + arm_new[k] - arm[k];
    s.du[d] = s.u[d] - s.u0[d];
    s.v[d] = s.du[d] / dt;
  }
  return true;
}

// The rigid motion of a rigid body under finite rotation in an explicit step. Its coordinates are
// the translation of the reference node and the rotation R (the ghost node's displacements hold
// its rotation vector, their rates the spatial angular velocity omega and its rate). Every node
// moves as x = x_ref + R (X - X_ref); at the arms rho = R (X - X_ref) of the start of the
// increment a change of the coordinates moves a node by t . dq (translation, and the turn
// d phi x rho), and its acceleration is t . q'' + omega x (omega x rho). The lumped masses give
// q'' from the projection of the nodal accelerations less the centripetal part (the motion of the
// constrained lumped system), central differences advance the rates, the rotation turns by
// dt omega, and every node takes its place on the body exactly. At the end of a step
// (`full_level`) the rates are brought to the end time by the accelerations found there.
void advance_finite_rotation(soe_ty& s, const step_ty& step, const explicit_group& g, bool full_level) {
  const auto nq = static_cast<std::size_t>(g.nq);
  const bool plane = mdb.ndim == 2;
  const double dt = step.time.dt;
  const std::size_t n = g.dofs.size();
  const auto dof = [&](std::size_t i) { return static_cast<std::size_t>(g.dofs[i]); };
  const auto rotation_column = [&](int k) { return static_cast<std::size_t>(plane ? 2 : 3 + k); };
  const std::vector<double>& start = full_level ? s.u : s.u0;
  const auto lag_of = [&](std::size_t d) { return d < s.v0_lag.size() ? s.v0_lag[d] : 0.0; };

  // The state at the start: rotation, the reference node's displacement, the rates.
  vec3 th{}, omega{}, u_ref{};
  std::vector<double> rate(nq, 0.0);
  std::array<bool, 3> ref_seen{};
  double lag = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = dof(i);
    const auto k = static_cast<std::size_t>(g.component[i]);
    if (g.carrier[i] != 0) {
      th[k] = start[d];
      omega[k] = s.v0[d];
      rate[rotation_column(g.component[i])] = s.v0[d];
      continue;
    }
    if (!ref_seen[k] && g.arm[i] == vec3{}) {
      ref_seen[k] = true;
      u_ref[k] = start[d];
      rate[k] = s.v0[d];
    }
    if (!is_prescribed(s, g.dofs[i])) lag = std::max(lag, lag_of(d));
  }
  const mat3 turn = rotation_matrix(th);
  const mat3 to_rotation_vector = inverse3(left_jacobian(th));
  std::vector<vec3> rho(n);
  const auto row_of = [&](std::size_t i, const vec3& arm) {
    std::vector<double> t(nq, 0.0);
    const auto j = static_cast<std::size_t>(g.component[i]);
    if (g.carrier[i] != 0) {
      // The rotation vector's change: J^-1 d phi (in 2D the angle itself).
      if (plane) {
        t[2] = 1.0;
      } else {
        for (std::size_t c = 0; c < 3; ++c) t[3 + c] = to_rotation_vector[j][c];
      }
      return t;
    }
    t[j] = 1.0;
    if (plane) {
      t[2] = j == 0 ? -arm[1] : arm[0];
    } else {
      const std::size_t j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      t[3 + j1] = arm[j2];
      t[3 + j2] = -arm[j1];
    }
    return t;
  };
  const auto mass_of = [&](std::size_t i) {
    const std::int64_t p = s.crs_position(g.dofs[i], g.dofs[i]);
    return p < 0 ? 0.0 : s.lhs[static_cast<std::size_t>(p)];
  };
  const std::string step_name(trim_right(step.name));
  const auto name = [&] { return group_name(g); };
  for (std::size_t i = 0; i < n; ++i) rho[i] = times(turn, g.arm[i]);

  // At a full time level inside the step's increments (its start) the rates come from the
  // members' velocities, which may have been set by initial conditions or an earlier step.
  if (!full_level && lag == 0.0) {
    std::vector<projection_row> rows;
    for (std::size_t i = 0; i < n; ++i) {
      projection_row row;
      row.prescribed = is_prescribed(s, g.dofs[i]);
      if (!row.prescribed && (g.carrier[i] != 0 || !((row.mass = mass_of(i)) > 0.0))) continue;
      row.t = row_of(i, rho[i]);
      row.x = {s.v0[dof(i)], 0.0, 0.0};
      rows.push_back(std::move(row));
    }
    const std::vector<double> q = project_rows(nq, rows, step_name, name);
    for (std::size_t r = 0; r < nq; ++r) rate[r] = q[r * 3];
    for (int k = 0; k < 3; ++k)
      omega[static_cast<std::size_t>(k)] = plane ? (k == 2 ? rate[2] : 0.0) : rate[rotation_column(k)];
  }

  // The rates at the end of the increment (or at the end time) and the accelerations at its start.
  const double factor = full_level ? lag : lag + 0.5 * dt;
  std::vector<projection_row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = dof(i);
    projection_row row;
    row.prescribed = is_prescribed(s, g.dofs[i]);
    if (!row.prescribed && g.carrier[i] == 0 && !((row.mass = mass_of(i)) > 0.0)) {
      // A member without mass moves the body by the force it takes (the rate column takes it
      // over the factor as the others take their accelerations).
      const double f = massless_force(s, d);
      if (f != 0.0) rows.push_back(massless_force_row(row_of(i, rho[i]), f, {factor, 1.0, 0.0}));
      continue;
    }
    if (!row.prescribed && g.carrier[i] != 0) continue;
    row.t = row_of(i, rho[i]);
    const double centripetal =
        g.carrier[i] != 0 ? 0.0 : cross3(omega, cross3(omega, rho[i]))[static_cast<std::size_t>(g.component[i])];
    if (row.prescribed) {
      row.x = {full_level || !(dt > 0.0) ? s.v[d] : (s.u[d] - s.u0[d]) / dt, s.a[d] - centripetal, 0.0};
    } else {
      double t_rate = 0.0;
      for (std::size_t r = 0; r < nq; ++r) t_rate += row.t[r] * rate[r];
      row.x = {t_rate + factor * (s.a[d] - centripetal), s.a[d] - centripetal, 0.0};
    }
    rows.push_back(std::move(row));
  }
  const std::vector<double> q = project_rows(nq, rows, step_name, name);
  std::vector<double> new_rate(nq), acceleration(nq);
  for (std::size_t r = 0; r < nq; ++r) {
    new_rate[r] = q[r * 3];
    acceleration[r] = factor > 0.0 ? (new_rate[r] - rate[r]) / factor : q[r * 3 + 1];
  }
  vec3 omega_new{}, alpha{};
  for (int k = plane ? 2 : 0; k < 3; ++k) {
    omega_new[static_cast<std::size_t>(k)] = new_rate[rotation_column(k)];
    alpha[static_cast<std::size_t>(k)] = acceleration[rotation_column(k)];
  }

  // The new place of the body.
  mat3 turn_new = turn;
  vec3 th_new = th;
  vec3 u_ref_new = u_ref;
  if (!full_level) {
    const vec3 step_turn{dt * omega_new[0], dt * omega_new[1], dt * omega_new[2]};
    turn_new = times_matrix(rotation_matrix(step_turn), turn);
    if (plane) {
      th_new[2] = th[2] + step_turn[2];
    } else {
      th_new = nearest_rotation_vector(turn_new, th);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(mdb.ndim); ++k) u_ref_new[k] = u_ref[k] + dt * new_rate[k];
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (is_prescribed(s, g.dofs[i])) continue;
    const std::size_t d = dof(i);
    const auto k = static_cast<std::size_t>(g.component[i]);
    if (g.carrier[i] != 0) {
      s.u[d] = th_new[k];
      s.v[d] = omega_new[k];
      s.a[d] = alpha[k];
      s.du[d] = s.u[d] - s.u0[d];
      continue;
    }
    const vec3 arm_new = times(turn_new, g.arm[i]);
    const std::vector<double> t = row_of(i, full_level ? arm_new : rho[i]);
    const vec3& w = full_level ? omega_new : omega;
    double acc = cross3(w, cross3(w, full_level ? arm_new : rho[i]))[k];
    for (std::size_t r = 0; r < nq; ++r) acc += t[r] * acceleration[r];
    s.a[d] = acc;
    if (full_level) {
      double vel = 0.0;
      for (std::size_t r = 0; r < nq; ++r) vel += t[r] * new_rate[r];
      s.v[d] = vel;
      continue;
    }
    s.u[d] = u_ref_new[k] + arm_new[k] - g.arm[i][k];
    s.du[d] = s.u[d] - s.u0[d];
    s.v[d] = dt > 0.0 ? s.du[d] / dt : s.v[d];
  }
  add_explicit_group_reactions(s, g, [&](std::size_t i) { return row_of(i, rho[i]); });
}

}  // namespace

void soe_ty::soe_project_explicit_constraints(int istep, bool full_level) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.calculation.is_explicit == 0 || step.equations.empty() || storage != "crs") return;
  const std::string step_name(trim_right(step.name));
  for (const explicit_group& g : explicit_groups(step)) {
    if (g.rigid && step.nlgeom != 0) {
      if (!advance_free_rigid_body(*this, step, g, full_level)) advance_finite_rotation(*this, step, g, full_level);
      continue;
    }
    const auto nq = static_cast<std::size_t>(g.nq);
    const std::vector<double> q =
        project_rows(nq, linear_rows(*this, g, step.time.dt, full_level), step_name, [&] { return group_name(g); });
    for (std::size_t i = 0; i < g.dofs.size(); ++i) {
      if (is_prescribed(*this, g.dofs[i])) continue;
      const auto d = static_cast<std::size_t>(g.dofs[i]);
      const double* t = g.map.data() + i * nq;
      std::array<double, 3> x{};
      for (std::size_t k = 0; k < nq; ++k)
        for (std::size_t c = 0; c < 3; ++c) x[c] += t[k] * q[k * 3 + c];
      u[d] = x[0];
      v[d] = x[1];
      a[d] = x[2];
      du[d] = u[d] - u0[d];
    }
    add_explicit_group_reactions(*this, g, [&](std::size_t i) {
      return std::vector<double>(g.map.begin() + static_cast<std::ptrdiff_t>(i * nq),
                                 g.map.begin() + static_cast<std::ptrdiff_t>((i + 1) * nq));
    });
  }
}

void soe_ty::soe_impose_equations(int istep) {
  check_storage(*this,
                "The imposition of linear equation constraints on a matrix stored as \"full\" matrix is not yet available",
                "The imposition of linear equation constraints on a matrix stored as \"COO\" matrix is not yet available");
  if (storage != "crs") return;
  penalty_positions.clear();
  penalty_values.clear();
  penalty_factors.clear();
  penalty_equations.clear();
  penalty_source.clear();
  constraint_force.clear();
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.equations.empty()) return;
  if (step.calculation.is_explicit != 0) {
    impose_explicit_carriers(*this, step);
    return;
  }
  const penalty_scales scales(*this);
  constraint_force.assign(rhs_red.size(), 0.0);
  double largest_factor = 0.0;
  for (std::size_t e = 0; e < step.equations.size(); ++e) {
    const equation_ty& eq = step.equations[e];
    const std::string kind(trim_right(eq.kind));
    if (kind.empty() && eq.terms.empty()) continue;  // an entry the deck did not fill
    if (kind != "EQUALDOF" && kind != "EQUATION" && kind != "RIGIDBODY-ROTATION" && kind != "RIGIDBODY-TRANSLATION")
      report_error("Subroutine -impose_equation_on_crs_matrix-, Linear equation for three nodes is not yet implemented");
    const double factor = std::min(eq.penalty, largest_penalty);
    if (factor > largest_factor) {
      largest_factor = factor;
      penalty_source = "the " + constraint_name(eq, kind) + " of step " + std::string(trim_right(step.name));
    }
    const char* missing = "ERROR in impose_equation_on_csr_matrix: could not find index";
    std::vector<equation_base_ty> turned;
    std::vector<double> gaps;
    if (step.nlgeom != 0 && kind == "RIGIDBODY-ROTATION" && finite_rotation_terms(eq, u, turned, gaps)) {
      for (std::size_t k = 0; k < turned.size(); ++k) {
        const equation_base_ty& t = turned[k];
        if (std::all_of(t.dofs.begin(), t.dofs.end(), [&](int g) { return is_prescribed(*this, g); })) continue;
        const double p = factor * scales.of(t);
        add_term_force(*this, t, p, p * gaps[k], missing, factor);
      }
    } else {
      for (const equation_base_ty& t : eq.terms) {
        if (std::all_of(t.dofs.begin(), t.dofs.end(), [&](int g) { return is_prescribed(*this, g); })) continue;
        const double p = factor * scales.of(t);
        add_term(*this, t, p, p, 0.0, missing, factor);
      }
    }
    penalty_equations.resize(penalty_positions.size(), static_cast<int>(e));
  }
}

void soe_ty::soe_warn_violated_equations(int istep, const factorisation_trial& factorises) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.equations.empty() || storage != "crs") return;
  // The largest value of the model's displacements (kind 1) and of its other degrees of freedom
  // (kind 0: pore pressures, ...).
  std::vector<char> displacement(u.size(), 0);
  for (const std::vector<int>* list : {&mdb.dof.u1, &mdb.dof.u2, &mdb.dof.u3})
    for (const int g : *list)
      if (g >= 0 && static_cast<std::size_t>(g) < displacement.size()) displacement[static_cast<std::size_t>(g)] = 1;
  std::array<double, 2> largest{};
  for (std::size_t i = 0; i < u.size(); ++i) {
    double& x = largest[static_cast<std::size_t>(displacement[i])];
    x = std::max(x, std::abs(u[i]));
  }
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
  // The least motion a gap is measured against: a small strain of the model's extent for
  // displacements (under the near-zero motion of a geostatic step), round-off for the others.
  const std::array<double, 2> least{violation_tolerance * largest[0], meaningful_strain * extent};
  for (std::size_t e = 0; e < step.equations.size(); ++e) {
    equation_ty& eq = step.equations[e];
    if (eq.violation_warned != 0 || eq.terms.empty()) continue;
    double residual = 0.0;
    int kind_of_gap = -1;
    std::vector<equation_base_ty> turned;
    std::vector<double> gaps;
    const bool finite = step.nlgeom != 0 && trim_right(eq.kind) == "RIGIDBODY-ROTATION" &&
                        finite_rotation_terms(eq, u, turned, gaps);
    for (std::size_t m = 0; m < eq.terms.size(); ++m) {
      const equation_base_ty& t = eq.terms[m];
      if (std::all_of(t.dofs.begin(), t.dofs.end(), [&](int g) { return is_prescribed(*this, g); })) continue;
      double au = 0.0;
      for (std::size_t k = 0; k < t.dofs.size() && k < t.coefficients.size(); ++k)
        au += t.coefficients[k] * u[static_cast<std::size_t>(t.dofs[k])];
      if (finite) au = gaps[m];
      if (kind_of_gap < 0 || std::abs(au) > residual) {
        residual = std::abs(au);
        kind_of_gap = t.dofs.empty() ? 0 : displacement[static_cast<std::size_t>(t.dofs[0])];
      }
    }
    if (kind_of_gap < 0) continue;
    // The gap against the motion of the model that it does not make itself: where one tied side
    // stands still, the other side's motion is the gap, which the penalty narrows.
    const auto kind_index = static_cast<std::size_t>(kind_of_gap);
    const double motion = std::max(largest[kind_index] - residual, least[kind_index]);
    if (!(motion > 0.0)) continue;
    const double violation = residual / motion;
    if (!(violation > violation_tolerance)) continue;
    const std::string kind(trim_right(eq.kind));
    // One warning per constraint: the entries of one rigid body share it.
    std::vector<int> group;
    for (std::size_t k = 0; k < step.equations.size(); ++k) {
      equation_ty& other = step.equations[k];
      if (other.sets == eq.sets || (kind.starts_with("RIGIDBODY") && other.kind.starts_with("RIGIDBODY") &&
                                    other.sets.size() > 1 && eq.sets.size() > 1 && other.sets[1] == eq.sets[1])) {
        other.violation_warned = 1;
        group.push_back(static_cast<int>(k));
      }
    }
    const double applied = std::min(eq.penalty, largest_penalty);
    const double advised = advised_penalty(*this, group, applied, violation, factorises);
    report_warning("The " + constraint_name(eq, kind) + " of step " + step.name + " is violated by " +
                   real8_to_string(violation) + " of the model's displacement with the penalty factor " +
                   real8_to_string(eq.penalty) + ": " + penalty_advice(applied, advised, violation));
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

void soe_ty::soe_warn_skipped_connectors(int istep) const {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  for (const connector_element_ty& ce : step.connectors) {
    if (ce.sets.size() < 2 || ce.dofs.empty()) continue;
    for (std::size_t k = 0; k < ce.terms.size(); ++k)
      for (std::size_t end = 0; end < 2 && end < ce.terms[k].dofs.size(); ++end) {
        if (!is_prescribed(*this, ce.terms[k].dofs[end])) continue;
        const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(ce.sets[end])].members;
        if (k >= members.size()) continue;
        report_warning("The *CONNECTOR ELEMENT between the node sets " + set_name(ce.sets[0]) + " and " +
                       set_name(ce.sets[1]) + " of step " + std::string(trim_right(step.name)) +
                       " is left out at node " + std::to_string(mdb.nodes[static_cast<std::size_t>(members[k])].label) +
                       ": its degree of freedom " + ce.dofs[0] +
                       " is prescribed, and a connector acts only between two free degrees of freedom.");
      }
  }
}

namespace {

// The reaction at a prescribed degree of freedom of a linear constraint is the force the
// constrained free degrees of freedom pass to it: all that acts on them apart from the
// constraint. What the penalty carries falls short of it by what the free degree of freedom is out
// of balance in the iteration (the penalty's multiplier lambda = P (a . u) moves with every
// correction, much more than the forces of elements and contact); the reaction takes it over:
// rhs(k) -= a_k r_l / a_l for the free dof l of the term whose residual r_l it is (a dof of one
// term only: the body node of a rigid body, the free end of a tie).
void constraint_reactions(soe_ty& s, const step_ty& step) {
  if (step.equations.empty() || s.storage != "crs" || step.calculation.is_explicit != 0) return;
  std::vector<int> uses;
  const auto count = [&](int g) {
    if (g < 0) return;
    if (static_cast<std::size_t>(g) >= uses.size()) uses.resize(static_cast<std::size_t>(g) + 1, 0);
    ++uses[static_cast<std::size_t>(g)];
  };
  for (const equation_ty& eq : step.equations)
    for (const equation_base_ty& t : eq.terms)
      for (const int g : t.dofs) count(g);
  for (const connector_element_ty& ce : step.connectors)
    for (const equation_base_ty& t : ce.terms)
      for (const int g : t.dofs) count(g);
  std::vector<equation_base_ty> turned;
  std::vector<double> gaps;
  for (const equation_ty& eq : step.equations) {
    const std::string kind(trim_right(eq.kind));
    const std::vector<equation_base_ty>& terms =
        step.nlgeom != 0 && kind == "RIGIDBODY-ROTATION" && finite_rotation_terms(eq, s.u, turned, gaps) ? turned : eq.terms;
    for (const equation_base_ty& t : terms) {
      const std::size_t n = std::min(t.dofs.size(), t.coefficients.size());
      int free = -1;
      bool prescribed = false;
      for (std::size_t k = 0; k < n; ++k) {
        if (is_prescribed(s, t.dofs[k])) {
          prescribed = true;
        } else if (free < 0 && uses[static_cast<std::size_t>(t.dofs[k])] == 1 && t.coefficients[k] != 0.0) {
          free = static_cast<int>(k);
        }
      }
      if (!prescribed || free < 0) continue;
      const auto l = static_cast<std::size_t>(free);
      const double extra = s.rhs_red[static_cast<std::size_t>(t.dofs[l])] / t.coefficients[l];
      for (std::size_t k = 0; k < n; ++k)
        if (is_prescribed(s, t.dofs[k])) s.rhs[static_cast<std::size_t>(t.dofs[k])] -= t.coefficients[k] * extra;
    }
  }
}

}  // namespace

void soe_ty::soe_reaction_force(int istep, bool ends_step) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const int d = mdb.ndim;
  const auto direction = [](const std::string& dof) { return dof.back() - '1'; };  // 0-based
  // The reactions are saved in the increment that reaches the step's end, and in one that meets
  // the step's termination criterion (`ends_step`), which ends the step there once it converges.
  const bool saving = step.has_saved_reactions != 0 && (std::abs(step.time.t - step.time.t_end) < 1e-9 || ends_step);
  // The saved degrees of freedom are checked first; their values are read once the reactions
  // are complete (after the forces applied here and those passed on by the constraints).
  if (saving)
    for (const reaction_force_ty& r : step.reaction_forces) {
      if (r.save == 0 || r.set < 0) continue;
      for (const int node : mdb.nsets[static_cast<std::size_t>(r.set)].members)
        if (node_get_global_dof(mdb.nodes[static_cast<std::size_t>(node)], r.dof) < 0 &&
            !node_lacks_element_dof(mdb.nodes[static_cast<std::size_t>(node)], r.dof))
          report_error("The degree of freedom " + r.dof + " applied as a reaction force for set " +
                       mdb.nsets[static_cast<std::size_t>(r.set)].name + " does not exist.");
    }
  if (step.has_applied_reactions != 0) {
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
  constraint_reactions(*this, step);
  if (saving) {
    for (reaction_force_ty& r : step.reaction_forces) {
      if (r.save == 0 || r.set < 0) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(r.set)].members;
      r.values.assign(members.size() * static_cast<std::size_t>(d), 0.0);
      for (std::size_t k = 0; k < members.size(); ++k) {
        const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(members[k])], r.dof);
        if (g < 0) continue;  // a mid-side node without the pressure
        r.values[k * static_cast<std::size_t>(d) + static_cast<std::size_t>(direction(r.dof))] =
            -rhs[static_cast<std::size_t>(g)];
      }
    }
  }
}

}  // namespace radide
