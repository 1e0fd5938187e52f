/*
 * Evaluates one integration point by splitting its total stress into a model part and the phantom
 * and viscous histories, updating the parts and adding them up again. The model works on local
 * copies of stress and tangent, while state variables and histories live in the caller's umat_io.
 * The order is fixed: subtract the histories, run the model, add the phantom part, then the
 * viscous part, which is computed from the sum so far. A per-thread text carries the model's
 * reason for a cutback back to the dispatcher.
 */
#include "materials/material_master.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "materials/artificial_viscosity.h"
#include "materials/models/linear_elasticity.h"
#include "materials/models/strain_increment_bound.h"
#include "report/cutback_cause.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {


// Name of the material that owns a mechanical block (for messages).
std::string material_name_of(const mechanical_ty& mech) {
  // Compares addresses, not contents, so a copy of a block, or one built outside mdb, is named by
  // its keyword.
  for (const material_ty& mat : mdb.materials)
    if (&mat.mechanical == &mech) return std::string(trim_right(mat.name));
  return std::string(trim_right(mech.keyword));
}

// One text per thread, so points evaluated in parallel don't mix their reasons.
thread_local std::string failure_reason;

// Notes the cutback of the call with its cause.
void note_cutback(const umat_io& io, const model_entry& model, std::string_view reason) {
  std::string t = "The material " + material_name_of(*io.mech) + " (" + std::string(model.name) + ") at element " +
                  integer4_to_string(io.elem) + ", point " + integer4_to_string(io.point) +
                  " could not integrate its increment";
  if (!reason.empty()) t += ": " + std::string(reason);
  note_cutback_cause(t + ".");
}

void write_zero_norm_line(int elem) {
  const std::string line =
      " The norm of constitutive stress is zero in element no  " + ff::list(static_cast<std::int32_t>(elem)) + "\n";
  std::fputs(line.c_str(), stdout);  // one call: lines of several threads do not mix
  std::fflush(stdout);
}

}  // namespace

const model_entry* model_entry_of(const mechanical_ty& mech) {
  return mech.model != nullptr ? mech.model : model_entry_of(std::string_view(mech.keyword));
}

// Only a span shorter than `n` stops the run; extra variables are accepted.
void require_state_variables(const umat_io& io, int n) {
  if (static_cast<int>(io.statev.size()) < n)
    report_error("The material model " + std::string(trim_right(io.mech->keyword)) + " needs " +
                 integer4_to_string(n) + " state variables, but element no. " + integer4_to_string(io.elem) +
                 " holds only " + integer4_to_string(static_cast<std::int32_t>(io.statev.size())) + ".");
}

// The pointer refers into `step`: it sees later changes of the factor and is valid only as long as
// the step.
const double* factor_of_safety(const mechanical_ty& mech, const step_ty& step) {
  if (mech.options.reducible_strength && step.calculation.is_reduction != 0) return &step.reduction.fos;
  return nullptr;
}

void note_material_failure(std::string_view reason) { failure_reason.assign(reason); }

void material_master(umat_io& io) {
  const mechanical_ty& mech = *io.mech;
  const phantom_elasticity_ty& pelas = *io.pelas;
  const phantom_viscosity_ty& pvisc = *io.pvisc;
  const int n = io.ncomp;

  // Outputs are cleared first, so the early return below leaves a zero tangent and no stale
  // suction derivative.
  io.cutback = false;
  io.tangent = mat66{};
  if (io.dsig_ds != nullptr) *io.dsig_ds = voigt6{};
  voigt6 scratch{};

  // Constitutive stress: the total stress without the phantom and viscous histories.
  voigt6 sig = io.stress;
  const bool phantom = pelas.on;
  // An explicit calculation takes the viscous path even when the material's own viscosity is off.
  const bool viscous = pvisc.on || io.step->calculation.is_explicit != 0;
  if (phantom)
    for (int i = 0; i < n; ++i) sig[i] -= io.stress_phantom[i];
  if (viscous)
    for (int i = 0; i < n; ++i) sig[i] -= io.stress_viscous[i];
  // Without either history the norm stays 0 and the flag below is true whatever the stress; both
  // uses of the flag therefore also require `phantom`.
  double norm = 0.0;
  if (phantom || viscous) {
    for (int i = 0; i < n; ++i) norm += sig[i] * sig[i];
    norm = std::sqrt(norm);
  }
  const bool zero_model_stress = norm == 0.0;  // a NaN norm is not zero

  const model_entry* model = model_entry_of(mech);
  if (model == nullptr)
    report_error("Material not defined in material_master. The problem occured in element no. " +
                 integer4_to_string(io.elem) + ".");

  // No model spends unbounded work on an absurd increment: it is cut back before any model
  // runs, stress and state variables as they came.
  if (model->receives_error && !strain_increment_integrable(io.dstrain, n)) {
    // Returning here also skips the phantom and viscous updates, so both histories stay as they
    // came.
    note_cutback(io, *model, "its strain increment is not a finite number or larger than a soil model integrates");
    io.cutback = true;
    return;
  }

  mat66 d{};
  // A skipped model leaves `sig` and `d` at zero. Without phantom elasticity the model runs even
  // at zero stress.
  if (!(model->skip_on_zero && phantom && zero_model_stress)) {
    const model_outcome outcome = model->integrate(io, sig, d, scratch);
    if (outcome == model_outcome::error)
      report_error("The material " + material_name_of(mech) + " (" + std::string(model->name) + ") " +
                   std::string(model->stop_reason) + " (element no. " + integer4_to_string(io.elem) + ").");
    // The outcome replaces anything the model left in io.cutback. There is no return here: stress
    // and histories are still updated below, so a caller repeating the increment needs its own
    // copies.
    io.cutback = model->receives_error && outcome == model_outcome::cutback;
    if (io.cutback) note_cutback(io, *model, failure_reason);
    // Cleared after a success too, or an unused reason would be attached to a later cutback on
    // this thread.
    failure_reason.clear();
  }

  // Components from `n` on keep their incoming values.
  for (int i = 0; i < n; ++i) io.stress[i] = sig[i];
  io.tangent = d;

  if (phantom) {
    mat66 dp{};
    phantom_linear_elasticity(pelas.props[0], pelas.props[1], io.stress_phantom, dp, io.dstrain, n);
    // Decided by the stress before the model ran. Stress and tangent are then the phantom's alone,
    // and a result the model did return is dropped.
    if (zero_model_stress) {
      write_zero_norm_line(io.elem);
      for (int i = 0; i < n; ++i) io.stress[i] = io.stress_phantom[i];
      io.tangent = dp;
    } else {
      for (int i = 0; i < n; ++i) {
        io.stress[i] += io.stress_phantom[i];
        for (int j = 0; j < n; ++j) io.tangent[i][j] += dp[i][j];
      }
    }
  }

  // Runs last because it is handed io.stress with the model and phantom parts already in it.
  // Adding the viscous part restores the total that the next call splits: 100 + 20 + 5 gives 125,
  // and 125 - 20 - 5 returns the model's 100.
  if (viscous) {
    mat66 dv{};
    get_artificial_viscosity(pvisc.kind, pvisc.props, n, io.dtime, io.dstrain, io.stress, io.stress_viscous, dv,
                             io.rho, io.length, io.wave_speed);
    for (int i = 0; i < n; ++i) {
      io.stress[i] += io.stress_viscous[i];
      for (int j = 0; j < n; ++j) io.tangent[i][j] += dv[i][j];
    }
  }
}

}  // namespace radide
