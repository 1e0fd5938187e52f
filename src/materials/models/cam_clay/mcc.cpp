#include "materials/models/cam_clay/mcc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/material_master.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/strain_increment_bound.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr int max_outer = 5000;
constexpr int max_inner = 1501;
// The model's own rounded constants (sqrt(2/3) and 2/3 as the model has always used them).
constexpr double root_two_thirds = 0.8164065809;
constexpr double two_thirds = 0.666;

// Tensor norm of a stress-like Voigt vector (shears counted twice).
double norms(const voigt6& v, int n) {
  double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  for (int i = 3; i < n; ++i) s += 2.0 * v[i] * v[i];
  return std::sqrt(s);
}

void p_and_q(const voigt6& s, int n, double& p, double& q) {
  p = (s[0] + s[1] + s[2]) / 3.0;
  voigt6 d = s;
  for (int i = 0; i < 3; ++i) d[i] -= p;
  q = std::sqrt(1.5) * norms(d, n);
}

void screen(const std::string& text) {
  std::fputs(text.c_str(), stdout);  // one call: lines of several threads do not mix
}

// Everything the error file shows.
struct mcc_work {
  int nsub = 1, i_proj = 0;
  double e = 0.0, p = 0.0, pc = 0.0, q = 0.0, ocr = 0.0, F = 0.0, F_tr = 0.0, p0 = 0.0, q0 = 0.0, pc0 = 0.0;
  voigt6 stress_initial{};
};

[[noreturn]] void nan_stop(int elem, int kstep, int kinc, int point, int n, const voigt6& dstrain,
                           const voigt6& stress, const mat66& tangent, std::span<const double> props,
                           const mcc_work& w) {
  {
    material_error_file f(elem, kstep, kinc, point, "MCC", "ERROR: the MCC model returns NaN to the element routine");
    const std::size_t nn = static_cast<std::size_t>(n);
    f.text("nsub = " + integer4_to_string(w.nsub));
    f.text("Strain increment (dstrain) = ");
    f.numbers(std::span<const double>(dstrain.data(), nn), n);
    f.text("Stress = ");
    f.numbers(std::span<const double>(stress.data(), nn), n);
    f.text("Stress initial = ");
    f.numbers(std::span<const double>(w.stress_initial.data(), nn), n);
    f.blank();
    f.text("Stiffness (dds_dde) = ");
    std::array<double, 36> cols{};
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) cols[static_cast<std::size_t>(i + n * j)] = tangent[i][j];
    f.numbers(std::span<const double>(cols.data(), nn * nn), n);
    f.blank();
    f.blank();
    const std::array<std::pair<const char*, double>, 11> values{{{"Void ratio = ", w.e},
                                                                 {"p  = ", w.p},
                                                                 {"pc  = ", w.pc},
                                                                 {"q  = ", w.q},
                                                                 {"OCR  = ", w.ocr},
                                                                 {"i_proj  = ", double(w.i_proj)},
                                                                 {"F  = ", w.F},
                                                                 {"Ftrial  = ", w.F_tr},
                                                                 {"p0  = ", w.p0},
                                                                 {"q0  = ", w.q0},
                                                                 {"pc0  = ", w.pc0}}};
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) f.blank();
      f.text(std::string(values[k].first) +
             (k == 5 ? integer4_to_string(w.i_proj) : real8_to_string(values[k].second)));
    }
    f.blank();
    f.blank();
    f.text("Materialparameter = ");
    f.text(std::string(21, '-'));
    const char* names[5] = {"nu = ", "kappa = ", "lambda = ", "phi = ", "Kw = "};
    for (std::size_t k = 0; k < 5; ++k) f.text(names[k] + real8_to_string(k < props.size() ? props[k] : 0.0));
  }
  report_error("The MCC model returns NaN to the element routine in element " + integer4_to_string(elem) +
               ". Its state is written to the file " + material_error_file_name(elem) + ".");
}

bool any_nan(const voigt6& s, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(s[i])) return true;
  return false;
}

// Projection of a compression-positive Voigt stress (the mean pressure floor and the bounding
// surface of the material's options).
int project(voigt6& s, int n, double phi, double p_min, const mechanical_options_ty& options) {
  mat33 T = stress_voigt_to_tensor_r8(s, n);
  const int r = project_stress_on_bounding_surface(T, phi, p_min, options);
  s = stress_tensor_to_voigt_r8(T, n);
  return r;
}

// Compression-positive effective stress of a call's entry state (the stored stress less the
// locally undrained pore pressure), projected as every call projects it.
voigt6 entry_stress(const voigt6& stress, int n, double pw, bool undrained, double phi, double p_min,
                    const mechanical_options_ty& options, int& i_proj) {
  voigt6 sig{};
  for (int i = 0; i < n; ++i) sig[i] = -stress[i];
  if (undrained)
    for (int i = 0; i < 3; ++i) sig[i] -= pw;  // effective stress
  i_proj = project(sig, n, 1.1 * phi, p_min, options);
  return sig;
}

// Squared critical-state slope M = 6 sin(phi) / (3 - sin(phi)).
double slope_squared(double phi) {
  const double M = 6.0 * std::sin(phi) / (3.0 - std::sin(phi));
  return M * M;
}

// Preconsolidation pressure of the yield surface through (p, q).
double yield_pressure(double p, double q, double M2) { return q * q / (M2 * p) + p; }

// A state the model can start an increment from: a compressive mean effective stress (the
// stiffness K = p (1 + e) / kappa and the yield pressure q^2 / (M^2 p) + p need it), not merely
// the rounding left by the mean pressure floor under a deviatoric stress.
bool admissible_pressure(double p, double q) { return p > 0.0 && p > 1e-6 * q; }

// The preconsolidation pressure kept between pc_y and 200 pc_y.
double bounded_pressure(double pc, double pc_y) {
  const double ratio = pc / pc_y;
  if (ratio > 200.0) return 200.0 * pc_y;
  if (ratio < 1.0) return pc_y;
  return pc;
}

}  // namespace

mat33 get_non_normalized_flowrule(std::span<const double> stress, int n, double phi) {
  const mat33 T = stress_voigt_to_tensor_r8(stress, n);
  const double p = -(T[0][0] + T[1][1] + T[2][2]) / 3.0;
  mat33 s = T;
  for (int i = 0; i < 3; ++i) s[i][i] += p;
  double ss = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ss += s[i][j] * s[i][j];
  const double q2 = 1.5 * ss;
  const double M2 = slope_squared(phi);
  mat33 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = 3.0 / M2 * s[i][j] - (i == j ? (p - q2 / (M2 * p)) / 3.0 : 0.0);
  return m;
}

bool mcc(int elem, int kstep, int kinc, int point, int n, std::span<double> statev, std::span<const double> props,
         const mechanical_options_ty& options, double p_min, const voigt6& dstrain, voigt6& stress, mat66& tangent) {
  constexpr double substep_strain = 5e-6;
  if (!strain_increment_integrable(dstrain, n)) return false;
  auto sv = [&](std::size_t i) -> double& { return statev[i]; };
  auto prop = [&](std::size_t i) { return i < props.size() ? props[i] : 0.0; };
  mcc_work w;
  w.e = sv(1 - 1);
  double pc = sv(2 - 1);
  const double pw = sv(3 - 1);
  sv(4 - 1) = sv(5 - 1) = sv(6 - 1) = 0.0;
  const double nu = prop(0), kappa = prop(1), lambda = prop(2), phi = prop(3), Kw = prop(4);
  const bool undrained = Kw > 1.0;

  for (int i = 0; i < n; ++i) w.stress_initial[i] = -stress[i];
  // Substeps by the size of the strain tensor, so that turned axes give the same substeps.
  w.nsub = std::max(1, static_cast<int>(get_size(dstrain, n) / substep_strain));
  voigt6 de_s{};
  for (int i = 0; i < n; ++i) de_s[i] = -dstrain[i] / w.nsub;

  voigt6 sig = entry_stress(stress, n, pw, undrained, phi, p_min, options, w.i_proj);

  double p, q;
  p_and_q(sig, n, p, q);
  if (!admissible_pressure(p, q)) {
    // The mean effective stress as it came, before the mean pressure floor of the projection.
    const double p_given = -(stress[0] + stress[1] + stress[2]) / 3.0 - (undrained ? pw : 0.0);
    char text[360];
    std::snprintf(text, sizeof text,
                  "its mean effective stress p = %.4g (compression positive, with q = %.4g) is zero, tensile or "
                  "negligible against q: the stiffness and the preconsolidation pressure grow from p, and none is "
                  "defined there. Start it from a compressive stress (*INITIAL CONDITIONS, TYPE=STRESS, tension "
                  "positive)",
                  p_given, q);
    note_material_failure(text);
    tangent = mat66{};  // no stiffness at zero mean stress
    return false;
  }
  const double K = p * (1.0 + w.e) / kappa;
  const double G = 3.0 * K * (1.0 - 2.0 * nu) / (2.0 * (1.0 + nu));
  const double chi = (1.0 + w.e) / (lambda - kappa);
  const double M2 = slope_squared(phi);
  auto pc_y = [&](double pp, double qq) { return yield_pressure(pp, qq, M2); };
  auto bound = [&](double pc_in, double pp, double qq) {
    const double y = pc_y(pp, qq);
    w.p0 = y;
    w.ocr = pc_in / y;
    return bounded_pressure(pc_in, y);
  };
  pc = bound(pc, p, q);
  const double pc_ref = pc;
  w.p = p;
  w.q = q;
  w.pc = pc;
  if (any_nan(sig, n)) nan_stop(elem, kstep, kinc, point, n, dstrain, sig, tangent, props, w);

  mat66 De{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) De[i][j] = K - 2.0 * G / 3.0;
    De[i][i] = K + 4.0 * G / 3.0;
  }
  for (int i = 3; i < n; ++i) De[i][i] = G;

  int counter = 0;
  bool flagged = false;
  for (int isub = 1; isub <= w.nsub; ++isub) {
    w.p0 = p;
    w.q0 = q;
    w.pc0 = pc;
    voigt6 s_tr = sig;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) s_tr[i] += De[i][j] * de_s[j];
    double p_tr, q_tr;
    p_and_q(s_tr, n, p_tr, q_tr);
    voigt6 dev = s_tr;
    for (int i = 0; i < 3; ++i) dev[i] -= p_tr;
    w.F_tr = (p_tr - pc) * p_tr + q_tr * q_tr / M2;

    mat66 Dsub = De;
    double dlam = 0.0, pc_new = pc;
    bool plastic = false, advance = true;
    if (w.F_tr < 1e-6 || p_tr < 0.5) {
      // elastic
    } else if (w.F_tr <= 0.1) {
      plastic = true;
      p = p_tr;
      q = q_tr;
      counter = 1;
      flagged = false;
    } else {
      plastic = true;
      flagged = false;
      double pp = p_tr, qq = q_tr, pci = pc, F = w.F_tr;
      counter = 1;
      bool failed = false;
      do {
        const double b = 2.0 * pp - pci;
        const double den = (2.0 * K + chi * pci) * dlam + 1.0;
        const double t = -qq / (M2 / (6.0 * G) + dlam);
        const double dF = 2.0 * t * qq / M2 - (K * b / den) * b - (b * chi * pci / den) * pp;
        dlam -= F / dF;
        // Inner Newton for pc at this multiplier.
        int inner = 1;
        bool inner_ok = false;
        double R = 0.0;
        while (true) {
          const double x = std::exp(chi * dlam * (2.0 * p_tr - pci) / (1.0 + 2.0 * K * dlam));
          R = pc_ref * x - pci;
          if (std::abs(R) <= 0.05) {
            inner_ok = inner <= 1497;
            break;
          }
          pci -= R / (-pc_ref * x * chi * dlam / (1.0 + 2.0 * K * dlam) - 1.0);
          ++inner;
          if (inner >= max_inner) break;
        }
        if (!inner_ok) {
          screen(" MCC: Inner Newton-scheme to evaluate pc did not converge. G " + ff::list(R) + "\n");
          pci = pc;
        } else {
          pp = (p_tr + K * dlam * pci) / (1.0 + 2.0 * K * dlam);
          qq = q_tr / (1.0 + 6.0 * G * dlam / M2);
        }
        if (counter == max_outer || std::isnan(pp) || std::isnan(qq) || std::isnan(pci)) {
          failed = true;
          screen(" MCC: Newton did not converge\n p " + ff::list(pp) + "\n pc " + ff::list(pci) + "\n q " +
                 ff::list(qq) + "\n F " + ff::list(F) + "\n nsub " + ff::list(std::int32_t(w.nsub)) + "\n ielem " +
                 ff::list(std::int32_t(elem)) + "\n isub " + ff::list(std::int32_t(isub)) + "\n");
          break;
        }
        ++counter;
        F = (pp - pci) * pp + qq * qq / M2;
        w.F = F;
      } while (F > 0.1);
      if (failed) {
        flagged = true;
        p = w.p0;
        q = w.q0;
        pc_new = w.pc0;
        dlam = 0.0;
        advance = false;
      } else {
        p = pp;
        q = qq;
        pc_new = pci;
        if (counter > 4998) {  // converged only at the very end of the budget
          flagged = true;
          advance = false;
          screen(" MCC: Newton did not converge\n nsub " + ff::list(std::int32_t(w.nsub)) + "\n ielem " +
                 ff::list(std::int32_t(elem)) + "\n isub " + ff::list(std::int32_t(isub)) + "\n");
        }
      }
    }
    if (plastic && advance) {
      // Consistent tangent of the return mapping.
      double snorm = norms(dev, n);
      if (std::abs(snorm) < 1e-12) snorm = 1e-12;
      voigt6 nh{};
      for (int i = 0; i < n; ++i) nh[i] = dev[i] / snorm;
      const double r = q * root_two_thirds / snorm;
      const double a = dlam * chi * pc_new, g6 = 6.0 * G * dlam;
      const double D1 = 2.0 * K * dlam + 1.0 + a;
      const double c1 = (a + 1.0) / D1, b = 2.0 * p - pc_new, c2 = b / D1, c3 = -c2;
      const double c4 = 1.224744871 / (M2 * g6 + 1.0);
      const double c5 = 4.0 * G * q, c6 = -3.0 * q / ((g6 / M2 + 1.0) * M2);
      const double den = -c6 * c5 / M2 - ((2.0 * c3 - chi * pc_new * b / (K * D1)) * p - c3 * pc_new) * K;
      const double c7 = (((2.0 * pc_new * chi * dlam) / D1 - 2.0 * c1) * p + pc_new * c1) * K / den;
      const double c8 = c5 * c4 / (den * M2);
      const double A = 2.0 * G * r, B = (c1 + c2 * c7) * K - two_thirds * G * r;
      const double C = -2.0 * G * root_two_thirds * c6 * c7, Dd = c3 * K * c8;
      const double E = ((c4 + c6 * c8) * root_two_thirds - r) * 2.0 * G;
      // A multiplies the symmetric identity mapping strains to stresses: 1 on the normal diagonal
      // entries and 1/2 on the shear ones (a stress shear against an engineering shear strain),
      // so that the deviatoric stiffness 2 G r is the same in every direction.
      Dsub = mat66{};
      for (int i = 0; i < n; ++i) {
        const double di = i < 3 ? 1.0 : 0.0;
        for (int j = 0; j < n; ++j) {
          const double dj = j < 3 ? 1.0 : 0.0;
          Dsub[i][j] = B * di * dj + Dd * nh[i] * dj + C * di * nh[j] + E * nh[i] * nh[j];
        }
        Dsub[i][i] += i < 3 ? A : 0.5 * A;
      }
    }
    if (advance) {
      voigt6 ds{};
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) ds[i] += Dsub[i][j] * de_s[j];
      for (int i = 0; i < n; ++i) sig[i] += ds[i];
    }
    p_and_q(sig, n, p, q);
    sv(4 - 1) += dlam;
    // A substep that ends in tension has no yield surface through its stress: pc is kept (the
    // final projection puts the stress on the mean pressure floor, where the next increment stops).
    pc = admissible_pressure(p, q) ? bound(pc_new, p, q) : pc_new;
    w.p = p;
    w.q = q;
    w.pc = pc;
  }

  // Back to tension positive, the elastic tangent of the entry state, and a last projection.
  for (int i = 0; i < n; ++i) stress[i] = -sig[i];
  tangent = mat66{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) tangent[i][j] = De[i][j];
  voigt6 comp{};
  for (int i = 0; i < n; ++i) comp[i] = -stress[i];
  w.i_proj = project(comp, n, 1.1 * phi, p_min, options);
  for (int i = 0; i < n; ++i) stress[i] = -comp[i];

  // Plastic strain measure from the flow direction at the returned (effective) stress.
  const mat33 m = get_non_normalized_flowrule(stress, n, phi);
  if (statev.size() >= 8) sv(8 - 1) += scaled_frobenius_norm(m) * sv(4 - 1);

  const double dev_vol = dstrain[0] + dstrain[1] + dstrain[2];
  const double e_new = w.e + (1.0 + w.e) * dev_vol;
  // Locally undrained pore water: compression raises pw; the returned stress is total.
  const double cw = Kw * (1.0 + e_new) / e_new;
  const double pw_new = pw - cw * dev_vol;
  if (undrained) {
    for (int i = 0; i < 3; ++i) {
      stress[i] -= pw_new;
      for (int j = 0; j < 3; ++j) tangent[i][j] += cw;
    }
  }
  sv(1 - 1) = e_new;
  sv(2 - 1) = pc;
  sv(3 - 1) = pw_new;
  sv(5 - 1) = counter;
  if (flagged) sv(6 - 1) = 1.0;
  if (statev.size() >= 16 && admissible_pressure(p, q)) sv(16 - 1) = pc / pc_y(p, q);
  bool nan = any_nan(stress, n);
  for (int i = 0; i < n; ++i) nan = nan || any_nan(tangent[i], n);
  if (nan) nan_stop(elem, kstep, kinc, point, n, dstrain, stress, tangent, props, w);
  return true;
}

void mcc_start_state(std::span<double> statev, std::span<const double> props, const mechanical_options_ty& options,
                     double p_min, const voigt6& stress, int n) {
  if (statev.size() < 3) return;
  const double phi = props.size() > 3 ? props[3] : 0.0;
  const bool undrained = props.size() > 4 && props[4] > 1.0;
  int i_proj = 0;
  const voigt6 sig = entry_stress(stress, n, statev[3 - 1], undrained, phi, p_min, options, i_proj);
  double p, q;
  p_and_q(sig, n, p, q);
  if (!admissible_pressure(p, q)) return;  // the first increment stops on it, naming the point
  const double pc_y = yield_pressure(p, q, slope_squared(phi));
  const double pc = bounded_pressure(statev[2 - 1], pc_y);
  statev[2 - 1] = pc;
  if (statev.size() >= 16) statev[16 - 1] = pc / pc_y;
}

}  // namespace radide
