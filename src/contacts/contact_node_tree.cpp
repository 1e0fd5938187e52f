/*
 * Splits a fixed set of points at medians into a binary tree held in one array, where children are
 * indices and -1 ends a branch. The constructor copies the points and builds the tree once, and
 * both searches then only read it. Each search descends first on the query's side of a splitting
 * plane and enters the other side only if the plane is near enough to matter. The caller's
 * predicates decide which points count and how ties fall.
 */
#include "contacts/contact_node_tree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

double distance_between(const double* x, const double* p, int ndim) {
  double d = 0.0;
  for (int c = 0; c < ndim; ++c) d += (x[c] - p[c]) * (x[c] - p[c]);
  return std::sqrt(d);
}

}  // namespace

contact_node_tree::contact_node_tree(std::vector<double> positions, int count, int ndim)
    : count_(count), ndim_(ndim) {
  // Three slots per point whatever ndim is, since position() steps by three. In 2D, point 1 is
  // read from indices 2 and 3, stored at 3 and 4, and slot 5 stays 0.
  positions_.assign(at(3 * count), 0.0);
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < ndim; ++c) positions_[at(3 * i + c)] = positions[at(ndim * i + c)];
  std::vector<int> points(at(count));
  std::iota(points.begin(), points.end(), 0);
  nodes_.reserve(at(count));
  root_ = count > 0 ? build(points.data(), points.data() + count, 0) : -1;
}

// Median split along the axes in turn.
int contact_node_tree::build(int* first, int* last, int depth) {
  if (first == last) return -1;
  const int axis = depth % ndim_;
  // Five points leave two on each side, four leave two and one, so the depth stays near log2 of
  // the count.
  int* middle = first + (last - first) / 2;
  std::nth_element(first, middle, last, [&](int a, int b) {
    const double pa = position(a)[axis], pb = position(b)[axis];
    // The index breaks ties, so coincident points still have a strict order.
    return pa < pb || (pa == pb && a < b);
  });
  // The slot is taken before the children append theirs, which puts the root at 0.
  const int n = static_cast<int>(nodes_.size());
  nodes_.push_back({*middle, axis, -1, -1});
  const int left = build(first, middle, depth + 1);
  const int right = build(middle + 1, last, depth + 1);
  nodes_[at(n)].left = left;
  nodes_[at(n)].right = right;
  return n;
}

int contact_node_tree::nearest(const double* x, const std::function<bool(int)>& accept,
                               const std::function<bool(int, double, int, double)>& better, double slack,
                               double& distance) const {
  int best = -1;
  double best_d = 0.0;
  const auto visit = [&](const auto& self, int n) -> void {
    if (n < 0) return;
    const node& nd = nodes_[at(n)];
    const double* p = position(nd.point);
    const double d = distance_between(x, p, ndim_);
    // A refused point still splits the space, so the descent goes on through it.
    if (accept(nd.point) && (best < 0 || better(nd.point, d, best, best_d))) {
      best = nd.point;
      best_d = d;
    }
    const double off = x[nd.axis] - p[nd.axis];
    const int near_side = off < 0.0 ? nd.left : nd.right, far_side = off < 0.0 ? nd.right : nd.left;
    self(self, near_side);
    // Points within the slack of the best distance still count as ties.
    if (best < 0 || std::abs(off) <= best_d * (1.0 + slack)) self(self, far_side);
  };
  visit(visit, root_);
  distance = best_d;
  return best;
}

void contact_node_tree::k_nearest(const double* x, int k, const std::function<bool(int)>& accept,
                                  const std::function<bool(int, int)>& before,
                                  std::vector<std::pair<double, int>>& found) const {
  found.clear();
  if (k <= 0) return;
  // True when a ranks ahead of b, which keeps the farthest point found at the back.
  const auto worse = [&](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first < b.first || (a.first == b.first && before(a.second, b.second));
  };
  const auto visit = [&](const auto& self, int n) -> void {
    if (n < 0) return;
    const node& nd = nodes_[at(n)];
    const double* p = position(nd.point);
    const double d = distance_between(x, p, ndim_);
    if (accept(nd.point)) {
      const std::pair<double, int> e{d, nd.point};
      if (static_cast<int>(found.size()) < k) {
        found.insert(std::upper_bound(found.begin(), found.end(), e, worse), e);
      } else if (worse(e, found.back())) {
        found.pop_back();
        found.insert(std::upper_bound(found.begin(), found.end(), e, worse), e);
      }
    }
    const double off = x[nd.axis] - p[nd.axis];
    const int near_side = off < 0.0 ? nd.left : nd.right, far_side = off < 0.0 ? nd.right : nd.left;
    self(self, near_side);
    // With k = 2 and distances 1 and 3 found, a plane 2 away is crossed and one 3.5 away is not.
    // Equality crosses too, so that `before` can settle ties.
    if (static_cast<int>(found.size()) < k || std::abs(off) <= found.back().first) self(self, far_side);
  };
  visit(visit, root_);
}

}  // namespace radide
