// Matrix record of the iterative solvers (compressed rows, diagonal or modified sparse rows) and
// kernels on it and on plain compressed-row arrays. Indices stored in ia and ja are 1-based:
// ia(i) is ia[i - 1]; within a row the columns need not be sorted and the diagonal may be absent.
// Every kernel runs one parallel loop over the rows on the current thread team.
#pragma once
#include <span>
#include <vector>

namespace radide {

struct matrix_crs_obj {
  std::vector<double> a;  // one value per entry (CRS), per row (diagonal) or the MSR factor
  std::vector<int> ia;    // n+1 row pointers, absent in diagonal form
  std::vector<int> ja;    // column numbers, absent in diagonal form
  int n = 0;
  int nnz = 0;
  int is_diagonal = 0;
  int is_msr = 0;
};

// Frees the arrays; n, nnz and is_diagonal become 0 (is_msr is kept).
void destruct_matrix_crs_obj(matrix_crs_obj& A);
// y = A x. An n different from A.n prints an error block on the screen and stops the run.
std::vector<double> a_dot_x_crs(const matrix_crs_obj& A, std::span<const double> x, int n);
// Diagonal record holding the stored diagonal of A (0 where none is stored).
matrix_crs_obj diagonal_of_a_crs(const matrix_crs_obj& A);
// Diagonal record holding 1/d where the stored diagonal d has |d| >= 1, else 1.
matrix_crs_obj inverse_diagonal_of_a_crs(const matrix_crs_obj& A);

// Kernels on plain CRS arrays (nnz entries, n rows).
void matrix_vector_product_crs(std::span<const double> a, std::span<const double> x, std::span<const int> ia,
                               std::span<const int> ja, int nnz, int n, std::span<double> y);
// d(i) = stored diagonal of row i, 0 where none is stored.
void extract_diagonal_crs(std::span<const double> a, std::span<const int> ia, std::span<const int> ja, int nnz,
                          int n, std::span<double> d);
// d(i) = 1 / stored diagonal of row i, 1 where none is stored (no guard against 0).
void extract_inverse_diagonal_crs(std::span<const double> a, std::span<const int> ia, std::span<const int> ja,
                                  int nnz, int n, std::span<double> d);
// out(k) = a(k) d(ja(k)): A diag(d) on the same pattern.
void matrix_diagonal_product_crs(std::span<const double> a, std::span<const double> d, std::span<const int> ia,
                                 std::span<const int> ja, int nnz, int n, std::span<double> out);
// out(k) = d(i) a(k) for the entries k of row i: diag(d) A on the same pattern.
void diagonal_matrix_product_crs(std::span<const double> d, std::span<const double> a, std::span<const int> ia,
                                 int nnz, int n, std::span<double> out);

}  // namespace radide
