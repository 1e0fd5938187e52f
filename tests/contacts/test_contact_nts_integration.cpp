// Integration of node-to-segment slave points over their slave faces: weights of line faces
// (plane and axisymmetric) and of the faces of hexahedra and tetrahedra, the force and the two
// stiffness blocks of one point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "contacts/contact_faces.h"
#include "contacts/contact_node_to_segment.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "contact_mesh_fixture.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

using radide::testing_contact::contact_mesh;

const element_type_ty& type_named(const std::string& name) {
  return element_type_of(radide::testing_contact::type_named(name));
}

// One element of the type alone on surface 0 with face `iface` (node coordinates do not matter:
// the faces' coordinates are given with each point).
void one_element(const std::string& name, int iface, int ndim) {
  contact_mesh mesh(ndim);
  std::vector<int> nodes;
  for (int n = 0; n < type_named(name).nnodes; ++n) nodes.push_back(mesh.node(0, 0, 0));
  mesh.add_element(name, nodes);
  mesh.surface("S", {{0, iface}});
}

// A point with the given frame, local stress and tangent.
nts_point point(int ndim, const double* ns, const double* nm, const double* t, const double* stress,
                const double* D) {
  nts_point pt;
  pt.ndim = ndim;
  pt.node_count = 2;
  pt.normal = std::span<const double>(ns, static_cast<std::size_t>(ndim));
  pt.master_normal = std::span<const double>(nm, static_cast<std::size_t>(ndim));
  pt.master_tangents = std::span<const double>(t, static_cast<std::size_t>(2 * ndim));
  pt.stress = std::span<const double>(stress, static_cast<std::size_t>(ndim));
  pt.tangent = std::span<const double>(D, static_cast<std::size_t>(ndim * ndim));
  return pt;
}

struct integrated {
  std::vector<double> rhs, lhs, opp;
};

integrated integrate(const element_type_ty& t, nts_point p) {
  integrated r;
  r.rhs.assign(static_cast<std::size_t>(t.ndof), 0.0);
  r.lhs.assign(static_cast<std::size_t>(t.ndof * t.ndof), 0.0);
  r.opp = r.lhs;
  if (p.ndim == 2) nts_integrate2d(test::contact_ctx(), p, r.rhs, r.lhs, r.opp);
  else nts_integrate3d(test::contact_ctx(), p, r.rhs, r.lhs, r.opp);
  return r;
}

double total(const element_type_ty& t, const std::vector<double>& v, int c) {
  double s = 0.0;
  for (int n = 0; n < t.nnodes; ++n) s += v[static_cast<std::size_t>(n * t.ndof_node + c)];
  return s;
}

}  // namespace

TEST(NodeToSegmentIntegration, LineFaceWeights) {
  // Face 1 of a plane quad runs from (0,0) to (L,0): each of its two points weighs L/2.
  const double L = 3.0, p = 2.0;
  const element_type_ty& quad = type_named("U4");
  one_element("U4", 1, 2);
  const std::vector<double> X = {0, 0, L, 0};
  const double ns[2] = {0, 1}, nm[2] = {0, -1}, t[4] = {1, 0, 0, 0};
  const double stress[2] = {p, 0}, D[4] = {10, 0, 0, 4};
  nts_point pt = point(2, ns, nm, t, stress, D);
  pt.face_coords = X;
  const double g = 1.0 / std::sqrt(3.0);
  double sum_y = 0.0;
  double xi = 0.0;  // the point's coordinate, seen by pt through its span
  pt.slave_xi = std::span<const double>(&xi, 1);
  for (int i = 0; i < 2; ++i) {
    xi = i == 0 ? -g : g;
    pt.local_index = i;
    const integrated r = integrate(quad, pt);
    const double N1 = (1 - xi) / 2;
    EXPECT_NEAR(r.rhs[1], N1 * L / 2 * p, 1e-13) << i;   // node 1, y
    EXPECT_NEAR(r.rhs[3], (1 - N1) * L / 2 * p, 1e-13) << i;
    EXPECT_NEAR(total(quad, r.rhs, 0), 0.0, 1e-14);
    EXPECT_EQ(r.rhs[5] + r.rhs[7], 0.0);  // nodes off the face
    // Slave block: D11 n(x)n + D22 t(x)t; opposite block: D11 n_s(x)n_m - D22 t(x)t.
    EXPECT_NEAR(r.lhs[1 * 8 + 1], N1 * L / 2 * 10, 1e-12);
    EXPECT_NEAR(r.lhs[0 * 8 + 0], N1 * L / 2 * 4, 1e-12);
    EXPECT_NEAR(r.opp[1 * 8 + 1], -N1 * L / 2 * 10, 1e-12);
    EXPECT_NEAR(r.opp[0 * 8 + 0], -N1 * L / 2 * 4, 1e-12);
    EXPECT_EQ(r.lhs[1 * 8 + 3], 0.0);  // no block couples two face nodes
    sum_y += total(quad, r.rhs, 1);
  }
  EXPECT_NEAR(sum_y, p * L, 1e-12);

  // A zero stress leaves the vector empty but the matrices still take their terms.
  const double zero[2] = {0, 0};
  pt.stress = zero;
  const integrated r = integrate(quad, pt);
  EXPECT_EQ(total(quad, r.rhs, 1), 0.0);
  EXPECT_GT(r.lhs[1 * 8 + 1], 0.0);
}

TEST(NodeToSegmentIntegration, AxisymmetricRingAndAxisPoint) {
  const element_type_ty& ax = type_named("U4-AX");
  const double ns[2] = {0, 1}, nm[2] = {0, -1}, t[4] = {1, 0, 0, 0}, stress[2] = {1, 0}, D[4] = {1, 0, 0, 0};
  nts_point pt = point(2, ns, nm, t, stress, D);
  const double xi = -1.0 / std::sqrt(3.0);
  pt.slave_xi = std::span<const double>(&xi, 1);

  // Radial face from r = 1 to r = 3: the point carries 2 pi r of its radius.
  one_element("U4-AX", 1, 2);
  const std::vector<double> radial = {1, 0, 3, 0};
  pt.face_coords = radial;
  const double r = 2.0 - 1.0 / std::sqrt(3.0);
  EXPECT_NEAR(total(ax, integrate(ax, pt).rhs, 1), 2 * M_PI * r * 1.0, 1e-12);

  // A face on the axis (r = 0 everywhere) adds nothing.
  const std::vector<double> on_axis = {0, 0, 0, 1};
  pt.face_coords = on_axis;
  const integrated a = integrate(ax, pt);
  for (double v : a.rhs) EXPECT_EQ(v, 0.0);
  for (double v : a.lhs) EXPECT_EQ(v, 0.0);
}

TEST(NodeToSegmentIntegration, FacesOf3DElements) {
  struct face_case {
    std::string type;
    std::vector<double> X;
    std::vector<double> xi;  // the rule's points of the face, 2 per point
    double area;
  };
  const double g = 1.0 / std::sqrt(3.0);
  const std::vector<face_case> cases = {
      // Unit square: four points of 0.25 each.
      {"U8-SOLID-3D", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {-g, -g, g, -g, g, g, -g, g}, 1.0},
      // Right triangle of area 1/2: three points, the triangle weights halved.
      {"U4-SOLID-3D", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1. / 6, 1. / 6, 2. / 3, 1. / 6, 1. / 6, 2. / 3}, 0.5},
  };
  const double ns[3] = {0, 0, 1}, nm[3] = {0, 0, -1}, t[6] = {1, 0, 0, 0, 1, 0};
  const double stress[3] = {3, 0, 0};
  // Tangential cross terms D23 and D32 do not enter.
  const double D[9] = {5, 0, 0, 0, 2, 7, 0, 7, 2};
  for (const face_case& c : cases) {
    const element_type_ty& type = type_named(c.type);
    one_element(c.type, 1, 3);
    nts_point pt = point(3, ns, nm, t, stress, D);
    pt.face_coords = c.X;
    const int npts = static_cast<int>(c.xi.size()) / 2;
    double fz = 0.0;
    for (int i = 0; i < npts; ++i) {
      pt.local_index = i;
      pt.slave_xi = std::span<const double>(&c.xi[static_cast<std::size_t>(2 * i)], 2);
      const integrated r = integrate(type, pt);
      const double point_force = total(type, r.rhs, 2);
      if (type.shape == element_shape::hexahedral) {
        EXPECT_NEAR(std::abs(point_force), 3.0 * 0.25, 1e-13);
      }
      fz += point_force;
      for (int n = 0; n < type.nnodes; ++n)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            const auto e = static_cast<std::size_t>((n * 3 + a) * type.ndof + n * 3 + b);
            if (a == b) continue;
            EXPECT_EQ(r.lhs[e], 0.0) << "tangential cross term";
            EXPECT_EQ(r.opp[e], 0.0);
          }
    }
    EXPECT_NEAR(std::abs(fz), 3.0 * c.area, 1e-12) << type.name;
  }
}

TEST(NodeToSegmentIntegration, EightNodeFaceWithoutItsCentrePoint) {
  // The unit square z = 0 as face 1 of a 20-node hexahedron, its nodes in face order, pressed by
  // p at the eight points of the 3x3 rule without its centre: the face nodes take the consistent
  // forces of a uniform pressure, -p/12 at the corners and p/3 at the mid-sides.
  const double p = 3.0;
  const element_type_ty& hex = type_named("U20-SOLID");
  one_element("U20-SOLID", 1, 3);
  const double local[8][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  std::vector<double> X;
  for (const auto& q : local) X.insert(X.end(), {(q[0] + 1) / 2, (q[1] + 1) / 2, 0.0});
  const double ns[3] = {0, 0, 1}, nm[3] = {0, 0, -1}, t[6] = {1, 0, 0, 0, 1, 0};
  const double stress[3] = {p, 0, 0}, D[9] = {5, 0, 0, 0, 2, 0, 0, 0, 2};
  nts_point pt = point(3, ns, nm, t, stress, D);
  pt.face_coords = X;
  const double a = std::sqrt(0.6);
  std::vector<double> fz(static_cast<std::size_t>(hex.ndof), 0.0);
  for (int i = 0; i < 8; ++i) {
    const std::array<double, 2> xi{local[i][0] * a, local[i][1] * a};
    pt.local_index = i;
    pt.slave_xi = xi;
    const integrated r = integrate(hex, pt);
    for (std::size_t k = 0; k < fz.size(); ++k) fz[k] += r.rhs[k];
  }
  const std::span<const int> row = contact_face_row(element_shape::hexahedral, 1);
  for (int k = 0; k < 8; ++k) {
    const double z = fz[static_cast<std::size_t>(row[static_cast<std::size_t>(k)] * hex.ndof_node + 2)];
    EXPECT_NEAR(z, k < 4 ? -p / 12.0 : p / 3.0, 1e-12) << "face node " << k + 1;
  }
}
