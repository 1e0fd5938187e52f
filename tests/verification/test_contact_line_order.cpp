// The order of a deck's element lines is not part of the model: a block pressed onto a base and
// pushed along it gives the same displacements, reactions and contact stresses (on the slave and
// on the master nodes) whether its elements are listed in mesh order, reversed or shuffled. The
// block's cells (0.1) do not match the base's (0.25) and it stands a little tilted, so its slave
// nodes stand off their master nodes along the faces and several share one master node; in the
// second set its nodes stand halfway between master nodes, at equal distances from two of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

struct order_case {
  const char* name;
  topology topo;
  const char* type;
  const char* pair_options;
  bool friction = true;
  double block_width = 0.4;  // four cells
  double corner_x = 0.8;     // of the block's first bottom corner; the base's nodes stand every 0.25
  double angle = 0.2;        // degrees
};

// Base (2 x 0.5, 8 x 2 cells; in 3D 2 x 1 x 0.5, 8 x 4 x 2) held at its bottom, and the block of four
// cells a side turned by `angle` about its first bottom corner, which stands on the base's top.
// Node sets BASE, KTOP, KNODES (the block), CNODES (both contact surfaces).
std::string pressed_block(const order_case& c) {
  const int dim = topology_dimension(c.topo);
  const std::size_t up = dim == 2 ? 1 : 2;
  const lattice3 base_cells = dim == 2 ? lattice3{8, 2, 0} : lattice3{8, 4, 2};
  const mesh_ty base = build_block(c.topo, c.type, base_cells,
                                   box_placement(base_cells, dim == 2 ? point3{2.0, 0.5, 0.0} : point3{2.0, 1.0, 0.5}));
  const lattice3 cells = dim == 2 ? lattice3{4, 4, 0} : lattice3{4, 2, 4};
  const double w = c.block_width;
  const placement box = box_placement(cells, dim == 2 ? point3{w, w, 0.0} : point3{w, 0.5, w});
  const double a = c.angle * std::numbers::pi / 180.0;
  const placement turned = [&](const lattice3& l) {
    point3 p = box(l);
    point3 q = p;
    q[0] = c.corner_x + p[0] * std::cos(a) - p[up] * std::sin(a);
    if (dim == 3) q[1] = 0.25 + p[1];
    q[up] = 0.5 + p[0] * std::sin(a) + p[up] * std::cos(a);
    return q;
  };
  const mesh_ty block = build_block(c.topo, c.type, cells, turned);
  const int n0 = static_cast<int>(base.nodes.size()), e0 = static_cast<int>(base.elements.size());
  const side top = dim == 2 ? side::ymax : side::zmax, bottom = dim == 2 ? side::ymin : side::zmin;
  std::vector<int> contact_nodes = base.nodes_on(top);
  for (const int k : shifted(block.nodes_on(bottom), n0)) contact_nodes.push_back(k);
  std::string deck = two_meshes_text(base, block) + set_text("NSET", "BASE", base.nodes_on(bottom)) +
                     set_text("NSET", "KTOP", shifted(block.nodes_on(top), n0)) +
                     set_text("NSET", "KNODES", shifted(first_positions(block.nodes.size()), n0)) +
                     set_text("NSET", "CNODES", contact_nodes) +
                     set_text("ELSET", "SOIL", first_positions(base.elements.size() + block.elements.size())) +
                     face_surface(base, top, "GF") + face_surface(block, bottom, "KF", e0) +
                     elastic_soil(1.0e4, 0.2, 2.0) + "*INTERACTION, NAME=IA, MECHANICAL=PENALTY\n 1.0E6\n";
  if (c.friction) deck += "*FRICTION, MODEL=MC\n 1.0E5, 0.3, 0., 0.\n";
  deck += std::string("*CONTACT PAIR, INTERACTION=IA, ") + c.pair_options + "\n KF, GF\n";
  // Pressed down and, with friction, pushed along the base: the block slides.
  deck += "*STEP, NAME=PRESS\n*STATIC\n 0.25, 1., 1e-4, 0.25\n*CONTROLS, U, MODIFY\n 1e-8, 1e-8, 1e-8, 1e-12, 1e-12\n";
  deck += "*BOUNDARY\n";
  for (int i = 1; i <= dim; ++i) deck += " BASE, U" + std::to_string(i) + ", 0.\n";
  deck += "*BOUNDARY, AMPLITUDE=DEFAULT\n KTOP, U1, " + num(c.friction ? 0.004 : 0.0) + "\n";
  if (dim == 3) deck += " KTOP, U2, 0.\n";
  deck += " KTOP, U" + std::to_string(dim) + ", -0.002\n";
  deck += "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=KNODES\n U\n*NODE OUTPUT, NSET=CNODES\n U, CONTACT\n"
          "*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
  return deck;
}

// The deck with the data lines of its *ELEMENT block reversed (seed 0) or shuffled.
std::string reordered_elements(const std::string& deck, unsigned seed) {
  std::istringstream in(deck);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].rfind("*ELEMENT", 0) != 0) ++first;
  std::size_t last = ++first;
  while (last < lines.size() && !lines[last].starts_with("*")) ++last;
  const auto b = lines.begin() + static_cast<std::ptrdiff_t>(first), e = lines.begin() + static_cast<std::ptrdiff_t>(last);
  if (seed == 0) std::reverse(b, e);
  else std::shuffle(b, e, std::mt19937(seed));
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Every value of every print file of one run against those of another, to the rounding of the
// printed digits (a stress that is zero by symmetry is left with rounding noise of 1e-10).
void expect_same_prints(const fs::path& a, const fs::path& b) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(a)) {
    const fs::path other = b / entry.path().filename();
    ASSERT_TRUE(fs::exists(other)) << other;
    const auto ra = print_rows(entry.path()), rb = print_rows(other);
    ASSERT_EQ(ra.size(), rb.size()) << entry.path().filename();
    for (std::size_t r = 0; r < ra.size(); ++r) {
      ASSERT_EQ(ra[r].size(), rb[r].size());
      for (std::size_t k = 0; k < ra[r].size(); ++k)
        EXPECT_NEAR(ra[r][k], rb[r][k], 1e-5 * std::abs(ra[r][k]) + 1e-8)
            << entry.path().filename() << " row " << r << " column " << k;
    }
    ++files;
  }
  EXPECT_GT(files, 10);
}

const order_case cases[] = {
    {"ntn_quad4", topology::quad4, "U4-SOLID", "DISCRETISATION=NTN"},
    {"ntn_quad4_frictionless", topology::quad4, "U4-SOLID", "DISCRETISATION=NTN", false},
    {"ntn_quad8", topology::quad8, "U8-SOLID", "DISCRETISATION=NTN"},
    {"ntn_hex8", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTN"},
    {"nts_quad4", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS"},
    {"nts_quad4_perturbation", topology::quad4, "U4-SOLID", "DISCRETISATION=NTS, PERTURBATION"},
    {"nts_quad8_perturbation", topology::quad8, "U8-SOLID", "DISCRETISATION=NTS, PERTURBATION"},
    {"nts_quad8", topology::quad8, "U8-SOLID", "DISCRETISATION=NTS"},
    {"nts_hex8", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTS"},
    // Cells of 0.125 from x = 0.875: every other slave node halfway between two master nodes.
    {"ntn_quad4_halfway", topology::quad4, "U4-SOLID", "DISCRETISATION=NTN", true, 0.5, 0.875, 0.0},
    {"ntn_hex8_halfway", topology::hex8, "U8-SOLID-3D", "DISCRETISATION=NTN", true, 0.5, 0.875, 0.0},
};

TEST(ContactLineOrder, ElementLinesInAnyOrderGiveOneAnswer) {
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deck = pressed_block(c);
    const std::string job = std::string("order_") + c.name;
    const fs::path natural = run_deck_or_throw(job, deck) / (job + "-print-out");
    for (const unsigned seed : {0u, 7u}) {
      const std::string other = job + (seed == 0 ? "_reversed" : "_shuffled");
      SCOPED_TRACE(other);
      const fs::path printed = run_deck_or_throw(other, reordered_elements(deck, seed)) / (other + "-print-out");
      expect_same_prints(natural, printed);
    }
  }
}

}  // namespace
}  // namespace radide::verify
