// Rodrigues rotation, point in polygon, quadratic Bezier curve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/geometry.h"

using namespace radide;

TEST(Rodrigues, RotationsAboutAxes) {
  struct Case {
    vec3 u, k;
    double angle;
    int n;
    vec3 expect;
  };
  const double c30 = std::cos(M_PI / 6), s30 = 0.5;
  const Case cases[] = {
      {{1, 2, 3}, {0, 0, 1}, 0, 3, {1, 2, 3}},
      {{1, 0, 0}, {0, 0, 1}, 90, 3, {0, -1, 0}},  // clockwise seen from the tip of k
      {{0, 1, 0}, {1, 0, 0}, 90, 3, {0, 0, -1}},
      {{1, 2, 3}, {0, 0, 1}, 30, 3, {c30 * 1 + s30 * 2, c30 * 2 - s30 * 1, 3}},
      {{1, 1, 0}, {0, 0, 2}, 90, 3, {2, -2, 0}},  // the axis is used as given
      {{1, 0, 0}, {0.6, 0.8, 0}, 90, 2, {0.36, -0.52, 0}},
  };
  for (const Case& c : cases) {
    const vec3 r = rodrigues_rotation(c.u, c.k, c.angle, c.n);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], c.expect[i], 1e-15) << c.angle << " " << i;
  }
  // A full turn of a unit axis preserves length and returns to the start.
  const vec3 k{1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  vec3 u{0.3, -2, 1.5};
  for (int i = 0; i < 3; ++i) u = rodrigues_rotation(u, k, 120, 3);
  EXPECT_NEAR(u[0], 0.3, 1e-14);
  EXPECT_NEAR(u[1], -2, 1e-14);
  // 120 degrees about the diagonal permutes the axes.
  const vec3 r = rodrigues_rotation(vec3{1, 0, 0}, k, 120, 3);
  EXPECT_NEAR(r[0], 0, 1e-15);
  EXPECT_NEAR(r[2], 1, 1e-15);
}

TEST(PointInPolygon, SquareAndNonConvex) {
  const std::vector<vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  struct Case {
    vec2 q;
    int result;
  };
  const Case square_cases[] = {
      {{0, 0}, 1},  {{0, 2}, 4},
      {{2, 0}, 0},  // vertex 2 lies on edge 1, visited first
      {{2, 2}, 0},  // on edge 2, visited before vertex 3
      {{1, 0}, 0},  {{2, 1}, 0},  {{1, 2}, 0},  {{0, 1}, 0},
      {{1, 1}, -1}, {{0.5, 1.9}, -1}, {{1, 1e-300}, -1},
      {{3, 1}, -2}, {{1, 3}, -2}, {{-1, 1}, -2}, {{5, 5}, -2},
      {{1, -1}, -2},  // below: two crossings
      {{2, -1}, -2}, {{0, -1}, -2},  // the ray runs through the vertical edges
  };
  for (const Case& c : square_cases)
    EXPECT_EQ(point_in_polygon_2d(square, c.q), c.result) << c.q[0] << "," << c.q[1];

  // U-shaped polygon: the notch (1,1)-(2,1)-(2,3)-(1,3) is outside.
  const std::vector<vec2> u_shape{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  const Case u_cases[] = {
      {{0.5, 2}, -1}, {{2.5, 2}, -1}, {{1.5, 0.5}, -1}, {{1.5, 2}, -2}, {{1.5, -1}, -2},
      {{1, 0.5}, -1},  // below the notch's vertex (1,1): the ray passes through that vertex
      {{2, 2}, 0}, {{1.5, 1}, 0},
  };
  for (const Case& c : u_cases)
    EXPECT_EQ(point_in_polygon_2d(u_shape, c.q), c.result) << c.q[0] << "," << c.q[1];

  EXPECT_EQ(point_in_polygon_2d(std::vector<vec2>{}, vec2{0, 0}), -2);
  EXPECT_EQ(point_in_polygon_2d(std::vector<vec2>{{1, 1}}, vec2{1, 1}), 1);
  EXPECT_EQ(point_in_polygon_2d(std::vector<vec2>{{1, 1}}, vec2{0, 0}), -2);
}

TEST(Bezier, EndsAndDerivatives) {
  const vec2 p0{0, 0}, p1{1, 2}, p2{3, 1};
  const auto a = bezier_interpolation_r8(p0, p1, p2, 0.0);
  const auto b = bezier_interpolation_r8(p0, p1, p2, 1.0);
  const auto m = bezier_interpolation_r8(p0, p1, p2, 0.5);
  const auto o = bezier_interpolation_r8(p0, p1, p2, 2.0);  // outside [0, 1]
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(a[0][i], p0[i]);
    EXPECT_DOUBLE_EQ(a[1][i], 2 * (p1[i] - p0[i]));
    EXPECT_DOUBLE_EQ(b[0][i], p2[i]);
    EXPECT_DOUBLE_EQ(b[1][i], 2 * (p2[i] - p1[i]));
    EXPECT_DOUBLE_EQ(m[0][i], 0.25 * p0[i] + 0.5 * p1[i] + 0.25 * p2[i]);
    EXPECT_DOUBLE_EQ(o[0][i], p0[i] - 4 * p1[i] + 4 * p2[i]);
    for (const auto& r : {a, b, m, o}) EXPECT_DOUBLE_EQ(r[2][i], 2 * (p0[i] - 2 * p1[i] + p2[i]));
  }
}
