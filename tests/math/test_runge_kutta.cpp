// Explicit Runge-Kutta integrators on dx/dt = x, their statuses and step-size factors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/runge_kutta.h"

using namespace radide;

namespace {

// One step of dx/dt = x from x = 1 with h = 0.1: f evaluated at every stage column, then the
// named solution columns requested. Returns the values of the solution columns.
template <class R, class Update>
std::vector<double> step_exp(R& r, int stages, std::vector<std::string> solutions, Update update) {
  const double h = 0.1;
  // The second vector is the derivative at the start, k1 = f(1) = 1, so the loop begins with stage
  // 2.
  EXPECT_EQ(r.initialize(std::vector<double>{1.0}, std::vector<double>{1.0}), 0);
  for (int j = 2; j <= stages; ++j) {
    // The stage state has to be computed before its derivative is stored, and later stages read
    // that derivative, so the stages must run in ascending order.
    EXPECT_EQ(update(r, "x" + std::to_string(j), h), 0);
    r.k_col(j - 1)[0] = r.x_col(j - 1)[0];  // k_j = f(x_j) = x_j
  }
  std::vector<double> out;
  for (const auto& s : solutions) {
    EXPECT_EQ(update(r, s, h), 0);
    // Maps the name to a zero-based column, "x7" to 6. This works for one-digit names only.
    out.push_back(r.x_col(s[1] - '1')[0]);
  }
  return out;
}

}  // namespace

TEST(RungeKutta, ExponentialAgainstClosedForm) {
  const double exact = std::exp(0.1);
  rkf45_ty a;
  ASSERT_EQ(a.rkf45_construct(1), 0);
  auto r45 = step_exp(a, 6, {"x7", "x8"}, [](rkf45_ty& r, const std::string& s, double h) { return r.rkf45_update(s, h); });
  EXPECT_NEAR(r45[0], 1.1051709294871794, 1e-15);
  EXPECT_NEAR(r45[1], 1.105170917147436, 1e-15);
  // Only x8 is held to this bound: x7 misses the exact value by about 1.1e-8, x8 by about 1e-9.
  EXPECT_NEAR(r45[1], exact, 1e-8);

  rkf23_ty b;
  ASSERT_EQ(b.rkf23_construct(1), 0);
  auto r23 = step_exp(b, 3, {"x4", "x5"}, [](rkf23_ty& r, const std::string& s, double h) { return r.rkf23_update(s, h); });
  // These are the Taylor sums of exp(0.1): 1 + 0.1 + 0.005 for x4, and 0.001 / 6 more for x5.
  EXPECT_NEAR(r23[0], 1.105, 1e-15);
  EXPECT_NEAR(r23[1], 1.1051666666666666, 1e-15);

  erk2_ty c;
  ASSERT_EQ(c.erk2_construct(1), 0);
  // ERK2: x2 half step, k2 = f(x2), then x3 (full step), x4 (second half step), x5.
  auto r2 = step_exp(c, 2, {"x3", "x4", "x5"}, [](erk2_ty& r, const std::string& s, double h) { return r.erk2_update(s, h); });
  // With k1 = 1 and k2 = x2 = 1.05, the three values are 1 + 0.1 * 1, 1.05 + 0.05 * 1.05 and 1 +
  // 0.1 * 1.05.
  EXPECT_NEAR(r2[0], 1.1, 1e-15);
  EXPECT_NEAR(r2[1], 1.1025, 1e-15);
  EXPECT_NEAR(r2[2], 1.105, 1e-15);
}

TEST(RungeKutta, StageNamesAndArrays) {
  rkf45_ty a;
  ASSERT_EQ(a.rkf45_construct(3), 0);
  EXPECT_EQ(a.x_cols(), 8);
  EXPECT_EQ(a.k_cols(), 6);
  // All columns share one flat array: 3 unknowns times 8 columns.
  EXPECT_EQ(a.x.size(), 24u);
  rkf23_ty b;
  erk2_ty c;
  ASSERT_EQ(b.rkf23_construct(3), 0);
  ASSERT_EQ(c.erk2_construct(3), 0);
  EXPECT_EQ(b.x_cols(), 5);
  EXPECT_EQ(c.k_cols(), 3);
  for (double v : a.x) EXPECT_EQ(v, 0.0);

  a.initialize(std::vector<double>{1, 2, 3}, std::vector<double>{1, 1, 1});
  const std::vector<double> before = a.x;
  // Names are case-sensitive, and x1 is refused because it is the start state, not something to
  // compute. A refused name gives status 1 and must leave x as it was.
  for (const char* bad : {"x9", "X2", "x1", "x", "x22", ""}) EXPECT_EQ(a.rkf45_update(bad, 0.1), 1) << bad;
  EXPECT_EQ(b.rkf23_update("x6", 0.1), 1);
  EXPECT_EQ(c.erk2_update("x6", 0.1), 1);
  EXPECT_EQ(a.x, before);
  // Trailing blanks are ignored. The first stage moves a quarter step: 3 + 0.25 * 0.4 * 1 = 3.1.
  EXPECT_EQ(a.rkf45_update("x2   ", 0.4), 0);
  EXPECT_DOUBLE_EQ(a.x_col(1)[2], 3.1);
}

TEST(RungeKutta, InitializeStatuses) {
  rkf23_ty r;
  ASSERT_EQ(r.rkf23_construct(2), 0);
  // The filler 7 makes it visible which entries a failed call has written.
  std::fill(r.x.begin(), r.x.end(), 7.0);
  std::fill(r.k.begin(), r.k.end(), 7.0);
  const std::vector<double> x_before = r.x;
  EXPECT_EQ(r.initialize(std::vector<double>{1, 2, 3}), 1);
  EXPECT_EQ(r.x, x_before);
  // Status 2 is found only after the start state has been stored, so a caller cannot assume that
  // the object is unchanged, as it can after status 1.
  EXPECT_EQ(r.initialize(std::vector<double>{1, 2}, std::vector<double>{1}), 2);
  EXPECT_EQ(r.x_col(0)[1], 2.0);  // column 0 of x already written
  EXPECT_EQ(r.x_col(1)[0], 7.0);  // the rest unchanged
  EXPECT_EQ(r.k_col(0)[0], 7.0);
  // Without arguments both arrays are cleared completely, not just their first columns.
  EXPECT_EQ(r.initialize(), 0);
  for (double v : r.x) EXPECT_EQ(v, 0.0);
  for (double v : r.k) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(r.destruct(), 0);
  EXPECT_TRUE(r.x.empty());
  // A negative column count for k is accepted and yields an empty array.
  EXPECT_EQ(r.construct_base(2, 5, -1), 0);
  EXPECT_TRUE(r.k.empty());
}

TEST(RungeKutta, NextStepSizeFactors) {
  rkf45_ty a;
  rkf23_ty b;
  erk2_ty c;
  struct Case {
    double e, t, f45, f23;
  };
  const double t = 1e-4;
  // Below the cap of 5 the factor is (t / e)^(1/4) for RKF45 and (t / e)^(1/2) for the other two.
  // An error of 16 t gives 0.5 and 0.25; t / 1e6 would give about 32 and 1000, and both are
  // capped.
  const Case cases[] = {
      {0, t, 5, 5},
      {t, t, 1, 1},
      {16 * t, t, 0.5, 0.25},
      {4 * t, t, std::pow(0.25, 0.25), 0.5},
      {t / 1e6, t, 5, 5},
      {-1, 1, 5, 5},
      {-1, t, 0, 0},
      {std::nan(""), 1, 5, 5},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(a.rkf45_next_stepsize(k.e, k.t), k.f45) << k.e;
    EXPECT_DOUBLE_EQ(b.rkf23_next_stepsize(k.e, k.t), k.f23) << k.e;
    EXPECT_DOUBLE_EQ(c.erk2_next_stepsize(k.e, k.t), k.f23) << k.e;
  }
}

TEST(RungeKutta, DormandPrinceWorkVectors) {
  rkdb_ty r;
  construct_rkdb(r, 4);
  EXPECT_EQ(r.k6.size(), 4u);
  // A nonzero value is planted so that the second construction has to prove it clears old contents
  // as well as resizing.
  r.y[2] = 5.0;
  construct_rkdb(r, 7);
  EXPECT_EQ(r.n, 7);
  for (const auto* v : {&r.y, &r.y_new, &r.y_err, &r.y_tmp, &r.y_scale, &r.dydx, &r.dydx_new, &r.y_save, &r.k1,
                        &r.k2, &r.k3, &r.k4, &r.k5, &r.k6}) {
    EXPECT_EQ(v->size(), 7u);
    for (double x : *v) EXPECT_EQ(x, 0.0);
  }
  // The tableau: stage rows sum to the stage nodes, fifth-order weights to 1, error weights to 0.
  EXPECT_NEAR(r.a61 + r.a62 + r.a63 + r.a64 + r.a65, 1.0, 1e-15);
  EXPECT_NEAR(r.a51 + r.a52 + r.a53 + r.a54, 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(r.b1 + r.b3 + r.b4 + r.b5 + r.b6, 1.0, 1e-15);
  // A zero sum means that a constant derivative produces no error estimate.
  EXPECT_NEAR(r.e1 + r.e3 + r.e4 + r.e5 + r.e6, 0.0, 1e-15);
}
