/*
 * Evaluates a pore-water flow element with one pressure per node, summing a storage part and a
 * Darcy flux part over the integration points. For each point, accumulate interpolates the nodal
 * pressures, turns them into suction, updates the retention state, derives the relative
 * permeability from it, and only then adds to K, C and rhs, because each step reads the result of
 * the one before. The converged point records supply the start state and the current ones receive
 * the new state. element_p passes the sums on to the coupled solution procedure, while
 * element_p_blocks hands them back as they are.
 */
#include "elements/element_p.h"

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
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_state.h"
#include "elements/coupled_frame.h"
#include "elements/solution_procedure.h"
#include "fem/bmatrix.h"
#include "fem/point_data.h"
#include "fem/shape_functions.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Largest element of the family (P8) and its rule (3 x 3 points).
constexpr int max_nodes = 8;
constexpr int max_points = 9;
constexpr int max_dim = 3;
// Eight nodes give 64 matrix entries; element_p sizes its local matrices with this bound, so a
// larger element type needs max_nodes raised first.
constexpr std::size_t max_nn = static_cast<std::size_t>(max_nodes * max_nodes);

// Output variables of a point, after the ndim flux components.
constexpr int at_sat_eff = 0, at_sat = 1, at_perm_rel = 2;

// An index past the end reads as zero, so a material with a short property list yields 0.0 instead
// of reading out of bounds.
double entry(const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }

// A write outside the record is dropped, so a point that has fewer output variables than the
// element produces simply keeps those it has room for.
void set_svar(integration_point_obj& ip, int k, double v) {
  if (k >= 0 && k < static_cast<int>(ip.svars.size())) ip.svars[static_cast<std::size_t>(k)] = v;
}

double svar(const integration_point_obj& ip, int k) {
  return k >= 0 && k < static_cast<int>(ip.svars.size()) ? ip.svars[static_cast<std::size_t>(k)] : 0.0;
}

struct p_error_state {
  // Views into the caller's arrays, which must outlive the write. M stays empty when the error
  // arises during the accumulation, before a mass matrix exists.
  std::span<const double> K, C, M, rhs;
  double dvol = 0.0;
  int point = 0;  // 1-based point the volume belongs to
};

[[noreturn]] void write_p_error_file(const element_base_ty& el, const p_error_state& e, int nnodes, int ntens,
                                     int istep, int inc, int iter) {
  std::vector<std::string_view> message;
  if (std::abs(el.bf_magnitude) < 1e-12)
    message.push_back("Magnitude of body force is zero. This is not permitted for coupled elements");
  message.push_back("ERROR: NaN was detected in either the right-hand-side or the element stiffness matrix (or both)");
  const std::array<std::string, 2> counts{
      "Number of nodes: " + integer4_to_string(nnodes),
      "Integration point " + integer4_to_string(e.point) + " area/volume: " + real8_to_string(e.dvol)};
  // The flow element has no stress, so the block shows ntens zeros; the view below requires ntens
  // to be at most 6.
  const std::array<double, 6> dsig_dpc{};
  const std::array<element_error_block, 3> rhs{
      element_error_block{"right-hand-side (rhs): contribution of static components (f_int)", el.f_int},
      element_error_block{"right-hand-side (rhs): contribution of dynamic components (f_dyn)", el.f_dyn},
      element_error_block{"right-hand-side (rhs): mass balance of pore water", e.rhs}};
  const std::array<element_error_block, 4> matrices{element_error_block{"element stiffness matrix (lhs)", el.lhs, true},
                                                    element_error_block{"K", e.K, true},
                                                    element_error_block{"C", e.C, true},
                                                    element_error_block{"M", e.M, true}};
  const std::array<element_error_block, 1> further{element_error_block{
      "Derivative of stress with respect to pc", std::span<const double>(dsig_dpc.data(), static_cast<std::size_t>(ntens))}};
  const std::array<element_error_block, 4> called{element_error_block{"U", el.u}, element_error_block{"DU", el.du},
                                                  element_error_block{"V", el.v}, element_error_block{"A", el.a}};
  const element_error_layout layout{.title = "Pj, unsaturated flow (pressure only) element", .message = message,
                                    .counts = counts, .fields = nnodes, .rhs = rhs, .matrices = matrices,
                                    .further = further, .called_with = called};
  write_element_error_file(layout, el.label, istep, inc, iter);
}

// Constants of one evaluation.
struct flow_constants {
  bool geostatic = false, very_first_inc = false, store_state = false;
  bool transient = false;  // a transient step: the saturation's rate is its increment over dt
  double rho_w = 0.0, K_w = 0.0, mu_w = 0.0, g = 0.0, dt = 0.0;
};

// Suction of a point at the end of the increment, its increment and its value at the start.
struct suction_state {
  // Suctions are never negative, and ds = s - s0 is negative while the soil is wetting.
  double s = 0.0, ds = 0.0, s0 = 0.0;
};

// Retention state of point p (0-based) at the end of the increment, from the converged one or,
// in the first increment of the analysis, from the suction at the start.
void retention_at(const element_call& c, const flow_constants& k, saturation_ty& sat, int p, const suction_state& s) {
  const double suction = s.s, ds = s.ds, s0 = s.s0;
  const integration_point_obj& conv = c.el.ip_conv[static_cast<std::size_t>(p)];
  const double e = conv.void_ratio;
  // No converged saturation exists yet, so the curve is first evaluated at the start suction s0
  // with a zero increment, which produces the start state that the second call below builds on.
  if (k.very_first_inc) {
    sat.initialize(0.0, c.mat.hydraulic);
    soil_water_retention_curve(sat, c.el.label, p + 1, c.kstep, c.kinc, s0, 0.0, e, 0.0);
    // The result at s0 becomes the start value. The increments, slopes and auxiliary rates are
    // then cleared so that nothing from this preliminary call carries into the call for the end of
    // the increment.
    sat.Se0 = sat.Se;
    sat.Sw0 = sat.Sw;
    sat.dSe = sat.dSw = sat.dSe_ds = sat.dSw_ds = sat.dSe_de = sat.dSw_de = 0.0;
    sat.Se_aux = sat.Sw_aux = 0.0;
  } else {
    // The start saturation is the effective saturation stored after the ndim flux components, for
    // example index 2 in a plane element.
    sat.initialize(svar(conv, c.ndim + at_sat_eff), c.mat.hydraulic);
  }
  // The last argument, the change of void ratio, is zero because the skeleton is rigid.
  soil_water_retention_curve(sat, c.el.label, p + 1, c.kstep, c.kinc, suction, ds, e, 0.0);
}

// Storage terms of a point: rhs_i += N_i n (Sw / Kw pdot + dSw/dt), their rate and pressure
// derivatives.
struct storage_point {
  double n = 0.0, pdot = 0.0, dvol = 0.0;  // porosity, pressure rate, volume factor
};

void add_storage(const flow_blocks& b, const fem::element_point& pt, const saturation_ty& sat, const flow_constants& k,
                 const storage_point& v) {
  const double n = v.n, pdot = v.pdot, dvol = v.dvol;
  const std::size_t nn = pt.n.size();
  const std::span<const double> N = pt.n;
  const double Sw_rate = sat.Sw_aux;
  for (std::size_t i = 0; i < nn; ++i) {
    // Compression of the water in the pores: with n = 0.4, Sw = 0.5, K_w = 2e6 and pdot = 10 the
    // factor of N_i is 0.4 * 0.5 / 2e6 * 10 = 1e-6.
    double r = N[i] * n * sat.Sw / k.K_w * pdot;
    if (Sw_rate != 0.0) r += N[i] * n * Sw_rate;
    b.rhs[i] += r * dvol;
    for (std::size_t j = 0; j < nn; ++j) {
      const double NN = N[i] * N[j];
      double cij = NN * n * sat.Sw / k.K_w;
      // As s = -p in the unsaturated range, the derivative of Sw by the pressure is -dSw_ds. The
      // transient flag keeps this term in C even when the saturation has not changed yet, so the
      // first iteration already sees the retention slope.
      if (Sw_rate != 0.0 || k.transient) cij += NN * (-sat.dSw_ds) * n;
      b.C[i * nn + j] += cij * dvol;
      // The compression term depends on the pressure through Sw as well; this is its derivative at
      // a fixed pressure rate.
      if (sat.dSw_ds != 0.0) b.K[i * nn + j] += NN * (-sat.dSw_ds) * (n / k.K_w) * pdot * dvol;
    }
  }
}

// Flux terms of a point: rhs_i -= grad N_i . q, K_ij += kr / mu_w grad N_i . k grad N_j.
struct flux_point {
  std::span<const double> dndx;    // nnodes x ndim
  std::span<const double> perm;    // ndim x ndim
  std::array<double, max_dim> q;   // Darcy flux
  double kr_mu = 0.0, dvol = 0.0;  // mobility kr / mu_w, volume factor
  std::size_t ndim = 0;
};

void add_flux(const flow_blocks& b, const flux_point& f) {
  const std::span<const double> dndx = f.dndx, perm = f.perm;
  const std::array<double, max_dim>& q = f.q;
  const double kr_mu = f.kr_mu, dvol = f.dvol;
  const std::size_t sdim = f.ndim;
  // The node count follows from the size of the view, so dndx must hold exactly nnodes x ndim
  // values: 16 values in two dimensions mean 8 nodes.
  const std::size_t nn = dndx.size() / sdim;
  for (std::size_t i = 0; i < nn; ++i) {
    std::array<double, max_dim> G{};  // k grad N_i
    for (std::size_t a = 0; a < sdim; ++a)
      for (std::size_t m = 0; m < sdim; ++m) G[a] += dndx[i * sdim + m] * perm[m * sdim + a];
    double flux = 0.0;
    for (std::size_t a = 0; a < sdim; ++a) flux += dndx[i * sdim + a] * q[a];
    // The minus sign comes from integrating div q by parts. Since q itself contains -grad p, the
    // matching entries of K below are added with a plus sign.
    b.rhs[i] -= flux * dvol;
    for (std::size_t j = 0; j < nn; ++j) {
      double kij = 0.0;
      for (std::size_t a = 0; a < sdim; ++a) kij += G[a] * dndx[j * sdim + a];
      b.K[i * nn + j] += kr_mu * kij * dvol;
    }
  }
}

// The accumulation; returns the volume of the last point evaluated, or stops on a negative one.
double accumulate(const element_call& c, const flow_blocks& b) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const material_ty& mat = c.mat;
  const auto nn = static_cast<std::size_t>(c.nnodes), sdim = static_cast<std::size_t>(c.ndim);
  std::fill(b.K.begin(), b.K.end(), 0.0);
  std::fill(b.C.begin(), b.C.end(), 0.0);
  std::fill(b.rhs.begin(), b.rhs.end(), 0.0);
  // The fixed-size arrays below are indexed by node and direction without further checks, so the
  // limits have to be tested before they are filled.
  if (c.nnodes > max_nodes || c.ndim > max_dim || type.ngp > max_points)
    report_error("element_p: element type " + std::string(type.name) + " outside the flow element family");

  const calculation_ty& kind = c.step.calculation;
  flow_constants k;
  k.geostatic = kind.is_geostatic != 0;
  // A geostatic step starts afresh in its first increment whatever its number; other steps do so
  // only in the first step. Increment 1 of step 2 therefore recomputes the start state if the step
  // is geostatic and reads the converged one if it is transient.
  k.very_first_inc = c.kinc <= 1 && (k.geostatic || c.kstep <= 1);
  k.store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  // The test for dt > 0 also protects the divisions by dt in the rates below.
  k.transient = kind.is_transient != 0 && kind.is_dynamic == 0 && kind.is_explicit == 0 && c.step.time.dt > 0.0;
  k.dt = c.step.time.dt;
  k.rho_w = entry(mat.density, 1);
  // K_w and mu_w are divisors in the storage and flux terms, so the material must supply nonzero
  // values.
  k.K_w = entry(mat.bulk_modulus, 0);
  k.mu_w = entry(mat.dynamic_viscosity, 0);
  k.g = el.bf_magnitude;

  std::array<double, max_nodes> p_n{}, p0_n{}, pdot_n{};
  for (std::size_t i = 0; i < nn; ++i) {
    p_n[i] = el.u[i];
    // el.u holds the pressures at the end of the increment; subtracting the increment recovers
    // those at its start.
    p0_n[i] = el.u[i] - el.du[i];
    // A geostatic step has no pressure rate, so the water compression term vanishes there.
    pdot_n[i] = k.geostatic ? 0.0 : el.v[i];
  }
  const fem::shape_function_table& table = fem::shape_table(type.shape, c.nnodes, type.ngp);

  // Retention and relative-permeability records of this thread: reused from point to point so
  // that their parameter lists keep their storage.
  thread_local saturation_ty sat;
  rel_perm_water_ty krw;
  krw.erase();
  const std::array<double, max_nodes * max_dim> zero{};
  const std::span<const double> zeros(zero.data(), nn * sdim);
  // Declared outside the loop because the volume of the last point is returned for the error file.
  double dvol = 0.0;

  for (int pk = 0; pk < type.ngp; ++pk) {
    const auto k_ = static_cast<std::size_t>(pk);
    const fem::element_point pt = fem::point_at(table, pk, el.coords);
    const std::span<const double> N = pt.n;
    std::array<double, max_nodes * max_dim> dndx{};
    fem::point_derivatives d{0.0, std::span<double>(dndx.data(), nn * sdim)};
    (void)fem::field_derivatives({type, 0, el.label, 0.0}, pt, pt, {el.coords, zeros, zeros}, d);
    dvol = d.dvol;
    if (dvol < 0.0)
      write_p_error_file(el, {b.K, b.C, {}, b.rhs, dvol, pk + 1}, c.nnodes, type.ntens, c.kstep, c.kinc, c.iter);

    double p = 0.0, p0 = 0.0, pdot = 0.0;
    for (std::size_t i = 0; i < nn; ++i) {
      p += N[i] * p_n[i];
      p0 += N[i] * p0_n[i];
      pdot += N[i] * pdot_n[i];
    }
    // Pressure is positive in compression, so only negative values give suction: p = -20 and p0 =
    // -15 give s = 20, s0 = 15 and ds = 5, while p = 5 gives s = 0.
    const double s = std::max(-p, 0.0), s0 = std::max(-p0, 0.0);
    const double e = el.ip_conv[k_].void_ratio;
    // Porosity from the void ratio: e = 0.6 gives 0.6 / 1.6 = 0.375.
    const double n = e / (1.0 + e);
    std::array<double, max_dim> grad_p{};
    for (std::size_t i = 0; i < nn; ++i)
      for (std::size_t a = 0; a < sdim; ++a) grad_p[a] += p_n[i] * dndx[i * sdim + a];
    retention_at(c, k, sat, pk, {s, s - s0, s0});
    // The water stored over a transient increment is the change of the water content, whatever
    // slope the Jacobian option takes; otherwise the slope times the pressure rate.
    sat.Se_aux = k.transient ? sat.dSe / k.dt : -sat.dSe_ds * pdot;
    // add_storage reads this rate, so it must be set after retention_at and before the storage
    // terms. In the slope form, pdot = -4 with dSw_ds = -0.01 gives -0.04: falling pressure drains
    // the pores.
    sat.Sw_aux = k.transient ? sat.dSw / k.dt : -sat.dSw_ds * pdot;

    std::array<double, max_dim * max_dim> perm{};
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n, c.ndim,
                     std::span<double>(perm.data(), sdim * sdim));
    krw.relative_permeability_water(mat.relative_permeability, el.label, pk + 1, c.kstep, c.kinc, sat.Se, sat.dSe);
    const double kr = krw.t;

    // Darcy flux from the mobility kr k / mu_w (k is symmetric, so its storage order does not matter).
    std::array<double, max_dim> drive{}, q{};
    // A hydrostatic pressure field drives no flow: with rho_w g = 10, direction (0, -1) and grad p
    // = (0, -10), both components cancel.
    for (std::size_t a = 0; a < sdim; ++a) drive[a] = k.rho_w * k.g * el.bf_direction[a] - grad_p[a];
    for (std::size_t a = 0; a < sdim; ++a)
      for (std::size_t m = 0; m < sdim; ++m) q[a] += kr * perm[a * sdim + m] / k.mu_w * drive[m];

    add_storage(b, pt, sat, k, {n, pdot, dvol});
    add_flux(b, {d.dndx, std::span<const double>(perm.data(), sdim * sdim), q, kr / k.mu_w, dvol, sdim});

    // Only the current records are written; the converged ones stay untouched, so repeated
    // iterations of an increment start from the same state.
    if (k.store_state) {
      integration_point_obj& cur = el.ip[k_];
      for (int a = 0; a < c.ndim; ++a) set_svar(cur, a, q[static_cast<std::size_t>(a)]);
      set_svar(cur, c.ndim + at_sat_eff, sat.Se);
      set_svar(cur, c.ndim + at_sat, sat.Sw);
      set_svar(cur, c.ndim + at_perm_rel, kr);
      // The void ratio is copied unchanged, which keeps the porosity constant through the
      // analysis.
      cur.void_ratio = e;
    }
  }
  return dvol;
}

}  // namespace

// Leaves K and C with the sign of the accumulation; the volume is of use only to the error file
// and is dropped.
void element_p_blocks(const element_call& c, const flow_blocks& b) { (void)accumulate(c, b); }

void element_p(const element_call& c) {
  element_base_ty& el = c.el;
  const auto nn = static_cast<std::size_t>(c.nnodes);
  // M is never filled: the element has no inertia, but the solution procedure and the error file
  // both take a mass matrix.
  std::array<double, max_nn> K{}, C{}, negK{}, negC{}, M{};
  std::array<double, max_nodes> rhs{};
  // The sizes are clamped to the local arrays so that the views stay in bounds even for an
  // oversized element type, which accumulate then reports.
  const std::size_t n2 = std::min(nn * nn, max_nn);
  const flow_blocks b{std::span<double>(K.data(), n2), std::span<double>(C.data(), n2),
                      std::span<double>(rhs.data(), std::min(nn, std::size_t{max_nodes}))};
  const double dvol = accumulate(c, b);

  // K and C are negated into copies while rhs keeps its sign, and the originals remain available
  // for the error file.
  for (std::size_t i = 0; i < n2; ++i) {
    negK[i] = -K[i];
    negC[i] = -C[i];
  }
  const std::span<const double> previous = coupled_previous_rhs(el, nn);
  solution_procedure_coupled(c.step, el.calculation, c.mat.mechanical,
                             {std::span<const double>(negK.data(), n2), std::span<const double>(negC.data(), n2),
                              std::span<const double>(M.data(), n2), b.rhs, previous, el.v, el.a, 0, nn},
                             {el.f_int, el.f_dyn, el.lhs, latest_history(el, nn)});
  // Gravity already acts through the driving term of the Darcy flux in rhs, so no separate body
  // force is handed back.
  std::fill(el.f_body.begin(), el.f_body.end(), 0.0);

  // One check after the assembly is enough for the matrix and forces, because a NaN from a point
  // persists through the sums.
  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_p_error_file(el, {b.K, b.C, std::span<const double>(M.data(), n2), b.rhs, dvol, c.type.ngp + 1}, c.nnodes,
                       c.type.ntens, c.kstep, c.kinc, c.iter);
}

}  // namespace radide
