// Segment-to-segment contact. Most tests use two plane-strain 8-node quadrilaterals that meet
// along y = 0 from x = 0 to x = 2: the slave element above (face 1 from (0,0) to (2,0)), the
// master element below (face 3 from (2,0) to (0,0)); the slave face is pushed down by the
// overclosure d, so that a penalty k gives the uniform pressure k d. The projection tests use a
// row of 4-node elements, the last test non-matching meshes.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_models.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segment_mortar.h"
#include "contacts/contact_segments.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "soe/soe.h"
#include "database/user_libraries.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Plane 4-node or 8-node quadrilateral with displacement dofs only.
int plane_type(int nnodes) {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == element_shape::rectangular && t.nnodes == nnodes && t.ndof_node == 2 && !t.axisymmetric &&
        t.interpolation == (nnodes == 8 ? element_interpolation::quadratic : element_interpolation::linear))
      return t.number;
  return -1;
}

// A system of ndof equations stored "crs" with every entry in the pattern.
void dense_system(int ndof) {
  soe = soe_ty{};
  soe.storage = "crs";
  soe.ndof = ndof;
  soe.u.assign(at(ndof), 0.0);
  soe.du.assign(at(ndof), 0.0);
  soe.f_ext.assign(at(ndof), 0.0);
  soe.ia.push_back(1);
  for (int r = 0; r < ndof; ++r) {
    for (int c = 0; c < ndof; ++c) soe.ja.push_back(c + 1);
    soe.ia.push_back(static_cast<int>(soe.ja.size()) + 1);
  }
  soe.nnz = static_cast<int>(soe.ja.size());
  soe.lhs.assign(soe.ja.size(), 0.0);
}

constexpr double k_penalty = 1e6, d_over = 1e-4, L = 2.0;

class ContactSegments : public testing::Test {
 protected:
  void SetUp() override {
    build_contact_model_library(lib);
    const double x[16][2] = {{0, 0},  {2, 0},  {2, 1}, {0, 1},  {1, 0},  {2, 0.5},  {1, 1}, {0, 0.5},
                             {0, -1}, {2, -1}, {2, 0}, {0, 0},  {1, -1}, {2, -0.5}, {1, 0}, {0, -0.5}};
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(16);
    for (int n = 0; n < 16; ++n) {
      node_ty& node = mdb.nodes[at(n)];
      node.label = n + 1;
      node.first_dof = 2 * n;
      node.dof_names = {dof_kind::u1, dof_kind::u2};
      node.coords = {x[n][0], x[n][1], 0.0};
      node.elements = {n < 8 ? 0 : 1};
      mdb.label_map.insert(n + 1, n);
    }
    element = element_ty{};
    element.no.resize(2);
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[at(e)];
      el.label = e + 1;
      el.itype = plane_type(8);
      for (int k = 0; k < 8; ++k) {
        el.nodes.push_back(8 * e + k);
        el.dof_map.push_back(16 * e + 2 * k);
        el.dof_map.push_back(16 * e + 2 * k + 1);
      }
    }
    cdb = calculation_database{};
    cdb.steps.resize(1);
    dense_system(32);

    contact = contact_obj{};
    contact.surfaces.resize(2);
    const std::vector<int> nodes[2] = {{0, 1, 4}, {10, 11, 14}};
    for (int s = 0; s < 2; ++s) {
      surface_obj& surf = contact.surfaces[at(s)];
      surf.name = s == 0 ? "SLAVE" : "MASTER";
      surf.node_labels = nodes[s];
      surf.face_elements = {s};
      surf.face_numbers = {s == 0 ? 1 : 3};
      surf.nodes.resize(3);
      for (contact_node_obj& n : surf.nodes) {
        n.interaction = "INT";
        n.interaction_index = 0;
        n.penalties.assign(20, 0.0);
        n.penalties.back() = k_penalty;
        n.gap_conv = n.gap = n.stress_conv = n.stress = n.shear_stress = {0.0, 0.0};
        n.statev_conv = n.statev = {0.0, 0.0};
        n.xi = {0.0};
        n.segment_nodes.assign(3, 0);
        n.length = 1.0;
        n.master_element = s;
      }
    }
    contact.interactions.resize(1);
    interaction_obj& in = contact.interactions[0];
    in.name = "INT";
    in.penalty_given = 1;
    in.penalty = k_penalty;
    contact.options.resize(1);
    contact.pairings.resize(1);
    contact.pairings[0].interaction = "INT";
    contact.pairings[0].discretisation = contact_discretisation_kind::sts;
    test::contact_work().contact_convergence.pair.assign(1, {});
    user_::user = user_::user_obj{};
  }

  void TearDown() override {
    test::contact_work().segment = segment_obj{};
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }

  // A whole-face segment between the two faces, the slave face moved down by d.
  static segment_base_obj whole_face_segment() {
    segment_base_obj s;
    s.seg_type = 1;
    s.side_flag = 1;
    s.surface_a = 0, s.surface_b = 1;
    s.element_a = 0, s.element_b = 1;
    s.face_a = 1, s.face_b = 3;
    s.ndof_a = s.ndof_b = 16;
    s.nnodes_a = s.nnodes_b = 3;
    s.interp_a = s.interp_b = "quadratic";
    static constexpr int labels_a[] = {1, 2, 5}, labels_b[] = {11, 12, 15};
    s.node_labels_a = labels_a;
    s.node_labels_b = labels_b;
    s.ref_node_a = 0, s.other_node_a = 1;
    s.ref_node_b = 1, s.other_node_b = 0;  // the master points run from (0,0) to (2,0)
    s.ref_label_a = 1, s.ref_label_b = 12;
    s.ref_is_second_b = 1;
    s.third_side = 2;
    s.xi_ref_a = s.xi_start_a = {-1.0};
    s.xi_end_a = {1.0};
    s.xi_ref_b = s.xi_start_b = {1.0};
    s.xi_end_b = {-1.0};
    s.xi_third_a = {0.0};
    s.xi_third_b = {0.0};
    s.coords_a = {0, -d_over, 2, -d_over, 1, -d_over};
    s.face_coords_a = s.coords_a;
    s.coords_b = {0, 0, 2, 0, 1, 0};
    s.face_coords_b = {2, 0, 0, 0, 1, 0};
    for (std::vector<double>* v : {&s.gap_a, &s.gap_b, &s.stress_a, &s.stress_b, &s.disp_a, &s.disp_b, &s.disp_inc_a,
                                   &s.disp_inc_b})
      v->assign(6, 0.0);
    s.statev_nodes_a.assign(6, 0.0);
    s.statev_nodes_b.assign(6, 0.0);
    s.nstatev = 2;
    const int ngp = segment_ngp;
    s.eta_gp.assign(at(ngp), 0.0);
    s.weight_gp.assign(at(ngp), 0.0);
    fem::gaussian_interpolation(s.eta_gp, s.weight_gp, 1, ngp, element_shape::beam);
    for (int g = 0; g < ngp; ++g) {
      s.xi_gp_a.push_back(s.eta_gp[at(g)]);
      s.xi_gp_b.push_back(-s.eta_gp[at(g)]);
    }
    s.statev_gp_a.assign(at(ngp * 2), 0.0);
    s.statev_gp_b.assign(at(ngp * 2), 0.0);
    for (std::vector<double>* v : {&s.gp_value1_a, &s.gp_value1_b, &s.gp_value2_a, &s.gp_value2_b})
      v->assign(at(ngp), 0.0);
    for (std::vector<double>* v : {&s.gp_vector1_a, &s.gp_vector1_b, &s.gp_vector2_a, &s.gp_vector2_b})
      v->assign(at(ngp * 2), 0.0);
    s.rhs_a.assign(6, 0.0);
    s.rhs_b.assign(6, 0.0);
    s.stiff_a.assign(12, 0.0);
    s.stiff_b.assign(12, 0.0);
    return s;
  }

  void integrate_one() {
    test::contact_work().segment.seg = {whole_face_segment()};
    interpolate_and_integrate(test::contact_ctx(), 0, 1, 1, 1, 0);
  }

  // The whole-face segment with Coulomb friction (kt = 1e5, mu = 0.5), pressed at the start of
  // the increment, the slave moved to the left by `slip` in this increment.
  void integrate_sliding(double slip) {
    interaction_obj& in = contact.interactions[0];
    in.friction = 1;
    in.friction_model = "MC";
    in.props = {1e5, 0.5, 0.0, 0.0};
    contact_interaction_resolve_laws(in);
    segment_base_obj s = whole_face_segment();
    for (int k = 0; k < 3; ++k) {
      s.disp_inc_a[at(2 * k)] = -slip, s.coords_a[at(2 * k)] -= slip;
      s.stress_a[at(2 * k)] = k_penalty * d_over;
    }
    test::contact_work().segment.seg = {s};
    interpolate_and_integrate(test::contact_ctx(), 0, 1, 1, 1, 0);
  }
};

}  // namespace

TEST_F(ContactSegments, CoincidentQuadraticFacesUnderUniformPressure) {
  integrate_one();
  const segment_base_obj& s = test::contact_work().segment.seg[0];
  const double sigma = k_penalty * d_over;
  const double share[3] = {1.0 / 6.0, 1.0 / 6.0, 2.0 / 3.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s.rhs_a[at(2 * k)], 0.0, 1e-9);
    EXPECT_NEAR(s.rhs_a[at(2 * k + 1)], sigma * L * share[k], 1e-9);  // pushes the slave up
    EXPECT_NEAR(s.rhs_b[at(2 * k)], 0.0, 1e-9);
    EXPECT_NEAR(s.rhs_b[at(2 * k + 1)], -sigma * L * share[k], 1e-9);  // and the master down
    EXPECT_NEAR(s.stiff_a[at((2 * k + 1) * 2 + 1)], k_penalty * L * share[k], 1e-3);
    EXPECT_NEAR(s.stiff_b[at((2 * k + 1) * 2 + 1)], k_penalty * L * share[k], 1e-3);
  }
  for (int g = 0; g < segment_ngp; ++g) {
    EXPECT_NEAR(s.gp_vector1_a[at(2 * g)], sigma, 1e-9);
    EXPECT_NEAR(s.gp_value1_a[at(g)], -d_over, 1e-15);
  }
  EXPECT_EQ(s.law_state[0], 1);
}

// The coupled tangent is the derivative of both faces' vectors by every face node across the
// faces (normal components; the flat faces' normals turn only with the geometric terms, of the
// order of the penetration): the master's face nodes run opposite its segment points, so the
// columns follow the face's order and not the segment's. Summed over a side's columns, a row
// gives the per-node block of its own face.
TEST_F(ContactSegments, CoupledTangentIsTheDerivativeOfBothFaceVectors) {
  integrate_one();
  const segment_base_obj s0 = test::contact_work().segment.seg[0];
  const int n = (s0.nnodes_a + s0.nnodes_b) * 2;
  ASSERT_EQ(s0.stiff_coupled.size(), at(n * n));
  // Segment point of each face node: side a in the same order, side b with its ends swapped.
  const int point_of[2][3] = {{0, 1, 2}, {1, 0, 2}};
  constexpr double eps = 1e-9;
  for (int side = 0; side < 2; ++side)
    for (int node = 0; node < 3; ++node) {
      segment_base_obj s = s0;
      std::vector<double>& x = side == 0 ? s.coords_a : s.coords_b;
      std::vector<double>& du = side == 0 ? s.disp_inc_a : s.disp_inc_b;
      x[at(2 * point_of[side][node] + 1)] += eps;
      du[at(2 * point_of[side][node] + 1)] += eps;
      test::contact_work().segment.seg = {s};
      interpolate_and_integrate(test::contact_ctx(), 0, 1, 1, 1, 0);
      const int col = (side * 3 + node) * 2 + 1;
      for (int row_side = 0; row_side < 2; ++row_side)
        for (int k = 0; k < 3; ++k) {
          const std::vector<double>& r = row_side == 0 ? test::contact_work().segment.seg[0].rhs_a : test::contact_work().segment.seg[0].rhs_b;
          const std::vector<double>& r0 = row_side == 0 ? s0.rhs_a : s0.rhs_b;
          const double derivative = -(r[at(2 * k + 1)] - r0[at(2 * k + 1)]) / eps;
          const int row = (row_side * 3 + k) * 2 + 1;
          EXPECT_NEAR(s0.stiff_coupled[at(row * n + col)], derivative, 1e-3 * k_penalty * L)
              << "row " << row << " column " << col;
        }
    }
  for (int k = 0; k < 3; ++k) {
    double own_a = 0.0, other_a = 0.0, own_b = 0.0, other_b = 0.0;
    for (int c = 0; c < 3; ++c) {
      own_a += s0.stiff_coupled[at((2 * k + 1) * n + 2 * c + 1)];
      other_a += s0.stiff_coupled[at((2 * k + 1) * n + 2 * (3 + c) + 1)];
      own_b += s0.stiff_coupled[at((2 * (3 + k) + 1) * n + 2 * (3 + c) + 1)];
      other_b += s0.stiff_coupled[at((2 * (3 + k) + 1) * n + 2 * c + 1)];
    }
    EXPECT_NEAR(own_a, s0.stiff_a[at((2 * k + 1) * 2 + 1)], 1e-6 * k_penalty);
    EXPECT_NEAR(other_a, -own_a, 1e-6 * k_penalty);
    EXPECT_NEAR(own_b, s0.stiff_b[at((2 * k + 1) * 2 + 1)], 1e-6 * k_penalty);
    EXPECT_NEAR(other_b, -own_b, 1e-6 * k_penalty);
  }
}

TEST_F(ContactSegments, TangentialTractionFollowsTheSignedTangents) {
  // A slip of the slave to the left along the slave tangent (1, 0) with a sticking Coulomb law.
  integrate_sliding(1e-5);
  const segment_base_obj& r = test::contact_work().segment.seg[0];
  const double tau = r.gp_vector1_a[1];
  ASSERT_GT(std::abs(tau), 0.0);
  double fa = 0.0, fb = 0.0;
  for (int k = 0; k < 3; ++k) fa += r.rhs_a[at(2 * k)], fb += r.rhs_b[at(2 * k)];
  EXPECT_NEAR(fa, tau * L, 1e-9 * std::abs(tau * L));
  EXPECT_NEAR(fb, -fa, 1e-9 * std::abs(fa));  // action and reaction
  EXPECT_GT(fa, 0.0);                          // the slave moved left is held back to the right
  EXPECT_NEAR(r.gp_vector2_a[0], tau, 1e-12 * std::abs(tau));
  EXPECT_NEAR(r.gp_vector2_b[0], -tau, 1e-12 * std::abs(tau));
}

// A slave face lifted off the master face after an increment that left shear on its nodes: the
// open points carry neither pressure nor shear, and give no stiffness.
TEST_F(ContactSegments, OpenSegmentCarriesNoShear) {
  interaction_obj& in = contact.interactions[0];
  in.friction = 1;
  in.friction_model = "MC";
  in.props = {1e5, 0.5, 0.0, 0.0};
  contact_interaction_resolve_laws(in);
  segment_base_obj s = whole_face_segment();
  for (int k = 0; k < 3; ++k) {
    s.coords_a[at(2 * k + 1)] = d_over;
    s.disp_inc_a[at(2 * k + 1)] = 2.0 * d_over;
    s.gap_a[at(2 * k)] = -d_over;  // closed before
    s.stress_a[at(2 * k)] = 1e5 * d_over;
    s.stress_a[at(2 * k + 1)] = 0.4 * 1e5 * d_over;
  }
  s.face_coords_a = s.coords_a;
  test::contact_work().segment.seg = {s};
  interpolate_and_integrate(test::contact_ctx(), 0, 1, 1, 1, 0);
  const segment_base_obj& r = test::contact_work().segment.seg[0];
  EXPECT_EQ(r.law_state[0], 0);
  for (double v : r.gp_vector1_a) EXPECT_EQ(v, 0.0);
  for (double v : r.rhs_a) EXPECT_EQ(v, 0.0);
  for (double v : r.rhs_b) EXPECT_EQ(v, 0.0);
  for (double v : r.stiff_coupled) EXPECT_EQ(v, 0.0);
}

TEST_F(ContactSegments, NegativeAreaZeroesTheFaceArrays) {
  segment_base_obj s = whole_face_segment();
  s.xi_end_a = s.xi_start_a;  // a slave piece of zero length
  std::fill(s.rhs_a.begin(), s.rhs_a.end(), 7.0);
  std::fill(s.stiff_b.begin(), s.stiff_b.end(), 7.0);
  test::contact_work().segment.seg = {s};
  interpolate_and_integrate(test::contact_ctx(), 0, 1, 1, 1, 0);
  for (double v : test::contact_work().segment.seg[0].rhs_a) EXPECT_EQ(v, 0.0);
  for (double v : test::contact_work().segment.seg[0].stiff_b) EXPECT_EQ(v, 0.0);
}

TEST_F(ContactSegments, NumericalTangentLeavesThePointsAsTheyWere) {
  integrate_one();
  segment_base_obj& s = test::contact_work().segment.seg[0];
  s.disp_inc_a = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const segment_base_obj before = s;
  const std::vector<double> rhs_a0 = s.rhs_a, rhs_b0 = s.rhs_b;
  std::vector<double> J;
  getjacobian(test::contact_ctx(), 0, 1, 1, 1, 0, rhs_a0, rhs_b0, J);
  for (const auto field : {&segment_base_obj::coords_a, &segment_base_obj::coords_b, &segment_base_obj::disp_inc_a,
                           &segment_base_obj::disp_inc_b, &segment_base_obj::face_coords_a,
                           &segment_base_obj::face_coords_b, &segment_base_obj::rhs_a, &segment_base_obj::rhs_b,
                           &segment_base_obj::gp_vector1_a, &segment_base_obj::statev_gp_a})
    EXPECT_EQ(s.*field, before.*field);  // bit-identical
  // Every node of both faces against every other: the normal blocks are the analytic ones.
  const std::size_t nab = 12;
  ASSERT_EQ(J.size(), nab * nab);
  for (std::size_t r = 1; r < nab; r += 2)
    for (std::size_t c = 1; c < nab; c += 2) {
      const double k = before.stiff_coupled[r * nab + c];
      EXPECT_NEAR(J[r * nab + c], k, 1e-3 * std::max(std::abs(k), 1e4)) << r << " " << c;
    }
}

TEST_F(ContactSegments, PointTablesByConfiguration) {
  // Converged node values: slave nodes 1, 2 and the middle node 5 carry 1, 2 and 5 in every
  // entry; master nodes 11, 12 and 15 carry 11, 12 and 15.
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k) {
      contact_node_obj& n = contact.surfaces[at(s)].nodes[at(k)];
      const double v = (s == 0 ? 1.0 : 11.0) + (k == 2 ? 4.0 : k);
      n.stress_conv = n.gap_conv = {v, v};
      n.statev_conv = {v, v};
    }
  const double x0[2] = {0, 0}, x1[2] = {2, 0}, xm[2] = {1, 0}, z[2] = {0, 0};
  segment_beam_points p;
  p.xi_start = -1.0, p.xi_end = 1.0, p.xi_mid = 0.0;
  p.x_start = x0, p.x_end = x1, p.x_mid = xm;
  p.d_start = p.d_end = p.d_mid = p.dinc_start = p.dinc_end = p.dinc_mid = z;
  std::vector<double> c, d, di, g, st, sv;
  const std::array<int, 4> ends{0, 1, 1, 0};
  // Configuration 1, slave face: its own nodes copied.
  assign_segment_beam(test::contact_ctx(), c, d, di, g, st, sv, 1, 1, p, ends, 3, {1, 2, 11, 12, 1, 1, 1, 1}, 0, 1, 2,
                      2);
  EXPECT_EQ(st, (std::vector<double>{1, 1, 2, 2, 5, 5}));
  EXPECT_EQ(sv, (std::vector<double>{1, 1, 2, 2, 5, 5}));
  EXPECT_EQ(c, (std::vector<double>{0, 0, 2, 0, 1, 0}));
  // Configuration 1, master face with g = 1: ends interpolated in the order (second, first).
  assign_segment_beam(test::contact_ctx(), c, d, di, g, st, sv, 0, 1, p, ends, 3, {1, 2, 11, 12, 1, 1, 1, 1}, 0, 1, 2,
                      1);
  EXPECT_DOUBLE_EQ(st[0], 11.0);
  EXPECT_DOUBLE_EQ(st[2], 12.0);
  // Configuration 7: nothing is placed.
  assign_segment_beam(test::contact_ctx(), c, d, di, g, st, sv, 1, 1, p, ends, 3, {1, 2, 11, 12, 7, 1, 1, 1}, 0, 1, 2,
                      2);
  for (const std::vector<double>* t : {&c, &d, &di, &g, &st, &sv})
    for (double v : *t) EXPECT_EQ(v, 0.0);
  // Different state-variable counts at the master's second end node stop the run.
  contact.surfaces[1].nodes[0].statev_conv.push_back(0.0);
  EXPECT_EXIT((to_stderr(), assign_segment_beam(test::contact_ctx(), c, d, di, g, st, sv, 1, 1, p, ends, 3,
                                                {1, 2, 11, 12, 1, 1, 1, 1}, 0, 1, 2, 2)),
              testing::ExitedWithCode(1), "The nodes of one segment do not have the same number of statevs");
}

TEST_F(ContactSegments, MiddleNodeOfTheSegment) {
  struct row {
    double a, b;
    int start_inside, reversed, is_slave, configuration;
    double eta;
    int side;
  };
  const row rows[] = {
      {-1.0, 1.0, 0, 0, 1, 2, 0.0, 2},        // whole face: the middle node at the segment's centre
      {-1.0, 0.5, 0, 0, 1, 2, 1.0 / 3.0, 2},   // 1 - 2 b / (b + 1)
      {1.0, -0.5, 0, 0, 0, 2, 1.0 / 3.0, 1},   // a > b: 2 b / (b - 1) - 1, negated on the master
      {1.0, 0.5, 0, 0, 1, 2, 10.0, 1},         // the middle node lies beyond the segment
      {0.3, 0.3, 0, 0, 1, 2, 10.0, 0},         // a = b: nothing computed
      {-1.0, 0.5, 0, 0, 1, 1, 0.0, 2},         // slave configuration 1: always 0
  };
  for (const row& r : rows) {
    double eta = 0.0;
    int side = 0;
    get_local_coord_third_node(r.a, r.b, r.start_inside, r.reversed, r.is_slave, r.configuration, eta, side);
    EXPECT_NEAR(eta, r.eta, 1e-15) << r.a << " " << r.b;
    EXPECT_EQ(side, r.side) << r.a << " " << r.b;
  }
}

TEST_F(ContactSegments, ResultsOnTheContactNodes) {
  integrate_one();
  save_segment_type_for_output(test::contact_ctx(), 0);
  save_segment_values(test::contact_ctx(), 0, 0);
  const double sigma = k_penalty * d_over;
  const contact_node_obj& a = contact.surfaces[0].nodes[0];
  EXPECT_NEAR(a.stress[0], sigma, 1e-9);
  EXPECT_NEAR(a.gap[0], -d_over, 1e-12);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.segment_flag, 1);
  EXPECT_EQ(a.statev_conv[0], 0.0);  // converged values change only when an increment is saved
  EXPECT_EQ(a.segment_nodes[0], 1);
  EXPECT_EQ(a.segment_points[2], 2.0);  // x of the segment's second point
  // Master: both end nodes of a single segment take its values, its status and their flags.
  for (int k : {0, 1}) {
    const contact_node_obj& m = contact.surfaces[1].nodes[at(k)];
    EXPECT_NEAR(m.stress[0], sigma, 1e-9);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.segment_flag, 1);
  }
  // A later segment does not write them again in the same pass.
  contact.surfaces[1].nodes[0].stress[0] = -1.0;
  // The middle node of the slave face lies on the segment.
  test::contact_work().segment.seg[0].third_label_a = 5;
  save_segment_values(test::contact_ctx(), 0, 0);
  EXPECT_EQ(contact.surfaces[1].nodes[0].stress[0], -1.0);
  EXPECT_NEAR(contact.surfaces[0].nodes[2].stress[0], sigma, 1e-9);
  EXPECT_EQ(contact.surfaces[0].nodes[2].status, 1);

  // Configuration 6 writes the master nodes with the slave's status.
  test::contact_work().segment.seg[0].seg_type = 6;
  contact.surfaces[1].nodes[0].status = -7;
  save_segment_values(test::contact_ctx(), 0, 0);
  EXPECT_EQ(contact.surfaces[1].nodes[0].status, 1);

  // Two more segments fill further slots; a fourth finds none.
  for (int i = 0; i < 3; ++i) save_segment_type_for_output(test::contact_ctx(), 0);
  EXPECT_EQ(a.segment_nodes, (std::vector<int>{1, 6, 6}));

  // Six points on a quadratic face are not supported.
  test::contact_work().segment.seg[0].eta_gp.resize(6);
  EXPECT_EXIT((to_stderr(), save_segment_values(test::contact_ctx(), 0, 0)), testing::ExitedWithCode(1),
              "Number of integration points per segment is not supported");
}

TEST_F(ContactSegments, CopiedRecordIsIndependent) {
  segment_base_obj s = whole_face_segment();
  s.gp_vector1_a.clear();  // one array not set up
  segment_obj a;
  a.seg = {s};
  segment_obj b = a;
  b.seg[0].coords_a[0] = 99.0;
  EXPECT_EQ(a.seg[0].coords_a[0], 0.0);
  // The label lists are the pair's, shared by the copies.
  EXPECT_EQ(b.seg[0].node_labels_a.data(), a.seg[0].node_labels_a.data());
  EXPECT_TRUE(b.seg[0].gp_vector1_a.empty());
  EXPECT_EQ(b.seg[0].rhs_a.size(), 6u);
}

TEST_F(ContactSegments, ParallelLoopAgreesWithOneThreadAndSkipsExcludedSegments) {
  const auto run = [&](int threads, int perturbation) {
    std::fill(soe.f_ext.begin(), soe.f_ext.end(), 0.0);
    std::fill(soe.lhs.begin(), soe.lhs.end(), 0.0);
    test::contact_work().segment.seg.assign(7, whole_face_segment());
    test::contact_work().segment.seg[3].skip = 1;
    omp_set_num_threads(threads);
    integrate_segments(test::contact_ctx(), 0, 1, 1, 1, perturbation);
    omp_set_num_threads(omp_get_num_procs());
    return std::pair(soe.f_ext, soe.lhs);
  };
  // With PERTURBATION the unperturbed face vectors are scattered.
  EXPECT_EQ(run(1, 1).first, run(1, 0).first);
  for (int perturbation : {0, 1}) {
    const auto one = run(1, perturbation);
    const auto four = run(4, perturbation);
    for (std::size_t i = 0; i < one.first.size(); ++i)
      EXPECT_NEAR(four.first[i], one.first[i], 1e-12 * std::abs(one.first[i]) + 1e-15);
    for (std::size_t i = 0; i < one.second.size(); ++i)
      EXPECT_NEAR(four.second[i], one.second[i], 1e-9 * std::abs(one.second[i]) + 1e-12);
    // Six of the seven segments add their force: slave face node 1 (dof 1) carries 6 sigma L / 6.
    EXPECT_NEAR(one.first[1], 6.0 * k_penalty * d_over * L / 6.0, 1e-8);
    EXPECT_NEAR(one.first[16 + 2 * 2 + 1], -6.0 * k_penalty * d_over * L / 6.0, 1e-8);  // master node 11
  }
  // All excluded: nothing is added.
  std::fill(soe.f_ext.begin(), soe.f_ext.end(), 0.0);
  test::contact_work().segment.seg.assign(3, whole_face_segment());
  for (segment_base_obj& s : test::contact_work().segment.seg) s.skip = 1;
  integrate_segments(test::contact_ctx(), 0, 1, 1, 1, 0);
  for (double f : soe.f_ext) EXPECT_EQ(f, 0.0);
}

namespace {

// The segmentation fixture: slave nodes 1 and 2 (closest master nodes 12 and 11) project at
// xi1 and xi2 of the slave face; the master nodes are no end nodes of the master mesh.
class Segmentation : public ContactSegments {
 protected:
  void SetUp() override {
    ContactSegments::SetUp();
    for (int n : {10, 11}) mdb.nodes[at(n)].elements = {1, 2};
    const int closest[3] = {12, 11, 15};
    for (int k = 0; k < 3; ++k) contact.surfaces[0].nodes[at(k)].connected_node = closest[k];
    contact.surfaces[1].nodes[0].connected_node = 2;  // master node 11 at (2,0)
    contact.surfaces[1].nodes[1].connected_node = 1;  // master node 12 at (0,0)
    contact.surfaces[1].nodes[2].connected_node = 5;
    contact.options[0].checkdist = 3.0;
  }
  std::vector<segment_row> segments(double xi1, double xi2) {
    contact.surfaces[0].nodes[0].xi = {xi1};
    contact.surfaces[0].nodes[1].xi = {xi2};
    std::vector<segment_row> rows;
    const std::vector<int> slave = labels(0), master = labels(1);
    sts_segmentation(test::contact_ctx(), slave, master, 0, 1, 0, rows);
    return rows;
  }
  static std::vector<int> labels(int surface) {
    std::vector<int> l;
    for (int p : contact.surfaces[at(surface)].node_labels) l.push_back(mdb.nodes[at(p)].label);
    return l;
  }
  static std::vector<int> kinds(const std::vector<segment_row>& rows) {
    std::vector<int> k;
    for (const segment_row& r : rows) k.push_back(r[seg_col_kind]);
    return k;
  }
};

}  // namespace

TEST_F(Segmentation, KindsFollowTheEndFlags) {
  struct row {
    double xi1, xi2;
    std::vector<int> kinds;
  };
  const row rows[] = {
      {-0.5, 0.5, {4, 6, 3}},    // both projection points cut the face
      {-0.5, 0.999, {4, 5}},     // only the first
      {-0.999, 0.5, {2, 3}},     // only the second
      {-0.999, 0.999, {1}},      // none: the whole face, a single segment
      {-0.997, 0.9971, {4, 5}},  // the band edge still cuts
  };
  for (const row& r : rows) {
    const std::vector<segment_row> s = segments(r.xi1, r.xi2);
    EXPECT_EQ(kinds(s), r.kinds) << r.xi1 << " " << r.xi2;
    for (const segment_row& q : s) {
      EXPECT_EQ((std::array<int, 4>{q[0], q[1], q[2], q[3]}), (std::array<int, 4>{1, 2, 12, 11}));
      EXPECT_EQ(q[seg_col_face], 1);
      EXPECT_EQ(q[seg_col_side], 1);
    }
  }
}

TEST_F(Segmentation, DistantNodeGivesThePlaceholder) {
  contact.surfaces[0].nodes[2].gap = {3.5, 0.0};  // beyond 3 x its length of 1
  EXPECT_EQ(segments(-0.5, 0.5), (std::vector<segment_row>{{0, 0, 0, 0, 0, 0, 0, 1}}));
}

TEST_F(Segmentation, CornerFacesGiveRows) {
  // The slave element has its faces 1 (nodes 1, 2, 5) and 2 (nodes 2, 3, 6) on the surface.
  surface_obj& s = contact.surfaces[0];
  s.face_elements = {0, 0};
  s.face_numbers = {1, 2};
  s.node_labels = {0, 1, 4, 2, 5};
  s.nodes.resize(5, s.nodes[0]);
  s.nodes[3].connected_node = s.nodes[4].connected_node = 11;
  s.nodes[3].xi = {0.999};
  const std::vector<segment_row> rows = segments(-0.999, 0.999);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (segment_row{1, 2, 12, 11, 1, 1, 1000000000, 1}));
  EXPECT_EQ(rows[1], (segment_row{2, 3, 11, 11, 1, 2, 1000000000, 1}));
}

TEST_F(ContactSegments, WholeFaceSegmentFromTheTableToTheSystem) {
  // The slave element moved down by d; the master nodes 12 and 11 see the slave nodes 1 and 2 at
  // their own places.
  for (int n = 0; n < 8; ++n) soe.u[at(2 * n + 1)] = -d_over;
  contact.surfaces[1].nodes[1].connected_node = 1;
  contact.surfaces[1].nodes[0].connected_node = 2;
  contact.surfaces[1].nodes[1].xi = {1.0};
  contact.surfaces[1].nodes[0].xi = {-1.0};
  const std::vector<segment_row> rows{{1, 2, 12, 11, 1, 1, 1000000000, 1}};
  const std::vector<int> slave{1, 2, 5}, master{11, 12, 15};
  // A second pairing on the same slave surface keeps its point shear; this pairing's own points
  // of an earlier iteration are replaced.
  const std::array<double, 5> other{1.0, 0.0, 1.0, 0.25, 7.0}, stale{0.0, 0.0, 1.0, 0.5, 9.0};
  contact.surfaces[0].point_shear = {other, stale};
  sts_integration(test::contact_ctx(), 1, 1, 1, rows, slave, master, 0, 1, 0, 0);
  EXPECT_TRUE(test::contact_work().segment.seg.empty());
  const std::vector<std::array<double, 5>>& shear = contact.surfaces[0].point_shear;
  EXPECT_EQ(std::count(shear.begin(), shear.end(), other), 1);
  EXPECT_EQ(std::count(shear.begin(), shear.end(), stale), 0);
  EXPECT_EQ(std::count_if(shear.begin(), shear.end(), [](const auto& x) { return x[0] == 0.0; }), segment_ngp);
  const double f = k_penalty * d_over * L;
  const double share[3] = {1.0 / 6.0, 1.0 / 6.0, 2.0 / 3.0};
  const int slave_nodes[3] = {0, 1, 4}, master_nodes[3] = {11, 10, 14};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(soe.f_ext[at(2 * slave_nodes[k] + 1)], f * share[k], 1e-9) << k;
    EXPECT_NEAR(soe.f_ext[at(2 * master_nodes[k] + 1)], -f * share[k], 1e-3) << k;  // its end clamped at 0.99999
    EXPECT_NEAR(soe.f_ext[at(2 * slave_nodes[k])], 0.0, 1e-3);
  }
  // The contact nodes carry the pressure, the slave face its segment for output.
  EXPECT_NEAR(contact.surfaces[0].nodes[0].stress[0], k_penalty * d_over, 1e-6);
  EXPECT_EQ(contact.surfaces[0].nodes[0].segment_nodes[0], 1);
  EXPECT_EQ(contact.surfaces[0].nodes[2].status, 1);  // the middle node in contact too
}

TEST_F(ContactSegments, PerturbationCheckRunsForEveryPairing) {
  contact.pairings[0].perturbation = 1;
  contact.warned_perturbation = 1;  // another pairing gave the notice in this step
  contact.surfaces[0].nodes[2].ghost = 1;
  const std::vector<segment_row> rows{{0, 0, 0, 0, 0, 0, 0, 1}};
  const std::vector<int> slave{1, 2, 5}, master{11, 12, 15};
  EXPECT_EXIT((to_stderr(), sts_integration(test::contact_ctx(), 1, 1, 1, rows, slave, master, 0, 1, 0,
                                            0)), testing::ExitedWithCode(1),
              "perturbation\\) should not be used f");
}

TEST_F(ContactSegments, UnknownSegmentNodeStops) {
  test::contact_work().segment.seg = {whole_face_segment()};
  EXPECT_EXIT((to_stderr(), extract_segment_information(test::contact_ctx(), {1, 7, 11, 12, 1, 1, 1, 1}, 0, 0, 1)),
              testing::ExitedWithCode(1), "Node 7 of segment 1 was not found in surface SLAVE");
}

TEST_F(ContactSegments, DebugDumpOfSegmentCoordinates) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("radide_print_seg_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const double a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {-1, -2, -3, -4, -5, -6};
  print_seg(a, b, 3, 1, 1);
  print_seg(a, b, 3, 2, 1);
  print_seg(a, b, 3, 2, 1);
  std::ifstream in("segment_istep3/_step_3_iinc_2.dat");
  std::string line, last;
  int lines = 0;
  while (std::getline(in, line)) ++lines, last = line;
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(last.size(), 132u);  // twelve fields of 11 characters
  print_seg(a, b, 3, 1, 0);      // increment 1 starts the directory afresh
  EXPECT_FALSE(fs::exists("segment_istep3/_step_3_iinc_2.dat"));
  fs::current_path(here);
  fs::remove_all(dir);
}

TEST_F(ContactSegments, PairDriverOnCoincidentFaces) {
  for (int n = 0; n < 8; ++n) soe.u[at(2 * n + 1)] = -d_over;
  contact.pairings[0].initialised = 1;
  contact.pairings[0].surface_names = {"SLAVE", "MASTER"};
  const int closest[2][3] = {{12, 11, 15}, {2, 1, 5}};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k) {
      contact_node_obj& n = contact.surfaces[at(s)].nodes[at(k)];
      n.connected_node = closest[s][k];
      n.first_dof = mdb.nodes[at(contact.surfaces[at(s)].node_labels[at(k)])].first_dof;
      n.disp_conv = n.disp_search = {0.0, 0.0};
    }
  const std::vector<int> slave{1, 2, 5}, master{11, 12, 15};
  contact_discretisation_sbm(test::contact_ctx(), 1, 1, 1, slave, master, {}, {}, 0, 1, 0, 0);
  const double f = k_penalty * d_over * L;
  const double share[3] = {1.0 / 6.0, 1.0 / 6.0, 2.0 / 3.0};
  const int slave_nodes[3] = {0, 1, 4}, master_nodes[3] = {11, 10, 14};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(soe.f_ext[at(2 * slave_nodes[k] + 1)], f * share[k], 1e-9) << k;
    // The check ends the master stretch at the projection band 0.99999 of its face.
    EXPECT_NEAR(soe.f_ext[at(2 * master_nodes[k] + 1)], -f * share[k], 1e-4 * f) << k;
  }
  // Projection points: the slave nodes at their closest master nodes.
  EXPECT_EQ(contact.surfaces[0].nodes[0].xi[0], -1.0);
  EXPECT_EQ(contact.surfaces[0].nodes[1].xi[0], 1.0);
  EXPECT_EQ(contact.surfaces[1].nodes[1].xi[0], 1.0);
  EXPECT_NEAR(contact.surfaces[0].nodes[0].gap[0], -d_over, 1e-12);  // the normal gap, extrapolated
}

TEST_F(ContactSegments, AnalyticTangentMatchesTheNumericalOne) {
  // Coulomb friction sticking and slipping (the shear limit follows the pressure): every node of
  // both faces against every other, with the turn of the slave face's normal under its nodes.
  for (const double slip : {1e-6, 1e-3}) {
    integrate_sliding(slip);
    const segment_base_obj& r = test::contact_work().segment.seg[0];
    const std::vector<double> stiff_a = r.stiff_a, stiff_b = r.stiff_b, K = r.stiff_coupled;
    std::vector<double> J;
    getjacobian(test::contact_ctx(), 0, 1, 1, 1, 0, std::vector<double>(r.rhs_a), std::vector<double>(r.rhs_b), J);
    const std::size_t nab = 12;
    ASSERT_EQ(J.size(), nab * nab);
    for (std::size_t i = 0; i < J.size(); ++i)
      EXPECT_NEAR(J[i], K[i], 1e-3 * std::max(std::abs(K[i]), 1e3)) << slip << ": " << i / nab << " " << i % nab;
    // Each node's block against a translation of its own face: the rows summed over that face's
    // columns.
    for (std::size_t node = 0; node < 6; ++node)
      for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j) {
          const std::size_t row = node * 2 + i, first = node < 3 ? 0 : 3;
          double sum = 0.0;
          for (std::size_t k = first; k < first + 3; ++k) sum += J[row * nab + k * 2 + j];
          const double expected = node < 3 ? stiff_a[(node * 2 + i) * 2 + j] : stiff_b[((node - 3) * 2 + i) * 2 + j];
          EXPECT_NEAR(sum, expected, 1e-3 * std::max(std::abs(expected), 1e4)) << node << " " << i << " " << j;
        }
  }
}

TEST_F(ContactSegments, ClosestMasterNodeOfSegmentsIsACornerNode) {
  // Slave node 5 at (1, 0) coincides with the master's mid-side node 15; of the corner nodes 11
  // at (2, 0) and 12 at (0, 0), both at distance 1, the one with the smaller coordinates is
  // taken, in whichever order they are listed.
  for (surface_obj& surf : contact.surfaces)
    for (std::size_t k = 0; k < surf.nodes.size(); ++k) {
      const node_ty& node = mdb.nodes[at(surf.node_labels[k])];
      surf.nodes[k].coords = {node.coords[0], node.coords[1]};
    }
  for (const std::vector<int>& corners : {std::vector<int>{10, 11}, std::vector<int>{11, 10}}) {
    contact.surfaces[1].corner_nodes = corners;
    calculate_contact_connectivity(test::contact_ctx(), 2, 0, 1, 0, contact_phase::solid);
    EXPECT_EQ(contact.surfaces[0].nodes[2].connected_node, 12);
  }
  contact.surfaces[1].corner_nodes.clear();  // linear master faces: every node
  calculate_contact_connectivity(test::contact_ctx(), 2, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(contact.surfaces[0].nodes[2].connected_node, 15);
}

namespace {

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
      el.itype = plane_type(4);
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
    sts_projection_slave(test::contact_ctx(), xi, clamped, switched, residual, p, u, e, element_, own, 0, 0, local_,
                         local_, 10 + own, 10 + own, 0, 1, 1, 0);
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

namespace {

// Non-matching meshes: three 8-node elements of width 1/3 (the slave faces at y = 1) resting on
// two of width 1/2 (the master faces), the upper ones moved down by d. Node labels are their
// positions + 1.
class NonMatchingSegments : public testing::Test {
 protected:
  static constexpr double k = 1e6, d = 1e-4;
  std::size_t first_of_row = 0;

  // Node of the current row of elements at (x, y); the rows have nodes of their own.
  int node_at(double x, double y) {
    for (std::size_t n = first_of_row; n < mdb.nodes.size(); ++n)
      if (std::abs(mdb.nodes[n].coords[0] - x) < 1e-12 && std::abs(mdb.nodes[n].coords[1] - y) < 1e-12)
        return static_cast<int>(n);
    node_ty node;
    node.label = static_cast<int>(mdb.nodes.size()) + 1;
    node.first_dof = 2 * static_cast<int>(mdb.nodes.size());
    node.dof_names = {dof_kind::u1, dof_kind::u2};
    node.coords = {x, y, 0.0};
    mdb.label_map.insert(node.label, static_cast<int>(mdb.nodes.size()));
    mdb.nodes.push_back(node);
    return static_cast<int>(mdb.nodes.size()) - 1;
  }
  void row_of_elements(int n, double y0) {
    first_of_row = mdb.nodes.size();
    const double w = 1.0 / n;
    for (int i = 0; i < n; ++i) {
      const double x0 = i * w, x1 = x0 + w;
      element_base_ty el;
      el.label = static_cast<int>(element.no.size()) + 1;
      el.itype = plane_type(8);
      el.nodes = {node_at(x0, y0),           node_at(x1, y0),           node_at(x1, y0 + 1.0),
                  node_at(x0, y0 + 1.0),     node_at(x0 + w / 2, y0),   node_at(x1, y0 + 0.5),
                  node_at(x0 + w / 2, y0 + 1.0), node_at(x0, y0 + 0.5)};
      element.no.push_back(el);
    }
  }
  // Contact surface of the faces `face` of elements [first, last).
  void surface(surface_obj& s, const char* name, int first, int last, int face) {
    s.name = name;
    for (int e = first; e < last; ++e) {
      s.face_elements.push_back(e);
      s.face_numbers.push_back(face);
      const int rows[2][3] = {{0, 1, 4}, {2, 3, 6}};
      for (int q : rows[face == 1 ? 0 : 1]) {
        const int p = element.no[at(e)].nodes[at(q)];
        if (q != 4 && q != 6) s.corner_nodes.push_back(p);
        if (std::find(s.node_labels.begin(), s.node_labels.end(), p) == s.node_labels.end()) s.node_labels.push_back(p);
      }
    }
    for (int p : s.node_labels) {
      contact_node_obj n;
      n.interaction = "INT";
      n.interaction_index = 0;
      n.penalties.assign(20, 0.0);
      n.gap_conv = n.gap = n.stress_conv = n.stress = n.shear_stress = n.disp_conv = n.disp_search = {0.0, 0.0};
      n.statev_conv = n.statev = {0.0, 0.0};
      n.xi = {0.0};
      n.segment_nodes.assign(3, 0);
      n.coords = {mdb.nodes[at(p)].coords[0], mdb.nodes[at(p)].coords[1]};
      n.first_dof = mdb.nodes[at(p)].first_dof;
      s.nodes.push_back(n);
    }
  }

  void SetUp() override {
    mdb = model_database{};
    mdb.ndim = 2;
    element = element_ty{};
    row_of_elements(2, 0.0);
    row_of_elements(3, 1.0);
    for (std::size_t e = 0; e < element.no.size(); ++e)
      for (int p : element.no[e].nodes) {
        mdb.nodes[at(p)].elements.push_back(static_cast<int>(e));
        element.no[e].dof_map.push_back(2 * p);
        element.no[e].dof_map.push_back(2 * p + 1);
      }
    const int ndof = 2 * static_cast<int>(mdb.nodes.size());
    cdb = calculation_database{};
    cdb.steps.resize(1);
    dense_system(ndof);
    for (std::size_t n = 0; n < mdb.nodes.size(); ++n)
      if (mdb.nodes[n].coords[1] > 0.999 && mdb.nodes[n].elements.front() >= 2) soe.u[2 * n + 1] = -d;

    contact = contact_obj{};
    contact.surfaces.resize(2);
    surface(contact.surfaces[0], "SLAVE", 2, 5, 1);
    surface(contact.surfaces[1], "MASTER", 0, 2, 3);
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    contact.interactions[0].penalty_given = 1;
    contact.interactions[0].penalty = k;
    contact.options.resize(1);
    contact.pairings.resize(1);
    contact.pairings[0].interaction = "INT";
    contact.pairings[0].discretisation = contact_discretisation_kind::sts;
    test::contact_work().contact_convergence.pair.assign(1, {});
  }
  void TearDown() override {
    test::contact_work().segment = segment_obj{};
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }
  static std::vector<int> labels(const surface_obj& s) {
    std::vector<int> l;
    for (int p : s.node_labels) l.push_back(mdb.nodes[at(p)].label);
    return l;
  }
};

}  // namespace

TEST_F(NonMatchingSegments, UniformPressureOverEveryNode) {
  const std::vector<int> slave = labels(contact.surfaces[0]), master = labels(contact.surfaces[1]);
  contact_discretisation_sbm(test::contact_ctx(), 1, 1, 0, slave, master, {}, {}, 0, 1, 0, 0);
  const double sigma = k * d;
  double fs = 0.0, fm = 0.0;
  for (int p : contact.surfaces[0].node_labels) fs += soe.f_ext[at(2 * p + 1)];
  for (int p : contact.surfaces[1].node_labels) fm += soe.f_ext[at(2 * p + 1)];
  EXPECT_NEAR(fs, sigma, 1e-9 * sigma);   // the whole slave surface of length 1
  EXPECT_NEAR(fm, -sigma, 1e-4 * sigma);  // its ends at the projection band 0.99999
  for (const surface_obj& s : contact.surfaces)
    for (const contact_node_obj& n : s.nodes) {
      EXPECT_NEAR(n.stress[0], sigma, 1e-3 * sigma);
      EXPECT_EQ(n.status, 1);
    }
}

TEST_F(ContactSegments, PairWithoutNodesAddsNothing) {
  for (surface_obj& s : contact.surfaces) s.nodes.clear(), s.node_labels.clear(), s.face_elements.clear();
  contact_discretisation_sbm(test::contact_ctx(), 1, 1, 1, {}, {}, {}, {}, 0, 1, 0, 0);
  for (double f : soe.f_ext) EXPECT_EQ(f, 0.0);
  EXPECT_TRUE(test::contact_work().segment.seg.empty());
}

TEST_F(NonMatchingSegments, MasterForcesActWhereTheSlaveForcesAct) {
  // The upper block tilted: an overclosure d (1 + x) gives a pressure growing along x. Action and
  // reaction at the same points balance in force and in moment.
  for (std::size_t n = 0; n < mdb.nodes.size(); ++n)
    if (mdb.nodes[n].elements.front() >= 2) soe.u[2 * n + 1] = -d * (1.0 + mdb.nodes[n].coords[0]);
  const std::vector<int> slave = labels(contact.surfaces[0]), master = labels(contact.surfaces[1]);
  contact_discretisation_sbm(test::contact_ctx(), 1, 1, 0, slave, master, {}, {}, 0, 1, 0, 0);
  double fs = 0.0, fm = 0.0, ms = 0.0, mm = 0.0;
  for (int p : contact.surfaces[0].node_labels)
    fs += soe.f_ext[at(2 * p + 1)], ms += soe.f_ext[at(2 * p + 1)] * mdb.nodes[at(p)].coords[0];
  for (int p : contact.surfaces[1].node_labels)
    fm += soe.f_ext[at(2 * p + 1)], mm += soe.f_ext[at(2 * p + 1)] * mdb.nodes[at(p)].coords[0];
  EXPECT_NEAR(fs, k * d * 1.5, 1e-6 * fs);  // mean overclosure 1.5 d
  EXPECT_NEAR(fm, -fs, 1e-4 * fs);
  EXPECT_NEAR(mm, -ms, 1e-4 * ms);
}

TEST_F(NonMatchingSegments, NodeValuesDoNotDependOnTheThreads) {
  // A node that two segments reach holds the values of the later segment, with any team.
  for (std::size_t n = 0; n < mdb.nodes.size(); ++n)
    if (mdb.nodes[n].elements.front() >= 2) soe.u[2 * n + 1] = -d * (1.0 + mdb.nodes[n].coords[0]);
  const std::vector<int> slave = labels(contact.surfaces[0]), master = labels(contact.surfaces[1]);
  const auto stresses = [&](int threads, int perturbation) {
    contact.pairings[0].perturbation = perturbation;
    omp_set_num_threads(threads);
    contact_discretisation_sbm(test::contact_ctx(), 1, 1, 0, slave, master, {}, {}, 0, 1, 0, 0);
    omp_set_num_threads(omp_get_num_procs());
    std::vector<double> v;
    for (const surface_obj& s : contact.surfaces)
      for (const contact_node_obj& n : s.nodes) v.insert(v.end(), {n.stress[0], n.gap[0], n.gap[1]});
    return v;
  };
  const std::vector<double> one = stresses(1, 0);
  EXPECT_EQ(stresses(4, 0), one);
  EXPECT_EQ(stresses(3, 1), one);  // the numerical tangent leaves the point results as they were
}
