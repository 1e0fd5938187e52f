// Load records of a step: concentrated and distributed loads, body forces, mass points, nodal
// dynamic forces, contact penalty factors and reaction forces.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "database/deck_place.h"
#include "database/distributed_load_kinds.h"

namespace radide {

// Common part of every load. Stored positions are 0-based, -1 meaning none.
struct load_ty {
  std::string name;        // node set, element set, surface or contact slave surface
  int set = -1;            // index of that set in mdb.nsets / mdb.elsets / contact surfaces
  int amplitude = -1;      // -1 INSTANT (full value), 0 DEFAULT ramp, else index in `amplitudes`
  double magnitude = 0.0;  // value of the data line
  double current = 0.0;    // value at the current time, set by the load evaluation
  int user = 0;            // 1: the user load routine supplies the value (*DLOAD, USER)
};

// *CLOAD: `current` acts on degree of freedom `component` of every node of the set.
struct concentrated_load_ty : load_ty {
  std::string label;  // "1", "2" or "3" as written
  int component = 0;  // 1, 2 or 3
};

// *DLOAD (element-set labels Pi, PiW, Di, SWPi, SWPiW, COMPLIANT, COMPLIANT0 with the face in
// `face`) and *DSLOAD (surface labels P, SWP, SPRING-N, SPRING-T, FLOW-W, DRAINAGE-W,
// COMPLIANT-S, COMPLIANT0-S).
struct distributed_load_ty : load_ty {
  dload_kind kind = dload_kind::unknown;  // from the label; dload_label gives its text
  int parameter = 0;  // integer after the label for the labels that take one
  int face = 0;       // element face (from the digit of the deck's label)
  deck_place place;   // the data line, for the checks against the model's elements
};

// *BODYFORCE: every element of the set gets `direction` and `current` added to its magnitude.
struct body_force_ty : load_ty {
  std::string label;                     // GRAV
  std::array<double, 3> direction{};     // direction vector of the force
};

// *MASSPOINT: point mass `current` on degree of freedom `component` of every node of the set.
struct mass_point_ty : load_ty {
  std::string label;  // "1", "2" or "3"
  int component = 0;
};

// *NODALDYNAMICFORCE: the node set whose nodal dynamic forces (from restart data) are applied.
struct dynamic_force_ty : load_ty {};

// *CONTACTPENALTY: penalty factor of the contacts whose slave surface is `set`.
struct penalty_factor_ty : load_ty {
  int shear = 0;      // 1 with the SHEAR option
  int stiffness = 0;  // 1 with the STIFFNESS option
};

// *REACTIONFORCE (save 0) applies the forces saved by a *SAVEREACTIONFORCE (save 1) entry
// with the same set and dof.
struct reaction_force_ty : load_ty {
  std::string label;           // "1", "2", "3", "W1", "W2" or "W3"
  std::string dof;             // "U1", "U2", "U3", "W1", "W2" or "W3"
  std::vector<double> values;  // ndim entries per node of the set, in set order
  int save = 0;                // 1 for *SAVEREACTIONFORCE
};

}  // namespace radide
