/*
 * Supplies the steps that unsaturated u-p element evaluations have in common, working on the
 * element's blocks in up_work. After up_unsaturated_begin, each point needs its geometry first,
 * because the suctions and all block terms read the shape functions and gradients left in w. The
 * start-of-increment state then seeds the retention record, which the material call and the
 * saturation rates use. The add functions accumulate into the blocks of w, and
 * up_unsaturated_results turns the finished blocks into element results and reports NaN.
 */
#include "elements/up_unsaturated_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "fem/bmatrix.h"
#include "fem/shape_functions.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;

}  // namespace

bool up_first_increment_of_analysis(const step_ty& step, int istep, int inc) {
  // Increment 1 of step 3 counts if that step is geostatic; increment 1 of an ordinary step 2 does
  // not.
  return inc <= 1 && (step.calculation.is_geostatic != 0 || istep <= 1);
}

void up_retention_start(saturation_ty& sat, const hydraulic_ty& hydraulic, const up_hydraulic_start& a) {
  if (!a.first_increment) {
    sat.initialize(a.Se_conv, hydraulic);
    return;
  }
  // The curve is evaluated with zero increments of suction and void ratio, so the result depends
  // on s0 and e as a state and not on a path within the increment.
  sat.initialize(0.0, hydraulic);
  soil_water_retention_curve(sat, a.label, a.point, a.istep, a.inc, a.s0, 0.0, a.e, 0.0);
  // The evaluated saturations become the previous values, so later evaluations in this increment
  // measure their change from the start suction.
  sat.Se0 = sat.Se;
  sat.Sw0 = sat.Sw;
  // The evaluation above started from Se = 0. Its jump to the start saturation is not a change in
  // this increment and must not reach the stored water or the tangent.
  sat.dSe = sat.dSw = sat.dSe_ds = sat.dSw_ds = sat.dSe_de = sat.dSw_de = 0.0;
  sat.Se_aux = sat.Sw_aux = 0.0;
}

double up_start_of_increment(const up_hydraulic_start& a, const material_ty& mat, saturation_ty& sat,
                             rel_perm_water_ty& krw) {
  // Has to come first: the first-increment branch below reads the sat.Se0 set here.
  up_retention_start(sat, mat.hydraulic, a);
  if (!a.first_increment) {
    krw.t0 = a.krw_conv;
    return a.chi_conv;
  }
  double chi0 = 0.0, dchi0 = 0.0;
  // Only chi at the start state is wanted; its derivative dchi0 is dropped.
  bishop_effective_stress(sat.Se0, a.s0, 0.0, mat.hydraulic.s_res, mat.bishop, chi0, dchi0);
  // t0 is cleared so that no old start value enters the evaluation, which uses a zero saturation
  // increment; its result then becomes the start value.
  krw.t0 = 0.0;
  krw.relative_permeability_water(mat.relative_permeability, a.label, a.point, a.istep, a.inc, sat.Se0, 0.0);
  krw.t0 = krw.t;
  return chi0;
}

void unsat_point_view::set(const saturation_ty& sat, const rel_perm_water_ty& kr, std::span<const double> q) {
  Se = sat.Se;
  dSe_ds = sat.dSe_ds;
  krw = kr.t;
  dkrw = kr.dk_dSe;
  // Bounded by both sizes: in 2D only two entries are written and the third keeps its earlier
  // value.
  for (std::size_t c = 0; c < q.size() && c < darcy.size(); ++c) darcy[c] = q[c];
}

void store_unsaturated_point(const up_work& w, integration_point_obj& cur, const umat_io& io, const material_ty& mat,
                             double e, std::span<const double> q, const std::array<double, 3>& se_sw_chi) {
  store_point_state(cur, io, mat, w.n.ntens);
  cur.void_ratio = e;
  // Outputs beyond the size of the record are dropped silently, so a short svars loses the last
  // values rather than being overrun.
  const auto put = [&cur](std::size_t i, double x) {
    if (i < cur.svars.size()) cur.svars[i] = x;
  };
  for (std::size_t c = 0; c < q.size(); ++c) put(c, q[c]);
  // The three saturation values follow the velocity components directly: indices 2, 3, 4 in 2D and
  // 3, 4, 5 in 3D. Code that reads the converged values back must use the same offsets.
  for (std::size_t k = 0; k < se_sw_chi.size(); ++k) put(q.size() + k, se_sw_chi[k]);
}

bool up_point_geometry(const element_call& c, up_work& w, int ip, int ngp, umat_io& io, voigt6& dstrain, double& dV,
                       double& dVf) {
  const up_counts& n = w.n;
  const element_shape shape = c.type.shape;
  const fem::element_point pt = fem::point_at(fem::shape_table(shape, n.nnodes, ngp), ip, c.el.coords);
  // The pressure field has its own node count but uses the same rule and the same point, so both
  // interpolations refer to one location.
  const fem::element_point pp = fem::point_of_field(fem::shape_table(shape, n.np_nodes, ngp), pt);
  std::copy(pt.n.begin(), pt.n.end(), w.Nu.begin());
  std::copy(pp.n.begin(), pp.n.end(), w.Np.begin());
  const fem::nodal_displacements d{c.el.coords, w.u, w.du};
  // These carry the arrays of w as targets, so B, mBv and the gradients land in w directly and
  // only the scalars are copied out below.
  fem::point_strain strain{0.0, w.dNu, w.B, {}, 0.0, w.mBv};
  fem::point_derivatives pressure{0.0, w.dNp};
  // If the strain fails, the pressure derivatives are not evaluated, and w.dNp and dVf are then
  // not valid for this point.
  const bool ok = strain_at(c, pt, d, io, strain) == fem::strain_ok &&
                  derivatives_at(c, pp, pt, d, pressure) == fem::strain_ok;
  dV = strain.dvol;
  w.volume_change = strain.volume_change;
  dVf = pressure.dvol;
  // The volumes are handed out even on failure, but the reference volume is formed only from valid
  // kinematics.
  if (ok) w.V0 = up_reference_volume(c, w, pt, dV);
  // Clears the components beyond ntens, which the loop does not write.
  dstrain = {};
  for (std::size_t r = 0; r < static_cast<std::size_t>(n.ntens); ++r) dstrain[r] = strain.dstrain[r];
  return ok;
}

up_suction up_point_suction(const up_work& w, double p) {
  up_suction r;
  // The nodal end pressures less their increments give the start pressures, interpolated with
  // w.Np, which must already belong to this point.
  for (std::size_t i = 0; i < static_cast<std::size_t>(w.n.np); ++i) r.p0 += w.Np[i] * (w.p[i] - w.dp[i]);
  r.s = std::max(-p, 0.0);
  r.s0 = std::max(-r.p0, 0.0);
  // Taken from the clamped suctions, not from the pressure increment: p0 = 5 and p = -30 give s0 =
  // 0, s = 30 and ds = 30, not 35.
  r.ds = r.s - r.s0;
  return r;
}

bool up_unsaturated_material(umat_io& io, const double& chi, const double& chi0, saturation_ty& sat,
                             const up_suction& su, voigt6& dsig_ds) {
  // A model that writes no suction derivative thus leaves a zero coupling rather than values from
  // an earlier point.
  dsig_ds = {};
  // io keeps addresses, not copies. chi, chi0, sat, su and dsig_ds must outlive every later use of
  // io, so do not pass temporaries if io is read after this call.
  io.chi = &chi;
  io.unsat2 = &chi0;
  io.sat = &sat;
  io.suction = &su.s;
  io.dsuction = &su.ds;
  io.dsig_ds = &dsig_ds;
  material_master(io);
  return !io.cutback;
}

up_work up_unsaturated_begin(const element_call& c) {
  up_work w = up_begin(c);
  up_mapping_vector(c.nnodes, c.np_nodes, w.map);
  return w;
}

bool up_unsaturated_results(up_work& w, element_base_ty& el, const step_ty& step, const material_ty& mat) {
  up_solve_and_scatter(w, el, step, mat);
  // Runs on the scattered results in el, hence after up_solve_and_scatter, and only where there
  // are fewer pressure nodes than displacement nodes.
  if (w.n.np_nodes < w.n.nnodes) modify_dofs_taylor_hood(el, w.n.nnodes, w.n.np);
  // Checked last, so that NaN values from the solution procedure and from the mid-side tie are
  // caught too.
  return any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs);
}

void retention_rates(saturation_ty& sat, const up_constants& k, double pdot, double evol_rate, double e) {
  if (stores_water_content(k)) {
    // The change over the increment divided by dt, which must not be zero here: dSe = -0.02 over
    // dt = 10 gives a rate of -0.002.
    sat.Se_aux = sat.dSe / k.dt;
    sat.Sw_aux = sat.dSw / k.dt;
    return;
  }
  // Suction falls as pressure rises, hence -pdot: a slope of -0.01 and pdot = 2 add 0.02 to the
  // rate. The second minus makes a positive evol_rate a falling void ratio.
  sat.Se_aux = -sat.dSe_ds * pdot - (1.0 + e) * sat.dSe_de * evol_rate;
  sat.Sw_aux = -sat.dSw_ds * pdot - (1.0 + e) * sat.dSw_de * evol_rate;
}

void retention_slope_of_stored_change(saturation_ty& sat, const saturation_ty& start, const up_constants& k,
                                      const int (&where)[4], double pc, double e, double de) {
  // Written as !(pc > 0.0) so that a NaN suction also returns here and leaves sat as it was.
  if (!stores_water_content(k) || sat.jacobian != "CHORD-SLOPE" || !(pc > 0.0)) return;
  // Keeps its storage between calls, one copy per thread. The assignment from start overwrites all
  // of it, so nothing carries over from the previous point.
  thread_local saturation_ty at_end;
  at_end = start;
  // No suction increment: the chord is not formed and the curve's own slope stays.
  soil_water_retention_curve(at_end, where[0], where[1], where[2], where[3], pc, 0.0, e, de);
  // Only the two suction slopes are replaced. The saturations and their increments in sat stay, so
  // retention_rates gives the same result before or after this call.
  sat.dSe_ds = at_end.dSe_ds;
  sat.dSw_ds = at_end.dSw_ds;
}

void add_water_storage(up_work& w, const water_storage& s, double dVf) {
  const auto nu = static_cast<std::size_t>(w.n.nu), np = static_cast<std::size_t>(w.n.np);
  for (std::size_t i = 0; i < np; ++i) {
    // The volume enters here once, so the coefficients in s must not already contain it.
    const double Ni = w.Np[i] * dVf;
    w.f_w[i] += Ni * s.r;
    for (std::size_t j = 0; j < nu; ++j) {
      // The stiffness part uses the row w.mB and the rate part w.mBv, the row filled by
      // up_point_geometry. Both blocks have nu columns per pressure row, while Kww and Cww have
      // np.
      w.Kws[i * nu + j] += Ni * s.kws * w.mB[j];
      w.Cws[i * nu + j] += Ni * s.cws * w.mBv[j];
    }
    for (std::size_t j = 0; j < np; ++j) {
      w.Kww[i * np + j] += Ni * s.kww * w.Np[j];
      w.Cww[i * np + j] += Ni * s.cww * w.Np[j];
    }
  }
}

void add_suction_stress_coupling(up_work& w, std::span<const double> dsig_ds, double dV, double p, double dchi_ds) {
  const auto nu = static_cast<std::size_t>(w.n.nu), np = static_cast<std::size_t>(w.n.np);
  const auto nt = static_cast<std::size_t>(w.n.ntens);
  for (std::size_t i = 0; i < nu; ++i) {
    double bs = 0.0;
    for (std::size_t r = 0; r < nt; ++r) bs += w.B[r * nu + i] * dsig_ds[r];
    // The total stress contains sigma' - chi p, and ds/dp = -1 turns the first derivative negative
    // and the second positive. With bs = 2, dchi_ds = -0.01, p = -50, mB = 1 and dV = 0.1 this
    // gives (-2 + 0.5) 0.1 = -0.15. The direct term with chi itself is not part of this sum.
    const double c = (-bs + dchi_ds * p * w.mB[i]) * dV;
    if (c == 0.0) continue;
    for (std::size_t j = 0; j < np; ++j) w.Ksw[i * np + j] += c * w.Np[j];
  }
}

void add_weight_pressure_coupling(up_work& w, double drho_dp, double g, std::span<const double> d, double dV) {
  const auto np = static_cast<std::size_t>(w.n.np), dim = static_cast<std::size_t>(w.n.ndim);
  if (drho_dp == 0.0 || g == 0.0) return;
  for (std::size_t k = 0; k < static_cast<std::size_t>(w.n.nnodes); ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      // The derivative of the entry that add_body_force subtracts from f, with drho_dp in place of
      // rho, which is why it is subtracted below as well.
      const double row = w.Nu[k] * d[c] * g * drho_dp * dV;
      for (std::size_t j = 0; j < np; ++j) w.Ksw[(dim * k + c) * np + j] -= row * w.Np[j];
    }
}

void add_relative_permeability_flux_tangent(up_work& w, std::span<const double> perm, std::span<const double> grad_p,
                                            double dkr_dp, double dVp) {
  // Nothing to add where the relative permeability does not change with pressure.
  if (dkr_dp == 0.0) return;
  const double mu_w = w.k.mu_w, rho_w = w.k.rho_w, g = w.k.g;
  const std::span<const double> d = w.k.d;
  const auto np = static_cast<std::size_t>(w.n.np), dim = static_cast<std::size_t>(w.n.ndim);
  // The driving gradient times the permeability, without relative permeability and viscosity.
  // Under hydrostatic pressure, grad p = rho_w g d, it vanishes and so does this tangent.
  std::array<double, max_dim> drive{};
  for (std::size_t c = 0; c < dim; ++c)
    for (std::size_t m = 0; m < dim; ++m) drive[c] += perm[c * dim + m] * (grad_p[m] - rho_w * g * d[m]);
  for (std::size_t i = 0; i < np; ++i) {
    double f = 0.0;
    for (std::size_t c = 0; c < dim; ++c) f += w.dNp[i * dim + c] * drive[c];
    // dkr_dp must already contain the factor -1 from ds/dp; no sign is applied here.
    const double row = dkr_dp / mu_w * f * dVp;
    // The row factor depends on grad N_i and the column on N_j, so this part makes Kww unsymmetric
    // in general.
    for (std::size_t j = 0; j < np; ++j) w.Kww[i * np + j] += row * w.Np[j];
  }
}

void write_up_unsaturated_error_file(bool occluded_air, const element_call& c, const up_work& w,
                                     const up_unsaturated_error_state& e) {
  const element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const up_counts& n = w.n;
  const std::vector<std::string_view> message = up_error_message(el.bf_magnitude);
  std::vector<std::string> counts;
  counts.push_back("Number of nodes: " + integer4_to_string(n.nnodes));
  if (occluded_air) {
    counts.push_back("NUmber of dofs: " + integer4_to_string(n.ndof));
    counts.push_back("Integration point area/volume: " + real8_to_string(e.dV));
  } else {
    counts.push_back("Number of dofs: " + integer4_to_string(n.ndof));
    counts.push_back("Number of integration points: " + integer4_to_string(type.ngp));
    counts.push_back("Number of additional integration points: " + integer4_to_string(type.ngp_selective));
    counts.push_back(std::string("Selective integration:  ") + (e.selective ? "T" : "F"));
    counts.push_back(" ");
    counts.push_back("Integration point area/volume dV: " + real8_to_string(e.dV) + " at integration point " +
                     integer4_to_string(e.point));
    counts.push_back("Integration point area/volume dVf: " + real8_to_string(e.dVf) + " at integration point " +
                     integer4_to_string(e.point));
  }
  const int nb = n.nb();
  const std::array<element_error_block, 4> rhs = up_error_rhs_blocks(el, w);
  // The blocks are views of el and w, not copies, so the file shows the values at the time of
  // writing.
  const std::array<element_error_block, 4> matrices{
      element_error_block{"element stiffness matrix (lhs)", el.lhs, true}, element_error_block{"K", w.K, true, nb},
      element_error_block{"C", w.C, true, nb}, element_error_block{"M", w.M, true, nb}};
  std::vector<element_error_block> further;
  // The last numbers give the block shape: the coupling blocks are rectangular and need their own
  // row or column count, while the square ones need only one.
  if (!occluded_air)
    further = {element_error_block{"K_ds_ds", w.Kss, true, n.nu},
               element_error_block{"K_ds_dw", w.Ksw, true, n.nu, n.nu},
               element_error_block{"K_dw_dw", w.Kww, true, n.np},
               element_error_block{"C_dw_dw", w.Cww, true, n.np},
               element_error_block{"K_dw_ds", w.Kws, true, n.nu, n.np},
               element_error_block{"C_dw_ds", w.Cws, true, n.nu, n.np}};
  // An entry without data, which serves as a heading for the point values that follow.
  further.push_back({"Other variables (given for the last integration point of the element", {}, false, 1});
  if (!occluded_air) {
    further.push_back({"stress = ", e.stress, false, n.ntens});
    further.push_back({"Derivative (d stress) / (d strain) = ", e.tangent, true, n.ntens});
    further.push_back({"Derivative (d stress) / (d pc) = ", e.dsig_ds, false, n.ntens});
    // Scalars are shown as spans of length 1 into e, which therefore has to stay alive until the
    // file is written.
    further.push_back({"chi = ", std::span<const double>(&e.chi, 1), false, 1});
    further.push_back({"Derivative (d chi) / (d pc) = ", std::span<const double>(&e.dchi_ds, 1), false, 1});
  }
  further.push_back({"Eff. degree of saturation (Sat%Se) = ", std::span<const double>(&e.Se, 1), false, 1});
  further.push_back({"Derivative (d Sat%Se) / (d pc) = ", std::span<const double>(&e.dSe_ds, 1), false, 1});
  further.push_back({occluded_air ? "Relative permeability krw%t= " : "Relative permeability krw%t = ",
                     std::span<const double>(&e.krw, 1), false, 1});
  further.push_back({"Derivative (d krw%t) / (d Sat%Se) = ", std::span<const double>(&e.dkrw_dSe, 1), false, 1});
  further.push_back({"Darcy velocity pore-water = ", e.darcy, false, n.ndim});
  const int called_count = occluded_air ? n.ndof : n.ntens;
  const std::array<element_error_block, 4> called{
      element_error_block{"U", el.u, false, called_count}, element_error_block{"DU", el.du, false, called_count},
      element_error_block{"V", el.v, false, called_count}, element_error_block{"A", el.a, false, called_count}};
  const std::string_view banner = occluded_air ? "" : "Active degrees of freedom per node are: u1, u2, (u3), pw";
  // The layout refers to the local vectors and arrays above, so they must remain in scope and
  // unchanged up to the write.
  const element_error_layout layout{.title = "UiPPj, Coupled threephasic element", .message = message,
                                    .dof_banner = banner,
                                    .counts = counts, .fields = n.ndof, .e_style = true, .rhs = rhs,
                                    .matrices = matrices, .further = further, .called_with = called};
  // Must not return, because this function is declared [[noreturn]] and callers have no path after
  // it.
  write_element_error_file(layout, el.label, c.kstep, c.kinc, c.iter);
}

}  // namespace radide
