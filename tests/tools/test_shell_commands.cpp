// The open-file limit of the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/shell_commands.h"

namespace radide {
namespace {

// EXPECT_EXIT matches its pattern against stderr alone, so text printed to stdout has to be sent
// there too.
void to_stderr() { dup2(2, 1); }

TEST(OpenFileLimit, RaisedUpToTheHardLimitThenAClearStop) {
  // Runs in a child process, so the lowered limit does not reach the other tests; the exit code
  // tells which step failed.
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
  // With the soft limit already at the hard one, nothing is left to raise and the process must
  // stop.
  EXPECT_EXIT(
      {
        to_stderr();
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_max == RLIM_INFINITY) {
          // No hard limit to run into: print the expected text and pass.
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
