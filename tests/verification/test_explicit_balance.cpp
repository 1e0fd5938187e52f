// Explicit steps against the conservation laws, through the program: the impulse of ramped,
// triangular and constant forces on a free body; free fall under gravity of every element family and
// of the two-phase (U-U) types, with and without mass scaling; a
// USER material held to the critical increment as the built-in one; reactions at the prescribed
// degrees of freedom of constraints; a rotation held at a reference node shared by two rigid
// bodies (static); free rigid bodies spun about any axis, the reference node on and off the
// mass centre.
#include <gtest/gtest.h>

#include <array>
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

// A block of 2 x 1 (x 2) cells of 1 x 1 (x 0.5) whose cells are distorted: no two opposite sides
// parallel, curved quadratic sides.
mesh_ty distorted_block(topology topo, const char* type) {
  const int dim = topology_dimension(topo);
  const lattice3 cells{2, dim == 3 ? 2 : 1, dim == 3 ? 1 : 0};
  const placement box = box_placement(cells, {1.0, 1.0, 0.5});
  return build_block(topo, type, cells, [&](const lattice3& l) {
    point3 x = box(l);
    x[0] += 0.2 * x[0] * x[1];
    x[1] += 0.1 * x[0] * x[0];
    if (dim == 3) x[2] += 0.1 * x[0] * x[1];
    return x;
  });
}

// A free block under gravity alone (g = 10, INSTANT) falls rigidly in an explicit step: every
// node moves by g t^2 / 2 = F t^2 / 2m and the stresses stay zero, for every element family, the
// block's cells distorted (no two opposite sides parallel, curved quadratic sides). The weight is shared
// among the nodes as the mass is lumped, in equal shares; with the consistent shares of the
// weight (a 10-node tetrahedron: -1/20 at each corner, 1/5 at each mid-side node) the corners of
// the tetrahedra rose in the first increment while the mid-side nodes fell at 2 g.
TEST(ExplicitBalance, FreeBlockFallsRigidlyPerElementFamily) {
  constexpr double g = 10.0, t_end = 0.02;
  struct family {
    topology topo;
    const char* type;
  };
  const family families[] = {
      {topology::hex8, "U8-SOLID-3D"},     {topology::hex8, "U8-SOLID-3D-RED"}, {topology::hex20, "U20-SOLID"},
      {topology::hex20, "U20-SOLID-RED"},  {topology::hex27, "U27-SOLID"},      {topology::hex27, "U27-SOLID-RED"},
      {topology::tet4, "U4-SOLID-3D"},     {topology::tet10, "U10-SOLID-3D"},   {topology::quad4, "U4-SOLID"},
      {topology::quad4, "U4-SOLID-RED"},   {topology::quad8, "U8-SOLID"},       {topology::quad8, "U8-SOLID-RED"},
      {topology::tri3, "U3-SOLID"},        {topology::tri6, "U6-SOLID"},        {topology::quad4, "U4-SOLID-AX"},
      {topology::quad4, "U4-SOLID-AX-RED"}, {topology::quad8, "U8-SOLID-AX"},   {topology::quad8, "U8-SOLID-AX-RED"},
      {topology::tri3, "U3-SOLID-AX"},     {topology::tri6, "U6-SOLID-AX"}};
  for (const family& f : families) {
    SCOPED_TRACE(f.type);
    const int dim = topology_dimension(f.topo);
    const mesh_ty m = distorted_block(f.topo, f.type);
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

// The same free fall with solid and pore-water displacements (U-U types, grains 2.65, water 1,
// void ratio 1): both phases of every node fall by g t^2 / 2 together, and by g t^2 / (2 s) under
// *MASS SCALING=s. Before, the weight of the quadratic and axisymmetric types was shared by the
// consistent shares against equal shares of the mass (a U8U8 fell by 0.83 to 1.2 of g t^2 / 2
// and sideways), the grains' rows of the first increment took the water's acceleration of the
// state before (zero: the grains fell at 1.23 g there), and mass scaling left the water's
// inertia in the grains' rows unscaled (4 m_s + m_w: 1.27 of g t^2 / 8 for a U4U4).
TEST(ExplicitBalance, FreeSaturatedBlockFallsRigidlyPerTwoPhaseType) {
  constexpr double g = 10.0, t_end = 0.02;
  struct uu_case {
    topology topo;
    const char* type;
    double scaling;  // *MASS SCALING factor
  };
  const uu_case cases[] = {
      {topology::quad4, "U4U4", 1.0},         {topology::quad4, "U4U4-RED", 1.0},    {topology::quad8, "U8U8", 1.0},
      {topology::quad8, "U8U8-RED", 1.0},     {topology::quad4, "U4U4-AX", 1.0},     {topology::quad4, "U4U4-AX-RED", 1.0},
      {topology::quad8, "U8U8-AX", 1.0},      {topology::quad8, "U8U8-AX-RED", 1.0}, {topology::hex8, "U8U8-3D", 1.0},
      {topology::hex8, "U8U8-3D-RED", 1.0},   {topology::hex20, "U20U20", 1.0},      {topology::quad4, "U4U4", 4.0},
      {topology::quad8, "U8U8", 4.0},         {topology::hex20, "U20U20", 4.0}};
  for (const uu_case& c : cases) {
    const std::string job = std::string("fall_") + c.type + (c.scaling != 1.0 ? "_scaled" : "");
    SCOPED_TRACE(job);
    const int dim = topology_dimension(c.topo);
    const mesh_ty m = distorted_block(c.topo, c.type);
    const std::string down = dim == 2 ? "0., -1., 0." : "0., 0., -1.";
    const std::string scaling = c.scaling != 1.0 ? "*MASS SCALING=" + num(c.scaling) + "\n" : "";
    const std::string deck =
        m.deck_text() +
        "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
        " 1.0E4, 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2E6\n*DYNAMICVISCOSITY\n 1.0E-3\n"
        "*PERMEABILITY=ISOTROPIC\n 1.0E-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n"
        "*STEP, NAME=FALL, INC=100000\n*EXPLICIT DYNAMIC\n 2e-5, " + num(t_end) + ", 0.0, 2e-5\n" + scaling +
        "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(g) + ", " + down +
        "\n*OUTPUT, FIELD, VTK, BINARY\n*FREQUENCY=250\n*NODE OUTPUT, NSET=ALL\n U, UW\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::vector<std::pair<double, std::string>> frames = read_pvd(dir / (job + ".pvd"));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NEAR(frames.back().first, t_end, 1e-9);
    for (const auto& [t, file] : frames) {
      const vtu_file r = read_vtu(dir / file);
      const double drop = -0.5 * g * t * t / c.scaling;
      for (const char* field : {"Displacement", "Water displacement"})
        for (int p = 0; p < r.n_points; ++p)
          for (int i = 0; i < dim; ++i)
            EXPECT_NEAR(r.point(field).at(static_cast<std::size_t>(p), i), i == dim - 1 ? drop : 0.0, 1e-6 * std::abs(drop) + 1e-15)
                << field << ", point " << p << ", component " << i + 1 << ", time " << t;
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
// explicit step gave 0 at the reference node and 5 (node 4's own share) at the tie. The rigid
// body under NLGEOM (turned by its finite rotation) balances as well.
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
      {"rigid_explicit_nlgeom", "*EXPLICIT DYNAMIC\n 0.01, 2.\n",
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
    deck += std::string(std::string(c.name).ends_with("nlgeom") ? "*STEP, NAME=PRESS, NLGEOM\n" : "*STEP, NAME=PRESS\n") +
            c.procedure + c.constraint +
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

// One element as a free rigid body (NLGEOM) spun by a pure couple, a triangular pulse of two
// opposite forces at two corners over 0.2 s, then free for 5 s in increments of 0.004: a box
// 1 x 2 x 3 turned about an axis that is no principal one, and a unit square. Its linear momentum
// stays zero and its mass centre where it was, its angular momentum about the centre and its
// kinetic energy keep their values after the pulse, and the motion is
// the same whether the reference node sits at the centre or off it. Before, the energy grew by
// 4 % over 20 s (first order in the increment) and an off-centre reference node set the body
// drifting (0.2 m in 5 s).
TEST(ExplicitBalance, FreeRigidBodyKeepsItsMomentaWhereverItsReferenceNodeIs) {
  using v3 = std::array<double, 3>;
  struct spin_case {
    const char* name;
    int dim;
    v3 ref;
  };
  const spin_case cases[] = {{"box_centre", 3, {0.5, 1.0, 1.5}}, {"box_off", 3, {2.0, 0.5, -1.0}},
                             {"square_centre", 2, {0.5, 0.5, 0.0}}, {"square_off", 2, {2.0, 0.5, 0.0}}};
  std::vector<std::vector<std::vector<double>>> centred;  // the rows of the centred run, per node
  for (const spin_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool box = c.dim == 3;
    const std::vector<v3> corners = box ? std::vector<v3>{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0},
                                                          {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}}
                                        : std::vector<v3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const int nn = static_cast<int>(corners.size());
    std::string deck = "*NODE\n";
    for (int k = 0; k <= nn; ++k) {
      const v3& x = k < nn ? corners[static_cast<std::size_t>(k)] : c.ref;
      deck += " " + std::to_string(k + 1);
      for (int i = 0; i < c.dim; ++i) deck += ", " + num(x[static_cast<std::size_t>(i)]);
      deck += "\n";
    }
    deck += box ? "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n"
                  "*NSET, NSET=A\n 1\n*NSET, NSET=B\n 7\n*NSET, NSET=REF\n 9\n"
                : "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=A\n 1\n*NSET, NSET=B\n 3\n"
                  "*NSET, NSET=REF\n 5\n";
    const std::string push = box ? "3, 200." : "1, 50.", pull = box ? "3, -200." : "1, -50.";
    const std::string body = "*RIGIDBODY, REFNODE=REF, NSET=ALL\n";
    const std::string print = "*OUTPUT, PRINT\n*FREQUENCY=25\n*NODE OUTPUT, NSET=ALL\n U, V\n";
    deck += "*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(100.0, 0.25, 1.0) +
            "*AMPLITUDE, NAME=PULSE, TYPE=TABULAR\n 0., 0., 0.1, 1., 0.2, 0.\n*STEP, NAME=PUSH, NLGEOM\n"
            "*EXPLICIT DYNAMIC\n 0.004, 0.2\n" + body + "*CLOAD, AMPLITUDE=PULSE\n A, " + push +
            "\n*CLOAD, AMPLITUDE=PULSE\n B, " + pull + "\n" + print + "*END STEP\n*STEP, NAME=FREE, NLGEOM\n"
            "*EXPLICIT DYNAMIC\n 0.004, 5.\n" + body + print + "*END STEP\n";
    const std::string job = std::string("spin_") + c.name;
    const fs::path dir = run_deck_or_throw(job, deck);
    std::vector<std::vector<std::vector<double>>> rows;
    for (int k = 1; k <= nn; ++k) rows.push_back(node_rows(dir, job, "ALL", k));
    const double m = (box ? 6.0 : 1.0) / nn;  // the equal shares of the lumped mass
    v3 centre0{};
    for (const v3& x : corners)
      for (std::size_t i = 0; i < 3; ++i) centre0[i] += x[i] / nn;
    double l0 = -1.0, e0 = -1.0;
    for (std::size_t r = 0; r < rows.front().size(); ++r) {
      const double t = rows.front()[r][0];
      std::vector<v3> x(static_cast<std::size_t>(nn)), v(static_cast<std::size_t>(nn));
      v3 centre{}, p{};
      for (std::size_t k = 0; k < x.size(); ++k)
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.dim); ++i) {
          x[k][i] = corners[k][i] + rows[k][r][1 + i];
          v[k][i] = rows[k][r][4 + i];  // columns: time, U1 .. U3, V1 .. V3
          centre[i] += x[k][i] / nn;
          p[i] += m * v[k][i];
        }
      v3 l{};
      double energy = 0.0;
      for (std::size_t k = 0; k < x.size(); ++k) {
        const v3 d{x[k][0] - centre[0], x[k][1] - centre[1], x[k][2] - centre[2]};
        l[0] += m * (d[1] * v[k][2] - d[2] * v[k][1]);
        l[1] += m * (d[2] * v[k][0] - d[0] * v[k][2]);
        l[2] += m * (d[0] * v[k][1] - d[1] * v[k][0]);
        energy += 0.5 * m * (v[k][0] * v[k][0] + v[k][1] * v[k][1] + v[k][2] * v[k][2]);
      }
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i], 0.0, 1e-9) << "time " << t;
        EXPECT_NEAR(centre[i], centre0[i], 1e-9) << "time " << t;
      }
      if (t < 0.2 - 1e-9) continue;
      const double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
      if (l0 < 0.0) {
        l0 = ll;
        e0 = energy;
        EXPECT_GT(e0, 1.0) << "the couple did not spin the body";
      }
      // The velocities written between the step ends are the middle ones carried on by the
      // accelerations of the increment's start: on a turning body they differ from the velocity
      // of the time by (omega dt)^2 / 2 (here 1e-3) in direction, which the tolerance allows.
      EXPECT_NEAR(ll, l0, 3e-3 * l0) << "time " << t;
      EXPECT_NEAR(energy, e0, 3e-3 * e0) << "time " << t;
    }
    // The reference node off the centre moves the body as the one at the centre does.
    if (std::string(c.name).ends_with("centre")) {
      centred = rows;
    } else {
      ASSERT_EQ(rows.front().size(), centred.front().size());
      for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t r = 0; r < rows[k].size(); ++r)
          for (std::size_t col = 1; col < rows[k][r].size(); ++col)
            EXPECT_NEAR(rows[k][r][col], centred[k][r][col], 1e-5) << "node " << k + 1 << ", time " << rows[k][r][0];
    }
  }
}

}  // namespace
}  // namespace radide::verify
