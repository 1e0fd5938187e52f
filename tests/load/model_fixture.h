// A small model held directly in mdb, element, contact and cdb for the load and initial-state
// tests: nodes, elements of any library type, sets and surfaces, completed by the database
// completion (point states, dofs and equation numbers).
#pragma once
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "materials/material_checks.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"

namespace radide::loadtest {

inline const library_obj& library() {
  if (lib.element_types.empty()) lib.build_element_library();
  return lib;
}

inline void clear_model(int ndim) {
  library();
  mdb = model_database{};
  element = element_ty{};
  cdb = calculation_database{};
  contact = contact_obj{};
  mdb.ndim = ndim;
}

// Node at (x, y, z) with label 10 * (position + 1); returns its position.
inline int add_node(double x, double y, double z = 0.0) {
  node_ty n;
  n.label = 10 * (static_cast<int>(mdb.nodes.size()) + 1);
  n.coords = {x, y, z};
  mdb.nodes.push_back(n);
  mdb.n_nodes = mdb.n_nodes_input = static_cast<int>(mdb.nodes.size());
  return static_cast<int>(mdb.nodes.size()) - 1;
}

// Element of a library type on node positions, label 100 + position; returns its position.
inline int add_element(const std::string& type, std::vector<int> nodes, int material = -1) {
  element_base_ty el;
  el.label = 100 + static_cast<int>(element.no.size());
  el.itype = library().element_type_index(type);
  el.nodes = std::move(nodes);
  el.material = material;
  element.no.push_back(el);
  mdb.n_elements = static_cast<int>(element.no.size());
  return static_cast<int>(element.no.size()) - 1;
}

inline int add_set(std::vector<set_ty>& sets, int& count, const std::string& name, std::vector<int> members) {
  set_ty s;
  s.name = name;
  s.members = std::move(members);
  sets.push_back(s);
  count = static_cast<int>(sets.size());
  return count - 1;
}
inline int add_elset(const std::string& name, std::vector<int> members) {
  return add_set(mdb.elsets, mdb.n_elsets, name, std::move(members));
}
inline int add_nset(const std::string& name, std::vector<int> members) {
  return add_set(mdb.nsets, mdb.n_nsets, name, std::move(members));
}

// Element-based surface: (element position, face number) pairs.
inline int add_surface(const std::string& name, const std::vector<std::pair<int, int>>& faces) {
  surface_obj s;
  s.name = name;
  for (auto [e, f] : faces) {
    s.face_elements.push_back(e);
    s.face_numbers.push_back(f);
  }
  contact.surfaces.push_back(s);
  mdb.n_surfaces = static_cast<int>(contact.surfaces.size());
  return mdb.n_surfaces - 1;
}

// A material whose model keeps `nstatev` state variables; returns its position.
inline int add_material(const std::string& name, int nstatev) {
  material_ty m;
  m.name = name;
  m.mechanical.nstatev = nstatev;
  m.density = {2.0};
  mdb.materials.push_back(m);
  mdb.n_materials = static_cast<int>(mdb.materials.size());
  return mdb.n_materials - 1;
}

// Completes the model and gives every element its equation numbers.
inline void complete() {
  check_materials(nullptr);
  complete_database(1, nullptr);
  std::vector<int> first_dof(mdb.nodes.size());
  for (std::size_t i = 0; i < mdb.nodes.size(); ++i) first_dof[i] = mdb.nodes[i].first_dof;
  element_create_local_to_global_mapping(element, 1, first_dof);
}

// A step of duration t_end at step time t.
inline step_ty& add_step(double t, double t_end) {
  cdb.append_step();
  step_ty& s = cdb.steps.back();
  s.name = "STEP-" + std::to_string(cdb.steps.size());
  s.time.t = t;
  s.time.t_end = t_end;
  return s;
}

}  // namespace radide::loadtest
