// Linear constraints, rigid bodies, connector elements, reaction-force requests and nodal
// dynamic forces of a step block.
#include <gtest/gtest.h>

#include <cmath>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::mesh;
using readers_test::read_deck;

namespace {

// Reads complete decks and checks what the blocks of a step leave in two global databases:
// cdb.steps holds the equations, connectors, reaction forces and boundary conditions, and mdb
// holds the nodes and node sets, to which a rigid body adds a ghost node with its own set. Most
// decks are nested text: mesh(), the sets of with_sets(), then steps from static_step(). Records
// refer to node sets by position, so nset_position() translates names before comparing. Decks that
// must stop are read by error_of() in a child process.
class ConstraintReader : public ReaderTest {};

// Steps are numbered from 1 and stored from 0, so step(2) is steps[1]. at() throws if the deck
// gave fewer steps, which fails the test instead of reading past the end.
const step_ty& step(int number) { return cdb.steps.at(static_cast<std::size_t>(number - 1)); }

// The set sizes matter: LEFT and RIGHT have two nodes each and can be paired, while ONE has a
// single node and triggers the messages about unequal counts.
std::string with_sets(const std::string& steps) {
  return mesh() + "*NSET, NSET=LEFT\n1, 4\n*NSET, NSET=RIGHT\n2, 3\n*NSET, NSET=REF\n1\n*NSET, NSET=ONE\n2\n" + steps;
}

// The body goes in front of *END STEP as it is, so it must end with a line break or be empty;
// otherwise the two lines would run together.
std::string static_step(const std::string& name, const std::string& body) {
  return "*STEP, NAME=" + name + "\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n" + body + "*END STEP\n";
}

// Looks the position up because mesh() and the reader add sets too. A result of -1 means the name
// is unknown.
int nset_position(const std::string& name) {
  for (std::size_t i = 0; i < mdb.nsets.size(); ++i)
    if (mdb.nsets[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST_F(ConstraintReader, EquationsPenaltiesAndConnectors) {
  read_deck(with_sets(static_step("S1",
                                  "*EQUATION\nLEFT, U1, RIGHT, U2\n"
                                  "*EQUATION, EQUALDOF\n*PENALTY=1.0E6\nLEFT, RIGHT, U2\n"
                                  "*CONNECTORELEMENT\nLEFT, RIGHT, U1, 5.0E3\n"
                                  "*CONNECTOR ELEMENT\nLEFT, RIGHT, U2, 5.0E3, 20.\n")));
  const step_ty& s = step(1);
  ASSERT_EQ(s.equations.size(), 2u);
  EXPECT_EQ(s.equations[0].kind, "EQUATION");
  // No *PENALTY line was given here, so 100 is the default. The 1.0E6 of the second block must not
  // reach back to this one.
  EXPECT_EQ(s.equations[0].penalty, 100.0);
  EXPECT_EQ(s.equations[0].dofs, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(s.equations[0].sets, (std::vector<int>{nset_position("LEFT"), nset_position("RIGHT")}));
  EXPECT_EQ(s.equations[1].kind, "EQUALDOF");
  EXPECT_EQ(s.equations[1].penalty, 1.0e6);
  // EQUALDOF names one degree of freedom for both sets, while a plain equation holds one per set.
  EXPECT_EQ(s.equations[1].dofs, (std::vector<std::string>{"U2"}));
  ASSERT_EQ(s.connectors.size(), 2u);
  EXPECT_EQ(s.has_connectors, 1);
  EXPECT_EQ(s.connectors[0].stiffness, 5.0e3);
  // The damping is the optional fifth entry of the line and is 0 when left out.
  EXPECT_EQ(s.connectors[0].damping, 0.0);
  EXPECT_EQ(s.connectors[1].damping, 20.0);
  EXPECT_EQ(s.connectors[1].dofs, (std::vector<std::string>{"U2"}));
}

TEST_F(ConstraintReader, RigidBodyInTwoDimensionsFillsFourEquationsAndMakesItsGhostNode) {
  read_deck(with_sets(static_step("S1", "*RIGIDBODY, REFNODE=REF, NSET=RIGHT\n*PENALTY=1.0E4\n"
                                        "*BOUNDARY\nREF, R3, 0.5\nREF, R1, 0.\n") +
                      static_step("S2", "*RIGID BODY, NSET=LEFT, REFNODE=ONE\n")));
  const step_ty& s = step(1);
  ASSERT_EQ(s.equations.size(), 4u);
  const int ref = nset_position("REF"), body = nset_position("RIGHT");
  // The ghost set is the last one even after both steps were read, so the second rigid body added
  // no set of its own.
  const int ghost_set = mdb.n_nsets - 1;
  EXPECT_EQ(mdb.nsets[static_cast<std::size_t>(ghost_set)].name, "GHOST_ROT_NODE1");
  const char* kinds[] = {"RIGIDBODY-TRANSLATION", "RIGIDBODY-TRANSLATION", "RIGIDBODY-ROTATION", "RIGIDBODY-ROTATION"};
  for (int j = 0; j < 4; ++j) {
    const equation_ty& e = s.equations[static_cast<std::size_t>(j)];
    EXPECT_EQ(e.kind, kinds[j]);
    EXPECT_EQ(e.penalty, 1.0e4);
    // j % 2 + 1 runs 1, 2, 1, 2: each kind has one equation per axis, first the two translations,
    // then the two rotations. The translations start with the reference set and name the direction
    // twice, the rotations start with the ghost set and name it once.
    const std::string u = "U" + std::to_string(j % 2 + 1);
    if (j < 2) {
      EXPECT_EQ(e.sets, (std::vector<int>{ref, body, body}));
      EXPECT_EQ(e.dofs, (std::vector<std::string>{u, u}));
    } else {
      EXPECT_EQ(e.sets, (std::vector<int>{ghost_set, body, ref}));
      EXPECT_EQ(e.dofs, (std::vector<std::string>{u}));
    }
  }
  // Ghost node: after the largest label, at random coordinates in (-1, 1) around the reference
  // node at the origin, never on it; reused unchanged by the rigid body of the second step.
  const node_ty& ghost = mdb.nodes.back();
  EXPECT_EQ(ghost.label, 5);
  // Members are positions in mdb.nodes, not labels: the ghost node has label 5 but position 4.
  EXPECT_EQ(mdb.nsets[static_cast<std::size_t>(ghost_set)].members, (std::vector<int>{mdb.n_nodes - 1}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(std::abs(ghost.coords[static_cast<std::size_t>(i)]), 0.0);
    EXPECT_LE(std::abs(ghost.coords[static_cast<std::size_t>(i)]), 1.0);
  }
  EXPECT_EQ(step(2).equations[2].sets[0], ghost_set);
  // The R3 condition on the reference set became U1 and U2 on the ghost set; R1 stays.
  const boundary_conditions_ty& bc = s.bcs.back();
  // Two conditions were written and three are stored. R3 is changed in place to U1 on the ghost
  // set, and its second half, U2 with the same value 0.5, is appended behind R1, which gives the
  // order U1, R1, U2.
  ASSERT_EQ(bc.n_sets, 3);
  EXPECT_EQ(bc.sets[0].name, "GHOST_ROT_NODE1");
  EXPECT_EQ(bc.sets[0].dof, "U1");
  EXPECT_EQ(bc.sets[0].value, 0.5);
  EXPECT_EQ(bc.sets[1].dof, "R1");
  EXPECT_EQ(bc.sets[2].set, ghost_set);
  EXPECT_EQ(bc.sets[2].dof, "U2");
  EXPECT_EQ(bc.sets[2].value, 0.5);
}

TEST_F(ConstraintReader, RotationConditionsOnARigidBodyInThreeDimensionsGoToTheGhostRotations) {
  // In three dimensions the ghost node's U1, U2 and U3 carry the body's rotations about the
  // three axes: R1, R2 and R3 on the reference set each become one condition on the ghost set.
  read_deck("*NODE\n1, 0., 0., 0.\n2, 1., 0., 0.\n3, 1., 1., 0.\n4, 0., 1., 0.\n"
            "5, 0., 0., 1.\n6, 1., 0., 1.\n7, 1., 1., 1.\n8, 0., 1., 1.\n"
            "*ELEMENT, TYPE=U8-SOLID-3D\n1, 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=BODY\n1, 2, 3, 4, 5, 6, 7, 8\n"
            "*NSET, NSET=REF\n1\n*ELSET, ELSET=SOIL\n1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n"
            "*MATERIAL, NAME=SAND\n*MECHANICAL=LINEAR_ELASTICITY\n2.0E4, 0.3\n*DENSITY\n2.0\n" +
            static_step("S1", "*RIGIDBODY, REFNODE=REF, NSET=BODY\n*BOUNDARY\nREF, R1, 0.1\nREF, R2, 0.2\nREF, R3, 0.3\n"));
  const boundary_conditions_ty& bc = step(1).bcs.back();
  // Unlike in two dimensions, each rotation is replaced one for one, so the count stays at three.
  ASSERT_EQ(bc.n_sets, 3);
  for (int i = 0; i < 3; ++i) {
    const bc_sets_ty& e = bc.sets[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.name, "GHOST_ROT_NODE1");
    EXPECT_EQ(e.set, mdb.n_nsets - 1);
    EXPECT_EQ(e.dof, "U" + std::to_string(i + 1));
    // 0.1 * 3 is not exactly the double nearest to 0.3, so an exact comparison would fail for the
    // last condition.
    EXPECT_DOUBLE_EQ(e.value, 0.1 * (i + 1));
  }
}

TEST_F(ConstraintReader, ReactionForceRequests) {
  read_deck(with_sets(static_step("S1", "*SAVEREACTIONFORCE, INSTANT\nLEFT, 1\n*SAVE REACTION FORCE\nLEFT, 2\n") +
                      static_step("S2", "*REACTIONFORCE, RAMP\nLEFT, 1\n*REACTION FORCE, INSTANT\nLEFT, 2\n")));
  const step_ty& s1 = step(1);
  ASSERT_EQ(s1.reaction_forces.size(), 2u);
  EXPECT_EQ(s1.has_saved_reactions, 1);
  EXPECT_EQ(s1.reaction_forces[0].save, 1);
  // The load labels 1 and 2 of the deck are stored as U1 and U2.
  EXPECT_EQ(s1.reaction_forces[0].dof, "U1");
  EXPECT_EQ(s1.reaction_forces[1].dof, "U2");
  const step_ty& s2 = step(2);
  EXPECT_EQ(s2.has_applied_reactions, 1);
  ASSERT_EQ(s2.reaction_forces.size(), 2u);
  EXPECT_EQ(s2.reaction_forces[0].save, 0);
  EXPECT_EQ(s2.reaction_forces[0].amplitude, 0);  // the DEFAULT ramp
  // INSTANT links no amplitude, marked by -1. Zero cannot serve for that, since it is the valid
  // position of DEFAULT, which read_deck always adds first.
  EXPECT_EQ(s2.reaction_forces[1].amplitude, -1);
  EXPECT_EQ(s2.reaction_forces[0].set, nset_position("LEFT"));
}

TEST_F(ConstraintReader, BrokenBlocksStopWithTheirMessage) {
  struct broken {
    std::string body, message;
  };
  // Messages are compared literally, spacing included. The step is always S1, the name that
  // appears in many of them. Label 3 is refused only because mesh() is two-dimensional.
  const broken cases[] = {
      {"*EQUATION\nLEFT, U1, RIGHT\n", "Wrong number of parameters for the *EQUATION command in step S1"},
      {"*EQUATION, EQUALDOF\nLEFT, ONE, U1\n",
       "Node sets LEFT and ONE do not have the same number of nodes. (*Equation, equalDOF in step S1)"},
      {"*EQUATION\nLEFT, U1, ONE, U1\n",
       "*EQUATION in step S1: The slave node set ONE is not allowed to have less nodes than the master node set "
       "LEFT."},
      {"*EQUATION\nLEFT, U1, NONE, U1\n", "The node set NONE has not been defined. *Equation in stepS1"},
      {"*EQUATION\n*PENALTY=1.,2.\nLEFT, U1, RIGHT, U1\n", "To many arguments given for *Penalty=... in step S1"},
      {"*RIGIDBODY, NSET=RIGHT\n",
       "The *RIGID BODY definition in step S1 needs both options NSET=<body node set> and REFNODE=<reference node set>."},
      {"*RIGIDBODY, NSET=RIGHT, REFNODE=NONE\n",
       "The reference node set NONE used in the *Rigid body definition has not been defined."},
      {"*CONNECTORELEMENT\nLEFT, RIGHT, U1\n", "Wrong number of parameters for the *CONNECTOR ELEMENT command in step S1"},
      {"*CONNECTORELEMENT\nLEFT, ONE, U1, 1.0\n",
       "Node sets LEFT and ONE do not have the same number of nodes. (*CONNECTOR ELEMENT in step S1)"},
      {"*REACTIONFORCE\nLEFT, 1\n",
       "Unknown command following the *REACTIONFORCE statement in step S1 Use the INSTANT/RAMP command or link an "
       "amplitude using the AMPLITUDE= statement"},
      {"*REACTIONFORCE, RAMP\nLEFT, U1\n",
       "*REACTIONFORCE statement in step S1: unknown load label after the node set. Labels allowed are: 1,2,3,W1,W2,W3"},
      {"*SAVEREACTIONFORCE\nLEFT, 3\n",
       "*SAVEREACTIONFORCE statement in step S1: the load label 3 names a direction beyond the dimension of the model (2)."},
      {"*SAVEREACTIONFORCE\nLEFT, 1\nRIGHT, 1\n", "Multi-line definition of SAVEREACTIONFORCEs is not yet supported, step S1"},
      {"*NODALDYNAMICFORCE\nLEFT\n",
       "The *NODALDYNAMICFORCE definition in step S1 is not a valid input as no restart analysis is conducted in the "
       "current or a previous step."},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(error_of(with_sets(static_step("S1", c.body))), c.message);
  }
}
