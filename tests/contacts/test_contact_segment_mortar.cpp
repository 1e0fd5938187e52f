// Projection of contact points onto line faces for segment-to-segment contact, on a row of
// plane 4-node elements of unit size along y = 0 (face 1 of element e from (e,0) to (e+1,0)).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <vector>

#include "contacts/contact_segment_mortar.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int quad4_type() {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == element_shape::rectangular && t.nnodes == 4 && t.ndof_node == 2 && !t.axisymmetric) return t.number;
  return -1;
}

// Two elements side by side; nodes 1..3 along y = 0, nodes 4..6 along y = 1.
class SegmentProjection : public testing::Test {
 protected:
  void SetUp() override {
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(6);
    for (int n = 0; n < 6; ++n) {
      node_ty& node = mdb.nodes[at(n)];
      node.label = 10 + n;  // labels differ from positions
      node.first_dof = 2 * n;
      node.dof_names = {dof_kind::u1, dof_kind::u2};
      node.coords = {static_cast<double>(n % 3), static_cast<double>(n / 3), 0.0};
      mdb.label_map.insert(10 + n, n);
    }
    mdb.nodes[0].elements = {0};
    mdb.nodes[1].elements = {0, 1};
    mdb.nodes[2].elements = {1};
    element = element_ty{};
    element.no.resize(2);
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[at(e)];
      el.label = e + 1;
      el.itype = quad4_type();
      el.nodes = {e, e + 1, e + 4, e + 3};
    }
    soe = soe_ty{};
    soe.u.assign(12, 0.0);
    soe.du.assign(12, 0.0);
    contact = contact_obj{};
    contact.surfaces.resize(1);
    surface_obj& s = contact.surfaces[0];
    s.name = "BOTTOM";
    s.node_labels = {0, 1, 2};
    s.face_elements = {0, 1};
    s.face_numbers = {1, 1};
    s.nodes.resize(3);
    for (contact_node_obj& n : s.nodes) n.xi = {0.0}, n.gap = {0.0, 0.0};
  }
  void TearDown() override {
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }
  // Projects the point (x, y) onto the surface around contact node `own` (own element e).
  void project(double x, double y, int own, int e) {
    const double p[2] = {x, y}, u[2] = {0.0, 0.0};
    element_ = e;
    local_ = own - e;
    sts_projection_slave(xi, clamped, switched, residual, p, u, e, element_, own, 0, 0, local_, local_, 10 + own,
                         10 + own, 0, 1, 1, 0);
  }
  double xi = 0.0, residual = 0.0;
  int clamped = -1, switched = -1, element_ = 0, local_ = 0;
};

}  // namespace

TEST_F(SegmentProjection, PointAboveTheFace) {
  project(0.25, 0.3, 0, 0);
  EXPECT_EQ(xi, -0.5);
  EXPECT_EQ(residual, 0.0);
  EXPECT_EQ(clamped, 0);
  EXPECT_EQ(switched, 0);
  const contact_node_obj& n = contact.surfaces[0].nodes[0];
  EXPECT_EQ(n.xi[0], -0.5);
  EXPECT_EQ(n.projection_failed, 0);
  EXPECT_EQ(n.master_element, 0);
  EXPECT_NEAR(n.gap[0], 0.0, 1e-15);
  EXPECT_NEAR(n.gap[1], 0.3, 1e-15);
  EXPECT_EQ(n.length, 1.0);
}

TEST_F(SegmentProjection, BeyondTheFarEndClamps) {
  project(2.5, 0.3, 0, 0);  // the own node is the face's first node: no switch at +1
  EXPECT_EQ(xi, 0.99999);
  EXPECT_EQ(clamped, 1);
  EXPECT_EQ(switched, 0);
  EXPECT_EQ(contact.surfaces[0].nodes[0].projection_failed, 1);
}

TEST_F(SegmentProjection, AcrossTheOwnNodeIntoTheNeighbour) {
  project(1.5, 0.3, 1, 0);  // node 2 is the second node of element 0
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(clamped, 0);
  EXPECT_EQ(element_, 1);
  EXPECT_NEAR(xi, 0.0, 1e-15);
  EXPECT_EQ(contact.surfaces[0].nodes[1].master_element, 1);
}

TEST_F(SegmentProjection, OwnElementOffTheSurfaceStops) {
  contact.surfaces[0].face_elements = {1, 1};
  EXPECT_EXIT((to_stderr(), project(0.25, 0.3, 0, 0)), testing::ExitedWithCode(1),
              "Element 1 was not found in surface BOTTOM. Submodule contact_discretis");
}
