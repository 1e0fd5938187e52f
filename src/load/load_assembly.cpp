#include "load/load_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/step.h"
#include "elements/assembly.h"
#include "fem/faces.h"
#include "fem/gather_scatter.h"
#include "load/distributed_load.h"
#include "load/face_loads.h"
#include "load/load_time.h"
#include "math/sparse_symmetry.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

void evaluate_step_loads(step_ty& step) { get_load_at_time(step); }

namespace {

bool compliant_kind(dload_kind k) {
  return k == dload_kind::compliant || k == dload_kind::compliant_surface || k == dload_kind::compliant_converged ||
         k == dload_kind::compliant_converged_surface;
}

// The critical increment of an explicit step with dashpots (coefficient c at a dof of lumped mass
// m): central differences with the velocity of the middle of the increment before in the dashpot
// force are stable for dt <= 2 / (sqrt(w^2 + b^2) + b), b = c / (2 m), w the highest frequency of
// the elements (2 / their critical increment). The increment falls with w, so the elements'
// highest frequency bounds every node's. The elements' own critical increment is lowered to it.
void lower_critical_time_by_dashpots(const assembly_context& ctx, const std::vector<double>& dashpot,
                                     const std::vector<int>& element_of) {
  step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  if (!(step.time.dt_crit_elements < initial_dt_crit) || s.storage != "crs") return;
  const double w = 2.0 / step.time.dt_crit_elements;
  for (std::size_t g = 0; g < dashpot.size(); ++g) {
    if (!(dashpot[g] > 0.0) ||
        std::binary_search(s.prescribed_dofs.begin(), s.prescribed_dofs.end(), static_cast<int>(g)))
      continue;
    const std::int64_t p = s.crs_position(static_cast<int>(g), static_cast<int>(g));
    const double m = p >= 0 ? s.lhs[static_cast<std::size_t>(p)] : 0.0;
    if (!(m > 0.0)) continue;
    const double b = dashpot[g] / (2.0 * m);
    const double dt = 2.0 / (std::sqrt(w * w + b * b) + b);
    if (dt < step.time.dt_crit) {
      step.time.dt_crit = dt;
      step.time.crit_element = element_of[g];
    }
  }
}

}  // namespace

void assemble_distributed_loads(const assembly_context& ctx) {
  const step_ty& step = ctx.step;
  soe_ty& s = ctx.system;
  std::vector<double> solution, vector, matrix;
  // The dashpots of an explicit step at each equation, and the label of an element they load.
  const bool explicit_step = step.calculation.is_explicit != 0;
  std::vector<double> dashpot;
  std::vector<int> element_of;
  for (const distributed_load_ty& d : step.dloads) {
    const int n = distributed_load_face_count(d);
    // The solution-dependent faces read the element's values of one global vector; those with a
    // matrix give the derivative of their force, which goes into the system matrix.
    const dload_kind_row& how = dload_row(d.kind);
    const std::vector<double>* global = nullptr;
    switch (how.solution) {
      case dload_solution::total: global = &s.u; break;
      case dload_solution::converged_total: global = &s.u0; break;
      case dload_solution::velocities: global = &s.v; break;
      case dload_solution::converged_velocities: global = &s.v0; break;
      case dload_solution::zeros: break;
    }
    // A vector not set up yet (no converged increment, no velocities) reads as zeros.
    if (global && global->size() != s.u.size()) global = nullptr;
    for (int k = 0; k < n; ++k) {
      const load_face face = distributed_load_face(d, k);
      const element_base_ty& el = ctx.elements.no[static_cast<std::size_t>(face.element)];
      const std::size_t ndof = el.dof_map.size();
      solution.assign(ndof, 0.0);
      vector.assign(ndof, 0.0);
      if (global) gather_local_from_global(face.element, *global, solution);
      if (explicit_step && compliant_kind(d.kind)) {
        matrix.assign(ndof * ndof, 0.0);
        get_distributed_load(d, ctx.istep, face, solution, vector, matrix);
        dashpot.resize(s.f_ext.size(), 0.0);
        element_of.resize(s.f_ext.size(), 0);
        s.f_dashpot.resize(s.f_ext.size(), 0.0);
        for (std::size_t i = 0; i < ndof; ++i) {
          if (el.dof_map[i] < 0) continue;  // a dof without an equation
          const auto g = static_cast<std::size_t>(el.dof_map[i]);
          dashpot[g] += matrix[i * ndof + i];
          element_of[g] = el.label;
          // The dashpots' own force (the matrix is its derivative by the velocity), apart from the
          // incoming wave: the energy balance of the step counts it as absorbed, not supplied.
          for (std::size_t j = 0; j < ndof; ++j) s.f_dashpot[g] -= matrix[i * ndof + j] * solution[j];
        }
      } else if (how.matrix) {
        matrix.assign(ndof * ndof, 0.0);
        get_distributed_load(d, ctx.istep, face, solution, vector, matrix, &s);
        scatter_external_load_lhs(face.element, matrix);
        s.lhs_symmetric = s.lhs_symmetric && dense_symmetric(matrix.data(), ndof);
      } else {
        get_distributed_load(d, ctx.istep, face, solution, vector, {}, &s);
      }
      scatter_external_load_rhs(face.element, s.f_ext, vector);
    }
  }
  if (!dashpot.empty()) lower_critical_time_by_dashpots(ctx, dashpot, element_of);
}

namespace {

// The faces of u-p-U elements that lie on the model's boundary (no other element has all their
// corners) with the pore pressure of every corner prescribed: element position and face number.
// Found once per step and again when the step's prescribed equations change.
struct prescribed_pressure_faces {
  int istep = -1;
  std::size_t nprescribed = 0, nelements = 0;
  std::vector<std::pair<int, int>> faces;
};

bool carries_water_displacement(const element_base_ty& el) {
  return element_type_of(el.itype).routine == element_routine::upu_saturated;
}

std::vector<std::pair<int, int>> find_prescribed_pressure_faces(const assembly_context& ctx) {
  const std::vector<int>& prescribed = ctx.system.prescribed_dofs;
  // A pore pressure that follows the water pressure of a contact is the contact's: the contact
  // loads the water there itself.
  std::vector<int> from_contact;
  for (const boundary_conditions_ty& bc : ctx.step.bcs) {
    if (bc.kind != bc_contact_pressure) continue;
    for (const bc_sets_ty& entry : bc.sets)
      if (entry.set >= 0 && entry.set < static_cast<int>(ctx.model.nsets.size()))
        for (const int node : ctx.model.nsets[static_cast<std::size_t>(entry.set)].members) from_contact.push_back(node);
  }
  std::sort(from_contact.begin(), from_contact.end());
  const auto is_prescribed = [&](int node) {
    if (std::binary_search(from_contact.begin(), from_contact.end(), node)) return false;
    const int g = node_get_global_dof(ctx.model.nodes[static_cast<std::size_t>(node)], "PW");
    return g >= 0 && std::binary_search(prescribed.begin(), prescribed.end(), g);
  };
  struct candidate {
    int element, face;
    std::vector<int> corners;
  };
  std::vector<candidate> candidates;
  const auto& elements = ctx.elements.no;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const element_base_ty& el = elements[e];
    if (!carries_water_displacement(el)) continue;
    const element_type_ty& type = element_type_of(el.itype);
    const int ncorners = type.ndim == 2 ? 2 : (type.shape == element_shape::tetrahedral ? 3 : 4);
    for (int face = 1; face <= type.nfaces; ++face) {
      const std::span<const int> local = fem::face_extraction_nodes(type.shape, type.interpolation, face);
      std::vector<int> corners;
      for (int k = 0; k < ncorners; ++k) corners.push_back(el.nodes[static_cast<std::size_t>(local[static_cast<std::size_t>(k)])]);
      if (std::all_of(corners.begin(), corners.end(), is_prescribed))
        candidates.push_back({static_cast<int>(e), face, std::move(corners)});
    }
  }
  std::vector<std::pair<int, int>> faces;
  if (candidates.empty()) return faces;
  // A face whose water the step loads with a pressure of its own (*DLOAD PiW, SWPiW) keeps that.
  std::vector<std::pair<int, int>> water_loaded;
  for (const distributed_load_ty& d : ctx.step.dloads) {
    if (d.kind != dload_kind::pressure_water && d.kind != dload_kind::surface_water_pressure_water) continue;
    for (int k = 0; k < distributed_load_face_count(d); ++k) {
      const load_face f = distributed_load_face(d, k);
      water_loaded.emplace_back(f.element, f.face);
    }
  }
  std::sort(water_loaded.begin(), water_loaded.end());
  std::erase_if(candidates, [&](const candidate& c) {
    return std::binary_search(water_loaded.begin(), water_loaded.end(), std::pair<int, int>(c.element, c.face));
  });
  // The elements at the first corner of each candidate: a face that another of them has in full
  // lies inside the model.
  std::map<int, std::vector<int>> at_node;
  for (const candidate& c : candidates) at_node[c.corners.front()];
  for (std::size_t e = 0; e < elements.size(); ++e)
    for (const int node : elements[e].nodes) {
      const auto it = at_node.find(node);
      if (it != at_node.end()) it->second.push_back(static_cast<int>(e));
    }
  for (const candidate& c : candidates) {
    bool inner = false;
    for (const int other : at_node[c.corners.front()]) {
      if (other == c.element) continue;
      const std::vector<int>& nodes = elements[static_cast<std::size_t>(other)].nodes;
      inner = std::all_of(c.corners.begin(), c.corners.end(), [&](int node) {
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
      });
      if (inner) break;
    }
    if (!inner) faces.emplace_back(c.element, c.face);
  }
  return faces;
}

}  // namespace

bool assemble_prescribed_pressure_faces(const assembly_context& ctx) {
  static prescribed_pressure_faces found;
  soe_ty& s = ctx.system;
  const auto& elements = ctx.elements.no;
  if (found.istep != ctx.istep || found.nprescribed != s.prescribed_dofs.size() ||
      found.nelements != elements.size()) {
    found.istep = ctx.istep;
    found.nprescribed = s.prescribed_dofs.size();
    found.nelements = elements.size();
    found.faces.clear();
    if (std::any_of(elements.begin(), elements.end(), carries_water_displacement))
      found.faces = find_prescribed_pressure_faces(ctx);
  }
  const model_database& model = ctx.model;
  std::vector<double> q, coords, vector;
  for (const auto& [e, face] : found.faces) {
    const element_base_ty& el = elements[static_cast<std::size_t>(e)];
    const element_type_ty& type = element_type_of(el.itype);
    const auto nnodes = static_cast<std::size_t>(type.nnodes), ndim = static_cast<std::size_t>(type.ndim);
    q.assign(nnodes, 0.0);
    coords.assign(nnodes * ndim, 0.0);
    for (std::size_t k = 0; k < nnodes; ++k) {
      const node_ty& nd = model.nodes[static_cast<std::size_t>(el.nodes[k])];
      for (std::size_t i = 0; i < ndim; ++i) coords[k * ndim + i] = nd.coords[i];
      const int g = node_get_global_dof(nd, "PW");
      if (g >= 0 && static_cast<std::size_t>(g) < s.u.size()) q[k] = s.u[static_cast<std::size_t>(g)];
    }
    if (type.counts.np_nodes > 0 && type.counts.np_nodes < type.nnodes)
      fill_tied_pressures(type.nnodes, type.counts.np_nodes, q);
    vector.assign(el.dof_map.size(), 0.0);
    get_pressure_interpolated(type, "WATER", face, q, coords, vector);
    scatter_external_load_rhs(static_cast<int>(e), s.f_ext, vector);
  }
  return !found.faces.empty();
}

void assemble_concentrated_loads(const assembly_context& ctx) {
  const model_database& model = ctx.model;
  for (const concentrated_load_ty& cl : ctx.step.cloads) {
    if (cl.set < 0 || cl.set >= static_cast<int>(model.nsets.size())) continue;
    const std::string dof = "U" + std::to_string(cl.component);
    for (const int node : model.nsets[static_cast<std::size_t>(cl.set)].members) {
      const node_ty& nd = model.nodes[static_cast<std::size_t>(node)];
      const int g = node_get_global_dof(nd, dof);
      if (g < 0)
        report_error("The concentrated load on node set " + cl.name + " acts in direction " +
                     std::to_string(cl.component) + ", but node " + std::to_string(nd.label) +
                     " has no degree of freedom " + dof + ".");
      ctx.system.f_ext[static_cast<std::size_t>(g)] += cl.current;
    }
  }
}

}  // namespace radide
