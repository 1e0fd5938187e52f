/*
 * Moves values between global arrays and the arrays of one element, using the element's dof_map to
 * pair local dofs with equations. Gathering overwrites the local buffers, while scattering adds to
 * its targets, so these must be zeroed before the first element of an assembly. The dense scatter
 * reads the results stored in the element record, which must therefore be evaluated first; the
 * external-load scatters take their arrays from the caller.
 */
#include "fem/gather_scatter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"

namespace radide {

namespace {

// Calls body(local index, global equation) for every dof of element e that has an equation
// (by its local-to-global map, node by node; a mid-side pressure of a mixed-order type has none).
template <class Body>
void for_node_blocks(int e, Body body) {
  // A negative entry marks a dof without an equation. It is skipped but still counted in k, so
  // local positions do not shift.
  const std::vector<int>& map = element.no[static_cast<std::size_t>(e)].dof_map;
  for (std::size_t k = 0; k < map.size(); ++k)
    if (map[k] >= 0) body(k, map[k]);
}

}  // namespace

void gather_local_from_global(int e, std::span<const double> global, std::span<double> local) {
  // Clearing first is what gives dofs without an equation the value 0.
  std::fill(local.begin(), local.end(), 0.0);
  for_node_blocks(e, [&](std::size_t k, int g) {
    if (k < local.size()) local[k] = global[static_cast<std::size_t>(g)];
  });
}

void gather_coordinates(int e, std::span<double> coords) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  const std::size_t ndim = static_cast<std::size_t>(mdb.ndim);
  if (ndim == 0 || coords.empty()) return;
  // Only nodes whose coordinates fit completely are written: with ndim 3 and room for 12 values,
  // the first four nodes.
  for (std::size_t n = 0; n < el.nodes.size() && (n + 1) * ndim <= coords.size(); ++n) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(el.nodes[n])];
    for (std::size_t i = 0; i < ndim; ++i) coords[n * ndim + i] = node.coords[i];
  }
}

void gather_element(int e, std::initializer_list<std::span<const double>> globals,
                    std::initializer_list<std::span<double>> locals, std::span<double> coords) {
  auto g = globals.begin();
  auto l = locals.begin();
  for (; g != globals.end() && l != locals.end(); ++g, ++l) gather_local_from_global(e, *g, *l);
  gather_coordinates(e, coords);
}

void scatter_element(int e, const dense_system& to) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  const std::span<double> F1 = to.F1, F2 = to.F2, F3 = to.F3, K = to.K;
  const std::span<const double> f1 = el.f_int, f2 = el.f_dyn, f3 = el.f_body, k = el.lhs;
  // The row length counts dofs without an equation too, because lhs keeps rows and columns for
  // them. With 4 nodes of 3 dofs, n is 12 and the pair i = 4, j = 2 reads k[50].
  const std::size_t n = static_cast<std::size_t>(element_type_of(el.itype).ndof_node) * el.nodes.size();
  const std::size_t N = static_cast<std::size_t>(to.ndof);
  for_node_blocks(e, [&](std::size_t i, int gi) {
    const auto r = static_cast<std::size_t>(gi);
    F1[r] += f1[i];
    F2[r] += f2[i];
    F3[r] += f3[i];
    for_node_blocks(e, [&](std::size_t j, int gj) { K[r * N + static_cast<std::size_t>(gj)] += k[i * n + j]; });
  });
}

void scatter_external_load_lhs(int e, std::span<const double> k) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  // Here the map's length sets the row length, so k must be stored with exactly that many columns.
  const std::size_t n = el.dof_map.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (el.dof_map[i] < 0 || el.dof_map[j] < 0) continue;
      const std::int64_t p = soe.crs_position(el.dof_map[i], el.dof_map[j]);
      // A negative position means the sparsity pattern has no such entry.
      if (p >= 0) soe.lhs[static_cast<std::size_t>(p)] += k[i * n + j];
    }
}

void scatter_external_load_rhs(int e, std::span<double> F, std::span<const double> f) {
  for_node_blocks(e, [&](std::size_t k, int g) {
    if (k < f.size()) F[static_cast<std::size_t>(g)] += f[k];
  });
}

}  // namespace radide
