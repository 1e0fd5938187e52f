// Rotation of a vector about an axis, point-in-polygon test and quadratic Bezier curves
// (index base 0).
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide {

// u cos(t) + (u x k) sin(t) + k (k.u) (1 - cos(t)), t = angle in degrees; the axis k is used as
// given (callers pass a unit axis). With u x k (not k x u) a positive angle turns u clockwise
// seen from the tip of k. n = 2 rotates the plane vector (u0, u1) about the z axis with the
// in-plane axis term k (k0, k1); result[2] = 0. Any other n than 2 or 3 returns u.
vec3 rodrigues_rotation(const vec3& u, const vec3& k, double angle, int n);

// Position of q relative to the closed polygon p (vertex n-1 joined to vertex 0):
// i + 1 (>= 1) when q is vertex i (0-based), 0 when q lies on an edge, -1 inside, -2 outside
// (and for an empty polygon). Edges are visited in order, so a vertex lying on an edge
// visited earlier is reported as 0.
int point_in_polygon_2d(std::span<const vec2> p, const vec2& q);

// Quadratic Bezier curve with control points p0, p1, p2 at parameter t (not limited to
// [0, 1]): {B(t), B'(t), B''(t)}.
std::array<vec2, 3> bezier_interpolation_r8(const vec2& p0, const vec2& p1, const vec2& p2, double t);

}  // namespace radide
