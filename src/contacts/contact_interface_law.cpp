#include "contacts/contact_interface_law.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>

#include "contacts/contact_context.h"
#include "contacts/contact_laws.h"
#include "database/calculation_database.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "materials/material_master.h"
#include "materials/model_entry.h"
#include "report/cutback_cause.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Contact-state positions (0-based).
constexpr int soil_stress = 2 - 1;      // 6 components of the adjacent soil
constexpr int lateral_1 = 8 - 1;
constexpr int lateral_2 = 9 - 1;
constexpr int layer_normal = 10 - 1;
constexpr int thickness = 11 - 1;
constexpr int strain_acc = 12 - 1;      // components 1..3, then 15: shear, 16, 17: 3D shears
constexpr int residual_slot = 18 - 1;
constexpr int iterations_slot = 19 - 1;
constexpr std::size_t max_soil_state = 700;  // the high-cycle law keeps 610 values per point
// Voigt positions (0-based) of the layer's shears: the slips along the first and the second
// tangent shear the layer across its normal (components 12 and 13 of the local frame).
constexpr int shear_1 = 4 - 1;
constexpr int shear_2 = 5 - 1;
// Relative slack of the void-ratio bounds of the band, for the rounding of the soil model's
// integration.
constexpr double void_ratio_slack = 1e-3;
// Relative tolerance of the band's normal stress against the contact pressure.
constexpr double normal_tolerance = 1e-3;

enum class variant { radide, radide_div, stutz, sanisand, hca };

bool variant_of(contact_law_kind law, variant& v) {
  switch (law) {
    case contact_law_kind::hypoplasticity_radide: v = variant::radide; return true;
    case contact_law_kind::hypoplasticity_radide_div: v = variant::radide_div; return true;
    case contact_law_kind::hypoplasticity_stutz: v = variant::stutz; return true;
    case contact_law_kind::sanisand_radide: v = variant::sanisand; return true;
    case contact_law_kind::hca_hypoplasticity_radide: v = variant::hca; return true;
    default: return false;
  }
}

// A value of a message, to four digits.
std::string number_text(double x) { return std::string(trim(ff::ES(x, 12, 3))); }

}  // namespace

void dispatch_interface_soil_model(const contact_context& ctx, interface_soil_call& call) {
  // One record per thread, reused: its vectors keep their capacity between calls.
  thread_local mechanical_ty mech;
  thread_local phantom_viscosity_ty pvisc;
  thread_local phantom_elasticity_ty pelas;
  if (call.model->interface_soil.settings_from_material) {
    if (call.settings_material < 0)
      report_error("The contact law " + std::string(contact_law_word(call.law)) +
                   " needs a material with the mechanical model " + std::string(call.model->name) +
                   ", which supplies the settings of the high-cycle model.");
    mech = ctx.model.materials[at(call.settings_material)].mechanical;
  } else {
    mech.keyword.assign(call.model->name);
    mech.library_index = -1;
    mech.model = call.model;
    mech.traits = call.model->traits;
    mech.controls.clear();
    mech.control_names.clear();
    mech.options = {};
  }
  mech.props.assign(call.props.begin(), call.props.end());
  mech.nprops = static_cast<int>(call.props.size());
  mech.nstatev = static_cast<int>(call.statev.size());
  mech.p_min = call.controls->p_min;
  mech.options.correct_p_min = call.controls->correct_p_min;
  mech.options.project_mn = call.controls->project_mn;
  mech.options.mn_factor = call.controls->mn_factor;
  mech.options.positive_tangent = call.controls->positive_tangent;
  mech.options.numerical_jacobian = call.controls->numerical_jacobian;
  mech.options.tolerance = call.controls->tolerance;

  const double zero_coords[3] = {};
  umat_io io;
  io.mech = &mech;
  io.pvisc = &pvisc;
  io.pelas = &pelas;
  io.elem = call.elem;
  io.point = 1;
  io.step = &ctx.calculation.steps[at(call.kstep - 1)];
  io.kstep = call.kstep;
  io.kinc = call.kinc;
  io.ncomp = call.ntens;
  io.nstate = mech.nstatev;
  io.strain = call.strain;
  io.dstrain = call.dstrain;
  io.coords = zero_coords;
  io.time = call.time;
  io.dtime = call.dtime;
  io.statev = call.statev;
  io.stress = call.stress;
  material_master(io);
  call.stress = io.stress;
  call.tangent = io.tangent;
  call.cutback = io.cutback;
}

void hypofric_radide(const contact_context& ctx, std::span<double> stress, std::span<double> tangent,
                     std::span<double> state, int& status, std::span<const double> gap, int ndim,
                     std::span<const double> props,
                     std::span<const double> dgap, int elem, int kstep, int kinc, int node,
                     const contact_model_obj& model, std::span<const double> normal,
                     std::span<const double> tangents, double pore_pressure, int s0, interface_soil_model soil) {
  const auto T = [&](int i, int j) -> double& { return tangent[at(i * ndim + j)]; };
  double entry[3] = {};
  for (int i = 0; i < ndim; ++i) entry[i] = stress[at(i)];
  std::fill_n(tangent.begin(), at(ndim * ndim), 0.0);
  if (model.normal_law != contact_law_kind::penalty && model.normal_law != contact_law_kind::soft)
    report_error("Chosen normal contact model is not available");

  variant v{};
  if (!variant_of(model.friction_law, v))
    report_error("Constitutive contact model " + std::string(contact_law_word(model.friction_law)) +
                 "is not available. Submodule contact_selection, Module constitutive_contact_library.");

  // The band's thickness change moves the bodies apart: its accumulated normal strain (tension
  // positive, dilation) times d closes the gap the normal law sees. `band_strain` is the strain
  // of this increment on top of the converged one; `gap_to_come` the part of the increment's
  // normal gap change that the bodies have not yet made at a substep.
  const double d = props[0];
  const double R = props[1];
  const double strain_before = state[at(strain_acc)];
  std::array<double, 3> band_gap{};
  for (int i = 0; i < ndim; ++i) band_gap[at(i)] = gap[at(i)];
  double kn = 0.0;  // slope of the normal law at the last evaluation
  const auto normal_pressure = [&](double band_strain, double gap_to_come = 0.0) {
    band_gap[0] = gap[0] - gap_to_come - d * (strain_before + band_strain);
    double p = 0.0;
    std::array<double, 9> k{};
    evaluate_normal_law(p, state, k, status, std::span<const double>(band_gap.data(), at(ndim)), ndim, model);
    kn = k[0];
    return p;
  };
  const double p_start = normal_pressure(0.0);
  T(0, 0) = kn;
  stress[0] = p_start - pore_pressure;

  // Layer stress at the start: the band's own once it has been sheared by the law (its lateral
  // strains are zero, its lateral stresses its own), else the adjacent soil's stress turned into
  // the contact frame (or, for the variants that carry their lateral stresses over steps, those
  // of the last step). The SANISAND band keeps the soil's lateral stresses.
  const bool band_started = state[at(iterations_slot)] > 0.0;
  std::array<double, 3> rot{};  // S11, S22, S33 of the rotated soil stress
  {
    const double* s = &state[at(soil_stress)];
    const double Tm[3][3] = {{s[0], s[3], s[4]}, {s[3], s[1], s[5]}, {s[4], s[5], s[2]}};
    double Rm[3][3] = {};
    for (int j = 0; j < ndim; ++j) Rm[0][j] = normal[at(j)];
    for (int r = 1; r < ndim; ++r)
      for (int j = 0; j < ndim; ++j) Rm[r][j] = tangents[at((r - 1) * ndim + j)];
    for (int r = 0; r < ndim; ++r) {
      double sum = 0.0;
      for (int i = 0; i < ndim; ++i)
        for (int j = 0; j < ndim; ++j) sum += Rm[r][i] * Tm[i][j] * Rm[r][j];
      rot[at(r)] = sum;
    }
    if (ndim == 2) rot[2] = s[2];
  }
  std::array<double, 3> sig{};
  const bool from_soil = v == variant::radide || v == variant::sanisand || v == variant::hca ||
                         (v == variant::radide_div && kstep == 1);
  if (band_started && v != variant::stutz && v != variant::sanisand) {
    sig = {state[at(layer_normal)], state[at(lateral_1)], state[at(lateral_2)]};
  } else if (from_soil) {
    sig = rot;
  } else if (v == variant::radide_div) {
    sig = {state[at(soil_stress)], state[at(lateral_1)], state[at(lateral_2)]};
  } else {
    const double q = -stress[0];
    sig = kstep < 2 ? std::array<double, 3>{q, q, q}
                    : std::array<double, 3>{q, state[at(lateral_1)], state[at(lateral_2)]};
  }
  state[at(lateral_1)] = sig[1];
  state[at(lateral_2)] = sig[2];
  state[at(layer_normal)] = sig[0];

  // Soil model set-up.
  std::array<double, 64> props_umat{};
  const std::size_t nprops_umat = std::min(props.size() - 2, props_umat.size());
  std::copy_n(props.begin() + 2, nprops_umat, props_umat.begin());
  const std::span<double> soil_state = state.subspan(at(s0));
  interface_controls controls;
  if (v == variant::sanisand) {
    controls.mn_factor = 3.0;
    controls.tolerance = 1e-4;
  } else if (v == variant::hca) {
    controls.mn_factor = 3.0;
    controls.tolerance = 0.01;
  }
  double phi = v == variant::sanisand ? 3.0 * props[6] / (props[7] + 6.0) : props[2];

  // Coulomb friction on the entry stress where the band does not apply: tangential penalty
  // penalty/1000, coefficient R tan(phi).
  const auto coulomb = [&] {
    const double mc_props[4] = {model.penalty / 1000.0, R * std::tan(phi), 0.0, 0.0};
    for (int i = 0; i < ndim; ++i) stress[at(i)] = entry[i];
    band_gap[0] = gap[0] - d * strain_before;
    simple_mc_contact(stress, tangent, state.first(2), status, std::span<const double>(band_gap.data(), at(ndim)),
                      ndim, mc_props, dgap, model, pore_pressure);
  };
  // A band that cannot follow the increment asks for a smaller one, naming the point and why;
  // the contact keeps its entry stress until then.
  const auto give_up = [&](const std::string& why) {
    for (int j = 0; j < ndim; ++j) stress[at(j)] = entry[j];
    note_cutback_cause("The " + std::string(contact_law_word(model.friction_law)) +
                       " shear band at contact node " + integer4_to_string(node) + " (element " +
                       integer4_to_string(elem) + ") could not follow the increment: " + why + ".");
    std::atomic_ref<int>(ctx.work.band_cutback).store(1, std::memory_order_relaxed);
  };

  const bool applicable = sig[0] <= 5.0 && sig[1] <= 5.0 && sig[2] <= 5.0 && sig[0] + sig[1] + sig[2] <= -1.0 &&
                          sig[0] <= -1.0 && stress[0] >= 1.0 && R >= 0.5 && kstep != 1;
  if (!applicable) {
    coulomb();
    return;
  }

  if (v != variant::sanisand && soil_state[0] < 0.8 * props_umat[5 - 1]) {
    soil_state[0] = props_umat[5 - 1];
    report_warning("Void ratio in constitutive contact model hypoplasticity is too small Check the initial state and "
                   "the properties");
  }
  double sig4 = stress[1];
  double sig5 = ndim == 3 ? stress[2] : 0.0;
  state[at(thickness)] = d;
  // The slip shears the band of thickness d: engineering shear strain arctan(slip / d), as in a
  // simple-shear element of height d.
  const double dgamma = std::atan(dgap[1] / d);
  const double dgamma2 = ndim == 3 ? std::atan(dgap[2] / d) : 0.0;
  if (R > 2.0) {
    for (int i = 1; i < ndim; ++i) stress[at(i)] = 0.0;
    stress[0] = p_start;
    report_warning("Roughness (props(2)) is larger then 2 in contact model hypoplasticity. Check the assigned "
                   "parameters");
    return;
  }
  if (v == variant::sanisand) {
    const double M = props_umat[5 - 1];
    const double a = R * 3.0 * M / (M + 6.0);
    const double s = std::sin(a);
    props_umat[5 - 1] = 6.0 * s / (3.0 - s);
    props_umat[6 - 1] = 6.0 * s / (3.0 + s);
    props_umat[12 - 1] = R * props_umat[12 - 1];
    phi = a;
  } else {
    props_umat[1 - 1] = R * props_umat[1 - 1];
    props_umat[8 - 1] = R * R * props_umat[8 - 1];
  }

  // Substeps of at most about 4e-6 shear strain, at least two.
  const auto count = [](double g) { return static_cast<int>(std::floor(std::abs(g) / 4e-6)); };
  const int n = std::max({2, count(dgamma), ndim == 3 ? count(dgamma2) : 0});
  const int ntens = ndim == 2 ? 4 : 6;
  interface_soil_call call;
  call.law = model.friction_law;
  call.model = model.soil_model;
  call.settings_material = model.soil_material;
  call.elem = elem;
  call.kstep = kstep;
  call.kinc = kinc;
  call.ntens = ntens;
  // Substep k covers the k-th n-th of the increment in time as in strain: a model whose state
  // follows the time (the cycles of a high-cycle packet, dN = dtime / T) sees every instant once.
  double t_end = 0.0, dt = 0.0;
  if (kstep >= 1 && at(kstep) <= ctx.calculation.steps.size()) {
    t_end = ctx.calculation.steps[at(kstep - 1)].time.t;
    dt = ctx.calculation.steps[at(kstep - 1)].time.dt;
  }
  call.dtime = dt / n;
  call.statev = soil_state;
  call.props = std::span<const double>(props_umat.data(), nprops_umat);
  call.controls = &controls;
  voigt6 deps{};
  deps[at(shear_1)] = dgamma / n;
  if (ndim == 3) deps[at(shear_2)] = dgamma2 / n;
  const bool hypoplastic_void_ratio = v != variant::sanisand;

  std::array<double, max_soil_state> start{};
  const std::size_t nsoil = std::min(soil_state.size(), start.size());
  double rho = 0.0;
  int total_iterations = 0;
  double band_strain = 0.0;  // normal strain of the band over the converged substeps
  // The bodies close (or open) the gap over the increment as the band is sheared: substep k meets
  // the gap of the k-th n-th of the increment. Met at once, the whole increment's gap would press
  // a dilating band far above the load through most of its substeps (the band's thickness only
  // releases that pressure by the end), and the band would end above its bounding surface by
  // an amount that depends on the increment. A point that was open at the start has no pressure
  // to start from: it meets its final gap from the first substep.
  const bool follow_gap = entry[0] > 0.0;
  double p = p_start;
  mat66 D{};
  for (int k = 1; k <= n; ++k) {
    call.time = k == n ? t_end : t_end - dt + k * call.dtime;
    std::copy_n(soil_state.begin(), nsoil, start.begin());
    state[at(lateral_1)] = sig[1];
    state[at(lateral_2)] = sig[2];
    deps[0] = 0.0;

    double previous = 0.0;
    bool converged = false;
    for (int i = 1;; ++i) {
      ++total_iterations;
      std::copy_n(start.begin(), nsoil, soil_state.begin());
      // The normal stress the band must carry: the pressure of the normal law at the band's
      // thickness, less the pore pressure.
      p = normal_pressure(band_strain + deps[0], follow_gap ? (1.0 - static_cast<double>(k) / n) * dgap[0] : 0.0);
      const double target = -(p - pore_pressure);
      if (v == variant::sanisand) {
        sig[1] = rot[1];
        sig[2] = rot[2];
      } else {
        sig[1] = state[at(lateral_1)];
        sig[2] = v == variant::stutz && ndim == 2 ? state[4 - 1] : state[at(lateral_2)];
      }
      call.stress = voigt6{sig[0], sig[1], sig[2], sig4, sig5, 0.0};
      // The high-cycle model records the strain path by the strain at the end of each call, as
      // in an element: that of the converged substeps and this one.
      if (v == variant::hca)
        for (int c = 0; c < 6; ++c) call.strain[at(c)] = state[at(strain_acc + c)] + deps[at(c)];
      call.dstrain = deps;
      call.cutback = false;
      soil(ctx, call);
      if (call.cutback) {
        give_up("its soil model could not integrate the band's strain");
        return;
      }
      D = call.tangent;
      const double s1 = call.stress[0];
      const double r = s1 - target;
      // The band and the normal law in series: a thicker band presses the bodies harder.
      deps[0] -= r / (D[0][0] + kn * d);
      rho = std::abs(r) / std::max(std::abs(s1), 1e-30);
      for (int c = 0; c < ntens; ++c)
        if (!std::isfinite(deps[at(c)])) {
          give_up("the normal strain of its Newton iteration is not a finite number");
          return;
        }
      // The band's normal stress is the contact pressure to a part in a thousand, so that its
      // stress ratio is the soil's; a model whose own integration tolerance keeps the residual
      // from falling further (it no longer halves) is taken within 1 %.
      const bool settled = rho < normal_tolerance || (rho < 0.01 && i >= 3 && rho > 0.5 * previous);
      if (settled && i >= 2) {
        converged = true;
        sig4 = call.stress[at(shear_1)];
        if (ndim == 3) sig5 = call.stress[at(shear_2)];
        sig = {call.stress[0], call.stress[1], call.stress[2]};
        break;
      }
      const bool stagnates = i >= 16 && rho >= previous;
      // The first residual measures how far the substep starts from its target (the pressure may
      // have moved with the bodies), not a diverging iteration.
      if ((rho > 1.0 && i >= 2) || std::abs(deps[0]) > 0.3 || i == 26 || stagnates) break;
      previous = rho;
    }
    if (!converged) {
      std::copy_n(start.begin(), nsoil, soil_state.begin());
      give_up("the Newton iteration of its normal strain did not converge (relative residual " +
              number_text(rho) + " after " + integer4_to_string(total_iterations) + " iterations)");
      return;
    }
    // The strain of the converged substep: its normal component (the last correction is not
    // taken, as the stress belongs to the strain before it) and its shears.
    deps[0] = call.dstrain[0];
    band_strain += deps[0];
    state[at(strain_acc)] += deps[0];
    state[at(strain_acc + 3)] += deps[3];
    if (ndim == 3) state[at(strain_acc + 4)] += deps[4];
    if (hypoplastic_void_ratio) {
      // The band's void ratio stays between the soil's densest and loosest at its pressure.
      const double e = soil_state[0];
      const double mean = -(sig[0] + sig[1] + sig[2]) / 3.0;
      const double f = std::exp(-std::pow(std::max(3.0 * mean, 0.0) / props_umat[3 - 1], props_umat[4 - 1]));
      const double e_min = props_umat[5 - 1] * f;
      const double e_max = props_umat[6 - 1] * props_umat[7 - 1] * f;
      if (!(e >= e_min * (1.0 - void_ratio_slack) && e <= e_max * (1.0 + void_ratio_slack))) {
        give_up("its void ratio " + number_text(e) + " left the soil's range " + number_text(e_min) + " to " +
                number_text(e_max) + " at the mean stress " + number_text(mean));
        return;
      }
    }
  }
  // The band's normal strain moves the bodies apart: the final pressure is the normal law's at
  // the band's final thickness.
  p = normal_pressure(band_strain);

  // Consistent tangent of the band in series with the normal law: with the band's normal
  // stress held at -(p - pw) and p = kn (penetration + d eps_n), a slip ds_j shears it by
  // ds_j / d and a penetration dpen changes eps_n by -(kn dpen + sum D_0j dgamma_j) / (D_00 + kn d).
  const int shear_pos[2] = {shear_1, shear_2};
  const double slope = D[0][0] + kn * d;
  const double shear_rate[2] = {1.0 / (d * (1.0 + (dgap[1] / d) * (dgap[1] / d))),
                                ndim == 3 ? 1.0 / (d * (1.0 + (dgap[2] / d) * (dgap[2] / d))) : 0.0};
  T(0, 0) = kn * D[0][0] / slope;
  for (int j = 1; j < ndim; ++j) {
    const int cj = shear_pos[j - 1];
    T(0, j) = -kn * D[0][at(cj)] / slope * shear_rate[j - 1] * d;
    T(j, 0) = -kn * D[at(cj)][0] / slope;
    for (int i = 1; i < ndim; ++i) {
      const int ci = shear_pos[i - 1];
      T(i, j) = (D[at(ci)][at(cj)] - D[at(ci)][0] * D[0][at(cj)] / slope) * shear_rate[j - 1];
    }
  }
  stress[0] = p;
  stress[1] = sig4;
  if (ndim == 3) stress[2] = sig5;
  state[at(lateral_1)] = sig[1];
  state[at(lateral_2)] = sig[2];
  state[at(layer_normal)] = sig[0];
  state[at(residual_slot)] = rho;
  state[at(iterations_slot)] = total_iterations;
}

}  // namespace radide
