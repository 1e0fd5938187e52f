/*
 * Checks time amplitudes on three levels: the value with its first and second time derivatives,
 * the factor applied to loads and boundary conditions, and the reading of tables from files. Kinds
 * driven by time alone are compared with hand-computed numbers, in one test also with finite
 * differences. The two laboratory controllers instead read the stresses of one element in the
 * global element record, which a test must fill first and empty at its end. The cyclic controller
 * also keeps its direction and reversal count inside the amplitude, so its tests call one object
 * in increment order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/element_records.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

amplitude_ty make(const std::string& kind) {
  amplitude_ty a;
  a.name = "A1";
  a.kind = kind;
  return a;
}

struct result {
  double value, rate, rate2;
};

// Takes the amplitude by value, so whatever an evaluation stores in it is lost and calls do not
// affect each other. Tests that follow stored state call the member function directly.
result eval(amplitude_ty a, double t, int increment = 2, double dt = 0.1) {
  int termination = 7;
  a.amplitude_get_value_at_time(1, increment, t, dt, termination);
  return {a.value, a.rate, a.rate2};
}

}  // namespace

// Values and rates at chosen times; where the kind defines a derivative, it is checked against
// central differences of the value (and of the rate for the second derivative).
TEST(Amplitude, KindsGiveValuesAndRatesConsistentWithFiniteDifferences) {
  amplitude_ty ramp = make("RAMP");
  ramp.time1 = 1.0, ramp.time2 = 3.0, ramp.value1 = 0.0, ramp.value2 = 4.0;

  amplitude_ty tab = make("TABULAR");
  tab.x = {0.0, 1.0, 2.0}, tab.y = {0.0, 10.0, 10.0};

  amplitude_ty eq = make("EQUALLY_SPACED");
  // The segment slopes are (3 - 1) / 0.5 = 4 and (2 - 3) / 0.5 = -2; ahead of x = 0.5 the line
  // from the origin has slope 1 / 0.5 = 2.
  eq.dx = 0.5, eq.x = {0.5, 1.0, 1.5}, eq.y = {1.0, 3.0, 2.0};

  amplitude_ty per = make("PERIODIC");
  // At time1 the cosines are 1 and the sines 0: the value is 1 + 0.5 - 0.2 = 1.3 and the rate 3 *
  // (0.3 + 2 * 0.1) = 1.5.
  per.nterms = 2, per.a0 = 1.0, per.time1 = 0.5, per.omega = 3.0, per.a = {0.5, -0.2}, per.b = {0.3, 0.1};

  amplitude_ty rs = make("RISING_SINE");
  // Up to time1 the value is 3 (t / 2) sin(2.5 t); at t = 2 the product rule gives 1.5 sin(5) +
  // 7.5 cos(5), the rate in the table.
  rs.time1 = 2.0, rs.omega = 2.5, rs.a0 = 3.0;
  amplitude_ty rc = make("RISING_COSINE");
  rc.time1 = 2.0, rc.omega = 2.5, rc.a0 = 3.0;

  struct row {
    const amplitude_ty* a;
    double t;
    double value, rate;  // NAN: checked by finite differences only
    // Off, for instance, where a central difference would straddle two pieces: at t = 1 the ramp
    // returns rate 0, but the difference gives 1.
    bool fd_rate, fd_rate2;
  };
  const double nan = std::nan("");
  const std::vector<row> rows{
      {&ramp, 0.5, 0.0, 0.0, true, true},
      {&ramp, 1.0, 0.0, 0.0, false, false},
      {&ramp, 2.0, 2.0, 2.0, true, true},
      {&ramp, 3.0, 4.0, 0.0, false, false},
      {&ramp, 7.0, 4.0, 0.0, true, true},
      {&tab, 0.0, 0.0, 10.0, false, false},  // first abscissa: first segment
      {&tab, 0.5, 5.0, 10.0, true, true},
      {&tab, 1.0, 10.0, 10.0, false, false},  // segment ending there
      {&tab, 1.5, 10.0, 0.0, true, true},
      {&tab, 5.0, 10.0, 0.0, true, true},
      {&eq, 0.75, 2.0, 4.0, true, true},
      {&eq, 1.0, 3.0, 4.0, false, false},
      {&eq, 1.25, 2.5, -2.0, true, true},
      {&eq, 4.0, 2.0, -2.0, false, false},
      {&eq, 0.25, 0.5, 2.0, true, true},  // before the first abscissa: through the origin
      {&per, 0.2, 1.0, 0.0, true, true},   // before time1
      {&per, 0.5, 1.3, 1.5, false, false},  // start (a jump): a0 + sum a(n)
      {&per, 1.7, nan, nan, true, true},
      {&rs, 0.7, nan, nan, true, true},
      {&rs, 2.0, 3.0 * std::sin(5.0), 1.5 * (std::sin(5.0) + 5.0 * std::cos(5.0)), false, false},  // rising form
      {&rs, 3.3, nan, nan, true, true},
      {&rc, 0.7, nan, nan, true, true},
      {&rc, 3.3, nan, nan, true, true},
  };
  const double h = 1e-5;
  for (const row& r : rows) {
    SCOPED_TRACE(r.a->kind + " at t = " + std::to_string(r.t));
    const result c = eval(*r.a, r.t);
    if (!std::isnan(r.value)) {
      EXPECT_NEAR(c.value, r.value, 1e-12);
    }
    if (!std::isnan(r.rate)) {
      EXPECT_NEAR(c.rate, r.rate, 1e-12);
    }
    const result p = eval(*r.a, r.t + h), m = eval(*r.a, r.t - h);
    if (r.fd_rate) {
      EXPECT_NEAR(c.rate, (p.value - m.value) / (2 * h), 1e-5 * (1 + std::abs(c.rate)));
    }
    // Differences of the rate are used rather than second differences of the value, whose rounding
    // error would be divided by h * h.
    if (r.fd_rate2) {
      EXPECT_NEAR(c.rate2, (p.rate - m.rate) / (2 * h), 1e-5 * (1 + std::abs(c.rate2)));
    }
  }
  // RISING_SINE just above T takes the steady form; both give A sin(wT) there.
  EXPECT_NEAR(eval(rs, 2.0 + 1e-12).value, 3.0 * std::sin(5.0), 1e-9);
}

TEST(Amplitude, KindsWithoutTimeFunctionGiveZero) {
  // With both times 0 this ramp has no length, and 0 is expected even at t = 0. Following the step
  // is left to amplitude_factor, tested below.
  amplitude_ty def = make("RAMP");  // the DEFAULT entry: all times and values 0
  def.name = "DEFAULT";
  amplitude_ty user = make("USER");
  user.user = 1;
  user.properties = {2.0};
  amplitude_ty unknown = make("SOMETHING");
  amplitude_ty per0 = make("PERIODIC");
  per0.a0 = 2.5;
  for (double t : {0.0, 0.5, 1.0, 10.0}) {
    for (const amplitude_ty* a : {&def, &user, &unknown}) {
      const result r = eval(*a, t);
      EXPECT_EQ(r.value, 0.0);
      EXPECT_EQ(r.rate, 0.0);
      EXPECT_EQ(r.rate2, 0.0);
    }
    EXPECT_EQ(eval(per0, t).value, 2.5);  // N = 0
  }
}

TEST(Amplitude, SmoothedTableIsEvaluatedWithoutSmoothing) {
  amplitude_ty tab = make("TABULAR");
  tab.smoothing = 1;
  tab.x = {0.0, 1.0, 2.0}, tab.y = {0.0, 10.0, 10.0};
  int termination = 0;
  // Called directly and not through eval(), whose copy would take smoothing_warned with it. The
  // unsmoothed line gives 10 * 0.5 = 5.
  tab.amplitude_get_value_at_time(1, 1, 0.5, 0.5, termination);
  EXPECT_EQ(tab.value, 5.0);
  EXPECT_EQ(tab.rate, 10.0);
  EXPECT_EQ(tab.smoothing_warned, 1);
  tab.amplitude_get_value_at_time(1, 2, 1.5, 0.5, termination);
  EXPECT_EQ(tab.value, 10.0);
}

TEST(Amplitude, TableWithOneEntry) {
  amplitude_ty tab = make("TABULAR");
  // With no segment to interpolate on, times below 2 use the line from the origin, slope 4 / 2 =
  // 2, and later times hold 4 with rate 0.
  tab.x = {2.0}, tab.y = {4.0};
  EXPECT_EQ(eval(tab, 1.0).value, 2.0);  // line through the origin
  EXPECT_EQ(eval(tab, 1.0).rate, 2.0);
  EXPECT_EQ(eval(tab, 2.0).value, 4.0);
  EXPECT_EQ(eval(tab, 3.0).value, 4.0);
  EXPECT_EQ(eval(tab, 3.0).rate, 0.0);
}

TEST(Amplitude, FactorOfLoadsAndBoundaryConditions) {
  amplitudes.assign(2, amplitude_ty{});
  amplitudes[0].name = "DEFAULT";
  amplitudes[0].kind = "RAMP";
  // Only stored results, with no kind set: amplitude_factor returns them as they are, so a named
  // amplitude has to be evaluated for the current time before its factor is used.
  amplitudes[1].value = 0.3, amplitudes[1].rate = 2.0, amplitudes[1].rate2 = -1.0;

  // Index -1 means no amplitude and gives the constant factor 1. Index 0 is DEFAULT: 0.5 / 2 =
  // 0.25, with rate 1 / 2 = 0.5.
  const amplitude_value none = amplitude_factor(-1, 0.5, 2.0);
  EXPECT_EQ(none.value, 1.0);
  EXPECT_EQ(none.rate, 0.0);
  // A boundary condition or load on DEFAULT follows the ramp over the step.
  const amplitude_value ramp = amplitude_factor(0, 0.5, 2.0);
  EXPECT_EQ(ramp.value, 0.25);
  EXPECT_EQ(ramp.rate, 0.5);
  EXPECT_EQ(ramp.rate2, 0.0);
  EXPECT_EQ(amplitude_factor(0, 2.0, 2.0).value, 1.0);
  const amplitude_value named = amplitude_factor(1, 0.5, 2.0);
  EXPECT_EQ(named.value, 0.3);
  EXPECT_EQ(named.rate, 2.0);
  EXPECT_EQ(named.rate2, -1.0);
  amplitudes.clear();
}

namespace {

// One element with two integration points whose stresses are set by the test.
void one_element(const std::vector<double>& s_a, const std::vector<double>& s_b) {
  element.no.assign(1, element_base_ty{});
  element.no[0].ip.resize(2);
  element.no[0].ip[0].stress = s_a;
  element.no[0].ip[1].stress = s_b;
}

void set_q(double s11) { one_element({s11, 0.0, 0.0, 0.0}, {s11, 0.0, 0.0, 0.0}); }

}  // namespace

// The controller averages over the integration points and, with the axial stress s22 kept, solves
// for the lateral stress that brings the mean stress to stress1: (3 * -100 + 150) / 2 = -75, since
// (-75 - 150 - 75) / 3 = -100.
TEST(Amplitude, TriaxialControllerKeepsMeanStress) {
  amplitude_ty a = make("LAB-TRIAXIAL-CONSTANT-PRESSURE");
  a.element = 0;
  a.stress1 = -100.0;
  // s11 mean -60, s22 mean -150, s33 -60: p = -90, off the target.
  one_element({-50.0, -140.0, -60.0, 0.0}, {-70.0, -160.0, -60.0, 0.0});
  EXPECT_DOUBLE_EQ(eval(a, 0.5).value, (3.0 * -100.0 + 150.0) / 2.0);
  // Mean stress within 0.001 of the target: the present lateral stress.
  one_element({-75.0, -150.0, -75.0, 0.0}, {-75.0, -150.0, -75.0, 0.0});
  EXPECT_DOUBLE_EQ(eval(a, 0.5).value, -75.0);
  element.no.clear();
}

TEST(Amplitude, CyclicControllerReversesAtTheBoundAheadAndEndsTheStep) {
  // q follows S11; bounds 10 and -10, two reversals end the step.
  for (const double sign : {1.0, -1.0}) {  // +1: direction +1 raises q; -1: it lowers q
    SCOPED_TRACE(sign);
    amplitude_ty a = make("LAB-CYCLIC-STRESS-STRAIN-CONTROL");
    a.element = 0;
    a.component = "S11";
    // ncycles is compared with reversals, not full cycles: 2 ends the step at the second reversal.
    a.stress1 = 10.0, a.stress2 = -10.0, a.displacement_rate = 0.2, a.ncycles = 2;
    int termination = 1;
    set_q(0.0);
    a.amplitude_get_value_at_time(1, 1, 0.1, 0.1, termination);
    EXPECT_EQ(termination, 0);
    EXPECT_EQ(a.value, 0.2);  // first increment: the rate itself
    EXPECT_EQ(a.direction, 1.0);

    const double dt = 0.5;
    // Beyond the bound ahead for three increments: one reversal only.
    const std::vector<double> q_path{5.0 * sign, 12.0 * sign, 11.0 * sign, 10.5 * sign, 3.0 * sign};
    // At 12 the direction turns and the bound ahead becomes the opposite one, -10 for sign +1; 11
    // and 10.5 are still beyond 10 but no longer ahead, so the count stays 1.
    const std::vector<int> reversals{0, 1, 1, 1, 1};
    for (std::size_t k = 0; k < q_path.size(); ++k) {
      set_q(q_path[k]);
      a.amplitude_get_value_at_time(1, static_cast<int>(k) + 2, 0.1, dt, termination);
      EXPECT_EQ(a.nreversals, reversals[k]) << k;
      EXPECT_EQ(termination, 0);
    }
    EXPECT_EQ(a.direction, -1.0);
    EXPECT_DOUBLE_EQ(a.value, -0.2 * dt);
    // The opposite bound: second reversal, termination from now on at every evaluation.
    for (int k = 0; k < 3; ++k) {
      // Reaching the bound exactly is enough to reverse. Repeating the same stress must not count
      // again, since the bound ahead is then the other one, while termination stays raised.
      set_q(-10.0 * sign);
      a.amplitude_get_value_at_time(1, 10 + k, 0.1, dt, termination);
      EXPECT_EQ(a.nreversals, 2);
      EXPECT_EQ(termination, 1);
      EXPECT_DOUBLE_EQ(a.value, 0.2 * dt);
    }
    // A new step starts over.
    a.amplitude_get_value_at_time(2, 1, 0.1, 0.1, termination);
    EXPECT_EQ(a.nreversals, 0);
    EXPECT_EQ(termination, 0);
  }
  element.no.clear();
}

TEST(Amplitude, CyclicControllerComponents) {
  amplitude_ty a = make("LAB-CYCLIC-STRESS-STRAIN-CONTROL");
  a.element = 0;
  a.stress1 = 5.0, a.stress2 = -5.0, a.displacement_rate = 1.0, a.ncycles = 10;
  one_element({3.0, -3.0, 7.0, 6.0}, {3.0, -3.0, 7.0, 6.0});
  struct row {
    const char* component;
    int reversals;
  };
  // Stresses are stored as S11, S22, S33, S12. With bounds of 5 and -5, the values 7, 6 and 3 -
  // (-3) = 6 pass a bound, while 3 and -3 do not. One object serves all rows because increment 1
  // resets its count.
  for (const row& r : std::vector<row>{{"S11", 0}, {"S22", 0}, {"S33", 1}, {"S12", 1}, {"S11-S22", 1}, {"E11", 0}}) {
    a.component = r.component;
    int termination = 0;
    a.amplitude_get_value_at_time(1, 1, 0.0, 0.1, termination);
    a.amplitude_get_value_at_time(1, 2, 0.1, 0.1, termination);
    EXPECT_EQ(a.nreversals, r.reversals) << r.component;
  }
  element.no.clear();
}

TEST(Amplitude, ReadsTableFiles) {
  const fs::path dir = fs::temp_directory_path() / "radide_amplitude_files";
  fs::create_directories(dir);
  {
    // Each temporary stream closes at the end of its statement, so the file is complete before it
    // is read. Blanks and commas both separate numbers.
    std::ofstream(dir / "tab.txt") << "0 0\n1, 2\n2 4\n";
    std::ofstream(dir / "eq.txt") << "1,2,3,4,5,6,7,8\n9, 10\n";
  }
  amplitude_ty tab;
  tab.amplitude_read_file((dir / "tab.txt").string(), "TABULAR", 0.0);
  EXPECT_EQ(tab.x, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(tab.y, (std::vector<double>{0.0, 2.0, 4.0}));
  amplitude_ty eq;
  // The reader's word for this kind has no underscore, unlike the EQUALLY_SPACED used for
  // evaluation. Abscissas are generated from 0 in steps of 0.5, so entry 9 lies at 4.5.
  eq.amplitude_read_file((dir / "eq.txt").string(), "EQUALLYSPACED", 0.5);
  EXPECT_EQ(eq.dx, 0.5);
  ASSERT_EQ(eq.y.size(), 10u);
  EXPECT_EQ(eq.y[9], 10.0);
  EXPECT_EQ(eq.x[0], 0.0);
  EXPECT_EQ(eq.x[9], 4.5);
  amplitude_ty other;
  other.amplitude_read_file((dir / "tab.txt").string(), "OTHER", 0.0);
  EXPECT_TRUE(other.x.empty());
}

TEST(AmplitudeDeathTest, UnreadableTableFilesStop) {
  const fs::path dir = fs::temp_directory_path() / "radide_amplitude_files";
  fs::create_directories(dir);
  // The x in the second line is not a number, and missing.txt is not written here; both reads must
  // end the program with exit code 1.
  std::ofstream(dir / "bad.txt") << "0 0\n1 x\n";
  amplitude_ty a;
  EXPECT_EXIT(a.amplitude_read_file((dir / "missing.txt").string(), "TABULAR", 0.0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(a.amplitude_read_file((dir / "bad.txt").string(), "TABULAR", 0.0), testing::ExitedWithCode(1), "");
}
