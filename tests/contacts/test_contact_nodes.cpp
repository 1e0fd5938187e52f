// Contact-node set-up of a surface pair on a mesh whose node labels are not 1..n: node lists,
// ghost nodes under REFINE, law state and initial contact state, closest-node search and its
// refresh, candidate faces and first penalties; and the merging of overlapping pairings.
#include <gtest/gtest.h>

#include "contact_test_types.h"
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "contacts/contact_ghost_nodes.h"
#include "contacts/contact_models.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_surfaces.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "initial/initial_state.h"
#include "materials/model_entry.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

using test::to_stderr;

int plane_type() { return test::library_type(element_shape::rectangular, 4, 2); }

// A row of n unit squares of 4-node plane-strain elements with its lower left corner at (x0, y0):
// bottom nodes first, then the top nodes; labels from `label` upwards in steps of 7.
void add_row(int n, double x0, double y0, int label) {
  const int first = static_cast<int>(mdb.nodes.size());
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i <= n; ++i) {
      node_ty node;
      node.label = label + 7 * static_cast<int>(mdb.nodes.size() - static_cast<std::size_t>(first));
      node.coords = {x0 + i, y0 + row, 0.0};
      node.first_dof = 2 * static_cast<int>(mdb.nodes.size());
      node.dof_names = {dof_kind::u1, dof_kind::u2};
      mdb.label_map.insert(node.label, static_cast<int>(mdb.nodes.size()));
      mdb.nodes.push_back(node);
    }
  for (int i = 0; i < n; ++i) {
    element_base_ty el;
    el.label = 7000 + static_cast<int>(element.no.size());
    el.itype = plane_type();
    el.material = 0;
    el.nodes = {first + i, first + i + 1, first + n + 2 + i, first + n + 1 + i};
    el.ip_conv.resize(4);
    for (integration_point_obj& p : el.ip_conv) p.stress.assign(4, 0.0);
    for (int node : el.nodes) mdb.nodes[static_cast<std::size_t>(node)].elements.push_back(static_cast<int>(element.no.size()));
    element.no.push_back(el);
  }
}

// Surface of faces `face` of elements first .. first + n - 1.
surface_obj faces_of(const std::string& name, int first, int n, int face) {
  surface_obj s;
  s.name = name;
  for (int e = first; e < first + n; ++e) {
    s.face_elements.push_back(e);
    s.face_numbers.push_back(face);
  }
  return s;
}

class ContactNodes : public testing::Test {
 protected:
  // Lower block of two squares (top edges: face 3), upper block of two squares shifted by
  // (0.1, 1.1) (bottom edges: face 1). Surface 0 UPPER (slave), surface 1 LOWER (master).
  void SetUp() override {
    build_contact_model_library(lib);
    mdb = model_database{};
    mdb.ndim = 2;
    element = element_ty{};
    add_row(2, 0.0, 0.0, 501);
    add_row(2, 0.1, 1.1, 9001);
    mdb.materials.resize(1);
    mechanical_ty& m = mdb.materials[0].mechanical;
    assign_model(m, "LINEAR_ELASTICITY");
    m.props = {1e4, 0.25};
    m.nprops = 2;
    cdb = calculation_database{};
    cdb.steps.resize(1);
    cdb.steps[0].name = "STEP-1";
    soe = soe_ty{};
    soe.u.assign(2 * mdb.nodes.size(), 0.0);
    soe.du.assign(2 * mdb.nodes.size(), 0.0);
    convergence = convergence_ty{};
    contact = contact_obj{};
    contact.surfaces = {faces_of("UPPER", 2, 2, 1), faces_of("LOWER", 0, 2, 3)};
    contact.interactions.resize(1);
    contact.interactions[0].name = "I1";
    contact.options.resize(1);
    contact.pairings.resize(1);
    contact.pairings[0].interaction = "I1";
    contact.pairings[0].discretisation = contact_discretisation_kind::nts;
    contact.pairings[0].surface_names = {"UPPER", "LOWER"};
  }
  void TearDown() override {
    contact = contact_obj{};
    element = element_ty{};
    soe = soe_ty{};
    cdb = calculation_database{};
  }
  void set_up_pair() {
    construct_connected_surface_nodes(test::contact_ctx());
    check_overlapping_nodes(test::contact_ctx(), 0, 0, 1);
    initialize_contact_nodes(test::contact_ctx(), 0, 0, 1, 1);
  }
  int label(int position) const { return mdb.nodes[static_cast<std::size_t>(position)].label; }
};

}  // namespace

TEST_F(ContactNodes, SetUpOfAPair) {
  contact.interactions[0].friction = 1;
  contact.interactions[0].friction_model = "HYPOPLASTICITY_RADIDE";
  contact_interaction_resolve_laws(contact.interactions[0]);
  contact.options[0].checkdisp = 0.5;
  contact.options[0].checkdisp_given = 1;
  contact.options[0].clearance = 7.0;  // not given: back to 0
  auto& c = cdb.initial_state.contact_state;
  c.defined = 1;
  c.kind = "DEFAULT";
  c.sets.resize(2);
  c.sets[0].values = {0.65, 1, 2, 3, 4, 5, 6};
  c.sets[1].values = {0.9};  // only the first record counts
  set_up_pair();

  const surface_obj& upper = contact.surfaces[0];
  const surface_obj& lower = contact.surfaces[1];
  EXPECT_EQ(upper.node_labels, (std::vector<int>{6, 7, 8}));  // the bottom nodes of the upper block
  EXPECT_EQ(lower.node_labels, (std::vector<int>{4, 3, 5}));  // face 3 runs from node 3 to node 4
  EXPECT_TRUE(upper.corner_nodes.empty());
  ASSERT_EQ(upper.nodes.size(), 3u);
  const contact_node_obj& n = upper.nodes[0];
  EXPECT_EQ(n.statev_conv.size(), 100u);
  EXPECT_EQ(n.statev_conv[20 - 1], 0.65);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(n.statev_conv[static_cast<std::size_t>(20 + k)], k + 1.0);
  EXPECT_EQ(n.statev[20 - 1], 0.0);
  EXPECT_EQ(contact.interactions[0].void_ratio_index, 20 - 1);
  EXPECT_EQ(contact.options[0].clearance, 0.0);
  EXPECT_EQ(contact.options[0].checkdisp, 0.5);
  EXPECT_EQ(contact.options[0].checkdist, 3.0);
  EXPECT_EQ(n.first_dof, 2 * 6);
  EXPECT_EQ(n.coords, (std::vector<double>{0.1, 1.1}));
  // Closest nodes: upper node 6 at (0.1, 1.1) finds lower node 3 at (0, 1); the gap of the
  // first surface's node is x_s - x_m, that of the second's x_m - x_s.
  EXPECT_EQ(n.connected_node, label(3));
  EXPECT_EQ(n.connected_node_water, label(3));
  EXPECT_NEAR(n.gap[0], 0.1, 1e-12);
  EXPECT_NEAR(n.gap_conv[1], 0.1, 1e-12);
  // The set-up lists the nearest nodes of the other surface, nearest first (positions in it).
  EXPECT_EQ(n.nearest_nodes[0], 1);  // node 3
  EXPECT_EQ(n.nearest_nodes[1], 0);  // node 4 at (1, 1)
  EXPECT_EQ(n.nearest_nodes[2], 2);  // node 5
  EXPECT_EQ(n.nearest_nodes[3], -1);
  const contact_node_obj& m = lower.nodes[0];  // node 4 at (1, 1) finds node 7 at (1.1, 1.1)
  EXPECT_EQ(m.connected_node, label(7));
  EXPECT_NEAR(m.gap[0], 0.1, 1e-12);
  EXPECT_NEAR(m.gap[1], 0.1, 1e-12);
}

TEST_F(ContactNodes, WithoutInitialStateTheInterfaceLawStartsFromZero) {
  contact.interactions[0].friction = 1;
  contact.interactions[0].friction_model = "SANISAND_RADIDE";
  contact_interaction_resolve_laws(contact.interactions[0]);
  set_up_pair();
  EXPECT_EQ(contact.surfaces[0].nodes[1].statev_conv, std::vector<double>(100, 0.0));
}

TEST_F(ContactNodes, RefineGivesGhostLabelsAboveTheMesh) {
  // A row of three squares with labels up to 100, and a row of two: REFINE puts one ghost node
  // on every linear edge, labelled 101, 102, 103 on the first surface and 104, 105 on the second.
  mdb = model_database{};
  mdb.ndim = 2;
  element = element_ty{};
  add_row(3, 0.0, 0.0, 51);  // labels 51 .. 86
  add_row(2, 0.6, 1.0, 2);   // labels 2 .. 37
  contact.surfaces = {faces_of("A", 0, 3, 3), faces_of("B", 3, 2, 1)};
  contact.pairings[0].surface_names = {"A", "B"};
  contact.pairings[0].refine = 1;
  soe.u.assign(2 * mdb.nodes.size(), 0.0);
  set_up_pair();
  const surface_obj& a = contact.surfaces[0];
  const surface_obj& b = contact.surfaces[1];
  EXPECT_EQ(a.n_extra_nodes, 3);
  EXPECT_EQ(b.n_extra_nodes, 2);
  ASSERT_EQ(a.nodes.size(), 7u);
  ASSERT_EQ(b.nodes.size(), 5u);
  for (int k = 0; k < 3; ++k) {
    const contact_node_obj& g = a.nodes[static_cast<std::size_t>(4 + k)];
    EXPECT_EQ(g.ghost, 1);
    EXPECT_EQ(g.ghost_label, 101 + k);
    EXPECT_EQ(g.ghost_element, k);
    EXPECT_EQ(g.ghost_local_node, 6);  // the mid-point of edge 3 of a 4-node rectangle
    EXPECT_EQ(a.node_labels[static_cast<std::size_t>(4 + k)], -1);
    EXPECT_EQ(g.first_dof, 0);
    EXPECT_NEAR(g.coords[0], k + 0.5, 1e-14);  // mid-point of the edge
    EXPECT_NEAR(g.coords[1], 1.0, 1e-14);
  }
  EXPECT_EQ(b.nodes[3].ghost_label, 104);
  EXPECT_EQ(b.nodes[4].ghost_label, 105);
  EXPECT_EQ(contact_node_label(b, 4), 105);
  EXPECT_EQ(surface_node_of_label(test::contact_ctx(), 1, 105), 4);
  // A's node 5 at (1, 1) is closest to B's ghost node 104 at (1.1, 1): taken by its label.
  EXPECT_EQ(a.nodes[0].connected_node, 104);
  // The ghost's displacement is the mean of its edge's end nodes.
  const int d3 = mdb.nodes[4].first_dof, d4 = mdb.nodes[5].first_dof;
  soe.u[static_cast<std::size_t>(d3)] = 0.2;
  soe.u[static_cast<std::size_t>(d4 + 1)] = -0.4;
  double u[2], du[2] = {9, 9};
  get_disp_ghost_node(test::contact_ctx(), 0, 4, 0, u, du);
  EXPECT_NEAR(u[0], 0.1, 1e-14);
  EXPECT_NEAR(u[1], -0.2, 1e-14);
  EXPECT_EQ(du[0], 0.0);
  double pw = 0.0;
  EXPECT_EXIT((to_stderr(), get_disp_ghost_node(test::contact_ctx(), 0, 4, 0, {}, {}, &pw)), testing::ExitedWithCode(1),
              "Currently only hexahedral formed 3d elements");
  // Within one set-up the labels keep counting: a second surface pair never reuses them.
  check_overlapping_nodes(test::contact_ctx(), 0, 0, 1);
  EXPECT_EQ(a.nodes.size(), 7u);
  EXPECT_EQ(a.nodes[4].ghost_label, 106);
  EXPECT_EQ(b.nodes[4].ghost_label, 110);
  // A new set-up starts again above the mesh labels.
  construct_connected_surface_nodes(test::contact_ctx());
  check_overlapping_nodes(test::contact_ctx(), 0, 0, 1);
  EXPECT_EQ(a.nodes[4].ghost_label, 101);
}

TEST(ContactGhostNodes, LocalNumbers) {
  using S = element_shape;
  using I = element_interpolation;
  EXPECT_EQ(find_local_ghost_node(S::hexahedral, I::linear, 3, 2), 18 - 1);
  EXPECT_EQ(find_local_ghost_node(S::hexahedral, I::linear, 6, 5), 21 - 1);
  EXPECT_EQ(find_local_ghost_node(S::hexahedral, I::quadratic, 4, 3), 22 - 1);
  EXPECT_EQ(find_local_ghost_node(S::rectangular, I::quadratic, 2, 2), 13 - 1);
  EXPECT_EQ(find_local_ghost_node(S::rectangular, I::linear, 1, 2), -1);
  EXPECT_EQ(find_local_ghost_node(S::hexahedral, I::linear, 7, 1), -1);
  EXPECT_EQ(find_local_ghost_node(S::triangular, I::linear, 3, 1), 6 - 1);
  EXPECT_EXIT((to_stderr(), find_local_ghost_node(S::hexahedral, I::bi_quadratic, 1, 1)), testing::ExitedWithCode(1),
              "Element interpolation not defined");
  EXPECT_EXIT((to_stderr(), find_local_ghost_node(S::tetrahedral, I::linear, 1, 1)), testing::ExitedWithCode(1),
              "Element shape not defined");
}

TEST(ContactSearch, TiesListAndSkips) {
  // Slave node 0 at the origin; master nodes 1 .. 11 at x = 11, 10, .., 1 (each closer than the
  // one before), then node 12 at x = -1 (a tie with node 11, visited later, but placed first by
  // its coordinates), node 13 at (0, 0.5) sharing element 0 with the slave node, and the slave
  // node itself.
  mdb = model_database{};
  mdb.ndim = 2;
  for (int k = 0; k < 14; ++k) {
    node_ty n;
    n.label = 300 - 3 * k;
    mdb.label_map.insert(n.label, k);
    mdb.nodes.push_back(n);
  }
  mdb.nodes[0].elements = {0};
  mdb.nodes[13].elements = {0};
  contact = contact_obj{};
  contact.surfaces.resize(2);
  surface_obj& slave = contact.surfaces[0];
  surface_obj& master = contact.surfaces[1];
  slave.node_labels = {0};
  slave.nodes.resize(1);
  slave.nodes[0].coords = {0.0, 0.0};
  for (int k = 1; k <= 11; ++k) {
    master.node_labels.push_back(k);
    contact_node_obj n;
    n.coords = {12.0 - k, 0.0};
    master.nodes.push_back(n);
  }
  for (const auto& [position, x, y] : std::vector<std::tuple<int, double, double>>{{12, -1, 0}, {13, 0, 0.5}, {0, 0, 0}}) {
    master.node_labels.push_back(position);
    contact_node_obj n;
    n.coords = {x, y};
    master.nodes.push_back(n);
  }
  double scratch[2];
  get_initial_node_distance(test::contact_ctx(), 0, 0, 1, 1, scratch);
  const contact_node_obj& s = slave.nodes[0];
  EXPECT_EQ(s.connected_node, 300 - 3 * 12);  // of two equally distant nodes the one placed first
  EXPECT_EQ(s.nearest_nodes[0], 10);  // the eleventh closer node overwrote slot 1
  EXPECT_EQ(s.nearest_nodes[1], 11);  // the tie took the next slot
  EXPECT_EQ(s.nearest_nodes[2], 2);
  EXPECT_EQ(s.nearest_nodes[9], 9);
  EXPECT_DOUBLE_EQ(s.gap[0], 1.0);
  // Farther only by rounding (1e-12) node 12 still ties with node 11 and stays the closest.
  master.nodes[11].coords = {-(1.0 + 1e-12), 0.0};
  get_initial_node_distance(test::contact_ctx(), 0, 0, 1, 1, scratch);
  EXPECT_EQ(s.connected_node, 300 - 3 * 12);
  EXPECT_EQ(s.nearest_nodes[1], 11);
  // Without its element the near node 13 becomes the closest one.
  mdb.nodes[13].elements = {1};
  get_initial_node_distance(test::contact_ctx(), 0, 0, 1, 1, scratch);
  EXPECT_EQ(s.connected_node, 300 - 3 * 13);
  EXPECT_DOUBLE_EQ(s.gap[1], -0.5);
}

TEST_F(ContactNodes, RefreshRule) {
  set_up_pair();
  contact_node_obj& n = contact.surfaces[0].nodes[0];
  contact.options[0].checkdisp = 0.1;
  n.length = 1.0;
  // Before the first evaluation a node-to-segment pair is not searched again.
  n.disp_conv = {5.0, 0.0};
  calculate_contact_connectivity(test::contact_ctx(), 0, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(n.disp_search, (std::vector<double>{0.0, 0.0}));
  contact.pairings[0].initialised = 1;
  // Moved by 0.05 < 0.1 x 1: no search; by 1.0: node 6 now lies at (1.1, 1.1) and finds node 4.
  n.disp_conv = {0.05, 0.0};
  calculate_contact_connectivity(test::contact_ctx(), 0, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(n.connected_node, label(3));
  n.disp_conv = {1.0, 0.0};
  calculate_contact_connectivity(test::contact_ctx(), 0, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(n.connected_node, label(4));
  EXPECT_EQ(n.disp_search, n.disp_conv);
  // Water phase: a drift of 0.06 is below the threshold and is not stored, so the drift keeps
  // counting from the last search.
  const std::size_t d = static_cast<std::size_t>(mdb.nodes[6].first_dof);
  contact.fluid_interactions.resize(1);
  n.disp_water_search = {0.0, 0.0};
  soe.u[d] = 0.06;
  calculate_contact_connectivity(test::contact_ctx(), 0, 0, 1, 0, contact_phase::water);
  EXPECT_EQ(n.disp_water_search[0], 0.0);
  soe.u[d] = 1.0;
  calculate_contact_connectivity(test::contact_ctx(), 0, 0, 1, 0, contact_phase::water);
  EXPECT_EQ(n.disp_water_search[0], 1.0);
  EXPECT_EQ(n.connected_node_water, label(4));
}

TEST_F(ContactNodes, CandidatesAndFirstPenalties) {
  set_up_pair();
  contact_pairing_data d;
  get_contact_pairing_data(test::contact_ctx(), d, 1, 0, 1, 0, contact_phase::solid);  // upper node 7 at (1.1, 1.1)
  EXPECT_EQ(d.side, 1);
  EXPECT_EQ(d.slave_label, label(7));
  EXPECT_EQ(d.connected_label, label(4));
  EXPECT_EQ(d.slave_elements, (std::vector<int>{2, 3}));
  EXPECT_EQ(d.slave_element, 2);
  EXPECT_EQ(d.slave_faces, (std::vector<int>{1}));
  EXPECT_EQ(d.master_elements, (std::vector<int>{0, 1}));
  EXPECT_EQ(d.master_faces, (std::vector<int>{3, 3}));
  EXPECT_EQ(d.slave_local, 1);
  EXPECT_EQ(d.master_local, 2);
  const contact_node_obj& s = contact.surfaces[0].nodes[1];
  const contact_node_obj& c = contact.surfaces[1].nodes[static_cast<std::size_t>(d.connected)];
  // K = 3 (lambda + 2 mu) = 36000 for E = 1e4, nu = 0.25: 36000 x 20 / 3; G = mu = 4000.
  EXPECT_NEAR(s.penalties[0], 240000.0, 1e-6);
  EXPECT_NEAR(s.penalties[20 - 1], 240000.0, 1e-6);
  EXPECT_NEAR(c.penalties[0], 240000.0, 1e-6);
  EXPECT_NEAR(s.tangential_penalty, 80000.0, 1e-6);
  EXPECT_NEAR(c.tangential_penalty, 80000.0, 1e-6);
  // A given penalty factor; the tangential penalties stay.
  contact.interactions[0].penalty = 1e6;
  contact.interactions[0].penalty_given = 1;
  get_contact_pairing_data(test::contact_ctx(), d, 1, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(s.penalties[0], 1e6);
  EXPECT_EQ(c.penalties[20 - 1], 1e6);
  EXPECT_NEAR(s.tangential_penalty, 80000.0, 1e-6);
  // After the first evaluation the penalties are left alone.
  contact.pairings[0].initialised = 1;
  contact.interactions[0].penalty = 5.0;
  get_contact_pairing_data(test::contact_ctx(), d, 1, 0, 1, 0, contact_phase::solid);
  EXPECT_EQ(s.penalties[0], 1e6);
  contact.pairings[0].initialised = 0;
  contact.interactions[0].penalty_given = 0;
  contact.interactions[0].stiffness_factor = 0.0;
  EXPECT_EXIT((to_stderr(), get_contact_pairing_data(test::contact_ctx(), d, 1, 0, 1, 0, contact_phase::solid)),
              testing::ExitedWithCode(1), "The first penalty factor of interaction I1");
}

TEST_F(ContactNodes, InteractionsAlign) {
  set_up_pair();
  contact.surfaces[0].nodes[0].interaction = "OTHER";
  check_interaction(test::contact_ctx(), 0, 1, 0, 0);  // equal node counts: nothing changes
  EXPECT_EQ(contact.surfaces[1].nodes[0].interaction, "I1");
  contact.surfaces[1].node_labels.push_back(0);
  check_interaction(test::contact_ctx(), 0, 1, 0, 0);
  EXPECT_EQ(contact.surfaces[1].nodes[0].interaction, "OTHER");
}

TEST_F(ContactNodes, SetUpGivesEveryNodeThePositionOfItsInteraction) {
  // The pairing's interaction is the second one: a node left unresolved (-1) or pointing at the
  // first would evaluate the wrong law.
  contact.interactions.resize(2);
  contact.interactions[1].name = "I2";
  contact.options.resize(2);
  contact.pairings[0].interaction = "I2";
  set_up_pair();
  for (const surface_obj& surf : contact.surfaces)
    for (const contact_node_obj& n : surf.nodes) EXPECT_EQ(n.interaction_index, 1);
}

TEST_F(ContactNodes, MissingInteractionStops) {
  contact.pairings[0].interaction = "NONE";
  EXPECT_EXIT((to_stderr(), set_up_pair()), testing::ExitedWithCode(1), "Interaction NONE was not found");
}

TEST_F(ContactNodes, OverlappingPairingsMerge) {
  // A second pairing whose slave surface shares the upper block's node 7 with UPPER, and a
  // third one not touching either.
  contact.surfaces.push_back(faces_of("UPPER2", 3, 1, 1));   // nodes 7, 8
  contact.surfaces.push_back(faces_of("LOWER2", 1, 1, 2));   // right edge of the lower block
  contact.surfaces.push_back(faces_of("SIDE", 0, 1, 1));     // bottom of the lower block
  contact.surfaces.push_back(faces_of("SIDE2", 2, 1, 3));    // top of the upper block
  contact.surfaces[0] = faces_of("UPPER", 2, 1, 1);  // nodes 6, 7
  contact.interactions.resize(3);
  contact.interactions[1].name = "I2";
  contact.interactions[2].name = "I3";
  contact.options.resize(3);
  contact.pairings.resize(3);
  contact.pairings[1] = contact.pairings[0];
  contact.pairings[1].interaction = "I2";
  contact.pairings[1].surface_names = {"UPPER2", "LOWER2"};
  contact.pairings[2] = contact.pairings[0];
  contact.pairings[2].interaction = "I3";
  contact.pairings[2].surface_names = {"SIDE", "SIDE2"};
  construct_connected_surface_nodes(test::contact_ctx());
  check_overlapping_nodes(test::contact_ctx(), 0, 0, 1);
  EXPECT_EQ(contact.deleted_pairs, (std::vector<int>{1}));
  const surface_obj& a = contact.surfaces[0];
  EXPECT_EQ(a.face_elements, (std::vector<int>{2, 3}));
  EXPECT_EQ(a.node_labels, (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(a.nodes[1].interaction, "I1");
  EXPECT_EQ(a.nodes[2].interaction, "I2");
  const surface_obj& b = contact.surfaces[1];
  EXPECT_EQ(b.face_elements, (std::vector<int>{0, 1, 1}));  // the second face of element 1 is kept
  EXPECT_EQ(b.face_numbers, (std::vector<int>{3, 3, 2}));
  EXPECT_EQ(b.nodes.size(), b.node_labels.size());
  // Master surfaces alone sharing nodes stop the run.
  construct_connected_surface_nodes(test::contact_ctx());
  contact.pairings[1].surface_names = {"SIDE2", "LOWER"};
  EXPECT_EXIT((to_stderr(), check_overlapping_nodes(test::contact_ctx(), 0, 0, 1)), testing::ExitedWithCode(1),
              "Contact pair 2 has overlapping master nodes");
}

TEST_F(ContactNodes, GeneralContactListsEveryFaceAndNodeOnce) {
  contact.surfaces.push_back(faces_of("AGAIN", 2, 2, 1));  // the faces of UPPER once more
  contact.pairings[0].general = 1;
  contact.pairings[0].surface_names.clear();
  construct_connected_surface_nodes(test::contact_ctx());
  generate_general_contact(test::contact_ctx());
  const surface_obj& a = contact.surfaces[0];
  const surface_obj& b = contact.surfaces[1];
  EXPECT_EQ(a.face_elements, (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(a.node_labels, (std::vector<int>{6, 7, 8, 4, 3, 5}));
  EXPECT_EQ(b.face_elements, a.face_elements);
  EXPECT_EQ(b.face_numbers, a.face_numbers);
  EXPECT_EQ(b.node_labels, a.node_labels);
  EXPECT_EQ(b.name, "LOWER");
  EXPECT_EQ(contact.surfaces[2].face_elements, (std::vector<int>{2, 3}));
  EXPECT_EQ(contact.pairings[0].surface_names, (std::vector<std::string>{"UPPER", "LOWER"}));
  // One surface: a second one is made, with another name.
  contact.surfaces.resize(1);
  generate_general_contact(test::contact_ctx());
  ASSERT_EQ(contact.surfaces.size(), 2u);
  EXPECT_NE(contact.surfaces[1].name, "UPPER");
  EXPECT_EQ(contact.surfaces[1].node_labels, contact.surfaces[0].node_labels);
  EXPECT_EQ(contact.pairings[0].surface_names[1], contact.surfaces[1].name);
}

TEST_F(ContactNodes, InitialContactStateByLaw) {
  set_up_pair();
  auto& c = cdb.initial_state.contact_state;
  std::vector<double>& statev = contact.surfaces[0].nodes[0].statev_conv;
  EXPECT_EXIT((to_stderr(), get_initial_state_contact(0, 0, 0, 0, "HYPOPLASTICITY")), testing::ExitedWithCode(1),
              "Initial state for contact pair I1 is not defined");
  c.defined = 1;
  c.kind = "USER";
  EXPECT_EXIT((to_stderr(), get_initial_state_contact(0, 0, 0, 0, "HYPOPLASTICITY")), testing::ExitedWithCode(1),
              "Unknown type USER for");
  c.kind = "DEFAULT";
  c.sets.resize(1);
  c.sets[0].values = {0.7, 1, 2, 3, 4, 5, 6};
  get_initial_state_contact(0, 0, 0, 0, "HYPOPLASTICITY");  // state variable 2 only
  EXPECT_EQ(statev, (std::vector<double>{0.0, 0.7}));
  statev.assign(100, 0.0);
  contact.interactions[0].void_ratio_index = 20 - 1;
  c.sets[0].values = {0.8, 1, 2};  // not seven values: the void ratio only
  get_initial_state_contact(0, 0, 0, 0, "HYPOPLASTICITY_STUTZ");
  EXPECT_EQ(statev[20 - 1], 0.8);
  EXPECT_EQ(statev[20], 0.0);
  EXPECT_EXIT((to_stderr(), get_initial_state_contact(0, 0, 0, 0, "MC")), testing::ExitedWithCode(1),
              "Unknown contact type MC for");
}

TEST(ContactGhostNodes, CoordinatesOnALinearBrickFace) {
  // One 8-node brick on [0,2] x [0,1] x [0,1]; face 2 (z = 1) carries the five ghost nodes of a
  // linear face: its edge mid-points and its centre.
  mdb = model_database{};
  mdb.ndim = 3;
  const double x[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
  for (const auto& p : x) {
    node_ty n;
    n.coords = {p[0], p[1], p[2]};
    mdb.nodes.push_back(n);
  }
  element = element_ty{};
  element.no.resize(1);
  element.no[0].itype = test::library_type(element_shape::hexahedral, 8, 3);
  element.no[0].nodes = {0, 1, 2, 3, 4, 5, 6, 7};
  contact = contact_obj{};
  contact.surfaces.resize(1);
  surface_obj& s = contact.surfaces[0];
  s.face_elements = {0};
  s.face_numbers = {2};
  s.nodes.resize(5);
  const double expected[5][3] = {{1, 0, 1}, {2, 0.5, 1}, {1, 1, 1}, {0, 0.5, 1}, {1, 0.5, 1}};
  for (int k = 0; k < 5; ++k) {
    contact_node_obj& g = s.nodes[static_cast<std::size_t>(k)];
    g.ghost = 1;
    g.ghost_element = 0;
    g.ghost_face = 2;
    g.ghost_local_node = find_local_ghost_node(element_shape::hexahedral, element_interpolation::linear, 2, k + 1);
    get_coords_ghost_node(test::contact_ctx(), 0, k, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.coords[static_cast<std::size_t>(i)], expected[k][i], 1e-14) << k;
  }
  contact = contact_obj{};
  element = element_ty{};
}
