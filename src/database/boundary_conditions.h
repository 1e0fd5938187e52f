// Boundary-condition blocks, linear constraint blocks and connector elements of a step.
// Stored positions are 0-based, -1 meaning none.
#pragma once
#include <string>
#include <vector>

namespace radide {

// Kind of a boundary-condition block.
enum bc_kind : int {
  bc_value = 0,             // prescribed value (also OP=NEW, OP=MOD)
  bc_velocity = 1,
  bc_acceleration = 2,
  bc_hydrostatic = 3,
  bc_contact_pressure = 4,
  bc_increment = 5,
};

// One data line of a boundary-condition block.
struct bc_sets_ty {
  std::string name;        // node-set name
  std::string dof;         // U1, U2, U3, PW, PA, W1, ...
  double value = 0.0;      // prescribed value; HYDROSTATIC: the pressure gradient
  int set = -1;            // index of the node set in mdb.nsets
  double value_ref = 0.0;  // HYDROSTATIC: coordinate of zero pressure
};

// One *BOUNDARY or *UBOUNDARY block.
struct boundary_conditions_ty {
  std::string amplitude_name = "Default";  // AMPL option, "Default" without it
  int user = 0;                            // 1 for *UBOUNDARY
  int n_sets = 0;                          // entries in `sets`
  int amplitude = -1;  // -1 factor 1, 0 DEFAULT ramp, else index in `amplitudes`
  int kind = bc_value;
  std::vector<bc_sets_ty> sets;

  // Appends an entry with blank name and dof, value 0 and set 0; the caller fills it and
  // keeps n_sets.
  void append_boundary_condition_set();
};

// One term of a constraint: global equation numbers and their coefficients.
struct equation_base_ty {
  std::vector<int> dofs;
  std::vector<double> coefficients;
};

// One *EQUATION block or one direction of a *RIGIDBODY block.
struct equation_ty {
  std::string kind;                // EQUALDOF, EQUATION, RIGIDBODY-TRANSLATION, RIGIDBODY-ROTATION
  std::vector<std::string> dofs;   // one or two names
  std::vector<equation_base_ty> terms;  // filled by the constraint completion
  std::vector<int> sets;           // indices in mdb.nsets
  double penalty = 100.0;          // imposed with min(penalty, 1e8) x largest matrix entry
  int violation_warned = 0;        // 1 once the run has warned that the penalty lets it open
};

// A spring and dashpot between the nodes of two node sets, paired by position.
struct connector_element_ty {
  std::vector<std::string> dofs;         // the one degree-of-freedom name
  std::vector<equation_base_ty> terms;   // one per node pair, filled by the constraint completion
  std::vector<int> sets;                 // indices in mdb.nsets of the two sets
  double stiffness = 0.0;
  double damping = 0.0;                  // used in dynamic steps
};

}  // namespace radide
