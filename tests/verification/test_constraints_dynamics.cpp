// Constraints, reaction forces, mass points, extrapolation and line search through the program:
// an extrapolated column converging at its first iteration, support reactions saved and
// re-applied, a mass point on a massless bar oscillating with its natural period, two bars
// tied by EQUALDOF, a rigid block on springs, a dynamic step that starts from its initial
// accelerations, and an explicit bar whose time line asks for more than the critical increment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;

// Runs a deck in a fresh directory; a failed run throws with the end of its log.
fs::path run_ok(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, test_threads());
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

// The mass-point oscillator: one element (nu = 0, sides on rollers, base held) of the given
// density whose two top nodes carry a mass point m each and a step load -F from t = 0 (the
// vertical stiffness of both together is k = E). `procedure` holds the procedure lines of the
// step. Returns per written frame the time and u / u_s + 1 at the top, u_s = 2 F / k, which
// is cos(w t), w^2 = k / (2 m), for the exact swing.
struct oscillation {
  std::vector<double> t, x;
  // Times at which x crosses 0 upwards, interpolated linearly.
  std::vector<double> upward_crossings() const {
    std::vector<double> c;
    for (std::size_t i = 1; i < x.size(); ++i)
      if (x[i - 1] < 0.0 && x[i] >= 0.0) c.push_back(t[i - 1] + (t[i] - t[i - 1]) * -x[i - 1] / (x[i] - x[i - 1]));
    return c;
  }
};

oscillation run_oscillator(const std::string& job, double density, double m, double force, const std::string& procedure) {
  const std::string deck = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n"
                           "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
                           "*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=BOTTOM\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n"
                           "*ELSET, ELSET=SOIL\n 1\n" +
                           elastic_soil(young, 0.0, density) + "*STEP, NAME=SWING, INC=1000\n" + procedure +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n"
                           "*MASS POINT, INSTANT\n TOP, 2, " + num(m) + "\n*CLOAD, INSTANT\n TOP, 2, " + num(-force) +
                           "\n*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  const fs::path dir = run_ok(job, deck);
  const double u_s = 2.0 * force / young;
  oscillation r;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    r.t.push_back(time);
    r.x.push_back(read_vtu(dir / file).point("Displacement").at(2, 1) / u_s + 1.0);
  }
  return r;
}

TEST(ConstraintsThroughTheProgram, MassPointOnAMasslessBarKeepsItsPeriodAndAmplitude) {
  // One massless element (nu = 0, sides on rollers, base held): vertical stiffness k = E for
  // the two top nodes together, each of which carries a mass point m and a step load -F from
  // t = 0. The top then oscillates as u(t) = -u_s (1 - cos(w t)), u_s = 2 F / k,
  // w^2 = k / (2 m); m is chosen for the period T = 1. Forty trapezoidal increments per
  // period (beta 1/4, gamma 1/2) over ten periods.
  const double period = 1.0, force = 1.0;
  const double k = young, m = k / (2.0 * std::pow(2.0 * std::numbers::pi / period, 2));
  const oscillation r = run_oscillator("mass_spring", 0.0, m, force,
                                 "*DYNAMIC\n 0.025, 10.0, 0.025, 0.025\n*HHT, ALPHA=0.0, 0.25, 0.5\n");
  const std::vector<double>& t = r.t;
  const std::vector<double>& x = r.x;
  ASSERT_GE(t.size(), 400u);
  EXPECT_NEAR(t.back(), 10.0, 1e-9);
  // Upward zero crossings of cos(w t) at (j + 3/4) T; their spacing is the period.
  const std::vector<double> crossings = r.upward_crossings();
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

// Two unit bars stacked with coincident but separate nodes at y = 1 (ATOP of the lower bar,
// BBOT of the upper one, listed in the other order), base BOTTOM, top TOP.
std::string tied_bars_mesh() {
  return "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0., 1.\n 6, 1., 1.\n 7, 1., 2.\n 8, 0., 2.\n"
         "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n"
         "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BOTTOM\n 1, 2\n"
         "*NSET, NSET=ATOP\n 3, 4\n*NSET, NSET=BBOT\n 5, 6\n*NSET, NSET=TOP\n 7, 8\n*ELSET, ELSET=SOIL\n 1, 2\n" +
         elastic_soil(young, 0.0, 2.0);
}

TEST(ConstraintsThroughTheProgram, BarsTiedByEqualDofMoveTogether) {
  // Two unit bars stacked with coincident but separate nodes at y = 1, tied there by EQUALDOF
  // in U2 (slave nodes listed in the other order: paired by nearness). Loaded at the top: the
  // joint moves as one node and the top settles by 2 F / E per unit force of both nodes.
  // Displaced at the joint (prescribed master side): the upper bar follows rigidly. The pairs
  // agree to about K / P, so the penalty factor is raised from its default 100.
  const std::string mesh = tied_bars_mesh();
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

// Number of times `text` occurs in `s`.
std::size_t occurrences(const std::string& s, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
  return n;
}

TEST(ConstraintsThroughTheProgram, EqualDofTieWithTheDefaultPenaltyWarnsOnce) {
  // The tied bars of the test above, loaded at the top in two increments. With the default
  // penalty factor the joint opens by about 1 / 100 of its displacement: one warning names
  // the tie and a penalty factor that holds it; with 1e8 the tie holds and nothing is said.
  const std::string mesh = tied_bars_mesh();
  const struct {
    const char* job;
    const char* penalty;
    std::size_t warnings;
  } cases[] = {{"tie_default", "", 1}, {"tie_stiff", "*PENALTY=1.0E8\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string deck = mesh + "*STEP, NAME=TIE\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" +
                             "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*CLOAD, RAMP\n TOP, 2, -5.0\n" +
                             "*EQUATION, EQUALDOF\n" + c.penalty + " ATOP, BBOT, U2\n" + output + "*END STEP\n";
    const fs::path dir = run_ok(c.job, deck);
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_EQ(occurrences(log, "*EQUATION, EQUALDOF between the node sets ATOP and BBOT of step TIE is violated"),
              c.warnings)
        << log;
    if (c.warnings > 0) {
      EXPECT_NE(log.find("*PENALTY="), std::string::npos) << log;
    }
  }
}

TEST(ConstraintsThroughTheProgram, RigidBlockOnSpringsFollowsStatics) {
  // A unit block (square or cube, light elastic element) made rigid about its corner node 1
  // and held by springs of stiffness k (connector elements) to a stiff ground element whose
  // base is clamped: 2D U1, U2 at node 1 and U2 at node 2; 3D U1, U2, U3 at node 1, U2, U3 at
  // node 2 and U3 at node 4. Loads: F at the far top corner and a couple Q about axis 3.
  // Statics give the translation u0 of node 1 and the rotation theta; every body node must
  // move by u0 + theta x x, and the base must carry the whole load.
  const double k = 1000.0, fx = 1.0, fy = 2.0, fz = 10.0, q = 3.0;
  const std::array<double, 3> u0{fx / k, (fx - q) / k, (fx + fy - fz) / k};
  const std::array<double, 3> theta{(fz - fy) / k - u0[2], u0[2] + (fx - fz) / k, (fy - fx + q) / k - u0[1]};
  const auto materials = std::string("*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
                                     "*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.2\n*DENSITY\n 1.0\n"
                                     "*SOLID SECTION, ELSET=GROUND, MATERIAL=GROUND\n*MATERIAL, NAME=GROUND\n"
                                     "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E9, 0.2\n*DENSITY\n 1.0\n");
  const auto spring = [&](const char* ground, const char* body, int dof) {
    return "*CONNECTOR ELEMENT\n " + std::string(ground) + ", " + body + ", U" + std::to_string(dof) + ", " + num(k) +
           "\n";
  };
  const auto cload = [](const char* set, int dof, double f) {
    return "*CLOAD, INSTANT\n " + std::string(set) + ", " + std::to_string(dof) + ", " + num(f) + "\n";
  };
  for (const int ndim : {2, 3}) {
    SCOPED_TRACE(ndim);
    std::string deck;
    std::vector<std::array<double, 3>> body;
    std::array<double, 3> load{fx, fy, 0.0};
    if (ndim == 2) {
      body = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
      deck = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0., -1.\n 6, 1., -1.\n 7, 1., -0.5\n"
             " 8, 0., -0.5\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n"
             "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BODY\n 1, 2, 3, 4\n*NSET, NSET=BASE\n 5, 6\n"
             "*NSET, NSET=G1\n 8\n*NSET, NSET=G2\n 7\n*NSET, NSET=B1\n 1\n*NSET, NSET=B2\n 2\n"
             "*NSET, NSET=CORNER\n 3\n*ELSET, ELSET=SOIL\n 1\n*ELSET, ELSET=GROUND\n 2\n" +
             materials + "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n" +
             "*RIGIDBODY, REFNODE=B1, NSET=BODY\n" + spring("G1", "B1", 1) + spring("G1", "B1", 2) +
             spring("G2", "B2", 2) + cload("CORNER", 1, fx) + cload("CORNER", 2, fy) + cload("B1", 2, -q) +
             cload("B2", 2, q);
    } else {
      load[2] = fz;
      body = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
      deck = "*NODE\n";
      for (std::size_t i = 0; i < 16; ++i) {
        const auto& x = body[i % 8];
        const double z = i < 8 ? x[2] : (i < 12 ? -1.0 : -0.5);
        deck += " " + std::to_string(i + 1) + ", " + num(x[0]) + ", " + num(x[1]) + ", " + num(z) + "\n";
      }
      deck += "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n 2, 9, 10, 11, 12, 13, 14, 15, 16\n"
              "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16\n"
              "*NSET, NSET=BODY\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BASE\n 9, 10, 11, 12\n"
              "*NSET, NSET=G1\n 13\n*NSET, NSET=G2\n 14\n*NSET, NSET=G4\n 16\n*NSET, NSET=B1\n 1\n*NSET, NSET=B2\n 2\n"
              "*NSET, NSET=B4\n 4\n*NSET, NSET=B5\n 5\n*NSET, NSET=B6\n 6\n*NSET, NSET=CORNER\n 7\n"
              "*ELSET, ELSET=SOIL\n 1\n*ELSET, ELSET=GROUND\n 2\n" +
              materials + "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" +
              "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BASE, U3, 0.0\n" +
              "*RIGIDBODY, REFNODE=B1, NSET=BODY\n" + spring("G1", "B1", 1) + spring("G1", "B1", 2) +
              spring("G1", "B1", 3) + spring("G2", "B2", 2) + spring("G2", "B2", 3) + spring("G4", "B4", 3) +
              cload("CORNER", 1, fx) + cload("CORNER", 2, fy) + cload("CORNER", 3, fz) + cload("B5", 2, -q) +
              cload("B6", 2, q);
    }
    deck += output + "*END STEP\n";
    const std::string job = "rigid_block_" + std::to_string(ndim) + "d";
    const vtu_file r = last_result(run_ok(job, deck), job);
    const vtk_array& u = r.point("Displacement");
    const vtk_array& rf = r.point("Reaction force");
    const double scale = std::abs(theta[2]) + std::abs(u0[1]);  // a typical displacement
    for (std::size_t n = 0; n < body.size(); ++n) {
      const auto& x = body[n];
      const std::array<double, 3> turn{theta[1] * x[2] - theta[2] * x[1], theta[2] * x[0] - theta[0] * x[2],
                                       theta[0] * x[1] - theta[1] * x[0]};
      for (int i = 0; i < ndim; ++i)
        EXPECT_NEAR(u.at(n, i), u0[static_cast<std::size_t>(i)] + turn[static_cast<std::size_t>(i)], 1e-4 * scale)
            << "node " << n + 1 << ", direction " << i + 1;
    }
    // The loads on the block reach the clamped base: the couple sums to zero.
    const std::size_t first_base = ndim == 2 ? 4 : 8, n_base = ndim == 2 ? 2 : 4;
    for (int i = 0; i < ndim; ++i) {
      double sum = 0.0;
      for (std::size_t n = first_base; n < first_base + n_base; ++n) sum += rf.at(n, i);
      EXPECT_NEAR(sum, load[static_cast<std::size_t>(i)], 1e-6 * fz) << "direction " << i + 1;
    }
  }
}

TEST(ConstraintsThroughTheProgram, LightElementsWithMassPointsStartFromTheirInitialAccelerations) {
  // The mass-point oscillator above with elements of density 1e-6 and *DYNAMIC, INITIAL under
  // the default HHT scheme (alpha = -0.05): the initial accelerations -F / m at the top and 0
  // at the held base make the top swing as u(t) = -u_s (1 - cos(w t)) from the start. Two
  // periods of a hundred increments each.
  const double period = 1.0, force = 1.0;
  const double k = young, m = k / (2.0 * std::pow(2.0 * std::numbers::pi / period, 2));
  const oscillation r = run_oscillator("initial_swing", 1e-6, m, force,
                                 "*DYNAMIC, INITIAL\n 0.01, 2.0, 0.01, 0.01\n*HHT, ALPHA=-0.05\n");
  const std::vector<double>& t = r.t;
  const std::vector<double>& x = r.x;
  ASSERT_GE(t.size(), 200u);
  // From rest: the first increment moves the top by u_s (1 - cos(w dt)), a tiny fraction of u_s.
  EXPECT_NEAR((1.0 - x[1]) / (1.0 - std::cos(2.0 * std::numbers::pi * t[1] / period)), 1.0, 0.01);
  const std::vector<double> crossings = r.upward_crossings();
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR((crossings[1] - crossings[0]) / period, 1.0, 0.01);
  EXPECT_NEAR(crossings[0] / (0.75 * period), 1.0, 0.01);
  EXPECT_NEAR(*std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end()), 2.0, 0.02);
}

// The critical increment the warning of an explicit step names.
double warned_critical_increment(const std::string& log) {
  const std::string key = "above the critical time increment ";
  const std::size_t at = log.find(key);
  if (at == std::string::npos) return 0.0;
  return std::stod(log.substr(at + key.size(), 40));
}

// Bar of twenty elements along the last axis, a column of single elements of height 0.5 and
// unit width (plane quadrilaterals or hexahedra), held at the base, all other directions held
// everywhere, the top loaded from t = 0 by the stress 2 at the default scale factor.
std::string explicit_bar_deck(int dim, int n, double h) {
  const int per_level = dim == 2 ? 2 : 4;
  const std::array<std::array<double, 2>, 4> corners{{{0., 0.}, {1., 0.}, {1., 1.}, {0., 1.}}};
  std::string deck = "*NODE\n";
  for (int k = 0; k <= n; ++k)
    for (int c = 0; c < per_level; ++c) {
      deck += " " + std::to_string(per_level * k + c + 1) + ", " + num(corners[c][0]) + ", ";
      deck += dim == 2 ? num(k * h) : num(corners[c][1]) + ", " + num(k * h);
      deck += "\n";
    }
  deck += dim == 2 ? "*ELEMENT, TYPE=U4-SOLID\n" : "*ELEMENT, TYPE=U8-SOLID-3D\n";
  for (int k = 0; k < n; ++k) {
    const int b = per_level * k;
    deck += " " + std::to_string(k + 1);
    if (dim == 2) {
      for (const int v : {b + 1, b + 2, b + 4, b + 3}) deck += ", " + std::to_string(v);
    } else {
      for (int v = 1; v <= 8; ++v) deck += ", " + std::to_string(b + v);
    }
    deck += "\n";
  }
  const int top = per_level * n;
  std::string bottom = " 1", top_set = " " + std::to_string(top + 1);
  for (int c = 2; c <= per_level; ++c) {
    bottom += ", " + std::to_string(c);
    top_set += ", " + std::to_string(top + c);
  }
  const std::string axis = "U" + std::to_string(dim);
  deck += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(top + per_level) + ", 1\n*NSET, NSET=BOTTOM\n" + bottom +
          "\n*NSET, NSET=TOP\n" + top_set + "\n*NSET, NSET=MID\n " + std::to_string(per_level * (n / 2) + 1) +
          "\n*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n) + ", 1\n" + elastic_soil(young, 0.0, 1.0) +
          "*STEP, NAME=WAVE\n*EXPLICIT DYNAMIC\n 0.08, 1.0\n*BOUNDARY\n BOTTOM, " + axis + ", 0.0\n ALL, U1, 0.0\n" +
          (dim == 3 ? " ALL, U2, 0.0\n" : "") + "*CLOAD, INSTANT\n TOP, " + std::to_string(dim) + ", " +
          num(-2.0 / per_level) +
          "\n*OUTPUT, PRINT\n*FREQUENCY=2\n*NODE OUTPUT, NSET=MID\n U\n*END STEP\n";
  return deck;
}

TEST(ConstraintsThroughTheProgram, ExplicitBarKeepsToItsCriticalIncrement) {
  // E = 1e4, nu = 0, density 1: wave speed c = 100; the highest frequency of the held bar is
  // that of its one-dimensional mesh, 2 c / h, so the true critical increment is h / c = 0.005.
  // The two-value time line asks for increments of 1.0 up to 0.08: the step warns, stays at or
  // below the critical increment it names, which is a sound bound not needlessly far below
  // h / c, stays stable at the default scale factor, and the wave front reaches the middle at
  // 5 / c = 0.05 within one increment, after which the node moves at the particle velocity
  // 2 / (rho c) = 0.02.
  const int n = 20;
  const double h = 0.5, c = 100.0, true_critical = h / c;
  struct bar_case {
    const char* job;
    int dim;
  };
  for (const bar_case& bc : {bar_case{"explicit_bar", 2}, bar_case{"explicit_bar_3d", 3}}) {
    SCOPED_TRACE(bc.job);
    const fs::path dir = run_ok(bc.job, explicit_bar_deck(bc.dim, n, h));
    const std::string log = joined_log(dir / (std::string(bc.job) + ".log"));
    const double critical = warned_critical_increment(log);
    ASSERT_GT(critical, 0.0) << log;
    EXPECT_LE(critical, true_critical);
    EXPECT_GE(critical * 1.5, true_critical);
    // History of the middle node: time, U1, U2, U3 per row.
    const int mid = (bc.dim == 2 ? 2 : 4) * (n / 2) + 1;
    std::ifstream history(dir / (std::string(bc.job) + "-print-out") / ("MID_node_" + std::to_string(mid) + ".dat"));
    std::vector<double> t, u;
    std::string line;
    std::getline(history, line);
    for (double time = 0, u1 = 0, u2 = 0, u3 = 0; history >> time >> u1 >> u2 >> u3;) {
      t.push_back(time);
      u.push_back(bc.dim == 2 ? -u2 : -u3);
    }
    // A row every second increment (*FREQUENCY=2): two increments at or
    // below the critical one apart, up to the end of the step.
    ASSERT_GE(static_cast<double>(t.size()), 0.08 / (2.0 * true_critical));
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i] - t[i - 1], 2.0 * critical * (1.0 + 1e-6)) << t[i];
    EXPECT_NEAR(t.back(), 0.08, 1e-9);
    const std::size_t last = t.size() - 1, before = t.size() - 3;
    const double velocity = (u[last] - u[before]) / (t[last] - t[before]);
    EXPECT_NEAR(velocity / 0.02, 1.0, 0.1);
    EXPECT_NEAR(t[last] - u[last] / velocity, 5.0 / c, critical);  // within one increment
    for (const double x : u) EXPECT_LT(std::abs(x), 0.02 * 0.03 * 1.5);  // no growing oscillation
  }
}

TEST(ConstraintsThroughTheProgram, ExplicitBlocksStayStableAtTheDefaultScaleFactor) {
  // Blocks of unit cells of every solid family (E = 1e4, nu = 0.3, density 1), held at the
  // base, a top corner pushed sideways by a constant force, run explicitly for 0.5 s (hundreds of
  // increments) at the default scale factor: the corner stays near its static response (below
  // 1e-2; an unstable increment grows without bound). For the linear quadrilateral and
  // hexahedron the alternating dilation of neighbouring cells is a mode of the regular mesh
  // whose frequency omega gives 2 / omega, an upper bound of the true critical increment:
  // (8 (lambda + mu) / rho)^-1/2 per unit cell in 2D and (12 lambda + 8 mu)^-1/2 in 3D; the named
  // critical increment lies below it and within a factor 1.5 of it.
  const double nu = 0.3;
  const double lambda = young * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)), mu = young / (2.0 * (1.0 + nu));
  struct family_case {
    const char* type;
    topology topo;
    double dilation_increment;  // 0 where no closed form is checked
  };
  for (const family_case& fc : {family_case{"U4-SOLID", topology::quad4, 2.0 / std::sqrt(8.0 * (lambda + mu))},
                                family_case{"U8-SOLID", topology::quad8, 0.0},
                                family_case{"U3-SOLID", topology::tri3, 0.0},
                                family_case{"U6-SOLID", topology::tri6, 0.0},
                                family_case{"U4-SOLID-AX", topology::quad4, 0.0},
                                family_case{"U8-SOLID-3D", topology::hex8, 2.0 / std::sqrt(12.0 * lambda + 8.0 * mu)},
                                family_case{"U20-SOLID", topology::hex20, 0.0},
                                family_case{"U27-SOLID", topology::hex27, 0.0},
                                family_case{"U4-SOLID-3D", topology::tet4, 0.0},
                                family_case{"U10-SOLID-3D", topology::tet10, 0.0}}) {
    SCOPED_TRACE(fc.type);
    const bool plane = topology_dimension(fc.topo) == 2;
    const lattice3 n = plane ? lattice3{4, 4, 1} : lattice3{3, 3, 3};
    const mesh_ty m = build_block(fc.topo, fc.type, n, box_placement(n, {double(n[0]), double(n[1]), double(n[2])}));
    // The corner at the largest coordinates.
    int tip = 0;
    for (int k = 0; k < static_cast<int>(m.nodes.size()); ++k)
      if (m.lattice[k] == m.last) tip = k;
    const std::string base = plane ? "YMIN" : "ZMIN";
    std::string job = std::string("explicit_block_") + fc.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const std::string deck = m.deck_text() + set_text("NSET", "TIP", {tip}) + elastic_soil(young, nu, 1.0) +
                             "*STEP, NAME=PUSH\n*EXPLICIT DYNAMIC\n 0.5, 1.0\n*BOUNDARY\n " + base + ", U1, 0.0\n " +
                             base + ", U2, 0.0\n" + (plane ? "" : " " + base + ", U3, 0.0\n") +
                             "*CLOAD, INSTANT\n TIP, 1, 1.0\n*OUTPUT, PRINT\n*FREQUENCY=5\n*NODE OUTPUT, NSET=TIP\n"
                             " U\n*END STEP\n";
    const fs::path dir = run_ok(job, deck);
    const double critical = warned_critical_increment(joined_log(dir / (job + ".log")));
    ASSERT_GT(critical, 0.0);
    if (fc.dilation_increment > 0.0) {
      EXPECT_LE(critical, fc.dilation_increment * (1.0 + 1e-9));
      EXPECT_GE(critical * 1.5, fc.dilation_increment);
    }
    std::ifstream history(dir / (job + "-print-out") / ("TIP_node_" + std::to_string(tip + 1) + ".dat"));
    std::string line;
    std::getline(history, line);
    double largest = 0.0, last_time = 0.0;
    for (double time = 0, u1 = 0, u2 = 0, u3 = 0; history >> time >> u1 >> u2 >> u3;) {
      largest = std::max({largest, std::abs(u1), std::abs(u2), std::abs(u3)});
      last_time = time;
    }
    EXPECT_NEAR(last_time, 0.5, 1e-9);
    EXPECT_GT(largest, 1e-5);
    EXPECT_LT(largest, 1e-2);
  }
}

}  // namespace
}  // namespace radide::verify
