#include "materials/start_state.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "database/initial_state.h"
#include "database/element_library.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "materials/model_entry.h"
#include "math/tensor_types.h"
#include "tools/strings.h"

namespace radide {

namespace {

bool set_holds(const model_database& model, int set, int e) {
  if (set < 0 || set >= static_cast<int>(model.elsets.size())) return false;
  const std::vector<int>& m = model.elsets[static_cast<std::size_t>(set)].members;
  return std::find(m.begin(), m.end(), e) != m.end();
}

// The state variables (0-based, fewer than n) of element e that no initial condition gives a value:
// a DEFAULT or FLUCTUATION record gives the variable it names, a USER condition all of them.
std::vector<int> not_given_initially(const model_database& model, const std::vector<initial_state_ty>& conditions, int e,
                                     int n) {
  std::vector<bool> given(static_cast<std::size_t>(std::max(n, 0)), false);
  for (const initial_state_ty& c : conditions) {
    if (c.defined == 0) continue;
    const std::string_view kind = trim_right(c.kind);
    for (const initial_state_set_ty& r : c.sets) {
      if (!set_holds(model, r.set_index, e)) continue;
      if (kind == "USER")
        std::fill(given.begin(), given.end(), true);
      else if (r.variable_index >= 0 && r.variable_index < n)
        given[static_cast<std::size_t>(r.variable_index)] = true;
    }
  }
  std::vector<int> out;
  for (int k = 0; k < n; ++k)
    if (!given[static_cast<std::size_t>(k)]) out.push_back(k);
  return out;
}

// The point's stress as the model sees it: the phantom elastic and viscous parts removed.
voigt6 model_stress(const integration_point_obj& ip, int n) {
  voigt6 stress{};
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    stress[k] = ip.stress[k];
    if (k < ip.stress_phantom.size()) stress[k] -= ip.stress_phantom[k];
    if (k < ip.stress_viscous.size()) stress[k] -= ip.stress_viscous[k];
  }
  return stress;
}

}  // namespace

replaced_state_variables derive_start_state(element_ty& elements, const model_database& model,
                                            const std::vector<initial_state_ty>& state_conditions) {
  replaced_state_variables out;
  out.statev.resize(elements.no.size());
  elements.statev_unknown_at_start.assign(elements.no.size(), {});
  elements.svars_unknown_at_start.assign(elements.no.size(), 0);
  out.svars.resize(elements.no.size());
  // Elements with suction data, and the pressure-only elements, set their saturation and what
  // follows from it in their first increment: before it their element variables hold nothing.
  // The saturated coupled types are saturated throughout: their effective saturation is 1 from
  // the start.
  for (std::size_t e = 0; e < elements.no.size(); ++e) {
    element_base_ty& el = elements.no[e];
    if (el.itype < 0) continue;
    const element_type_ty& type = element_type_of(el.itype);
    if (hands_suction(type.routine) || type.routine == element_routine::p) elements.svars_unknown_at_start[e] = 1;
    const bool saturated = type.routine == element_routine::up_saturated ||
                           type.routine == element_routine::upu_saturated || type.routine == element_routine::up_sat_stab;
    const int sat_eff = saturated ? get_label_from_name(type.svars_names, "SAT_EFF") : -1;
    if (sat_eff < 0) continue;
    std::vector<std::vector<double>>& kept = out.svars[e];
    for (integration_point_obj& ip : el.ip_conv) {
      kept.push_back(ip.svars);
      if (static_cast<std::size_t>(sat_eff) < ip.svars.size()) ip.svars[static_cast<std::size_t>(sat_eff)] = 1.0;
    }
  }
  for (std::size_t e = 0; e < elements.no.size(); ++e) {
    element_base_ty& el = elements.no[e];
    if (el.material < 0 || el.material >= static_cast<int>(model.materials.size())) continue;
    const mechanical_ty& mech = model.materials[static_cast<std::size_t>(el.material)].mechanical;
    if (mech.model == nullptr) continue;
    std::vector<int>& unknown = elements.statev_unknown_at_start[e];
    // A user routine's first call cannot run before the analysis: of its state variables only
    // those the initial conditions give are known.
    if (mech.traits.user_library_slot >= 0) {
      unknown = not_given_initially(model, state_conditions, static_cast<int>(e), mech.nstatev);
      continue;
    }
    if (mech.model->start_state_from_suction.size() > 0 && el.itype >= 0 &&
        hands_suction(element_type_of(el.itype).routine)) {
      for (int k : mech.model->start_state_from_suction) unknown.push_back(k - 1);
      continue;
    }
    if (mech.model->start_state == nullptr) continue;
    std::vector<std::vector<double>>& kept = out.statev[e];
    kept.reserve(el.ip_conv.size());
    for (integration_point_obj& ip : el.ip_conv) {
      kept.push_back(ip.statev);
      const int n = static_cast<int>(std::min<std::size_t>(ip.stress.size(), 6));
      mech.model->start_state(mech, ip.statev, model_stress(ip, n), n);
      // A start state the given state does not determine (no stress, a tensile one, no void
      // ratio) comes out as no number: such a variable is not known before the first increment.
      // The point keeps the value its initial conditions set, and the results of increment 0
      // leave it out.
      for (std::size_t k = 0; k < ip.statev.size(); ++k) {
        if (std::isfinite(ip.statev[k])) continue;
        ip.statev[k] = k < kept.back().size() ? kept.back()[k] : 0.0;
        if (std::find(unknown.begin(), unknown.end(), static_cast<int>(k)) == unknown.end())
          unknown.push_back(static_cast<int>(k));
      }
    }
  }
  return out;
}

void restore_start_state(element_ty& elements, const replaced_state_variables& replaced) {
  for (std::size_t e = 0; e < replaced.statev.size() && e < elements.no.size(); ++e) {
    const std::vector<std::vector<double>>& kept = replaced.statev[e];
    std::vector<integration_point_obj>& ips = elements.no[e].ip_conv;
    for (std::size_t p = 0; p < kept.size() && p < ips.size(); ++p) ips[p].statev = kept[p];
  }
  for (std::size_t e = 0; e < replaced.svars.size() && e < elements.no.size(); ++e) {
    const std::vector<std::vector<double>>& kept = replaced.svars[e];
    std::vector<integration_point_obj>& ips = elements.no[e].ip_conv;
    for (std::size_t p = 0; p < kept.size() && p < ips.size(); ++p) ips[p].svars = kept[p];
  }
  elements.statev_unknown_at_start.clear();
  elements.svars_unknown_at_start.clear();
}

}  // namespace radide
