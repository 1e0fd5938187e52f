// Body forces through the program: several body forces on one element set add as vectors, each
// with its own time function, in every element family; and a column weighs its mass, rho g V0,
// however much it deforms, with and without large deformations, in the displacement and in every
// coupled family.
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

// A coupled column of 1 x 10 (1 x 1 x 10 in 3D; a cylinder of radius 1 in axisymmetry): grains of
// density 2, water of density 1, void ratio 0.6, so the saturated mixture has 1.625 and weighs
// 162.5 per unit depth under g = 10 (510.5 for the cylinder).
struct coupled_column_case {
  const char* type;
  topology topo;
  const char* family;      // "UP" saturated u-p, "UPU", "UU", "UNSAT" unsaturated u-p, "UPP" three phases
  const char* extra = "";  // further material lines
};

std::string coupled_material(const coupled_column_case& c, double young, double bulk_water, double permeability) {
  const std::string family = c.family;
  const bool three = family == "UPP";
  std::string m = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" +
                  std::string(three ? "3" : "2") + "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", 0.\n";
  m += three ? "*DENSITY\n 2., 1., 0.001\n*BULKMODULUS\n " + num(bulk_water) +
                   ", 100.\n*DYNAMICVISCOSITY\n 1.0e-3, 1.8e-5\n"
             : "*DENSITY\n 2., 1.\n*BULKMODULUS\n " + num(bulk_water) + "\n*DYNAMICVISCOSITY\n 1.0e-3\n";
  m += "*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n";
  if (family == "UNSAT" || three) m += "*HYDRAULIC=VANGENUCHTEN\n 0.1, 1.5\n*JACOBIAN=ANALYTICAL\n";
  return m + c.extra + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
}

struct column_reading {
  double base = 0.0;  // summed vertical base reaction
  double top = 0.0;   // mean vertical displacement of the top
};

// Runs the column under gravity ramped over one step, sides held across. Drained: every pore
// pressure held at 0 (the water's weight reaches the grains by drag; the U-U column drains
// through its top in a transient step). Undrained: no flow across any boundary in a short
// transient step of a nearly impermeable soil, so the pores keep their water, compressed by the
// soft water (about 2 % at the base).
column_reading run_coupled_column(const coupled_column_case& c, const std::string& job, bool drained, bool nlgeom,
                                  double young) {
  const int ndim = topology_dimension(c.topo);
  const lattice3 n = ndim == 3 ? lattice3{1, 1, 10} : lattice3{1, 10, 0};
  const point3 size = ndim == 3 ? point3{1.0, 1.0, 10.0} : point3{1.0, 10.0, 0.0};
  const mesh_ty m = build_block(c.topo, c.type, n, box_placement(n, size));
  const std::string family = c.family, v = ndim == 3 ? "3" : "2";
  const std::string base = ndim == 3 ? "ZMIN" : "YMIN", top = ndim == 3 ? "ZMAX" : "YMAX";
  const bool has_pw = family != "UU", has_w = family == "UPU" || family == "UU";
  std::string bc = "*BOUNDARY\n " + base + ", U" + v + ", 0.\n ALL, U1, 0.\n";
  if (ndim == 3) bc += " ALL, U2, 0.\n";
  if (has_w) {
    bc += " ALL, W1, 0.\n " + base + ", W" + v + ", 0.\n";
    if (ndim == 3) bc += " ALL, W2, 0.\n";
  }
  if (drained && has_pw) bc += " ALL, PW, 0.\n";
  if (family == "UPP") bc += " ALL, PA, 0.\n";
  // The water displacements of the U-U types are held by the drag alone: a transient step.
  const std::string step =
      drained && has_pw ? "*STATIC\n 0.1, 1., 0.01, 0.1\n" : "*TRANSIENT\n 0.1, 1., 0.01, 0.1\n";
  const std::string gravity =
      std::string("*BODYFORCE, RAMP\n SOIL, GRAV, 10., 0., ") + (ndim == 3 ? "0., -1.\n" : "-1., 0.\n");
  const std::string deck =
      m.deck_text() + coupled_material(c, young, drained ? 2.0e6 : 2.0e3, drained ? 1.0e-6 : 1.0e-14) +
      "*STEP, NAME=WEIGHT, INC=1000" + (nlgeom ? ", NLGEOM" : "") + "\n" + step + bc + gravity +
      "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=" + base + "\n RF\n*NODE OUTPUT, NSET=" + top + "\n U\n*END STEP\n";
  const fs::path printed = run_deck_or_throw(job, deck) / (job + "-print-out");
  const auto top_nodes = static_cast<double>(m.nodes_on(ndim == 3 ? side::zmax : side::ymax).size());
  return {summed_print_column(printed, base, ndim), summed_print_column(printed, top, ndim) / top_nodes};
}

TEST(BodyForces, ACoupledColumnWeighsItsMixtureDrainedAndUndrained) {
  // Every coupled family, drained and undrained, with and without large deformations, stiff and
  // soft (the soft drained column shortens by 8 %): the base carries the mixture's weight
  // rho_mix g V0 = 162.5 (510.5 for the cylinder). The drained column without large
  // deformations settles rho_mix g H^2 / (2 E), which a weight following the volume (and its
  // stiffness term) misses.
  const coupled_column_case cases[] = {
      {"U8P4-SAT", topology::quad8, "UP"},
      {"U4P4-SAT-MINI", topology::quad4, "UP"},
      {"U4P4-SAT-MINI-RED", topology::quad4, "UP", "*HOURGLASS, SCALING=0.05, 0.111\n"},
      {"U4P4-SAT-MINI-AX-RED", topology::quad4, "UP", "*HOURGLASS, SCALING=0.05, 0.111\n"},
      {"U4P4-SAT-STAB-RED", topology::quad4, "UP", "*HOURGLASS, SCALING=0.05, 0.111\n"},
      {"U8P4-SAT-AX", topology::quad8, "UP"},
      {"U20P8-SAT", topology::hex20, "UP"},
      {"U8P4U8-SAT", topology::quad8, "UPU"},
      {"U8U8", topology::quad8, "UU"},
      {"U8P4", topology::quad8, "UNSAT"},
      {"U4P4-STAB", topology::quad4, "UNSAT"},
      {"U8PP4", topology::quad8, "UPP"}};
  for (const coupled_column_case& c : cases)
    for (const bool drained : {true, false})
      for (const bool nlgeom : {false, true})
        for (const double young : {1.0e5, 1.0e3}) {
          std::string job = std::string("mixture_") + c.type + (drained ? "_drained" : "_undrained") +
                            (nlgeom ? "_nlgeom" : "") + (young < 1e4 ? "_soft" : "");
          for (char& ch : job)
            if (ch == '-') ch = '_';
          SCOPED_TRACE(job);
          const bool axisymmetric = std::string(c.type).find("-AX") != std::string::npos;
          const double weight = 1.625 * 10.0 * 10.0 * (axisymmetric ? std::numbers::pi : 1.0);
          const column_reading r = run_coupled_column(c, job, drained, nlgeom, young);
          EXPECT_NEAR(r.base, -weight, 2e-4 * weight);
          if (drained && !nlgeom && std::string(c.family) != "UU") {
            const double settlement = 1.625 * 10.0 * 10.0 * 10.0 / (2.0 * young);
            EXPECT_NEAR(r.top, -settlement, 1e-4 * settlement);
          }
        }
}

}  // namespace
}  // namespace radide::verify
