#include "load/distributed_load.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/kernel_common.h"
#include "load/boundary_face_loads.h"
#include "load/face_loads.h"
#include "load/flow_loads.h"
#include "elements/element_upu_saturated.h"
#include "fem/faces.h"
#include "fem/gather_scatter.h"
#include "report/report.h"
#include "soe/soe.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

// The user load routine: step number (from 1), step time and time increment, node count, model
// dimension, node coordinates (dimension x nodes, node by node), face number, and one load value
// per element node, which the routine fills.
using user_load_fn = void (*)(int* step, double* time, int* nnodes, int* ndim, double* coords, int* face,
                              double* values);

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void no_such_case(dload_kind kind, element_shape shape) {
  const std::string head = kind == dload_kind::global ? " ERROR: get_distributed_load *Di*, no such case for -"
                                                      : " ERROR: get_distributed_load , no such case for -";
  std::fputs((head + std::string(shape_name(shape)) + "-\n").c_str(), stdout);
  std::fflush(stdout);
}

// Whether the deck holds the water's displacement normal to face iface of a u-p-U element at
// every node of the face (W2 of a horizontal face, W1 of a vertical one, both of an inclined one):
// its water then cannot cross the face by moving, and a flux there enters the face's pressures.
bool water_held_at_face(const element_base_ty& el, const element_type_ty& type, int iface,
                        const std::vector<int>& held) {
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  const node_ty& a = mdb.nodes[at(el.nodes[at(nodes[0])])];
  const node_ty& b = mdb.nodes[at(el.nodes[at(nodes[1])])];
  const double dx = std::abs(b.coords[0] - a.coords[0]), dy = std::abs(b.coords[1] - a.coords[1]);
  const bool need1 = dy > 1e-12 * (dx + dy), need2 = dx > 1e-12 * (dx + dy);
  for (const int local : nodes) {
    const node_ty& nd = mdb.nodes[at(el.nodes[at(local)])];
    for (const auto& [needed, dof] : {std::pair{need1, "W1"}, std::pair{need2, "W2"}}) {
      if (!needed) continue;
      const int g = node_get_global_dof(nd, dof);
      if (g < 0 || !std::binary_search(held.begin(), held.end(), g)) return false;
    }
  }
  return true;
}

// The flux faces of elements whose pore water has a displacement of its own: the water's face
// moves through the face by the flux over the increment (get_water_face_flux_2d), in steps whose
// water flows (transient and implicit dynamic ones); the face's nodes at their current positions,
// the element's porosity at the start of the increment (the mean of its points) and the seal's
// stiffness, that of the contact seals, against the pore water's bulk modulus over the element's
// depth normal to the face.
void water_face_load(const step_ty& st, load_face target, double c, bool drainage, std::span<const double> solution,
                     std::span<const double> coords, std::span<const double> du, std::span<double> load_vector,
                     std::span<double> load_matrix) {
  const calculation_ty& kind = st.calculation;
  const bool flows = kind.is_explicit == 0 && (kind.is_transient != 0 || kind.is_dynamic != 0) &&
                     kind.dynamic_initial == 0 && kind.initial_pass == 0;
  if (!flows || !(st.time.dt > 0.0)) return;
  const element_base_ty& el = element.no[at(target.element)];
  const element_type_ty& type = element_type_of(el.itype);
  const std::size_t nn = static_cast<std::size_t>(type.nnodes), stride = type.dofs.size();
  std::vector<double> current(coords.begin(), coords.end()), increment(solution.size(), 0.0);
  for (std::size_t k = 0; k < nn; ++k)
    for (std::size_t i = 0; i < 2 && k * stride + i < solution.size(); ++i) current[2 * k + i] += solution[k * stride + i];
  gather_local_from_global(target.element, du, increment);
  double e = 0.0;
  for (const integration_point_obj& ip : el.ip_conv) e += ip.void_ratio;
  if (!el.ip_conv.empty()) e /= static_cast<double>(el.ip_conv.size());
  const material_ty& mat = mdb.materials[at(el.material)];
  const double bulk_water = mat.bulk_modulus.empty() ? 0.0 : mat.bulk_modulus.front();
  // The element's depth normal to the face: its area over the face's length.
  const std::span<const int> face_nodes = fem::face_extraction_nodes(type.shape, type.interpolation, target.face);
  double area = 0.0;
  const std::size_t corners = type.shape == element_shape::triangular ? 3 : 4;
  for (std::size_t k = 0; k < corners; ++k) {
    const std::size_t l = (k + 1) % corners;
    area += 0.5 * (current[2 * k] * current[2 * l + 1] - current[2 * l] * current[2 * k + 1]);
  }
  const std::size_t a = static_cast<std::size_t>(face_nodes[0]), b = static_cast<std::size_t>(face_nodes[1]);
  const double length = std::hypot(current[2 * b] - current[2 * a], current[2 * b + 1] - current[2 * a + 1]);
  const double depth = length > 0.0 ? std::abs(area) / length : 0.0;
  if (!(depth > 0.0) || !(bulk_water > 0.0)) return;
  const water_face face{e / (1.0 + e), seal_penalty_factor * bulk_water / depth, st.time.dt};
  get_water_face_flux_2d(type, target.face, c, drainage, face, current, increment, load_vector, load_matrix);
}

}  // namespace

int distributed_load_face_count(const distributed_load_ty& load) {
  if (dload_row(load.kind).surface)
    return static_cast<int>(contact.surfaces[at(load.set)].face_elements.size());
  return static_cast<int>(mdb.elsets[at(load.set)].members.size());
}

load_face distributed_load_face(const distributed_load_ty& load, int k) {
  if (dload_row(load.kind).surface) {
    const surface_obj& s = contact.surfaces[at(load.set)];
    return {s.face_elements[at(k)], s.face_numbers[at(k)]};
  }
  return {mdb.elsets[at(load.set)].members[at(k)], load.face};
}

void get_distributed_load(const distributed_load_ty& load, int step, load_face target,
                          std::span<const double> solution, std::span<double> load_vector,
                          std::span<double> load_matrix, const soe_ty* system) {
  const dload_kind_row& row = dload_row(load.kind);
  const step_ty& st = cdb.steps[at(step)];
  if (load.kind == dload_kind::hydrostatic) return;
  if (load.kind == dload_kind::unknown) {
    std::fill(load_vector.begin(), load_vector.end(), 0.0);
    return;
  }

  const element_base_ty& el = element.no[at(target.element)];
  const element_type_ty& type = element_type_of(el.itype);
  const int ndim = mdb.ndim;
  const int nnodes = type.nnodes;
  // Node coordinates of the model as read.
  double x[3 * fem::max_nodes] = {};
  for (int k = 0; k < nnodes; ++k) {
    const node_ty& nd = mdb.nodes[at(el.nodes[at(k)])];
    for (int i = 0; i < ndim; ++i) x[k * ndim + i] = nd.coords[at(i)];
  }
  const std::span<const double> coords(x, at(ndim * nnodes));

  // Load values: the current value, or one per element node from the user load routine.
  double values[fem::max_nodes];
  std::span<const double> q(&load.current, 1);
  if (load.user != 0) {
    void* routine = user_::user.slots[at(user_::slot_load)].routine;
    if (!routine)
      report_error("The distributed load on " + load.name + " of step " + st.name +
                   " is of kind USER, but no user load routine (user_load) is loaded.");
    int step_number = step + 1, nn = nnodes, nd = ndim, face = target.face;
    double time[2] = {st.time.t, st.time.dt};
    std::fill(values, values + nnodes, 0.0);
    reinterpret_cast<user_load_fn>(routine)(&step_number, time, &nn, &nd, x, &face, values);
    q = std::span<const double>(values, at(nnodes));
  }

  const bool solid = type.shape == element_shape::hexahedral || type.shape == element_shape::tetrahedral;
  const bool plane = type.shape == element_shape::rectangular || type.shape == element_shape::triangular;
  // Surface water pressure, springs, flow and drainage exist for plane elements only.
  if (!plane && (!solid || row.plane_only)) {
    no_such_case(load.kind, type.shape);
    return;
  }
  switch (load.kind) {
    case dload_kind::pressure:
    case dload_kind::pressure_surface:
    case dload_kind::pressure_water:
      if (solid)
        get_pressure_3d(type, row.phase, target.face, q, coords, load_vector);
      else
        get_pressure_2d(type, row.phase, target.face, q, coords, load_vector);
      break;
    case dload_kind::global:
      if (solid)
        get_global_distributed_load_3d(type, row.phase, target.face, load.parameter, q, coords, load_vector);
      else
        get_global_distributed_load_2d(type, row.phase, target.face, load.parameter, q, coords, load_vector);
      break;
    case dload_kind::surface_water_pressure:
    case dload_kind::surface_water_pressure_set:
    case dload_kind::surface_water_pressure_water:
      surface_water_pressure_2d(type, row.phase, target.face, solution, coords, load_vector);
      break;
    case dload_kind::spring_normal:
    case dload_kind::spring_tangent:
      load_spring_2d(type, target.face,
                     load.kind == dload_kind::spring_tangent ? face_direction::tangent : face_direction::normal, q[0],
                     solution, coords, load_vector);
      break;
    case dload_kind::compliant:
    case dload_kind::compliant_surface:
    case dload_kind::compliant_converged:
    case dload_kind::compliant_converged_surface: {
      // The dashpots enter the matrix through the velocity's derivative by the displacement
      // increment in a dynamic step; COMPLIANT0 acts with the converged velocities only. In an
      // explicit step the matrix holds the dashpots themselves (a derivative of 1), from which
      // the caller finds their limit of the stable increment; it enters no system matrix.
      const bool explicit_step = st.calculation.is_explicit != 0;
      const bool explicit_dashpot =
          load.kind == dload_kind::compliant_converged || load.kind == dload_kind::compliant_converged_surface;
      double alpha = explicit_step ? 1.0 : 0.0;
      if (st.calculation.is_dynamic != 0 && !explicit_dashpot && st.time.dt > 0.0)
        alpha = st.dynamic.gamma / (st.dynamic.beta * st.time.dt);
      if (solid)
        load_compliant_base_boundary_3d(type, target.face, load.parameter, load.current, load.magnitude, solution,
                                        coords, alpha, load_vector, load_matrix);
      else
        load_compliant_base_boundary_2d(type, target.face, load.parameter, load.current, load.magnitude, solution,
                                        coords, alpha, load_vector, load_matrix);
      if (explicit_dashpot && !explicit_step) std::fill(load_matrix.begin(), load_matrix.end(), 0.0);
      break;
    }
    case dload_kind::flow:
    case dload_kind::drainage: {
      const bool drainage = load.kind == dload_kind::drainage;
      if (type.routine == element_routine::upu_saturated && system != nullptr &&
          !water_held_at_face(el, type, target.face, system->prescribed_dofs)) {
        water_face_load(st, target, q[0], drainage, solution, coords, system->du, load_vector, load_matrix);
      } else if (drainage) {
        get_drainage_only_2d(type, target.face, q[0], solution, coords, load_vector, load_matrix);
      } else {
        get_flow_2d(type, target.face, q[0], coords, load_vector, load_matrix);
      }
      break;
    }
    case dload_kind::hydrostatic:
    case dload_kind::unknown: break;
  }
}

}  // namespace radide
