// Rate equations of sand hypoplasticity (von Wolffersdorff form, Matsuoka-Nakai limit surface)
// with the intergranular strain of Niemunis and Herle.
//
// Inside these routines stress T and strain increment D are 3 x 3 compression-positive tensors
// (D with tensorial shears); the intergranular strain h in the record is tension-positive, so
// each of its sub-increments is -D / n. The Voigt outputs act on strain vectors with doubled
// shears and are the tangent between tension-positive stress and strain as well.
#pragma once
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "math/tensor_types.h"

namespace radide {

// Stiffness factor of a loose state: 1 for e <= ei, falling linearly to 0 at e = 1.5 ei and 0
// beyond; above ei the density factors are taken at ei, so e is replaced by ei there.
double loose_state_factor(double& e, double ei);

// Barotropy factor fb of the von Wolffersdorff equation at x = tr T / hs (compression-positive),
// with ei the maximum void ratio at that pressure and ei0_ec0_beta = (ei0/ec0)^beta.
double barotropy_factor(double hs, double n, double x, double ei, double a, double ei0_ec0_beta, double ei0,
                        double ed0, double ec0, double alpha);

// Factor F of the Matsuoka-Nakai limit surface for tan psi = sqrt(3) |T^*| and the Lode value c3:
// sqrt|tan^2 psi / 8 + (2 - tan^2 psi) / (2 + sqrt(2) tan psi c3)| - tan psi / (2 sqrt(2)), the
// denominator kept at least 1e-8 in magnitude.
double limit_surface_factor(double tan_psi, double c3);

// First stage: the hypoplastic tensors L (fourth order) and N (second order) at stress T and the
// record's void ratio, after the Poisson's-ratio adjustment of the shear stiffness (nu >= 0.001).
void hypoplastic_tensors(const hypoplastic_obj& obj, const mat33& T, mat3333& L, mat33& N);

// Second stage: integrates the intergranular strain over D (sub-increments of norm below 1e-5),
// leaves its change in obj.dh together with obj.h_dir, obj.h_load and obj.rho (obj.h itself is
// not moved), and returns the interpolated stiffness in Voigt form and the stress increment it
// gives for D.
void intergranular_strain_stiffness(hypoplastic_obj& obj, int ntens, const mat3333& L, const mat33& N, const mat33& D,
                                    mat66& ddsdde, voigt6& dstress);

// Number of sub-increments of the intergranular-strain integration for an increment of norm
// norm_d: max(1, floor(norm_d / 5e-6)).
int intergranular_substeps(double norm_d);

// Both stages: stiffness and stress increment of sand hypoplasticity for the increment D at T.
// The element, option record and point arguments are passed through by the callers and unused.
void hypoplastic_stiffness(hypoplastic_obj& obj, int noel, const mechanical_options_ty& options, int npt, int ntens,
                           const mat33& T, const mat33& D, mat66& ddsdde, voigt6& dstress);

}  // namespace radide

namespace radide {

// Raises the diagonal of the n x n tangent d while its determinant is not positive, in steps of
// a thirtieth of the sum of its first three diagonal entries, at most 101 steps. A determinant
// that is not a number is left alone.
void raise_diagonal_until_positive_determinant(mat66& d, int n);

}  // namespace radide
