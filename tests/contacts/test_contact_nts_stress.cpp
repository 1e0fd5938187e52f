// Contact-law update of one projected node-to-segment slave point: the node's current fields in
// the plain pass, none in a perturbation pass, the ADJUST offset and the penalty history.
#include <gtest/gtest.h>

#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_models.h"
#include "contacts/contact_node_to_segment.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/user_libraries.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

// These tests run the contact law at one slave point whose kinematics are set by hand, so no mesh
// or projection is involved. The fixture builds two one-node surfaces and a penalty interaction,
// each test sets the gap and pass arguments, and update() hands both to nts_update_stress. The
// results come back in the stress array and, in a plain pass, in the slave node's fields. The
// globals mdb, element, cdb and contact are shared by the tests, so SetUp builds them anew each
// time.
constexpr double k_pen = 1e6;

class NodeToSegmentStress : public testing::Test {
 protected:
  void SetUp() override {
    build_contact_model_library(lib);
    if (lib.element_types.empty()) lib.build_element_library();
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(2);
    element = element_ty{};
    element.no.resize(2);
    // Both elements get the plane 4-node type with two dofs per node; the search does not stop at
    // a match, so the last fitting library entry would win.
    for (element_base_ty& el : element.no)
      for (const element_type_ty& t : lib.element_types)
        if (t.shape == element_shape::rectangular && t.nnodes == 4 && t.ndof_node == 2 && !t.axisymmetric)
          el.itype = t.number;
    cdb = calculation_database{};
    cdb.steps.resize(1);
    contact = contact_obj{};
    contact.surfaces.resize(2);
    for (int s = 0; s < 2; ++s) {
      surface_obj& surf = contact.surfaces[static_cast<std::size_t>(s)];
      surf.node_labels = {s};
      surf.nodes.resize(1);
      contact_node_obj& n = surf.nodes[0];
      n.interaction = "INT";
      n.interaction_index = 0;
      n.penalties.assign(4, 0.0);
      n.gap_conv.assign(2, 0.0);
      n.stress_conv.assign(2, 0.0);
      n.statev_conv.assign(2, 0.0);
      n.coords.assign(2, 0.0);
    }
    // Four different values make the shift of the history visible: each entry can be traced to its
    // new place.
    contact.surfaces[0].nodes[0].penalties = {1.0, 2.0, 3.0, 4.0};
    contact.surfaces[1].nodes[0].penalties.back() = 1e13;  // no harmonisation downwards
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    contact.interactions[0].penalty_given = 1;
    contact.interactions[0].penalty = k_pen;
    contact.options.resize(1);
    contact.pairings.resize(1);
    test::contact_work().contact_convergence.pair.assign(1, {});
    user_::user = user_::user_obj{};
    // The face lies along x with its normal along y, so gap component 0 is tangential and
    // component 1 normal, negative when closed.
    k.slave_normal = {0.0, 1.0, 0.0};
    k.normal = {0.0, 1.0, 0.0};
    k.master_tangents = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    a.master_surface = 1;
    a.master_element = 1;
  }
  void TearDown() override { contact = contact_obj{}; }

  contact_node_obj& node() { return contact.surfaces[0].nodes[0]; }
  void update() { nts_update_stress(test::contact_ctx(), a, k, stress); }

  nts_stress_args a;
  nts_kinematics k;
  double stress[2] = {};
};

}  // namespace

TEST_F(NodeToSegmentStress, PlainPassWritesCurrentFieldsOnly) {
  const double d = 1e-3;
  // Tangential gap 0.25 and a penetration of 1e-3, which gives a pressure of 1e6 * 1e-3 = 1000.
  k.gap = {0.25, -d, 0.0};
  a.iteration = 0;
  update();
  EXPECT_NEAR(stress[0], k_pen * d, 1e-9);
  contact_node_obj& n = node();
  EXPECT_EQ(n.status, 1);
  // The node stores the normal gap first, while work below keeps the order of the kinematics.
  EXPECT_EQ(n.gap, (std::vector<double>{-d, 0.25}));
  EXPECT_NEAR(n.stress[0], k_pen * d, 1e-9);
  EXPECT_EQ(n.tangent[0], k_pen);
  EXPECT_EQ(n.work, (std::vector<double>{0.25, -d}));
  EXPECT_EQ(n.statev.size(), 2u);
  // The converged fields stay as they were until the increment is saved.
  EXPECT_EQ(n.statev_conv, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(n.stress_conv, (std::vector<double>{0.0, 0.0}));
  // Iteration 0 shifts the penalty history by one place.
  EXPECT_EQ(n.penalties, (std::vector<double>{k_pen, 1.0, 2.0, k_pen}));
  a.iteration = 2;  // later iterations take the stored penalty and shift nothing
  update();
  EXPECT_EQ(n.penalties, (std::vector<double>{k_pen, 1.0, 2.0, k_pen}));

  // An open point stores zero stress and tangent but its gap.
  k.gap = {0.0, d, 0.0};
  update();
  EXPECT_EQ(n.status, 0);
  EXPECT_EQ(n.stress, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(n.tangent, (std::vector<double>(4, 0.0)));
  EXPECT_EQ(n.gap[0], d);
}

TEST_F(NodeToSegmentStress, PerturbationPassOnlyReturnsTheStress) {
  k.gap = {0.0, -1e-3, 0.0};
  update();
  // A copy and not a reference, since the next update works on the same node.
  const contact_node_obj before = node();
  a.direction = 2;
  k.gap = {0.0, -2e-3, 0.0};
  update();
  // The returned stress follows the perturbed gap, 1e6 * 2e-3 = 2000, while the node keeps the
  // 1000 of the plain pass.
  EXPECT_NEAR(stress[0], k_pen * 2e-3, 1e-9);
  EXPECT_EQ(node().stress, before.stress);
  EXPECT_EQ(node().gap, before.gap);
  EXPECT_EQ(node().statev, before.statev);
  EXPECT_EQ(node().penalties, before.penalties);
}

TEST_F(NodeToSegmentStress, AdjustRecordsTheInitialOverclosure) {
  // A sized adjustment array is what this test adds to the node; the offset is then taken in step
  // 1, increment 1, iteration 0.
  node().adjustment.assign(2, 0.0);
  a.kstep = a.kinc = 1;
  a.iteration = 0;
  k.gap = {0.0, -1e-3, 0.0};
  update();
  EXPECT_EQ(node().gap[0], 0.0);
  EXPECT_EQ(node().adjustment, (std::vector<double>{0.0, -1e-3}));
  // Later iterations keep the offset.
  a.iteration = 1;
  k.gap = {0.0, -1.5e-3, 0.0};
  update();
  // The stored offset is subtracted: -1.5e-3 - (-1e-3) = -0.5e-3, so only the penetration added
  // since then carries pressure, 500.
  EXPECT_NEAR(node().gap[0], -0.5e-3, 1e-15);
  EXPECT_NEAR(stress[0], k_pen * 0.5e-3, 1e-9);
  EXPECT_EQ(node().adjustment, (std::vector<double>{0.0, -1e-3}));
}

TEST_F(NodeToSegmentStress, WaterPhaseStoresTheNormalStressOnly) {
  contact.fluid_interactions.resize(1);
  contact.fluid_interactions[0].name = "INT";
  contact.fluid_interactions[0].penalty_given = 1;
  // Twice the solid penalty, so that a result taken from the wrong interaction would show: 2e6 *
  // 1e-3 = 2000 instead of 1000.
  contact.fluid_interactions[0].penalty = 2 * k_pen;
  contact_node_obj& n = node();
  n.stress_water_conv.assign(2, 0.0);
  n.statev_water_conv.assign(2, 0.0);
  a.phase = contact_phase::water;
  k.gap = {0.1, -1e-3, 0.0};
  update();
  EXPECT_NEAR(n.stress_water[0], 2 * k_pen * 1e-3, 1e-9);
  // Zero in spite of the tangential gap of 0.1.
  EXPECT_EQ(n.stress_water[1], 0.0);
  EXPECT_EQ(n.tangent_water[0], 2 * k_pen);
  EXPECT_TRUE(n.stress.empty());  // the solid fields are not touched
  EXPECT_TRUE(n.gap.empty());
}
