// Closest-point projection of node-to-segment slave points: straight and curved master line faces,
// the end of the master surface, flat faces of hexahedra and the clamp of a projection that
// starts at the centre node of a 9-node face.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contact_mesh_fixture.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_test_context.h"

using namespace radide;
using radide::testing_contact::contact_mesh;

namespace {

// One NTS pairing with nodal integration; projection of slave node `slave_node` of element `slave`
// on surface A onto element `master` of surface B.
nts_projection_args pair_args(int slave, int master, int A, int B, int slave_node) {
  contact.pairings.resize(1);
  contact.pairings[0].discretisation = contact_discretisation_kind::nts;
  contact.pairings[0].nodal_integration = 1;
  nts_projection_args a;
  a.slave_element = slave;
  a.master_element = master;
  a.master_surface = B;
  a.slave_surface = A;
  a.slave_node = slave_node;
  a.slave_contact_node = contact_mesh::contact_node(A, slave_node);
  return a;
}

// Plane master quad below y = 0 (face 3 from (2,0) to (0,0)), slave quad with its face 1 from
// (x0, h) to (x0 + 2, h); the slave point is the slave node at (x0, h).
struct line_pair {
  contact_mesh mesh{2};
  int master = 0, slave = 0, A = 0, B = 0;
  std::vector<int> mn;
  nts_projection_args a;
  std::vector<int> master_faces{3};

  int neighbour = -1;

  line_pair(double x0, double h, bool curved, bool with_neighbour = false) {
    if (curved) {
      mn = {mesh.node(0, -1), mesh.node(2, -1), mesh.node(2, 0), mesh.node(0, 0),
            mesh.node(1, -1), mesh.node(2, -0.5), mesh.node(1, 0.3), mesh.node(0, -0.5)};
      master = mesh.add_element("U8", mn);
    } else {
      mn = {mesh.node(0, -1), mesh.node(2, -1), mesh.node(2, 0), mesh.node(0, 0)};
      master = mesh.add_element("U4", mn);
    }
    const std::vector<int> sn = {mesh.node(x0, h), mesh.node(x0 + 2, h), mesh.node(x0 + 2, 1 + h),
                                 mesh.node(x0, 1 + h)};
    slave = mesh.add_element("U4", sn);
    A = mesh.surface("A", {{slave, 1}});
    if (with_neighbour) {  // [2,4] x [-1,0], sharing the node (2,0)
      neighbour = mesh.add_element("U4", {mn[1], mesh.node(4, -1), mesh.node(4, 0), mn[2]});
      B = mesh.surface("B", {{master, 3}, {neighbour, 3}});
    } else {
      B = mesh.surface("B", {{master, 3}});
    }
    mesh.solution();
    a = pair_args(slave, master, A, B, sn[0]);
    a.slave_face = 1;
    a.master_faces = master_faces;
  }
  // The closest master node: element-local node `local` of the master element.
  void closest(int local) {
    a.master_node = mn[static_cast<std::size_t>(local)];
    a.master_node_position = local;
    a.closest_master_index = contact_mesh::contact_node(B, a.master_node);
  }
  const contact_node_obj& slave_node() const { return contact.surfaces[static_cast<std::size_t>(A)].nodes[0]; }
};

}  // namespace

TEST(NodeToSegmentProjection, StraightLineFace) {
  struct row {
    double x0;
    int closest;  // element-local node of the closest master node
    double xi;
    int failed, too_far;
  };
  const double h = 0.05;
  // Above the face: exact in one update; beyond its end: clamped at -1, flagged and far.
  for (const row& r : {row{0.5, 3, 0.5, 0, 0}, row{2.5, 2, -1.0, 1, 1}}) {
    line_pair p(r.x0, h, false);
    p.closest(r.closest);
    nts_kinematics k;
    nts_projection_2d(test::contact_ctx(), p.a, k);
    EXPECT_EQ(k.master_xi[0], r.xi) << r.x0;
    EXPECT_EQ(p.slave_node().projection_failed, r.failed);
    EXPECT_EQ(p.slave_node().too_far, r.too_far);
    EXPECT_EQ(p.slave_node().not_opposed, 0);
    if (r.failed == 0) {
      EXPECT_NEAR(k.gap[0], 0.0, 1e-15);
      EXPECT_NEAR(k.gap[1], h, 1e-15);
      EXPECT_EQ(p.slave_node().xi[0], r.xi);
    }
    EXPECT_EQ(p.slave_node().normal, (std::vector<double>{0.0, 1.0}));
    EXPECT_NEAR(k.master_normal[1], -1.0, 1e-15);
    EXPECT_NEAR(p.slave_node().length, 2.0, 1e-15);
  }
}

TEST(NodeToSegmentProjection, RangeFlagsAreClearedOnTheSlaveNode) {
  line_pair p(0.5, 0.05, false);
  p.closest(3);
  contact_node_obj& s = contact.surfaces[static_cast<std::size_t>(p.A)].nodes[0];
  s.projection_failed = s.not_opposed = s.too_far = 1;
  nts_kinematics k;
  nts_projection_2d(test::contact_ctx(), p.a, k);
  EXPECT_EQ(s.projection_failed, 0);
  EXPECT_EQ(s.not_opposed, 0);
  EXPECT_EQ(s.too_far, 0);
}

TEST(NodeToSegmentProjection, CurvedQuadraticLineFace) {
  line_pair p(0.6, 1.0, true);
  p.closest(3);
  nts_kinematics k;
  nts_projection_2d(test::contact_ctx(), p.a, k);
  EXPECT_EQ(p.slave_node().projection_failed, 0);
  const double along = k.gap[0] * k.master_tangents[0] + k.gap[1] * k.master_tangents[1];
  EXPECT_LT(std::abs(along), 1e-11);
  EXPECT_GT(k.master_xi[0], 0.0);
  EXPECT_LT(k.master_xi[0], 1.0);
}


TEST(NodeToSegmentProjection, WalksOnceToTheNeighbourAcrossTheClosestNode) {
  const double h = 0.05;
  line_pair p(2.5, h, false, true);
  p.closest(2);  // (2, 0), the first node of face 3
  nts_kinematics k;
  nts_projection_2d(test::contact_ctx(), p.a, k);
  EXPECT_EQ(k.moved, 1);
  EXPECT_EQ(p.a.master_element, p.neighbour);
  EXPECT_EQ(p.a.master_node_position, 3);
  EXPECT_NEAR(k.master_xi[0], 0.5, 1e-15);  // face 3 of the neighbour runs from (4,0) to (2,0)
  EXPECT_NEAR(k.gap[0], 0.0, 1e-15);
  EXPECT_NEAR(k.gap[1], h, 1e-15);
  EXPECT_EQ(p.slave_node().projection_failed, 0);
}

TEST(NodeToSegmentProjection, DirectIntegrationProjectsTheFaceIntegrationPoint) {
  line_pair p(0.5, 0.05, false);
  contact.pairings[0].nodal_integration = 0;
  p.closest(3);
  nts_kinematics k;
  nts_projection_2d(test::contact_ctx(), p.a, k);
  EXPECT_EQ(k.slave_xi[0], -0.5773502691896257);
  EXPECT_EQ(k.slave_local_index, 0);
  EXPECT_EQ(k.slave_node_count, 2);
  // The point lies at x = 0.5 + (1 - 1/sqrt 3): its projection is on the master face below it.
  EXPECT_NEAR(k.gap[0], 0.0, 1e-12);
  EXPECT_NEAR(k.gap[1], 0.05, 1e-15);
}

namespace {

// Master block [0,1]^2 x [-1,0] (face 2 on top at z = 0) and a slave hexahedron whose bottom face
// (face 1) lies at z = h with its first node at (x0, y0, h).
struct solid_pair {
  contact_mesh mesh{3};
  int master = 0, slave = 0, A = 0, B = 0;
  std::vector<int> mn;
  nts_projection_args a;

  int neighbour = -1;

  solid_pair(double x0, double y0, double h, bool nine_node_face, bool with_neighbour = false) {
    const double c[8][3] = {{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1},
                            {0, 0, 0},  {1, 0, 0},  {1, 1, 0},  {0, 1, 0}};
    for (const auto& x : c) mn.push_back(mesh.node(x[0], x[1], x[2]));
    if (nine_node_face) {
      const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
      for (const auto& e : edges)
        mn.push_back(mesh.node(0.5 * (c[e[0]][0] + c[e[1]][0]), 0.5 * (c[e[0]][1] + c[e[1]][1]),
                               0.5 * (c[e[0]][2] + c[e[1]][2])));
      const double centres[6][3] = {{0, 0.5, -0.5}, {1, 0.5, -0.5}, {0.5, 0, -0.5},
                                    {0.5, 1, -0.5}, {0.5, 0.5, -1}, {0.5, 0.5, 0}};
      for (const auto& x : centres) mn.push_back(mesh.node(x[0], x[1], x[2]));
      mn.push_back(mesh.node(0.5, 0.5, -0.5));
      master = mesh.add_element("U27-SOLID", mn);
    } else {
      master = mesh.add_element("U8-SOLID-3D", mn);
    }
    std::vector<int> sn;
    for (const auto& x : c) sn.push_back(mesh.node(x0 + x[0], y0 + x[1], h + 1 + x[2]));
    slave = mesh.add_element("U8-SOLID-3D", sn);
    A = mesh.surface("A", {{slave, 1}});
    if (with_neighbour) {  // [1,2] x [0,1] x [-1,0], sharing the face x = 1
      const int far[4] = {mesh.node(2, 0, -1), mesh.node(2, 1, -1), mesh.node(2, 0, 0), mesh.node(2, 1, 0)};
      neighbour = mesh.add_element("U8-SOLID-3D", {mn[1], far[0], far[1], mn[2], mn[5], far[2], far[3], mn[6]});
      B = mesh.surface("B", {{master, 2}, {neighbour, 2}});
    } else {
      B = mesh.surface("B", {{master, 2}});
    }
    mesh.solution();
    a = pair_args(slave, master, A, B, sn[0]);
  }
  void closest(int local) {
    a.master_node = mn[static_cast<std::size_t>(local)];
    a.master_node_position = local;
    a.closest_master_index = contact_mesh::contact_node(B, a.master_node);
  }
  const contact_node_obj& slave_node() const {
    return contact.surfaces[static_cast<std::size_t>(A)].nodes[static_cast<std::size_t>(a.slave_contact_node)];
  }
};

}  // namespace

TEST(NodeToSegmentProjection, FlatFaceOfHexahedron) {
  const double h = 0.02;
  solid_pair p(0.3, 0.2, h, false);
  p.closest(4);  // (0, 0, 0)
  nts_kinematics k;
  nts_projection_3d(test::contact_ctx(), p.a, k);
  EXPECT_NEAR(k.master_xi[0], -0.4, 1e-15);
  EXPECT_NEAR(k.master_xi[1], -0.6, 1e-15);
  EXPECT_NEAR(k.gap[0], 0.0, 1e-15);
  EXPECT_NEAR(k.gap[1], 0.0, 1e-15);
  EXPECT_NEAR(k.gap[2], h, 1e-15);
  EXPECT_EQ(p.slave_node().projection_failed, 0);
  EXPECT_EQ(p.slave_node().not_opposed, 0);
  EXPECT_EQ(p.slave_node().too_far, 0);
  EXPECT_NEAR(k.slave_normal[2], 1.0, 1e-15);
  EXPECT_NEAR(k.master_normal[2], -1.0, 1e-15);
  EXPECT_NEAR(k.normal[2], 1.0, 1e-15);  // the master normal reversed
  EXPECT_EQ(k.moved, 0);

  // NTN: the projection only tells whether the node has a partner; the contact point is the
  // closest master node itself (the corner (-1, -1) of the face), the node the contact couples
  // the slave node to.
  contact.pairings[0].discretisation = contact_discretisation_kind::ntn;
  solid_pair q(0.3, 0.2, h, false);
  contact.pairings[0].discretisation = contact_discretisation_kind::ntn;
  q.closest(4);
  nts_projection_3d(test::contact_ctx(), q.a, k);
  EXPECT_NEAR(k.master_xi[0], -1.0, 1e-15);
  EXPECT_NEAR(k.master_xi[1], -1.0, 1e-15);
}

TEST(NodeToSegmentProjection, PointBesideTheCentreNodeOfANineNodeFaceReachesItsFoot) {
  // Slave points right and left of the centre node (0.5, 0.5, 0), closest to it: each projects to
  // the foot of its perpendicular on the face, not to a clamp short of it.
  for (const double x0 : {0.95, 0.05}) {
    solid_pair p(x0, 0.5, 0.01, true);
    p.closest(25);  // node 26: centre of the top face
    nts_kinematics k;
    nts_projection_3d(test::contact_ctx(), p.a, k);
    EXPECT_NEAR(k.master_xi[0], x0 > 0.5 ? 0.9 : -0.9, 1e-12) << x0;
    EXPECT_NEAR(k.master_xi[1], 0.0, 1e-15);
    EXPECT_EQ(p.slave_node().projection_failed, 0);
    EXPECT_EQ(p.slave_node().too_far, 0);
  }
}

TEST(NodeToSegmentProjection, SlavePointBeyondTheEdgeOfTheMasterSurfaceIsOutOfRange) {
  // Slave points past the edge x = 1 of the single master face, by 0.4 and by 0.03 (beyond the
  // 0.02 of local coordinate that counts as on the face), and one on the face near the edge.
  struct row {
    double x0;
    int failed, too_far;
  };
  for (const row& r : {row{1.4, 1, 1}, row{1.015, 1, 1}, row{0.995, 0, 0}}) {
    solid_pair p(r.x0, 0.3, 0.02, false);
    p.closest(5);  // (1, 0, 0)
    nts_kinematics k;
    nts_projection_3d(test::contact_ctx(), p.a, k);
    EXPECT_EQ(p.slave_node().projection_failed, r.failed) << r.x0;
    EXPECT_EQ(p.slave_node().too_far, r.too_far) << r.x0;
    EXPECT_NEAR(k.gap[2], 0.02, 1e-15) << r.x0;
  }
}

TEST(NodeToSegmentProjection, WalksAcrossAnEdgeOfAHexahedronFace) {
  const double h = 0.02;
  solid_pair p(1.4, 0.3, h, false, true);
  p.closest(5);  // (1, 0, 0), on the edge shared with the neighbour
  nts_kinematics k;
  nts_projection_3d(test::contact_ctx(), p.a, k);
  EXPECT_EQ(p.a.master_element, p.neighbour);
  EXPECT_NEAR(k.master_xi[0], -0.2, 1e-14);
  EXPECT_NEAR(k.master_xi[1], -0.4, 1e-14);
  EXPECT_NEAR(k.gap[0], 0.0, 1e-15);
  EXPECT_NEAR(k.gap[2], h, 1e-15);
  EXPECT_EQ(p.slave_node().projection_failed, 0);
}
