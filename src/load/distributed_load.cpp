#include "load/distributed_load.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/kernel_common.h"
#include "load/boundary_face_loads.h"
#include "load/face_loads.h"
#include "load/flow_loads.h"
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

void no_such_case(std::string_view label, element_shape shape) {
  const std::string head = label == "Di" ? " ERROR: get_distributed_load *Di*, no such case for -"
                                         : " ERROR: get_distributed_load , no such case for -";
  std::fputs((head + std::string(shape_name(shape)) + "-\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

dload_kind distributed_load_kind(std::string_view label) {
  if (label == "Pi") return dload_kind::pressure;
  if (label == "PiW") return dload_kind::pressure_water;
  if (label == "P") return dload_kind::pressure_surface;
  if (label == "Di") return dload_kind::global;
  if (label == "HPi") return dload_kind::hydrostatic;
  if (label == "SWP" || label == "SWPi" || label == "SWPiW") return dload_kind::surface_water_pressure;
  if (label == "SPRING-N" || label == "SPRING-T") return dload_kind::spring;
  if (label == "FLOW-W" || label == "DRAINAGE-W") return dload_kind::flow;
  if (label == "COMPLIANT" || label == "COMPLIANT-S" || label == "COMPLIANT0" || label == "COMPLIANT0-S")
    return dload_kind::compliant;
  return dload_kind::unknown;
}

bool distributed_load_on_surface(std::string_view label) {
  return label == "P" || label == "SWP" || label == "SPRING-N" || label == "SPRING-T" || label == "FLOW-W" ||
         label == "DRAINAGE-W" || label == "COMPLIANT-S" || label == "COMPLIANT0-S";
}

dload_assembly distributed_load_assembly(std::string_view label) {
  if (label == "SWP" || label == "SWPi" || label == "SWPiW") return {dload_solution::total, false};
  if (label == "FLOW-W" || label == "DRAINAGE-W") return {dload_solution::total, true};
  if (label == "SPRING-N" || label == "SPRING-T") return {dload_solution::converged_total, false};
  if (label == "COMPLIANT" || label == "COMPLIANT-S") return {dload_solution::velocities, true};
  if (label == "COMPLIANT0" || label == "COMPLIANT0-S") return {dload_solution::converged_velocities, true};
  return {};
}

int distributed_load_face_count(const distributed_load_ty& load) {
  if (distributed_load_on_surface(load.label))
    return static_cast<int>(contact.surfaces[at(load.set)].face_elements.size());
  return static_cast<int>(mdb.elsets[at(load.set)].members.size());
}

load_face distributed_load_face(const distributed_load_ty& load, int k) {
  if (distributed_load_on_surface(load.label)) {
    const surface_obj& s = contact.surfaces[at(load.set)];
    return {s.face_elements[at(k)], s.face_numbers[at(k)]};
  }
  return {mdb.elsets[at(load.set)].members[at(k)], load.face};
}

void get_distributed_load(const distributed_load_ty& load, int step, load_face target,
                          std::span<const double> solution, std::span<double> load_vector,
                          std::span<double> load_matrix) {
  const dload_kind kind = distributed_load_kind(load.label);
  const step_ty& st = cdb.steps[at(step)];
  if (kind == dload_kind::hydrostatic) return;
  if (kind == dload_kind::unknown) {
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
  const bool plane_only = kind == dload_kind::surface_water_pressure || kind == dload_kind::spring ||
                          kind == dload_kind::flow;
  if (!plane && (!solid || plane_only)) {
    no_such_case(load.label, type.shape);
    return;
  }
  switch (kind) {
    case dload_kind::pressure:
    case dload_kind::pressure_surface:
    case dload_kind::pressure_water: {
      const std::string_view phase = kind == dload_kind::pressure_water ? "WATER" : "SOLID";
      if (solid)
        get_pressure_3d(type, phase, target.face, q, coords, load_vector);
      else
        get_pressure_2d(type, phase, target.face, q, coords, load_vector);
      break;
    }
    case dload_kind::global:
      if (solid)
        get_global_distributed_load_3d(type, "SOLID", target.face, load.parameter, q, coords, load_vector);
      else
        get_global_distributed_load_2d(type, "SOLID", target.face, load.parameter, q, coords, load_vector);
      break;
    case dload_kind::surface_water_pressure:
      surface_water_pressure_2d(type, load.label == "SWPiW" ? "WATER" : "SOLID", target.face, solution, coords,
                                load_vector);
      break;
    case dload_kind::spring:
      load_spring_2d(type, target.face, load.label, q[0], solution, coords, load_vector);
      break;
    case dload_kind::compliant: {
      // The dashpots enter the matrix through the velocity's derivative by the displacement
      // increment in a dynamic step; COMPLIANT0 acts with the converged velocities only.
      const bool explicit_dashpot = load.label == "COMPLIANT0" || load.label == "COMPLIANT0-S";
      double alpha = 0.0;
      if (st.calculation.is_dynamic != 0 && !explicit_dashpot && st.time.dt > 0.0)
        alpha = st.dynamic.gamma / (st.dynamic.beta * st.time.dt);
      if (solid)
        load_compliant_base_boundary_3d(type, target.face, load.parameter, load.current, load.magnitude, solution,
                                        coords, alpha, load_vector, load_matrix);
      else
        load_compliant_base_boundary_2d(type, target.face, load.parameter, load.current, load.magnitude, solution,
                                        coords, alpha, load_vector, load_matrix);
      if (explicit_dashpot) std::fill(load_matrix.begin(), load_matrix.end(), 0.0);
      break;
    }
    case dload_kind::flow:
      if (load.label == "FLOW-W")
        get_flow_2d(type, target.face, q[0], coords, load_vector, load_matrix);
      else
        get_drainage_only_2d(type, target.face, q[0], solution, coords, load_vector, load_matrix);
      break;
    default: break;
  }
}

}  // namespace radide
