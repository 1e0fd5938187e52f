// Line search on the Newton correction and the time integration of whole global vectors that
// its trial states use.
#pragma once
#include <functional>
#include <optional>
#include <span>

#include "database/step.h"
#include "elements/assembly.h"

namespace radide {

// Trial total solution, velocities and accelerations of a trial increment du of the whole
// system, with the kinematics of the current-state update: u = u0 + du in every step; transient
// steps v = du/dt; dynamic steps (outside the preliminary passes, which keep v = a = 0) the
// Newmark relations a = ((du - dt v0)/dt^2 - (1/2 - beta) a0)/beta,
// v = v0 + dt ((1 - gamma) a0 + gamma a). What a branch does not write is zero.
void time_integration(const step_ty& step, std::span<const double> du, std::span<const double> u0,
                      std::span<const double> v0, std::span<const double> a0, std::span<double> u,
                      std::span<double> v, std::span<double> a);

// Factor of the LINEAR method: the zero of the line through (0, s0) and (1, s1), kept within
// [lmin, lmax] (a quotient that is not a number gives lmin).
double line_search_linear_factor(double s0, double s1, double lmin, double lmax);

// Projected residual c . r of the trial state at factor eta, or nullopt when an element could
// not be evaluated there.
using line_search_trial = std::function<std::optional<double>(double eta)>;

// The evaluating methods INTERPOLATE and REGULA-FALSI (any other method gives 1) from the
// projected residual s0 of the current state: the factor to store in `ls.eta`, or nullopt when
// REGULA-FALSI finds no bracket and the factor stays as it is. A trial that fails ends the
// search with the factor 1. Writes the trace lines to standard output.
std::optional<double> line_search_evaluate(const line_search_ty& ls, double s0, const line_search_trial& trial);

// Chooses the factor of the Newton correction c of the context's system by the step's
// line-search method and stores it in the step's line-search record.
void line_search(const assembly_context& ctx, int inc, int iter);

}  // namespace radide
