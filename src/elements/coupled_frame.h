// Pieces shared by the coupled elements with solid displacements and pore pressures (u-p and
// its variants): the map from the element record's node order to the block order of the
// formulation, and the tie of the mid-side pressures of the types whose pressure is
// interpolated on the corner nodes only (U6P3, U8P4 and their variants).
//
// Node order: every node carries u1, u2, pw (dof c of node k at 3 k + c, 0-based). Block order:
// all displacements node by node (2 nnodes entries), then the pressures of the np pressure nodes,
// then the unused pressures of the mid-side nodes of the lower-order types.
#pragma once
#include <span>

namespace radide {

struct element_base_ty;

// map[i] = block position of node-order position i (3 nnodes entries). Accepted (nnodes,
// np_nodes): (3, 3), (6, 3), (6, 6), (8, 4), (8, 8); any other pair writes
// " ERROR: create mapping vector, UP" on standard output and stops the run.
void up_mapping_vector(int nnodes, int np_nodes, std::span<int> map);

// Ties the pressure of each mid-side node m to the mean of the corner pressures a, b of its side:
// f_int(m) = -(u(m) - (u(a) + u(b)) / 2), f_dyn(m) = 0, lhs(m, m) = 1 (the rest of that row and
// column is zero already). np = 3 (six-node triangles) or 4 (eight-node quadrilaterals); another
// count writes " ERROR: modify_dofs_Taylor_Hood ..." and stops the run.
void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np);

// The same tie for any node layout: every node carries `dofs_per_node` dofs with the pressure at
// `pressure_slot` (0-based), and each node from np on is tied to the mean of its masters' total
// pressures: six-node triangles (np 3) and eight-node quadrilaterals (np 4) to the corners of
// their side; 20- and 27-node hexahedra (np 8) to the corners of their edge, and on 27 nodes the
// face centres to the four mid-side nodes of their face and the body centre to the eight
// corners. f_int(m) = -(u(m) - mean), lhs(m, m) = 1; f_dyn(m) is set to 0. Another np (or a node
// count the masters do not cover) writes " ERROR: modify_dofs_Taylor_Hood, <kind>" and stops.
void tie_pressure_nodes(element_base_ty& el, int nnodes, int np, int dofs_per_node, int pressure_slot,
                        const char* kind);

}  // namespace radide
