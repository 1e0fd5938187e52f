/*
 * Combines the tabulated shape values of an integration point with the element's node coordinates.
 */
#include "fem/point_data.h"

namespace radide::fem {

// The spans in the result view the table and its rule, so both must outlive the point.
element_point point_at(const shape_function_table& table, int p, std::span<const double> coords) {
  element_point pt;
  pt.index = p;
  pt.ndim = table.dim;
  const auto rule_dim = static_cast<std::size_t>(table.rule->dim);
  pt.xi = table.rule->xi.subspan(static_cast<std::size_t>(p) * rule_dim, rule_dim);
  pt.n = table.values(p);
  pt.dn_dxi = table.derivatives(p);
  pt.weight = table.rule->weights[static_cast<std::size_t>(p)];
  for (int k = 0; k < table.nnodes; ++k)
    for (int i = 0; i < table.dim; ++i)
      pt.x[static_cast<std::size_t>(i)] +=
          pt.n[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(k * table.dim + i)];
  return pt;
}

// Only the shape values and derivatives are exchanged; weight, natural coordinates and position
// stay those of the geometry, so both tables must share one rule.
element_point point_of_field(const shape_function_table& table, const element_point& geometry) {
  element_point pt = geometry;
  pt.n = table.values(geometry.index);
  pt.dn_dxi = table.derivatives(geometry.index);
  return pt;
}

}  // namespace radide::fem
