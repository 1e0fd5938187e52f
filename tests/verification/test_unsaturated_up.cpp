// Unsaturated u-p elements run through the program: a saturated column under a load at its
// drained top consolidates as Terzaghi's series solution says (the unsaturated elements with a
// retention curve that stays saturated under positive pore pressure, their flux variants and the
// occluded-air element), a column dried by a suction held at its top reaches the retention
// curve's saturation and the settlement of Bishop's effective stress, and one-element undrained
// increments give the pore-pressure rise of the water's (or the water-air mixture's) storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, height = 1.0, load = 10.0;
constexpr double cv = young * permeability / viscosity;  // nu = 0: constrained modulus E
constexpr double vg_alpha = 0.1, vg_n = 1.5;              // van Genuchten parameters

std::string isotropic_permeability() { return "*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n"; }

// Kozeny-Carman permeability n^3 k_w^2 / (c (1 - n)^2) that equals `permeability` at the void
// ratio e0 (k_w = 1).
std::string kozeny_carman_permeability(double e0) {
  const double n0 = e0 / (1.0 + e0);
  return "*PERMEABILITY=KOZENY-CARMAN\n " + num(n0 * n0 * n0 / ((1.0 - n0) * (1.0 - n0) * permeability)) + ", 1.0\n";
}

// Two-phase soil with a van Genuchten retention curve (analytical Jacobian) and the default
// Bishop law (chi = Se); `three_phase` gives the material the third density, the air modulus and
// the residual-air mass transfer of the occluded-air elements.
std::string unsaturated_soil(double poisson, double bulk_water, double s_res, bool three_phase, double e0,
                             const std::string& extra = "",
                             const std::string& permeability_law = isotropic_permeability()) {
  std::string m = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" +
                  std::string(three_phase ? "3" : "2") + "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", " +
                  num(poisson) + "\n";
  if (three_phase)
    m += "*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n " + num(bulk_water) + ", 100.0\n*DYNAMICVISCOSITY\n " +
         num(viscosity) + ", 1.8e-5\n*RESIDUALAIRMASSTRANSFER\n 0.2\n";
  else
    m += "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) + "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n";
  return m + permeability_law + "*HYDRAULIC=VANGENUCHTEN, SWR=" + num(s_res) + "\n " +
         num(vg_alpha) + ", " + num(vg_n) + "\n*JACOBIAN=ANALYTICAL\n" + extra +
         "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) + "\n";
}

double van_genuchten(double s) {
  return s <= 0.0 ? 1.0 : std::pow(1.0 + std::pow(vg_alpha * s, vg_n), -(1.0 - 1.0 / vg_n));
}

double terzaghi(double z, double tv) {
  double u = 0.0;
  for (int m = 0; m < 200; ++m) {
    const double M = std::numbers::pi * (2 * m + 1) / 2.0;
    u += 2.0 / M * std::sin(M * z / height) * std::exp(-M * M * tv);
  }
  return load * u;
}

// Tight convergence criteria of both fields (the suction terms are strongly nonlinear).
const std::string tight_controls =
    "*CONTROLS, U, MODIFY\n 1e-6, 1e-8, 1e-6, 1e-10, 1e-10\n*CONTROLS, PW, MODIFY\n 1e-6, 1e-8, 1e-6, 1e-10, 1e-10\n";

std::string oedometer_boundary(const std::string& top_pressure) {
  return "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n" + top_pressure;
}

double mean_at(const mesh_ty& m, const vtu_file& v, const std::string& array, double y, int component = 0) {
  double sum = 0.0;
  int count = 0;
  for (int p = 0; p < v.n_points; ++p)
    if (std::abs(m.nodes[static_cast<std::size_t>(p)][1] - y) < 1e-9) {
      sum += v.point(array).at(static_cast<std::size_t>(p), component);
      ++count;
    }
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

// Mid-depth pore pressure of a saturated column of ten elements (e0 = 0.6) loaded at once at its
// drained top, then consolidating in increments of Tv = 0.005, at each time factor of `tvs`.
std::vector<double> consolidating_column(const std::string& job, topology topo, const std::string& type,
                                         const std::string& permeability_law, const std::vector<double>& tvs,
                                         const std::string& controls = "") {
  const double dt = 5.0e-4, duration = *std::max_element(tvs.begin(), tvs.end()) * height * height / cv;
  const bool ext = type.ends_with("-EXT");
  const mesh_ty m = build_block(topo, type, {1, 10, 0}, box_placement({1, 10, 0}, {0.1, height, 0.0}));
  const face_load_text top = face_pressure(m, side::ymax, "TOP", load, "INSTANT");
  const std::string bc = oedometer_boundary(" YMAX, PW, 0.0\n");
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n";
  const std::string deck = "** Consolidation of a saturated column of unsaturated u-p elements\n" + m.deck_text() +
                           top.sets + unsaturated_soil(0.0, 1.0e9, 0.0, ext, 0.6, "", permeability_law) +
                           "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n" + bc +
                           top.loads + output + "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=1000\n*TRANSIENT\n " +
                           num(dt) + ", " + num(duration) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" +
                           controls + bc + top.loads + output + "*END STEP\n";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  if (r.status != 0) return {};
  const auto frames = read_pvd(dir / (job + ".pvd"));
  EXPECT_GE(frames.size(), 3u);
  if (frames.size() < 3) return {};
  const double t0 = frames[1].first;  // end of the loading step
  std::vector<double> pressures;
  for (const double tv : tvs) {
    const double t = t0 + tv * height * height / cv;
    const auto f = std::min_element(frames.begin(), frames.end(), [t](const auto& a, const auto& b) {
      return std::abs(a.first - t) < std::abs(b.first - t);
    });
    EXPECT_NEAR(f->first, t, 1e-3 * dt) << "no result at Tv = " << tv;
    pressures.push_back(mean_at(m, read_vtu(dir / f->second), "Pore water pressure", 0.5 * height));
  }
  return pressures;
}

TEST(UnsaturatedUp, SaturatedColumnConsolidatesAsTerzaghiSaysForEveryVariant) {
  // Positive pore pressures keep Se = 1: the unsaturated elements carry the saturated answer.
  const std::vector<double> tvs{0.05, 0.2, 0.5};
  for (const auto& [job, topo, type] : {std::tuple{"unsat_terzaghi_u8p4", topology::quad8, "U8P4"},
                                        std::tuple{"unsat_terzaghi_u6p3", topology::tri6, "U6P3"},
                                        std::tuple{"unsat_terzaghi_u8p8", topology::quad8, "U8P8"},
                                        std::tuple{"unsat_terzaghi_u8p4_stab1", topology::quad8, "U8P4-STAB1"},
                                        std::tuple{"unsat_terzaghi_u8p4_stab2", topology::quad8, "U8P4-STAB2"},
                                        std::tuple{"unsat_terzaghi_u8p4_ext", topology::quad8, "U8P4-EXT"},
                                        std::tuple{"unsat_terzaghi_u4p4", topology::quad4, "U4P4"},
                                        std::tuple{"unsat_terzaghi_u8p4_swelling", topology::quad8, "U8P4-SWELLING"}}) {
    SCOPED_TRACE(type);
    // The equal-order types without stabilisation swing below zero pressure under the drained top
    // in the first increments (the log advises the stabilised types), where the soil desaturates:
    // the default criteria can accept such an increment at its first iteration before it
    // converges, so these two run with tight criteria.
    const bool equal_order = std::string_view(type) == "U8P8" || std::string_view(type) == "U4P4";
    const std::vector<double> p =
        consolidating_column(job, topo, type, isotropic_permeability(), tvs, equal_order ? tight_controls : "");
    ASSERT_EQ(p.size(), tvs.size());
    for (std::size_t k = 0; k < tvs.size(); ++k)
      EXPECT_NEAR(p[k], terzaghi(0.5 * height, tvs[k]), 0.03 * load) << "Tv = " << tvs[k];
  }
}

TEST(UnsaturatedUp, SelectivePointOfTheStab1TypesStartsFromTheInitialVoidRatio) {
  // The -STAB1 types integrate the Darcy flux at a point of a second rule, whose void ratio sets
  // a Kozeny-Carman permeability there: from the initial void ratio (k(e0) = the isotropic k of
  // the other tests) the column consolidates as the plain type of its shape and as Terzaghi says.
  // A point that started from e = 0 would have no permeability and hold the load's pressure.
  // The columns are converged tightly, so that the comparison between the types measures the
  // selective point and not the path each type's iterations take to their default tolerances.
  const std::vector<double> tvs{0.05, 0.2};
  const std::string law = kozeny_carman_permeability(0.6);
  const std::vector<double> quad8 =
      consolidating_column("kc_u8p4", topology::quad8, "U8P4", law, tvs, tight_controls);
  const std::vector<double> tri6 = consolidating_column("kc_u6p3", topology::tri6, "U6P3", law, tvs, tight_controls);
  for (const auto& [job, topo, type] : {std::tuple{"kc_u8p4_stab1", topology::quad8, "U8P4-STAB1"},
                                        std::tuple{"kc_u8p4_red_stab1", topology::quad8, "U8P4-RED-STAB1"},
                                        std::tuple{"kc_u8p4_ax_stab1", topology::quad8, "U8P4-AX-STAB1"},
                                        std::tuple{"kc_u8p4_ax_red_stab1", topology::quad8, "U8P4-AX-RED-STAB1"},
                                        std::tuple{"kc_u6p3_stab1", topology::tri6, "U6P3-STAB1"},
                                        std::tuple{"kc_u6p3_ax_stab1", topology::tri6, "U6P3-AX-STAB1"}}) {
    SCOPED_TRACE(type);
    const std::vector<double>& plain = topo == topology::tri6 ? tri6 : quad8;
    const std::vector<double> p = consolidating_column(job, topo, type, law, tvs, tight_controls);
    ASSERT_EQ(p.size(), tvs.size());
    ASSERT_EQ(plain.size(), tvs.size());
    for (std::size_t k = 0; k < tvs.size(); ++k) {
      EXPECT_NEAR(p[k], plain[k], 0.005 * load) << "Tv = " << tvs[k];
      EXPECT_NEAR(p[k], terzaghi(0.5 * height, tvs[k]), 0.03 * load) << "Tv = " << tvs[k];
    }
  }
}

TEST(UnsaturatedUp, ColumnDriedByATopSuctionReachesTheRetentionCurve) {
  // A suction s held at the top of a column with a closed base (no gravity, no load): at rest
  // the pore pressure is -s everywhere, Se follows the retention curve, Sw = Sres + (1 - Sres) Se,
  // chi = Se, and the free top settles by H chi s / E (total vertical stress zero, so the
  // effective vertical stress is chi pw).
  const double suction = 10.0, s_res = 0.1;
  const double Se = van_genuchten(suction);
  for (const auto& [job, topo, type] : {std::tuple{"drying_u8p4", topology::quad8, "U8P4"},
                                        std::tuple{"drying_u3p3", topology::tri3, "U3P3"},
                                        std::tuple{"drying_u8p4_stab2", topology::quad8, "U8P4-STAB2"}}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topo, type, {1, 5, 0}, box_placement({1, 5, 0}, {0.2, height, 0.0}));
    const std::string held = "*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, PW, " + num(-suction) + "\n";
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n"
                               "*ELEMENT OUTPUT, ELSET=SOIL\n SAT_EFF, SAT, CHI-BISHOP\n";
    const std::string deck = "** Drying column\n" + m.deck_text() + unsaturated_soil(0.0, 2.2e6, s_res, false, 0.6) +
                             "*STEP, NAME=DRYING, INC=1000\n*TRANSIENT\n 1.0, 10.0, 0.01, 1.0\n" +
                             oedometer_boundary("") + held + tight_controls + output +
                             "*END STEP\n*STEP, NAME=REST, INC=1000\n*TRANSIENT\n 20.0, 400.0, 0.01, 20.0\n" +
                             oedometer_boundary(" YMAX, PW, " + num(-suction) + "\n") + tight_controls + output +
                             "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p)
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), -suction, 1e-4 * suction)
          << "node " << p + 1;
    for (int c = 0; c < v.n_cells; ++c) {
      EXPECT_NEAR(v.cell("sat_eff").at(static_cast<std::size_t>(c)), Se, 1e-5) << "element " << c + 1;
      EXPECT_NEAR(v.cell("sat").at(static_cast<std::size_t>(c)), s_res + (1.0 - s_res) * Se, 1e-5);
      EXPECT_NEAR(v.cell("chi-bishop").at(static_cast<std::size_t>(c)), Se, 1e-5);
    }
    EXPECT_NEAR(mean_at(m, v, "Displacement", height, 1), -height * Se * suction / young, 1e-3 * Se * suction / young);
  }
}

// One element in an oedometer, every boundary closed to flow: the top settles by delta in one
// increment (ramped, so that it moves at the rate delta / t) and the pore pressure rises as the
// storage of the element says.
std::string undrained_compression(double delta, const std::string& controls, const std::string& variables = "SAT_EFF") {
  return "*STEP, NAME=UNDRAINED, INC=10\n*TRANSIENT\n 1.0e-3, 1.0e-3, 1.0e-6, 1.0e-3\n"
         "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " +
         num(-delta) + "\n" + controls +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n " + variables +
         "\n*END STEP\n";
}

TEST(UnsaturatedUp, UndrainedOedometricIncrementGivesTheStoragePressure) {
  // u-p: the water alone stores, dp = (Kw / n) |dev| with the porosity n after the increment.
  // With occluded air (first increment: no air, mixture modulus Kw), the residual water n0 Sres
  // moves with the skeleton and only the free pore space stores; its volume n~ V changes as the
  // volume does: dev + (n~ / Kw) dp = 0 with n~ = n - phi_wr after the increment.
  const double delta = 1.0e-4, dev = -delta / height, e0 = 1.0, s_res = 0.2, bulk_water = 2.2e6;
  const double e1 = e0 + (1.0 + e0) * dev, n0 = e0 / (1.0 + e0), n = e1 / (1.0 + e1);
  const double free = n - n0 * s_res * (1.0 - dev);
  for (const char* type : {"U8P4", "U8P4-EXT"}) {
    SCOPED_TRACE(type);
    const bool ext = std::string(type).ends_with("-EXT");
    const mesh_ty m = build_block(topology::quad8, type, {1, 1, 0}, box_placement({1, 1, 0}, {0.5, height, 0.0}));
    const std::string job = ext ? "undrained_u8p4_ext" : "undrained_u8p4";
    const std::string deck = "** Undrained oedometer\n" + m.deck_text() +
                             unsaturated_soil(0.3, bulk_water, s_res, ext, e0) +
                             undrained_compression(delta, tight_controls);
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    const double expected = bulk_water / (ext ? free : n) * std::abs(dev);
    for (int p = 0; p < v.n_points; ++p)
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), expected, 1e-6 * expected)
          << "node " << p + 1;
  }
}

TEST(UnsaturatedUp, OccludedAirTrappedByWettingSoftensTheUndrainedResponse) {
  // Dried to a suction of 20 and wetted back to zero pore pressure with every pressure held (no
  // strain), the element has trapped air; an undrained compression then raises the pore pressure
  // with the mixture modulus K_mix0 the wetting left: the water-filled free pore space phi_f V,
  // all of the free pores after the wetting, changes as the volume does: dev + (phi_f / K_mix0)
  // dp = 0, phi_f after the increment.
  const double delta = 1.0e-4, dev = -delta / height, e0 = 1.0, s_res = 0.2, bulk_water = 2.2e6;
  const double n0 = e0 / (1.0 + e0);
  const mesh_ty m = build_block(topology::quad8, "U8P4-EXT", {1, 1, 0}, box_placement({1, 1, 0}, {0.5, height, 0.0}));
  const std::string fixed = "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n"
                             " SAT_EFF, PHI_WR, PHI_WF, PHI_AR, BULK_MIX\n";
  const std::string deck = "** Occluded air: drying, wetting, undrained compression\n" + m.deck_text() +
                           unsaturated_soil(0.3, bulk_water, s_res, true, e0) +
                           "*STEP, NAME=DRYING, INC=100\n*TRANSIENT\n 0.25, 1.0, 0.01, 0.25\n" + fixed +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, -20.0\n" + tight_controls + output +
                           "*END STEP\n*STEP, NAME=WETTING, INC=100\n*TRANSIENT\n 0.25, 1.0, 0.01, 0.25\n" + fixed +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, 0.0\n" + tight_controls + output +
                           "*END STEP\n" + undrained_compression(delta, tight_controls, "PHI_WF, PHI_AR");
  const std::string job = "occluded_air_u8p4_ext";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const auto frames = read_pvd(dir / (job + ".pvd"));
  ASSERT_GE(frames.size(), 3u);
  const vtu_file wet = read_vtu(dir / frames[frames.size() - 2].second);
  const vtu_file last = read_vtu(dir / frames.back().second);
  const double phi_ar0 = wet.cell("phi_ar").at(0), phi_wr0 = wet.cell("phi_wr").at(0);
  const double K_mix0 = wet.cell("bulk_mix").at(0);
  EXPECT_NEAR(wet.cell("sat_eff").at(0), 1.0, 1e-12);
  EXPECT_NEAR(phi_wr0, n0 * s_res, 1e-12);
  EXPECT_GT(phi_ar0, 1e-3);                // air was trapped
  EXPECT_LT(K_mix0, 1e-2 * bulk_water);    // and softens the pore fluid
  const double phi_f = last.cell("phi_wf").at(0) + phi_ar0;
  const double expected = K_mix0 * std::abs(dev) / phi_f;
  for (int p = 0; p < last.n_points; ++p)
    EXPECT_NEAR(last.point("Pore water pressure").at(static_cast<std::size_t>(p)), expected, 1e-4 * expected)
        << "node " << p + 1;
}

TEST(UnsaturatedUp, ColumnDrainingFromALongFirstIncrementReachesTheHydrostaticSuction) {
  // A saturated column 10 m high of 0.25 m squares, drained at its base under gravity from a
  // first increment of 1 s: the pore pressures fall below zero within a few increments, where
  // the storage -n dSw/ds changes fast with the suction. The run goes through and ends at rest
  // with the hydrostatic profile pw = -rho_w g y above the base.
  const double column = 10.0, gravity = 10.0;
  const lattice3 n{1, 40, 0};
  for (const char* type : {"U4P4", "U4P4-STAB"}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topology::quad4, type, n, box_placement(n, {0.25, column, 0.0}));
    const std::string deck = "** Draining column\n" + m.deck_text() + unsaturated_soil(0.0, 2.2e6, 0.1, false, 0.6) +
                             "*STEP, NAME=DRAINING, INC=1000\n*TRANSIENT\n 1.0, 5000.0, 1.0e-6, 1000.0\n"
                             "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMIN, PW, 0.0\n*BODYFORCE, INSTANT\n"
                             " SOIL, GRAV, " + num(gravity) + ", 0., -1., 0.\n" + tight_controls +
                             "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*END STEP\n";
    const std::string job = std::string("draining_") + (std::string(type) == "U4P4" ? "u4p4" : "u4p4_stab");
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const double y = m.nodes[static_cast<std::size_t>(p)][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), -gravity * y, 0.05) << "y = " << y;
    }
  }
}

// A strip of eight elements on a drained base, Mohr-Coulomb soil in suction (pw = 0 at the base,
// the water drawn from the start stress), loaded by a point force of 150 on the middle of its top
// over a transient step: points of the loaded elements reach the apex of the cone, where the
// model's tangent is zero. The stabilised types run to the end as the unstabilised one does, with
// a settlement within a fifth of its value (the stabilisation's own storage adds to the
// consolidating strip).
TEST(UnsaturatedUp, StabilisedTypesCarryPlasticSoilWhereTheUnstabilisedOneDoes) {
  const lattice3 n{8, 1, 0};
  double unstabilised = 0.0;
  for (const std::string type : {"U4P4", "U4P4-STAB", "U4P4-STAB-SW"}) {
    SCOPED_TRACE(type);
    const bool swelling = type.ends_with("-SW");
    const mesh_ty m = build_block(topology::quad4, type, n, box_placement(n, {8.0, 1.0, 0.0}));
    int middle = 0;
    for (std::size_t k = 0; k < m.nodes.size(); ++k)
      if (std::abs(m.nodes[k][0] - 4.0) < 1e-9 && std::abs(m.nodes[k][1] - 1.0) < 1e-9)
        middle = static_cast<int>(k) + 1;
    ASSERT_GT(middle, 0);
    std::string material = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" +
                           std::string(swelling ? "3" : "2") +
                           "\n*MECHANICAL=MOHR-COULOMB\n 10000., 0.3, 5., 0.5236, 0.0, 25.\n";
    material += swelling ? "*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n 2.2e6, 100.0\n*DYNAMICVISCOSITY\n 1e-3, 1.8e-5\n"
                         : "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1e-3\n";
    material += isotropic_permeability() + "*HYDRAULIC=VANGENUCHTEN\n " + num(vg_alpha) + ", " + num(vg_n) + "\n";
    if (swelling) material += "*RELATIVE PERMEABILITY=VANGENUCHTEN\n 0.0, 0.0, 1.5\n*SWELLING\n 0.4, 0.8, 0.375\n";
    material += "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n"
                " SOIL, -20., -20., -20.\n";
    const std::string base = "*BOUNDARY\n YMIN, U1, 0.0\n YMIN, U2, 0.0\n YMIN, PW, 0.0\n";
    const std::string deck = "** Point load on a plastic strip\n" + m.deck_text() + "*NSET, NSET=LOADED\n " +
                             std::to_string(middle) + "\n" + material +
                             "*STEP, NAME=REST, INC=100\n*TRANSIENT\n 1.0, 1.0, 0.001, 1.0\n" + base +
                             "*END STEP\n*STEP, NAME=LOAD, INC=1000\n*TRANSIENT\n 0.1, 1.0, 1e-5, 0.1\n" + base +
                             "*CLOAD, AMPLITUDE=DEFAULT\n LOADED, 2, -150.0\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=LOADED\n"
                             " U\n*END STEP\n";
    std::string job = "plastic_strip_" + type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const std::vector<double> top =
        last_print_row(dir / (job + "-print-out") / ("LOADED_node_" + std::to_string(middle) + ".dat"));
    ASSERT_GE(top.size(), 3u);
    EXPECT_DOUBLE_EQ(top[0], 2.0);
    if (type == "U4P4") {
      unstabilised = top[2];
      EXPECT_LT(unstabilised, -0.01);
    } else {
      EXPECT_NEAR(top[2], unstabilised, 0.2 * std::abs(unstabilised));
    }
  }
}

// One element in suction (100 kPa, its effective stress balancing Bishop's share of the suction)
// filled through its top by an inflow of 1e-4 m/s for 1000 s, sealed elsewhere: the water it
// holds, S n V, grows by the inflow q t whatever the increments and whatever derivative of the
// retention curve the Jacobian takes. The increment ends far up the curve (S from 0.31 to about
// 0.58), where the slope at its end is no measure of the water taken up; a first iteration that
// overshoots to saturation must not charge the filling of the pores as no water.
struct inflow_case {
  const char* type;
  topology topo;
  const char* jacobian;  // "" for the default
  int increments;
  bool swelling = false;  // a three-phase swelling material
};

double inflow_water_ratio(const inflow_case& k, bool tight) {
  const double suction = 100.0, e0 = 0.6, rate = 1.0e-4, duration = 1000.0;
  const bool axisymmetric = std::string_view(k.type).find("-AX") != std::string_view::npos;
  const double x0 = axisymmetric ? 1.0 : 0.0;  // an axisymmetric ring from r = 1 to 2
  const lattice3 cells{1, 1, 0};
  const placement box = box_placement(cells, {1.0, 1.0, 0.0});
  const mesh_ty m = build_block(k.topo, k.type, cells, [&](const lattice3& l) {
    point3 x = box(l);
    x[0] += x0;
    return x;
  });
  const double S0 = van_genuchten(suction), sigma = -S0 * suction;
  const std::string swelling = "*RELATIVE PERMEABILITY=VANGENUCHTEN\n 0.0, 0.0, 1.5\n*SWELLING\n 0.4, 0.8, 0.375\n";
  std::string material = unsaturated_soil(0.3, 2.2e6, 0.0, k.swelling, e0, k.swelling ? swelling : "");
  const std::string jacobian_line = "*JACOBIAN=ANALYTICAL\n";
  const std::size_t at = material.find(jacobian_line);
  material.replace(at, jacobian_line.size(),
                   *k.jacobian != '\0' ? "*JACOBIAN=" + std::string(k.jacobian) + "\n" : std::string());
  material += "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-suction) + ", 1.0, " +
              num(-suction) + "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma) + ", " +
              num(sigma) + ", " + num(sigma) + "\n";
  const double dt = duration / k.increments;
  const std::string deck = "** An unsaturated element filled through its top\n" + m.deck_text() +
                           face_surface(m, side::ymax, "TOP") + material + "*STEP, NAME=FILL, INC=1000\n*TRANSIENT\n " +
                           num(dt) + ", " + num(duration) + ", " + num(dt * 1e-4) + ", " + num(dt) + "\n" +
                           (tight ? tight_controls : std::string()) + oedometer_boundary("") +
                           "*DSLOAD, INSTANT\n TOP, FLOW-W, " + num(-rate) +
                           "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT, VOID\n"
                           "*END STEP\n";
  std::string job = "inflow_" + std::string(k.type) + "_" + (*k.jacobian != '\0' ? k.jacobian : "DEFAULT") + "_" +
                    std::to_string(k.increments) + (tight ? "_tight" : "");
  std::replace(job.begin(), job.end(), '-', '_');
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  if (r.status != 0) return 0.0;
  const vtu_file v = last_result(dir, job);
  const double S = v.cell("sat").at(0), e = v.cell("Void ratio").at(0);
  // Per unit area of the top: the grains keep their volume, so V / V0 = (1 + e) / (1 + e0).
  const double n = e / (1.0 + e), n0 = e0 / (1.0 + e0), volume = (1.0 + e) / (1.0 + e0);
  return (S * n * volume - S0 * n0) / (rate * duration);
}

TEST(UnsaturatedUp, AnInflowIsStoredAsWaterInAnyIncrement) {
  // Every unsaturated family and every Jacobian option, tight criteria: the balance holds to the
  // second-order terms of the increment (the porosity and volume of its end).
  std::vector<inflow_case> cases;
  for (const auto& [type, topo] : {std::pair{"U4P4", topology::quad4}, std::pair{"U4P4-AX", topology::quad4},
                                   std::pair{"U4P4-STAB", topology::quad4}, std::pair{"U8P4", topology::quad8}})
    for (const int increments : {1, 2, 4}) cases.push_back({type, topo, "", increments});
  for (const int increments : {1, 4}) cases.push_back({"U4P4-STAB-SW", topology::quad4, "", increments, true});
  for (const char* jacobian : {"ANALYTICAL", "TIME-STEP-CENTERED", "CHORD-SLOPE"})
    for (const int increments : {1, 4}) cases.push_back({"U4P4", topology::quad4, jacobian, increments});
  for (const inflow_case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " " + k.jacobian + " in " + std::to_string(k.increments) + " increments");
    EXPECT_NEAR(inflow_water_ratio(k, true), 1.0, 3e-3);
  }
  // The default criteria keep it within their own tolerance (the increment's water came out
  // 3.6 times the inflow when the slope at the increment's end measured it).
  SCOPED_TRACE("default criteria");
  EXPECT_NEAR(inflow_water_ratio({"U4P4", topology::quad4, "", 1}, false), 1.0, 0.05);
  // The chord slope as the tangent of the stored change of water converged only linearly, and the
  // default criteria accepted 3.5 to 4.5 % more water than came in; the stored change takes the
  // curve's slope at its end as its derivative whatever the option.
  for (const auto& [type, topo] : {std::pair{"U4P4", topology::quad4}, std::pair{"U8P4", topology::quad8}}) {
    SCOPED_TRACE(std::string("chord slope, default criteria, ") + type);
    EXPECT_NEAR(inflow_water_ratio({type, topo, "CHORD-SLOPE", 1}, false), 1.0, 0.01);
  }
}

// The step lines of the three step kinds of the water-balance tables: a transient step, and
// implicit dynamic steps integrated by backward Euler and by HHT.
enum class step_kind { transient, backward_euler, hht };

std::string step_lines(step_kind kind, double dt, double duration) {
  const std::string times = " " + num(dt) + ", " + num(duration) + ", " + num(dt * 1e-4) + ", " + num(dt) + "\n";
  switch (kind) {
    case step_kind::transient:
      return "*TRANSIENT\n" + times;
    case step_kind::backward_euler:
      return "*DYNAMIC\n" + times + "*BACKWARD EULER\n";
    case step_kind::hht:
      return "*DYNAMIC\n" + times + "*HHT\n";
  }
  return {};
}

const char* step_kind_name(step_kind kind) {
  return kind == step_kind::transient ? "transient" : kind == step_kind::backward_euler ? "bwe" : "hht";
}

// The unsaturated families of the water-balance tables, each with the material its type reads.
struct family_case {
  const char* type;
  topology topo;
  enum material_kind { plain, swelling, occluded_air, air_pressure } material = plain;
};

// Soil in suction (van Genuchten, Kw = 2.2e6) for a family: the swelling types take the transfer
// law, the occluded-air type a zero transfer coefficient (no air is trapped, the water-filled
// pores are the water), the u-p-p type the third phase. The full permeability keeps the element's
// saturation uniform, so that the mean of its points is the water it holds.
std::string family_soil(const family_case& k, double e0) {
  if (k.material == family_case::plain) return unsaturated_soil(0.3, 2.2e6, 0.0, false, e0);
  const std::string swelling = "*SWELLING\n 0.4, 0.8, 0.375\n";
  std::string m = unsaturated_soil(0.3, 2.2e6, 0.0, true, e0, k.material == family_case::swelling ? swelling : "");
  const std::string transfer = "*RESIDUALAIRMASSTRANSFER\n 0.2\n";
  m.replace(m.find(transfer), transfer.size(),
            k.material == family_case::occluded_air ? "*RESIDUALAIRMASSTRANSFER\n 0.0\n" : "");
  return m;
}

// The water an element holds per unit of its reference volume: S n V / V0, the grains keeping
// their volume (V / V0 = (1 + e) / (1 + e0)).
double water_held(const vtu_file& v, double e0) {
  const double S = v.cell("sat").at(0), e = v.cell("Void ratio").at(0);
  return S * e / (1.0 + e) * (1.0 + e) / (1.0 + e0);
}

TEST(UnsaturatedUp, EveryIncrementStoresItsInflowWhateverTheStepKind) {
  // One element in suction (100 kPa), held still and sealed but for its top, fed 1e-4 m/s for
  // 1000 s in four increments: after every increment the water it holds has grown by what came in,
  // in transient steps and in dynamic ones under either integrator. The Newmark velocity of the
  // pressure as the storage rate stored half an increment's inflow after the first; the
  // Taylor-Hood types, whose first iteration saw no pressure rate, lost the retention slope and
  // saturated from the water's compressibility alone.
  constexpr double suction = 100.0, e0 = 0.6, rate = 1.0e-4, duration = 1000.0;
  constexpr int increments = 4;
  const family_case families[] = {
      {"U4P4", topology::quad4},
      {"U4P4-AX", topology::quad4},
      {"U4P4-STAB", topology::quad4},
      {"U8P4", topology::quad8},
      {"U8P4-AX", topology::quad8},
      {"U8P4-RED", topology::quad8},
      {"U8P4-STAB1", topology::quad8},
      {"U8P8", topology::quad8},
      {"U4P4-STAB-SW", topology::quad4, family_case::swelling},
      {"U8P4-SWELLING", topology::quad8, family_case::swelling},
      {"U8P4-EXT", topology::quad8, family_case::occluded_air},
      {"U8PP4", topology::quad8, family_case::air_pressure}};
  const double S0 = van_genuchten(suction), sigma = -S0 * suction, dt = duration / increments;
  for (const family_case& k : families)
    for (const step_kind kind : {step_kind::transient, step_kind::backward_euler, step_kind::hht}) {
      SCOPED_TRACE(std::string(k.type) + " " + step_kind_name(kind));
      const bool axisymmetric = std::string_view(k.type).find("-AX") != std::string_view::npos;
      const lattice3 cells{1, 1, 0};
      const placement box = box_placement(cells, {1.0, 1.0, 0.0});
      const mesh_ty m = build_block(k.topo, k.type, cells, [&](const lattice3& l) {
        point3 x = box(l);
        x[0] += axisymmetric ? 1.0 : 0.0;  // a ring from r = 1 to 2
        return x;
      });
      const bool upp = k.material == family_case::air_pressure;
      const std::string deck =
          "** An element fed through its top\n" + m.deck_text() + face_surface(m, side::ymax, "TOP") +
          family_soil(k, e0) + "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-suction) +
          ", 1.0, " + num(-suction) + "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma) + ", " +
          num(sigma) + ", " + num(sigma) + "\n*STEP, NAME=FILL, INC=1000\n" + step_lines(kind, dt, duration) +
          tight_controls + "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n" + (upp ? " ALL, PA, 0.0\n" : "") +
          "*DSLOAD, INSTANT\n TOP, FLOW-W, " + num(-rate) +
          "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT, VOID\n"
          "*END STEP\n";
      std::string job = "increment_inflow_" + std::string(k.type) + "_" + step_kind_name(kind);
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck);
      ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
      const auto frames = read_pvd(dir / (job + ".pvd"));
      ASSERT_GE(frames.size(), static_cast<std::size_t>(increments + 1));  // more where one was cut back
      // Per unit of the top's area (the element is 1 high): stored = inflow.
      double held = S0 * e0 / (1.0 + e0);
      for (std::size_t f = 1; f < frames.size(); ++f) {
        const double now = water_held(read_vtu(dir / frames[f].second), e0);
        EXPECT_NEAR((now - held) / (rate * (frames[f].first - frames[f - 1].first)), 1.0, 2e-3)
            << "increment " << f;
        held = now;
      }
    }
}

TEST(UnsaturatedUp, ARingingColumnStoresItsInflowAtTheDefaultCriteria) {
  // A column of ten elements (1 x 1 m), its weight switched on at the start of an HHT step and fed
  // 0.1 m/s through its top for 0.1 s, sealed elsewhere, at the default criteria: the weight makes
  // the column ring, and the pressure increments of the ringing let the increment and energy
  // criteria pass a correction whose water is a large share of an increment's inflow (U4P4 in
  // suction stored 1.10 times the inflow, its top node saturating in an increment accepted after
  // one iteration, its residual measured against the displacement forces). The water the column
  // holds has grown by the inflow within the tolerance of the pressure field's force criterion
  // (5 %), in suction (20 kPa) and saturated.
  constexpr double e0 = 0.6, rate = 0.1, duration = 0.1, dt = 0.005;
  struct column_case {
    family_case family;
    double suction;
  };
  const column_case cases[] = {{{"U4P4", topology::quad4}, 20.0},
                               {{"U8P4", topology::quad8}, 20.0},
                               {{"U4P4-STAB", topology::quad4}, 20.0},
                               {{"U4P4-SAT", topology::quad4}, 0.0}};
  for (const column_case& k : cases) {
    SCOPED_TRACE(k.family.type);
    const bool saturated = k.suction == 0.0;
    const double S0 = van_genuchten(k.suction), sigma = -S0 * k.suction;
    std::string soil = family_soil(k.family, e0);
    if (saturated) {  // no retention curve
      const std::size_t from = soil.find("*HYDRAULIC"), to = soil.find("*INITIAL CONDITIONS");
      soil.erase(from, to - from);
    }
    const lattice3 cells{1, 10, 0};
    const mesh_ty m = build_block(k.family.topo, k.family.type, cells, box_placement(cells, {1.0, 1.0, 0.0}));
    const std::string deck =
        "** A ringing column fed through its top\n" + m.deck_text() + face_surface(m, side::ymax, "TOP") + soil +
        "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-k.suction) + ", 1.0, " + num(-k.suction) +
        "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma) + ", " + num(sigma) + ", " +
        num(sigma) + "\n*STEP, NAME=FILL, INC=1000\n" + step_lines(step_kind::hht, dt, duration) +
        oedometer_boundary("") + "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*DSLOAD, INSTANT\n TOP, FLOW-W, " +
        num(-rate) + "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n" +
        (saturated ? " VOID\n" : " SAT, VOID\n") + "*END STEP\n";
    std::string job = "ringing_inflow_" + std::string(k.family.type);
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    double held = 0.0;  // per element of 0.1 m3, the grains keeping their volume
    for (std::size_t e = 0; e < static_cast<std::size_t>(v.n_cells); ++e)
      held += 0.1 * (saturated ? 1.0 : v.cell("sat").at(e)) * v.cell("Void ratio").at(e) / (1.0 + e0);
    EXPECT_NEAR((held - S0 * e0 / (1.0 + e0)) / (rate * duration), 1.0, 0.05);
  }
}

TEST(UnsaturatedUp, SealedCompressionUnderNlgeomKeepsTheWater) {
  // One element in suction (100 kPa), sealed, its sides held, its top pushed down 5 % under
  // NLGEOM in one increment and in 64: the grains keep their volume, so the water S e per unit of
  // grain volume stays S0 e0 (within the water's compressibility, Kw = 2.2e6). Taken with both
  // n V and S at the increment's end the balance created 2.4 % of water in one increment, a
  // first-order error in the increment.
  constexpr double suction = 100.0, e0 = 0.6, strain = 0.05;
  const family_case families[] = {{"U4P4", topology::quad4},
                                  {"U4P4-STAB", topology::quad4},
                                  {"U4P4-STAB-AX", topology::quad4},
                                  {"U8P4", topology::quad8},
                                  {"U4P4-STAB-SW", topology::quad4, family_case::swelling},
                                  {"U8P4-SWELLING", topology::quad8, family_case::swelling},
                                  {"U8P4-EXT", topology::quad8, family_case::occluded_air},
                                  {"U8PP4", topology::quad8, family_case::air_pressure}};
  const double S0 = van_genuchten(suction), sigma = -S0 * suction;
  for (const family_case& k : families)
    for (const int increments : {1, 64}) {
      SCOPED_TRACE(std::string(k.type) + " in " + std::to_string(increments) + " increments");
      const lattice3 cells{1, 1, 0};
      const mesh_ty m = build_block(k.topo, k.type, cells, box_placement(cells, {1.0, 1.0, 0.0}));
      const double dt = 1.0 / increments;
      const std::string deck =
          "** A sealed element compressed under NLGEOM\n" + m.deck_text() + family_soil(k, e0) +
          "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-suction) + ", 1.0, " + num(-suction) +
          "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma) + ", " + num(sigma) + ", " +
          num(sigma) + "\n*STEP, NAME=PUSH, INC=1000, NLGEOM\n" + step_lines(step_kind::transient, dt, 1.0) +
          tight_controls + "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " +
          num(-strain) +
          "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT, VOID\n"
          "*END STEP\n";
      std::string job = "sealed_nlgeom_" + std::string(k.type) + "_" + std::to_string(increments);
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck);
      ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
      const vtu_file v = last_result(dir, job);
      const double S = v.cell("sat").at(0), e = v.cell("Void ratio").at(0);
      EXPECT_NEAR(e, (1.0 + e0) * (1.0 - strain) - 1.0, 1e-4);
      EXPECT_NEAR(S * e / (S0 * e0), 1.0, 1e-4);
    }
}

// A column held at a suction of 20 kPa throughout (its top at PW -20, its stress balancing
// Bishop's share of the suction) under a load of 10 kPa: the hysteretic retention curve with both
// main branches set to the van Genuchten curve of a twin deck, and no void-ratio factor, is that
// curve. Both runs give the same pressures and settlements to the printed digit, the drained
// settlement load / E of the column, from the first increment on, where the curve starts between
// its branches.
TEST(UnsaturatedUp, InflowIntoACompressedElementIsStoredUnderSmallStrain) {
  // One element in suction (100 kPa), its sides held, its top pushed down 6 % under small strain
  // while 1e-4 m/s flows in through it for 1000 s in one increment: the water it holds (S n V,
  // V / V0 = (1 + e) / (1 + e0)) grows by the inflow. The pores that take up the change of
  // saturation are n J of the reference volume, not n: with n alone the element lost 4.7 % of
  // the inflow, in proportion to the compression.
  constexpr double suction = 100.0, e0 = 0.6, rate = 1.0e-4, duration = 1000.0, strain = 0.06;
  const family_case families[] = {{"U4P4", topology::quad4},
                                  {"U4P4-STAB", topology::quad4},
                                  {"U8P4", topology::quad8},
                                  {"U8P4-STAB1", topology::quad8},
                                  {"U4P4-STAB-SW", topology::quad4, family_case::swelling},
                                  {"U8P4-EXT", topology::quad8, family_case::occluded_air},
                                  {"U8PP4", topology::quad8, family_case::air_pressure}};
  const double S0 = van_genuchten(suction), sigma = -S0 * suction;
  for (const family_case& k : families)
    for (const step_kind kind : {step_kind::transient, step_kind::backward_euler, step_kind::hht}) {
      SCOPED_TRACE(std::string(k.type) + " " + step_kind_name(kind));
      const lattice3 cells{1, 1, 0};
      const mesh_ty m = build_block(k.topo, k.type, cells, box_placement(cells, {1.0, 1.0, 0.0}));
      const bool upp = k.material == family_case::air_pressure;
      const std::string deck =
          "** An element compressed while it is fed through its top\n" + m.deck_text() +
          face_surface(m, side::ymax, "TOP") + family_soil(k, e0) +
          "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " + num(-suction) + ", 1.0, " + num(-suction) +
          "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma) + ", " + num(sigma) + ", " +
          num(sigma) + "\n*STEP, NAME=FILL, INC=1000\n" + step_lines(kind, duration, duration) + tight_controls +
          "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n" + (upp ? " ALL, PA, 0.0\n" : "") +
          "*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " + num(-strain) + "\n*DSLOAD, INSTANT\n TOP, FLOW-W, " +
          num(-rate) +
          "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT, VOID\n"
          "*END STEP\n";
      std::string job = "compressed_inflow_" + std::string(k.type) + "_" + step_kind_name(kind);
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck);
      ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
      const vtu_file v = last_result(dir, job);
      EXPECT_NEAR(v.cell("Void ratio").at(0), e0 - (1.0 + e0) * strain, 1e-6);
      EXPECT_NEAR((water_held(v, e0) - S0 * e0 / (1.0 + e0)) / (rate * duration), 1.0, 2e-3);
    }
}

TEST(UnsaturatedUp, HystereticCurveWithEqualBranchesIsItsVanGenuchtenTwin) {
  const double a = 0.1, n = 2.5, suction = 20.0;
  const double S0 = std::pow(1.0 + std::pow(a * suction, n), -(1.0 - 1.0 / n)), sigma = -S0 * suction;
  const std::string curves[] = {"*HYDRAULIC=VANGENUCHTEN\n " + num(a) + ", " + num(n) + "\n",
                                "*HYDRAULIC=KARLSRUHE-MODEL\n " + num(a) + ", " + num(n) + ", " + num(a) + ", " +
                                    num(n) + ", 1.0, 1.0, 0.0\n"};
  const lattice3 cells{1, 4, 0};
  for (const char* type : {"U4P4", "U4P4-STAB"}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topology::quad4, type, cells, box_placement(cells, {0.25, height, 0.0}));
    std::vector<std::vector<double>> twin;
    for (std::size_t c = 0; c < 2; ++c) {
      std::string material = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                             "*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", 0.0\n*DENSITY\n 2.65, 1.0\n"
                             "*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n" +
                             isotropic_permeability() + curves[c];
      material += "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, " +
                  num(-suction) + ", 1.0, " + num(-suction) + "\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " +
                  num(sigma) + ", " + num(sigma) + ", " + num(sigma) + "\n";
      const std::string deck = "** A column in suction under a load\n" + m.deck_text() + face_surface(m, side::ymax, "TOP") +
                               material + "*STEP, NAME=LOAD, INC=100\n*TRANSIENT\n 0.1, 1.0, 1e-5, 0.1\n" +
                               oedometer_boundary(" YMAX, PW, " + num(-suction) + "\n") +
                               "*DSLOAD, AMPLITUDE=DEFAULT\n TOP, P, " + num(load) +
                               "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
      std::string job = std::string("twin_") + (c == 0 ? "vg_" : "karlsruhe_") + type;
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = run_deck_or_throw(job, deck);
      std::vector<std::vector<double>> rows;
      for (std::size_t k = 0; k < m.nodes.size(); ++k) {
        rows.push_back(last_print_row(dir / (job + "-print-out") / ("ALL_node_" + std::to_string(k + 1) + ".dat")));
        ASSERT_EQ(rows.back().size(), 5u);
        EXPECT_DOUBLE_EQ(rows.back()[0], 1.0);
        EXPECT_NEAR(rows.back()[2], -load / young * m.nodes[k][1], 1e-3 * load / young * height);
        EXPECT_NEAR(rows.back()[4], -suction, 0.05);
      }
      if (c == 0) twin = rows;
      // Within the six digits the node tables print (a last digit of 1e-9 m in the settlement of
      // 7.5e-4 m is the last iteration's correction, which the two curves' slopes round apart).
      for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t i = 1; i < rows[k].size(); ++i)
          EXPECT_NEAR(rows[k][i], twin[k][i], 2e-6 * (std::abs(twin[k][i]) + 1e-6)) << "node " << k + 1;
    }
  }
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

TEST(UnsaturatedUp, WaterPushedPastSaturationIsKeptWithTrappedAir) {
  // One U8P4-EXT element held still, at a suction of 10 kPa, fed through its top past full
  // saturation (0.045 for the 0.0396 its air space holds): the rest compresses the water, to
  // Kw (n0 Sw0 + q t - n0) / n0 at the end. With air trapped by the wetting (transfer coefficient
  // 1e-3) the bubbles give the water at most what they hold, whatever the increment: the pressure
  // stays within the trapped air's volume (0.4 %) of the run without transfer, in 20 increments
  // as in 100. Their compression taken on the increment's pressure rise lost 9 % of the
  // pressure in 20 increments (the increment that filled the pores gave the bubbles more water
  // than they held).
  constexpr double e0 = 0.6, rate = 0.045, bulk = 2.2e6;
  const lattice3 cells{1, 1, 0};
  const mesh_ty m = build_block(topology::quad8, "U8P4-EXT", cells, box_placement(cells, {1.0, 1.0, 0.0}));
  const auto end_pressure = [&](double transfer, int increments) {
    const double dt = 1.0 / increments;
    const std::string deck =
        "** An occluded-air element fed past saturation\n" + m.deck_text() + face_surface(m, side::ymax, "TOP") +
        "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=3\n*MECHANICAL=LINEAR_ELASTICITY\n"
        " 10000., 0.3\n*DENSITY\n 2.65, 1.0, 0.0012\n*BULKMODULUS\n " + num(bulk) +
        ", 100.\n*DYNAMICVISCOSITY\n 1.0e-6, 1.8e-8\n*PERMEABILITY=ISOTROPIC\n 1.0e-10\n*HYDRAULIC=VANGENUCHTEN\n"
        " 0.05, 2.0\n*RESIDUAL AIR MASS TRANSFER\n " + num(transfer) + "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " +
        num(e0) + "\n*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0., -10., 1., -10.\n*STEP, NAME=FILL, INC=10000\n"
        "*TRANSIENT\n " + num(dt) + ", 1.0, " + num(dt * 1e-3) + ", " + num(dt) +
        "\n*CONTROLS, PW, MODIFY\n 1e-8, 1e-10, 1e-8, 1e-12, 1e-16\n*BOUNDARY\n ALL, U1, 0.\n ALL, U2, 0.\n"
        "*DSLOAD, INSTANT\n TOP, FLOW-W, " + num(-rate) +
        "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*END STEP\n";
    const std::string job = "occluded_fill_" + std::to_string(transfer > 0.0) + "_" + std::to_string(increments);
    return last_result(run_deck_or_throw(job, deck), job).point("Pore water pressure").at(0);
  };
  const double n0 = e0 / (1.0 + e0), Sw0 = 1.0 / std::sqrt(1.25);  // van Genuchten at s = 10
  const double closed = bulk * (n0 * Sw0 + rate - n0) / n0;
  const double without = end_pressure(0.0, 20);
  EXPECT_NEAR(without, closed, 0.01 * closed);
  for (const int increments : {20, 100}) {
    SCOPED_TRACE(std::to_string(increments) + " increments");
    EXPECT_NEAR(end_pressure(1.0e-3, increments), without, 0.006 * without);
  }
}

}  // namespace
}  // namespace radide::verify
