// Contact nodes of a surface pair: their set-up for a step, the search of the closest node of
// the other surface and its refresh during the iterations, and the candidate elements and faces
// of a slave node with the first penalty factors of a pairing.
//
// Numbering: surfaces, pairings, interactions, elements and contact nodes are 0-based positions;
// face numbers count from 1; element-local node numbers are 0-based. The contact nodes of a
// surface pair are numbered in one run (the combined number, from 0): the first surface's nodes,
// then the second's. A node of the first surface is a slave node against the second (side 1), a
// node of the second one against the first (side 2); the gap of a slave node s to a master node m
// is x_s - x_m on side 1 and x_m - x_s on side 2. connected_node holds labels (a ghost node's
// ghost_label); nearest_nodes holds contact-node positions in the master surface.
#pragma once
#include <span>
#include <vector>

#include "contacts/contact_faces.h"

namespace radide {

struct contact_context;
struct surface_obj;

// The writes that a set-up makes outside its own contact nodes, made once before the nodes of the
// surface pair `first`, `second` are set up: the void-ratio index of every interaction of their
// nodes whose law keeps one, the defaults of those interactions' contact options, and the
// contact discretisations' once-warnings are reset.
void initialize_surface_interactions(const contact_context& ctx, int first, int second);

// Sets up contact node `node` of surface `surface` for pairing `pairing`: its arrays (by the
// pairing's discretisation, ADJUST and water phase, and its interaction's contact law), its
// reference coordinates (interpolated for a ghost node), the initial contact state when its law
// needs one, and the equation number of its U1 dof (mesh nodes). Writes the node only; an
// interaction that is not defined stops the run.
void initialize_surface(const contact_context& ctx, int surface, int node, int pairing);

// Makes two contact nodes of two surfaces carry one interaction: the node of the surface with
// more nodes takes the interaction of the other node; equal counts change nothing.
void check_interaction(const contact_context& ctx, int first_surface, int second_surface, int first_node,
                       int second_node);

// The whole node set-up of one surface pair of `pairing`: the shared writes, then every node of
// both surfaces set up and searched (two parallel loops over the combined numbers, on `threads`
// threads), and the position of every node's interaction resolved.
void initialize_contact_nodes(const contact_context& ctx, int pairing, int first, int second, int threads);

struct search_trees;
// While a scope lives, the closest-node searches of its thread (and of the set-up's parallel
// search, which builds its trees first) look the master nodes up in a tree of their positions,
// built once per master surface and kind of search, instead of measuring every master node: the
// positions must not change while it lives (one set-up, or the searches of one iteration). The
// nearest nodes of such a search are the ten master nodes nearest to the slave node.
class contact_search_scope {
 public:
  contact_search_scope();
  ~contact_search_scope();
  contact_search_scope(const contact_search_scope&) = delete;
  contact_search_scope& operator=(const contact_search_scope&) = delete;

 private:
  search_trees* trees_;
};

// The slave side of combined node number `combined` of the pair (first, second).
struct contact_side {
  int side = 1;
  int slave_surface = 0;
  int master_surface = 0;
  int node = 0;  // within the slave surface
};
contact_side resolve_combined_node(const contact_context& ctx, int combined, int first, int second);

// Closest master node of slave node `node` by reference coordinates: sets connected_node and
// connected_node_water, nearest_nodes and both gap vectors. `scratch` (ndim reals) is working
// storage of the calling thread. A master node that is the slave node itself or shares an element
// with it is skipped, unless the slave node is a ghost node.
void get_initial_node_distance(const contact_context& ctx, int node, int slave, int master, int side,
                               std::span<double> scratch);
// The same by the positions at the last converged increment; sets connected_node and the
// nearest_nodes it fills. Without candidates the master's mesh nodes are searched (ghost nodes
// only become the closest node, by their label); with candidates (the master's own node list,
// segment-to-segment) every listed node is a plain candidate. `gap` (ndim), when given, gets the
// gap to the closest node.
void get_updated_node_distance(const contact_context& ctx, int node, int slave, int master, int side,
                               std::span<const int> candidates = {}, std::span<double> gap = {});
// The water phase: positions moved by the current pore-water displacement (the solid one where a
// node has none); every closer node becomes the closest. Sets connected_node_water.
void get_updated_node_distance_water(const contact_context& ctx, int node, int slave, int master, int side,
                                     std::span<double> gap = {});

// Refresh of the closest node of combined node `combined` of the pair (first, second) of
// `pairing` for one phase: a new search once the node has moved by more than CHECKDISP times the
// length of its master face since its last search of that phase, and after a cutback. Before
// the pairing's first evaluation only segment-to-segment pairings search (and store nothing).
// Node-to-node pairs are also searched again from the current positions after the first solve of
// an increment (`iteration` 1) where a node stands more than half a face from its partner.
void calculate_contact_connectivity(const contact_context& ctx, int combined, int first, int second, int pairing,
                                    contact_phase phase, int iteration = -1);

// Candidate elements and faces of a slave node and of its connected node.
struct contact_pairing_data {
  int side = 1;
  int node = 0;               // slave node within its surface
  int connected = 0;          // connected node within the master surface
  int slave_element = -1;
  int master_element = -1;
  int slave_surface = 0;
  int master_surface = 0;
  int slave_local = -1;       // slave node's element-local number in slave_element
  int master_local = -1;      // connected node's element-local number in master_element
  int slave_label = 0;
  int connected_label = 0;
  int interaction = -1;       // the pairing's interaction
  std::vector<int> slave_elements;   // elements holding the slave node on a slave face
  std::vector<int> slave_faces;      // faces of slave_element holding it (none for a ghost node)
  std::vector<int> master_faces;     // faces of master_elements holding the connected node,
                                     // element by element (a ghost's own face)
  std::vector<int> master_elements;  // elements holding the connected node on a master face (a
                                     // ghost's element)
};

// Gathers the candidates of combined node `combined` for `phase` (its slave element and the
// connected node's element are stored as their nodes' master_element). On the pairing's first
// evaluation (SOLID) it sets the first penalties of both nodes: the interaction's penalty factor,
// else min(K_slave, K_master) x STIFFNESS_FACTOR / 3 from the soil stiffness of both elements,
// and an unset tangential penalty 20 min(|G_slave|, |G_master|) times the *FRICTION
// STIFFNESS_FACTOR; a first penalty of 0 or less stops the run. The two nodes end with one
// interaction (check_interaction).
void get_contact_pairing_data(const contact_context& ctx, contact_pairing_data& d, int combined, int first, int second,
                              int pairing, contact_phase phase);

// Builds the look-ups of a surface (the contact node of each mesh node, the face entries of each
// element) unless they are current; outside parallel regions only.
void contact_index_surface(surface_obj& s);
// Contact node of mesh node `position` in the surface, -1 when none.
int contact_node_of_position(const surface_obj& s, int position);
// Whether element e has a face in the surface, and the position of its first face entry (-1).
int first_face_entry(const surface_obj& s, int e);
// The entries of face_elements that hold element e, in order.
void face_entries_of(const surface_obj& s, int e, std::vector<int>& entries);

// Contact node of `surface` carrying node label `label` (mesh or ghost label), -1 when none.
int surface_node_of_label(const contact_context& ctx, int surface, int label);

}  // namespace radide
