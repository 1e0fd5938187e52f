// Terms added to the assembled system (penalty equations, mass points, connectors, reaction
// forces), the prediction of an increment, mixed time integration, the time integration of
// trial states and the line-search factors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "database/constraint_completion.h"
#include "elements/stop_regex.h"
#include "fem/assembly_fixture.h"
#include "analysis/line_search.h"
#include "report/report.h"

namespace radide {
namespace {

// A two-equation system with a full 2 x 2 compressed-row pattern, diagonal (k1, k2), and one
// step of the given kind.
step_ty& two_dof_system(double k1, double k2, step_procedure kind = step_procedure::static_) {
  test::clear_model();
  cdb.append_step();
  step_ty& s = cdb.steps.back();
  step_start_reading(s);
  s.name = "S1";
  step_set_procedure(s, kind);
  time_set_increments(s.time, 0.1, 1.0, 0.1, 0.1);
  s.time.dt = 0.1;
  soe.ndof = 2;
  construct_soe(soe, "all");
  soe.storage = "crs";
  soe.ia = {1, 3, 5};
  soe.ja = {1, 2, 1, 2};
  soe.nnz = 4;
  soe.lhs = {k1, 0.0, 0.0, k2};
  soe.rhs_red = {0.0, 0.0};
  return s;
}

equation_ty pair_equation(double penalty, double a1, double a2) {
  equation_ty e;
  e.kind = "EQUALDOF";
  e.penalty = penalty;
  e.terms.push_back({{0, 1}, {a1, a2}});
  return e;
}

TEST(PenaltyEquations, EqualDofPairAndItsCap) {
  struct row {
    double factor, p;
  };
  for (const row r : {row{100.0, 2.0e7}, row{1.0e12, 2.0e13}}) {
    step_ty& s = two_dof_system(2.0e5, -1.0e5);  // K_max: the largest absolute diagonal
    s.equations.push_back(pair_equation(r.factor, 1.0, -1.0));
    soe.u = {1.0e-3, 0.0};
    soe.soe_impose_equations(0);
    EXPECT_DOUBLE_EQ(soe.lhs[0], 2.0e5 + r.p);
    EXPECT_DOUBLE_EQ(soe.lhs[1], -r.p);
    EXPECT_DOUBLE_EQ(soe.lhs[2], -r.p);
    EXPECT_DOUBLE_EQ(soe.lhs[3], -1.0e5 + r.p);
    EXPECT_DOUBLE_EQ(soe.rhs_red[0], -r.p * 1e-3);
    EXPECT_DOUBLE_EQ(soe.rhs_red[1], r.p * 1e-3);
  }
}

TEST(PenaltyEquations, ResidualConsistentWithTheMatrixAndPrescribedEnds) {
  // Coefficients (1, -0.5): the residual is -P a (a . u), so a solve enforces u1 = 0.5 u2.
  step_ty& s = two_dof_system(1.0, 1.0);
  s.equations.push_back(pair_equation(1.0e6, 1.0, -0.5));
  soe.u = {0.0, 0.0};
  soe.rhs_red = {0.0, 3.0};  // a force on the second dof
  soe.soe_impose_equations(0);
  const double det = soe.lhs[0] * soe.lhs[3] - soe.lhs[1] * soe.lhs[2];
  const double c1 = (soe.lhs[3] * soe.rhs_red[0] - soe.lhs[1] * soe.rhs_red[1]) / det;
  const double c2 = (soe.lhs[0] * soe.rhs_red[1] - soe.lhs[2] * soe.rhs_red[0]) / det;
  EXPECT_NEAR(c1 - 0.5 * c2, 0.0, 1e-5 * std::abs(c2));

  // One end prescribed: only the free row takes the pair, pulled towards the prescribed value.
  two_dof_system(1.0, 1.0).equations.push_back(pair_equation(100.0, 1.0, -1.0));
  soe.prescribed_dofs = {1};
  soe.u = {0.0, 2.0};
  soe.soe_impose_equations(0);
  EXPECT_DOUBLE_EQ(soe.lhs[0], 101.0);
  EXPECT_EQ(soe.lhs[1], 0.0);
  EXPECT_EQ(soe.lhs[3], 1.0);
  EXPECT_DOUBLE_EQ(soe.rhs_red[0], 200.0);
  EXPECT_EQ(soe.rhs_red[1], 0.0);
  // Both prescribed: nothing.
  two_dof_system(1.0, 1.0).equations.push_back(pair_equation(100.0, 1.0, -1.0));
  soe.prescribed_dofs = {0, 1};
  soe.u = {1.0, 2.0};
  soe.soe_impose_equations(0);
  EXPECT_EQ(soe.lhs, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
}

TEST(PenaltyEquations, AnOpenConstraintWarnsOnce) {
  // Relative violation |a . u| / sum |a_i u_i| above 1e-6 warns, once per constraint however
  // many increments follow; the two directions of one rigid body are one constraint.
  const auto warnings = [](const std::vector<equation_ty>& equations, std::vector<double> u, int increments) {
    step_ty& s = two_dof_system(1.0, 1.0);
    s.equations = equations;
    soe.u = std::move(u);
    testing::internal::CaptureStdout();
    for (int i = 0; i < increments; ++i) soe.soe_warn_violated_equations(0);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t n = 0;
    for (std::size_t p = out.find("-> WARNING"); p != std::string::npos; p = out.find("-> WARNING", p + 1)) ++n;
    return n;
  };
  const equation_ty tie = pair_equation(100.0, 1.0, -1.0);
  EXPECT_EQ(warnings({tie}, {1.0, 0.999}, 3), 1u);
  EXPECT_EQ(warnings({tie}, {1.0, 1.0 - 1e-7}, 1), 0u);
  EXPECT_EQ(warnings({tie}, {0.0, 0.0}, 1), 0u);
  equation_ty rigid = pair_equation(100.0, 1.0, -1.0);
  rigid.kind = "RIGIDBODY-ROTATION";
  rigid.sets = {0, 1, 2};
  EXPECT_EQ(warnings({rigid, rigid}, {1.0, 0.5}, 2), 1u);
  EXPECT_EQ(warnings({tie, rigid}, {1.0, 0.5}, 1), 2u);
}

TEST(PenaltyEquations, AdviceIsAFactorThatIsAppliedAndFactorises) {
  // A tie (diagonal 1, so P = factor) open by 5e-4 of the motion of the model needs 1e5 at the
  // factor 100: advised as it is; lowered, by decades, to the largest with which the solver
  // factorises the matrix whose tie entries are raised to it, or to the program's cap; not
  // advised when no larger factor factorises or the factor is already at the cap.
  const struct {
    double penalty;
    double factorises_up_to;  // < 0: no solver check
    const char* advice;
    std::vector<double> tried;
  } cases[] = {
      {100.0, -1.0, "raise its penalty factor to *PENALTY=100000.00000000000.", {}},
      {100.0, 1e6, "raise its penalty factor to *PENALTY=100000.00000000000.", {1e5}},
      {100.0, 1e4,
       "raise its penalty factor to *PENALTY=10000.000000000000, the largest with which the system matrix still "
       "factorises, which leaves it violated by about 5.00250125062",
       {1e5, 1e4}},
      {100.0, 0.0, "a larger penalty factor leaves the system matrix too ill-conditioned to factorise", {1e5, 1e4, 1e3}},
      {1e7, 1e8,
       "raise its penalty factor to *PENALTY=100000000.00000000, the largest the program applies, which leaves it "
       "violated by about 5.00250125062",
       {1e8}},
      {1e12, 1e12, "its penalty factor is at the largest the program applies.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice);
    step_ty& s = two_dof_system(1.0, 1.0);
    s.equations.push_back(pair_equation(c.penalty, 1.0, -1.0));
    soe.u = {1.0, 0.9995};
    soe.soe_impose_equations(0);
    std::vector<double> tried;
    const soe_ty::factorisation_trial trial = [&](const std::vector<double>& values) {
      // The tie's entries raised to the factor tried, the elements' part kept.
      const double f = values[3] - 1.0;
      EXPECT_DOUBLE_EQ(values[0], 1.0 + f);
      EXPECT_DOUBLE_EQ(values[1], -f);
      EXPECT_DOUBLE_EQ(values[2], -f);
      tried.push_back(f);
      return f <= c.factorises_up_to;
    };
    std::FILE* log = std::tmpfile();
    report.log_unit = log;
    testing::internal::CaptureStdout();
    soe.soe_warn_violated_equations(0, c.factorises_up_to < 0.0 ? soe_ty::factorisation_trial{} : trial);
    testing::internal::GetCapturedStdout();
    report.log_unit = nullptr;
    std::rewind(log);
    std::string out(4096, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), log));
    std::fclose(log);
    std::string joined;  // the report breaks lines with "-", a line end and three blanks
    for (std::size_t p = 0; p < out.size(); ++p) {
      if (out.compare(p, 5, "-\n   ") == 0) {
        p += 4;
        continue;
      }
      joined += out[p];
    }
    EXPECT_NE(joined.find(c.advice), std::string::npos) << joined;
    ASSERT_EQ(tried.size(), c.tried.size());
    for (std::size_t k = 0; k < tried.size(); ++k) EXPECT_NEAR(tried[k] / c.tried[k], 1.0, 1e-12);
  }
}

TEST(MassPointsAndConnectors, StiffnessAndForcesByStepKind) {
  // A mass point on node 0's U1 of a one-element grid.
  auto mass_step = [](step_procedure kind) -> step_ty& {
    test::build_grid(1, 1, 0, 1.0, 1.0, 0.0);
    cdb.append_step();
    step_ty& s = cdb.steps.back();
    step_start_reading(s);
    step_set_procedure(s, kind);
    analysis_dynamic_set_hht(s.dynamic, std::vector<double>{0.0, 0.25, 0.5});
    s.time.dt = 0.1;
    set_ty one;
    one.name = "N0";
    one.members = {0};
    mdb.nsets.push_back(one);
    mass_point_ty m;
    m.set = static_cast<int>(mdb.nsets.size()) - 1;
    m.component = 1;
    m.current = 2.0;
    s.mass_points.push_back(m);
    test::prepare_system(0, 1);
    int status = 0;
    assemble_elements(test::context(0, 1), 1, 0, status);
    soe.rhs_red.assign(8, 0.0);
    soe.a[0] = 3.0;
    return s;
  };
  mass_step(step_procedure::dynamic);
  const double k00 = soe.lhs[static_cast<std::size_t>(soe.crs_position(0, 0))];
  soe.soe_impose_mass_points(0);
  EXPECT_DOUBLE_EQ(soe.lhs[static_cast<std::size_t>(soe.crs_position(0, 0))], k00 + 2.0 / (0.25 * 0.01));
  EXPECT_DOUBLE_EQ(soe.rhs_red[0], -6.0);
  // Explicit steps solve for the accelerations: the mass alone on the diagonal.
  mass_step(step_procedure::explicit_dynamic);
  soe.soe_impose_mass_points(0);
  EXPECT_DOUBLE_EQ(soe.lhs[static_cast<std::size_t>(soe.crs_position(0, 0))], k00 + 2.0);
  EXPECT_EQ(soe.rhs_red[0], 0.0);
  mass_step(step_procedure::static_);
  soe.soe_impose_mass_points(0);
  EXPECT_DOUBLE_EQ(soe.lhs[static_cast<std::size_t>(soe.crs_position(0, 0))], k00);
  EXPECT_EQ(soe.rhs_red[0], 0.0);

  // A connector: stiffness alone in a static step, plus damping x gamma / (beta dt) in a
  // dynamic one; the force k (u1 - u2) + c (v1 - v2) in both.
  for (const auto kind : {step_procedure::static_, step_procedure::dynamic}) {
    step_ty& s = two_dof_system(1.0, 1.0, kind);
    analysis_dynamic_set_hht(s.dynamic, std::vector<double>{0.0, 0.25, 0.5});
    connector_element_ty ce;
    ce.stiffness = 10.0;
    ce.damping = 0.5;
    ce.terms.push_back({{0, 1}, {1.0, -1.0}});
    s.connectors.push_back(ce);
    soe.u = {0.3, 0.1};
    soe.v = {1.0, 0.0};
    soe.soe_impose_connector_element(0);
    const double k = kind == step_procedure::dynamic ? 10.0 + 0.5 * 0.5 / (0.25 * 0.1) : 10.0;
    EXPECT_DOUBLE_EQ(soe.lhs[0], 1.0 + k);
    EXPECT_DOUBLE_EQ(soe.lhs[1], -k);
    EXPECT_DOUBLE_EQ(soe.rhs_red[0], -(10.0 * 0.2 + 0.5));
    EXPECT_DOUBLE_EQ(soe.rhs_red[1], 10.0 * 0.2 + 0.5);
  }
}

TEST(ConstraintTermsDeathTest, FullStorageAndMissingEntriesStop) {
  two_dof_system(1.0, 1.0);
  soe.storage = "full";
  EXPECT_EXIT({ dup2(2, 1); soe.soe_impose_equations(0); }, testing::ExitedWithCode(1),
              stop_regex("The imposition of linear equation constraints on a matrix stored as \"full\" matrix is not yet available"));
  step_ty& s = two_dof_system(1.0, 1.0);
  soe.ia = {1, 2, 3};  // diagonal pattern only
  soe.ja = {1, 2};
  soe.lhs = {1.0, 1.0};
  s.equations.push_back(pair_equation(100.0, 1.0, -1.0));
  EXPECT_EXIT({ dup2(2, 1); soe.soe_impose_equations(0); }, testing::ExitedWithCode(1),
              stop_regex("ERROR in impose_equation_on_csr_matrix: could not find index"));
}

TEST(ReactionForces, SavedAtTheStepEndAndAppliedWithTheAmplitude) {
  test::build_grid(1, 1, 0, 1.0, 1.0, 0.0);
  test::add_static_step(0.5, 1.0, 0.5, 0.5);
  test::add_static_step(0.5, 1.0, 0.5, 0.5);
  reaction_force_ty save;
  save.save = 1;
  save.set = test::nset("BOTTOM");
  save.dof = "U2";
  cdb.steps[0].reaction_forces.push_back(save);
  cdb.steps[0].has_saved_reactions = 1;
  reaction_force_ty apply = save;
  apply.save = 0;
  apply.amplitude = 0;  // the DEFAULT ramp
  cdb.steps[1].reaction_forces.push_back(apply);
  cdb.steps[1].has_applied_reactions = 1;
  soe.ndof = 8;
  construct_soe(soe, "all");
  soe.rhs = {0.0, -4.0, 0.0, -6.0, 0.0, 0.0, 0.0, 0.0};  // bottom nodes 0 and 1
  soe.rhs_red.assign(8, 0.0);
  cdb.steps[0].time.t = 0.5;
  soe.soe_reaction_force(0);
  EXPECT_TRUE(cdb.steps[0].reaction_forces[0].values.empty());  // not the last increment
  cdb.steps[0].time.t = 1.0;
  soe.soe_reaction_force(0);
  EXPECT_EQ(cdb.steps[0].reaction_forces[0].values, (std::vector<double>{0.0, 4.0, 0.0, 6.0}));

  cdb.steps[1].time.t = 0.25;
  soe.prescribed_dofs = {3};  // node 1 held again in the applying step: no load there
  soe.soe_reaction_force(1);
  EXPECT_DOUBLE_EQ(soe.rhs_red[1], 0.25 * 4.0);
  EXPECT_EQ(soe.rhs_red[3], 0.0);
}

TEST(ReactionForcesDeathTest, NoEarlierSavingStepStops) {
  test::build_grid(1, 1, 0, 1.0, 1.0, 0.0);
  test::add_static_step(0.5, 1.0, 0.5, 0.5);
  reaction_force_ty apply;
  apply.set = test::nset("BOTTOM");
  apply.dof = "U2";
  cdb.steps[0].reaction_forces.push_back(apply);
  cdb.steps[0].has_applied_reactions = 1;
  soe.ndof = 8;
  construct_soe(soe, "all");
  soe.rhs_red.assign(8, 0.0);
  EXPECT_EXIT({ dup2(2, 1); soe.soe_reaction_force(0); }, testing::ExitedWithCode(1),
              stop_regex("no reaction force was saved in a previous step"));
}

TEST(SolutionExtrapolation, OptionsByStepKind) {
  struct row {
    std::string option;
    step_procedure kind;
    int inc;
    double dt, dt_prev;
    std::vector<double> du0, expected_du, expected_v;
  };
  const row rows[] = {
      {"LINEAR", step_procedure::static_, 2, 0.2, 0.1, {1.0, -2.0}, {2.0, -4.0}, {0.0, 0.0}},
      {"CONSTANT", step_procedure::transient, 2, 0.5, 0.1, {1.0, 0.0}, {1.0, 0.0}, {2.0, 0.0}},
      {"QUADRATIC", step_procedure::static_, 2, 0.2, 0.1, {1.0, -2.0}, {2.0, -4.0}, {0.0, 0.0}},
      {"NONE", step_procedure::geostatic, 2, 0.2, 0.1, {1.0, -2.0}, {0.0, 0.0}, {0.0, 0.0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    step_ty& s = two_dof_system(1.0, 1.0, r.kind);
    s.extrapolation = r.option;
    s.time.dt = r.dt;
    s.time.dt_prev = r.dt_prev;
    soe.du = r.du0;
    soe.u0 = {10.0, 20.0};
    soe.soe_extrapolate_solution(0, r.inc, 0);
    EXPECT_EQ(soe.du0, r.du0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(soe.du[static_cast<std::size_t>(i)], r.expected_du[static_cast<std::size_t>(i)], 1e-12);
      EXPECT_NEAR(soe.u[static_cast<std::size_t>(i)], soe.u0[static_cast<std::size_t>(i)] + soe.du[static_cast<std::size_t>(i)], 1e-12);
      EXPECT_NEAR(soe.v[static_cast<std::size_t>(i)], r.expected_v[static_cast<std::size_t>(i)], 1e-12);
    }
  }
  // QUADRATIC from increment 3 on: u000, u00, u0 = 0, 1, 4 at equal increments predict 9.
  step_ty& s = two_dof_system(1.0, 1.0);
  s.extrapolation = "QUADRATIC";
  s.time.dt = s.time.dt_prev = s.time.dt_prev2 = 0.3;
  soe.u000 = {0.0, 0.0};
  soe.u00 = {1.0, 0.0};
  soe.u0 = {4.0, 0.0};
  soe.soe_extrapolate_solution(0, 3, 0);
  EXPECT_NEAR(soe.du[0], 5.0, 1e-12);
  // After a cutback the increment starts from zero.
  soe.du = {1.0, 1.0};
  soe.soe_extrapolate_solution(0, 3, 1);
  EXPECT_EQ(soe.du, (std::vector<double>{0.0, 0.0}));
  s.extrapolation = "CUBIC";
  EXPECT_EXIT({ dup2(2, 1); soe.soe_extrapolate_solution(0, 3, 0); }, testing::ExitedWithCode(1),
              stop_regex("soe%extrapolate_solution, unknown option for -extrapolation-"));
}

TEST(MixedTimeIntegration, ImplicitBlockAtEitherEndOfTheNumbering) {
  // 1 x 2 grid: six nodes, twelve equations; a "part" of two nodes flagged for implicit
  // integration in an explicit step.
  test::build_grid(1, 2, 0, 1.0, 1.0, 0.0);
  cdb.append_step();
  step_ty& s = cdb.steps.back();
  step_start_reading(s);
  s.name = "EXPL";
  step_set_procedure(s, step_procedure::explicit_dynamic);
  soe.ndof = 12;
  part_ty part;
  part.name = "P";
  instance_ty inst;
  inst.name = "I";
  inst.part = "P";
  inst.implicit_integration = 1;
  mdb.instances = {inst};
  s.implicit_instance = 0;
  struct row {
    std::vector<int> labels;
    int implicit_first, implicit_last, explicit_first, explicit_last;
  };
  for (const row& r : {row{{10, 20}, 1, 4, 5, 12}, row{{50, 60}, 9, 12, 1, 8}}) {
    part.node_labels = r.labels;
    mdb.parts = {part};
    soe.mixed_time_integration(0);
    EXPECT_EQ(soe.implicit_first, r.implicit_first);
    EXPECT_EQ(soe.implicit_last, r.implicit_last);
    EXPECT_EQ(soe.explicit_first, r.explicit_first);
    EXPECT_EQ(soe.explicit_last, r.explicit_last);
  }
  part.node_labels = {30, 40};
  mdb.parts = {part};
  EXPECT_EXIT({ dup2(2, 1); soe.mixed_time_integration(0); }, testing::ExitedWithCode(1),
              stop_regex("Switching time integration scheme is only valid for first or last instance of the model"));
  s.calculation.is_explicit = 0;
  soe.mixed_time_integration(0);
  EXPECT_EQ(soe.implicit_first + soe.implicit_last + soe.explicit_first + soe.explicit_last, 0);
}

TEST(TrialStates, TimeIntegrationOfGlobalVectors) {
  step_ty& s = two_dof_system(1.0, 1.0, step_procedure::dynamic);
  analysis_dynamic_set_hht(s.dynamic, std::vector<double>{0.0, 0.25, 0.5});
  s.time.dt = 0.1;
  const std::vector<double> du{0.01}, zero{0.0}, u0{1.0};
  std::vector<double> u(1), v(1), a(1);
  time_integration(s, du, u0, zero, zero, u, v, a);
  EXPECT_DOUBLE_EQ(u[0], 1.01);
  EXPECT_DOUBLE_EQ(a[0], 4.0);
  EXPECT_DOUBLE_EQ(v[0], 0.2);
  // Geostatic: the total solution follows the increment as in the update; no rates.
  step_ty& g = two_dof_system(1.0, 1.0, step_procedure::geostatic);
  time_integration(g, du, u0, zero, zero, u, v, a);
  EXPECT_DOUBLE_EQ(u[0], 1.01);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(a[0], 0.0);
}

TEST(LineSearch, FactorsOfTheMethods) {
  struct linear_row {
    double s0, s1, factor;
  };
  for (const linear_row r : {linear_row{2.0, -2.0, 0.5}, {1.0, 0.5, 1.0}, {1.0, 3.0, 0.25}, {0.0, 0.0, 0.25}})
    EXPECT_DOUBLE_EQ(line_search_linear_factor(r.s0, r.s1, 0.25, 1.0), r.factor);

  line_search_ty ls;
  ls.method = "INTERPOLATE";
  const double s0 = 2.0;
  int calls = 0;
  const line_search_trial linear_residual = [&](double eta) -> std::optional<double> {
    ++calls;
    return s0 * (1.0 - 4.0 * eta);
  };
  testing::internal::CaptureStdout();
  std::optional<double> f = line_search_evaluate(ls, s0, linear_residual);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(f.has_value());
  EXPECT_DOUBLE_EQ(*f, 0.25);
  EXPECT_EQ(calls, 2);

  // A failing element in a trial ends the search with the full correction.
  const line_search_trial failing = [&](double eta) -> std::optional<double> {
    if (eta < 1.0) return std::nullopt;
    return s0 * (1.0 - 4.0 * eta);
  };
  testing::internal::CaptureStdout();
  f = line_search_evaluate(ls, s0, failing);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f, std::optional<double>(1.0));

  // REGULA-FALSI on the same line: brackets at once and converges to 0.25; without a sign
  // change it leaves the factor as it is.
  ls.method = "REGULA-FALSI";
  testing::internal::CaptureStdout();
  f = line_search_evaluate(ls, s0, linear_residual);
  EXPECT_NEAR(*f, 0.25, 1e-12);
  f = line_search_evaluate(ls, s0, [](double) -> std::optional<double> { return 3.0; });
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(f.has_value());
}

// ---------------------------------------------------------------- constraint completion

// Nodes at the given x positions (y = 0) in a 2D model whose nodes carry U1 and U2.
void nodes_at(std::initializer_list<double> xs) {
  test::clear_model();
  mdb.ndim = 2;
  int label = 1;
  for (const double x : xs) {
    node_ty n;
    n.label = label++;
    n.coords = {x, 0.0, 0.0};
    n.dof_names = {dof_kind::u1, dof_kind::u2};
    n.first_dof = 2 * static_cast<int>(mdb.nodes.size());
    mdb.nodes.push_back(n);
  }
  mdb.n_nodes = static_cast<int>(mdb.nodes.size());
  cdb.append_step();
  cdb.steps.back().name = "S1";
}

int add_set(const std::string& name, std::vector<int> members) {
  set_ty s;
  s.name = name;
  s.members = std::move(members);
  mdb.nsets.push_back(s);
  return static_cast<int>(mdb.nsets.size()) - 1;
}

TEST(ConstraintCompletion, EqualDofPairsNearestNodesAndRigidRotationFactors) {
  // Masters at 0, 1, 2; slaves listed in reverse order at 2.1, 1.1, 0.1.
  nodes_at({0.0, 1.0, 2.0, 2.1, 1.1, 0.1});
  equation_ty e;
  e.kind = "EQUALDOF";
  e.dofs = {"U2"};
  e.sets = {add_set("M", {0, 1, 2}), add_set("S", {3, 4, 5})};
  cdb.steps[0].equations.push_back(e);
  // EQUATION with one master node: one term per slave node.
  equation_ty g;
  g.kind = "EQUATION";
  g.dofs = {"U1", "U2"};
  g.sets = {add_set("ONE", {0}), 1};
  cdb.steps[0].equations.push_back(g);
  // Rigid body, direction U2: reference C at x = 0, body node B at x = 1, the rotation on the
  // ghost's U1: u_B2 - u_C2 - theta (x_B - x_C) = 0; the last direction also ties the ghost's
  // U2 to its U1.
  equation_ty r;
  r.kind = "RIGIDBODY-ROTATION";
  r.dofs = {"U2"};
  r.sets = {add_set("GHOST", {2}), add_set("BODY", {1}), add_set("REF", {0})};
  cdb.steps[0].equations.push_back(r);
  complete_constraints();
  EXPECT_EQ(mdb.nsets[1].members, (std::vector<int>{5, 4, 3}));
  const std::vector<equation_base_ty>& t = cdb.steps[0].equations[0].terms;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].dofs, (std::vector<int>{1, 11}));
  EXPECT_EQ(t[0].coefficients, (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(cdb.steps[0].equations[1].terms.size(), 3u);
  EXPECT_EQ(cdb.steps[0].equations[1].terms[2].dofs, (std::vector<int>{0, 7}));
  const std::vector<equation_base_ty>& rt = cdb.steps[0].equations[2].terms;
  ASSERT_EQ(rt.size(), 2u);
  EXPECT_EQ(rt[0].dofs, (std::vector<int>{3, 1, 4}));
  EXPECT_EQ(rt[0].coefficients, (std::vector<double>{1.0, -1.0, -1.0}));
  EXPECT_EQ(rt[1].dofs, (std::vector<int>{5, 4}));
  EXPECT_EQ(rt[1].coefficients, (std::vector<double>{1.0, -1.0}));

  // Ties: the first of equally near members.
  EXPECT_EQ(pair_node_sets(std::vector<int>{3, 5}, std::vector<int>{4}), (std::vector<int>{3}));
}

TEST(ConstraintCompletionDeathTest, UnsoundConstraintsStop) {
  struct row {
    std::vector<double> xs;
    std::string kind, dof;
    std::vector<std::vector<int>> sets;
    std::string message;
  };
  const row rows[] = {
      {{0.0, 1.0, 0.1, 0.9}, "EQUALDOF", "U1", {{0, 1}, {2, 3}}, ""},
      {{0.0, 1.0, 0.4, 0.6}, "EQUALDOF", "U1", {{0, 1}, {2, 3}}, ""},
      {{0.0, 0.1, 0.05, 5.0}, "EQUALDOF", "U1", {{0, 1}, {2, 3}}, "have the same nearest node (3)"},
      {{0.0, 1.0}, "EQUALDOF", "PW", {{0}, {1}}, "has no degree of freedom PW"},
      {{0.0, 2.0, 0.0}, "RIGIDBODY-ROTATION", "PW", {{2}, {1}, {0}}, "which is not a displacement"},
  };
  for (const row& r : rows) {
    nodes_at(std::initializer_list<double>{});
    for (const double x : r.xs) {
      node_ty n;
      n.label = static_cast<int>(mdb.nodes.size()) + 1;
      n.coords = {x, 0.0, 0.0};
      n.dof_names = {dof_kind::u1, dof_kind::u2};
      n.first_dof = 2 * static_cast<int>(mdb.nodes.size());
      mdb.nodes.push_back(n);
    }
    equation_ty e;
    e.kind = r.kind;
    e.dofs = {r.dof};
    for (const auto& members : r.sets) e.sets.push_back(add_set("SET" + std::to_string(e.sets.size() + 1), members));
    cdb.steps[0].equations.push_back(e);
    if (r.message.empty()) {
      complete_constraints();  // one-to-one pairings pass
      EXPECT_EQ(cdb.steps[0].equations[0].terms.size(), r.sets[0].size());
    } else {
      EXPECT_EXIT({ dup2(2, 1); complete_constraints(); }, testing::ExitedWithCode(1), stop_regex(r.message));
    }
  }
}

}  // namespace
}  // namespace radide
