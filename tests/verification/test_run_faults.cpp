// A run that meets its machine: a SIGTERM in the middle of a step, a result name taken by a
// directory, and a user element type the program cannot compute.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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
