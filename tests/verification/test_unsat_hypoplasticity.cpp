// Unsaturated and swelling hypoplasticity run through the program on one hexahedron of solid
// elements (no suction: the unsaturated model runs dry, S = 0, the swelling model at SE = 0):
// isotropic compression along the dry compression line, drained triaxial compression to the
// critical state, oedometric compression, and decks with broken material data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const std::string section = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n";
const std::string start_stress = "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n";

constexpr double pi = 3.141592653589793;
constexpr double lambda = 0.1, r_dry = 0.5, ei0 = 0.9, pn = 100.0, phic = pi / 6;
// Slightly below the dry compression line at p = 100 (on it, p = pe, the rate is undefined).
constexpr double e_start = 0.8995;

// kappa, nu, lambda, ei0, phic, pn, fb0, r, b, Sat_r
std::string unsat_material(const std::string& values = "") {
  const std::string v = values.empty() ? "0.01, 0.25, " + num(lambda) + ", " + num(ei0) + ", " + num(phic) + ", " +
                                             num(pn) + ", 2.0, " + num(r_dry) + ",\n 0.0, 0.0"
                                       : values;
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=HYPOPLASTICITY-UNSAT\n " + v + "\n*DENSITY\n 2.0\n" + start_stress +
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " + num(e_start) + "\n";
}

// eN, hs, n, kappa_ref, kappa_w, c, b, phic, m1, m2, S_ref, rm
std::string swelling_material(const std::string& controls = "") {
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=HYPOPLASTICITY-SWELLING\n 1.2, 2000., 0.4, 0.02, 0.05, 0.5, 1.0, 30.,\n"
         " 2.0, 1.0, 0.3, 0.5\n" +
         controls + "*DENSITY\n 2.0\n" + start_stress +
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.6\n SOIL, PD, 100.\n SOIL, ED, 0.6\n";
}

std::string output(int frequency) {
  return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=" + std::to_string(frequency) +
         "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

const std::string fixed_faces = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n";

TEST(UnsatHypoplasticityDeck, IsotropicCompressionFollowsTheDryCompressionLine) {
  const mesh_ty m = unit_cube();
  const std::string deck = "** Isotropic compression\n" + m.deck_text() + section + unsat_material() +
                           "*STEP, NAME=COMPRESSION\n*STATIC\n 0.02, 1., 0.0001, 0.02\n" + fixed_faces +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n XMAX, U1, -0.015\n YMAX, U2, -0.015\n ZMAX, U3, -0.015\n" +
                           output(1) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("unsat_iso", deck);
  ASSERT_GE(f.size(), 40u);
  const cell_frame& a = f[f.size() / 2];
  const cell_frame& b = f.back();
  const double slope = (b.e - a.e) / std::log(b.p / a.p);
  EXPECT_NEAR(slope, -lambda * r_dry, 0.02 * lambda * r_dry) << "p " << a.p << " -> " << b.p;
}

TEST(UnsatHypoplasticityDeck, DrainedTriaxialReachesTheCriticalState) {
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const int increments = 200;
  const double dt = 1.0 / increments;
  const std::string deck = "** Drained triaxial compression\n" + m.deck_text() + section + unsat_material() + x.sets +
                           y.sets + "*STEP, NAME=SHEAR\n*STATIC\n " + num(dt) + ", 1., " + num(dt / 100) + ", " +
                           num(dt) + "\n" + fixed_faces + "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, -0.3\n" + x.loads +
                           y.loads + output(10) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("unsat_triax", deck);
  ASSERT_FALSE(f.empty());
  const double s = std::sin(phic), M = 6 * s / (3 - s);
  const cell_frame& c = f.back();
  EXPECT_NEAR(std::abs(c.q) / c.p, M, 0.02 * M) << "p " << c.p << " e " << c.e;
  const double pe = pn * std::exp((ei0 - c.e) / (lambda * r_dry));
  EXPECT_NEAR(c.p / pe, 0.5, 0.02 * 0.5) << "p " << c.p << " e " << c.e;
}

TEST(SwellingHypoplasticityDeck, OedometricTangentRisesWithTheVerticalStress) {
  // Normally consolidated at p = pd = 100; no INTEGRATION control: the explicit substeps are the
  // default.
  const mesh_ty m = unit_cube();
  const std::string deck = "** Oedometric compression\n" + m.deck_text() + section + swelling_material() +
                           "*STEP, NAME=OEDOMETER\n*STATIC\n 0.02, 1., 0.0001, 0.02\n" + fixed_faces +
                           "*BOUNDARY\n XMAX, U1, 0.0\n YMAX, U2, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, -0.15\n" +
                           output(1) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("swelling_oed", deck);
  ASSERT_EQ(f.size(), 51u);  // time 0 and 50 increments (the frame at time 0 shows the first one)
  // Constrained tangent d sigma_v / d eps_v between frames (strain steps of 0.003): after the
  // first quarter, where the stress turns from isotropic to oedometric, it rises with sigma_v.
  const auto tangent = [&](std::size_t i, std::size_t j) {
    return (f[i].s33 - f[j].s33) / (0.003 * static_cast<double>(j - i));
  };
  EXPECT_GT(tangent(38, 50), 1.4 * tangent(13, 25)) << "s33 " << f[13].s33 << " -> " << f.back().s33;
  for (std::size_t i = 14; i < 50; ++i) EXPECT_GT(tangent(i, i + 1), tangent(i - 1, i)) << i;
  for (std::size_t i = 2; i < f.size(); ++i) EXPECT_LT(f[i].s33, f[i - 1].s33) << i;
}

TEST(UnsatHypoplasticityInput, BrokenMaterialDataStops) {
  const std::string step = "*STEP, NAME=S\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n ALL, U1, 0.0\n*END STEP\n";
  {
    const fs::path dir = scratch_directory("swelling_integration");
    const run_result r = run_deck(dir, "swelling_integration",
                                  "** Swelling, unknown integration\n" + unit_cube().deck_text() + section +
                                      swelling_material("*OPTIONAL MECHANICAL PARAMETER\n INTEGRATION, 1\n") + step);
    EXPECT_EQ(r.status, 1);
    const std::string text = r.screen + slurp(dir / "swelling_integration.log");
    EXPECT_NE(text.find("hypoplasticity_swelling: unknown method for numerical integration"), std::string::npos)
        << r.screen;
    EXPECT_NE(text.find("in material SOIL"), std::string::npos) << r.screen;
  }
  {
    const fs::path dir = scratch_directory("unsat_count");
    const run_result r = run_deck(dir, "unsat_count",
                                  "** Unsaturated hypoplasticity, one value short\n" + unit_cube().deck_text() +
                                      section + unsat_material("0.01, 0.25, 0.1, 0.9, 0.5236, 100., 2.0, 0.5, 0.0") +
                                      step);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.screen + slurp(dir / "unsat_count.log")).find("in material SOIL. 10 properties are needed"),
              std::string::npos)
        << r.screen;
  }
}

}  // namespace
}  // namespace radide::verify
