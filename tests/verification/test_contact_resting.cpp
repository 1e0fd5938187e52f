// A block resting on another, held only by the contact between them: the lower block stands on
// rollers at its base, both blocks slide along the symmetry planes at their sides, and a pressure
// of 100 on the upper block's top is the only load (E = 1e4, nu = 0, penalty 1e6). The upper block
// starts at zero gap or overlapping the lower one by less than the converged penetration, so the
// contact must support it from the first solve on. Every slave node then carries the pressure
// 100 at the penalty gap -100/1e6, in one increment that converges within a few iterations, for
// every discretisation in 2D and 3D, frictionless and with Coulomb friction, with one and several threads;
// on faces whose nodes do not match (the upper block meshed finer than the lower), with the
// stresses integrated at the nodes or on quadratic faces, also every master node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double load = 100.0;
constexpr double penalty = 1.0e6;
constexpr double penalty_gap = -load / penalty;

// The meshes of the blocks: cells per block and element type.
struct shape {
  topology topo;
  const char* type;
  lattice3 cells;
};
const shape quad4{topology::quad4, "U4-SOLID", {2, 1, 0}};
const shape quad8{topology::quad8, "U8-SOLID", {2, 1, 0}};
const shape hex8{topology::hex8, "U8-SOLID-3D", {2, 2, 1}};
// Axisymmetric: x = 0, held in U1, is the axis.
const shape tri3_ax{topology::tri3, "U3-SOLID-AX", {2, 1, 0}};
const shape quad4_ax{topology::quad4, "U4-SOLID-AX", {2, 1, 0}};
const shape tri6{topology::tri6, "U6-SOLID", {2, 1, 0}};
const shape tri6_ax{topology::tri6, "U6-SOLID-AX", {2, 1, 0}};
const shape quad8_ax{topology::quad8, "U8-SOLID-AX", {2, 1, 0}};
const shape hex20{topology::hex20, "U20-SOLID", {2, 2, 1}};
const shape tet4{topology::tet4, "U4-SOLID-3D", {2, 2, 1}};
const shape tet10{topology::tet10, "U10-SOLID-3D", {2, 2, 1}};

// A distributed load on the upper block's cells at one side: the element sets, one per face
// number (the faces of tetrahedra on one side of a block carry several numbers), and the *DLOAD
// data lines. The upper block is meshed in `upper_cells` when given, else as the lower one.
struct side_load {
  std::string sets, lines;
};
side_load upper_side_load(const shape& mesh, side where, const std::string& name, double value,
                          lattice3 upper_cells = {}) {
  if (upper_cells[0] == 0) upper_cells = mesh.cells;
  const mesh_ty lower = build_block(mesh.topo, mesh.type, mesh.cells, box_placement(mesh.cells, {1.0, 1.0, 1.0}));
  const int e0 = static_cast<int>(lower.elements.size());  // the lower block's cells come first
  const mesh_ty upper = build_block(mesh.topo, mesh.type, upper_cells, box_placement(upper_cells, {1.0, 1.0, 1.0}));
  side_load l;
  for (const auto& [face, elements] : upper.faces_on(where)) {
    const std::string set = name + std::to_string(face);
    l.sets += set_text("ELSET", set, shifted(elements, e0));
    l.lines += " " + set + ", P" + std::to_string(face) + ", " + num(value) + "\n";
  }
  return l;
}

side top_side(const shape& mesh) { return topology_dimension(mesh.topo) == 2 ? side::ymax : side::zmax; }

// The slave surface is the upper block's bottom, or with slave_below the lower block's top.
std::string resting_deck(const stacked_blocks& b, const shape& mesh, const std::string& discretisation, bool coulomb,
                         bool slave_below, lattice3 upper_cells = {}) {
  const int ndim = topology_dimension(mesh.topo);
  const side_load top = upper_side_load(mesh, top_side(mesh), "TOPF", load, upper_cells);
  std::string deck = b.deck + top.sets + elastic_soil(1.0e4, 0.0, 0.0) +
                     "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) + "\n" +
                     (coulomb ? "*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0.0, 0.0\n" : "") +
                     "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation +
                     (slave_below ? "\n LOWER, UPPER\n" : "\n UPPER, LOWER\n") +
                     "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n BASE, U" + std::to_string(ndim) +
                     ", 0.0\n XMIN, U1, 0.0\n";
  if (ndim == 3) deck += " YMIN, U2, 0.0\n";
  return deck + "*DLOAD, INSTANT\n" + top.lines +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n*END STEP\n";
}

// Runs the deck in a fresh directory named after the job; a run that fails is a test failure
// and gives no directory.
std::optional<fs::path> run_case(const std::string& job, const std::string& deck, int ncpus) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, ncpus);
  if (r.status == 0) return dir;
  ADD_FAILURE() << job << " ended with status " << r.status;
  return std::nullopt;
}

// The number after "Total number of iterations" in the status file; -1 when missing.
int total_iterations(const fs::path& sta) {
  const std::string text = slurp(sta);
  const std::size_t at = text.find("Total number of iterations");
  if (at == std::string::npos) return -1;
  return std::stoi(text.substr(text.find('=', at) + 1));
}

constexpr double resting_overlaps[] = {0.0, 0.3 * -penalty_gap};

// One resting block: the mesh, the discretisation, whether the resting block is the master side,
// and the upper block's cells when its bottom's nodes do not match the lower block's top.
struct resting_case {
  const char* name;
  shape mesh;
  const char* discretisation;
  bool slave_below = false;
  lattice3 upper = {};
  bool nlgeom = false;
};

// Runs every case frictionless and with Coulomb friction, at each overlap (default: zero gap and
// overlapping; a negative overlap is an open gap), with one and several threads: one increment of a
// handful of iterations, every slave node at the pressure; on faces whose nodes do not match the
// master nodes too (their own records: the master face, loaded by the slave nodes' forces, must
// stay as flat as the slave face).
void check_resting(std::span<const resting_case> cases, std::span<const double> overlaps = resting_overlaps,
                   int gap_iterations = 6) {
  for (const resting_case& m : cases)
    for (const bool coulomb : {false, true})
      for (const double overlap : overlaps) {
        const stacked_blocks b =
            stack(m.mesh.topo, m.mesh.type, m.mesh.cells, overlap, m.upper[0] > 0 ? m.upper : m.mesh.cells);
        std::string deck = resting_deck(b, m.mesh, m.discretisation, coulomb, m.slave_below, m.upper);
        if (m.nlgeom) deck.replace(deck.find("*STEP, NAME=PRESS"), 17, "*STEP, NAME=PRESS, NLGEOM");
        for (const int ncpus : {1, test_threads()}) {
          const std::string job = std::string(m.name) + (coulomb ? "_mc" : "") +
                                  (overlap > 0.0 ? "_over" : overlap < 0.0 ? "_gap" : "_zero") +
                                  "_" + std::to_string(ncpus);
          SCOPED_TRACE(job);
          const std::optional<fs::path> run = run_case(job, deck, ncpus);
          if (!run) continue;
          const fs::path& dir = *run;
          // One increment, no cutback, a handful of iterations (starting above: a few more, as the
          // block comes down onto the contact).
          const int iterations = total_iterations(dir / (job + ".sta"));
          EXPECT_GE(iterations, 1);
          EXPECT_LE(iterations, overlap < 0.0 ? gap_iterations : 4);
          const vtu_file f = last_result(dir, job);
          const vtk_array& p = f.point("contact-Normal stress");
          const vtk_array& g = f.point("contact-Normal distance");
          std::vector<int> checked = m.slave_below ? b.lower_top : b.upper_bottom;
          if (m.upper[0] > 0) {
            const std::vector<int>& master = m.slave_below ? b.upper_bottom : b.lower_top;
            checked.insert(checked.end(), master.begin(), master.end());
          }
          for (const int n : checked) {
            EXPECT_NEAR(p.at(static_cast<std::size_t>(n)), load, 0.01 * load) << "node " << n + 1;
            EXPECT_NEAR(g.at(static_cast<std::size_t>(n)), penalty_gap, 0.01 * -penalty_gap) << "node " << n + 1;
          }
        }
      }
}

TEST(ContactResting, UpperBlockRestsOnTheContactFromTheFirstIteration) {
  const resting_case cases[] = {
      {"nts_2d", quad4, "NTS"},        {"ntn_2d", quad4, "NTN"}, {"sts_2d", quad8, "SEGMENTMORTAR"},
      {"nts_2d_quad8", quad8, "NTS"}, {"nts_3d", hex8, "NTS"},  {"ntn_3d", hex8, "NTN"},
      // Contact stresses integrated at the nodes, tangent by finite differences.
      {"nts_2d_perturbation", quad4, "NTS, PERTURBATION"},      {"nts_3d_perturbation", hex8, "NTS, PERTURBATION"},
      {"sts_2d_perturbation", quad8, "SEGMENTMORTAR, PERTURBATION"},
      // The resting block is the master side.
      {"nts_2d_lower_slave", quad4, "NTS", true},
      {"ntn_2d_lower_slave", quad4, "NTN", true},
      {"sts_2d_lower_slave", quad8, "SEGMENTMORTAR", true},
      {"nts_2d_perturbation_lower_slave", quad4, "NTS, PERTURBATION", true},
      {"sts_2d_perturbation_lower_slave", quad8, "SEGMENTMORTAR, PERTURBATION", true},
      {"nts_3d_lower_slave", hex8, "NTS", true},
      {"ntn_3d_lower_slave", hex8, "NTN", true},
      // Faces whose nodes do not match, integrated at the nodes: the upper block in cells of 1/3
      // on the lower one's of 1/2.
      {"nts_2d_perturbation_nonmatching", quad4, "NTS, PERTURBATION", false, {3, 1, 0}},
      {"nts_3d_perturbation_nonmatching", hex8, "NTS, PERTURBATION", false, {3, 3, 1}},
      {"nts_2d_perturbation_lower_slave_nonmatching", quad4, "NTS, PERTURBATION", true, {3, 1, 0}},
      {"nts_3d_perturbation_lower_slave_nonmatching", hex8, "NTS, PERTURBATION", true, {3, 3, 1}},
      // Quadratic faces whose nodes do not match, integrated at the slave faces' points: master
      // nodes inside a slave face take their share of it.
      {"nts_2d_quad8_nonmatching", quad8, "NTS", false, {3, 1, 0}},
      {"nts_3d_hex20_nonmatching", hex20, "NTS", false, {3, 3, 1}},
      {"nts_2d_quad8_lower_slave_nonmatching", quad8, "NTS", true, {3, 1, 0}},
      {"nts_3d_hex20_lower_slave_nonmatching", hex20, "NTS", true, {3, 3, 1}},
      {"nts_3d_tet10_nonmatching", tet10, "NTS", false, {3, 3, 1}},
      {"nts_3d_tet10_lower_slave_nonmatching", tet10, "NTS", true, {3, 3, 1}},
  };
  check_resting(cases);
}

// Segment-to-segment contact cuts a slave face only at the projection points recorded on its end
// nodes, so a slave face over two or more master faces cannot be divided where the master nodes
// inside it lie: with the coarser block as the slave side the run stops at once, naming the face
// and the master node (before, the whole load of such a face went onto one master face and the
// push then cut back to failure). The master node halfway along the face (as far from both of its
// ends), two master nodes inside one face, and the coarse block below; with and without friction,
// one and several threads.
TEST(ContactResting, SegmentContactOnACoarserSlaveSurfaceStopsNamingTheFace) {
  const shape quad8_wide{topology::quad8, "U8-SOLID", {4, 1, 0}};
  const shape quad8_narrow{topology::quad8, "U8-SOLID", {1, 1, 0}};
  const struct {
    const char* name;
    shape mesh;
    lattice3 upper;
    bool slave_below;
    const char* slave;
  } cases[] = {
      {"coarse_slave_one_on_two", quad8, {1, 1, 0}, false, "UPPER"},
      {"coarse_slave_two_on_four", quad8_wide, {2, 1, 0}, false, "UPPER"},
      {"coarse_slave_one_on_three", quad8_narrow, {3, 1, 0}, true, "LOWER"},
      {"coarse_slave_below_four_under_eight", quad8_wide, {8, 1, 0}, true, "LOWER"},
  };
  for (const auto& c : cases)
    for (const bool coulomb : {false, true}) {
      const stacked_blocks b = stack(c.mesh.topo, c.mesh.type, c.mesh.cells, 0.0, c.upper);
      const std::string deck = resting_deck(b, c.mesh, "SEGMENTMORTAR", coulomb, c.slave_below, c.upper);
      for (const int ncpus : {1, test_threads()}) {
        const std::string job = std::string(c.name) + (coulomb ? "_mc_" : "_") + std::to_string(ncpus);
        SCOPED_TRACE(job);
        const fs::path dir = scratch_directory(job);
        const run_result r = run_deck(dir, job, deck, ncpus);
        EXPECT_EQ(r.status, 1) << r.screen;
        const std::string log = joined_log(dir / (job + ".log"));
        EXPECT_NE(log.find("-> ERROR:\n   Segment-to-segment contact cannot divide the face of element "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string(" of slave surface ") + c.slave + " at master node "), std::string::npos);
        EXPECT_NE(log.find("make the finer surface the slave surface of the pair."), std::string::npos);
      }
    }
}

// A block that starts a little above the other (twice the pressed penetration) settles onto the
// contact within its first increment: the increment is not taken as converged while the contact
// holds points open at zero pressure (their stiffness in the solve, no force in the balance), so
// every slave node ends at the pressure and the penetration of the load.
TEST(ContactResting, UpperBlockStartingAboveSettlesOntoTheContact) {
  const resting_case cases[] = {
      {"nts_2d", quad4, "NTS"}, {"ntn_2d", quad4, "NTN"}, {"sts_2d", quad8, "SEGMENTMORTAR"},
      {"nts_3d", hex8, "NTS"},  {"ntn_3d", hex8, "NTN"},
      {"nts_2d_perturbation", quad4, "NTS, PERTURBATION"}, {"nts_3d_perturbation", hex8, "NTS, PERTURBATION"},
      {"nts_2d_perturbation_lower_slave", quad4, "NTS, PERTURBATION", true},
      {"nts_ax_quad4_perturbation", quad4_ax, "NTS, PERTURBATION"},
      {"nts_tet4_perturbation", tet4, "NTS, PERTURBATION"},
  };
  const double gap[] = {2.0 * penalty_gap};
  check_resting(cases, gap);
}

// Starting 1 % of a face's length above (fifty times the pressed penetration), the block comes
// down by the penetration of its load in each of the first solves and is then pulled onto the
// contact: one increment of a few iterations, the pressure and the penetration of the load at
// every slave node, for every discretisation, on linear and quadratic faces, with and without
// friction and the geometry followed.
TEST(ContactResting, UpperBlockStartingOnePercentOfAFaceAboveSettlesInTheFirstIncrement) {
  const resting_case cases[] = {
      {"gap1pc_sts_2d", quad8, "SEGMENTMORTAR"},
      {"gap1pc_sts_2d_nlgeom", quad8, "SEGMENTMORTAR", false, {}, true},
      {"gap1pc_sts_2d_perturbation", quad8, "SEGMENTMORTAR, PERTURBATION"},
      {"gap1pc_nts_2d", quad4, "NTS"},
      {"gap1pc_nts_2d_quad8_nlgeom", quad8, "NTS", false, {}, true},
      {"gap1pc_ntn_2d", quad4, "NTN"},
      {"gap1pc_nts_3d_hex20", hex20, "NTS"},
      {"gap1pc_ntn_3d_nlgeom", hex8, "NTN", false, {}, true},
  };
  constexpr double face_length = 0.5;  // cells of 1/2 on the contact
  const double gap[] = {-0.01 * face_length};
  check_resting(cases, gap);
}

// Starting twenty times the pressed penetration above, the block comes down by the penetration
// of the load in each solve while its points are held open: the increment takes past the fifth
// iteration, and is not accepted until the block rests on the contact at the pressure.
TEST(ContactResting, UpperBlockStartingFarAboveIsNotAcceptedFloating) {
  const resting_case cases[] = {
      {"far_nts_2d", quad4, "NTS"},
      {"far_nts_2d_perturbation", quad4, "NTS, PERTURBATION"},
  };
  const double gap[] = {20.0 * penalty_gap};
  check_resting(cases, gap, 25);
}

// Axisymmetric: the contact forces and the loads carry the ring factor 2 pi r, down to the slave
// node on the axis.
TEST(ContactResting, AxisymmetricBlockRestsOnTheContactFromTheFirstIteration) {
  const resting_case cases[] = {
      {"nts_ax_quad4", quad4_ax, "NTS"},
      {"ntn_ax_quad4", quad4_ax, "NTN"},
      {"nts_ax_quad4_perturbation", quad4_ax, "NTS, PERTURBATION"},
      {"nts_ax_tri3", tri3_ax, "NTS"},
      {"nts_ax_quad8", quad8_ax, "NTS"},
      {"nts_ax_quad4_refined", quad4_ax, "NTS, REFINE"},
      {"sts_ax_quad8", quad8_ax, "SEGMENTMORTAR"},
      {"sts_ax_tri6", tri6_ax, "SEGMENTMORTAR"},
      {"sts_ax_quad8_lower_slave", quad8_ax, "SEGMENTMORTAR", true},
      {"sts_ax_quad8_perturbation", quad8_ax, "SEGMENTMORTAR, PERTURBATION"},
  };
  check_resting(cases);
}

// The same on the other 3D element families. The 8-node faces of serendipity hexahedra: node to
// segment without the faces' centre points, node to node with the nodal stresses interpolated
// over the face (a node's share of the face is negative at its corners), and refined faces,
// whose slave centre points face the master's. Tetrahedra: the master point of a slave point
// lies on a face of the fan around the closest master node, not always on one across an edge
// from the first face tried.
TEST(ContactResting, OtherSolidFamiliesRestFromTheFirstIteration) {
  const shape hex20_reduced{topology::hex20, "U20-SOLID-RED", {2, 2, 1}};
  const resting_case cases[] = {
      {"nts_hex20", hex20, "NTS"},
      {"nts_hex20_reduced", hex20_reduced, "NTS"},
      {"ntn_hex20", hex20, "NTN"},
      {"ntn_hex20_lower_slave", hex20, "NTN", true},
      // The faces refined by their centre points (also on the master side).
      {"nts_hex20_refined", hex20, "NTS, REFINE"},
      {"nts_hex8_refined", hex8, "NTS, REFINE"},
      {"nts_quad4_refined", quad4, "NTS, REFINE"},
      {"nts_quad8_refined", quad8, "NTS, REFINE"},
      {"nts_tet4", tet4, "NTS"},
      {"nts_tet4_lower_slave", tet4, "NTS", true},
      {"nts_tet10", tet10, "NTS"},
      // Faces whose nodes do not match, integrated at the nodes; on the 8-node faces the stresses
      // of all nodes enter the force of each, and so their finite-difference columns.
      {"nts_tet4_perturbation_nonmatching", tet4, "NTS, PERTURBATION", false, {3, 3, 1}},
      {"nts_hex20_perturbation", hex20, "NTS, PERTURBATION"},
      {"nts_hex20_perturbation_nonmatching", hex20, "NTS, PERTURBATION", false, {3, 3, 1}},
      {"nts_hex20_perturbation_lower_slave_nonmatching", hex20, "NTS, PERTURBATION", true, {3, 3, 1}},
  };
  check_resting(cases);
}

// Ghost nodes exist only on the faces of quadrilaterals and hexahedra (and of linear triangles in
// 2D): REFINE on tetrahedra or quadratic triangles stops when the deck has been read, naming the
// pair and the slave surface, instead of deep in the contact set-up.
TEST(ContactResting, RefineOnFacesWithoutGhostNodesStopsAtInput) {
  const shape tri6_pair{topology::tri6, "U6-SOLID", {2, 1, 0}};
  const struct {
    const char* name;
    shape mesh;
    const char* type;
  } cases[] = {{"refine_tet4", tet4, "U4-SOLID-3D"}, {"refine_tet10", tet10, "U10-SOLID-3D"},
               {"refine_tri6", tri6_pair, "U6-SOLID"}};
  for (const auto& c : cases) {
    const stacked_blocks b = stack(c.mesh.topo, c.mesh.type, c.mesh.cells, 0.0, c.mesh.cells);
    const std::string deck = resting_deck(b, c.mesh, "NTS, REFINE", false, false, {});
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.name) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck, ncpus);
      EXPECT_EQ(r.status, 1) << r.screen;
      const std::string log = joined_log(dir / (job + ".log"));
      EXPECT_NE(log.find("-> ERROR:\n   The option REFINE of contact pair 1 needs quadrilateral faces"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find(std::string("Surface UPPER has a face of element ")), std::string::npos) << log;
      EXPECT_NE(log.find(std::string(" of type ") + c.type + "."), std::string::npos) << log;
      EXPECT_EQ(log.find("find_local_ghost_node"), std::string::npos);
    }
  }
}

std::vector<int> iterations_per_increment(const fs::path& sta);

// The upper block, pressed by 100 through Coulomb contact (mu = 0.5, kt = 1e4) onto a held lower
// block, is pushed sideways by 20 (below mu N = 50): it sticks, moving with the push by about
// 20 / kt, and the shear stresses oppose the push on the upper block and follow it on the lower
// one, whether the stresses are integrated over the faces or at the nodes with the finite-
// difference tangent, in 2D and 3D (hexahedra and tetrahedra), also on faces whose nodes do not
// match.
TEST(ContactResting, FrictionHoldsABlockPushedBelowItsLimit) {
  const struct {
    const char* name;
    shape mesh;
    const char* discretisation;
    lattice3 upper = {};  // the upper block's cells when they differ
    int iterations = 0;   // most iterations of the push, 0 unchecked
  } cases[] = {
      {"push_nts_2d", quad4, "NTS"},
      {"push_nts_2d_perturbation", quad4, "NTS, PERTURBATION"},
      {"push_nts_2d_refined", quad4, "NTS, REFINE"},
      {"push_nts_quad8_refined", quad8, "NTS, REFINE"},
      {"push_nts_3d", hex8, "NTS"},
      {"push_nts_3d_perturbation", hex8, "NTS, PERTURBATION"},
      {"push_nts_tet4", tet4, "NTS"},
      {"push_nts_2d_perturbation_nonmatching", quad4, "NTS, PERTURBATION", {3, 1, 0}},
      {"push_nts_3d_perturbation_nonmatching", hex8, "NTS, PERTURBATION", {3, 3, 1}},
      // Segment-to-segment contact on quadratic faces (8-node quadrilaterals and 6-node
      // triangles), with the analytic and the finite-difference tangent.
      {"push_sts_quad8", quad8, "SEGMENTMORTAR"},
      {"push_sts_quad8_perturbation", quad8, "SEGMENTMORTAR, PERTURBATION"},
      {"push_sts_quad8_nonmatching", quad8, "SEGMENTMORTAR", {3, 1, 0}},
      {"push_sts_tri6", tri6, "SEGMENTMORTAR"},
      {"push_sts_tri6_perturbation", tri6, "SEGMENTMORTAR, PERTURBATION"},
      // A block of eight cells whose left edge nearly lifts off: the push converges as on
      // matching faces.
      {"push_sts_quad8_fine_block", quad8, "SEGMENTMORTAR", {8, 1, 0}, 6},
  };
  constexpr double push = 20.0, kt = 1.0e4;
  for (const auto& c : cases) {
    const int ndim = topology_dimension(c.mesh.topo);
    const stacked_blocks b =
        stack(c.mesh.topo, c.mesh.type, c.mesh.cells, -penalty_gap, c.upper[0] > 0 ? c.upper : c.mesh.cells);
    const side_load top = upper_side_load(c.mesh, top_side(c.mesh), "TOPF", load, c.upper);
    const side_load left = upper_side_load(c.mesh, side::xmin, "LEFTF", push, c.upper);
    const std::string held = std::string("*BOUNDARY\n LOWER_NODES, U1, 0.0\n LOWER_NODES, U2, 0.0\n") +
                             (ndim == 3 ? " LOWER_NODES, U3, 0.0\n YMIN, U2, 0.0\n" : "");
    const std::string output =
        "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
        "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=LOWER_NODES\n RF\n";
    const std::string deck =
        b.deck + top.sets + left.sets + elastic_soil(1.0e4, 0.0, 0.0) +
        "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) +
        "\n*FRICTION, MODEL=MC\n " + num(kt) + ", 0.5, 0.0, 0.0\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
        c.discretisation + "\n UPPER, LOWER\n*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + held +
        "*DLOAD, INSTANT\n" + top.lines + output + "*END STEP\n" + "*STEP, NAME=PUSH\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" +
        held + "*DLOAD, INSTANT\n" + top.lines + "*DLOAD, INSTANT\n" + left.lines + output + "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.name) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const std::optional<fs::path> run = run_case(job, deck, ncpus);
      if (!run) continue;
      const fs::path& dir = *run;
      if (c.iterations > 0) {
        const std::vector<int> counts = iterations_per_increment(dir / (job + ".sta"));
        ASSERT_EQ(counts.size(), 2u);  // no cutback
        EXPECT_LE(counts.back(), c.iterations);
      }
      const vtu_file f = last_result(dir, job);
      const vtk_array& u = f.point("Displacement");
      const vtk_array& shear = f.point("contact-Shear stress x");
      for (const int n : b.upper_bottom) {
        const std::size_t q = static_cast<std::size_t>(n);
        EXPECT_GT(u.at(q, 0), 0.5 * push / kt) << "node " << n + 1;
        EXPECT_LT(u.at(q, 0), 2.0 * push / kt) << "node " << n + 1;
      }
      // The held block takes the whole push through the contact: whatever the block's bottom
      // receives, the base receives opposite.
      EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "LOWER_NODES", 1), push, 0.01 * push);
      // The nodal stresses of segment-to-segment contact are the means over each node's stretch
      // of the faces, which leaves the corners of the tilted block far from the mean (the left
      // one nearly lifts off): no node of the block's bottom pulls or is sheared along the push.
      if (std::string_view(c.discretisation).starts_with("SEGMENTMORTAR")) {
        const vtk_array& p = f.point("contact-Normal stress");
        for (const int n : b.upper_bottom) {
          EXPECT_GE(p.at(static_cast<std::size_t>(n)), 0.0) << "node " << n + 1;
          EXPECT_LE(shear.at(static_cast<std::size_t>(n)), 0.0) << "node " << n + 1;
        }
        continue;
      }
      for (const int n : b.upper_bottom) {
        const std::size_t q = static_cast<std::size_t>(n);
        EXPECT_LT(shear.at(q), -0.5 * push) << "node " << n + 1;
        EXPECT_GT(shear.at(q), -1.5 * push) << "node " << n + 1;
      }
      for (const int n : b.lower_top) EXPECT_GT(shear.at(static_cast<std::size_t>(n)), 0.5 * push) << "node " << n + 1;
    }
  }
}

// Iterations of the increments in the status file's table, in order.
std::vector<int> iterations_per_increment(const fs::path& sta) {
  std::istringstream in(slurp(sta));
  std::vector<int> counts;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Inc  Equil") != std::string::npos) {
      table = true;
      continue;
    }
    std::istringstream row(line);
    int inc = 0, iterations = 0;
    if (table && row >> inc >> iterations && line.find("cutback") == std::string::npos) counts.push_back(iterations);
  }
  return counts;
}

// The upper block starts three times the converged penetration deep and the load is ramped over
// five increments: the first increment pushes the block out, and the prediction of the second
// (the first increment once more) lifts it off the lower block. The first solve of every later
// increment still sees the contact that carried the block, so each of them converges at once,
// and the end state is the resting one. The same with the soft normal law, whose linear branch
// gives the resting block the same penetration, from ten times that depth (the predicted lift-off
// then opens the points ten times as far).
TEST(ContactResting, PredictedLiftOffKeepsTheContactOfTheConvergedState) {
  const struct {
    const char* name;
    shape mesh;
    const char* discretisation;
    const char* law = "PENALTY";
    double depth = 3.0;  // initial overlap in converged penetrations
  } cases[] = {
      {"ramp_nts_2d", quad4, "NTS"},
      {"ramp_ntn_2d", quad4, "NTN"},
      {"ramp_sts_2d", quad8, "SEGMENTMORTAR"},
      {"ramp_sts_2d_perturbation", quad8, "SEGMENTMORTAR, PERTURBATION"},
      {"ramp_nts_3d", hex8, "NTS"},
      {"ramp_nts_2d_soft", quad4, "NTS", "SOFT", 10.0},
      {"ramp_ntn_2d_soft", quad4, "NTN", "SOFT", 10.0},
      {"ramp_sts_2d_soft", quad8, "SEGMENTMORTAR", "SOFT", 10.0},
      {"ramp_nts_3d_soft", hex8, "NTS", "SOFT", 10.0},
  };
  for (const auto& c : cases) {
    const stacked_blocks b = stack(c.mesh.topo, c.mesh.type, c.mesh.cells, -c.depth * penalty_gap);
    std::string deck = resting_deck(b, c.mesh, c.discretisation, false, false);
    const auto replace = [&deck](const std::string& from, const std::string& to) {
      const std::size_t at = deck.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      deck.replace(at, from.size(), to);
    };
    replace("MECHANICAL=PENALTY", std::string("MECHANICAL=") + c.law);
    replace("*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n",
            "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n*STEP, NAME=PRESS\n*STATIC\n 0.2, 1.0, 0.01, 0.2\n");
    replace("*DLOAD, INSTANT\n", "*DLOAD, AMPLITUDE=RAMP\n");
    SCOPED_TRACE(c.name);
    const std::optional<fs::path> run = run_case(c.name, deck, 1);
    if (!run) continue;
    const fs::path& dir = *run;
    const std::vector<int> counts = iterations_per_increment(dir / (std::string(c.name) + ".sta"));
    ASSERT_EQ(counts.size(), 5u);
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i], 2) << "increment " << i + 1;
    const vtu_file f = last_result(dir, c.name);
    const vtk_array& p = f.point("contact-Normal stress");
    for (const int n : b.upper_bottom) EXPECT_NEAR(p.at(static_cast<std::size_t>(n)), load, 0.01 * load) << "node " << n + 1;
  }
}

// A block of 1 x 1 (x 1) standing at zero gap on the middle of a ground of 3 x 1 (x 3), both
// meshed by `ground_cells` and `block_cells`: node sets BASE, BLOCK_NODES, ALL, element sets SOIL,
// TOP and LEFT (the block's top and left side), surfaces GROUND (the ground's top) and BLOCK (the
// block's bottom); `press` loads TOP by 100, `push` loads LEFT by 30, ramped.
struct block_on_ground {
  mesh_ty ground, block;
  int n0 = 0;  // positions of the block's nodes follow the ground's
  side bottom = side::ymin;
  std::string deck, press, push;
};

block_on_ground ground_and_block(const contact_mesh_case& c, const lattice3& ground_cells, const lattice3& block_cells) {
  block_on_ground g;
  const int ndim = topology_dimension(c.topo);
  const std::size_t up = static_cast<std::size_t>(ndim - 1);
  g.ground = build_block(c.topo, c.type, ground_cells, box_placement(ground_cells, {3.0, ndim == 2 ? 1.0 : 3.0, 1.0}));
  const placement cube = box_placement(block_cells, {1.0, 1.0, 1.0});
  g.block = build_block(c.topo, c.type, block_cells, [&](const lattice3& l) {
    point3 x = cube(l);
    x[0] += 1.0;
    if (ndim == 3) x[1] += 1.0;
    x[up] += 1.0;
    return x;
  });
  const mesh_ty& ground = g.ground;
  const mesh_ty& block = g.block;
  g.n0 = static_cast<int>(ground.nodes.size());
  const int e0 = static_cast<int>(ground.elements.size());
  g.bottom = ndim == 2 ? side::ymin : side::zmin;
  const side top = ndim == 2 ? side::ymax : side::zmax;
  g.deck = two_meshes_text(ground, block) + set_text("NSET", "BASE", ground.nodes_on(g.bottom)) +
           set_text("NSET", "BLOCK_NODES", shifted(first_positions(block.nodes.size()), g.n0)) +
           set_text("NSET", "ALL", first_positions(ground.nodes.size() + block.nodes.size())) +
           set_text("ELSET", "SOIL", first_positions(ground.elements.size() + block.elements.size()));
  g.deck += face_surface(ground, top, "GROUND") + face_surface(block, g.bottom, "BLOCK", e0);
  for (const auto& [face, elements] : block.faces_on(top)) {
    g.deck += set_text("ELSET", "TOP", shifted(elements, e0));
    g.press = "*DLOAD, INSTANT\n TOP, P" + std::to_string(face) + ", " + num(load) + "\n";
  }
  for (const auto& [face, elements] : block.faces_on(side::xmin)) {
    g.deck += set_text("ELSET", "LEFT", shifted(elements, e0));
    g.push = "*DLOAD, RAMP\n LEFT, P" + std::to_string(face) + ", 30.0\n";
  }
  return g;
}

// The blocks' elastic soil (E = 1e4, nu = 0) and their Coulomb contact (mu = 0.5, kt = 1e4),
// the block's bottom the slave surface.
std::string coulomb_contact(const contact_mesh_case& c) {
  return elastic_soil(1.0e4, 0.0, 0.0) + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) +
         "\n*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0.0, 0.0\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
         c.discretisation + "\n BLOCK, GROUND\n";
}

// The block on the wider ground made a rigid body about a reference node of its own above it,
// pressed by 100 at that node and slid by it to 0.1 along x in ten increments against the Coulomb
// friction (mu = 0.5): the force on the body shows at the reference node, whose reaction along x
// balances the ground's base in every increment, sticking and sliding, and reaches the friction
// limit -50. Node to segment in 2D and 3D, segment to segment on quadratic faces.
TEST(ContactResting, RigidBlockSlidByItsReferenceNodeShowsTheFrictionThere) {
  const contact_mesh_case cases[] = {
      {"rigid_slide_nts_2d", topology::quad4, "U4-SOLID", "NTS"},
      {"rigid_slide_sts_2d", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"},
      {"rigid_slide_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"},
  };
  for (const contact_mesh_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ndim = topology_dimension(c.topo);
    const block_on_ground g =
        ground_and_block(c, ndim == 2 ? lattice3{6, 2, 0} : lattice3{6, 6, 2}, ndim == 2 ? lattice3{2, 2, 0} : lattice3{2, 2, 2});
    const std::string reference = std::to_string(g.n0 + static_cast<int>(g.block.nodes.size()) + 1);
    std::string held = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n";
    if (ndim == 3) held += " BASE, U3, 0.0\n REF, U2, 0.0\n";
    for (int r = ndim == 2 ? 3 : 1; r <= 3; ++r) held += " REF, R" + std::to_string(r) + ", 0.0\n";
    held += "*CLOAD, INSTANT\n REF, " + std::to_string(ndim) + ", " + num(-load) + "\n*RIGIDBODY, REFNODE=REF, NSET=BLOCK_NODES\n";
    const std::string output =
        "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=REF\n RF\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    const std::string deck = g.deck + "*NODE\n " + reference + (ndim == 2 ? ", 1.5, 2.5\n" : ", 1.5, 1.5, 2.5\n") +
                             "*NSET, NSET=REF\n " + reference + "\n" + coulomb_contact(c) +
                             "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + held + "*BOUNDARY\n REF, U1, 0.0\n" +
                             output + "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.01, 0.1\n" + held +
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n REF, U1, 0.1\n" + output;
    const std::optional<fs::path> run = run_case(c.name, deck, 1);
    if (!run) continue;
    const fs::path print = *run / (std::string(c.name) + "-print-out");
    // Row by row: the reference node's reaction against the sum over the base.
    std::vector<std::vector<double>> at_ref, base;
    for (const auto& entry : fs::directory_iterator(print)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("REF_node_")) at_ref = print_rows(entry.path());
      if (!name.starts_with("BASE_node_")) continue;
      const std::vector<std::vector<double>> rows = print_rows(entry.path());
      if (base.empty()) base.assign(rows.size(), std::vector<double>(2, 0.0));
      for (std::size_t i = 0; i < rows.size() && i < base.size(); ++i) {
        base[i][0] = rows[i].at(0);
        base[i][1] += rows[i].at(1);
      }
    }
    ASSERT_EQ(at_ref.size(), base.size());
    ASSERT_GE(at_ref.size(), 12u);
    // Segment to segment accepts the first increments of the slide with the ground itself out of
    // balance by up to 15 % of the load (its base then carries what its contact face does not):
    // the rows balance at the step's end only.
    const bool every_row = std::string_view(c.discretisation) == "NTS";
    for (std::size_t i = every_row ? 0 : at_ref.size() - 1; i < at_ref.size(); ++i)
      EXPECT_NEAR(at_ref[i].at(1), -base[i][1], 1e-3 * load) << "t = " << at_ref[i].at(0);
    EXPECT_NEAR(summed_print_column(print, "REF", 1), -0.5 * load, 0.01 * 0.5 * load);
    EXPECT_NEAR(summed_print_column(print, "BASE", 1), 0.5 * load, 0.01 * 0.5 * load);
    EXPECT_NEAR(summed_print_column(print, "BASE", ndim), -load, 0.01 * load);
  }
}

// A block of 1 x 1 (x 1) standing at zero gap in the middle of a wider elastic ground, 3 x 1
// (x 3), held only by the Coulomb contact (mu = 0.5, kt = 1e4) between them, the ground on a
// fixed base: pressed by 100, pushed sideways by 30 (below mu N = 50), then slid to 0.03 (six
// times the slip at the limit; the slide first pulls the block back from where the push left
// it, so that the friction turns, also at the block's corners, where the pressure peaks and the
// turn takes the longest slip). The points of the ground's face beyond the block's edges have no
// partner and stay out of contact, so every increment converges; the pressed block's corners
// carry equal pressures; the slid block is held back by the friction limit: its nodes' reactions
// sum to -50 (the block is 1 wide in 3D), and the ground's base carries the load and the +50 of
// the friction; the ground's nodes the block has slid off carry no pressure. The same with the finite-difference tangent in 2D, with node-to-node contact in
// 3D and with segment-to-segment contact on quadratic faces, also on a ground whose face nodes
// lie apart from the block's.
TEST(ContactResting, BlockOnAWiderGroundIsPushedAndSlid) {
  const struct {
    contact_mesh_case c;
    bool matching = true;
    int iterations = 0;  // most iterations of an increment, 0 unchecked
  } cases[] = {
      {{"ground_nts_2d", topology::quad4, "U4-SOLID", "NTS"}},
      {{"ground_nts_2d_quad8", topology::quad8, "U8-SOLID", "NTS"}},
      {{"ground_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"}},
      {{"ground_nts_2d_perturbation", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}},
      {{"ground_ntn_3d", topology::hex8, "U8-SOLID-3D", "NTN"}},
      {{"ground_nts_3d_perturbation", topology::hex8, "U8-SOLID-3D", "NTS, PERTURBATION"}},
      {{"ground_sts_2d_quad8", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"}},
      // The ground's face in cells of 0.6 under the block's cells of 0.5.
      {{"ground_sts_2d_quad8_unmatched", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"}},
      // The finite-difference segment tangent, on matching and non-matching faces.
      {{"ground_sts_2d_quad8_perturbation", topology::quad8, "U8-SOLID", "SEGMENTMORTAR, PERTURBATION"}},
      {{"ground_sts_2d_quad8_perturbation_unmatched", topology::quad8, "U8-SOLID", "SEGMENTMORTAR, PERTURBATION"}},
      // Faces whose nodes do not match (the ground's cells of 0.25, the block's of 0.2, in 3D of
      // 1/3): the finite-difference tangent holds every node of the face under a point. In 3D one
      // point at zero gap as the slide starts changes its state once more with several threads than
      // with one (round-off), which costs that increment two iterations.
      {{"unmatched_ground_nts_2d_perturbation", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, false, 5},
      {{"unmatched_ground_nts_3d_perturbation", topology::hex8, "U8-SOLID-3D", "NTS, PERTURBATION"}, false, 5},
  };
  for (const auto& [c, matching, iterations] : cases) {
    const int ndim = topology_dimension(c.topo);
    const bool coarse_ground = std::string_view(c.name).ends_with("_unmatched");
    const lattice3 ground_cells = matching ? (ndim == 2 ? (coarse_ground ? lattice3{5, 2, 0} : lattice3{6, 2, 0}) : lattice3{6, 6, 2})
                                           : (ndim == 2 ? lattice3{12, 4, 0} : lattice3{12, 12, 2});
    const lattice3 block_cells = matching ? (ndim == 2 ? lattice3{2, 2, 0} : lattice3{2, 2, 2})
                                          : (ndim == 2 ? lattice3{5, 5, 0} : lattice3{3, 3, 3});
    const block_on_ground g = ground_and_block(c, ground_cells, block_cells);
    const mesh_ty& block = g.block;
    const int n0 = g.n0;
    const side bottom = g.bottom;
    std::string deck = g.deck;
    const std::string& press = g.press;
    const std::string& push = g.push;
    const std::string base = std::string("*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n") + (ndim == 3 ? " BASE, U3, 0.0\n" : "");
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
                               "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BLOCK_NODES\n RF\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    // In 3D the block is held across the push.
    const std::string across = ndim == 3 ? "*BOUNDARY\n BLOCK_NODES, U2, 0.0\n" : "";
    deck += coulomb_contact(c) + "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + base + across + press + output +
            "*STEP, NAME=PUSH\n*STATIC\n 0.25, 1.0, 0.01, 0.25\n" + base + across + press + push + output +
            "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.01, 0.1\n" + base + across + press +
            "*BOUNDARY, AMPLITUDE=DEFAULT\n BLOCK_NODES, U1, 0.03\n" + output;
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.name) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const std::optional<fs::path> run = run_case(job, deck, ncpus);
      if (!run) continue;
      const std::vector<int> counts = iterations_per_increment(*run / (job + ".sta"));
      EXPECT_EQ(counts.size(), 1u + 4u + 10u);  // no cutback
      if (iterations > 0) {
        for (const int n : counts) EXPECT_LE(n, iterations);
      }
      // The matrix holds every coupling the contact forms as the block slides.
      EXPECT_EQ(slurp(*run / (job + ".log")).find("not allocated"), std::string::npos);
      EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BLOCK_NODES", 1), -0.5 * load, 0.01 * 0.5 * load);
      // The ground takes what the contact takes from the block: the pressure and the friction.
      EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BASE", ndim), -load, 0.01 * load);
      EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BASE", 1), 0.5 * load, 0.01 * 0.5 * load);
      // Pressed, the block's corners carry one pressure: the problem is symmetric, and each
      // corner's point counts once.
      const vtk_array p = result_at(*run, job, 1.0).point("contact-Normal stress");
      std::vector<double> corners;
      for (const int n : block.nodes_on(bottom)) {
        const point3& x = block.nodes[static_cast<std::size_t>(n)];
        const bool corner = (x[0] == 1.0 || x[0] == 2.0) && (ndim == 2 || x[1] == 1.0 || x[1] == 2.0);
        if (corner) corners.push_back(p.at(static_cast<std::size_t>(n + n0)));
      }
      ASSERT_EQ(corners.size(), ndim == 2 ? 2u : 4u);
      // The finite-difference tangent and the segment tangent (Newton converges linearly with
      // both) leave the pressed state converged less tightly.
      const std::string d = c.discretisation;
      const bool linear = d.find("PERTURBATION") != std::string::npos || d == "SEGMENTMORTAR";
      const double symmetry = linear ? 1e-2 : 1e-3;
      for (const double c : corners) EXPECT_NEAR(c, corners[0], symmetry * corners[0]);
      // Slid to 0.03, the block has left the ground's nodes at its left edge (x = 1) behind: they
      // carry no pressure and no shear, whatever they carried pressed; no ground node outside the
      // block's span does, and with nodes paired to the block's faces none shows a closed status.
      // Those under it keep their pressure where the ground's nodes carry values of their own
      // (node to segment and node to node with the analytic tangent).
      const vtu_file slid = result_at(*run, job, 3.0);
      const vtk_array slid_p = slid.point("contact-Normal stress");
      const vtk_array slid_t = slid.point("contact-Shear stress x");
      const vtk_array slid_s = slid.point("contact-Status");
      const bool nodal = !d.starts_with("SEGMENTMORTAR");
      const side top = ndim == 2 ? side::ymax : side::zmax;
      // Segment-to-segment results share each face's stresses out to its nodes, a node taking the
      // mean over its stretch of the faces around it (up to a third of a face from it): a ground
      // node that close to the block's edge shares in the pressure beside it.
      double reach = 0.0;
      if (!nodal) {
        std::vector<double> xs;
        for (const int n : g.ground.nodes_on(top)) xs.push_back(g.ground.nodes[static_cast<std::size_t>(n)][0]);
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end(), [](double a, double b) { return std::abs(a - b) < 1e-9; }), xs.end());
        reach = xs.size() > 1 ? 2.0 * (xs[1] - xs[0]) / 3.0 : 0.0;
      }
      int under = 0;
      for (const int n : g.ground.nodes_on(top)) {
        const point3& x = g.ground.nodes[static_cast<std::size_t>(n)];
        const auto q = static_cast<std::size_t>(n);
        SCOPED_TRACE("ground node " + std::to_string(n + 1) + " at x = " + std::to_string(x[0]));
        if (!nodal && ((x[0] > 1.03 - reach && x[0] < 1.03 + reach) || (x[0] > 2.03 - reach && x[0] < 2.03 + reach)))
          continue;
        const bool outside = x[0] < 1.03 - 1e-9 || x[0] > 2.03 + 1e-9 ||
                             (ndim == 3 && (x[1] < 1.0 - 1e-9 || x[1] > 2.0 + 1e-9));
        if (outside) {
          EXPECT_EQ(slid_p.at(q), 0.0);
          EXPECT_EQ(slid_t.at(q), 0.0);
          if (nodal) {
            EXPECT_EQ(slid_s.at(q), 0.0);
          }
        } else if (!linear && x[0] > 1.03 + 0.1 && x[0] < 2.03 - 0.1 && (ndim == 2 || (x[1] > 1.1 && x[1] < 1.9))) {
          EXPECT_GT(slid_p.at(q), 0.0);
          ++under;
        }
      }
      if (!linear) {
        EXPECT_GT(under, 0);
      }
    }
  }
}

// The block of the wider ground pressed by moving its top down by 0.01 (the top held along the
// ground), then lifted by moving it to 0.005 above its start, in one jump of two increments and
// gradually in ten (back through its start, so that the contact first opens by less than the reach
// within which a point is held at zero pressure): the contact opens, so at the end the ground is
// at rest again, nothing pulls on it (the reactions of its base and of the block's top vanish) and
// no point carries a pressure. A point that was held at zero pressure in the first increment of
// the lift must not pull the ground after the block, nor tie the block to it while it rises.
TEST(ContactResting, LiftedBlockLeavesTheGroundUnloaded) {
  const contact_mesh_case cases[] = {
      {"lift_nts_2d", topology::quad4, "U4-SOLID", "NTS"},
      {"lift_ntn_2d", topology::quad4, "U4-SOLID", "NTN"},
      {"lift_sts_2d", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"},
      {"lift_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"},
      {"lift_nts_3d_perturbation", topology::hex8, "U8-SOLID-3D", "NTS, PERTURBATION"},
  };
  struct lift_kind {
    const char* name;
    const char* amplitude;
    const char* time;
  };
  // The gradual lift's factor runs from -2 (the pressed top, -0.01) to 1 (0.005).
  const lift_kind lifts[] = {{"jump", "", " 0.5, 1.0, 0.01, 0.5\n"},
                             {"gradual", ", AMPLITUDE=BACK", " 0.1, 1.0, 0.01, 0.1\n"}};
  for (const auto& c : cases) {
    const int ndim = topology_dimension(c.topo);
    const block_on_ground g =
        ground_and_block(c, ndim == 2 ? lattice3{6, 2, 0} : lattice3{6, 6, 2}, ndim == 2 ? lattice3{2, 2, 0} : lattice3{2, 2, 2});
    const side top = ndim == 2 ? side::ymax : side::zmax;
    const std::string up = "U" + std::to_string(ndim);
    std::string fixed = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BLOCK_TOP, U1, 0.0\n";
    if (ndim == 3) fixed += " BASE, U3, 0.0\n BLOCK_TOP, U2, 0.0\n";
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
                               "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BLOCK_TOP\n RF\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    for (const lift_kind& l : lifts) {
      const std::string deck =
          g.deck + set_text("NSET", "BLOCK_TOP", shifted(g.block.nodes_on(top), g.n0)) + coulomb_contact(c) +
          "*AMPLITUDE, NAME=BACK, TYPE=TABULAR\n 0.0, -2.0, 1.0, 1.0\n*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n" +
          fixed + "*BOUNDARY, AMPLITUDE=DEFAULT\n BLOCK_TOP, " + up + ", -0.01\n" + output +
          "*STEP, NAME=LIFT\n*STATIC\n" + l.time + fixed + "*BOUNDARY" + l.amplitude + "\n BLOCK_TOP, " + up + ", 0.005\n" +
          output;
      for (const int ncpus : {1, test_threads()}) {
        const std::string job = std::string(c.name) + "_" + l.name + "_" + std::to_string(ncpus);
        SCOPED_TRACE(job);
        const std::optional<fs::path> run = run_case(job, deck, ncpus);
        if (!run) continue;
        for (int column = 1; column <= ndim; ++column) {
          EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BLOCK_TOP", column), 0.0, 1e-6) << column;
          EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BASE", column), 0.0, 1e-6) << column;
        }
        const vtk_array p = result_at(*run, job, 2.0).point("contact-Normal stress");
        for (std::size_t i = 0; i < p.values.size(); ++i) EXPECT_EQ(p.at(i), 0.0) << i;
      }
    }
  }
}

// The block pressed onto the ground by 100 under Coulomb friction (mu = 0.5, kt = 1e4), then all
// its nodes lifted by 0.003 in one increment, the geometry followed (NLGEOM): the ground springs
// back over a few iterations, its points close in on the lifted block without reaching it, and
// the increment converges (no cutback) with no pressure and, to the force tolerance, no load left
// on the ground. Node to segment in 2D and
// 3D, segment to segment on quadratic faces.
TEST(ContactResting, PressedBlockLiftedOffWithTheGeometryFollowed) {
  const contact_mesh_case cases[] = {
      {"nlgeom_lift_nts_2d", topology::quad4, "U4-SOLID", "NTS"},
      {"nlgeom_lift_sts_2d", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"},
      {"nlgeom_lift_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"},
  };
  for (const contact_mesh_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ndim = topology_dimension(c.topo);
    const block_on_ground g =
        ground_and_block(c, ndim == 2 ? lattice3{6, 2, 0} : lattice3{6, 6, 2}, ndim == 2 ? lattice3{2, 2, 0} : lattice3{2, 2, 2});
    const side top = ndim == 2 ? side::ymax : side::zmax;
    std::string fixed = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BLOCK_TOP, U1, 0.0\n";
    if (ndim == 3) fixed += " BASE, U3, 0.0\n BLOCK_TOP, U2, 0.0\n";
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
                               "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    const std::string deck = g.deck + set_text("NSET", "BLOCK_TOP", shifted(g.block.nodes_on(top), g.n0)) +
                             coulomb_contact(c) + "*STEP, NAME=PRESS, NLGEOM\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n" + fixed +
                             g.press + output + "*STEP, NAME=LIFT, NLGEOM\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n" + fixed +
                             "*BOUNDARY\n BLOCK_NODES, U" + std::to_string(ndim) + ", 0.003\n" + output;
    const std::optional<fs::path> run = run_case(c.name, deck, 1);
    if (!run) continue;
    const std::vector<int> counts = iterations_per_increment(*run / (std::string(c.name) + ".sta"));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_LE(counts[1], 12);
    // What is left on the ground's base is within the force tolerance of the lift's own residual.
    for (int column = 1; column <= ndim; ++column)
      EXPECT_NEAR(summed_print_column(*run / (std::string(c.name) + "-print-out"), "BASE", column), 0.0, 5e-3 * load)
          << column;
    const vtk_array p = result_at(*run, c.name, 2.0).point("contact-Normal stress");
    for (std::size_t i = 0; i < p.values.size(); ++i) EXPECT_EQ(p.at(i), 0.0) << i;
  }
}

// Tetrahedra: the block of the wider ground (both meshed by tetrahedra, whose faces are
// triangles of differently directed edges) pressed by 100 and slid to 0.03 along x, free across:
// the friction is the limit 0.5 x 100 at every increment of the slide (a point that moves onto a
// face of other edge directions keeps the direction of its shear), and the block does not slide
// across.
TEST(ContactResting, TetrahedralBlockIsSlidAgainstTheFrictionLimit) {
  const contact_mesh_case cases[] = {
      {"tet4_slide_nts", topology::tet4, "U4-SOLID-3D", "NTS"},
      {"tet4_slide_ntn", topology::tet4, "U4-SOLID-3D", "NTN"},
      {"tet4_slide_perturbation", topology::tet4, "U4-SOLID-3D", "NTS, PERTURBATION"},
      {"tet10_slide_nts", topology::tet10, "U10-SOLID-3D", "NTS"},
  };
  for (const auto& c : cases) {
    const block_on_ground g = ground_and_block(c, lattice3{6, 6, 1}, lattice3{2, 2, 1});
    const std::string base = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BASE, U3, 0.0\n";
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n"
                               "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BLOCK_NODES\n U, RF\n*END STEP\n";
    const std::string deck = g.deck + coulomb_contact(c) + "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + base +
                             g.press + output + "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.01, 0.1\n" + base + g.press +
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n BLOCK_NODES, U1, 0.03\n" + output;
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.name) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const std::optional<fs::path> run = run_case(job, deck, ncpus);
      if (!run) continue;
      constexpr int u2_column = 2, rf1_column = 4;  // time, U1 U2 U3, RF1 RF2 RF3
      EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BLOCK_NODES", rf1_column), -0.5 * load,
                  0.01 * 0.5 * load);
      double drift = 0.0;
      for (const auto& entry : fs::directory_iterator(*run / (job + "-print-out"))) {
        const std::vector<double> row = last_print_row(entry.path());
        ASSERT_GT(row.size(), static_cast<std::size_t>(rf1_column)) << entry.path();
        drift = std::max(drift, std::abs(row[u2_column]));
      }
      // The split of the cells into tetrahedra is not symmetric across: a slight drift, no slide.
      EXPECT_LT(drift, 1e-3);
    }
  }
}

// The block of the wider ground pressed by 100 without friction and held along x, on matching
// meshes (cells of 0.5 on both faces) and on non-matching ones (the block's cells of 0.2 on the
// ground's cells of 0.25, the nodes of the two faces apart): the increment converges at once, the
// pressure over the block's bottom, each node's value over its share of the face, is the load,
// and the ground's base carries the load: the contact passes on to the ground exactly the force
// it takes from the block, also with the ground's face as the slave surface. Axisymmetric, the
// block is a ring from r = 1 to 2 and the load 100 times its area pi (2^2 - 1^2). On tetrahedra,
// whose faces are triangles, every node of the block's bottom is pressed.
TEST(ContactResting, BlockOnANonMatchingGroundCarriesTheLoad) {
  const struct {
    contact_mesh_case c;
    bool matching;
    int iterations = 3;
    bool ground_slave = false;  // the ground's face the slave surface
    lattice3 ground = {};       // the ground's cells, when not the default ones
  } cases[] = {
      {{"matched_nts_2d", topology::quad4, "U4-SOLID", "NTS"}, true},
      {{"matched_ntn_2d", topology::quad4, "U4-SOLID", "NTN"}, true},
      {{"matched_nts_2d_perturbation", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, true},
      {{"matched_nts_2d_quad8", topology::quad8, "U8-SOLID", "NTS"}, true},
      {{"matched_sts_2d_quad8", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"}, true},
      {{"matched_sts_2d_quad8_perturbation", topology::quad8, "U8-SOLID", "SEGMENTMORTAR, PERTURBATION"}, true},
      {{"matched_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"}, true},
      {{"matched_ntn_3d", topology::hex8, "U8-SOLID-3D", "NTN"}, true},
      {{"matched_nts_3d_perturbation", topology::hex8, "U8-SOLID-3D", "NTS, PERTURBATION"}, true},
      {{"unmatched_nts_2d", topology::quad4, "U4-SOLID", "NTS"}, false},
      {{"unmatched_ntn_2d", topology::quad4, "U4-SOLID", "NTN"}, false},
      // The finite-difference tangent couples each node with every node of the other face under
      // its point: on faces whose nodes do not match it converges as the analytic one.
      {{"unmatched_nts_2d_perturbation", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, false},
      {{"unmatched_nts_3d_perturbation", topology::hex8, "U8-SOLID-3D", "NTS, PERTURBATION"}, false},
      {{"unmatched_nts_2d_perturbation_ground_slave", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, false, 3,
       true},
      {{"unmatched_nts_3d", topology::hex8, "U8-SOLID-3D", "NTS"}, false},
      {{"unmatched_ntn_3d", topology::hex8, "U8-SOLID-3D", "NTN"}, false},
      {{"unmatched_nts_2d_ground_slave", topology::quad4, "U4-SOLID", "NTS"}, false, 3, true},
      {{"unmatched_ntn_2d_ground_slave", topology::quad4, "U4-SOLID", "NTN"}, false, 3, true},
      {{"unmatched_nts_3d_ground_slave", topology::hex8, "U8-SOLID-3D", "NTS"}, false, 3, true},
      {{"matched_sts_ax_quad8", topology::quad8, "U8-SOLID-AX", "SEGMENTMORTAR"}, true},
      {{"unmatched_sts_ax_quad8", topology::quad8, "U8-SOLID-AX", "SEGMENTMORTAR"}, false},
      {{"matched_sts_ax_quad8_perturbation", topology::quad8, "U8-SOLID-AX", "SEGMENTMORTAR, PERTURBATION"}, true},
      {{"unmatched_sts_ax_quad8_perturbation", topology::quad8, "U8-SOLID-AX", "SEGMENTMORTAR, PERTURBATION"}, false},
      {{"unmatched_nts_ax_quad4", topology::quad4, "U4-SOLID-AX", "NTS"}, false},
      {{"matched_nts_3d_hex20", topology::hex20, "U20-SOLID", "NTS"}, true},
      {{"matched_ntn_3d_hex20", topology::hex20, "U20-SOLID", "NTN"}, true},
      // Tetrahedra: the faces of both blocks triangles, the block's points over triangles of the
      // ground whose vertices lie apart from theirs.
      {{"unmatched_nts_tet4", topology::tet4, "U4-SOLID-3D", "NTS"}, false},
      {{"unmatched_nts_tet10", topology::tet10, "U10-SOLID-3D", "NTS"}, false},
      {{"unmatched_ntn_tet4", topology::tet4, "U4-SOLID-3D", "NTN"}, false},
      // A ground of long thin triangles (one cell of 3 across x, cells of 0.125 along y) under
      // the block: the master nodes lie a block's width away from the slave points, at the far
      // ends of the triangles the points lie over.
      {{"thin_triangles_nts_tet4", topology::tet4, "U4-SOLID-3D", "NTS"}, false, 3, false, {1, 24, 2}},
  };
  for (const auto& [c, matching, iterations, ground_slave, ground] : cases) {
    const int ndim = topology_dimension(c.topo);
    const lattice3 ground_cells = ground[0] > 0 ? ground
                                  : matching    ? (ndim == 2 ? lattice3{6, 2, 0} : lattice3{6, 6, 2})
                                                : (ndim == 2 ? lattice3{12, 4, 0} : lattice3{12, 12, 4});
    const lattice3 block_cells = matching ? (ndim == 2 ? lattice3{2, 2, 0} : lattice3{2, 2, 2})
                                          : (ndim == 2 ? lattice3{5, 5, 0} : lattice3{5, 5, 5});
    const double cell = matching ? 0.5 : 0.2;  // of the block
    const block_on_ground g = ground_and_block(c, ground_cells, block_cells);
    const int n0 = g.n0;
    std::string deck = g.deck;
    const std::string& press = g.press;
    const std::string held = std::string("*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n BLOCK_NODES, U1, 0.0\n") +
                             (ndim == 3 ? " BASE, U3, 0.0\n BLOCK_NODES, U2, 0.0\n" : "");
    deck += elastic_soil(1.0e4, 0.0, 0.0) + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) +
            "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + c.discretisation +
            (ground_slave ? "\n GROUND, BLOCK\n" : "\n BLOCK, GROUND\n") +
            "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + held + press +
            "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
            "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.name) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const std::optional<fs::path> run = run_case(job, deck, ncpus);
      if (!run) continue;
      const std::vector<int> counts = iterations_per_increment(*run / (job + ".sta"));
      ASSERT_EQ(counts.size(), 1u);
      EXPECT_LE(counts[0], iterations);
      // The block's bottom as the slave surface on linear faces: each bottom node's share of its
      // cells, halved at the block's edges (in 3D per direction).
      if ((c.topo == topology::quad4 || c.topo == topology::hex8) && !ground_slave) {
        const vtk_array p = last_result(*run, job).point("contact-Normal stress");
        double carried = 0.0;
        for (const int n : g.block.nodes_on(g.bottom)) {
          const point3& x = g.block.nodes[static_cast<std::size_t>(n)];
          double share = 1.0;
          for (std::size_t d = 0; d + 1 < static_cast<std::size_t>(ndim); ++d)
            share *= x[d] == 1.0 || x[d] == 2.0 ? 0.5 * cell : cell;
          carried += share * p.at(static_cast<std::size_t>(n + n0));
        }
        EXPECT_NEAR(carried, load, 0.01 * load);
      }
      // Every node of the block's bottom finds its partner and is pressed.
      if (!ground_slave && (c.topo == topology::tet4 || c.topo == topology::tet10)) {
        const vtk_array p = last_result(*run, job).point("contact-Normal stress");
        for (const int n : g.block.nodes_on(g.bottom))
          EXPECT_GT(p.at(static_cast<std::size_t>(n + n0)), 0.25 * load) << "node " << n + n0 + 1;
      }
      // The reaction of the base, upwards.
      const double area = std::string_view(c.type).ends_with("-AX") ? std::numbers::pi * (4.0 - 1.0) : 1.0;
      EXPECT_NEAR(summed_print_column(*run / (job + "-print-out"), "BASE", ndim), -load * area, 0.01 * load * area);
    }
  }
}


// Two elastic cylinders of radius 1 stacked on frictionless linear node-to-segment faces whose
// nodes do not match (6 cells across the upper one's bottom on 4 across the lower one's top, and
// the other way round), 100 on top, nu = 0: the uniform pressure is the answer, at every node of
// the slave bottom, the axis node of the axisymmetric stack among them. Plane strain alike.
// A master node inside a slave face takes its share of the face's force; taken at the face's two
// points alone it took another, which left the pressure 1 % out in the plane and 3-4 % low at
// the axis.
TEST(ContactResting, StackOnNonMatchingLinearFacesCarriesAUniformPressure) {
  const struct {
    const char* name;
    const char* type;
    const char* discretisation;
    int slave_cells, master_cells;
  } cases[] = {
      {"stack_ax_6_on_4", "U4-SOLID-AX", "NTS", 6, 4},
      {"stack_ax_4_on_6", "U4-SOLID-AX", "NTS", 4, 6},
      {"stack_ax_6_on_4_perturbation", "U4-SOLID-AX", "NTS, PERTURBATION", 6, 4},
      {"stack_plane_6_on_4", "U4-SOLID", "NTS", 6, 4},
      {"stack_plane_4_on_6", "U4-SOLID", "NTS", 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows of cells each: the lower cylinder from y = 0 to 1 (nodes from 1), the upper one
    // from 1 to 2 (nodes from 1001), both from the axis x = 0 to x = 1.
    std::string nodes = "*NODE\n", elements = std::string("*ELEMENT, TYPE=") + c.type + "\n";
    std::string base, axis, bottom, top, lower_top, upper_bottom, upper_top, all;
    const auto body = [&](int cells, double y0, int first) {
      const auto label = [&](int i, int j) { return first + j * (cells + 1) + i; };
      for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= cells; ++i)
          nodes += " " + std::to_string(label(i, j)) + ", " + num(static_cast<double>(i) / cells) + ", " +
                   num(y0 + 0.5 * j) + "\n";
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < cells; ++i) {
          const int e = first + j * cells + i;
          elements += " " + std::to_string(e) + ", " + std::to_string(label(i, j)) + ", " + std::to_string(label(i + 1, j)) +
                      ", " + std::to_string(label(i + 1, j + 1)) + ", " + std::to_string(label(i, j + 1)) + "\n";
          all += " " + std::to_string(e) + "\n";
          if (first == 1 && j == 1) lower_top += " " + std::to_string(e) + "\n";
          if (first > 1 && j == 0) upper_bottom += " " + std::to_string(e) + "\n";
          if (first > 1 && j == 1) upper_top += " " + std::to_string(e) + "\n";
        }
      for (int j = 0; j <= 2; ++j) axis += " " + std::to_string(label(0, j)) + "\n";
      for (int i = 0; i <= cells; ++i) {
        if (first == 1) base += " " + std::to_string(label(i, 0)) + "\n";
        else bottom += " " + std::to_string(label(i, 0)) + "\n";
      }
    };
    body(c.master_cells, 0.0, 1);
    body(c.slave_cells, 1.0, 1001);
    const std::string deck =
        nodes + elements + "*NSET, NSET=BASE\n" + base + "*NSET, NSET=AXIS\n" + axis + "*NSET, NSET=SBOT\n" + bottom +
        "*ELSET, ELSET=SOIL\n" + all + "*ELSET, ELSET=LTOP\n" + lower_top + "*ELSET, ELSET=UBOT\n" + upper_bottom +
        "*ELSET, ELSET=UTOP\n" + upper_top + elastic_soil(1.0e4, 0.0, 0.0) +
        "*SURFACE, NAME=UPPER\n UBOT, S1\n*SURFACE, NAME=LOWER\n LTOP, S3\n*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " +
        num(penalty) + "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + c.discretisation +
        "\n UPPER, LOWER\n*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n"
        " AXIS, U1, 0.0\n*DLOAD, INSTANT\n UTOP, P3, " + num(load) +
        "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=SBOT\n CONTACT\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(c.name, deck);
    for (int i = 0; i <= c.slave_cells; ++i) {
      const std::string label = std::to_string(1001 + i);
      const std::vector<double> last = last_print_row(dir / (std::string(c.name) + "-print-out") / ("SBOT_node_" + label + ".dat"));
      ASSERT_GT(last.size(), 1u);
      EXPECT_NEAR(last[1], load, 0.003 * load) << "node " << label;
    }
  }
}
}  // namespace
}  // namespace radide::verify
