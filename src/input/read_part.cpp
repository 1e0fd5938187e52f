// Parts and instances: *PART and *INSTANCE lines, the record of each part's objects, and the
// placement and relabelling of the parts at *ENDASSEMBLY.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>

#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "input/readers.h"
#include "math/geometry.h"
#include "report/report.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Index of the part called `name`, -1 when none.
int part_index(const std::string& name) {
  for (std::size_t p = 0; p < mdb.parts.size(); ++p)
    if (mdb.parts[p].name == name) return static_cast<int>(p);
  return -1;
}

// Sum of a per-part count over the parts before p.
template <class F>
int sum_before(int p, F count) {
  int s = 0;
  for (int q = 0; q < p; ++q) s += count(mdb.parts[at(q)]);
  return s;
}

// A set name qualified by its instance: INSTANCE.NAME, cut to 256 characters.
std::string qualified_name(const std::string& instance, const std::string& name) {
  std::string q = instance + "." + name;
  if (q.size() > 256) q.resize(256);
  return q;
}

// Offset that moves labels whose smallest value is `smallest` above `largest_before`: labels
// that already lie above keep their spacing from largest_before + 1, others are raised by it.
int label_offset(int smallest, int largest_before) {
  const long long next = static_cast<long long>(largest_before) + 1;
  return static_cast<int>(smallest > next ? next - smallest : largest_before);
}

// label + offset of the renumbering; a label that leaves the 32-bit range stops the run (every
// label of the parts fits, so such a label names no node or element of the model).
void shift_label(int& label, int offset, const std::string& part) {
  const long long shifted = static_cast<long long>(label) + offset;
  if (shifted > INT_MAX || shifted < INT_MIN)
    report_error("The label " + std::to_string(label) + " used in part " + part + " becomes " +
                 std::to_string(shifted) + " when the labels of the parts are numbered one after the other, " +
                 "more than the largest label 2147483647. Use smaller labels.");
  label = static_cast<int>(shifted);
}

}  // namespace

void read_part_name(deck_cursor&, keyword_line& kw, input_state& st) {
  part_ty& part = mdb.parts[at(st.n_parts - 1)];
  part.name = kw.take("NAME").value_or("");
  kw.require_all_taken();
}

void read_instance_name(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const std::string name = kw.take("NAME").value_or("");
  const std::string part = kw.take("PART").value_or("");
  kw.require_all_taken();
  if (mdb.instances.empty())
    deck_error(deck.where(), "The instance " + name + " places the part " + part +
                                 ", but the model defines no *PART");
  // The sets and objects of a part are numbered for one placement: a part placed twice would
  // leave the sets of its second instance undefined.
  for (int i = 0; i < st.n_instances - 1; ++i)
    if (mdb.instances[at(i)].part == part)
      deck_error(deck.where(), "The instance " + name + " places the part " + part + ", which the instance " +
                                   mdb.instances[at(i)].name +
                                   " places already: each part has one instance. Define a copy of the part under "
                                   "another name for a second instance");
  instance_ty& inst = mdb.instances[at(st.n_instances - 1)];
  inst.name = name;
  inst.part = part;
  inst.shift.assign(at(mdb.ndim), 0.0);
  inst.rotation.assign(7, 0.0);

  // Placement lines: ndim values shift the part, 7 values rotate it; repeated lines add up.
  while (deck.next()) {
    if (!first_item_is_number(deck.current().text)) break;
    const int n = count_fields(deck.current().text);
    std::array<double, 7> v{};
    if (n == mdb.ndim) {
      read_reals(deck, std::span<double>(v.data(), at(n)));
      for (int i = 0; i < n; ++i) inst.shift[at(i)] += v[at(i)];
    } else if (n == 7) {
      read_reals(deck, v);
      for (int i = 0; i < 7; ++i) inst.rotation[at(i)] += v[at(i)];
    } else {
      deck_error(deck.where(),
                 "A shift in the coordinates or a rotation vector is defined for instance " + inst.name +
                     ". However, an incorrect number of arguments is given. "
                     "In case a shift is defined, only 2 (2D) or 3 (3D) arguments are allowed. For a rotation"
                     " only 7 values are permitted.");
    }
  }
  deck.back();
}

void read_part_objects(int position, const input_state& st, std::string_view where) {
  int p = position - 1;
  if (mdb.instances.empty()) return;
  if (position < 1)
    deck_error(where, mdb.instances[0].objects_in_part != 0 ? "*ENDPART stands before the first *PART line"
                                                            : "*ENDINSTANCE stands before the first *INSTANCE line");
  if (mdb.instances[0].objects_in_part == 0) {
    const instance_ty& inst = mdb.instances[at(position - 1)];
    p = part_index(inst.part);
    if (p < 0)
      deck_error(where, "The part " + inst.part + " placed by instance " + inst.name + " is not defined");
    if (position == 1 && p == 1)
      deck_error(where, "The instance and the part of part " + inst.part +
                            " have to be defined in the same order, e.g. if this part is the first part the " +
                            " respective instance has to be the first instance as well");
  }
  part_ty& part = mdb.parts[at(p)];

  auto count = [&](int total, int before, const char* what) {
    const int n = total - before;
    if (n < 0)
      deck_error(where, std::string("The ") + what + " of part " + part.name +
                            " cannot be told apart from those of other parts. Currently, the order of part "
                            "definitions has to be identical to the order of instance definitions.");
    return n;
  };

  const int s_nodes = sum_before(p, [](const part_ty& q) { return q.n_nodes; });
  part.node_labels.resize(at(part.n_nodes));
  for (int j = 0; j < part.n_nodes; ++j) part.node_labels[at(j)] = mdb.nodes[at(s_nodes + j)].label;

  const int s_el = sum_before(p, [](const part_ty& q) { return q.n_elements; });
  part.n_elements = count(st.n_elements, s_el, "elements");
  part.element_labels.resize(at(part.n_elements));
  for (int j = 0; j < part.n_elements; ++j) part.element_labels[at(j)] = element.no[at(s_el + j)].label;

  const int s_ns = sum_before(p, [](const part_ty& q) { return q.n_nsets; });
  part.n_nsets = count(st.n_nsets, s_ns, "node sets");
  part.nsets.assign(at(part.n_nsets), set_ty{});
  for (int j = 0; j < part.n_nsets; ++j) part.nsets[at(j)].name = mdb.nsets[at(s_ns + j)].name;

  const int s_es = sum_before(p, [](const part_ty& q) { return q.n_elsets; });
  part.n_elsets = count(st.n_elsets, s_es, "element sets");
  part.elsets.assign(at(part.n_elsets), set_ty{});
  for (int j = 0; j < part.n_elsets; ++j) part.elsets[at(j)].name = mdb.elsets[at(s_es + j)].name;

  const int s_sf = sum_before(p, [](const part_ty& q) { return q.n_surfaces; });
  part.n_surfaces = count(st.n_surfaces, s_sf, "surfaces");
  part.surface_names.resize(at(part.n_surfaces));
  for (int j = 0; j < part.n_surfaces; ++j) part.surface_names[at(j)] = contact.surfaces[at(s_sf + j)].name;

  const int s_sc = sum_before(p, [](const part_ty& q) { return q.n_sections; });
  part.n_sections = count(st.n_sections, s_sc, "sections");
  part.sections.resize(at(part.n_sections));
  for (int j = 0; j < part.n_sections; ++j) part.sections[at(j)] = s_sc + j;
}

void relabel_parts(input_state& st) {
  const int n_parts = static_cast<int>(mdb.parts.size());
  st.node_offsets.assign(at(n_parts), 0);
  st.element_offsets.assign(at(n_parts), 0);
  int max_node = 0;     // largest node label of the parts done
  int max_element = 0;  // largest element label of the parts done
  int first_node = 0, first_element = 0, first_nset = 0, first_elset = 0;

  // Qualifies a part's element set and the surface references to it.
  auto qualify_elset = [](set_ty& set, const std::string& instance) {
    const std::string q = qualified_name(instance, set.name);
    for (surface_obj& s : contact.surfaces)
      for (std::string& n : s.elset_names)
        if (n == set.name) n = q;
    set.name = q;
  };

  for (int p = 0; p < n_parts; ++p) {
    part_ty& part = mdb.parts[at(p)];
    int i = -1;
    for (std::size_t k = 0; k < mdb.instances.size(); ++k)
      if (mdb.instances[k].part == part.name) {
        i = static_cast<int>(k);
        break;
      }
    if (i < 0) report_error("No instance was defined for part " + part.name + ". Check the manual");
    const instance_ty& inst = mdb.instances[at(i)];
    if (i != p)
      report_error("Part " + part.name + " is not ordered correctly with respect to its" + " instance " +
                   inst.name + ". Currently, the order of" +
                   " part definitions has to be identical to the order of instance definitions. See keyword manual");

    const int a = first_node, b = first_node + part.n_nodes;

    // Rotation about the axis from the first to the second point, through the first point.
    const std::vector<double>& r = inst.rotation;
    if (r.size() == 7) {
      const std::array<double, 3> p1{r[0], r[1], r[2]};
      vec3 k{r[3] - r[0], r[4] - r[1], r[5] - r[2]};
      const double len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
      if (len > 0.0 && r[6] != 0.0) {
        for (double& v : k) v /= len;
        for (int n = a; n < b; ++n) {
          node_ty& node = mdb.nodes[at(n)];
          vec3 x{};
          for (int d = 0; d < mdb.ndim; ++d) x[at(d)] = node.coords[at(d)] - p1[at(d)];
          if (mdb.ndim == 2) x[2] = -p1[2];
          const vec3 y = rodrigues_rotation(x, k, r[6], 3);
          for (int d = 0; d < mdb.ndim; ++d) node.coords[at(d)] = y[at(d)] + p1[at(d)];
        }
      }
    }
    // Shift, after the rotation.
    for (int n = a; n < b; ++n)
      for (std::size_t d = 0; d < inst.shift.size() && d < 3; ++d) mdb.nodes[at(n)].coords[d] += inst.shift[d];

    if (p > 0) {
      // Node labels: from the part's smallest label on, above every label of the parts before.
      int node_offset = 0;
      if (!part.node_labels.empty()) {
        const int smallest = *std::min_element(part.node_labels.begin(), part.node_labels.end());
        node_offset = label_offset(smallest, max_node);
      }
      for (int n = a; n < b; ++n) shift_label(mdb.nodes[at(n)].label, node_offset, part.name);
      for (int& l : part.node_labels) l += node_offset;
      for (int s = first_nset; s < first_nset + part.n_nsets; ++s) {
        set_ty& set = mdb.nsets[at(s)];
        for (int& m : set.members) shift_label(m, node_offset, part.name);
        set.name = qualified_name(inst.name, set.name);
      }
      for (set_ty& set : mdb.nsets)
        if (!set.instance.empty() && set.instance == inst.name)
          for (int& m : set.members) shift_label(m, node_offset, part.name);
      const int e1 = first_element, e2 = first_element + static_cast<int>(part.element_labels.size());
      for (int e = e1; e < e2; ++e)
        for (int& n : element.no[at(e)].nodes) shift_label(n, node_offset, part.name);

      // Element labels: the same rule.
      int element_offset = 0;
      if (!part.element_labels.empty()) {
        const int smallest = *std::min_element(part.element_labels.begin(), part.element_labels.end());
        element_offset = label_offset(smallest, max_element);
      }
      for (int e = e1; e < e2; ++e) shift_label(element.no[at(e)].label, element_offset, part.name);
      for (int& l : part.element_labels) l += element_offset;

      // Element-set members are positions within the part; add the elements of earlier parts.
      const int before = first_element;
      for (int s = first_elset; s < first_elset + part.n_elsets; ++s) {
        set_ty& set = mdb.elsets[at(s)];
        for (int& m : set.members) m += before;
        qualify_elset(set, inst.name);
      }
      for (set_ty& set : mdb.elsets)
        if (!set.instance.empty() && set.instance == inst.name)
          for (int& m : set.members) m += before;
      st.node_offsets[at(p)] = node_offset;
      st.element_offsets[at(p)] = element_offset;
    } else {
      for (int s = 0; s < part.n_nsets; ++s) mdb.nsets[at(s)].name = qualified_name(inst.name, mdb.nsets[at(s)].name);
      for (int s = 0; s < part.n_elsets; ++s) qualify_elset(mdb.elsets[at(s)], inst.name);
    }

    for (int l : part.node_labels) max_node = std::max(max_node, l);
    for (int l : part.element_labels) max_element = std::max(max_element, l);
    first_node = b;
    first_element += static_cast<int>(part.element_labels.size());
    first_nset += part.n_nsets;
    first_elset += part.n_elsets;
  }

  // From here on element labels are unique over the model: sets read later find them directly.
  element.label_map.clear();
  for (int e = 0; e < st.n_elements; ++e)
    if (!element.label_map.insert(element.no[at(e)].label, e))
      report_error("Element label no. " + std::to_string(element.no[at(e)].label) + " has already been assigned");
}

}  // namespace radide
