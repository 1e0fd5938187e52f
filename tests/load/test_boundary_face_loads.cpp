// Face loads that follow the solution: surface water pressure, boundary springs and the
// compliant base boundary, on single faces against the values a hand integration gives.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "load/boundary_face_loads.h"
#include "load/face_loads.h"
#include "face_fixture.h"
#include "load_test_util.h"

using namespace radide;
using facetest::rectangle;
using facetest::type_named;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace

// The water pressure of the face nodes, suction taken as zero, acts outward along the normal:
// pw = (-10, 20) on the bottom face (outward normal -y) is a pressure rising from 0 to 20, with
// the consistent forces L (2 p1 + p2) / 6 and L (p1 + 2 p2) / 6, and the opposite of a face
// pressure with the same values.
TEST(SurfaceWaterPressure, ClippedLinearPressureAlongTheOutwardNormal) {
  const element_type_ty& t = type_named("U4P4-SAT");  // ux, uy, pw at every node
  const double L = 2.0;
  std::vector<double> sol(12, 0.0), f(12, 0.0);
  sol[2] = -10.0;
  sol[5] = 20.0;
  surface_water_pressure_2d(t, "SOLID", 1, sol, rectangle(4, L, 1.0), f);
  EXPECT_NEAR(f[1], -L * 20.0 / 6, 1e-12);
  EXPECT_NEAR(f[4], -L * 40.0 / 6, 1e-12);
  EXPECT_NEAR(f[0], 0.0, 1e-14);
  EXPECT_NEAR(f[3], 0.0, 1e-14);
  EXPECT_EQ(f[2], 0.0);  // the pressure entries are left alone
  EXPECT_EQ(f[7], 0.0);

  // A face pressure of the same (constant) value pushes the other way.
  std::vector<double> swp(12, 0.0), pressure(12, 0.0);
  std::vector<double> uniform(12, 0.0);
  for (int k = 0; k < 4; ++k) uniform[at(3 * k + 2)] = 7.0;
  surface_water_pressure_2d(t, "SOLID", 2, uniform, rectangle(4, L, 1.0), swp);
  const double q = 7.0;
  get_pressure_2d(t, "SOLID", 2, std::span<const double>(&q, 1), rectangle(4, L, 1.0), pressure);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(swp[i], -pressure[i], 1e-12) << i;
  EXPECT_NEAR(swp[3], 7.0 * 0.5, 1e-12);  // right face: outward +x, half the unit height per node

  // All suction: nothing.
  std::vector<double> dry(12, -5.0), z(12, 0.0);
  surface_water_pressure_2d(t, "SOLID", 1, dry, rectangle(4, L, 1.0), z);
  EXPECT_EQ(z, std::vector<double>(12, 0.0));
}

// SWPiW places the same face vector on the pore-water displacements; an axisymmetric face at
// radius r0 parallel to the axis gets 2 pi r0 times the plane result; a type without pore
// pressure writes a line and gets zeros.
TEST(SurfaceWaterPressure, WaterPhaseAxisymmetryAndSolidTypes) {
  const element_type_ty& t = type_named("U4P4U4-SAT");  // ux, uy, pw, wx, wy
  std::vector<double> sol(20, 0.0), solid(20, 0.0), water(20, 0.0);
  for (int k = 0; k < 4; ++k) sol[at(5 * k + 2)] = 3.0;
  surface_water_pressure_2d(t, "SOLID", 3, sol, rectangle(4, 1.0, 1.0), solid);
  surface_water_pressure_2d(t, "WATER", 3, sol, rectangle(4, 1.0, 1.0), water);
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(solid[at(5 * k + 3 + j)], 0.0);
      EXPECT_EQ(water[at(5 * k + j)], 0.0);
      EXPECT_DOUBLE_EQ(water[at(5 * k + 3 + j)], solid[at(5 * k + j)]);
    }
  EXPECT_NEAR(solid[5 * 2 + 1], 1.5, 1e-12);  // top face, outward +y

  const element_type_ty& ax = type_named("U8P4-SAT-AX");
  const element_type_ty& pl = type_named("U8P4-SAT");
  const double r0 = 3.0;
  std::vector<double> p(24, 0.0), fa(24, 0.0), fp(24, 0.0);
  for (int k = 0; k < 4; ++k) p[at(3 * k + 2)] = 2.0;
  surface_water_pressure_2d(ax, "SOLID", 4, p, rectangle(8, 1.0, 2.0, r0), fa);
  surface_water_pressure_2d(pl, "SOLID", 4, p, rectangle(8, 1.0, 2.0, r0), fp);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_NEAR(fa[i], 2 * std::numbers::pi * r0 * fp[i], 1e-10) << i;
  EXPECT_NEAR(fp[3 * 7], -2.0 * 2.0 * 2.0 / 3, 1e-12);  // middle node of the left face, outward -x

  const element_type_ty& u4 = type_named("U4");
  std::vector<double> d(8, 1.0), f(8, 0.0);
  testing::internal::CaptureStdout();
  surface_water_pressure_2d(u4, "SOLID", 1, d, rectangle(4, 1.0, 1.0), f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Subroutine \"extract_pore_water_pressure\" has no rule for element type U4.\n");
  EXPECT_EQ(f, std::vector<double>(8, 0.0));
}

// A straight face displaced by delta along its normal n: SPRING-N gives -c delta L / 2 n per
// node and SPRING-T nothing; a slide along the face loads SPRING-T only. Quadratic faces and the
// three-dof types read the displacements with their stride; the total is -c delta L.
TEST(BoundarySprings, NormalAndTangentialSprings) {
  const double c = 200.0, delta = 0.03, L = 2.0;
  const element_type_ty& u3 = type_named("U3-SOLID");
  const std::vector<double> tri{0, 0, L, 0, 0, 1};
  std::vector<double> down(6, 0.0), slide(6, 0.0);
  for (int k = 0; k < 3; ++k) {
    down[at(2 * k + 1)] = -delta;  // along the outward normal (0, -1) of face 1
    slide[at(2 * k)] = delta;      // along face 1's tangent (1, 0)
  }
  struct spring_case {
    face_direction along;
    const std::vector<double>* u;
    double fx, fy;  // at each of the two face nodes
  };
  constexpr face_direction normal = face_direction::normal, tangent = face_direction::tangent;
  const spring_case cases[] = {{normal, &down, 0.0, c * delta * L / 2},
                               {tangent, &down, 0.0, 0.0},
                               {tangent, &slide, -c * delta * L / 2, 0.0},
                               {normal, &slide, 0.0, 0.0}};
  for (const spring_case& k : cases) {
    std::vector<double> f(6, 0.0);
    load_spring_2d(u3, 1, k.along, c, *k.u, tri, f);
    for (int n = 0; n < 2; ++n) {
      EXPECT_NEAR(f[at(2 * n)], k.fx, 1e-12) << static_cast<int>(k.along);
      EXPECT_NEAR(f[at(2 * n + 1)], k.fy, 1e-12) << static_cast<int>(k.along);
    }
    EXPECT_EQ(f[4], 0.0);
  }

  const element_type_ty& u8p4 = type_named("U8P4");
  std::vector<double> u(24, 0.0), f(24, 0.0);
  for (int k = 0; k < 8; ++k) {
    u[at(3 * k + 1)] = -delta;
    u[at(3 * k + 2)] = 1e6;  // pressures are not displacements
  }
  load_spring_2d(u8p4, 1, face_direction::normal, c, u, rectangle(8, L, 1.0), f);
  EXPECT_NEAR(f[1], c * delta * L / 6, 1e-10);
  EXPECT_NEAR(f[4], c * delta * L / 6, 1e-10);
  EXPECT_NEAR(f[13], c * delta * 2 * L / 3, 1e-10);
  EXPECT_EQ(f[2], 0.0);

  const element_type_ty& ax = type_named("U4-SOLID-AX");
  const element_type_ty& pl = type_named("U4-SOLID");
  const double r0 = 5.0;
  std::vector<double> ur(8, 0.0), fa(8, 0.0), fp(8, 0.0);
  ur[6] = -delta;  // node 4, radial, on face 4 (x = r0, outward -x)
  ur[0] = -delta;
  load_spring_2d(ax, 4, face_direction::normal, c, ur, rectangle(4, 1.0, 1.0, r0), fa);
  load_spring_2d(pl, 4, face_direction::normal, c, ur, rectangle(4, 1.0, 1.0, r0), fp);
  EXPECT_NEAR(fp[0], c * delta * 0.5, 1e-12);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(fa[i], 2 * std::numbers::pi * r0 * fp[i], 1e-10);
}

TEST(BoundarySpringsDeath, TypeWithoutRule) {
  const element_type_ty& t = type_named("U4P4-SAT");
  std::vector<double> u(12, 0.0), f(12, 0.0);
  EXPECT_STOP(load_spring_2d(t, 1, face_direction::normal, 1.0, u, rectangle(4, 1.0, 1.0), f),
              "Subroutine \"load_spring_2D\" has no rule for element type U4P4-SAT. If you define a new element "
              "type, make sure to define a rule how to integrate distributed loads in module \"load\" -> "
              "\"load_spring_\"");
}

// c = 1000, v_in = 0.1, face at rest, alpha = 400: f = 100 L per node, K = 200000 L on the
// loaded direction; a face moving with 2 v_in carries no force; only the loaded direction is
// written. One-point types give the same result on a straight face.
TEST(CompliantBase, DashpotsOnPlaneFaces) {
  const double L = 3.0;
  for (const char* name : {"U4-SOLID", "U4P4-SAT-STAB-RED"}) {
    const element_type_ty& t = type_named(name);
    const int s = t.ndof_node;
    std::vector<double> v(at(t.ndof), 0.0), f(at(t.ndof), 5.0), K(at(t.ndof * t.ndof), 0.0);
    load_compliant_base_boundary_2d(t, 1, 2, 0.1, 1000.0, v, rectangle(4, L, 1.0), 400.0, f, K);
    for (int n = 0; n < 2; ++n) {
      EXPECT_NEAR(f[at(s * n + 1)], 100.0 * L, 1e-9) << name;
      EXPECT_EQ(f[at(s * n)], 0.0) << name;
      const int i = s * n + 1;
      EXPECT_NEAR(K[at(i * t.ndof + i)], 200000.0 * L, 1e-6) << name;
      EXPECT_EQ(K[at((s * n) * t.ndof + s * n)], 0.0) << name;
    }
    EXPECT_EQ(f[at(2 * s + 1)], 5.0) << name;  // not on the face: untouched
  }
  const element_type_ty& t = type_named("U8-SOLID");
  std::vector<double> v(16, 0.0), f(16, 0.0), K(256, 0.0);
  for (int k = 0; k < 8; ++k) v[at(2 * k)] = 0.2;  // every node moves with 2 v_in in x
  load_compliant_base_boundary_2d(t, 1, 1, 0.1, 1000.0, v, rectangle(8, L, 1.0), 0.0, f, K);
  EXPECT_EQ(f, std::vector<double>(16, 0.0));
  EXPECT_EQ(K, std::vector<double>(256, 0.0));
}

// A unit square face of a hexahedron: A = 1/4 per corner, f = -c A (v - 2 v_in).
TEST(CompliantBase, DashpotsOnHexahedralFaces) {
  const element_type_ty& t = type_named("U8-SOLID-3D");
  const std::vector<double> x{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  std::vector<double> v(24, 0.0), f(24, 0.0), K(576, 0.0);
  load_compliant_base_boundary_3d(t, 1, 3, 0.1, 1000.0, v, x, 400.0, f, K);  // face 1: z = 0
  for (int n = 0; n < 4; ++n) {
    EXPECT_NEAR(f[at(3 * n + 2)], 50.0, 1e-10);
    EXPECT_NEAR(K[at((3 * n + 2) * 24 + 3 * n + 2)], 1000.0 * 400.0 / 4, 1e-8);
    EXPECT_NEAR(f[at(3 * (n + 4) + 2)], 0.0, 1e-14);
  }
}

TEST(CompliantBaseDeath, TypesWithoutRule) {
  const element_type_ty& tet = type_named("U4-SOLID-3D");
  std::vector<double> v(12, 0.0), f(12, 0.0), K(144, 0.0);
  const std::vector<double> x{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_STOP(load_compliant_base_boundary_3d(tet, 1, 3, 0.1, 1.0, v, x, 0.0, f, K),
              "Subroutine \"load_compliant_base_boundary_3D\" has no rule for element type U4-SOLID-3D.");
}
