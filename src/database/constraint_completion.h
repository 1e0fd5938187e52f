// Completion of the linear constraints of the steps after input: every *EQUATION, *RIGIDBODY
// and *CONNECTORELEMENT entry, read as references to node sets, becomes its list of terms on
// global equation numbers (0-based) with one coefficient each: two entries per node pair, and
// for a rigid body one relation per body node and direction between the body node, the
// reference node and the rotation carried by the ghost node.
#pragma once
#include <span>
#include <vector>

namespace radide {

// Turns the set references of every equation and connector element of every step into terms.
// Runs once, after the database completion (equation numbers) and after the coordinates of the
// program-made nodes are known. Stops the run for EQUALDOF sets of different sizes, for an
// EQUALDOF pairing that maps two master nodes onto one slave node, for a node that lacks the
// constrained degree of freedom, and for a rigid body without a reference node.
void complete_constraints();

// Nearest-node pairing: entry k of the result is the member of `first` (node positions)
// nearest to member k of `second`. Among equally near members the first in list order wins;
// distances that are not numbers are passed over, and when none is a number the first member
// is taken. `first` must not be empty.
std::vector<int> pair_node_sets(std::span<const int> first, std::span<const int> second);

}  // namespace radide
