// Initial conditions: void ratio, stresses, pore pressures, contact state and state variables,
// with their sets resolved and state variables turned into state-vector positions.
#include <gtest/gtest.h>

#include "database/calculation_database.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::read_deck;

namespace {

// Adds nothing to ReaderTest: the derived name only gives these tests a suite name of their own.
class InitialConditionReader : public ReaderTest {};

// The fixture's mesh and material, then `block` and a step.
std::string with_block(const std::string& block) {
  // Only the fixture's text before its first *INITIAL CONDITIONS line is kept, so the sets,
  // section and material that a block refers to have to stand above that line. The search is
  // case-sensitive, and without a match substr would keep the whole fixture.
  std::string deck = readers_test::fixture("initial_conditions.inp");
  deck = deck.substr(0, deck.find("*INITIAL CONDITIONS"));
  // The step is appended straight after the block, so a block that is not empty has to end with a
  // newline, or *STEP would run into its last line.
  return deck + block + "*STEP, NAME=S1\n*STATIC\n0.1,1.,0.1,0.1\n*END STEP\n";
}

}  // namespace

TEST_F(InitialConditionReader, FixtureGivesRecordsWithSetsAndPositions) {
  // The fixture holds a STATEVARIABLES, USER block, which stops the run when neither a build
  // script nor a library of this name is in the working directory. An empty file is enough for
  // reading the deck.
  write_file("user_initial_state_variables.so", "");
  read_deck(readers_test::fixture("initial_conditions.inp"));
  const initial_state& is = cdb.initial_state;

  EXPECT_EQ(is.void_ratio.defined, 1);
  EXPECT_EQ(is.void_ratio.kind, "DEFAULT");
  ASSERT_EQ(is.void_ratio.sets.size(), 1u);
  EXPECT_EQ(is.void_ratio.sets[0].name, "SOIL");
  // Set names are resolved to positions counted from 0: SOIL is element set 0 and LEFT, below, is
  // element set 1.
  EXPECT_EQ(is.void_ratio.sets[0].set_index, 0);
  EXPECT_EQ(is.void_ratio.sets[0].values, (std::vector<double>{0.8}));

  EXPECT_EQ(is.stress.kind, "GEOSTATIC");
  ASSERT_EQ(is.stress.sets.size(), 2u);
  // The values follow the data line without its set name: z1, stress(z1), z2, stress(z2), K01,
  // K02. Here the stress goes from -20 at height 0 to 0 at height 1.
  EXPECT_EQ(is.stress.sets[0].values, (std::vector<double>{0.0, -20.0, 1.0, 0.0, 0.5, 0.6}));
  EXPECT_EQ(is.stress.sets[1].name, "LEFT");
  EXPECT_EQ(is.stress.sets[1].set_index, 1);
  EXPECT_EQ(is.stress.sets[1].values[1], -30.0);

  EXPECT_EQ(is.pore_water_pressure.kind, "DEFAULT");
  // Pore pressures are given on node sets, so this 0 counts in another list than the 0 of element
  // set SOIL above.
  EXPECT_EQ(is.pore_water_pressure.sets[0].set_index, 0);  // node set ALL
  // Height and pressure alternate: 10 at height 0 and 0 at height 1.
  EXPECT_EQ(is.pore_water_pressure.sets[0].values, (std::vector<double>{0.0, 10.0, 1.0, 0.0}));
  EXPECT_EQ(is.pore_air_pressure.sets[0].values[1], 100.0);

  ASSERT_EQ(is.contact_state.sets.size(), 2u);
  EXPECT_EQ(is.contact_state.sets[0].name, "IA");
  // A contact line has 2 or 8 arguments including the interaction name, which leaves either the
  // void ratio alone or the void ratio and the intergranular strain components, 1 + 6 = 7 values.
  EXPECT_EQ(is.contact_state.sets[0].values.size(), 1u);
  EXPECT_EQ(is.contact_state.sets[1].values.size(), 7u);

  // State variables keep one record per statement, in deck order, whereas the other conditions
  // above have a single record each.
  ASSERT_EQ(is.state_variables.size(), 3u);
  const initial_state_ty& d = is.state_variables[0];
  EXPECT_EQ(d.kind, "DEFAULT");
  ASSERT_EQ(d.sets.size(), 2u);
  EXPECT_EQ(d.sets[0].variable, "OCR");
  EXPECT_EQ(d.sets[0].variable_index, 15);  // OCR is state variable 16 of MCC
  EXPECT_EQ(d.sets[0].values, (std::vector<double>{1.5}));
  // Positions count from 0, so 0 is a real place at the front of the state vector and not a sign
  // of a failed lookup.
  EXPECT_EQ(d.sets[1].variable_index, 0);
  const initial_state_ty& f = is.state_variables[1];
  EXPECT_EQ(f.kind, "FLUCTUATION");
  // Set 1 is LEFT, which the DEFAULT kind refuses because it defines no solid section. The
  // FLUCTUATION kind takes it and still finds the position of OCR.
  EXPECT_EQ(f.sets[0].set_index, 1);
  EXPECT_EQ(f.sets[0].variable_index, 15);
  // The first two values are the minimum 1.2 and the maximum 1.8; a minimum above the maximum
  // stops the run.
  EXPECT_EQ(f.sets[0].values, (std::vector<double>{1.2, 1.8, 2.0}));
  const initial_state_ty& u = is.state_variables[2];
  EXPECT_EQ(u.kind, "USER");
  EXPECT_EQ(u.sets[0].set_index, 0);
}

TEST_F(InitialConditionReader, UserKindsWithoutDataLines) {
  // The script does nothing but create the library file, so finding that file after the read
  // proves that the reader ran the script, and ran it in the test's directory.
  write_file("user_initial_stress.sh", "#!/bin/sh\ntouch user_initial_stress.so\n", true);
  // The void ratio block gets neither script nor library, and the deck still has to be read
  // without an error.
  read_deck(with_block("*INITIAL CONDITIONS, TYPE=STRESS, USER\n*INITIAL CONDITIONS, TYPE=VOIDRATIO, USER\n"));
  EXPECT_EQ(cdb.initial_state.stress.kind, "USER");
  EXPECT_TRUE(cdb.initial_state.stress.sets.empty());
  EXPECT_EQ(cdb.initial_state.void_ratio.kind, "USER");
  EXPECT_TRUE(std::filesystem::exists(dir / "user_initial_stress.so"));
}

TEST_F(InitialConditionReader, BrokenDecksStopWithTheirMessage) {
  struct broken {
    std::string block;
    std::string message;
  };
  // Each block is valid up to the one rule it breaks, so that the wanted check is the one that
  // stops it. The first GEOSTATIC row has 6 of its 7 arguments; the second has all 7 and fails
  // only because z1 = z2 = 1.0. A sub-type left out is read as DEFAULT, which VOIDRATIO accepts
  // and STRESS does not. The USER rows for stress and state variables need a directory without the
  // script and the library.
  const broken cases[] = {
      {"*INITIAL CONDITIONS, TYPE=TEMPERATURE\nSOIL, 20.\n",
       "Unknown type TEMPERATURE in the *INITIAL CONDITIONS statement. Valid are CONTACT, POREAIRPRESSURE, "
       "POREWATERPRESSURE, STATEVARIABLES, STRESS and VOIDRATIO."},
      {"*INITIAL CONDITIONS, TYPE=STRESS\nSOIL, -1., -1., -1.\n",
       "Unknown sub-type DEFAULT in the *INITIAL CONDITIONS, TYPE=STRESS statement. Valid are GEOSTATIC, HOMOGENEOUS and "
       "USER."},
      {"*INITIAL CONDITIONS, TYPE=VOIDRATIO, DEFAULT, X\nSOIL, 0.8\n",
       "Unknown sub-type DEFAULT,X in the *INITIAL CONDITIONS, TYPE=VOIDRATIO statement. Valid are DEFAULT and USER."},
      {"*INITIAL CONDITIONS, TYPE=VOIDRATIO\nSOIL, 0.8, 0.9\n",
       "The *INITIAL CONDITIONS, VOID RATIO statement needs 2 arguments: element set name (character), void ratio (real)"},
      {"*INITIAL CONDITIONS, TYPE=VOIDRATIO\nSAND, 0.8\n",
       "The element set SAND in the *INITIAL CONDITIONS, VOID RATIO statement is not defined"},
      {"*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\nSOIL, 0.0, -20.0, 1.0, 0.0, 0.5\n",
       "The *INITIAL CONDITIONS, STRESS, GEOSTATIC statement needs 7 arguments: element set name (character), z1, "
       "stress(z1), z2, stress(z2), K01, K02 (real)"},
      {"*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\nSOIL, 1.0, -20.0, 1.0, 0.0, 0.5, 0.5\n",
       "The *INITIAL CONDITIONS, STRESS, GEOSTATIC statement for set SOIL gives the same height z1 = z2 for both values; "
       "the two heights must differ."},
      {"*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\nNOPE, -1., -1., -1.\n",
       "The element set NOPE in the *INITIAL CONDITIONS, STRESS statement is not defined"},
      {"*INITIAL CONDITIONS, TYPE=STRESS, USER\n",
       "The *INITIAL CONDITIONS, TYPE=STRESS, USER statement is used but neither a build script "
       "user_initial_stress.sh nor a library user_initial_stress.so exists in the working directory."},
      {"*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\nALL, 2.0, 10.0, 2.0, 0.0\n",
       "The *INITIAL CONDITIONS, PORE WATER PRESSURE statement for set ALL gives the same height z1 = z2 for both values; "
       "the two heights must differ."},
      {"*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\nSOIL, 0.0, 10.0, 1.0, 0.0\n",
       "The node set SOIL in the *INITIAL CONDITIONS, PORE WATER PRESSURE statement is not defined"},
      {"*INITIAL CONDITIONS, TYPE=POREAIRPRESSURE\nNOPE, 0.0, 10.0, 1.0, 0.0\n",
       "The node set NOPEin the *INITIAL CONDITIONS, PORE AIR PRESSURE statement is not defined"},
      {"*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE, USER\nALL\n",
       "The *INITIAL CONDITIONS, ..., USER statement allows (currently) no following lines"},
      {"*INITIAL CONDITIONS, TYPE=CONTACT\nIA, 0.7, 0.1\n",
       "The *INITIAL CONDITIONS, CONTACT statement needs 2 or 8 argument:interaction name, contact void ratio "
       "(real)[, Intergranular strain components]"},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES\nSOIL, OCR\n",
       "The *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement needs 3 arguments: element set name (character), state "
       "variable name, value"},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES\nLEFT, OCR, 1.5\n",
       "The element set LEFT in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement was not used to define a solid section. "
       "Only element sets used to define a solid section (and thus assign a material to elements) can be used."},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES\nSOIL, PC, 1.5\n",
       "The state variable PC in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement is not defined for the element "
       "set SOIL: the MCC model of its material CLAY has no state variable of that name."},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\nSOIL, OCRR, 1.2, 1.8, 2.0\n",
       "The state variable OCRR in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement is not defined for "
       "the element set SOIL: the MCC model of its material CLAY has no state variable of that name."},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\nLEFT, OCR, 1.8, 1.2, 2.0\n",
       "The minimum 1.8 of state variable OCR for element set LEFT in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, "
       "FLUCTUATION statement is above its maximum 1.2."},
      {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER\nSOIL\n",
       "The *INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER statement is used but neither a build script "
       "user_initial_state_variables.sh nor a library user_initial_state_variables.so exists in the working directory."},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.block);
    // The whole message is compared, so a changed space or comma in the reader's text fails here
    // too.
    EXPECT_EQ(error_of(with_block(c.block)), c.message);
  }
}

TEST_F(InitialConditionReader, OutputOnlyStateVariablesAreRefusedByName) {
  // The perfectly plastic models write their strength, plastic flag and factor of safety at every
  // call: a value given to one of them would vanish without a word. The void ratio they do carry.
  std::string deck = with_block("");
  // The searched text has to match the fixture exactly and to be the same in both literals, since
  // the second gives the length to cut. Without a match, replace throws and the test fails.
  deck.replace(deck.find("*MECHANICAL=MCC\n 0.2, 0.02, 1.2, 0.3, 1.0\n"),
               std::string("*MECHANICAL=MCC\n 0.2, 0.02, 1.2, 0.3, 1.0\n").size(),
               "*MECHANICAL=MOHR-COULOMB\n 1000., 0.3, 1.0, 0.5, 0.0, 25.\n");
  // The deck is split in front of its step so that each block can be put between the material and
  // the step.
  const std::string steps = deck.substr(deck.find("*STEP"));
  const std::string head = deck.substr(0, deck.find("*STEP"));
  for (const char* variable : {"COHESION", "FRICTION_ANGLE", "DILATION_ANGLE", "PLASTIC_POINTS", "FOS"})
    for (const char* block : {"*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\nSOIL, %s, 5., 15., 1.\n",
                              "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\nSOIL, %s, 5.\n"}) {
      // A fresh copy for each variable, because filling in the name uses up the placeholder.
      std::string text = block;
      text.replace(text.find("%s"), 2, variable);
      SCOPED_TRACE(text);
      // Both kinds have to give the same message. The fluctuation block has its minimum 5 below
      // its maximum 15, so the range check cannot stop it first.
      EXPECT_EQ(error_of(head + text + steps),
                std::string("The state variable ") + variable +
                    " of material CLAY (MOHR-COULOMB, element set SOIL) cannot be given an initial value: the model "
                    "writes it at every call, from its constants or its result, and never reads it, so the value "
                    "would be lost. Set the material's constant instead.");
    }
  // The counterpart: with the same material, a variable that the model does carry is accepted,
  // which shows that the refusal goes by variable and not by model.
  read_deck(head + "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\nSOIL, VOID_RATIO, 0.6, 0.8, 1.\n" + steps);
  EXPECT_EQ(cdb.initial_state.state_variables.at(0).sets.at(0).variable_index, 0);
}

TEST_F(InitialConditionReader, StateVariablesBeforeTheirMaterialStop) {
  // Written out in full because the fixture has its material above the initial conditions. Here
  // the section already ties SOIL to CLAY, but the model of CLAY comes later, and without it OCR
  // cannot be turned into a position.
  const std::string deck =
      "*NODE\n1,0.,0.\n2,1.,0.\n3,1.,1.\n4,0.,1.\n*ELEMENT, TYPE=U4\n10,1,2,3,4\n*ELSET, ELSET=SOIL\n10\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\nSOIL, OCR, 1.5\n"
      "*MATERIAL, NAME=CLAY\n*MECHANICAL=MCC\n0.2, 0.02, 1.2, 0.3, 1.0\n";
  EXPECT_EQ(error_of(deck),
            "The initial conditions for the state variables for element set SOIL are defined before the corresponding "
            "material definition. Define the material in the input file before defining the initial conditions");
}
