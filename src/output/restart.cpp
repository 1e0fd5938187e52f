// Restart files: directory set-up, the writer and the reader of a step's restart set.
#include "output/restart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "output/pfem_exchange.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/file_failure.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

restart_obj restart;

namespace {

namespace fs = std::filesystem;

// Converged contact state of a contact node in restart order: stress and gap (ndim each), the
// penalty factors, the contact-law state variables and the converged status (0 open, 1 closed),
// then the state of its closest-node searches: the closest nodes (solid, water), the list of
// nearest nodes and the displacements at the last searches (ndim each). The status is not
// implied by the stress: a point closed at zero gap carries no stress. The search state decides
// when a node is searched again and which nodes bound its segments, so the restarted run
// searches when the uninterrupted one does. Then the shear stress in global directions (ndim),
// which the results show; the length of the node's face, which scales the displacement that
// triggers a new search (a node whose length were lost would be searched at once, and a master
// node that the other body has slid past would find another partner than in the uninterrupted
// run); the tangential penalty the friction law carries on; the partner (label, 0 none) and
// the normal (ndim) a node-to-node pair of an explicit step keeps; the ADJUST offset (only pairings
// with ADJUST, ndim); the water contact stress and water state variables (only pairings with a
// water phase, ndim and the fluid law's count); at nodes whose results are projected from the
// contact points (segment-to-segment pairs, the slave nodes of node-to-segment pairs on quadratic
// faces) the contact stress the results show (normal, shear in global directions: ndim + 1); last
// the number of the node's points on the slave faces around it (node-to-segment contact integrated on the faces) and their records (element,
// normal stress, shear in global directions), from which each point carries its friction on.
void append_contact_block(const contact_node_obj& cn, int nd, std::vector<double>& v) {
  const auto append = [&](const std::vector<double>& x) {
    for (int i = 0; i < nd; ++i) v.push_back(static_cast<std::size_t>(i) < x.size() ? x[static_cast<std::size_t>(i)] : 0.0);
  };
  append(cn.stress_conv);
  append(cn.gap_conv);
  v.insert(v.end(), cn.penalties.begin(), cn.penalties.end());
  v.insert(v.end(), cn.statev_conv.begin(), cn.statev_conv.end());
  v.push_back(static_cast<double>(cn.status_conv));
  v.push_back(static_cast<double>(cn.connected_node));
  v.push_back(static_cast<double>(cn.connected_node_water));
  for (const int k : cn.nearest_nodes) v.push_back(static_cast<double>(k));
  append(cn.disp_search);
  append(cn.disp_water_search);
  append(cn.shear_stress_conv);
  v.push_back(cn.length);
  v.push_back(cn.tangential_penalty);
  v.push_back(static_cast<double>(cn.kept_partner));
  append(cn.kept_normal);
  for (const std::vector<double>* x : {&cn.adjustment, &cn.stress_water_conv, &cn.statev_water_conv})
    v.insert(v.end(), x->begin(), x->end());
  if (!cn.stress_output.empty())
    for (int c = 0; c <= nd; ++c) v.push_back(contact_node_result_stress(cn, static_cast<std::size_t>(c)));
  const std::size_t points = cn.point_stress_conv.size() / contact_point_record;
  v.push_back(static_cast<double>(points));
  v.insert(v.end(), cn.point_stress_conv.begin(),
           cn.point_stress_conv.begin() + static_cast<std::ptrdiff_t>(points * contact_point_record));
}

constexpr std::size_t nearest_count = std::tuple_size_v<decltype(contact_node_obj::nearest_nodes)>;

// Without the records of the node's points, whose number is the block's last fixed value.
std::size_t contact_block_length(const contact_node_obj& cn, int nd) {
  return 6 * static_cast<std::size_t>(nd) + cn.penalties.size() + cn.statev_conv.size() + 7 + nearest_count +
         cn.adjustment.size() + cn.stress_water_conv.size() + cn.statev_water_conv.size() +
         (cn.stress_output.empty() ? 0 : static_cast<std::size_t>(nd) + 1);
}

// 1-based catalogue position of the mechanical model of the element's material; 0 for a model
// outside the catalogue (user routines).
int model_number(const element_base_ty& el) {
  if (el.material < 0) return 0;
  return get_label_from_name(lib.material_names, mdb.materials[static_cast<std::size_t>(el.material)].mechanical.keyword) + 1;
}

int ntens_of(const element_base_ty& el) { return element_type_of(el.itype).ntens; }

// One value of a node file after the displacements' block: the solution (0), velocity (1) or
// acceleration (2) at a global degree of freedom.
struct node_entry {
  int rate;
  std::size_t dof;
};

// The node's values after u, v and a at its displacement dofs, in file order: u at its PW and PA
// dofs; then v and a at them (the rates a transient or dynamic increment starts from); then u, v
// and a at its water displacements W1 .. Wndim (u-p-U and U-U elements). Everything the next
// increment reads of the node is in the file.
std::vector<node_entry> node_further_entries(const node_ty& node) {
  std::vector<node_entry> out;
  std::vector<std::size_t> pressures, water;
  for (const std::string_view dof : {"PW", "PA"})
    if (const int g = node_get_global_dof(node, dof); g >= 0) pressures.push_back(static_cast<std::size_t>(g));
  for (const std::string_view dof : {"W1", "W2", "W3"})
    if (const int g = node_get_global_dof(node, dof); g >= 0) water.push_back(static_cast<std::size_t>(g));
  for (const std::size_t g : pressures) out.push_back({0, g});
  for (const int rate : {1, 2})
    for (const std::size_t g : pressures) out.push_back({rate, g});
  for (const int rate : {0, 1, 2})
    for (const std::size_t g : water) out.push_back({rate, g});
  return out;
}

std::vector<double> node_values(const node_ty& node, double time) {
  const soe_ty& s = soe;
  const int nd = mdb.ndim;
  const auto d = static_cast<std::size_t>(node.first_dof);
  std::vector<double> v{time, node.coords[0], node.coords[1], nd == 3 ? node.coords[2] : 0.0};
  const std::vector<double>* rates[] = {&s.u, &s.v, &s.a};
  for (const std::vector<double>* x : rates)
    for (int i = 0; i < nd; ++i) v.push_back((*x)[d + i]);
  for (const node_entry& e : node_further_entries(node)) v.push_back((*rates[e.rate])[e.dof]);
  if (mdb.n_contact_pairs > 0) {
    const contact_node_ref c = find_contact_node_of(static_cast<int>(&node - mdb.nodes.data()));
    if (c.node != nullptr) append_contact_block(*c.node, nd, v);
  }
  return v;
}

// Number of point-state values of an element after time and model number, with m state and
// q element variables per point.
std::size_t element_length(int nip, int ntens, std::size_t m, std::size_t q) {
  return 2 + static_cast<std::size_t>(nip) * (4 * static_cast<std::size_t>(ntens) + 10 + m + q);
}

std::vector<double> element_values(const element_base_ty& el, double time) {
  const int nip = static_cast<int>(el.ip.size());
  const int ntens = ntens_of(el);
  std::vector<double> v{time, static_cast<double>(model_number(el))};
  auto voigt = [&](const std::vector<double> integration_point_obj::*member) {
    for (const integration_point_obj& p : el.ip)
      for (int i = 0; i < ntens; ++i) {
        const std::vector<double>& x = p.*member;
        v.push_back(i < static_cast<int>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0);
      }
  };
  voigt(&integration_point_obj::stress);
  voigt(&integration_point_obj::strain);
  for (const integration_point_obj& p : el.ip) v.push_back(p.void_ratio);
  for (const integration_point_obj& p : el.ip)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t r = 0; r < 3; ++r) v.push_back(p.defgrad[r][c]);
  const std::size_t m = nip > 0 ? el.ip[0].statev.size() : 0;
  const std::size_t q = nip > 0 ? el.ip[0].svars.size() : 0;
  for (std::size_t j = 0; j < m; ++j)
    for (const integration_point_obj& p : el.ip) v.push_back(j < p.statev.size() ? p.statev[j] : 0.0);
  for (std::size_t j = 0; j < q; ++j)
    for (const integration_point_obj& p : el.ip) v.push_back(j < p.svars.size() ? p.svars[j] : 0.0);
  voigt(&integration_point_obj::stress_phantom);
  voigt(&integration_point_obj::stress_viscous);
  return v;
}

// Converged shear of the segment-to-segment slave points: the time, the number of surfaces, then
// for every surface the number of its points and their (pairing, element, face, local
// coordinate, shear).
std::vector<double> contact_point_values(double time) {
  std::vector<double> v{time, static_cast<double>(contact.surfaces.size())};
  for (const surface_obj& surf : contact.surfaces) {
    v.push_back(static_cast<double>(surf.point_shear_conv.size()));
    for (const std::array<double, 5>& x : surf.point_shear_conv) v.insert(v.end(), x.begin(), x.end());
  }
  return v;
}

// The static force vector of every element at the last accepted increment, which a
// Hilber-Hughes-Taylor step weighs against the new one, and the states at the points of the
// selective rules: the time, the number of elements, then per element the number of its forces,
// the forces, the number of its selective points and per point the strain, the void ratio and
// the element variables.
std::vector<double> element_state_values(double time) {
  std::vector<double> v{time, static_cast<double>(element.no.size())};
  for (const element_base_ty& el : element.no) {
    v.push_back(static_cast<double>(el.f_static_conv.size()));
    v.insert(v.end(), el.f_static_conv.begin(), el.f_static_conv.end());
    v.push_back(static_cast<double>(el.aux_conv.size()));
    for (const element_aux_state_ty& a : el.aux_conv) {
      v.insert(v.end(), a.strain.begin(), a.strain.end());
      v.push_back(a.void_ratio);
      v.insert(v.end(), a.svars.begin(), a.svars.end());
    }
  }
  return v;
}

// True when one of the steps 1 .. `step` saves reaction forces.
bool reactions_saved_up_to(int step) {
  const int n = std::min(step, static_cast<int>(cdb.steps.size()));
  for (int s = 0; s < n; ++s)
    if (cdb.steps[static_cast<std::size_t>(s)].has_saved_reactions != 0) return true;
  return false;
}

// Visits every saving reaction-force entry of the steps 1 .. `step` in deck order, with its
// 1-based step number and 1-based position in the step's reaction-force list.
template <class Visit>
void for_each_saved_reaction(int step, Visit visit) {
  const int n = std::min(step, static_cast<int>(cdb.steps.size()));
  for (int s = 0; s < n; ++s) {
    std::vector<reaction_force_ty>& list = cdb.steps[static_cast<std::size_t>(s)].reaction_forces;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (list[k].save != 0) visit(s + 1, static_cast<int>(k) + 1, list[k]);
  }
}

// The reaction forces that the steps up to `step` saved for a later step to apply: the time, the
// number of saving entries, then per entry its step, its position in the step's list, the number
// of its values and the values (none when its step ended before its end time).
std::vector<double> saved_reaction_values(int step, double time) {
  std::vector<double> v{time, 0.0};
  for_each_saved_reaction(step, [&](int s, int k, const reaction_force_ty& r) {
    v[1] += 1.0;
    v.insert(v.end(), {static_cast<double>(s), static_cast<double>(k), static_cast<double>(r.values.size())});
    v.insert(v.end(), r.values.begin(), r.values.end());
  });
  return v;
}

// The model the set belongs to, which a restart maps its state to by label and compares with its
// own: the time, ndim, the number of nodes, per node its label, coordinates (x, y, z), its first
// equation and its degrees of freedom (their number and kinds); the number of elements, per
// element its label, type, number of nodes and their labels; then the node sets and the element
// sets: their number, per set its name (the number of characters and their codes), the number of
// members and their labels in the set's order.
std::vector<double> model_values(double time) {
  std::vector<double> v{time, static_cast<double>(mdb.ndim), static_cast<double>(mdb.nodes.size())};
  for (const node_ty& n : mdb.nodes) {
    v.push_back(n.label);
    v.insert(v.end(), n.coords.begin(), n.coords.end());
    v.push_back(n.first_dof);
    v.push_back(static_cast<double>(n.dof_names.size()));
    for (const dof_kind d : n.dof_names) v.push_back(static_cast<double>(d));
  }
  v.push_back(static_cast<double>(element.no.size()));
  for (const element_base_ty& el : element.no) {
    v.insert(v.end(), {static_cast<double>(el.label), static_cast<double>(el.itype), static_cast<double>(el.nodes.size())});
    for (const int p : el.nodes) v.push_back(mdb.nodes[static_cast<std::size_t>(p)].label);
  }
  for (const auto& [sets, nodes] : {std::pair{&mdb.nsets, true}, std::pair{&mdb.elsets, false}}) {
    v.push_back(static_cast<double>(sets->size()));
    for (const set_ty& set : *sets) {
      v.push_back(static_cast<double>(set.name.size()));
      for (const char c : set.name) v.push_back(static_cast<unsigned char>(c));
      v.push_back(static_cast<double>(set.members.size()));
      for (const int p : set.members)
        v.push_back(nodes ? mdb.nodes[static_cast<std::size_t>(p)].label : element.no[static_cast<std::size_t>(p)].label);
    }
  }
  return v;
}

void write_file(const std::string& name, const std::vector<double>& values, int digits) {
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) file_failure("The restart file", name, "created", errno);
  for (const double x : values) {
    const std::string field = ff::E(x, 18, digits);
    if (std::fputs(field.c_str(), f) < 0 || std::fputc('\n', f) == EOF) break;
  }
  int err = 0;
  if (!close_checked(f, err)) file_failure("The restart file", name, "written", err, name);
}

}  // namespace

std::vector<double> restart_read_values(const std::string& name) {
  std::ifstream in(name);
  if (!in) report_error("The restart file " + name + " does not exist or cannot be read.");
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const char* begin = line.c_str() + first;
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(begin, &end);
    const std::size_t rest = end == begin ? std::string::npos : line.find_first_not_of(" \t\r", static_cast<std::size_t>(end - line.c_str()));
    if (end == begin || rest != std::string::npos || !std::isfinite(x))
      report_error("The restart file " + name + " holds \"" + line + "\" in line " + std::to_string(values.size() + 1) +
                   ", which is not one number.");
    values.push_back(x);
  }
  if (in.bad()) report_error("The restart file " + name + " could not be read.");
  if (values.empty()) report_error("The restart file " + name + " is empty.");
  return values;
}

std::size_t restart_element_statev_position(int nip, int ntens, int j, int k) {
  return element_length(nip, ntens, 0, 0) - 2 * static_cast<std::size_t>(nip) * static_cast<std::size_t>(ntens) +
         static_cast<std::size_t>(j) * static_cast<std::size_t>(nip) + static_cast<std::size_t>(k);
}

namespace {

[[noreturn]] void stop_length(const std::string& name, std::size_t found, std::size_t expected, const std::string& what) {
  report_error("The restart file " + name + " holds " + std::to_string(found) + " values; " + std::to_string(expected) +
               " are expected for " + what + ". It was written for another model, or by an earlier version of the " +
               "program that saved less of the state (write the set again with this version).");
}

void check_time(const std::string& name, double time, double expected) {
  // The files of a set hold the time with 8 or 10 digits: equal within the coarser of the two.
  if (std::abs(time - expected) > 1e-7 * std::max(std::abs(time), std::abs(expected)))
    report_error("The restart file " + name + " was written at time " + real8_to_string(time) +
                 ", the other files of the set at time " + real8_to_string(expected) + ".");
}

// The contact block at v[c ..] goes to the contact node of the node on every surface that holds
// it and that a pairing names. The current state takes it as well, so that the restored state is
// also the one written and the one the first iteration starts from.
// The element of every point record is a saved position: `element_of` maps it to this model.
void read_contact_block(int node, const std::vector<double>& v, std::size_t c,
                        const std::vector<std::size_t>& element_of) {
  const int nd = mdb.ndim;
  for (surface_obj& surf : contact.surfaces) {
    const auto it = std::find(surf.node_labels.begin(), surf.node_labels.end(), node);
    if (it == surf.node_labels.end()) continue;
    const auto k = static_cast<std::size_t>(it - surf.node_labels.begin());
    if (k >= surf.nodes.size()) continue;
    bool named = false;
    for (const surface_pairing_obj& pr : contact.pairings)
      named = named || std::find(pr.surface_names.begin(), pr.surface_names.end(), surf.name) != pr.surface_names.end();
    if (!named) continue;
    contact_node_obj& cn = surf.nodes[k];
    std::size_t p = c;
    for (std::vector<double>* x : {&cn.stress_conv, &cn.gap_conv}) {
      x->resize(static_cast<std::size_t>(nd), 0.0);
      for (int d = 0; d < nd; ++d) (*x)[static_cast<std::size_t>(d)] = p < v.size() ? v[p++] : 0.0;
    }
    for (double& x : cn.penalties) x = p < v.size() ? v[p++] : 0.0;
    for (double& x : cn.statev_conv) x = p < v.size() ? v[p++] : 0.0;
    cn.status_conv = p < v.size() && v[p++] != 0.0 ? 1 : 0;
    const auto whole = [&] { return p < v.size() ? static_cast<int>(std::lround(v[p++])) : 0; };
    cn.connected_node = whole();
    cn.connected_node_water = whole();
    for (int& k : cn.nearest_nodes) k = whole();
    for (std::vector<double>* x : {&cn.disp_search, &cn.disp_water_search, &cn.shear_stress_conv}) {
      x->resize(static_cast<std::size_t>(nd), 0.0);
      for (int d = 0; d < nd; ++d) (*x)[static_cast<std::size_t>(d)] = p < v.size() ? v[p++] : 0.0;
    }
    cn.length = p < v.size() ? v[p++] : 0.0;
    cn.tangential_penalty = p < v.size() ? v[p++] : 0.0;
    cn.kept_partner = whole();
    cn.kept_normal.resize(static_cast<std::size_t>(nd), 0.0);
    for (double& y : cn.kept_normal) y = p < v.size() ? v[p++] : 0.0;
    if (cn.kept_partner == 0) cn.kept_normal.clear();
    for (std::vector<double>* x : {&cn.adjustment, &cn.stress_water_conv, &cn.statev_water_conv})
      for (double& y : *x) y = p < v.size() ? v[p++] : 0.0;
    if (!cn.stress_output.empty()) {
      cn.stress_output_conv.assign(static_cast<std::size_t>(nd) + 1, 0.0);
      for (double& y : cn.stress_output_conv) y = p < v.size() ? v[p++] : 0.0;
      cn.stress_output = cn.stress_output_conv;
    }
    const std::size_t points = p < v.size() ? static_cast<std::size_t>(v[p++]) : 0;
    const std::size_t end = std::min(p + points * contact_point_record, v.size());
    cn.point_stress_conv.assign(v.begin() + static_cast<std::ptrdiff_t>(std::min(p, end)),
                                v.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t r = 0; r + contact_point_record <= cn.point_stress_conv.size(); r += contact_point_record) {
      const double e = cn.point_stress_conv[r];
      if (e >= 0.0 && e == std::floor(e) && e < static_cast<double>(element_of.size()))
        cn.point_stress_conv[r] = static_cast<double>(element_of[static_cast<std::size_t>(e)]);
    }
    cn.point_stress = cn.point_stress_conv;
    cn.stress = cn.stress_conv;
    cn.shear_stress = cn.shear_stress_conv;
    cn.gap = cn.gap_conv;
    cn.statev = cn.statev_conv;
    cn.status = cn.status_conv;
    cn.stress_water = cn.stress_water_conv;
    cn.statev_water = cn.statev_water_conv;
  }
}

// Node i of this model from the file of its saved position `saved`.
void read_node(std::size_t i, std::size_t saved, const std::string& dir, int step, bool submodel, double time,
               const std::vector<std::size_t>& element_of) {
  const node_ty& node = mdb.nodes[i];
  const std::string name = restart_file_name(dir, "node", static_cast<int>(saved) + 1, step, submodel);
  const std::vector<double> v = restart_read_values(name);
  const int nd = mdb.ndim;
  const int pw = node_get_global_dof(node, "PW");
  const int pa = node_get_global_dof(node, "PA");
  const std::vector<node_entry> further = node_further_entries(node);
  std::size_t expected = 4 + 3 * static_cast<std::size_t>(nd) + further.size();
  const std::size_t c0 = expected;
  const contact_node_ref contact_ref =
      mdb.n_contact_pairs > 0 ? find_contact_node_of(static_cast<int>(i)) : contact_node_ref{};
  if (contact_ref.node != nullptr) {
    expected += contact_block_length(*contact_ref.node, nd);
    // The records of the node's points on the slave faces, whose number ends the fixed part.
    const double points = expected <= v.size() ? v[expected - 1] : 0.0;
    if (points != std::floor(points) || points < 0.0 || points > 64.0)
      report_error("The restart file " + name + " holds no whole number of contact points for node " +
                   integer4_to_string(node.label) + ".");
    expected += static_cast<std::size_t>(points) * contact_point_record;
  }
  if (v.size() != expected) stop_length(name, v.size(), expected, "node " + integer4_to_string(node.label));
  check_time(name, v[0], time);
  soe_ty& s = soe;
  const auto d = static_cast<std::size_t>(node.first_dof);
  std::size_t p = 4;
  const std::pair<std::vector<double>*, std::vector<double>*> rates[] = {{&s.u, &s.u0}, {&s.v, &s.v0}, {&s.a, &s.a0}};
  for (auto [x, x0] : rates)
    for (int k = 0; k < nd; ++k, ++p) (*x)[d + k] = (*x0)[d + k] = v[p];
  for (const node_entry& e : further) {
    auto [x, x0] = rates[e.rate];
    (*x)[e.dof] = (*x0)[e.dof] = v[p++];
  }
  if (pw >= 0) cdb.initial_state.pore_water_pressure.defined = 0;
  if (pa >= 0) cdb.initial_state.pore_air_pressure.defined = 0;
  if (contact_ref.node != nullptr) read_contact_block(static_cast<int>(i), v, c0, element_of);
}

// Element e of this model from the file of its saved position `saved`.
void read_element(std::size_t e, std::size_t saved, const std::string& dir, int step, bool submodel, double time) {
  element_base_ty& el = element.no[e];
  const std::string name = restart_file_name(dir, "element", static_cast<int>(saved) + 1, step, submodel);
  const std::vector<double> v = restart_read_values(name);
  const std::string what = "element " + integer4_to_string(el.label);
  if (v.size() < 2) stop_length(name, v.size(), 2, what);
  check_time(name, v[0], time);
  const int nip = static_cast<int>(el.ip.size());
  const auto unip = static_cast<std::size_t>(nip);
  const int ntens = ntens_of(el);
  const std::size_t m = nip > 0 ? el.ip[0].statev.size() : 0;
  const std::size_t q = nip > 0 ? el.ip[0].svars.size() : 0;
  const double file_model = v[1];
  const int own_model = model_number(el);
  const int n_models = static_cast<int>(lib.materials.size());
  if (file_model != std::floor(file_model) || file_model < 0 || file_model > n_models)
    report_error("The restart file " + name + " names the material model number " + real8_to_string(file_model) +
                 ", which is not in the catalogue of material models.");
  const int model = static_cast<int>(file_model);
  // State variables of the file: the element's own list when the model is the same; otherwise
  // as many as the file holds, mapped to the element's model by name.
  std::size_t m_file = m;
  if (model != own_model) {
    if (model == 0) report_error("The restart file " + name + " holds the state of a user material model; " + what +
                                 " now has another model.");
    const std::size_t fixed = element_length(nip, ntens, 0, q);
    if (nip == 0 || v.size() < fixed || (v.size() - fixed) % unip != 0)
      stop_length(name, v.size(), fixed, what + " (with whole state-variable blocks)");
    m_file = (v.size() - fixed) / unip;
  }
  const std::size_t expected = element_length(nip, ntens, m_file, q);
  if (v.size() != expected) stop_length(name, v.size(), expected, what);

  std::size_t p = 2;
  auto voigt = [&](std::vector<double> integration_point_obj::*member) {
    for (int k = 0; k < nip; ++k) {
      std::vector<double>& cur = el.ip[static_cast<std::size_t>(k)].*member;
      std::vector<double>& conv = el.ip_conv[static_cast<std::size_t>(k)].*member;
      for (int i = 0; i < ntens; ++i, ++p) {
        if (static_cast<std::size_t>(i) < cur.size()) cur[static_cast<std::size_t>(i)] = v[p];
        if (static_cast<std::size_t>(i) < conv.size()) conv[static_cast<std::size_t>(i)] = v[p];
      }
    }
  };
  voigt(&integration_point_obj::stress);
  voigt(&integration_point_obj::strain);
  for (std::size_t k = 0; k < unip; ++k, ++p) el.ip[k].void_ratio = el.ip_conv[k].void_ratio = v[p];
  for (std::size_t k = 0; k < unip; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t r = 0; r < 3; ++r, ++p) el.ip[k].defgrad[r][c] = el.ip_conv[k].defgrad[r][c] = v[p];
  auto set_statev = [&](std::size_t j_new, std::size_t j_file) {
    for (std::size_t k = 0; k < unip; ++k) {
      const double x = v[p + j_file * unip + k];
      if (j_new < el.ip[k].statev.size()) el.ip[k].statev[j_new] = x;
      if (j_new < el.ip_conv[k].statev.size()) el.ip_conv[k].statev[j_new] = x;
    }
  };
  if (model == own_model) {
    for (std::size_t j = 0; j < m; ++j) set_statev(j, j);
  } else if (m > 0 && own_model > 0) {
    const material_base_ty& old_entry = lib.materials[static_cast<std::size_t>(model - 1)];
    const material_base_ty& new_entry = lib.materials[static_cast<std::size_t>(own_model - 1)];
    for (std::size_t jn = 0; jn < new_entry.statev_names.size(); ++jn)
      for (std::size_t jo = 0; jo < old_entry.statev_names.size(); ++jo) {
        if (new_entry.statev_names[jn].substr(0, 15) != old_entry.statev_names[jo].substr(0, 15)) continue;
        const auto pn = static_cast<std::size_t>(new_entry.statev_positions[jn]);
        const auto po = static_cast<std::size_t>(old_entry.statev_positions[jo]);
        if (po < m_file) set_statev(pn, po);
      }
  }
  p += m_file * unip;
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k = 0; k < unip; ++k, ++p) el.ip[k].svars[j] = el.ip_conv[k].svars[j] = v[p];
  voigt(&integration_point_obj::stress_phantom);
  voigt(&integration_point_obj::stress_viscous);
}

// The point shear of every surface, checked against the model: the surfaces, whole points,
// pairings and elements that exist.
void read_contact_points(const std::string& name, double time, const std::vector<std::size_t>& element_of) {
  const std::vector<double> v = restart_read_values(name);
  const std::size_t n_surfaces = contact.surfaces.size();
  if (v.size() < 2 || v[1] != static_cast<double>(n_surfaces))
    report_error("The restart file " + name + " does not hold the contact points of " + std::to_string(n_surfaces) +
                 " surfaces. It was written for another model.");
  check_time(name, v[0], time);
  const auto whole_in = [](double x, std::size_t n) { return x == std::floor(x) && x >= 0.0 && x < static_cast<double>(n); };
  std::size_t p = 2;
  for (surface_obj& surf : contact.surfaces) {
    if (p >= v.size() || v[p] != std::floor(v[p]) || v[p] < 0.0 ||
        v[p] * 5.0 > static_cast<double>(v.size() - p - 1))
      report_error("The restart file " + name + " holds no whole list of contact points for surface " + surf.name + ".");
    const auto n = static_cast<std::size_t>(v[p++]);
    surf.point_shear_conv.assign(n, {});
    for (std::array<double, 5>& x : surf.point_shear_conv) {
      for (double& y : x) y = v[p++];
      if (!whole_in(x[0], contact.pairings.size()) || !whole_in(x[1], element_of.size()))
        report_error("The restart file " + name + " names a contact pairing or element that the model does not have.");
      x[1] = static_cast<double>(element_of[static_cast<std::size_t>(x[1])]);
    }
    std::sort(surf.point_shear_conv.begin(), surf.point_shear_conv.end());
    surf.point_shear = surf.point_shear_conv;
  }
  if (p != v.size()) stop_length(name, v.size(), p, "the contact points");
}

// Reads the values of a restart file one after the other from the value after the time on;
// a count that is no whole number in range, a file that ends early or holds more values stops
// the run naming the file.
class value_cursor {
 public:
  value_cursor(const std::string& name, const std::vector<double>& v, std::string what)
      : name_(name), v_(v), what_(std::move(what)) {}
  double next() {
    if (p_ >= v_.size()) stop();
    return v_[p_++];
  }
  // A count of at most `most`.
  std::size_t count(std::size_t most) {
    const double x = next();
    if (x != std::floor(x) || x < 0.0 || x > static_cast<double>(most)) stop();
    return static_cast<std::size_t>(x);
  }
  void take(std::vector<double>& target) {
    for (double& x : target) x = next();
  }
  std::size_t left() const { return v_.size() - std::min(p_, v_.size()); }
  void finish() const {
    if (p_ != v_.size()) stop();
  }
  [[noreturn]] void stop() const {
    report_error("The restart file " + name_ + " does not hold " + what_ + " of this model. It was written for another model.");
  }

 private:
  const std::string& name_;
  const std::vector<double>& v_;
  std::string what_;
  std::size_t p_ = 1;
};

// A set of the saved model: its name and its members' labels in the set's order.
struct saved_set {
  std::string name;
  std::vector<int> labels;
};

// The saved model of a restart set (model_values) and where its nodes, elements and equations
// are in this deck's model.
struct restart_map {
  double time = 0.0;
  std::vector<std::size_t> node;     // saved node position -> position in this model
  std::vector<std::size_t> element;  // saved element position -> position in this model
  std::vector<std::size_t> dof;      // saved equation -> equation in this model
  std::vector<saved_set> nsets;      // the saved node sets
};

std::string dof_list(const std::vector<dof_kind>& dofs) {
  std::string text;
  for (const dof_kind d : dofs) text += (text.empty() ? "" : ", ") + std::string(dof_name(d));
  return text.empty() ? "none" : text;
}

std::string label_list(const std::vector<int>& labels) {
  std::string text;
  for (const int l : labels) text += (text.empty() ? "" : ", ") + integer4_to_string(l);
  return text;
}

std::string point_text(const std::array<double, 3>& x, int nd) {
  std::string text = "(";
  for (int i = 0; i < nd; ++i) text += (i > 0 ? ", " : "") + ff::shortest(x[static_cast<std::size_t>(i)]);
  return text + ")";
}

// Reads the model file of the set and maps the saved state to this deck's model by label. A deck
// whose mesh differs from the saved one (nodes, coordinates, degrees of freedom, elements, their
// types and nodes, the members of a set both models define) stops, naming the first difference.
restart_map map_saved_model(const std::string& name, const std::string& where) {
  const std::vector<double> v = restart_read_values(name);
  value_cursor c(name, v, "a model");
  const auto refuse = [&](const std::string& difference) {
    report_error("The restart set of " + where + " was written for another model: " + difference +
                 " The deck of a restarted run holds the mesh of the run that wrote the set.");
  };
  restart_map map;
  map.time = v[0];
  // Equations that no node claims keep their number.
  map.dof.resize(static_cast<std::size_t>(std::max(soe.ndof, 0)));
  for (std::size_t g = 0; g < map.dof.size(); ++g) map.dof[g] = g;
  const int nd = mdb.ndim;
  if (const std::size_t saved_nd = c.count(3); saved_nd != static_cast<std::size_t>(nd))
    refuse("its model is " + std::to_string(saved_nd) + "-dimensional, the deck's " + std::to_string(nd) + "-dimensional.");

  // Nodes.
  std::unordered_map<int, std::size_t> node_at, element_at;
  for (std::size_t i = 0; i < mdb.nodes.size(); ++i) node_at.emplace(mdb.nodes[i].label, i);
  double extent = 0.0;
  for (const node_ty& n : mdb.nodes)
    for (const double x : n.coords) extent = std::max(extent, std::abs(x));
  const std::size_t n_nodes = c.count(c.left());
  std::vector<char> node_found(mdb.nodes.size(), 0);
  std::vector<std::vector<dof_kind>> saved_dofs;  // compared once the elements are, whose types set them
  for (std::size_t j = 0; j < n_nodes; ++j) {
    const double label = c.next();
    const auto it = label == std::floor(label) ? node_at.find(static_cast<int>(label)) : node_at.end();
    if (it == node_at.end()) refuse("its node " + ff::shortest(label) + " is not in the deck.");
    const node_ty& node = mdb.nodes[it->second];
    if (node_found[it->second] != 0) c.stop();
    node_found[it->second] = 1;
    map.node.push_back(it->second);
    std::array<double, 3> x{};
    for (double& y : x) y = c.next();
    for (std::size_t i = 0; i < 3; ++i)
      if (std::abs(x[i] - node.coords[i]) > 1e-9 * std::max(extent, std::abs(x[i])))
        refuse("node " + integer4_to_string(node.label) + " lies at " + point_text(node.coords, nd) + " in the deck, at " +
               point_text(x, nd) + " in the saved model.");
    const std::size_t first = c.count(map.dof.size());
    std::vector<dof_kind>& dofs = saved_dofs.emplace_back(c.count(8));
    for (dof_kind& d : dofs) d = static_cast<dof_kind>(c.count(7));
    if (dofs == node.dof_names && first + dofs.size() > map.dof.size()) c.stop();
    if (dofs == node.dof_names)
      for (std::size_t k = 0; k < dofs.size(); ++k) map.dof[first + k] = static_cast<std::size_t>(node.first_dof) + k;
  }
  for (std::size_t i = 0; i < mdb.nodes.size(); ++i)
    if (node_found[i] == 0) refuse("the deck's node " + integer4_to_string(mdb.nodes[i].label) + " is not in it.");

  // Elements.
  for (std::size_t e = 0; e < element.no.size(); ++e) element_at.emplace(element.no[e].label, e);
  const std::size_t n_elements = c.count(c.left());
  std::vector<char> element_found(element.no.size(), 0);
  for (std::size_t f = 0; f < n_elements; ++f) {
    const double label = c.next();
    const auto it = label == std::floor(label) ? element_at.find(static_cast<int>(label)) : element_at.end();
    if (it == element_at.end()) refuse("its element " + ff::shortest(label) + " is not in the deck.");
    const element_base_ty& el = element.no[it->second];
    if (element_found[it->second] != 0) c.stop();
    element_found[it->second] = 1;
    map.element.push_back(it->second);
    const std::string what = "element " + integer4_to_string(el.label);
    const std::size_t type = c.count(lib.element_names.size() > 0 ? lib.element_names.size() - 1 : 0);
    if (static_cast<int>(type) != el.itype)
      refuse(what + " is of type " + element_type_of(el.itype).name + " in the deck, of type " +
             element_type_of(static_cast<int>(type)).name + " in the saved model.");
    std::vector<int> saved(c.count(c.left())), own;
    for (int& l : saved) l = static_cast<int>(c.next());
    for (const int p : el.nodes) own.push_back(mdb.nodes[static_cast<std::size_t>(p)].label);
    if (saved != own)
      refuse(what + " has the nodes " + label_list(own) + " in the deck, " + label_list(saved) + " in the saved model.");
  }
  for (std::size_t e = 0; e < element.no.size(); ++e)
    if (element_found[e] == 0) refuse("the deck's element " + integer4_to_string(element.no[e].label) + " is not in it.");
  for (std::size_t j = 0; j < map.node.size(); ++j) {
    const node_ty& node = mdb.nodes[map.node[j]];
    if (saved_dofs[j] != node.dof_names)
      refuse("node " + integer4_to_string(node.label) + " carries the degrees of freedom " + dof_list(node.dof_names) +
             " in the deck, " + dof_list(saved_dofs[j]) + " in the saved model.");
  }

  // Sets: the members of a set that both models define are the same.
  for (const auto& [sets, nodes] : {std::pair{&mdb.nsets, true}, std::pair{&mdb.elsets, false}}) {
    const std::size_t n_sets = c.count(c.left());
    for (std::size_t k = 0; k < n_sets; ++k) {
      saved_set saved;
      saved.name.resize(c.count(c.left()));
      for (char& ch : saved.name) ch = static_cast<char>(c.count(255));
      saved.labels.resize(c.count(c.left()));
      for (int& l : saved.labels) l = static_cast<int>(c.next());
      const auto own = std::find_if(sets->begin(), sets->end(), [&](const set_ty& x) { return x.name == saved.name; });
      if (own != sets->end()) {
        std::vector<int> a = saved.labels, b;
        for (const int p : own->members)
          b.push_back(nodes ? mdb.nodes[static_cast<std::size_t>(p)].label : element.no[static_cast<std::size_t>(p)].label);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::vector<int> only_saved, only_own;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_saved));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_own));
        const std::string set = std::string(nodes ? "node set " : "element set ") + saved.name;
        const std::string member = nodes ? "node " : "element ";
        if (!only_own.empty())
          refuse(set + " holds " + member + integer4_to_string(only_own[0]) + " in the deck, not in the saved model.");
        if (!only_saved.empty())
          refuse(set + " holds " + member + integer4_to_string(only_saved[0]) + " in the saved model, not in the deck.");
      }
      if (nodes) map.nsets.push_back(std::move(saved));
    }
  }
  c.finish();
  return map;
}

void read_element_states(const std::string& name, double time, const std::vector<std::size_t>& element_of) {
  const std::vector<double> v = restart_read_values(name);
  check_time(name, v[0], time);
  value_cursor c(name, v, "the element forces and selective-point states");
  if (c.count(element.no.size()) != element.no.size()) c.stop();
  for (const std::size_t e : element_of) {
    element_base_ty& el = element.no[e];
    el.f_static_conv.resize(c.count(c.left()));
    c.take(el.f_static_conv);
    el.f_static = el.f_static_conv;
    if (c.count(el.aux_conv.size()) != el.aux_conv.size()) c.stop();
    for (element_aux_state_ty& a : el.aux_conv) {
      c.take(a.strain);
      a.void_ratio = c.next();
      c.take(a.svars);
    }
    el.aux = el.aux_conv;
  }
  c.finish();
}

// The reaction forces saved by the steps up to `step`, entry by entry as the deck lists them.
void read_saved_reactions(const std::string& name, int step, double time, const std::vector<saved_set>& saved_sets) {
  const std::vector<double> v = restart_read_values(name);
  check_time(name, v[0], time);
  value_cursor c(name, v, "the saved reaction forces");
  std::size_t entries = 0;
  for_each_saved_reaction(step, [&](int, int, const reaction_force_ty&) { ++entries; });
  if (c.count(entries) != entries) c.stop();
  for_each_saved_reaction(step, [&](int s, int k, reaction_force_ty& r) {
    if (c.next() != s || c.next() != k) c.stop();
    const std::size_t n = c.count(c.left());
    const std::size_t full =
        r.set < 0 ? 0 : mdb.nsets[static_cast<std::size_t>(r.set)].members.size() * static_cast<std::size_t>(mdb.ndim);
    if (n != 0 && n != full) c.stop();
    r.values.resize(n);
    c.take(r.values);
    // The values follow the set's members as the saved model lists them.
    if (n == 0) return;
    const set_ty& set = mdb.nsets[static_cast<std::size_t>(r.set)];
    const auto saved = std::find_if(saved_sets.begin(), saved_sets.end(), [&](const saved_set& x) { return x.name == set.name; });
    if (saved == saved_sets.end() || saved->labels.size() != set.members.size()) return;
    const auto nd = static_cast<std::size_t>(mdb.ndim);
    const std::vector<double> in_file = r.values;
    for (std::size_t m = 0; m < set.members.size(); ++m) {
      const int label = mdb.nodes[static_cast<std::size_t>(set.members[m])].label;
      const auto at = std::find(saved->labels.begin(), saved->labels.end(), label);
      if (at == saved->labels.end()) c.stop();
      const auto k = static_cast<std::size_t>(at - saved->labels.begin());
      for (std::size_t d = 0; d < nd; ++d) r.values[m * nd + d] = in_file[k * nd + d];
    }
  });
  c.finish();
}

// A vector of the equations; `dof_of` maps the saved equations to this model's.
void read_global(const std::string& name, std::vector<double>& target, std::string_view what,
                 const std::vector<std::size_t>& dof_of) {
  const std::vector<double> v = restart_read_values(name);
  if (v.size() != static_cast<std::size_t>(soe.ndof) || dof_of.size() != v.size())
    stop_length(name, v.size(), static_cast<std::size_t>(soe.ndof), std::string(what) + " of " +
                                                                         std::to_string(soe.ndof) + " equations");
  target.assign(v.size(), 0.0);
  for (std::size_t g = 0; g < v.size(); ++g) target[dof_of[g]] = v[g];
}

// The steps of the sets in `dir` that carry their completion mark, ascending, as text ("1, 3").
std::string complete_steps_in(const std::string& dir, bool submodel) {
  const std::string prefix = "_complete_step_";
  const std::string suffix = submodel ? "_submodel.dat" : ".dat";
  std::vector<int> steps;
  std::error_code ec;
  for (const fs::directory_entry& f : fs::directory_iterator(dir, ec)) {
    const std::string name = f.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    steps.push_back(std::atoi(number.c_str()));
  }
  std::sort(steps.begin(), steps.end());
  std::string text;
  for (const int k : steps) text += (text.empty() ? "" : ", ") + std::to_string(k);
  return text;
}

// Stops for a set of step `step` without its completion mark, naming the cause: no file of the
// step at all, a step written by the particle exchange (its dynamic forces alone), or a set that
// was left incomplete.
[[noreturn]] void stop_without_set(int step, const std::string& dir, bool submodel, const std::string& mark) {
  std::error_code ec;
  const std::string tail = "_step_" + std::to_string(step) + (submodel ? "_submodel.dat" : ".dat");
  const std::string dynamic_forces = "_F_DYN" + tail;
  bool any = false, others = false;
  for (const fs::directory_entry& f : fs::directory_iterator(dir, ec)) {
    const std::string name = f.path().filename().string();
    if (!name.starts_with("_") || !name.ends_with(tail)) continue;
    any = true;
    others = others || name != dynamic_forces;
  }
  const std::string steps = complete_steps_in(dir, submodel);
  const std::string sets = steps.empty() ? "it holds no complete restart set"
                                         : "it holds the restart data of step" +
                                               std::string(steps.find(',') == std::string::npos ? " " : "s ") + steps;
  const std::string where = "step " + std::to_string(step) + " in " + dir;
  if (!any)
    report_error("There is no restart data for " + where + ": " + sets +
                 ". Restart from a step that has restart data, or give *RESTARTWRITE in the step to read in the run that "
                 "writes the data.");
  if (!others)
    report_error("The data of " + where + " was written by the particle exchange (*PFEMWRITE), which *RESTARTREAD " +
                 "does not read: read it with *PFEMREAD, or write the step with *RESTARTWRITE (" + sets + ").");
  report_error("The restart set of " + where + " is incomplete: its mark " + mark +
               ", written after all its other files, is missing. The run that wrote it was stopped while writing it " +
               "(or it comes from a version of the program that wrote no mark). Restart from a step whose set is " +
               "complete (" + sets + "), or run the earlier job again.");
}

}  // namespace

std::string restart_file_name(const std::string& dir, std::string_view kind, int number, int step, bool submodel) {
  std::string name = dir + "/_" + std::string(kind);
  if (kind == "node" || kind == "element") name += "_" + integer4_to_string(number);
  return name + "_step_" + integer4_to_string(step) + (submodel ? "_submodel.dat" : ".dat");
}

std::string restart_reading_directory(std::string_view old_job, bool submodel) {
  return std::string(trim_right(old_job)) + (submodel ? "_mastermodel_restart" : "_restart");
}

void restart_obj::initialize(std::string_view job, bool master) {
  std::string& dir = master ? master_directory : directory;
  dir = restart_reading_directory(job, master);
  // A restarted run of the same job reads the directory it would otherwise empty: it keeps it
  // and replaces only the files of the steps it writes.
  const bool reads_it = restart_step > 0 && pfem_read == 0 &&
                        fs::weakly_canonical(restart_reading_directory(settings.old_job, restart_submodel != 0)) ==
                            fs::weakly_canonical(dir);
  std::error_code ec;
  if (!reads_it) fs::remove_all(dir, ec);
  if (!ec) fs::create_directories(dir, ec);
  if (ec) report_error("The restart directory " + dir + " could not be created: " + ec.message());
}

void restart_obj::write_results(int step, double time, bool submodel, bool exchange,
                                std::span<const double> constraint_forces) const {
  const std::string& dir = submodel ? master_directory : directory;
  // The set counts as written only once its mark is there: the mark goes first and comes back
  // last, so a run stopped while writing leaves a set without it.
  const std::string mark = restart_file_name(dir, "complete", 0, step, submodel);
  std::error_code ec;
  fs::remove(mark, ec);
  if (ec) file_failure("The restart file", mark, "removed", ec.value());
  if (exchange) {
    pfem_write_results(step, dir, time);
  } else {
    const auto nn = static_cast<long>(mdb.nodes.size());
#pragma omp parallel for schedule(static)
    for (long i = 0; i < nn; ++i)
      write_file(restart_file_name(dir, "node", static_cast<int>(i) + 1, step, submodel),
                 node_values(mdb.nodes[static_cast<std::size_t>(i)], time), 8);
    const auto ne = static_cast<long>(element.no.size());
#pragma omp parallel for schedule(static)
    for (long e = 0; e < ne; ++e)
      write_file(restart_file_name(dir, "element", static_cast<int>(e) + 1, step, submodel),
                 element_values(element.no[static_cast<std::size_t>(e)], time), 8);
    write_file(restart_file_name(dir, "model", 0, step, submodel), model_values(time), 10);
    write_file(restart_file_name(dir, "RHS", 0, step, submodel), soe.rhs, 10);
    write_file(restart_file_name(dir, "F_EXT", 0, step, submodel), soe.f_ext0, 10);
    // The penalty constraints' forces of the last accepted iteration, from which the first
    // increment after the restart measures what its constraints changed (zeros without any).
    std::vector<double> tied(constraint_forces.begin(), constraint_forces.end());
    tied.resize(static_cast<std::size_t>(std::max(soe.ndof, 0)), 0.0);
    write_file(restart_file_name(dir, "constraint_forces", 0, step, submodel), tied, 10);
    std::vector<double> lag = soe.v_lag;
    lag.resize(static_cast<std::size_t>(std::max(soe.ndof, 0)), 0.0);
    write_file(restart_file_name(dir, "velocity_lag", 0, step, submodel), lag, 10);
    write_file(restart_file_name(dir, "element_states", 0, step, submodel), element_state_values(time), 10);
    if (reactions_saved_up_to(step))
      write_file(restart_file_name(dir, "reaction_forces", 0, step, submodel), saved_reaction_values(step, time), 10);
    if (mdb.n_contact_pairs > 0)
      write_file(restart_file_name(dir, "contact_points", 0, step, submodel), contact_point_values(time), 8);
  }
  write_file(restart_file_name(dir, "F_DYN", 0, step, submodel), soe.f_dyn, 10);
  if (!exchange) write_file(mark, {time}, 10);
}

void restart_obj::read_results(int step, const std::string& dir, bool submodel,
                               std::vector<double>& constraint_forces) const {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) report_error("The restart directory " + dir + " does not exist.");
  if (pfem_read != 0) {
    pfem_read_results(step, dir);
    return;
  }
  const std::string mark = restart_file_name(dir, "complete", 0, step, submodel);
  if (!fs::exists(mark, ec)) stop_without_set(step, dir, submodel, mark);
  // The saved state goes to the nodes and elements of the same labels, whatever the order of
  // the deck's lines.
  const restart_map map = map_saved_model(restart_file_name(dir, "model", 0, step, submodel),
                                          "step " + std::to_string(step) + " in " + dir);
  const double time = map.time;
  for (std::size_t j = 0; j < map.node.size(); ++j) read_node(map.node[j], j, dir, step, submodel, time, map.element);
  for (std::size_t f = 0; f < map.element.size(); ++f) read_element(map.element[f], f, dir, step, submodel, time);
  if (mdb.n_contact_pairs > 0)
    read_contact_points(restart_file_name(dir, "contact_points", 0, step, submodel), time, map.element);
  read_global(restart_file_name(dir, "RHS", 0, step, submodel), soe.rhs_old, "the right-hand side", map.dof);
  read_global(restart_file_name(dir, "F_EXT", 0, step, submodel), soe.f_ext0, "the external forces", map.dof);
  read_global(restart_file_name(dir, "constraint_forces", 0, step, submodel), constraint_forces,
              "the constraint forces", map.dof);
  // How far the velocities trail the solution: half an increment after an explicit step, which a
  // following explicit step continues. A set without the file holds velocities of its time.
  const std::string lag = restart_file_name(dir, "velocity_lag", 0, step, submodel);
  if (fs::exists(lag, ec)) {
    read_global(lag, soe.v0_lag, "the velocity lags", map.dof);
  } else {
    soe.v0_lag.assign(static_cast<std::size_t>(soe.ndof), 0.0);
  }
  soe.v_lag = soe.v0_lag;
  read_element_states(restart_file_name(dir, "element_states", 0, step, submodel), time, map.element);
  if (reactions_saved_up_to(step))
    read_saved_reactions(restart_file_name(dir, "reaction_forces", 0, step, submodel), step, time, map.nsets);
  read_global(restart_file_name(dir, "F_DYN", 0, step, submodel), soe.f_dyn0, "the dynamic forces", map.dof);
  cdb.time = time;
  cdb.time_start = time;
}

void restart_initialize_run(std::string_view job) {
  for (const step_ty& step : cdb.steps)
    if (step.write_restart != 0) {
      restart.initialize(job, false);
      return;
    }
}

}  // namespace radide
