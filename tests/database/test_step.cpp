/*
 * Exercises the step record through its life: creation, reading of the input, and the rules that
 * decide during the increments what is due. Reading follows one order, which the tests keep:
 * step_start_reading resets the record, the procedure and its settings are filled in, and
 * step_end_reading completes the solver choice. Further tests cover time integration parameters,
 * convergence controls, growing and copying nested lists, and the total time kept by the
 * calculation database. Each test builds its own records, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "database/calculation_database.h"
#include "database/step.h"

using namespace radide;

// The record is only constructed, without step_start_reading, so these are the values a step has
// before any input is read.
TEST(Step, CreatedRecordHasFieldControlsOnAndLineSearchDefaults) {
  const step_ty s;
  for (const control_field_ty* c : {&s.controls.u, &s.controls.pw, &s.controls.pa, &s.controls.w}) {
    EXPECT_EQ(c->active, 1);
    EXPECT_EQ(c->modified, 0);
  }
  EXPECT_EQ(s.controls.global.active, 0);
  EXPECT_EQ(s.line_search.active, 0);
  EXPECT_TRUE(s.line_search.method.empty());
  EXPECT_EQ(s.line_search.eta, 1.0);
  EXPECT_EQ(s.line_search.eta_prev, 1.0);
  EXPECT_EQ(s.line_search.lmin, 0.25);
  EXPECT_EQ(s.line_search.lmax, 1.0);
  EXPECT_EQ(s.line_search.psi, 0.8);
  EXPECT_EQ(s.line_search.tol, 1e-9);
  EXPECT_EQ(s.line_search.max_iter, 5);
  EXPECT_TRUE(s.bcs.empty());
  EXPECT_FALSE(calculation_has_kind(s.calculation));
  EXPECT_EQ(s.output.print.active + s.output.field.active + s.output.user.active, 0);
}

TEST(Step, ReadingStartAndEndSetTheStepDefaults) {
  step_ty s;
  // Values left over from an earlier use of the record are reset.
  s.nlgeom = 1;
  s.has_dloads = 1;
  s.read_stress = 1;
  s.controls.u.modified = 1;
  s.controls.global.modified = 1;
  // Construction leaves this flag at 1, so 0 is the value that shows whether the reset below
  // leaves it alone.
  s.controls.pw.active = 0;
  s.line_search.active = 1;
  step_start_reading(s);
  EXPECT_EQ(s.nlgeom, 0);
  EXPECT_EQ(s.has_dloads, 0);
  EXPECT_EQ(s.read_stress, 0);
  EXPECT_EQ(s.controls.u.modified, 0);
  EXPECT_EQ(s.controls.global.modified, 0);
  EXPECT_EQ(s.controls.pw.active, 0);  // active flags are left to *CONTROLS
  EXPECT_EQ(s.line_search.active, 0);
  EXPECT_EQ(s.extrapolation, "LINEAR");
  EXPECT_EQ(s.max_increments, 1000000);
  EXPECT_EQ(s.read_state_frequency, 10000000);
  EXPECT_EQ(s.controls.iterations.max_iter, 24);
  EXPECT_EQ(s.controls.iterations.min_iter, 1);
  EXPECT_EQ(s.time.dt_crit, 1.0e12);
  EXPECT_EQ(s.solver.name, "NONE");
  EXPECT_EQ(s.solver.kind, "NONE");

  step_set_procedure(s, step_procedure::static_);
  // The arguments land in dt_prev (0.1), t_end (1.0), dt_min (1e-5) and dt_max (0.5). The first
  // increment size goes into dt_prev, not dt, as the checks below show.
  time_set_increments(s.time, 0.1, 1.0, 1e-5, 0.5);
  // The solver name is still NONE here, which is what lets completion fill in PARDISO and DIRECT.
  // The second record below names its solver first and keeps it.
  step_end_reading(s);
  EXPECT_EQ(s.solver.name, "PARDISO");
  EXPECT_EQ(s.solver.kind, "DIRECT");
  EXPECT_EQ(s.solver.family, solver_family::pardiso);
  EXPECT_EQ(s.calculation.is_static, 1);
  EXPECT_TRUE(calculation_has_kind(s.calculation));
  EXPECT_EQ(s.time.dt_prev, 0.1);
  EXPECT_EQ(s.time.t_end, 1.0);
  EXPECT_EQ(s.time.dt_min, 1e-5);
  EXPECT_EQ(s.time.dt_max, 0.5);

  // A named solver stays.
  step_ty b;
  step_start_reading(b);
  b.solver.name = "BICGSTAB(4)";
  b.solver.kind = "ITERATIVE";
  step_end_reading(b);
  EXPECT_EQ(b.solver.name, "BICGSTAB(4)");
  // The family is found although the name carries a number in parentheses.
  EXPECT_EQ(b.solver.family, solver_family::bicgstab_l);
}

// The block runs in a child process, so the exit does not end the test program. Completion must
// end the process with status 1; returning normally fails the test too.
TEST(StepDeathTest, SolverWordOutsideTheTableStopsAtCompletion) {
  EXPECT_EXIT(
      {
        step_ty s;
        step_start_reading(s);
        s.solver.name = "LAPACK";
        step_end_reading(s);
      },
      testing::ExitedWithCode(1), "");
}

TEST(Step, ExplicitStepKeepsDiagonalSolverAndRaisesIncrements) {
  step_ty s;
  step_start_reading(s);
  s.max_increments = 500;  // INC=500
  step_set_procedure(s, step_procedure::explicit_dynamic);
  step_end_reading(s);
  EXPECT_EQ(s.calculation.is_explicit, 1);
  // An explicit step sets its own flag only, so code that tests is_dynamic does not catch explicit
  // steps.
  EXPECT_EQ(s.calculation.is_dynamic, 0);
  EXPECT_EQ(s.solver.name, "DIAGONAL");
  EXPECT_EQ(s.solver.family, solver_family::diagonal);
  // The 500 set before the procedure does not survive; the limit is back at the value that
  // step_start_reading gives.
  EXPECT_EQ(s.max_increments, 1000000);
  EXPECT_EQ(s.controls.iterations.max_iter, 0);
  EXPECT_EQ(s.time.crit_factor, 1.0);
  EXPECT_EQ(s.dynamic.mass_scaling, 1.0);
}

TEST(Step, GeostaticStepRunsOneIncrementOfOne) {
  step_ty s;
  step_start_reading(s);
  // No time_set_increments call follows: the procedure alone sets the times. Period, first,
  // smallest and largest increment are all 1.0, so a single increment fills the step.
  step_set_procedure(s, step_procedure::geostatic);
  EXPECT_EQ(s.calculation.is_geostatic, 1);
  EXPECT_EQ(s.time.t_end, 1.0);
  EXPECT_EQ(s.time.dt_prev, 1.0);
  EXPECT_EQ(s.time.dt_min, 1.0);
  EXPECT_EQ(s.time.dt_max, 1.0);
}

TEST(Step, ReductionStepRunsMaxIncrementsEqualIncrements) {
  step_ty s;
  step_start_reading(s);
  s.max_increments = 5;
  step_set_procedure(s, step_procedure::reduction);
  // The increment size is the period divided by max_increments, 1.0 / 5 = 0.2, so the limit must
  // be known by now. Equal dt_min and dt_max keep the size fixed, which gives exactly five
  // increments.
  step_set_reduction(s, 1.0, 0.1);
  EXPECT_EQ(s.calculation.is_reduction, 1);
  EXPECT_EQ(s.time.t_end, 1.0);
  EXPECT_DOUBLE_EQ(s.time.dt_prev, 0.2);
  EXPECT_DOUBLE_EQ(s.time.dt_min, 0.2);
  EXPECT_DOUBLE_EQ(s.time.dt_max, 0.2);
  // The driver adds dfos at the start of every increment.
  const std::array<double, 5> expected{1.0, 1.1, 1.2, 1.3, 1.4};
  for (double f : expected) {
    // The sum after the first addition is 1.0, so the stored start value lies one dfos lower, at
    // 0.9. Starting at 1.0 would make the first increment run at 1.1. The tolerance absorbs the
    // rounding of repeated additions of 0.1.
    s.reduction.fos += s.reduction.dfos;
    EXPECT_NEAR(s.reduction.fos, f, 1e-12);
  }
}

TEST(Step, TimeIntegrationSchemes) {
  struct hht_case {
    std::vector<double> values;
    double alpha, beta, gamma;
  };
  // With no value alpha is -0.05; with none or one, beta = (1 - alpha)^2 / 4 and gamma = 0.5 -
  // alpha. For -0.05 this gives 1.1025 / 4 = 0.275625 and 0.55. Three values are taken as given:
  // for alpha = -0.2 the formula would give beta = 0.36, but the listed 0.3 stays.
  const std::vector<hht_case> cases{
      {{}, -0.05, 0.275625, 0.55},
      {{-0.1}, -0.1, 0.3025, 0.6},
      {{-0.2, 0.3, 0.7}, -0.2, 0.3, 0.7},
  };
  for (const hht_case& c : cases) {
    analysis_dynamic d;
    ASSERT_TRUE(analysis_dynamic_set_hht(d, c.values));
    EXPECT_EQ(d.time_integrator, "HHT");
    EXPECT_DOUBLE_EQ(d.alpha, c.alpha);
    EXPECT_DOUBLE_EQ(d.beta, c.beta);
    EXPECT_DOUBLE_EQ(d.gamma, c.gamma);
  }
  analysis_dynamic d;
  const std::vector<double> two{0.1, 0.2};
  // Two values are refused, as beta without gamma is incomplete. The integrator name stays empty,
  // so the caller has to check the result.
  EXPECT_FALSE(analysis_dynamic_set_hht(d, two));
  EXPECT_TRUE(d.time_integrator.empty());
  analysis_dynamic_set_bwe(d);
  EXPECT_EQ(d.time_integrator, "BWE");
  EXPECT_EQ(d.alpha, 0.0);
  EXPECT_EQ(d.beta, 1.0);
  EXPECT_EQ(d.gamma, 1.0);
}

TEST(Step, ConvergenceCriteriaDefaultsAndModifiedValues) {
  struct row {
    control_field_kind kind;
    std::array<double, 6> v;  // crit_inc, crit_energy, crit_flux, negl_inc, negl_energy, relaxation
  };
  const std::array<row, 4> table{{
      {control_field_kind::u, {0.01, 0.01, 0.01, 1e-6, 1e-5, 2.0}},
      {control_field_kind::pw, {0.05, 0.05, 0.05, 0.001, 0.001, 2.0}},
      {control_field_kind::pa, {0.05, 0.05, 0.05, 0.001, 0.001, 2.0}},
      {control_field_kind::w, {0.01, 0.01, 0.01, 1e-5, 1e-5, 2.0}},
  }};
  for (const row& r : table) {
    const control_field_ty c = effective_field_control(control_field_ty{}, r.kind);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.crit_inc, r.v[0]);
    EXPECT_EQ(c.crit_energy, r.v[1]);
    EXPECT_EQ(c.crit_flux, r.v[2]);
    EXPECT_EQ(c.negl_inc, r.v[3]);
    EXPECT_EQ(c.negl_energy, r.v[4]);
    EXPECT_EQ(c.relaxation, r.v[5]);
  }
  // *CONTROLS, PW, MODIFY with five values: relaxation 0 keeps the default 2.0.
  control_field_ty pw{1, 1, 0.2, 0.1, 0.3, 0.01, 0.02, 0.0};
  // The initializer lists crit_energy before crit_inc, the reverse of the row table above: 0.2 is
  // the energy value and 0.1 the increment value. Swapping them would compile without complaint.
  control_field_ty e = effective_field_control(pw, control_field_kind::pw);
  EXPECT_EQ(e.crit_energy, 0.2);
  EXPECT_EQ(e.crit_inc, 0.1);
  EXPECT_EQ(e.crit_flux, 0.3);
  EXPECT_EQ(e.relaxation, 2.0);
  pw.relaxation = 0.5;  // six values
  EXPECT_EQ(effective_field_control(pw, control_field_kind::pw).relaxation, 0.5);

  const control_global_ty g = effective_global_control(control_global_ty{});
  EXPECT_EQ(g.active, 0);
  EXPECT_EQ(g.crit_flux, 0.005);
  EXPECT_EQ(g.crit_energy, 0.005);
  EXPECT_EQ(g.negl_inc, 0.01);
  // GLOBAL, DEACTIVATE: modified without values, not checked.
  const control_global_ty off = effective_global_control(control_global_ty{1, 0, 0.0, 0.0, 0.0});
  // The modified flag decides here, not the value: crit_flux stays 0.0 instead of becoming 0.005,
  // unlike the zero relaxation of a field control.
  EXPECT_EQ(off.active, 0);
  EXPECT_EQ(off.crit_flux, 0.0);
}

TEST(Step, LineSearchResetStartsEveryIterationWithFullCorrection) {
  line_search_ty ls;
  ls.eta = 0.6;
  // The old eta must be saved before it is overwritten: 0.6 moves to eta_prev, then eta becomes
  // 1.0. A second reset therefore moves 1.0 along.
  ls.line_search_reset();
  EXPECT_EQ(ls.eta, 1.0);
  EXPECT_EQ(ls.eta_prev, 0.6);
  ls.line_search_reset();
  EXPECT_EQ(ls.eta_prev, 1.0);
}

TEST(Step, DueRulesOfStepCommands) {
  submodel_ty sub;
  sub.frequency = 5;
  for (int inc = 1; inc <= 15; ++inc) EXPECT_EQ(submodel_due(sub, inc, 0.0, 0.1), inc % 5 == 0) << inc;

  // A smoothing is due at the end of the increment that holds a listed time, its end included:
  // increments of 0.25 from total time 0, checked at their ends.
  non_local_ty nl;
  // The interval is open at its start and closed at its end. Time 0.6 lies in (0.5, 0.75] and is
  // due at 0.75 only, while 0.0 is the excluded start of the first increment and never comes due.
  // 0.5 + 1e-13 counts as 0.5 and must not fire again at 0.75.
  const struct {
    std::vector<double> times;
    std::vector<bool> due;  // at the ends 0.25, 0.5, 0.75, 1.0
  } cases[] = {
      {{0.6}, {false, false, true, false}},
      {{0.5}, {false, true, false, false}},
      {{0.3, 0.6}, {false, true, true, false}},
      {{0.25, 0.5, 0.75, 1.0}, {true, true, true, true}},
      {{0.5 + 1e-13}, {false, true, false, false}},  // rounding of a sum of increments
      {{0.0}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    nl.times = c.times;
    for (int inc = 1; inc <= 4; ++inc)
      EXPECT_EQ(non_local_due(nl, inc, 0.25 * inc, 0.25), c.due[static_cast<std::size_t>(inc - 1)])
          << c.times[0] << " at " << 0.25 * inc;
  }
  nl.times = {};
  nl.frequency = 2;
  // Increment 0 needs its own condition, because 0 % 2 is also 0.
  for (int inc = 0; inc <= 6; ++inc) EXPECT_EQ(non_local_due(nl, inc, 1.0, 0.1), inc >= 1 && inc % 2 == 0) << inc;

  execute_command_ty ex;
  // Without a frequency the command is due only when the time reaches the end of the step, within
  // a small tolerance. With frequency 3 the increment number alone counts: increment 2 is not due
  // even at the end, increment 6 is due at 0.3.
  EXPECT_FALSE(execute_command_due(ex, 1, 0.5, 1.0));
  EXPECT_TRUE(execute_command_due(ex, 2, 1.0 - 1e-10, 1.0));
  ex.frequency = 3;
  EXPECT_FALSE(execute_command_due(ex, 2, 1.0, 1.0));
  EXPECT_TRUE(execute_command_due(ex, 6, 0.3, 1.0));
}

TEST(Step, AppendingBoundaryConditionsKeepsEarlierBlocks) {
  step_ty s;
  s.append_boundary_condition();
  ASSERT_EQ(s.bcs.size(), 1u);
  EXPECT_TRUE(s.bcs[0].sets.empty());
  EXPECT_EQ(s.bcs[0].amplitude_name, "Default");
  EXPECT_EQ(s.bcs[0].amplitude, -1);
  for (int i = 0; i < 3; ++i) {
    s.bcs[0].append_boundary_condition_set();
    s.bcs[0].sets.back() = bc_sets_ty{"SET" + std::to_string(i), "U" + std::to_string(i + 1), 0.5 * i, i, 0.0};
  }
  // This has to be a copy, because growing the vector may move its elements and leave references
  // into it dangling.
  const std::vector<bc_sets_ty> before = s.bcs[0].sets;
  s.bcs[0].append_boundary_condition_set();
  ASSERT_EQ(s.bcs[0].sets.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.bcs[0].sets[i].name, before[i].name);
    EXPECT_EQ(s.bcs[0].sets[i].dof, before[i].dof);
    EXPECT_EQ(s.bcs[0].sets[i].value, before[i].value);
    EXPECT_EQ(s.bcs[0].sets[i].set, before[i].set);
  }
  EXPECT_TRUE(s.bcs[0].sets[3].name.empty());
  EXPECT_TRUE(s.bcs[0].sets[3].dof.empty());
  EXPECT_EQ(s.bcs[0].sets[3].value, 0.0);
  // An unfilled entry holds -1, which differs from the 0 stored for SET0.
  EXPECT_EQ(s.bcs[0].sets[3].set, -1);
  s.append_boundary_condition();
  ASSERT_EQ(s.bcs.size(), 2u);
  // Growing the outer list must carry the nested sets along, not just the blocks.
  EXPECT_EQ(s.bcs[0].sets.size(), 4u);
  EXPECT_EQ(s.bcs[0].sets[1].name, "SET1");
}

TEST(Step, CopyIsDeep) {
  step_ty a;
  step_start_reading(a);
  a.solver.iterative.preconditioner = "ILU0";
  a.output.field.create_output_nset();
  a.output.field.nset[0].variables = {"U", "S"};
  // The changes to the copy cover a plain number, a string and a list nested three levels down,
  // since each could be shared in a different way.
  step_ty b = a;
  b.time.t = 0.5;
  b.solver.iterative.preconditioner = "NONE";
  b.output.field.nset[0].variables.push_back("E");
  EXPECT_EQ(a.time.t, 0.0);
  EXPECT_EQ(a.solver.iterative.preconditioner, "ILU0");
  EXPECT_EQ(a.output.field.nset[0].variables.size(), 2u);
}

TEST(OutputRequest, AppendKeepsRequestsWithTheirVariables) {
  output_field_ty out;
  out.create_output_elset();
  out.elset[0].name = "SOIL";
  out.elset[0].variables = {"S", "E"};
  // A list is created once with a single request and then grown by appending; creating it again
  // ends the program, as the death test below checks.
  out.append_output_elset();
  out.elset[1].name = "WALL";
  out.elset[1].variables = {"SDV1"};
  out.append_output_elset();
  ASSERT_EQ(out.elset.size(), 3u);
  EXPECT_EQ(out.elset[0].variables, (std::vector<std::string>{"S", "E"}));
  EXPECT_EQ(out.elset[1].name, "WALL");
  EXPECT_TRUE(out.elset[2].variables.empty());
  out.create_output_nset();
  out.create_output_ip();
  EXPECT_EQ(out.nset.size(), 1u);
  EXPECT_EQ(out.ip.size(), 1u);
}

TEST(OutputRequestDeathTest, CreatingAListTwiceStops) {
  EXPECT_EXIT(
      {
        output_field_ty out;
        out.create_output_nset();
        out.create_output_nset();
      },
      testing::ExitedWithCode(1), "");
}

TEST(CalculationDatabase, StepsGrowInDeckOrderAndTimeAdvances) {
  calculation_database c;
  EXPECT_TRUE(c.steps.empty());
  EXPECT_EQ(c.n_steps, 0);
  for (const char* name : {"S1", "S2", "S3"}) {
    c.append_step();
    c.steps.back().name = name;
  }
  ASSERT_EQ(c.n_steps, 3);
  EXPECT_EQ(c.steps[0].name, "S1");
  EXPECT_EQ(c.steps[2].name, "S3");
  for (const step_ty& s : c.steps) {
    EXPECT_EQ(s.controls.u.active + s.controls.pw.active + s.controls.pa.active + s.controls.w.active, 4);
    EXPECT_EQ(s.line_search.eta, 1.0);
  }
  // Step 1 of 1.0 in two increments, step 2 of 2.0 with a cutback in its first increment.
  c.begin_increment(0.5);
  c.begin_increment(0.5);
  c.begin_increment(1.0);
  // The cutback returns the time from 2.0 to 1.0, the start of the rejected increment. The retry
  // with 0.5 and then 1.5 gives 1.5 and 3.0, so the second step still spans 2.0. All these values
  // are exact in binary, which permits the exact comparisons.
  c.cut_back();
  EXPECT_EQ(c.time, 1.0);
  c.begin_increment(0.5);
  c.begin_increment(1.5);
  EXPECT_EQ(c.time, 3.0);
  EXPECT_EQ(c.time_start, 1.5);
}
