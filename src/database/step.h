// One analysis step (*STEP ... *ENDSTEP): time state, analysis kind, solver, iteration
// controls, line search, step commands, output requests, loads, boundary conditions and
// constraints.
//
// Switches are int 0/1. Stored positions (sets, amplitudes) are 0-based, -1 meaning none;
// every list is a std::vector, empty when the step has no entry of its kind.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/boundary_conditions.h"
#include "database/loads.h"
#include "database/output_request.h"

namespace radide {

// ---------------------------------------------------------------- iteration controls

// Iterations of an increment are numbered from 0; the driver runs 0 .. max_iter and a
// converged iteration ends the increment only when its number is >= max(min_iter, 1).
struct control_time_incrementation_ty {
  int max_iter = 0;
  int min_iter = 0;
};

// Convergence criteria of one field (U, PW, PA or W).
struct control_field_ty {
  int modified = 0;  // the values below replace the defaults
  int active = 1;    // the criteria of this field are checked
  double crit_energy = 0.0;
  double crit_inc = 0.0;
  double crit_flux = 0.0;
  double negl_inc = 0.0;
  double negl_energy = 0.0;
  double relaxation = 0.0;  // relaxation factor above iteration 9; used only when >= 1e-12
};

// Global criterion (average over all degrees of freedom); off unless switched on.
struct control_global_ty {
  int modified = 0;
  int active = 0;
  double crit_flux = 0.0;
  double crit_energy = 0.0;
  double negl_inc = 0.0;
};

// MAX-DPW: scale the next increment by the largest pore-water pressure increment.
struct control_max_increment_ty {
  int active = 0;
  double dpw_max = 0.0;    // target largest pore-water pressure increment
  double max_scale = 0.0;  // largest factor on the next increment
};

struct controls_ty {
  control_time_incrementation_ty iterations;
  control_field_ty u;   // U1 .. U3
  control_field_ty pw;  // PW
  control_field_ty pa;  // PA
  control_field_ty w;   // W1 .. W3
  control_global_ty global;
  control_max_increment_ty max_dpw;
};

enum class control_field_kind { u, pw, pa, w };

// Criteria the convergence set-up uses for a field: the defaults when `c` was not modified,
// else the values of `c` with the default relaxation where `c`'s is below 1e-12. The flags
// `modified` and `active` are those of `c`.
control_field_ty effective_field_control(const control_field_ty& c, control_field_kind kind);
// The same for the global criterion (defaults crit_flux 0.005, crit_energy 0.005, negl_inc 0.01).
control_global_ty effective_global_control(const control_global_ty& c);

// ---------------------------------------------------------------- line search

struct line_search_ty {
  std::string method;     // LINEAR, INTERPOLATE or REGULA-FALSI
  int active = 0;         // *LINESEARCH given
  double eta = 1.0;       // factor on the Newton correction of this iteration
  double eta_prev = 1.0;  // factor of the previous iteration (reported)
  double lmin = 0.25;
  double lmax = 1.0;
  double psi = 0.8;   // accept the full correction below psi x the residual product before it
  double tol = 1e-9;  // no search when the full correction's residual product is below this
  int max_iter = 5;   // largest number of trial factors

  // eta_prev = eta, eta = 1: every iteration starts with the full correction.
  void line_search_reset();
};

// ---------------------------------------------------------------- linear solver

// BICGSTAB, BICGSTAB(l) and LIS settings.
struct iterative_solver_ty {
  std::string preconditioner;  // DIAGONAL, ILU0, LS-DIAGONAL, MILU, NONE; LIS: its option text
  std::string check;           // CHECK_REL_RESIDUUM, CHECK_REL_SOLUTION, CHECK_RESIDUUM, CHECK_SOLUTION
  int max_iter = 0;
  double tol = 0.0;
};

// EXTERNAL settings.
struct external_solver_settings {
  std::string program;  // lower-cased EXE= value
};

// The linear solvers a solver word selects. The solver library holds one row of operations per
// family, in this order.
enum class solver_family : std::uint8_t {
  none,        // no word resolved yet
  pardiso,     // PARDISO: the direct sparse solver
  diagonal,    // DIAGONAL: explicit equations by their diagonal, an implicit block directly
  simple,      // SIMPLE: dense LU
  bicgstab,    // BICGSTAB, BICGSTAB-ADV
  bicgstab_l,  // BICGSTAB(2) ... BICGSTAB(8)
  external,    // EXTERNAL: exchange with an outside program
  ilupack,     // ILUPACK: no solver behind the word
  lis,         // LIS: not contained
  mumps,       // MUMPS: not contained as a word of its own
};
inline constexpr int n_solver_families = 10;

// The family of a solver word, blanks around it ignored; none for a word outside the table.
solver_family solver_family_of(std::string_view word);

struct solver_ty {
  std::string name;   // NONE, PARDISO, SIMPLE, MUMPS, EXTERNAL, LIS, BICGSTAB, BICGSTAB(2..8), DIAGONAL
  std::string kind;   // DIRECT, ITERATIVE, NONE, or empty for EXTERNAL
  int mpi = 0;        // MPI= of EXTERNAL (1 otherwise)
  int processes = 0;  // MPI processes of the external program, equal to mpi
  int threads = 0;    // OMP= of EXTERNAL (1 otherwise)
  iterative_solver_ty iterative;
  external_solver_settings external;
  solver_family family = solver_family::none;  // of name, set when the step is complete

  // name and kind "NONE", family none; called when a step starts to be read.
  void solver_initialize();
  // name "PARDISO", kind "DIRECT"; called at *ENDSTEP when no solver was named.
  void solver_default();
};

// ---------------------------------------------------------------- step commands

// *SUBMODEL: runs of a submodel analysis at the start of increments.
struct submodel_ty {
  int active = 0;
  int ran = 0;        // the submodel ran in the current increment
  int frequency = 0;  // run when the increment number is a multiple of it (>= 1)
  std::vector<double> times;           // else: total times at which it runs
  std::string job;                     // <input name>_submodel; its deck is <job>.inp
  std::string program;                 // radide_submodel
  std::vector<std::string> variables;  // transferred variables in the order STATEV, STRESS, DISP
};

// *NON-LOCAL: smoothing of integration-point state variables.
struct non_local_ty {
  int active = 0;
  int nstatev = 0;         // STATEV=
  double local_len = 0.0;  // LOCAL-LEN=
  int elset = -1;          // ELSET=, index in mdb.elsets
  int frequency = 0;
  std::vector<double> times;
};

// *EXECUTECOMMAND: shell command lines of the step.
// One *EXECUTE COMMAND block: its commands run at its own frequency.
struct execute_command_ty {
  int active = 0;
  std::vector<std::string> commands;  // one per data line
  int frequency = 0;
};

// *RESET of the solution at step start.
struct reset_command_ty {
  int active = 0;
  std::string option;  // "DISPLACEMENT" or "DISPLACEMENT,STRAIN"
};

// A submodel run is due when frequency >= 1 and the increment number is a multiple of it;
// with frequency < 1 when some listed time b has total_time - dt < b < total_time (total time
// and increment as they stand at the start of the increment).
bool command_due(int frequency, std::span<const double> times, int increment, double total_time, double dt);
bool submodel_due(const submodel_ty& s, int increment, double total_time, double dt);
// A smoothing is due at the end of the converged increment `increment` (1-based), which ran from
// total time total_time - dt to total_time: with frequency >= 1 when the increment number is a
// multiple of it; otherwise when some listed time b lies in the increment, its end included
// (total_time - dt < b <= total_time, within a rounding tolerance), so every listed time
// triggers exactly one pass.
bool non_local_due(const non_local_ty& n, int increment, double total_time, double dt);
// Shell commands are due when frequency >= 1 and the increment number is a multiple of it;
// with frequency < 1 in the increment whose step time t lies within 1e-9 of t_end.
bool execute_command_due(const execute_command_ty& e, int increment, double t, double t_end);

// ---------------------------------------------------------------- time and analysis kind

// Time state of a step (model time unit).
struct time_ty {
  double t = 0.0;         // current step time
  double dt = 0.0;        // current increment
  double t_end = 0.0;     // step duration
  double dt_prev = 0.0;   // the deck's dt0 until the first increment, then the previous increment
  double dt_prev2 = 0.0;  // increment before the previous one
  double dt_min = 0.0;
  double dt_max = 0.0;
  double dt_crit = 0.0;      // smallest critical increment of an explicit step so far
  double dt_crit_elements = 0.0;  // the elements' part of dt_crit, without the dashpots of the loads
  double crit_factor = 0.0;  // explicit increment = dt_crit x crit_factor (SCALEFACTOR=)
  int crit_element = 0;      // label of the element that gave dt_crit
};

// Analysis-kind flags; exactly one of the first six is set by the procedure keyword.
// Element records hold a copy.
struct calculation_ty {
  int is_static = 0;
  int is_dynamic = 0;
  int is_explicit = 0;
  int is_geostatic = 0;
  int is_reduction = 0;
  int is_transient = 0;
  int dynamic_initial = 0;  // *DYNAMIC, INITIAL: first preliminary solve
  int initial_pass = 0;     // *DYNAMIC, INITIAL: second preliminary solve
};

// Implicit time integration and explicit mass scaling.
struct analysis_dynamic {
  std::string time_integrator;  // "BWE" or "HHT"; empty when not set
  double alpha = 0.0;           // HHT alpha
  double beta = 0.0;            // Newmark beta
  double gamma = 0.0;           // Newmark gamma
  double mass_scaling = 0.0;    // explicit steps: factor on the lumped mass
};

// Strength reduction: the driver adds dfos at the start of every increment, so the first
// increment runs with FoS_0 (fos is stored as FoS_0 - dFoS).
struct analysis_reduction {
  double fos = 0.0;
  double dfos = 0.0;
};

// The transient kind is described by `time` and is_transient alone.
struct analysis_transient {};

// *TERMINATION: end the step when a strain component of any point of the set reaches limit.
struct termination_ty {
  int active = 0;
  std::string elset_name;
  std::string component;  // E11, E22, E33, E12, E13 or E23
  double limit = 0.0;
  int elset = -1;         // index in mdb.elsets
};

enum class step_procedure { static_, transient, dynamic, explicit_dynamic, geostatic, reduction };

// ---------------------------------------------------------------- the step

inline constexpr int default_max_increments = 1000000;
inline constexpr int default_read_state_frequency = 10000000;
inline constexpr int default_max_iter = 24;
inline constexpr int default_min_iter = 1;
inline constexpr double initial_dt_crit = 1.0e12;

struct step_ty {
  int has_dloads = 0;
  int has_cloads = 0;
  int nlgeom = 0;
  int no_cutback = 0;  // never halve below dt_min; accept an increment that hit max_iter
  int has_mass_points = 0;
  int has_penalty_factors = 0;
  int has_connectors = 0;
  int has_applied_reactions = 0;
  int has_saved_reactions = 0;
  int has_dynamic_forces = 0;
  int write_restart = 0;
  int pfem_write = 0;  // the write at the step end is the reduced exchange write (*PFEMWRITE)
  int read_state = 0;
  int read_stress = 0;
  std::string extrapolation;  // NONE, CONSTANT, LINEAR, QUADRATIC or COUPLED
  std::string name;
  int max_increments = 0;
  int n_iterations = 0;  // equilibrium iterations of the step so far
  int read_state_frequency = 0;
  int n_equations = 0;  // constraint blocks counted by the counting pass
  int n_rigid_bodies = 0;
  // Set by the driver for the rest of an increment attempt whose residual grew beyond the one it
  // started with while its corrections did not grow: the cone models then weight the plastic
  // term of their tangent by the share of each point's strain that is plastic flow (the points on
  // the yield surface swing between loading and unloading). Cleared at the start of every attempt.
  int plastic_share_tangent = 0;
  // Set by the driver for the rest of an increment attempt whose iterations cycle: Coulomb
  // friction then gives a slipping point the secant of its return, kt |tau| / |tau_trial|, along
  // the slip instead of no stiffness. Cleared at the start of every attempt.
  int secant_slip_tangent = 0;
  // The instance (position in the model's instance list) whose elements an explicit step
  // integrates implicitly: the first instance that *TIMEINTEGRATION has marked in this step or
  // an earlier one, for the marking holds for the rest of the analysis; -1 none.
  int implicit_instance = -1;
  time_ty time;
  output_ty output;
  calculation_ty calculation;
  analysis_transient transient;
  solver_ty solver;
  analysis_dynamic dynamic;
  analysis_reduction reduction;
  controls_ty controls;
  submodel_ty submodel;
  non_local_ty non_local;
  line_search_ty line_search;
  std::vector<execute_command_ty> execute_commands;  // the *EXECUTE COMMAND blocks, in deck order
  reset_command_ty reset;
  termination_ty termination;
  std::vector<boundary_conditions_ty> bcs;
  std::vector<distributed_load_ty> dloads;
  std::vector<body_force_ty> body_forces;
  std::vector<concentrated_load_ty> cloads;
  std::vector<reaction_force_ty> reaction_forces;
  std::vector<mass_point_ty> mass_points;
  std::vector<penalty_factor_ty> penalty_factors;
  std::vector<equation_ty> equations;
  std::vector<connector_element_ty> connectors;
  std::vector<dynamic_force_ty> dynamic_forces;

  // Appends a boundary-condition block with an empty set list; the caller fills it.
  void append_boundary_condition();
};

// What the reader sets when it starts a step, before its lines: the reset switches cleared,
// extrapolation LINEAR, max_increments 1000000, read_state_frequency 10000000, max_iter 24,
// min_iter 1, the `modified` flags of the controls and the line-search, submodel and command
// `active` flags cleared, dt_crit 1e12, solver NONE/NONE.
void step_start_reading(step_ty& s);
// At *ENDSTEP: a step that named no solver uses PARDISO, DIRECT; the solver word becomes its
// family (a word outside the table stops the run).
void step_end_reading(step_ty& s);

// Sets the kind flag of the procedure keyword and what the keyword implies by itself:
// explicit steps get solver DIAGONAL, max_iter 0, at least 1000000 increments, crit_factor 1
// and mass_scaling 1; geostatic steps t_end, dt0, dt_min and dt_max 1.0. Call it after the
// *STEP options (INC=, MAXITER=) are read.
void step_set_procedure(step_ty& s, step_procedure p);
// Data line of *STATIC, *TRANSIENT, *DYNAMIC and the four-value explicit form.
void time_set_increments(time_ty& t, double dt0, double t_end, double dt_min, double dt_max);
// Data line of *REDUCTION: fos FoS_0 - dFoS, t_end 1 and increments 1/max_increments, so the
// step performs max_increments equal increments.
void step_set_reduction(step_ty& s, double fos0, double dfos);
// Line after *DYNAMIC naming HHT: no value (-0.05, 0.275625, 0.55), one value a
// (a, (1 - a)^2 / 4, 0.5 - a) or three values (alpha, beta, gamma). False for another count.
bool analysis_dynamic_set_hht(analysis_dynamic& d, std::span<const double> values);
// Backward Euler (also *TIMEINTEGRATION, INSTANCE=): alpha 0, beta 1, gamma 1.
void analysis_dynamic_set_bwe(analysis_dynamic& d);
// True when one of the six kind flags is set; the driver rejects a step without one.
bool calculation_has_kind(const calculation_ty& c);

}  // namespace radide
