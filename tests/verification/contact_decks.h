// Decks of two blocks stacked on one another for the contact verification cases.
#pragma once
#include <string>
#include <vector>

#include "verification/mesh_builder.h"

namespace radide::verify {

// Two blocks of the same cells, the upper one `overlap` lower than the top of the lower one:
// node and element labels of the upper block follow those of the lower block.
// Node sets XMIN (both blocks), YMIN (3D, both blocks), BASE (the lower block's bottom),
// LOWER_NODES, UPPER_NODES, TOP_NODES (the upper block's top) and ALL; element sets SOIL, TOP (the
// upper block's top cells), LEFT and one per face number of the contact faces; the surfaces LOWER
// (the lower block's top) and UPPER (the upper block's bottom).
struct stacked_blocks {
  std::string deck;                 // *NODE, *ELEMENT and the sets
  std::vector<int> upper_bottom;    // positions of the upper block's bottom nodes
  std::vector<int> lower_top;       // and of the lower block's top nodes
  int left_face = 0;                // face number of the upper block's side x = 0 (element set LEFT)
};

stacked_blocks stack(topology topo, const std::string& type, lattice3 cells, double overlap);
// The same with the upper block meshed in `upper_cells` (faces whose nodes do not match).
stacked_blocks stack(topology topo, const std::string& type, lattice3 cells, double overlap, lattice3 upper_cells);

}  // namespace radide::verify
