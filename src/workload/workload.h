// The work split of the elements: a colouring (no two elements of one colour share a node) or a
// partitioning into one contiguous block per thread. Built once after the system of equations
// when the command line asks for it (switches coloring, partitioning), printed by the step
// report and counted by the memory estimate. The element assembly divides its work itself, so
// the split never changes a result.
#pragma once
#include <vector>

namespace radide {

struct color_obj {
  int nelements = 0;
  std::vector<int> elements;  // element positions in element.no, in the order added
};

struct partition_obj {
  int nelements = 0;
  std::vector<int> elements;  // element positions, ascending and consecutive
  std::vector<double> work1, work2, work3;
};

struct workload_obj {
  int coloring = 0;
  int partitioning = 0;
  int arrays_allocated = 0;
  int ncolors = 0;
  int npartitions = 0;
  std::vector<color_obj> colors;
  std::vector<partition_obj> partitions;
};

// Greedy first-fit colouring of the element container's elements (connectivity from
// mdb.nodes[].elements and element.no[].nodes). Starts with (largest number of elements at a
// node, at least 1) + 1 colours and appends colours when an element fits none. Stops the run
// when the colours do not hold every element exactly once, or when colours exist already.
void workload_coloring(workload_obj& w);
// Colouring of an explicit connectivity: element_nodes[e] the node positions of element e,
// node_elements[n] the elements at node n. workload_coloring calls it with the model's lists.
void workload_coloring(workload_obj& w, const std::vector<std::vector<int>>& element_nodes,
                       const std::vector<std::vector<int>>& node_elements);
// Replaces the partitions by `nthreads` blocks of N div nthreads elements (N = number of
// elements), the last block taking the remainder. nthreads below 1 counts as 1.
void workload_partitioning(workload_obj& w, int nthreads);
void workload_partitioning(workload_obj& w, int nthreads, int nelements);
// Appends one empty colour (ncolors unchanged).
void workload_append_color(workload_obj& w);
// Fresh zero-filled work arrays for every partition: work1 with size_b entries, work2 and work3
// with size_a each.
void workload_partition_allocate_arrays(workload_obj& w, int size_a, int size_b);
// Zero-fills the partitions' work arrays.
void workload_partition_nullify(workload_obj& w);
// Frees the colours (colouring set) or else the partitions (partitioning set); flags and counts
// stay.
void workload_destruct(workload_obj& w);
// Builds the split the command line asked for: the colouring when `coloring` is set (then only
// it), else the partitioning over `nthreads`.
void workload_build(workload_obj& w, int nthreads);

}  // namespace radide
