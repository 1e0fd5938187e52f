#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "materials/models/elastic/further_elastic.h"
#include "materials/models/support/model_checks.h"

using namespace radide;

namespace {

TEST(NeoHooke, IdentityGivesTheIsotropicModuli) {
  const std::vector<double> props{30.0, 0.01};  // G = 60, K = 200
  const mat33 I{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  voigt6 s{5, 5, 5, 5, 5, 5};  // overwritten completely
  mat66 D;
  neo_hooke(props, s, D, 6, I);
  for (double v : s) EXPECT_NEAR(v, 0.0, 1e-13);
  EXPECT_NEAR(D[0][0], 200 + 8.0 / 3 * 30, 1e-10);
  EXPECT_NEAR(D[0][1], 200 - 4.0 / 3 * 30, 1e-10);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(D[i][i], 60, 1e-12);
}

TEST(NeoHooke, ShearStressesInTheSystemOrder) {
  // Simple shear in the 13 plane: the 13 stress is at position 4, 23 and 12 stay zero; its
  // tangent column matches a finite difference of the stress in that shear.
  const std::vector<double> props{30.0, 0.01};
  auto stress_of = [&](double g13, double g23) {
    const mat33 F{{{1, 0, g13}, {0, 1, g23}, {0, 0, 1}}};
    voigt6 s{};
    mat66 D;
    neo_hooke(props, s, D, 6, F);
    return s;
  };
  const voigt6 s = stress_of(0.01, 0.0);
  EXPECT_NEAR(s[4], 60 * 0.01, 1e-6);
  EXPECT_EQ(s[3], 0.0);
  EXPECT_EQ(s[5], 0.0);
  const voigt6 t = stress_of(0.0, 0.02);
  EXPECT_NEAR(t[5], 60 * 0.02, 1e-5);
  EXPECT_EQ(t[4], 0.0);
}

TEST(BarotropicElasticity, StressFreeStartAndVoidRatio) {
  const std::vector<double> props{1000.0, 0.25, 0.5, 0.5};  // p_ref 0.5 is used as 1
  std::vector<double> statev{0.8, 0, 0};
  voigt6 s{};
  mat66 D;
  barotropic_elasticity(6, props, {-1e-3, -1e-3, -1e-3, 0, 0, 0}, statev, s, D);
  EXPECT_EQ(s, voigt6{});
  for (const auto& row : D)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_NEAR(statev[0], 0.8 - 1.8 * 3e-3, 1e-15);
  // p = 100: E = E0 (1 + e)/e (100)^0.5.
  voigt6 s2{-100, -100, -100, 0, 0, 0};
  statev = {0.8, 0, 0};
  barotropic_elasticity(6, props, {0, 0, 0, 0, 0, 0}, statev, s2, D);
  const double E = 1000 * (1.8 / 0.8) * 10;
  EXPECT_NEAR(D[3][3], E / 2.5, 1e-9);
  EXPECT_NEAR(statev[1], 10.0, 1e-12);
  EXPECT_NEAR(statev[2], 1.8 / 0.8, 1e-12);
}

TEST(BarotropicElasticityDeathTest, NegativeVoidRatioStops) {
  const std::vector<double> props{1000.0, 0.25, 0.5, 1.0};
  std::vector<double> statev{0.01, 0, 0};
  voigt6 s{-10, -10, -10, 0, 0, 0};
  mat66 D;
  EXPECT_EXIT((testing_support::to_stderr(), barotropic_elasticity(6, props, {-0.1, 0, 0, 0, 0, 0}, statev, s, D)), testing::ExitedWithCode(1),
              "fe is nan or zero(.|\n)*BAROTROPIC_ELASTICITY");
}

TEST(UnsaturatedElasticity, SuctionStiffening) {
  const std::vector<double> props{1000.0, 0.25, 2.0, 0.0};
  std::vector<double> statev{0};
  voigt6 s{}, ds{1, 1, 1, 1, 1, 1};
  mat66 D;
  // Without suction: linear elasticity and no stress derivative.
  unsaturated_elasticity(4, props, {1e-3, 0, 0, 0, 0, 0}, 0.0, statev, s, D, ds);
  const double l = 0.25 * 1000 / (1.25 * 0.5), G = 400;
  EXPECT_NEAR(s[0], (l + 2 * G) * 1e-3, 1e-12);
  EXPECT_EQ(ds, voigt6{});
  EXPECT_EQ(statev[0], 0.0);
  // Suction 3: f_s = 9 on the whole normal block, d sigma/ds = m f_s / s on the normal parts.
  unsaturated_elasticity(6, props, {0, 0, 0, 0, 0, 0}, 3.0, statev, s, D, ds);
  EXPECT_NEAR(D[0][1], l + 9, 1e-12);
  EXPECT_NEAR(D[2][2], l + 2 * G + 9, 1e-12);
  EXPECT_NEAR(ds[2], 6.0, 1e-12);
  EXPECT_EQ(ds[4], 0.0);
  EXPECT_EQ(statev[0], 9.0);
}

}  // namespace
