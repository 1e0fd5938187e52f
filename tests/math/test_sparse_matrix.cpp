/*
 * Exercises a sparse matrix that is filled row by row and then converted to compressed rows or a
 * coordinate row index. Each row owns arrays with spare slots, and its entry count, not the array
 * length, says how much is valid. The usual path is to preallocate, append while extending full
 * rows, count the nonzeros, size the output arrays from that count, and convert. Conversions and
 * sorts run with several thread counts and must give the same result each time. The last test cuts
 * a block out of an already compressed matrix.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "math/sparse_matrix.h"

using namespace radide;

namespace {

// Rows with the given column lists, each row one slot larger than it needs (slack stays 0).
mat_sparse_obj pattern(const std::vector<std::vector<int>>& cols, bool with_values = false) {
  // With so few rows the fill ratio has no effect and each row starts with the minimum of 5 slots.
  mat_sparse_obj m;
  if (with_values)
    preallocate_mat_sparse(m, static_cast<int>(cols.size()), 1e-5);
  else
    preallocate_indizes_mat_sparse(m, static_cast<int>(cols.size()), 1e-5);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    // The extend functions count rows from 1, whereas m.rows is indexed from 0.
    const int row = static_cast<int>(i) + 1;
    for (int c : cols[i]) {
      mat_sparse_row_obj& r = m.rows[i];
      // Growth must come before the write, or the sixth entry of a row would land outside its
      // arrays. A row of 7 columns grows once, from 5 to 10 slots.
      if (r.n_entries == r.capacity) {
        if (with_values)
          extend_row_mat_sparse(m, row, 5);
        else
          extend_row_indizes_mat_sparse(m, row, 5);
      }
      r.columns[r.n_entries] = c;
      // The value encodes its position, so row 3, column 2 holds 32, and a value separated from
      // its column is noticed at once.
      if (with_values) r.values[r.n_entries] = 10.0 * row + c;
      ++r.n_entries;
    }
  }
  // The total is not kept up to date while appending, so it has to be counted once the rows are
  // filled.
  count_nonzeros_mat_sparse(m);
  return m;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error block breaks a long message into lines ending in "-"; this joins them again.
std::string joined(std::string text) {
  // Five characters go at each joint: the hyphen, the line break and three blanks. Every pass
  // shortens the text, so the loop ends.
  for (std::size_t p; (p = text.find("-\n   ")) != std::string::npos;) text.erase(p, 5);
  return text;
}

}  // namespace

TEST(MatSparse, PreallocationCapacityHasAFloorOfFive) {
  struct Case {
    int n;
    double fill;
    int capacity;
  };
  // Capacity is n times the fill ratio, but at least 5: 200000 * 5e-5 = 10, while 200000 * 1e-5 =
  // 2 is raised to 5.
  for (const Case& c : {Case{1000, 5e-5, 5}, Case{200000, 5e-5, 10}, Case{200000, 1e-5, 5}, Case{7, 1.0, 7}}) {
    mat_sparse_obj m;
    preallocate_indizes_mat_sparse(m, c.n, c.fill);
    ASSERT_EQ(m.rows.size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(m.rows.front().capacity, c.capacity) << c.n << " " << c.fill;
    // Unused slots hold 0, which cannot be mistaken for a column because columns count from 1.
    EXPECT_EQ(m.rows.back().columns, std::vector<int>(c.capacity, 0));
    EXPECT_TRUE(m.rows.back().values.empty());
    EXPECT_EQ(m.tolerance, 1e-16);
  }
  mat_sparse_obj empty;
  preallocate_mat_sparse(empty, 0, 5e-5);
  EXPECT_TRUE(empty.rows.empty());
  count_nonzeros_mat_sparse(empty);
  EXPECT_EQ(empty.nnz, 0);

  // Preallocating again replaces the old rows.
  mat_sparse_obj m = pattern({{1, 2, 3, 4, 5, 6}});
  preallocate_mat_sparse(m, 2, 5e-5);
  EXPECT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(m.rows[0].n_entries, 0);
  EXPECT_EQ(m.rows[0].values, std::vector<double>(5, 0.0));
}

TEST(MatSparse, GrowingARowKeepsItsEntries) {
  mat_sparse_obj m;
  preallocate_indizes_mat_sparse(m, 3, 5e-5);
  m.rows[1].columns = {9, 8, 7, 6, 5};
  m.rows[1].n_entries = 5;
  extend_row_indizes_mat_sparse(m, 2, 5);
  EXPECT_EQ(m.rows[1].columns, (std::vector<int>{9, 8, 7, 6, 5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.rows[1].capacity, 10);
  // Extending adds room only; the entry count stays, so the next append goes to the first new
  // slot.
  EXPECT_EQ(m.rows[1].n_entries, 5);
  EXPECT_EQ(m.rows[0].capacity, 5);

  mat_sparse_obj v;
  preallocate_mat_sparse(v, 1, 5e-5);
  // The entry count of this row is still 0, so finding 2.5 afterwards shows that all old slots are
  // copied, not only the counted ones.
  v.rows[0].values[4] = 2.5;
  extend_row_mat_sparse(v, 1, 3);
  EXPECT_EQ(v.rows[0].capacity, 8);
  EXPECT_EQ(v.rows[0].values.size(), 8u);
  EXPECT_EQ(v.rows[0].columns.size(), 8u);
  EXPECT_EQ(v.rows[0].values[4], 2.5);
}

TEST(MatSparse, ConversionToCompressedRowsAndCoordinateIndex) {
  // Rows with 2, 0 and 3 entries; the third row grows past its first capacity of 5 slots in
  // the second case, so slack slots exist in every row.
  for (int ncpus : {1, 4}) {
    mat_sparse_obj m = pattern({{3, 1}, {}, {2, 3, 1}});
    ASSERT_EQ(m.nnz, 5);
    std::vector<int> ia(4, -1), ja(5, -1), irow(5, -1);
    convert_mat_sparse_indexarrays_to_crs_format(m, ncpus, ia, ja);
    construct_coo_index(m, ncpus, irow);
    // Each start is the previous one plus the entry count of the row: 1, 1 + 2 = 3, 3 + 0 = 3, 3 +
    // 3 = 6. Two equal neighbours mark the empty row.
    EXPECT_EQ(ia, (std::vector<int>{1, 3, 3, 6}));
    EXPECT_EQ(ja, (std::vector<int>{3, 1, 2, 3, 1}));  // stored order, no slack zeros
    EXPECT_EQ(irow, (std::vector<int>{1, 1, 3, 3, 3}));
    EXPECT_EQ(m.rows[2].n_entries, 3);  // the rows stay intact

    // Longer output arrays: the tail is cleared, never filled from slack slots.
    mat_sparse_obj big = pattern({{1, 2, 3, 4, 5, 6, 7}, {2}});
    std::vector<int> ia2(4, -1), ja2(10, -1), irow2(10, -1);
    convert_mat_sparse_indexarrays_to_crs_format(big, ncpus, ia2, ja2);
    construct_coo_index(big, ncpus, irow2);
    // The matrix has two rows and needs three starts: 1, 1 + 7 = 8 and 8 + 1 = 9. The surplus
    // fourth element is zeroed.
    EXPECT_EQ(ia2, (std::vector<int>{1, 8, 9, 0}));
    EXPECT_EQ(ja2, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 2, 0, 0}));
    EXPECT_EQ(irow2, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 0, 0}));

    mat_sparse_obj v = pattern({{3, 1}, {}, {2, 3, 1}}, true);
    std::vector<double> a(5, -1.0);
    convert_mat_sparse_to_crs_format(v, ncpus, a, ia, ja);
    EXPECT_EQ(a, (std::vector<double>{13, 11, 32, 33, 31}));
    EXPECT_EQ(ia, (std::vector<int>{1, 3, 3, 6}));
  }

  mat_sparse_obj empty_rows = pattern({{}, {}, {}});
  std::vector<int> ia(4, -1);
  // Without entries an empty column array is accepted, and all starts are 1.
  convert_mat_sparse_indexarrays_to_crs_format(empty_rows, 1, ia, {});
  EXPECT_EQ(ia, (std::vector<int>{1, 1, 1, 1}));
}

TEST(MatSparseDeathTest, ConversionWithWrongValueCountStops) {
  const std::string out = "convert_wrong_size.txt";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        mat_sparse_obj v = pattern({{1}, {1, 2}}, true);
        std::vector<double> a(4);
        std::vector<int> ia(3);
        std::vector<int> ja(3);
        convert_mat_sparse_to_crs_format(v, 1, a, ia, ja);
      },
      testing::ExitedWithCode(1), "");
  // The lines are joined first because the message may be broken in the middle of the searched
  // text.
  EXPECT_NE(joined(slurp(out)).find("Subroutine \"convert_mat_sparse_to_crs_format\" got preallocated \"mat_crs\" with "
                            "wrong size (does not match the number of nonzero entries)."),
            std::string::npos);
}

TEST(MatSparse, SortingOrdersColumnsAndCarriesValues) {
  for (int ncpus : {1, 3}) {
    mat_sparse_obj m = pattern({{7, 2, 5}, {4}, {}}, true);
    // The copy is taken before sorting, so both sorts start from the columns 7, 2, 5 with the
    // values 17, 12, 15.
    mat_sparse_obj idx = m;
    sort_entries_mat_sparse(m, ncpus);
    // Only the three counted entries are compared. If the slack zeros took part in the sort, they
    // would move to the front.
    EXPECT_EQ(std::vector<int>(m.rows[0].columns.begin(), m.rows[0].columns.begin() + 3),
              (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(std::vector<double>(m.rows[0].values.begin(), m.rows[0].values.begin() + 3),
              (std::vector<double>{12, 15, 17}));
    sort_indizes_mat_sparse(idx, ncpus);
    EXPECT_EQ(idx.rows[0].columns[0], 2);
    // Column 2 now stands beside the value of column 7, so the index-only sort breaks the pairing
    // in a matrix that carries values.
    EXPECT_EQ(idx.rows[0].values[0], 17);  // values stay where they were
  }
}

TEST(MatSparse, DestructionFreesEverything) {
  mat_sparse_obj m = pattern({{1}, {2}});
  destruct_mat_sparse(m);
  EXPECT_EQ(m.nnz, 0);
  EXPECT_TRUE(m.rows.empty());
  // A second call on the emptied matrix must be harmless.
  destruct_mat_sparse(m);
  EXPECT_TRUE(m.rows.empty());
}

TEST(SplitCsr, CutsRowsAndColumnsWithoutRenumbering) {
  // 4x4: row 1 {1,2}, row 2 {2}, row 3 {1,3,4}, row 4 {2,4}.
  const std::vector<int> ia{1, 3, 4, 7, 9};
  const std::vector<int> ja{1, 2, 2, 1, 3, 4, 2, 4};
  const std::vector<double> a{11, 12, 22, 31, 33, 34, 42, 44};
  std::vector<int> ia_out(3, -1), ja_out(8, -1);
  std::vector<double> a_out(8, -1.0);
  // Both ranges are 1-based and include their ends. Row 3 keeps columns 3 and 4 and row 4 keeps
  // column 4, so the new starts are 1, 3, 4, while the columns keep their old numbers.
  split_csr_matrix(3, 4, 3, 4, a, ja, ia, a_out, ja_out, ia_out);
  EXPECT_EQ(ia_out, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(std::vector<int>(ja_out.begin(), ja_out.begin() + 3), (std::vector<int>{3, 4, 4}));
  EXPECT_EQ(std::vector<double>(a_out.begin(), a_out.begin() + 3), (std::vector<double>{33, 34, 44}));
  // Elements behind the last copied entry are not cleared, so the valid length has to be read from
  // ia_out.
  EXPECT_EQ(ja_out[3], -1);

  std::vector<int> untouched(3, -1);
  // A range whose end lies before its start, in either pair of bounds, returns without writing
  // even the row starts.
  split_csr_matrix(3, 4, 4, 3, a, ja, ia, a_out, ja_out, untouched);
  split_csr_matrix(4, 3, 3, 4, a, ja, ia, a_out, ja_out, untouched);
  EXPECT_EQ(untouched, (std::vector<int>{-1, -1, -1}));
}
