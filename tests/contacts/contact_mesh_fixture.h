// A small contact mesh built in process: nodes, elements of named types, two contact surfaces of
// element faces, and the solution vectors the contact code reads.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "contacts/contact_faces.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"

namespace radide::testing_contact {

inline int type_named(const std::string& name) {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.name == name) return t.number;
  ADD_FAILURE() << "no element type " << name;
  return 0;
}

struct contact_mesh {
  explicit contact_mesh(int ndim) {
    mdb = model_database{};
    mdb.ndim = ndim;
    element = element_ty{};
    contact = contact_obj{};
    soe = soe_ty{};
  }

  // Node with the next label; returns its position.
  int node(double x, double y, double z = 0.0) {
    const int n = static_cast<int>(mdb.nodes.size());
    node_ty nd;
    nd.label = n + 1;
    nd.coords = {x, y, z};
    nd.first_dof = n * mdb.ndim;
    nd.dof_names = mdb.ndim == 2 ? std::vector<dof_kind>{dof_kind::u1, dof_kind::u2}
                                 : std::vector<dof_kind>{dof_kind::u1, dof_kind::u2, dof_kind::u3};
    mdb.nodes.push_back(nd);
    mdb.label_map.insert(n + 1, n);
    return n;
  }

  // Element of type `name` on the nodes (positions); returns its position.
  int add_element(const std::string& name, std::vector<int> nodes) {
    const int e = static_cast<int>(element.no.size());
    element.no.emplace_back();
    element_base_ty& el = element.no.back();
    el.label = 100 + e;
    el.itype = type_named(name);
    el.nodes = std::move(nodes);
    for (int n : el.nodes) {
      for (int d = 0; d < mdb.ndim; ++d) el.dof_map.push_back(n * mdb.ndim + d);
      std::vector<int>& users = mdb.nodes[static_cast<std::size_t>(n)].elements;
      if (std::find(users.begin(), users.end(), e) == users.end()) users.push_back(e);
    }
    element.label_map.insert(el.label, e);
    return e;
  }

  // Surface of (element, face) pairs; its contact nodes are the corner and mid-side nodes of the
  // faces in order of first appearance.
  int surface(const std::string& name, const std::vector<std::pair<int, int>>& faces) {
    const int s = static_cast<int>(contact.surfaces.size());
    contact.surfaces.emplace_back();
    surface_obj& surf = contact.surfaces.back();
    surf.name = name;
    for (const auto& [e, f] : faces) {
      surf.face_elements.push_back(e);
      surf.face_numbers.push_back(f);
      const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      const element_type_ty& t = element_type_of(el.itype);
      for (int local : contact_face_row(t.shape, f)) {
        if (local >= t.nnodes) continue;
        const int n = el.nodes[static_cast<std::size_t>(local)];
        if (std::find(surf.node_labels.begin(), surf.node_labels.end(), n) == surf.node_labels.end())
          surf.node_labels.push_back(n);
      }
    }
    surf.nodes.resize(surf.node_labels.size());
    for (std::size_t k = 0; k < surf.nodes.size(); ++k) {
      contact_node_obj& cn = surf.nodes[k];
      cn.xi.assign(static_cast<std::size_t>(mdb.ndim - 1), 0.0);
      cn.first_dof = mdb.nodes[static_cast<std::size_t>(surf.node_labels[k])].first_dof;
      const auto& c = mdb.nodes[static_cast<std::size_t>(surf.node_labels[k])].coords;
      cn.coords.assign(c.begin(), c.begin() + mdb.ndim);
    }
    return s;
  }

  // Zero solution vectors once all nodes exist.
  void solution() {
    const std::size_t n = mdb.nodes.size() * static_cast<std::size_t>(mdb.ndim);
    soe.u.assign(n, 0.0);
    soe.du.assign(n, 0.0);
    soe.u0.assign(n, 0.0);
  }

  // Contact node of `surface` that holds node position `n`.
  static int contact_node(int surface, int n) {
    const std::vector<int>& l = contact.surfaces[static_cast<std::size_t>(surface)].node_labels;
    return static_cast<int>(std::find(l.begin(), l.end(), n) - l.begin());
  }
};

}  // namespace radide::testing_contact
