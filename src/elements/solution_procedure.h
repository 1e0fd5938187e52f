// Element solution procedure: combines an element's stiffness K, rate matrix C (coupled
// elements), mass M and internal force with its velocities and accelerations into the three
// outputs the assembly adds into the global system: the left-hand side L, the internal force
// f_int and the dynamic force f_dyn. The combination depends on the element's analysis flags,
// the step's time increment, time-integration parameters (alpha, beta, gamma) and mass scaling,
// and the material's Rayleigh and viscous damping.
//
// Matrices are n x n row-major (entry (i, j) at i*n + j), n the element's number of degrees of
// freedom (the length of f). Branch selection, first match wins: static; explicit dynamic; if
// not dynamic: geostatic, strength reduction, transient, else all outputs zero; if dynamic:
// initial-state pass 1, pass 2, else implicit dynamic (Newmark/HHT). Outputs are overwritten.
// Pure: no state, no allocation.
#pragma once
#include <cstddef>
#include <span>

namespace radide {

struct step_ty;
struct calculation_ty;
struct mechanical_ty;

// What an element hands the procedure: stiffness K, rate matrix C (coupled elements only), mass
// M, internal force f, its history g, velocities v and accelerations a. The coupled elements
// hand the rates of their displacement degrees of freedom negated (the sign their blocks of M
// expect) and those of their pressure degrees of freedom as they are: the entries of v and a in
// [pressure_begin, pressure_end) are pressure rates.
struct element_matrices {
  std::span<const double> K, C, M;
  std::span<const double> f, g, v, a;
  std::size_t pressure_begin = 0, pressure_end = 0;
};

// What the procedure writes. history (when not empty) receives the forces of this evaluation that
// an implicit dynamic step weighs by 1 + alpha: f in right-hand-side sign, with the Rayleigh
// damping force of an implicit dynamic step. The caller keeps it; accepted with the increment it
// is the g of the next increment.
struct element_outputs {
  std::span<double> f_int, f_dyn, lhs;
  std::span<double> history = {};
};

// Single-field displacement elements. f is the raw internal force (integral of B^T sigma),
// returned with the opposite sign in f_int; g the history of the converged state at the start of
// the increment (see element_outputs). C is not read.
void solution_procedure(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                        const element_matrices& in, const element_outputs& out);

// Elements with several fields. f is the internal force in right-hand-side sign and is returned
// with that sign; g the history of the converged state at the start of the increment. In
// explicit steps the mass is lumped in two diagonal blocks, the first n/2 degrees of freedom and
// the rest.
void solution_procedure_coupled(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                                const element_matrices& in, const element_outputs& out);

}  // namespace radide
