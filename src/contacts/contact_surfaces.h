// Contact surfaces at the start of a contact set-up: the node lists of every surface, the one
// self-contact surface pair of general contact, and the merging of pairings whose surfaces share
// nodes, where the contact nodes of a surface pair are created afresh (with ghost nodes under
// REFINE).
//
// Surfaces and pairings are 0-based positions; node lists hold node positions (-1 for a ghost
// node, whose label is its ghost_label).
#pragma once

namespace radide {

struct contact_context;

// For every surface with faces: node_labels = its distinct face nodes in order of first
// appearance (faces in order, nodes in face order), corner_nodes = the corner nodes of every
// quadratic face (repeats kept), no ghost nodes, no water phase. Starts a contact set-up: the
// merged pairings are cleared and ghost labels start again above the largest node label. A face
// number outside the element's faces stops the run.
void construct_connected_surface_nodes(const contact_context& ctx);

// General contact (option GENERAL of the only pairing): surface 0 gathers the faces and nodes of
// all surfaces, each (element, face) and each node once; surface 1 (created when the model has
// one surface) gets a copy, and the pairing names the two.
void generate_general_contact(const contact_context& ctx);

// Merges every other pairing whose slave surfaces share nodes with the slave surface `slave` of
// pairing `pairing` into this pair (its slave surfaces into `slave`, its master surfaces into
// `master`; merged nodes keep that pairing's interaction) and lists it as deleted; only master
// surfaces sharing nodes stops the run. Then creates the contact nodes of both surfaces, one per
// node, and with REFINE the ghost nodes of every face.
void check_overlapping_nodes(const contact_context& ctx, int pairing, int slave, int master);

}  // namespace radide
