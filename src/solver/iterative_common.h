// What the two BiCGStab solvers share: screen records, the residual-history file of a solve in
// ./solver-out and the wall clock.
#pragma once
#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace radide {

// How one solve ended: whether it reached its tolerance, the iterations (cycles) it ran, the
// error of its check at the end, and what ended it without a solution (empty when nothing did;
// else the solution is zero): a breakdown of its recurrences ("rho0 = 0", "sigma = NaN", ...)
// or a solution that held a NaN ("nan in x"). A zero right-hand side counts as reached (the
// zero solution is exact).
struct iterative_outcome {
  bool converged = true;
  int performed = 0;
  double error = 0.0;
  std::string breakdown;
};

// Euclidean norm of x(0 .. n-1) through the parallel dot product.
double euclidean_norm(std::span<const double> x, int n);

// One screen record: a blank, then the text.
void solver_screen(std::string_view text);
// The 60-character separator block that opens a solve's report, with the title line between.
void solver_screen_header(std::string_view title);
// Writes history(0 .. count-1) to ./solver-out/bicgstabl_step<s>_inc<i>_iter<k>.dat, one value
// per line in the form E9.3. At step 1, increment 1, iteration 0 the directory is emptied first;
// a missing directory is made. A file that cannot be opened stops the run.
void write_residual_history(int step, int increment, int iteration, std::span<const double> history, int count);

// Seconds on the monotonic clock since `start`.
double seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace radide
