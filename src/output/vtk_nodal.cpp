// Nodal solution fields: displacements, velocities, accelerations, pore-water displacements,
// pore pressures, dynamic, reaction and connector forces, one value array over the points.
//
// Every value is taken through the node's equation number of the named degree of freedom
// (U1, U2, U3, W1, ..., PW, PA); a node without it shows 0, except that the mid-side nodes of
// mixed-order elements show the elements' pressure interpolation. Vector fields have three
// components in two dimensions too (the third 0).
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"
#include "report/report.h"

namespace radide {

namespace {

// Entry d of a global vector; 0 for no equation (d < 0) or an entry the vector lacks.
double entry(std::span<const double> v, int d) {
  return d >= 0 && static_cast<std::size_t>(d) < v.size() ? v[static_cast<std::size_t>(d)] : 0.0;
}

constexpr std::array<std::string_view, 3> displacement_dofs{"U1", "U2", "U3"};
constexpr std::array<std::string_view, 3> water_dofs{"W1", "W2", "W3"};

// Three components per point from the degrees of freedom `dofs` (ndim of them are read).
std::vector<double> vector_field(std::span<const double> source, const std::array<std::string_view, 3>& dofs) {
  const int n = vtk_number_of_points();
  std::vector<double> values(static_cast<std::size_t>(n) * 3, 0.0);
  if (mdb.ndim != 2 && mdb.ndim != 3) return values;
  for (int p = 0; p < n; ++p) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(p)];
    for (int i = 0; i < mdb.ndim; ++i)
      values[static_cast<std::size_t>(p) * 3 + i] = entry(source, node_get_global_dof(node, dofs[static_cast<std::size_t>(i)]));
  }
  return values;
}

std::vector<double> scalar_field(std::span<const double> source, std::string_view dof) {
  const int n = vtk_number_of_points();
  std::vector<double> values(static_cast<std::size_t>(n), 0.0);
  for (int p = 0; p < n; ++p) values[static_cast<std::size_t>(p)] = entry(source, node_get_global_dof(mdb.nodes[static_cast<std::size_t>(p)], dof));
  return values;
}

// A pressure field: the nodes of mixed-order elements that carry no pressure of their own (the
// mid-side nodes) show the element's interpolation there, the mean of their masters.
std::vector<double> pressure_field(std::span<const double> source, std::string_view dof,
                                   std::span<const element_base_ty> elements) {
  std::vector<double> values = scalar_field(source, dof);
  for (std::size_t p = 0; p < values.size(); ++p)
    if (node_get_global_dof(mdb.nodes[p], dof) < 0)
      values[p] = node_pressure(source, static_cast<int>(p), dof, elements).value_or(0.0);
  return values;
}

// Writes the array or stops for an encoding other than ASCII and BINARY.
void emit_or_stop(vtk_obj& w, std::string_view routine, std::string_view name, int per_line,
                  std::vector<double>&& values, int n_components) {
  if (!vtk_is_ascii(w) && !vtk_is_binary(w))
    report_error("Unkown file format in subroutine " + std::string(routine) + ". Format = ");
  vtk_write_real_array(w, name, per_line, std::move(values), n_components);
}

const step_ty* step_of(int istep) {
  if (istep < 0 || istep >= static_cast<int>(cdb.steps.size())) return nullptr;
  return &cdb.steps[static_cast<std::size_t>(istep)];
}

}  // namespace

void vtk_write_displacements(vtk_obj& w, int increment, const vtk_solution& s) {
  emit_or_stop(w, "VTK_write_displacements", "Displacement", 3,
               vector_field(increment != 0 ? s.u : s.u0, displacement_dofs), 3);
}

void vtk_write_velocities(vtk_obj& w, int increment, const vtk_solution& s) {
  const bool current = increment != 0;
  std::vector<double> values = vector_field(current ? s.v : s.v0, displacement_dofs);
  // Velocities held behind the solution (an explicit step's, at the middle of the increment)
  // are carried to its time by the accelerations of the increment.
  const std::vector<double> lag = vector_field(current ? s.v_lag : s.v0_lag, displacement_dofs);
  const std::vector<double> rate = vector_field(current ? s.a : s.a0, displacement_dofs);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] += lag[i] * rate[i];
  emit_or_stop(w, "VTK_write_velocities", "Velocity", 3, std::move(values), 3);
}

void vtk_write_accelerations(vtk_obj& w, int increment, const vtk_solution& s) {
  emit_or_stop(w, "VTK_write_accelerations", "Acceleration", 3,
               vector_field(increment != 0 ? s.a : s.a0, displacement_dofs), 3);
}

void vtk_write_water_displacements(vtk_obj& w, int increment, const vtk_solution& s) {
  emit_or_stop(w, "VTK_write_water_displacements", "Water displacement", 3,
               vector_field(increment != 0 ? s.u : s.u0, water_dofs), 3);
}

void vtk_write_pore_water_pressure(vtk_obj& w, int increment, const vtk_solution& s) {
  emit_or_stop(w, "VTK_write_pore_water_pressure", "Pore water pressure", 6,
               pressure_field(increment != 0 ? s.u : s.u0, "PW", s.elements), 0);
}

void vtk_write_pore_air_pressure(vtk_obj& w, int increment, const vtk_solution& s) {
  emit_or_stop(w, "VTK_write_pore_air_pressure", "Pore air pressure", 6,
               pressure_field(increment != 0 ? s.u : s.u0, "PA", s.elements), 0);
}

void vtk_write_fdyn_to_nodes(vtk_obj& w, int, int, const vtk_solution& s) {
  if (!vtk_is_ascii(w) && !vtk_is_binary(w)) return;
  const int n = vtk_number_of_points();
  std::vector<double> values(static_cast<std::size_t>(n) * 3, 0.0);
  if (mdb.ndim == 2 || mdb.ndim == 3) {
    for (int p = 0; p < n; ++p) {
      const node_ty& node = mdb.nodes[static_cast<std::size_t>(p)];
      for (int i = 0; i < mdb.ndim; ++i) {
        const int d = node_get_global_dof(node, displacement_dofs[static_cast<std::size_t>(i)]);
        if (d < 0) continue;
        values[static_cast<std::size_t>(p) * 3 + i] = entry(s.f_dyn, d) + entry(s.f_dyn0, d);
      }
    }
  }
  vtk_write_real_array(w, "Dynamic force", 3, std::move(values), 3);
}

std::vector<char> prescribed_displacements(int istep) {
  const int n = static_cast<int>(mdb.nodes.size());
  std::vector<char> out(static_cast<std::size_t>(n) * 3, 0);
  if (const step_ty* step = step_of(istep)) {
    for (const boundary_conditions_ty& block : step->bcs) {
      const int n_entries = std::min(block.n_sets, static_cast<int>(block.sets.size()));
      for (int k = 0; k < n_entries; ++k) {
        const bc_sets_ty& bc = block.sets[static_cast<std::size_t>(k)];
        const std::string_view label = trim_right(bc.dof);
        int component = -1;
        for (int i = 0; i < 3; ++i)
          if (label == displacement_dofs[static_cast<std::size_t>(i)]) component = i;
        if (component < 0 || bc.set < 0 || bc.set >= static_cast<int>(mdb.nsets.size())) continue;
        for (const int m : mdb.nsets[static_cast<std::size_t>(bc.set)].members) {
          if (m < 0 || m >= n) continue;
          if (node_get_global_dof(mdb.nodes[static_cast<std::size_t>(m)], label) < 0) continue;  // not carried
          out[static_cast<std::size_t>(m) * 3 + static_cast<std::size_t>(component)] = 1;
        }
      }
    }
  }
  return out;
}

void vtk_write_reaction_forces_to_nodes(vtk_obj& w, int istep, int, const vtk_solution& s) {
  if (!vtk_is_ascii(w) && !vtk_is_binary(w)) return;
  const int n = vtk_number_of_points();
  std::vector<double> values(static_cast<std::size_t>(n) * 3, 0.0);
  const std::vector<char> prescribed = prescribed_displacements(istep);
  for (int m = 0; m < n; ++m)
    for (int i = 0; i < 3; ++i) {
      if (prescribed[static_cast<std::size_t>(m) * 3 + static_cast<std::size_t>(i)] == 0) continue;
      const int d = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(m)], displacement_dofs[static_cast<std::size_t>(i)]);
      values[static_cast<std::size_t>(m) * 3 + static_cast<std::size_t>(i)] = entry(s.rhs, d);
    }
  vtk_write_real_array(w, "Reaction force", 3, std::move(values), 3);
}

void vtk_write_connector_force_to_nodes(vtk_obj& w, int istep, int, const vtk_solution& s) {
  if (!vtk_is_ascii(w) && !vtk_is_binary(w)) return;
  const int n = vtk_number_of_points();
  std::vector<double> values(static_cast<std::size_t>(n), 0.0);
  // The force of term k of a pair of node sets acts at member k of both sets, same sign.
  const auto store = [&](const std::vector<int>& sets, std::size_t k, double force) {
    for (std::size_t j = 0; j < 2 && j < sets.size(); ++j) {
      const int set = sets[j];
      if (set < 0 || set >= static_cast<int>(mdb.nsets.size())) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(set)].members;
      if (k < members.size() && members[k] >= 0 && members[k] < n) values[static_cast<std::size_t>(members[k])] = force;
    }
  };
  if (const step_ty* step = step_of(istep)) {
    if (!step->connectors.empty()) {
      for (const connector_element_ty& c : step->connectors)
        for (std::size_t k = 0; k < c.terms.size(); ++k) {
          const std::vector<int>& dofs = c.terms[k].dofs;
          if (dofs.size() < 2) continue;
          const double force = c.stiffness * (entry(s.u, dofs[0]) - entry(s.u, dofs[1])) +
                               c.damping * (entry(s.v, dofs[0]) - entry(s.v, dofs[1]));
          store(c.sets, k, force);
        }
    } else {
      for (const equation_ty& eq : step->equations)
        for (std::size_t k = 0; k < eq.terms.size(); ++k) {
          const std::vector<int>& dofs = eq.terms[k].dofs;
          if (dofs.size() < 2) continue;
          store(eq.sets, k, eq.penalty * (entry(s.u, dofs[0]) - entry(s.u, dofs[1])));
        }
    }
  }
  vtk_write_real_array(w, "Connector force", 3, std::move(values), 0);
}

}  // namespace radide
