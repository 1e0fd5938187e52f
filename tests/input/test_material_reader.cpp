// The material block: the mechanical model with its parameters, controls and user hook, the
// hydraulic and multiphase data, damping and stabilisation, and the high-cycle options.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/material.h"
#include "database/model_database.h"
#include "materials/hydraulic_catalogues.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::read_deck;

namespace {

// The hydraulic catalogues, for decks that name hydraulic laws.
void hydraulic_catalogues() {
  // The catalogues sit in the global lib, which outlives a single test, so they are built only
  // while swrc is still empty. Later calls find them filled and leave them as they are.
  if (lib.swrc.empty()) build_hydraulic_libraries();
}

// Fixture of the tests below. It adds the hydraulic catalogues to what ReaderTest prepares, so
// that a deck may name a law such as VANGENUCHTEN and have it looked up.
class MaterialReader : public ReaderTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the base set-up has to be called by hand. It
    // comes first, and the catalogues are then added to the state it leaves.
    ReaderTest::SetUp();
    hydraulic_catalogues();
  }
};

// Searches mdb.materials from the front and returns a reference into that vector, not a copy. The
// reference is good only until the list is refilled, so look the material up again after another
// deck has been read.
const material_ty& material(const std::string& name) {
  for (const material_ty& m : mdb.materials)
    if (m.name == name) return m;
  // There is no record to return for an unknown name. The exception leaves the test body, and
  // GoogleTest reports it as a failure that shows the name.
  throw std::runtime_error("no material " + name);
}

// Puts the block between a *MATERIAL line with the fixed name M, which the expected messages
// therefore contain, and one complete static step. The block must end with a line break, because
// *STEP is appended directly and would otherwise become part of its last data line.
std::string with_material(const std::string& block) {
  return "*MATERIAL, NAME=M\n" + block + "*STEP, NAME=S1\n*STATIC\n0.1,1.,0.1,0.1\n*END STEP\n";
}

}  // namespace

// Compares the records of one deck field by field. The numbers are compared exactly, not within a
// tolerance, which works because the reader stores them as parsed. Any scaling or unit conversion
// on the way would show up here.
TEST_F(MaterialReader, FixtureGivesTheRecords) {
  write_file("user_material.so", "");  // the user library only has to be present
  read_deck(readers_test::fixture("materials.inp"));
  // An ASSERT, because with a wrong number of records the comparisons below would tell little.
  ASSERT_EQ(mdb.materials.size(), 5u);

  // This reference and the four taken further down all point into the same list. They stay usable
  // together because no other deck is read in this test.
  const material_ty& e = material("ELASTIC");
  EXPECT_EQ(e.phases, 1);
  EXPECT_EQ(e.mechanical.keyword, "LINEAR_ELASTICITY");
  EXPECT_EQ(e.mechanical.library_index, 0);
  EXPECT_EQ(e.mechanical.nstatev, 1);
  EXPECT_EQ(e.mechanical.props, (std::vector<double>{2.0e5, 0.3}));
  EXPECT_TRUE(e.mechanical.controls.empty());
  EXPECT_EQ(e.density, (std::vector<double>{2.0}));
  EXPECT_EQ(e.bishop.kind, "saturation");
  EXPECT_EQ(e.fpl_alpha, 0.5);

  const material_ty& mc = material("MC");
  EXPECT_EQ(mc.mechanical.library_index, 3);
  EXPECT_EQ(mc.mechanical.nstatev, 20);
  EXPECT_EQ(mc.mechanical.props, (std::vector<double>{2.0e4, 0.3, 5.0, 30.0, 5.0, 0.6}));
  // Names and values are two parallel vectors: entry i of control_names belongs to entry i of
  // controls. Here TOL_YIELD is 1.0e-6, MIN_PRESSURE is 0.5 and RETURN_MAPPING is 2. Reordering
  // one without the other would assign the values to the wrong controls.
  EXPECT_EQ(mc.mechanical.control_names, (std::vector<std::string>{"TOL_YIELD", "MIN_PRESSURE", "RETURN_MAPPING"}));
  EXPECT_EQ(mc.mechanical.controls, (std::vector<double>{1.0e-6, 0.5, 2.0}));
  EXPECT_TRUE(mc.mechanical.options.reducible_strength);
  // p_min is a field of its own. It holds -1.0 while the control MIN_PRESSURE of the same material
  // holds 0.5, so neither may overwrite the other.
  EXPECT_EQ(mc.mechanical.p_min, -1.0);

  const material_ty& u = material("UMAT");
  EXPECT_EQ(u.mechanical.keyword, "USER");
  // A user model has no entry in the internal library, which -1 marks; 0 is a valid index, as the
  // elastic material shows. Its numbers of properties and state variables therefore cannot come
  // from a library entry.
  EXPECT_EQ(u.mechanical.library_index, -1);
  EXPECT_EQ(u.mechanical.nprops, 3);
  EXPECT_EQ(u.mechanical.nstatev, 4);
  EXPECT_EQ(u.mechanical.props, (std::vector<double>{1.0, 2.0, 3.0}));

  const material_ty& c = material("CLAY");
  EXPECT_EQ(c.phases, 2);
  EXPECT_EQ(c.mechanical.control_names.size(), 9u);
  EXPECT_EQ(c.density, (std::vector<double>{2.65, 1.0}));
  // One value fewer than there are phases: none for one phase, one here for two, and two for the
  // three-phase material UNSAT. The densities, in contrast, number one per phase.
  EXPECT_EQ(c.bulk_modulus, (std::vector<double>{2.2e6}));
  EXPECT_EQ(c.dynamic_viscosity, (std::vector<double>{1.0e-6}));
  EXPECT_EQ(c.permeability.kind, "ISOTROPIC");
  EXPECT_EQ(c.permeability.nprops, 3);
  // The isotropic case is stored as three equal components, so the vector has the same length as
  // for the ANISOTROPIC material UNSAT.
  EXPECT_EQ(c.permeability.props, (std::vector<double>{1e-8, 1e-8, 1e-8}));
  EXPECT_TRUE(c.phantom_elasticity.on);
  EXPECT_EQ(c.phantom_elasticity.props, (std::vector<double>{500.0, 0.3}));
  EXPECT_TRUE(c.mechanical.damping);
  EXPECT_EQ(c.mechanical.damping_alpha, 0.1);
  EXPECT_EQ(c.mechanical.damping_beta, 0.01);
  EXPECT_TRUE(c.anti_hourglass.stiffness);
  EXPECT_FALSE(c.anti_hourglass.scaling);
  // Two values go with the two phases of this material. A single-phase material may give one at
  // most, which the broken decks check.
  EXPECT_EQ(c.anti_hourglass.props, (std::vector<double>{0.05, 0.1}));
  EXPECT_EQ(c.fpl_alpha, 0.3);
  EXPECT_EQ(c.grain_bulk_modulus, 1.5e7);

  const material_ty& s = material("UNSAT");
  EXPECT_EQ(s.phases, 3);
  EXPECT_EQ(s.hydraulic.curve, "VANGENUCHTEN");
  EXPECT_EQ(s.hydraulic.library_index, 0);
  EXPECT_EQ(s.hydraulic.s_res, 0.05);
  // Only the two parameters of the curve are kept here; s_res has its own field and is not counted
  // among them. VANGENUCHTEN demands exactly these two, as one of the broken decks shows.
  EXPECT_EQ(s.hydraulic.props, (std::vector<double>{10.0, 1.5}));
  EXPECT_EQ(s.hydraulic.jacobian, "CHORD-SLOPE");
  EXPECT_EQ(s.relative_permeability.kind, "BROOKS_COREY");
  EXPECT_EQ(s.relative_permeability.jacobian, "ANALYTICAL");
  EXPECT_EQ(s.relative_permeability.props.size(), 3u);
  EXPECT_EQ(s.bishop.kind, "LU-LIKOS");
  EXPECT_EQ(s.bishop.props, (std::vector<double>{0.5, 0.6}));
  EXPECT_EQ(s.permeability.kind, "ANISOTROPIC");
  EXPECT_EQ(s.permeability.props, (std::vector<double>{1e-8, 2e-8, 3e-8}));
  EXPECT_EQ(s.bulk_modulus, (std::vector<double>{2.2e6, 100.0}));
  EXPECT_TRUE(s.phantom_viscosity.on);
  EXPECT_EQ(s.phantom_viscosity.kind, "BULK_EXPLICIT");
  EXPECT_EQ(s.phantom_viscosity.props, (std::vector<double>{0.06, 1.2}));
  EXPECT_EQ(s.mechanical.hca_implicit_steps, (std::vector<std::string>{"STEP-1", "STEP-2", "STEP-5"}));
  EXPECT_EQ(s.mechanical.hca_explicit_steps, (std::vector<std::string>{"STEP-6"}));
  EXPECT_EQ(s.mechanical.hca_cycle_time, (std::vector<double>{0.5, 1.0}));
  // An ASSERT, because the next lines index both entries and would read past the end of a shorter
  // vector. Each entry is a pair of start and end time, here 0 to 1 and 3 to 4.
  ASSERT_EQ(s.mechanical.hca_recording_time.size(), 2u);
  EXPECT_EQ(s.mechanical.hca_recording_time[0], (std::array<double, 2>{0.0, 1.0}));
  EXPECT_EQ(s.mechanical.hca_recording_time[1], (std::array<double, 2>{3.0, 4.0}));
  EXPECT_EQ(s.mechanical.options.eps_ampl_max, 1e-3);
  EXPECT_TRUE(s.mechanical.options.adaptive_amplitude);
  EXPECT_EQ(s.mechanical.options.adaptive_frequency, 10);
  EXPECT_EQ(s.mechanical.options.adaptive_times, (std::vector<double>{1.0, 5.0, 20.0}));
  // The controls of a high-cycle model start from their defaults.
  EXPECT_EQ(s.mechanical.controls[3], 0.0);  // PROJ_ANGLE of HCA_CLAY_MCC
}

// Reads the short forms of several keywords, with optional values left out, to pin down both what
// is stored and what is filled in. The second deck then gives the optional value that the first
// one omits.
TEST_F(MaterialReader, SmallFormsAndDefaults) {
  read_deck(with_material("*MECHANICAL=LINEAR_ELASTICITY\n2.0E5, 0.3\n*PERMEABILITY=KOZENY-CARMAN\n0.5, 2.2E6\n"
                          "*HOURGLASS, SCALING=0.1\n*ADAPTIVE STRAIN AMPL\n*VISCOUS DAMPING\n0.2\n"
                          "*SWELLING\n0.4, 0.5, 0.6\n*FPL-STABILISATION\n0.25, 3.0E7\n"));
  const material_ty& m = material("M");
  EXPECT_EQ(m.fpl_alpha, 0.25);
  EXPECT_EQ(m.grain_bulk_modulus, 3.0e7);  // optional after alpha; 1.5e7 when absent
  EXPECT_EQ(m.bound_water_bulk_modulus, 2.2e6);  // optional third value; 2.2e6 when absent
  EXPECT_EQ(m.permeability.kind, "KOZENY-CARMAN");
  // The length of props depends on the kind: KOZENY-CARMAN keeps its two parameters, 0.5 and
  // 2.2E6, and is not expanded to three components as ISOTROPIC is.
  EXPECT_EQ(m.permeability.nprops, 2);
  EXPECT_EQ(m.permeability.props, (std::vector<double>{0.5, 2.2e6}));
  EXPECT_TRUE(m.anti_hourglass.scaling);
  // The value stands on the keyword line itself, as SCALING=0.1, and there is no data line. It
  // still ends up in props, and the scaling flag tells how to read it.
  EXPECT_EQ(m.anti_hourglass.props, (std::vector<double>{0.1}));
  EXPECT_TRUE(m.mechanical.options.adaptive_amplitude);
  // The bare keyword switches the adaptive amplitude on. Without any further data the frequency
  // becomes 1 and the list of times stays empty.
  EXPECT_EQ(m.mechanical.options.adaptive_frequency, 1);
  EXPECT_TRUE(m.mechanical.options.adaptive_times.empty());
  EXPECT_TRUE(m.mechanical.viscous_damping);
  EXPECT_EQ(m.mechanical.viscous_damping_alpha, 0.2);
  EXPECT_EQ(m.swelling.phi_max, 0.4);
  // The line gives 0.4, 0.5, 0.6, so n0 is the third value and not the second.
  EXPECT_EQ(m.swelling.n0, 0.6);
  // The block ends at the first line that is no material sub-keyword.
  EXPECT_EQ(cdb.steps.size(), 1u);
  // The bulk modulus of the bound water is the third value.
  read_deck(with_material("*MECHANICAL=LINEAR_ELASTICITY\n2.0E5, 0.3\n*FPL-STABILISATION\n0.3, 2.0E7, 1.0E6\n"));
  // The material is looked up anew, because m was bound before this second read and may no longer
  // refer to a live record.
  EXPECT_EQ(material("M").fpl_alpha, 0.3);
  EXPECT_EQ(material("M").grain_bulk_modulus, 2.0e7);
  EXPECT_EQ(material("M").bound_water_bulk_modulus, 1.0e6);
}

// This model accepts 20, 21 or 22 values. The test takes all three lengths and then the first one
// beyond each end, 19 and 23.
TEST_F(MaterialReader, ClayHypoplasticityTakesTwoOptionalValues) {
  // The values are spread over two data lines, so the reader has to gather both before it counts.
  // Each extra piece starts with a comma and so continues the second line.
  const std::string twenty = "1,2,3,4,5,6,7,8,9,10,\n11,12,13,14,15,16,17,18,19,20";
  for (const std::string extra : {"", ",21", ",21,22"}) {
    SCOPED_TRACE(extra);
    read_deck(with_material("*MECHANICAL=HYPOPLASTICITY-CLAY\n" + twenty + extra + "\n"));
    const mechanical_ty& m = material("M").mechanical;
    // nprops has to follow the number of values given, not the required 20, or the optional ones
    // would be lost to code that loops up to nprops.
    EXPECT_EQ(m.nprops, static_cast<int>(m.props.size()));
    // The values count upwards from 1, so the last one equals their number. The commas in extra
    // count the additions: ",21,22" has two, which gives 20 + 2 = 22.
    EXPECT_EQ(m.props.back(), 20.0 + static_cast<double>(std::count(extra.begin(), extra.end(), ',')));
  }
  // Too many and too few values give the same message. It names the 20 required values and does
  // not mention the optional ones.
  const std::string message =
      "Wrong number of material properties given for the *Mechanical command in material M. 20 properties are needed "
      "for this type of mechanical model.";
  EXPECT_EQ(error_of(with_material("*MECHANICAL=HYPOPLASTICITY-CLAY\n" + twenty + ",21,22,23\n")), message);
  EXPECT_EQ(error_of(with_material("*MECHANICAL=HYPOPLASTICITY-CLAY\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19\n")),
            message);
}

TEST_F(MaterialReader, UserMaterialScriptBuildsTheLibrary) {
  // The test does not write the library itself; the script creates it. The script uses a relative
  // path while the check below looks in dir, so it has to run with dir as its working directory.
  write_file("user_material.sh", "#!/bin/sh\ntouch user_material.so\n", true);
  read_deck(with_material("*MECHANICAL=USER\n*USERPROPERTIES, PROPS=1, STATEV=0\n7.0\n"));
  EXPECT_EQ(material("M").mechanical.props, (std::vector<double>{7.0}));
  EXPECT_TRUE(std::filesystem::exists(dir / "user_material.so"));
}

TEST_F(MaterialReader, BrokenDecksStopWithTheirMessage) {
  // With this file present, the USER decks get past the search for a library and reach the message
  // about their properties. USER_UNSAT looks for files of another name and so still stops at the
  // search.
  write_file("user_material.so", "");
  // A deck with one mistake and the complete text expected for it. The whole string is compared,
  // blanks and punctuation included, so a reworded message in the reader has to be changed here
  // too.
  struct broken {
    std::string deck;
    std::string message;
  };
  // A valid single-phase model placed in front of the keyword under test, so that the reader gets
  // past *MECHANICAL and stops at the later line. The phase counts in the messages below follow
  // from it: 1 density and 0 bulk moduli.
  const std::string elastic = "*MECHANICAL=LINEAR_ELASTICITY\n2.0E5, 0.3\n";
  const broken cases[] = {
      {"*MATERIAL, PHASES=3\n", "The *MATERIAL statement has to be followed by a name definition NAME="},
      {"*MATERIAL, NAME=A\n" + elastic + "*MATERIAL, NAME=A\n" + elastic,
       "The material name A is used by more than one *MATERIAL block. Material names must be unique."},
      {with_material("*MECHANICAL=HYPO\n1.0\n"),
       "The mechanical type chosen for material name M could not be found in the internal material library."},
      {with_material("*MECHANICAL=LINEAR_ELASTICITY\n2.0E5, 0.3, 0.1\n"),
       "Wrong number of material properties given for the *Mechanical command in material M. 2 properties are needed "
       "for this type of mechanical model."},
      {with_material("*MECHANICAL=MOHR-COULOMB\n*DENSITY\n2.0\n"),
       "Wrong number of material properties given for the *Mechanical command in material M. 6 properties are needed "
       "for this type of mechanical model."},
      {with_material("*MECHANICAL=USER_UNSAT\n"),
       "The *MECHANICAL=USER_UNSAT statement is used but neither a build script user_material_unsat.sh nor a "
       "library user_material_unsat.so exists in the working directory."},
      {with_material("*MECHANICAL=USER\n1.0\n"),
       "The mechanical type *user* was chosen for material name M. This requires the definition of user properties in "
       "the following line. Use the keyword  <*User Properties, props = x, statev = y> and the following lines "
       "containing the  material properties."},
      {with_material("*MECHANICAL=USER\n*USERPROPERTIES, PROPS=1\n1.0\n"),
       "The command <*Mechanical=user> in material name Mrequires two additional keywords: <*User Properties, props = x, "
       "statev = y>. See the Keyword Reference Manual for more information."},
      {with_material("*MECHANICAL=USER\n*USERPROPERTIES, PROPS=0, STATEV=0\n"),
       "The command <*User Properties> in material name Mrequires at least one material property: <*User Properties, "
       "props=1>."},
      {with_material("*MECHANICAL=USER\n*USERPROPERTIES, PROPS=2, STATEV=0\n1.0\n"),
       "Wrong number of material properties given for the *Mechanical command in material M. 2 properties are needed "
       "for this type of mechanical model."},
      {with_material("*OPTIONAL MECHANICAL PARAMETER\nTOL_YIELD, 1.0\n"),
       // The report drops the message's trailing blank.
       "The *Optional mechanical Parameter statement requires the : mechanical model to be already defined."},
      {with_material("*MECHANICAL=MOHR-COULOMB\n1,2,3,4,5,6\n*OPTIONAL MECHANICAL PARAMETER\nTOL_YIELD\n"),
       "The *Optional mechanical Parameter statement needs 2 arguments: optional parameter name, value"},
      {with_material("*MECHANICAL=MOHR-COULOMB\n1,2,3,4,5,6\n*OPTIONAL MECHANICAL PARAMETER\nTOL, 1.0\n"),
       "The optional mechanical parameter TOL in the *Optional mechanical parameter statement is not defined for the "
       "mechanical model M"},
      {with_material("*MECHANICAL=HYPOPLASTICITY\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n*REDUCIBLE STRENGTH\n"),
       "Error in the *REDUCIBLE STRENGTH command given in material M. This feature can only be used with Mohr-Coulomb, "
       "Drucker-Prager, Lade-Duncan Matsuoka-Nakai and Matsuoka-Nakai-2."},
      {with_material(elastic + "*MIN PRESSURE\n*DENSITY\n"), "Specified minimum Pressure for material M is not of numeric type"},
      {with_material(elastic + "*FPL-STABILISATION\n0.5, 0.0\n"),
       "The bulk modulus of the solid grains of the *FPL-Stabilisation command in material M must be positive."},
      {with_material(elastic + "*FPL-STABILISATION\n0.5, 1.0E7, -1.0\n"),
       "The bulk modulus of the bound water of the *FPL-Stabilisation command in material M must be positive."},
      {with_material(elastic + "*DENSITY\n2.0, 1.0\n"),
       "Wrong number of densities given in material M. For a material with 1 phases, 1 densities are required"},
      {with_material(elastic + "*BULK MODULUS\n2.2E6\n"),
       "Wrong number of entries for the *Bulk modulus command given in material M. For a material with 1 phases, 0 bulk "
       "moduli are required"},
      {with_material(elastic + "*PERMEABILITY\n1e-8, 1e-8\n"),
       "Wrong number of entries for the *Permeability command given in material M. If the \"ISOTROPIC\" argument is "
       "omitted, entries for the permeability are needed: K_xx, K_yy, K_zz"},
      {with_material(elastic + "*PERMEABILITY=KOZENY-CARMAN\n0.0, 2.2E6\n"),
       "Error in the *Permeability command given in material M. A positive nonzero value for the Kozeny/Carman parameter "
       "\"c\" is required."},
      {with_material(elastic + "*HYDRAULIC=VANGENUCHTEN\n1.0\n"),
       "Wrong number of properties given for the *Hydraulic command in material M. 2 properties are needed for this type "
       "of hydraulic model."},
      {with_material(elastic + "*HYDRAULIC=VANGENUCHTEN\n1.0, 2.0\n*JACOBIAN=EXACT\n"),
       "Unknown method to compute the Jacobian for *Hydraulic model in material M. Possible keywords are:  analytical, "
       "chord-slope and smoothed"},
      {with_material(elastic + "*RELATIVE PERMEABILITY=NGUYEN\n1,2,3\n"),
       "The *Relative Permeabilty command is only available for three-phase materials."},
      {with_material(elastic + "*RESIDUAL AIR MASS TRANSFER\n1.0\n"),
       "The *Residual air mass transfer command is only available for three-phase materials."},
      {with_material(elastic + "*MECHANICAL VISCOSITY=QUADRATIC\n1\n"),
       "The mechanical viscosity type chosen for viscosity name QUADRATIC could not be found in the internal viscosity "
       "library."},
      {with_material(elastic + "*PHANTOM ELASTICITY\n500.0\n"),
       "The *Phantom Elasticity command in material M requires exactly two parameters the parameters: Youngs modulus (E) "
       "and Poissons ratio (nu)."},
      {with_material(elastic + "*DAMPING\n0.1\n"),
       "The *DAMPING definition has to be followed by a line containing the damping coefficients alpha and beta"},
      {with_material(elastic + "*HOURGLASS, STIFFNESS=0.1, 0.2, 0.3\n"),
       "The subkeywords [,stiffness=] and [,scaling=] of the *Hourglass keyword in step Mhave to be followed by a maximum "
       "of 1 parameter for a single-phase material and max. 2 parameters for a two-phase material."},
      {with_material(elastic + "*EXPLICIT HCA STEPS\n1.0\n"),
       "The *EXPLICITHCASTEPS definition has to be followed by respective step names"},
      {with_material(elastic + "*HCA RECORDING TIME\n0.0\n"),
       "The *HCARECORDINGTIME definition has to be followed by at least the start and end time"},
  };
  // Nearly every deck calls its material M, although a name used twice within one deck is an
  // error. The cases therefore work in one loop only if each read starts with an empty material
  // list.
  for (const broken& c : cases) {
    // Adds the deck to the failure report; without it a mismatch in this loop would not tell which
    // case it belongs to.
    SCOPED_TRACE(c.deck);
    EXPECT_EQ(error_of(c.deck), c.message);
  }
}

// The message must give the script's own exit code, 2. A raw POSIX wait status would be 512 for
// the same script (2 times 256), so the code has to be extracted before it is printed.
TEST_F(MaterialReader, FailingUserScriptStopsNamingIt) {
  write_file("user_material.sh", "#!/bin/sh\nexit 2\n", true);
  EXPECT_EQ(error_of(with_material("*MECHANICAL=USER\n*USERPROPERTIES, PROPS=1, STATEV=0\n1.0\n")),
            "The user script user_material.sh failed with exit status 2.");
}
