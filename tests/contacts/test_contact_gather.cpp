// Gather of nodal contact values into a contact element's contribution, on two plane 4-node
// elements that meet along y = 0: the slave element above (face 1 from (0,0) to (2,0)), the
// master element below (face 3 from (2,0) to (0,0)).
#include <gtest/gtest.h>

#include "contact_test_types.h"
#include <unistd.h>

#include <cmath>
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

using test::to_stderr;

int quad_type() { return test::library_type(element_shape::rectangular, 4, 2); }

class ContactGather : public testing::Test {
 protected:
  void SetUp() override {
    const double x[8][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, -1}, {2, -1}, {2, 0}, {0, 0}};
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(8);
    for (int n = 0; n < 8; ++n) {
      node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
      node.label = n + 1;
      node.first_dof = 2 * n;
      node.dof_names = {dof_kind::u1, dof_kind::u2};
      node.coords = {x[n][0], x[n][1], 0.0};
      mdb.label_map.insert(n + 1, n);
    }
    element = element_ty{};
    element.no.resize(2);
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      el.itype = quad_type();
      for (int k = 0; k < 4; ++k) el.nodes.push_back(4 * e + k);
    }
    soe = soe_ty{};
    soe.u.assign(16, 0.0);
    soe.u0.assign(16, 0.0);
    contact = contact_obj{};
    contact.surfaces.resize(2);
    surface_obj& slave = contact.surfaces[0];
    slave.node_labels = {0, 1};
    slave.face_elements = {0};
    slave.face_numbers = {1};
    slave.nodes.resize(2);
    surface_obj& master = contact.surfaces[1];
    master.node_labels = {6, 7};
    master.face_elements = {1};
    master.face_numbers = {3};
    master.nodes.resize(2);
    master.nodes[0].connected_node = 2;  // node 7 (position 6) faces node 2
    master.nodes[1].connected_node = 1;
    for (surface_obj* s : {&slave, &master})
      for (contact_node_obj& n : s->nodes) {
        n.stress = {3.0, 0.5};
        n.tangent = {10.0, 0.0, 0.0, 4.0};
        n.work = {0.0, 0.0};
        n.perturbed = {0.0, 0.0, 7.0, 0.0};  // row 2: the pass of mode 2
      }
  }
  void TearDown() override {
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }

  void gather(int on_master, int mode = 0) {
    rhs.assign(8, 0.0);
    lhs.assign(64, 0.0);
    gathered.clear();
    contact_gather_contribution(test::contact_ctx(), 0, 1, on_master, 0, on_master ? 1 : 0, {}, mode, 0, "SOLID",
                                gathered, rhs, lhs);
  }

  std::vector<double> rhs, lhs;
  std::vector<int> gathered;
};

}  // namespace

TEST_F(ContactGather, SlaveElementIntegratesItsNodes) {
  gather(0);
  EXPECT_EQ(gathered, (std::vector<int>{0, 2}));
  // The same as integrating the negated stresses over face 1 directly.
  const element_type_ty& t = element_type_of(quad_type());
  const std::vector<int> indices = get_index_face_node(test::contact_ctx(), 1, 0);
  const std::vector<double> coords = {0, 0, 2, 0, 2, 1, 0, 1};
  contact_face_element f{&t, t.shape, t.interpolation, 1, 8, "SOLID", indices, coords};
  std::vector<double> stress(8, 0.0);
  for (int q : indices) {
    stress[static_cast<std::size_t>(q)] = -3.0;
    stress[static_cast<std::size_t>(q + 1)] = -0.5;
  }
  std::vector<double> expected(8, 0.0);
  get_none_constant_pressure_2d(test::contact_ctx(), f, stress, expected);
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(rhs[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]);
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 6.0, 1e-12);
  EXPECT_NEAR(std::abs(rhs[0] + rhs[2]), 1.0, 1e-12);
  EXPECT_NEAR(lhs[1 * 8 + 1] + lhs[3 * 8 + 3], 20.0, 1e-12);

  // The current displacement moves the face: a face twice as long doubles the load.
  soe.u[2] = 2.0;
  gather(0);
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 12.0, 1e-12);
}

// A node whose shear was measured along the other surface's tangent, opposite to its own face's
// (its contact frame: the face's normal (0, 1), the tangent (-1, 0)), pushes its face the other
// way along the face; the normal part, the stiffness and the normal stresses of a perturbation
// pass stay. The face's own directions as its contact frame change nothing.
TEST_F(ContactGather, ShearTurnsIntoTheOwnFaceFrame) {
  gather(0);
  const std::vector<double> plain = rhs, plain_lhs = lhs;
  for (contact_node_obj& n : contact.surfaces[0].nodes) n.contact_frame = {0.0, 1.0, 1.0, 0.0};
  gather(0);
  for (std::size_t q = 0; q < rhs.size(); ++q) EXPECT_NEAR(rhs[q], plain[q], 1e-12) << q;
  for (contact_node_obj& n : contact.surfaces[0].nodes) n.contact_frame = {0.0, 1.0, -1.0, 0.0};
  gather(0);
  for (const int q : {0, 2}) EXPECT_NEAR(rhs[q], -plain[q], 1e-12) << q;      // along the face
  for (const int q : {1, 3}) EXPECT_NEAR(rhs[q], plain[q], 1e-12) << q;       // along the normal
  for (std::size_t q = 0; q < lhs.size(); ++q) EXPECT_NEAR(lhs[q], plain_lhs[q], 1e-12) << q;
  gather(0, 2);
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 14.0, 1e-12);
  for (const int q : {0, 2}) EXPECT_EQ(rhs[q], 0.0) << q;
}

// A contact whose normal is not the face's (a face that meets the other surface at 30 degrees):
// the face's nodes are pushed along the contact's normal and tangent, not along the face's own.
TEST_F(ContactGather, ForceActsAlongTheContactFrame) {
  gather(0);
  const double fx = rhs[0] + rhs[2], fy = rhs[1] + rhs[3];  // normal (0, 1), tangent (1, 0)
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  for (contact_node_obj& n : contact.surfaces[0].nodes) n.contact_frame = {s, c, c, -s};
  gather(0);
  EXPECT_NEAR(rhs[0] + rhs[2], fy * s + fx * c, 1e-12);
  EXPECT_NEAR(rhs[1] + rhs[3], fy * c - fx * s, 1e-12);
}

TEST_F(ContactGather, PerturbationPassesAndGhostNodes) {
  gather(0, 2);  // a perturbation pass along the tangent: its stresses, no stiffness
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 14.0, 1e-12);
  for (double v : lhs) EXPECT_EQ(v, 0.0);

  // A ghost contact node is never gathered, whatever node it names.
  surface_obj& slave = contact.surfaces[0];
  slave.node_labels.push_back(0);
  slave.nodes.push_back(slave.nodes[0]);
  slave.nodes.back().ghost = 1;
  slave.nodes.back().stress = {1e6, 1e6};
  gather(0);
  EXPECT_EQ(gathered, (std::vector<int>{0, 2}));
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 6.0, 1e-12);
}

TEST_F(ContactGather, MasterNodesOfOpenedSlaveNodesAreLeftOut) {
  gather(1);
  EXPECT_EQ(gathered, (std::vector<int>{4, 6}));
  EXPECT_NEAR(std::abs(rhs[5] + rhs[7]), 6.0, 1e-12);

  // A slave node that has just closed leaves its master node the values (a body that starts
  // resting on the other one keeps its support in the first solve).
  contact.surfaces[0].nodes[1].state_change = 1;
  gather(1);
  EXPECT_NEAR(std::abs(rhs[5] + rhs[7]), 6.0, 1e-12);

  contact.surfaces[0].nodes[1].state_change = -1;  // node 2 opened: master node 7 gets nothing
  gather(1);
  EXPECT_EQ(gathered, (std::vector<int>{4, 6}));
  EXPECT_EQ(rhs[4], 0.0);
  EXPECT_EQ(rhs[5], 0.0);
  EXPECT_NEAR(std::abs(rhs[7]), 3.0, 1e-12);

  contact.surfaces[1].nodes[0].connected_node = 99;
  EXPECT_EXIT((to_stderr(), gather(1)), testing::ExitedWithCode(1), "The closest node 99 of contact node 7");
}

TEST_F(ContactGather, WaterPhase) {
  // An element without water-displacement dofs takes the water values at its solid dofs.
  for (contact_node_obj& n : contact.surfaces[0].nodes) {
    n.stress_water = {2.0, 0.0};
    n.tangent_water = {5.0, 0.0, 0.0, 0.0};
  }
  rhs.assign(8, 0.0);
  lhs.assign(64, 0.0);
  contact_gather_contribution(test::contact_ctx(), 0, 1, 0, 0, 0, {}, 0, 0, "WATER", gathered, rhs, lhs);
  EXPECT_NEAR(std::abs(rhs[1] + rhs[3]), 4.0, 1e-12);
  EXPECT_NEAR(lhs[1 * 8 + 1] + lhs[3 * 8 + 3], 10.0, 1e-12);

  // A 4-node type with pore pressure and water displacements (U1 U2 PW W1 W2 per node).
  int water_type = -1;
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == element_shape::rectangular && t.nnodes == 4 && !t.axisymmetric &&
        t.dofs == std::vector<dof_kind>{dof_kind::u1, dof_kind::u2, dof_kind::pw, dof_kind::w1, dof_kind::w2})
      water_type = t.number;
  if (water_type < 0) GTEST_SKIP() << "no such element type";
  element.no[0].itype = water_type;
  for (int n = 0; n < 8; ++n) {
    node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
    node.first_dof = 5 * n;
    node.dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::pw, dof_kind::w1, dof_kind::w2};
  }
  soe.u.assign(40, 0.0);
  soe.u0.assign(40, 0.0);
  // The water passes through the skeleton's face: the skeleton's displacement of node 2 doubles
  // the face, the water's own displacement does not move it.
  soe.u[5] = 2.0;
  soe.u[5 + 3] = 50.0;
  soe.u0[5 + 3] = 50.0;
  rhs.assign(20, 0.0);
  lhs.assign(400, 0.0);
  gathered.clear();
  contact_gather_contribution(test::contact_ctx(), 0, 1, 0, 0, 0, {}, 0, 0, "WATER", gathered, rhs, lhs);
  EXPECT_EQ(gathered, (std::vector<int>{3, 8}));
  EXPECT_NEAR(std::abs(rhs[4] + rhs[9]), 8.0, 1e-12);  // W2 of nodes 1 and 2
  for (int i : {0, 1, 2, 5, 6, 7}) EXPECT_EQ(rhs[static_cast<std::size_t>(i)], 0.0) << i;
}
