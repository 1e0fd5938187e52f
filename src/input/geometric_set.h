// Sets chosen by position (option FIND of *NSET and *ELSET): everything inside an axis-aligned
// box, or the one node or element nearest to a point. The searches read the nodes read so far
// (mdb.nodes, their first `n_nodes` entries) and the elements read so far, whose node lists
// still hold node labels.
#pragma once
#include <array>
#include <vector>

namespace radide {

// Margin added on every side of a FIND box (coordinate units).
inline constexpr double find_box_tolerance = 1e-6;

// Labels of the nodes strictly inside the box (two opposite corners, any order, widened by the
// margin; z only in 3D), in node order.
std::vector<int> nodes_in_box(const std::array<double, 6>& corners, int ndim, int n_nodes);
// Positions of the elements all of whose nodes lie inside the box, in element order.
std::vector<int> elements_in_box(const std::array<double, 6>& corners, int ndim, int n_nodes, int n_elements);
// Label of the node nearest to the point (the first in node order among equals); 0 when none
// lies within 1e9.
int nearest_node(const std::array<double, 3>& point, int ndim, int n_nodes);
// Position of the element with the node nearest to the point; among equal distances the lowest
// position, whatever the number of threads; -1 when none lies within 1e9.
int nearest_element(const std::array<double, 3>& point, int ndim, int n_nodes, int n_elements, int nthreads);

}  // namespace radide
