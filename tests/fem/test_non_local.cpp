// Non-local smoothing, random fields and the reset of the solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/non_local.h"
#include "assembly_fixture.h"

namespace radide {
namespace {

TEST(NonLocal, TwoPointsOneLengthApartSmoothToWeightedAverages) {
  const double len = 2.0;
  const std::vector<double> x = {0.0, 0.0, len, 0.0};
  const std::vector<double> v = {0.0, 1.0};
  const std::vector<double> s = smooth_values(x, 2, v, len);
  const double e = std::exp(-1.0);
  // The weight falls off as exp(-(d / len)^2): 1 for the point itself and e^-1 for the other one
  // at distance len. Dividing by the sum of the weights gives 0.368 / 1.368 = 0.269 at the first
  // point.
  EXPECT_NEAR(s[0], e / (1.0 + e), 1e-14);
  EXPECT_NEAR(s[1], 1.0 / (1.0 + e), 1e-14);
  EXPECT_NEAR(s[0], 0.269, 5e-4);
  EXPECT_NEAR(s[1], 0.731, 5e-4);
  // At zero distance just the factor 1 / (len sqrt(pi)) remains. It is common to all weights and
  // cancels in the smoothed averages above.
  const double w = weight_function(std::span(x).subspan(0, 2), std::span(x).subspan(0, 2), len);
  EXPECT_NEAR(w, 1.0 / (len * std::sqrt(M_PI)), 1e-15);
}

// Three quadrilaterals in a row; state variable 1 is 0 in the first, 1 in the second, and the
// third has no state variables.
void three_quads_with_a_variable() {
  test::build_grid(3, 1, 0, 1.0, 1.0, 0.0);
  for (int e = 0; e < 3; ++e) {
    element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    const int ngp = element_type_of(el.itype).ngp;
    el.ip.resize(static_cast<std::size_t>(ngp));
    el.ip_conv.resize(static_cast<std::size_t>(ngp));
    // Current and converged points get the same values, because the tests below compare the two
    // sets after each update. The third element gets empty vectors, so code that indexes statev
    // without looking at its size would read out of bounds there.
    for (auto* pts : {&el.ip, &el.ip_conv})
      for (integration_point_obj& p : *pts) p.statev.assign(e < 2 ? 2 : 0, e == 1 ? 1.0 : 0.0);
  }
  set_ty all;
  all.members = {0, 1, 2};
  mdb.elsets = {all};
}

TEST(NonLocal, TheSetIsSmoothedWhenDueAndPointsWithoutTheVariableStayOut) {
  three_quads_with_a_variable();
  cdb.steps.resize(1);
  step_ty& s = cdb.steps[0];
  s.non_local.active = 1;
  s.non_local.nstatev = 1;
  s.non_local.local_len = 0.5;
  s.non_local.elset = 0;
  s.non_local.frequency = 5;
  s.time.dt = 0.1;
  // With a frequency of 5, increments 0 and 4 are not due and must leave the values alone;
  // increment 5 is.
  EXPECT_FALSE(non_local_smoothing(0, 0));
  EXPECT_FALSE(non_local_smoothing(0, 4));
  EXPECT_EQ(element.no[1].ip[0].statev[0], 1.0);
  EXPECT_TRUE(non_local_smoothing(0, 5));
  double sum = 0.0;
  for (int e = 0; e < 2; ++e)
    for (std::size_t p = 0; p < element.no[static_cast<std::size_t>(e)].ip.size(); ++p) {
      const double v = element.no[static_cast<std::size_t>(e)].ip[p].statev[0];
      // The smoothed value has to be stored in the converged state too, not just in the current
      // one.
      EXPECT_EQ(v, element.no[static_cast<std::size_t>(e)].ip_conv[p].statev[0]);
      EXPECT_GT(v, 0.0);
      EXPECT_LT(v, 1.0);
      EXPECT_EQ(e == 0, v < 0.5);
      sum += v;
    }
  // Swapping the two elements turns the values 0 and 1 around, so mirrored points add up to 1.
  // Eight points make four such pairs, hence 4.
  EXPECT_NEAR(sum, 4.0, 1e-12);  // the two elements mirror each other
  EXPECT_EQ(element.no[1].ip[0].statev[1], 1.0);  // other variables stay
  EXPECT_TRUE(element.no[2].ip[0].statev.empty());

  // A time list decides alone: due when a listed time lies in the increment, its end included.
  s.non_local.frequency = 0;
  s.non_local.times = {2.0};
  // The increment ends at cdb.time and has length dt = 0.1. It covers 1.95 to 2.05 here and
  // contains 2.0; the next one ends exactly at 2.0 and still counts; the last runs from 2.05 to
  // 2.15 and misses it.
  cdb.time = 2.05;
  EXPECT_TRUE(non_local_smoothing(0, 7));
  cdb.time = 2.0;
  EXPECT_TRUE(non_local_smoothing(0, 5));
  cdb.time = 2.15;
  EXPECT_FALSE(non_local_smoothing(0, 8));
  test::clear_model();
}

TEST(RandomField, AFluctuationConditionFillsTheSetsPointsThatHaveTheVariable) {
  three_quads_with_a_variable();
  initial_state_ty c;
  c.defined = 1;
  c.kind = "FLUCTUATION";
  initial_state_set_ty entry;
  entry.set_index = 0;
  // The index counts from zero: the field goes to statev[1], and statev[0] must keep the values
  // set up by three_quads_with_a_variable.
  entry.variable_index = 1;
  entry.values = {10.0, 20.0, 0.5};
  c.sets = {entry};
  cdb.initial_state.state_variables = {c};
  auto_correlation(0, 0);
  std::vector<double> values;
  for (int e = 0; e < 2; ++e)
    for (std::size_t p = 0; p < element.no[static_cast<std::size_t>(e)].ip.size(); ++p) {
      const double v = element.no[static_cast<std::size_t>(e)].ip[p].statev[1];
      EXPECT_EQ(v, element.no[static_cast<std::size_t>(e)].ip_conv[p].statev[1]);
      EXPECT_EQ(element.no[static_cast<std::size_t>(e)].ip[p].statev[0], e == 1 ? 1.0 : 0.0);
      values.push_back(v);
    }
  EXPECT_EQ(values.size(), 8u);
  EXPECT_NE(*std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
  EXPECT_TRUE(element.no[2].ip[0].statev.empty());
  test::clear_model();
}

TEST(RandomField, ConstantWhenTheRangeIsEmptyAndMeanPlusOneDrawForOnePoint) {
  std::mt19937_64 rng(random_seed);
  const std::vector<double> x = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0, 0.0};
  // Equal bounds leave no spread, so the field equals the common bound at each point whatever the
  // generator draws.
  for (double v : random_field(x, 3, 0.4, 0.4, 1.0, rng)) EXPECT_NEAR(v, 0.4, 1e-15);

  // Two generators with the same seed: b reveals the number that random_field will draw first from
  // a. Drawing from a beforehand would break the match.
  std::mt19937_64 a(7), b(7);
  const std::vector<double> one = {1.0, 2.0};
  // This is the standard deviation of a uniform distribution between the bounds, 2 / sqrt(12) =
  // 0.577. A single point has no neighbours to correlate with, so its value is the mean 2 plus the
  // centred draw times sigma.
  const double sigma = (3.0 - 1.0) / (2.0 * std::sqrt(3.0));
  const double xi = std::uniform_real_distribution<double>(0.0, 1.0)(b);
  const std::vector<double> s = random_field(one, 2, 1.0, 3.0, 5.0, a);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0], 2.0 + (xi - 0.5) * sigma, 1e-12);
}

TEST(RandomField, TheSameSeedGivesTheSameFieldWithinTheBounds) {
  std::vector<double> x;
  for (int i = 0; i < 20; ++i) x.insert(x.end(), {0.1 * i, 0.05 * i * i});
  // Each call advances its generator, so the repeated field needs a second one freshly seeded.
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
  // Equations 0, 1, 3 and 4 belong to the displacements and are cleared; the pressures in
  // equations 2 and 5 keep 3 and 6. The second vector is reset in the same way.
  EXPECT_EQ(u, (std::vector<double>{0, 0, 3, 0, 0, 6}));
  EXPECT_EQ(u0, u);
  EXPECT_EQ(element.no[0].ip[1].strain[3], 4.0);

  // Refilled with non-zero values so that a strain reset touching the solution vector would be
  // noticed.
  u = {1, 2, 3, 4, 5, 6};
  reset_solution("STRAIN", u, u0);
  EXPECT_EQ(u, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  for (auto* pts : {&element.no[0].ip, &element.no[0].ip_conv})
    for (const integration_point_obj& p : *pts) EXPECT_EQ(p.strain, (std::vector<double>(4, 0.0)));

  // Several names can be given in one string, separated by commas. Equation 4 is U2 of the second
  // node.
  reset_solution("DISPLACEMENT,STRAIN", u, u0);
  EXPECT_EQ(u[4], 0.0);
  EXPECT_EQ(du[0], 7.0);
  // The model lives in globals, so it is emptied again to keep these records from reaching later
  // tests.
  mdb = model_database{};
  element = element_ty{};
}

}  // namespace
}  // namespace radide
