#include <gtest/gtest.h>

#include "tools/timer.h"

using namespace radide;

TEST(Timer, StopAddsTheIntervalSinceTheLastStart) {
  system_clock_obj c;
  timer_start_recorder(c);
  EXPECT_GT(c.start_rate, 0);
  EXPECT_GE(c.start_count, 0);
  timer_end_recorder(c);
  EXPECT_GE(c.elapsed, 0.0);
  EXPECT_EQ(c.total, c.elapsed);
  const double first = c.elapsed;

  // A second stop after the same start measures from that start again and adds it.
  timer_end_recorder(c);
  EXPECT_GE(c.elapsed, first);
  EXPECT_EQ(c.total, first + c.elapsed);
  EXPECT_GE(c.end_count, c.start_count);
}

TEST(Timer, AStartWithoutClockAddsNothing) {
  system_clock_obj c;
  c.total = 2.0;
  timer_end_recorder(c);  // never started: rate 0
  EXPECT_EQ(c.elapsed, 0.0);
  EXPECT_EQ(c.total, 2.0);
}

TEST(Timer, ConstructClearsTotalsButKeepsRunningStarts) {
  timer_obj t;
  timer_start_recorder(t.total_runtime);
  t.total_runtime.total = 3.0;
  t.constraint_imposing.total = 1.0;
  t.constraint_imposing.elapsed = 1.0;
  t.cpu_start = 5.0;
  const auto start = t.total_runtime.start_count;
  timer_construct(t);
  EXPECT_EQ(t.total_runtime.total, 0.0);
  EXPECT_EQ(t.constraint_imposing.total, 0.0);
  EXPECT_EQ(t.constraint_imposing.elapsed, 0.0);
  EXPECT_EQ(t.cpu_start, 5.0);
  EXPECT_EQ(t.total_runtime.start_count, start);
  timer_end_recorder(t.total_runtime);
  EXPECT_EQ(t.total_runtime.total, t.total_runtime.elapsed);
  EXPECT_GE(t.total_runtime.end_count, start);
}
