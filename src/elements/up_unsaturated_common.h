// Pieces shared by the two unsaturated u-p formulations (Bishop's effective stress with a
// retention curve, and its extension with residual water and occluded air): the first increment
// of the analysis, the start of a point's retention record, the suction and pore-pressure terms
// of the mixture momentum, the relative-permeability part of the Darcy flux's tangent and the
// element error file.
//
// Conventions as in up_saturated_common.h: the pore-water pressure p is positive in compression,
// the suction s = max(-p, 0) (the pore air at zero pressure), so ds/dp = -1 wherever a suction
// derivative enters a pressure column.
#pragma once
#include <array>
#include <span>

#include "elements/up_saturated_common.h"

namespace radide {

struct saturation_ty;
struct integration_point_obj;
struct hydraulic_ty;
struct rel_perm_water_ty;

// Whether the increment is the first of the analysis: increment 1 (or 0) of the first step or of
// any geostatic step. Its hydraulic start state is recomputed from the start suction.
bool up_first_increment_of_analysis(const step_ty& step, int istep, int inc);

// The point's retention record, relative permeability (its start value t0) and Bishop parameter
// at the start of the increment: in the first increment of the analysis from the start suction
// s0 (up_retention_start), chi of the start saturation and the relative permeability of the start
// saturation as the start of its chord; otherwise from the converged point outputs Se_conv,
// chi_conv and krw_conv. Returns chi at the start.
struct up_hydraulic_start {
  bool first_increment = false;
  int label = 0, point = 0, istep = 0, inc = 0;
  double s0 = 0.0, e = 0.0;
  double Se_conv = 0.0, chi_conv = 0.0, krw_conv = 0.0;
};

// Starts the retention record of a point for one evaluation. In the first increment of the
// analysis: from Se = 0 evaluated at the start suction s0 and void ratio e, the result taken as
// the start value (previous values equal, increments, derivatives and rates zero); otherwise from
// the converged effective saturation Se_conv (chi_conv and krw_conv are not read).
void up_retention_start(saturation_ty& sat, const hydraulic_ty& hydraulic, const up_hydraulic_start& a);
double up_start_of_increment(const up_hydraulic_start& a, const material_ty& mat, saturation_ty& sat,
                             rel_perm_water_ty& krw);

// The hydraulic values of the point evaluated last, as the error files show them.
struct unsat_point_view {
  double Se = 0.0, dSe_ds = 0.0, krw = 0.0, dkrw = 0.0;
  std::array<double, 3> darcy{};
  void set(const saturation_ty& sat, const rel_perm_water_ty& kr, std::span<const double> q);
};

// Writes a finished point into its current record: stress, strain and state (store_point_state
// with the counts of w), the void ratio e, the Darcy velocity q (outputs 1..ndim) and SAT_EFF,
// SAT, CHI-BISHOP after it (se_sw_chi).
void store_unsaturated_point(const up_work& w, integration_point_obj& cur, const umat_io& io, const material_ty& mat,
                             double e, std::span<const double> q, const std::array<double, 3>& se_sw_chi);

// Shape functions (into w.Nu, w.Np), integration volumes dV (displacements) and dVf (pressures),
// B, the strain increment (the stress and deformation gradient of io updated as the kinematics
// do) and the pressure gradients of point ip (0-based) of the type's rule of ngp points, read
// from the shape tables, and the point's reference volume (into w.V0); false when the
// kinematics request a cutback.
bool up_point_geometry(const element_call& c, up_work& w, int ip, int ngp, umat_io& io, voigt6& dstrain, double& dV,
                       double& dVf);

// Suctions of a point from its end pressure p (and the nodal pressures and increments of w): the
// start pressure p0, s = max(-p, 0), s0 = max(-p0, 0) and ds = s - s0.
struct up_suction {
  double p0 = 0.0, s = 0.0, s0 = 0.0, ds = 0.0;
};
up_suction up_point_suction(const up_work& w, double p);

// The constitutive model at a point with the unsaturated arguments: Bishop's parameter chi and
// its start value chi0, the retention record, the suction and its increment; dsig_ds receives
// d sigma' / ds. False when the model requests a cutback.
bool up_unsaturated_material(umat_io& io, const double& chi, const double& chi0, saturation_ty& sat,
                             const up_suction& su, voigt6& dsig_ds);

// The opening of the unsaturated and occluded-air evaluations: up_begin and the map of the
// element's node order to the block order (equal-order and Taylor-Hood triangles and rectangles).
up_work up_unsaturated_begin(const element_call& c);

// The element's results from its blocks: solution procedure, node order, the tie of the
// mid-side pressures of the Taylor-Hood types. True when a result is NaN.
bool up_unsaturated_results(up_work& w, element_base_ty& el, const step_ty& step, const material_ty& mat);

// The stress's dependence on the pore pressure through suction: K_sw -= (B^T dsig_ds) N_p dV
// with dsig_ds = d sigma' / ds, and, when dchi_ds is not zero, K_sw += dchi_ds p mB N_p dV (the
// chi p part of the total stress).
void add_suction_stress_coupling(up_work& w, std::span<const double> dsig_ds, double dV, double p, double dchi_ds);

// The weight's dependence on the pore pressure: K_sw(i, j) -= N_u(node of i) d(component of i)
// g drho_dp N_p(j) dV, drho_dp the derivative of the mixture density by the pore pressure.
void add_weight_pressure_coupling(up_work& w, double drho_dp, double g, std::span<const double> d, double dV);

// The Darcy flux's dependence on the pore pressure through the relative permeability:
// K_ww(i, j) += (dkr_dp / mu_w) grad N_i . k (grad p - rho_w g d) N_p(j) dVp, with
// dkr_dp = (dkr/dSe)(dSe/ds)(-1); perm is the ndim x ndim permeability.
void add_relative_permeability_flux_tangent(up_work& w, std::span<const double> perm, std::span<const double> grad_p,
                                            double dkr_dp, double dVp);

// The rates of the effective and the water saturation (sat.Se_aux, sat.Sw_aux) after the retention
// curve was evaluated at the end of the increment. In transient and implicit dynamic steps
// (k.increment_rates) they are the changes of the increment over dt, so that the water a point
// stores over an increment is the change of its water content whatever slope the Jacobian option
// gives the tangent and whatever the time integrator; otherwise (explicit steps) the slopes times
// the rates of suction (-pdot) and of the void ratio ((1 + e) times the rate of the volume).
void retention_rates(saturation_ty& sat, const up_constants& k, double pdot, double evol_rate, double e);
// Whether retention_rates gives the changes of the increment over dt.
inline bool stores_water_content(const up_constants& k) { return k.increment_rates; }

// Where the water stored is the change of the water content (stores_water_content), its
// derivative by the end suction pc is the curve's own slope there: under the CHORD-SLOPE option
// sat (evaluated from `start` at pc) takes that slope (dSe_ds, dSw_ds) in place of the chord,
// the secant of the change, with which Newton converges only linearly and the default criteria
// accepted increments that had stored a few per cent more than flowed in. e, de: the void ratio
// and its increment, as the curve was evaluated with.
void retention_slope_of_stored_change(saturation_ty& sat, const saturation_ty& start, const up_constants& k,
                                      const int (&where)[4], double pc, double e, double de);

// The pore water's storage at a point as coefficients of N_p: f_w += N r, K_ws += N kws mB^T,
// C_ws += N cws mB^T, K_ww += N kww N^T, C_ww += N cww N^T, each times dVf.
struct water_storage {
  double r = 0.0, kws = 0.0, cws = 0.0, kww = 0.0, cww = 0.0;
};
void add_water_storage(up_work& w, const water_storage& s, double dVf);

// What the unsaturated error files show of the point evaluated last.
struct up_unsaturated_error_state {
  double dV = 0.0;
  double dVf = 0.0;
  int point = 0;  // 1-based
  bool selective = false;
  std::span<const double> stress;   // ntens
  std::span<const double> tangent;  // ntens x ntens, row-major
  std::span<const double> dsig_ds;  // ntens
  std::span<const double> darcy;    // ndim
  double chi = 0.0, dchi_ds = 0.0, Se = 0.0, dSe_ds = 0.0, krw = 0.0, dkrw_dSe = 0.0;
};

// Writes ERROR_Element_elem_<label>.sta of an unsaturated u-p element (with occluded air: the
// shorter member without the coupling blocks) and stops the run.
[[noreturn]] void write_up_unsaturated_error_file(bool occluded_air, const element_call& c, const up_work& w,
                                                  const up_unsaturated_error_state& e);

}  // namespace radide
