/*
 * Places the nodes appended to elements and bounds the global number of degrees of freedom. For
 * each appended node, coords_additional_nodes gathers the leading nodes of the first element using
 * it, and get_global_coords_ghost_node weighs them with shape functions. The result overwrites the
 * coordinates in mdb, so the node counts and the links between nodes and elements must be in place
 * first.
 */
#include "fem/extra_nodes.h"

#include <algorithm>

#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/shape_functions.h"

namespace radide {

// Two node counts are at work: the natural position comes from the table of the full type (say 27
// nodes), the weights from the functions of the nodes_used set (say 20).
std::vector<double> get_global_coords_ghost_node(std::span<const double> coords, int position, int nnodes_used,
                                                 int nnodes_type, int ndim, element_shape shape) {
  const int dim = fem::shape_dim(shape);
  // The stride max(ndim, dim) leaves room for every natural coordinate; the read below must use
  // the same stride.
  std::vector<double> node_xi(static_cast<std::size_t>(std::max(ndim, dim) * nnodes_type), 0.0);
  fem::local_coords_nodes(node_xi, std::max(ndim, dim), nnodes_type, shape);
  std::vector<double> xi(static_cast<std::size_t>(dim));
  for (int j = 0; j < dim; ++j)
    xi[static_cast<std::size_t>(j)] = node_xi[static_cast<std::size_t>(position * std::max(ndim, dim) + j)];
  std::vector<double> n(static_cast<std::size_t>(nnodes_used));
  fem::shape_function(n, nnodes_used, xi, shape);
  std::vector<double> x(static_cast<std::size_t>(ndim), 0.0);
  for (int a = 0; a < nnodes_used; ++a)
    for (int i = 0; i < ndim; ++i)
      x[static_cast<std::size_t>(i)] += n[static_cast<std::size_t>(a)] * coords[static_cast<std::size_t>(a * ndim + i)];
  return x;
}

void coords_additional_nodes() {
  // Rigid-body reference nodes come last and the added ones just before them: with 100 nodes, 2
  // rigid and 7 added, p runs from 91 to 97.
  const int last = mdb.n_nodes - mdb.n_rigid_nodes;
  const int first = last - mdb.n_added_nodes;
  const int ndim = mdb.ndim;
  std::vector<double> coords;
  for (int p = std::max(first, 0); p < last; ++p) {
    node_ty& node = mdb.nodes[static_cast<std::size_t>(p)];
    if (node.elements.empty()) continue;
    const element_base_ty& el = element.no[static_cast<std::size_t>(node.elements.front())];
    const element_type_ty& type = element_type_of(el.itype);
    const auto it = std::find(el.nodes.begin(), el.nodes.end(), p);
    if (it == el.nodes.end()) continue;
    const int g = static_cast<int>(it - el.nodes.begin());
    // The added nodes sit at the end of el.nodes, so the first m entries are deck nodes and no
    // result of this loop feeds another.
    const int m = type.nnodes - mdb.n_added_per_element;
    coords.assign(static_cast<std::size_t>(m * ndim), 0.0);
    for (int a = 0; a < m; ++a)
      for (int i = 0; i < ndim; ++i)
        coords[static_cast<std::size_t>(a * ndim + i)] =
            mdb.nodes[static_cast<std::size_t>(el.nodes[static_cast<std::size_t>(a)])].coords[static_cast<std::size_t>(i)];
    const std::vector<double> x = get_global_coords_ghost_node(coords, g, m, type.nnodes, ndim, type.shape);
    for (int i = 0; i < ndim; ++i) node.coords[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
  }
}

// Each element type is looked up once, through seen. Types with 3 and 4 dofs per node in a model
// of 100 nodes give 400.
int calculate_global_ndof() {
  int largest = 0;
  bool any = false;
  std::vector<int> seen;
  for (const element_base_ty& el : element.no) {
    if (std::find(seen.begin(), seen.end(), el.itype) != seen.end()) continue;
    seen.push_back(el.itype);
    largest = std::max(largest, element_type_of(el.itype).ndof_node);
    any = true;
  }
  return any ? largest * mdb.n_nodes : 0;
}

}  // namespace radide
