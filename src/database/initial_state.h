// Initial-state records: the *INITIAL CONDITIONS blocks of the deck, one block per TYPE, held as
// cdb.initial_state. Filled by the initial-condition reader, read when the analysis starts.
#pragma once
#include <string>
#include <vector>

namespace radide {

// One data line of a block.
struct initial_state_set_ty {
  std::string name;         // node set (pore pressures), element set, or interaction (CONTACT)
  int set_index = -1;       // index in mdb.nsets (pore pressures) or mdb.elsets (other types)
  std::string variable;     // state-variable name (STATEVARIABLES DEFAULT and FLUCTUATION)
  int variable_index = -1;  // 0-based index of that variable in the model's state vector
  std::vector<double> values;  // the numbers of the line, in order
  // FLUCTUATION: the random field drawn for the line's points, once per analysis (empty until
  // then); a set-up that is repeated, for a first increment cut back, writes it again.
  std::vector<double> field;
};

// One block (one TYPE).
struct initial_state_ty {
  int defined = 0;   // 1 once a block of this type was read
  std::string kind;  // "DEFAULT", "USER", "GEOSTATIC", "HOMOGENEOUS" or "FLUCTUATION"
  std::vector<initial_state_set_ty> sets;  // one record per data line
};

// All initial conditions of the deck. Declare the cdb member as `radide::initial_state
// initial_state;` (the member shares the type's name).
struct initial_state {
  initial_state_ty void_ratio;           // TYPE=VOIDRATIO
  initial_state_ty stress;               // TYPE=STRESS
  initial_state_ty pore_water_pressure;  // TYPE=POREWATERPRESSURE
  initial_state_ty pore_air_pressure;    // TYPE=POREAIRPRESSURE
  initial_state_ty contact_state;        // TYPE=CONTACT
  std::vector<initial_state_ty> state_variables;  // TYPE=STATEVARIABLES, one per block
};

}  // namespace radide
