// Status lines of steps and increments, convergence blocks and the end-of-run time table,
// compared byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "tools/timer.h"
#include "workload/workload.h"

namespace radide {
namespace {

// Leaves the position at end of file because the loop reads until fread returns 0. C allows output
// to follow input directly only in that case, so a test may call report functions again on the
// same stream. The next call then returns the old and the new text together, as the time table
// test relies on.
std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

class StatusLines : public testing::Test {
 protected:
  // The report functions read global state as well as `r`, so each test starts from a new `cdb`
  // holding one step, index 0, and a new `convergence`. Of `settings` only no_msg and no_sta are
  // reset here; a test that changes another switch has to put it back itself.
  void SetUp() override {
    r.sta_unit = std::tmpfile();
    r.msg_unit = std::tmpfile();
    r.log_unit = std::tmpfile();
    cdb = calculation_database{};
    cdb.append_step();
    step_ty& s = cdb.steps[0];
    step_start_reading(s);
    s.name = "LOAD";
    s.solver.name = "PARDISO";
    settings.no_msg = settings.no_sta = 0;
    convergence = convergence_ty{};
  }
  void TearDown() override {
    // Closes whatever the three fields hold at that moment. A test that puts another file into
    // sta_unit must close the one it replaces.
    for (std::FILE* f : {r.sta_unit, r.msg_unit, r.log_unit}) std::fclose(f);
  }
  report_obj r;
};

TEST_F(StatusLines, StepHeaders) {
  step_ty& s = cdb.steps[0];
  step_set_procedure(s, step_procedure::dynamic);
  // The arguments are dt0, t_end, dtmin and dtmax, in the order in which the header prints them.
  time_set_increments(s.time, 0.01, 2.0, 1e-5, 0.1);
  // With an empty list the default alpha of -0.05 applies and the other two values agree with it:
  // beta = (1 + 0.05)^2 / 4 = 0.275625, printed as 0.2756, and gamma = 0.5 + 0.05 = 0.55.
  analysis_dynamic_set_hht(s.dynamic, {});
  report_step(r, 0, "start");
  EXPECT_EQ(contents(r.sta_unit),
            "   =========================================================================\n"
            "-> Step = LOAD\n"
            "   =========================================================================\n"
            "   Type = DYNAMIC\n"
            "   dt0 =   0.010000, t_end =   2.000000, dtmin =   0.000010, dtmax =   0.100000\n"
            "   alpha = -.0500, beta = 0.2756, gamma = 0.5500\n"
            "   -\n"
            "   Solver = PARDISO\n");
}

// A strength reduction step heads its table like every other step, so that the table of a second
// step does not run on under the first one's header.
TEST_F(StatusLines, StrengthReductionStepHasItsHeader) {
  step_ty& s = cdb.steps[0];
  step_set_procedure(s, step_procedure::reduction);
  time_set_increments(s.time, 0.125, 1.0, 0.125, 0.125);
  report_step(r, 0, "start");
  // The whole text is compared, so this also checks that a reduction step prints no alpha, beta,
  // gamma line between the time line and the dash.
  EXPECT_EQ(contents(r.sta_unit),
            "   =========================================================================\n"
            "-> Step = LOAD\n"
            "   =========================================================================\n"
            "   Type = REDUCTION\n"
            "   dt0 =   0.125000, t_end =   1.000000, dtmin =   0.125000, dtmax =   0.125000\n"
            "   -\n"
            "   Solver = PARDISO\n");
}

TEST_F(StatusLines, GeostaticStepWithThreads) {
  step_set_procedure(cdb.steps[0], step_procedure::geostatic);
  // More than one thread brings in the assembly block. The "default method" text depends on both
  // switches, partitioning and coloring, being 0.
  r.threads = 4;
  report_step(r, 0, "start");
  const std::string sta = contents(r.sta_unit);
  EXPECT_NE(sta.find("   Type = GEOSTATIC\n   -\n   Multithreaded assembly using the default method:\n"
                     "      a parallel call to the elements but protected (atomic) \n"
                     "      assembly to the global system is performed. 4 threads are used.\n   -\n"),
            std::string::npos)
      << sta;
  // A geostatic header goes from its type straight to the next block, without the line of time
  // increments that the dynamic and reduction steps print.
  EXPECT_EQ(sta.find("dt0 ="), std::string::npos);
}

// With several threads the header lists the work split the driver passes: the partitions of the
// switch "partitioning", the colours of "coloring"; without a split only its title line.
TEST_F(StatusLines, StepHeaderListsTheWorkSplit) {
  step_set_procedure(cdb.steps[0], step_procedure::geostatic);
  r.threads = 2;
  workload_obj blocks;
  // Five elements over two partitions do not divide evenly: the first gets 2 and the second 3.
  workload_partitioning(blocks, 2, 5);
  workload_obj colours;  // a chain of three two-node elements: the middle one shares both ends
  // The first list gives the nodes of each element, the second the elements at each node. Elements
  // 0 and 2 have no node in common and share colour 1, while element 1 touches both and needs
  // colour 2. The third colour stays empty but is still listed with 0 elements.
  workload_coloring(colours, {{0, 1}, {1, 2}, {2, 3}}, {{0}, {0, 1}, {1, 2}, {2}});
  const struct {
    int partitioning, coloring;
    const workload_obj* split;
    const char* lines;
  } cases[] = {
      {1, 0, &blocks,
       "   Multithreaded assembly using the \"partitioning\" method:\n     Partition 1: 2 elements\n"
       "     Partition 2: 3 elements\n   -\n"},
      {0, 1, &colours,
       "   Multithreaded assembly using the \"coloring\" method:\n     Color 1: 2 elements\n"
       "     Color 2: 1 elements\n     Color 3: 0 elements\n   -\n"},
      {1, 0, nullptr, "   Multithreaded assembly using the \"partitioning\" method:\n   -\n"},
  };
  for (const auto& c : cases) {
    settings.partitioning = c.partitioning;
    settings.coloring = c.coloring;
    // A new file for each case, so that the search below sees the header of this case alone.
    // TearDown closes the last one.
    std::fclose(r.sta_unit);
    r.sta_unit = std::tmpfile();
    report_step(r, 0, "start", c.split);
    const std::string sta = contents(r.sta_unit);
    // Joining the type line, the block and the solver line into one string checks that nothing
    // else stands between them, which matters most for the case without a split.
    EXPECT_NE(sta.find(std::string("   Type = GEOSTATIC\n   -\n") + c.lines + "   Solver = PARDISO\n"), std::string::npos)
        << sta;
  }
  // SetUp does not reset these two switches, and `settings` outlives the test, so a value left
  // here would change the headers of later tests in the same process.
  settings.partitioning = settings.coloring = 0;
}

TEST_F(StatusLines, StepEndBlock) {
  cdb.steps[0].n_iterations = 17;
  report_step(r, 0, "end");
  const std::string sta = contents(r.sta_unit);
  // regex_match has to cover the whole text, so extra output before or after the block fails too.
  // Date and time are matched by their digits only, as they differ from run to run.
  EXPECT_TRUE(std::regex_match(sta, std::regex("   -{73}\n"
                                               "   Step sucessfully terminated, Date: \\d\\d\\.\\d\\d\\.\\d{4}, "
                                               "Time: \\d\\d:\\d\\d:\\d\\d\n"
                                               "   Total number of iterations  = 17\n \n \n")))
      << sta;
}

TEST_F(StatusLines, IncrementLinesAndCutbackMarks) {
  step_set_procedure(cdb.steps[0], step_procedure::static_);
  // The sparsity is the share of non-zero entries in the full matrix: 50000 / (1000 * 1000) =
  // 0.05, printed with all its digits.
  soe.ndof = 1000;
  soe.nnz = 50000;
  report_increment(r, 0, 1, 3, 12.5, 0.05, 0.0);
  // `cutback` brings the mark at the end of the line, and `stop_material` adds "(mat)" to it.
  convergence.cutback = 1;
  convergence.stop_material = 1;
  // Increment 1 again, as after a cutback: the system size and the table header are printed a
  // second time. Increment 12345 below adds only its own line.
  report_increment(r, 0, 1, 7, 12.5, 0.05, 0.025);
  // `cutback` stays 1, so the next line carries the plain mark without "(mat)".
  convergence.stop_material = 0;
  report_increment(r, 0, 12345, 100, 123456.0, 1.0, 0.5);
  EXPECT_EQ(contents(r.sta_unit),
            "   The system of equations has 1000 equations with 50000 non-zero entries. \n"
            "   The sparsity is 5.0000000000000003E-002\n"
            "   -------------------------------------------------------------------------\n"
            "     Inc  Equil. Iters   Total time     Step time    Inc of time\n"
            "   -------------------------------------------------------------------------\n"
            "       1       3          12.50         0.5000E-01      0.000    \n"
            "   The system of equations has 1000 equations with 50000 non-zero entries. \n"
            "   The sparsity is 5.0000000000000003E-002\n"
            "   -------------------------------------------------------------------------\n"
            "     Inc  Equil. Iters   Total time     Step time    Inc of time\n"
            "   -------------------------------------------------------------------------\n"
            "       1       7          12.50         0.5000E-01     0.2500E-01  <- cutback (mat) !\n"
            "    12345      100         0.1235E+06      1.000         0.5000      <- cutback !\n");
}

TEST_F(StatusLines, CriteriaBlockOfTheDefaults) {
  mdb = model_database{};
  // Only U1 is present in the model, so DISPLACEMENT is the one block expected.
  mdb.dof.has_u1 = 1;
  // Fills in the default criteria of step 0, which the report then prints; it has to run first
  // because SetUp has emptied `convergence`.
  convergence.set_criteria(0);
  report_convergence_criteria(r, 0);
  EXPECT_EQ(contents(r.msg_unit),
            " \n   " + std::string(100, '=') + "\n-> Step = LOAD\n   " + std::string(100, '=') +
                "\n   Solver = PARDISO\n   " + std::string(100, '-') +
                "\n   DISPLACEMENT:\n"
                "       Criterion for unbalance energy:               .1000E-01\n"
                "       Criterion for degree of freedom increment:    .1000E-01\n"
                "       Criterion for unbalance force:                .1000E-01\n"
                "       Criterion for negligible unbalance energy:    .1000E-04\n"
                "       Criterion for negligible solution increment:  .1000E-05\n"
                "       Relaxation factor for iiter > 9:              .2000E+01\n   " +
                std::string(100, '-') + "\n");
}

TEST_F(StatusLines, EndOfRunTimeTable) {
  // A new timer leaves every entry not set below at zero, which is what the rows with 0.000 and
  // the hidden rows depend on.
  timer = timer_obj{};
  timer.total_runtime.total = 12.5;
  timer.input_reading.total = 0.05;
  timer.calculation.total = 2.0;
  report_end_program(r);
  const std::string sta = contents(r.sta_unit);
  // Position 0 means that the table opens the status file, with nothing printed before it.
  EXPECT_EQ(sta.find("  " + std::string(73, '=') + "\n-> Time Statistics\n"), 0u);
  EXPECT_NE(sta.find("\n     12.50               Total runtime\n"), std::string::npos) << sta;
  EXPECT_NE(sta.find("\n       |     ! +  0.5000E-01            reading the input file and building the database\n"),
            std::string::npos);
  EXPECT_NE(sta.find("\n       |--> Calculation (2.0000000000000000)\n"), std::string::npos);
  // Some rows are printed even when their time is zero, such as this one; the contact, restart and
  // field output rows checked further down are left out instead.
  EXPECT_NE(sta.find("\n             ! +  0.000                 element assembling\n"), std::string::npos);
  EXPECT_NE(sta.find("\n             !    -  0.000              initial assembly (evaluate sparsity pattern)\n"),
            std::string::npos);
  EXPECT_NE(sta.find("\n             !      -  0.000            initialize boundary conditions\n"),
            std::string::npos);
  EXPECT_EQ(sta.find("contact assembling"), std::string::npos);
  EXPECT_EQ(sta.find("reading the restart file"), std::string::npos);
  EXPECT_EQ(sta.find("field output"), std::string::npos);
  const std::string dash = "  " + std::string(73, '-') + "\n";
  const std::string msg = contents(r.msg_unit);
  EXPECT_NE(msg.find("Total runtime\n" + dash + dash), std::string::npos);  // twice in the message file
  EXPECT_EQ(sta.find("Total runtime\n" + dash + dash), std::string::npos);
  EXPECT_NE(sta.find("-> RADIDE *END*\n   Date: "), std::string::npos);
  timer.contact_assembling.total = 1e-6;  // exactly the threshold: still hidden
  timer.restart_reading.total = 1.0;
  report_end_program(r, 1);
  // The text now holds both tables. The contact row must therefore be missing from both, and the
  // restart row can only come from the second, since the first was checked not to have it.
  const std::string again = contents(r.sta_unit);
  EXPECT_EQ(again.find("contact assembling"), std::string::npos);
  EXPECT_NE(again.find("\n     1.000               reading the restart file\n"), std::string::npos);
}

}  // namespace
}  // namespace radide

namespace radide {
namespace {

namespace fs = std::filesystem;

// Runs the program on `deck` in `dir` with standard output on a pseudo-terminal (terminal) or a
// file; returns what it wrote there.
std::string screen_of_run(const fs::path& dir, const std::string& deck, bool terminal) {
  // The stream is a temporary, destroyed at the end of this statement, so the deck is completely
  // written before the program starts.
  std::ofstream(dir / "job.inp") << deck;
  int master = -1, slave = -1;
  // On failure the message is returned as if it were the screen text, so the caller's comparison
  // fails and shows it.
  if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  const fs::path file = dir / "screen.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program is given only the job name, so it has to start in the directory that holds
    // job.inp.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // This opens the file after the change of directory, so `dir` must be an absolute path; a
    // relative one would be looked up inside itself.
    const int out = terminal ? slave : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // execv takes pointers to non-const characters, hence named strings whose data() can be
    // written to instead of literals.
    std::string program = RADIDE_BINARY, inp = "inp=job", ncpus = "ncpus=1";
    char* argv[] = {program.data(), inp.data(), ncpus.data(), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  std::string text;
  // The parent gives up its copy of the slave end, as the read loop could otherwise wait forever
  // after the program has ended.
  if (terminal) {
    ::close(slave);
    char buffer[4096];
    // Reads while the program runs, before waiting for it: a terminal buffer is small, and a
    // program blocked on a full one would never exit. When the last slave end is closed, read
    // returns 0 or, on Linux, an error; both end the loop.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The file is read only after waitpid, when the program has written all of its output.
  if (!terminal) {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST(ProgressLines, OneLinePerIncrementOnATerminalOnly) {
  const fs::path dir = fs::absolute("work/progress_lines");
  // Removes what an interrupted earlier run may have left, so that both runs below start from this
  // deck alone.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // One element pressed down in four increments of 0.25.
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
      "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n*ELSET, ELSET=SOIL\n 1\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.3\n"
      "*DENSITY\n 2.0\n*STEP, NAME=PRESS\n*STATIC\n 0.25, 1.0, 0.01, 0.25\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n"
      "*BOUNDARY\n TOP, U2, -0.01\n*END STEP\n";
  const std::string piped = screen_of_run(dir, deck, false);
  EXPECT_EQ(piped.find("increment"), std::string::npos) << piped;  // scripted runs: output unchanged

  const std::string shown = screen_of_run(dir, deck, true);
  // Group 1 is the increment and group 2 the time. The iterations and the wall time may take any
  // value. The pattern ends at the "s" and is searched for, so the line ends that a terminal
  // changes do not matter.
  const std::regex line(R"(Step 1 PRESS  increment +(\d)  time +([0-9.]+) +dt +0\.2500 +iterations +\d+  wall +[0-9.]+ s)");
  std::vector<std::string> increments, times;
  for (std::sregex_iterator m(shown.begin(), shown.end(), line), end; m != end; ++m) {
    increments.push_back((*m)[1]);
    times.push_back((*m)[2]);
  }
  // Comparing the full list also catches a line that is printed twice, left out or out of order.
  EXPECT_EQ(increments, (std::vector<std::string>{"1", "2", "3", "4"})) << shown;
  EXPECT_EQ(times, (std::vector<std::string>{"0.2500", "0.5000", "0.7500", "1.000"})) << shown;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace radide
