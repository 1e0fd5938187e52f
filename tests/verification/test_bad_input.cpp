// Broken decks run through the program: each stops with its message in the log, the stop notice
// on the screen and in the status file, exit status 1, and no result files that look complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Two stacked hexahedra on a fixed base, loaded by their own weight; every case breaks one line.
const std::string good_deck = "** Two hexahedra under their own weight\n" + two_hexahedra_mesh() + R"(*NSET, NSET=BASE
 1, 2, 3, 4
*NSET, NSET=ALL
 1, 2, 3, 4, 5, 6, 7, 8
 9, 10, 11, 12
*ELSET, ELSET=SOIL
 1, 2
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
*STEP, NAME=LOAD
*STATIC
 0.5, 1.0, 0.1, 1.0
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*BODYFORCE, RAMP
 SOIL, GRAV, 10., 0., 0., -1.
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=ALL
 U, S
*END STEP
)";

struct bad_case {
  const char* job;
  const char* find;     // text of the good deck to replace
  const char* replace;  // its broken form
  const char* message;  // what the log must say
  const char* base = nullptr;  // deck of the source tree to break in place of the good deck
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.job; }

class BadInput : public testing::TestWithParam<bad_case> {};

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) text.replace(p, from.size(), to);
  return text;
}

// A deck saved with carriage returns and line feeds, or with carriage returns alone, reads as the
// same deck: the same results as with line feeds.
TEST(BadInputDeck, EveryLineEndEndsADeckLine) {
  const fs::path lf_dir = run_deck_or_throw("line_feeds", good_deck);
  const std::vector<double> expected = last_result(lf_dir, "line_feeds").point("Displacement").values;
  ASSERT_FALSE(expected.empty());
  for (const auto& [job, end] : {std::pair{"carriage_returns_and_line_feeds", "\r\n"}, std::pair{"carriage_returns", "\r"}}) {
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, replaced_all(good_deck, "\n", end));
    ASSERT_EQ(r.status, 0) << job << r.screen;
    EXPECT_EQ(slurp(dir / (std::string(job) + ".log")).find("WARNING"), std::string::npos) << job;
    EXPECT_NE(slurp(dir / (std::string(job) + ".sta")).find("Step sucessfully terminated"), std::string::npos) << job;
    EXPECT_EQ(last_result(dir, job).point("Displacement").values, expected) << job;
  }
}

// A geostatic step measures how far its initial stresses are from balancing the weight, as a
// share of the gravity load at the free displacement equations: the column of two hexahedra
// with a linear vertical stress of its unit weight (20) and no horizontal stress balances; no
// initial stress leaves the whole weight, and the same stress typed in Pa (a factor 1000) leaves
// 999 times it. The run goes on in every case.
TEST(BadInputDeck, UnbalancedGeostaticStepWarns) {
  const struct {
    const char* job;
    const char* stress;
    const char* ratio;  // in the warning, nullptr: no warning
  } cases[] = {{"geostatic_balanced", " SOIL, 2., 0., 0., -40., 0., 0.\n", nullptr},
               {"geostatic_without_initial_stress", nullptr, "1.00"},
               {"geostatic_stress_in_pascal", " SOIL, 2., 0., 0., -40000., 0., 0.\n", "999."}};
  for (const auto& c : cases) {
    std::string deck = replaced_all(replaced_all(good_deck, "*STATIC\n 0.5, 1.0, 0.1, 1.0\n", "*GEOSTATIC\n"),
                                    "*BODYFORCE, RAMP", "*BODYFORCE, INSTANT");
    if (c.stress)
      deck = replaced_all(deck, "*STEP, NAME=LOAD", std::string("*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n") +
                                                        c.stress + "*STEP, NAME=LOAD");
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    ASSERT_EQ(r.status, 0) << c.job << r.screen;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    const std::string warning = "-> WARNING:\n   The out-of-balance force at the start of the geostatic step LOAD is ";
    if (!c.ratio) {
      EXPECT_EQ(log.find(warning), std::string::npos) << log;
      continue;
    }
    EXPECT_NE(log.find(warning + c.ratio +
                       " times the gravity load: the initial stresses do not balance the weight - check units and K0."),
              std::string::npos)
        << log;
  }
}

TEST(BadInputDeck, TheUnbrokenDeckRuns) {
  const fs::path dir = scratch_directory("good_deck");
  const run_result r = run_deck(dir, "good_deck", good_deck);
  EXPECT_EQ(r.status, 0) << slurp(dir / "good_deck.log");
  EXPECT_NE(slurp(dir / "good_deck.sta").find("Step sucessfully terminated"), std::string::npos);
  EXPECT_NE(slurp(dir / "good_deck.pvd").find("</VTKFile>"), std::string::npos);
}

TEST_P(BadInput, StopsWithItsMessage) {
  const bad_case& c = GetParam();
  std::string deck = c.base ? slurp(fs::path(RADIDE_SOURCE_DIR) / c.base) : good_deck;
  const std::size_t at = deck.find(c.find);
  ASSERT_NE(at, std::string::npos) << c.find;
  deck.replace(at, std::string_view(c.find).size(), c.replace);
  const fs::path dir = scratch_directory(c.job);
  const run_result r = run_deck(dir, c.job, deck);

  EXPECT_EQ(r.status, 1) << r.screen;
  const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
  EXPECT_NE(log.find(std::string("-> ERROR:\n   ") + c.message), std::string::npos) << log;
  EXPECT_NE(r.screen.find("-> ERROR: Calculation stopped due to an error! :-("), std::string::npos) << r.screen;
  const std::string sta = slurp(dir / (std::string(c.job) + ".sta"));
  EXPECT_NE(sta.find("-> ERROR: Calculation stopped due to an error! :-(\n   See the *.log file for more information."),
            std::string::npos);
  EXPECT_EQ(sta.find("sucessfully terminated"), std::string::npos);
  // No result that a viewer would take for a finished run: the collection file, if it was
  // started, is complete and lists at most the start state (time 0), and no other result file
  // was written.
  const fs::path pvd = dir / (std::string(c.job) + ".pvd");
  std::vector<std::string> listed;
  if (fs::exists(pvd)) {
    EXPECT_NE(slurp(pvd).find("</VTKFile>"), std::string::npos);
    for (const auto& [time, file] : read_pvd(pvd)) {
      EXPECT_EQ(time, 0.0) << file;
      listed.push_back(fs::path(file).filename().string());
    }
  }
  const fs::path out = dir / (std::string(c.job) + "-out");
  if (fs::exists(out)) {
    for (const auto& f : fs::directory_iterator(out)) {
      const std::string name = f.path().filename().string();
      EXPECT_TRUE(name.find("_Mesh") != std::string::npos ||
                  std::find(listed.begin(), listed.end(), name) != listed.end())
          << f.path();
    }
  }
}

// An input error whose message does not name its line gets the deck line below the message: the
// file (the deck or an include file), the line number and the line as written.
TEST(BadInputDeck, InputErrorsNameTheirDeckLine) {
  struct placed_case {
    const char* job;
    const char* find;
    const char* replace;
    const char* line;  // the deck line the error names, as written
    const char* message;
  };
  const placed_case cases[] = {
      {"misspelt_step_keyword", "*BOUNDARY\n", "*BOUNDRY\n", "*BOUNDRY",
       "Invalid input statement or missing *END STEP statement in step LOAD Input statement: *BOUNDRY. The error "
       "was detected reading the following line: \"*BOUNDRY\""},
      {"missing_material", "MATERIAL=SOIL", "MATERIAL=CLAY", "*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY",
       "The following material was not defined: CLAY"},
      {"missing_set_in_step", " BASE, U3, 0.0\n", " BOTTOM, U3, 0.0\n", "BOTTOM, U3, 0.0",
       "The node set BOTTOM chosen to apply the boundary condition has not been defined"},
  };
  for (const placed_case& c : cases) {
    SCOPED_TRACE(c.job);
    std::string deck = good_deck;
    const std::size_t at = deck.find(c.find);
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, std::string_view(c.find).size(), c.replace);
    const long line = std::count(deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string place = "Line " + std::to_string(line) + " of " + c.job + ".inp" +
                              (std::string_view(c.line).find('*') == 0 ? ": " : " (*BOUNDARY data line): ") + c.line;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find("-> ERROR:\n   " + std::string(c.message) + "\n \n   " + place + "\n \n-> ERROR: Calculation stopped"),
              std::string::npos)
        << log;
  }
  // A set of an include file names that file and the line of the set.
  {
    std::string deck = good_deck;
    const std::string sets = "*ELSET, ELSET=SOIL\n 1, 2\n";
    deck.replace(deck.find(sets), sets.size(), "*INCLUDE, INPUT=more_sets\n");
    const fs::path dir = scratch_directory("error_in_include");
    std::ofstream(dir / "more_sets.inp") << sets << "** the top\n*NSET, NSET=TOP\n 9, 10, 11, 99\n";
    const run_result r = run_deck(dir, "error_in_include", deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / "error_in_include.log");
    EXPECT_NE(log.find("   Node nr. 99 in node set TOP is not defined\n \n   Line 4 of more_sets.inp: *NSET, NSET=TOP\n"),
              std::string::npos)
        << log;
  }
}

// A degree value that looks like radians warns, and the run goes on.
TEST(BadInputDeck, FrictionAngleInRadiansWhereDegreesAreExpectedWarns) {
  std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples/mcc_triaxial.inp");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"*MECHANICAL=MCC\n 0.3, 0.01, 0.05, 0.5236, 0.\n",
                                                                     "*MECHANICAL=MODIFIED-CAM-CLAY\n 0.3, 0.02, 0.1, 0.436, 2., 1., 1., 0., 0., 2., 0.\n"},
                                 {" SOIL, PRE_STRESS, 100.\n", " SOIL, PC, 100.\n"}}) {
    const std::size_t at = deck.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    deck.replace(at, from.size(), to);
  }
  const fs::path dir = scratch_directory("degrees_as_radians");
  const run_result r = run_deck(dir, "degrees_as_radians", deck);
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(joined_log(dir / "degrees_as_radians.log")
                .find("-> WARNING:\n   The friction angle phi = 0.436000 of material CLAY looks like an angle in radians: "
                      "the MODIFIED-CAM-CLAY model takes it as parameter 4 in degrees (0.436000 rad are 24.9810 degrees)."),
            std::string::npos);
}

// The stop of a model that is not restrained names a node of the mesh and a direction in which
// it is free, with one thread and with several (the factorisation differs).
TEST(BadInputDeck, UnrestrainedModelNamesAFreeDegreeOfFreedom) {
  std::string plane = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples/strip_footing.inp");
  plane.erase(plane.find(" LEFT, U1, 0.\n"), std::string_view(" LEFT, U1, 0.\n RIGHT, U1, 0.\n BASE, U1, 0.\n").size());
  std::string solid = good_deck;
  solid.erase(solid.find(" BASE, U1, 0.0\n"), std::string_view(" BASE, U1, 0.0\n BASE, U2, 0.0\n").size());
  struct unrestrained {
    const char* job;
    const std::string& deck;
    int ncpus;
    std::set<std::string> free;  // degrees of freedom of the rigid-body motions
    int last_label;
  };
  for (const unrestrained& c : {unrestrained{"free_plane_1", plane, 1, {"U1"}, 405},
                                unrestrained{"free_plane_threads", plane, test_threads(), {"U1"}, 405},
                                unrestrained{"free_solid_threads", solid, test_threads(), {"U1", "U2"}, 12}}) {
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, c.deck, c.ncpus);
    EXPECT_EQ(r.status, 1) << c.job;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("not restrained: node (\\d+), (\\w+)"))) << log;
    EXPECT_GE(std::stoi(m[1]), 1) << c.job;
    EXPECT_LE(std::stoi(m[1]), c.last_label) << c.job;
    EXPECT_TRUE(c.free.count(m[2])) << c.job << ": " << m[0];
  }
}

// A cohesionless soil loaded by its weight from zero stress has no stiffness at its apex: the stop
// names the material's state and what gives it stiffness, not the supports, which hold the base.
TEST(BadInputDeck, CohesionlessSoilFromZeroStressNamesTheMaterial) {
  const struct {
    const char* job;
    const char* model;
  } cases[] = {{"cohesionless_mc", "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 0., 0.5236, 0., 25.\n"},
               {"cohesionless_dp", "*MECHANICAL=DRUCKER-PRAGER\n 1.0E4, 0.3, 0., 0.5236, 0.\n"}};
  for (const auto& c : cases) {
    std::string deck = good_deck;
    const std::string elastic = "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n";
    deck.replace(deck.find(elastic), elastic.size(), c.model);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    EXPECT_EQ(r.status, 1) << c.job;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_TRUE(std::regex_search(log, std::regex("singular: node \\d+, U\\d has no stiffness: the material SOIL "
                                                  "\\((MOHR-COULOMB|DRUCKER-PRAGER)\\) of the elements at it has none")))
        << log;
    EXPECT_NE(log.find("Give the model initial stresses"), std::string::npos) << c.job;
    EXPECT_EQ(log.find("not restrained"), std::string::npos) << c.job;
  }
}

// A deck that defines a model but no step stops with an error: nothing was computed.
TEST(BadInputDeck, DeckWithoutAStepStops) {
  const fs::path dir = scratch_directory("no_step");
  const run_result r = run_deck(dir, "no_step", good_deck.substr(0, good_deck.find("*STEP")));
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_NE(joined_log(dir / "no_step.log").find("-> ERROR:\n   No steps have been defined"), std::string::npos)
      << slurp(dir / "no_step.log");
}

// The stop names the degree of freedom that moves most in the free motion, not the pivot where the
// factorisation met it: a 4 x 4 block held at one corner turns about it, and its far corners move
// most (the old pivot named node 11, U1, half way up); a block tied to its base in U2 only slides
// in U1, whatever the direction of the tie's master.
TEST(BadInputDeck, UnrestrainedModelNamesWhereItsFreeMotionIsLargest) {
  std::string block = "*NODE\n";
  constexpr int cells = 4;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i)
      block += " " + std::to_string(j * (cells + 1) + i + 1) + ", " + std::to_string(i) + ".0, " + std::to_string(j) + ".0\n";
  block += "*ELEMENT, TYPE=U4-SOLID\n";
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int a = j * (cells + 1) + i + 1;
      block += " " + std::to_string(j * cells + i + 1) + ", " + std::to_string(a) + ", " + std::to_string(a + 1) + ", " +
               std::to_string(a + cells + 2) + ", " + std::to_string(a + cells + 1) + "\n";
    }
  block += "*NSET, NSET=PIN\n 1\n*NSET, NSET=TOP\n 21, 22, 23, 24, 25\n*ELSET, ELSET=ALL, GENERATE\n 1, 16, 1\n"
           "*SOLID SECTION, ELSET=ALL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.25\n"
           "*DENSITY\n 2.0\n*STEP, NAME=S\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n PIN, U1, 0.0\n PIN, U2, 0.0\n"
           "*CLOAD, INSTANT\n TOP, 2, -5.0\n*END STEP\n";
  const auto tied = [](const std::string& tie) {
    return "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0., 1.\n 6, 1., 1.\n 7, 1., 2.\n 8, 0., 2.\n"
           "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 5, 6, 7, 8\n*NSET, NSET=BOTTOM\n 1, 2\n*NSET, NSET=ATOP\n 3, 4\n"
           "*NSET, NSET=BBOT\n 5, 6\n*NSET, NSET=TOP\n 7, 8\n*ELSET, ELSET=ALL\n 1, 2\n"
           "*SOLID SECTION, ELSET=ALL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.25\n"
           "*DENSITY\n 2.0\n*STEP, NAME=S\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n BOTTOM, U1, 0.0\n BOTTOM, U2, 0.0\n"
           "*EQUATION\n " + tie + "\n*CLOAD, INSTANT\n TOP, 2, -5.0\n*END STEP\n";
  };
  const std::set<std::string> far_corners{"node 5, U2", "node 21, U1", "node 25, U1", "node 25, U2"};
  const std::set<std::string> sliding{"node 5, U1", "node 6, U1", "node 7, U1", "node 8, U1"};
  struct unrestrained {
    const char* job;
    std::string deck;
    const std::set<std::string>& named;
  };
  const unrestrained cases[] = {{"turning_block", block, far_corners},
                                {"sliding_on_soil_master", tied("ATOP, U2, BBOT, U2"), sliding},
                                {"sliding_on_block_master", tied("BBOT, U2, ATOP, U2"), sliding},
                                {"sliding_on_a_crossed_tie", tied("ATOP, U1, BBOT, U2"), sliding}};
  for (const unrestrained& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.job) + "_" + std::to_string(ncpus);
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, c.deck, ncpus);
      EXPECT_EQ(r.status, 1) << job;
      const std::string log = joined_log(dir / (job + ".log"));
      std::smatch m;
      ASSERT_TRUE(std::regex_search(log, m, std::regex("not restrained: (node \\d+, \\w+)"))) << log;
      EXPECT_TRUE(c.named.count(m[1])) << job << ": " << m[0];
    }
}

// A prescribed displacement of 1e308 overflows the convergence measures (a node's increment,
// the residual, the energy): a measure that is not a finite number meets no criterion, the
// increment is cut back (under NOCUTBACK as well) until it falls below its minimum, and the stop
// names the measure and its degree of freedom. No result frame is written, and no file of the run
// holds a number that is not finite. Pushed as a rigid body, the two hexahedra used to accept the
// first increment and write NaN stresses; the soft square used to be accepted at its twelfth
// iteration with infinite measures and end with exit 0.
TEST(BadInputDeck, NonFiniteConvergenceMeasureCutsBackAndStops) {
  const std::string square = R"(*NODE
 1, 0., 0.
 2, 1., 0.
 3, 1., 1.
 4, 0., 1.
*ELEMENT, TYPE=U4-SOLID
 1, 1, 2, 3, 4
*NSET, NSET=BASE
 1, 2
*NSET, NSET=TOP
 3, 4
*NSET, NSET=ALL
 1, 2, 3, 4
*ELSET, ELSET=SOIL
 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1., 0.3
*DENSITY
 2.0
*STEP, NAME=PUSH
*STATIC
 0.5, 1.0, 0.01, 0.5
*BOUNDARY
 BASE, U1, 0.
 BASE, U2, 0.
 TOP, U2, 1e308
*OUTPUT, FIELD, VTK, ASCII
*NODE OUTPUT, NSET=ALL
 U, S
*END STEP
)";
  std::string hexahedra = good_deck;
  hexahedra.replace(hexahedra.find(" BASE, U3, 0.0\n"), std::string_view(" BASE, U3, 0.0\n").size(), " BASE, U3, 1e308\n");
  std::string no_cutback = square;
  no_cutback.replace(no_cutback.find("*STEP, NAME=PUSH"), std::string_view("*STEP, NAME=PUSH").size(),
                     "*STEP, NAME=PUSH, NOCUTBACK");
  struct overflow_case {
    const char* job;
    const std::string& deck;
    const char* where;  // the measure and its degree of freedom
  };
  const std::regex non_finite("\\b(nan|inf|infinity)\\b", std::regex::icase);
  for (const overflow_case& c : {overflow_case{"overflow_hexahedra", hexahedra, "\"Max. increment\" of DOF-U is infinite, at node 1, U3"},
                                 overflow_case{"overflow_square", square, "\"Max. increment\" of DOF-U is infinite, at node 3, U2"},
                                 overflow_case{"overflow_no_cutback", no_cutback, "\"Max. increment\" of DOF-U is infinite, at node 3, U2"}}) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, c.deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string note =
        "The increment was cut back because a convergence measure was not a finite number: " + std::string(c.where) +
        ". The solution or the forces left the range of numbers; check the prescribed values, loads and material "
        "parameters of the step.";
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find("-> ERROR:\n   The time increment needed is smaller than the minimum time increment specified."),
              std::string::npos) << log;
    EXPECT_NE(log.find(note), std::string::npos) << log;
    const std::string sta = joined_log(dir / (std::string(c.job) + ".sta"));
    EXPECT_NE(sta.find(note), std::string::npos) << sta;
    EXPECT_EQ(sta.find("sucessfully terminated"), std::string::npos);
    // The start state, written before the first solution, is the only result.
    const auto listed = read_pvd(dir / (std::string(c.job) + ".pvd"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, 0.0);
    std::vector<fs::path> written{dir / (std::string(c.job) + ".pvd"), dir / (std::string(c.job) + ".sta"),
                                  dir / (std::string(c.job) + ".log")};
    for (const auto& f : fs::directory_iterator(dir / (std::string(c.job) + "-out"))) {
      const std::string name = f.path().filename().string();
      EXPECT_TRUE(name.find("_Mesh") != std::string::npos || name == std::string(c.job) + "-1-1.vtu") << f.path();
      written.push_back(f.path());
    }
    for (const fs::path& f : written) {
      const std::string text = slurp(f);
      EXPECT_FALSE(std::regex_search(text, non_finite)) << f;
    }
  }
}

// A run that stops because its time increment fell below the minimum writes the time table of
// the run up to the stop: the gravity step converges, the second step asks for tolerances no
// iteration reaches and is cut back to its minimum. The total holds the preprocessing and the
// calculation, and the calculation holds its phases.
TEST(BadInputDeck, AStopOnTheMinimumIncrementReportsTheTimesUpToIt) {
  const std::string deck = good_deck + R"(*STEP, NAME=PUSH
*STATIC
 0.5, 1.0, 0.1, 1.0
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*BODYFORCE, INSTANT
 SOIL, GRAV, 20., 0., 0., -1.
*CONTROLS, U, MODIFY
 1e-300, 1e-300, 1e-300, 1e-300, 1e-300
*END STEP
)";
  const fs::path dir = scratch_directory("stop_time_table");
  const run_result r = run_deck(dir, "stop", deck);
  ASSERT_EQ(r.status, 1) << r.screen;
  EXPECT_NE(joined_log(dir / "stop.log").find("The time increment needed is smaller than the minimum"), std::string::npos);
  const std::string sta = slurp(dir / "stop.sta");
  // A row's value is the last word before its label.
  const auto row = [&](std::string_view label) {
    const std::size_t at = sta.find(label);
    if (at == std::string::npos) {
      ADD_FAILURE() << label << " not in\n" << sta;
      return 0.0;
    }
    const std::size_t line = sta.rfind('\n', at) + 1;
    std::istringstream words(sta.substr(line, at - line));
    std::string word, last;
    while (words >> word) last = word;
    return std::strtod(last.c_str(), nullptr);
  };
  const double total = row("Total runtime");
  const double reading = row("reading the input file");
  const std::size_t open = sta.find("|--> Calculation (");
  ASSERT_NE(open, std::string::npos) << sta;
  const double calculation = std::strtod(sta.c_str() + open + 18, nullptr);
  double phases = 0.0;
  for (const char* label : {"element assembling", "external load assembling", "imposing constraints", "saving converged state",
                            "solving process", "evaluating convergence", "writing output to file"})
    phases += row(label);
  EXPECT_GT(phases, 0.0) << sta;
  // The rows hold four digits.
  EXPECT_GE(calculation, phases * (1 - 1e-3)) << sta;
  EXPECT_GE(total, (reading + calculation) * (1 - 1e-3)) << sta;
  const std::string log = slurp(dir / "stop.log");
  const std::size_t wall = log.find("Total wall time = ");
  ASSERT_NE(wall, std::string::npos);
  EXPECT_NEAR(std::strtod(log.c_str() + wall + 18, nullptr), total, 1e-3 * total);
  // The processor time of the process, measured apart from the wall time.
  const std::size_t cpu = log.find("Total CPU time = ");
  ASSERT_NE(cpu, std::string::npos);
  EXPECT_GT(std::strtod(log.c_str() + cpu + 17, nullptr), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, BadInput,
    testing::Values(
        bad_case{"misspelt_keyword", "*SOLID SECTION,", "*SOLID SECTON,",
                 "invalid input statement (read_input_file): *SOLIDSECTON,"},
        bad_case{"missing_include", "*SOLID SECTION,", "*INCLUDE, INPUT=soil_layers\n*SOLID SECTION,",
                 "INCLUDE file not found: soil_layers.inp"},
        bad_case{"set_with_missing_node", " 1, 2, 3, 4\n*NSET, NSET=ALL", " 1, 2, 3, 44\n*NSET, NSET=ALL",
                 "Node nr. 44 in node set BASE is not defined"},
        bad_case{"inverted_element", " 2, 5, 6, 7, 8, 9, 10, 11, 12", " 2, 5, 8, 7, 6, 9, 12, 11, 10",
                 "Element 2 is inverted or degenerate"},
        bad_case{"material_without_constants", " 1.0E4, 0.3\n", "",
                 "Wrong number of material properties given for the *Mechanical command in material SOIL. 2 "
                 "properties are needed for this type of mechanical model."},
        bad_case{"sand_hypoplasticity_short", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HYPOPLASTICITY\n 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n"
                 " 2.5, 2., 5., 1.0E-4, 0.5, 6.\n",
                 "Wrong number of material properties given for the *Mechanical command in material SOIL. 15 "
                 "properties are needed for this type of mechanical model."},
        bad_case{"hypo_isa_unknown_integration", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HYPO-ISA\n 0.576, 4.0E6, 0.27, 0.677, 1.054, 1.212, 0.14, 2.5\n"
                 " 5., 1.0E-4, 0.5, 4.6, 11., 0.5, 100., 0.1\n 0., 0.3, 0.5, 0., 3.\n",
                 "The parameter method = 3.00000 of material SOIL is out of its valid range 1 or 2: the HYPO-ISA model "
                 "takes it as parameter 21."},
        bad_case{"hca_step_in_no_list", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HCA_LINEAR_ELASTICITY\n 1.0E4, 0.3, 3.4E-4, 0.55, 6.0E-5, 1.6, 0.44, 0.\n"
                 " 0.43, 0., 2., 0., 0., 0., 100., 0.87, 1.0E-4, 467.\n 2.2, 0.46, 0.32, 0.56\n"
                 "*IMPLICITHCASTEPS\n PRELOAD\n",
                 "HCA model: The step LOAD was not given a HCA analysis type. Define this step in the material "
                 "definition either as *IMPLICITHCASTEPS, *RECORDINGHCASTEPS or *EXPLICITHCASTEPS."},
        // The material asks for a cutback in the very first assembly of the run, before any
        // residual has been solved for: the convergence test must not measure one.
        bad_case{"cutback_in_the_first_assembly", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n*DENSITY\n 2.0\n",
                 "*MECHANICAL=AVHP\n 1.2, 0.1, 0.02, 0.05, 1e-6, 0.436, 0.0, 2.0, 0.5, 0.0\n*DENSITY\n 2.0\n"
                 "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -1e300\n"
                 "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, OCR, 1.0\n",
                 "The time increment needed is smaller than the minimum time increment specified."},
        bad_case{"step_with_zero_time", " 0.5, 1.0, 0.1, 1.0", " 0.5, 0.0, 0.1, 1.0",
                 "The time line of the *STATIC statement in step LOAD gives the time period t_end = 0.00000 and the "
                 "first time increment dt0 = 0.500000. Both have to be positive and finite."},
        // Without an upper (or lower) bound the step would repeat zero-length increments for ever.
        bad_case{"zero_largest_increment", " 0.5, 1.0, 0.1, 1.0", " 0.5, 1.0, 0.1, 0.0",
                 "The time line of the *STATIC statement in step LOAD gives the minimum time increment dtmin = "
                 "0.100000 and the maximum time increment dtmax = 0.00000. Both have to be positive and finite."},
        bad_case{"infinite_smallest_increment", " 0.5, 1.0, 0.1, 1.0", " 0.5, 1.0, 1e400, 1.0",
                 "Read error in line 33 of infinite_smallest_increment_internal.inp; infinite_smallest_increment.inp, "
                 "line 33: value 3 (1E400) is not a finite real number (a value of a deck must lie within the range "
                 "of a double). The line reads: 0.5,1.0,1E400,1.0"},
        bad_case{"negative_smallest_increment", " 0.5, 1.0, 0.1, 1.0", " 0.5, 1.0, -0.1, 1.0",
                 "The time line of the *STATIC statement in step LOAD gives the minimum time increment dtmin = "
                 "-0.100000 and the maximum time increment dtmax = 1.00000. Both have to be positive and finite."},
        // A generated range is counted in 64 bits and checked against the model before its
        // members are made: the first would overflow the member arithmetic, the second would
        // take 2^31 members.
        bad_case{"generate_over_all_labels", "*NSET, NSET=BASE\n 1, 2, 3, 4",
                 "*NSET, NSET=BASE, GENERATE\n -2147483647, 2147483647, 2147483647",
                 "Node nr. -2147483647 in node set BASE is not defined"},
        bad_case{"generate_huge_range", "*NSET, NSET=BASE\n 1, 2, 3, 4", "*NSET, NSET=BASE, GENERATE\n 1, 2147483647, 1",
                 "The generated node set BASE has 2147483647 members, more than the 12 nodes of the model. Check "
                 "the range 1, 2147483647, 1"},
        bad_case{"generate_huge_element_range", "*ELSET, ELSET=SOIL\n 1, 2", "*ELSET, ELSET=SOIL, GENERATE\n -2147483648, 2147483647, 1",
                 "The generated element set SOIL has 4294967296 members, more than the 2 elements of the model. "
                 "Check the range -2147483648, 2147483647, 1"},
        // Elastic constants and densities out of their physical range.
        bad_case{"negative_young_modulus", " 1.0E4, 0.3\n", " -1.0E4, 0.3\n",
                 "The Young's modulus E = -10000.0 of material SOIL is out of its physical range: E must be positive."},
        bad_case{"incompressible_poisson_ratio", " 1.0E4, 0.3\n", " 1.0E4, 0.5\n",
                 "The Poisson's ratio nu = 0.500000 of material SOIL is out of its physical range: nu must lie "
                 "between -1 and 0.5 (both excluded)."},
        bad_case{"poisson_ratio_minus_one", " 1.0E4, 0.3\n", " 1.0E4, -1.0\n",
                 "The Poisson's ratio nu = -1.00000 of material SOIL is out of its physical range: nu must lie "
                 "between -1 and 0.5 (both excluded)."},
        bad_case{"negative_density", "*DENSITY\n 2.0", "*DENSITY\n -2.0",
                 "The density -2.00000 of material SOIL is out of its physical range: a density must be zero or "
                 "positive."},
        // The labels of the second part are numbered on after those of the first: the largest
        // label would leave the 32-bit range.
        // A reference node of a rigid body made above the largest label, 2147483647.
        bad_case{"rigid_body_past_the_largest_label", "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n 2.0\n*NODE\n 2147483647, 0., 0., 5.\n*NSET, NSET=REF\n 2147483647\n*STEP, NAME=LOAD\n"
                 "*STATIC\n 0.5, 1.0, 0.1, 1.0\n*RIGID BODY, NSET=ALL, REFNODE=REF\n",
                 "The reference node of rigid body 1 needs the label 2147483648, above the largest node label "
                 "2147483647 of the model, but labels end at 2147483647: use smaller node labels."},
        // A data line of a table that does not start with a number names a data file: "." is the
        // working directory, which is no file.
        bad_case{"amplitude_data_line_of_a_dot", "*STEP, NAME=LOAD",
                 "*AMPLITUDE, NAME=S1A5_1, TYPE=TABULAR\n ., 0, 0.4, 0.00075, 0.7, 0, 1, -0.001\n*STEP, NAME=LOAD",
                 "The data line of amplitude S1A5_1 names the directory \""},
        bad_case{"part_label_past_the_range", "*Part, name=Pile\n*Node\n 1, 1., 0., 0.",
                 "*Part, name=Pile\n*Node\n 2147483647, 1., 0., 0.",
                 "The label 2147483647 used in part PILE becomes 2147483655 when the labels of the parts are "
                 "numbered one after the other, more than the largest label 2147483647. Use smaller labels.",
                 "tests/input/decks/parts.inp"},
        bad_case{"camclay_integration_scheme", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MODIFIED-CAM-CLAY\n 0.3, 0.02, 0.1, 30., 2., 1., 1., 0., 0., 2., 0.\n"
                 "*OPTIONAL MECHANICAL PARAMETER\n INTEGRATION, 3\n",
                 "The control INTEGRATION of the MODIFIED-CAM-CLAY material SOIL must be 1 (modified Euler) or 2 "
                 "(Euler-Richardson); 3.0000000000000000 was given."},
        // An unsupported model solved iteratively: the solver's breakdown leads to the direct
        // factorisation, which names the free direction in the log as well as on the screen.
        bad_case{"iterative_solver_breakdown", "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BASE, U3, 0.0\n",
                 "*SOLVER, BICGSTAB(L), L=4, PC=ILU0, TOL=1e-6\n",
                 "The Pardiso solver (phase 22) terminated with error: -10. The system matrix is singular, "
                 "the model is not restrained: node 9, U2"},
        // Every contact keyword reads; the two surfaces lie on faces of the same elements, so that
        // the first contact step finds no closest node for them.
        bad_case{"contact_keywords", "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*SURFACE, NAME=LOWER\n SOIL, S2\n*SURFACE, NAME=UPPER\n SOIL, S1\n"
                 "*INTERACTION, NAME=I1, MECHANICAL=AUGMENTED_LAGRANGE, STIFFNESS_FACTOR=10\n 1.0E6, 0.01\n"
                 "*FRICTION, MODEL=MC\n 1.0E5, 30.0, 0.0, 0.0\n"
                 "*FLUID INTERACTION, NAME=I1\n 1.0E4\n"
                 "*CONTACT OPTIONS, NAME=I1, CLEARANCE=0.0, CHECKDISP=0.001, CHECKDIST=2.0\n"
                 "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=ELEMENTMORTAR\n UPPER, LOWER\n"
                 "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n"
                 "*CONTACT PENALTY, RAMP\n UPPER, 1.0E6\n*CONTACT PENALTY, STIFFNESS, SHEAR\n",
                 "Node 0 was not found in surface LOWER. This may occur if a contact pair contains the same surface "
                 "twice."},
        // The examples broken as a user might break them.
        bad_case{"mohr_coulomb_short", " 1e6, 0.3, 10., 0.5236, 0., 25.\n", " 1e6, 0.3, 10., 0.5236\n",
                 "Wrong number of material properties given for the *Mechanical command in material SOIL. 6 "
                 "properties are needed for this type of mechanical model.",
                 "examples/slope_reduction.inp"},
        // A saturated u-p element needs the permeability of its material: without one the
        // elements stop at their first evaluation, before any result is written.
        bad_case{"up_element_without_permeability", "*PERMEABILITY=ISOTROPIC\n 1.0E-15\n", "",
                 "The model requested in the subroutine get_permeability is not known. Model = .",
                 "examples/clay_consolidation.inp"},
        bad_case{"dynamic_step_zero_increment", "*STATIC\n 0.5, 1.0, 0.1, 1.0", "*DYNAMIC\n 0.0, 1.0, 0.1, 1.0\n*HHT",
                 "The time line of the *DYNAMIC statement in step LOAD gives the time period t_end = 1.00000 and the "
                 "first time increment dt0 = 0.00000. Both have to be positive and finite."},
        bad_case{"dynamic_step_negative_increment", "*STATIC\n 0.5, 1.0, 0.1, 1.0",
                 "*DYNAMIC\n -0.5, 1.0, 0.1, 1.0\n*HHT",
                 "The time line of the *DYNAMIC statement in step LOAD gives the time period t_end = 1.00000 and the "
                 "first time increment dt0 = -0.500000. Both have to be positive and finite."},
        // Modified Cam clay without its initial stress has no stiffness: the first correction is
        // huge, and a strain increment of 3e7 would need 6e12 substeps. Such increments are cut
        // back until the time step falls below its minimum.
        bad_case{"camclay_without_initial_stress", "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n",
                 "", "The time increment needed is smaller than the minimum time increment specified.",
                 "examples/mcc_triaxial.inp"},
        // A node moved to x = 2147483647 stretches its elements by 1e9: the hypoplastic points
        // get strain increments that no substepping can follow. They are cut back at once
        // (before, each point call substepped for seconds to minutes) and the step stops.
        bad_case{"hypoplastic_node_far_away", " 26, 6, -3\n", " 26, 2147483647, -3\n",
                 "The time increment needed is smaller than the minimum time increment specified.",
                 "examples/hca_foundation.inp"},
        // Models free to move as a rigid body: the singular matrix stops the run at its first
        // factorisation instead of giving an arbitrary drift.
        bad_case{"unrestrained_plane_strain", " LEFT, U1, 0.\n RIGHT, U1, 0.\n BASE, U1, 0.\n", "",
                 "The Pardiso solver (phase 22) terminated with error: -10. The system matrix is singular, the "
                 "model is not restrained: node ",
                 "examples/strip_footing.inp"},
        bad_case{"unrestrained_hexahedra", " BASE, U1, 0.0\n BASE, U2, 0.0\n", "",
                 "The Pardiso solver (phase 22) terminated with error: -10. The system matrix is singular, the "
                 "model is not restrained: node "},
        // No value of a deck is infinite or NaN, whichever keyword reads it.
        bad_case{"overflowing_initial_void_ratio", "*STEP, NAME=LOAD", "*INITIAL CONDITIONS, TYPE=VOID RATIO\n SOIL, -1e400\n*STEP, NAME=LOAD",
                 "Read error in line 32 of overflowing_initial_void_ratio_internal.inp; "
                 "overflowing_initial_void_ratio.inp, line 32: value 2 (-1E400) is not a finite real number"},
        bad_case{"nan_poisson_ratio", " 1.0E4, 0.3\n", " 1.0E4, NaN\n",
                 "Read error in line 28 of nan_poisson_ratio_internal.inp; nan_poisson_ratio.inp, line 28: value 2 "
                 "(NAN) is not a finite real number"},
        bad_case{"infinite_body_force", "GRAV, 10.,", "GRAV, inf,",
                 "Read error in line 39 of infinite_body_force_internal.inp; infinite_body_force.inp, line 39: value 3 (INF) "
                 "is not a finite real number"},
        // Angles typed in degrees into a parameter the model takes in radians, and elastic constants
        // out of range in models other than linear elasticity: the run stops before its first
        // increment instead of cutting back until the time increment falls below its minimum.
        bad_case{"mohr_coulomb_friction_angle_in_degrees", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 10., 30., 0., 25.\n",
                 "phi = 30.0000 rad: the model takes radians. The friction angle of material SOIL lies above pi/2; the "
                 "MOHR-COULOMB model takes it as parameter 4 in radians (30.0000 degrees are 0.523599 rad)."},
        bad_case{"drucker_prager_dilatancy_angle_in_degrees", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=DRUCKER-PRAGER\n 1.0E4, 0.3, 10., 0.5, 10.\n",
                 "psi = 10.0000 rad: the model takes radians. The dilatancy angle of material SOIL lies above pi/2"},
        bad_case{"hypoplastic_friction_angle_in_degrees", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HYPOPLASTICITY\n 33., 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n"
                 " 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n",
                 "phi = 33.0000 rad: the model takes radians. The friction angle of material SOIL lies above pi/2; the "
                 "HYPOPLASTICITY model takes it as parameter 1 in radians"},
        bad_case{"mohr_coulomb_incompressible", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.5, 10., 0.5236, 0., 25.\n",
                 "The Poisson's ratio nu = 0.500000 of material SOIL is out of its physical range: nu must lie "
                 "between -1 and 0.5 (both excluded). The MOHR-COULOMB model takes it as parameter 2."},
        bad_case{"matsuoka_nakai_negative_modulus", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MATSUOKA-NAKAI-2\n -1.0E4, 0.3, 0.6, 0., 1, 0.5\n",
                 "The Young's modulus E = -10000.0 of material SOIL is out of its physical range: E must be positive. "
                 "The MATSUOKA-NAKAI-2 model takes it as parameter 1."},
        bad_case{"cam_clay_incompressible", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MODIFIED-CAM-CLAY\n 0.5, 0.02, 0.1, 30., 2., 1., 1., 0., 0., 2., 0.\n",
                 "The Poisson's ratio nu = 0.500000 of material SOIL is out of its physical range: nu must lie "
                 "between -1 and 0.5 (both excluded). The MODIFIED-CAM-CLAY model takes it as parameter 1."},
        bad_case{"cam_clay_zero_friction_angle", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MODIFIED-CAM-CLAY\n 0.3, 0.02, 0.1, 0., 2., 1., 1., 0., 0., 2., 0.\n",
                 "The friction angle phi = 0.00000 of material SOIL is out of its physical range: the "
                 "MODIFIED-CAM-CLAY model takes it as parameter 4 in degrees, between 0 and 90 (both excluded)."},
        bad_case{"sanisand_incompressible", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=SANISAND\n 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n"
                 " 0.5, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n",
                 "The Poisson's ratio nu = 0.500000 of material SOIL is out of its physical range: nu must lie "
                 "between -1 and 0.5 (both excluded). The SANISAND model takes it as parameter 9."},
        bad_case{"unknown_retention_curve", "*DENSITY\n 2.0", "*HYDRAULIC=VAN-GENUCHTEN-X\n 0.01, 1.5\n*DENSITY\n 2.0",
                 "The hydraulic model type chosen for name SOIL could not be found in the internal hydraulic model "
                 "(swrc) library."}),
    [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.job); });

// Values outside their physical range, one per kind of value and where it is given: each stops
// the run before a result is written (when the deck is read, at the material check, or at the
// start of the dynamic step that needs the mass), naming the value, its owner and its range.
INSTANTIATE_TEST_SUITE_P(
    ImpossibleValues, BadInput,
    testing::Values(
        // Void ratios, whichever block gives them and whichever model reads them.
        bad_case{"void_ratio_negative_state_variable", " SOIL, VOID_RATIO, 1.0\n", " SOIL, VOID_RATIO, -0.5\n",
                 "The initial void ratio VOID_RATIO = -0.500000 of element set SOIL (material CLAY, *INITIAL "
                 "CONDITIONS, TYPE=STATEVARIABLES) is out of its physical range: a void ratio must be positive.",
                 "examples/mcc_triaxial.inp"},
        bad_case{"void_ratio_negative_fluctuation", " SOIL, PRE_STRESS, 100.\n",
                 " SOIL, PRE_STRESS, 100.\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\n"
                 " SOIL, VOID_RATIO, -0.1, 0.9, 1.0\n",
                 "The smallest initial void ratio VOID_RATIO = -0.100000 of element set SOIL (material CLAY, *INITIAL "
                 "CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION) is out of its physical range",
                 "examples/mcc_triaxial.inp"},
        // A state the model's own laws cannot reach: a void ratio looser than any soil (the MCC
        // stiffness grows with 1 + e, and its increments crawled for minutes each), a negative
        // pre-consolidation pressure.
        bad_case{"void_ratio_beyond_any_soil", " SOIL, VOID_RATIO, 1.0\n", " SOIL, VOID_RATIO, 1e30\n",
                 "The initial void ratio VOID_RATIO = 0.100000E+31 of element set SOIL (material CLAY, MCC, *INITIAL "
                 "CONDITIONS, TYPE=STATEVARIABLES) is out of its physical range",
                 "examples/mcc_triaxial.inp"},
        bad_case{"void_ratio_beyond_any_soil_fluctuation", " SOIL, PRE_STRESS, 100.\n",
                 " SOIL, PRE_STRESS, 100.\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\n"
                 " SOIL, VOID_RATIO, 0.9, 500., 1.0\n",
                 "The initial void ratio VOID_RATIO = 500.000 of element set SOIL (material CLAY, MCC, *INITIAL "
                 "CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION) is out of its physical range",
                 "examples/mcc_triaxial.inp"},
        bad_case{"negative_pre_consolidation_pressure", " SOIL, PRE_STRESS, 100.\n", " SOIL, PRE_STRESS, -100.\n",
                 "The initial pre-consolidation pressure PRE_STRESS = -100.000 of element set SOIL (material CLAY, MCC, "
                 "*INITIAL CONDITIONS, TYPE=STATEVARIABLES) is out of its physical range",
                 "examples/mcc_triaxial.inp"},
        bad_case{"void_ratio_sand_hypoplasticity", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n*DENSITY\n 2.0\n",
                 "*MECHANICAL=HYPOPLASTICITY\n 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n"
                 " 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n*DENSITY\n 2.0\n"
                 "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, -0.99\n",
                 "The initial void ratio VOID_RATIO = -0.990000 of element set SOIL (material SOIL"},
        bad_case{"void_ratio_zero_of_the_elements", "*STEP, NAME=LOAD",
                 "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.\n*STEP, NAME=LOAD",
                 "The initial void ratio e0 = 0.00000 of element set SOIL (*INITIAL CONDITIONS, TYPE=VOIDRATIO) is out "
                 "of its physical range: a void ratio must be positive."},
        bad_case{"void_ratio_negative_u_p_column", "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n",
                 "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, -0.6\n",
                 "The initial void ratio e0 = -0.600000 of element set SOIL (*INITIAL CONDITIONS, TYPE=VOIDRATIO)",
                 "examples/clay_consolidation.inp"},
        bad_case{"void_ratio_negative_contact", "*STEP, NAME=LOAD",
                 "*INITIAL CONDITIONS, TYPE=CONTACT\n I1, -0.7\n*STEP, NAME=LOAD",
                 "The initial contact void ratio e0 = -0.700000 of interaction I1 (*INITIAL CONDITIONS, TYPE=CONTACT) is "
                 "out of its physical range: a void ratio must be positive."},
        bad_case{"void_ratio_negative_clay_parameter", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HYPOPLASTICITY-CLAY\n 25., 0.0, 0.1, 0.02, 1.3, 0.3, 1.0, 0.0,\n"
                 " 0.1, 1.0, 1e-4, 0.2, 6.0, 0.0, 0.75, 0.5,\n 0.0, 3., 0.0, 0.0, 0.0, -0.5\n",
                 "The parameter e_0 = -0.500000 of material SOIL is out of its valid range >= 0: the "
                 "HYPOPLASTICITY-CLAY model takes it as parameter 22."},
        // Angles in radians: below zero, at 90 degrees, zero where the model needs a friction angle.
        bad_case{"mohr_coulomb_negative_friction_angle", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 10., -0.5, 0., 25.\n",
                 "The friction angle phi = -0.500000 rad (-28.6479 degrees) of material SOIL is out of its physical "
                 "range: the MOHR-COULOMB model takes it as parameter 4 in radians, from 0 to pi/2 (90 degrees), pi/2 "
                 "excluded."},
        bad_case{"mohr_coulomb_right_angle", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 10., 1.5708, 0., 25.\n",
                 "The friction angle phi = 1.57080 rad (90.0002 degrees) of material SOIL is out of its physical range: "
                 "the MOHR-COULOMB model takes it as parameter 4 in radians, from 0 to pi/2 (90 degrees), pi/2 "
                 "excluded."},
        bad_case{"mcc_zero_friction_angle", "*MECHANICAL=MCC\n 0.3, 0.01, 0.05, 0.5236, 0.\n",
                 "*MECHANICAL=MCC\n 0.3, 0.01, 0.05, 0., 0.\n",
                 "The friction angle phi = 0.00000 rad (0.00000 degrees) of material CLAY is out of its physical range: "
                 "the MCC model takes it as parameter 4 in radians, between 0 and pi/2 (90 degrees), both excluded.",
                 "examples/mcc_triaxial.inp"},
        bad_case{"drucker_prager_dilatancy_below_minus_right_angle", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=DRUCKER-PRAGER\n 1.0E4, 0.3, 10., 0.5, -2.\n",
                 "The dilatancy angle psi = -2.00000 rad (-114.592 degrees) of material SOIL is out of its physical "
                 "range: the DRUCKER-PRAGER model takes it as parameter 5 in radians, between -pi/2 and pi/2 (-90 and "
                 "90 degrees), both excluded."},
        // Permeabilities.
        bad_case{"negative_isotropic_permeability", "*PERMEABILITY=ISOTROPIC\n 1.0E-15\n",
                 "*PERMEABILITY=ISOTROPIC\n -1.0E-15\n",
                 "The permeability k = -0.100000E-14 of material CLAY is out of its physical range: a permeability must "
                 "be zero or positive.",
                 "examples/clay_consolidation.inp"},
        bad_case{"negative_anisotropic_permeability", "*DENSITY\n 2.0", "*PERMEABILITY\n 1e-8, -1e-8, 1e-8\n*DENSITY\n 2.0",
                 "The permeability K_yy = -0.100000E-07 of material SOIL is out of its physical range"},
        // Densities of dynamic steps: the mass of the elements.
        bad_case{"zero_density_implicit_dynamic", "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n 0.\n*STEP, NAME=LOAD\n*DYNAMIC\n 0.5, 1.0, 0.1, 1.0\n*HHT\n",
                 "The density 0.00000 of material SOIL is out of its physical range for the dynamic step LOAD: no "
                 "element or mass point gives the model a mass, so the density must be positive."},
        bad_case{"negative_density_implicit_dynamic",
                 "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n -2.0\n*STEP, NAME=LOAD\n*DYNAMIC\n 0.5, 1.0, 0.1, 1.0\n*HHT\n",
                 "The density -2.00000 of material SOIL is out of its physical range: a density must be zero or "
                 "positive."},
        bad_case{"zero_density_explicit_dynamic", "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n 0.\n*STEP, NAME=LOAD\n*EXPLICIT DYNAMIC\n 0.1, 1.0\n",
                 "The density 0.00000 of material SOIL is out of its physical range for the dynamic step LOAD: no "
                 "element or mass point gives the model a mass"},
        // A mass-scaling factor that is not positive: no mass (NaN in the first increment), or a
        // negative one (the body rose under its weight).
        bad_case{"mass_scaling_zero", "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*EXPLICIT DYNAMIC\n 0.1, 1.0\n*MASS SCALING=0\n",
                 "The *MASSSCALING command in step LOAD gives the factor 0.00000. The mass-scaling factor has to be "
                 "positive and finite."},
        bad_case{"mass_scaling_negative", "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*EXPLICIT DYNAMIC\n 0.1, 1.0\n*MASS SCALING=-1\n",
                 "The *MASSSCALING command in step LOAD gives the factor -1.00000. The mass-scaling factor has to be "
                 "positive and finite."},
        // A massless upper element on a heavy lower one: its top nodes have no mass of their own.
        bad_case{"massless_nodes_explicit_dynamic",
                 "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n"
                 " 1.0E4, 0.3\n*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*ELSET, ELSET=LOWER\n 1\n*ELSET, ELSET=UPPER\n 2\n*SOLID SECTION, ELSET=LOWER, MATERIAL=SOIL\n"
                 "*SOLID SECTION, ELSET=UPPER, MATERIAL=LIGHT\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n"
                 " 1.0E4, 0.3\n*DENSITY\n 2.0\n*MATERIAL, NAME=LIGHT\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n"
                 "*DENSITY\n 0.\n*STEP, NAME=LOAD\n*EXPLICIT DYNAMIC\n 0.1, 1.0\n",
                 "The density 0.00000 of material LIGHT is out of its physical range for the dynamic step LOAD: node 9 "
                 "of its elements gets no mass from another element or a mass point"}),
    [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.job); });

// Model parameters outside the valid range their model's entry states (the manual prints the same
// range): each stops when the deck is read, naming parameter, value, range and model, including a
// bound that is another parameter and the values that used to stop later with another cause.
INSTANTIATE_TEST_SUITE_P(
    ParametersOutOfRange, BadInput,
    testing::Values(
        bad_case{"mcc_negative_kappa", "*MECHANICAL=MCC\n 0.3, 0.01, 0.05, 0.5236, 0.\n",
                 "*MECHANICAL=MCC\n 0.3, -0.035, 0.05, 0.5236, 0.\n",
                 "The parameter κ = -0.350000E-01 of material CLAY is out of its valid range > 0: the MCC model takes "
                 "it as parameter 2.",
                 "examples/mcc_triaxial.inp"},
        bad_case{"mcc_lambda_below_kappa", "*MECHANICAL=MCC\n 0.3, 0.01, 0.05, 0.5236, 0.\n",
                 "*MECHANICAL=MCC\n 0.3, 0.05, 0.01, 0.5236, 0.\n",
                 "The parameter λ = 0.100000E-01 of material CLAY is out of its valid range > κ = 0.05: the MCC model "
                 "takes it as parameter 3.",
                 "examples/mcc_triaxial.inp"},
        bad_case{"sanisand_negative_shear_modulus", " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n",
                 " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, -125.\n",
                 "The parameter G_0 = -125.000 of material SAND is out of its valid range > 0: the SANISAND model takes "
                 "it as parameter 8.",
                 "tests/fuzz/seeds/triax_SANISAND.inp"},
        bad_case{"sanisand_zero_atmospheric_pressure", " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n",
                 " 0., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n",
                 "The parameter p_atm = 0.00000 of material SAND is out of its valid range > 0: the SANISAND model takes "
                 "it as parameter 1.",
                 "tests/fuzz/seeds/triax_SANISAND.inp"},
        bad_case{"mohr_coulomb_negative_cohesion", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, -10., 0.5, 0., 25.\n",
                 "The parameter c = -10.0000 of material SOIL is out of its valid range >= 0: the MOHR-COULOMB model "
                 "takes it as parameter 3."},
        bad_case{"hypoplasticity_zero_granular_hardness", "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n",
                 "*MECHANICAL=HYPOPLASTICITY\n 0.576, 0., 0., 0.27, 0.677, 1.054, 1.15, 0.14\n"
                 " 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n",
                 "The parameter h_s = 0.00000 of material SOIL is out of its valid range > 0: the HYPOPLASTICITY model "
                 "takes it as parameter 3."}),
    [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.job); });

// Values of keywords outside the material models, and data lines no keyword reads: each stops when
// the deck is read, naming the keyword, the value and its range, and the deck line.
INSTANTIATE_TEST_SUITE_P(
    KeywordValuesAndLines, BadInput,
    testing::Values(
        bad_case{"kozeny_carman_negative_permeability", "*DENSITY\n 2.0\n",
                 "*DENSITY\n 2.0\n*PERMEABILITY=KOZENY-CARMAN\n 1.0, -1e-12\n",
                 "The permeability k_w = -1e-12 of the *PERMEABILITY=KOZENY-CARMAN line of material SOIL is out of its "
                 "physical range: a permeability must be zero or positive.\n \n   Line 32 of "
                 "kozeny_carman_negative_permeability.inp (*PERMEABILITY=KOZENY-CARMAN data line): 1.0, -1e-12"},
        bad_case{"negative_water_bulk_modulus", "*BULKMODULUS\n 2.2E6\n", "*BULKMODULUS\n -2.2E6\n",
                 "The bulk modulus of the pore water = -2200000 of the *BULK MODULUS line of material CLAY is out of its "
                 "physical range: it must be positive.",
                 "examples/clay_consolidation.inp"},
        bad_case{"negative_viscosity", "*DYNAMICVISCOSITY\n 1.0E-6\n", "*DYNAMICVISCOSITY\n -1.0E-6\n",
                 "The viscosity of the pore water = -1e-06 of the *DYNAMIC VISCOSITY line of material CLAY is out of its "
                 "physical range: a viscosity must be positive.",
                 "examples/clay_consolidation.inp"},
        bad_case{"phantom_elasticity_negative_modulus", "*DENSITY\n 2.0\n",
                 "*DENSITY\n 2.0\n*PHANTOM ELASTICITY\n -100., 0.3\n",
                 "The Young's modulus E = -100 of the *PHANTOM ELASTICITY line of material SOIL is out of its physical "
                 "range: E must be zero or positive."},
        bad_case{"phantom_elasticity_incompressible", "*DENSITY\n 2.0\n",
                 "*DENSITY\n 2.0\n*PHANTOM ELASTICITY\n 100., 0.5\n",
                 "The Poisson's ratio nu = 0.5 of the *PHANTOM ELASTICITY line of material SOIL is out of its physical "
                 "range: nu must lie between -1 and 0.5 (both excluded)."},
        bad_case{"static_minimum_increment_above_maximum", " 0.5, 1.0, 0.1, 1.0\n", " 0.5, 1.0, 0.9, 0.1\n",
                 "The time line of the *STATIC statement in step LOAD gives the minimum time increment dtmin = 0.900000 "
                 "above the maximum time increment dtmax = 0.100000. dtmin must not exceed dtmax."},
        bad_case{"explicit_negative_increments", "*STATIC\n 0.5, 1.0, 0.1, 1.0\n",
                 "*EXPLICIT DYNAMIC\n 0.1, 1.0, -1e-5, -1e-4\n",
                 "The time line of the *EXPLICIT DYNAMIC statement in step LOAD gives the minimum time increment dtmin = "
                 "-0.100000E-04 and the maximum time increment dtmax = -0.100000E-03. Both have to be zero (no bound) "
                 "or positive and finite."},
        // A data line inside a step after a block of a fixed number of lines.
        bad_case{"line_after_the_time_line", " 0.5, 1.0, 0.1, 1.0\n", " 0.5, 1.0, 0.1, 1.0\n 1.5, 2.0\n",
                 "No keyword reads this data line. It follows the *STATIC block on line 32 of "
                 "line_after_the_time_line.inp, which takes a fixed number of data lines: a keyword line may be missing "
                 "above it, or the line is one too many.\n \n   Line 34 of line_after_the_time_line.inp: 1.5, 2.0"},
        bad_case{"line_after_the_solver", "*BOUNDARY\n", "*SOLVER, SIMPLE\n 1e-6\n*BOUNDARY\n",
                 "No keyword reads this data line. It follows the *SOLVER block on line 34 of line_after_the_solver.inp, "
                 "which takes no data lines"},
        // A name that is no degree of freedom at all.
        bad_case{"unknown_degree_of_freedom", " BASE, U3, 0.0\n", " BASE, U2X, 0.0\n",
                 "Unknown degree of freedom U2X in the boundary condition of node set BASE; U1, U2, U3, PW, PA, W1, W2 "
                 "or W3 (R1, R2 or R3 for the rotations of a rigid body) are expected.\n \n   Line 37 of "
                 "unknown_degree_of_freedom.inp (*BOUNDARY data line): BASE, U2X, 0.0"},
        // Messages that name what the deck asked for.
        bad_case{"state_variable_the_model_does_not_have", "*STEP, NAME=LOAD",
                 "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.8\n*STEP, NAME=LOAD",
                 "The state variable VOID_RATIO in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement is not defined "
                 "for the element set SOIL: the LINEAR_ELASTICITY model of its material SOIL has no state variable of "
                 "that name."},
        bad_case{"solver_not_built_in", "*BOUNDARY\n", "*SOLVER, MUMPS\n*BOUNDARY\n",
                 "The MUMPS solver is deactivated in this version of radide."},
        bad_case{"short_body_force_line", " SOIL, GRAV, 10., 0., 0., -1.\n", " SOIL, GRAV, 10., -1.\n",
                 "Wrong number of input parameter of *BODY FORCE definition in step LOAD. Expected: ~ element_set_name, "
                 "GRAV, magnitude, x, y, z ~ (the direction's three components, also in 2D)"}),
    [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.job); });

// A rigid body's reference node of its own (node 13 above the column, used by no element) is
// carried by its body alone: a body node set without nodes leaves it without stiffness and mass
// (the step stops at its start, also after an explicit step, whose rows then hold the node), and
// a step without the rigid body holds the node, so that a load on it there acts on nothing. The
// first step runs; the second stops at its start.
TEST(BadInputDeck, ARigidBodysReferenceNodeOffTheMeshThatNothingCarriesStops) {
  const std::string nodes = "*NODE\n 13, 0.5, 0.5, 5.0\n*NSET, NSET=BODY\n*NSET, NSET=TOP\n 9, 10, 11, 12\n"
                            "*NSET, NSET=REF\n 13\n";
  const std::string base = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BASE, U3, 0.0\n";
  const std::string load = "*CLOAD, INSTANT\n REF, 3, -1.0\n";
  const struct {
    const char* job;
    std::string steps;  // in place of the procedure of the deck's step LOAD, with a step before it
    const char* message;
  } cases[] = {
      {"rigid_body_without_body_nodes",
       "*STEP, NAME=SHAKE\n*EXPLICIT DYNAMIC\n 0.001, 0.005\n" + base +
           "*END STEP\n*STEP, NAME=LOAD\n*DYNAMIC\n 0.5, 1.0, 0.1, 1.0\n*HHT\n*RIGID BODY, REFNODE=REF, NSET=BODY\n" +
           load,
       "The *RIGID BODY of step LOAD on the node set BODY has no body nodes, and its reference node 13 (node set "
       "REF) belongs to no element: nothing carries the reference node, which has neither a stiffness nor a mass. "
       "Give the body node set its nodes."},
      {"load_on_reference_node_without_its_body",
       "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n*RIGID BODY, REFNODE=REF, NSET=TOP\n" + base + load +
           "*END STEP\n*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n" + load,
       "The concentrated load (*CLOAD) on the node set REF in step LOAD acts on node 13, which belongs to no "
       "element and which no *RIGID BODY, *EQUATION, *CONNECTOR ELEMENT or *MASS POINT of the step names: nothing "
       "carries the load."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string step = "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n";
    std::string deck = good_deck;
    deck.replace(deck.find(step), step.size(), nodes + c.steps);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find(std::string("-> ERROR:\n   ") + c.message), std::string::npos) << log;
  }
}

// *END INPUT ends the deck: a step after it is neither read nor counted, and one before the
// first step leaves a deck without steps, which stops. A number line after a list of high-cycle step names
// is ignored with a warning, and the material's keywords after it are still read.
TEST(BadInputDeck, EndInputAndIgnoredLinesLeaveTheRestOfTheDeckAsIs) {
  const struct {
    const char* job;
    const char* find;
    const char* replace;
    const char* base;
    const char* log_text;  // what the log must hold
    int status = 0;        // the run's exit status
  } cases[] = {
      {"second_step_after_end_input", "*END STEP\n",
       "*END STEP\n*END INPUT\n*STEP, NAME=TWO\n*STATIC\n 0.5, 1.0, 0.1, 1.0\n*END STEP\n", nullptr,
       "   1 steps have been identified\n"},
      // Nothing is left to compute: the run stops once the deck is read.
      {"end_input_before_the_first_step", "*STEP, NAME=LOAD", "*END INPUT\n*STEP, NAME=LOAD", nullptr,
       "   0 steps have been identified\n", 1},
      {"number_after_step_names", "*IMPLICITHCASTEPS\n LOAD\n", "*IMPLICITHCASTEPS\n LOAD\n 30\n",
       "tests/fuzz/seeds/hca_packet_LinearElasticity.inp",
       "No keyword reads line 38 of number_after_step_names.inp, which is ignored: 30. It follows the "
       "*IMPLICITHCASTEPS block on line 36 of number_after_step_names.inp, whose list of names ends at the first line "
       "that starts with a number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    std::string deck = c.base ? slurp(fs::path(RADIDE_SOURCE_DIR) / c.base) : good_deck;
    const std::size_t at = deck.find(c.find);
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, std::string_view(c.find).size(), c.replace);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_EQ(r.status, c.status) << log;
    if (c.status == 0) {
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("No steps have been defined"), std::string::npos) << log;
    }
    EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
  }
}

// The edges of the physical ranges run without a word: a friction angle of zero where the model
// takes one (Tresca), a zero permeability, a zero density in a static step, a small void ratio,
// and the dynamic steps with a positive density.
TEST(BadInputDeck, ValuesAtTheEdgeOfTheirRangeRunQuietly) {
  using replacements = std::vector<std::pair<std::string_view, std::string_view>>;
  const struct {
    const char* job;
    replacements changes;  // text of the good deck, its replacement
  } cases[] = {
      {"tresca",
       {{"*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n", "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 100., 0., 0., 25.\n"}}},
      {"zero_density_static",
       {{"*DENSITY\n 2.0\n*STEP, NAME=LOAD\n",
         "*PERMEABILITY\n 0., 0., 0.\n*DENSITY\n 0.\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.01\n"
         "*STEP, NAME=LOAD\n"}}},
      {"positive_density_implicit_dynamic", {{"*STATIC\n 0.5, 1.0, 0.1, 1.0\n", "*DYNAMIC\n 0.5, 1.0, 0.1, 1.0\n*HHT\n"}}},
      {"positive_density_explicit_dynamic",
       {{"*STATIC\n 0.5, 1.0, 0.1, 1.0\n", "*EXPLICIT DYNAMIC\n 0.005, 0.1\n"},
        {"*OUTPUT, FIELD, VTK, ASCII\n", "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=20\n"}}},
  };
  for (const auto& c : cases) {
    std::string deck = good_deck;
    for (const auto& [find, replace] : c.changes) {
      const std::size_t at = deck.find(find);
      ASSERT_NE(at, std::string::npos) << find;
      deck.replace(at, find.size(), replace);
    }
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, deck);
    const std::string log = slurp(dir / (std::string(c.job) + ".log"));
    EXPECT_EQ(r.status, 0) << c.job << "\n" << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << c.job << "\n" << log;
  }
}

}  // namespace
}  // namespace radide::verify
