#include "elements/element_up_saturated.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_saturated_common.h"
#include "elements/up_terms.h"
#include "fem/bmatrix.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "fem/time_integration.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "math/determinants_inverse.h"
#include "report/report.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;
constexpr std::size_t max_bub = 3;                 // bubble dofs (3D)
constexpr std::size_t max_mini_nm = 12;            // mesh displacement dofs of the MINI types
constexpr std::size_t max_mini_np = 4;             // their pressure dofs
constexpr double bubble_norm_floor = 1e-12;        // |L_bb| at or below: no condensation, no recovery

double frobenius(std::span<const double> a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

bool invertible(std::span<const double> Lbb) {
  const double n = frobenius(Lbb);
  return !std::isnan(n) && n > bubble_norm_floor;
}

// Positions (0-based) of the bubble data in the output array of point 1.
struct bubble_record {
  std::size_t v, a, Lbb, Fb, Lbp, Lbm, Rb, du, end;
  bubble_record(int ndim, int nbub, int np, int nm) {
    const auto d = static_cast<std::size_t>(ndim), b = static_cast<std::size_t>(nbub);
    v = d + 1;
    a = 2 * d + 1;
    Lbb = 3 * d + 1;
    Fb = Lbb + b * b;
    Lbp = Fb + b;
    Lbm = Lbp + b * static_cast<std::size_t>(np);
    Rb = Lbm + b * static_cast<std::size_t>(nm);
    du = Rb + b;
    end = du + b;
  }
};

double at(const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }
void put(std::vector<double>& v, std::size_t k, double x) {
  if (k < v.size()) v[k] = x;
}

// Places the bubble node, recovers its increment from the bubble rows of the last evaluation (or
// takes du_given, when not empty) and sets its velocity and acceleration; fills the bubble entries
// of the working vectors.
void get_dofs_bubble(element_base_ty& el, const element_type_ty& type, const step_ty& step, int iter, up_work& w,
                     std::span<double> Rb_prev, std::span<const double> du_given) {
  const up_counts& n = w.n;
  const auto dim = static_cast<std::size_t>(n.ndim), nb = static_cast<std::size_t>(n.nbubble_dof);
  const auto nm = static_cast<std::size_t>(n.nm()), np = static_cast<std::size_t>(n.np);
  const int nnu = n.nn_u();
  if (n.nbubble_nodes > 1)
    report_error("Error in element_UP_saturated, Mini element only implemented for one bubble node");
  // Bubble node at the centre of the reference element: the corner functions' mean of the corners.
  std::array<double, max_dim * 6> node_xi{};
  fem::local_coords_nodes(std::span<double>(node_xi.data(), dim * static_cast<std::size_t>(nnu)), n.ndim, nnu,
                          type.shape);
  std::array<double, 5> Nc{};
  fem::shape_function(std::span<double>(Nc.data(), static_cast<std::size_t>(n.nnodes)), n.nnodes,
                      std::span<const double>(node_xi.data() + dim * static_cast<std::size_t>(n.nnodes), dim),
                      type.shape);
  std::array<double, max_dim> x_bub{}, u_start{};
  for (std::size_t k = 0; k < static_cast<std::size_t>(n.nnodes); ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      w.X[k * dim + c] = el.coords[k * dim + c];
      x_bub[c] += Nc[k] * el.coords[k * dim + c];
      u_start[c] += Nc[k] * (w.u[k * dim + c] - w.du[k * dim + c]);
    }
  for (std::size_t c = 0; c < dim; ++c) w.X[static_cast<std::size_t>(n.nnodes) * dim + c] = x_bub[c];

  // The bubble rows of the last evaluation: the converged ones at the first iteration of an
  // increment (also after a cutback), the current ones afterwards.
  const bubble_record r(n.ndim, n.nbubble_dof, n.np, n.nm());
  const std::vector<double>& rec = (iter == 0 ? el.ip_conv[0] : el.ip[0]).svars;
  std::array<double, max_bub * max_bub> Lbb{}, Linv{};
  std::array<double, max_bub> Fb{}, du_prev{}, du_bub{};
  for (std::size_t i = 0; i < nb * nb; ++i) Lbb[i] = at(rec, r.Lbb + i);
  for (std::size_t i = 0; i < nb; ++i) {
    Fb[i] = at(rec, r.Fb + i);
    if (iter > 0) du_prev[i] = at(rec, r.du + i);
  }
  // The converged bubble rows of the right-hand side stand in the previous right-hand side.
  for (std::size_t i = 0; i < nb; ++i) Rb_prev[i] = at(el.ip_conv[0].svars, r.Rb + i);
  const std::span<const double> Lbb_s(Lbb.data(), nb * nb);
  du_bub = du_prev;
  if (!du_given.empty()) {
    std::copy(du_given.begin(), du_given.end(), du_bub.begin());
  } else if (invertible(Lbb_s)) {
    matinv_r8(Lbb_s, std::span<double>(Linv.data(), nb * nb), static_cast<int>(nb));
    std::array<double, max_bub> rhs = Fb;
    const std::span<const double> dm = iter == 0 ? std::span<const double>(w.du) : std::span<const double>(w.cu);
    const std::span<const double> dpp = iter == 0 ? std::span<const double>(w.dp) : std::span<const double>(w.cp);
    for (std::size_t i = 0; i < nb; ++i) {
      for (std::size_t j = 0; j < nm; ++j) rhs[i] -= at(rec, r.Lbm + i * nm + j) * dm[j];
      for (std::size_t j = 0; j < np; ++j) rhs[i] -= at(rec, r.Lbp + i * np + j) * dpp[j];
    }
    for (std::size_t i = 0; i < nb; ++i)
      for (std::size_t j = 0; j < nb; ++j) du_bub[i] += Linv[i * nb + j] * rhs[j];
  }
  std::vector<double>& cur = el.ip[0].svars;
  for (std::size_t i = 0; i < nb; ++i) {
    put(cur, r.du + i, du_bub[i]);
    w.du[nm + i] = du_bub[i];
    // The bubble starts the increment where the corners' mean lies.
    w.u[nm + i] = u_start[i] + du_bub[i];
  }

  // Velocity and acceleration of the bubble.
  const calculation_ty& kind = step.calculation;
  std::array<double, max_bub> v_bub{}, a_bub{};
  if (kind.is_geostatic != 0) {
    // at rest
  } else if (kind.is_dynamic == 0) {
    const double dt = step.time.dt;
    for (std::size_t i = 0; i < nb; ++i) {
      v_bub[i] = dt > 0.0 ? du_bub[i] / dt : 0.0;
      w.v[nm + i] = v_bub[i];
      w.a[nm + i] = 0.0;
    }
  } else {
    for (std::size_t i = 0; i < nb; ++i) {
      v_bub[i] = at(el.ip_conv[0].svars, r.v + i);
      a_bub[i] = at(el.ip_conv[0].svars, r.a + i);
    }
    std::array<double, max_bub> zero{}, u_end{};
    fem::time_integration(step, static_cast<int>(nb), std::span<const double>(du_bub.data(), nb),
                          std::span<const double>(zero.data(), nb), std::span<double>(u_end.data(), nb),
                          std::span<double>(v_bub.data(), nb), std::span<double>(a_bub.data(), nb));
    for (std::size_t i = 0; i < nb; ++i) {
      w.v[nm + i] = v_bub[i];
      w.a[nm + i] = a_bub[i];
    }
  }
  for (std::size_t i = 0; i < nb; ++i) {
    put(cur, r.v + i, v_bub[i]);
    put(cur, r.a + i, a_bub[i]);
  }
}

// Condenses the bubble out of the full results and keeps its rows in the current record of
// point 1; the condensed block right-hand side is the plain restriction of R.
void static_condensation(element_base_ty& el, up_work& w) {
  const up_counts& n = w.n;
  const auto nb = static_cast<std::size_t>(n.nbubble_dof), nm = static_cast<std::size_t>(n.nm());
  const auto np = static_cast<std::size_t>(n.np), nu = static_cast<std::size_t>(n.nu);
  const auto nfull = static_cast<std::size_t>(n.nb());
  condense_bubble({n.nm(), n.nbubble_dof, n.np}, w.lhs_b, w.f_int_b, w.f_dyn_b, w.lhs_c, w.f_int_c, w.f_dyn_c);
  for (std::size_t i = 0; i < nm; ++i) w.R_c[i] = w.R[i];
  for (std::size_t i = 0; i < np; ++i) w.R_c[nm + i] = w.R[nu + i];
  const bubble_record r(n.ndim, n.nbubble_dof, n.np, n.nm());
  std::vector<double>& cur = el.ip[0].svars;
  for (std::size_t i = 0; i < nb; ++i) {
    const std::size_t bi = nm + i;
    for (std::size_t j = 0; j < nb; ++j) put(cur, r.Lbb + i * nb + j, w.lhs_b[bi * nfull + nm + j]);
    put(cur, r.Fb + i, w.f_int_b[bi] + w.f_dyn_b[bi]);
    for (std::size_t j = 0; j < np; ++j) put(cur, r.Lbp + i * np + j, w.lhs_b[bi * nfull + nu + j]);
    for (std::size_t j = 0; j < nm; ++j) put(cur, r.Lbm + i * nm + j, w.lhs_b[bi * nfull + j]);
    put(cur, r.Rb + i, w.R[bi]);
  }
}

}  // namespace

void up_saturated_mapping_vector(int nnodes, int np_nodes, int ndof, std::span<int> map) {
  int ndim = 0;
  if (nnodes == 3 && (np_nodes == 2 || np_nodes == 3)) ndim = 2;
  else if (nnodes == 4 && np_nodes == 4) ndim = ndof == 12 ? 2 : ndof == 16 ? 3 : 0;
  else if (nnodes == 6 && np_nodes == 3) ndim = 2;
  else if (nnodes == 8 && np_nodes == 4) ndim = 2;
  else if ((nnodes == 8 && np_nodes == 8) || (nnodes == 10 && np_nodes == 4) || (nnodes == 20 && np_nodes == 8) ||
           (nnodes == 27 && np_nodes == 8))
    ndim = 3;
  if (ndim == 0 || map.size() < static_cast<std::size_t>((ndim + 1) * nnodes)) {
    std::fputs(" ERROR: create mapping vector, UP\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UP");
  }
  coupled_block_map(ndim, nnodes, map);
}

bool condense_bubble(const bubble_split& n, std::span<const double> lhs, std::span<const double> f_int,
                     std::span<const double> f_dyn, std::span<double> lhs_c, std::span<double> f_int_c,
                     std::span<double> f_dyn_c) {
  const int nbub = n.nbub;
  const auto m = static_cast<std::size_t>(n.nm), b = static_cast<std::size_t>(nbub), p = static_cast<std::size_t>(n.np);
  const std::size_t nf = m + b + p, nc = m + p;
  // Full position of condensed position i.
  auto full = [m, b](std::size_t i) { return i < m ? i : i + b; };
  std::array<double, max_bub * max_bub> Lbb{}, Linv{};
  for (std::size_t i = 0; i < b; ++i)
    for (std::size_t j = 0; j < b; ++j) Lbb[i * b + j] = lhs[(m + i) * nf + m + j];
  const bool condense = invertible(std::span<const double>(Lbb.data(), b * b));
  for (std::size_t i = 0; i < nc; ++i) {
    f_int_c[i] = f_int[full(i)];
    f_dyn_c[i] = f_dyn[full(i)];
    for (std::size_t j = 0; j < nc; ++j) lhs_c[i * nc + j] = lhs[full(i) * nf + full(j)];
  }
  if (!condense) return false;
  matinv_r8(std::span<const double>(Lbb.data(), b * b), std::span<double>(Linv.data(), b * b), nbub);
  // X = Linv L_b,r (b x nc), g = Linv f_int_b, h = Linv f_dyn_b.
  std::array<double, max_bub*(max_mini_nm + max_mini_np)> X{};
  std::array<double, max_bub> g{}, h{};
  for (std::size_t i = 0; i < b; ++i) {
    for (std::size_t k = 0; k < b; ++k) {
      g[i] += Linv[i * b + k] * f_int[m + k];
      h[i] += Linv[i * b + k] * f_dyn[m + k];
    }
    for (std::size_t j = 0; j < nc; ++j)
      for (std::size_t k = 0; k < b; ++k) X[i * nc + j] += Linv[i * b + k] * lhs[(m + k) * nf + full(j)];
  }
  for (std::size_t i = 0; i < nc; ++i)
    for (std::size_t k = 0; k < b; ++k) {
      const double Lrb = lhs[full(i) * nf + m + k];
      if (Lrb == 0.0) continue;
      f_int_c[i] -= Lrb * g[k];
      f_dyn_c[i] -= Lrb * h[k];
      for (std::size_t j = 0; j < nc; ++j) lhs_c[i * nc + j] -= Lrb * X[k * nc + j];
    }
  return true;
}

namespace {

// What a point leaves for the element's closing: its volume, position, strain increment and
// material record (the hourglass control of the one-point types reads those of the last point).
struct saturated_point {
  // Axisymmetric MINI types: the bubble's hoop term, its mean over the element (NaN: plain b / r).
  double bubble_hoop = std::numeric_limits<double>::quiet_NaN();
  double dV = 0.0;
  double storage = 0.0;  // n / K_w of the water
  int mass_ngp = 0;        // points of the rule of the weight and the mass (mass_rule_points)
  double mass = 0.0, volume = 0.0;  // the points' mixture mass and reference volume
  std::array<double, max_dim> x_ip{};
  voigt6 dstrain{};
  umat_io io;
};

// The pore water's volume balance at a point: storage of the compressible water (n / Kw), volume
// change of the skeleton, Darcy flow. Every term but the storage and the volume change sums to
// zero over the element's pressure rows, so the water the element holds grows by what flows in
// through its faces. The water's convection along the pressure gradient (q . grad p / Kw, with the
// converged Darcy velocity of the point) is left out: it carries no water through a face but adds
// or removes it inside, and in dynamic increments the velocity of a point, which the weak form
// holds only in its mean over the element, follows the accelerations' ringing with alternating
// sign, so that with a mobile water (k / mu_w of 1e4) it took half of a column's inflow, or leaked
// a sealed column's water under a sudden load, where the physical term is of the order p / Kw.
void add_water_balance(up_work& w, const up_point_fields& pf, std::span<const double> kappa, double dVp) {
  const auto dim = static_cast<std::size_t>(w.n.ndim), snu = static_cast<std::size_t>(w.n.nu);
  const auto snp = static_cast<std::size_t>(w.n.np);
  const double K_w = w.k.K_w, n = pf.n;
  if (w.k.finite) up_pressure_volume_row(w);
  for (std::size_t i = 0; i < snp; ++i) {
    w.f_w[i] += w.Np[i] * (n / K_w) * pf.pdot_ip * dVp;
    w.f_w[i] += w.Np[i] * pf.evol_rate * dVp;
    // The porosity changes with the skeleton's volume by (1 - n) of it; under finite deformation
    // the storage n dV_p is on the current volume, which changes as well.
    for (std::size_t j = 0; j < snu; ++j) {
      const double stored = (1.0 - pf.n0) * w.mB[j] + (w.k.finite ? n * w.mBp[j] : 0.0);
      w.Kws[i * snu + j] += w.Np[i] * stored * (pf.pdot_ip / K_w) * dVp;
    }
  }
  const std::span<const double> Np = w.Np.first(snp);
  if (w.k.finite && w.k.increment_rates) {
    // The increment's volume change per end volume of the skeleton's points times the pressure
    // interpolation's volume: its derivative takes the change of both.
    const double vc = w.volume_change;
    for (std::size_t j = 0; j < snu; ++j) w.mBp[j] = (1.0 - vc) * w.mBv[j] + vc * w.mBp[j];
    add_coupling_transposed(w.Cws, Np, w.mBp, 1.0, dVp);
  } else {
    add_coupling_transposed(w.Cws, Np, w.mBv, 1.0, dVp);
  }
  add_storage(w.Cww, Np, n / K_w, dVp);
  add_darcy_flow(w, kappa, std::span<const double>(pf.grad_p.data(), dim), dVp);
}

// The tables of the displacement interpolation (the bubble node of the MINI types included) and
// of the pressure interpolation, on the type's rule, in the element's coordinates.
struct saturated_tables {
  const fem::shape_function_table& u;
  const fem::shape_function_table& p;
};

// One point: kinematics, material, the mixture's momentum and the water's mass balance, the
// point's record. False when the kinematics or the material ask for a cutback.
bool add_point(const element_call& c, up_work& w, const saturated_tables& tables, int ip, saturated_point& sp) {
  const material_ty& mat = c.mat;
  const up_counts& n = w.n;
  const auto pp = static_cast<std::size_t>(ip), dim = static_cast<std::size_t>(n.ndim);
  const fem::element_point u_point = fem::point_at(tables.u, ip, w.X);
  const fem::element_point p_point = fem::point_of_field(tables.p, u_point);
  std::copy(u_point.n.begin(), u_point.n.end(), w.Nu.begin());
  std::copy(p_point.n.begin(), p_point.n.end(), w.Np.begin());
  std::copy_n(u_point.x.begin(), dim, sp.x_ip.begin());

  const integration_point_obj& conv = c.el.ip_conv[pp];
  umat_io& io = sp.io;
  io = converged_point_io(c, ip, w.statev);
  const fem::nodal_displacements nodes{w.X, w.u, w.du};
  fem::point_strain strain{0.0, w.dNu, w.B, {}, 0.0, w.mBv};
  fem::point_derivatives pressure{0.0, w.dNp};
  const bool cutback = strain_at(c, u_point, nodes, io, strain) != fem::strain_ok;
  sp.dV = strain.dvol;
  sp.dstrain = strain.dstrain;
  w.volume_change = strain.volume_change;
  if (cutback || sp.dV < 0.0 || derivatives_at(c, p_point, u_point, nodes, pressure) != fem::strain_ok) return false;
  if (!std::isnan(sp.bubble_hoop)) {
    // The hoop row takes the element's mean of the bubble b in place of its point value: in the
    // bubble's column b / r, in each corner's (whose function is L - b / nnodes) its share of it
    // (radial columns; the bubble node is the last displacement node).
    const std::size_t bubble = static_cast<std::size_t>(n.nn_u() - 1), nu = static_cast<std::size_t>(n.nu);
    const double delta = (sp.bubble_hoop - u_point.n[bubble]) / u_point.x[0];
    const double share = 1.0 / static_cast<double>(n.nnodes);
    for (std::size_t k = 0; k <= bubble; ++k) {
      const double change = k == bubble ? delta : -share * delta;
      w.B[2 * nu + k * dim] += change;
      sp.dstrain[2] += change * w.du[k * dim];
      // The volume change takes the same hoop correction (first order in the increment).
      w.mBv[k * dim] += change;
      w.volume_change += change * w.du[k * dim];
    }
  }
  const double dVp = pressure.dvol;
  const up_point_fields pf = up_point_kinematics(w, conv.void_ratio, io, sp.dstrain, w.k.dynamic, w.k.rho_s, w.k.rho_w);
  material_master(io);
  if (io.cutback) return false;

  // Permeability, mobility and the Darcy velocity of the point (an output).
  std::array<double, max_dim * max_dim> kappa{};
  std::array<double, max_dim> q{};
  up_mobility(w, mat, pf.n0, 1.0, pf.a_ip, pf.grad_p, kappa, q);

  // Momentum balance of the mixture. The mass is that of the whole displacement field, the
  // bubble of the MINI types included: the corner functions of those types are the linear
  // ones less the bubble's share and keep only about 40 % of the element's mass, so that with
  // a massless bubble a compression wave runs 70-90 % too fast. The bubble's acceleration
  // follows its increment by the step's integrator (get_dofs_bubble), and the condensation
  // carries its inertia into the rows of the mesh nodes.
  sp.storage = pf.n / w.k.K_w;
  // A reduced rule leaves the weight and the mass to the full rule, after the last point.
  const double V0 = up_reference_volume(c, w, u_point, sp.dV);
  if (sp.mass_ngp == n.ngp) add_mixture_momentum(w, io, sp.dV, pf.p_ip, pf.rho_ref, V0, n.nn_u());
  else add_mixture_stress(w, io, sp.dV, pf.p_ip, 1.0, 1.0);
  sp.mass += pf.rho_ref * V0;
  sp.volume += V0;
  add_water_balance(w, pf, std::span<const double>(kappa.data(), dim * dim), dVp);

  if (w.k.store_state) {
    integration_point_obj& cur = c.el.ip[pp];
    store_point_state(cur, io, mat, n.ntens);
    cur.void_ratio = pf.e;
    for (std::size_t d = 0; d < dim; ++d) put(cur.svars, d, q[d]);
    put(cur.svars, dim, 1.0);
  }
  return true;
}

// Mean value of the bubble function over an axisymmetric element, from the divergence identity
// int r db/dr dA = -int b dA (b vanishes on the element's edges), with the element's own rule.
// Taken in place of b in the hoop strain at every point, it makes the bubble's radial row vanish
// for a uniform stress with equal radial and hoop parts, as the exact integral does, and leaves
// the corners the rows of the linear triangle; the plain point values b / r, integrated by the
// three-point rule, leave the bubble loaded by such a stress and the patch test fails.
double bubble_mean_hoop(const element_call& c, up_work& w, const fem::shape_function_table& table) {
  const up_counts& n = w.n;
  const auto dim = static_cast<std::size_t>(n.ndim), bubble = static_cast<std::size_t>(n.nn_u() - 1);
  double moment = 0.0, area = 0.0;
  for (int ip = 0; ip < n.ngp; ++ip) {
    const fem::element_point pt = fem::point_at(table, ip, w.X);
    fem::point_derivatives d{0.0, w.dNu};
    if (derivatives_at(c, pt, pt, {w.X, w.u, w.du}, d) != fem::strain_ok || !(pt.x[0] > 0.0)) return 0.0;
    moment += d.dvol * w.dNu[bubble * dim];
    area += d.dvol / pt.x[0];
  }
  return area > 0.0 ? -moment / area : 0.0;
}

// The coupled system of a MINI type through the solution procedure, the bubble condensed out and
// the results scattered into node order; the bubble's rows of the previous right-hand side are
// Rb_prev.
void solve_condensed(const element_call& c, up_work& w, std::span<const double> Rb_prev) {
  const up_counts& n = w.n;
  const auto nb = static_cast<std::size_t>(n.nb()), snd = static_cast<std::size_t>(n.ndof);
  const auto nm = static_cast<std::size_t>(n.nm()), nbub = static_cast<std::size_t>(n.nbubble_dof);
  const auto snu = static_cast<std::size_t>(n.nu), snp = static_cast<std::size_t>(n.np);
  up_coupled_system(w, c.el, c.step);
  const std::span<const double> prev = coupled_previous_rhs(c.el, snd);
  std::array<double, max_bub + max_mini_nm + max_mini_np> prev_full{};
  for (std::size_t i = 0; i < nm; ++i) prev_full[i] = prev[i];
  for (std::size_t i = 0; i < nbub; ++i) prev_full[nm + i] = Rb_prev[i];
  for (std::size_t i = 0; i < snp; ++i) prev_full[snu + i] = prev[nm + i];
  // The history of the full block takes the place of R, whose restriction and bubble rows the
  // condensation keeps.
  std::array<double, max_bub + max_mini_nm + max_mini_np> history_full{};
  solution_procedure_coupled(c.step, c.el.calculation, c.mat.mechanical,
                             {w.K, w.C, w.M, w.R, std::span<const double>(prev_full.data(), nb), w.vb, w.ab, snu, nb},
                             {w.f_int_b, w.f_dyn_b, w.lhs_b, std::span<double>(history_full.data(), nb)});
  std::copy_n(history_full.begin(), nb, w.R.begin());
  static_condensation(c.el, w);
  const std::span<double> history = latest_history(c.el, snd);
  std::copy_n(w.R_c.begin(), snd, history.begin());
  // Body forces of the mesh nodes (the bubble's share stays inside the element).
  for (std::size_t i = nm; i < snu; ++i) w.f_body[i] = 0.0;
  scatter_block_results(c.el, w.map, snd, w.f_int_c, w.f_dyn_c, w.f_body, w.lhs_c);
}

// Evaluations of a MINI element that balance its bubble (the first one included).
constexpr int max_bubble_passes = 12;
// Relative size of a bubble correction at which the bubble counts as balanced.
constexpr double bubble_tolerance = 1e-10;

// Whether the bubble's rows of the evaluation in w ask for a correction: the Newton step
// L_bb^-1 R_b of the full system on the bubble alone, against the size of the displacement
// increments. When they do, du_bub receives the corrected increment. The steps whose system is
// the mass alone (explicit steps, the passes of the initial accelerations) keep the recovered
// bubble.
bool bubble_correction(const step_ty& step, const up_work& w, std::array<double, max_bub>& du_bub) {
  const calculation_ty& kind = step.calculation;
  if (kind.is_explicit != 0 || (kind.is_dynamic != 0 && (kind.dynamic_initial != 0 || kind.initial_pass != 0)))
    return false;
  const up_counts& n = w.n;
  const auto nb = static_cast<std::size_t>(n.nbubble_dof), nm = static_cast<std::size_t>(n.nm());
  const auto nfull = static_cast<std::size_t>(n.nb());
  std::array<double, max_bub * max_bub> Lbb{}, Linv{};
  std::array<double, max_bub> Rb{};
  for (std::size_t i = 0; i < nb; ++i) {
    Rb[i] = w.f_int_b[nm + i] + w.f_dyn_b[nm + i];
    for (std::size_t j = 0; j < nb; ++j) Lbb[i * nb + j] = w.lhs_b[(nm + i) * nfull + nm + j];
  }
  const std::span<const double> Lbb_s(Lbb.data(), nb * nb);
  if (!invertible(Lbb_s)) return false;
  matinv_r8(Lbb_s, std::span<double>(Linv.data(), nb * nb), static_cast<int>(nb));
  double scale = 0.0, step_size = 0.0;
  for (std::size_t i = 0; i < nm + nb; ++i) scale = std::max(scale, std::abs(w.du[i]));
  std::array<double, max_bub> delta{};
  for (std::size_t i = 0; i < nb; ++i) {
    for (std::size_t j = 0; j < nb; ++j) delta[i] += Linv[i * nb + j] * Rb[j];
    step_size = std::max(step_size, std::abs(delta[i]));
  }
  if (!std::isfinite(step_size) || step_size <= bubble_tolerance * scale || step_size == 0.0) return false;
  for (std::size_t i = 0; i < nb; ++i) du_bub[i] = w.du[nm + i] + delta[i];
  return true;
}

// The one-point MINI types (U4P4-SAT-MINI-RED, U4P4-SAT-MINI-AX-RED) without their bubble. At
// their only point, the element's centre, the bubble's gradient vanishes and every corner function
// of the MINI interpolation is zero: the bubble would take the element's whole weight and mass
// while carrying none of its stiffness in the plane (where the weight would vanish with it) and
// only the ring means of its radial and hoop terms in axisymmetry (whose condensation would take
// the element's stiffness against a shear and a radial-minus-hoop strain away). They are
// integrated as the equal-order types of their shape, on the bilinear functions of the corners,
// with the weight and mass of the full rule; the bubble's entries of the output array stay zero.
element_call without_bubble(const element_call& c) {
  if (c.nbubble_nodes < 1 || c.type.ngp != 1) return c;
  element_call plain = c;
  plain.nu -= plain.nbubble_dof;
  plain.nbubble_dof = 0;
  plain.nbubble_nodes = 0;
  return plain;
}

}  // namespace

void element_up_saturated(const element_call& call) {
  const element_call c = without_bubble(call);
  const bool mini = c.nbubble_nodes >= 1;
  // The bubble of the MINI types is balanced inside the element: its increment, recovered from
  // the bubble rows of the last evaluation, is corrected by Newton steps on the bubble's own rows
  // until they vanish, so that the element's forces and state never rest on an unbalanced bubble,
  // even when an increment is accepted after a single evaluation. A linear element needs no
  // correction beyond its first evaluation. The bubble's acceleration follows each corrected
  // increment through the step's integrator.
  std::array<double, max_bub> du_bub{};
  bool corrected = false;
  for (int pass = 0;; ++pass) {
    up_work w = up_begin(c);
    const up_counts& n = w.n;
    up_saturated_mapping_vector(n.nnodes, n.np_nodes, n.ndof, w.map);
    const auto nbub = static_cast<std::size_t>(n.nbubble_dof);

    // The bubble of the MINI types (its node among the working coordinates).
    std::array<double, max_bub> Rb_prev{};
    if (mini)
      get_dofs_bubble(c.el, c.type, c.step, c.iter, w, std::span<double>(Rb_prev.data(), nbub),
                      corrected ? std::span<const double>(du_bub.data(), nbub) : std::span<const double>{});

    saturated_point sp;
    sp.mass_ngp = mini ? n.ngp : mass_rule_points(c.type);
    const saturated_tables tables{fem::shape_table(c.type.shape, n.nn_u(), n.ngp, n.ndim),
                                  fem::shape_table(c.type.shape, n.np_nodes, n.ngp, n.ndim)};
    if (mini && c.type.axisymmetric) sp.bubble_hoop = bubble_mean_hoop(c, w, tables.u);
    if (!up_each_point(n.ngp, c.status, [&](int ip) { return add_point(c, w, tables, ip, sp); })) return;

    // Hourglass control of the one-point types.
    const auto dim = static_cast<std::size_t>(n.ndim);
    if (n.ngp == 1) {
      add_up_hourglass(w, c.mat, c.type, sp.io.stress, c.el.ip_conv[0], std::span<const double>(sp.x_ip.data(), dim),
                       sp.dstrain);
      add_up_pressure_hourglass(w, c.mat, c.type, std::span<const double>(sp.x_ip.data(), dim), sp.storage);
    }

    if (sp.mass_ngp != n.ngp && sp.volume > 0.0)
      add_mixture_weight_on_rule(c, w, sp.mass_ngp, sp.mass / sp.volume, n.nn_u());

    // Coupled system, solution procedure, condensation of the bubble.
    if (!mini) up_solve_and_scatter(w, c.el, c.step, c.mat);
    else solve_condensed(c, w, std::span<const double>(Rb_prev.data(), nbub));
    if (mini && pass + 1 < max_bubble_passes && bubble_correction(c.step, w, du_bub)) {
      corrected = true;
      continue;
    }
    if (n.np_nodes < n.nnodes) modify_dofs_taylor_hood(c.el, n.nnodes, n.np, n.ndim);

    if (any_nan(c.el.f_int) || any_nan(c.el.f_dyn) || any_nan(c.el.lhs)) {
      up_error_state es;
      es.dV = sp.dV;
      es.point = n.ngp;
      es.perm = std::span<const double>(w.perm.data(), dim * dim);
      es.mobility_to_conductivity = w.k.rho_w * w.k.g / w.k.mu_w;
      write_up_saturated_error_file(up_error_variant::taylor_hood, c, w, es);
    }
    return;
  }
}

}  // namespace radide
