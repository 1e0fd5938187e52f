// The direct solver's factorisation follows the symmetry of the system the elements build: an
// elastic model (every element matrix symmetric) goes to the Cholesky factorisation, at one
// thread and at several; a coupled u-p model, whose matrices are not symmetric, goes to LU and
// still gives the answer of theory (the non-associated plastic slope of the soil-model runs
// goes to LU as well).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr const char* cholesky = "Factorisation = CHOLMOD (supernodal Cholesky)";
constexpr const char* lu = "Factorisation = MUMPS (unsymmetric LU)";

bool holds(const std::string& text, const char* line) { return text.find(line) != std::string::npos; }

TEST(FactorisationSymmetry, ElasticColumnUnderItsOwnWeightGoesToCholesky) {
  // Column of height H on a fixed base with frictionless sides: u(z) = -(rho g / M)(H z - z^2/2),
  // exact at the nodes of linear elements under their consistent weight.
  constexpr double young = 1.0e4, poisson = 0.3, density = 2.0, gravity = 10.0, height = 4.0;
  const double m_modulus = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
  const lattice3 n{2, 2, 8};
  const mesh_ty m = build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, height}));
  const std::string deck = "** Elastic column under its own weight\n" + m.deck_text() +
                           elastic_soil(young, poisson, density) +
                           "*STEP, NAME=WEIGHT\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n"
                           "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ZMIN, U3, 0.0\n"
                           "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) + ", 0., 0., -1.\n" +
                           field_output("BINARY") + "*END STEP\n";
  const double settlement = density * gravity * height * height / (2.0 * m_modulus);
  for (const int threads : {1, test_threads()}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::string job = "symmetric_column_t" + std::to_string(threads);
    const fs::path dir = run_deck_or_throw(job, deck, threads);
    const std::string sta = slurp(dir / (job + ".sta"));
    EXPECT_TRUE(holds(sta, cholesky)) << sta;
    EXPECT_FALSE(holds(sta, "MUMPS")) << sta;
    const vtu_file r = last_result(dir, job);
    for (int p = 0; p < r.n_points; ++p) {
      const double z = m.nodes[static_cast<std::size_t>(p)][2];
      const double expected = -density * gravity / m_modulus * (height * z - 0.5 * z * z);
      EXPECT_NEAR(r.point("Displacement").at(static_cast<std::size_t>(p), 2), expected, 1e-9 * settlement)
          << "node " << p + 1;
    }
  }
}

TEST(FactorisationSymmetry, CoupledConsolidationGoesToLU) {
  // A saturated column under a sudden load at its drained top: right after the loading the
  // water carries all of it (stiff water, Skempton's B = 1) at mid-depth.
  constexpr double load = 10.0;
  const lattice3 n{1, 10, 0};
  const mesh_ty m = build_block(topology::quad8, "U8P4-SAT", n, box_placement(n, {0.1, 1.0, 0.0}));
  const face_load_text top = face_pressure(m, side::ymax, "TOP", load, "INSTANT");
  const std::string deck = "** Sudden load on a saturated column\n" + m.deck_text() + top.sets +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                           "*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 1.0E9\n"
                           "*DYNAMICVISCOSITY\n 1.0E-3\n*PERMEABILITY=ISOTROPIC\n 1.0E-6\n"
                           "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
                           "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n"
                           "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n" +
                           top.loads + "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*END STEP\n";
  const std::string job = "coupled_column";
  const fs::path dir = run_deck_or_throw(job, deck);
  const std::string sta = slurp(dir / (job + ".sta"));
  EXPECT_TRUE(holds(sta, lu)) << sta;
  EXPECT_FALSE(holds(sta, "CHOLMOD")) << sta;
  const vtu_file v = last_result(dir, job);
  int found = 0;
  for (int p = 0; p < v.n_points; ++p)
    if (std::abs(m.nodes[static_cast<std::size_t>(p)][1] - 0.5) < 1e-9) {
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), load, 0.03 * load);
      ++found;
    }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace radide::verify
