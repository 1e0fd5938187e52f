// Elasticity, yield function, plastic variables, plastic increment, elasto-plastic tangent and
// back-stress reset of the modular SANISAND models (compression-positive tensors).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_tensor.h"
#include "math/tensor_ops.h"
#include "report/report.h"
#include "tools/fformat.h"

namespace radide::sanisand {

using namespace detail;

namespace {

constexpr double sqrt23 = 0.816496580927726;        // sqrt(2/3)
constexpr double three_sqrt32 = 3.674234614174767;  // 3 sqrt(3/2)
constexpr double sqrt6 = 2.449489742783178;

// Lode-angle interpolation g(cos3theta, c).
double lode_g(double cos3, double c) { return 2.0 * c / ((1.0 + c) - (1.0 - c) * cos3); }

}  // namespace

// ---- Shared pieces of the plastic variables ---------------------------------------------

double state_parameter_psi(const material_rec& mat, double e, double p) {
  // Void ratio minus that of the critical state line at p: positive is looser than critical,
  // negative denser. The absolute value keeps the power real if p is negative.
  return e - (mat.e0 - mat.lambda_c * std::pow(std::abs(p / mat.p_atm), mat.xi));
}

// With c = 1 this gives g = 1, b = 1 and c = 0, so the flow follows n. Otherwise g runs from 1 at
// cos3theta = 1 to c at cos3theta = -1.
lode_terms lode_terms_of(double cos3theta, double c) {
  lode_terms l;
  l.g = lode_g(cos3theta, c);
  l.b = 1.0 + 1.5 * ((1.0 - c) / c) * l.g * cos3theta;
  l.c = three_sqrt32 * ((1.0 - c) / c) * l.g;
  return l;
}

// For a unit deviator n the trace of n n is 1, so taking off a third of the identity keeps the
// result traceless.
mat33 deviatoric_flow(const mat33& n, const lode_terms& l) {
  return l.b * n - l.c * (matmul33(n, n) - delta_3x3 / 3.0);
}

// Size of a model surface along n. The caller picks the sign of x: n_d times the state parameter
// for the dilatancy surface, minus n_b times it for the bounding one. x = 0 gives the critical
// size: g = 1, m_c = 1.25 and m = 0.01 give 0.8165 * 1.24 = 1.012.
double image_size(const material_rec& mat, double g, double x) { return sqrt23 * (g * mat.m_c * std::exp(x) - mat.m); }

// ---- Elasticity -------------------------------------------------------------------------

void elasticity_construct(elasticity_rec& el, int ntens) {
  // The stiffness routines read ntens from the record, so this has to run before them.
  el.ntens = ntens;
  el.d_el = mat66{};
  el.c_el = mat3333{};
}

void elasticity_update_k_g(const traits& t, elasticity_rec& el, const material_rec& mat, double p, double e,
                           double p_min) {
  // Without the clamp the caller has to supply a non-negative p, as the square root below would
  // give NaN.
  const double pp = t.clamp_elastic_pressure ? std::max(p, p_min) : p;
  const double g = (2.97 - e) * (2.97 - e) * (mat.p_atm * mat.g0) / (1.0 + e) * std::sqrt(pp / mat.p_atm);
  el.g_shear = g;
  // Isotropic relation between K and G: nu = 0.3 gives K = 0.8667 / 0.4 = 2.167 G. It needs nu
  // below 0.5.
  el.k_bulk = g * ((1.0 + mat.nu) * 2.0 / 3.0) / (1.0 - 2.0 * mat.nu);
}

void elasticity_get_stiffness(const traits& t, elasticity_rec& el, const material_rec& mat, double p, double e,
                              double p_min) {
  elasticity_update_k_g(t, el, mat, p, e, p_min);
  const double g = el.g_shear, k = el.k_bulk;
  const int n = el.ntens;
  // One form is built from the moduli and the other converted from it, so c_el and d_el describe
  // the same stiffness on both ways.
  if (t.tensor_form_stiffness) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            const double ii = delta_3x3[i][j] * delta_3x3[a][b];
            el.c_el[i][j][a][b] = 2.0 * g * (idelta[i][j][a][b] - ii / 3.0) + k * ii;
          }
    el.d_el = stiffness_tensor_to_voigt_r8(el.c_el, n);
    return;
  }
  elasticity_voigt_stiffness(el);
  el.c_el = stiffness_voigt_to_tensor_r8(el.d_el, n);
}

// Uses the moduli already in the record and leaves c_el alone; a caller that needs the tensor form
// has to convert it afterwards.
void elasticity_voigt_stiffness(elasticity_rec& el) {
  const double g = el.g_shear, k = el.k_bulk;
  el.d_el = mat66{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) el.d_el[i][j] = i == j ? k + 4.0 / 3.0 * g : k - 2.0 / 3.0 * g;
  // G and not 2G, because Voigt shear strains are engineering strains.
  for (int i = 3; i < el.ntens; ++i) el.d_el[i][i] = g;
}

double yield_function(const mat33& sigma, const mat33& alpha, double m) {
  // The mean comes from the stress itself, not from a floored state pressure. The result is a
  // stress, negative inside the surface: at p = 100 and m = 0.01 the radius is 0.816.
  const double p = trace_33_r8(sigma) / 3.0;
  return scaled_frobenius_norm(sigma - p * delta_3x3 - p * alpha) - sqrt23 * p * m;
}

// ---- Plastic variables ------------------------------------------------------------------

void get_plastic_variables(const traits& t, const controls_rec& ctrl, const material_rec& mat,
                           const elasticity_rec& el, const state_rec& s, plasticity_rec& pl) {
  const double tol = ctrl.tol_small;
  const double p = s.p;
  const mat33& sig = s.stress;
  const mat33& alpha = s.alpha;
  const double c = mat.c;

  // pn is the true mean of the stress, while s.p may have been raised to the minimum pressure. The
  // deviator is taken with pn, the division done with p.
  const double pn = mean_p(sig);
  const mat33 r = (sig - pn * delta_3x3) / p;
  // n stays zero when the mean stress nearly vanishes, and is left unscaled when the distance from
  // the back-stress is too small to divide by.
  pl.n = mat33{};
  if (std::abs(pn) > tol) {
    const mat33 x = sig - pn * delta_3x3 - pn * alpha;
    const double nx = norm(x);
    pl.n = nx > tol ? x / nx : x;
  }
  const mat33& n = pl.n;
  pl.n_squared = matmul33(n, n);
  const double tr_n3 = trace(matmul33(pl.n_squared, n));
  // Rounding can push the value just past 1, which would make the acos of the memory branch NaN.
  pl.cos3theta = std::clamp(sqrt6 * tr_n3, -1.0, 1.0);
  const lode_terms lode = lode_terms_of(pl.cos3theta, c);
  const double g = lode.g;
  pl.g_theta = g;
  pl.b_coef = lode.b;
  pl.c_coef = lode.c;
  pl.r_flow_bc = deviatoric_flow(n, lode);

  const double psi = state_parameter_psi(mat, s.e, p);
  pl.psi = psi;
  double sp = psi;
  if (t.sp == state_parameter::zeta) {
    // Unit deviatoric flow m; a zero R' gives a zero direction (A = 0).
    const double nr = norm(pl.r_flow_bc);
    pl.r_flow_unit = nr > 0.0 ? pl.r_flow_bc / nr : mat33{};
    pl.fabric_a = ddot(s.fabric, pl.r_flow_unit);
    // Fabric aligned with the flow (A = 1) leaves psi as it is. With A = 0.5 and e_a = 0.1 zeta is
    // psi + 0.05, so the sand acts as if looser.
    pl.zeta = psi - mat.e_a * (pl.fabric_a - 1.0);
    sp = pl.zeta;
  }
  const double ad_theta = image_size(mat, g, mat.n_d * sp);
  // With MB formulation 0 the bounding surface of loose sand shrinks below the critical size;
  // otherwise the Macaulay bracket stops it there. For n_b * sp = 0.15 the exponentials are 0.861
  // and 1.
  const double ab_theta = (t.bounding == bounding_image::mb_switch && ctrl.mb_formulation == 0)
                              ? image_size(mat, g, -mat.n_b * sp)
                              : image_size(mat, g, mat.n_b * macaulay(-sp));
  pl.alpha_b = ab_theta * n;
  pl.d_alpha_b = pl.alpha_b - alpha;
  pl.d_alpha_d = ad_theta * n - alpha;

  const double sqrt_pr = std::sqrt(p / mat.p_atm);
  double f_ms = 1.0;
  if (t.b0 == b0_form::memory) {
    // Semifluidisation factor, size of the bounding surface along n and its opposite, memory
    // surface image and memory factor.
    pl.p_ratio_sf = p / mat.p_sf;
    pl.f_sf = mat.r_sf + std::pow(1.0 - macaulay(1.0 - p / mat.p_sf), mat.k_sf * s.x_sf);
    // Adding pi to the Lode angle turns the direction round, so this is -cos3theta: 1 becomes -1
    // and g changes from 1 to c.
    const double cos3_opp = std::cos(3.0 * (std::acos(pl.cos3theta) / 3.0 + M_PI));
    const double ab_opp = image_size(mat, lode_g(cos3_opp, c), -mat.n_b * psi);
    pl.b_ref = ddot(pl.alpha_b + ab_opp * n, n);
    pl.alpha_m_image = s.alpha_m + sqrt23 * s.m_m * n;
    pl.b_m = ddot(pl.alpha_m_image - alpha, n);
    // The memory image lies behind the back-stress here. Moving it onto alpha makes the distance
    // zero and keeps a negative base out of the power below.
    if (pl.b_m < 0.0) {
      pl.b_m = 0.0;
      pl.alpha_m_image = alpha;
    }
    if (pl.b_ref == 0.0) {
      f_ms = 1e10;
    } else {
      const double ex = mat.h_ms / (std::pow(norm(s.alpha_ini), mat.n_ms) + mat.c_ms) *
                        std::pow(pl.b_m / pl.b_ref, mat.k_ms);
      // The cap keeps the exponential finite in double precision.
      f_ms = std::exp(std::min(ex, 300.0));
    }
    pl.f_ms = f_ms;
  }

  switch (t.b0) {
    case b0_form::linear_void: pl.b0 = mat.g0 * mat.h0 * (1.0 - mat.c_h * s.e) / sqrt_pr; break;
    case b0_form::fabric_exp:
      pl.b0 = mat.g0 * mat.h0 * std::exp(mat.k_h * pl.fabric_a) * (1.0 / s.e - mat.c_h) * (1.0 / s.e - mat.c_h) /
              sqrt_pr;
      break;
    case b0_form::memory:
      pl.b0 = mat.g0 * mat.h0 * pl.f_sf * (1.0 - mat.c_h * s.e) * std::pow(g, -mat.n_g) / sqrt_pr;
      break;
  }
  // Distance travelled since the last reversal, measured along n. It is zero just after a reset of
  // alpha_ini, and the 1e10 below then makes the response almost elastic.
  const double x_h = ddot(alpha - s.alpha_ini, n);
  switch (t.hardening) {
    case hardening_form::signed_xh: pl.h = std::abs(x_h) >= tol ? pl.b0 / x_h : 1e10; break;
    // A negative distance counts as a fresh reversal here, while the signed forms let h become
    // negative.
    case hardening_form::macaulay_xh: pl.h = macaulay(x_h) >= tol ? pl.b0 / macaulay(x_h) : 1e10; break;
    case hardening_form::memory: pl.h = std::abs(x_h) >= tol ? pl.b0 / x_h * f_ms : 1e10; break;
  }
  switch (t.a_d) {
    case dilatancy_form::fabric_z: pl.a_d = mat.a0 * (1.0 + macaulay(ddot(s.fabric, n))); break;
    case dilatancy_form::constant: pl.a_d = mat.a0; break;
    case dilatancy_form::memory:
      pl.a_d = mat.a0 * pl.f_sf * (1.0 + macaulay(ddot(s.fabric, n))) * std::pow(g, -mat.n_g);
      break;
  }
  const double dd_n = ddot(pl.d_alpha_d, n);
  // Positive d is contraction, which holds while alpha lies inside the dilatancy surface along n;
  // negative d is dilation.
  pl.d = pl.a_d * dd_n;
  if (t.d_cut == dilatancy_cut::low_pressure) {
    // Damps the dilatancy smoothly towards zero pressure: the divisor is 2 at p = 1.05 and about
    // 2070 at p = 0. p enters unscaled.
    if (p < 0.05 * mat.p_atm) pl.d /= 1.0 + std::exp(7.6349 - 7.2713 * p);
  } else if (psi > 0.0 && dd_n < 0.0) {
    // Sand looser than critical is not allowed to dilate.
    pl.d = 0.0;
  }
  // Turns negative, which is softening, once alpha has passed the bounding surface while h is
  // positive.
  pl.k_p = 2.0 / 3.0 * p * pl.h * ddot(pl.d_alpha_b, n);

  if (t.flow == flow_form::blended) {
    const double na = norm(alpha);
    double w = 1.0;
    if (na != 0.0) {
      const mat33 n_a = alpha / na;
      double c_a = sqrt6 * trace(matmul33(matmul33(n_a, n_a), n_a));
      if (std::abs(c_a) > 1.0) c_a = c_a > 0.0 ? 1.0 : -1.0;
      const double ab_a = image_size(mat, lode_g(c_a, c), -mat.n_b * psi);
      // The weight falls from 1 at zero back-stress to 0 at the bounding size. Half way w = 0.5,
      // so the flow is 0.75 of the Lode-dependent direction and 0.25 of n.
      w = macaulay(ab_a - na) / ab_a;
    }
    pl.b_ratio_alpha = w;
    const double nbc = norm(pl.r_flow_bc);
    pl.r_flow_dev = nbc > 0.0 ? (1.0 - w * w) * (pl.r_flow_bc / nbc) + (w * w) * n : (w * w) * n;
    // alpha_m_image is filled only in the b0_form::memory block above, so blended flow needs that
    // trait as well.
    pl.b_bm = ddot(pl.alpha_b - pl.alpha_m_image, n);
    const double q = std::sqrt(1.5) * (s.m_m / mat.b_ms) * macaulay(-pl.d);
    // With h = 100 and q = 10 the three cases give 90, 55 and 50. q is zero unless the sand
    // dilates.
    pl.h_m = pl.b_bm < 0.0 ? pl.h - q : pl.b_bm > 0.0 ? (pl.h + q) / 2.0 : pl.h / 2.0;
  } else {
    pl.r_flow_dev = pl.r_flow_bc;
  }
  pl.r_flow = pl.r_flow_dev + (pl.d / 3.0) * delta_3x3;

  const double G = el.g_shear, K = el.k_bulk;
  switch (t.denominator) {
    case denominator_form::full:
      // The bracket is n : R_dev for a unit n; the two_g form takes that product as 1.
      pl.l_denom = pl.k_p + 2.0 * G * (pl.b_coef - pl.c_coef * tr_n3) - K * pl.d * ddot(n, r);
      break;
    case denominator_form::two_g: pl.l_denom = pl.k_p + 2.0 * G - K * pl.d * ddot(n, r); break;
    // get_plastic_increment forms the denominator itself, so l_denom is not set here.
    case denominator_form::in_increment: break;
  }
}

// ---- Plastic increment ------------------------------------------------------------------

namespace {

// Stress ratio 3 dev(x)/tr(x) of a stress with its own mean stress.
mat33 stress_ratio(const mat33& x) { return 3.0 * dev(x) / trace(x); }

}  // namespace

// pl must hold the plastic variables of the same state s. s0 is read only in the unloading branch,
// as the base of the stress ratio change.
void get_plastic_increment(const traits& t, const mat33& dstrain, const controls_rec& ctrl, const material_rec& mat,
                           const elasticity_rec& el, plasticity_rec& pl, const state_rec& s, const state_rec& s0,
                           state_inc& ds) {
  const double tol = ctrl.tol_small;
  const double G = el.g_shear, K = el.k_bulk;
  const mat33 r = dev(s.stress) / s.p;
  const mat33 dsig_e = contract_3333_33_r8(el.c_el, dstrain);
  const mat33& n = pl.n;

  mat33 er{};  // E : R
  double L = 0.0;
  if (t.denominator == denominator_form::in_increment) {
    pl.df_dsigma = n - (ddot(n, r) / 3.0) * delta_3x3;
    er = contract_3333_33_r8(el.c_el, pl.r_flow);
    pl.l_denom = pl.k_p + ddot(pl.df_dsigma, er);
  }
  if (std::abs(pl.l_denom) < tol) {
    // A vanishing denominator gives a zero increment, without even the elastic stress. The memory
    // members are cleared only for the models that use them.
    if (t.memory_increments) {
      ds = state_inc{};
    } else {
      ds.stress = ds.alpha = ds.fabric = mat33{};
    }
    return;
  }
  if (t.denominator == denominator_form::in_increment) {
    L = ddot(pl.df_dsigma, dsig_e) / pl.l_denom;
  } else {
    const double ev = trace(dstrain);
    const mat33 de = dstrain - (ev / 3.0) * delta_3x3;
    L = (2.0 * G * ddot(n, de) - K * ddot(n, r) * ev) / pl.l_denom;
    er = 2.0 * G * pl.r_flow_dev + (K * pl.d) * delta_3x3;
  }
  pl.lambda_p = L;

  // Clear unloading is elastic: alpha moves with the stress ratio, so the yield surface is carried
  // along. A slightly negative L passes on, and the bracket below makes its plastic part zero
  // while alpha stays put.
  if (L < -t.unload_tolerance) {
    pl.lambda_p = 0.0;
    pl.dsigma_p = mat33{};
    ds.stress = dsig_e;
    ds.fabric = mat33{};
    ds.alpha = stress_ratio(s0.stress + dsig_e) - stress_ratio(s0.stress);
    if (t.memory_increments) {
      ds.alpha_m = ds.alpha;
      ds.m_m = 0.0;
      ds.x_sf = 0.0;
    }
    return;
  }
  const double lp = macaulay(L);
  pl.dsigma_p = lp * er;
  ds.stress = dsig_e - pl.dsigma_p;
  ds.alpha = (2.0 / 3.0 * lp * pl.h) * pl.d_alpha_b;
  if (t.fabric_law_f) {
    // Growth stops when the fabric reaches the unit flow direction divided by k_f.
    ds.fabric = (lp * mat.c_f * std::exp(pl.fabric_a)) * (pl.r_flow_unit - mat.k_f * s.fabric);
  } else {
    // Changes only while the sand dilates (d < 0), and saturates at -z_max n.
    ds.fabric = (-mat.c_z * lp * macaulay(-pl.d)) * (mat.z_max * n + s.fabric);
  }
  if (t.memory_increments) {
    ds.alpha_m = (2.0 / 3.0 * lp * pl.h_m) * (pl.alpha_b - pl.alpha_m_image);
    ds.m_m = lp * (sqrt23 * mat.z_ms * pl.h_m * macaulay(pl.b_bm) -
                   (s.m_m / mat.b_ms) * std::abs(pl.b_bm) * macaulay(-pl.d));
    // Grows only below the pressure p_sf and slows as x_sf nears 1; volumetric strain of either
    // sign makes it decay.
    ds.x_sf = lp * mat.c_sf * macaulay(1.0 - pl.p_ratio_sf) * std::pow(1.0 - s.x_sf, mat.n_sf) -
              std::abs(trace(dstrain)) * s.x_sf * mat.d_sf;
  }
}

// ---- Tangent ----------------------------------------------------------------------------

void get_tangent_stiffness(const traits& t, const material_rec& mat, const controls_rec& ctrl, const state_rec& s,
                           const plasticity_rec& pl, const elasticity_rec& el, int ntens, mat66& ddsdde) {
  ddsdde = mat66{};
  const auto elastic_at_state = [&] {
    elasticity_rec local;
    elasticity_construct(local, ntens);
    elasticity_get_stiffness(t, local, mat, s.p, s.e, ctrl.min_pressure);
    ddsdde = local.d_el;
  };
  // Comes before the JACOBI choice, so at low pressure the matrix is elastic whatever JACOBI says.
  // The trait decides whether its moduli are those of s or those already in el.
  if (s.p <= 0.05 * mat.p_atm && t.low_pressure != low_pressure_tangent::none) {
    if (t.low_pressure == low_pressure_tangent::state)
      elastic_at_state();
    else
      ddsdde = el.d_el;
    return;
  }
  // pl is not read on this way, so a caller may pass an empty record.
  if (ctrl.jacobi == 1) {
    elastic_at_state();
    return;
  }
  // Without plastic loading or a usable denominator the elastic matrix is returned.
  if (ctrl.jacobi != 2 || std::abs(pl.l_denom) < ctrl.tol_small || pl.lambda_p <= 0.0) {
    ddsdde = el.d_el;
    return;
  }
  const double G = el.g_shear, K = el.k_bulk;
  mat33 er, qe;
  // df_dsigma is not set by get_plastic_variables, so the tensor form needs the plastic increment
  // to have been computed first.
  if (t.tangent_from_tensors) {
    er = contract_3333_33_r8(el.c_el, pl.r_flow);
    qe = contract_3333_33_r8(el.c_el, pl.df_dsigma);
  } else {
    const mat33 r = dev(s.stress) / s.p;
    qe = 2.0 * G * dev(pl.n) - (K * ddot(pl.n, r)) * delta_3x3;
    er = 2.0 * G * (pl.b_coef * pl.n - pl.c_coef * (pl.n_squared - delta_3x3 / 3.0)) + (K * pl.d) * delta_3x3;
  }
  const mat66 v = stiffness_tensor_to_voigt_r8(outer_mat33_mat33_r8(er, qe), ntens);
  // Elastic stiffness less (E:R)(Q:E) / l_denom. It is unsymmetric in general, as flow and loading
  // directions differ.
  for (int i = 0; i < ntens; ++i)
    for (int j = 0; j < ntens; ++j) ddsdde[i][j] = el.d_el[i][j] - v[i][j] / pl.l_denom;
}

// ---- Back-stress reset ------------------------------------------------------------------

void write_unknown_update_alpha(const traits& t, int value) {
  // Only prints; stopping the run is left to the caller's report_error.
  std::string block = " \n ERROR\n Sanisand-2, update_alpha_ini: unknown method\n";
  if (t.error_block_with_value) block += " ... got ctrl%update_alpha =  " + ff::list(static_cast<std::int32_t>(value)) + "\n";
  block += " \n";
  std::fputs(block.c_str(), stdout);  // one call: blocks of several threads do not mix
  std::fflush(stdout);
}

// Methods 1 and 3 test against the stress measured from the back-stress, method 2 against the
// given load direction. Only method 1 scales the direction to unit length, which matters when the
// threshold is not zero.
void update_alpha_ini(const traits& t, const mat33& sigma, const mat33& load_direction, const mat33& alpha,
                      mat33& alpha_ini, const controls_rec& ctrl) {
  mat33 x{};
  switch (ctrl.update_alpha) {
    case 1: {
      const double p = mean_p(sigma);
      if (std::abs(p) > ctrl.tol_small) {
        x = sigma - p * delta_3x3 - p * alpha;
        const double nx = scaled_frobenius_norm(x);
        if (nx > ctrl.tol_small) x = x / nx;
      }
      break;
    }
    case 2: x = load_direction; break;
    case 3: {
      const double p = mean_p(sigma);
      x = sigma - p * (alpha + delta_3x3);
      break;
    }
    default:
      write_unknown_update_alpha(t, ctrl.update_alpha);
      report_error("Unknown method UPDATE_ALPHA = " + std::to_string(ctrl.update_alpha) + " of the model " +
                   t.keyword + " (valid are 1, 2 and 3).");
  }
  // A negative product means that loading now runs against the path since the last reversal. With
  // a threshold of 0, a distance of 0.1 along a direction of -1 gives -0.1 and resets alpha_ini,
  // after which the hardening distance starts again from zero.
  if (ddot(alpha - alpha_ini, x) < t.reset_threshold) alpha_ini = alpha;
}

}  // namespace radide::sanisand
