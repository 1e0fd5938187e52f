// Symmetry of a square matrix in 1-based compressed rows (ia: n+1 row pointers, ja: column
// numbers), as the direct solvers need it: the position of every entry's transposed entry, a
// test of the values against round-off, the coordinates of the upper triangle, and a fingerprint
// of the pattern; and the same test of the values of a small dense matrix (an element's).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace radide {

// Position (0-based) of the transposed entry of every entry; nothing when some entry has none
// (the pattern is not symmetric) or a column number lies outside 1..n.
std::vector<int> mirror_positions(int n, const int* ia, const int* ja);

// Whether the values are symmetric up to round-off: every pair differs by at most 1e-12 of its
// larger magnitude or of the geometric mean of the two diagonal entries (the round-off of the
// parallel assembly, which adds element contributions in varying order). False when `mirror`
// is empty.
bool symmetric_values(const std::vector<int>& mirror, int n, const double* a, const int* ia, const int* ja);

// The test of one pair: x and y, the entries (i, j) and (j, i), differ by at most 1e-12 of their
// larger magnitude or of sqrt(dii * djj), dii and djj the magnitudes of the diagonal entries.
inline bool symmetric_pair(double x, double y, double dii, double djj) {
  const double scale = std::max({std::abs(x), std::abs(y), std::sqrt(dii * djj)});
  return std::abs(x - y) <= 1e-12 * scale;
}

// Whether the dense n x n matrix k (row by row) is symmetric by the test of symmetric_pair: an
// element's matrix, before it is added into the system.
bool dense_symmetric(const double* k, std::size_t n);

// The entries on and above the diagonal, in the order of the rows: 1-based row and column
// numbers and the 0-based position of each in the compressed rows.
struct upper_triangle {
  std::vector<int> rows, columns, positions;
};
upper_triangle upper_triangle_of(int n, const int* ia, const int* ja);

// FNV-1a over the bytes of the row pointers and then the column numbers: the pattern by which a
// kept pivot order is known again.
std::uint64_t pattern_fingerprint(int n, const int* ia, const int* ja);

}  // namespace radide
