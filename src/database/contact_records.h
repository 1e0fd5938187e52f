// Contact records: surfaces with their contact nodes and contact elements, interactions (contact
// laws), fluid interactions, contact pairings and contact options, held in the container
// `contact`.
//
// Flags are int 0/1. Positions are 0-based: node_labels holds node positions in mdb.nodes,
// face_elements element positions in element.no; output shows the nodes' labels. Vectors over
// ndim hold ndim entries once set up; an empty vector stands for a part that the pairing does not
// use (the WATER parts without water-displacement dofs, `adjustment` without ADJUST, ...).
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace radide {

struct interaction_obj;
struct surface_pairing_obj;
struct library_obj;
struct model_entry;

// The contact laws an interaction may name, in the order of the contact-model catalogue
// (the words *FRICTION, MODEL= accepts), then the high-cycle variant that only MECHANICAL= can
// name.
enum class contact_law_kind {
  penalty,
  kragelsky,
  augmented_lagrange,
  soft,
  mc,
  hypoplasticity,
  hypoplasticity_stutz,
  hypoplasticity_radide,
  sanisand_radide,
  hypoplasticity_radide_div,
  hca_hypoplasticity_radide,
  hca_hypoplasticity_radide_div,
  unknown,  // a word of no row, or no law (an interaction without a fluid interaction)
};

// What evaluates a point under a law.
enum class contact_law_evaluation {
  normal,     // a normal law alone: PENALTY and AUGMENTED_LAGRANGE (linear penalty), SOFT
  coulomb,    // Coulomb friction on top of the normal law
  interface,  // the hypoplastic, SANISAND and high-cycle interface laws (soil layer in shear)
  none,       // nothing: a point under this law stops the run as not available
};

// Whether set-up asks for the deck's initial contact state after creating a node.
enum class contact_initial_state { none, when_defined, always };

// One contact law and what the program does with it. A node's state variables number nstatev
// (HYPOPLASTICITY: the material model HYPOPLASTICITY's count plus one, nstatev = -1 here).
struct contact_law_row {
  std::string_view word;
  contact_law_kind kind;
  int nstatev;
  int catalogue_nstatev;  // the count the contact-model catalogue lists (state values per point)
  int nprops;             // properties of its *FRICTION line
  bool friction_model;    // *FRICTION, MODEL= may name it (an entry of the catalogue)
  // The hypoplastic, SANISAND and high-cycle interface laws: the void ratio at state variable
  // 20, the adjacent soil's state refreshed into the nodes at the start of an increment, the
  // initial contact state written when the deck defines it.
  bool soil_interface;
  contact_law_evaluation as_normal;    // a point whose interaction names no friction law
  contact_law_evaluation as_friction;  // a point whose interaction's friction law it is
  bool writes_state_variables;         // its nodes' state goes to the contact state-variable arrays
                                       // of the VTK output
  contact_initial_state initial;
  int water_nstatev;  // as the law of a fluid interaction, the WATER state variables; 0: not one
};

// Every contact law, indexed by contact_law_kind (unknown has no row).
std::span<const contact_law_row> contact_law_rows();
const contact_law_row& contact_law_row_of(contact_law_kind kind);
// The row of a word (trailing blanks ignored), null for a word of no row.
const contact_law_row* find_contact_law(std::string_view word);
// The word of a kind ("" for unknown).
std::string_view contact_law_word(contact_law_kind kind);

// Values of one record of contact_node_obj::point_stress: element, normal stress, shear x, y, z.
inline constexpr std::size_t contact_point_record = 5;

// Values of one record of contact_node_holds::point_flips: element, last state, changes,
// openings.
inline constexpr std::size_t contact_point_flip_record = 4;

// The branches of its contact law that a point took at its last unperturbed evaluation; -1 where
// the law has not decided one.
struct contact_law_branches {
  int normal = -1;  // 0 open, 1 open but held within reach at zero pressure, 2 closed
  int shear = -1;   // 0 no shear (no friction, effective pressure or limit below zero), 1 stick,
                    // 2 slip
  double adhesion = 0.0;  // the shear limit as the pressure vanishes (> 0: the law has adhesion)
};

// What the contact holds of one surface node within an increment (contacts/contact_holds.h).
struct contact_node_holds {
  double gap_before = 0.0;  // normal gap of the evaluation before the last one in this increment
                            // (valid from the pair's second evaluation on)
  // Per point of the slave faces around the node (node-to-segment contact integrated on the
  // faces), contact_point_flip_record values: the element of its face, its state at the last
  // plain update of the increment (0 open, 1 closed at a pressure below the adhesion, 2 closed
  // under more, -1 none yet), how often it has changed between open and closed below the
  // adhesion in the later iterations of the increment, and how often it has opened in the
  // increment.
  std::vector<int> point_flips;
  int points_opened = 0;  // changes of those points' states under a law with adhesion since the
  int points_closed = 0;  // last contact test: opened, closed
};

// What the contact holds of a surface pair within an increment, kept on both its surfaces.
struct contact_pair_holds {
  int floating = 0;            // 1: no point of the pair was closed by its law (held open within
                               // reach does not count) at the pair's previous evaluation in this
                               // increment
  int released = 0;            // 1: the held points of the pair moved apart in this increment, so
                               // the pair is not held within reach before the next one
  double held_descent = 0.0;   // > 0: the held points of the pair came closer in a second solve
                               // of this increment; the smallest of their gaps
  int closing_solves = 0;      // solves of this increment that brought them closer (slave)
  double last_approach = 0.0;  // how much closer the last such solve brought them, on the whole
};

// Contact state of one surface node. SOLID parts belong to the solid displacement, WATER parts to
// the pore-water displacement. Local-frame vectors hold the normal component first.
struct contact_node_obj {
  int connected_node = 0;           // label of the nearest node of the paired surface (SOLID)
  std::vector<double> gap_conv;     // ndim, gap vector at the last converged increment
  std::vector<double> gap;          // ndim, current gap vector
  std::vector<double> stress_conv;  // ndim, contact stress at the last converged increment
  std::vector<double> stress;       // ndim, current contact stress
  std::vector<double> stress_iter;  // ndim, stress at the previous contact-convergence test
  int status_conv = 0;              // 0 open, 1 closed, at the last converged increment
  int status = 0;
  int status_iter = 0;
  std::vector<double> statev_conv;  // contact-law state variables, converged
  std::vector<double> statev;       // contact-law state variables, current
  std::vector<double> tangent;      // ndim x ndim (row-major), d stress / d gap (SOLID)
  std::vector<double> normal;       // ndim, unit normal of the node's own surface
  std::vector<double> kept_normal;  // ndim, node-to-node normal an explicit step keeps with its partner
  int kept_partner = 0;             // label of the partner it was taken with (0 none)
  std::vector<double> coords;       // ndim, reference coordinates
  std::array<int, 10> nearest_nodes{};  // contact nodes (positions in the paired surface) listed
                                        // by the last closest-node search, -1 none
  std::vector<double> work;         // ndim, filled by the node-to-segment stress update
  std::vector<double> xi;           // ndim - 1, local coordinates of the projection point
  double length = 0.0;              // distance of the first two nodes of the face of the node's
                                    // last projection (0 before it); scales the closest-node refresh
  double jacobian = 0.0;            // Jacobian of the node's own face at the contact point
  int projection_failed = 0;
  int not_opposed = 0;              // the two surfaces do not face each other
  int too_far = 0;                  // 2D: failed projection far from its start point
  int master_element = 1;           // element of the paired surface holding the projection point
  int segment_flag = 0;             // segment-to-segment state
  int segment_written = 0;          // segment-to-segment: a segment of the current pass wrote the
                                    // node's values
  std::vector<int> segment_nodes;   // ndim + 1, segment-to-segment pairs only
  std::array<double, 18> segment_points{};  // six 3-vectors for diagnostic output
  int state_change = 0;             // -1 opened, +1 closed, 0 unchanged at the last test
  std::string interaction;          // interaction name of the node's pairing
  int interaction_index = -1;       // its position in the interactions, resolved at the set-up
  std::vector<double> disp_conv;    // ndim, displacement at the last converged increment
  int first_dof = 0;                // 0-based equation number of the first displacement dof
  std::vector<double> disp_search;  // ndim, displacement at the last closest-node search
  double stress_change = 0.0;       // change of the normal stress since the reference state
  double penetration = 0.0;         // normal gap - clearance at the last contact-convergence test
  double multiplier = 0.0;          // augmented-Lagrange multiplier
  std::vector<double> perturbed;        // ndim x ndim, node-to-segment and node-to-node only
  std::vector<double> perturbed_water;  // ndim x ndim, as perturbed for the WATER phase
  // Branches of the last plain update (SOLID and WATER), which the perturbed updates keep.
  contact_law_branches branches, branches_water;
  int shear_iter = -1;  // shear branch (SOLID) at the previous contact-convergence test
  // Mesh positions of the nodes of the paired surface's face under the node's point at the last
  // plain update (SOLID), empty when the point is out of range: the nodes whose motion moves the
  // point's gap, which the finite-difference tangent perturbs.
  std::vector<int> face_partners;
  std::vector<double> penalties;    // 20 penalty factors, the last the current normal one
  double tangential_penalty = 0.0;
  std::vector<double> adjustment;   // ndim, pairings with ADJUST only
  std::vector<double> shear_stress; // ndim, tangential contact stress in global directions
  std::vector<double> shear_stress_conv;  // ndim, as shear_stress, converged
  // Segment-to-segment pairs and the slave nodes of node-to-segment pairs on quadratic faces: the
  // contact stress the results show (normal, then the shear in global directions), the point
  // stresses projected onto the nodes, so that the nodal values integrate over the faces to the
  // force the contact transmits. stress and shear_stress stay the start state of the next
  // increment. Current and converged, sized from the contact set-up on; empty at other nodes,
  // whose results show stress_conv.
  std::vector<double> stress_output, stress_output_conv;
  // Node-to-segment contact integrated on the slave faces, where a node stands for a point of
  // each slave face around it: per point the element of its face, its normal stress and its
  // shear in global directions (contact_point_record values), current and converged. Each point
  // carries its own friction on from increment to increment; the node's stress is their mean.
  std::vector<double> point_stress, point_stress_conv;
  contact_node_holds holds;
  // ndim^2, node-to-segment and node-to-node: the directions in which the contact law measured
  // the node's stress, tangent and perturbed components, one row of ndim global components each:
  // the contact's normal (the other surface's, reversed; a zero row for node to node, which acts
  // along each face's own normal), then the tangents (the other surface's, or in 3D with
  // integration at the nodes the frame about the normal, normal_frame). Empty until the first
  // update. The gather turns the components into each face's own directions.
  std::vector<double> contact_frame;
  int ghost = 0;                    // a ghost node: a point of an element face (REFINE), no dofs
  int ghost_element = -1;           // position of the element whose face carries it
  int ghost_label = 0;              // label given to the ghost node, above all mesh labels
  int ghost_face = 0;               // face number, within ghost_element, of that face
  int ghost_local_node = -1;        // its element-local node number (0-based, above the element's)
  int connected_node_water = 0;     // label of the nearest node of the WATER search
  std::vector<double> stress_water_conv;  // ndim, WATER contact stress, converged
  std::vector<double> stress_water;       // ndim, WATER contact stress, current
  std::vector<double> statev_water_conv;  // WATER contact-law state variables, converged
  std::vector<double> statev_water;       // WATER contact-law state variables, current
  std::vector<double> tangent_water;      // ndim x ndim, sized by the node-to-segment update
  std::vector<double> disp_water_search;  // ndim, WATER displacement at its last search
};

// Component c of the contact stress the results show for node n: the normal stress (c = 0) and
// the shear in global direction c - 1; converged values, 0 for a component the node lacks.
inline double contact_node_result_stress(const contact_node_obj& n, std::size_t c) {
  if (!n.stress_output_conv.empty()) return c < n.stress_output_conv.size() ? n.stress_output_conv[c] : 0.0;
  const std::vector<double>& v = c == 0 ? n.stress_conv : n.shear_stress_conv;
  const std::size_t i = c == 0 ? 0 : c - 1;
  return i < v.size() ? v[i] : 0.0;
}

// One entry of the contact tangent between two global equations.
struct contact_coupling {
  int row = 0;
  int col = 0;
  double value = 0.0;
};

// Element vectors and matrices of one element of a pair (element-mortar contact); n is the
// element type's ndof, matrices row-major.
struct contact_element_base_ty {
  std::vector<double> rhs_perturbed;  // n
  std::vector<double> rhs;            // n
  std::vector<double> lhs;            // n x n
  std::vector<double> lhs_perturbed;  // n x n, per element node the block coupling its dofs with
                                      // those of its closest node on the other surface
  std::vector<contact_coupling> couplings;  // direct integration: the tangent of the element's
                                            // face nodes with each other and with the nodes of
                                            // the master faces of its points
  std::vector<contact_coupling> master_forces;  // direct integration: the reactions of the
                                                // element's points on the nodes of their master
                                                // faces, as (equation, unused, force)
  std::vector<contact_coupling> reaction_shares;  // direct integration on quadratic faces whose
                                                  // nodes do not match those of the master
                                                  // faces: the share of each master node in the
                                                  // force of each slave face node (empty when
                                                  // the faces match)
  std::vector<contact_coupling> water_reaction_shares;  // the same shares on the pore-water
                                                        // displacements (first equation W1)
};

// One *SURFACE.
struct surface_obj {
  std::string name;
  std::vector<std::string> elset_names;  // first entry of every data line
  std::vector<std::string> face_names;   // second entry of every data line
  std::vector<int> node_labels;    // node positions; entry k belongs to contact node k (-1 for a
                                   // ghost node, whose label is its ghost_label)
  std::vector<int> face_elements;  // element position of every face
  std::vector<int> face_numbers;   // face number of every face within its element
  std::vector<contact_node_obj> nodes;
  int n_refined = 0;               // extra contact points per quadratic face (REFINE)
  int n_extra_nodes = 0;           // ghost nodes at the end of node_labels and nodes
  std::vector<int> face_nodes;     // node positions collected face by face
  std::vector<int> corner_nodes;   // quadratic faces: their corner node positions, face by face
  int has_water_dofs = 0;
  int node_based = 0;              // 0 TYPE=ELEMENT, 1 TYPE=NODE
  contact_pair_holds holds;        // set by the contact step
  std::vector<contact_element_base_ty> elements;
  // Segment-to-segment contact on a slave surface: the shear stress of every integration point
  // of the current iteration and of the last converged state, as (pairing, element, face number,
  // local coordinate on the face, shear), so that pairings sharing the surface keep their own. The friction law of a point starts from the converged shear
  // at its place on the face, which the node values, a fit of the points of one segment, do not
  // keep where the pressure along the face changes faster than a quadratic.
  std::vector<std::array<double, 5>> point_shear, point_shear_conv;
  // Look-ups of the contact computations (contact_index_surface), valid while node_labels and
  // face_elements keep the sizes they were built for: the contact node of each mesh node
  // position, and the entries of face_elements of each element, in order.
  std::unordered_map<int, int> node_of_position;
  std::unordered_map<int, std::vector<int>> entries_of_element;
  std::size_t indexed_nodes = static_cast<std::size_t>(-1), indexed_faces = static_cast<std::size_t>(-1);
};

// One *INTERACTION with its *FRICTION line; also one *FLUID INTERACTION.
struct interaction_obj {
  std::string name;
  std::string mechanical = "PENALTY";  // normal contact law (MECHANICAL=)
  std::string friction_model;          // friction law (MODEL= of *FRICTION)
  std::vector<double> props;           // numbers of the data lines after *FRICTION
  double penalty = 0.0;
  double stiffness_factor = 20.0;      // STIFFNESS_FACTOR= of *INTERACTION
  int no_separation = 0;
  int penalty_given = 0;
  int user = 0;
  int friction = 0;
  int stiffness_factor_given = 0;
  int void_ratio_index = -1;  // 0-based index of the void ratio among the law's state variables
  double tolerance = 0.0;     // penetration tolerance (0.002 for AUGMENTED_LAGRANGE)
  double tangential_factor = 1.0;  // STIFFNESS_FACTOR= of *FRICTION
  int tangential_factor_given = 0;
  int nonconstant = 0;
  // Rows of the laws, set by contact_interaction_resolve_laws once the block is read (those of
  // the default PENALTY before); null for a word of no row. `law` governs a node of the
  // interaction: the friction law when a *FRICTION line is given, the normal law otherwise.
  const contact_law_row* law = &contact_law_row_of(contact_law_kind::penalty);
  const contact_law_row* normal_law = &contact_law_row_of(contact_law_kind::penalty);
  // The soil model that integrates the layer of a soil-interface law (null for other laws), and
  // the material (0-based in mdb.materials) that supplies the model's remaining settings (-1: the
  // model takes none, or no material has the model); both set when the deck is read.
  const model_entry* soil_model = nullptr;
  int soil_material = -1;
};

// Contact law a node of this interaction evaluates: the friction law when a *FRICTION line
// is given, the normal law otherwise.
std::string_view contact_law(const interaction_obj& interaction);

// Sets the interaction's law rows from its words (null rows for words of no row).
void contact_interaction_resolve_laws(interaction_obj& interaction);
// The kind of the governing law and of the normal law (unknown for a null row).
contact_law_kind contact_law_kind_of(const interaction_obj& interaction);
contact_law_kind contact_normal_law_kind_of(const interaction_obj& interaction);

// The discretisation of a pairing, decided once from DISCRETISATION= of *CONTACT PAIR: node to
// segment (ELEMENTMORTAR or NTS), segment to segment (SEGMENTMORTAR) or node to node (NTN); none
// before the keyword is read.
enum class contact_discretisation_kind { none, nts, sts, ntn };

// The kind of a DISCRETISATION= word (as the reader compares it: exact, upper case), none for a
// word of no kind.
contact_discretisation_kind contact_discretisation_of(std::string_view word);
// The short word of a kind for messages: "NTS", "STS" or "NTN" ("" for none).
std::string_view contact_discretisation_word(contact_discretisation_kind kind);

// One *CONTACT PAIR.
struct surface_pairing_obj {
  std::string interaction;     // INTERACTION=
  contact_discretisation_kind discretisation = contact_discretisation_kind::none;
  std::vector<std::string> surface_names;  // slave, master of pair 1, slave, master of pair 2, ...
  int initialised = 0;
  int restored = 0;            // its nodes' converged state was read from restart files
  int has_water_dofs = 0;
  int adjust = 0;
  int perturbation = 0;
  int refine = 0;
  int nodal_integration = 0;
  int general = 0;
};

// One *CONTACT OPTIONS (entry i belongs to interaction i).
struct contact_options_obj {
  int clearance_given = 0;
  int checkdisp_given = 0;
  int checkdist_given = 0;
  double clearance = 0.0;   // subtracted from the normal gap
  double checkdisp = 1e-4;  // new closest-node search beyond checkdisp x length of displacement
  double checkdist = 3.0;   // projection rejected beyond checkdist x length of gap
};

// Puts the default of every option that was not given (clearance 0, checkdisp 1e-4,
// checkdist 3.0).
void contact_options_apply_defaults(contact_options_obj& options);

// The contact container.
struct contact_obj {
  std::vector<surface_obj> surfaces;
  std::vector<interaction_obj> interactions;
  std::vector<interaction_obj> fluid_interactions;  // empty: no contact has a fluid part
  std::vector<surface_pairing_obj> pairings;
  std::vector<contact_options_obj> options;
  std::vector<int> deleted_pairs;  // pairings merged into others, skipped by the iterations
  int last_ghost_label = 0;        // ghost labels of a contact set-up continue from here
  int warned_water_dof = 0;
  // Slave and master surface names of the pairs already warned of joining bodies with pore
  // water that cannot cross their contact (once per run).
  std::vector<std::pair<std::string, std::string>> warned_dry_contacts;
  int warned_user_properties = 0;
  int warned_perturbation = 0;
  int missing_entry = 0;
  // The system's pattern was renewed in this increment for the nodes the contact couples: an
  // entry missing from it is warned of. Otherwise the contact asks for the pattern to be
  // renewed, through renew_pattern.
  int pattern_current = 1;
  int renew_pattern = 0;
};

extern contact_obj contact;

// Position of the surface or interaction of that name (the first one), -1 when none; in the
// records given, or in the run's own.
int contact_surface_index(const contact_obj& records, std::string_view name);
int contact_interaction_index(const contact_obj& records, std::string_view name);
int contact_surface_index(std::string_view name);
int contact_interaction_index(std::string_view name);
// True when pairing `pairing` was merged into another at the last contact set-up.
bool contact_pairing_deleted(const contact_obj& records, int pairing);
bool contact_pairing_deleted(int pairing);

// Label of contact node k of a surface: its mesh node's label, or its ghost label.
int contact_node_label(const surface_obj& surface, int k);

// Number of state variables of a contact law: 2 for PENALTY, AUGMENTED_LAGRANGE, KRAGELSKY and
// MC; 1 for SOFT; the material model HYPOPLASTICITY's count plus one for HYPOPLASTICITY; 100 for
// the hypoplastic and SANISAND interface laws; 610 for the high-cycle interface laws. -1 for any
// other name, and for HYPOPLASTICITY without that material model.
int contact_law_nstatev(const contact_law_row* law, const library_obj& library);
int contact_law_nstatev(std::string_view law, const library_obj& library);

// The contact node of the model node at position `node`: on the first surface, in surface order,
// that holds the node and that some pairing names, with the first such pairing; all null when
// there is none.
struct contact_node_ref {
  surface_obj* surface = nullptr;
  contact_node_obj* node = nullptr;
  const surface_pairing_obj* pairing = nullptr;
};
contact_node_ref find_contact_node_of(int node);

// Sets the interaction's void_ratio_index (state variable 20) when its law is one of the
// hypoplastic, SANISAND and high-cycle interface laws (the soil_interface rows); other laws keep
// theirs.
void contact_interaction_set_void_ratio_index(interaction_obj& interaction);

// Sets up contact node `node` for a step: allocates and zeroes its arrays for the model dimension
// `ndim` and the pairing's discretisation, ADJUST and water phase (`water`: the pairing has
// water-displacement dofs and fluid interactions exist), sizes the state variables by the law of
// `interaction` and the WATER state variables by the normal law of `fluid_interaction` (both by
// their resolved rows). The reference coordinates are set by the caller. Writes the node only.
// Returns when the initial contact state must be written into statev_conv. An unknown law or a
// missing fluid law stops.
contact_initial_state contact_node_setup(contact_node_obj& node, int ndim,
                                         const surface_pairing_obj& pairing,
                                         const interaction_obj& interaction,
                                         const interaction_obj* fluid_interaction, bool water,
                                         const library_obj& library);

}  // namespace radide
