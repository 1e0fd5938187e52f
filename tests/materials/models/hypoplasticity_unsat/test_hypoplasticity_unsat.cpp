// Unsaturated hypoplasticity: the rate equation's closed-form values, the analytical tangent
// against differences, the substep count, the pressure floor, the tangent kinds, failures that
// ask for a cutback, the error file, and wetting under load.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat.h"
#include "materials/saturation.h"
#include "math/double_contraction.h"
#include "math/voigt.h"

namespace radide::hypoplasticity_unsat {
namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.141592653589793;
constexpr double lambda = 0.1, kappa = 0.01, r_dry = 0.5, ei0 = 0.9, pn = 100.0, fb0 = 2.0;

// kappa, nu, lambda, ei0, phic, pn, fb0, r, b, Sat_r
std::vector<double> params() { return {kappa, 0.25, lambda, ei0, pi / 6, pn, fb0, r_dry, 0.0, 0.0}; }

mechanical_ty material(std::vector<double> controls = {1, 1e-4, 0, 1, 2, 0}) {
  mechanical_ty m;
  m.keyword = "HYPOPLASTICITY-UNSAT";
  m.props = params();
  m.nprops = 10;
  m.controls = std::move(controls);
  return m;
}

material_properties props() {
  material_properties p;
  p.collect(params());
  return p;
}

state_variables state(const mat33& T, double e, double S) {
  state_variables s;
  s.tnet = T;
  s.void_ratio = e;
  s.sat = S;
  s.p = std::abs(T[0][0] + T[1][1] + T[2][2]) / 3.0;
  return s;
}

mat33 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

// A point of the model called through its entry.
struct point {
  voigt6 stress{-100, -100, -100, 0, 0, 0};
  std::vector<double> statev = std::vector<double>(9, 0.0);
  mat66 ddsdde{};
  voigt6 dsds{};
  int error = 0;
  saturation_ty sat;

  void call(const mechanical_ty& m, const voigt6& dstran, double dtime = 1.0, int ntens = 6, double s = 0.0,
            double ds = 0.0, int noel = 1) {
    const voigt6 stran = dstran;
    hypoplasticity_unsat(std::span(stress).first(static_cast<std::size_t>(ntens)), statev, ddsdde,
                         std::span(stran).first(static_cast<std::size_t>(ntens)),
                         std::span(dstran).first(static_cast<std::size_t>(ntens)), dtime, ntens,
                         static_cast<int>(statev.size()), m, noel, 1, 1, 1, sat, s, ds,
                         std::span(dsds).first(static_cast<std::size_t>(ntens)), error);
  }
};

TEST(HypoUnsatRates, SaturationBoundingSurfaceAndIsotropicState) {
  const material_properties pr = props();
  // lambda_s: lambda when saturated, lambda r when dry.
  for (const auto& [S, expect] : {std::pair{1.0, lambda}, std::pair{0.0, lambda * r_dry}}) {
    state_variables s = state(diag(-100, -100, -100), 0.8, S);
    int status = -1;
    constitutive_rates(mat33{}, 0.0, pr, 6, s, status);
    EXPECT_EQ(status, status_ok);
    EXPECT_DOUBLE_EQ(s.lambda_s, expect) << S;
  }
  // fb = 1 at p/pe = 1/2 for every fb0 > 1.
  for (double f : {1.1, 2.0, 7.5}) EXPECT_NEAR(bounding_surface_factor(f, 0.5), 1.0, 1e-14) << f;
  // An isotropic stress: m = -delta/sqrt 3 and Y = Y0.
  state_variables s = state(diag(-100, -100, -100), 0.8, 0.0);
  int status = -1;
  const mat33 rate = constitutive_rates(diag(-1e-3, -1e-3, -1e-3), 0.0, pr, 6, s, status);
  ASSERT_EQ(status, status_ok);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.flow_dir[i][j], i == j ? -1.0 / std::sqrt(3.0) : 0.0, 1e-15);
  const double ls = lambda * r_dry, pe = pn * std::exp((ei0 - 0.8) / ls), x = (100.0 / pe) * (100.0 / pe);
  const double kr = ls / kappa, Y0 = x * (kr - 1) / (x * (kr - 1) + 2);
  EXPECT_NEAR(s.y, Y0, 1e-14);
  EXPECT_NEAR(s.pei, pe, 1e-9 * pe);
  // Isotropic compression: dp = K (1 - Y) / (1 - A) d(eps_v), K = (1 + e) p / lambda_s.
  const double A = (kr - 1) / (kr + 1), K = 1.8 * 100.0 / ls;
  EXPECT_NEAR(rate[0][0], -K * (1 - Y0) / (1 - A) * 3e-3, 1e-9 * K);
  EXPECT_NEAR(rate[0][1], 0.0, 1e-12);
}

TEST(HypoUnsatTangents, AnalyticalTangentEqualsTheDifferences) {
  const material_properties pr = props();
  state_variables s = state(diag(-80, -100, -150), 0.75, 0.4);
  s.tnet[0][1] = s.tnet[1][0] = 12.0;
  s.tnet[1][2] = s.tnet[2][1] = -7.0;
  const mat33 D{{{-1e-3, 2e-4, 1e-4}, {2e-4, 3e-4, -5e-4}, {1e-4, -5e-4, -2e-3}}};
  int status = -1;
  constitutive_rates(D, 0.0, pr, 6, s, status);
  ASSERT_EQ(status, status_ok);
  const mat66 numerical = num_diff_stress_strain(D, pr, 6, s, 2);
  const mat66 forward = num_diff_stress_strain(D, pr, 6, s, 1);
  double scale = 0.0;
  for (int i = 0; i < 6; ++i) scale = std::max(scale, std::abs(s.tangent_strain[i][i]));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(numerical[i][j], s.tangent_strain[i][j], 1e-5 * scale) << i << j;
      EXPECT_NEAR(forward[i][j], s.tangent_strain[i][j], 1e-3 * scale) << i << j;
    }
  // The tangent by suction is zero (no wetting term), and needs no evaluation at sdot = 0.
  const voigt6 g = num_diff_stress_suc(pr, 6, 3.0, s, 2);
  for (double v : g) EXPECT_EQ(v, 0.0);
}

TEST(HypoUnsatIntegration, SubstepCount) {
  EXPECT_EQ(substep_count(2.5e-4, 0.35), 25);
  EXPECT_EQ(substep_count(0.2, 0.0), max_substeps);
  EXPECT_EQ(substep_count(0.0, 0.0), 1);
  EXPECT_EQ(substep_count(1e-6, 1.25), 12);
  EXPECT_EQ(substep_count(std::numeric_limits<double>::infinity(), 0.0), max_substeps);
}

TEST(HypoUnsatEntry, PressureFloorAndTangentKinds) {
  // MIN_PRESSURE 10 lifts an isotropic -4 to -10 before the (zero) increment.
  point a;
  a.stress = {-4, -4, -4, 0, 0, 0};
  a.statev[0] = 0.8;
  a.call(material({1, 1e-4, 10, 1, 2, 0}), voigt6{});
  EXPECT_EQ(a.error, 0);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a.stress[i], -10.0);
  EXPECT_DOUBLE_EQ(a.statev[1], 10.0);
  // JACOBI 0: zero tangents; JACOBI 1, 2, 3 agree closely for a small increment.
  const voigt6 de{-1e-5, -2e-5, -3e-5, 1e-5, 0, 0};
  std::array<mat66, 4> d{};
  for (int jacobi = 0; jacobi <= 3; ++jacobi) {
    point b;
    b.statev[0] = 0.8;
    b.call(material({1, 1e-4, 0, static_cast<double>(jacobi), 2, 0}), de);
    ASSERT_EQ(b.error, 0) << jacobi;
    d[static_cast<std::size_t>(jacobi)] = b.ddsdde;
  }
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(d[0][i][j], 0.0);
      EXPECT_NEAR(d[2][i][j], d[1][i][j], 1e-2 * std::abs(d[1][0][0]));
      EXPECT_NEAR(d[3][i][j], d[1][i][j], 1e-2 * std::abs(d[1][0][0]));
    }
  EXPECT_GT(d[1][0][0], 0.0);
}

TEST(HypoUnsatEntry, QuietIncrementAndZeroTimeIncrement) {
  // dtime = 0 and no strain: tangents only (finite: no 0/0), stress and statev untouched.
  point a;
  a.statev = {0.8, 1, 2, 3, 4, 5, 6, 7, 8};
  a.error = 5;
  a.call(material(), voigt6{}, 0.0);
  EXPECT_EQ(a.error, 5);
  EXPECT_EQ(a.statev[1], 1.0);
  EXPECT_EQ(a.stress[0], -100.0);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_TRUE(std::isfinite(a.ddsdde[i][j]));
  EXPECT_GT(a.ddsdde[0][0], 0.0);
  // dtime = 0 with a strain: the increment is taken over a unit pseudo-time.
  point b, c;
  b.statev[0] = c.statev[0] = 0.8;
  const voigt6 de{-1e-4, -1e-4, -1e-4, 0, 0, 0};
  b.call(material(), de, 0.0);
  c.call(material(), de, 1.0);
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(b.stress, c.stress);
  EXPECT_LT(b.stress[0], -100.0);
}

TEST(HypoUnsatEntry, FailuresAskForACutbackAndWriteTheErrorFile) {
  // A zero stress (p = 0, no floor): the rate cannot be evaluated.
  const int elem = 2815001;
  const fs::path file = "ERROR_Material_elem_" + std::to_string(elem) + ".sta";
  fs::remove(file);
  point a;
  a.stress = {};
  a.statev = {0.8, 1, 2, 3, 4, 5, 6, 7, 8};
  a.call(material(), {-1e-4, 0, 0, 0, 0, 0}, 1.0, 6, 0.0, 0.0, elem);
  EXPECT_EQ(a.error, 1);
  EXPECT_EQ(a.stress, voigt6{});
  EXPECT_EQ(a.statev[1], 1.0);
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" ERROR: Rate evaluation failed with status 2\n"), std::string::npos) << text;
  fs::remove(file);
  // A state variable that is not a number: "Detected NaN in statev", stress as it came.
  const int elem2 = 2815002;
  point b;
  b.statev.assign(10, 0.0);
  b.statev[0] = 0.8;
  b.statev[9] = std::numeric_limits<double>::quiet_NaN();
  b.call(material(), {-1e-4, 0, 0, 0, 0, 0}, 1.0, 6, 0.0, 0.0, elem2);
  EXPECT_EQ(b.error, 1);
  EXPECT_EQ(b.stress[0], -100.0);
  EXPECT_EQ(b.statev[1], 0.0);
  const fs::path file2 = "ERROR_Material_elem_" + std::to_string(elem2) + ".sta";
  std::ifstream in2(file2);
  const std::string text2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  EXPECT_NE(text2.find(" ERROR: Detected NaN in statev\n"), std::string::npos) << text2;
  fs::remove(file2);
}

TEST(HypoUnsatErrorFile, Layout) {
  const int elem = 2815003;
  const std::vector<double> statev{0.8, 100, 20, 0.3, 400, 0.05, -90, -100, -110};
  const std::vector<double> stress{-90, -100, -110, 5}, stran{1, 2, 3, 4}, dstran{0.1, 0.2, 0.3, 0.4},
      dsds{0, 0, 0, 0};
  mat66 d{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d[i][j] = 10 * i + j;
  rk_controls k;
  k.collect(std::vector<double>{2, 1e-4, 0, 1, 2});
  const std::vector<double> pr = params();
  error_context c{elem, 2, 3, 7, 4, stress, statev, stran, dstran, dsds, &d, 0.25, 0.01, pr, &k};
  write_material_error_file(c, "Detected NaN in stress");
  const fs::path file = "ERROR_Material_elem_" + std::to_string(elem) + ".sta";
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  fs::remove(file);
  ASSERT_EQ(lines.size(), 77u);  // statev in 3 records, dds_dde in 4
  EXPECT_EQ(lines[0], " " + std::string(78, '='));
  EXPECT_EQ(lines[1], " Hypoplasticity-unsat");
  EXPECT_EQ(lines[4], " TIME: Step = 3, Increment = 7");
  EXPECT_EQ(lines[6], " LOCATION: Element = 2815003, Integration point = 2");
  EXPECT_EQ(lines[8], " ERROR: Detected NaN in stress");
  EXPECT_EQ(lines[12], " The constitutive model returns:");
  EXPECT_EQ(lines[15], " stress (stress) = ");
  EXPECT_EQ(lines[18], " state variables (statev) = ");
  // Nine state variables with ntens 4: records of 4, 4 and 1 numbers.
  EXPECT_EQ(lines[19].size(), 60u);
  EXPECT_EQ(lines[20].size(), 60u);
  EXPECT_EQ(lines[21].size(), 15u);
  EXPECT_EQ(lines[23], " dds_dde (dds_dde) ");
  EXPECT_EQ(lines[24].substr(0, 15), "  0.0000000E+00");
  EXPECT_EQ(lines[24].substr(15, 15), "  0.1000000E+02");  // column by column
  EXPECT_EQ(lines[29], " dds_ddsuc (dds_ddsuc) ");
  EXPECT_EQ(lines[34], " The constitutive model was called with:");
  EXPECT_EQ(lines[43], " Effective degree of saturation (Se%t) ");
  EXPECT_EQ(lines[44], "  0.25000000000000000     ");
  EXPECT_EQ(lines[51], " Materialparameter = ");
  EXPECT_EQ(lines[53].rfind(" kappa: swelling index for (S=1) = ", 0), 0u) << lines[53];
  EXPECT_EQ(lines[66], " Controls for the Runge-Kutta integration = ");
  EXPECT_EQ(lines[68], " Integration Method: 1-> RungeKutta, 2-> ForwardEuler = 2");
  EXPECT_EQ(lines[71], " max_subinc: max. number of Subincrements in Runge-Kutta = 100000");
  EXPECT_EQ(lines[72], " max_iter: max. number of iterations/attempts in Runge-Kutta = 20");
  EXPECT_EQ(lines.back(), "  ");
}

TEST(HypoUnsatEntry, WettingUnderLoadSoftensTowardsTheWetCompressionLine) {
  // A dry point under isotropic load. Wetting (the suction falls from 200 to 0) at zero strain
  // changes no stress (no direct wetting term) but moves the compression line: with r < 1 the wet
  // equivalent pressure is lower, p/pe rises and further compression is softer (the collapse
  // under load). Isotropic compression has the stiffness dp/deps_v = K (1 - Y0) / (1 - A).
  point dry;
  dry.statev[0] = 0.8;
  dry.sat.model = "VANGENUCHTEN";
  dry.sat.parameters = {0.05, 1.6};
  dry.sat.nparams = 2;
  dry.sat.jacobian = "ANALYTICAL";
  dry.sat.Se = dry.sat.Se0 = dry.sat.Sw = dry.sat.Sw0 = 0.2;
  point wetted = dry;
  wetted.call(material(), voigt6{}, 1.0, 6, 0.0, -200.0);
  ASSERT_EQ(wetted.error, 0);
  EXPECT_DOUBLE_EQ(wetted.stress[0], -100.0);
  EXPECT_DOUBLE_EQ(wetted.statev[0], 0.8);
  EXPECT_NEAR(wetted.statev[5], lambda, 1e-12);  // saturated: lambda_s = lambda

  point wet = dry;
  wet.sat.Se = wet.sat.Se0 = wet.sat.Sw = wet.sat.Sw0 = 1.0;
  const voigt6 compress{-1e-6, -1e-6, -1e-6, 0, 0, 0};
  dry.call(material(), compress, 1.0, 6, 200.0, 0.0);
  wet.call(material(), compress, 1.0, 6, 0.0, 0.0);
  ASSERT_EQ(dry.error, 0);
  ASSERT_EQ(wet.error, 0);
  EXPECT_LT(wet.statev[4], dry.statev[4]);  // pe lower when wet
  const auto stiffness = [](const point& a) { return -(a.stress[0] + a.stress[1] + a.stress[2] + 300.0) / 3.0 / 3e-6; };
  EXPECT_LT(stiffness(wet), stiffness(dry));
  for (const point* a : {&dry, &wet}) {
    const double ls = a->statev[5], pe = pn * std::exp((ei0 - 0.8) / ls), x = (100.0 / pe) * (100.0 / pe);
    const double kr = ls / kappa, A = (kr - 1) / (kr + 1), Y0 = x * (kr - 1) / (x * (kr - 1) + 2);
    EXPECT_NEAR(stiffness(*a), 1.8 * 100 / ls * (1 - Y0) / (1 - A), 1e-6 * stiffness(*a));
  }
}

}  // namespace
}  // namespace radide::hypoplasticity_unsat
