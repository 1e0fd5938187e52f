// The results at time 0 show the start state of each model: the state variables its first call
// derives from the initial conditions, and no array for what is known only after the first
// increment (a user routine's state variables, the saturation-dependent state of an unsaturated
// element).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double phi_clay = 0.4363323129985824;  // 25 degrees

double critical_ratio(double phi) { return 6.0 * std::sin(phi) / (3.0 - std::sin(phi)); }

// The start stress of every deck: lateral 80, vertical 140 (p = 100, q = 60).
constexpr double p0 = 100.0, q0 = 60.0;

// One expectation at time 0: the array's value, its value after the first increment (within the
// increment's small change), or no array at all.
enum class at_start { value, as_first_increment, left_out };

struct expectation {
  const char* array;
  at_start kind;
  double value = 0.0;
};

struct start_case {
  const char* job;
  std::string material;  // *MECHANICAL block and what follows it up to the initial conditions
  std::string state;     // data lines of *INITIAL CONDITIONS, TYPE=STATEVARIABLES
  std::string outputs;   // element output names after S
  std::vector<expectation> expected;
  bool unsaturated_element = false;  // one U4P4 element of a three-phase soil, else a U8-SOLID-3D cube
};

const std::string hca_steps = "*IMPLICITHCASTEPS\n LOAD\n";
const std::string sand_constants =
    " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n ";
const std::string hca_sand =
    "3.4E-4, 0.55, 6.0E-5, 1.6, 0.44, 0., 0.43, 0.\n 2., 0., 0., 0., 100., 0.87, 1.0E-3, "
    "467., 2.2, 0.46\n 0.32, 0.56\n";
const std::string hca_clay =
    "3.4E-4, 0.55, 6.0E-5, 1.6, 0.5, 0.5, 1.0, 100.\n 2.0, 1.0E-3, 0.3, " + num(phi_clay) + ", 0.02, 0.1\n";
const std::string unsat =
    "*MECHANICAL=HYPOPLASTICITY-UNSAT\n 0.01, 0.25, 0.1, 0.9, 0.5235987755982988, 100., 2.0, 0.5,\n"
    " 0.0, 0.0\n";
const std::string three_phases =
    "*BULKMODULUS\n 2.2e6, 100.0\n*DYNAMICVISCOSITY\n 1.0e-3, 1.8e-5\n*PERMEABILITY=ISOTROPIC\n 1.0e-6\n"
    "*HYDRAULIC=VANGENUCHTEN\n 0.1, 1.5\n*RELATIVE PERMEABILITY=VANGENUCHTEN\n 0.0, 0.0, 1.5\n"
    "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, -60.0, 1.0, -60.0\n"
    "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.85\n";  // the element's porosity, as VOID_RATIO

std::string deck_of(const start_case& c) {
  const bool up = c.unsaturated_element;
  const mesh_ty m = up ? build_block(topology::quad4, "U4P4", {1, 1, 0}, box_placement({1, 1, 0}, {1.0, 1.0, 0.0}))
                       : build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  // Held sideways, pressed by a vertical strain of 1e-6 in the first of two increments.
  const std::string top = up ? " YMAX, U2, -1.0E-6\n" : " ZMIN, U3, 0.\n ZMAX, U3, -1.0E-6\n";
  std::string deck = "** Start state\n" + m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n" +
                     "*MATERIAL, NAME=SOIL" + (up ? ", PHASES=3" : "") + "\n" + c.material +
                     (up ? "*DENSITY\n 2.65, 1.0, 0.0012\n" + three_phases : "*DENSITY\n 2.0\n") +
                     "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -80., " +
                     (up ? "-140., -80." : "-80., -140.") + "\n";
  if (!c.state.empty()) deck += "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + c.state;
  deck += std::string("*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 100.0\n*STEP, NAME=LOAD\n") +
          (up ? "*TRANSIENT\n" : "*STATIC\n") + " 0.01, 0.02, 0.01, 0.01\n*BOUNDARY\n ALL, U1, 0.\n" +
          (up ? " YMIN, U2, 0.\n ALL, PW, -60.\n" : " ALL, U2, 0.\n") + "*BOUNDARY, AMPLITUDE=RAMP\n" + top +
          "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=1\n*ELEMENT OUTPUT, ELSET=SOIL\n S, " + c.outputs + "\n*END STEP\n";
  return deck;
}

// One element of every model that derives a start state, with its expected arrays at time 0.
std::vector<start_case> start_cases() {
  const double M_clay = critical_ratio(phi_clay);
  // The given preconsolidation pressure: twice the one of the ellipse through (p0, q0).
  const double pc_mcc = 2.0 * (p0 + q0 * q0 / (M_clay * M_clay * p0));
  // Matsuoka-Nakai: tan phi_mob = sqrt(I1 I2 / I3 - 9) / (2 sqrt 2) of the stress 80, 80, 140.
  const double phi_mob = std::atan(std::sqrt(300.0 * (2.0 / 80.0 + 1.0 / 140.0) - 9.0) / (2.0 * std::sqrt(2.0)));
  // Dry unsaturated hypoplasticity (S = 0): lambda_s = lambda r, pe = pn exp((ei0 - e) / lambda_s).
  const double lambda_dry = 0.1 * 0.5;
  const std::vector<start_case> cases = {
      {"hypoplasticity",
       "*MECHANICAL=HYPOPLASTICITY\n 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.151, 0.14\n 2.5, 2., "
       "5., 1.0E-4, 0.5, 6., 0.\n",
       " SOIL, VOID_RATIO, 0.7\n",
       "PHI-MOB",
       {{"mat-phi-mob", at_start::value, phi_mob}}},
      // Outputs of the parameters and of the start stress.
      {"mohr_coulomb",
       "*MECHANICAL=MOHR-COULOMB\n 1.0E4, 0.3, 10., 0.5236, 0., 25.\n",
       " SOIL, VOID_RATIO, 0.7\n",
       "COHESION, FRICTION_ANGLE",
       {{"mat-cohesion", at_start::value, 10.0}, {"mat-friction_angle", at_start::value, 0.5236}}},
      {"matsuoka_nakai_2",
       "*MECHANICAL=MATSUOKA-NAKAI-2\n 1.0E4, 0.3, 0.57735, 0., 0., 1.\n",
       " SOIL, VOID_RATIO, 0.7\n",
       "STRESS_MEAN, STRESS_DEV, LODE_ANGLE",
       {{"mat-stress_mean", at_start::value, p0},
        {"mat-stress_dev", at_start::value, q0},
        {"mat-lode_angle", at_start::value, 30.0}}},
      // E = E0 (1 + e) / e (p / p_ref)^n with p_ref = 50, n = 0.5.
      {"barotropic_elasticity",
       "*MECHANICAL=BAROTROPIC_ELASTICITY\n 1.0E4, 0.3, 0.5, 50.\n",
       " SOIL, VOID_RATIO, 0.8\n",
       "FP, FE",
       {{"mat-fp", at_start::value, std::sqrt(2.0)}, {"mat-fe", at_start::value, 1.8 / 0.8}}},
      // The high-cycle models show the start state of their implicit model.
      {"hca_sanisand_2",
       "*MECHANICAL=HCA-SANISAND-2\n" + sand_constants + hca_sand + hca_steps,
       " SOIL, VOID_RATIO, 0.7\n",
       "ALPHA_33, STRESS-P, STRESS-Q",
       {{"mat-alpha_33", at_start::value, 40.0 / p0},
        {"mat-stress-p", at_start::value, p0},
        {"mat-stress-q", at_start::value, q0}}},
      {"hca_clay_mcc",
       "*MECHANICAL=HCA_CLAY_MCC\n 0.3, 0.02, 0.1, " + num(phi_clay) + ", 0.\n " + hca_clay + hca_steps,
       " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, " + num(pc_mcc) + "\n",
       "OCR",
       {{"mat-ocr", at_start::value, 2.0}}},
      {"hca_clay_avisa",
       "*MECHANICAL=HCA_CLAY_AVISA\n 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02,\n 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, "
       "1.0, 0.0\n " +
           hca_clay + hca_steps,
       " SOIL, OCR, 2.0\n",
       "VOID_RATIO",
       {{"mat-void_ratio", at_start::as_first_increment}}},
      {"hypoplasticity_unsat",
       unsat,
       " SOIL, VOID_RATIO, 0.85\n",
       "STRESS-P, STRESS-Q, PEI, LAMBDA",
       {{"mat-stress-p", at_start::value, p0},
        {"mat-stress-q", at_start::value, q0},
        {"mat-pei", at_start::value, 100.0 * std::exp((0.9 - 0.85) / lambda_dry)},
        {"mat-lambda", at_start::value, lambda_dry}}},
      // Dry swelling hypoplasticity (SE = 0): kappa = kappa_ref, es = ed.
      {"hypoplasticity_swelling",
       "*MECHANICAL=HYPOPLASTICITY-SWELLING\n 1.2, 2000., 0.4, 0.02, 0.05, 0.5, 1.0, 30.,\n 2.0, 1.0, 0.3, 0.5\n",
       " SOIL, VOID_RATIO, 0.6\n SOIL, PD, 100.\n SOIL, ED, 0.6\n",
       "KAPPA, P, Q, ES, OCR",
       {{"mat-kappa", at_start::value, 0.02},
        {"mat-p", at_start::value, p0},
        {"mat-q", at_start::value, q0},
        {"mat-es", at_start::value, 0.6},
        {"mat-ocr", at_start::as_first_increment}}},
      // The user routine of the test library counts its calls in SDV1: unknown before the first.
      {"user",
       "*MECHANICAL=USER\n*USER PROPERTIES, PROPS=2, STATEV=1\n 1.0E4, 0.3\n",
       "",
       "SDV1",
       {{"mat-sdv1", at_start::left_out}}},
      // In an unsaturated element the saturation comes from the element's first increment.
      {"hypoplasticity_unsat_up",
       unsat,
       " SOIL, VOID_RATIO, 0.85\n",
       "VOID_RATIO, STRESS-P, LAMBDA, SAT, PERM-REL",
       {{"mat-void_ratio", at_start::value, 0.85},
        {"mat-stress-p", at_start::left_out},
        {"mat-lambda", at_start::left_out},
        {"sat", at_start::left_out},
        {"perm-rel", at_start::left_out}},
       true},
  };
  return cases;
}

TEST(StartState, TimeZeroShowsWhatEachModelDerivesOnItsFirstCall) {
  for (const start_case& c : start_cases()) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(std::string("start_state_") + c.job);
    if (c.material.find("=USER") != std::string::npos) fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material.so");
    const run_result r = run_deck(dir, c.job, deck_of(c));
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(c.job) + ".log"));
    const auto frames = read_pvd(dir / (std::string(c.job) + ".pvd"));
    ASSERT_GE(frames.size(), 2u);
    ASSERT_EQ(frames[0].first, 0.0);
    const vtu_file start = read_vtu(dir / frames[0].second);
    const vtu_file first = read_vtu(dir / frames[1].second);
    for (const expectation& x : c.expected) {
      SCOPED_TRACE(x.array);
      ASSERT_TRUE(first.cell_data.contains(x.array));
      if (x.kind == at_start::left_out) {
        EXPECT_FALSE(start.cell_data.contains(x.array));
        continue;
      }
      ASSERT_TRUE(start.cell_data.contains(x.array));
      const double at_zero = start.cell(x.array).at(0), after = first.cell(x.array).at(0);
      if (x.kind == at_start::value) {
        EXPECT_NEAR(at_zero, x.value, 1e-5 * std::abs(x.value));
      }
      // The first increment changes the state by a strain of 1e-6 only.
      EXPECT_NEAR(at_zero, after, 1e-2 * std::abs(after)) << "after the first increment";
    }
  }
}

// Whether a file holds a number that is not finite ("nan", "inf" in any case).
bool holds_non_finite(const fs::path& file) {
  std::string text = slurp(file);
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

// Every model that derives a start state, at a start stress it cannot derive one from (zero:
// no stress condition; tensile) and without state-variable conditions: a run either stops or
// writes only finite numbers, in the result files and the history tables.
TEST(StartState, UnderivableStartStatesWriteNoNonFiniteNumber) {
  const std::string stress = "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -80., ";
  std::vector<start_case> cases = start_cases();
  cases.push_back({"avisa",
                   "*MECHANICAL=AVISA\n 0.1, 0.02, 1.6, 0.3, 1.0, 1., 2.0, 0.02,\n 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, "
                   "1.0, 0.0\n",
                   " SOIL, OCR, 1.0\n", "VOID_RATIO", {}});
  int finished = 0;
  for (const start_case& base : cases) {
    for (const char* start : {"zero", "tensile"}) {
      start_case c = base;
      c.state.clear();
      const std::string job = std::string(c.job) + "_" + start;
      SCOPED_TRACE(job);
      std::string deck = deck_of(c);
      const std::size_t at = deck.find(stress);
      ASSERT_NE(at, std::string::npos);
      const std::size_t end = deck.find('\n', deck.find('\n', at) + 1);
      deck.replace(at, end + 1 - at,
                   std::string(start) == "zero" ? "" : "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, 10., 10., 10.\n");
      deck.replace(deck.find("*END STEP"), 9, "*OUTPUT, PRINT\n*INTEGRATION POINT, ELSET=SOIL\n S, " + c.outputs + "\n*END STEP");
      const fs::path dir = scratch_directory("start_state_underivable_" + job);
      if (c.material.find("=USER") != std::string::npos) fs::copy_file(USER_MATERIAL_LIBRARY, dir / "user_material.so");
      const run_result r = run_deck(dir, job, deck);
      if (r.status != 0) {
        EXPECT_NE(slurp(dir / (job + ".log")).find("-> ERROR"), std::string::npos) << r.screen;
        continue;
      }
      ++finished;
      for (const fs::path& sub : {dir / (job + "-out"), dir / (job + "-print-out")})
        for (const auto& entry : fs::directory_iterator(sub)) EXPECT_FALSE(holds_non_finite(entry.path())) << entry.path();
    }
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace radide::verify
