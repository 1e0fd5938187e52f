/*
 * Checks how a stress is brought back to an admissible state and how the constants of the
 * hypoplastic object are read. The projection tests pass a compression-positive tensor that
 * project_stress_on_bounding_surface changes in place; its return code tells whether the stress
 * was shifted, projected, both or neither. mobilized_mn_friction_angle serves as an independent
 * check, since a projected stress must mobilise exactly the cone's angle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "database/material.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/support/model_checks.h"

using namespace radide;

namespace {

// The two corrections switch independently: shift raises a mean pressure that is too low, project
// returns a stress outside the cone to it.
mechanical_options_ty switches(bool shift, bool project) {
  mechanical_options_ty o;
  o.correct_p_min = shift;
  o.project_mn = project;
  return o;
}

mat33 diag(double a, double b, double c) { return mat33{{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

// A tolerance of 0.0 demands equal entries, which the tests use for a stress that must come back
// untouched.
void expect_tensor_near(const mat33& a, const mat33& b, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], tol) << i << j;
}

TEST(HypoplasticProjection, MobilisedFrictionAngle) {
  // Principal stresses 3 and 1 give sin(phi) = (3 - 1) / (3 + 1) = 0.5, so 30 degrees; the sign
  // convention must not matter.
  const std::vector<double> triaxial{-3, -1, -1, 0};
  EXPECT_NEAR(mobilized_mn_friction_angle(4, triaxial), std::numbers::pi / 6.0, 1e-12);
  const std::vector<double> same_compression_positive{3, 1, 1, 0, 0, 0};
  EXPECT_NEAR(mobilized_mn_friction_angle(6, same_compression_positive), std::numbers::pi / 6.0, 1e-12);
  EXPECT_EQ(mobilized_mn_friction_angle(6, std::vector<double>{-2, -2, -2, 0, 0, 0}), 0.0);  // isotropic
  EXPECT_EQ(mobilized_mn_friction_angle(6, std::vector<double>{0, 0, 0, 0, 0, 0}), 0.0);     // singular
}

TEST(HypoplasticProjection, ProjectsOntoTheConeKeepingMeanStressAndLode) {
  const double phi = std::numbers::pi / 6.0;
  struct projection_case {
    mat33 in, out;
  };
  // Only the deviator shrinks. For diag(4, 1, 1) the mean 2 stays and (2, -1, -1) is scaled by 0.8
  // to (1.6, -0.8, -0.8); the extension case scales by 6/7. Both end at a principal ratio of 3,
  // the limit for 30 degrees.
  for (const projection_case& c : {projection_case{diag(4, 1, 1), diag(3.6, 1.2, 1.2)},
                                   projection_case{diag(1, 4, 4), diag(9.0 / 7, 27.0 / 7, 27.0 / 7)}}) {
    mat33 T = c.in;
    EXPECT_EQ(project_stress_on_bounding_surface(T, phi, -1.0, switches(true, true)), stress_projected);
    expect_tensor_near(T, c.out, 1e-12);
  }
  // A general state with all three shears: after projection it lies on the cone of phi, with its
  // mean stress kept.
  mat33 T{{{5.0, 1.5, -0.8}, {1.5, 2.0, 1.1}, {-0.8, 1.1, 1.0}}};
  const double mean = (T[0][0] + T[1][1] + T[2][2]) / 3.0;
  EXPECT_EQ(project_stress_on_bounding_surface(T, phi, -1.0, switches(false, true)), stress_projected);
  EXPECT_NEAR((T[0][0] + T[1][1] + T[2][2]) / 3.0, mean, 1e-12);
  EXPECT_NEAR(mobilized_mn_friction_angle(6, std::vector<double>{T[0][0], T[1][1], T[2][2], T[0][1], T[0][2], T[1][2]}),
              phi, 1e-10);
  EXPECT_DOUBLE_EQ(T[0][1], T[1][0]);
  // Inside the cone: unchanged.
  mat33 inside = diag(2, 1.5, 1.5);
  EXPECT_EQ(project_stress_on_bounding_surface(inside, phi, -1.0, switches(true, true)), stress_unchanged);
  expect_tensor_near(inside, diag(2, 1.5, 1.5), 0.0);
}

TEST(HypoplasticProjection, PressureShiftAndAxis) {
  // Isotropic 0.5 below the limit pressure 1: shifted to 1, on the axis, so not projected.
  mat33 T = diag(0.5, 0.5, 0.5);
  // The limit pressure is passed as -1.0, compression negative, although the tensor itself is
  // compression positive.
  EXPECT_EQ(project_stress_on_bounding_surface(T, std::numbers::pi / 6.0, -1.0, switches(true, true)), stress_shifted);
  expect_tensor_near(T, diag(1, 1, 1), 1e-15);
  // Shifted and then projected.
  mat33 U = diag(2.5, -1.0, -1.0);
  // The mean is 0.5 / 3 = 0.17. Raising each normal stress by 0.83 still leaves two of them at
  // -0.17, outside the cone, so both corrections apply.
  EXPECT_EQ(project_stress_on_bounding_surface(U, std::numbers::pi / 6.0, -1.0, switches(true, true)),
            stress_shifted_projected);
  EXPECT_NEAR((U[0][0] + U[1][1] + U[2][2]) / 3.0, 1.0, 1e-12);
  // Zero trace with the projection alone comes back unchanged (no division by the trace).
  mat33 Z{{{1.0, 0.3, 0}, {0.3, -1.0, 0}, {0, 0, 0}}};
  const mat33 z0 = Z;
  EXPECT_EQ(project_stress_on_bounding_surface(Z, std::numbers::pi / 6.0, -1.0, switches(false, true)),
            stress_unchanged);
  expect_tensor_near(Z, z0, 0.0);
  // Both switches off: nothing happens.
  mat33 W = diag(0.1, 9, 9);
  EXPECT_EQ(project_stress_on_bounding_surface(W, std::numbers::pi / 6.0, -1.0, switches(false, false)),
            stress_unchanged);
}

TEST(HypoplasticObj, ReadParameter) {
  hypoplastic_obj obj;
  obj.e = 0.7;
  // Preset values show what the reader touches: h must be cleared, while e must survive.
  obj.h[0][0] = 1e-4;
  const std::vector<double> p{0.5236, 0.0, 1e6, 0.3, 0.5, 0.8, 1.2, 0.1, 1.0, 2.0, 5.0, 1e-4, 0.5, 6.0, 2e6};
  hypoplastic_read_parameter(obj, p, 15);
  // The seventh constant is a ratio to ec0, not a void ratio: 0.8 * 1.2 = 0.96.
  EXPECT_DOUBLE_EQ(obj.ei0, 0.8 * 1.2);
  EXPECT_DOUBLE_EQ(obj.ec_ei_beta, std::pow(0.8 / 0.96, 1.0));
  EXPECT_DOUBLE_EQ(obj.a, 1.7320508075688772 * (3.0 - std::sin(0.5236)) / (std::sin(0.5236) * 2.8284271247461903));
  EXPECT_EQ(obj.Kw, 2e6);
  EXPECT_EQ(obj.rhoChi, 6.0);
  EXPECT_EQ(obj.h[0][0], 0.0);
  EXPECT_EQ(obj.e, 0.7);
  // The count argument alone triggers the exit, as the vector still has 15 entries. The call runs
  // in a child process, so the test itself goes on.
  EXPECT_EXIT((testing_support::to_stderr(), hypoplastic_read_parameter(obj, p, 14)), testing::ExitedWithCode(1),
              "hypoplastic_read_parameter, wrong number of");
}

}  // namespace
