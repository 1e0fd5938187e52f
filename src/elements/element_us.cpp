#include "elements/element_us.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "elements/element_error_file.h"
#include "elements/point_kinematics.h"
#include "elements/point_state.h"
#include "elements/coupled_frame.h"
#include "elements/solution_procedure.h"
#include "elements/up_terms.h"
#include "elements/work_arena.h"
#include "fem/bmatrix.h"
#include "fem/face_geometry.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/kinematics.h"
#include "fem/shape_functions.h"
#include "materials/material_master.h"

namespace radide {

namespace {

// Critical time increment of an element that is not integrated explicitly.
constexpr double no_critical_time = 1.0e8;

// Work arrays of one evaluation, views into a buffer of the evaluating thread that grows to the
// largest element once and is reused afterwards. Only the sums and the copy of the state
// variables are cleared on entry: the other arrays are written in full before they are read, and
// the unsymmetric stiffness accumulator is cleared by the first point that needs it.
struct us_scratch {
  std::span<double> K_acc, K_sym, K, M;  // ndof x ndof, row-major (K_sym: upper triangle)
  std::span<double> f_int, f_body, f;
  std::span<double> B, DB;  // ntens x ndof, row-major
  std::span<double> dndx, statev;
  bool unsymmetric = false;  // K_acc holds a contribution

  us_scratch(int ndim, int ndof, int nnodes, int ntens, int nstatev) {
    const auto z = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    const std::size_t need =
        4 * z(ndof) * z(ndof) + 3 * z(ndof) + 2 * z(ntens) * z(ndof) + z(nnodes) * z(ndim) + z(nstatev);
    work_arena arena(need, 0, arena_start::as_left);
    const auto take = [&arena](std::size_t n) { return arena.take(n); };
    K_acc = take(z(ndof) * z(ndof));
    K_sym = take(z(ndof) * z(ndof));
    K = take(z(ndof) * z(ndof));
    M = take(z(ndof) * z(ndof));
    f_int = take(z(ndof));
    f_body = take(z(ndof));
    f = take(z(ndof));
    B = take(z(ntens) * z(ndof));
    DB = take(z(ntens) * z(ndof));
    dndx = take(z(nnodes) * z(ndim));
    statev = take(z(nstatev));
    for (const std::span<double> sum : {K_sym, M, f_int, f_body, statev}) std::fill(sum.begin(), sum.end(), 0.0);
  }

  // Clears K and f while they are not formed yet, so that an error file written then shows
  // them as zero.
  void clear_unformed(bool results_formed) {
    if (results_formed) return;
    std::fill(K.begin(), K.end(), 0.0);
    std::fill(f.begin(), f.end(), 0.0);
  }

  // The accumulator of a point's stiffness: the upper triangle of K_sym for a symmetric one,
  // K_acc (cleared on its first use) otherwise.
  double* stiffness_accumulator(bool symmetric) {
    if (symmetric) return K_sym.data();
    if (!unsymmetric) std::fill(K_acc.begin(), K_acc.end(), 0.0);
    unsymmetric = true;
    return K_acc.data();
  }

  // Entry (i, j) of the stiffness accumulated so far.
  double stiffness(std::size_t i, std::size_t j, std::size_t nd) const {
    const double sym = j >= i ? K_sym[i * nd + j] : K_sym[j * nd + i];
    return unsymmetric ? K_acc[i * nd + j] + sym : sym;
  }
};

// Per node, the entries of the strain-displacement matrix B (row-major, ntens x nd) that the
// element kinematics fills: in 3D the derivatives x, y, z of the node's shape function (column
// U1 has them in rows 11, 12, 13, U2 in 22, 12, 23, U3 in 33, 13, 23); in 2D x, y and the hoop
// term h (column U1: rows 11, 33, 12; U2: rows 22, 12), h being zero for plane types.
struct node_derivatives {
  std::array<std::array<double, 3>, fem::max_nodes> g;
};

template <int NDIM>
void take_node_derivatives(node_derivatives& d, const double* B, std::size_t nnodes) {
  const std::size_t nd = NDIM * nnodes;
  for (std::size_t a = 0; a < nnodes; ++a) {
    const std::size_t c = NDIM * a;
    d.g[a][0] = B[c];
    d.g[a][1] = B[nd + c + 1];
    d.g[a][2] = NDIM == 3 ? B[2 * nd + c + 2] : B[2 * nd + c];
  }
}

// Internal force B^T sigma dV of one point (the terms in the row order of B).
template <int NDIM>
void add_point_force(us_scratch& s, std::span<const double> sig, std::size_t nnodes, double dvol) {
  node_derivatives d;
  take_node_derivatives<NDIM>(d, s.B.data(), nnodes);
  double* f = s.f_int.data();
  for (std::size_t a = 0; a < nnodes; ++a) {
    const double x = d.g[a][0], y = d.g[a][1], z = d.g[a][2];
    double* fa = f + NDIM * a;
    if constexpr (NDIM == 3) {
      fa[0] += (x * sig[0] + y * sig[3] + z * sig[4]) * dvol;
      fa[1] += (y * sig[1] + x * sig[3] + z * sig[5]) * dvol;
      fa[2] += (z * sig[2] + x * sig[4] + y * sig[5]) * dvol;
    } else {
      fa[0] += (x * sig[0] + z * sig[2] + y * sig[3]) * dvol;
      fa[1] += (y * sig[1] + x * sig[3]) * dvol;
    }
  }
}

// Stiffness B^T D B dV of one point: DB = (D dV) B node by node, then row by row of K the
// combination of the rows of DB that the row's column of B selects, each product over the
// entries of B that can be non-zero.
template <int NDIM>
void add_point_stiffness(us_scratch& s, const mat66& D, std::size_t nnodes, double dvol) {
  constexpr int ntens = NDIM == 3 ? 6 : 4;
  const std::size_t nd = NDIM * nnodes;
  node_derivatives d;
  take_node_derivatives<NDIM>(d, s.B.data(), nnodes);
  double Dv[ntens][ntens];
  bool symmetric = true;
  for (int r = 0; r < ntens; ++r)
    for (int q = 0; q < ntens; ++q) {
      Dv[r][q] = D[r][q] * dvol;
      if (q > r && D[r][q] != D[q][r]) symmetric = false;
    }
  // DB, ntens x nd, row-major.
  double* DB = s.DB.data();
  for (std::size_t b = 0; b < nnodes; ++b) {
    const double x = d.g[b][0], y = d.g[b][1], z = d.g[b][2];
    const std::size_t c = NDIM * b;
    for (int r = 0; r < ntens; ++r) {
      const double* dr = Dv[r];
      double* db = DB + static_cast<std::size_t>(r) * nd + c;
      if constexpr (NDIM == 3) {
        db[0] = dr[0] * x + dr[3] * y + dr[4] * z;
        db[1] = dr[1] * y + dr[3] * x + dr[5] * z;
        db[2] = dr[2] * z + dr[4] * x + dr[5] * y;
      } else {
        db[0] = dr[0] * x + dr[2] * z + dr[3] * y;
        db[1] = dr[1] * y + dr[3] * x;
      }
    }
  }
  // A symmetric tangent gives a symmetric contribution: only the node blocks on and above the
  // diagonal are formed, in a separate accumulator that is mirrored once after the last point.
  double* K = s.stiffness_accumulator(symmetric);
  const auto row = [&](std::size_t r) { return DB + r * nd; };
  for (std::size_t a = 0; a < nnodes; ++a) {
    const double x = d.g[a][0], y = d.g[a][1], z = d.g[a][2];
    const std::size_t c0 = symmetric ? NDIM * a : 0;
    double* k0 = K + NDIM * a * nd;
    double* k1 = k0 + nd;
    if constexpr (NDIM == 3) {
      double* k2 = k1 + nd;
      const double *d0 = row(0), *d1 = row(1), *d2 = row(2), *d3 = row(3), *d4 = row(4), *d5 = row(5);
#pragma omp simd
      for (std::size_t c = c0; c < nd; ++c) {
        k0[c] += x * d0[c] + y * d3[c] + z * d4[c];
        k1[c] += y * d1[c] + x * d3[c] + z * d5[c];
        k2[c] += z * d2[c] + x * d4[c] + y * d5[c];
      }
    } else {
      const double *d0 = row(0), *d1 = row(1), *d2 = row(2), *d3 = row(3);
#pragma omp simd
      for (std::size_t c = c0; c < nd; ++c) {
        k0[c] += x * d0[c] + z * d2[c] + y * d3[c];
        k1[c] += y * d1[c] + x * d3[c];
      }
    }
  }
}

// Stress stiffness of one point under finite deformation: the change of the internal force
// B^T sigma dV as the configuration that B and dV belong to moves with the displacement,
// (grad N_a . sigma . grad N_b) dV on the diagonal of every node block, and in axisymmetry the
// hoop term sigma_33 (N_a / r)(N_b / r) dV on the radial one. Symmetric: node blocks on and above
// the diagonal only.
template <int NDIM>
void add_point_stress_stiffness(us_scratch& s, std::span<const double> sig, std::size_t nnodes, double dvol) {
  const std::size_t nd = NDIM * nnodes;
  node_derivatives d;
  take_node_derivatives<NDIM>(d, s.B.data(), nnodes);
  double* K = s.stiffness_accumulator(true);
  for (std::size_t a = 0; a < nnodes; ++a) {
    const double xa = d.g[a][0], ya = d.g[a][1], za = d.g[a][2];
    // sigma . grad N_a
    double t0, t1, t2 = 0.0;
    if constexpr (NDIM == 3) {
      t0 = sig[0] * xa + sig[3] * ya + sig[4] * za;
      t1 = sig[3] * xa + sig[1] * ya + sig[5] * za;
      t2 = sig[4] * xa + sig[5] * ya + sig[2] * za;
    } else {
      t0 = sig[0] * xa + sig[3] * ya;
      t1 = sig[3] * xa + sig[1] * ya;
    }
    for (std::size_t b = a; b < nnodes; ++b) {
      const double xb = d.g[b][0], yb = d.g[b][1], zb = d.g[b][2];
      double k = NDIM == 3 ? t0 * xb + t1 * yb + t2 * zb : t0 * xb + t1 * yb;
      k *= dvol;
      for (std::size_t i = 0; i < NDIM; ++i) K[(NDIM * a + i) * nd + NDIM * b + i] += k;
      if constexpr (NDIM == 2) K[(NDIM * a) * nd + NDIM * b] += sig[2] * za * zb * dvol;
    }
  }
}

void add_point_stress_stiffness(us_scratch& s, std::span<const double> stress, int ndim, int nnodes, double dvol) {
  const auto nn = static_cast<std::size_t>(nnodes);
  if (ndim == 3) add_point_stress_stiffness<3>(s, stress, nn, dvol);
  else add_point_stress_stiffness<2>(s, stress, nn, dvol);
}

// The two sums of a point for the element's dimension (2: 4 stress components, 3: 6).
void add_point_force(us_scratch& s, std::span<const double> stress, int ndim, int nnodes, double dvol) {
  const auto nn = static_cast<std::size_t>(nnodes);
  if (ndim == 3) add_point_force<3>(s, stress, nn, dvol);
  else add_point_force<2>(s, stress, nn, dvol);
}

void add_point_stiffness(us_scratch& s, const mat66& D, int ndim, int nnodes, double dvol) {
  const auto nn = static_cast<std::size_t>(nnodes);
  if (ndim == 3) add_point_stiffness<3>(s, D, nn, dvol);
  else add_point_stiffness<2>(s, D, nn, dvol);
}

// Body force of a point of mass m (weight m g along the element's direction, shared by N) and,
// when the evaluation needs it, its consistent mass N_a N_b m.
void add_weight_and_mass(us_scratch& s, const element_base_ty& el, std::span<const double> N, int ndim, double m,
                         bool with_mass) {
  const auto nn = N.size(), dim = static_cast<std::size_t>(ndim), nd = nn * dim;
  for (std::size_t a = 0; a < nn; ++a)
    for (std::size_t k = 0; k < dim; ++k) s.f_body[a * dim + k] += el.bf_direction[k] * N[a] * el.bf_magnitude * m;
  if (!with_mass) return;
  for (std::size_t a = 0; a < nn; ++a)
    for (std::size_t b = 0; b < nn; ++b) {
      const double mab = N[a] * N[b] * m;
      for (std::size_t i = 0; i < dim; ++i) s.M[(a * dim + i) * nd + (b * dim + i)] += mab;
    }
}

// Isotropic stiffness of bulk modulus Kb and shear modulus G (engineering shear strains).
mat66 isotropic_stiffness(double Kb, double G, int ntens) {
  mat66 D{};
  const double lambda = Kb - 2.0 * G / 3.0;
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) D[r][q] = lambda;
    D[r][r] += 2.0 * G;
  }
  for (int r = 3; r < ntens; ++r) D[r][r] = G;
  return D;
}

// Largest absolute row sum of the stiffness formed in the accumulators of s: an upper bound of
// its largest eigenvalue. The accumulators are cleared, so that no stiffness leaves an explicit
// evaluation.
double take_row_sum_bound(us_scratch& s, std::size_t nd) {
  double bound = 0.0;
  for (std::size_t i = 0; i < nd; ++i) {
    double row = 0.0;
    for (std::size_t j = 0; j < nd; ++j)
      row += std::abs(s.stiffness(i, j, nd));
    bound = std::max(bound, row);
  }
  std::fill(s.K_sym.begin(), s.K_sym.end(), 0.0);
  s.unsymmetric = false;
  return bound;
}

// Dumps the element's state into its error file and stops the run.
[[noreturn]] void write_element_error_file(displacement_element_variant variant, const element_call& c, us_scratch& s,
                                           bool results_formed, double dvol) {
  s.clear_unformed(results_formed);
  write_displacement_element_error_file(variant, c.el, {c.nnodes, c.ndof, dvol, s.f, s.K, s.M}, c.kstep, c.kinc,
                                        c.iter);
}

// Solid fraction 1 - n of a void ratio; a fraction outside (0, 5) is reported (an initial void
// ratio that was never defined) and used as it is.
double solid_fraction(double e0) {
  const double fraction = 1.0 - e0 / (e0 + 1.0);
  if (fraction <= 0.0 || fraction >= 5.0)
    std::fputs(" ERROR: initial void-ratio has not been defined\n        check statev(1) in SDVINI\n", stdout);
  return fraction;
}

// The solid (-SOLID types) and the porous-solid displacement elements: the same procedure,
// except that a porous solid derives its density from the void ratio of each point (the partial
// density of the grains at the end of the increment), updates the void ratio through that
// porosity and hands no explicit bulk-viscosity data to the material.
void displacement_element(displacement_element_variant variant, const element_call& c) {
  element_base_ty& el = c.el;
  const element_type_ty& type = c.type;
  const step_ty& step = c.step;
  const material_ty& mat = c.mat;
  const int ndim = c.ndim, ndof = c.ndof, nnodes = c.nnodes, ntens = type.ntens, ngp = type.ngp;
  const bool porous = variant == displacement_element_variant::porous_solid;
  const auto nd = static_cast<std::size_t>(ndof);

  const double rho_material = mat.density.empty() ? 0.0 : mat.density[0];
  // The element's copies of the step's flags: an instance integrated implicitly inside an
  // explicit step has its own.
  const calculation_ty& flags = el.calculation;
  const bool el_dynamic = flags.is_dynamic != 0;
  const bool el_explicit = flags.is_explicit != 0;
  const bool step_explicit = step.calculation.is_explicit != 0;
  const bool initial_pass = flags.dynamic_initial != 0 || flags.initial_pass != 0;
  us_scratch s(ndim, ndof, nnodes, ntens, mat.mechanical.nstatev);

  const fem::shape_function_table& table = fem::shape_table(type.shape, nnodes, ngp);
  double t_crit = 0.0;
  double mass = 0.0;  // scaled mass of the element in explicit evaluations
  const int mass_ngp = mass_rule_points(type);
  double mass_sum = 0.0, volume_sum = 0.0;  // the points' mass and reference volume
  fem::point_strain ps{0.0, s.dndx, s.B, {}};
  double& dvol = ps.dvol;
  const voigt6& dstrain = ps.dstrain;
  fem::element_point pt;

  for (int p = 0; p < ngp; ++p) {
    const auto pp = static_cast<std::size_t>(p);
    pt = fem::point_at(table, p, el.coords);
    const std::span<const double> N = pt.n;

    // The point's converged state.
    const integration_point_obj& conv = el.ip_conv[pp];
    umat_io io = converged_point_io(c, p, s.statev);
    const double e0 = conv.void_ratio;
    const double solid_old = porous ? solid_fraction(e0) : 1.0;

    ps.dstrain = {};
    if (strain_at(c, pt, io, ps) != fem::strain_ok) {
      c.status = 1;
      return;
    }
    if (dvol < 0.0) write_element_error_file(variant, c, s, false, dvol);

    // Characteristic length in explicit steps: point volume over the largest face area.
    double length = 0.0;
    if (step_explicit) {
      double a_max = 0.0;
      for (int face = 1; face <= type.nfaces; ++face)
        a_max = std::max(a_max, fem::calc_face_area(type.shape, type.interpolation, face, ndim, el.coords));
      length = dvol / a_max;
    }
    // Volume ratios J = V / V0 before and after the increment, from the total volumetric strain
    // (its exponential, the logarithmic strain, under finite deformation).
    const double volumetric_old = io.strain[0] + io.strain[1] + io.strain[2];
    for (int i = 0; i < ntens; ++i) io.strain[i] += dstrain[i];
    const double dvolumetric = dstrain[0] + dstrain[1] + dstrain[2];
    const double j_old = volume_ratio(volumetric_old, step.nlgeom != 0);
    const double j_new = volume_ratio(volumetric_old + dvolumetric, step.nlgeom != 0);
    // Porosity after the increment: the grains keep their volume, so the solid fraction falls as
    // the volume grows, (1 - n) J constant.
    const double n_new = porosity_after(1.0 - solid_old, j_old, j_new);
    // The point's density now, and its mass per reference volume: the grains' partial density of
    // the reference configuration for the porous solid. Weight and mass are that density times
    // the point's reference volume, so a fixed mass weighs the same however the point deforms.
    const double rho = porous ? rho_material * (1.0 - n_new) : rho_material;
    const double rho_ref = porous ? rho * j_new : rho_material;
    const double volume_ref = step.nlgeom != 0 ? reference_volume_at(c, pt) : dvol;
    const double mass_volume = rho_ref * volume_ref;

    io.dstrain = dstrain;
    if (!porous) {
      io.rho = &rho;
      io.length = &length;
      io.wave_speed = el_explicit && !conv.svars.empty() ? &conv.svars[0] : nullptr;
    }
    material_master(io);
    if (io.cutback) {
      c.status = 1;
      return;
    }

    // Internal force B^T sigma dV, stiffness B^T D B dV (not in explicit evaluations).
    add_point_force(s, io.stress, ndim, nnodes, dvol);
    if (!el_explicit && step.nlgeom != 0) {
      add_point_stiffness(s, fem::current_configuration_tangent(io.tangent, io.stress, ntens), ndim, nnodes, dvol);
      add_point_stress_stiffness(s, io.stress, ndim, nnodes, dvol);
    } else if (!el_explicit) {
      add_point_stiffness(s, io.tangent, ndim, nnodes, dvol);
    }
    // Body force and consistent mass, at this point when the element's rule integrates them;
    // otherwise the point's mass joins the element's mean density on the full rule below.
    if (mass_ngp == ngp) add_weight_and_mass(s, el, N, ndim, mass_volume, el_dynamic || el_explicit);
    mass_sum += mass_volume;
    volume_sum += volume_ref;

    integration_point_obj& cur = el.ip[pp];
    if (el_explicit) {
      const secant_moduli sm = point_secant_moduli(mat, io, conv, ntens);
      const double G = sm.shear, Kb = sm.bulk;
      const double c = std::sqrt(((Kb - 2.0 * G / 3.0) + 2.0 * G) / rho / step.dynamic.mass_scaling);
      if (!cur.svars.empty()) cur.svars[0] = c;
      t_crit += length / c;
      add_point_stiffness(s, isotropic_stiffness(Kb, G, ntens), ndim, nnodes, dvol);
      mass += mass_volume * step.dynamic.mass_scaling;
    } else {
      t_crit = no_critical_time;
    }

    if (!initial_pass) {
      store_point_state(cur, io, mat, ntens);
      cur.void_ratio = porous ? n_new / (1.0 - n_new) : e0 + (1.0 + e0) * dvolumetric;
    }
  }

  // A reduced rule: weight and mass of the element's mean density per reference volume on the
  // full rule of its shape, which integrates them (the stiffness keeps the reduced rule).
  if (mass_ngp != ngp && volume_sum > 0.0) {
    const double rho_mean = mass_sum / volume_sum;
    const fem::shape_function_table& full = fem::shape_table(type.shape, nnodes, mass_ngp);
    for (int q = 0; q < mass_ngp; ++q) {
      const fem::element_point mp = fem::point_at(full, q, el.coords);
      add_weight_and_mass(s, el, mp.n, ndim, rho_mean * reference_volume_at(c, mp), el_dynamic || el_explicit);
    }
  }

  // Explicit evaluations: the weight is shared as the solution procedure shares the mass, equally
  // among the nodes, so that a free body falls rigidly. The consistent shares of a quadratic
  // element (a tenth-node tetrahedron: -1/20 at the corners, 1/5 at the mid-side nodes) would pull
  // each node at its own acceleration against its equal share of the mass.
  if (el_explicit) lump_body_force({}, s.f_body, nnodes, ndim);

  // Explicit evaluations: the length-over-wave-speed sum is no stability bound for every shape
  // and Poisson's ratio (a plane mesh of squares at nu = 0.3 is unstable at it). The solution
  // procedure gives every node the same share m of the element's mass, so the element's highest
  // frequency is at most sqrt(R / m), R the largest row sum of the element's stiffness formed
  // with the points' secant moduli; it bounds the frequencies of the mesh, and the element's
  // increment is at most 2 / sqrt(R / m).
  if (el_explicit) {
    const double row_sum = take_row_sum_bound(s, nd);
    if (row_sum > 0.0 && mass > 0.0) t_crit = std::min(t_crit, 2.0 / std::sqrt(row_sum * nnodes / mass));
  }

  // Raw internal force, body force, stiffness and critical time of the element.
  for (std::size_t i = 0; i < nd; ++i) s.f[i] = s.f_int[i] - s.f_body[i];
  std::copy(s.f_body.begin(), s.f_body.end(), el.f_body.begin());
  for (std::size_t i = 0; i < nd; ++i)
    for (std::size_t j = 0; j < nd; ++j)
      s.K[i * nd + j] = s.stiffness(i, j, nd);
  el.dt_crit = t_crit;

  // Hourglass control of single-point reduced types.
  if (ngp == 1 && type.reduced) {
    const voigt6 dsig = stress_change(el.ip[0].stress, el.ip_conv[0], ntens);
    fem::add_hourglass_stiffness(
        mat, mat.anti_hourglass, {fem::stress_state::of(type), nnodes, pt.xi, pt.weight, el.coords, pt.position()},
        std::span<const double>(dsig.data(), static_cast<std::size_t>(ntens)),
        std::span<const double>(dstrain.data(), static_cast<std::size_t>(ntens)), {ndof, el.u, s.K, s.f});
  }

  const std::span<const double> previous = coupled_previous_rhs(el, nd);
  solution_procedure(step, el.calculation, mat.mechanical, {s.K, {}, s.M, s.f, previous, el.v, el.a},
                     {el.f_int, el.f_dyn, el.lhs, latest_history(el, nd)});

  if (any_nan(el.f_int) || any_nan(el.f_dyn) || any_nan(el.lhs)) write_element_error_file(variant, c, s, true, dvol);
}

}  // namespace

void element_us(const element_call& c) { displacement_element(displacement_element_variant::solid, c); }

void element_u(const element_call& c) { displacement_element(displacement_element_variant::porous_solid, c); }

}  // namespace radide
