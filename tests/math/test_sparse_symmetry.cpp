// The round-off test of symmetry that the assembly applies to every element matrix and the
// direct solver to a matrix not known symmetric: the same test of every pair in both.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/sparse_symmetry.h"

using namespace radide;

namespace {

// A symmetric 3 x 3 matrix with one entry (0, 2) set apart from its transposed one.
std::vector<double> with_entry_02(double value) {
  std::vector<double> k{4.0, -1.0, 0.5, -1.0, 3.0, -0.2, 0.5, -0.2, 2.0};
  k[2] = value;
  return k;
}

}  // namespace

TEST(SparseSymmetry, DenseMatrixAgainstRoundOff) {
  struct Case {
    const char* name;
    double value;  // entry (0, 2); (2, 0) is 0.5
    bool symmetric;
  };
  const Case cases[] = {
      {"exact mirror", 0.5, true},
      {"round-off of the entry", 0.5 * (1.0 + 1e-15), true},
      {"beyond round-off", 0.5 * (1.0 + 1e-9), false},
      {"sign", -0.5, false},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    const std::vector<double> k = with_entry_02(c.value);
    EXPECT_EQ(dense_symmetric(k.data(), 3), c.symmetric) << c.name;
  }
  // A coupling far below the diagonal is measured against the diagonal: its round-off passes.
  std::vector<double> k = with_entry_02(1e-20);
  k[6] = 0.0;
  EXPECT_TRUE(dense_symmetric(k.data(), 3));
  EXPECT_TRUE(dense_symmetric(k.data(), 0));
}

// The compressed-row test gives the same answers on the same matrices.
TEST(SparseSymmetry, CompressedRowsAgreeWithTheDenseTest) {
  const std::vector<int> ia{1, 4, 7, 10}, ja{1, 2, 3, 1, 2, 3, 1, 2, 3};
  for (const double value : {0.5, 0.5 * (1.0 + 1e-15), 0.5 * (1.0 + 1e-9)}) {
    const std::vector<double> k = with_entry_02(value);
    const std::vector<int> mirror = mirror_positions(3, ia.data(), ja.data());
    ASSERT_EQ(mirror.size(), 9u);
    EXPECT_EQ(symmetric_values(mirror, 3, k.data(), ia.data(), ja.data()), dense_symmetric(k.data(), 3)) << value;
  }
}
