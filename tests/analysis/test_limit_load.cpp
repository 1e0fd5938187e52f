// The note of a load-controlled step that stops on its minimum time increment: a limit load is
// named only when the displacements per unit load grew from increment to increment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/limit_load.h"

namespace radide {
namespace {

// One displacement equation whose converged increments are `steps`, each under a load step of
// 0.1 along the ramp of a tip load (held at its start value with `held_tip`); the increment after
// them failed for `failure`, which `strength` shows to be the model at its strength. The increments
// end at the step times `times` where given, and the history counts with the force tolerance
// `tolerance`.
std::string note_after(const std::vector<double>& steps, bool held_load_first = false, const std::string& failure = "",
                       const std::string& strength = "", bool held_tip = false, const std::vector<double>& times = {},
                       double tolerance = 0.0) {
  step_ty step;
  step.name = "PUSH";
  step.time.t_end = 1.0;
  if (held_load_first) {  // a load on the full value from the start, listed before the ramp
    concentrated_load_ty held;
    held.name = "BASE";
    held.label = "1";
    held.magnitude = 5.0;
    held.amplitude = -1;
    step.cloads.push_back(held);
  }
  concentrated_load_ty tip;
  tip.name = "TIP";
  tip.label = "2";
  tip.magnitude = -1.0;
  tip.amplitude = held_tip ? -1 : 0;  // the ramp over the step
  step.cloads.push_back(tip);
  degrees_of_freedom dof;
  dof.u2 = {0};
  soe_ty s;
  s.u0 = {0.0};
  converged_load_history loads;
  loads.start(step);
  loads.force_tolerance = tolerance;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    step.time.t = times.empty() ? 0.1 * static_cast<double>(i + 1) : times[i];
    s.u00 = s.u0;
    s.u0 = {s.u0[0] + steps[i]};
    loads.accept(step, static_cast<int>(i + 1), s, dof);
  }
  loads.failure = failure;
  loads.strength = strength;
  return loads.note(step);
}

TEST(LimitLoad, NamedOnlyWhenTheDisplacementsPerUnitLoadGrewSteadily) {
  const std::string collapse = "may have reached its limit load (collapse)";
  const std::string no_sign = "did not converge, while the displacements per unit load did not grow steadily";
  struct note_case {
    const char* what;
    std::vector<double> steps;
    bool limit;
    bool held_load_first = false;
  };
  const note_case cases[] = {
      {"giving way", {1.0, 1.0, 2.0, 4.0}, true},
      {"swinging (an iteration that lost its way)", {1.0, 1.0, 3.0, 2.0}, false},
      {"swinging up last", {1.0, 3.0, 2.0, 4.0}, false},
      {"stiffening", {1.0, 0.8, 0.6}, false},
      {"two increments only", {1.0, 5.0}, false},
      {"giving way beside a held load", {1.0, 1.0, 2.0, 4.0}, true, true},
      {"stiffening beside a held load", {1.0, 0.8, 0.6}, false, true},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string note = note_after(c.steps, c.held_load_first);
    EXPECT_NE(note.find("The load could not be carried beyond the last converged load: *CLOAD 2 on TIP at factor"),
              std::string::npos)
        << note;
    EXPECT_EQ(note.find(collapse) != std::string::npos, c.limit) << note;
    EXPECT_EQ(note.find(no_sign) != std::string::npos, !c.limit) << note;
    EXPECT_EQ(note.find("BASE"), std::string::npos) << note;
  }
}

// An increment that failed on a singular tangent or an unsettled contact: the last converged load
// is the limit load only when the load grew into it and the state was at the strength.
TEST(LimitLoad, AFailureIsTheLimitLoadOnlyAtTheStrengthUnderAGrowingLoad) {
  const std::string failure = "The system matrix became singular at node 5, U3: a mechanism formed.";
  const std::string strength = "The material has reached its strength (8 of 8 integration points)";
  struct failure_case {
    const char* what;
    std::string strength;
    bool held_tip;
    bool limit;
  };
  const failure_case cases[] = {
      {"at the strength under a growing load", strength, false, true},
      {"not at the strength", "", false, false},
      {"at the strength under a held load", strength, true, false},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string note = note_after({1.0, 1.0, 1.0}, false, failure, c.strength, c.held_tip);
    EXPECT_NE(note.find(failure), std::string::npos) << note;
    const std::string carried = "The load could not be carried beyond the last converged load: *CLOAD 2 on TIP at ";
    EXPECT_EQ(note.find(carried) == 0, c.limit)
        << note;
    EXPECT_EQ(note.find(strength + ": the model has reached its limit load.") != std::string::npos, c.limit) << note;
    EXPECT_EQ(note.find("is therefore not a limit load of the model.") != std::string::npos, !c.limit) << note;
  }
}

// Increments cut back beside a limit load converge on load steps within the force tolerance,
// carried by the tolerance of the state before: each counts with the increment before it. A ramp
// of a tip load to 1.0 over the step, converged at the step times `times` with the displacement
// steps `steps`, at the force tolerance 0.01.
TEST(LimitLoad, AnIncrementWithinTheForceToleranceCountsWithTheOneBefore) {
  const std::string collapse = "may have reached its limit load (collapse)";
  struct note_case {
    const char* what;
    std::vector<double> times, steps;
    double tolerance;
    bool limit;
    const char* factor;
  };
  const note_case cases[] = {
      {"giving way, then a step within the tolerance", {0.1, 0.2, 0.3, 0.4, 0.4002}, {1.0, 1.0, 2.0, 8.0, 0.001}, 0.01,
       true, "at factor 0.4002 "},
      {"the same without a tolerance", {0.1, 0.2, 0.3, 0.4, 0.4002}, {1.0, 1.0, 2.0, 8.0, 0.001}, 0.0, false,
       "at factor 0.4002 "},
      {"two steps within the tolerance", {0.1, 0.2, 0.3, 0.4, 0.4002, 0.4003}, {1.0, 1.0, 2.0, 8.0, 0.001, 0.001},
       0.01, true, "at factor 0.4003 "},
      {"swinging beyond the tolerance", {0.1, 0.2, 0.3, 0.4, 0.5}, {1.0, 1.0, 2.0, 8.0, 0.5}, 0.01, false,
       "at factor 0.5000 "},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string note = note_after(c.steps, false, "", "", false, c.times, c.tolerance);
    EXPECT_EQ(note.find(collapse) != std::string::npos, c.limit) << note;
    EXPECT_NE(note.find(c.factor), std::string::npos) << note;
  }
}

}  // namespace
}  // namespace radide
