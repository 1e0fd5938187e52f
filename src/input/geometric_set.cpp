/*
 * Finds nodes and elements by position with plain scans over the global model database, which it
 * only reads. The box searches widen the corners once and test every coordinate against that box,
 * while the nearest searches keep a running minimum that starts at a cutoff. Elements refer to
 * their nodes by label, so the element searches first build a map from label to position. Node
 * searches return labels but element searches return 0-based positions, and the two must not be
 * mixed. The counts passed in must not exceed the records present, since they bound the indexing.
 */
#include "input/geometric_set.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "database/element_records.h"
#include "database/model_database.h"

namespace radide {

namespace {

// Start value of the running minimum; the comparison is strict, so a node exactly this far away is
// not chosen.
constexpr double far_away = 1e9;

struct box {
  double lo[3], hi[3];
};

// Entries 0 to 2 are one corner and 3 to 5 the other. Taking minimum and maximum per axis makes
// their order irrelevant: x corners 2 and 1 give the range 1 - 1e-6 to 2 + 1e-6. A box of zero
// thickness still catches nodes lying in its plane.
box widened(const std::array<double, 6>& c) {
  box b{};
  for (int i = 0; i < 3; ++i) {
    b.lo[i] = std::min(c[static_cast<std::size_t>(i)], c[static_cast<std::size_t>(i + 3)]) - find_box_tolerance;
    b.hi[i] = std::max(c[static_cast<std::size_t>(i)], c[static_cast<std::size_t>(i + 3)]) + find_box_tolerance;
  }
  return b;
}

bool inside(const box& b, const node_ty& n, int ndim) {
  for (int i = 0; i < ndim; ++i) {
    const double x = n.coords[static_cast<std::size_t>(i)];
    if (!(b.lo[i] < x && x < b.hi[i])) return false;
  }
  return true;
}

double distance(const node_ty& n, const std::array<double, 3>& p, int ndim) {
  const double dx = n.coords[0] - p[0], dy = n.coords[1] - p[1];
  return ndim == 3 ? std::hypot(dx, dy, n.coords[2] - p[2]) : std::hypot(dx, dy);
}

// Node label -> first position among the first n_nodes records.
std::unordered_map<int, int> label_positions(int n_nodes) {
  std::unordered_map<int, int> m;
  m.reserve(static_cast<std::size_t>(n_nodes));
  // try_emplace keeps the entry already there, so the first record wins when a label occurs twice.
  for (int i = 0; i < n_nodes; ++i) m.try_emplace(mdb.nodes[static_cast<std::size_t>(i)].label, i);
  return m;
}

const node_ty* node_of(const std::unordered_map<int, int>& m, int label) {
  const auto it = m.find(label);
  return it == m.end() ? nullptr : &mdb.nodes[static_cast<std::size_t>(it->second)];
}

}  // namespace

std::vector<int> nodes_in_box(const std::array<double, 6>& corners, int ndim, int n_nodes) {
  const box b = widened(corners);
  std::vector<int> out;
  for (int i = 0; i < n_nodes; ++i)
    if (inside(b, mdb.nodes[static_cast<std::size_t>(i)], ndim)) out.push_back(mdb.nodes[static_cast<std::size_t>(i)].label);
  return out;
}

std::vector<int> elements_in_box(const std::array<double, 6>& corners, int ndim, int n_nodes, int n_elements) {
  const box b = widened(corners);
  const auto m = label_positions(n_nodes);
  std::vector<int> out;
  for (int e = 0; e < n_elements; ++e) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    // An element without nodes would otherwise pass the test with nothing checked.
    bool all = !el.nodes.empty();
    for (int label : el.nodes) {
      const node_ty* n = node_of(m, label);
      // A label with no record among the first n_nodes leaves the element out, as a node outside
      // does.
      if (n == nullptr || !inside(b, *n, ndim)) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(e);
  }
  return out;
}

int nearest_node(const std::array<double, 3>& point, int ndim, int n_nodes) {
  double best = far_away;
  int label = 0;
  for (int i = 0; i < n_nodes; ++i) {
    const double d = distance(mdb.nodes[static_cast<std::size_t>(i)], point, ndim);
    if (d < best) {
      best = d;
      label = mdb.nodes[static_cast<std::size_t>(i)].label;
    }
  }
  return label;
}

int nearest_element(const std::array<double, 3>& point, int ndim, int n_nodes, int n_elements, int nthreads) {
  const auto m = label_positions(n_nodes);
  double best = far_away;
  int chosen = -1;
  // Each thread keeps its own nearest element of its block; the blocks are then compared in the
  // order (distance, position), which gives the lowest position among equal distances.
#pragma omp parallel num_threads(std::max(nthreads, 1))
  {
    double my_best = far_away;
    int my_element = -1;
#pragma omp for schedule(static)
    for (int e = 0; e < n_elements; ++e) {
      for (int label : element.no[static_cast<std::size_t>(e)].nodes) {
        const node_ty* n = node_of(m, label);
        if (n == nullptr) break;
        const double d = distance(*n, point, ndim);
        if (d < my_best || (d == my_best && my_element >= 0 && e < my_element)) {
          my_best = d;
          my_element = e;
        }
      }
    }
#pragma omp critical(radide_nearest_element)
    // Threads arrive here in no fixed order, so ties need the position test: distance 2.0 at
    // elements 7 and 3 gives 3 whichever thread comes first. A thread that found nothing keeps -1
    // and must not take part.
    if (my_element >= 0 && (my_best < best || (my_best == best && my_element < chosen))) {
      best = my_best;
      chosen = my_element;
    }
  }
  return chosen;
}

}  // namespace radide
