#include "database/extra_nodes_27.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"

namespace radide {

const std::array<std::array<int, 9>, 6> hex27_face_nodes = {{
    {3, 2, 1, 0, 10, 9, 8, 11, 24},
    {4, 5, 6, 7, 12, 13, 14, 15, 25},
    {0, 1, 5, 4, 8, 17, 12, 16, 22},
    {1, 2, 6, 5, 9, 18, 13, 17, 21},
    {2, 3, 7, 6, 10, 19, 14, 18, 23},
    {3, 0, 4, 7, 11, 16, 15, 19, 20},
}};

namespace {

bool contains(const std::vector<int>& list, std::size_t n, int value) {
  return std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size())), value) !=
         list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size()));
}

int local_index(const std::vector<int>& list, int value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Position on a face row of a local node, -1 when the node is not on the face.
int row_position(const std::array<int, 9>& row, int local) {
  for (int k = 0; k < 9; ++k)
    if (row[static_cast<std::size_t>(k)] == local) return k;
  return -1;
}

// The face and row position (the larger of the two) of the edge between local corners or nodes
// a and b: the first face on whose row both occur next to each other among the first four entries
// (corners) or at the base positions. Returns the local mid-edge node, -1 when none.
int mid_edge_node(int a, int b) {
  for (const auto& row : hex27_face_nodes) {
    const int pa = row_position(row, a), pb = row_position(row, b);
    if (pa < 0 || pb < 0 || pa > 3 || pb > 3) continue;
    const int lo = std::min(pa, pb), hi = std::max(pa, pb);
    if (hi - lo == 1) return row[static_cast<std::size_t>(hi + 3)];
    if (lo == 0 && hi == 3) return row[7];  // edge between the fourth and the first corner
  }
  return -1;
}

}  // namespace

void add_nodes() {
  model_database& m = mdb;
  if (m.n_converted_elements < 1) return;
  const int n_input = m.n_nodes_input;
  const int n_reserved = m.n_nodes;  // deck nodes + room for created nodes + reference nodes
  const int n_rigid = m.n_rigid_nodes;
  const int n_added = m.n_added_per_element;
  int label_max = 0;
  for (int i = 0; i < n_input; ++i) label_max = std::max(label_max, m.nodes[static_cast<std::size_t>(i)].label);

  std::vector<node_ty> created;  // the created nodes, in creation order
  std::vector<int> slots, neighbours, shared_faces;
  const int n_el = static_cast<int>(element.no.size());
  for (int i = 0; i < n_el; ++i) {
    element_base_ty& el = element.no[static_cast<std::size_t>(i)];
    const element_type_ty& type = element_type_of(el.itype);
    const int to = type.hex27_counterpart;
    if (to < 0 || (type.nnodes != 8 && type.nnodes != 20))
      report_error("The element type " + type.name + " of element " + std::to_string(el.label) +
                   " cannot be converted into a 27-node hexahedron (BI-QUADRATIC, P-REFINEMENT). Types that convert: "
                   "U20-SOLID, U20-SOLID-RED, U20P8-SAT, U20P8-SAT-RED, U20P8U20-SAT, U8-SOLID-3D and U8-SOLID-3D-RED.");
    const int nn = type.nnodes;
    const int n_base = nn == 8 ? 4 : 8;  // base positions of a face row
    const int n_slots = 27 - nn;
    if (n_slots != n_added)
      report_error("The element types converted into 27-node hexahedra mix 8-node and 20-node types (element " +
                   std::to_string(el.label) + "); one kind per model is converted.");
    slots.assign(static_cast<std::size_t>(n_slots), -1);
    const std::vector<int> own(el.nodes.begin(), el.nodes.begin() + nn);

    // Earlier elements that share a node with this one.
    neighbours.clear();
    for (int j = 0; j < i; ++j) {
      const std::vector<int>& other = element.no[static_cast<std::size_t>(j)].nodes;
      for (int n : own)
        if (std::find(other.begin(), other.end(), n) != other.end()) {
          neighbours.push_back(j);
          break;
        }
    }

    // Shared faces: remember the neighbour's face centre for the own face.
    shared_faces.clear();
    std::vector<int> shared_centres;
    for (int j : neighbours) {
      const std::vector<int>& other = element.no[static_cast<std::size_t>(j)].nodes;
      for (const auto& frow : hex27_face_nodes) {
        bool all = true;
        for (int k = 0; k < n_base && all; ++k) all = contains(own, own.size(), other[static_cast<std::size_t>(frow[static_cast<std::size_t>(k)])]);
        if (!all) continue;
        for (int g = 0; g < 6; ++g) {
          const auto& grow = hex27_face_nodes[static_cast<std::size_t>(g)];
          bool on_other = true;
          for (int k = 0; k < n_base && on_other; ++k)
            on_other = contains(other, other.size(), own[static_cast<std::size_t>(grow[static_cast<std::size_t>(k)])]);
          if (!on_other) continue;
          shared_faces.push_back(g);
          shared_centres.push_back(other[static_cast<std::size_t>(frow[8])]);
        }
      }
    }

    // Shared edges of elements converted from 8 nodes: the neighbour's mid-edge node.
    if (nn == 8) {
      for (int j : neighbours) {
        const std::vector<int>& other = element.no[static_cast<std::size_t>(j)].nodes;
        std::vector<int> common;
        for (int n : other)
          if (contains(own, own.size(), n)) common.push_back(n);
        for (int a : common)
          for (int b : common) {
            if (a == b) continue;
            const int mj = mid_edge_node(local_index(other, a), local_index(other, b));
            if (mj < 0) continue;
            const int node = other[static_cast<std::size_t>(mj)];
            if (std::find(slots.begin(), slots.end(), node) != slots.end()) continue;
            const int mi = mid_edge_node(local_index(own, a), local_index(own, b));
            if (mi < 0) continue;
            slots[static_cast<std::size_t>(mi - nn)] = node;
          }
      }
    }
    for (std::size_t f = 0; f < shared_faces.size(); ++f)
      slots[static_cast<std::size_t>(hex27_face_nodes[static_cast<std::size_t>(shared_faces[f])][8] - nn)] = shared_centres[f];

    for (int& s : slots) {
      if (s >= 0) continue;
      node_ty node;
      node.label = label_above(label_max, static_cast<long long>(created.size()) + 1,
                               "node added to element " + std::to_string(el.label) + " of the 27-node conversion");
      s = n_input + static_cast<int>(created.size());
      created.push_back(node);
    }
    el.nodes.resize(static_cast<std::size_t>(nn));
    el.nodes.insert(el.nodes.end(), slots.begin(), slots.end());
    el.itype = to;

    // Node sets that hold the whole element or a whole unshared face get its new nodes.
    const long long n_sets = static_cast<long long>(m.nsets.size());
#pragma omp parallel for schedule(static)
    for (long long si = 0; si < n_sets; ++si) {
      std::vector<int>& members = m.nsets[static_cast<std::size_t>(si)].members;
      std::vector<int> collected;
      for (int member : members)
        if (contains(own, own.size(), member)) collected.push_back(member);
      if (collected.empty()) continue;
      if (static_cast<int>(collected.size()) == nn) members.push_back(el.nodes[26]);
      for (int f = 0; f < 6; ++f) {
        if (std::find(shared_faces.begin(), shared_faces.end(), f) != shared_faces.end()) continue;
        const auto& row = hex27_face_nodes[static_cast<std::size_t>(f)];
        bool all = true;
        for (int k = 0; k < n_base && all; ++k)
          all = std::find(collected.begin(), collected.end(), own[static_cast<std::size_t>(row[static_cast<std::size_t>(k)])]) !=
                collected.end();
        if (!all) continue;
        for (int k = nn == 8 ? 4 : 8; k < 9; ++k) {
          const int node = el.nodes[static_cast<std::size_t>(row[static_cast<std::size_t>(k)])];
          if (std::find(members.begin(), members.end(), node) == members.end()) members.push_back(node);
        }
      }
    }
  }

  // The node list at its final length: deck nodes, created nodes, then the reference nodes,
  // which keep their labels and coordinates and move to the end of the shorter list.
  const int n_created = static_cast<int>(created.size());
  const int n_final = n_input + n_created + n_rigid;
  const int shift = n_reserved - n_final;  // reference nodes move down by this many entries
  std::vector<node_ty> nodes(static_cast<std::size_t>(n_final));
  for (int i = 0; i < n_input; ++i) nodes[static_cast<std::size_t>(i)] = m.nodes[static_cast<std::size_t>(i)];
  for (int c = 0; c < n_created; ++c) nodes[static_cast<std::size_t>(n_input + c)] = created[static_cast<std::size_t>(c)];
  for (int r = 0; r < n_rigid; ++r)
    nodes[static_cast<std::size_t>(n_input + n_created + r)] = m.nodes[static_cast<std::size_t>(n_reserved - n_rigid + r)];
  for (node_ty& n : nodes) {
    n.elements.clear();
    n.dof_names.clear();
    n.first_dof = 0;
  }
  if (shift != 0)
    for (set_ty& s : m.nsets)
      for (int& member : s.members)
        if (member >= n_reserved - n_rigid) member -= shift;
  m.nodes = std::move(nodes);
  m.n_added_nodes = n_created;
  m.n_nodes = n_final;
}

}  // namespace radide
