#include "materials/models/hca/hca.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/material.h"
#include "database/step.h"
#include "materials/models/avhp/avhp.h"
#include "materials/models/avisa/avisa.h"
#include "materials/models/cam_clay/mcc.h"
#include "materials/models/hca/hca_clay_obj.h"
#include "materials/models/hca/hca_obj.h"
#include "materials/models/hypoplasticity/hypoplastic_obj.h"
#include "materials/models/hypoplasticity/hypoplasticity.h"
#include "materials/models/linear_elasticity.h"
#include "materials/models/sanisand/sanisand_classic.h"
#include "materials/models/sanisand/sanisand_entry.h"
#include "math/double_contraction.h"
#include "math/invariants.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide::hca {

namespace {

// state variable i (1-based)
double& sv(std::span<double> statev, int i) { return statev[static_cast<std::size_t>(i - 1)]; }

// 0-based position of a step name in one of the material's step lists, -1 when absent.
int position_in(const std::vector<std::string>& list, std::string_view name) {
  return get_label_from_name(list, trim_right(name));
}

struct model_size {
  int k = 0;  // constants of the implicit model
  int m = 0;  // its leading state variables
};

// Sizes of the implicit models, taken once from the material catalogue.
model_size implicit_size(implicit_model im) {
  static const std::array<model_size, 7> sizes = [] {
    std::array<model_size, 7> s{};
    const std::array<std::string_view, 7> names{"HYPOPLASTICITY", "SANISAND", "LINEAR_ELASTICITY",
                                                "AVHP", "AVISA", "MCC", "SANISAND-2"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int at = get_label_from_name(lib.material_names, names[i]);
      if (at >= 0) s[i] = {lib.materials[static_cast<std::size_t>(at)].nprops,
                           lib.materials[static_cast<std::size_t>(at)].nstatev};
    }
    return s;
  }();
  return sizes[static_cast<std::size_t>(im)];
}

double control(const mechanical_ty& mech, int position, double fallback) {
  return static_cast<int>(mech.controls.size()) >= position ? mech.controls[static_cast<std::size_t>(position - 1)]
                                                            : fallback;
}

double frobenius(const mat66& d, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s += d[i][j] * d[i][j];
  return std::sqrt(s);
}

void store_reference_tangent(std::span<double> statev, const mat66& d, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) sv(statev, stat_stiff_ref + i * n + j) = d[i][j];
  sv(statev, stat_norm_stiff_ref) = frobenius(d, n);
}

// The implicit model on the leading m state variables and k constants.
void run_implicit(const hca_call& c, model_size s, std::span<double> statev, const voigt6& dstran, voigt6& sig,
                  mat66& d, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  const std::span<const double> props = std::span<const double>(mech.props).first(static_cast<std::size_t>(s.k));
  const std::span<double> own = statev.first(static_cast<std::size_t>(s.m));
  switch (c.model) {
    case implicit_model::hypoplasticity: {
      int error = 0;
      hypoplasticity(c.noel, c.kstep, c.kinc, c.npt, c.ntens, s.k, s.m, c.dtime, own, props, mech.options, mech.p_min,
                     dstran, sig, d, error);
      if (error != 0) cutback = true;
      return;
    }
    case implicit_model::sanisand:
      if (!sanisand::sanisand(c.kstep, c.kinc, c.ntens, own, props, s.k, mech.options, mech.p_min, dstran, sig, d))
        cutback = true;
      return;
    case implicit_model::sanisand_2:
      // SANISAND-2 takes the material record itself: its first 16 constants are the model's, and
      // it finds its controls from TOL_YIELD on, after the six high-cycle ones.
      if (!sanisand::modular_entry(*sanisand::traits_of("SANISAND-2"), c.noel, c.kstep, c.kinc, c.ntens, own, mech,
                                   dstran, sig, d))
        cutback = true;
      return;
    case implicit_model::linear_elasticity:
      linear_elasticity(s.k, props, sig, d, dstran, c.ntens);
      return;
    case implicit_model::avhp:
      // The error flags of the clay models are passed on: a failed increment is cut back.
      avhp::umat_avhp(sig, own, d, dstran, props, {c.ntens, s.m, c.dtime, c.noel, c.npt, c.kstep, c.kinc}, cutback);
      return;
    case implicit_model::avisa:
      avisa::umat_avisa(avisa::version::avisa, sig, own, d, dstran, props,
                        {c.ntens, s.m, c.dtime, c.noel, c.npt, c.kstep, c.kinc}, cutback);
      return;
    case implicit_model::mcc:
      if (!mcc(c.noel, c.kstep, c.kinc, c.npt, c.ntens, own, props, mech.options, mech.p_min, dstran, sig, d))
        cutback = true;
      return;
  }
}

// The start state of the implicit model: what its first call in run_implicit derives.
void start_implicit(implicit_model im, model_size s, const mechanical_ty& mech, std::span<double> statev,
                    const voigt6& stress, int ntens) {
  if (static_cast<int>(mech.props.size()) < s.k || static_cast<int>(statev.size()) < s.m) return;
  const std::span<const double> props = std::span<const double>(mech.props).first(static_cast<std::size_t>(s.k));
  const std::span<double> own = statev.first(static_cast<std::size_t>(s.m));
  switch (im) {
    case implicit_model::hypoplasticity:
      hypoplasticity_start_state(own, stress, ntens);
      return;
    case implicit_model::sanisand:
      sanisand::classic_start_state(ntens, own, props, s.k, mech.options, mech.p_min, stress);
      return;
    case implicit_model::sanisand_2:
      sanisand::modular_start_state(*sanisand::traits_of("SANISAND-2"), ntens, own, mech, stress);
      return;
    case implicit_model::linear_elasticity:
      return;
    case implicit_model::avhp:
      avhp::avhp_start_state(own, stress, props, ntens);
      return;
    case implicit_model::avisa:
      avisa::avisa_start_state(avisa::version::avisa, own, stress, props, ntens);
      return;
    case implicit_model::mcc:
      mcc_start_state(own, props, mech.options, mech.p_min, stress, ntens);
      return;
  }
}

// Locally undrained pore water of the implicit model: the stress in and out of the model is the
// total stress and the pore pressure (compression-positive) is kept among the implicit model's
// state variables. The explicit steps honour it as the implicit model does: the strain of an
// increment compresses the water by the mixture's stiffness, the effective stress takes the rest.
struct pore_water {
  double K_w = 0.0;           // bulk modulus of the pore water; 0: drained
  int index = 0;              // state variable of the pore pressure
  bool per_porosity = true;   // the mixture takes K_w / n = K_w (1 + e) / e, else K_w itself
  bool on() const { return K_w > 0.0; }
  double stiffness(double e) const { return per_porosity ? K_w * (1.0 + e) / e : K_w; }
};

pore_water pore_water_of(const hca_call& c) {
  const mechanical_ty& mech = *c.mech;
  const auto prop = [&](int i) {
    return static_cast<int>(mech.props.size()) >= i ? mech.props[static_cast<std::size_t>(i - 1)] : 0.0;
  };
  switch (c.model) {
    case implicit_model::hypoplasticity:
      if (mech.options.undrained) return {prop(15), 14, true};
      return {};
    case implicit_model::sanisand_2: {
      const auto at = std::find(mech.control_names.begin(), mech.control_names.end(), "BULK_WATER");
      if (at == mech.control_names.end()) return {};
      const auto i = static_cast<std::size_t>(at - mech.control_names.begin());
      const double k = i < mech.controls.size() ? mech.controls[i] : 0.0;
      if (k > 1e-10) return {k, 25, true};
      return {};
    }
    case implicit_model::mcc:
      if (prop(5) > 1.0) return {prop(5), 3, true};
      return {};
    case implicit_model::avhp:
      if (prop(10) > 0.0) return {prop(10), 30, false};
      return {};
    case implicit_model::sanisand:
    case implicit_model::linear_elasticity:
    case implicit_model::avisa:  // AVISA reads its K_w but keeps no pore pressure
      return {};
  }
  return {};
}

// The effective stress of the total one: sigma' = sigma + pw 1 (tension-positive).
voigt6 effective_stress(const voigt6& total, const pore_water& w, std::span<double> statev) {
  voigt6 eff = total;
  if (w.on())
    for (int i = 0; i < 3; ++i) eff[i] += sv(statev, w.index);
  return eff;
}

// Back to the total stress after an explicit increment with the strain increment dstran: the
// pore pressure changes by -K tr(dstran), K the mixture's stiffness at the void ratio of the end
// of the increment, and K joins the tangent.
void undrained_total_stress(const pore_water& w, std::span<double> statev, const voigt6& dstran, voigt6& stress,
                            mat66& ddsdde) {
  if (!w.on()) return;
  const double e = sv(statev, statepor);
  const double k = w.stiffness(e);
  const double pw = sv(statev, w.index) - k * (dstran[0] + dstran[1] + dstran[2]);
  sv(statev, w.index) = pw;
  for (int i = 0; i < 3; ++i) {
    stress[i] -= pw;
    for (int j = 0; j < 3; ++j) ddsdde[i][j] += k;
  }
}

// Checks made once per point at the start of the analysis.
void check_steps(const mechanical_ty& mech) {
  for (int s = 0; s < cdb.n_steps; ++s) {
    const std::string& name = cdb.steps[static_cast<std::size_t>(s)].name;
    if (position_in(mech.hca_implicit_steps, name) < 0 && position_in(mech.hca_recording_steps, name) < 0 &&
        position_in(mech.hca_explicit_steps, name) < 0)
      report_error("HCA model: The step " + std::string(trim_right(name)) + " was not given a HCA analysis type." +
                   " Define this step in the material definition either as *IMPLICITHCASTEPS, *RECORDINGHCASTEPS" +
                   " or *EXPLICITHCASTEPS.");
  }
  if (mech.hca_cycle_time.size() != mech.hca_explicit_steps.size())
    report_error(
        "HCA model: Each explicit HCA step has to have a defined cycle duration. Define the cycle duraction "
        "separately for each explicit accumulation step using the commmand *HCACYCLETIME in the material "
        "definition section.");
  // dN = dtime / T: a cycle duration that is not positive gives no meaningful cycle count.
  for (double t : mech.hca_cycle_time)
    if (!(t > 0.0))
      report_error("HCA model: The cycle duration of each explicit HCA step given by *HCACYCLETIME must be "
                   "positive, but " + ff::list(t) + " was given.");
}

// A state variable beyond the material's state vector.
void check_index(int index, std::span<const double> statev, std::string_view what) {
  if (index < 1 || index > static_cast<int>(statev.size()))
    report_error("HCA model: The " + std::string(what) + " needs state variable " +
                 integer4_to_string(index) + ", but the material holds only " +
                 integer4_to_string(static_cast<std::int32_t>(statev.size())) + " state variables.");
}

// The reference point (N0, g_A0) of the cyclic history: N0 counts the cycles of the analysis up
// to the point where the history was g_A0, so that g_A = g_A0 + f_ampl C_N1 ln((1 + C_N2 N) /
// (1 + C_N2 N0)) goes on across steps. The first increment of a packet notes the cycles of the
// earlier packets and (unless the step also records) takes the history at its start; an update of
// the adaptive amplitude or a submodel analysis moves the point within the step; the last
// increment moves it to the step's end. N is the count of the step at the end of the increment,
// dN its cycles; cycles_before(statev) + N the analysis' count.
double cycles_before(std::span<double> statev) { return sv(statev, stat_n_before); }

void packet_start(const hca_call& c, std::span<double> statev, double N, double dN) {
  const mechanical_ty& mech = *c.mech;
  // The first increment of the step; a caller that splits an increment into parts of its time
  // (the interface band) starts the packet in the first part only.
  const bool first = c.kinc == 1 && c.time - c.dtime <= 1e-12 * std::max(1.0, std::abs(c.time));
  if (first) sv(statev, stat_n_before) = sv(statev, stat_n0);
  if (first && position_in(mech.hca_recording_steps, c.step->name) < 0) {
    sv(statev, stat_ga) *= control(mech, ctrl_scale_ga, 1.0);
    sv(statev, stat_ga0) = sv(statev, stat_ga);
    sv(statev, statepsampl0) = sv(statev, statepsampl);
  }
  if (c.step->submodel.ran != 0) {
    sv(statev, stat_n0) = cycles_before(statev) + N - dN;
    sv(statev, stat_ga0) = sv(statev, stat_ga);
  }
}

void packet_end(const hca_call& c, std::span<double> statev, double N) {
  if (c.time - c.step->time.t_end > -1e-9 && c.step->submodel.ran == 0) {
    sv(statev, stat_n0) = cycles_before(statev) + N;
    sv(statev, stat_ga0) = sv(statev, stat_ga);
  }
}

// Reference tangent and strains of a recording step (first and second increment).
void recording_references(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran,
                          const mat66& ddsdde) {
  if (c.kinc == 1) {
    store_reference_tangent(statev, ddsdde, c.ntens);
    for (int i = 0; i < c.ntens; ++i) sv(statev, stat_strain_ref0 + i) = dstran[i];
  } else if (c.kinc == 2) {
    for (int i = 0; i < c.ntens; ++i) sv(statev, stat_dstrain_ref + i) = stran[i] - dstran[i];
  }
}

// Removes the recorded strain points.
void clear_points(std::span<double> statev, int ntens) {
  const int n = static_cast<int>(sv(statev, stat_recn));
  for (int i = 0; i < n * ntens; ++i) sv(statev, epsoffset + i) = 0.0;
  sv(statev, stat_recn) = 0.0;
}

// Samples the strain path of a recording step into the point list. stran is the strain at the end
// of the increment. A point is the strain where the path turned: the start of the first increment
// whose direction leaves the chord from the last point (the end of that increment lies already
// one increment past the reversal and would shorten the loop by it). The start point of the cycle
// is likewise the strain at the start of the first recording increment.
void record_point(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran) {
  const int nt = c.ntens;
  const double dstran_rec = control(*c.mech, ctrl_dstran_rec, 8e-06);
  const double cos_rec = control(*c.mech, ctrl_cos_rec, 0.83969);
  int n = static_cast<int>(sv(statev, stat_recn));
  if (n >= max_recorded_points) {
    report_warning(
        "HCA model: Number of recorded strain points is too large. Adjust dstranR and cosBeta in the hca_obj "
        "module or perform less increments in the recording step.");
    return;
  }
  auto point = [&](int j) { return statev.subspan(static_cast<std::size_t>(epsoffset - 1 + (j - 1) * nt),
                                                  static_cast<std::size_t>(nt)); };
  auto store = [&](int j) {
    const std::span<double> p = point(j);
    for (int i = 0; i < nt; ++i)
      p[static_cast<std::size_t>(i)] = stran[static_cast<std::size_t>(i)] - dstran[static_cast<std::size_t>(i)];
  };
  // The start point of the cycle: once per point, in its first recording phase.
  if (static_cast<int>(sv(statev, stat_loop_start)) != 1) {
    store(n + 1);
    ++n;
    sv(statev, stat_recn) = n;
    sv(statev, stat_loop_start) = 1.0;
  }
  auto significant = [&](int from) {
    voigt6 d{};
    const std::span<double> last = point(from);  // point 0 lies just below the list
    for (int i = 0; i < nt; ++i) d[i] = stran[i] - last[static_cast<std::size_t>(i)];
    return get_size(d, nt) > dstran_rec && get_cos_angle(dstran, d, nt) < cos_rec;
  };
  // The last point came from an earlier iteration of this very increment when it is this call's
  // start strain; a caller that takes an increment in parts (the interface band's substeps)
  // calls with the same increment number from later starts, and a later part is a new stretch
  // of the path.
  const auto from_this_start = [&] {
    voigt6 d{};
    const std::span<double> last = point(n);
    for (int i = 0; i < nt; ++i) d[i] = stran[i] - dstran[i] - last[static_cast<std::size_t>(i)];
    return get_size(d, nt) <= 1e-9 * dstran_rec;
  };
  if (static_cast<int>(sv(statev, stat_inc)) == c.kinc && n >= 1 && from_this_start()) {
    // The last point came from an earlier iteration of this increment: revise it.
    if (significant(n - 1)) {
      store(n);
      sv(statev, stat_inc) = c.kinc;
    } else {
      const std::span<double> p = point(n);
      std::fill(p.begin(), p.end(), 0.0);
      --n;
      sv(statev, stat_recn) = n;
      sv(statev, stat_inc) = -1.0;
    }
  } else if (n < max_recorded_points && significant(n)) {
    store(n + 1);
    sv(statev, stat_recn) = n + 1;
    sv(statev, stat_inc) = c.kinc;
  }
}

// Amplitude of the n recorded points (span method, or half the largest distance when `simple`),
// at most the material's maximum amplitude.
double amplitude_of_points(const hca_call& c, std::span<double> statev, int n, bool simple) {
  const int nt = c.ntens;
  std::array<double, max_recorded_points * 6> buffer{};
  for (int i = 0; i < n * nt; ++i) buffer[static_cast<std::size_t>(i)] = sv(statev, epsoffset + i);
  mat3333 work{};
  const std::span<const double> pts(buffer.data(), static_cast<std::size_t>(max_recorded_points * nt));
  const double a = simple ? get_epsampl_simple(pts, nt, n, work) : get_epsampl(pts, nt, n, work);
  return std::min(a, c.mech->options.eps_ampl_max);
}

// Amplitude of the recorded points into the reference amplitude or the window table.
void evaluate_amplitude(const hca_call& c, std::span<double> statev) {
  const int n = static_cast<int>(sv(statev, stat_recn));
  if (n == 0) return;
  const int nt = c.ntens;
  const double a = amplitude_of_points(c, statev, n, control(*c.mech, ctrl_simple_eps_ampl, 0.0) > 0.5);
  const int w = static_cast<int>(sv(statev, amploffset));
  if (w <= 2) {
    sv(statev, statepsampl) = a;
    sv(statev, statepsampl0) = a;
  } else {
    check_index(amploffset + w - 2, statev, "amplitude of recording window " + integer4_to_string(w - 1));
    sv(statev, amploffset + w - 2) = a;
  }
  if (!c.mech->hca_recording_time.empty()) clear_points(statev, nt);
}

void recording_step(const hca_call& c, model_size s, std::span<double> statev, const voigt6& stran,
                    const voigt6& dstran, voigt6& stress, mat66& ddsdde, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  const auto& windows = mech.hca_recording_time;
  if (c.kinc == 1 && static_cast<int>(sv(statev, stat_recn)) > 0) clear_points(statev, c.ntens);
  const int w = static_cast<int>(sv(statev, amploffset));
  const int n_windows = static_cast<int>(windows.size());
  const bool active = windows.empty() || (w >= 1 && w <= n_windows && windows[static_cast<std::size_t>(w - 1)][0] < c.time &&
                                          c.time < windows[static_cast<std::size_t>(w - 1)][1]);
  if (active) record_point(c, statev, stran, dstran);
  if (c.kinc >= 1) {
    if (windows.empty()) {
      if (std::abs(c.time - c.step->time.t_end) < 1e-9) evaluate_amplitude(c, statev);
    } else if (w >= 1 && w <= n_windows && windows[static_cast<std::size_t>(w - 1)][1] - c.time < 1e-9) {
      sv(statev, amploffset) = w + 1;
      evaluate_amplitude(c, statev);
    }
  }
  run_implicit(c, s, statev, dstran, stress, ddsdde, cutback);
  recording_references(c, statev, stran, dstran, ddsdde);
}

// Whether an update of the adaptive amplitude is due in this increment.
bool adaptive_update_due(const hca_call& c) {
  const mechanical_options_ty& o = c.mech->options;
  if (!o.adaptive_times.empty()) {
    const double t_now = cdb.time;
    return std::any_of(o.adaptive_times.begin(), o.adaptive_times.end(),
                       [&](double tau) { return t_now - c.dtime < tau && tau < t_now; });
  }
  return o.adaptive_frequency > 0 && c.kinc % o.adaptive_frequency == 0;
}

void adaptive_amplitude(const hca_call& c, model_size s, const Mat_constants& hc, std::span<double> statev,
                        const voigt6& stress, double N, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  const double a_max = mech.options.eps_ampl_max;
  auto take = [&](double a) {
    sv(statev, statepsampl) = std::min(a, a_max);
    sv(statev, stat_n0) = cycles_before(statev) + N;
    sv(statev, stat_ga0) = sv(statev, stat_ga);
  };
  const int nstatev = static_cast<int>(statev.size());
  if (statev[statev.size() - 1] >= 99.0) {
    // A table of amplitudes per cycle count, written by a submodel analysis.
    const int at = stat_ga0 + static_cast<int>(std::floor(N));
    check_index(at, statev.first(static_cast<std::size_t>(nstatev - 1)), "amplitude table of the cycle count");
    take(sv(statev, at));
    return;
  }
  if (!adaptive_update_due(c)) return;
  mat66 d{};
  if (c.model == implicit_model::linear_elasticity) {
    d = stiffness_tensor_to_voigt_r8(
        get_elas_stiff(stress, c.ntens, sv(statev, statepor), hc.a_stiff, hc.A_stiff, hc.n_stiff, hc.nu, hc.p_ref),
        c.ntens);
  } else {
    // A probe of the implicit model with the reference strain increment, on copies.
    std::array<double, 64> own{};
    const auto m = static_cast<std::size_t>(std::min(s.m, 64));
    std::copy_n(statev.begin(), m, own.begin());
    voigt6 probe_stress = stress;
    voigt6 dref{};
    for (int i = 0; i < c.ntens; ++i) dref[i] = sv(statev, stat_strain_ref0 + i);
    run_implicit(c, s, std::span<double>(own.data(), m), dref, probe_stress, d, cutback);
  }
  take(get_upd_epsampl2(statev, frobenius(d, c.ntens)));
}

void explicit_step(const hca_call& c, model_size s, int position, std::span<double> statev, const voigt6& dstran,
                   voigt6& total_stress, mat66& ddsdde, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  const int nt = c.ntens;
  const double T = mech.hca_cycle_time[static_cast<std::size_t>(position)];
  const double dN = c.dtime / T;
  const double N = c.time / T;
  const Mat_constants hc = read_mat_constants(mech.props, s.k);
  const bool adaptive = mech.options.adaptive_amplitude;
  packet_start(c, statev, N, dN);
  const pore_water water = pore_water_of(c);
  voigt6 stress = effective_stress(total_stress, water, statev);
  const double e = sv(statev, statepor);
  const double eps_ampl = sv(statev, statepsampl);
  sv(statev, 108) = eps_ampl;
  const double g_A = sv(statev, stat_ga);

  const mat33 m = get_flowrule(stress, nt, hc.phi_c, control(mech, ctrl_m_factor, 1.0));
  const mat3333 E = get_elas_stiff(stress, nt, e, hc.a_stiff, hc.A_stiff, hc.n_stiff, hc.nu, hc.p_ref);
  const mat66 E_voigt = stiffness_tensor_to_voigt_r8(E, nt);
  if (adaptive && c.model == implicit_model::linear_elasticity && c.kinc == 1) store_reference_tangent(statev, E_voigt, nt);

  const mat33 deps = strain_voigt_to_tensor_r8(dstran, nt);  // dN times the strain per cycle
  const double tr = deps[0][0] + deps[1][1] + deps[2][2];
  sv(statev, statepor) = std::min(hc.e_max, e + (1.0 + e) * tr);

  const double f_ampl = get_f_ampl(eps_ampl, hc.eps_ampl_ref, hc.C_ampl, mech.options.eps_ampl_min,
                                   control(mech, ctrl_scale_fampl_max, 1.0));
  const double f_p = get_f_p(stress, nt, hc.C_p0, hc.C_p, hc.p_ref);
  const double f_y = get_f_y(stress, nt, hc.phi_c, hc.C_Y0, hc.C_Y);
  const double f_e = get_f_e(e, hc.C_e, hc.e_max);
  const double f_n = adaptive ? get_f_n_eps_ampl(f_ampl, hc.C_N1, hc.C_N2, hc.C_N3, g_A, sv(statev, stat_ga0),
                                                 sv(statev, stat_n0), dN)
                              : get_f_n(f_ampl, hc.C_N1, hc.C_N2, hc.C_N3, g_A, dN);
  sv(statev, stat_f_ampl) = f_ampl;
  sv(statev, stat_f_p) = f_p;
  sv(statev, stat_f_y) = f_y;
  sv(statev, stat_f_e) = f_e;
  const double intensity = f_n * f_p * f_y * f_e;
  sv(statev, stat_fffff) = intensity;
  mat33 acc{};
  bool nan = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      acc[i][j] = intensity * m[i][j];
      nan = nan || std::isnan(acc[i][j]);
    }
  if (nan) {
    // No meaningful stress can follow: the increment is repeated smaller.
    const std::string line = "HCA model: Accumulated strain is NaN\n";
    std::fputs(line.c_str(), stdout);
    cutback = true;
    return;
  }

  // sigma' = sigma + E : (deps - dN acc): the strain per cycle is never formed, so dN = 0 is safe.
  mat33 rate{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rate[i][j] = deps[i][j] - dN * acc[i][j];
  const mat33 dsig = contract_3333_33_r8(E, rate);
  mat33 sig = stress_voigt_to_tensor_r8(stress, nt);
  mat33 T_c{};  // compression-positive
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T_c[i][j] = -(sig[i][j] + dsig[i][j]);
  const int code = project_stress_on_bounding_surface(T_c, hc.phi_c * mech.options.mn_factor, mech.p_min, mech.options);
  sv(statev, stat_iproj) = code;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sig[i][j] = -T_c[i][j];

  const double g_dot = adaptive ? get_g_dota_eps_ampl(f_ampl, hc.C_N1, hc.C_N2, g_A, sv(statev, stat_ga0),
                                                      sv(statev, stat_n0), dN)
                                : get_g_dota(f_ampl, hc.C_N1, hc.C_N2, g_A, dN);
  sv(statev, stat_ga) = g_A + dN * g_dot;
  packet_end(c, statev, N);

  stress = stress_tensor_to_voigt_r8(sig, nt);
  ddsdde = E_voigt;
  sv(statev, statpmean) = -(stress[0] + stress[1] + stress[2]) / 3.0;
  undrained_total_stress(water, statev, dstran, stress, ddsdde);
  total_stress = stress;

  if (adaptive)
    adaptive_amplitude(c, s, hc, statev, total_stress, N, cutback);
  else if (c.kstep < cdb.n_steps)
    clear_points(statev, nt);
}

}  // namespace

void hca(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran, voigt6& stress,
         mat66& ddsdde, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  check_index(amploffset, statev, "high-cycle accumulation model");
  if (c.kstep == 1) {
    sv(statev, amploffset) = 1.0;
    if (static_cast<int>(sv(statev, stat_loop_start)) != 0 || static_cast<int>(sv(statev, stat_recn)) != 0) {
      sv(statev, stat_loop_start) = 0.0;
      sv(statev, stat_recn) = 0.0;
    }
  }
  const model_size s = implicit_size(c.model);
  if (c.kstep == 1 && c.kinc == 1) check_steps(mech);

  const std::string& name = c.step->name;
  if (position_in(mech.hca_implicit_steps, name) >= 0) {
    run_implicit(c, s, statev, dstran, stress, ddsdde, cutback);
    if (mech.hca_recording_steps.empty()) {
      if (c.kinc == 1) {
        store_reference_tangent(statev, ddsdde, c.ntens);
        for (int i = 0; i < c.ntens; ++i) sv(statev, stat_strain_ref0 + i) = stran[i] - dstran[i];
      } else if (c.kinc == 2) {
        for (int i = 0; i < c.ntens; ++i) sv(statev, stat_dstrain_ref + i) = stran[i] - dstran[i];
      }
    }
  }
  if (position_in(mech.hca_recording_steps, name) >= 0)
    recording_step(c, s, statev, stran, dstran, stress, ddsdde, cutback);
  const int position = position_in(mech.hca_explicit_steps, name);
  if (position >= 0) explicit_step(c, s, position, statev, dstran, stress, ddsdde, cutback);
}

namespace {

// The fourteen HCA constants of the clay models, after the implicit model's k constants.
struct clay_constants {
  double C_N1 = 0, C_N2 = 0, C_N3 = 0, C_ampl = 0, C_e = 0, C_OCR = 0, C_eta = 0, p_ref = 0, e_max = 0,
         eps_ampl_ref = 0, nu = 0, phi_c = 0, kappa = 0, c14 = 0;
};
clay_constants read_clay_constants(std::span<const double> props, int k) {
  std::array<double, n_hca_clay_constants> v{};
  for (int j = 0; j < n_hca_clay_constants; ++j)
    if (k + j < static_cast<int>(props.size())) v[static_cast<std::size_t>(j)] = props[static_cast<std::size_t>(k + j)];
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13]};
}

void print_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fputs(text.c_str(), stdout);  // one call: lines of several threads do not mix
}

std::string voigt_line(const mat33& t, int nt, bool strain) {
  const voigt6 v = strain ? strain_tensor_to_voigt_r8(t, nt) : stress_tensor_to_voigt_r8(t, nt);
  std::string line;
  for (int i = 0; i < nt; ++i) line += ff::E(v[i], 15, 7);
  return line;
}

void clay_recording_step(const hca_call& c, model_size s, std::span<double> statev, const voigt6& stran,
                         const voigt6& dstran, voigt6& stress, mat66& ddsdde, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  const auto& windows = mech.hca_recording_time;
  if (c.kinc == 1 && static_cast<int>(sv(statev, stat_recn)) > 0) clear_points(statev, c.ntens);
  if (windows.empty() || (windows[0][0] < c.time && c.time < windows[0][1])) record_point(c, statev, stran, dstran);
  const int n = static_cast<int>(sv(statev, stat_recn));
  if (c.kinc >= 1 && std::abs(c.time - c.step->time.t_end) < 1e-9 && n > 0) {
    const double a = amplitude_of_points(c, statev, n, false);
    sv(statev, statepsampl) = a;
    sv(statev, statepsampl0) = a;
  }
  run_implicit(c, s, statev, dstran, stress, ddsdde, cutback);
  recording_references(c, statev, stran, dstran, ddsdde);
}

// p + q^2 / (M^2 p): the preconsolidation pressure of the Cam-clay ellipse through (p, q).
double ellipse_pressure(double p, double q, double M) { return p + q * q / (M * M * p); }

void clay_explicit_step(const hca_call& c, model_size s, int position, std::span<double> statev,
                        const voigt6& dstran, voigt6& total_stress, mat66& ddsdde) {
  const mechanical_ty& mech = *c.mech;
  const int nt = c.ntens;
  const double T_cycle = mech.hca_cycle_time[static_cast<std::size_t>(position)];
  const double dN = c.dtime / T_cycle;
  const double N = c.time / T_cycle;
  const clay_constants hc = read_clay_constants(mech.props, s.k);
  const bool adaptive = mech.options.adaptive_amplitude;
  packet_start(c, statev, N, dN);
  const pore_water water = pore_water_of(c);
  voigt6 stress = effective_stress(total_stress, water, statev);
  const double e = sv(statev, statepor);
  double eps_ampl = sv(statev, statepsampl);
  const double g_A = sv(statev, stat_ga);
  double ocr = std::max(1.0, sv(statev, stat_ocr));

  const mat3333 E = get_elas_stiff_clay(stress, nt, e, hc.kappa, hc.nu, hc.p_ref);
  const mat66 E_voigt = stiffness_tensor_to_voigt_r8(E, nt);
  if (adaptive) {
    // Reference and current stiffness are both measured as Frobenius norms of the Voigt tangent.
    if (c.kinc == 1) store_reference_tangent(statev, E_voigt, nt);
    if (adaptive_update_due(c)) {
      eps_ampl = std::min(get_upd_epsampl3(statev, frobenius(E_voigt, nt)), mech.options.eps_ampl_max);
      sv(statev, statepsampl) = eps_ampl;
      // The new amplitude holds from the start of this increment, where g_A0 is taken.
      sv(statev, stat_n0) = cycles_before(statev) + N - dN;
      sv(statev, stat_ga0) = sv(statev, stat_ga);
    }
  }

  // Mean-stress cut-off on the compression-positive stress.
  const mat33 sig0 = stress_voigt_to_tensor_r8(stress, nt);
  mat33 Tc{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Tc[i][j] = -sig0[i][j];
  const double p_in = roscoe_p(Tc);
  if (p_in < -mech.p_min) {
    const double shift = -mech.p_min - p_in;
    for (int i = 0; i < 3; ++i) Tc[i][i] += shift;
  }
  mat33 sig{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sig[i][j] = -Tc[i][j];
  const voigt6 sig_v = stress_tensor_to_voigt_r8(sig, nt);
  const mat33 m = get_flowrule(sig_v, nt, hc.phi_c, control(mech, ctrl_m_factor, 1.0));
  const mat33 m_nn = get_non_normalized_flowrule(sig_v, nt, hc.phi_c);
  const double p = roscoe_p(Tc);
  const double q = roscoe_q(Tc);

  // Plastic strain of the packet from a Cam-clay relaxation at constant strain over dN cycles.
  mat33 d_plas{};
  if (p_in > 0.05) {
    const model_size mcc_size = implicit_size(implicit_model::mcc);
    if (mcc_size.k != 5) report_error("HCA CLAY model: Number of Props for MCC not correct");
    // HCA_CLAY_MCC relaxes the implicit model's own yield surface: its preconsolidation pressure
    // and OCR belong to the friction angle of the Modified Cam clay, as in the implicit steps.
    const double phi_mcc =
        c.model == implicit_model::mcc && mech.props.size() >= 4 ? mech.props[3] : hc.phi_c;
    const std::array<double, 5> mcc_props{hc.nu, hc.kappa, hc.c14, phi_mcc, 0.0};
    std::array<double, 64> state{};
    const auto n_state = static_cast<std::size_t>(std::clamp(mcc_size.m, 16, 64));
    const double sin_phi = std::sin(phi_mcc);
    const double M = 6.0 * sin_phi / (3.0 - sin_phi);
    if (c.model == implicit_model::mcc) {
      std::copy_n(statev.begin(), n_state, state.begin());
      ocr = state[2 - 1] / ellipse_pressure(p, q, M);
    } else {
      state[1 - 1] = e;
      state[2 - 1] = sv(statev, stat_pc);
      state[4 - 1] = sv(statev, stat_epsplas);
      if (c.kinc == 1) state[2 - 1] = ocr * ellipse_pressure(p, q, M);
    }
    voigt6 s_mcc = sig_v;
    mat66 d_mcc{};
    mcc(c.noel, c.kstep, c.kinc, c.npt, nt, std::span<double>(state.data(), n_state), mcc_props, mech.options,
        mech.p_min, voigt6{}, s_mcc, d_mcc);
    sv(statev, stat_conv_mcc) = state[6 - 1];
    bool failed = std::isnan(state[2 - 1]) || std::isnan(state[4 - 1]) || state[6 - 1] > 1e-12;
    for (int i = 0; i < nt; ++i) failed = failed || std::isnan(s_mcc[i]);
    if (failed) {
      print_line("HCA CLAY model: MCC returns NAN in element no. " + integer4_to_string(c.noel));
    } else {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d_plas[i][j] = state[4 - 1] * m_nn[i][j];
      sv(statev, stat_pc) = state[2 - 1];
      sv(statev, stat_epsplas) = state[8 - 1];
      ocr = state[16 - 1];
      if (c.model == implicit_model::mcc)
        for (int i : {2, 4, 7, 8}) sv(statev, i) = state[static_cast<std::size_t>(i - 1)];
    }
  }
  ocr = std::clamp(ocr, 1.0, 500.0);
  sv(statev, stat_ocr) = ocr;

  const double f_ampl = get_f_ampl_clay(eps_ampl, hc.eps_ampl_ref, hc.C_ampl);
  // A packet of dN cycles takes the exact mean of the rate of g_A over its cycles, as the sand
  // models do; the adaptive amplitude restarts the cyclic history at each update.
  const double f_n = adaptive ? get_f_n_eps_ampl(f_ampl, hc.C_N1, hc.C_N2, hc.C_N3, g_A, sv(statev, stat_ga0),
                                                 sv(statev, stat_n0), dN)
                              : get_f_n(f_ampl, hc.C_N1, hc.C_N2, hc.C_N3, g_A, dN);
  const double f_eta = get_f_eta(p, q, hc.phi_c, hc.C_eta);
  const double f_e = get_f_e(e, hc.C_e, hc.e_max);
  const double f_ocr = get_f_ocr(ocr, hc.C_OCR);
  sv(statev, stat_f_ampl) = f_ampl;
  sv(statev, stat_f_eta) = f_eta;
  sv(statev, stat_f_e) = f_e;
  sv(statev, stat_f_ocr) = f_ocr;
  const double intensity = f_n * f_eta * f_e * f_ocr;
  sv(statev, stat_fffff) = intensity;
  // Text of the four factors, formed only for a diagnostic line.
  const auto factors = [&] {
    return " f_ampl=" + ff::list(f_ampl) + " f_Eta=" + ff::list(f_eta) + " f_e=" + ff::list(f_e) +
           " f_OCR=" + ff::list(f_ocr);
  };
  mat33 acc{};
  bool nan_acc = false, nan_m = false, nan_plas = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      acc[i][j] = intensity * m[i][j];
      nan_acc = nan_acc || std::isnan(acc[i][j]);
      nan_m = nan_m || std::isnan(m[i][j]);
      nan_plas = nan_plas || std::isnan(d_plas[i][j]);
    }
  if (nan_acc) {
    if (nan_m) print_line("HCA CLAY model: flow direction is nan");
    print_line("HCA CLAY model: Accumulated strain is NaN." + factors());
    acc = mat33{};
  }
  if (nan_plas) print_line("HCA CLAY model: D_plas is nan");

  // sigma' = sigma + E : (deps - D_plas - dN acc); D_plas is the plastic strain of the packet, so
  // nothing is divided by dN.
  const mat33 deps = strain_voigt_to_tensor_r8(dstran, nt);
  mat33 rate{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rate[i][j] = deps[i][j] - d_plas[i][j] - dN * acc[i][j];
  const mat33 dsig = contract_3333_33_r8(E, rate);
  mat33 sig_new{};
  bool nan_sig = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      sig_new[i][j] = sig[i][j] + dsig[i][j];
      nan_sig = nan_sig || std::isnan(sig_new[i][j]);
    }
  if (nan_sig) {
    bool nan_e = false;
    for (const auto& a : E)
      for (const auto& b : a)
        for (const auto& r : b)
          for (double v : r) nan_e = nan_e || std::isnan(v);
    if (nan_e) print_line("HCA CLAY model: Elas_Stiff is nan");
    print_line("HCA CLAY model: Stress is NaN." + factors());
    print_line("D_plas = \n" + voigt_line(d_plas, nt, true));
    print_line("Dacc = \n" + voigt_line(acc, nt, true));
    print_line("D = \n" + voigt_line(deps, nt, true));
    print_line("T = \n" + voigt_line(sig_new, nt, false));
    sig_new = sig0;
  }
  mat33 Tn{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Tn[i][j] = -sig_new[i][j];
  sv(statev, stat_iproj) = project_stress_on_bounding_surface(Tn, 20.0 * hc.phi_c, mech.p_min, mech.options);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sig_new[i][j] = -Tn[i][j];

  sv(statev, statepor) = std::min(2.0 * hc.e_max, e + (1.0 + e) * (deps[0][0] + deps[1][1] + deps[2][2]));
  const double g_dot = adaptive ? get_g_dota_eps_ampl(f_ampl, hc.C_N1, hc.C_N2, g_A, sv(statev, stat_ga0),
                                                      sv(statev, stat_n0), dN)
                                : get_g_dota(f_ampl, hc.C_N1, hc.C_N2, g_A, dN);
  sv(statev, stat_ga) = g_A + dN * g_dot;
  packet_end(c, statev, N);
  stress = stress_tensor_to_voigt_r8(sig_new, nt);
  ddsdde = E_voigt;
  undrained_total_stress(water, statev, dstran, stress, ddsdde);
  total_stress = stress;
  if (!adaptive && c.kstep < cdb.n_steps) clear_points(statev, nt);
}

}  // namespace

void hca_clay(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran,
              voigt6& stress, mat66& ddsdde, bool& cutback) {
  const mechanical_ty& mech = *c.mech;
  check_index(epsoffset + max_recorded_points * c.ntens - 1, statev, "high-cycle accumulation model");
  if (c.kstep == 1 &&
      (static_cast<int>(sv(statev, stat_loop_start)) != 0 || static_cast<int>(sv(statev, stat_recn)) != 0)) {
    sv(statev, stat_loop_start) = 0.0;
    sv(statev, stat_recn) = 0.0;
  }
  const model_size s = implicit_size(c.model);
  if (c.kstep == 1 && c.kinc == 1) check_steps(mech);
  const std::string& name = c.step->name;
  if (position_in(mech.hca_implicit_steps, name) >= 0) run_implicit(c, s, statev, dstran, stress, ddsdde, cutback);
  if (position_in(mech.hca_recording_steps, name) >= 0)
    clay_recording_step(c, s, statev, stran, dstran, stress, ddsdde, cutback);
  const int position = position_in(mech.hca_explicit_steps, name);
  if (position >= 0) clay_explicit_step(c, s, position, statev, dstran, stress, ddsdde);
}

void hca_start_state(implicit_model model, const mechanical_ty& mech, std::span<double> statev, const voigt6& stress,
                     int ntens) {
  if (cdb.n_steps < 1 || cdb.steps.empty()) return;
  const std::string& first = cdb.steps.front().name;
  if (position_in(mech.hca_implicit_steps, first) < 0 && position_in(mech.hca_recording_steps, first) < 0) return;
  start_implicit(model, implicit_size(model), mech, statev, stress, ntens);
}

}  // namespace radide::hca
