// Convergence control: the verdict lines of every flag combination, the check's flags and
// messages, and the measures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "soe/convergence.h"

namespace radide {
namespace {

dof_ty with_flags(int A, int B, int C, int D, int N, int G) {
  dof_ty d;
  d.crit_increment = A;
  d.crit_estimated_correction = B;
  d.crit_force = C;
  d.crit_energy = D;
  d.negl_increment = N;
  d.negl_energy = G;
  return d;
}

TEST(ConvergenceVerdicts, FieldsWithThreeCriteria) {
  struct row {
    int A, B, C, D, N, G;
    bool ok;
    const char* text;
  };
  const row rows[] = {
      {1, 0, 1, 1, 0, 0, true, ">>> ACCEPTED: DOF-U, inkrement, force and energy criteria (3/3)."},
      {0, 0, 0, 0, 1, 0, true, ">>> ACCEPTED: DOF-U, negligible increment/correction criterion (1/3)."},
      {1, 0, 0, 1, 0, 0, true, ">>> ACCEPTED: DOF-U, inkrement and energy criteria (2/3)."},
      {1, 0, 0, 0, 0, 1, true, ">>> ACCEPTED: DOF-U, inkrement and (negligible) energy criteria (2/3)."},
      {1, 0, 1, 0, 0, 0, true, ">>> ACCEPTED: DOF-U, inkrement and force criteria (2/3)."},
      {1, 1, 0, 0, 0, 0, false, ">>> REJECTED: DOF-U, only inkrement criterion (1/3)."},
      {0, 1, 0, 1, 0, 0, true, ">>> ACCEPTED: DOF-U, estimated correction and energy criteria criteria (2/3)."},
      {0, 1, 0, 0, 0, 1, true, ">>> ACCEPTED: DOF-U, estimated correction and (negligible) energy criteria (2/3)."},
      {0, 1, 1, 0, 0, 0, true, ">>> ACCEPTED: DOF-U, estimated correction and force criteria (2/3)."},
      {0, 1, 0, 0, 0, 0, false, ">>> REJECTED: DOF-U criteria."},
      {0, 0, 1, 1, 0, 0, true, ">>> ACCEPTED: DOF-U, energy and force criteria (2/3)."},
      {0, 0, 1, 0, 0, 1, true, ">>> ACCEPTED: DOF-U, (negligible) energy and force criteria (2/3)."},
      {0, 0, 1, 0, 0, 0, false, ">>> REJECTED: DOF-U, only force criterion (1/3)."},
      {0, 0, 0, 1, 0, 0, false, ">>> REJECTED: DOF-U, only energy criterion (1/3)."},
      {0, 0, 0, 0, 0, 1, false, ">>> REJECTED: DOF-U, only negligible energy criterion (1/3)."},
      {0, 0, 0, 0, 0, 0, false, ">>> REJECTED: DOF-U criteria."},
  };
  for (const row& r : rows) {
    bool ok = !r.ok;
    EXPECT_EQ(field_verdict(with_flags(r.A, r.B, r.C, r.D, r.N, r.G), "U", ok), r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
  }
  bool ok = false;
  EXPECT_EQ(field_verdict(with_flags(0, 0, 1, 1, 0, 0), "PW", ok), ">>> ACCEPTED: DOF-PW, energy and force criteria (2/3).");
  EXPECT_EQ(field_verdict(with_flags(0, 0, 0, 0, 0, 0), "PA", ok), ">>> REJECTED: DOF-PA criteria.");
}

// A pressure is balanced through the displacements: its own residual and energy meet their
// criteria whatever the pressure. A pressure correction larger than the pressure's increment
// is rejected on every rule but the increment and the negligible correction; the displacement
// field keeps its table.
TEST(ConvergenceVerdicts, APressureCorrectionLargerThanItsIncrementIsNoConvergedPressure) {
  const std::string unsettled = ", correction larger than the increment: increment criterion required.";
  struct row {
    const char* field;
    int A, B, C, D, N, G;
    double correction, increment;
    bool ok;
    std::string text;
  };
  const row rows[] = {
      {"PW", 0, 0, 1, 1, 0, 0, 0.134, 0.0435, false, ">>> REJECTED: DOF-PW" + unsettled},
      {"PW", 0, 1, 0, 1, 0, 0, 0.134, 0.0435, false, ">>> REJECTED: DOF-PW" + unsettled},
      {"PA", 0, 1, 1, 0, 0, 1, 2.0, 1.0, false, ">>> REJECTED: DOF-PA" + unsettled},
      {"PW", 0, 0, 1, 1, 0, 0, 0.01, 0.0435, true, ">>> ACCEPTED: DOF-PW, energy and force criteria (2/3)."},
      {"PW", 0, 0, 0, 0, 1, 0, 0.134, 0.0435, true,
       ">>> ACCEPTED: DOF-PW, negligible increment/correction criterion (1/3)."},
      {"U", 0, 0, 1, 1, 0, 0, 0.134, 0.0435, true, ">>> ACCEPTED: DOF-U, energy and force criteria (2/3)."},
  };
  for (const row& r : rows) {
    dof_ty d = with_flags(r.A, r.B, r.C, r.D, r.N, r.G);
    d.max_correction = r.correction;
    d.max_increment = r.increment;
    bool ok = !r.ok;
    EXPECT_EQ(field_verdict(d, r.field, ok), r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
  }
}

// A pressure field fed by a flux load is accepted only with its force criterion, or on a
// negligible correction: its increment and energy are those of the whole pressure change (a
// column ringing under its weight), whose share that the water balance misses can be larger than
// the inflow. A field without inflow keeps its table.
TEST(ConvergenceVerdicts, AFedPressureFieldNeedsItsForceCriterion) {
  const std::string unbalanced = ", inflow not balanced: force criterion required.";
  struct row {
    const char* field;
    int fed, A, B, C, D, N;
    bool ok;
    std::string text;
  };
  const row rows[] = {
      {"PW", 1, 1, 0, 0, 1, 0, false, ">>> REJECTED: DOF-PW" + unbalanced},
      {"PA", 1, 0, 1, 0, 1, 0, false, ">>> REJECTED: DOF-PA" + unbalanced},
      {"PW", 1, 1, 0, 1, 1, 0, true, ">>> ACCEPTED: DOF-PW, inkrement, force and energy criteria (3/3)."},
      {"PW", 1, 0, 0, 0, 0, 1, true, ">>> ACCEPTED: DOF-PW, negligible increment/correction criterion (1/3)."},
      {"PW", 0, 1, 0, 0, 1, 0, true, ">>> ACCEPTED: DOF-PW, inkrement and energy criteria (2/3)."},
  };
  for (const row& r : rows) {
    dof_ty d = with_flags(r.A, r.B, r.C, r.D, r.N, 0);
    d.fed = r.fed;
    d.max_correction = 0.01;
    d.max_increment = 1.0;
    bool ok = !r.ok;
    EXPECT_EQ(field_verdict(d, r.field, ok), r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
  }
}

// Corrections that grow by more than 1.25 twice in a row diverge where the residual grows too,
// unless they are below the negligible increment: the rounding of an increment in which nothing
// moves (a body held still) grows and shrinks at random, and a growth from a correction of
// rounding size (the first solve of an increment that took up its prescribed motion in full) is a
// single growth, not two. Corrections that grow from tiny values while the residual falls (a held
// state whose points yield anew) are an iteration on its way, not a divergence.
TEST(ConvergenceVerdicts, DivergenceOfTheCorrections) {
  struct row {
    std::array<double, 3> corrections;  // this iteration and the two before
    double increment;
    bool residual_grew;  // the largest residual of this iteration above the one before
    bool diverging;
  };
  const row rows[] = {
      {{4e-3, 2e-3, 1e-3}, 1e-2, true, true},       // growing, above the increment criterion
      {{4e-3, 2e-3, 1e-3}, 1e-2, false, false},     // the same while the residual falls
      {{4e-3, 2e-3, 1e-3}, 1.0, true, false},       // small against the increment
      {{4e-12, 2e-12, 1e-12}, 3e-12, true, false},  // growing rounding of a still increment
      {{4e-6, 2e-6, 1.5e-6}, 3e-6, true, true},     // just above the negligible size
      {{6.6e-5, 1.1e-5, 2e-6}, 8e-5, false, false},   // grown from small values, the residual falling
      {{4e-3, 2e-3, 2e-11}, 1e-2, true, false},     // one growth after a first solve of rounding size
      {{4e-3, 2e-3, 1e-12}, 1e-2, true, false},     // the same after an exact first solve
      {{4e-3, 5e-7, 1e-12}, 1e-2, true, false},     // grown from rounding size twice: once counted
      {{4e-3, 3.5e-3, 1e-3}, 1e-2, true, false},    // growth below 1.25 in the last iteration
  };
  for (const row& r : rows) {
    dof_ty d;
    d.tol_increment = 0.01;
    d.tol_negl_increment = 1e-6;
    d.max_increment = r.increment;
    d.max_correction = r.corrections[0];
    d.max_correction_hist = r.corrections;
    d.max_residual_hist = {1.0, 1.0, r.residual_grew ? 1.5 : 0.5};
    d.dof_check_convergence(3);
    EXPECT_EQ(d.diverging != 0, r.diverging) << r.corrections[0] << " after " << r.corrections[1] << " and "
                                             << r.corrections[2] << " of " << r.increment
                                             << (r.residual_grew ? ", residual grew" : ", residual fell");
  }
}

// A correction below the negligible size of a displacement field that moves is no acceptance
// beside contact penalties while the residual is above the force tolerance: times a stiff penalty
// it is a contact stress out of balance. A field whose increment is itself negligible (a body
// held still), a contact with no closed point (a body lifted off), a residual at the rounding of
// the step's forces (a body lifted clear whose contact still counts a point closed at zero
// pressure: its own forces are rounding) and a model without contact pairs are still accepted on
// it.
TEST(ConvergenceVerdicts, NegligibleCorrectionBesideContactNeedsTheForceCriterion) {
  struct row {
    const char* name;
    bool contact, closed;
    double increment, correction, residual;
    bool accepted;
    double force = 1.0, step_force = 1.0;
  };
  const row rows[] = {
      {"moving, residual above", true, true, 1e-4, 1e-8, 0.5, false},
      {"moving, residual within", true, true, 1e-4, 1e-8, 0.005, true},
      {"held still, residual above", true, true, 1e-7, 1e-8, 0.5, true},
      {"lifted off, residual above", true, false, 1e-4, 1e-8, 0.5, true},
      {"no contact pairs", false, false, 1e-4, 1e-8, 0.5, true},
      {"residual at the rounding of the step's forces", true, true, 1e-4, 1e-8, 2e-15, true, 4e-15, 1e3},
      {"small forces now, residual above their rounding", true, true, 1e-4, 1e-8, 2e-6, false, 4e-6, 1e3},
  };
  for (const row& r : rows) {
    dof_ty d;
    d.tol_increment = d.tol_force = d.tol_energy = 0.01;
    d.tol_negl_increment = 1e-6;
    d.tol_negl_energy = 1e-5;
    d.penalty_contact = r.contact ? 1 : 0;
    d.contact_closed = r.closed ? 1 : 0;
    d.max_increment = r.increment;
    d.max_correction = d.estimated_correction = r.correction;
    d.max_correction_hist = {r.correction, 2.0 * r.correction, 4.0 * r.correction};
    d.first_residual = 10.0;
    d.residual_norm = r.residual;
    d.force_norm = r.force;
    d.step_force_norm = r.step_force;
    d.energy = 1.0;
    d.initial_energy = 1.0;
    d.dof_check_convergence(3);
    bool ok = false;
    const std::string verdict = field_verdict(d, "U", ok);
    EXPECT_EQ(ok, r.accepted) << r.name << ": " << verdict;
  }
}

TEST(ConvergenceVerdicts, PoreWaterDisplacementWithTwoCriteria) {
  struct row {
    int A, B, D, N, G;
    bool ok;
    const char* text;
  };
  const row rows[] = {
      {1, 0, 1, 0, 0, true, ">>> ACCEPTED: DOF-W, inkrement and energy criteria (2/2)."},
      {1, 0, 0, 0, 1, true, ">>> ACCEPTED: DOF-W, inkrement and (negligible) energy criteria (2/2)."},
      {1, 1, 0, 1, 0, false, ">>> REJECTED: DOF-W, only inkrement criterion (1/2)."},
      {0, 1, 1, 0, 0, true, ">>> ACCEPTED: DOF-W, estimated correction and energy criteria (2/2)."},
      {0, 1, 0, 0, 1, true, ">>> ACCEPTED: DOF-W, estimated correction and (negligible) energy criteria (2/2)."},
      {0, 0, 1, 1, 0, true, ">>> ACCEPTED: DOF-W, (negligible) inkrement and energy criteria (2/2)."},
      {0, 0, 0, 1, 1, true, ">>> ACCEPTED: DOF-W, negligible inkrement/correction and energy criteria (2/2)."},
      {0, 0, 0, 1, 0, false, ">>> REJECTED: DOF-W, only negligible increment/correction criterion (1/2)."},
      {0, 0, 1, 0, 0, false, ">>> REJECTED: DOF-W, only energy criterion (1/2)."},
      {0, 0, 0, 0, 1, false, ">>> REJECTED: DOF-W, only negligible energy criterion (1/2)."},
      {0, 1, 0, 0, 0, false, ">>> REJECTED: DOF-W criteria."},
      {0, 0, 0, 0, 0, false, ">>> REJECTED: DOF-W criteria."},
  };
  for (const row& r : rows) {
    bool ok = !r.ok;
    EXPECT_EQ(field_w_verdict(with_flags(r.A, r.B, 1, r.D, r.N, r.G), ok), r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
  }
}

TEST(ConvergenceVerdicts, GlobalCriteria) {
  EXPECT_EQ(global_verdict(1, 1, 1), ">>> ACCEPTED: Global force, solution and energy criteria (3/3).");
  EXPECT_EQ(global_verdict(1, 1, 0), ">>> ACCEPTED: Global force and energy criteria (2/3).");
  EXPECT_EQ(global_verdict(1, 0, 1), ">>> ACCEPTED: Global force and solution criteria (2/3).");
  EXPECT_EQ(global_verdict(0, 1, 1), ">>> ACCEPTED: Global energy and solution criteria (2/3).");
  EXPECT_EQ(global_verdict(1, 0, 0), ">>> REJECTED: Global convergence, only force criterion (1/3).");
  EXPECT_EQ(global_verdict(0, 1, 0), ">>> REJECTED: Global convergence, only energy criterion (1/3).");
  EXPECT_EQ(global_verdict(0, 0, 1), ">>> REJECTED: Global convergence, only solution criterion (1/3).");
  EXPECT_EQ(global_verdict(0, 0, 0), ">>> REJECTED: Global criteria.");
}

// A model with no active field (no degrees of freedom of any kind) and one step.
class ConvergenceCheck : public testing::Test {
 protected:
  void SetUp() override {
    mdb = model_database{};
    cdb = calculation_database{};
    cdb.append_step();
    step_ty& s = cdb.steps[0];
    step_start_reading(s);
    step_set_procedure(s, step_procedure::static_);
    time_set_increments(s.time, 0.1, 1.0, 0.01, 1.0);
    s.time.dt = 0.1;
    convergence = convergence_ty{};
    convergence.set_criteria(0);
  }
  void check(int k, int contact_state = -1, int material = 0) {
    convergence.check(0, k, contact_state, material, c, du, r, f, f, f);
  }
  std::vector<double> c{0.0}, du{0.0}, r{0.0}, f{0.0};
};

TEST_F(ConvergenceCheck, MessagesAndFlags) {
  convergence_ty& cv = convergence;
  EXPECT_EQ(cv.global.active, 0);
  EXPECT_EQ(cv.dof_u.active, 0);
  check(1);
  EXPECT_EQ(cv.message, ">>> DEACTIVATED: Global criteria.\n   EQUILIBRIUM ACCEPTED :)");
  EXPECT_EQ(cv.converged, 1);

  check(1, 0);
  EXPECT_EQ(cv.message,
            ">>> DEACTIVATED: Global criteria.\n   >>> REJECTED: Previous iteration involved contact iteration. One "
            "more iteration necessary\n   EQUILIBRIUM NOT ACHIEVED :(");
  EXPECT_EQ(cv.converged, 0);

  check(24, 1);  // the last allowed iteration, unconverged
  EXPECT_EQ(cv.message, ">>> Equilibrium could not be achieved. A retry with a smaller time increment is performed.");
  EXPECT_EQ(cv.cutback, 1);

  cv.dof_u.diverging = 1;  // kept from an earlier evaluation
  check(3, -1, 1);
  EXPECT_EQ(cv.message,
            ">>> Cutback requested by a mechanical model. A retry with a smaller time increment is performed.");
  EXPECT_EQ(cv.stop_material, 1);
  EXPECT_EQ(cv.stop_diverging, 1);
  EXPECT_EQ(cv.converged, 0);
  check(3);
  EXPECT_EQ(cv.message, ">>> Solution appears to be diverging. A retry with a smaller time increment is performed.");
  cv.dof_u.diverging = 0;
}

TEST_F(ConvergenceCheck, NoCutbackAtTheMinimumIncrement) {
  step_ty& s = cdb.steps[0];
  s.no_cutback = 1;
  convergence.set_criteria(0);
  s.time.dt = s.time.dt_min;
  check(24, 1);
  EXPECT_EQ(convergence.message, ">>> Cutback required, but was ignored due to user settings.");
  EXPECT_EQ(convergence.cutback, 0);
  EXPECT_EQ(convergence.converged, 1);
  s.time.dt = 0.011;
  check(24, 1);
  EXPECT_EQ(convergence.cutback, 1);
  convergence.dof_u.diverging = 1;
  check(3);
  EXPECT_EQ(convergence.message,
            ">>> Cutback requested by diverging solution, but was ignored due to user settings.");
  EXPECT_EQ(convergence.cutback, 0);
  convergence.dof_u.diverging = 0;
}

TEST_F(ConvergenceCheck, IncrementSizeFlags) {
  convergence_ty& cv = convergence;
  check(0);
  EXPECT_EQ(cv.fast_count, 0);  // iteration 0 counts nothing
  check(3);
  EXPECT_EQ(cv.raise_dt, 0);
  check(5);
  EXPECT_EQ(cv.raise_dt, 1);
  EXPECT_EQ(cv.fast_count, 0);
  check(9);
  EXPECT_EQ(cv.raise_dt + cv.lower_dt, 0);
  check(13);
  EXPECT_EQ(cv.lower_dt, 1);
}

TEST_F(ConvergenceCheck, MaxDpwFactor) {
  step_ty& s = cdb.steps[0];
  s.controls.max_dpw = {1, 10.0, 2.0};
  convergence.set_criteria(0);
  check(1);
  EXPECT_EQ(convergence.max_dpw.scaling, 1.0);  // no pore pressures in the model
  mdb.dof.pw = {0};
  mdb.dof.has_pw = 1;
  c = {-4.0};
  du = {-16.0};
  check(1);
  EXPECT_DOUBLE_EQ(convergence.max_dpw.scaling, 0.5);  // largest |dpw| 20
  EXPECT_NE(convergence.message.find(">>> MAX-DPW: scaling of the next time step: "), std::string::npos);
  c = {0.0};
  du = {0.0};
  check(1);
  EXPECT_EQ(convergence.max_dpw.scaling, 2.0);
}

TEST_F(ConvergenceCheck, PendingTerminationEndsTheStepOnlyWhenConverged) {
  step_ty& s = cdb.steps[0];
  s.time.t = 0.3;
  convergence.terminate = 1;
  check(1, 1);
  EXPECT_EQ(convergence.terminate, 0);
  EXPECT_EQ(s.time.t, 0.3);
  // A converged state keeps the request and its time: the driver ends the step there.
  convergence.terminate = 1;
  check(1);
  EXPECT_EQ(convergence.terminate, 1);
  EXPECT_EQ(s.time.t, 0.3);
}

TEST(ConvergenceCriteria, DefaultsAndStepControls) {
  mdb = model_database{};
  mdb.dof.has_u1 = 1;
  cdb = calculation_database{};
  cdb.append_step();
  cdb.append_step();
  for (step_ty& s : cdb.steps) step_start_reading(s);
  cdb.steps[0].controls.u = {1, 1, 0.1, 0.2, 0.3, 1e-3, 1e-2, 0.0};
  cdb.steps[0].controls.pw.active = 1;
  convergence.set_criteria(0);
  EXPECT_EQ(convergence.dof_u.tol_energy, 0.1);
  EXPECT_EQ(convergence.dof_u.tol_increment, 0.2);
  EXPECT_EQ(convergence.dof_u.tol_force, 0.3);
  EXPECT_EQ(convergence.dof_u.relaxation, 2.0);  // a relaxation of 0 keeps the default
  EXPECT_EQ(convergence.dof_pw.active, 0);       // no pore-water pressure in the model
  convergence.set_criteria(1);                   // a step without controls: the defaults again
  EXPECT_EQ(convergence.dof_u.tol_energy, 0.01);
  EXPECT_EQ(convergence.dof_u.tol_negl_increment, 1e-6);
  EXPECT_EQ(convergence.dof_w.tol_negl_increment, 1e-5);
  EXPECT_EQ(convergence.global.active, 0);
}

TEST(ConvergenceMeasures, VectorFieldNodeNormsAndFirstIteration) {
  mdb = model_database{};
  mdb.nodes.resize(2);
  mdb.nodes[0].first_dof = 0;
  mdb.nodes[0].dof_names = {dof_kind::u1, dof_kind::u2};
  mdb.nodes[1].first_dof = 2;
  mdb.nodes[1].dof_names = {dof_kind::u1, dof_kind::u2};
  const std::vector<int> u1{0, 2}, u2{1, 3};
  const std::vector<double> c{3.0, 4.0, 1.0, 1.0}, s{6.0, 8.0, 1.0, 0.0}, r{1.0, -2.0, 0.5, 0.0},
      f{1.0, 1.0, 1.0, 1.0};
  dof_vector d;
  d.dof_calculate_vector_convergence_measures(0, c, s, r, r, f, f, u1, u2, {}, {});
  EXPECT_DOUBLE_EQ(d.max_correction, 5.0);  // node (3, 4)
  EXPECT_DOUBLE_EQ(d.max_increment, 10.0);
  EXPECT_EQ(d.max_correction_node, 0);
  EXPECT_DOUBLE_EQ(d.estimated_correction, d.max_correction);  // iteration 0
  EXPECT_EQ(d.max_correction_hist[1], 1e12);
  global_ty g;
  g.tol_solution = 0.01;
  const std::vector<double> zero(4, 0.0);
  g.global_calculate_convergence_measures(c, zero, r, r, f, f, {});
  EXPECT_EQ(g.crit_solution, 1);  // increment norm <= 1e-10
}

// The reference force of a vector field leaves out a component prescribed at every node (the
// out-of-plane reactions of a slice held at w = 0), internal and external forces alike, but keeps
// a component prescribed at some nodes only, and every component of a field held still in all.
TEST(ConvergenceMeasures, ComponentHeldAtEveryNodeStaysOutOfTheReferenceForce) {
  mdb = model_database{};
  mdb.nodes.resize(2);
  for (int n = 0; n < 2; ++n) {
    mdb.nodes[static_cast<std::size_t>(n)].first_dof = 3 * n;
    mdb.nodes[static_cast<std::size_t>(n)].dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::u3};
  }
  const std::vector<int> u1{0, 3}, u2{1, 4}, u3{2, 5};
  const std::vector<double> c(6, 0.0), r(6, 0.0), zero(6, 0.0);
  const std::vector<double> f_int{3.0, 4.0, 100.0, 0.0, 0.0, -100.0}, f_ext{0.0, 0.0, 50.0, 0.0, 0.0, 0.0};
  struct held_case {
    const char* name;
    std::vector<char> prescribed;
    double force_norm;
  };
  for (const held_case& hc : {held_case{"not known", {}, std::sqrt(20025.0)},
                              held_case{"w held at every node", {0, 0, 1, 0, 0, 1}, 5.0},
                              held_case{"w held at one node", {0, 0, 1, 0, 0, 0}, std::sqrt(20025.0)},
                              held_case{"u and v held at every node, w free", {1, 1, 0, 1, 1, 0}, 100.0 * std::sqrt(2.0)},
                              held_case{"all held", {1, 1, 1, 1, 1, 1}, std::sqrt(20025.0)}}) {
    dof_vector d;
    d.dof_calculate_vector_convergence_measures(0, c, c, r, r, f_int, zero, u1, u2, u3, f_ext, hc.prescribed);
    EXPECT_DOUBLE_EQ(d.force_norm, hc.force_norm) << hc.name;
  }
}

// A pressure field's residual is a flow. Where a flux load feeds the field, its reference is what
// flows through its own equations (internal plus dynamic, or the inflow where larger), not the
// displacement forces beside them, which a residual of the size of the whole inflow passes.
// Without an inflow its own flows are its residual alone, and the forces of all equations stay
// its reference. Its estimated correction is what the corrections still to come add up to:
// shrinking by a factor q they sum to q / (1 - q) of the last one, and corrections that do not
// shrink never end.
TEST(ConvergenceMeasures, PressureFieldReferenceAndTailOfTheCorrections) {
  mdb = model_database{};
  mdb.nodes.resize(2);
  mdb.nodes[0].first_dof = 0;
  mdb.nodes[0].dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::pw};
  mdb.nodes[1].first_dof = 3;
  mdb.nodes[1].dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::pw};
  const std::vector<int> pw{2, 5};
  const std::vector<double> f_int{100.0, 0.0, 0.3, 0.0, 0.0, 0.4}, f_dyn(6, 0.0),
      f_ext{0.0, 0.0, 0.1, 0.0, 0.0, 0.0}, r{0.0, 0.0, 0.02, 0.0, 0.0, 0.0};
  const std::vector<double> s{0.0, 0.0, 10.0, 0.0, 0.0, 5.0};
  dof_scalar d;
  d.tol_force = 0.05;
  const auto measure = [&](int k, double correction) {
    const std::vector<double> c{0.0, 0.0, correction, 0.0, 0.0, 0.0};
    d.dof_calculate_scalar_convergence_measures(k, c, s, r, r, f_int, f_dyn, pw, f_ext);
  };
  // Displacement forces of 100, water flows of 0.3 and 0.4 and an inflow of 0.1.
  measure(0, 1.0);
  EXPECT_EQ(d.fed, 1);
  EXPECT_DOUBLE_EQ(d.force_norm, 0.5);
  EXPECT_DOUBLE_EQ(d.residual_norm, 0.02);
  const std::vector<double> c1{0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, no_flow(6, 0.0);
  d.dof_calculate_scalar_convergence_measures(0, c1, s, r, r, no_flow, f_dyn, pw, f_ext);
  EXPECT_DOUBLE_EQ(d.force_norm, 0.1);  // the inflow alone
  // Sealed: the forces of all equations.
  d.dof_calculate_scalar_convergence_measures(0, c1, s, r, r, f_int, f_dyn, pw, no_flow);
  EXPECT_EQ(d.fed, 0);
  EXPECT_DOUBLE_EQ(d.force_norm, std::sqrt(100.0 * 100.0 + 0.3 * 0.3 + 0.4 * 0.4));
  // Corrections 1, 0.8: the tail is 0.8 / 0.2 of the last; then 0.8 again: no end.
  measure(0, 1.0);
  measure(1, 0.8);
  EXPECT_NEAR(d.estimated_correction, 3.2, 1e-12);
  measure(2, 0.8);
  EXPECT_EQ(d.estimated_correction, HUGE_VAL);
  // Corrections that halve or better keep the estimate of the residuals.
  measure(0, 1.0);
  measure(1, 0.25);
  EXPECT_DOUBLE_EQ(d.estimated_correction, 0.25);
}

// Measures that are not finite numbers meet no criterion: Infinity >= Infinity holds, so an
// overflowed correction against an overflowed increment, or an overflowed residual against an
// overflowed force, would otherwise pass, and a small increment would pass the negligible
// criterion beside an undefined correction. Each row spoils one measure of a field that would
// otherwise converge on every criterion (iteration 12, where the force test is >=).
TEST(ConvergenceMeasures, NonFiniteMeasuresMeetNoCriterion) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const auto converging = [] {
    dof_ty d;
    d.tol_increment = d.tol_force = d.tol_energy = 0.01;
    d.tol_negl_increment = 1e-6;
    d.tol_negl_energy = 1e-5;
    d.relaxation = 2.0;
    d.max_increment = 1.0;
    d.max_correction = d.estimated_correction = 1e-7;
    d.residual_norm = 1e-7;
    d.force_norm = 1.0;
    d.energy = 1e-9;
    d.initial_energy = 1.0;
    return d;
  };
  dof_ty base = converging();
  base.dof_check_convergence(12);
  ASSERT_EQ(base.crit_increment + base.crit_force + base.crit_energy + base.negl_increment, 4);
  struct row {
    const char* measure;
    double dof_ty::*field;
    double value;
  };
  const row rows[] = {
      {"max. increment", &dof_ty::max_increment, inf},   {"max. correction", &dof_ty::max_correction, nan},
      {"residual", &dof_ty::residual_norm, inf},         {"force", &dof_ty::force_norm, inf},
      {"energy", &dof_ty::energy, nan},                  {"initial energy", &dof_ty::initial_energy, inf},
  };
  for (const row& r : rows) {
    dof_ty d = converging();
    d.*r.field = r.value;
    EXPECT_FALSE(d.measures_finite()) << r.measure;
    for (const int k : {1, 12}) {
      d.dof_check_convergence(k);
      EXPECT_EQ(d.crit_increment + d.crit_estimated_correction + d.crit_force + d.crit_energy + d.negl_increment +
                    d.negl_energy + d.diverging,
                0)
          << r.measure << " at iteration " << k;
    }
  }
  // The 1e308 displacement: every measure infinite.
  dof_ty d = converging();
  d.max_increment = d.max_correction = d.residual_norm = d.force_norm = d.energy = inf;
  d.dof_check_convergence(12);
  bool ok = true;
  EXPECT_EQ(field_verdict(d, "U", ok), ">>> REJECTED: DOF-U criteria.");
  EXPECT_FALSE(ok);

  global_ty g;
  g.tol_force = g.tol_energy = g.tol_solution = 0.01;
  const std::vector<double> c{1e-9, 0.0}, s{inf, 0.0}, r{1e-9, 0.0}, f{1.0, 1.0};
  g.global_calculate_convergence_measures(c, s, r, r, f, f, {});
  EXPECT_EQ(g.crit_force + g.crit_energy + g.crit_solution, 0);  // the solution test alone would pass
}

// An undefined correction is the field's largest, at its node, instead of vanishing from the
// comparison; the check names it with its degree of freedom, cuts back and stops the iteration,
// under NOCUTBACK at the minimum increment as well.
TEST_F(ConvergenceCheck, UndefinedCorrectionIsNamedAndCutBack) {
  mdb.nodes.resize(2);
  for (const int n : {0, 1}) {
    mdb.nodes[static_cast<std::size_t>(n)].label = n == 0 ? 7 : 9;
    mdb.nodes[static_cast<std::size_t>(n)].first_dof = 2 * n;
    mdb.nodes[static_cast<std::size_t>(n)].dof_names = {dof_kind::u1, dof_kind::u2};
  }
  mdb.dof.has_u1 = mdb.dof.has_u2 = 1;
  mdb.dof.u1 = {0, 2};
  mdb.dof.u2 = {1, 3};
  step_ty& step = cdb.steps[0];
  step.no_cutback = 1;
  step.time.dt = step.time.dt_min;
  convergence = convergence_ty{};
  convergence.set_criteria(0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> c{1.0, 0.5, 0.0, nan}, du{1.0, 1.0, 1.0, 1.0}, r{0.1, 0.1, 0.1, 0.1}, f{1.0, 1.0, 1.0, 1.0};
  dof_vector d;
  d.dof_calculate_vector_convergence_measures(1, c, du, r, r, f, f, mdb.dof.u1, mdb.dof.u2, {}, {});
  EXPECT_TRUE(std::isnan(d.max_correction));
  EXPECT_EQ(d.max_correction_node, 1);

  convergence_ty& cv = convergence;
  const std::vector<double> finite{1.0, 0.5, 0.0, 0.0};
  cv.check(0, 0, -1, 0, finite, du, r, f, f, f);  // iteration 0 keeps the initial residual
  const int last = step.controls.iterations.max_iter;
  cv.check(0, last, -1, 0, c, du, r, f, f, f);
  EXPECT_EQ(cv.converged, 0);
  EXPECT_EQ(cv.cutback, 1);
  EXPECT_EQ(cv.stop_non_finite, 1);
  EXPECT_NE(cv.non_finite.find("\"Max. increment\" of DOF-U is undefined (not a number), at node 9, U2"),
            std::string::npos)
      << cv.non_finite;
  EXPECT_EQ(cv.message.rfind(">>> A convergence measure is not a finite number: ", 0), 0u) << cv.message;
  // A finite iteration afterwards clears both.
  cv.check(0, 1, -1, 0, finite, du, r, f, f, f);
  EXPECT_EQ(cv.stop_non_finite, 0);
  EXPECT_TRUE(cv.non_finite.empty());
}

// Whether residuals (relative to their force norm), at the rate of the last six, would stay above
// the target through the last iteration allowed (24 here) even falling twice as fast.
TEST(ConvergenceStall, ResidualsThatPlainlyCannotReachTheForceTolerance) {
  struct row {
    const char* what;
    std::vector<double> residuals;
    double target;
    int k;
    bool stalled;
  };
  const row rows[] = {
      {"level", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 0.1, 6, true},
      {"growing", {1.0, 1.1, 1.2, 1.3, 1.4, 1.5}, 0.1, 6, true},
      {"swinging between two states", {1.2, 1.7, 1.2, 1.7, 1.2, 1.7}, 0.1, 6, true},
      {"falling by 0.98 per iteration", {1.0, 0.98, 0.96, 0.94, 0.92, 0.9}, 0.1, 6, true},
      {"falling by 0.9 per iteration, twice that reaches the target",
       {1.0, 0.9, 0.81, 0.73, 0.66, 0.59}, 0.02, 6, false},
      {"falling by 0.98, the target near", {1.0, 0.98, 0.96, 0.94, 0.92, 0.9}, 0.6, 6, false},
      {"falling by 0.9, little time left", {1.0, 0.9, 0.81, 0.73, 0.66, 0.59}, 0.02, 20, true},
      {"one residual up in passing", {1.0, 0.5, 0.25, 0.12, 0.06, 0.5}, 0.01, 6, false},
      {"one residual down in passing", {1.0, 1.0, 1.0, 1.0, 0.1, 1.0}, 0.01, 6, false},
      {"a jump after a small first residual", {0.0095, 0.2, 0.024, 0.014, 0.016, 0.026}, 0.01, 6, false},
      {"below the target already", {1.0, 1.0, 1.0, 1.0, 1.0, 0.05}, 0.1, 6, false},
      {"five residuals only", {1.0, 1.0, 1.0, 1.0, 1.0}, 0.1, 5, false},
      {"only the last six count", {100.0, 10.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 0.1, 8, true},
      {"at the last iteration (the limit decides)", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 0.1, 24, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(convergence_ty::residual_stalled(r.residuals, r.target, r.k, 24), r.stalled);
  }
}

// Whether corrections, at the rate of the last six, reach the negligible size (1e-12 here) by the
// last iteration allowed (24): then the negligible-correction criterion ends the attempt, and a
// residual that stays level against a force norm falling with it (a body that moves freely) is no
// stall.
TEST(ConvergenceStall, CorrectionsThatReachTheirNegligibleSize) {
  struct row {
    const char* what;
    std::vector<double> corrections;
    int k;
    bool vanishing;
  };
  const row rows[] = {
      {"falling tenfold", {1.5e-2, 7.8e-4, 4.1e-5, 6.3e-6, 4.8e-7, 1.1e-7}, 6, true},
      {"level", {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3}, 6, false},
      {"falling by 0.9 per iteration", {1e-3, 9e-4, 8.1e-4, 7.3e-4, 6.6e-4, 5.9e-4}, 6, false},
      {"falling tenfold, no time left", {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7}, 23, false},
      {"at the negligible size already", {1.0, 1.0, 1.0, 1.0, 1e-13, 1e-13}, 6, true},
      {"five corrections only", {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}, 5, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(convergence_ty::corrections_vanishing(r.corrections, 1e-12, r.k, 24), r.vanishing);
  }
}

// One node whose displacement field keeps its residual far above the force tolerance while
// the corrections keep their size: the sixth iteration after the first that changed no contact
// state is cut back with its own message; a contact iteration in between or a restart of the
// divergence watch (the stiffer tangent taking over) restarts the count; NOCUTBACK and a model
// with contact pairs iterate on to the limit.
TEST_F(ConvergenceCheck, AStalledResidualIsCutBackBeforeTheLimit) {
  mdb.nodes.resize(1);
  mdb.nodes[0].label = 1;
  mdb.nodes[0].first_dof = 0;
  mdb.nodes[0].dof_names = {dof_kind::u1, dof_kind::u2};
  mdb.dof.has_u1 = mdb.dof.has_u2 = 1;
  mdb.dof.u1 = {0};
  mdb.dof.u2 = {1};
  const std::vector<double> cu{0.1, 0.0}, du_{1.0, 0.0}, ru{0.5, 0.0}, fu{2.0, 0.0};
  const std::string stalled = ">>> Residual not falling fast enough to meet the force criterion within the "
                              "iterations left. A retry with a smaller time increment is performed.";
  struct row {
    const char* what;
    std::vector<int> contact;  // contact state of iterations 1, 2, ...
    int restart_at;            // the divergence watch restarted after the check of this iteration (0: never)
    bool no_cutback;
    bool contact_pairs;
    int cut_at;  // 0: none up to iteration 12
  };
  const std::vector<int> none(12, -1);
  const row rows[] = {
      {"no contact", none, 0, false, false, 6},
      {"a contact iteration at 3", {-1, -1, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1}, 0, false, false, 10},
      {"the stiffer tangent from 4 on", none, 4, false, false, 10},
      {"NOCUTBACK", none, 0, true, false, 0},
      {"a model with contact pairs", none, 0, false, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    cdb.steps[0].no_cutback = r.no_cutback ? 1 : 0;
    convergence = convergence_ty{};
    convergence_ty& cv = convergence;
    cv.set_criteria(0);
    cv.penalty_contact = r.contact_pairs;
    cv.check(0, 0, -1, 0, cu, du_, ru, fu, fu, fu);
    cv.check_stall(0, 0);
    int cut = 0;
    for (int k = 1; k <= 12 && cut == 0; ++k) {
      cv.check(0, k, r.contact[static_cast<std::size_t>(k - 1)], 0, cu, du_, ru, fu, fu, fu);
      EXPECT_EQ(cv.converged, 0);
      if (k == r.restart_at) cv.restart_divergence_watch();
      cv.check_stall(0, k);
      if (cv.stop_stalled != 0) {
        cut = k;
        EXPECT_EQ(cv.cutback, 1);
        EXPECT_EQ(cv.message, stalled);
      }
    }
    EXPECT_EQ(cut, r.cut_at);
  }
}

}  // namespace
}  // namespace radide
