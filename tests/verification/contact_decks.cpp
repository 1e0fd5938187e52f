#include "verification/contact_decks.h"

#include <cstddef>

namespace radide::verify {

stacked_blocks stack(topology topo, const std::string& type, lattice3 cells, double overlap) {
  const int ndim = topology_dimension(topo);
  const std::size_t up = static_cast<std::size_t>(ndim - 1);  // the vertical axis
  point3 length{1.0, 1.0, 1.0};
  const mesh_ty lower = build_block(topo, type, cells, box_placement(cells, length));
  const placement base = box_placement(cells, length);
  const mesh_ty upper = build_block(topo, type, cells, [&](const lattice3& l) {
    point3 x = base(l);
    x[up] += 1.0 - overlap;
    return x;
  });
  const int n0 = static_cast<int>(lower.nodes.size());
  const int e0 = static_cast<int>(lower.elements.size());
  const side bottom = ndim == 2 ? side::ymin : side::zmin;
  const side top = ndim == 2 ? side::ymax : side::zmax;

  stacked_blocks s;
  std::string& d = s.deck;
  d = "*NODE\n";
  const auto write_nodes = [&](const mesh_ty& m, int offset) {
    for (std::size_t p = 0; p < m.nodes.size(); ++p) {
      d += " " + std::to_string(static_cast<int>(p) + offset + 1);
      for (std::size_t a = 0; a < up + 1; ++a) d += ", " + num(m.nodes[p][a]);
      d += "\n";
    }
  };
  write_nodes(lower, 0);
  write_nodes(upper, n0);
  d += "*ELEMENT, TYPE=" + type + "\n";
  const auto write_elements = [&](const mesh_ty& m, int node_offset, int offset) {
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      d += " " + std::to_string(static_cast<int>(e) + offset + 1);
      for (const int n : m.elements[e]) d += ", " + std::to_string(n + node_offset + 1);
      d += "\n";
    }
  };
  write_elements(lower, 0, 0);
  write_elements(upper, n0, e0);

  const auto shifted = [](std::vector<int> v, int offset) {
    for (int& x : v) x += offset;
    return v;
  };
  const auto both = [&](side sd) {
    std::vector<int> v = lower.nodes_on(sd);
    const std::vector<int> u = shifted(upper.nodes_on(sd), n0);
    v.insert(v.end(), u.begin(), u.end());
    return v;
  };
  d += set_text("NSET", "XMIN", both(side::xmin));
  if (ndim == 3) d += set_text("NSET", "YMIN", both(side::ymin));
  d += set_text("NSET", "BASE", lower.nodes_on(bottom));
  std::vector<int> lower_nodes(static_cast<std::size_t>(n0));
  for (std::size_t p = 0; p < lower_nodes.size(); ++p) lower_nodes[p] = static_cast<int>(p);
  d += set_text("NSET", "LOWER_NODES", lower_nodes);
  std::vector<int> upper_nodes(upper.nodes.size());
  for (std::size_t p = 0; p < upper_nodes.size(); ++p) upper_nodes[p] = n0 + static_cast<int>(p);
  d += set_text("NSET", "UPPER_NODES", upper_nodes);
  d += set_text("NSET", "TOP_NODES", shifted(upper.nodes_on(top), n0));
  std::vector<int> all(static_cast<std::size_t>(n0) + upper.nodes.size()), soil(static_cast<std::size_t>(e0) + upper.elements.size());
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<int>(p);
  for (std::size_t e = 0; e < soil.size(); ++e) soil[e] = static_cast<int>(e);
  d += set_text("NSET", "ALL", all);
  d += set_text("ELSET", "SOIL", soil);

  // Surfaces: the upper block's bottom (slave) and the lower block's top (master), one element
  // set per face number; the load on the upper block's top.
  std::string lower_surface = "*SURFACE, NAME=LOWER\n", upper_surface = "*SURFACE, NAME=UPPER\n";
  for (const auto& [face, elements] : lower.faces_on(top)) {
    d += set_text("ELSET", "LOWER_F" + std::to_string(face), elements);
    lower_surface += " LOWER_F" + std::to_string(face) + ", S" + std::to_string(face) + "\n";
  }
  for (const auto& [face, elements] : upper.faces_on(bottom)) {
    d += set_text("ELSET", "UPPER_F" + std::to_string(face), shifted(elements, e0));
    upper_surface += " UPPER_F" + std::to_string(face) + ", S" + std::to_string(face) + "\n";
  }
  for (const auto& [face, elements] : upper.faces_on(top)) d += set_text("ELSET", "TOP", shifted(elements, e0));
  // The upper block's side at x = 0 (one face number on these meshes).
  for (const auto& [face, elements] : upper.faces_on(side::xmin)) {
    d += set_text("ELSET", "LEFT", shifted(elements, e0));
    s.left_face = face;
  }
  d += lower_surface + upper_surface;
  s.upper_bottom = shifted(upper.nodes_on(bottom), n0);
  s.lower_top = lower.nodes_on(top);
  return s;
}

}  // namespace radide::verify
