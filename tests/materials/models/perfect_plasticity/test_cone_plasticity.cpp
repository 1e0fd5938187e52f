#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/models/perfect_plasticity/cone_plasticity.h"
#include "materials/models/perfect_plasticity/general_plasticity.h"
#include "materials/models/perfect_plasticity/invariants6.h"
#include "materials/models/perfect_plasticity/mohr_coulomb.h"
#include "materials/models/support/model_checks.h"

using namespace radide;
using radide::testing_support::fd_tangent_deviation;
using radide::testing_support::deviatoric_increment;
using radide::testing_support::rotated_stress;
using radide::testing_support::stress_on_surface;

namespace {

constexpr double deg = std::numbers::pi / 180.0;

mechanical_ty cone_material(const char* keyword, std::vector<double> props, double return_mapping = 1.0,
                            double tol_yield = 1e-4) {
  mechanical_ty m;
  m.keyword = keyword;
  m.props = std::move(props);
  m.nprops = static_cast<int>(m.props.size());
  m.control_names = {"TOL_YIELD", "MIN_PRESSURE", "RETURN_MAPPING"};
  m.controls = {tol_yield, 0.5, return_mapping};
  return m;
}

// Runs MOHR-COULOMB (sel < 0) or the general plasticity model `sel`.
struct cone_run {
  mechanical_ty mech;
  int sel = -1;
  int ncomp = 6;
  const double* fos = nullptr;
  bool share = false;  // the tangent weighted by the flow share
  std::vector<double> statev = std::vector<double>(20, 0.0);
  bool ok = true;

  voigt6 update(voigt6 stress, const voigt6& dstrain, mat66& tangent) {
    statev.assign(20, 0.0);
    statev[0] = 0.6;
    tangent = mat66{};
    ok = sel < 0 ? mohr_coulomb(7, 2, 15, 3, ncomp, statev, mech, dstrain, stress, tangent, fos, share)
                 : general_plasticity(7, 2, 15, 3, ncomp, statev, mech, dstrain, stress, tangent, sel, fos, share);
    return stress;
  }
};

mat66 elastic(double E, double nu) {
  mat66 D{};
  const double G = E / (2 * (1 + nu)), l = nu * E / ((1 + nu) * (1 - 2 * nu));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D[i][j] = l;
    D[i][i] = l + 2 * G;
    D[i + 3][i + 3] = G;
  }
  return D;
}

TEST(ConeSurfaces, KnownStressesLieOnTheSurfaces) {
  // Drucker-Prager, phi = 30 degrees, c = 0: triaxial compression with sigma_a / sigma_r = 3.
  const double s = 0.5, M = 6 * s / (std::sqrt(3.0) * (3 - s));
  const cone_shape dp = general_plasticity_shape(0, s, M);
  EXPECT_NEAR(general_plasticity_yield({-1, -1, -3, 0, 0, 0}, M, 0.0, dp), 0.0, 1e-12);
  // X cos(omega) of the smooth sections: 1 on the compression meridian (the Drucker-Prager value),
  // 1.4 = (3 + sin phi)/(3 - sin phi) in extension for Matsuoka-Nakai, about 1.28 for Lade-Duncan.
  struct meridian_case {
    int sel;
    double extension;
    double tol;
  };
  for (const meridian_case& c : {meridian_case{2, 1.4, 1e-9}, meridian_case{1, 1.28, 5e-3}, meridian_case{3, 1.4, 1e-9}}) {
    SCOPED_TRACE(c.sel);
    const cone_shape sh = general_plasticity_shape(c.sel, s, M);
    const double sqJ2 = 1.0;  // deviator of unit sqrt(J2) with p = 0: f = X sqrt(J2) cos(omega)
    const voigt6 compression{-2 / std::sqrt(3.0) * sqJ2, 1 / std::sqrt(3.0) * sqJ2, 1 / std::sqrt(3.0) * sqJ2, 0, 0, 0};
    const voigt6 extension{2 / std::sqrt(3.0) * sqJ2, -1 / std::sqrt(3.0) * sqJ2, -1 / std::sqrt(3.0) * sqJ2, 0, 0, 0};
    EXPECT_NEAR(general_plasticity_yield(compression, M, 0.0, sh), 1.0, 1e-9);
    EXPECT_NEAR(general_plasticity_yield(extension, M, 0.0, sh), c.extension, c.tol);
  }
  // Below the sine threshold the smooth sections are the Drucker-Prager cone.
  const double tiny = std::sin(0.0005), Mt = 6 * tiny / (std::sqrt(3.0) * (3 - tiny));
  const cone_shape md = general_plasticity_shape(2, tiny, Mt);
  EXPECT_NEAR(general_plasticity_yield({1, -1, 0, 0.3, 0, 0}, Mt, 0.0, md),
              general_plasticity_yield({1, -1, 0, 0.3, 0, 0}, Mt, 0.0, general_plasticity_shape(0, tiny, Mt)), 1e-12);
  // Mohr-Coulomb on the hydrostatic axis: f = sin(phi) (p - 0.95 c cot(phi)).
  mohr_coulomb_constants k;
  k.t = theta_constants(25 * deg);
  k.sin_phi = 0.5;
  k.cos_phi = std::sqrt(0.75);
  k.c = 10;
  const double a = 0.05 * 10 * k.cos_phi / 0.5;
  k.a2_sin2_phi = a * a * 0.25;
  EXPECT_NEAR(mohr_coulomb_yield({0, 0, 0, 0, 0, 0}, k), -8.2272, 1e-4);
  EXPECT_NEAR(mohr_coulomb_yield({-20, -20, -20, 0, 0, 0}, k), 0.5 * (-20 - 0.95 * 10 * std::sqrt(3.0)), 1e-12);
}

TEST(ConeSurfaces, YieldValuesDoNotDependOnTheOrientation) {
  // The same principal stresses in a general orientation (all three shears non-zero) give the
  // same yield value as the principal form: the shear components sit in their own places.
  const voigt6 principal{-120, -70, -30, 0, 0, 0};
  const voigt6 turned = rotated_stress(-120, -70, -30);
  ASSERT_GT(std::abs(turned[4]), 1.0);
  ASSERT_GT(std::abs(turned[5]), 1.0);
  mohr_coulomb_constants k;
  k.t = theta_constants(25 * deg);
  k.sin_phi = std::sin(35 * deg);
  k.cos_phi = std::cos(35 * deg);
  k.c = 5;
  k.a2_sin2_phi = 0.01;
  EXPECT_NEAR(mohr_coulomb_yield(turned, k), mohr_coulomb_yield(principal, k), 1e-10);
  for (int sel : {0, 1, 2}) {
    const double s = std::sin(35 * deg), M = 6 * s / (std::sqrt(3.0) * (3 - s));
    const cone_shape sh = general_plasticity_shape(sel, s, M);
    EXPECT_NEAR(general_plasticity_yield(turned, M, 3.0, sh), general_plasticity_yield(principal, M, 3.0, sh), 1e-10);
  }
}

TEST(ConeSurfaces, MohrCoulombHessianInClosedFormMatchesDualNumbers) {
  // The closed-form second derivatives against those of the gradient evaluated with dual numbers,
  // for states in the Lode-angle band (about 4 and 0 degrees), beyond it (about -28 and +28), on a
  // meridian (-30), on the hydrostatic axis, principal and turned (all shears non-zero), for the
  // yield function and the potential of friction, Tresca and a large apex rounding. (A turned
  // hydrostatic state keeps a deviator of rounding size, where the second derivatives are noise.)
  const std::array<double, 7> t25 = theta_constants(25 * deg), t29 = theta_constants(29.5 * deg);
  struct surface_case {
    const std::array<double, 7>* t;
    double sa, a2s2;
  };
  const surface_case surfaces[] = {{&t25, std::sin(30 * deg), 0.3}, {&t25, std::sin(10 * deg), 0.02},
                                   {&t29, 0.0, 0.0}, {&t29, std::sin(40 * deg), 400.0}};
  const std::array<double, 3> principal[] = {{-120, -70, -30}, {-40, -50, -60}, {-100, -97, -30},
                                             {-100, -33, -30}, {-100, -100, -30}, {-60, -60, -60}};
  for (const surface_case& c : surfaces)
    for (const auto& p : principal)
      for (bool turned : {false, true}) {
        if (turned && p[0] == p[2]) continue;
        SCOPED_TRACE(std::to_string(c.sa) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                     std::to_string(p[2]) + (turned ? " turned" : ""));
        const voigt6 s = turned ? rotated_stress(p[0], p[1], p[2]) : voigt6{p[0], p[1], p[2], 0, 0, 0};
        const mat66 H = mohr_coulomb_hessian(s, *c.t, c.sa, c.a2s2);
        const mat66 ref = mohr_coulomb_hessian_by_dual_numbers(s, *c.t, c.sa, c.a2s2);
        double scale = 0.0;
        for (const auto& row : ref)
          for (double v : row) scale = std::max(scale, std::abs(v));
        if (p[0] == p[2]) {
          EXPECT_EQ(scale, 0.0);  // the gradient is constant on the hydrostatic axis
        } else {
          EXPECT_GT(scale, 1e-4);
        }
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 6; ++j) EXPECT_NEAR(H[i][j], ref[i][j], 1e-12 * scale) << i << "," << j;
      }
}

TEST(ConePlasticity, ReturnedTangentsMatchFiniteDifferences) {
  struct tangent_case {
    const char* keyword;
    int sel;
    double return_mapping;
  };
  for (const tangent_case& c : {tangent_case{"MOHR-COULOMB", -1, 1.0}, tangent_case{"MOHR-COULOMB", -1, 0.0},
                                tangent_case{"DRUCKER-PRAGER", 0, 0.0}, tangent_case{"LADE-DUNCAN", 1, 1.0},
                                tangent_case{"MATSUOKA-NAKAI", 2, 0.0}}) {
    SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.return_mapping));
    cone_run run;
    run.sel = c.sel;
    // A tight yield tolerance: the tangent is that of the converged return (f = 0), while an
    // increment this small would otherwise end within the default tolerance after one correction.
    run.mech = c.sel < 0 ? cone_material(c.keyword, {1e4, 0.3, 10, 30 * deg, 10 * deg, 25}, c.return_mapping, 1e-10)
                         : cone_material(c.keyword, {1e4, 0.3, 10, 30 * deg, 10 * deg}, c.return_mapping, 1e-10);
    mat66 D;
    const voigt6 s0 = stress_on_surface(rotated_stress(-160, -80, -50), 3.0,
                                        [&](const voigt6& s) { return run.update(s, voigt6{}, D) == s; });
    // A small loading increment along the deviator (one subincrement, plastic).
    const voigt6 de = deviatoric_increment(s0, 1e-8);
    const voigt6 s1 = run.update(s0, de, D);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.statev[4], 1.0);  // plastic
    mat66 scratch;
    const double dev = fd_tangent_deviation([&](const voigt6& d) { return run.update(s0, d, scratch); }, de, D, 6, 1e-11);
    EXPECT_LT(dev, 1e-5);
    EXPECT_NE(s1, s0);
  }
}

// An increment of many subincrements with associated flow: the tangent is the derivative of the
// stress the last subincrement reaches, through every one before it (central differences of the
// stress). Points inside the surface, on a smooth face, in the smoothed edge band, outside it (a
// reduced strength), reaching it within the increment and going beyond the apex; 3D, plane strain
// and axisymmetric components (the leading four); the cutting plane and the closest point. A tight
// yield tolerance keeps the number of corrections of each return from jumping between the
// differenced calls. The cutting plane's return differs from the closest point's, whose derivative
// the tangent takes, at second order in the subincrement: it shows where the surface bends most.
TEST(ConePlasticity, TangentOfManySubincrementsIsTheDerivativeOfTheirStress) {
  struct chain_case {
    const char* name;
    int sel;           // -1 MOHR-COULOMB, 0 DRUCKER-PRAGER, 2 MATSUOKA-NAKAI
    double phi;        // degrees, the dilatancy angle the same
    int ncomp;
    double return_mapping;
    voigt6 principal;  // principal stresses (the first three) before turning
    double scale;      // of the deviator: 1 on the surface
    double load;       // strain along the deviator (loading for load > 0)
    voigt6 turn;       // strain added across it
    double plastic;    // the plastic flag the increment ends with
    double tolerance;
  };
  const voigt6 general{-160, -80, -50, 0, 0, 0}, edge{-160, -79.5, -80, 0, 0, 0}, apex{-1, -1, -1, 0, 0, 0};
  const voigt6 turn3{3e-5, -5e-5, 2e-5, 6e-5, -4e-5, 3e-5}, turn2{3e-5, -5e-5, 0, 6e-5, 0, 0};
  const chain_case cases[] = {
      {"elastic", -1, 30, 6, 1, general, 0.5, 2e-5, turn3, 0.0, 1e-8},
      {"face", -1, 30, 6, 1, general, 1.0, 1e-4, turn3, 1.0, 1e-6},
      {"face, closest point", -1, 30, 6, 0, general, 1.0, 1e-4, turn3, 1.0, 1e-6},
      {"edge band", -1, 30, 6, 1, edge, 1.0, 1e-4, turn3, 1.0, 1e-4},
      {"edge band, closest point", -1, 30, 6, 0, edge, 1.0, 1e-4, turn3, 1.0, 1e-6},
      {"reaching the surface", -1, 30, 6, 1, general, 0.97, 6e-4, turn3, 1.0, 1e-6},
      {"outside", -1, 30, 4, 1, general, 1.05, 1e-5, turn2, 1.0, 1e-6},
      {"outside, unloading", -1, 30, 4, 1, general, 1.05, -1e-5, turn2, 0.0, 1e-6},
      {"tresca, plane strain", -1, 0, 4, 1, general, 0.95, 8e-4, turn2, 1.0, 1e-6},
      {"plane strain", -1, 30, 4, 1, general, 1.0, 1e-4, turn2, 1.0, 1e-6},
      {"axisymmetric", -1, 30, 4, 1, general, 0.99, 1e-4, {3e-5, -5e-5, 4e-5, 6e-5, 0, 0}, 1.0, 1e-6},
      {"drucker-prager", 0, 30, 6, 1, general, 1.0, 1e-4, turn3, 1.0, 1e-6},
      {"drucker-prager, plane strain", 0, 30, 4, 1, general, 0.98, 5e-4, turn2, 1.0, 1e-6},
      {"matsuoka-nakai", 2, 30, 6, 1, general, 1.0, 1e-4, turn3, 1.0, 1e-4},
      {"matsuoka-nakai, closest point", 2, 30, 6, 0, general, 1.0, 1e-4, turn3, 1.0, 1e-6},
      {"apex", -1, 30, 6, 1, apex, 1.0, 0.0, {1.05e-3, 1e-3, 1e-3, 2e-4, 0, 1e-4}, 1.0, 0.0},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.name);
    cone_run run;
    run.sel = c.sel;
    run.ncomp = c.ncomp;
    run.mech = c.sel < 0 ? cone_material("MOHR-COULOMB", {1e4, 0.3, 10, c.phi * deg, c.phi * deg, 25}, c.return_mapping, 1e-10)
                         : cone_material("DRUCKER-PRAGER", {1e4, 0.3, 10, c.phi * deg, c.phi * deg}, c.return_mapping, 1e-10);
    mat66 T;
    voigt6 base = c.ncomp == 6 ? rotated_stress(c.principal[0], c.principal[1], c.principal[2]) : c.principal;
    if (c.ncomp == 4) base[3] = 20.0;
    voigt6 s0 = stress_on_surface(base, 3.0, [&](const voigt6& s) { return run.update(s, voigt6{}, T) == s; });
    const double p = (s0[0] + s0[1] + s0[2]) / 3.0;
    for (int i = 0; i < 6; ++i) s0[i] = (i < 3 ? p : 0.0) + c.scale * (s0[i] - (i < 3 ? p : 0.0));
    voigt6 de = deviatoric_increment(s0, c.load);
    for (int i = 0; i < c.ncomp; ++i) de[i] += c.turn[i];
    const voigt6 s1 = run.update(s0, de, T);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.statev[4], c.plastic);
    mat66 scratch;
    const auto update = [&](const voigt6& d) { return run.update(s0, d, scratch); };
    if (c.tolerance > 0.0) {
      EXPECT_LT(fd_tangent_deviation(update, de, T, c.ncomp, 1e-9), c.tolerance);
      continue;
    }
    // At the apex the stress does not change with the strain: the tangent is zero.
    for (int j = 0; j < 6; ++j) {
      voigt6 d = de;
      d[j] += 1e-6;
      EXPECT_EQ(update(d), s1) << j;
      for (int i = 0; i < 6; ++i) EXPECT_EQ(T[i][j], 0.0) << i << "," << j;
    }
  }
}

// On request (an increment whose iterations swing) the plastic term of a subincrement's tangent
// counts by the share of its strain that is plastic flow. An increment that is all flow gets the
// consistent tangent of the return (finite differences of the stress); one that turns the
// principal axes of a stress on the surface and loads it only slightly gets nearly the elastic
// stiffness, where the plain tangent is the elasto-plastic one. The stresses are the same with and
// without the request, and a factor of safety alone (a strength-reduction call) keeps the plain
// tangent.
TEST(ConePlasticity, RequestedTangentCountsThePlasticShareOfTheStrain) {
  const double E = 1e4, nu = 0.3, G = E / (2 * (1 + nu));
  const mat66 D = elastic(E, nu);
  auto compliance = [&](const voigt6& s) {
    voigt6 e{};
    for (int i = 0; i < 3; ++i) e[i] = (s[i] - nu * (s[(i + 1) % 3] + s[(i + 2) % 3])) / E;
    for (int i = 3; i < 6; ++i) e[i] = s[i] / G;
    return e;
  };
  auto distance = [](const mat66& A, const mat66& B) {
    double d = 0.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) d = std::max(d, std::abs(A[i][j] - B[i][j]));
    return d;
  };
  const double unreduced = 1.0;
  for (int sel : {-1, 0}) {
    SCOPED_TRACE(sel);
    cone_run run;
    run.sel = sel;
    run.mech = sel < 0 ? cone_material("MOHR-COULOMB", {E, nu, 10, 30 * deg, 0.0, 25}, 1.0, 1e-10)
                       : cone_material("DRUCKER-PRAGER", {E, nu, 10, 30 * deg, 0.0}, 1.0, 1e-10);
    mat66 T;
    const voigt6 s0 = stress_on_surface(rotated_stress(-160, -80, -50), 3.0,
                                        [&](const voigt6& s) { return run.update(s, voigt6{}, T) == s; });
    // The flow direction: the plastic strain C (trial - returned) of a small loading increment.
    const voigt6 probe = deviatoric_increment(s0, 1e-8);
    const voigt6 s1 = run.update(s0, probe, T);
    voigt6 back{};
    const voigt6 trial_change = [&] {
      voigt6 t{};
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) t[i] += D[i][j] * probe[j];
      return t;
    }();
    for (int i = 0; i < 6; ++i) back[i] = s0[i] + trial_change[i] - s1[i];
    voigt6 flow = compliance(back);
    double norm = 0.0;
    for (double v : flow) norm = std::max(norm, std::abs(v));
    for (double& v : flow) v *= 1e-8 / norm;

    mat66 plain, weighted;
    // All flow: the consistent tangent, with and without the request.
    run.share = true;
    const voigt6 s_flow = run.update(s0, flow, weighted);
    ASSERT_TRUE(run.ok);
    mat66 scratch;
    EXPECT_LT(fd_tangent_deviation([&](const voigt6& d) { return run.update(s0, d, scratch); }, flow, weighted, 6, 1e-11),
              1e-4);
    run.share = false;
    EXPECT_EQ(run.update(s0, flow, plain), s_flow);
    EXPECT_LT(distance(plain, weighted), 1e-4 * distance(plain, D));

    // Turning the principal axes (about axis 3 by 1e-4) with a slight loading along the flow.
    const double w = 1e-4;
    const std::array<std::array<double, 3>, 3> S{{{s0[0], s0[3], s0[4]}, {s0[3], s0[1], s0[5]}, {s0[4], s0[5], s0[2]}}};
    const std::array<std::array<double, 3>, 3> W{{{0, -w, 0}, {w, 0, 0}, {0, 0, 0}}};
    std::array<std::array<double, 3>, 3> dS{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) dS[i][j] += W[i][k] * S[k][j] - S[i][k] * W[k][j];
    voigt6 turn = compliance({dS[0][0], dS[1][1], dS[2][2], dS[0][1], dS[0][2], dS[1][2]});
    for (int i = 0; i < 6; ++i) turn[i] += 10.0 * flow[i];
    const voigt6 s_turn = run.update(s0, turn, plain);
    ASSERT_EQ(run.statev[4], 1.0);  // plastic
    // A strength-reduction call (factor of safety 1) alone keeps the plain tangent.
    mat66 reduction;
    run.fos = &unreduced;
    EXPECT_EQ(run.update(s0, turn, reduction), s_turn);
    EXPECT_EQ(distance(reduction, plain), 0.0);
    run.share = true;
    EXPECT_EQ(run.update(s0, turn, weighted), s_turn);
    EXPECT_LT(distance(weighted, D), 0.2 * distance(plain, D));
  }
}

TEST(ConePlasticity, TrescaLikeMaterialKeepsStrengthAtZeroMeanStress) {
  // phi = 0, c = 10: no apex test, so a zero stress stays elastic with the full stiffness.
  for (int sel : {-1, 0, 2}) {
    SCOPED_TRACE(sel);
    cone_run run;
    run.sel = sel;
    run.mech = cone_material("X", {1e4, 0.3, 10, 0.0, 0.0, 25});
    mat66 D;
    voigt6 s = run.update({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, D);
    EXPECT_EQ(s, voigt6{});
    const mat66 De = elastic(1e4, 0.3);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(D[i][j], De[i][j], 1e-8);
    // A small shear stays elastic; a large one is limited to the strength (c for the smoothed
    // Tresca hexagon in pure shear, 2c/sqrt(3) for the cones through its compression meridian).
    s = run.update({0, 0, 0, 0, 0, 0}, {0, 0, 0, 1e-4, 0, 0}, D);
    EXPECT_NEAR(s[3], 1e4 / 2.6 * 1e-4, 1e-9);
    s = run.update({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1e-2}, D);
    EXPECT_GT(std::abs(s[5]), 5.0);
    EXPECT_LT(std::abs(s[5]), (sel < 0 ? 10.0 : 20.0 / std::sqrt(3.0)) + 1e-3);
    EXPECT_EQ(run.statev[4], 1.0);
  }
}

TEST(ConePlasticity, ApexReturnAndStrengthReduction) {
  cone_run run;
  run.mech = cone_material("MOHR-COULOMB", {1e4, 0.3, 10, 30 * deg, 40 * deg, 10});
  mat66 D;
  // From the apex 0.95 c cot(phi), further tension: every subincrement returns to the apex.
  const double apex = 0.95 * 10 * std::sqrt(3.0);
  const voigt6 s = run.update({apex, apex, apex, 0, 0, 0}, {1e-2, 1e-2, 1e-2, 0, 0, 0}, D);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], apex, 1e-12);
  for (const auto& row : D)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(run.statev[4], 1.0);
  EXPECT_NEAR(run.statev[3], 30 * deg, 1e-15);  // dilatancy clamped to the friction angle
  EXPECT_NEAR(run.statev[0], 0.6 + 1.6 * 3e-2, 1e-14);
  // Strength reduction: phi = atan(tan(phi)/F), c/F, F recorded.
  const double fos = 1.5;
  run.fos = &fos;
  run.update({-10, -10, -10, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, D);
  EXPECT_NEAR(run.statev[2], std::atan(std::tan(30 * deg) / 1.5), 1e-15);
  EXPECT_NEAR(run.statev[1], 10 / 1.5, 1e-15);
  EXPECT_EQ(run.statev[5], 1.5);
  // Plane strain: only the leading 4 x 4 block is written.
  run.fos = nullptr;
  run.ncomp = 4;
  run.update({-10, -10, -10, 0, 0, 0}, {1e-4, 0, 0, 1e-4, 0, 0}, D);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(D[i][4], 0.0);
    EXPECT_EQ(D[5][i], 0.0);
  }
}

// A smooth isotropic surface f = a p + J2 / q + b J3 / q^2 + k (the potential the same with its
// own a), given as 6-vectors and, when `by_invariants` is set, also through its invariants. The
// Hessian is that of J2 / q alone: both returns below take the same one.
class polynomial_surface final : public plasticity::cone_surface {
 public:
  polynomial_surface(double af, double ag, bool by_invariants) : af_(af), ag_(ag), by_invariants_(by_invariants) {}

  double yield(const voigt6& s) const override {
    const auto inv = plasticity::invariants_of(s);
    return value(inv.p, inv.J2, inv.J3);
  }
  void grad(const voigt6& s, voigt6& nf, voigt6& ng, mat66& H, bool hessian) const override {
    const auto inv = plasticity::invariants_of(s);
    auto gradient = [&](double a) {
      voigt6 g;
      for (std::size_t i = 0; i < 6; ++i)
        g[i] = (i < 3 ? a / 3.0 : 0.0) + (i < 3 ? 1.0 : 2.0) * inv.dev[i] / q_ + b_ / (q_ * q_) * inv.dJ3[i];
      return plasticity::normalized6(g);
    };
    nf = gradient(af_);
    ng = gradient(ag_);
    if (hessian) this->hessian(s, H);
  }
  bool associated() const override { return af_ == ag_; }
  voigt6 potential_gradient(const voigt6& s) const override {
    const auto inv = plasticity::invariants_of(s);
    voigt6 g;
    for (std::size_t i = 0; i < 6; ++i)
      g[i] = (i < 3 ? ag_ / 3.0 : 0.0) + (i < 3 ? 1.0 : 2.0) * inv.dev[i] / q_ + b_ / (q_ * q_) * inv.dJ3[i];
    return g;
  }
  void hessian(const voigt6&, mat66& H) const override {
    H = mat66{};
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) H[i][j] = (i < 3 && j < 3 ? (i == j ? 2.0 : -1.0) / 3.0 : i == j ? 2.0 : 0.0) / q_;
  }
  bool isotropic() const override { return by_invariants_; }
  double yield_of_invariants(double p, double J2, double J3) const override { return value(p, J2, J3); }
  void invariant_gradients(std::array<double, 3>& gf, std::array<double, 3>& gg) const override {
    gf = {af_ / 3.0, 1.0 / q_, b_ / (q_ * q_)};
    gg = {ag_ / 3.0, 1.0 / q_, b_ / (q_ * q_)};
  }

 private:
  double value(double p, double J2, double J3) const { return af_ * p + J2 / q_ + b_ * J3 / (q_ * q_) + 70.0; }
  double af_, ag_, q_ = 100.0, b_ = 0.2;
  bool by_invariants_;
};

TEST(ConePlasticity, CoaxialCuttingPlaneGivesTheReturnOfTheStressVectors) {
  // Increments of 40 subincrements from stresses off any symmetry, in 3D and plane strain, with
  // associated and non-associated flow: the cutting plane run on p, x1 and x2 of the stresses
  // coaxial with each trial ends where the corrections of 6-vectors end, with the same tangent.
  const plasticity::cone_model_texts texts{"test", "NaN", "YLD = ", false};
  plasticity::cone_material mat;
  mat.E = 1e4;
  mat.nu = 0.3;
  mat.apex_test = false;
  mat.tol_yield = 1e-9;
  struct coaxial_case {
    int ncomp;
    double ag;
    voigt6 s0, de;
  };
  const voigt6 s3d = rotated_stress(-160, -80, -50), s2d{-150, -90, -60, 25, 0, 0};
  for (const coaxial_case& c :
       {coaxial_case{6, 0.5, s3d, {4e-5, 1e-5, 2e-5, 3e-5, -1e-5, 2e-5}},
        coaxial_case{6, 0.1, s3d, {4e-5, 1e-5, 2e-5, 3e-5, -1e-5, 2e-5}},
        coaxial_case{6, 0.5, {-100, -100, -100, 30, 20, 10}, {1e-5, -3e-5, 4e-5, 0, 2e-5, -1e-5}},
        coaxial_case{4, 0.5, s2d, {4e-5, 1e-5, 2e-5, 3e-5, 0, 0}},
        coaxial_case{4, 0.2, s2d, {3e-5, 4e-5, 0, -2e-5, 0, 0}}}) {
    SCOPED_TRACE(std::to_string(c.ncomp) + " " + std::to_string(c.ag));
    voigt6 s[2];
    mat66 D[2];
    std::vector<double> statev(20, 0.0);
    for (int coaxial = 0; coaxial < 2; ++coaxial) {
      const polynomial_surface surface(0.5, c.ag, coaxial == 1);
      s[coaxial] = c.s0;
      D[coaxial] = mat66{};
      const plasticity::cone_call call{7, 2, 15, 3, c.ncomp, statev, &c.de, &s[coaxial], &D[coaxial], nullptr};
      ASSERT_TRUE(plasticity::integrate_cone(surface, mat, texts, call));
      EXPECT_EQ(statev[4], 1.0);  // plastic
    }
    const polynomial_surface surface(0.5, c.ag, false);
    EXPECT_GT(surface.yield(c.s0), 0.0);
    EXPECT_NEAR(surface.yield(s[1]), 0.0, 1e-9);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(s[1][i], s[0][i], 1e-12 * 160) << i;
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(D[1][i][j], D[0][i][j], 1e-10 * 1e4) << i << "," << j;
    }
  }
}

std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> r;
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

TEST(ConePlasticity, MaterialErrorFile) {
  // A negative yield tolerance can never be met: the 101st correction fails with MAXJ.
  std::filesystem::remove("ERROR_Material_elem_7.sta");
  cone_run run;
  run.mech = cone_material("MOHR-COULOMB", {1e4, 0.3, 10, 30 * deg, 10 * deg, 25}, 1.0, -1.0);
  mat66 D;
  const voigt6 s0{-20, -20, -150, 0, 0, 0};  // beyond the surface: plastic at once
  ::testing::internal::CaptureStdout();
  const voigt6 s = run.update(s0, {0, 0, -1e-4, 0, 0, 0}, D);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " Material routine does not converge.\n");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(s, s0);  // nothing written back
  const std::string rule = " " + std::string(78, '=');
  const std::vector<std::string> golden{rule,
                                        " Mohr-Coulomb",
                                        rule,
                                        "  ",
                                        " TIME: Step = 2, Increment = 15",
                                        "  ",
                                        " LOCATION: Element = 7, Integration point = 3",
                                        "  ",
                                        " Error: maximum number of iterations exceeded in CPPM routine",
                                        "  ",
                                        rule,
                                        "  "};
  std::vector<std::string> lines = lines_of("ERROR_Material_elem_7.sta");
  ASSERT_GE(lines.size(), 96u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12), golden);
  EXPECT_EQ(lines[12 + 2], " Maximum number of subincrements (maxnsub) = 2000");
  EXPECT_EQ(lines[12 + 5], " Current CPPM step (k) = 101");
  EXPECT_EQ(lines[12 + 11], " -0.2000000E+02 -0.2000000E+02 -0.1500000E+03  0.0000000E+00  0.0000000E+00  0.0000000E+00");
  EXPECT_EQ(lines[12 + 62], " Corrected YS (YLD) = ");
  EXPECT_EQ(lines[12 + 94], " Weitere Settings = ");

  // General plasticity: its own title; a second failure of the element replaces the file.
  run.sel = 2;
  run.mech = cone_material("MATSUOKA-NAKAI", {1e4, 0.3, 10, 30 * deg, 10 * deg}, 1.0, -1.0);
  ::testing::internal::CaptureStdout();
  run.update(s0, {0, 0, -1e-4, 0, 0, 0}, D);
  ::testing::internal::GetCapturedStdout();
  lines = lines_of("ERROR_Material_elem_7.sta");
  EXPECT_EQ(lines[1], " General-Plasticity");
  EXPECT_EQ(lines[12 + 62], " Corrected YS (yld) = ");
  EXPECT_EQ(lines.size(), 12u + 94u);  // no "Weitere Settings" lines
}

}  // namespace
