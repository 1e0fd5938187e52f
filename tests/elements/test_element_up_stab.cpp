// Unsaturated and swelling u-p elements (equal order and Taylor-Hood): the hydrostatic state
// (saturated and under suction), the suction of a pressure that changes sign within the
// increment, the tangents against central differences of the residual, the swelling mass
// transfer with its clamps, the swelling fraction, the tie of the mid-side pressures, and the
// error files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/element_test_util.h"
#include "elements/element_up_sat_stab.h"
#include "elements/element_up_stab.h"
#include "elements/element_up_swelling.h"
#include "elements/stop_regex.h"
#include "fem/shape_functions.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"

using namespace radide;

namespace {

constexpr double rho_s = 2.7, rho_w = 1.0, K_w = 2.0e6, mu_w = 1.0e-3, k_perm = 1.0e-7, g = 10.0, e0 = 0.6;

// Three-phase material: van Genuchten retention (alpha 0.1, n 1.5), van Genuchten relative
// permeability with the analytical derivative, Bishop's chi = Se.
material_ty unsaturated_material() {
  material_ty m = element_test::porous_material(3, rho_s, rho_w, K_w, mu_w, k_perm);
  m.hydraulic.curve = "VANGENUCHTEN";
  m.hydraulic.nprops = 2;
  m.hydraulic.props = {0.1, 1.5};
  m.hydraulic.jacobian = "ANALYTICAL";
  m.relative_permeability.kind = "VANGENUCHTEN";
  m.relative_permeability.jacobian = "ANALYTICAL";
  m.relative_permeability.nprops = 3;
  m.relative_permeability.props = {0.0, 0.0, 1.5};
  m.swelling = {0.4, 0.8, 0.375};
  return m;
}

// One element of the type on the rectangle [0, 2] x [0, 1], gravity along -y.
struct fixture {
  const element_type_ty& type;
  element_base_ty el;
  material_ty mat = unsaturated_material();
  step_ty step = element_test::transient_step(1.0);

  explicit fixture(const std::string& name) : type(element_test::type_named(name)) {
    element_test::set_up_element(el, type, step.calculation, 1, e0);
    std::vector<double> xi(static_cast<std::size_t>(2 * type.nnodes), 0.0);
    fem::local_coords_nodes(xi, 2, type.nnodes, type.shape);
    const bool triangle = type.shape == element_shape::triangular;
    for (int k = 0; k < type.nnodes; ++k)
      for (int c = 0; c < 2; ++c) {
        const double s = xi[static_cast<std::size_t>(2 * k + c)];
        el.coord(c, k) = (c == 0 ? 2.0 : 1.0) * (triangle ? s : 0.5 * (s + 1.0));
      }
    el.bf_magnitude = g;
    el.bf_direction[1] = -1.0;
  }

  static std::size_t pw(int k) { return static_cast<std::size_t>(3 * k + 2); }

  void evaluate(int inc = 1, int iter = 1) {
    int status = 0;
    element_master(el, type, step, mat, {0, 1, inc, iter}, status);
    EXPECT_EQ(status, 0);
  }
};

TEST(UpStab, HydrostaticPressureGivesNoFlowAndNoPressureResidual) {
  // p = p0 - rho_w g y, saturated (p0 = 50) and under suction (p0 = -20): the gradient balances
  // the water's weight, so the Darcy velocity and the mass-balance residual vanish.
  for (const char* name : {"U4P4", "U4P4-STAB", "U4P4-STAB-RED", "U3P3-STAB", "U4P4-STAB-SW", "U8P8-STAB-SW"}) {
    for (double p0 : {50.0, -20.0}) {
      SCOPED_TRACE(std::string(name) + " p0 = " + std::to_string(p0));
      fixture f(name);
      f.mat.anti_hourglass.stiffness = true;
      f.mat.anti_hourglass.props = {100.0};
      for (int k = 0; k < f.type.nnodes; ++k) f.el.u[f.pw(k)] = p0 - rho_w * g * f.el.coord(1, k);
      f.evaluate();
      const double scale = rho_w * g * k_perm / mu_w;
      for (int k = 0; k < f.type.nnodes; ++k) EXPECT_NEAR(f.el.f_int[f.pw(k)], 0.0, 1e-12 * scale) << "node " << k + 1;
      for (const integration_point_obj& p : f.el.ip) {
        EXPECT_NEAR(p.svars[0], 0.0, 1e-12 * scale);
        EXPECT_NEAR(p.svars[1], 0.0, 1e-12 * scale);
        if (p0 > 0.0) EXPECT_EQ(p.svars[2], 1.0);  // SAT_EFF
        else EXPECT_LT(p.svars[2], 1.0);
      }
    }
  }
}

TEST(UpStab, PressureChangingSignWithinTheIncrementGivesTheSuctionOfItsEnd) {
  // From +10 to -5 at every node: the start is saturated (pc_n = 0) and the end at pc = 5; the
  // point's saturation is the curve's at 5, and chi = Se.
  fixture f("U4P4");
  for (int k = 0; k < 4; ++k) {
    f.el.u[f.pw(k)] = -5.0;
    f.el.du[f.pw(k)] = -15.0;
  }
  f.evaluate();
  saturation_ty s;
  s.initialize(1.0, f.mat.hydraulic);
  soil_water_retention_curve(s, 1, 1, 1, 1, 5.0, 5.0, e0, 0.0);
  ASSERT_LT(s.Se, 0.99);
  for (const integration_point_obj& p : f.el.ip) {
    EXPECT_DOUBLE_EQ(p.svars[2], s.Se);  // SAT_EFF
    EXPECT_DOUBLE_EQ(p.svars[3], s.Sw);  // SAT
    EXPECT_DOUBLE_EQ(p.svars[4], s.Se);  // CHI-BISHOP
    EXPECT_GT(p.svars[5], 0.0);          // PERM-REL
    EXPECT_LT(p.svars[5], 1.0);
  }
}

TEST(UpStab, TangentAgreesWithCentralDifferencesOfTheResidual) {
  // Transient step, unsaturated start without rates: lhs = K + C / dt is minus the derivative of
  // f_int when a dof moves with its increment and its rate (v = du / dt).
  // The swelling Taylor-Hood types likewise, without the tied mid-side pressures.
  for (const char* name : {"U4P4", "U4P4-STAB", "U3P3-STAB", "U4P4-AX", "U8P4-SWELLING", "U6P3-AX-SWELLING"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    const double dt = f.step.time.dt;
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    const int corners = f.type.nnodes == 8 ? 4 : f.type.nnodes == 6 ? 3 : f.type.nnodes;
    auto tied = [&](std::size_t i) { return (i + 1) % 3 == 0 && static_cast<int>(i / 3) >= corners; };
    for (std::size_t i = 0; i < n; ++i)
      f.el.u[i] = (i + 1) % 3 == 0 ? -8.0 + 3.0 * std::sin(1.0 + 2.0 * i) : 1e-4 * std::cos(0.5 + 3.0 * i);
    element_test::expect_tangent_matches_central_differences(
        f.el, dt, [&] { f.evaluate(); }, tied, [](std::size_t j) { return (j + 1) % 3 == 0 ? 1e-4 : 1e-9; });
  }
}

TEST(UpStab, TangentAgreesWithCentralDifferencesWhileTheSoilDrains) {
  // The pressures drop within the increment, the suction rises at a rate: the storage
  // -n dSw/ds of the residual changes with the suction, and the tangent carries that change
  // (without it Newton cycles on a sudden drop of the boundary pressure).
  for (const char* name : {"U4P4", "U4P4-RED"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    const double dt = f.step.time.dt;
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    for (std::size_t i = 0; i < n; ++i) {
      const bool pressure = (i + 1) % 3 == 0;
      f.el.u[i] = pressure ? -20.0 + 3.0 * std::sin(1.0 + 2.0 * i) : 1e-4 * std::cos(0.5 + 3.0 * i);
      f.el.du[i] = pressure ? -6.0 + std::cos(2.0 * i) : 0.5 * f.el.u[i];
      f.el.v[i] = f.el.du[i] / dt;
    }
    element_test::expect_tangent_matches_central_differences(
        f.el, dt, [&] { f.evaluate(); }, [](std::size_t) { return false; },
        [](std::size_t j) { return (j + 1) % 3 == 0 ? 1e-4 : 1e-7; });
  }
}

TEST(UpStab, ChordSlopeOfTheRelativePermeabilityStartsFromTheConvergedValue) {
  // A later increment, drying from -5 to -12: with the chord slope the tangent's relative
  // permeability derivative is (krw - krw_start) / dSe, krw_start the converged PERM-REL of the
  // point. With krw_start set to the end value the chord is flat: the tangent equals that of a
  // law without derivative; with the start value it differs.
  auto element = [](const std::string& jacobian) {
    auto f = std::make_unique<fixture>("U4P4");
    f->mat.relative_permeability.jacobian = jacobian;
    for (int k = 0; k < 4; ++k) {
      f->el.u[f->pw(k)] = -12.0 - 2.0 * f->el.coord(0, k);
      f->el.du[f->pw(k)] = -7.0;
    }
    return f;
  };
  auto flat = element("NONE");
  flat->evaluate();
  // The converged state at the start: a first evaluation at the start pressures.
  auto start = element("ANALYTICAL");
  for (int k = 0; k < 4; ++k) start->el.du[start->pw(k)] = 0.0, start->el.u[start->pw(k)] += 7.0;
  start->evaluate();
  auto at_end = element("CHORD-SLOPE"), at_start = element("CHORD-SLOPE");
  for (std::size_t p = 0; p < 4; ++p) {
    at_start->el.ip_conv[p].svars = start->el.ip[p].svars;
    at_end->el.ip_conv[p].svars = start->el.ip[p].svars;
    at_end->el.ip_conv[p].svars[5] = flat->el.ip[p].svars[5];  // PERM-REL at the end
    ASSERT_LT(start->el.ip[p].svars[2], 1.0);
    ASSERT_GT(start->el.ip[p].svars[2], flat->el.ip[p].svars[2]);  // it dries
  }
  at_end->evaluate(2);
  at_start->evaluate(2);
  double differs = 0.0;
  for (std::size_t i = 0; i < flat->el.lhs.size(); ++i) {
    EXPECT_NEAR(at_end->el.lhs[i], flat->el.lhs[i], 1e-12 * (1.0 + std::abs(flat->el.lhs[i]))) << i;
    differs = std::max(differs, std::abs(at_start->el.lhs[i] - flat->el.lhs[i]));
  }
  EXPECT_GT(differs, 1e-9);
}

TEST(UpStab, InertiaOfTheRelativeFlowCarriesTheWaterDensity) {
  // The initial-acceleration pass of a dynamic step gives lhs = M. Its pressure rows over the
  // solid columns are -M_ws, the inertia of the relative flow rho_w krw k / mu_w grad N N: it
  // doubles with the water density; the pressure diagonal is -1.
  std::vector<std::vector<double>> lhs;
  for (double density : {1.0, 2.0}) {
    fixture f("U4P4-STAB");
    f.step.calculation = {};
    f.step.calculation.is_dynamic = 1;
    f.step.calculation.initial_pass = 1;
    f.step.dynamic.time_integrator = "HHT";
    f.step.dynamic.beta = 0.25;
    f.step.dynamic.gamma = 0.5;
    f.el.calculation = f.step.calculation;
    f.mat.density[1] = density;
    for (int k = 0; k < 4; ++k) f.el.u[f.pw(k)] = 20.0;
    f.evaluate(1, 0);
    lhs.emplace_back(f.el.lhs.begin(), f.el.lhs.end());
  }
  double largest = 0.0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t i = fixture::pw(k);
    EXPECT_EQ(lhs[0][i * 12 + i], -1.0);
    for (std::size_t j = 0; j < 12; ++j) {
      if ((j + 1) % 3 == 0) continue;
      EXPECT_NEAR(lhs[1][i * 12 + j], 2.0 * lhs[0][i * 12 + j], 1e-12 * std::abs(lhs[0][i * 12 + j])) << i << " " << j;
      largest = std::max(largest, std::abs(lhs[0][i * 12 + j]));
    }
  }
  EXPECT_GT(largest, 0.0);
}

TEST(UpStab, StabilisationParameterCarriesTheSaturation) {
  // The first term is (Sw h)^2 / (4 M): a half-saturated point has a quarter of it.
  const std::array<double, 2> grad{};
  const std::array<double, 4> kappa{};
  fpl_point p;
  p.alpha = 1.0;
  p.h = 2.0;
  p.tangent_modulus = 1.0e4;
  p.dt = 1.0;
  p.grad_p = grad;
  p.kappa = kappa;
  p.rho_w_g = 10.0;
  const double saturated = fpl_tau(p);  // Sw = 1 unless given
  p.Sw = 0.5;
  EXPECT_NEAR(fpl_tau(p), 0.25 * 4.0 / 4.0e4, 1e-18);
  p.Sw = 1.0;
  EXPECT_EQ(fpl_tau(p), saturated);
}

// The modulus of the first term takes at least a thousandth of the tangent's size (the norm of its
// tensor form over the root of its component count): a
// plastic tangent whose constrained modulus vanishes or turns negative keeps tau finite; a tangent
// without any stiffness (a stress at the apex of a cone) adds no stabilisation.
TEST(UpStab, StabilisationStaysFiniteWhereTheTangentLosesItsModulus) {
  const std::array<double, 2> grad{};
  const std::array<double, 4> kappa{};
  const step_ty step;  // a static step: no inertia
  fpl_point p;
  p.alpha = 0.5;
  p.h = 2.0;
  p.storage = 1e-6;
  p.grad_p = grad;
  p.kappa = kappa;
  struct row {
    mat66 tangent;
    double modulus;
  };
  mat66 elastic{}, lost{}, negative{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) elastic[i][j] = i == j ? 2.0e4 : 1.0e4;
  elastic[3][3] = 5.0e3;
  // K = 0 and G = 0 with a shear coupling left (size 3e3 sqrt(2) / 2); K and G negative (size
  // sqrt(9e8 + 1e8) / 2).
  lost[0][3] = 3.0e3;
  negative[0][0] = -3.0e4, negative[1][1] = 1.0e4;
  for (const row& r : {row{elastic, 4.0e4 / 3.0 + 4.0 / 3.0 * 5.0e3}, row{lost, 1.5 * std::sqrt(2.0)},
                       row{negative, std::sqrt(2.5e8) * 1e-3}, row{mat66{}, 0.0}}) {
    p.tangent_modulus = fpl_skeleton_modulus(r.tangent, 4, step, 2.0, p.h);
    EXPECT_NEAR(p.tangent_modulus, r.modulus, 1e-9 * r.modulus);
    const double tau = fpl_tau(p);
    EXPECT_TRUE(std::isfinite(tau));
    EXPECT_NEAR(tau, r.modulus == 0.0 ? 0.0 : 0.5 * (4.0 / (4.0 * r.modulus) + 4.0 * 1e-6 / 6.0), 1e-12);
  }
}

// The constrained modulus is that of the tangent's invariants: a plastic (anisotropic) tangent
// turned about the out-of-plane axis or mirrored gives the same modulus, in the plane (11, 22,
// 33, 12) and in 3D; an isotropic one its K + 4/3 G.
TEST(UpStab, ConstrainedModulusDoesNotDependOnTheAxes) {
  // An unsymmetric tangent with couplings between every pair of components.
  mat66 D{};
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < 6; ++j) D[i][j] = (i == j ? 3.0e4 : 0.0) + 1.0e3 * static_cast<double>(1 + i + 2 * j) * (i < j ? 1.0 : -0.5);
  // The tangent seen in axes turned by the orthogonal Q: D' = T_s D T_e^-1 with the Voigt
  // transformations of stress (T_s) and of engineering strain (T_e).
  const auto turned = [](const mat66& d, const std::array<std::array<double, 3>, 3>& Q, int ntens) {
    constexpr int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    double Ts[6][6]{}, Te_inv[6][6]{};
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        const auto [i, j] = pair[r];
        const auto [k, l] = pair[c];
        const double sym = Q[i][k] * Q[j][l] + (k != l ? Q[i][l] * Q[j][k] : 0.0);
        Ts[r][c] = sym;
        // Strains back from the turned axes, eps = Q^T eps' Q, in engineering shears.
        const double back = Q[k][i] * Q[l][j] + (i != j ? Q[k][j] * Q[l][i] : 0.0);
        Te_inv[r][c] = back;
      }
    mat66 out{};
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c)
        for (int a = 0; a < ntens; ++a)
          for (int b = 0; b < ntens; ++b) out[r][c] += Ts[r][a] * d[a][b] * Te_inv[b][c];
    return out;
  };
  const double angle = 0.61;
  const std::array<std::array<double, 3>, 3> plane_turn{
      {{std::cos(angle), -std::sin(angle), 0.0}, {std::sin(angle), std::cos(angle), 0.0}, {0.0, 0.0, 1.0}}};
  const std::array<std::array<double, 3>, 3> mirror{{{-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  const double a = 0.37, s3 = 1.0 / std::sqrt(14.0);
  const double ux = 1.0 * s3, uy = 2.0 * s3, uz = 3.0 * s3, c = std::cos(a), s = std::sin(a);
  const std::array<std::array<double, 3>, 3> space_turn{
      {{c + ux * ux * (1 - c), ux * uy * (1 - c) - uz * s, ux * uz * (1 - c) + uy * s},
       {uy * ux * (1 - c) + uz * s, c + uy * uy * (1 - c), uy * uz * (1 - c) - ux * s},
       {uz * ux * (1 - c) - uy * s, uz * uy * (1 - c) + ux * s, c + uz * uz * (1 - c)}}};
  for (const int ntens : {4, 6}) {
    SCOPED_TRACE(ntens);
    const double M = fpl_constrained_modulus(D, ntens);
    for (const auto& Q : ntens == 4 ? std::vector{plane_turn, mirror} : std::vector{space_turn, mirror}) {
      EXPECT_NEAR(fpl_constrained_modulus(turned(D, Q, ntens), ntens), M, 1e-12 * std::abs(M));
      const step_ty step;
      EXPECT_NEAR(fpl_skeleton_modulus(turned(D, Q, ntens), ntens, step, 2.0, 1.0), fpl_skeleton_modulus(D, ntens, step, 2.0, 1.0),
                  1e-12 * std::abs(M));
    }
  }
  // Isotropic: K = 1e4, G = 4e3.
  mat66 iso{};
  const double K = 1.0e4, G = 4.0e3;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) iso[i][j] = K - 2.0 * G / 3.0 + (i == j ? 2.0 * G : 0.0);
  for (std::size_t i = 3; i < 6; ++i) iso[i][i] = G;
  for (const int ntens : {4, 6}) EXPECT_NEAR(fpl_constrained_modulus(iso, ntens), K + 4.0 / 3.0 * G, 1e-9);
}

TEST(UpStabSwelling, MassTransferAndItsClamps) {
  const double phi_max = 0.4, c = 0.8;
  // First wetting increment: r = dSw c phi_max, phi_ws = d(theta) r + r theta.
  {
    const swelling_transfer s = swelling_mass_transfer({0.0, 0.0, 0.25, 0.0, 0.3, 0.2, 0.0, 0.0, phi_max, c});
    EXPECT_DOUBLE_EQ(s.r, 0.25 * c * phi_max);
    EXPECT_DOUBLE_EQ(s.phi_ws, 0.1 * s.r + s.r * 0.3);
    EXPECT_DOUBLE_EQ(s.phi_wf, 0.3 - s.phi_ws);
  }
  // Overshoot: r ends exactly at phi_max.
  EXPECT_DOUBLE_EQ(swelling_mass_transfer({0.35, 0.0, 0.9, 0.0, 0.3, 0.2, 0.0, 0.0, phi_max, 2.0}).r, phi_max);
  // Drying keeps r; the bound water changes only with the water content and the volume.
  {
    const swelling_transfer s = swelling_mass_transfer({0.2, 0.05, -0.1, 0.0, 0.25, 0.3, 0.0, 0.01, phi_max, c});
    EXPECT_DOUBLE_EQ(s.r, 0.2);
    EXPECT_DOUBLE_EQ(s.phi_ws, 0.05 + (0.25 - 0.3) * 0.2 - 0.01 * 0.05);
  }
  // phi_ws is bounded by the water content and by zero.
  {
    const swelling_transfer s = swelling_mass_transfer({0.0, 0.29, 0.5, 0.0, 0.3, 0.2, 0.0, 0.0, phi_max, c});
    EXPECT_DOUBLE_EQ(s.phi_ws, 0.3);
    EXPECT_DOUBLE_EQ(s.phi_wf, 0.0);
    const swelling_transfer t = swelling_mass_transfer({0.3, 0.01, -0.5, 0.0, 0.05, 0.3, 0.0, 0.0, phi_max, c});
    EXPECT_DOUBLE_EQ(t.phi_ws, 0.0);
    EXPECT_DOUBLE_EQ(t.phi_wf, 0.05);
  }
  // The free-pore ratio: 1 without bound water, 0.001 when bound water fills the pores.
  EXPECT_DOUBLE_EQ(free_pore_permeability_ratio(0.375, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(free_pore_permeability_ratio(0.375, 0.37), 0.001);
  EXPECT_DOUBLE_EQ(free_pore_permeability_ratio(0.375, 0.375), 0.001);
}

TEST(UpStabSwelling, WithoutBoundWaterAtTheReferencePorosityTheFlowIsTheUnsaturatedOne) {
  // n = n0 and no bound water (a drying first increment): rf = fn = 1, so the Darcy velocity and
  // the pore-water residual equal those of the unsaturated element.
  fixture a("U4P4-STAB"), b("U4P4-STAB-SW");
  for (fixture* f : {&a, &b})
    for (int k = 0; k < 4; ++k) f->el.u[f->pw(k)] = -10.0 - 3.0 * f->el.coord(0, k);
  a.evaluate();
  b.evaluate();
  for (std::size_t p = 0; p < a.el.ip.size(); ++p) {
    EXPECT_DOUBLE_EQ(b.el.ip[p].svars[0], a.el.ip[p].svars[0]);
    EXPECT_DOUBLE_EQ(b.el.ip[p].svars[1], a.el.ip[p].svars[1]);
    EXPECT_DOUBLE_EQ(b.el.ip[p].svars[2 + 12], 1.0);  // REL-PERM-WS
    EXPECT_DOUBLE_EQ(b.el.ip[p].svars[2 + 13], 1.0);  // REL-PERM-PORO
  }
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(b.el.f_int[b.pw(k)], a.el.f_int[a.pw(k)], 1e-12 * std::abs(a.el.f_int[a.pw(k)]));
}

TEST(UpSwelling, MidSidePressuresAreTiedAndTheWeightIsCarried) {
  // U8P4-SWELLING: positions 15, 18, 21, 24 (1-based) carry only the tie; the body-force vector
  // sums to the mixture's weight (no swelling water at the start, phi_wr = n Sres = 0).
  fixture f("U8P4-SWELLING");
  for (int k = 0; k < 8; ++k) f.el.u[f.pw(k)] = 5.0 + 2.0 * k;
  f.evaluate();
  const std::size_t n = 24;
  for (std::size_t m : {14u, 17u, 20u, 23u}) {
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(f.el.lhs[m * n + j], m == j ? 1.0 : 0.0);
      EXPECT_EQ(f.el.lhs[j * n + m], m == j ? 1.0 : 0.0);
    }
    EXPECT_EQ(f.el.f_dyn[m], 0.0);
  }
  EXPECT_DOUBLE_EQ(f.el.f_int[14], -(f.el.u[14] - 0.5 * (f.el.u[2] + f.el.u[5])));
  EXPECT_DOUBLE_EQ(f.el.f_int[23], -(f.el.u[23] - 0.5 * (f.el.u[11] + f.el.u[2])));
  const double n0 = e0 / (1.0 + e0), rho = (1.0 - n0) * rho_s + n0 * rho_w;
  double sum = 0.0;
  for (int k = 0; k < 8; ++k) sum += f.el.f_body[static_cast<std::size_t>(3 * k + 1)];
  EXPECT_NEAR(sum, -rho * g * 2.0, 1e-12 * rho * g);
  for (const integration_point_obj& p : f.el.ip) {
    EXPECT_DOUBLE_EQ(p.svars[2 + 12], 1.0);  // REL-PERM-WS without swelling water
    EXPECT_DOUBLE_EQ(p.svars[2 + 1], 1.0);   // SAT
  }
}

TEST(UpSwelling, SwellingFractionFollowsTheSaturationUpToItsBound) {
  // phi = phi0 + 10 (phi_max - phi0) dSe, bounded by 0.83 while the porosity grows, else 0.89.
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.2, 0.01, false).phi, 0.2 + 10.0 * (0.89 - 0.2) * 0.01);
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.2, 0.5, true).phi, 0.83);
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.2, 0.5, true).x, 0.83 - 0.2);
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.2, 0.5, false).phi, 0.89);
  // No change of saturation, or a fraction above 0.89: phi stays and nothing drives the transfer.
  for (const swelling_fraction& s : {swelling_fraction_of(0.3, 1e-9, false), swelling_fraction_of(0.9, 0.2, false)}) {
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(s.c, 0.0);
  }
  EXPECT_EQ(swelling_fraction_of(0.9, 0.2, false).phi, 0.9);
  // Above 0.83 with a growing porosity the same rule draws it back towards 0.83.
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.85, 0.2, true).phi, 0.85 + 10.0 * (0.83 - 0.85) * 0.2);
  // Drying draws it back, but not below zero.
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.2, -0.01, false).phi, 0.2 - 10.0 * (0.89 - 0.2) * 0.01);
  EXPECT_EQ(swelling_fraction_of(0.05, -0.1, false).phi, 0.0);
  EXPECT_DOUBLE_EQ(swelling_fraction_of(0.05, -0.1, false).x, -0.05);
  EXPECT_EQ(swelling_fraction_of(0.0, -0.1, false).phi, 0.0);
  EXPECT_EQ(swelling_fraction_of(0.0, -0.1, false).c, 0.0);  // nothing left to transfer
  // The Kozeny-Carman ratio is 1 without swelling water and falls with it.
  EXPECT_DOUBLE_EQ(swelling_relative_permeability(0.4, 0.0), 1.0);
  EXPECT_LT(swelling_relative_permeability(0.4, 0.1), 1.0);
}

TEST(UpStabDeath, ErrorFilesOfTheTwoVariantsDifferInTheTitleOnly) {
  // A zero viscosity makes the mobility infinite: NaN results. Equal counts and values give
  // files that differ in the title (and the element named) only.
  std::vector<std::string> files;
  for (const auto& [type, ie] : {std::pair{"U4P4-STAB", 5120}, std::pair{"U4P4-STAB-SW", 5121}}) {
    SCOPED_TRACE(type);
    fixture f(type);
    f.mat.dynamic_viscosity = {0.0, 1.8e-5};
    f.el.bf_magnitude = 0.0;
    for (int k = 0; k < 4; ++k) f.el.u[f.pw(k)] = 1.0 + k;
    const std::string name = "ERROR_Element_elem_" + std::to_string(ie + 1) + ".sta";
    files.push_back(error_file_of_stopped_element(f.el, f.type, f.step, f.mat, ie, name));
    std::filesystem::remove(name);
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("UiPj-stab, Coupled three-phase element"), std::string::npos);
  EXPECT_NE(files[1].find("UiPj-stab-sw, Coupled three-phase element: stab and swelling"), std::string::npos);
  for (const std::string& f : files) {
    EXPECT_NE(f.find("Magnitude of body force is zero. This is not permitted for coupled elements"), std::string::npos);
    EXPECT_NE(f.find("Relative permeability krw%t = "), std::string::npos);
    EXPECT_NE(f.find("Integration point area/volume dVf: "), std::string::npos);
  }
  auto without_title = [](std::string s) {
    for (const char* t : {"UiPj-stab-sw, Coupled three-phase element: stab and swelling",
                          "UiPj-stab, Coupled three-phase element", "Element = 5121", "Element = 5122"})
      if (const std::size_t at = s.find(t); at != std::string::npos) s.erase(at, std::string(t).size());
    return s;
  };
  EXPECT_EQ(without_title(files[0]), without_title(files[1]));
}

TEST(UpSwellingDeath, ErrorFileOfTheTaylorHoodElement) {
  // Its own title and count lines, the hydraulic values of the last point, and U, DU, V, A of
  // ndof values on one line each.
  fixture f("U6P3-SWELLING");
  f.mat.dynamic_viscosity = {0.0, 1.8e-5};
  for (int k = 0; k < 6; ++k) f.el.u[f.pw(k)] = 1.0 + k;
  const int ie = 5130;
  const std::string name = "ERROR_Element_elem_" + std::to_string(ie + 1) + ".sta";
  const std::string file = error_file_of_stopped_element(f.el, f.type, f.step, f.mat, ie, name);
  std::filesystem::remove(name);
  EXPECT_NE(file.find("UiPj, Coupled three-phase element for active porous media (swelling)"), std::string::npos);
  EXPECT_NE(file.find("NUmber of dofs: 18"), std::string::npos);
  EXPECT_NE(file.find("Relative permeability krw%t= "), std::string::npos);
  EXPECT_EQ(file.find("Magnitude of body force is zero"), std::string::npos);  // gravity acts
  const std::size_t u = file.find(" U\n");
  ASSERT_NE(u, std::string::npos);
  const std::size_t line = u + 3, end = file.find('\n', line);
  EXPECT_EQ(end - line, 18u * 10u);  // 18 fields of ten characters
}

}  // namespace
