// Row-wise growable sparse matrix, its conversion to compressed rows and sub-block extraction.
// All row numbers, column numbers and row pointers are 1-based: ia(i) is stored in ia[i - 1],
// row i occupies positions ia(i) .. ia(i+1)-1, ia(1) = 1 and ia(R+1) = nnz + 1.
#pragma once
#include <span>
#include <vector>

namespace radide {

// One row: slots 1..n_entries are used, the slots above are 0 (slack, never converted).
struct mat_sparse_row_obj {
  int n_entries = 0;
  int capacity = 0;
  std::vector<double> values;  // absent (empty) in a pattern-only row
  std::vector<int> columns;    // 1-based column numbers in the order the caller stored them
};

struct mat_sparse_obj {
  int nnz = 0;  // valid after count_nonzeros_mat_sparse
  std::vector<mat_sparse_row_obj> rows;
  double tolerance = 0.0;
};

// Pattern-only preallocation of n rows with capacity max(trunc(n * fill_fraction), 5) each.
void preallocate_indizes_mat_sparse(mat_sparse_obj& m, int n, double fill_fraction);
// As above, with a values array per row.
void preallocate_mat_sparse(mat_sparse_obj& m, int n, double fill_fraction);
// Enlarges the columns array of row `row` (1-based) by n_extra zero slots.
void extend_row_indizes_mat_sparse(mat_sparse_obj& m, int row, int n_extra);
// Enlarges both arrays of row `row` (1-based) by n_extra zero slots.
void extend_row_mat_sparse(mat_sparse_obj& m, int row, int n_extra);
// nnz = sum of the rows' n_entries.
void count_nonzeros_mat_sparse(mat_sparse_obj& m);
// Sorts every row's column numbers ascending (values follow in sort_entries_mat_sparse).
// ncpus == 1 runs the row loops serially, any other value on the current thread team.
void sort_indizes_mat_sparse(mat_sparse_obj& m, int ncpus);
void sort_entries_mat_sparse(mat_sparse_obj& m, int ncpus);
// irow (at least nnz long, zeroed first) receives the row number of every entry.
void construct_coo_index(const mat_sparse_obj& m, int ncpus, std::span<int> irow);
// Writes ia (at least R+1) and ja (at least nnz); needs count_nonzeros_mat_sparse first.
void convert_mat_sparse_indexarrays_to_crs_format(const mat_sparse_obj& m, int ncpus, std::span<int> ia,
                                                  std::span<int> ja);
// Writes values and index arrays; a must be exactly nnz long, otherwise the run stops.
void convert_mat_sparse_to_crs_format(const mat_sparse_obj& m, int ncpus, std::span<double> a, std::span<int> ia,
                                      std::span<int> ja);
// Frees all rows; nnz = 0.
void destruct_mat_sparse(mat_sparse_obj& m);

// Cuts rows row_first..row_last restricted to columns col_first..col_last out of a CRS matrix.
// Column numbers are copied unchanged. ia_out needs row_last - row_first + 2 entries; nothing is
// written when a range is empty.
void split_csr_matrix(int row_first, int row_last, int col_first, int col_last, std::span<const double> a,
                      std::span<const int> ja, std::span<const int> ia, std::span<double> a_out,
                      std::span<int> ja_out, std::span<int> ia_out);

}  // namespace radide
