// A load ramped beyond what the model can carry, through the program: the step stops at its
// collapse, and the stop names the load that grows, not one held constant beside it.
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

}  // namespace
}  // namespace radide::verify
