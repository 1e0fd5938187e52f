// What a run that cannot go on says about why, run through the program: a load ramped past the
// strength of the material (one hexahedron in triaxial compression) or past the friction of a
// contact (a block pushed sideways, in 2D and 3D) stops at the closed-form limit and names it the
// limit load; a model that nothing holds in one direction stops at its first solve, naming that
// direction, whatever the linear solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

struct stopped_run {
  run_result result;
  std::string log;
  fs::path dir;
};

stopped_run run_stopping(const std::string& job, const std::string& deck, int ncpus = 1) {
  stopped_run r;
  r.dir = scratch_directory(job);
  r.result = run_deck(r.dir, job, deck, ncpus);
  r.log = joined_log(r.dir / (job + ".log"));
  return r;
}

// The number that follows `label` in `text`; NaN when the label is missing.
double number_after(const std::string& text, const std::string& label) {
  const std::size_t p = text.find(label);
  return p == std::string::npos ? std::nan("") : std::strtod(text.c_str() + p + label.size(), nullptr);
}

const std::string limit_named = "the model has reached its limit load.";

// The stop of a load ramped past `strength`: at the last converged load, within `below` under
// the closed form and `above` over it, named as the limit load for the cause `cause`.
void expect_limit_load(const stopped_run& r, const std::string& growing, double strength, double below,
                       double above, const std::string& cause) {
  EXPECT_EQ(r.result.status, 1) << r.log;
  EXPECT_NE(r.log.find("The load could not be carried beyond the last converged load: " + growing), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find(cause), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(limit_named), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("not a limit load"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("failed, not the model's strength"), std::string::npos) << r.log;
  const double carried = number_after(r.log, " (value ");
  EXPECT_GT(carried, (1.0 - below) * strength) << r.log;
  EXPECT_LT(carried, (1.0 + above) * strength) << r.log;
}

}  // namespace

// One hexahedron under a cell pressure of 100 on every face, the top pressure raised on a ramp to
// 1.5 times the deviator the material carries in triaxial compression, sigma1 - sigma3 =
// sigma3 (N - 1) + 2 c sqrt(N), N = (1 + sin phi) / (1 - sin phi); Drucker-Prager matches
// Mohr-Coulomb there. Mohr-Coulomb rounds its corner from 29.5 degrees of Lode angle on, which
// moves its strength in triaxial compression by up to 2 % (20.25 for the 20 of phi = 0). At that
// strength the element's points reach their yield surface, the tangent turns singular and the
// stop names the last converged load as the limit load (the first case with several threads too).
TEST(StopCauses, OneElementRampedPastItsStrengthStopsAtItsLimitLoad) {
  const double deg = std::numbers::pi / 180.0;
  const struct {
    const char* tag;
    const char* keyword;
    double c, phi, psi;  // kPa, degrees
    double band;         // of the closed form, either side
  } cases[] = {
      {"mohr_coulomb_phi0", "MOHR-COULOMB", 10.0, 0.0, 0.0, 0.02},
      {"mohr_coulomb_phi30", "MOHR-COULOMB", 10.0, 30.0, 0.0, 0.02},
      {"drucker_prager_phi30", "DRUCKER-PRAGER", 10.0, 30.0, 30.0, 0.005},
      {"drucker_prager_psi0", "DRUCKER-PRAGER", 10.0, 30.0, 0.0, 0.005},
  };
  const mesh_ty m = unit_cube();
  const double cell = 100.0;
  std::string sets, held;
  for (const side s : {side::xmax, side::ymax, side::zmax}) {
    const std::string name = s == side::xmax ? "SIDE_X" : s == side::ymax ? "SIDE_Y" : "TOP";
    const face_load_text t = face_pressure(m, s, name, cell, "INSTANT");
    sets += t.sets;
    held += t.loads;
  }
  for (const auto& c : cases) {
    const double n = (1.0 + std::sin(c.phi * deg)) / (1.0 - std::sin(c.phi * deg));
    const double strength = cell * (n - 1.0) + 2.0 * c.c * std::sqrt(n);
    const face_load_text axial = face_pressure(m, side::zmax, "AXIAL", 1.5 * strength, "RAMP");
    const std::string props = " 1.0E4, 0.3, " + num(c.c) + ", " + num(c.phi * deg) + ", " + num(c.psi * deg) +
                              (std::string(c.keyword) == "MOHR-COULOMB" ? ", 29.5\n" : "\n");
    const std::string deck = m.deck_text() + sets + axial.sets +
                             "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=" +
                             c.keyword + "\n" + props + "*DENSITY\n 0.\n"
                             "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
                             "*STEP, NAME=SHEAR, INC=1000\n*STATIC\n 0.05, 1., 1e-4, 0.05\n"
                             "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" + held + axial.loads +
                             "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      if (ncpus > 1 && &c != &cases[0]) continue;  // the threads share one element: one case shows it
      const std::string job = std::string("strength_") + c.tag + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const stopped_run r = run_stopping(job, deck, ncpus);
      expect_limit_load(r, "*DLOAD P2 on AXIAL_F2 at factor", strength, c.band, c.band,
                        "The material has reached its strength (8 of 8 integration points of material SOIL (" +
                            std::string(c.keyword) + ") on their yield surface)");
    }
  }
}

// A hexahedral block (1 x 1 x 1) on a hexahedral ground (3 x 3 x 1, held at its base), held
// across the push, the same materials and contact as the example: pressed by 100, pushed on
// its side x = 1 by a pressure ramped to 80.
std::string hexahedral_block_pushed() {
  return "*NODE\n 1, 0., 0., 0.\n 2, 3., 0., 0.\n 3, 3., 3., 0.\n 4, 0., 3., 0.\n 5, 0., 0., 1.\n 6, 3., 0., 1.\n"
         " 7, 3., 3., 1.\n 8, 0., 3., 1.\n 11, 1., 1., 1.\n 12, 2., 1., 1.\n 13, 2., 2., 1.\n 14, 1., 2., 1.\n"
         " 15, 1., 1., 2.\n 16, 2., 1., 2.\n 17, 2., 2., 2.\n 18, 1., 2., 2.\n"
         "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n 2, 11, 12, 13, 14, 15, 16, 17, 18\n"
         "*NSET, NSET=BASE\n 1, 2, 3, 4\n*NSET, NSET=BLOCKNODES\n 11, 12, 13, 14, 15, 16, 17, 18\n"
         "*ELSET, ELSET=GROUND\n 1\n*ELSET, ELSET=BLOCK\n 2\n*ELSET, ELSET=ALLEL\n 1, 2\n"
         "*SOLID SECTION, ELSET=ALLEL, MATERIAL=ELASTIC\n*MATERIAL, NAME=ELASTIC\n*MECHANICAL=LINEAR_ELASTICITY\n"
         " 10000., 0.\n*DENSITY\n 0.\n*SURFACE, NAME=GROUNDFACE\n GROUND, S2\n*SURFACE, NAME=BLOCKFACE\n BLOCK, S1\n"
         "*INTERACTION, NAME=ROUGH, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0., 0.\n"
         "*CONTACT PAIR, INTERACTION=ROUGH, DISCRETISATION=NTS\n BLOCKFACE, GROUNDFACE\n"
         "*STEP, NAME=PRESS\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n BASE, U3, 0.\n"
         " BLOCKNODES, U2, 0.\n*DLOAD, INSTANT\n BLOCK, P2, 100.\n*END STEP\n"
         "*STEP, NAME=PUSH\n*STATIC\n 0.25, 1., 0.01, 0.25\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n BASE, U3, 0.\n"
         " BLOCKNODES, U2, 0.\n*DLOAD, INSTANT\n BLOCK, P2, 100.\n*DLOAD, RAMP\n BLOCK, P6, 80.\n*END STEP\n";
}

// A block pressed by 100 kN/m (kN) and pushed sideways by a load ramped to 80, past the friction
// mu N = 0.5 x 100 = 50 that holds it: the block of examples/block_on_ground.inp (node-to-segment
// and node-to-node contact), whose increment beyond fails on a contact that does not settle, and
// a hexahedral block, whose increment beyond meets the singular tangent of a block sliding at its
// friction limit. The stop names the last converged push as the limit load, at the friction's
// capacity, neither a contact iteration that failed nor a mechanism that is no limit load.
TEST(StopCauses, BlockPushedPastItsFrictionStopsAtTheFrictionCapacity) {
  std::string example = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "block_on_ground.inp");
  const std::string push = " BLOCKLEFT, P4, 30.\n";
  ASSERT_NE(example.find(push), std::string::npos);
  example.replace(example.find(push), push.size(), " BLOCKLEFT, P4, 80.\n");
  std::string node_to_node = example;
  node_to_node.replace(node_to_node.find("DISCRETISATION=NTS"), 18, "DISCRETISATION=NTN");
  const struct {
    const char* tag;
    std::string deck;
    const char* growing;
  } cases[] = {
      {"quad4_nts", example, "*DLOAD P4 on BLOCKLEFT at factor"},
      {"quad4_ntn", node_to_node, "*DLOAD P4 on BLOCKLEFT at factor"},
      {"hex8_nts", hexahedral_block_pushed(), "*DLOAD P6 on BLOCK at factor"},
  };
  for (const auto& c : cases) {
    const std::string job = std::string("pushed_past_friction_") + c.tag;
    SCOPED_TRACE(job);
    const stopped_run r = run_stopping(job, c.deck);
    // How many points are still closed at the last iteration of the increment that fails is the
    // path of that iteration (node to node and node to segment differ there), not a property of
    // the model: every one of them slides.
    expect_limit_load(r, c.growing, 50.0, 0.06, 0.0,
                      "The load exceeds the friction's capacity (at the last iteration every one of the ");
    EXPECT_NE(r.log.find(" closed points of contact pair BLOCKFACE on GROUNDFACE slides at its friction limit): the "
                         "model has reached its limit load"),
              std::string::npos)
        << r.log;
  }
}

// A u-p block pressed onto a frictionless contact with nothing holding it sideways: every linear
// solver stops in the first increment, at its first solve, naming the block's node and the
// direction along the contact, as the direct solver does.
TEST(StopCauses, BlockFreeAlongItsContactStopsAtOnceWithEverySolver) {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  const std::string model =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 2., 0.\n 4, 0., 1.\n 5, 1., 1.\n 6, 2., 1.\n"
      " 1001, 0.5, 1.\n 1002, 1.5, 1.\n 1003, 1.5, 2.\n 1004, 0.5, 2.\n"
      "*ELEMENT, TYPE=U4P4-SAT\n 1, 1, 2, 5, 4\n 2, 2, 3, 6, 5\n 1001, 1001, 1002, 1003, 1004\n"
      "*NSET, NSET=BASE\n 1, 2, 3\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 1001, 1002, 1003, 1004\n"
      "*ELSET, ELSET=GROUND\n 1, 2\n*ELSET, ELSET=BLOCK\n 1001\n*ELSET, ELSET=SOIL\n 1, 2, 1001\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1.0E4, 0.3\n*DENSITY\n 0.0, 0.0\n*BULKMODULUS\n 2.2E6\n*DYNAMICVISCOSITY\n 1.0E-3\n"
      "*PERMEABILITY=ISOTROPIC\n 1.0E-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
      "*SURFACE, NAME=GROUNDTOP\n GROUND, S3\n*SURFACE, NAME=BLOCKBOTTOM\n BLOCK, S1\n"
      "*INTERACTION, NAME=SMOOTH, MECHANICAL=PENALTY\n 1.0E6\n"
      "*CONTACT PAIR, INTERACTION=SMOOTH, DISCRETISATION=NTS\n BLOCKBOTTOM, GROUNDTOP\n";
  const struct {
    const char* tag;
    const char* line;
  } cases[] = {
      {"direct", ""},
      {"dense", "*SOLVER, SIMPLE\n"},
      {"bicgstab_ilu0", "*SOLVER, BICGSTAB, PC=ILU0\n"},
      {"bicgstabl", "*SOLVER, BICGSTAB(L)\n"},
      {"external", "*SOLVER, EXTERNAL, EXE=radide-mumps\n"},
  };
  for (const auto& c : cases) {
    const std::string job = std::string("free_along_contact_") + c.tag;
    SCOPED_TRACE(job);
    const std::string deck = model + "*STEP, NAME=PRESS, INC=100\n*TRANSIENT\n 0.25, 1., 0.001, 0.25\n" + c.line +
                             "*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n ALL, PW, 0.\n*DLOAD, RAMP\n BLOCK, P3, 100.\n"
                             "*END STEP\n";
    const stopped_run r = run_stopping(job, deck);
    EXPECT_EQ(r.result.status, 1) << r.log;
    EXPECT_NE(r.log.find("The system matrix is singular, the model is not restrained: node 1001, U1 (a node of "
                         "contact surface BLOCKBOTTOM"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("The increment is cut back"), std::string::npos) << r.log;
    // At once: in the first iteration of the first increment, which nothing was cut back from.
    const std::string msg = slurp(r.dir / (job + ".msg"));
    EXPECT_NE(msg.find("Increment = 1 "), std::string::npos) << msg;
    EXPECT_EQ(msg.find("Increment = 2 "), std::string::npos) << msg;
    EXPECT_EQ(msg.find("EQUILIBRIUM ITERATION:  1"), std::string::npos) << msg;
    for (const auto& entry : fs::directory_iterator(r.dir))
      EXPECT_EQ(entry.path().filename().string().rfind("radide-ext-", 0), std::string::npos) << entry.path();
  }
}

}  // namespace radide::verify
