// Saturated permeability and Bishop's effective-stress parameter, the two small hydraulic laws
// every coupled element evaluates at its integration points.
#pragma once
#include <span>
#include <string_view>

namespace radide {

struct bishop_effective_stress_ty;

// Permeability matrix k (ndim x ndim, column-major; only the diagonal is non-zero) of the kind
// "ISOTROPIC" (k = p1 on the diagonal), "ANISOTROPIC" (k_ii = p_i) or "KOZENY-CARMAN"
// (k_ii = n^3 kw^2 / (c (1 - n)^2), c = p1, kw = p2) at the porosity n. Another kind stops the
// run naming it.
void get_permeability(std::string_view kind, std::span<const double> parameters, int nparams, double n, int ndim,
                      std::span<double> k);

// Bishop's parameter chi and its derivative by capillary pressure dchi, from the effective
// saturation Se, its derivative dSe_ds by capillary pressure and the residual saturation Sres:
// "CRUDE-SWITCH" chi = 1 at Se = 1, else 0; "LU-LIKOS" (beta = p1, threshold water saturation
// S_th = p2) chi = Se^beta above S_th and below full saturation; "SATURATION" and any other name
// chi = Se, dchi = dSe_ds. pc is not used.
void bishop_effective_stress(double Se, double pc, double dSe_ds, double Sres, const bishop_effective_stress_ty& bishop,
                             double& chi, double& dchi);

}  // namespace radide
