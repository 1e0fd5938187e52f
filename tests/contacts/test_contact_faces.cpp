// Contact face vocabulary, tangents and normals of a face, and segment values extrapolated to
// face nodes: known answers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <tuple>

#include "contacts/contact_faces.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

using S = element_shape;
using I = element_interpolation;

void ensure_library() {
  if (lib.element_types.empty()) lib.build_element_library();
}

// Type index of the first library type of a shape, node count and dofs per node.
int type_of(S shape, int nnodes, int ndof_node) {
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == shape && t.nnodes == nnodes && t.ndof_node == ndof_node) return t.number;
  return -1;
}

}  // namespace

TEST(ContactFaces, IndexOfFaceNodes) {
  ensure_library();
  element = element_ty{};
  element.no.resize(3);
  element.no[0].itype = type_of(S::hexahedral, 20, 3);
  element.no[1].itype = type_of(S::triangular, 3, 2);
  element.no[2].itype = type_of(S::triangular, 6, 2);
  ASSERT_GE(element.no[0].itype, 0);
  std::vector<int> expected{13, 16, 19, 22, 37, 40, 43, 46};  // 1-based entries
  for (int& e : expected) --e;
  EXPECT_EQ(get_index_face_node(test::contact_ctx(), 2, 0), expected);
  EXPECT_EQ(get_index_face_node(test::contact_ctx(), 1, 1), (std::vector<int>{0, 2}));
  EXPECT_EQ(get_index_face_node(test::contact_ctx(), 3, 2), (std::vector<int>{4, 0, 10}));
  element = element_ty{};
}

TEST(ContactFaces, LocalNodeInFace) {
  struct row {
    S shape;
    I interpolation;
    int face, node, position;  // node and position 0-based, -1 none
  };
  const row rows[] = {
      {S::hexahedral, I::linear, 6, 20, 8},      {S::hexahedral, I::bi_quadratic, 6, 20, 8},
      {S::hexahedral, I::linear, 6, 1, -1},      {S::tetrahedral, I::linear, 1, 4, -1},
      {S::tetrahedral, I::quadratic, 1, 4, 3},   {S::tetrahedral, I::linear, 1, 1, 0},
      {S::tetrahedral, I::quadratic, 1, 1, 0},   {S::hexahedral, I::linear, 0, 0, -1},
      {S::hexahedral, I::linear, 7, 0, -1},      {S::rectangular, I::quadratic, 2, 12, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.face * 100 + r.node);
    EXPECT_EQ(find_local_node_in_face(r.shape, r.interpolation, r.face, r.node), r.position);
  }
  face_counts c;
  EXPECT_TRUE(find_nlocalnodes_ngp_of_face(S::hexahedral, I::quadratic, c));
  EXPECT_EQ(c.face_shape, S::rectangular);
  EXPECT_EQ(c.nnodes, 8);
  EXPECT_EQ(c.ngp, 9);
  c = face_counts{S::hexahedral, -5, -6};
  EXPECT_FALSE(find_nlocalnodes_ngp_of_face(S::rectangular, I::bi_quadratic, c));
  EXPECT_EQ(c.face_shape, S::beam);
  EXPECT_EQ(c.nnodes, -5);
  EXPECT_EQ(c.ngp, -6);

  double xi[18];
  local_node_coords(xi, 9, S::rectangular, 2);
  EXPECT_EQ(xi[2 * 5], 1.0);
  EXPECT_EQ(xi[2 * 5 + 1], 0.0);
  EXPECT_EQ(xi[2 * 8], 0.0);
  local_node_coords(xi, 5, S::beam, 1);
  EXPECT_EQ(xi[3], -0.5384693101056831);
  EXPECT_EXIT(local_node_coords(xi, 4, S::beam, 1), testing::ExitedWithCode(1), "");
}

TEST(ContactFaces, EntriesOfAPhase) {
  ensure_library();
  // U1 U2 PW W1 W2 at every node.
  const int type = type_of(S::rectangular, 8, 5);
  ASSERT_GE(type, 0);
  element = element_ty{};
  mdb = model_database{};
  element.no.resize(1);
  element.no[0].itype = type;
  element.no[0].nodes.assign(8, 0);
  mdb.nodes.resize(1);
  mdb.nodes[0].dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::pw, dof_kind::w1, dof_kind::w2};
  const entry_range w = get_index_node_in_elem(test::contact_ctx(), 1, 0, contact_phase::water);
  EXPECT_EQ(w.first, 8);
  EXPECT_EQ(w.last, 9);
  const entry_range s = get_index_node_in_elem(test::contact_ctx(), 1, 0, contact_phase::solid);
  EXPECT_EQ(s.first, 5);
  EXPECT_EQ(s.last, 6);
  // A mid-side node without a pressure of its own keeps the element's layout, which holds the
  // pressure entry at every node.
  mdb.nodes[0].dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::w1, dof_kind::w2};
  EXPECT_EQ(get_index_node_in_elem(test::contact_ctx(), 1, 0, contact_phase::water).first, 8);
  // A type without a pore pressure (U-U): the water entries follow the solid ones.
  element.no[0].itype = lib.element_type_index("U8U8");
  ASSERT_GE(element.no[0].itype, 0);
  EXPECT_EQ(get_index_node_in_elem(test::contact_ctx(), 1, 0, contact_phase::water).first, 6);
  element = element_ty{};
  mdb = model_database{};
}

TEST(ContactFaces, NodeOnSurfaceFaces) {
  ensure_library();
  // Three 4-node rectangles in a row, node labels 11..18; the surface holds the bottom edge of
  // element 0 and the top and bottom edges of element 2.
  element = element_ty{};
  mdb = model_database{};
  contact = contact_obj{};
  const int type = type_of(S::rectangular, 4, 2);
  element.no.resize(3);
  const int nodes[3][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}};
  for (int e = 0; e < 3; ++e) {
    element.no[static_cast<std::size_t>(e)].itype = type;
    element.no[static_cast<std::size_t>(e)].nodes.assign(nodes[e], nodes[e] + 4);
  }
  mdb.nodes.resize(8);
  for (int i = 0; i < 8; ++i) {
    mdb.nodes[static_cast<std::size_t>(i)].label = 11 + i;
    mdb.label_map.insert(11 + i, i);
  }
  contact.surfaces.resize(1);
  contact.surfaces[0].name = "BOTTOM";
  contact.surfaces[0].face_elements = {0, 2, 2};
  contact.surfaces[0].face_numbers = {1, 3, 1};
  // Node 13 (position 2) is on element 1 (no face on the surface) and on element 2's bottom edge.
  const int around[] = {1, 2};
  EXPECT_EQ(check_if_node_in_element_face(test::contact_ctx(), around, 13, 0), (std::vector<int>{2}));
  // Node 12 lies on the bottom edge of element 0; element 1 is dropped.
  const int both[] = {0, 1};
  EXPECT_EQ(check_if_node_in_element_face(test::contact_ctx(), both, 12, 0), (std::vector<int>{0}));
  EXPECT_EXIT(check_if_node_in_element_face(test::contact_ctx(), std::span<const int>(around + 0, 1), 13,
                                            0), testing::ExitedWithCode(1), "");
  element = element_ty{};
  mdb = model_database{};
  contact = contact_obj{};
}

TEST(ContactFaces, TangentsAndNormals) {
  const double line[] = {0.0, 0.0, 2.0, 0.0};
  double t[2], n[2];
  get_tangential(t, line, 2, 2, 0.3);
  EXPECT_DOUBLE_EQ(t[0], 1.0);
  EXPECT_DOUBLE_EQ(t[1], 0.0);
  const double x0[] = {0.3};
  get_normal_vector_of_point(S::rectangular, I::linear, 2, 2, line, x0, n);
  EXPECT_DOUBLE_EQ(n[0], 0.0);
  EXPECT_DOUBLE_EQ(n[1], 1.0);

  // Curved 3-node edge: ends (-1, 0), (1, 0), middle (0, h).
  const double h = 0.4;
  const double curved[] = {-1.0, 0.0, 1.0, 0.0, 0.0, h};
  get_tangential(t, curved, 2, 3, 0.5);
  const double l = std::hypot(1.0, h);
  EXPECT_NEAR(t[0], 1.0 / l, 1e-14);
  EXPECT_NEAR(t[1], -h / l, 1e-14);
  // A linear edge ignores the third node.
  const double xh[] = {0.5};
  get_normal_vector_of_point(S::rectangular, I::linear, 2, 3, curved, xh, n);
  EXPECT_NEAR(n[0], 0.0, 1e-15);
  EXPECT_NEAR(n[1], 1.0, 1e-15);

  // Flat quadrilateral in z = 0, g1 along +x and g2 along +y.
  const double quad[] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0};
  const double x2[] = {0.2, -0.4};
  double n3[3], t3[6];
  get_normal_vector_of_point(S::hexahedral, I::linear, 3, 4, quad, x2, n3);
  EXPECT_NEAR(n3[0], 0.0, 1e-15);
  EXPECT_NEAR(n3[1], 0.0, 1e-15);
  EXPECT_NEAR(n3[2], -1.0, 1e-15);
  // Skewed face (g2 along (1, 1)) and a triangle whose second edge is its hypotenuse, both in
  // z = 0: the frame of their plane, +x and +y, whatever the directions of their edges.
  const double skew[] = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 1, 0};
  const double triangle[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const double x1[] = {1.0 / 3.0, 1.0 / 3.0};
  for (const auto& [coords, n, shape, xi] :
       {std::tuple{skew, 4, S::hexahedral, x2}, std::tuple{triangle, 3, S::tetrahedral, x1}}) {
    get_tangential_3d(t3, std::span<const double>(coords, static_cast<std::size_t>(3 * n)), n,
                      std::span<const double>(xi, 2), shape);
    const double expected[] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t3[i], expected[i], 1e-14) << "component " << i;
  }
  // A triangle tilted about y by 30 degrees (normal (-sin, 0, cos) up to sign): the frame is x
  // projected onto its plane and the perpendicular in the plane, whatever its edges' directions.
  const double c = std::cos(std::numbers::pi / 6.0), s = std::sin(std::numbers::pi / 6.0);
  const double tilted[] = {0, 0, 0, 0, 1, 0, c, 0.5, s};
  const double xt[] = {0.3, 0.3};
  get_tangential_3d(t3, tilted, 3, xt, S::tetrahedral);
  EXPECT_NEAR(t3[0] * t3[3] + t3[1] * t3[4] + t3[2] * t3[5], 0.0, 1e-14);
  EXPECT_NEAR(std::abs(t3[0]), c, 1e-14);
  EXPECT_NEAR(std::abs(t3[2]), s, 1e-14);
  EXPECT_NEAR(t3[1], 0.0, 1e-14);
}

// The frame of a normal: the x axis made normal to it (the y axis for normals near x), and the
// normal cross that; orthonormal for any normal, and the same for every face of one plane.
TEST(ContactFaces, FrameOfANormal) {
  const double s = std::sqrt(0.5);
  const struct {
    std::array<double, 3> n;
    std::array<double, 6> frame;
  } cases[] = {
      {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 0.0, 1.0, 0.0}},
      {{0.0, 0.0, -1.0}, {1.0, 0.0, 0.0, 0.0, -1.0, 0.0}},
      {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0, 0.0, 1.0}},
      {{s, 0.0, s}, {s, 0.0, -s, 0.0, 1.0, 0.0}},
  };
  for (const auto& c : cases) {
    double frame[6];
    normal_frame(c.n, frame);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(frame[i], c.frame[i], 1e-14) << "component " << i;
  }
}

TEST(ContactFaces, SegmentExtrapolation) {
  double v2[2], v3[3];
  extrapolate_gauss_to_node_beam(segment_variant::linear_quartic, 1.0, 2.0, v2);
  EXPECT_DOUBLE_EQ(v2[0], 0.6339745962155614);
  EXPECT_DOUBLE_EQ(v2[1], 2.3660254037844384);
  extrapolate_gauss_to_node_beam(segment_variant::quadratic_quartic, 1.0, 2.0, v3);
  EXPECT_DOUBLE_EQ(v3[0], 0.9482331490366833);
  EXPECT_DOUBLE_EQ(v3[1], 2.0517668509633165);
  EXPECT_DOUBLE_EQ(v3[2], 1.5);

  const double p[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  extrapolate_segment(v3, segment_variant::linear_quartic, p, 0.5);
  for (double v : v3) EXPECT_DOUBLE_EQ(v, 12.25);
  extrapolate_segment(v3, segment_variant::quadratic_nonic, p, 0.0);
  EXPECT_NEAR(v3[0], -3.193075998289548, 1e-12);
  EXPECT_NEAR(v3[1], 260.19307599828954, 1e-12);
  EXPECT_DOUBLE_EQ(v3[2], 128.5);
  extrapolate_segment(v3, segment_variant::quadratic_quartic, p, -1.0);
  EXPECT_DOUBLE_EQ(v3[2], v3[0]);
}
