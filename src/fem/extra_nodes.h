// Coordinates of the nodes that the program adds to 27-node elements, and a bound on the number
// of global degrees of freedom.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "database/element_library.h"

namespace radide {

// Gives every appended node (the mdb.n_added_nodes nodes in front of the rigid-body reference
// nodes) the coordinates that the geometry of the first element using it puts at the node's
// natural coordinates, interpolated from the element's deck-defined nodes.
void coords_additional_nodes();

// Coordinates of node `position` (0-based, among the type's nnodes_type nodes) interpolated
// with the first nnodes_used nodes of `coords` (coords[n * ndim + i]).
std::vector<double> get_global_coords_ghost_node(std::span<const double> coords, int position, int nnodes_used,
                                                 int nnodes_type, int ndim, element_shape shape);

// Largest number of dofs per node among the element types in use times the number of nodes
// (0 for a model without elements).
int calculate_global_ndof();

}  // namespace radide
