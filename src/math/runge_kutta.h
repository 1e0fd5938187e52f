// Explicit embedded Runge-Kutta integrators for dx/dt = f(x) (n equations).
//
// The caller evaluates f: for each stage j it stores f(x column j) in k column j and asks for
// the next column by name ("x2", "x3", ... as in the schemes' tableaux, column "xj" being
// column index j - 1 here). Columns are 0-based in code: column 0 is the start state.
// A record belongs to one caller; records are independent of each other.
#pragma once
#include <span>
#include <string_view>
#include <vector>

namespace radide {

struct base_ty {
  int n = 0;              // number of equations (rows)
  std::vector<double> x;  // n x nx, column-major: column j at x[j*n .. j*n + n)
  std::vector<double> k;  // n x nk, column-major

  virtual ~base_ty() = default;

  std::span<double> x_col(int j) { return std::span<double>(x).subspan(static_cast<std::size_t>(j) * n, n); }
  std::span<double> k_col(int j) { return std::span<double>(k).subspan(static_cast<std::size_t>(j) * n, n); }
  int x_cols() const { return n > 0 ? static_cast<int>(x.size() / n) : 0; }
  int k_cols() const { return n > 0 ? static_cast<int>(k.size() / n) : 0; }

  // Start state x0 into column 0 of x and its derivative k0 into column 0 of k (an empty span is
  // absent and gives zeros); every other column is zeroed. Status 0; 1 when x0 has the wrong
  // length (nothing changed); 2 when k0 has the wrong length (column 0 of x already written).
  virtual int initialize(std::span<const double> x0 = {}, std::span<const double> k0 = {});
  // Frees both arrays; status 0.
  virtual int destruct();
  // (Re)allocates x (n x nx) and k (n x nk), zeroed; status 0, or 5014 when an array cannot be
  // allocated (the failed array is left empty and n is set to 0).
  int construct_base(int n_eq, int nx, int nk);
};

// Fehlberg 4(5): columns x1 start, x2..x6 stage states, x7 fourth-order, x8 fifth-order solution.
struct rkf45_ty : base_ty {
  int nx = 8, nk = 6;
  int rkf45_construct(int n_eq);
  // Writes the named column ("x2".."x8", trailing blanks ignored); status 1 for another name.
  int rkf45_update(std::string_view name, double h);
  // min((t/e)^(1/4), 5); 5 for e = 0; for negative or not-a-number e: 5 when t = 1, else 0.
  double rkf45_next_stepsize(double e, double t) const;
};

// Runge-Kutta 2(3): x1 start, x2 and x3 stage states, x4 second-order (midpoint), x5 third-order.
struct rkf23_ty : base_ty {
  int nx = 5, nk = 3;
  int rkf23_construct(int n_eq);
  int rkf23_update(std::string_view name, double h);
  // min((t/e)^(1/2), 5), other cases as rkf45_next_stepsize.
  double rkf23_next_stepsize(double e, double t) const;
};

// Euler with Richardson extrapolation: x1 start, x2 half step, x3 full step, x4 two half
// steps (x2 + h/2 f(x2)), x5 = 2 x4 - x3 (second order).
struct erk2_ty : base_ty {
  int nx = 5, nk = 3;
  int erk2_construct(int n_eq);
  int erk2_update(std::string_view name, double h);
  double erk2_next_stepsize(double e, double t) const;
};

// Dormand-Prince RK5(4)6M tableau with work vectors of n entries (no stepping operation).
struct rkdb_ty {
  int n = 0;
  std::vector<double> y, y_new, y_err, y_tmp, y_scale, dydx, dydx_new, y_save;
  std::vector<double> k1, k2, k3, k4, k5, k6;
  double a21 = 0.2;
  double a31 = 0.075, a32 = 0.225;
  double a41 = 0.3, a42 = -0.9, a43 = 1.2;
  double a51 = 226.0 / 729.0, a52 = -25.0 / 27.0, a53 = 880.0 / 729.0, a54 = 55.0 / 729.0;
  double a61 = -181.0 / 270.0, a62 = 2.5, a63 = -266.0 / 297.0, a64 = -91.0 / 27.0, a65 = 189.0 / 55.0;
  double b1 = 19.0 / 216.0, b3 = 1000.0 / 2079.0, b4 = -125.0 / 216.0, b5 = 81.0 / 88.0, b6 = 5.0 / 56.0;
  double e1 = 11.0 / 360.0, e3 = -10.0 / 63.0, e4 = 55.0 / 72.0, e5 = -27.0 / 40.0, e6 = 11.0 / 280.0;
};

// Sets n and (re)allocates the fourteen work vectors with n zeros; the coefficients keep their
// values. An allocation failure stops the run.
void construct_rkdb(rkdb_ty& r, int n_eq);

}  // namespace radide
