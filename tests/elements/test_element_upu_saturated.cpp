// Saturated elements with solid displacement, pore-water pressure and pore-water displacement:
// the dof order between the element record and the formulation, the ties of the pressures the
// field does not interpolate, the mass balance and porosity of a point, the fixed stiffness of the
// water field and the consistent tangent against central differences.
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
#include "elements/element_upu_saturated.h"
#include "fem/shape_functions.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

constexpr double Kw = 2.0e5, rho_s = 2.65, rho_w = 1.0, mu_w = 1.0e-3, perm = 1.0e-4;

using element_test::type_named;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// One element of a u-p-U type on the box [0, 2] x [0, 3] (x [0, 1.5]), linear-elastic skeleton,
// void ratio e0 at every point, no gravity, in a transient step of dt = 0.5.
struct upu_element {
  const element_type_ty& type;
  material_ty mat;
  step_ty step;
  element_base_ty el;
  std::vector<std::array<double, 3>> x;
  int ndim, nn, stride;

  explicit upu_element(const std::string& name, double e0 = 0.8, double E = 1.0e4, double nu = 0.25)
      : type(type_named(name)) {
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
    ndim = type.ndim;
    nn = type.nnodes;
    stride = 2 * ndim + 1;
    element_test::set_up_element(el, type, step.calculation, 5, e0);
    for (int k = 0; k < nn; ++k) el.nodes.push_back(k);
    std::vector<double> xi(at(3 * nn), 0.0);
    fem::local_coords_nodes(xi, 3, nn, type.shape);
    const std::array<double, 3> size{2.0, 3.0, 1.5};
    for (int k = 0; k < nn; ++k) {
      std::array<double, 3> p{};
      for (int i = 0; i < ndim; ++i) p[at(i)] = size[at(i)] * (xi[at(3 * k + i)] + 1.0) / 2.0;
      x.push_back(p);
      for (int i = 0; i < ndim; ++i) el.coord(i, k) = p[at(i)];
    }
  }

  std::size_t solid(int k, int c) const { return at(k * stride + c); }
  std::size_t pressure(int k) const { return at(k * stride + ndim); }
  std::size_t water(int k, int c) const { return at(k * stride + ndim + 1 + c); }

  int evaluate() {
    int status = 1;
    element_master(el, type, step, mat, {0, 2, 2, 0}, status);
    return status;
  }
};

}  // namespace

TEST(UPUElement, MappingVectorOfTheDofOrders) {
  std::array<int, 20> m4{};
  upu_mapping_vector(4, 4, 2, m4);
  const std::array<int, 20> one_based{1, 2, 9, 13, 14, 3, 4, 10, 15, 16, 5, 6, 11, 17, 18, 7, 8, 12, 19, 20};
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(m4[i], one_based[i] - 1) << i;
  std::array<int, 40> m8{};
  upu_mapping_vector(8, 4, 2, m8);
  EXPECT_EQ(m8[2], 16);   // PW of node 1 -> 17
  EXPECT_EQ(m8[22], 20);  // PW of node 5 -> 21
  EXPECT_EQ(m8[3], 24);   // W1, W2 of node 1 -> 25, 26
  EXPECT_EQ(m8[4], 25);
  std::array<int, 140> m20{};
  upu_mapping_vector(20, 8, 3, m20);
  const std::vector<int> begin{1, 2, 3, 61, 81, 82, 83, 4, 5, 6, 62, 84, 85, 86};
  const std::vector<int> end{58, 59, 60, 80, 138, 139, 140};
  for (std::size_t i = 0; i < begin.size(); ++i) EXPECT_EQ(m20[i], begin[i] - 1) << i;
  for (std::size_t i = 0; i < end.size(); ++i) EXPECT_EQ(m20[133 + i], end[i] - 1) << i;
  EXPECT_EQ(m20[59], 68);  // PW of node 9 -> 69
  std::array<int, 189> m27{};
  upu_mapping_vector(27, 8, 3, m27);
  EXPECT_EQ(m27[185], 81 + 26);  // PW of node 27
  EXPECT_EQ(m27[188], 81 + 27 + 80);
  EXPECT_EXIT((to_stderr(), upu_mapping_vector(8, 3, 2, m8)), testing::ExitedWithCode(1),
              "ERROR: create mapping vector, UPU");
}

// The pressures the field does not interpolate are tied to the mean of their masters: a mid-side
// node of a 20-node brick to the two corners of its edge, the centre of a 27-node brick to the
// eight corners; equal-order types are not tied.
TEST(UPUElement, PressuresOutsideTheFieldAreTiedToTheirMasters) {
  {
    upu_element u("U20P8U20-SAT");
    u.step.calculation = {};
    u.step.calculation.is_static = 1;
    u.el.calculation = u.step.calculation;
    u.el.u[u.pressure(0)] = 10.0;  // entries 4 and 11 (1-based)
    u.el.u[u.pressure(1)] = 20.0;
    u.el.u[u.pressure(8)] = 18.0;  // entry 60
    ASSERT_EQ(u.evaluate(), 0);
    EXPECT_DOUBLE_EQ(u.el.f_int[59], -3.0);
    EXPECT_DOUBLE_EQ(u.el.lhs[59 * 140 + 59], 1.0);
    EXPECT_EQ(u.el.lhs[59 * 140 + 3], 0.0);
  }
  {
    upu_element u("U27P8U27-SAT");
    u.step.calculation = {};
    u.step.calculation.is_static = 1;
    u.el.calculation = u.step.calculation;
    for (int k = 0; k < 8; ++k) u.el.u[u.pressure(k)] = k + 1.0;
    for (int k = 8; k < 26; ++k) u.el.u[u.pressure(k)] = 4.5;  // mid-side and face nodes at the mean
    u.el.u[185] = 5.0;                                          // centre, PW(27)
    ASSERT_EQ(u.evaluate(), 0);
    EXPECT_DOUBLE_EQ(u.el.f_int[185], -0.5);
    EXPECT_DOUBLE_EQ(u.el.lhs[185 * 189 + 185], 1.0);
  }
  {
    upu_element u("U4P4U4-SAT");
    for (int k = 0; k < 4; ++k) u.el.u[u.pressure(k)] = 7.0;
    ASSERT_EQ(u.evaluate(), 0);
    for (int k = 0; k < 4; ++k) EXPECT_NE(u.el.lhs[u.pressure(k) * 20 + u.pressure(k)], 1.0);
  }
}

// Both phases compressed together at a uniform rate while the pressure rises: no Darcy flux, and
// the mass balance reduces to (n / Kw) p' + div v_s, integrated against the pressure shape
// functions over the element; a point with e0 = 1 and dev = -0.01 ends with e = 0.98.
TEST(UPUElement, MassBalanceAndPorosityOfBothPhasesMovingTogether) {
  for (const char* name : {"U4P4U4-SAT", "U8P4U8-SAT", "U8P8U8-SAT", "U20P8U20-SAT"}) {
    SCOPED_TRACE(name);
    upu_element u(name, 1.0);
    const int top = u.ndim - 1;
    const double dev = -0.01, height = 3.0, pdot = 50.0;
    for (int k = 0; k < u.nn; ++k) {
      const double d = dev * u.x[at(k)][at(top)];
      for (std::size_t i : {u.solid(k, top), u.water(k, top)}) {
        u.el.u[i] = u.el.du[i] = d;
        u.el.v[i] = d / u.step.time.dt;
      }
    }
    const int npn = std::string(name) == "U8P8U8-SAT" ? 8 : (u.ndim == 3 ? 8 : 4);
    for (int k = 0; k < npn; ++k) u.el.v[u.pressure(k)] = pdot;
    ASSERT_EQ(u.evaluate(), 0);
    const double e = 1.0 + 2.0 * dev, n = e / (1.0 + e);
    const double volume = 2.0 * height * (u.ndim == 3 ? 1.5 : 1.0);
    double sum = 0.0;
    for (int k = 0; k < npn; ++k) sum += u.el.f_int[u.pressure(k)];
    EXPECT_NEAR(sum, -(n / Kw * pdot + dev / u.step.time.dt) * volume, 1e-9);
    for (const integration_point_obj& p : u.el.ip) {
      EXPECT_NEAR(p.void_ratio, 0.98, 1e-12);
      EXPECT_NEAR(p.svars[at(u.ndim - 1)], 0.0, 1e-15);  // Darcy velocity
      EXPECT_EQ(p.svars[at(u.ndim)], 1.0);               // SAT_EFF
    }
  }
}

// In a static step the water field keeps its fixed stiffness, an isotropic elastic matrix with the
// Lame constants 6 and 3 (E = 8, nu = 1/3): the water block of the element matrix equals the solid
// block of a skeleton with those constants, and no rate or mass term enters.
TEST(UPUElement, WaterFieldStiffnessOfStaticSteps) {
  for (const char* name : {"U4P4U4-SAT", "U8P4U8-SAT"}) {
    SCOPED_TRACE(name);
    upu_element u(name, 0.8, 8.0, 1.0 / 3.0);
    u.step.calculation = {};
    u.step.calculation.is_static = 1;
    u.el.calculation = u.step.calculation;
    ASSERT_EQ(u.evaluate(), 0);
    const std::size_t nd = at(u.type.ndof);
    for (int a = 0; a < u.nn; ++a)
      for (int b = 0; b < u.nn; ++b)
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) {
            const double ks = u.el.lhs[u.solid(a, i) * nd + u.solid(b, j)];
            EXPECT_NEAR(u.el.lhs[u.water(a, i) * nd + u.water(b, j)], ks, 1e-12 * (1.0 + std::abs(ks)));
            EXPECT_EQ(u.el.lhs[u.water(a, i) * nd + u.solid(b, j)], 0.0);
          }
  }
}

// Transient step, both phases in the same motion and no gravity: lhs = -d f_int / d du for every
// row the formulation integrates (the tied pressures of the Taylor-Hood types set their own rows).
TEST(UPUElement, TangentAgreesWithCentralDifferences) {
  for (const char* name : {"U4P4U4-SAT", "U8P4U8-SAT", "U4P4U4-SAT-AX"}) {
    SCOPED_TRACE(name);
    upu_element u(name, 0.7, 50.0, 0.3);
    if (u.type.axisymmetric)
      for (int k = 0; k < u.nn; ++k) u.el.coord(0, k) += 1.0;
    const int nd = u.type.ndof;
    std::vector<double> du(at(nd), 0.0);
    for (int k = 0; k < u.nn; ++k) {
      for (int c = 0; c < 2; ++c) {
        const double d = 2e-3 * std::cos(0.7 * (2 * k + c) + 0.1);
        du[u.solid(k, c)] = du[u.water(k, c)] = d;
      }
      du[u.pressure(k)] = 5.0 * std::sin(1.1 * k + 0.3);
    }
    const auto residual = [&](const std::vector<double>& d) {
      for (int k = 0; k < nd; ++k) {
        u.el.u[at(k)] = d[at(k)];
        u.el.du[at(k)] = d[at(k)];
        u.el.v[at(k)] = d[at(k)] / u.step.time.dt;
      }
      EXPECT_EQ(u.evaluate(), 0);
      return std::vector<double>(u.el.f_int.begin(), u.el.f_int.end());
    };
    residual(du);
    const std::vector<double> lhs(u.el.lhs.begin(), u.el.lhs.end());
    double scale = 0.0;
    for (double v : lhs) scale = std::max(scale, std::abs(v));
    const int np = u.nn == 8 ? 4 : u.nn;
    const double h = 1e-7;
    for (int l = 0; l < nd; ++l) {
      std::vector<double> plus = du, minus = du;
      plus[at(l)] += h;
      minus[at(l)] -= h;
      const std::vector<double> fp = residual(plus), fm = residual(minus);
      for (int k = 0; k < nd; ++k) {
        if (k % u.stride == u.ndim && k / u.stride >= np) continue;  // tied pressure rows
        const double fd = -(fp[at(k)] - fm[at(k)]) / (2.0 * h);
        EXPECT_NEAR(lhs[at(k * nd + l)], fd, 1e-5 * scale) << "row " << k << ", column " << l;
      }
    }
  }
}
