/*
 * Computes dot products, scaled vector updates and entrywise products by splitting the index range
 * among threads in static blocks. The functions are independent of each other and keep no state
 * between calls. Spans are indexed without size checks, so callers must supply at least n entries
 * in each.
 */
#include "math/vector_kernels.h"

#include <algorithm>
#include <atomic>

namespace radide {

double dot_product_omp(std::span<const double> x, std::span<const double> y, int n) {
  double sum = 0.0;
#pragma omp parallel
  {
    double partial = 0.0;
#pragma omp for schedule(static) nowait
    // nowait lets each thread add its partial sum at once; the barrier ending the parallel region
    // still precedes the return.
    for (int i = 0; i < n; ++i) partial += x[i] * y[i];
    std::atomic_ref<double>(sum).fetch_add(partial, std::memory_order_relaxed);
  }
  return sum;
}

void axpy_omp(std::span<const double> x, double alpha, std::span<double> y, int n) {
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) y[i] += alpha * x[i];
}

void add_vectors_omp(std::span<double> z, std::span<const double> x, std::span<const double> y, double alpha,
                     double beta, int n) {
  std::fill_n(z.begin(), n, 0.0);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) z[i] = alpha * x[i] + beta * y[i];
}

void diagonal_vector_product_omp(std::span<const double> d, std::span<const double> x, int n, std::span<double> z) {
  std::fill_n(z.begin(), n, 0.0);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) z[i] = d[i] * x[i];
}

}  // namespace radide
