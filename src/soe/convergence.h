// Newton convergence control `convergence`: the criteria of the current step, the measures of
// the last iteration per solution field (U, PW, PA, W) and globally, the verdict text and the
// flags that steer the iteration loop and the next time increment.
//
// Iterations are numbered from 0. Vectors are indexed by 0-based equation number; the equation
// lists of a field come from mdb.dof (0-based equation numbers of the nodes carrying the kind).
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

// Convergence record of one field.
struct dof_ty {
  int active = 0;
  int converged = 1;
  int crit_increment = 0;             // increment criterion met
  int crit_estimated_correction = 0;  // estimated-correction criterion met
  int crit_force = 0;
  int crit_energy = 0;
  int negl_increment = 0;
  int negl_energy = 0;
  int diverging = 0;  // the largest correction grew twice in a row while the residual grew
  // The increment runs away: its largest increment has grown to more than twice what the first
  // solve gave it, or than the last converged increment of the step (for the same time
  // increment). The relative criteria are then measured against the runaway's own size: the field
  // is accepted only with the force criterion and an increment criterion.
  int running_away = 0;
  // The residual norm is not below the one the increment started with, or the corrections shrink
  // by less than half: the field is accepted only with the force criterion.
  int residual_not_falling = 0;
  int contracting_slowly = 0;
  // Beside contact penalties (set for the displacement field of a model with contact pairs), a
  // residual above the force tolerance: accepted only with the force criterion. A stiff
  // penalty turns a correction too small for the increment and energy criteria into a force
  // that the bodies do not balance, and the residuals before it, of the penalty's size, make the
  // estimated correction vanish.
  int penalty_contact = 0;
  int residual_above_tolerance = 0;
  // The largest increment itself is negligible: the field does not move (held still). A
  // negligible correction of a field that moves is no excuse for a residual above the force
  // tolerance beside contact penalties: a correction of the negligible size, times a stiff
  // penalty, is a contact stress that the bodies do not balance, and what an increment leaves of
  // it the next increments take on.
  int negligible_motion = 0;
  // Some contact point is closed (set with penalty_contact): the rule above holds only then. A
  // body whose contact has opened (lifted off) has no penalty force to leave out of balance,
  // and its force norm may be too small for the force criterion.
  int contact_closed = 0;
  // The largest force norm of the step so far (set by the caller) and whether the residual is
  // below the rounding of such forces: a body that moves freely, lifted off or carried along, has
  // a force norm of rounding size itself, and no force criterion can be met against it.
  double step_force_norm = 0.0;
  int residual_at_rounding = 0;
  int inflow_balanced = 0;  // a fed field's residual within its force tolerance of its own flows, or 1e-6
  int max_correction_node = -1;  // node position of the largest correction, -1 none yet
  double tol_increment = 0.0;
  double tol_energy = 0.0;
  double max_correction = 0.0;
  std::array<double, 3> max_correction_hist{};  // this iteration, the one before, the one before that
  double estimated_correction = 0.0;
  double max_increment = 0.0;
  double relaxation = 0.0;
  double residual_norm = 0.0;
  double force_norm = 0.0;
  double tol_force = 0.0;
  double energy = 0.0;
  double initial_energy = 0.0;
  double tol_negl_increment = 0.0;
  double tol_negl_energy = 0.0;
  std::array<double, 3> max_residual_hist{};  // two iterations ago, one ago, this one
  double first_residual = 0.0;                // residual norm of iteration 0, without penalty forces
  int fed = 0;  // a pressure field fed by a flux load: its force reference is its own flows
  double first_increment = 0.0;               // largest increment after the solve of iteration 0
  // The largest increment of the step's last converged increment, scaled to the present time
  // increment; 0 while the step has none.
  double converged_increment = 0.0;
  double last_converged_increment = 0.0;  // unscaled, 0 while the step has none

  // Sets the seven criterion flags for iteration k. A field whose measures are not all finite
  // meets no criterion.
  void dof_check_convergence(int k);
  // The increment, correction, residual, force and energy measures are all finite numbers (the
  // estimated correction is not among them: a vanishing residual makes it undefined).
  bool measures_finite() const;
};

// Field with several components per node (U: U1..U3, W: W1..W3).
struct dof_vector : dof_ty {
  // lists: the component lists (the third empty in 2D); f_ext empty when absent. prescribed: one
  // flag per equation (empty when not known); the reference force leaves out the components that
  // are prescribed at every node as long as another component has a free equation.
  void dof_calculate_vector_convergence_measures(int k, std::span<const double> c, std::span<const double> s,
                                                 std::span<const double> r, std::span<const double> r0,
                                                 std::span<const double> f_int, std::span<const double> f_dyn,
                                                 std::span<const int> list1, std::span<const int> list2,
                                                 std::span<const int> list3, std::span<const double> f_ext,
                                                 std::span<const char> prescribed = {});
};

// Field with one value per node (PW, PA).
struct dof_scalar : dof_ty {
  void dof_calculate_scalar_convergence_measures(int k, std::span<const double> c, std::span<const double> s,
                                                 std::span<const double> r, std::span<const double> r0,
                                                 std::span<const double> f_int, std::span<const double> f_dyn,
                                                 std::span<const int> list, std::span<const double> f_ext);
};

// Global criterion over all equations.
struct global_ty {
  int active = 1;
  int converged = 1;
  int crit_solution = 0;
  int crit_force = 0;
  int crit_energy = 0;
  double residual_norm = 0.0;
  double force_norm = 0.0;
  double energy = 0.0;
  double initial_energy = 0.0;
  double correction_norm = 0.0;
  double increment_norm = 0.0;
  double tol_force = 0.0;
  double tol_energy = 0.0;
  double tol_solution = 0.0;

  // Sets the three criterion flags; none is met when a measure is not a finite number.
  void global_calculate_convergence_measures(std::span<const double> c, std::span<const double> s,
                                             std::span<const double> r, std::span<const double> r0,
                                             std::span<const double> f_int, std::span<const double> f_dyn,
                                             std::span<const double> f_ext);
  bool measures_finite() const;
};

// MAX-DPW state of the check.
struct max_dpw_state {
  int active = 0;
  double scaling = 0.0;  // factor on the next time increment
};

struct convergence_ty {
  int converged = 0;
  int raise_dt = 0;
  int lower_dt = 0;
  int cutback = 0;
  int stop_material = 0;
  int stop_diverging = 0;
  // A measure of the last check was not a finite number (an overflow or an undefined value in the
  // solution or the forces): the iteration is left at once and the increment cut back, NOCUTBACK
  // or not, since no further iteration can bring it back and no such state may be saved.
  int stop_non_finite = 0;
  std::string non_finite;  // that measure, its field, value and degree of freedom; empty when none
  // The linear solve of the iteration missed its tolerance (set by the driver before the check,
  // empty otherwise: why, as the solver says it). No criterion measured against that correction
  // means anything: the iteration is left at once and the increment cut back, NOCUTBACK or not.
  std::string linear_solve_failure;
  int stop_linear_solver = 0;
  // The displacement field's residual, which its verdict requires below the force tolerance, has
  // stayed level, grown, swung or fallen so slowly over the attempt's last iterations that even
  // at twice its rate it would not get there by the last iteration allowed: the iteration is left
  // at once and the increment cut back (not under NOCUTBACK, which iterates on to the limit).
  int stop_stalled = 0;
  int ignore_cutback = 0;  // NOCUTBACK of the step
  int terminate = 0;       // end the step after this increment
  std::string message;     // verdict lines of the last check
  std::string cutback_cause;  // why the model asked for the last cutback (empty: not said)
  int fast_count = 0;      // fast converged increments since the last raise
  double converged_dt = 0.0;  // time increment of the step's last converged increment, 0 while none
  dof_vector dof_u;
  dof_scalar dof_pw;
  dof_scalar dof_pa;
  dof_vector dof_w;
  global_ty global;
  max_dpw_state max_dpw;
  // Residual at iteration 0, without what the penalty constraints' forces changed since the last
  // converged state: a reference of the increment's relative criteria that a stiff penalty on a
  // gap the increment opened (a prescribed node tied to a free one) cannot inflate, while the
  // forces that ties carry in balance stay in it.
  std::vector<double> residual0;
  // The penalty constraints' forces in the residual of the iteration being checked (set by the
  // caller before a check; empty when there are none), and those of the last converged iteration.
  std::span<const double> constraint_force;
  std::vector<double> converged_constraint_force;
  // One flag per equation, 1 where the step prescribes it (set by the caller before a check;
  // empty when not known). A component of a vector field that is prescribed at every node
  // carrying it (w = 0 throughout a plane-strain slice of a three-dimensional model) has no
  // equation of its own: its reactions are the out-of-plane stress of a plane problem, which the
  // same problem modelled in the plane does not have, and they stay out of the field's reference
  // force, so that the field's force criterion is as strict as for that plane problem.
  std::span<const char> prescribed;
  // The model has contact pairs (set by the caller before a check).
  bool penalty_contact = false;
  // Some point of a contact pair is closed (set by the caller before a check).
  bool contact_closed = false;
  // The step (position) whose largest force norm step_force_norm holds.
  int force_norm_step = -1;
  double step_force_norm = 0.0;
  // The displacement field's residual norms over its force norms of the attempt's iterations after
  // the first, in order, since the last that changed a contact state; restarted with the
  // divergence watch.
  std::vector<double> stall_residuals;
  // The displacement field's largest corrections of the same iterations.
  std::vector<double> stall_corrections;
  // The increment started from a prediction of earlier increments (set by the caller before a
  // check), and the internal and dynamic forces and the external forces of the step's last
  // converged iteration (empty while there is none). A prediction that is far off (a turning
  // body extrapolated along its tangent is stretched) leaves a start residual that no load of the
  // increment explains: the increment's references count it at most with the size of the forces
  // the converged state carried plus the change of the loads.
  bool extrapolated_start = false;
  std::vector<double> converged_force, converged_external;
  // Increments of the step accepted on the negligible-correction rule of a field whose residual
  // was above its force tolerance, and the largest such residual relative to the field's force
  // norm; reset at the step start.
  int negligible_accepted = 0;
  double negligible_residual_max = 0.0;

  // Step start: tolerances and active flags from the step's controls (defaults otherwise).
  void set_criteria(int istep);
  // The four field records (U, PW, PA, W).
  std::array<dof_ty*, 4> fields() { return {&dof_u, &dof_pw, &dof_pa, &dof_w}; }
  // Judges one iteration. f_ext empty in explicit dynamic steps.
  void check(int istep, int k, int contact_state, int mat_request_cutback, std::span<const double> c,
             std::span<const double> du, std::span<const double> rhs_red, std::span<const double> f_int,
             std::span<const double> f_dyn, std::span<const double> f_ext);
  // The corrections of the displacement field are watched for divergence anew from the next
  // check on, as at the start of an increment.
  void restart_divergence_watch();
  // Called after the check of iteration k (and after the caller has chosen the attempt's tangent
  // for the next one): an attempt of a model without contact pairs whose displacement verdict
  // waits for the force criterion while its residual plainly cannot meet it by the last
  // iteration allowed (residual_stalled) is cut back now rather than at the iteration limit.
  void check_stall(int istep, int k);
  // Whether the relative residuals of `stall_residuals`, over their last `stall_window`, stayed
  // within a factor of two of each other and above the force tolerance `target`, and fell so
  // little that even at twice that rate (the square of the factor per iteration) they would stay
  // above it through iteration `max_iter`, k the present iteration. The rate runs from the smaller
  // of the window's first two residuals to the smaller of its last two, so that a swing between
  // two states shows as no fall at all, while a residual that jumps up or down in passing
  // decides nothing.
  static constexpr std::size_t stall_window = 6;
  static bool residual_stalled(const std::vector<double>& residuals, double target, int k, int max_iter);
  // Whether the corrections of `stall_corrections`, at the rate they fell over their last
  // `stall_window` (from the smaller of the window's first two to the smaller of its last two),
  // reach the negligible size `bound` by iteration `max_iter`: the negligible-correction criterion
  // then ends the attempt, whatever its residual relative to a force norm that falls along with it
  // (a body that moves freely carries no forces but its own residual).
  static bool corrections_vanishing(const std::vector<double>& corrections, double bound, int k, int max_iter);
  // Whether the last check found the iteration's numbers unusable (a measure not finite, or a
  // linear solve that missed its tolerance): no NOCUTBACK keeps such an increment.
  bool unusable() const { return stop_non_finite != 0 || stop_linear_solver != 0; }
  // Called for an increment accepted by the last check: counts it when a field (U, PW, PA) passed
  // on its negligible correction while its residual was above the force tolerance.
  void count_negligible_acceptance();
};

extern convergence_ty convergence;

// Verdict line of a field judged by its increment, force and energy criteria (U, PW, PA; `field`
// is the code after "DOF-"), of the pore-water displacement field W, and of the global
// criterion; `converged` tells whether the line accepts.
std::string field_verdict(const dof_ty& d, std::string_view field, bool& converged);
std::string field_w_verdict(const dof_ty& d, bool& converged);
std::string global_verdict(int force, int energy, int solution);

}  // namespace radide
