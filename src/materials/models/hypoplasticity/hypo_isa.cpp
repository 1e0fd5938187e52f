/*
 * Advances stress, tangent and memory variables of one integration point over a strain increment.
 * hypoplasticity_isa unpacks props and statev, hands the constitutive stress to one of two
 * explicit integrators and stores the result only if it is free of NaN. A substep has a fixed
 * order: w.start makes the stress effective, update_hypoplasticity builds L, N and the factors,
 * update_isa turns them into a stiffness M and moves the intergranular strain,
 * update_cyclic_mobility reads that new strain, and w.finish restores total stress. The updates
 * read an old state and write a new one, and both must agree on entry.
 */
#include "materials/models/hypoplasticity/hypo_isa.h"

#include <algorithm>
#include <cmath>

#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"
#include "math/invariants.h"
#include "math/voigt.h"
#include "report/report.h"

namespace radide::hypo_isa {

namespace {

constexpr double sqrt2_3 = 0.8164965809277261;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double sqrt6 = 2.449489742783178;
constexpr int max_substeps = 50000;

// Statev positions (0-based) of the stored vectors and scalars.
constexpr std::size_t pos_void = 1 - 1, pos_pw = 2 - 1, pos_int_strain = 3 - 1, pos_back_strain = 9 - 1,
                      pos_cm_vector = 15 - 1, pos_chi = 30 - 1, pos_cm_factor = 31 - 1, pos_phantom = 57 - 1,
                      pos_stress = 63 - 1;

double macaulay(double x) { return std::max(x, 0.0); }

// The strain variants are used because the intergranular, back and cyclic-mobility vectors carry
// doubled shears.
voigt6 unit(const voigt6& v, int n) { return unit_voight_strain(v, n); }
double norm(const voigt6& v, int n) { return norm_voight_strain(v, n); }
double dot(const voigt6& a, const voigt6& b, int n) { return voight_double_contraction_strain(a, b, n); }

bool has_nan(const voigt6& sigma, const mat66& D, const state& s, int n) {
  bool nan = std::isnan(s.void_ratio) || std::isnan(s.pw) || std::isnan(s.chi_weight) || std::isnan(s.cm_factor);
  for (int i = 0; i < n; ++i) {
    nan = nan || std::isnan(sigma[i]) || std::isnan(s.int_strain[i]) || std::isnan(s.back_strain[i]) ||
          std::isnan(s.cm_vector[i]);
    for (int j = 0; j < n; ++j) nan = nan || std::isnan(D[i][j]);
  }
  return nan;
}

// Components from n on stay zero, so six-component formulas can take shorter vectors. Callers also
// scale a single vector by passing fb = 0.
voigt6 combine(const voigt6& a, double fa, const voigt6& b, double fb, int n) {
  voigt6 r{};
  for (int i = 0; i < n; ++i) r[i] = fa * a[i] + fb * b[i];
  return r;
}

}  // namespace

properties material_collect_properties(std::span<const double> props) {
  const auto prop = [&](int i) { return props[static_cast<std::size_t>(i - 1)]; };
  properties p;
  p.phi_c = prop(1);
  const double s = std::sin(p.phi_c);
  // With sin(phi_c) = 0.5 this gives M_c = 3 / 2.5 = 1.2, c_lode = 3 / 4.2 = 0.714 and a = 3.06.
  p.M_c = 6.0 * s / (3.0 - s);
  p.c_lode = 3.0 / (3.0 + p.M_c);
  p.K_w = prop(20);
  p.h_s = prop(2);
  p.n = prop(3);
  p.e_d0 = prop(4);
  p.e_c0 = prop(5);
  p.e_i0 = prop(6);
  p.alpha = prop(7);
  p.beta = prop(8);
  // R is the tenth parameter and m_R the ninth, against the order of the neighbouring lines.
  p.R = prop(10);
  p.m_R = prop(9);
  p.beta_h_max = prop(11);
  p.chi_0 = prop(12);
  p.chi_max = prop(13);
  p.c_chi = prop(14);
  p.c_a = prop(15);
  p.beta_h_min = prop(16);
  p.cm_bound = 1.0;
  p.a = sqrt3 * (3.0 - s) / (2.0 * 1.4142135623730951 * s);
  p.E_ph = prop(17);
  p.nu_ph = prop(18);
  p.p_min = prop(19);
  // An unknown method becomes 0, which matches no integrator case in hypoplasticity_isa and so
  // reaches its error branch.
  p.integration = valid_integration(prop(21)) ? static_cast<int>(prop(21)) : 0;
  return p;
}

bool valid_integration(double value) {
  // Truncation accepts 1.9 as 1 and 2.5 as 2, in step with the cast in
  // material_collect_properties; 0.9 becomes 0 and is refused.
  const double t = std::trunc(value);  // a non-number fails both comparisons
  return t == 1.0 || t == 2.0;
}

void check_material(std::span<const double> props) {
  // The size test comes first because a shorter list has no position 21 to read.
  if (props.size() >= static_cast<std::size_t>(nprops) && !valid_integration(props[21 - 1]))
    report_error(unknown_integration_message);
}

state state_variables_collect(std::span<const double> statev, int ntens) {
  state s;
  s.void_ratio = statev[pos_void];
  s.pw = statev[pos_pw];
  s.chi_weight = statev[pos_chi];
  s.cm_factor = statev[pos_cm_factor];
  for (int i = 0; i < ntens; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    s.int_strain[i] = statev[pos_int_strain + k];
    s.back_strain[i] = statev[pos_back_strain + k];
    s.cm_vector[i] = statev[pos_cm_vector + k];
  }
  return s;
}

void state_variables_to_statev(const state& s, std::span<double> statev, int ntens) {
  statev[pos_void] = s.void_ratio;
  statev[pos_pw] = s.pw;
  statev[pos_chi] = s.chi_weight;
  statev[pos_cm_factor] = s.cm_factor;
  for (int i = 0; i < ntens; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    statev[pos_int_strain + k] = s.int_strain[i];
    statev[pos_back_strain + k] = s.back_strain[i];
    statev[pos_cm_vector + k] = s.cm_vector[i];
  }
}

// Feeds the unit deviator d into J = tr(d^3), which lies between -1/sqrt(6) and 1/sqrt(6).
// Triaxial compression, d = (-2, 1, 1)/sqrt(6), gives sqrt6 * J = -1 and g = 2c / 2c = 1;
// extension gives +1 and g = 2c / 2 = c.
double getthetas(const voigt6& sigma, double c, int ntens) {
  voigt6 v{};
  for (int i = 0; i < ntens; ++i) v[i] = sigma[i];
  const voigt6 d = unit_voight_stress(voight_deviator(v, 6), 6);
  const double J = d[0] * d[0] * d[0] + d[1] * d[1] * d[1] + d[2] * d[2] * d[2] +
                   3.0 * d[0] * (d[3] * d[3] + d[4] * d[4]) + 3.0 * d[1] * (d[3] * d[3] + d[5] * d[5]) +
                   3.0 * d[2] * (d[4] * d[4] + d[5] * d[5]) + 6.0 * d[3] * d[4] * d[5];
  const double g = 2.0 * c / (1.0 + c + (1.0 - c) * sqrt6 * J);
  return std::min(1.0, std::max(c, g));
}

// Expects a compressive stress, so a negative trace t, because x is raised to the power p.n;
// w.start ensures this when p_min is positive. T is the stress over its trace, so its normal
// components sum to 1.
void update_hypoplasticity(const properties& p, const state& s, hypo_tensors& h, const voigt6& sigma, int ntens) {
  const int n = ntens;
  const double t = sigma[0] + sigma[1] + sigma[2];
  const double pm = -t / 3.0;
  voigt6 T{}, Tstar{};
  for (int i = 0; i < n; ++i) {
    T[i] = sigma[i] / t;
    Tstar[i] = T[i] - (i < 3 ? 1.0 / 3.0 : 0.0);
  }
  const voigt6 dev = voight_deviator(sigma, n);
  voigt6 scaled_dev{};
  // As |dev| = sqrt(2/3) q, the norm of this vector is q / (p M_c), which is 1 at the critical
  // stress ratio in compression.
  for (int i = 0; i < n; ++i) scaled_dev[i] = dev[i] / (pm * sqrt2_3 * p.M_c);
  const double eta = norm_voight_stress(scaled_dev, n);
  const double g = getthetas(dev, p.c_lode, n);
  // y is 1 on the hydrostatic axis and equals g once eta = g. With g = 0.7 and eta = 0.35 it is 1
  // - 0.5 * 0.3 = 0.85.
  const double y = 1.0 + (eta / g) * (g - 1.0);
  h.lode_factor = y;

  const double x = -t / p.h_s;
  const double decay = std::exp(-std::pow(x, p.n));
  const double ed = p.e_d0 * decay, ec = p.e_c0 * decay, ei = p.e_i0 * decay;
  double e = s.void_ratio;
  const double az = loose_state_factor(e, ei);
  const double a = p.a;
  const double fb = barotropy_factor(p.h_s, p.n, x, ei, a, std::pow(p.e_i0 / p.e_c0, p.beta), p.e_i0, p.e_d0, p.e_c0,
                                     p.alpha);
  const double X = s.cm_factor;
  const double fe0 = std::pow(ec / e, p.beta);
  // X fades out the effect of a dense state: at X = 1, fe cannot exceed 1 and fd cannot fall below
  // 1. With X = 0.5, fe0 = 1.4 becomes 1.2 and fd0 = 0.6 becomes 0.8. h.f_d keeps the uncorrected
  // value for update_cyclic_mobility.
  const double fe = fe0 - X * macaulay(fe0 - 1.0);
  const double fd0 = std::pow((e - ed) / (ec - ed), p.alpha);
  h.f_d = fd0;
  const double fd = fd0 + X * macaulay(1.0 - fd0);
  const double TT = norm_voight_stress(T, n);
  const double w = fb * fe / (TT * TT);
  h.L = mat66{};
  h.N = voigt6{};
  // The shear diagonal of L takes 0.5 because L multiplies strains with doubled shears.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      h.L[i][j] = w * az * ((i == j ? (i < 3 ? 1.0 : 0.5) : 0.0) * y * y + a * a * T[i] * T[j]);
    h.N[i] = w * az * fd * a * y * (T[i] + Tstar[i]);
  }
}

// Tries the whole substep as elastic and moves the back strain only if the trial strain reaches
// the locus. The elastic branch does not write s.back_strain, so s must equal old on entry.
void update_isa(const properties& p, state& s, const state& old, const hypo_tensors& hy, const voigt6& deps,
                const voigt6& eps_hat, const voigt6& eps_rate, double dt, int ntens, mat66& M) {
  const int n = ntens;
  const double R = p.R;
  const voigt6& h0 = old.int_strain;
  const voigt6& c0 = old.back_strain;
  const voigt6 htr = combine(h0, 1.0, deps, 1.0, n);
  double target = 1.0;
  M = mat66{};
  if (norm(combine(htr, 1.0, c0, -1.0, n), n) < R / 2.0) {
    s.int_strain = htr;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) M[i][j] = p.m_R * hy.L[i][j];
  } else {
    voigt6 nv = unit(combine(htr, 1.0, c0, -1.0, n), n);
    voigt6 d = combine(nv, R, h0, -1.0, n);
    // When h0 already sits at its image R * nv the difference has no direction, so nv takes its
    // place.
    if (norm(d, n) == 0.0) d = nv;
    d = unit(d, n);
    const voigt6 hhat = unit(h0, n);
    // Gives beta_h_max when d is parallel to the old strain and cm_factor is 0, and beta_h_min
    // when cm_factor is 1 or the two are perpendicular.
    const double beta_h =
        p.beta_h_min + (p.beta_h_max - p.beta_h_min) * (1.0 - old.cm_factor) * std::abs(dot(d, hhat, n));
    voigt6 ct{};
    for (int i = 0; i < n; ++i) ct[i] = R / 2.0 * eps_hat[i];
    const voigt6 dc = combine(ct, beta_h / R, c0, -beta_h / R, n);
    const double lambda = dot(nv, eps_rate, n) / (1.0 + dot(dc, nv, n));
    // eps_rate times dt is the substep strain, so kc and kh do not depend on the size of dtime.
    // With dtime = 0 the rate is zero, lambda vanishes and the back strain stays put.
    const double kc = lambda * (beta_h / R) * dt;
    // Closed form of the implicit step c = c0 + kc (ct - c); kc = 1 lands halfway to ct. The
    // strain h below is solved the same way against this new c, so c has to come first.
    voigt6 c = combine(c0, 1.0, combine(ct, 1.0, c0, -1.0, n), kc / (1.0 + kc), n);
    const double kh = lambda * dt / (R / 2.0);
    voigt6 h{};
    for (int i = 0; i < n; ++i) h[i] = h0[i] + (deps[i] - kh * (h0[i] - c[i])) / (1.0 + kh);
    nv = unit(combine(h, 1.0, c, -1.0, n), n);
    if (lambda != 0.0) {
      // Puts c back at exactly R/2 from h, which the two separate implicit solves do not
      // guarantee.
      c = combine(h, 1.0, nv, -R / 2.0, n);
      const double tol = 1e-6 * R;
      // Close to the bounding limit c is reset to length R/2 and h rebuilt from it, which keeps
      // |h| within R.
      if (dt != 0.0 && (norm(c, n) - R / 2.0 >= -tol || dot(c, eps_hat, n) - R / 2.0 >= -tol ||
                        norm(h, n) / R >= 1.0 - tol)) {
        const voigt6 chat = unit(c, n);
        for (int i = 0; i < n; ++i) c[i] = R / 2.0 * chat[i];
        nv = unit(combine(h, 1.0, c, -1.0, n), n);
        h = combine(c, 1.0, nv, R / 2.0, n);
      }
    }
    nv = unit(combine(h, 1.0, c, -1.0, n), n);
    s.int_strain = h;
    s.back_strain = c;
    // rho is 1 when h has reached R * nv, 0.5 at h = 0 and 0 at h = -R * nv. The clamp keeps
    // rounding from giving pow a negative base.
    const double rho = std::clamp(1.0 - norm(combine(nv, R, h, -1.0, n), n) / (2.0 * R), 0.0, 1.0);
    const double chi = p.chi_0 + (p.chi_max - p.chi_0) * s.chi_weight;
    const double rchi = std::pow(rho, chi);
    const double q = macaulay(dot(nv, eps_hat, n)) * rchi;
    // Runs from m_R after a reversal (q = 0) to 1 at full mobilisation; m_R = 5 and q = 0.5 give
    // 3.
    const double m = p.m_R + (1.0 - p.m_R) * q;
    // Halving the shears of eps_hat makes its product with deps equal |deps|, so M * deps contains
    // the nonlinear term N |deps| scaled by rchi.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) M[i][j] = m * (hy.L[i][j] + rchi * hy.N[i] * (j < 3 ? eps_hat[j] : 0.5 * eps_hat[j]));
    target = 1.0 - q;
  }
  // Moves chi_weight the fraction (c_chi / R) |deps| of the way to target, which is 1 in elastic
  // steps and falls to 0 as q reaches 1.
  s.chi_weight = old.chi_weight + (target - old.chi_weight) * (p.c_chi / R) * norm(deps, n);
}

// Must follow update_isa, since u comes from the new strain and back strain, and
// update_hypoplasticity, whose f_d and lode_factor set the threshold for xi.
void update_cyclic_mobility(const properties& p, state& s, const state& old, const hypo_tensors& hy,
                            const voigt6& sigma, const voigt6& deps, int ntens) {
  const int n = ntens;
  double pm = 0.0, q = 0.0;
  roscoe_pq(stress_voigt_to_tensor_r8(sigma, n), pm, q);
  const voigt6 u = unit(combine(s.int_strain, 1.0, s.back_strain, -1.0, n), n);
  const double xi = macaulay((q / pm) / (hy.f_d * p.M_c * hy.lode_factor) - 1.0);
  voigt6 cm = combine(old.cm_vector, 1.0, combine(u, p.cm_bound, old.cm_vector, -1.0, n), p.c_a * xi * norm(deps, n), n);
  if (norm(cm, n) >= p.cm_bound) cm = combine(u, p.cm_bound, u, 0.0, n);
  s.cm_vector = cm;
  // Nonzero only while u opposes the stored vector: a cm of 0.6 along the old direction gives 0
  // until the strain reverses and 0.6 just after.
  s.cm_factor = std::min(1.0, macaulay(-dot(cm, u, n)));
}

void enforce_pmin(voigt6& sigma, double p_min) {
  const double m = (sigma[0] + sigma[1] + sigma[2]) / 3.0;
  // Normal stresses (-0.3, -0.3, -0.6) have m = -0.4; with p_min = 1 each drops by 0.6 to (-0.9,
  // -0.9, -1.2), whose mean is -1.
  if (-m <= p_min)
    for (int i = 0; i < 3; ++i) sigma[i] = sigma[i] - m - p_min;
}

int substep_count(double norm_value, double size) {
  const double q = std::floor(norm_value / size);
  // Comes before the cast because converting NaN or infinity to int is undefined. Clamping as a
  // double also prevents overflow. A norm of 2.5e-6 with size 1e-6 gives 2, and zero strain gives
  // 1, so callers can divide by the count.
  if (!std::isfinite(q)) return -1;
  return static_cast<int>(std::clamp(q, 1.0, static_cast<double>(max_substeps)));
}

namespace {

// Work shared by the two integrators.
struct integration {
  const properties& p;
  int n;
  voigt6 eps_rate{};
  hypo_tensors hy;

  // Start of an (outer) substep: effective stress and the start floor; returns the floor flag.
  bool start(voigt6& sigma, const state& s) const {
    // A total stress of -150 with pw = 50 becomes -100 effective. finish subtracts the new pw
    // again, so the two calls must stay paired.
    if (p.K_w > 0.0)
      for (int i = 0; i < 3; ++i) sigma[i] += s.pw;
    // The flag is kept for finish, which leaves the void ratio unchanged if the floor acted at
    // either end of the substep.
    const bool floored = -(sigma[0] + sigma[1] + sigma[2]) <= 3.0 * p.p_min;
    if (floored) enforce_pmin(sigma, p.p_min);
    return floored;
  }

  // End of an (outer) substep of strain deps: pore water, end floor and void ratio.
  void finish(voigt6& sigma, mat66& M, const voigt6& deps, bool floored, state& s, const state& start_state) const {
    const double tr = deps[0] + deps[1] + deps[2];
    if (p.K_w > 0.0) {
      const double e0 = start_state.void_ratio;
      // Divides K_w by the porosity e0 / (1 + e0), so e0 = 1 gives 2 K_w. Compression has a
      // negative tr and raises pw; the same kw enters the normal block of the tangent.
      const double kw = p.K_w * (1.0 + e0) / e0;
      s.pw = start_state.pw - kw * tr;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) M[i][j] += kw;
        sigma[i] -= s.pw;
      }
    }
    if (-(sigma[0] + sigma[1] + sigma[2]) / 3.0 <= p.p_min)
      enforce_pmin(sigma, p.p_min);
    else if (!floored)
      s.void_ratio = start_state.void_ratio + (1.0 + start_state.void_ratio) * tr;
  }
};

}  // namespace

bool forward_euler(voigt6& sigma, mat66& D, const voigt6& dstran, double dtime, int ntens, state& s,
                   const properties& p) {
  const int n = ntens;
  const int ns = substep_count(norm(dstran, n), 1e-6);
  if (ns < 0) return false;
  integration w{p, n, {}, {}};
  if (dtime != 0.0) w.eps_rate = combine(dstran, 1.0 / dtime, dstran, 0.0, n);
  D = mat66{};
  const voigt6 deps = combine(dstran, 1.0 / ns, dstran, 0.0, n);
  const double dt = dtime / ns;
  const voigt6 eps_hat = unit(deps, n);
  mat66 M{};
  for (int k = 0; k < ns; ++k) {
    const bool floored = w.start(sigma, s);
    // Copied after w.start, so the tensors and the stress increment both refer to the effective,
    // floored stress.
    const voigt6 sigma0 = sigma;
    const state s0 = s;
    update_hypoplasticity(p, s0, w.hy, sigma0, n);
    update_isa(p, s, s0, w.hy, deps, eps_hat, w.eps_rate, dt, n, M);
    update_cyclic_mobility(p, s, s0, w.hy, sigma0, deps, n);
    for (int i = 0; i < n; ++i) {
      sigma[i] = sigma0[i];
      for (int j = 0; j < n; ++j) sigma[i] += M[i][j] * deps[j];
    }
    w.finish(sigma, M, deps, floored, s, s0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) D[i][j] += M[i][j] / ns;
  }
  return true;
}

// Holds L and N fixed over an outer substep while the memory variables advance in n2 finer ones. A
// strain norm of 1e-5 gives n1 = 2, a deps1 of 5e-6 and n2 = 2.
bool forward_euler_2(voigt6& sigma, mat66& D, const voigt6& dstran, double dtime, int ntens, state& s,
                     const properties& p) {
  const int n = ntens;
  const int n1 = substep_count(norm(dstran, n), 4e-6);
  if (n1 < 0) return false;
  const voigt6 deps1 = combine(dstran, 1.0 / n1, dstran, 0.0, n);
  const int n2 = substep_count(norm(deps1, n), 2e-6);
  if (n2 < 0) return false;
  integration w{p, n, {}, {}};
  if (dtime != 0.0) w.eps_rate = combine(dstran, 1.0 / dtime, dstran, 0.0, n);
  D = mat66{};
  const double dt2 = dtime / n1 / n2;
  const voigt6 deps2 = combine(deps1, 1.0 / n2, deps1, 0.0, n);
  const voigt6 eps_hat = unit(deps2, n);
  mat66 M{};
  for (int k = 0; k < n1; ++k) {
    const bool floored = w.start(sigma, s);
    const voigt6 sigma0 = sigma;
    state s0 = s;
    update_hypoplasticity(p, s0, w.hy, sigma0, n);
    for (int j = 0; j < n2; ++j) {
      update_isa(p, s, s0, w.hy, deps2, eps_hat, w.eps_rate, dt2, n, M);
      update_cyclic_mobility(p, s, s0, w.hy, sigma0, deps2, n);
      // The next inner pass starts from the updated memory. Void ratio and pw do not change in
      // this loop, so s0 still holds their outer start values for finish.
      s0 = s;
    }
    // The stiffness of the last inner substep acts on the whole outer strain deps1.
    for (int i = 0; i < n; ++i) {
      sigma[i] = sigma0[i];
      for (int j = 0; j < n; ++j) sigma[i] += M[i][j] * deps1[j];
    }
    w.finish(sigma, M, deps1, floored, s, s0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) D[i][j] += M[i][j] / n1;
  }
  return true;
}

void phantom_elasticity(const properties& p, int ntens, const voigt6& dstran, voigt6& sigma_ph, mat66& D_ph) {
  const double E = p.E_ph, nu = p.nu_ph;
  const double G = E / (2.0 * (1.0 + nu));
  const double lambda = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
  D_ph = mat66{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D_ph[i][j] = lambda;
    D_ph[i][i] += 2.0 * G;
  }
  // Shear strains are doubled, hence G and not 2G. With nu = 0.25, G and lambda are both 0.4 E and
  // the normal diagonal is 1.2 E.
  for (int i = 3; i < ntens; ++i) D_ph[i][i] = G;
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) sigma_ph[i] += D_ph[i][j] * dstran[j];
}

void hypoplasticity_isa(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
                        const std::array<double, 2>& /*time*/, double dtime, int ntens, int /*nstatv*/,
                        std::span<const double> props, int /*nprops*/, std::span<const double> /*coords*/,
                        int /*noel*/, int /*npt*/, int /*kstep*/, int /*kinc*/, bool& cutback) {
  const int n = ntens;
  mat66 D_ph{}, D_h{};
  voigt6 sigma_ph{}, sigma{};
  const properties p = material_collect_properties(props);
  state s = state_variables_collect(statev, n);
  // The stored stress leaves out the phantom part that the returned stress contains, so
  // integration continues from it and not from the argument.
  for (int i = 0; i < n; ++i) sigma[i] = statev[pos_stress + static_cast<std::size_t>(i)];
  if (norm_voight_stress(sigma, n) == 0.0) sigma = stress;  // first call of the point
  const voigt6 sigma0 = sigma;

  if (norm_voight_stress(sigma, n) == 0.0) {
    sigma = voigt6{};
  } else {
    bool counted = false;
    switch (p.integration) {
      case 1:
        counted = forward_euler(sigma, D_h, dstran, dtime, n, s, p);
        break;
      case 2:
        counted = forward_euler_2(sigma, D_h, dstran, dtime, n, s, p);
        break;
      default:
        report_error(unknown_integration_message);
    }
    if (!counted || has_nan(sigma, D_h, s, n)) {
      // The state stays as it came; the increment is cut back.
      stress = sigma0;
      ddsdde = mat66{};
      cutback = true;
      return;
    }
  }

  // sigma_ph starts from zero in each call, so the phantom stress covers this increment alone and
  // does not enter the stored constitutive stress.
  if (std::abs(sigma[0] + sigma[1] + sigma[2]) / 3.0 <= p.p_min && p.E_ph > 1e-12)
    phantom_elasticity(p, n, dstran, sigma_ph, D_ph);
  ddsdde = mat66{};
  for (int i = 0; i < n; ++i) {
    stress[i] = sigma_ph[i] + sigma[i];
    for (int j = 0; j < n; ++j) ddsdde[i][j] = D_ph[i][j] + D_h[i][j];
  }
  raise_diagonal_until_positive_determinant(ddsdde, n);

  state_variables_to_statev(s, statev, n);
  for (int i = 0; i < n; ++i) {
    statev[pos_phantom + static_cast<std::size_t>(i)] = sigma_ph[i];
    statev[pos_stress + static_cast<std::size_t>(i)] = sigma[i];
  }
}

}  // namespace radide::hypo_isa
