// User libraries: slots opened from the working directory only for the features a model uses,
// the user amplitude called through its slot, and the stops for a missing library, a missing
// entry symbol and a NaN value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/model_database.h"
#include "elements/stop_regex.h"
#include "database/user_libraries.h"

namespace radide {
namespace {

namespace fs = std::filesystem;

void to_stderr() { dup2(2, 1); }

// Runs each test in a scratch directory of its own and restores the globals afterwards.
class UserLibraries : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("radide_user_libs_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    amplitudes.assign(1, amplitude_ty{});
    cdb = calculation_database{};
    mdb = model_database{};
  }
  void TearDown() override {
    user_::user = user_::user_obj{};
    amplitudes.clear();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void add_user_amplitude(std::vector<double> props) {
    amplitude_ty a;
    a.user = 1;
    a.kind = "USER";
    a.properties = std::move(props);
    a.nproperties = static_cast<int>(a.properties.size());
    amplitudes.push_back(a);
  }
  fs::path old_, dir_;
};

TEST_F(UserLibraries, AModelWithoutUserFeaturesOpensNothing) {
  user_::user_initialize_libraries(user_::user);
  for (const user_::dll_obj& d : user_::user.slots) {
    EXPECT_EQ(d.handle, nullptr);
    EXPECT_EQ(d.routine, nullptr);
  }
}

TEST_F(UserLibraries, TheUserAmplitudeGivesItsValuesAndANanStops) {
  fs::copy_file(USER_AMPLITUDE_LIBRARY, "user_amplitude.so");
  add_user_amplitude({2.0, 0.0});
  user_::user_initialize_libraries(user_::user);
  const user_::dll_obj& slot = user_::user.slots[user_::slot_amplitude];
  ASSERT_NE(slot.routine, nullptr);
  EXPECT_EQ(slot.file, (dir_ / "user_amplitude.so").string());
  EXPECT_EQ(slot.symbol, "user_amplitude");
  for (int s = 0; s < 9; ++s) {
    if (s != user_::slot_amplitude) {
      EXPECT_EQ(user_::user.slots[static_cast<std::size_t>(s)].handle, nullptr);
    }
  }

  time_ty t;
  t.t = 0.25;
  double v[3] = {9.0, 9.0, 9.0};
  user_::amplitude_get_user_value_at_time(v, t, 2, amplitudes[1].properties);
  EXPECT_DOUBLE_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 2.0);
  EXPECT_DOUBLE_EQ(v[2], 0.0);

  const std::vector<double> nan_props = {2.0, 1.0};
  EXPECT_EXIT((to_stderr(), user_::amplitude_get_user_value_at_time(v, t, 2, nan_props)), testing::ExitedWithCode(1),
              stop_regex("The user defined amplitude values are NAN."));
}

TEST_F(UserLibraries, AMissingLibraryStopsNamingItsPath) {
  add_user_amplitude({1.0});
  EXPECT_EXIT((to_stderr(), user_::user_initialize_libraries(user_::user)), testing::ExitedWithCode(1),
              stop_regex("load_dll: Could not load the user subroutine: " + (dir_ / "user_amplitude.so").string()));
}

TEST_F(UserLibraries, AFileThatIsNoLibraryOrLacksTheSymbolStops) {
  { std::ofstream("user_amplitude.so") << "not a library\n"; }
  add_user_amplitude({1.0});
  EXPECT_EXIT((to_stderr(), user_::user_initialize_libraries(user_::user)), testing::ExitedWithCode(1),
              stop_regex("Could not load the user subroutine"));
  // The test library under the material slot's name: the symbol user_material is missing.
  fs::remove("user_amplitude.so");
  fs::copy_file(USER_AMPLITUDE_LIBRARY, "user_material.so");
  user_::dll_obj d;
  d.file = (dir_ / "user_material.so").string();
  d.symbol = "user_material";
  EXPECT_EXIT((to_stderr(), user_::load_dll(d)), testing::ExitedWithCode(1),
              stop_regex("The procedure user_material in file " + d.file + " could not be found"));
}

TEST_F(UserLibraries, ReadStateAndReadStressNeedTheirRoutinesAlike) {
  // Without an initial-condition block as well: a step that reads nothing must not pass silently.
  for (const bool state : {true, false}) {
    cdb.steps.assign(1, step_ty{});
    (state ? cdb.steps[0].read_state : cdb.steps[0].read_stress) = 1;
    const std::string name = state ? "user_initial_state_variables.so" : "user_initial_stress.so";
    EXPECT_EXIT((to_stderr(), user_::user_initialize_libraries(user_::user)), testing::ExitedWithCode(1),
                stop_regex("load_dll: Could not load the user subroutine: " + (dir_ / name).string()));
  }
}

}  // namespace
}  // namespace radide
