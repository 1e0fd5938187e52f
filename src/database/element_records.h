// Element records: integration-point states, the element record with its persistent state and
// the work arrays of one evaluation, and the element container `element`.
//
// Positions are 0-based: `nodes` holds node positions in mdb.nodes, `dof_map` 0-based equation
// numbers, `material` an index in mdb.materials, `itype` an index in lib.element_names (see
// element_type_of). Element labels are mapped to positions through element.label_map.
#pragma once
#include <array>
#include <span>
#include <vector>

#include "database/model_database.h"
#include "database/step.h"

namespace radide {

using deformation_gradient = std::array<std::array<double, 3>, 3>;

inline constexpr deformation_gradient identity_defgrad{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// State of one integration point. Stress and strain in Voigt order 11, 22, 33, 12 (13, 23),
// stress tension positive, strain with doubled shear components.
struct integration_point_obj {
  double void_ratio = 0.0;
  std::vector<double> stress;          // ntens
  std::vector<double> strain;          // nstrain
  std::vector<double> stress_phantom;  // ntens; only when the material has phantom elasticity
  std::vector<double> stress_viscous;  // ntens; only when the material has phantom viscosity
  std::vector<double> statev;          // nstatev of the material's model
  std::vector<double> svars;           // nsvars of the element type, named by svars_names
  deformation_gradient defgrad = identity_defgrad;
};

// State at one point of a type's second (selective) integration rule.
struct element_aux_state_ty {
  std::vector<double> strain;  // nstrain
  double void_ratio = 0.0;
  std::vector<double> svars;   // nsvars
};

// Work arrays of one element evaluation. They are views into a buffer of the evaluating thread,
// valid from element_base_construct_contribution to element_base_destruct_contribution, so the
// element loop allocates nothing once each thread's buffer has grown to the largest element.
// Layouts: coords[j * ndim + i] is coordinate i of node j; lhs[i * ndof + j] is row i, column j.
// A copy of an element starts without work arrays.
struct element_work_arrays {
  std::span<double> coords;        // ndim x nnodes
  std::span<double> lhs;           // ndof x ndof, element matrix
  std::span<double> f_body;        // ndof, body-force vector
  std::span<double> f_int;         // ndof, static part of the right-hand side
  std::span<double> f_dyn;         // ndof, dynamic part of the right-hand side
  std::span<double> bf_direction;  // ndim, direction of the body force (gravity)
  std::span<double> u;             // ndof, slice of the total solution
  std::span<double> du;            // ndof, slice of the increment of the current increment
  std::span<double> v;             // ndof, slice of the velocities
  std::span<double> a;             // ndof, slice of the accelerations

  element_work_arrays() = default;
  element_work_arrays(const element_work_arrays&) noexcept {}
  element_work_arrays& operator=(const element_work_arrays&) noexcept { return *this; }

  double& coord(int i, int node) { return coords[static_cast<std::size_t>(node) * ndim_ + i]; }
  double& lhs_at(int i, int j) { return lhs[static_cast<std::size_t>(i) * ndof_ + j]; }

 private:
  friend void element_base_construct_contribution(struct element_base_ty&);
  friend void element_base_destruct_contribution(struct element_base_ty&);
  std::vector<double> work_;  // the buffer the views point into, taken from the thread's pool
  bool holds_ = false;        // the views are set
  int ndim_ = 0;
  int ndof_ = 0;
};

// One finite element.
struct element_base_ty : element_work_arrays {
  int label = 0;
  std::vector<int> nodes;    // node positions in the element type's node order
  std::vector<int> dof_map;  // 0-based equation number of every element dof, node by node;
                             // -1 for a dof the element lacks at that node (mid-side pressure)
  int ndof = 0;
  int nnodes = 0;
  int ndim = 0;
  int material = -1;  // index in mdb.materials, from the section covering the element
  int itype = -1;     // element type (index in lib.element_names)
  int nsvars = 0;
  int nstatev = 0;
  calculation_ty calculation;  // analysis-kind flags of the running step, as this element sees them
  std::vector<double> f_static_conv;  // f_static at the last accepted increment
  std::vector<double> f_static;       // static force vector of the latest evaluation
  std::vector<double> uel_props;      // *UEL PROPERTY values; empty when none
  double bf_magnitude = 0.0;          // sum of the current body forces acting on the element
  std::vector<integration_point_obj> ip;       // current state, ngp points
  std::vector<integration_point_obj> ip_conv;  // converged state; initial state written here
  std::vector<element_aux_state_ty> aux;       // selective-rule points; empty when no such rule
  std::vector<element_aux_state_ty> aux_conv;
  std::vector<double> c;  // slice of the correction of the current iteration (kept between
                          // evaluations)
  double dt_crit = 0.0;   // critical time increment in explicit dynamics
};

// Gives the element its work arrays, sized from its ndim, nnodes and ndof, all zero, and sets
// dt_crit to 0. Arrays the element already has keep their sizes and are zeroed. Runs on the
// thread that evaluates the element.
void element_base_construct_contribution(element_base_ty& el);
// Releases the element's work arrays; its persistent state (c, dof_map, f_static, the point
// states) stays.
void element_base_destruct_contribution(element_base_ty& el);

// Element type of a type index: a library row, or a user element type of mdb behind them.
const element_type_ty& element_type_of(int itype);

// The element container.
struct element_ty {
  std::vector<element_base_ty> no;  // elements in deck order
  label_table label_map;            // element label -> position, built at input
  // Per element (as `no`), the state variables (0-based positions) that are not known before the
  // first increment; set only while the results of increment 0 are written, which leave them out.
  std::vector<std::vector<int>> statev_unknown_at_start;
  // Per element (as `no`), 1 where its element variables (saturation, relative permeability,
  // ...) are set only by its first increment; set only while the results of increment 0 are
  // written, which leave them out.
  std::vector<char> svars_unknown_at_start;
};

extern element_ty element;

// Appends one reset element at the end of `no`; earlier entries keep all their fields.
void element_append(element_ty& e);
// Resets label, counts and indices of element i (0-based); arrays and calculation stay.
void element_initialize(element_ty& e, int i);
// Copies every element's current state into its converged copies (after an accepted increment).
void element_safe_converged_state(element_ty& e, int ncpus);
// Builds every element's dof_map from the first equation number of each node (indexed by node
// position).
void element_create_local_to_global_mapping(element_ty& e, int ncpus,
                                            const std::vector<int>& first_dof);
// Creates `no` with one reset element; stops when it already holds elements.
void element_construct(element_ty& e);

}  // namespace radide
