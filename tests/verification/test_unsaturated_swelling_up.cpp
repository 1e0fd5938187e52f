// Unsaturated equal-order and swelling u-p elements run through the program (their saturated
// consolidation runs with the other unsaturated types in test_unsaturated_up.cpp): a column
// drained at its base under gravity desaturates from the top, an element dried and wetted by its
// pore pressure follows its retention curve, and a swelling element takes up bound water by its
// transfer law on wetting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, height = 1.0;
constexpr double vg_alpha = 0.1, vg_n = 1.5;  // van Genuchten retention curve (suction in kPa)
constexpr double phi_max = 0.4, c_transfer = 0.8, n0 = 0.375;

// Three-phase soil: linear elastic skeleton, van Genuchten retention and relative permeability,
// Bishop's chi = Se, the swelling law (phi_max, c, n0), void ratio 0.6.
std::string unsaturated_soil(double poisson, double bulk_water, const std::string& extra = "") {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=3\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n " + num(bulk_water) +
         ", 100.0\n*DYNAMICVISCOSITY\n " + num(viscosity) + ", 1.8e-5\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
         "\n*HYDRAULIC=VANGENUCHTEN\n " + num(vg_alpha) + ", " + num(vg_n) +
         "\n*RELATIVE PERMEABILITY=VANGENUCHTEN\n 0.0, 0.0, " + num(vg_n) + "\n*SWELLING\n " + num(phi_max) + ", " +
         num(c_transfer) + ", " + num(n0) + "\n" + extra + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
}

double van_genuchten(double suction) {
  if (suction <= 0.0) return 1.0;
  return std::pow(1.0 / (1.0 + std::pow(vg_alpha * suction, vg_n)), 1.0 - 1.0 / vg_n);
}

const std::string outputs =
    "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT_EFF, SAT\n";

double mean_at(const mesh_ty& m, const vtu_file& v, double y) {
  double sum = 0.0;
  int count = 0;
  for (int p = 0; p < v.n_points; ++p)
    if (std::abs(m.nodes[static_cast<std::size_t>(p)][1] - y) < 1e-9) {
      sum += v.point("Pore water pressure").at(static_cast<std::size_t>(p));
      ++count;
    }
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

TEST(UnsaturatedSwellingUp, ColumnDrainedAtItsBaseDesaturatesFromTheTop) {
  // Water table at the top at the start (pw = 0 everywhere), the base held at pw = 0, gravity:
  // the water drains through the base and the column desaturates from the top. The saturation
  // falls monotonically with height at every time, and the top ends near the hydrostatic suction
  // rho_w g H = 10.
  const int cells = 10;
  for (const auto& [job, topo, type] : {std::tuple{"unsat_sw_drainage_u4p4_stab", topology::quad4, "U4P4-STAB"},
                                        std::tuple{"unsat_sw_drainage_u8p4_sw", topology::quad8, "U8P4-SWELLING"}}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topo, type, {1, cells, 0}, box_placement({1, cells, 0}, {0.1, height, 0.0}));
    const std::string bc = "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMIN, PW, 0.0\n";
    const std::string deck = "** Drainage of a column through its base\n" + m.deck_text() +
                             unsaturated_soil(0.2, 2.2e6) +
                             "*STEP, NAME=DRAINAGE, INC=1000\n*TRANSIENT\n 0.5, 40.0, 1.0e-4, 2.0\n" + bc +
                             "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n" + outputs + "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const auto frames = read_pvd(dir / (std::string(job) + ".pvd"));
    ASSERT_GE(frames.size(), 4u);
    // The point values of a frame come from the last evaluation of its increment, one Newton
    // correction behind the pressures; the first increment, the stiffest change, is left out.
    for (std::size_t f = 2; f < frames.size(); ++f) {
      SCOPED_TRACE(frames[f].first);
      const vtu_file v = read_vtu(dir / frames[f].second);
      std::vector<std::pair<double, double>> by_height;  // (centroid y, SAT)
      for (int c = 0; c < v.n_cells; ++c)
        by_height.emplace_back(m.centroid(c)[1], v.cell("sat").at(static_cast<std::size_t>(c)));
      std::sort(by_height.begin(), by_height.end());
      for (std::size_t k = 1; k < by_height.size(); ++k)
        EXPECT_LE(by_height[k].second, by_height[k - 1].second + 1e-12) << "cell at y = " << by_height[k].first;
      EXPECT_LT(by_height.back().second, 1.0);
    }
    const vtu_file last = read_vtu(dir / frames.back().second);
    EXPECT_NEAR(mean_at(m, last, height), -10.0, 1.0);
    EXPECT_NEAR(mean_at(m, last, 0.0), 0.0, 1e-9);
  }
}

TEST(UnsaturatedSwellingUp, ElementDriedAndWettedFollowsItsRetentionCurve) {
  // The pore pressure of every node is prescribed: from 0 down to -40 (drying), then back to -5
  // (wetting). The effective saturation of every frame is the curve's at the frame's suction.
  const lattice3 n{1, 1, 0};
  for (const auto& [job, type, topo] : {std::tuple{"unsat_sw_retention_u4p4", "U4P4", topology::quad4},
                                        std::tuple{"unsat_sw_retention_u3p3", "U3P3-STAB", topology::tri3},
                                        std::tuple{"unsat_sw_retention_u6p3_sw", "U6P3-SWELLING", topology::tri6}}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topo, type, n, box_placement(n, {1.0, 1.0, 0.0}));
    const std::string held = "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n";
    const std::string deck = "** One element dried and wetted\n" + m.deck_text() + unsaturated_soil(0.2, 2.2e6) +
                             "*STEP, NAME=DRYING, INC=100\n*TRANSIENT\n 0.2, 1.0, 1.0e-4, 0.2\n" + held +
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, -40.0\n" + outputs +
                             "*END STEP\n*STEP, NAME=WETTING, INC=100\n*TRANSIENT\n 0.2, 1.0, 1.0e-4, 0.2\n" + held +
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, -5.0\n" + outputs + "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const auto frames = read_pvd(dir / (std::string(job) + ".pvd"));
    ASSERT_GE(frames.size(), 10u);
    double driest = 1.0;
    for (std::size_t f = 1; f < frames.size(); ++f) {
      const vtu_file v = read_vtu(dir / frames[f].second);
      const double pw = v.point("Pore water pressure").at(0);
      const double se = v.cell("sat_eff").at(0);
      driest = std::min(driest, se);
      EXPECT_NEAR(se, van_genuchten(-pw), 1e-6) << "t = " << frames[f].first << ", pw = " << pw;
    }
    EXPECT_NEAR(driest, van_genuchten(40.0), 1e-6);
    const vtu_file last = read_vtu(dir / frames.back().second);
    EXPECT_NEAR(last.point("Pore water pressure").at(0), -5.0, 1e-9);
  }
}

TEST(UnsaturatedSwellingUp, SwellingElementTakesUpBoundWaterOnWetting) {
  // A U4P4-STAB-SW element starts dry (pw = -60) and is wetted to pw = -2 in ten increments. Its
  // bound-water ratio follows r += min(max(dSw, 0) c (phi_max - r), phi_max - r) with the
  // saturation of each increment; the bound water grows and the free pores' permeability ratio
  // falls.
  const lattice3 n{1, 1, 0};
  const mesh_ty m = build_block(topology::quad4, "U4P4-STAB-SW", n, box_placement(n, {1.0, 1.0, 0.0}));
  const std::string held = "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n";
  const std::string sw_out = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n"
                             " SAT, PHI, PHI_WS, PHI_W, REL-PERM-WS\n";
  const std::string deck = "** Wetting of a swelling element\n" + m.deck_text() + unsaturated_soil(0.2, 2.2e6) +
                           "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, -60.0, 1.0, -60.0\n"
                           "*AMPLITUDE, NAME=WET, TYPE=TABULAR\n 0.0, 30.0, 1.0, 1.0\n"
                           "*STEP, NAME=WETTING, INC=100\n*TRANSIENT\n 0.1, 1.0, 1.0e-4, 0.1\n" +
                           held + "*BOUNDARY, AMPLITUDE=WET\n ALL, PW, -2.0\n" + sw_out + "*END STEP\n";
  const std::string job = "swelling_wetting_u4p4";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const auto frames = read_pvd(dir / (job + ".pvd"));
  ASSERT_GE(frames.size(), 11u);
  // The start: the saturation of pw = -60 and no bound water.
  const double s_res = 0.0;
  double sw_prev = s_res + (1.0 - s_res) * van_genuchten(60.0), r_prev = 0.0, ws_prev = 0.0, rf_prev = 1.0;
  for (std::size_t f = 1; f < frames.size(); ++f) {
    SCOPED_TRACE(frames[f].first);
    const vtu_file v = read_vtu(dir / frames[f].second);
    const double sw = v.cell("sat").at(0), phi = v.cell("phi").at(0), phi_ws = v.cell("phi_ws").at(0);
    const double rf = v.cell("rel-perm-ws").at(0);
    const double expected = r_prev + std::min(std::max(sw - sw_prev, 0.0) * c_transfer * (phi_max - r_prev),
                                              phi_max - r_prev);
    EXPECT_NEAR(phi, expected, 1e-6);
    EXPECT_GT(sw, sw_prev);
    EXPECT_GT(phi_ws, ws_prev);
    EXPECT_LE(phi_ws, v.cell("phi_w").at(0) + 1e-15);
    EXPECT_LT(rf, rf_prev);
    sw_prev = sw;
    r_prev = phi;
    ws_prev = phi_ws;
    rf_prev = rf;
  }
  EXPECT_GT(r_prev, 0.1);
}

TEST(UnsaturatedSwellingUp, SwellingHypoplasticityWithoutCompressiveNetStressStopsNamingTheCause) {
  // HYPOPLASTICITY-SWELLING works in net stress, the effective stress plus chi s: an element at a
  // suction of 1000 without an initial stress starts in net tension (chi s = Se s, about 100
  // here), where the model has no stiffness. Every increment is rejected; the stop names the
  // material, its model, the point and the net stress, not only the minimum time increment.
  const lattice3 n{1, 1, 0};
  const mesh_ty m = build_block(topology::quad4, "U4P4-STAB-SW", n, box_placement(n, {1.0, 1.0, 0.0}));
  std::string soil = unsaturated_soil(0.2, 2.2e6);
  const std::size_t from = soil.find("*MECHANICAL=LINEAR_ELASTICITY\n"), to = soil.find("*DENSITY");
  ASSERT_LT(from, to);
  soil.replace(from, to - from,
               "*MECHANICAL=HYPOPLASTICITY-SWELLING\n 1.2, 2000., 0.4, 0.02, 0.05, 0.5, 1.0, 30.,\n"
               " 2.0, 1.0, 0.3, 0.5\n");
  const std::string deck = m.deck_text() + soil +
                           "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.6\n SOIL, PD, 100.\n"
                           " SOIL, ED, 0.6\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, -1000.0, 1.0, -1000.0\n"
                           "*AMPLITUDE, NAME=WET, TYPE=TABULAR\n 0.0, 1.0, 1.0, 0.0\n"
                           "*STEP, NAME=WETTING, INC=100\n*TRANSIENT\n 0.05, 1.0, 1.0e-4, 0.05\n"
                           "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=WET\n ALL, PW, -1000.0\n*END STEP\n";
  const std::string job = "swelling_hypoplasticity_net_tension";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 1) << r.screen;
  const std::string log = joined_log(dir / (job + ".log"));
  for (const char* part : {"smaller than the minimum time increment",
                           "The material SOIL (HYPOPLASTICITY-SWELLING) at element 1, point 1 could not integrate",
                           "its net mean stress is not compressive"})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
}

}  // namespace
}  // namespace radide::verify
