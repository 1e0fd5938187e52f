// Contact driver: the contact set-up before the first step that evaluates contact, the contact
// contribution of every equilibrium iteration with its contact-iteration protocol, and the
// converged contact state after every accepted increment.
//
// Pairings, surfaces, steps and contact nodes are 0-based positions; iterations count from 0,
// increments from 1. The points of a surface pair are the slave surface's contact nodes in list
// order, then the master's.
//
// The protocol with the analysis driver (its side is `contact_step`): at the start of every
// increment contact_status = -1 and the previous status = -1. In each iteration that reaches the
// contact step the status becomes -1 when the previous one is 0; after `add_contact` it becomes
// 0 when no contact iteration was demanded (unless it is -1), 2 when one was demanded and it was
// -1, and status + 1 when one was demanded and it was positive. -1: no contact iteration pending;
// 0: one has just ended and one more equilibrium iteration is required; 2 or more: a series is
// running, status - 1 counting the iterations that demanded one. The increment may end only with
// status -1.
#pragma once
#include <span>

#include "contacts/contact_context.h"

namespace radide {

struct surface_obj;

// Stops the run before the analysis when a discretisation that the deck's pairings need is
// missing from the context's services.
void contact_check_services(const contact_context& ctx);

// Contact set-up: surface lists, one convergence record per pairing, general contact, the merging
// of pairings that share nodes, the water flags, and the initial state and closest-node search
// of every contact node (on the context's threads). Warns when a slave surface has fewer nodes than
// its master where the two meet.
void initialize_contact_pair(const contact_context& ctx);
// Whether the slave surface has fewer nodes than its master where the two meet: the nodes of
// each inside the box both surfaces span (along an axis on which they do not overlap, the gap
// across an open contact, the box takes both extents).
bool slave_coarser_where_they_meet(const contact_context& ctx, const surface_obj& slave, const surface_obj& master);
// True when the model has pairings and one of them has not been evaluated yet, so that the
// set-up is due at the start of a step.
bool contact_setup_due(const contact_context& ctx);

// A run restarted from saved results continues from the converged contact state read with them:
// every contact node takes its converged displacement from u0, so that the closest-node refresh
// of the first evaluation searches again the nodes that moved since the reference configuration
// (where the set-up searched), and the pairings keep the penalty factors read.
void continue_contact_from_restart(const contact_context& ctx, std::span<const double> u0);

// The contact step of iteration `iteration`: for every pairing not merged into another, every
// surface pair's soil state refresh and discretisation, then the convergence test of the pairing
// (not in explicit steps). contact_iteration ends as 1 when any pairing demanded another contact
// iteration. A contact entry missing from the matrix pattern warns once per pairing and call.
// The pairings, surfaces and interactions are the context's records, `istep` its step.
void add_contact(const contact_context& ctx, int iteration, int istep, int increment, int& contact_status,
                 int& contact_iteration);

// Caller's side of the protocol for one iteration: resets a status of 0 left by the previous
// iteration, calls add_contact with the context (of step `istep`) and advances the status from
// the demand.
void contact_step(const contact_context& ctx, int iteration, int istep, int increment, int& contact_status,
                  int previous_status, int& contact_iteration);

// Makes the current state of every contact node the converged one, with its total displacement
// read from `u0` (0-based equation numbers).
void save_contact_contribution(const contact_context& ctx, std::span<const double> u0);

}  // namespace radide
