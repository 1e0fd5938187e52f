#include "math/sparse_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace radide {

namespace {

// Whether the column numbers of every row are in range and strictly increasing.
bool rows_sorted(int n, const int* ia, const int* ja) {
  bool sorted = true;
#pragma omp parallel for schedule(static) reduction(&& : sorted)
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k)
      if (ja[k] < 1 || ja[k] > n || (k > ia[i - 1] - 1 && ja[k] <= ja[k - 1])) sorted = false;
  return sorted;
}

// Mirror positions of a pattern with sorted rows in one pass: rows are visited in increasing
// order, so the entries (j, i) of row j below its diagonal are met in the order of their
// columns i; a cursor per row walks them. Nothing when some entry has no transposed entry.
std::vector<int> mirror_positions_sorted(int n, const int* ia, const int* ja) {
  std::vector<int> mirror(static_cast<std::size_t>(ia[n] - 1), -1);
  std::vector<int> cursor(ia, ia + n);  // next entry below the diagonal of every row, 1-based
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k) {
      const int j = ja[k];
      if (j < i) {
        if (mirror[k] < 0) return {};  // row j has no entry in column i
      } else if (j == i) {
        mirror[k] = k;
      } else {
        const int m = cursor[j - 1] - 1;
        if (m >= ia[j] - 1 || ja[m] != i) return {};
        mirror[k] = m;
        mirror[m] = k;
        ++cursor[j - 1];
      }
    }
  return mirror;
}

}  // namespace

std::vector<int> mirror_positions(int n, const int* ia, const int* ja) {
  if (rows_sorted(n, ia, ja)) return mirror_positions_sorted(n, ia, ja);
  const int nnz = ia[n] - 1;
  std::vector<int> count(static_cast<std::size_t>(n) + 1, 0);  // entries per column, then column starts
  for (int k = 0; k < nnz; ++k) {
    if (ja[k] < 1 || ja[k] > n) return {};
    ++count[ja[k]];
  }
  for (int j = 0; j < n; ++j) count[j + 1] += count[j];
  // Entries by column: row and position; within a column in increasing row order.
  std::vector<int> rows(static_cast<std::size_t>(nnz)), pos(static_cast<std::size_t>(nnz));
  std::vector<int> next(count.begin(), count.end() - 1);
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k) {
      const int slot = next[ja[k] - 1]++;
      rows[slot] = i;
      pos[slot] = k;
    }
  std::vector<int> mirror(static_cast<std::size_t>(nnz), -1);
  // Entry k = (i, j) mirrors the entry of column i in row j: scatter column i's positions by
  // row, then look up the column of every entry of row i.
  std::vector<int> where(static_cast<std::size_t>(n) + 1, -1);
  for (int i = 1; i <= n; ++i) {
    for (int s = count[i - 1]; s < count[i]; ++s) where[rows[s]] = pos[s];  // column i: row -> position
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k) {
      const int j = ja[k];
      if (where[j] < 0) return {};
      mirror[k] = where[j];
    }
    for (int s = count[i - 1]; s < count[i]; ++s) where[rows[s]] = -1;
  }
  return mirror;
}

bool symmetric_values(const std::vector<int>& mirror, int n, const double* a, const int* ia, const int* ja) {
  if (mirror.empty()) return false;
  std::vector<double> diag(static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k)
      if (ja[k] == i) diag[i] = std::abs(a[k]);
  bool symmetric = true;
#pragma omp parallel for schedule(static) reduction(&& : symmetric)
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k) {
      const int j = ja[k];
      if (j <= i) continue;
      if (!symmetric_pair(a[k], a[mirror[k]], diag[i], diag[j])) symmetric = false;
    }
  return symmetric;
}

bool dense_symmetric(const double* k, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (k[i * n + j] != k[j * n + i] && !symmetric_pair(k[i * n + j], k[j * n + i], std::abs(k[i * n + i]), std::abs(k[j * n + j]))) return false;
  return true;
}

upper_triangle upper_triangle_of(int n, const int* ia, const int* ja) {
  upper_triangle u;
  const auto count = static_cast<std::size_t>(ia[n] - 1 + n) / 2;  // about, for a symmetric pattern
  u.rows.reserve(count);
  u.columns.reserve(count);
  u.positions.reserve(count);
  for (int i = 1; i <= n; ++i)
    for (int k = ia[i - 1] - 1; k < ia[i] - 1; ++k)
      if (ja[k] >= i) {
        u.rows.push_back(i);
        u.columns.push_back(ja[k]);
        u.positions.push_back(k);
      }
  return u;
}

std::uint64_t pattern_fingerprint(int n, const int* ia, const int* ja) {
  std::uint64_t h = 14695981039346656037ULL;
  auto add = [&h](const int* v, int count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(v);
    const std::size_t size = static_cast<std::size_t>(count) * sizeof(int);
    for (std::size_t k = 0; k < size; ++k) h = (h ^ bytes[k]) * 1099511628211ULL;
  };
  add(ia, n + 1);
  add(ja, ia[n] - 1);
  return h;
}

}  // namespace radide
