// A block tilted on its corner on a flat, frictionless base: the contact pushes the block off the
// base along the base's normal, whatever the angle of the block's own face. Pressed down with its
// top held sideways, the block needs no horizontal hold (the base's normal is vertical; what is
// left comes from the base's own deformation, a few thousandths); dropped onto the base, it gains
// no energy and no horizontal momentum. A contact that pushed along the block's face normal would
// give a horizontal reaction of tan(angle) times the load, and a dropped block would be driven
// sideways and bounce higher than it fell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, penalty = 1.0e6, density = 2.0, gravity = 10.0;
constexpr double width = 0.4;  // the block's side
constexpr int block_cells = 4;

struct tilted_case {
  const char* name;
  topology topo;
  const char* type;
  const char* pair_options;  // DISCRETISATION= and flags of *CONTACT PAIR
  double settlement = 2.0e-3;  // of the pressed block's top
  double steepest = 30.0;      // the largest angle pressed
  // The slave surface holds the block's left faces too: its lowest cell holds two of its faces.
  bool corner_faces = false;
};

bool nodal_points(const tilted_case& c) {
  const std::string o = c.pair_options;
  return o.find("NTN") != std::string::npos || o.find("PERTURBATION") != std::string::npos;
}

// The base (2 x 0.5, its bottom held) and the block of side 0.4 turned by `angle` degrees about its
// lowest corner at x = 0.8, which stands `lift` above the base's top (its first contact point at
// the base's top when lift = 0: the slave points of a face integrated at its points lie inside
// the face, so the block is let down until its first point touches). The block's bottom is the
// slave surface KF, the base's top the master GF. Node sets BASE, KTOP (the block's top), KNODES;
// element set SOIL (both bodies) of density `rho`.
struct tilted_mesh {
  std::string deck;
  mesh_ty block;
  int base_nodes = 0;
};

tilted_mesh tilted_block(const tilted_case& c, double angle, double lift, double rho) {
  const int dim = topology_dimension(c.topo);
  const std::size_t up = dim == 2 ? 1 : 2;
  const lattice3 base_cells = dim == 2 ? lattice3{8, 2, 0} : lattice3{8, 1, 2};
  const point3 base_size = dim == 2 ? point3{2.0, 0.5, 0.0} : point3{2.0, 0.25, 0.5};
  const mesh_ty base = build_block(c.topo, c.type, base_cells, box_placement(base_cells, base_size));
  const lattice3 cells = dim == 2 ? lattice3{block_cells, block_cells, 0} : lattice3{block_cells, 1, block_cells};
  const placement box = box_placement(cells, dim == 2 ? point3{width, width, 0.0} : point3{width, 0.25, width});
  const double a = angle * std::numbers::pi / 180.0;
  // Height of the first contact point of the bottom face above the corner: the corner itself for
  // points at the nodes and for linear node-to-segment faces (their points' gaps interpolate the
  // nodes' gaps), else the face's first Gauss point.
  const bool quadratic = c.topo == topology::quad8 || c.topo == topology::hex20;
  const bool nodal_gaps = !quadratic && std::string(c.pair_options) == "DISCRETISATION=NTS";
  const double gauss = quadratic ? std::sqrt(0.6) : 1.0 / std::sqrt(3.0);
  const double first = nodal_points(c) || nodal_gaps ? 0.0 : 0.5 * (1.0 - gauss) * width / block_cells;
  const double drop = lift - first * std::sin(a);
  const placement turned = [&](const lattice3& l) {
    const point3 p = box(l);
    point3 q = p;
    q[0] = 0.8 + p[0] * std::cos(a) - p[up] * std::sin(a);
    q[up] = 0.5 + drop + p[0] * std::sin(a) + p[up] * std::cos(a);
    return q;
  };
  tilted_mesh t;
  t.block = build_block(c.topo, c.type, cells, turned);
  t.base_nodes = static_cast<int>(base.nodes.size());
  const int e0 = static_cast<int>(base.elements.size());
  const side top = dim == 2 ? side::ymax : side::zmax, bottom = dim == 2 ? side::ymin : side::zmin;
  std::string slave = face_surface(t.block, bottom, "KF", e0);
  if (c.corner_faces) {
    // One surface of both sides: the sets of both, then the faces of both under one keyword.
    const std::string left = face_surface(t.block, side::xmin, "KL", e0);
    const std::size_t a = slave.find("*SURFACE"), b = left.find("*SURFACE");
    slave = slave.substr(0, a) + left.substr(0, b) + slave.substr(a) + left.substr(left.find('\n', b) + 1);
  }
  t.deck = two_meshes_text(base, t.block) + set_text("NSET", "BASE", base.nodes_on(bottom)) +
           set_text("NSET", "KTOP", shifted(t.block.nodes_on(top), t.base_nodes)) +
           set_text("NSET", "KNODES", shifted(first_positions(t.block.nodes.size()), t.base_nodes)) +
           set_text("ELSET", "SOIL", first_positions(base.elements.size() + t.block.elements.size())) +
           face_surface(base, top, "GF") + slave + elastic_soil(young, 0.0, rho) +
           "*INTERACTION, NAME=SMOOTH, MECHANICAL=PENALTY\n " + num(penalty) + "\n*CONTACT PAIR, INTERACTION=SMOOTH, " +
           c.pair_options + "\n KF, GF\n";
  return t;
}

std::string base_held(int dim) {
  std::string s = "*BOUNDARY\n";
  for (int i = 1; i <= dim; ++i) s += " BASE, U" + std::to_string(i) + ", 0.0\n";
  return s;
}

const tilted_case pressed_cases[] = {
    {"nts_quad4", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS"},
    {"nts_quad4_perturbation", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS, PERTURBATION"},
    {"nts_quad8", topology::quad8, "U8-SOLID", "DISCRETISATION=NTS"},
    {"nts_quad8_perturbation", topology::quad8, "U8-SOLID", "DISCRETISATION=NTS, PERTURBATION"},
    {"nts_hex8", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTS"},
    {"nts_hex8_perturbation", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTS, PERTURBATION"},
    // The slave surface turns round the block's lowest corner: its cell there holds two faces.
    {"nts_quad4_corner", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS", 2.0e-3, 30.0, true},
    {"nts_quad8_corner", topology::quad8, "U8-SOLID", "DISCRETISATION=NTS", 2.0e-3, 30.0, true},
    {"nts_hex8_corner", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTS", 2.0e-3, 30.0, true},
    // Segment to segment: the first point of the first segment lies nearer the corner than the
    // face's first Gauss point by which the block is let down, so the corner starts pressed into
    // the base (by about 1 mm at 20 degrees, 4 mm at 30, where the base's cells under it fold
    // under NLGEOM); a smaller settlement keeps the base's top nearly flat.
    {"sts_quad8", topology::quad8, "U8-SOLID", "DISCRETISATION=SEGMENTMORTAR", 2.0e-4, 20.0},
};

// Pressed down by a prescribed settlement of its top (held sideways there), at 5, 10, 20 and 30
// degrees, with and without NLGEOM: the base carries what the top is pressed with, and the
// sideways reaction at the top is a few thousandths of it (the base's top, pressed in under the
// corner, tilts its normal a little), where pushing along the block's face gives tan(angle), 0.09
// to 0.58 of it. The reactions are those of a balanced increment: one accepted on its
// small corrections while the corner's penalty force was still out of balance showed a sideways
// reaction of a few per cent.
TEST(ContactTilted, PressedBlockNeedsNoSidewaysHold) {
  for (const tilted_case& c : pressed_cases)
    for (const double angle : {5.0, 10.0, 20.0, 30.0})
      for (const bool nlgeom : {false, true}) {
        if (angle > c.steepest) continue;
        const std::string job = std::string("tilted_") + c.name + "_" + std::to_string(static_cast<int>(angle)) +
                                (nlgeom ? "_nlgeom" : "");
        SCOPED_TRACE(job);
        const int dim = topology_dimension(c.topo);
        const tilted_mesh t = tilted_block(c, angle, 0.0, 0.0);
        const std::string deck = t.deck + "*STEP, NAME=PRESS" + (nlgeom ? ", NLGEOM" : "") +
                                 "\n*STATIC\n 0.25, 1., 0.001, 0.25\n" + base_held(dim) + " KTOP, U1, 0.0\n" +
                                 (dim == 3 ? " KNODES, U2, 0.0\n" : "") + "*BOUNDARY, AMPLITUDE=DEFAULT\n KTOP, U" +
                                 std::to_string(dim) + ", " + num(-c.settlement) +
                                 "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=KTOP\n RF\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
        const fs::path dir = run_deck_or_throw(job, deck);
        const fs::path printed = dir / (job + "-print-out");
        const double pressed = summed_print_column(printed, "KTOP", dim);
        EXPECT_GT(std::abs(pressed), 0.1) << "the block did not press on the base";
        EXPECT_NEAR(summed_print_column(printed, "BASE", dim), -pressed, 1e-3 * std::abs(pressed));
        EXPECT_LT(std::abs(summed_print_column(printed, "KTOP", 1)), 5e-3 * std::abs(pressed));
      }
}

// Mass-weighted sums over the block's nodes at every printed time: kinetic energy and horizontal
// momentum with the masses lumped at the nodes (a quarter of each cell's mass at each of its
// four corners), and the height of the centre of mass.
struct block_motion {
  double t, kinetic, momentum, height;
};

std::vector<block_motion> block_motions(const fs::path& printed, const mesh_ty& block, int base_nodes) {
  std::vector<double> mass(block.nodes.size(), 0.0);
  for (const std::vector<int>& e : block.elements) {
    const point3 &p0 = block.nodes[static_cast<std::size_t>(e[0])], &p1 = block.nodes[static_cast<std::size_t>(e[1])],
                 &p2 = block.nodes[static_cast<std::size_t>(e[2])], &p3 = block.nodes[static_cast<std::size_t>(e[3])];
    const double area = 0.5 * std::abs((p0[0] - p2[0]) * (p1[1] - p3[1]) - (p1[0] - p3[0]) * (p0[1] - p2[1]));
    for (int k = 0; k < 4; ++k) mass[static_cast<std::size_t>(e[static_cast<std::size_t>(k)])] += density * area / 4.0;
  }
  double total = 0.0;
  for (const double m : mass) total += m;
  std::vector<block_motion> motions;
  for (std::size_t n = 0; n < block.nodes.size(); ++n) {
    const std::vector<std::vector<double>> rows =
        print_rows(printed / ("KNODES_node_" + std::to_string(static_cast<int>(n) + base_nodes + 1) + ".dat"));
    if (motions.empty())
      for (const std::vector<double>& r : rows) motions.push_back({r[0], 0.0, 0.0, 0.0});
    for (std::size_t r = 0; r < rows.size() && r < motions.size(); ++r) {
      // Time, U1 U2 U3, V1 V2 V3.
      const std::vector<double>& v = rows[r];
      motions[r].kinetic += 0.5 * mass[n] * (v[4] * v[4] + v[5] * v[5]);
      motions[r].momentum += mass[n] * v[4];
      motions[r].height += mass[n] * (block.nodes[n][1] + v[2]) / total;
    }
  }
  return motions;
}

// Dropped from 5 cm at 20 degrees onto the frictionless base, explicitly and implicitly: the
// kinetic energy never exceeds what the fall released (KE + m g (y - y0) <= 0, the rest stored in
// the bodies and the penalty; the kinetic energy of lumped masses, which a corner struck at one
// node sets ringing, may show a few hundredths more), and the block takes no horizontal momentum
// beyond a few hundredths
// of its impact momentum (the base's top, pressed in, tilts a little); pushed along its own face
// normal it gains about half the fall's energy and a third of its impact momentum sideways.
TEST(ContactTilted, DroppedBlockGainsNoEnergyAndNoSidewaysMomentum) {
  constexpr double lift = 0.05;
  const tilted_case cases[] = {
      {"nts", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS"},
      {"nts_perturbation", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS, PERTURBATION"},
      {"nts_corner", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS", 2.0e-3, 30.0, true},
  };
  for (const tilted_case& c : cases)
    for (const bool explicit_step : {true, false}) {
      if (nodal_points(c) && explicit_step) continue;
      const std::string job = std::string("tilted_drop_") + c.name + (explicit_step ? "_explicit" : "_implicit");
      SCOPED_TRACE(job);
      const tilted_mesh t = tilted_block(c, 20.0, lift, density);
      const std::string procedure = explicit_step ? "*EXPLICIT DYNAMIC\n 0.0002, 0.16\n"
                                                  : "*DYNAMIC\n 0.002, 0.16, 0.00001, 0.002\n*HHT\n";
      const std::string deck = t.deck + "*STEP, NAME=DROP, NLGEOM\n" + procedure + base_held(2) +
                               "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) +
                               ", 0.0, -1.0, 0.0\n*OUTPUT, PRINT\n*FREQUENCY=5\n*NODE OUTPUT, NSET=KNODES\n U, V\n"
                               "*END STEP\n";
      const fs::path dir = run_deck_or_throw(job, deck);
      const std::vector<block_motion> m = block_motions(dir / (job + "-print-out"), t.block, t.base_nodes);
      ASSERT_GT(m.size(), 10u);
      const double mass = density * width * width;
      const double released = mass * gravity * lift, impact = mass * std::sqrt(2.0 * gravity * lift);
      double gain = -1e30, sideways = 0.0, lowest = m.front().height;
      for (const block_motion& r : m) {
        gain = std::max(gain, r.kinetic + mass * gravity * (r.height - m.front().height));
        sideways = std::max(sideways, std::abs(r.momentum));
        lowest = std::min(lowest, r.height);
      }
      EXPECT_LT(lowest, m.front().height - lift) << "the block never reached the base";
      EXPECT_LT(gain, 0.05 * released);
      EXPECT_LT(sideways, 0.05 * impact);
    }
}


// A block resting at zero gap on a held one, under its weight, in a dynamic step that starts with
// the solves of its initial velocities and accelerations (*DYNAMIC, INITIAL): those solves take
// the mass alone, which carries every node, also where the contact does not, with every element
// kind and both node-to-segment and node-to-node contact. The block then falls onto the contact
// and rests on it: its bottom never sinks into the lower block by more than a few times the
// penetration of its weight.
TEST(ContactDynamicStart, InitialAccelerationsOfABlockOnTheContact) {
  struct start_case {
    const char* name;
    topology topo;
    const char* type;
    lattice3 cells;
  };
  const start_case cases[] = {
      {"quad4", topology::quad4, "U4-SOLID", {2, 1, 0}},      {"quad8", topology::quad8, "U8-SOLID", {2, 1, 0}},
      {"tri6", topology::tri6, "U6-SOLID", {2, 1, 0}},        {"hex8", topology::hex8, "U8-SOLID-3D", {2, 2, 1}},
      {"hex20", topology::hex20, "U20-SOLID", {1, 1, 1}},     {"tet4", topology::tet4, "U4-SOLID-3D", {2, 2, 1}},
      {"tet10", topology::tet10, "U10-SOLID-3D", {1, 1, 1}},
  };
  constexpr double weight = density * gravity;  // per unit area of the unit block
  for (const start_case& c : cases)
    for (const char* discretisation : {"NTS", "NTN"}) {
      const std::string job = std::string("dynamic_start_") + c.name + "_" + discretisation;
      SCOPED_TRACE(job);
      const int dim = topology_dimension(c.topo);
      const stacked_blocks b = stack(c.topo, c.type, c.cells, 0.0);
      std::string deck = b.deck + set_text("NSET", "SLAVES", b.upper_bottom) + elastic_soil(young, 0.0, density) +
                         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) +
                         "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation +
                         "\n UPPER, LOWER\n*STEP, NAME=FALL\n*DYNAMIC, INITIAL\n 0.002, 0.02, 0.0001, 0.002\n*HHT\n"
                         "*BOUNDARY\n";
      for (int i = 1; i <= dim; ++i) deck += " LOWER_NODES, U" + std::to_string(i) + ", 0.0\n";
      deck += " XMIN, U1, 0.0\n";
      if (dim == 3) deck += " YMIN, U2, 0.0\n";
      deck += std::string("*BODYFORCE, INSTANT\n SOIL, GRAV, ") + num(gravity) + (dim == 2 ? ", 0., -1., 0.\n" : ", 0., 0., -1.\n") +
              "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=SLAVES\n U\n*END STEP\n";
      const fs::path dir = run_deck_or_throw(job, deck);
      for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
        const std::vector<double> row = last_print_row(entry.path());
        EXPECT_GT(row[static_cast<std::size_t>(dim)], -5.0 * weight / penalty) << entry.path().filename();
        EXPECT_LT(row[static_cast<std::size_t>(dim)], 0.0) << entry.path().filename();
      }
    }
}

}  // namespace
}  // namespace radide::verify
