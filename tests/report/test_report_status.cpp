// Status lines of steps and increments, convergence blocks and the end-of-run time table,
// compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "tools/timer.h"

namespace radide {
namespace {

// Reads from the start, so a second call returns the earlier output as well as the new. Reading up
// to end of file also lets the report go on writing to the same stream without another reposition.
std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Gives each test a report on three temporary files and a single step named LOAD. The globals cdb
// and convergence start afresh and three settings are set here, but soe, mdb and timer are not
// touched: a test whose lines depend on them must set them itself.
class StatusLines : public testing::Test {
 protected:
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
    // With one thread the step header has no block about multithreaded assembly; the geostatic
    // test raises the number to get it.
    settings.ncpus = 1;
    settings.no_msg = settings.no_sta = 0;
    convergence = convergence_ty{};
  }
  void TearDown() override {
    for (std::FILE* f : {r.sta_unit, r.msg_unit, r.log_unit}) std::fclose(f);
  }
  report_obj r;
};

TEST_F(StatusLines, StepHeaders) {
  step_ty& s = cdb.steps[0];
  step_set_procedure(s, step_procedure::dynamic);
  time_set_increments(s.time, 0.01, 2.0, 1e-5, 0.1);
  // Empty arguments select alpha = -0.05. The other two values follow from the HHT relations: beta
  // = (1 + 0.05)^2 / 4 = 0.275625, printed as 0.2756, and gamma = 0.5 + 0.05 = 0.55.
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

TEST_F(StatusLines, GeostaticStepWithThreads) {
  step_set_procedure(cdb.steps[0], step_procedure::geostatic);
  settings.ncpus = 4;
  report_step(r, 0, "start");
  const std::string sta = contents(r.sta_unit);
  EXPECT_NE(sta.find("   Type = GEOSTATIC\n   -\n   Multithreaded assembly using the default method:\n"
                     "      a parallel call to the elements but protected (atomic) \n"
                     "      assembly to the global system is performed. 4 threads are used.\n   -\n"),
            std::string::npos)
      << sta;
  // A geostatic step goes straight from its type to the next block, without the line of time
  // increments that the dynamic step has.
  EXPECT_EQ(sta.find("dt0 ="), std::string::npos);
}

TEST_F(StatusLines, StepEndBlock) {
  cdb.steps[0].n_iterations = 17;
  report_step(r, 0, "end");
  const std::string sta = contents(r.sta_unit);
  // Date and time change from run to run, so only their digit pattern is fixed. regex_match must
  // cover the whole text, which keeps the rest as strict as a plain comparison.
  EXPECT_TRUE(std::regex_match(sta, std::regex("   -{73}\n"
                                               "   Step sucessfully terminated, Date: \\d\\d\\.\\d\\d\\.\\d{4}, "
                                               "Time: \\d\\d:\\d\\d:\\d\\d\n"
                                               "   Total number of iterations  = 17\n \n \n")))
      << sta;
}

TEST_F(StatusLines, IncrementLinesAndCutbackMarks) {
  step_set_procedure(cdb.steps[0], step_procedure::static_);
  // Sparsity is the share of non-zero entries, 50000 / (1000 * 1000) = 0.05; the printed tail
  // ...03 is the double nearest to 0.05 written with 17 digits.
  soe.ndof = 1000;
  soe.nnz = 50000;
  report_increment(r, 0, 1, 3, 12.5, 0.05, 0.0);
  // Both flags together give the mark "(mat)", cutback alone the plain one, and the first call,
  // with neither set, no mark. The second call is again increment 1 and so repeats the system size
  // and the table header.
  convergence.cutback = 1;
  convergence.stop_material = 1;
  report_increment(r, 0, 1, 7, 12.5, 0.05, 0.025);
  convergence.stop_material = 0;
  // Numbers too wide for their column turn into asterisks: 12345 does not fit into four places,
  // nor 100 into two. Times keep four significant digits, so 123456 becomes 0.1235E+06. An
  // increment other than 1 comes without a header.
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
            "    ****      **         0.1235E+06      1.000         0.5000      <- cutback !\n");
}

TEST_F(StatusLines, CriteriaBlockOfTheDefaults) {
  // Only u1 is active in the fresh model, so DISPLACEMENT is the one block expected. The mantissas
  // lie between 0.1 and 1, which is why 0.01 reads .1000E-01.
  mdb = model_database{};
  mdb.dof.has_u1 = 1;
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
  // Starting from a fresh timer, only the three totals set below differ from their defaults, and
  // the expected lines rest on that.
  timer = timer_obj{};
  timer.total_runtime.total = 12.5;
  timer.input_reading.total = 0.05;
  timer.calculation.total = 2.0;
  report_end_program(r);
  const std::string sta = contents(r.sta_unit);
  // Position 0 means that the table opens the file, with nothing ahead of it.
  EXPECT_EQ(sta.find("  " + std::string(73, '=') + "\n-> Time Statistics\n"), 0u);
  EXPECT_NE(sta.find("\n     12.50               Total runtime\n"), std::string::npos) << sta;
  EXPECT_NE(sta.find("\n       |     ! +  0.5000E-01            reading the input file and building the database\n"),
            std::string::npos);
  EXPECT_NE(sta.find("\n       |--> Calculation (2.0000000000000000)\n"), std::string::npos);
  EXPECT_NE(sta.find("\n             ! +  0.000                 element assembling\n"), std::string::npos);
  EXPECT_NE(sta.find("\n             !    -  0.000              initial assembly (evaluate sparsity pattern)\n"),
            std::string::npos);
  EXPECT_NE(sta.find("\n             !      -  0.000            initialize boundary conditions\n"),
            std::string::npos);
  // These entries are left out of the table when nothing was timed for them, whereas element
  // assembling above is printed even with 0.000.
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
  // The second table is appended to the first in the same file. The contact line must therefore be
  // missing from both, while the restart line can come only from this call.
  report_end_program(r, 1);
  const std::string again = contents(r.sta_unit);
  EXPECT_EQ(again.find("contact assembling"), std::string::npos);
  EXPECT_NE(again.find("\n     1.000               reading the restart file\n"), std::string::npos);
}

}  // namespace
}  // namespace radide
