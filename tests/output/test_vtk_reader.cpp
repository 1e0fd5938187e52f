// The files of example runs read back with VTK's own XML readers (Debian's python3-vtk9 under
// /usr/bin/python3): collection entries and times, points, cells, cell types, connectivity,
// and the values of U and S at every point and of S in every cell, in both encodings.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_handler.h"
#include "output_fixture.h"

// POSIX leaves the declaration of environ to the program; run passes it on so that the child gets
// the environment of the test.
extern char** environ;

namespace fs = std::filesystem;
using namespace radide;
using namespace radide::test;

namespace {

constexpr const char* python = "/usr/bin/python3";

// Runs a program with an argument vector and returns its exit status (-1 when it could not
// run or did not exit normally).
int run(const std::vector<std::string>& args) {
  // The pointers refer to the strings in args, which outlive the call. posix_spawn takes non-const
  // pointers, hence the cast, and needs the closing null pointer. It does no PATH search, so args
  // must begin with the full path of the program.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Text still buffered here would otherwise come out after the child's, as both write to the same
  // stdout.
  std::fflush(stdout);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool python_has_vtk() {
  return fs::exists(python) && run({python, "-c", "import vtk, numpy"}) == 0;
}

// Seventeen significant digits bring a double back exactly from its text, so the detour through
// JSON adds no error to the comparison. v must be finite, since nan and inf are not JSON numbers.
std::string json_number(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

std::string json_list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + json_number(v[i]);
  return s + "]";
}

point3 node_position(int p) { return mdb.nodes[static_cast<std::size_t>(p)].coords; }

// Sums each node's coordinates divided by the node count: a quadrilateral with corners (0, 0), (1,
// 0), (1, 1) and (0, 1) gives (0.5, 0.5, 0).
point3 centroid(int e) {
  point3 c{0.0, 0.0, 0.0};
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  for (const int n : el.nodes)
    for (int i = 0; i < 3; ++i) c[static_cast<std::size_t>(i)] += node_position(n)[static_cast<std::size_t>(i)] / el.nodes.size();
  return c;
}

// Expectations of one file: with `fields` the displacement and stress of increment `inc`.
std::string grid_json(const std::string& file, bool fields, int inc, bool ascii) {
  // Counts, connectivity and positions come from the global model, so it must still be the one the
  // file was written from.
  const int n_points = vtk_number_of_points();
  const int n_cells = vtk_number_of_cells();
  // In 2D the components are 11, 22, 33 and 12, the first four names; 13 and 23 are expected in 3D
  // only.
  const int ncomp = mdb.ndim == 3 ? 6 : 4;
  const char* names[] = {"Stress 11", "Stress 22", "Stress 33", "Stress 12", "Stress 13", "Stress 23"};
  const double f = inc == 0 ? 0.5 : 1.0;  // converged states and u0 are half the current ones
  std::string s = "{\"file\": \"" + file + "\", \"points\": " + std::to_string(n_points) +
                  ", \"cells\": " + std::to_string(n_cells) + ", \"tol\": " + (ascii ? "1e-5" : "1e-12") + ", \"types\": [";
  for (int e = 0; e < n_cells; ++e)
    s += (e ? ", " : "") + std::to_string(element_type_of(element.no[static_cast<std::size_t>(e)].itype).vtk_type);
  s += "], \"connectivity\": [";
  for (int e = 0; e < n_cells; ++e) {
    const std::vector<int>& nodes = element.no[static_cast<std::size_t>(e)].nodes;
    s += e ? ", [" : "[";
    for (std::size_t k = 0; k < nodes.size(); ++k) s += (k ? ", " : "") + std::to_string(nodes[k]);
    s += "]";
  }
  s += "]";
  if (fields) {
    s += ", \"point_arrays\": {\"Displacement\": [";
    for (int p = 0; p < n_points; ++p) {
      const point3 x = node_position(p);
      std::vector<double> u = {f * nodal_value(dof_kind::u1, x), f * nodal_value(dof_kind::u2, x),
                               mdb.ndim == 3 ? f * nodal_value(dof_kind::u3, x) : 0.0};
      s += (p ? ", " : "") + json_list(u);
    }
    s += "]";
    for (int i = 0; i < ncomp; ++i) {
      std::vector<double> v;
      for (int p = 0; p < n_points; ++p) v.push_back(f * stress_at(i, node_position(p)));
      s += std::string(", \"") + names[i] + "\": " + json_list(v);
    }
    s += "}";
    std::string cells;
    for (int i = 0; i < ncomp; ++i) {
      std::vector<double> v;
      for (int e = 0; e < n_cells; ++e) v.push_back(f * stress_at(i, centroid(e)));
      cells += std::string(i ? ", \"" : "\"") + names[i] + "\": " + json_list(v);
    }
    // For BINARY no cell arrays are expected, so the script gets a name that must be absent
    // instead of values.
    s += ascii ? ", \"cell_arrays\": {" + cells + "}" : ", \"absent_cell_arrays\": [\"Stress 11\"]";
  }
  return s + "}";
}

// Writes the mesh and three frames (increments 0, 1, 2 at the times 0, 0.5, 1) and checks them
// with the reader.
void write_and_read(const std::string& job, const std::string& encoding) {
  output_handler_obj output_handler;
  fill_point_states();
  add_step(encoding, {"U", "PW", "S", "E", "F"}, {"S", "VOID", "MAT"});
  const solution_vectors sol = make_solution();
  // Keeps the writers' screen text out of the test output. The capture ends before the script is
  // started, because the child inherits stdout and its messages would be swallowed too.
  testing::internal::CaptureStdout();
  output_handler.initialize(job);
  output_handler.write_initial_mesh();
  std::vector<double> times;
  std::vector<std::string> files;
  std::string grids = grid_json(job + "-out/" + job + "_Mesh.vtu", false, 1, encoding == "ASCII ");
  for (int inc = 0; inc <= 2; ++inc) {
    // Increment 0 is the start of the step, so time is not advanced and its frame is expected at
    // time_start. File numbers run one ahead: increment 0 goes to -1-1.vtu, increment 2 to
    // -1-3.vtu.
    if (inc > 0) cdb.begin_increment(0.5);
    cdb.steps[0].time.t = 0.5 * inc;
    output_handler.write_results(0, inc, 2, sol.view());
    times.push_back(inc == 0 ? cdb.time_start : cdb.time);
    files.push_back(job + "-out/" + job + "-1-" + std::to_string(inc + 1) + ".vtu");
    grids += ", " + grid_json(files.back(), true, inc, encoding == "ASCII ");
  }
  testing::internal::GetCapturedStdout();
  std::string json = "{\"pvd\": \"" + job + ".pvd\", \"times\": " + json_list(times) + ", \"files\": [";
  for (std::size_t i = 0; i < files.size(); ++i) json += (i ? ", \"" : "\"") + files[i] + "\"";
  json += "], \"grids\": [" + grids + "]}\n";
  const std::string expectations = job + "-expected.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the script opens it.
  std::ofstream(expectations) << json;
  const std::string script = std::string(RADIDE_SOURCE_DIR) + "/tests/output/read_vtk.py";
  EXPECT_EQ(run({python, script, expectations}), 0) << job;
}

// The parameter is the encoding as the step takes it, "ASCII " with its trailing blank; the tests
// tell the two apart by the first letter.
class VtkReader : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!python_has_vtk()) GTEST_SKIP() << python << " cannot import vtk and numpy (Debian: python3-vtk9, python3-numpy)";
  }
};

TEST_P(VtkReader, HexahedronGrid) {
  build_grid_3d(3, 2, 2, "U8P8-SAT-3D");
  write_and_read(std::string("reader_hex_") + (GetParam()[0] == 'A' ? "ascii" : "binary"), GetParam());
}

TEST_P(VtkReader, QuadrilateralsAndTriangles) {
  // Two rows of four points make a strip of three unit squares. The first two are quadrilaterals,
  // the third is cut along the diagonal from node 2 to node 7 into two triangles.
  std::vector<point3> coords = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
  build_model(2, coords,
              {{"U4P4-SAT", {0, 1, 5, 4}}, {"U4P4-SAT", {1, 2, 6, 5}}, {"U3P3-SAT-MINI", {2, 3, 7}},
               {"U3P3-SAT-MINI", {2, 7, 6}}});
  write_and_read(std::string("reader_mixed_") + (GetParam()[0] == 'A' ? "ascii" : "binary"), GetParam());
}

// Test names may hold only letters, digits and underscores, so the blank in "ASCII " rules out
// using the parameter itself as the name.
INSTANTIATE_TEST_SUITE_P(Encodings, VtkReader, testing::Values("ASCII ", "BINARY"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'A' ? "Ascii" : "Binary");
                         });

}  // namespace
