// The contact driver with stub discretisations: the contact-iteration protocol with the
// analysis driver's verdicts, the combination of the pairings' demands, merged pairings, the
// missing-pattern warning, explicit steps, the soil state of the interface laws, and the
// converged contact state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_driver.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Closed slave points per pairing and call of the stub discretisation.
std::vector<std::vector<int>> scripts;
std::vector<int> calls;
int raise_missing_entry = 0;

void stub_discretisation(const contact_context&, int, int, int, int slave, int, int pairing) {
  const std::vector<int>& script = scripts[at(pairing)];
  const int call = calls[at(pairing)]++;
  const int closed = script[at(std::min<int>(call, static_cast<int>(script.size()) - 1))];
  surface_obj& s = contact.surfaces[at(slave)];
  for (std::size_t n = 0; n < s.nodes.size(); ++n) s.nodes[n].status = static_cast<int>(n) < closed ? 1 : 0;
  if (raise_missing_entry != 0) contact.missing_entry = 1;
}

class ContactDriver : public testing::Test {
 protected:
  void SetUp() override {
    mdb = model_database{};
    mdb.ndim = 2;
    cdb = calculation_database{};
    cdb.append_step();
    step_ty& s = cdb.steps[0];
    step_start_reading(s);
    step_set_procedure(s, step_procedure::static_);
    time_set_increments(s.time, 0.1, 1.0, 0.01, 1.0);
    s.time.dt = 0.1;
    convergence = convergence_ty{};
    convergence.set_criteria(0);
    contact = contact_obj{};
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    contact.options.resize(1);
    saved_services = test::contact_work().contact_services;
    test::contact_work().contact_services = contact_discretisations{};
    test::contact_work().contact_services.element_mortar = stub_discretisation;
    raise_missing_entry = 0;
    calls.clear();
    scripts.clear();
  }
  void TearDown() override {
    contact = contact_obj{};
    test::contact_work().contact_services = saved_services;
    report.log_unit = nullptr;
  }

  // Pairings of 100 slave and 100 master points each, on nodes of their own.
  void add_pairings(int n) {
    for (int p = 0; p < n; ++p) {
      for (int side = 0; side < 2; ++side) {
        surface_obj surf;
        surf.name = "S" + std::to_string(2 * p + side);
        for (int k = 0; k < 100; ++k) {
          const int pos = static_cast<int>(mdb.nodes.size());
          mdb.nodes.emplace_back();
          mdb.nodes.back().label = pos + 1;
          surf.node_labels.push_back(pos);
          contact_node_obj node;
          node.interaction = "INT";
          node.interaction_index = 0;
          node.stress.assign(2, 0.0);
          node.stress_conv.assign(2, 0.0);
          node.gap.assign(2, 0.0);
          surf.nodes.push_back(node);
        }
        contact.surfaces.push_back(surf);
      }
      surface_pairing_obj pairing;
      pairing.interaction = "INT";
      pairing.discretisation = contact_discretisation_kind::nts;
      pairing.surface_names = {"S" + std::to_string(2 * p), "S" + std::to_string(2 * p + 1)};
      contact.pairings.push_back(pairing);
    }
    mdb.n_contact_pairs = n;
    test::contact_work().contact_convergence.pair.assign(at(n), {});
    calls.assign(at(n), 0);
  }

  // One iteration of the analysis driver's loop: the contact step and the convergence check of an
  // otherwise converged iteration. Returns the verdict line.
  std::string iterate(int iter) {
    convergence.dof_u.max_residual_hist = {1.0, 1.0, 1.0};
    contact_step(test::contact_ctx(), iter, 0, 1, status, previous, contact_iteration);
    convergence.check(0, iter, status, 0, c, c, c, c, c, c);
    previous = status;
    const std::string& m = convergence.message;
    return m.substr(m.find(">>> DEACTIVATED: Global criteria.\n   ") + 37);
  }

  int status = -1, previous = -1, contact_iteration = 0;
  std::vector<double> c{0.0};
  contact_discretisations saved_services;
};

TEST_F(ContactDriver, TwoContactIterationsRunTheStatusSequence) {
  add_pairings(1);
  scripts = {{10, 20, 20, 20}};  // points close in iterations 0 and 1, then settle
  std::vector<int> sequence{status};
  std::vector<std::string> verdicts;
  for (int iter = 0; iter < 4; ++iter) {
    verdicts.push_back(iterate(iter));
    sequence.push_back(status);
  }
  EXPECT_EQ(sequence, (std::vector<int>{-1, 2, 3, 0, -1}));
  const std::string rejected = ">>> REJECTED: Iteration involved contact iteration\n   EQUILIBRIUM NOT ACHIEVED :(";
  EXPECT_EQ(verdicts[0], rejected);
  EXPECT_EQ(verdicts[1], rejected);
  EXPECT_EQ(verdicts[2],
            ">>> REJECTED: Previous iteration involved contact iteration. One more iteration necessary\n"
            "   EQUILIBRIUM NOT ACHIEVED :(");
  EXPECT_EQ(verdicts[3], "EQUILIBRIUM ACCEPTED :)");
  EXPECT_EQ(convergence.converged, 1);
  EXPECT_EQ(contact.pairings[0].initialised, 1);
}

TEST_F(ContactDriver, AnEarlierPairingsDemandIsKept) {
  add_pairings(2);
  scripts = {{10}, {0}};  // only the first pairing's points change
  add_contact(test::contact_ctx(1), 0, 0, 1, status, contact_iteration);
  EXPECT_EQ(contact_iteration, 1);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].not_converged, 1);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[1].not_converged, 0);
}

TEST_F(ContactDriver, MergedPairingsAreSkipped) {
  add_pairings(2);
  scripts = {{0}, {10}};
  contact.deleted_pairs = {1};
  add_contact(test::contact_ctx(1), 0, 0, 1, status, contact_iteration);
  EXPECT_EQ(calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(contact_iteration, 0);
  EXPECT_EQ(contact.pairings[0].initialised, 1);
  EXPECT_EQ(contact.pairings[1].initialised, 0);
}

TEST_F(ContactDriver, MissingPatternEntryWarnsOncePerPairingAndCall) {
  add_pairings(1);
  contact.pairings[0].surface_names = {"S0", "S1", "S0", "S1"};  // two surface pairs raise it
  while (cdb.steps.size() < 3) cdb.append_step();                 // the call is in step 3
  scripts = {{0}};
  raise_missing_entry = 1;
  std::FILE* log = std::tmpfile();
  report.log_unit = log;
  testing::internal::CaptureStdout();
  add_contact(test::contact_ctx(3), 0, 2, 1, status, contact_iteration);
  testing::internal::GetCapturedStdout();
  report.log_unit = nullptr;
  std::rewind(log);
  std::string text(8192, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  // The log wraps the text; its start is unique.
  const std::string warning = "For contact pair 1 in step3 an entry to the global stiffness matrix wa";
  const std::size_t first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(warning, first + 1), std::string::npos);
  EXPECT_EQ(contact.missing_entry, 0);
  EXPECT_EQ(calls[0], 2);
}

TEST_F(ContactDriver, ExplicitStepsRunNoConvergenceTest) {
  add_pairings(1);
  cdb.steps[0].calculation.is_explicit = 1;
  scripts = {{10}};
  test::contact_work().contact_convergence.pair[0].not_converged = 7;
  add_contact(test::contact_ctx(1), 0, 0, 1, status, contact_iteration);
  EXPECT_EQ(contact_iteration, 0);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].not_converged, 7);
  EXPECT_EQ(contact.surfaces[0].nodes[0].state_change, 0);
}

TEST_F(ContactDriver, UnknownDiscretisationStops) {
  add_pairings(1);
  contact.pairings[0].discretisation = contact_discretisation_kind::none;
  // The message goes to the screen: stdout is joined to stderr, which the death test reads.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        add_contact(test::contact_ctx(1), 0, 0, 1, status, contact_iteration);
      },
      "Contact discretisation of contact pair 1 does not exist.");
}

// Two 4-node quadrilaterals side by side; the slave surface is the shared edge's left element top
// nodes. Every converged point carries the stress (s, 2s, 3s, 4s) and the void ratio e of its
// element, so the nodes average them over their elements.
class SoilState : public ContactDriver {
 protected:
  void SetUp() override {
    ContactDriver::SetUp();
    if (lib.element_types.empty()) lib.build_element_library();
    int u4 = -1;
    for (const element_type_ty& t : lib.element_types)
      if (t.name == "U4") u4 = t.number;
    ASSERT_GE(u4, 0);
    mdb.nodes.resize(6);
    for (int n = 0; n < 6; ++n) mdb.nodes[at(n)].label = n + 1;
    element.no.assign(2, element_base_ty{});
    const std::vector<std::vector<int>> nodes{{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[at(e)];
      el.itype = u4;
      el.nodes = nodes[at(e)];
      el.ip_conv.assign(4, integration_point_obj{});
      for (integration_point_obj& ip : el.ip_conv) {
        ip.stress = {10.0 * (e + 1), 20.0 * (e + 1), 30.0 * (e + 1), 40.0 * (e + 1)};
        ip.void_ratio = 0.6 + 0.1 * e;
      }
      for (const int n : el.nodes) mdb.nodes[at(n)].elements.push_back(e);
    }
    contact.interactions[0].mechanical = "HYPOPLASTICITY_RADIDE";
    contact_interaction_resolve_laws(contact.interactions[0]);
    contact.interactions[0].void_ratio_index = 20 - 1;
    for (const auto& [name, members] : {std::pair{"SLAVE", std::vector<int>{3, 4}}, std::pair{"MASTER", std::vector<int>{0}}}) {
      surface_obj surf;
      surf.name = name;
      for (const int n : members) {
        surf.node_labels.push_back(n);
        contact_node_obj node;
        node.interaction = "INT";
        node.interaction_index = 0;
        node.statev_conv.assign(100, -1.0);
        surf.nodes.push_back(node);
      }
      contact.surfaces.push_back(surf);
    }
    contact.surfaces[1].nodes[0].connected_node = 5;  // node 4's label
    surface_pairing_obj pairing;
    pairing.interaction = "INT";
    pairing.discretisation = contact_discretisation_kind::nts;
    pairing.surface_names = {"SLAVE", "MASTER"};
    pairing.initialised = 1;
    contact.pairings.push_back(pairing);
    mdb.n_contact_pairs = 1;
    test::contact_work().contact_convergence.pair.assign(1, {});
    calls.assign(1, 0);
    scripts = {{0}};
  }
  void TearDown() override {
    element.no.clear();
    ContactDriver::TearDown();
  }
  const std::vector<double>& statev(int s, int n) { return contact.surfaces[at(s)].nodes[at(n)].statev_conv; }
};

TEST_F(SoilState, StressAndVoidRatioOfTheNeighbouringSoil) {
  add_contact(test::contact_ctx(1), 1, 0, 1, status, contact_iteration);
  // Node 3 lies in element 0 only, node 4 in both.
  EXPECT_NEAR(statev(0, 0)[1], 10.0, 1e-9);
  EXPECT_NEAR(statev(0, 0)[4], 40.0, 1e-9);
  EXPECT_NEAR(statev(0, 1)[2], 30.0, 1e-9);
  EXPECT_NEAR(statev(0, 0)[20 - 1], 0.6, 1e-9);
  EXPECT_NEAR(statev(0, 1)[20 - 1], 0.65, 1e-9);
  EXPECT_EQ(statev(0, 1)[12 - 1], -1.0);  // the law's own state is left alone
  // The master node copies its closest slave node.
  EXPECT_NEAR(statev(1, 0)[1], statev(0, 1)[1], 1e-12);
  EXPECT_NEAR(statev(1, 0)[20 - 1], 0.65, 1e-9);
}

TEST_F(SoilState, RefreshedOnlyWhenDue) {
  // A later step refreshes the stress in iteration 0 only and never the void ratio.
  cdb.append_step();
  step_ty& s = cdb.steps[1];
  step_start_reading(s);
  step_set_procedure(s, step_procedure::static_);
  add_contact(test::contact_ctx(2), 1, 1, 1, status, contact_iteration);
  EXPECT_EQ(statev(0, 0)[1], -1.0);
  add_contact(test::contact_ctx(2), 0, 1, 1, status, contact_iteration);
  EXPECT_NEAR(statev(0, 0)[1], 10.0, 1e-9);
  EXPECT_EQ(statev(0, 0)[20 - 1], -1.0);
  // Step 1 with a given initial contact state keeps the void ratio too; a pairing not yet
  // evaluated keeps everything.
  cdb.initial_state.contact_state.defined = 1;
  add_contact(test::contact_ctx(1), 2, 0, 1, status, contact_iteration);
  EXPECT_EQ(statev(0, 0)[20 - 1], -1.0);
  contact.pairings[0].initialised = 0;
  contact.surfaces[0].nodes[0].statev_conv[1] = -1.0;
  add_contact(test::contact_ctx(1), 0, 0, 1, status, contact_iteration);
  EXPECT_EQ(statev(0, 0)[1], -1.0);
}

TEST_F(SoilState, ConvergedStateTakesTheCurrentOne) {
  contact_node_obj& n = contact.surfaces[0].nodes[1];
  n.stress = {-100.0, 5.0};
  n.gap = {-1e-4, 2e-5};
  n.status = 1;
  n.statev.assign(100, 3.0);
  n.first_dof = 4;
  const std::vector<double> u0{0, 1, 2, 3, 4, 5, 6};
  save_contact_contribution(test::contact_ctx(), u0);
  EXPECT_EQ(n.stress_conv, n.stress);
  EXPECT_EQ(n.gap_conv, n.gap);
  EXPECT_EQ(n.status_conv, 1);
  EXPECT_EQ(n.statev_conv, n.statev);
  EXPECT_EQ(n.disp_conv, (std::vector<double>{4.0, 5.0}));
  // A merged pairing's nodes are saved through the pairing they went to, not their own.
  contact.deleted_pairs = {0};
  n.status = 0;
  save_contact_contribution(test::contact_ctx(), u0);
  EXPECT_EQ(n.status_conv, 1);
}

}  // namespace

// The slave-coarser warning compares the nodes where the surfaces meet: a master that is only
// wider than its slave has more nodes in all, but not under the slave.
TEST(ContactSurfaceDensity, SlaveIsCoarserOnlyWhereTheSurfacesMeet) {
  struct line_surface {
    double from, to, height;
    int n;  // nodes, evenly spaced
  };
  // Lines along x at a height (2D), or squares [from, to]^2 at a height with n x n nodes (3D).
  const auto surface = [](const line_surface& l, bool square) {
    surface_obj s;
    const double step = (l.to - l.from) / (l.n - 1);
    for (int i = 0; i < l.n; ++i)
      for (int j = 0; j < (square ? l.n : 1); ++j) {
        node_ty node;
        node.label = static_cast<int>(mdb.nodes.size()) + 1;
        node.coords = square ? std::array<double, 3>{l.from + i * step, l.from + j * step, l.height}
                             : std::array<double, 3>{l.from + i * step, l.height, 0.0};
        s.node_labels.push_back(static_cast<int>(mdb.nodes.size()));
        mdb.nodes.push_back(node);
      }
    return s;
  };
  struct pair_case {
    const char* what;
    line_surface slave, master;
    bool square;
    bool coarser;
  };
  const pair_case cases[] = {
      {"footing finer than the wider ground", {0, 1, 0, 5}, {0, 4, 0, 9}, false, false},
      {"footing coarser than the ground under it", {0, 1, 0, 3}, {0, 4, 0, 17}, false, true},
      {"the same across an open gap", {0, 1, 0.1, 3}, {0, 4, 0, 17}, false, true},
      {"matching nodes", {0, 1, 0, 5}, {0, 1, 0, 5}, false, false},
      {"3D footing finer than the wider ground", {0, 1, 0, 3}, {0, 4, 0, 5}, true, false},
      {"3D footing coarser than the ground under it", {0, 1, 0, 2}, {0, 2, 0, 5}, true, true},
  };
  for (const pair_case& c : cases) {
    mdb.nodes.clear();
    const surface_obj slave = surface(c.slave, c.square);
    const surface_obj master = surface(c.master, c.square);
    EXPECT_EQ(slave_coarser_where_they_meet(test::contact_ctx(), slave, master), c.coarser) << c.what;
  }
  mdb.nodes.clear();
}
