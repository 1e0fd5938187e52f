// Pressure-only flow element: the flow stiffness, storage matrix and gravity flux of a P4 element
// on the unit square against their closed forms, the vanishing flux of a hydrostatic pressure,
// and the element matrix the dispatcher hands to the assembly in a transient step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "elements/element_master.h"
#include "elements/element_p.h"
#include "elements/element_test_util.h"

using namespace radide;

namespace {

constexpr double k0 = 2.0e-3, mu_w = 1.0e-3, Kw = 2.0e6, rho_w = 1.0, g = 10.0, e0 = 0.5;
constexpr double n0 = e0 / (1.0 + e0);

// A saturated P4 element on the unit square (nodes (0,0), (1,0), (1,1), (0,1)), gravity (0, -g),
// in a transient step past the first increment, converged points saturated.
struct p4_element {
  const element_type_ty& type = element_test::type_named("P4");
  material_ty mat;
  step_ty step;
  element_base_ty el;
  std::array<double, 16> K{}, C{};
  std::array<double, 4> rhs{};

  p4_element() {
    mat.density = {2.7, rho_w};
    mat.bulk_modulus = {Kw};
    mat.dynamic_viscosity = {mu_w};
    mat.permeability.kind = "ISOTROPIC";
    mat.permeability.nprops = 3;
    mat.permeability.props = {k0, k0, k0};
    mat.hydraulic.curve = "VANGENUCHTEN";
    mat.hydraulic.nprops = 2;
    mat.hydraulic.props = {1.0e-2, 1.5};
    step.calculation.is_transient = 1;
    step.time.dt = 0.1;
    element_test::set_up_element(el, type, step.calculation, 7, e0);
    for (int k = 0; k < 4; ++k) el.nodes.push_back(k);
    const std::array<std::array<double, 2>, 4> x{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 2; ++i) el.coord(i, k) = x[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
    el.bf_direction[0] = 0.0;
    el.bf_direction[1] = -1.0;
    el.bf_magnitude = g;
    for (integration_point_obj& p : el.ip_conv) p.svars[2] = 1.0;  // SAT_EFF
  }

  void blocks() {
    int status = 0;
    const element_call c{.el = el,
                         .type = type,
                         .step = step,
                         .mat = mat,
                         .kstep = 2,
                         .kinc = 2,
                         .iter = 1,
                         .ndim = 2,
                         .nnodes = 4,
                         .status = status};
    element_p_blocks(c, {K, C, rhs});
  }
};

TEST(ElementP, UnitSquareStiffnessStorageAndGravity) {
  p4_element e;
  e.blocks();
  const std::array<std::array<double, 4>, 4> k_ref{{{4, -1, -2, -1}, {-1, 4, -1, -2}, {-2, -1, 4, -1}, {-1, -2, -1, 4}}};
  const std::array<std::array<double, 4>, 4> c_ref{{{4, 2, 1, 2}, {2, 4, 2, 1}, {1, 2, 4, 2}, {2, 1, 2, 4}}};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_NEAR(e.K[i * 4 + j], k0 / (6.0 * mu_w) * k_ref[i][j], 1e-12) << i << "," << j;
      EXPECT_NEAR(e.C[i * 4 + j], n0 / (36.0 * Kw) * c_ref[i][j], 1e-18) << i << "," << j;
    }
  // Zero pressures and rates: the right-hand side is the gravity flux alone.
  const std::array<double, 4> grav{-0.5, -0.5, 0.5, 0.5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(e.rhs[i], rho_w * g * k0 / mu_w * grav[i], 1e-12) << i;
  // Saturated outputs: flux rho_w g k0 / mu_w downwards, Se = Sw = krw = 1.
  for (const integration_point_obj& p : e.el.ip) {
    EXPECT_NEAR(p.svars[0], 0.0, 1e-14);
    EXPECT_NEAR(p.svars[1], -rho_w * g * k0 / mu_w, 1e-12);
    EXPECT_EQ(p.svars[2], 1.0);
    EXPECT_EQ(p.svars[3], 1.0);
    EXPECT_EQ(p.svars[4], 1.0);
  }
}

TEST(ElementP, HydrostaticPressureCarriesNoFlux) {
  p4_element e;
  const std::array<double, 4> y{0, 0, 1, 1};
  for (std::size_t i = 0; i < 4; ++i) e.el.u[i] = rho_w * g * (1.0 - y[i]);
  e.blocks();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(e.rhs[i], 0.0, 1e-12) << i;
  for (const integration_point_obj& p : e.el.ip) EXPECT_NEAR(p.svars[1], 0.0, 1e-12);
}

TEST(ElementP, DispatcherHandsTransientMatrixAndNoBodyForce) {
  p4_element e;
  e.blocks();
  const std::array<double, 16> K = e.K, C = e.C;
  const std::array<double, 4> rhs = e.rhs;
  int status = -1;
  std::fill(e.el.f_body.begin(), e.el.f_body.end(), 3.0);
  element_master(e.el, e.type, e.step, e.mat, {0, 2, 2, 1}, status);
  EXPECT_EQ(status, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.el.f_body[i], 0.0);
    EXPECT_NEAR(e.el.f_int[i], rhs[i], 1e-12);
    EXPECT_NEAR(e.el.f_static[i], rhs[i], 1e-12);
    for (std::size_t j = 0; j < 4; ++j)
      EXPECT_NEAR(e.el.lhs[i * 4 + j], -(K[i * 4 + j] + C[i * 4 + j] / e.step.time.dt), 1e-12);
  }
}

}  // namespace
