/*
 * Integrates the sand law over one strain increment at one point with an explicit two-stage scheme
 * that chooses its own substep size. Each pass evaluates the rate equations at the current stress
 * and again at a trial stress; the mean gives the new stress change and half the difference the
 * error estimate. One record, sand_call, carries parameters, stage results and step control
 * through the loop and is what the error file prints on failure. The loop works on
 * compression-positive effective stress, so signs and pore pressure are converted before it and
 * back after it.
 */
#include "materials/models/hypoplasticity/hypoplasticity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "database/material.h"
#include "materials/material_error_file.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/hypoplasticity/hypoplastic_stiffness.h"
#include "materials/models/strain_increment_bound.h"
#include "math/voigt.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Accepted and rejected passes both count towards this limit, so a run of tiny accepted substeps
// ends here too.
constexpr int max_passes = 100001;
// Smallest substep, as a fraction of the whole increment, that may be retried after a rejection.
// The final substep, trimmed to end at 1, may be smaller, because the limit is tested on rejection
// alone.
constexpr double min_subsize = 1e-8;
// Every stage of a substep walks the intergranular strain in sub-increments of 5e-6: an
// increment of norm 0.5 already costs 10^5 of them per stage, a larger one is cut back.
constexpr double max_increment_norm = 0.5;

// Working data of one call; the error file reads it as it stands.
struct sand_call {
  int noel = 0, kstep = 0, kinc = 0, npt = 0, ntens = 0;
  // Borrowed from the caller's arguments, like options below; the error file dereferences both, so
  // they must be set before anything can fail.
  const voigt6* dstran = nullptr;
  const mechanical_options_ty* options = nullptr;
  hypoplastic_obj obj;
  voigt6 sigma0{};   // effective stress at the start, compression-positive, uncorrected
  voigt6 acc{};      // stress change of the accepted substeps
  voigt6 deps_s{};   // strain increment of the last substep (compression-positive)
  // Stress increments of the two stages, the first taken at the substep's start stress and the
  // second at the trial stress; L1 and L2 are the matching tangents.
  voigt6 dsig1{}, dsig2{};
  mat66 L1{}, L2{};
  // Pore pressure, compression-positive. It stays zero without the undrained option, and that zero
  // is then written to state variable 14.
  double pw = 0.0;
  int changed = stress_unchanged;
  // t_sub is the finished fraction of the increment. With dt_sub starting at 1, the first pass
  // attempts the whole increment at once.
  double t_sub = 0.0, dt_sub = 1.0, err = 0.0, tolerance = 0.0;
};

enum class failure { subsize, nan };

std::span<const double> first(const voigt6& v, int n) { return {v.data(), static_cast<std::size_t>(n)}; }

// Signs differ between the printed blocks: the strain increment is tension-positive as received,
// while Stress0 and the stage results are compression-positive. The stress argument is
// compression-positive and effective when the substepping fails, but already converted back to the
// caller's convention when NaN is found.
void write_material_error_file(const sand_call& w, failure kind, const voigt6& stress, const mat66& ddsdde) {
  static constexpr std::array<std::string_view, 5> subsize_message{
      "ERROR: the subincrement size needed is too small, convergence is unlikely", "",
      "Hypoplasticity: Too many subincrements , convergence is unlikely. ",
      "Check the boundary and loading conditions or try a smaller time step. ",
      "Check the ERROR_Material file for more detailed information."};
  static constexpr std::array<std::string_view, 1> nan_message{
      "ERROR: the hypoplastic material model returns NaN to the element routine"};
  // The two message arrays differ in type because their lengths differ, so each is turned into a
  // span to give the conditional one common type.
  material_error_file f(w.noel, w.kstep, w.kinc, w.npt, "Hypoplasticity",
                        kind == failure::subsize ? std::span<const std::string_view>(subsize_message)
                                                 : std::span<const std::string_view>(nan_message));
  const mechanical_options_ty& o = *w.options;
  const int n = w.ntens;
  f.text(o.undrained ? "Locally undrained calculation: enabled" : "Locally undrained calculation: disabled");
  f.text(o.correct_p_min || o.project_mn ? "Stress projection (if needed): enabled"
                                         : "Stress projection (if needed): disabled");
  f.blank();
  f.blank();
  f.text("Subsize = " + real8_to_string(w.dt_sub) + " < 10e-8");
  f.labelled_value("Subincrement time = ", w.t_sub);
  f.blank();
  f.labelled_value("Error of the Adaptive Newton scheme is = ", w.err);
  f.labelled_value("Max. allowed error = ", w.tolerance);
  f.blank();
  f.blank();
  f.labelled_numbers("Strain increment (dstrain) = ", first(*w.dstran, n), n);
  f.blank();
  f.labelled_numbers("Stress0 = ", first(w.sigma0, n), n);
  f.blank();
  f.labelled_numbers("Strain subincrement 1 = ", first(w.deps_s, n), n);
  f.blank();
  f.labelled_numbers("Stress subincrement 1 = ", first(w.dsig1, n), n);
  f.blank();
  f.text("Stiffness subincrement 1 = ");
  f.matrix(w.L1, n);
  f.blank();
  f.labelled_numbers("Stress subincrement 2 = ", first(w.dsig2, n), n);
  f.blank();
  f.text("Stiffness subincrement 2 = ");
  f.matrix(w.L2, n);
  f.blank();
  f.labelled_numbers("Stress = ", first(stress, n), n);
  f.blank();
  f.text("Stiffness (dds_dde) = ");
  f.matrix(ddsdde, n);
  f.blank();
  f.labelled_value("Void ratio = ", w.obj.e);
  f.blank();
  f.labelled_value("pw (locally undrained) = ", w.pw);
  f.blank();
  f.text("Stress projection-flag = " + integer4_to_string(w.changed));
  f.text("(0) no projection, (1) , (2), (3)  ");
  f.blank();
  f.text("Intergranular strain = ");
  std::array<double, 9> h{};
  // Flattened column by column: entry (0,1) lands at index 3 * 1 + 0 = 3. This is the strain after
  // the last accepted substep, since a rejected one does not move it.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) h[static_cast<std::size_t>(3 * j + i)] = w.obj.h[i][j];
  f.free_numbers(h);
  f.blank();
  f.blank();
  f.text("Materialparameter = ");
  f.rule('-', 21);
  const hypoplastic_obj& p = w.obj;
  // ei0 is printed as the product the record holds, not as the ratio that was entered: 1.054 with
  // a ratio of 1.15 shows as about 1.212.
  const std::array<std::pair<std::string_view, double>, 15> values{{{"phi = ", p.phi},
                                                                     {"nu = ", p.nu},
                                                                     {"hs = ", p.hs},
                                                                     {"n = ", p.n},
                                                                     {"ed0 = ", p.ed0},
                                                                     {"ec0 = ", p.ec0},
                                                                     {"ei0 = ", p.ei0},
                                                                     {"alpha = ", p.alpha},
                                                                     {"beta = ", p.beta},
                                                                     {"mT = ", p.mT},
                                                                     {"mR = ", p.mR},
                                                                     {"Rmax = ", p.Rmax},
                                                                     {"betaR = ", p.betaR},
                                                                     {"rhoChi = ", p.rhoChi},
                                                                     {"Kw = ", p.Kw}}};
  for (const auto& [label, v] : values) f.labelled_value(label, v);
}

// The stress correction (minimum mean pressure and Matsuoka-Nakai cone) of a compression-positive
// Voigt stress; returns the correction's result.
int correct(voigt6& s, int n, const hypoplastic_obj& obj, double min_pressure, const mechanical_options_ty& o) {
  // The cone angle is phi times mn_factor, so the parameters must have been read into obj first.
  mat33 T = stress_voigt_to_tensor_r8(s, n);
  const int changed = project_stress_on_bounding_surface(T, obj.phi * o.mn_factor, min_pressure, o);
  const voigt6 v = stress_tensor_to_voigt_r8(T, n);
  for (int i = 0; i < n; ++i) s[i] = v[i];
  return changed;
}

// The mobilised friction angle of a compression-positive total stress, state variable 13.
double mobilised_angle(const voigt6& compression_positive, int n) {
  const std::size_t k = static_cast<std::size_t>(n);
  return mobilized_mn_friction_angle(n, std::span<const double>(compression_positive.data(), k));
}

bool any_nan(const voigt6& s, const mat66& d, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(s[i])) return true;
    for (int j = 0; j < n; ++j)
      if (std::isnan(d[i][j])) return true;
  }
  return false;
}

}  // namespace

void hypoplasticity(int noel, int kstep, int kinc, int npt, int ntens, int nprops, int /*nstatv*/, double /*dtime*/,
                    std::span<double> statev, std::span<const double> props, const mechanical_options_ty& options,
                    double min_pressure, const voigt6& dstran, voigt6& stress, mat66& ddsdde, int& error) {
  const int n = ntens;
  ddsdde = mat66{};
  error = 0;
  sand_call w;
  w.noel = noel;
  w.kstep = kstep;
  w.kinc = kinc;
  w.npt = npt;
  w.ntens = n;
  w.dstran = &dstran;
  w.options = &options;
  w.tolerance = options.tolerance;
  hypoplastic_read_parameter(w.obj, props, nprops);
  w.obj.e = w.obj.e0 = statev[1 - 1];
  // The strain takes n entries from variable 2 on, so its length follows the component count,
  // while variables 13 to 15 keep fixed places.
  w.obj.h = strain_voigt_to_tensor_r8(statev.subspan(2 - 1, static_cast<std::size_t>(n)), n);

  // An increment beyond the substepping bound is cut back, stress and state as they came.
  if (!strain_increment_integrable(dstran, n, max_increment_norm)) {
    // Leaving before the sign change below keeps the caller's stress intact; ddsdde has already
    // been cleared.
    error = 1;
    return;
  }
  voigt6 deps{};
  for (int i = 0; i < n; ++i) {
    stress[i] = -stress[i];
    deps[i] = -dstran[i];
  }
  if (options.undrained) {
    w.pw = statev[14 - 1];
    // Total minus pore pressure gives the effective stress that the rate equations work on; the
    // shear components carry no pore pressure.
    for (int i = 0; i < 3; ++i) stress[i] -= w.pw;
  }
  // Saved after the pore pressure is removed but before the correction. Stresses are rebuilt from
  // this value plus acc, so the shifts made by corrections do not build up in the stress change.
  w.sigma0 = stress;
  const bool correcting = options.correct_p_min || options.project_mn;
  if (correcting) w.changed = correct(stress, n, w.obj, min_pressure, options);

  for (int pass = 0; w.t_sub < 1.0; ++pass) {
    if (pass == max_passes) {
      write_material_error_file(w, failure::subsize, stress, ddsdde);
      error = 1;
      return;
    }
    for (int i = 0; i < n; ++i) w.deps_s[i] = deps[i] * w.dt_sub;
    const mat33 D = strain_voigt_to_tensor_r8(w.deps_s, n);
    // The call leaves obj.h and obj.e alone and puts the strain change in obj.dh. The second stage
    // and any retry therefore start from the same state.
    hypoplastic_stiffness(w.obj, noel, options, npt, n, stress_voigt_to_tensor_r8(stress, n), D, w.L1, w.dsig1);
    voigt6 trial{};
    for (int i = 0; i < n; ++i) trial[i] = w.sigma0[i] + w.acc[i] + w.dsig1[i];
    if (correcting) w.changed = correct(trial, n, w.obj, min_pressure, options);
    hypoplastic_stiffness(w.obj, noel, options, npt, n, stress_voigt_to_tensor_r8(trial, n), D, w.L2, w.dsig2);

    voigt6 acc_new{}, diff{};
    for (int i = 0; i < n; ++i) {
      acc_new[i] = w.acc[i] + 0.5 * (w.dsig1[i] + w.dsig2[i]);
      // The difference equals half of dsig2 - dsig1. For a single normal component with acc = 0,
      // dsig1 = 10 and dsig2 = 9, acc_new is 9.5, diff is -0.5 and the relative error is about
      // 0.053.
      diff[i] = acc_new[i] - (w.acc[i] + w.dsig1[i]);
    }
    const double size = norm_voight_stress(acc_new, n);
    // The error is relative to the stress change accumulated so far, not to this substep's share.
    // A change of almost zero size gets a fixed small error, which avoids dividing by zero.
    w.err = size > 1e-8 ? norm_voight_stress(diff, n) / size : 1e-8;

    if (w.err <= w.tolerance) {
      hypoplastic_obj& o = w.obj;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.h[i][j] += o.dh[i][j];
      // Compression is positive here and lowers e: with e0 = 0.8, a volumetric strain of 0.001
      // takes off 0.0018. Using e0 throughout makes the sum independent of how the increment was
      // divided, as long as the bounds on the next line do not act.
      o.e -= (w.deps_s[0] + w.deps_s[1] + w.deps_s[2]) * (1.0 + o.e0);
      o.e = std::max(std::min(o.e, 1.1 * o.ei0), o.ed0 / 1.1);
      w.acc = acc_new;
      for (int i = 0; i < n; ++i) stress[i] = w.sigma0[i] + w.acc[i];
      if (correcting) w.changed = correct(stress, n, w.obj, min_pressure, options);
      // The accepted sizes add up to 1, so this sum is a weighted mean of the stage tangents.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) ddsdde[i][j] += w.dt_sub * 0.5 * (w.L1[i][j] + w.L2[i][j]);
      // An error of a quarter of the tolerance gives 0.9 * 2 = 1.8; growth stops at 3. An error
      // just at the tolerance gives 0.9, so the next substep shrinks slightly.
      const double grow = std::min(0.9 * std::sqrt(w.tolerance / w.err), 3.0);
      w.t_sub += w.dt_sub;
      w.dt_sub *= grow;
      if (w.t_sub + w.dt_sub > 1.0) w.dt_sub = 1.0 - w.t_sub;
    } else {
      // A rejection cuts the size at least tenfold, and further once the error exceeds 81 times
      // the tolerance, where 0.9 / 9 = 0.1.
      w.dt_sub *= std::min(0.9 * std::sqrt(w.tolerance / w.err), 0.1);
      if (w.dt_sub < min_subsize) {
        write_material_error_file(w, failure::subsize, stress, ddsdde);
        error = 1;
        return;
      }
    }
  }

  if (options.undrained) {
    const double e = w.obj.e;
    const double kw = w.obj.Kw * (1.0 + e) / e;
    // dstran is still tension-positive, so compression raises pw. With Kw = 2.2e6 and e = 0.8, kw
    // is 4.95e6, and a volumetric strain of -1e-5 adds 49.5.
    w.pw -= kw * (dstran[0] + dstran[1] + dstran[2]);
    for (int i = 0; i < 3; ++i) {
      stress[i] += w.pw;
      for (int j = 0; j < 3; ++j) ddsdde[i][j] += kw;
    }
  }
  const double phi_mob = mobilised_angle(stress, n);
  for (int i = 0; i < n; ++i) stress[i] = -stress[i];
  // Runs after the pore-water terms are added, since they change the determinant. A NaN
  // determinant is left as it is for the test below.
  if (options.positive_tangent) raise_diagonal_until_positive_determinant(ddsdde, n);

  if (any_nan(stress, ddsdde, n)) {
    // The state variables stay as they came; the increment is cut back.
    write_material_error_file(w, failure::nan, stress, ddsdde);
    error = 1;
    return;
  }
  // State variables are written from here on, past the last error return, which is what leaves
  // them unchanged on a cutback.
  statev[1 - 1] = w.obj.e;
  const voigt6 h = strain_tensor_to_voigt_r8(w.obj.h, n);
  for (int i = 0; i < n; ++i) statev[static_cast<std::size_t>(2 - 1 + i)] = h[i];
  statev[13 - 1] = phi_mob;
  statev[14 - 1] = w.pw;
  statev[15 - 1] = w.changed;
}

void hypoplasticity_start_state(std::span<double> statev, const voigt6& stress, int ntens) {
  // A state array too short to hold variable 13 is left as it is.
  if (statev.size() < 13) return;
  voigt6 compression{};
  for (int i = 0; i < ntens; ++i) compression[i] = -stress[i];
  const double phi_mob = mobilised_angle(compression, ntens);
  if (std::isfinite(phi_mob)) statev[13 - 1] = phi_mob;
}

}  // namespace radide
