// Hydraulic face loads: the prescribed flux FLOW-W and the drainage-only face DRAINAGE-W on
// pressure-only and coupled element types, placed at the faces' pressure entries.
#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "face_fixture.h"
#include "load/flow_loads.h"

using namespace radide;
using facetest::rectangle;
using facetest::type_named;

namespace {

TEST(FlowLoads, FlowOnPressureOnlyAndCoupledFaces) {
  const double c = 3.0, a = 2.0, b = 1.5;
  {  // P4, face 1 (bottom, length a): c a / 2 at both nodes, zero matrix.
    const element_type_ty& t = type_named("P4");
    std::vector<double> v(4, 0.0), m(16, 7.0);
    get_flow_2d(t, 1, c, rectangle(4, a, b), v, m);
    EXPECT_DOUBLE_EQ(v[0], c * a / 2);
    EXPECT_DOUBLE_EQ(v[1], c * a / 2);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[5], 0.0);
    EXPECT_EQ(m[10], 7.0);
  }
  {  // P8, face 2 (right, length b): consistent integrals b/6, b/6, 2b/3.
    const element_type_ty& t = type_named("P8");
    std::vector<double> v(8, 0.0), m(64, 0.0);
    get_flow_2d(t, 2, c, rectangle(8, a, b), v, m);
    EXPECT_NEAR(v[1], c * b / 6, 1e-14);
    EXPECT_NEAR(v[2], c * b / 6, 1e-14);
    EXPECT_NEAR(v[5], c * 2 * b / 3, 1e-14);
  }
  {  // U8P4, face 1: c a / 2 at the corner pressures (slot 3 of 3), nothing at the middle node.
    const element_type_ty& t = type_named("U8P4");
    std::vector<double> v(24, 0.0), m(576, 0.0);
    get_flow_2d(t, 1, c, rectangle(8, a, b), v, m);
    EXPECT_NEAR(v[2], c * a / 2, 1e-14);
    EXPECT_NEAR(v[5], c * a / 2, 1e-14);
    EXPECT_EQ(v[14], 0.0);
    double sum = 0.0;
    for (double x : v) sum += x;
    EXPECT_NEAR(sum, c * a, 1e-14);
  }
  {  // Axisymmetric face parallel to the axis at radius r0: 2 pi r0 times the plane value.
    const element_type_ty& t = type_named("U8P4-AX");
    const double r0 = 4.0;
    std::vector<double> v(24, 0.0), m(576, 0.0);
    get_flow_2d(t, 4, c, rectangle(8, a, b, r0), v, m);  // face 4: x = r0
    EXPECT_NEAR(v[11], 2 * std::numbers::pi * r0 * c * b / 2, 1e-12);
    EXPECT_NEAR(v[2], 2 * std::numbers::pi * r0 * c * b / 2, 1e-12);
  }
}

TEST(FlowLoads, DrainageOnlyWherePressureIsPositive) {
  const double c = 0.5, a = 2.0;
  const element_type_ty& p4 = type_named("P4");
  const element_type_ty& p3 = type_named("P3");
  struct drainage_case {
    const element_type_ty* type;
    std::vector<double> solution, coords;
    std::array<double, 2> q, d;  // at face nodes 1 and 2 of face 1
  };
  const std::vector<double> tri{0, 0, a, 0, 0, 1};
  const std::vector<drainage_case> cases{
      {&p4, {10, -5, 3, 3}, rectangle(4, a, 1), {c * a / 2 * 10, 0}, {-c * a / 2, 0}},
      {&p4, {0, -1, 3, 3}, rectangle(4, a, 1), {0, 0}, {0, 0}},
      {&p3, {4, 6, 1}, tri, {c * a / 2 * 4, c * a / 2 * 6}, {-c * a / 2, -c * a / 2}},  // P3 faces drain too
  };
  for (const drainage_case& k : cases) {
    const std::size_t n = k.solution.size();
    std::vector<double> v(n, 0.0), m(n * n, 0.0);
    get_drainage_only_2d(*k.type, 1, c, k.solution, k.coords, v, m);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(v[i], k.q[i], 1e-14) << k.type->name << " " << i;
      EXPECT_NEAR(m[i * n + i], k.d[i], 1e-14) << k.type->name << " " << i;
    }
  }
  // Coupled Taylor-Hood face: corner pressures only, each times half the face length; the middle
  // node's pressure is the mean of its corners.
  const element_type_ty& u8p4 = type_named("U8P4");
  std::vector<double> sol(24, 0.0), v(24, 0.0), m(576, 0.0);
  sol[2] = 8.0;
  sol[5] = -2.0;
  sol[14] = 100.0;
  const std::array<double, 3> pw = extract_pore_water_pressure(u8p4, 1, sol);
  EXPECT_EQ(pw[2], 3.0);
  get_drainage_only_2d(u8p4, 1, c, sol, rectangle(8, a, 1), v, m);
  EXPECT_NEAR(v[2], c * 8.0 * a / 2, 1e-14);
  EXPECT_EQ(v[5], 0.0);
  EXPECT_NEAR(m[2 * 24 + 2], -c * a / 2, 1e-14);
  EXPECT_EQ(m[5 * 24 + 5], 0.0);
}

TEST(FlowLoads, WaterFacesOfUpUTypesMoveTheWaterThroughTheFace) {
  // U8P4U8-SAT (U1 U2 PW W1 W2 at every node), 2 x 1.5: over an increment of dt the water of the
  // face moves through it, relative to the skeleton, by g; the face loads it with p n (n outward):
  // FLOW-W p = k (g - c dt / porosity), DRAINAGE-W p = porosity g / (c dt) while water leaves and
  // k g where it would enter. Face 2 (x = 2, n = +x) with its nodes 2, 3, 6; face 1 (y = 0, n = -y).
  const element_type_ty& t = type_named("U8P4U8-SAT");
  const double a = 2.0, b = 1.5, c = 1e-3, k = 1e6;
  const water_face face{0.4, k, 0.5};
  struct water_case {
    int iface;
    bool drainage;
    double g;                  // (dW - dU) . n at every face node
    double p;                  // the face's pressure
    double stiffness;          // its derivative by g
  };
  const double open = face.porosity / (c * face.dt);
  const std::vector<water_case> cases{{2, false, 3e-4, k * (3e-4 - c * face.dt / face.porosity), k},
                                      {1, false, 0.0, -k * c * face.dt / face.porosity, k},
                                      {2, true, 2e-4, open * 2e-4, open},
                                      {1, true, -2e-4, -k * 2e-4, k}};
  for (const water_case& w : cases) {
    SCOPED_TRACE("face " + std::to_string(w.iface) + (w.drainage ? " DRAINAGE-W" : " FLOW-W"));
    const std::array<int, 3> nodes = w.iface == 2 ? std::array<int, 3>{1, 2, 5} : std::array<int, 3>{0, 1, 4};
    const std::array<double, 2> n = w.iface == 2 ? std::array<double, 2>{1, 0} : std::array<double, 2>{0, -1};
    const double length = w.iface == 2 ? b : a;
    const std::array<double, 3> share{length / 6, length / 6, 2 * length / 3};
    std::vector<double> increment(40, 0.0), v(40, 0.0), m(1600, 0.0);
    for (const int node : nodes)
      for (int i = 0; i < 2; ++i) {
        increment[static_cast<std::size_t>(5 * node + 3 + i)] = w.g * n[static_cast<std::size_t>(i)] + 1e-3;
        increment[static_cast<std::size_t>(5 * node + i)] = 1e-3;  // a common motion moves nothing
      }
    get_water_face_flux_2d(t, w.iface, c, w.drainage, face, rectangle(8, a, b), increment, v, m);
    double total = 0.0;
    for (std::size_t j = 0; j < 3; ++j) {
      const auto base = static_cast<std::size_t>(5 * nodes[j]);
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(v[base + 3 + i], -share[j] * w.p * n[i], 1e-12 * k);
        EXPECT_NEAR(m[(base + 3 + i) * 40 + base + 3 + i], share[j] * w.stiffness * n[i] * n[i], 1e-9 * k);
        EXPECT_NEAR(m[(base + 3 + i) * 40 + base + i], -share[j] * w.stiffness * n[i] * n[i], 1e-9 * k);
        EXPECT_EQ(v[base + i], 0.0);  // the skeleton takes nothing
      }
      total += share[j];
    }
    EXPECT_NEAR(total, length, 1e-14);
  }
}

}  // namespace
