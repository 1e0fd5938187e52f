/*
 * Divides the elements into groups, either by colour or into consecutive ranges, one per
 * partition. Colouring is greedy: each element in turn takes the lowest colour that no element
 * sharing a node with it has, so elements of one colour have no node in common. Partitioning only
 * cuts the index range, and neighbouring partitions may share nodes; each partition therefore has
 * work arrays of its own, which are allocated after the partitions exist and can be zeroed again
 * at the same size.
 */
#include "workload/workload.h"

#include <algorithm>

#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"

namespace radide {

// Does not change `ncolors`; the caller has to raise it to match the list.
void workload_append_color(workload_obj& w) {
  color_obj c;
  if (!w.colors.empty()) c.elements.reserve(w.colors.front().elements.capacity());
  w.colors.push_back(std::move(c));
}

void workload_coloring(workload_obj& w, const std::vector<std::vector<int>>& element_nodes,
                       const std::vector<std::vector<int>>& node_elements) {
  if (!w.colors.empty()) report_error("The element colouring was built twice (workload_coloring).");
  const int n_el = static_cast<int>(element_nodes.size());
  std::size_t most = 1;
  for (const auto& list : node_elements) most = std::max(most, list.size());
  // One colour more than the largest number of elements at a node. Three elements in a chain,
  // {0,1}, {1,2} and {2,3}, have at most 2 at a node, so 3 colours are made; the elements get
  // colours 0, 1 and 0, and the third colour stays empty.
  w.ncolors = static_cast<int>(most) + 1;
  w.colors.assign(static_cast<std::size_t>(w.ncolors), color_obj{});
  // An even share as a first guess; a colour that receives more elements simply grows.
  for (color_obj& c : w.colors) c.elements.reserve(static_cast<std::size_t>(n_el / w.ncolors));
  // Colour of every element so far (-1: not yet coloured): the neighbour test asks whether a
  // neighbour already sits in the candidate colour.
  std::vector<int> color_of(static_cast<std::size_t>(n_el), -1);
  auto put = [&](int e, int c) {
    color_obj& col = w.colors[static_cast<std::size_t>(c)];
    col.elements.push_back(e);
    ++col.nelements;
    color_of[static_cast<std::size_t>(e)] = c;
  };
  std::vector<int> neighbour_colors;
  for (int e = 0; e < n_el; ++e) {
    neighbour_colors.clear();
    // Neighbours without a colour are left out, as they will meet this element's colour on their
    // own turn. A neighbour sharing two nodes is entered twice, which does not affect the search.
    for (int n : element_nodes[static_cast<std::size_t>(e)])
      for (int f : node_elements[static_cast<std::size_t>(n)])
        if (f != e && color_of[static_cast<std::size_t>(f)] >= 0) neighbour_colors.push_back(color_of[static_cast<std::size_t>(f)]);
    int chosen = -1;
    for (int c = 0; c < w.ncolors && chosen < 0; ++c)
      if (w.colors[static_cast<std::size_t>(c)].nelements == 0 ||
          std::find(neighbour_colors.begin(), neighbour_colors.end(), c) == neighbour_colors.end())
        chosen = c;
    if (chosen < 0) {
      workload_append_color(w);
      // The old count is the index of the colour just appended.
      chosen = w.ncolors++;
    }
    put(e, chosen);
  }
  std::size_t total = 0;
  for (color_obj& c : w.colors) {
    c.elements.shrink_to_fit();
    total += c.elements.size();
  }
  if (total != static_cast<std::size_t>(n_el))
    report_error(
        "The number of elements divided into colors does not match the overal number of elements. This message was "
        "generated before leaving the subroutine");
}

void workload_coloring(workload_obj& w) {
  // Both tables are indexed from 0, so the node numbers stored in the elements must be valid
  // positions in mdb.nodes.
  std::vector<std::vector<int>> element_nodes(element.no.size()), node_elements(mdb.nodes.size());
  for (std::size_t e = 0; e < element.no.size(); ++e) element_nodes[e] = element.no[e].nodes;
  for (std::size_t n = 0; n < mdb.nodes.size(); ++n) node_elements[n] = mdb.nodes[n].elements;
  workload_coloring(w, element_nodes, node_elements);
}

void workload_partitioning(workload_obj& w, int nthreads, int nelements) {
  const int t = std::max(nthreads, 1);
  w.npartitions = t;
  w.partitions.assign(static_cast<std::size_t>(t), partition_obj{});
  // The last partition takes the remainder: 10 elements on 4 threads give a chunk of 2 and ranges
  // of 2, 2, 2 and 4. With fewer elements than threads the chunk is 0 and the last partition holds
  // them all.
  const int chunk = nelements / t;
  for (int i = 0; i < t; ++i) {
    partition_obj& p = w.partitions[static_cast<std::size_t>(i)];
    const int first = i * chunk;
    const int last = i == t - 1 ? nelements : first + chunk;
    for (int e = first; e < last; ++e) p.elements.push_back(e);
    p.nelements = static_cast<int>(p.elements.size());
  }
}

void workload_partitioning(workload_obj& w, int nthreads) {
  workload_partitioning(w, nthreads, static_cast<int>(element.no.size()));
}

// work1 has length `size_b`, while work2 and work3 have length `size_a`; a negative size gives an
// empty array. Only partitions that already exist get arrays, so partitioning has to come first.
void workload_partition_allocate_arrays(workload_obj& w, int size_a, int size_b) {
  const auto len = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  for (partition_obj& p : w.partitions) {
    p.work1.assign(len(size_b), 0.0);
    p.work2.assign(len(size_a), 0.0);
    p.work3.assign(len(size_a), 0.0);
  }
  w.arrays_allocated = 1;
}

void workload_partition_nullify(workload_obj& w) {
  for (partition_obj& p : w.partitions)
    for (auto* a : {&p.work1, &p.work2, &p.work3}) std::fill(a->begin(), a->end(), 0.0);
}

void workload_destruct(workload_obj& w) {
  // Emptying the list also lets workload_coloring run again, since it stops on a list that is not
  // empty.
  if (w.coloring != 0) w.colors = {};
  else if (w.partitioning != 0) w.partitions = {};
}

// Colouring wins when both flags are set, as in workload_destruct; with neither set nothing is
// built.
void workload_build(workload_obj& w, int nthreads) {
  if (w.coloring != 0) workload_coloring(w);
  else if (w.partitioning != 0) workload_partitioning(w, nthreads);
}

}  // namespace radide
