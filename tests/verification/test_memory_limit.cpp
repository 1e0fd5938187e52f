// Runs short of memory: the program in a child process under an address-space limit (prlimit,
// the limit RLIMIT_AS), within a time limit (timeout) that tells a hang from a stop.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_program.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

const fs::path prlimit = "/usr/bin/prlimit", timeout = "/usr/bin/timeout";
constexpr int hang_status = 124;  // timeout's status for a program it had to end

// An elastic cube of n^3 hexahedra pressed down on its fixed base, in one increment.
std::string pressed_cube(int n) {
  const lattice3 cells{n, n, n};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", cells, box_placement(cells, {1.0, 1.0, 1.0}));
  return m.deck_text() + elastic_soil(1.0e4, 0.3, 0.0) +
         "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n ZMIN, U1, 0.0\n ZMIN, U2, 0.0\n"
         " ZMIN, U3, 0.0\n ZMAX, U3, -0.01\n*END STEP\n";
}

run_result run_limited(const fs::path& dir, const std::string& job, const std::string& deck, long megabytes,
                       int ncpus) {
  std::ofstream(dir / (job + ".inp")) << deck;
  return run_program_file(timeout, dir,
                          {"120", prlimit.string(), "--as=" + std::to_string(megabytes << 20), RADIDE_BINARY,
                           "inp=" + job, "out=" + job, "ncpus=" + std::to_string(ncpus)});
}

TEST(MemoryLimit, ARunShortOfMemoryStopsNamingWhatItAllocatedAndNeverHangs) {
  if (radide_test_sanitized()) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
  if (!fs::exists(prlimit) || !fs::exists(timeout)) GTEST_SKIP() << "prlimit or timeout is missing";
  // Below the program's own needs the stop comes before the report files exist (on the screen);
  // with room for the model but not for its records or the solver's factors, from the log. Each
  // names memory and what was being allocated; none is the abort of an uncaught exception (134).
  const struct {
    const char* job;
    int cells;
    long megabytes;
    int ncpus;
    const char* what;
    bool in_log;
  } cases[] = {
      {"oom_start", 4, 150, 1, "the work buffer of the direct solver's dense kernels", false},
      {"oom_records", 24, 330, 1, "the element, point and node records of the model", true},
      {"oom_factors", 24, 700, 1, "the direct solver's factors of the system of equations", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_limited(dir, c.job, pressed_cube(c.cells), c.megabytes, c.ncpus);
    ASSERT_EQ(r.status, 1) << r.screen;
    const std::string text = c.in_log ? joined_log(dir / (std::string(c.job) + ".log")) : r.screen;
    EXPECT_NE(text.find("Memory ran out"), std::string::npos) << text;
    EXPECT_NE(text.find(c.what), std::string::npos) << text;
  }
}

TEST(MemoryLimit, ThreadsOfTheSolverKeepToTheAddressSpaceLeft) {
  // Each thread of the solver's dense kernels takes a large work buffer when it starts: a small
  // model under a limit that holds it but not another such buffer runs to its end, on fewer of
  // them, and says so in the log (before, the threads spun on their buffers for ever).
  if (radide_test_sanitized()) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
  if (!fs::exists(prlimit) || !fs::exists(timeout)) GTEST_SKIP() << "prlimit or timeout is missing";
  const fs::path dir = scratch_directory("oom_threads");
  const run_result r = run_limited(dir, "threads", pressed_cube(6), 400, test_threads());
  ASSERT_NE(r.status, hang_status) << r.screen;
  ASSERT_EQ(r.status, 0) << slurp(dir / "threads.log") << r.screen;
  EXPECT_NE(joined_log(dir / "threads.log").find("threads of the direct solver's dense kernels"), std::string::npos);
}

}  // namespace
}  // namespace radide::verify
