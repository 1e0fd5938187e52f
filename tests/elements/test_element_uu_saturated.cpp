// Saturated elements with solid and pore-water displacements: the dof order between the element
// record and the formulation, the pore-pressure law, the reduced pressure points, the wave speed
// and the consistent tangent of the coupled blocks, checked against central differences on a
// finite-deformation patch where the solid and the water configurations differ.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/element_test_util.h"
#include "elements/element_uu_saturated.h"
#include "elements/stop_regex.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

constexpr double E = 1.0e4, nu = 0.25, Kw = 2.0e5, rho_s = 2.65, rho_w = 1.0, mu_w = 1.0e-3, perm = 1.0e-4;

using element_test::type_named;

// One element of a U-U type on the box [0, 2] x [0, 3] (x [0, 1.5]), linear-elastic skeleton,
// void ratio e0 at every point, in a transient step of dt = 0.5 (step 2, increment 2).
struct uu_element {
  const element_type_ty& type;
  material_ty mat;
  step_ty step;
  element_base_ty el;
  std::vector<std::array<double, 3>> x;
  int ndim, nn;

  explicit uu_element(const std::string& name, double e0 = 0.8) : type(type_named(name)) {
    element_test::linear_elasticity(mat, E, nu);
    mat.phases = 2;
    mat.density = {rho_s, rho_w};
    mat.bulk_modulus = {Kw};
    mat.dynamic_viscosity = {mu_w};
    mat.permeability.kind = "ISOTROPIC";
    mat.permeability.nprops = 3;
    mat.permeability.props = {perm, perm, perm};
    step.calculation.is_transient = 1;
    step.time.dt = 0.5;
    step.time.t = 1.0;
    step.dynamic.mass_scaling = 1.0;
    ndim = type.ndim;
    nn = type.nnodes;

    element_test::set_up_element(el, type, step.calculation, 5, e0);
    for (int k = 0; k < nn; ++k) el.nodes.push_back(k);

    std::vector<double> xi(static_cast<std::size_t>(3 * nn), 0.0);
    fem::local_coords_nodes(xi, 3, nn, type.shape);
    const std::array<double, 3> size{2.0, 3.0, 1.5};
    for (int k = 0; k < nn; ++k) {
      std::array<double, 3> p{};
      for (int i = 0; i < ndim; ++i) p[i] = size[i] * (xi[static_cast<std::size_t>(3 * k + i)] + 1.0) / 2.0;
      if (type.axisymmetric) p[0] += 1.0;
      x.push_back(p);
      for (int i = 0; i < ndim; ++i) el.coord(i, k) = p[i];
    }
  }

  // Node-wise position of component c of the solid (water = false) or water field at node k.
  std::size_t at(int k, int c, bool water) const { return static_cast<std::size_t>(k * 2 * ndim + (water ? ndim : 0) + c); }

  // Both fields from rest: u = du = f(x), the velocities du / dt.
  template <class F>
  void displace(F f, bool water) {
    for (int k = 0; k < nn; ++k)
      for (int c = 0; c < ndim; ++c) {
        const double v = f(x[static_cast<std::size_t>(k)], c);
        el.u[at(k, c, water)] = el.du[at(k, c, water)] = v;
        el.v[at(k, c, water)] = v / step.time.dt;
      }
  }

  int evaluate() {
    int status = 1;
    element_master(el, type, step, mat, {0, 2, 2, 0}, status);
    return status;
  }
};

}  // namespace

TEST(UUElement, BlockMapOfTheDofOrders) {
  std::array<int, 16> map{};
  uu_block_map(4, 4, 2, map);
  // 1, 2, 9, 10, 3, 4, 11, 12, ... counted from 1: node 2's U1, U2, W1, W2 at 5-8 come from 3, 4, 11, 12.
  EXPECT_EQ(map, (std::array<int, 16>{0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15}));
  std::array<int, 48> map3{};
  uu_block_map(8, 8, 3, map3);
  EXPECT_EQ(std::vector<int>(map3.begin(), map3.begin() + 7), (std::vector<int>{0, 1, 2, 24, 25, 26, 3}));
  std::array<int, 120> map20{};
  uu_block_map(20, 20, 3, map20);
  EXPECT_EQ(map20[3], 60);
  EXPECT_EXIT((to_stderr(), uu_block_map(9, 9, 2, map20)), testing::ExitedWithCode(1), "create mapping vector, UU");
}

TEST(UUElement, UndrainedPressureOfBothPhasesMovingTogether) {
  // Solid and water with the same volumetric strain increment dev: dp = -(Kw / n) dev, n the
  // porosity after the increment; the pressure enters both balances and the Darcy flux is zero.
  for (const char* name : {"U4U4", "U8U8", "U8U8-RED", "U8U8-3D", "U20U20", "U4U4-AX"}) {
    SCOPED_TRACE(name);
    uu_element u(name);
    const double dev = -2e-3;
    const auto field = [&](const std::array<double, 3>& p, int c) { return c == u.ndim - 1 ? dev * p[c] : 0.0; };
    u.displace(field, false);
    u.displace(field, true);
    for (auto& p : u.el.ip_conv) p.svars[static_cast<std::size_t>(u.ndim)] = 30.0;
    ASSERT_EQ(u.evaluate(), 0);
    const double e1 = 0.8 + 1.8 * dev, n1 = e1 / (1.0 + e1);
    const double dp = -(Kw / n1) * dev;
    for (const auto& p : u.el.ip) {
      EXPECT_NEAR(p.svars[static_cast<std::size_t>(u.ndim)], 30.0 + dp, 1e-9 * dp);
      EXPECT_NEAR(p.void_ratio, e1, 1e-14);
      EXPECT_EQ(p.svars[0], 0.0);
    }
    // A static step keeps the converged pressure whatever the strains.
    u.step.calculation = {};
    u.step.calculation.is_static = 1;
    u.el.calculation = u.step.calculation;
    ASSERT_EQ(u.evaluate(), 0);
    for (const auto& p : u.el.ip) EXPECT_EQ(p.svars[static_cast<std::size_t>(u.ndim)], 30.0);
  }
}

TEST(UUElement, ReducedPressurePointsKeepTheirOwnPressures) {
  // U8U8-RED: every point of the 2 x 2 rule carries a pressure point, none takes point 1's value.
  // U8U8: points 5-9 of the 3 x 3 rule interpolate those of points 1-4.
  const auto field = [](const std::array<double, 3>& p, int c) { return c == 0 ? 1e-3 * p[0] * p[0] : 0.0; };
  uu_element red("U8U8-RED");
  red.displace(field, false);
  ASSERT_EQ(red.evaluate(), 0);
  const auto pressure = [](const uu_element& u, int k) { return u.el.ip[static_cast<std::size_t>(k)].svars[2]; };
  // dev_s = 2e-3 x at the points (x = 1 -+ 1/sqrt(3)); the water does not move: dp = (Kw - Kw / n) dev_s.
  for (int k = 0; k < 4; ++k) {
    std::vector<double> xi(8), w(4);
    fem::gaussian_interpolation(xi, w, 2, 4, element_shape::rectangular);
    const double xp = 1.0 + xi[static_cast<std::size_t>(2 * k)];
    const double dev = 2e-3 * xp, e1 = 0.8 + 1.8 * dev, n1 = e1 / (1.0 + e1);
    EXPECT_NEAR(pressure(red, k), (Kw - Kw / n1) * dev, 1e-9 * Kw * dev) << "point " << k + 1;
  }
  EXPECT_NE(pressure(red, 1), pressure(red, 0));
  uu_element full("U8U8");
  full.displace(field, false);
  ASSERT_EQ(full.evaluate(), 0);
  EXPECT_NEAR(pressure(full, 4), 0.5 * (pressure(full, 0) + pressure(full, 1)), 1e-12 * Kw);
  EXPECT_NEAR(pressure(full, 8), 0.25 * (pressure(full, 0) + pressure(full, 1) + pressure(full, 2) + pressure(full, 3)),
              1e-12 * Kw);
}

TEST(UUElement, WaveSpeedOfExplicitSteps) {
  uu_element u("U4U4");
  u.step.calculation = {};
  u.step.calculation.is_explicit = 1;
  u.el.calculation = u.step.calculation;
  const auto field = [](const std::array<double, 3>& p, int c) { return c == 0 ? 1e-4 * p[0] + 3e-5 * p[1] : -2e-5 * p[1]; };
  u.displace(field, false);
  u.displace(field, true);
  ASSERT_EQ(u.evaluate(), 0);
  const double K = E / (3.0 * (1.0 - 2.0 * nu)), G = E / (2.0 * (1.0 + nu));
  for (const auto& p : u.el.ip) {
    const double n1 = p.void_ratio / (1.0 + p.void_ratio);
    const double rho_mix = (1.0 - n1) * rho_s + n1 * rho_w;
    EXPECT_NEAR(p.svars[3], std::sqrt((K + 4.0 * G / 3.0 + Kw) / rho_mix), 1e-9 * p.svars[3]);
  }
  EXPECT_GT(u.el.dt_crit, 0.0);
  EXPECT_LT(u.el.dt_crit, 1e8);
}

TEST(UUElement, TangentAgreesWithCentralDifferencesOnAFiniteDeformationPatch) {
  // Transient step under finite deformation: the solid and the water start the increment in
  // different configurations (their converged displacements differ), so B_w differs from B_s
  // and the solid-water blocks are not each other's transpose. No gravity: the drag uses mu_w / k
  // alone. A soft skeleton keeps the stiffness of the material (whose finite-deformation
  // linearisation is approximate) small beside the water's, so lhs = -d f_int / d du holds to
  // the accuracy of the differences for every block.
  for (const char* name : {"U4U4", "U8U8", "U4U4-AX"}) {
    SCOPED_TRACE(name);
    uu_element u(name, 0.7);
    u.mat.mechanical.props = {1e-3, 0.2};
    u.step.nlgeom = 1;
    const int nd = u.type.ndof;
    std::vector<double> u0(static_cast<std::size_t>(nd)), du(static_cast<std::size_t>(nd));
    for (int k = 0; k < nd; ++k) {
      u0[static_cast<std::size_t>(k)] = 0.05 * std::sin(1.3 * k + 0.4);   // converged state
      du[static_cast<std::size_t>(k)] = 2e-3 * std::cos(0.7 * k + 0.1);  // this increment
    }
    const auto residual = [&](const std::vector<double>& d) {
      for (int k = 0; k < nd; ++k) {
        const auto i = static_cast<std::size_t>(k);
        u.el.u[i] = u0[i] + d[i];
        u.el.du[i] = d[i];
        u.el.v[i] = d[i] / u.step.time.dt;
      }
      EXPECT_EQ(u.evaluate(), 0);
      return std::vector<double>(u.el.f_int.begin(), u.el.f_int.end());
    };
    residual(du);
    const std::vector<double> lhs(u.el.lhs.begin(), u.el.lhs.end());
    double scale = 0.0;
    for (double v : lhs) scale = std::max(scale, std::abs(v));
    const double h = 1e-7;
    for (int l = 0; l < nd; ++l) {
      std::vector<double> plus = du, minus = du;
      plus[static_cast<std::size_t>(l)] += h;
      minus[static_cast<std::size_t>(l)] -= h;
      const std::vector<double> fp = residual(plus), fm = residual(minus);
      for (int k = 0; k < nd; ++k) {
        const double fd = -(fp[static_cast<std::size_t>(k)] - fm[static_cast<std::size_t>(k)]) / (2.0 * h);
        EXPECT_NEAR(lhs[static_cast<std::size_t>(k * nd + l)], fd, 2e-6 * scale) << "row " << k << ", column " << l;
      }
    }
  }
}
