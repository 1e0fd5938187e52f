// A run that meets its machine: a SIGTERM in the middle of a step or anywhere in its first
// increment, a run stopped before its first increment converged, a result name taken by a
// directory, and a user element type the program cannot compute.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_program.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// One hexahedron pressed down in ten increments, with the given lines in its step.
std::string ten_increments(const std::string& step_lines) {
  return "*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n 6, 1., 0., 1.\n"
         " 7, 1., 1., 1.\n 8, 0., 1., 1.\n*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
         "*NSET, NSET=ALL, GENERATE\n 1, 8, 1\n*NSET, NSET=ZMIN\n 1, 2, 3, 4\n*NSET, NSET=ZMAX\n 5, 6, 7, 8\n"
         "*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
         "*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.3\n*DENSITY\n 2.0\n*STEP, NAME=PRESS\n*STATIC\n"
         " 0.1, 1.0, 0.1, 0.1\n*BOUNDARY\n ZMIN, U3, 0.0\n ALL, U1, 0.0\n ALL, U2, 0.0\n ZMAX, U3, -0.01\n" +
         step_lines + field_output("ASCII") + "*END STEP\n";
}

TEST(RunFaults, ATerminatedRunSaysWhereItWasStopped) {
  const fs::path dir = scratch_directory("terminated_run");
  // In increment 3 a command marks the increment and waits: the test sends SIGTERM then.
  std::ofstream(dir / "term.inp") << ten_increments("*EXECUTE COMMAND, FREQUENCY=3\ntouch reached\nsleep 2\n");
  const std::string program = RADIDE_BINARY;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("screen.txt", "w", stdout)) _exit(127);
    execl(program.c_str(), program.c_str(), "inp=term", "out=term", "ncpus=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(dir / "reached") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(fs::exists(dir / "reached"));
  // The default action still ends the process, so the exit status tells the signal.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string line = "The run was stopped by SIGTERM (terminate) in step 1, increment 3";
  EXPECT_NE(slurp(dir / "term.log").find(line), std::string::npos) << slurp(dir / "term.log");
  EXPECT_NE(slurp(dir / "term.sta").find(line), std::string::npos) << slurp(dir / "term.sta");
}

// Starts the program on <dir>/<job>.inp, the environment variable RADIDE_TEST_SIGTERM_AT set to
// `signal_at` when it is not empty; returns its pid.
pid_t start_run(const fs::path& dir, const std::string& job, int ncpus, const std::string& signal_at = "") {
  const std::string program = RADIDE_BINARY;
  const std::string inp = "inp=" + job, out = "out=" + job, threads = "ncpus=" + std::to_string(ncpus);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("screen.txt", "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
    if (!signal_at.empty()) setenv("RADIDE_TEST_SIGTERM_AT", signal_at.c_str(), 1);
    execl(program.c_str(), program.c_str(), inp.c_str(), out.c_str(), threads.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

// The collection file is well-formed XML of the expected layout: the declaration, the VTKFile
// element around one Collection element, which holds only self-closed DataSet entries.
void expect_closed_collection(const fs::path& pvd) {
  const std::string text = slurp(pvd);
  static const std::regex layout(
      "<\\?xml version=\"1\\.0\"\\?>\n<VTKFile type=\"Collection\" version=\"0\\.1\"\n +byte_order=\"LittleEndian\"\n +"
      "compressor=\"vtkZLibDataCompressor\">\n  <Collection>\n(    <DataSet [^<>]*/>\n)*  </Collection>\n</VTKFile>\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << pvd << ":\n" << text;
}

// A run stopped in its first increment leaves the start state: a closed collection listing the
// time-0 frame, which reads, and the time-0 row of its history table.
void expect_start_state_only(const fs::path& dir, const std::string& job) {
  expect_closed_collection(dir / (job + ".pvd"));
  const auto entries = read_pvd(dir / (job + ".pvd"));
  ASSERT_EQ(entries.size(), 1u) << slurp(dir / (job + ".pvd"));
  EXPECT_EQ(entries[0].first, 0.0);
  const vtu_file v = read_vtu(dir / entries[0].second);
  EXPECT_EQ(v.point("Displacement").at(4, 2), 0.0);
  const auto rows = print_rows(dir / (job + "-print-out") / "ZMAX_node_5.dat");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], 0.0);
}

const std::string history_of_the_top = "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ZMAX\n U\n";

TEST(RunFaults, SigtermAtEachPhaseOfTheFirstIncrementStopsCleanlyAfterTheStartState) {
  // The program sends itself SIGTERM at the chosen point of its first increment (a test hook):
  // in the first assembly, in the ordering of the first analysis (with a handler of its own in
  // place meanwhile, as the graph partitioner has one) and at the first factorisation, on one
  // thread and on several.
  for (const int ncpus : {1, test_threads()})
    for (const char* phase : {"assembly", "ordering", "factorisation"}) {
      SCOPED_TRACE(std::string(phase) + ", ncpus=" + std::to_string(ncpus));
      const std::string job = std::string("term_") + phase + "_" + std::to_string(ncpus);
      const fs::path dir = scratch_directory(job);
      std::ofstream(dir / (job + ".inp")) << ten_increments(history_of_the_top);
      const int status = wait_status(start_run(dir, job, ncpus, phase));
      ASSERT_TRUE(WIFSIGNALED(status)) << status << slurp(dir / (job + ".log"));
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      const std::string line = "The run was stopped by SIGTERM (terminate) in step 1, increment 1";
      EXPECT_NE(slurp(dir / (job + ".log")).find(line), std::string::npos) << slurp(dir / (job + ".log"));
      expect_start_state_only(dir, job);
    }
}

TEST(RunFaults, SigtermSweptOverTheFirstIncrementOfACubeAlwaysEndsTheRunWithItsLine) {
  // A 10^3 cube of hexahedra in one increment, SIGTERM at six moments spread over the run. Each
  // run ends by the signal with its line; none finishes as if not told, none crashes.
  const lattice3 n{10, 10, 10};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  const std::string deck = m.deck_text() + elastic_soil(1.0e4, 0.3, 2.0) +
                           "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n ZMIN, U3, 0.0\n"
                           " XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMAX, U3, -0.01\n" +
                           field_output("ASCII") + "*END STEP\n";
  for (const int ncpus : {1, test_threads()}) {
    const std::string job = "swept_" + std::to_string(ncpus);
    const fs::path dir = scratch_directory(job);
    std::ofstream(dir / (job + ".inp")) << deck;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_status(start_run(dir, job, ncpus)), 0) << slurp(dir / "screen.txt");
    const auto whole = std::chrono::steady_clock::now() - t0;
    for (int k = 1; k <= 6; ++k) {
      SCOPED_TRACE("ncpus=" + std::to_string(ncpus) + ", kill at " + std::to_string(k) + "/7 of the run");
      fs::remove(dir / (job + ".log"));
      const pid_t pid = start_run(dir, job, ncpus);
      std::this_thread::sleep_for(whole * k / 7);
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      const int status = wait_status(pid);
      // Ended by the signal, or finished before it came: never anything else.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      if (fs::exists(dir / (job + ".log"))) {
        EXPECT_NE(slurp(dir / (job + ".log")).find("The run was stopped by SIGTERM (terminate)"), std::string::npos);
      }
      if (fs::exists(dir / (job + ".pvd"))) expect_closed_collection(dir / (job + ".pvd"));
    }
  }
}

TEST(RunFaults, ARunStoppedInItsFirstIncrementLeavesItsStartState) {
  // An error stop at the first factorisation (a model free to move in U1) and the stop of a
  // first increment cut back to its minimum (a prescribed value out of the range of numbers),
  // on one thread and on several.
  std::string free_in_u1 = ten_increments(history_of_the_top);
  free_in_u1.erase(free_in_u1.find(" ALL, U1, 0.0\n"), std::string_view(" ALL, U1, 0.0\n").size());
  std::string overflow = ten_increments(history_of_the_top);
  overflow.replace(overflow.find(" ZMAX, U3, -0.01\n"), std::string_view(" ZMAX, U3, -0.01\n").size(),
                   " ZMAX, U3, -1e308\n");
  const struct {
    const char* job;
    const std::string& deck;
    const char* message;
  } cases[] = {{"first_free", free_in_u1, "the model is not restrained: node 1, U1"},
               {"first_cut_back", overflow, "The time increment needed is smaller than the minimum time increment"}};
  for (const int ncpus : {1, test_threads()})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.job) + ", ncpus=" + std::to_string(ncpus));
      const fs::path dir = scratch_directory(c.job);
      const run_result r = run_deck(dir, c.job, c.deck, ncpus);
      EXPECT_EQ(r.status, 1) << r.screen;
      const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      expect_start_state_only(dir, c.job);
    }
}

TEST(RunFaults, AResultNameTakenByADirectoryStopsNamingItAndLeavesNoTemporaryFile) {
  const fs::path dir = scratch_directory("collection_name_taken");
  fs::create_directories(dir / "taken.pvd");
  const run_result r = run_deck(dir, "taken", ten_increments(""));
  EXPECT_EQ(r.status, 1);
  const std::string log = joined_log(dir / "taken.log");
  EXPECT_NE(log.find("The output file taken.pvd could not be written: Is a directory."), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "taken.pvd.tmp"));
}

TEST(RunFaults, AReportNameTakenByADirectoryLeavesNoReportFile) {
  const fs::path dir = scratch_directory("report_name_taken");
  fs::create_directories(dir / "blocked.sta");
  const run_result r = run_deck(dir, "blocked", ten_increments(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("Cannot create the report file blocked.sta: Is a directory."), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(dir / "blocked.log"));
  EXPECT_FALSE(fs::exists(dir / "blocked.msg"));
}

TEST(RunFaults, AUserElementTypeStopsNamingTheTypeAndTheKeyword) {
  // The manual's example of a user element type, pulled at one end.
  const fs::path dir = scratch_directory("user_element_bar");
  const run_result r = run_deck(dir, "bar",
                                "*NODE\n 1, 0., 0.\n 2, 1., 0.\n*USER ELEMENT, TYPE=BAR2\n*NODES=2\n*COORDINATES=2\n"
                                "*PROPERTIES=2\n*VARIABLES=1\n*DOFS=U1, U2\n*ELEMENT, TYPE=BAR2\n 10, 1, 2\n"
                                "*ELSET, ELSET=BARS\n 10\n*NSET, NSET=LEFT\n 1\n*NSET, NSET=RIGHT\n 2\n"
                                "*UEL PROPERTY, ELSET=BARS, TYPE=BAR2\n 2.1E8, 0.01\n*STEP, NAME=PULL\n*STATIC\n"
                                " 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n LEFT, U1, 0.\n LEFT, U2, 0.\n RIGHT, U2, 0.\n"
                                " RIGHT, U1, 0.001\n*END STEP\n");
  EXPECT_EQ(r.status, 1);
  const std::string log = joined_log(dir / "bar.log");
  EXPECT_NE(log.find("Element 10 is of the user element type BAR2 (*USER ELEMENT, TYPE=BAR2), which this program "
                     "cannot compute"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("gaussian_interpolation"), std::string::npos) << log;
}

}  // namespace
}  // namespace radide::verify
