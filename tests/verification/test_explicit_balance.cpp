// Explicit steps against the conservation laws, through the program: the impulse of ramped,
// triangular and constant forces on a free body; free fall under gravity of linear elements; a
// USER material held to the critical increment as the built-in one; reactions at the prescribed
// degrees of freedom of constraints; a rotation held at a reference node shared by two rigid
// bodies (static).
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

// A free block under gravity alone (g = 10, INSTANT) falls rigidly in an explicit step: every
// node moves by g t^2 / 2 and the stresses stay zero, for the element families whose weight
// shares equal the equal shares of the lumped mass (linear elements of regular shape).
TEST(ExplicitBalance, FreeBlockFallsRigidlyPerElementFamily) {
  constexpr double g = 10.0, t_end = 0.02;
  struct family {
    topology topo;
    const char* type;
  };
  const family families[] = {{topology::hex8, "U8-SOLID-3D"}, {topology::tet4, "U4-SOLID-3D"},
                             {topology::quad4, "U4-SOLID"},   {topology::tri3, "U3-SOLID"}};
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

// A column of ten unit U4-SOLID elements (E = 1e5, nu = 0, density 2, critical increment about
// 3.7e-3) loaded at once by 100 on its top, explicit with a time line of 1e-2 and of 3e-3: the
// linear-elastic USER material of the test library takes the increments of the built-in one and
// follows it to the digits of the print file, the front moving at c = sqrt(E / rho) (top at
// -p c t / E = -0.00447 at 0.02, dispersion aside). Before, the USER material started without a
// wave speed (no strain in the first increment, no elastic constants), took increments of 0.01
// and ended at +0.03.
TEST(ExplicitBalance, UserMaterialKeepsTheCriticalIncrementOfTheBuiltInOne) {
  constexpr double young = 1.0e5, density = 2.0, pressure = 100.0, t_end = 0.02;
  const std::string builtin = "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E5, 0.0\n";
  const std::string user = "*MECHANICAL=USER\n*USER PROPERTIES, PROPS=2, STATEV=1\n 1.0E5, 0.0\n";
  const auto column = [&](const std::string& material, const std::string& time_line) {
    std::string deck = "*NODE\n";
    for (int j = 0; j <= 10; ++j)
      deck += " " + std::to_string(2 * j + 1) + ", 0., " + num(j) + "\n " + std::to_string(2 * j + 2) + ", 1., " + num(j) + "\n";
    deck += "*ELEMENT, TYPE=U4-SOLID\n";
    for (int e = 0; e < 10; ++e) {
      const int a = 2 * e + 1;
      deck += " " + std::to_string(e + 1) + ", " + std::to_string(a) + ", " + std::to_string(a + 1) + ", " +
              std::to_string(a + 3) + ", " + std::to_string(a + 2) + "\n";
    }
    return deck + "*NSET, NSET=ALL, GENERATE\n 1, 22, 1\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 21, 22\n"
                  "*ELSET, ELSET=SOIL, GENERATE\n 1, 10, 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n" +
           material + "*DENSITY\n " + num(density) + "\n*STEP, NAME=LOAD\n*EXPLICIT DYNAMIC\n " + time_line + ", " +
           num(t_end) + "\n*BOUNDARY\n ALL, U1, 0.\n BASE, U2, 0.\n*CLOAD, INSTANT\n TOP, 2, " + num(-pressure / 2.0) +
           "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=TOP\n U\n*END STEP\n";
  };
  for (const char* time_line : {"1e-2", "3e-3"}) {
    SCOPED_TRACE(time_line);
    const std::string tag = std::string(time_line) == "1e-2" ? "coarse" : "fine";
    const fs::path a = run_deck_or_throw("column_builtin_" + tag, column(builtin, time_line));
    const fs::path dir = scratch_directory("column_user_" + tag);
    fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material.so");
    const run_result r = run_deck(dir, "column_user_" + tag, column(user, time_line));
    ASSERT_EQ(r.status, 0) << r.screen;
    const std::vector<std::vector<double>> expected = node_rows(a, "column_builtin_" + tag, "TOP", 21);
    const std::vector<std::vector<double>> rows = node_rows(dir, "column_user_" + tag, "TOP", 21);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_NEAR(rows[k][0], expected[k][0], 1e-9) << "row " << k;
      EXPECT_NEAR(rows[k][2], expected[k][2], 1e-8) << "row " << k;
    }
    const double wave = pressure * std::sqrt(young / density) * t_end / young;
    EXPECT_NEAR(rows.back()[2], -wave, 0.03 * wave);
  }
}

// A plane-strain unit block (E = 1000, nu = 0) on rollers pressed down by 0.01 over 2 s through
// its top: a rigid body whose reference node (off the mesh) has U2 prescribed, or an *EQUATION
// tying node 3 to node 4, whose U2 is prescribed. The reaction at the prescribed degree of
// freedom is all that the constrained nodes pass to it: it balances the base at every written
// time and is E * 0.01 = 10 at the end, in the explicit step as in the static one. Before, the
// explicit step gave 0 at the reference node and 5 (node 4's own share) at the tie.
TEST(ExplicitBalance, ReactionsAtPrescribedConstraintDofsBalanceTheBase) {
  const std::string mesh =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0.5, 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
      "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n*NSET, NSET=REF\n 5\n*NSET, NSET=N1\n 1\n*NSET, NSET=N3\n 3\n"
      "*NSET, NSET=N4\n 4\n*ELSET, ELSET=SOIL\n 1\n" +
      elastic_soil(1000.0, 0.0, 1.0);
  struct reaction_case {
    const char* name;
    const char* procedure;
    const char* constraint;  // constraint and the prescribed motion
    const char* held;        // the node set of the prescribed degree of freedom
    int label;
    double tolerance;  // of the final reaction against 10 (the penalty of a static step yields)
  };
  const reaction_case cases[] = {
      {"rigid_explicit", "*EXPLICIT DYNAMIC\n 0.01, 2.\n",
       "*RIGIDBODY, REFNODE=REF, NSET=TOP\n*BOUNDARY\n REF, U1, 0.\n REF, R3, 0.\n*BOUNDARY, AMPLITUDE=DEFAULT\n REF, U2, -0.01\n",
       "REF", 5, 0.01},
      {"equation_explicit", "*EXPLICIT DYNAMIC\n 0.01, 2.\n",
       "*EQUATION\n N4, U2, N3, U2\n*BOUNDARY, AMPLITUDE=DEFAULT\n N4, U2, -0.01\n", "N4", 4, 0.01},
      {"rigid_static", "*STATIC\n 0.5, 2., 0.01, 0.5\n",
       "*RIGIDBODY, REFNODE=REF, NSET=TOP\n*BOUNDARY\n REF, U1, 0.\n REF, R3, 0.\n*BOUNDARY, AMPLITUDE=DEFAULT\n REF, U2, -0.01\n",
       "REF", 5, 0.02},
      {"equation_static", "*STATIC\n 0.5, 2., 0.01, 0.5\n",
       "*EQUATION\n N4, U2, N3, U2\n*BOUNDARY, AMPLITUDE=DEFAULT\n N4, U2, -0.01\n", "N4", 4, 0.02},
  };
  for (const reaction_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = std::string("reaction_") + c.name;
    std::string deck = mesh;
    // The free reference node exists only where a rigid body gives it degrees of freedom.
    if (std::string(c.held) != "REF") {
      deck.replace(deck.find(" 5, 0.5, 1.\n"), 12, "");
      deck.replace(deck.find("*NSET, NSET=REF\n 5\n"), 19, "");
    }
    deck += "*STEP, NAME=PRESS\n" + std::string(c.procedure) + c.constraint +
            "*BOUNDARY\n BASE, U2, 0.\n N1, U1, 0.\n*OUTPUT, PRINT\n*FREQUENCY=10\n*NODE OUTPUT, NSET=" + c.held +
            "\n RF\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::vector<std::vector<double>> top = node_rows(dir, job, c.held, c.label);
    const std::vector<std::vector<double>> b1 = node_rows(dir, job, "BASE", 1), b2 = node_rows(dir, job, "BASE", 2);
    ASSERT_EQ(top.size(), b1.size());
    for (std::size_t r = 0; r < top.size(); ++r)
      EXPECT_NEAR(top[r][2], -(b1[r][2] + b2[r][2]), 1e-3 + 1e-3 * std::abs(top[r][2])) << "time " << top[r][0];
    EXPECT_NEAR(top.back()[2], 10.0, c.tolerance * 10.0);
  }
}

// Two plane-strain blocks (E = 1000, nu = 0) side by side at x = 0..1 and 2..3, their tops two
// rigid bodies on one reference node at (1.5, 1) whose rotation is held (R3 = 0) and which takes
// -20: static, every top node settles by 20 / (2 E) = 0.01, as with a reference node per body.
// Before, the rotation held only the first body: block A settled 0.0174 and block B tilted.
TEST(ExplicitBalance, RotationHeldAtASharedReferenceNodeHoldsEveryBody) {
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 2., 0.\n 6, 3., 0.\n 7, 3., 1.\n 8, 2., 1.\n"
      " 9, 1.5, 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n"
      "*NSET, NSET=BASE\n 1, 2, 5, 6\n*NSET, NSET=TOPA\n 3, 4\n*NSET, NSET=TOPB\n 7, 8\n*NSET, NSET=REF\n 9\n"
      "*NSET, NSET=FIX1\n 1, 5\n*ELSET, ELSET=SOIL\n 1, 2\n" +
      elastic_soil(1000.0, 0.0, 1.0) +
      "*STEP, NAME=PRESS\n*STATIC\n 1., 1., 0.01, 1.\n*RIGIDBODY, REFNODE=REF, NSET=TOPA\n"
      "*RIGIDBODY, REFNODE=REF, NSET=TOPB\n*BOUNDARY\n BASE, U2, 0.\n FIX1, U1, 0.\n REF, R3, 0.\n*CLOAD, INSTANT\n"
      " REF, 2, -20.\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  const fs::path dir = run_deck_or_throw("shared_reference", deck);
  for (const int node : {3, 4, 7, 8}) {
    const std::vector<double> u = node_rows(dir, "shared_reference", "ALL", node).back();
    EXPECT_NEAR(u[2], -0.01, 1e-5) << "node " << node;
    EXPECT_NEAR(u[1], 0.0, 1e-6) << "node " << node;
  }
}

}  // namespace
}  // namespace radide::verify
