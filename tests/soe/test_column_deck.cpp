// Uniaxial-strain columns read from decks (2D quadrilaterals, 3D hexahedra): run in this process
// through the deck readers, the element dispatcher and the driver, and run by the program
// itself. The converged vertical stress is E (1 - nu) / ((1 + nu) (1 - 2 nu)) delta / H
// everywhere (E = 1e4, nu = 0.3, delta = -0.01, H = 2).
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "elements/element_master.h"
#include "elements/assembly.h"
#include "input/read_input.h"
#include "materials/material_library.h"
#include "report/report.h"
#include "analysis/analysis_driver.h"
#include "soe/soe.h"

extern char** environ;

namespace radide {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies deck `name` of the source tree to <job>.inp in the working directory. ctest runs the
// tests of this directory at the same time, so every test uses job names of its own.
void copy_deck(const std::string& name, const std::string& job) {
  fs::copy_file(fs::path(RADIDE_SOURCE_DIR) / "tests/soe/decks" / (name + ".inp"), job + ".inp",
                fs::copy_options::overwrite_existing);
}

// The start-up of the main program from the deck on, then the steps.
void run_in_process(const std::string& deck, int ncpus) {
  const std::string job = "inproc_" + deck;
  if (lib.element_types.empty()) lib.build_element_library();
  if (lib.materials.empty()) build_material_library();
  copy_deck(deck, job);
  settings = settings_obj{};
  settings.input_name = settings.output_name = job;
  settings.ncpus = ncpus;
  report_construct(report, job);
  analysis run(settings);
  read_input_file(job, {}, run.threads());
  complete_model(run);
  construct_global_system(run);
  run_steps(run);
  report_destruct(report);
}

TEST(ColumnDeck, ConvergedStressInTwoAndThreeDimensions) {
  const double expected = -1.0e4 * 0.7 / (1.3 * 0.4) * 0.01 / 2.0;
  for (const auto& [job, vertical] : {std::pair<std::string, int>{"column2d", 1}, {"column3d", 2}}) {
    SCOPED_TRACE(job);
    run_in_process(job, 2);
    ASSERT_EQ(element.no.size(), 4u);
    for (const element_base_ty& el : element.no)
      for (const integration_point_obj& ip : el.ip_conv) {
        EXPECT_NEAR(ip.stress[static_cast<std::size_t>(vertical)] / expected, 1.0, 1e-10);
        EXPECT_NEAR(ip.stress[0] / (expected * 0.3 / 0.7), 1.0, 1e-10);  // lateral: nu / (1 - nu)
      }
    EXPECT_NEAR(cdb.time, 1.0, 1e-12);
  }
}

// Runs the program with an argument vector (no shell), its screen output into <job>.screen;
// returns its exit status.
int run_program(const std::string& job, const std::vector<std::string>& args) {
  const std::string screen = job + ".screen";
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, RADIDE_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ColumnDeck, ProgramRunsTheDeck) {
  for (const char* job : {"column2d", "column3d"}) {
    SCOPED_TRACE(job);
    copy_deck(job, job);
    ASSERT_EQ(run_program(job, {RADIDE_BINARY, std::string("inp=") + job, "ncpus=2"}), 0)
        << slurp(std::string(job) + ".screen");
    const std::string sta = slurp(std::string(job) + ".sta");
    EXPECT_NE(sta.find("-> RADIDE *START*"), std::string::npos);
    EXPECT_NE(sta.find("-> Step = COMPRESSION\n"), std::string::npos);
    EXPECT_NE(sta.find("   Solver = PARDISO\n"), std::string::npos);
    for (const char* line : {"       1       2         0.2000         0.2000         0.2000    \n",
                             "       3       2         0.6500         0.6500         0.2500    \n",
                             "       5       2          1.000          1.000         0.1000    \n"})
      EXPECT_NE(sta.find(line), std::string::npos) << sta;
    EXPECT_NE(sta.find("   Step sucessfully terminated"), std::string::npos);
    EXPECT_NE(sta.find("-> Time Statistics"), std::string::npos);
    EXPECT_NE(sta.find("-> RADIDE *END*"), std::string::npos);
    const std::string msg = slurp(std::string(job) + ".msg");
    EXPECT_NE(msg.find("   CONVERGENCE FOR EQUILIBRIUM ITERATION:  2\n"), std::string::npos);
    EXPECT_NE(msg.find("   EQUILIBRIUM ACCEPTED :)\n"), std::string::npos);
    EXPECT_EQ(msg.find("ITERATION:  3"), std::string::npos);  // linear: never a third iteration
  }
}

TEST(ColumnDeck, LoadInTheResidualAtIterationZeroConvergesAtIterationOne) {
  // The column under its own weight with the top held: the load is in the residual of
  // iteration 0, so the linear problem converges at iteration 1 in every increment.
  copy_deck("column2d", "weight");
  std::string deck = slurp("weight.inp");
  const std::string top = "*BOUNDARY, AMPL=DEFAULT\n TOP, U2, -0.01";
  deck.replace(deck.find(top), top.size(),
               "*BODY FORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n*BOUNDARY\n TOP, U2, 0.0");
  std::ofstream("weight.inp") << deck;
  ASSERT_EQ(run_program("weight", {RADIDE_BINARY, "inp=weight", "ncpus=2"}), 0);
  const std::string sta = slurp("weight.sta");
  EXPECT_NE(sta.find("       1       1         0.2000         0.2000         0.2000    \n"), std::string::npos) << sta;
  EXPECT_NE(sta.find("       5       1          1.000          1.000         0.1000    \n"), std::string::npos);
}

}  // namespace
}  // namespace radide
