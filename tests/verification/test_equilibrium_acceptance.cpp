// A load ramped beyond what the model can carry, through the program: the step stops at its
// collapse, and the stop names the load that grows, not one held constant beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double cohesion = 10.0;

// The number that follows `label` in `text`; NaN when the label is missing.
double number_after(const std::string& text, const std::string& label) {
  const std::size_t p = text.find(label);
  return p == std::string::npos ? std::nan("") : std::strtod(text.c_str() + p + label.size(), nullptr);
}

// Tresca soil (Mohr-Coulomb with phi = psi = 0), by default stiff so that its sub-increments stay
// few.
std::string tresca_soil(double young = 1e6) {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n " +
         num(young) + ", 0.3, " + num(cohesion) + ", 0, 0, 25.\n*DENSITY\n 2.0\n"
         "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n";
}

// Increments of 0.05 of the ramp, cut back to 0.01 at the least.
std::string load_step(const std::string& boundary, const std::string& loads) {
  return "*STEP, NAME=LOAD\n*STATIC\n 0.05, 1.0, 0.01, 0.05\n*BOUNDARY\n" + boundary + loads +
         field_output("BINARY") + "*END STEP\n";
}

// A quarter of a ring a <= r <= 2a (x the radius, y the axis or the second in-plane direction;
// in 3D one layer of thickness 0.1 between planes held in U3) under the inner pressure ramped to
// `inner`, and `outer` held on the outer face from the start when it is not negative.
std::string ring_deck(topology topo, const std::string& type, double inner, double outer, double young = 1e6) {
  const int nr = 4, nt = 2;
  const mesh_ty m = build_block(topo, type, {nr, nt, 1}, [&](const lattice3& l) {
    const double r = 1.0 + l[0] / (2.0 * nr), t = 0.5 * std::numbers::pi * l[1] / (2.0 * nt);
    return point3{r * std::cos(t), r * std::sin(t), 0.05 * l[2]};
  });
  const face_load_text in = face_pressure(m, side::xmin, "INNER", inner, "AMPLITUDE=RAMP");
  const face_load_text out = face_pressure(m, side::xmax, "OUTER", outer, "INSTANT");
  const bool held = outer >= 0.0;
  const std::string planes = m.ndim == 3 ? " ZMIN, U3, 0.\n ZMAX, U3, 0.\n" : "";
  return "** Thick ring under inner pressure\n" + m.deck_text() + in.sets + (held ? out.sets : "") + tresca_soil(young) +
         load_step(" YMIN, U2, 0.\n YMAX, U1, 0.\n" + planes, (held ? out.loads : "") + in.loads);
}

struct stop {
  int status = -1;
  std::string log;
};

stop run_until_stop(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  stop s;
  s.status = run_deck(dir, job, deck).status;
  s.log = joined_log(dir / (job + ".log"));
  return s;
}

const std::string giving_way = "the model may have reached its limit load (collapse).";

struct collapse_case {
  const char* job;
  std::string deck;
  std::string growing;  // the load the stop names
  double collapse;      // closed form
  double above;         // the largest last converged load, over the closed form, that the mesh explains
};

void expect_stop_at_collapse(const collapse_case& c) {
  SCOPED_TRACE(c.job);
  const stop s = run_until_stop(c.job, c.deck);
  EXPECT_NE(s.status, 0) << s.log.substr(s.log.size() > 3000 ? s.log.size() - 3000 : 0);
  EXPECT_NE(s.log.find("The load could not be carried beyond the last converged load: " + c.growing),
            std::string::npos)
      << s.log;
  EXPECT_NE(s.log.find(giving_way), std::string::npos);
  const double carried = number_after(s.log, " (value ");
  EXPECT_GT(carried, 0.95 * c.collapse) << s.log;
  EXPECT_LT(carried, c.above * c.collapse) << s.log;
}

// Thick rings under an inner pressure ramped to 1.3 times their collapse pressure, each with a
// constant outer pressure from the start beside it: the step stops at the collapse and names the
// inner pressure, the load that grows.
TEST(EquilibriumAcceptance, RingsRampedPastCollapseStopThereAndNameTheGrowingLoad) {
  const double ln2 = std::log(2.0), outer = 5.0;
  const std::string inner = "*DLOAD P4 on INNER_F4 at";
  const collapse_case cases[] = {
      // Plane strain: the thick cylinder, outer pressure + 2 c ln(b/a).
      {"collapse_ring_plane_strain",
       ring_deck(topology::quad8, "U8-SOLID-RED", 1.3 * (outer + 2 * cohesion * ln2), outer), inner,
       outer + 2 * cohesion * ln2, 1.02},
      // Axisymmetric: the thick sphere, outer pressure + 4 c ln(b/a).
      {"collapse_sphere_axisymmetric",
       ring_deck(topology::quad8, "U8-SOLID-AX-RED", 1.3 * (outer + 4 * cohesion * ln2), outer), inner,
       outer + 4 * cohesion * ln2, 1.02},
      // 3D: a slice of the thick cylinder.
      {"collapse_ring_3d",
       ring_deck(topology::hex20, "U20-SOLID-RED", 1.3 * (outer + 2 * cohesion * ln2), outer),
       "*DLOAD P6 on INNER_F6 at", outer + 2 * cohesion * ln2, 1.02},
  };
  for (const collapse_case& c : cases) expect_stop_at_collapse(c);
}

// A flexible load of half-width (plane strain) or radius (axisymmetric) 1 on a layer of Tresca
// soil 5 deep and 5 wide (the load's four elements, six more beyond it), ramped to `ramped_to`.
// The soil is soft enough that the motion near collapse is far above the negligible correction.
std::string surface_load_deck(const std::string& type, double ramped_to) {
  const int nx = 10, ny = 8, under = 4;
  const mesh_ty m = build_block(topology::quad8, type, {nx, ny, 1}, [&](const lattice3& l) {
    const double i = l[0] / 2.0, s = l[1] / (2.0 * ny);
    const double x = i < under ? 1.0 * i / under : 1.0 + 4.0 * (i - under) / (nx - under);
    return point3{x, -5.0 * (1.0 - s) * (1.0 - s), 0.0};
  });
  const face_load_text load = face_pressure(m, side::ymax, "LOAD", ramped_to, "AMPLITUDE=RAMP",
                                            [&](int e) { return e % nx < under; });
  return "** Flexible surface load on Tresca soil\n" + m.deck_text() + load.sets + tresca_soil(1e4) +
         load_step(" XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n", load.loads);
}

// Loads ramped a little or far beyond the collapse: however little, the step stops at the
// collapse, whose increments balance the load; an increment beyond it never converges (the
// relative criteria must not accept a runaway increment on its own size).
TEST(EquilibriumAcceptance, LoadsRampedJustPastCollapseAreNeverCarried) {
  const double ln2 = std::log(2.0), strip = (2.0 + std::numbers::pi) * cohesion, circle = 5.69 * cohesion;
  const collapse_case cases[] = {
      {"beyond_strip_plane_strain", surface_load_deck("U8-SOLID-RED", 1.3 * strip), "*DLOAD P3 on LOAD_F3 at",
       strip, 1.08},
      {"beyond_circle_axisymmetric", surface_load_deck("U8-SOLID-AX-RED", 1.3 * circle), "*DLOAD P3 on LOAD_F3 at",
       circle, 1.08},
      {"just_beyond_sphere_axisymmetric", ring_deck(topology::quad8, "U8-SOLID-AX-RED", 1.05 * 4 * cohesion * ln2, -1, 1e4),
       "*DLOAD P4 on INNER_F4 at", 4 * cohesion * ln2, 1.02},
  };
  for (const collapse_case& c : cases) expect_stop_at_collapse(c);
}

// A thick cylinder of twenty-node elements (E = 1e5) under an inner pressure ramped to 1.08 times
// its collapse pressure, increments cut back down to 1e-4 of the ramp: the step stops at the
// collapse, and the attempts beyond it, whose residual stalls far above the force tolerance, are
// cut back after a few iterations instead of at the iteration limit (24).
TEST(EquilibriumAcceptance, AttemptsBeyondCollapseAreCutBackAfterAFewIterations) {
  const double collapse = 2 * cohesion * std::log(2.0);
  const std::string job = "beyond_ring_3d_iterations";
  std::string deck = ring_deck(topology::hex20, "U20-SOLID-RED", 1.08 * collapse, -1, 1e5);
  const std::string increments = " 0.05, 1.0, 0.01, 0.05\n";
  deck.replace(deck.find(increments), increments.size(), " 0.05, 1.0, 1e-4, 0.05\n");
  const stop s = run_until_stop(job, deck);
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.log.find("The load could not be carried beyond the last converged load: *DLOAD P6 on INNER_F6 at"),
            std::string::npos)
      << s.log;
  const double carried = number_after(s.log, " (value ");
  EXPECT_GT(carried, 0.95 * collapse) << s.log;
  EXPECT_LT(carried, 1.02 * collapse) << s.log;
  // Status lines: increment, iterations, step time, total time, time increment[, "<- cutback"].
  std::istringstream sta(slurp(fs::current_path() / job / (job + ".sta")));
  int cut = 0, longest_cut = 0, total = 0;
  for (std::string line; std::getline(sta, line);) {
    std::istringstream fields(line);
    int inc = 0, iterations = 0;
    double step_time = 0.0, total_time = 0.0, dt = 0.0;
    if (!(fields >> inc >> iterations >> step_time >> total_time >> dt)) continue;
    total += iterations;
    if (line.find("<- cutback") == std::string::npos) continue;
    ++cut;
    longest_cut = std::max(longest_cut, iterations);
  }
  EXPECT_GT(cut, 0);
  EXPECT_LE(longest_cut, 12) << total << " iterations in all";
}

// One plane-strain element (E = 1000, nu = 0.4) on rollers, its top pressed down by 0.01 at node 3,
// node 4 tied to node 3 in U2 by a penalty: the element is compressed uniformly, whatever the
// penalty. Every increment ends there: node 3 moves out by nu / (1 - nu) * 0.01, node 4 stays,
// the pin takes no horizontal force and node 3 takes the whole vertical one, E / (1 - nu^2) * 0.01.
// (The penalty's own force on the gap the prescribed motion opens must not make a first iteration
// look converged.)
TEST(EquilibriumAcceptance, ATiedPrescribedNodeGivesTheUntiedAnswerAtAnyPenalty) {
  const double young = 1000.0, nu = 0.4, pressed = 0.01;
  const double spread = nu / (1.0 - nu) * pressed, force = young / (1.0 - nu * nu) * pressed;
  for (const char* penalty : {"1.0E2", "1.0E4", "1.0E6", "1.0E7", "1.0E8"}) {
    const std::string job = std::string("tied_prescribed_") + penalty;
    SCOPED_TRACE(job);
    const std::string deck =
        "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
        "*NSET, NSET=N1\n 1\n*NSET, NSET=N2\n 2\n*NSET, NSET=N3\n 3\n*NSET, NSET=N4\n 4\n"
        "*NSET, NSET=ALL\n 1, 2, 3, 4\n*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(young, nu, 0.0) +
        "*STEP, NAME=PUSH\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*EQUATION\n*PENALTY=" + penalty +
        "\n N3, U2, N4, U2\n*BOUNDARY\n N1, U1, 0.\n N1, U2, 0.\n N2, U2, 0.\n N3, U2, " + num(-pressed) +
        "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U, RF\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    constexpr int u1 = 1, rf1 = 4, rf2 = 5;  // time, U1 U2 U3, RF1 RF2 RF3
    const auto rows = [&](int node) {
      return print_rows(dir / (job + "-print-out") / ("ALL_node_" + std::to_string(node) + ".dat"));
    };
    const auto pin = rows(1), top = rows(3), tied = rows(4);
    ASSERT_EQ(top.size(), 3u);
    for (std::size_t i = 1; i < top.size(); ++i) {
      EXPECT_NEAR(top[i][u1], spread, 0.01 * spread) << "t = " << top[i][0];
      EXPECT_NEAR(top[i][rf2], force, 0.01 * force) << "t = " << top[i][0];
      EXPECT_NEAR(tied[i][u1], 0.0, 0.01 * spread) << "t = " << top[i][0];
      EXPECT_NEAR(pin[i][rf1], 0.0, 0.01 * force) << "t = " << top[i][0];
    }
  }
}

// The same element as one rigid body about its own node 1, which is moved down by 0.01 and turned
// by 0.01: every node follows the small rigid motion u = u_1 + theta x (X - X_1) to round-off (the
// body's penalty must not let an increment pass before the elements' forces balance).
TEST(EquilibriumAcceptance, ARigidBodyAboutOneOfItsOwnNodesMovesRigidly) {
  const double down = 0.01, turn = 0.01;
  const std::string job = "rigid_body_about_its_node";
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
      "*NSET, NSET=N1\n 1\n*NSET, NSET=ALL\n 1, 2, 3, 4\n*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(1000.0, 0.4, 0.0) +
      "*STEP, NAME=PUSH\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*RIGID BODY, NSET=ALL, REFNODE=N1\n*BOUNDARY\n"
      " N1, U1, 0.\n N1, U2, " + num(-down) + "\n N1, R3, " + num(turn) +
      "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  const fs::path dir = run_deck_or_throw(job, deck);
  const double x[] = {0.0, 1.0, 1.0, 0.0}, y[] = {0.0, 0.0, 1.0, 1.0};
  for (int node = 1; node <= 4; ++node) {
    const std::vector<double> row =
        last_print_row(dir / (job + "-print-out") / ("ALL_node_" + std::to_string(node) + ".dat"));
    ASSERT_GE(row.size(), 3u);
    const auto i = static_cast<std::size_t>(node - 1);
    EXPECT_NEAR(row[1], -turn * y[i], 1e-5 * down) << "node " << node;
    EXPECT_NEAR(row[2], -down + turn * x[i], 1e-5 * down) << "node " << node;
  }
}

// A 2 x 1 x 1 block whose face x = 0 is a rigid body about one of its own nodes, turned by 90
// degrees about z in ten increments of a large-deformation step at the default criteria: the
// block turns unstressed (the extrapolated start of each increment, stretched along the tangent of
// the turn, must not supply the references that judge the increment). Each element kind and a
// hyperelastic block, and a plane-strain one: stresses below 1e-3 of E, the far corner at its
// turned place.
TEST(EquilibriumAcceptance, ABlockTurnedByARigidFaceStaysUnstressed) {
  const double young = 1e5, nu = 0.3;
  const std::string elastic = elastic_soil(young, nu, 0.0);
  const double mu = young / (2.0 * (1.0 + nu)), bulk = young / (3.0 * (1.0 - 2.0 * nu));
  const std::string neo_hooke = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
                                "*MECHANICAL=NEO_HOOKE\n " + num(mu / 2.0) + ", " + num(2.0 / bulk) +
                                "\n*DENSITY\n 0.0\n";
  struct turn_case {
    const char* job;
    topology topo;
    const char* type;
    std::string material;
    std::string controls = "";
  };
  // At tight criteria a block turned unstressed carries forces of the size of its residual, which
  // fall with it: its increments end on the negligible correction, none cut back as stalled.
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-8, 1e-8, 1e-8, 1e-12, 1e-12\n";
  const turn_case cases[] = {
      {"turned_block_quad4", topology::quad4, "U4-SOLID", elastic},
      {"turned_block_hex8", topology::hex8, "U8-SOLID-3D", elastic},
      {"turned_block_tet4", topology::tet4, "U4-SOLID-3D", elastic},
      {"turned_block_tet10", topology::tet10, "U10-SOLID-3D", elastic},
      {"turned_block_neo_hooke", topology::hex8, "U8-SOLID-3D", neo_hooke},
      {"turned_block_quad4_tight", topology::quad4, "U4-SOLID", elastic, tight},
      {"turned_block_hex8_tight", topology::hex8, "U8-SOLID-3D", elastic, tight},
  };
  for (const turn_case& c : cases) {
    SCOPED_TRACE(c.job);
    const mesh_ty m = build_block(c.topo, c.type, {2, 1, 1}, box_placement({2, 1, 1}, {2.0, 1.0, 1.0}));
    int pivot = -1, corner = -1;  // the nodes at (0, 0, 0) and (2, 0, 0)
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      if (m.nodes[i] == point3{0.0, 0.0, 0.0}) pivot = static_cast<int>(i);
      if (m.nodes[i] == point3{2.0, 0.0, 0.0}) corner = static_cast<int>(i);
    }
    ASSERT_GE(pivot, 0);
    ASSERT_GE(corner, 0);
    const std::string deck =
        "** Block turned by a rigid face\n" + m.deck_text() + set_text("NSET", "PIVOT", {pivot}) +
        set_text("NSET", "CORNER", {corner}) + c.material +
        "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
        "*STEP, NAME=TURN, NLGEOM, INC=100\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n" + c.controls +
        "*RIGID BODY, NSET=XMIN, REFNODE=PIVOT\n*BOUNDARY\n PIVOT, U1, 0.\n PIVOT, U2, 0.\n" +
        (m.ndim == 3 ? " PIVOT, U3, 0.\n PIVOT, R1, 0.\n PIVOT, R2, 0.\n" : "") +
        "*BOUNDARY, AMPLITUDE=RAMP\n PIVOT, R3, " + num(std::numbers::pi / 2.0) +
        "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=CORNER\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(c.job, deck);
    if (!c.controls.empty()) {
      EXPECT_EQ(slurp(dir / (std::string(c.job) + ".sta")).find("cutback"), std::string::npos);
    }
    const fs::path out = dir / (std::string(c.job) + "-print-out");
    const std::vector<double> u = last_print_row(out / ("CORNER_node_" + std::to_string(corner + 1) + ".dat"));
    ASSERT_GE(u.size(), 4u);
    EXPECT_NEAR(u[0], 1.0, 1e-9);
    EXPECT_NEAR(u[1], -2.0, 1e-4);
    EXPECT_NEAR(u[2], 2.0, 1e-4);
    EXPECT_NEAR(u[3], 0.0, 1e-4);
    double largest = 0.0;
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      const std::vector<double> row = last_print_row(out / ("SOIL_element_" + std::to_string(e + 1) + ".dat"));
      ASSERT_GE(row.size(), 5u) << "element " << e + 1;
      for (std::size_t k = 1; k < row.size(); ++k) largest = std::max(largest, std::abs(row[k]));
    }
    EXPECT_LT(largest, 1e-3 * young);
  }
}

}  // namespace
}  // namespace radide::verify
