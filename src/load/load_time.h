// Load magnitudes over time and concentrated nodal loads.
//
// Every load record holds the value the deck gave (`magnitude`) and its value at the current
// time of the step (`current`), which every user of a load reads. Positions are 0-based: node
// and element positions in mdb.nodes and element.no, entries of element vectors from 0.
#pragma once
#include <span>

#include "database/loads.h"
#include "database/step.h"

namespace radide {

// Sets `current` of every distributed load, concentrated load, mass point, penalty factor and
// body force of the step at its step time t (step.time.t, step end step.time.t_end): INSTANT
// (amplitude -1) the magnitude, the DEFAULT ramp (amplitude 0) magnitude * t / t_end, any other
// amplitude magnitude * its current value, except the compliant base labels (COMPLIANT,
// COMPLIANT0, COMPLIANT-S, COMPLIANT0-S), which take the amplitude's value itself: it is the
// incoming velocity, the magnitude being the dashpot coefficient. The driver calls it once per
// increment after it has evaluated the amplitudes at the same time.
void get_load_at_time(step_ty& step);

// Writes the load's current value into the element vector of element `element` (position in
// element.no) at the solid displacement U<component> of node `node` (position in mdb.nodes, one of
// the element's nodes): entry p * ndof_node + slot, p the node's first place in the element's
// node list. Every other entry keeps what the caller put there. A component outside 1 .. model
// dimension, or an element type without that displacement, stops the run naming the node: a
// concentrated load never lands on a pressure entry.
void get_concentrated_load(const concentrated_load_ty& load, int element, int node, std::span<double> vector);

}  // namespace radide
