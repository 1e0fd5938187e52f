// What the contact holds while an increment finds its balance, and when it lets go: the one place
// for the holds that the contact step, the normal laws and the node-to-segment stress update
// share.
//
// - Held within reach: an open point close to the other surface takes the law's closed stiffness
//   at zero pressure in the first solve of an increment, and in later solves while no point of
//   its pair is closed by its law (the pair floats), so that a body that just touches is
//   supported.
// - Released: once the held points of a pair move apart, the pair is not held before the next
//   increment.
// - Pulled: a floating body whose held points come closer in two solves is settling under its
//   load; its held points pull it down by the smallest of their gaps, once in the increment.
// - Held open: a face point under a law with adhesion that keeps changing between open and
//   closed late in an increment is held open for its rest.
// - Stiffness kept one solve: a face point that opens again after it had opened and closed keeps
//   its closed stiffness, at zero pressure, for one more solve.
//
// The records are contact_pair_holds (on both surfaces of a pair) and contact_node_holds (on
// every contact node); iterations count from 0.
#pragma once
#include <span>

#include "database/contact_records.h"

namespace radide {

struct contact_model_obj;

// A point held within reach of closing: the law's closed status and stiffness at zero pressure,
// with its normal gap still beyond the clearance of its interaction (in `records`' options).
bool contact_point_held(const contact_obj& records, const contact_node_obj& node);

// The point was held so at the previous contact-convergence test of the increment.
bool contact_point_was_held(const contact_node_obj& node);

// The holds of the pair of slave surface `slave` and master surface `master` of `records` before
// its evaluation in iteration `iteration`: released once its held points move apart, pulled once
// they came closer in two solves, floating while no point of either surface is closed by its law.
// Writes the pair's records on both surfaces and the slave nodes' gap_before. `points_at_nodes`:
// the pair's contact points are its nodes (node to segment, node to node), so that a node within
// the clearance was closed by its law; false for segment-to-segment pairs.
void update_pair_holds(contact_obj& records, int slave, int master, int iteration, double clearance,
                       bool points_at_nodes = true);

// A floating body is pulled onto the other surface in this evaluation: a pair of `records` has
// its held descent set.
bool contact_pulls_a_body(const contact_obj& records);

// How far an open point of slave surface holds `holds`, of face length `length`, is held within
// reach in iteration `iteration` (0: not held), and by how much it pulls its body down.
struct contact_reach {
  double reach = 0.0;
  double descent = 0.0;
};
contact_reach contact_hold_reach(const contact_pair_holds& holds, int iteration, double length);

// The normal laws' hold: an open point whose overclosure is within the model's reach_at_start
// takes the closed stiffness, the pull penalty * held_descent and the closed status; false, with
// nothing written, beyond it.
bool held_within_reach(double& pressure, std::span<double> tangent, int& status, double overclosure,
                       const contact_model_obj& model);

// The flips of the point of the slave face of element `element` around `node`, after its law
// gave `status` and the normal stress `pressure` under the adhesion `adhesion`; `plain` for the
// unperturbed evaluation (only that one is counted). held_open: the point is held open for the
// rest of the increment; keeps_stiffness: it has just opened again and keeps its closed
// stiffness for one solve.
struct contact_point_flips {
  bool held_open = false;
  bool keeps_stiffness = false;
};
contact_point_flips follow_point_flips(contact_node_obj& node, int element, int iteration, bool plain, int status,
                                       double pressure, double adhesion);

}  // namespace radide
