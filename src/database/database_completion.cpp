// Model completion after input: element and point states, label map, connectivity, equation
// numbering and the equation lists by kind; and the name and equation lookups.
#include "database/database_completion.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include "database/contact_records.h"
#include "database/element_records.h"
#include "report/report.h"
#include "tools/heap_policy.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::string dof_list(const std::vector<dof_kind>& dofs) {
  std::string s;
  for (std::size_t k = 0; k < dofs.size(); ++k) {
    if (k) s += ", ";
    s += dof_name(dofs[k]);
  }
  return s;
}

void put_line(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

// Node positions of every element must name existing nodes.
void check_element_nodes(const model_database& m) {
  const int n_nodes = m.n_nodes;
  for (const element_base_ty& el : element.no)
    for (const int n : el.nodes)
      if (n < 0 || n >= n_nodes)
        report_error("Element " + std::to_string(el.label) + " refers to a node that does not exist.");
}

// Bytes of the arrays set_up_element gives an element (its force vectors and point states).
std::size_t element_record_bytes(const element_type_ty& t, const material_ty* m, int nstatev) {
  const auto doubles = [](int n) { return record_piece_size(static_cast<std::size_t>(std::max(n, 0)) * sizeof(double)); };
  std::size_t point = doubles(nstatev) + doubles(t.ntens) + doubles(t.nstrain) + doubles(t.nsvars);
  if (m && m->phantom_elasticity.on) point += doubles(t.ntens);
  if (m && m->phantom_viscosity.on) point += doubles(t.ntens);
  const auto ngp = static_cast<std::size_t>(std::max(t.ngp, 0));
  std::size_t bytes = 2 * doubles(t.ndof) +
                      2 * (record_piece_size(ngp * sizeof(integration_point_obj)) + ngp * point);
  if (t.ngp_selective >= 1) {
    const auto nsel = static_cast<std::size_t>(t.ngp_selective);
    bytes += 2 * (record_piece_size(nsel * sizeof(element_aux_state_ty)) +
                  nsel * (doubles(t.nstrain) + doubles(t.nsvars)));
  }
  return bytes;
}

const material_ty* material_of(const element_base_ty& el) {
  const bool has_material = el.material >= 0 && el.material < static_cast<int>(mdb.materials.size());
  return has_material ? &mdb.materials[static_cast<std::size_t>(el.material)] : nullptr;
}

// Point states and force vectors of one element, sized from its type and material. The arrays
// are allocated from `slice` (of the size element_record_bytes gives) where one is open.
void set_up_element(element_base_ty& el, std::byte* slice) {
  const element_type_ty& t = element_type_of(el.itype);
  const material_ty* m = material_of(el);
  el.nnodes = t.nnodes;
  el.ndof = t.ndof;
  el.ndim = t.ndim;
  el.nsvars = t.nsvars;
  el.nstatev = m ? m->mechanical.nstatev : 0;

  const record_slice pieces(slice, slice + (slice ? element_record_bytes(t, m, el.nstatev) : 0));
  el.f_static_conv.assign(static_cast<std::size_t>(t.ndof), 0.0);
  el.f_static.assign(static_cast<std::size_t>(t.ndof), 0.0);

  // The first point is built in place and copied to the others: no prototype on the heap.
  const auto zeros = [](int n) { return std::vector<double>(static_cast<std::size_t>(std::max(n, 0))); };
  const auto ngp = static_cast<std::size_t>(std::max(t.ngp, 0));
  std::vector<integration_point_obj> points;
  points.reserve(ngp);
  if (ngp > 0) {
    integration_point_obj& first = points.emplace_back();
    first.stress = zeros(t.ntens);
    first.strain = zeros(t.nstrain);
    if (m && m->phantom_elasticity.on) first.stress_phantom = zeros(t.ntens);
    if (m && m->phantom_viscosity.on) first.stress_viscous = zeros(t.ntens);
    first.statev = zeros(el.nstatev);
    first.svars = zeros(t.nsvars);
    for (std::size_t k = 1; k < ngp; ++k) points.push_back(points.front());
  }
  el.ip_conv = points;
  el.ip = std::move(points);

  el.aux.clear();
  el.aux_conv.clear();
  if (t.ngp_selective >= 1) {
    const auto nsel = static_cast<std::size_t>(t.ngp_selective);
    std::vector<element_aux_state_ty> aux;
    aux.reserve(nsel);
    element_aux_state_ty& first = aux.emplace_back();
    first.strain = zeros(t.nstrain);
    first.svars = zeros(t.nsvars);
    for (std::size_t k = 1; k < nsel; ++k) aux.push_back(aux.front());
    el.aux_conv = aux;
    el.aux = std::move(aux);
  }
}

// Point states and force vectors of every element. They are many small arrays that live for the
// whole run: allocated one by one inside the threads they would take fresh pages of each
// thread's heap, page by page (most of the first touches of a large model's set-up), so they
// come in element order from one block on huge pages, each element from its own part.
void set_up_elements(int ncpus) {
  const int n = static_cast<int>(element.no.size());
  std::vector<std::size_t> offset(static_cast<std::size_t>(n) + 1, 0);
#pragma omp parallel for schedule(static) num_threads(ncpus)
  for (int e = 0; e < n; ++e) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    const material_ty* m = material_of(el);
    offset[static_cast<std::size_t>(e) + 1] =
        element_record_bytes(element_type_of(el.itype), m, m ? m->mechanical.nstatev : 0);
  }
  for (std::size_t e = 1; e < offset.size(); ++e) offset[e] += offset[e - 1];
  std::byte* block = reserve_record_block(offset.back());
#pragma omp parallel for schedule(static) num_threads(ncpus)
  for (int e = 0; e < n; ++e)
    set_up_element(element.no[static_cast<std::size_t>(e)],
                   block ? block + offset[static_cast<std::size_t>(e)] : nullptr);
}

// Label -> position of every node that is not a rigid-body reference node. The input entered
// the deck's nodes already; then only the nodes created since (those of converted elements)
// are added.
void build_label_map(model_database& m, int n_real) {
  const int n_input = m.n_nodes_input;
  const auto entered = [&m](int i) {
    return m.label_map.find(m.nodes[static_cast<std::size_t>(i)].label) == i;
  };
  int first = 0;
  if (n_input > 0 && n_input <= n_real && m.label_map.size() == n_input && entered(0) && entered(n_input - 1))
    first = n_input;
  else
    m.label_map.clear();
  m.label_map.reserve(n_real);
  for (int i = first; i < n_real; ++i)
    if (!m.label_map.insert(m.nodes[static_cast<std::size_t>(i)].label, i))
      report_error("Node " + std::to_string(m.nodes[static_cast<std::size_t>(i)].label) + " is defined twice.");
}

// The nodes named by REFNODE= of a *RIGID BODY in any step (set members are node positions
// once the deck is read): a reference node need not belong to an element.
std::vector<char> rigid_body_reference_nodes(const model_database& m, int n_real, std::span<const int> sets) {
  std::vector<char> reference(static_cast<std::size_t>(n_real), 0);
  for (const int set : sets)
    for (const int n : m.nsets[static_cast<std::size_t>(set)].members)
      if (n >= 0 && n < n_real) reference[static_cast<std::size_t>(n)] = 1;
  return reference;
}

// The dofs element el has at node position n: those of its type at the node's first place in
// the element (a mid-side node of a mixed-order type has no pressure).
std::vector<dof_kind> element_dofs_at(const element_base_ty& el, int n) {
  const auto place = std::find(el.nodes.begin(), el.nodes.end(), n) - el.nodes.begin();
  return type_node_dofs(element_type_of(el.itype), static_cast<int>(place));
}

// Every node gets the dofs the first element that uses it has there, and consecutive equation
// numbers in node order; a rigid-body reference node that no element uses carries U1 ..
// U(ndim), as the generated rotation nodes that follow all the others.
void number_dofs(model_database& m, int n_real, std::span<const int> reference_sets) {
  const std::vector<dof_kind> rigid = m.ndim == 3 ? std::vector<dof_kind>{dof_kind::u1, dof_kind::u2, dof_kind::u3}
                                                  : std::vector<dof_kind>{dof_kind::u1, dof_kind::u2};
  const std::vector<char> reference = rigid_body_reference_nodes(m, n_real, reference_sets);
  int next = 0;
  for (int i = 0; i < n_real; ++i) {
    node_ty& node = m.nodes[static_cast<std::size_t>(i)];
    if (!node.elements.empty())
      node.dof_names = element_dofs_at(element.no[static_cast<std::size_t>(node.elements.front())], i);
    else if (reference[static_cast<std::size_t>(i)] != 0)
      node.dof_names = rigid;
    else
      report_error("Node " + std::to_string(node.label) +
                   " is used by no element and is no reference node, so it has no degrees of freedom.");
    node.first_dof = next;
    next += static_cast<int>(node.dof_names.size());
  }
  for (int i = n_real; i < m.n_nodes; ++i) {
    node_ty& node = m.nodes[static_cast<std::size_t>(i)];
    node.dof_names = rigid;
    node.first_dof = next;
    next += static_cast<int>(node.dof_names.size());
  }
}

// An element's dofs at each of its nodes must be the node's dofs or their leading part: its
// local-to-global map takes the node's equations from first_dof on, so any other set would
// couple the element to equations of another kind or of the next node.
void check_element_dofs(const model_database& m, int n_real) {
  for (const element_base_ty& el : element.no) {
    for (const int n : el.nodes) {
      if (n >= n_real) continue;
      const node_ty& node = m.nodes[static_cast<std::size_t>(n)];
      const std::vector<dof_kind> dofs = element_dofs_at(el, n);
      const bool leading = dofs.size() <= node.dof_names.size() &&
                           std::equal(dofs.begin(), dofs.end(), node.dof_names.begin());
      if (!leading)
        report_error("Element " + std::to_string(el.label) + " has the degrees of freedom " + dof_list(dofs) +
                     " at node " + std::to_string(node.label) + ", which carries " + dof_list(node.dof_names) +
                     " from the first element that uses it.");
    }
  }
}

// Equation numbers by kind, in node order.
void build_equation_lists(model_database& m) {
  degrees_of_freedom& d = m.dof;
  d = degrees_of_freedom{};
  for (int i = 0; i < m.n_nodes; ++i) {
    const node_ty& node = m.nodes[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < node.dof_names.size(); ++k) {
      const int eq = node.first_dof + static_cast<int>(k);
      switch (node.dof_names[k]) {
        case dof_kind::u1: d.u1.push_back(eq), d.u1_nodes.push_back(i); break;
        case dof_kind::u2: d.u2.push_back(eq); break;
        case dof_kind::u3: d.u3.push_back(eq); break;
        case dof_kind::pw: d.pw.push_back(eq), d.pw_nodes.push_back(i); break;
        case dof_kind::pa: d.pa.push_back(eq); break;
        case dof_kind::w1: d.w1.push_back(eq), d.w1_nodes.push_back(i); break;
        case dof_kind::w2: d.w2.push_back(eq); break;
        case dof_kind::w3: d.w3.push_back(eq); break;
      }
    }
  }
  d.has_u1 = !d.u1.empty();
  d.has_u2 = !d.u2.empty();
  d.has_u3 = !d.u3.empty();
  d.has_pw = !d.pw.empty();
  d.has_pa = !d.pa.empty();
  d.has_w1 = !d.w1.empty();
  d.has_w2 = !d.w2.empty();
  d.has_w3 = !d.w3.empty();
}

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

void write_end_of_preprocessing(const model_database& m, std::FILE* unit) {
  if (!unit) return;
  put_line(unit, " ");
  put_line(unit, "   Building model database completed");
  if (m.n_added_nodes > 0) {
    put_line(unit, "   " + integer4_to_string(m.n_added_nodes) + " additional nodes have been created by the program");
    put_line(unit, "   The total number of nodes in the model is " + integer4_to_string(m.n_nodes));
    put_line(unit, " ");
  }
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  put_line(unit, "   Date: " + two_digits(t.tm_mday) + "." + two_digits(t.tm_mon + 1) + "." +
                     std::to_string(t.tm_year + 1900) + "   time: " + two_digits(t.tm_hour) + ":" +
                     two_digits(t.tm_min) + ":" + two_digits(t.tm_sec));
  put_line(unit, "-> PREPROCESSING *END* ");
  put_line(unit, " ");
  std::fflush(unit);
}

}  // namespace

void construct_node_element_connectivity(int /*ncpus*/) {
  // One pass over the elements in order gives every node its users in ascending order; this
  // is linear in the mesh size, so it needs no threads.
  const int n_real = mdb.n_nodes - mdb.n_rigid_nodes;
  for (int i = 0; i < n_real; ++i) mdb.nodes[static_cast<std::size_t>(i)].elements.clear();
  for (int e = 0; e < static_cast<int>(element.no.size()); ++e) {
    for (const int n : element.no[static_cast<std::size_t>(e)].nodes) {
      if (n < 0 || n >= n_real) continue;
      std::vector<int>& users = mdb.nodes[static_cast<std::size_t>(n)].elements;
      if (users.empty() || users.back() != e) users.push_back(e);  // a node listed twice counts once
    }
  }
}

namespace {

// Equal-order u-p types without pressure stabilisation: their pore pressures can oscillate from
// node to node under undrained loading. One warning per type in use, naming the type to take.
void warn_unstable_up_types() {
  std::vector<int> warned;
  for (const element_base_ty& el : element.no) {
    if (std::find(warned.begin(), warned.end(), el.itype) != warned.end()) continue;
    warned.push_back(el.itype);
    const element_type_ty& type = element_type_of(el.itype);
    if (type.stable_alternative < 0) continue;
    const std::string name(trim_right(type.name));
    const element_type_ty& alternative = lib.element_types[static_cast<std::size_t>(type.stable_alternative)];
    const bool stabilised = alternative.stabilised;
    const bool bubble = type.counts.nbubble_nodes > 0;
    report_warning("The elements of type " + name +
                   (bubble ? " are integrated at their centre alone, where the gradient of their bubble vanishes, "
                             "so the bubble does not stabilise their pore pressures"
                           : " interpolate displacements and pore pressures alike without pressure stabilisation") +
                   ": under undrained loading their pore pressures can oscillate from node to node. Use " +
                   std::string(stabilised ? "the stabilised type " : "the Taylor-Hood type ") +
                   std::string(trim_right(alternative.name)) + ".");
  }
}

}  // namespace

void complete_database(int ncpus, std::FILE* log_unit, std::span<const int> reference_sets) {
  ncpus = std::max(ncpus, 1);
  model_database& m = mdb;
  if (m.n_nodes > static_cast<int>(m.nodes.size()) || m.n_rigid_nodes < 0 || m.n_rigid_nodes > m.n_nodes)
    report_error("The model database counts " + std::to_string(m.n_nodes) + " nodes but holds " +
                 std::to_string(m.nodes.size()) + ".");
  const int n_real = m.n_nodes - m.n_rigid_nodes;
  check_element_nodes(m);

  set_up_elements(ncpus);
  warn_unstable_up_types();
  build_label_map(m, n_real);
  construct_node_element_connectivity(ncpus);
  number_dofs(m, n_real, reference_sets);
  check_element_dofs(m, n_real);
  build_equation_lists(m);
  for (surface_pairing_obj& p : contact.pairings) p.initialised = 0;
  write_end_of_preprocessing(m, log_unit);
}

int get_label_from_name(std::span<const std::string> list, std::string_view name) {
  const std::string_view wanted = trim_right(name);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (trim_right(list[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int node_get_global_dof(const node_ty& node, std::string_view name) {
  const auto kind = dof_from_name(trim_right(name));
  if (!kind) return -1;
  for (std::size_t k = 0; k < node.dof_names.size(); ++k)
    if (node.dof_names[k] == *kind) return node.first_dof + static_cast<int>(k);
  return -1;
}

bool node_lacks_element_dof(const node_ty& node, std::string_view name) {
  const std::optional<dof_kind> kind = dof_from_name(trim_right(name));
  if (!kind || node_get_global_dof(node, name) >= 0) return false;
  return std::any_of(node.elements.begin(), node.elements.end(), [&](int e) {
    const std::vector<dof_kind>& dofs = element_type_of(element.no[static_cast<std::size_t>(e)].itype).dofs;
    return std::find(dofs.begin(), dofs.end(), *kind) != dofs.end();
  });
}

std::optional<double> node_pressure(std::span<const double> u, int position, std::string_view name,
                                    std::span<const element_base_ty> elements) {
  if (position < 0 || static_cast<std::size_t>(position) >= mdb.nodes.size()) return std::nullopt;
  const node_ty& node = mdb.nodes[static_cast<std::size_t>(position)];
  const auto entry = [&](int g) { return g >= 0 && static_cast<std::size_t>(g) < u.size() ? u[static_cast<std::size_t>(g)] : 0.0; };
  if (const int g = node_get_global_dof(node, name); g >= 0) return entry(g);
  const std::optional<dof_kind> kind = dof_from_name(trim_right(name));
  if (!kind) return std::nullopt;
  std::vector<double> local;
  for (const int e : node.elements) {
    if (e < 0 || static_cast<std::size_t>(e) >= elements.size()) continue;
    const element_base_ty& el = elements[static_cast<std::size_t>(e)];
    const element_type_ty& t = element_type_of(el.itype);
    const int np = t.counts.np_nodes;
    if (np <= 0 || np >= t.nnodes || t.counts.nbubble_nodes != 0 || el.nodes.size() != static_cast<std::size_t>(t.nnodes) ||
        std::find(t.dofs.begin(), t.dofs.end(), *kind) == t.dofs.end())
      continue;
    const auto at = std::find(el.nodes.begin(), el.nodes.end(), position);
    if (at == el.nodes.end() || at - el.nodes.begin() < np) continue;
    local.assign(el.nodes.size(), 0.0);
    for (int k = 0; k < np; ++k)
      local[static_cast<std::size_t>(k)] = entry(node_get_global_dof(mdb.nodes[static_cast<std::size_t>(el.nodes[static_cast<std::size_t>(k)])], name));
    fill_tied_pressures(t.nnodes, np, local);
    return local[static_cast<std::size_t>(at - el.nodes.begin())];
  }
  return std::nullopt;
}

int calculate_total_number_of_dofs(const model_database& m, int ncpus) {
  const int n = std::min(m.n_nodes, static_cast<int>(m.nodes.size()));
  long long total = 0;
#pragma omp parallel for schedule(static) num_threads(std::max(ncpus, 1)) reduction(+ : total)
  for (int i = 0; i < n; ++i) total += static_cast<long long>(m.nodes[static_cast<std::size_t>(i)].dof_names.size());
  return static_cast<int>(total);
}

}  // namespace radide
