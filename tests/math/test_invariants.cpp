// Stress invariants p, q and the Lode angle (stresses tension-positive).
#include <gtest/gtest.h>

#include <cmath>

#include "math/invariants.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

namespace {
// Builds principal stress states. With no shear terms the deviator is diagonal too, so the
// expected values can be worked out by hand.
mat33 diag(double a, double b, double c) { return mat33{{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }
}  // namespace

TEST(Invariants, TableOfStressStates) {
  struct Case {
    const char* name;
    mat33 sigma;
    double p_tension;   // roscoe_p: tension-positive mean stress
    double q;
    // The value get_lode_angle returns is this cosine, not an angle: 1 for triaxial compression,
    // -1 for triaxial extension.
    double cos3theta;
  };
  const double s3 = std::sqrt(3.0);
  // Worked row, triaxial compression: the mean is -400/3, so the deviator is (-200/3, 100/3,
  // 100/3), s:s = 20000/3 and q = sqrt(1.5 * 20000/3) = 100.
  const Case cases[] = {
      {"hydrostatic", diag(-100, -100, -100), -100, 0, 1.0},
      {"triaxial compression", diag(-200, -100, -100), -400.0 / 3.0, 100, 1.0},
      {"triaxial extension", diag(-100, -200, -200), -500.0 / 3.0, 100, -1.0},
      {"intermediate at mean", diag(-300, -200, -100), -200, 100 * s3, 0.0},
      {"one tensile principal stress", diag(0, 0, 3), 1, 3, -1.0},
      {"pure shear", mat33{{{0, 10, 0}, {10, 0, 0}, {0, 0, 0}}}, 0, 10 * s3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(roscoe_p(c.sigma), c.p_tension, 1e-12);
    double p, q;
    roscoe_pq(c.sigma, p, q);
    EXPECT_NEAR(p, -c.p_tension, 1e-12);  // compression-positive
    EXPECT_NEAR(q, c.q, 1e-12);
    EXPECT_NEAR(roscoe_q(c.sigma), c.q, 1e-12);
    EXPECT_NEAR(get_lode_angle(c.sigma), c.cos3theta, 1e-12);
  }
  // Hydrostatic: zero deviator and zero gradient.
  EXPECT_EQ(deviator(diag(-100, -100, -100)), mat33{});
  EXPECT_EQ(get_dlode_dstress(diag(-100, -100, -100)), mat33{});
  // Only the diagonal changes: the mean (1 + 5 + 9) / 3 = 5 is subtracted there. The input is
  // deliberately not symmetric, so mixing up rows and columns would show.
  EXPECT_EQ(deviator(mat33{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}), (mat33{{{-4, 2, 3}, {4, 0, 6}, {7, 8, 4}}}));
}

TEST(Invariants, LodeThresholdAndHugeStresses) {
  // s:s exactly 1e-10 (s12 = s21 = sqrt(0.5e-10)) is treated as hydrostatic.
  const double t = std::sqrt(0.5e-10);
  mat33 small{};
  small[0][1] = small[1][0] = t;
  // The determinant of this matrix is zero, so the general formula would give 0. The result 1.0
  // therefore proves that the hydrostatic branch was taken.
  EXPECT_EQ(get_lode_angle(small), 1.0);
  // The scaled norm keeps q finite where the plain sum of squares overflows.
  const mat33 huge = diag(1e200, -1e200, 0);
  double p, q;
  roscoe_pq(huge, p, q);
  EXPECT_TRUE(std::isfinite(q));
  EXPECT_NEAR(q / 1e200, std::sqrt(3.0), 1e-15);
  // roscoe_q squares the entries directly: (1e200)^2 is beyond the range of a double, so the sum
  // is infinite, while roscoe_pq stays finite for the same stress.
  EXPECT_TRUE(std::isinf(roscoe_q(huge)));
}

TEST(Invariants, LodeGradientMatchesFiniteDifference) {
  // Unclamped cos 3 theta, from the same formula as get_lode_angle.
  auto cos3 = [](const mat33& s_in) {
    const mat33 s = deviator(s_in);
    double ss = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ss += s[i][j] * s[i][j];
    // The full determinant is written out without using symmetry, because the perturbed matrices
    // passed in below are not symmetric.
    const double j3 = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                      s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                      s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    return -std::sqrt(6.0) * 3.0 * j3 / std::pow(ss, 1.5);
  };
  for (int rep = 0; rep < 5; ++rep) {
    const mat33 sigma = random_sym33();
    const mat33 g = get_dlode_dstress(sigma);
    const double h = 1e-6;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        mat33 plus = sigma, minus = sigma;
        // One entry moves at a time and its mirror stays, so the gradient is taken over nine
        // independent components. Moving both would double the off-diagonal derivatives.
        plus[i][j] += h;
        minus[i][j] -= h;
        EXPECT_NEAR(g[i][j], (cos3(plus) - cos3(minus)) / (2 * h), 1e-5 * (1 + std::abs(g[i][j])));
        EXPECT_NEAR(g[i][j], g[j][i], 1e-12 * (1 + std::abs(g[i][j])));
      }
  }
}
