// Conventions and limits shared by the finite-element kernel.
//
// The kernel works on the element type's shape and interpolation (element_shape,
// element_interpolation of the element library) and keeps no state: every operation reads its
// arguments and writes its outputs only, so the parallel element loop, the output writers and
// the contact loops call it concurrently.
//
// Array layouts (all 0-based, row-major):
//   - arrays over nodes or integration points hold one block of `ndim` entries per node or
//     point: coords[k*ndim + i] is coordinate i of node k; dn_dxi[k*ndim + j] = dN_k/dxi_j;
//     dndx[k*ndim + i] = dN_k/dx_i; gp_xi[p*ndim + j]; nodal vectors u[k*ndim + i];
//   - matrices over element degrees of freedom are row-major: B[r*ndof + c], lhs[r*ndof + c];
//   - 3x3 tensors are mat33 values with t[i][j] in row i, column j.
// Voigt order of stresses and strains: 11, 22, 33, 12, 13, 23 (2D: 11, 22, 33, 12); strains
// carry engineering (doubled) shear components.
#pragma once
#include "database/element_library.h"

namespace radide::fem {

inline constexpr int max_nodes = 27;   // largest element (27-node hexahedron)
inline constexpr int max_points = 27;  // largest element rule used by the library

// Number of natural coordinates of a shape: 1 for lines, 2 for rectangles and triangles, 3
// for tetrahedra and hexahedra.
constexpr int shape_dim(element_shape shape) {
  switch (shape) {
    case element_shape::beam: return 1;
    case element_shape::rectangular:
    case element_shape::triangular: return 2;
    default: return 3;
  }
}

}  // namespace radide::fem
