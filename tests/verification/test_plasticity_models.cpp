// The perfectly plastic cone models run through the program on one hexahedron: drained
// triaxial compression of a cohesionless soil ends on the failure surface, which every model
// matches to Mohr-Coulomb in triaxial compression, q/p = 6 sin(phi) / (3 - sin(phi)); and a
// compressible neo-Hookean cube under a uniform volume change carries the pressure of its
// volumetric energy exactly, whatever the size of the strain.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const std::string fixed_sides = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n";

std::string output() { return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=10\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n"; }

struct cone_case {
  const char* keyword;
  std::string props;  // data lines of *MECHANICAL
};

void PrintTo(const cone_case& c, std::ostream* os) { *os << c.keyword; }

class ConeModels : public testing::TestWithParam<cone_case> {};

// Normal stresses and p of the cube in the last result of a run that must end normally.
cell_frame last_stresses(const std::string& job, const std::string& deck) {
  const fs::path dir = run_deck_or_throw(job, deck);
  const vtu_file v = last_result(dir, job);
  cell_frame c{};
  c.s11 = v.cell("Stress 11").at(0);
  c.s22 = v.cell("Stress 22").at(0);
  c.s33 = v.cell("Stress 33").at(0);
  c.p = -(c.s11 + c.s22 + c.s33) / 3.0;
  return c;
}

TEST_P(ConeModels, DrainedTriaxialCompressionEndsOnTheMohrCoulombRatio) {
  // Cell pressure 100 held on the far side faces, the top pressed down by 5 % in 50
  // increments: the elastic stiffness (E = 1e4) reaches the failure surface near 3 % strain, so
  // the last result lies on it. phi = 30 degrees: q/p = 1.2, q = 200 at p = 166.7 on the
  // drained path p = 100 + q/3. The models integrate in sub-increments with a yield tolerance of
  // 1e-4 of the stress level: 1 % is ample.
  const cone_case& c = GetParam();
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const std::string deck = std::string("** Drained triaxial compression, ") + c.keyword + "\n" + m.deck_text() +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=" +
                           c.keyword + "\n" + c.props + "*DENSITY\n 2.0\n"
                           "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n" +
                           x.sets + y.sets + "*STEP, NAME=SHEAR\n*STATIC\n 0.02, 1., 1e-5, 0.02\n" + fixed_sides +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n ZMAX, U3, -0.05\n" + x.loads + y.loads + output() +
                           "*END STEP\n";
  std::string job = std::string("cone_triax_") + c.keyword;
  for (char& ch : job)
    if (ch == '-') ch = '_';
  const double s = 0.5;  // sin 30
  const double mc = 6.0 * s / (3.0 - s);
  const cell_frame end = last_stresses(job, deck);
  EXPECT_NEAR((end.s11 - end.s33) / end.p, mc, 0.01 * mc) << "p " << end.p;
  EXPECT_NEAR(end.s11, -100.0, 0.5);
  EXPECT_NEAR(end.s22, -100.0, 0.5);
}

// phi = psi = 30 degrees (0.5236 rad), no cohesion; E = 1e4, nu = 0.3. Mohr-Coulomb rounds its
// corners beyond the transition Lode angle, here its largest, 29.5 degrees (at 25 degrees the
// rounded surface lies 3 % inside the corner of triaxial compression).
INSTANTIATE_TEST_SUITE_P(
    Models, ConeModels,
    testing::Values(cone_case{"MOHR-COULOMB", " 1.0E4, 0.3, 0., 0.5236, 0.5236, 29.5\n"},
                    cone_case{"DRUCKER-PRAGER", " 1.0E4, 0.3, 0., 0.5236, 0.5236\n"},
                    cone_case{"LADE-DUNCAN", " 1.0E4, 0.3, 0., 0.5236, 0.5236\n"},
                    cone_case{"MATSUOKA-NAKAI", " 1.0E4, 0.3, 0., 0.5236, 0.5236\n"},
                    // E, nu, tan(phi), cohesion, associated flow, dilatancy fraction
                    cone_case{"MATSUOKA-NAKAI-2", " 1.0E4, 0.3, 0.57735, 0., 0., 1.\n"}),
    [](const testing::TestParamInfo<cone_case>& i) {
      std::string n = i.param.keyword;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

TEST(NeoHooke, UniformVolumeChangeCarriesTheVolumetricPressure) {
  // The three far faces move inwards by 10 %: F = 0.9 I, J = 0.729, no isochoric part, so the
  // Cauchy stress is 2 (J - 1) / D1 on every normal component and no shear (C10 = 500,
  // D1 = 1e-3: shear modulus 1000, bulk modulus 2000).
  const std::string deck = "** Uniform compression of a neo-Hookean cube\n" + unit_cube().deck_text() +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=NEO_HOOKE\n"
                           " 500., 1.0E-3\n*DENSITY\n 2.0\n*STEP, NAME=SQUEEZE\n*STATIC\n 0.1, 1., 1e-4, 0.1\n" +
                           fixed_sides +
                           "*BOUNDARY, AMPLITUDE=DEFAULT\n XMAX, U1, -0.1\n YMAX, U2, -0.1\n ZMAX, U3, -0.1\n" +
                           output() + "*END STEP\n";
  const cell_frame end = last_stresses("neo_hooke_volume", deck);
  const double expected = 2.0 * (0.729 - 1.0) / 1.0e-3;
  for (double s : {end.s11, end.s22, end.s33}) EXPECT_NEAR(s, expected, 1e-6 * std::abs(expected));
}

}  // namespace
}  // namespace radide::verify
