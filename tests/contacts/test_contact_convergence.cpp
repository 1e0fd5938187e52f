// Contact convergence test of one pairing of 200 points (100 slave, 100 master contact nodes):
// the 0.5 % threshold, closed points that start or stop sliding, the iteration limit, the
// settling test, the bookkeeping of augmented-Lagrange points and the message-file block.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "contacts/contact_convergence.h"
#include "database/contact_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

class ContactConvergence : public testing::Test {
 protected:
  void SetUp() override {
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(200);
    for (int n = 0; n < 200; ++n) mdb.nodes[static_cast<std::size_t>(n)].label = n + 1;
    contact = contact_obj{};
    contact.surfaces.resize(2);
    for (int s = 0; s < 2; ++s) {
      surface_obj& surf = contact.surfaces[static_cast<std::size_t>(s)];
      surf.name = s == 0 ? "SLAVE" : "MASTER";
      surf.nodes.resize(100);
      for (int n = 0; n < 100; ++n) {
        surf.node_labels.push_back(100 * s + n);
        contact_node_obj& node = surf.nodes[static_cast<std::size_t>(n)];
        node.interaction = "INT";
        node.interaction_index = 0;
        node.stress.assign(2, 0.0);
        node.stress_conv.assign(2, 0.0);
        node.gap.assign(2, 0.0);
      }
    }
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    contact.options.resize(1);
    contact.pairings.resize(1);
    contact.pairings[0].surface_names = {"SLAVE", "MASTER"};
    contact.pairings[0].discretisation = contact_discretisation_kind::nts;
    test::contact_work().contact_convergence.pair.assign(1, {});
    convergence.dof_u.max_residual_hist = {1.0, 1.0, 1.0};
  }
  void TearDown() override { contact = contact_obj{}; }

  contact_node_obj& node(int s, int n) {
    return contact.surfaces[static_cast<std::size_t>(s)].nodes[static_cast<std::size_t>(n)];
  }
  // Closes `count` slave points.
  void close(int count) {
    for (int n = 0; n < count; ++n) node(0, n).status = 1;
  }
  int test(int iteration, int report_flag = 1, int master = 1) {
    report_contact_iter(test::contact_ctx(), iteration, 3, contact_status, contact_iteration, master, 0, report_flag,
                        1);
    return contact_iteration;
  }
  int contact_status = 2;
  int contact_iteration = -1;
};

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string text(1 << 14, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  return text;
}

}  // namespace

TEST_F(ContactConvergence, ThresholdOfHalfAPercent) {
  close(1);
  EXPECT_EQ(test(0), 0);  // 1 of 200: exactly 0.5 %
  EXPECT_EQ(node(0, 0).state_change, 1);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].not_converged, 0);

  SetUp();
  close(2);
  EXPECT_EQ(test(0), 1);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].not_converged, 1);
  // The next test counts against this one: nothing changed since.
  EXPECT_EQ(test(1), 0);
  EXPECT_EQ(node(0, 0).state_change, 0);

  // Opening counts as well, against the previous test.
  node(0, 0).status = 0;
  node(0, 1).status = 0;
  EXPECT_EQ(test(2), 1);
  EXPECT_EQ(node(0, 0).state_change, -1);
}

TEST_F(ContactConvergence, ClosedPointsThatStartOrStopSlidingChangeTheirState) {
  close(2);
  test(0);
  for (int n = 0; n < 2; ++n) node(0, n).branches.shear = 1;
  EXPECT_EQ(test(1), 0);  // sticking since the previous test: the first branch taken is no change
  node(0, 0).branches.shear = 2;
  node(0, 1).branches.shear = 2;
  EXPECT_EQ(test(2), 1);
  EXPECT_EQ(test(3), 0);  // both still slide
  node(0, 0).branches.shear = 1;
  node(0, 1).branches.shear = 0;  // lost its shear: not a stick-slip change
  EXPECT_EQ(test(4), 0);          // one of 200 is within the 0.5 %
  node(0, 1).branches.shear = 1;
  node(0, 0).branches.shear = 2;
  EXPECT_EQ(test(5), 0);  // one of 200 again: node 2 came from no shear
  // An open point's friction is not counted.
  node(0, 0).status = node(0, 1).status = 0;
  node(0, 0).status_iter = node(0, 1).status_iter = 0;
  node(0, 0).branches.shear = 1;
  node(0, 1).branches.shear = 2;
  EXPECT_EQ(test(5), 0);
}

TEST_F(ContactConvergence, NoContactIterationAfterIterationFive) {
  close(50);
  EXPECT_EQ(test(6), 0);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].not_converged, 0);
  EXPECT_EQ(contact_status, 2);
}

TEST_F(ContactConvergence, VanishingResidualSettlesTheContact) {
  close(50);
  convergence.dof_u.max_residual_hist = {1.0, 0.0, 1.0};
  EXPECT_EQ(test(0), 1);  // never in iteration 0
  // In iterations 1 and 2 the middle entry is still the residual the increment started from:
  // points that change state there are iterated on.
  close(60);
  EXPECT_EQ(test(1), 1);
  close(70);
  EXPECT_EQ(test(2), 1);
  close(80);
  EXPECT_EQ(test(3), 0);
  EXPECT_EQ(contact_status, -1);
}

TEST_F(ContactConvergence, UnsettledContactIsNamedAfterItsLastTest) {
  // Past iteration 5 no further contact iteration is asked for, but a failed increment still
  // learns which pair kept changing and how.
  contact.pairings[0].interaction = "ROUGH";
  contact.pairings[0].discretisation = contact_discretisation_kind::sts;
  close(3);
  test(5);
  for (int n = 0; n < 3; ++n) node(0, n).branches.shear = 1;
  test(6);
  const contact_convergence_obj& rec = test::contact_work().contact_convergence;
  EXPECT_EQ(unsettled_contact_note(contact, rec), "");  // nothing changed since the last test
  node(0, 0).status = 0;
  node(0, 1).branches.shear = 2;
  node(0, 2).branches.shear = 2;
  EXPECT_EQ(test(7), 0);
  EXPECT_EQ(unsettled_contact_note(contact, rec),
            "the segment-to-segment contact pair SLAVE on MASTER (interaction ROUGH) still had points changing in "
            "the last iteration: 1 between open and closed and 2 between sticking and slipping");
}

TEST_F(ContactConvergence, StatusCountOnlyWithoutReport) {
  close(2);
  EXPECT_EQ(test(1, 0, 1), 1);
  EXPECT_EQ(node(0, 1).state_change, 1);
  EXPECT_EQ(node(0, 1).status_iter, 0);  // the reference follows only a full test
  EXPECT_EQ(test(1, 0, 0), 0);           // pairs of another master surface are not examined
}

TEST_F(ContactConvergence, EmptyPairingKeepsItsMeanJacobian) {
  contact.pairings[0].surface_names.clear();
  report_contact_iter(test::contact_ctx(), 0, 1, contact_status, contact_iteration, 1, 0, 1, 0);
  EXPECT_EQ(test::contact_work().contact_convergence.pair[0].mean_jacobian, 0.0);
  EXPECT_EQ(contact_iteration, 0);
}

TEST_F(ContactConvergence, AugmentedLagrangePointsAreTracked) {
  contact.interactions[0].mechanical = "AUGMENTED_LAGRANGE";
  contact_interaction_resolve_laws(contact.interactions[0]);
  contact.interactions[0].tolerance = 0.002;
  for (int n = 0; n < 3; ++n) {
    contact_node_obj& p = node(0, n);
    p.status = p.status_conv = 1;
    p.tangent = {1e6, 0, 0, 0};
    p.jacobian = 1.0;
    p.gap[0] = -0.01 * (n + 1);
  }
  report_contact_iter(test::contact_ctx(), 0, 1, contact_status, contact_iteration, 1, 0, 1, 0);  // first evaluation
  const contact_convergence_base_obj& rec = test::contact_work().contact_convergence.pair[0];
  EXPECT_EQ(rec.aug_labels, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rec.augment, 1);
  EXPECT_DOUBLE_EQ(node(0, 2).penetration, -0.03);
  // A point that opens leaves the list with a zero entry.
  node(0, 1).gap[0] = 1.0;
  test(1);
  EXPECT_EQ(rec.aug_labels, (std::vector<int>{1, 0, 3}));
}

TEST_F(ContactConvergence, MessageFileBlock) {
  std::FILE* msg = std::tmpfile();
  report.msg_unit = msg;
  close(2);
  contact_node_obj& p = node(0, 0);
  p.tangent = {1e6, 0, 0, 0};
  p.jacobian = 0.5;
  p.stress[0] = 10.0;
  test(1);
  report.msg_unit = nullptr;
  const std::string text = read_all(msg);
  std::fclose(msg);
  // Two points closed, 5 = |10 * 0.5| the largest force change, tolerance 0.0005 * 1e6 * 0.5.
  const std::string golden =
      " \n"
      "   CONTACT ITERATION  1          IN ITERATION  1\n"
      "             Contact point changes in sum:     2\n"
      "       Points changed from closed to open:     0\n"
      "       Points changed from open to closed:     2\n"
      "                Max. Contact force change: 0.500E+01   At node:       1   <! 0.250E+03\n"
      "        Contacts have not converged because contact points changed their state\n";
  EXPECT_EQ(text, golden);
}

// A point whose contact stress is not a finite number has the largest force change, whatever its
// stiffness, and the forces have not converged (a comparison with NaN alone would pass them).
TEST_F(ContactConvergence, UndefinedContactStressIsTheLargestChange) {
  std::FILE* msg = std::tmpfile();
  report.msg_unit = msg;
  close(2);
  node(0, 1).tangent = {1e6, 0, 0, 0};
  node(0, 1).jacobian = 0.5;
  node(0, 1).stress[0] = 10.0;
  node(0, 0).tangent = {1e6, 0, 0, 0};
  node(0, 0).jacobian = 0.5;
  node(0, 0).stress[0] = std::numeric_limits<double>::quiet_NaN();
  test(1);
  report.msg_unit = nullptr;
  const std::string text = read_all(msg);
  std::fclose(msg);
  EXPECT_NE(text.find("At node:       1   <! 0.250E+03"), std::string::npos) << text;
  EXPECT_NE(text.find("          Contact forces have not converged\n"), std::string::npos) << text;
}
