// *SURFACE blocks: element-based surfaces (element set and face label per line) and node-based
// surfaces (every element face whose nodes all lie in a node set).
#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Local node numbers (1-based) of the faces of an element shape, one row per face, corners first
// (in the face's corner order), then the mid-side nodes, then the face centre. A row holds the
// first `nnodes_face` entries.
constexpr int quad_faces[4][3] = {{1, 2, 5}, {2, 3, 6}, {3, 4, 7}, {4, 1, 8}};
constexpr int tri_faces[3][3] = {{1, 2, 4}, {2, 3, 5}, {3, 1, 6}};
constexpr int hex_faces[6][9] = {{4, 3, 2, 1, 11, 10, 9, 12, 25}, {5, 6, 7, 8, 13, 14, 15, 16, 26},
                                 {1, 2, 6, 5, 9, 18, 13, 17, 23},  {2, 3, 7, 6, 10, 19, 14, 18, 22},
                                 {3, 4, 8, 7, 11, 20, 15, 19, 24}, {4, 1, 5, 8, 12, 17, 16, 20, 21}};
constexpr int tet_faces[4][6] = {{1, 2, 3, 5, 6, 7}, {1, 2, 4, 5, 9, 8}, {2, 3, 4, 6, 10, 9}, {3, 1, 4, 7, 8, 10}};

// Face table of a shape for `nnodes_face` nodes per face: rows of local node numbers.
std::vector<std::vector<int>> face_table(const std::string& shape, int nnodes_face) {
  auto rows = [&](auto const& table, std::initializer_list<int> allowed) {
    if (std::find(allowed.begin(), allowed.end(), nnodes_face) == allowed.end())
      report_error("No face table for " + std::to_string(nnodes_face) + " nodes per face of a " + shape +
                   " element");
    std::vector<std::vector<int>> t;
    for (const auto& row : table) t.emplace_back(row, row + nnodes_face);
    return t;
  };
  if (shape == "rectangular") return rows(quad_faces, {2, 3});
  if (shape == "triangular") return rows(tri_faces, {2, 3});
  if (shape == "hexahedral") return rows(hex_faces, {4, 8, 9});
  if (shape == "tetrahedral") return rows(tet_faces, {3, 6});
  report_error("No face table for elements of the shape " + shape);
}

// Node-based data line: the faces of every element whose nodes all lie in the node set. Element
// node lists and set members hold node labels while the deck is read.
void add_node_set_faces(surface_obj& surface, const set_ty& set, int n_elements) {
  const std::unordered_set<int> members(set.members.begin(), set.members.end());
  std::vector<char> in_set;
  for (int e = 0; e < n_elements; ++e) {
    const element_base_ty& el = element.no[at(e)];
    if (el.label == 0 || el.itype < 0) continue;
    const element_type_ty& type = element_type_of(el.itype);
    in_set.assign(el.nodes.size(), 0);
    int k = 0;
    for (std::size_t n = 0; n < el.nodes.size(); ++n)
      if (members.count(el.nodes[n]) != 0) {
        in_set[n] = 1;
        ++k;
      }
    if (k < type.nnodes_face || k == 0) continue;
    const auto faces = face_table(std::string(shape_name(type.shape)), type.nnodes_face);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const std::vector<int>& face = faces[f];
      const bool all = std::all_of(face.begin(), face.end(), [&](int local) {
        return local <= static_cast<int>(el.nodes.size()) && in_set[at(local - 1)] != 0;
      });
      if (!all) continue;
      surface.face_elements.push_back(e);
      surface.face_numbers.push_back(static_cast<int>(f) + 1);
      for (int local : face) surface.face_nodes.push_back(el.nodes[at(local - 1)]);
    }
  }
}

}  // namespace

void read_surface(deck_cursor& deck, keyword_line& kw, input_state& st) {
  surface_obj& surface = contact.surfaces[at(st.n_surfaces - 1)];
  surface.node_based = 0;
  const auto name = kw.take("NAME");
  const auto type = kw.take("TYPE");
  kw.take("INSTANCE");  // accepted, not used
  if (!name) deck_error(deck.where(), "The *SURFACE definition has to include the definition of the surface name, e.g. *SURFACE, NAME=");
  kw.require_all_taken();
  surface.name = *name;
  bool node_based = false;
  if (type && *type == "NODE") node_based = true;
  else if (type && *type != "ELEMENT")
    deck_error(deck.where(), "The *SURFACE definition with the name " + surface.name + " has an unrecognized type: " + *type);

  while (deck.next()) {
    const std::string& text = deck.current().text;
    if (text.find('*') != std::string::npos) break;
    if (!node_based) {
      if (count_fields(text) != 2)
        deck_error(deck.where(), "The *SURFACE defintion has to include Elsets and their corresponding face number "
                                 "(ELSET,FACE) such that each new line contains only one new included element set");
      const std::size_t comma = text.find(',');
      const std::string elset = text.substr(0, comma);
      const std::string face = text.substr(comma + 1);
      bool found = false;
      for (int i = 0; i < st.n_elsets && !found; ++i) found = mdb.elsets[at(i)].name == elset;
      if (!found)
        deck_error(deck.where(), "Element set " + elset + " in surface " + surface.name + " is not defined");
      surface.elset_names.push_back(elset);
      surface.face_names.push_back(face);
    } else {
      if (st.inside_instance != 0 && mdb.n_parts >= 1)
        deck_error(deck.where(), "The definition of surface " + surface.name + " is inside of an instance. However, " +
                                     "this is not valid. Define the surface outside of the assembly.");
      surface.node_based = 1;
      const set_ty* set = nullptr;
      for (int i = 0; i < st.n_nsets && !set; ++i)
        if (mdb.nsets[at(i)].name == text) set = &mdb.nsets[at(i)];
      if (!set) deck_error(deck.where(), "Node set " + text + " in surface " + surface.name + " is not defined");
      add_node_set_faces(surface, *set, st.n_elements);
    }
  }
  deck.back();
}

}  // namespace radide
