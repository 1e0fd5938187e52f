// Moving values between the global vectors or matrix and the arrays of one element.
//
// Elements are addressed by their 0-based position in element.no. Element vectors are ordered
// node by node (all dofs of the element's type at its first node, then the second, ...); their
// equations are those of the element's local-to-global map (dof_map). A dof without an
// equation (a mid-side pressure of a mixed-order type) gathers 0 and scatters nowhere.
// Element matrices are row-major n x n.
// Coordinates are taken by node position: coords[n * ndim + i].
#pragma once
#include <initializer_list>
#include <span>

namespace radide {

// local(k) = global(equation of element dof k); the local buffer is overwritten.
void gather_local_from_global(int e, std::span<const double> global, std::span<double> local);
// The element's node coordinates (ndim per node).
void gather_coordinates(int e, std::span<double> coords);
// Gathers every pair (globals[i], locals[i]) and, when coords is not empty, the coordinates.
void gather_element(int e, std::initializer_list<std::span<const double>> globals,
                    std::initializer_list<std::span<double>> locals, std::span<double> coords);

// A dense global system: three force vectors and the matrix K (ndof x ndof, row-major).
struct dense_system {
  int ndof = 0;
  std::span<double> F1, F2, F3, K;
};

// Dense scatter of element e's evaluated contribution by node blocks: F1 += f_int, F2 += f_dyn,
// F3 += f_body and K += lhs.
void scatter_element(int e, const dense_system& to);
// Adds an element matrix into the compressed-row matrix of soe by the element's local-to-global
// map; entries the pattern lacks are dropped.
void scatter_external_load_lhs(int e, std::span<const double> k);
// F += f by node blocks.
void scatter_external_load_rhs(int e, std::span<double> F, std::span<const double> f);

}  // namespace radide
