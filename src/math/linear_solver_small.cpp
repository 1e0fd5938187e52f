// Small dense linear solver and cubic segment (index base 0).
#include "math/linear_solver_small.h"

#include <cmath>
#include <utility>

namespace radide {

namespace {

// Forward elimination with partial pivoting (ties keep the upper row) of a and its m right-hand
// sides b (row-major, n rows of m). With stop_at_zero_pivot it returns false at the first zero
// pivot; otherwise it divides by it.
bool eliminate(std::span<double> a, std::span<double> b, int n, int m, bool stop_at_zero_pivot) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
  auto rhs = [&](int i, int c) -> double& { return b[static_cast<std::size_t>(i) * m + c]; };
  for (int k = 0; k < n; ++k) {
    int p = k;
    double big = std::abs(at(k, k));
    for (int i = k + 1; i < n; ++i)
      if (std::abs(at(i, k)) > big) {
        big = std::abs(at(i, k));
        p = i;
      }
    if (stop_at_zero_pivot && big == 0.0) return false;
    if (p != k) {
      for (int j = k; j < n; ++j) std::swap(at(k, j), at(p, j));
      for (int c = 0; c < m; ++c) std::swap(rhs(k, c), rhs(p, c));
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = at(i, k) / at(k, k);
      for (int j = k + 1; j < n; ++j) at(i, j) -= f * at(k, j);
      for (int c = 0; c < m; ++c) rhs(i, c) -= f * rhs(k, c);
    }
  }
  return true;
}

// Back substitution of column c of the reduced right-hand sides b into x (stride m).
void back_substitute(std::span<const double> a, std::span<const double> b, double* x, int n, int m, int c) {
  for (int i = n - 1; i >= 0; --i) {
    double s = b[static_cast<std::size_t>(i) * m + c];
    for (int j = i + 1; j < n; ++j) s -= a[static_cast<std::size_t>(i) * n + j] * x[static_cast<std::size_t>(j) * m];
    x[static_cast<std::size_t>(i) * m] = s / a[static_cast<std::size_t>(i) * n + i];
  }
}

}  // namespace

void simple_linear_solver(std::span<double> a, std::span<double> b, std::span<double> x, int n) {
  if (n < 1) return;
  eliminate(a, b, n, 1, false);
  back_substitute(a, b, x.data(), n, 1, 0);
}

bool solve_linear_systems(std::span<double> a, std::span<double> b, int n, int m) {
  if (!eliminate(a, b, n, m, true)) return false;
  // Row i of X depends on the rows below it only: each column is solved in place from the bottom.
  for (int c = 0; c < m; ++c) back_substitute(a, b, b.data() + c, n, m, c);
  return true;
}

void cubic_spline_ty::calculate_coefficients(double x1, double x2, double d1) {
  coefficients = {0.0, 0.0, 0.0, 0.0};
  std::array<double, 16> a{1.0, x1, x1 * x1, x1 * x1 * x1,   //
                           1.0, x2, x2 * x2, x2 * x2 * x2,   //
                           0.0, 1.0, 2.0 * x1, 3.0 * x1 * x1,  //
                           0.0, 1.0, 2.0 * x2, 3.0 * x2 * x2};
  std::array<double, 4> rhs{x1, x2, d1, 0.0};
  simple_linear_solver(a, rhs, coefficients, 4);
}

void cubic_spline_ty::evaluate(double x) {
  const double x2 = x * x, x3 = x * x2;
  const auto& c = coefficients;
  value = c[0] + c[1] * x + c[2] * x2 + c[3] * x3;
  derivative = c[1] + 2.0 * c[2] * x + 3.0 * c[3] * x2;
}

}  // namespace radide
