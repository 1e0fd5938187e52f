// Soil models through the program: one-element triaxial and isotropic compression tests of the
// MCC model, the bearing capacity of a strip footing on a Mohr-Coulomb (Tresca) soil against
// Prandtl's solution, and strength-reduction steps of a Mohr-Coulomb slope and of a Tresca element
// to its known factor of safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double lambda_mcc = 0.05, kappa_mcc = 0.01, phi_mcc = 0.5236;

// One unit cube of clay at the isotropic stress p' = 100, held by symmetry planes at x = 0,
// y = 0, z = 0: the model's block and initial state variables given.
std::string clay_cube(const mesh_ty& m, const std::string& mechanical, const std::string& state) {
  return m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY\n" + mechanical +
         "*DENSITY\n 2.0\n"
         "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + state +
         "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n";
}

std::string mcc_block() {
  return "*MECHANICAL=MCC\n 0.3, " + num(kappa_mcc) + ", " + num(lambda_mcc) + ", " + num(phi_mcc) + ", 0.\n";
}

// One unit cube of MCC clay, isotropically normally consolidated at p' = 100 (e = 1, pc = 100),
// or overconsolidated from the preconsolidation pressure given.
std::string mcc_cube(const mesh_ty& m, double pre_stress = 100.0) {
  return clay_cube(m, mcc_block(), " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, " + num(pre_stress) + "\n");
}

// The MCC model returns its elastic stiffness, so the equilibrium iterations converge linearly:
// tight criteria keep the lag of the stress behind the load small.
std::string tight_controls() { return "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n"; }

std::string cube_output() {
  return "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

struct cell_state {
  double time, p, q, e;
};

// p', q and the void ratio of element 1 in every result file of the run.
std::vector<cell_state> cube_history(const fs::path& dir, const std::string& job) {
  std::vector<cell_state> h;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time == 0.0) continue;  // the first frame holds the start state
    const vtu_file v = read_vtu(dir / file);
    const double s11 = v.cell("Stress 11").at(0), s22 = v.cell("Stress 22").at(0), s33 = v.cell("Stress 33").at(0);
    h.push_back({time, -(s11 + s22 + s33) / 3.0, std::abs(s33 - s11), v.cell("mat-void_ratio").at(0)});
  }
  return h;
}

TEST(SoilModels, MccDrainedTriaxialCompressionReachesTheCriticalState) {
  // Lateral total stress 100 kept, the top pushed down by 20 % of the height: the stress path
  // dq/dp' = 3 hardens the clay until q/p' = M = 6 sin(phi)/(3 - sin(phi)).
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  const std::string deck = "** Drained triaxial compression, MCC\n" + mcc_cube(m) + px.sets + py.sets +
                           "*STEP, NAME=SHEAR\n*STATIC\n 0.01, 1.0, 0.0001, 0.01\n"
                           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
                           "*BOUNDARY, AMPLITUDE=RAMP\n ZMAX, U3, -0.2\n" +
                           px.loads + py.loads + tight_controls() + cube_output() + "*END STEP\n";
  const fs::path dir = scratch_directory("mcc_triaxial");
  const run_result r = run_deck(dir, "mcc_triaxial", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::vector<cell_state> h = cube_history(dir, "mcc_triaxial");
  ASSERT_FALSE(h.empty());
  const cell_state& end = h.back();
  EXPECT_NEAR(end.time, 1.0, 1e-9);
  const double M = 6.0 * std::sin(phi_mcc) / (3.0 - std::sin(phi_mcc));
  EXPECT_NEAR(end.q / end.p, M, 0.02 * M);
  EXPECT_NEAR(end.p - 100.0, end.q / 3.0, 2e-3 * end.q);  // drained path: lateral stress 100
  EXPECT_LT(end.e, 1.0);                                   // normally consolidated: contracts
}

// The first result file (time 0) shows the state variables the Cam clay models derive from the
// initial conditions before the first increment. MCC keeps the preconsolidation pressure at
// least at the yield pressure of the initial stress (100 at p' = 100) and writes OCR = pc / pc_y;
// an OCR given to MCC is not read. MODIFIED-CAM-CLAY starts from the OCR: the void ratio
// N - lambda ln(100 OCR) + kappa ln(OCR) puts the preconsolidation pressure at 100 OCR.
TEST(SoilModels, TimeZeroShowsTheDerivedStartStateOfTheCamClayModels) {
  const std::string mcam = "*MECHANICAL=MODIFIED-CAM-CLAY\n 0.3, 0.035, 0.093, 23., 1.5, 1.0, 0.9, 0.0, 0, 2.0, 0.0\n";
  struct start_case {
    const char* job;
    std::string mechanical, state, outputs;
    std::vector<std::pair<const char*, double>> expected;  // array, value at time 0
  };
  const double e_mcam = 1.5 - 0.093 * std::log(150.0) + 0.035 * std::log(1.5);
  const std::vector<start_case> cases = {
      {"mcc_given", mcc_block(), " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, 150.\n", "PRE_STRESS, OCR",
       {{"mat-pre_stress", 150.0}, {"mat-ocr", 1.5}}},
      {"mcc_none", mcc_block(), " SOIL, VOID_RATIO, 1.0\n", "PRE_STRESS, OCR", {{"mat-pre_stress", 100.0}, {"mat-ocr", 1.0}}},
      {"mcc_ocr", mcc_block(), " SOIL, VOID_RATIO, 1.0\n SOIL, OCR, 1.5\n", "PRE_STRESS, OCR",
       {{"mat-pre_stress", 100.0}, {"mat-ocr", 1.0}}},
      {"mcam_ocr", mcam, " SOIL, VOID_RATIO, 1.0\n SOIL, OCR, 1.5\n", "PC, PC0, OCR, STRESS-P, VOID_RATIO",
       {{"mat-pc", 150.0}, {"mat-pc0", 100.0}, {"mat-ocr", 1.5}, {"mat-stress-p", 100.0}, {"mat-void_ratio", e_mcam}}},
  };
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string deck = clay_cube(m, c.mechanical, c.state) + px.sets + py.sets +
                             "*STEP, NAME=SHEAR\n*STATIC\n 0.01, 0.02, 0.0001, 0.01\n"
                             "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
                             "*BOUNDARY, AMPLITUDE=RAMP\n ZMAX, U3, -0.1\n" +
                             px.loads + py.loads + tight_controls() +
                             "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S, " + c.outputs + "\n*END STEP\n";
    const fs::path dir = scratch_directory(std::string("start_state_") + c.job);
    const run_result r = run_deck(dir, c.job, deck);
    ASSERT_EQ(r.status, 0) << r.screen;
    const auto frames = read_pvd(dir / (std::string(c.job) + ".pvd"));
    ASSERT_GE(frames.size(), 2u);
    ASSERT_EQ(frames[0].first, 0.0);
    const vtu_file start = read_vtu(dir / frames[0].second);
    for (const auto& [array, value] : c.expected) EXPECT_NEAR(start.cell(array).at(0), value, 1e-5 * value) << array;
  }
}

// An MCC sample overconsolidated to pc = 150 at p' = 100 (OCR 1.5) on the drained path
// p' = 100 + q/3 stays elastic (pc unchanged, OCR = pc / pc_y falling) until the path meets the
// yield surface q^2/M^2 + p'(p' - pc) = 0 at q = 69.1, and yields from there on.
TEST(SoilModels, MccOverconsolidatedSampleYieldsOnItsInitialYieldSurface) {
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  const std::string deck = "** Drained triaxial compression, overconsolidated MCC\n" + mcc_cube(m, 150.0) + px.sets +
                           py.sets + "*STEP, NAME=SHEAR\n*STATIC\n 0.002, 0.04, 0.0001, 0.002\n"
                           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
                           "*BOUNDARY, AMPLITUDE=RAMP\n ZMAX, U3, -0.2\n" +
                           px.loads + py.loads + tight_controls() +
                           "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S, PRE_STRESS, OCR, PLASTIC_STRAIN\n"
                           "*END STEP\n";
  const fs::path dir = scratch_directory("mcc_overconsolidated");
  const run_result r = run_deck(dir, "mcc_oc", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const double M = 6.0 * std::sin(phi_mcc) / (3.0 - std::sin(phi_mcc));
  const double a = 1.0 / (M * M) + 1.0 / 9.0, b = 50.0 / 3.0;  // q^2 a + q b - 5000 = 0
  const double q_yield = (-b + std::sqrt(b * b + 4.0 * a * 5000.0)) / (2.0 * a);
  double last_elastic = 0.0, first_plastic = 0.0;
  for (const auto& [time, file] : read_pvd(dir / "mcc_oc.pvd")) {
    const vtu_file v = read_vtu(dir / file);
    const double s11 = v.cell("Stress 11").at(0), s22 = v.cell("Stress 22").at(0), s33 = v.cell("Stress 33").at(0);
    const double p = -(s11 + s22 + s33) / 3.0, q = std::abs(s33 - s11);
    const double pc = v.cell("mat-pre_stress").at(0);
    if (v.cell("mat-plastic_strain").at(0) == 0.0) {
      SCOPED_TRACE(time);
      EXPECT_NEAR(pc, 150.0, 1e-9);
      EXPECT_NEAR(v.cell("mat-ocr").at(0), pc / (q * q / (M * M * p) + p), 1e-4);
      EXPECT_EQ(first_plastic, 0.0);  // no elastic state after the first plastic one
      last_elastic = q;
    } else if (first_plastic == 0.0) {
      first_plastic = q;
    }
  }
  // The yield stress lies between the last elastic and the first plastic increment, which are
  // less than 8 apart in q.
  EXPECT_LT(last_elastic, q_yield);
  EXPECT_GT(first_plastic, q_yield - 0.5);
  EXPECT_LT(first_plastic - last_elastic, 8.0);
}

TEST(SoilModels, MccIsotropicCompressionFollowsTheNormalCompressionLine) {
  // All three faces loaded from 100 to 400: e - e0 = -lambda ln(p'/p0) on the loading line.
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  std::string sets, loads;
  for (side s : {side::xmax, side::ymax, side::zmax}) {
    const std::string name = s == side::xmax ? "PX" : s == side::ymax ? "PY" : "PZ";
    const face_load_text held = face_pressure(m, s, name, 100.0, "INSTANT");
    const face_load_text added = face_pressure(m, s, name + "R", 300.0, "AMPLITUDE=RAMP");
    sets += held.sets + added.sets;
    loads += held.loads + added.loads;
  }
  const std::string deck = "** Isotropic compression, MCC\n" + mcc_cube(m) + sets +
                           "*STEP, NAME=COMPRESS\n*STATIC\n 0.05, 1.0, 0.0001, 0.05\n"
                           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" +
                           loads + cube_output() + "*END STEP\n";
  const fs::path dir = scratch_directory("mcc_isotropic");
  const run_result r = run_deck(dir, "mcc_isotropic", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::vector<cell_state> h = cube_history(dir, "mcc_isotropic");
  ASSERT_GE(h.size(), 10u);
  // The mean stress of the point itself (the equilibrium iterations with the elastic stiffness
  // leave it slightly behind the load).
  EXPECT_GT(h.back().p, 0.97 * 400.0);
  for (const cell_state& c : h) {
    SCOPED_TRACE(c.time);
    EXPECT_NEAR(c.e, 1.0 - lambda_mcc * std::log(c.p / 100.0), 0.05 * lambda_mcc * std::log(4.0));
  }
}

// Lattice index (half cells) to a coordinate along graded cell boundaries.
double graded(const std::vector<double>& bounds, int l) {
  const std::size_t k = static_cast<std::size_t>(l / 2);
  return l % 2 == 0 ? bounds[k] : 0.5 * (bounds[k] + bounds[k + 1]);
}

struct load_history {
  int status = -1;
  double last_time = 0.0;  // step time of the last converged increment
  std::string log;         // the log, wrapped lines joined
  std::string msg;         // the message file
};

load_history run_to_failure(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  load_history h;
  h.status = run_deck(dir, job, deck).status;
  const auto frames = read_pvd(dir / (job + ".pvd"));
  if (!frames.empty()) h.last_time = frames.back().first;
  h.log = joined_log(dir / (job + ".log"));
  h.msg = slurp(dir / (job + ".msg"));
  return h;
}

// The number that follows `label` in `text`; NaN when the label is missing.
double number_after(const std::string& text, const std::string& label) {
  const std::size_t p = text.find(label);
  return p == std::string::npos ? std::nan("") : std::strtod(text.c_str() + p + label.size(), nullptr);
}

// Half of a smooth flexible strip footing of width B = 2 on a weightless Mohr-Coulomb soil with
// associated flow (psi = phi, c = 10, E = 1e6, nu = 0.45), plane strain, eight-node quadrilaterals
// with reduced integration on a graded mesh (cells of 0.25 m under the footing and below its
// surface, growing outwards). The limit load does not depend on E; the model divides a strain
// increment into sub-increments of 1e-6, so a stiff soil keeps the run short. The footing pressure is ramped to `ramp` times c; the load the soil
// can no longer carry ends the run, and the last converged pressure is the limit pressure.
std::string strip_footing_deck(double phi, double ramp, const std::vector<double>& xb, const std::vector<double>& yb) {
  const lattice3 n{static_cast<int>(xb.size()) - 1, static_cast<int>(yb.size()) - 1, 0};
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID-RED", n, [&](const lattice3& l) {
    return point3{graded(xb, l[0]), graded(yb, l[1]), 0.0};
  });
  const double c = 10.0;
  const face_load_text load =
      face_pressure(m, side::ymax, "FOOTING", ramp * c, "AMPLITUDE=RAMP", [&](int e) { return m.centroid(e)[0] < 1.0; });
  return "** Strip footing on a Mohr-Coulomb soil\n" + m.deck_text() + load.sets +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
      " 1e6, 0.45, " + num(c) + ", " + num(phi) + ", " + num(phi) + ", 25.\n*DENSITY\n 2.0\n"
      "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
      "*STEP, NAME=LOAD\n*STATIC\n 0.05, 1.0, 0.0025, 0.05\n"
      "*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n" +
      load.loads + field_output("BINARY") + "*END STEP\n";
}

double strip_footing_limit(const std::string& job, double phi, double ramp, const std::vector<double>& xb,
                           const std::vector<double>& yb) {
  const double c = 10.0;
  const load_history h = run_to_failure(job, strip_footing_deck(phi, ramp, xb, yb));
  EXPECT_NE(h.status, 0);  // the soil fails before the end of the ramp
  // The stop names the load of the last converged increment, the one the results end with, as a
  // possible limit load.
  const std::string note = "The load could not be carried beyond the last converged load: *DLOAD P3 on FOOTING_F3 at factor ";
  EXPECT_NEAR(number_after(h.log, note), h.last_time, 1e-3) << h.log;
  EXPECT_NEAR(number_after(h.log, ", step time "), h.last_time, 1e-3);
  const double value = number_after(h.log, " (value ");
  EXPECT_NEAR(value, ramp * c * h.last_time, 1e-3 * ramp * c);
  EXPECT_NE(h.log.find("The displacements grew faster than the load over the last increments: the model may have "
                       "reached its limit load (collapse)."),
            std::string::npos);
  return ramp * c * h.last_time;
}

TEST(SoilModels, MohrCoulombStripFootingReachesPrandtlsLimitPressure) {
  // phi = 0 (Tresca): Prandtl's (2 + pi) c = 51.4 up to the stiffness of the discretisation
  // (a 9 x 7 mesh, 7 m wide and 5 m deep).
  const double limit = strip_footing_limit("strip_footing_mc", 0.0, 6.0, {0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.25, 3.5, 5.0, 7.0},
                                           {-5.0, -3.5, -2.25, -1.5, -1.0, -0.5, -0.25, 0.0});
  const double prandtl = (2.0 + std::numbers::pi) * 10.0;
  EXPECT_GT(limit, 0.98 * prandtl);
  EXPECT_LT(limit, 1.10 * prandtl);
}

// Increments that the negligible-correction rule accepts while the residual is above the force
// tolerance, counted again from the message file: the increments whose last iteration ends
// "ACCEPTED: DOF-U, negligible ..." with an L2 residual above 1 % of the force norm. An iteration
// judged on its estimated correction prints no residual: such acceptances are counted apart.
struct loose_acceptances {
  int count = 0;
  int unprinted = 0;      // accepted on the negligible correction without a residual shown
  double largest = 0.0;  // residual over force norm
};
loose_acceptances recount(const std::string& msg) {
  loose_acceptances a;
  std::istringstream in(msg);
  double residual = 0.0, force = 0.0;
  bool negligible = false, printed = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("- L2norm residual") != std::string::npos) {
      residual = number_after(line, "- L2norm residual");
      force = number_after(line, "L2norm force");
      printed = true;
    } else if (line.find(">>> ACCEPTED: DOF-U, negligible increment/correction criterion") != std::string::npos) {
      negligible = true;
    } else if (line.find("EQUILIBRIUM ACCEPTED :)") != std::string::npos) {
      if (negligible && !printed) {
        ++a.unprinted;
      } else if (negligible && residual > 0.01 * force) {
        ++a.count;
        a.largest = std::max(a.largest, residual / force);
      }
      negligible = false;
    } else if (line.find("CONVERGENCE FOR EQUILIBRIUM ITERATION") != std::string::npos) {
      negligible = false;
      printed = false;
    }
  }
  return a;
}

TEST(SoilModels, StripFootingNearItsLimitLogsTheLooseAcceptances) {
  // Loaded to 50 of the 51.4 it can carry, the default criteria accept increments on their
  // negligible correction with a residual of a few per cent of the load: the step end says so.
  const load_history h =
      run_to_failure("strip_footing_mc_50", strip_footing_deck(0.0, 5.0, {0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.25, 3.5, 5.0, 7.0},
                                                               {-5.0, -3.5, -2.25, -1.5, -1.0, -0.5, -0.25, 0.0}));
  ASSERT_EQ(h.status, 0) << h.log;
  const loose_acceptances a = recount(h.msg);
  ASSERT_GE(a.count, 1);
  const double count = number_after(h.log, "Step LOAD: ");
  EXPECT_GE(count, a.count) << h.log;
  EXPECT_LE(count, a.count + a.unprinted) << h.log;
  EXPECT_NE(h.log.find(" increments were accepted on the negligible increment/correction criterion with a residual "
                       "above the force tolerance; the largest residual was "),
            std::string::npos);
  const double largest = number_after(h.log, "the largest residual was ");
  if (a.unprinted == 0)
    EXPECT_NEAR(largest, a.largest, 0.01 * a.largest);
  else
    EXPECT_GE(largest, 0.99 * a.largest);
  EXPECT_GT(a.largest, 0.01);
}

TEST(SoilModels, MohrCoulombStripFootingWithFrictionReachesPrandtlsLimitPressure) {
  // phi = psi = 20 degrees: Nc = (Nq - 1) cot(phi) with Nq = exp(pi tan(phi)) tan^2(45 + phi/2),
  // 14.83. The log-spiral mechanism reaches about 6 m beyond the footing's edge and 3 m deep, so
  // the domain is 12 m wide and 7 m deep. Low-order meshes overestimate limit loads of frictional
  // soils (locking of the dilatant flow); the bound allows 8 % above, 2 % below.
  const double phi = 20.0 * std::numbers::pi / 180.0;
  const double nq = std::exp(std::numbers::pi * std::tan(phi)) * std::pow(std::tan(std::numbers::pi / 4.0 + phi / 2.0), 2);
  const double nc = (nq - 1.0) / std::tan(phi);
  ASSERT_NEAR(nc, 14.83, 0.005);
  const double limit = strip_footing_limit(
      "strip_footing_mc_phi20", phi, 20.0, {0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.25, 3.25, 4.5, 6.0, 8.0, 10.0, 12.0},
      {-7.0, -5.0, -3.5, -2.25, -1.5, -1.0, -0.5, -0.25, 0.0});
  EXPECT_GT(limit, 0.98 * nc * 10.0);
  EXPECT_LT(limit, 1.08 * nc * 10.0);
}

// Factors of safety and largest displacements of the converged increments of the
// strength-reduction step, read from the status file (columns: increment, iterations, total time,
// FoS, largest displacement).
struct reduction_history {
  std::vector<double> fos, umax;
};
reduction_history reported_factors_of_safety(const fs::path& sta) {
  std::istringstream in(slurp(sta));
  reduction_history h;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" FoS ") != std::string::npos) {
      table = true;
      continue;
    }
    if (!table || line.find("cutback") != std::string::npos) continue;
    std::istringstream fields(line);
    int inc = 0, iterations = 0;
    double total = 0.0, f = 0.0, umax = 0.0;
    if (fields >> inc >> iterations >> total >> f >> umax) {
      h.fos.push_back(f);
      h.umax.push_back(umax);
    }
  }
  return h;
}

// A deck of a Mohr-Coulomb slope in the mesh m (sets XMIN, XMAX, YMIN, SOIL) with reducible
// strength, unit weight 20: a gravity step, then a strength-reduction step of `increments`
// increments on the line `reduction` (FoS_0, its increase).
// `model` names the mechanical model of `parameters`; `held` adds boundary lines of both steps.
std::string slope_reduction_deck(const std::string& title, const mesh_ty& m, const std::string& parameters,
                                 int increments, const std::string& reduction,
                                 const std::string& model = "MOHR-COULOMB", const std::string& held = "") {
  const std::string bc = "*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n" + held +
                         "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n";
  return "** " + title + "\n" + m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=" +
         model + "\n " + parameters + "\n*REDUCIBLE STRENGTH\n*DENSITY\n 2.0\n*STEP, NAME=GRAVITY\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n" +
         bc + "*END STEP\n*STEP, NAME=REDUCTION, INC=" + std::to_string(increments) + "\n*REDUCTION\n " +
         reduction + "\n" + bc + "*END STEP\n";
}

TEST(SoilModels, StrengthReductionOfASlopeReportsAFactorOfSafety) {
  // A 5 m high slope (1 : 1.2) on a 5 m thick base, plane strain, Mohr-Coulomb with c = 10,
  // phi = 30 degrees, psi = 0, unit weight 20, E = 1e6: gravity first, then a strength-reduction
  // step that raises the factor of safety by 0.05 per increment from 1.5 to 2.2 (INC=15 gives 15
  // increments over the step). Stability charts for such a slope (c / (gamma H) = 0.1) give a
  // factor of safety of about 1.6 to 1.9. Failure is read as it is in practice: the first factor
  // at which the largest displacement has more than doubled since the first increment, or the one
  // whose iterations did not converge, which stops the step.
  const std::vector<double> xb{0, 2.5, 5, 6.5, 8, 9.5, 11, 14, 17, 20};
  const int ny = 5;
  auto top = [](double x) { return x <= 5.0 ? 5.0 : x >= 11.0 ? 10.0 : 5.0 + (x - 5.0) * 5.0 / 6.0; };
  const lattice3 n{static_cast<int>(xb.size()) - 1, ny, 0};
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID-RED", n, [&](const lattice3& l) {
    const double x = graded(xb, l[0]);
    return point3{x, top(x) * l[1] / (2.0 * ny), 0.0};
  });
  const std::string deck =
      slope_reduction_deck("Strength reduction of a slope", m, "1e6, 0.3, 10., 0.5236, 0., 25.", 15, "1.5, 0.05");
  const fs::path dir = scratch_directory("slope_reduction");
  const run_result r = run_deck(dir, "slope_reduction", deck);
  const reduction_history h = reported_factors_of_safety(dir / "slope_reduction.sta");
  ASSERT_GE(h.fos.size(), 2u) << r.screen;
  EXPECT_NEAR(h.fos.front(), 1.5, 1e-9);
  for (std::size_t k = 1; k < h.fos.size(); ++k) EXPECT_GT(h.fos[k], h.fos[k - 1]);
  std::size_t doubled = 0;
  while (doubled < h.umax.size() && h.umax[doubled] <= 2.0 * h.umax.front()) ++doubled;
  double failure = doubled < h.umax.size() ? h.fos[doubled] : 0.0;
  if (doubled == h.umax.size() && r.status != 0) {
    // The step stopped: its note names the last converged factor, the table ends with it.
    EXPECT_NEAR(number_after(joined_log(dir / "slope_reduction.log"), "last converged factor of safety, FoS = "),
                h.fos.back(), 1e-9);
    failure = h.fos.back() + 0.05;
  }
  ASSERT_GT(failure, 0.0) << "the slope did not fail up to a factor of safety of 2.2";
  EXPECT_GT(failure, 1.6);
  EXPECT_LT(failure, 2.2);
  // The tangent of the non-associated plastic flow (psi = 0) is not symmetric: LU solves it.
  EXPECT_NE(slurp(dir / "slope_reduction.sta").find("Factorisation = MUMPS (unsymmetric LU)"), std::string::npos);
}

// The slope above as a plane-strain slice of a three-dimensional model: one layer of twenty-node
// hexahedra, 1 m thick, held at w = 0 at every node, is the same problem as the plane slope, and
// its strength-reduction step must stop at the plane slope's factor of safety. The out-of-plane
// stress shows in the slice as reactions of the held w, which the plane model does not have: were
// they counted in the force the residual is measured against, the slice would accept increments
// far past failure (its displacement running away) on a force criterion 2.5 times looser.
struct slice_case {
  const char* name;
  const char* model;
  const char* parameters;
  const char* reduction;  // FoS_0, dFoS
};

void PrintTo(const slice_case& c, std::ostream* os) { *os << c.name; }

class PlaneStrainSlice : public testing::TestWithParam<slice_case> {};

TEST_P(PlaneStrainSlice, StrengthReductionStopsAtThePlaneSlopesFactorOfSafety) {
  const slice_case& c = GetParam();
  const std::vector<double> xb{0, 2.5, 5, 6.5, 8, 9.5, 11, 14, 17, 20};
  const int ny = 5;
  auto top = [](double x) { return x <= 5.0 ? 5.0 : x >= 11.0 ? 10.0 : 5.0 + (x - 5.0) * 5.0 / 6.0; };
  const auto place = [&](const lattice3& l) {
    const double x = graded(xb, l[0]);
    return point3{x, top(x) * l[1] / (2.0 * ny), 0.5 * l[2]};
  };
  const int nx = static_cast<int>(xb.size()) - 1;
  const mesh_ty plane = build_block(topology::quad8, "U8-SOLID-RED", lattice3{nx, ny, 0}, place);
  const mesh_ty slice = build_block(topology::hex20, "U20-SOLID-RED", lattice3{nx, ny, 1}, place);
  const auto factor = [&](const mesh_ty& m, const std::string& job, const std::string& held) {
    const fs::path dir = scratch_directory(std::string("slice_") + c.name + "_" + job);
    const run_result r =
        run_deck(dir, job, slope_reduction_deck("Slope slice", m, c.parameters, 40, c.reduction, c.model, held));
    EXPECT_EQ(r.status, 1) << job << "\n" << r.screen;
    return number_after(joined_log(dir / (job + ".log")), "last converged factor of safety, FoS = ");
  };
  const double fos_plane = factor(plane, "plane", "");
  const double fos_slice = factor(slice, "slice", " ALL, U3, 0.\n");
  EXPECT_GT(fos_plane, 1.5);
  EXPECT_NEAR(fos_slice, fos_plane, 0.03 * fos_plane);
}

INSTANTIATE_TEST_SUITE_P(
    Models, PlaneStrainSlice,
    testing::Values(slice_case{"mohr_coulomb", "MOHR-COULOMB", "1e6, 0.3, 10., 0.5236, 0., 25.", "1.6, 0.02"},
                    slice_case{"drucker_prager", "DRUCKER-PRAGER", "1e6, 0.3, 10., 0.5236, 0.", "2.0, 0.02"}),
    [](const testing::TestParamInfo<slice_case>& i) { return std::string(i.param.name); });

// One plane-strain element of a Tresca soil (Mohr-Coulomb with phi = 0, c = 6.75) under a
// vertical pressure q = 10 with free sides: the largest shear stress is q / 2, so the strength
// c / FoS carries the load up to FoS = 2 c / q = 1.35. A strength-reduction step from FoS_0 in
// steps of 0.1 converges up to the last factor below 1.35 and stops at the next one on its
// minimum increment: the stop names the last converged factor in the log and the status file.
TEST(SoilModels, TrescaElementReductionStopNamesTheLastConvergedFactorOfSafety) {
  const std::string loads = "*BOUNDARY\n BASE, U2, 0.\n LEFT, U1, 0.\n*DLOAD, INSTANT\n SOIL, P3, 10.\n";
  const auto deck = [&](const std::string& fos0) {
    return "** Tresca element under a vertical pressure, strength reduction\n"
           "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
           "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=LEFT\n 1, 4\n*ELSET, ELSET=SOIL\n 1\n"
           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
           " 1e4, 0.45, 6.75, 0., 0., 25.\n*REDUCIBLE STRENGTH\n*DENSITY\n 2.0\n"
           "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n" + loads + "*END STEP\n"
           "*STEP, NAME=REDUCTION, INC=10\n*REDUCTION\n " + fos0 + ", 0.1\n" + loads + "*END STEP\n";
  };
  const std::string stop = "-> ERROR:\n   The time increment needed is smaller than the minimum time increment specified.";
  {
    const fs::path dir = scratch_directory("reduction_stop");
    const run_result r = run_deck(dir, "reduction_stop", deck("1.0"));
    EXPECT_EQ(r.status, 1) << r.screen;
    // The status file lists the factors 1.0 to 1.3 as reached, and the one that failed marked as a
    // cutback.
    const reduction_history h = reported_factors_of_safety(dir / "reduction_stop.sta");
    ASSERT_EQ(h.fos.size(), 4u);
    EXPECT_NEAR(h.fos[3], 1.3, 1e-9);
    const std::string sta = slurp(dir / "reduction_stop.sta");
    const std::size_t failed = sta.find("<- cutback");
    ASSERT_NE(failed, std::string::npos) << sta;
    EXPECT_NE(sta.substr(sta.rfind('\n', failed), failed - sta.rfind('\n', failed)).find("1.400"), std::string::npos)
        << sta;
    const std::string note = "The strength-reduction step REDUCTION found no equilibrium beyond the last converged "
                             "factor of safety, FoS = 1.300 (increment 4; the iterations at FoS = 1.400 did not "
                             "converge): the factor of safety of the model is at least 1.300.";
    const std::string log = joined_log(dir / "reduction_stop.log");
    EXPECT_NE(log.find(stop), std::string::npos) << log;
    EXPECT_NE(log.find(") " + note), std::string::npos) << log;
    // The loads stay as they are in a strength-reduction step: no note on a load.
    EXPECT_EQ(log.find("The load could not be carried"), std::string::npos) << log;
    EXPECT_NE(joined_log(dir / "reduction_stop.sta").find("\n   " + note + "\n"), std::string::npos);
  }
  {
    const fs::path dir = scratch_directory("reduction_stop_first");
    const run_result r = run_deck(dir, "reduction_stop_first", deck("1.5"));
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string note = "The strength-reduction step REDUCTION found no equilibrium at its first factor of "
                             "safety, FoS = 1.500: its iterations did not converge there, so the step gives no bound "
                             "on the factor of safety of the model. Start the step at a smaller factor of safety.";
    const std::string log = joined_log(dir / "reduction_stop_first.log");
    EXPECT_NE(log.find(stop), std::string::npos) << log;
    EXPECT_NE(log.find(note), std::string::npos) << log;
    EXPECT_NE(joined_log(dir / "reduction_stop_first.sta").find(note), std::string::npos);
  }
}

// A 10 m high slope (2 : 1) on a 10 m thick base, plane strain, Mohr-Coulomb with
// c / (gamma H) = 0.05, phi = 20 degrees, psi = 0, on a coarse mesh of eight-node quadrilaterals
// with reduced (2 x 2) and with full (3 x 3) integration. Limit-equilibrium and finite-element
// analyses of this slope give a factor of safety of about 1.4. Both element types stand at 1.3
// and 1.35 with displacements that agree, and fail (the largest displacement more than doubles,
// or the step stops) at factors within 8 % of each other: the reduced elements at 1.4, the full
// ones, stiffer against flow without volume change on this coarse mesh, up to 1.5.
TEST(SoilModels, StrengthReductionOfASteepSlopeAgreesForReducedAndFullEightNodeElements) {
  const int nx = 12, ny = 4;
  auto top = [](double x) { return x <= 15.0 ? 10.0 : x >= 35.0 ? 20.0 : 10.0 + (x - 15.0) / 2.0; };
  struct outcome {
    reduction_history h;
    double failure = 0.0;
  };
  auto run = [&](const std::string& type) {
    const lattice3 n{nx, ny, 0};
    const mesh_ty m = build_block(topology::quad8, type, n, [&](const lattice3& l) {
      const double x = 60.0 * l[0] / (2.0 * nx);
      return point3{x, top(x) * l[1] / (2.0 * ny), 0.0};
    });
    const std::string deck = slope_reduction_deck("Strength reduction of a 2 : 1 slope", m,
                                                  "1e5, 0.3, 10., 0.3490658504, 0., 25.", 5, "1.3, 0.05");
    const std::string name = type == "U8-SOLID" ? "slope_full" : "slope_reduced";
    const fs::path dir = scratch_directory(name);
    const run_result r = run_deck(dir, name, deck);
    outcome o;
    o.h = reported_factors_of_safety(dir / (name + ".sta"));
    std::size_t k = 0;
    while (k < o.h.umax.size() && o.h.umax[k] <= 2.0 * o.h.umax.front()) ++k;
    if (k < o.h.fos.size()) o.failure = o.h.fos[k];
    else if (r.status != 0 && !o.h.fos.empty()) o.failure = o.h.fos.back() + 0.05;
    EXPECT_GE(o.h.fos.size(), 2u) << type << "\n" << r.screen;
    return o;
  };
  const outcome reduced = run("U8-SOLID-RED"), full = run("U8-SOLID");
  ASSERT_GE(reduced.h.fos.size(), 2u);
  ASSERT_GE(full.h.fos.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(reduced.h.fos[k], full.h.fos[k], 1e-9);
    EXPECT_NEAR(reduced.h.umax[k], full.h.umax[k], 0.03 * full.h.umax[k]) << "FoS " << full.h.fos[k];
  }
  ASSERT_GT(full.failure, 0.0) << "the slope with U8-SOLID did not fail up to a factor of safety of 1.5";
  ASSERT_GT(reduced.failure, 0.0) << "the slope with U8-SOLID-RED did not fail up to a factor of safety of 1.5";
  EXPECT_NEAR(reduced.failure, full.failure, 0.08 * full.failure);
  for (const double f : {reduced.failure, full.failure}) {
    EXPECT_GE(f, 1.35);
    EXPECT_LE(f, 1.55);
  }
}

// The slope above without its base layer: the toe on the rough base at its level (2 : 1, 10 m
// high, the crest reaching 12 m behind the top of the face), c / (gamma H) = 0.05, phi = 20
// degrees, psi = 0, 40 x 12 eight-node quadrilaterals that follow the face, gravity in one
// increment. `second_step` follows it.
std::string slope_on_base_deck(const std::string& type, const std::string& second_step) {
  const int nx = 40, ny = 12;
  const double height = 10.0, width = 32.0;
  const mesh_ty m = build_block(topology::quad8, type, lattice3{nx, ny, 0}, [&](const lattice3& l) {
    const double y = height * l[1] / (2.0 * ny), face = 2.0 * y;
    return point3{face + (width - face) * l[0] / (2.0 * nx), y, 0.0};
  });
  std::string deck = slope_reduction_deck("Slope on its base", m, "1e5, 0.3, 10., 0.3490658504, 0., 25.", 30, "1.0, 0.02");
  // The lattice side XMIN is the face of the slope: only the base and the far side are held.
  const std::string face_held = " XMIN, U1, 0.\n";
  for (std::size_t p = deck.find(face_held); p != std::string::npos; p = deck.find(face_held))
    deck.erase(p, face_held.size());
  if (second_step.empty()) return deck;
  const std::size_t second = deck.find("*STEP, NAME=REDUCTION");
  const std::string bc = "*BOUNDARY\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n";
  return deck.substr(0, second) + second_step + bc + "*END STEP\n";
}

// Strength reduction of that slope from the unreduced strength in steps of 0.02, with reduced
// and with full integration. Limit equilibrium gives 1.38 (Bishop), finite-element analyses
// about 1.4. The first increments change the strength by little, from the slight imbalance the
// gravity step was accepted with, so the points on the yield surface load or unload by amounts of
// the iterations' own size: the step reaches the slope's factor of safety and stops there, its
// iterations no longer converging.
TEST(SoilModels, StrengthReductionOfASlopeOnItsBaseStartsFromTheUnreducedStrength) {
  for (const std::string type : {"U8-SOLID-RED", "U8-SOLID"}) {
    SCOPED_TRACE(type);
    const fs::path dir = scratch_directory("slope_on_base");
    const run_result r = run_deck(dir, "slope", slope_on_base_deck(type, ""));
    EXPECT_NE(r.status, 0) << r.screen;
    const double fos = number_after(joined_log(dir / "slope.log"), "last converged factor of safety, FoS = ");
    EXPECT_GE(fos, 1.3) << r.screen;
    EXPECT_LE(fos, 1.45);
  }
}

// A second static step that repeats the gravity load of that slope, nothing changed: it adds no
// load and starts from the state the gravity step accepted (its stresses lag its displacements by
// the last correction), so it converges in a few iterations and moves the slope by a small part
// of what gravity did. Eight-node elements with reduced integration, where the many points on the
// yield surface swing between loading and unloading under the elasto-plastic tangent, and with
// full integration; Mohr-Coulomb with psi = 0 (the deck above) and Drucker-Prager.
TEST(SoilModels, AStaticStepRepeatingTheConvergedGravityLoadConvergesAtOnce) {
  const std::string again = "*STEP, NAME=AGAIN\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n";
  const std::string mohr_coulomb = "*MECHANICAL=MOHR-COULOMB\n 1e5, 0.3, 10., 0.3490658504, 0., 25.\n";
  for (const std::string type : {"U8-SOLID-RED", "U8-SOLID"}) {
    for (const std::string& model : {mohr_coulomb, std::string("*MECHANICAL=DRUCKER-PRAGER\n 1e5, 0.3, 10., 0.3490658504, 0.\n")}) {
      SCOPED_TRACE(type + " " + model);
      std::string deck = slope_on_base_deck(type, again);
      deck.replace(deck.find(mohr_coulomb), mohr_coulomb.size(), model);
      const fs::path dir = scratch_directory("gravity_again");
      const run_result r = run_deck(dir, "again", deck);
      ASSERT_EQ(r.status, 0) << r.screen;
      const std::string sta = slurp(dir / "again.sta");
      // Both steps end; the repeated one in one increment (its minimum increment is its period).
      const std::size_t last = sta.rfind("Total number of iterations  = ");
      ASSERT_NE(last, std::string::npos) << sta;
      EXPECT_LE(number_after(sta.substr(last), "Total number of iterations  = "), 8.0) << sta;
    }
  }
}

// An infinite slope of beta = 20 degrees: a column of 1 x 10 eight-node elements with reduced
// integration, 10 m deep, whose sides are tied (each node's U1 and U2 equal to its partner's),
// gravity tilted by beta; Mohr-Coulomb, phi = 30 degrees, c = 0.01, nu = 0.45, gravity in one
// increment, then strength reduction in steps of 0.01. The column deforms in simple shear and
// fails where the reduced strength no longer carries the shear stress on horizontal planes: with
// psi = 0 (flow without volume change) at tan(beta) = sin(phi_F), FoS = tan 30 / tan 21.344 =
// 1.4775; with associated flow at tan(beta) = tan(phi_F), FoS = tan 30 / tan 20 = 1.5863. The
// step stops at the first factor past it and names the one before as the last converged.
struct infinite_slope_case {
  const char* name;
  const char* psi;
  const char* reduction;  // FoS_0, dFoS
  double closed_form;
};

void PrintTo(const infinite_slope_case& c, std::ostream* os) { *os << c.name; }

class InfiniteSlope : public testing::TestWithParam<infinite_slope_case> {};

TEST_P(InfiniteSlope, StrengthReductionStopsAtTheClosedFormFactorOfSafety) {
  const infinite_slope_case& c = GetParam();
  const double beta = 20.0 * std::numbers::pi / 180.0;
  const mesh_ty m = build_block(topology::quad8, "U8-SOLID-RED", lattice3{1, 10, 0}, box_placement({1, 10, 0}, {1.0, 10.0, 0.0}));
  // The nodes of the two sides above the base, pairwise at equal heights.
  std::vector<int> left, right;
  for (const int n : m.nodes_on(side::xmin))
    if (m.lattice[static_cast<std::size_t>(n)][1] > 0) left.push_back(n);
  for (const int n : left)
    for (const int k : m.nodes_on(side::xmax))
      if (m.lattice[static_cast<std::size_t>(k)][1] == m.lattice[static_cast<std::size_t>(n)][1]) right.push_back(k);
  const std::string loads = "*BOUNDARY\n YMIN, U1, 0.\n YMIN, U2, 0.\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., " +
                            num(std::sin(beta)) + ", " + num(-std::cos(beta)) +
                            ", 0.\n*EQUATION, EQUALDOF\n LEFT, RIGHT, U1\n*EQUATION, EQUALDOF\n LEFT, RIGHT, U2\n";
  const std::string deck = "** Infinite slope\n" + m.deck_text() + set_text("NSET", "LEFT", left) +
                           set_text("NSET", "RIGHT", right) +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
                           " 1e5, 0.45, 0.01, 0.5235987756, " + std::string(c.psi) + ", 25.\n*REDUCIBLE STRENGTH\n*DENSITY\n 2.0\n"
                           "*STEP, NAME=GRAVITY\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n" + loads + "*END STEP\n"
                           "*STEP, NAME=REDUCTION, INC=30\n*REDUCTION\n " + c.reduction + "\n" + loads + "*END STEP\n";
  const fs::path dir = scratch_directory(std::string("infinite_slope_") + c.name);
  const run_result r = run_deck(dir, "slope", deck);
  EXPECT_EQ(r.status, 1) << r.screen;
  const double fos = number_after(joined_log(dir / "slope.log"), "last converged factor of safety, FoS = ");
  EXPECT_LE(fos, c.closed_form) << r.screen;
  EXPECT_GT(fos + 0.01, c.closed_form) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Flow, InfiniteSlope,
                         testing::Values(infinite_slope_case{"psi_0", "0.", "1.40, 0.01", 1.4775},
                                         infinite_slope_case{"psi_phi", "0.5235987756", "1.50, 0.01", 1.5863}),
                         [](const testing::TestParamInfo<infinite_slope_case>& i) { return std::string(i.param.name); });

// One element under a uniform stress state (sigma22 = -94 from a pressure on the top,
// sigma11 = -50 from one on the side; the base and the left side on rollers), psi = 0, its
// strength reduced in steps of 0.02. The reduced element must carry the same uniform stress as
// the full one at every point and stop at the same factor of safety, the last one below the
// closed-form limit. Plane strain with psi = 0 flows without plastic strain out of plane once
// sigma33 = (sigma11 + sigma22) / 2 = -72: Drucker-Prager (matched to Mohr-Coulomb in triaxial
// compression, q = 6 sin(phi) / (3 - sin(phi)) (p + c cot(phi)), c cot(phi) unchanged by the
// reduction) reaches its limit at FoS = 1.989, Mohr-Coulomb (Mohr circle of sigma11, sigma22) at
// 1.603. Axisymmetric (sigma_rr = sigma_thth = -50, triaxial compression) Drucker-Prager reaches
// it at 1.605.
TEST(SoilModels, ReducedEightNodeElementReducesStrengthAsTheFullElement) {
  struct reduction_case {
    const char* model;
    const char* parameters;
    const char* full_type;
    const char* reduced_type;
    const char* fos0;
    double last_converged;
  };
  const reduction_case cases[] = {
      {"DRUCKER-PRAGER", " 1e4, 0.3, 10., 0.3490658504, 0.", "U8-SOLID", "U8-SOLID-RED", "1.9", 1.98},
      {"MOHR-COULOMB", " 1e4, 0.3, 10., 0.3490658504, 0., 25.", "U8-SOLID", "U8-SOLID-RED", "1.52", 1.60},
      {"DRUCKER-PRAGER", " 1e4, 0.3, 10., 0.3490658504, 0.", "U8-SOLID-AX", "U8-SOLID-AX-RED", "1.52", 1.60},
  };
  const std::string loads = "*BOUNDARY\n BASE, U2, 0.\n LEFT, U1, 0.\n*DLOAD, INSTANT\n SOIL, P3, 94.\n"
                            "*DLOAD, INSTANT\n SOIL, P2, 50.\n*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\n S_IGP\n";
  for (const reduction_case& c : cases) {
    for (const char* type : {c.full_type, c.reduced_type}) {
      const std::string deck =
          std::string("** One element, strength reduction under a uniform stress\n") +
          "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0.5, 0.\n 6, 1., 0.5\n 7, 0.5, 1.\n 8, 0., 0.5\n"
          "*ELEMENT, TYPE=" + type + "\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
          "*NSET, NSET=BASE\n 1, 2, 5\n*NSET, NSET=LEFT\n 1, 4, 8\n*ELSET, ELSET=SOIL\n 1\n"
          "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=" + c.model + "\n" +
          c.parameters + "\n*REDUCIBLE STRENGTH\n*DENSITY\n 0.\n"
          "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n" + loads + "*END STEP\n"
          "*STEP, NAME=REDUCTION, INC=10\n*REDUCTION\n " + c.fos0 + ", 0.02\n" + loads + "*END STEP\n";
      const std::string label = std::string(c.model) + " " + type;
      const fs::path dir = scratch_directory("reduction_one_element");
      const run_result r = run_deck(dir, "one", deck);
      EXPECT_EQ(r.status, 1) << label << "\n" << r.screen;
      const reduction_history h = reported_factors_of_safety(dir / "one.sta");
      ASSERT_FALSE(h.fos.empty()) << label << "\n" << r.screen;
      EXPECT_NEAR(h.fos.back(), c.last_converged, 1e-9) << label;
      // The stress of every point at the last converged factor: columns time, then per point
      // 11, 22, 33, 12, 13, 23.
      std::istringstream table(slurp(dir / "one-print-out" / "SOIL_element_1.dat"));
      std::string line, last;
      while (std::getline(table, line))
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
      std::istringstream fields(last);
      std::vector<double> v;
      for (double x; fields >> x;) v.push_back(x);
      ASSERT_GE(v.size(), 1u + 4u * 6u) << label << ": " << last;
      // The same stress at every point (to rounding), the applied one within the accepted residual.
      for (std::size_t q = 0; 1 + 6 * q + 5 < v.size(); ++q) {
        for (std::size_t i = 0; i < 6; ++i)
          EXPECT_NEAR(v[1 + 6 * q + i], v[1 + i], 1e-6) << label << ", point " << q + 1 << ", component " << i + 1;
        EXPECT_NEAR(v[1 + 6 * q], -50.0, 0.25) << label << ", point " << q + 1;
        EXPECT_NEAR(v[2 + 6 * q], -94.0, 0.25) << label << ", point " << q + 1;
      }
    }
  }
}

// A vertical cut 10 m high in a Tresca soil (c = 80, E = 1e5, nu = 0.3, unit weight 20): the
// ground 40 m wide, the crest 20 m from the left side, 10 m of ground below the toe, eight-node
// quadrilaterals with reduced integration of 5/3 m, gravity in one instant increment. The cut
// stands (Taylor: a factor of safety of 3.83 c / (gamma H) = 1.53), with a plastic zone that
// spreads from the toe as the weight comes on. Under the tight criteria the user manual
// recommends (1e-3) the gravity step converges in a few iterations per increment, with
// Mohr-Coulomb and with Drucker-Prager (phi = 0, associated flow both).
TEST(SoilModels, VerticalCutTakesItsWeightAtTightCriteria) {
  const int nx = 24, ny = 12;
  const mesh_ty block = build_block(topology::quad8, "U8-SOLID-RED", lattice3{nx, ny, 0},
                                    box_placement({nx, ny, 0}, {40.0, 20.0, 0.0}));
  // The block less the excavation (x > 20, y > 10); nodes renumbered over the elements kept.
  std::vector<int> label(block.nodes.size(), 0);
  std::vector<std::vector<int>> kept;
  for (std::size_t e = 0; e < block.elements.size(); ++e) {
    const point3 c = block.centroid(static_cast<int>(e));
    if (c[0] > 20.0 && c[1] > 10.0) continue;
    kept.push_back(block.elements[e]);
  }
  std::string nodes = "*NODE\n", xmin, xmax, ymin;
  int count = 0;
  for (const auto& element : kept)
    for (int n : element)
      if (label[static_cast<std::size_t>(n)] == 0) label[static_cast<std::size_t>(n)] = ++count;
  for (std::size_t n = 0; n < block.nodes.size(); ++n) {
    const int l = label[n];
    if (l == 0) continue;
    const point3& x = block.nodes[n];
    nodes += " " + std::to_string(l) + ", " + num(x[0]) + ", " + num(x[1]) + "\n";
    if (block.lattice[n][0] == 0) xmin += " " + std::to_string(l) + "\n";
    if (block.lattice[n][0] == block.last[0]) xmax += " " + std::to_string(l) + "\n";
    if (block.lattice[n][1] == 0) ymin += " " + std::to_string(l) + "\n";
  }
  std::string elements = "*ELEMENT, TYPE=U8-SOLID-RED\n";
  for (std::size_t e = 0; e < kept.size(); ++e) {
    elements += " " + std::to_string(e + 1);
    for (int n : kept[e]) elements += ", " + std::to_string(label[static_cast<std::size_t>(n)]);
    elements += "\n";
  }
  const std::string mesh = nodes + elements + "*NSET, NSET=XMIN\n" + xmin + "*NSET, NSET=XMAX\n" + xmax +
                           "*NSET, NSET=YMIN\n" + ymin + "*ELSET, ELSET=SOIL, GENERATE\n 1, " +
                           std::to_string(kept.size()) + ", 1\n";
  for (const std::string mechanical : {"*MECHANICAL=MOHR-COULOMB\n 1e5, 0.3, 80., 0., 0., 25.\n",
                                       "*MECHANICAL=DRUCKER-PRAGER\n 1e5, 0.3, 80., 0., 0.\n"}) {
    SCOPED_TRACE(mechanical);
    const std::string deck =
        "** Vertical cut\n" + mesh + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n" + mechanical +
        "*DENSITY\n 2.0\n*STEP, NAME=GRAVITY, INC=100\n*STATIC\n 0.25, 1.0, 0.001, 0.25\n"
        "*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U1, 0.\n YMIN, U2, 0.\n"
        "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n"
        "*CONTROLS, U, MODIFY\n 1e-3, 1e-3, 1e-3, 1e-10, 1e-10\n*END STEP\n";
    const fs::path dir = scratch_directory("vertical_cut");
    const run_result r = run_deck(dir, "cut", deck);
    ASSERT_EQ(r.status, 0) << r.screen;
    const std::string sta = slurp(dir / "cut.sta");
    ASSERT_NE(sta.find("Step sucessfully terminated"), std::string::npos) << sta;
    EXPECT_LE(number_after(sta, "Total number of iterations  = "), 30.0) << sta;
  }
}

}  // namespace
}  // namespace radide::verify
