/*
 * Collects a sparse matrix in separately growable rows and packs them into compressed 1-based
 * arrays. Preallocation gives each row zeroed slots, the caller fills them and raises n_entries,
 * and extension appends more slots. Prefix sums of n_entries then give each row its own block in
 * the output, which lets the packing loops run in parallel. Counting must follow the last change
 * of n_entries and precede conversion, which takes nnz for the closing row pointer and the size
 * check. Sorting only permutes entries within a row; the block extraction at the end works on
 * plain compressed arrays alone.
 */
#include "math/sparse_matrix.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "report/report.h"

namespace radide {

namespace {

void preallocate(mat_sparse_obj& m, int n, double fill_fraction, bool with_values) {
  // Clearing first makes every row a new object, so a pattern-only call leaves values empty even
  // if the matrix held values before.
  m.rows.clear();
  const int rows = std::max(n, 0);
  // n = 1000 with fraction 0.0125 gives 12.5, cut to 12; n = 100 with 0.01 gives about 1, raised
  // to 5.
  const int capacity = std::max(static_cast<int>(static_cast<double>(n) * fill_fraction), 5);
  m.rows.resize(static_cast<std::size_t>(rows));
  for (mat_sparse_row_obj& r : m.rows) {
    r.columns.assign(static_cast<std::size_t>(capacity), 0);
    if (with_values) r.values.assign(static_cast<std::size_t>(capacity), 0.0);
    r.n_entries = 0;
    r.capacity = capacity;
  }
  m.tolerance = 1e-16;
}

// First position (0-based) of every row's block in the compressed arrays.
std::vector<std::int64_t> row_starts(const mat_sparse_obj& m) {
  std::vector<std::int64_t> start(m.rows.size() + 1, 0);
  // Rows with 2, 0 and 3 entries give starts 0, 2, 2, 5; an empty row shares its start with the
  // next one.
  for (std::size_t i = 0; i < m.rows.size(); ++i) start[i + 1] = start[i] + m.rows[i].n_entries;
  return start;
}

// Writes ia and ja, and the values when a is not empty.
void convert(const mat_sparse_obj& m, int ncpus, std::span<double> a, std::span<int> ia, std::span<int> ja) {
  const std::vector<std::int64_t> start = row_starts(m);
  // The whole spans are cleared, so places beyond the last entry end up 0 when the caller passes
  // longer arrays.
  std::fill(ia.begin(), ia.end(), 0);
  std::fill(ja.begin(), ja.end(), 0);
  std::fill(a.begin(), a.end(), 0.0);
  const int n_rows = static_cast<int>(m.rows.size());
#pragma omp parallel for schedule(static) if (ncpus != 1)
  for (int i = 0; i < n_rows; ++i) {
    const mat_sparse_row_obj& r = m.rows[i];
    // Row i writes only the pointer that closes it, so no two iterations touch the same element.
    // Starts 0, 2, 2, 5 become ia = 1, 3, 3, 6, the leading 1 being set after the loop.
    ia[i + 1] = static_cast<int>(start[i + 1] + 1);
    std::copy_n(r.columns.begin(), r.n_entries, ja.begin() + start[i]);
    if (!a.empty()) std::copy_n(r.values.begin(), r.n_entries, a.begin() + start[i]);
  }
  ia[0] = 1;
  // Agrees with the loop's value only while nnz is current. With no rows this is also ia[0], which
  // stays 1 for nnz = 0.
  ia[n_rows] = m.nnz + 1;
}

// Sorts a permutation of each row's used slots and applies it to the columns and, on request, the
// values. Slack slots stay behind the entries.
template <bool with_values>
void sort_rows(mat_sparse_obj& m, int ncpus) {
  const int n_rows = static_cast<int>(m.rows.size());
#pragma omp parallel if (ncpus != 1)
  {
    // Declared inside the parallel region, so each thread has its own buffers and reuses them from
    // row to row.
    std::vector<int> p;
    std::vector<int> cols;
    std::vector<double> vals;
#pragma omp for schedule(static)
    for (int i = 0; i < n_rows; ++i) {
      mat_sparse_row_obj& r = m.rows[i];
      const int k = r.n_entries;
      p.resize(static_cast<std::size_t>(k));
      std::iota(p.begin(), p.end(), 0);
      // Stable, so entries with the same column number keep their stored order and their values
      // stay in that order too. Columns 7, 2, 5 give p = 1, 2, 0.
      std::stable_sort(p.begin(), p.end(), [&](int x, int y) { return r.columns[x] < r.columns[y]; });
      // The copy is needed because the row is overwritten in place while p still refers to the old
      // positions.
      cols.assign(r.columns.begin(), r.columns.begin() + k);
      for (int j = 0; j < k; ++j) r.columns[j] = cols[p[j]];
      // Pattern-only rows have no values array to read, so this part exists only in the variant
      // with values.
      if constexpr (with_values) {
        vals.assign(r.values.begin(), r.values.begin() + k);
        for (int j = 0; j < k; ++j) r.values[j] = vals[p[j]];
      }
    }
  }
}

}  // namespace

void preallocate_indizes_mat_sparse(mat_sparse_obj& m, int n, double fill_fraction) {
  preallocate(m, n, fill_fraction, false);
}

void preallocate_mat_sparse(mat_sparse_obj& m, int n, double fill_fraction) { preallocate(m, n, fill_fraction, true); }

// New slots go behind the existing ones and n_entries is unchanged, so stored entries keep their
// positions.
void extend_row_indizes_mat_sparse(mat_sparse_obj& m, int row, int n_extra) {
  mat_sparse_row_obj& r = m.rows[row - 1];
  r.columns.resize(r.columns.size() + static_cast<std::size_t>(n_extra), 0);
  r.capacity = static_cast<int>(r.columns.size());
}

void extend_row_mat_sparse(mat_sparse_obj& m, int row, int n_extra) {
  mat_sparse_row_obj& r = m.rows[row - 1];
  r.columns.resize(r.columns.size() + static_cast<std::size_t>(n_extra), 0);
  r.values.resize(r.values.size() + static_cast<std::size_t>(n_extra), 0.0);
  r.capacity = static_cast<int>(r.values.size());
}

void count_nonzeros_mat_sparse(mat_sparse_obj& m) {
  std::int64_t n = 0;
  for (const mat_sparse_row_obj& r : m.rows) n += r.n_entries;
  m.nnz = static_cast<int>(n);
}

void sort_indizes_mat_sparse(mat_sparse_obj& m, int ncpus) { sort_rows<false>(m, ncpus); }

void sort_entries_mat_sparse(mat_sparse_obj& m, int ncpus) { sort_rows<true>(m, ncpus); }

// The row numbers follow the same order as the converted ja: rows with 2, 0 and 3 entries give 1,
// 1, 3, 3, 3.
void construct_coo_index(const mat_sparse_obj& m, int ncpus, std::span<int> irow) {
  const std::vector<std::int64_t> start = row_starts(m);
  std::fill(irow.begin(), irow.end(), 0);
  const int n_rows = static_cast<int>(m.rows.size());
#pragma omp parallel for schedule(static) if (ncpus != 1)
  for (int i = 0; i < n_rows; ++i)
    std::fill_n(irow.begin() + start[i], m.rows[i].n_entries, i + 1);
}

void convert_mat_sparse_indexarrays_to_crs_format(const mat_sparse_obj& m, int ncpus, std::span<int> ia,
                                                  std::span<int> ja) {
  // The empty span in place of a makes convert skip the values.
  convert(m, ncpus, {}, ia, ja);
}

void convert_mat_sparse_to_crs_format(const mat_sparse_obj& m, int ncpus, std::span<double> a, std::span<int> ia,
                                      std::span<int> ja) {
  // Checks a against the stored nnz, so the entries must have been counted; the lengths of ia and
  // ja remain the caller's duty.
  if (a.size() != static_cast<std::size_t>(m.nnz))
    report_error(
        "Subroutine \"convert_mat_sparse_to_crs_format\" got preallocated \"mat_crs\" with wrong size (does not "
        "match the number of nonzero entries).");
  convert(m, ncpus, a, ia, ja);
}

void destruct_mat_sparse(mat_sparse_obj& m) {
  m.nnz = 0;
  m.rows.clear();
  m.rows.shrink_to_fit();
}

void split_csr_matrix(int row_first, int row_last, int col_first, int col_last, std::span<const double> a,
                      std::span<const int> ja, std::span<const int> ia, std::span<double> a_out,
                      std::span<int> ja_out, std::span<int> ia_out) {
  if (col_last < col_first || row_last < row_first) return;
  // p is the 1-based position of the next kept entry, which makes it the row pointer as well.
  int p = 1;
  for (int r = row_first; r <= row_last; ++r) {
    // Set before the row is scanned, so a row with no column in the range gets the same pointer as
    // its successor.
    ia_out[r - row_first] = p;
    for (int k = ia[r - 1]; k <= ia[r] - 1; ++k) {
      const int c = ja[k - 1];
      if (c < col_first || c > col_last) continue;
      ja_out[p - 1] = c;
      a_out[p - 1] = a[k - 1];
      ++p;
    }
  }
  // Closes the last row: with 4 entries kept, p is 5, one more than their number.
  ia_out[row_last - row_first + 1] = p;
}

}  // namespace radide
