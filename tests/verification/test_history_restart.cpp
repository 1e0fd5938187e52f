// History tables and restart runs through the program: the tables hold the values of the result
// files, a run restarted from a saved step ends where the uninterrupted run ends, and a damaged
// restart set stops the run naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Two stacked hexahedra: step 1 loads them by their weight in four increments and saves its
// end state, step 2 pushes the top sideways in two increments. The top nodes' displacements
// are asked for as history output in both steps.
std::string two_step_deck(const std::string& model_lines = "", const std::string& step2_lines = "") {
  return model_lines + two_hexahedra_mesh() + R"(*NSET, NSET=BASE
 1, 2, 3, 4
*NSET, NSET=TOP
 9, 10, 11, 12
*NSET, NSET=ALL, GENERATE
 1, 12, 1
*ELSET, ELSET=SOIL, GENERATE
 1, 2, 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
*STEP, NAME=LOAD
*STATIC
 0.25, 1.0, 0.25, 0.25
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*BODYFORCE, RAMP
 SOIL, GRAV, 10., 0., 0., -1.
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=ALL
 U
*ELEMENT OUTPUT, ELSET=SOIL
 S
*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 U
*INTEGRATION POINT, ELSET=SOIL
 S
*RESTARTWRITE
*END STEP
*STEP, NAME=PUSH
*STATIC
 0.5, 1.0, 0.5, 0.5
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
 TOP, U1, 0.01
*BODYFORCE, INSTANT
 SOIL, GRAV, 10., 0., 0., -1.
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=ALL
 U
*ELEMENT OUTPUT, ELSET=SOIL
 S
*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 U
)" + step2_lines + R"(*END STEP
)";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (std::string w; in >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
  return v;
}

bool close(double a, double b, double scale) { return std::abs(a - b) <= 1e-7 * scale; }

TEST(HistoryTables, NodeRowsHoldTheResultFileValues) {
  const fs::path dir = scratch_directory("history_nodes");
  const run_result r = run_deck(dir, "hist", two_step_deck());
  ASSERT_EQ(r.status, 0) << r.screen;
  const fs::path out = dir / "hist-print-out";
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++files;
  EXPECT_EQ(files, 4u + 2u);  // one file per top node, one per element for the points

  const std::vector<std::string> node = lines_of(slurp(out / "TOP_node_11.dat"));
  const auto entries = read_pvd(dir / "hist.pvd");
  ASSERT_EQ(node.size(), 1 + entries.size());
  EXPECT_EQ(node[0], "    Time             U1             U2             U3" + std::string(500 - 53, ' '));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& row = node[i + 1];
    ASSERT_EQ(row.size(), 14u + 3 * 15u) << row;
    const std::vector<double> v = numbers_of(row);
    EXPECT_NEAR(v[0], entries[i].first, 1e-12);
    const vtu_file f = read_vtu(dir / entries[i].second);
    for (int a = 0; a < 3; ++a) {
      const double expected = f.point("Displacement").at(10, a);
      // The table holds six significant digits of the result file's number: half a unit of the
      // sixth digit is at most 5e-6 of the value.
      EXPECT_NEAR(v[static_cast<std::size_t>(1 + a)], expected, 5e-6 * std::abs(expected) + 1e-300) << row;
    }
  }
  // Integration-point table of an 8-point element with "S": 1 + 8 * 9 fields.
  const std::vector<std::string> ip = lines_of(slurp(out / "SOIL_ip_2.dat"));
  ASSERT_GE(ip.size(), 3u);
  EXPECT_EQ(ip[0].size(), (1 + 8 * 9) * 15u);
  EXPECT_EQ(ip[2].size(), 15u * (1 + 8 * 9));
}

// Values below 1e-99 and their exponents: a weight of 1e-140 gives displacements of about 1e-144.
// Every field of the history tables reads back as one number (the exponent keeps its letter),
// the table keeps its column widths, and the restart files of such a state read back, so the
// restarted run ends where the whole run ends.
TEST(HistoryTables, TinyValuesKeepTheirExponentLetter) {
  std::string deck = two_step_deck();
  for (std::size_t p = 0; (p = deck.find("GRAV, 10.", p)) != std::string::npos;) deck.replace(p, 9, "GRAV, 1.0E-140");
  const fs::path dir = scratch_directory("history_tiny");
  const run_result a = run_deck(dir, "tiny", deck);
  ASSERT_EQ(a.status, 0) << a.screen;
  const std::vector<std::string> node = lines_of(slurp(dir / "tiny-print-out" / "TOP_node_11.dat"));
  const auto entries = read_pvd(dir / "tiny.pvd");
  ASSERT_EQ(node.size(), 1 + entries.size());
  int tiny = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& row = node[i + 1];
    ASSERT_EQ(row.size(), 14u + 3 * 15u) << row;
    std::vector<double> v;
    std::istringstream words(row);
    for (std::string w; words >> w;) {
      char* end = nullptr;
      v.push_back(std::strtod(w.c_str(), &end));
      EXPECT_EQ(*end, '\0') << "\"" << w << "\" in " << row;
    }
    ASSERT_EQ(v.size(), 4u) << row;
    const vtu_file f = read_vtu(dir / entries[i].second);
    for (int k = 0; k < 3; ++k) {
      const double expected = f.point("Displacement").at(10, k);
      const double got = v[static_cast<std::size_t>(1 + k)];
      if (got != 0.0 && std::abs(got) < 1e-99) ++tiny;
      EXPECT_NEAR(got, expected, 5e-6 * std::abs(expected)) << row;  // six digits of the result file's number
    }
  }
  EXPECT_GE(tiny, 4);

  std::ofstream(dir / "cont.inp") << "*RESTARTREAD, STEP=1\n" + deck;
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=tiny", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "cont.log");
  const std::vector<double> ua = last_result(dir, "tiny").point("Displacement").values;
  const std::vector<double> ub = last_result(dir, "cont").point("Displacement").values;
  ASSERT_EQ(ua.size(), ub.size());
  for (std::size_t i = 0; i < ua.size(); ++i) EXPECT_NEAR(ua[i], ub[i], 1e-7 * 0.01) << i;
}

// The first result file and the first history rows, both at time 0, hold the initial state:
// zero displacements and the initial stresses, not the state after the first increment.
TEST(HistoryTables, IncrementZeroHoldsTheInitialState) {
  std::string deck = two_step_deck();
  const std::size_t at = deck.find("*STEP, NAME=LOAD");
  ASSERT_NE(at, std::string::npos);
  deck.insert(at, "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -10., -20., -30.\n");
  const fs::path dir = scratch_directory("increment_zero");
  const run_result r = run_deck(dir, "zero", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const double initial[6] = {-10.0, -20.0, -30.0, 0.0, 0.0, 0.0};

  const auto entries = read_pvd(dir / "zero.pvd");
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 0.0);
  const vtu_file first = read_vtu(dir / entries[0].second);
  for (const double u : first.point("Displacement").values) EXPECT_EQ(u, 0.0);
  const char* stresses[] = {"Stress 11", "Stress 22", "Stress 33", "Stress 12", "Stress 13", "Stress 23"};
  for (int i = 0; i < 6; ++i)
    for (const double v : first.cell(stresses[i]).values) EXPECT_NEAR(v, initial[i], 1e-9) << stresses[i];
  // The first increment did move the top: the frame above is not its state.
  EXPECT_GT(std::abs(read_vtu(dir / entries[1].second).point("Displacement").at(10, 2)), 1e-6);

  const std::vector<std::string> node = lines_of(slurp(dir / "zero-print-out" / "TOP_node_11.dat"));
  ASSERT_GE(node.size(), 3u);
  EXPECT_EQ(numbers_of(node[1]), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
  EXPECT_GT(std::abs(numbers_of(node[2])[3]), 1e-6);
  // Points of element 2, after two title lines: time, then per point its position and the six
  // stress components.
  const std::vector<std::string> ip = lines_of(slurp(dir / "zero-print-out" / "SOIL_ip_2.dat"));
  ASSERT_GE(ip.size(), 3u);
  const std::vector<double> row = numbers_of(ip[2]);
  ASSERT_EQ(row.size(), 1u + 8 * 9);
  EXPECT_EQ(row[0], 0.0);
  for (std::size_t p = 0; p < 8; ++p)
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(row[1 + 9 * p + 3 + i], initial[i], 1e-9) << p << " " << i;
}

// Sums of the reaction columns RF1..RF3 (from column `first_column`) over the history tables
// <set>_node_*.dat of a node set, row by row.
std::vector<std::array<double, 3>> summed_reactions(const fs::path& out, const std::string& set,
                                                    std::size_t first_column) {
  std::vector<std::array<double, 3>> sums;
  for (const auto& f : fs::directory_iterator(out)) {
    if (f.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
    const std::vector<std::string> rows = lines_of(slurp(f.path()));
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const std::vector<double> v = numbers_of(rows[r]);
      if (sums.size() < r) sums.push_back({0.0, 0.0, 0.0});
      for (std::size_t k = 0; k < 3; ++k) sums[r - 1][k] += v.at(first_column + k);
    }
  }
  return sums;
}

// The reactions at time 0 are those of the start state. An unloaded cube whose top is pushed
// down by 1 % at once carries nothing before the first increment: its first history row and
// first result file show zero reactions, the first increment the uniaxial force E eps A = 100.
// The two stacked blocks with initial stresses (-10, -20, -30) and a weight that ramps up from
// zero press on their base with sigma_33 A = 30 at time 0; their free top does not hold these
// stresses, so after the first of four increments the base carries a quarter of the weight 40
// alone.
TEST(HistoryTables, IncrementZeroHoldsTheReactionsOfTheStartState) {
  {
    const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
    const std::string deck = m.deck_text() + R"(*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
*STEP, NAME=PRESS
*STATIC
 0.5, 1.0, 0.5, 0.5
*BOUNDARY
 XMIN, U1, 0.
 YMIN, U2, 0.
 ZMIN, U3, 0.
 ZMAX, U3, -0.01
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=ALL
 U, RF
*OUTPUT, PRINT
*NODE OUTPUT, NSET=ZMAX
 RF
*END STEP
)";
    const fs::path dir = scratch_directory("increment_zero_reactions");
    const run_result r = run_deck(dir, "press", deck);
    ASSERT_EQ(r.status, 0) << r.screen;
    const auto sums = summed_reactions(dir / "press-print-out", "ZMAX", 1);
    ASSERT_GE(sums.size(), 2u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(sums[0][k], 0.0) << k;
    EXPECT_NEAR(sums[1][2], 100.0, 1e-4);
    const auto entries = read_pvd(dir / "press.pvd");
    ASSERT_GE(entries.size(), 2u);
    const vtu_file start = read_vtu(dir / entries[0].second);
    for (const double f : start.point("Reaction force").values) EXPECT_EQ(f, 0.0);
    double top = 0.0;
    const vtu_file next = read_vtu(dir / entries[1].second);
    for (std::size_t n = 0; n < static_cast<std::size_t>(next.n_points); ++n)
      if (next.points.at(n, 2) > 0.5) top += next.point("Reaction force").at(n, 2);
    EXPECT_NEAR(top, 100.0, 1e-3);
  }
  {
    std::string deck = two_step_deck();
    deck.insert(deck.find("*STEP, NAME=LOAD"), "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -10., -20., -30.\n");
    const std::size_t print = deck.find("*OUTPUT, PRINT\n");
    ASSERT_NE(print, std::string::npos);
    deck.insert(print + 15, "*NODE OUTPUT, NSET=BASE\n RF\n");
    const fs::path dir = scratch_directory("increment_zero_initial_reactions");
    const run_result r = run_deck(dir, "base", deck);
    ASSERT_EQ(r.status, 0) << r.screen;
    const auto sums = summed_reactions(dir / "base-print-out", "BASE", 1);
    ASSERT_GE(sums.size(), 2u);
    EXPECT_NEAR(sums[0][0], 0.0, 1e-9);
    EXPECT_NEAR(sums[0][1], 0.0, 1e-9);
    EXPECT_NEAR(sums[0][2], -30.0, 1e-5);
    EXPECT_NEAR(sums[1][2], -10.0, 1e-4);
  }
}

// The first row and the first result file hold the reactions of the start state, the same in
// both, in every step kind. A column 1 x 4 of density 2 under g = 10 (weight 80 per unit depth).
// Without initial stresses the column has solved no load before its first increment: a body
// force applied at once (INSTANT, tilted: 40 across and 80 down in all) gives no reaction at time
// 0, and the base carries it after the first increment. With geostatic initial stresses in
// equilibrium with the weight, the base carries the weight from time 0 on, whether the first step
// is geostatic, static or dynamic (HHT, no initial pass), and a second body force that ramps up
// from zero adds nothing at time 0 (each body force at its own value of time 0).
TEST(HistoryTables, IncrementZeroReactionsOfLoadsAppliedAtOnce) {
  struct start_case {
    const char* name;
    bool stressed;     // geostatic initial stresses, sides held across
    const char* step;  // procedure block
    std::string loads;
    std::array<double, 2> at_zero, at_end;  // summed base reactions RF1, RF2 (NaN: shared with the sides)
  };
  const std::string gravity = "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n";
  const start_case cases[] = {
      {"unstressed_instant", false, "*STATIC\n 0.5, 1., 0.5, 0.5\n",
       "*BODYFORCE, INSTANT\n SOIL, GRAV, 11.180339887498949, 0.4472135954999579, -0.8944271909999159, 0.\n",
       {0.0, 0.0}, {40.0, -80.0}},
      {"geostatic_start", true, "*GEOSTATIC\n", gravity, {0.0, -80.0}, {0.0, -80.0}},
      {"stressed_static", true, "*STATIC\n 0.5, 1., 0.5, 0.5\n", gravity, {0.0, -80.0}, {0.0, -80.0}},
      {"stressed_dynamic", true, "*DYNAMIC\n 0.01, 0.02, 0.01, 0.01\n*HHT=-0.1\n", gravity, {0.0, -80.0},
       {0.0, -80.0}},
      {"stressed_two_forces", true, "*STATIC\n 0.5, 1., 0.5, 0.5\n",
       gravity + "*BODYFORCE, RAMP\n SOIL, GRAV, 5., 1., 0., 0.\n", {0.0, -80.0}, {std::nan(""), -80.0}}};
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const mesh_ty m = build_block(topology::quad4, "U4-SOLID", {1, 4, 0}, box_placement({1, 4, 0}, {1.0, 4.0, 0.0}));
    std::string deck = m.deck_text() +
                       "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n"
                       " 1000., 0.25\n*DENSITY\n 2.\n";
    if (c.stressed) deck += "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 4., 0., 0., -80., 0.25, 0.25\n";
    deck += std::string("*STEP, NAME=FIRST\n") + c.step + "*BOUNDARY\n YMIN, U1, 0.\n YMIN, U2, 0.\n" +
            (c.stressed ? " XMIN, U1, 0.\n XMAX, U1, 0.\n" : "") +
            c.loads +
            "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, RF\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=YMIN\n"
            " RF\n*END STEP\n";
    const std::string job = std::string("start_") + c.name;
    const fs::path dir = run_deck_or_throw(job, deck);
    const auto rows = summed_reactions(dir / (job + "-print-out"), "YMIN", 1);
    ASSERT_GE(rows.size(), 2u);
    const vtu_file start = result_at(dir, job, 0.0);
    std::array<double, 2> field{};
    for (std::size_t p = 0; p < static_cast<std::size_t>(start.n_points); ++p)
      if (start.points.at(p, 1) == 0.0)
        for (std::size_t k = 0; k < 2; ++k) field[k] += start.point("Reaction force").at(p, k);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(rows.front()[k], c.at_zero[k], 1e-5) << "history RF" << k + 1;
      EXPECT_NEAR(field[k], c.at_zero[k], 1e-5) << "field RF" << k + 1;
      if (!std::isnan(c.at_end[k])) {
        EXPECT_NEAR(rows.back()[k], c.at_end[k], 1e-4) << "end RF" << k + 1;
      }
    }
  }
}

// The same for a coupled element: the consolidation example without its geostatic step starts
// loading at once. Its first frame holds the hydrostatic pore pressure 10 |y| at the pressure
// nodes (the other nodes carry none and show 0), the geostatic effective stresses 10.3125 y
// (vertical) and half of it (horizontal), linear in y and so exact at every point, and no
// displacement.
TEST(HistoryTables, IncrementZeroOfACoupledModel) {
  std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "clay_consolidation.inp");
  const std::size_t b = deck.find("*STEP, NAME=GEOSTATIC");
  const std::size_t e = deck.find("*END STEP\n", b);
  ASSERT_NE(e, std::string::npos);
  deck.erase(b, e + 10 - b);
  const fs::path dir = scratch_directory("increment_zero_coupled");
  const run_result r = run_deck(dir, "coupled", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const auto entries = read_pvd(dir / "coupled.pvd");
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 0.0);
  const vtu_file f = read_vtu(dir / entries[0].second);
  for (const double u : f.point("Displacement").values) EXPECT_EQ(u, 0.0);
  int pressure_nodes = 0;
  for (int p = 0; p < f.n_points; ++p) {
    const double y = f.points.at(static_cast<std::size_t>(p), 1);
    const double pw = f.point("Pore water pressure").at(static_cast<std::size_t>(p));
    if (pw != 0.0) {
      ++pressure_nodes;
      EXPECT_NEAR(pw, -10.0 * y, 1e-5 * std::abs(y)) << p;
    }
  }
  EXPECT_GT(pressure_nodes, 10);
  // Cell values are the means over the points of the rectangular elements: the stress at the
  // centre, the mean of the element's nodes.
  for (int c = 0; c < f.n_cells; ++c) {
    const int from = c == 0 ? 0 : f.offsets[static_cast<std::size_t>(c - 1)];
    const int to = f.offsets[static_cast<std::size_t>(c)];
    double y = 0.0;
    for (int k = from; k < to; ++k) y += f.points.at(static_cast<std::size_t>(f.connectivity[static_cast<std::size_t>(k)]), 1);
    y /= to - from;
    // Six digits in the ASCII files.
    const double vertical = 10.3125 * y;
    EXPECT_NEAR(f.cell("Stress 22").at(static_cast<std::size_t>(c)), vertical, 1e-5 * std::abs(vertical)) << c;
    EXPECT_NEAR(f.cell("Stress 11").at(static_cast<std::size_t>(c)), 0.5 * vertical, 1e-5 * std::abs(vertical)) << c;
  }
  // The first increment loads the footing: its state differs.
  const vtu_file next = read_vtu(dir / entries[1].second);
  double moved = 0.0;
  for (const double u : next.point("Displacement").values) moved = std::max(moved, std::abs(u));
  EXPECT_GT(moved, 1e-6);
}

// The dynamic forces saved with the restart data return as loads of a step with nodal dynamic
// forces: after a static first step they are zero, and the restarted step ends where the whole
// run does.
TEST(RestartRuns, SavedDynamicForcesOfAStaticStepAddNothing) {
  const fs::path dir = scratch_directory("restart_dynamic_forces");
  const run_result a = run_deck(dir, "whole", two_step_deck());
  ASSERT_EQ(a.status, 0) << a.screen;
  std::ofstream(dir / "cont.inp") << two_step_deck("*RESTARTREAD, STEP=1\n", "*NODAL DYNAMIC FORCE\n ALL\n");
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen;
  const vtu_file wa = last_result(dir, "whole");
  const vtu_file wb = last_result(dir, "cont");
  const std::vector<double>& ua = wa.point("Displacement").values;
  const std::vector<double>& ub = wb.point("Displacement").values;
  ASSERT_EQ(ua.size(), ub.size());
  double scale = 0.0;
  for (const double x : ua) scale = std::max(scale, std::abs(x));
  for (std::size_t i = 0; i < ua.size(); ++i) EXPECT_TRUE(close(ua[i], ub[i], scale)) << i;
}

TEST(RestartRuns, RestartedRunEndsWhereTheWholeRunEnds) {
  const fs::path dir = scratch_directory("restart_runs");
  const run_result a = run_deck(dir, "whole", two_step_deck());
  ASSERT_EQ(a.status, 0) << a.screen;
  EXPECT_TRUE(fs::exists(dir / "whole_restart" / "_node_12_step_1.dat"));
  EXPECT_TRUE(fs::exists(dir / "whole_restart" / "_F_DYN_step_1.dat"));
  EXPECT_FALSE(fs::exists(dir / "whole_restart" / "_node_1_step_2.dat"));

  std::ofstream(dir / "cont.inp") << two_step_deck("*RESTARTREAD, STEP=1\n");
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen;
  // Only step 2 runs, from the time step 1 ended at.
  const auto entries = read_pvd(dir / "cont.pvd");
  ASSERT_FALSE(entries.empty());
  EXPECT_DOUBLE_EQ(entries.front().first, 1.0);
  for (const auto& [t, file] : entries) EXPECT_NE(file.find("cont-2-"), std::string::npos) << file;

  const vtu_file wa = last_result(dir, "whole");
  const vtu_file wb = last_result(dir, "cont");
  const std::vector<double>& ua = wa.point("Displacement").values;
  const std::vector<double>& ub = wb.point("Displacement").values;
  ASSERT_EQ(ua.size(), ub.size());
  double u_scale = 0.0;
  for (const double x : ua) u_scale = std::max(u_scale, std::abs(x));
  for (std::size_t i = 0; i < ua.size(); ++i) EXPECT_TRUE(close(ua[i], ub[i], u_scale)) << i << " " << ua[i] << " " << ub[i];
  // Stresses relative to the largest stress component (the shear stresses are round-off).
  const char* stresses[] = {"Stress 11", "Stress 22", "Stress 33", "Stress 12", "Stress 13", "Stress 23"};
  double s_scale = 0.0;
  for (const char* s : stresses)
    for (const double x : wa.cell(s).values) s_scale = std::max(s_scale, std::abs(x));
  ASSERT_GT(s_scale, 1.0);
  for (const char* s : stresses) {
    const std::vector<double>& sa = wa.cell(s).values;
    const std::vector<double>& sb = wb.cell(s).values;
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i)
      EXPECT_TRUE(close(sa[i], sb[i], s_scale)) << s << " " << i << " " << sa[i] << " " << sb[i];
  }

  // A restart of the same job keeps the directory it reads and replaces the files of the step
  // it writes (run twice: no file grows).
  std::ofstream(dir / "whole.inp") << two_step_deck("*RESTARTREAD, STEP=1\n", "*RESTARTWRITE\n");
  for (int run = 0; run < 2; ++run) {
    const run_result c = run_program(dir, {"inp=whole", "out=whole", "oldjob=whole", "ncpus=1"});
    ASSERT_EQ(c.status, 0) << c.screen;
  }
  EXPECT_EQ(lines_of(slurp(dir / "whole_restart" / "_node_12_step_2.dat")).size(), 13u);
  EXPECT_EQ(slurp(dir / "whole_restart" / "_node_12_step_1.dat").substr(0, 18), "    0.10000000E+01");
}

// A staged deck in which later steps read what earlier ones left (2D, four elements): GRAVITY
// settles the block with its right side WALL held; HOLD loads the top and saves the wall's
// reaction forces; RELEASE frees the wall, resets the displacements and ramps the saved forces
// from 1 to 0 in four increments, so the wall moves out gradually; SHAKE drops the load in a
// Hilber-Hughes-Taylor step, which weighs the external and element forces of the step before in
// its first increment; RELOAD puts it back in a dynamic step that starts with its initial
// accelerations from the state before it. Every step writes restart data.
std::string staged_deck(const std::string& model_lines = "") {
  const std::string supports = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n LEFT, U1, 0.0\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n"
                             "*ELEMENT OUTPUT, ELSET=SOIL\n S\n*RESTARTWRITE\n*END STEP\n";
  return model_lines + R"(*NODE
 1, 0., 0.
 2, 1., 0.
 3, 2., 0.
 4, 0., 1.
 5, 1., 1.
 6, 2., 1.
 7, 0., 2.
 8, 1., 2.
 9, 2., 2.
*ELEMENT, TYPE=U4-SOLID
 1, 1, 2, 5, 4
 2, 2, 3, 6, 5
 3, 4, 5, 8, 7
 4, 5, 6, 9, 8
*NSET, NSET=BASE
 1, 2, 3
*NSET, NSET=LEFT
 1, 4, 7
*NSET, NSET=WALL
 6, 9
*NSET, NSET=ALL, GENERATE
 1, 9, 1
*ELSET, ELSET=SOIL, GENERATE
 1, 4, 1
*ELSET, ELSET=LOADED
 3
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
*AMPLITUDE, NAME=DOWN, TYPE=TABULAR
 0.0, 1.0, 1.0, 0.0
*STEP, NAME=GRAVITY
*STATIC
 0.5, 1.0, 0.5, 0.5
)" + supports + " WALL, U1, 0.0\n*BODYFORCE, RAMP\n SOIL, GRAV, 10., 0., -1., 0.\n" + output +
         "*STEP, NAME=HOLD\n*STATIC\n 0.5, 1.0, 0.5, 0.5\n" + supports +
         " WALL, U1, 0.0\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*DLOAD, RAMP\n LOADED, P3, 50.\n"
         "*SAVE REACTION FORCE\n WALL, 1\n" + output +
         "*STEP, NAME=RELEASE\n*STATIC\n 0.25, 1.0, 0.25, 0.25\n" + supports +
         "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*DLOAD, INSTANT\n LOADED, P3, 50.\n"
         "*REACTION FORCE, AMPLITUDE=DOWN\n WALL, 1\n*RESET\n DISPLACEMENT\n" + output +
         "*STEP, NAME=SHAKE\n*DYNAMIC\n 0.01, 0.04, 0.01, 0.01\n*HHT, ALPHA=-0.1\n" + supports +
         "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*DLOAD, INSTANT\n LOADED, P3, 20.\n" + output +
         "*STEP, NAME=RELOAD\n*DYNAMIC, INITIAL\n 0.01, 0.03, 0.01, 0.01\n*HHT\n" + supports +
         "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*DLOAD, INSTANT\n LOADED, P3, 50.\n" + output;
}

// Every frame of a run by its time; of frames at the same time the last.
std::map<double, vtu_file> frames_by_time(const fs::path& dir, const std::string& job) {
  std::map<double, vtu_file> frames;
  for (const auto& [t, file] : read_pvd(dir / (job + ".pvd"))) frames.insert_or_assign(t, read_vtu(dir / file));
  return frames;
}

// The first row of a restarted run, written from the saved state, holds its reactions: those of
// the uninterrupted run's row at the same time (the base's share of the weight), not zeros.
TEST(RestartRuns, FirstRowHoldsTheReactionsOfTheSavedState) {
  const std::string top = "*NODE OUTPUT, NSET=TOP\n U\n", base = "*NODE OUTPUT, NSET=BASE\n RF\n";
  std::string deck = two_step_deck();
  for (std::size_t p = 0; (p = deck.find(top, p)) != std::string::npos; p += top.size() + base.size())
    deck.insert(p + top.size(), base);
  const fs::path dir = scratch_directory("restart_reactions");
  const run_result a = run_deck(dir, "whole", deck);
  ASSERT_EQ(a.status, 0) << a.screen;
  std::ofstream(dir / "cont.inp") << "*RESTARTREAD, STEP=1\n" + deck;
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen;
  const std::vector<std::vector<double>> whole = print_rows(dir / "whole-print-out" / "BASE_node_1.dat");
  const std::vector<std::vector<double>> cont = print_rows(dir / "cont-print-out" / "BASE_node_1.dat");
  ASSERT_EQ(whole.size(), 7u);  // time 0, four increments of step 1, two of step 2
  ASSERT_EQ(cont.size(), 3u);   // the saved state at time 1, two increments
  ASSERT_EQ(cont[0].size(), 4u);
  EXPECT_DOUBLE_EQ(cont[0][0], 1.0);
  EXPECT_GT(std::abs(whole[4][3]), 1.0);  // the base carries its share of the weight
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(cont[0][i], whole[4][i], 1e-6 * std::abs(whole[4][3])) << i;
}

TEST(RestartRuns, RestartAtEveryStepEndContinuesAsTheWholeRun) {
  const fs::path dir = scratch_directory("restart_staged");
  const run_result a = run_deck(dir, "whole", staged_deck());
  ASSERT_EQ(a.status, 0) << a.screen;
  const std::map<double, vtu_file> whole = frames_by_time(dir, "whole");
  // The saved reactions come off gradually: a quarter of the wall's release per increment.
  const double wall_end = whole.at(3.0).point("Displacement").at(8, 0);
  ASSERT_GT(wall_end, 1e-4);
  EXPECT_NEAR(whole.at(2.25).point("Displacement").at(8, 0) / wall_end, 0.25, 1e-6);

  const char* fields[] = {"Displacement", "Stress 11", "Stress 22", "Stress 12"};
  std::map<std::string, double> scale;
  for (const auto& [t, f] : whole)
    for (const char* name : fields) {
      const vtk_array& x = name[0] == 'D' ? f.point(name) : f.cell(name);
      for (const double y : x.values) scale[name] = std::max(scale[name], std::abs(y));
    }
  for (int step = 1; step <= 4; ++step) {
    const std::string job = "cont" + std::to_string(step);
    std::ofstream(dir / (job + ".inp")) << staged_deck("*RESTARTREAD, STEP=" + std::to_string(step) + "\n");
    const run_result b = run_program(dir, {"inp=" + job, "out=" + job, "oldjob=whole", "ncpus=1"});
    ASSERT_EQ(b.status, 0) << b.screen;
    const std::map<double, vtu_file> cont = frames_by_time(dir, job);
    ASSERT_FALSE(cont.empty());
    EXPECT_NEAR(whole.rbegin()->first, cont.rbegin()->first, 1e-9) << job;
    for (const auto& [t, f] : cont) {
      // The restart data hold the time to ten significant digits.
      const auto it = whole.lower_bound(t - 1e-9);
      ASSERT_TRUE(it != whole.end() && std::abs(it->first - t) < 1e-9)
          << job << " writes a frame at " << t << " that the whole run does not";
      for (const char* name : fields) {
        const vtk_array& x = name[0] == 'D' ? it->second.point(name) : it->second.cell(name);
        const vtk_array& y = name[0] == 'D' ? f.point(name) : f.cell(name);
        ASSERT_EQ(x.values.size(), y.values.size());
        // The result files hold six significant digits.
        for (std::size_t i = 0; i < x.values.size(); ++i)
          EXPECT_LE(std::abs(x.values[i] - y.values[i]), 1e-5 * std::abs(x.values[i]) + 1e-7 * scale[name])
              << job << " t = " << t << " " << name << " " << i << ": " << x.values[i] << " " << y.values[i];
      }
    }
  }
}

// Two stacked quadrilaterals of `type` held at the sides and the base, loaded on top in three
// steps of `kind` (the load ramped in the first, raised at once in the third); step 2 writes
// restart data. The coupled types drain at the top.
std::string family_deck(const std::string& type, const std::string& kind, const std::string& model_lines = "") {
  const bool solid = type.find("SOLID") != std::string::npos;
  const bool pressure = type.find("P4") != std::string::npos;
  const bool water = !solid && type.find("U4", 2) != std::string::npos;
  std::string deck = model_lines + "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 0., 1.\n 4, 1., 1.\n 5, 0., 2.\n 6, 1., 2.\n"
                     "*ELEMENT, TYPE=" + type + "\n 1, 1, 2, 4, 3\n 2, 3, 4, 6, 5\n"
                     "*NSET, NSET=ALL, GENERATE\n 1, 6, 1\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 5, 6\n"
                     "*ELSET, ELSET=SOIL\n 1, 2\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n";
  deck += solid ? "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.3\n*DENSITY\n 2.0\n"
                : "*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.3\n*DENSITY\n 2.65, 1.0\n"
                  "*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-6\n"
                  "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n";
  std::string supports = "*BOUNDARY\n BASE, U2, 0.\n ALL, U1, 0.\n";
  if (water) supports += " BASE, W2, 0.\n ALL, W1, 0.\n";
  if (pressure) supports += " TOP, PW, 0.\n";
  const std::string output = std::string("*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U") +
                             (water ? ", UW" : "") + (pressure ? ", PW" : "") + "\n";
  const std::string times = kind == "*STATIC"      ? "\n 0.25, 1.0, 0.25, 0.25\n"
                            : kind == "*TRANSIENT" ? "\n 0.01, 0.04, 0.01, 0.01\n"
                                                   : "\n 0.001, 0.004, 0.001, 0.001\n*HHT, ALPHA=-0.1\n";
  const char* steps[][3] = {{"ONE", "RAMP", "-5."}, {"TWO", "INSTANT", "-5."}, {"THREE", "INSTANT", "-8."}};
  for (const auto& [name, how, load] : steps)
    deck += "*STEP, NAME=" + std::string(name) + ", INC=100\n" + kind + times + supports + "*CLOAD, " + how +
            "\n TOP, 2, " + load + "\n" + output + (std::string(name) == "TWO" ? "*RESTARTWRITE\n" : "") +
            "*END STEP\n";
  return deck;
}

// A run restarted after step 2 of 3 continues as the uninterrupted one, for u-p, U-U and u-p-U
// elements in static, consolidation and Hilber-Hughes-Taylor steps (solid elements: the staged
// deck above): the restart data carry the rates of the pore pressures and the water
// displacements with their rates. The binary result files hold the numbers; the restart files
// eight significant digits.
TEST(RestartRuns, EveryFamilyAndStepKindContinuesAsTheWholeRun) {
  const struct {
    const char* type;
    const char* kind;
  } cases[] = {{"U4P4-SAT", "*STATIC"}, {"U4P4-SAT", "*TRANSIENT"},   {"U4P4-SAT", "*DYNAMIC"},
               {"U4U4", "*TRANSIENT"},  {"U4U4", "*DYNAMIC"},         {"U4P4U4-SAT", "*TRANSIENT"},
               {"U4P4U4-SAT", "*DYNAMIC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.kind);
    const fs::path dir = scratch_directory(std::string("restart_family_") + c.type + "_" + (c.kind + 1));
    const run_result a = run_deck(dir, "whole", family_deck(c.type, c.kind));
    ASSERT_EQ(a.status, 0) << a.screen << slurp(dir / "whole.log");
    std::ofstream(dir / "cont.inp") << family_deck(c.type, c.kind, "*RESTARTREAD, STEP=2\n");
    const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
    ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "cont.log");
    const std::map<double, vtu_file> whole = frames_by_time(dir, "whole");
    const std::map<double, vtu_file> cont = frames_by_time(dir, "cont");
    ASSERT_EQ(cont.size(), 5u);  // the saved state and four increments
    for (const auto& [t, f] : cont) {
      const auto it = whole.lower_bound(t - 1e-9);
      ASSERT_TRUE(it != whole.end() && std::abs(it->first - t) < 1e-9) << t;
      ASSERT_FALSE(f.point_data.empty());
      for (const auto& [name, x] : f.point_data) {
        const vtk_array& y = it->second.point(name);
        ASSERT_EQ(x.values.size(), y.values.size()) << name;
        double scale = 0.0;
        for (const double v : y.values) scale = std::max(scale, std::abs(v));
        for (std::size_t i = 0; i < x.values.size(); ++i)
          EXPECT_LE(std::abs(x.values[i] - y.values[i]), 1e-7 * scale) << "t = " << t << " " << name << " " << i;
      }
    }
  }
}

// The deck with the data lines of its first block under `keyword` ("*NODE", "*ELEMENT") in
// reverse order: the same labels, coordinates, connectivity and sets.
std::string reversed_block(const std::string& deck, const std::string& keyword) {
  const std::size_t head = deck.find(keyword);
  const std::size_t begin = deck.find('\n', head) + 1;
  std::size_t end = begin;
  std::vector<std::string> lines;
  while (end < deck.size() && deck[end] != '*') {
    const std::size_t next = deck.find('\n', end) + 1;
    lines.push_back(deck.substr(end, next - end));
    end = next;
  }
  std::string block;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) block += *it;
  return deck.substr(0, begin) + block + deck.substr(end);
}

// Position in `b` of every point of `a` (by its coordinates) or cell of `a` (by the mean of its
// points' coordinates): the two runs' files list the same mesh in different orders.
std::vector<std::size_t> matching_points(const vtu_file& a, const vtu_file& b, bool cells) {
  const auto centre = [cells](const vtu_file& f, std::size_t k) {
    std::array<double, 3> x{};
    if (!cells) {
      for (int c = 0; c < 3; ++c) x[static_cast<std::size_t>(c)] = f.points.at(k, c);
      return x;
    }
    const int first = k == 0 ? 0 : f.offsets[k - 1], last = f.offsets[k];
    for (int p = first; p < last; ++p)
      for (int c = 0; c < 3; ++c)
        x[static_cast<std::size_t>(c)] += f.points.at(static_cast<std::size_t>(f.connectivity[static_cast<std::size_t>(p)]), c) /
                                          (last - first);
    return x;
  };
  const std::size_t n = static_cast<std::size_t>(cells ? a.n_cells : a.n_points);
  std::vector<std::size_t> to(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const std::array<double, 3> x = centre(a, i), y = centre(b, j);
      if (std::abs(x[0] - y[0]) + std::abs(x[1] - y[1]) + std::abs(x[2] - y[2]) < 1e-6) to[i] = j;
    }
  return to;
}

// The nodes and elements of a column of four plane elements, 1 wide and 1 high (nodes 1 .. 10,
// elements 1 .. 4), with `extra_nodes` among the node lines.
std::string four_element_column(const std::string& model_lines, const std::string& extra_nodes = "") {
  std::string deck = model_lines + "*NODE\n";
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 1; ++i) deck += " " + std::to_string(2 * j + i + 1) + ", " + num(i) + ", " + num(0.25 * j) + "\n";
  deck += extra_nodes + "*ELEMENT, TYPE=U4-SOLID\n";
  for (int j = 0; j < 4; ++j)
    deck += " " + std::to_string(j + 1) + ", " + std::to_string(2 * j + 1) + ", " + std::to_string(2 * j + 2) + ", " +
            std::to_string(2 * j + 4) + ", " + std::to_string(2 * j + 3) + "\n";
  return deck;
}

// A column of four plane elements under a load set on at once, in two explicit steps, the first
// writing restart data.
std::string explicit_column(const std::string& model_lines = "") {
  std::string deck = four_element_column(model_lines);
  deck += "*NSET, NSET=ALL, GENERATE\n 1, 10, 1\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 9, 10\n"
          "*ELSET, ELSET=SOIL, GENERATE\n 1, 4, 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
          "*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.3\n*DENSITY\n 2.0\n";
  for (const char* name : {"ONE", "TWO"})
    deck += "*STEP, NAME=" + std::string(name) + ", INC=100000\n*EXPLICITDYNAMIC\n 0.001, 0.02\n"
            "*BOUNDARY\n BASE, U2, 0.\n ALL, U1, 0.\n*CLOAD, INSTANT\n TOP, 2, -5.\n"
            "*OUTPUT, FIELD, VTK, BINARY\n*FREQUENCY=4\n*NODE OUTPUT, NSET=ALL\n U, V\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n" +
            (std::string(name) == "ONE" ? "*RESTARTWRITE\n" : "") + "*END STEP\n";
  return deck;
}

// A restart maps the saved state to the nodes and elements of the same labels: a continued run
// whose deck lists its nodes or its elements in reverse order continues as the uninterrupted run
// of the deck as written, in static steps with saved reactions and dynamic ones, for coupled
// elements (their pressures and water displacements in other equations), and in explicit steps.
TEST(RestartRuns, DeckWithItsLinesInAnotherOrderContinuesAsTheWholeRun) {
  const struct {
    const char* name;
    std::string (*deck)(const std::string&);
    int step;  // the step to restart from
  } cases[] = {
      {"staged", [](const std::string& m) { return staged_deck(m); }, 2},
      {"staged_hht", [](const std::string& m) { return staged_deck(m); }, 3},
      {"upp_transient", [](const std::string& m) { return family_deck("U4P4-SAT", "*TRANSIENT", m); }, 2},
      {"upu_dynamic", [](const std::string& m) { return family_deck("U4P4U4-SAT", "*DYNAMIC", m); }, 2},
      {"explicit", [](const std::string& m) { return explicit_column(m); }, 1},
  };
  for (const auto& c : cases) {
    const fs::path dir = scratch_directory(std::string("restart_reordered_") + c.name);
    const run_result a = run_deck(dir, "whole", c.deck(""));
    ASSERT_EQ(a.status, 0) << c.name << a.screen;
    const std::map<double, vtu_file> whole = frames_by_time(dir, "whole");
    for (const char* keyword : {"*NODE", "*ELEMENT"}) {
      SCOPED_TRACE(std::string(c.name) + " " + keyword + " lines reversed");
      const std::string restart_line = "*RESTARTREAD, STEP=" + std::to_string(c.step) + "\n";
      std::ofstream(dir / "cont.inp") << reversed_block(c.deck(restart_line), keyword);
      const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
      ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "cont.log");
      const std::map<double, vtu_file> cont = frames_by_time(dir, "cont");
      ASSERT_GE(cont.size(), 3u);
      for (const auto& [t, f] : cont) {
        const auto it = whole.lower_bound(t - 1e-9);
        ASSERT_TRUE(it != whole.end() && std::abs(it->first - t) < 1e-9) << t;
        for (const bool cells : {false, true}) {
          const std::vector<std::size_t> to = matching_points(it->second, f, cells);
          const std::map<std::string, vtk_array>& arrays = cells ? it->second.cell_data : it->second.point_data;
          ASSERT_TRUE(cells || !arrays.empty());  // the family decks write no element output
          for (const auto& [name, x] : arrays) {
            const vtk_array& y = cells ? f.cell(name) : f.point(name);
            ASSERT_EQ(x.values.size(), y.values.size()) << name;
            double scale = 0.0;
            for (const double v : x.values) scale = std::max(scale, std::abs(v));
            for (std::size_t i = 0; i < to.size(); ++i) {
              ASSERT_LT(to[i], to.size()) << name << " has no match for " << i;
              for (int k = 0; k < x.ncomp; ++k)
                EXPECT_LE(std::abs(x.at(i, k) - y.at(to[i], k)), 1e-6 * scale) << "t = " << t << " " << name << " " << i;
            }
          }
        }
      }
    }
  }
}

// A continued run whose deck holds another mesh than the saved one stops, naming the first
// difference: a node moved, the nodes of an element, the members of a set, the element type.
TEST(RestartRuns, DeckOfAnotherMeshStopsNamingTheDifference) {
  const fs::path dir = scratch_directory("restart_other_mesh");
  const std::string deck = family_deck("U4-SOLID", "*STATIC", "*RESTARTREAD, STEP=2\n");
  ASSERT_EQ(run_deck(dir, "base", family_deck("U4-SOLID", "*STATIC")).status, 0);
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string d = deck;
    d.replace(d.find(from), from.size(), to);
    return d;
  };
  // Every node at twice its height.
  const std::string taller = changed(" 3, 0., 1.\n 4, 1., 1.\n 5, 0., 2.\n 6, 1., 2.\n",
                                     " 3, 0., 2.\n 4, 1., 2.\n 5, 0., 4.\n 6, 1., 4.\n");
  const struct {
    const char* name;
    std::string deck;
    const char* message;
  } cases[] = {
      {"moved", changed(" 5, 0., 2.\n", " 5, 0., 2.5\n"), "node 5 lies at (0, 2.5) in the deck, at (0, 2) in the saved model."},
      {"taller", taller, "node 3 lies at (0, 2) in the deck, at (0, 1) in the saved model."},
      {"nodes", changed(" 2, 3, 4, 6, 5\n", " 2, 3, 4, 5, 6\n"),
       "element 2 has the nodes 3, 4, 5, 6 in the deck, 3, 4, 6, 5 in the saved model."},
      {"set", changed("*NSET, NSET=BASE\n 1, 2\n", "*NSET, NSET=BASE\n 1\n"),
       "node set BASE holds node 2 in the saved model, not in the deck."},
      {"type", changed("TYPE=U4-SOLID", "TYPE=U4-SOLID-AX"), "element 1 is of type U4-SOLID-AX in the deck, of type U4-SOLID in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "cont.inp") << c.deck;
    const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=base", "ncpus=1"});
    EXPECT_EQ(r.status, 1);
    const std::string log = joined_log(dir / "cont.log");
    EXPECT_NE(log.find("The restart set of step 2 in base_restart was written for another model: " + std::string(c.message)),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(dir / "cont.pvd") && !frames_by_time(dir, "cont").empty()) << "results written";
  }
}

// A column of four plane elements whose top turns as a rigid body about a reference node of its
// own above it (R3 to 0.05, then to 0.1 in a second step, NLGEOM), its two sides tied in U2 by a
// penalty; the first step writes restart data.
std::string turned_top_column(const std::string& model_lines = "") {
  std::string deck = four_element_column(model_lines, " 99, 0.5, 1.25\n");
  deck += "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 9, 10\n*NSET, NSET=LEFT\n 3, 5, 7\n*NSET, NSET=RIGHT\n 4, 6, 8\n"
          "*NSET, NSET=REF\n 99\n*ELSET, ELSET=SOIL, GENERATE\n 1, 4, 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
          "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.3\n*DENSITY\n 2.0\n";
  for (const auto& [name, angle] : {std::pair{"ONE", "0.05"}, std::pair{"TWO", "0.1"}})
    deck += "*STEP, NAME=" + std::string(name) + ", NLGEOM, INC=100\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n"
            "*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n*BOUNDARY, AMPLITUDE=DEFAULT\n REF, U1, 0.\n REF, R3, " +
            std::string(angle) + "\n*RIGIDBODY, REFNODE=REF, NSET=TOP\n*EQUATION, EQUALDOF\n*PENALTY=1.0E4\n LEFT, RIGHT, U2\n"
            "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=REF\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n" +
            (std::string(name) == "ONE" ? "*RESTARTWRITE\n" : "") + "*END STEP\n";
  return deck;
}

// The continued run measures its first increment against the penalty forces of the ties as the
// uninterrupted run left them, so it takes the same path: every row of the second step, of the
// reference node and of the elements, agrees to the digits of the files. Measured against no
// earlier forces, the first increment took the ties' whole forces into its reference energy, was
// accepted after one iteration, and the reference node ended 23 % off.
TEST(RestartRuns, TurnedRigidTopWithTiedSidesContinuesAsTheWholeRun) {
  const fs::path dir = scratch_directory("restart_turned_top");
  ASSERT_EQ(run_deck(dir, "whole", turned_top_column()).status, 0) << slurp(dir / "whole.log");
  std::ofstream(dir / "cont.inp") << turned_top_column("*RESTARTREAD, STEP=1\n");
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "cont.log");
  for (const char* file : {"REF_node_99.dat", "SOIL_element_1.dat", "SOIL_element_4.dat"}) {
    SCOPED_TRACE(file);
    const std::vector<std::vector<double>> whole = print_rows(dir / "whole-print-out" / file);
    const std::vector<std::vector<double>> cont = print_rows(dir / "cont-print-out" / file);
    ASSERT_EQ(cont.size(), 11u);  // the saved state and ten increments
    for (const std::vector<double>& row : cont) {
      const auto same = std::find_if(whole.begin(), whole.end(), [&](const auto& r) { return std::abs(r[0] - row[0]) < 1e-9; });
      ASSERT_NE(same, whole.end()) << row[0];
      for (std::size_t c = 1; c < row.size(); ++c) {
        double scale = 0.0;
        for (const std::vector<double>& r : whole) scale = std::max(scale, std::abs(r[c]));
        EXPECT_NEAR(row[c], (*same)[c], 2e-5 * scale) << "t = " << row[0] << ", column " << c;
      }
    }
  }
}

// A restart of a step without a complete set says why: the step was never written (naming the
// steps that were), it was written by the particle exchange, or its writer was stopped.
TEST(RestartRuns, MissingSetNamesItsCause) {
  const fs::path dir = scratch_directory("restart_missing_set");
  ASSERT_EQ(run_deck(dir, "base", family_deck("U4-SOLID", "*STATIC")).status, 0);
  std::ofstream(dir / "cont.inp") << family_deck("U4-SOLID", "*STATIC", "*RESTARTREAD, STEP=1\n");
  const fs::path set = dir / "base_restart";
  const struct {
    const char* present;  // the file of step 1 left in the set
    const char* message;
  } cases[] = {
      {nullptr, "There is no restart data for step 1 in base_restart: it holds the restart data of step 2."},
      {"_F_DYN_step_1.dat", "The data of step 1 in base_restart was written by the particle exchange (*PFEMWRITE)"},
      {"_node_3_step_1.dat", "The restart set of step 1 in base_restart is incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.present ? c.present : "nothing");
    for (const auto& f : fs::directory_iterator(set))
      if (f.path().filename().string().ends_with("_step_1.dat")) fs::remove(f.path());
    if (c.present != nullptr) fs::copy_file(set / "_node_3_step_2.dat", set / c.present);
    const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=base", "ncpus=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(joined_log(dir / "cont.log").find(c.message), std::string::npos) << joined_log(dir / "cont.log");
  }
}

TEST(RestartRuns, DamagedSetStopsNamingTheFile) {
  const fs::path dir = scratch_directory("restart_damaged");
  ASSERT_EQ(run_deck(dir, "base", two_step_deck()).status, 0);
  std::ofstream(dir / "cont.inp") << two_step_deck("*RESTARTREAD, STEP=1\n");
  // A node file cut to nine values.
  {
    std::vector<std::string> l = lines_of(slurp(dir / "base_restart" / "_node_5_step_1.dat"));
    l.resize(9);
    std::ofstream out(dir / "base_restart" / "_node_5_step_1.dat");
    for (const std::string& s : l) out << s << '\n';
  }
  const run_result cut = run_program(dir, {"inp=cont", "out=cont", "oldjob=base", "ncpus=1"});
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(slurp(dir / "cont.log").find("_node_5_step_1.dat"), std::string::npos) << slurp(dir / "cont.log");
  // A set whose writer was stopped before its last file: every file there but the completion mark.
  ASSERT_EQ(run_deck(dir, "half", two_step_deck()).status, 0);
  ASSERT_TRUE(fs::remove(dir / "half_restart" / "_complete_step_1.dat"));
  const run_result half = run_program(dir, {"inp=cont", "out=cont", "oldjob=half", "ncpus=1"});
  EXPECT_EQ(half.status, 1);
  EXPECT_NE(joined_log(dir / "cont.log").find("The restart set of step 1 in half_restart is incomplete"),
            std::string::npos)
      << slurp(dir / "cont.log");
  // No restart directory at all.
  const run_result missing = run_program(dir, {"inp=cont", "out=cont", "oldjob=nothing", "ncpus=1"});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(slurp(dir / "cont.log").find("nothing_restart"), std::string::npos) << slurp(dir / "cont.log");
}

// A model of two hexahedra loaded by their weight in `increments` increments; `step_lines` go
// into its step (and a second step when `two_steps`).
std::string weight_deck(int increments, const std::string& step_lines, bool two_steps = false,
                        const std::string& model_lines = "") {
  const std::string dt = std::to_string(1.0 / increments);
  std::string deck = model_lines + two_hexahedra_mesh() + R"(*NSET, NSET=BASE
 1, 2, 3, 4
*ELSET, ELSET=SOIL, GENERATE
 1, 2, 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
)";
  const std::string step = "*STATIC\n " + dt + ", 1.0, " + dt + ", " + dt + R"(
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*BODYFORCE, RAMP
 SOIL, GRAV, 10., 0., 0., -1.
)";
  deck += "*STEP, NAME=ONE\n" + step + step_lines + "*END STEP\n";
  if (two_steps) deck += "*STEP, NAME=TWO\n" + step + "*RESTARTWRITE\n*END STEP\n";
  return deck;
}

TEST(SubmodelRuns, RunEveryThirdIncrementAndFailuresStop) {
  const fs::path dir = scratch_directory("submodel_runs");
  // The submodel program lies next to the running program.
  for (const char* name : {"radide", "radide_submodel"}) {
    std::error_code ec;
    fs::create_hard_link(RADIDE_BINARY, dir / name, ec);
    if (ec) fs::copy_file(RADIDE_BINARY, dir / name);
  }
  std::ofstream(dir / "master.inp") << weight_deck(7, "*SUBMODEL, STATEV, FREQUENCY=3\n");
  // The submodel reads the master state and runs one step further.
  std::ofstream(dir / "master_submodel.inp") << weight_deck(1, "", true, "*RESTARTREAD, STEP=1, SUBMODEL\n");
  const run_result r = run_program_file(dir / "radide", dir, {"inp=master", "out=master", "ncpus=1"});
  ASSERT_EQ(r.status, 0) << r.screen;
  // Seven increments: the loop passes the counters 0 to 6.
  for (int counter = 0; counter <= 7; ++counter) {
    const bool ran = counter == 0 || counter == 3 || counter == 6;
    EXPECT_EQ(fs::exists(dir / ("master_submodel_" + std::to_string(counter) + "_restart" + "/_node_1_step_2.dat")), ran)
        << counter;
  }
  EXPECT_TRUE(fs::exists(dir / "master_mastermodel_restart" / "_node_1_step_1_submodel.dat"));
  // The submodel runs on the master's threads.
  EXPECT_NE(slurp(dir / "master_submodel_3.log").find("Number of CPUs:           1\n"), std::string::npos);

  // A submodel deck that stops: the master stops with the submodel's exit status.
  std::ofstream(dir / "master_submodel.inp") << "*NO SUCH KEYWORD\n";
  const run_result failed = run_program_file(dir / "radide", dir, {"inp=master", "out=master", "ncpus=1"});
  EXPECT_NE(failed.status, 0);
  const std::string log = joined_log(dir / "master.log");
  EXPECT_NE(log.find("exit status 1"), std::string::npos) << log;
}

// Two quadrilaterals of one part, pressed down 5 % between smooth walls into a uniform plastic
// Mohr-Coulomb state (c = 5, phi = 10 degrees); LOAD writes the particle-method exchange set.
std::string exchange_deck(const std::string& head, bool write, bool hold) {
  const std::string step_body = "*BOUNDARY\n B1.BASE, U2, 0.\n B1.LEFT, U1, 0.\n B1.RIGHT, U1, 0.\n B1.TOP, U2, -0.05\n"
                                "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=B1.TOP\n U, RF\n"
                                "*ELEMENT OUTPUT, ELSET=B1.SOIL\n S, VOID_RATIO, PLASTIC_POINTS\n";
  std::string deck = head + R"(*PART, NAME=BLOCK
*NODE
 1, 0., 0.
 2, 1., 0.
 3, 2., 0.
 4, 0., 1.
 5, 1., 1.
 6, 2., 1.
*ELEMENT, TYPE=U4
 1, 1, 2, 5, 4
 2, 2, 3, 6, 5
*NSET, NSET=BASE
 1, 2, 3
*NSET, NSET=TOP
 4, 5, 6
*NSET, NSET=LEFT
 1, 4
*NSET, NSET=RIGHT
 3, 6
*ELSET, ELSET=SOIL
 1, 2
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*END PART
*ASSEMBLY
*INSTANCE, NAME=B1, PART=BLOCK
*END INSTANCE
*END ASSEMBLY
*MATERIAL, NAME=SOIL
*MECHANICAL=MOHR-COULOMB
 10000., 0.3, 5.0, 0.1745, 0.0, 25.
*DENSITY
 2.0
*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS
 B1.SOIL, -50., -50., -50.
*INITIAL CONDITIONS, TYPE=STATEVARIABLES
 B1.SOIL, VOID_RATIO, 0.7
*STEP, NAME=LOAD
*STATIC
 0.1, 1.0, 1e-4, 0.1
)" + step_body + (write ? "*PFEMWRITE\n" : "") + "*END STEP\n";
  if (hold) deck += "*STEP, NAME=HOLD\n*STATIC\n 0.5, 1.0, 1e-4, 0.5\n" + step_body + "*END STEP\n";
  return deck;
}

TEST(ExchangeRuns, WrittenSetStartsTheNextRunInTheSameState) {
  const fs::path dir = scratch_directory("exchange_runs");
  const run_result a = run_deck(dir, "first", exchange_deck("", true, false));
  ASSERT_EQ(a.status, 0) << a.screen;
  for (const char* f : {"info", "dofs", "stress", "strain", "void_ratio", "defo_gradient", "statevs"})
    EXPECT_TRUE(fs::exists(dir / "first_restart" / (std::string("BLOCK_pfem_") + f + ".dat"))) << f;
  std::ofstream(dir / "second.inp") << exchange_deck("*PFEMREAD, STEP=1\n", false, true);
  const run_result b = run_program(dir, {"inp=second", "out=second", "oldjob=first", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen << joined_log(dir / "second.log");
  // The first frame of the second run is the state read, the last one that state held: both as
  // the first run ended, plastic at every point.
  const vtu_file end = last_result(dir, "first");
  const auto frames = read_pvd(dir / "second.pvd");
  ASSERT_FALSE(frames.empty());
  EXPECT_NEAR(frames.front().first, 1.0, 1e-12);
  for (const vtu_file& v : {read_vtu(dir / frames.front().second), last_result(dir, "second")}) {
    ASSERT_EQ(v.n_points, end.n_points);
    for (std::size_t i = 0; i < end.point("Displacement").values.size(); ++i)
      EXPECT_NEAR(v.point("Displacement").values[i], end.point("Displacement").values[i], 1e-12) << i;
    for (const char* c : {"Stress 11", "Stress 22", "Stress 33", "Stress 12", "mat-void_ratio", "mat-plastic_points"})
      for (std::size_t e = 0; e < 2; ++e) EXPECT_NEAR(v.cell(c).at(e), end.cell(c).at(e), 1e-9 + 1e-6 * std::abs(end.cell(c).at(e))) << c;
  }
  EXPECT_EQ(end.cell("mat-plastic_points").at(0), 1.0);
  EXPECT_LT(end.cell("Stress 22").at(0), end.cell("Stress 11").at(0) - 100.0);
  // Without oldjob= the run says what is missing.
  const run_result c = run_program(dir, {"inp=second", "out=third", "ncpus=1"});
  EXPECT_NE(c.status, 0);
  EXPECT_NE(joined_log(dir / "third.log").find("*PFEMREAD, STEP=1 continues an earlier job, but the command line names "
                                               "none: add oldjob=<earlier job>."),
            std::string::npos);
}

// A step resumed from a saved state starts with the reactions of that state, whichever files
// carry it: the first frame of the resumed run shows at the held top nodes the reactions the first
// run ended with (the exchange files hold no right-hand side: the reactions are those of the
// state's residual).
TEST(ExchangeRuns, ResumedStepStartsWithTheReactionsOfTheStateRead) {
  const struct {
    const char* job;
    const char* write;  // the keyword that saves the state
    const char* read;   // the keyword that reads it
  } cases[] = {{"resume_exchange", "*PFEMWRITE", "*PFEMREAD, STEP=1"},
               {"resume_restart", "*RESTART WRITE", "*RESTART READ, STEP=1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    std::string first = exchange_deck("", true, false);
    first.replace(first.find("*PFEMWRITE"), std::string_view("*PFEMWRITE").size(), c.write);
    const run_result a = run_deck(dir, "first", first);
    ASSERT_EQ(a.status, 0) << a.screen;
    std::ofstream(dir / "second.inp") << exchange_deck(std::string(c.read) + "\n", false, true);
    const run_result b = run_program(dir, {"inp=second", "out=second", "oldjob=first", "ncpus=1"});
    ASSERT_EQ(b.status, 0) << b.screen << joined_log(dir / "second.log");
    const vtu_file end = last_result(dir, "first");
    const auto frames = read_pvd(dir / "second.pvd");
    ASSERT_FALSE(frames.empty());
    const vtu_file start = read_vtu(dir / frames.front().second);
    double sum_end = 0.0, sum_start = 0.0;
    for (std::size_t top : {3u, 4u, 5u}) {
      sum_end += end.point("Reaction force").at(top, 1);
      sum_start += start.point("Reaction force").at(top, 1);
      EXPECT_NEAR(start.point("Reaction force").at(top, 1), end.point("Reaction force").at(top, 1),
                  1e-6 * std::abs(end.point("Reaction force").at(top, 1)))
          << top;
    }
    // The top is pressed down: it carries the vertical stress of the plastic state over its width.
    EXPECT_GT(std::abs(sum_end), 100.0);
    EXPECT_NEAR(sum_start, sum_end, 1e-6 * std::abs(sum_end));
  }
}

}  // namespace
}  // namespace radide::verify
