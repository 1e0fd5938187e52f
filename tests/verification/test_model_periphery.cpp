// Features around the model run through the program: 20-node hexahedra converted into 27-node
// ones, a missing user material library, step shell commands and the log's storage estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;
constexpr double poisson = 0.3;

std::string static_step(const std::string& body) {
  return "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + body + field_output("BINARY") + "*END STEP\n";
}

// Uniaxial-strain column of four hexahedra of the given type, its top pressed down by 0.01.
std::string column_deck(topology topo, const std::string& type, const std::string& element_option) {
  const lattice3 n{1, 1, 4};
  const mesh_ty m = build_block(topo, type, n, box_placement(n, {1.0, 1.0, 4.0}));
  std::string text = m.deck_text();
  if (!element_option.empty()) {
    const std::string head = "TYPE=" + type;
    text.replace(text.find(head), head.size(), head + ", " + element_option);
  }
  return "** Uniaxial-strain column\n" + text + elastic_soil(young, poisson, 2.0) +
         static_step("*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ZMIN, U3, 0.0\n ZMAX, U3, -0.01\n");
}

using position_key = std::tuple<long, long, long>;

position_key key(const vtu_file& r, int p) {
  auto q = [&](int i) { return std::lround(r.points.at(static_cast<std::size_t>(p), i) * 1e6); };
  return {q(0), q(1), q(2)};
}

TEST(ModelPeriphery, ColumnConvertedFromU20GivesTheStressesOfTheU27Mesh) {
  const fs::path d20 = scratch_directory("column_u20_converted");
  const fs::path d27 = scratch_directory("column_u27");
  const run_result r20 = run_deck(d20, "u20", column_deck(topology::hex20, "U20-SOLID", "BI-QUADRATIC"));
  const run_result r27 = run_deck(d27, "u27", column_deck(topology::hex27, "U27-SOLID", ""));
  ASSERT_EQ(r20.status, 0) << slurp(d20 / "u20.log") << r20.screen;
  ASSERT_EQ(r27.status, 0) << slurp(d27 / "u27.log") << r27.screen;
  EXPECT_NE(slurp(d20 / "u20.log").find("additional nodes have been created by the program"), std::string::npos);
  const vtu_file a = last_result(d20, "u20");
  const vtu_file b = last_result(d27, "u27");
  ASSERT_EQ(a.n_points, b.n_points);
  ASSERT_EQ(a.n_cells, b.n_cells);
  std::map<position_key, int> at_b;
  for (int p = 0; p < b.n_points; ++p) at_b[key(b, p)] = p;
  const double vertical = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson)) * (-0.01 / 4.0);
  for (int p = 0; p < a.n_points; ++p) {
    const auto it = at_b.find(key(a, p));
    ASSERT_NE(it, at_b.end()) << "point " << p << " of the converted mesh is not a node of the U27 mesh";
    for (const char* s : {"Stress 11", "Stress 22", "Stress 33", "Stress 12"})
      EXPECT_NEAR(a.point(s).at(static_cast<std::size_t>(p)), b.point(s).at(static_cast<std::size_t>(it->second)),
                  1e-9 * std::abs(vertical))
          << s << " at point " << p;
    EXPECT_NEAR(a.point("Stress 33").at(static_cast<std::size_t>(p)), vertical, 1e-9 * std::abs(vertical));
  }
}

TEST(ModelPeriphery, AMissingUserMaterialLibraryStopsNamingItsPath) {
  const fs::path dir = scratch_directory("missing_user_material");
  // The build script runs while the deck is read but leaves no library behind.
  {
    std::ofstream script(dir / "user_material.sh");
    script << "#!/bin/sh\nexit 0\n";
  }
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  const std::string deck = m.deck_text() +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=USER\n"
                           "*USER PROPERTIES, PROPS=2, STATEV=0\n 1.0E4, 0.3\n*DENSITY\n 2.0\n" +
                           static_step("*BOUNDARY\n ZMIN, U3, 0.0\n");
  const run_result r = run_deck(dir, "user_mat", deck);
  EXPECT_EQ(r.status, 1);
  const std::string log = joined_log(dir / "user_mat.log");
  EXPECT_NE(log.find("load_dll: Could not load the user subroutine: " + fs::canonical(dir).string() + "/user_material.so"),
            std::string::npos)
      << log;
}

// One hexahedron pressed down in ten increments of 0.1 with the given lines in the step.
std::string ten_increments(const std::string& step_lines) {
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  return m.deck_text() + elastic_soil(young, poisson, 2.0) +
         "*STEP, NAME=LOAD\n*STATIC\n 0.1, 1.0, 0.1, 0.1\n*BOUNDARY\n ZMIN, U3, 0.0\n ALL, U1, 0.0\n ALL, U2, 0.0\n"
         " ZMAX, U3, -0.01\n" +
         step_lines + field_output("BINARY") + "*END STEP\n";
}

TEST(ModelPeriphery, StepCommandsRunEveryThirdIncrementAsWritten) {
  const fs::path dir = scratch_directory("step_commands");
  const run_result r = run_deck(dir, "commands", ten_increments("*EXECUTE COMMAND, FREQUENCY=3\n$echo Run >> Marker.txt$\n"));
  ASSERT_EQ(r.status, 0) << slurp(dir / "commands.log") << r.screen;
  // Increments 3, 6 and 9 of ten; the file name keeps its capital letter.
  EXPECT_EQ(slurp(dir / "Marker.txt"), "Run\nRun\nRun\n");
  const std::string log = slurp(dir / "commands.log");
  EXPECT_NE(log.find("running the command: echo Run >> Marker.txt"), std::string::npos);
  EXPECT_NE(log.find("Estimated storage size of the model database"), std::string::npos);
}

TEST(ModelPeriphery, ThreadLibrariesRunWithSleepingWaitsWhateverTheEnvironmentSays) {
  // Spinning waits of idle threads cost a run on shared cores one to two orders of magnitude;
  // the program sets its own waits, so the run's children see the settings it ran with.
  struct saved_variable {
    std::string name, value;
    bool was_set;
  };
  std::vector<saved_variable> saved;
  for (const char* name : {"OMP_WAIT_POLICY", "OPENBLAS_NUM_THREADS"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v != nullptr ? v : "", v != nullptr});
  }
  const fs::path dir = scratch_directory("thread_settings");
  for (const char* given : {"ACTIVE", "passive", ""}) {
    fs::remove(dir / "Settings.txt");
    if (*given != '\0') {
      setenv("OMP_WAIT_POLICY", given, 1);
    } else {
      unsetenv("OMP_WAIT_POLICY");
    }
    setenv("OPENBLAS_NUM_THREADS", "4", 1);
    const run_result r = run_deck(
        dir, "settings",
        ten_increments("*EXECUTE COMMAND, FREQUENCY=10\n$printenv OMP_WAIT_POLICY OPENBLAS_NUM_THREADS > Settings.txt$\n"), 2);
    ASSERT_EQ(r.status, 0) << slurp(dir / "settings.log") << r.screen;
    EXPECT_EQ(slurp(dir / "Settings.txt"), "PASSIVE\n1\n") << "OMP_WAIT_POLICY given as '" << given << "'";
  }
  for (const saved_variable& s : saved) {
    if (s.was_set) {
      setenv(s.name.c_str(), s.value.c_str(), 1);
    } else {
      unsetenv(s.name.c_str());
    }
  }
}

TEST(ModelPeriphery, AUserAmplitudeScalesAPrescribedDisplacement) {
  const fs::path dir = scratch_directory("user_amplitude");
  fs::copy_file(USER_AMPLITUDE_LIBRARY, dir / "user_amplitude.so");
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  // The test library gives the value 2 t: the top ends pressed down by 2 x 0.01.
  const std::string deck = m.deck_text() + "*AMPLITUDE, NAME=PUSH, TYPE=USER\n 2.0\n" + elastic_soil(young, poisson, 2.0) +
                           "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 0.5\n*BOUNDARY\n ZMIN, U3, 0.0\n ALL, U1, 0.0\n"
                           " ALL, U2, 0.0\n*BOUNDARY, AMPLITUDE=PUSH\n ZMAX, U3, -0.01\n" +
                           field_output("BINARY") + "*END STEP\n";
  const run_result r = run_deck(dir, "ampl", deck);
  ASSERT_EQ(r.status, 0) << slurp(dir / "ampl.log") << r.screen;
  const vtu_file v = last_result(dir, "ampl");
  for (int p = 0; p < v.n_points; ++p)
    if (v.points.at(static_cast<std::size_t>(p), 2) > 0.5) {
      EXPECT_NEAR(v.point("Displacement").at(static_cast<std::size_t>(p), 2), -0.02, 1e-12);
    }
}

TEST(ModelPeriphery, UserBoundaryConditionsGiveTheTopItsDisplacement) {
  // The test library prescribes U3 = -0.001 * label * t at the nodes of a *UBOUNDARY block: the
  // top nodes of the unit cube end at -0.001 times their label (labels are the result file's
  // point positions + 1).
  const fs::path dir = scratch_directory("user_boundary_conditions");
  fs::copy_file(USER_BOUNDARY_CONDITIONS_LIBRARY, dir / "user_boundary_conditions.so");
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  const std::string deck = m.deck_text() + elastic_soil(young, poisson, 2.0) +
                           "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1.0, 0.1, 0.5\n*BOUNDARY\n ZMIN, U3, 0.0\n ALL, U1, 0.0\n"
                           " ALL, U2, 0.0\n*UBOUNDARY\n ZMAX, U3, 0.0\n" + field_output("ASCII") + "*END STEP\n";
  const run_result r = run_deck(dir, "ubc", deck);
  ASSERT_EQ(r.status, 0) << slurp(dir / "ubc.log") << r.screen;
  const vtu_file v = last_result(dir, "ubc");
  int top = 0;
  for (int p = 0; p < v.n_points; ++p) {
    const std::size_t q = static_cast<std::size_t>(p);
    if (v.points.at(q, 2) < 0.5) continue;
    ++top;
    const int label = p + 1;
    EXPECT_NEAR(v.point("Displacement").at(q, 2), -0.001 * label, 1e-9) << "node " << label;
  }
  EXPECT_EQ(top, 4);
}

TEST(ModelPeriphery, ColouringIsReportedAndChangesNoResult) {
  const fs::path plain = scratch_directory("coloring_off");
  const fs::path colored = scratch_directory("coloring_on");
  const std::string deck = column_deck(topology::hex8, "U8-SOLID-3D", "");
  const run_result a = run_deck(plain, "col", deck, test_threads());
  {
    std::ofstream(colored / "col.inp") << deck;
  }
  const run_result b = run_program(colored, {"inp=col", "out=col", "ncpus=" + std::to_string(test_threads()), "coloring"});
  ASSERT_EQ(a.status, 0) << a.screen;
  ASSERT_EQ(b.status, 0) << b.screen;
  const std::string sta = slurp(colored / "col.sta");
  EXPECT_NE(sta.find("Multithreaded assembly using the \"coloring\" method:"), std::string::npos) << sta;
  // Four stacked hexahedra: at most two share a node, three colours, the third stays empty.
  EXPECT_NE(sta.find("Color 1: 2 elements"), std::string::npos) << sta;
  EXPECT_NE(sta.find("Color 2: 2 elements"), std::string::npos) << sta;
  EXPECT_NE(sta.find("Color 3: 0 elements"), std::string::npos) << sta;
  const vtu_file ra = last_result(plain, "col"), rb = last_result(colored, "col");
  EXPECT_EQ(ra.point("Stress 33").values, rb.point("Stress 33").values);
}

TEST(ModelPeriphery, FluctuationFieldIsTheSameOnEveryThreadCount) {
  // A random initial void ratio over 400 points of a 5 m square (smallest 0.5, largest 0.9,
  // correlation length 1 m): one deck, one field, whatever the thread count.
  const lattice3 n{10, 10, 1};
  const mesh_ty m = build_block(topology::quad4, "U4", n, box_placement(n, {5.0, 5.0, 1.0}));
  const std::string deck = m.deck_text() +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
                           " 1000., 0.3, 1.0, 0.5, 0.0, 25.\n*DENSITY\n 2.0\n"
                           "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\n SOIL, VOID_RATIO, 0.5, 0.9, 1.0\n"
                           "*STEP, NAME=REST\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n YMIN, U1, 0.0\n YMIN, U2, 0.0\n"
                           "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n VOID_RATIO\n*END STEP\n";
  std::vector<std::vector<double>> fields;
  for (const int threads : {1, test_threads()}) {
    const fs::path dir = scratch_directory("fluctuation_" + std::to_string(threads));
    const run_result r = run_deck(dir, "field", deck, threads);
    ASSERT_EQ(r.status, 0) << r.screen;
    fields.push_back(read_vtu(dir / read_pvd(dir / "field.pvd").front().second).cell("mat-void_ratio").values);
  }
  EXPECT_EQ(fields[0], fields[1]);
  // A field about the mean of the two values that varies from place to place.
  const std::vector<double>& e = fields[0];
  ASSERT_EQ(e.size(), 100u);
  double mean = 0.0;
  for (const double x : e) mean += x / static_cast<double>(e.size());
  EXPECT_NEAR(mean, 0.7, 0.03);
  EXPECT_GT(*std::max_element(e.begin(), e.end()) - *std::min_element(e.begin(), e.end()), 0.05);
}

TEST(ModelPeriphery, FluctuationFieldIsDrawnOncePerAnalysis) {
  // A random initial void ratio over a held 4 x 4 block, beside a single element pressed so far
  // in one increment that the increment is cut back four times (two iterations allowed): the
  // field of the first converged increment is the one the start state was written with.
  std::string deck = "*NODE\n";
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i)
      deck += " " + std::to_string(1 + i + 5 * j) + ", " + std::to_string(0.5 * i) + ", " + std::to_string(0.5 * j) + "\n";
  deck += " 26, 5.0, 0.0\n 27, 6.0, 0.0\n 28, 6.0, 1.0\n 29, 5.0, 1.0\n*ELEMENT, TYPE=U4\n";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int n = 1 + i + 5 * j;
      deck += " " + std::to_string(1 + i + 4 * j) + ", " + std::to_string(n) + ", " + std::to_string(n + 1) + ", " +
              std::to_string(n + 6) + ", " + std::to_string(n + 5) + "\n";
    }
  deck += " 17, 26, 27, 28, 29\n*NSET, NSET=BLOCK, GENERATE\n 1, 25, 1\n*NSET, NSET=EBASE\n 26, 27\n"
          "*NSET, NSET=ETOP\n 28, 29\n*NSET, NSET=EFIX\n 26\n*ELSET, ELSET=SOIL, GENERATE\n 1, 16, 1\n"
          "*ELSET, ELSET=SINGLE\n 17\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
          "*SOLID SECTION, ELSET=SINGLE, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
          " 1000., 0.3, 1.0, 0.5, 0.0, 25.\n*DENSITY\n 2.0\n"
          "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION\n SOIL, VOID_RATIO, 0.5, 0.9, 1.0\n"
          "*STEP, NAME=PRESS, MAXITER=2\n*STATIC\n 1.0, 1.0, 0.001, 1.0\n*BOUNDARY\n BLOCK, U1, 0.0\n"
          " BLOCK, U2, 0.0\n EBASE, U2, 0.0\n EFIX, U1, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n ETOP, U2, -0.05\n"
          "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n VOID_RATIO\n*END STEP\n";
  const fs::path dir = scratch_directory("fluctuation_cutback");
  const run_result r = run_deck(dir, "field", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const auto entries = read_pvd(dir / "field.pvd");
  ASSERT_GE(entries.size(), 2u);
  EXPECT_NEAR(entries[1].first, 0.0625, 1e-12);  // four cutbacks before the first converged increment
  const std::vector<double> start = read_vtu(dir / entries[0].second).cell("mat-void_ratio").values;
  const std::vector<double> first = read_vtu(dir / entries[1].second).cell("mat-void_ratio").values;
  ASSERT_EQ(start.size(), 17u);
  EXPECT_GT(*std::max_element(start.begin(), start.begin() + 16) - *std::min_element(start.begin(), start.begin() + 16), 0.02);
  EXPECT_TRUE(std::equal(start.begin(), start.begin() + 16, first.begin()));
}

TEST(ModelPeriphery, TheLogsStorageEstimateOfTheRunIsNearItsPeakMemory) {
  // Blocks of hexahedra (about 15,000 equations) whose last storage table of the log, the run's,
  // lies within 30 % of the measured peak: an elastic block pressed down, solved by the direct
  // solver's Cholesky factorisation; a hypoplastic block whose geostatic step is solved by
  // Cholesky and whose loading step by the larger unsymmetric LU, which the table written again
  // after that factorisation must cover.
  if (radide_test_sanitized())
    GTEST_SKIP() << "under AddressSanitizer the peak holds its shadow memory, not the program's own";
  const std::string base = "*BOUNDARY\n ZMIN, U1, 0.0\n ZMIN, U2, 0.0\n ZMIN, U3, 0.0\n";
  const auto elastic = [&](const mesh_ty&) {
    return elastic_soil(young, poisson, 2.0) + static_step(base + " ZMAX, U3, -0.01\n");
  };
  // Sand of unit weight 18 under a surcharge of 10, K0 = 0.5, the top pressed down in one increment.
  const auto hypoplastic = [&](const mesh_ty& m) {
    const face_load_text surcharge = face_pressure(m, side::zmax, "TOP", 10.0, "INSTANT");
    const std::string fixed = base + " XMIN, U1, 0.0\n XMAX, U1, 0.0\n YMIN, U2, 0.0\n YMAX, U2, 0.0\n";
    const std::string weight = "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1.\n" + surcharge.loads;
    return surcharge.sets +
           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=HYPOPLASTICITY\n"
           " 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n*DENSITY\n 1.8\n"
           "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 10., -10., 0., -190., 0.5, 0.5\n"
           "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.70\n"
           "*STEP, NAME=GEOSTATIC\n*GEOSTATIC\n" + fixed + weight + field_output("BINARY") + "*END STEP\n" +
           "*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + fixed + " ZMAX, U3, -0.002\n" + weight +
           field_output("BINARY") + "*END STEP\n";
  };
  const struct {
    const char* name;
    lattice3 n;
    std::function<std::string(const mesh_ty&)> model;
  } cases[] = {{"elastic", {20, 20, 12}, elastic}, {"hypoplastic", {20, 20, 10}, hypoplastic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_directory(std::string("storage_estimate_") + c.name);
    const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", c.n,
                                  box_placement(c.n, {20.0, 20.0, static_cast<double>(c.n[2])}));
    const run_result r = run_deck(dir, "estimate", m.deck_text() + c.model(m), test_threads());
    ASSERT_EQ(r.status, 0) << slurp(dir / "estimate.log") << r.screen;
    const std::string log = slurp(dir / "estimate.log");
    const std::size_t table = log.rfind("Estimated storage size of the run");
    ASSERT_NE(table, std::string::npos) << log;
    const std::string label = "Total estimate: ";
    const std::size_t total = log.find(label, table);
    ASSERT_NE(total, std::string::npos) << log;
    const double estimate_mb = std::stod(log.substr(total + label.size()));
    const double peak_mb = 1024.0 * static_cast<double>(r.peak_kb) / 1e6;
    ASSERT_GT(peak_mb, 100.0);  // a run large enough that the program's own image does not count
    EXPECT_NEAR(estimate_mb / peak_mb, 1.0, 0.3) << "estimate " << estimate_mb << " MB, peak " << peak_mb << " MB";
  }
}

// A strip of 8-node quadrilaterals pressed onto a base strip whose faces are 1.5 times as long,
// segment-to-segment contact (6,001 slave nodes): the log's storage table counts the segments'
// work and its total lies within 30 % of the peak. Each segment had held copies of both surfaces'
// label lists, uncounted storage that grew with the slave nodes times the master nodes (a peak
// of 228 MiB against 139 MiB now at 4,001 slave nodes).
TEST(ModelPeriphery, TheLogsStorageEstimateCountsTheSegmentToSegmentWork) {
  if (radide_test_sanitized())
    GTEST_SKIP() << "under AddressSanitizer the peak holds its shadow memory, not the program's own";
  constexpr int slave_faces = 3000, master_faces = 2000;
  const auto strip = [](int n, double bottom) {
    return build_block(topology::quad8, "U8-SOLID", {n, 1, 0}, [=](const lattice3& l) {
      return point3{0.5 * l[0] / n, bottom + 0.05 * l[1], 0.0};
    });
  };
  const mesh_ty base = strip(master_faces, -0.1), block = strip(slave_faces, 0.0);
  const int n0 = static_cast<int>(base.nodes.size()), e0 = static_cast<int>(base.elements.size());
  const std::string deck =
      two_meshes_text(base, block) + set_text("NSET", "BOT", base.nodes_on(side::ymin)) +
      set_text("NSET", "TOP", shifted(block.nodes_on(side::ymax), n0)) +
      set_text("ELSET", "SOIL", first_positions(base.elements.size() + block.elements.size())) +
      face_surface(base, side::ymax, "GF") + face_surface(block, side::ymin, "KF", e0) +
      elastic_soil(young, poisson, 2.0) +
      "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n"
      "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=SEGMENTMORTAR\n KF, GF\n"
      "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n BOT, U1, 0.0\n BOT, U2, 0.0\n"
      " TOP, U1, 0.0\n TOP, U2, -0.002\n*END STEP\n";
  const fs::path dir = scratch_directory("storage_estimate_segments");
  const run_result r = run_deck(dir, "estimate", deck, 1);
  ASSERT_EQ(r.status, 0) << slurp(dir / "estimate.log") << r.screen;
  const std::string log = slurp(dir / "estimate.log");
  const std::size_t table = log.rfind("Estimated storage size of the run");
  ASSERT_NE(table, std::string::npos) << log;
  EXPECT_NE(log.find("... segment-to-segment work: ", table), std::string::npos) << log.substr(table);
  const std::string label = "Total estimate: ";
  const std::size_t total = log.find(label, table);
  ASSERT_NE(total, std::string::npos) << log;
  const double estimate_mb = std::stod(log.substr(total + label.size()));
  const double peak_mb = 1024.0 * static_cast<double>(r.peak_kb) / 1e6;
  EXPECT_NEAR(estimate_mb / peak_mb, 1.0, 0.3) << "estimate " << estimate_mb << " MB, peak " << peak_mb << " MB";
}

}  // namespace
}  // namespace radide::verify
