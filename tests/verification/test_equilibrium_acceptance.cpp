// What the convergence check accepts, through the program: a load ramped beyond what the model can
// carry stops at its collapse (a slow drift of the iterations meets no criterion by its own
// growth), a penalty tie leaves the answer as it is, and the stop names the load that grows.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

double graded(const std::vector<double>& bounds, int l) {
  const auto k = static_cast<std::size_t>(l / 2);
  return l % 2 == 0 ? bounds[k] : 0.5 * (bounds[k] + bounds[k + 1]);
}

// Tresca soil (Mohr-Coulomb with phi = psi = 0), stiff so that its sub-increments stay few.
std::string tresca_soil() {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
         " 1e6, 0.3, " + num(cohesion) + ", 0, 0, 25.\n*DENSITY\n 2.0\n"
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
std::string ring_deck(topology topo, const std::string& type, double inner, double outer) {
  const int nr = 4, nt = 2;
  const mesh_ty m = build_block(topo, type, {nr, nt, 1}, [&](const lattice3& l) {
    const double r = 1.0 + l[0] / (2.0 * nr), t = 0.5 * std::numbers::pi * l[1] / (2.0 * nt);
    return point3{r * std::cos(t), r * std::sin(t), 0.05 * l[2]};
  });
  const face_load_text in = face_pressure(m, side::xmin, "INNER", inner, "AMPLITUDE=RAMP");
  const face_load_text out = face_pressure(m, side::xmax, "OUTER", outer, "INSTANT");
  const bool held = outer >= 0.0;
  const std::string planes = m.ndim == 3 ? " ZMIN, U3, 0.\n ZMAX, U3, 0.\n" : "";
  return "** Thick ring under inner pressure\n" + m.deck_text() + in.sets + (held ? out.sets : "") + tresca_soil() +
         load_step(" YMIN, U2, 0.\n YMAX, U1, 0.\n" + planes, (held ? out.loads : "") + in.loads);
}

// A uniform flexible load of radius 1 on a Tresca layer 5 deep and 7 wide (axisymmetric).
std::string circular_load_deck(double pressure) {
  const std::vector<double> xb{0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.25, 3.5, 5.0, 7.0};
  const std::vector<double> yb{-5.0, -3.5, -2.25, -1.5, -1.0, -0.5, -0.25, 0.0};
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID-AX-RED", {9, 7, 0}, [&](const lattice3& l) {
    return point3{graded(xb, l[0]), graded(yb, l[1]), 0.0};
  });
  const face_load_text load =
      face_pressure(m, side::ymax, "FOOTING", pressure, "AMPLITUDE=RAMP", [&](int e) { return m.centroid(e)[0] < 1.0; });
  return "** Circular load on Tresca clay\n" + m.deck_text() + load.sets + tresca_soil() +
         load_step(" XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n", load.loads);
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

// A flexible circular load ramped to 1.3 times 5.69 c (the limit pressure of a smooth circular
// footing; the coarse mesh is a little stiffer): the step stops there. The iterations beyond it
// drifted slowly until the increment and energy criteria, measured against the drift, accepted
// them: the step went to the end of the ramp with metres of settlement.
TEST(EquilibriumAcceptance, CircularLoadRampedPastCollapseStopsThere) {
  expect_stop_at_collapse({"collapse_circular_load", circular_load_deck(1.3 * 5.69 * cohesion),
                           "*DLOAD P3 on FOOTING_F3 at", 5.69 * cohesion, 1.05});
}

// One plane-strain element pressed by its corner node 3 (U2 prescribed), the other top node tied
// to it in U2 by a penalty: the top moves down as one, a uniaxial plane-strain compression whose
// lateral displacement and reaction the closed form gives, whatever the penalty factor.
TEST(EquilibriumAcceptance, APenaltyTieLeavesTheAnswerAsItIs) {
  const double young = 1000.0, nu = 0.25, settlement = 0.01;
  for (const char* penalty : {"1e2", "1e4", "1e6", "1e7", "1e8"}) {
    SCOPED_TRACE(penalty);
    const std::string job = std::string("tie_penalty_") + penalty;
    const std::string deck =
        "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
        "*NSET, NSET=N1\n 1\n*NSET, NSET=N2\n 2\n*NSET, NSET=N3\n 3\n*NSET, NSET=N4\n 4\n*NSET, NSET=ALL\n 1, 2, 3, 4\n"
        "*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(young, nu, 2.0) +
        "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.001, 0.5\n*BOUNDARY\n N1, U1, 0.\n N1, U2, 0.\n N2, U2, 0.\n"
        "*BOUNDARY, AMPLITUDE=DEFAULT\n N3, U2, " + num(-settlement) + "\n*EQUATION, EQUALDOF\n*PENALTY=" + penalty +
        "\n N3, N4, U2\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, RF\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    // Within the increment tolerance (1 % of the settlement); a soft penalty lets the tie open a
    // little more (the log says so).
    const bool soft = std::string(penalty) == "1e2";
    for (const double t : {0.5, 1.0}) {
      SCOPED_TRACE(t);
      const vtu_file f = result_at(dir, job, t);
      const double strain = settlement * t;
      const vtk_array& u = f.point("Displacement");
      const vtk_array& rf = f.point("Reaction force");
      EXPECT_NEAR(u.at(2, 0), nu / (1.0 - nu) * strain, (soft ? 0.02 : 0.01) * strain);
      const double force = young / (1.0 - nu * nu) * strain;  // on the unit top face
      EXPECT_NEAR(rf.at(2, 1), force, (soft ? 0.02 : 0.01) * force);
    }
  }
}

}  // namespace
}  // namespace radide::verify
