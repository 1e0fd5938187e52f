// Saturated soil with solid and pore-water displacements (U-U elements), run through the program:
// an undrained oedometric step, whose pore pressure follows the storage law of the water, and the
// same column drained at the top, whose excess pore pressure dissipates by Darcy flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, poisson = 0.3;
constexpr double bulk_water = 2.2e6, viscosity = 1.0e-3, permeability = 1.0e-6;
constexpr double e0 = 1.0, height = 1.0, delta = 1.0e-3;  // void ratio, column height, top settlement

vtu_file run_and_read(const std::string& job, const std::string& deck) {
  const fs::path dir = run_deck_or_throw(job, deck);
  return last_result(dir, job);
}

// Two-phase linear-elastic soil: grains 2.65, water 1.0, with the water's bulk modulus,
// viscosity and an isotropic permeability; void ratio e0 everywhere.
std::string saturated_soil() {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
         "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
         "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) + "\n";
}

// Both phases held laterally and at the base; the top of the solid settles by delta.
std::string oedometer_constraints(int ndim, bool top_closed) {
  const std::string v = ndim == 3 ? "3" : "2", base = ndim == 3 ? "ZMIN" : "YMIN", top = ndim == 3 ? "ZMAX" : "YMAX";
  std::string s = "*BOUNDARY\n ALL, U1, 0.0\n ALL, W1, 0.0\n";
  if (ndim == 3) s += " ALL, U2, 0.0\n ALL, W2, 0.0\n";
  s += " " + base + ", U" + v + ", 0.0\n " + base + ", W" + v + ", 0.0\n " + top + ", U" + v + ", " + num(-delta) + "\n";
  if (top_closed) s += " " + top + ", W" + v + ", " + num(-delta) + "\n";  // no flow across the top
  return s;
}

std::string transient_step(const std::string& name, const std::string& times, const std::string& body,
                           const std::string& output) {
  return "*STEP, NAME=" + name + ", INC=1000\n*TRANSIENT\n " + times + "\n" + body + output + "*END STEP\n";
}

// Porosity after the volumetric strain dev of the void ratio e0 (e1 = e0 + (1 + e0) dev).
double porosity_after(double dev) {
  const double e1 = e0 + (1.0 + e0) * dev;
  return e1 / (1.0 + e1);
}

TEST(SaturatedUU, UndrainedOedometricStepGivesTheStoragePressure) {
  // No flow across any boundary: solid and water compress together by dev = -delta / H, and the
  // pore pressure rises by (Kw / n) |dev|. The stored pressure is read from the top reaction of
  // the solid, which carries the total stress sigma' - p (full-precision output): p = |R| / A -
  // |sigma'_v|.
  const double dev = -delta / height;
  const double expected = bulk_water / porosity_after(dev) * std::abs(dev);
  for (const auto& [job, topo, type] : {std::tuple{"undrained_u8u8", topology::quad8, "U8U8"},
                                       std::tuple{"undrained_u8u8_3d", topology::hex8, "U8U8-3D"}}) {
    SCOPED_TRACE(type);
    const int ndim = topology_dimension(topo);
    const lattice3 n = ndim == 3 ? lattice3{1, 1, 4} : lattice3{1, 4, 0};
    const point3 size = ndim == 3 ? point3{1.0, 1.0, height} : point3{1.0, height, 0.0};
    const mesh_ty m = build_block(topo, type, n, box_placement(n, size));
    const std::string output = "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U, UW, S, RF\n";
    const std::string deck = "** Undrained oedometer, U-U elements\n" + m.deck_text() + saturated_soil() +
                             transient_step("UNDRAINED", "1.0e-3, 1.0e-3, 1.0e-6, 1.0e-3",
                                            oedometer_constraints(ndim, true), output);
    const vtu_file r = run_and_read(job, deck);
    const int v = ndim - 1;
    const char* stress = ndim == 3 ? "Stress 33" : "Stress 22";
    double reaction = 0.0;
    for (int p : m.nodes_on(ndim == 3 ? side::zmax : side::ymax)) reaction += r.point("Reaction force").at(static_cast<std::size_t>(p), v);
    for (int p = 0; p < r.n_points; ++p) {
      const std::size_t q = static_cast<std::size_t>(p);
      const double z = m.nodes[q][static_cast<std::size_t>(v)];
      EXPECT_NEAR(r.point("Displacement").at(q, v), dev * z, 1e-9 * delta);
      EXPECT_NEAR(r.point("Water displacement").at(q, v), dev * z, 1e-9 * delta);
    }
    const double effective = std::abs(r.point(stress).at(0));
    const double constrained = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
    // (to the Newton tolerance of the free nodes; the water's stiffness is 300 times the skeleton's)
    EXPECT_NEAR(effective, constrained * std::abs(dev), 1e-6 * constrained * std::abs(dev));
    EXPECT_NEAR(std::abs(reaction) - effective, expected, 1e-6 * expected);
  }
}

TEST(SaturatedUU, DrainageAtTheTopDissipatesTheExcessPressure) {
  // The undrained step, then the water is let out at the top while the solid is held: the
  // pressure dissipates with the consolidation coefficient (k / mu) / (n / Kw + 1 / M), about
  // 13 m^2/s here, so after 2 s (time factor above 20) nothing of it is left.
  const lattice3 n{1, 10, 0};
  const mesh_ty m = build_block(topology::quad8, "U8U8", n, box_placement(n, {0.1, height, 0.0}));
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, UW\n*ELEMENT OUTPUT, ELSET=SOIL\n"
                             " PORE_PRESSURE\n";
  const std::string deck = "** Drainage of an oedometric column, U-U elements\n" + m.deck_text() + saturated_soil() +
                           transient_step("UNDRAINED", "1.0e-3, 1.0e-3, 1.0e-6, 1.0e-3",
                                          oedometer_constraints(2, true), output) +
                           transient_step("DRAINED", "1.0e-3, 2.0, 1.0e-6, 0.25", oedometer_constraints(2, false),
                                          output);
  const std::string job = "drained_u8u8";
  const fs::path dir = scratch_directory(job);
  const run_result run = run_deck(dir, job, deck);
  ASSERT_EQ(run.status, 0) << run.screen;
  const auto frames = read_pvd(dir / (job + ".pvd"));
  ASSERT_GE(frames.size(), 3u);
  const double p0 = bulk_water / porosity_after(-delta / height) * delta / height;
  const vtu_file undrained = read_vtu(dir / frames[1].second);
  for (int c = 0; c < undrained.n_cells; ++c)
    EXPECT_NEAR(undrained.cell("pore_pressure").at(static_cast<std::size_t>(c)), p0, 1e-4 * p0);
  // Pressure at the base over time: it falls and ends below 0.1 % of its start.
  double previous = p0;
  for (std::size_t f = 2; f < frames.size(); ++f) {
    const vtu_file r = read_vtu(dir / frames[f].second);
    const double base = r.cell("pore_pressure").at(0);
    EXPECT_LE(base, previous * (1.0 + 1e-9) + 1e-12 * p0) << "frame " << f;  // round-off once drained
    previous = base;
  }
  const vtu_file last = read_vtu(dir / frames.back().second);
  for (int c = 0; c < last.n_cells; ++c)
    EXPECT_LT(std::abs(last.cell("pore_pressure").at(static_cast<std::size_t>(c))), 1e-3 * p0) << "element " << c + 1;
  // The water has left through the top: its displacement there lags the solid's settlement.
  const std::size_t top = static_cast<std::size_t>(m.nodes_on(side::ymax).front());
  EXPECT_GT(last.point("Water displacement").at(top, 1), -delta);
}

}  // namespace
}  // namespace radide::verify
