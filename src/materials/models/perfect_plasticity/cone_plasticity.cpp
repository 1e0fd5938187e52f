#include "materials/models/perfect_plasticity/cone_plasticity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/models/perfect_plasticity/invariants6.h"
#include "math/determinants_inverse.h"
#include "tools/strings.h"

namespace radide::plasticity {

namespace {

constexpr int max_subincrements = 2000;
constexpr int max_corrections = 100;

double shear_modulus(double E, double nu) { return E / (2.0 * (1.0 + nu)); }
double lame_constant(double E, double nu) { return nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu)); }

mat66 elastic_stiffness(double E, double nu) {
  mat66 D{};
  const double G = shear_modulus(E, nu);
  const double lambda = lame_constant(E, nu);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D[i][j] = lambda;
    D[i][i] = lambda + 2.0 * G;
    D[i + 3][i + 3] = G;
  }
  return D;
}

// The inverse of elastic_stiffness: 1/E and -nu/E among the normal components, 1/G on the shears.
mat66 elastic_compliance(double E, double nu) {
  mat66 C{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) C[i][j] = -nu / E;
    C[i][i] = 1.0 / E;
    C[i + 3][i + 3] = 1.0 / shear_modulus(E, nu);
  }
  return C;
}

voigt6 times(const mat66& A, const voigt6& x) {
  voigt6 r{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) r[i] += A[i][j] * x[j];
  return r;
}

// D x for the isotropic elastic stiffness D = lame 1 1^T + G diag(2, 2, 2, 1, 1, 1).
voigt6 elastic_times(double lame, double G, const voigt6& x) {
  const double volume = lame * (x[0] + x[1] + x[2]);
  return {volume + 2.0 * G * x[0], volume + 2.0 * G * x[1], volume + 2.0 * G * x[2], G * x[3], G * x[4], G * x[5]};
}

// C x for the isotropic elastic compliance C (1/E and -nu/E among the normal components, 1/G on
// the shears).
voigt6 compliance_times(double E, double nu, double G, const voigt6& x) {
  const double sum = x[0] + x[1] + x[2];
  voigt6 r{};
  for (int i = 0; i < 3; ++i) r[i] = ((1.0 + nu) * x[i] - nu * sum) / E;
  for (int i = 3; i < 6; ++i) r[i] = x[i] / G;
  return r;
}

double dot(const voigt6& a, const voigt6& b) {
  double s = 0.0;
  for (int i = 0; i < 6; ++i) s += a[i] * b[i];
  return s;
}

// I + lambda D H for the isotropic elastic stiffness D = lame 1 1^T + G diag(2, 2, 2, 1, 1, 1).
mat66 identity_plus(double lambda, double lame, double G, const mat66& H) {
  voigt6 trace_rows{};
  for (int j = 0; j < 6; ++j) trace_rows[j] = lame * (H[0][j] + H[1][j] + H[2][j]);
  mat66 M;
  for (int i = 0; i < 6; ++i) {
    const double g = i < 3 ? 2.0 * G : G;
    for (int j = 0; j < 6; ++j) M[i][j] = lambda * ((i < 3 ? trace_rows[j] : 0.0) + g * H[i][j]);
    M[i][i] += 1.0;
  }
  return M;
}

// (I + lambda D H)^-1 D. The Hessian H of the potential is symmetric, so this is the inverse of
// the symmetric C + lambda H (C = D^-1), taken by LDL^T while its pivots stay positive (the
// elastic compliance dominates for the small multipliers of a subincrement); by elimination
// otherwise.
mat66 algorithmic_stiffness(double lambda, const mat66& C, double lame, double G, const mat66& H, const mat66& D) {
  mat66 A;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j <= i; ++j) A[i][j] = C[i][j] + lambda * H[i][j];
  mat66 Dalg;
  if (invert_symmetric6x6(A, Dalg)) return Dalg;
  return solve6x6_r8(identity_plus(lambda, lame, G, H), D);
}

// Working state of one call, shown by the error file.
struct cone_work {
  int nsub = 1, isub = 0, k = 0;
  voigt6 sub_D{}, stress_e{}, nf{}, ng{}, T{};
  mat66 H{}, Cep_acc{};
  double dlambda = 0.0, lambda = 0.0, yld = 0.0, p = 0.0;
};

// How the return of a plastic subincrement ended.
enum class return_end { surface, apex, too_many };

// The cutting plane on an isotropic surface from the trial stress w.stress_e with yield value f.
// Each correction moves the stress along D n_g, which is coaxial with the stress, so every
// iterate is p 1 + x1 S + x2 T, S the trial's deviator and T = dev(S^2): by Cayley-Hamilton
// (S^3 = J2 S + J3 1 for a deviator) the span of 1, S and T is closed under products. The
// iterates are evaluated from p, x1 and x2 through their invariants, and only the end and the
// stress of the last gradient are formed as 6-vectors: the iterates of the corrections on
// 6-vectors, to rounding. Sets sig, last_grad_point and in w the multiplier, the yield value and
// the count of corrections (at an apex return sig is the apex).
// inv are the trial's invariants.
return_end coaxial_cutting_plane(const cone_surface& surface, const cone_material& mat, double lame, double G,
                                 const invariants6<double>& inv, double f, cone_work& w, voigt6& sig,
                                 voigt6& last_grad_point) {
  const voigt6& S = inv.dev;
  const voigt6 T{inv.dJ3[0], inv.dJ3[1], inv.dJ3[2], 0.5 * inv.dJ3[3], 0.5 * inv.dJ3[4], 0.5 * inv.dJ3[5]};
  const double J2t = inv.J2, J3t = inv.J3, J2t2 = J2t * J2t;
  const double J3_x2 = J3t * J3t - (2.0 / 27.0) * J2t2 * J2t;
  // Sums of the products of the components of S and T: [0] with the weights of the squared norm
  // of a 6-vector with engineering shears (1 and 8), [1] with those of the tensor product (1, 2).
  std::array<double, 2> SS{}, ST{}, TT{};
  for (std::size_t i = 0; i < 6; ++i) {
    const double w_norm = i < 3 ? 1.0 : 8.0, w_product = i < 3 ? 1.0 : 2.0;
    SS[0] += w_norm * S[i] * S[i];
    ST[0] += w_norm * S[i] * T[i];
    TT[0] += w_norm * T[i] * T[i];
    SS[1] += w_product * S[i] * S[i];
    ST[1] += w_product * S[i] * T[i];
    TT[1] += w_product * T[i] * T[i];
  }
  // The stress (p, x1, x2) and that of the last gradient.
  double p = inv.p, x1 = 1.0, x2 = 0.0;
  double pg = p, x1g = x1, x2g = x2;
  auto form = [&](double pp, double a, double b, voigt6& s) {
    for (std::size_t i = 0; i < 6; ++i) s[i] = (i < 3 ? pp : 0.0) + a * S[i] + b * T[i];
  };
  const double bulk3 = 3.0 * lame + 2.0 * G;  // D 1 = bulk3 1
  // One correction from the point of the last yield value f: sigma <- sigma - dlambda D n_g with
  // dlambda = f / (n_f . D n_g), n_f and n_g the unit gradients as 6-vectors.
  auto correct = [&] {
    std::array<double, 3> gf, gg;
    surface.invariant_gradients(gf, gg);
    // dev(d^2) of d = x1 S + x2 T is eS S + eT T.
    const double eS = (2.0 / 3.0) * x1 * x2 * J2t + x2 * x2 * J3t, eT = x1 * x1 - x2 * x2 * J2t / 3.0;
    const double fS = gf[1] * x1 + gf[2] * eS, fT = gf[1] * x2 + gf[2] * eT;
    const double gS = gg[1] * x1 + gg[2] * eS, gT = gg[1] * x2 + gg[2] * eT;
    // The squared norms of the gradients as 6-vectors (engineering shears 2 F_ij, weighted twice)
    // and the tensor product F : G, from the sums over the components of S and T (both
    // deviators: the volumetric parts add 3 a a').
    const double ff = 3.0 * gf[0] * gf[0] + fS * fS * SS[0] + 2.0 * fS * fT * ST[0] + fT * fT * TT[0];
    const double gg2 = 3.0 * gg[0] * gg[0] + gS * gS * SS[0] + 2.0 * gS * gT * ST[0] + gT * gT * TT[0];
    const double fg = 3.0 * gf[0] * gg[0] + fS * gS * SS[1] + (fS * gT + fT * gS) * ST[1] + fT * gT * TT[1];
    // n_f . D n_g |F| |G| = lame tr F tr G + 2 G F : G.
    const double fDg = lame * 9.0 * gf[0] * gg[0] + 2.0 * G * fg;
    const double norm_f = std::sqrt(ff), norm_g = std::sqrt(gg2);
    const double h = f * norm_f / fDg;  // dlambda / |G|
    w.dlambda = h * norm_g;
    w.lambda = w.dlambda;
    pg = p;
    x1g = x1;
    x2g = x2;
    p -= h * bulk3 * gg[0];
    x1 -= h * 2.0 * G * gS;
    x2 -= h * 2.0 * G * gT;
  };
  auto at_apex = [&] {
    w.p = -p;
    return mat.apex_test && mat.p_apex - p <= 0.001;
  };
  auto yield_here = [&] {
    const double J2 = x1 * x1 * J2t + 3.0 * x1 * x2 * J3t + x2 * x2 * J2t2 / 3.0;
    const double J3 = ((x1 * J3t + (2.0 / 3.0) * x2 * J2t2) * x1 + x2 * x2 * J2t * J3t) * x1 + x2 * x2 * x2 * J3_x2;
    f = surface.yield_of_invariants(p, J2, J3);
    w.yld = f;
  };
  auto finish = [&](return_end end) {
    form(p, x1, x2, sig);
    form(pg, x1g, x2g, last_grad_point);
    return end;
  };
  w.k = 0;
  correct();
  yield_here();
  while (std::abs(f) > mat.tol_yield) {
    correct();
    if (at_apex()) return return_end::apex;
    yield_here();
    ++w.k;
    if (w.k > max_corrections) return finish(return_end::too_many);
  }
  return finish(return_end::surface);
}

// The share of a plastic subincrement's strain that is plastic flow: the plastic strain C (trial -
// returned) against the subincrement's strain, both measured as tensors (engineering shears
// halved), at most 1; 1 for a subincrement without strain (a return from a surface that shrank).
double plastic_share(const mat66& C, const voigt6& trial, const voigt6& returned, const voigt6& dstrain) {
  voigt6 back{};
  for (int i = 0; i < 6; ++i) back[i] = trial[i] - returned[i];
  const voigt6 plastic = times(C, back);
  auto tensor_norm = [](const voigt6& e) {
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + 0.5 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]));
  };
  const double total = tensor_norm(dstrain);
  return total > 0.0 ? std::min(1.0, tensor_norm(plastic) / total) : 1.0;
}

// Columns of a 6 x 6 matrix one after the other.
std::array<double, 36> by_columns(const mat66& A) {
  std::array<double, 36> r{};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(i + 6 * j)] = A[i][j];
  return r;
}

void write_error_file(std::string_view code, const cone_model_texts& texts, const cone_material& mat,
                      const cone_call& call, const cone_work& w) {
  const std::array<material_error_code, 2> known{
      {{"MAXJ", "Error: maximum number of iterations exceeded in CPPM routine"}, {"NaN", texts.nan_message}}};
  material_error_file f(call.elem, call.kstep, call.kinc, call.point, texts.title,
                        material_error_message(known, code));
  const std::string dashes(21, '-');
  const std::size_t n = static_cast<std::size_t>(call.ncomp);
  f.subincrement_head(max_subincrements, w.nsub, w.isub, w.k, std::span<const double>(call.stress->data(), n),
                      std::span<const double>(call.dstrain->data(), n));
  f.text(dashes);
  f.text("INITIAL VALUES AT START OF SUB INCREMENT");
  f.blank();
  f.labelled_numbers("Sub strain increment (sub_D) = ", w.sub_D, 3);
  f.blank();
  f.text(dashes);
  f.text("ELASTIC PREDICTOR STEP");
  f.blank();
  f.labelled_numbers("Trial stress (stress_e) = ", w.stress_e, 3);
  f.blank();
  f.text(dashes);
  f.text("PLASTIC CORRECTION STEP k");
  f.blank();
  f.labelled_numbers("dfds = ", w.nf, 3);
  f.blank();
  f.labelled_numbers("dgds = ", w.ng, 3);
  f.blank();
  f.labelled_numbers("d2G (d2G) = ", by_columns(w.H), 3);
  f.blank();
  f.labelled_value("Lambda correction = ", w.dlambda);
  f.labelled_value("Lambda = ", w.lambda);
  f.blank();
  f.labelled_numbers("Corrected stress (T) = ", w.T, 3);
  f.blank();
  f.text(texts.yld_label);
  f.free_number(w.yld);
  f.blank();
  f.labelled_value("mean stress (p) = ", w.p);
  f.blank();
  f.labelled_value("apex = ", mat.p_apex);
  f.blank();
  f.blank();
  f.labelled_numbers("Stiffness (Cep_acc) = ", by_columns(w.Cep_acc), 3);
  f.blank();
  f.blank();
  f.blank();
  f.text("Materialparameter = ");
  f.text(dashes);
  f.labelled_value("E = ", mat.E);
  f.labelled_value("nu = ", mat.nu);
  f.labelled_value("phi = ", mat.phi);
  f.labelled_value("coh = ", mat.c);
  f.blank();
  f.blank();
  if (texts.further_settings) {
    f.text("Weitere Settings = ");
    f.text(dashes);
  }
}

bool has_nan(const voigt6& s, const mat66& C) {
  for (double v : s)
    if (std::isnan(v)) return true;
  for (const auto& row : C)
    for (double v : row)
      if (std::isnan(v)) return true;
  return false;
}

}  // namespace

voigt6 normalized6(const voigt6& a) {
  const double n2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + 2.0 * (a[3] * a[3] + a[4] * a[4] + a[5] * a[5]);
  voigt6 r{};
  if (n2 > 2.2250738585072014e-308) {
    const double rnorm = 1.0 / std::sqrt(n2);
    for (int i = 0; i < 6; ++i) r[i] = a[i] * rnorm;
  }
  return r;
}

double control_value(const mechanical_ty& mech, std::string_view name, double fallback) {
  for (std::size_t i = 0; i < mech.control_names.size() && i < mech.controls.size(); ++i)
    if (mech.control_names[i] == name) return mech.controls[i];
  return fallback;
}

bool integrate_cone(const cone_surface& surface, const cone_material& mat, const cone_model_texts& texts,
                    const cone_call& call) {
  const int n = call.ncomp;
  const mat66 D = elastic_stiffness(mat.E, mat.nu);
  const mat66 C = elastic_compliance(mat.E, mat.nu);
  const double G = shear_modulus(mat.E, mat.nu), lame = lame_constant(mat.E, mat.nu);
  voigt6 sig{}, de{};
  for (int i = 0; i < n; ++i) {
    sig[i] = (*call.stress)[i];
    de[i] = (*call.dstrain)[i];
  }
  cone_work w;
  double m = 0.0;
  for (double v : de) m = std::max(m, std::abs(v));
  w.nsub = std::clamp(static_cast<int>(std::min(m / 1e-6, 1e9)), 1, max_subincrements);
  for (int i = 0; i < 6; ++i) w.sub_D[i] = de[i] / w.nsub;
  const voigt6 dsig_e = times(D, w.sub_D);
  const voigt6 apex{mat.p_apex, mat.p_apex, mat.p_apex, 0.0, 0.0, 0.0};
  const double inv_nsub = 1.0 / w.nsub;
  // The cutting plane on an isotropic surface runs on the stresses coaxial with the trial.
  const bool coaxial = !mat.closest_point && surface.isotropic();
  double plastic = 0.0;
  // w.Cep_acc: the derivative of the stress reached so far (associated flow) or the sum of the
  // subincrement tangents over n (non-associated flow, or on request); the elastic subincrements
  // add D / n to either (see the header).
  const bool mean_tangent = call.share_tangent || !surface.associated();

  auto fail = [&](std::string_view code) {
    w.T = sig;
    write_error_file(code, texts, mat, call, w);
    return false;
  };
  auto beyond_apex = [&](const voigt6& s) {
    w.p = -(s[0] + s[1] + s[2]) / 3.0;
    return mat.apex_test && mat.p_apex - (s[0] + s[1] + s[2]) / 3.0 <= 0.001;
  };

  // The elastic region (inside the surface, on the near side of the apex) is convex. From a
  // start inside it, the subincrement trials walk along the straight line to the full elastic
  // trial, so every trial up to the first one outside is elastic: those subincrements are
  // taken in one step (the same stress and tangent to rounding). An increment whose full trial
  // stays inside is elastic throughout.
  auto elastic_trial = [&](int k) {
    voigt6 s{};
    for (int i = 0; i < 6; ++i) s[i] = sig[i] + k * dsig_e[i];
    return !beyond_apex(s) && surface.yield(s) < 0.0;
  };
  int first_sub = 1;
  if (elastic_trial(0)) {
    int inside = 0, outside = w.nsub + 1;  // trial `inside` is elastic, trial `outside` is not
    if (elastic_trial(w.nsub)) inside = w.nsub;
    while (outside - inside > 1) {
      const int mid = inside + (outside - inside) / 2;
      (elastic_trial(mid) ? inside : outside) = mid;
    }
    if (inside > 0) {
      for (int i = 0; i < 6; ++i) sig[i] += inside * dsig_e[i];
      const double share = inside * inv_nsub;
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) w.Cep_acc[i][j] += D[i][j] * share;
      first_sub = inside + 1;
    }
  }

  for (w.isub = first_sub; w.isub <= w.nsub; ++w.isub) {
    for (int i = 0; i < 6; ++i) w.stress_e[i] = sig[i] + dsig_e[i];
    const voigt6& s_tr = w.stress_e;
    if (beyond_apex(s_tr)) {
      sig = apex;
      if (!mean_tangent) w.Cep_acc = mat66{};
      plastic = 1.0;
      continue;
    }
    // On an isotropic surface the trial's invariants also start the coaxial return.
    invariants6<double> trial;
    if (coaxial) invariants_into(s_tr, trial);
    double f = coaxial ? surface.yield_of_invariants(trial.p, trial.J2, trial.J3) : surface.yield(s_tr);
    w.yld = f;
    if (f < 0.0) {
      sig = s_tr;
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) w.Cep_acc[i][j] += D[i][j] * inv_nsub;
      plastic = 0.0;
      continue;
    }
    // Plastic: first correction from the trial stress, then iterate onto the surface.
    // The cutting plane needs the Hessian only for the tangent: it is evaluated once, at the
    // point of the last gradient.
    voigt6 last_grad_point = s_tr;
    if (coaxial) {
      const return_end end = coaxial_cutting_plane(surface, mat, lame, G, trial, f, w, sig, last_grad_point);
      if (end == return_end::apex) {
        sig = apex;
        if (!mean_tangent) w.Cep_acc = mat66{};
        plastic = 1.0;
        continue;
      }
      // The unit gradients of the last correction as 6-vectors, for the tangent (and the error file).
      if (mean_tangent || end == return_end::too_many) surface.grad(last_grad_point, w.nf, w.ng, w.H, false);
      if (end == return_end::too_many) {
        std::fputs(" Material routine does not converge.\n", stdout);
        return fail("MAXJ");
      }
    } else {
      w.k = 0;
      surface.grad(s_tr, w.nf, w.ng, w.H, mat.closest_point);
      voigt6 Dng = elastic_times(lame, G, w.ng);
      w.dlambda = f / dot(w.nf, Dng);
      w.lambda = w.dlambda;
      for (int i = 0; i < 6; ++i) sig[i] = s_tr[i] - w.lambda * Dng[i];
      f = surface.yield(sig);
      w.yld = f;
      bool at_apex = false;
      while (std::abs(f) > mat.tol_yield) {
        surface.grad(sig, w.nf, w.ng, w.H, mat.closest_point);
        last_grad_point = sig;
        Dng = elastic_times(lame, G, w.ng);
        if (mat.closest_point) {
          const mat66 Xi = matinv6x6_r8(identity_plus(w.lambda, lame, G, w.H));
          voigt6 r{};
          for (int i = 0; i < 6; ++i) r[i] = sig[i] - s_tr[i] + w.lambda * Dng[i];
          const voigt6 Xir = times(Xi, r);
          const voigt6 XiDng = times(Xi, Dng);
          w.dlambda = (f - dot(w.nf, Xir)) / dot(w.nf, XiDng);
          for (int i = 0; i < 6; ++i) sig[i] -= Xir[i] + w.dlambda * XiDng[i];
          w.lambda += w.dlambda;
        } else {
          w.dlambda = f / dot(w.nf, Dng);
          for (int i = 0; i < 6; ++i) sig[i] -= w.dlambda * Dng[i];
          w.lambda = w.dlambda;
        }
        if (beyond_apex(sig)) {
          sig = apex;
          plastic = 1.0;
          at_apex = true;
          break;
        }
        f = surface.yield(sig);
        w.yld = f;
        ++w.k;
        if (w.k > max_corrections) {
          std::fputs(" Material routine does not converge.\n", stdout);
          return fail("MAXJ");
        }
      }
      if (at_apex) {
        if (!mean_tangent) w.Cep_acc = mat66{};
        continue;
      }
    }

    if (!mean_tangent) {
      // The derivative of the returned stress with respect to the trial, as that of a return
      // sigma = trial - L D b(sigma) onto f(sigma) = 0 (b the un-normalised gradient of the
      // potential, L its multiplier from the plastic strain C (trial - sigma)), at the returned
      // stress: Cep C with Cep = Dalg - Dalg n_g n_f^T Dalg / (n_f . Dalg n_g), Dalg = (C + L H)^-1.
      // Chained onto the derivative so far: T <- Cep (C T + I / n).
      surface.grad(sig, w.nf, w.ng, w.H, true);
      const voigt6 b = surface.potential_gradient(sig);
      voigt6 back{};
      for (int i = 0; i < 6; ++i) back[i] = s_tr[i] - sig[i];
      const voigt6 flow = compliance_times(mat.E, mat.nu, G, back);
      const double bb = dot(b, b);
      w.lambda = bb > 0.0 ? std::max(0.0, dot(flow, b) / bb) : 0.0;
      const mat66 Dalg = algorithmic_stiffness(w.lambda, C, lame, G, w.H, D);
      const voigt6 u = times(Dalg, w.nf);
      const voigt6 v = w.ng == w.nf ? u : times(Dalg, w.ng);
      const double nv = dot(w.nf, v);
      // Y = C T + I / n, column by column; then T = Dalg Y - v (u^T Y) / nv. Only the columns of
      // the caller's strain components are carried (the others are never returned).
      mat66 Y{};
      for (int j = 0; j < n; ++j) {
        voigt6 col{};
        for (int i = 0; i < 6; ++i) col[i] = w.Cep_acc[i][j];
        const voigt6 cy = compliance_times(mat.E, mat.nu, G, col);
        for (int i = 0; i < 6; ++i) Y[i][j] = cy[i];
        Y[j][j] += inv_nsub;
      }
      voigt6 uY{};
      for (int k = 0; k < 6; ++k)
        for (int j = 0; j < n; ++j) uY[j] += u[k] * Y[k][j];
      for (int i = 0; i < 6; ++i) {
        const double vi = v[i] / nv;
        for (int j = 0; j < n; ++j) {
          double a = 0.0;
          for (int k = 0; k < 6; ++k) a += Dalg[i][k] * Y[k][j];
          w.Cep_acc[i][j] = a - vi * uY[j];
        }
      }
      if (has_nan(sig, w.Cep_acc)) return fail("NaN");
      plastic = 1.0;
      continue;
    }

    // Tangent of the subincrement for the mean; its plastic term counts by the share of the
    // subincrement's strain that is plastic flow (see the header).
    if (!mat.closest_point) surface.hessian(last_grad_point, w.H);
    const mat66 Dalg = algorithmic_stiffness(w.lambda, C, lame, G, w.H, D);
    const voigt6 u = times(Dalg, w.nf);
    const voigt6 v = w.ng == w.nf ? u : times(Dalg, w.ng);
    const double flow_share = call.share_tangent ? plastic_share(C, s_tr, sig, w.sub_D) : 1.0;
    const double share_nv = flow_share * inv_nsub / dot(w.nf, v);
    for (int i = 0; i < 6; ++i) {
      const double vi = v[i] * share_nv;
      for (int j = 0; j < 6; ++j) w.Cep_acc[i][j] += Dalg[i][j] * inv_nsub - vi * u[j];
    }
    if (has_nan(sig, w.Cep_acc)) return fail("NaN");
    plastic = 1.0;
  }

  // Results.
  std::span<double> sv = call.statev;
  const voigt6& d = *call.dstrain;
  auto put = [&](std::size_t i, double v) {
    if (i < sv.size()) sv[i] = v;
  };
  if (!sv.empty()) put(0, sv[0] + (1.0 + sv[0]) * (d[0] + d[1] + d[2]));
  write_strength(sv, mat);
  put(4, plastic);
  put(5, call.fos != nullptr ? *call.fos : 0.0);
  for (int i = 0; i < n; ++i) {
    (*call.stress)[i] = sig[i];
    for (int j = 0; j < n; ++j) (*call.tangent)[i][j] = w.Cep_acc[i][j];
  }
  return true;
}

void write_strength(std::span<double> statev, const cone_material& mat) {
  const double values[3] = {mat.c, mat.phi, mat.psi};
  for (std::size_t i = 0; i < 3; ++i)
    if (i + 1 < statev.size()) statev[i + 1] = values[i];
}

}  // namespace radide::plasticity
