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

void no_such_case(dload_kind kind, element_shape shape) {
  const std::string head = kind == dload_kind::global ? " ERROR: get_distributed_load *Di*, no such case for -"
                                                      : " ERROR: get_distributed_load , no such case for -";
  std::fputs((head + std::string(shape_name(shape)) + "-\n").c_str(), stdout);
  std::fflush(stdout);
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
                          std::span<double> load_matrix) {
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
      get_flow_2d(type, target.face, q[0], coords, load_vector, load_matrix);
      break;
    case dload_kind::drainage:
      get_drainage_only_2d(type, target.face, q[0], solution, coords, load_vector, load_matrix);
      break;
    case dload_kind::hydrostatic:
    case dload_kind::unknown: break;
  }
}

}  // namespace radide
