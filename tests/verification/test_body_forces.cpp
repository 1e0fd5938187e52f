// Body forces through the program: several body forces on one element set add as vectors, each
// with its own time function, in every element family; and a column weighs its mass, rho g V0,
// however much it deforms, with and without large deformations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

struct family_case {
  const char* type;
  topology topo;
  bool porous;  // u-p element: a two-phase material, drained top
};

// Sum over the print files <set>_node_*.dat in `dir` of column `column` of the row at `time`.
double summed_at(const fs::path& dir, const std::string& set, int column, double time) {
  double sum = 0.0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
    ++files;
    for (const std::vector<double>& row : print_rows(entry.path()))
      if (std::abs(row[0] - time) < 1e-9) sum += row[static_cast<std::size_t>(column)];
  }
  EXPECT_GT(files, 0) << dir;
  return sum;
}

std::string material_of(const family_case& c, double density) {
  if (!c.porous) return elastic_soil(1000.0, 0.25, density);
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
         "*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.25\n*DENSITY\n " + num(density) +
         ", 1.\n*BULKMODULUS\n 2.0e6\n*DYNAMICVISCOSITY\n 1.0e-6\n*PERMEABILITY=ISOTROPIC\n 1.0e-10\n"
         "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
}

TEST(BodyForces, SeveralOnOneSetAddAsVectorsEachWithItsTimeFunction) {
  // A unit block on a fixed base: gravity 10 downwards from the start and a horizontal 5 ramped
  // over the step, in both orders, against one body force along their sum at each time. The
  // base reactions carry the block's mass (rho V, or the mixture's) times that sum.
  const family_case cases[] = {{"U4-SOLID", topology::quad4, false},
                               {"U4", topology::quad4, false},
                               {"U8-SOLID-AX", topology::quad8, false},
                               {"U8-SOLID-3D", topology::hex8, false},
                               {"U8P4-SAT", topology::quad8, true}};
  const std::string down = " SOIL, GRAV, 10., 0., -1., 0.\n", across = " SOIL, GRAV, 5., 1., 0., 0.\n";
  for (const family_case& c : cases) {
    SCOPED_TRACE(c.type);
    const mesh_ty m = build_block(c.topo, c.type, {2, 2, 2}, box_placement({2, 2, 2}, {1.0, 1.0, 1.0}));
    const std::string base = std::string("*BOUNDARY\n YMIN, U1, 0.\n YMIN, U2, 0.\n") +
                             (m.ndim == 3 ? " YMIN, U3, 0.\n" : "") + (c.porous ? " YMAX, PW, 0.\n" : "");
    auto run_with = [&](const std::string& job, const std::string& loads) {
      const std::string deck = m.deck_text() + material_of(c, 2.0) + "*STEP, NAME=LOAD\n*STATIC\n 0.5, 1., 0.5, 0.5\n" +
                               base + loads + "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=YMIN\n RF\n*END STEP\n";
      return run_deck_or_throw(job, deck) / (job + "-print-out");
    };
    std::string job = std::string("two_forces_") + c.type;
    for (char& ch : job)
      if (ch == '-') ch = '_';
    const fs::path first = run_with(job + "_a", "*BODYFORCE, INSTANT\n" + down + "*BODYFORCE, RAMP\n" + across);
    const fs::path second = run_with(job + "_b", "*BODYFORCE, RAMP\n" + across + "*BODYFORCE, INSTANT\n" + down);
    const double w_half = std::hypot(2.5, 10.0), w_end = std::hypot(5.0, 10.0);
    const fs::path half = run_with(job + "_c", "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(w_half) + ", " +
                                                    num(2.5 / w_half) + ", " + num(-10.0 / w_half) + ", 0.\n");
    const fs::path end = run_with(job + "_d", "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(w_end) + ", " +
                                                  num(5.0 / w_end) + ", " + num(-10.0 / w_end) + ", 0.\n");
    // The block's weight per unit acceleration from the tilted runs, which must be non-zero.
    // The printed reactions carry about seven digits; the u-p block's porosity follows its
    // slightly different load path.
    const double mass = -summed_at(end, "YMIN", 2, 1.0) / 10.0, tolerance = 1e-4 * mass;
    EXPECT_GT(mass, 0.5);
    for (const fs::path& two : {first, second})
      for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(two.string() + " RF" + std::to_string(k));
        EXPECT_NEAR(summed_at(two, "YMIN", k, 0.5), summed_at(half, "YMIN", k, 0.5), tolerance);
        EXPECT_NEAR(summed_at(two, "YMIN", k, 1.0), summed_at(end, "YMIN", k, 1.0), tolerance);
      }
    // Radial forces of an axisymmetric body balance around the axis: no net radial reaction.
    if (std::string(c.type).find("-AX") != std::string::npos) continue;
    EXPECT_NEAR(summed_at(first, "YMIN", 1, 0.5), 2.5 * mass, tolerance);
    EXPECT_NEAR(summed_at(first, "YMIN", 1, 1.0), 5.0 * mass, tolerance);
  }
}

TEST(BodyForces, AColumnWeighsItsMassHoweverItDeforms) {
  // A soft column, 1 x 10, density 2, g = 10, E = 1000, nu = 0, sides held across: the base
  // carries rho g V0 = 200 (plane, 3D per unit depth) or 2 pi rho g V0 / (2 pi) = 628.3 for the
  // axisymmetric cylinder of radius 1, although the column shortens by 10 %. Without large
  // deformations the top settles rho g H^2 / (2 E) = 1; with them the reaction follows the
  // weight to the tolerance of the increments.
  const family_case cases[] = {{"U4", topology::quad4, false},          {"U8", topology::quad8, false},
                               {"U4-SOLID", topology::quad4, false},    {"U8-SOLID", topology::quad8, false},
                               {"U8-AX", topology::quad8, false},       {"U8-SOLID-AX", topology::quad8, false},
                               {"U8-SOLID-3D", topology::hex8, false}};
  for (const family_case& c : cases)
    for (const bool nlgeom : {false, true}) {
      std::string job = std::string("weight_") + c.type + (nlgeom ? "_nlgeom" : "");
      for (char& ch : job)
        if (ch == '-') ch = '_';
      SCOPED_TRACE(job);
      const mesh_ty m = build_block(c.topo, c.type, {1, 10, 1}, box_placement({1, 10, 1}, {1.0, 10.0, 1.0}));
      const std::string deck = m.deck_text() + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
                               "*MECHANICAL=LINEAR_ELASTICITY\n 1000., 0.\n*DENSITY\n 2.\n*STEP, NAME=WEIGHT" +
                               (nlgeom ? ", NLGEOM" : "") + "\n*STATIC\n 0.05, 1., 0.01, 0.05\n" +
                               "*BOUNDARY\n YMIN, U2, 0.\n XMIN, U1, 0.\n XMAX, U1, 0.\n" +
                               (m.ndim == 3 ? " ZMIN, U3, 0.\n ZMAX, U3, 0.\n" : "") +
                               "*BODYFORCE, RAMP\n SOIL, GRAV, 10., 0., -1., 0.\n*OUTPUT, PRINT\n"
                               "*NODE OUTPUT, NSET=YMIN\n RF\n*NODE OUTPUT, NSET=YMAX\n U\n*END STEP\n";
      const fs::path printed = run_deck_or_throw(job, deck) / (job + "-print-out");
      const bool axisymmetric = std::string(c.type).find("-AX") != std::string::npos;
      const double weight = 2.0 * 10.0 * 10.0 * (axisymmetric ? std::numbers::pi : 1.0);
      EXPECT_NEAR(summed_print_column(printed, "YMIN", 2), -weight, (nlgeom ? 1e-4 : 1e-5) * weight);
      if (!nlgeom) {
        const double top = summed_print_column(printed, "YMAX", 2) / static_cast<double>(m.nodes_on(side::ymax).size());
        EXPECT_NEAR(top, -1.0, 1e-4);
      }
    }
}

}  // namespace
}  // namespace radide::verify
