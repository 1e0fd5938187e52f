// High-cycle accumulation through the program: an element under constant stress is loaded
// conventionally in a first step, records a strain cycle and then takes a packet of cycles in an
// explicit step, with the sand models (linear elasticity, SANISAND, SANISAND-2 and
// hypoplasticity as the conventional model) and the clay models (Modified Cam clay, AVHP, AVISA).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <ostream>
#include <vector>
#include <string>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double C_N1 = 3.4e-4, C_N2 = 0.55, C_ampl = 1.6, eps_ampl_ref = 1e-3;
constexpr double bulk_water = 2.2e6;  // of the pore water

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
  int increments = 10;     // of the packet of 100 cycles
};

void PrintTo(const hca_case& c, std::ostream* os) { *os << c.name; }

class HcaDeck : public ::testing::TestWithParam<hca_case> {};

// The unit cube of one reduced-integration hexahedron held at p = 100 and q = 60 (lateral 80,
// vertical 140) through three steps: LOAD (implicit, time 0 to 1), RECORD (time 1 to 2: the top
// pressure cycled by +-`cycle` in 100 increments; the strain amplitude comes from the recorded
// turning points) and CYCLES (explicit: 100 cycles of duration 1 in `packet_increments`
// increments at constant stress). Every increment writes the displacements, the stresses and the
// listed element variables. The recording increment is `record_dt` of the cycle. A cube `sealed`
// at a void ratio is a saturated u-p element whose water cannot leave it: the loads are total
// stresses, the soil's stresses effective ones.
std::string hca_packet_deck(const std::string& keyword, const std::string& constants, const std::string& extra,
                            const std::string& initial_state, double cycle, int packet_increments,
                            const std::string& variables, double record_dt = 0.01,
                            const std::string& type = "U8-SOLID-3D-RED", double sealed = 0.0) {
  const mesh_ty m = build_block(topology::hex8, type, {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 80.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 80.0, "INSTANT");
  const face_load_text pz = face_pressure(m, side::zmax, "PZ", 140.0, "INSTANT");
  const face_load_text pc = face_pressure(m, side::zmax, "PC", cycle, "AMPLITUDE=CYCLE");
  const std::string held = "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" + px.loads + py.loads + pz.loads;
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U" +
                             std::string(sealed > 0.0 ? ", PW" : "") + "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, " +
                             variables + "\n";
  const std::string dt = num(100.0 / packet_increments);
  const std::string procedure = sealed > 0.0 ? "*TRANSIENT\n" : "*STATIC\n";
  const std::string phases = sealed > 0.0 ? ", PHASES=2" : "";
  const std::string water = sealed > 0.0 ? "*DENSITY\n 2.0, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
                                         "\n*DYNAMICVISCOSITY\n 1.0E-3\n*PERMEABILITY=ISOTROPIC\n 1.0E-12\n"
                                         : "*DENSITY\n 2.0\n";
  const std::string porosity =
      sealed > 0.0 ? "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(sealed) + "\n" : "";
  return "** Recorded cycle and a packet of cycles at constant stress\n" + m.deck_text() +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL" + phases + "\n*MECHANICAL=" + keyword +
         "\n" + constants + extra +
         "*IMPLICITHCASTEPS\n LOAD\n*RECORDINGHCASTEPS\n RECORD\n*EXPLICITHCASTEPS\n CYCLES\n*HCACYCLETIME\n 1.0\n" +
         water + "*HOURGLASS, SCALING=0.05\n" + porosity +
         "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -80., -80., -140.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + initial_state +
         "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0, 0.25, 1.0, 0.75, -1.0, 1.0, 0.0\n" + px.sets + py.sets +
         pz.sets + pc.sets + "*STEP, NAME=LOAD\n" + procedure + " 1.0, 1.0, 0.1, 1.0\n" + held + output +
         "*END STEP\n*STEP, NAME=RECORD, INC=1000\n" + procedure + " " + num(record_dt) + ", 1.0, " + num(record_dt) +
         ", " + num(record_dt) + "\n" + held + pc.loads + output + "*END STEP\n*STEP, NAME=CYCLES, INC=1000\n" +
         procedure + " " + dt + ", 100., " + dt + ", " + dt + "\n" + held + output + "*END STEP\n";
}

// Position of the corner node (1, 1, 1) of the unit cube: it moves by the normal strains.
std::size_t corner_node(const vtu_file& v) {
  std::size_t corner = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(v.n_points); ++i)
    if (v.points.at(i, 0) + v.points.at(i, 1) + v.points.at(i, 2) > 2.5) corner = i;
  return corner;
}

// Half the largest distance between the normal strains of the results of the recording step
// (time 1 to 2): half the span of the strain loop.
double half_loop_span(const fs::path& dir, const std::string& job) {
  std::vector<std::array<double, 3>> loop;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time < 1.0 - 1e-9 || time > 2.0 + 1e-9) continue;
    const vtu_file v = read_vtu(dir / file);
    const vtk_array& u = v.point("Displacement");
    const std::size_t c = corner_node(v);
    loop.push_back({u.at(c, 0), u.at(c, 1), u.at(c, 2)});
  }
  double span = 0.0;
  for (const auto& a : loop)
    for (const auto& b : loop) span = std::max(span, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
  return 0.5 * span;
}

// Normal strains of the cube between two results.
std::array<double, 3> strain_between(const vtu_file& before, const vtu_file& after) {
  const std::size_t c = corner_node(after);
  std::array<double, 3> e{};
  for (int k = 0; k < 3; ++k) e[k] = after.point("Displacement").at(c, k) - before.point("Displacement").at(c, k);
  return e;
}

// Direction of a strain accumulated at eta = q/p = 0.6 in triaxial compression, as the flow rule
// gives it: eps_v / eps_q = (M^2 - eta^2) / (2 eta) with M = 6 sin(phi) / (3 - sin(phi)).
void expect_flow_rule_direction(const std::array<double, 3>& e, double phi) {
  const double eps_v = -(e[0] + e[1] + e[2]);
  const double eps_q = 2.0 / 3.0 * std::abs(e[2] - e[0]);
  const double M = 6.0 * std::sin(phi) / (3.0 - std::sin(phi)), eta = 0.6;
  const double ratio = (M * M - eta * eta) / (2.0 * eta);
  EXPECT_NEAR(eps_v / eps_q, ratio, 0.01 * ratio);
}

TEST_P(HcaDeck, RecordedCycleThenAPacketAtConstantStress) {
  // Step RECORD cycles the top pressure by +-20; step CYCLES applies 100 cycles in ten (or four)
  // increments at constant stress: g_A = f_ampl C_N1 ln(1 + C_N2 N), whatever the increment.
  const hca_case& hc = GetParam();
  const std::string job = std::string("hca_packet_") + hc.name;
  const std::string deck = hca_packet_deck(hc.keyword, hc.constants, hc.extra, " SOIL, VOID_RATIO, 0.7\n", 20.0,
                                           hc.increments,
                                           "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL");
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const vtu_file v = last_result(dir, job);
  // Elastic strain of +-20 on the top: 2e-3 vertical, -6e-4 lateral. The peaks of the cycle
  // fall on recording increments, and the turning points are the strains at the peaks.
  const double full = std::sqrt(2e-3 * 2e-3 + 2 * 6e-4 * 6e-4);
  const double amplitude = v.cell("mat-strain_ampl").at(0);
  if (hc.elastic) {
    EXPECT_NEAR(amplitude, full, 1e-5 * full);
  } else {
    // Half the span of the strain loop of the recording step (the loop of a plastic model
    // drifts a little, so the span of all its results is a little larger).
    const double half_span = half_loop_span(dir, job);
    EXPECT_GT(amplitude, 0.985 * half_span);
    EXPECT_LE(amplitude, 1.001 * half_span);
  }
  const double f_ampl = std::pow(amplitude / eps_ampl_ref, C_ampl);
  EXPECT_NEAR(v.cell("mat-cyclic_history").at(0), f_ampl * C_N1 * std::log(1.0 + C_N2 * 100.0), 1e-6);
  // The stress is held; the accumulated strain compacts the sand.
  EXPECT_NEAR(v.cell("Stress 33").at(0), -140.0, 1e-6);
  EXPECT_LT(v.cell("mat-void_ratio").at(0), 0.7);
  // At constant stress the whole strain of the packet is accumulated strain, in the direction of
  // the flow rule; the recording ended at zero cyclic load.
  const vtu_file before = result_at(dir, job, 2.0);
  ASSERT_EQ(before.n_points, v.n_points);
  expect_flow_rule_direction(strain_between(before, v), 0.56);
}

INSTANTIATE_TEST_SUITE_P(
    ConventionalModels, HcaDeck,
    ::testing::Values(hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true, "LinearElasticity"},
                      // One recording window over the whole recording step: the same amplitude.
                      hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true,
                               "LinearElasticityOneWindow", "*HCARECORDINGTIME\n 0.0, 1.0\n"},
                      // The adaptive amplitude's history through its reference point (no update is
                      // due: the recorded amplitude holds), in ten and in four increments.
                      hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true,
                               "LinearElasticityAdaptive", "*ADAPTIVESTRAINAMPL, FREQUENCY=1000000\n"},
                      hca_case{"HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), true,
                               "LinearElasticityAdaptiveCoarse", "*ADAPTIVESTRAINAMPL, FREQUENCY=1000000\n", 4},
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

// A locally undrained soil (its own pore water: K_w of hypoplasticity, Modified Cam clay and AVHP,
// BULK_WATER of SANISAND-2) against the drained soil in a sealed saturated element (water of the
// same bulk modulus) through the three steps: the explicit packet, too, turns the accumulated
// volumetric strain into pore pressure at constant total volume, so both strain alike and build
// the same pore pressure (the element's at its nodes, the soil's in its state variable).
struct undrained_case {
  const char* keyword;
  std::string local, drained;  // the constants with and without the pore water
  std::string extra;           // further lines of the local material block
  std::string initial_state;
  double void_ratio;
  const char* pore_pressure;   // the state variable of the soil's pore pressure
  const char* name;
};

void PrintTo(const undrained_case& c, std::ostream* os) { *os << c.name; }

class HcaUndrained : public ::testing::TestWithParam<undrained_case> {};

TEST_P(HcaUndrained, PacketOfALocallyUndrainedSoilAsInASealedElement) {
  const undrained_case& uc = GetParam();
  const std::string variables = "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL";
  const std::string job = std::string("hca_undrained_") + uc.name;
  const fs::path dir = scratch_directory(job), sealed_dir = scratch_directory(job + "_sealed");
  const run_result r = run_deck(dir, job, hca_packet_deck(uc.keyword, uc.local, uc.extra, uc.initial_state, 20.0, 10,
                                                          variables + ", " + uc.pore_pressure, 0.01, "U8-SOLID-3D"));
  ASSERT_EQ(r.status, 0) << r.screen;
  const run_result rs = run_deck(sealed_dir, job + "_sealed",
                                 hca_packet_deck(uc.keyword, uc.drained, "", uc.initial_state, 20.0, 10, variables,
                                                 0.01, "U8P8-SAT-3D", uc.void_ratio));
  ASSERT_EQ(rs.status, 0) << rs.screen;
  const vtu_file v = last_result(dir, job), vs = last_result(sealed_dir, job + "_sealed");
  const std::array<double, 3> e = strain_between(result_at(dir, job, 2.0), v);
  const std::array<double, 3> es = strain_between(result_at(sealed_dir, job + "_sealed", 2.0), vs);
  // The packet strains the soil (lateral extension, vertical compression) at constant volume.
  ASSERT_LT(e[2], -1e-6);
  EXPECT_GT(e[0], 0.0);
  EXPECT_NEAR(e[0] + e[1] + e[2], 0.0, 0.02 * std::abs(e[2]));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], es[k], 1e-3 * std::abs(e[2])) << "component " << k;
  const std::string pw = "mat-" + std::string(uc.pore_pressure);
  std::string lower;
  for (char ch : pw) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const double pw_local = v.cell(lower).at(0), pw_sealed = vs.point("Pore water pressure").at(0, 0);
  EXPECT_GT(pw_sealed, 0.1);
  EXPECT_NEAR(pw_local, pw_sealed, 2e-3 * pw_sealed);
  // The local soil carries the held total stress, the sealed element's soil the effective one.
  EXPECT_NEAR(v.cell("Stress 33").at(0), -140.0, 1e-6);
  EXPECT_NEAR(vs.cell("Stress 33").at(0), -140.0 + pw_sealed, 2e-3 * pw_sealed);
  EXPECT_NEAR(v.cell("mat-cyclic_history").at(0), vs.cell("mat-cyclic_history").at(0),
              1e-4 * vs.cell("mat-cyclic_history").at(0));
}

struct recording_case {
  double dt;         // recording increment, a fraction of the cycle
  double sampled;    // the sampled peak of the triangular cycle, a fraction of its peak
  bool simple;       // the scalar amplitude (SIMPLE_EPS_AMPL) in place of the span method
  const char* name;
};

void PrintTo(const recording_case& c, std::ostream* os) { *os << c.name; }

class HcaRecording : public ::testing::TestWithParam<recording_case> {};

TEST_P(HcaRecording, AmplitudeIsTheLoopsAtEveryPoint) {
  // One fully integrated hexahedron (eight points with the same strain history) records a
  // triangular cycle of the top pressure, +-20, in increments of dt. The loop's half span is the
  // elastic strain of 20 (2e-3 vertical, -6e-4 lateral); where no increment ends at the peak
  // (dt = 0.02: the increment around it starts and ends at 96 % of it) the sampled peak is the
  // recorded turning point. A point that recorded another amplitude would move the element's
  // mean and, in the packet, strain unevenly and so shear the element.
  const recording_case& rc = GetParam();
  const std::string job = std::string("hca_recording_") + rc.name;
  const std::string extra = rc.simple ? "*OPTIONAL MECHANICAL PARAMETER\n SIMPLE_EPS_AMPL, 1.\n" : "";
  const std::string deck =
      hca_packet_deck("HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), extra, " SOIL, VOID_RATIO, 0.7\n",
                      20.0, 10, "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL", rc.dt, "U8-SOLID-3D");
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const double full = std::sqrt(2e-3 * 2e-3 + 2 * 6e-4 * 6e-4);
  const vtu_file recorded = result_at(dir, job, 2.0);
  EXPECT_NEAR(recorded.cell("mat-strain_ampl").at(0), rc.sampled * full, 1e-5 * full);
  const vtu_file v = last_result(dir, job);
  EXPECT_NEAR(v.cell("mat-strain_ampl").at(0), rc.sampled * full, 1e-5 * full);
  for (const char* shear : {"Stress 12", "Stress 13", "Stress 23"}) EXPECT_NEAR(v.cell(shear).at(0), 0.0, 1e-6) << shear;
  // The packet strains the cube evenly: the corner moves by the strain of the cube.
  const vtu_file before = result_at(dir, job, 2.0);
  const std::array<double, 3> e = strain_between(before, v);
  EXPECT_NEAR(e[0], e[1], 1e-9 + 1e-6 * std::abs(e[0]));
  expect_flow_rule_direction(e, 0.56);
}

INSTANTIATE_TEST_SUITE_P(RecordingIncrements, HcaRecording,
                         ::testing::Values(recording_case{0.025, 1.0, false, "Quarter"},
                                           recording_case{0.01, 1.0, false, "Hundredth"},
                                           recording_case{0.005, 1.0, false, "TwoHundredth"},
                                           recording_case{0.02, 0.96, false, "PeakInsideAnIncrement"},
                                           recording_case{0.01, 1.0, true, "ScalarAmplitude"},
                                           recording_case{0.02, 0.96, true, "ScalarPeakInsideAnIncrement"}),
                         [](const ::testing::TestParamInfo<recording_case>& i) { return i.param.name; });

// The deck's steps, each from its "*STEP, NAME=<name>" line to its "*END STEP" line.
std::string step_block(const std::string& deck, const std::string& name) {
  const std::size_t from = deck.find("*STEP, NAME=" + name);
  const std::size_t to = deck.find("*END STEP\n", from);
  return deck.substr(from, to + std::string("*END STEP\n").size() - from);
}

TEST(HcaSubmodel, MasterPacketTakesTheAmplitudeOfASubmodelRecording) {
  // The master runs LOAD and then the packet CYCLES; at the start of the packet its *SUBMODEL
  // runs the built radide_submodel on master_submodel.inp, which takes the master state, records
  // one cycle of +-5 in its step RECORD and writes its restart set. The master reads the
  // recorded strain amplitude back into its points: the loop's half span (below the cap of
  // 1e-3 on amplitudes read back).
  const std::string full_deck = hca_packet_deck("HCA_LINEAR_ELASTICITY", " 1.0E4, 0.3, " + hca_constants(), "",
                                                " SOIL, VOID_RATIO, 0.7\n", 5.0, 10,
                                                "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL");
  const std::string model = full_deck.substr(0, full_deck.find("*STEP, NAME=LOAD"));
  const std::string load = step_block(full_deck, "LOAD"), record = step_block(full_deck, "RECORD");
  std::string cycles = step_block(full_deck, "CYCLES");
  const std::string master_cycles =
      std::string(cycles).insert(cycles.find("*END STEP"), "*SUBMODEL, STATEV, FREQUENCY=1000\n");
  const std::string sub_record = std::string(record).insert(record.find("*END STEP"), "*RESTARTWRITE\n");
  const fs::path dir = scratch_directory("hca_submodel");
  std::ofstream(dir / "master_submodel.inp") << "*RESTARTREAD, STEP=2, SUBMODEL\n" + model + load + cycles + sub_record;
  const run_result r = run_deck(dir, "master", model + load + master_cycles);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / "master.log");
  // The submodel ran once, at the start of the packet, and recorded the whole cycle.
  EXPECT_TRUE(fs::exists(dir / "master_submodel_0.log"));
  EXPECT_FALSE(fs::exists(dir / "master_submodel_1.log"));
  const double full = std::sqrt(5e-4 * 5e-4 + 2 * 1.5e-4 * 1.5e-4);
  const vtu_file v = last_result(dir, "master");
  EXPECT_NEAR(v.cell("mat-strain_ampl").at(0), full, 1e-5 * full);
  // The packet accumulates strain with it at the held stress.
  EXPECT_GT(v.cell("mat-cyclic_history").at(0), 0.0);
  EXPECT_NEAR(v.cell("Stress 33").at(0), -140.0, 1e-6);
  EXPECT_LT(v.cell("mat-void_ratio").at(0), 0.7);
}

// The adaptive amplitude over one and over two explicit steps. The unit cube is held at the
// critical stress ratio (p = 100, q = M p; the accumulated strain is purely deviatoric, so the
// void ratio, f_p, f_Y and f_e stay constant) with a given amplitude (HCA_LINEAR_ELASTICITY's
// probe stiffness then stays the reference one, and so does the amplitude): g_A = f_ampl C_N1
// ln(1 + C_N2 N) with N the cycles of the analysis, and the strain accumulated is g_A f_p f_Y f_e
// (C_N3 = 0), whether the 1,000 cycles come in one step or in two and however often the
// amplitude is updated.
struct adaptive_case {
  int steps;          // 1: one step of 1,000 cycles; 2: two of 500
  const char* extra;  // the adaptive amplitude's line, or none
  const char* name;
};

void PrintTo(const adaptive_case& c, std::ostream* os) { *os << c.name; }

class HcaAdaptive : public ::testing::TestWithParam<adaptive_case> {};

TEST_P(HcaAdaptive, CyclicHistoryGoesOnAcrossExplicitSteps) {
  const adaptive_case& ac = GetParam();
  constexpr double phi = 0.56, amplitude = 5e-4;
  const double M = 6.0 * std::sin(phi) / (3.0 - std::sin(phi)), lateral = 100.0 - M * 100.0 / 3.0,
               vertical = 100.0 + 2.0 * M * 100.0 / 3.0;
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D-RED", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", lateral, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", lateral, "INSTANT");
  const face_load_text pz = face_pressure(m, side::zmax, "PZ", vertical, "INSTANT");
  const std::string held = "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n" + px.loads + py.loads + pz.loads +
                           "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, "
                           "CYCLIC_HISTORY, CYCLIC_HISTORY0, STRAIN_AMPL, FP, FY, FE\n";
  const int cycles = 1000 / ac.steps;
  std::string steps, names, times;
  for (int k = 1; k <= ac.steps; ++k) {
    const std::string name = "C" + std::to_string(k), dt = num(cycles / 50.0);
    names += (k > 1 ? ", " : " ") + name;
    times += k > 1 ? ", 1.0" : " 1.0";
    steps += "*STEP, NAME=" + name + ", INC=1000\n*STATIC\n " + dt + ", " + num(cycles) + ", " + dt + ", " + dt + "\n" +
             held + "*END STEP\n";
  }
  // C_N3 = 0: no linear part.
  const std::string constants = " 1.0E4, 0.3, " + num(C_N1) + ", " + num(C_N2) + ", 0., " + num(C_ampl) +
                                ", 0.44, 0., 0.43, 0.\n 2., 0., 0., 0., 100., 0.87, " + num(eps_ampl_ref) +
                                ", 467., 2.2, 0.46\n 0.32, " + num(phi) + "\n";
  const std::string deck = m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
                           "*MECHANICAL=HCA_LINEAR_ELASTICITY\n" + constants + ac.extra +
                           "*IMPLICITHCASTEPS\n LOAD\n*EXPLICITHCASTEPS\n" + names + "\n*HCACYCLETIME\n" + times +
                           "\n*DENSITY\n 2.0\n*HOURGLASS, SCALING=0.05\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " +
                           num(-lateral) + ", " + num(-lateral) + ", " + num(-vertical) +
                           "\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.7\n SOIL, STRAIN_AMPL, " +
                           num(amplitude) + "\n" + px.sets + py.sets + pz.sets +
                           "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" + held + "*END STEP\n" + steps;
  const std::string job = std::string("hca_adaptive_") + ac.name;
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const vtu_file before = result_at(dir, job, 1.0);
  const double f_ampl = std::pow(amplitude / eps_ampl_ref, C_ampl);
  int results = 0;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time < 1.0 + 1e-9) continue;
    ++results;
    // Step times restart at each step: the analysis' time is 1 + the cycles so far.
    const double N = time - 1.0;
    const vtu_file v = read_vtu(dir / file);
    const double g_A = v.cell("mat-cyclic_history").at(0);
    const double closed = f_ampl * C_N1 * std::log(1.0 + C_N2 * N);
    EXPECT_NEAR(v.cell("mat-strain_ampl").at(0), amplitude, 1e-9) << "N = " << N;
    EXPECT_NEAR(g_A, closed, 1e-5 * closed) << "N = " << N;
    // The strain of the packets so far, deviatoric, is all accumulated strain.
    const std::array<double, 3> e = strain_between(before, v);
    const double size = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    const double factors = v.cell("mat-fp").at(0) * v.cell("mat-fy").at(0) * v.cell("mat-fe").at(0);
    EXPECT_NEAR(size, g_A * factors, 1e-4 * g_A * factors) << "N = " << N;
    EXPECT_NEAR(e[0] + e[1] + e[2], 0.0, 1e-3 * size);
  }
  EXPECT_EQ(results, 50 * ac.steps);
  // At the end of a step the reference point of the history is the step's end.
  const vtu_file last = last_result(dir, job);
  EXPECT_NEAR(last.cell("mat-cyclic_history0").at(0), last.cell("mat-cyclic_history").at(0), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    AdaptiveAmplitude, HcaAdaptive,
    ::testing::Values(adaptive_case{1, "", "OneStep"}, adaptive_case{2, "", "TwoSteps"},
                      adaptive_case{1, "*ADAPTIVE STRAIN AMPL, FREQUENCY=1\n", "OneStepUpdatedEveryIncrement"},
                      adaptive_case{2, "*ADAPTIVE STRAIN AMPL, FREQUENCY=1\n", "TwoStepsUpdatedEveryIncrement"},
                      adaptive_case{2, "*ADAPTIVE STRAIN AMPL, FREQUENCY=3\n", "TwoStepsUpdatedEveryThird"}),
    [](const ::testing::TestParamInfo<adaptive_case>& i) { return i.param.name; });

// High-cycle accumulation of clay. The fourteen constants after the conventional model's: C_N1,
// C_N2, C_N3, C_ampl, C_e, C_OCR, C_eta, p_ref, e_max, eps_ampl_ref, nu, phi_c, kappa, lambda.
constexpr double clay_C_N3 = 6.0E-5, clay_C_e = 0.5, clay_C_OCR = 0.5, clay_C_eta = 1.0, clay_e_max = 2.0;
constexpr double clay_phi_c = 0.4363323129985824;  // 25 degrees

std::string hca_clay_constants(double phi_c = clay_phi_c) {
  return num(C_N1) + ", " + num(C_N2) + ", " + num(clay_C_N3) + ", " + num(C_ampl) + ", " + num(clay_C_e) + ", " +
         num(clay_C_OCR) + ", " + num(clay_C_eta) + ", 100.\n " + num(clay_e_max) + ", " + num(eps_ampl_ref) +
         ", 0.3, " + num(phi_c) + ", 0.02, 0.1\n";
}

double clay_f_e(double e) {
  const double d = clay_C_e - clay_e_max;
  return (clay_C_e - e) * (clay_C_e - e) / (1.0 + e) * (1.0 + clay_e_max) / (d * d);
}

struct hca_clay_case {
  const char* keyword;
  std::string constants;      // conventional model's constants, then the high-cycle ones
  std::string initial_state;  // lines of *INITIAL CONDITIONS, TYPE=STATEVARIABLES
  double cycle;               // amplitude of the top pressure in the recording step
  const char* name;
  int increments = 20;        // of the packet of 100 cycles
  std::string extra = "";     // further lines of the material block
};

void PrintTo(const hca_clay_case& c, std::ostream* os) { *os << c.name; }

class HcaClayDeck : public ::testing::TestWithParam<hca_clay_case> {};

TEST_P(HcaClayDeck, PacketOfCyclesAccumulatesStrainAtConstantStress) {
  // At constant stress the whole strain of the packet (100 cycles in 20 or 4 increments) is
  // accumulated strain: |eps_acc| = f_eta f_e f_OCR (g_A + f_ampl C_N1 C_N3 N) in the direction of
  // the flow rule, with f_ampl = (eps_ampl / eps_ampl_ref)^C_ampl, f_eta = exp(C_eta eta / M),
  // f_OCR = exp(-C_OCR (OCR - 1)), f_e = (C_e - e)^2 / (1 + e) (1 + e_max) / (C_e - e_max)^2 and
  // the cyclic history g_A growing ever slower with the cycles. Without a cycle nothing
  // accumulates.
  const hca_clay_case& hc = GetParam();
  const std::string job = std::string("hca_clay_packet_") + hc.name;
  const std::string deck = hca_packet_deck(hc.keyword, hc.constants, hc.extra, hc.initial_state, hc.cycle,
                                           hc.increments,
                                           "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL, FAMPL, FETA, FE, FOCR, OCR");
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const vtu_file before = result_at(dir, job, 2.0);
  std::vector<vtu_file> packet;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd")))
    if (time > 2.0 + 1e-6) packet.push_back(read_vtu(dir / file));
  ASSERT_GT(before.n_points, 0);
  ASSERT_EQ(packet.size(), static_cast<std::size_t>(hc.increments));
  const vtu_file& v = packet.back();
  const std::array<double, 3> e = strain_between(before, v);
  const double amplitude = v.cell("mat-strain_ampl").at(0);
  const double g_A = v.cell("mat-cyclic_history").at(0);
  EXPECT_NEAR(v.cell("Stress 33").at(0), -140.0, 1e-6);
  EXPECT_NEAR(v.cell("Stress 11").at(0), -80.0, 1e-6);
  if (hc.cycle == 0.0) {
    EXPECT_EQ(amplitude, 0.0);
    EXPECT_EQ(g_A, 0.0);
    for (double d : e) EXPECT_NEAR(d, 0.0, 1e-12);
    return;
  }
  // Half the span of the recorded strain loop.
  const double half_span = half_loop_span(dir, job);
  EXPECT_NEAR(amplitude, half_span, 2e-3 * half_span);
  // Result files carry six significant digits.
  constexpr double digits = 1e-5;
  const double f_ampl = std::pow(amplitude / eps_ampl_ref, C_ampl);
  EXPECT_NEAR(v.cell("mat-fampl").at(0), f_ampl, digits * f_ampl);
  // The cyclic history follows f_ampl C_N1 ln(1 + C_N2 N) at the end of every increment,
  // whatever the increment: each packet takes the mean rate of its cycles.
  const double dN = 100.0 / hc.increments;
  for (std::size_t k = 0; k < packet.size(); ++k) {
    const double N = dN * static_cast<double>(k + 1);
    const double closed = f_ampl * C_N1 * std::log(1.0 + C_N2 * N);
    EXPECT_NEAR(packet[k].cell("mat-cyclic_history").at(0), closed, digits * closed) << "N = " << N;
  }
  // The factors of the held stress (eta = q / p = 0.6) and of the overconsolidation.
  const double Mc = 6.0 * std::sin(clay_phi_c) / (3.0 - std::sin(clay_phi_c));
  const double f_eta = std::exp(clay_C_eta * 0.6 / Mc);
  EXPECT_NEAR(v.cell("mat-feta").at(0), f_eta, digits * f_eta);
  const double ocr = v.cell("mat-ocr").at(0);
  EXPECT_GE(ocr, 1.0);
  const double f_ocr = std::exp(-clay_C_OCR * (ocr - 1.0));
  EXPECT_NEAR(v.cell("mat-focr").at(0), f_ocr, digits * f_ocr);
  const double e0 = before.cell("mat-void_ratio").at(0), e1 = v.cell("mat-void_ratio").at(0);
  // f_e of the void ratio at the start of the last increment.
  const double e_last = packet[packet.size() - 2].cell("mat-void_ratio").at(0);
  EXPECT_NEAR(v.cell("mat-fe").at(0), clay_f_e(e_last), 1e-4 * clay_f_e(e1));
  // Size of the accumulated strain (the norm of the normal strains; f_e changes by far less than
  // 1 % over the packet).
  const double norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const double expected = f_eta * f_ocr * clay_f_e(0.5 * (e0 + e1)) * (g_A + f_ampl * C_N1 * clay_C_N3 * 100.0);
  EXPECT_NEAR(norm, expected, 0.01 * expected);
  // The clay compacts, by the volumetric strain, in the direction of the flow rule.
  EXPECT_LT(e1, e0);
  EXPECT_NEAR(e1 - e0, (1.0 + e0) * (e[0] + e[1] + e[2]), 0.01 * std::abs(e1 - e0) + digits * e0);
  expect_flow_rule_direction(e, clay_phi_c);
}

// Modified Cam clay with its preconsolidation pressure at twice the ellipse through the held
// stress (OCR 2: elastic cycles); the visco-hypoplastic clays start at OCR 2 as well.
const std::string mcc_constants = " 0.3, 0.02, 0.1, " + num(clay_phi_c) + ", 0.\n ";
const std::string mcc_state =
    " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, " +
    num(2.0 * (100.0 + 3600.0 / (100.0 * std::pow(6.0 * std::sin(clay_phi_c) / (3.0 - std::sin(clay_phi_c)), 2)))) +
    "\n";

INSTANTIATE_TEST_SUITE_P(
    ClayModels, HcaClayDeck,
    ::testing::Values(
        hca_clay_case{"HCA_CLAY_MCC", mcc_constants + hca_clay_constants(), mcc_state, 20.0, "Mcc"},
        hca_clay_case{"HCA_CLAY_MCC", mcc_constants + hca_clay_constants(), mcc_state, 20.0, "MccCoarse", 4},
        // The adaptive amplitude without a due update: the same history.
        hca_clay_case{"HCA_CLAY_MCC", mcc_constants + hca_clay_constants(), mcc_state, 20.0, "MccAdaptiveCoarse", 4,
                      "*ADAPTIVESTRAINAMPL, FREQUENCY=1000000\n"},
        hca_clay_case{"HCA_CLAY_MCC", mcc_constants + hca_clay_constants(), mcc_state, 0.0, "MccWithoutCycles"},
        hca_clay_case{"HCA_CLAY_AVHP",
                      " 1.2, 0.1, 0.02, 0.05, 1e-6, " + num(clay_phi_c) + ", 0.0, 2.0, 0.5, 0.0\n " +
                          hca_clay_constants(),
                      " SOIL, OCR, 2.0\n", 20.0, "Avhp"},
        hca_clay_case{"HCA_CLAY_AVHP",
                      " 1.2, 0.1, 0.02, 0.05, 1e-6, " + num(clay_phi_c) + ", 0.0, 2.0, 0.5, 0.0\n " +
                          hca_clay_constants(),
                      " SOIL, OCR, 2.0\n", 20.0, "AvhpCoarse", 4},
        hca_clay_case{"HCA_CLAY_AVISA",
                      " 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02,\n 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1.0, 0.0\n " +
                          hca_clay_constants(),
                      " SOIL, OCR, 2.0\n", 20.0, "Avisa"},
        hca_clay_case{"HCA_CLAY_AVISA",
                      " 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02,\n 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1.0, 0.0\n " +
                          hca_clay_constants(),
                      " SOIL, OCR, 2.0\n", 20.0, "AvisaCoarse", 4}),
    [](const ::testing::TestParamInfo<hca_clay_case>& i) { return i.param.name; });

// The clay's adaptive amplitude, updated in every increment, over one explicit step of 100 cycles
// and over two of 50: the cyclic history goes on from the first step's cycles, so both end alike
// (the second step takes its reference stiffness afresh at its start, at the void ratio then).
TEST(HcaClayAdaptive, TwoExplicitStepsAccumulateAsOne) {
  const std::string one = hca_packet_deck("HCA_CLAY_MCC", mcc_constants + hca_clay_constants(),
                                          "*ADAPTIVESTRAINAMPL, FREQUENCY=1\n", mcc_state, 20.0, 10,
                                          "VOID_RATIO, CYCLIC_HISTORY, STRAIN_AMPL");
  const std::string cycles = step_block(one, "CYCLES");
  std::string half = cycles;
  half.replace(half.find(", 100., "), 8, ", 50., ");
  std::string first = half, second = half;
  first.replace(first.find("NAME=CYCLES"), 11, "NAME=C1");
  second.replace(second.find("NAME=CYCLES"), 11, "NAME=C2");
  std::string two = one.substr(0, one.find("*STEP, NAME=CYCLES")) + first + second;
  const std::string packet_steps = "*EXPLICITHCASTEPS\n CYCLES\n*HCACYCLETIME\n 1.0\n";
  two.replace(two.find(packet_steps), packet_steps.size(), "*EXPLICITHCASTEPS\n C1\n C2\n*HCACYCLETIME\n 1.0, 1.0\n");
  const fs::path dir = scratch_directory("hca_clay_adaptive");
  const run_result r1 = run_deck(dir, "one", one);
  ASSERT_EQ(r1.status, 0) << r1.screen << slurp(dir / "one.log");
  const run_result r2 = run_deck(dir, "two", two);
  ASSERT_EQ(r2.status, 0) << r2.screen << slurp(dir / "two.log");
  const vtu_file v1 = last_result(dir, "one"), v2 = last_result(dir, "two");
  const double g1 = v1.cell("mat-cyclic_history").at(0);
  ASSERT_GT(g1, 1e-4);
  EXPECT_NEAR(v2.cell("mat-cyclic_history").at(0), g1, 1e-4 * g1);
  const std::array<double, 3> e1 = strain_between(result_at(dir, "one", 2.0), v1);
  const std::array<double, 3> e2 = strain_between(result_at(dir, "two", 2.0), v2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(e2[k], e1[k], 1e-3 * std::abs(e1[2])) << "component " << k;
}

// HCA_CLAY_MCC whose Modified Cam clay has another friction angle (its constant 4) than the
// accumulation (phi_c, constant 17): the OCR is the Cam clay's p'c / p'e, p'e = p + q^2 / (M^2 p)
// with the Cam clay's M, in the implicit step, through the packet and in an implicit step after
// it, and f_OCR = exp(-C_OCR (OCR - 1)) in the packet. The cycles (+-20 on the top) stay inside
// the yield surface (p'c = 400), so the OCR of the held stress stays.
struct ocr_case {
  double phi_mcc, phi_c;
  const char* name;
};

void PrintTo(const ocr_case& c, std::ostream* os) { *os << c.name; }

class HcaClayOcr : public ::testing::TestWithParam<ocr_case> {};

TEST_P(HcaClayOcr, OneOcrThroughImplicitExplicitAndImplicitSteps) {
  const ocr_case& oc = GetParam();
  constexpr double pc = 400.0;
  std::string deck = hca_packet_deck("HCA_CLAY_MCC", " 0.3, 0.02, 0.1, " + num(oc.phi_mcc) + ", 0.\n " +
                                                         hca_clay_constants(oc.phi_c),
                                     "", " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, " + num(pc) + "\n", 20.0, 10,
                                     "OCR, FOCR");
  std::string after = step_block(deck, "LOAD");
  after.replace(after.find("NAME=LOAD"), 9, "NAME=AFTER");
  deck.replace(deck.find("*IMPLICITHCASTEPS\n LOAD\n"), 23, "*IMPLICITHCASTEPS\n LOAD\n AFTER\n");
  deck += after;
  const std::string job = std::string("hca_clay_ocr_") + oc.name;
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const double M = 6.0 * std::sin(oc.phi_mcc) / (3.0 - std::sin(oc.phi_mcc));
  const double ocr = pc / (100.0 + 60.0 * 60.0 / (M * M * 100.0));
  int packet = 0, implicit = 0;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    // The held stress: the end of LOAD, the packet and AFTER (not the cycles of RECORD).
    if (time < 1.0 - 1e-9 || (time > 1.0 + 1e-9 && time < 2.0 - 1e-9)) continue;
    const vtu_file v = read_vtu(dir / file);
    EXPECT_NEAR(v.cell("mat-ocr").at(0), ocr, 1e-5 * ocr) << "time " << time;
    if (time > 2.0 + 1e-9 && time < 102.0 + 1e-9) {
      ++packet;
      EXPECT_NEAR(v.cell("mat-focr").at(0), std::exp(-clay_C_OCR * (ocr - 1.0)), 1e-5) << "time " << time;
    } else {
      ++implicit;
    }
  }
  EXPECT_EQ(packet, 10);
  EXPECT_GE(implicit, 3);
}

INSTANTIATE_TEST_SUITE_P(ClayModels, HcaClayOcr,
                         ::testing::Values(ocr_case{0.70, 0.5, "SteeperCamClay"},
                                           ocr_case{0.5, 0.70, "FlatterCamClay"}),
                         [](const ::testing::TestParamInfo<ocr_case>& i) { return i.param.name; });

// The sands and the clays with and without their own pore water (K_w of the conventional model,
// BULK_WATER of SANISAND-2).
std::string mcc_constants_with_water(double K_w) {
  return " 0.3, 0.02, 0.1, " + num(clay_phi_c) + ", " + num(K_w) + "\n " + hca_clay_constants();
}
constexpr double avhp_e = 1.0327373;
std::string avhp_constants_with_water(double K_w) {
  return " 1.2, 0.1, 0.02, 0.05, 1e-6, " + num(clay_phi_c) + ", 0.0, 2.0, 0.5, " + num(K_w) + "\n " +
         hca_clay_constants();
}
const std::string hypoplastic_sand =
    " 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.151, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., ";
const std::string sanisand_2_sand =
    " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n ";
INSTANTIATE_TEST_SUITE_P(
    LocalPoreWater, HcaUndrained,
    ::testing::Values(
        undrained_case{"HCA_HYPOPLASTICITY", hypoplastic_sand + num(bulk_water) + "\n " + hca_constants(),
                       hypoplastic_sand + "0.\n " + hca_constants(), "", " SOIL, VOID_RATIO, 0.7\n", 0.7,
                       "STRESS-PW", "Hypoplasticity"},
        undrained_case{"HCA-SANISAND-2", sanisand_2_sand + hca_constants(), sanisand_2_sand + hca_constants(),
                       "*OPTIONAL MECHANICAL PARAMETER\n BULK_WATER, " + num(bulk_water) + "\n",
                       " SOIL, VOID_RATIO, 0.7\n", 0.7, "STRESS-PW", "Sanisand2"},
        undrained_case{"HCA_CLAY_MCC", mcc_constants_with_water(bulk_water), mcc_constants_with_water(0.0), "",
                       mcc_state, 1.0, "PW", "Mcc"},
        // AVHP's K_w is the mixture's stiffness, that of the water over the porosity at its void
        // ratio (the model's at OCR 2 under the held stress).
        undrained_case{"HCA_CLAY_AVHP", avhp_constants_with_water(bulk_water * (1.0 + avhp_e) / avhp_e),
                       avhp_constants_with_water(0.0), "", " SOIL, OCR, 2.0\n", avhp_e, "PW", "Avhp"}),
    [](const ::testing::TestParamInfo<undrained_case>& i) { return i.param.name; });

// A locally undrained soil from the analysis' first increment: the unit cube, laterally confined,
// at an isotropic 100 takes a further 30 on its top in ten increments of its first step. Sealed,
// the pore water takes the compression: p_w = -K tr(eps), K = K_w (1 + e) / e the water's
// stiffness over the porosity (AVHP: its K_w is the mixture's already), almost all of the 30,
// and the soil's effective stress the rest; no increment is drained.
struct sealed_case {
  const char* keyword;
  std::string constants;
  std::string extra;  // further lines of the material block
  std::string initial_state;
  double void_ratio;  // 0: the water's stiffness is the mixture's
  double K;           // the given bulk modulus
  const char* pore_pressure;
  const char* name;
};

void PrintTo(const sealed_case& c, std::ostream* os) { *os << c.name; }

class LocallyUndrained : public ::testing::TestWithParam<sealed_case> {};

TEST_P(LocallyUndrained, FirstIncrementIsSealed) {
  const sealed_case& sc = GetParam();
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text held = face_pressure(m, side::zmax, "PZ", 100.0, "INSTANT");
  const face_load_text added = face_pressure(m, side::zmax, "PA", 30.0, "RAMP");
  const std::string deck =
      m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=" + sc.keyword +
      "\n" + sc.constants + sc.extra + "*DENSITY\n 2.0\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n"
      " SOIL, -100., -100., -100.\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + sc.initial_state + held.sets +
      added.sets + "*STEP, NAME=LOAD\n*STATIC\n 0.1, 1.0, 0.1, 0.1\n*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n"
      " YMIN, U2, 0.\n YMAX, U2, 0.\n ZMIN, U3, 0.\n" + held.loads + added.loads +
      "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, " + sc.pore_pressure +
      "\n*END STEP\n";
  const std::string job = std::string("sealed_first_") + sc.name;
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  std::string pw = "mat-" + std::string(sc.pore_pressure);
  for (char& ch : pw) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const double K = sc.void_ratio > 0.0 ? sc.K * (1.0 + sc.void_ratio) / sc.void_ratio : sc.K;
  int results = 0;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    if (time < 1e-9) continue;
    ++results;
    const vtu_file v = read_vtu(dir / file);
    // The top's settlement is the volumetric strain.
    const double eps_v = v.point("Displacement").at(corner_node(v), 2);
    const double p_w = v.cell(pw).at(0);
    EXPECT_NEAR(p_w, -K * eps_v, 2e-3 * std::abs(K * eps_v)) << "time " << time;
    EXPECT_NEAR(v.cell("Stress 33").at(0), -100.0 - 30.0 * time, 1e-3) << "time " << time;
    EXPECT_GT(p_w, 0.9 * 30.0 * time) << "time " << time;
  }
  EXPECT_EQ(results, 10);
}

INSTANTIATE_TEST_SUITE_P(
    PoreWater, LocallyUndrained,
    ::testing::Values(
        sealed_case{"HCA_HYPOPLASTICITY", hypoplastic_sand + num(bulk_water) + "\n " + hca_constants(),
                    "*IMPLICITHCASTEPS\n LOAD\n", " SOIL, VOID_RATIO, 0.7\n", 0.7, bulk_water, "STRESS-PW",
                    "HcaHypoplasticity"},
        sealed_case{"HCA_CLAY_MCC", mcc_constants_with_water(bulk_water), "*IMPLICITHCASTEPS\n LOAD\n",
                    " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, 200.\n", 1.0, bulk_water, "PW", "HcaMcc"},
        sealed_case{"HCA_CLAY_AVHP", avhp_constants_with_water(bulk_water * 2.0), "*IMPLICITHCASTEPS\n LOAD\n",
                    " SOIL, OCR, 2.0\n", 0.0, bulk_water * 2.0, "PW", "HcaAvhp"}),
    [](const ::testing::TestParamInfo<sealed_case>& i) { return i.param.name; });

}  // namespace
}  // namespace radide::verify
