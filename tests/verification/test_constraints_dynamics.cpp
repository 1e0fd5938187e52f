// Constraints, reaction forces, mass points, extrapolation and line search through the program:
// an extrapolated column converging at its first iteration, support reactions saved and
// re-applied, a mass point on a massless bar oscillating with its natural period, two bars
// tied by EQUALDOF, a rigid block on springs, a dynamic step that starts from its initial
// accelerations, an explicit bar whose time line asks for more than the critical increment, and
// a free body under a constant force in explicit steps, also integrated implicitly inside them,
// and a supported column integrated so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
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

// The factor that a tie warning in a log advises ("raise its penalty factor to *PENALTY=f"), one
// per warning; empty when none advises one.
std::vector<double> advised_penalties(const std::string& log) {
  std::vector<double> f;
  const std::regex advice("raise its penalty factor to \\*PENALTY=([0-9]+\\.[0-9]*)");
  for (auto m = std::sregex_iterator(log.begin(), log.end(), advice); m != std::sregex_iterator(); ++m)
    f.push_back(std::stod((*m)[1]));
  return f;
}

TEST(ConstraintsThroughTheProgram, UnderPenalisedTieAdvisesAFactorThatHoldsIt) {
  // The tied bars (2D) and bricks (3D) loaded on top with the default penalty factor 100, on one
  // thread and on several: the joint opens by about 1 / 100 of its displacement, one warning
  // advises the factor, by decades, that brings the gap below 1e-6 of the model's displacement,
  // and with that factor the run says nothing and the tied nodes agree to that.
  const std::string bricks =
      "*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n 6, 1., 0., 1.\n"
      " 7, 1., 1., 1.\n 8, 0., 1., 1.\n 9, 0., 0., 1.\n 10, 1., 0., 1.\n 11, 1., 1., 1.\n 12, 0., 1., 1.\n"
      " 13, 0., 0., 2.\n 14, 1., 0., 2.\n 15, 1., 1., 2.\n 16, 0., 1., 2.\n"
      "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n 2, 9, 10, 11, 12, 13, 14, 15, 16\n"
      "*NSET, NSET=ALL, GENERATE\n 1, 16, 1\n*NSET, NSET=BOTTOM\n 1, 2, 3, 4\n*NSET, NSET=ATOP\n 5, 6, 7, 8\n"
      "*NSET, NSET=BBOT\n 9, 10, 11, 12\n*NSET, NSET=TOP\n 13, 14, 15, 16\n*ELSET, ELSET=SOIL\n 1, 2\n" +
      elastic_soil(young, 0.0, 2.0);
  const struct {
    const char* name;
    std::string mesh, held, tied;
    int vertical;                                // 0-based component
    std::vector<std::pair<int, int>> pairs;      // tied points, 0-based
  } models[] = {
      {"bars", tied_bars_mesh(), " BOTTOM, U2, 0.0\n ALL, U1, 0.0\n", "U2", 1, {{2, 5}, {3, 4}}},
      {"bricks", bricks, " BOTTOM, U3, 0.0\n ALL, U1, 0.0\n ALL, U2, 0.0\n", "U3", 2, {{4, 8}, {5, 9}, {6, 10}, {7, 11}}},
  };
  for (const auto& m : models)
    for (const int ncpus : {1, test_threads()}) {
      const auto deck = [&](const std::string& penalty) {
        return m.mesh + "*STEP, NAME=TIE\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n*BOUNDARY\n" + m.held + "*CLOAD, RAMP\n TOP, " +
               std::to_string(m.vertical + 1) + ", -5.0\n*EQUATION, EQUALDOF\n" + penalty + " ATOP, BBOT, " + m.tied +
               "\n" + output + "*END STEP\n";
      };
      const std::string job = std::string("tie_advice_") + m.name + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = scratch_directory(job);
      ASSERT_EQ(run_deck(dir, job, deck(""), ncpus).status, 0);
      const std::string log = joined_log(dir / (job + ".log"));
      const std::vector<double> advised = advised_penalties(log);
      ASSERT_EQ(advised.size(), 1u) << log;
      EXPECT_GE(advised[0], 1e4);
      EXPECT_LE(advised[0], 1e8);
      const std::string held_job = job + "_held";
      const fs::path held_dir = scratch_directory(held_job);
      ASSERT_EQ(run_deck(held_dir, held_job, deck("*PENALTY=" + num(advised[0]) + "\n"), ncpus).status, 0);
      const std::string held_log = joined_log(held_dir / (held_job + ".log"));
      EXPECT_EQ(held_log.find("is violated by"), std::string::npos) << held_log;
      const vtk_array& u = last_result(held_dir, held_job).point("Displacement");
      double largest = 0.0;
      for (std::size_t p = 0; p < u.values.size() / static_cast<std::size_t>(u.ncomp); ++p)
        largest = std::max(largest, std::abs(u.at(p, m.vertical)));
      for (const auto& [a, b] : m.pairs)
        EXPECT_LT(std::abs(u.at(static_cast<std::size_t>(a), m.vertical) - u.at(static_cast<std::size_t>(b), m.vertical)),
                  1e-6 * largest)
            << "points " << a << ", " << b;
    }
}

// A stiff footing (E = 3e7; 1 x 0.5, or 1 x 1 x 0.5 in 3D) whose base is tied in every direction
// by EQUALDOF to the corner of a soil block (E = 3e4; 4 x 2, or 2 x 2 x 2, elements of 1), held at
// its base and on its sides. The soil's initial stresses carry three quarters of its weight: in
// the geostatic step it settles under the rest while the footing is held (the tied soil nodes
// stand still); the next step loads the footing.
std::string tied_footing_deck(int ndim, const std::string& penalty) {
  const bool d3 = ndim == 3;
  const int nx = d3 ? 2 : 4, ny = d3 ? 2 : 0, nv = 2;
  std::string nodes = "*NODE\n";
  int label = 0;
  const auto node = [&](int i, int j, double v) {
    nodes += " " + std::to_string(++label) + ", " + num(i) + ", " + (d3 ? num(j) + ", " : std::string()) + num(v) + "\n";
    return label;
  };
  std::map<std::array<int, 3>, int> soil, foot;
  for (int k = 0; k <= nv; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) soil[{i, j, k}] = node(i, j, k - nv);
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= (d3 ? 1 : 0); ++j)
      for (int i = 0; i <= 1; ++i) foot[{i, j, k}] = node(i, j, 0.5 * k);
  std::string elements = d3 ? "*ELEMENT, TYPE=U8-SOLID-3D\n" : "*ELEMENT, TYPE=U4-SOLID\n";
  int n_elements = 0;
  const auto element = [&](std::map<std::array<int, 3>, int>& g, int i, int j, int k) {
    std::vector<std::array<int, 3>> corners = {{i, j, k}, {i + 1, j, k}, {i + 1, j, k + 1}, {i, j, k + 1}};
    if (d3)
      corners = {{i, j, k}, {i + 1, j, k}, {i + 1, j + 1, k}, {i, j + 1, k},
                 {i, j, k + 1}, {i + 1, j, k + 1}, {i + 1, j + 1, k + 1}, {i, j + 1, k + 1}};
    elements += " " + std::to_string(++n_elements);
    for (const auto& c : corners) elements += ", " + std::to_string(g.at(c));
    elements += "\n";
  };
  for (int k = 0; k < nv; ++k)
    for (int j = 0; j < std::max(ny, 1); ++j)
      for (int i = 0; i < nx; ++i) element(soil, i, j, k);
  const int n_soil = n_elements;
  element(foot, 0, 0, 0);
  const auto nset = [](const std::string& name, const std::map<std::array<int, 3>, int>& g, auto keep) {
    std::string s = "*NSET, NSET=" + name + "\n";
    for (const auto& [at, n] : g)
      if (keep(at)) s += " " + std::to_string(n) + "\n";
    return s;
  };
  const auto all = [](const std::array<int, 3>&) { return true; };
  std::string d = nodes + elements + "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(label) + ", 1\n" +
                  nset("BOTTOM", soil, [](const auto& a) { return a[2] == 0; }) +
                  nset("XSIDES", soil, [&](const auto& a) { return a[0] == 0 || a[0] == nx; }) +
                  nset("YSIDES", soil, [&](const auto& a) { return d3 && (a[1] == 0 || a[1] == ny); }) +
                  nset("SOILTOP", soil, [&](const auto& a) { return a[2] == nv && a[0] <= 1 && a[1] <= 1; }) +
                  nset("FOOTBOT", foot, [](const auto& a) { return a[2] == 0; }) +
                  nset("FOOTTOP", foot, [](const auto& a) { return a[2] == 1; }) +
                  nset("FOOTX0", foot, [](const auto& a) { return a[0] == 0; }) +
                  nset("FOOTY0", foot, [&](const auto& a) { return d3 && a[1] == 0; }) + nset("FOOTALL", foot, all) +
                  "*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n_soil) + ", 1\n*ELSET, ELSET=FOOTING\n " +
                  std::to_string(n_elements) + "\n" +
                  "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*SOLID SECTION, ELSET=FOOTING, MATERIAL=CONCRETE\n"
                  "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0e4, 0.3\n*DENSITY\n 2.0\n"
                  "*MATERIAL, NAME=CONCRETE\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0e7, 0.2\n*DENSITY\n 2.5\n"
                  "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 0., 0., -2., -30., 0.5, 0.5\n";
  const std::vector<std::string> dofs = d3 ? std::vector<std::string>{"U1", "U2", "U3"} : std::vector<std::string>{"U1", "U2"};
  std::string held = "*BOUNDARY\n BOTTOM, U1, 0.0\n BOTTOM, U2, 0.0\n XSIDES, U1, 0.0\n FOOTX0, U1, 0.0\n";
  if (d3) held += " BOTTOM, U3, 0.0\n YSIDES, U2, 0.0\n FOOTY0, U2, 0.0\n";
  std::string ties, footing_held = "*BOUNDARY\n";
  for (const std::string& dof : dofs) {
    ties += "*EQUATION, EQUALDOF\n" + penalty + " SOILTOP, FOOTBOT, " + dof + "\n";
    footing_held += " FOOTALL, " + dof + ", 0.0\n";
  }
  const std::string gravity = std::string(d3 ? ", GRAV, 10., 0., 0., -1.\n" : ", GRAV, 10., 0., -1., 0.\n");
  const std::string weight = "*BODYFORCE, INSTANT\n SOIL" + gravity + "*BODYFORCE, INSTANT\n FOOTING" + gravity;
  d += "*STEP, NAME=GEO\n*GEOSTATIC\n" + held + footing_held + weight + ties + output + "*END STEP\n";
  d += "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" + held + weight + ties + "*CLOAD, RAMP\n FOOTTOP, " +
       std::to_string(ndim) + ", -50.0\n" + output + "*END STEP\n";
  return d;
}

TEST(ConstraintsThroughTheProgram, TiedFootingOnSettlingSoilWarnsOnlyWhereThePenaltyGives) {
  // The tied footing at penalty factors 1e5 ... 1e8 in 2D and 3D, on one thread (and at 1e5, where
  // it warns, on several). The gaps of the ties (load over penalty) are measured against the
  // settlement of the model, not against the near-zero motion of the held tied nodes: from 1e7 on
  // nothing is said, and where a warning advises a factor, the run with it says nothing more.
  const struct {
    int ncpus;
    std::vector<const char*> factors;
  } runs[] = {{1, {"1e5", "1e6", "1e7", "1e8"}}, {test_threads(), {"1e5"}}};
  for (const int ndim : {2, 3})
    for (const auto& [ncpus, factors] : runs)
      for (const char* factor : factors) {
        const std::string job = "tied_footing_" + std::to_string(ndim) + "d_" + factor + "_" + std::to_string(ncpus);
        SCOPED_TRACE(job);
        const fs::path dir = scratch_directory(job);
        ASSERT_EQ(run_deck(dir, job, tied_footing_deck(ndim, std::string("*PENALTY=") + factor + "\n"), ncpus).status, 0);
        const std::string log = joined_log(dir / (job + ".log"));
        const std::vector<double> advised = advised_penalties(log);
        EXPECT_EQ(advised.size(), occurrences(log, "is violated by")) << log;
        if (std::stod(factor) >= 1e7) {
          EXPECT_TRUE(advised.empty()) << log;
        }
        for (const double f : advised) {
          EXPECT_GT(f, std::stod(factor));
          const std::string advised_job = job + "_advised";
          const fs::path advised_dir = scratch_directory(advised_job);
          ASSERT_EQ(run_deck(advised_dir, advised_job, tied_footing_deck(ndim, "*PENALTY=" + num(f) + "\n"), ncpus).status, 0);
          const std::string advised_log = joined_log(advised_dir / (advised_job + ".log"));
          EXPECT_EQ(advised_log.find("is violated by"), std::string::npos) << advised_log;
        }
      }
}

// A stiff block (E = 3e7) tied by EQUALDOF in U1 and U2 on a soil bar of modulus E_soil, held
// at the base and loaded on top.
std::string tied_block_deck(double soil_modulus, const std::string& penalty, bool held_sideways = true) {
  std::string d = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0., 1.\n 6, 1., 1.\n 7, 1., 2.\n 8, 0., 2.\n"
                  "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n"
                  "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BOTTOM\n 1, 2\n"
                  "*NSET, NSET=ATOP\n 3, 4\n*NSET, NSET=BBOT\n 5, 6\n*NSET, NSET=TOP\n 7, 8\n"
                  "*ELSET, ELSET=SOIL\n 1\n*ELSET, ELSET=BLOCK\n 2\n"
                  "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*SOLID SECTION, ELSET=BLOCK, MATERIAL=CONCRETE\n"
                  "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(soil_modulus) + ", 0.0\n*DENSITY\n 2.0\n"
                  "*MATERIAL, NAME=CONCRETE\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0e7, 0.0\n*DENSITY\n 2.5\n";
  d += std::string("*STEP, NAME=TIE\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n") +
       (held_sideways ? " BOTTOM, U1, 0.0\n" : "") + " BOTTOM, U2, 0.0\n";
  for (const char* dof : {"U1", "U2"}) d += "*EQUATION, EQUALDOF\n" + penalty + " ATOP, BBOT, " + dof + "\n";
  return d + "*CLOAD, INSTANT\n TOP, 2, -5.0\n" + output + "*END STEP\n";
}

TEST(ConstraintsThroughTheProgram, StiffBlockTiedAtAHighPenaltyRunsOrNamesTheFactorThatFactorises) {
  // Ties of 1e7 and 1e8 times the block's stiffness on a soil a thousand times softer: the
  // pivots of the tied degrees of freedom fall to 1e-11 of their diagonal, not to round-off; the
  // model runs and the soil settles by the load over its modulus (nu = 0).
  const double soil = 3.0e4;
  for (const char* penalty : {"*PENALTY=1e7\n", "*PENALTY=1e8\n"}) {
    SCOPED_TRACE(penalty);
    const std::string job = std::string("tied_block_") + (penalty[10] == '7' ? "1e7" : "1e8");
    const vtu_file r = last_result(run_ok(job, tied_block_deck(soil, penalty)), job);
    const vtk_array& u = r.point("Displacement");
    EXPECT_NEAR(u.at(2, 1) / (-10.0 / soil), 1.0, 1e-4);
    EXPECT_NEAR(u.at(5, 1) / u.at(2, 1), 1.0, 1e-4);
  }
  // On a soil 1e7 times softer the tie of 1e8 loses the soil's pivots to round-off: the stop says
  // so, names the tie and a factor, and that factor runs.
  const std::string job = "tied_block_soft";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, tied_block_deck(3.0, "*PENALTY=1e8\n"), 1);
  EXPECT_EQ(r.status, 1);
  const std::string log = joined_log(dir / (job + ".log"));
  EXPECT_NE(log.find("The system matrix is ill-conditioned, not singular: the penalty factor 100000000.00000000 of the "
                     "*EQUATION, EQUALDOF between the node sets ATOP and BBOT of step TIE"),
            std::string::npos)
      << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("The matrix factorises with \\*PENALTY=([0-9.]+)\\."))) << log;
  const double works = std::stod(m[1]);
  EXPECT_LT(works, 1e8);
  EXPECT_GE(works, 100.0);
  run_ok("tied_block_advised", tied_block_deck(3.0, "*PENALTY=" + num(works) + "\n"));
  // Nothing holds the model sideways: a mechanism under the tie of 1e8, whose round-off hides it
  // from the pivots, is found and named as one, with one thread and with eight.
  for (const int ncpus : {1, test_threads()}) {
    const std::string free_job = "tied_block_free_" + std::to_string(ncpus);
    const fs::path free_dir = scratch_directory(free_job);
    const run_result f = run_deck(free_dir, free_job, tied_block_deck(soil, "*PENALTY=1e8\n", false), ncpus);
    EXPECT_EQ(f.status, 1);
    const std::string free_log = joined_log(free_dir / (free_job + ".log"));
    EXPECT_TRUE(std::regex_search(free_log, std::regex("The system matrix is singular, the model is not restrained: node "
                                                       "[1-8], U1")))
        << free_log;
  }
}

TEST(ConstraintsThroughTheProgram, GeostaticStepWarnsOfTensileInitialStresses) {
  // Initial stresses given tension-positive under gravity (+20 at the base of the column): the
  // geostatic step says so before its first solve, naming the element set; given negative, it
  // says nothing.
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const std::string job = sign > 0 ? "geostatic_tensile" : "geostatic_compressive";
    const std::string deck = column_mesh() + "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 2., 0., 0., " +
                             num(sign * 80.0) + ", 0.5, 0.5\n*STEP, NAME=GEO\n*GEOSTATIC\n"
                             "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n" +
                             output + "*END STEP\n";
    const fs::path dir = run_ok(job, deck);
    const std::string log = joined_log(dir / (job + ".log"));
    EXPECT_EQ(occurrences(log, "The initial stresses of element set SOIL (GEOSTATIC: 0.0000000000000000, "
                               "80.000000000000000) are tensile in the geostatic step GEO"),
              sign > 0 ? 1u : 0u)
        << log;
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

// A displacement prescribed on a constrained node: the force that reaches it through the
// constraint is part of its reaction, so the reactions balance. The tied bars with the upper bar
// moved down by 0.01 as a whole (EQUALDOF, and the general *EQUATION with the lower bar's joint
// as master), which compresses the lower bar through the tie; and one soil element whose top
// nodes form a rigid body with a reference node of its own above them, or with one of them as
// its reference node, pushed along x and down (2D quadrilateral, 3D hexahedron), its rotation
// held. The reference or joint nodes carry what the base carries, opposite in sign.
TEST(ConstraintsThroughTheProgram, ReactionsThroughConstraintsBalanceTheSupports) {
  const std::string print = "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BOTTOM\n RF\n*NODE OUTPUT, NSET=MOVED\n RF\n";
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-8, 1e-8, 1e-8, 1e-12, 1e-12\n";
  const std::string step = "*STEP, NAME=PUSH\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n";
  const std::string tied = tied_bars_mesh() + "*NSET, NSET=MOVED\n 5, 6, 7, 8\n" + step +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n MOVED, U2, -0.01\n";
  // The reference node a node of its own above the body, or one of the body's nodes (`moved`).
  const auto rigid = [&](int ndim, const char* moved = "9") {
    std::string d;
    if (ndim == 2) {
      d = std::string("*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n") +
          (moved == std::string("9") ? " 9, 0.5, 1.5\n" : "") + "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
          "*NSET, NSET=BOTTOM\n 1, 2\n*NSET, NSET=BODY\n 3, 4\n";
    } else {
      d = std::string("*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n") +
          " 6, 1., 0., 1.\n 7, 1., 1., 1.\n 8, 0., 1., 1.\n" + (moved == std::string("9") ? " 9, 0.5, 0.5, 1.5\n" : "") +
          "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BOTTOM\n 1, 2, 3, 4\n"
          "*NSET, NSET=BODY\n 5, 6, 7, 8\n";
    }
    d += "*NSET, NSET=MOVED\n " + std::string(moved) + "\n*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(young, 0.3, 2.0) + step +
         "*BOUNDARY\n";
    for (int i = 1; i <= ndim; ++i) d += " BOTTOM, U" + std::to_string(i) + ", 0.0\n";
    d += " MOVED, U1, 0.01\n MOVED, U" + std::to_string(ndim) + ", -0.01\n";
    for (int i = ndim == 2 ? 3 : 1; i <= 3; ++i) d += " MOVED, R" + std::to_string(i) + ", 0.0\n";
    return d + "*RIGIDBODY, REFNODE=MOVED, NSET=BODY\n";
  };
  struct case_ty {
    const char* job;
    std::string deck;
    int ndim;
    std::vector<int> directions;  // 1-based, those pushed
  };
  const case_ty cases[] = {
      {"rf_equaldof", tied + "*EQUATION, EQUALDOF\n*PENALTY=1.0E6\n ATOP, BBOT, U2\n", 2, {2}},
      {"rf_equation", tied + "*EQUATION\n*PENALTY=1.0E6\n ATOP, U2, BBOT, U2\n", 2, {2}},
      {"rf_rigid_2d", rigid(2), 2, {1, 2}},
      {"rf_rigid_3d", rigid(3), 3, {1, 3}},
      // The reference node a corner of the body: the element couples it to the body's other
      // nodes, and its prescribed rows keep only their diagonal. Converged tightly: the default
      // criteria accept the 3D block's first iteration on its estimated correction, with the
      // base out of balance by 10 along y.
      {"rf_rigid_corner_2d", rigid(2, "4") + tight, 2, {1, 2}},
      {"rf_rigid_corner_3d", rigid(3, "5") + tight, 3, {1, 3}},
  };
  for (const case_ty& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path out = run_ok(c.job, c.deck + print + "*END STEP\n") / (std::string(c.job) + "-print-out");
    for (int i = 1; i <= c.ndim; ++i) {
      const double support = summed_print_column(out, "BOTTOM", i), moved = summed_print_column(out, "MOVED", i);
      const bool pushed = std::find(c.directions.begin(), c.directions.end(), i) != c.directions.end();
      // The pushed directions carry a force of the order of E times the displacement.
      if (pushed) {
        EXPECT_GT(std::abs(support), 0.1 * young * 0.01) << "direction " << i;
      }
      // To the convergence tolerance of the residual.
      EXPECT_NEAR(moved, -support, 1e-5 * young * 0.01) << "direction " << i;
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
// everywhere, the top loaded from t = 0 by the stress 2 at the default scale factor. Sets: MID
// (first node of the middle level), TIPNODE (first node of the top). When `tied`, the bar is
// cut at its middle level: the upper half hangs on copies of the middle nodes (set JU, labels
// after the bar's nodes, first one JUNODE), tied to the lower ones (JL) by EQUALDOF along the axis.
std::string explicit_bar_deck(int dim, int n, double h, bool tied = false) {
  const int per_level = dim == 2 ? 2 : 4;
  const std::array<std::array<double, 2>, 4> corners{{{0., 0.}, {1., 0.}, {1., 1.}, {0., 1.}}};
  const int joint = n / 2, copies = per_level * (n + 1);
  std::string deck = "*NODE\n";
  const auto node_line = [&](int label, int level, int c) {
    deck += " " + std::to_string(label) + ", " + num(corners[c][0]) + ", ";
    deck += dim == 2 ? num(level * h) : num(corners[c][1]) + ", " + num(level * h);
    deck += "\n";
  };
  for (int k = 0; k <= n; ++k)
    for (int c = 0; c < per_level; ++c) node_line(per_level * k + c + 1, k, c);
  if (tied)
    for (int c = 0; c < per_level; ++c) node_line(copies + c + 1, joint, c);
  // Label of corner c of level `level` in element k: the upper half takes the copies.
  const auto label = [&](int level, int c, int k) {
    return tied && level == joint && k >= joint ? copies + c + 1 : per_level * level + c + 1;
  };
  deck += dim == 2 ? "*ELEMENT, TYPE=U4-SOLID\n" : "*ELEMENT, TYPE=U8-SOLID-3D\n";
  for (int k = 0; k < n; ++k) {
    deck += " " + std::to_string(k + 1);
    if (dim == 2) {
      for (const auto& [level, c] : {std::pair{k, 0}, {k, 1}, {k + 1, 1}, {k + 1, 0}})
        deck += ", " + std::to_string(label(level, c, k));
    } else {
      for (int v = 0; v < 8; ++v) deck += ", " + std::to_string(label(k + v / 4, v % 4, k));
    }
    deck += "\n";
  }
  const int top = per_level * n;
  std::string bottom = " 1", top_set = " " + std::to_string(top + 1), lower = " " + std::to_string(per_level * joint + 1),
              upper = " " + std::to_string(copies + 1);
  for (int c = 2; c <= per_level; ++c) {
    bottom += ", " + std::to_string(c);
    top_set += ", " + std::to_string(top + c);
    lower += ", " + std::to_string(per_level * joint + c);
    upper += ", " + std::to_string(copies + c);
  }
  const std::string axis = "U" + std::to_string(dim);
  deck += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(copies + (tied ? per_level : 0)) +
          ", 1\n*NSET, NSET=BOTTOM\n" + bottom + "\n*NSET, NSET=TOP\n" + top_set + "\n*NSET, NSET=MID\n " +
          std::to_string(per_level * joint + 1) + "\n*NSET, NSET=TIPNODE\n " + std::to_string(top + 1) + "\n";
  if (tied)
    deck += "*NSET, NSET=JL\n" + lower + "\n*NSET, NSET=JU\n" + upper + "\n*NSET, NSET=JUNODE\n " +
            std::to_string(copies + 1) + "\n";
  deck += "*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n) + ", 1\n" + elastic_soil(young, 0.0, 1.0) +
          "*STEP, NAME=WAVE\n*EXPLICIT DYNAMIC\n 1.0, 0.08\n*BOUNDARY\n BOTTOM, " + axis + ", 0.0\n ALL, U1, 0.0\n" +
          (dim == 3 ? " ALL, U2, 0.0\n" : "") + "*CLOAD, INSTANT\n TOP, " + std::to_string(dim) + ", " +
          num(-2.0 / per_level) + "\n" + (tied ? "*EQUATION, EQUALDOF\n JL, JU, " + axis + "\n" : "") +
          "*OUTPUT, PRINT\n*FREQUENCY=2\n*NODE OUTPUT, NSET=MID\n U\n*END STEP\n";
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
                             "*STEP, NAME=PUSH\n*EXPLICIT DYNAMIC\n 1.0, 0.5\n*BOUNDARY\n " + base + ", U1, 0.0\n " +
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

// Time and displacement along `axis` (1-based) of every row of a node's print file.
struct node_history {
  std::vector<double> t, u;
};
node_history read_node_history(const fs::path& file, int axis) {
  node_history h;
  for (const std::vector<double>& row : print_rows(file)) {
    h.t.push_back(row.at(0));
    h.u.push_back(row.at(static_cast<std::size_t>(axis)));
  }
  return h;
}

TEST(ConstraintsThroughTheProgram, ExplicitBarTiedAtItsMiddleMovesAsTheWholeBar) {
  // The explicit bar above, cut at its middle into two halves with their own nodes there and
  // tied by EQUALDOF along the axis. The tie joins the masses and forces of the joint nodes, so
  // the tied bar is the whole bar: the joint (MID), the copy across it and the tip follow the
  // whole bar's histories to round-off, and the wave its closed form: the tip moves at the
  // particle velocity 0.02 from t = 0, the joint from 5 / c = 0.05 on (within one increment).
  // With the lower side of the joint displaced by a boundary condition, the copy follows it.
  const int n = 20;
  const double h = 0.5, v = 0.02, arrival = 0.05, end = 0.08;
  const std::string more = "*NODE OUTPUT, NSET=TIPNODE\n U\n";
  for (const int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    const std::string whole_job = "explicit_whole_" + std::to_string(dim) + "d";
    const std::string tied_job = "explicit_tied_" + std::to_string(dim) + "d";
    const auto with = [](std::string deck, const std::string& extra) {
      return deck.insert(deck.rfind("*END STEP"), extra);
    };
    const fs::path whole = run_ok(whole_job, with(explicit_bar_deck(dim, n, h), more));
    const fs::path tied = run_ok(tied_job, with(explicit_bar_deck(dim, n, h, true), more + "*NODE OUTPUT, NSET=JUNODE\n U\n"));
    const int per_level = dim == 2 ? 2 : 4;
    const std::string mid = "MID_node_" + std::to_string(per_level * (n / 2) + 1) + ".dat";
    const std::string tip = "TIPNODE_node_" + std::to_string(per_level * n + 1) + ".dat";
    const std::string copy = "JUNODE_node_" + std::to_string(per_level * (n + 1) + 1) + ".dat";
    const node_history whole_mid = read_node_history(whole / (whole_job + "-print-out") / mid, dim);
    const node_history whole_tip = read_node_history(whole / (whole_job + "-print-out") / tip, dim);
    const fs::path out = tied / (tied_job + "-print-out");
    for (const auto& [file, reference] : {std::pair{mid, &whole_mid}, {tip, &whole_tip}, {copy, &whole_mid}}) {
      SCOPED_TRACE(file);
      const node_history r = read_node_history(out / file, dim);
      ASSERT_EQ(r.t.size(), reference->t.size());
      ASSERT_GT(r.t.size(), 8u);
      for (std::size_t i = 0; i < r.t.size(); ++i) {
        EXPECT_EQ(r.t[i], reference->t[i]);
        EXPECT_NEAR(r.u[i], reference->u[i], 1e-9 * v * end) << "t = " << r.t[i];
      }
    }
    const double increment = whole_tip.t.back() - whole_tip.t[whole_tip.t.size() - 2];
    EXPECT_NEAR(whole_tip.t.back(), end, 1e-9);
    // The loaded tip keeps to the closed form within a quarter increment (a first update with a
    // full increment puts it about half an increment ahead).
    EXPECT_NEAR(-whole_tip.u.back(), v * end, 0.25 * v * increment);
    EXPECT_NEAR(-whole_mid.u.back(), v * (end - arrival), v * increment);
    std::string held = with(explicit_bar_deck(dim, n, h, true), "*NODE OUTPUT, NSET=JUNODE\n U\n");
    held.insert(held.find("*CLOAD"), "*BOUNDARY\n JL, U" + std::to_string(dim) + ", -0.001\n");
    const std::string held_job = "explicit_tied_held_" + std::to_string(dim) + "d";
    const node_history follower = read_node_history(run_ok(held_job, held) / (held_job + "-print-out") / copy, dim);
    ASSERT_GT(follower.t.size(), 8u);
    for (std::size_t i = 0; i < follower.t.size(); ++i) {
      if (follower.t[i] > 0.0) {
        EXPECT_EQ(follower.u[i], -0.001) << "t = " << follower.t[i];
      }
    }
  }
}

// Solves the 3 x 3 system a x = b by Cramer's rule.
std::array<double, 3> solve3(const std::array<std::array<double, 3>, 3>& a, const std::array<double, 3>& b) {
  const auto det = [](const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  std::array<double, 3> x{};
  for (std::size_t c = 0; c < 3; ++c) {
    auto m = a;
    for (std::size_t r = 0; r < 3; ++r) m[r][c] = b[r];
    x[c] = det(m) / d;
  }
  return x;
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TEST(ConstraintsThroughTheProgram, ExplicitRigidBlockMovesAsItsLumpedMassesDictate) {
  // A block of 2 x 2 (x 2) unit cells (density 1) made rigid about its first corner and pushed
  // at its far corner by a constant force F in an explicit step. The constrained lumped system
  // is a rigid body: with the nodal masses m_i (a quarter or an eighth of each adjacent cell's
  // mass), about the centre of mass c (free block) or the reference node held in place (2D
  // pinned case), inertia I = sum m_i (|r_i|^2 1 - r_i r_i^T), the accelerations are
  // a = F / M (free) or 0 (pinned) and alpha = I^-1 (r_F x F). Under constant accelerations the
  // explicit update moves every node by g (a + alpha x r) with g = t^2 / 2; the nodes match it to
  // the digits written, and the ghost node of the rotation takes no part in the mass.
  struct block_case {
    const char* job;
    topology topo;
    const char* type;
    bool pinned;
    std::array<double, 3> force;
  };
  for (const block_case& bc : {block_case{"explicit_rigid_2d", topology::quad4, "U4-SOLID", false, {1.0, 0.0, 0.0}},
                               block_case{"explicit_rigid_pinned", topology::quad4, "U4-SOLID", true, {1.0, 0.5, 0.0}},
                               block_case{"explicit_rigid_3d", topology::hex8, "U8-SOLID-3D", false, {1.0, 0.5, 0.0}}}) {
    SCOPED_TRACE(bc.job);
    const int dim = topology_dimension(bc.topo);
    const lattice3 cells = dim == 2 ? lattice3{2, 2, 1} : lattice3{2, 2, 2};
    const mesh_ty m = build_block(bc.topo, bc.type, cells, box_placement(cells, {2.0, 2.0, dim == 2 ? 1.0 : 2.0}));
    std::vector<double> mass(m.nodes.size(), 0.0);
    for (const std::vector<int>& el : m.elements)
      for (const int p : el) mass[static_cast<std::size_t>(p)] += 1.0 / static_cast<double>(el.size());
    int ref = 0, far = 0;
    for (int k = 0; k < static_cast<int>(m.nodes.size()); ++k) {
      if (m.lattice[static_cast<std::size_t>(k)] == lattice3{0, 0, 0}) ref = k;
      if (m.lattice[static_cast<std::size_t>(k)] == m.last) far = k;
    }
    // Centre of the motion: the centre of mass, or the held reference node.
    std::array<double, 3> centre{};
    double total = 0.0;
    for (std::size_t k = 0; k < mass.size(); ++k) {
      total += mass[k];
      for (std::size_t i = 0; i < 3; ++i) centre[i] += mass[k] * m.nodes[k][i];
    }
    for (double& x : centre) x = bc.pinned ? 0.0 : x / total;
    if (bc.pinned) centre = m.nodes[static_cast<std::size_t>(ref)];
    std::array<std::array<double, 3>, 3> inertia{};
    const auto arm = [&](std::size_t k) {
      return std::array<double, 3>{m.nodes[k][0] - centre[0], m.nodes[k][1] - centre[1], m.nodes[k][2] - centre[2]};
    };
    for (std::size_t k = 0; k < mass.size(); ++k) {
      const auto r = arm(k);
      const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) inertia[i][j] += mass[k] * ((i == j ? rr : 0.0) - r[i] * r[j]);
    }
    const std::array<double, 3> alpha = solve3(inertia, cross(arm(static_cast<std::size_t>(far)), bc.force));
    std::array<double, 3> a{};
    for (std::size_t i = 0; i < 3; ++i) a[i] = bc.pinned ? 0.0 : bc.force[i] / total;

    std::string deck = m.deck_text() + set_text("NSET", "REF", {ref}) + set_text("NSET", "FAR", {far}) +
                       elastic_soil(young, 0.0, 1.0) + "*STEP, NAME=FLY\n*EXPLICIT DYNAMIC\n 1.0, 0.05\n" +
                       "*RIGIDBODY, REFNODE=REF, NSET=ALL\n";
    if (bc.pinned) deck += "*BOUNDARY\n REF, U1, 0.0\n REF, U2, 0.0\n";
    for (int i = 0; i < dim; ++i)
      if (bc.force[static_cast<std::size_t>(i)] != 0.0)
        deck += "*CLOAD, INSTANT\n FAR, " + std::to_string(i + 1) + ", " + num(bc.force[static_cast<std::size_t>(i)]) + "\n";
    deck += "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
    const fs::path out = run_ok(bc.job, deck) / (std::string(bc.job) + "-print-out");

    // Central differences started from rest with half an increment move a body under a constant
    // acceleration by exactly t^2 / 2 times it, whatever the increments.
    const std::vector<std::vector<double>> rows = print_rows(out / ("ALL_node_" + std::to_string(far + 1) + ".dat"));
    ASSERT_FALSE(rows.empty());
    const double end = rows.back().at(0), g = 0.5 * end * end;
    ASSERT_NEAR(end, 0.05, 1e-9);
    ASSERT_GT(rows.size(), 5u);
    std::vector<std::array<double, 3>> expected(m.nodes.size());
    double largest = 0.0;
    for (std::size_t k = 0; k < m.nodes.size(); ++k) {
      const std::array<double, 3> turn = cross(alpha, arm(k));
      for (std::size_t i = 0; i < 3; ++i) {
        expected[k][i] = g * (a[i] + turn[i]);
        largest = std::max(largest, std::abs(expected[k][i]));
      }
    }
    ASSERT_GT(largest, 1e-4);
    // The print files hold six digits.
    for (std::size_t k = 0; k < m.nodes.size(); ++k) {
      const std::vector<double> last = last_print_row(out / ("ALL_node_" + std::to_string(k + 1) + ".dat"));
      for (std::size_t i = 0; i < static_cast<std::size_t>(dim); ++i)
        EXPECT_NEAR(last.at(i + 1), expected[k][i], 1e-5 * largest) << "node " << k + 1 << ", direction " << i + 1;
    }
  }
}

// A free unit square (one plane-strain quadrilateral of density 2: mass 2) pushed along x by a
// total force 1 on its corners from t = 0, so that it accelerates at a = 0.5. `steps` are the
// procedure blocks of its steps (each 0.5 or 1 long); every step writes the history of node 1
// and the field of its last increment, the first one restart data when `restart_write`. `drive`
// replaces the force.
std::string free_body_deck(const std::vector<std::string>& steps, const std::string& model_lines = "",
                           bool restart_write = false,
                           const std::string& drive = "*CLOAD, INSTANT\n ALL, 1, 0.25\n") {
  std::string deck = model_lines +
                     "*NODE\n 1, 0.0, 0.0\n 2, 1.0, 0.0\n 3, 1.0, 1.0\n 4, 0.0, 1.0\n*ELEMENT, TYPE=U4-SOLID\n"
                     " 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=N1\n 1\n*ELSET, ELSET=SOIL\n 1\n" +
                     elastic_soil(0.01, 0.0, 2.0);
  for (std::size_t k = 0; k < steps.size(); ++k)
    deck += "*STEP, NAME=S" + std::to_string(k + 1) + "\n" + steps[k] + drive +
            "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=N1\n U, V\n"
            "*OUTPUT, FIELD, VTK, BINARY\n*FREQUENCY=1000\n*NODE OUTPUT, NSET=ALL\n U, V\n" +
            (restart_write && k == 0 ? "*RESTARTWRITE\n" : "") + "*END STEP\n";
  return deck;
}

TEST(ExplicitFreeBody, FollowsItsConstantAccelerationAcrossSteps) {
  // Central differences move a body under a constant acceleration a by exactly a t^2 / 2 when
  // they start from rest with half an increment and continue with the mean of each two
  // increments: at every increment, whatever their number and sizes, and across explicit steps
  // (one that continues an explicit step takes the last increment of that step as the one
  // before; a start with a full increment puts the body 1 / n ahead after n increments). An
  // explicit step after an implicit dynamic one starts from velocities of its start time, so
  // it starts with half an increment again. The velocities shown are those of the written time,
  // a t, and prescribed ones as prescribed.
  const double a = 0.5;
  const auto explicit_step = [](double dt, double length) {
    return "*EXPLICIT DYNAMIC\n " + num(dt) + ", " + num(length) + ", 0.0, " + num(dt) + "\n";
  };
  // Newmark's trapezoidal rule from the initial accelerations is exact here as well.
  const std::string implicit_step = "*DYNAMIC, INITIAL\n 0.125, 0.5, 0.125, 0.125\n*HHT, ALPHA=0.0\n";
  struct body_case {
    const char* job;
    std::vector<std::string> steps;
  };
  const body_case cases[] = {
      {"free_body_10", {explicit_step(0.1, 1.0)}},
      {"free_body_100", {explicit_step(0.01, 1.0)}},
      {"free_body_20", {explicit_step(0.05, 1.0)}},
      {"free_body_2x10", {explicit_step(0.05, 0.5), explicit_step(0.05, 0.5)}},
      {"free_body_coarse_fine", {explicit_step(0.1, 0.5), explicit_step(0.025, 0.5)}},
      {"free_body_after_implicit", {implicit_step, explicit_step(0.1, 0.5)}},
  };
  std::map<std::string, vtu_file> ends;
  for (const body_case& bc : cases) {
    SCOPED_TRACE(bc.job);
    const fs::path dir = run_deck_or_throw(bc.job, free_body_deck(bc.steps));
    // The history holds six digits; the binary field the double.
    const std::vector<std::vector<double>> rows = print_rows(dir / (std::string(bc.job) + "-print-out") / "N1_node_1.dat");
    ASSERT_GE(rows.size(), 6u);
    for (const std::vector<double>& row : rows) {
      const double t = row.at(0);
      EXPECT_NEAR(row.at(1), 0.5 * a * t * t, 1e-5 * 0.5 * a * t * t) << "t = " << t;
      EXPECT_NEAR(row.at(4), a * t, 1e-5 * a * t) << "t = " << t;
    }
    const vtu_file& end = ends.emplace(bc.job, last_result(dir, bc.job)).first->second;
    for (int node = 0; node < 4; ++node) {
      EXPECT_NEAR(end.point("Displacement").at(node, 0), 0.5 * a, 1e-12) << node;
      EXPECT_NEAR(end.point("Velocity").at(node, 0), a, 1e-12) << node;
    }
  }
  // Two explicit steps of 10 increments are one of 20, to round-off.
  const std::vector<double>& one = ends.at("free_body_20").point("Displacement").values;
  const std::vector<double>& two = ends.at("free_body_2x10").point("Displacement").values;
  ASSERT_EQ(one.size(), two.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_NEAR(one[i], two[i], 1e-14) << i;

  // A run restarted after the coarse explicit step continues it as the whole run does (the
  // restart data hold eight digits).
  const fs::path dir = scratch_directory("free_body_restart");
  const std::vector<std::string> steps = cases[4].steps;
  ASSERT_EQ(run_deck(dir, "whole", free_body_deck(steps, "", true)).status, 0);
  std::ofstream(dir / "cont.inp") << free_body_deck(steps, "*RESTARTREAD, STEP=1\n");
  const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_NEAR(last_result(dir, "cont").point("Displacement").at(0, 0), 0.5 * a, 1e-8);

  // Velocities prescribed along a ramp are shown as prescribed: u = t^2 / 2, v = t.
  const std::string ramp = "*BOUNDARY, TYPE=VELOCITY, AMPL=DEFAULT\n ALL, U1, 1.0\n";
  const fs::path driven = run_deck_or_throw("free_body_driven", free_body_deck(cases[0].steps, "", false, ramp));
  for (const std::vector<double>& row : print_rows(driven / "free_body_driven-print-out" / "N1_node_1.dat")) {
    const double t = row.at(0);
    EXPECT_NEAR(row.at(1), 0.5 * t * t, 1e-5 * 0.5 * t * t) << "t = " << t;
    EXPECT_NEAR(row.at(4), t, 1e-5 * t) << "t = " << t;
  }
}

// Two free bodies side by side, each a part of one element (a unit square or cube of density 2:
// mass 2) pushed along x by a total force 1 (a = 0.5); the instance B-1 is integrated implicitly
// in the explicit steps (*TIMEINTEGRATION). The squares are of type `type2d`: the porous solid U4
// takes its density from the grains' (4) and the void ratio (1).
std::string two_free_bodies(int dim, const std::vector<std::string>& steps, const std::string& type2d = "U4-SOLID") {
  const auto part = [dim, &type2d](const std::string& name, double x0) {
    std::vector<std::array<double, 3>> nodes{{x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}};
    if (dim == 3)
      for (int k = 0; k < 4; ++k) nodes.push_back({nodes[static_cast<std::size_t>(k)][0], nodes[static_cast<std::size_t>(k)][1], 1});
    std::string s = "*Part, name=" + name + "\n*Node\n";
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      s += " " + std::to_string(k + 1);
      for (int i = 0; i < dim; ++i) s += ", " + num(nodes[k][static_cast<std::size_t>(i)]);
      s += "\n";
    }
    s += dim == 2 ? "*Element, type=" + type2d + "\n 1, 1, 2, 3, 4\n*Nset, nset=ALL\n 1, 2, 3, 4\n"
                  : "*Element, type=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*Nset, nset=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n";
    return s + "*Elset, elset=SOIL\n 1\n*Solid Section, elset=SOIL, material=SOIL\n*End Part\n";
  };
  const std::string force = num(dim == 2 ? 0.25 : 0.125);
  std::string deck = part("A", 0.0) + part("B", 3.0) +
                     "*Assembly, name=M\n*Instance, name=A-1, part=A\n*End Instance\n*Instance, name=B-1, part=B\n"
                     "*End Instance\n*End Assembly\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 0.01, 0.0\n" +
                     (type2d == "U4" ? "*DENSITY\n 4.0\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n A-1.SOIL, 1.0\n B-1.SOIL, 1.0\n"
                                     : "*DENSITY\n 2.0\n");
  for (std::size_t k = 0; k < steps.size(); ++k)
    deck += "*STEP, NAME=S" + std::to_string(k + 1) + "\n" + steps[k] + "*CLOAD, INSTANT\n A-1.ALL, 1, " + force +
            "\n*CLOAD, INSTANT\n B-1.ALL, 1, " + force +
            "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=A-1.ALL\n U, V\n*NODE OUTPUT, NSET=B-1.ALL\n U, V\n"
            "*END STEP\n";
  return deck;
}

// A free unit square (unit cube in 3D) of density 2 (mass 2) made a rigid body about a reference
// node of its own that no element uses, 1.5 above its centre (node 5, node 9 in 3D), in steps of
// 0.2. `steps` are the steps' procedure and load lines; those with "*RIGID BODY" tie the body to
// the node. The field of the last increment is returned.
vtu_file off_mesh_reference_run(const std::string& job, int dim, const std::vector<std::string>& steps) {
  std::string deck = dim == 2 ? "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0.5, 2.0\n"
                                "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=BODY\n 1, 2, 3, 4\n"
                                "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=REF\n 5\n"
                              : "*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n"
                                " 6, 1., 0., 1.\n 7, 1., 1., 1.\n 8, 0., 1., 1.\n 9, 0.5, 0.5, 2.0\n"
                                "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
                                "*NSET, NSET=BODY\n 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BASE\n 1, 2, 3, 4\n"
                                "*NSET, NSET=REF\n 9\n";
  deck += "*NSET, NSET=ALL\n " + std::string(dim == 2 ? "1, 2, 3, 4, 5" : "1, 2, 3, 4, 5, 6, 7, 8, 9") +
          "\n*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(1000.0, 0.0, 2.0);
  for (std::size_t k = 0; k < steps.size(); ++k)
    deck += "*STEP, NAME=S" + std::to_string(k + 1) + ", INC=1000\n" + steps[k] +
            "*OUTPUT, FIELD, VTK, BINARY\n*FREQUENCY=1000\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  return last_result(run_deck_or_throw(job, deck), job);
}

TEST(RigidBodyOffTheMesh, MovesItsBodyInFirstAndLaterSteps) {
  // A force -1 along the last axis on the reference node, through the centre of mass, moves the
  // body at -0.5; gravity 10 at -10. Central differences and the trapezoidal rule (from the
  // initial accelerations, or continuing an explicit step) are exact for a constant acceleration:
  // u = u0 + v0 t + a t^2 / 2 over each step of 0.2. A step without the rigid body holds the
  // reference node where the last one left it. A force 1 across, 1.5 above the centre, also turns
  // the body at alpha = -1.5 / I: the lumped masses of the explicit step give it the inertia I = 1
  // about the centre, the consistent ones of the implicit step I = 1/3, so the node at the origin
  // moves by 0.01 across and the turn of its arm (-0.5, -0.5): (-0.005, 0.015) and (-0.035, 0.045).
  const auto push = [](int dim, const std::string& procedure, const std::string& direction = "") {
    return procedure + "*RIGID BODY, REFNODE=REF, NSET=BODY\n*CLOAD, INSTANT\n REF, " +
           (direction.empty() ? std::to_string(dim) : direction) + ", " + (direction.empty() ? "-1.0" : "1.0") + "\n";
  };
  const auto fall = [](int dim, const std::string& procedure) {
    return procedure + "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., " + (dim == 2 ? "-1., 0." : "0., -1.") + "\n";
  };
  const std::string expl = "*EXPLICIT DYNAMIC\n 0.01, 0.2, 0.0, 0.01\n";
  const std::string initial = "*DYNAMIC, INITIAL\n 0.01, 0.2, 0.01, 0.01\n*HHT, ALPHA=0.0\n";
  const std::string going_on = "*DYNAMIC\n 0.01, 0.2, 0.01, 0.01\n*HHT, ALPHA=0.0\n";
  const std::string held = "*STATIC\n 0.2, 0.2, 0.2, 0.2\n";
  struct body_case {
    const char* job;
    int dim;
    std::vector<std::string> steps;
    double body_u;       // every body node, along the last axis
    double reference_u;  // the reference node, along the last axis
  };
  const body_case cases[] = {
      {"off_mesh_explicit", 2, {push(2, expl)}, -0.01, -0.01},
      {"off_mesh_explicit_after_fall", 2, {fall(2, expl), push(2, expl)}, -0.61, -0.61},
      {"off_mesh_implicit", 2, {push(2, initial)}, -0.01, -0.01},
      {"off_mesh_implicit_after_explicit", 2, {push(2, expl), push(2, going_on)}, -0.04, -0.04},
      {"off_mesh_free_fall_after_implicit", 2, {push(2, initial), fall(2, expl)}, -0.23, -0.01},
      {"off_mesh_static_after_support", 2,
       {fall(2, held) + "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BODY, U1, 0.0\n BODY, U2, 0.0\n",
        held + "*RIGID BODY, REFNODE=REF, NSET=BODY\n*BOUNDARY\n REF, U1, 0.0\n REF, U2, -0.1\n REF, R3, 0.0\n"},
       -0.1, -0.1},
      {"off_mesh_free_fall_after_implicit_3d", 3, {push(3, initial), fall(3, expl)}, -0.23, -0.01},
      {"off_mesh_explicit_after_fall_3d", 3, {fall(3, expl), push(3, expl)}, -0.61, -0.61},
  };
  for (const body_case& c : cases) {
    SCOPED_TRACE(c.job);
    const vtu_file end = off_mesh_reference_run(c.job, c.dim, c.steps);
    const vtk_array& u = end.point("Displacement");
    const std::size_t last = static_cast<std::size_t>(c.dim - 1), nodes = c.dim == 2 ? 4 : 8;
    ASSERT_EQ(end.n_points, static_cast<int>(nodes) + 1);
    for (std::size_t n = 0; n < nodes; ++n) {
      EXPECT_NEAR(u.at(n, last), c.body_u, 1e-12) << "node " << n + 1;
      for (std::size_t i = 0; i < last; ++i) EXPECT_NEAR(u.at(n, i), 0.0, 1e-12) << "node " << n + 1;
    }
    // The implicit steps hold the reference node by the penalty: it lags by its force over the
    // penalty stiffness (2.7e-7 here).
    EXPECT_NEAR(u.at(nodes, last), c.reference_u, 1e-6);
  }
  // The turn: translation 0.01 across and the rotation about the centre.
  for (const auto& [job, procedure, expected] :
       {std::tuple{"off_mesh_explicit_turn", expl, std::array<double, 2>{-0.005, 0.015}},
        std::tuple{"off_mesh_implicit_turn", initial, std::array<double, 2>{-0.035, 0.045}}}) {
    SCOPED_TRACE(job);
    const vtu_file end = off_mesh_reference_run(job, 2, {push(2, procedure, "1")});
    EXPECT_NEAR(end.point("Displacement").at(0, 0), expected[0], 1e-12);
    EXPECT_NEAR(end.point("Displacement").at(0, 1), expected[1], 1e-12);
  }
}

TEST(ExplicitFreeBody, InstanceIntegratedImplicitlyFollowsBackwardEuler) {
  // Backward Euler moves a free body under a constant acceleration a by v_n = v_(n-1) + a dt_n,
  // u_n = u_(n-1) + dt_n v_n: after n equal increments a dt^2 n (n + 1) / 2, a t^2 / 2 (1 + 1 / n).
  // The instance integrated so inside an explicit step follows that at every increment, also
  // when the increments change and when it starts moving from an implicit dynamic step, and when
  // it is made of porous solids; the explicit instance moves by a t^2 / 2 whatever the other does.
  const double a = 0.5;
  const auto explicit_step = [](double dt, double length) {
    return "*EXPLICIT DYNAMIC\n " + num(dt) + ", " + num(length) + ", 0.0, " + num(dt) +
           "\n*TIME INTEGRATION, INSTANCE=B-1\n";
  };
  struct body_case {
    const char* job;
    int dim;
    std::vector<std::string> steps;
    double explicit_from;  // start time of the explicit step
    const char* type2d = "U4-SOLID";
  };
  const body_case cases[] = {
      {"mixed_free_body_2d", 2, {explicit_step(0.1, 1.0)}, 0.0},
      {"mixed_free_body_3d", 3, {explicit_step(0.1, 1.0)}, 0.0},
      {"mixed_free_body_uneven", 2, {explicit_step(0.3, 1.0)}, 0.0},
      {"mixed_free_body_after_dynamic", 2, {"*DYNAMIC\n 0.1, 0.5, 0.1, 0.1\n*BWE\n", explicit_step(0.1, 0.5)}, 0.5},
      {"mixed_free_body_porous", 2, {explicit_step(0.1, 1.0)}, 0.0, "U4"},
  };
  for (const body_case& bc : cases) {
    SCOPED_TRACE(bc.job);
    const fs::path dir = run_deck_or_throw(bc.job, two_free_bodies(bc.dim, bc.steps, bc.type2d), test_threads());
    const fs::path out = dir / (std::string(bc.job) + "-print-out");
    std::vector<std::vector<double>> explicit_rows, implicit_rows;
    for (const fs::directory_entry& f : fs::directory_iterator(out)) {
      const std::string name = f.path().filename().string();
      if (name.starts_with("A-1.ALL_node_") && explicit_rows.empty()) explicit_rows = print_rows(f.path());
      if (name.starts_with("B-1.ALL_node_") && implicit_rows.empty()) implicit_rows = print_rows(f.path());
    }
    ASSERT_EQ(explicit_rows.size(), implicit_rows.size());
    ASSERT_GE(implicit_rows.size(), 4u);
    constexpr std::size_t v1 = 4;  // columns: time, U1, U2, U3, V1, ...
    double u = 0.0, v = 0.0, t = 0.0;
    for (std::size_t k = 0; k < implicit_rows.size(); ++k) {
      const std::vector<double>& row = implicit_rows[k];
      const double tk = row.at(0);
      if (tk <= bc.explicit_from + 1e-9) {  // the implicit dynamic step before: taken as it is
        u = row.at(1);
        v = row.at(v1);
        t = tk;
        continue;
      }
      v += a * (tk - t);
      u += (tk - t) * v;
      t = tk;
      EXPECT_NEAR(row.at(1), u, 1e-5 * u) << "t = " << t;
      EXPECT_NEAR(row.at(v1), v, 1e-5 * v) << "t = " << t;
      if (bc.explicit_from == 0.0) {
        const std::vector<double>& ex = explicit_rows[k];
        EXPECT_NEAR(ex.at(1), 0.5 * a * t * t, 1e-5 * 0.5 * a * t * t) << "t = " << t;
      }
    }
    EXPECT_NEAR(t, 1.0, 1e-9);
  }
}

// A column of four unit elements (E = 1e4, nu = 0, density 1) on supports at its base, held
// sideways, pushed down at its top by a total force 0.5 (static shortening 2e-4), as the instance
// B-1 that *TIMEINTEGRATION marks in an explicit step; one held element A-1 is the explicit part.
std::string supported_column(int dim, double dt, double length) {
  const int per_level = dim == 2 ? 2 : 4;
  const auto part = [&](const std::string& name, double x0, int levels) {
    std::string s = "*Part, name=" + name + "\n*Node\n";
    int k = 0;
    for (int j = 0; j <= levels; ++j) {
      // The level's corners in the x-z plane, ordered so that the elements' volumes are positive.
      const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int c = 0; c < per_level; ++c)
        s += " " + std::to_string(++k) + ", " + num(x0 + corners[c][0]) + ", " + num(j) +
             (dim == 3 ? ", " + num(corners[c][1]) : "") + "\n";
    }
    s += dim == 2 ? "*Element, type=U4-SOLID\n" : "*Element, type=U8-SOLID-3D\n";
    for (int e = 0; e < levels; ++e) {
      const int b = e * per_level;
      const std::vector<int> nodes = dim == 2 ? std::vector<int>{b + 1, b + 2, b + 4, b + 3}
                                              : std::vector<int>{b + 1, b + 4, b + 3, b + 2, b + 5, b + 8, b + 7, b + 6};
      s += " " + std::to_string(e + 1);
      for (const int n : nodes) s += ", " + std::to_string(n);
      s += "\n";
    }
    s += "*Nset, nset=ALL, generate\n 1, " + std::to_string(k) + ", 1\n*Nset, nset=BASE, generate\n 1, " +
         std::to_string(per_level) + ", 1\n*Nset, nset=TOP, generate\n " + std::to_string(k - per_level + 1) + ", " +
         std::to_string(k) + ", 1\n";
    return s + "*Elset, elset=SOIL, generate\n 1, " + std::to_string(levels) +
           ", 1\n*Solid Section, elset=SOIL, material=SOIL\n*End Part\n";
  };
  std::string deck = part("A", 0.0, 1) + part("B", 3.0, 4) +
                     "*Assembly, name=M\n*Instance, name=A-1, part=A\n*End Instance\n*Instance, name=B-1, part=B\n"
                     "*End Instance\n*End Assembly\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 10000.0, 0.0\n"
                     "*DENSITY\n 1.0\n*STEP, NAME=S1\n*EXPLICIT DYNAMIC\n " +
                     num(dt) + ", " + num(length) + ", 0.0, " + num(dt) + "\n*TIME INTEGRATION, INSTANCE=B-1\n*BOUNDARY\n";
  for (const std::string i : {"A-1", "B-1"}) {
    deck += " " + i + ".BASE, U2, 0.0\n " + i + ".ALL, U1, 0.0\n";
    if (dim == 3) deck += " " + i + ".ALL, U3, 0.0\n";
  }
  const std::string force = num(-0.5 / per_level);
  return deck + "*CLOAD, INSTANT\n A-1.TOP, 2, " + force + "\n*CLOAD, INSTANT\n B-1.TOP, 2, " + force +
         "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=B-1.TOP\n U\n*END STEP\n";
}

TEST(ExplicitFreeBody, SupportedColumnIntegratedImplicitlyFollowsBackwardEuler) {
  // With nothing sideways the column is a bar of four two-node elements: stiffness k = E A / h
  // = 1e4 and consistent mass m / 6 [2 1; 1 2] (m = 1) each. Backward Euler, v = du / dt and
  // a = (v - v0) / dt, takes every increment by (M / dt^2 + K) du = f - K u0 + M v0 / dt. One
  // solve per increment gives it exactly only when the block's residual belongs to the
  // displacements it starts from; a residual one solve behind lags the reference by up to half
  // the static shortening. Increments of 0.003 end the step with a shorter one. The 3D column
  // runs on several threads.
  struct column_case {
    const char* job;
    int dim;
    double dt;
    bool threaded;
  };
  const column_case cases[] = {
      {"mixed_column_2d", 2, 0.005, false},
      {"mixed_column_3d", 3, 0.005, true},
      {"mixed_column_uneven", 2, 0.003, false},
  };
  constexpr int n = 4;  // free levels of the column, the top one last
  const double k = 1e4, m = 1.0, f_top = -0.5, shortening = 2e-4;
  for (const column_case& cc : cases) {
    SCOPED_TRACE(cc.job);
    const fs::path dir = run_deck_or_throw(cc.job, supported_column(cc.dim, cc.dt, 0.2), cc.threaded ? test_threads() : 1);
    std::vector<std::vector<double>> rows;
    for (const fs::directory_entry& f : fs::directory_iterator(dir / (std::string(cc.job) + "-print-out")))
      if (f.path().filename().string().starts_with("B-1.TOP_node_") && rows.empty()) rows = print_rows(f.path());
    ASSERT_GE(rows.size(), 10u);
    std::array<double, n> u{}, v{};
    double t = 0.0;
    for (const std::vector<double>& row : rows) {
      const double h = row.at(0) - t;
      if (h <= 1e-12) continue;
      t = row.at(0);
      // A du = b, A = M / h^2 + K tridiagonal, solved by elimination from the base up.
      std::array<double, n> diag{}, lower{}, b{};
      for (int i = 0; i < n; ++i) {
        const bool top = i == n - 1;
        const double m_ii = (top ? 2.0 : 4.0) * m / 6.0, k_ii = (top ? 1.0 : 2.0) * k;
        const auto ii = static_cast<std::size_t>(i);
        diag[ii] = m_ii / (h * h) + k_ii;
        lower[ii] = m / 6.0 / (h * h) - k;  // coupling of level i to level i - 1 (and i + 1)
        double ku = k_ii * u[ii], mv = m_ii * v[ii];
        if (i > 0) ku -= k * u[ii - 1], mv += m / 6.0 * v[ii - 1];
        if (!top) ku -= k * u[ii + 1], mv += m / 6.0 * v[ii + 1];
        b[ii] = (top ? f_top : 0.0) - ku + mv / h;
      }
      for (std::size_t i = 1; i < n; ++i) {
        const double w = lower[i] / diag[i - 1];
        diag[i] -= w * lower[i];
        b[i] -= w * b[i - 1];
      }
      std::array<double, n> du{};
      for (std::size_t i = n; i-- > 0;) du[i] = (b[i] - (i + 1 < n ? lower[i + 1] * du[i + 1] : 0.0)) / diag[i];
      for (std::size_t i = 0; i < n; ++i) {
        u[i] += du[i];
        v[i] = du[i] / h;
      }
      EXPECT_NEAR(row.at(2), u[n - 1], 1e-5 * shortening) << "t = " << t;
    }
    EXPECT_NEAR(t, 0.2, 1e-9);
  }
}

TEST(ConstraintsThroughTheProgram, ExplicitStepsRefuseConstraintsTheyCannotHold) {
  // Connector elements, a node held by two constraint groups and a rigid body whose rotation has
  // no mass (one node) stop an explicit step before its first increment ends, naming the
  // constraints and the step; no deck reaches a missing matrix entry.
  const std::string bar = explicit_bar_deck(2, 4, 0.5, true);
  const auto before_output = [&](const std::string& extra) {
    std::string deck = bar;
    return deck.insert(deck.find("*OUTPUT, PRINT"), extra);
  };
  const struct {
    const char* job;
    std::string deck;
    const char* message;
  } cases[] = {
      {"explicit_connector", before_output("*CONNECTOR ELEMENT\n JL, JU, U2, 100.0\n"),
       "The *CONNECTOR ELEMENT between the node sets JL and JU of the explicit dynamic step WAVE cannot be imposed "
       "there"},
      {"explicit_overlap", before_output("*RIGIDBODY, REFNODE=TIPNODE, NSET=JU\n"),
       "The *EQUATION, EQUALDOF between the node sets JL and JU and the *RIGIDBODY on the node set JU of the explicit "
       "dynamic step WAVE constrain the same degree of freedom (node 11, U2)"},
      {"explicit_point_body", before_output("*RIGIDBODY, REFNODE=TIPNODE, NSET=TIPNODE\n"),
       "The *RIGIDBODY on the node set TIPNODE of the explicit dynamic step WAVE lets its nodes move in a way that has "
       "no mass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, c.deck, test_threads());
    EXPECT_EQ(r.status, 1);
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(log.find("could not find index"), std::string::npos) << log;
    EXPECT_EQ(slurp(dir / (std::string(c.job) + ".sta")).find("\n       1 "), std::string::npos);
  }
}

TEST(ConstraintsThroughTheProgram, ConnectorToAPrescribedNodeWarnsOnceAndIsLeftOut) {
  // A spring from the held base nodes to the top of the column, loaded at the top, in two
  // increments: both pairs have a prescribed end, so the spring is left out (the top settles as
  // the column alone does) and one warning per base node names the connector and the node.
  const double force = 5.0;
  const std::string deck = column_mesh() + "*STEP, NAME=SPRING\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*CLOAD, RAMP\n TOP, 2, " + num(-force) +
                           "\n*CONNECTOR ELEMENT\n BOTTOM, TOP, U2, 1000.0\n" + output + "*END STEP\n";
  const fs::path dir = run_ok("connector_held", deck);
  const std::string log = joined_log(dir / "connector_held.log");
  for (const int node : {1, 2})
    EXPECT_EQ(occurrences(log, "The *CONNECTOR ELEMENT between the node sets BOTTOM and TOP of step SPRING is left out at "
                               "node " + std::to_string(node) + ": its degree of freedom U2 is prescribed"),
              1u)
        << log;
  // Uniaxial strain of the unit-wide column of height 2 under the stress 2 F (nu = 0.3: the
  // constrained modulus E (1 - nu) / ((1 + nu) (1 - 2 nu))).
  const double nu = 0.3, modulus = young * (1.0 - nu) / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const vtu_file r = last_result(dir, "connector_held");
  EXPECT_NEAR(r.point("Displacement").at(9, 1) / (-2.0 * force * 2.0 / modulus), 1.0, 1e-6);
}

TEST(ConstraintsThroughTheProgram, ConnectorForcesOfASetWithOtherNodesAreWrittenWithAWarning) {
  // A spring from the middle nodes (5, 6) to the top (9, 10) of the column pressed at its top;
  // CON_F asked for every node: the connector nodes get k (u_mid - u_top), the others 0, and one
  // warning names them.
  const double k = 1000.0;
  const std::string deck = column_mesh() + "*NSET, NSET=MID\n 5, 6\n*STEP, NAME=SPRING\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*CLOAD, RAMP\n TOP, 2, -5.0\n" +
                           "*CONNECTOR ELEMENT\n MID, TOP, U2, " + num(k) + "\n" + output +
                           "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U, CON_F\n*END STEP\n";
  const fs::path dir = run_ok("connector_force_all", deck);
  const std::string log = joined_log(dir / "connector_force_all.log");
  EXPECT_NE(log.find("CON_F is requested for node set ALL in step SPRING, but 6 of its nodes belong to no *CONNECTOR "
                     "ELEMENT of the step (1, 2, 3, 4, 7, 8): their connector force is written as 0."),
            std::string::npos)
      << log;
  EXPECT_EQ(occurrences(log, "CON_F is requested"), 1u);
  const fs::path print = dir / "connector_force_all-print-out";
  const auto row = [&](int node) { return last_print_row(print / ("ALL_node_" + std::to_string(node) + ".dat")); };
  for (const int node : {1, 2, 3, 4, 7, 8}) EXPECT_EQ(row(node).at(4), 0.0) << node;
  for (const auto& [mid, top] : {std::pair{5, 9}, std::pair{6, 10}}) {
    const double force = k * (row(mid).at(2) - row(top).at(2));
    EXPECT_GT(force, 0.1);  // the spring is compressed with the soil
    EXPECT_NEAR(row(mid).at(4), force, 1e-5 * force) << mid;
    EXPECT_NEAR(row(top).at(4), force, 1e-5 * force) << top;
  }
}

TEST(ConstraintsThroughTheProgram, TwoHistoryRequestsOnOneSetShareOneTable) {
  // Two requests of one step on the node set TOP (U, then V and U) and two on the element set
  // SOIL (S, then E): each member's file has one title line with the union of the variables
  // and one row per increment (the initial state and two increments), times rising.
  const std::string deck = column_mesh() + "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" +
                           "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n*CLOAD, RAMP\n TOP, 2, -5.0\n" + output +
                           "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=TOP\n U\n*NODE OUTPUT, NSET=TOP\n V, U\n"
                           "*ELEMENT OUTPUT, ELSET=SOIL\n S\n*ELEMENT OUTPUT, ELSET=SOIL\n E\n*END STEP\n";
  const fs::path out = run_ok("history_twice", deck) / "history_twice-print-out";
  const struct {
    const char* file;
    std::vector<const char*> titles;
    std::size_t columns;
  } tables[] = {{"TOP_node_10.dat", {"U2", "V2"}, 7}, {"SOIL_element_4.dat", {"STRESS22", "STRAIN22"}, 13}};
  for (const auto& table : tables) {
    SCOPED_TRACE(table.file);
    const std::string text = slurp(out / table.file);
    const std::string title = text.substr(0, text.find('\n'));
    for (const char* t : table.titles) EXPECT_EQ(occurrences(title, t), 1u) << title;
    const std::vector<std::vector<double>> rows = print_rows(out / table.file);
    ASSERT_EQ(rows.size(), 3u) << text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].size(), table.columns);
      if (i > 0) {
        EXPECT_GT(rows[i][0], rows[i - 1][0]);
      }
    }
  }
}

}  // namespace
}  // namespace radide::verify
