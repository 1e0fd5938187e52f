// Whole files: golden result and mesh files of a one-quadrilateral model in both encodings,
// the collection file after five and eight frames, file naming across steps, the appended
// block's layout, and the independence of the files from the thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "output/output_handler.h"
#include "output/vtk.h"
#include "output_fixture.h"

namespace fs = std::filesystem;
using namespace radide;
using namespace radide::test;

namespace {

// One U4P4 quadrilateral of 2 x 1 with node and element sets, a prescribed U2 on the bottom.
void build_one_quad(const std::string& encoding) {
  build_model(2, {{0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {2.0, 1.0, 0.0}, {0.0, 1.0, 0.0}}, {{"U4P4", {0, 1, 2, 3}}});
  add_nset("ALL", {0, 1, 2, 3});
  add_nset("BOTTOM", {0, 1}, 1, "PART-1");
  add_elset("SOIL", {0});
  fill_point_states();
  step_ty& s = add_step(encoding, {"U", "PW", "S", "E", "VOID", "SETS", "F", "RF"},
                        {"S", "MAT", "SETS", "VOID", "E", "F", "SAT", "VOID_RATIO"});
  s.append_boundary_condition();
  boundary_conditions_ty& bc = s.bcs.back();
  bc.append_boundary_condition_set();
  bc.sets.back().dof = "U2";
  bc.sets.back().set = 1;
  bc.n_sets = 1;
}

// Runs the handler for the mesh and one converged increment at total time 0.25.
void write_one_frame(const std::string& job, int threads = 1) {
  output_handler_obj output_handler;
  const solution_vectors sol = make_solution();
  output_handler.initialize(job);
  output_handler.write_initial_mesh();
  cdb.time_start = 0.0;
  cdb.time = 0.25;
  cdb.steps[0].time.t = 0.25;
  output_handler.write_results(0, 1, threads, sol.view());
  output_handler.close_file();
}

TEST(VtkFiles, OneQuadrilateralAscii) {
  build_one_quad("ASCII ");
  write_one_frame("quad_ascii");
  const std::string result = slurp("quad_ascii-out/quad_ascii-1-1.vtu");
  EXPECT_EQ(result, golden("quad_ascii-1-1.vtu", result));
  const std::string mesh = slurp("quad_ascii-out/quad_ascii_Mesh.vtu");
  EXPECT_EQ(mesh, golden("quad_ascii_Mesh.vtu", mesh));
  const std::string pvd = slurp("quad_ascii.pvd");
  EXPECT_EQ(pvd, golden("quad_ascii.pvd", pvd));
}

TEST(VtkFiles, OneQuadrilateralBinary) {
  build_one_quad("BINARY");
  const std::string log = captured_log([] { write_one_frame("quad_binary"); });
  const std::string result = slurp("quad_binary-out/quad_binary-1-1.vtu");
  EXPECT_EQ(result, golden("quad_binary-1-1.vtu", result));
  const std::string mesh = slurp("quad_binary-out/quad_binary_Mesh.vtu");
  EXPECT_EQ(mesh, golden("quad_binary_Mesh.vtu", mesh));
  // Every cell array and the set labels are skipped with one warning in the log per writer
  // (VOID_RATIO, which no element carries, is written in neither encoding).
  for (const char* routine :
       {"VTK_write_stress_to_cells", "VTK_write_material_to_cell", "VTK_write_element_sets_to_cell",
        "VTK_write_void_ratio_to_cells", "VTK_write_strain_to_cells", "VTK_write_defo_gradient_to_cells",
        "VTK_write_svars_to_cells", "VTK_write_node_sets_to_point"})
    EXPECT_EQ(count_of(log, std::string("writer \"") + routine + "\""), 1u) << routine << "\n" << log;
}

// The announced offsets of a BINARY file against its appended block: every block header holds
// the byte count of its array (values x width), the blocks follow one another without gaps, and
// the last one ends where the block ends.
void check_appended_layout(const std::string& file, int n_points, int n_cells, int n_arrays) {
  const std::size_t marker = file.find("<AppendedData encoding=\"raw\">\n_");
  ASSERT_NE(marker, std::string::npos);
  const std::size_t data = file.find('_', marker) + 1;
  const std::size_t end = file.rfind("\n  </AppendedData>");
  const std::regex element(R"re(<DataArray type="(\w+)" (?:Name="([^"]*)" )?(?:NumberOfComponents="(\d+)" )?format="appended" offset="(\d+)" />)re");
  std::int64_t expected_offset = 0;
  int arrays = 0;
  for (auto it = std::sregex_iterator(file.begin(), file.begin() + static_cast<long>(marker), element);
       it != std::sregex_iterator(); ++it, ++arrays) {
    const std::smatch& m = *it;
    const std::string name = m[2].str();
    const int components = m[3].matched ? std::stoi(m[3].str()) : 1;
    const std::int64_t offset = std::stoll(m[4].str());
    EXPECT_EQ(offset, expected_offset) << name;
    const bool cell_array = name == "offsets" || name == "types";
    const std::int64_t values = name == "connectivity" ? -1 : static_cast<std::int64_t>(components) * (cell_array ? n_cells : n_points);
    const int width = m[1].str() == "Int32" ? 4 : 8;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, file.data() + data + offset, 8);
    if (values >= 0) {
      EXPECT_EQ(bytes, static_cast<std::uint64_t>(values * width)) << name;
    }
    expected_offset = offset + 8 + static_cast<std::int64_t>(bytes);
  }
  EXPECT_EQ(arrays, n_arrays);
  EXPECT_EQ(static_cast<std::int64_t>(end - data), expected_offset);
}

TEST(VtkFiles, BinaryBlocksMatchTheirOffsetsWithSeveralStressFields) {
  build_grid_2d(3, 2, "U4P4");
  fill_point_states();
  for (element_base_ty& el : element.no)
    for (auto* states : {&el.ip, &el.ip_conv})
      for (integration_point_obj& ip : *states) ip.stress_phantom = ip.stress;
  add_step("BINARY", {"A", "V", "U", "RF", "PW", "FDYN", "S", "PHANTOM-ELASTICITY", "E", "VOID", "F"}, {});
  write_one_frame("layout");
  // Points, three cell arrays, A, V, U, RF, PW, FDYN, 4 + 4 stress components, 4 strain
  // components, void ratio, 9 deformation-gradient components.
  check_appended_layout(slurp("layout-out/layout-1-1.vtu"), 12, 6, 4 + 6 + 8 + 4 + 1 + 9);
  check_appended_layout(slurp("layout-out/layout_Mesh.vtu"), 12, 6, 4);
}

TEST(VtkFiles, CollectionAfterFiveAndEightFrames) {
  output_handler_obj output_handler;
  build_one_quad("ASCII ");
  cdb.steps[0].output.field.nset.front().variables = {"U"};
  cdb.steps[0].output.field.elset.front().variables = {"S"};
  add_step("BINARY", {"U"}, {});
  fs::create_directories("frames-out");
  std::ofstream("frames-out/stale.vtu") << "old";
  const solution_vectors sol = make_solution();
  output_handler.initialize("frames");
  EXPECT_FALSE(fs::exists("frames-out/stale.vtu"));
  EXPECT_EQ(slurp("frames.pvd"),
            "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\"\n"
            "         byte_order=\"LittleEndian\"\n         compressor=\"vtkZLibDataCompressor\">\n  <Collection>\n"
            "  </Collection>\n</VTKFile>\n");
  output_handler.write_initial_mesh();
  // Step 1: the driver's extra call with increment 0, then increments 1 to 4 of 0.25 each.
  cdb.time_start = 0.0;
  cdb.time = 0.25;
  cdb.steps[0].time.t = 0.25;
  output_handler.write_results(0, 0, 1, sol.view());
  for (int inc = 1; inc <= 4; ++inc) {
    cdb.begin_increment(inc == 1 ? 0.0 : 0.25);
    cdb.steps[0].time.t = 0.25 * inc;
    output_handler.write_results(0, inc, 1, sol.view());
  }
  const std::string five = slurp("frames.pvd");
  EXPECT_EQ(five, golden("frames_5.pvd", five));
  // Step 2 (its own encoding is ignored: the run keeps ASCII), three increments.
  for (int inc = 1; inc <= 3; ++inc) {
    cdb.begin_increment(0.5);
    cdb.steps[1].time.t = 0.5 * inc;
    cdb.steps[1].time.t_end = 1.5;
    output_handler.write_results(1, inc, 1, sol.view());
  }
  const std::string eight = slurp("frames.pvd");
  EXPECT_EQ(eight, golden("frames_8.pvd", eight));
  for (const char* f : {"frames-1-1.vtu", "frames-1-5.vtu", "frames-2-1.vtu", "frames-2-3.vtu", "frames_Mesh.vtu"})
    EXPECT_TRUE(fs::exists(fs::path("frames-out") / f)) << f;
  EXPECT_FALSE(fs::exists("frames-out/frames-1-6.vtu"));
  EXPECT_EQ(slurp("frames-out/frames-2-3.vtu").find("appended"), std::string::npos);
  EXPECT_EQ(slurp("frames.pvd").find("_Mesh"), std::string::npos);
}

TEST(VtkFiles, FirstWrittenStepNamesTheFirstFile) {
  output_handler_obj output_handler;
  build_one_quad("ASCII ");
  add_step("ASCII ", {"U"}, {});
  add_step("ASCII ", {"U"}, {});
  const solution_vectors sol = make_solution();
  output_handler.initialize("late");
  output_handler.write_results(2, 1, 1, sol.view());
  output_handler.write_results(2, 2, 1, sol.view());
  EXPECT_TRUE(fs::exists("late-out/late-3-1.vtu"));
  EXPECT_TRUE(fs::exists("late-out/late-3-2.vtu"));
}

TEST(VtkFiles, SameFilesWithOneAndFourThreads) {
  const std::vector<std::string> nodes = {"U", "PW", "RF", "FDYN", "SETS", "S", "PHANTOM-ELASTICITY", "E",
                                          "STRAIN-HENCKY", "VOID", "F"};
  const std::vector<std::string> elements = {"S", "E", "STRAIN-HENCKY", "VOID", "F", "MAT", "SETS", "SAT_EFF"};
  for (const char* encoding : {"ASCII ", "BINARY"}) {
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
      build_grid_2d(46, 45, "U4P4");  // more elements than one block of the nodal sums
      fill_point_states();
      for (element_base_ty& el : element.no)
        for (integration_point_obj& ip : el.ip) {
          ip.stress_phantom = ip.stress;
          for (double& v : ip.stress_phantom) v *= 1.0 / 3.0;
          ip.svars[2] = 0.1 * el.label;  // SAT_EFF
        }
      add_nset("ALL", {0, 5, 7});
      add_elset("SOIL", {1, 2});
      add_step(encoding, nodes, elements);
      const std::string job = std::string("threads") + (k == 0 ? "1" : "4");
      testing::internal::CaptureStdout();
      write_one_frame(job, k == 0 ? 1 : 4);
      testing::internal::GetCapturedStdout();
      files[k] = slurp(job + "-out/" + job + "-1-1.vtu");
    }
    EXPECT_GT(files[0].size(), 100000u);
    EXPECT_TRUE(files[0] == files[1]) << encoding;
  }
}

}  // namespace
