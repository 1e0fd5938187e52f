// Current coordinates of contact faces and the position, tangents and curvature on them, on small
// meshes whose node labels are not 1..n.
#include <gtest/gtest.h>

#include "contact_test_types.h"
#include <unistd.h>

#include <cmath>
#include <vector>

#include "contacts/contact_face_geometry.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

using S = element_shape;

using test::to_stderr;
using test::library_type;

// Nodes with labels 100 + 7 k at the given coordinates, 2 dofs (3 in 3D) each, numbered in order.
void make_nodes(const std::vector<std::array<double, 3>>& x, int ndim) {
  mdb = model_database{};
  mdb.ndim = ndim;
  mdb.nodes.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    node_ty& n = mdb.nodes[k];
    n.label = 100 + 7 * static_cast<int>(k);
    n.coords = x[k];
    n.first_dof = ndim * static_cast<int>(k);
    n.dof_names = ndim == 2 ? std::vector<dof_kind>{dof_kind::u1, dof_kind::u2}
                            : std::vector<dof_kind>{dof_kind::u1, dof_kind::u2, dof_kind::u3};
    mdb.label_map.insert(n.label, static_cast<int>(k));
  }
  soe = soe_ty{};
  soe.u.assign(x.size() * static_cast<std::size_t>(ndim), 0.0);
  soe.du.assign(x.size() * static_cast<std::size_t>(ndim), 0.0);
}

// Two 4-node rectangles side by side: nodes 0 1 2 / 3 4 5 (bottom row y = 0, top y = 1);
// element 0 = (0 1 4 3), element 1 = (1 2 5 4). The surface holds the bottom edges of both and
// the right edge (face 2) of element 1.
class LineFaces : public testing::Test {
 protected:
  void SetUp() override {
    make_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 2);
    element = element_ty{};
    element.no.resize(2);
    element.no[0].itype = element.no[1].itype = library_type(S::rectangular, 4, 2);
    element.no[0].nodes = {0, 1, 4, 3};
    element.no[1].nodes = {1, 2, 5, 4};
    element.no[0].label = 57;
    element.no[1].label = 64;
    contact = contact_obj{};
    contact.surfaces.resize(1);
    surface_obj& s = contact.surfaces[0];
    s.name = "TOP";
    s.face_elements = {0, 1, 1};
    s.face_numbers = {1, 1, 2};
    s.node_labels = {0, 1, 2, 5};
    s.nodes.resize(4);
  }
  void TearDown() override {
    contact = contact_obj{};
    element = element_ty{};
    soe = soe_ty{};
  }
};

}  // namespace

TEST_F(LineFaces, FaceHoldingTheNodeAndCurrentCoordinates) {
  contact_face_data f;
  // Element 0 has one face on the surface: it is used whatever the node.
  get_coords_beam(test::contact_ctx(), f, 0, 0, 0, 4, 0, contact_phase::solid);
  EXPECT_EQ(f.face, 1);
  EXPECT_EQ(f.nnodes, 2);
  EXPECT_EQ(f.coords, (std::vector<double>{0, 0, 1, 0}));
  // Node 5 lies on face 2 of element 1 only; node 2 on both faces, the first (1) wins unless
  // face 2 is preferred.
  soe.u[2 * 5 + 0] = 0.25;  // node 5 moves by (0.25, -0.5)
  soe.u[2 * 5 + 1] = -0.5;
  soe.du[2 * 5 + 1] = -0.1;
  get_coords_beam(test::contact_ctx(), f, 2, 0, 1, 5, 0, contact_phase::solid, gather_disp | gather_inc);
  EXPECT_EQ(f.face, 2);
  EXPECT_EQ(f.node_position, 1);
  EXPECT_EQ(f.point_position, 1);
  EXPECT_EQ(f.coords, (std::vector<double>{2, 0, 2.25, 0.5}));
  EXPECT_EQ(f.disp, (std::vector<double>{0, 0, 0.25, -0.5}));
  EXPECT_EQ(f.disp_inc, (std::vector<double>{0, 0, 0, -0.1}));
  get_coords_beam(test::contact_ctx(), f, 1, 0, 1, 2, 0, contact_phase::solid);
  EXPECT_EQ(f.face, 1);
  get_coords_beam(test::contact_ctx(), f, 1, 0, 1, 2, 2, contact_phase::solid);
  EXPECT_EQ(f.face, 2);
  // Once the surface holds ghost nodes a linear face carries a third (zero) column.
  contact.surfaces[0].n_extra_nodes = 1;
  get_coords_beam(test::contact_ctx(), f, 0, 0, 0, 0, 0, contact_phase::solid);
  EXPECT_EQ(f.nnodes, 3);
  EXPECT_EQ(f.nnodes_ghost, 3);
  EXPECT_EQ(f.coords, (std::vector<double>{0, 0, 1, 0, 0, 0}));
  // Position, tangent and second derivative at a node of the face.
  contact.surfaces[0].n_extra_nodes = 0;
  contact_face_kinematics k;
  get_second_element_variables(test::contact_ctx(), k, 5, 0, 0, 1, contact_phase::solid);
  EXPECT_EQ(k.xi[0], 1.0);
  EXPECT_DOUBLE_EQ(k.x[0], 2.25);
  EXPECT_DOUBLE_EQ(k.x[1], 0.5);
  EXPECT_DOUBLE_EQ(k.tangent[0], 0.125);  // half the edge vector (0.25, 0.5)
  EXPECT_DOUBLE_EQ(k.tangent[1], 0.25);
}

TEST_F(LineFaces, BrokenRequestsStop) {
  contact_face_data f;
  EXPECT_EXIT((to_stderr(), get_coords_beam(test::contact_ctx(), f, 0, 0, 0, 0, 0,
                                            contact_phase::water)), testing::ExitedWithCode(1),
              "get_coords_beam , water displacement dof does not exist");
  contact.surfaces[0].face_elements = {1};
  contact.surfaces[0].face_numbers = {1};
  EXPECT_EXIT((to_stderr(), get_coords_beam(test::contact_ctx(), f, 0, 0, 0, 0, 0,
                                            contact_phase::solid)), testing::ExitedWithCode(1),
              "Element 57, surface TOP");
  EXPECT_EXIT((to_stderr(), get_coords_beam(test::contact_ctx(), f, 3, 0, 1, 1, 0,
                                            contact_phase::solid)), testing::ExitedWithCode(1),
              "Gausspoint was not found in current surface element");
  const double xi[2] = {0.0, 0.0};
  double t[6];
  EXPECT_EXIT((to_stderr(), get_updated_dx_dxi_3d(test::contact_ctx(), t, 0, 0, 0, 1, 1, xi, contact_phase::solid)),
              testing::ExitedWithCode(1),
              "Element shape is not yet supported");
}

TEST(ContactFaceGeometry, CurvedQuadraticLineFace) {
  // One 8-node rectangle whose bottom edge (nodes 0, 1, mid 4) bulges: (-1, 0), (1, 0), (0, h).
  const double h = 0.3;
  make_nodes({{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}, {0, h, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 1, 0}}, 2);
  element = element_ty{};
  element.no.resize(1);
  element.no[0].itype = library_type(S::rectangular, 8, 2);
  element.no[0].nodes = {0, 1, 2, 3, 4, 5, 6, 7};
  contact = contact_obj{};
  contact.surfaces.resize(1);
  contact.surfaces[0].face_elements = {0};
  contact.surfaces[0].face_numbers = {1};
  contact.surfaces[0].node_labels = {0, 1, 4};
  contact.surfaces[0].nodes.resize(3);
  double t[2];
  get_updated_dx_dxi(test::contact_ctx(), t, 0, 0, 0, 0, 0, 0.5, contact_phase::solid);
  EXPECT_DOUBLE_EQ(t[0], 1.0);
  EXPECT_DOUBLE_EQ(t[1], -h);
  contact_face_kinematics k;
  for (int node : {0, 1, 4}) {
    get_second_element_variables(test::contact_ctx(), k, node, 0, 0, 0, contact_phase::solid);
    EXPECT_DOUBLE_EQ(k.second[0], 0.0);
    EXPECT_DOUBLE_EQ(k.second[1], -2.0 * h);
  }
  EXPECT_EQ(k.xi[0], 0.0);  // the mid node
  EXPECT_DOUBLE_EQ(k.tangent[0], 1.0);
  EXPECT_DOUBLE_EQ(k.tangent[1], 0.0);
  EXPECT_DOUBLE_EQ(k.x[1], h);
  contact = contact_obj{};
  element = element_ty{};
  soe = soe_ty{};
}

TEST(ContactFaceGeometry, QuadraticHexahedronFace) {
  // A 20-node brick on [0,2] x [0,1] x [0,1] with its kernel node order; face 2 (z = 1) is on
  // the surface. Mid-edge node positions follow from the corner pairs of the element.
  std::vector<std::array<double, 3>> x = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0},
                                          {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges) {
    const auto& a = x[static_cast<std::size_t>(e[0])];
    const auto& b = x[static_cast<std::size_t>(e[1])];
    x.push_back({0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])});
  }
  make_nodes(x, 3);
  element = element_ty{};
  element.no.resize(1);
  element.no[0].itype = library_type(S::hexahedral, 20, 3);
  ASSERT_GE(element.no[0].itype, 0);
  for (int n = 0; n < 20; ++n) element.no[0].nodes.push_back(n);
  contact = contact_obj{};
  contact.surfaces.resize(1);
  contact.surfaces[0].face_elements = {0};
  contact.surfaces[0].face_numbers = {2};
  contact.surfaces[0].nodes.resize(1);
  contact_face_kinematics k;
  get_second_element_variables_3d(test::contact_ctx(), k, 6, 0, 0, 0, contact_phase::solid);
  EXPECT_EQ(k.face.nnodes, 8);
  EXPECT_EQ(k.face.nnodes_ghost, 9);
  EXPECT_EQ(k.face.point_position, 2);
  EXPECT_EQ(k.xi[0], 1.0);
  EXPECT_EQ(k.xi[1], 1.0);
  EXPECT_DOUBLE_EQ(k.x[0], 2.0);
  EXPECT_DOUBLE_EQ(k.x[1], 1.0);
  EXPECT_DOUBLE_EQ(k.x[2], 1.0);
  // Tangents of the undeformed face: half the edge lengths along x and y.
  EXPECT_NEAR(k.tangent[0], 1.0, 1e-14);
  EXPECT_NEAR(k.tangent[4], 0.5, 1e-14);
  double t[6];
  const double xi[2] = {0.2, -0.4};
  get_updated_dx_dxi_3d(test::contact_ctx(), t, 6, 0, 0, 0, 6, xi, contact_phase::solid);
  EXPECT_NEAR(t[0], 1.0, 1e-14);
  EXPECT_NEAR(t[1], 0.0, 1e-14);
  EXPECT_NEAR(t[4], 0.5, 1e-14);
  contact = contact_obj{};
  element = element_ty{};
  soe = soe_ty{};
}
