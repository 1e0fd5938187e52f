// Step actions and user hooks through the program: non-local smoothing at the increments the
// deck names, a rigid body about a reference node of its own, the routines of *READ STATE and
// *READ STRESS, *OUTPUT, USER beside a user's own routine, and its boundary routine compiled and
// read back by *UBOUNDARY.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tools/run_program.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// The nodes and elements of a row of n unit squares along x: nodes 1 .. n+1 at y = 0, n+2 ..
// 2n+2 at y = 1, element e between x = e - 1 and x = e.
std::string row_mesh(int n) {
  std::string d = "*NODE\n";
  for (int i = 0; i <= n; ++i)
    d += " " + std::to_string(i + 1) + ", " + std::to_string(i) + ".0, 0.0\n " + std::to_string(i + n + 2) + ", " +
         std::to_string(i) + ".0, 1.0\n";
  d += "*ELEMENT, TYPE=U4-SOLID\n";
  for (int e = 1; e <= n; ++e)
    d += " " + std::to_string(e) + ", " + std::to_string(e) + ", " + std::to_string(e + 1) + ", " +
         std::to_string(e + n + 2) + ", " + std::to_string(e + n + 1) + "\n";
  return d;
}

// A row of seven unit squares along x (nodes 1-8 at y = 0, 9-16 at y = 1), every node held; the
// middle element (4) starts with void ratio 1.0, the others with 0.5. Mohr-Coulomb keeps its
// void ratio as state variable 1, which nothing but the smoothing changes in a model at rest.
std::string row_deck(const std::string& time_line, const std::string& step_lines) {
  return row_mesh(7) +
         "*NSET, NSET=ALL, GENERATE\n 1, 16, 1\n*ELSET, ELSET=ROW, GENERATE\n 1, 7, 1\n*ELSET, ELSET=MID\n 4\n"
         "*ELSET, ELSET=SIDES\n 1, 2, 3, 5, 6, 7\n*SOLID SECTION, ELSET=SIDES, MATERIAL=SOIL\n"
         "*SOLID SECTION, ELSET=MID, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
         " 10000., 0.3, 10., 0.5236, 0., 25.\n*DENSITY\n 2.0\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n"
         " SIDES, VOID_RATIO, 0.5\n MID, VOID_RATIO, 1.0\n*STEP, NAME=S1\n*STATIC\n" +
         time_line + "*BOUNDARY\n ALL, U1, 0.\n ALL, U2, 0.\n" + step_lines +
         "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=ROW\n VOID_RATIO\n*END STEP\n";
}

// The middle element's mean void ratio after one pass, from the weights exp(-(r/L)^2), L = 1, over
// the 2 x 2 Gauss points of the row.
double mid_after_one_pass() {
  const double g = 0.5 / std::sqrt(3.0);
  struct point {
    double x, y, e;
  };
  std::vector<point> p;
  for (int e = 0; e < 7; ++e)
    for (const double dx : {-g, g})
      for (const double dy : {-g, g}) p.push_back({e + 0.5 + dx, 0.5 + dy, e == 3 ? 1.0 : 0.5});
  double mean = 0.0;
  for (std::size_t i = 12; i < 16; ++i) {
    double num = 0.0, den = 0.0;
    for (const point& q : p) {
      const double w = std::exp(-((p[i].x - q.x) * (p[i].x - q.x) + (p[i].y - q.y) * (p[i].y - q.y)));
      num += w * q.e;
      den += w;
    }
    mean += num / den / 4.0;
  }
  return mean;
}

TEST(StepHooks, NonLocalSmoothingPassesAtEveryNamedIncrementAndShowsInIt) {
  const std::string every = "*NON-LOCAL, LOCAL-LEN=1, STATEV=1, ELSET=ROW, FREQUENCY=1\n";
  const std::string quarters = " 0.25, 1.0, 0.01, 0.25\n";
  // The middle element after n passes, from a run that smooths at the end of each of its four
  // increments; the first pass against the weights.
  const fs::path ref = scratch_directory("non_local_every");
  const run_result r = run_deck(ref, "every", row_deck(quarters, every));
  ASSERT_EQ(r.status, 0) << slurp(ref / "every.log") << r.screen;
  std::vector<double> after{1.0};
  for (const double t : {0.25, 0.5, 0.75, 1.0}) after.push_back(result_at(ref, "every", t).cell("mat-void_ratio").at(3));
  EXPECT_NEAR(after[1], mid_after_one_pass(), 1e-6);
  for (std::size_t n = 1; n < after.size(); ++n) EXPECT_LT(after[n], after[n - 1]) << n;

  // Passes done by the end of each quarter of the step.
  const struct {
    const char* name;
    std::string time_line, lines;
    std::vector<int> passes;  // at 0.25, 0.5, 0.75, 1.0 (one entry for a single increment)
  } cases[] = {
      {"one_increment", " 1.0, 1.0, 0.01, 1.0\n", every, {1}},
      {"every_second", quarters, "*NON-LOCAL, LOCAL-LEN=1, STATEV=1, ELSET=ROW, FREQUENCY=2\n", {0, 1, 1, 2}},
      {"times_at_ends", quarters, "*NON-LOCAL, LOCAL-LEN=1, STATEV=1, ELSET=ROW\n 0.25, 0.5, 0.75, 1.0\n", {1, 2, 3, 4}},
      {"times_inside", quarters, "*NON-LOCAL, LOCAL-LEN=1, STATEV=1, ELSET=ROW\n 0.3, 0.6\n", {0, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_directory(std::string("non_local_") + c.name);
    const run_result rc = run_deck(dir, "nl", row_deck(c.time_line, c.lines));
    ASSERT_EQ(rc.status, 0) << slurp(dir / "nl.log") << rc.screen;
    const std::vector<double> times = c.passes.size() == 1 ? std::vector<double>{1.0}
                                                            : std::vector<double>{0.25, 0.5, 0.75, 1.0};
    for (std::size_t k = 0; k < times.size(); ++k)
      EXPECT_NEAR(result_at(dir, "nl", times[k]).cell("mat-void_ratio").at(3),
                  after[static_cast<std::size_t>(c.passes[k])], 1e-6)
          << "at time " << times[k];
  }
}

// A unit square (plane strain, E = 10000, nu = 0) on a held base, its top nodes a rigid body about
// the reference node 5 above it, which belongs to no element; the reference node is pushed down.
std::string rigid_body_deck(const std::string& order) {
  const std::string body = "*RIGID BODY, NSET=TOP, REFNODE=REF\n*PENALTY=1.0E6\n";
  const std::string bcs = "*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n REF, U1, 0.\n REF, U2, -0.01\n REF, R3, 0.\n";
  return "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0.5, 2.\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n"
         "*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n*NSET, NSET=REF\n 5\n*NSET, NSET=ALL, GENERATE\n 1, 5, 1\n"
         "*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
         "*MECHANICAL=LINEAR_ELASTICITY\n 10000., 0.0\n*DENSITY\n 2.0\n*STEP, NAME=PUSH\n*STATIC\n 0.5, 1.0, 0.1, 0.5\n" +
         (order == "body_first" ? body + bcs : bcs + body) +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, RF\n*END STEP\n";
}

TEST(StepHooks, ARigidBodyFollowsAReferenceNodeThatBelongsToNoElement) {
  for (const std::string order : {"body_first", "boundary_first"}) {
    SCOPED_TRACE(order);
    const fs::path dir = scratch_directory("free_reference_node_" + order);
    const run_result r = run_deck(dir, "rigid", rigid_body_deck(order));
    ASSERT_EQ(r.status, 0) << slurp(dir / "rigid.log") << r.screen;
    const vtu_file v = last_result(dir, "rigid");
    ASSERT_EQ(v.n_points, 5);
    for (const std::size_t top : {2u, 3u, 4u}) {
      EXPECT_NEAR(v.point("Displacement").at(top, 1), -0.01, 1e-7) << "node " << top + 1;
      EXPECT_NEAR(v.point("Displacement").at(top, 0), 0.0, 1e-9) << "node " << top + 1;
    }
    // The base carries the square's compression: E * 0.01 over the unit width.
    EXPECT_NEAR(v.point("Reaction force").at(0, 1) + v.point("Reaction force").at(1, 1), -100.0, 1e-3);
  }
}

// One hexahedron at rest with an initial state taken again in its step.
std::string read_state_deck(const std::string& step_line) {
  return "*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n 6, 1., 0., 1.\n"
         " 7, 1., 1., 1.\n 8, 0., 1., 1.\n*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
         "*NSET, NSET=ALL, GENERATE\n 1, 8, 1\n*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
         "*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n 10000., 0.3, 10., 0.5236, 0., 25.\n*DENSITY\n 2.0\n"
         "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.6\n*STEP, NAME=REST\n*STATIC\n"
         " 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n ALL, U1, 0.\n ALL, U2, 0.\n ALL, U3, 0.\n" +
         step_line + "*END STEP\n";
}

TEST(StepHooks, ReadStateAndReadStressStopAlikeWithoutTheirRoutine) {
  const struct {
    const char* keyword;
    const char* routine;
  } cases[] = {{"*READ STATE", "user_initial_state_variables"}, {"*READ STRESS", "user_initial_stress"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const std::string routine = c.routine;
    const fs::path dir = scratch_directory("missing_read_routine_" + routine);
    const run_result r = run_deck(dir, "reread", read_state_deck(std::string(c.keyword) + "\n"));
    EXPECT_EQ(r.status, 1);
    const std::string log = joined_log(dir / "reread.log");
    EXPECT_NE(log.find("The " + std::string(c.keyword) + " statement in step REST takes the"), std::string::npos) << log;
    EXPECT_NE(log.find("neither a build script " + routine + ".sh nor a library " + routine + ".so exists"),
              std::string::npos)
        << log;
    // A build script beside the deck is run; one that builds nothing leaves the loader's stop,
    // naming the library it looked for.
    {
      std::ofstream script(dir / (routine + ".sh"));
      script << "#!/bin/sh\necho ran > " << routine << ".ran\n";
    }
    const run_result again = run_program(dir, {"inp=reread", "out=reread", "ncpus=1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(fs::exists(dir / (routine + ".ran")));
    EXPECT_NE(joined_log(dir / "reread.log").find("Could not load the user subroutine: " +
                                                   fs::canonical(dir).string() + "/" + routine + ".so"),
              std::string::npos)
        << slurp(dir / "reread.log");
  }
}

TEST(StepHooks, UserOutputReplacesAUsersOwnRoutineOnlyWithAWarning) {
  const fs::path dir = scratch_directory("user_output_beside_own_routine");
  {
    std::ofstream own(dir / "user_boundary_conditions.f90");
    own << "! my own routine\n";
  }
  std::string deck = read_state_deck("*OUTPUT, USER\n*NODE OUTPUT, NSET=ALL\n U\n");
  const std::string one_increment = " 1.0, 1.0, 0.1, 1.0\n";
  deck.replace(deck.find(one_increment), one_increment.size(), " 0.5, 1.0, 0.1, 0.5\n");
  const run_result r = run_deck(dir, "export", deck);
  ASSERT_EQ(r.status, 0) << slurp(dir / "export.log") << r.screen;
  const std::string log = joined_log(dir / "export.log");
  EXPECT_NE(log.find("*OUTPUT, USER replaces the file " + fs::canonical(dir).string() +
                     "/user_boundary_conditions.f90, which this run did not write"),
            std::string::npos)
      << log;
  // Said once: the later increments replace the run's own export silently.
  EXPECT_EQ(log.find("*OUTPUT, USER replaces", log.find("*OUTPUT, USER replaces") + 1), std::string::npos);
  EXPECT_NE(slurp(dir / "user_boundary_conditions.f90").find("subroutine user_boundary_conditions"), std::string::npos);
}

// One u-p square on a held base in a static step; `step_lines` complete the step.
std::string up_square_deck(const std::string& step_lines) {
  return "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n*ELEMENT, TYPE=U4P4-SAT\n 1, 1, 2, 3, 4\n"
         "*NSET, NSET=ALL, GENERATE\n 1, 4, 1\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n*ELSET, ELSET=SOIL\n 1\n"
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
         " 1000., 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 1.0e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
         "*PERMEABILITY=ISOTROPIC\n 1.0e-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*STEP, NAME=S1\n*STATIC\n"
         " 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n" +
         step_lines + "*END STEP\n";
}

// The exported boundary routine, compiled, gives back by *UBOUNDARY the values it holds for every
// dof the program asks for (U1, U2, PW); a dof it holds nothing for stops the run, naming it.
TEST(StepHooks, ExportedBoundaryRoutineReadsBackItsValues) {
  // gfortran from the search path, as a user compiles the routine.
  if (!radide::run_program({"gfortran", "--version"}).succeeded())
    GTEST_SKIP() << "no gfortran on this machine: the exported routine cannot be compiled";
  const std::string prescribed = " TOP, U1, 0.001\n TOP, U2, -0.002\n ALL, PW, 5.0\n";
  const std::string read_back = "*UBOUNDARY\n TOP, U1, 0.\n TOP, U2, 0.\n ALL, PW, 0.\n"
                                "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U, PW\n";
  const struct {
    const char* job;
    const char* exported;  // the names of the *OUTPUT, USER request
    bool holds_u;
  } cases[] = {{"export_u_pw", "U, PW", true}, {"export_pw", "PW", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result a = run_deck(dir, "export", up_square_deck(prescribed + "*OUTPUT, USER\n*NODE OUTPUT, NSET=ALL\n " +
                                                                c.exported + "\n"));
    ASSERT_EQ(a.status, 0) << a.screen;
    const fs::path source = dir / "user_boundary_conditions.f90";
    const program_status compiled = radide::run_program(
        {"gfortran", "-shared", "-fPIC", "-o", (dir / "user_boundary_conditions.so").string(), source.string()});
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    const run_result b = run_deck(dir, "back", up_square_deck(read_back));
    if (!c.holds_u) {
      EXPECT_NE(b.status, 0);
      EXPECT_NE(b.screen.find("user_boundary_conditions: U1 of node 3 was not exported."), std::string::npos)
          << b.screen;
      continue;
    }
    ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "back.log");
    const vtu_file v = last_result(dir, "back");
    for (const std::size_t top : {2u, 3u}) {
      EXPECT_EQ(v.point("Displacement").at(top, 0), 0.001) << top;
      EXPECT_EQ(v.point("Displacement").at(top, 1), -0.002) << top;
    }
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(v.point("Pore water pressure").at(p), 5.0) << p;
  }
}

// A row of four MCC squares at rest under 100 kPa, void ratio 0.8 and pre-consolidation pressure
// 150; every node held. `initial` replaces the initial state variables, `step_lines` complete the
// step.
std::string mcc_row_deck(const std::string& initial, const std::string& step_lines) {
  return row_mesh(4) +
         "*NSET, NSET=ALL, GENERATE\n 1, 10, 1\n*ELSET, ELSET=ROW, GENERATE\n 1, 4, 1\n*ELSET, ELSET=FIRST\n 1, 2\n"
         "*SOLID SECTION, ELSET=ROW, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY\n*MECHANICAL=MCC\n"
         " 0.3, 0.01, 0.05, 0.5236, 0.\n*DENSITY\n 2.0\n" +
         initial + "*STEP, NAME=S1\n*STATIC\n 0.5, 1.0, 0.1, 0.5\n*BOUNDARY\n ALL, U1, 0.\n ALL, U2, 0.\n" + step_lines +
         "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=ROW\n S, VOID_RATIO, PRE_STRESS\n*END STEP\n";
}

// The exported element routines give back exactly what they hold: the state variables exported
// for some elements replace those of these elements alone, the others keep the values the deck
// gives; an element whose stresses were not exported stops the run, naming it.
TEST(StepHooks, ExportedElementRoutinesRestoreWhatTheyHoldAndNothingElse) {
  if (!radide::run_program({"gfortran", "--version"}).succeeded())
    GTEST_SKIP() << "no gfortran on this machine: the exported routines cannot be compiled";
  const std::string stress = "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n ROW, -100., -100., -100.\n";
  const std::string deck_state = "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n ROW, VOID_RATIO, 0.8\n ROW, PRE_STRESS, 150.\n";
  const fs::path dir = scratch_directory("exported_element_routines");
  // Only state variable 2 (PRE_STRESS) and the stresses of elements 1 and 2 are exported.
  const run_result a = run_deck(dir, "export", mcc_row_deck(stress + deck_state,
                                                            "*OUTPUT, USER\n*ELEMENT OUTPUT, ELSET=FIRST\n S, STATEV2\n"));
  ASSERT_EQ(a.status, 0) << a.screen << slurp(dir / "export.log");
  for (const char* routine : {"user_initial_state_variables", "user_initial_stress"}) {
    const program_status compiled =
        radide::run_program({"gfortran", "-shared", "-fPIC", "-o", (dir / (std::string(routine) + ".so")).string(),
                             (dir / (std::string(routine) + ".f90")).string()});
    ASSERT_TRUE(compiled.succeeded()) << routine << ": " << compiled.describe();
  }
  // Read back over a deck state of another pre-consolidation pressure: elements 1 and 2 get the
  // exported 150 back and keep the deck's void ratio; elements 3 and 4 keep the deck's values.
  const std::string other_state = "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n ROW, VOID_RATIO, 0.8\n ROW, PRE_STRESS, 400.\n"
                                  "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER\n FIRST\n";
  const run_result b = run_deck(dir, "state_back", mcc_row_deck(stress + other_state, ""));
  ASSERT_EQ(b.status, 0) << b.screen << slurp(dir / "state_back.log");
  const vtu_file v = last_result(dir, "state_back");
  for (std::size_t e = 0; e < 4; ++e) {
    EXPECT_NEAR(v.cell("mat-void_ratio").at(e), 0.8, 1e-9) << e;
    EXPECT_NEAR(v.cell("mat-pre_stress").at(e), e < 2 ? 150.0 : 400.0, 1e-9) << e;
  }
  // The stresses read back for all four elements: element 3 was not exported.
  const run_result c = run_deck(dir, "stress_back",
                                mcc_row_deck("*INITIAL CONDITIONS, TYPE=STRESS, USER\n" + deck_state, ""));
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.screen.find("user_initial_stress: point 1 of element 3 was not exported."), std::string::npos) << c.screen;
}

}  // namespace
}  // namespace radide::verify
