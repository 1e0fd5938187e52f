/*
 * Runs the sand hypoplasticity entry on single material points and compares the results with
 * independently known ones. A point holds what the entry updates in place: stress, state
 * variables, tangent and error flag. call() passes these on with fixed step, increment and
 * integration point numbers. The expected values come from a direct stiffness evaluation, closed
 * formulas, a drained twin of the same point, or a copy taken before the call. Stress and strain
 * count tension as positive. An error of 0 means the increment was integrated, 1 that a smaller
 * one is requested. The last two tests create entries on disk and remove them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"
#include "materials/models/hypoplasticity/hypoplasticity.h"
#include "math/voigt.h"

using namespace radide;

namespace {

// The entry reads these by position, in the order the error file test lists them. The fifteenth,
// the water stiffness, is zero here, so a test of the undrained option has to set its own value in
// a copy.
const std::vector<double> props{0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14, 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0};

// The options the database completion gives a HYPOPLASTICITY material.
mechanical_options_ty dispatcher_options() {
  mechanical_options_ty o;
  o.correct_p_min = true;
  o.project_mn = true;
  o.mn_factor = 1.3;
  o.positive_tangent = true;
  o.tolerance = 1e-4;
  return o;
}

// The flag starts at -1, a value no test expects, so a call that left it unwritten would fail the
// checks for 0 and 1.
struct point {
  std::vector<double> statev = std::vector<double>(21, 0.0);
  voigt6 stress{-120, -100, -90, 5, 0, 0};
  mat66 ddsdde{};
  int error = -1;
};

void call(point& p, const voigt6& dstran, const mechanical_options_ty& o, int ntens = 6, int elem = 1,
          const std::vector<double>& pr = props) {
  // The counts 15 and 21 must match the sizes of pr and p.statev. The 3, 7 and 2 reappear in the
  // error file as step, increment and integration point, and -1e-8 is the mean stress a point
  // below the minimum pressure is shifted to.
  hypoplasticity(elem, 3, 7, 2, ntens, 15, 21, 1.0, p.statev, pr, o, -1e-8, dstran, p.stress, p.ddsdde, p.error);
}

TEST(SandHypoplasticity, ZeroIncrementKeepsTheStateAndAveragesTheStageTangents) {
  point p;
  p.statev[0] = 0.75;
  const voigt6 start = p.stress;
  call(p, voigt6{}, dispatcher_options());
  ASSERT_EQ(p.error, 0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.stress[i], start[i], 1e-12) << i;
  EXPECT_EQ(p.statev[0], 0.75);
  // One substep: both stages at the start stress, so the tangent is the stiffness there.
  hypoplastic_obj o;
  hypoplastic_read_parameter(o, props, 15);
  o.e = 0.75;
  mat66 L{};
  voigt6 ds{};
  // The entry takes tension as positive, while the stiffness routine is fed compression-positive
  // stress, so the tensor is negated before the direct call. With the sign left as it is, the
  // comparison below would use a tensile state.
  mat33 T = stress_voigt_to_tensor_r8(start, 6);
  for (auto& r : T)
    for (double& v : r) v = -v;
  hypoplastic_stiffness(o, 1, dispatcher_options(), 1, 6, T, mat33{}, L, ds);
  // The tolerance scales with L[0][0], because entries that should vanish would otherwise be held
  // to a relative error of zero.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(p.ddsdde[i][j], L[i][j], 1e-9 * L[0][0]) << i << j;
  EXPECT_NEAR(p.statev[13 - 1], mobilized_mn_friction_angle(6, start), 1e-14);
  EXPECT_EQ(p.statev[14 - 1], 0.0);
}

TEST(SandHypoplasticity, VoidRatioStaysWithinItsBounds) {
  hypoplastic_obj o;
  hypoplastic_read_parameter(o, props, 15);
  // Strong compression ends at ed0/1.1; strong dilation at 1.1 ei0.
  point dense;
  // The unbounded change would be (1 + e) times the volumetric strain: 1.7 * -0.3 = -0.51, which
  // takes 0.7 to 0.19, far below 0.677 / 1.1 = 0.615. The strain norm is about 0.17, small enough
  // to be integrated.
  dense.statev[0] = 0.7;
  call(dense, voigt6{-0.1, -0.1, -0.1, 0, 0, 0}, dispatcher_options());
  ASSERT_EQ(dense.error, 0);
  EXPECT_DOUBLE_EQ(dense.statev[0], o.ed0 / 1.1);
  point loose;
  // Here 2.2 * 0.3 = 0.66 would lift 1.2 to 1.86, beyond the upper bound 1.1 * 1.15 = 1.265.
  loose.statev[0] = 1.2;
  call(loose, voigt6{0.1, 0.1, 0.1, 0, 0, 0}, dispatcher_options());
  ASSERT_EQ(loose.error, 0);
  EXPECT_DOUBLE_EQ(loose.statev[0], 1.1 * o.ei0);
}

TEST(SandHypoplasticity, LocallyUndrainedPoreWaterPressure) {
  std::vector<double> pr = props;
  pr[15 - 1] = 2.0e6;
  const voigt6 de{-2e-5, -1e-5, 5e-6, 1e-5, -4e-6, 3e-6};
  mechanical_options_ty und = dispatcher_options();
  und.undrained = true;
  // The same effective stress drained and undrained (pw = 30 on top).
  point drained, undrained;
  drained.statev[0] = undrained.statev[0] = 0.7;
  undrained.statev[14 - 1] = 30.0;
  // Total stress is effective stress less the pore pressure, on the normal components only. Taking
  // 30 off each gives both points the same effective start.
  for (int i = 0; i < 3; ++i) undrained.stress[i] -= 30.0;
  call(drained, de, dispatcher_options(), 6, 1, pr);
  call(undrained, de, und, 6, 1, pr);
  ASSERT_EQ(drained.error, 0);
  ASSERT_EQ(undrained.error, 0);
  const double e = undrained.statev[0];
  EXPECT_EQ(e, drained.statev[0]);
  // Uses the void ratio after the increment. With e near 0.7, kw is about 2e6 * 1.7 / 0.7 =
  // 4.86e6, and the volumetric strain of -2.5e-5 raises the pressure by about 121, from 30 to
  // about 151.
  const double kw = pr[15 - 1] * (1 + e) / e;
  const double pw = 30.0 - kw * (de[0] + de[1] + de[2]);
  EXPECT_NEAR(undrained.statev[14 - 1], pw, 1e-9 * pw);
  // Water carries no shear, so the pore pressure enters the three normal stresses only, and kw
  // appears in the whole upper left 3 by 3 block of the tangent, off-diagonal entries included.
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(undrained.stress[i], drained.stress[i] - (i < 3 ? pw : 0.0), 1e-9 * std::abs(pw)) << i;
    for (int j = 0; j < 6; ++j)
      EXPECT_NEAR(undrained.ddsdde[i][j] - drained.ddsdde[i][j], i < 3 && j < 3 ? kw : 0.0, 1e-9 * kw) << i << j;
  }
}

TEST(SandHypoplasticity, StartBelowTheMinimumPressureIsShiftedAndReported) {
  point p;
  p.statev[0] = 0.7;
  // The normal stresses sum to -1e-9, a mean compression of about 3.3e-10, which is less than the
  // minimum of 1e-8. After the shift the sum is 3 * -1e-8 = -3e-8.
  p.stress = {-2e-9, 1e-9, 0.0, 0, 0, 0};
  // The increment is added to the uncorrected start stress, so with no strain the returned
  // stress is corrected again and the last correction is a shift.
  call(p, voigt6{}, dispatcher_options());
  ASSERT_EQ(p.error, 0);
  EXPECT_EQ(p.statev[15 - 1], 1.0);
  EXPECT_NEAR(p.stress[0] + p.stress[1] + p.stress[2], -3e-8, 1e-12);
  EXPECT_LT(p.stress[0] + p.stress[1] + p.stress[2], 0.0);
}

// Returns an empty string when the file cannot be opened, so a missing error file shows up as a
// failed text comparison in the caller.
std::string read_file(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each stage walks the intergranular strain in sub-increments of 5e-6, so an increment of norm
// above 0.5 is not integrated: the call asks for a cutback and hands back stress and state
// variables as they came (a far larger one used to take minutes). Just below the bound the
// increment is integrated.
TEST(SandHypoplasticity, IncrementBeyondTheSubstepBoundIsCutBackUntouched) {
  const double inf = std::numeric_limits<double>::infinity();
  // The first norm is sqrt(0.27), about 0.52, just over the bound. The others are a huge value, a
  // NaN and an infinity, which must be refused before any sub-increment count is formed from them.
  const voigt6 refused[] = {{-0.3, -0.3, -0.3, 0, 0, 0}, {0, 0, 0, 0, 0, -2147483647.0}, {std::nan(""), 0, 0, 0, 0, 0},
                            {-1e-4, 0, inf, 0, 0, 0}};
  for (const voigt6& de : refused) {
    SCOPED_TRACE(de[0]);
    point p;
    p.statev[0] = 0.75;
    p.statev[1] = 1e-5;
    // The copy also catches a NaN that leaked into the results, since NaN compares unequal to
    // everything.
    const point before = p;
    call(p, de, dispatcher_options());
    EXPECT_EQ(p.error, 1);
    EXPECT_EQ(p.stress, before.stress);
    EXPECT_EQ(p.statev, before.statev);
  }
  point p;
  p.statev[0] = 0.75;
  // The norm is sqrt(0.045), about 0.21, or some 42,000 sub-increments of 5e-6 for a full walk.
  call(p, voigt6{-0.2, 0.05, 0.05, 0, 0, 0}, dispatcher_options());
  EXPECT_EQ(p.error, 0);
}

TEST(SandHypoplasticity, SubstepTooSmallRequestsACutbackAndWritesTheErrorFile) {
  // A zero tolerance rejects every substep: the substep size falls below 1e-8 at once.
  mechanical_options_ty o = dispatcher_options();
  o.tolerance = 0.0;
  // Four and six stress components change the length of each printed vector and the size of each
  // matrix. Each pass has its own element number, hence its own file.
  for (int ntens : {4, 6}) {
    SCOPED_TRACE(ntens);
    const int elem = 92600 + ntens;
    point p;
    p.statev = {0.7, 1e-5, -2e-5, 3e-5, 4e-5, 0, 0, 0, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<double> before = p.statev;
    call(p, voigt6{-1e-5, 2e-6, 0, 1e-6, 0, 0}, o, ntens, elem);
    EXPECT_EQ(p.error, 1);
    EXPECT_EQ(p.statev, before);
    const std::string name = material_error_file_name(elem);
    const std::string text = read_file(name);
    // Removed before the first check on the text, so a failing assertion leaves no file behind.
    std::filesystem::remove(name);
    const std::string rule = " " + std::string(78, '=') + "\n";
    const std::string field = " *-?0\\.[0-9]{7}E[-+][0-9]{2}";  // E15.7
    std::string vec;
    for (int i = 0; i < ntens; ++i) vec += field;
    vec += "\n";
    std::string mat;
    for (int i = 0; i < ntens; ++i) mat += vec;
    const std::string expected_head = rule + " Hypoplasticity\n" + rule + "  \n TIME: Step = 3, Increment = 7\n  \n" +
                                      " LOCATION: Element = " + std::to_string(elem) + ", Integration point = 2\n  \n" +
                                      " ERROR: the subincrement size needed is too small, convergence is unlikely\n  \n" +
                                      " Hypoplasticity: Too many subincrements , convergence is unlikely. \n" +
                                      " Check the boundary and loading conditions or try a smaller time step. \n" +
                                      " Check the ERROR_Material file for more detailed information.\n  \n" + rule +
                                      "  \n Locally undrained calculation: disabled\n" +
                                      " Stress projection (if needed): enabled\n  \n  \n Subsize = ";
    // The fixed head is compared literally and ends with "Subsize = ". Being an ASSERT, it also
    // guarantees that the search for this text below succeeds; substr would throw on npos.
    ASSERT_EQ(text.substr(0, expected_head.size()), expected_head);
    const std::string body =
        "Subsize = \\S+ < 10e-8\n Subincrement time = \\S+\n  \n"
        " Error of the Adaptive Newton scheme is = \\S+\n Max\\. allowed error = \\S+\n  \n  \n"
        " Strain increment \\(dstrain\\) = \n" + vec + "  \n Stress0 = \n" + vec +
        "  \n Strain subincrement 1 = \n" + vec + "  \n Stress subincrement 1 = \n" + vec +
        "  \n Stiffness subincrement 1 = \n" + mat + "  \n Stress subincrement 2 = \n" + vec +
        "  \n Stiffness subincrement 2 = \n" + mat + "  \n Stress = \n" + vec + "  \n Stiffness \\(dds_dde\\) = \n" +
        mat + "  \n Void ratio = \\S+\n  \n pw \\(locally undrained\\) = \\S+\n  \n Stress projection-flag = 0\n"
        " \\(0\\) no projection, \\(1\\) , \\(2\\), \\(3\\)  \n  \n Intergranular strain = \n( +\\S+){9}\n  \n  \n"
        " Materialparameter = \n -{21}\n phi = \\S+\n nu = \\S+\n hs = \\S+\n n = \\S+\n ed0 = \\S+\n"
        " ec0 = \\S+\n ei0 = \\S+\n alpha = \\S+\n beta = \\S+\n mT = \\S+\n mR = \\S+\n Rmax = \\S+\n"
        " betaR = \\S+\n rhoChi = \\S+\n Kw = \\S+\n";
    const std::string tail = text.substr(text.find("Subsize = "));
    // regex_match has to cover the whole tail, so a surplus line at the end of the file fails as
    // well as a missing one.
    EXPECT_TRUE(std::regex_match(tail, std::regex(body))) << text;
    // The strain increment as passed, then the stress of the start (compression-positive).
    EXPECT_NE(text.find(" Strain increment (dstrain) = \n -0.1000000E-04  0.2000000E-05"), std::string::npos) << text;
    EXPECT_NE(text.find(" Stress0 = \n  0.1200000E+03  0.1000000E+03"), std::string::npos) << text;
  }
}

TEST(SandHypoplasticity, AnErrorFileThatCannotBeWrittenDoesNotStopTheRun) {
  // A directory in the place of the file: the writer warns and the call still asks for its cutback.
  mechanical_options_ty o = dispatcher_options();
  o.tolerance = 0.0;
  const int elem = 92611;
  const std::string name = material_error_file_name(elem);
  // Opening a directory for writing fails, which forces the writer's failure path without touching
  // file permissions.
  std::filesystem::create_directory(name);
  point p;
  p.statev[0] = 0.7;
  call(p, voigt6{-1e-5, 0, 0, 0, 0, 0}, o, 6, elem);
  EXPECT_EQ(p.error, 1);
  EXPECT_TRUE(std::filesystem::is_directory(name));
  std::filesystem::remove(name);
}

}  // namespace
