// The contact holds: the flips of a face point that hold it open or keep its stiffness, the reach
// of a floating pair, and a pair released, pulled and floating by the motion of its held points.
#include <gtest/gtest.h>

#include "contacts/contact_holds.h"
#include "database/contact_records.h"

using namespace radide;

TEST(ContactHolds, FlipsUnderAdhesionHoldThePointOpen) {
  contact_node_obj node;
  constexpr double adhesion = 1.0;
  constexpr int element = 7;
  // Closed below the adhesion (1) and open (0) by turns; the opening of iteration 3 is the
  // second one, the changes of iterations 3 and 4 count.
  const int status[] = {1, 0, 1, 0, 1, 0};
  for (int it = 0; it < 6; ++it) {
    SCOPED_TRACE(it);
    // A perturbed evaluation only reads the record.
    EXPECT_FALSE(follow_point_flips(node, element, it, false, 0, 0.0, adhesion).held_open);
    const contact_point_flips f = follow_point_flips(node, element, it, true, status[it], 0.5, adhesion);
    EXPECT_FALSE(f.held_open);
    EXPECT_EQ(f.keeps_stiffness, it == 3 || it == 5);
  }
  EXPECT_EQ(node.holds.points_opened, 3);
  EXPECT_EQ(node.holds.points_closed, 2);
  // Past iteration 5 the point is held open, in plain and perturbed evaluations alike.
  EXPECT_TRUE(follow_point_flips(node, element, 6, false, 1, 0.5, adhesion).held_open);
  EXPECT_TRUE(follow_point_flips(node, element, 6, true, 1, 0.5, adhesion).held_open);
  // Another face's point around the node keeps its own record; a new increment starts afresh.
  EXPECT_FALSE(follow_point_flips(node, element + 1, 6, true, 1, 0.5, adhesion).held_open);
  EXPECT_FALSE(follow_point_flips(node, element, 0, true, 1, 0.5, adhesion).held_open);
  EXPECT_EQ(node.holds.point_flips.size(), 2 * contact_point_flip_record);

  // Without adhesion, or closing under more than the adhesion, a point is on its way: no hold.
  for (const double a : {0.0, 0.1}) {
    contact_node_obj n;
    for (int it = 0; it < 8; ++it)
      EXPECT_FALSE(follow_point_flips(n, element, it, true, it % 2 == 0 ? 1 : 0, 0.5, a).held_open);
    // Changes under adhesion are counted for the contact test all the same.
    EXPECT_EQ(n.holds.points_opened + n.holds.points_closed, a > 0.0 ? 7 : 0);
  }
}

TEST(ContactHolds, ReachOfAFloatingPair) {
  contact_pair_holds h;
  h.held_descent = 0.3;
  const contact_reach first = contact_hold_reach(h, 0, 2.0);
  EXPECT_DOUBLE_EQ(first.reach, 0.04);
  EXPECT_EQ(first.descent, 0.0);  // no pull in the first solve
  EXPECT_EQ(contact_hold_reach(h, 1, 2.0).reach, 0.0);  // supported: not held
  h.floating = 1;
  const contact_reach later = contact_hold_reach(h, 2, 2.0);
  EXPECT_DOUBLE_EQ(later.reach, 0.04);
  EXPECT_EQ(later.descent, 0.3);
}

TEST(ContactHolds, PairPulledWhileSettlingAndReleasedWhenItLifts) {
  contact = contact_obj{};
  contact.surfaces.resize(2);
  for (surface_obj& s : contact.surfaces) {
    s.nodes.resize(2);
    for (contact_node_obj& n : s.nodes) {
      n.status = 1;  // held: closed status at zero pressure, open gap
      n.stress = {0.0, 0.0};
      n.length = 1.0;
    }
  }
  const auto set_gaps = [](double a, double b) {
    contact.surfaces[0].nodes[0].gap = {a, 0.0};
    contact.surfaces[0].nodes[1].gap = {b, 0.0};
  };
  const contact_pair_holds& s = contact.surfaces[0].holds;
  const contact_pair_holds& m = contact.surfaces[1].holds;
  set_gaps(0.010, 0.020);
  update_pair_holds(contact, 0, 1, 0, 0.0);
  EXPECT_EQ(s.floating, 0);
  set_gaps(0.008, 0.018);
  update_pair_holds(contact, 0, 1, 1, 0.0);  // the gaps are compared from the second solve on
  EXPECT_EQ(s.closing_solves, 0);
  EXPECT_EQ(s.floating, 1);
  set_gaps(0.006, 0.016);
  update_pair_holds(contact, 0, 1, 2, 0.0);
  EXPECT_EQ(s.closing_solves, 1);
  EXPECT_EQ(s.held_descent, 0.0);
  set_gaps(0.004, 0.015);
  update_pair_holds(contact, 0, 1, 3, 0.0);  // closer in two solves: pulled by the smallest gap
  EXPECT_EQ(s.closing_solves, 2);
  EXPECT_DOUBLE_EQ(s.held_descent, 0.004);
  EXPECT_DOUBLE_EQ(m.held_descent, 0.004);
  EXPECT_EQ(m.floating, 1);
  set_gaps(0.005, 0.016);
  update_pair_holds(contact, 0, 1, 4, 0.0);  // moving apart: released, no longer floating
  EXPECT_EQ(s.released, 1);
  EXPECT_EQ(m.released, 1);
  EXPECT_EQ(s.floating, 0);
  EXPECT_EQ(s.held_descent, 0.0);
  // Points that come closer by less and less (the iterations bringing the bodies into balance,
  // not a body settling onto the held stiffness) are not pulled.
  update_pair_holds(contact, 0, 1, 0, 0.0);
  set_gaps(0.010, 0.020);
  update_pair_holds(contact, 0, 1, 1, 0.0);
  set_gaps(0.006, 0.016);
  update_pair_holds(contact, 0, 1, 2, 0.0);
  set_gaps(0.0059, 0.0159);
  update_pair_holds(contact, 0, 1, 3, 0.0);
  set_gaps(0.0058, 0.0158);
  update_pair_holds(contact, 0, 1, 4, 0.0);
  EXPECT_EQ(s.closing_solves, 1);
  EXPECT_EQ(s.held_descent, 0.0);
  // Once a point is closed by its law the pair is supported.
  update_pair_holds(contact, 0, 1, 0, 0.0);
  EXPECT_EQ(s.released, 0);
  contact.surfaces[1].nodes[0].stress[0] = 5.0;
  set_gaps(0.004, 0.014);
  update_pair_holds(contact, 0, 1, 2, 0.0);
  EXPECT_EQ(s.floating, 0);
  contact = contact_obj{};
}
