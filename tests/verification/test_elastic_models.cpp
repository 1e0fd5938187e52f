// Elastic soil models run through the program on one element: barotropic elasticity, whose
// Young's modulus E = E0 (1 + e)/e (p/p_ref)^n grows with the mean pressure and the density, in
// isotropic and triaxial compression; a linear-elastic user material (USER) in an oedometer; and
// unsaturated elasticity, whose volumetric stiffness grows by (s/s_ref)^m with the suction, in an
// oedometer of unsaturated u-p elements held at a constant suction, built in and as a USER_UNSAT
// material of a user library.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const std::string fixed_sides = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n";

constexpr double E0 = 2000.0, nu_baro = 0.25, n_baro = 0.5, p_ref = 100.0, e_start = 0.8;

// Young's modulus of the barotropic law.
double barotropic_young(double p, double e) { return E0 * (1.0 + e) / e * std::pow(p / p_ref, n_baro); }

// The constants E0, nu, n, p_ref of the law above.
const std::string barotropic_constants = num(E0) + ", " + num(nu_baro) + ", " + num(n_baro) + ", " + num(p_ref);

// The cube of barotropic elasticity with the given constants, at p = 100 and e = 0.8.
std::string barotropic_cube(const mesh_ty& m, const std::string& constants) {
  return m.deck_text() +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=BAROTROPIC_ELASTICITY\n " +
         constants +
         "\n*DENSITY\n 2.0\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " + num(e_start) +
         "\n*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n";
}

const std::string cube_output = "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S, E, VOID_RATIO\n";

struct barotropic_case {
  std::string constants;  // E0, nu, n, p_ref
  const char* name;
};

void PrintTo(const barotropic_case& c, std::ostream* os) { *os << c.name; }

class BarotropicIsotropic : public testing::TestWithParam<barotropic_case> {};

TEST_P(BarotropicIsotropic, CompressionStiffensWithPressureAndDensity) {
  // The three far faces move in by 1 % in 50 increments: dp = K dev with K = E / (3 (1 - 2 nu))
  // and de = (1 + e) dev, integrated here finely from p = 100, e = 0.8. The model takes the
  // stiffness of the pressure at the start of each increment (2 % of the way): pressure and void
  // ratio lag by less than 0.5 %.
  const mesh_ty m = unit_cube();
  const std::string job = std::string("barotropic_isotropic_") + GetParam().name;
  const std::string deck = "** Isotropic compression, barotropic elasticity\n" +
                           barotropic_cube(m, GetParam().constants) +
                           "*STEP, NAME=COMPRESS\n*STATIC\n 0.02, 1., 1e-4, 0.02\n" + fixed_sides +
                           "*BOUNDARY, AMPLITUDE=RAMP\n XMAX, U1, -0.01\n YMAX, U2, -0.01\n ZMAX, U3, -0.01\n" +
                           cube_output + "*END STEP\n";
  const std::vector<cell_frame> f = run_cell_frames(job, deck);
  ASSERT_GE(f.size(), 10u);
  double p = 100.0, e = e_start;
  const int steps = 100000;
  const double dev = -0.03 / steps;
  for (int k = 0; k < steps; ++k) {
    p -= barotropic_young(p, e) / (3.0 * (1.0 - 2.0 * nu_baro)) * dev;
    e += (1.0 + e) * dev;
  }
  EXPECT_NEAR(f.back().p, p, 0.005 * p);
  EXPECT_NEAR(f.back().e, e, 0.005 * (e_start - e));
  EXPECT_NEAR(f.back().s11, f.back().s33, 1e-6 * p);
  // The pressure rose by far more than a constant stiffness of the start would give.
  EXPECT_GT(f.back().p - 100.0, 1.2 * barotropic_young(100.0, e_start) / (3.0 * (1.0 - 2.0 * nu_baro)) * 0.03);
}

// The law above, and the same law written with E0 = 200 and p_ref = 0.5: a reference pressure
// of 1 or less is taken as 1, so E0 (p/1)^0.5 = 2000 (p/100)^0.5.
INSTANTIATE_TEST_SUITE_P(Constants, BarotropicIsotropic,
                         testing::Values(barotropic_case{barotropic_constants, "ReferencePressure100"},
                                         barotropic_case{"200., " + num(nu_baro) + ", " + num(n_baro) + ", 0.5",
                                                         "ReferencePressureBelowOne"}),
                         [](const testing::TestParamInfo<barotropic_case>& i) { return std::string(i.param.name); });

TEST(BarotropicElasticity, TriaxialCompressionHasTheTangentOfThePressure) {
  // Cell pressure 100 held, the top pressure raised from 100 to 300 in 50 increments: the axial
  // strain grows by d sigma / E(p, e) with p = 100 + (sigma - 100)/3, the lateral strain by
  // -nu times the axial one. The stiffness of the start of each of the 50 increments leaves an
  // error below 0.5 %.
  const mesh_ty m = unit_cube();
  const face_load_text x = face_pressure(m, side::xmax, "SIDE_X", 100.0, "INSTANT");
  const face_load_text y = face_pressure(m, side::ymax, "SIDE_Y", 100.0, "INSTANT");
  const face_load_text z = face_pressure(m, side::zmax, "TOP", 100.0, "INSTANT");
  const face_load_text dz = face_pressure(m, side::zmax, "TOP_R", 200.0, "AMPLITUDE=RAMP");
  const std::string deck = "** Triaxial compression, barotropic elasticity\n" +
                           barotropic_cube(m, barotropic_constants) + x.sets + y.sets + z.sets + dz.sets +
                           "*STEP, NAME=SHEAR\n*STATIC\n 0.02, 1., 1e-4, 0.02\n" + fixed_sides + x.loads + y.loads +
                           z.loads + dz.loads + cube_output + "*END STEP\n";
  const fs::path dir = run_deck_or_throw("barotropic_triaxial", deck);
  const vtu_file v = last_result(dir, "barotropic_triaxial");
  double eps_a = 0.0, e = e_start;
  const int steps = 100000;
  const double ds = 200.0 / steps;
  for (int k = 0; k < steps; ++k) {
    const double p = 100.0 + (k + 0.5) * ds / 3.0;
    const double d = ds / barotropic_young(p, e);
    eps_a -= d;
    e -= (1.0 + e) * (1.0 - 2.0 * nu_baro) * d;
  }
  EXPECT_NEAR(v.cell("Stress 33").at(0), -300.0, 1e-6 * 300.0);
  const double e33 = v.cell("Strain 33").at(0), e11 = v.cell("Strain 11").at(0);
  EXPECT_NEAR(e33, eps_a, 0.005 * std::abs(eps_a));
  EXPECT_NEAR(e11 / e33, -nu_baro, 1e-4);
  EXPECT_NEAR(v.cell("mat-void_ratio").at(0), e, 0.005 * (e_start - e));
}


// The test library's user materials count their calls in state variable 1 (SDV1): the program
// keeps the state of the converged increment, so every integration point shows the number of
// increments, whatever the number of equilibrium iterations.
void expect_one_call_per_increment(const vtu_file& v, int increments) {
  for (int c = 0; c < v.n_cells; ++c) EXPECT_EQ(v.cell("mat-sdv1").at(static_cast<std::size_t>(c)), increments);
}

TEST(UserMaterial, OedometerGivesTheConstrainedModulus) {
  // The linear-elastic USER material of the test library (E = 1e4, nu = 0.3) in a one-element
  // oedometer: a top pressure of 10 in ten increments settles the top by 10 / M with
  // M = E (1 - nu) / ((1 + nu) (1 - 2 nu)) and gives the lateral stress nu / (1 - nu) of the
  // vertical one.
  const mesh_ty m = unit_cube();
  const face_load_text top = face_pressure(m, side::zmax, "TOP", 10.0, "AMPLITUDE=RAMP");
  const std::string deck = "** Oedometer of a user material\n" + m.deck_text() + top.sets +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=USER\n"
                           "*USER PROPERTIES, PROPS=2, STATEV=1\n 1.0E4, 0.3\n*DENSITY\n 2.0\n"
                           "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
                           "*STEP, NAME=LOAD\n*STATIC\n 0.1, 1., 1e-4, 0.1\n*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n"
                           " ZMIN, U3, 0.0\n" + top.loads +
                           "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n"
                           "*ELEMENT OUTPUT, ELSET=SOIL\n S, SDV1\n"
                           "*END STEP\n";
  const fs::path dir = scratch_directory("user_material_oedometer");
  fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material.so");
  const run_result r = run_deck(dir, "user_oedometer", deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / "user_oedometer.log");
  const vtu_file v = last_result(dir, "user_oedometer");
  const double modulus = 1.0e4 * 0.7 / (1.3 * 0.4);
  for (int p = 0; p < v.n_points; ++p) {
    const double z = v.points.at(static_cast<std::size_t>(p), 2);
    EXPECT_NEAR(v.point("Displacement").at(static_cast<std::size_t>(p), 2), -10.0 * z / modulus, 1e-5 * 10.0 / modulus)
        << "node " << p + 1;
  }
  EXPECT_NEAR(v.cell("Stress 33").at(0), -10.0, 1e-5);
  EXPECT_NEAR(v.cell("Stress 11").at(0), -10.0 * 0.3 / 0.7, 1e-5);
  expect_one_call_per_increment(v, 10);
}

// Unsaturated elasticity: E = 1e4, nu = 0.3, m = 4, s_ref = 2, so f_s = (s/2)^4 adds 1e4 to the
// volumetric stiffness at a suction of 20 and nothing when the soil is saturated.
constexpr double young_unsat = 1.0e4, nu_unsat = 0.3, m_unsat = 4.0, s_ref = 2.0;

struct suction_case {
  double suction;
  const char* name;
  bool user = false;  // the same law from the test library as a USER_UNSAT material
};

void PrintTo(const suction_case& c, std::ostream* os) { *os << c.name; }

class UnsaturatedElasticity : public testing::TestWithParam<suction_case> {};

TEST_P(UnsaturatedElasticity, OedometerAtConstantSuctionHasTheSuctionStiffness) {
  // One plane-strain u-p element (U8P4) in an oedometer, the pore pressure of every node brought
  // to -s and held there (drained, Bishop's chi = Se of a van Genuchten curve stays constant):
  // a top pressure of 10 then compresses it with the constrained modulus
  // E (1 - nu) / ((1 + nu) (1 - 2 nu)) + (s/s_ref)^m.
  const suction_case& c = GetParam();
  const mesh_ty m = build_block(topology::quad8, "U8P4", {1, 1, 0}, box_placement({1, 1, 0}, {1.0, 1.0, 0.0}));
  const face_load_text top = face_pressure(m, side::ymax, "TOP", 10.0, "AMPLITUDE=RAMP");
  const std::string oedometer = "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n";
  const std::string held = "*BOUNDARY\n ALL, PW, " + num(-c.suction) + "\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n"
                             "*ELEMENT OUTPUT, ELSET=SOIL\n " + std::string(c.user ? "SDV1" : "E-UNSAT") + "\n";
  const std::string deck =
      "** Oedometer of unsaturated elasticity at a constant suction\n" + m.deck_text() + top.sets +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=" +
      (c.user ? "USER_UNSAT\n*USER PROPERTIES, PROPS=4, STATEV=1\n " : "UNSATURATED_ELASTICITY\n ") +
      num(young_unsat) + ", " + num(nu_unsat) + ", " + num(m_unsat) + ", " + num(s_ref) +
      "\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-6\n"
      "*HYDRAULIC=VANGENUCHTEN, SWR=0.1\n 0.1, 1.5\n*JACOBIAN=ANALYTICAL\n"
      "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
      "*STEP, NAME=DRYING, INC=100\n*TRANSIENT\n 0.1, 1.0, 0.001, 0.1\n" + oedometer +
      "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, " + num(-c.suction) + "\n" + output +
      "*END STEP\n*STEP, NAME=LOAD, INC=100\n*TRANSIENT\n 0.1, 1.0, 0.001, 0.1\n" + oedometer + held + top.loads +
      output + "*END STEP\n";
  const std::string job = std::string("unsat_elastic_") + c.name;
  const fs::path dir = scratch_directory(job);
  if (c.user) fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material_unsat.so");
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const vtu_file dry = result_at(dir, job, 1.0), loaded = last_result(dir, job);
  ASSERT_EQ(dry.n_points, loaded.n_points);
  const double f_s = c.suction > 0.0 ? std::pow(c.suction / s_ref, m_unsat) : 0.0;
  if (c.user)
    expect_one_call_per_increment(loaded, 20);
  else
    EXPECT_NEAR(loaded.cell("mat-e-unsat").at(0), f_s, 1e-5 * f_s);
  const double modulus = young_unsat * (1.0 - nu_unsat) / ((1.0 + nu_unsat) * (1.0 - 2.0 * nu_unsat)) + f_s;
  for (int p = 0; p < loaded.n_points; ++p) {
    EXPECT_NEAR(loaded.point("Pore water pressure").at(static_cast<std::size_t>(p)), -c.suction, 1e-9);
    const double y = loaded.points.at(static_cast<std::size_t>(p), 1);
    const double settlement = loaded.point("Displacement").at(static_cast<std::size_t>(p), 1) -
                              dry.point("Displacement").at(static_cast<std::size_t>(p), 1);
    EXPECT_NEAR(settlement, -10.0 * y / modulus, 1e-4 * 10.0 / modulus) << "node " << p + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Suctions, UnsaturatedElasticity,
                         testing::Values(suction_case{0.0, "Saturated"}, suction_case{20.0, "Suction20"},
                                         suction_case{20.0, "UserSuction20", true}),
                         [](const testing::TestParamInfo<suction_case>& i) { return std::string(i.param.name); });

// The test library's user materials with seven state variables keep what they were handed: the
// point's coordinates (SDV2-4), the name's length (SDV5), the length of its buffer with the NUL
// (SDV6) and sum_i (i + 1) c_i of its characters (SDV7). Each integration point must receive its
// own position (the moved one under NLGEOM, as the integration-point table prints it) and the
// *MATERIAL name, in solid and coupled elements, in 2D and 3D.
struct user_call_case {
  const char* name;
  topology topo;
  const char* type;
  bool unsat = false;   // USER_UNSAT in an unsaturated element
  bool nlgeom = false;  // stretched by half its height under NLGEOM
};

TEST(UserMaterial, ReceivesItsPointsCoordinatesAndItsName) {
  const std::string material_name = "PROBE";
  double checksum = 0.0;
  for (std::size_t i = 0; i < material_name.size(); ++i)
    checksum += static_cast<double>(i + 1) * static_cast<unsigned char>(material_name[i]);
  for (const user_call_case& c : {user_call_case{"plane", topology::quad4, "U4-SOLID"},
                                  user_call_case{"solid", topology::hex8, "U8-SOLID-3D"},
                                  user_call_case{"solid_nlgeom", topology::hex8, "U8-SOLID-3D", false, true},
                                  user_call_case{"plane_nlgeom", topology::quad4, "U4-SOLID", false, true},
                                  user_call_case{"coupled", topology::quad4, "U4P4-SAT"},
                                  user_call_case{"unsaturated", topology::quad8, "U8P4", true}}) {
    SCOPED_TRACE(c.name);
    const int dim = topology_dimension(c.topo);
    const lattice3 cells{1, 1, dim == 3 ? 1 : 0};
    const placement box = box_placement(cells, {1.0, 2.0, dim == 3 ? 1.0 : 0.0});
    const mesh_ty m = build_block(c.topo, c.type, cells, [&](const lattice3& l) {
      point3 x = box(l);
      x[0] += 2.0, x[1] += 3.0;
      if (dim == 3) x[2] += 1.0;
      return x;
    });
    const char* up = dim == 3 ? "ZMAX" : "YMAX";
    const char* down = dim == 3 ? "ZMIN" : "YMIN";
    const int vertical = dim;
    std::string material = "*SOLID SECTION, ELSET=SOIL, MATERIAL=" + material_name + "\n*MATERIAL, NAME=" +
                           material_name;
    if (c.unsat)
      material += ", PHASES=2\n*MECHANICAL=USER_UNSAT\n*USER PROPERTIES, PROPS=4, STATEV=7\n 1.0E4, 0.3, 4.0, 2.0\n"
                  "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
                  "*PERMEABILITY=ISOTROPIC\n 1.0e-6\n*HYDRAULIC=VANGENUCHTEN\n 0.1, 1.5\n"
                  "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
    else if (std::string_view(c.type).find('P') != std::string_view::npos)
      material += ", PHASES=2\n*MECHANICAL=USER\n*USER PROPERTIES, PROPS=2, STATEV=7\n 1.0E4, 0.3\n"
                  "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
                  "*PERMEABILITY=ISOTROPIC\n 1.0e-6\n";
    else
      material += "\n*MECHANICAL=USER\n*USER PROPERTIES, PROPS=2, STATEV=7\n 1.0E4, 0.3\n*DENSITY\n 2.0\n";
    const bool pressures = std::string_view(c.type).find('P') != std::string_view::npos;
    std::string boundary = "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n " + std::string(down) + ", U" +
                           std::to_string(vertical) + ", 0.0\n " + up + ", U" + std::to_string(vertical) + ", " +
                           num(c.nlgeom ? 1.0 : 0.01) + "\n";
    if (dim == 3) boundary += " YMIN, U2, 0.0\n YMAX, U2, 0.0\n";
    if (pressures) boundary += " ALL, PW, 0.0\n";
    const std::string deck = "** What a user material is handed\n" + m.deck_text() + material + "*STEP, NAME=PULL" +
                             (c.nlgeom ? ", NLGEOM" : "") + "\n" + (pressures ? "*TRANSIENT\n" : "*STATIC\n") +
                             " 0.5, 1., 1e-4, 0.5\n" + boundary +
                             "*OUTPUT, PRINT\n*INTEGRATION POINT, ELSET=SOIL\n COORDS_UPD, SDV2, SDV3, SDV4, SDV5, "
                             "SDV6, SDV7\n*END STEP\n";
    const std::string job = std::string("user_call_") + c.name;
    const fs::path dir = scratch_directory(job);
    fs::copy_file(USER_MATERIAL_LIBRARY, dir / (c.unsat ? "user_material_unsat.so" : "user_material.so"));
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const std::vector<double> row = last_print_row(dir / (job + "-print-out") / "SOIL_ip_1.dat");
    // Per point: x1 x2 x3, x1_upd x2_upd x3_upd, SDV2 .. SDV7.
    constexpr std::size_t per_point = 12;
    ASSERT_EQ((row.size() - 1) % per_point, 0u);
    const std::size_t points = (row.size() - 1) / per_point;
    ASSERT_GT(points, 0u);
    for (std::size_t p = 0; p < points; ++p) {
      const double* v = row.data() + 1 + p * per_point;
      const double* x = c.nlgeom ? v + 3 : v;  // the moved position under NLGEOM
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[6 + a], x[a], 1e-5) << "point " << p + 1 << ", coordinate " << a + 1;
      EXPECT_EQ(v[9], static_cast<double>(material_name.size())) << "point " << p + 1;
      EXPECT_EQ(v[10], static_cast<double>(material_name.size() + 1)) << "point " << p + 1;
      EXPECT_EQ(v[11], checksum) << "point " << p + 1;
    }
    if (c.nlgeom) {
      EXPECT_GT(std::abs(row[1 + 3 + (vertical - 1)] - row[1 + (vertical - 1)]), 0.1);
    }
  }
}

}  // namespace
}  // namespace radide::verify
