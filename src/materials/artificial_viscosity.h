// Artificial viscosity added to the material response at an integration point: the phantom
// viscosity of kind LINEAR (pressure-dependent, damps the strain rate) and the explicit bulk
// viscosity (damps volumetric changes in explicit dynamic steps). Voigt order 11, 22, 33, 12,
// 13, 23 (2D: 11, 22, 33, 12); stress tension-positive; tangents D[i][j] = d sigma_i / d eps_j.
#pragma once
#include <span>
#include <string_view>

#include "math/tensor_types.h"

namespace radide {

// Viscous stress and tangent of the kind (trailing blanks ignored):
//  - LINEAR: coefficients (p1, p2, A2, A1, B2, B1); A and B interpolated linearly in the mean
//    pressure p = -(s1 + s2 + s3)/3 between p1 and p2; tangent A on the normal block plus 2B on
//    its diagonal, B on the whole shear block, divided by dtime when dtime >= 1e-11; viscous
//    stress = tangent * dstrain (no history).
//  - BAGNOLD: stops the run (not implemented).
//  - BULK_EXPLICIT and every other kind (an unset one included): bulk_visco_explicit when the
//    wave speed is given and above 1e-12; otherwise nothing is touched.
// density, length and wave_speed are optional (null when absent).
void get_artificial_viscosity(std::string_view kind, std::span<const double> coefficients, int ncomp, double dtime,
                              const voigt6& dstrain, const voigt6& stress, voigt6& stress_viscous,
                              mat66& tangent_viscous, const double* density, const double* length,
                              const double* wave_speed);

// Explicit bulk viscosity: with b1, b2 from the coefficients (0.06 and 1.2 when none are given)
// and e = dstrain[0] + dstrain[1] + dstrain[2], the three normal components become
// q = b1 rho c L e, plus rho (e c b2 L)^2 when e < 0; the shear components are zero.
void bulk_visco_explicit(std::span<const double> coefficients, int ncomp, double density, double length,
                         double wave_speed, const voigt6& dstrain, voigt6& stress_viscous);

}  // namespace radide
