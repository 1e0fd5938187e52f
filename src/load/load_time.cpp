/*
 * Keeps each load's `current` in step with the step time and hands concentrated loads over to
 * element vectors. get_load_at_time writes `current` in the step's records, and
 * get_concentrated_load only reads it, so the refresh for a time must come before vectors are
 * filled for that time.
 */
#include "load/load_time.h"

#include <algorithm>
#include <string>

#include "database/amplitude.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"

namespace radide {

namespace {

template <class Load>
void update(std::vector<Load>& list, const time_ty& time) {
  // Starts from `magnitude` at each call, never from the old `current`, so repeated calls at one
  // time give the same value.
  for (Load& l : list) l.current = l.magnitude * amplitude_factor(l.amplitude, time.t, time.t_end).value;
}

}  // namespace

void get_load_at_time(step_ty& step) {
  const time_ty& time = step.time;
  for (distributed_load_ty& d : step.dloads) {
    // With magnitude 50 and factor 0.5 the result is 25, or 0.5 where the row says the amplitude
    // is the value. Testing `amplitude >= 1` first keeps INSTANT and the default ramp scaling the
    // magnitude.
    const amplitude_value a = amplitude_factor(d.amplitude, time.t, time.t_end);
    // A compliant base boundary under an amplitude follows the amplitude itself (a velocity).
    d.current = d.amplitude >= 1 && dload_row(d.kind).amplitude_is_value ? a.value : d.magnitude * a.value;
  }
  update(step.cloads, time);
  update(step.mass_points, time);
  update(step.penalty_factors, time);
  update(step.body_forces, time);
}

void get_concentrated_load(const concentrated_load_ty& load, int element_index, int node, std::span<double> vector) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(element_index)];
  const element_type_ty& type = element_type_of(el.itype);
  const node_ty& nd = mdb.nodes[static_cast<std::size_t>(node)];
  const auto it = std::find(el.nodes.begin(), el.nodes.end(), node);
  if (it == el.nodes.end())
    report_error("The concentrated load on node set " + load.name + " was passed element " + std::to_string(el.label) +
                 ", which does not hold node " + std::to_string(nd.label) + ".");
  const int p = static_cast<int>(it - el.nodes.begin());
  int slot = -1;
  if (load.component >= 1 && load.component <= mdb.ndim) {
    // Relies on the displacement kinds following u1 consecutively in dof_kind: component 2 is u1 +
    // 1.
    const dof_kind want = static_cast<dof_kind>(static_cast<int>(dof_kind::u1) + load.component - 1);
    const auto s = std::find(type.dofs.begin(), type.dofs.end(), want);
    if (s != type.dofs.end()) slot = static_cast<int>(s - type.dofs.begin());
  }
  if (slot < 0)
    report_error("The concentrated load on node set " + load.name + " acts in direction " +
                 std::to_string(load.component) + ", but node " + std::to_string(nd.label) +
                 " has no displacement degree of freedom U" + std::to_string(load.component) + ".");
  // Assigns, so an earlier value at this entry is lost. With p = 2, ndof_node = 3 and slot = 1 it
  // is entry 7.
  vector[static_cast<std::size_t>(p * type.ndof_node + slot)] = load.current;
}

}  // namespace radide
