/*
 * Checks the OpenMP vector kernels against results worked by hand and against a sequential sum.
 * The dot product is repeated with one to eight threads, because splitting the sum changes the
 * rounding. The thread count outlives the loop, so the first test sets it to the processor count
 * before the element-wise kernels are tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/vector_kernels.h"

#include <omp.h>

using namespace radide;

TEST(VectorKernels, DotProductForOneToEightThreads) {
  // 10007 is prime, so no thread count from 2 to 8 divides the work evenly.
  std::vector<double> x(10007), y(10007);
  double sequential = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = std::sin(0.37 * static_cast<double>(i));
    y[i] = 1.0 / (1.0 + static_cast<double>(i % 97));
    sequential += x[i] * y[i];
  }
  const std::vector<double> a{1, 2, 3}, b{4, 5, 6};
  for (int t = 1; t <= 8; ++t) {
    omp_set_num_threads(t);
    EXPECT_EQ(dot_product_omp(a, b, 3), 32.0) << t;  // more threads than entries too
    EXPECT_EQ(dot_product_omp({}, {}, 0), 0.0);
    // One thread adds in index order, so the result matches the sequential sum bit for bit; more
    // threads add partial sums.
    const double parallel = dot_product_omp(x, y, static_cast<int>(x.size()));
    if (t == 1)
      EXPECT_EQ(parallel, sequential);
    else
      EXPECT_NEAR(parallel, sequential, 1e-12 * std::abs(sequential)) << t;
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(VectorKernels, UpdatesAndCombinations) {
  std::vector<double> y{1, 1};
  axpy_omp(std::vector<double>{5, 7}, 0.0, y, 2);
  EXPECT_EQ(y, (std::vector<double>{1, 1}));
  axpy_omp(std::vector<double>{1, 1}, 2.0, y, 2);
  EXPECT_EQ(y, (std::vector<double>{3, 3}));

  std::vector<double> z(3, 99.0);
  add_vectors_omp(z, std::vector<double>{5, 6, 7}, std::vector<double>{1, 2, 4}, 1.0, -1.0, 3);
  EXPECT_EQ(z, (std::vector<double>{4, 4, 3}));
  add_vectors_omp(z, std::vector<double>{1, 1, 1}, std::vector<double>{1, 2, 3}, 2.0, 0.5, 3);
  EXPECT_EQ(z, (std::vector<double>{2.5, 3, 3.5}));

  diagonal_vector_product_omp(std::vector<double>{2, -1, 0}, std::vector<double>{3, 4, 5}, 3, z);
  EXPECT_EQ(z, (std::vector<double>{6, -4, 0}));
}
