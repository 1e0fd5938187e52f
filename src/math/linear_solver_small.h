// Small dense linear solvers and a cubic segment through two points of the identity line
// (index base 0).
#pragma once
#include <array>
#include <span>

namespace radide {

// Solves a x = b for the n x n row-major matrix a by Gaussian elimination with partial pivoting
// (ties keep the upper row) and back substitution. a and b are overwritten: a holds the reduced
// upper triangle (the entries below the diagonal keep their values from right after each row
// exchange), b the transformed right-hand side. No zero-pivot test: a singular system gives
// infinite or not-a-number entries in x.
void simple_linear_solver(std::span<double> a, std::span<double> b, std::span<double> x, int n);

// Solves a X = B for the n x n row-major matrix a and the m right-hand sides b (n rows of m
// columns, row-major) by the same elimination; X overwrites b. Returns false when a pivot is zero
// (a singular matrix), leaving a and b partly reduced.
bool solve_linear_systems(std::span<double> a, std::span<double> b, int n, int m);

// One cubic p(x) = c0 + c1 x + c2 x^2 + c3 x^3 in the power basis.
struct cubic_spline_ty {
  std::array<double, 4> coefficients{};
  double value = 0.0;       // p at the point of the last evaluate
  double derivative = 0.0;  // p' at the point of the last evaluate

  // Coefficients with p(x1) = x1, p(x2) = x2, p'(x1) = d1, p'(x2) = 0 (x1 != x2).
  void calculate_coefficients(double x1, double x2, double d1);
  // Sets value = p(x) and derivative = p'(x); the same cubic is used for every x.
  void evaluate(double x);
};

}  // namespace radide
