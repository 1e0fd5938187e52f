// Sand hypoplasticity through the program (keywords HYPOPLASTICITY and HYPO-ISA): one-element
// drained triaxial compression reaching the critical-state stress ratio, and isotropic
// compression from the loosest state following the maximum void ratio curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// A fine sand in kPa, the same for both keywords.
constexpr double phi_c = 0.576, hs = 4.0e6, n_exp = 0.27, ed0 = 0.677, ec0 = 1.054, ei0 = 1.212, R = 1e-4;

struct sand_keyword {
  const char* job;
  const char* keyword;
  std::string props;
  // State variable lines of an intergranular strain fully mobilised in isotropic compression.
  std::string compressed_memory;
};

void PrintTo(const sand_keyword& k, std::ostream* os) { *os << k.job; }

std::string components(const std::string& prefix, double v) {
  std::string s;
  for (const char* c : {"11", "22", "33"}) s += " SOIL, " + prefix + c + ", " + num(v) + "\n";
  return s;
}

const double h_iso = -R / std::sqrt(3.0);  // tension-positive: compression

const sand_keyword keywords[] = {
    {"hypoplasticity", "HYPOPLASTICITY",
     " 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, " + num(ei0 / ec0) + ", 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n",
     components("INT_STRAIN", h_iso)},
    {"hypo_isa", "HYPO-ISA",
     " 0.576, 4.0E6, 0.27, 0.677, 1.054, 1.212, 0.14, 2.5\n 5., 1.0E-4, 0.5, 4.6, 11., 0.5, 100., 0.1\n"
     " 0., 0.3, 1.0, 0., 1.\n",
     components("INT_STRAIN", h_iso) + components("INT_BACK_STRAIN", h_iso / 2)},
};

double ei_of(double p) { return ei0 * std::exp(-std::pow(3.0 * p / hs, n_exp)); }
double ec_of(double p) { return ec0 * std::exp(-std::pow(3.0 * p / hs, n_exp)); }

std::string sand_cube(const mesh_ty& m, const sand_keyword& k, double e0, const std::string& memory) {
  return m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=" + k.keyword +
         "\n" + k.props +
         "*DENSITY\n 2.0\n*HOURGLASS, SCALING=0.05\n"
         "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " +
         num(e0) + "\n" + memory + "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n";
}

std::string controls() { return "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n"; }
// Results every `frequency` increments.
std::string output(int frequency = 1) {
  return "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=" + std::to_string(frequency) +
         "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO\n";
}

struct cell_state {
  double time, p, q, e;
};

std::vector<cell_state> history(const fs::path& dir, const std::string& job) {
  std::vector<cell_state> h;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time == 0.0) continue;
    const vtu_file v = read_vtu(dir / file);
    const double s11 = v.cell("Stress 11").at(0), s22 = v.cell("Stress 22").at(0), s33 = v.cell("Stress 33").at(0);
    h.push_back({time, -(s11 + s22 + s33) / 3.0, std::abs(s33 - s11), v.cell("mat-void_ratio").at(0)});
  }
  return h;
}

class SandHypoplasticityDeck : public testing::TestWithParam<sand_keyword> {};

TEST_P(SandHypoplasticityDeck, DrainedTriaxialCompressionReachesTheCriticalStressRatio) {
  // Lateral stress 100 kept, the top pushed down by 30 % of the height, starting at the critical
  // void ratio: q/p' tends to M = 6 sin(phi_c) / (3 - sin(phi_c)). Fifty increments of 0.6 %
  // axial strain; the run takes about 10 s, most of it the program's own work per increment.
  const sand_keyword& k = GetParam();
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D-RED", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  const std::string job = std::string(k.job) + "_triaxial";
  const std::string deck = "** Drained triaxial compression of sand\n" + sand_cube(m, k, ec_of(100.0), "") + px.sets +
                           py.sets + "*STEP, NAME=SHEAR, INC=10000\n*STATIC\n 0.02, 1.0, 0.00001, 0.02\n"
                           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
                           "*BOUNDARY, AMPLITUDE=RAMP\n ZMAX, U3, -0.3\n" +
                           px.loads + py.loads + controls() + output(25) + "*END STEP\n";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::vector<cell_state> h = history(dir, job);
  ASSERT_FALSE(h.empty());
  const cell_state& end = h.back();
  EXPECT_NEAR(end.time, 1.0, 1e-9);
  const double M = 6.0 * std::sin(phi_c) / (3.0 - std::sin(phi_c));
  EXPECT_NEAR(end.q / end.p, M, 0.02 * M);
  EXPECT_NEAR(end.p - 100.0, end.q / 3.0, 0.01 * end.q);  // drained path: lateral stress 100
}

TEST_P(SandHypoplasticityDeck, IsotropicCompressionFollowsTheMaximumVoidRatio) {
  // From e = ei(100) with the intergranular strain mobilised in compression, all faces loaded to
  // 1 MPa: e stays on ei(p) = ei0 exp(-(3p/hs)^n).
  const sand_keyword& k = GetParam();
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D-RED", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  std::string sets, loads;
  for (side s : {side::xmax, side::ymax, side::zmax}) {
    const std::string name = s == side::xmax ? "PX" : s == side::ymax ? "PY" : "PZ";
    const face_load_text held = face_pressure(m, s, name, 100.0, "INSTANT");
    const face_load_text added = face_pressure(m, s, name + "R", 900.0, "AMPLITUDE=RAMP");
    sets += held.sets + added.sets;
    loads += held.loads + added.loads;
  }
  const std::string job = std::string(k.job) + "_isotropic";
  const std::string deck = "** Isotropic compression of sand\n" + sand_cube(m, k, ei_of(100.0), k.compressed_memory) +
                           sets + "*STEP, NAME=COMPRESS\n*STATIC\n 0.05, 1.0, 0.0001, 0.05\n"
                           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" +
                           loads + controls() + output() + "*END STEP\n";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::vector<cell_state> h = history(dir, job);
  ASSERT_GE(h.size(), 10u);
  EXPECT_GT(h.back().p, 0.99 * 1000.0);
  for (const cell_state& c : h) {
    SCOPED_TRACE(c.time);
    EXPECT_NEAR(c.e, ei_of(c.p), 0.01 * ei_of(c.p));
  }
  EXPECT_LT(h.back().e, h.front().e);
}

INSTANTIATE_TEST_SUITE_P(Keywords, SandHypoplasticityDeck, testing::ValuesIn(keywords),
                         [](const testing::TestParamInfo<sand_keyword>& i) { return std::string(i.param.job); });

}  // namespace
}  // namespace radide::verify
