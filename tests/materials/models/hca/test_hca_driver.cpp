// The sand HCA driver at one point: explicit packets of cycles (elastic without accumulation,
// tangent, void-ratio cap, a rate that is not a number) and the check of the step lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/stop_regex.h"
#include "materials/material_library.h"
#include "materials/models/hca/hca.h"
#include "materials/models/hca/hca_clay_obj.h"
#include "materials/models/hca/hca_obj.h"
#include "math/voigt.h"

namespace radide::hca {
namespace {

// HCA_LINEAR_ELASTICITY: E, nu of the implicit model, then the twenty HCA constants.
struct hca_point {
  mechanical_ty mech;
  step_ty step;
  std::vector<double> statev = std::vector<double>(382, 0.0);
  hca_call c;

  hca_point() {
    if (lib.materials.empty()) build_material_library();
    mech.keyword = "HCA_LINEAR_ELASTICITY";
    mech.props = {1e4,  0.3,                                                  // E, nu
                  3.4e-4, 0.55, 6e-5, 1.6, 0.44, 0.0, 0.43, 0.0, 2.0,       // C_N1 .. C_Y
                  0.0,  0.0,  0.0,                                             // unused
                  100.0, 0.87, 1e-4, 467.0, 2.2, 0.46, 0.32, 0.56};           // p_ref .. phi_c
    mech.nprops = static_cast<int>(mech.props.size());
    mech.controls = {1, 8e-06, 0.83969, 1.3, 1, 1, 0};
    mech.options.eps_ampl_max = 0.01;
    mech.options.mn_factor = 1.3;
    mech.hca_implicit_steps = {"LOAD"};
    mech.hca_explicit_steps = {"CYCLES"};
    mech.hca_cycle_time = {1.0};
    step.name = "CYCLES";
    step.time.t_end = 1000.0;
    cdb.steps.assign(2, step_ty{});
    cdb.steps[0].name = "LOAD";
    cdb.steps[1].name = "CYCLES";
    cdb.n_steps = 2;
    statev[statepor - 1] = 0.7;
    statev[statepsampl - 1] = 5e-4;
    c.model = implicit_model::linear_elasticity;
    c.noel = 3;
    c.kstep = 2;
    c.kinc = 4;
    c.npt = 1;
    c.ntens = 6;
    c.time = 40.0;
    c.dtime = 10.0;  // 10 cycles
    c.mech = &mech;
    c.step = &step;
  }
  // One explicit increment from `stress` on a copy of the state.
  voigt6 run(const voigt6& stress, const voigt6& dstran, mat66& d, bool& cutback, std::vector<double>* state = nullptr) {
    std::vector<double> sv = statev;
    voigt6 s = stress;
    cutback = false;
    hca(c, sv, voigt6{}, dstran, s, d, cutback);
    if (state != nullptr) *state = sv;
    return s;
  }
};

const voigt6 stress0{-120, -80, -90, 10, -5, 4};
const voigt6 dstran0{-2e-4, 1e-4, 5e-5, 3e-4, -1e-4, 2e-4};

// Central differences of the returned stress in each strain component match the tangent d to
// 1e-10 of its largest entry (the stress is linear in the strain increment).
template <class Point>
void expect_tangent_is_derivative(Point& p, const voigt6& stress, const voigt6& dstran, const mat66& d, int n) {
  double big = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) big = std::max(big, std::abs(d[i][j]));
  const double h = 1e-5;
  bool cutback = false;
  for (int j = 0; j < n; ++j) {
    voigt6 up = dstran, down = dstran;
    up[j] += h;
    down[j] -= h;
    mat66 dummy{};
    const voigt6 su = p.run(stress, up, dummy, cutback);
    const voigt6 sd = p.run(stress, down, dummy, cutback);
    for (int i = 0; i < n; ++i) EXPECT_NEAR((su[i] - sd[i]) / (2 * h), d[i][j], 1e-10 * big) << i << "," << j;
  }
}

TEST(HcaDriver, ExplicitStepWithoutAccumulationIsElastic) {
  hca_point p;
  p.mech.props[2] = 0.0;  // C_N1
  p.mech.props[4] = 0.0;  // C_N3
  mat66 d{};
  bool cutback = true;
  std::vector<double> sv;
  const voigt6 s = p.run(stress0, dstran0, d, cutback, &sv);
  EXPECT_FALSE(cutback);
  const mat66 E = stiffness_tensor_to_voigt_r8(
      get_elas_stiff(stress0, 6, 0.7, 2.2, 467.0, 0.46, 0.32, 100.0), 6);
  for (int i = 0; i < 6; ++i) {
    double expected = stress0[i];
    for (int j = 0; j < 6; ++j) {
      expected += E[i][j] * dstran0[j];
      EXPECT_EQ(d[i][j], E[i][j]);
    }
    EXPECT_NEAR(s[i], expected, 1e-10 * std::abs(expected)) << i;
  }
  EXPECT_EQ(sv[stat_fffff - 1], 0.0);
  EXPECT_NEAR(sv[statepor - 1], 0.7 + 1.7 * (-2e-4 + 1e-4 + 5e-5), 1e-15);
  EXPECT_NEAR(sv[statpmean - 1], -(s[0] + s[1] + s[2]) / 3.0, 1e-12);
  // The packet accumulates nothing and the recorded points go: this is not the last step.
  EXPECT_EQ(sv[stat_recn - 1], 0.0);
}

TEST(HcaDriver, ExplicitTangentIsTheDerivativeOfTheStress) {
  hca_point p;
  mat66 d{};
  bool cutback = false;
  std::vector<double> sv;
  const voigt6 s = p.run(stress0, dstran0, d, cutback, &sv);
  ASSERT_FALSE(cutback);
  ASSERT_GT(sv[stat_fffff - 1], 0.0);  // accumulation acts
  expect_tangent_is_derivative(p, stress0, dstran0, d, 6);
  // The accumulated strain relaxes the stress: with zero strain the stress still changes.
  mat66 dummy{};
  const voigt6 s_still = p.run(stress0, voigt6{}, dummy, cutback);
  double change = 0.0;
  for (int i = 0; i < 6; ++i) change += std::abs(s_still[i] - stress0[i]);
  EXPECT_GT(change, 1e-6);
  (void)s;
}

TEST(HcaDriver, VoidRatioNeverExceedsItsMaximumAndZeroCyclesAreSafe) {
  hca_point p;
  p.statev[statepor - 1] = 0.869;
  mat66 d{};
  bool cutback = false;
  std::vector<double> sv;
  p.run(stress0, {1e-2, 1e-2, 1e-2, 0, 0, 0}, d, cutback, &sv);
  EXPECT_EQ(sv[statepor - 1], 0.87);
  // A zero time increment: no cycles, the stress follows the strain elastically.
  p.c.dtime = 0.0;
  const voigt6 s = p.run(stress0, voigt6{}, d, cutback, &sv);
  EXPECT_FALSE(cutback);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i], stress0[i]);
}

TEST(HcaDriver, RateThatIsNotANumberCutsBack) {
  hca_point p;
  p.statev[statepsampl - 1] = std::numeric_limits<double>::quiet_NaN();
  mat66 d{};
  bool cutback = false;
  testing::internal::CaptureStdout();
  const voigt6 s = p.run(stress0, dstran0, d, cutback);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("HCA model: Accumulated strain is NaN"), std::string::npos);
  EXPECT_TRUE(cutback);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(s[i]));
}

// HCA_CLAY_MCC: nu, kappa, lambda, phi_c, Kw of the implicit model, then the fourteen clay constants.
struct clay_point {
  mechanical_ty mech;
  step_ty step;
  std::vector<double> statev = std::vector<double>(315, 0.0);
  hca_call c;

  clay_point() {
    if (lib.materials.empty()) build_material_library();
    mech.keyword = "HCA_CLAY_MCC";
    mech.props = {0.3, 0.02, 0.1, 0.5, 0.0,                                  // MCC
                  3.4e-4, 0.55, 6e-5, 1.6, 0.5, 0.5, 0.7, 100.0, 1.5, 1e-4,  // C_N1 .. eps_ampl_ref
                  0.3, 0.5, 0.02, 0.1};                                      // nu, phi_c, kappa, lambda
    mech.nprops = static_cast<int>(mech.props.size());
    mech.controls = {1, 8e-06, 0.83969, 0, 1, 1};
    mech.options.eps_ampl_max = 0.01;
    mech.hca_implicit_steps = {"LOAD"};
    mech.hca_explicit_steps = {"CYCLES"};
    mech.hca_cycle_time = {1.0};
    step.name = "CYCLES";
    step.time.t_end = 1000.0;
    cdb.steps.assign(2, step_ty{});
    cdb.steps[0].name = "LOAD";
    cdb.steps[1].name = "CYCLES";
    cdb.n_steps = 2;
    statev[statepor - 1] = 1.0;
    statev[2 - 1] = 150.0;  // preconsolidation pressure of the Cam-clay state
    statev[16 - 1] = 1.5;
    statev[statepsampl - 1] = 5e-4;
    c.model = implicit_model::mcc;
    c.noel = 5;
    c.kstep = 2;
    c.kinc = 4;
    c.npt = 1;
    c.ntens = 4;
    c.time = 40.0;
    c.dtime = 10.0;
    c.mech = &mech;
    c.step = &step;
  }
  voigt6 run(const voigt6& stress, const voigt6& dstran, mat66& d, bool& cutback, std::vector<double>* state = nullptr) {
    std::vector<double> sv = statev;
    voigt6 s = stress;
    cutback = false;
    hca_clay(c, sv, voigt6{}, dstran, s, d, cutback);
    if (state != nullptr) *state = sv;
    return s;
  }
};

TEST(HcaClayDriver, ExplicitStepWithoutAccumulationOrPlasticityIsElasticAndTheTangentIsExact) {
  const voigt6 stress{-110, -90, -100, 8, 0, 0};
  const voigt6 dstran{-2e-4, 1e-4, 5e-5, 3e-4, 0, 0};
  {
    clay_point p;
    p.mech.props[5] = 0.0;  // C_N1
    p.mech.props[7] = 0.0;  // C_N3
    p.statev[2 - 1] = 1e4;  // far inside the Cam-clay ellipse: no plastic strain
    mat66 d{};
    bool cutback = true;
    std::vector<double> sv;
    const voigt6 s = p.run(stress, dstran, d, cutback, &sv);
    EXPECT_FALSE(cutback);
    const mat66 E = stiffness_tensor_to_voigt_r8(get_elas_stiff_clay(stress, 4, 1.0, 0.02, 0.3, 100.0), 4);
    for (int i = 0; i < 4; ++i) {
      double expected = stress[i];
      for (int j = 0; j < 4; ++j) {
        expected += E[i][j] * dstran[j];
        EXPECT_EQ(d[i][j], E[i][j]);
      }
      EXPECT_NEAR(s[i], expected, 1e-10 * std::abs(expected)) << i;
    }
    EXPECT_LE(sv[statepor - 1], 2 * 1.5);
  }
  // With accumulation and the Cam-clay relaxation the tangent stays the elastic stiffness.
  clay_point p;
  mat66 d{};
  bool cutback = false;
  std::vector<double> sv;
  p.run(stress, dstran, d, cutback, &sv);
  ASSERT_GT(sv[stat_fffff - 1], 0.0);
  EXPECT_GE(sv[stat_pc - 1], 150.0);  // the Cam-clay relaxation ran and kept its state
  EXPECT_GE(sv[stat_ocr - 1], 1.0);
  expect_tangent_is_derivative(p, stress, dstran, d, 4);
}

void to_stderr() { dup2(2, 1); }

TEST(HcaDriverDeathTest, StepListsAndCycleTimesAreCheckedAtTheFirstCall) {
  hca_point p;
  p.c.kstep = 1;
  p.c.kinc = 1;
  p.step.name = "LOAD";
  p.mech.hca_implicit_steps = {"OTHER"};
  mat66 d{};
  bool cutback = false;
  EXPECT_EXIT((to_stderr(), p.run(stress0, dstran0, d, cutback)), testing::ExitedWithCode(1),
              stop_regex("HCA model: The step LOAD was not given a HCA analysis type. Define this step in the "
                         "material definition either as *IMPLICITHCASTEPS, *RECORDINGHCASTEPS or "
                         "*EXPLICITHCASTEPS."));
  p.mech.hca_implicit_steps = {"LOAD"};
  p.mech.hca_cycle_time = {0.0};
  EXPECT_EXIT((to_stderr(), p.run(stress0, dstran0, d, cutback)), testing::ExitedWithCode(1),
              stop_regex("HCA model: The cycle duration of each explicit HCA step"));
  p.statev.resize(200);
  p.mech.hca_cycle_time = {1.0};
  EXPECT_EXIT((to_stderr(), p.run(stress0, dstran0, d, cutback)), testing::ExitedWithCode(1),
              stop_regex("needs state variable 301, but the material holds only 200"));
}

}  // namespace
}  // namespace radide::hca
