// Reduced-integration element types weigh and move their mass as the fully integrated types do:
// a confined column under gravity settles rho g H^2 / (2 M) at every top node, a geostatic step
// whose initial stress balances the weight leaves it in place, and a column loaded at once by a
// body force swings with the period 4 H / c of its wave and at most twice its static deflection.
// The 27-node hexahedra of 15 points are the exception the manual describes: their zero-energy
// modes take up the part of a varying stress that their rule misses, and the same columns settle
// unevenly; what they do is held here so that it cannot change unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

struct reduced_case {
  const char* type;
  topology topo;
  bool coupled;  // saturated u-p type: drained mixture, every pore pressure held at 0
};

// Every reduced type but the 27-node ones (see the end of the file).
const reduced_case reduced_types[] = {
    {"U4-AX-RED", topology::quad4, false},        {"U8-AX-RED", topology::quad8, false},
    {"U4-SOLID-RED", topology::quad4, false},     {"U4-SOLID-AX-RED", topology::quad4, false},
    {"U8-SOLID-RED", topology::quad8, false},     {"U8-SOLID-AX-RED", topology::quad8, false},
    {"U8-SOLID-3D-RED", topology::hex8, false},   {"U20-SOLID-RED", topology::hex20, false},
    {"U4P4-SAT-RED", topology::quad4, true},
    {"U4P4-SAT-AX-RED", topology::quad4, true},   {"U8P4-SAT-RED", topology::quad8, true},
    {"U8P4-SAT-AX-RED", topology::quad8, true},
    {"U4P4-SAT-STAB-RED", topology::quad4, true}, {"U4P4-SAT-STAB-AX-RED", topology::quad4, true},
    {"U4P4-SAT-MINI-RED", topology::quad4, true}, {"U4P4-SAT-MINI-AX-RED", topology::quad4, true},
    {"U8P8-SAT-3D-STAB-RED", topology::hex8, true}, {"U20P8-SAT-RED", topology::hex20, true}};

constexpr double height = 10.0, young = 1000.0, gravity = 10.0;
// Grains of density 2, water of 1, void ratio 0.6: the saturated mixture has 1.625.
constexpr double rho_solid = 2.0, rho_mixture = 1.625;

std::string job_name(const std::string& prefix, const char* type) {
  std::string job = prefix + type;
  std::replace(job.begin(), job.end(), '-', '_');
  return job;
}

// The material: linear elastic, nu = 0 (the confined modulus is E, the shear modulus E / 2),
// hourglass control for the one-point types.
std::string material(const reduced_case& c) {
  std::string m = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL";
  if (c.coupled)
    m += ", PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) +
         ", 0.\n*DENSITY\n 2., 1.\n*BULKMODULUS\n 2.0e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
         "*PERMEABILITY=ISOTROPIC\n 1.0e-6\n*HOURGLASS, SCALING=0.05, 0.111\n";
  else
    m += "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", 0.\n*DENSITY\n " + num(rho_solid) +
         "\n*HOURGLASS, SCALING=0.05\n";
  if (c.coupled) m += "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
  return m;
}

// A column of 1 x 10 cells (1 x 1 x 10 in 3D; a cylinder of radius 1 in axisymmetry), the
// vertical axis y (z in 3D).
struct column {
  mesh_ty mesh;
  int ndim = 2;
  std::string base, top, vertical;
  double density = rho_solid;
};

column build_column(const reduced_case& c) {
  column col;
  col.ndim = topology_dimension(c.topo);
  const lattice3 n = col.ndim == 3 ? lattice3{1, 1, 10} : lattice3{1, 10, 0};
  const point3 size = col.ndim == 3 ? point3{1.0, 1.0, height} : point3{1.0, height, 0.0};
  col.mesh = build_block(c.topo, c.type, n, box_placement(n, size));
  col.base = col.ndim == 3 ? "ZMIN" : "YMIN";
  col.top = col.ndim == 3 ? "ZMAX" : "YMAX";
  col.vertical = col.ndim == 3 ? "3" : "2";
  col.density = c.coupled ? rho_mixture : rho_solid;
  return col;
}

// Displacement `dof` of every top node in the last row of its print file.
std::vector<double> top_values(const fs::path& dir, const column& col, int dof) {
  std::vector<double> values;
  for (const int p : col.mesh.nodes_on(col.ndim == 3 ? side::zmax : side::ymax))
    values.push_back(last_print_row(dir / (col.top + "_node_" + std::to_string(p + 1) + ".dat")).at(
        static_cast<std::size_t>(dof)));
  return values;
}

std::string gravity_line(const column& col, bool along_vertical) {
  if (!along_vertical) return " SOIL, GRAV, " + num(gravity) + ", 1., 0., 0.\n";
  return " SOIL, GRAV, " + num(gravity) + (col.ndim == 3 ? ", 0., 0., -1.\n" : ", 0., -1., 0.\n");
}

// Confined column: every node held across, the base held vertically, pore pressure 0.
std::string confined_conditions(const reduced_case& c, const column& col) {
  std::string bc = "*BOUNDARY\n " + col.base + ", U" + col.vertical + ", 0.\n ALL, U1, 0.\n";
  if (col.ndim == 3) bc += " ALL, U2, 0.\n";
  if (c.coupled) bc += " ALL, PW, 0.\n";
  return bc;
}

std::string top_output(const column& col) { return "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=" + col.top + "\n U\n"; }

// The confined column under its weight ramped over a static step; the print files of its top
// (U) and of its base (RF).
fs::path run_weight(const reduced_case& c, const column& col) {
  const std::string job = job_name("reduced_weight_", c.type);
  const std::string deck = col.mesh.deck_text() + material(c) + "*STEP, NAME=WEIGHT\n*STATIC\n 1., 1., 1., 1.\n" +
                           confined_conditions(c, col) + "*BODYFORCE, RAMP\n" + gravity_line(col, true) +
                           top_output(col) + "*NODE OUTPUT, NSET=" + col.base + "\n RF\n*END STEP\n";
  return run_deck_or_throw(job, deck) / (job + "-print-out");
}

// The confined column in a geostatic step, its initial vertical stress -rho g (H - y) (K0 = 0,
// the confined column at nu = 0) balancing the weight from the start.
fs::path run_geostatic(const reduced_case& c, const column& col) {
  const std::string job = job_name("reduced_geostatic_", c.type);
  const std::string deck = col.mesh.deck_text() + material(c) + "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, " +
                           num(height) + ", 0., 0., " + num(-col.density * gravity * height) + ", 0., 0.\n" +
                           "*STEP, NAME=GEO\n*GEOSTATIC\n" + confined_conditions(c, col) + "*BODYFORCE, INSTANT\n" +
                           gravity_line(col, true) + top_output(col) + "*END STEP\n";
  return run_deck_or_throw(job, deck) / (job + "-print-out");
}

// The top node's swing in units of the column's static deflection rho g H^2 / (2 M): its
// largest value, its value at T / 2 and at T.
struct swing {
  double largest = 0.0, at_half = 0.0, at_end = 0.0;
};

// Base held, the body force g applied at once along x (a shear wave, c = sqrt(G / rho), G = E /
// 2); the axisymmetric cylinders, held radially, along the axis (a compression wave, c = sqrt(E
// / rho) at nu = 0). The top swings between 0 and twice its static deflection with the period
// T = 4 H / c of the column (every mode's period divides it). Trapezoidal rule, T / 80 per
// increment.
swing run_wave(const reduced_case& c, const column& col, int node) {
  const bool axisymmetric = std::string(c.type).find("-AX") != std::string::npos;
  const double modulus = axisymmetric ? young : young / 2.0;
  const double period = 4.0 * height / std::sqrt(modulus / col.density);
  const double statical = col.density * gravity * height * height / (2.0 * modulus);
  const std::string job = job_name("reduced_wave_", c.type);
  std::string bc = "*BOUNDARY\n " + col.base + ", U1, 0.\n " + col.base + ", U" + col.vertical + ", 0.\n";
  if (col.ndim == 3) bc += " " + col.base + ", U2, 0.\n ALL, U2, 0.\n";
  bc += axisymmetric ? " ALL, U1, 0.\n" : " ALL, U" + col.vertical + ", 0.\n";
  if (c.coupled) bc += " ALL, PW, 0.\n";
  const std::string dt = num(period / 80.0);
  const std::string deck = col.mesh.deck_text() + material(c) + "*STEP, NAME=WAVE, INC=1000\n*DYNAMIC\n " + dt + ", " +
                           num(period) + ", " + dt + ", " + dt + "\n*HHT, ALPHA=0.0, 0.25, 0.5\n" + bc + "*BODYFORCE, INSTANT\n" +
                           gravity_line(col, axisymmetric) + top_output(col) + "*END STEP\n";
  const fs::path dir = run_deck_or_throw(job, deck) / (job + "-print-out");
  const int dof = axisymmetric ? 2 : 1;
  swing s;
  for (const std::vector<double>& row : print_rows(dir / (col.top + "_node_" + std::to_string(node + 1) + ".dat"))) {
    const double u = std::abs(row.at(static_cast<std::size_t>(dof))) / statical;
    s.largest = std::max(s.largest, u);
    if (std::abs(row[0] - period / 2.0) < period / 160.0) s.at_half = u;
    s.at_end = u;
  }
  return s;
}

TEST(ReducedIntegration, AConfinedColumnSettlesUniformlyUnderItsWeight) {
  // The top settles rho g H^2 / (2 E) = 1 (0.8125 for the mixture) at every node, corners and
  // mid-sides alike; the shares of the weight that a rule missing the quadratic terms gives
  // the nodes make the mid-sides settle less and the corners more.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
    const fs::path dir = run_weight(c, col);
    const double expected = -col.density * gravity * height * height / (2.0 * young);
    for (const double u : top_values(dir, col, col.ndim)) EXPECT_NEAR(u, expected, 1e-6 * std::abs(expected));
  }
}

TEST(ReducedIntegration, AGeostaticStepOfBalancedStressesLeavesTheColumnInPlace) {
  // The weight is balanced from the start, and the top stays where it is.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
    const fs::path dir = run_geostatic(c, col);
    // Against the settlement of the free column, 1.
    for (const double u : top_values(dir, col, col.ndim)) EXPECT_NEAR(u, 0.0, 1e-6);
  }
}

TEST(ReducedIntegration, AColumnLoadedAtOnceSwingsWithThePeriodOfItsWave) {
  // At T / 2 the top is at twice its static deflection, at T back at 0, never beyond twice.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
    const swing s = run_wave(c, col, col.mesh.nodes_on(col.ndim == 3 ? side::zmax : side::ymax).front());
    EXPECT_NEAR(s.at_half, 2.0, 0.1);
    EXPECT_LT(s.largest, 2.1);
    EXPECT_LT(s.at_end, 0.15);
  }
}

// The 27-node hexahedra of 15 points against their fully integrated types on the same columns.
// The rule leaves each element three zero-energy modes (in each direction the corner nodes move
// one way, the mid-side nodes the other), which a held base keeps from being free but not from
// being soft, and it misses the degree-6 term that a stress varying along the element adds
// (x^2 y^2 z^2: 0.404 instead of 8/27). On the exact solution that term leaves forces of 15 % of
// the weight, which the soft modes turn into settlements 1.80 times the exact one at the top
// corners, 0.66 times at the mid-sides and 1.14 times at the centre of the top face. A face load
// gives a constant stress, which the rule integrates exactly (test_constant_stress).
struct fifteen_point_case {
  reduced_case reduced, full;
};
const fifteen_point_case fifteen_point_types[] = {
    {{"U27-SOLID-RED", topology::hex27, false}, {"U27-SOLID", topology::hex27, false}},
    {{"U27P8-SAT-RED", topology::hex27, true}, {"U27P8-SAT", topology::hex27, true}}};

// Top nodes of a 27-node column by their place on the top face, and the ratio of their
// settlement under the column's weight to the exact one.
enum class top_place { corner, mid_side, centre };
top_place place_of(const mesh_ty& m, int node) {
  const int mids = (m.lattice[static_cast<std::size_t>(node)][0] == 1) + (m.lattice[static_cast<std::size_t>(node)][1] == 1);
  return mids == 0 ? top_place::corner : mids == 1 ? top_place::mid_side : top_place::centre;
}
double uneven_ratio(top_place p) {
  return p == top_place::corner ? 1.80211 : p == top_place::mid_side ? 0.661868 : 1.13760;
}

TEST(ReducedIntegration, FifteenPointHexahedraSettleUnevenlyUnderTheirWeight) {
  // Weight: the base carries rho g H exactly, the top settles by the ratios above (the fully
  // integrated type: exactly). Geostatic step with the balancing stress: the reduced top moves by
  // the same pattern less the exact settlement, the full one stays. Shear column loaded at once:
  // the period is the column's (back at rest at T), but each top node swings to twice its own
  // uneven static deflection, 2 x 1.39 at a corner.
  for (const fifteen_point_case& pair : fifteen_point_types)
    for (const reduced_case& c : {pair.reduced, pair.full}) {
      SCOPED_TRACE(c.type);
      const bool reduced = std::string_view(c.type).ends_with("-RED");
      const column col = build_column(c);
      const std::vector<int> top = col.mesh.nodes_on(side::zmax);
      const double exact = -col.density * gravity * height * height / (2.0 * young);
      const fs::path weight = run_weight(c, col);
      const double weight_of_column = col.density * gravity * height;  // on a base of 1 x 1
      EXPECT_NEAR(summed_print_column(weight, col.base, 3), -weight_of_column, 1e-5 * weight_of_column);
      const std::vector<double> settled = top_values(weight, col, 3);
      const fs::path geostatic = run_geostatic(c, col);
      const std::vector<double> moved = top_values(geostatic, col, 3);
      for (std::size_t k = 0; k < top.size(); ++k) {
        const double ratio = reduced ? uneven_ratio(place_of(col.mesh, top[k])) : 1.0;
        EXPECT_NEAR(settled[k] / exact, ratio, 1e-4) << "node " << top[k] + 1;
        EXPECT_NEAR(moved[k] / exact, ratio - 1.0, 1e-4) << "node " << top[k] + 1;
      }
      const int corner = top.front();
      ASSERT_EQ(place_of(col.mesh, corner), top_place::corner);
      const swing s = run_wave(c, col, corner);
      EXPECT_NEAR(s.at_half, reduced ? 2.81 : 2.0, 0.1);
      EXPECT_LT(s.at_end, 0.15);
    }
}

}  // namespace
}  // namespace radide::verify
