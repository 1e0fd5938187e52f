// Point data of an element: one integration point of a rule read from the shape table of an
// interpolation (shape values and natural derivatives tabulated once at start-up), with the
// rule's weight and the point's position on the element's reference nodes. Physical derivatives
// and the Jacobian depend on the nodes and are formed per call from the tabulated natural
// derivatives (fem/jacobian.h, fem/bmatrix.h).
#pragma once
#include <array>
#include <span>

#include "fem/shape_functions.h"

namespace radide::fem {

struct element_point {
  int index = 0;                   // position in the rule (0-based)
  int ndim = 0;                    // dimension of the node coordinates (table.dim)
  std::span<const double> xi;      // natural coordinates of the point (rule->dim of them)
  std::span<const double> n;       // N_k, one per node of the interpolation
  std::span<const double> dn_dxi;  // dN_k/dxi_j at k*ndim + j
  double weight = 0.0;             // the rule's weight
  std::array<double, 3> x{};       // position sum_k N_k X_k (first ndim entries)

  int nnodes() const { return static_cast<int>(n.size()); }
  std::span<const double> position() const { return {x.data(), static_cast<std::size_t>(ndim)}; }
};

// Point p of a table (table.dim is the dimension of the element's coordinates),
// positioned on coords[k*dim + i] of the table's nodes (further nodes of coords are not read).
element_point point_at(const shape_function_table& table, int p, std::span<const double> coords);

// The same point data of another interpolation at point p of the same rule (its position is
// that of `geometry`): pressure or bubble interpolations beside the displacement one.
element_point point_of_field(const shape_function_table& table, const element_point& geometry);

}  // namespace radide::fem
