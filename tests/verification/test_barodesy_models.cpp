// Barodesy models run through the program on one hexahedron: oedometric compression reaches the
// earth pressure at rest of Jaky, K0 = 1 - sin(phi_c) (BARODESY and BARODESY-CLAY), drained
// triaxial compression reaches the critical stress ratio (BARODESY), isotropic compression of
// the clay follows the compression line of slope lambda, and broken constants stop the run.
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
const std::string fixed_sides = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n";

// phi_c 30, N 1.3, lambda 0.1, kappa 0.02, sigma* 1; ISA layer: mT 2, mR 5, R 1e-4, betaR 0.5,
// chi 6, chimax 6, ca 0.5; selector given.
std::string sand(double void_ratio, const std::string& selector = "1") {
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=BARODESY\n 30., 1.3, 0.1, 0.02, 1., 0., 0., 0.,\n"
         " 0., 2., 5., 1e-4, 0.5, 6., 6., 0.5,\n " +
         selector +
         "\n*DENSITY\n 2.0\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " +
         num(void_ratio) + "\n";
}

// phi_c 25, N 1.2, lambda 0.1, kappa 0.02, sigma* 1, intergranular constants (not active);
// normally consolidated at p = 100 (void ratio given as 100 + OCR).
std::string clay(const std::string& lambda = "0.1", const std::string& sigma = "1.") {
  return "*MATERIAL, NAME=SOIL\n*MECHANICAL=BARODESY-CLAY\n 25., 1.2, " + lambda + ", 0.02, " + sigma +
         ", 5., 2., 1e-4, 0.5, 6.\n*DENSITY\n 2.0\n"
         "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 101.0\n";
}

std::string output(int frequency) {
  return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=" + std::to_string(frequency) +
         "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

// The top face moves down by `strain` in 40 increments; the sides stay in place.
std::string oedometer(const std::string& material, double strain) {
  return "** Oedometric compression\n" + unit_cube().deck_text() + section + material +
         "*STEP, NAME=OEDOMETER\n*STATIC\n 0.025, 1., 1e-4, 0.025\n" + fixed_sides +
         "*BOUNDARY\n XMAX, U1, 0.0\n YMAX, U2, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, " + num(-strain) +
         "\n" + output(4) + "*END STEP\n";
}

TEST(BarodesyModels, OedometricCompressionReachesJakysEarthPressure) {
  struct row {
    std::string job, material;
    double phic;
  };
  for (const row& r : {row{"baro_oedo", sand(0.9), 30.0}, row{"baro_clay_oedo", clay(), 25.0}}) {
    SCOPED_TRACE(r.job);
    const std::vector<cell_frame> f = run_cell_frames(r.job, oedometer(r.material, 0.15));
    ASSERT_FALSE(f.empty());
    const double k0 = 1.0 - std::sin(r.phic * 3.141592653589793 / 180.0);
    EXPECT_NEAR(f.back().s11 / f.back().s33, k0, 0.02 * k0) << "s33 " << f.back().s33;
    EXPECT_NEAR(f.back().s22, f.back().s11, 1e-6 * std::abs(f.back().s11));
  }
}

TEST(BarodesyModels, PlaneStrainOedometerLoadsTheSecondAxis) {
  // One plane-strain square compressed along y: the stretching and the stress have their
  // largest compression in the second slot, the horizontal stresses tend to K0 times it.
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::quad4, "U4-SOLID", n, box_placement(n, {1.0, 1.0, 1.0}));
  const std::string deck = "** Plane-strain oedometer\n" + m.deck_text() + section + sand(0.9) +
                           "*STEP, NAME=OEDOMETER\n*STATIC\n 0.025, 1., 1e-4, 0.025\n"
                           "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, -0.15\n" + output(4) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("baro_oedo_2d", deck);
  ASSERT_FALSE(f.empty());
  EXPECT_NEAR(f.back().s11 / f.back().s22, 0.5, 0.01);
  EXPECT_NEAR(f.back().s33 / f.back().s22, 0.5, 0.01);
}

TEST(BarodesyModels, DrainedTriaxialCompressionReachesTheCriticalStressRatio) {
  // Cell pressure 100 held on the far side faces, the top pressed down by 30 %.
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const std::string deck = "** Drained triaxial compression\n" + m.deck_text() + section + sand(1.1) + x.sets +
                           y.sets + "*STEP, NAME=SHEAR\n*STATIC\n 0.02, 1., 1e-5, 0.02\n" + fixed_sides +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, -0.3\n" + x.loads + y.loads + output(10) +
                           "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("baro_triax", deck);
  ASSERT_FALSE(f.empty());
  const double s = 0.5;  // sin 30
  const double Mc = 6.0 * s / (3.0 - s);
  EXPECT_NEAR((f.back().s11 - f.back().s33) / f.back().p, Mc, 0.02 * Mc) << "p " << f.back().p;
  EXPECT_NEAR(f.back().s11, -100.0, 0.5);
}

TEST(BarodesyModels, IsotropicCompressionOfClayFollowsItsCompressionLine) {
  const std::string d = num(-0.05);
  const std::string deck = "** Isotropic compression\n" + unit_cube().deck_text() + section + clay() +
                           "*STEP, NAME=COMPRESSION\n*STATIC\n 0.025, 1., 1e-4, 0.025\n" + fixed_sides +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n XMAX, U1, " + d + "\n YMAX, U2, " + d + "\n ZMAX, U3, " +
                           d + "\n" + output(1) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("baro_clay_iso", deck);
  ASSERT_GE(f.size(), 20u);
  const cell_frame& a = f[f.size() / 2];
  const cell_frame& b = f.back();
  const double slope = std::log((1 + b.e) / (1 + a.e)) / std::log(b.p / a.p);
  EXPECT_NEAR(slope, -0.1, 0.002) << "p " << a.p << " -> " << b.p;
}

TEST(BarodesyModels, ClayIntergranularStrainIsSwitchedOnByItsStartState) {
  // Oedometric loading by 0.1 %, then a reversal by 0.01 %: with the intergranular strain on
  // (either mode) the clay unloads several times stiffer than without, where parameters 6 to 10
  // have no effect.
  const std::string path = "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0., 0., 1., 1., 1.1, 0.9\n";
  const auto unloading_stiffness = [&](const std::string& job, const std::string& mode) {
    const std::string deck = "** Oedometer with a reversal\n" + unit_cube().deck_text() + section + clay() + mode +
                             path + "*STEP, NAME=OEDOMETER\n*STATIC\n 0.1, 1.1, 0.1, 0.1\n" + fixed_sides +
                             "*BOUNDARY\n XMAX, U1, 0.0\n YMAX, U2, 0.0\n*BOUNDARY, AMPLITUDE=CYCLE\n ZMAX, U3, " +
                             num(-1e-3) + "\n" + output(1) + "*END STEP\n";
    const std::vector<cell_frame> f = run_cell_frames(job, deck);
    if (f.size() < 12) throw std::runtime_error(job + ": too few frames");
    return (f[11].s33 - f[10].s33) / 1e-4;  // the increment after the reversal (frame 0: the start)
  };
  const double off = unloading_stiffness("baro_clay_igs_off", "");
  ASSERT_GT(off, 0.0);
  for (const char* mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    const double on = unloading_stiffness(std::string("baro_clay_igs_") + mode,
                                          std::string(" SOIL, INT_STRAIN_MODE, ") + mode + "\n");
    EXPECT_GT(on, 2.5 * off);
  }
}

TEST(BarodesyModels, BrokenConstantsStop) {
  const std::string step = "*STEP, NAME=S\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n ALL, U1, 0.0\n*END STEP\n";
  struct row {
    std::string job, material, message;
  };
  for (const row& r :
       {row{"baro_selector", sand(0.9, "2"),
            "The parameter variant = 2.00000 of material SOIL is out of its valid range 0 or 1: the BARODESY model "
            "takes it as parameter 17."},
        row{"baro_clay_lambda", clay("0."),
            "The parameter λ = 0.00000 of material SOIL is out of its valid range > κ = 0.02: the BARODESY-CLAY model takes "
            "it as parameter 3."}}) {
    SCOPED_TRACE(r.job);
    const fs::path dir = scratch_directory(r.job);
    const run_result res = run_deck(dir, r.job, "** Broken constants\n" + unit_cube().deck_text() + section + r.material + step);
    EXPECT_EQ(res.status, 1);
    const std::string log = joined_log(dir / (r.job + ".log"));
    EXPECT_NE(log.find(r.message), std::string::npos) << log;
  }
}

TEST(BarodesyModels, ReferenceStressOtherThanOneWarnsOnce) {
  // The warning comes from the input check, once per material, not from every point call (two
  // increments of a held state, eight points each).
  const std::string step = "*STEP, NAME=S\n*STATIC\n 0.5, 1., 0.1, 0.5\n" + fixed_sides +
                           "*BOUNDARY\n XMAX, U1, 0.0\n YMAX, U2, 0.0\n ZMAX, U3, 0.0\n*END STEP\n";
  const fs::path dir = run_deck_or_throw("baro_clay_sigma", "** Reference stress 1000\n" + unit_cube().deck_text() +
                                                                section + clay("0.1", "1000.") + step);
  const std::string log = slurp(dir / "baro_clay_sigma.log");
  const std::string warning = "UMAT: Use Sigma*/= 1 only when NOT calculating in kPa";
  const std::size_t first = log.find(warning);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
}

}  // namespace
}  // namespace radide::verify
