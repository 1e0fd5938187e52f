// Forward-mode derivative number over six variables: a value and its gradient with respect to
// the six Voigt stress components. Evaluating an analytic gradient of a yield function or plastic
// potential with these numbers gives the exact second derivatives (Hessian) in one pass.
#pragma once
#include <array>
#include <cmath>

namespace radide::plasticity {

struct dual6 {
  double v = 0.0;
  std::array<double, 6> d{};

  dual6() = default;
  dual6(double value) : v(value) {}  // NOLINT: constants mix freely with dual numbers
  static dual6 variable(double value, int i) {
    dual6 x(value);
    x.d[static_cast<std::size_t>(i)] = 1.0;
    return x;
  }
};

inline double value(double x) { return x; }
inline double value(const dual6& x) { return x.v; }

// r = a x + b y (value and derivatives) with the value r.v given.
inline dual6 combine(double rv, double a, const dual6& x, double b, const dual6& y) {
  dual6 r(rv);
  for (std::size_t i = 0; i < 6; ++i) r.d[i] = a * x.d[i] + b * y.d[i];
  return r;
}
inline dual6 chain(double rv, double a, const dual6& x) {
  dual6 r(rv);
  for (std::size_t i = 0; i < 6; ++i) r.d[i] = a * x.d[i];
  return r;
}

inline dual6 operator+(const dual6& x, const dual6& y) { return combine(x.v + y.v, 1.0, x, 1.0, y); }
inline dual6 operator-(const dual6& x, const dual6& y) { return combine(x.v - y.v, 1.0, x, -1.0, y); }
inline dual6 operator-(const dual6& x) { return chain(-x.v, -1.0, x); }
inline dual6 operator*(const dual6& x, const dual6& y) { return combine(x.v * y.v, y.v, x, x.v, y); }
inline dual6 operator/(const dual6& x, const dual6& y) {
  const double q = x.v / y.v;
  return combine(q, 1.0 / y.v, x, -q / y.v, y);
}
inline dual6 operator+(const dual6& x, double c) { return chain(x.v + c, 1.0, x); }
inline dual6 operator+(double c, const dual6& x) { return chain(x.v + c, 1.0, x); }
inline dual6 operator-(const dual6& x, double c) { return chain(x.v - c, 1.0, x); }
inline dual6 operator-(double c, const dual6& x) { return chain(c - x.v, -1.0, x); }
inline dual6 operator*(const dual6& x, double c) { return chain(x.v * c, c, x); }
inline dual6 operator*(double c, const dual6& x) { return chain(x.v * c, c, x); }
inline dual6 operator/(const dual6& x, double c) { return chain(x.v / c, 1.0 / c, x); }
inline dual6 operator/(double c, const dual6& x) { return chain(c / x.v, -c / (x.v * x.v), x); }

inline dual6 sqrt(const dual6& x) {
  const double r = std::sqrt(x.v);
  return chain(r, 0.5 / r, x);
}
inline dual6 sin(const dual6& x) { return chain(std::sin(x.v), std::cos(x.v), x); }
inline dual6 cos(const dual6& x) { return chain(std::cos(x.v), -std::sin(x.v), x); }
inline dual6 asin(const dual6& x) { return chain(std::asin(x.v), 1.0 / std::sqrt(1.0 - x.v * x.v), x); }
inline dual6 acos(const dual6& x) { return chain(std::acos(x.v), -1.0 / std::sqrt(1.0 - x.v * x.v), x); }

// Gradient g(s) and its derivatives H(i, j) = d g_i / d s_j in one pass: `gradient_of` is an
// analytic gradient written for any number type, evaluated here with dual numbers.
template <class Fn>
void gradient_and_hessian(const std::array<double, 6>& s, Fn&& gradient_of, std::array<double, 6>& g,
                          std::array<std::array<double, 6>, 6>& H) {
  std::array<dual6, 6> x;
  for (int i = 0; i < 6; ++i) x[static_cast<std::size_t>(i)] = dual6::variable(s[static_cast<std::size_t>(i)], i);
  const std::array<dual6, 6> gd = gradient_of(x);
  for (std::size_t i = 0; i < 6; ++i) {
    g[i] = gd[i].v;
    H[i] = gd[i].d;
  }
}

}  // namespace radide::plasticity
