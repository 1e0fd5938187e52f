// Broken decks: each stops the run with exit status 1 and its exact message. Deck lines that no
// keyword reads, through the program: each is named with its line and the block it follows.
#include <gtest/gtest.h>

#include <algorithm>

#include "deck_test_util.h"

using namespace radide;
using namespace radide::test;

namespace {

// " (line <internal> of test_internal.inp; test.inp, line <internal - 1>)": the decks below
// have no comment or blank lines, so deck line n is line n + 1 of the internal deck.
std::string at(int internal) {
  return " (line " + std::to_string(internal) + " of test_internal.inp; test.inp, line " +
         std::to_string(internal - 1) + ")";
}

// A plane mesh of one triangle: deck lines 1 to 6.
const std::string mesh = "*Node\n1,0.,0.\n2,1.,0.\n3,1.,1.\n*Element, type=U3-SOLID\n1,1,2,3\n";

struct error_deck {
  std::string deck;
  std::string message;
};

void expect_errors(const std::vector<error_deck>& cases) {
  for (const error_deck& c : cases) {
    SCOPED_TRACE(c.deck);
    EXPECT_STOP(read_deck(c.deck), c.message);
  }
}

}  // namespace

TEST(DeckErrorsDeathTest, Dispatch) {
  const std::string pad(256 - 6, ' ');
  expect_errors({
      {"*Nodes\n", "invalid input statement (read_input_file): *NODES. In line: *NODES" + pad +
                       " (Careful, blanks were deleted during preprocessing)" + at(2)},
      // Keywords accepted only with options, or only without them.
      {mesh + "*Elset\n1\n", "invalid input statement (read_input_file): *ELSET. In line: *ELSET" +
                                 std::string(250, ' ') + " (Careful, blanks were deleted during preprocessing)" + at(8)},
      {"*End Input, now\n", "invalid input statement (read_input_file): *ENDINPUT,. In line: *ENDINPUT,NOW" +
                                std::string(243, ' ') + " (Careful, blanks were deleted during preprocessing)" + at(2)},
      {"*Fluid Section, elset=A\n", "FLUID SECTION definition not yet available" + at(2)},
      // The model-level keywords of the step, material and amplitude readers reach their readers.
      {"*Material\n", "The *MATERIAL statement has to be followed by a name definition NAME="},
      {"*Amplitude, name=A, type=ramp\n", "Amplitude A is from type RAMP and requires 4 parameters"},
      {mesh + "*Step, name=S\n*End Step\n", "The *STEP keyword has to be followed by an analysis definition"},
      {mesh + "*Boundary\n",
       "Boundary conditions given before the first step belong to step 1, but the deck has no *STEP block." + at(8)},
      {"*User Element, type=Q\n", "Missing *NODE statement in user element TYPE = Q"},
      {"*Contact Pair, interaction=I\n",
       "The *CONTACTPAIRING statement has to be followed by a valid contact discretisation method. Available methods "
       "are: element mortar/segment mortar/NTN"},
      {"*Assembly, name=A, x=1\n", "Unknown option X=1 for *ASSEMBLY keyword." + at(2)},
      {"*End Part, name=A\n", "Unknown option NAME=A for *ENDPART keyword." + at(2)},
  });
}

TEST(DeckErrorsDeathTest, NodesElementsPartsAndInstances) {
  const std::string hex = "*Element, type=U8-SOLID-3D\n1,1,2,3,4,5,6,7,8\n";
  expect_errors({
      {mesh + "*Element, type=U3-SOLID\n1,3,2,1\n", "Element label no. 1 has already been assigned" + at(9)},
      {"*Element, type=U8-SOLID-3D\n1,1,2,3,4\n5,6,7\n", "Wrong number of nodes for element no. 1" + at(4)},
      {"*Element, type=U8-SOLID-3D\n1,1,2,3,4,5,6,7,8,9\n", "Wrong number of nodes for element no. 1" + at(3)},
      {"*Element, type=U3-SOLID\n1,1,2,A\n",
       "Read error in line 3 of test_internal.inp; test.inp, line 2: value 4 (A) is not an integer number. "
       "The line reads: 1,1,2,A"},
      {"*Element, elset=E\n1,1,2,3\n",
       "Element type  was not defined, make sure the chosen element type is part of the internal element library or "
       "the user element statement is placed before the element definition statement." + at(2)},
      {"*Node\n1,0.,0.\n" + hex,
       "3 arguments have been given in the *NODE definition. For a 3D simulation 4 arguments are expected: "
       "nodelabel (1), x1-coordinate (2), x2-coordinate (3) and x3-coordinate (4)" + at(3)},
      {"*Node, nset=All\n1,0.,0.\n", "Unknown option NSET=ALL for *NODE keyword." + at(2)},
      {"*Node\n1,0.,0.\n1,1.,0.\n", "Node label no. 1 has already been assigned"},
      {mesh.substr(0, mesh.find("*Element")) + "*Element, type=U3-SOLID\n1,1,2,4\n",
       "Node nr. 4 of element 1 is not defined"},
      {"*Node\n1,0.,0.\n*Part, name=A\n*End Part\n*Instance, name=A-1, part=A\n*End Instance\n",
       "Currently a *NODE definition outside the *PART or *INSTANCE level is not allowed. Check  that no nodes are "
       "defined outside these levels (e.g. in the *ASSEMBLY)" + at(2)},
      {"*Part, name=A\n*Node\n1,0.,0.\n*End Part\n*Instance, name=A-1, part=A\n1.,2.,3.\n*End Instance\n",
       "A shift in the coordinates or a rotation vector is defined for instance A-1. However, an incorrect number of "
       "arguments is given. In case a shift is defined, only 2 (2D) or 3 (3D) arguments are allowed. For a rotation "
       "only 7 values are permitted." + at(7)},
      {"*Part, name=A\n*Node\n1,0.,0.\n*End Part\n*Part, name=B\n*Node\n1,0.,0.\n*End Part\n"
       "*Assembly\n*Instance, name=A-1, part=A\n*End Instance\n*End Assembly\n",
       "No instance was defined for part B. Check the manual"},
      {"*Part, name=A\n*Node\n1,0.,0.\n*End Part\n*Part, name=B\n*Node\n1,0.,0.\n*End Part\n"
       "*Assembly\n*Instance, name=B-1, part=B\n*End Instance\n*Instance, name=A-1, part=A\n*End Instance\n*End Assembly\n",
       "Part A is not ordered correctly with respect to its instance A-1. Currently, the order of part definitions has "
       "to be identical to the order of instance definitions. See keyword manual"},
      {"*Instance, name=I, part=P\n", "The instance I places the part P, but the model defines no *PART" + at(2)},
      {"*End Part\n*Part, name=A\n*Node\n1,0.,0.\n*End Part\n*Instance, name=A-1, part=A\n*End Instance\n",
       "*ENDPART stands before the first *PART line" + at(2)},
      {"*Part, name=A\n*Node\n1,0.,0.\n*End Part\n*Assembly\n*Instance, name=A-1, part=A\n*End Instance\n"
       "*End Assembly\n*End Assembly\n",
       "*ENDASSEMBLY is given a second time" + at(10)},
  });
}

TEST(DeckErrorsDeathTest, SetsAndSections) {
  expect_errors({
      {mesh + "*Nset, nset=Top\n1, 99\n", "Node nr. 99 in node set TOP is not defined"},
      {mesh + "*Elset, elset=E\n1\n99\n", "Element nr. 99 in element set E is not defined" + at(10)},
      {mesh + "*Nset, nset=Top\n1,,3\n", "An entry of node set TOP is empty" + at(9)},
      {mesh + "*Nset, nset=Top\n1,2.5\n",
       "Read error in line 9 of test_internal.inp; test.inp, line 8: the entry 2.5 of node set TOP is not an integer "
       "number. The line reads: 1,2.5"},
      {mesh + "*Nset, nset=A, generate\n1, 3\n", "Wrong number of input arguments in node set A" + at(9)},
      {mesh + "*Elset, elset=E, generate\n1, 3, 0\n", "The increment of the generated element set E must not be 0" + at(9)},
      {mesh + "*Nset, nset=A, find\n0., 0.\n", "Wrong number of input arguments in node set A" + at(9)},
      {mesh + "*Nset, nset=A, genrate\n1\n", "Unknown option GENRATE for *NSET keyword." + at(8)},
      {mesh + "*Elset, elset=A, xgeneratex\n1\n", "Unknown option XGENERATEX for *ELSET keyword." + at(8)},
      {mesh + "*Nset, internal\n1\n", "*NSET needs the name of the set: *NSET, NSET=<name>" + at(8)},
      {mesh + "*Solid Section, elset=Soil, material=Sand\n*Elset, elset=Soil\n1\n",
       "The following elset is not defined SOIL" + at(8)},
      {mesh + "*Elset, elset=Soil\n1\n*Solid Section, elset=Soil\n", "Unknown option in solid section definition nr. 1" + at(10)},
      {mesh + "*Elset, elset=Soil\n1\n*Solid Section, elset=Soil, material=Sand, density=2\n",
       "Unknown option DENSITY=2 for *SOLIDSECTION keyword." + at(10)},
      {mesh + "*Elset, elset=Soil\n1\n*Solid Section, elset=Soil, material=Sand\n",
       "The following material was not defined: SAND"},
  });
}

TEST(DeckErrorsDeathTest, Surfaces) {
  const std::string sets = mesh + "*Elset, elset=E\n1\n*Nset, nset=N\n1,2\n";  // lines 1 to 10
  expect_errors({
      {sets + "*Surface, type=node\nN\n",
       "The *SURFACE definition has to include the definition of the surface name, e.g. *SURFACE, NAME=" + at(12)},
      {sets + "*Surface, name=S, elset=E\n", "Unknown option ELSET=E for *SURFACE keyword." + at(12)},
      {sets + "*Surface, name=S\nE, S1, X\n",
       "The *SURFACE defintion has to include Elsets and their corresponding face number (ELSET,FACE) such that each "
       "new line contains only one new included element set" + at(13)},
      {sets + "*Surface, name=S\nLater, S1\n*Elset, elset=Later\n1\n", "Element set LATER in surface S is not defined" + at(13)},
      {sets + "*Surface, name=S, type=node\nM\n", "Node set M in surface S is not defined" + at(13)},
      {sets + "*Surface, name=S\nE, S7\n", "The face S7 of element set E in surface S is not one of S1 to S6 (or F1 to F6)" + at(13)},
      {sets + "*Surface, name=S, type=face\n", "The *SURFACE definition with the name S has an unrecognized type: FACE" + at(12)},
      {"*Part, name=A\n*End Part\n*Instance, name=A-1, part=A\n*Node\n1,0.,0.\n2,1.,0.\n"
       "*Nset, nset=N\n1\n*Surface, name=S, type=node\nN\n",
       "The definition of surface S is inside of an instance. However, this is not valid. Define the surface outside "
       "of the assembly." + at(11)},
  });
}

// Errors whose message names no line get the deck line below it: the line being read, or for a
// reference resolved once the block or the deck is read, the line that wrote the reference.
TEST(DeckErrorsDeathTest, MessagesWithoutALineOfTheirOwnNameTheDeckLine) {
  struct placed_error {
    std::string deck;
    std::string message;
    std::string place;
  };
  const std::string step = "*Step, name=S1\n*Static\n0.1,1.,0.1,0.1\n";  // lines 7 to 9 right after the mesh
  const placed_error cases[] = {
      // A misspelt keyword inside a step.
      {mesh + step + "*Boundry\nTop, U2, 0.\n*End Step\n",
       "Invalid input statement or missing *END STEP statement in step S1 Input statement: *BOUNDRY. The error was "
       "detected reading the following line: \"*BOUNDRY\"",
       "Line 10 of test.inp: *BOUNDRY"},
      // The set of the second data line is missing: found when the block is closed, named at its line.
      {mesh + "*Nset, nset=Top\n3\n" + step + "*Boundary\nTop, U2, 0.\nBase, U2, 0.\n*End Step\n",
       "The node set BASE chosen to apply the boundary condition has not been defined",
       "Line 14 of test.inp (*BOUNDARY data line): BASE,U2,0."},
      // A data line of a model-level block.
      {mesh + "*Elset, elset=Soil\n1\n*Initial Conditions, type=stress, homogeneous\nRock, -1., -1., -1.\n",
       "The element set ROCK in the *INITIAL CONDITIONS, STRESS statement is not defined",
       "Line 10 of test.inp (*INITIALCONDITIONS data line): ROCK,-1.,-1.,-1."},
      // References resolved once the deck is read name the line that wrote them.
      {mesh + "*Elset, elset=Soil\n1\n*Solid Section, elset=Soil, material=Sand\n",
       "The following material was not defined: SAND", "Line 9 of test.inp: *SOLIDSECTION,ELSET=SOIL,MATERIAL=SAND"},
      {mesh + "*Nset, nset=Top\n1, 99\n", "Node nr. 99 in node set TOP is not defined",
       "Line 7 of test.inp: *NSET,NSET=TOP"},
      // (element 3 is written over two lines: its first line is named)
      {mesh + "*Element, type=U3-SOLID\n2,1,2,3\n3,2\n3,4\n", "Node nr. 4 of element 3 is not defined",
       "Line 9 of test.inp (*ELEMENT data line): 3,2"},
      // A message that names its line itself gets no second place.
      {mesh + "*Nset, nset=A, genrate\n1\n", "Unknown option GENRATE for *NSET keyword." + at(8), ""},
  };
  for (const placed_error& c : cases) {
    SCOPED_TRACE(c.deck);
    EXPECT_STOP_AT(read_deck(c.deck), c.message, c.place);
  }
}

namespace {

// One cube of linear-elastic soil on a fixed base under its own weight: two increments. Deck
// lines 1 to 38: *ELSET on line 16, *SOLID SECTION on line 18, *DENSITY on line 23, *END STEP on
// line 38.
const std::string cube =
    "*NODE\n"
    " 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n"
    " 5, 0., 0., 1.\n 6, 1., 0., 1.\n 7, 1., 1., 1.\n 8, 0., 1., 1.\n"
    "*ELEMENT, TYPE=U8-SOLID-3D\n"
    " 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "*NSET, NSET=BOTTOM\n 1, 2, 3, 4\n"
    "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n"
    "*ELSET, ELSET=SOIL, GENERATE\n 1, 1, 1\n"
    "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
    "** the soil\n"
    "*MATERIAL, NAME=SOIL\n"
    "*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.25\n"
    "*DENSITY\n 2.0\n"
    "*STEP, NAME=LOAD\n"
    "*STATIC\n 0.5, 1., 0.01, 0.5\n"
    "*BOUNDARY\n BOTTOM, U1, 0.0\n BOTTOM, U2, 0.0\n BOTTOM, U3, 0.0\n"
    "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1.\n"
    "*OUTPUT, FIELD, VTK\n*FREQUENCY=1\n*NODE OUTPUT, NSET=ALL\n U\n"
    "*END STEP\n";

// The cube with `line` inserted after the first line that starts with `after` (empty: in front).
std::string cube_with(const std::string& after, const std::string& line) {
  if (after.empty()) return line + "\n" + cube;
  const std::size_t at = cube.find(after);
  const std::size_t end = cube.find('\n', at) + 1;
  return cube.substr(0, end) + line + "\n" + cube.substr(end);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

}  // namespace

TEST(DeckErrors, LinesNoKeywordReadsAreNamedThroughTheProgram) {
  struct stray_case {
    std::string name;
    std::string deck;
    int status;
    std::string message;  // the error, or the warning of a run that goes on; empty: none
    std::string place;    // the deck line below the error
  };
  const std::string missing = ": a keyword line may be missing above it, or the line is one too many.";
  const std::string no_data = "No keyword reads this data line. It follows the ";
  // A two-phase material whose *PERMEABILITY line is lost: its value line is named, not the
  // *HYDRAULIC line after it.
  const std::string wet = replaced(cube, "*DENSITY\n 2.0\n",
                                   "*DENSITY\n 2.0, 1.0\n 1.0E-6\n*HYDRAULIC=VANGENUCHTEN\n 0.01, 1.5\n");
  const stray_case cases[] = {
      {"after_section", cube_with("** the soil", " 9, 2., 2., 2."), 1,
       no_data + "*SOLIDSECTION block on line 18 of stray.inp, which takes no data lines" + missing,
       "Line 20 of stray.inp: 9, 2., 2., 2."},
      {"before_step", cube_with(" 2.0", " 9, 2., 2., 2."), 1,
       no_data + "*DENSITY block on line 23 of stray.inp, which takes a fixed number of data lines" + missing,
       "Line 25 of stray.inp: 9, 2., 2., 2."},
      {"second_density", cube_with(" 2.0", " 1.8"), 1,
       no_data + "*DENSITY block on line 23 of stray.inp, which takes a fixed number of data lines" + missing,
       "Line 25 of stray.inp: 1.8"},
      {"after_end_step", cube + " 1., 2.\n", 1,
       no_data + "*ENDSTEP block on line 38 of stray.inp, which takes no data lines" + missing,
       "Line 39 of stray.inp: 1., 2."},
      {"lost_permeability", replaced(wet, "*MATERIAL, NAME=SOIL", "*MATERIAL, NAME=SOIL, PHASES=2"), 1,
       no_data + "*DENSITY block on line 23 of stray.inp, which takes a fixed number of data lines" + missing,
       "Line 25 of stray.inp: 1.0E-6"},
      {"second_generate_range", cube_with(" 1, 1, 1", " 2, 2, 1"), 1,
       no_data + "*ELSET block on line 16 of stray.inp, which takes a fixed number of data lines" + missing,
       "Line 18 of stray.inp: 2, 2, 1"},
      {"before_first_keyword", cube_with("", " 1, 0., 0., 0."), 1,
       "No keyword reads this data line: it stands before the first keyword line of the deck.",
       "Line 1 of stray.inp: 1, 0., 0., 0."},
      // A step name that starts with a number ends the list of names; the run goes on.
      {"numeric_step_name", cube_with(" 2.0", "*IMPLICIT HCA STEPS\n LOAD\n 2"), 0,
       "No keyword reads line 27 of stray.inp, which is ignored: 2. It follows the *IMPLICITHCASTEPS block on "
       "line 25 of stray.inp, whose list of names ends at the first line that starts with a number.",
       ""},
      // An element with an undefined node (two such elements: the first is named, whatever the threads).
      {"undefined_node",
       cube_with(" 1, 1, 2, 3, 4, 5, 6, 7, 8", " 2, 5, 6, 7, 8, 11, 12, 13, 14\n 3, 5, 6, 7, 8, 21, 22, 23, 24"), 1,
       "Node nr. 11 of element 2 is not defined", "Line 12 of stray.inp (*ELEMENT data line): 2, 5, 6, 7, 8, 11, 12, 13, 14"},
      // The deck as written: no word on any line.
      {"valid", cube, 0, "", ""},
  };
  for (const stray_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh_dir("stray_" + c.name);
    write_file(dir / "stray.inp", c.deck);
    const run_result r = run_radide(dir, {"inp=stray", "out=job", "ncpus=3"});
    EXPECT_EQ(r.status, c.status) << r.output;
    const std::string job = (dir / "job").string();
    const std::vector<std::string> warnings = warning_messages(job);
    const auto unread = std::ranges::count_if(warnings, [](const std::string& w) { return w.starts_with("No keyword reads"); });
    if (c.status != 0) {
      EXPECT_EQ(error_message(job), c.message);
      EXPECT_EQ(error_place(job), c.place);
      EXPECT_EQ(unread, 0);
    } else {
      EXPECT_EQ(slurp(job + ".log").find("-> ERROR"), std::string::npos);
      EXPECT_EQ(unread, c.message.empty() ? 0 : 1);
      if (!c.message.empty()) {
        EXPECT_NE(std::ranges::find(warnings, c.message), warnings.end());
      }
    }
    fs::remove_all(dir);
  }
}
