// Stabilised equal-order saturated u-p elements (U3P3-SAT-STAB, U4P4-SAT-STAB-RED,
// U8P8-SAT-3D-STAB-RED and their -AX variants): linear displacements and pressures at every
// node, one integration point. Equal-order pressures would oscillate in the undrained limit; a
// fluid-pressure Laplacian added to the storage, tau L with
//   tau = alpha (h^2 / (4 M) + h^2 S / 6 - dt kappa_d / (rho_w |g|)),
// keeps them smooth: h the element's length along the flow, M = K + 4/3 G the constrained
// modulus of the material's tangent, S = (1 - n)/Ks + n/Kw the storage coefficient, kappa_d the
// mobility (k / mu_w) along the pressure gradient, alpha the material's *FPL-STABILISATION
// factor (0.5 by default); tau <= 0 adds nothing. In a dynamic step M counts the element's
// inertia over the increment as well (fpl_skeleton_modulus). Without gravity (rho_w |g| = 0)
// the flow term is left out and the storage terms stabilise alone. The length h is the diagonal sqrt(ndim) a of a square (cube) whose side a
// is the extent of the element along the pressure gradient at the start of the increment (fixed
// within the increment, so that the tangent stays consistent), or without a gradient the
// element's area (volume) over its largest edge (face): on a square or cube element h is its
// diagonal, on elongated and distorted elements it follows the mesh spacing along the flow. The rectangle and the
// hexahedron get hourglass stiffness; the hexahedron integrates its Darcy flow block with
// 2 x 2 x 2 points. Point outputs: DARCY_Wi and SAT_EFF = 1.
#pragma once
#include <span>

#include "database/element_library.h"
#include "math/tensor_types.h"

namespace radide {

struct element_call;
struct step_ty;
struct up_work;

// The relative size, against the nodal pressures, below which the change of a pressure gradient
// over the element counts as no gradient: the round-off of a uniform pressure on a turned mesh
// would otherwise give the element length along a direction of its own.
inline constexpr double fpl_gradient_noise = 1e-10;

// The element length h along the flow (see above) from the node coordinates
// (coords[k * ndim + c], corner nodes first) of a rectangle, triangle, hexahedron or
// tetrahedron; flow is the pressure gradient (ndim values, any length, zero for none), which
// counts as none where its change over the element is below fpl_gradient_noise times
// pressure_scale (the largest nodal pressure).
double fpl_element_size(std::span<const double> coords, int ndim, element_shape shape, std::span<const double> flow,
                        double pressure_scale = 0.0);

// The same at a point of an element: its working coordinates, the pressure gradient at the start
// of the increment from the point's pressure shape-function gradients.
double fpl_element_size(const up_work& w, element_shape shape);

// What the stabilisation parameter (see above) reads at a point: alpha, h, the degree of
// saturation Sw (the first term is (Sw h)^2 / (4 M); 1 in saturated soil), the modulus M, the
// storage S, the increment dt, the pressure gradient grad_p and the mobility kappa (ndim x ndim,
// with the water's relative permeability in unsaturated soil), and the weight of the water
// rho_w |g| (0 when no gravity acts: no flow term). A gradient whose change over the length h is
// below fpl_gradient_noise times pressure_scale (the largest nodal pressure) counts as none.
struct fpl_point {
  double alpha = 0.0, h = 0.0, Sw = 1.0, tangent_modulus = 0.0, storage = 0.0, dt = 0.0;
  std::span<const double> grad_p, kappa;  // ndim, ndim x ndim
  double rho_w_g = 0.0;
  double pressure_scale = 0.0;
};
double fpl_tau(const fpl_point& p);

// The constrained modulus M = K + 4/3 G of a tangent (ntens x ntens, shear columns on engineering
// strains), from its invariants, so that a turned or mirrored model has the same: K = I : D : I / 9
// (the sum of the normal block over 9), G the trace of D on the deviatoric strains (its tensor
// form) over twice their dimension. An isotropic tangent gives its own K and G; a plastic or
// anisotropic one its mean response, whichever way its axes lie.
double fpl_constrained_modulus(const mat66& tangent, int ntens);

// The smallest share of the tangent's size that the modulus of tau's first term takes.
inline constexpr double fpl_least_modulus_share = 1e-3;

// The modulus of tau's first term: the constrained modulus of the tangent, at least a thousandth of
// the tangent's size (the norm of its tensor form over the root of its component count, as
// invariant as the modulus itself; a plastic tangent may lose its constrained modulus, a non-associated
// flow turn it negative: the term h^2 / (4 M) then stays bounded by the point's own stiffness
// scale; a point whose tangent is zero, a stress returned to the apex, adds no stabilisation), and
// in a dynamic step (implicit or explicit) also the element's inertia over the increment,
// rho h^2 / (beta dt^2)
// (rho the mixture density, beta Newmark's, 1 for backward Euler and for a step without one).
// Within a short increment the skeleton under an element-scale pressure gradient is held by
// its mass far more than by its stiffness; with M alone the stabilisation's storage
// alpha h^2 / (4 M) per unit of the Laplacian exceeds the water's own n / Kw many times over at
// the mesh scale and slows a compression wave by up to a tenth. With the inertia the term
// tends to alpha beta dt^2 / (4 rho), the pressure stabilisation of a dynamic step, and to
// alpha h^2 / (4 M) when the increment is long against the element's travel time.
double fpl_skeleton_modulus(const mat66& tangent, int ntens, const step_ty& step, double rho, double h);

// Evaluates one element (counts of the call record). A material's cutback
// request returns status 1 at once and leaves the element record as it was; a negative
// integration volume or a NaN result writes ERROR_Element_elem_<ie + 1>.sta and stops the run.
void element_up_sat_stab(const element_call& c);

}  // namespace radide
