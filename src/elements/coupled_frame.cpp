/*
 * Shared groundwork for elements that couple displacements with pore pressure. Nodes store their
 * displacements followed by the pressure, while the matrices are built in blocks with the
 * displacements first and the pressures behind them; an index map links the two orders. Block
 * matrices are summed into K, C and M, and finished block results are copied through the map into
 * the element's arrays. Where fewer nodes carry pressure than displacement, the tie of the
 * remaining pressures must follow that copy, which clears the arrays first.
 */
#include "elements/coupled_frame.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr int dofs_per_node = 3;  // u1, u2, pw

// Flushes the line to stdout before report_error ends the run, so the message is not lost in the
// buffer.
[[noreturn]] void stop_with_line(const std::string& line) {
  std::fputs((" " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
  report_error(line);
}

}  // namespace

// np_nodes is only checked and does not change the map: nodes without their own pressure still get
// an index, past the end of the block system.
void up_mapping_vector(int nnodes, int np_nodes, std::span<int> map) {
  const bool accepted = (nnodes == 3 && np_nodes == 3) || (nnodes == 6 && (np_nodes == 3 || np_nodes == 6)) ||
                        (nnodes == 8 && (np_nodes == 4 || np_nodes == 8));
  if (!accepted || map.size() < static_cast<std::size_t>(dofs_per_node * nnodes))
    stop_with_line("ERROR: create mapping vector, UP");
  coupled_block_map(2, nnodes, map);
}

void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np) {
  if (np != 3 && np != 4)
    stop_with_line("ERROR: modify_dofs_Taylor_Hood, no rule for " + integer4_to_string(np) + " pressure nodes");
  modify_dofs_taylor_hood(el, nnodes, np, 2);
}

void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np, int ndim) {
  tie_pressure_nodes(el, nnodes, np, ndim + 1, ndim, "UPP");
}

// With ndim = 2 and nnodes = 6, node 1 (entries 3, 4, 5) maps to 2, 3 and 13: its displacements,
// then 2 * 6 + 1 for its pressure.
void coupled_block_map(int ndim, int nnodes, std::span<int> map) {
  const int per_node = ndim + 1;
  for (int k = 0; k < nnodes; ++k) {
    for (int c = 0; c < ndim; ++c) map[static_cast<std::size_t>(per_node * k + c)] = ndim * k + c;
    map[static_cast<std::size_t>(per_node * k + ndim)] = ndim * nnodes + k;
  }
}

void create_coupled_system(const calculation_ty& kind, std::span<const coupled_block> blocks,
                           std::span<const coupled_matrix> matrix_of, int n, int unit_first, int unit_last,
                           const coupled_system& out) {
  const auto sn = static_cast<std::size_t>(n);
  std::fill_n(out.K.begin(), sn * sn, 0.0);
  std::fill_n(out.C.begin(), sn * sn, 0.0);
  std::fill_n(out.M.begin(), sn * sn, 0.0);
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool rates = dynamic || kind.is_transient != 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const coupled_matrix which = matrix_of[b];
    // A static step leaves C and M zero; a transient one fills C but not M.
    if ((which == coupled_matrix::damping && !rates) || (which == coupled_matrix::mass && !dynamic)) continue;
    std::span<double> to =
        which == coupled_matrix::stiffness ? out.K : which == coupled_matrix::damping ? out.C : out.M;
    const coupled_block& x = blocks[b];
    const auto cols = static_cast<std::size_t>(x.cols);
    for (std::size_t i = 0; i < static_cast<std::size_t>(x.rows); ++i) {
      double* row = to.data() + (static_cast<std::size_t>(x.row) + i) * sn + static_cast<std::size_t>(x.col);
      const double* from = x.values.data() + i * cols;
      // Added rather than assigned, so blocks that share a position accumulate, each with its
      // sign.
      for (std::size_t j = 0; j < cols; ++j) row[j] += x.sign * from[j];
    }
  }
  // Runs after the summation because it overwrites the diagonal of M for the range, unit_last
  // excluded.
  if (kind.is_dynamic != 0 && kind.initial_pass != 0)
    for (int j = unit_first; j < unit_last; ++j)
      out.M[static_cast<std::size_t>(j) * sn + static_cast<std::size_t>(j)] = -1.0;
}

// A missing or wrongly sized history is replaced by zeros, so a first evaluation starts from a
// zero previous right-hand side. The span views the element's own vector and is invalid once that
// is resized.
std::span<const double> coupled_previous_rhs(element_base_ty& el, std::size_t n) {
  if (el.f_static_conv.size() != n) el.f_static_conv.assign(n, 0.0);
  return el.f_static_conv;
}

std::span<double> latest_history(element_base_ty& el, std::size_t n) {
  if (el.f_static.size() != n) el.f_static.assign(n, 0.0);
  return el.f_static;
}

// The map may point past nb: with 6 displacement and 3 pressure nodes in 2D, nb is 15 and the
// entries mapped to 15..17 stay zero here for tie_pressure_nodes to fill.
void scatter_block_results(element_base_ty& el, std::span<const int> map, std::size_t nb,
                           std::span<const double> f_int_b, std::span<const double> f_dyn_b,
                           std::span<const double> f_body_b, std::span<const double> lhs_b) {
  std::fill(el.f_int.begin(), el.f_int.end(), 0.0);
  std::fill(el.f_dyn.begin(), el.f_dyn.end(), 0.0);
  std::fill(el.f_body.begin(), el.f_body.end(), 0.0);
  std::fill(el.lhs.begin(), el.lhs.end(), 0.0);
  const std::size_t ndof = map.size();
  for (std::size_t i = 0; i < ndof; ++i) {
    const auto bi = static_cast<std::size_t>(map[i]);
    // Tested against its own length, since the body-force vector may differ in size from nb.
    if (bi < f_body_b.size()) el.f_body[i] = f_body_b[bi];
    if (bi >= nb) continue;
    el.f_int[i] = f_int_b[bi];
    el.f_dyn[i] = f_dyn_b[bi];
    for (std::size_t j = 0; j < ndof; ++j) {
      const auto bj = static_cast<std::size_t>(map[j]);
      if (bj < nb) el.lhs[i * ndof + j] = lhs_b[bi * nb + bj];
    }
  }
}

// Replaces the pressure equation of each node from np on by the condition that its pressure equals
// the mean of its masters'. Masters at 1.0 and 3.0 with an own value of 2.5 give f_int = -0.5.
void tie_pressure_nodes(element_base_ty& el, int nnodes, int np, int dofs_per_node, int pressure_slot,
                        const char* kind) {
  const int ntied = nnodes - np;
  // Looking up the last tied node is enough to reject an unsupported pair of node counts before
  // anything is written.
  if (ntied <= 0 || tied_pressure_masters(nnodes, np, ntied - 1) == nullptr)
    stop_with_line(std::string("ERROR: modify_dofs_Taylor_Hood, ") + kind);
  const auto ndof = static_cast<std::size_t>(dofs_per_node * nnodes);
  auto pw = [&](int node) { return static_cast<std::size_t>(dofs_per_node * node + pressure_slot); };
  for (int t = 0; t < ntied; ++t) {
    const int* masters = tied_pressure_masters(nnodes, np, t);
    double sum = 0.0;
    int count = 0;
    // Master numbers are 1-based, and a non-positive entry ends a list shorter than 8.
    for (int j = 0; j < 8 && masters[j] > 0; ++j, ++count) sum += el.u[pw(masters[j] - 1)];
    const std::size_t i = pw(np + t);
    el.f_int[i] = -(el.u[i] - sum / count);
    el.f_dyn[i] = 0.0;
    el.lhs[i * ndof + i] = 1.0;
  }
}

double phase_value(std::span<const double> v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }

// Properties the material does not list become zero without a message; g is the element's
// body-force magnitude, so it is zero when no body force acts.
phase_constants phase_constants_of(const element_call& c) {
  phase_constants k;
  k.rho_s = phase_value(c.mat.density, 0);
  k.rho_w = phase_value(c.mat.density, 1);
  k.K_w = phase_value(c.mat.bulk_modulus, 0);
  k.mu_w = phase_value(c.mat.dynamic_viscosity, 0);
  k.g = c.el.bf_magnitude;
  return k;
}

}  // namespace radide
