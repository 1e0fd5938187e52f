#include <gtest/gtest.h>

#include <chrono>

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

// A report written by an error stop reads the stopwatches while the calculation is still timed:
// a running stopwatch counts up to the reading, a stopped one shows its total, and the timer
// itself is left running.
TEST(Timer, ReadingsCountRunningStopwatchesUpToNow) {
  timer_obj t;
  timer_start_recorder(t.total_runtime);
  t.total_runtime.total = 1.0;
  timer_start_recorder(t.element_assembling);
  timer_end_recorder(t.element_assembling);
  const double assembling = t.element_assembling.total;
  timer_start_recorder(t.calculation);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
  }
  const timer_obj r = timer_readings(t);
  EXPECT_GE(r.total_runtime.total, 1.002);
  EXPECT_GE(r.calculation.total, 0.002);
  EXPECT_LT(r.calculation.total, r.total_runtime.total - 1.0);
  EXPECT_EQ(r.element_assembling.total, assembling);
  EXPECT_EQ(r.linear_solver.total, 0.0);  // never started
  EXPECT_EQ(t.calculation.total, 0.0);
  EXPECT_TRUE(t.calculation.running);
  timer_end_recorder(t.calculation);
  EXPECT_GE(t.calculation.total, r.calculation.total);
  EXPECT_FALSE(t.calculation.running);
}
