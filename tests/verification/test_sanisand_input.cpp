// Decks with bad controls of a SANISAND-2 material, or a wrong property count of the classic
// SANISAND model, stop at input, before any analysis: exit status 1, the message naming the
// material in the log.
#include <gtest/gtest.h>

#include <string>

#include "verification/run_support.h"

namespace radide::verify {
namespace {

std::string deck_with(const std::string& control_lines) {
  return R"(** One hexahedron of SANISAND-2
*NODE
 1, 0., 0., 0.
 2, 1., 0., 0.
 3, 1., 1., 0.
 4, 0., 1., 0.
 5, 0., 0., 1.
 6, 1., 0., 1.
 7, 1., 1., 1.
 8, 0., 1., 1.
*ELEMENT, TYPE=U8-SOLID-3D
 1, 1, 2, 3, 4, 5, 6, 7, 8
*NSET, NSET=BASE
 1, 2, 3, 4
*ELSET, ELSET=SOIL
 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND
*MATERIAL, NAME=SAND
*MECHANICAL=SANISAND-2
 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.
 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.
*OPTIONAL MECHANICAL PARAMETER
)" + control_lines + R"(*DENSITY
 2.0
*STEP, NAME=LOAD
*STATIC
 0.5, 1.0, 0.1, 1.0
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*END STEP
)";
}

// The log breaks messages every 70 characters with "-", a line end and three blanks.
std::string joined(std::string s) {
  for (std::size_t p; (p = s.find("-\n   ")) != std::string::npos;) s.erase(p, 5);
  return s;
}

TEST(SanisandInputChecks, UnknownUpdateAlphaStops) {
  const fs::path dir = scratch_directory("sanisand_update_alpha");
  const run_result r = run_deck(dir, "job", deck_with(" UPDATE_ALPHA, 4.\n"));
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_NE(r.screen.find(" ERROR\n Sanisand-2, update_alpha_ini: unknown method\n ... got ctrl%update_alpha = "
                          "           4\n"),
            std::string::npos)
      << r.screen;
  const std::string log = joined(slurp(dir / "job.log"));
  EXPECT_NE(log.find("-> ERROR:\n   The optional mechanical parameter UPDATE_ALPHA of material SAND"), std::string::npos)
      << log;
}

TEST(SanisandInputChecks, NonPositiveMinimumDhStops) {
  const fs::path dir = scratch_directory("sanisand_minimum_dh");
  const run_result r = run_deck(dir, "job", deck_with(" MINIMUM_DH, 0.\n"));
  EXPECT_EQ(r.status, 1) << r.screen;
  const std::string log = joined(slurp(dir / "job.log"));
  EXPECT_NE(log.find("The optional mechanical parameter MINIMUM_DH of material SAND (*MECHANICAL=SANISAND-2) is"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("It has to be positive."), std::string::npos);
}

// The classic model takes sixteen properties; the reader counts them before anything runs.
TEST(SanisandInputChecks, ClassicModelWithFifteenPropertiesStops) {
  std::string deck = deck_with("");
  const auto replace = [&deck](const std::string& from, const std::string& to) {
    const std::size_t k = deck.find(from);
    ASSERT_NE(k, std::string::npos) << from;
    deck.replace(k, from.size(), to);
  };
  replace("*MECHANICAL=SANISAND-2", "*MECHANICAL=SANISAND");
  replace(" 3.5, 4., 600.\n*OPTIONAL MECHANICAL PARAMETER\n", " 3.5, 4.\n");
  const fs::path dir = scratch_directory("sanisand_classic_fifteen");
  const run_result r = run_deck(dir, "job", deck);
  EXPECT_EQ(r.status, 1) << r.screen;
  const std::string log = joined(slurp(dir / "job.log"));
  EXPECT_NE(log.find("Wrong number of material properties given for the *Mechanical command in material SAND. 16 "
                     "properties are needed for this type of mechanical model."),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace radide::verify
