#include <gtest/gtest.h>

#include <array>
#include <numbers>

#include "fem/stress_state.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;

// What each state gives the kinematics: Voigt size, dimension, the hoop entry N_k / r, the 2 pi r
// weight and the radius it reads, for a point at x = (2, 5, 7) with N_k = 0.5 and weight * det = 3.
TEST(StressState, EachStateHoldsItsVoigtSizeHoopTermAndRadiusWeight) {
  struct row {
    int ndim;
    bool axisymmetric;
    stress_state::kind kind;
    int voigt;
    double hoop, volume, radius;
  };
  const double pi = std::numbers::pi;
  const std::array<double, 3> x{2.0, 5.0, 7.0};
  for (const row& r : {row{2, false, stress_state::kind::plane_strain, 4, 0.0, 3.0, 0.0},
                       row{2, true, stress_state::kind::axisymmetric, 4, 0.25, 3.0 * (2.0 * pi * 2.0), 2.0},
                       row{3, false, stress_state::kind::three_dimensional, 6, 0.0, 3.0, 0.0}}) {
    const stress_state s = stress_state::of(r.ndim, r.axisymmetric);
    EXPECT_EQ(s.state(), r.kind);
    EXPECT_EQ(s.ndim(), r.ndim);
    EXPECT_EQ(s.voigt_size(), r.voigt);
    EXPECT_EQ(s.radius(x), r.radius);
    EXPECT_EQ(s.hoop(0.5, s.radius(x)), r.hoop);
    EXPECT_EQ(s.volume(3.0, s.radius(x)), r.volume);
  }
  element_type_ty t;
  t.ndim = 2;
  t.axisymmetric = true;
  EXPECT_TRUE(stress_state::of(t).axisymmetric());
  EXPECT_KERNEL_STOP(stress_state::of(1, false), "stress_state got wrong number for ndim: 1");
}
