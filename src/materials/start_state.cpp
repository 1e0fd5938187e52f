#include "materials/start_state.h"

#include <algorithm>
#include <span>

#include "database/element_records.h"
#include "database/material.h"
#include "database/model_database.h"
#include "materials/model_entry.h"
#include "math/tensor_types.h"

namespace radide {

replaced_state_variables derive_start_state(element_ty& elements, const model_database& model) {
  replaced_state_variables out;
  out.statev.resize(elements.no.size());
  for (std::size_t e = 0; e < elements.no.size(); ++e) {
    element_base_ty& el = elements.no[e];
    if (el.material < 0 || el.material >= static_cast<int>(model.materials.size())) continue;
    const mechanical_ty& mech = model.materials[static_cast<std::size_t>(el.material)].mechanical;
    if (mech.model == nullptr || mech.model->start_state == nullptr) continue;
    std::vector<std::vector<double>>& kept = out.statev[e];
    kept.reserve(el.ip_conv.size());
    for (integration_point_obj& ip : el.ip_conv) {
      kept.push_back(ip.statev);
      const int n = static_cast<int>(std::min<std::size_t>(ip.stress.size(), 6));
      voigt6 stress{};
      for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        stress[k] = ip.stress[k];
        if (k < ip.stress_phantom.size()) stress[k] -= ip.stress_phantom[k];
        if (k < ip.stress_viscous.size()) stress[k] -= ip.stress_viscous[k];
      }
      mech.model->start_state(mech, ip.statev, stress, n);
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
}

}  // namespace radide
