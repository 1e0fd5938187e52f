// Reduced-integration element types weigh and move their mass as the fully integrated types do:
// a confined column under gravity settles rho g H^2 / (2 M) at every top node, a geostatic step
// whose initial stress balances the weight leaves it in place, and a column loaded at once by a
// body force swings with the period 4 H / c of its wave and at most twice its static deflection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// Every reduced type but the 27-node ones, whose 15-point stiffness misses the term that a
// stress varying along the element adds: their columns settle unevenly under their own weight
// (see the manual), however their weight and mass are integrated.
const reduced_case reduced_types[] = {
    {"U4-AX-RED", topology::quad4, false},        {"U8-AX-RED", topology::quad8, false},
    {"U4-SOLID-RED", topology::quad4, false},     {"U4-SOLID-AX-RED", topology::quad4, false},
    {"U8-SOLID-RED", topology::quad8, false},     {"U8-SOLID-AX-RED", topology::quad8, false},
    {"U8-SOLID-3D-RED", topology::hex8, false},   {"U20-SOLID-RED", topology::hex20, false},
    {"U4P4-SAT-RED", topology::quad4, true},
    {"U4P4-SAT-AX-RED", topology::quad4, true},   {"U8P4-SAT-RED", topology::quad8, true},
    {"U8P4-SAT-AX-RED", topology::quad8, true},
    {"U4P4-SAT-STAB-RED", topology::quad4, true}, {"U4P4-SAT-STAB-AX-RED", topology::quad4, true},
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

TEST(ReducedIntegration, AConfinedColumnSettlesUniformlyUnderItsWeight) {
  // The top settles rho g H^2 / (2 E) = 1 (0.8125 for the mixture) at every node, corners and
  // mid-sides alike; the shares of the weight that a rule missing the quadratic terms gives
  // the nodes make the mid-sides settle less and the corners more.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
    const std::string job = job_name("reduced_weight_", c.type);
    const std::string deck = col.mesh.deck_text() + material(c) + "*STEP, NAME=WEIGHT\n*STATIC\n 1., 1., 1., 1.\n" +
                             confined_conditions(c, col) + "*BODYFORCE, RAMP\n" + gravity_line(col, true) +
                             top_output(col) + "*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck) / (job + "-print-out");
    const double expected = -col.density * gravity * height * height / (2.0 * young);
    for (const double u : top_values(dir, col, col.ndim)) EXPECT_NEAR(u, expected, 1e-6 * std::abs(expected));
  }
}

TEST(ReducedIntegration, AGeostaticStepOfBalancedStressesLeavesTheColumnInPlace) {
  // Initial vertical stress -rho g (H - y) (K0 = 0, the confined column at nu = 0): the weight
  // is balanced from the start, and the top stays where it is.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
    const std::string job = job_name("reduced_geostatic_", c.type);
    const std::string deck = col.mesh.deck_text() + material(c) + "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, " +
                             num(height) + ", 0., 0., " + num(-col.density * gravity * height) + ", 0., 0.\n" +
                             "*STEP, NAME=GEO\n*GEOSTATIC\n" + confined_conditions(c, col) + "*BODYFORCE, INSTANT\n" +
                             gravity_line(col, true) + top_output(col) + "*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck) / (job + "-print-out");
    // Against the settlement of the free column, 1.
    for (const double u : top_values(dir, col, col.ndim)) EXPECT_NEAR(u, 0.0, 1e-6);
  }
}

TEST(ReducedIntegration, AColumnLoadedAtOnceSwingsWithThePeriodOfItsWave) {
  // Base held, the body force g applied at once along x (a shear wave, c = sqrt(G / rho), G = E /
  // 2); the axisymmetric cylinders, held radially, along the axis (a compression wave, c = sqrt(E
  // / rho) at nu = 0). The top swings between 0 and twice its static deflection rho g H^2 / (2
  // M) with the period T = 4 H / c of the column (every mode's period divides it): at T / 2 it is
  // at twice the static value, at T back at 0. Trapezoidal rule, T / 80 per increment.
  for (const reduced_case& c : reduced_types) {
    SCOPED_TRACE(c.type);
    const column col = build_column(c);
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
    const int node = col.mesh.nodes_on(col.ndim == 3 ? side::zmax : side::ymax).front();
    double largest = 0.0, at_half = 0.0, at_end = 0.0;
    for (const std::vector<double>& row : print_rows(dir / (col.top + "_node_" + std::to_string(node + 1) + ".dat"))) {
      const double u = std::abs(row.at(static_cast<std::size_t>(dof))) / statical;
      largest = std::max(largest, u);
      if (std::abs(row[0] - period / 2.0) < period / 160.0) at_half = u;
      at_end = u;
    }
    EXPECT_NEAR(at_half, 2.0, 0.1);
    EXPECT_LT(largest, 2.1);
    EXPECT_LT(at_end, 0.15);
  }
}

}  // namespace
}  // namespace radide::verify
