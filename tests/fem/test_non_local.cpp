// Non-local smoothing, random fields and the reset of the solution.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/non_local.h"

namespace radide {
namespace {

TEST(NonLocal, TwoPointsOneLengthApartSmoothToWeightedAverages) {
  const double len = 2.0;
  const std::vector<double> x = {0.0, 0.0, len, 0.0};
  const std::vector<double> v = {0.0, 1.0};
  const std::vector<double> s = smooth_values(x, 2, v, len);
  const double e = std::exp(-1.0);
  EXPECT_NEAR(s[0], e / (1.0 + e), 1e-14);
  EXPECT_NEAR(s[1], 1.0 / (1.0 + e), 1e-14);
  EXPECT_NEAR(s[0], 0.269, 5e-4);
  EXPECT_NEAR(s[1], 0.731, 5e-4);
  const double w = weight_function(std::span(x).subspan(0, 2), std::span(x).subspan(0, 2), len);
  EXPECT_NEAR(w, 1.0 / (len * std::sqrt(M_PI)), 1e-15);
}

TEST(RandomField, ConstantWhenTheRangeIsEmptyAndMeanPlusOneDrawForOnePoint) {
  std::mt19937_64 rng(random_seed);
  const std::vector<double> x = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0, 0.0};
  for (double v : random_field(x, 3, 0.4, 0.4, 1.0, rng)) EXPECT_NEAR(v, 0.4, 1e-15);

  std::mt19937_64 a(7), b(7);
  const std::vector<double> one = {1.0, 2.0};
  const double sigma = (3.0 - 1.0) / (2.0 * std::sqrt(3.0));
  const double xi = std::uniform_real_distribution<double>(0.0, 1.0)(b);
  const std::vector<double> s = random_field(one, 2, 1.0, 3.0, 5.0, a);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0], 2.0 + (xi - 0.5) * sigma, 1e-12);
}

TEST(RandomField, TheSameSeedGivesTheSameFieldWithinTheBounds) {
  std::vector<double> x;
  for (int i = 0; i < 20; ++i) x.insert(x.end(), {0.1 * i, 0.05 * i * i});
  std::mt19937_64 a(random_seed), b(random_seed);
  const std::vector<double> f = random_field(x, 2, 10.0, 20.0, 0.5, a);
  EXPECT_EQ(f, random_field(x, 2, 10.0, 20.0, 0.5, b));
  double mean = 0.0;
  for (double v : f) mean += v / 20.0;
  EXPECT_GT(mean, 10.0);
  EXPECT_LT(mean, 20.0);
}

TEST(SolutionReset, DisplacementResetsU1U2AndLeavesPressuresAndStrains) {
  mdb = model_database{};
  element = element_ty{};
  // Two nodes with U1, U2, PW each: equations 0..5.
  mdb.dof.has_u1 = mdb.dof.has_u2 = mdb.dof.has_pw = 1;
  mdb.dof.u1 = {0, 3};
  mdb.dof.u2 = {1, 4};
  mdb.dof.pw = {2, 5};
  element.no.resize(1);
  element.no[0].ip.resize(2);
  element.no[0].ip_conv.resize(2);
  for (auto* pts : {&element.no[0].ip, &element.no[0].ip_conv})
    for (integration_point_obj& p : *pts) p.strain = {1.0, 2.0, 3.0, 4.0};
  std::vector<double> u = {1, 2, 3, 4, 5, 6}, u0 = u;
  const std::vector<double> du = {7, 7, 7, 7, 7, 7};

  reset_solution("DISPLACEMENT", u, u0);
  EXPECT_EQ(u, (std::vector<double>{0, 0, 3, 0, 0, 6}));
  EXPECT_EQ(u0, u);
  EXPECT_EQ(element.no[0].ip[1].strain[3], 4.0);

  u = {1, 2, 3, 4, 5, 6};
  reset_solution("STRAIN", u, u0);
  EXPECT_EQ(u, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  for (auto* pts : {&element.no[0].ip, &element.no[0].ip_conv})
    for (const integration_point_obj& p : *pts) EXPECT_EQ(p.strain, (std::vector<double>(4, 0.0)));

  reset_solution("DISPLACEMENT,STRAIN", u, u0);
  EXPECT_EQ(u[4], 0.0);
  EXPECT_EQ(du[0], 7.0);
  mdb = model_database{};
  element = element_ty{};
}

}  // namespace
}  // namespace radide
