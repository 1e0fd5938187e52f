// Unsaturated soil with the three-phase u-p-p elements (pore water and pore air pressures), run
// through the program: a saturated column whose air pressure is held at zero consolidates as the
// saturated u-p elements do (and as Terzaghi's series solution says), and an air-drained,
// water-undrained compression of an unsaturated element wets it: the water pressure rises as the
// retention curve asks for the water's volume to be kept; water let in through the base of a
// rigid column (FLOW-W) flows steadily by Darcy's law; under gravity, a column with hydrostatic
// water and its geostatic effective stress stays at rest. Only the last case has gravity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Oedometric column (nu = 0: constrained modulus E), water nearly incompressible:
// cv = E k / mu_w = 10 m^2/s over the drainage length H = 1 m.
constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, height = 1.0, load = 10.0;
constexpr double bulk_water = 1.0e9, void_ratio = 0.6;
constexpr double cv = young * permeability / viscosity;
// Van Genuchten retention curve Se = (1 + (alpha s)^m)^-(1 - 1/m).
constexpr double vg_alpha = 0.01, vg_m = 1.5;

std::string section_and_material(int phases, double poisson) {
  std::string text = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" +
                     std::to_string(phases) + "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", " + num(poisson) +
                     "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n";
  if (phases == 2)
    text += "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) + "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n";
  else
    text += "*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n " + num(bulk_water) + ", 100.0\n*DYNAMICVISCOSITY\n " +
            num(viscosity) + ", 1.8e-5\n*HYDRAULIC=VANGENUCHTEN\n " + num(vg_alpha) + ", " + num(vg_m) +
            "\n*JACOBIAN=ANALYTICAL\n";
  return text + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(void_ratio) + "\n";
}

struct column_run {
  mesh_ty mesh;
  fs::path dir;
  std::vector<std::pair<double, std::string>> frames;
};

// A load q at once on the drained top (a short undrained step), then consolidation in steps of
// dt; the pressures of every increment are written. The u-p-p column holds its air pressure at
// zero everywhere.
column_run run_column(const std::string& job, const std::string& type, double dt, double duration) {
  const lattice3 lat{1, 10, 0};
  column_run c{build_block(topology::quad8, type, lat, box_placement(lat, {0.1, height, 0.0})), {}, {}};
  const bool upp = type == "U8PP4";
  const face_load_text top = face_pressure(c.mesh, side::ymax, "TOP", load, "INSTANT");
  const std::string boundary =
      std::string("*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n") + (upp ? " ALL, PA, 0.0\n" : "");
  const std::string output = std::string("*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW") +
                             (upp ? ", PA\n" : "\n");
  const std::string deck = "** Consolidation of a saturated column\n" + c.mesh.deck_text() + top.sets +
                           section_and_material(upp ? 3 : 2, 0.0) +
                           "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n" + boundary +
                           top.loads + output + "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=1000\n*TRANSIENT\n " +
                           num(dt) + ", " + num(duration) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + boundary +
                           top.loads + output + "*END STEP\n";
  c.dir = scratch_directory(job);
  const run_result r = run_deck(c.dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(c.dir / (job + ".log"));
  if (r.status == 0) c.frames = read_pvd(c.dir / (job + ".pvd"));
  return c;
}

TEST(ThreePhaseUpp, SaturatedColumnWithAirHeldAtZeroConsolidatesAsTheUpElements) {
  // Saturated (suction zero everywhere), the u-p-p balances reduce to those of the saturated u-p
  // element: the pore pressures of both columns agree at every node and time (1e-3 q: the two
  // differ only by the saturated element's convection term, (q . grad p) / Kw, negligible at
  // Kw = 1e9), and both follow Terzaghi at mid-depth within 3 % of q (the time and space
  // discretisation of ten quadratic elements and Tv steps of 0.005). The air pressure stays
  // zero.
  const double dt = 5.0e-4, duration = 0.05;
  const column_run upp = run_column("upp_column", "U8PP4", dt, duration);
  const column_run up = run_column("up_sat_column", "U8P4-SAT", dt, duration);
  ASSERT_GE(upp.frames.size(), 3u);
  ASSERT_EQ(upp.frames.size(), up.frames.size());
  const double t0 = upp.frames[1].first;  // end of the loading step
  for (double tv : {0.05, 0.2, 0.5}) {
    SCOPED_TRACE("Tv = " + std::to_string(tv));
    const double t = t0 + tv * height * height / cv;
    std::size_t f = 0;
    for (std::size_t k = 0; k < upp.frames.size(); ++k)
      if (std::abs(upp.frames[k].first - t) < std::abs(upp.frames[f].first - t)) f = k;
    ASSERT_NEAR(upp.frames[f].first, t, 1e-3 * dt);
    ASSERT_NEAR(up.frames[f].first, t, 1e-3 * dt);
    const vtu_file a = read_vtu(upp.dir / upp.frames[f].second);
    const vtu_file b = read_vtu(up.dir / up.frames[f].second);
    const vtk_array& pw_upp = a.point("Pore water pressure");
    const vtk_array& pw_up = b.point("Pore water pressure");
    double mid = 0.0;
    int count = 0;
    for (int p = 0; p < a.n_points; ++p) {
      const auto sp = static_cast<std::size_t>(p);
      EXPECT_NEAR(pw_upp.at(sp), pw_up.at(sp), 1e-3 * load) << "node " << p + 1;
      EXPECT_EQ(a.point("Pore air pressure").at(sp), 0.0) << "node " << p + 1;
      if (std::abs(upp.mesh.nodes[sp][1] - 0.5 * height) < 1e-9) mid += pw_upp.at(sp), ++count;
    }
    ASSERT_GT(count, 0);
    EXPECT_NEAR(mid / count, load * terzaghi_pressure_ratio(0.5, tv), 0.03 * load);
  }
}

TEST(ThreePhaseUpp, AirDrainedCompressionWetsTheSoilAsTheRetentionCurveSays) {
  // One element, oedometric, air drained (pa = 0), water undrained, at a start suction of 50:
  // a compression dev = -1e-3 keeps the water's volume, n* dSe = -Se dev (water nearly
  // incompressible), so the water pressure rises by Se |dev| / (n* |dSe/ds|) at the start
  // state. Within 3 %: the increment's chord of the curve against its start tangent.
  constexpr double s0 = 50.0, dev = -1.0e-3;
  const double n = void_ratio / (1.0 + void_ratio);
  const double as = std::pow(vg_alpha * s0, vg_m), mm = 1.0 - 1.0 / vg_m;
  const double Se = std::pow(1.0 + as, -mm);
  const double dSe_ds = -mm * vg_m * as / s0 * std::pow(1.0 + as, -mm - 1.0);
  const double expected = Se * std::abs(dev) / (n * (std::abs(dSe_ds) + Se / bulk_water));

  const lattice3 lat{1, 1, 0};
  const mesh_ty m = build_block(topology::quad8, "U8PP4", lat, box_placement(lat, {1.0, height, 0.0}));
  const std::string deck =
      "** Air-drained compression of an unsaturated element\n" + m.deck_text() + section_and_material(3, 0.0) +
      "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-s0) + ", 1.0, " + num(-s0) +
      "\n*STEP, NAME=COMPRESSION, INC=100\n*TRANSIENT\n 0.1, 1.0, 1.0e-3, 0.1\n"
      "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n ALL, PA, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " +
      num(dev * height) + "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW, PA\n*END STEP\n";
  const vtu_file v = last_result(run_deck_or_throw("upp_air_drained", deck), "upp_air_drained");
  for (int p = 0; p < v.n_points; ++p) {
    const auto sp = static_cast<std::size_t>(p);
    EXPECT_NEAR(v.point("Pore water pressure").at(sp) + s0, expected, 0.03 * expected) << "node " << p + 1;
    EXPECT_EQ(v.point("Pore air pressure").at(sp), 0.0) << "node " << p + 1;
  }
}

TEST(ThreePhaseUpp, InflowAtTheBaseOfARigidColumnGivesSteadyDarcyFlow) {
  // Skeleton held, air at zero, water let in through the base face at the rate c per unit area
  // (FLOW-W, negative: inflow) and out at the top (pw = 0): the water pressure is positive (the
  // column stays saturated), linear, pw = c_in (mu_w / k) (H - y), and the Darcy velocity c_in
  // upwards in every element, up to the solver's round-off.
  const double c_in = 2.0e-3;
  const lattice3 lat{1, 4, 0};
  const mesh_ty m = build_block(topology::quad8, "U8PP4", lat, box_placement(lat, {0.5, height, 0.0}));
  const std::string deck =
      "** Steady inflow through a rigid u-p-p column\n" + m.deck_text() + "*SURFACE, NAME=BASE, TYPE=NODE\n YMIN\n" +
      section_and_material(3, 0.0) + "*STEP, NAME=SEEPAGE, INC=10\n*STATIC\n 1.0, 1.0, 1.0e-6, 1.0\n"
      "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ALL, PA, 0.0\n YMAX, PW, 0.0\n*DSLOAD, INSTANT\n BASE, FLOW-W, " +
      num(-c_in) + "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW, PA\n*ELEMENT OUTPUT, ELSET=SOIL\n"
      " DARCY_W1, DARCY_W2\n*END STEP\n";
  const vtu_file v = last_result(run_deck_or_throw("upp_inflow", deck), "upp_inflow");
  const double scale = c_in * viscosity / permeability * height;
  for (int p = 0; p < v.n_points; ++p) {
    const double y = m.nodes[static_cast<std::size_t>(p)][1];
    EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)),
                c_in * viscosity / permeability * (height - y), 1e-8 * scale)
        << "node " << p + 1;
  }
  for (int e = 0; e < v.n_cells; ++e) {
    EXPECT_NEAR(v.cell("darcy_w1").at(static_cast<std::size_t>(e)), 0.0, 1e-8 * c_in);
    EXPECT_NEAR(v.cell("darcy_w2").at(static_cast<std::size_t>(e)), c_in, 1e-8 * c_in) << "element " << e + 1;
  }
}

TEST(ThreePhaseUpp, GeostaticColumnUnderGravityStaysAtRest) {
  // Gravity on a saturated column with hydrostatic water (pw = rho_w g (H - y)), air held at
  // zero and the effective stress of the buoyant weight, K0 = 0.5: the mixture's weight is
  // carried by the effective stress and the pore water, the water does not flow, and nothing
  // moves (round-off of the solver).
  const double n = void_ratio / (1.0 + void_ratio), gravity = 10.0;
  const double buoyant = ((1.0 - n) * 2.65 + n * 1.0 - 1.0) * gravity;
  const lattice3 lat{1, 4, 0};
  const mesh_ty m = build_block(topology::quad8, "U8PP4", lat, box_placement(lat, {0.5, height, 0.0}));
  const std::string deck =
      "** Geostatic column of u-p-p elements\n" + m.deck_text() + section_and_material(3, 0.0) +
      "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, " + num(height) + ", 0.0, 0.0, " + num(-buoyant * height) +
      ", 0.5, 0.5\n*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, " + num(height) + ", 0.0, 0.0, " +
      num(gravity * height) +
      "\n*STEP, NAME=GEOSTATIC, INC=10\n*GEOSTATIC\n*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n"
      " ALL, PA, 0.0\n*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) +
      ", 0., -1., 0.\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW, PA\n*ELEMENT OUTPUT, ELSET=SOIL\n"
      " DARCY_W2\n*END STEP\n";
  const vtu_file v = last_result(run_deck_or_throw("upp_geostatic", deck), "upp_geostatic");
  for (int p = 0; p < v.n_points; ++p) {
    const auto sp = static_cast<std::size_t>(p);
    EXPECT_NEAR(v.point("Displacement").at(sp, 1), 0.0, 1e-12) << "node " << p + 1;
    EXPECT_NEAR(v.point("Pore water pressure").at(sp), gravity * (height - m.nodes[sp][1]), 1e-9 * gravity)
        << "node " << p + 1;
  }
  for (int e = 0; e < v.n_cells; ++e)
    EXPECT_NEAR(v.cell("darcy_w2").at(static_cast<std::size_t>(e)), 0.0, 1e-12) << "element " << e + 1;
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

TEST(ThreePhaseUpp, SealedCompressionKeepsTheAirInAnyNumberOfIncrements) {
  // One sealed element in suction (100 kPa, air at zero, Ka = 101.325 the absolute pressure of the
  // air), its sides held, compressed 2 % in 1, 10 and 40 increments, with and without NLGEOM. The
  // air's density grows with its absolute pressure (Boyle), so the air it holds, (1 + pa / Ka)
  // (1 - S) e per unit of grain volume, stays (1 - S0) e0 whatever the increments: the air
  // pressure is Ka ((1 - S0) e0 / ((1 - S) e) - 1) with the element's own end state. The air's
  // balance taken from the start of each increment ran 3 % lower in 40 increments than in one.
  constexpr double e0 = 0.6, air = 101.325, strain = 0.02;
  const double S0 = 1.0 / std::sqrt(26.0);  // van Genuchten 0.05, 2 at a suction of 100
  for (const bool nlgeom : {true, false}) {
    double first = 0.0;
    for (const int increments : {1, 10, 40}) {
      SCOPED_TRACE(std::string(nlgeom ? "NLGEOM" : "small strain") + " in " + std::to_string(increments));
      const lattice3 lat{1, 1, 0};
      const mesh_ty m = build_block(topology::quad8, "U8PP4", lat, box_placement(lat, {1.0, 1.0, 0.0}));
      const double dt = 1.0 / increments;
      const std::string deck =
          "** A sealed u-p-p element compressed\n" + m.deck_text() +
          "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=3\n*MECHANICAL=LINEAR_ELASTICITY\n"
          " 10000., 0.3\n*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n 2.2e6, " + num(air) +
          "\n*DYNAMICVISCOSITY\n 1.0e-6, 1.8e-8\n*PERMEABILITY=ISOTROPIC\n 1.0e-12\n*HYDRAULIC=VANGENUCHTEN\n"
          " 0.05, 2.0\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) +
          "\n*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0., -100., 1., -100.\n"
          "*STEP, NAME=PUSH, INC=1000" + (nlgeom ? ", NLGEOM" : "") + "\n*TRANSIENT\n " + num(dt) + ", 1.0, " +
          num(dt * 1e-3) + ", " + num(dt) +
          "\n*CONTROLS, PW, MODIFY\n 1e-8, 1e-10, 1e-8, 1e-12, 1e-16\n*CONTROLS, PA, MODIFY\n"
          " 1e-8, 1e-10, 1e-8, 1e-12, 1e-16\n*BOUNDARY\n ALL, U1, 0.\n YMIN, U2, 0.\n*BOUNDARY, AMPLITUDE=DEFAULT\n"
          " YMAX, U2, " + num(-strain) +
          "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW, PA\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT, VOID\n"
          "*END STEP\n";
      const std::string job = std::string("upp_air_") + (nlgeom ? "nlgeom_" : "small_") + std::to_string(increments);
      const vtu_file v = last_result(run_deck_or_throw(job, deck), job);
      const double S = v.cell("sat").at(0), e = v.cell("Void ratio").at(0);
      const double pa = v.point("Pore air pressure").at(0);
      EXPECT_NEAR(pa, air * ((1.0 - S0) * e0 / ((1.0 - S) * e) - 1.0), 1e-4 * pa);
      EXPECT_NEAR(S * e / (S0 * e0), 1.0, 1e-4);  // the water kept
      if (increments == 1) first = pa;
      EXPECT_NEAR(pa, first, 1e-4 * first);
    }
  }
}

}  // namespace
}  // namespace radide::verify
