// The linear solvers through the program: the uniaxial-strain column and a cube under its own
// weight give the same displacements with the direct solver, BiCGStab with ILU0 and the
// external exchange with radide-mumps, run directly and under mpirun with two processes; in a
// step of several increments radide-mumps starts every call after the first from the analysis
// it kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// OpenMPI as the sessions and CI run it: as root, on the loopback interface only, with more
// processes than cores allowed.
void allow_mpirun() {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
  setenv("OMPI_MCA_btl_tcp_if_include", "lo", 1);
  setenv("OMPI_MCA_oob_tcp_if_include", "lo", 1);
}

struct solver_case {
  const char* tag;
  const char* line;  // *SOLVER line, empty for the default direct solver
};

const solver_case solvers[] = {
    {"direct", ""},
    {"bicgstab_ilu0", "*SOLVER, BICGSTAB, PC=ILU0, TOL=1e-13, MAX_ITER=5000\n"},
    {"external", "*SOLVER, EXTERNAL, EXE=radide-mumps\n"},
    {"external_mpi", "*SOLVER, EXTERNAL, EXE=radide-mumps, MPI=2\n"},
};

std::vector<double> displacements(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, test_threads());
  if (r.status != 0) {
    const std::string log = slurp(dir / (job + ".log"));
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  // No exchange file of the job is left behind.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().rfind("radide-ext-", 0), std::string::npos) << entry.path();
  return last_result(dir, job).point("Displacement").values;
}

// `increments`: the data line of *STATIC (one increment by default).
void compare_solvers(const std::string& name, const std::string& model, const std::string& step_body,
                     const std::string& increments = " 1.0, 1.0, 0.1, 1.0\n") {
  allow_mpirun();
  std::vector<double> reference;
  for (const solver_case& s : solvers) {
    SCOPED_TRACE(s.tag);
    const std::string deck = model + "*STEP, NAME=LOAD\n*STATIC\n" + increments + s.line + step_body +
                             field_output("BINARY") + "*END STEP\n";
    const std::vector<double> u = displacements(name + "_" + s.tag, deck);
    if (reference.empty()) {
      reference = u;
      continue;
    }
    ASSERT_EQ(u.size(), reference.size());
    double scale = 0.0, diff = 0.0;
    for (std::size_t k = 0; k < u.size(); ++k) {
      scale = std::max(scale, std::abs(reference[k]));
      diff = std::max(diff, std::abs(u[k] - reference[k]));
    }
    EXPECT_GT(scale, 0.0);
    EXPECT_LE(diff, 1e-8 * scale);
  }
}

}  // namespace

TEST(LinearSolvers, UniaxialColumnSameWithEverySolver) {
  const lattice3 n{1, 1, 4};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 4.0}));
  compare_solvers("solver_column", m.deck_text() + elastic_soil(1.0e4, 0.3, 2.0),
                  "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ZMIN, U3, 0.0\n ZMAX, U3, -0.01\n");
}

TEST(LinearSolvers, SelfWeightCubeSameWithEverySolver) {
  const lattice3 n{4, 4, 4};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {4.0, 4.0, 4.0}));
  compare_solvers("solver_cube", m.deck_text() + elastic_soil(5.0e4, 0.3, 2.0),
                  "*BOUNDARY\n ZMIN, U1, 0.0\n ZMIN, U2, 0.0\n ZMIN, U3, 0.0\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., "
                  "0., 0., -1.\n");
}

}  // namespace radide::verify

namespace radide::verify {

// The load of the cube in four increments: eight solves of one pattern, the later ones on the
// analysis (positive definite, pivot order) that radide-mumps kept from the first.
TEST(LinearSolvers, SelfWeightCubeInIncrementsSameWithEverySolver) {
  const lattice3 n{4, 4, 4};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {4.0, 4.0, 4.0}));
  compare_solvers("solver_cube_increments", m.deck_text() + elastic_soil(5.0e4, 0.3, 2.0),
                  "*BOUNDARY\n ZMIN, U1, 0.0\n ZMIN, U2, 0.0\n ZMIN, U3, 0.0\n*BODYFORCE, RAMP\n SOIL, GRAV, 10., "
                  "0., 0., -1.\n",
                  " 0.25, 1.0, 0.25, 0.25\n");
}

}  // namespace radide::verify

namespace radide::verify {
namespace {

// How a run with a solver that may fail ended: its status and log.
struct solver_run {
  run_result result;
  std::string log;
  fs::path dir;
};

solver_run run_with(const std::string& job, const std::string& deck) {
  solver_run r;
  r.dir = scratch_directory(job);
  r.result = run_deck(r.dir, job, deck);
  r.log = joined_log(r.dir / (job + ".log"));
  return r;
}

// A run that stopped for its linear solver: the log names the solver, what its check reached
// and a preconditioner to try; the message file carries the cutback with the cause.
void expect_solver_named(const solver_run& r, const std::string& job, const std::string& word) {
  EXPECT_NE(r.log.find("The linear solver " + word + " (PC="), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("did not converge: its"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Try "), std::string::npos) << r.log;
  EXPECT_NE(slurp(r.dir / (job + ".msg")).find(">>> The linear solver " + word), std::string::npos);
}

// Every iterative solver and preconditioner on a ten-element Terzaghi column (u-p, the pressure
// rows orders of magnitude below the displacement rows): the pore pressure at mid-depth is the
// direct solver's within 0.5 % of the load (which follows the series solution within 3 %), or
// the run stops naming the solver. A solve that missed its tolerance never passes as a converged
// increment, nor does one that met it on all rows together but left the pressures inaccurate.
TEST(LinearSolvers, TerzaghiColumnRightOrStoppedWithEveryIterativeSolver) {
  constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, load = 10.0;
  constexpr double cv = young * permeability / viscosity;  // height 1: t = Tv / cv
  constexpr double dt = 2.0e-3, duration = 2.0e-2;         // Tv = 0.2 in ten increments
  const lattice3 n{1, 10, 0};
  const mesh_ty m = build_block(topology::quad8, "U8P4-SAT", n, box_placement(n, {0.1, 1.0, 0.0}));
  const face_load_text top = face_pressure(m, side::ymax, "TOP", load, "INSTANT");
  const std::string material =
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
      num(young) + ", 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 1.0e9\n*DYNAMICVISCOSITY\n " + num(viscosity) +
      "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
  const std::string bcs = "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n";
  const struct {
    const char* tag;
    const char* word;  // as the messages name it
    const char* line;
  } cases[] = {
      {"direct", "", ""},
      {"bicgstab_none", "BICGSTAB", "*SOLVER, BICGSTAB, PC=NONE\n"},
      {"bicgstab_diagonal", "BICGSTAB", "*SOLVER, BICGSTAB, PC=DIAGONAL\n"},
      {"bicgstab_ls_diagonal", "BICGSTAB", "*SOLVER, BICGSTAB\n"},
      {"bicgstab_ilu0", "BICGSTAB", "*SOLVER, BICGSTAB, PC=ILU0\n"},
      {"bicgstabl_none", "BICGSTAB(2)", "*SOLVER, BICGSTAB(L)\n"},
      {"bicgstabl_ls_diagonal", "BICGSTAB(2)", "*SOLVER, BICGSTAB(L), PC=LS-DIAGONAL\n"},
      {"bicgstabl_ilu0", "BICGSTAB(2)", "*SOLVER, BICGSTAB(L), PC=ILU0\n"},
      {"bicgstabl4_diagonal", "BICGSTAB(4)", "*SOLVER, BICGSTAB(L), L=4, PC=DIAGONAL\n"},
      {"bicgstabl8_ilu0", "BICGSTAB(8)", "*SOLVER, BICGSTAB(L), L=8, PC=ILU0\n"},
  };
  double direct = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string job = std::string("terzaghi_") + c.tag;
    const std::string deck = m.deck_text() + top.sets + material +
                             "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n" + c.line + bcs +
                             top.loads + output + "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=100\n*TRANSIENT\n " +
                             num(dt) + ", " + num(duration) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + c.line +
                             bcs + top.loads + output + "*END STEP\n";
    const solver_run r = run_with(job, deck);
    if (r.result.status != 0 && *c.word != '\0') {
      expect_solver_named(r, job, c.word);
      continue;
    }
    ASSERT_EQ(r.result.status, 0) << r.log;
    EXPECT_EQ(r.log.find("did not converge"), std::string::npos) << r.log;
    const vtu_file v = last_result(r.dir, job);
    double sum = 0.0;
    int count = 0;
    for (int p = 0; p < v.n_points; ++p)
      if (std::abs(m.nodes[static_cast<std::size_t>(p)][1] - 0.5) < 1e-9) {
        sum += v.point("Pore water pressure").at(static_cast<std::size_t>(p));
        ++count;
      }
    ASSERT_GT(count, 0);
    if (*c.word == '\0') {
      direct = sum / count;
      EXPECT_NEAR(direct, load * terzaghi_pressure_ratio(0.5, cv * duration), 0.03 * load);
    } else {
      EXPECT_NEAR(sum / count, direct, 0.005 * load);
    }
  }
}

// One brick under gravity without any support: every solver stops naming a free direction as the
// direct solver does, at once, and the external solver leaves no exchange file behind.
TEST(LinearSolvers, UnsupportedBrickStopsNamingTheFreeDirectionWithEverySolver) {
  allow_mpirun();
  const mesh_ty m = unit_cube();
  const struct {
    const char* tag;
    const char* line;
  } cases[] = {
      {"direct", ""},
      {"dense", "*SOLVER, SIMPLE\n"},
      {"bicgstab", "*SOLVER, BICGSTAB\n"},
      {"bicgstabl", "*SOLVER, BICGSTAB(L)\n"},
      {"bicgstabl_ilu0", "*SOLVER, BICGSTAB(L), PC=ILU0\n"},
      {"external", "*SOLVER, EXTERNAL, EXE=radide-mumps\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string job = std::string("free_brick_") + c.tag;
    const std::string deck = m.deck_text() + elastic_soil(1.0e4, 0.3, 2.0) + "*STEP, NAME=GRAVITY\n*STATIC\n 1., 1., 0.01, 1.\n" +
                             c.line + "*BODYFORCE, RAMP\n SOIL, GRAV, 10., 0., 0., -1.\n*END STEP\n";
    const solver_run r = run_with(job, deck);
    EXPECT_NE(r.result.status, 0) << r.result.screen;
    EXPECT_NE(r.log.find("the model is not restrained: node"), std::string::npos) << r.log;
    for (const auto& entry : fs::directory_iterator(r.dir))
      EXPECT_EQ(entry.path().filename().string().rfind("radide-ext-", 0), std::string::npos) << entry.path();
  }
}

// An iteration limit that no solve can meet: the run stops naming the solver, with NOCUTBACK as
// well, and never ends as if its increments had converged.
TEST(LinearSolvers, IterativeSolveAtItsLimitIsNeverAConvergedIncrement) {
  const lattice3 n{2, 2, 2};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {2.0, 2.0, 2.0}));
  const struct {
    const char* tag;
    const char* word;
    const char* step;
    const char* line;
  } cases[] = {
      {"bicgstab", "BICGSTAB", "*STEP, NAME=LOAD\n", "*SOLVER, BICGSTAB, PC=ILU0, TOL=1e-10, MAX_ITER=1\n"},
      {"bicgstabl", "BICGSTAB(2)", "*STEP, NAME=LOAD\n", "*SOLVER, BICGSTAB(L), TOL=1e-10, MAX_ITER=1\n"},
      {"nocutback", "BICGSTAB", "*STEP, NAME=LOAD, NOCUTBACK\n", "*SOLVER, BICGSTAB, TOL=1e-10, MAX_ITER=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string job = std::string("max_iter_") + c.tag;
    const std::string deck = m.deck_text() + elastic_soil(5.0e4, 0.3, 2.0) + c.step +
                             "*STATIC\n 0.5, 1.0, 0.1, 0.5\n" + c.line +
                             "*BOUNDARY\n ZMIN, U1, 0.0\n ZMIN, U2, 0.0\n ZMIN, U3, 0.0\n*BODYFORCE, RAMP\n SOIL, GRAV, "
                             "10., 0., 0., -1.\n*END STEP\n";
    const solver_run r = run_with(job, deck);
    EXPECT_NE(r.result.status, 0) << r.result.screen;
    expect_solver_named(r, job, c.word);
    // The solver's own report says what the run does with the solve: nothing.
    EXPECT_NE(r.result.screen.find("did not converge\n  -> The solution is rejected: it gives no Newton correction\n"),
              std::string::npos)
        << r.result.screen;
    EXPECT_EQ(r.result.screen.find("solution is accepted"), std::string::npos) << r.result.screen;
  }
}

}  // namespace
}  // namespace radide::verify
