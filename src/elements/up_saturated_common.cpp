/*
 * Builds the coupled displacement and pore-pressure system of one element from the contributions
 * of its integration points. The setup carves the work arrays out of one arena, fixes the
 * constants of the step and gathers the nodal values; at a point the kinematics come first,
 * because they form the volumetric row, porosity and densities that the stress, weight and flow
 * terms use. Those terms add into blocks shared through up_work, which are finally joined into K,
 * C, M and a right-hand side, passed through the solution procedure and scattered to the element.
 * The last functions lay out an error report from the same arrays.
 */
#include "elements/up_saturated_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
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
#include "elements/solution_procedure.h"
#include "elements/up_terms.h"
#include "elements/up_unsaturated_common.h"
#include "elements/work_arena.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "materials/permeability.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr std::size_t max_dim = 3;

// A negative count becomes 0; cast directly, -1 would turn into a huge unsigned length.
std::size_t z(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

}  // namespace

// One table of member pointers drives both passes: the first sums the lengths to size the arena,
// the second hands every array its slice. A new work array therefore needs one entry here, and its
// length cannot differ between the two passes. For nu = 8 and np = 4, Kss takes 64 entries, Ksw
// and Kws 32 each and Kww 16.
up_work up_work_arrays(const up_counts& n, int ngp_extra) {
  const std::size_t nu = z(n.nu), np = z(n.np), nb = z(n.nb()), nd = z(n.ndof), dim = z(n.ndim);
  // The larger of the two point counts sizes xi and wt, so that a second, longer rule fits in the
  // same arrays.
  const std::size_t nnu = z(n.nn_u()), nt = z(n.ntens), ngp = z(std::max(n.ngp, ngp_extra));
  using array_of = std::span<double> up_work::*;
  // Np and dNp are sized by the displacement nodes, which can outnumber the pressure nodes, so
  // users of these arrays take only the leading np entries.
  const std::pair<array_of, std::size_t> arrays[] = {
      {&up_work::Kss, nu * nu},   {&up_work::Ksw, nu * np},     {&up_work::Kws, np * nu},
      {&up_work::Kww, np * np},   {&up_work::Cws, np * nu},     {&up_work::Cww, np * np},
      {&up_work::Mss, nu * nu},   {&up_work::Mws, np * nu},     {&up_work::f_s, nu},
      {&up_work::f_w, np},        {&up_work::f_body, std::max(nb, nd)},
      {&up_work::K, nb * nb},     {&up_work::C, nb * nb},       {&up_work::M, nb * nb},
      {&up_work::R, nb},          {&up_work::vb, nb},           {&up_work::ab, nb},
      {&up_work::f_int_b, nb},    {&up_work::f_dyn_b, nb},      {&up_work::lhs_b, nb * nb},
      {&up_work::lhs_c, nd * nd}, {&up_work::f_int_c, nd},      {&up_work::f_dyn_c, nd},
      {&up_work::R_c, nd},        {&up_work::u, nu},            {&up_work::du, nu},
      {&up_work::cu, nu},         {&up_work::v, nu},            {&up_work::a, nu},
      {&up_work::p, np},          {&up_work::dp, np},           {&up_work::cp, np},
      {&up_work::pdot, np},       {&up_work::ap, np},           {&up_work::X, dim * nnu},
      {&up_work::Nu, nnu},        {&up_work::Np, nnu},          {&up_work::dNu, dim * nnu},
      {&up_work::dNp, dim * nnu}, {&up_work::B, nt * nu},       {&up_work::mB, nu},       {&up_work::mBv, nu},
      {&up_work::mBp, nu},
      {&up_work::xi, dim * ngp},  {&up_work::wt, ngp},          {&up_work::statev, z(n.nstatev)},
      {&up_work::perm, max_dim * max_dim}};
  std::size_t need = 0;
  for (const auto& entry : arrays) need += entry.second;
  work_arena arena(need, nd);
  up_work w;
  w.n = n;
  for (const auto& [array, size] : arrays) w.*array = arena.take(size);
  w.map = arena.take_int(nd);
  return w;
}

// Prepares everything that stays fixed over the element's points. The order matters: the constants
// are set before the nodal values are gathered, since the choice of the pressure rate depends on
// them.
up_work up_begin(const element_call& c, int ngp_extra) {
  const element_type_ty& type = c.type;
  const material_ty& mat = c.mat;
  const up_counts n{c.ndim,        c.ndof,     c.nu,       c.np,   c.nbubble_dof, c.nnodes, c.np_nodes,
                    c.nbubble_nodes, type.ntens, mat.mechanical.nstatev, type.ngp};
  up_work w = up_work_arrays(n, ngp_extra);
  up_constants& k = w.k;
  static_cast<phase_constants&>(k) = phase_constants_of(c);
  k.d = c.el.bf_direction;
  const calculation_ty& kind = c.step.calculation;
  k.dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  // Storing is switched off only when both initial-state flags are set; either one alone leaves it
  // on.
  k.store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  k.first_increment = up_first_increment_of_analysis(c.step, c.kstep, c.kinc);
  k.finite = c.step.nlgeom != 0;
  k.dt = c.step.time.dt;
  const bool implicit_increment = kind.is_dynamic != 0 && kind.is_explicit == 0 && kind.dynamic_initial == 0 &&
                                  kind.initial_pass == 0;
  // True where rates are taken as changes over the increment: transient steps without dynamics,
  // and implicit dynamic increments outside the initial passes. Explicit steps are excluded from
  // both. A positive dt is required because the rates divide by it.
  k.increment_rates = k.dt > 0.0 && ((kind.is_transient != 0 && !k.dynamic) || implicit_increment);
  up_gather(c.el, c.step, w);
  const auto dim = static_cast<std::size_t>(c.ndim);
  std::copy_n(c.el.coords.begin(), dim * static_cast<std::size_t>(c.nnodes), w.X.begin());
  if (type.ngp > 0) {
    const auto ngp = static_cast<std::size_t>(type.ngp);
    // The arrays may be longer than this rule because of ngp_extra, so only the leading part is
    // handed over.
    fem::gaussian_interpolation(w.xi.first(dim * ngp), w.wt.first(ngp), c.ndim, type.ngp, type.shape);
  }
  return w;
}

// Splits the element's node-wise vectors, ndim displacements followed by one pressure per node,
// into separate displacement and pressure arrays. In 2D the second displacement of node 2 (from 0)
// moves from el.u[3 * 2 + 1] = el.u[7] to w.u[5], and that node's pressure from el.u[8] to w.p[2].
// The pressure nodes must be the first np nodes. Displacement entries past the nnodes nodes are
// not written here.
void up_gather(const element_base_ty& el, const step_ty& step, up_work& w) {
  const up_counts& n = w.n;
  if (n.ndim != 2 && n.ndim != 3) return;
  const calculation_ty& kind = step.calculation;
  const bool geostatic = kind.is_geostatic != 0;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  // The Newmark velocity of an implicit dynamic increment is not its change over dt (a transient
  // step's velocity is).
  const bool dynamic_increment = w.k.increment_rates && kind.is_dynamic != 0;
  const auto per_node = static_cast<std::size_t>(n.ndim + 1), dim = static_cast<std::size_t>(n.ndim);
  // The vector c is optional: when it is shorter than the element's degrees of freedom, its parts
  // are set to zero rather than read out of range.
  const bool has_c = el.c.size() >= static_cast<std::size_t>(n.ndof);
  for (std::size_t k = 0; k < static_cast<std::size_t>(n.nnodes); ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      const std::size_t from = per_node * k + c, to = dim * k + c;
      w.u[to] = el.u[from];
      w.du[to] = el.du[from];
      w.cu[to] = has_c ? el.c[from] : 0.0;
      w.v[to] = geostatic ? 0.0 : el.v[from];
      w.a[to] = dynamic ? el.a[from] : 0.0;
    }
  for (std::size_t k = 0; k < static_cast<std::size_t>(n.np); ++k) {
    const std::size_t from = per_node * k + dim;
    w.p[k] = el.u[from];
    w.dp[k] = el.du[from];
    w.cp[k] = has_c ? el.c[from] : 0.0;
    // Geostatic steps have no rates. An implicit dynamic increment uses the change over dt, which
    // keeps the pressure rate consistent with the volumetric rate volume_change / dt: a change of
    // 6 over dt = 0.5 gives 12. Other steps use the stored velocity.
    w.pdot[k] = geostatic ? 0.0 : dynamic_increment ? el.du[from] / w.k.dt : el.v[from];
    w.ap[k] = el.a[from];
  }
}

// Interpolates the nodal values to one point and derives its porosities and densities. Nu, Np, dNp
// and B must already be those of the point, together with volume_change or mBv, whichever the rate
// below reads. On entry io.strain is the converged strain; it is advanced here, so a second call
// with the same io would add the increment twice.
up_point_fields up_point_kinematics(up_work& w, double void_ratio, umat_io& io, const voigt6& dstrain, bool dynamic,
                                    double rho_s, double rho_w) {
  const up_counts& n = w.n;
  const auto nu = static_cast<std::size_t>(n.nu), np = static_cast<std::size_t>(n.np);
  const auto dim = static_cast<std::size_t>(n.ndim);
  up_point_fields f;
  // The sum of the three normal-strain rows of B gives the volumetric strain per displacement
  // degree of freedom; B is stored by rows of length nu.
  for (std::size_t j = 0; j < nu; ++j) w.mB[j] = w.B[j] + w.B[nu + j] + w.B[2 * nu + j];
  if (dynamic)
    for (std::size_t k = 0; k < static_cast<std::size_t>(n.nn_u()); ++k)
      for (std::size_t c = 0; c < dim; ++c) f.a_ip[c] += w.Nu[k] * w.a[k * dim + c];
  for (std::size_t i = 0; i < np; ++i) {
    f.p_ip += w.Np[i] * w.p[i];
    f.pdot_ip += w.Np[i] * w.pdot[i];
    for (std::size_t c = 0; c < dim; ++c) f.grad_p[c] += w.dNp[i * dim + c] * w.p[i];
  }
  // The same flag that selects pressure rates as changes over dt selects the volumetric rate here,
  // so both terms of the mass balance refer to the same interval.
  if (w.k.increment_rates) f.evol_rate = w.volume_change / w.k.dt;
  else
    for (std::size_t j = 0; j < nu; ++j) f.evol_rate += w.mBv[j] * w.v[j];
  f.e0 = void_ratio;
  // A void ratio of 0.6 gives a porosity of 0.6 / 1.6 = 0.375; line by line below, the inverse n /
  // (1 - n) leads back to the void ratio and needs n below 1.
  f.n0 = f.e0 / (1.0 + f.e0);
  // Volume ratios before and after the increment (the hoop strain counts in axisymmetry).
  const double volumetric_old = io.strain[0] + io.strain[1] + io.strain[2];
  for (int i = 0; i < n.ntens; ++i) io.strain[i] += dstrain[i];
  io.dstrain = dstrain;
  const double j_old = volume_ratio(volumetric_old, w.k.finite);
  const double j_new = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], w.k.finite);
  f.n = porosity_after(f.n0, j_old, j_new);
  f.e = f.n / (1.0 - f.n);
  f.rho = (1.0 - f.n) * rho_s + f.n * rho_w;
  // (1 - n) j_new is the solid volume per unit of reference volume. With n = 0.4 and j_new = 1.05
  // it is 0.63, so n_ref = 0.37, and rho_ref weighs the two phases with these shares.
  f.n_ref = 1.0 - (1.0 - f.n) * j_new;
  // With finite strains dV belongs to the configuration at the end of the increment and n applies
  // to it directly. Otherwise dV is the reference volume and the pores are carried onto it by
  // j_new: 0.4 * 1.05 = 0.42.
  f.pore_factor = w.k.finite ? 1.0 : j_new;
  f.pores = f.n * f.pore_factor;
  f.dpores_dev = w.k.finite ? 1.0 - f.n0 : 1.0;
  f.rho_ref = (1.0 - f.n_ref) * rho_s + f.n_ref * rho_w;
  return f;
}

double up_reference_density(const up_work& w, const up_point_fields& pf, double Sw) {
  return (1.0 - pf.n_ref) * w.k.rho_s + Sw * pf.n_ref * w.k.rho_w;
}

// Forms the mobility kr * perm / mu_w and the Darcy velocity it gives under gravity, the
// acceleration a and the pressure gradient. Both outputs are overwritten, not added to. At rest
// under hydrostatic pressure, grad_p = rho_w g d, the bracket vanishes and q is zero.
void up_mobility(up_work& w, const material_ty& mat, double n0, double kr, std::span<const double> a,
                 std::span<const double> grad_p, std::span<double> kappa, std::span<double> q) {
  const auto dim = static_cast<std::size_t>(w.n.ndim);
  const double mu_w = w.k.mu_w, rho_w = w.k.rho_w, g = w.k.g;
  const std::span<const double> d = w.k.d;
  const std::span<double> perm = w.perm.first(dim * dim);
  get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n0, w.n.ndim, perm);
  for (std::size_t k = 0; k < dim * dim; ++k) kappa[k] = kr * perm[k] / mu_w;
  for (std::size_t c = 0; c < dim; ++c) {
    q[c] = 0.0;
    for (std::size_t m = 0; m < dim; ++m) q[c] += kappa[c * dim + m] * (rho_w * (g * d[m] - a[m]) - grad_p[m]);
  }
}


// Adds the total stress to the momentum balance and its tangent to Kss and Ksw. chi weighs the
// pressure in the force and chi_k in the derivative by the nodal pressures; they are separate
// arguments because the two differ when chi itself depends on the pressure. mB, B and Np must be
// those of the point, and io must hold the finished material call.
void add_mixture_stress(up_work& w, const umat_io& io, double dV, double p, double chi, double chi_k) {
  const auto nu = static_cast<std::size_t>(w.n.nu), np = static_cast<std::size_t>(w.n.np);
  add_internal_force(w.f_s, w.B, std::span<const double>(io.stress.data(), static_cast<std::size_t>(w.n.ntens)), dV);
  add_stiffness(w.Kss, w.B, io.tangent, w.n.ntens, dV);
  // Pore pressure (positive in compression) in the total stress sigma' - chi m p.
  for (std::size_t i = 0; i < nu; ++i) w.f_s[i] -= w.mB[i] * chi * p * dV;
  // This is the derivative of the pressure force above by the nodal pressures, hence the same
  // minus sign.
  add_coupling(w.Ksw, w.mB, w.Np.first(np), -chi_k, dV);
  if (w.k.finite) {
    // Balanced on the configuration at the end of the increment: the total stress's terms of the
    // moving configuration.
    voigt6 total{};
    for (int r = 0; r < w.n.ntens; ++r) total[static_cast<std::size_t>(r)] = io.stress[static_cast<std::size_t>(r)];
    // Pore pressure acts on the normal components only: an effective stress of -100 with p = 20
    // and chi = 1 gives a total of -120, and the shear components are unchanged.
    for (std::size_t r = 0; r < 3; ++r) total[r] -= chi * p;
    const std::span<const double> sigma(total.data(), static_cast<std::size_t>(w.n.ntens));
    add_current_configuration_stiffness(w.Kss, w.B, sigma, w.n.ntens, dV);
  }
}

// Adds gravity and, in dynamic steps, the mass matrix. rho_ref is a density per unit of reference
// volume, so it must be paired with V0 and not with the volume of the deformed configuration. The
// mass uses only the first nmass shape functions.
void add_mixture_weight(up_work& w, double rho_ref, double V0, int nmass) {
  const up_counts& n = w.n;
  const std::span<const double> Nu = w.Nu.first(static_cast<std::size_t>(n.nn_u()));
  const std::span<const double> d = w.k.d.first(static_cast<std::size_t>(n.ndim));
  add_body_force(w.f_s, w.f_body, Nu, d, rho_ref, w.k.g, V0);
  if (w.k.dynamic) add_mass(w.Mss, n.nu, w.Nu.first(static_cast<std::size_t>(nmass)), rho_ref, n.ndim, V0);
}

// Integrates weight and mass on a rule of their own, with one density for the whole element. Each
// pass overwrites the leading entries of w.Nu, so terms that need the shape functions of a stress
// point must be added before this call, or Nu filled again.
void add_mixture_weight_on_rule(const element_call& c, up_work& w, int ngp, double rho_ref, int nmass) {
  const fem::shape_function_table& table = fem::shape_table(c.type.shape, nmass, ngp, w.n.ndim);
  const std::span<const double> X = w.X.first(static_cast<std::size_t>(nmass * w.n.ndim));
  for (int q = 0; q < ngp; ++q) {
    const fem::element_point pt = fem::point_at(table, q, X);
    std::copy(pt.n.begin(), pt.n.end(), w.Nu.begin());
    add_mixture_weight(w, rho_ref, reference_volume_at(c, pt, X), nmass);
  }
}

// Without finite strains dV is already the reference volume. With them it is recomputed from the
// gathered node coordinates, of which only those of the point's own nodes are used.
double up_reference_volume(const element_call& c, const up_work& w, const fem::element_point& point, double dV) {
  if (!w.k.finite) return dV;
  return reference_volume_at(c, point, w.X.first(static_cast<std::size_t>(point.nnodes() * point.ndim)));
}

// The saturated case: both pressure factors are 1, so the whole pore pressure counts in the force
// and in its derivative.
void add_mixture_momentum(up_work& w, const umat_io& io, double dV, double p, double rho_ref, double V0, int nmass) {
  add_mixture_stress(w, io, dV, p, 1.0, 1.0);
  add_mixture_weight(w, rho_ref, V0, nmass);
}

// Gives the relative volume change caused by moving each pressure node, from the gradients of the
// pressure interpolation. In 2D the third row of B is added at the first displacement component of
// each node, which brings in the hoop strain of axisymmetry. Displacement components of nodes
// without a pressure otherwise stay zero.
void up_pressure_volume_row(up_work& w) {
  const up_counts& n = w.n;
  const auto nu = static_cast<std::size_t>(n.nu), np = static_cast<std::size_t>(n.np);
  const auto dim = static_cast<std::size_t>(n.ndim);
  std::fill(w.mBp.begin(), w.mBp.end(), 0.0);
  for (std::size_t b = 0; b < np; ++b)
    for (std::size_t c = 0; c < dim; ++c) w.mBp[dim * b + c] = w.dNp[b * dim + c];
  if (dim == 2)
    for (std::size_t j = 0; j < nu; j += 2) w.mBp[j] += w.B[2 * nu + j];
}

// Adds the flow terms of the water mass balance. The drive holds gravity and the pressure gradient
// but no acceleration, because in dynamic steps the inertia of the flow goes into Mws at the end.
// A caller that passes with_k_ww as false gets no permeability matrix from here.
void add_darcy_flow(up_work& w, std::span<const double> kappa, std::span<const double> grad_p, double dVp,
                    bool with_k_ww) {
  const up_counts& n = w.n;
  const auto np = static_cast<std::size_t>(n.np), dim = static_cast<std::size_t>(n.ndim);
  std::array<double, max_dim> drive{}, q{};
  for (std::size_t c = 0; c < dim; ++c) drive[c] = w.k.rho_w * w.k.g * w.k.d[c] - grad_p[c];
  for (std::size_t c = 0; c < dim; ++c)
    for (std::size_t m = 0; m < dim; ++m) q[c] += kappa[c * dim + m] * drive[m];
  const std::span<const double> dNp = w.dNp.first(np * dim);
  add_darcy_flux(w.f_w, dNp, std::span<const double>(q.data(), dim), n.ndim, dVp);
  if (with_k_ww) add_permeability(w.Kww, dNp, kappa, n.ndim, dVp);
  if (w.k.finite) {
    // On the configuration at the end of the increment the flux term moves with the pressure
    // nodes: a displacement N_b e_c of pressure node b changes grad N_i by -(grad N_i)_c grad N_b,
    // grad p alike, and the volume by mBp dV.
    up_pressure_volume_row(w);
    const auto nu = static_cast<std::size_t>(n.nu);
    for (std::size_t i = 0; i < np; ++i) {
      const double* gi = dNp.data() + i * dim;
      double gq = 0.0;
      std::array<double, max_dim> gk{};  // grad N_i . kappa
      for (std::size_t c = 0; c < dim; ++c) {
        gq += gi[c] * q[c];
        for (std::size_t m = 0; m < dim; ++m) gk[m] += gi[c] * kappa[c * dim + m];
      }
      double* row = w.Kws.data() + i * nu;
      // The part from the change of volume; Kws takes every part of the derivative of grad N_i . q
      // dV with a minus sign.
      for (std::size_t j = 0; j < nu; ++j) row[j] -= gq * w.mBp[j] * dVp;
      for (std::size_t b = 0; b < np; ++b) {
        const double* gb = dNp.data() + b * dim;
        double gbq = 0.0, gkb = 0.0;
        for (std::size_t m = 0; m < dim; ++m) {
          gbq += gb[m] * q[m];
          gkb += gk[m] * gb[m];
        }
        // The first term comes from the change of grad p inside q, the second from the change of
        // grad N_i. The column dim * b + c relies on pressure node b being displacement node b as
        // well.
        for (std::size_t c = 0; c < dim; ++c) row[dim * b + c] -= (grad_p[c] * gkb - gi[c] * gbq) * dVp;
      }
    }
  }
  if (w.k.dynamic) add_flow_inertia(w.Mws, dNp, kappa, w.Nu, n.nn_u(), n.ndim, w.k.rho_w, dVp);
}

// Adds hourglass control of the displacements to Kss and f_s. It needs the updated stress while
// conv still holds the state at the start of the increment, because their difference is paired
// with dstrain. Only the first point of the rule, its coordinates and wt[0], is used.
void add_up_hourglass(up_work& w, const material_ty& mat, const element_type_ty& type, const voigt6& stress,
                      const integration_point_obj& conv, std::span<const double> x_ip, const voigt6& dstrain) {
  const up_counts& n = w.n;
  const int ntens = n.ntens;
  const voigt6 dsig = stress_change(stress, conv, ntens);
  const auto nt = static_cast<std::size_t>(ntens);
  fem::add_hourglass_stiffness(
      mat, mat.anti_hourglass,
      {fem::stress_state::of(n.ndim, type.axisymmetric), n.nnodes, w.xi.first(static_cast<std::size_t>(n.ndim)),
       w.wt[0], w.X, x_ip},
      std::span<const double>(dsig.data(), nt), std::span<const double>(dstrain.data(), nt), {n.nu, w.u, w.Kss, w.f_s});
}

// Adds hourglass control of the pressure rates to Cww and f_w, again with the first point of the
// rule.
void add_up_pressure_hourglass(up_work& w, const material_ty& mat, const element_type_ty& type,
                               std::span<const double> x_ip, double storage) {
  const up_counts& n = w.n;
  const anti_hourglass_ty& hg = mat.anti_hourglass;
  // Applies only where every node carries a pressure and the element has 4 or 8 nodes; other
  // elements are left unchanged.
  if (n.np_nodes != n.nnodes || (n.nnodes != 4 && n.nnodes != 8)) return;
  if (!(hg.stiffness || hg.scaling) || hg.props.size() < 2) return;
  // Room for 8 nodes with 4 modes. The entries are packed by node with a stride equal to the mode
  // count, so a 4-node element with its single mode uses just the first 4.
  std::array<double, 8 * 4> gamma{};
  double dvol = 0.0, bb = 0.0;
  fem::hourglass_shape_vectors({fem::stress_state::of(n.ndim, type.axisymmetric), n.nnodes,
                                w.xi.first(static_cast<std::size_t>(n.ndim)), w.wt[0], w.X, x_ip},
                               dvol, bb, gamma);
  // With the stiffness option props[1] is the coefficient per volume; with scaling it multiplies
  // the storage. For props[1] = 0.1, dvol = 0.5 and storage = 0.0002 the results are 0.05 and
  // 0.00001. If both options are set, stiffness wins.
  const double kappa = hg.stiffness ? hg.props[1] * dvol : hg.props[1] * storage * dvol;
  const auto np = static_cast<std::size_t>(n.np), modes = static_cast<std::size_t>(n.nnodes == 4 ? 1 : 4);
  for (std::size_t a = 0; a < np; ++a)
    for (std::size_t b = 0; b < np; ++b) {
      double g = 0.0;
      for (std::size_t m = 0; m < modes; ++m) g += gamma[a * modes + m] * gamma[b * modes + m];
      // Matrix and force use the same product, so Cww remains the derivative of f_w by the
      // pressure rates.
      w.Cww[a * np + b] += kappa * g;
      w.f_w[a] += kappa * g * w.pdot[b];
    }
}

// Adds a stabilising term that acts on the gradient of the pressure rate. A uniform rate gives no
// force, since the shape function gradients sum to zero over the nodes: with gradients -1 and 1
// the row (1, -1) times the rates (3, 3) is 0. A tau that is zero, negative or NaN adds nothing.
void add_pressure_laplacian(up_work& w, double tau, double dV) {
  if (!(tau > 0.0)) return;
  const auto np = static_cast<std::size_t>(w.n.np), dim = static_cast<std::size_t>(w.n.ndim);
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t j = 0; j < np; ++j) {
      double L = 0.0;
      for (std::size_t c = 0; c < dim; ++c) L += w.dNp[i * dim + c] * w.dNp[j * dim + c];
      w.Cww[i * np + j] += tau * L * dV;
      w.f_w[i] += tau * L * w.pdot[j] * dV;
    }
}

// Joins the blocks into K, C and M with the displacements first and the pressures from offset nu.
// The mass balance rows enter the matrices with factor -1, which matches a right-hand side holding
// -f_s but +f_w. All point contributions must have been added before this call.
void up_coupled_system(up_work& w, const element_base_ty& el, const step_ty& step) {
  const up_counts& n = w.n;
  const int nu = n.nu, np = n.np, nb = n.nb();
  const std::array<coupled_block, 8> blocks{
      coupled_block{w.Kss, 0, 0, nu, nu, 1.0},   coupled_block{w.Ksw, 0, nu, nu, np, 1.0},
      coupled_block{w.Kws, nu, 0, np, nu, -1.0}, coupled_block{w.Kww, nu, nu, np, np, -1.0},
      coupled_block{w.Cws, nu, 0, np, nu, -1.0}, coupled_block{w.Cww, nu, nu, np, np, -1.0},
      coupled_block{w.Mss, 0, 0, nu, nu, 1.0},   coupled_block{w.Mws, nu, 0, np, nu, -1.0}};
  using cm = coupled_matrix;
  // Entry i names the matrix that receives block i of the list above, so the two lists must be
  // changed together.
  constexpr std::array<coupled_matrix, 8> kinds{cm::stiffness, cm::stiffness, cm::stiffness, cm::stiffness,
                                                cm::damping,   cm::damping,   cm::mass,      cm::mass};
  create_coupled_system(step.calculation, blocks, kinds, nb, nu, nb, {w.K, w.C, w.M});
  // The rates of an implicit dynamic increment are its changes over dt, whose derivative by the
  // increment is 1 / dt; the procedure takes C to the Newmark velocity's gamma / (beta dt).
  if (w.k.increment_rates && step.calculation.is_dynamic != 0 && step.dynamic.gamma != 0.0) {
    // With beta = 0.25, gamma = 0.5 and dt = 0.1 this factor is 0.5; the procedure's gamma / (beta
    // dt) = 20 then becomes 10 = 1 / dt.
    const double to_increment = step.dynamic.beta / step.dynamic.gamma;
    for (double& x : w.C) x *= to_increment;
  }
  const auto snu = static_cast<std::size_t>(nu);
  for (std::size_t i = 0; i < snu; ++i) w.R[i] = -w.f_s[i];
  for (std::size_t i = 0; i < static_cast<std::size_t>(np); ++i) w.R[snu + i] = w.f_w[i];
  // Cleared before the early return, so that steps without dynamics hand the procedure zero rates
  // and not old values.
  std::fill(w.vb.begin(), w.vb.end(), 0.0);
  std::fill(w.ab.begin(), w.ab.end(), 0.0);
  if (step.calculation.is_dynamic == 0 && step.calculation.is_explicit == 0) return;
  const auto per_node = static_cast<std::size_t>(n.ndim + 1), dim = static_cast<std::size_t>(n.ndim);
  for (std::size_t i = 0; i < snu; ++i) {
    // The coupled procedure adds M times these accelerations with a plus sign, so negating them
    // puts the inertia force on the right-hand side like -f_s.
    w.vb[i] = -w.v[i];
    w.ab[i] = -w.a[i];
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(np); ++k) {
    // Read from the element and not from w.pdot, which holds the change over dt in an implicit
    // dynamic increment and not the Newmark velocity.
    w.vb[snu + k] = el.v[per_node * k + dim];
    w.ab[snu + k] = el.a[per_node * k + dim];
  }
}

// Closes the element evaluation: assembles the blocks, combines them for the kind of step and
// moves the result from block order to the element's own numbering through w.map.
void up_solve_and_scatter(up_work& w, element_base_ty& el, const step_ty& step, const material_ty& mat) {
  up_coupled_system(w, el, step);
  const auto nb = static_cast<std::size_t>(w.n.nb());
  const std::span<const double> prev = coupled_previous_rhs(el, nb);
  // The flags that select the branch come from the element, while the step supplies dt and the
  // integration parameters. prev holds the forces weighed by -alpha, and the range from nu to nb
  // marks the pressure rates.
  solution_procedure_coupled(step, el.calculation, mat.mechanical,
                             {w.K, w.C, w.M, w.R, prev, w.vb, w.ab, static_cast<std::size_t>(w.n.nu), nb},
                             {w.f_int_b, w.f_dyn_b, w.lhs_b, latest_history(el, nb)});
  scatter_block_results(el, w.map, nb, w.f_int_b, w.f_dyn_b, w.f_body, w.lhs_b);
}

// Puts the hint about a zero body force ahead of the general causes. The views refer to string
// literals and so stay valid after the return; text composed here would not.
std::vector<std::string_view> up_error_message(double body_force) {
  std::vector<std::string_view> message;
  if (std::abs(body_force) < 1e-12)
    message.push_back("Magnitude of body force is zero. This is not permitted for coupled elements");
  for (std::string_view m : {"ERROR: A problem was encountered within the element routine", "       Possible sources:",
                             "        - NaN right-hand-side", "        - NaN in element stiffness matrix",
                             "        - negative area/volume"})
    message.push_back(m);
  return message;
}

// The blocks view the arrays of el and w without owning them, so both must outlive the report.
std::array<element_error_block, 4> up_error_rhs_blocks(const element_base_ty& el, const up_work& w) {
  return {element_error_block{"right-hand-side (rhs): contribution of static components (f_int)", el.f_int},
          element_error_block{"right-hand-side (rhs): contribution of dynamic components (f_dyn)", el.f_dyn},
          element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", w.f_s, false, w.n.nu},
          element_error_block{"right-hand-side (rhs): mass balance of pore water", w.f_w, false, w.n.np}};
}

// Collects what differs between the two element variants and passes it on. The stabilised variant
// reports the block matrices and the state of the failing point; the other reports permeability,
// conductivity and the stored record of every point. The strings and arrays built here are only
// viewed by the blocks, so they must live until write_up_error_file returns.
void write_up_saturated_error_file(up_error_variant variant, const element_call& c, const up_work& w,
                                   const up_error_state& e) {
  const element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const up_counts& n = w.n;
  const bool stab = variant == up_error_variant::stabilised;
  std::vector<std::string> counts{"Number of nodes: " + integer4_to_string(n.nnodes),
                                  "Number of dofs: " + integer4_to_string(n.ndof)};
  if (stab) {
    counts.push_back("Number of integration points: " + integer4_to_string(type.ngp));
    counts.push_back("  ");
    counts.push_back("Integration point area/volume dV: " + real8_to_string(e.dV) + " at integration point " +
                     integer4_to_string(e.point));
  } else {
    counts.push_back("Integration point area/volume: " + real8_to_string(e.dV));
  }
  // The further variables of the member.
  const auto dim = static_cast<std::size_t>(n.ndim);
  // Row-major tensors are turned into column order: in 2D the entries 1, 2, 3, 4 become 1, 3, 2,
  // 4. Entries that e.perm does not have stay zero.
  std::array<double, max_dim * max_dim> perm_cols{}, cond_cols{};
  for (std::size_t i = 0; i < dim; ++i)
    for (std::size_t j = 0; j < dim && i * dim + j < e.perm.size(); ++j) {
      perm_cols[j * dim + i] = e.perm[i * dim + j];
      cond_cols[j * dim + i] = e.perm[i * dim + j] * e.mobility_to_conductivity;
    }
  std::vector<element_error_block> further;
  std::vector<std::string> ip_labels;
  if (stab) {
    further = {element_error_block{"K_ss", w.Kss, true, n.nu},
               element_error_block{"K_sw", w.Ksw, true, n.nu, n.nu},
               element_error_block{"K_ww", w.Kww, true, n.np},
               element_error_block{"C_ww", w.Cww, true, n.np},
               element_error_block{"K_ws", w.Kws, true, n.nu, n.np},
               element_error_block{"C_ws", w.Cws, true, n.nu, n.np},
               element_error_block{"stress = ", e.stress, false, n.ntens},
               element_error_block{"Derivative (d stress) / (d strain) = ", e.tangent, true, n.ntens},
               element_error_block{"Darcy velocity pore-water = ", e.darcy, false, n.ndim}};
  } else {
    further = {element_error_block{"Permeability = ", std::span<const double>(perm_cols.data(), dim * dim), false,
                                   n.ndim * n.ndim},
               element_error_block{"Hydraulic conductivity = ", std::span<const double>(cond_cols.data(), dim * dim),
                                   false, n.ndim * n.ndim}};
    // All labels are built before a block refers to one, so no later push_back can move a string
    // that is already in use.
    ip_labels.reserve(el.ip.size());
    for (std::size_t p = 0; p < el.ip.size(); ++p) ip_labels.push_back("IP = " + integer4_to_string(static_cast<int>(p) + 1));
    for (std::size_t p = 0; p < el.ip.size(); ++p) {
      const integration_point_obj& ip = el.ip[p];
      // An empty record still gets a count of 1, never 0.
      const auto one = [](const std::vector<double>& v) { return static_cast<int>(std::max<std::size_t>(v.size(), 1)); };
      further.push_back({ip_labels[p], {}, false, 1});
      further.push_back({"Stress = ", ip.stress, false, one(ip.stress)});
      further.push_back({"Stress phantom viscosity = ", ip.stress_viscous, false, one(ip.stress_viscous)});
      further.push_back({"Stress phantom elasticity = ", ip.stress_phantom, false, one(ip.stress_phantom)});
      further.push_back({"Strain = ", ip.strain, false, one(ip.strain)});
      // The Darcy velocity is read from the leading entries of svars, limited to the length
      // present when the record is shorter than ndim.
      further.push_back({"Darcy velocity pore-water = ",
                         std::span<const double>(ip.svars).first(std::min(ip.svars.size(), dim)), false, n.ndim});
      further.push_back({"Void ratio = ", std::span<const double>(&ip.void_ratio, 1), false, 1});
      further.push_back({"Other state variables = ", ip.statev, false, one(ip.statev)});
    }
  }
  up_error_parts parts;
  parts.title = stab ? "UiPj-sat-stab, Coupled three-phase element" : "UiPPj, Coupled threephasic element";
  parts.e_style = stab;
  parts.screen_notice = !stab;
  parts.counts = counts;
  parts.further = further;
  parts.called_count = stab ? n.ntens : n.ndof;
  write_up_error_file(c, w, parts);
}

// K, C and M are in block order, displacements before pressures, whereas el.lhs follows the
// element's node-wise numbering, so equal row numbers do not mean the same degree of freedom.
std::array<element_error_block, 4> up_error_matrices(const element_base_ty& el, const up_work& w) {
  const int nb = w.n.nb(), ndof = w.n.ndof;
  return {element_error_block{"element stiffness matrix (lhs)", el.lhs, true},
          element_error_block{"K", w.K, true, ndof, nb}, element_error_block{"C", w.C, true, ndof, nb},
          element_error_block{"M", w.M, true, ndof, nb}};
}

// Adds the parts common to both variants and writes the file. The layout refers to the local
// arrays above it, so it must be consumed before this function returns.
void write_up_error_file(const element_call& c, const up_work& w, const up_error_parts& p) {
  const element_base_ty& el = c.el;
  const std::vector<std::string_view> message = up_error_message(el.bf_magnitude);
  const std::array<element_error_block, 4> rhs = up_error_rhs_blocks(el, w);
  const std::array<element_error_block, 4> matrices = up_error_matrices(el, w);
  const int nc = p.called_count;
  const std::array<element_error_block, 4> called{
      element_error_block{"U", el.u, false, nc}, element_error_block{"DU", el.du, false, nc},
      element_error_block{"V", el.v, false, nc}, element_error_block{"A", el.a, false, nc}};
  const element_error_layout layout{.title = p.title, .screen_notice = p.screen_notice, .message = message,
                                    .dof_banner = "Active degrees of freedom per node are: u1, u2, (u3), pw",
                                    .counts = p.counts, .fields = w.n.ndof, .e_style = p.e_style, .digits = 2,
                                    .rhs = rhs, .matrices = matrices, .further = p.further, .called_with = called,
                                    .cause = p.cause};
  // The element index counts from 0 and is reported from 1.
  write_element_error_file(layout, c.ie + 1, c.kstep, c.kinc, c.iter);
}

}  // namespace radide
