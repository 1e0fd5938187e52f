#include "contacts/contact_nodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_ghost_nodes.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_node_tree.h"
#include "contacts/contact_selection.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "initial/initial_state.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Whether the look-ups of a surface are current (contact_index_surface).
bool nodes_indexed(const surface_obj& s) { return s.indexed_nodes == s.node_labels.size(); }
bool faces_indexed(const surface_obj& s) { return s.indexed_faces == s.face_elements.size(); }

// Position of the interaction named `name` (trailing blanks ignored), -1 when none.
int interaction_index(const contact_context& ctx, std::string_view name) {
  for (std::size_t i = 0; i < ctx.records.interactions.size(); ++i)
    if (trim_right(ctx.records.interactions[i].name) == trim_right(name)) return static_cast<int>(i);
  return -1;
}

// The closest-node searches.
enum class search_kind { initial, solid, solid_listed, water, current };

// Current position of contact node k of surface s for a search.
void search_position(const contact_context& ctx, const surface_obj& s, int k, search_kind kind, double x[3]) {
  const contact_node_obj& n = s.nodes[at(k)];
  const int ndim = ctx.model.ndim;
  for (int i = 0; i < ndim; ++i) x[i] = at(i) < n.coords.size() ? n.coords[at(i)] : 0.0;
  if (kind == search_kind::initial) return;
  const int position = at(k) < s.node_labels.size() ? s.node_labels[at(k)] : -1;
  if (kind == search_kind::water && n.ghost == 0 && position >= 0) {
    const node_ty& node = ctx.model.nodes[at(position)];
    // The water crosses where the skeletons meet: its partner is searched at the skeleton's
    // position (the water's own displacement is the volume that has passed, not a move).
    const int d = node_get_global_dof(node, "U1");
    for (int i = 0; i < ndim && d >= 0 && at(d + i) < ctx.system.u.size(); ++i) x[i] += ctx.system.u[at(d + i)];
    return;
  }
  // The displacement of the current iteration (node-to-node pairs searched again within an
  // increment).
  if (kind == search_kind::current && n.ghost == 0 && position >= 0) {
    for (int i = 0; i < ndim && at(n.first_dof + i) < ctx.system.u.size(); ++i) x[i] += ctx.system.u[at(n.first_dof + i)];
    return;
  }
  // Converged displacement (also the water position of a ghost node, which has no dofs).
  for (int i = 0; i < ndim && at(i) < n.disp_conv.size(); ++i) x[i] += n.disp_conv[at(i)];
}

// Whether distance d is shorter than `than` by more than the rounding of the positions: nodes of
// a regular mesh lie at equal distances, and which of them the rounding of the displacements
// puts first would otherwise decide the search (a run restarted from the rounded state of the
// files would pick another). Of equally distant nodes the one placed first (placed_before) is taken.
bool closer(double d, double than) {
  constexpr double tie = 1e-7;  // relative
  return d < than - tie * than;
}

// Whether master node j comes before master node `than` among nodes at equal distances: by their
// reference coordinates, so that the choice follows from the model and not from the order in
// which the deck's element lines list the surface's faces (and with it its nodes).
bool placed_before(const surface_obj& ms, int j, int than) {
  if (than < 0) return true;
  const std::vector<double>& a = ms.nodes[at(j)].coords;
  const std::vector<double>& b = ms.nodes[at(than)].coords;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool share_an_element(const contact_context& ctx, int a, int b) {
  const std::vector<int>& ea = ctx.model.nodes[at(a)].elements;
  const std::vector<int>& eb = ctx.model.nodes[at(b)].elements;
  for (int e : ea)
    if (std::find(eb.begin(), eb.end(), e) != eb.end()) return true;
  return false;
}

// What a search writes into the slave node for the closest node it found (label, gap w).
void record_closest(contact_node_obj& sn, search_kind kind, int label, const double* w, int ndim) {
  switch (kind) {
    case search_kind::initial:
      sn.connected_node = sn.connected_node_water = label;
      sn.gap.assign(w, w + ndim);
      sn.gap_conv.assign(w, w + ndim);
      break;
    case search_kind::solid:
    case search_kind::solid_listed:
    case search_kind::current: sn.connected_node = label; break;
    case search_kind::water: sn.connected_node_water = label; break;
  }
}

// Number of master nodes a search of this kind takes as candidates (without a list).
int candidate_count(const surface_obj& ms, search_kind kind) {
  const int n_master = static_cast<int>(ms.nodes.size());
  int nc = n_master;
  if (kind == search_kind::solid || kind == search_kind::current)
    nc = static_cast<int>(ms.node_labels.size()) - ms.n_extra_nodes;
  else if (kind == search_kind::water)
    nc = static_cast<int>(ms.node_labels.size());
  return std::max(0, std::min(nc, n_master));
}

// The trees of the master nodes' positions of the searches of one set-up or one iteration, one
// per surface and kind of search, built at the first search that needs one (outside parallel
// regions; the set-up builds its own before its parallel search).
}  // namespace

struct search_trees {
  struct entry {
    int surface;
    search_kind kind;
    const int* list;                // the candidate list of a listed search
    std::size_t list_size;
    std::vector<int> position_of;   // contact node of each point of the tree
    std::unique_ptr<contact_node_tree> tree;
  };
  std::vector<entry> trees;
  search_trees* enclosing = nullptr;
};
namespace {

search_trees* active_trees = nullptr;

const search_trees::entry* tree_for(const contact_context& ctx, int master, search_kind kind,
                                    std::span<const int> candidates = {}) {
  if (active_trees == nullptr) return nullptr;
  const bool listed = kind == search_kind::solid_listed;
  for (const search_trees::entry& e : active_trees->trees)
    if (e.surface == master && e.kind == kind && (!listed || (e.list == candidates.data() && e.list_size == candidates.size())))
      return &e;
  if (omp_in_parallel() != 0) return nullptr;
  const surface_obj& ms = ctx.records.surfaces[at(master)];
  const int ndim = ctx.model.ndim;
  std::vector<int> position_of;
  if (listed) {
    const int n_master = static_cast<int>(ms.nodes.size());
    for (const int entry : candidates) {
      const int j = entry >= 0 ? contact_node_of_position(ms, entry) : -1;
      if (j >= 0 && j < n_master) position_of.push_back(j);
    }
  } else {
    position_of.resize(at(candidate_count(ms, kind)));
    for (std::size_t j = 0; j < position_of.size(); ++j) position_of[j] = static_cast<int>(j);
  }
  const int nc = static_cast<int>(position_of.size());
  std::vector<double> positions(at(ndim * nc));
  for (int i = 0; i < nc; ++i) {
    double x[3] = {};
    search_position(ctx, ms, position_of[at(i)], kind, x);
    std::copy_n(x, ndim, positions.begin() + ndim * i);
  }
  active_trees->trees.push_back({master, kind, candidates.data(), candidates.size(), std::move(position_of),
                                 std::make_unique<contact_node_tree>(std::move(positions), nc, ndim)});
  return &active_trees->trees.back();
}

// The search through the tree of the master nodes: the closest node that the search accepts (the
// same rules as the scan of every node below), and the ten nearest mesh nodes of the master
// surface other than the slave node itself as its nearest nodes.
bool tree_search(const contact_context& ctx, const search_trees::entry& entry, int node, int slave, int master,
                 int side, search_kind kind, double w[3]) {
  const contact_node_tree& tree = *entry.tree;
  const std::vector<int>& position_of = entry.position_of;
  const surface_obj& ss = ctx.records.surfaces[at(slave)];
  const surface_obj& ms = ctx.records.surfaces[at(master)];
  contact_node_obj& sn = ctx.records.surfaces[at(slave)].nodes[at(node)];
  const int ndim = ctx.model.ndim;
  double xs[3] = {};
  search_position(ctx, ss, node, kind, xs);
  const bool slave_ghost = sn.ghost != 0;
  const int slave_position = at(node) < ss.node_labels.size() ? ss.node_labels[at(node)] : -1;
  const bool listed = kind == search_kind::solid_listed;
  const auto accept = [&](int i) {
    const int j = position_of[at(i)];
    if (kind == search_kind::water || (ms.nodes[at(j)].ghost != 0 && !listed)) return true;
    const int L = ms.node_labels[at(j)];
    return slave_ghost || L < 0 || slave_position < 0 || (L != slave_position && !share_an_element(ctx, L, slave_position));
  };
  const auto before = [&](int a, int b) { return placed_before(ms, position_of[at(a)], position_of[at(b)]); };
  const auto better = [&](int i, double d, int b, double bd) { return closer(d, bd) || (!closer(bd, d) && before(i, b)); };
  double d = 0.0;
  const int best = tree.nearest(xs, accept, better, 1e-7, d);
  if (kind != search_kind::water) {
    std::vector<std::pair<double, int>> near;
    // Twice the list's length, so that nodes tied with the last ones listed compete by their
    // placing too: the rounding of the positions (a restart's files) must not pick among them.
    const std::size_t listed_count = sn.nearest_nodes.size();
    tree.k_nearest(
        xs, static_cast<int>(2 * listed_count),
        [&](int i) {
          const int j = position_of[at(i)];
          return ms.nodes[at(j)].ghost == 0 && ms.node_labels[at(j)] != slave_position;
        },
        before, near);
    // Runs of distances within the rounding of the first of the run are one distance: ordered by
    // their placing.
    for (std::size_t first = 0; first < near.size();) {
      std::size_t last = first + 1;
      while (last < near.size() && !closer(near[first].first, near[last].first)) ++last;
      std::sort(near.begin() + static_cast<std::ptrdiff_t>(first), near.begin() + static_cast<std::ptrdiff_t>(last),
                [&](const std::pair<double, int>& a, const std::pair<double, int>& b) { return before(a.second, b.second); });
      first = last;
    }
    if (near.size() > listed_count) near.resize(listed_count);
    sn.nearest_nodes.fill(-1);
    for (std::size_t q = 0; q < near.size(); ++q) sn.nearest_nodes[q] = position_of[at(near[q].second)];
  }
  if (best < 0) return false;
  const double* xm = tree.position(best);
  for (int i = 0; i < ndim; ++i) w[i] = side == 1 ? xs[i] - xm[i] : xm[i] - xs[i];
  record_closest(sn, kind, contact_node_label(ms, position_of[at(best)]), w, ndim);
  return true;
}

// One search of slave node `node` against the master surface; the gap to the closest node into
// w (unchanged when no node was accepted). Returns whether a node was accepted.
bool closest_node_search(const contact_context& ctx, int node, int slave, int master, int side, search_kind kind,
                         std::span<const int> candidates, double w[3]) {
  if (const search_trees::entry* tree = tree_for(ctx, master, kind, candidates))
    return tree_search(ctx, *tree, node, slave, master, side, kind, w);
  const surface_obj& ss = ctx.records.surfaces[at(slave)];
  const surface_obj& ms = ctx.records.surfaces[at(master)];
  contact_node_obj& sn = ctx.records.surfaces[at(slave)].nodes[at(node)];
  const int ndim = ctx.model.ndim;
  double xs[3] = {}, xm[3] = {}, g[3] = {};
  search_position(ctx, ss, node, kind, xs);
  double best = 0.0;
  for (int i = 0; i < ndim; ++i) best += 1e24;  // |w| with every component 1e12
  best = std::sqrt(best);
  std::array<double, 10> slot_distance{};
  int count = 0;
  if (kind == search_kind::initial) sn.nearest_nodes.fill(-1);
  const bool near_list = kind != search_kind::water;
  const bool slave_ghost = sn.ghost != 0;
  const int slave_position = at(node) < ss.node_labels.size() ? ss.node_labels[at(node)] : -1;
  const int n_master = static_cast<int>(ms.nodes.size());
  int nc = 0;
  switch (kind) {
    case search_kind::initial: nc = n_master; break;
    case search_kind::solid:
    case search_kind::current: nc = static_cast<int>(ms.node_labels.size()) - ms.n_extra_nodes; break;
    case search_kind::solid_listed: nc = static_cast<int>(candidates.size()); break;
    case search_kind::water: nc = static_cast<int>(ms.node_labels.size()); break;
  }
  nc = std::min(nc, n_master);
  bool accepted = false;
  int label_found = 0;
  int best_node = -1;
  for (int c = 0; c < nc; ++c) {
    int j = c;
    if (kind == search_kind::solid_listed) {
      const int entry = candidates[at(c)];
      if (entry >= 0) {
        j = contact_node_of_position(ms, entry);
        if (j < 0) continue;
      }
      if (j >= n_master) continue;
    }
    search_position(ctx, ms, j, kind, xm);
    double d = 0.0;
    for (int i = 0; i < ndim; ++i) {
      g[i] = side == 1 ? xs[i] - xm[i] : xm[i] - xs[i];
      d += g[i] * g[i];
    }
    d = std::sqrt(d);
    const contact_node_obj& mn = ms.nodes[at(j)];
    if (closer(d, best) || (!closer(best, d) && placed_before(ms, j, best_node))) {
      if (kind == search_kind::water || (mn.ghost != 0 && kind != search_kind::solid_listed)) {
        label_found = contact_node_label(ms, j);
      } else {
        const int L = ms.node_labels[at(j)];
        if (!slave_ghost && L >= 0 && slave_position >= 0 && (L == slave_position || share_an_element(ctx, L, slave_position)))
          continue;
        label_found = contact_node_label(ms, j);
        if (++count > 10) count = 1;
        sn.nearest_nodes[at(count - 1)] = j;
        slot_distance[at(count - 1)] = d;
      }
      best = d;
      best_node = j;
      for (int i = 0; i < ndim; ++i) w[i] = g[i];
      accepted = true;
    } else if (near_list) {
      // The first slot of the largest distance, distances within rounding of it counting as
      // equal.
      const double most = *std::max_element(slot_distance.begin(), slot_distance.end());
      const auto largest = std::find_if(slot_distance.begin(), slot_distance.end(),
                                        [&](double s) { return !closer(s, most); });
      if (closer(d, *largest)) {
        const auto s = static_cast<std::size_t>(largest - slot_distance.begin());
        sn.nearest_nodes[s] = j;
        *largest = d;
      }
    }
  }
  if (!accepted) return false;
  record_closest(sn, kind, label_found, w, ndim);
  return true;
}

double distance(std::span<const double> a, std::span<const double> b, int ndim) {
  double d = 0.0;
  for (int i = 0; i < ndim; ++i) {
    const double x = (at(i) < a.size() ? a[at(i)] : 0.0) - (at(i) < b.size() ? b[at(i)] : 0.0);
    d += x * x;
  }
  return std::sqrt(d);
}

// Element-local number of mesh node `position` in element e, -1 when absent.
int local_of(const contact_context& ctx, int e, int position) {
  const std::vector<int>& nodes = ctx.elements.no[at(e)].nodes;
  const auto it = std::find(nodes.begin(), nodes.end(), position);
  return position < 0 || it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

// Elements of the surface's faces holding mesh node `position`, in the order of the node's
// element list, reduced to those that hold it on one of their surface faces.
std::vector<int> surface_elements_of(const contact_context& ctx, int surface, int position) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  std::vector<int> list;
  for (int e : ctx.model.nodes[at(position)].elements)
    if (first_face_entry(s, e) >= 0) list.push_back(e);
  if (list.size() >= 2) list = check_if_node_in_element_face(ctx, list, ctx.model.nodes[at(position)].label, surface);
  if (list.empty())
    report_error("Node " + std::to_string(ctx.model.nodes[at(position)].label) + " lies on no face of surface " + s.name +
                 ". Submodule get_contact_pairing_data.");
  return list;
}

bool on_face(const contact_context& ctx, int e, int face, int local) {
  const element_type_ty& type = element_type_of(ctx.elements.no[at(e)].itype);
  return local >= 0 && find_local_node_in_face(type.shape, type.interpolation, face, local) >= 0;
}

void require_face_element(const contact_context& ctx, const surface_obj& s, int e) {
  if (first_face_entry(s, e) < 0)
    report_error("Element " + std::to_string(ctx.elements.no[at(e)].label) + " was not found in surface " + s.name +
                 ". Submodule get_contact_pairing_data.");
}

// Faces of element e on the surface that hold element-local node `local`, in surface order; the
// face of e's first entry when none does.
void append_faces(const contact_context& ctx, std::vector<int>& faces, const surface_obj& s, int e, int local) {
  const std::size_t before = faces.size();
  int first = 0;
  const auto entry = [&](std::size_t p) {
    if (first == 0) first = s.face_numbers[p];
    if (on_face(ctx, e, s.face_numbers[p], local)) faces.push_back(s.face_numbers[p]);
  };
  if (faces_indexed(s)) {
    const auto it = s.entries_of_element.find(e);
    if (it != s.entries_of_element.end())
      for (const int p : it->second) entry(at(p));
  } else {
    for (std::size_t p = 0; p < s.face_elements.size(); ++p)
      if (s.face_elements[p] == e) entry(p);
  }
  if (faces.size() == before && first != 0) faces.push_back(first);
}

void set_first_penalty(contact_node_obj& n, double k) {
  if (n.penalties.size() < 20) n.penalties.resize(20, 0.0);
  n.penalties[0] = k;
  n.penalties[20 - 1] = k;
}

}  // namespace

void initialize_surface_interactions(const contact_context& ctx, int first, int second) {
  for (int s : {first, second}) {
    for (const contact_node_obj& n : ctx.records.surfaces[at(s)].nodes) {
      const int i = interaction_index(ctx, n.interaction);
      if (i < 0) continue;  // stopped by the node's own set-up
      contact_interaction_set_void_ratio_index(ctx.records.interactions[at(i)]);
      if (at(i) < ctx.records.options.size()) contact_options_apply_defaults(ctx.records.options[at(i)]);
    }
  }
  ctx.records.warned_water_dof = ctx.records.warned_user_properties = ctx.records.warned_perturbation = 0;
}

void initialize_surface(const contact_context& ctx, int surface, int node, int pairing) {
  surface_obj& s = ctx.records.surfaces[at(surface)];
  contact_node_obj& n = s.nodes[at(node)];
  const surface_pairing_obj& p = ctx.records.pairings[at(pairing)];
  const int i = interaction_index(ctx, n.interaction);
  if (i < 0) {
    std::fputs("Interaction not found, submodule initialize_surface, contact_tools\n", stdout);
    report_error("Interaction " + n.interaction + " was not found. Submodule initialize_surface");
  }
  const interaction_obj& in = ctx.records.interactions[at(i)];
  const bool water = p.has_water_dofs != 0 && !ctx.records.fluid_interactions.empty();
  const interaction_obj* fluid = at(i) < ctx.records.fluid_interactions.size() ? &ctx.records.fluid_interactions[at(i)] : nullptr;
  const int ndim = ctx.model.ndim;
  const contact_initial_state initial = contact_node_setup(n, ndim, p, in, fluid, water, ctx.library);
  if (n.ghost != 0) {
    get_coords_ghost_node(ctx, n.ghost_element, node, surface);
  } else {
    const node_ty& mesh = ctx.model.nodes[at(s.node_labels[at(node)])];
    for (int k = 0; k < ndim; ++k) n.coords[at(k)] = mesh.coords[at(k)];
    n.first_dof = node_get_global_dof(mesh, "U1");
  }
  if (initial == contact_initial_state::always ||
      (initial == contact_initial_state::when_defined && ctx.calculation.initial_state.contact_state.defined != 0))
    get_initial_state_contact(pairing, surface, node, i, contact_law(in));
}

void check_interaction(const contact_context& ctx, int first_surface, int second_surface, int first_node,
                       int second_node) {
  surface_obj& a = ctx.records.surfaces[at(first_surface)];
  surface_obj& b = ctx.records.surfaces[at(second_surface)];
  if (a.node_labels.size() > b.node_labels.size())
    a.nodes[at(first_node)].interaction = b.nodes[at(second_node)].interaction;
  else if (b.node_labels.size() > a.node_labels.size())
    b.nodes[at(second_node)].interaction = a.nodes[at(first_node)].interaction;
}

void initialize_contact_nodes(const contact_context& ctx, int pairing, int first, int second, int threads) {
  for (const int s : {first, second}) contact_index_surface(ctx.records.surfaces[at(s)]);
  initialize_surface_interactions(ctx, first, second);
  const int na = static_cast<int>(ctx.records.surfaces[at(first)].nodes.size());
  const int n = na + static_cast<int>(ctx.records.surfaces[at(second)].nodes.size());
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int c = 0; c < n; ++c) {
    if (c < na) initialize_surface(ctx, first, c, pairing);
    else initialize_surface(ctx, second, c - na, pairing);
  }
  // The nodes whose results are projected from the contact points keep them in a record of their
  // own from the set-up on, so that a restart finds it.
  const surface_pairing_obj& pair = ctx.records.pairings[at(pairing)];
  const bool segments = pair.discretisation == contact_discretisation_kind::sts;
  for (const int s : {first, second}) {
    surface_obj& surf = ctx.records.surfaces[at(s)];
    if (segments || (s == first && nts_projected_output(ctx, pair, surf)))
      for (contact_node_obj& node : surf.nodes)
        if (node.ghost == 0) node.stress_output.assign(at(ctx.model.ndim + 1), 0.0);
  }
  contact_search_scope scope;
  for (const int s : {first, second}) tree_for(ctx, s, search_kind::initial);
#pragma omp parallel num_threads(threads)
  {
    double scratch[3] = {};
#pragma omp for schedule(static)
    for (int c = 0; c < n; ++c) {
      const contact_side r = resolve_combined_node(ctx, c, first, second);
      get_initial_node_distance(ctx, r.node, r.slave_surface, r.master_surface, r.side, scratch);
    }
  }
  // The interactions are final now (the distance search may hand a node that of the other
  // surface): the contact law finds its interaction by position from here on.
  for (int s : {first, second})
    for (contact_node_obj& node : ctx.records.surfaces[at(s)].nodes)
      node.interaction_index = interaction_index(ctx, node.interaction);
}

contact_search_scope::contact_search_scope() : trees_(new search_trees) {
  trees_->enclosing = active_trees;
  active_trees = trees_;
}

contact_search_scope::~contact_search_scope() {
  active_trees = trees_->enclosing;
  delete trees_;
}

contact_side resolve_combined_node(const contact_context& ctx, int combined, int first, int second) {
  const int na = static_cast<int>(ctx.records.surfaces[at(first)].nodes.size());
  if (combined < na) return {1, first, second, combined};
  return {2, second, first, combined - na};
}

void get_initial_node_distance(const contact_context& ctx, int node, int slave, int master, int side,
                               std::span<double> scratch) {
  double w[3] = {1e12, 1e12, 1e12};
  closest_node_search(ctx, node, slave, master, side, search_kind::initial, {}, w);
  for (std::size_t i = 0; i < scratch.size() && i < 3; ++i) scratch[i] = w[i];
}

void get_updated_node_distance(const contact_context& ctx, int node, int slave, int master, int side,
                               std::span<const int> candidates, std::span<double> gap) {
  double w[3] = {1e12, 1e12, 1e12};
  closest_node_search(ctx, node, slave, master, side,
                      candidates.empty() ? search_kind::solid : search_kind::solid_listed, candidates, w);
  for (std::size_t i = 0; i < gap.size() && i < 3; ++i) gap[i] = w[i];
}

void get_updated_node_distance_water(const contact_context& ctx, int node, int slave, int master, int side,
                                     std::span<double> gap) {
  double w[3] = {1e12, 1e12, 1e12};
  closest_node_search(ctx, node, slave, master, side, search_kind::water, {}, w);
  for (std::size_t i = 0; i < gap.size() && i < 3; ++i) gap[i] = w[i];
}

namespace {

// Whether slave node `r.node` stands further from its partner along the slave surface, in the
// current positions, than half the length of its face.
bool far_from_partner(const contact_context& ctx, const contact_side& r, const contact_node_obj& n) {
  const surface_obj& ss = ctx.records.surfaces[at(r.slave_surface)];
  const surface_obj& ms = ctx.records.surfaces[at(r.master_surface)];
  const int partner = surface_node_of_label(ctx, r.master_surface, n.connected_node);
  if (partner < 0 || n.length <= 0.0 || n.normal.empty()) return false;
  const int ndim = ctx.model.ndim;
  double xs[3] = {}, xm[3] = {}, g[3] = {};
  search_position(ctx, ss, r.node, search_kind::current, xs);
  search_position(ctx, ms, partner, search_kind::current, xm);
  double normal_part = 0.0;
  for (int i = 0; i < ndim; ++i) {
    g[i] = xs[i] - xm[i];
    if (at(i) < n.normal.size()) normal_part += g[i] * n.normal[at(i)];
  }
  double along = 0.0;
  for (int i = 0; i < ndim; ++i) {
    const double t = g[i] - (at(i) < n.normal.size() ? normal_part * n.normal[at(i)] : 0.0);
    along += t * t;
  }
  return std::sqrt(along) > 0.5 * n.length;
}

// Distance in the current positions from slave node `r.node` to the master node labelled `label`
// (-1 when the master surface has no such node).
double current_distance(const contact_context& ctx, const contact_side& r, int label) {
  const int partner = surface_node_of_label(ctx, r.master_surface, label);
  if (partner < 0) return -1.0;
  double xs[3] = {}, xm[3] = {};
  search_position(ctx, ctx.records.surfaces[at(r.slave_surface)], r.node, search_kind::current, xs);
  search_position(ctx, ctx.records.surfaces[at(r.master_surface)], partner, search_kind::current, xm);
  double d = 0.0;
  for (int i = 0; i < ctx.model.ndim; ++i) d += (xs[i] - xm[i]) * (xs[i] - xm[i]);
  return std::sqrt(d);
}

// Node to node in an explicit step: a slave node keeps its partner against one that is not
// closer by a hundredth of its face length. Master nodes at equal distances (a slave node over
// the middle of a master face) would otherwise take turns as the meshes vibrate, each with its own
// gap, and every change would move the penalty's zero under a compressed node.
void keep_tied_partner(const contact_context& ctx, const contact_side& r, contact_node_obj& n, int before) {
  if (before == 0 || n.connected_node == before) return;
  const double kept = current_distance(ctx, r, before), found = current_distance(ctx, r, n.connected_node);
  if (kept >= 0.0 && found >= 0.0 && kept <= found + 0.01 * n.length) n.connected_node = before;
}

// Whether the surface's faces are those of tetrahedra (triangles).
bool triangular_faces(const contact_context& ctx, const surface_obj& s) {
  return !s.face_elements.empty() &&
         element_type_of(ctx.elements.no[at(s.face_elements.front())].itype).shape == element_shape::tetrahedral;
}

}  // namespace

void calculate_contact_connectivity(const contact_context& ctx, int combined, int first, int second, int pairing,
                                    contact_phase phase, int iteration) {
  const contact_side r = resolve_combined_node(ctx, combined, first, second);
  const surface_pairing_obj& p = ctx.records.pairings[at(pairing)];
  // Segment-to-segment pairs search the corner nodes of quadratic master faces: the segmentation
  // takes a master node with a single element for an end of the master mesh, which a mid-side
  // node would always be.
  const surface_obj& ms = ctx.records.surfaces[at(r.master_surface)];
  const std::span<const int> master_list = ms.corner_nodes.empty() ? ms.node_labels : ms.corner_nodes;
  const int i = interaction_index(ctx, p.interaction);
  const double c = i >= 0 && at(i) < ctx.records.options.size() ? ctx.records.options[at(i)].checkdisp : 1e-4;
  const bool sts = p.discretisation == contact_discretisation_kind::sts;
  // A restarted pairing refreshes from its first evaluation on: its nodes may have moved since
  // the set-up searched them in the reference configuration.
  if (p.initialised == 0 && p.restored == 0) {
    if (sts) get_updated_node_distance(ctx, r.node, r.slave_surface, r.master_surface, r.side, master_list);
    return;
  }
  surface_obj& s = ctx.records.surfaces[at(r.slave_surface)];
  contact_node_obj& n = s.nodes[at(r.node)];
  const int ndim = ctx.model.ndim;
  const double threshold = c * n.length;
  if (phase == contact_phase::solid) {
    const int before = n.connected_node;
    if (distance(n.disp_conv, n.disp_search, ndim) > threshold || ctx.equilibrium.cutback != 0) {
      get_updated_node_distance(ctx, r.node, r.slave_surface, r.master_surface, r.side,
                                sts ? master_list : std::span<const int>{});
      n.disp_search = n.disp_conv;
    }
    // Node to node couples a node with its partner alone: an increment that carries it by more
    // than half a face away from the partner it had at the start (a slide reversed in one move)
    // would press it against a point it no longer faces. Node to segment on triangular master
    // faces projects only onto the fan of faces around the partner, so such a node would find no
    // face under it and drop out of contact. After the first solve such a pair is searched again
    // from the current positions.
    const bool partner_only = p.discretisation == contact_discretisation_kind::ntn || (!sts && triangular_faces(ctx, ms));
    if (partner_only && iteration == 1 && n.ghost == 0 && far_from_partner(ctx, r, n)) {
      double w[3] = {1e12, 1e12, 1e12};
      closest_node_search(ctx, r.node, r.slave_surface, r.master_surface, r.side, search_kind::current, {}, w);
    }
    if (p.discretisation == contact_discretisation_kind::ntn && ctx.step.calculation.is_explicit != 0)
      keep_tied_partner(ctx, r, n, before);
    return;
  }
  double v[3] = {};
  const int position = s.node_labels[at(r.node)];
  if (n.ghost == 0 && position >= 0) {
    const node_ty& mesh = ctx.model.nodes[at(position)];
    const int d = node_get_global_dof(mesh, "U1");
    for (int k = 0; k < ndim && d >= 0 && at(d + k) < ctx.system.u.size(); ++k) v[k] = ctx.system.u[at(d + k)];
  } else {
    for (int k = 0; k < ndim && at(k) < n.disp_conv.size(); ++k) v[k] = n.disp_conv[at(k)];
  }
  if (n.disp_water_search.size() != at(ndim)) n.disp_water_search.assign(at(ndim), 0.0);
  if (distance(std::span<const double>(v, at(ndim)), n.disp_water_search, ndim) > threshold ||
      ctx.equilibrium.cutback != 0) {
    get_updated_node_distance_water(ctx, r.node, r.slave_surface, r.master_surface, r.side);
    n.disp_water_search.assign(v, v + ndim);  // kept from search to search, as for the solid phase
  }
}

void contact_index_surface(surface_obj& s) {
  if (s.indexed_nodes == s.node_labels.size() && s.indexed_faces == s.face_elements.size()) return;
  s.node_of_position.clear();
  s.entries_of_element.clear();
  for (std::size_t k = 0; k < s.node_labels.size(); ++k)
    if (s.node_labels[k] >= 0) s.node_of_position.emplace(s.node_labels[k], static_cast<int>(k));
  for (std::size_t p = 0; p < s.face_elements.size(); ++p) s.entries_of_element[s.face_elements[p]].push_back(static_cast<int>(p));
  s.indexed_nodes = s.node_labels.size();
  s.indexed_faces = s.face_elements.size();
}

int contact_node_of_position(const surface_obj& s, int position) {
  if (nodes_indexed(s)) {
    const auto it = s.node_of_position.find(position);
    return it == s.node_of_position.end() ? -1 : it->second;
  }
  const auto it = std::find(s.node_labels.begin(), s.node_labels.end(), position);
  return it == s.node_labels.end() ? -1 : static_cast<int>(it - s.node_labels.begin());
}

int first_face_entry(const surface_obj& s, int e) {
  if (faces_indexed(s)) {
    const auto it = s.entries_of_element.find(e);
    return it == s.entries_of_element.end() ? -1 : it->second.front();
  }
  const auto it = std::find(s.face_elements.begin(), s.face_elements.end(), e);
  return it == s.face_elements.end() ? -1 : static_cast<int>(it - s.face_elements.begin());
}

void face_entries_of(const surface_obj& s, int e, std::vector<int>& entries) {
  entries.clear();
  if (faces_indexed(s)) {
    const auto it = s.entries_of_element.find(e);
    if (it != s.entries_of_element.end()) entries = it->second;
    return;
  }
  for (std::size_t p = 0; p < s.face_elements.size(); ++p)
    if (s.face_elements[p] == e) entries.push_back(static_cast<int>(p));
}

int surface_node_of_label(const contact_context& ctx, int surface, int label) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  const int position = ctx.model.label_map.find(label);
  if (position >= 0) return contact_node_of_position(s, position);
  for (std::size_t k = 0; k < s.nodes.size(); ++k)
    if (s.nodes[k].ghost != 0 && s.nodes[k].ghost_label == label) return static_cast<int>(k);
  return -1;
}

void get_contact_pairing_data(const contact_context& ctx, contact_pairing_data& d, int combined, int first, int second,
                              int pairing, contact_phase phase) {
  const contact_side r = resolve_combined_node(ctx, combined, first, second);
  d.side = r.side;
  d.node = r.node;
  d.slave_surface = r.slave_surface;
  d.master_surface = r.master_surface;
  const surface_pairing_obj& p = ctx.records.pairings[at(pairing)];
  d.interaction = interaction_index(ctx, p.interaction);
  surface_obj& ss = ctx.records.surfaces[at(r.slave_surface)];
  surface_obj& ms = ctx.records.surfaces[at(r.master_surface)];
  contact_node_obj& sn = ss.nodes[at(r.node)];
  d.slave_elements.clear();
  d.slave_faces.clear();
  d.master_faces.clear();
  d.master_elements.clear();

  // The slave node's element and faces.
  const int slave_position = ss.node_labels[at(r.node)];
  if (sn.ghost != 0) {
    d.slave_label = sn.ghost_label;
    d.slave_element = sn.ghost_element;
    d.slave_elements = {sn.ghost_element};
    d.slave_local = sn.ghost_local_node;
  } else {
    d.slave_label = ctx.model.nodes[at(slave_position)].label;
    d.slave_elements = surface_elements_of(ctx, r.slave_surface, slave_position);
    d.slave_element = d.slave_elements.front();
    sn.master_element = d.slave_element;
    require_face_element(ctx, ss, d.slave_element);
    d.slave_local = local_of(ctx, d.slave_element, slave_position);
    append_faces(ctx, d.slave_faces, ss, d.slave_element, d.slave_local);
  }

  // The connected node.
  d.connected_label = phase == contact_phase::solid ? sn.connected_node : sn.connected_node_water;
  d.connected = surface_node_of_label(ctx, r.master_surface, d.connected_label);
  if (d.connected < 0)
    report_error("Node " + std::to_string(d.connected_label) + " was not found in surface " + ms.name +
                 ". This may occur if a contact pair contains the same surface twice. Make sure that each surface in a "
                 "contact pair is unique. Submodule get_contact_pairing_data.");
  contact_node_obj& cn = ms.nodes[at(d.connected)];
  const int connected_position = ms.node_labels[at(d.connected)];
  if (cn.ghost != 0) {
    d.master_element = cn.ghost_element;
    d.master_local = cn.ghost_local_node;
    // A ghost node stands on one face: the node update tries that one. Without a face to try, a
    // slave point whose closest master node is a ghost (the centre point facing the master
    // face's centre) would never be integrated.
    d.master_elements = {cn.ghost_element};
    d.master_faces = {cn.ghost_face};
  } else {
    d.master_elements = surface_elements_of(ctx, r.master_surface, connected_position);
    d.master_element = d.master_elements.front();
    // With several slave faces and master elements: the master element that also holds the
    // connected node of a neighbour of the slave node on a common slave face.
    if (sn.ghost == 0 && d.slave_faces.size() >= 2 && d.master_elements.size() >= 2) {
      const std::vector<int>& el_nodes = ctx.elements.no[at(d.slave_element)].nodes;
      bool found = false;
      std::size_t j = 0;
      for (std::size_t p = 0; p < ss.face_elements.size() && j < d.slave_faces.size() && !found; ++p) {
        if (ss.face_elements[p] != d.slave_element) continue;
        const int face = ss.face_numbers[p];
        for (std::size_t q = 0; q < el_nodes.size() && !found; ++q) {
          const int qn = el_nodes[q];
          if (qn == slave_position) continue;
          const int q_node = contact_node_of_position(ss, qn);
          if (q_node < 0) continue;
          if (!on_face(ctx, d.slave_element, face,
                       static_cast<int>(q)) || !on_face(ctx, d.slave_element, face, d.slave_local))
            continue;
          const int c = ctx.model.label_map.find(ss.nodes[at(q_node)].connected_node);
          for (std::size_t m = 0; m < d.master_elements.size() && c >= 0; ++m) {
            if (local_of(ctx, d.master_elements[m], c) < 0) continue;
            d.master_element = d.master_elements[m];
            if (d.slave_faces.size() == d.master_elements.size() && m != j)
              std::swap(d.master_elements[j], d.master_elements[m]);
            found = true;
            break;
          }
        }
        ++j;
      }
    }
    cn.master_element = d.master_element;
    require_face_element(ctx, ms, d.master_element);
    d.master_local = local_of(ctx, d.master_element, connected_position);
    for (int e : d.master_elements) append_faces(ctx, d.master_faces, ms, e, local_of(ctx, e, connected_position));
  }

  // First penalties of the pairing.
  if (p.initialised == 0 && phase == contact_phase::solid) {
    if (d.interaction < 0)
      report_error("The interaction " + p.interaction + " of a contact pairing has not been defined.");
    const interaction_obj& in = ctx.records.interactions[at(d.interaction)];
    double k = in.penalty;
    if (in.penalty_given == 0) {
      const double ft = in.tangential_factor < 1e-12 ? 1.0 : in.tangential_factor;
      double Ks = 0.0, Gs = 0.0, Km = 0.0, Gm = 0.0;
      int flag = 0;
      get_material_stiffness(ctx, d.slave_element, 1, sn.coords, Ks, Gs, flag);
      get_material_stiffness(ctx, d.master_element, 1, cn.coords, Km, Gm, flag);
      k = std::min(Ks, Km) * in.stiffness_factor / 3.0;
      const double kt = 2.0 * std::min(std::abs(Gs), std::abs(Gm)) / 0.1 * ft;
      if (sn.tangential_penalty < 1e-6) sn.tangential_penalty = kt;
      if (cn.tangential_penalty < 1e-6) cn.tangential_penalty = kt;
    }
    if (!(k > 0.0))
      report_error("The first penalty factor of interaction " + in.name + " is " + real8_to_string(k) +
                   ", but it has to be positive. Check STIFFNESS_FACTOR of *INTERACTION and the penalty factor of its "
                   "data line.");
    // A restarted run keeps the penalty factors it read.
    if (p.restored == 0) {
      set_first_penalty(sn, k);
      set_first_penalty(cn, k);
    }
  }

  if (cn.interaction != sn.interaction) check_interaction(ctx, r.slave_surface, r.master_surface, r.node, d.connected);
}

}  // namespace radide
