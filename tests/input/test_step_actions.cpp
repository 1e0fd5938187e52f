// Step actions and options (*EXECUTE COMMAND, *RESET, *READSTATE, *READSTRESS, restart output,
// *TERMINATION, *TIME INTEGRATION), the submodel and non-local requests, sets chosen by
// position (FIND) and user element types.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "input/geometric_set.h"
#include "output/restart.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::mesh;
using readers_test::read_deck;

namespace {

// An empty fixture that only gives these tests a suite name. They hand a deck as text to read_deck
// and check the global records it fills (cdb, mdb, lib, element, restart), or pass it to error_of
// and compare the message with which reading stops.
class StepActions : public ReaderTest {};

// Takes the step's number counted from 1. Number 0 would wrap to a huge index, so at() throws
// instead of reading out of bounds. The result refers into cdb.steps; fetch it again after another
// read_deck, which fills the steps anew.
const step_ty& step(int number) { return cdb.steps.at(static_cast<std::size_t>(number - 1)); }

// The body goes between the procedure's data line and *END STEP, so it must be empty or end in a
// newline; otherwise *END STEP would be glued to its last line. The default name S1 is the one
// quoted in the expected messages.
std::string with_step(const std::string& body, const std::string& name = "S1") {
  return "*STEP, NAME=" + name + "\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n" + body + "*END STEP\n";
}

}  // namespace

TEST_F(StepActions, CommandsResetReadStateTerminationAndRestart) {
  // *READ STATE and *READSTRESS stop unless a build script or a library of their routine is in the
  // working directory. An empty file is enough to get past that check.
  write_file("user_initial_state_variables.so", "");
  write_file("user_initial_stress.so", "");
  read_deck(mesh() + with_step("*EXECUTE COMMAND, FREQUENCY=5\n$Echo Done > Log.txt$\ntouch A\n"
                               "*RESET\nDisplacement, Strain\n*READ STATE\n*TERMINATION\nSOIL, E22, 0.05\n"
                               "*RESTART WRITE\n") +
            with_step("*READSTRESS\n*EXECUTE COMMAND\nls\n*RESTART WRITE\n*READSTATE, FREQUENCY=4\n", "S2"));
  const step_ty& s1 = step(1);
  ASSERT_EQ(s1.execute_commands.size(), 1u);
  EXPECT_EQ(s1.execute_commands[0].active, 1);
  EXPECT_EQ(s1.execute_commands[0].frequency, 5);
  // Command lines are kept as typed, with case, blanks and dollar signs, while the *RESET line
  // below is stored in capitals without its blank.
  EXPECT_EQ(s1.execute_commands[0].commands, (std::vector<std::string>{"$Echo Done > Log.txt$", "touch A"}));
  EXPECT_EQ(s1.reset.active, 1);
  EXPECT_EQ(s1.reset.option, "DISPLACEMENT,STRAIN");
  EXPECT_EQ(s1.read_state, 1);
  // 10000000 is what *READ STATE stores without FREQUENCY; step 2 gives FREQUENCY=4 and keeps it.
  // *EXECUTE COMMAND without FREQUENCY stores 0 instead, so the two defaults must not be mixed up.
  EXPECT_EQ(s1.read_state_frequency, 10000000);
  EXPECT_EQ(s1.termination.active, 1);
  EXPECT_EQ(s1.termination.component, "E22");
  EXPECT_DOUBLE_EQ(s1.termination.limit, 0.05);
  // 0 is the position of SOIL among the element sets, not a sign that no set was found.
  EXPECT_EQ(s1.termination.elset, 0);
  EXPECT_EQ(s1.write_restart, 1);
  const step_ty& s2 = step(2);
  EXPECT_EQ(s2.read_stress, 1);
  EXPECT_EQ(s2.read_state_frequency, 4);
  ASSERT_EQ(s2.execute_commands.size(), 1u);
  EXPECT_EQ(s2.execute_commands[0].frequency, 0);
  EXPECT_EQ(s2.write_restart, 1);
  EXPECT_EQ(restart.pfem_write, 0);
  // The *RESET of step 1 does not carry over into step 2.
  EXPECT_EQ(s2.reset.active, 0);
}

TEST_F(StepActions, ExchangeWriteNeedsParts) {
  // The exchange files are written part by part: a model without *PART is refused at the keyword.
  EXPECT_EQ(error_of(mesh() + with_step("*PFEM WRITE\n")),
            "*PFEMWRITE in step S1 writes the particle-method exchange files part by part, but the model defines no "
            "*PART.");
  const std::string part = "*PART, NAME=BLOCK\n" + mesh() + "*END PART\n*ASSEMBLY\n*INSTANCE, NAME=B1, PART=BLOCK\n"
                           "*END INSTANCE\n*END ASSEMBLY\n";
  read_deck(part + with_step("*PFEM WRITE\n") + with_step("*RESTART WRITE\n", "S2"));
  // *PFEM WRITE on its own also turns on write_restart in its step, whereas restart.pfem_write is
  // one value shared by all steps.
  EXPECT_EQ(step(1).write_restart, 1);
  EXPECT_EQ(restart.pfem_write, 0);  // the last of *PFEMWRITE and *RESTARTWRITE decides
  read_deck(part + with_step("*RESTART WRITE\n") + with_step("*PFEM WRITE\n", "S2"));
  EXPECT_EQ(restart.pfem_write, 1);
}

TEST_F(StepActions, ReadStressAloneNeverDividesByZero) {
  write_file("user_initial_stress.so", "");
  read_deck(mesh() + with_step("*READSTRESS\n"));
  EXPECT_EQ(step(1).read_stress, 1);
  // No FREQUENCY is given and *READ STATE is absent, yet the field must hold at least 1, since
  // zero could not serve as a divisor. The exact default is left open.
  EXPECT_GE(step(1).read_state_frequency, 1);
}

TEST_F(StepActions, ReadStateAndReadStressFindTheirRoutinesAlike) {
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"*READ STATE\n", "user_initial_state_variables", "state variables"},
      {"*READSTRESS\n", "user_initial_stress", "stresses"}};
  // A build script is run while the deck is read, as for every user hook. (Read in this process
  // before the stops below: each of their child processes makes the working directory anew.)
  for (const auto& [block, name, what] : cases) {
    write_file(name + ".sh", "#!/bin/sh\necho built > " + name + ".ran\n", true);
    read_deck(mesh() + with_step(block));
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".ran"))) << name;
  }
  for (const auto& [block, name, what] : cases) {
    std::filesystem::remove(dir / (name + ".sh"));
    // With no .sh left and no .so written in this test, both ways to get the routine are gone. The
    // message spells the keyword with a blank, though the deck says *READSTRESS.
    EXPECT_EQ(error_of(mesh() + with_step(block)),
              std::string("The *READ ") + (name == "user_initial_stress" ? "STRESS" : "STATE") +
                  " statement in step S1 takes the " + what + " from the user routine " + name +
                  ", but neither a build script " + name + ".sh nor a library " + name +
                  ".so exists in the working directory.");
  }
}

TEST_F(StepActions, BadResetTerminationAndInstanceLinesStop) {
  const std::string reset_options = "Currently available options are either \"Displacement\" or \"Displacement, Strain\"";
  EXPECT_EQ(error_of(mesh() + with_step("*RESET\nSTRAIN\n")),
            "Unknown option for the *RESET keyword in step S1. " + reset_options);
  // Both names are valid, but the order is fixed: only DISPLACEMENT alone or DISPLACEMENT,STRAIN
  // is accepted.
  EXPECT_EQ(error_of(mesh() + with_step("*RESET\nSTRAIN,DISPLACEMENT\n")),
            "Unknown option for the *RESET keyword in step S1. " + reset_options);
  EXPECT_EQ(error_of(mesh() + with_step("*RESET\n")),
            "The *RESET keyword in step S1 has to be followed by one line containing the variables to be reset. " +
                reset_options);
  EXPECT_EQ(error_of(mesh() + with_step("*TERMINATION\nSOIL, E22\n")),
            "The *TERMINATION statement has to be followed by three arguments: [set, quantity, value]");
  EXPECT_EQ(error_of(mesh() + with_step("*TERMINATION\nSOIL, S11, 0.1\n")),
            "The stress component S11 in the *TERMINATION statement in step S1 is not known. Valid components are: "
            "E11,E22,E33,E12,E13,E23");
  EXPECT_EQ(error_of(mesh() + with_step("*TERMINATION\nWALL, E11, 0.1\n")),
            "The *TERMINATION command got an unknown set: WALL");
  EXPECT_EQ(error_of(mesh() + with_step("*TIME INTEGRATION, INSTANCE=WALL\n")),
            "The specified instance in the *TIMEINTEGRATION command in step S1 was not defined. Make sure to define "
            "this instance");
}

TEST_F(StepActions, SubmodelAndNonLocalRequests) {
  // Has to be set before reading, because the submodel's job name is formed from it: job becomes
  // job_submodel.
  settings.input_name = "job";
  read_deck(mesh() + with_step("*SUBMODEL, DISP, STATEV\n0.5, 1.0, 2.0\n*NON-LOCAL, LOCAL-LEN=0.2, STATEV=3, "
                               "ELSET=SOIL, FREQUENCY=10\n"));
  const submodel_ty& m = step(1).submodel;
  EXPECT_EQ(m.active, 1);
  // Explicit times were given, so frequency stays 0; the *NON-LOCAL request below is the reverse
  // case, with FREQUENCY=10 and no times.
  EXPECT_EQ(m.frequency, 0);
  EXPECT_EQ(m.times, (std::vector<double>{0.5, 1.0, 2.0}));
  // The deck names DISP before STATEV, yet STATEV comes first in the list, so code using it cannot
  // count on the deck's order.
  EXPECT_EQ(m.variables, (std::vector<std::string>{"STATEV", "DISP"}));
  EXPECT_EQ(m.job, "job_submodel");
  EXPECT_EQ(m.program, "radide_submodel");
  const non_local_ty& n = step(1).non_local;
  EXPECT_EQ(n.active, 1);
  EXPECT_EQ(n.frequency, 10);
  EXPECT_TRUE(n.times.empty());
  EXPECT_DOUBLE_EQ(n.local_len, 0.2);
  EXPECT_EQ(n.nstatev, 3);
  EXPECT_EQ(n.elset, 0);

  EXPECT_EQ(error_of(mesh() + with_step("*SUBMODEL, FREQUENCY=2\n")),
            "The *SUBMODEL statement in step S1 has to be followed by by definition of variables transferred from the "
            "submodel, e.g. STATEV, STRESS, DISP... See the Keyword Reference Manual for further information.");
  EXPECT_EQ(error_of(mesh() + with_step("*NON-LOCAL, STATEV=1, ELSET=SOIL, FREQUENCY=1\n")),
            "The *NON-LOCAL statement has to be followed by the definition of LOCAL-LEN=");
  EXPECT_EQ(error_of(mesh() + with_step("*NON-LOCAL, LOCAL-LEN=1., STATEV=1, ELSET=WALL, FREQUENCY=1\n")),
            "The specified element set in the *NON-LOCAL statement in step S1 was not defined. Make sure to define "
            "this element set");
}

namespace {

// A 2 x 2 patch of quadrilaterals on [0, 2] x [0, 2]: nodes 1-9 row by row, elements 1-4.
std::string patch(const std::string& sets) {
  // Positions count from 0 and labels from 1, so element 4 sits at position 3. All four elements
  // share node 5 at (1, 1), which gives the tests their ties. The text in sets is appended as
  // further deck blocks and must bring its own line ends.
  return "*NODE\n1, 0., 0.\n2, 1., 0.\n3, 2., 0.\n4, 0., 1.\n5, 1., 1.\n6, 2., 1.\n7, 0., 2.\n8, 1., 2.\n"
         "9, 2., 2.\n*ELEMENT, TYPE=U4\n1, 1, 2, 5, 4\n2, 2, 3, 6, 5\n3, 4, 5, 8, 7\n4, 5, 6, 9, 8\n" +
         sets;
}

std::vector<int> labels_of_nodes(const set_ty& s) {
  std::vector<int> out;
  for (int p : s.members) out.push_back(mdb.nodes[static_cast<std::size_t>(p)].label);
  return out;
}

}  // namespace

TEST_F(StepActions, FindByBoxAndByNearestPoint) {
  // RIGHT gives its corners out of order, x from 2 down to 1 and y from 2 down to -0.5, so the
  // bounds must be sorted before nodes are tested against x in [1, 2] and y in [-0.5, 2]. The
  // blocks also cover the different spellings of FIND.
  read_deck(patch("*NSET, NSET=RIGHT, FIND, BOUNDINGBOX\n2., 2., 0., 1.0, -0.5, 0.\n"
                  "*NSET, NSET=BEYOND, FIND=BOUNDINGBOX\n0., 0., 0., 0.999998, 2., 0.\n"
                  "*NSET, NSET=NEAR, FIND\n1.2, 0.9, 0.\n"
                  "*ELSET, ELSET=TOPRIGHT, FIND, BOUNDINGBOX\n1., 1., 0., 2., 2., 0.\n"
                  "*ELSET, ELSET=CENTRE, FIND=POINT\n1., 1., 0.\n"));
  EXPECT_EQ(labels_of_nodes(mdb.nsets[0]), (std::vector<int>{2, 3, 5, 6, 8, 9}));  // x = 1 on the face is in
  EXPECT_EQ(labels_of_nodes(mdb.nsets[1]), (std::vector<int>{1, 4, 7}));           // x = 1 is 2e-6 beyond
  // From (1.2, 0.9) node 5 is about 0.22 away and the next one, node 6, about 0.81.
  EXPECT_EQ(labels_of_nodes(mdb.nsets[2]), (std::vector<int>{5}));
  // An element is in only if all its nodes are: element 4 with nodes 5, 6, 9 and 8 is the only one
  // inside [1, 2] x [1, 2].
  EXPECT_EQ(mdb.elsets[0].members, (std::vector<int>{3}));
  EXPECT_EQ(mdb.elsets[1].members, (std::vector<int>{0}));  // four elements tie: the first

  // The messages name the deck line after them.
  auto starts = [](const std::string& error, const std::string& message) { return error.rfind(message, 0) == 0; };
  EXPECT_PRED2(starts, error_of(patch("*NSET, NSET=NONE, FIND, BOUNDINGBOX\n5., 5., 0., 6., 6., 0.\n")),
               "No nodes were found for node set NONE using the bounding box option. Make sure that all nodes of at "
               "least one node lie within the box");
  // Nodes 1, 2 and 3 lie in this box, but no element has all four nodes there, so the set would be
  // empty and reading stops.
  EXPECT_PRED2(starts, error_of(patch("*ELSET, ELSET=HALF, FIND, BOUNDINGBOX\n0., 0., 0., 2., 0.5, 0.\n")),
               "No elements were found for element set HALF using the bounding box option. Make sure that all nodes "
               "of at least one element lie within the box");
  EXPECT_PRED2(starts, error_of(patch("*NSET, NSET=TWO, FIND\n1., 1.\n")),
               "Wrong number of input arguments in node set TWO (");
  EXPECT_PRED2(starts, error_of(patch("*NSET, NSET=FAR, FIND\n1e10, 0., 0.\n")),
               "No node was found for node set FAR using the FIND option.");
}

TEST_F(StepActions, NearestElementTiesGiveTheLowestPositionOnAnyThreadCount) {
  read_deck(patch(""));
  // Element node lists hold positions after reading; the search reads labels while reading, so
  // give them their labels back.
  for (element_base_ty& el : element.no)
    for (int& n : el.nodes) n = mdb.nodes[static_cast<std::size_t>(n)].label;
  for (int threads : {1, 4}) {
    // The arguments 2, 9 and 4 match the patch's dimension, nodes and elements. At (1, 1) all four
    // elements tie, at (2, 1) elements 2 and 4, at (1, 2.5) elements 3 and 4; the lowest position
    // 0, 1 or 2 must win with one thread and with four, whichever thread finishes first.
    EXPECT_EQ(nearest_element({1.0, 1.0, 0.0}, 2, 9, 4, threads), 0) << threads;
    EXPECT_EQ(nearest_element({2.0, 1.0, 0.0}, 2, 9, 4, threads), 1) << threads;
    EXPECT_EQ(nearest_element({1.0, 2.5, 0.0}, 2, 9, 4, threads), 2) << threads;
  }
}

TEST_F(StepActions, UserElementTypesAndTheirProperties) {
  read_deck(patch("*USER ELEMENT, TYPE=MYQUAD\n*NODES=4\n*COORDINATES=2\n*DOFS=U1,U2,PW\n*PROPERTIES=3\n"
                  "*VARIABLES=2\n*ELEMENT, TYPE=MYQUAD\n5, 1, 2, 5, 4\n*ELSET, ELSET=MINE\n5\n"
                  "*UEL PROPERTY, TYPE=MYQUAD, ELSET=MINE\n1., 2.\n3.\n"));
  ASSERT_EQ(mdb.user_elements.size(), 1u);
  const user_element_ty& u = mdb.user_elements[0];
  EXPECT_EQ(u.nnodes, 4);
  EXPECT_EQ(u.ndim, 2);
  EXPECT_EQ(u.ndof_node, 3);
  EXPECT_EQ(u.ndof, 12);
  EXPECT_EQ(u.nprops, 3);
  EXPECT_EQ(u.nvars, 2);
  EXPECT_EQ(lib.element_names.back(), "MYQUAD");
  const element_base_ty& el = element.no.back();
  EXPECT_EQ(el.itype, static_cast<int>(lib.element_names.size()) - 1);
  // The values may be spread over several lines: 1 and 2 from the first and 3 from the second make
  // up the three that *PROPERTIES asks for.
  EXPECT_EQ(el.uel_props, (std::vector<double>{1.0, 2.0, 3.0}));
  // lib outlives the deck, and a type name already in use is refused, as the U4 case below shows.
  // Taking MYQUAD out again lets the next decks define it anew.
  lib.element_names.pop_back();

  const std::string block = "*USER ELEMENT, TYPE=MYQUAD\n*NODES=4\n*COORDINATES=2\n*DOFS=U1,U2\n*PROPERTIES=3\n";
  EXPECT_EQ(error_of(patch(block)), "Missing *VARIABLES statement in user element TYPE = MYQUAD");
  EXPECT_EQ(error_of(patch("*USER ELEMENT, TYPE=Q\n*PROPERTIES=1\n*VARIABLES=1\n")),
            "Missing *NODE statement in user element TYPE = Q");
  EXPECT_NE(error_of(patch("*USER ELEMENT, TYPE=U4\n*NODES=4\n*COORDINATES=2\n*DOFS=U1\n*PROPERTIES=1\n"
                           "*VARIABLES=1\n"))
                .find("has the name of an element type that exists already"),
            std::string::npos);
  EXPECT_EQ(error_of(patch(block + "*VARIABLES=2\n*ELEMENT, TYPE=MYQUAD\n5, 1, 2, 5, 4\n*ELSET, ELSET=MINE\n5\n"
                                   "*UEL PROPERTY, ELSET=MINE, TYPE=MYQUAD\n1., 2., 3., 4.\n")),
            "Wrong number of properties given for *UEL PROPERTY definition of elset MINEThe chosen UEL type requires 3 "
            "properties.");
}
