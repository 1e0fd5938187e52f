// History tables and step ends through the program: every requested name writes its values
// under its own titles (or is left out with a warning naming it), and a termination criterion
// ends the step in the state of the increment that met it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "verification/run_support.h"

namespace radide::verify {
namespace {

// One unit square of U4 on a roller base, its top moved down by `top` over the step with the
// given increment; `model` and `step` lines are added to the material and the step.
std::string square_deck(const std::string& step_options, double increment, const std::string& top,
                        const std::string& model, const std::string& step) {
  const std::string inc = std::to_string(increment);
  return R"(*NODE
 1, 0.0, 0.0
 2, 1.0, 0.0
 3, 1.0, 1.0
 4, 0.0, 1.0
*ELEMENT, TYPE=U4
 1, 1, 2, 3, 4
*NSET, NSET=BASE
 1, 2
*NSET, NSET=TOP
 3, 4
*NSET, NSET=FIX
 1
*ELSET, ELSET=SOIL
 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.0
*DENSITY
 2.0
)" + model + "*STEP, NAME=LOAD" + step_options + "\n*STATIC\n " + inc + ", 1.0, " + inc + ", " + inc + R"(
*BOUNDARY
 BASE, U2, 0.0
 FIX, U1, 0.0
*BOUNDARY, AMPLITUDE=DEFAULT
 TOP, U2, )" + top + "\n" + step + "*END STEP\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Values of a row by the titles of the title line above the rows ("Time" first).
double column(const std::vector<std::string>& titles, const std::vector<double>& row, const std::string& title) {
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return row.at(i);
  ADD_FAILURE() << "no column " << title;
  return std::nan("");
}

// Pulled by 0.01 in ten increments, the strain E22 reaches 0.0035 in increment 4 (0.004): the
// step ends there, at step time 0.4 with the top at 0.004, and the next step goes on from total
// time 0.4.
TEST(StepTermination, TheStepEndsInTheIncrementThatMetTheCriterion) {
  const std::string hold = R"(*STEP, NAME=HOLD
*STATIC
 0.5, 1.0, 0.5, 0.5
*BOUNDARY
 BASE, U2, 0.0
 FIX, U1, 0.0
*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 U
*END STEP
)";
  const std::string deck = square_deck(
      "", 0.1, "0.01", "",
      "*TERMINATION\n SOIL, E22, 0.0035\n*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=3\n*NODE OUTPUT, NSET=TOP\n U\n"
      "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=TOP\n U\n") + hold;
  const fs::path dir = run_deck_or_throw("termination", deck);
  const std::vector<std::vector<double>> rows = print_rows(dir / "termination-print-out" / "TOP_node_3.dat");
  ASSERT_EQ(rows.size(), 1u + 4u + 2u);
  EXPECT_NEAR(rows[4][0], 0.4, 1e-12);
  EXPECT_NEAR(rows[4][2], 0.004, 1e-12);  // U2 of the increment that met the criterion
  EXPECT_NEAR(rows[5][0], 0.9, 1e-12);    // the next step starts at total time 0.4
  // The last frame of the step is written (a step end, whatever the frequency) and shows it.
  EXPECT_NEAR(result_at(dir, "termination", 0.4).point("Displacement").at(2, 1), 0.004, 1e-12);
  // The status file shows the step time where the step ended.
  const std::string sta = slurp(dir / "termination.sta");
  const std::string load = sta.substr(0, sta.find("-> Step = HOLD"));
  EXPECT_NE(load.find("       4       1         0.4000         0.4000         0.1000"), std::string::npos) << load;
  EXPECT_EQ(load.find("         1.000    "), std::string::npos) << load;
}

// A step ended by its termination criterion closes as one that ran to its end: its command
// without FREQUENCY runs once, and the reactions it saves are those of its last increment, so
// that the next step, which frees the top and applies them, holds the top where the step left
// it. Pulled by 0.01 in ten increments: no criterion, a limit met in increment 5 (top 0.005), and
// one met only in the last increment.
TEST(StepTermination, TheStepClosesWithItsCommandsAndSavedReactions) {
  const std::string release = R"(*STEP, NAME=RELEASE
*STATIC
 1.0, 1.0, 1.0, 1.0
*BOUNDARY
 BASE, U2, 0.0
 FIX, U1, 0.0
*REACTION FORCE, INSTANT
 TOP, 2
*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 U
*END STEP
)";
  const struct {
    const char* name;
    const char* termination;
    double top;  // where the step ends and the next holds the top
  } cases[] = {{"closing_plain", "", 0.01}, {"closing_terminated", "*TERMINATION\n SOIL, E22, 0.0045\n", 0.005},
               {"closing_terminated_last", "*TERMINATION\n SOIL, E22, 0.0095\n", 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deck =
        square_deck("", 0.1, "0.01", "",
                    std::string(c.termination) +
                        "*EXECUTE COMMAND\n echo closed >> closing.txt\n*SAVE REACTION FORCE\n TOP, 2\n") +
        release;
    const fs::path dir = run_deck_or_throw(c.name, deck);
    EXPECT_EQ(lines_of(slurp(dir / "closing.txt")).size(), 1u);
    const std::vector<std::vector<double>> rows = print_rows(dir / (std::string(c.name) + "-print-out") / "TOP_node_3.dat");
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back()[2], c.top, 1e-9);
  }
}

// Element, integration-point and node tables of a square compressed by 5 % with NLGEOM: each
// title stands over one value, the updated positions are the reference positions moved by the
// displacements, the per-point blocks have one title per point, phantom stresses are written,
// and what the model lacks (pore pressures, a void ratio) or the program does not know (FOO) is
// left out with a warning.
TEST(HistoryTables, EveryRequestedNameWritesTitledColumns) {
  const std::string deck = square_deck(", NLGEOM", 0.5, "-0.05", "*PHANTOM ELASTICITY\n 100., 0.0\n", R"(*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 U, PW, RF
*ELEMENT OUTPUT, ELSET=SOIL
 COORDS, COORDS_UPD, COORDS_IGP, COORDS_IGP_UPD, S_IGP, PHANTOM-ELASTICITY, PHANTOM-VISCOSITY, VOID, FOO
*INTEGRATION POINT, ELSET=SOIL
 S_IGP, COORDS_IGP_UPD, VOID
)");
  const fs::path dir = run_deck_or_throw("history_columns", deck);
  const fs::path out = dir / "history_columns-print-out";
  const double g = 0.5 - 0.5 / std::sqrt(3.0);  // the lower Gauss coordinate
  const double squeeze = 1.0 - 0.05;            // vertical stretch at the end

  // Element table: 12 + 12 point positions, 3 + 3 centre values, 24 point stresses, 6 phantom
  // stresses; no phantom viscosity (the material has none), no VOID, nothing for FOO.
  const std::vector<std::string> element = lines_of(slurp(out / "SOIL_element_1.dat"));
  ASSERT_EQ(element.size(), 4u);
  const std::vector<std::string> titles = words_of(element[0]);
  ASSERT_EQ(titles.size(), 1u + 24 + 6 + 24 + 6);
  const std::vector<std::vector<double>> rows = print_rows(out / "SOIL_element_1.dat");
  for (const std::vector<double>& r : rows) EXPECT_EQ(r.size(), titles.size());
  const std::vector<double>& last = rows.back();
  EXPECT_NEAR(column(titles, last, "X2-IP1"), g, 1e-6);
  EXPECT_NEAR(column(titles, last, "X2_UPD-IP1"), g * squeeze, 1e-6);
  EXPECT_NEAR(column(titles, last, "X2_UPD-IP3"), (1.0 - g) * squeeze, 1e-6);
  EXPECT_NEAR(column(titles, last, "X2"), 0.5, 1e-6);
  EXPECT_NEAR(column(titles, last, "X2_UPD"), 0.5 * squeeze, 1e-6);
  const double s22 = column(titles, last, "STRESS22-IP4");
  EXPECT_LT(s22, 0.0);
  EXPECT_NEAR(column(titles, last, "STRESS22-IP1"), s22, 1e-6 * std::abs(s22));
  EXPECT_LT(column(titles, last, "STRESS-EL22"), 0.0);
  for (const std::string& t : titles) EXPECT_TRUE(t != "VOID" && t != "FOO" && t.find("VIS") == std::string::npos) << t;

  // Integration-point table: per point x1..x3, the updated positions and the stress.
  const std::vector<std::string> ip = lines_of(slurp(out / "SOIL_ip_1.dat"));
  ASSERT_EQ(ip.size(), 5u);
  const std::vector<std::string> ip_titles = words_of(ip[1]);
  ASSERT_EQ(ip_titles.size(), 1u + 4 * 12);
  EXPECT_EQ(ip_titles[5], "x2_upd");
  const std::vector<double> ip_last = last_print_row(out / "SOIL_ip_1.dat");
  ASSERT_EQ(ip_last.size(), ip_titles.size());
  EXPECT_NEAR(ip_last[2], g, 1e-6);
  EXPECT_NEAR(ip_last[5], g * squeeze, 1e-6);
  EXPECT_NEAR(ip_last[8], s22, 1e-6 * std::abs(s22));

  // Node table: no pore-pressure column on a model without pore pressures.
  EXPECT_EQ(words_of(lines_of(slurp(out / "TOP_node_3.dat"))[0]),
            (std::vector<std::string>{"Time", "U1", "U2", "U3", "RF1", "RF2", "RF3"}));
  for (const std::vector<double>& r : print_rows(out / "TOP_node_3.dat")) EXPECT_EQ(r.size(), 7u);

  const std::string log = joined_log(dir / "history_columns.log");
  for (const char* name : {"\"PW\"", "\"VOID\"", "\"FOO\""})
    EXPECT_NE(log.find(std::string("The output variable ") + name + " of the *OUTPUT, PRINT request of step LOAD"),
              std::string::npos)
        << name << "\n" << log;
}

// One element of a mixed-order coupled type, held, with a pore pressure linear in space
// prescribed at its corners (the nodes that carry the pressure): the node tables and the
// exported boundary routine of *OUTPUT, USER show it at every node, the mid-side nodes (which carry
// none of their own) the element's interpolation there, and every node table of the set has the
// same columns. 2D, axisymmetric and 3D; u-p and u-p-U.
TEST(HistoryTables, MidSideNodesOfMixedOrderTypesShowTheInterpolatedPorePressure) {
  using point = std::vector<double>;
  const struct {
    const char* type;
    std::vector<point> corners;
    std::vector<std::pair<int, int>> edges;  // the corners (1-based) of each mid-side node
    bool water_displacements = false;
  } cases[] = {
      {"U8P4-SAT", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
      {"U8P4-SAT-AX", {{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
      {"U6P3-SAT", {{0, 0}, {1, 0}, {0, 1}}, {{1, 2}, {2, 3}, {3, 1}}},
      {"U8P4U8-SAT", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, true},
      {"U10P4-SAT", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 4}, {3, 4}}},
      {"U20P8-SAT",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
       {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::size_t dim = c.corners.front().size();
    std::vector<point> nodes = c.corners;
    for (const auto& [a, b] : c.edges) {
      point m(dim);
      for (std::size_t d = 0; d < dim; ++d) m[d] = 0.5 * (c.corners[a - 1][d] + c.corners[b - 1][d]);
      nodes.push_back(m);
    }
    const auto pressure = [](const point& x) { return 10.0 + 3.0 * x[0] + 5.0 * x[1] + (x.size() > 2 ? 7.0 * x[2] : 0.0); };
    std::string deck = "*NODE\n", element = " 1", sets, held;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const std::string label = std::to_string(n + 1);
      deck += " " + label;
      for (const double x : nodes[n]) deck += ", " + std::to_string(x);
      deck += "\n";
      element += ", " + label;
      sets += "*NSET, NSET=N" + label + "\n " + label + "\n";
      for (std::size_t d = 1; d <= dim; ++d) {
        held += " N" + label + ", U" + std::to_string(d) + ", 0.\n";
        if (c.water_displacements) held += " N" + label + ", W" + std::to_string(d) + ", 0.\n";
      }
      if (n < c.corners.size()) held += " N" + label + ", PW, " + std::to_string(pressure(nodes[n])) + "\n";
    }
    deck += std::string("*ELEMENT, TYPE=") + c.type + "\n" + element + "\n*NSET, NSET=ALL, GENERATE\n 1, " +
            std::to_string(nodes.size()) + ", 1\n" + sets +
            "*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
            "*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 1.0e6\n"
            "*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n"
            " SOIL, 0.6\n*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n" + held +
            "*OUTPUT, USER\n*NODE OUTPUT, NSET=ALL\n U, PW\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(std::string("midside_pw_") + c.type, deck);
    const std::string routine = slurp(dir / "user_boundary_conditions.f90");
    const std::vector<std::string> expected_titles = {"Time", "U1", "U2", "U3", "Pw"};
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const std::string label = std::to_string(n + 1);
      const double p = pressure(nodes[n]);
      const fs::path table = dir / (std::string("midside_pw_") + c.type + "-print-out") / ("ALL_node_" + label + ".dat");
      EXPECT_EQ(words_of(lines_of(slurp(table))[0]), expected_titles) << "node " << label;
      const std::vector<double> last = last_print_row(table);
      ASSERT_EQ(last.size(), expected_titles.size()) << "node " << label;
      EXPECT_NEAR(last[4], p, 1e-5 * p) << "node " << label;
      // U1 .. U(ndim) in the first columns, then PW.
      const std::string column = std::to_string(dim + 1);
      EXPECT_NE(routine.find("  first_column(" + label + ",4)=" + column + "\n"), std::string::npos) << "node " << label;
      const std::size_t at = routine.find("  node_value(" + label + "," + column + ")=");
      ASSERT_NE(at, std::string::npos) << "node " << label;
      EXPECT_NEAR(std::stod(routine.substr(routine.find('=', at) + 1)), p, 1e-12 * p) << "node " << label;
    }
  }
}

// A USER material's state variables by number: the integration-point table writes SDV1 under its
// title at every point, the value the result file shows, and an unknown name is warned about as in
// field output.
TEST(HistoryTables, EachPrintBlockAndEachCommandBlockKeepsItsOwnFrequency) {
  // Ten increments; one PRINT block without *FREQUENCY (a row at every increment) and one with
  // *FREQUENCY=3 (the start state, 3, 6, 9 and the step end), in either order; a command block
  // without FREQUENCY (once, at the step end) and one with FREQUENCY=2 (2, 4, 6, 8, 10).
  const std::string every = "*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n";
  const std::string third = "*OUTPUT, PRINT\n*FREQUENCY=3\n*NODE OUTPUT, NSET=TOP\n U\n";
  const std::string commands =
      "*EXECUTE COMMAND\n echo end >> ends.txt\n*EXECUTE COMMAND, FREQUENCY=2\n echo two >> twos.txt\n";
  for (const bool every_first : {true, false}) {
    const std::string job = every_first ? "print_blocks" : "print_blocks_reversed";
    SCOPED_TRACE(job);
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job,
                                  square_deck("", 0.1, "-0.01", "", commands + (every_first ? every + third : third + every)));
    ASSERT_EQ(r.status, 0) << r.screen;
    std::vector<double> element_times, node_times;
    for (const auto& row : print_rows(dir / (job + "-print-out") / "SOIL_element_1.dat")) element_times.push_back(row[0]);
    for (const auto& row : print_rows(dir / (job + "-print-out") / "TOP_node_3.dat")) node_times.push_back(row[0]);
    ASSERT_EQ(element_times.size(), 11u);
    for (std::size_t k = 0; k < element_times.size(); ++k) EXPECT_NEAR(element_times[k], 0.1 * k, 1e-9);
    ASSERT_EQ(node_times.size(), 5u);
    const double expected[] = {0.0, 0.3, 0.6, 0.9, 1.0};
    for (std::size_t k = 0; k < node_times.size(); ++k) EXPECT_NEAR(node_times[k], expected[k], 1e-9);
    EXPECT_EQ(lines_of(slurp(dir / "ends.txt")).size(), 1u);
    EXPECT_EQ(lines_of(slurp(dir / "twos.txt")).size(), 5u);
  }
}

TEST(HistoryTables, ElementTableBlocksFollowTheManualsOrderAndEachPositionNameItsOwnBlock) {
  // Per-point positions, reference then moved, the centre, reference then moved, the stress of
  // every point, then the mean stress, whatever the order of the request; COORDS alone gives the
  // reference centre alone.
  const fs::path dir = scratch_directory("element_blocks");
  const run_result r = run_deck(
      dir, "blocks",
      square_deck("", 0.5, "-0.01", "*ELSET, ELSET=CENTRE\n 1\n",
                  "*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\n S, S_IGP, COORDS_UPD, COORDS, COORDS_IGP_UPD, COORDS_IGP\n"
                  "*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=CENTRE\n COORDS\n"));
  ASSERT_EQ(r.status, 0) << r.screen;
  std::vector<std::string> expected{"Time"};
  for (const std::string updated : {"", "_UPD"})
    for (int p = 1; p <= 4; ++p)
      for (const char* x : {"X1", "X2", "X3"}) expected.push_back(x + updated + "-IP" + std::to_string(p));
  for (const char* x : {"X1", "X2", "X3", "X1_UPD", "X2_UPD", "X3_UPD"}) expected.push_back(x);
  const char* stresses[] = {"STRESS11", "STRESS22", "STRESS33", "STRESS12", "STRESS13", "STRESS23"};
  for (int p = 1; p <= 4; ++p)
    for (const char* s : stresses) expected.push_back(s + std::string("-IP") + std::to_string(p));
  for (const char* s : stresses) expected.push_back(s);
  const std::vector<std::string> titles = words_of(lines_of(slurp(dir / "blocks-print-out" / "SOIL_element_1.dat"))[0]);
  EXPECT_EQ(titles, expected);
  const auto rows = print_rows(dir / "blocks-print-out" / "SOIL_element_1.dat");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.back().size(), expected.size());
  // The moved centre: the top went down by 0.01, so the centre by 0.005.
  EXPECT_NEAR(column(titles, rows.back(), "X2"), 0.5, 1e-9);
  EXPECT_NEAR(column(titles, rows.back(), "X2_UPD"), 0.495, 1e-9);
  const std::vector<std::string> centre = words_of(lines_of(slurp(dir / "blocks-print-out" / "CENTRE_element_1.dat"))[0]);
  EXPECT_EQ(centre, (std::vector<std::string>{"Time", "X1", "X2", "X3"}));
}

TEST(HistoryTables, UserStateVariablesAsFieldOutputWritesThem) {
  std::string deck = square_deck("", 0.5, "-0.01", "", R"(*OUTPUT, FIELD, VTK, ASCII
*ELEMENT OUTPUT, ELSET=SOIL
 S, SDV1
*OUTPUT, PRINT
*INTEGRATION POINT, ELSET=SOIL
 S, SDV1, FOO
)");
  const std::string elastic = "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.0\n";
  deck.replace(deck.find(elastic), elastic.size(), "*MECHANICAL=USER\n*USER PROPERTIES, PROPS=2, STATEV=1\n 1.0E4, 0.3\n");
  const fs::path dir = scratch_directory("history_user_sdv");
  fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material.so");
  const run_result r = run_deck(dir, "user_sdv", deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / "user_sdv.log");
  const fs::path table = dir / "user_sdv-print-out" / "SOIL_ip_1.dat";
  const std::vector<std::string> titles = words_of(lines_of(slurp(table))[1]);
  ASSERT_EQ(titles.size(), 1u + 4 * (3 + 6 + 1));
  const std::vector<double> last = last_print_row(table);
  ASSERT_EQ(last.size(), titles.size());
  double mean = 0.0;
  for (int p = 0; p < 4; ++p) {
    const std::size_t k = 1 + static_cast<std::size_t>(p) * 10 + 9;
    EXPECT_EQ(titles[k], "SDV1");
    mean += last[k] / 4;
  }
  const double field = last_result(dir, "user_sdv").cell("mat-sdv1").at(0);
  EXPECT_GT(field, 0.0);  // the test routine counts its calls
  EXPECT_NEAR(mean, field, 1e-6 * field);
  EXPECT_NE(joined_log(dir / "user_sdv.log").find("The output variable \"FOO\" of the *OUTPUT, PRINT request of step LOAD"),
            std::string::npos);
}

// Reactions where the step prescribes the displacement, zero elsewhere, in the tables as in the
// result files: an instant load of -10 on each free top node is no reaction there, at time 0 nor
// later, and the base carries the -20 once the step has balanced it.
TEST(HistoryTables, ReactionsOnlyWherePrescribedFromTheFirstRow) {
  std::string deck = square_deck("", 0.5, "0.0", "", R"(*CLOAD, INSTANT
 TOP, 2, -10.
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=TOP
 RF
*OUTPUT, PRINT
*NODE OUTPUT, NSET=TOP
 RF
*NODE OUTPUT, NSET=BASE
 RF
)");
  const std::string moved = "*BOUNDARY, AMPLITUDE=DEFAULT\n TOP, U2, 0.0\n";
  deck.erase(deck.find(moved), moved.size());
  const fs::path dir = run_deck_or_throw("reactions_prescribed", deck);
  const fs::path out = dir / "reactions_prescribed-print-out";
  for (const char* node : {"TOP_node_3.dat", "TOP_node_4.dat"})
    for (const std::vector<double>& r : print_rows(out / node))
      for (std::size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i], 0.0) << node << " at " << r[0];
  const vtu_file start = result_at(dir, "reactions_prescribed", 0.0);
  for (const double v : start.point("Reaction force").values) EXPECT_EQ(v, 0.0);
  const std::vector<std::vector<double>> b1 = print_rows(out / "BASE_node_1.dat"), b2 = print_rows(out / "BASE_node_2.dat");
  EXPECT_EQ(b1.front()[2] + b2.front()[2], 0.0);
  EXPECT_NEAR(b1.back()[2] + b2.back()[2], -20.0, 1e-6);
}

// The slope of the examples reduced from FoS 1.0 by 0.1: the increment whose iterations fail is
// marked in the reduction table as a cutback, not listed as a factor of safety reached, and the
// closing note names the last converged one.
TEST(StatusTable, AnIncrementThatDidNotConvergeIsMarkedInTheReductionTable) {
  std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "slope_reduction.inp");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\n 1.5, 0.05\n", "\n 1.0, 0.1\n"}, {"INC=8", "INC=20"}}) {
    ASSERT_NE(deck.find(from), std::string::npos) << from;
    deck.replace(deck.find(from), from.size(), to);
  }
  const fs::path dir = scratch_directory("reduction_table");
  const run_result r = run_deck(dir, "slope", deck);
  ASSERT_NE(r.status, 0);
  const std::vector<std::string> sta = lines_of(slurp(dir / "slope.sta"));
  const auto row = std::find_if(sta.begin(), sta.end(), [](const std::string& l) { return l.find("FoS") != std::string::npos; });
  ASSERT_NE(row, sta.end());
  std::string last_converged, failed;
  for (auto l = row + 2; l != sta.end(); ++l) {
    const std::vector<std::string> w = words_of(*l);
    if (w.size() < 5 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
    (l->find("<- cutback") != std::string::npos ? failed : last_converged) = w[3];
  }
  ASSERT_FALSE(failed.empty());
  EXPECT_GT(std::stod(failed), std::stod(last_converged));
  EXPECT_NE(joined_log(dir / "slope.log").find("last converged factor of safety, FoS = " + last_converged),
            std::string::npos)
      << last_converged;
}

// The slope of the examples reduced to FoS 1.83 and then held there by the tight criteria of the
// accuracy page: the held state needs a few iterations whose corrections grow from tiny values
// while the residual falls, which is no divergence; the step finds its equilibrium.
TEST(StatusTable, AHeldFactorOfSafetyIsNoDivergenceWhileTheResidualFalls) {
  std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "slope_reduction.inp");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\n 1.5, 0.05\n", "\n 1.5, 0.01\n"}, {"INC=8", "INC=34"}}) {
    ASSERT_NE(deck.find(from), std::string::npos) << from;
    deck.replace(deck.find(from), from.size(), to);
  }
  const std::string reduction = deck.substr(deck.find("*STEP, NAME=REDUCTION"));
  std::string hold = reduction;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"NAME=REDUCTION, INC=34", "NAME=HOLD, INC=1"},
                                 {"\n 1.5, 0.01\n", "\n 1.83, 0.0\n*CONTROLS, U, MODIFY\n 1e-3, 1e-3, 1e-3, 1e-9, 1e-8\n"}})
    hold.replace(hold.find(from), from.size(), to);
  deck += hold;
  const fs::path dir = scratch_directory("reduction_hold");
  const run_result r = run_deck(dir, "slope", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(slurp(dir / "slope.msg").find("diverging"), std::string::npos);
  const std::string sta = slurp(dir / "slope.sta");
  EXPECT_NE(sta.find("3.000          1.830"), std::string::npos) << sta;  // the held step's increment
}

}  // namespace
}  // namespace radide::verify
