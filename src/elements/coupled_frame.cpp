#include "elements/coupled_frame.h"

#include <array>
#include <cstdio>
#include <string>

#include "database/element_records.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr int dofs_per_node = 3;  // u1, u2, pw
constexpr int pressure_slot = 2;

[[noreturn]] void stop_with_line(const std::string& line) {
  std::fputs((" " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
  report_error(line);
}

}  // namespace

void up_mapping_vector(int nnodes, int np_nodes, std::span<int> map) {
  const bool accepted = (nnodes == 3 && np_nodes == 3) || (nnodes == 6 && (np_nodes == 3 || np_nodes == 6)) ||
                        (nnodes == 8 && (np_nodes == 4 || np_nodes == 8));
  if (!accepted || map.size() < static_cast<std::size_t>(dofs_per_node * nnodes))
    stop_with_line("ERROR: create mapping vector, UP");
  const int nu = 2 * nnodes;
  for (int k = 0; k < nnodes; ++k) {
    const auto at = static_cast<std::size_t>(dofs_per_node * k);
    map[at] = 2 * k;
    map[at + 1] = 2 * k + 1;
    map[at + pressure_slot] = nu + k;
  }
}

void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np) {
  // Corner nodes (0-based) at the ends of the side of each mid-side node, in mid-side order.
  static constexpr std::array<std::array<int, 2>, 3> tri_sides{{{0, 1}, {1, 2}, {2, 0}}};
  static constexpr std::array<std::array<int, 2>, 4> quad_sides{{{0, 1}, {1, 2}, {2, 3}, {3, 0}}};
  if (np != 3 && np != 4)
    stop_with_line("ERROR: modify_dofs_Taylor_Hood, no rule for " + integer4_to_string(np) + " pressure nodes");
  const auto ndof = static_cast<std::size_t>(dofs_per_node * nnodes);
  auto pw = [](int node) { return static_cast<std::size_t>(dofs_per_node * node + pressure_slot); };
  for (int m = np; m < nnodes; ++m) {
    const std::array<int, 2> side = np == 3 ? tri_sides[static_cast<std::size_t>(m - np)]
                                            : quad_sides[static_cast<std::size_t>(m - np)];
    const std::size_t i = pw(m);
    el.f_int[i] = -(el.u[i] - 0.5 * (el.u[pw(side[0])] + el.u[pw(side[1])]));
    el.f_dyn[i] = 0.0;
    el.lhs[i * ndof + i] = 1.0;
  }
}

void tie_pressure_nodes(element_base_ty& el, int nnodes, int np, int dofs_per_node, int pressure_slot,
                        const char* kind) {
  // Masters (1-based) of the tied nodes np + 1, np + 2, ... in order; 0 ends a list.
  static constexpr int tri[3][8] = {{1, 2}, {2, 3}, {3, 1}};
  static constexpr int quad[4][8] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  static constexpr int hex[19][8] = {{1, 2},  {2, 3},  {3, 4},  {4, 1},  {5, 6},          {6, 7},
                                     {7, 8},  {8, 5},  {1, 5},  {2, 6},  {3, 7},          {4, 8},
                                     {12, 16, 17, 20}, {10, 14, 18, 19}, {9, 13, 17, 18}, {11, 15, 19, 20},
                                     {9, 10, 11, 12},  {13, 14, 15, 16}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const int(*masters)[8] = nullptr;
  int ntied = 0;
  if (np == 3 && nnodes == 6) masters = tri, ntied = 3;
  if (np == 4 && nnodes == 8) masters = quad, ntied = 4;
  if (np == 8 && (nnodes == 20 || nnodes == 27)) masters = hex, ntied = nnodes - 8;
  if (!masters) stop_with_line(std::string("ERROR: modify_dofs_Taylor_Hood, ") + kind);
  const auto ndof = static_cast<std::size_t>(dofs_per_node * nnodes);
  auto pw = [&](int node) { return static_cast<std::size_t>(dofs_per_node * node + pressure_slot); };
  for (int t = 0; t < ntied; ++t) {
    double sum = 0.0;
    int count = 0;
    for (int j = 0; j < 8 && masters[t][j] > 0; ++j, ++count) sum += el.u[pw(masters[t][j] - 1)];
    const std::size_t i = pw(np + t);
    el.f_int[i] = -(el.u[i] - sum / count);
    el.f_dyn[i] = 0.0;
    el.lhs[i * ndof + i] = 1.0;
  }
}

}  // namespace radide
