#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fem/element_contribution.h"
#include "fem/time_integration.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

enum class kind { static_, transient, geostatic, dynamic, pass_1, pass_2 };

step_ty make_step(kind k, double dt, const std::string& integrator = "BWE", double beta = 0.25, double gamma = 0.5) {
  step_ty s;
  s.time.dt = dt;
  s.dynamic.time_integrator = integrator;
  s.dynamic.beta = beta;
  s.dynamic.gamma = gamma;
  switch (k) {
    case kind::static_: s.calculation.is_static = 1; break;
    case kind::transient: s.calculation.is_transient = 1; break;
    case kind::geostatic: s.calculation.is_geostatic = 1; break;
    case kind::dynamic: s.calculation.is_dynamic = 1; break;
    case kind::pass_1: s.calculation.is_dynamic = s.calculation.dynamic_initial = 1; break;
    case kind::pass_2: s.calculation.is_dynamic = s.calculation.dynamic_initial = s.calculation.initial_pass = 1; break;
  }
  return s;
}

}  // namespace

TEST(ElementTimeIntegration, UpdatesByStepKindAndIntegrator) {
  struct row {
    step_ty step;
    std::vector<double> du, u_conv, v0, a0;
    std::vector<double> u, v, a;  // expected
  };
  const std::vector<row> table = {
      // static: v, a untouched
      {make_step(kind::static_, 0.1), {0.2, -0.4}, {1, 2}, {7, 8}, {9, 10}, {1.2, 1.6}, {7, 8}, {9, 10}},
      // transient: v = du/dt, a untouched
      {make_step(kind::transient, 0.1), {0.2, -0.4}, {1, 2}, {7, 8}, {9, 10}, {1.2, 1.6}, {2, -4}, {9, 10}},
      // geostatic: nothing written
      {make_step(kind::geostatic, 0.1), {0.2, -0.4}, {1, 2}, {7, 8}, {9, 10}, {-1, -1}, {7, 8}, {9, 10}},
      // backward Euler
      {make_step(kind::dynamic, 0.1, "BWE"), {0.3}, {0}, {1}, {5}, {0.3}, {3}, {20}},
      // HHT/Newmark with beta 1/4, gamma 1/2: constant velocity stays
      {make_step(kind::dynamic, 0.1, "HHT"), {0.1}, {0}, {1}, {0}, {0.1}, {1}, {0}},
      // HHT with a non-zero start acceleration: a = ((0.2 - 0.1)/0.01 - 0.25 * 2)/0.25 = 38,
      // v = 1 + 0.1 (0.5 * 2 + 0.5 * 38) = 3
      {make_step(kind::dynamic, 0.1, "HHT"), {0.2}, {1}, {1}, {2}, {1.2}, {3}, {38}},
      // preliminary passes of *DYNAMIC, INITIAL
      {make_step(kind::pass_2, 0.1), {0.5}, {1}, {4}, {6}, {1.5}, {0}, {0}},
      {make_step(kind::pass_1, 0.1), {0.5}, {1}, {4}, {6}, {1.5}, {0}, {6}},
  };
  for (std::size_t r = 0; r < table.size(); ++r) {
    const row& t = table[r];
    const int n = static_cast<int>(t.du.size());
    std::vector<double> u(n, -1.0), v = t.v0, a = t.a0;
    time_integration(t.step, n, cs(t.du), cs(t.u_conv), u, v, a);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(u[i], t.u[i], 1e-14) << "row " << r;
      EXPECT_NEAR(v[i], t.v[i], 1e-12) << "row " << r;
      EXPECT_NEAR(a[i], t.a[i], 1e-12) << "row " << r;
    }
  }
}

TEST(ElementTimeIntegrationDeathTest, ZeroIncrementAndUnknownIntegratorStop) {
  std::vector<double> du = {0.1}, uc = {0}, u(1), v(1), a(1);
  EXPECT_KERNEL_STOP(time_integration(make_step(kind::transient, 0.0), 1, cs(du), cs(uc), u, v, a),
                     "the time increment is 0");
  EXPECT_KERNEL_STOP(time_integration(make_step(kind::dynamic, 0.0, "HHT"), 1, cs(du), cs(uc), u, v, a),
                     "the time increment is 0");
  EXPECT_KERNEL_STOP(time_integration(make_step(kind::dynamic, 0.1, "HH"), 1, cs(du), cs(uc), u, v, a),
                     "fem_time_integration_: time_integrator not defined");
  EXPECT_KERNEL_STOP(time_integration(make_step(kind::dynamic, 0.1, ""), 1, cs(du), cs(uc), u, v, a),
                     "time_integrator not defined");
}

TEST(ElementContribution, ConstructAndDestructByMode) {
  element_contribution_obj e;
  e.ndof = 3;
  e.construct(contribution_mode::all);
  EXPECT_EQ(e.lhs, std::vector<double>(9, 0.0));
  EXPECT_EQ(e.vector_10, std::vector<double>(3, 0.0));
  EXPECT_TRUE(e.aux_matrix.empty());
  e.lhs[4] = 2.0;
  e.vector_7[1] = 1.0;
  e.ndof = 5;  // existing arrays keep their size
  e.construct(contribution_mode::all);
  EXPECT_EQ(e.lhs, std::vector<double>(9, 0.0));
  EXPECT_EQ(e.vector_7, std::vector<double>(3, 0.0));
  const element_contribution_obj copy = e;  // deep copy
  e.destruct(contribution_mode::rhs);
  EXPECT_TRUE(e.vector_1.empty() && e.vector_2.empty() && e.vector_3.empty());
  EXPECT_EQ(e.lhs.size(), 9u);
  EXPECT_EQ(e.vector_4.size(), 3u);
  EXPECT_EQ(e.ndof, 0);
  EXPECT_EQ(copy.vector_1.size(), 3u);
  element_contribution_obj r;
  r.ndof = 4;
  r.construct(contribution_mode::rhs);
  EXPECT_EQ(r.vector_3.size(), 4u);
  EXPECT_TRUE(r.lhs.empty() && r.vector_4.empty());
  r.destruct(contribution_mode::all);
  EXPECT_TRUE(r.vector_1.empty());
  EXPECT_EQ(contribution_mode_of("rhs  "), contribution_mode::rhs);
  EXPECT_EQ(contribution_mode_of("all"), contribution_mode::all);
}

TEST(ElementContributionDeathTest, UnknownModeStops) {
  EXPECT_KERNEL_STOP(contribution_mode_of("ALL"), "element contribution: case not found: \"ALL\"");
}
