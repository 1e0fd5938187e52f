// A k-d tree over the positions of the contact nodes of one surface: the closest-node searches
// ask it for the nearest nodes of a point instead of measuring the distance to every node of the
// surface, so that a search costs about log n and the searches of all nodes of a contact n log n.
#pragma once
#include <array>
#include <functional>
#include <span>
#include <vector>

namespace radide {

class contact_node_tree {
 public:
  contact_node_tree() = default;
  // Points 0 .. count - 1 at `positions` (ndim coordinates each, ndim 2 or 3).
  contact_node_tree(std::vector<double> positions, int count, int ndim);

  int size() const { return count_; }
  const double* position(int i) const { return positions_.data() + static_cast<std::size_t>(i) * 3; }

  // The point nearest to x among those that `accept` takes: `better`(candidate, distance,
  // best, best distance) decides between two points at about the same distance (the first has
  // a distance within `slack` times the other's of it). Returns -1 when no point is taken.
  int nearest(const double* x, const std::function<bool(int)>& accept,
              const std::function<bool(int, double, int, double)>& better, double slack, double& distance) const;

  // The up to k points nearest to x that `accept` takes, nearest first; equal distances in the
  // order `before` gives.
  void k_nearest(const double* x, int k, const std::function<bool(int)>& accept,
                 const std::function<bool(int, int)>& before, std::vector<std::pair<double, int>>& found) const;

 private:
  struct node {
    int point = -1;
    int axis = 0;
    int left = -1, right = -1;
  };
  int build(int* first, int* last, int depth);
  std::vector<double> positions_;  // three coordinates per point
  std::vector<node> nodes_;
  int root_ = -1;
  int count_ = 0;
  int ndim_ = 3;
};

}  // namespace radide
