// Linear-elastic boundary-value problems with closed-form solutions, run through the program
// from a deck to its result files: a uniaxial-strain column, a column under its own weight, a
// thick-walled cylinder under internal pressure (plane strain) and a strip load on a deep layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;
constexpr double poisson = 0.3;
constexpr double density = 2.0;
constexpr double gravity = 10.0;

double lame_lambda() { return young * poisson / ((1.0 + poisson) * (1.0 - 2.0 * poisson)); }
double constrained_modulus() { return young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson)); }

// Runs the deck in a fresh directory named after the job and returns its last result file; a
// run that fails throws with the end of its log.
vtu_file run_and_read(const std::string& job, const std::string& deck, int ncpus = 1) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, ncpus);
  if (r.status != 0) {
    const std::string log = slurp(dir / (job + ".log"));
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  return last_result(dir, job);
}

std::string static_step(const std::string& body, const std::string& encoding = "BINARY") {
  return "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + body + field_output(encoding) + "*END STEP\n";
}

const char* stress_name(int i, int j) {
  static const char* names[3][3] = {{"Stress 11", "Stress 12", "Stress 13"},
                                    {"Stress 12", "Stress 22", "Stress 23"},
                                    {"Stress 13", "Stress 23", "Stress 33"}};
  return names[i][j];
}

// Column of square cross-section: the vertical axis is the last one; every node is held
// horizontally and the base vertically.
std::string column_constraints(int ndim) {
  std::string s = "*BOUNDARY\n ALL, U1, 0.0\n";
  if (ndim == 3) s += " ALL, U2, 0.0\n ZMIN, U3, 0.0\n";
  else s += " YMIN, U2, 0.0\n";
  return s;
}

TEST(ClosedForm, UniaxialStrainColumn) {
  // Top pressed down by delta: every point has the strain -delta/H, so the vertical stress is
  // -M delta/H and the horizontal ones lambda times the strain. The field is linear, which
  // every element reproduces exactly: the tolerance only allows for round-off in the solve
  // (full-precision binary output).
  constexpr double height = 4.0, delta = 0.01;
  struct column_case {
    const char* job;
    topology topo;
    const char* type;
  };
  for (const column_case& c : {column_case{"column_hex8", topology::hex8, "U8-SOLID-3D"},
                               column_case{"column_quad8", topology::quad8, "U8-SOLID"}}) {
    SCOPED_TRACE(c.job);
    const int ndim = topology_dimension(c.topo);
    const lattice3 n = ndim == 3 ? lattice3{1, 1, 4} : lattice3{1, 4, 0};
    const point3 size = ndim == 3 ? point3{1.0, 1.0, height} : point3{1.0, height, 0.0};
    const mesh_ty m = build_block(c.topo, c.type, n, box_placement(n, size));
    const std::string top = ndim == 3 ? "ZMAX, U3" : "YMAX, U2";
    const std::string deck = "** Uniaxial-strain column\n" + m.deck_text() + elastic_soil(young, poisson, density) +
                             static_step(column_constraints(ndim) + "*BOUNDARY\n " + top + ", " + num(-delta) + "\n");
    const vtu_file r = run_and_read(c.job, deck);
    ASSERT_EQ(r.n_points, static_cast<int>(m.nodes.size()));
    const double strain = -delta / height;
    const double vertical = constrained_modulus() * strain, horizontal = lame_lambda() * strain;
    const int v = ndim - 1;
    for (int p = 0; p < r.n_points; ++p) {
      const double z = m.nodes[static_cast<std::size_t>(p)][static_cast<std::size_t>(v)];
      EXPECT_NEAR(r.point("Displacement").at(static_cast<std::size_t>(p), v), strain * z, 1e-9 * delta) << "node " << p + 1;
      EXPECT_NEAR(r.point("Displacement").at(static_cast<std::size_t>(p), 0), 0.0, 1e-9 * delta);
      EXPECT_NEAR(r.point(stress_name(v, v)).at(static_cast<std::size_t>(p)), vertical, 1e-9 * std::abs(vertical));
      EXPECT_NEAR(r.point("Stress 11").at(static_cast<std::size_t>(p)), horizontal, 1e-9 * std::abs(vertical));
      EXPECT_NEAR(r.point("Stress 12").at(static_cast<std::size_t>(p)), 0.0, 1e-9 * std::abs(vertical));
    }
  }
}

// Column of height H under its own weight on a fixed base with frictionless sides:
// u(z) = -(rho g / M)(H z - z^2 / 2), settlement of the top rho g H^2 / (2 M), vertical stress
// -rho g (H - z).
struct self_weight {
  static constexpr double height = 10.0;
  double unit_weight() const { return density * gravity; }
  double settlement(double z) const { return -unit_weight() / constrained_modulus() * (height * z - 0.5 * z * z); }
  double stress(double z) const { return -unit_weight() * (height - z); }

  // A 3D column of `cells` elements of height H / cells.
  std::pair<mesh_ty, vtu_file> run(const std::string& job, topology topo, const std::string& type, int cells) const {
    const lattice3 n{1, 1, cells};
    mesh_ty m = build_block(topo, type, n, box_placement(n, {2.5, 2.5, height}));
    const std::string deck = "** Column under its own weight\n" + m.deck_text() + elastic_soil(young, poisson, density) +
                             static_step(column_constraints(3) + "*BODYFORCE, RAMP\n SOIL, GRAV, " +
                                         num(gravity) + ", 0., 0., -1.\n");
    vtu_file r = run_and_read(job, deck);
    return {std::move(m), std::move(r)};
  }
};

TEST(ClosedForm, SelfWeightColumnQuadraticElementsAreExact) {
  // The exact displacement is quadratic in z and lies in the space of the 20- and 27-node
  // hexahedra, so the discrete solution is the exact one: nodal displacements and the stress
  // extrapolated to the nodes (linear in z within each element) agree to round-off.
  const self_weight sw;
  for (const auto& [job, topo, type] : {std::tuple{"selfweight_hex20", topology::hex20, "U20-SOLID"},
                                       std::tuple{"selfweight_hex27", topology::hex27, "U27-SOLID"}}) {
    SCOPED_TRACE(type);
    const auto [m, r] = sw.run(job, topo, type, 4);
    const double top = sw.settlement(self_weight::height);
    for (int p = 0; p < r.n_points; ++p) {
      const double z = m.nodes[static_cast<std::size_t>(p)][2];
      EXPECT_NEAR(r.point("Displacement").at(static_cast<std::size_t>(p), 2), sw.settlement(z), 1e-9 * std::abs(top))
          << "node " << p + 1 << " at z = " << z;
      EXPECT_NEAR(r.point("Stress 33").at(static_cast<std::size_t>(p)), sw.stress(z), 1e-9 * sw.unit_weight() * self_weight::height);
    }
  }
}

TEST(ClosedForm, SelfWeightColumnLinearElementsConverge) {
  // Eight-node hexahedra: the problem is one-dimensional and the consistent nodal loads of a
  // linear element make its nodal values exact (the settlement agrees to round-off); the stress
  // is constant in each element, equal to the exact one at mid-height, so the stress at the
  // base node misses rho g h / 2 and halves with the element height h.
  const self_weight sw;
  double base_error[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const int cells = 4 << k;
    const auto [m, r] = sw.run("selfweight_hex8_" + std::to_string(cells), topology::hex8, "U8-SOLID-3D", cells);
    const double top = sw.settlement(self_weight::height);
    for (int p = 0; p < r.n_points; ++p) {
      const double z = m.nodes[static_cast<std::size_t>(p)][2];
      EXPECT_NEAR(r.point("Displacement").at(static_cast<std::size_t>(p), 2), sw.settlement(z), 1e-9 * std::abs(top));
      if (z == 0.0) base_error[k] = std::abs(r.point("Stress 33").at(static_cast<std::size_t>(p)) - sw.stress(0.0));
    }
  }
  const double h = self_weight::height / 4.0;
  EXPECT_NEAR(base_error[0], 0.5 * sw.unit_weight() * h, 1e-9 * sw.unit_weight() * self_weight::height);
  EXPECT_NEAR(base_error[0] / base_error[1], 2.0, 1e-6);
}

// Quarter of a ring a <= r <= b in plane strain, pressure p on the inner face, outer face free,
// symmetry planes on the axes: n x n eight-node quadrilaterals. Returns the largest error of the
// radial displacement (over u_r(a)) and of the radial, hoop and axial stresses at the nodes
// (over p) against Lame's solution sigma_rr = A - B / r^2, sigma_tt = A + B / r^2,
// sigma_zz = 2 nu A, u_r = (1 + nu) / E ((1 - 2 nu) A r + B / r), A = p a^2 / (b^2 - a^2),
// B = p a^2 b^2 / (b^2 - a^2).
std::pair<double, double> lame_errors(int cells) {
  constexpr double a = 1.0, b = 2.0, p = 100.0;
  const lattice3 n{cells, cells, 0};
  const placement polar = [&](const lattice3& l) {
    const double r = a + (b - a) * l[0] / (2.0 * n[0]);
    const double t = 0.5 * std::numbers::pi * l[1] / (2.0 * n[1]);
    return point3{r * std::cos(t), r * std::sin(t), 0.0};
  };
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID", n, polar);
  const face_load_text inner = face_pressure(m, side::xmin, "INNER", p);
  const std::string deck = "** Thick-walled cylinder, plane strain\n" + m.deck_text() + inner.sets +
                           elastic_soil(young, poisson, density) +
                           static_step("*BOUNDARY\n YMIN, U2, 0.0\n YMAX, U1, 0.0\n" + inner.loads);
  const vtu_file r = run_and_read("lame_cylinder_" + std::to_string(cells), deck);
  const double A = p * a * a / (b * b - a * a), B = p * a * a * b * b / (b * b - a * a);
  auto u_r = [&](double x) { return (1.0 + poisson) / young * ((1.0 - 2.0 * poisson) * A * x + B / x); };
  double u_error = 0.0, s_error = 0.0;
  for (int k = 0; k < r.n_points; ++k) {
    const std::size_t q = static_cast<std::size_t>(k);
    const double x = m.nodes[q][0], y = m.nodes[q][1], rad = std::hypot(x, y);
    const double c = x / rad, s = y / rad;
    const double ux = r.point("Displacement").at(q, 0), uy = r.point("Displacement").at(q, 1);
    u_error = std::max({u_error, std::abs(ux * c + uy * s - u_r(rad)) / u_r(a), std::abs(uy * c - ux * s) / u_r(a)});
    const double s11 = r.point("Stress 11").at(q), s22 = r.point("Stress 22").at(q), s12 = r.point("Stress 12").at(q);
    // Stored stresses are tension-positive: the radial stress at the inner face is -p.
    const double srr = s11 * c * c + s22 * s * s + 2.0 * s12 * s * c;
    const double stt = s11 * s * s + s22 * c * c - 2.0 * s12 * s * c;
    s_error = std::max({s_error, std::abs(srr - (A - B / (rad * rad))) / p, std::abs(stt - (A + B / (rad * rad))) / p,
                        std::abs(r.point("Stress 33").at(q) - 2.0 * poisson * A) / p});
  }
  return {u_error, s_error};
}

TEST(ClosedForm, ThickWalledCylinderUnderInternalPressure) {
  // The elements follow the arcs through their mid-side nodes only, so the solution carries a
  // discretisation error. Measured with this program: on 4 x 4, 8 x 8 and 16 x 16 elements the
  // nodal displacement errors are 7e-5, 8e-6 and 3e-7 of u_r(a) and the nodal stress errors
  // 5.2 %, 1.6 % and 0.4 % of p (stresses extrapolated from the integration points and averaged
  // at the nodes, steepest at the inner face). The test takes the 8 x 8 mesh with the bounds
  // 2e-5 and 2.5 %, and requires the stress error to fall at least threefold from 4 x 4 to
  // 8 x 8 (second order would give fourfold).
  const auto [u_coarse, s_coarse] = lame_errors(4);
  const auto [u_fine, s_fine] = lame_errors(8);
  EXPECT_LT(u_fine, 2e-5);
  EXPECT_LT(s_fine, 2.5e-2);
  EXPECT_LT(u_fine, u_coarse / 4.0);
  EXPECT_LT(s_fine, s_coarse / 3.0);
}

// Edges of cells along one axis: `fine` cells of size h from 0, then `coarse` cells growing
// quadratically up to `length`.
std::vector<double> graded_edges(int fine, double h, int coarse, double length) {
  std::vector<double> e;
  for (int k = 0; k <= fine; ++k) e.push_back(k * h);
  const double x0 = fine * h;
  for (int k = 1; k <= coarse; ++k) e.push_back(x0 + (length - x0) * std::pow(static_cast<double>(k) / coarse, 2.0));
  return e;
}

// Coordinate of a lattice index along an axis of cell edges (odd indices halfway).
double on_edges(const std::vector<double>& e, int l) {
  return l % 2 == 0 ? e[static_cast<std::size_t>(l / 2)]
                    : 0.5 * (e[static_cast<std::size_t>(l / 2)] + e[static_cast<std::size_t>(l / 2 + 1)]);
}

TEST(ClosedForm, StripLoadStressBelowTheCentre) {
  // Strip of width 2b under the pressure q on an elastic half-space, plane strain: below the
  // centre at depth z, sigma_zz = -(q / pi)(alpha + sin alpha) and
  // sigma_xx = -(q / pi)(alpha - sin alpha), alpha = 2 atan(b / z), independent of E and nu.
  // Half of the strip by symmetry, on a layer 100b wide and 100b deep with a fixed base and
  // smooth sides, elements of b/4 near the load growing towards the far boundaries. The finite
  // layer stiffens the soil below the load: measured at depths b to 3b, the horizontal stress
  // differs from the half-space value by 3.4 %, 1.9 %, 1.0 % and 0.6 % of q on layers of 20b,
  // 40b, 80b and 160b, the vertical stress by at most 0.15 % of q on each (the discretisation
  // error). The bounds below are 0.5 % and 1.5 % of q.
  constexpr double b = 1.0, q = 100.0, extent = 100.0;
  const std::vector<double> xe = graded_edges(8, 0.25 * b, 12, extent);
  const std::vector<double> de = graded_edges(16, 0.25 * b, 12, extent);  // depth below the surface
  const lattice3 n{static_cast<int>(xe.size()) - 1, static_cast<int>(de.size()) - 1, 0};
  const placement graded = [&](const lattice3& l) {
    return point3{on_edges(xe, l[0]), -on_edges(de, 2 * n[1] - l[1]), 0.0};
  };
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID", n, graded);
  const face_load_text strip =
      face_pressure(m, side::ymax, "STRIP", q, "RAMP", [&m](int e) { return m.centroid(e)[0] < b; });
  const std::string deck = "** Strip load on an elastic layer, plane strain\n" + m.deck_text() + strip.sets +
                           elastic_soil(young, poisson, density) +
                           static_step("*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U1, 0.0\n YMIN, U2, 0.0\n" +
                                       strip.loads);
  const vtu_file r = run_and_read("strip_load", deck);
  int checked = 0;
  for (int k = 0; k < r.n_points; ++k) {
    const std::size_t p = static_cast<std::size_t>(k);
    const double x = m.nodes[p][0], z = -m.nodes[p][1];
    if (x != 0.0 || z < 0.99 * b || z > 3.01 * b || std::fmod(z, b) > 1e-9) continue;
    const double alpha = 2.0 * std::atan(b / z);
    EXPECT_NEAR(r.point("Stress 22").at(p), -q / std::numbers::pi * (alpha + std::sin(alpha)), 5e-3 * q) << "z = " << z;
    EXPECT_NEAR(r.point("Stress 11").at(p), -q / std::numbers::pi * (alpha - std::sin(alpha)), 1.5e-2 * q) << "z = " << z;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

// The elastica of a cantilever under a dead tip load P across its axis, alpha = P L^2 / EI: the
// tip rotation t0 solves sqrt(2 alpha) = int_0^t0 dt / sqrt(sin t0 - sin t), and the tip moves
// across the axis by L / sqrt(2 alpha) int_0^t0 sin t dt / sqrt(sin t0 - sin t) and along it by
// L (1 - sqrt(2 sin t0 / alpha)). Returns the two over L. The substitution t = t0 (1 - s^2)
// takes the root singularity at t0 out of the midpoint sums.
std::pair<double, double> elastica_tip(double alpha) {
  const auto integral = [](double t0, bool weighted) {
    constexpr int n = 4000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double s = (i + 0.5) / n;
      const double t = t0 * (1.0 - s * s);
      sum += 2.0 * t0 * s * (weighted ? std::sin(t) : 1.0) / std::sqrt(std::sin(t0) - std::sin(t));
    }
    return sum / n;
  };
  double lo = 1e-6, hi = 0.5 * std::numbers::pi - 1e-9;
  for (int k = 0; k < 60; ++k) {
    const double t0 = 0.5 * (lo + hi);
    (integral(t0, false) > std::sqrt(2.0 * alpha) ? hi : lo) = t0;
  }
  const double t0 = 0.5 * (lo + hi);
  return {integral(t0, true) / std::sqrt(2.0 * alpha), 1.0 - std::sqrt(2.0 * std::sin(t0) / alpha)};
}

// A cantilever of L = 10, h = 0.2 (and width 0.2 in 3D), EI = 1 (per unit width in 2D), nu = 0,
// of quadratic elements of the type (n elements along its axis, one across), clamped at x = 0 and
// bent by a dead tip load across its axis ramped to P L^2 / EI = 10 in `increments` increments
// under finite deformation. `section` holds the section and material lines, `held` further
// boundary lines of the step. Returns the rows (time, U1, U2, U3) of the tip node in the middle
// of the height (and width); the run must reach the full load.
constexpr double beam_length = 10.0, beam_height = 0.2, beam_alpha = 10.0;

std::vector<std::vector<double>> bent_cantilever(const std::string& job, const std::string& type, topology topo,
                                                 int n, int increments, const std::string& section,
                                                 const std::string& held = "") {
  const bool three_d = topology_dimension(topo) == 3;
  const double load = beam_alpha / (beam_length * beam_length);
  const lattice3 cells{n, 1, three_d ? 1 : 0};
  const mesh_ty m =
      build_block(topo, type, cells, box_placement(cells, {beam_length, beam_height, three_d ? beam_height : 0.0}));
  // The tip load distributed as the quadratic face does: on the edge 1/6 at the corners and 4/6 in
  // the middle; on the serendipity face -1/12 at the corners and 1/3 at the mid-side nodes.
  std::vector<int> corners, middle, tip;
  for (const int p : m.nodes_on(side::xmax)) {
    const auto& x = m.nodes[static_cast<std::size_t>(p)];
    int inner = 0;  // coordinates across the axis that lie mid-way
    for (int a = 1; a < m.ndim; ++a) inner += std::abs(x[static_cast<std::size_t>(a)] - 0.5 * beam_height) < 1e-9;
    (inner == 0 ? corners : middle).push_back(p);
    if (inner == m.ndim - 1) tip.push_back(p);
  }
  std::string sets = set_text("NSET", "TIPC", corners) + set_text("NSET", "TIPM", middle);
  double corner_share = 1.0 / 6.0, middle_share = 4.0 / 6.0;
  if (three_d) {
    // The centre of the face is no node of the serendipity face: the tip is the mean of the
    // mid-side nodes of its two edges across the axis (y = h / 2), whose motion the output gives.
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(middle.size(), 4u);
    corner_share = -1.0 / 12.0, middle_share = 1.0 / 3.0;
    tip.clear();
    for (const int p : middle)
      if (std::abs(m.nodes[static_cast<std::size_t>(p)][1] - 0.5 * beam_height) < 1e-9) tip.push_back(p);
  }
  EXPECT_FALSE(tip.empty());
  if (tip.empty()) return {};
  sets += set_text("NSET", "TIP", {tip[0]});
  const std::string deck = m.deck_text() + sets + section + "*STEP, NAME=BEND, NLGEOM, INC=1000\n*STATIC\n " +
                           num(1.0 / increments) + ", 1.0, 1e-6, " + num(1.0 / increments) +
                           "\n*BOUNDARY\n XMIN, U1, 0.\n XMIN, U2, 0.\n" + (three_d ? " XMIN, U3, 0.\n" : "") + held +
                           "*CLOAD, RAMP\n TIPC, 2, " + num(-load * corner_share) + "\n*CLOAD, RAMP\n TIPM, 2, " +
                           num(-load * middle_share) + "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=TIP\n U\n*END STEP\n";
  const fs::path dir = run_deck_or_throw(job, deck, 1);
  return print_rows(dir / (job + "-print-out") / ("TIP_node_" + std::to_string(tip[0] + 1) + ".dat"));
}

// The row of load factor t (P L^2 / EI = 10 t).
const std::vector<double>* row_at(const std::vector<std::vector<double>>& rows, double t) {
  const auto row = std::find_if(rows.begin(), rows.end(), [t](const auto& r) { return std::abs(r[0] - t) < 1e-9; });
  return row == rows.end() ? nullptr : &*row;
}

// The tip follows the elastica at P L^2 / EI = 1, 2, 5 and 10 within 1 % of L.
void expect_elastica(const std::vector<std::vector<double>>& rows) {
  for (const double alpha : {1.0, 2.0, 5.0, 10.0}) {
    SCOPED_TRACE(alpha);
    const std::vector<double>* row = row_at(rows, alpha / beam_alpha);
    ASSERT_NE(row, nullptr) << "no row at load factor " << alpha / beam_alpha;
    const auto [across, along] = elastica_tip(alpha);
    EXPECT_NEAR(-(*row)[2] / beam_length, across, 0.01);
    EXPECT_NEAR(-(*row)[1] / beam_length, along, 0.01);
  }
}

// A cantilever bent by a dead tip load to large deflection (50 x 1 eight-node quadrilaterals, 100
// increments) under finite deformation: the tip follows the elastica at P L^2 / EI = 1, 2, 5 and
// 10 within 1 % of L and the run ends at the full load, with full and reduced integration, linear
// elastic and neo-Hookean. The model has no limit load: balanced on the configuration an increment
// started from, the increments drifted off the elastica and swung about it from P L^2 / EI = 7 on
// until the run stopped.
TEST(ClosedForm, CantileverUnderFiniteDeformationFollowsTheElastica) {
  const double young_beam = 12.0 / (beam_height * beam_height * beam_height);  // EI = 1
  struct beam_case {
    const char* type;
    std::string material;
  };
  const std::vector<beam_case> cases{
      {"U8-SOLID", "*MECHANICAL=LINEAR_ELASTICITY\n " + num(young_beam) + ", 0.0\n"},
      // C10 = G / 2 and D1 = 2 / K with G = E / 2 and K = E / 3 (nu = 0).
      {"U8-SOLID-RED", "*MECHANICAL=NEO_HOOKE\n " + num(young_beam / 4.0) + ", " + num(6.0 / young_beam) + "\n"}};
  for (const beam_case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string job = std::string("cantilever_elastica_") + (c.type[8] == '-' ? "red" : "full");
    expect_elastica(bent_cantilever(job, c.type, topology::quad8, 50, 100,
                                    "*SOLID SECTION, ELSET=SOIL, MATERIAL=BEAM\n*MATERIAL, NAME=BEAM\n" + c.material +
                                        "*DENSITY\n 1.0\n"));
  }
}

// The same cantilever of every coupled family, drained: the pore pressures held at 0 everywhere
// (the air pressure of the u-p-p element too, the water displacements of the u-p-U and U-U
// elements held), so that the skeleton alone carries the load. Every family balances its stress on
// the configuration at the end of the increment as the displacement element does: the saturated
// u-p cantilever (25 x 1 elements, 100 increments) follows the elastica to P L^2 / EI = 10, and
// on a coarse model (10 x 1 elements, 25 increments) every family, in 2D and 3D, bends as the
// displacement element of its interpolation to round-off and reaches the full load. Balanced on
// the configuration an increment started from, the coupled elements ran ahead of the elastica and
// stopped at a false collapse near 0.8 of the load.
TEST(ClosedForm, DrainedCoupledCantileverFollowsTheElastica) {
  const double young_beam = 12.0 / (beam_height * beam_height * beam_height);  // EI = 1 per unit width
  const auto skeleton = [](double young) { return "*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", 0.0\n"; };
  const auto solid = [&](double young) {
    return "*SOLID SECTION, ELSET=SOIL, MATERIAL=BEAM\n*MATERIAL, NAME=BEAM\n" + skeleton(young) + "*DENSITY\n 1.0\n";
  };
  const auto soil = [&](bool three_phase, const std::string& extra, double young) {
    return "*SOLID SECTION, ELSET=SOIL, MATERIAL=BEAM\n*MATERIAL, NAME=BEAM, PHASES=" +
           std::string(three_phase ? "3" : "2") + "\n" + skeleton(young) +
           (three_phase ? "*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n 2.2e6, 100.0\n*DYNAMICVISCOSITY\n 1.0e-3, 1.8e-5\n"
                        : "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n") +
           "*PERMEABILITY=ISOTROPIC\n 1.0e-10\n" + extra + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n";
  };
  const std::string drained = " ALL, PW, 0.\n", water_held = " ALL, W1, 0.\n ALL, W2, 0.\n";
  {
    SCOPED_TRACE("U8P4-SAT, 25 x 1 elements");
    expect_elastica(bent_cantilever("cantilever_drained_elastica", "U8P4-SAT", topology::quad8, 25, 100,
                                    soil(false, "", young_beam), drained));
  }
  // The coarse model: each family against the displacement element of its interpolation.
  const std::string retention = "*HYDRAULIC=VANGENUCHTEN, SWR=0.0\n 0.1, 1.5\n";
  const std::string swelling =
      retention + "*RELATIVE PERMEABILITY=VANGENUCHTEN\n 0.0, 0.0, 1.5\n*SWELLING\n 0.4, 0.8, 0.375\n";
  const double young_3d = young_beam / beam_height;  // E = 12 / (b h^3)
  struct family {
    const char* type;
    std::string section, held;
    bool three_d = false;
  };
  const std::vector<family> families{
      {"U8P4-SAT", soil(false, "", young_beam), drained},                   // saturated u-p, Taylor-Hood
      {"U8P4", soil(false, retention, young_beam), drained},                // unsaturated u-p
      {"U8P4-EXT", soil(true, retention + "*RESIDUALAIRMASSTRANSFER\n 0.2\n", young_beam), drained},  // occluded air
      {"U8P4-SWELLING", soil(true, swelling, young_beam), drained},         // swelling
      {"U8P8-STAB-SW", soil(true, swelling, young_beam), drained},          // stabilised swelling
      {"U8PP4", soil(true, retention, young_beam), drained + " ALL, PA, 0.\n"},  // u-p-p
      {"U8P4U8-SAT", soil(false, "", young_beam), drained + water_held},    // u-p-U
      {"U8U8", soil(false, "", young_beam), water_held},                    // U-U: a static step holds its pressure
      {"U20P8-SAT", soil(false, "", young_3d), drained, true}};             // saturated u-p in 3D
  const std::vector<std::vector<double>> plane =
      bent_cantilever("cantilever_coarse_U8_SOLID", "U8-SOLID", topology::quad8, 10, 25, solid(young_beam));
  const std::vector<std::vector<double>> spatial =
      bent_cantilever("cantilever_coarse_U20_SOLID", "U20-SOLID", topology::hex20, 10, 25, solid(young_3d));
  for (const family& f : families) {
    SCOPED_TRACE(f.type);
    std::string job = std::string("cantilever_coarse_") + f.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const std::vector<std::vector<double>> rows =
        bent_cantilever(job, f.type, f.three_d ? topology::hex20 : topology::quad8, 10, 25, f.section, f.held);
    const std::vector<std::vector<double>>& reference = f.three_d ? spatial : plane;
    for (const double t : {0.2, 0.6, 1.0}) {
      const std::vector<double>*a = row_at(rows, t), *b = row_at(reference, t);
      ASSERT_TRUE(a != nullptr && b != nullptr) << "no row at load factor " << t;
      for (std::size_t k = 1; k < 3; ++k) EXPECT_NEAR((*a)[k], (*b)[k], 1e-6 * beam_length) << "load factor " << t;
    }
  }
}

}  // namespace
}  // namespace radide::verify
