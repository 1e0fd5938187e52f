// Explicit steps against the conservation laws, through the program: the impulse of ramped,
// triangular and constant forces on a free body; free fall under gravity per element family.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

std::vector<std::vector<double>> node_rows(const fs::path& dir, const std::string& job, const std::string& set, int label) {
  return print_rows(dir / (job + "-print-out") / (set + "_node_" + std::to_string(label) + ".dat"));
}

// A free unit square of mass 6 (U4-SOLID, density 6) pushed along x by 40 in all over 0.2 s
// (10 on each node) in increments of 0.004, then coasting for 0.1 s: its momentum after the push
// is the force's impulse, its displacement the closed form of the force history. Central
// differences take each increment's force at its start; with the force of the increment's end
// the ramp gave 4.158 for 4.000.
TEST(ExplicitBalance, MomentumAfterAPushIsTheImpulse) {
  constexpr double mass = 6.0, force = 40.0, period = 0.2, coast = 0.1;
  struct push_case {
    const char* name;
    std::string time_function;  // the *CLOAD option (and the amplitude it names)
    double impulse;             // integral of the force over the push
    double moved;               // displacement at the end of the push
  };
  const push_case cases[] = {
      {"ramp", "AMPLITUDE=DEFAULT", force * period / 2.0, force * period * period / (6.0 * mass)},
      {"triangle", "AMPLITUDE=PULSE", force * period / 2.0, force * period * period / (4.0 * mass)},
      {"constant", "INSTANT", force * period, force * period * period / (2.0 * mass)},
  };
  for (const push_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = std::string("impulse_") + c.name;
    const std::string print = "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=ALL\n U, V\n";
    const std::string deck =
        "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
        "*NSET, NSET=ALL\n 1, 2, 3, 4\n*ELSET, ELSET=SOIL\n 1\n" +
        elastic_soil(1000.0, 0.0, mass) + "*AMPLITUDE, NAME=PULSE, TYPE=TABULAR\n 0., 0., 0.1, 1., 0.2, 0.\n" +
        "*STEP, NAME=PUSH\n*EXPLICIT DYNAMIC\n 0.004, " + num(period) + "\n*CLOAD, " + c.time_function + "\n ALL, 1, " +
        num(force / 4.0) + "\n" + print + "*END STEP\n*STEP, NAME=COAST\n*EXPLICIT DYNAMIC\n 0.004, " + num(coast) +
        "\n" + print + "*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    for (int node = 1; node <= 4; ++node) {
      const std::vector<std::vector<double>> rows = node_rows(dir, job, "ALL", node);
      for (const std::vector<double>& r : rows) {
        if (r[0] < period - 1e-9) continue;
        EXPECT_NEAR(mass * r[4], c.impulse, 1e-4 * c.impulse) << "node " << node << ", time " << r[0];
        EXPECT_NEAR(r[1], c.moved + c.impulse / mass * (r[0] - period), 2e-3 * c.moved) << "node " << node;
      }
    }
  }
}

// A free block under gravity alone (g = 10, INSTANT) falls rigidly in an explicit step whatever
// its elements: every node moves by g t^2 / 2 and the stresses stay zero. The lumped mass of an
// explicit step is shared equally by the element's nodes, and its weight must be shared the same
// way: with the consistent shares the corners of 10-node tetrahedra rose in the first increment
// (they carry -1/20 of the weight) and the mid-side nodes fell at 2 g.
TEST(ExplicitBalance, FreeBlockFallsRigidlyPerElementFamily) {
  constexpr double g = 10.0, t_end = 0.02;
  struct family {
    topology topo;
    const char* type;
  };
  const family families[] = {{topology::hex8, "U8-SOLID-3D"},  {topology::hex20, "U20-SOLID"},
                             {topology::hex27, "U27-SOLID"},   {topology::tet4, "U4-SOLID-3D"},
                             {topology::tet10, "U10-SOLID-3D"}, {topology::quad4, "U4-SOLID"},
                             {topology::quad8, "U8-SOLID"},    {topology::tri3, "U3-SOLID"},
                             {topology::tri6, "U6-SOLID"}};
  for (const family& f : families) {
    SCOPED_TRACE(f.type);
    const int dim = topology_dimension(f.topo);
    const lattice3 cells{1, 1, dim == 3 ? 1 : 0};
    const mesh_ty m = build_block(f.topo, f.type, cells, box_placement(cells, {1.0, 1.0, 0.5}));
    const std::string down = dim == 2 ? "0., -1., 0." : "0., 0., -1.";
    const std::string job = std::string("fall_") + f.type;
    const std::string deck = m.deck_text() + elastic_soil(1.0e4, 0.25, 2.0) +
                             "*STEP, NAME=FALL\n*EXPLICIT DYNAMIC\n 2e-4, " + num(t_end) + "\n*BODYFORCE, INSTANT\n SOIL, GRAV, " +
                             num(g) + ", " + down +
                             "\n*OUTPUT, PRINT\n*FREQUENCY=10\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n"
                             "*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    for (std::size_t n = 0; n < m.nodes.size(); ++n) {
      const std::vector<std::vector<double>> rows = node_rows(dir, job, "ALL", static_cast<int>(n) + 1);
      for (const std::vector<double>& r : rows)
        for (int i = 1; i <= dim; ++i) {
          const double expected = i == dim ? -0.5 * g * r[0] * r[0] : 0.0;
          EXPECT_NEAR(r[static_cast<std::size_t>(i)], expected, 1e-9) << "node " << n + 1 << ", U" << i << ", time " << r[0];
        }
    }
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      const std::vector<std::vector<double>> rows =
          print_rows(dir / (job + "-print-out") / ("SOIL_element_" + std::to_string(e + 1) + ".dat"));
      for (const std::vector<double>& r : rows)
        for (std::size_t k = 1; k < r.size(); ++k) EXPECT_NEAR(r[k], 0.0, 1e-6) << "element " << e + 1 << ", time " << r[0];
    }
  }
}

}  // namespace
}  // namespace radide::verify
