// Element colouring and partitioning.
#include <gtest/gtest.h>

#include <vector>

#include "workload/workload.h"

namespace radide {
namespace {

using lists = std::vector<std::vector<int>>;

// node -> elements from element -> nodes.
lists node_elements(const lists& element_nodes, int n_nodes) {
  lists out(static_cast<std::size_t>(n_nodes));
  for (std::size_t e = 0; e < element_nodes.size(); ++e)
    for (int n : element_nodes[e]) out[static_cast<std::size_t>(n)].push_back(static_cast<int>(e));
  return out;
}

std::vector<int> sizes(const workload_obj& w) {
  std::vector<int> s;
  for (const partition_obj& p : w.partitions) s.push_back(p.nelements);
  return s;
}

TEST(Partitioning, TheLastBlockTakesTheRemainder) {
  workload_obj w;
  workload_partitioning(w, 4, 10);
  EXPECT_EQ(w.npartitions, 4);
  EXPECT_EQ(sizes(w), (std::vector<int>{2, 2, 2, 4}));
  EXPECT_EQ(w.partitions[3].elements, (std::vector<int>{6, 7, 8, 9}));
  workload_partitioning(w, 4, 3);
  EXPECT_EQ(sizes(w), (std::vector<int>{0, 0, 0, 3}));
  workload_partitioning(w, 2, 5);  // a second call replaces the partitions
  EXPECT_EQ(sizes(w), (std::vector<int>{2, 3}));
  workload_partition_allocate_arrays(w, 3, 2);
  EXPECT_EQ(w.partitions[1].work1.size(), 2u);
  EXPECT_EQ(w.partitions[1].work3.size(), 3u);
  EXPECT_EQ(w.arrays_allocated, 1);
}

TEST(Coloring, AQuadPatchAroundOneNodeTakesFourColours) {
  // 2 x 2 patch of 4-node quadrilaterals; node 4 is the centre.
  const lists el = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};
  workload_obj w;
  workload_coloring(w, el, node_elements(el, 9));
  EXPECT_EQ(w.ncolors, 5);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(w.colors[static_cast<std::size_t>(c)].elements, (std::vector<int>{c}));
  EXPECT_EQ(w.colors[4].nelements, 0);
}

TEST(Coloring, AChainAlternatesAndExtraColoursAreAppended) {
  const lists chain = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
  workload_obj w;
  workload_coloring(w, chain, node_elements(chain, 6));
  EXPECT_EQ(w.ncolors, 3);
  EXPECT_EQ(w.colors[0].elements, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(w.colors[1].elements, (std::vector<int>{1, 3}));
  EXPECT_TRUE(w.colors[2].elements.empty());

  // Four elements of which every two share a node of their own: at most two elements meet at a
  // node (3 colours to start with), but all four need colours of their own.
  const lists k4 = {{0, 1, 2}, {0, 3, 4}, {1, 3, 5}, {2, 4, 5}};
  workload_obj v;
  workload_coloring(v, k4, node_elements(k4, 6));
  EXPECT_EQ(v.ncolors, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(v.colors[static_cast<std::size_t>(c)].elements, (std::vector<int>{c}));
}

TEST(Workload, BothSwitchesBuildAndFreeOnlyTheColouring) {
  workload_obj w;
  w.coloring = 1;
  w.partitioning = 1;
  const lists el = {{0, 1}, {1, 2}};
  workload_coloring(w, el, node_elements(el, 3));
  EXPECT_EQ(w.ncolors, 3);
  EXPECT_TRUE(w.partitions.empty());
  workload_destruct(w);
  EXPECT_TRUE(w.colors.empty());
  EXPECT_EQ(w.ncolors, 3);
}

}  // namespace
}  // namespace radide
