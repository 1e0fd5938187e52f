// Whether a node of the second surface of a node-to-segment or node-to-node pair lies under the
// first surface, for the contact values its results show.
#pragma once

#include <span>

namespace radide {

struct model_database;
struct element_ty;
struct library_obj;
struct contact_obj;
struct surface_obj;
struct contact_node_obj;
struct surface_pairing_obj;
struct contact_node_ref;

// True when `point` (a mesh-node position, the contact node `node` of the second surface) lies
// within the reach of a face of `first` (the pair's first surface) that holds the node's closest
// node: its foot on that face, taken on the face's corners, falls inside the face or within a
// hundredth of the face's size beyond its edges. Positions are the reference coordinates plus
// the displacements `u` (indexed by global dof). A node whose closest node is not on `first`
// counts as within reach, and so does one when no face of `first` holds its closest node.
// The records it reads: the model's nodes, the elements, the element catalogue, the contact
// records.
struct contact_reach_context {
  const model_database& model;
  const element_ty& elements;
  const library_obj& library;
  const contact_obj& records;
};
bool contact_node_within_reach(const contact_reach_context& ctx, const surface_obj& first, const contact_node_obj& node,
                               int point, std::span<const double> u);

}  // namespace radide

namespace radide {

// Whether the results show the contact values of `node` (mesh-node position `point`) of the pair
// of surfaces `first` and `second` of `pairing`: always on the first surface and with segments;
// on the second surface of a node-to-segment or node-to-node pair only within the first surface's
// reach. Elsewhere the node shows no stress and the open status: standing for the face around it,
// it keeps a partner near the end of the first surface, and would show the pressure of the edge
// beside it after the other body has left it.
bool contact_node_shows_stress(const contact_reach_context& ctx, const surface_pairing_obj& pairing,
                               const surface_obj& first, const surface_obj& second, const contact_node_obj& node, int point,
                               std::span<const double> u);

// The same for the node that find_contact_node_of found: judged in the first surface pair of
// its pairing that lists its surface.
bool contact_node_shows_stress(const contact_reach_context& ctx, const contact_node_ref& found, int point,
                               std::span<const double> u);

}  // namespace radide
