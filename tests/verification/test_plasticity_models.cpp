// The perfectly plastic cone models run through the program on one hexahedron: drained
// triaxial compression of a cohesionless soil ends on the failure surface, which every model
// matches to Mohr-Coulomb in triaxial compression, q/p = 6 sin(phi) / (3 - sin(phi)); and a
// compressible neo-Hookean cube under a uniform volume change carries the pressure of its
// volumetric energy exactly, whatever the size of the strain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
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

// Cauchy stress of the compressible neo-Hookean law (constants C10, D1) for the principal
// stretches l1, l2, l3: component i = (2 C10 / J)(b-bar_i - I1-bar / 3) + (2 / D1)(J - 1).
double neo_hooke_principal(double c10, double d1, const std::array<double, 3>& l, int i) {
  const double J = l[0] * l[1] * l[2], scale = std::pow(J, -2.0 / 3.0);
  const double i1 = scale * (l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  return 2.0 * c10 / J * (scale * l[i] * l[i] - i1 / 3.0) + 2.0 / d1 * (J - 1.0);
}

// Root of f on [lo, hi] (f(lo) and f(hi) of opposite signs) by bisection.
template <class F>
double bisect(F f, double lo, double hi) {
  const bool rising = f(hi) > f(lo);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    ((f(mid) > 0.0) == rising ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(NeoHooke, AxisymmetricBarStretchedWithFreeSidesIsUniaxial) {
  // A bar of radius 0.5 and height 1 (one axisymmetric element) stretched to 1.5 along its axis
  // in ten increments, its side free: the radial and hoop stretches are equal and carry no
  // stress, the axial stress is that of uniaxial tension. Stresses to 1e-4 of the axial one,
  // the lateral stretch to 1e-4.
  constexpr double c10 = 500.0, d1 = 1.0e-3, stretch = 1.5, radius = 0.5;
  const double lateral = bisect(
      [&](double l) { return neo_hooke_principal(c10, d1, {l, stretch, l}, 0); }, 0.5, 1.0);
  const double axial = neo_hooke_principal(c10, d1, {lateral, stretch, lateral}, 1);
  for (const auto& [type, topo] : {std::pair{"U4-SOLID-AX", topology::quad4}, std::pair{"U8-SOLID-AX", topology::quad8},
                                   std::pair{"U4-SOLID-AX-RED", topology::quad4},
                                   std::pair{"U8-SOLID-AX-RED", topology::quad8}}) {
    SCOPED_TRACE(type);
    const lattice3 n{1, 1, 0};
    const mesh_ty m = build_block(topo, type, n, box_placement(n, {radius, 1.0, 0.0}));
    std::string job = std::string("neo_hooke_bar_") + type;
    for (char& ch : job)
      if (ch == '-') ch = '_';
    const std::string deck = "** Axisymmetric neo-Hookean bar in tension\n" + m.deck_text() +
                             "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=NEO_HOOKE\n " +
                             num(c10) + ", " + num(d1) + "\n*DENSITY\n 2.0\n*STEP, NAME=PULL, NLGEOM\n*STATIC\n"
                             " 0.1, 1., 1e-4, 0.1\n*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n"
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " + num(stretch - 1.0) + "\n" +
                             "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n"
                             "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    EXPECT_NEAR(v.cell("Stress 22").at(0), axial, 1e-4 * axial);
    EXPECT_NEAR(v.cell("Stress 11").at(0), 0.0, 1e-4 * axial);
    EXPECT_NEAR(v.cell("Stress 33").at(0), 0.0, 1e-4 * axial);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      if (m.nodes[k][0] > 0.0) {
        EXPECT_NEAR(1.0 + v.point("Displacement").at(k, 0) / m.nodes[k][0], lateral, 1e-4) << "node " << p + 1;
      }
    }
  }
}

TEST(NeoHooke, ThickTubeUnderInternalPressureInflatesAsTheClosedForm) {
  // A tube of radii 1 and 2, held axially, nearly incompressible (bulk modulus 1000 times the
  // shear modulus mu), under an internal pressure p0 that stays a dead load (force per reference
  // area). The incompressible solution: with u = (r / R)^2 at the inner and outer faces, the
  // Cauchy pressure on the current inner face is (mu / 2)(ln(u_a / u_b) + 1 / u_b - 1 / u_a),
  // which equals p0 A / a; inner radius a and outer radius b = sqrt(B^2 + a^2 - A^2). The inner
  // radius and the outer one within 0.5 %, on eight quadratic axisymmetric elements. The saturated
  // u-p element drained (pore pressure held at 0) inflates as the displacement element of its
  // interpolation, to round-off: both balance on the configuration at the end of the increment.
  constexpr double c10 = 500.0, d1 = 2.0e-6, inner = 1.0, outer = 2.0, p0 = 400.0;
  const double mu = 2.0 * c10;
  const auto outer_of = [&](double a) { return std::sqrt(outer * outer + a * a - inner * inner); };
  const double a = bisect(
      [&](double r) {
        const double ua = r * r / (inner * inner), b = outer_of(r), ub = b * b / (outer * outer);
        return 0.5 * mu * (std::log(ua / ub) + 1.0 / ub - 1.0 / ua) - p0 * inner / r;
      },
      inner, 2.0 * inner);
  std::vector<double> solid;  // the displacements of U8-SOLID-AX
  for (const auto& [type, topo] : {std::pair{"U8-SOLID-AX-RED", topology::quad8},
                                   std::pair{"U8-SOLID-AX", topology::quad8}, std::pair{"U8P4-SAT-AX", topology::quad8}}) {
    SCOPED_TRACE(type);
    const bool coupled = std::string(type) == "U8P4-SAT-AX";
    const lattice3 n{8, 1, 0};
    const mesh_ty m = build_block(topo, type, n, [&](const lattice3& l) {
      return point3{inner + (outer - inner) * l[0] / 16.0, 0.1 * l[1] / 2.0, 0.0};
    });
    const face_load_text load = face_pressure(m, side::xmin, "IN", p0, "RAMP");
    std::string job = std::string("neo_hooke_tube_") + type;
    for (char& ch : job)
      if (ch == '-') ch = '_';
    const std::string deck = "** Neo-Hookean thick tube under internal pressure\n" + m.deck_text() + load.sets +
                             "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL" +
                             (coupled ? ", PHASES=2" : "") + "\n*MECHANICAL=NEO_HOOKE\n " + num(c10) + ", " + num(d1) +
                             (coupled ? "\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
                                        "*PERMEABILITY=ISOTROPIC\n 1.0e-10\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n"
                                      : "\n*DENSITY\n 2.0\n") +
                             "*STEP, NAME=INFLATE, NLGEOM\n*STATIC\n 0.05, 1., 1e-4, 0.05\n*BOUNDARY\n ALL, U2, 0.0\n" +
                             (coupled ? " ALL, PW, 0.0\n" : "") + load.loads +
                             "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    if (std::string(type) == "U8-SOLID-AX")
      for (int p = 0; p < v.n_points; ++p) solid.push_back(v.point("Displacement").at(static_cast<std::size_t>(p), 0));
    if (coupled) {
      ASSERT_EQ(solid.size(), static_cast<std::size_t>(v.n_points));
      for (int p = 0; p < v.n_points; ++p) {
        EXPECT_NEAR(v.point("Displacement").at(static_cast<std::size_t>(p), 0), solid[static_cast<std::size_t>(p)], 1e-9)
            << "node " << p + 1;
      }
    }
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      const double x = m.nodes[k][0], now = x + v.point("Displacement").at(k, 0);
      if (std::abs(x - inner) < 1e-9) {
        EXPECT_NEAR(now, a, 5e-3 * a) << "node " << p + 1;
      }
      if (std::abs(x - outer) < 1e-9) {
        EXPECT_NEAR(now, outer_of(a), 5e-3 * outer) << "node " << p + 1;
      }
    }
  }
}

}  // namespace
}  // namespace radide::verify
