// Operations on one state variable of the integration points of an element set: non-local
// (Gaussian-weighted) smoothing and spatially correlated random fields; and the reset of the
// solution at the start of a step.
#pragma once
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace radide {

// The run's one pseudo-random generator, seeded with random_seed at start-up, so a run repeats
// its random fields exactly.
inline constexpr unsigned long long random_seed = 20260101ULL;
std::mt19937_64& run_random_generator();

// Coordinates (ndim per point) of element e's integration points in the undeformed mesh.
std::vector<double> ip_coords(int e);

// Smoothing weight of two points at distance r: exp(-(r / len)^2) / (len sqrt(pi)).
double weight_function(std::span<const double> x1, std::span<const double> x2, double len);

// Weighted averages of `values` at the points `coords` (ndim each) over all the points, with the
// values before the pass.
std::vector<double> smooth_values(std::span<const double> coords, int ndim, std::span<const double> values,
                                  double len);

// Replaces state variable k (0-based) at every integration point of `elements` that has it by
// the weighted average, over all such points of the set, of the values before the pass; current
// and converged states get the average.
void smooth_state_variable(std::span<const int> elements, int k, double len);

// The smoothing of step istep (0-based) when its *NON-LOCAL request is due at the end of the
// converged increment `inc` (1-based), which ended at cdb.time after the step's dt: every
// FREQUENCY-th increment, or when a listed time lies in the increment (its end included); the
// increment's results then show the smoothed values. Returns true when it smoothed.
bool non_local_smoothing(int istep, int inc);

// Random field with mean (a + b) / 2, the variance of a uniform distribution on [a, b] and the
// correlation exp(-r / L) at the n points `coords` (ndim each): the eigen-decomposition of the
// covariance matrix weighted by uniform draws of `rng`. Stops the run when the decomposition fails.
std::vector<double> random_field(std::span<const double> coords, int ndim, double a, double b, double L,
                                 std::mt19937_64& rng);

// The FLUCTUATION entry `entry` of state-variable initial condition `condition` (0-based): a
// random field written into the state variable at the set's integration points that have it
// (current and converged state). The field is drawn at the first call and kept in the entry:
// later calls write the same field.
void auto_correlation(int entry, int condition);

// Reset at the start of a step: "DISPLACEMENT" zeroes u and u0 at every U1, U2, U3 equation;
// "STRAIN" (in the text as well) zeroes every integration-point strain, current and converged.
void reset_solution(std::string_view option, std::vector<double>& u, std::vector<double>& u0);

}  // namespace radide
