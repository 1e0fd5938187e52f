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
