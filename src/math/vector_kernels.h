// Parallel kernels on vectors of the global system (n entries each), one parallel loop each on
// the current thread team with a static split into contiguous blocks.
#pragma once
#include <span>

namespace radide {

// Sum of x(i) y(i); partial sums of the threads are added atomically, so the last bits may
// depend on the thread count and timing.
double dot_product_omp(std::span<const double> x, std::span<const double> y, int n);
// y = y + alpha x.
void axpy_omp(std::span<const double> x, double alpha, std::span<double> y, int n);
// z = alpha x + beta y; z shares no storage with x or y.
void add_vectors_omp(std::span<double> z, std::span<const double> x, std::span<const double> y, double alpha,
                     double beta, int n);
// z = d x entrywise.
void diagonal_vector_product_omp(std::span<const double> d, std::span<const double> x, int n, std::span<double> z);

}  // namespace radide
