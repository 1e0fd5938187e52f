/*
 * Fills the starting state of integration points, pore pressures and contact nodes from the
 * conditions in cdb.initial_state. The point functions find the element's record, write the
 * converged point and copy the result into the current one; point 0 comes first because other
 * points may copy from it. The pore-pressure functions write global vectors instead and then clear
 * the condition's defined flag. mark_initial_void_ratios fills a table shared by
 * initial_void_ratio_given and check_unsaturated_void_ratios, so it has to run before that check.
 */
#include "initial/initial_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "tools/strings.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

// There is no range check here: a negative position turns into a huge index, so a position that
// may be negative has to be tested before it is converted.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// User routines of the initial stress and the initial state variables: element label, point
// number (from 1), ndim, number of values, length of the material name, the material name
// ending in NUL, the point's position, the values to fill, and (by value) the name's length
// with the NUL.
using user_initial_fn = void (*)(int* element, int* point, int* ndim, int* nvalues, int* name_length,
                                 const char* name, double* x, double* values, std::int64_t name_size);

// An empty slot stops the run, so callers can use the result without a null test. The cast holds
// only if the loaded routine has exactly the signature of user_initial_fn, which the compiler
// cannot verify.
user_initial_fn user_routine(int slot, const char* what) {
  void* routine = user_::user.slots[at(slot)].routine;
  if (!routine) report_error(std::string("The initial ") + what + " of kind USER needs the user routine " +
                             (slot == user_::slot_initial_stress ? "user_initial_stress" : "user_initial_state_variables") +
                             ", which is not loaded.");
  return reinterpret_cast<user_initial_fn>(routine);
}

// A set position outside the list holds no element, so a record with a negative position is passed
// over rather than read. The members are searched one after the other and need not be sorted.
bool set_holds(int set, int e) {
  if (set < 0 || set >= static_cast<int>(mdb.elsets.size())) return false;
  const std::vector<int>& m = mdb.elsets[at(set)].members;
  return std::find(m.begin(), m.end(), e) != m.end();
}

// First record (in input order) whose element set holds the element; nullptr when none does.
const initial_state_set_ty* find_record(const initial_state_ty& c, int e) {
  // When sets overlap, the record given first in the input wins for an element that lies in both.
  for (const initial_state_set_ty& r : c.sets)
    if (set_holds(r.set_index, e)) return &r;
  return nullptr;
}

// Values left off the end of a record count as 0: a GEOSTATIC record of five numbers has a K02 of
// 0.
double value(const initial_state_set_ty& r, int k) {
  return k < static_cast<int>(r.values.size()) ? r.values[at(k)] : 0.0;
}

// Calls a user routine of the initial state for point p of element e.
void call_user(user_initial_fn f, const element_base_ty& el, int p, int ndim, int nvalues, std::string name,
               std::span<const double> x, double* values) {
  // The routine gets pointers to local copies, so writing through them cannot change the element's
  // label or the sizes used by the caller.
  int label = el.label, point = p + 1, nd = ndim, n = nvalues, length = static_cast<int>(name.size());
  // Three coordinates are handed over whatever the dimension; those the point does not have stay
  // 0.
  double pos[3] = {};
  for (int i = 0; i < ndim && i < 3 && i < static_cast<int>(x.size()); ++i) pos[i] = x[at(i)];
  // The name "SAND" is passed with length 4 and size 5. The string is a by-value parameter, so its
  // characters stay valid for the whole call.
  const std::int64_t size = static_cast<std::int64_t>(name.size()) + 1;
  f(&label, &point, &nd, &n, &length, name.c_str(), pos, values, size);
}

// An element without a valid material gives an empty name instead of an index outside the material
// list.
std::string material_name(const element_base_ty& el) {
  if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) return std::string();
  return std::string(trim_right(mdb.materials[at(el.material)].name));
}

void apply_pore_pressure(initial_state_ty& c, std::string_view dof, bool w1_alternative, std::span<double> total,
                         std::span<double> increment, std::span<double> converged) {
  // The height is the last coordinate: index 1 in two dimensions, index 2 in three.
  const int vertical = mdb.ndim - 1;
  for (const initial_state_set_ty& r : c.sets) {
    const set_ty& set = mdb.nsets[at(r.set_index)];
    const double z1 = value(r, 0), p1 = value(r, 1), z2 = value(r, 2), p2 = value(r, 3);
    for (int n : set.members) {
      const node_ty& node = mdb.nodes[at(n)];
      const int g = node_get_global_dof(node, dof);
      if (g >= 0) {
        const double z = node.coords[at(vertical)];
        // The line passes through both given points and continues beyond them. With z1 = 0, p1 =
        // 100, z2 = 10 and p2 = 0, a node at z = 4 gets 100 + 100 * (-4) / 10 = 60. The two
        // heights must differ.
        total[at(g)] = p1 + (p1 - p2) * (z1 - z) / (z2 - z1);
        increment[at(g)] = 0.0;
      } else if (!(w1_alternative && node_get_global_dof(node, "W1") >= 0) && !node_lacks_element_dof(node, dof)) {
        // Reached only when the node has no equation for the degree of freedom, no W1 stands in
        // for it where that is allowed, and node_lacks_element_dof does not excuse the node
        // either.
        report_error("The degree of freedom " + std::string(dof) + " applied as an initial condition for set " +
                     std::string(trim_right(set.name)) + " does not exist.");
      }
    }
  }
  // The whole vector is copied, not just the pressures set above, so converged must be at least as
  // long as total. Clearing the flag below marks the condition as applied.
  std::copy(total.begin(), total.end(), converged.begin());
  c.defined = 0;
}

[[noreturn]] void user_pore_pressure(std::string_view type) {
  report_error("*INITIAL CONDITIONS, TYPE=" + std::string(type) +
               ", USER cannot be used: there is no user routine for initial pore pressures. Give the pressures "
               "with node set, z1, p1, z2, p2 instead.");
}

}  // namespace

namespace {

// Per element (position): 1 where the void-ratio condition gives the element its void ratio.
// Filled by mark_initial_void_ratios; empty before.
std::vector<char> void_ratio_given;

}  // namespace

void mark_initial_void_ratios() {
  const initial_state_ty& c = cdb.initial_state.void_ratio;
  // The table is sized before the early return because initial_void_ratio_given takes a matching
  // size as the sign that marking has run. Assigning also drops the marks of an earlier call.
  void_ratio_given.assign(element.no.size(), 0);
  if (c.defined == 0 || trim_right(c.kind) != "DEFAULT") return;
  for (const initial_state_set_ty& r : c.sets) {
    if (r.set_index < 0 || r.set_index >= static_cast<int>(mdb.elsets.size())) continue;
    for (const int e : mdb.elsets[at(r.set_index)].members)
      if (e >= 0 && at(e) < void_ratio_given.size()) void_ratio_given[at(e)] = 1;
  }
}

bool initial_void_ratio_given(int e) {
  // Before the model's void ratios are marked (a model put together without a deck) nothing is
  // known to be missing.
  if (void_ratio_given.size() != element.no.size()) return true;
  // Once the table exists, a position outside it counts as not given.
  return e >= 0 && static_cast<std::size_t>(e) < void_ratio_given.size() && void_ratio_given[at(e)] != 0;
}

void check_unsaturated_void_ratios() {
  const initial_state_ty& c = cdb.initial_state.void_ratio;
  // A USER condition leaves the table at 0 for all elements, so without this return the loop would
  // stop at the first element it looks for.
  if (c.defined != 0 && trim_right(c.kind) == "USER") return;
  for (std::size_t e = 0; e < element.no.size(); ++e) {
    const element_base_ty& el = element.no[e];
    // A negative type position cannot be looked up in the element library.
    if (el.itype < 0) continue;
    const element_type_ty& type = element_type_of(el.itype);
    if (!hands_suction(type.routine) || initial_void_ratio_given(static_cast<int>(e))) continue;
    report_error("Element " + std::to_string(el.label) + " of type " + std::string(trim_right(type.name)) +
                 " has no initial void ratio: the unsaturated and swelling u-p elements take the porosity of " +
                 "their water balance from *INITIAL CONDITIONS, TYPE=VOIDRATIO, and without it they would hold " +
                 "no water. Give the void ratio of the element's set there (the state variable VOID_RATIO of a " +
                 "model is the model's own: give both the same value).");
  }
}

void get_initial_void_ratio(int e, int p, int /*ndim*/, std::span<const double> /*x*/) {
  element_base_ty& el = element.no[at(e)];
  const initial_state_ty& c = cdb.initial_state.void_ratio;
  integration_point_obj& ip = el.ip_conv[at(p)];
  const std::string kind(trim_right(c.kind));
  if (c.defined == 0) {
    ip.void_ratio = 0.0;
  } else if (kind == "DEFAULT") {
    if (p == 0) {
      // If no record holds the element, point 0 keeps what it had, and the later points copy that
      // value.
      if (const initial_state_set_ty* r = find_record(c, e)) ip.void_ratio = value(*r, 0);
    } else {
      ip.void_ratio = el.ip_conv[0].void_ratio;
    }
  } else if (kind != "USER") {
    report_error("Unknown type " + kind + " for *INITIAL CONDITION, TYPE = VOID RATIO");
  }
  // The current record may have fewer points than the converged one, so the copy is made only
  // where the point exists.
  if (at(p) < el.ip.size()) el.ip[at(p)].void_ratio = ip.void_ratio;
  // The points of a second (selective) rule keep a void ratio of their own, which the laws there
  // read (the permeability of the flux terms): they start from the element's value, as the
  // regular points do. Their other start values need nothing: they hold no stress or state
  // variables, and their strain and hydraulic variables start at zero like those of the regular
  // points.
  if (p == 0) {
    for (element_aux_state_ty& a : el.aux_conv) a.void_ratio = ip.void_ratio;
    for (element_aux_state_ty& a : el.aux) a.void_ratio = ip.void_ratio;
  }
}

void get_initial_stress(int e, int p, int ndim, int vertical, std::span<const double> x) {
  element_base_ty& el = element.no[at(e)];
  const initial_state_ty& c = cdb.initial_state.stress;
  std::vector<double>& s = el.ip_conv[at(p)].stress;
  // Clearing comes first because the branches below write at most the three normal components, and
  // nothing at all for an element that no record holds.
  std::fill(s.begin(), s.end(), 0.0);
  const std::string kind(trim_right(c.kind));
  if (kind == "GEOSTATIC") {
    if (const initial_state_set_ty* r = find_record(c, e)) {
      const double z1 = value(*r, 0), s1 = value(*r, 1), z2 = value(*r, 2), s2 = value(*r, 3);
      const double k01 = value(*r, 4), k02 = value(*r, 5);
      const double z = x[at(vertical)];
      // Between the two heights the stress is linear in the distance from z1. With z1 = 10, s1 =
      // 0, z2 = 0 and s2 = -200, a point at z = 7 gets -200 * 3 / 10 = -60, and K01 = 0.5 then
      // gives -30 sideways. The two tests near z1 and z2 return the given values directly, without
      // the division.
      double sv;
      if (std::abs(z - z1) < 1e-5)
        sv = s1;
      else if (std::abs(z - z2) < 1e-5)
        sv = s2;
      else
        sv = s1 + (s2 - s1) * std::abs(z1 - z) / std::abs(z2 - z1);
      // The two other normal components, in their order.
      const int lateral1 = vertical == 0 ? 1 : 0;
      // Vertical 0 leaves components 1 and 2, vertical 1 leaves 0 and 2, and vertical 2 leaves 0
      // and 1.
      const int lateral2 = vertical == 2 ? 1 : 2;
      s[at(vertical)] = sv;
      s[at(lateral1)] = k01 * sv;
      s[at(lateral2)] = k02 * sv;
    }
  } else if (kind == "HOMOGENEOUS") {
    if (p == 0) {
      if (const initial_state_set_ty* r = find_record(c, e))
        for (int i = 0; i < 3; ++i) s[at(i)] = value(*r, i);
    } else {
      // This reads the result of point 0, so that point must already have been handled for the
      // same element.
      for (int i = 0; i < 3; ++i) s[at(i)] = el.ip_conv[0].stress[at(i)];
    }
  } else if (kind == "USER") {
    const user_initial_fn f = user_routine(user_::slot_initial_stress, "stress");
    // The routine writes straight into the stress vector and is told its length; the material name
    // is cut to 80 characters.
    call_user(f, el, p, ndim, static_cast<int>(s.size()), material_name(el).substr(0, 80), x, s.data());
  } else if (c.defined != 0) {
    report_error("Unknown type " + kind + " for *Initial conditions, type = stress.");
  }
  if (at(p) < el.ip.size()) el.ip[at(p)].stress = s;
}

void get_initial_state_variables(int e, int p, int ndim, std::span<const double> x) {
  const std::vector<initial_state_ty>& conditions = cdb.initial_state.state_variables;
  if (conditions.empty()) return;
  element_base_ty& el = element.no[at(e)];
  std::vector<double>& sv = el.ip_conv[at(p)].statev;
  const bool any = std::any_of(conditions.begin(), conditions.end(), [](const initial_state_ty& c) { return c.defined != 0; });
  if (!any) {
    // Blocks exist but none is defined: the point starts from zeros instead of keeping old values.
    std::fill(sv.begin(), sv.end(), 0.0);
  } else {
    // Conditions are applied in order to the same vector, so a later one overwrites a variable
    // that an earlier one set.
    for (const initial_state_ty& c : conditions) {
      const std::string kind(trim_right(c.kind));
      if (c.sets.empty() && (kind == "DEFAULT" || kind == "USER")) continue;
      if (kind == "DEFAULT") {
        for (const initial_state_set_ty& r : c.sets) {
          if (!set_holds(r.set_index, e)) continue;
          // The index is checked against this point's own vector before the write, since an
          // element set may mix elements with different numbers of state variables.
          if (r.variable_index < 0 || r.variable_index >= static_cast<int>(sv.size()))
            report_error("The state variable " + r.variable + " given for element set " + r.name +
                         " lies outside the " + std::to_string(sv.size()) + " state variables of element " +
                         std::to_string(el.label) + ".");
          // Unlike the stress lookup, the loop does not end at the first match: if two records set
          // the same variable of this element, the last one stands.
          sv[at(r.variable_index)] = value(r, 0);
        }
      } else if (kind == "USER") {
        // Only the first record holding the element counts here, and it also supplies the set
        // whose first member is used for the check.
        const initial_state_set_ty* r = find_record(c, e);
        if (!r) continue;
        const user_initial_fn f = user_routine(user_::slot_initial_state_variables, "state variables");
        const int n = static_cast<int>(sv.size());
        const std::vector<int>& members = mdb.elsets[at(r->set_index)].members;
        if (p == 0 && !members.empty() && members.front() == e) {
          // The check point: the routine must not write beyond the point's state variables.
          std::vector<double> buffer(at(10 * std::max(n, 1)), 0.0);
          // The buffer starts from the values set so far, so the routine sees the same input as in
          // the direct call below.
          std::copy(sv.begin(), sv.end(), buffer.begin());
          call_user(f, el, p, ndim, n, std::string(trim_right(material_name(el))), x, buffer.data());
          // With n = 3 the buffer has 30 entries and indices 3 to 29 are inspected; a value above
          // 1e-16 there stops the run. With n = 0 it still has 10 entries.
          for (std::size_t k = at(n); k < buffer.size(); ++k)
            if (buffer[k] > 1e-16)
              report_error("Initialization of user state variable of set" + std::string(trim_right(r->name)) +
                           " assigns values to statevs larger than nstatev = " + std::to_string(n));
          // Only the point's own n values go back into the record.
          std::copy(buffer.begin(), buffer.begin() + n, sv.begin());
        } else {
          call_user(f, el, p, ndim, n, std::string(trim_right(material_name(el))), x, sv.data());
        }
      } else if (kind != "FLUCTUATION" && c.defined != 0) {
        report_error("Unknown type " + kind + " for *INITIAL CONDITIONS, TYPE=STATEVARIABLES");
      }
    }
  }
  if (at(p) < el.ip.size()) el.ip[at(p)].statev = sv;
}

void apply_initial_pore_water_pressure(std::span<double> total, std::span<double> increment,
                                       std::span<double> converged) {
  initial_state_ty& c = cdb.initial_state.pore_water_pressure;
  const std::string kind(trim_right(c.kind));
  if (kind == "USER") user_pore_pressure("POREWATERPRESSURE");
  // Another kind, or none, returns before the vectors and the condition's flag are touched.
  if (kind != "DEFAULT") return;
  apply_pore_pressure(c, "PW", true, total, increment, converged);
}

void apply_initial_pore_air_pressure(std::span<double> total, std::span<double> increment,
                                     std::span<double> converged) {
  initial_state_ty& c = cdb.initial_state.pore_air_pressure;
  if (trim_right(c.kind) == "USER") user_pore_pressure("POREAIRPRESSURE");
  apply_pore_pressure(c, "PA", false, total, increment, converged);
}

void check_initial_conditions() {
  const radide::initial_state& is = cdb.initial_state;
  if (is.pore_water_pressure.defined != 0 && trim_right(is.pore_water_pressure.kind) == "USER")
    user_pore_pressure("POREWATERPRESSURE");
  if (is.pore_air_pressure.defined != 0 && trim_right(is.pore_air_pressure.kind) == "USER")
    user_pore_pressure("POREAIRPRESSURE");
  for (const initial_state_ty& c : is.state_variables) {
    // Only DEFAULT records name a variable by index, so only they can be compared with the
    // element's count.
    if (c.defined == 0 || trim_right(c.kind) != "DEFAULT") continue;
    for (const initial_state_set_ty& r : c.sets) {
      if (r.set_index < 0) continue;
      for (int e : mdb.elsets[at(r.set_index)].members) {
        const element_base_ty& el = element.no[at(e)];
        // The material's count decides when the element has a material; otherwise the element's
        // own count is used.
        const int n = el.material >= 0 ? mdb.materials[at(el.material)].mechanical.nstatev : el.nstatev;
        // Indices run from 0 to n - 1, while the message counts from 1: index 5 is reported as
        // number 6.
        if (r.variable_index < 0 || r.variable_index >= n)
          report_error("The state variable " + r.variable + " of *INITIAL CONDITIONS, TYPE=STATEVARIABLES for element set " +
                       r.name + " is number " + std::to_string(r.variable_index + 1) + ", but element " +
                       std::to_string(el.label) + " has " + std::to_string(n) + " state variables.");
      }
    }
  }
}

void get_initial_state_contact(int pairing, int surface, int node, int interaction, std::string_view law) {
  const initial_state_ty& c = cdb.initial_state.contact_state;
  if (c.defined == 0)
    report_error("Initial state for contact pair " + std::string(trim_right(contact.pairings[at(pairing)].interaction)) +
                 " is not defined but the underlying constitutive contact model requires it");
  if (trim_right(c.kind) != "DEFAULT")
    report_error("Unknown type " + std::string(trim_right(c.kind)) + " for *INITIAL CONDITION, TYPE = CONTACT");
  law = law.substr(0, 80);
  const std::string name(trim_right(law));
  const std::vector<double> none;
  // The reference binds to the empty local vector when there is no record, so the code below can
  // test the size without a special case.
  const std::vector<double>& v = c.sets.empty() ? none : c.sets.front().values;
  std::vector<double>& statev = contact.surfaces[at(surface)].nodes[at(node)].statev_conv;
  // An index outside the node's state variables is dropped silently, so a law with fewer variables
  // than the record has values does not write past the end.
  const auto put = [&](int index, double value) {
    if (index >= 0 && at(index) < statev.size()) statev[at(index)] = value;
  };
  const double e0 = v.empty() ? 0.0 : v[0];
  const int k = contact.interactions[at(interaction)].void_ratio_index;
  using enum contact_law_kind;
  // The lookup uses the name cut to 80 characters and without trailing blanks. A name not in the
  // table becomes unknown and ends in the error below.
  const contact_law_row* row = find_contact_law(name);
  const contact_law_kind kind = row != nullptr ? row->kind : unknown;
  if (kind == hypoplasticity_radide || kind == hypoplasticity_radide_div || kind == hypoplasticity_stutz ||
      kind == hca_hypoplasticity_radide || kind == hca_hypoplasticity_radide_div) {
    put(k, e0);
    // Any other count sets the void ratio alone. With k = 2 the void ratio goes to index 2 and
    // v[1] to v[6] go to indices 3 to 8.
    if (v.size() == 7)
      for (int j = 1; j <= 6; ++j) put(k + j, v[at(j)]);
  } else if (kind == sanisand_radide) {
    put(k, e0);
  } else if (kind == hypoplasticity) {
    // This law has a fixed place for the void ratio, index 1, and does not use the interaction's
    // void_ratio_index.
    put(2 - 1, e0);
  } else {
    report_error("Unknown contact type " + name + " for *INITIAL CONDITION, TYPE = CONTACT");
  }
}

}  // namespace radide
