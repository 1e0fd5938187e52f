// History tables (title layout, number fields, element values) and restart files (lengths,
// the byte-identical rewrite of a read set, the deformation gradient's orientation, and the
// stops on a damaged set).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "output/history_output.h"
#include "output/pfem_output.h"
#include "output/restart.h"
#include "output/user_export.h"
#include "output_fixture.h"
#include "soe/soe.h"
#include "analysis/submodel_analysis.h"
#include "tools/run_program.h"
#include "tools/strings.h"

namespace fs = std::filesystem;
using namespace radide;
using namespace radide::test;

namespace {

// Everything the title part writes for a request on a scratch file.
std::string header(const std::vector<std::string>& variables, int member, const char* kind) {
  std::FILE* f = std::tmpfile();
  output_set_ty r;
  r.variables = variables;
  print_write_header(f, r, member, kind);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::size_t line_count(const fs::path& file) { return lines_of(slurp(file)).size(); }

void set_solution() {
  const solution_vectors s = make_solution();
  soe.ndof = static_cast<int>(s.u.size());
  soe.u = s.u, soe.v = s.v, soe.a = s.a, soe.u0 = s.u0, soe.v0 = s.v0, soe.a0 = s.a0;
  soe.rhs = s.rhs, soe.f_dyn = s.f_dyn, soe.f_dyn0 = s.f_dyn0, soe.rhs_old = s.rhs;
  soe.f_ext0 = s.v0;
}

TEST(HistoryFields, TimeAndValueFormats) {
  EXPECT_EQ(history_time_field(0.0), ".000000000E+00");
  EXPECT_EQ(history_time_field(1.5), ".150000000E+01");
  EXPECT_EQ(history_time_field(-1.0), "**************");
  EXPECT_EQ(history_ip_time_field(0.0), "0.000000000E+00");
  EXPECT_EQ(history_value_field(1.0), "   0.100000E+01");
  EXPECT_EQ(history_value_field(-2.5), "  -0.250000E+01");
  // Exponents of three digits keep their letter in the same width.
  EXPECT_EQ(history_value_field(1e100), "  0.100000E+101");
  EXPECT_EQ(history_value_field(-0.395912e-136), " -0.395912E-136");
  EXPECT_EQ(history_time_field(2.5e-120), ".25000000E-119");
  EXPECT_EQ(history_ip_time_field(2.5e-120), ".250000000E-119");
}

TEST(HistoryTitles, NodeElementAndPointLayouts) {
  build_grid_2d(1, 1, "U4");
  // Node files: fixed key order whatever the request's order; 500 characters.
  const std::string node = header({"U", "COORDS", "U"}, 0, "node");
  ASSERT_EQ(node.size(), 501u);
  const std::string titles = std::string("    Time") + "             X1             X2          X3" +
                             "             U1             U2             U3";
  EXPECT_EQ(node.substr(0, titles.size()), titles);
  EXPECT_EQ(header({}, 0, "node"), "    Time" + std::string(492, ' ') + "\n");
  // FDYN titles follow the reaction forces.
  const std::string rf_fdyn =
      "    Time            RF1            RF2            RF3          FDYN1          FDYN2          FDYN3";
  EXPECT_EQ(header({"FDYN", "RF"}, 0, "node").substr(0, rf_fdyn.size()), rf_fdyn);
  // Element files: the first group's variant depends on what came before.
  const std::string strain = "    Time             STRAIN11       STRAIN22       STRAIN33       STRAIN12       STRAIN13";
  EXPECT_EQ(header({"E"}, 0, "element").substr(0, strain.size()), strain);
  const std::string se = header({"E", "S"}, 0, "element");
  EXPECT_EQ(se.substr(0, 28), "    Time            STRESS11");
  EXPECT_NE(se.find("STRESS23       STRAIN11"), std::string::npos);
  EXPECT_EQ(header({"VOID"}, 0, "element").substr(0, 18), "    Time      VOID");
  // Integration-point files of a four-point type with "S": 1 + 4 * 9 fields of 15 characters.
  const std::vector<std::string> ip = lines_of(header({"S"}, 0, "integration-point"));
  ASSERT_EQ(ip.size(), 2u);
  for (const std::string& l : ip) EXPECT_EQ(l.size(), 37u * 15u);
  EXPECT_EQ(ip[0].substr(0, 45), std::string(15, ' ') + "IP-1           IP-1           ");
  EXPECT_EQ(ip[0].substr(15 + 27 * 15, 15), "IP-4           ");
  EXPECT_EQ(ip[1].substr(0, 75), "Time           x1             x2             x3             STRESS11       ");
}

TEST(HistoryValues, ElementMeansAndPerPointBlocks) {
  build_grid_2d(1, 1, "U4");
  fill_point_states(1.0);
  const element_base_ty& el = element.no[0];
  // "S" and "S_IGP": the per-point blocks first, then the mean; 2D pads to six with zeros.
  const std::vector<double> v = print_get_output_array_element({"S", "S_IGP", "S"}, 0);
  ASSERT_EQ(v.size(), 30u);
  for (int i = 0; i < 4; ++i) {
    double mean = 0.0;
    for (int p = 0; p < 4; ++p) {
      EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(6 * p + i)], el.ip_conv[static_cast<std::size_t>(p)].stress[static_cast<std::size_t>(i)]);
      mean += el.ip_conv[static_cast<std::size_t>(p)].stress[static_cast<std::size_t>(i)] / 4;
    }
    EXPECT_NEAR(v[static_cast<std::size_t>(24 + i)], mean, 1e-12);
  }
  EXPECT_EQ(v[28], 0.0);
  EXPECT_EQ(v[29], 0.0);
  EXPECT_TRUE(print_get_output_array_element({"NOTHING"}, 0).empty());
}

// The constraint forces a set carries (none in these models).
std::vector<double> constraint_forces;

// Writes the restart set of step 1 in submodel-free naming into `dir`.
void write_set(const std::string& dir, double time) {
  restart.directory = dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  restart.write_results(1, time, false, false, constraint_forces);
}

TEST(RestartFiles, NodeAndElementFileLengths) {
  build_grid_2d(1, 1, "U4");
  fill_point_states();
  set_solution();
  write_set("len2d", 0.5);
  EXPECT_EQ(line_count("len2d/_node_1_step_1.dat"), 10u);
  const element_base_ty& el = element.no[0];
  const std::size_t nip = 4, ntens = 4, m = el.ip[0].statev.size(), q = el.ip[0].svars.size();
  EXPECT_EQ(line_count("len2d/_element_1_step_1.dat"), 2 + 4 * nip * ntens + 10 * nip + (m + q) * nip);
  EXPECT_EQ(line_count("len2d/_RHS_step_1.dat"), soe.u.size());
  EXPECT_EQ(slurp("len2d/_node_1_step_1.dat").substr(0, 19), "    0.50000000E+00\n");
  EXPECT_EQ(slurp("len2d/_RHS_step_1.dat").size(), 19 * soe.u.size());

  build_grid_3d(1, 1, 1, "U8P8-SAT-3D");
  fill_point_states();
  set_solution();
  write_set("len3d", 0.5);
  // 3D with a pore pressure: time, coordinates, u, v, a of the displacements, then the pressure
  // with its rate and its second rate, which a transient or dynamic step goes on from.
  EXPECT_EQ(line_count("len3d/_node_1_step_1.dat"), 16u);
}

TEST(RestartFiles, ReadSetIsRewrittenByteForByte) {
  build_grid_3d(1, 1, 1, "U8P8-SAT-3D");
  fill_point_states();
  set_solution();
  const deformation_gradient f = element.no[0].ip[1].defgrad;
  ASSERT_NE(f[0][1], f[1][0]);  // the test needs a non-symmetric deformation gradient
  soe.v_lag.assign(soe.v.size(), 0.0);
  for (std::size_t i = 0; i < soe.v_lag.size(); i += 2) soe.v_lag[i] = 0.0125;  // half an explicit increment
  write_set("trip_a", 0.75);
  // Forget the state, read it back, write it again.
  fill_point_states(0.25);
  for (auto* x : {&soe.u, &soe.v, &soe.a, &soe.rhs, &soe.f_dyn, &soe.f_ext0, &soe.v_lag}) x->assign(x->size(), 0.0);
  for (element_base_ty& el : element.no) {
    for (integration_point_obj& p : el.ip) p.defgrad = identity_defgrad;
    el.f_static_conv.assign(el.f_static_conv.size(), 0.0);
  }
  cdb.time = 0.0;
  restart.read_results(1, "trip_a", false, constraint_forces);
  EXPECT_EQ(cdb.time, 0.75);
  // The tensor comes back as saved, not transposed (eight digits in the file).
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(element.no[0].ip[1].defgrad[r][c], f[r][c], 1e-7) << r << c;
      EXPECT_NEAR(element.no[0].ip_conv[1].defgrad[r][c], f[r][c], 1e-7) << r << c;
    }
  soe.rhs = soe.rhs_old;
  soe.f_dyn = soe.f_dyn0;
  write_set("trip_b", cdb.time);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator("trip_a")) {
    ++files;
    EXPECT_EQ(slurp(entry.path()), slurp(fs::path("trip_b") / entry.path().filename())) << entry.path();
  }
  // Nodes, the element, the model, the right-hand side, the dynamic, external and constraint
  // forces, the velocity lags, the element forces, and the mark of a complete set.
  EXPECT_EQ(files, 8u + 1u + 7u + 1u);
  EXPECT_TRUE(fs::exists(fs::path("trip_a") / "_complete_step_1.dat"));
  EXPECT_EQ(soe.v0_lag[0], 0.0125);
  soe.v_lag.clear();
  soe.v0_lag.clear();
}

// Damages one file of a written set, then reads it: the run stops naming that file.
void read_damaged(const std::string& what) {
  build_grid_2d(1, 1, "U4");
  fill_point_states();
  set_solution();
  const std::string dir = "damaged_" + what;
  if (what == "reactions") {
    // A step that saved the reactions of two nodes in direction 1.
    add_nset("HELD", {0, 1});
    step_ty& step = add_step("ASCII ", {}, {});
    step.has_saved_reactions = 1;
    reaction_force_ty r;
    r.set = static_cast<int>(mdb.nsets.size()) - 1;
    r.dof = "U1";
    r.save = 1;
    r.values = {-3.0, 0.0, -4.0, 0.0};
    step.reaction_forces.push_back(r);
  }
  write_set(dir, 1.0);
  const auto cut = [](const fs::path& file, std::size_t keep) {
    std::vector<std::string> l = lines_of(slurp(file));
    l.resize(keep);
    std::ofstream out(file);
    for (const std::string& s : l) out << s << '\n';
  };
  if (what == "node") cut(dir + "/_node_3_step_1.dat", 9);
  if (what == "element") cut(dir + "/_element_1_step_1.dat", 20);
  if (what == "rhs") cut(dir + "/_RHS_step_1.dat", 3);
  if (what == "forces") cut(dir + "/_element_states_step_1.dat", 5);
  if (what == "reactions") cut(dir + "/_reaction_forces_step_1.dat", 7);
  if (what == "word") std::ofstream(dir + "/_node_2_step_1.dat", std::ios::app) << "abc\n";
  if (what == "time") {
    std::ofstream(dir + "/_node_2_step_1.dat") << "2.0\n" << slurp(dir + "/_node_1_step_1.dat").substr(19);
  }
  if (what == "directory") fs::remove_all(dir);
  restart.read_results(1, dir, false, constraint_forces);
}

TEST(RestartFilesDeathTest, DamagedSetsStopNamingTheFile) {
  const struct {
    const char* what;
    const char* message;
  } cases[] = {
      {"node", "_node_3_step_1.dat holds 9 values"},
      {"element", "_element_1_step_1.dat holds 20 values"},
      {"rhs", "_RHS_step_1.dat holds 3 values"},
      {"forces", "_element_states_step_1.dat does not ho-.*ld the element forces"},
      {"reactions", "_reaction_forces_step_1.dat does no-.*t hold the saved reaction forces"},
      {"word", "_node_2_step_1.dat holds \"abc\""},
      {"time", "_node_2_step_1.dat was written at time"},
      {"directory", "directory damaged_directory does not exist"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          read_damaged(c.what);
        },
        testing::ExitedWithCode(1), c.message)
        << c.what;
}

// One quadrilateral whose material carries the strain amplitude among its state variables, a
// step driving the submodel "amp", and the submodel's restart set of increment 5 (step 2) with
// the amplitudes 0.004, 0.004, 0.0002, 0.0002 at the four points.
void submodel_fixture(bool write_result) {
  build_model(2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{"U4", {0, 1, 2, 3}}},
              {make_material("HCA", "LINEAR_ELASTICITY", statepsampl + 5)});
  fill_point_states();
  set_solution();
  add_step("ASCII ", {}, {}).submodel.job = "amp";
  const double amplitudes[] = {0.004, 0.004, 0.0002, 0.0002};
  for (int k = 0; k < 4; ++k) element.no[0].ip[static_cast<std::size_t>(k)].statev[statepsampl - 1] = amplitudes[k];
  fs::remove_all("amp_5_restart");
  if (write_result) {
    restart.directory = "amp_5_restart";
    fs::create_directories(restart.directory);
    restart.write_results(2, 1.0, false, false, constraint_forces);
  }
  for (integration_point_obj& p : element.no[0].ip) p.statev[statepsampl - 1] = -1.0;
}

TEST(SubmodelReadBack, AmplitudesAreCapped) {
  submodel_fixture(true);
  read_submodel_analysis(0, 5);
  const double expected[] = {0.001, 0.001, 0.0002, 0.0002};
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(element.no[0].ip[static_cast<std::size_t>(k)].statev[statepsampl - 1], expected[k], 1e-12) << k;
}

TEST(SubmodelReadBackDeathTest, MissingOrShortResultStopsNamingTheFile) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        submodel_fixture(false);
        read_submodel_analysis(0, 5);
      },
      testing::ExitedWithCode(1), "_element_1_step_2.dat does not exist");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        submodel_fixture(true);
        std::ofstream("amp_5_restart/_element_1_step_2.dat") << "1.0\n0.0\n";
        read_submodel_analysis(0, 5);
      },
      testing::ExitedWithCode(1), "_element_1_step_2.dat holds 2");
}

// One part over a 2 x 1 grid of quadrilaterals (six nodes) and its exchange files in `dir`
// (one per test: CTest runs tests side by side in one working directory):
// node j gets the displacement 0.1 j, the velocity 0.2 j, the acceleration 0.3 j; every node the
// stress (-j, -2j, -3j, 0), the void ratio 0.5 and F = I. The dofs file lists the nodes backwards,
// and the field tables follow its line order.
void pfem_fixture(const std::string& info, const fs::path& dir) {
  build_grid_2d(2, 1, "U4");
  fill_point_states();
  set_solution();
  part_ty part;
  part.name = "SOIL";
  for (std::size_t i = 0; i < mdb.nodes.size(); ++i) part.node_labels.push_back(static_cast<int>(i) + 1);
  for (std::size_t e = 0; e < element.no.size(); ++e) part.element_labels.push_back(static_cast<int>(e) + 1);
  mdb.parts = {part};
  mdb.n_parts = 1;
  const int n = static_cast<int>(mdb.nodes.size());
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "SOIL_pfem_info.dat") << info;
  std::ofstream dofs(dir / "SOIL_pfem_dofs.dat");
  dofs << "id u1 u2 v1 v2 a1 a2 pw pa\n";
  for (int j = n; j >= 1; --j)
    dofs << j << " " << 0.1 * j << " " << 0.1 * j << " " << 0.2 * j << " " << 0.2 * j << " " << 0.3 * j << " "
         << 0.3 * j << " 0 0\n";
  std::ofstream stress(dir / "SOIL_pfem_stress.dat"), strain(dir / "SOIL_pfem_strain.dat"),
      voids(dir / "SOIL_pfem_void_ratio.dat"), f(dir / "SOIL_pfem_defo_gradient.dat"),
      statev(dir / "SOIL_pfem_statevs.dat");
  for (std::ofstream* o : {&stress, &strain, &voids, &f, &statev}) *o << "header\n";
  for (int j = n; j >= 1; --j) {
    stress << -1.0 * j << ", " << -2.0 * j << ", " << -3.0 * j << ", 0\n";
    strain << "0 0 0 0\n";
    voids << "0.5\n";
    f << "1 0 0 0 1 0 0 0 1\n";
    statev << "0.7 0.8\n";
  }
  const std::vector<double> zeros(soe.u.size(), 0.0);
  std::ofstream fdyn(dir / "_F_DYN_step_1.dat");
  for (const double z : zeros) fdyn << z << "\n";
  restart.pfem_read = 1;
}

const std::string pfem_info = "Total Time: 2.5\nNumNodes: 6\nNumDofs: 12\nNumStress: 4\nNumStrain: 4\n"
                              "NumDefoGradient: 9\nNumStatevs: 2\n";

TEST(PfemExchange, OnePartPutsLineJOnNodeJ) {
  pfem_fixture(pfem_info, "pfem_in_one_part");
  restart.read_results(1, "pfem_in_one_part", false, constraint_forces);
  restart.pfem_read = 0;
  EXPECT_EQ(cdb.time, 2.5);
  for (std::size_t j = 0; j < mdb.nodes.size(); ++j) {
    const auto d = static_cast<std::size_t>(mdb.nodes[j].first_dof);
    const double k = static_cast<double>(j + 1);
    EXPECT_DOUBLE_EQ(soe.u[d], 0.1 * k) << j;
    EXPECT_DOUBLE_EQ(soe.u0[d + 1], 0.1 * k) << j;
    EXPECT_DOUBLE_EQ(soe.v[d], 0.2 * k) << j;
    EXPECT_DOUBLE_EQ(soe.a0[d + 1], 0.3 * k) << j;
  }
  // Point stresses interpolate the nodal stresses: the element mean is the nodes' mean.
  for (const element_base_ty& el : element.no) {
    double mean_node = 0.0, mean_point = 0.0;
    for (const int a : el.nodes) mean_node -= (a + 1) / 4.0;
    for (const integration_point_obj& p : el.ip_conv) mean_point += p.stress[0] / 4.0;
    EXPECT_NEAR(mean_point, mean_node, 1e-12);
    EXPECT_DOUBLE_EQ(el.ip[0].void_ratio, 0.5);
    EXPECT_EQ(el.ip[0].statev.size(), 2u);
  }
}

TEST(PfemExchange, WrittenSetReadsBack) {
  // The exchange writer leaves the set the reader reads: nodal solution values exactly, and a
  // point state that is the same at every point (a uniform plastic state, say) exactly as well.
  pfem_fixture(pfem_info, "pfem_round_trip");
  for (auto* points : {&element.no[0].ip, &element.no[1].ip, &element.no[0].ip_conv, &element.no[1].ip_conv})
    for (integration_point_obj& p : *points) {
      p.stress = {-10.0, -20.0, -30.0, 4.0};
      p.strain = {1e-3, -2e-3, 0.0, 5e-4};
      p.void_ratio = 0.61;
      p.defgrad = {{{1.001, 0.002, 0.0}, {0.0, 0.998, 0.0}, {0.0, 0.0, 1.0}}};
      p.statev = {0.61, 7.5, 1.0};
    }
  const std::vector<double> u = soe.u, v = soe.v, a = soe.a;
  restart.directory = "pfem_round_trip";
  restart.write_results(1, 3.25, false, true, constraint_forces);
  for (const char* f : {"info", "dofs", "stress", "strain", "void_ratio", "defo_gradient", "statevs"})
    EXPECT_TRUE(fs::exists(fs::path("pfem_round_trip") / (std::string("SOIL_pfem_") + f + ".dat"))) << f;
  EXPECT_FALSE(fs::exists("pfem_round_trip/SOIL_pfem_reaction_force.dat"));  // no step saves reactions
  std::fill(soe.u.begin(), soe.u.end(), 0.0);
  std::fill(soe.v.begin(), soe.v.end(), 0.0);
  std::fill(soe.a.begin(), soe.a.end(), 0.0);
  for (element_base_ty& el : element.no)
    for (auto* points : {&el.ip, &el.ip_conv})
      for (integration_point_obj& p : *points) {
        p.stress.assign(4, 0.0);
        p.statev.clear();
        p.void_ratio = 0.0;
      }
  restart.read_results(1, "pfem_round_trip", false, constraint_forces);
  restart.pfem_read = 0;
  EXPECT_EQ(cdb.time, 3.25);
  for (std::size_t i = 0; i < u.size(); ++i) {
    EXPECT_DOUBLE_EQ(soe.u[i], u[i]) << i;
    EXPECT_DOUBLE_EQ(soe.u0[i], u[i]) << i;
    EXPECT_DOUBLE_EQ(soe.v[i], v[i]) << i;
    EXPECT_DOUBLE_EQ(soe.a[i], a[i]) << i;
  }
  for (const element_base_ty& el : element.no)
    for (const auto* points : {&el.ip, &el.ip_conv})
      for (const integration_point_obj& p : *points) {
        ASSERT_EQ(p.stress.size(), 4u);
        EXPECT_NEAR(p.stress[0], -10.0, 1e-12);
        EXPECT_NEAR(p.stress[3], 4.0, 1e-12);
        EXPECT_NEAR(p.strain[1], -2e-3, 1e-15);
        EXPECT_NEAR(p.void_ratio, 0.61, 1e-14);
        EXPECT_NEAR(p.defgrad[0][1], 0.002, 1e-15);
        EXPECT_NEAR(p.defgrad[1][1], 0.998, 1e-14);
        ASSERT_EQ(p.statev.size(), 3u);
        EXPECT_NEAR(p.statev[1], 7.5, 1e-13);
      }
}

TEST(PfemExchangeDeathTest, BlankInfoLineAndMissingFileStop) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pfem_fixture("Total Time: 2.5\n\nNumNodes: 6\n", "pfem_in");
        restart.read_results(1, "pfem_in", false, constraint_forces);
      },
      testing::ExitedWithCode(1), "unknown keyword");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pfem_fixture(pfem_info, "pfem_in");
        fs::remove("pfem_in/SOIL_pfem_statevs.dat");
        restart.read_results(1, "pfem_in", false, constraint_forces);
      },
      testing::ExitedWithCode(1), "SOIL_pfem_statevs.dat does n");
}

// The first gfortran on the search path, empty when the machine has none.
std::string find_gfortran() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && fs::exists(fs::path(d) / "gfortran")) return (fs::path(d) / "gfortran").string();
  return {};
}

TEST(UserExport, FilesHaveTheirHeadersAndCompile) {
  build_grid_2d(2, 1, "U4P4");
  fill_point_states();
  set_solution();
  add_nset("ALL", {0, 1, 2, 3, 4, 5});
  add_elset("SOIL", {0, 1});
  step_ty& s = add_step("ASCII ", {}, {});
  s.output.user.active = 1;
  s.output.user.nodes = 1;
  s.output.user.elements = 1;
  s.output.user.nset.push_back({"ALL", static_cast<int>(mdb.nsets.size()) - 1, {"PW", "U", "V"}});
  s.output.user.elset.push_back({"SOIL", static_cast<int>(mdb.elsets.size()) - 1, {"STATEV2", "S"}});
  user_write_results(0);
  const struct {
    const char* file;
    std::size_t header;
  } files[] = {{"user_boundary_conditions.f90", 113}, {"user_initial_state_variables.f90", 79},
               {"user_initial_stress.f90", 112}};
  for (const auto& f : files) {
    const std::vector<std::string> l = lines_of(slurp(f.file));
    ASSERT_GT(l.size(), 12u) << f.file;
    EXPECT_EQ(l[0].size(), f.header) << f.file;
  }
  // Node 3 in 2D with U, V and PW (named first): columns 1, 2 displacements, 3, 4 velocities,
  // 5 the pore pressure, literals in double precision.
  const std::string bc = slurp("user_boundary_conditions.f90");
  const auto d = static_cast<std::size_t>(mdb.nodes[2].first_dof);
  EXPECT_NE(bc.find("  node_value(3,1)=" + real8_to_string(soe.u[d]) + "_c_double\n"), std::string::npos) << bc;
  EXPECT_NE(bc.find("  node_value(3,4)=" + real8_to_string(soe.v[d + 1]) + "_c_double\n"), std::string::npos);
  EXPECT_NE(bc.find("  real(c_double), dimension(6,5) :: node_value\n"), std::string::npos);
  const std::string statev = slurp("user_initial_state_variables.f90");
  EXPECT_NE(statev.find("dimension(2,4,2) :: statev_igp"), std::string::npos) << statev;

  const std::string gfortran = find_gfortran();
  if (gfortran.empty()) GTEST_SKIP() << "no gfortran on this machine: the compile check is skipped";
  for (const auto& f : files) {
    const program_status st = run_program({gfortran, "-c", f.file, "-o", std::string(f.file) + ".o"});
    EXPECT_TRUE(st.succeeded()) << f.file << ": " << st.describe();
  }
}

TEST(PfemOutput, MissingFilesOfEverySectionAreCreated) {
  build_grid_2d(2, 1, "U4");
  add_elset("LEFT", {0});
  add_elset("RIGHT", {1});
  mdb.sections = {{"SAND", 0, static_cast<int>(mdb.elsets.size()) - 2, {}}, {"SAND", 0, static_cast<int>(mdb.elsets.size()) - 1, {}}};
  part_ty part;
  part.name = "P";
  part.sections = {0, 1};
  mdb.parts = {part};
  fs::remove_all("pfem_out");
  fs::create_directories("pfem_out");
  // The right section's nodal values exist already: its mapped values are not created.
  std::ofstream("pfem_out/P_RIGHT_nodal_values.dat") << "kept\n";
  pfem_restart_obj p;
  p.initialize("pfem_out");
  p.close_files();
  EXPECT_EQ(p.names.size(), 4u);
  EXPECT_EQ(slurp("pfem_out/P_LEFT_nodal_values.dat"), "X1, X2, X3, U1, U2, U3, V1, V2, V3, A1, A2, A3, PW, PA\n");
  EXPECT_EQ(slurp("pfem_out/P_LEFT_mapped_igp_values.dat").substr(0, 19), "STRESS11, STRESS22,");
  EXPECT_TRUE(fs::exists("pfem_out/P_LEFT_info.dat"));
  EXPECT_TRUE(fs::exists("pfem_out/P_RIGHT_info.dat"));
  EXPECT_EQ(slurp("pfem_out/P_RIGHT_nodal_values.dat"), "kept\n");
  EXPECT_FALSE(fs::exists("pfem_out/P_RIGHT_mapped_igp_values.dat"));
}

}  // namespace
