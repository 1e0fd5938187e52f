#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "fem/faces.h"
#include "fem/shape_functions.h"
#include "load/face_loads.h"
#include "load/load_library.h"
#include "load_test_util.h"
#include "model_fixture.h"

using namespace radide;

namespace {

using vec3 = std::array<double, 3>;

vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Node coordinates of an element of type t: the natural node positions under an affine map of
// positive determinant (faces stay flat, mid-side nodes stay in the middle).
std::vector<double> mapped_coords(const element_type_ty& t) {
  const int d = t.ndim;
  std::vector<double> xi(static_cast<std::size_t>(3 * t.nnodes), 0.0);
  fem::local_coords_nodes(xi, 3, t.nnodes, t.shape);
  const double m3[3][3] = {{2.0, 0.3, 0.1}, {0.2, 1.5, 0.3}, {0.1, 0.2, 1.2}};
  const double m2[2][2] = {{2.0, 0.3}, {0.2, 1.5}};
  const double shift[3] = {0.7, -0.4, 1.1};
  std::vector<double> x(static_cast<std::size_t>(d * t.nnodes), 0.0);
  for (int k = 0; k < t.nnodes; ++k)
    for (int i = 0; i < d; ++i) {
      double v = shift[i];
      for (int j = 0; j < d; ++j) v += (d == 3 ? m3[i][j] : m2[i][j]) * xi[static_cast<std::size_t>(3 * k + j)];
      x[static_cast<std::size_t>(k * d + i)] = v;
    }
  return x;
}

// Share of the face area that each face node receives from a uniform load (consistent nodal
// forces), in face-node order.
std::vector<double> consistent_shares(int nnodes_face, bool solid) {
  if (!solid) return nnodes_face == 2 ? std::vector<double>{0.5, 0.5} : std::vector<double>{1.0 / 6, 1.0 / 6, 2.0 / 3};
  switch (nnodes_face) {
    case 3: return {1.0 / 3, 1.0 / 3, 1.0 / 3};
    case 6: return {0, 0, 0, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    case 4: return {0.25, 0.25, 0.25, 0.25};
    case 8: return {-1.0 / 12, -1.0 / 12, -1.0 / 12, -1.0 / 12, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    default:
      return {1.0 / 36, 1.0 / 36, 1.0 / 36, 1.0 / 36, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 4.0 / 9};
  }
}

struct face_geometry {
  double area = 0.0;
  vec3 outward{};  // unit outward normal
};

face_geometry geometry(const element_type_ty& t, const std::vector<double>& x, std::span<const int> nodes) {
  const int d = t.ndim;
  auto pt = [&](int k) {
    vec3 p{};
    for (int i = 0; i < d; ++i) p[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] * d + i)];
    return p;
  };
  face_geometry g;
  if (d == 2) {
    const vec3 e = sub(pt(1), pt(0));
    g.area = norm(e);
    g.outward = {e[1] / g.area, -e[0] / g.area, 0.0};
  } else {
    const bool tri = t.shape == element_shape::tetrahedral;
    const vec3 c = cross(sub(pt(1), pt(0)), sub(pt(tri ? 2 : 3), pt(0)));
    g.area = norm(c) * (tri ? 0.5 : 1.0);
    for (int i = 0; i < 3; ++i) g.outward[static_cast<std::size_t>(i)] = c[static_cast<std::size_t>(i)] / norm(c);
  }
  return g;
}

}  // namespace

// Unit pressure and unit global load on every face of every element type the face tables serve
// (plane types, solid types, every interpolation): each face node receives its consistent share
// of the face area (line of 2 nodes: L/2; line of 3: L/6, 2L/3, L/6; triangle of 3: A/3;
// triangle of 6: 0 and A/3; quadrilateral of 4: A/4; of 8: -A/12 and A/3; of 9: A/36, A/9,
// 4A/9), against the outward normal for the pressure and in +direction for the global load;
// every other entry stays zero.
TEST(FaceLoads, ConsistentNodalForcesOfUnitLoadsOnEveryFaceKind) {
  const library_obj& l = loadtest::library();
  int faces = 0;
  for (const element_type_ty& t : l.element_types) {
    if (t.axisymmetric || traction_rule(traction_table::vector_solid, t).group < 0) continue;
    SCOPED_TRACE(t.name);
    const bool solid = t.ndim == 3;
    const std::vector<double> x = mapped_coords(t);
    const double q = 1.0;
    for (int face = 1; face <= t.nfaces; ++face) {
      const std::span<const int> nodes = fem::face_extraction_nodes(t.shape, t.interpolation, face);
      const face_geometry g = geometry(t, x, nodes);
      const std::vector<double> share = consistent_shares(static_cast<int>(nodes.size()), solid);
      std::vector<double> p(static_cast<std::size_t>(t.ndof), 0.0), gl(p);
      if (solid) {
        get_pressure_3d(t, "SOLID", face, std::span<const double>(&q, 1), x, p);
        get_global_distributed_load_3d(t, "SOLID", face, 3, std::span<const double>(&q, 1), x, gl);
      } else {
        get_pressure_2d(t, "SOLID", face, std::span<const double>(&q, 1), x, p);
        get_global_distributed_load_2d(t, "SOLID", face, 2, std::span<const double>(&q, 1), x, gl);
      }
      std::vector<double> want_p(p.size(), 0.0), want_g(p.size(), 0.0);
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::size_t base = static_cast<std::size_t>(nodes[k] * t.ndof_node);
        for (int j = 0; j < t.ndim; ++j)
          want_p[base + static_cast<std::size_t>(j)] = -share[k] * g.area * g.outward[static_cast<std::size_t>(j)];
        want_g[base + static_cast<std::size_t>(t.ndim - 1)] = share[k] * g.area;
      }
      for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i], want_p[i], 1e-12) << "pressure, face " << face << ", entry " << i;
        EXPECT_NEAR(gl[i], want_g[i], 1e-12) << "global load, face " << face << ", entry " << i;
      }
      ++faces;
    }
  }
  EXPECT_GT(faces, 300);
}

// Plane element with its bottom edge on the x-axis (outward normal (0, -1)): a pressure p gives
// (0, +p L / 2) at both nodes, also with the one-point rule of a reduced element; a global load
// in direction 2 gives +q L / 2 in direction 2 only.
TEST(FaceLoads, BottomEdgeOfAPlaneElement) {
  const library_obj& l = loadtest::library();
  const double L = 3.0, h = 2.0, p = 5.0;
  const std::vector<double> x = {0, 0, L, 0, L, h, 0, h};
  for (const char* name : {"U4", "U4-SOLID-RED", "U4P4-SAT"}) {
    SCOPED_TRACE(name);
    const element_type_ty& t = l.element_types[static_cast<std::size_t>(l.element_type_index(name))];
    std::vector<double> v(static_cast<std::size_t>(t.ndof), 0.0);
    get_pressure_2d(t, "SOLID", 1, std::span<const double>(&p, 1), x, v);
    const std::size_t d = static_cast<std::size_t>(t.ndof_node);
    EXPECT_NEAR(v[0], 0.0, 1e-14);
    EXPECT_NEAR(v[1], p * L / 2, 1e-13);
    EXPECT_NEAR(v[d], 0.0, 1e-14);
    EXPECT_NEAR(v[d + 1], p * L / 2, 1e-13);
    std::vector<double> g(v.size(), 0.0);
    get_global_distributed_load_2d(t, "SOLID", 1, 2, std::span<const double>(&p, 1), x, g);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[1], p * L / 2, 1e-13);
    EXPECT_NEAR(g[d + 1], p * L / 2, 1e-13);
  }
}

// Axisymmetric elements: forces on the whole ring. An edge on x1 = r gives the plane forces
// times 2 pi r; a radial edge from r1 to r2 gives 2 pi L (2 r1 + r2) / 6 and 2 pi L (r1 + 2 r2) / 6,
// also on a reduced element with a single integration point.
TEST(FaceLoads, AxisymmetricRings) {
  const library_obj& l = loadtest::library();
  const double r1 = 2.0, r2 = 3.5, h = 1.5, L = r2 - r1;
  const std::vector<double> x4 = {r1, 0, r2, 0, r2, h, r1, h};
  const std::vector<double> x8 = {r1, 0, r2, 0, r2, h, r1, h, (r1 + r2) / 2, 0, r2, h / 2, (r1 + r2) / 2, h, r1, h / 2};
  const double q = 1.0, pi2 = 2.0 * std::numbers::pi;
  struct ring_case {
    const char* name;
    const std::vector<double>* x;
  };
  for (const ring_case& c : {ring_case{"U4-AX", &x4}, ring_case{"U8-SOLID-AX", &x8}, ring_case{"U4P4-SAT-AX", &x4},
                             ring_case{"U4-SOLID-AX-RED", &x4}}) {
    SCOPED_TRACE(c.name);
    const element_type_ty& t = l.element_types[static_cast<std::size_t>(l.element_type_index(c.name))];
    const std::size_t d = static_cast<std::size_t>(t.ndof_node);
    const bool quadratic = t.nnodes == 8;
    // Face 4 lies on x1 = r1 (outward normal -x): forces +x.
    std::vector<double> v(static_cast<std::size_t>(t.ndof), 0.0);
    get_pressure_2d(t, "SOLID", 4, std::span<const double>(&q, 1), *c.x, v);
    const double end = quadratic ? h / 6 : h / 2;
    EXPECT_NEAR(v[3 * d], pi2 * r1 * end, 1e-12);
    EXPECT_NEAR(v[0], pi2 * r1 * end, 1e-12);
    if (quadratic) {
      EXPECT_NEAR(v[7 * d], pi2 * r1 * 2 * h / 3, 1e-12);
    }
    // Face 1 runs radially along x2 = 0; a global load in direction 2.
    std::vector<double> g(static_cast<std::size_t>(t.ndof), 0.0);
    get_global_distributed_load_2d(t, "SOLID", 1, 2, std::span<const double>(&q, 1), *c.x, g);
    if (!quadratic) {
      EXPECT_NEAR(g[1], pi2 * L * (2 * r1 + r2) / 6, 1e-12);
      EXPECT_NEAR(g[d + 1], pi2 * L * (r1 + 2 * r2) / 6, 1e-12);
    } else {
      EXPECT_NEAR(g[1] + g[d + 1] + g[4 * d + 1], pi2 * L * (r1 + r2) / 2, 1e-12);
    }
  }
}

// One value per element node (user loads): each face node acts with its own value, which is not
// interpolated along the face; the face is read in face-node order.
TEST(FaceLoads, OneValuePerElementNode) {
  const library_obj& l = loadtest::library();
  const element_type_ty& t = l.element_types[static_cast<std::size_t>(l.element_type_index("U4"))];
  const double L = 2.0;
  const std::vector<double> x = {0, 0, L, 0, L, 1, 0, 1};
  const std::vector<double> q = {0.0, 2.0, 5.0, 7.0};
  std::vector<double> v(8, 0.0);
  get_pressure_2d(t, "SOLID", 1, q, x, v);
  EXPECT_NEAR(v[1], 0.0, 1e-14);
  EXPECT_NEAR(v[3], 2.0 * L / 2, 1e-13);
  // Face 3 runs from node 3 to node 4 (values 5 and 7), outward normal +x2.
  std::fill(v.begin(), v.end(), 0.0);
  get_pressure_2d(t, "SOLID", 3, q, x, v);
  EXPECT_NEAR(v[5], -5.0 * L / 2, 1e-13);
  EXPECT_NEAR(v[7], -7.0 * L / 2, 1e-13);
  // A zero pressure still writes zeros into the face's entries.
  std::vector<double> z(8, 9.0);
  const double zero = 0.0;
  get_pressure_2d(t, "SOLID", 1, std::span<const double>(&zero, 1), x, z);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[3], 0.0);
  EXPECT_EQ(z[4], 9.0);
}

// The phase WATER places the pressure on the pore-water displacements of a two-field element,
// leaving the solid and pressure slots untouched.
TEST(FaceLoads, PressureOnThePoreWater) {
  const library_obj& l = loadtest::library();
  const element_type_ty& t = l.element_types[static_cast<std::size_t>(l.element_type_index("U4P4U4-SAT"))];
  const std::vector<double> x = {0, 0, 2, 0, 2, 1, 0, 1};
  const double p = 3.0;
  std::vector<double> v(static_cast<std::size_t>(t.ndof), 0.0);
  get_pressure_2d(t, "WATER", 1, std::span<const double>(&p, 1), x, v);
  for (int node = 0; node < 4; ++node)
    for (int s = 0; s < 5; ++s) {
      const double want = node < 2 && s == 4 ? p * 2.0 / 2 : 0.0;
      EXPECT_NEAR(v[static_cast<std::size_t>(node * 5 + s)], want, 1e-13) << node << " " << s;
    }
}

TEST(FaceLoadsDeath, ShapesAndDirectionsWithoutRule) {
  const library_obj& l = loadtest::library();
  const element_type_ty& quad = l.element_types[static_cast<std::size_t>(l.element_type_index("U4"))];
  const element_type_ty& hex = l.element_types[static_cast<std::size_t>(l.element_type_index("U8-SOLID-3D"))];
  const std::vector<double> x(24, 0.0);
  std::vector<double> v(24, 0.0);
  const double q = 1.0;
  EXPECT_STOP(get_pressure_3d(quad, "SOLID", 1, std::span<const double>(&q, 1), x, v),
              "get_pressure_3D got wrong string for el_shape: rectangular");
  EXPECT_STOP(get_global_distributed_load_2d(hex, "SOLID", 1, 1, std::span<const double>(&q, 1), x, v),
              "get_global_distributed_load_2D got wrong string for el_shape: hexahedral");
  EXPECT_STOP(get_global_distributed_load_2d(quad, "SOLID", 1, 3, std::span<const double>(&q, 1), x,
                                             std::span<double>(v.data(), 8)),
              "get_global_distributed_load_2D got the direction 3 for element type U4");
}
