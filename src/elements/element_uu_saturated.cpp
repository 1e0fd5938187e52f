#include "elements/element_uu_saturated.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "fem/bmatrix.h"
#include "fem/face_geometry.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/jacobian.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Critical time increment of an element that is not integrated explicitly (summed over the
// points and divided by their number, as the explicit estimate).
constexpr double no_critical_time = 1.0e8;

// Rule of the pressure terms: the points of a reduced rule, each placed at one point of the full
// rule. Full points without a reduced point carry no pressure terms.
struct pressure_rule {
  int ngp = 0;  // 0: the pressure terms use the full rule
  element_shape shape = element_shape::rectangular;
  std::array<int, fem::max_points> reduced_of{};  // reduced point (0-based) of each full point, -1 none

  bool on() const { return ngp > 0; }
};

pressure_rule pressure_rule_of(pressure_rule_kind kind, element_shape shape) {
  pressure_rule r;
  r.reduced_of.fill(-1);
  r.shape = shape;
  auto place = [&r](std::initializer_list<int> full, std::initializer_list<int> reduced) {
    auto f = full.begin();
    for (int q : reduced) r.reduced_of[static_cast<std::size_t>(*f++ - 1)] = q - 1;
    r.ngp = static_cast<int>(reduced.size());
  };
  switch (kind) {
    case pressure_rule_kind::quadrilateral: place({1, 2, 3, 4}, {1, 2, 3, 4}); break;
    case pressure_rule_kind::centre: place({1}, {1}); break;
    case pressure_rule_kind::hexahedron: place({1, 3, 7, 9, 19, 21, 25, 27}, {1, 5, 3, 7, 2, 6, 4, 8}); break;
    case pressure_rule_kind::full: break;
  }
  return r;
}

// Work arrays of one evaluation: views into a buffer of the evaluating thread that grows to the
// largest element once and is reused afterwards. Blocks are row-major; K, C, M, lhs are
// ndof x ndof in block order.
struct uu_scratch {
  std::span<double> Kss, Ksw, Kws, Kww, Cws, Cww, Mss, Msw, Mww;
  std::span<double> K, C, M, lhs;
  std::span<double> f_s, f_w, r, vel, acc, f_int, f_dyn;
  std::span<double> u_s, u_w, du_s, du_w, v_s, v_w, a_s, a_w;
  std::span<double> coords_s, coords_w;  // configuration of the phases (reference or start of increment)
  std::span<double> B_s, B_w, B_sr, B_wr;  // ntens x nu
  std::span<double> m_s, m_w, m_sr, m_wr;  // nu
  std::span<double> N, N_r, dndx_s, dndx_w, dndx_r;
  std::span<double> gp_xi, gp_w, red_xi, red_w, statev, perm;
  std::span<int> map;

  uu_scratch(int ndim, int ndof, int nnodes, int ntens, int ngp, int nred, int nstatev) {
    thread_local std::vector<double> buffer;
    thread_local std::vector<int> ibuffer;
    const auto z = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    const std::size_t nu = z(ndof) / 2, nd = z(ndof), nn = z(nnodes), nt = z(ntens);
    const std::size_t need = 9 * nu * nu + 4 * nd * nd + 2 * nu + 5 * nd + 8 * nu + 2 * nn * z(ndim) + 4 * nt * nu +
                             4 * nu + 2 * nn + 3 * nn * z(ndim) + z(ndim) * z(ngp) + z(ngp) + z(ndim) * z(nred) +
                             z(nred) + z(nstatev) + z(ndim) * z(ndim);
    if (buffer.size() < need) buffer.resize(need);
    std::fill_n(buffer.begin(), need, 0.0);
    if (ibuffer.size() < nd) ibuffer.resize(nd);
    std::span<double> rest(buffer);
    auto take = [&rest](std::size_t n) {
      auto s = rest.first(n);
      rest = rest.subspan(n);
      return s;
    };
    for (std::span<double>* b : {&Kss, &Ksw, &Kws, &Kww, &Cws, &Cww, &Mss, &Msw, &Mww}) *b = take(nu * nu);
    for (std::span<double>* b : {&K, &C, &M, &lhs}) *b = take(nd * nd);
    f_s = take(nu);
    f_w = take(nu);
    for (std::span<double>* b : {&r, &vel, &acc, &f_int, &f_dyn}) *b = take(nd);
    for (std::span<double>* b : {&u_s, &u_w, &du_s, &du_w, &v_s, &v_w, &a_s, &a_w}) *b = take(nu);
    coords_s = take(nn * z(ndim));
    coords_w = take(nn * z(ndim));
    for (std::span<double>* b : {&B_s, &B_w, &B_sr, &B_wr}) *b = take(nt * nu);
    for (std::span<double>* b : {&m_s, &m_w, &m_sr, &m_wr}) *b = take(nu);
    N = take(nn);
    N_r = take(nn);
    dndx_s = take(nn * z(ndim));
    dndx_w = take(nn * z(ndim));
    dndx_r = take(nn * z(ndim));
    gp_xi = take(z(ndim) * z(ngp));
    gp_w = take(z(ngp));
    red_xi = take(z(ndim) * z(nred));
    red_w = take(z(nred));
    statev = take(z(nstatev));
    perm = take(z(ndim) * z(ndim));
    map = std::span<int>(ibuffer).first(nd);
  }
};

double svar(const integration_point_obj& ip, int k) {
  return k < static_cast<int>(ip.svars.size()) ? ip.svars[static_cast<std::size_t>(k)] : 0.0;
}

void set_svar(integration_point_obj& ip, int k, double v) {
  if (k < static_cast<int>(ip.svars.size())) ip.svars[static_cast<std::size_t>(k)] = v;
}

// m_x = B^T (1, 1, 1, 0, ...): the volumetric row of B.
void volumetric_row(std::span<const double> B, std::size_t n, std::span<double> m) {
  for (std::size_t j = 0; j < n; ++j) m[j] = B[j] + B[n + j] + B[2 * n + j];
}

double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// block(i, j) += c a_i b_j for an n x n row-major block.
void add_dyad(std::span<double> block, std::size_t n, double c, std::span<const double> a, std::span<const double> b) {
  if (c == 0.0) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double ai = c * a[i];
    if (ai == 0.0) continue;
    double* row = block.data() + i * n;
    for (std::size_t j = 0; j < n; ++j) row[j] += ai * b[j];
  }
}

// block((k, c), (l, c)) += f(c) N_a(k) N_b(l) for every component c (f per component).
template <class F>
void add_shape_product(std::span<double> block, int nnodes, int ndim, std::span<const double> Na,
                       std::span<const double> Nb, F factor) {
  const std::size_t n = static_cast<std::size_t>(nnodes * ndim);
  for (int k = 0; k < nnodes; ++k)
    for (int l = 0; l < nnodes; ++l)
      for (int c = 0; c < ndim; ++c)
        block[static_cast<std::size_t>(k * ndim + c) * n + static_cast<std::size_t>(l * ndim + c)] +=
            factor(c) * Na[static_cast<std::size_t>(k)] * Nb[static_cast<std::size_t>(l)];
}

// Whether a node of the element lies in a node set of a HYDROSTATIC boundary condition of the step.
bool has_hydrostatic_node(const element_base_ty& el, const step_ty& step) {
  for (const boundary_conditions_ty& bc : step.bcs) {
    if (bc.kind != bc_hydrostatic) continue;
    for (const bc_sets_ty& s : bc.sets) {
      if (s.set < 0 || s.set >= static_cast<int>(mdb.nsets.size())) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(s.set)].members;
      for (int node : el.nodes)
        if (std::find(members.begin(), members.end(), node) != members.end()) return true;
    }
  }
  return false;
}

bool set_contains(const std::vector<set_ty>& sets, int set, int member) {
  if (set < 0 || set >= static_cast<int>(sets.size())) return false;
  const std::vector<int>& m = sets[static_cast<std::size_t>(set)].members;
  return std::find(m.begin(), m.end(), member) != m.end();
}

// Initial pore pressure of a point at height y (the last coordinate) from the DEFAULT initial
// pore-water pressures (node set, z1, p1, z2, p2) that hold a node of the element, for the body
// forces of the step that act on the element; 0 when none applies.
double initial_pore_pressure(const element_base_ty& el, const step_ty& step, int ie, double y) {
  const initial_state_ty& c = cdb.initial_state.pore_water_pressure;
  double p0 = 0.0;
  if (std::string_view(c.kind) != "DEFAULT") return p0;
  for (const initial_state_set_ty& r : c.sets) {
    bool holds = false;
    for (int node : el.nodes) holds = holds || set_contains(mdb.nsets, r.set_index, node);
    if (!holds) continue;
    auto v = [&r](std::size_t k) { return k < r.values.size() ? r.values[k] : 0.0; };
    const double z1 = v(0), p1 = v(1), z2 = v(2), p2 = v(3);
    if (std::abs(z1 - z2) < 1e-12) return 0.0;
    for (const body_force_ty& b : step.body_forces)
      if (set_contains(mdb.elsets, b.set, ie)) p0 = p1 + (z1 - y) * (p1 - p2) / (z2 - z1);
  }
  return p0;
}

// Pressures of the points that carry no reduced point, from those that do.
void get_pore_pressure_gauss_points(element_base_ty& el, const pressure_rule& rule, int ngp, int ndim) {
  const int at = ndim;  // PORE_PRESSURE
  auto p = [&](int k) { return svar(el.ip[static_cast<std::size_t>(k - 1)], at); };
  auto set = [&](int k, double v) { set_svar(el.ip[static_cast<std::size_t>(k - 1)], at, v); };
  switch (ngp) {
    case 3:
    case 4:
    case 8:
      for (int k = 2; k <= ngp; ++k)
        if (rule.reduced_of[static_cast<std::size_t>(k - 1)] < 0) set(k, p(1));
      break;
    case 9:
      set(5, 0.5 * (p(1) + p(2)));
      set(6, 0.5 * (p(2) + p(3)));
      set(7, 0.5 * (p(3) + p(4)));
      set(8, 0.5 * (p(4) + p(1)));
      set(9, 0.25 * (p(1) + p(2) + p(3) + p(4)));
      break;
    case 27:
      for (int base : {0, 18}) {
        set(base + 2, 0.5 * (p(base + 1) + p(base + 3)));
        set(base + 4, 0.5 * (p(base + 7) + p(base + 1)));
        set(base + 5, 0.25 * (p(base + 1) + p(base + 3) + p(base + 7) + p(base + 9)));
        set(base + 6, 0.5 * (p(base + 3) + p(base + 9)));
        set(base + 8, 0.5 * (p(base + 7) + p(base + 9)));
      }
      for (int j = 10; j <= 18; ++j) set(j, 0.5 * (p(j - 9) + p(j + 9)));
      break;
    default:
      break;
  }
}

struct error_state {
  int nnodes = 0, ndof = 0, nu = 0;
  double dvol = 0.0;
  std::array<double, 3> q{};
};

[[noreturn]] void write_uu_error_file(const element_base_ty& el, const uu_scratch& s, const error_state& e,
                                           int istep, int inc) {
  const std::array<element_error_block, 2> parts{
      element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", s.f_s},
      element_error_block{"right-hand-side (rhs): linear momentum of water", s.f_w}};
  coupled_element_state c = coupled_state_of(el);
  c.title = "UiUi, Coupled twophasic element";
  c.dof_banner = "Active degrees of freedom per node are: u1, u2,(u3), u1_w, u2_w, (u3_w)";
  c.nnodes = e.nnodes;
  c.ndof = e.ndof;
  c.dvol = e.dvol;
  c.K = s.K;
  c.C = s.C;
  c.M = s.M;
  c.darcy = std::span<const double>(e.q.data(), 3);
  c.parts = parts;
  write_coupled_element_error_file(c, el.label, istep, inc);
}

}  // namespace

void uu_block_map(int nnodes, int nnodes_w, int ndim, std::span<int> map) {
  const bool offered = nnodes == nnodes_w && (nnodes == 3 || nnodes == 4 || nnodes == 6 || nnodes == 8 ||
                                               (nnodes == 20 && ndim == 3));
  if (!offered || (ndim != 2 && ndim != 3)) {
    std::fputs(" ERROR: create mapping vector, UU\n", stdout);
    std::fflush(stdout);
    report_error("ERROR: create mapping vector, UU (element with " + integer4_to_string(nnodes) + " solid and " +
                 integer4_to_string(nnodes_w) + " water nodes in " + integer4_to_string(ndim) + " dimensions)");
  }
  for (int n = 0; n < nnodes; ++n)
    for (int c = 0; c < 2 * ndim; ++c)
      map[static_cast<std::size_t>(n * 2 * ndim + c)] =
          c < ndim ? n * ndim + c : nnodes * ndim + n * ndim + (c - ndim);
}

void element_uu_saturated(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int ie = c.ie;
  const int istep = c.kstep;
  const int inc = c.kinc;
  const int ndim = c.ndim;
  const int ndof = c.ndof;
  const int nu = c.nu;
  const int nw = c.np;
  const int nnodes = c.nnodes;
  const int nnodes_w = c.np_nodes;
  int& status = c.status;
  const int ntens = type.ntens;
  const int ngp = type.ngp;
  const mechanical_ty& mech = mat.mechanical;
  const int nstatev = mech.nstatev;
  const pressure_rule rule = pressure_rule_of(type.pressure_rule, type.shape);
  uu_scratch s(ndim, ndof, nnodes, ntens, ngp, rule.ngp, nstatev);
  const auto snu = static_cast<std::size_t>(nu), snw = static_cast<std::size_t>(nw), snd = static_cast<std::size_t>(ndof);
  const std::size_t sdim = static_cast<std::size_t>(ndim);

  // Material constants: grains and water densities, water bulk modulus and viscosity.
  auto entry = [](const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; };
  const double rho_s = entry(mat.density, 0), rho_w = entry(mat.density, 1);
  const double K_w = entry(mat.bulk_modulus, 0), mu_w = entry(mat.dynamic_viscosity, 0);
  const double g = el.bf_magnitude;
  const calculation_ty& kind = step.calculation;
  const bool dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  const bool explicit_step = kind.is_explicit != 0;
  const bool rate_terms = dynamic || kind.is_transient != 0;
  const bool store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  const int at_pressure = ndim, at_wave = ndim + 1;

  // 2. Block positions; 3. first increment of the analysis.
  uu_block_map(nnodes, nnodes_w, ndim, s.map);
  const bool very_first_inc = inc <= 1 && (kind.is_geostatic != 0 || istep <= 1);
  // Pressure kept: static and geostatic steps, hydrostatic boundary at a node of the element.
  const bool pressure_fixed = kind.is_static != 0 || kind.is_geostatic != 0 || has_hydrostatic_node(el, step);

  // 4. Solid and water parts of the node-wise vectors.
  for (std::size_t k = 0; k < snd; ++k) {
    const std::size_t b = static_cast<std::size_t>(s.map[k]);
    const bool solid = b < snu;
    const std::size_t i = solid ? b : b - snu;
    (solid ? s.u_s : s.u_w)[i] = el.u[k];
    (solid ? s.du_s : s.du_w)[i] = el.du[k];
    (solid ? s.v_s : s.v_w)[i] = el.v[k];
    if (dynamic) (solid ? s.a_s : s.a_w)[i] = el.a[k];
  }
  // Configuration of each phase: reference, or the start of the increment under finite deformation.
  for (std::size_t k = 0; k < static_cast<std::size_t>(nnodes) * sdim; ++k) {
    s.coords_s[k] = el.coords[k] + (step.nlgeom ? s.u_s[k] - s.du_s[k] : 0.0);
    s.coords_w[k] = el.coords[k] + (step.nlgeom ? s.u_w[k] - s.du_w[k] : 0.0);
  }

  // 5. Integration rules.
  fem::gaussian_interpolation(s.gp_xi, s.gp_w, ndim, ngp, type.shape);
  if (rule.on()) fem::gaussian_interpolation(s.red_xi, s.red_w, ndim, rule.ngp, rule.shape);

  double t_crit = 0.0, dvol = 0.0;
  std::array<double, 3> x_ip{}, q{};
  voigt6 dstrain{};

  for (int p = 0; p < ngp; ++p) {
    const auto pp = static_cast<std::size_t>(p);
    // 6.1 Point, shape functions and position.
    const std::span<const double> xi(s.gp_xi.data() + pp * sdim, sdim);
    const double w = s.gp_w[pp];
    fem::shape_function(s.N, nnodes, xi, type.shape);
    x_ip = {};
    for (int k = 0; k < nnodes; ++k)
      for (int i = 0; i < ndim; ++i) x_ip[i] += s.N[k] * el.coords[static_cast<std::size_t>(k * ndim + i)];
    const std::span<const double> x_span(x_ip.data(), sdim);

    // 6.2 Reduced point of this point (weight 0 where there is none).
    const int red = rule.on() ? rule.reduced_of[pp] : -1;
    std::array<double, 3> xi_r{}, x_r{};
    double w_r = 0.0;
    if (rule.on()) {
      for (std::size_t i = 0; i < sdim; ++i)
        xi_r[i] = red >= 0 ? s.red_xi[static_cast<std::size_t>(red) * sdim + i] : xi[i];
      w_r = red >= 0 ? s.red_w[static_cast<std::size_t>(red)] : 0.0;
      fem::shape_function(s.N_r, nnodes, std::span<const double>(xi_r.data(), sdim), type.shape);
      for (int k = 0; k < nnodes; ++k)
        for (int i = 0; i < ndim; ++i) x_r[i] += s.N_r[k] * el.coords[static_cast<std::size_t>(k * ndim + i)];
    }

    // 6.3 Initial pore pressure in the first increment.
    integration_point_obj& conv = el.ip_conv[pp];
    if (very_first_inc)
      set_svar(conv, at_pressure, initial_pore_pressure(el, step, ie, rule.on() ? x_r[sdim - 1] : x_ip[sdim - 1]));

    // 6.4 Converged state.
    const double p_old = svar(conv, at_pressure);
    umat_io io = converged_point_io(conv, mat, el.label, p + 1, step, istep, inc, ntens, el.coords, s.statev);
    const double e = conv.void_ratio;

    // 6.5-6.6 Kinematics of both phases.
    dstrain = {};
    std::span<double> stress(io.stress.data(), static_cast<std::size_t>(ntens));
    if (fem::get_strain_inc(type, step.nlgeom, nnodes, ntens, ndim, nu, el.label, s.N, xi, w, x_span, s.u_s, s.du_s,
                            el.coords, stress, dvol, s.dndx_s, s.B_s,
                            std::span<double>(dstrain.data(), static_cast<std::size_t>(ntens)), io.defgrad,
                            step.time.dt) != fem::strain_ok) {
      status = 1;
      return;
    }
    if (dvol < 0.0) write_uu_error_file(el, s, {nnodes, ndof, nu, dvol, q}, istep, inc);
    double dvol_w = 0.0;
    if (fem::get_upd_bmatrix(type, step.nlgeom, nnodes, nnodes_w, ndim, el.label, s.N, xi, w, x_span, s.u_w, s.du_w,
                             el.coords, dvol_w, s.dndx_w) != fem::strain_ok) {
      status = 1;
      return;
    }

    // 6.7 Characteristic length of explicit steps.
    double length = 0.0;
    if (explicit_step) {
      double a_max = 0.0;
      for (int face = 1; face <= type.nfaces; ++face)
        a_max = std::max(a_max, fem::calc_face_area(type.shape, type.interpolation, face, ndim, s.coords_s));
      length = dvol / a_max;
    }

    // 6.8 Water B matrix, volumetric rows and volumetric strain increments.
    fem::b_to_voigt(s.B_w, s.dndx_w, nnodes_w, ndim, ntens, el.label, type.axisymmetric, s.N, x_ip[0]);
    volumetric_row(s.B_s, snu, s.m_s);
    volumetric_row(s.B_w, snw, s.m_w);
    const double dev_s = dot(s.du_s, s.m_s), dev_w = dot(s.du_w, s.m_w);

    // 6.9 The reduced point's volumetric rows (zero weight and strains where there is none).
    double dvol_r = 0.0, dev_sr = 0.0, dev_wr = 0.0;
    if (rule.on()) {
      const std::span<const double> xr(xi_r.data(), sdim), pos_r(x_r.data(), sdim);
      double dvol_rw = 0.0;
      fem::deformation_matrix(xr, s.coords_s, s.dndx_r, dvol_r, nnodes, ndim, w_r, type.shape, pos_r,
                              type.axisymmetric);
      fem::b_to_voigt(s.B_sr, s.dndx_r, nnodes, ndim, ntens, el.label, type.axisymmetric, s.N_r, x_r[0]);
      fem::deformation_matrix(xr, s.coords_w, s.dndx_r, dvol_rw, nnodes_w, ndim, w_r, type.shape, pos_r,
                              type.axisymmetric);
      fem::b_to_voigt(s.B_wr, s.dndx_r, nnodes_w, ndim, ntens, el.label, type.axisymmetric, s.N_r, x_r[0]);
      volumetric_row(s.B_sr, snu, s.m_sr);
      volumetric_row(s.B_wr, snw, s.m_wr);
      if (red >= 0) {
        dev_sr = dot(s.du_s, s.m_sr);
        dev_wr = dot(s.du_w, s.m_wr);
      }
    }

    // 6.10 Velocities and accelerations of the point.
    std::array<double, 3> vs{}, vw{}, as{}, aw{};
    for (int k = 0; k < nnodes; ++k)
      for (int c = 0; c < ndim; ++c) {
        const std::size_t b = static_cast<std::size_t>(k * ndim + c);
        vs[c] += s.N[k] * s.v_s[b];
        vw[c] += s.N[k] * s.v_w[b];
        as[c] += s.N[k] * s.a_s[b];
        aw[c] += s.N[k] * s.a_w[b];
      }

    // 6.11 Porosity and permeability from the converged void ratio; drag coefficient mu_w / k
    // per direction (the weight of the water cancels from the drag).
    const double n = e / (1.0 + e);
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, n, ndim, s.perm);
    std::array<double, 3> drag{};
    for (std::size_t c = 0; c < sdim; ++c) drag[c] = mu_w / s.perm[c * sdim + c];

    // 6.12-6.13 Strain, void ratio and porosity after the increment; dn/d(dev_s).
    for (int i = 0; i < ntens; ++i) io.strain[i] += dstrain[i];
    const double e_new = e + (1.0 + e) * dev_s;
    const double n_new = e_new / (1.0 + e_new);
    const double dn_dev = (1.0 - n) / ((1.0 + dev_s) * (1.0 + dev_s));

    // 6.14 Pore pressure: p = p_old + a1 dev_s + a2 dev_w, a1 = Kw - Kw / n_new, a2 = -Kw; with a
    // reduced rule the law runs on the reduced point's strains. c_p = dp / d(dev_s).
    double a2 = 0.0, c_p = 0.0, p_new = p_old;
    if (!pressure_fixed) {
      const double dv_s = rule.on() ? dev_sr : dev_s;
      const double dv_w = rule.on() ? dev_wr : dev_w;
      const double n_law = (n + dv_s) / (1.0 + dv_s);
      const double a1 = K_w - K_w / n_law;
      a2 = -K_w;
      p_new = p_old + a1 * dv_s + a2 * dv_w;
      c_p = a1 + K_w * (1.0 - n) * dv_s / ((n + dv_s) * (n + dv_s));
    }

    // 6.15 Mixture density.
    const double rho_mix = (1.0 - n_new) * rho_s + n_new * rho_w;

    // 6.16 Effective stress of the skeleton.
    io.dstrain = dstrain;
    io.rho = &rho_mix;
    io.length = &length;
    io.wave_speed = at_wave < static_cast<int>(conv.svars.size()) ? &conv.svars[static_cast<std::size_t>(at_wave)]
                                                                 : nullptr;
    material_master(io);
    if (io.cutback) {
      status = 1;
      return;
    }

    // 6.17 Darcy velocity.
    for (std::size_t c = 0; c < sdim; ++c) q[c] = n_new * (vw[c] - vs[c]);

    // 6.18 Contributions of the point.
    // Mixture: effective stress and its tangent.
    for (std::size_t j = 0; j < snu; ++j) {
      double sum = 0.0;
      for (int r = 0; r < ntens; ++r) sum += s.B_s[static_cast<std::size_t>(r) * snu + j] * io.stress[r];
      s.f_s[j] += sum * dvol;
    }
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ntens; ++c) {
        const double d = io.tangent[r][c] * dvol;
        if (d == 0.0) continue;
        add_dyad(s.Kss, snu, d, std::span<const double>(s.B_s.data() + static_cast<std::size_t>(r) * snu, snu),
                 std::span<const double>(s.B_s.data() + static_cast<std::size_t>(c) * snu, snu));
      }
    // Pore pressure in both momentum balances.
    const std::span<const double> ms_p = rule.on() ? s.m_sr : s.m_s;
    const std::span<const double> mw_p = rule.on() ? s.m_wr : s.m_w;
    const double dv_p = rule.on() ? dvol_r : dvol;
    const double dvw_p = rule.on() ? dvol_r : dvol_w;
    for (std::size_t j = 0; j < snu; ++j) s.f_s[j] -= ms_p[j] * p_new * dv_p;
    add_dyad(s.Kss, snu, -c_p * dv_p, ms_p, ms_p);
    add_dyad(s.Ksw, snu, -a2 * dv_p, ms_p, mw_p);
    for (std::size_t j = 0; j < snw; ++j) s.f_w[j] -= mw_p[j] * p_new * dvw_p;
    add_dyad(s.Kws, snu, -c_p * dvw_p, mw_p, ms_p);
    add_dyad(s.Kww, snu, -a2 * dvw_p, mw_p, mw_p);
    // Weight of the mixture and of the water; the mixture weight changes with the porosity.
    for (int k = 0; k < nnodes; ++k)
      for (int c = 0; c < ndim; ++c) {
        const std::size_t b = static_cast<std::size_t>(k * ndim + c);
        const double bc = el.bf_direction[static_cast<std::size_t>(c)];
        s.f_s[b] -= bc * s.N[k] * rho_mix * g * dvol;
        s.f_w[b] -= bc * s.N[k] * rho_w * g * dvol_w;
        const double row = s.N[k] * bc * g * (rho_s - rho_w) * dn_dev * dvol;
        if (row != 0.0)
          for (std::size_t j = 0; j < snu; ++j) s.Kss[b * snu + j] += row * s.m_s[j];
      }
    // Inertia of the mixture and of the water.
    if (dynamic) {
      for (int k = 0; k < nnodes; ++k)
        for (int c = 0; c < ndim; ++c) {
          const std::size_t b = static_cast<std::size_t>(k * ndim + c);
          const double row = s.N[k] * (rho_w * aw[c] - rho_s * as[c]) * dn_dev * dvol;
          if (row != 0.0)
            for (std::size_t j = 0; j < snu; ++j) s.Kss[b * snu + j] += row * s.m_s[j];
        }
      add_shape_product(s.Mss, nnodes, ndim, s.N, s.N, [&](int) { return (1.0 - n_new) * rho_s * dvol; });
      add_shape_product(s.Msw, nnodes, ndim, s.N, s.N, [&](int) { return n_new * rho_w * dvol; });
      add_shape_product(s.Mww, nnodes, ndim, s.N, s.N, [&](int) { return rho_w * dvol_w; });
    }
    // Darcy drag n (mu_w / k)(v_w - v_s) in the water balance, its porosity derivative and the
    // drag damping.
    for (int k = 0; k < nnodes; ++k)
      for (int c = 0; c < ndim; ++c) {
        const std::size_t b = static_cast<std::size_t>(k * ndim + c);
        const double d = s.N[k] * drag[c] * (vw[c] - vs[c]) * dvol_w;
        if (d == 0.0) continue;
        s.f_w[b] += n_new * d;
        for (std::size_t j = 0; j < snu; ++j) s.Kws[b * snu + j] += dn_dev * d * s.m_s[j];
      }
    add_shape_product(s.Cws, nnodes, ndim, s.N, s.N, [&](int c) { return -n_new * drag[c] * dvol_w; });
    add_shape_product(s.Cww, nnodes, ndim, s.N, s.N, [&](int c) { return n_new * drag[c] * dvol_w; });

    // 6.19 Wave speed and critical time step of explicit steps.
    integration_point_obj& cur = el.ip[pp];
    if (explicit_step) {
      const secant_moduli sm = point_secant_moduli(mat, io, conv, ntens);
      const double G = sm.shear, Kb = sm.bulk;
      const double c = std::sqrt((Kb - 2.0 * G / 3.0 + 2.0 * G + K_w) / rho_mix / step.dynamic.mass_scaling);
      set_svar(cur, at_wave, c);
      const double rho_e = (1.0 / n_new - 2.0) * rho_w + (1.0 - n_new) * rho_s;
      const double zeta = drag[0] / rho_e;
      const double a = 4.0 * Kb / rho_e / (length * length);
      const double dt1 = (std::sqrt(zeta * zeta + 4.0 * a) - zeta) / a;
      const double dt2 = length / c;
      const double dt3 = 0.5 * length * length / s.perm[0] * (n_new / K_w + 1.0 / Kb) * mu_w;
      t_crit += std::min({dt1, dt2, dt3});
    } else {
      t_crit = no_critical_time;
    }

    // 6.20 Current state of the point.
    if (store_state) {
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = e_new;
      for (int c = 0; c < ndim; ++c) set_svar(cur, c, q[static_cast<std::size_t>(c)]);
      if (!rule.on() || red >= 0) set_svar(cur, at_pressure, p_new);
    }
  }

  // 7. Pressures of the points without a reduced point.
  if (rule.on() && ngp > 1) get_pore_pressure_gauss_points(el, rule, ngp, ndim);

  // 8. Hourglass control of the one-point types.
  if (ngp == 1 && type.reduced) {
    const voigt6 dsig = stress_change(el.ip[0].stress, el.ip_conv[0], ntens);
    const std::span<const double> xi(s.gp_xi.data(), sdim), pos(x_ip.data(), sdim);
    fem::add_hourglass_stiffness(mat, nu, ntens, nnodes, ndim, type.axisymmetric, xi, s.gp_w[0], s.coords_s, pos, s.u_s,
                                 std::span<const double>(dsig.data(), static_cast<std::size_t>(ntens)),
                                 std::span<const double>(dstrain.data(), static_cast<std::size_t>(ntens)),
                                 mat.anti_hourglass, s.Kss, s.f_s);
    fem::add_hourglass_stiffness_fluid(nw, nnodes_w, ndim, type.axisymmetric, xi, s.gp_w[0], s.coords_w, pos, s.u_w,
                                       K_w, mat.anti_hourglass, s.Kww, s.f_w);
  }

  // 9. Element blocks in block order.
  for (std::size_t i = 0; i < snu; ++i)
    for (std::size_t j = 0; j < snu; ++j) {
      const std::size_t ij = i * snu + j;
      s.K[i * snd + j] = s.Kss[ij];
      s.K[i * snd + snu + j] = s.Ksw[ij];
      s.K[(snu + i) * snd + j] = s.Kws[ij];
      s.K[(snu + i) * snd + snu + j] = s.Kww[ij];
      if (rate_terms) {
        s.C[(snu + i) * snd + j] = s.Cws[ij];
        s.C[(snu + i) * snd + snu + j] = s.Cww[ij];
      }
      if (dynamic) {
        s.M[i * snd + j] = s.Mss[ij];
        s.M[i * snd + snu + j] = s.Msw[ij];
        s.M[(snu + i) * snd + snu + j] = s.Mww[ij];
      }
    }
  for (std::size_t i = 0; i < snu; ++i) {
    s.r[i] = -s.f_s[i];
    s.r[snu + i] = -s.f_w[i];
    if (dynamic) {
      s.vel[i] = -s.v_s[i];
      s.vel[snu + i] = -s.v_w[i];
      s.acc[i] = -s.a_s[i];
      s.acc[snu + i] = -s.a_w[i];
    }
  }

  // 10-11. Solution procedure, history vector, outputs in node-wise order.
  if (el.f_static.size() != snd) el.f_static.assign(snd, 0.0);
  solution_procedure_coupled(step, el.calculation, mech, s.K, s.C, s.M, s.r, el.f_static, s.vel, s.acc, s.f_int,
                             s.f_dyn, s.lhs);
  std::copy(s.r.begin(), s.r.end(), el.f_static.begin());
  el.dt_crit = t_crit / ngp;
  for (std::size_t k = 0; k < snd; ++k) {
    const std::size_t bk = static_cast<std::size_t>(s.map[k]);
    el.f_int[k] = s.f_int[bk];
    el.f_dyn[k] = s.f_dyn[bk];
    for (std::size_t l = 0; l < snd; ++l) el.lhs[k * snd + l] = s.lhs[bk * snd + static_cast<std::size_t>(s.map[l])];
  }

  // 12. NaN check.
  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_uu_error_file(el, s, {nnodes, ndof, nu, dvol, q}, istep, inc);
}

}  // namespace radide
