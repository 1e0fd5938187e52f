// Projection of contact points onto line faces for segment-to-segment contact, on a row of
// plane 4-node elements of unit size along y = 0 (face 1 of element e from (e,0) to (e+1,0)).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_segment_mortar.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"

using namespace radide;

namespace {

// The tests project points onto a row of two unit elements, then run a whole segment-to-segment
// pairing on non-matching meshes. Both fixtures fill the global model, element, equation and
// contact records by hand, and these must agree: surfaces hold node and element positions, while
// the contact routines are also given labels. The projection tests read the local coordinate,
// flags and contact node fields; the pairing test reads the assembled forces and nodal stresses.
// The exit test sends stdout to stderr through to_stderr, because gtest matches the message of a
// death test against stderr only.
void to_stderr() { dup2(2, 1); }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The library is global and built on first use only; -1 means that no type fits.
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
      // Integer remainder and quotient by 3 give the grid place: n = 4 lies at (1, 1).
      node.coords = {static_cast<double>(n % 3), static_cast<double>(n / 3), 0.0};
      mdb.label_map.insert(10 + n, n);
    }
    // Node 1 belongs to both elements, which is the link from one face to its neighbour. The upper
    // nodes are not on the surface and get no list.
    mdb.nodes[0].elements = {0};
    mdb.nodes[1].elements = {0, 1};
    mdb.nodes[2].elements = {1};
    element = element_ty{};
    element.no.resize(2);
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[at(e)];
      el.label = e + 1;
      el.itype = quad4_type();
      // Counter-clockwise from the lower left, so the first two nodes form face 1 on y = 0;
      // element 1 has nodes 1, 2, 5, 4.
      el.nodes = {e, e + 1, e + 4, e + 3};
    }
    soe = soe_ty{};
    soe.u.assign(12, 0.0);
    soe.du.assign(12, 0.0);
    contact = contact_obj{};
    contact.surfaces.resize(1);
    surface_obj& s = contact.surfaces[0];
    s.name = "BOTTOM";
    // Positions in mdb.nodes, not the labels 10 to 12.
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
    // Place of the own node on the face of element e: node 1 is the second node (1) of element 0
    // but the first (0) of element 1.
    local_ = own - e;
    sts_projection_slave(xi, clamped, switched, residual, p, u, e, element_, own, 0, 0, local_, local_, 10 + own,
                         10 + own, 0, 1, 1, 0);
  }
  double xi = 0.0, residual = 0.0;
  // The flags start at -1, so a test for 0 fails if the projection leaves them unwritten.
  int clamped = -1, switched = -1, element_ = 0, local_ = 0;
};

}  // namespace

TEST_F(SegmentProjection, PointAboveTheFace) {
  project(0.25, 0.3, 0, 0);
  // The face runs from x = 0 to 1, so xi = 2 * 0.25 - 1 = -0.5.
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
  // Unbounded, xi would be 2 * 2.5 - 1 = 4; it is held just inside the end of the face.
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
  // On element 0 the point would be at xi = 2, past the end where the own node sits. On element 1,
  // from x = 1 to 2, it is at 2 * (1.5 - 1) - 1 = 0.
  EXPECT_NEAR(xi, 0.0, 1e-15);
  EXPECT_EQ(contact.surfaces[0].nodes[1].master_element, 1);
}

TEST_F(SegmentProjection, OwnElementOffTheSurfaceStops) {
  // Takes element position 0 off the surface; the message names it by its label, 1. The
  // redirection happens in the child process of the death test, so the other tests keep their
  // stdout.
  contact.surfaces[0].face_elements = {1, 1};
  EXPECT_EXIT((to_stderr(), project(0.25, 0.3, 0, 0)), testing::ExitedWithCode(1),
              "Element 1 was not found in surface BOTTOM. Submodule contact_discretis");
}

namespace {

int quad8_type() {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == element_shape::rectangular && t.nnodes == 8 && t.ndof_node == 2 && !t.axisymmetric &&
        t.interpolation == element_interpolation::quadratic)
      return t.number;
  return -1;
}

// Non-matching meshes: three 8-node elements of width 1/3 (the slave faces at y = 1) resting on
// two of width 1/2 (the master faces), the upper ones moved down by d. Node labels are their
// positions + 1.
class NonMatchingSegments : public testing::Test {
 protected:
  static constexpr double k = 1e6, d = 1e-4;
  // Node searches start here, so the two rows never share a node at y = 1, although some of their
  // nodes coincide there.
  std::size_t first_of_row = 0;

  // Node of the current row of elements at (x, y); the rows have nodes of their own.
  int node_at(double x, double y) {
    // Compared with a tolerance because neighbours compute the shared edge differently, as x0 + w
    // and as i * w, which may differ by rounding.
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
      el.itype = quad8_type();
      // Corners 0 to 3 counter-clockwise, then the middle nodes of the bottom, right, top and left
      // sides (4 to 7).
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
      // Local nodes of face 1 (bottom) and face 3 (top), each with its two ends first and the
      // middle node last.
      const int rows[2][3] = {{0, 1, 4}, {2, 3, 6}};
      for (int q : rows[face == 1 ? 0 : 1]) {
        const int p = element.no[at(e)].nodes[at(q)];
        if (q != 4 && q != 6) s.corner_nodes.push_back(p);
        // A node shared by two faces is listed once here, but twice in corner_nodes: the three
        // slave faces give 7 nodes and 6 corner entries.
        if (std::find(s.node_labels.begin(), s.node_labels.end(), p) == s.node_labels.end()) s.node_labels.push_back(p);
      }
    }
    // Runs after the list is complete and in its order, so that s.nodes[i] belongs to
    // s.node_labels[i].
    for (int p : s.node_labels) {
      contact_node_obj n;
      n.interaction = "INT";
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
    // The order fixes the numbering used below: the lower row gives elements 0 and 1, the upper
    // row 2 to 4. They have 13 and 18 nodes, hence 62 equations.
    row_of_elements(2, 0.0);
    row_of_elements(3, 1.0);
    for (std::size_t e = 0; e < element.no.size(); ++e)
      for (int p : element.no[e].nodes) {
        // Elements are visited in ascending order, so front() is the lowest element of a node and
        // tells the rows apart.
        mdb.nodes[at(p)].elements.push_back(static_cast<int>(e));
        element.no[e].dof_map.push_back(2 * p);
        element.no[e].dof_map.push_back(2 * p + 1);
      }
    const int ndof = 2 * static_cast<int>(mdb.nodes.size());
    cdb = calculation_database{};
    cdb.steps.resize(1);
    soe = soe_ty{};
    soe.storage = "crs";
    soe.ndof = ndof;
    soe.u.assign(at(ndof), 0.0);
    soe.du.assign(at(ndof), 0.0);
    soe.f_ext.assign(at(ndof), 0.0);
    // Row pointers and columns count from 1, and each row holds every column, so any coupling
    // between the surfaces finds its place in the pattern.
    soe.ia.push_back(1);
    for (int r = 0; r < ndof; ++r) {
      for (int c = 0; c < ndof; ++c) soe.ja.push_back(c + 1);
      soe.ia.push_back(static_cast<int>(soe.ja.size()) + 1);
    }
    soe.nnz = static_cast<int>(soe.ja.size());
    soe.lhs.assign(soe.ja.size(), 0.0);
    // The height alone would not do, as the top nodes of the lower row are also at y = 1. The
    // upper row moves as a rigid block, which makes the overclosure d everywhere.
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
    contact.pairings[0].discretisation = "STS";
    contact_convergence.pair.assign(1, {});
  }
  void TearDown() override {
    segment = segment_obj{};
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }
  // Turns the positions held by the surface into the labels that the pairing call takes.
  static std::vector<int> labels(const surface_obj& s) {
    std::vector<int> l;
    for (int p : s.node_labels) l.push_back(mdb.nodes[at(p)].label);
    return l;
  }
};

}  // namespace

TEST_F(NonMatchingSegments, UniformPressureOverEveryNode) {
  const std::vector<int> slave = labels(contact.surfaces[0]), master = labels(contact.surfaces[1]);
  contact_discretisation_sbm(1, 1, 0, slave, master, {}, {}, 0, 1, 0, 0);
  // 1e6 * 1e-4 = 100; over a contact length of 1 this is also the total force.
  const double sigma = k * d;
  double fs = 0.0, fm = 0.0;
  // Equation 2p + 1 is the vertical one of node position p.
  for (int p : contact.surfaces[0].node_labels) fs += soe.f_ext[at(2 * p + 1)];
  for (int p : contact.surfaces[1].node_labels) fm += soe.f_ext[at(2 * p + 1)];
  EXPECT_NEAR(fs, sigma, 1e-9 * sigma);   // the whole slave surface of length 1
  EXPECT_NEAR(fm, -sigma, 1e-4 * sigma);  // its ends at the projection band 0.99999
  for (const surface_obj& s : contact.surfaces)
    for (const contact_node_obj& n : s.nodes) {
      // Middle nodes and nodes shared by two faces are included, so a node that no segment reached
      // would show up here with its initial zero.
      EXPECT_NEAR(n.stress[0], sigma, 1e-3 * sigma);
      EXPECT_EQ(n.status, 1);
    }
}
