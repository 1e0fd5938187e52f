// Constraints, reaction forces, mass points, extrapolation and line search through the program:
// an extrapolated column converging at its first iteration, support reactions saved and
// re-applied, a mass point on a massless bar oscillating with its natural period, and two bars
// tied by EQUALDOF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;

// Runs a deck in a fresh directory; a failed run throws with the end of its log.
fs::path run_ok(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, 2);
  if (r.status != 0) {
    const std::string log = slurp(dir / (job + ".log"));
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  return dir;
}

// Column of four plane-strain quadrilaterals 1 x 0.5 (height 2), nodes 1 .. 10 bottom up.
std::string column_mesh() {
  std::string s = "*NODE\n";
  for (int k = 0; k < 10; ++k) s += " " + std::to_string(k + 1) + ", " + num(k % 2) + ", " + num(0.5 * (k / 2)) + "\n";
  s += "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 4, 3\n 2, 3, 4, 6, 5\n 3, 5, 6, 8, 7\n 4, 7, 8, 10, 9\n";
  s += "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n*NSET, NSET=BOTTOM\n 1, 2\n*NSET, NSET=B1\n 1\n"
       "*NSET, NSET=B2\n 2\n*NSET, NSET=TOP\n 9, 10\n*ELSET, ELSET=SOIL\n 1, 2, 3, 4\n";
  return s + elastic_soil(young, 0.3, 2.0);
}

const std::string output = "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U, RF\n";

TEST(ConstraintsThroughTheProgram, ExtrapolatedColumnConvergesAtTheFirstIteration) {
  // Top displaced along the ramp. The first increment starts from zero and converges at
  // iteration 2; every later one starts from the linear extrapolation of the one before, exact
  // for this linear problem, and converges at iteration 1, with or without a line search.
  for (const std::string extra : {"", "*LINE SEARCH, INTERPOLATE, DEFAULT\n"}) {
    SCOPED_TRACE(extra);
    const std::string job = extra.empty() ? "extrapolated" : "extrapolated_ls";
    const std::string deck = column_mesh() +
                             "*STEP, NAME=COMPRESSION\n*STATIC\n 0.2, 1.0, 1e-4, 1.0\n"
                             "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*BOUNDARY, AMPL=DEFAULT\n TOP, U2, -0.01\n" +
                             extra + output + "*END STEP\n";
    const fs::path dir = run_ok(job, deck);
    const std::string sta = slurp(dir / (job + ".sta"));
    for (const char* line : {"       1       2         0.2000         0.2000         0.2000    \n",
                             "       2       1         0.4000         0.4000         0.2000    \n",
                             "       3       1         0.6500         0.6500         0.2500    \n",
                             "       4       1         0.9000         0.9000         0.2500    \n",
                             "       5       1          1.000          1.000         0.1000    \n"})
      EXPECT_NE(sta.find(line), std::string::npos) << sta;
    EXPECT_EQ(slurp(dir / (job + ".log")).find("zero increment"), std::string::npos);
    const vtu_file r = last_result(dir, job);
    EXPECT_NEAR(r.point("Displacement").at(9, 1), -0.01, 1e-12);
    EXPECT_NEAR(r.point("Displacement").at(5, 1), -0.005, 1e-12);
  }
}

TEST(ConstraintsThroughTheProgram, SavedReactionReplacesTheSupport) {
  // Step HOLD: the base held, the top loaded by 2 x 5; the reactions at the base equal the
  // load and the one of node 2 is saved. Step RELEASE: node 2 is free and carries the saved
  // reaction instead, so nothing moves.
  const std::string load = "*CLOAD, INSTANT\n TOP, 2, -5.0\n";
  const std::string deck = column_mesh() + "*STEP, NAME=HOLD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n" + load +
                           "*SAVE REACTION FORCE\n B2, 2\n" + output + "*END STEP\n" +
                           "*STEP, NAME=RELEASE\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" +
                           "*BOUNDARY\n B1, U2, 0.0\n ALL, U1, 0.0\n" + load +
                           "*REACTION FORCE, INSTANT\n B2, 2\n" + output + "*END STEP\n";
  const fs::path dir = run_ok("reaction", deck);
  const auto entries = read_pvd(dir / "reaction.pvd");
  ASSERT_GE(entries.size(), 2u);
  const vtu_file hold = read_vtu(dir / entries[entries.size() - 2].second);
  const vtu_file release = read_vtu(dir / entries.back().second);
  const vtk_array& rf = hold.point("Reaction force");
  EXPECT_NEAR((rf.at(0, 1) + rf.at(1, 1)) / -10.0, 1.0, 1e-8);
  EXPECT_NEAR(rf.at(1, 1) / -5.0, 1.0, 1e-8);
  EXPECT_EQ(rf.at(9, 1), 0.0);  // no support at the top
  const vtk_array& u1 = hold.point("Displacement");
  const vtk_array& u2 = release.point("Displacement");
  const double top = std::abs(u1.at(9, 1));
  ASSERT_GT(top, 1e-4);
  for (int p = 0; p < 10; ++p) EXPECT_NEAR(u2.at(static_cast<std::size_t>(p), 1), u1.at(static_cast<std::size_t>(p), 1), 1e-8 * top);
}

TEST(ConstraintsThroughTheProgram, MassPointOnAMasslessBarKeepsItsPeriodAndAmplitude) {
  // One massless element (nu = 0, sides on rollers, base held): vertical stiffness k = E for
  // the two top nodes together, each of which carries a mass point m and a step load -F from
  // t = 0. The top then oscillates as u(t) = -u_s (1 - cos(w t)), u_s = 2 F / k,
  // w^2 = k / (2 m); m is chosen for the period T = 1. Forty trapezoidal increments per
  // period (beta 1/4, gamma 1/2) over ten periods.
  const double period = 1.0, force = 1.0;
  const double k = young, m = k / (2.0 * std::pow(2.0 * std::numbers::pi / period, 2));
  const double u_s = 2.0 * force / k;
  const std::string deck = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n"
                           "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
                           "*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=BOTTOM\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n"
                           "*ELSET, ELSET=SOIL\n 1\n" +
                           elastic_soil(young, 0.0, 0.0) +
                           "*STEP, NAME=SWING, INC=1000\n*DYNAMIC\n 0.025, 10.0, 0.025, 0.025\n*HHT, ALPHA=0.0, 0.25, 0.5\n"
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n"
                           "*MASS POINT, INSTANT\n TOP, 2, " + num(m) + "\n*CLOAD, INSTANT\n TOP, 2, " + num(-force) +
                           "\n*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  const fs::path dir = run_ok("mass_spring", deck);
  std::vector<double> t, x;  // time and u / u_s + 1 = cos(w t) at the top
  for (const auto& [time, file] : read_pvd(dir / "mass_spring.pvd")) {
    t.push_back(time);
    x.push_back(read_vtu(dir / file).point("Displacement").at(2, 1) / u_s + 1.0);
  }
  ASSERT_GE(t.size(), 400u);
  EXPECT_NEAR(t.back(), 10.0, 1e-9);
  // Upward zero crossings of cos(w t) at (j + 3/4) T; their spacing is the period.
  std::vector<double> crossings;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0.0 && x[i] >= 0.0) crossings.push_back(t[i - 1] + (t[i] - t[i - 1]) * -x[i - 1] / (x[i] - x[i - 1]));
  ASSERT_EQ(crossings.size(), 10u);
  const double measured = (crossings.back() - crossings.front()) / 9.0;
  EXPECT_NEAR(measured / period, 1.0, 0.01);
  EXPECT_NEAR(crossings.back() / (9.75 * period), 1.0, 0.01);
  // No amplitude growth: the swing of the last period equals that of the first (both sampled
  // at the increments, so they differ in the sampled phase only).
  auto swing = [&](double from, double to) {
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] >= from && t[i] <= to) lo = std::min(lo, x[i]), hi = std::max(hi, x[i]);
    return hi - lo;
  };
  const double first = swing(0.0, period), last = swing(9.0 * period, 10.0 * period);
  EXPECT_NEAR(first / 2.0, 1.0, 0.01);
  EXPECT_NEAR(last / first, 1.0, 0.01);
}

TEST(ConstraintsThroughTheProgram, BarsTiedByEqualDofMoveTogether) {
  // Two unit bars stacked with coincident but separate nodes at y = 1, tied there by EQUALDOF
  // in U2 (slave nodes listed in the other order: paired by nearness). Loaded at the top: the
  // joint moves as one node and the top settles by 2 F / E per unit force of both nodes.
  // Displaced at the joint (prescribed master side): the upper bar follows rigidly. The pairs
  // agree to about K / P, so the penalty factor is raised from its default 100.
  const std::string mesh = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n"
                           " 5, 0., 1.\n 6, 1., 1.\n 7, 1., 2.\n 8, 0., 2.\n"
                           "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n"
                           "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BOTTOM\n 1, 2\n"
                           "*NSET, NSET=ATOP\n 3, 4\n*NSET, NSET=BBOT\n 5, 6\n*NSET, NSET=TOP\n 7, 8\n"
                           "*ELSET, ELSET=SOIL\n 1, 2\n" +
                           elastic_soil(young, 0.0, 2.0);
  struct tie_case {
    const char* job;
    std::string action;
    double joint, top;
  };
  const double force = 5.0;
  const tie_case cases[] = {
      {"tied_load", "*CLOAD, INSTANT\n TOP, 2, " + num(-force) + "\n", -2.0 * force / young, -4.0 * force / young},
      {"tied_prescribed", "*BOUNDARY\n ATOP, U2, -0.01\n", -0.01, -0.01},
  };
  for (const tie_case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string deck = mesh + "*STEP, NAME=TIE\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" +
                             "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n" + c.action +
                             "*EQUATION, EQUALDOF\n*PENALTY=1.0E6\n ATOP, BBOT, U2\n" + output + "*END STEP\n";
    const vtu_file r = last_result(run_ok(c.job, deck), c.job);
    const vtk_array& u = r.point("Displacement");
    for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{2, 5}, {3, 4}}) {
      EXPECT_NEAR(u.at(a, 1), u.at(b, 1), 1e-5 * std::abs(c.joint)) << "nodes " << a + 1 << ", " << b + 1;
      EXPECT_NEAR(u.at(a, 1) / c.joint, 1.0, 1e-5);
    }
    for (const std::size_t p : {6u, 7u}) EXPECT_NEAR(u.at(p, 1) / c.top, 1.0, 1e-5);
  }
}

}  // namespace
}  // namespace radide::verify
