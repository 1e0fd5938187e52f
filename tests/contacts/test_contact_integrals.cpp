// Face integrals of contact stresses (line faces, plane and axisymmetric; 3D faces of
// hexahedra and tetrahedra; clipped 8-node faces) and the scatter of contact contributions into
// a compressed-row fixture.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "contacts/contact_faces.h"
#include "contacts/contact_gather_scatter.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

using S = element_shape;

void to_stderr() { dup2(2, 1); }

const element_type_ty& type_of(S shape, int nnodes, int ndof_node, bool axisymmetric = false) {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == shape && t.nnodes == nnodes && t.ndof_node == ndof_node && t.axisymmetric == axisymmetric)
      return t;
  ADD_FAILURE() << "no element type";
  return lib.element_types[0];
}

// One element of the type, at element position 0, with the given node coordinates.
struct face_case {
  const element_type_ty* type = nullptr;
  std::vector<double> coords;
  std::vector<int> indices;
  contact_face_element f;

  face_case(const element_type_ty& t, std::vector<double> x, int iface) : type(&t), coords(std::move(x)) {
    element = element_ty{};
    element.no.resize(1);
    element.no[0].itype = t.number;
    indices = get_index_face_node(test::contact_ctx(), iface, 0);
    f.type = &t;
    f.shape = t.shape;
    f.interpolation = t.interpolation;
    f.iface = iface;
    f.ndof_el = t.ndof;
    f.phase = "SOLID";
    f.indices = indices;
    f.coords = coords;
  }

  // Uniform normal contact pressure p at every face node (gathered negated).
  std::vector<double> uniform_pressure(double p) const {
    std::vector<double> s(static_cast<std::size_t>(type->ndof), 0.0);
    for (int q : indices) s[static_cast<std::size_t>(q)] = -p;
    return s;
  }

  // Sum of the element vector's components c over all nodes.
  double total(const std::vector<double>& rhs, int c) const {
    double sum = 0.0;
    for (int n = 0; n < type->nnodes; ++n) sum += rhs[static_cast<std::size_t>(n * type->ndof_node + c)];
    return sum;
  }
};

std::vector<double> unit_hexahedron(double lo, double hi, bool quadratic) {
  const double c[8][3] = {{lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo}, {lo, hi, lo},
                          {lo, lo, hi}, {hi, lo, hi}, {hi, hi, hi}, {lo, hi, hi}};
  std::vector<double> x;
  for (const auto& p : c) x.insert(x.end(), p, p + 3);
  if (!quadratic) return x;
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges)
    for (int i = 0; i < 3; ++i) x.push_back(0.5 * (c[e[0]][i] + c[e[1]][i]));
  return x;
}

}  // namespace

TEST(ContactFaceIntegrals, UniformPressureOnLineFaces) {
  // Linear and quadratic plane faces of length 2 along x (face 1 runs from node 1 to node 2).
  face_case linear(type_of(S::rectangular, 4, 2), {0, 0, 2, 0, 2, 1, 0, 1}, 1);
  std::vector<double> rhs(8, 0.0);
  get_none_constant_pressure_2d(test::contact_ctx(), linear.f, linear.uniform_pressure(3.0), rhs);
  EXPECT_NEAR(std::abs(linear.total(rhs, 1)), 3.0 * 2.0, 1e-12);
  EXPECT_NEAR(linear.total(rhs, 0), 0.0, 1e-12);
  EXPECT_EQ(rhs[4] + rhs[5] + rhs[6] + rhs[7], 0.0);  // nodes off the face

  face_case quadratic(type_of(S::rectangular, 8, 2), {0, 0, 2, 0, 2, 1, 0, 1, 1, 0, 2, 0.5, 1, 1, 0, 0.5}, 1);
  std::vector<double> rq(16, 0.0);
  get_none_constant_pressure_2d(test::contact_ctx(), quadratic.f, quadratic.uniform_pressure(3.0), rq);
  EXPECT_NEAR(std::abs(quadratic.total(rq, 1)), 6.0, 1e-12);
  EXPECT_NEAR(std::abs(rq[9]) / std::abs(rq[1]), 4.0, 1e-12);  // mid node 2/3, end nodes 1/6 of the load

  // Stiffness: mode 1 keeps the normal terms only.
  std::vector<double> tangent(64, 0.0);
  for (int q : linear.indices) {
    tangent[static_cast<std::size_t>(q * 8 + q)] = 10.0;
    tangent[static_cast<std::size_t>((q + 1) * 8 + q + 1)] = 4.0;
  }
  std::vector<double> k0(64, 0.0), k1(64, 0.0);
  get_integrated_lhs_2d(test::contact_ctx(), linear.f, tangent, k0, 0);
  get_integrated_lhs_2d(test::contact_ctx(), linear.f, tangent, k1, 1);
  EXPECT_NEAR(k0[1 * 8 + 1] + k0[3 * 8 + 3], 10.0 * 2.0, 1e-12);  // n = (0, 1)
  EXPECT_NEAR(k0[0 * 8 + 0] + k0[2 * 8 + 2], 4.0 * 2.0, 1e-12);   // t = (1, 0)
  EXPECT_EQ(k1[0], 0.0);
  EXPECT_EQ(k1[1 * 8 + 1], k0[1 * 8 + 1]);
}

TEST(ContactFaceIntegrals, RadialAxisymmetricFace) {
  const double r1 = 1.0, r2 = 3.0, sigma = 5.0;
  face_case ax(type_of(S::rectangular, 4, 2, true), {r1, 0, r2, 0, r2, 1, r1, 1}, 1);
  std::vector<double> rhs(8, 0.0);
  get_none_constant_pressure_2d(test::contact_ctx(), ax.f, ax.uniform_pressure(sigma), rhs);
  EXPECT_NEAR(std::abs(ax.total(rhs, 1)), sigma * std::numbers::pi * (r2 * r2 - r1 * r1), 1e-10);
}

TEST(ContactFaceIntegrals, UniformPressureOn3DFaces) {
  // Face 1 (z = 0) of the unit cube: p/4 at each of its four nodes.
  face_case hex(type_of(S::hexahedral, 8, 3), unit_hexahedron(0, 1, false), 1);
  std::vector<double> rhs(24, 0.0);
  get_none_constant_pressure_3d(hex.f, hex.uniform_pressure(8.0), rhs);
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(std::abs(rhs[static_cast<std::size_t>(n * 3 + 2)]), 2.0, 1e-12) << n;
  for (int n = 4; n < 8; ++n) EXPECT_EQ(rhs[static_cast<std::size_t>(n * 3 + 2)], 0.0);
  EXPECT_NEAR(hex.total(rhs, 0), 0.0, 1e-12);

  // Face 1 (2, 1, 3; area 1/2) of the unit tetrahedron: p A in total, half weights.
  face_case tet(type_of(S::tetrahedral, 4, 3), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 1);
  std::vector<double> rt(12, 0.0);
  get_none_constant_pressure_3d(tet.f, tet.uniform_pressure(8.0), rt);
  EXPECT_NEAR(std::abs(tet.total(rt, 2)), 8.0 * 0.5, 1e-12);

  // Stiffness with mode 1 holds the normal block only.
  std::vector<double> tangent(24 * 24, 0.0);
  for (int q : hex.indices)
    for (int a = 0; a < 3; ++a) tangent[static_cast<std::size_t>((q + a) * 24 + q + a)] = 6.0;
  std::vector<double> k0(24 * 24, 0.0), k1(24 * 24, 0.0);
  get_integrated_lhs_3d(hex.f, tangent, k0, 0);
  get_integrated_lhs_3d(hex.f, tangent, k1, 1);
  EXPECT_NEAR(k0[2 * 24 + 2], 6.0 / 4.0, 1e-12);
  EXPECT_NEAR(k0[0], 6.0 / 4.0, 1e-12);
  EXPECT_EQ(k1[0], 0.0);
  EXPECT_NEAR(k1[2 * 24 + 2], 6.0 / 4.0, 1e-12);
}

TEST(ContactFaceIntegrals, SlipTangentCouplesBothShearDirections) {
  // A slipping node's shear turns with a slip across its direction: the t1-t2 entries of its
  // tangent (5 and -3) give the blocks 5 t1(x)t2 - 3 t2(x)t1, over the unit face 1 (z = 0)
  // summed to that with t1, t2 orthonormal in the face: only in-plane entries, no trace,
  // |M12 - M21| = 8 and squared norm 25 + 9.
  face_case hex(type_of(S::hexahedral, 8, 3), unit_hexahedron(0, 1, false), 1);
  std::vector<double> tangent(24 * 24, 0.0);
  for (int q : hex.indices) {
    tangent[static_cast<std::size_t>((q + 1) * 24 + q + 2)] = 5.0;
    tangent[static_cast<std::size_t>((q + 2) * 24 + q + 1)] = -3.0;
  }
  std::vector<double> k(24 * 24, 0.0);
  get_integrated_lhs_3d(hex.f, tangent, k, 0);
  double M[3][3] = {};
  for (int q : hex.indices)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) M[a][b] += k[static_cast<std::size_t>((q + a) * 24 + q + b)];
  double norm = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      norm += M[a][b] * M[a][b];
      if (a == 2 || b == 2) {
        EXPECT_NEAR(M[a][b], 0.0, 1e-12) << a << b;
      }
    }
  EXPECT_NEAR(M[0][0] + M[1][1], 0.0, 1e-12);
  EXPECT_NEAR(std::abs(M[0][1] - M[1][0]), 8.0, 1e-12);
  EXPECT_NEAR(norm, 34.0, 1e-10);
  std::vector<double> k1(24 * 24, 0.0);
  get_integrated_lhs_3d(hex.f, tangent, k1, 1);
  for (double v : k1) EXPECT_EQ(v, 0.0);
}

TEST(ContactFaceIntegrals, ClippedEightNodeFace) {
  face_case hex(type_of(S::hexahedral, 20, 3), unit_hexahedron(-1, 1, true), 1);
  std::vector<double> rhs(60, 0.0);
  get_none_constant_pressure_3d_tri_quad_clipping(hex.f, hex.uniform_pressure(2.5), rhs);
  EXPECT_NEAR(std::abs(hex.total(rhs, 2)), 4.0 * 2.5, 1e-12);  // p times the area 4
  EXPECT_NEAR(hex.total(rhs, 0), 0.0, 1e-12);
  EXPECT_NEAR(hex.total(rhs, 1), 0.0, 1e-12);

  // Tangential stresses use the signed tangents: s1 along the first tangent of the face.
  std::vector<double> shear(60, 0.0);
  for (int q : hex.indices) shear[static_cast<std::size_t>(q + 1)] = -1.0;
  std::vector<double> rs(60, 0.0);
  get_none_constant_pressure_3d_tri_quad_clipping(hex.f, shear, rs);
  EXPECT_NEAR(std::hypot(hex.total(rs, 0), hex.total(rs, 1)), 4.0, 1e-12);
  EXPECT_NEAR(hex.total(rs, 2), 0.0, 1e-12);

  // The normal stiffness integrates kappa over the area as well.
  std::vector<double> tangent(60 * 60, 0.0);
  for (int q : hex.indices) tangent[static_cast<std::size_t>(q * 60 + q)] = 3.0;
  std::vector<double> k(60 * 60, 0.0);
  get_integrated_lhs_3d_tri_quad_clipping(hex.f, tangent, k);
  double zz = 0.0;
  for (int n = 0; n < 20; ++n) zz += k[static_cast<std::size_t>((n * 3 + 2) * 60 + n * 3 + 2)];
  EXPECT_NEAR(zz, 3.0 * 4.0, 1e-12);
}

TEST(ContactFaceIntegrals, InterpolatedEightNodeFace) {
  // Face 1 (z = -1, area 4) of the cube [-1, 1]^3 of a 20-node hexahedron: a uniform pressure
  // gives the consistent nodal forces, p A/12 against the pressure at the corners and p A/3 with
  // it at the mid-sides.
  face_case hex(type_of(S::hexahedral, 20, 3), unit_hexahedron(-1, 1, true), 1);
  std::vector<double> rhs(60, 0.0);
  get_interpolated_pressure_3d(hex.f, hex.uniform_pressure(2.5), rhs);
  const double mid = rhs[static_cast<std::size_t>(hex.indices[4] + 2)];
  EXPECT_NEAR(std::abs(mid), 2.5 * 4.0 / 3.0, 1e-12);
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(rhs[static_cast<std::size_t>(hex.indices[static_cast<std::size_t>(k)] + 2)], k < 4 ? -mid / 4.0 : mid,
                1e-12)
        << "face node " << k + 1;
  EXPECT_NEAR(hex.total(rhs, 0), 0.0, 1e-12);

  // The stiffness couples the face nodes symmetrically, N_k N_l kappa, summing to kappa A.
  std::vector<double> tangent(60 * 60, 0.0);
  for (int q : hex.indices) tangent[static_cast<std::size_t>(q * 60 + q)] = 3.0;
  std::vector<double> k(60 * 60, 0.0);
  get_interpolated_lhs_3d(hex.f, tangent, k, 1);
  double zz = 0.0;
  for (int r : hex.indices)
    for (int c : hex.indices) {
      const double v = k[static_cast<std::size_t>((r + 2) * 60 + c + 2)];
      EXPECT_NEAR(v, k[static_cast<std::size_t>((c + 2) * 60 + r + 2)], 1e-12);
      zz += v;
    }
  EXPECT_NEAR(zz, 3.0 * 4.0, 1e-12);
  EXPECT_NE(k[static_cast<std::size_t>((hex.indices[0] + 2) * 60 + hex.indices[4] + 2)], 0.0);
}

// ---- scatter into a compressed-row fixture ----

namespace {

// Nodes 0..5 with two dofs each (labels 1..6); element 0 of four nodes 0..3 on the own surface
// (contact nodes 0 and 1, closest nodes 4 and 5 on the other surface). The pattern holds the
// element block, the coupling of node 0 with node 4 and the diagonal of nodes 4 and 5, but not
// the coupling of node 1 with node 5.
class ContactScatter : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a test below runs threads
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(6);
    for (int n = 0; n < 6; ++n) {
      node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
      node.label = n + 1;
      node.first_dof = 2 * n;
      node.dof_names = {dof_kind::u1, dof_kind::u2};
      mdb.label_map.insert(n + 1, n);
    }
    element = element_ty{};
    element.no.resize(1);
    element_base_ty& el = element.no[0];
    el.itype = type_of(S::rectangular, 4, 2).number;
    el.nodes = {0, 1, 2, 3};
    el.dof_map = {0, 1, 2, 3, 4, 5, 6, 7};
    contact = contact_obj{};
    contact.surfaces.resize(2);
    contact.surfaces[0].node_labels = {0, 1};
    contact.surfaces[0].nodes.resize(2);
    contact.surfaces[0].nodes[0].connected_node = 5;
    contact.surfaces[0].nodes[1].connected_node = 6;
    contact.surfaces[1].node_labels = {4, 5};
    contact.surfaces[1].nodes.resize(2);

    soe = soe_ty{};
    soe.storage = "crs";
    soe.ndof = 12;
    std::vector<std::vector<int>> rows(12);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) rows[static_cast<std::size_t>(r)].push_back(c);
    for (int r = 0; r < 2; ++r)
      for (int c = 8; c < 10; ++c) rows[static_cast<std::size_t>(r)].push_back(c);
    for (int r = 8; r < 12; ++r) rows[static_cast<std::size_t>(r)].push_back(r);
    soe.ia.push_back(1);
    for (const auto& row : rows) {
      for (int c : row) soe.ja.push_back(c + 1);
      soe.ia.push_back(static_cast<int>(soe.ja.size()) + 1);
    }
    soe.nnz = static_cast<int>(soe.ja.size());
    soe.lhs.assign(soe.ja.size(), 0.0);
    soe.f_ext.assign(12, 0.0);
    F.assign(8, 1.0);
    K1.assign(64, 2.0);
    K2.assign(64, 0.0);
    for (int n = 0; n < 2; ++n)  // coupling blocks of nodes 0 and 1
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) K2[static_cast<std::size_t>((2 * n + a) * 8 + 2 * n + b)] = 10.0 * (a + 1) + b;
  }
  void TearDown() override {
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }
  double value(int r, int c) const {
    const std::int64_t p = soe.crs_position(r, c);
    return p < 0 ? std::nan("") : soe.lhs[static_cast<std::size_t>(p)];
  }
  std::vector<double> F, K1, K2;
};

}  // namespace

TEST_F(ContactScatter, MissingCouplingIsFlaggedAndDropped) {
  soe.prescribed_dofs = {1};
  contact_scatter_contribution(test::contact_ctx(), 0, 0, 1, F, K1, K2);
  EXPECT_EQ(contact.missing_entry, 1);
  for (int g = 0; g < 8; ++g) EXPECT_EQ(soe.f_ext[static_cast<std::size_t>(g)], 1.0);
  EXPECT_EQ(soe.f_ext[8], 0.0);
  // Element block complete, prescribed row included.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(value(r, c), 2.0);
  // Coupling of node 0 with node 4; the prescribed row 1 is skipped.
  EXPECT_EQ(value(0, 8), 10.0);
  EXPECT_EQ(value(0, 9), 11.0);
  EXPECT_EQ(value(1, 8), 0.0);
  EXPECT_EQ(value(1, 9), 0.0);
  for (int r = 8; r < 12; ++r) EXPECT_EQ(value(r, r), 0.0);

  // Without the coupling blocks nothing is flagged.
  contact.missing_entry = 0;
  std::fill(K2.begin(), K2.end(), 0.0);
  contact_scatter_contribution(test::contact_ctx(), 0, 0, 1, F, K1, K2);
  EXPECT_EQ(contact.missing_entry, 0);
}

TEST_F(ContactScatter, ExplicitElementsGetTheVectorOnly) {
  element.no[0].calculation.is_explicit = 1;
  contact_scatter_contribution(test::contact_ctx(), 0, 0, 1, F, K1, K2);
  EXPECT_EQ(soe.f_ext[0], 1.0);
  for (double v : soe.lhs) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(contact.missing_entry, 0);
}

// A block that couples two nodes of the element (row node 0, column node 1) goes to the row
// node and the column node's closest node: with node 1 closest to node 4 as well, to the
// coupling of node 0 with node 4.
TEST_F(ContactScatter, BlockOfTwoNodesCouplesWithTheColumnNodesClosestNode) {
  contact.surfaces[0].nodes[1].connected_node = 5;
  std::fill(K2.begin(), K2.end(), 0.0);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) K2[static_cast<std::size_t>(a * 8 + 2 + b)] = 10.0 * (a + 1) + b;
  contact_scatter_contribution(test::contact_ctx(), 0, 0, 1, F, K1, K2);
  EXPECT_EQ(contact.missing_entry, 0);
  EXPECT_EQ(value(0, 8), 10.0);
  EXPECT_EQ(value(0, 9), 11.0);
  EXPECT_EQ(value(1, 8), 20.0);
  EXPECT_EQ(value(1, 9), 21.0);
}

TEST_F(ContactScatter, OnlyCompressedRowStorage) {
  soe.storage = "coo";
  EXPECT_EXIT((to_stderr(), contact_scatter_contribution(test::contact_ctx(), 0, 0, 1, F, K1,
                                                         K2)), testing::ExitedWithCode(1),
              "storage scheme \"coo\" not supported");
}

TEST_F(ContactScatter, OneAndFourThreadsAgree) {
  // 64 copies of the element scatter into the same dofs at once.
  element.no.resize(64, element.no[0]);
  const auto run = [&](int threads) {
    std::fill(soe.lhs.begin(), soe.lhs.end(), 0.0);
    std::fill(soe.f_ext.begin(), soe.f_ext.end(), 0.0);
#pragma omp parallel for num_threads(threads) schedule(static, 1)
    for (int e = 0; e < 64; ++e) contact_scatter_contribution(test::contact_ctx(), e, 0, 1, F, K1, K2);
    return std::make_pair(soe.lhs, soe.f_ext);
  };
  const auto one = run(1);
  const auto four = run(4);
  EXPECT_EQ(one, four);
  EXPECT_EQ(value(0, 0), 64 * 2.0);
  EXPECT_EQ(value(1, 9), 64 * 21.0);
  EXPECT_EQ(soe.f_ext[7], 64.0);
}

TEST_F(ContactScatter, SegmentFaceOfAQuadraticElement) {
  // An 8-node element: face 1 holds nodes 1, 2 and 5; its rows and blocks go there only.
  const element_type_ty& t = type_of(S::rectangular, 8, 2);
  element.no[0].itype = t.number;
  element.no[0].nodes = {0, 1, 2, 3, 4, 5, 0, 0};
  element.no[0].dof_map.assign(16, 0);
  for (int i = 0; i < 12; ++i) element.no[0].dof_map[static_cast<std::size_t>(i)] = i;
  for (int i = 12; i < 16; ++i) element.no[0].dof_map[static_cast<std::size_t>(i)] = i - 12;
  face_node_vectors fv{};
  face_node_blocks fk{};
  for (int k = 0; k < 3; ++k) {
    fv[static_cast<std::size_t>(k)] = {1.0 + k, 10.0 + k, 0.0};
    fk[static_cast<std::size_t>(k)][0][0] = 100.0 + k;
  }
  contact.surfaces[0].node_labels.clear();  // no couplings
  build_element_contributions_from_face_and_scatter(test::contact_ctx(), 0, 0, 1, 1, fv, fk);
  EXPECT_EQ(soe.f_ext[0], 1.0);   // face node 1: element node 1
  EXPECT_EQ(soe.f_ext[3], 11.0);  // face node 2: element node 2
  EXPECT_EQ(soe.f_ext[8], 3.0);   // face node 3: element node 5
  EXPECT_EQ(soe.f_ext[4], 0.0);
  EXPECT_EQ(value(2, 2), 101.0);

  element.no[0].itype = type_of(S::rectangular, 4, 2).number;
  EXPECT_EXIT((to_stderr(), build_element_contributions_from_face_and_scatter(test::contact_ctx(), 0, 0, 1, 1, fv, fk)),
              testing::ExitedWithCode(1), "linear not yet available");
}

TEST(ContactFaceIntegrals, AlternativeSubdivisionsOfEightNodeFaces) {
  face_case hex(type_of(S::hexahedral, 20, 3), unit_hexahedron(-1, 1, true), 1);
  // Six triangles: every triangle carries the values of one face node.
  std::vector<double> rt(60, 0.0);
  get_none_constant_pressure_3d_tri_clipping(hex.f, hex.uniform_pressure(2.5), rt);
  EXPECT_NEAR(std::abs(hex.total(rt, 2)), 4.0 * 2.5, 1e-12);

  // Four quadrilaterals around the ghost node of the face centre (surface 0).
  contact = contact_obj{};
  contact.surfaces.resize(1);
  contact.surfaces[0].nodes.resize(1);
  contact_node_obj& ghost = contact.surfaces[0].nodes[0];
  ghost.ghost = 1;
  ghost.ghost_element = 0;
  ghost.ghost_face = 1;
  ghost.coords = {0.0, 0.0, -1.0};
  ghost.stress = {2.5, 0.0, 0.0};
  ghost.tangent = {3.0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<double> rq(60, 0.0);
  get_none_constant_pressure_3d_quad_clipping(test::contact_ctx(), hex.f, 0, 0, hex.uniform_pressure(2.5), rq);
  EXPECT_NEAR(std::abs(hex.total(rq, 2)), 4.0 * 2.5, 1e-12);
  std::vector<double> tangent(60 * 60, 0.0);
  for (int q : hex.indices) tangent[static_cast<std::size_t>(q * 60 + q)] = 3.0;
  std::vector<double> k(60 * 60, 0.0);
  get_integrated_lhs_3d_quad_clipping(test::contact_ctx(), hex.f, 0, 0, tangent, k);
  double zz = 0.0;
  for (int n = 0; n < 20; ++n) zz += k[static_cast<std::size_t>((n * 3 + 2) * 60 + n * 3 + 2)];
  EXPECT_NEAR(zz, 3.0 * 4.0, 1e-12);

  ghost.ghost_element = 5;  // no ghost node for this face
  EXPECT_EXIT((to_stderr(), get_none_constant_pressure_3d_quad_clipping(test::contact_ctx(), hex.f, 0, 0,
                                                                        hex.uniform_pressure(1.0), rq)),
              testing::ExitedWithCode(1), "stands for the centre of face 1");
  contact = contact_obj{};
}
