// Neighbour walk of a projection across the edges of master faces of 3D elements: when the local
// coordinates of a projection point leave the current face by more than a band of 0.02, the
// element across the crossed edge (or, on a quadrilateral face, the crossed corner) is chosen
// among the candidates by shared nodes. No geometry is done.
//
// xi: the two local coordinates on the current face; start: position (0-based, as
// find_local_node_in_face gives it) within the current face of the master node the search
// started from: 0-3 corners, 4-7 mid-edge nodes, 8 the centre; current: the element (position)
// of the face; candidates: the elements holding the start node on a face of the master surface
// (the current one is skipped); face: the face number. The corners follow the contact face order
// (that of the face coordinates of the projection). The result is the first candidate that
// passes, or `current` when none does.
#pragma once
#include <span>

namespace radide {

struct contact_context;

// Triangular faces (tetrahedra); `start` is not used.
int get_next_element_label_triangle(const contact_context& ctx, std::span<const double> xi, int start, int current,
                                    std::span<const int> candidates, int face);
// Quadrilateral faces (hexahedra).
int get_next_element_label(const contact_context& ctx, std::span<const double> xi, int start, int current,
                           std::span<const int> candidates, int face);

}  // namespace radide
