// Element shapes and interpolation orders of the finite-element kernel.
//
// The element library names shapes and interpolations by lower-case texts ("hexahedral",
// "quadratic"); the kernel resolves such a text once, outside the element loop, into these
// enumerations and works on them.
//
// Array layouts used throughout the kernel (all 0-based, row-major):
//   - arrays over nodes or integration points hold one block of `ndim` entries per node or
//     point: coords[k*ndim + i] is coordinate i of node k; dn_dxi[k*ndim + j] = dN_k/dxi_j;
//     dndx[k*ndim + i] = dN_k/dx_i; gp_xi[p*ndim + j]; nodal vectors u[k*ndim + i];
//   - matrices over element degrees of freedom are row-major: B[r*ndof + c], lhs[r*ndof + c];
//   - 3x3 tensors are mat33 values with t[i][j] in row i, column j.
#pragma once
#include <string_view>

namespace radide::fem {

enum class el_shape { beam, rectangular, triangular, tetrahedral, hexahedral };
enum class el_interpolation { linear, quadratic, bi_quadratic };

inline constexpr int max_nodes = 27;   // largest element (27-node hexahedron)
inline constexpr int max_points = 27;  // largest element rule used by the library

// Resolves a shape text ("beam", "rectangular", "triangular", "tetrahedral", "hexahedral";
// trailing blanks ignored, case significant). An unknown text stops the run, naming `caller`.
el_shape shape_of(std::string_view text, std::string_view caller = "shape_of");
// Same without the stop: false for an unknown text.
bool shape_from_text(std::string_view text, el_shape& shape);

// Resolves an interpolation text ("linear", "quadratic", "bi-quadratic").
el_interpolation interpolation_of(std::string_view text, std::string_view caller = "interpolation_of");
bool interpolation_from_text(std::string_view text, el_interpolation& interpolation);

std::string_view to_text(el_shape shape);
std::string_view to_text(el_interpolation interpolation);

// Number of natural coordinates of a shape: 1 for lines, 2 for rectangles and triangles, 3
// for tetrahedra and hexahedra.
constexpr int shape_dim(el_shape shape) {
  switch (shape) {
    case el_shape::beam: return 1;
    case el_shape::rectangular:
    case el_shape::triangular: return 2;
    default: return 3;
  }
}

}  // namespace radide::fem
