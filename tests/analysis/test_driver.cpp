// The analysis driver on a uniaxial-strain column (2D and 3D): converged stresses, iteration
// counts, increment growth, and the status and message files of the run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "database/settings.h"
#include "fem/assembly_fixture.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "analysis/analysis_driver.h"
#include "soe/convergence.h"
#include "tools/timer.h"

namespace radide {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Column of four elements, height H = 4 x 0.5, bottom fixed, sides on rollers, top displaced
// by -delta along the DEFAULT ramp over the step.
void column(bool three_d) {
  if (three_d) {
    test::build_grid(1, 1, 4, 1.0, 1.0, 0.5);
  } else {
    test::build_grid(1, 4, 0, 1.0, 0.5, 0.0);
  }
  step_ty& s = test::add_static_step(0.2, 1.0, 1e-4, 1.0);
  const std::string up = three_d ? "U3" : "U2";
  for (const char* d : {"U1", "U2", "U3"})
    if (three_d || std::string(d) != "U3") test::add_bc(s, "BOTTOM", d, 0.0);
  test::add_bc(s, "XMIN", "U1", 0.0);
  test::add_bc(s, "XMAX", "U1", 0.0);
  if (three_d) {
    test::add_bc(s, "YMIN", "U2", 0.0);
    test::add_bc(s, "YMAX", "U2", 0.0);
  }
  test::add_bc(s, "TOP", up, -0.01, 0);
  s.extrapolation = "LINEAR";
  soe.ndof = calculate_total_number_of_dofs(mdb, 1);
  construct_soe(soe, "all");
}

void run_column(bool three_d, int ncpus, const std::string& job) {
  column(three_d);
  settings.ncpus = ncpus;
  settings.no_msg = settings.no_sta = 0;
  report_construct(report, job);
  report_start_program(report, ncpus);
  timer.cpu_start = 0.0;
  analysis run(settings);
  run.evaluate = &test::elastic_box_element;
  run_steps(run);
  report_destruct(report);
}

TEST(AnalysisDriver, UniaxialStrainColumn) {
  for (const bool three_d : {false, true}) {
    SCOPED_TRACE(three_d ? "3D" : "2D");
    const std::string job = three_d ? "fixture_column3d" : "fixture_column2d";
    run_column(three_d, three_d ? 4 : 1, job);
    const double expected = -test::constrained_modulus(test::props) * 0.01 / 2.0;
    const int vertical = three_d ? 2 : 1;
    for (const element_base_ty& el : element.no)
      for (const integration_point_obj& ip : el.ip_conv)
        EXPECT_NEAR(ip.stress[static_cast<std::size_t>(vertical)] / expected, 1.0, 1e-10);
    EXPECT_NEAR(cdb.steps[0].time.t, 1.0, 1e-12);

    const std::string sta = slurp(job + ".sta");
    EXPECT_NE(sta.find("-> RADIDE *START*"), std::string::npos);
    EXPECT_NE(sta.find("-> Step = STEP-1"), std::string::npos);
    EXPECT_NE(sta.find("   Type = STATIC"), std::string::npos);
    EXPECT_NE(sta.find("     Inc  Equil. Iters   Total time     Step time    Inc of time"), std::string::npos);
    EXPECT_NE(sta.find("   Step sucessfully terminated, Date: "), std::string::npos);
    // Increments: 0.2, 0.2, then raised by 1.25 after two fast ones: 0.25, 0.25, then the rest.
    // The first increment starts from a zero increment, so the prescribed top displacement
    // enters the residual at iteration 1, whose solve is exact: it converges at iteration 2.
    // Every later increment starts from the linear extrapolation of the one before, exact for
    // this linear problem, and converges at iteration 1.
    EXPECT_NE(sta.find("       1       2         0.2000         0.2000         0.2000    \n"), std::string::npos) << sta;
    EXPECT_NE(sta.find("       2       1         0.4000         0.4000         0.2000    \n"), std::string::npos);
    EXPECT_NE(sta.find("       3       1         0.6500         0.6500         0.2500    \n"), std::string::npos);
    EXPECT_NE(sta.find("       4       1         0.9000         0.9000         0.2500    \n"), std::string::npos);
    EXPECT_NE(sta.find("       5       1          1.000          1.000         0.1000    \n"), std::string::npos);
    EXPECT_NE(sta.find("   Total number of iterations  = 6\n"), std::string::npos);
    EXPECT_EQ(slurp(job + ".log").find("zero increment"), std::string::npos);

    const std::string msg = slurp(job + ".msg");
    EXPECT_NE(msg.find("   CONVERGENCE FOR EQUILIBRIUM ITERATION:  0  (INITIAL GUESS)"), std::string::npos);
    EXPECT_NE(msg.find("   CONVERGENCE FOR EQUILIBRIUM ITERATION:  2"), std::string::npos);
    EXPECT_NE(msg.find("EQUILIBRIUM ACCEPTED :)"), std::string::npos);
    EXPECT_NE(msg.find("     # (Solid) Displacement (resultant)"), std::string::npos);
  }
}

TEST(AnalysisDriverDeathTest, IncrementLimitBeforeTheStepEndStops) {
  column(false);
  cdb.steps[0].max_increments = 2;
  settings.ncpus = 1;
  analysis run(settings);
  run.evaluate = &test::elastic_box_element;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_steps(run);
      },
      testing::ExitedWithCode(1), "Step STEP-1 reached its limit of 2 increments");
}

}  // namespace
}  // namespace radide
