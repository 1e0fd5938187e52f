// VTK field output: the writer `vtk` (the output handler's) of unstructured-grid result files
// (<job>-out/<job>-<step>-<frame>.vtu), the initial mesh (<job>-out/<job>_Mesh.vtu) and the
// collection file <job>.pvd, in ASCII or with raw appended binary data, and the field writers
// that fill a file.
//
// Conventions:
//  - Points of a piece are the model's nodes 0 .. n_nodes - n_rigid_nodes - 1 in node order
//    (point p is node position p); cells are the elements of `element` in container order.
//  - Field writers take the increment number of the file: 0 reads the converged copies (u0, v0,
//    a0 and the converged integration-point records), any other number the current ones.
//  - `threads` is the run's thread count; the files do not depend on it: nodal sums are formed
//    in element order whatever the number of threads.
//  - Every number of a text array goes through the Fortran edit descriptors of tools/fformat.h.
//  - BINARY files carry 64-bit block headers (header_type="UInt64"); every array staged for the
//    appended block keeps its own data, so any combination of fields can share one file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct output_field_ty;
struct element_base_ty;

// The global solution vectors the nodal fields read, indexed by 0-based equation number. An
// empty vector reads as zeros (f_dyn0 without a restart, for example).
struct vtk_solution {
  std::span<const double> u, v, a;     // current total solution, velocities, accelerations
  std::span<const double> u0, v0, a0;  // their copies at the last converged increment
  std::span<const double> rhs;         // residual; reaction forces at prescribed equations
  std::span<const double> f_dyn;       // assembled dynamic forces of the last iteration
  std::span<const double> f_dyn0;      // dynamic forces taken over from a restart
  // Time by which v and v0 trail the solution (soe_ty); empty reads as none. The velocity field
  // shows v + v_lag a, the velocity at the solution's time.
  std::span<const double> v_lag, v0_lag;
  // The elements, whose interpolation gives the pressures of the nodes that carry none of their
  // own (the mid-side nodes of mixed-order elements); empty shows those as 0.
  std::span<const element_base_ty> elements;
};

// One array of the appended block: Float64 or Int32 values and its byte offset after the "_".
struct vtk_staged_array {
  bool is_integer = false;
  std::vector<double> real;
  std::vector<std::int32_t> integer;
  std::int64_t offset = 0;

  std::int64_t byte_count() const;
};

// The appended data of the file being written, in staging order (ascending offsets).
struct vtk_appendeddata_type {
  std::vector<vtk_staged_array> staged;
  std::int64_t next_offset = 0;  // where the next staged array's block begins

  // Takes the values over and returns the offset announced for them; next_offset grows by the
  // 8-byte block header plus the byte count.
  std::int64_t stage_real(std::vector<double>&& values);
  std::int64_t stage_integer(std::vector<std::int32_t>&& values);
};

// Block header width in bytes (header_type="UInt64").
inline constexpr std::int64_t vtk_block_header_bytes = 8;

// Writes "_" and every staged array (8-byte byte count, then the values, little-endian).
void write_appendeddata(const vtk_appendeddata_type& store, std::FILE* unit);
// "RESULTS" and "ALL" release every staged array (each file stages its mesh arrays anew);
// another mode does nothing. next_offset is kept.
void appendeddata_destruct(vtk_appendeddata_type& store, std::string_view mode);

// The writer state.
struct vtk_obj {
  vtk_appendeddata_type appended;
  std::string job;         // output base name of the run (the file name part of out=)
  std::string directory;   // the job's directory with its trailing "/", or empty for the working directory
  std::string output_dir;  // directory + job + "-out"
  std::string file_name;   // current or last result file, output_dir included
  std::string encoding;    // "ASCII " or "BINARY"
  char newline = '\n';
  std::FILE* unit = nullptr;  // open result file
  int frame = 0;              // number of the next result file within the step (from 1)
  int last_step = 0;          // highest 0-based step index for which files were started
  std::vector<std::string> binary_skipped;  // writers whose arrays the BINARY encoding left out (noticed once)
};

// True for the encodings "ASCII " and "BINARY" (trailing blanks ignored).
bool vtk_is_ascii(const vtk_obj& w);
bool vtk_is_binary(const vtk_obj& w);

// ---------------------------------------------------------------- files (writer state)

// Sets the encoding and counters, removes <job>-out with all its content and makes it anew,
// and starts <job>.pvd, both beside the job (out=<dir>/<job>). An empty job name, or a file
// that is not a directory in place of <job>-out, stops the run.
void vtk_initialize(vtk_obj& w, std::string_view job, std::string_view encoding);
// "open": the five opening lines of <job>.pvd; "add": the entry of file_name (relative to the
// collection file) with the total time (at the start of the increment for increment 0) and
// the closing lines; other actions do nothing. The file is written under a temporary name and
// renamed when complete.
void vtk_paraview_data_file(vtk_obj& w, std::string_view action, int increment = 1);
// "open" with a 0-based step index >= 0: <job>-out/<job>-<step+1>-<frame>.vtu; with a negative
// index the mesh file <job>-out/<job>_Mesh.vtu, each written under a temporary name. "close":
// closing lines (and the appended block for BINARY), the file is closed and renamed to its own
// name.
void vtk_result_file(vtk_obj& w, std::string_view action, int istep);
// "start": <Piece NumberOfPoints=.. NumberOfCells=..>; "end": </Piece>.
void vtk_write_piece(vtk_obj& w, std::string_view mode, int n_points = 0, int n_cells = 0);

// Number of points of a piece: the nodes without the rigid-body reference nodes.
int vtk_number_of_points();
// Number of cells of a piece.
int vtk_number_of_cells();

// ---------------------------------------------------------------- data arrays

// The 14-character general form of a real value (G14.6), for Float32 text arrays; a value whose
// exponent needs three digits keeps its E (" 0.100000E-100", " -.100000E-100").
std::string vtk_number(double v);
// A Float64 value of text arrays and point coordinates in 24 characters with 17 significant digits
// (ES24.16), which reads back as the same double: a mesh in site coordinates keeps its shape.
std::string vtk_number_exact(double v);

// Inline arrays: header line, data lines of `per_line` values (the last line holds the rest and
// is written also when empty), closing line. n_components 0 leaves the attribute out. Names are
// written as passed (trailing blanks included).
void vtk_write_dataarray_ascii_r8(vtk_obj& w, std::string_view name, int per_line, std::span<const double> values,
                                  int n_components = 0);
void vtk_write_dataarray_ascii_i4(vtk_obj& w, std::string_view name, int per_line,
                                  std::span<const std::int32_t> values);
void vtk_write_dataarray_ascii_r4(vtk_obj& w, std::string_view name, int per_line, std::span<const float> values);
// Appended array element announcing `offset`; stops the run with the encoding "ASCII ".
void vtk_write_dataarray_raw(vtk_obj& w, std::string_view type, std::string_view name, std::int64_t offset,
                             int n_components = 0);

// Writes a Float64 array in the file's encoding: inline with `per_line` values per line, or
// staged for the appended block.
void vtk_write_real_array(vtk_obj& w, std::string_view name, int per_line, std::vector<double>&& values,
                          int n_components = 0);

// ---------------------------------------------------------------- points and cells

void vtk_write_points(vtk_obj& w);
void vtk_write_cells(vtk_obj& w);

// ---------------------------------------------------------------- nodal solution fields

void vtk_write_displacements(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_velocities(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_accelerations(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_water_displacements(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_pore_water_pressure(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_pore_air_pressure(vtk_obj& w, int increment, const vtk_solution& s);
void vtk_write_fdyn_to_nodes(vtk_obj& w, int istep, int increment, const vtk_solution& s);
void vtk_write_reaction_forces_to_nodes(vtk_obj& w, int istep, int increment, const vtk_solution& s);
void vtk_write_connector_force_to_nodes(vtk_obj& w, int istep, int increment, const vtk_solution& s);

// ---------------------------------------------------------------- set and material labels

void vtk_write_node_sets_to_point(vtk_obj& w, int increment, int threads);
void vtk_write_element_sets_to_cell(vtk_obj& w, int increment, int threads);
void vtk_write_material_to_cell(vtk_obj& w, int increment, int threads);

// ---------------------------------------------------------------- integration-point fields

void vtk_write_stress_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_stress_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_phantom_elastic_stress_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_phantom_elastic_stress_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_phantom_viscous_stress_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_phantom_viscous_stress_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_strain_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_strain_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_strain_hencky_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_strain_hencky_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_defo_gradient_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_defo_gradient_to_cells(vtk_obj& w, int increment, int threads);
void vtk_write_void_ratio_to_nodes(vtk_obj& w, int increment, int threads);
void vtk_write_void_ratio_to_cells(vtk_obj& w, int increment, int threads);
// Element variables of the element library, by name (SAT, DARCY_W1, ...).
void vtk_write_svars_to_nodes(vtk_obj& w, int increment, int threads, std::string_view name);
void vtk_write_svars_to_cells(vtk_obj& w, int increment, int threads, std::string_view name);
// True when some element carries `name` as an element variable of its type or as a state
// variable of its material.
bool vtk_element_carries(std::string_view name);
// Material state variables by name (VOID_RATIO, ...) or, for user materials, by number (SDV7).
void vtk_write_statev_to_nodes(vtk_obj& w, int increment, int threads, std::string_view name);
void vtk_write_statev_to_cells(vtk_obj& w, int increment, int threads, std::string_view name);

// ---------------------------------------------------------------- contact nodes

// CONTACT: status, normal and shear stress, distances and, when a pairing has a pore-water
// phase, the pore-water contact stress of every contact node. A node of the second surface of a
// node-to-segment or node-to-node pair that lies beyond the first surface's faces (placed by the
// displacements `u`) shows no stress and the open status.
void vtk_write_contact_to_nodes(vtk_obj& w, int threads, std::span<const double> u = {});
// CONTACT_DIAGNOSTIC: projection flag, convective coordinates, segments (when the first pairing is
// segment-to-segment), connected node and penalty factors.
void vtk_write_contact_diagnostic_to_nodes(vtk_obj& w, int threads);
// CONTACT_SDV: interaction number, void ratio, intergranular strain and stress state of the
// nodes of soil-interface laws, from their converged state variables.
void vtk_write_contact_solution_to_nodes(vtk_obj& w, int threads);

// ---------------------------------------------------------------- whole files

// The output names a field-output request may list, in the order the files carry them: node
// names and element names with a writer of their own (element and state variable names follow
// from the element types and models), and the contact names of either list.
std::vector<std::string_view> vtk_node_output_names();
std::vector<std::string_view> vtk_element_output_names();
std::vector<std::string_view> vtk_contact_output_names();

// The names of a field-output request that no array would be written for: node names that are
// no node output variable, element names that no element of the model carries. Each name once.
std::vector<std::string> vtk_unwritten_names(const output_field_ty& request);
// One result file for a converged increment of step `istep` (0-based) and its collection entry.
void vtk_write_results(vtk_obj& w, int istep, int increment, int threads, const vtk_solution& s);
// The initial mesh with node sets, materials and element sets (ASCII), or points and cells only.
void vtk_write_initial_mesh(vtk_obj& w);

}  // namespace radide
