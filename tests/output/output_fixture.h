// Small models for the output tests: nodes and elements through the real database completion,
// integration-point states filled from linear fields of position (so that extrapolation to
// the nodes reproduces them exactly), solution vectors and field-output requests.
#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"

namespace radide::test {

using point3 = std::array<double, 3>;

struct element_def {
  const char* type;
  std::vector<int> nodes;  // node positions
  int material = 0;
};

// Resets mdb, element and cdb, builds the library once, enters the nodes
// (labels 1..n), the elements (labels 1..m) and the materials (one linear-elastic material
// "SAND" with 2 state variables when none are given) and completes the database. The last
// `n_rigid` nodes are rigid-body reference nodes.
void build_model(int ndim, const std::vector<point3>& coords, const std::vector<element_def>& elements,
                 std::vector<material_ty> materials = {}, int n_rigid = 0);

// nx x ny rectangles of size 1 x 0.5 of `type` (4-node quadrilaterals), or nx x ny x nz bricks
// of size 1 x 0.5 x 0.25 of `type` (8-node hexahedra).
void build_grid_2d(int nx, int ny, const char* type);
void build_grid_3d(int nx, int ny, int nz, const char* type);

// A material with the given mechanical keyword and number of state variables.
material_ty make_material(const std::string& name, const std::string& keyword, int nstatev);

// Global positions of the integration points of element e.
std::vector<point3> ip_positions(int e);

// Linear fields of position: component i of stress and strain, void ratio.
double stress_at(int i, const point3& x);
double strain_at(int i, const point3& x);
double void_at(const point3& x);

// Fills every point state of every element (current and converged) from the linear fields,
// with the deformation gradient F = I + 0.01 (i + 1) x e_1 (row 0) ... ; the converged states
// are scaled by `converged_factor` to tell them apart.
void fill_point_states(double converged_factor = 0.5);

// Nodal value of dof kind `dof` at a point: displacements 0.001 (i + 1) (x + 2y + 3z), pore
// pressures 10 + x - y.
double nodal_value(dof_kind dof, const point3& x);

// Solution vectors: u from nodal_value, v = 2u, a = 3u, the converged copies half of them,
// rhs = -u (without negative zeros), f_dyn = 4u, f_dyn0 = u.
struct solution_vectors {
  std::vector<double> u, v, a, u0, v0, a0, rhs, f_dyn, f_dyn0;
  vtk_solution view() const;
};
solution_vectors make_solution();

// Appends a step with a field-output request (encoding "ASCII " or "BINARY"); an empty list
// leaves that request kind off. Step time 0 of 1.
step_ty& add_step(const std::string& encoding, const std::vector<std::string>& node_vars,
                  const std::vector<std::string>& element_vars, int frequency = 1);

// Appends a node set or element set.
void add_nset(const std::string& name, const std::vector<int>& members, int internal = 0,
              const std::string& instance = "");
void add_elset(const std::string& name, const std::vector<int>& members);

std::string slurp(const std::filesystem::path& p);

// What `action` writes to the log, with the log's line breaks inside messages joined again.
std::string captured_log(const std::function<void()>& action);
// Number of places `text` holds `needle`.
std::size_t count_of(const std::string& text, const std::string& needle);

// A writer on an anonymous file; text() returns everything written so far.
struct scratch_writer {
  vtk_obj w;
  explicit scratch_writer(const char* encoding);
  ~scratch_writer();
  std::string text();
};

// One inline DataArray of a text: its name (as written) and its values.
struct parsed_array {
  std::string name;
  std::vector<double> values;
};
// The inline arrays of a text in their order.
std::vector<parsed_array> parse_arrays(const std::string& text);
// Values of the array named `name` (the first one); stops the test when it is missing.
std::vector<double> array_values(const std::string& text, const std::string& name);

// Golden file under tests/output/golden; RADIDE_UPDATE_GOLDEN=1 in the environment rewrites it
// from `actual`.
std::string golden(const std::string& name, const std::string& actual);

}  // namespace radide::test
