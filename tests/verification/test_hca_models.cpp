// High-cycle accumulation through the program: an element under constant stress is loaded
// conventionally in a first step and then takes a packet of cycles in an explicit step, with
// linear elasticity and with SANISAND-2 as the conventional model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include <string>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double C_N1 = 3.4e-4, C_N2 = 0.55, C_ampl = 1.6, eps_ampl_ref = 1e-3;

// The high-cycle constants (after the conventional model's): C_N1, C_N2, C_N3, C_ampl, C_e, ...
std::string hca_constants() {
  return num(C_N1) + ", " + num(C_N2) + ", 6.0E-5, " + num(C_ampl) + ", 0.44, 0., 0.43, 0.\n"
         " 2., 0., 0., 0., 100., 0.87, " + num(eps_ampl_ref) + ", 467., 2.2, 0.46\n 0.32, 0.56\n";
}

struct hca_case {
  const char* keyword;
  std::string constants;  // conventional model's constants, then the high-cycle ones
  bool elastic;           // the recorded amplitude follows from linear elasticity
  const char* name;
  std::string extra = "";  // further lines of the material block
};

class HcaDeck : public ::testing::TestWithParam<hca_case> {};

// Normal strains of the unit cube (displacements of its corner node (1, 1, 1)) in the result
// files with t0 <= time <= t1.
std::vector<std::array<double, 3>> corner_strains(const fs::path& dir, const std::string& job, double t0, double t1) {
  std::vector<std::array<double, 3>> r;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time < t0 - 1e-9 || time > t1 + 1e-9) continue;
    const vtu_file v = read_vtu(dir / file);
    for (std::size_t i = 0; i < static_cast<std::size_t>(v.n_points); ++i)
      if (v.points.at(i, 0) + v.points.at(i, 1) + v.points.at(i, 2) > 2.5)
        r.push_back({v.point("Displacement").at(i, 0), v.point("Displacement").at(i, 1),
                     v.point("Displacement").at(i, 2)});
  }
  return r;
}

TEST_P(HcaDeck, RecordedCycleThenAPacketAtConstantStress) {
  // Step LOAD (implicit) holds the cube at p = 100 and q = 60; step RECORD cycles the top
  // pressure by +-20 in 100 increments and takes the strain amplitude from the recorded turning
  // points; step CYCLES (explicit) applies 100 cycles in ten increments at constant stress:
  // g_A = f_ampl C_N1 ln(1 + C_N2 N).
  const hca_case& hc = GetParam();
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D-RED", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 80.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 80.0, "INSTANT");
  const face_load_text pz = face_pressure(m, side::zmax, "PZ", 140.0, "INSTANT");
  const face_load_text cycle = face_pressure(m, side::zmax, "PC", 20.0, "AMPLITUDE=CYCLE");
  const std::string held = "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" + px.loads + py.loads + pz.loads;
  const std::string output =
      "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO, "
      "CYCLIC_HISTORY, STRAIN_AMPL\n";
  const std::string deck =
      "** Recorded cycle and a packet of cycles at constant stress\n" + m.deck_text() +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=" + hc.keyword + "\n" +
      hc.constants + hc.extra +
      "*IMPLICITHCASTEPS\n LOAD\n*RECORDINGHCASTEPS\n RECORD\n*EXPLICITHCASTEPS\n CYCLES\n*HCACYCLETIME\n 1.0\n"
      "*DENSITY\n 2.0\n*HOURGLASS, SCALING=0.05\n"
      "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -80., -80., -140.\n"
      "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.7\n"
      "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0, 0.25, 1.0, 0.75, -1.0, 1.0, 0.0\n" +
      px.sets + py.sets + pz.sets + cycle.sets + "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + held +
      output + "*END STEP\n*STEP, NAME=RECORD, INC=1000\n*STATIC\n 0.01, 1.0, 0.01, 0.01\n" + held +
      cycle.loads + output + "*END STEP\n*STEP, NAME=CYCLES\n*STATIC\n 10., 100., 1., 10.\n" + held + output +
      "*END STEP\n";
  const std::string job = std::string("hca_packet_") + hc.name;
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const vtu_file v = last_result(dir, job);
  // Elastic strain of +-20 on the top: 2e-3 vertical, -6e-4 lateral. The turning points are
  // recorded one increment (4 % of the pressure) after each peak.
  const double full = std::sqrt(2e-3 * 2e-3 + 2 * 6e-4 * 6e-4);
  const double amplitude = v.cell("mat-strain_ampl").at(0);
  if (hc.elastic) {
    EXPECT_NEAR(amplitude, (1.0 - 4 * 0.01) * full, 0.01 * full);
  } else {
    // The amplitude is half the span of the strain loop of the recording step (normal strains
    // from the corner node (1, 1, 1) of the unit cube in every increment), less the lag of one
    // increment at each turning point (4 % of the load in the elastic case).
    const std::vector<std::array<double, 3>> loop = corner_strains(dir, job, 1.0, 2.0);
    double span = 0.0;
    for (const auto& a : loop)
      for (const auto& b : loop)
        span = std::max(span, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    EXPECT_GT(amplitude, 0.5 * span * 0.90);
    EXPECT_LE(amplitude, 0.5 * span * 1.001);
  }
  const double f_ampl = std::pow(amplitude / eps_ampl_ref, C_ampl);
  EXPECT_NEAR(v.cell("mat-cyclic_history").at(0), f_ampl * C_N1 * std::log(1.0 + C_N2 * 100.0), 1e-6);
  // The stress is held; the accumulated strain compacts the sand.
  EXPECT_NEAR(v.cell("Stress 33").at(0), -140.0, 1e-6);
  EXPECT_LT(v.cell("mat-void_ratio").at(0), 0.7);
  // At constant stress the whole strain of the packet is accumulated strain, in the direction of
  // the flow rule: eps_v / eps_q = (M^2 - eta^2) / (2 eta) with eta = q/p = 0.6 in compression.
  // The corner node (1, 1, 1) moves by the normal strains; the recording ended at zero load.
  vtu_file before{};
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd")))
    if (std::abs(time - 2.0) < 1e-6) before = read_vtu(dir / file);
  ASSERT_EQ(before.n_points, v.n_points);
  std::size_t corner = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(v.n_points); ++i)
    if (v.points.at(i, 0) + v.points.at(i, 1) + v.points.at(i, 2) > 2.5) corner = i;
  double e[3];
  for (int k = 0; k < 3; ++k)
    e[k] = v.point("Displacement").at(corner, k) - before.point("Displacement").at(corner, k);
  const double eps_v = -(e[0] + e[1] + e[2]);
  const double eps_q = 2.0 / 3.0 * std::abs(e[2] - e[0]);
  const double M = 6.0 * std::sin(0.56) / (3.0 - std::sin(0.56)), eta = 0.6;
  EXPECT_NEAR(eps_v / eps_q, (M * M - eta * eta) / (2.0 * eta), 0.01 * (M * M - eta * eta) / (2.0 * eta));
}

INSTANTIATE_TEST_SUITE_P(
    ConventionalModels, HcaDeck,
    ::testing::Values(hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true, "LinearElasticity"},
                      // One recording window over the whole recording step: the same amplitude.
                      hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true,
                               "LinearElasticityOneWindow", "*HCARECORDINGTIME\n 0.0, 1.0\n"},
                      hca_case{"HCA-SANISAND-2",
                               " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, "
                               "3.5, 4., 600.\n " + hca_constants(), false, "Sanisand2"},
                      hca_case{"HCA_SANISAND",
                               " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, "
                               "3.5, 4., 600.\n " + hca_constants(), false, "Sanisand"},
                      hca_case{"HCA_HYPOPLASTICITY",
                               " 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.151, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n " +
                                   hca_constants(), false, "Hypoplasticity"}),
    [](const ::testing::TestParamInfo<hca_case>& i) { return i.param.name; });

}  // namespace
}  // namespace radide::verify
