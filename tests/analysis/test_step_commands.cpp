// Step shell commands: due increments, commands run as written, an exit status only a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/step_commands.h"
#include "database/calculation_database.h"

namespace radide {
namespace {

namespace fs = std::filesystem;

// Counts the runs of a command, since the tests append one line per run with ">>". A file that
// does not exist yet fails to open and counts as 0.
int lines_in(const fs::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string s; std::getline(in, s);) ++n;
  return n;
}

class StepCommands : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test programs running side by side out of each other's
    // directory; leftovers under the same name are removed first.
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
    // The block starts with no commands; each test fills in its own and sets a frequency where it
    // needs one.
    s.execute_commands.emplace_back().active = 1;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, marker_;
};

TEST_F(StepCommands, FrequencyThreeRunsAtIncrementsThreeSixNine) {
  execute_command_ty& e = cdb.steps[0].execute_commands[0];
  e.frequency = 3;
  e.commands = {"echo Run >> " + marker_.string()};
  for (int inc = 1; inc <= 10; ++inc) {
    execute_command(0, inc);
    // Integer division gives the runs due so far: 0 after increment 2, 1 after 3 to 5, 3 after 9
    // and 10.
    EXPECT_EQ(lines_in(marker_), inc / 3) << "after increment " << inc;
  }
}

TEST_F(StepCommands, WithoutFrequencyTheyRunWhenTheIncrementEndsTheStep) {
  step_ty& s = cdb.steps[0];
  s.execute_commands[0].commands = {"$echo Done >> " + marker_.string() + "$"};
  s.time.t = 0.5;
  execute_command(0, 1);
  EXPECT_FALSE(fs::exists(marker_));
  // Short of t_end by 1e-10, so the end of the step has to be recognised within a tolerance.
  s.time.t = 1.0 - 1e-10;
  execute_command(0, 2);
  execute_command(0, 2);  // the same increment tried again after a cutback
  EXPECT_EQ(lines_in(marker_), 2);
  std::ifstream in(marker_);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "Done");  // run as written: "$" removed, case kept
}

TEST_F(StepCommands, EachBlockRunsAtItsOwnFrequency) {
  // A block without FREQUENCY beside one with FREQUENCY=2, in a step of four increments.
  step_ty& s = cdb.steps[0];
  const fs::path twos = dir_ / "Twos.txt";
  s.execute_commands[0].commands = {"echo End >> " + marker_.string()};
  // Growing the vector may move its blocks, so a reference to the first block taken earlier would
  // dangle.
  execute_command_ty& every_second = s.execute_commands.emplace_back();
  every_second.active = 1;
  every_second.frequency = 2;
  every_second.commands = {"echo Two >> " + twos.string()};
  for (int inc = 1; inc <= 4; ++inc) {
    s.time.t = 0.25 * inc;
    execute_command(0, inc);
  }
  // Step time reaches 1.0 at increment 4, giving one run here; the other block runs at 2 and 4.
  EXPECT_EQ(lines_in(marker_), 1);
  EXPECT_EQ(lines_in(twos), 2);
}

TEST_F(StepCommands, AFailingCommandLetsTheNextOneRun) {
  execute_command_ty& e = cdb.steps[0].execute_commands[0];
  e.frequency = 1;
  // "exit 1" ends the shell it runs in, so the marker line appears only if the second command gets
  // a shell of its own.
  e.commands = {"exit 1", "echo after >> " + marker_.string()};
  execute_command(0, 1);
  EXPECT_EQ(lines_in(marker_), 1);
}

}  // namespace
}  // namespace radide
