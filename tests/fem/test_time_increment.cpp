// Automatic time increments: cutback halving and the stop below the minimum, raise and lower
// factors, MAX-DPW factors, explicit critical increments, clipping at the step end.
#include <gtest/gtest.h>
#include <unistd.h>

#include "database/step.h"
#include "fem/time_increment.h"
#include "soe/convergence.h"

namespace radide {
namespace {

struct flags {
  int cutback = 0, raise = 0, lower = 0, ignore = 0, dpw = 0;
  double scaling = 0.0;
};

time_ty time_record(double t, double dt, double t_end, double dt_min, double dt_max) {
  time_ty r;
  r.t = t;
  r.dt = dt;
  r.t_end = t_end;
  r.dt_prev = 0.123;
  r.dt_min = dt_min;
  r.dt_max = dt_max;
  r.dt_crit = 1e12;
  r.crit_factor = 1.0;
  return r;
}

void set_flags(const flags& f) {
  convergence = convergence_ty{};
  convergence.cutback = f.cutback;
  convergence.raise_dt = f.raise;
  convergence.lower_dt = f.lower;
  convergence.ignore_cutback = f.ignore;
  convergence.max_dpw.active = f.dpw;
  convergence.max_dpw.scaling = f.scaling;
}

TEST(TimeIncrement, ImplicitRules) {
  struct row {
    const char* what;
    flags f;
    double dt, t, expected;
  };
  // Step 0 .. 10, dt_min 0.01, dt_max 0.6.
  const row rows[] = {
      {"cutback halves", {1, 0, 0, 0, 0, 0.0}, 0.4, 2.0, 0.2},
      {"cutback ignores the step end", {1, 0, 0, 0, 0, 0.0}, 0.4, 9.9, 0.2},
      {"NOCUTBACK keeps dt_min", {1, 0, 0, 1, 0, 0.0}, 0.01, 2.0, 0.01},
      {"raise by 1.25", {0, 1, 0, 0, 0, 0.0}, 0.4, 2.0, 0.5},
      {"raise bounded by dt_max", {0, 1, 0, 0, 0, 0.0}, 0.5, 2.0, 0.6},
      {"raise before lower", {0, 1, 1, 0, 0, 0.0}, 0.4, 2.0, 0.5},
      {"lower by 0.75", {0, 0, 1, 0, 0, 0.0}, 0.4, 2.0, 0.3},
      {"lower bounded by dt_min", {0, 0, 1, 0, 0, 0.0}, 0.012, 2.0, 0.01},
      {"no flag keeps dt above dt_max", {0, 0, 0, 0, 0, 0.0}, 0.8, 2.0, 0.8},
      {"a lower leaves 0.75 above dt_max", {0, 0, 1, 0, 0, 0.0}, 0.8, 2.0, 0.6000000000000001},
      {"clipped at the step end", {0, 0, 0, 0, 0, 0.0}, 0.5, 9.7, 10.0 - 9.7},
      {"MAX-DPW raise 0.6 keeps", {0, 1, 0, 0, 1, 0.6}, 0.4, 2.0, 0.4},
      {"MAX-DPW raise 3 beyond dt_max", {0, 1, 0, 0, 1, 3.0}, 0.4, 2.0, 1.2000000000000002},
      {"MAX-DPW lower 0.5 below dt_min", {0, 0, 1, 0, 1, 0.5}, 0.012, 2.0, 0.006},
      {"MAX-DPW lower 2 keeps", {0, 0, 1, 0, 1, 2.0}, 0.4, 2.0, 0.4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    set_flags(r.f);
    time_ty t = time_record(r.t, r.dt, 10.0, 0.01, 0.6);
    estimate_current_dt(t, 0);
    EXPECT_DOUBLE_EQ(t.dt, r.expected);
    if (r.f.cutback) {
      EXPECT_EQ(t.dt_prev, 0.123);  // a cutback never shifts the history
    } else {
      EXPECT_EQ(t.dt_prev, r.dt);
      EXPECT_EQ(t.dt_prev2, 0.123);
    }
  }
}

TEST(TimeIncrement, HistoryHoldsOnlyIncrementsWithoutCutback) {
  time_ty t = time_record(0.0, 0.4, 10.0, 0.01, 1.0);
  set_flags({1, 0, 0, 0, 0, 0.0});
  estimate_current_dt(t, 0);  // failed 0.4, retried with 0.2
  set_flags({});
  estimate_current_dt(t, 0);
  EXPECT_EQ(t.dt_prev, 0.2);
}

TEST(TimeIncrement, ExplicitCriticalIncrement) {
  set_flags({});
  time_ty t = time_record(0.0, 1e-5, 1.0, 0.0, 0.0);
  estimate_current_dt(t, 1);
  EXPECT_DOUBLE_EQ(t.dt, 1.0);  // no element lowered dt_crit: the rest of the step
  t = time_record(0.0, 1e-5, 1.0, 0.0, 1e-5);
  t.dt_crit = 2e-5;
  t.crit_factor = 0.9;
  estimate_current_dt(t, 1);
  EXPECT_DOUBLE_EQ(t.dt, 1e-5);
  // Neither dt_max nor dt_min takes an increment above the critical one.
  const struct {
    double dt_min, dt_max, dt;
  } bounds[] = {{5e-5, 1e-5, 1e-5}, {5e-5, 0.0, 2e-5}, {0.0, 3e-5, 2e-5}};
  for (const auto& b : bounds) {
    t = time_record(0.0, 1e-5, 1.0, b.dt_min, b.dt_max);
    t.dt_crit = 2e-5;
    estimate_current_dt(t, 1);
    EXPECT_DOUBLE_EQ(t.dt, b.dt) << b.dt_min << ", " << b.dt_max;
  }
}

TEST(TimeIncrementDeathTest, HalvingBelowTheMinimumStops) {
  set_flags({1, 0, 0, 0, 0, 0.0});
  time_ty t = time_record(0.0, 0.015, 1.0, 0.01, 1.0);
  // The message goes to standard output without report files; send it where the death test looks.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        estimate_current_dt(t, 0);
      },
      testing::ExitedWithCode(1), "The time increment needed is smaller than the minimum time");
}

}  // namespace
}  // namespace radide
