// HCA building blocks of the clay models: stiffness, amplitude, overconsolidation and
// stress-ratio functions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "materials/models/hca/hca_clay_obj.h"

namespace radide::hca {
namespace {

TEST(HcaClay, StiffnessWithItsLowerBound) {
  const std::vector<double> zero(6, 0.0);
  // sigma = 0, p_ref = 100, e = 1: p = 1/3, K = 2/3/0.01 = 66.7 above the bound 10.
  EXPECT_NEAR(get_elas_stiff_clay(zero, 6, 1.0, 0.01, 0.25, 100.0)[0][0][0][0], 1.8 * (2.0 / 3.0) / 0.01, 1e-12);
  // With kappa = 1, K = 2/3 falls below the bound, so 10 is used; 1.8 = 3 (1 - nu)/(1 + nu) turns
  // K into the normal stiffness.
  EXPECT_NEAR(get_elas_stiff_clay(zero, 6, 1.0, 1.0, 0.25, 100.0)[0][0][0][0], 1.8 * 10.0, 1e-12);
  const std::vector<double> iso{-200, -200, -200, 0};
  // The shear entry is G = 0.6 K, with 0.6 = 3 (1 - 2 nu)/(2 (1 + nu)) and K = 1.8 * 200 / 0.02 =
  // 18000.
  EXPECT_NEAR(get_elas_stiff_clay(iso, 4, 0.8, 0.02, 0.25, 100.0)[0][1][0][1], 0.6 * 1.8 * 200.0 / 0.02, 1e-9);
}

TEST(HcaClay, AmplitudeOverconsolidationAndStressRatio) {
  EXPECT_EQ(get_f_ampl_clay(0.9e-6, 1e-4, 2.0), 0.0);
  EXPECT_NEAR(get_f_ampl_clay(1e-4, 1e-4, 2.0), 1.0, 1e-15);
  // The ratio 1e4 squared would be 1e8; the factor stops at 500.
  EXPECT_EQ(get_f_ampl_clay(1.0, 1e-4, 2.0), 500.0);
  EXPECT_EQ(get_f_ocr(1.0, 0.5), 1.0);
  // An OCR below 1 counts as 1, so it cannot raise the factor.
  EXPECT_EQ(get_f_ocr(0.5, 0.5), 1.0);
  EXPECT_NEAR(get_f_ocr(2.0, 0.5), std::exp(-0.5), 1e-15);
  const double phi = std::numbers::pi / 6.0;  // Mc = 1.2
  EXPECT_EQ(get_f_eta(100.0, 0.0, phi, 0.7), 1.0);
  EXPECT_NEAR(get_f_eta(100.0, 60.0, phi, 0.7), std::exp(0.7 * 0.6 / 1.2), 1e-15);
  EXPECT_NEAR(get_f_eta(100.0, 300.0, phi, 0.7), std::exp(0.7 * 2.0 / 1.2), 1e-14);  // |q/p| 3 taken as 2
  // Zero mean pressure takes the capped ratio 2 instead of dividing by zero.
  EXPECT_NEAR(get_f_eta(0.0, 5.0, phi, 0.7), std::exp(0.7 * 2.0 / 1.2), 1e-14);
  // exp(10 / 1.2) is about 4160, so the upper limit 100 applies.
  EXPECT_EQ(get_f_eta(100.0, 100.0, phi, 10.0), 100.0);
}

}  // namespace
}  // namespace radide::hca
