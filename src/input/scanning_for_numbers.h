// The counting pass: one read of the internal deck that fixes the size of every model list
// before any keyword reader runs.
#pragma once
#include <vector>

#include "input/deck_cursor.h"

namespace radide {

// What the counting pass finds. Keyword lines are recognised by their keyword (the text before
// the first comma) and counted outside step blocks only.
struct deck_counts {
  int n_instances = 0;
  int n_parts = 0;
  int n_nsets = 0;               // *NSET blocks, plus one per rigid-body reference node
  int n_elsets = 0;
  int n_sections = 0;            // *SOLIDSECTION
  int n_user_elements = 0;
  int n_surfaces = 0;
  int n_interactions = 0;
  int n_fluid_interactions = 0;
  int n_contact_pairs = 0;
  int n_amplitudes = 0;          // the DEFAULT ramp of the first line included
  int n_materials = 0;
  int n_swrc = 0;
  int n_statev_conditions = 0;   // *INITIALCONDITIONS with TYPE=STATEVARIABLES
  int n_nodes = 0;               // deck nodes + rigid-body reference nodes + converted-element nodes
  int n_nodes_input = 0;         // node data lines of the deck
  int n_elements = 0;
  int ndim = 2;                  // 3 once an element type of dimension 3 is met
  int n_converted_elements = 0;  // elements turned into 27-node types
  int n_added_per_element = 0;   // 7 (20-node hexahedra) or 19 (8-node hexahedra)
  int n_rigid_nodes = 0;         // largest number of rigid bodies of one step
  int objects_in_part = 0;       // 1: nodes stand inside the *PART blocks, 0: inside instances
  std::vector<int> part_nodes;     // nodes of each part (n_parts entries)
  std::vector<int> part_elements;  // elements of each part (n_parts entries)
  struct step_count {
    int n_equations = 0;         // *EQUATION lines + 2 ndim per *RIGIDBODY line
    int n_rigid_bodies = 0;
  };
  std::vector<step_count> steps;
  int restart_step = 0;          // STEP= of the last *RESTARTREAD / *PFEMREAD line, 0 when none
  int restart_submodel = 0;      // that line carries SUBMODEL
  int pfem_read = 0;             // that line is *PFEMREAD
  bool conversion = false;       // the 27-node conversion takes place (warning issued)
};

// Reads the deck from its first line to its end (rewinding it first) and returns the counts.
// Stops the run on an unknown element type, on parts without instances and on a conversion
// to 27-node types that does not take every element.
deck_counts scanning_for_numbers(deck_cursor& deck);

}  // namespace radide
