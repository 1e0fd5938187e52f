// Contact keywords of the model (*INTERACTION with *FRICTION, *FLUIDINTERACTION, *CONTACTPAIR,
// *CONTACTOPTIONS) and *CONTACTPENALTY of a step: the records they give and their error stops.
#include <gtest/gtest.h>

#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/model_database.h"
#include "materials/model_entry.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::read_deck;

namespace {

// The class adds nothing to ReaderTest; it only gives the tests below a suite name of their own.
class ContactReader : public ReaderTest {};

// The reader mesh with two element-based surfaces on element 10.
std::string surfaces() {
  // The order of the four surfaces matters, because the tests find them by position: SLAVE1 is 0,
  // MASTER1 is 1, SLAVE2 is 2 and MASTER2 is 3. A surface that a test adds behind this text
  // becomes number 4.
  return readers_test::mesh() + "*SURFACE, NAME=SLAVE1\nSOIL, S1\n*SURFACE, NAME=MASTER1\nSOIL, S3\n"
                                "*SURFACE, NAME=SLAVE2\nSOIL, S2\n*SURFACE, NAME=MASTER2\nSOIL, S4\n";
}

// Wraps the body in a complete step, whose name S1 turns up in expected error texts. The body
// needs its own final line break, because *END STEP is appended directly behind it.
std::string static_step(const std::string& body) {
  return "*STEP, NAME=S1\n*STATIC\n0.1, 1., 0.1, 0.1\n" + body + "*END STEP\n";
}

}  // namespace

// An element-based surface lists one face per member of each of its element sets, with the face
// of that line ("S" and "F" alike); the face nodes are node positions.
TEST_F(ContactReader, ElementSurfacesListTheirFaces) {
  read_deck(surfaces() + "*SURFACE, NAME=BOTH\nSOIL, S1\nSOIL, F3\n");
  ASSERT_EQ(contact.surfaces.size(), 5u);
  const surface_obj& slave = contact.surfaces[0];
  // Elements are held as 0-based positions, while face numbers stay 1-based as in the deck: S1 of
  // the one element in SOIL gives 0 and 1.
  EXPECT_EQ(slave.face_elements, std::vector<int>{0});
  EXPECT_EQ(slave.face_numbers, std::vector<int>{1});
  EXPECT_EQ(slave.face_nodes, (std::vector<int>{0, 1}));
  EXPECT_EQ(contact.surfaces[3].face_nodes, (std::vector<int>{3, 0}));  // S4: nodes 4 and 1
  const surface_obj& both = contact.surfaces[4];
  EXPECT_EQ(both.face_elements, (std::vector<int>{0, 0}));
  EXPECT_EQ(both.face_numbers, (std::vector<int>{1, 3}));
  // The nodes of successive faces are joined in one flat list in the order of the data lines: face
  // 1 gives 0, 1 and face 3 gives 2, 3.
  EXPECT_EQ(both.face_nodes, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ContactReader, InteractionRecords) {
  // A data line or *FRICTION belongs to the *INTERACTION above it, so the order of the text
  // decides which record it fills. *FLUIDINTERACTION repeats the name MC1 because it must refer to
  // an interaction already defined. Its unknown option FOO causes no stop, whereas the same word
  // on *INTERACTION is an error in BrokenDecks.
  read_deck(surfaces() +
            "*INTERACTION, NAME=I1\n"
            "*INTERACTION, NAME=AL1, MECHANICAL=AUGMENTED_LAGRANGE\n1.0E6\n"
            "*INTERACTION, NAME=AL2, MECHANICAL=AUGMENTED_LAGRANGE, STIFFNESS_FACTOR=5, NOSEPARATION\n1.0E6, 0.01\n"
            "*INTERACTION, NAME=P2, NONCONSTANT\n1.0E5\n2.0E5\n"
            "*INTERACTION, NAME=SOFT1, MECHANICAL=SOFT\n1., 2., 3.\n4.\n"
            "*INTERACTION, NAME=MC1\n*FRICTION, MODEL=MC, STIFFNESS_FACTOR=2.5\n1.0E5, 30.0\n5.0, 0.0\n"
            "*INTERACTION, NAME=MC2\n*FRICTION, MODEL=MC\n"
            "*FLUIDINTERACTION, NAME=MC1, FOO\n1.0E4\n");
  ASSERT_EQ(contact.interactions.size(), 7u);
  const interaction_obj& i1 = contact.interactions[0];
  EXPECT_EQ(i1.name, "I1");
  EXPECT_EQ(i1.mechanical, "PENALTY");
  EXPECT_EQ(i1.penalty, 0.0);
  // The flag separates a penalty that was never given from one given as zero; the value 0.0 alone
  // could not tell them apart.
  EXPECT_EQ(i1.penalty_given, 0);
  EXPECT_EQ(i1.stiffness_factor, 20.0);
  EXPECT_EQ(i1.tangential_factor, 1.0);
  EXPECT_EQ(i1.friction, 0);
  EXPECT_EQ(i1.user, 0);

  const interaction_obj& al1 = contact.interactions[1];
  EXPECT_EQ(al1.penalty, 1.0e6);
  // AL1 has one value on its data line, so the tolerance keeps its default 0.002; the second value
  // on the line of AL2 replaces it with 0.01.
  EXPECT_EQ(al1.tolerance, 0.002);
  EXPECT_EQ(al1.penalty_given, 1);
  const interaction_obj& al2 = contact.interactions[2];
  EXPECT_EQ(al2.tolerance, 0.01);
  EXPECT_EQ(al2.stiffness_factor, 5.0);
  EXPECT_EQ(al2.stiffness_factor_given, 1);
  EXPECT_EQ(al2.no_separation, 1);

  EXPECT_EQ(contact.interactions[3].penalty, 2.0e5);  // the later line wins
  EXPECT_EQ(contact.interactions[3].nonconstant, 1);
  EXPECT_EQ(contact.interactions[4].penalty_given, 0);  // SOFT lines are passed over
  EXPECT_TRUE(contact.interactions[4].props.empty());

  const interaction_obj& mc = contact.interactions[5];
  EXPECT_EQ(mc.friction, 1);
  EXPECT_EQ(mc.friction_model, "MC");
  // STIFFNESS_FACTOR is read according to its keyword: on *FRICTION it sets the tangential factor,
  // on *INTERACTION, as for AL2, the stiffness factor.
  EXPECT_EQ(mc.tangential_factor, 2.5);
  EXPECT_EQ(mc.tangential_factor_given, 1);
  // Property lines accumulate in deck order, two values from each of two lines giving four. The
  // penalty lines of P2 behave differently: there a later line replaces the earlier one.
  EXPECT_EQ(mc.props, (std::vector<double>{1.0e5, 30.0, 5.0, 0.0}));
  EXPECT_EQ(contact.interactions[6].friction, 1);
  // *FRICTION without property lines is accepted and leaves the list empty, so friction == 1 does
  // not promise that any property exists.
  EXPECT_TRUE(contact.interactions[6].props.empty());
  // The words are resolved to their law rows: the friction law governs, the normal law stays.
  EXPECT_EQ(contact_law_kind_of(mc), contact_law_kind::mc);
  // MC1 has no MECHANICAL option, so its normal law is the default PENALTY seen on I1.
  EXPECT_EQ(contact_normal_law_kind_of(mc), contact_law_kind::penalty);
  EXPECT_EQ(contact_law_kind_of(al2), contact_law_kind::augmented_lagrange);
  EXPECT_EQ(contact_law_kind_of(contact.interactions[4]), contact_law_kind::soft);

  ASSERT_EQ(contact.fluid_interactions.size(), 1u);
  EXPECT_EQ(contact.fluid_interactions[0].name, "MC1");
  EXPECT_EQ(contact.fluid_interactions[0].penalty, 1.0e4);
  EXPECT_EQ(contact.fluid_interactions[0].penalty_given, 1);

  // The catalogue of contact laws, built once by the first interaction.
  ASSERT_EQ(lib.contact_models.size(), 11u);
  // Positions in the catalogue are fixed as well as its size: MC sits at 4 and takes four
  // properties, the number MC1 supplies above.
  EXPECT_EQ(lib.contact_models[4].name, "MC");
  EXPECT_EQ(lib.contact_models[4].nprops, 4);
  EXPECT_EQ(lib.contact_models[10].name, "HCA_HYPOPLASTICITY_RADIDE");
  EXPECT_EQ(lib.contact_models[10].nprops, 37);
  // A second deck defines an interaction again; a catalogue appended to on each read would now
  // hold 22 laws.
  read_deck(surfaces() + "*INTERACTION, NAME=I1\n");
  EXPECT_EQ(lib.contact_models.size(), 11u);
}

TEST_F(ContactReader, UserContactProperties) {
  // USER with a library present; the property lines after the friction line are passed over.
  write_file("user_contact_properties.so", "");
  // The library file is empty, so its presence alone lets the USER flag through; the same flag
  // stops in BrokenDecks, where neither file exists. Without USER the two data lines would give
  // four properties, as they do for MC1.
  read_deck(surfaces() + "*INTERACTION, NAME=U1, USER\n*FRICTION, MODEL=MC\n1., 2.\n3., 4.\n");
  EXPECT_EQ(contact.interactions[0].user, 1);
  EXPECT_TRUE(contact.interactions[0].props.empty());
  // A name that merely contains USER is a name, not the flag.
  read_deck(surfaces() + "*INTERACTION, NAME=USERCONTACT\n");
  EXPECT_EQ(contact.interactions[0].user, 0);
}

TEST_F(ContactReader, PairingsAndOptions) {
  const std::string interactions = "*INTERACTION, NAME=I1\n*INTERACTION, NAME=I2\n";
  // The interactions come first because pairings and options are looked up among those already
  // defined. The two *CONTACTOPTIONS lines for I1 stand on either side of the one for I2, so the
  // later line has to find its record by name instead of extending the latest one.
  read_deck(surfaces() + interactions +
            "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=ELEMENTMORTAR, ADJUST\nSLAVE1, MASTER1\nSLAVE2, MASTER2\n"
            "*CONTACTPAIR, INTERACTION=I2, DISCRETISATION=SEGMENTMORTAR, REFINE, PERTURBATION\nSLAVE1, MASTER1\n"
            "*CONTACTPAIR, INTERACTION=I2, DISCRETISATION=NTN\nSLAVE1, MASTER1\n"
            "*CONTACTOPTIONS, NAME=I1, CHECKDISP=0.01\n"
            "*CONTACTOPTIONS, NAME=I2, CLEARANCE=0.001, CHECKDISP=0.02, CHECKDIST=2.0\n"
            "*CONTACTOPTIONS, NAME=I1, CHECKDIST=4.0\n");
  ASSERT_EQ(contact.pairings.size(), 3u);
  const surface_pairing_obj& p = contact.pairings[0];
  EXPECT_EQ(p.interaction, "I1");
  // The deck word and the stored kind differ in name: ELEMENTMORTAR becomes nts and SEGMENTMORTAR
  // becomes sts, while NTN stays ntn.
  EXPECT_EQ(p.discretisation, contact_discretisation_kind::nts);
  // The pairs lie in one flat list: data line k, counted from 0, fills entries 2k and 2k+1, so
  // SLAVE2 and MASTER2 are entries 2 and 3.
  EXPECT_EQ(p.surface_names, (std::vector<std::string>{"SLAVE1", "MASTER1", "SLAVE2", "MASTER2"}));
  EXPECT_EQ(p.adjust, 1);
  EXPECT_EQ(p.refine, 0);
  EXPECT_EQ(contact.pairings[1].discretisation, contact_discretisation_kind::sts);
  EXPECT_EQ(contact.pairings[1].refine, 1);
  EXPECT_EQ(contact.pairings[1].perturbation, 1);
  EXPECT_EQ(contact.pairings[2].discretisation, contact_discretisation_kind::ntn);

  // Taken by value, so that applying the defaults below does not change the record in the
  // database.
  contact_options_obj o1 = contact.options[0];
  EXPECT_EQ(o1.checkdisp_given, 1);
  EXPECT_EQ(o1.checkdist_given, 1);
  EXPECT_EQ(o1.clearance_given, 0);
  // Values read from the deck must survive this call: 0.01 and 4.0, which came from two separate
  // lines, stay, and the clearance that was not given comes out as 0.
  contact_options_apply_defaults(o1);
  EXPECT_EQ(o1.checkdisp, 0.01);
  EXPECT_EQ(o1.checkdist, 4.0);
  EXPECT_EQ(o1.clearance, 0.0);
  const contact_options_obj& o2 = contact.options[1];
  EXPECT_EQ(o2.clearance, 0.001);
  EXPECT_EQ(o2.checkdisp, 0.02);
  EXPECT_EQ(o2.checkdist, 2.0);

  // A general pairing reads no data lines.
  read_deck(surfaces() + interactions + "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTS, GENERAL\n");
  // Reading a deck replaces the records of the one before, so the general pairing is number 0 and
  // not number 3.
  EXPECT_EQ(contact.pairings[0].general, 1);
  EXPECT_TRUE(contact.pairings[0].surface_names.empty());
}

TEST_F(ContactReader, PenaltyFactors) {
  // The first *CONTACTPENALTY has no data line and still makes a record, with magnitude 0. The
  // third value, 7, on the line of SLAVE2 is passed over without an error.
  read_deck(surfaces() + "*AMPLITUDE, NAME=LIFT, TYPE=RAMP\n0., 0., 1., 1.\n" +
            static_step("*CONTACTPENALTY, STIFFNESS\n"
                        "*CONTACTPENALTY, RAMP, SHEAR\nSLAVE2, 1.0E5, 7\n"
                        "*CONTACTPENALTY, AMPLITUDE=LIFT\nSLAVE1, 2.0E5\n"));
  const std::vector<penalty_factor_ty>& p = cdb.steps[0].penalty_factors;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(cdb.steps[0].has_penalty_factors, 1);
  EXPECT_EQ(p[0].stiffness, 1);
  EXPECT_EQ(p[0].magnitude, 0.0);
  EXPECT_EQ(p[1].shear, 1);
  EXPECT_EQ(p[1].amplitude, 0);  // DEFAULT ramp
  EXPECT_EQ(p[1].name, "SLAVE2");
  // The set is the 0-based position of the named surface, and SLAVE2 is the third one defined.
  EXPECT_EQ(p[1].set, 2);
  EXPECT_EQ(p[1].magnitude, 1.0e5);
  // Amplitudes are counted from the DEFAULT ramp at 0, so LIFT, the first of this deck, is 1.
  EXPECT_EQ(p[2].amplitude, 1);
  // SHEAR on the definition before does not carry over to this one.
  EXPECT_EQ(p[2].shear, 0);
  EXPECT_EQ(p[2].set, 0);
}

TEST_F(ContactReader, BrokenDecks) {
  const std::string s = surfaces();
  const std::string i1 = "*INTERACTION, NAME=I1\n";
  // The text ends after the keyword line, so each case adds its own surface lines. Followed
  // directly by *STEP, it stops for want of paired surfaces.
  const std::string pair = "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTS\n";
  // The expected texts are compared character by character, so their irregular spacing, such as
  // the double blank after "...", has to match the reader's message.
  const std::string several =
      "The *INTERACTION with the name I1 is followed by a data line with several numeric values. However, only the "
      "specification of the penalty factor is permitted. Use the command *FRICTION, MECHANICAL = "
      "MC/HYPOPLASTICITY_RADIDE/...  following this interaction definition to define a frictional contact and give "
      "its properties in the data line following this statement.";
  struct broken {
    std::string deck, message;
  };
  // Some cases pin rules that are easy to miss. In *CONTACTOPTIONS, NAME must be the first option.
  // A general pairing stops even when an ordinary one follows it. A surface may appear once per
  // pair definition, so SLAVE1 on a second line is a repeat. For MC, the position of the
  // coefficient depends on how many values are given: of 1.E4, -0.5, 0., 0. the second is reported
  // as friction, of 0.3, 0., -5. the first, with -5 as the adhesion.
  const broken cases[] = {
      {s + "*INTERACTION, MECHANICAL=PENALTY\n", "The *INTERACTION statement has to be followed by a name"},
      {s + "*INTERACTION, NAME=I1, FOO\n", "Unknown option FOO for *INTERACTION keyword."},
      {s + i1 + "1., 2.\n", several},
      {s + "*INTERACTION, NAME=I1, MECHANICAL=AUGMENTED_LAGRANGE\n1., 2., 3.\n",
       "The *INTERACTION with the name I1 is followed by a data line with more than 2 numeric values. However, only the "
       "specification of the penalty factor and penetration tolerance is permitted for augmented Lagrange"},
      {s + i1 + "*FRICTION, MODEL=COULOMB\n",
       "The friction model chosen for the interaction with the name I1 could not be found in the internal contact "
       "library."},
      {s + i1 + "*FRICTION\n",
       "The *FRICTION statement for the interaction definition with the name I1 has to be followed by a mechanical "
       "friction definition (MODEL =MC/HYPOPLASTICITY/..."},
      {s + i1 + "*FRICTION, MODEL=MC, SCALE=2\n", "Unknown option SCALE=2 for *FRICTION keyword."},
      {s + "*INTERACTION, NAME=I1, MECHANICAL=HARD\n",
       "The normal contact law MECHANICAL=HARD of the interaction I1 is not known."},
      {s + i1 + "*FLUIDINTERACTION, NAME=I1, MECHANICAL=HARD\n",
       "The normal contact law MECHANICAL=HARD of the fluid interaction I1 is not known."},
      {s + i1 + "*FRICTION, MODEL=MC\n1.E4, -0.5, 0., 0.\n" + pair + "SLAVE1, MASTER1\n",
       "The Coulomb friction (*FRICTION, MODEL=MC) of interaction I1 has a negative friction coefficient or adhesion: "
       "-0.5, 0. Both must be zero or positive."},
      {s + i1 + "*FRICTION, MODEL=MC\n0.3, 0., -5.\n",
       "The Coulomb friction (*FRICTION, MODEL=MC) of interaction I1 has a negative friction coefficient or adhesion: "
       "0.3, -5. Both must be zero or positive."},
      {s + "*INTERACTION, NAME=I1, USER\n",
       "The *INTERACTION, USER statement is used but neither a build script user_contact_properties.sh nor a "
       "library user_contact_properties.so exists in the working directory."},
      {s + i1 + i1, "The interaction name I1 is used by more than one *INTERACTION definition"},
      {s + "*FLUIDINTERACTION, MECHANICAL=PENALTY\n", "The *FLIUD INTERACTION statement has to be followed by a name"},
      {s + "*FLUIDINTERACTION, NAME=I1\n" + i1,
       "The *FLUID INTERACTION name has to refer to a previous defined *INTERACTION. It can currently not be used as a "
       "stand-alone definition. Make sure to defined an interaction by the name I1"},
      {s + i1 + "*FLUIDINTERACTION, NAME=I1\n1., 2.\n",
       "The *FLUID INTERACTION with the name I1 is followed by a data line with several numeric values. However, only "
       "the specification of the penalty factor is permitted."},
      {s + i1 + "*CONTACTPAIR, INTERACTION=I1\nSLAVE1, MASTER1\n",
       "The *CONTACTPAIRING statement has to be followed by a valid contact discretisation method. Available methods "
       "are: element mortar/segment mortar/NTN"},
      {s + i1 + "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTSX\nSLAVE1, MASTER1\n",
       "The *CONTACTPAIRING statement has to be followed by a valid contact discretisation method. Available methods "
       "are: element mortar/segment mortar/NTN"},
      {s + i1 + "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTS, GENERAL\n" + pair + "SLAVE1, MASTER1\n",
       "The *CONTACTPAIRING, GENERAL definition can only be used once. Multiple definitions are  currently not "
       "supported"},
      {s + i1 + "*CONTACTPAIR, DISCRETISATION=NTS\nSLAVE1, MASTER1\n",
       "The *CONTACTPAIRING statement has to be followed by an interaction which has to be defined with the same name"},
      {s + i1 + "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTS, FOO\nSLAVE1, MASTER1\n",
       "Unknown option FOO for *CONTACTPAIRING keyword."},
      {s + pair + "SLAVE1, MASTER1\n" + i1,
       "The following interaction is not defined I1 or was defined after the surface pairing it is to be used in"},
      {readers_test::mesh() + i1 + "*CONTACTPAIR, INTERACTION=I1, DISCRETISATION=NTS, GENERAL\n",
       "The *CONTACTPAIRING, GENERAL definition requires that at least one surface  has been defined in the model"},
      {s + i1 + pair + "*STEP, NAME=S1\n", "The *CONTACTPAIR definition has to include the paired surfaces"},
      {s + i1 + pair + "SLAVE1, MASTER1, SLAVE2\n",
       "The *CONTACTPAIR definition has to include two surfaces such that each new line contains only one new pairing"},
      {s + i1 + pair + "SLAVE1, NOWHERE\n", "Surface NOWHERE in contact pair 1 is not defined"},
      {s + i1 + pair + "SLAVE1, MASTER1\nSLAVE2, SLAVE1\n",
       "For contact pair 1 surface SLAVE2 or SLAVE1 is used more than once.  Make sure that each surface in a contact "
       "pair is unique and define a second contact pair if needed."},
      {s + i1 + "*CONTACTOPTIONS, CLEARANCE=0.1, NAME=I1\n",
       "The *CONTACT OPTIONS statement has to be followed by the name  of the interaction, thus *contact options, name "
       "= interaction_name,.."},
      {s + "*CONTACTOPTIONS, NAME=I1\n" + i1,
       "The *CONTACT OPTIONS statement has to be defined after the respective interaction is defined. If this is the "
       "case, check that the interaction names match."},
      {s + i1 + "*CONTACTOPTIONS, NAME=I1, CHECKDISP=ABC\n",
       "Read error: the value ABC of option CHECKDISP of the *CONTACTOPTIONS keyword is not a real number."},
      {s + static_step("*CONTACTPENALTY, RAMP\nSLAVE1\n"),
       "Wrong number of input parameter in the subsequent line of the *CONTACT PENALTY statement in step S1"},
      {s + static_step("*CONTACTPENALTY, RAMP\nNOWHERE, 1.\n"),
       "Slave surface NOWHERE in *CONTACT PENALTY definition of step no. 1 has not been defined"},
      {s + static_step("*CONTACTPENALTY, AMPLITUDE=NONE\nSLAVE1, 1.\n"), "The amplitude NONE has not been defined"},
      {s + static_step("*CONTACTPENALTY, INSTANT\nSLAVE1, 1.\nSLAVE2, 1.\n"),
       "Multi-line definition of *CONTACT PENALTYs is not yet supported, step S1"},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.deck);
    // Only the start of the message is compared, so text after it, such as a place in the deck, is
    // ignored. A message shorter than expected still fails, since substr stops at its end.
    EXPECT_EQ(error_of(c.deck).substr(0, c.message.size()), c.message);
  }
}

// A soil-interface law holds the model that integrates its layer once the deck is read; the
// high-cycle law also the first material of that model, which supplies the model's remaining
// settings, wherever in the deck the materials stand.
TEST_F(ContactReader, SoilInterfaceLawsHoldTheirLayerModel) {
  // Both materials below share these values, so only name and position tell them apart.
  const std::string hca_props =
      " 0.5, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n 2.5, 2., 5., 1e-4, 0.5, 6., 0.\n"
      " 1., 1., 1., 1., 1., 1., 1., 1.\n 1., 1., 1., 1., 1., 1., 1., 1.\n 1., 1., 1., 1.\n";
  struct law_case {
    const char* word;
    const char* model;  // "" for a law without a layer model
    int settings;       // 0-based material of the remaining settings, -1 for none
  };
  // The last two rows have no layer model. HYPOPLASTICITY without the suffix is accepted as a
  // friction model, yet it leaves soil_model null.
  const law_case cases[] = {{"HYPOPLASTICITY_RADIDE", "HYPOPLASTICITY", -1},
                            {"HYPOPLASTICITY_RADIDE_DIV", "HYPOPLASTICITY", -1},
                            {"HYPOPLASTICITY_STUTZ", "HYPOPLASTICITY", -1},
                            {"SANISAND_RADIDE", "SANISAND", -1},
                            {"HCA_HYPOPLASTICITY_RADIDE", "HCA_HYPOPLASTICITY", 1},
                            {"MC", "", -1},
                            {"HYPOPLASTICITY", "", -1}};
  std::string deck = surfaces();
  // The interactions are written in table order, so index i serves both lists in the loop below.
  // The materials follow them, which means that the link to a material can only be found after the
  // whole deck has been read.
  for (const law_case& c : cases)
    deck += "*INTERACTION, NAME=I_" + std::string(c.word) + "\n*FRICTION, MODEL=" + c.word + "\n";
  for (const char* name : {"HCA1", "HCA2"})
    deck += "*MATERIAL, NAME=" + std::string(name) + "\n*MECHANICAL=HCA_HYPOPLASTICITY\n" + hca_props;
  read_deck(deck);
  ASSERT_EQ(contact.interactions.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const interaction_obj& in = contact.interactions[i];
    SCOPED_TRACE(in.name);
    if (*cases[i].model == '\0') {
      EXPECT_EQ(in.soil_model, nullptr);
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(in.soil_model, nullptr);
      EXPECT_EQ(in.soil_model->name, cases[i].model);
    }
    EXPECT_EQ(in.soil_material, cases[i].settings);
  }
  // One material stands ahead of HCA1 and is not of the wanted model, so the expected position 1
  // shows a real search: taking the first material would give 0, and taking the last match would
  // give 2.
  ASSERT_EQ(mdb.materials.size(), 3u);
  EXPECT_EQ(mdb.materials[1].name, "HCA1");
}
