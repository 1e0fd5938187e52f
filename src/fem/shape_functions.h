// Shape functions, their natural derivatives and the natural coordinates of the nodes.
//
// Node numbering (natural coordinates of node k) of every shape is fixed here and shared by
// the whole program: lines (-1, +1[, 0]); rectangles counter-clockwise from (-1,-1), then the
// mid-sides from the bottom side, then the centre; triangles (0,0), (1,0), (0,1), then the
// mid-sides 1-2, 2-3, 3-1 (or the centroid of the 4-node bubble triangle); tetrahedra (0,0,0),
// (1,0,0), (0,1,0), (0,0,1), then the mid-edges 1-2, 2-3, 1-3, 1-4, 2-4, 3-4; hexahedra
// nodes 1-4 at zeta = -1 and 5-8 at zeta = +1 counter-clockwise seen from +zeta, mid-edges
// 9-20, face centres 21-26 (xi = -1, +1, eta = -1, +1, zeta = -1, +1), centre 27.
//
// Triangles and tetrahedra use area and volume coordinates L1 = 1 - xi - eta (- zeta), L2 =
// xi, L3 = eta (, L4 = zeta).
#pragma once
#include <span>
#include <vector>

#include "fem/kernel_common.h"
#include "fem/integration_rules.h"

namespace radide::fem {

// Whether shape_function and shape_function_derivative offer `nnodes` for the shape:
// lines 2, 3; rectangles 4, 5, 8, 9; triangles 3, 4, 6; tetrahedra 4, 5, 10; hexahedra 8,
// 10, 20, 27.
bool has_shape_functions(element_shape shape, int nnodes);

// shape_values[k] = N_k(xi); xi holds shape_dim(shape) natural coordinates. An unknown node
// count stops the run.
void shape_function(std::span<double> shape_values, int nnodes, std::span<const double> xi, element_shape shape);

// dn_dxi[k*ndim + j] = dN_k/dxi_j; cleared first, so rows j >= shape_dim(shape) read 0.
void shape_function_derivative(std::span<double> dn_dxi, std::span<const double> xi, int ndim, int nnodes,
                               element_shape shape);

// Second derivatives d2N_k/dxi2 of line shapes in ddn_dxidxi[k*ndim]; the rest is cleared.
// Only lines of 2 or 3 nodes are offered.
void shape_function_second_derivative(std::span<double> ddn_dxidxi, int ndim, int nnodes, element_shape shape);

// Natural coordinates of the nodes: node_xi[k*ndim + j]. Writes 2 coordinates per node for
// lines (the second 0), rectangles and triangles, 3 for tetrahedra and hexahedra (ndim must
// be at least that); further entries are left as they were. Offered node counts: lines 2, 3;
// rectangles 4, 5, 8; triangles 3, 4, 6; tetrahedra 4, 5, 10; hexahedra 8, 20, 27.
void local_coords_nodes(std::span<double> node_xi, int ndim, int nnodes, element_shape shape);

// The 21 shape functions of a 20-node hexahedron with an extra node at the centre of one
// face: the lowest face number (1 to 6, numbering of the element faces) found in
// contact_faces. The result is a partition of unity, nodal at all 21 nodes.
void shape_function_contact_element(std::span<double> shape_values, std::span<const double> xi, element_shape shape,
                                    std::span<const int> contact_faces);

// Shape values and natural derivatives of one element kind at every point of one rule,
// built once at start-up and read-only afterwards. `dim` is the dimension of the coordinates the
// element's nodes carry: shape_dim(shape) for the continuum shapes; a line lies in the plane or
// in space with dim 2 or 3, its derivative rows then laid out with dim columns of which only the
// first is not zero (as shape_function_derivative writes them for ndim = dim). The rule's points
// have rule->dim natural coordinates.
struct shape_function_table {
  element_shape shape{};
  int nnodes = 0;
  int ngp = 0;
  int dim = 0;
  const quadrature_rule* rule = nullptr;
  std::vector<double> n;       // n[p*nnodes + k]
  std::vector<double> dn_dxi;  // dn_dxi[(p*nnodes + k)*dim + j]

  std::span<const double> values(int p) const { return {n.data() + p * nnodes, static_cast<std::size_t>(nnodes)}; }
  std::span<const double> derivatives(int p) const {
    return {dn_dxi.data() + p * nnodes * dim, static_cast<std::size_t>(nnodes * dim)};
  }
};

// The table of a shape, node count and rule (every node count of has_shape_functions except
// the 10-node hexahedron, every rule of has_integration_rule) in coordinates of dimension dim
// (0: the shape's own; lines also 2 and 3). Another combination stops.
const shape_function_table& shape_table(element_shape shape, int nnodes, int ngp, int dim = 0);
// The same table, or nullptr where there is none.
const shape_function_table* find_shape_table(element_shape shape, int nnodes, int ngp, int dim = 0);

}  // namespace radide::fem
