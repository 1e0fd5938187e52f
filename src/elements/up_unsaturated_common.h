// Pieces shared by the unsaturated u-p formulations (equal-order, swelling equal-order and
// swelling Taylor-Hood): the retention state, Bishop parameter and relative permeability of a
// point at the start of its increment, the material call with the unsaturated data, and the
// change of the Darcy flow with the pore pressure through the relative permeability.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct material_ty;
struct saturation_ty;
struct rel_perm_water_ty;
struct umat_io;
struct up_work;

// The point's retention record, relative permeability (its start value t0) and Bishop parameter
// at the start of the increment. In the first increment of the analysis (and of a geostatic
// step) from the suction pc_n at the start, with zero increments; otherwise from the converged
// point outputs Se_conv, chi_conv and krw_conv. Returns chi at the start.
struct unsat_start {
  bool very_first_inc = false;
  int label = 0, point = 0, istep = 0, inc = 0;
  double pc_n = 0.0, e = 0.0;
  double Se_conv = 0.0, chi_conv = 0.0, krw_conv = 0.0;
};
double unsat_start_of_increment(const unsat_start& a, const material_ty& mat, saturation_ty& sat, rel_perm_water_ty& krw);

// material_master with the unsaturated data: chi, its start value chi_n, the retention record,
// the suction pc and its increment dpc; the derivative of the stress by the suction into dsig_ds.
// The optional bulk-viscosity values are zero.
void unsat_material_master(umat_io& io, const double& chi, const double& chi_n, saturation_ty& sat, const double& pc,
                           const double& dpc, voigt6& dsig_ds);

// K_ww of the flow's dependence on the pressure through the relative permeability:
// dk_dp (the derivative of the mobility factor by pw, over mu_w) times
// grad N_i . k (grad pw - rho_w g d) N_j dVf; perm is the intrinsic permeability (ndim x ndim).
void add_relative_permeability_tangent(up_work& w, std::span<const double> perm, std::span<const double> grad_p,
                                       double rho_w, double g, std::span<const double> d, double dk_dp, double dVf);

}  // namespace radide
