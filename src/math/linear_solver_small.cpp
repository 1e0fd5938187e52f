// Small dense linear solver and cubic segment (index base 0).
#include "math/linear_solver_small.h"

#include <cmath>
#include <utility>

namespace radide {

void simple_linear_solver(std::span<double> a, std::span<double> b, std::span<double> x, int n) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
  for (int k = 0; k < n - 1; ++k) {
    int p = k;
    double big = std::abs(at(k, k));
    for (int i = k + 1; i < n; ++i)
      if (std::abs(at(i, k)) > big) {
        big = std::abs(at(i, k));
        p = i;
      }
    if (p != k) {
      for (int j = k; j < n; ++j) std::swap(at(k, j), at(p, j));
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double m = at(i, k) / at(k, k);
      for (int j = k + 1; j < n; ++j) at(i, j) -= m * at(k, j);
      b[i] -= m * b[k];
    }
  }
  if (n < 1) return;
  x[n - 1] = b[n - 1] / at(n - 1, n - 1);
  for (int i = n - 2; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= at(i, j) * x[j];
    x[i] = s / at(i, i);
  }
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
