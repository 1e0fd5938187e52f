// Points and Cells of a piece: node coordinates (always three per point) and the elements as
// VTK cells with 0-based point indices.
#include <string>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"
#include "tools/fformat.h"

namespace radide {

namespace {

// x, y, z of every point; z is 0 in two dimensions; nothing for another dimension.
std::vector<double> point_coordinates(int n_points) {
  std::vector<double> xyz;
  if (mdb.ndim != 2 && mdb.ndim != 3) return xyz;
  // With ndim 2 the loop below fills only slots 3p and 3p+1, so the zero set here is what remains
  // as z: point 4 writes entries 12 and 13 and leaves 14 at 0.
  xyz.resize(static_cast<std::size_t>(n_points) * 3, 0.0);
  for (int p = 0; p < n_points; ++p) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(p)];
    for (int i = 0; i < mdb.ndim; ++i) xyz[static_cast<std::size_t>(p) * 3 + i] = node.coords[static_cast<std::size_t>(i)];
  }
  return xyz;
}

}  // namespace

// Writes the Points element either inline as text or as a header whose values are staged in
// w.appended; any other encoding writes nothing. In binary mode it clears the appended store, so
// it has to run before vtk_write_cells and whatever else stages data for the same piece.
void vtk_write_points(vtk_obj& w) {
  const int n = vtk_number_of_points();
  if (vtk_is_ascii(w)) {
    vtk_line(w, "      <Points>");
    vtk_line(w, "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">");
    const std::vector<double> xyz = point_coordinates(n);
    for (std::size_t p = 0; p < xyz.size(); p += 3)
      vtk_line(w, "          " + vtk_number_exact(xyz[p]) + "  " + vtk_number_exact(xyz[p + 1]) + "  " +
                     vtk_number_exact(xyz[p + 2]));
    vtk_line(w, "        </DataArray>");
    vtk_line(w, "      </Points>");
  } else if (vtk_is_binary(w)) {
    // The Points array opens every appended block: the store restarts at offset 0.
    appendeddata_destruct(w.appended, "ALL");
    // Must agree with the literal offset="0" in the header below, which is written before the
    // coordinates are staged.
    w.appended.next_offset = 0;
    vtk_line(w, "      <Points>");
    vtk_line(w, "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"appended\" offset=\"0\" />");
    vtk_line(w, "      </Points>");
    std::vector<double> xyz = point_coordinates(n);
    // point_coordinates returns an empty vector when ndim is neither 2 nor 3; padding to 3n zeros
    // keeps the staged block as long as the point count requires. Otherwise the size is already
    // right and nothing changes.
    xyz.resize(static_cast<std::size_t>(n) * 3, 0.0);
    w.appended.stage_real(std::move(xyz));
  }
}

void vtk_write_cells(vtk_obj& w) {
  const int n = vtk_number_of_cells();
  if (vtk_is_ascii(w)) {
    vtk_line(w, "      <Cells>");
    vtk_line(w, "        <DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\" >");
    std::string line;
    for (int e = 0; e < n; ++e) {
      // Each element gets its own line, restarted from 11 blanks; the node indices are written as
      // stored, with no shift.
      line.assign(11, ' ');
      for (const int node : element.no[static_cast<std::size_t>(e)].nodes) {
        line += ' ';
        line += ff::I(node, 11);
      }
      vtk_line(w, line);
    }
    vtk_line(w, "        </DataArray>");
    vtk_line(w, "        <DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\" >");
    long long offset = 0;
    for (int e = 0; e < n; ++e) {
      // The size is added before writing, so each entry is the end of its cell in the connectivity
      // list, not its start: a 4-node element followed by a 3-node one gives 4, 7.
      offset += static_cast<long long>(element.no[static_cast<std::size_t>(e)].nodes.size());
      vtk_line(w, " " + ff::I(offset, 11));
    }
    vtk_line(w, "        </DataArray>");
    vtk_line(w, "        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\" >");
    for (int e = 0; e < n; ++e)
      vtk_line(w, "          " + ff::I(element_type_of(element.no[static_cast<std::size_t>(e)].itype).vtk_type, 0));
    vtk_line(w, "        </DataArray>");
    vtk_line(w, "      </Cells>");
  } else if (vtk_is_binary(w)) {
    vtk_line(w, "      <Cells>");
    std::vector<std::int32_t> connectivity, offsets, types;
    offsets.reserve(static_cast<std::size_t>(n));
    types.reserve(static_cast<std::size_t>(n));
    std::int32_t offset = 0;
    for (int e = 0; e < n; ++e) {
      const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      connectivity.insert(connectivity.end(), el.nodes.begin(), el.nodes.end());
      offset += static_cast<std::int32_t>(el.nodes.size());
      offsets.push_back(offset);
      types.push_back(element_type_of(el.itype).vtk_type);
    }
    // The three arrays are staged in the order of their headers. The cell types go through the
    // same integer store as the other two, hence Int32 here where the text form declares UInt8.
    vtk_write_dataarray_raw(w, "Int32", "connectivity", w.appended.stage_integer(std::move(connectivity)));
    vtk_write_dataarray_raw(w, "Int32", "offsets", w.appended.stage_integer(std::move(offsets)));
    vtk_write_dataarray_raw(w, "Int32", "types", w.appended.stage_integer(std::move(types)));
    vtk_line(w, "      </Cells>");
  }
}

}  // namespace radide
