// Result files that never mislead: where they land for a job in another directory, what
// happens to a file in the way of the output directory, requested names that no array carries,
// and a collection file that lists only complete result files whenever the run stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Two stacked hexahedra on a fixed base under their own weight, in `increments` equal
// increments, with point and cell output (`element_names`) in the given encoding.
std::string column_deck(int increments, const std::string& encoding, const std::string& element_names = "S") {
  const std::string dt = std::to_string(1.0 / increments);
  return two_hexahedra_mesh() + R"(*NSET, NSET=BASE
 1, 2, 3, 4
*NSET, NSET=ALL, GENERATE
 1, 12, 1
*ELSET, ELSET=SOIL, GENERATE
 1, 2, 1
*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL
*MATERIAL, NAME=SOIL
*MECHANICAL=LINEAR_ELASTICITY
 1.0E4, 0.3
*DENSITY
 2.0
*STEP, NAME=LOAD
*STATIC
 )" + dt + ", 1.0, " + dt + ", " + dt + R"(
*BOUNDARY
 BASE, U1, 0.0
 BASE, U2, 0.0
 BASE, U3, 0.0
*BODYFORCE, RAMP
 SOIL, GRAV, 10., 0., 0., -1.
*OUTPUT, FIELD, VTK, )" + encoding + R"(
*NODE OUTPUT, NSET=ALL
 U, S
*ELEMENT OUTPUT, ELSET=SOIL
 )" + element_names + R"(
*END STEP
)";
}

bool complete(const fs::path& file) {
  const std::string text = slurp(file);
  return text.size() >= 11 && text.find("</VTKFile>", text.size() - 12) != std::string::npos;
}

// Every file the collection lists exists under its own name, is complete and reads; the
// collection itself is complete from its start, before its first entry.
void expect_only_complete_files_listed(const fs::path& dir, const std::string& job) {
  const fs::path pvd = dir / (job + ".pvd");
  if (!fs::exists(pvd)) return;
  const std::string text = slurp(pvd);
  const auto entries = read_pvd(pvd);
  EXPECT_TRUE(complete(pvd)) << text;
  for (const auto& [time, file] : entries) {
    EXPECT_TRUE(complete(dir / file)) << file;
    EXPECT_NO_THROW(read_vtu(dir / file)) << file;
  }
}

// Starts the program on <dir>/<job>.inp without waiting for it; returns its pid.
pid_t start_program(const fs::path& dir, const std::string& job) {
  std::vector<std::string> args{RADIDE_BINARY, "inp=" + job, "out=" + job, "ncpus=1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string screen = (dir / "screen.txt").string();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(screen.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ResultFiles, JobInAnotherDirectoryKeepsItsFilesTogether) {
  const fs::path dir = scratch_directory("job_elsewhere");
  fs::create_directories(dir / "decks");
  std::ofstream(dir / "decks" / "column.inp") << column_deck(2, "ASCII");
  const run_result r = run_program(dir / "decks", {"inp=column", "out=../results/x", "ncpus=1"});
  // The report files name a directory that does not exist yet: the run cannot start.
  EXPECT_EQ(r.status, 1) << r.screen;
  fs::create_directories(dir / "results");
  const run_result s = run_program(dir / "decks", {"inp=column", "out=../results/x", "ncpus=1"});
  ASSERT_EQ(s.status, 0) << s.screen;
  const fs::path results = dir / "results";
  EXPECT_TRUE(fs::exists(results / "x.log"));
  EXPECT_TRUE(fs::exists(results / "x-out" / "x_Mesh.vtu"));
  const auto entries = read_pvd(results / "x.pvd");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back().second, "x-out/x-1-3.vtu");
  expect_only_complete_files_listed(results, "x");
  // No result beside the results' directory or in the deck's.
  for (const auto& f : fs::directory_iterator(dir))
    EXPECT_TRUE(f.path().filename() == "decks" || f.path().filename() == "results") << f.path();
  for (const auto& f : fs::directory_iterator(dir / "decks"))
    EXPECT_FALSE(f.path().filename().string().starts_with("x")) << f.path();
}

TEST(ResultFiles, AFileInPlaceOfTheOutputDirectoryStopsTheRun) {
  const fs::path dir = scratch_directory("file_in_the_way");
  std::ofstream(dir / "column-out") << "notes the user keeps";
  const run_result r = run_deck(dir, "column", column_deck(2, "ASCII"));
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_EQ(slurp(dir / "column-out"), "notes the user keeps");
  const std::string log = joined_log(dir / "column.log");
  EXPECT_NE(log.find("The output directory \"column-out\" cannot be made: a file of that name exists."),
            std::string::npos)
      << log;
  // An old results directory is still replaced.
  fs::remove(dir / "column-out");
  fs::create_directories(dir / "column-out");
  std::ofstream(dir / "column-out" / "column-1-9.vtu") << "stale";
  EXPECT_EQ(run_deck(dir, "column", column_deck(2, "ASCII")).status, 0);
  EXPECT_FALSE(fs::exists(dir / "column-out" / "column-1-9.vtu"));
}

// A misspelt element output name: one warning in the log at the start of the step, however
// many files are written, and no array for it in either encoding.
TEST(ResultFiles, AnOutputNameNoElementCarriesIsWarnedAboutOnce) {
  for (const std::string encoding : {"ASCII", "BINARY"}) {
    SCOPED_TRACE(encoding);
    const std::string job = "misspelt_" + encoding;
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, column_deck(4, encoding, "S, STRES"));
    ASSERT_EQ(r.status, 0) << r.screen;
    std::string log = slurp(dir / (job + ".log"));
    for (std::size_t p; (p = log.find("-\n   ")) != std::string::npos;) log.erase(p, 5);
    const std::string warning = "The output variable \"STRES\" of the *OUTPUT, FIELD request of step LOAD is no "
                                "variable of any element of the model: no result file holds it.";
    const std::size_t at = log.find(warning);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
    const auto entries = read_pvd(dir / (job + ".pvd"));
    ASSERT_EQ(entries.size(), 5u);
    for (const auto& [time, file] : entries) {
      const vtu_file v = read_vtu(dir / file);
      EXPECT_EQ(v.cell_data.count("mat-stres"), 0u) << file;
      EXPECT_EQ(slurp(dir / file).find("stres\""), std::string::npos) << file;
    }
  }
}

// An ASCII result file of a mesh in site coordinates (a 2 x 2 patch of unit squares east of
// 452361 m, north of 5412345 m) read back with VTK's own reader: every point where the deck puts
// it and every cell of unit area, as in a BINARY file.
TEST(ResultFiles, AsciiPointsKeepSiteCoordinates) {
  // VTK's XML reader alone, which loads in a fraction of the time of the whole vtk package.
  const std::string python = "/usr/bin/python3";
  if (!fs::exists(python) || run_command({python, "-c", "import vtkmodules.vtkIOXML"}) != 0)
    GTEST_SKIP() << python << " cannot import vtk (Debian: python3-vtk9)";
  const double x0 = 452361.25, y0 = 5412345.5;
  std::string deck = "*NODE\n";
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i)
      deck += " " + std::to_string(3 * j + i + 1) + ", " + std::to_string(x0 + i) + ", " + std::to_string(y0 + j) + "\n";
  deck += "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 5, 4\n 2, 2, 3, 6, 5\n 3, 4, 5, 8, 7\n 4, 5, 6, 9, 8\n"
          "*NSET, NSET=ALL, GENERATE\n 1, 9, 1\n*NSET, NSET=BASE\n 1, 2, 3\n*ELSET, ELSET=SOIL, GENERATE\n 1, 4, 1\n"
          "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n"
          "*DENSITY\n 2.0\n*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n"
          "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
  const fs::path dir = scratch_directory("site_coordinates");
  ASSERT_EQ(run_deck(dir, "site", deck).status, 0) << slurp(dir / "site.log");
  // Per file the reader's points, then the cells' areas (shoelace about each cell's first point).
  const std::string script =
      "import sys\n"
      "from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader\n"
      "out = open(sys.argv[1], 'w')\n"
      "for name in sys.argv[2:]:\n"
      "    r = vtkXMLUnstructuredGridReader(); r.SetFileName(name); r.Update(); g = r.GetOutput()\n"
      "    for i in range(g.GetNumberOfPoints()): out.write('%.17g %.17g\\n' % g.GetPoint(i)[:2])\n"
      "    for c in range(g.GetNumberOfCells()):\n"
      "        p = [g.GetPoint(g.GetCell(c).GetPointId(k)) for k in range(4)]\n"
      "        d = [(q[0] - p[0][0], q[1] - p[0][1]) for q in p]\n"
      "        out.write('%.17g\\n' % (0.5 * sum(d[k][0] * d[(k + 1) % 4][1] - d[(k + 1) % 4][0] * d[k][1] for k in range(4))))\n";
  ASSERT_EQ(run_command({python, "-c", script, (dir / "read.txt").string(), (dir / "site-out/site_Mesh.vtu").string(),
                         (dir / "site-out/site-1-2.vtu").string()}),
            0);
  std::istringstream in(slurp(dir / "read.txt"));
  for (const char* file : {"site_Mesh.vtu", "site-1-2.vtu"}) {
    SCOPED_TRACE(file);
    for (int p = 0; p < 9; ++p) {
      double x = 0.0, y = 0.0;
      in >> x >> y;
      EXPECT_NEAR(x, x0 + p % 3, 1e-9 * x0) << p;
      EXPECT_NEAR(y, y0 + p / 3, 1e-9 * y0) << p;
    }
    for (int c = 0; c < 4; ++c) {
      double area = 0.0;
      in >> area;
      EXPECT_NEAR(area, 1.0, 1e-9) << "cell " << c + 1;
    }
  }
}

// The run is killed at different moments while it writes its files: whatever it left, the
// collection lists only complete result files.
TEST(ResultFiles, AKilledRunListsOnlyCompleteFiles) {
  const fs::path dir = scratch_directory("killed");
  std::ofstream(dir / "column.inp") << column_deck(100, "ASCII");
  // How long a whole run takes here, to spread the kills over it.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(start_program(dir, "column")), 0) << slurp(dir / "screen.txt");
  const auto whole = std::chrono::steady_clock::now() - t0;
  expect_only_complete_files_listed(dir, "column");
  for (int k = 1; k <= 6; ++k) {
    const pid_t pid = start_program(dir, "column");
    std::this_thread::sleep_for(whole * k / 8);
    kill(pid, SIGKILL);
    wait_for(pid);
    SCOPED_TRACE(k);
    expect_only_complete_files_listed(dir, "column");
  }
}

}  // namespace
}  // namespace radide::verify
