// *SURFACE blocks: element-based surfaces (element set and face label per line, expanded into
// element faces once the input is complete) and node-based surfaces (every element face whose
// nodes all lie in a node set).
#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "input/readers.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Reads surface definitions and turns them into lists of element faces with their node labels. An
// element-based line is only checked and stored by read_surface as a set name and a face label;
// expand_element_surfaces later resolves these pairs, when set members can be used as indexes into
// element.no. A node-based line is expanded at once by add_node_set_faces. Both paths append to
// the same lists of the surface, where face_elements and face_numbers stay parallel and face_nodes
// holds the node labels one face after another.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Node-based data line: the faces of every element whose nodes all lie in the node set. Element
// node lists and set members hold node labels while the deck is read.
void add_node_set_faces(surface_obj& surface, const set_ty& set, int n_elements) {
  // Hashing the set once keeps each node test below cheap, since every node of every element is
  // looked up.
  const std::unordered_set<int> members(set.members.begin(), set.members.end());
  std::vector<char> in_set;
  for (int e = 0; e < n_elements; ++e) {
    const element_base_ty& el = element.no[at(e)];
    // A negative type cannot be used for the type lookup on the next line, so such an entry is
    // skipped together with those that have no label.
    if (el.label == 0 || el.itype < 0) continue;
    const element_type_ty& type = element_type_of(el.itype);
    // The buffer is reused between elements, so its flags must be cleared and its size fitted to
    // the new node list.
    in_set.assign(el.nodes.size(), 0);
    int k = 0;
    for (std::size_t n = 0; n < el.nodes.size(); ++n)
      if (members.count(el.nodes[n]) != 0) {
        in_set[n] = 1;
        ++k;
      }
    // Fewer matching nodes than one face has cannot cover a face: with 4-node faces, 3 matches
    // skip the element before its face table is fetched. The test for 0 also drops elements of
    // types whose face node count is 0.
    if (k < type.nnodes_face || k == 0) continue;
    const fem::face_table faces = fem::element_face_nodes(type.shape, type.nnodes_face);
    for (int f = 1; f <= faces.nfaces; ++f) {
      bool all = true;
      for (int j = 0; j < faces.nnodes_face && all; ++j) {
        const int local = faces.node(f, j);
        // The bound is tested first, so a local number beyond the element's node list counts as
        // not in the set and in_set is not read there.
        all = local < static_cast<int>(el.nodes.size()) && in_set[at(local)] != 0;
      }
      if (!all) continue;
      // The element is stored as its zero-based position, the face as a number starting at 1.
      surface.face_elements.push_back(e);
      surface.face_numbers.push_back(f);
      for (int j = 0; j < faces.nnodes_face; ++j) surface.face_nodes.push_back(el.nodes[at(faces.node(f, j))]);
    }
  }
}

// Face number of a face label "S1" .. "S6" or "F1" .. "F6" (blanks around it ignored); 0 for any
// other text.
int face_of_label(std::string_view label) {
  label = trim(label);
  // The length is tested first, which makes both character reads valid. Letters are matched in
  // upper case only; "S3" gives 3 from '3' - '0'.
  if (label.size() != 2 || (label[0] != 'S' && label[0] != 'F') || label[1] < '1' || label[1] > '6') return 0;
  return label[1] - '0';
}

}  // namespace

// Surfaces that already have faces are skipped, so a second call does not append the same faces
// again.
void expand_element_surfaces() {
  for (surface_obj& surface : contact.surfaces) {
    if (surface.node_based != 0 || !surface.face_elements.empty()) continue;
    for (std::size_t j = 0; j < surface.elset_names.size(); ++j) {
      const set_ty* set = nullptr;
      // The first set of that name wins when several share it.
      for (const set_ty& s : mdb.elsets)
        if (s.name == surface.elset_names[j]) {
          set = &s;
          break;
        }
      // This call must not return, because set is dereferenced below.
      if (!set)
        report_error("Element set " + surface.elset_names[j] + " in surface " + surface.name + " is not defined");
      const int face = face_of_label(surface.face_names[j]);
      for (const int e : set->members) {
        // Members are used here as positions in element.no, not as labels, so the range is checked
        // before indexing.
        if (e < 0 || e >= static_cast<int>(element.no.size()))
          report_error("Could not find the elements in surface definition of surface " + surface.name +
                       ". Make sure to define the elset correctly.");
        const element_base_ty& el = element.no[at(e)];
        surface.face_elements.push_back(e);
        surface.face_numbers.push_back(face);
        const element_type_ty& type = element_type_of(el.itype);
        const fem::face_table faces = fem::element_face_nodes(type.shape, type.nnodes_face);
        if (face > faces.nfaces) continue;  // the load checks name the face the element lacks
        for (int b = 0; b < faces.nnodes_face; ++b) {
          const int local = faces.node(face, b);
          // A face node that the element's own list does not reach is recorded as -1, which keeps
          // the node count of the face complete.
          surface.face_nodes.push_back(local < static_cast<int>(el.nodes.size()) ? el.nodes[at(local)] : -1);
        }
      }
    }
  }
}

// The surface being read is the last one counted, so st.n_surfaces must already include it on
// entry.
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
    const std::string text(deck.current().text);
    // An asterisk anywhere in the line ends the block, not just one at its start; deck.back()
    // after the loop then returns that line for the next reader.
    if (text.find('*') != std::string::npos) break;
    if (!node_based) {
      if (count_fields(text) != 2)
        deck_error(deck.where(), "The *SURFACE defintion has to include Elsets and their corresponding face number "
                                 "(ELSET,FACE) such that each new line contains only one new included element set");
      // The check for two fields comes first, so that a comma is there to split at: "TOP,S2" gives
      // the set TOP and the face S2.
      const std::size_t comma = text.find(',');
      const std::string elset = text.substr(0, comma);
      const std::string face = text.substr(comma + 1);
      if (face_of_label(face) == 0)
        deck_error(deck.where(), "The face " + face + " of element set " + elset + " in surface " + surface.name +
                                     " is not one of S1 to S6 (or F1 to F6)");
      bool found = false;
      // Just the sets read so far are searched, so an element set must be defined before the
      // surface that names it.
      for (int i = 0; i < st.n_elsets && !found; ++i) found = mdb.elsets[at(i)].name == elset;
      if (!found)
        deck_error(deck.where(), "Element set " + elset + " in surface " + surface.name + " is not defined");
      surface.elset_names.push_back(elset);
      surface.face_names.push_back(face);
    } else {
      if (st.inside_instance != 0 && mdb.n_parts >= 1)
        deck_error(deck.where(), "The definition of surface " + surface.name + " is inside of an instance. However, " +
                                     "this is not valid. Define the surface outside of the assembly.");
      // This mark makes expand_element_surfaces pass over the surface even if no face was found.
      surface.node_based = 1;
      const set_ty* set = nullptr;
      // The whole line is compared with the set name, so a line names one node set.
      for (int i = 0; i < st.n_nsets && !set; ++i)
        if (mdb.nsets[at(i)].name == text) set = &mdb.nsets[at(i)];
      if (!set) deck_error(deck.where(), "Node set " + text + " in surface " + surface.name + " is not defined");
      // Each line is matched on its own: a face whose nodes are split between two sets is not
      // found, while a face lying in both is appended twice.
      add_node_set_faces(surface, *set, st.n_elements);
    }
  }
  deck.back();
}

}  // namespace radide
