/*
 * Turns the element faces of contact surfaces into lists of nodes and then into the contact node
 * records that carry an interaction each. Faces are first expanded into node lists; for general
 * contact, the faces of all surfaces are pooled into the first two surfaces, which then face each
 * other. The overlap check follows: it merges other pairings that share nodes with the given one
 * into its two surfaces, then allocates their contact nodes and, with refinement, the ghost nodes.
 * All results live in the context's records, where the last ghost label and the list of deleted
 * pairings carry over from one overlap check to the next.
 */
#include "contacts/contact_surfaces.h"

#include <algorithm>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_ghost_nodes.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Position of the first surface with this name, or -1 when none matches; callers test for the
// negative value before indexing.
int surface_index(const contact_context& ctx, const std::string& name) {
  for (std::size_t s = 0; s < ctx.records.surfaces.size(); ++s)
    if (ctx.records.surfaces[s].name == name) return static_cast<int>(s);
  return -1;
}

// Nodes per face and corner nodes per face of an element type.
int nodes_per_face(const element_type_ty& type) {
  using I = element_interpolation;
  if (type.shape == element_shape::hexahedral)
    return type.interpolation == I::linear ? 4 : type.interpolation == I::quadratic ? 8 : 9;
  if (type.shape == element_shape::tetrahedral) return type.interpolation == I::linear ? 3 : 6;
  return type.interpolation == I::linear ? 2 : 3;
}
int corners_per_face(const element_type_ty& type) {
  return type.shape == element_shape::hexahedral ? 4 : type.shape == element_shape::tetrahedral ? 3 : 2;
}

// node_labels and corner_nodes of a surface from its faces.
void build_node_lists(const contact_context& ctx, surface_obj& s) {
  // Starts from empty lists, so a repeated call rebuilds them and also discards ghost entries
  // along with their count.
  s.node_labels.clear();
  s.corner_nodes.clear();
  s.n_extra_nodes = 0;
  for (std::size_t k = 0; k < s.face_elements.size(); ++k) {
    const element_base_ty& el = ctx.elements.no[at(s.face_elements[k])];
    const element_type_ty& type = element_type_of(el.itype);
    const int n = nodes_per_face(type);
    const fem::face_table table = fem::element_face_nodes(type.shape, n);
    const int face = s.face_numbers[k];
    // Face numbers run from 1 to nfaces, and the check has to come before the table is read with
    // that number.
    if (face < 1 || face > table.nfaces)
      report_error("Could not find the defined element face in element: " + std::to_string(el.label) +
                   " Subroutine construct_connected_surface_nodes");
    for (int b = 0; b < n; ++b) {
      const int node = el.nodes[at(table.node(face, b))];
      // A node shared by neighbouring faces is entered once, at the place where it was first met,
      // so two 4-node faces with a common edge give 6 entries.
      if (!contains(s.node_labels, node)) s.node_labels.push_back(node);
      // Relies on the face table listing corners before the other nodes: of an 8-node face, b = 0
      // to 3 go to corner_nodes as well. Surfaces of linear elements leave corner_nodes empty, and
      // a corner shared by several faces is entered once per face.
      if (type.interpolation != element_interpolation::linear && b < corners_per_face(type))
        s.corner_nodes.push_back(node);
    }
  }
}

// Appends the faces, nodes and corner nodes of `from` to `to` that it does not hold yet; the
// interaction of every appended node goes to `interactions`.
void merge_surface(surface_obj& to, const surface_obj& from, std::vector<std::string>& interactions,
                   const std::string& interaction) {
  for (std::size_t k = 0; k < from.face_elements.size(); ++k) {
    bool held = false;
    // Element and face number are compared together, because one element may contribute several
    // faces to a surface.
    for (std::size_t j = 0; j < to.face_elements.size() && !held; ++j)
      held = to.face_elements[j] == from.face_elements[k] && to.face_numbers[j] == from.face_numbers[k];
    if (held) continue;
    to.face_elements.push_back(from.face_elements[k]);
    to.face_numbers.push_back(from.face_numbers[k]);
  }
  for (int node : from.node_labels) {
    // Negative entries stand for ghost nodes and are not carried over. Label and interaction are
    // appended as a pair, which keeps both lists the same length and in the same order.
    if (node < 0 || contains(to.node_labels, node)) continue;
    to.node_labels.push_back(node);
    interactions.push_back(interaction);
  }
  for (int node : from.corner_nodes)
    if (!contains(to.corner_nodes, node)) to.corner_nodes.push_back(node);
}

// Counts the real nodes common to both surfaces; without the sign test, the -1 entries of ghosts
// would match each other and report a false overlap.
int shared_nodes(const surface_obj& a, const surface_obj& b) {
  int n = 0;
  for (int x : a.node_labels)
    if (x >= 0) n += static_cast<int>(std::count(b.node_labels.begin(), b.node_labels.end(), x));
  return n;
}

// Ghost nodes per face of an element type under REFINE.
int ghosts_per_face(const element_type_ty& type, int ndim) {
  using I = element_interpolation;
  if (ndim == 2) return type.interpolation == I::linear ? 1 : type.interpolation == I::quadratic ? 2 : 0;
  if (ndim == 3) return type.interpolation == I::linear ? 5 : type.interpolation == I::quadratic ? 1 : 7;
  return 0;
}

// Drops ghost entries a surface still holds from an earlier set-up.
void drop_ghosts(surface_obj& s) {
  // Ghost entries sit at the end of the list, so cutting the tail is enough: 12 labels with 4
  // extra leave 8. The minimum keeps the unsigned subtraction from wrapping round.
  const std::size_t n = s.node_labels.size() - std::min(s.node_labels.size(), at(s.n_extra_nodes));
  s.node_labels.resize(n);
  s.n_extra_nodes = 0;
}

}  // namespace

void construct_connected_surface_nodes(const contact_context& ctx) {
  int largest = 0;
  // Ghost labels start from the largest node label of the model, so that they do not collide with
  // real nodes.
  for (const node_ty& n : ctx.model.nodes) largest = std::max(largest, n.label);
  ctx.records.last_ghost_label = largest;
  // Clears the merges of an earlier set-up, so this has to run before the overlap checks, not
  // between them.
  ctx.records.deleted_pairs.clear();
  for (surface_obj& s : ctx.records.surfaces) {
    s.has_water_dofs = 0;
    if (s.face_elements.empty()) continue;
    build_node_lists(ctx, s);
  }
}

void generate_general_contact(const contact_context& ctx) {
  if (ctx.records.surfaces.empty() || ctx.records.pairings.empty()) return;
  // The faces are collected in separate lists because the first surface, overwritten below, is
  // itself among those being read.
  std::vector<int> elements, faces;
  for (const surface_obj& s : ctx.records.surfaces)
    for (std::size_t k = 0; k < s.face_elements.size(); ++k) {
      bool held = false;
      for (std::size_t j = 0; j < elements.size() && !held; ++j)
        held = elements[j] == s.face_elements[k] && faces[j] == s.face_numbers[k];
      if (held) continue;
      elements.push_back(s.face_elements[k]);
      faces.push_back(s.face_numbers[k]);
    }
  surface_obj& first = ctx.records.surfaces[0];
  first.face_elements = elements;
  first.face_numbers = faces;
  build_node_lists(ctx, first);
  if (ctx.records.surfaces.size() == 1) {
    surface_obj second;
    // Names are looked up by first match, so the new one must be unique: the suffix "-2" is
    // appended until no surface has that name.
    second.name = ctx.records.surfaces[0].name + "-GENERAL";
    while (surface_index(ctx, second.name) >= 0) second.name += "-2";
    ctx.records.surfaces.push_back(std::move(second));
    ctx.model.n_surfaces = static_cast<int>(ctx.records.surfaces.size());
  }
  // The references are taken only now, since push_back above may reallocate the vector and leave
  // the earlier reference `first` dangling.
  surface_obj& a = ctx.records.surfaces[0];
  surface_obj& b = ctx.records.surfaces[1];
  b.face_elements = a.face_elements;
  b.face_numbers = a.face_numbers;
  b.node_labels = a.node_labels;
  b.corner_nodes = a.corner_nodes;
  b.n_extra_nodes = 0;
  // Only the first pairing is redirected to the two pooled surfaces; the surface names of the
  // others stay as they are.
  ctx.records.pairings[0].surface_names = {a.name, b.name};
}

void check_overlapping_nodes(const contact_context& ctx, int pairing, int slave, int master) {
  surface_obj& A = ctx.records.surfaces[at(slave)];
  surface_obj& B = ctx.records.surfaces[at(master)];
  const surface_pairing_obj& P = ctx.records.pairings[at(pairing)];
  // Old ghosts must go before the interaction lists are sized, since those lists run parallel to
  // node_labels and the new ghosts are appended at the end.
  drop_ghosts(A);
  drop_ghosts(B);
  std::vector<std::string> interactions_a(A.node_labels.size(), P.interaction);
  std::vector<std::string> interactions_b(B.node_labels.size(), P.interaction);
  const std::string p_number = std::to_string(pairing + 1);

  for (int q = 0; q < static_cast<int>(ctx.records.pairings.size()); ++q) {
    // Skips the pairing itself and those already absorbed, by this call or an earlier one.
    if (q == pairing || contains(ctx.records.deleted_pairs, q)) continue;
    const surface_pairing_obj& Q = ctx.records.pairings[at(q)];
    const std::size_t npairs = Q.surface_names.size() / 2;
    if (npairs == 0) continue;
    int slave_count = 0, master_count = 0, last_slave = -1, last_master = -1;
    for (std::size_t k = 0; k < npairs; ++k) {
      const int S = surface_index(ctx, Q.surface_names[2 * k]);
      const int M = surface_index(ctx, Q.surface_names[2 * k + 1]);
      if (S < 0 || M < 0) continue;
      // A and B grow as pairings are merged, so each later pairing is compared with the enlarged
      // surfaces.
      const int cs = shared_nodes(A, ctx.records.surfaces[at(S)]);
      const int cm = shared_nodes(B, ctx.records.surfaces[at(M)]);
      slave_count += cs;
      master_count += cm;
      if (cs > 0) last_slave = S;
      // The first valid master is kept even without shared nodes, so that the master warning below
      // has a valid index when only slave nodes overlap. The slave index needs no such fallback,
      // as it is read only for a positive count.
      if (cm > 0 || last_master < 0) last_master = M;
    }
    if (slave_count == 0 && master_count == 0) continue;
    const std::string q_number = std::to_string(q + 1);
    if (slave_count > 0)
      report_warning("Slave surface " + ctx.records.surfaces[at(last_slave)].name + " of contact pair " + q_number +
                     " shares " + std::to_string(slave_count) + " nodes with slave surface " + A.name +
                     " of contact pair " + p_number + ".");
    report_warning("Master surface " + ctx.records.surfaces[at(last_master)].name + " of contact pair " + q_number +
                   " shares " + std::to_string(master_count) + " nodes with master surface " + B.name +
                   " of contact pair " + p_number + ".");
    // Every surface pair of the merged pairing moves over, so that none of its nodes is lost.
    for (std::size_t k = 0; k < npairs; ++k) {
      const int S = surface_index(ctx, Q.surface_names[2 * k]);
      const int M = surface_index(ctx, Q.surface_names[2 * k + 1]);
      if (S < 0 || M < 0) continue;
      if (S != slave) merge_surface(A, ctx.records.surfaces[at(S)], interactions_a, Q.interaction);
      if (M != master) merge_surface(B, ctx.records.surfaces[at(M)], interactions_b, Q.interaction);
    }
    // A zero slave count here means that only master nodes overlap, because pairings without any
    // overlap were skipped above.
    if (slave_count == 0)
      report_error("Contact pair " + q_number + " has overlapping master nodes but no overlapping slave nodes. In "
                   "this case, the order of surfaces in the contact pair definition has to be reverse.");
    ctx.records.deleted_pairs.push_back(q);
    report_warning("Contact pair " + q_number + " was deleted and all contact nodes assigned to contact pair " +
                   p_number + ". The interaction " + Q.interaction + ", however, was kept for this surface pair.");
  }

  // Contact nodes of both surfaces, then the ghost nodes of every face under REFINE.
  const int ndim = ctx.model.ndim;
  for (auto [s, list] : {std::pair<surface_obj*, std::vector<std::string>*>{&A, &interactions_a},
                         std::pair<surface_obj*, std::vector<std::string>*>{&B, &interactions_b}}) {
    int extra = 0;
    if (P.refine != 0)
      for (int e : s->face_elements) extra += ghosts_per_face(element_type_of(ctx.elements.no[at(e)].itype), ndim);
    const std::size_t n = s->node_labels.size();
    // Real nodes take the first n places and ghosts the rest, and any earlier contact node state
    // is discarded. For example, 8 nodes and 3 linear faces in 3D give 8 + 3 * 5 = 23 records.
    s->nodes.assign(n + at(extra), contact_node_obj{});
    for (std::size_t k = 0; k < n; ++k) s->nodes[k].interaction = (*list)[k];
    s->n_extra_nodes = extra;
    std::size_t next = n;
    for (std::size_t f = 0; f < s->face_elements.size() && extra > 0; ++f) {
      const int e = s->face_elements[f];
      const element_type_ty& type = element_type_of(ctx.elements.no[at(e)].itype);
      // The same function gave the total above, so `next` stays within the allocated records.
      const int g = ghosts_per_face(type, ndim);
      for (int k = 1; k <= g; ++k) {
        contact_node_obj& ghost = s->nodes[next++];
        ghost.ghost_local_node = find_local_ghost_node(type.shape, type.interpolation, s->face_numbers[f], k);
        ghost.ghost_element = e;
        ghost.ghost_face = s->face_numbers[f];
        ghost.ghost = 1;
        ghost.interaction = P.interaction;
        ghost.ghost_label = label_above(ctx.records.last_ghost_label, 1, "ghost node of contact surface " +
                                                                            std::string(trim_right(s->name)));
        // Storing the label back makes the next ghost, also one of another surface or pairing,
        // continue from it.
        ctx.records.last_ghost_label = ghost.ghost_label;
        // The placeholder keeps node_labels as long as nodes, so one index serves both, and marks
        // the entry as having no mesh node.
        s->node_labels.push_back(-1);
      }
    }
  }
}

}  // namespace radide
