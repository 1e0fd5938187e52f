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
#include "elements/coupled_frame.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/solution_procedure.h"
#include "elements/up_terms.h"
#include "elements/work_arena.h"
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
  std::span<double> f_s, f_w, r, vel, acc, f_int, f_dyn, f_body;
  std::span<double> u_s, u_w, du_s, du_w, v_s, v_w, a_s, a_w;
  std::span<double> coords_s, coords_w;  // configuration of the phases (reference or end of increment)
  std::span<double> B_s, B_w, B_sr, B_wr;  // ntens x nu
  std::span<double> m_s, m_w, m_sr, m_wr;  // nu
  std::span<double> r_s, r_w, r_sr, r_wr;  // nu: derivatives of the volume changes by du
  std::span<double> dndx_s, dndx_w, dndx_r;
  std::span<double> statev, perm;
  std::span<int> map;

  uu_scratch(int ndim, int ndof, int nnodes, int ntens, int nstatev) {
    const auto z = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    const std::size_t nu = z(ndof) / 2, nd = z(ndof), nn = z(nnodes), nt = z(ntens);
    const std::size_t need = 9 * nu * nu + 4 * nd * nd + 2 * nu + 6 * nd + 8 * nu + 2 * nn * z(ndim) + 4 * nt * nu +
                             8 * nu + 3 * nn * z(ndim) + z(nstatev) + z(ndim) * z(ndim);
    work_arena arena(need, nd);
    const auto take = [&arena](std::size_t n) { return arena.take(n); };
    for (std::span<double>* b : {&Kss, &Ksw, &Kws, &Kww, &Cws, &Cww, &Mss, &Msw, &Mww}) *b = take(nu * nu);
    for (std::span<double>* b : {&K, &C, &M, &lhs}) *b = take(nd * nd);
    f_s = take(nu);
    f_w = take(nu);
    for (std::span<double>* b : {&r, &vel, &acc, &f_int, &f_dyn, &f_body}) *b = take(nd);
    for (std::span<double>* b : {&u_s, &u_w, &du_s, &du_w, &v_s, &v_w, &a_s, &a_w}) *b = take(nu);
    coords_s = take(nn * z(ndim));
    coords_w = take(nn * z(ndim));
    for (std::span<double>* b : {&B_s, &B_w, &B_sr, &B_wr}) *b = take(nt * nu);
    for (std::span<double>* b : {&m_s, &m_w, &m_sr, &m_wr}) *b = take(nu);
    for (std::span<double>* b : {&r_s, &r_w, &r_sr, &r_wr}) *b = take(nu);
    dndx_s = take(nn * z(ndim));
    dndx_w = take(nn * z(ndim));
    dndx_r = take(nn * z(ndim));
    statev = take(z(nstatev));
    perm = take(z(ndim) * z(ndim));
    map = arena.take_int(nd);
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

// The error file of the point evaluated last (its volume dvol and Darcy velocity q).
[[noreturn]] void write_uu_error_file(const element_call& c, const uu_scratch& s, double dvol,
                                     std::span<const double> q) {
  const std::array<element_error_block, 2> parts{
      element_error_block{"right-hand-side (rhs): linear momentum of the overall mixture", s.f_s},
      element_error_block{"right-hand-side (rhs): linear momentum of water", s.f_w}};
  write_coupled_element_error_file(c.el,
                                   {"UiUi, Coupled twophasic element",
                                    "Active degrees of freedom per node are: u1, u2,(u3), u1_w, u2_w, (u3_w)",
                                    c.nnodes, c.ndof, dvol, s.K, s.C, s.M, q, parts},
                                   c.kstep, c.kinc);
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

namespace {

// Constants of one evaluation: grain and water densities, water bulk modulus and viscosity, the
// gravity magnitude, the step's kind and the positions of the pressure and wave-speed variables.
struct uu_constants : phase_constants {
  bool dynamic = false, explicit_step = false, rate_terms = false, store_state = false;
  bool very_first_inc = false;  // first increment of the analysis: initial pore pressures
  bool pressure_fixed = false;  // static and geostatic steps, hydrostatic boundary at a node
  int at_pressure = 0, at_wave = 0;
};

uu_constants constants_of(const element_call& c) {
  // The element's copies of the step's flags: an instance integrated implicitly inside an
  // explicit step has its own.
  const calculation_ty& kind = c.el.calculation;
  uu_constants k;
  static_cast<phase_constants&>(k) = phase_constants_of(c);
  k.dynamic = kind.is_dynamic != 0 || kind.is_explicit != 0;
  k.explicit_step = kind.is_explicit != 0;
  k.rate_terms = k.dynamic || kind.is_transient != 0;
  k.store_state = !(kind.dynamic_initial != 0 && kind.initial_pass != 0);
  k.very_first_inc = c.kinc <= 1 && (kind.is_geostatic != 0 || c.kstep <= 1);
  k.pressure_fixed = kind.is_static != 0 || kind.is_geostatic != 0 || has_hydrostatic_node(c.el, c.step);
  k.at_pressure = c.ndim;
  k.at_wave = c.ndim + 1;
  return k;
}

// Solid and water parts of the node-wise vectors, and the configuration of each phase
// (reference, or the end of the increment under finite deformation).
void split_phases(const element_call& c, uu_scratch& s, bool dynamic) {
  const element_base_ty& el = c.el;
  const auto snu = static_cast<std::size_t>(c.nu);
  for (std::size_t k = 0; k < static_cast<std::size_t>(c.ndof); ++k) {
    const std::size_t b = static_cast<std::size_t>(s.map[k]);
    const bool solid = b < snu;
    const std::size_t i = solid ? b : b - snu;
    (solid ? s.u_s : s.u_w)[i] = el.u[k];
    (solid ? s.du_s : s.du_w)[i] = el.du[k];
    (solid ? s.v_s : s.v_w)[i] = el.v[k];
    if (dynamic) (solid ? s.a_s : s.a_w)[i] = el.a[k];
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(c.nnodes * c.ndim); ++k) {
    s.coords_s[k] = el.coords[k] + (c.step.nlgeom ? s.u_s[k] : 0.0);
    s.coords_w[k] = el.coords[k] + (c.step.nlgeom ? s.u_w[k] : 0.0);
  }
}

// Kinematics of one point of both phases: the solid's strain chain, the water's derivatives, the
// volumetric rows and strain increments, those of the reduced point, and the point's velocities
// and accelerations.
struct uu_point {
  fem::element_point pt;  // the point of the full rule
  fem::element_point pr;  // its reduced point (weight 0 where there is none; unused without a reduced rule)
  int red = -1;           // reduced point (0-based), -1 none
  fem::point_strain solid;
  double dvol_w = 0.0, dvol_r = 0.0, dvol_rw = 0.0;  // water's, the reduced point's of the solid and the water
  double dev_s = 0.0, dev_w = 0.0, dev_sr = 0.0, dev_wr = 0.0;
  std::array<double, 3> vs{}, vw{}, as{}, aw{};
};

// The point of the reduced rule that belongs to point p of the full rule, or p itself with
// weight 0.
fem::element_point reduced_point(const pressure_rule& rule, const fem::element_point& pt,
                                 std::span<const double> coords, const fem::shape_function_table* red_table, int& red) {
  red = rule.reduced_of[static_cast<std::size_t>(pt.index)];
  if (red >= 0) return fem::point_at(*red_table, red, coords);
  fem::element_point r = pt;
  r.weight = 0.0;
  return r;
}

// Radius sum_k N_k x_k1 of a point on the nodes `coords` (axisymmetric types).
double radius_on(std::span<const double> n, std::span<const double> coords, int ndim) {
  double r = 0.0;
  for (std::size_t k = 0; k < n.size(); ++k) r += n[k] * coords[k * static_cast<std::size_t>(ndim)];
  return r;
}

// Volumetric strain increment of a phase at a point (derivatives dndx of its nodes on the
// configuration `coords`, the phase's own at the end of the increment under finite deformation):
// B^T m du, under finite deformation the relative volume change of the increment V_end / V_start
// - 1, which a rigid motion leaves zero; its derivative by du into row.
double phase_volume_change(const element_call& c, std::span<const double> m, std::span<const double> dndx,
                           std::span<const double> n, std::span<const double> coords, std::span<const double> du,
                           std::span<double> row) {
  if (c.step.nlgeom == 0) {
    std::copy(m.begin(), m.end(), row.begin());
    return dot(du, m);
  }
  return fem::volume_change_per_start(dndx, n, du, c.ndim, c.type.axisymmetric, radius_on(n, coords, c.ndim), row);
}

// The reduced point's volumetric rows of both phases and, where it exists, their strains.
void reduced_kinematics(const element_call& c, uu_scratch& s, uu_point& q) {
  const fem::stress_state state = fem::stress_state::of(c.type);
  const fem::element_point& r = q.pr;
  // Each phase on its own configuration, with the point's radius there.
  const double radius_s = radius_on(r.n, s.coords_s, c.ndim), radius_w = radius_on(r.n, s.coords_w, c.ndim);
  fem::global_derivatives({c.type.shape, state, c.nnodes}, r.dn_dxi, r.weight, s.coords_s,
                          state.axisymmetric() ? radius_s : 0.0, s.dndx_r, q.dvol_r);
  fem::b_to_voigt(state, c.nnodes, c.el.label, s.dndx_r, r.n, radius_s, s.B_sr);
  volumetric_row(s.B_sr, static_cast<std::size_t>(c.nu), s.m_sr);
  q.dev_sr = phase_volume_change(c, s.m_sr, s.dndx_r, r.n, s.coords_s, s.du_s, s.r_sr);
  fem::global_derivatives({c.type.shape, state, c.np_nodes}, r.dn_dxi, r.weight, s.coords_w,
                          state.axisymmetric() ? radius_w : 0.0, s.dndx_r, q.dvol_rw);
  fem::b_to_voigt(state, c.np_nodes, c.el.label, s.dndx_r, r.n, radius_w, s.B_wr);
  volumetric_row(s.B_wr, static_cast<std::size_t>(c.np), s.m_wr);
  q.dev_wr = phase_volume_change(c, s.m_wr, s.dndx_r, r.n, s.coords_w, s.du_w, s.r_wr);
  if (q.red < 0) q.dev_sr = q.dev_wr = 0.0;
}

int point_kinematics(const element_call& c, bool reduced, uu_scratch& s, uu_point& q, umat_io& io) {
  const element_type_ty& type = c.type;
  const fem::nodal_displacements solid{c.el.coords, s.u_s, s.du_s}, water{c.el.coords, s.u_w, s.du_w};
  if (strain_at(c, q.pt, solid, io, q.solid) != fem::strain_ok) return fem::strain_cutback;
  if (q.solid.dvol < 0.0) return -1;
  fem::point_derivatives w{0.0, s.dndx_w};
  if (derivatives_at(c, q.pt, q.pt, water, w) != fem::strain_ok) return fem::strain_cutback;
  q.dvol_w = w.dvol;
  fem::b_to_voigt(fem::stress_state::of(type), c.np_nodes, c.el.label, s.dndx_w, q.pt.n,
                  radius_on(q.pt.n, s.coords_w, c.ndim), s.B_w);
  volumetric_row(s.B_s, static_cast<std::size_t>(c.nu), s.m_s);
  volumetric_row(s.B_w, static_cast<std::size_t>(c.np), s.m_w);
  if (c.step.nlgeom != 0) {
    // The strain chain's change per end volume, (V_end - V_start) / V_end, as V_end / V_start - 1
    // and its derivative, the law's measure.
    const double J = 1.0 / (1.0 - q.solid.volume_change);
    q.dev_s = J - 1.0;
    for (double& v : s.r_s) v *= J;
  } else {
    q.dev_s = dot(s.du_s, s.m_s);
    std::copy(s.m_s.begin(), s.m_s.end(), s.r_s.begin());
  }
  q.dev_w = phase_volume_change(c, s.m_w, s.dndx_w, q.pt.n, s.coords_w, s.du_w, s.r_w);
  if (reduced) reduced_kinematics(c, s, q);
  for (int k = 0; k < c.nnodes; ++k)
    for (int d = 0; d < c.ndim; ++d) {
      const std::size_t b = static_cast<std::size_t>(k * c.ndim + d);
      const double Nk = q.pt.n[static_cast<std::size_t>(k)];
      q.vs[d] += Nk * s.v_s[b];
      q.vw[d] += Nk * s.v_w[b];
      q.as[d] += Nk * s.a_s[b];
      q.aw[d] += Nk * s.a_w[b];
    }
  return fem::strain_ok;
}

// Pore pressure law p = p_old + a1 dev_s + a2 dev_w, a1 = Kw - Kw / n_law, a2 = -Kw; with a
// reduced rule on the reduced point's strains. c_p = dp / d(dev_s). The pressure stays where it
// is held.
struct pressure_law {
  double a2 = 0.0, c_p = 0.0, p_new = 0.0;
};

pressure_law pore_pressure(const uu_constants& k, const uu_point& q, bool reduced, double n, double p_old) {
  pressure_law law;
  law.p_new = p_old;
  if (k.pressure_fixed) return law;
  const double dv_s = reduced ? q.dev_sr : q.dev_s;
  const double dv_w = reduced ? q.dev_wr : q.dev_w;
  const double n_law = (n + dv_s) / (1.0 + dv_s);
  const double a1 = k.K_w - k.K_w / n_law;
  law.a2 = -k.K_w;
  law.p_new = p_old + a1 * dv_s + law.a2 * dv_w;
  law.c_p = a1 + k.K_w * (1.0 - n) * dv_s / ((n + dv_s) * (n + dv_s));
  return law;
}

// Porosities of a point: converged n, after the increment n_new, and dn/d(dev_s); the porosity
// n_ref and the volume V0 of the point's reference configuration.
struct uu_porosity {
  double n = 0.0, n_new = 0.0, dn_dev = 0.0, e_new = 0.0, n_ref = 0.0, V0 = 0.0;
};

// Effective stress and pore pressure in the momentum balances of the mixture and of the water.
void add_stress_terms(const element_call& c, uu_scratch& s, const uu_point& q, const umat_io& io,
                      const pressure_law& law, bool reduced) {
  const auto snu = static_cast<std::size_t>(c.nu), snw = static_cast<std::size_t>(c.np);
  const int ntens = c.type.ntens;
  const double dvol = q.solid.dvol;
  for (std::size_t j = 0; j < snu; ++j) {
    double sum = 0.0;
    for (int r = 0; r < ntens; ++r) sum += s.B_s[static_cast<std::size_t>(r) * snu + j] * io.stress[r];
    s.f_s[j] += sum * dvol;
  }
  for (int r = 0; r < ntens; ++r)
    for (int col = 0; col < ntens; ++col) {
      const double d = io.tangent[r][col] * dvol;
      if (d == 0.0) continue;
      add_dyad(s.Kss, snu, d, std::span<const double>(s.B_s.data() + static_cast<std::size_t>(r) * snu, snu),
               std::span<const double>(s.B_s.data() + static_cast<std::size_t>(col) * snu, snu));
    }
  const std::span<const double> ms_p = reduced ? s.m_sr : s.m_s;
  const std::span<const double> mw_p = reduced ? s.m_wr : s.m_w;
  const std::span<const double> rs_p = reduced ? s.r_sr : s.r_s, rw_p = reduced ? s.r_wr : s.r_w;
  const double dv_p = reduced ? q.dvol_r : dvol;
  const double dvw_p = reduced ? q.dvol_rw : q.dvol_w;
  for (std::size_t j = 0; j < snu; ++j) s.f_s[j] -= ms_p[j] * law.p_new * dv_p;
  add_dyad(s.Kss, snu, -law.c_p * dv_p, ms_p, rs_p);
  add_dyad(s.Ksw, snu, -law.a2 * dv_p, ms_p, rw_p);
  for (std::size_t j = 0; j < snw; ++j) s.f_w[j] -= mw_p[j] * law.p_new * dvw_p;
  add_dyad(s.Kws, snu, -law.c_p * dvw_p, mw_p, rs_p);
  add_dyad(s.Kww, snu, -law.a2 * dvw_p, mw_p, rw_p);
  if (c.step.nlgeom != 0) {
    // Each phase balanced on its configuration at the end of the increment: the terms of its
    // moving configuration, of the effective stress and the pore pressure in the mixture's
    // balance, of the pore pressure in the water's.
    const auto nt = static_cast<std::size_t>(ntens);
    const std::span<const double> effective(io.stress.data(), nt);
    voigt6 pressure{};
    for (std::size_t r = 0; r < 3; ++r) pressure[r] = -law.p_new;
    const std::span<const double> p_stress(pressure.data(), nt);
    add_current_configuration_stiffness(s.Kss, s.B_s, effective, ntens, dvol);
    add_current_configuration_stiffness(s.Kss, reduced ? s.B_sr : s.B_s, p_stress, ntens, dv_p);
    add_current_configuration_stiffness(s.Kww, reduced ? s.B_wr : s.B_w, p_stress, ntens, dvw_p);
  }
}

// Weight of the mixture and of the water (both into the body forces) and the inertia of both
// phases. The mixture's weight and the masses of grains and pore water are fixed: their mass per
// reference volume (the grains of the reference configuration and the water of its pores) times
// the reference volume V0, the same however the point deforms.
void add_weight_and_inertia(const element_call& c, const uu_constants& k, uu_scratch& s, const uu_point& q,
                            const uu_porosity& por) {
  const auto snu = static_cast<std::size_t>(c.nu);
  const std::span<const double> N = q.pt.n;
  const double rho_ref = (1.0 - por.n_ref) * k.rho_s + por.n_ref * k.rho_w;
  for (int a = 0; a < c.nnodes; ++a)
    for (int d = 0; d < c.ndim; ++d) {
      const std::size_t b = static_cast<std::size_t>(a * c.ndim + d);
      const double bc = c.el.bf_direction[static_cast<std::size_t>(d)];
      const double mixture = bc * N[a] * rho_ref * k.g * por.V0, water = bc * N[a] * k.rho_w * k.g * q.dvol_w;
      s.f_s[b] -= mixture;
      s.f_w[b] -= water;
      s.f_body[b] += mixture;
      s.f_body[snu + b] += water;
    }
  if (!k.dynamic) return;
  add_shape_product(s.Mss, c.nnodes, c.ndim, N, N, [&](int) { return (1.0 - por.n_ref) * k.rho_s * por.V0; });
  add_shape_product(s.Msw, c.nnodes, c.ndim, N, N, [&](int) { return por.n_ref * k.rho_w * por.V0; });
  add_shape_product(s.Mww, c.nnodes, c.ndim, N, N, [&](int) { return k.rho_w * q.dvol_w; });
}

// Darcy drag n (mu_w / k)(v_w - v_s) in the water balance, its porosity derivative and the drag
// damping. An explicit evaluation only sums the point's drag coefficient per direction into
// `lumped`, for the drag lumped as the mass (lump_drag).
void add_drag(const element_call& c, uu_scratch& s, const uu_point& q, const uu_porosity& por,
              const std::array<double, 3>& drag, std::array<double, 3>* lumped) {
  const auto snu = static_cast<std::size_t>(c.nu);
  const std::span<const double> N = q.pt.n;
  if (lumped) {
    for (std::size_t d = 0; d < static_cast<std::size_t>(c.ndim); ++d) (*lumped)[d] += por.n_new * drag[d] * q.dvol_w;
    return;
  }
  for (int a = 0; a < c.nnodes; ++a)
    for (int d = 0; d < c.ndim; ++d) {
      const std::size_t b = static_cast<std::size_t>(a * c.ndim + d);
      const double f = N[a] * drag[d] * (q.vw[d] - q.vs[d]) * q.dvol_w;
      if (f == 0.0) continue;
      s.f_w[b] += por.n_new * f;
      for (std::size_t j = 0; j < snu; ++j) s.Kws[b * snu + j] += por.dn_dev * f * s.r_s[j];
    }
  add_shape_product(s.Cws, c.nnodes, c.ndim, N, N, [&](int d) { return -por.n_new * drag[d] * q.dvol_w; });
  add_shape_product(s.Cww, c.nnodes, c.ndim, N, N, [&](int d) { return por.n_new * drag[d] * q.dvol_w; });
}

// The drag of an explicit evaluation, lumped as the solution procedure lumps the masses: every
// node takes an equal share of the element's drag coefficient (summed over the points, per
// direction) times its own relative velocity. The consistent shares of a quadratic element
// (negative at the corners of the 8-node quadrilateral) would drive the water of a corner along
// with the grains' relative motion instead of holding it back.
void lump_drag(const element_call& c, uu_scratch& s, const std::array<double, 3>& lumped) {
  const auto dim = static_cast<std::size_t>(c.ndim);
  const double share = 1.0 / static_cast<double>(c.nnodes);
  for (std::size_t a = 0; a < static_cast<std::size_t>(c.nnodes); ++a)
    for (std::size_t d = 0; d < dim; ++d) {
      const std::size_t b = a * dim + d;
      s.f_w[b] += share * lumped[d] * (s.v_w[b] - s.v_s[b]);
    }
}

// Wave speed (stored in the current record of point p) and the point's critical time increment
// of an explicit step: the least of the drag-damped, the wave and the diffusion limits.
struct explicit_point {
  int p = 0;
  double rho_mix = 0.0, length = 0.0, n_new = 0.0, drag = 0.0, perm = 0.0;  // drag and permeability along x
};

double explicit_point_time(const element_call& c, const uu_constants& k, const umat_io& io, const explicit_point& x) {
  const std::size_t pp = static_cast<std::size_t>(x.p);
  const secant_moduli sm = point_secant_moduli(c.mat, io, c.el.ip_conv[pp], c.type.ntens);
  const double G = sm.shear, Kb = sm.bulk;
  const double speed = std::sqrt((Kb - 2.0 * G / 3.0 + 2.0 * G + k.K_w) / x.rho_mix / c.step.dynamic.mass_scaling);
  set_svar(c.el.ip[pp], k.at_wave, speed);
  const double rho_e = (1.0 / x.n_new - 2.0) * k.rho_w + (1.0 - x.n_new) * k.rho_s;
  const double zeta = x.drag / rho_e;
  const double a = 4.0 * Kb / rho_e / (x.length * x.length);
  const double dt1 = (std::sqrt(zeta * zeta + 4.0 * a) - zeta) / a;
  const double dt2 = x.length / speed;
  const double dt3 = 0.5 * x.length * x.length / x.perm * (x.n_new / k.K_w + 1.0 / Kb) * k.mu_w;
  return std::min({dt1, dt2, dt3});
}

// Bound of the element's stable increment in an explicit step. The point estimates above take the
// wave of the grains and water locked with the water's own modulus; the pore water stiffens the
// mixture by K_w / n and the water phase alone carries a faster wave still, and one-point and
// axisymmetric lengths are no bound either. The solution procedure lumps each phase in equal shares
// (the grains' rows also carry the water's inertia through the coupling), so every frequency of
// the element is at most sqrt(R), R the largest absolute row sum of inv(M) K with the lumped
// masses: a row of the water, K_w / m_w; a row of the grains, (K_s - (m_c / m_w) K_w) / m_s. It
// bounds the frequencies of the mesh, and the increment is at most 2 / sqrt(R).
double lumped_increment_bound(const element_call& c, uu_scratch& s) {
  const auto snu = static_cast<std::size_t>(c.nu);
  if (snu == 0) return no_critical_time;
  const auto sum = [](std::span<const double> m) {
    double total = 0.0;
    for (const double x : m) total += x;
    return total;
  };
  const double scale = c.step.dynamic.mass_scaling / static_cast<double>(snu);
  const double m_s = scale * sum(s.Mss), m_c = scale * sum(s.Msw), m_w = scale * sum(s.Mww);
  if (!(m_s > 0.0) || !(m_w > 0.0)) return no_critical_time;
  const double carried = m_c / m_w;
  double bound = 0.0;
  for (std::size_t i = 0; i < snu; ++i) {
    double solid = 0.0, water = 0.0;
    for (std::size_t j = 0; j < snu; ++j) {
      const std::size_t ij = i * snu + j;
      solid += std::abs(s.Kss[ij] - carried * s.Kws[ij]) + std::abs(s.Ksw[ij] - carried * s.Kww[ij]);
      water += std::abs(s.Kws[ij]) + std::abs(s.Kww[ij]);
    }
    bound = std::max({bound, solid / m_s, water / m_w});
  }
  return bound > 0.0 ? 2.0 / std::sqrt(bound) : no_critical_time;
}

// Element matrices and right-hand side in block order from the phase blocks.
void assemble_blocks(const element_call& c, const uu_constants& k, uu_scratch& s) {
  const auto snu = static_cast<std::size_t>(c.nu), snd = static_cast<std::size_t>(c.ndof);
  for (std::size_t i = 0; i < snu; ++i)
    for (std::size_t j = 0; j < snu; ++j) {
      const std::size_t ij = i * snu + j;
      s.K[i * snd + j] = s.Kss[ij];
      s.K[i * snd + snu + j] = s.Ksw[ij];
      s.K[(snu + i) * snd + j] = s.Kws[ij];
      s.K[(snu + i) * snd + snu + j] = s.Kww[ij];
      if (k.rate_terms) {
        s.C[(snu + i) * snd + j] = s.Cws[ij];
        s.C[(snu + i) * snd + snu + j] = s.Cww[ij];
      }
      if (k.dynamic) {
        s.M[i * snd + j] = s.Mss[ij];
        s.M[i * snd + snu + j] = s.Msw[ij];
        s.M[(snu + i) * snd + snu + j] = s.Mww[ij];
      }
    }
  for (std::size_t i = 0; i < snu; ++i) {
    s.r[i] = -s.f_s[i];
    s.r[snu + i] = -s.f_w[i];
    if (k.dynamic) {
      s.vel[i] = -s.v_s[i];
      s.vel[snu + i] = -s.v_w[i];
      s.acc[i] = -s.a_s[i];
      s.acc[snu + i] = -s.a_w[i];
    }
  }
}

}  // namespace

void element_uu_saturated(const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const material_ty& mat = c.mat;
  const int ndim = c.ndim, ntens = type.ntens, ngp = type.ngp;
  const pressure_rule rule = pressure_rule_of(type.pressure_rule, type.shape);
  const bool reduced = rule.on();
  uu_scratch s(ndim, c.ndof, c.nnodes, ntens, mat.mechanical.nstatev);
  const std::size_t sdim = static_cast<std::size_t>(ndim);
  const uu_constants k = constants_of(c);

  uu_block_map(c.nnodes, c.np_nodes, ndim, s.map);
  split_phases(c, s, k.dynamic);
  const fem::shape_function_table& table = fem::shape_table(type.shape, c.nnodes, ngp);
  const fem::shape_function_table* red_table = reduced ? &fem::shape_table(rule.shape, c.nnodes, rule.ngp) : nullptr;

  double t_crit = 0.0, dvol = 0.0;
  std::array<double, 3> q_darcy{}, lumped_drag{};
  uu_point q;
  for (int p = 0; p < ngp; ++p) {
    const auto pp = static_cast<std::size_t>(p);
    q = uu_point{};
    q.solid = {0.0, s.dndx_s, s.B_s, {}, 0.0, s.r_s};
    q.pt = fem::point_at(table, p, el.coords);
    if (reduced) q.pr = reduced_point(rule, q.pt, el.coords, red_table, q.red);

    // Initial pore pressure in the first increment, converged state.
    integration_point_obj& conv = el.ip_conv[pp];
    if (k.very_first_inc)
      set_svar(conv, k.at_pressure,
               initial_pore_pressure(el, c.step, c.ie, reduced ? q.pr.x[sdim - 1] : q.pt.x[sdim - 1]));
    const double p_old = svar(conv, k.at_pressure);
    umat_io io = converged_point_io(c, p, s.statev);
    const double e = conv.void_ratio;

    const int kin = point_kinematics(c, reduced, s, q, io);
    dvol = q.solid.dvol;
    if (kin < 0) write_uu_error_file(c, s, dvol, q_darcy);
    if (kin != fem::strain_ok) {
      c.status = 1;
      return;
    }

    // Characteristic length of explicit steps.
    double length = 0.0;
    if (k.explicit_step) {
      double a_max = 0.0;
      for (int face = 1; face <= type.nfaces; ++face)
        a_max = std::max(a_max, fem::calc_face_area(type.shape, type.interpolation, face, ndim, s.coords_s));
      length = dvol / a_max;
    }

    // Porosity and permeability from the converged void ratio; drag coefficient mu_w / k per
    // direction (the weight of the water cancels from the drag). Strain, void ratio and
    // porosity after the increment; dn/d(dev_s).
    uu_porosity por;
    por.n = e / (1.0 + e);
    get_permeability(mat.permeability.kind, mat.permeability.props, mat.permeability.nprops, por.n, ndim, s.perm);
    std::array<double, 3> drag{};
    for (std::size_t d = 0; d < sdim; ++d) drag[d] = k.mu_w / s.perm[d * sdim + d];
    // The grains keep their volume: (1 - n) J constant, J = V / V0 of the total strain.
    const voigt6& dstrain = q.solid.dstrain;
    const bool finite = c.step.nlgeom != 0;
    const double j_old = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], finite);
    for (int i = 0; i < ntens; ++i) io.strain[i] += dstrain[i];
    const double j_new = volume_ratio(io.strain[0] + io.strain[1] + io.strain[2], finite);
    por.n_new = porosity_after(por.n, j_old, j_new);
    por.e_new = por.n_new / (1.0 - por.n_new);
    por.dn_dev = (1.0 - por.n) * j_old / (finite ? j_new : j_new * j_new);
    por.n_ref = 1.0 - (1.0 - por.n_new) * j_new;
    por.V0 = finite ? reference_volume_at(c, q.pt) : dvol;
    const pressure_law law = pore_pressure(k, q, reduced, por.n, p_old);
    const double rho_mix = (1.0 - por.n_new) * k.rho_s + por.n_new * k.rho_w;

    // Effective stress of the skeleton.
    io.dstrain = dstrain;
    io.rho = &rho_mix;
    io.length = &length;
    io.wave_speed =
        k.at_wave < static_cast<int>(conv.svars.size()) ? &conv.svars[static_cast<std::size_t>(k.at_wave)] : nullptr;
    material_master(io);
    if (io.cutback) {
      c.status = 1;
      return;
    }
    for (std::size_t d = 0; d < sdim; ++d) q_darcy[d] = por.n_new * (q.vw[d] - q.vs[d]);

    // Contributions of the point.
    add_stress_terms(c, s, q, io, law, reduced);
    add_weight_and_inertia(c, k, s, q, por);
    add_drag(c, s, q, por, drag, k.explicit_step ? &lumped_drag : nullptr);
    if (k.explicit_step)
      t_crit += explicit_point_time(c, k, io, {p, rho_mix, length, por.n_new, drag[0], s.perm[0]});
    else
      t_crit = no_critical_time;

    // Current state of the point.
    if (k.store_state) {
      integration_point_obj& cur = el.ip[pp];
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = por.e_new;
      for (int d = 0; d < ndim; ++d) set_svar(cur, d, q_darcy[static_cast<std::size_t>(d)]);
      if (!reduced || q.red >= 0) set_svar(cur, k.at_pressure, law.p_new);
    }
  }

  // Explicit evaluations: the weight of each phase is shared as the solution procedure lumps its
  // mass, in equal parts on the nodes, so that a free body falls rigidly. The consistent shares
  // of a quadratic or axisymmetric element (-1/12 at a corner of the 8-node quadrilateral, 1/3 at
  // a mid-side node) would pull each node at its own acceleration against its equal share.
  if (k.explicit_step) {
    const auto snu = static_cast<std::size_t>(c.nu);
    lump_body_force(s.f_s, s.f_body.subspan(0, snu), c.nnodes, ndim);
    lump_body_force(s.f_w, s.f_body.subspan(snu, snu), c.np_nodes, ndim);
    lump_drag(c, s, lumped_drag);
  }

  // Pressures of the points without a reduced point.
  if (reduced && ngp > 1) get_pore_pressure_gauss_points(el, rule, ngp, ndim);

  // Hourglass control of the one-point types.
  if (ngp == 1 && type.reduced) {
    const voigt6 dsig = stress_change(el.ip[0].stress, el.ip_conv[0], ntens);
    const std::span<const double> pos = q.pt.position();
    const fem::stress_state state = fem::stress_state::of(type);
    fem::add_hourglass_stiffness(mat, mat.anti_hourglass, {state, c.nnodes, q.pt.xi, q.pt.weight, s.coords_s, pos},
                                 std::span<const double>(dsig.data(), static_cast<std::size_t>(ntens)),
                                 std::span<const double>(q.solid.dstrain.data(), static_cast<std::size_t>(ntens)),
                                 {c.nu, s.u_s, s.Kss, s.f_s});
    fem::add_hourglass_stiffness_fluid(mat.anti_hourglass, {state, c.np_nodes, q.pt.xi, q.pt.weight, s.coords_w, pos},
                                       k.K_w, {c.np, s.u_w, s.Kww, s.f_w});
  }

  // Solution procedure, history vector, outputs in node-wise order.
  assemble_blocks(c, k, s);
  const auto snd = static_cast<std::size_t>(c.ndof);
  const std::span<const double> previous = coupled_previous_rhs(el, snd);
  solution_procedure_coupled(c.step, el.calculation, mat.mechanical, {s.K, s.C, s.M, s.r, previous, s.vel, s.acc},
                             {s.f_int, s.f_dyn, s.lhs, latest_history(el, snd)});
  el.dt_crit = t_crit / ngp;
  if (k.explicit_step) el.dt_crit = std::min(el.dt_crit, lumped_increment_bound(c, s));
  for (std::size_t i = 0; i < snd; ++i) {
    const std::size_t bi = static_cast<std::size_t>(s.map[i]);
    el.f_int[i] = s.f_int[bi];
    el.f_dyn[i] = s.f_dyn[bi];
    el.f_body[i] = s.f_body[bi];
    for (std::size_t j = 0; j < snd; ++j) el.lhs[i * snd + j] = s.lhs[bi * snd + static_cast<std::size_t>(s.map[j])];
  }

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs))
    write_uu_error_file(c, s, dvol, q_darcy);
}

}  // namespace radide
