// Conversion of 20-node and 8-node hexahedra into 27-node hexahedra (element option BI-QUADRATIC
// or P-REFINEMENT): every element gets its 27-node type, the missing mid-edge, face-centre and
// centre nodes are created (a node on a face or edge shared with an earlier element is taken
// over from it), and node sets that cover a whole element or element face receive the new
// nodes. The created nodes follow the deck's nodes in mdb.nodes, ahead of the rigid-body
// reference nodes; their coordinates are set after the database completion
// (coords_additional_nodes).
#pragma once
#include <array>

namespace radide {

// Local nodes (0-based) of the six faces of the 27-node hexahedron: four corners in order
// around the face, the four mid-edge nodes (entry 4 + k between corners k and k + 1, entry 7
// between corners 3 and 0) and the face centre.
extern const std::array<std::array<int, 9>, 6> hex27_face_nodes;

// Carries out the conversion on mdb and element; nothing happens when mdb.n_converted_elements
// is below 1. Stops naming the type when an element's type has no 27-node counterpart.
void add_nodes();

}  // namespace radide
