// Visco-hypoplastic clay models run through the program on one hexahedron: isotropic compression
// at a constant strain rate (slope of the compression line, shift of the isotach with a tenfold
// rate), drained triaxial compression to the critical state, and broken material constants.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const std::string section = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n";

constexpr double phic = 0.4363323129985824;  // 25 degrees

struct clay {
  std::string keyword;  // AVISA, AVISA-2022 or AVHP
  double lambda = 0.1, Iv = 0.02, Mc = 1.0;
  double C2 = 2.0;  // AVHP: rate of the structure tensor
  double slow_time = 1e12;  // duration of the slow isotropic compression
  double shear_dt = 4.0;    // time increment of the triaxial test (400 s for 25 % axial strain)


  std::string material() const {
    if (keyword == "AVHP") {
      // epor0, Cc, Cs, Iv, Dr, phic, C1, C2, C3, Kwater
      return "*MATERIAL, NAME=SOIL\n*MECHANICAL=AVHP\n 1.2, " + num(lambda) + ", 0.02, " + num(Iv) + ", 1e-6, " +
             num(phic) + ", 0.0, " + num(C2) + ", 0.5, 0.0\n*DENSITY\n 2.0\n"
             "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
             "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, OCR, 1.0\n";
    }
    const bool avisa = keyword == "AVISA";
    // lambda, kappa, ei0s, nuh, alpha, Mc, fb0, Iv, R, mR, betaH, chi0, chimax, eaccpar, k, isis (, kWater)
    std::string props = " " + num(lambda) + ", 0.02, 1.6, 0.3, 1.0, " + num(Mc) + ", 2.0, " + num(Iv) +
                        ",\n 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1.0" + (avisa ? ", 0.0" : "") + "\n";
    std::string s = "*MATERIAL, NAME=SOIL\n*MECHANICAL=" + keyword + "\n" + props + "*DENSITY\n 2.0\n";
    s += "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n";
    s += "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, OCR, 1.0\n";
    if (!avisa) s += " SOIL, SEDIMENTATION1, 1.0\n";
    return s;
  }
};

std::string output(int frequency = 1) {
  return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=" + std::to_string(frequency) +
         "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

// Isotropic compression: the three far faces move in by `strain` over `time`.
std::vector<cell_frame> isotropic(const clay& c, const std::string& job, double strain, double time) {
  const std::string d = num(-strain);
  const std::string deck = "** Isotropic compression at a constant rate\n" + unit_cube().deck_text() + section + c.material() +
                           "*STEP, NAME=COMPRESSION\n*STATIC\n " + num(time / 50) + ", " + num(time) + ", " +
                           num(time / 1000) + ", " + num(time / 50) +
                           "\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n"
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n XMAX, U1, " + d +
                           "\n YMAX, U2, " + d + "\n ZMAX, U3, " + d + "\n" + output() + "*END STEP\n";
  return run_cell_frames(job, deck);
}

// Oedometric compression: the top moves down by `strain` over `time`, no lateral strain.
std::vector<cell_frame> oedometric(const clay& c, const std::string& job, double strain, double time) {
  const std::string deck = "** Oedometric compression at a constant rate\n" + unit_cube().deck_text() + section +
                           c.material() + "*STEP, NAME=COMPRESSION\n*STATIC\n " + num(time / 50) + ", " + num(time) +
                           ", " + num(time / 1000) + ", " + num(time / 50) +
                           "\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n XMAX, U1, 0.0\n"
                           " YMAX, U2, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, " + num(-strain) + "\n" +
                           output() + "*END STEP\n";
  return run_cell_frames(job, deck);
}

clay make_clay(const std::string& keyword) {
  clay c{keyword};
  // One explicit sub-increment per increment: strain steps small against R.
  if (keyword == "AVISA-2022") c.shear_dt = 1.0;
  if (keyword == "AVHP") {
    // Purely viscous anelastic strain (C1 = 0) with Dr = 1e-6: the rates of the compression are
    // of the order of Dr.
    c.Iv = 0.05;
    c.Mc = 6.0 * std::sin(phic) / (3.0 - std::sin(phic));
    c.slow_time = 1e5;
  }
  return c;
}

class ClayModel : public testing::TestWithParam<const char*> {};

std::string job_tag(const clay& c) {
  return c.keyword == "AVISA" ? "avisa" : c.keyword == "AVHP" ? "avhp" : "avisa_2022";
}

TEST_P(ClayModel, IsotropicCompressionFollowsTheIsotachs) {
  // At a constant strain rate a normally consolidated state moves parallel to the normal
  // compression line: de / d ln p = -lambda (AVHP: d ln(1 + e) / d ln p = -Cc). A tenfold rate
  // lifts the isotach by d ln p = Iv ln 10 at the same void ratio.
  const clay c = make_clay(GetParam());
  const std::string tag = job_tag(c);
  const bool avhp = c.keyword == "AVHP";
  const std::vector<cell_frame> slow = isotropic(c, "iso_slow_" + tag, 0.04, c.slow_time);
  const std::vector<cell_frame> fast = isotropic(c, "iso_fast_" + tag, 0.04, c.slow_time / 10);
  ASSERT_GE(slow.size(), 40u);
  ASSERT_EQ(slow.size(), fast.size());
  const cell_frame& a = slow[slow.size() / 2];
  const cell_frame& b = slow.back();
  const double slope = avhp ? std::log((1 + b.e) / (1 + a.e)) / std::log(b.p / a.p) : (b.e - a.e) / std::log(b.p / a.p);
  EXPECT_NEAR(slope, -c.lambda, 0.02 * c.lambda) << "p " << a.p << " -> " << b.p;
  // Same strain path, so the same void ratios: the pressures differ by the rate effect.
  const double shift = std::log(fast.back().p / slow.back().p);
  EXPECT_NEAR(fast.back().e, slow.back().e, 1e-3);
  EXPECT_NEAR(shift, c.Iv * std::log(10.0), 0.05 * c.Iv * std::log(10.0));
}

// AVHP in oedometric compression at two rates a decade apart. On a constant-rate path the
// viscous anelastic strain Dr OCR^(-1/Iv) dt keeps pace with the strain, so a tenfold rate
// divides OCR by 10^Iv: at the same void ratio the stress is 10^Iv times larger, whatever the
// stress direction, as long as the direction (K0) is the same at both rates. It is when the
// structure tensor is held (C2 = 0). The structure tensor evolves with the factor OCR^(-1/Iv)
// per unit of volumetric strain, ten times faster per unit strain in the faster test: that
// test turns more anisotropic (lower K0) and its vertical stress exceeds 10^Iv times the slow
// one by more as the strain grows, until both structures reach their common limit (strains
// far beyond an oedometer's). A ratio of 1.13 to 1.16 that drifts with strain is the model's.
TEST(ClayModelAvhp, OedometricRateEffectFollowsTheStructureTensor) {
  clay c = make_clay("AVHP");
  const double isotach = std::pow(10.0, c.Iv);
  for (const double c2 : {0.0, 2.0}) {
    SCOPED_TRACE(c2);
    c.C2 = c2;
    const std::string tag = c2 == 0.0 ? "held" : "evolving";
    const std::vector<cell_frame> slow = oedometric(c, "oedo_slow_" + tag, 0.3, 1e6);
    const std::vector<cell_frame> fast = oedometric(c, "oedo_fast_" + tag, 0.3, 1e5);
    ASSERT_GE(slow.size(), 40u);
    ASSERT_EQ(slow.size(), fast.size());
    const cell_frame &slow_mid = slow[slow.size() / 2], &fast_mid = fast[fast.size() / 2];
    const double ratio_mid = fast_mid.s33 / slow_mid.s33, ratio_end = fast.back().s33 / slow.back().s33;
    const double k0_slow = slow.back().s11 / slow.back().s33, k0_fast = fast.back().s11 / fast.back().s33;
    EXPECT_NEAR(fast.back().e, slow.back().e, 1e-6);
    if (c2 == 0.0) {
      EXPECT_NEAR(ratio_mid, isotach, 1e-3 * isotach);
      EXPECT_NEAR(ratio_end, isotach, 1e-3 * isotach);
      EXPECT_NEAR(k0_fast, k0_slow, 1e-3);
    } else {
      EXPECT_GT(ratio_mid, isotach + 0.005);
      EXPECT_GT(ratio_end, ratio_mid + 0.005);
      EXPECT_LT(k0_fast, k0_slow - 0.01);
    }
  }
}

TEST_P(ClayModel, DrainedTriaxialCompressionReachesTheCriticalState) {
  // Cell pressure 100 held on the far side faces, the top pressed down at a constant rate: q/p
  // tends to Mc. The longest of the clay decks: AVISA integrates the 25 % axial strain in about
  // 25000 sub-increments per point (a few seconds on an idle core).
  const clay c = make_clay(GetParam());
  const std::string tag = job_tag(c);
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const std::string deck =
      "** Drained triaxial compression\n" + m.deck_text() + section + c.material() + x.sets + y.sets +
      "*STEP, NAME=SHEAR\n*STATIC\n " + num(c.shear_dt) + ", 400., 0.1, " + num(c.shear_dt) + "\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n"
      "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, -0.25\n" + x.loads + y.loads + output(10) + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames("triax_" + tag, deck);
  ASSERT_FALSE(f.empty());
  EXPECT_NEAR(f.back().q / f.back().p, c.Mc, 0.02 * c.Mc) << "p " << f.back().p;
}

INSTANTIATE_TEST_SUITE_P(Models, ClayModel, testing::Values("AVISA", "AVISA-2022", "AVHP"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           return s == "AVISA-2022" ? std::string("AVISA_2022") : s;
                         });

TEST(ClayModelInput, InvalidConstantsStop) {
  std::string m = make_clay("AVISA").material();
  m.replace(m.find("2.0, 1.0, 0.0"), 13, "2.0, 0.5, 0.0");
  const std::string step = "*STEP, NAME=S\n*STATIC\n 1., 1., 0.1, 1.\n*BOUNDARY\n ALL, U1, 0.0\n*END STEP\n";
  const fs::path dir = scratch_directory("avisa_isis");
  const run_result r = run_deck(dir, "avisa_isis", "** Broken AVISA constants\n" + unit_cube().deck_text() + section + m + step);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(joined_log(dir / "avisa_isis.log")
                .find("The parameter isis = 0.500000 of material SOIL is out of its valid range 0 or 1: the AVISA "
                      "model takes it as parameter 16."),
            std::string::npos)
      << r.screen;

  clay broken = make_clay("AVHP");
  broken.lambda = 0.0;  // Cc
  const std::string h = broken.material();
  const fs::path dir2 = scratch_directory("avhp_cc");
  const run_result r2 = run_deck(dir2, "avhp_cc", "** Broken AVHP constants\n" + unit_cube().deck_text() + section + h + step);
  EXPECT_EQ(r2.status, 1);
  EXPECT_NE(joined_log(dir2 / "avhp_cc.log")
                .find("The parameter C_c = 0.00000 of material SOIL is out of its valid range > C_s = 0.02 to 10: the "
                      "AVHP model takes it as parameter 2."),
            std::string::npos);
}

}  // namespace
}  // namespace radide::verify
