// ISA sand and clay hypoplasticity run through the program on one hexahedron: drained triaxial
// compression to the critical state, isotropic compression along the normal compression line,
// and decks with broken material data.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const std::string section = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n";
const std::string start_stress = "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n";

constexpr double isa_Mc = 1.25;
// ak, nk, mk, ei0, csl_a, csl_b, ec0, nu, Mc, ke, yr, R, mR, betah, cfl, cz, cx, zmax, epsz, cacc, zr, Kw
std::string isa_material() {
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=ISA-SAND\n 5e-4, 0.5, 0.0, 1.15, 0.005, 0.5, 0.95, 0.2,\n " +
         num(isa_Mc) + ", 1.5, 1.6, 1e-4, 5.0, 0.1, 1.0, 0.0, 0.0, 0.0,\n 1e-4, 0.0, 1.0, 0.0\n*DENSITY\n 2.0\n" +
         start_stress + "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.8\n";
}

constexpr double clay_phi = 25.0;
constexpr double clay_lambda = 0.1;
// phi, p_t, lam*, kap*, N*, nuhh, alpha, k, A, s_f, r_uc, beta_r, chi, G0, n_g, m_Trat, bulk_w,
// vertical, alpha_E, alpha_nu (, n, e0 or 10 + OCR)
std::string clay_material(const std::string& vertical = "3.0") {
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=HYPOPLASTICITY-CLAY\n " + num(clay_phi) + ", 0.0, " + num(clay_lambda) +
         ", 0.02, 1.3, 0.3, 1.0, 0.0,\n 0.1, 1.0, 1e-4, 0.2, 6.0, 0.0, 0.75, 0.5,\n 0.0, " + vertical +
         ", 0.0, 0.0, 0.0, 11.0\n*DENSITY\n 2.0\n" + start_stress;
}

std::string output(int frequency) {
  return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=" + std::to_string(frequency) +
         "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

// Drained triaxial compression: cell pressure 100 on the far side faces, the top pressed down
// by `strain` in `increments` equal increments.
std::vector<cell_frame> triaxial(const std::string& job, const std::string& material, double strain, int increments) {
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const double dt = 1.0 / increments;
  const std::string deck = "** Drained triaxial compression\n" + m.deck_text() + section + material + x.sets + y.sets +
                           "*STEP, NAME=SHEAR\n*STATIC\n " + num(dt) + ", 1., " + num(dt / 100) + ", " + num(dt) +
                           "\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, " + num(-strain) + "\n" + x.loads + y.loads +
                           output(10) + "*END STEP\n";
  return run_cell_frames(job, deck);
}

TEST(IsaSandDeck, DrainedTriaxialReachesTheCriticalStressRatio) {
  // 30 % axial strain: about 60000 substeps per point, a few seconds.
  const std::vector<cell_frame> f = triaxial("isa_triax", isa_material(), 0.3, 300);
  ASSERT_FALSE(f.empty());
  // q = s22 - s33 is negative in compression along 3; the ratio is taken by magnitude.
  EXPECT_NEAR(std::abs(f.back().q) / f.back().p, isa_Mc, 0.02 * isa_Mc) << "p " << f.back().p << " e " << f.back().e;
}

TEST(ClayHypoplasticityDeck, IsotropicCompressionFollowsTheNormalCompressionLine) {
  // Normally consolidated at p = 100 (pe = 100); the slope is taken beyond p = 200.
  const mesh_ty m = unit_cube();
  const std::string deck = "** Isotropic compression\n" + m.deck_text() + section + clay_material() +
                           "*STEP, NAME=COMPRESSION\n*STATIC\n 0.02, 1., 0.0001, 0.02\n"
                           "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n XMAX, U1, -0.05\n YMAX, U2, -0.05\n ZMAX, U3, -0.05\n" +
                           output(1) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("clay_iso", deck);
  ASSERT_GE(f.size(), 40u);
  std::size_t a = 0;
  while (a < f.size() && f[a].p < 200.0) ++a;
  ASSERT_LT(a + 10, f.size()) << "p at the end " << f.back().p;
  const cell_frame& b = f.back();
  const double slope = std::log((1 + b.e) / (1 + f[a].e)) / std::log(b.p / f[a].p);
  EXPECT_NEAR(slope, -clay_lambda, 0.02 * clay_lambda) << "p " << f[a].p << " -> " << b.p;
}

TEST(ClayHypoplasticityDeck, DrainedTriaxialReachesTheCriticalStressRatio) {
  // Normally consolidated: the stress ratio approaches the critical one slowly, 40 % axial strain.
  const std::vector<cell_frame> f = triaxial("clay_triax", clay_material(), 0.4, 200);
  ASSERT_FALSE(f.empty());
  const double s = std::sin(clay_phi * 3.141592653589793 / 180.0);
  const double M = 6.0 * s / (3.0 - s);
  EXPECT_NEAR(std::abs(f.back().q) / f.back().p, M, 0.02 * M) << "p " << f.back().p << " e " << f.back().e;
}

TEST(IsaSandAndClayInput, BrokenMaterialDataStops) {
  const std::string step = "*STEP, NAME=S\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n ALL, U1, 0.0\n*END STEP\n";
  {
    const fs::path dir = scratch_directory("clay_vertical");
    const run_result r = run_deck(dir, "clay_vertical",
                                  "** Broken clay axis\n" + unit_cube().deck_text() + section + clay_material("2.5") + step);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(joined_log(dir / "clay_vertical.log")
                  .find("The parameter vertical = 2.50000 of material SOIL is out of its valid range 1, 2 or 3: the "
                        "HYPOPLASTICITY-CLAY model takes it as parameter 18."),
              std::string::npos)
        << r.screen;
  }
  {
    std::string m = isa_material();
    m.replace(m.find(", 1.0, 0.0\n"), 11, ", 1.0\n");  // 21 values
    const fs::path dir = scratch_directory("isa_count");
    const run_result r = run_deck(dir, "isa_count", "** ISA sand, one value short\n" + unit_cube().deck_text() + section + m + step);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.screen + slurp(dir / "isa_count.log"))
                  .find("in material SOIL. 22 properties are needed"),
              std::string::npos)
        << r.screen;
  }
  {
    // Clay without an initial void ratio: no parameter 22 and no VOID_RATIO.
    std::string m = clay_material();
    m.replace(m.find(", 0.0, 11.0\n"), 12, "\n");
    const fs::path dir = scratch_directory("clay_void");
    const std::string shear = "*STEP, NAME=S\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n"
                              " ZMIN, U3, 0.0\n ZMAX, U3, -0.001\n*END STEP\n";
    const run_result r = run_deck(dir, "clay_void", "** Clay without void ratio\n" + unit_cube().deck_text() + section + m + shear);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.screen + slurp(dir / "clay_void.log")).find("SOIL (HYPOPLASTICITY-CLAY) needs an initial void ratio"),
              std::string::npos)
        << r.screen;
  }
}

}  // namespace
}  // namespace radide::verify
