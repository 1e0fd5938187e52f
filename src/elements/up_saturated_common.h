// Pieces shared by the two saturated u-p formulations (Taylor-Hood, equal-order and MINI types;
// stabilised equal-order types): the work arrays of one evaluation, the gather of the element's
// node-order vectors into block-order fields, the momentum balance of the mixture and the Darcy
// flow terms of one integration point, the coupled system handed to the solution procedure, and
// the element error file.
//
// Conventions: stresses tension positive, the pore-water pressure positive in compression; the
// mixture is loaded by sigma' - m p. The momentum residual f_s = int B^T (sigma' - m p) - N rho b,
// the pore-water mass residual f_w = int N (storage + div v_s) - grad N . q with the Darcy
// velocity q = kappa (rho_w (b - a) - grad p) and the mobility kappa = k / mu_w. Blocks are the
// derivatives: K_ss, K_sw of f_s, K_ws, K_ww of f_w by the displacements and pressures, C_ws,
// C_ww by their rates, M_ss, M_ws by the accelerations. The coupled system has the right-hand
// side (-f_s, f_w) and K = [K_ss, K_sw; -K_ws, -K_ww], C and M alike.
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "fem/point_data.h"
#include "materials/material_master.h"

namespace radide {

struct integration_point_obj;

// Counts of one evaluation. nu counts the bubble dofs of MINI types (they follow the nnodes
// mesh nodes), np the pressure dofs (the first np_nodes nodes); nb = nu + np is the block size.
struct up_counts {
  int ndim = 0, ndof = 0, nu = 0, np = 0, nbubble_dof = 0, nnodes = 0, np_nodes = 0, nbubble_nodes = 0;
  int ntens = 0, nstatev = 0, ngp = 0;
  int nb() const { return nu + np; }
  int nn_u() const { return nnodes + nbubble_nodes; }  // displacement nodes
  int nm() const { return nu - nbubble_dof; }          // displacement dofs of the mesh nodes
};

// The material's phase constants (grains, water), the element's body force and the step's kind,
// as every u-p formulation reads them.
struct up_constants : phase_constants {
  std::span<const double> d;      // body-force direction (ndim)
  bool dynamic = false;           // implicit or explicit dynamics
  bool store_state = false;       // not the initial-acceleration pass of a dynamic step
  bool first_increment = false;   // the first increment of the analysis (up_first_increment_of_analysis)
  bool finite = false;            // finite deformation (NLGEOM)
  // The rates of the water balance are the increment's changes over dt: transient steps and the
  // increments of implicit dynamic steps (not the passes of the initial accelerations), dt > 0.
  // The water an element holds then grows by what flows in whatever the integrator.
  bool increment_rates = false;
  double dt = 0.0;                // the time increment
};

// Work arrays (row-major blocks, zeroed at the start of the evaluation).
struct up_work {
  up_counts n;
  up_constants k;
  std::span<double> Kss, Ksw, Kws, Kww, Cws, Cww, Mss, Mws;  // nu x nu, nu x np, np x nu, ...
  std::span<double> f_s, f_w;                                // nu, np
  std::span<double> f_body;                                  // max(nb, ndof), block order
  std::span<double> K, C, M, R, vb, ab;                      // nb x nb, nb
  std::span<double> f_int_b, f_dyn_b, lhs_b;                 // nb, nb, nb x nb
  std::span<double> lhs_c, f_int_c, f_dyn_c, R_c;            // condensed (ndof) results of MINI types
  std::span<double> u, du, cu, v, a;                         // nu, displacements
  std::span<double> p, dp, cp, pdot, ap;                     // np, pressures
  std::span<double> X;                                       // ndim x nn_u working coordinates
  std::span<double> Nu, Np, dNu, dNp, B, mB;                 // shape functions, derivatives, B, B^T m
  std::span<double> mBv;  // derivative of the point's volume change by du (fem::point_strain::volume_row)
  // Under finite deformation: the change of the pressure interpolation's volume dV_p by du, over
  // dV_p (up_pressure_volume_row).
  std::span<double> mBp;
  double volume_change = 0.0;  // relative volume change of the point's increment (fem::point_strain)
  std::span<double> xi, wt, statev, perm;
  std::span<int> map;                                        // ndof
  double V0 = 0.0;  // reference volume of the point evaluated last (up_point_geometry)
};

// Evaluates the points ip = 0 .. ngp - 1 in order by add_point(ip); at the first that returns
// false (a cutback request) sets status to 1 and returns false.
template <class AddPoint>
bool up_each_point(int ngp, int& status, AddPoint&& add_point) {
  for (int ip = 0; ip < ngp; ++ip)
    if (!add_point(ip)) {
      status = 1;
      return false;
    }
  return true;
}

// Takes the work arrays of the counts from the evaluating thread's buffer.
up_work up_work_arrays(const up_counts& n, int ngp_extra = 0);

// The start of every u-p evaluation: the work arrays of the call's counts (room for ngp_extra
// points in the rule arrays), the constants, the block-order fields (up_gather), the element's
// coordinates as the working ones and the points and weights of the type's rule.
up_work up_begin(const element_call& c, int ngp_extra = 0);

// Block-order fields from the element record (node k: ndim displacements, then pw): u, du, the
// correction cu and v of the mesh nodes (v zero in geostatic steps), a in dynamic steps; p, dp,
// cp of the pressure nodes, pdot (zero in geostatic steps; dp / dt in the increments of implicit
// dynamic steps, whose velocity is Newmark's) and the pressure accelerations ap.
void up_gather(const element_base_ty& el, const step_ty& step, up_work& w);

// The fields of one point after its strain increment: the volumetric row mB = B^T m (into w),
// the point's acceleration (dynamic steps), pressure, pressure rate and gradient, the rate of
// the volume (with w.k.increment_rates the increment's volume change w.volume_change over dt, so that
// a rigid motion changes no volume and a prescribed jump counts in full; otherwise w.mBv times
// the velocities), the converged void ratio e0 and porosity n0, those at the end of the
// increment and the mixture density. Advances the total strain of io by dstrain and hands the
// increment to io. The grains keep their volume: (1 - n) J is constant, J = V / V0 the volume
// ratio of the total strain (volume_ratio), so n_ref = 1 - (1 - n) J is the porosity of the
// reference configuration and rho_ref = (1 - n_ref) rho_s + n_ref rho_w the saturated
// mixture's mass per reference volume.
struct up_point_fields {
  std::array<double, 3> a_ip{}, grad_p{};
  double p_ip = 0.0, pdot_ip = 0.0, evol_rate = 0.0, e0 = 0.0, n0 = 0.0, e = 0.0, n = 0.0, rho = 0.0;
  double n_ref = 0.0, rho_ref = 0.0;
  // The pores per volume of the pressure interpolation's integration (pore_factor times n), and
  // their derivative by the volumetric strain: under NLGEOM that volume is the current one and the
  // pores are n; under small strain it is the reference volume, whose pores n J = J - (1 - n_old)
  // J_old grow with J one to one. The water that a change of saturation dSw takes up is pores dSw.
  double pores = 0.0, dpores_dev = 0.0, pore_factor = 1.0;
};
up_point_fields up_point_kinematics(up_work& w, double void_ratio, umat_io& io, const voigt6& dstrain, bool dynamic,
                                    double rho_s, double rho_w);

// Mass per reference volume of a mixture whose pores of the reference configuration hold water to
// the saturation Sw: (1 - n_ref) rho_s + Sw n_ref rho_w. The water's weight is that of the
// reference pores at the current saturation; it changes with the saturation, not with the volume.
double up_reference_density(const up_work& w, const up_point_fields& pf, double Sw);

// Permeability k of the material at the porosity n0 (into w.perm), the mobility kappa = kr k /
// mu_w and the Darcy velocity q = kappa (rho_w (g d - a) - grad p) of a point (a its acceleration).
void up_mobility(up_work& w, const material_ty& mat, double n0, double kr, std::span<const double> a,
                 std::span<const double> grad_p, std::span<double> kappa, std::span<double> q);


// The stresses of the mixture at one point (dV its volume): effective stress and tangent, and a
// pore pressure p carried with Bishop's parameter chi (total stress sigma' - chi p m; f_s -=
// chi p mB, K_sw -= chi_k mB N_p, chi_k the coefficient the formulation linearises with).
void add_mixture_stress(up_work& w, const umat_io& io, double dV, double p, double chi, double chi_k);

// The weight of the mixture at one point (with f_body) and in dynamic steps the mass of the first
// nmass displacement nodes: rho_ref, its mass per reference volume, times the point's reference
// volume V0. A fixed mass weighs the same however the point deforms, so the weight adds no
// stiffness.
void add_mixture_weight(up_work& w, double rho_ref, double V0, int nmass);

// The weight and mass of add_mixture_weight on the points of a rule of ngp points other than the
// type's (the full rule of a reduced type, mass_rule_points), for the element's mean mass rho_ref
// per reference volume; the first nmass displacement nodes' functions (w.Nu) are overwritten.
void add_mixture_weight_on_rule(const element_call& c, up_work& w, int ngp, double rho_ref, int nmass);

// The point's volume in the reference configuration: dV itself without finite deformation,
// otherwise the volume factor of `point` on the reference coordinates of the nodes (w.X).
double up_reference_volume(const element_call& c, const up_work& w, const fem::element_point& point, double dV);

// The momentum balance of the saturated mixture at one point: the stresses with the pore pressure
// p on the point's volume dV, the weight and mass of the mixture's reference density rho_ref on
// its reference volume V0.
void add_mixture_momentum(up_work& w, const umat_io& io, double dV, double p, double rho_ref, double V0, int nmass);

// The change of the pressure interpolation's volume dV_p with the displacements, over dV_p, into
// w.mBp: its geometry is that of the pressure nodes (the first np displacement nodes, whose
// gradients dN_p are), its radius in axisymmetry that of the displacement interpolation (the hoop
// row of B).
void up_pressure_volume_row(up_work& w);

// The Darcy flow of one point (pressure gradients dNp, volume dVp): f_w -= grad N . kappa
// (rho_w g d - grad p), K_ww += grad N kappa grad N^T, and in dynamic steps M_ws, the
// acceleration part of the relative flow (rho_w grad N kappa N_u). kappa is ndim x ndim. Under
// finite deformation, where the flux is balanced on the configuration at the end of the
// increment, K_ws takes its change with the configuration of the pressure interpolation (w.mBp
// filled).
void add_darcy_flow(up_work& w, std::span<const double> kappa, std::span<const double> grad_p, double dVp,
                    bool with_k_ww = true);

// Hourglass stiffness and force of a one-point element (first point of w.xi, w.wt) into K_ss and
// f_s, with the point's stress change over the increment and its strain increment.
void add_up_hourglass(up_work& w, const material_ty& mat, const element_type_ty& type, const voigt6& stress,
                      const integration_point_obj& conv, std::span<const double> x_ip, const voigt6& dstrain);

// Hourglass control of the pressure of a one-point type whose pressure shares the element's
// corner nodes: the storage integrated at the centre misses the pressure's hourglass modes,
// which then carry nothing where no pressure condition holds them (an undrained model). With a
// second *HOURGLASS value h2, kappa sum_alpha gamma_alpha gamma_alpha^T is added to the storage
// block C_ww and its rate term to f_w: kappa = h2 storage dV for SCALING= (1/9 gives a square
// element the storage of its exact integral), h2 dV for STIFFNESS=. Without a second value
// nothing is added.
void add_up_pressure_hourglass(up_work& w, const material_ty& mat, const element_type_ty& type,
                               std::span<const double> x_ip, double storage);

// The fluid-pressure Laplacian tau grad N . grad N (dV) of a point: into C_ww and, with the
// nodal pressure rates, into f_w; nothing when tau <= 0.
void add_pressure_laplacian(up_work& w, double tau, double dV);

// K, C, M, R and the rate vectors of the coupled system from the blocks, by the step's kind.
void up_coupled_system(up_work& w, const element_base_ty& el, const step_ty& step);

// The coupled system through the solution procedure into the element record: builds K, C, M
// and R, combines them with the previous right-hand side, keeps R as the latest one and scatters
// the results into node order (the pressure dofs beyond the block size stay zero).
void up_solve_and_scatter(up_work& w, element_base_ty& el, const step_ty& step, const material_ty& mat);

// Which of the two saturated writers: the stabilised equal-order element writes e-style numbers
// and its weak-form blocks; the Taylor-Hood, equal-order and MINI element g-style numbers, a
// screen notice and the variables of every point.
enum class up_error_variant : unsigned char { taylor_hood, stabilised };

// The message block of the u-p error files: the body-force hint when the magnitude is below
// 1e-12, then the possible sources of the failure.
std::vector<std::string_view> up_error_message(double body_force);

// The right-hand-side blocks of the u-p error files: f_int and f_dyn of the element record, the
// mixture's momentum and the pore water's mass balance in block order.
std::array<element_error_block, 4> up_error_rhs_blocks(const element_base_ty& el, const up_work& w);
// Their matrices: lhs, and K, C, M of the block size written with the element's dof count to a line.
std::array<element_error_block, 4> up_error_matrices(const element_base_ty& el, const up_work& w);

// The parts in which the error files of the u-p formulations differ: title, number style,
// screen notice, count lines, further blocks and the values per line of U, DU, V, A (0: the
// element's dof count).
struct up_error_parts {
  std::string_view title;
  bool e_style = true;
  bool screen_notice = false;
  std::span<const std::string> counts;
  std::span<const element_error_block> further;
  int called_count = 0;
  std::string_view cause{};  // what failed (element_error_layout)
};
// Writes ERROR_Element_elem_<ie + 1>.sta (ie of the call) with the common frame of the u-p elements
// (messages, right-hand sides, matrices, the element's U, DU, V, A) and the parts, and stops the run.
[[noreturn]] void write_up_error_file(const element_call& c, const up_work& w, const up_error_parts& p);

// What the error file shows besides the element record.
struct up_error_state {
  double dV = 0.0;
  int point = 0;                     // the point the volume belongs to (1-based)
  std::span<const double> stress;    // ntens, point evaluated last
  std::span<const double> tangent;   // ntens x ntens
  std::span<const double> darcy;     // ndim
  std::span<const double> perm;      // ndim x ndim permeability of the last point
  double mobility_to_conductivity = 0.0;  // rho_w g / mu_w
};

// Writes ERROR_Element_elem_<ie + 1>.sta (ie the call's 0-based position in the element list)
// with the element's state and stops the run.
[[noreturn]] void write_up_saturated_error_file(up_error_variant variant, const element_call& c, const up_work& w,
                                                const up_error_state& e);

}  // namespace radide
