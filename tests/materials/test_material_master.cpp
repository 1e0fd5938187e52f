#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "elements/stop_regex.h"
#include "database/material.h"
#include "database/step.h"
#include "materials/artificial_viscosity.h"
#include "materials/material_library.h"
#include "materials/material_master.h"
#include "materials/models/linear_elasticity.h"
#include "materials/saturation.h"
#include "database/user_libraries.h"

using namespace radide;

namespace {

// One material point: E = 100, nu = 0.25 (lambda = 40, G = 40), 3D unless changed.
struct point_fixture {
  material_ty mat;
  step_ty step;
  std::vector<double> statev = std::vector<double>(20, 0.0);
  std::vector<double> coords = std::vector<double>(24, 0.0);
  umat_io io;

  explicit point_fixture(const char* keyword = "LINEAR_ELASTICITY", int ncomp = 6) {
    mat.mechanical.keyword = keyword;
    mat.mechanical.name = "SOIL";
    mat.mechanical.nprops = 2;
    mat.mechanical.props = {100.0, 0.25};
    mat.mechanical.nstatev = static_cast<int>(statev.size());
    step.calculation.is_static = 1;
    io.mech = &mat.mechanical;
    io.pvisc = &mat.phantom_viscosity;
    io.pelas = &mat.phantom_elasticity;
    io.elem = 7;
    io.point = 2;
    io.step = &step;
    io.kstep = 1;
    io.kinc = 3;
    io.ncomp = ncomp;
    io.nstate = mat.mechanical.nstatev;
    io.coords = coords;
    io.time = 0.5;
    io.dtime = 0.1;
    io.statev = statev;
  }
  void phantom(double E, double nu) {
    mat.phantom_elasticity.on = true;
    mat.phantom_elasticity.props = {E, nu};
  }
};

// Elastic matrix of (E, nu) over n components.
mat66 elastic(double E, double nu, int n) {
  voigt6 s{};
  mat66 d{};
  phantom_linear_elasticity(E, nu, s, d, voigt6{}, n);
  return d;
}

void expect_matrix_eq(const mat66& a, const mat66& b, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-12 * (1.0 + std::abs(b[i][j]))) << i << "," << j;
}

// Death-test statement helper: the error stop writes to standard output, so send it to stderr
// where EXPECT_EXIT looks.
void to_stderr() { dup2(2, 1); }

}  // namespace

TEST(MaterialMaster, LinearElasticityWithoutPhantomParts) {
  point_fixture p;
  p.io.stress = {-10, -20, -30, 1, 2, 3};
  p.io.dstrain = {1e-3, 0, 0, 2e-3, 0, 0};
  p.io.stress_viscous = {5, 5, 5, 5, 5, 5};  // untouched: static step, no phantom viscosity
  p.io.cutback = true;
  material_master(p.io);
  EXPECT_FALSE(p.io.cutback);
  const voigt6 expect{-10 + 0.12, -20 + 0.04, -30 + 0.04, 1 + 0.08, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.io.stress[i], expect[i], 1e-12);
  expect_matrix_eq(p.io.tangent, elastic(100, 0.25, 6), 6);
  for (double v : p.io.stress_viscous) EXPECT_EQ(v, 5.0);
}

TEST(MaterialMaster, PhantomElasticityIsAddedToTheModel) {
  point_fixture p("LINEAR_ELASTICITY", 4);
  p.phantom(10.0, 0.0);
  p.io.stress_phantom = {1, 1, 1, 0};
  p.io.stress = {-9, -9, -9, 0};  // model stress -10 on the normal components
  p.io.dstrain = {1e-3, 0, 0, 0};
  material_master(p.io);
  // model: -10 + (lambda + 2G) 1e-3 = -9.88, -10 + 0.04; phantom (E = 10, nu = 0): 1 + 0.01, 1, 1
  EXPECT_NEAR(p.io.stress[0], -9.88 + 1.01, 1e-12);
  EXPECT_NEAR(p.io.stress[1], -9.96 + 1.0, 1e-12);
  EXPECT_NEAR(p.io.stress_phantom[0], 1.01, 1e-12);
  mat66 sum = elastic(100, 0.25, 4);
  const mat66 dp = elastic(10, 0.0, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum[i][j] += dp[i][j];
  expect_matrix_eq(p.io.tangent, sum, 4);
}

TEST(MaterialMaster, ZeroModelStressWithPhantomElasticity) {
  // LINEAR_ELASTICITY is not skipped: it runs, but stress and tangent become the phantom ones.
  // MOHR-COULOMB is skipped: it does not run (its state variables stay as they are).
  for (const char* keyword : {"LINEAR_ELASTICITY", "MOHR-COULOMB"}) {
    SCOPED_TRACE(keyword);
    point_fixture p(keyword, 6);
    p.phantom(10.0, 0.25);
    p.statev[0] = 0.7;
    p.io.stress_phantom = {-1, -2, -3, 0, 0, 0};
    p.io.stress = p.io.stress_phantom;  // model stress exactly zero
    p.io.dstrain = {0, 0, 1e-3, 0, 0, 0};
    testing::internal::CaptureStdout();
    material_master(p.io);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " The norm of constitutive stress is zero in element no            7\n");
    EXPECT_NEAR(p.io.stress_phantom[2], -3 + 12e-3, 1e-12);  // lambda + 2G = 12 for E = 10, nu = 0.25
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.io.stress[i], p.io.stress_phantom[i]);
    expect_matrix_eq(p.io.tangent, elastic(10, 0.25, 6), 6);
    EXPECT_EQ(p.statev[0], 0.7);
    EXPECT_FALSE(p.io.cutback);
  }
}

TEST(MaterialMaster, BarodesyRunsOnZeroModelStress) {
  // BARODESY is not skipped on zero model stress: it runs (one substep, counted in state variable
  // 39), and the phantom stress then replaces its result.
  point_fixture p("BARODESY", 6);
  p.statev.assign(39, 0.0);
  p.io.statev = p.statev;
  p.io.nstate = 39;
  p.mat.mechanical.props = {30, 1.3, 0.1, 0.02, 1, 0, 0, 0, 0, 2, 5, 1e-4, 0.5, 6, 6, 0, 1};
  p.mat.mechanical.nprops = 17;
  p.phantom(10.0, 0.25);
  p.io.stress_phantom = {-1, -2, -3, 0, 0, 0};
  p.io.stress = p.io.stress_phantom;
  testing::internal::CaptureStdout();
  material_master(p.io);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("The norm of constitutive stress is zero"), std::string::npos);
  EXPECT_EQ(p.statev[39 - 1], 1.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.io.stress[i], p.io.stress_phantom[i]);
  EXPECT_FALSE(p.io.cutback);
}

TEST(MaterialMaster, FactorOfSafetyOnlyForReducibleMaterialsInReductionSteps) {
  mechanical_ty mech;
  mech.keyword = "MOHR-COULOMB";
  step_ty step;
  step.reduction.fos = 1.35;
  EXPECT_EQ(factor_of_safety(mech, step), nullptr);
  mech.options.reducible_strength = true;
  EXPECT_EQ(factor_of_safety(mech, step), nullptr);  // not a strength-reduction step
  step.calculation.is_reduction = 1;
  ASSERT_NE(factor_of_safety(mech, step), nullptr);
  EXPECT_EQ(*factor_of_safety(mech, step), 1.35);
  mech.options.reducible_strength = false;
  EXPECT_EQ(factor_of_safety(mech, step), nullptr);
}

TEST(MaterialMaster, ExplicitStepAddsTheBulkViscosity) {
  // Unset viscosity kind in an explicit step: the bulk viscosity. Without a wave speed the
  // viscous stress passed in is added back unchanged.
  point_fixture p("LINEAR_ELASTICITY", 6);
  p.step.calculation = {};
  p.step.calculation.is_explicit = 1;
  p.io.stress_viscous = {0.5, 0.5, 0.5, 0, 0, 0};
  p.io.stress = {0.5, 0.5, 0.5, 0, 0, 0};  // model stress zero
  p.io.dstrain = {-1e-3, 0, 0, 0, 0, 0};
  material_master(p.io);
  EXPECT_NEAR(p.io.stress[0], -0.12 + 0.5, 1e-12);
  EXPECT_NEAR(p.io.stress[1], -0.04 + 0.5, 1e-12);
  EXPECT_EQ(p.io.stress_viscous[0], 0.5);
  expect_matrix_eq(p.io.tangent, elastic(100, 0.25, 6), 6);

  // With density 2, length 0.5 and wave speed 100: q = -6e-3 + 7.2e-3 on the normal components.
  const double rho = 2.0, L = 0.5, c = 100.0;
  point_fixture q("LINEAR_ELASTICITY", 6);
  q.step.calculation.is_explicit = 1;
  q.io.dstrain = {-1e-3, 0, 0, 0, 0, 0};
  q.io.rho = &rho;
  q.io.length = &L;
  q.io.wave_speed = &c;
  material_master(q.io);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(q.io.stress_viscous[i], 1.2e-3, 1e-15);
  EXPECT_NEAR(q.io.stress[0], -0.12 + 1.2e-3, 1e-12);
  EXPECT_NEAR(q.io.stress[3], 0.0, 1e-15);

  // A positive volumetric increment gets only the linear term.
  voigt6 visc{};
  bulk_visco_explicit({}, 6, rho, L, c, voigt6{1e-3, 0, 0, 0, 0, 0}, visc);
  EXPECT_NEAR(visc[0], 6e-3, 1e-15);
  // Wave speed at most 1e-12: nothing changes.
  voigt6 keep{7, 7, 7, 7, 7, 7};
  mat66 dv{};
  const double tiny = 1e-12;
  get_artificial_viscosity("", {}, 6, 0.1, voigt6{-1, 0, 0, 0, 0, 0}, voigt6{}, keep, dv, &rho, &L, &tiny);
  EXPECT_EQ(keep[0], 7.0);
}

TEST(ArtificialViscosity, LinearKindInterpolatesInThePressure) {
  // c1 = 10, c2 = 20: A = 1 (at c2 and above), 3 (at c1 and below); B = 2 (c2), 6 (c1).
  const std::vector<double> c{10, 20, 1, 3, 2, 6};
  struct row {
    double p, A, B;
  };
  for (const row r : {row{10, 3, 6}, row{5, 3, 6}, row{20, 1, 2}, row{30, 1, 2}, row{15, 2, 4}}) {
    SCOPED_TRACE(r.p);
    const voigt6 stress{-r.p, -r.p, -r.p, 0, 0, 0};
    voigt6 visc{9, 9, 9, 9, 9, 9};
    mat66 d{};
    const double dt = 0.5;
    get_artificial_viscosity("LINEAR   ", c, 6, dt, voigt6{0, 0, 0, 1e-3, 0, 0}, stress, visc, d, nullptr,
                             nullptr, nullptr);
    EXPECT_NEAR(d[0][0], (r.A + 2 * r.B) / dt, 1e-12);
    EXPECT_NEAR(d[0][1], r.A / dt, 1e-12);
    for (int i = 3; i < 6; ++i)
      for (int j = 3; j < 6; ++j) EXPECT_NEAR(d[i][j], r.B / dt, 1e-12);
    EXPECT_EQ(d[0][3], 0.0);
    // A pure shear increment gives B g / dt in all three shear components; no history.
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(visc[i], r.B * 1e-3 / dt, 1e-15);
    EXPECT_NEAR(visc[0], 0.0, 1e-15);
  }
  // Below 1e-11 the tangent is not divided.
  voigt6 visc{};
  mat66 d{};
  get_artificial_viscosity("LINEAR", c, 4, 1e-12, voigt6{1e-3, 0, 0, 0}, voigt6{}, visc, d, nullptr, nullptr,
                           nullptr);
  EXPECT_NEAR(d[0][0], 3 + 12, 1e-12);
  EXPECT_NEAR(visc[0], 15e-3, 1e-15);
}

TEST(MaterialMasterDeathTest, BagnoldViscosityStops) {
  point_fixture p;
  p.mat.phantom_viscosity.on = true;
  p.mat.phantom_viscosity.kind = "BAGNOLD";
  p.mat.phantom_viscosity.props = std::vector<double>(6, 1.0);
  EXPECT_EXIT((to_stderr(), material_master(p.io)), testing::ExitedWithCode(1),
              stop_regex("ERROR in get_artificial_viscosity: Bagnold viscosity not yet implemented"));
}

TEST(MaterialMaster, IsaSandAndClayCutbacksReachTheElement) {
  // ISA sand from a stress that is not a number, clay from a stress-free (inadmissible) start.
  struct model {
    const char* keyword;
    std::vector<double> props;
    std::size_t void_ratio;
  };
  const model models[] = {
      {"ISA-SAND",
       {5e-4, 0.5, 0.0, 1.15, 0.005, 0.5, 0.95, 0.2, 1.25, 1.5, 1.6, 1e-4, 5.0, 0.1, 1.0, 1.0, 0.5, 0.2, 1e-4, 50.0,
        1.0, 0.0},
       0},
      {"HYPOPLASTICITY-CLAY",
       {25.0, 0.0, 0.1, 0.02, 1.3, 0.3, 1.0, 0.0, 0.1, 1.0, 1e-4, 0.2, 6.0, 0.0, 0.75, 0.5, 0.0, 3.0, 0.0, 0.0},
       6},
  };
  for (const model& m : models) {
    SCOPED_TRACE(m.keyword);
    point_fixture f(m.keyword);
    f.mat.mechanical.props = m.props;
    f.mat.mechanical.nprops = static_cast<int>(m.props.size());
    f.statev.assign(50, 0.0);
    f.statev[m.void_ratio] = 0.8;
    f.io.statev = f.statev;
    f.io.nstate = 50;
    f.io.stress = {};
    if (m.void_ratio == 0) f.io.stress = {std::nan(""), -100, -100, 0, 0, 0};
    f.io.dstrain = {-1e-5, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    material_master(f.io);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.io.cutback);
  }
}

// An increment that is not a finite number, or whose norm would need more than a million
// substeps of 5e-6, is cut back before any soil model runs: stress and state variables come back
// as they went in, so the step can retry with a smaller increment instead of integrating without
// bound.
TEST(MaterialMaster, AbsurdStrainIncrementsAreCutBackWithTheStateUntouched) {
  const char* const soil_models[] = {
      "AVHP",           "AVISA",          "AVISA-2022",     "BARODESY",       "BARODESY-CLAY",
      "DRUCKER-PRAGER", "HCA",            "HCA-SANISAND-2", "HCA_CLAY_AVHP",  "HCA_CLAY_AVISA",
      "HCA_CLAY_MCC",   "HCA_HYPOPLASTICITY", "HCA_LINEAR_ELASTICITY", "HCA_SANISAND", "HYPO-ISA",
      "HYPOPLASTICITY", "HYPOPLASTICITY-CLAY", "HYPOPLASTICITY-SWELLING", "HYPOPLASTICITY-UNSAT",
      "ISA-SAND",       "LADE-DUNCAN",    "MATSUOKA-NAKAI", "MATSUOKA-NAKAI-2", "MCC",
      "MODIFIED-CAM-CLAY", "MOHR-COULOMB", "SANISAND",      "SANISAND-2",     "SANISAND-F",
      "SANISAND-F-ZYL", "SANISAND-MSF"};
  const double inf = std::numeric_limits<double>::infinity();
  const voigt6 increments[] = {{std::nan(""), 0, 0, 0, 0, 0},
                               {-1e-4, 0, 0, 0, 0, inf},
                               {-2147483647.0, 0, 0, 0, 0, 0},
                               {-3.0, 3.0, -3.0, 0, 0, 0}};  // norm 5.2
  const voigt6 start{-100, -80, -60, 5, 0, 0};
  for (const char* keyword : soil_models) {
    for (const voigt6& de : increments) {
      SCOPED_TRACE(std::string(keyword) + " " + std::to_string(de[0]));
      point_fixture f(keyword);
      for (std::size_t i = 0; i < f.statev.size(); ++i) f.statev[i] = 0.5 + static_cast<double>(i);
      const std::vector<double> statev_in = f.statev;
      f.io.stress = start;
      f.io.dstrain = de;
      material_master(f.io);
      EXPECT_TRUE(f.io.cutback);
      EXPECT_EQ(f.io.stress, start);
      EXPECT_EQ(f.statev, statev_in);
    }
  }
  // A large but plausible increment still reaches the model.
  point_fixture f("MOHR-COULOMB");
  f.mat.mechanical.props = {1e4, 0.3, 1.0, 0.5, 0.0, 25.0};
  f.mat.mechanical.nprops = 6;
  f.io.stress = start;
  f.io.dstrain = {-1e-3, 0, 0, 0, 0, 0};
  material_master(f.io);
  EXPECT_FALSE(f.io.cutback);
  EXPECT_NE(f.io.stress, start);
}

TEST(MaterialMaster, ResolvedEntryOrKeyword) {
  const model_entry* mc = model_entry_of("MOHR-COULOMB");
  ASSERT_NE(mc, nullptr);
  EXPECT_TRUE(mc->receives_error);
  EXPECT_TRUE(mc->skip_on_zero);
  const model_entry* mcc = model_entry_of("MODIFIED-CAM-CLAY");
  ASSERT_NE(mcc, nullptr);
  EXPECT_TRUE(mcc->receives_error);
  EXPECT_FALSE(mcc->skip_on_zero);
  EXPECT_FALSE(model_entry_of("USER_UNSAT")->receives_error);

  // The entry the reader resolved wins over the keyword; a block without one goes by its keyword.
  mechanical_ty mech;
  mech.keyword = "MCC";
  EXPECT_EQ(model_entry_of(mech), model_entry_of("MCC"));
  mech.model = mc;
  EXPECT_EQ(model_entry_of(mech), mc);
  mech.model = nullptr;
  mech.keyword = "mcc";
  EXPECT_EQ(model_entry_of(mech), nullptr);
}

TEST(MaterialMasterDeathTest, UnknownKeywordStopsNamingTheElement) {
  point_fixture p("mcc", 6);
  EXPECT_EXIT((to_stderr(), material_master(p.io)), testing::ExitedWithCode(1),
              stop_regex("Material not defined in material_master. The problem occured in element no. 7.\n"));
}

namespace {

// What the user routine saw.
struct user_call {
  std::string name;
  int name_length = 0;
  std::size_t hidden = 0;
  int elem = 0, point = 0, ncomp = 0, nprops = 0, nstate = 0;
  double time = 0.0;
  bool had_retention = false;
  double suction = -1.0;
};
user_call seen;

}  // namespace

extern "C" void test_user_material(const char* name, const int* name_length, const int* elem, const int* point,
                                   const int*, const int*, const int* ncomp, const int* nprops, const int* nstate,
                                   const double*, const double*, const double*, const double* time,
                                   const double*, const double*, double* statev, double* stress, double* tangent,
                                   std::size_t name_len) {
  seen.name.assign(name, std::strlen(name));
  seen.name_length = *name_length;
  seen.hidden = name_len;
  seen.elem = *elem;
  seen.point = *point;
  seen.ncomp = *ncomp;
  seen.nprops = *nprops;
  seen.nstate = *nstate;
  seen.time = *time;
  statev[0] = 42.0;
  stress[0] += 1.0;
  // Column-major tangent: entry (i, j) = 10 i + j.
  for (int j = 0; j < *ncomp; ++j)
    for (int i = 0; i < *ncomp; ++i) tangent[i + j * *ncomp] = 10.0 * i + j;
}

extern "C" void test_user_material_unsat(const char*, const int*, const int*, const int*, const int*, const int*,
                                         const int*, const int*, const int*, const double*, const double*,
                                         const double*, const double*, const double*, const double*, double*,
                                         double* stress, double*, const saturation_ty* sat, const double* suction,
                                         const double*, const double*, const double*, double* dsig_ds,
                                         std::size_t) {
  seen.had_retention = sat->Se != 0.0;
  seen.suction = *suction;
  dsig_ds[0] = 3.0;
  stress[1] -= 1.0;
}

TEST(MaterialMaster, UserRoutinesReceiveTheTrimmedNameAndAColumnMajorTangent) {
  user_::user.slots[user_::slot_material].routine = reinterpret_cast<void*>(&test_user_material);
  point_fixture p("USER", 4);
  p.mat.mechanical.name = "SOIL01" + std::string(250, ' ');
  p.io.stress = {-1, -2, -3, 0};
  p.io.cutback = true;
  material_master(p.io);
  EXPECT_EQ(seen.name, "SOIL01");
  EXPECT_EQ(seen.name_length, 6);
  EXPECT_EQ(seen.hidden, 7u);
  EXPECT_EQ(seen.elem, 7);
  EXPECT_EQ(seen.point, 2);
  EXPECT_EQ(seen.ncomp, 4);
  EXPECT_EQ(seen.nprops, 2);
  EXPECT_EQ(seen.nstate, 20);
  EXPECT_EQ(seen.time, 0.5);
  EXPECT_EQ(p.statev[0], 42.0);
  EXPECT_EQ(p.io.stress[0], 0.0);
  EXPECT_FALSE(p.io.cutback);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(p.io.tangent[i][j], 10.0 * i + j);
  user_::user.slots[user_::slot_material].routine = nullptr;

  // USER_UNSAT without retention data: zeros and a scratch vector (the caller's stays as is).
  user_::user.slots[user_::slot_material_unsat].routine = reinterpret_cast<void*>(&test_user_material_unsat);
  point_fixture q("USER_UNSAT", 4);
  material_master(q.io);
  EXPECT_FALSE(seen.had_retention);
  EXPECT_EQ(seen.suction, 0.0);
  EXPECT_EQ(q.io.stress[1], -1.0);
  // With retention record, suction and dsig/ds all present, they are passed through.
  saturation_ty sat;
  sat.Se = 0.8;
  const double suction = 12.0, dsuction = 1.0;
  voigt6 dsig{5, 5, 5, 5, 5, 5};
  point_fixture r("USER_UNSAT", 4);
  r.io.sat = &sat;
  r.io.suction = &suction;
  r.io.dsuction = &dsuction;
  r.io.dsig_ds = &dsig;
  material_master(r.io);
  EXPECT_TRUE(seen.had_retention);
  EXPECT_EQ(seen.suction, 12.0);
  EXPECT_EQ(dsig[0], 3.0);
  EXPECT_EQ(dsig[1], 0.0);  // zeroed on entry
  user_::user.slots[user_::slot_material_unsat].routine = nullptr;
}

TEST(MaterialMasterDeathTest, UnloadedUserSlotStopsNamingTheMaterial) {
  point_fixture p("USER", 4);
  p.mat.mechanical.name = "CLAYUSER";
  EXPECT_EXIT((to_stderr(), material_master(p.io)), testing::ExitedWithCode(1),
              stop_regex("The user material routine user_material is not loaded, but the material CLAYUSER uses "
                         "the model USER (element no. 7)."));
}

// The two unsaturated hypoplastic models through the dispatcher: without retention data at zero
// suction and saturation, with data the effective-stress factors at the start and the end.
TEST(MaterialMaster, UnsaturatedHypoplasticityArguments) {
  point_fixture u("HYPOPLASTICITY-UNSAT", 4);
  u.mat.mechanical.props = {0.01, 0.25, 0.1, 0.9, 0.5236, 100.0, 2.0, 0.5, 0.0, 0.0};
  u.mat.mechanical.controls = {1, 1e-4, 0, 1, 2, 0};
  u.statev[0] = 0.8;
  u.io.stress = {-100, -100, -100, 0, 0, 0};
  u.io.dstrain = {-1e-5, -1e-5, -1e-5, 0, 0, 0};
  material_master(u.io);
  EXPECT_FALSE(u.io.cutback);
  EXPECT_DOUBLE_EQ(u.statev[5], 0.1 * 0.5);  // dry: lambda r
  EXPECT_LT(u.io.stress[0], -100.0);
  // It is called on a zero stress as well, where its rate is undefined: a cutback.
  point_fixture z("HYPOPLASTICITY-UNSAT", 6);
  z.mat.mechanical.props = u.mat.mechanical.props;
  z.mat.mechanical.controls = u.mat.mechanical.controls;
  z.statev[0] = 0.8;
  z.io.elem = 2816001;
  z.io.dstrain = u.io.dstrain;
  material_master(z.io);
  EXPECT_TRUE(z.io.cutback);
  std::filesystem::remove("ERROR_Material_elem_2816001.sta");

  point_fixture s("HYPOPLASTICITY-SWELLING", 4);
  s.statev.assign(31, 0.0);
  s.io.statev = s.statev;
  s.io.nstate = 31;
  s.mat.mechanical.props = {1.2, 2000, 0.4, 0.02, 0.05, 0.5, 1.0, 30, 2.0, 1.0, 0.3, 0.5};
  s.mat.mechanical.controls = {0, 1e-4, 0.005, 0.005, 0.005, 0, 1, 2, 1, 1e-7, 0, 1e-10, 0};
  s.statev[0] = 0.6;
  s.statev[1] = 300.0;
  s.statev[2] = 0.6;
  s.io.stress = {-100, -100, -100, 0, 0, 0};
  saturation_ty sat;
  const double chi1 = 0.5, chi0 = 0.25, suction = 40.0, dsuction = 0.0;
  voigt6 dsig{5, 5, 5, 5, 5, 5};
  s.io.sat = &sat;
  s.io.chi = &chi1;
  s.io.unsat2 = &chi0;
  s.io.suction = &suction;
  s.io.dsuction = &dsuction;
  s.io.dsig_ds = &dsig;
  material_master(s.io);
  EXPECT_FALSE(s.io.cutback);
  // No strain and no change of saturation: the net stress -90 stays, the effective stress is
  // re-expressed with the factor at the end.
  EXPECT_NEAR(s.io.stress[0], -110.0, 1e-12);
  EXPECT_EQ(dsig, voigt6{});
}
