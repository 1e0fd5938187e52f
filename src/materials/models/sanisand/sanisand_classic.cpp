// The classic SANISAND model: parameters, the call with its fixed-size sub-stepping, and the
// plastic corrector of a sub-step (compression-positive tensors inside).
#include "materials/models/sanisand/sanisand_classic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "database/material.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/sanisand/sanisand_tensor.h"
#include "math/determinants_inverse.h"
#include "math/tensor_ops.h"
#include "report/report.h"

namespace radide::sanisand {

using namespace detail;

namespace {

constexpr double sqrt23 = 0.816496580927726;  // sqrt(2/3)
constexpr double substep_strain = 1e-6;       // strain norm of one sub-step
constexpr double max_substeps = 1e5;          // more sub-steps: the increment is cut back
constexpr double yield_tol = 1e-12;           // f above: plastic
constexpr int max_applications = 51;          // repeated plastic corrections of one sub-step

// statev slots (0-based).
constexpr int slot_e = 1 - 1, slot_alpha = 2 - 1, slot_fabric = 8 - 1, slot_alpha_ini = 14 - 1,
              slot_eps_plas = 20 - 1, slot_vis_stress = 21 - 1, slot_f = 27 - 1, slot_proj = 28 - 1,
              slot_no_conv = 29 - 1;

// The stress of the call: the tension-positive Voigt array and the compression-positive tensor
// T of its last refresh.
struct stress_point {
  voigt6 v{};
  mat33 t{};
  int ntens = 6;
};

// Settings of the refresh: the projection of the material's options.
struct refresh_rec {
  const mechanical_options_ty* options;
  double angle;  // friction angle of the Matsuoka-Nakai surface times the angle factor
  double limit;  // tension-positive mean-stress limit
  bool active;   // a flag of the projection is set
};

// T := -(tensor of x), projected when a flag is set; the array then holds -(vector of T).
// Returns the state of the projection (0 without a flag).
int refresh(stress_point& sp, const voigt6& x, const refresh_rec& r) {
  sp.t = -1.0 * stress_voigt_to_tensor_r8(x, sp.ntens);
  int state = 0;
  if (r.active) state = project_stress_on_bounding_surface(sp.t, r.angle, r.limit, *r.options);
  sp.v = stress_tensor_to_voigt_r8(-1.0 * sp.t, sp.ntens);
  return state;
}

mat33 voigt_stress_tensor(std::span<const double> statev, int first, int ntens) {
  return stress_voigt_to_tensor_r8(statev.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(ntens)),
                                   ntens);
}
mat33 voigt_strain_tensor(std::span<const double> statev, int first, int ntens) {
  return strain_voigt_to_tensor_r8(statev.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(ntens)),
                                   ntens);
}
void put(std::span<double> statev, int first, const voigt6& v, int ntens) {
  for (int i = 0; i < ntens; ++i) statev[static_cast<std::size_t>(first + i)] = v[static_cast<std::size_t>(i)];
}

// Back-stress ratio on the yield surface along the stress ratio r: r - sqrt(2/3) m (r - alpha)/|r - alpha|.
mat33 alpha_on_surface(const mat33& r, const mat33& alpha, double m) {
  const mat33 x = r - alpha;
  return r - (sqrt23 * m / norm(x)) * x;
}

// cos(3 theta) of the stress deviator s; for a zero deviator that of the normal n (the
// direction of loading). Clamped to [-1, 1] against rounding.
double cos3theta_of(const mat33& s, const mat33& n) {
  const double j2 = 0.5 * ddot(s, s);
  const double c = j2 > 0.0 ? 3.0 * std::sqrt(3.0) * det3x3_r8(s) / (2.0 * std::pow(std::abs(j2), 1.5))
                            : std::sqrt(6.0) * trace(matmul33(matmul33(n, n), n));
  return std::clamp(c, -1.0, 1.0);
}

// One plastic sub-step from the trial vector `trial` (unrefreshed; `sp` holds its refresh) and
// the sub-step strain dE. Updates the stress, alpha, alpha_ini, fabric and eps_plas of `obj`,
// the yield-function value f and the fallback indicator.
void plastic_corrector(classic_record& obj, stress_point& sp, const voigt6& trial, const mat33& dE,
                       const refresh_rec& rr, double& f, int& fallback) {
  const double p = mean_p(sp.t);
  const mat33 s = dev(sp.t);
  const mat33 r = s / p;

  // Plastic variables at the trial state.
  const mat33 u = (r - obj.alpha) / (sqrt23 * obj.m);
  const mat33 n = u / norm(u);
  const double b0 = obj.g0 * obj.h0 * (1.0 - obj.c_h * obj.e) / std::sqrt(std::abs(p / obj.p_atm));
  const double x_h = ddot(obj.alpha - obj.alpha_ini, n);
  const double h = b0 / (x_h + 1e-12);
  if (x_h < -1e-12) obj.alpha_ini = obj.alpha;  // load reversal; h keeps the previous reference
  const lode_terms lode = lode_terms_of(cos3theta_of(s, n), obj.m_e / obj.m_c);
  const double psi = state_parameter_psi(obj, obj.e, p);
  const double alpha_d_theta = image_size(obj, lode.g, obj.n_d * psi);
  const mat33 alpha_b = image_size(obj, lode.g, -obj.n_b * psi) * n;
  const double fn = ddot(obj.fabric, n);
  const double a_d = fn > 0.0 ? obj.a0 * (1.0 + fn) : obj.a0;
  const double d = a_d * ddot(alpha_d_theta * n - obj.alpha, n);
  elasticity_rec el;
  elasticity_update_k_g(sanisand2_traits, el, obj, std::abs(p), obj.e, 0.0);
  const double G = el.g_shear, K = el.k_bulk;
  const double k_p = 2.0 / 3.0 * p * h * ddot(alpha_b - obj.alpha, n);
  const double tr_de = trace(dE);
  const mat33 de = dE - (tr_de / 3.0) * delta_3x3;
  const double nr = ddot(n, r);
  const double lambda_p = (2.0 * G * ddot(n, de) - K * nr * tr_de) /
                          ((lode.b - 3.0 * lode.c * det3x3_r8(n)) * 2.0 * G + k_p - K * d * nr);

  const auto fall_back = [&] {
    refresh(sp, trial, rr);
    const double pf = mean_p(sp.t);
    obj.alpha = alpha_on_surface(dev(sp.t) / pf, obj.alpha, obj.m);
    fallback = 1;
  };
  if (lambda_p <= 0.0) {  // no correction; f stays the trial's (a NaN goes on and fails the end check)
    fall_back();
    return;
  }

  // Correction, repeated with the same plastic variables until f <= 0.
  const mat33 alpha0 = obj.alpha, fabric0 = obj.fabric;
  const mat33 flow = deviatoric_flow(n, lode);
  const voigt6 dsig_p = stress_tensor_to_voigt_r8(lambda_p * (2.0 * G * flow + (K * d) * delta_3x3), sp.ntens);
  const double tr_deps_p = lambda_p * d;  // the deviatoric flow is traceless
  voigt6 v = trial;
  for (int k = max_applications; k > 0; --k) {
    obj.alpha = obj.alpha + (2.0 / 3.0 * lambda_p * h) * (alpha_b - obj.alpha);
    obj.eps_plas += lambda_p;
    if (tr_deps_p < 0.0) obj.fabric = obj.fabric - (obj.c_z * -tr_deps_p) * (obj.z_max * n + obj.fabric);
    for (int i = 0; i < sp.ntens; ++i) v[static_cast<std::size_t>(i)] += dsig_p[static_cast<std::size_t>(i)];
    refresh(sp, v, rr);
    v = sp.v;
    f = yield_function(sp.t, obj.alpha, obj.m);
    if (k > 1 && f <= yield_tol) return;
  }
  // The 51st application is never accepted: back to the trial on the surface.
  obj.alpha = alpha0;
  obj.fabric = fabric0;
  fall_back();
  f = yield_function(sp.t, obj.alpha, obj.m);
}

bool finite_values(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The first increment of the analysis: a back-stress ratio of norm below 0.1 starts at the
// stress ratio s / p of the (refreshed) stress, its initial value with it.
void start_back_stress(classic_record& obj) {
  if (norm(obj.alpha) >= 0.1) return;
  obj.alpha = obj.s / obj.p;
  obj.alpha_ini = obj.alpha;
}

}  // namespace

void sanisand_read_parameter(classic_record& obj, std::span<const double> props, int nprops) {
  if (nprops != classic_nprops || static_cast<int>(props.size()) < classic_nprops)
    report_error("ERROR: sanisand_read_parameter, wrong number of parameters -> write me new");
  material_collect_properties(sanisand2_traits, obj, props.first(classic_nprops));
  obj.alpha = obj.alpha_ini = obj.s = obj.fabric = mat33{};
  obj.e = obj.p = 0.0;
}

// Sub-steps by the size of the strain tensor, so that turned axes give the same sub-steps.
int classic_substeps(std::span<const double> dstran, int ntens) {
  const double x = get_size(dstran, ntens) / substep_strain;
  if (!std::isfinite(x) || x > max_substeps) return 0;
  return std::max(1, static_cast<int>(x));
}

void classic_start_state(int ntens, std::span<double> statev, std::span<const double> props, int nprops,
                         const mechanical_options_ty& options, double minimum_pressure, const voigt6& stress) {
  if (statev.size() < static_cast<std::size_t>(slot_alpha_ini + ntens)) return;
  classic_record obj;
  sanisand_read_parameter(obj, props, nprops);
  obj.alpha = voigt_stress_tensor(statev, slot_alpha, ntens);
  obj.alpha_ini = voigt_stress_tensor(statev, slot_alpha_ini, ntens);
  const refresh_rec rr{&options, std::asin(3.0 * obj.m_c / (6.0 + obj.m_c)) * options.mn_factor, minimum_pressure,
                       options.correct_p_min || options.project_mn};
  stress_point sp;
  sp.ntens = ntens;
  voigt6 entry = stress;
  refresh(sp, entry, rr);
  obj.p = mean_p(sp.t);
  obj.s = dev(sp.t);
  start_back_stress(obj);
  put(statev, slot_alpha, stress_tensor_to_voigt_r8(obj.alpha, ntens), ntens);
  put(statev, slot_alpha_ini, stress_tensor_to_voigt_r8(obj.alpha_ini, ntens), ntens);
}

bool sanisand(int kstep, int kinc, int ntens, std::span<double> statev, std::span<const double> props, int nprops,
              const mechanical_options_ty& options, double minimum_pressure, const voigt6& dstran, voigt6& stress,
              mat66& ddsdde) {
  const bool first = kstep == 1 && kinc == 1;
  classic_record obj;
  sanisand_read_parameter(obj, props, nprops);

  // Work on a copy of the slots the model uses; they go back only when the end state is finite.
  std::array<double, classic_min_statev> sv{};
  const std::size_t n_used = std::min<std::size_t>(statev.size(), sv.size());
  std::copy_n(statev.begin(), n_used, sv.begin());
  const std::span<double> state(sv);
  obj.alpha = voigt_stress_tensor(state, slot_alpha, ntens);
  obj.alpha_ini = voigt_stress_tensor(state, slot_alpha_ini, ntens);
  obj.fabric = voigt_strain_tensor(state, slot_fabric, ntens);
  obj.e = state[slot_e];
  obj.eps_plas = state[slot_eps_plas];

  const refresh_rec rr{&options, std::asin(3.0 * obj.m_c / (6.0 + obj.m_c)) * options.mn_factor, minimum_pressure,
                       options.correct_p_min || options.project_mn};
  stress_point sp;
  sp.ntens = ntens;
  refresh(sp, stress, rr);
  obj.p = mean_p(sp.t);
  obj.s = dev(sp.t);
  if (first) start_back_stress(obj);

  const int n_sub = classic_substeps(dstran, ntens);
  if (n_sub == 0) return false;
  voigt6 deps{};  // compression-positive strain of one sub-step
  for (int i = 0; i < ntens; ++i) deps[static_cast<std::size_t>(i)] = -dstran[static_cast<std::size_t>(i)] / n_sub;
  const mat33 dE = strain_voigt_to_tensor_r8(deps, ntens);
  int fallback = 0;
  double f = 0.0;
  mat66 d_mean{};
  elasticity_rec el;
  elasticity_construct(el, ntens);

  for (int k = 0; k < n_sub; ++k) {
    refresh(sp, sp.v, rr);
    const double p = mean_p(sp.t);
    obj.e -= (1.0 + obj.e) * trace(dE);
    if (obj.e > obj.e0) obj.e = obj.e0;
    if (obj.e < 0.3 * obj.e0) obj.e = 0.3 * obj.e0;
    elasticity_update_k_g(sanisand2_traits, el, obj, std::abs(p), obj.e, 0.0);
    elasticity_voigt_stiffness(el);

    // Elastic trial, checked at its refresh.
    voigt6 trial = sp.v;
    for (int i = 0; i < ntens; ++i)
      for (int j = 0; j < ntens; ++j)
        trial[static_cast<std::size_t>(i)] -= el.d_el[i][j] * deps[static_cast<std::size_t>(j)];
    refresh(sp, trial, rr);
    f = yield_function(sp.t, obj.alpha, obj.m);
    if (f <= yield_tol)
      sp.v = trial;  // the unrefreshed trial
    else
      plastic_corrector(obj, sp, trial, dE, rr, f, fallback);

    for (int i = 0; i < ntens; ++i)
      for (int j = 0; j < ntens; ++j) d_mean[i][j] += el.d_el[i][j] / n_sub;
  }

  int projection_state = 0;
  if (rr.active) {
    mat33 t = sp.t;
    projection_state = project_stress_on_bounding_surface(t, rr.angle, rr.limit, options);
  }

  state[slot_e] = obj.e;
  put(state, slot_alpha, stress_tensor_to_voigt_r8(obj.alpha, ntens), ntens);
  put(state, slot_alpha_ini, stress_tensor_to_voigt_r8(obj.alpha_ini, ntens), ntens);
  put(state, slot_fabric, strain_tensor_to_voigt_r8(obj.fabric, ntens), ntens);
  state[slot_eps_plas] = obj.eps_plas;
  put(state, slot_vis_stress, voigt6{}, ntens);
  state[slot_f] = f;
  state[slot_proj] = projection_state;
  state[slot_no_conv] = fallback;

  bool ok = finite_values(state) && finite_values(std::span<const double>(sp.v.data(), static_cast<std::size_t>(ntens)));
  for (int i = 0; i < ntens; ++i) ok = ok && finite_values(std::span<const double>(d_mean[i].data(), static_cast<std::size_t>(ntens)));
  if (!ok) return false;
  std::copy_n(sv.begin(), n_used, statev.begin());
  for (int i = 0; i < ntens; ++i) stress[static_cast<std::size_t>(i)] = sp.v[static_cast<std::size_t>(i)];
  ddsdde = d_mean;
  return true;
}

}  // namespace radide::sanisand
