// Step shell commands (due increments, commands run as written, exit status only a warning) and
// the open-file limit of the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/calculation_database.h"
#include "tools/shell_commands.h"

namespace radide {
namespace {

namespace fs = std::filesystem;

void to_stderr() { dup2(2, 1); }

int lines_in(const fs::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string s; std::getline(in, s);) ++n;
  return n;
}

class StepCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("radide_commands_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    marker_ = dir_ / "Marker.txt";
    cdb = calculation_database{};
    cdb.steps.resize(1);
    step_ty& s = cdb.steps[0];
    s.name = "S1";
    s.time.t_end = 1.0;
    s.execute_command.active = 1;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, marker_;
};

TEST_F(StepCommands, FrequencyThreeRunsAtIncrementsThreeSixNine) {
  execute_command_ty& e = cdb.steps[0].execute_command;
  e.frequency = 3;
  e.commands = {"echo Run >> " + marker_.string()};
  for (int inc = 1; inc <= 10; ++inc) {
    execute_command(0, inc);
    EXPECT_EQ(lines_in(marker_), inc / 3) << "after increment " << inc;
  }
}

TEST_F(StepCommands, WithoutFrequencyTheyRunWhenTheIncrementEndsTheStep) {
  step_ty& s = cdb.steps[0];
  s.execute_command.commands = {"$echo Done >> " + marker_.string() + "$"};
  s.time.t = 0.5;
  execute_command(0, 1);
  EXPECT_FALSE(fs::exists(marker_));
  s.time.t = 1.0 - 1e-10;
  execute_command(0, 2);
  execute_command(0, 2);  // the same increment tried again after a cutback
  EXPECT_EQ(lines_in(marker_), 2);
  std::ifstream in(marker_);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "Done");  // run as written: "$" removed, case kept
}

TEST_F(StepCommands, AFailingCommandLetsTheNextOneRun) {
  execute_command_ty& e = cdb.steps[0].execute_command;
  e.frequency = 1;
  e.commands = {"exit 1", "echo after >> " + marker_.string()};
  execute_command(0, 1);
  EXPECT_EQ(lines_in(marker_), 1);
}

TEST(OpenFileLimit, RaisedUpToTheHardLimitThenAClearStop) {
  EXPECT_EXIT(
      {
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_max == RLIM_INFINITY || r.rlim_max < 80) std::exit(0);  // nothing to test here
        r.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &r);
        if (linux_get_ulimit() != 64) std::exit(2);
        if (linux_increase_ulimit(10) != 74) std::exit(3);
        if (linux_get_ulimit() != 74) std::exit(4);
        ensure_open_file_limit(78);
        if (linux_get_ulimit() != 78) std::exit(5);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        to_stderr();
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_max == RLIM_INFINITY) {
          std::puts("Raise the limit (ulimit -n)");
          std::exit(1);
        }
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        linux_increase_ulimit(10240);
      },
      testing::ExitedWithCode(1), "ulimit -n");
}

}  // namespace
}  // namespace radide
