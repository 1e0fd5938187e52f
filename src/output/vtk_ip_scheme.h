// The common scheme of integration-point fields (used only by src/output): a field's values at
// the integration points are either extrapolated to each element's nodes and averaged at the
// points, or averaged over each element's points for its cell.
//
// A field is given by a fill function
//   bool fill(const element_base_ty& el, const std::vector<integration_point_obj>& ips, int n_ip,
//             std::span<double> values)
// that writes values[p * ncomp + i] (component i at point p, 0-based) for the n_ip points of the
// element and returns false when the element does not carry the quantity. It is called from
// several threads at once and must only read shared data.
//
// Points: the value of a point is the sum of the extrapolated values of the elements that carry
// the quantity, divided by their number; a point without such an element gets 0. The sums are
// formed in element order, so the result does not depend on the thread count.
#pragma once
#include <algorithm>
#include <span>
#include <vector>

#include "database/element_records.h"
#include "fem/extrapolation.h"
#include "output/vtk.h"

namespace radide::vtk_scheme {

// The current records for increment != 0, the converged ones for increment 0.
inline const std::vector<integration_point_obj>& records(const element_base_ty& el, int increment) {
  return increment != 0 ? el.ip : el.ip_conv;
}

// Points: n_points x ncomp values, point-major.
template <class Fill>
std::vector<double> to_points(int ncomp, int increment, int threads, Fill fill) {
  const int n_points = vtk_number_of_points();
  const int n_cells = vtk_number_of_cells();
  std::vector<double> sum(static_cast<std::size_t>(n_points) * static_cast<std::size_t>(ncomp), 0.0);
  if (ncomp <= 0) return sum;
  std::vector<int> count(static_cast<std::size_t>(n_points), 0);
  std::size_t max_nodes = 1;
  int max_ip = 1;
  for (int e = 0; e < n_cells; ++e) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    max_nodes = std::max(max_nodes, el.nodes.size());
    max_ip = std::max(max_ip, element_type_of(el.itype).ngp);
  }
  // Elements are extrapolated in parallel block by block into `nodal`, then added in element
  // order by one thread.
  constexpr int block = 2048;
  const std::size_t stride = max_nodes * static_cast<std::size_t>(ncomp);
  std::vector<double> nodal(static_cast<std::size_t>(block) * stride);
  std::vector<char> carried(static_cast<std::size_t>(block));
#pragma omp parallel num_threads(std::max(threads, 1))
  {
    std::vector<double> values(static_cast<std::size_t>(max_ip) * static_cast<std::size_t>(ncomp));
    std::vector<double> gp(static_cast<std::size_t>(max_ip));
    std::vector<double> node(max_nodes);
    for (int b0 = 0; b0 < n_cells; b0 += block) {
      const int b1 = std::min(n_cells, b0 + block);
#pragma omp for schedule(static)
      for (int e = b0; e < b1; ++e) {
        const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
        const element_type_ty& t = element_type_of(el.itype);
        const std::vector<integration_point_obj>& ips = records(el, increment);
        const int n_ip = t.ngp;
        const std::size_t nn = el.nodes.size();
        char& ok = carried[static_cast<std::size_t>(e - b0)];
        ok = n_ip > 0 && ips.size() >= static_cast<std::size_t>(n_ip) &&
             fill(el, ips, n_ip, std::span<double>(values.data(), static_cast<std::size_t>(n_ip * ncomp)));
        if (!ok) continue;
        double* out = nodal.data() + static_cast<std::size_t>(e - b0) * stride;
        for (int i = 0; i < ncomp; ++i) {
          for (int p = 0; p < n_ip; ++p) gp[static_cast<std::size_t>(p)] = values[static_cast<std::size_t>(p * ncomp + i)];
          fem::extrapolate_gauss_to_node_scalar(t.shape, t.interpolation, n_ip,
                                                std::span<const double>(gp.data(), static_cast<std::size_t>(n_ip)),
                                                std::span<double>(node.data(), nn));
          for (std::size_t k = 0; k < nn; ++k) out[k * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)] = node[k];
        }
      }
#pragma omp single
      for (int e = b0; e < b1; ++e) {
        if (!carried[static_cast<std::size_t>(e - b0)]) continue;
        const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
        const double* in = nodal.data() + static_cast<std::size_t>(e - b0) * stride;
        for (std::size_t k = 0; k < el.nodes.size(); ++k) {
          const int p = el.nodes[k];
          if (p < 0 || p >= n_points) continue;
          ++count[static_cast<std::size_t>(p)];
          for (int i = 0; i < ncomp; ++i)
            sum[static_cast<std::size_t>(p) * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)] +=
                in[k * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)];
        }
      }
    }
  }
  for (int p = 0; p < n_points; ++p) {
    const int c = count[static_cast<std::size_t>(p)];
    for (int i = 0; i < ncomp; ++i) {
      double& v = sum[static_cast<std::size_t>(p) * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)];
      v = c > 0 ? v / static_cast<double>(c) : 0.0;
    }
  }
  return sum;
}

// Cells: n_cells x ncomp values, element-major; an element without the quantity gets 0.
template <class Fill>
std::vector<double> to_cells(int ncomp, int increment, int threads, Fill fill) {
  const int n_cells = vtk_number_of_cells();
  std::vector<double> cells(static_cast<std::size_t>(n_cells) * static_cast<std::size_t>(std::max(ncomp, 0)), 0.0);
  if (ncomp <= 0) return cells;
  int max_ip = 1;
  for (int e = 0; e < n_cells; ++e) max_ip = std::max(max_ip, element_type_of(element.no[static_cast<std::size_t>(e)].itype).ngp);
#pragma omp parallel num_threads(std::max(threads, 1))
  {
    std::vector<double> values(static_cast<std::size_t>(max_ip) * static_cast<std::size_t>(ncomp));
#pragma omp for schedule(static)
    for (int e = 0; e < n_cells; ++e) {
      const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      const std::vector<integration_point_obj>& ips = records(el, increment);
      const int n_ip = element_type_of(el.itype).ngp;
      if (n_ip <= 0 || ips.size() < static_cast<std::size_t>(n_ip) ||
          !fill(el, ips, n_ip, std::span<double>(values.data(), static_cast<std::size_t>(n_ip * ncomp))))
        continue;
      for (int i = 0; i < ncomp; ++i) {
        double s = 0.0;
        for (int p = 0; p < n_ip; ++p) s += values[static_cast<std::size_t>(p * ncomp + i)];
        cells[static_cast<std::size_t>(e) * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)] = s / n_ip;
      }
    }
  }
  return cells;
}

// Column i of a row-major table with ncomp columns.
inline std::vector<double> column(const std::vector<double>& table, int ncomp, int i) {
  const std::size_t rows = ncomp > 0 ? table.size() / static_cast<std::size_t>(ncomp) : 0;
  std::vector<double> c(rows);
  for (std::size_t r = 0; r < rows; ++r) c[r] = table[r * static_cast<std::size_t>(ncomp) + static_cast<std::size_t>(i)];
  return c;
}

}  // namespace radide::vtk_scheme
