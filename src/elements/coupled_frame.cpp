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

}  // namespace radide
