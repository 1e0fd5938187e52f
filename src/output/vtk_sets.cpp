// Set and material labels: one 0/1 Int32 array per node set (points), element set or material
// (cells), so that a viewer can select the mesh by them. Text arrays only.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"

namespace radide {

namespace {

constexpr int labels_per_line = 16;

// 1 at every member position of the set that lies below `n`, 0 elsewhere.
void mark_members(const set_ty& set, std::vector<std::int32_t>& labels) {
  std::fill(labels.begin(), labels.end(), 0);
  for (const int m : set.members)
    if (m >= 0 && static_cast<std::size_t>(m) < labels.size()) labels[static_cast<std::size_t>(m)] = 1;
}

void emit(vtk_obj& w, std::string_view routine, const std::string& name, const std::vector<std::int32_t>& labels) {
  if (vtk_is_ascii(w))
    vtk_write_dataarray_ascii_i4(w, name, labels_per_line, labels);
  else if (vtk_is_binary(w))
    vtk_warn_binary_skipped(w, routine);
}

}  // namespace

void vtk_write_node_sets_to_point(vtk_obj& w, int, int) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(vtk_number_of_points()));
  for (const set_ty& set : mdb.nsets) {
    mark_members(set, labels);
    const std::string name = set.internal != 0 ? "Set:N:" + std::string(trim_right(set.instance)) + "." + set.name
                                               : "Set:N:" + set.name;
    emit(w, "VTK_write_node_sets_to_point", std::string(trim_right(name)), labels);
  }
}

void vtk_write_element_sets_to_cell(vtk_obj& w, int, int) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(vtk_number_of_cells()));
  for (const set_ty& set : mdb.elsets) {
    mark_members(set, labels);
    emit(w, "VTK_write_element_sets_to_cell", std::string(trim_right("Set:E:" + set.name)), labels);
  }
}

void vtk_write_material_to_cell(vtk_obj& w, int, int) {
  const int n = vtk_number_of_cells();
  std::vector<std::int32_t> labels(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < mdb.materials.size(); ++k) {
    for (int e = 0; e < n; ++e)
      labels[static_cast<std::size_t>(e)] = element.no[static_cast<std::size_t>(e)].material == static_cast<int>(k) ? 1 : 0;
    emit(w, "VTK_write_material_to_cell", std::string(trim_right("Mat:" + mdb.materials[k].name)), labels);
  }
}

}  // namespace radide
