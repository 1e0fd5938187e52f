// The global system of equations `soe`: matrix in compressed rows, right-hand sides, solution
// with its increment, correction, velocities and accelerations, the assembled force vectors,
// the converged copies with their history, and the prescribed and free equations of the step.
//
// Numbering: vectors are indexed by 0-based equation number (the database's numbering);
// `prescribed_dofs` and `free_dofs` hold 0-based equation numbers. The compressed-row index
// arrays are 1-based, as the linear solvers take them: row i (1..ndof) occupies the entries
// ia[i-1]-1 .. ia[i]-2 of lhs and ja, and ja holds 1-based column numbers. The block bounds of
// mixed time integration are 1-based equation numbers, 0 meaning none.
//
// Sign convention: rhs is the plain sum of the assembled force vectors (the elements deliver
// f_int in right-hand-side sign), the solver returns the correction c for it, and the
// correction is added: u = u0 + du.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/large_array.h"

namespace radide {

struct boundary_conditions_ty;

struct soe_ty {
  std::string storage;            // "all", "sparse" (pattern to build), "crs", "full"
  int external_forces_added = 0;  // contacts, loads or nodal dynamic forces entered this step
  int rebuild_pattern = 1;        // the next assembly builds the sparsity pattern
  bool lhs_symmetric = false;     // every contribution to lhs of this iteration is symmetric: set
                                  // by the element assembly, cleared by the contributions that
                                  // are not (or not known to be)
  std::vector<double> lhs;        // nnz values (crs) or the dense ndof x ndof matrix
  // What the linear equations' penalty added to lhs in this iteration: the position of every
  // entry, the value added there and the penalty factor of its equation; and the equation with
  // the largest factor, as the deck gives it.
  std::vector<std::int64_t> penalty_positions;
  std::vector<double> penalty_values, penalty_factors;
  std::vector<int> penalty_equations;  // the step's equation (from 0) of every entry
  std::string penalty_source;
  // The penalty constraints' forces in rhs_red of this iteration (rows of free equations), so that
  // a convergence reference can leave them out; empty when the step has none.
  std::vector<double> constraint_force;
  std::vector<double> rhs;        // residual of the current iteration
  std::vector<double> rhs_old;    // rhs of the last update / converged state
  std::vector<double> u;          // total solution
  std::vector<double> du;         // increment of the current time increment
  std::vector<double> c;          // Newton correction (explicit steps: accelerations)
  std::vector<double> f_int;      // assembled internal forces (right-hand-side sign)
  std::vector<double> f_dyn;      // assembled dynamic forces
  std::vector<double> f_dyn0;     // dynamic forces of an earlier analysis (restart)
  std::vector<double> f_body;     // assembled body forces
  std::vector<double> f_ext;      // external forces of the iteration
  std::vector<double> f_dashpot;  // explicit steps: the dashpot part of f_ext (absorbing boundaries)
  std::vector<double> f_ext0;     // f_ext of the last converged increment
  std::vector<double> f_bc;       // forces of the prescribed dofs on the free ones
  std::vector<double> v;          // velocities
  std::vector<double> a;          // accelerations
  std::vector<int> ia;            // ndof + 1 row pointers (1-based)
  std::vector<int> ja;            // nnz column numbers (1-based)
  std::vector<int> iacoo;         // row of every entry, for the solvers that need it
  std::vector<double> u0, u00, u000;  // u of the last three converged increments
  std::vector<double> du0;        // du of the last converged increment
  std::vector<double> v0, a0;     // v and a of the last converged increment
  // Time by which each velocity trails the solution: an explicit update leaves the velocities of
  // the equations it integrates at the middle of its increment (half the increment behind u);
  // every other update, a prescribed equation and the start of the analysis hold them at the
  // time of u (0). The converged copy makes an explicit step that follows an explicit one
  // continue its central differences, and one that follows any other step start with half an
  // increment.
  std::vector<double> v_lag, v0_lag;
  std::vector<double> lhs_red;    // dense matrix handed to a dense solver
  std::vector<double> rhs_red;    // right-hand side handed to the solver
  std::vector<double> rhs_bc;     // right-hand side of the prescribed dofs
  std::vector<int> prescribed_dofs;  // ascending, 0-based
  std::vector<int> free_dofs;        // ascending, 0-based
  // Ascending, 0-based, among the prescribed ones: the equations of nodes that no element uses
  // and that no constraint, connector or mass point of the step names, held at rest.
  std::vector<int> idle_dofs;
  int ndof = 0;
  int nfree = 0;
  int nnz = 0;
  int implicit_first = 0, implicit_last = 0;  // mixed time integration, 1-based, 0 none
  int explicit_first = 0, explicit_last = 0;  // explicit_first <= 0: wholly explicit

  // Scatter positions of the element matrices, computed once when the pattern is built:
  // element e's entry (k, j) lands in lhs[element_positions[element_offsets[e] + k*n_e + j]],
  // -1 when the pattern lacks it.
  std::vector<std::int64_t> element_offsets;  // n_elements + 1
  large_array<int> element_positions;  // every entry written when the pattern is built

  // Prepares the record for a step (mode "step", with the step's trimmed solver word) or for
  // an iteration (mode "iteration"). A wrong mode or solver word stops the run.
  void initialize(std::string_view mode, std::string_view solver_word = {});

  // Forms rhs from the force vectors by the step's kind and external_forces_added.
  void soe_calculate_residual(int istep);
  // Adds the correction to du (times the line-search factor), u = u0 + du, velocities and
  // accelerations by the step's kind, re-applies the boundary conditions, rhs_old = rhs.
  void soe_update_current_state(int istep);
  // Makes the current state the converged state.
  void soe_save_converged_state();
  // The velocity of equation i at the time of the solution u (of u0 when `converged`): the
  // velocity carried over its lag by the acceleration of the increment. What the results show.
  [[nodiscard]] double velocity_at_solution_time(std::size_t i, bool converged) const;

  // Dirichlet boundary conditions.
  // Builds prescribed_dofs, free_dofs and nfree from the step's boundary conditions and its idle
  // equations; stops on a rigid body without body nodes whose reference node belongs to no
  // element, and on a concentrated load on an idle equation.
  void initialize_boundary_conditions(int istep);
  // Writes the prescribed values at step time `time` into u, du, v and a.
  void apply_boundary_conditions(int istep, double dt, double time);
  void apply_user_boundary_conditions(const boundary_conditions_ty& bc, int istep, double time);
  // rhs_red = rhs + f_bc; unit diagonal and zero right-hand side in every prescribed row.
  void impose_boundary_conditions();
  void impose_boundary_conditions_on_crs_matrix();
  void impose_boundary_conditions_on_coo_matrix();
  void impose_boundary_conditions_on_full_matrix();
  // Moves the prescribed columns of one element matrix (row-major n x n, equations `dofs`)
  // times the correction into f_bc. `prescribed` (from prescribed_mask) answers which equations
  // are prescribed without a search; when empty, prescribed_dofs is searched.
  void impose_boundary_conditions_on_element(std::span<const int> dofs, std::span<const double> k,
                                             std::span<const char> prescribed = {});
  // One flag per equation, 1 where the equation is in prescribed_dofs.
  [[nodiscard]] std::vector<char> prescribed_mask() const;
  // rhs += rhs_bc at the prescribed dofs; releases rhs_bc.
  void add_rhs_bc();

  // Linear equations (penalty), mass points and connector elements of the step, added to lhs
  // and rhs_red after the Dirichlet imposition; compressed-row storage only ("full" and "coo"
  // stop the run). Entries missing from the pattern stop the run. The force of a linear
  // equation at a prescribed degree of freedom is added to rhs, so that it shows in the reaction.
  void soe_impose_equations(int istep);
  void soe_impose_mass_points(int istep);
  void soe_impose_connector_element(int istep);
  // One warning per connector of the step and node whose degree of freedom is prescribed:
  // the imposition leaves such a pair out.
  void soe_warn_skipped_connectors(int istep) const;
  // Whether the step's linear solver factorises `values` (lhs with some penalty factors
  // raised) in place of lhs.
  using factorisation_trial = std::function<bool(const std::vector<double>& values)>;
  // After an accepted increment: a linear constraint of the step whose gap |a . u| exceeds 1e-6
  // of the model's motion (its largest displacement less the gap, at least a strain of 1e-6 of
  // its extent) gets one warning in the run, naming it and the penalty factor that would hold it:
  // at most the largest the imposition applies, and the largest with which `factorises` (when
  // given) accepts the matrix.
  void soe_warn_violated_equations(int istep, const factorisation_trial& factorises = {});
  // Explicit steps: at the step's start, stops on constraints the explicit update cannot hold
  // (connector elements, a dof in two constraint groups, a constraint on an implicitly
  // integrated instance); after
  // each update, replaces every tie chain and rigid body by the mass-weighted projection of its
  // members' u, v and a onto the constrained motion, prescribed members held (under NLGEOM a
  // rigid body turns by the finite rotation its projected rates give). `full_level`: the state at
  // the end of the step, whose velocities are brought to the end time by the accelerations in a.
  void soe_check_explicit_constraints(int istep) const;
  void soe_project_explicit_constraints(int istep, bool full_level = false);
  // Saves the reaction forces of the step's saving records in the increment that reaches the
  // step end or, with `ends_step`, meets the step's termination criterion, and adds the forces
  // saved by the nearest earlier saving step to rhs_red.
  void soe_reaction_force(int istep, bool ends_step = false);

  // Prediction of the increment at the start of increment `inc` (> 1) by the step's
  // extrapolation option; sets du, u, v, a to match (prescribed values are written after).
  void soe_extrapolate_solution(int istep, int inc, int cutback);
  // Block bounds of an explicit step with one implicitly integrated instance (all 0 otherwise).
  void mixed_time_integration(int istep);
  // The implicitly integrated block of an explicit step at the start of an increment (or after
  // its time increment changed): u = u0 + du and the backward-Euler rates of du, v = du / dt,
  // a = (v - v0) / dt. The block gets one solve per increment, which is the backward-Euler step
  // only when the residual it linearises belongs to the state it starts from. No effect outside
  // mixed time integration.
  void soe_start_implicit_block(int istep);
  // f_ext += f_dyn0 at the displacement dofs of the step's nodal-dynamic-force node sets.
  void nodal_dynamic_force(int istep);

  // 0-based position in lhs of the entry (row, col) (0-based equations), -1 when absent.
  std::int64_t crs_position(int row, int col) const;
};

extern soe_ty soe;

// Creates or clears the vectors named: "all" (the solution and force vectors, then
// storage "all"), "c", "f_bc", "f_ext" or "f_ext0". Another name writes a notice on standard
// output and does nothing.
void construct_soe(soe_ty& s, std::string_view name);
// Releases "all" arrays or the one array named; other names do nothing.
void destruct_soe(soe_ty& s, std::string_view name);

}  // namespace radide
