/*
 * Builds the deck text of two unit blocks, one on the other, for contact cases. Each block is
 * meshed on its own with positions from 0; the text then joins them, and whatever refers to the
 * upper block is moved on by the node or element count of the lower one. Sides are found on each
 * mesh's lattice, so sinking the upper block into the lower does not change which nodes and faces
 * are picked.
 */
#include "verification/contact_decks.h"

#include <cstddef>

namespace radide::verify {

stacked_blocks stack(topology topo, const std::string& type, lattice3 cells, double overlap) {
  return stack(topo, type, cells, overlap, cells);
}

stacked_blocks stack(topology topo, const std::string& type, lattice3 cells, double overlap, lattice3 upper_cells) {
  const int ndim = topology_dimension(topo);
  const std::size_t up = static_cast<std::size_t>(ndim - 1);  // the vertical axis
  point3 length{1.0, 1.0, 1.0};
  const mesh_ty lower = build_block(topo, type, cells, box_placement(cells, length));
  const placement base = box_placement(cells, length);
  const placement upper_base = box_placement(upper_cells, length);
  // Lifted by the lower block's height less the overlap: 0.1 puts its bottom at 0.9. Only the
  // coordinates move; the lattice still starts at 0.
  const mesh_ty upper = build_block(topo, type, upper_cells, [&](const lattice3& l) {
    point3 x = upper_base(l);
    x[up] += 1.0 - overlap;
    return x;
  });
  // These offsets must equal those used in two_meshes_text, or the sets would name nodes and
  // elements of the wrong block.
  const int n0 = static_cast<int>(lower.nodes.size());
  const int e0 = static_cast<int>(lower.elements.size());
  const side bottom = ndim == 2 ? side::ymin : side::zmin;
  const side top = ndim == 2 ? side::ymax : side::zmax;

  stacked_blocks s;
  std::string& d = s.deck;
  d = two_meshes_text(lower, upper);
  const auto both = [&](side sd) {
    std::vector<int> v = lower.nodes_on(sd);
    const std::vector<int> u = shifted(upper.nodes_on(sd), n0);
    v.insert(v.end(), u.begin(), u.end());
    return v;
  };
  d += set_text("NSET", "XMIN", both(side::xmin));
  if (ndim == 3) d += set_text("NSET", "YMIN", both(side::ymin));
  d += set_text("NSET", "BASE", lower.nodes_on(bottom));
  d += set_text("NSET", "LOWER_NODES", first_positions(lower.nodes.size()));
  d += set_text("NSET", "UPPER_NODES", shifted(first_positions(upper.nodes.size()), n0));
  d += set_text("NSET", "TOP_NODES", shifted(upper.nodes_on(top), n0));
  d += set_text("NSET", "ALL", first_positions(lower.nodes.size() + upper.nodes.size()));
  d += set_text("ELSET", "SOIL", first_positions(lower.elements.size() + upper.elements.size()));

  // Surfaces: the upper block's bottom (slave) and the lower block's top (master), one element
  // set per face number; the load on the upper block's top. The top and the side at x = 0 have
  // one face number each on these meshes.
  d += face_surface(lower, top, "LOWER") + face_surface(upper, bottom, "UPPER", e0);
  for (const auto& [face, elements] : upper.faces_on(top)) d += set_text("ELSET", "TOP", shifted(elements, e0));
  for (const auto& [face, elements] : upper.faces_on(side::xmin)) {
    d += set_text("ELSET", "LEFT", shifted(elements, e0));
    s.left_face = face;
  }
  // Kept as 0-based positions, whereas set_text writes each one as position + 1.
  s.upper_bottom = shifted(upper.nodes_on(bottom), n0);
  s.lower_top = lower.nodes_on(top);
  return s;
}

}  // namespace radide::verify
