// Pieces shared by the unsaturated u-p formulations (equal-order, swelling equal-order and
// swelling Taylor-Hood): the retention state, Bishop parameter and relative permeability of a
// point at the start of its increment, the material call with the unsaturated data, and the
// change of the Darcy flow with the pore pressure through the relative permeability.
#pragma once
#include <array>
#include <cstddef>
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct material_ty;
struct integration_point_obj;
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

// The hydraulic values of the point evaluated last, as the error files show them.
struct unsat_point_view {
  double Se = 0.0, dSe_ds = 0.0, krw = 0.0, dkrw = 0.0;
  std::array<double, 3> darcy{};
  void set(const saturation_ty& sat, const rel_perm_water_ty& kr, std::span<const double> q);
};

// Writes a finished point into its current record: stress, strain and state (store_point_state),
// the void ratio e, the Darcy velocity q (outputs 1..ndim) and SAT_EFF, SAT, CHI-BISHOP after it.
void store_unsaturated_point(integration_point_obj& cur, const umat_io& io, const material_ty& mat, int ntens, double e,
                             std::span<const double> q, double Se, double Sw, double chi);

// Writes x to output i of a record when the record holds it; reads output i (0 beyond its end).
void write_point_output(integration_point_obj& cur, std::size_t i, double x);
double read_point_output(const integration_point_obj& p, std::size_t i);

}  // namespace radide
