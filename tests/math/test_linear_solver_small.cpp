// Small dense solver and cubic segment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/linear_solver_small.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

TEST(SimpleLinearSolver, PivotingAndReducedSystem) {
  struct Case {
    const char* name;
    std::vector<double> a, b;
    // The solver works in place, so the reduced matrix and right-hand side are part of what is
    // checked. Entries below the diagonal are not cleared: they keep the value they had before
    // elimination.
    std::vector<double> a_after, b_after, x;
  };
  // Worked case "exchange": |-1.5| > |1| swaps the rows, the factor is 1 / -1.5 = -2/3, the second
  // pivot becomes 2 + 2/3 * 5 = 16/3 and its right-hand side 1 + 2/3 * 2 = 7/3, hence x2 = 7/16.
  const Case cases[] = {
      // Equal pivot candidates: the first row stays.
      {"tie keeps row", {1, 2, -1, 5}, {1, 2}, {1, 2, -1, 7}, {1, 3}, {1.0 / 7, 3.0 / 7}},
      // Larger candidate below: rows exchanged.
      {"exchange", {1, 2, -1.5, 5}, {1, 2}, {-1.5, 5, 1, 16.0 / 3}, {2, 7.0 / 3}, {1.0 / 8, 7.0 / 16}},
      {"n = 1", {4}, {2}, {4}, {2}, {0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.a, b = c.b, x(c.b.size());
    simple_linear_solver(a, b, x, static_cast<int>(b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], c.a_after[i], 1e-15);
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.b_after[i], 1e-15);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.x[i], 1e-15);
  }
}

TEST(SimpleLinearSolver, RandomSystems) {
  for (int n : {2, 3, 5, 8}) {
    std::vector<double> a(n * n), xs(n), b(n, 0.0);
    for (auto& v : a) v = uniform();
    for (auto& v : xs) v = uniform();
    // The right-hand side is built from a chosen solution, so the error in x can be measured
    // directly. This must happen before the solve, which overwrites a and b.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[i] += a[i * n + j] * xs[j];
    std::vector<double> x(n);
    simple_linear_solver(a, b, x, n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-12) << n;
  }
}

// Several right-hand sides at once, each solved as the one-column solver solves it; a singular
// matrix (a zero column, or a zero pivot left after elimination) is reported, not divided by.
TEST(SolveLinearSystems, SeveralRightHandSidesAndSingularMatrices) {
  for (int n : {1, 3, 6}) {
    constexpr int m = 4;
    // Both arrays are stored by rows: right-hand side c is the column b[i * m + c], not a
    // contiguous block.
    std::vector<double> a(n * n), b(n * m);
    for (auto& v : a) v = uniform();
    for (auto& v : b) v = uniform();
    // The solution replaces bb, and the originals are kept for the one-column solves and the
    // residual.
    std::vector<double> ab = a, bb = b;
    ASSERT_TRUE(solve_linear_systems(ab, bb, n, m)) << n;
    for (int c = 0; c < m; ++c) {
      // A fresh copy per column is needed because the previous solve has reduced its matrix.
      std::vector<double> a1 = a, b1(n), x(n);
      for (int i = 0; i < n; ++i) b1[i] = b[i * m + c];
      simple_linear_solver(a1, b1, x, n);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(bb[i * m + c], x[i], 1e-13 * (1.0 + std::abs(x[i]))) << n << " " << c;
      // and a X = B holds
      for (int i = 0; i < n; ++i) {
        double r = -b[i * m + c];
        for (int j = 0; j < n; ++j) r += a[i * n + j] * bb[j * m + c];
        EXPECT_NEAR(r, 0.0, 1e-11) << n << " " << c;
      }
    }
  }
  struct Case {
    const char* name;
    std::vector<double> a;
  };
  // In "dependent rows" the pivot row is (2, 4), and elimination leaves 2 - 0.5 * 4 = 0 exactly,
  // so the zero pivot is not blurred by round-off.
  const Case singular[] = {
      {"zero matrix", {0, 0, 0, 0}},
      {"zero first column", {0, 1, 0, 2}},
      {"dependent rows", {1, 2, 2, 4}},
      {"dependent third row", {1, 0, 0, 0, 1, 0, 1, 1, 0}},
  };
  for (const Case& c : singular) {
    const int n = c.a.size() == 4 ? 2 : 3;
    std::vector<double> a = c.a, b(n * 2, 1.0);
    EXPECT_FALSE(solve_linear_systems(a, b, n, 2)) << c.name;
  }
}

TEST(CubicSpline, SegmentThroughIdentityLine) {
  cubic_spline_ty s;
  s.calculate_coefficients(1.0, 3.0, 1.0);
  // Coefficients belong to ascending powers of x itself, not of the distance from the segment
  // start: at x = 1 they sum to 0.75 - 0.75 + 1.25 - 0.25 = 1.
  const double c[4] = {0.75, -0.75, 1.25, -0.25};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.coefficients[i], c[i], 1e-14);
  struct Point {
    double x, value, derivative;
  };
  // The last point lies beyond the segment end at 3 and follows the same cubic: 0.75 - 3 + 20 - 16
  // = 1.75.
  for (const Point& p : {Point{1, 1, 1}, Point{2, 2.25, 1.25}, Point{3, 3, 0}, Point{4, 1.75, -2.75}}) {
    s.evaluate(p.x);
    EXPECT_NEAR(s.value, p.value, 1e-14) << p.x;
    EXPECT_NEAR(s.derivative, p.derivative, 1e-14) << p.x;
  }
}
