/*
 * Checks products, diagonal extraction, diagonal scaling and destruction of compressed-row
 * matrices against results worked out by hand. The tests share a 4x4 sample with one unsorted row
 * and one diagonal entry that is not stored, so lookups may rely neither on column order nor on
 * the diagonal being present. Row starts and column numbers count from 1, while the C++ arrays
 * holding them count from 0. Some functions return a new object or vector; others fill an array
 * that the caller has already sized.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "math/matrix_crs.h"
#include "math/vector_kernels.h"

#include <omp.h>

using namespace radide;

namespace {

// 4x4 with diagonal (4, 0.5, absent, -2); row 2 is stored with unsorted columns.
matrix_crs_obj sample() {
  matrix_crs_obj A;
  A.n = 4;
  // Row i occupies the 1-based positions ia[i-1] to ia[i] - 1: row 2 is positions 3 to 5, with
  // columns 4, 2, 1. The last entry is therefore nnz + 1 = 10.
  A.ia = {1, 3, 6, 8, 10};
  A.ja = {1, 3, 4, 2, 1, 1, 4, 4, 3};
  A.a = {4, 1, 3, 0.5, 2, 7, 5, -2, 6};
  A.nnz = 9;
  return A;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(MatrixCrs, ProductInDiagonalAndCompressedForm) {
  matrix_crs_obj D;
  D.n = 2;
  D.is_diagonal = 1;
  // In diagonal form the values alone describe the matrix, so ia and ja stay empty.
  D.a = {2, 3};
  EXPECT_EQ(a_dot_x_crs(D, std::vector<double>{1, 1}, 2), (std::vector<double>{2, 3}));
  matrix_crs_obj C = D;
  C.is_diagonal = 0;
  C.ia = {1, 2, 3};
  C.ja = {1, 2};
  C.nnz = 2;
  EXPECT_EQ(a_dot_x_crs(C, std::vector<double>{1, 1}, 2), (std::vector<double>{2, 3}));

  // Unsorted row 2 gives the product of the sorted row.
  const matrix_crs_obj A = sample();
  const std::vector<double> x{1, 2, 3, 4};
  const std::vector<double> expected{4 * 1 + 1 * 3, 3 * 4 + 0.5 * 2 + 2 * 1, 7 * 1 + 5 * 4, -2 * 4 + 6 * 3};
  for (int t : {1, 3}) {
    omp_set_num_threads(t);
    EXPECT_EQ(a_dot_x_crs(A, x, 4), expected);
    // The start value -1 exposes a product that adds to y instead of overwriting it.
    std::vector<double> y(4, -1.0);
    matrix_vector_product_crs(A.a, x, A.ia, A.ja, A.nnz, A.n, y);
    EXPECT_EQ(y, expected);
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(MatrixCrsDeathTest, ProductWithWrongSizeStops) {
  const std::string out = "a_dot_x_wrong_size.txt";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        a_dot_x_crs(sample(), std::vector<double>{1, 2, 3}, 3);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp(out),
            " ====================\n Error in subroutine A_dot_x (module math_crs_)\n A%n /= ndof of vector\n"
            " ====================\n");
}

TEST(MatrixCrs, DiagonalsAndTheGuardedInverse) {
  const matrix_crs_obj A = sample();
  const matrix_crs_obj inv = inverse_diagonal_of_a_crs(A);
  EXPECT_EQ(inv.is_diagonal, 1);
  EXPECT_EQ(inv.is_msr, 0);
  EXPECT_EQ(inv.n, 4);
  // This version is guarded: the stored 0.5 gives 1.0 rather than 2.0, and the absent entry of row
  // 3 also gives 1.0.
  EXPECT_EQ(inv.a, (std::vector<double>{0.25, 1.0, 1.0, -0.5}));
  EXPECT_EQ(diagonal_of_a_crs(A).a, (std::vector<double>{4, 0.5, 0, -2}));

  std::vector<double> d(4);
  extract_diagonal_crs(A.a, A.ia, A.ja, A.nnz, A.n, d);
  EXPECT_EQ(d, (std::vector<double>{4, 0.5, 0, -2}));
  extract_inverse_diagonal_crs(A.a, A.ia, A.ja, A.nnz, A.n, d);
  // The array version inverts 0.5 to 2.0 and replaces only the absent entry by 1.0; a stored zero
  // becomes infinite, as checked below.
  EXPECT_EQ(d, (std::vector<double>{0.25, 2.0, 1.0, -0.5}));

  matrix_crs_obj nan = sample();
  nan.a[0] = std::numeric_limits<double>::quiet_NaN();
  // The guard must let NaN through, otherwise a broken matrix would be hidden behind a factor of
  // 1.
  EXPECT_TRUE(std::isnan(inverse_diagonal_of_a_crs(nan).a[0]));

  matrix_crs_obj zero = sample();
  zero.a[0] = 0.0;
  extract_inverse_diagonal_crs(zero.a, zero.ia, zero.ja, zero.nnz, zero.n, d);
  EXPECT_TRUE(std::isinf(d[0]));
  EXPECT_EQ(inverse_diagonal_of_a_crs(zero).a[0], 1.0);
}

TEST(MatrixCrs, ScalingByADiagonalOnThePattern) {
  const matrix_crs_obj A = sample();
  const std::vector<double> d{1, 10, 100, 1000};
  std::vector<double> out(9, -1.0);
  // Scales columns: each value is multiplied by the d of its column, so row 1 becomes 4 * 1 and 1
  // * 100.
  matrix_diagonal_product_crs(A.a, d, A.ia, A.ja, A.nnz, A.n, out);
  EXPECT_EQ(out, (std::vector<double>{4, 100, 3000, 5, 2, 7, 5000, -2000, 600}));
  // Scales rows, for which the column numbers are not needed: row 2 becomes 3 * 10, 0.5 * 10 and 2
  // * 10.
  diagonal_matrix_product_crs(d, A.a, A.ia, A.nnz, A.n, out);
  EXPECT_EQ(out, (std::vector<double>{4, 1, 30, 5, 20, 700, 500, -2000, 6000}));
}

TEST(MatrixCrs, DestructionIsRepeatable) {
  matrix_crs_obj A = sample();
  A.is_msr = 1;
  destruct_matrix_crs_obj(A);
  destruct_matrix_crs_obj(A);
  EXPECT_TRUE(A.a.empty() && A.ia.empty() && A.ja.empty());
  EXPECT_EQ(A.n, 0);
  EXPECT_EQ(A.nnz, 0);
  EXPECT_EQ(A.is_diagonal, 0);
  // The MSR flag is not reset by destruction, unlike the diagonal flag and the sizes.
  EXPECT_EQ(A.is_msr, 1);
}
