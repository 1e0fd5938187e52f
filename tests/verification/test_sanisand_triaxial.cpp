// Drained triaxial compression of one element of the SANISAND sand models (the classic one and
// the four modular ones) through the program:
// lateral total stress 100 kPa held, the top pushed down by 30 % of the height. At that strain
// the sand is at the critical state: q/p' = M_c and the void ratio on the critical-state line
// e_c = e0 - lambda_c (p'/p_atm)^xi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double p_atm = 100.0, e0 = 0.934, lambda_c = 0.019, xi = 0.7, m_c = 1.25;

struct sand_case {
  const char* keyword;
  const char* props;  // property lines of the deck
  const char* extra_statev;
  bool critical_void_ratio;
  const char* increment = "0.005";  // step time increment (the step lasts 1.0)
};

const sand_case cases[] = {
    // Its fixed sub-steps of strain 1e-6 take larger increments as well: 50 of them.
    {"SANISAND",
     " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n", "", true,
     "0.02"},
    {"SANISAND-2",
     " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n", "", true},
    {"SANISAND-F",
     " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0\n 0.1, 1.0\n",
     " SOIL, FNORM_11, 1.0\n SOIL, FNORM_22, 1.0\n SOIL, FNORM_33, 1.0\n SOIL, F_IN, 0.1\n", false},
    {"SANISAND-F-ZYL",
     " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0\n"
     " 0.1, 1.0, 0.1, 1.0, 1.0, 1.0\n",
     "", false},
    {"SANISAND-MSF",
     " 100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.\n"
     " 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.1\n 1.0, 1.0, 1.0, 50., 0.1\n",
     "", true},
};

struct cell_state {
  double p, q, e;
};

std::string sand_deck(const mesh_ty& m, const sand_case& c, const face_load_text& px, const face_load_text& py,
                      const std::string& extra_controls, const std::string& void_ratio = " SOIL, VOID_RATIO, 0.88\n") {
  return std::string("** Drained triaxial compression, ") + c.keyword + "\n" + m.deck_text() +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=" + c.keyword + "\n" +
         c.props + extra_controls + "*DENSITY\n 2.0\n" +
         "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + void_ratio + c.extra_statev + "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n" + px.sets + py.sets +
         "*STEP, NAME=SHEAR, INC=1000\n*STATIC\n " + c.increment + ", 1.0, 0.00001, " + c.increment + "\n"
         "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
         "*BOUNDARY, AMPLITUDE=RAMP\n ZMAX, U3, -0.3\n" +
         px.loads + py.loads + "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S, VOID_RATIO, STRESS-P, STRESS-Q\n*END STEP\n";
}

cell_state end_state(const fs::path& dir, const std::string& job, double& last_time) {
  cell_state c{};
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    const vtu_file v = read_vtu(dir / file);
    const double s11 = v.cell("Stress 11").at(0), s22 = v.cell("Stress 22").at(0), s33 = v.cell("Stress 33").at(0);
    c = {-(s11 + s22 + s33) / 3.0, std::abs(s33 - s11), v.cell("mat-void_ratio").at(0)};
    last_time = time;
  }
  return c;
}

void expect_critical_state_at_the_end(const sand_case& c) {
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  {
    SCOPED_TRACE(c.keyword);
    const std::string job = std::string("triax_") + c.keyword;
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, sand_deck(m, c, px, py, ""));
    ASSERT_EQ(r.status, 0) << r.screen;
    double t = 0;
    const cell_state end = end_state(dir, job, t);
    EXPECT_NEAR(t, 1.0, 1e-9);
    EXPECT_NEAR(end.q / end.p, m_c, 0.02 * m_c);
    EXPECT_NEAR(end.p - 100.0, end.q / 3.0, 0.01 * end.q);  // drained path
    if (c.critical_void_ratio) {
      EXPECT_LT(std::abs(end.e - (e0 - lambda_c * std::pow(end.p / p_atm, xi))), 0.01);
    }
  }
}

// Each run takes 200 increments (20 to 40 s on a loaded machine, most of it in the solver's and
// the thread pool's overhead per increment); the classic model runs as a test of its own so
// that ctest can run it beside the other four.
TEST(SanisandTriaxial, DrainedCompressionEndsAtTheCriticalState) {
  for (std::size_t k = 1; k < std::size(cases); ++k) expect_critical_state_at_the_end(cases[k]);
}

TEST(SanisandTriaxial, ClassicModelDrainedCompressionEndsAtTheCriticalState) {
  expect_critical_state_at_the_end(cases[0]);
}

// With BULK_WATER the point is locally undrained: the pore pressure carries the volume change
// and the effective stress path still ends on the critical-state line q = M_c p'.
TEST(SanisandTriaxial, LocallyUndrainedEffectivePathEndsOnTheCriticalStateLine) {
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  const fs::path dir = scratch_directory("triax_water");
  const std::string water = "*OPTIONAL MECHANICAL PARAMETER\n BULK_WATER, 2.0e5\n";
  const run_result r = run_deck(dir, "triax_water", sand_deck(m, cases[1], px, py, water));
  ASSERT_EQ(r.status, 0) << r.screen;
  double p = 0, q = 0;
  for (const auto& [time, file] : read_pvd(dir / "triax_water.pvd")) {
    const vtu_file v = read_vtu(dir / file);
    p = v.cell("mat-stress-p").at(0);
    q = v.cell("mat-stress-q").at(0);
  }
  EXPECT_NEAR(q / p, m_c, 0.02 * m_c);
}

// Undrained (BULK_WATER) cyclic triaxial tests on the loose sand of the examples, the lateral
// total stress held at 100 kPa and the axial loading cycled (extension first): the pore pressure
// rises until the mean effective stress falls to a few kPa (liquefaction), and the run goes on
// through the cycles of cyclic mobility that follow, with the effective path on or inside the
// failure line, the total stress = effective stress + pore pressure and the volume held by the
// water.
struct cyclic_case {
  topology topo;
  const char* type;
  side axial_side;
  const char* axial_dof;
  bool two_lateral_faces;
  int ncpus;
};

struct cyclic_history {
  double last = 0.0;         // time of the last output
  double t_liquefied = -1.0;  // first output with p' <= 5 % of p0
  double p_max_after = 0.0;   // largest p' after liquefaction (dilation in cyclic mobility)
  double max_ratio = 0.0;     // largest q / p'
};

constexpr double cyclic_p0 = 100.0, cyclic_e_start = 0.91, cyclic_min_pressure = 0.5;

// Runs the cyclic test: `axial_load(mesh, axial set)` gives the loading of the top (its sets and
// the step lines), `cycles` cycles of the given period. `axial_deviator(time)`, when given, is
// the total deviator sigma_axial - sigma_lateral that equilibrium demands at that time: the axial
// stress is checked against p0 + deviator and the lateral stress against p0, each within
// `deviator_tolerance` (the increments close on the energy criterion, which leaves a few tenths
// of a kPa unbalanced while the sand is stiff). In the axisymmetric element the radial
// displacement is proportional to the radius, so the lateral pressure balances the mean of the
// radial and hoop stresses, not the radial stress alone: with the Lode-angle factor of these
// parameters (c = M_e/M_c = 0.712, below 7/9) the bounding surface is not convex at triaxial
// extension, and near the extension peaks the two split by some 5 kPa at equal strains.
cyclic_history run_cyclic(const cyclic_case& c, int cycles, double period, double increment, const std::string& tag,
                          const std::function<face_load_text(const mesh_ty&, const std::string&)>& axial_load,
                          const std::function<double(double)>& axial_deviator = {},
                          double deviator_tolerance = 0.0) {
  const mesh_ty m = build_block(c.topo, c.type, {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const bool three_d = m.ndim == 3;
  const face_load_text px = face_pressure(m, side::xmax, "PX", cyclic_p0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", cyclic_p0, "INSTANT");
  std::string amplitude = "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0\n";
  for (int k = 0; k < 2 * cycles; ++k)
    amplitude += " " + num(period * (0.25 + 0.5 * k)) + ", " + (k % 2 == 0 ? "-1.0\n" : "1.0\n");
  amplitude += " " + num(period * cycles) + ", 0.0\n";
  const face_load_text axial = axial_load(m, c.axial_side == side::zmax ? "ZMAX" : "YMAX");
  const std::string deck =
      "** Undrained cyclic triaxial test\n" + m.deck_text() +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=SANISAND-2\n" + cases[1].props +
      "*OPTIONAL MECHANICAL PARAMETER\n BULK_WATER, 2.0e5\n*DENSITY\n 2.0\n"
      "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
      "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " + num(cyclic_e_start) + "\n" + amplitude +
      px.sets + (c.two_lateral_faces ? py.sets : "") + axial.sets + "*STEP, NAME=CYCLES, INC=100000\n*STATIC\n " +
      num(increment) + ", " + num(period * cycles) + ", 0.00001, " + num(increment) +
      "\n*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n" +
      (three_d ? " ZMIN, U3, 0.\n" : "") + axial.loads + px.loads + (c.two_lateral_faces ? py.loads : "") +
      "*OUTPUT, FIELD, VTK, ASCII\n*FREQUENCY=25\n*ELEMENT OUTPUT, ELSET=SOIL\n"
      " S, VOID_RATIO, STRESS-P, STRESS-Q, STRESS-PW\n*END STEP\n";
  const std::string job = "cyclic_" + tag + (three_d ? "_3d_" : "_ax_") + std::to_string(c.ncpus);
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, c.ncpus);
  EXPECT_EQ(r.status, 0) << r.screen;

  cyclic_history h;
  const char* axial_name = c.axial_side == side::zmax ? "Stress 33" : "Stress 22";
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    const vtu_file v = read_vtu(dir / file);
    const double p = v.cell("mat-stress-p").at(0), q = v.cell("mat-stress-q").at(0);
    const double pw = v.cell("mat-stress-pw").at(0);
    const double p_total =
        -(v.cell("Stress 11").at(0) + v.cell("Stress 22").at(0) + v.cell("Stress 33").at(0)) / 3.0;
    h.last = time;
    h.max_ratio = std::max(h.max_ratio, q / p);
    EXPECT_GE(p, cyclic_min_pressure - 1e-9) << time;
    EXPECT_NEAR(p_total, p + pw, 1e-5 * cyclic_p0) << time;  // effective stress + pore pressure (output digits)
    EXPECT_NEAR(v.cell("mat-void_ratio").at(0), cyclic_e_start, 1e-3) << time;  // undrained: volume held
    if (axial_deviator) {  // equilibrium with the applied tractions
      const double lateral =
          three_d ? v.cell("Stress 11").at(0) : 0.5 * (v.cell("Stress 11").at(0) + v.cell("Stress 33").at(0));
      EXPECT_NEAR(v.cell(axial_name).at(0), -cyclic_p0 + axial_deviator(time), deviator_tolerance) << time;
      EXPECT_NEAR(lateral, -cyclic_p0, deviator_tolerance) << time;
    }
    if (h.t_liquefied < 0.0 && p <= 0.05 * cyclic_p0) h.t_liquefied = time;
    if (h.t_liquefied >= 0.0) h.p_max_after = std::max(h.p_max_after, p);
  }
  return h;
}

// Axial strain +-0.3 % for 25 cycles, in a hexahedron on one thread and an axisymmetric element on
// several (two tests, so that they run side by side).
void run_strain_controlled_cycles(const cyclic_case& c) {
  constexpr double strain_amplitude = 0.003;
  constexpr int cycles = 25;
  SCOPED_TRACE(c.type);
  const cyclic_history h = run_cyclic(c, cycles, 2.0, 0.01, "strain", [&](const mesh_ty&, const std::string& top) {
    return face_load_text{"", "*BOUNDARY, AMPLITUDE=CYCLE\n " + top + ", " + c.axial_dof + ", " +
                                  num(strain_amplitude) + "\n"};
  });
  EXPECT_NEAR(h.last, 2.0 * cycles, 1e-9);
  // On or inside the failure line; at the pressure floor (p' = 0.5 kPa) the shift of the stress
  // moves the ratio up to a few per cent beyond it.
  EXPECT_LE(h.max_ratio, 1.03 * m_c);
  ASSERT_GE(h.t_liquefied, 0.0);
  EXPECT_LE(h.t_liquefied, 2.0 * cycles - 2.0 * 20);  // at least 20 cycles after liquefaction
}

TEST(SanisandTriaxial, UndrainedCyclicTestRunsThroughCyclicMobilityAfterLiquefaction) {
  // The model's path is the axisymmetric case's below; eight points on one thread through the
  // low-pressure tangent take a quarter of an hour under the sanitizers.
  if (radide_test_sanitized()) GTEST_SKIP() << "the axisymmetric case runs the same model path under the sanitizers";
  run_strain_controlled_cycles({topology::hex8, "U8-SOLID-3D", side::zmax, "U3", true, 1});
}

TEST(SanisandTriaxial, UndrainedCyclicTestOfAnAxisymmetricElementRunsThroughCyclicMobility) {
  run_strain_controlled_cycles({topology::quad4, "U4-SOLID-AX", side::ymax, "U2", false, test_threads()});
}

// Axial total stress 100 +- 18 kPa (cyclic stress ratio 0.09) in cycles of 4 s as in the example,
// as a laboratory runs the test: after liquefaction (in the fourth cycle) each cycle passes p' of
// a few kPa, where the sand is soft in shear and its pressure follows the dilatancy, and climbs
// the failure line again as the load rises. Five cycles of it keep the run short: the sand is
// slow to integrate there.
TEST(SanisandTriaxial, StressControlledUndrainedCyclicTestRunsThroughCyclicMobility) {
  constexpr double q_cyc = 18.0, period = 4.0;
  constexpr int cycles = 9;
  const cyclic_case c{topology::quad4, "U4-SOLID-AX", side::ymax, "U2", false, test_threads()};
  const auto amplitude = [](double t) {  // the tabular amplitude CYCLE of run_cyclic
    const double u = (t - 0.25 * period) / (0.5 * period);  // half cycles since the first -1 peak
    if (u < 0.0) return -t / (0.25 * period);
    const double f = u - 2.0 * std::floor(u / 2.0);  // in [0, 2): -1 at 0, +1 at 1
    return f <= 1.0 ? -1.0 + 2.0 * f : 1.0 - 2.0 * (f - 1.0);
  };
  const cyclic_history h = run_cyclic(
      c, cycles, period, 0.005, "stress",
      [&](const mesh_ty& m, const std::string&) {
        face_load_text top = face_pressure(m, c.axial_side, "PT", cyclic_p0, "INSTANT");
        const face_load_text cyc = face_pressure(m, c.axial_side, "PC", q_cyc, "AMPLITUDE=CYCLE");
        top.sets += cyc.sets;
        top.loads += cyc.loads;
        return top;
      },
      [&](double t) { return -q_cyc * amplitude(t); }, 0.05 * q_cyc);
  EXPECT_NEAR(h.last, period * cycles, 1e-9);
  // On or inside the bounding line M_c exp(-n_b psi), psi = e - e_c >= e_start - e0 (the
  // critical void ratio lies below e0): climbing it the dense sand passes M_c a little.
  EXPECT_LE(h.max_ratio, 1.01 * m_c * std::exp(1.1 * (e0 - cyclic_e_start)));
  ASSERT_GE(h.t_liquefied, 0.0);
  EXPECT_LE(h.t_liquefied, period * (cycles - 5));  // at least five cycles after liquefaction
  EXPECT_GT(h.p_max_after, q_cyc / (1.02 * m_c));  // dilation carries the peak load
}

// The loose sand of the examples in a cube closed to flow, once as a u-p element (water bulk
// modulus 2.2e5 kPa, permeability 1e-22 m/s, a transient step) and once as a solid element with
// BULK_WATER of the same modulus (a static step): the same physics. The axial total stress cycles
// by +-18 kPa about 100 kPa; in the fourth cycle the sand liquefies, where it is soft in shear long
// before p' reaches a few kPa, so that Newton needs the plastic tangent of the loaded sand. Each
// run goes on to the end of the loading, the u-p cube follows its solid twin, and the solid at
// tight criteria gives the answer of the default ones.
TEST(SanisandTriaxial, ALiquefyingUpCubeFollowsItsSolidTwinToTheEndOfLoading) {
  struct row {
    const char* name;
    bool up;
    std::string controls;
  };
  const std::vector<row> rows = {
      {"solid", false, ""},
      {"up", true, ""},
      {"solid_tight", false, "*CONTROLS, U, MODIFY\n 1e-3, 1e-3, 1e-3, 1e-10, 1e-10\n"},
  };
  constexpr double t_end = 14.5;
  const auto deck = [&](const row& r) {
    return std::string("** Loose sand cube closed to flow, cyclic axial stress\n*NODE\n"
                       " 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n"
                       " 5, 0., 0., 1.\n 6, 1., 0., 1.\n 7, 1., 1., 1.\n 8, 0., 1., 1.\n*ELEMENT, TYPE=") +
           (r.up ? "U8P8-SAT-3D" : "U8-SOLID-3D") +
           "\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=XMIN\n 1, 4, 5, 8\n*NSET, NSET=YMIN\n 1, 2, 5, 6\n"
           "*NSET, NSET=ZMIN\n 1, 2, 3, 4\n*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n"
           "*MATERIAL, NAME=SAND" + (r.up ? ", PHASES=2" : "") + "\n*MECHANICAL=SANISAND-2\n" + cases[1].props +
           (r.up ? "*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 220000.0\n*DYNAMICVISCOSITY\n 1.0E-6\n"
                   "*PERMEABILITY=ISOTROPIC\n 1.0E-22\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.91\n"
                 : "*OPTIONAL MECHANICAL PARAMETER\n BULK_WATER, 220000.0\n*DENSITY\n 2.0\n") +
           "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
           "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.91\n"
           "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0, 1.0, -1.0, 3.0, 1.0, 5.0, -1.0, 7.0, 1.0\n"
           " 9.0, -1.0, 11.0, 1.0, 13.0, -1.0, 15.0, 1.0\n*STEP, NAME=CYCLES, INC=20000\n" +
           (r.up ? "*TRANSIENT\n" : "*STATIC\n") + " 0.01, " + num(t_end) + ", 0.00001, 0.01\n" + r.controls +
           "*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n ZMIN, U3, 0.\n"
           "*DLOAD, INSTANT\n SOIL, P4, 100.\n*DLOAD, INSTANT\n SOIL, P5, 100.\n*DLOAD, INSTANT\n SOIL, P2, 100.\n"
           "*DLOAD, AMPLITUDE=CYCLE\n SOIL, P2, 18.0\n*OUTPUT, PRINT\n*INTEGRATION POINT, ELSET=SOIL\n STRESS-P\n"
           "*END STEP\n";
  };
  // Mean over the eight points of p' (columns x1, x2, x3, STRESS-P per point) against time.
  std::vector<std::vector<std::pair<double, double>>> paths;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string job = std::string("liquefying_cube_") + r.name;
    const fs::path dir = scratch_directory(job);
    const run_result result = run_deck(dir, job, deck(r));
    EXPECT_EQ(result.status, 0) << result.screen;
    std::vector<std::pair<double, double>> path;
    for (const std::vector<double>& v : print_rows(dir / (job + "-print-out") / "SOIL_ip_1.dat")) {
      if (v.size() != 1 + 8 * 4) continue;
      double p = 0.0;
      for (int k = 0; k < 8; ++k) p += v[static_cast<std::size_t>(4 + 4 * k)] / 8.0;
      path.emplace_back(v[0], p);
    }
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(path.back().first, t_end, 1e-9);
    paths.push_back(path);
  }
  const auto at = [](const std::vector<std::pair<double, double>>& path, double t) {
    return std::min_element(path.begin(), path.end(),
                            [t](const auto& a, const auto& b) { return std::abs(a.first - t) < std::abs(b.first - t); })
        ->second;
  };
  const auto first_below = [](const std::vector<std::pair<double, double>>& path, double p) {
    for (const auto& [t, v] : path)
      if (v < p) return t;
    return -1.0;
  };
  // The u-p run against the solid one. The model's answer depends a little on the increments (the
  // reversal point of the back-stress is found per sub-step), and the runs cut back at different
  // increments: up to the fall of p' in the fourth cycle within 3 % of p' or of 10 kPa, the
  // liquefaction (p' below 10 kPa) within 0.1 s, the end within 3 %.
  const auto& solid = paths[0];
  const auto& up = paths[1];
  for (double t = 1.0; t <= 12.0 + 1e-9; t += 0.5)
    EXPECT_NEAR(at(up, t), at(solid, t), 0.03 * std::max(at(solid, t), 10.0)) << t;
  const double liquefied = first_below(solid, 10.0);
  EXPECT_GT(liquefied, 12.0);
  EXPECT_LT(liquefied, t_end);
  EXPECT_NEAR(first_below(up, 10.0), liquefied, 0.1);
  EXPECT_NEAR(at(up, t_end), at(solid, t_end), 0.03 * std::max(at(solid, t_end), 10.0));
  // The answer at the default criteria is that at tight ones, up to the liquefaction within 1 %.
  for (double t = 1.0; t <= 12.0 + 1e-9; t += 0.5) EXPECT_NEAR(at(solid, t), at(paths[2], t), 0.01 * at(paths[2], t)) << t;
}

TEST(SanisandTriaxial, BulkWaterWithoutVoidRatioStops) {
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", {1, 1, 1}, box_placement({1, 1, 1}, {1, 1, 1}));
  const face_load_text px = face_pressure(m, side::xmax, "PX", 100.0, "INSTANT");
  const face_load_text py = face_pressure(m, side::ymax, "PY", 100.0, "INSTANT");
  const fs::path dir = scratch_directory("triax_water_no_e");
  const std::string water = "*OPTIONAL MECHANICAL PARAMETER\n BULK_WATER, 2.0e5\n";
  const run_result r = run_deck(dir, "job", sand_deck(m, cases[1], px, py, water, " SOIL, FYIELD, 0.0\n"));
  EXPECT_EQ(r.status, 1) << r.screen;
  std::ifstream in(dir / "job.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t k; (k = log.find("-\n   ")) != std::string::npos;) log.erase(k, 5);
  EXPECT_NE(log.find("of model SANISAND-2 has BULK_WATER set but no positive void ratio (state variable VOID_RATIO) "
                     "in element no. 1."),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace radide::verify
