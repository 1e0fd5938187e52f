// The decks of examples/ run through the program as a user runs them: every step ends, the
// collection file is complete, and the results of the strip footing open in VTK's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr const char* python = "/usr/bin/python3";

struct example {
  const char* name;
  int steps;
};

void PrintTo(const example& e, std::ostream* os) { *os << e.name; }

// Copies the example deck into a fresh directory of the running test (ctest runs tests in
// parallel, several of them on the same example) and runs it there with several threads.
run_result run_example(const std::string& name, fs::path& dir) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string tag = std::string(test->test_suite_name()) + "_" + test->name();
  std::replace(tag.begin(), tag.end(), '/', '_');
  dir = scratch_directory(tag + "_" + name);
  fs::copy_file(fs::path(RADIDE_SOURCE_DIR) / "examples" / (name + ".inp"), dir / (name + ".inp"));
  return run_program(dir, {"inp=" + name, "out=" + name, "ncpus=" + std::to_string(test_threads())});
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Every step of the run ended and its collection file is complete.
void expect_complete_run(const fs::path& dir, const std::string& name, int steps) {
  const std::string sta = slurp(dir / (name + ".sta"));
  EXPECT_EQ(count(sta, "Step sucessfully terminated"), static_cast<std::size_t>(steps)) << sta;
  EXPECT_NE(slurp(dir / (name + ".pvd")).find("</VTKFile>"), std::string::npos);
  EXPECT_FALSE(read_pvd(dir / (name + ".pvd")).empty());
}

class Examples : public testing::TestWithParam<example> {};

// Runs the example as run_example does, checks that it ended well with every step, and returns
// the directory of the run.
fs::path run_complete_example(const std::string& name, int steps) {
  fs::path dir;
  const run_result r = run_example(name, dir);
  EXPECT_EQ(r.status, 0) << slurp(dir / (name + ".log"));
  expect_complete_run(dir, name, steps);
  return dir;
}

TEST_P(Examples, RunToTheEnd) {
  const example& e = GetParam();
  run_complete_example(e.name, e.steps);
}

INSTANTIATE_TEST_SUITE_P(Decks, Examples,
                         testing::Values(example{"cube_selfweight", 1}, example{"strip_footing", 1},
                                         example{"circular_footing", 1}, example{"two_steps", 2},
                                         example{"clay_consolidation", 3}, example{"slope_reduction", 2},
                                         example{"mcc_triaxial", 1}, example{"shear_wave", 1},
                                         example{"cyclic_simple_shear", 1}, example{"undrained_cyclic_triaxial", 1},
                                         example{"hca_foundation", 4}, example{"wall_pullout", 2},
                                         example{"block_on_ground", 3},
                                         example{"restart_first", 2}),
                         [](const testing::TestParamInfo<example>& info) { return std::string(info.param.name); });

TEST(ExampleResults, StripFootingStressesAndTheVtkReader) {
  fs::path dir;
  const run_result r = run_example("strip_footing", dir);
  ASSERT_EQ(r.status, 0) << slurp(dir / "strip_footing.log");
  // Below the footing centre the vertical stress is the geostatic one (-20 kPa per m) plus the
  // strip-load increase -(q / pi)(alpha + sin alpha), alpha = 2 atan(b / z), b = 1 m,
  // q = 100 kPa. The layer is only 10 m deep on a rigid base and the output has six digits:
  // within 1 m to 2 m depth the two differ by less than 4 % of q.
  const vtu_file v = last_result(dir, "strip_footing");
  int checked = 0;
  for (int p = 0; p < v.n_points; ++p) {
    const std::size_t q = static_cast<std::size_t>(p);
    const double x = v.points.at(q, 0), z = -v.points.at(q, 1);
    if (x != 0.0 || (z != 1.0 && z != 2.0)) continue;
    const double alpha = 2.0 * std::atan(1.0 / z);
    const double expected = -20.0 * z - 100.0 / std::numbers::pi * (alpha + std::sin(alpha));
    EXPECT_NEAR(v.point("Stress 22").at(q), expected, 4.0) << "z = " << z;
    ++checked;
  }
  EXPECT_EQ(checked, 2);

  if (!fs::exists(python) || run_command({python, "-c", "import vtk"}) != 0)
    GTEST_SKIP() << python << " cannot import vtk (Debian: python3-vtk9)";
  const std::string script = std::string(RADIDE_SOURCE_DIR) + "/tests/verification/open_with_vtk.py";
  EXPECT_EQ(run_command({python, script, (dir / "strip_footing.pvd").string(), "Displacement", "Stress 22"}), 0);
}

TEST(ExampleResults, GeostaticStepOfTheTwoStepExampleIsInEquilibrium) {
  fs::path dir;
  const run_result r = run_example("two_steps", dir);
  ASSERT_EQ(r.status, 0) << slurp(dir / "two_steps.log");
  // The initial stresses balance gravity, so the geostatic step moves nothing (the ASCII
  // output resolves 1e-6 m easily; the load step later settles by centimetres).
  const auto entries = read_pvd(dir / "two_steps.pvd");
  ASSERT_GE(entries.size(), 2u);
  std::string end_of_step_1;
  for (const auto& [time, file] : entries)
    if (file.find("two_steps-1-") != std::string::npos) end_of_step_1 = file;
  ASSERT_FALSE(end_of_step_1.empty());
  const vtu_file geostatic = read_vtu(dir / end_of_step_1);
  for (double u : geostatic.point("Displacement").values) EXPECT_NEAR(u, 0.0, 1e-6);
  const vtu_file last = read_vtu(dir / entries.back().second);
  double settlement = 0.0;
  for (int p = 0; p < last.n_points; ++p) settlement = std::min(settlement, last.point("Displacement").at(static_cast<std::size_t>(p), 1));
  EXPECT_LT(settlement, -1e-3);
}

TEST(ExampleResults, ClayLayerConsolidatesUnderTheFooting) {
  fs::path dir;
  const run_result r = run_example("clay_consolidation", dir);
  ASSERT_EQ(r.status, 0) << slurp(dir / "clay_consolidation.log");
  std::string geostatic, loaded;
  for (const auto& [time, file] : read_pvd(dir / "clay_consolidation.pvd")) {
    if (file.find("clay_consolidation-1-") != std::string::npos) geostatic = file;
    if (file.find("clay_consolidation-2-") != std::string::npos) loaded = file;
  }
  ASSERT_FALSE(geostatic.empty());
  ASSERT_FALSE(loaded.empty());
  // Surface settlement below the footing centre and the pore pressure at x = 0, 1.25 m deep,
  // whose hydrostatic value is 12.5 kPa.
  auto state = [](const vtu_file& v) {
    std::pair<double, double> s{0.0, 0.0};
    for (int p = 0; p < v.n_points; ++p) {
      const std::size_t q = static_cast<std::size_t>(p);
      if (v.points.at(q, 0) != 0.0) continue;
      if (v.points.at(q, 1) == 0.0) s.first = -v.point("Displacement").at(q, 1);
      if (v.points.at(q, 1) == -1.25) s.second = v.point("Pore water pressure").at(q);
    }
    return s;
  };
  // The initial effective stresses and the hydrostatic pore pressure balance gravity.
  const vtu_file g = read_vtu(dir / geostatic);
  for (double u : g.point("Displacement").values) EXPECT_NEAR(u, 0.0, 1e-6);
  EXPECT_NEAR(state(g).second, 12.5, 1e-3);
  // Loaded within 1 s, the clay cannot drain: under the 100 kPa footing the excess pore
  // pressure is a large part of the load. By the end of the consolidation (time factor about
  // 3) it has gone, and the footing has settled further as the effective stress took the load.
  const auto undrained = state(read_vtu(dir / loaded));
  const auto drained = state(last_result(dir, "clay_consolidation"));
  EXPECT_GT(undrained.second - 12.5, 25.0);
  EXPECT_NEAR(drained.second, 12.5, 0.5);
  EXPECT_GT(undrained.first, 0.0);
  EXPECT_GT(drained.first, 1.3 * undrained.first);
  // No excess pressure is left anywhere: every node is back at its hydrostatic value 10 |y|.
  const vtu_file last = last_result(dir, "clay_consolidation");
  for (int p = 0; p < last.n_points; ++p) {
    const std::size_t q = static_cast<std::size_t>(p);
    EXPECT_NEAR(last.point("Pore water pressure").at(q), -10.0 * last.points.at(q, 1), 0.5);
  }
}

TEST(ExampleResults, ShearPulseTravelsUpTheColumnAndLeavesThroughTheBase) {
  fs::path dir;
  const run_result r = run_example("shear_wave", dir);
  ASSERT_EQ(r.status, 0) << slurp(dir / "shear_wave.log");
  // The incoming velocity pulse carries a displacement of 0.005 m at Vs = 100 m/s: it reaches
  // mid-height (10 m) after 0.1 s to 0.2 s and the surface (20 m) after 0.2 s, where the
  // reflection doubles it. The base absorbs the reflected pulse (no second reflection), so the
  // column ends at rest, displaced by 0.01 m everywhere. Twenty elements of 1 m resolve the
  // 10 m long pulse to about 2 % (the trapezoidal rule adds no damping).
  auto displacement_at = [](const vtu_file& v, double y) {
    for (int p = 0; p < v.n_points; ++p)
      if (v.points.at(static_cast<std::size_t>(p), 1) == y) return v.point("Displacement").at(static_cast<std::size_t>(p), 0);
    ADD_FAILURE() << "no node at y = " << y;
    return 0.0;
  };
  int checked = 0;
  for (const auto& [time, file] : read_pvd(dir / "shear_wave.pvd")) {
    const auto close_to = [&](double t) { return std::abs(time - t) < 1e-6; };
    if (!close_to(0.09) && !close_to(0.19) && !close_to(0.35) && !close_to(0.6)) continue;
    SCOPED_TRACE(time);
    const vtu_file v = read_vtu(dir / file);
    const double base = displacement_at(v, 0.0), middle = displacement_at(v, 10.0), top = displacement_at(v, 20.0);
    // 0.01 s before its end the pulse has carried 0.005 - 0.5 * 0.1 * 0.01^2 / 0.05 = 0.0049 m.
    if (close_to(0.09)) {  // the pulse has nearly entered but not yet reached mid-height
      EXPECT_NEAR(base, 0.0049, 1e-4);
      EXPECT_NEAR(middle, 0.0, 1e-4);
    } else if (close_to(0.19)) {  // it has nearly passed mid-height, not yet reached the surface
      EXPECT_NEAR(middle, 0.0049, 1e-4);
      EXPECT_NEAR(top, 0.0, 2e-4);
    } else if (close_to(0.35)) {  // reflected at the surface, travelling down
      EXPECT_NEAR(top, 0.01, 2e-4);
      EXPECT_NEAR(base, 0.005, 2e-4);
    } else {
      for (double u : {base, middle, top}) EXPECT_NEAR(u, 0.01, 2e-4);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

TEST(ExampleResults, PulledWallSlidesAtTheCoulombLimit) {
  // At the end of the pull every closed node of the soil's face (x = 0.5, labels above 100, so
  // past the wall's 26 nodes in the result file) carries a shear stress of 0.4 times its normal
  // stress, and the top metre has opened.
  fs::path dir;
  const run_result r = run_example("wall_pullout", dir);
  ASSERT_EQ(r.status, 0) << slurp(dir / "wall_pullout.log");
  const vtu_file v = last_result(dir, "wall_pullout");
  int sliding = 0;
  for (std::size_t p = 26; p < static_cast<std::size_t>(v.n_points); ++p) {
    if (std::abs(v.points.at(p, 0) - 0.5) > 1e-9) continue;
    const double sn = v.point("contact-Normal stress").at(p), st = v.point("contact-Shear stress y").at(p);
    if (v.points.at(p, 1) > -0.75) {
      EXPECT_EQ(sn, 0.0) << "y = " << v.points.at(p, 1);
    }
    if (sn <= 0.0) continue;
    EXPECT_NEAR(std::abs(st), 0.4 * sn, 1e-3 * sn) << "y = " << v.points.at(p, 1);
    ++sliding;
  }
  EXPECT_GE(sliding, 9);
}

TEST(ExampleResults, BlockOnTheGroundSlidesAtTheCoulombLimit) {
  // Pressed at zero gap, the block's corners carry the same pressure (the problem is symmetric
  // about x = 1.5; a node shows the value of the point on its face towards +x, so only the
  // corners, with one face each, mirror each other); slid at the end, its nodes' reactions sum to -0.5 x 100 and every closed contact node of the
  // block carries the shear limit 0.5 times its pressure. The same with the deck's contact
  // switched to node-to-node contact, with one and several threads.
  const struct {
    const char* tag;
    const char* discretisation;
  } cases[] = {
      {"nts", "NTS"},
      {"ntn", "NTN"},
  };
  const std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "block_on_ground.inp");
  const std::string pair = "*CONTACT PAIR, INTERACTION=ROUGH, DISCRETISATION=", option = pair + "NTS";
  const std::size_t at = deck.find(option);
  ASSERT_NE(at, std::string::npos);
  for (const auto& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      const std::string tag = std::string("block_on_ground_") + c.tag + "_" + std::to_string(ncpus);
      SCOPED_TRACE(tag);
      std::string text = deck;
      text.replace(at, option.size(), pair + c.discretisation);
      const fs::path dir = scratch_directory(tag);
      const run_result r = run_deck(dir, "block_on_ground", text, ncpus);
      ASSERT_EQ(r.status, 0) << slurp(dir / "block_on_ground.log");
      EXPECT_NEAR(summed_print_column(dir / "block_on_ground-print-out", "BLOCKNODES", 4), -50.0, 0.5);
      const vtu_file pressed = result_at(dir, "block_on_ground", 1.0);
      const vtu_file slid = last_result(dir, "block_on_ground");
      // The block's bottom nodes (y = 1; the block's nodes follow the ground's 65) by x.
      std::map<double, std::size_t> bottom;
      for (std::size_t p = 65; p < static_cast<std::size_t>(slid.n_points); ++p)
        if (std::abs(slid.points.at(p, 1) - 1.0) < 1e-9) bottom[slid.points.at(p, 0)] = p;
      ASSERT_EQ(bottom.size(), 5u);
      const vtk_array& p0 = pressed.point("contact-Normal stress");
      const std::size_t left = bottom.begin()->second, right = bottom.rbegin()->second;
      EXPECT_NEAR(p0.at(left), p0.at(right), 1e-3 * p0.at(left));
      for (const auto& [x, p] : bottom) {
        EXPECT_GT(p0.at(p), 50.0) << "x = " << x;
        const double sn = slid.point("contact-Normal stress").at(p);
        EXPECT_NEAR(std::abs(slid.point("contact-Shear stress x").at(p)), 0.5 * sn, 1e-3 * sn) << "x = " << x;
      }
    }
}

// Sum over the print files <set>_node_*.dat in `dir` of column `column` of each file's first row.
double summed_first_row(const fs::path& dir, const std::string& set, std::size_t column) {
  double sum = 0.0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(set + "_node_", 0) == 0)
      sum += print_rows(entry.path()).at(0).at(column);
  return sum;
}

TEST(ExampleResults, PitDugInTwoStagesByReactionRelease) {
  const fs::path dir = run_complete_example("staged_excavation", 3);
  ASSERT_FALSE(HasFailure());
  // Held at the end of the geostatic step, the pit's faces carry the soil still in the pit: its
  // weight on the bottom, 20 x 4 x 20 = 1600 kN/m, and its K0 thrust on the wall,
  // 0.5 x 20 x 4^2 / 2 = 80 kN/m (RF: the force the soil exerts on its support).
  const fs::path print = dir / "staged_excavation-print-out";
  EXPECT_NEAR(summed_first_row(print, "LOWER", 2), 1600.0, 1.0);
  EXPECT_NEAR(summed_print_column(print, "WALL", 1), -80.0, 0.5);
  const vtu_file held = result_at(dir, "staged_excavation", 1.0);  // kept alive while its arrays are read
  for (double u : held.point("Displacement").values) EXPECT_NEAR(u, 0.0, 1e-9);

  // Both stages released: the pit's bottom is free of load, the soil below the centre carries
  // 4 m less overburden, and the centre heaves by nearly the one-dimensional rebound of the 6 m
  // below the bottom, 80 kPa x 6 m / E_oed (E = 20 MPa, nu = 0.3). The wall moves into the pit.
  const vtu_file v = last_result(dir, "staged_excavation");
  const double e_oed = 20000.0 * 0.7 / (1.3 * 0.4);
  int checked = 0;
  for (std::size_t p = 0; p < static_cast<std::size_t>(v.n_points); ++p) {
    const double x = v.points.at(p, 0), y = v.points.at(p, 1);
    if (x == 0.0 && y <= -4.0) {
      EXPECT_NEAR(v.point("Stress 22").at(p), 20.0 * (y + 4.0), 1.5) << "y = " << y;
      ++checked;
    }
    if (x == 0.0 && y == -4.0) {
      EXPECT_NEAR(v.point("Displacement").at(p, 1), 80.0 * 6.0 / e_oed, 0.03 * 80.0 * 6.0 / e_oed);
    }
    if (x == 20.0 && y > -4.0) {
      EXPECT_LT(v.point("Displacement").at(p, 0), -1e-3) << "y = " << y;
    }
  }
  EXPECT_EQ(checked, 13);
}

TEST(ExampleResults, StripLoadOnCamClayConsolidatesAsTerzaghiSays) {
  const fs::path dir = run_complete_example("strip_consolidation", 3);
  ASSERT_FALSE(HasFailure());
  const fs::path print = dir / "strip_consolidation-print-out";
  std::vector<std::vector<double>> settlement, pressure;
  for (const auto& entry : fs::directory_iterator(print)) {
    const std::string f = entry.path().filename().string();
    if (f.rfind("CENTRE_node_", 0) == 0) settlement = print_rows(entry.path());
    if (f.rfind("MIDDLE_node_", 0) == 0) pressure = print_rows(entry.path());
  }
  ASSERT_GT(pressure.size(), 20u);
  ASSERT_EQ(settlement.size(), pressure.size());
  // Rows: time first; the load step ends at time 2, the hydrostatic pressure 2 m deep is 20 kPa.
  constexpr double loaded = 2.0, hydrostatic = 20.0, load = 50.0;
  std::size_t end_of_loading = 0;
  while (pressure[end_of_loading][0] < loaded - 1e-9) ++end_of_loading;
  // Loaded within a second, the water takes the load: the wide strip's centre is compressed in
  // one dimension only, and the water is far stiffer than the clay.
  const double u0 = pressure[end_of_loading][1] - hydrostatic;
  EXPECT_NEAR(u0, load, 0.05 * load);
  // Terzaghi's excess pressure at mid-depth of the 4 m drainage path, with the coefficient
  // cv = K E_oed / gamma_w: K = 1e-8 m/s, E_oed = (1 + e0) s'v / lambda at the mean effective
  // stress at mid-depth during the consolidation, (116.5 + 166.5) / 2 kPa.
  const double cv = 1e-8 * 2.0 * 141.5 / 0.093 / 10.0;
  for (std::size_t k = end_of_loading + 1; k < pressure.size(); ++k) {
    const double tv = cv * (pressure[k][0] - loaded) / 16.0;
    EXPECT_NEAR((pressure[k][1] - hydrostatic) / u0, terzaghi_pressure_ratio(0.5, tv), 0.05) << "time factor " << tv;
  }
  // Settlement: the immediate one of the undrained step plus the one-dimensional compression
  // of the normally consolidated layer, the integral of lambda / (1 + e0) ln((s'v0 + 50) / s'v0)
  // over the depth (s'v0 = 100 + 8.25 z kPa).
  double consolidation = 0.0;
  constexpr int slices = 400;
  for (int i = 0; i < slices; ++i) {
    const double z = 4.0 * (i + 0.5) / slices, sv0 = 100.0 + 8.25 * z;
    consolidation += 0.093 / 2.0 * std::log((sv0 + load) / sv0) * 4.0 / slices;
  }
  const double immediate = -settlement[end_of_loading][2], total = -settlement.back()[2];
  EXPECT_GT(immediate, 0.0);
  EXPECT_GT(total, consolidation);
  EXPECT_NEAR(total, immediate + consolidation, 0.1 * (immediate + consolidation));
  // No excess pressure is left anywhere.
  const vtu_file last = last_result(dir, "strip_consolidation");
  for (std::size_t p = 0; p < static_cast<std::size_t>(last.n_points); ++p)
    EXPECT_NEAR(last.point("Pore water pressure").at(p), -10.0 * last.points.at(p, 1), 0.2);
}

TEST(ExampleResults, FootingPressedThroughContactReachesPrandtlsLimitLoad) {
  const fs::path dir = run_complete_example("footing_contact", 2);
  ASSERT_FALSE(HasFailure());
  // The force on the half footing at every increment: the sum of RF2 over its top nodes.
  std::map<double, double> force;
  for (const auto& entry : fs::directory_iterator(dir / "footing_contact-print-out"))
    for (const auto& row : print_rows(entry.path())) force[row.at(0)] += row.at(5);
  ASSERT_GE(force.size(), 40u);
  double largest = 0.0;
  for (const auto& [time, f] : force) largest = std::max(largest, f);
  // Prandtl: (2 + pi) c_u on the 1 m of the half footing, c_u = 20 kPa. A coarse mesh finds a
  // little more; the load levels off at the limit.
  const double prandtl = (2.0 + std::numbers::pi) * 20.0;
  EXPECT_GT(largest, prandtl);
  EXPECT_LT(largest, 1.08 * prandtl);
  EXPECT_GT(force.rbegin()->second, 0.99 * largest);
}

// The slope example checked at the tight tolerances the accuracy page recommends: iterations that
// swing between two states at the first factor of safety get the stiffer tangent and converge, and
// the reduction climbs to the factor the default criteria find (1.82 - 1.86), not stopping at 1.5.
TEST(ExampleResults, SlopeReductionAtTightTolerancesReachesTheDefaultFactor) {
  const std::string deck = slurp(fs::path(RADIDE_SOURCE_DIR) / "examples" / "slope_reduction.inp");
  const std::string step = "*STEP, NAME=REDUCTION, INC=8\n*REDUCTION\n 1.5, 0.05\n";
  const std::size_t at = deck.find(step);
  ASSERT_NE(at, std::string::npos);
  for (const char* tolerance : {"1e-3", "1e-4"}) {
    const std::string job = std::string("slope_tight_") + tolerance;
    SCOPED_TRACE(job);
    const std::string t(tolerance);
    std::string tight = deck;
    tight.insert(at + step.size(), "*CONTROLS, U, MODIFY\n " + t + ", " + t + ", " + t + ", 1e-9, 1e-8\n");
    const fs::path dir = scratch_directory(job);
    run_deck(dir, job, tight);
    // The rows of the reduction step: increment, iterations, total time, FoS, largest |u|.
    const std::string sta = slurp(dir / (job + ".sta"));
    const std::size_t table = sta.find("FoS       Max. |u|");
    ASSERT_NE(table, std::string::npos) << sta;
    std::istringstream rows(sta.substr(sta.find('\n', sta.find("---", table)) + 1));
    double reached = 0.0;
    for (std::string line; std::getline(rows, line) && line.find_first_not_of(' ') != std::string::npos;) {
      std::istringstream row(line);
      double inc = 0.0, iterations = 0.0, time = 0.0, fos = 0.0;
      if ((row >> inc >> iterations >> time >> fos) && line.find("cutback") == std::string::npos)
        reached = std::max(reached, fos);
    }
    EXPECT_GE(reached, 1.8 - 1e-9) << sta;
    EXPECT_LE(reached, 1.85 + 1e-9) << sta;
  }
}

TEST(ExampleResults, RestartedRunContinuesTheFirstRunsSecondStep) {
  // restart_second reads what restart_first saved at the end of its first step and computes
  // the second step only: its footing settlements, row by row, are those of the first run's
  // second step (the restart files keep more digits than the history tables print).
  fs::path dir;
  const run_result first = run_example("restart_first", dir);
  ASSERT_EQ(first.status, 0) << slurp(dir / "restart_first.log");
  fs::copy_file(fs::path(RADIDE_SOURCE_DIR) / "examples" / "restart_second.inp", dir / "restart_second.inp");
  const run_result second =
      run_program(dir, {"inp=restart_second", "out=restart_second", "oldjob=restart_first", "ncpus=" + std::to_string(test_threads())});
  ASSERT_EQ(second.status, 0) << slurp(dir / "restart_second.log");
  const std::string sta = slurp(dir / "restart_second.sta");
  EXPECT_EQ(count(sta, "Step sucessfully terminated"), 1u) << sta;
  auto rows = [](const fs::path& file) {
    std::map<std::string, std::string> r;  // time -> settlement, as printed
    std::istringstream in(slurp(file));
    std::string line;
    std::getline(in, line);  // titles
    for (std::string t, u1, u2; in >> t >> u1 >> u2;) {
      r[t] = u2;
      std::getline(in, line);
    }
    return r;
  };
  const auto a = rows(dir / "restart_first-print-out" / "CENTRE_node_92.dat");
  const auto b = rows(dir / "restart_second-print-out" / "CENTRE_node_92.dat");
  ASSERT_GE(b.size(), 10u);
  for (const auto& [time, u] : b) {
    if (std::strtod(time.c_str(), nullptr) <= 1.0) continue;  // the restart frame itself
    ASSERT_TRUE(a.count(time)) << time;
    EXPECT_EQ(a.at(time), u) << "time " << time;
  }
}

}  // namespace
}  // namespace radide::verify
