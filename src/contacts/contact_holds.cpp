#include "contacts/contact_holds.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "contacts/contact_laws.h"
#include "database/contact_records.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The clearance of the node's interaction: the normal gap at which its point closes.
double held_clearance(const contact_obj& records, const contact_node_obj& node) {
  const int i = node.interaction_index;
  return i >= 0 && at(i) < records.options.size() ? records.options[at(i)].clearance : 0.0;
}

// A point of surface s was closed by its contact law at its last evaluation: pressed, or within
// the clearance. A point that a first solve held open within reach (status closed at zero
// pressure, its gap beyond the clearance) does not count. Where the contact points are not the
// nodes (segment-to-segment pairs, whose points lie inside the segments), a node's gap is not
// that of a point the law closed: only a pressed node counts there.
bool surface_supported(const contact_obj& records, int s, double clearance, bool points_at_nodes) {
  const std::vector<contact_node_obj>& nodes = records.surfaces[at(s)].nodes;
  return std::any_of(nodes.begin(), nodes.end(), [clearance, points_at_nodes](const contact_node_obj& n) {
    const bool pressed = !n.stress.empty() && n.stress[0] > 0.0;
    const bool touching = points_at_nodes && !n.gap.empty() && n.gap[0] <= clearance + 1e-12;
    return n.status == 1 && (pressed || touching);
  });
}

// The held points of slave surface s (closed stiffness at zero pressure) have moved apart from
// the other surface since the evaluation before: none came closer and at least one opened
// further. A body that settles onto the other surface comes closer in each solve; one that its
// own supports or loads lift off moves away, and holding it would tie it to the other body by a
// stiffness without a force, so that the increment never comes into balance. `closing` tells
// whether the held points came closer on the whole (a curved body bends as the held points take
// its load, so that some of them may open a little while it comes down), and `smallest` is the
// smallest opening of the held points beyond the clearance. Records the gaps of this evaluation
// for the next test.
bool held_points_separating(contact_obj& records, int s, int iteration, double clearance, bool& closing,
                            double& approach, double& smallest) {
  // Gap changes below this fraction of a face's length are rounding.
  constexpr double rounding = 1e-9;
  bool opened = false, closer = false;
  smallest = std::numeric_limits<double>::infinity();
  double total_change = 0.0, total_length = 0.0;
  for (contact_node_obj& n : records.surfaces[at(s)].nodes) {
    if (n.gap.empty()) continue;
    if (iteration > 1 && contact_point_held(records, n) && n.length > 0.0) {
      const double change = n.gap[0] - n.holds.gap_before;
      if (change < -rounding * n.length) closer = true;
      if (change > rounding * n.length) opened = true;
      smallest = std::min(smallest, n.gap[0] - clearance);
      total_change += change;
      total_length += n.length;
    }
    n.holds.gap_before = n.gap[0];
  }
  closing = total_change < -rounding * total_length;
  approach = -total_change;
  return opened && !closer;
}

// A curved face that touches the other at one point has its integration points open by a
// fraction of the face's length that grows with the face's length over the radius: within
// reach_fraction of the length the first solve of an increment takes their stiffness, and so
// do the later solves as long as the law closes no point of the pair; the first solve may leave
// them all just open, and without their stiffness the next would find the body floating. Held
// points carry no force, so the converged state is that of the law.
constexpr double reach_fraction = 2e-2;

// Solves that must bring a floating body's held points closer before they pull it down. A body
// that settles under its load onto the held stiffness comes down by about the same amount (its
// load over the penalty) in each solve; one that the iterations bring into balance by
// themselves (a ground springing back under a body lifted off it, with the geometry followed)
// comes closer by less and less. A solve counts when it brings the points at least this share of
// the approach of the solve before.
constexpr int settling_solves = 2;
constexpr double steady_approach = 0.5;

// A point of a slave face under a law with adhesion that keeps changing between open and closed
// at a pressure below the adhesion late in an increment is held open for its rest. Where such a
// point hovers at the edge of the contact its state can alternate: closed, its shear (the
// adhesion at least, more than its pressure) lifts it off; open, without shear, it comes down
// again. The law jumps by the adhesion as the pressure vanishes and has no state in balance
// there, and Newton cycles. Held open, the point carries neither pressure nor adhesion: of the
// law's two branches the one that adds no force the point may not have. A point that closes
// under more pressure, or without adhesion (the traction vanishes with the pressure), is still
// on its way and not held. Changes count from the iteration after the first corrections have
// settled the bodies, and the hold acts past the fifth iteration, where the contact test takes
// the contact state as it is.
constexpr int flips_counted_from = 3;
constexpr int held_open_after = 5;
constexpr int flips_to_hold = 2;
// A point that opens again in the increment, after it had opened and closed once, keeps its
// closed normal stiffness, at zero pressure, for one more solve. That solve balances the bodies
// with the point held where it opened; released in the next, the point moves by what is left
// of the imbalance only. Without the hold a point at the edge of the contact, pressed deep into
// the other surface by a solve that did not see it open, is flung open by the next solve and
// then drops deep again without its stiffness, by turns, and Newton cycles. A point that opens
// once is on its way and is released at once (held, the next solve would move it by more than
// the held one, as if the iteration diverged). The held point counts as open: its force, zero,
// is that of an open point, so the residual and the contact test see it as it is, and only the
// solve sees its stiffness.
constexpr int openings_to_hold_stiffness = 2;

int* point_flip_record(std::vector<int>& records, int element) {
  for (std::size_t r = 0; r + contact_point_flip_record <= records.size(); r += contact_point_flip_record)
    if (records[r] == element) return &records[r + 1];
  records.insert(records.end(), {element, -1, 0, 0});
  return &records[records.size() - contact_point_flip_record + 1];
}

}  // namespace

bool contact_point_held(const contact_obj& records, const contact_node_obj& node) {
  // Within the closing tolerance of the normal laws a point is closed by the law itself.
  constexpr double closing_tolerance = 1e-12;
  const bool pressed = !node.stress.empty() && node.stress[0] > 0.0;
  return node.status == 1 && !pressed && !node.gap.empty() &&
         node.gap[0] > held_clearance(records, node) + closing_tolerance;
}

bool contact_point_was_held(const contact_node_obj& node) {
  return node.status_iter == 1 && (node.stress_iter.empty() || node.stress_iter[0] == 0.0) && node.penetration > 0.0;
}

void update_pair_holds(contact_obj& records, int slave, int master, int iteration, double clearance,
                       bool points_at_nodes) {
  contact_pair_holds& s = records.surfaces[at(slave)].holds;
  contact_pair_holds& m = records.surfaces[at(master)].holds;
  // A pair whose held points moved apart is not held again before the next increment.
  if (iteration == 0) {
    s.released = 0;
    m.released = 0;
  }
  bool closing = false;
  double approach = 0.0, smallest = 0.0;
  if (held_points_separating(records, slave, iteration, clearance, closing, approach, smallest)) {
    s.released = 1;
    m.released = 1;
  }
  // A floating body whose held points come closer steadily in two solves is settling under its
  // load, not held by its supports: it is pulled onto the other surface, once in the increment.
  if (iteration == 0) {
    s.closing_solves = 0;
    s.last_approach = 0.0;
  }
  if (closing) {
    const bool steady = s.closing_solves == 0 || approach >= steady_approach * s.last_approach;
    s.closing_solves = steady ? s.closing_solves + 1 : 0;
    s.last_approach = approach;
  }
  const double descent = closing && s.closing_solves == settling_solves ? smallest : 0.0;
  s.held_descent = descent;
  m.held_descent = descent;
  const int floating =
      iteration > 0 && s.released == 0 && !surface_supported(records, slave, clearance, points_at_nodes) &&
              !surface_supported(records, master, clearance, points_at_nodes)
          ? 1
          : 0;
  s.floating = floating;
  m.floating = floating;
}

bool contact_pulls_a_body(const contact_obj& records) {
  return std::any_of(records.surfaces.begin(), records.surfaces.end(),
                     [](const surface_obj& s) { return s.holds.held_descent > 0.0; });
}

contact_reach contact_hold_reach(const contact_pair_holds& holds, int iteration, double length) {
  const bool floating = iteration == 0 || holds.floating == 1;
  contact_reach r;
  r.reach = floating ? reach_fraction * length : 0.0;
  r.descent = iteration > 0 && floating ? holds.held_descent : 0.0;
  return r;
}

bool held_within_reach(double& pressure, std::span<double> tangent, int& status, double overclosure,
                       const contact_model_obj& model) {
  if (!(model.reach_at_start > 0.0 && overclosure >= -model.reach_at_start)) return false;
  pressure = -model.penalty * model.held_descent;
  tangent[0] = model.penalty;
  status = 1;
  return true;
}

contact_point_flips follow_point_flips(contact_node_obj& node, int element, int iteration, bool plain, int status,
                                       double pressure, double adhesion) {
  contact_point_flips out;
  int* flips = point_flip_record(node.holds.point_flips, element);
  if (iteration == 0 && plain) {
    flips[0] = -1;
    flips[1] = 0;
    flips[2] = 0;
  }
  if (flips[1] >= flips_to_hold && iteration > held_open_after) {
    out.held_open = true;
  } else if (plain) {
    const int state_now = status != 1 ? 0 : pressure < adhesion ? 1 : 2;
    if (state_now == 0 && flips[0] > 0) out.keeps_stiffness = ++flips[2] >= openings_to_hold_stiffness;
    if (flips[0] >= 0 && (state_now == 0) != (flips[0] == 0) && adhesion > 0.0) {
      ++(state_now == 0 ? node.holds.points_opened : node.holds.points_closed);
      if (iteration >= flips_counted_from && state_now + flips[0] == 1) ++flips[1];
    }
    flips[0] = state_now;
  }
  return out;
}

}  // namespace radide
