// Unsaturated equal-order and swelling u-p elements run through the program (their saturated
// consolidation runs with the other unsaturated types in test_unsaturated_up.cpp): a column
// drained at its base under gravity desaturates from the top, an element dried and wetted by its
// pore pressure follows its retention curve, and a swelling element takes up bound water by its
// transfer law on wetting; swelling hypoplasticity in an oedometer follows its law (free swelling
// under a held load, swelling pressure at a held height) in the three-phase element families and,
// without suction, in a displacement element.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// HYPOPLASTICITY-SWELLING with the manual's typical values: eN, hs, n, kappa_ref, kappa_w, c, b,
// phic (degrees), m1, m2, S_ref, rm.
constexpr std::array<double, 12> sw = {1.2, 2000.0, 0.4, 0.02, 0.05, 0.5, 1.0, 30.0, 2.0, 1.0, 0.3, 0.5};

// One point of an oedometer (lateral strains zero, net stress T = diag(t11, t22, t11), tension
// positive) under the swelling law as the manual states it, integrated by small explicit steps of
// the degree of saturation S and the vertical strain.
struct oedometer_point {
  double t11 = 0, t22 = 0, e = 0, pd = 0, ed = 0;

  // The change of (t11, t22, e, pd, ed) over a step of the vertical strain d22 and of S from S to
  // S + dS (a rate-independent law: rates and steps alike).
  std::array<double, 5> step(double d22, double S, double dS) const {
    const double eN = sw[0], hs = sw[1], n = sw[2], k_ref = sw[3], k_w = sw[4], c = sw[5], b = sw[6];
    const double sphi = std::sin(sw[7] * 3.141592653589793 / 180.0), m1 = sw[8], m2 = sw[9], S_ref = sw[10];
    const double rm = sw[11];
    const auto SE = [&](double x) { return std::max((x - S_ref) / (1.0 - S_ref), 0.0); };
    const std::array<double, 3> T{t11, t22, t11};
    const double trT = T[0] + T[1] + T[2], p = -trT / 3.0;
    std::array<double, 3> dev{};
    double ss = 0.0;
    for (int i = 0; i < 3; ++i) {
      dev[i] = T[i] + p;
      ss += dev[i] * dev[i];
    }
    const double q = std::sqrt(1.5 * ss);
    // Lode measure: 1 in triaxial compression (and at an isotropic stress), -1 in extension.
    const double x =
        ss > 1e-10 ? std::clamp(-std::sqrt(6.0) * 3.0 * dev[0] * dev[1] * dev[2] / std::pow(ss, 1.5), -1.0, 1.0) : 1.0;
    const double se = SE(S), dse = SE(S + dS) - se;
    const double kappa = k_ref + (k_w - k_ref) * se;
    const double pe = e < eN ? hs * std::pow(-std::log(e / eN), 1.0 / n) : 1e-6;
    const double peed = hs * std::pow(-std::log(ed / eN), 1.0 / n);
    const double R = pd / peed, pb = pe * R;
    const double M = 6.0 * sphi * (3.0 + x * sphi) / (9.0 - sphi * sphi);
    const double pc = pb / (1.0 + rm), r = p > pc ? rm : 1.0;
    const double Fy = (p / pc - 1.0) * (p / pc - 1.0) / (r * r) + (q / (M * pc)) * (q / (M * pc)) - 1.0;
    // Centre of the ellipse of the same shape through the stress.
    double pstar = p * (1.0 + (q / (M * p)) * (q / (M * p))) / 2.0;
    if (q / p < M && rm < 1.0)
      pstar = (std::sqrt((p * p * M * M + q * q * (rm * rm - 1.0)) * rm * rm * M * M) - p * M * M) /
              ((rm * rm - 1.0) * M * M);
    const double rs = pstar < p ? rm : 1.0;
    std::array<double, 3> N{};
    double nn = 0.0;
    for (int i = 0; i < 3; ++i) {
      N[i] = 3.0 * dev[i] / (M * M) - 2.0 * (p - pstar) / (3.0 * rs * rs);
      nn += N[i] * N[i];
    }
    for (double& v : N) v /= std::sqrt(nn);
    const double ew = eN * std::exp(-std::pow(p * R / hs, n)), es = ed;
    const double wetting = se * se * (ew - e) * std::max(dse, 0.0);
    const double drying = (1.0 - se) * (1.0 - se) * (es - e) * std::max(-dse, 0.0);
    const double f_sw = b * e / (1.0 + e) * (wetting + drying);
    const double norm_A = std::sqrt(2.0 + 1.66 * 1.66);
    const std::array<double, 3> Dsw{f_sw / norm_A, f_sw * 1.66 / norm_A, f_sw / norm_A};
    const std::array<double, 3> Dm{-Dsw[0], d22 - Dsw[1], -Dsw[2]};
    const double norm_Dm = std::sqrt(Dm[0] * Dm[0] + Dm[1] * Dm[1] + Dm[2] * Dm[2]);
    const double fd = std::exp(m1 * Fy);
    // L : X with L = (p / kappa) (a^2 That x That + F^2 I), That = T / tr T.
    std::array<double, 3> X{}, That{};
    double ThX = 0.0, ts = 0.0;
    for (int i = 0; i < 3; ++i) {
      X[i] = Dm[i] - fd * norm_Dm * N[i];
      That[i] = T[i] / trT;
      ThX += That[i] * X[i];
      ts += (That[i] - 1.0 / 3.0) * (That[i] - 1.0 / 3.0);
    }
    const double tan_psi = std::sqrt(3.0 * ts);
    const double F = std::sqrt(std::abs(tan_psi * tan_psi / 8.0 + (2.0 - tan_psi * tan_psi) /
                                                                      (2.0 + std::sqrt(2.0) * tan_psi * x))) -
                     tan_psi / (2.0 * std::sqrt(2.0));
    const double a = std::sqrt(3.0) * (3.0 - sphi) / (2.0 * std::sqrt(2.0) * sphi);
    const auto dT = [&](int i) { return p / kappa * (a * a * That[i] * ThX + F * F * X[i]); };
    const double lambda_d = ed / (1.0 + ed) * n * std::pow(peed / hs, n);
    const double trDm = Dm[0] + Dm[1] + Dm[2], trDsw = Dsw[0] + Dsw[1] + Dsw[2], ratio = std::pow(p / pd, m2);
    const double dpd = -(pd / lambda_d) * ratio * trDm +
                       std::max(S * S * trDsw / (c * (ew - es)) - S * trDm, 0.0) * (peed - pd) / lambda_d;
    return {dT(0), dT(1), (1.0 + e) * d22, dpd, (1.0 + e) * ratio * trDm};
  }

  // From S0 to S1 with the vertical net stress going linearly to t22_end (held_height false) or
  // the height held (true); returns the vertical strain.
  double run(double S0, double S1, double t22_end, bool held_height) {
    const int steps = 20000;
    const double dS = (S1 - S0) / steps, dt22 = (t22_end - t22) / steps;
    double strain = 0.0;
    for (int k = 0; k < steps; ++k) {
      const double S = S0 + k * dS;
      double d22 = 0.0;
      if (!held_height) {
        // The vertical strain of the step that gives the vertical stress step: bisection.
        const auto miss = [&](double d) { return step(d, S, dS)[1] - dt22; };
        double lo = -1e-3, hi = 1e-3;
        while (miss(lo) > 0.0) lo *= 2.0;
        while (miss(hi) < 0.0) hi *= 2.0;
        for (int i = 0; i < 80; ++i) (miss(0.5 * (lo + hi)) < 0.0 ? lo : hi) = 0.5 * (lo + hi);
        d22 = 0.5 * (lo + hi);
      }
      const std::array<double, 5> d = step(d22, S, dS);
      t11 += d[0];
      t22 += d[1];
      e += d[2];
      pd += d[3];
      ed += d[4];
      strain += d22;
    }
    return strain;
  }
};

// Three-phase soil of swelling hypoplasticity: the retention curve, permeability and swelling law
// of unsaturated_soil.
std::string swelling_soil() {
  std::string soil = unsaturated_soil(0.2, 2.2e6);
  const std::size_t from = soil.find("*MECHANICAL=LINEAR_ELASTICITY\n"), to = soil.find("*DENSITY");
  std::string model = "*MECHANICAL=HYPOPLASTICITY-SWELLING\n";
  for (std::size_t i = 0; i < sw.size(); ++i)
    model += (i == 0 || i == 8 ? " " : ", ") + num(sw[i]) + (i == 7 ? ",\n" : "");
  soil.replace(from, to - from, model + "\n");
  return soil;
}

const std::string swelling_start = "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.6\n SOIL, PD, 100.\n"
                                   " SOIL, ED, 0.6\n";

TEST(UnsaturatedSwellingUp, ElementWithoutVoidRatioStopsAtTheStart) {
  // The water balance of these elements takes its porosity from the element's void ratio, not from
  // a model's state variable VOID_RATIO: without TYPE=VOIDRATIO the swelling element met 0 / 0 in
  // its permeability, and the others ran holding no water. The run stops before the first
  // increment, naming the element and the keyword.
  const lattice3 n{1, 1, 0};
  for (const auto& [job, topo, type] : {std::tuple{"no_void_ratio_u4p4_stab_sw", topology::quad4, "U4P4-STAB-SW"},
                                        std::tuple{"no_void_ratio_u4p4", topology::quad4, "U4P4"},
                                        std::tuple{"no_void_ratio_u6p3_swelling", topology::tri6, "U6P3-SWELLING"}}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topo, type, n, box_placement(n, {1.0, 1.0, 0.0}));
    std::string soil = swelling_soil();
    soil.erase(soil.find("*INITIAL CONDITIONS, TYPE=VOIDRATIO"));
    const std::string deck = m.deck_text() + soil + swelling_start +
                             "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
                             "*STEP, NAME=HOLD\n*STATIC\n 0.5, 1.0, 0.1, 0.5\n*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n"
                             " ALL, PW, 0.0\n*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / (std::string(job) + ".log"));
    const std::string stop = "Element 1 of type " + std::string(type) + " has no initial void ratio";
    EXPECT_NE(log.find(stop), std::string::npos) << log;
    EXPECT_NE(log.find("*INITIAL CONDITIONS, TYPE=VOIDRATIO"), std::string::npos) << log;
    EXPECT_EQ(slurp(dir / (std::string(job) + ".msg")).find("Increment = 1"), std::string::npos);
  }
}

TEST(UnsaturatedSwellingUp, SwellingHypoplasticityOedometerFollowsItsLaw) {
  // One element in an oedometer (sides and base held), net stress -50 at the start, isotropic:
  // inside the yield ellipse of PD = 100. The pore pressure of every node goes from -s0 to 0 (the
  // last half of the step from -100 when s0 = 1000), so the soil wets to S = 1; the initial
  // effective stress -50 - chi s0 puts the net stress in balance with the vertical load 50. Free
  // swelling under the held load, or the swelling pressure at a held height, against the law
  // integrated at one point over the same saturation path.
  constexpr double t_start = -50.0;
  struct wetting {
    const char* job;
    topology topo;
    const char* type;
    double s0;
    bool held_height;
  };
  for (const wetting& w : {wetting{"swell_free_u4p4_stab_sw", topology::quad4, "U4P4-STAB-SW", 100.0, false},
                           wetting{"swell_free_1000_u4p4_stab_sw", topology::quad4, "U4P4-STAB-SW", 1000.0, false},
                           wetting{"swell_free_u4p4_stab", topology::quad4, "U4P4-STAB", 100.0, false},
                           wetting{"swell_free_u8p4_swelling", topology::quad8, "U8P4-SWELLING", 100.0, false},
                           wetting{"swell_pressure_u4p4_stab_sw", topology::quad4, "U4P4-STAB-SW", 100.0, true},
                           wetting{"swell_pressure_u3p3_stab_sw", topology::tri3, "U3P3-STAB-SW", 1000.0, true}}) {
    SCOPED_TRACE(w.type);
    const lattice3 n{1, 1, 0};
    const mesh_ty m = build_block(w.topo, w.type, n, box_placement(n, {1.0, 1.0, 0.0}));
    const double S0 = van_genuchten(w.s0), sigma0 = t_start - S0 * w.s0;  // chi = Se = S (no residual)
    const std::string amplitude =
        w.s0 > 100.0 ? " 0.0, 1.0, 0.5, " + num(100.0 / w.s0) + ", 1.0, 0.0\n" : " 0.0, 1.0, 1.0, 0.0\n";
    const std::string top = w.held_height ? "*BOUNDARY\n YMAX, U2, 0.0\n" : "*DLOAD, INSTANT\n SOIL, P3, 50.\n";
    const std::string deck =
        "** Wetting in an oedometer\n" + m.deck_text() + swelling_soil() + swelling_start +
        "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma0) + ", " + num(sigma0) + ", " +
        num(sigma0) +
        "\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, " + num(-w.s0) + ", 1.0, " + num(-w.s0) +
        "\n*AMPLITUDE, NAME=WET, TYPE=TABULAR\n" + amplitude +
        "*STEP, NAME=WETTING, INC=1000\n*STATIC\n 0.025, 1.0, 1.0e-5, 0.025\n"
        "*CONTROLS, U, MODIFY\n 1e-5, 1e-8, 1e-6, 1e-12, 1e-14\n"
        "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n" +
        top + "*BOUNDARY, AMPLITUDE=WET\n ALL, PW, " + num(-w.s0) +
        "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n"
        "*END STEP\n";
    const fs::path dir = scratch_directory(w.job);
    const run_result r = run_deck(dir, w.job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(w.job) + ".log"));
    const vtu_file v = last_result(dir, w.job);
    oedometer_point law{t_start, t_start, 0.6, 100.0, 0.6};
    const double strain = law.run(S0, 1.0, t_start, w.held_height);
    double top_u2 = 0.0;
    for (int k = 0; k < v.n_points; ++k)
      if (std::abs(m.nodes[static_cast<std::size_t>(k)][1] - 1.0) < 1e-9) top_u2 = v.point("Displacement").at(k, 1);
    // Saturated at the end: the net stress is the effective stress.
    EXPECT_NEAR(v.point("Pore water pressure").at(0), 0.0, 1e-9);
    const double s11 = v.cell("Stress 11").at(0), s22 = v.cell("Stress 22").at(0), e = v.cell("mat-void_ratio").at(0);
    EXPECT_NEAR(s11, law.t11, 0.01 * std::abs(law.t11));
    EXPECT_NEAR(s22, law.t22, 0.01 * std::abs(law.t22));
    EXPECT_NEAR(e, law.e, 0.01 * (law.e - 0.6) + 1e-9);
    EXPECT_NEAR(top_u2, strain, 0.005 * std::abs(strain) + 1e-9);
    if (w.held_height) EXPECT_LT(law.t22, 1.5 * t_start);  // a swelling pressure well above the start
    else EXPECT_GT(strain, 0.01);                           // a swelling strain of some per cent
  }
}

TEST(UnsaturatedSwellingUp, SwellingHypoplasticityLoadedWithoutWettingFollowsItsLaw) {
  // The vertical load of the oedometer raised from 50 to 90 at a constant suction of 1000 in the
  // three-phase element (S = 0.1, below S_ref: no swelling), and with no suction in a displacement
  // element (S = 0): each follows the law at its own degree of saturation, which enters the pd
  // rate.
  constexpr double t_start = -50.0, t_end = -90.0;
  const lattice3 n{1, 1, 0};
  for (const auto& [job, type, suction] : {std::tuple{"swell_load_u4p4_stab_sw", "U4P4-STAB-SW", 1000.0},
                                           std::tuple{"swell_load_u4_solid", "U4-SOLID", 0.0}}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topology::quad4, type, n, box_placement(n, {1.0, 1.0, 0.0}));
    const bool three_phase = suction > 0.0;
    const double S = three_phase ? van_genuchten(suction) : 0.0, sigma0 = t_start - S * suction;
    std::string soil = swelling_soil();
    if (!three_phase) {
      soil = soil.substr(0, soil.find("*DENSITY")) + "*DENSITY\n 2.0\n";
      soil.replace(soil.find(", PHASES=3"), 10, "");
    }
    const std::string pressure =
        three_phase ? "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, " + num(-suction) + ", 1.0, " +
                          num(-suction) + "\n"
                    : "";
    const std::string held_pressure = three_phase ? "*BOUNDARY\n ALL, PW, " + num(-suction) + "\n" : "";
    const std::string deck =
        "** Oedometric loading\n" + m.deck_text() + soil + swelling_start +
        "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma0) + ", " + num(sigma0) + ", " +
        num(sigma0) +
        "\n" + pressure + "*AMPLITUDE, NAME=LOAD, TYPE=TABULAR\n 0.0, " + num(t_start / t_end) +
        ", 1.0, 1.0\n*STEP, NAME=LOADING, INC=1000\n*STATIC\n 0.025, 1.0, 1.0e-5, 0.025\n"
        "*CONTROLS, U, MODIFY\n 1e-5, 1e-8, 1e-6, 1e-12, 1e-14\n"
        "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n" +
        held_pressure + "*DLOAD, AMPLITUDE=LOAD\n SOIL, P3, " + num(-t_end) +
        "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n"
        "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const vtu_file v = last_result(dir, job);
    oedometer_point law{t_start, t_start, 0.6, 100.0, 0.6};
    const double strain = law.run(S, S, t_end, false);
    double top_u2 = 0.0;
    for (int k = 0; k < v.n_points; ++k)
      if (std::abs(m.nodes[static_cast<std::size_t>(k)][1] - 1.0) < 1e-9) top_u2 = v.point("Displacement").at(k, 1);
    // Net stress: the effective stress plus chi s (chi = S here).
    const double t11 = v.cell("Stress 11").at(0) + S * suction, t22 = v.cell("Stress 22").at(0) + S * suction;
    EXPECT_NEAR(t22, t_end, 0.002 * std::abs(t_end));
    EXPECT_NEAR(t11, law.t11, 0.01 * std::abs(law.t11));
    EXPECT_NEAR(top_u2, strain, 0.01 * std::abs(strain));
    EXPECT_NEAR(v.cell("mat-void_ratio").at(0), law.e, 0.01 * std::abs(law.e - 0.6));
  }
}

TEST(UnsaturatedSwellingUp, SwellingHypoplasticityWettedByAnInflowStoresWhatEnters) {
  // The oedometer of swelling hypoplasticity (net stress -50, suction 100) wetted through its top
  // by 0.05 m/s for 1 s: at a held height and, for the triangles, under a held load. The water it
  // holds grows by the inflow whatever the increments, and the stress the wetting leaves is the
  // same in 1, 4 and 16 increments. The transfer into swelling water counted as a source filled
  // the pores: the element saturated on 5 times the inflow and its stress changed with the
  // increment count. The full permeability keeps the element's saturation uniform.
  constexpr double t_start = -50.0, s0 = 100.0, rate = 0.05, e0 = 0.6;
  struct wetting {
    const char* type;
    topology topo;
    bool held_height;
  };
  const wetting cases[] = {{"U8P4-SWELLING", topology::quad8, true},
                           {"U8P4-AX-SWELLING", topology::quad8, true},
                           {"U8P4-RED-SWELLING", topology::quad8, true},
                           {"U6P3-SWELLING", topology::tri6, true},
                           {"U6P3-SWELLING", topology::tri6, false}};
  std::string soil = swelling_soil();
  const std::size_t kr = soil.find("*RELATIVE PERMEABILITY");
  soil.erase(kr, soil.find("*SWELLING") - kr);
  const std::string permeability_line = "*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n";
  soil.replace(soil.find(permeability_line), permeability_line.size(), "*PERMEABILITY=ISOTROPIC\n 1e-3\n");
  const double S0 = van_genuchten(s0), sigma0 = t_start - S0 * s0;
  for (const wetting& w : cases) {
    double stress_16 = 0.0;
    for (const int increments : {16, 1, 4}) {
      SCOPED_TRACE(std::string(w.type) + (w.held_height ? " held" : " loaded") + " in " +
                   std::to_string(increments) + " increments");
      const lattice3 n{1, 1, 0};
      const mesh_ty m = build_block(w.topo, w.type, n, box_placement(n, {1.0, 1.0, 0.0}));
      const face_load_text load = face_pressure(m, side::ymax, "LOAD", -t_start, "INSTANT");
      const std::string top = w.held_height ? "*BOUNDARY\n YMAX, U2, 0.0\n" : load.loads;
      const double dt = 1.0 / increments;
      const std::string deck =
          "** Wetting by an inflow in an oedometer\n" + m.deck_text() + face_surface(m, side::ymax, "TOP") +
          (w.held_height ? std::string() : load.sets) + soil + swelling_start +
          "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(sigma0) + ", " + num(sigma0) + ", " +
          num(sigma0) + "\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, " + num(-s0) + ", 1.0, " +
          num(-s0) + "\n*STEP, NAME=WETTING, INC=1000\n*TRANSIENT\n " + num(dt) + ", 1.0, " + num(dt * 1e-4) + ", " +
          num(dt) +
          "\n*CONTROLS, U, MODIFY\n 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n*CONTROLS, PW, MODIFY\n"
          " 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n" +
          top + "*DSLOAD, INSTANT\n TOP, FLOW-W, " + num(-rate) +
          "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n S, SAT, VOID\n"
          "*END STEP\n";
      std::string job = "inflow_wetting_" + std::string(w.type) + (w.held_height ? "_held_" : "_loaded_") +
                        std::to_string(increments);
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck);
      ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
      const vtu_file v = last_result(dir, job);
      // The water of the elements per unit of the top's area (the oedometer is 1 high and the
      // elements of equal size): S n V / V0, the grains keeping their volume.
      double held = 0.0, s22 = 0.0;
      for (int c = 0; c < v.n_cells; ++c) {
        const auto cell = static_cast<std::size_t>(c);
        const double S = v.cell("sat").at(cell), e = v.cell("Void ratio").at(cell);
        held += S * e / (1.0 + e0) / v.n_cells;
        s22 += v.cell("Stress 22").at(cell) / v.n_cells;
      }
      EXPECT_NEAR((held - S0 * e0 / (1.0 + e0)) / rate, 1.0, 2e-3);
      if (increments == 16) stress_16 = s22;
      else EXPECT_NEAR(s22, stress_16, 0.01 * std::abs(stress_16));
    }
  }
}

}  // namespace
}  // namespace radide::verify
