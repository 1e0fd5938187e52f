/*
 * Carries the stress of a point through a strain increment in compression-positive tensors and
 * returns stress and tangent in the caller's tension-positive Voigt form. material_of and
 * entry_stress prepare the inputs; the loop in matsuoka_nakai then takes one mn_work record
 * through trial stress, first correction, cppm and, where that does not converge, cpa. Each step
 * reads what the one before left in the record, so their order matters. The same record feeds the
 * error file, which therefore shows the last values reached. The start state uses the same helpers
 * as a call.
 */
#include "materials/models/matsuoka_nakai/matsuoka_nakai.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "materials/material_error_file.h"
#include "materials/models/matsuoka_nakai/mn_tensors.h"
#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr int max_subincrements = 2000;
// Absolute bound on F. F is a product of a stress sum and an inverse-stress sum minus a number, so
// it has no unit and the bound holds for kPa and Pa alike.
constexpr double yield_tolerance = 1e-6;
// Reaching this bound is no failure: the caller then restarts from the trial stress with the
// cutting plane.
constexpr int max_cppm_iterations = 20;
// Bound of the cutting-plane fallback: reaching it ends the call with a cutback request.
constexpr int max_cpa_iterations = 1000;

// Filled by material_of. tanphi and coh are the values after any strength reduction, and phi, K,
// c, psi and Mpsi are derived from them.
struct mn_material {
  double E, nu, tanphi, coh, phi, K, c, psi, Mpsi;
  bool dp_potential;
};

// Working quantities of one call, shown by the error file.
struct mn_work {
  int nsub = 1, isub = 0, k = 0;
  mat33 T{}, T0{}, T1{}, sub_D{}, strial{}, n{}, m{};
  // Cep_acc gathers the tangent of each sub-increment divided by nsub, so it must start at zero
  // and is not reset inside the loop.
  mat3333 d2G{}, C{}, Cep_acc{};
  double Ftrial = 0.0, F1 = 0.0, F = 0.0, lambda = 0.0, dlambda = 0.0, p = 0.0;
};

mat33 scaled(const mat33& a, double f) {
  mat33 r = a;
  for (auto& row : r)
    for (double& v : row) v *= f;
  return r;
}

mat33 minus(const mat33& a, const mat33& b) {
  mat33 r = a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] -= b[i][j];
  return r;
}

double trace(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }

// n, m and d2G at T.
void gradients(const mat33& T, const mn_material& mat, mn_work& w) {
  w.n = mn::dfds(T, mat.c);
  if (mat.dp_potential) {
    w.m = mn::dgds_dp(T, mat.Mpsi, mat.c);
    w.d2G = mn::d2gds2_dp(T, mat.c);
  } else {
    // Associated flow: flow direction and yield gradient coincide, and d2G is the second
    // derivative of the yield function itself.
    w.m = w.n;
    w.d2G = mn::d2fds2(T, mat.c);
  }
}

// One correction from the trial stress.
void trial_stress_init_correction(const mn_material& mat, mn_work& w) {
  gradients(w.strial, mat, w);
  const mat33 Cm = contract_3333_33_r8(w.C, w.m);
  // Linearises F at the trial stress: the step that brings F to zero to first order is Ftrial / (n
  // : C : m). lambda is set here, not added to, so a second call discards what an earlier
  // corrector left.
  w.dlambda = w.Ftrial / contract_33_33_r8(w.n, Cm);
  w.lambda = w.dlambda;
  w.T = minus(w.strial, scaled(Cm, w.lambda));
  w.F = mn::eval_yieldsurface(w.T, mat.K, mat.c);
}

// I9 + lambda C : d2G.
mat3333 shifted_identity(const mn_work& w) {
  mat3333 A = contract_3333_3333_r8(w.C, w.d2G);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) A[i][j][k][l] = w.lambda * A[i][j][k][l] + jdelta[i][j][k][l];
  return A;
}

// Closest-point projection, a Newton iteration on the flow residual and the yield function
// together. It needs T, F, lambda and dlambda from the initial correction. The test on F is
// one-sided, so a stress that lands inside the surface ends the loop, as does a step dlambda that
// is not positive.
void cppm(const mn_material& mat, mn_work& w) {
  w.k = 0;
  w.n = w.m = mat33{};
  w.d2G = mat3333{};
  while (w.F > yield_tolerance && w.dlambda > 0.0 && w.k < max_cppm_iterations) {
    gradients(w.T, mat, w);
    const mat33 Cm = contract_3333_33_r8(w.C, w.m);
    // Residual of the flow rule: the current stress minus the trial stress relaxed by lambda C :
    // m, with m taken at the current stress.
    const mat33 R = minus(w.T, minus(w.strial, scaled(Cm, w.lambda)));
    int flag = 0;
    const mat33 An = contract_3333_33_r8(matinv_symm_3333_r8(shifted_identity(w), flag), w.n);
    // The residual is eliminated through the inverse of the shifted identity, which leaves one
    // scalar equation for the change of lambda.
    w.dlambda = (w.F - contract_33_33_r8(R, An)) / contract_33_33_r8(Cm, An);
    w.lambda += w.dlambda;
    // Restarts from the trial stress with the whole lambda, whereas cpa moves on from its current
    // stress.
    w.T = minus(w.strial, scaled(Cm, w.lambda));
    w.F = mn::eval_yieldsurface(w.T, mat.K, mat.c);
    ++w.k;
  }
}

// Cutting plane from the state of the initial correction; false when it reaches its bound.
bool cpa(const mn_material& mat, mn_work& w) {
  w.k = 0;
  w.n = w.m = mat33{};
  // d2G stays zero throughout this routine. The shifted identity is then the plain identity, and
  // the tangent formed after a cutting-plane return uses C without the curvature term.
  w.d2G = mat3333{};
  while (w.F > yield_tolerance && w.dlambda > 0.0) {
    if (w.k >= max_cpa_iterations) return false;
    w.n = mn::dfds(w.T, mat.c);
    w.m = mat.dp_potential ? mn::dgds_dp(w.T, mat.Mpsi, mat.c) : w.n;
    const mat33 Cm = contract_3333_33_r8(w.C, w.m);
    w.dlambda = w.F / contract_33_33_r8(w.n, Cm);
    w.lambda += w.dlambda;
    // Only the latest step is taken off the current stress; lambda collects the steps for the
    // plastic strain measures.
    w.T = minus(w.T, scaled(Cm, w.dlambda));
    w.F = mn::eval_yieldsurface(w.T, mat.K, mat.c);
    ++w.k;
  }
  return true;
}

// Components in storage order with the first index fastest.
std::array<double, 9> flat(const mat33& a) {
  std::array<double, 9> r{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) r[static_cast<std::size_t>(i + 3 * j)] = a[i][j];
  return r;
}
std::array<double, 81> flat(const mat3333& a) {
  std::array<double, 81> r{};
  std::size_t q = 0;
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) r[q++] = a[i][j][k][l];
  return r;
}

// Writes the working record as it stands when the call gives up, with k from the corrector that
// ran last. The stress printed in the head is whatever the caller passes: the sign-reversed input
// from fail, the computed stress from the final check.
void write_error_file(int elem, int kstep, int kinc, int point, int ncomp, const voigt6& stress,
                      const voigt6& dstrain, const mn_material& mat, double p_min, const mn_work& w) {
  material_error_file f(elem, kstep, kinc, point, "Matsuoka-Nakai",
                        "ERROR: the matsuoka-nakai material model returns NaN to the element routine");
  const std::string dashes(21, '-');
  const std::size_t n = static_cast<std::size_t>(ncomp);
  f.subincrement_head(max_subincrements, w.nsub, w.isub, w.k, std::span<const double>(stress.data(), n),
                      std::span<const double>(dstrain.data(), n));
  f.text(dashes);
  f.text("INITIAL VALUES AT START OF SUB INCREMENT");
  f.blank();
  f.labelled_numbers("Stress tensor (T0) = ", flat(w.T0), 3);
  f.blank();
  f.labelled_numbers("Sub strain increment (sub_D) = ", flat(w.sub_D), 3);
  f.blank();
  f.text(dashes);
  f.text("ELASTIC PREDICTOR STEP");
  f.blank();
  f.labelled_numbers("Trial stress (strial) = ", flat(w.strial), 3);
  f.blank();
  f.text("Trial YS (Ftrial) = ");
  f.free_number(w.Ftrial);
  f.blank();
  f.text(dashes);
  f.text("INITIAL CORRECTION / STARTING POINT BEFORE ENTERING WHILE LOOP");
  f.blank();
  f.labelled_numbers("Corrected stress (T1) = ", flat(w.T1), 3);
  f.blank();
  f.text("Corrected YS (r_F1) = ");
  f.free_number(w.F1);
  f.blank();
  f.text(dashes);
  f.text("PLASTIC CORRECTION STEP k");
  f.blank();
  f.labelled_numbers("dfds (n) = ", flat(w.n), 3);
  f.blank();
  f.labelled_numbers("dgds (m) = ", flat(w.m), 3);
  f.blank();
  f.labelled_numbers("d2G (d2G) = ", flat(w.d2G), 3);
  f.blank();
  f.labelled_value("Lambda correction = ", w.dlambda);
  f.labelled_value("Lambda = ", w.lambda);
  f.blank();
  f.labelled_numbers("Corrected stress (T) = ", flat(w.T), 3);
  f.blank();
  f.text("Corrected YS (r_F) = ");
  f.free_number(w.F);
  f.blank();
  f.labelled_value("mean stress (p) = ", w.p);
  f.blank();
  f.blank();
  f.labelled_numbers("Stiffness (Cep_acc) = ", flat(w.Cep_acc), 3);
  f.blank();
  f.blank();
  f.blank();
  f.text("Materialparameter = ");
  f.text(dashes);
  f.labelled_value("E = ", mat.E);
  f.labelled_value("nu = ", mat.nu);
  f.labelled_value("phi = ", mat.phi);
  f.labelled_value("tanphi = ", mat.tanphi);
  f.labelled_value("coh = ", mat.coh);
  f.blank();
  f.blank();
  f.text("Weitere Settings = ");
  f.text(dashes);
  f.labelled_value("pmin = ", p_min);
}

// Serves second- and fourth-order tensors alike through the two flat overloads.
template <class A>
bool any_nan(const A& a) {
  for (double v : flat(a))
    if (std::isnan(v)) return true;
  return false;
}

}  // namespace

namespace {

// The material of a call: the strength reduced by the factor of safety of a strength-reduction
// step (fos null: none).
mn_material material_of(std::span<const double> props, const double* fos) {
  // A property missing from the span reads as zero instead of running past its end.
  auto prop = [&](std::size_t i) { return i < props.size() ? props[i] : 0.0; };
  mn_material mat{};
  mat.E = prop(0);
  mat.nu = prop(1);
  // The lower bound keeps the division coh / tanphi finite. It acts before the strength reduction,
  // so a factor of 2 can still bring 0.001 down to 0.0005.
  mat.tanphi = std::clamp(prop(2), 0.001, 100.0);
  mat.coh = prop(3);
  if (fos != nullptr) {
    // Dividing both values by the same factor leaves c = coh / tanphi unchanged: 5 / 0.577 = 8.67,
    // and with a factor of 1.5 it is 3.33 / 0.385, again 8.67. The cone narrows while its apex
    // stays in place.
    mat.tanphi /= *fos;
    mat.coh /= *fos;
  }
  const int flow = static_cast<int>(prop(4));
  mat.dp_potential = flow == 1;
  const double ratio = std::clamp(prop(5), 0.0, 1.0);
  mat.phi = std::atan(mat.tanphi);
  const double s2 = std::sin(mat.phi) * std::sin(mat.phi);
  // At 30 degrees s2 = 0.25 and K = 8.75 / 0.75 = 11.67. An isotropic stress gives 9 for the
  // product in the yield function, so F = -2.67 there, inside the cone.
  mat.K = (9.0 - s2) / (1.0 - s2);
  mat.c = mat.coh / mat.tanphi;
  mat.psi = ratio * mat.phi;
  // For phi = 30 degrees and a ratio of 0.5, psi is 15 degrees and Mpsi = 0.567. A ratio of zero
  // gives Mpsi = 0, flow without plastic volume change.
  mat.Mpsi = 6.0 * std::sin(mat.psi) / (3.0 - std::sin(mat.psi));
  return mat;
}

// The compression-positive stress a call starts from: its mean stress raised to -p_min.
mat33 entry_stress(const voigt6& stress, int ncomp, double p_min) {
  voigt6 neg{};
  for (int i = 0; i < ncomp; ++i) neg[static_cast<std::size_t>(i)] = -stress[static_cast<std::size_t>(i)];
  mat33 T = stress_voigt_to_tensor_r8(neg, ncomp);
  const double p = trace(T) / 3.0;
  // p_min is tension-positive and p compression-positive, hence the sign. With p_min = -1 and p =
  // 0.2 the diagonal gains 0.8 and p becomes 1; the deviator is unchanged.
  if (p < -p_min)
    for (int i = 0; i < 3; ++i) T[i][i] -= p + p_min;
  return T;
}

// Mean stress, deviator q and Lode angle (degree) of a compression-positive stress: state
// variables 4 to 6.
std::array<double, 3> stress_measures(const mat33& T) {
  const double pm = trace(T) / 3.0;
  mat33 s = T;
  for (int i = 0; i < 3; ++i) s[i][i] -= pm;
  const double ss = contract_33_33_r8(s, s);
  const double q = std::sqrt(1.5 * ss);
  double lode = 0.0;
  // An isotropic stress has no Lode angle and would divide by zero, so it reports 0. The clamp
  // inside keeps round-off from pushing the acos argument out of range. A deviator of (2, -1, -1)
  // gives an argument of -1 and so +30 degrees.
  if (ss > 0.0) {
    const double arg = std::clamp(-3.0 * std::sqrt(3.0) * det3x3_r8(s) / (2.0 * std::pow(ss / 2.0, 1.5)), -1.0, 1.0);
    lode = std::acos(arg) / 3.0 * 180.0 / 3.141592653589793 - 30.0;
  }
  return {pm, q, lode};
}

}  // namespace

void matsuoka_nakai_start_state(std::span<double> statev, std::span<const double> props, double p_min,
                                const voigt6& stress, int ncomp) {
  // A state array shorter than ten entries is left untouched, not partly filled.
  if (statev.size() < 10) return;
  const mn_material mat = material_of(props, nullptr);
  const std::array<double, 3> m = stress_measures(entry_stress(stress, ncomp, p_min));
  const std::array<double, 5> values{mat.phi, mat.coh, m[0], m[1], m[2]};
  // One non-finite value leaves the whole array as it was.
  if (!std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); })) return;
  // Starts at index 1, so the void ratio at index 0 is kept.
  std::copy(values.begin(), values.end(), statev.begin() + 1);
  statev[9] = 1.0;  // the factor of safety outside a strength-reduction step
}

bool matsuoka_nakai(int elem, int kstep, int kinc, int point, int ncomp, std::span<double> statev,
                    std::span<const double> props, double p_min, const voigt6& dstrain, voigt6& stress,
                    mat66& tangent, const double* fos) {
  auto sv = [&](std::size_t i) { return i < statev.size() ? statev[i] : 0.0; };
  tangent = mat66{};
  const mn_material mat = material_of(props, fos);
  const double e = sv(0);
  double eps_vol = sv(7), eps_dev = sv(8);

  // Compression-positive working copies; the error file shows the sign-reversed input.
  voigt6 neg{};
  for (int i = 0; i < ncomp; ++i) neg[static_cast<std::size_t>(i)] = -stress[static_cast<std::size_t>(i)];
  mn_work w;
  w.T = entry_stress(stress, ncomp, p_min);
  const mat33 de = strain_voigt_to_tensor_r8(dstrain, ncomp);
  // The cap at 1e9 comes before the cast because a larger double would not fit an int. A norm of
  // 0.0005 gives 500 sub-increments, 0.01 is held at 2000 and zero strain still makes one pass.
  w.nsub = std::clamp(static_cast<int>(std::min(scaled_frobenius_norm(de) / 1e-6, 1e9)), 1, max_subincrements);
  // The minus turns the tension-positive strain into the compression-positive sense of T.
  w.sub_D = scaled(de, -1.0 / w.nsub);
  w.C = mn::isoelastic(mat.E, mat.nu);
  // C is constant over the call, so one elastic stress step serves all sub-increments.
  const mat33 dT_e = contract_3333_33_r8(w.C, w.sub_D);
  double plastic = 0.0;
  // State variables and stress are written only after the loop, so a failure inside it leaves both
  // as they came in and the tangent zero.
  auto fail = [&] {
    write_error_file(elem, kstep, kinc, point, ncomp, neg, dstrain, mat, p_min, w);
    return false;
  };

  for (w.isub = 1; w.isub <= w.nsub; ++w.isub) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) w.strial[i][j] = w.T[i][j] + dT_e[i][j];
    w.p = trace(w.strial) / 3.0;
    // Must precede the yield check. Beyond the apex both sums in F are negative and their product
    // positive again: a shifted stress of minus identity gives 9 - K, below zero, and would pass
    // as elastic. A return to the apex adds no stiffness and no plastic strain.
    if (w.p < -mat.c) {
      w.T = mn::return_to_apex(mat.c);
      plastic = 1.0;
      continue;
    }
    w.Ftrial = mn::eval_yieldsurface(w.strial, mat.K, mat.c);
    if (w.Ftrial < 0.0) {
      w.T = w.strial;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) w.Cep_acc[i][j][k][l] += w.C[i][j][k][l] / w.nsub;
      // The flag describes the last sub-increment, so an elastic end clears an earlier plastic
      // one.
      plastic = 0.0;
      continue;
    }
    // T0, and T1 and F1 below, are kept for the error file only.
    w.T0 = w.T;
    trial_stress_init_correction(mat, w);
    w.T1 = w.T;
    w.F1 = w.F;
    if (w.F > yield_tolerance) {
      cppm(mat, w);
      if (w.dlambda < 0.0 || w.F > yield_tolerance) {
        // Repeats the initial correction because cppm has overwritten T, lambda and dlambda, from
        // which cpa has to start.
        trial_stress_init_correction(mat, w);
        if (!cpa(mat, w)) return fail();
      }
    }
    w.p = trace(w.T) / 3.0;
    if (w.p < -mat.c) {
      w.T = mn::return_to_apex(mat.c);
      plastic = 1.0;
      continue;
    }
    // Plastic strain measures.
    const mat33 dep = scaled(w.m, w.lambda);
    const double tr_dep = trace(dep);
    // The absolute value makes this measure grow under both dilation and contraction: a trace of
    // -0.003 adds 0.00173.
    eps_vol += std::abs(tr_dep) / std::sqrt(3.0);
    mat33 dev = dep;
    for (int i = 0; i < 3; ++i) dev[i][i] -= tr_dep / 3.0;
    eps_dev += scaled_frobenius_norm(dev);
    // Algorithmic tangent.
    int flag = 0;
    // Xi is the elastic stiffness softened by the curvature of the potential. The rank-one term
    // below removes the part along the flow direction, so the tangent keeps the stress on the
    // yield surface to first order.
    const mat3333 Xi = contract_3333_3333_r8(matinv_symm_3333_r8(shifted_identity(w), flag), w.C);
    const mat33 a = contract_3333_33_r8(Xi, w.m);
    const mat33 b = contract_3333_33_r8(Xi, w.n);
    const double den = contract_33_33_r8(w.n, a);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) w.Cep_acc[i][j][k][l] += (Xi[i][j][k][l] - a[i][j] * b[k][l] / den) / w.nsub;
    // Comparisons with NaN are false, so a NaN slips past the loop conditions and branch tests
    // above and is caught here.
    if (any_nan(w.T) || any_nan(w.Cep_acc)) return fail();
    plastic = 1.0;
  }

  // Results.
  double de_tr = 0.0;
  for (int i = 0; i < 3; ++i) de_tr += dstrain[static_cast<std::size_t>(i)];
  const auto [pm, q, lode] = stress_measures(w.T);
  // The void ratio follows the tension-positive volume strain: e = 0.7 with -0.001 gives 0.7 -
  // 0.0017 = 0.6983.
  const std::array<double, 10> out{e + (1.0 + e) * de_tr, mat.phi, mat.coh, pm, q, lode, plastic, eps_vol, eps_dev,
                                   fos != nullptr ? *fos : 1.0};
  for (std::size_t i = 0; i < out.size() && i < statev.size(); ++i) statev[i] = out[i];

  const voigt6 sv_out = stress_tensor_to_voigt_r8(w.T, ncomp);
  // The tangent needs no sign change, because stress and strain both reverse; the stress below
  // does.
  const mat66 D = stiffness_tensor_to_voigt_r8(w.Cep_acc, ncomp);
  for (int i = 0; i < ncomp; ++i) {
    stress[static_cast<std::size_t>(i)] = -sv_out[static_cast<std::size_t>(i)];
    for (int j = 0; j < ncomp; ++j) tangent[i][j] = D[i][j];
  }
  // The apex and elastic branches leave the loop body before its NaN test, so the final values are
  // tested once more. By now stress and state variables have been overwritten.
  bool nan = false;
  for (int i = 0; i < ncomp; ++i) {
    nan = nan || std::isnan(stress[static_cast<std::size_t>(i)]);
    for (int j = 0; j < ncomp; ++j) nan = nan || std::isnan(tangent[i][j]);
  }
  if (nan) {
    write_error_file(elem, kstep, kinc, point, ncomp, stress, dstrain, mat, p_min, w);
    return false;
  }
  return true;
}

}  // namespace radide
