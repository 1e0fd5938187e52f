// Explicit embedded Runge-Kutta integrators (columns 0-based; stage names as in the tableaux).
#include "math/runge_kutta.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Column index (0-based) of a stage name "x2".."x<ncols>"; -1 for any other name.
int stage_column(std::string_view name, int ncols) {
  name = trim_right(name);
  // "x1" is refused along with malformed names, so an update can never overwrite the start state
  // in column 0.
  if (name.size() != 2 || name[0] != 'x' || name[1] < '2' || name[1] > '9') return -1;
  const int col = name[1] - '1';
  // "x5" gives '5' - '1' = 4; in a scheme with 5 columns "x6" gives 5, which is not below 5, and
  // so returns -1.
  return col < ncols ? col : -1;
}

// Turns both ways a vector can refuse a size, no memory or a length beyond its maximum, into a
// false result, so construct_base can answer with a status instead of an exception.
bool allocate(std::vector<double>& v, long long size) {
  try {
    v.assign(static_cast<std::size_t>(size), 0.0);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  v = std::vector<double>();
  return false;
}

// min((t/e)^(1/4) or (t/e)^(1/2), 5); no safety factor, no lower bound.
double next_factor(double e, double t, bool fourth_root) {
  // Handled first so that t / e below never divides by zero.
  if (e == 0.0) return 5.0;
  // For t / e = 1/16 the fourth root gives 0.5 and the square root 0.25; for t / e = 10000 the
  // fourth root is 10 and is cut to 5. A not-a-number e fails both comparisons and reaches the
  // last line.
  if (e > 0.0) return std::min(fourth_root ? std::pow(t / e, 0.25) : std::sqrt(t / e), 5.0);
  return t == 1.0 ? 5.0 : 0.0;
}

}  // namespace

int base_ty::construct_base(int n_eq, int nx, int nk) {
  // The old arrays are released before the new ones are requested, so both sets are never held at
  // once.
  x = std::vector<double>();
  k = std::vector<double>();
  n = std::max(n_eq, 0);
  // The products are formed in 64 bits: 500 million equations times 8 columns is 4e9, more than an
  // int holds.
  const long long rows = n;
  // On failure the row count is cleared too, so that no later update writes past an array.
  if (!allocate(x, rows * std::max(nx, 0)) || !allocate(k, rows * std::max(nk, 0))) {
    n = 0;
    return 5014;
  }
  return 0;
}

// Needs arrays from construct_base. x0 and k0 may view later columns of x and k, such as the
// solution of the last step, because they are copied before those columns are cleared.
int base_ty::initialize(std::span<const double> x0, std::span<const double> k0) {
  if (!x0.empty() && static_cast<int>(x0.size()) != n) return 1;
  // With no equations there is no column to write, and the length of k0 is not checked.
  if (n == 0) return 0;
  auto x1 = x_col(0);
  if (x0.empty())
    std::fill(x1.begin(), x1.end(), 0.0);
  else
    std::copy(x0.begin(), x0.end(), x1.begin());
  if (!k0.empty() && static_cast<int>(k0.size()) != n) return 2;
  auto k1 = k_col(0);
  if (k0.empty())
    std::fill(k1.begin(), k1.end(), 0.0);
  else
    std::copy(k0.begin(), k0.end(), k1.begin());
  // Column 0 fills the first n entries, so clearing from offset n removes the stages of an earlier
  // step and keeps the start state.
  std::fill(x.begin() + n, x.end(), 0.0);
  std::fill(k.begin() + n, k.end(), 0.0);
  return 0;
}

// n keeps its value, so a construct call has to come before the next initialize or update.
int base_ty::destruct() {
  x = std::vector<double>();
  k = std::vector<double>();
  return 0;
}

int rkf45_ty::rkf45_construct(int n_eq) { return construct_base(n_eq, nx, nk); }
int rkf23_ty::rkf23_construct(int n_eq) { return construct_base(n_eq, nx, nk); }
int erk2_ty::erk2_construct(int n_eq) { return construct_base(n_eq, nx, nk); }

// Each column is built from x1 and the k columns, never from another x column. Before "xj" is
// requested for j up to 6, the caller must have stored k1 to k(j-1); x7 needs k up to k5 and x8 up
// to k6.
int rkf45_ty::rkf45_update(std::string_view name, double h) {
  const int col = stage_column(name, 8);
  if (col < 0) return 1;
  const double* x1 = x.data();
  const double *k1 = k.data(), *k2 = k1 + n, *k3 = k2 + n, *k4 = k3 + n, *k5 = k4 + n, *k6 = k5 + n;
  double* r = x.data() + static_cast<std::size_t>(col) * n;
  for (int i = 0; i < n; ++i) {
    switch (col + 1) {
      case 2: r[i] = x1[i] + (0.25 * h) * k1[i]; break;
      case 3: r[i] = x1[i] + h * (3.0 / 32.0 * k1[i] + 9.0 / 32.0 * k2[i]); break;
      case 4:
        r[i] = x1[i] + h * (1932.0 / 2197.0 * k1[i] - 7200.0 / 2197.0 * k2[i] + 7296.0 / 2197.0 * k3[i]);
        break;
      case 5:
        r[i] = x1[i] + h * (439.0 / 216.0 * k1[i] - 8.0 * k2[i] + 3680.0 / 513.0 * k3[i] - 845.0 / 4104.0 * k4[i]);
        break;
      case 6:
        r[i] = x1[i] + h * (-8.0 / 27.0 * k1[i] + 2.0 * k2[i] - 3544.0 / 2565.0 * k3[i] + 1859.0 / 4104.0 * k4[i] -
                            11.0 / 40.0 * k5[i]);
        break;
      case 7:
        // k2 has no weight in either solution. The weights of x7 add up to 1, as do those of x8,
        // so a constant derivative of 2 with h = 0.1 moves both by 0.2.
        r[i] = x1[i] + h * (25.0 / 216.0 * k1[i] + 1408.0 / 2565.0 * k3[i] + 2197.0 / 4104.0 * k4[i] - 0.2 * k5[i]);
        break;
      case 8:
        r[i] = x1[i] + h * (16.0 / 135.0 * k1[i] + 6656.0 / 12825.0 * k3[i] + 28561.0 / 56430.0 * k4[i] -
                            9.0 / 50.0 * k5[i] + 2.0 / 55.0 * k6[i]);
        break;
    }
  }
  return 0;
}

int rkf23_ty::rkf23_update(std::string_view name, double h) {
  const int col = stage_column(name, 5);
  if (col < 0) return 1;
  const double* x1 = x.data();
  const double *k1 = k.data(), *k2 = k1 + n, *k3 = k2 + n;
  double* r = x.data() + static_cast<std::size_t>(col) * n;
  for (int i = 0; i < n; ++i) {
    switch (col + 1) {
      case 2: r[i] = x1[i] + (k1[i] * h) * 0.5; break;
      // Equals x1 - h k1 + 2 h k2: x1 = 1, k1 = 1, k2 = 2 and h = 0.1 give 0.4 + 0.9 = 1.3.
      case 3: r[i] = (2.0 * k2[i]) * h + (x1[i] - k1[i] * h); break;
      case 4: r[i] = x1[i] + h * k2[i]; break;
      case 5: r[i] = x1[i] + h * (1.0 / 6.0 * k1[i] + 2.0 / 3.0 * k2[i] + 1.0 / 6.0 * k3[i]); break;
    }
  }
  return 0;
}

// Unlike the two schemes above, this one also reads computed x columns: x4 needs x2 and k2, and x5
// needs x3 and x4, so the names must be requested in that order.
int erk2_ty::erk2_update(std::string_view name, double h) {
  const int col = stage_column(name, 5);
  if (col < 0) return 1;
  const double *x1 = x.data(), *x2 = x1 + n, *x3 = x2 + n, *x4 = x3 + n;
  const double *k1 = k.data(), *k2 = k1 + n;
  double* r = x.data() + static_cast<std::size_t>(col) * n;
  for (int i = 0; i < n; ++i) {
    switch (col + 1) {
      case 2: r[i] = x1[i] + (k1[i] * h) * 0.5; break;
      case 3: r[i] = x1[i] + k1[i] * h; break;
      case 4: r[i] = x2[i] + (k2[i] * h) * 0.5; break;
      // For dx/dt = x, x1 = 1 and h = 0.2: x2 = 1.1, x3 = 1.2, x4 = 1.1 + 0.11 = 1.21 and x5 =
      // 2.42 - 1.2 = 1.22.
      case 5: r[i] = (x4[i] + x4[i]) - x3[i]; break;
    }
  }
  return 0;
}

double rkf45_ty::rkf45_next_stepsize(double e, double t) const { return next_factor(e, t, true); }
double rkf23_ty::rkf23_next_stepsize(double e, double t) const { return next_factor(e, t, false); }
double erk2_ty::erk2_next_stepsize(double e, double t) const { return next_factor(e, t, false); }

void construct_rkdb(rkdb_ty& r, int n_eq) {
  r.n = n_eq;
  // A negative n_eq gives empty vectors, while r.n keeps the number as passed.
  const std::size_t size = static_cast<std::size_t>(std::max(n_eq, 0));
  try {
    for (std::vector<double>* v : {&r.y, &r.y_new, &r.y_err, &r.y_tmp, &r.y_scale, &r.dydx, &r.dydx_new, &r.y_save,
                                   &r.k1, &r.k2, &r.k3, &r.k4, &r.k5, &r.k6})
      v->assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    report_error("Memory allocation failed for the Runge-Kutta work vectors.");
  }
}

}  // namespace radide
