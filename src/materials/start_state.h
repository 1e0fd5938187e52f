// The start state of the integration points as the models see it: the state variables a model
// derives on its first call from the initial conditions alone (a preconsolidation pressure bounded
// by the yield surface through the initial stress, an overconsolidation ratio, a void ratio taken
// from it, ...). The results of increment 0 show them, and leave out what is not known before the
// first increment; the analysis itself starts from the state variables the initial conditions
// set, and the first call derives them again.
#pragma once
#include <vector>

namespace radide {

struct element_ty;
struct model_database;
struct initial_state_ty;

// The converged state variables that derive_start_state replaced: per element, per point, the
// values before (an element whose model derives nothing keeps an empty list); the same for the
// element variables.
struct replaced_state_variables {
  std::vector<std::vector<std::vector<double>>> statev;
  std::vector<std::vector<std::vector<double>>> svars;
};

// Writes into the converged point records of every element whose model derives a start state
// the state variables derived from the record's stress (the model's part: the phantom elastic
// and viscous parts removed) and state variables, and lists in elements.statev_unknown_at_start
// those not known before the first increment: of a user material the ones no initial condition
// gives the element, of a model that derives them from the element's suction data the ones it
// names (start_state_from_suction) in elements that hand such data over, and a state variable
// that its model cannot derive from the given state (no number: the point keeps its initial
// value), and in elements.svars_unknown_at_start the elements with suction data and the
// pressure-only elements, whose element variables their first increment sets. The saturated
// coupled types show their effective saturation, 1 at every point. state_conditions are the
// deck's initial conditions of state variables. Returns what it replaced.
replaced_state_variables derive_start_state(element_ty& elements, const model_database& model,
                                            const std::vector<initial_state_ty>& state_conditions);
// Puts the replaced state variables back and clears the list of unknown ones.
void restore_start_state(element_ty& elements, const replaced_state_variables& replaced);

}  // namespace radide
