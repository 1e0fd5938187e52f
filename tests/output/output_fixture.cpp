/*
 * Builds small finite-element models in the global databases mdb, element and cdb and reads back
 * the text that output code writes for them. build_model replaces all three databases, so it has
 * to run before states, solution vectors, steps and sets are added; whatever was added earlier is
 * lost. Point states and nodal values are computed from coordinates, so a test can work out the
 * expected number at a position with the same functions. The text helpers capture the log, a
 * scratch file or a golden file, and parse_arrays turns such text into numbers again.
 */
#include "output_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database/database_completion.h"
#include "materials/material_checks.h"
#include "fem/integration_rules.h"
#include "materials/model_entry.h"
#include "report/report.h"

namespace radide::test {

void build_model(int ndim, const std::vector<point3>& coords, const std::vector<element_def>& elements,
                 std::vector<material_ty> materials, int n_rigid) {
  // The element library is built once and survives from model to model; the databases below are
  // replaced so that nothing of an earlier model remains.
  if (lib.element_types.empty()) lib.build_element_library();
  mdb = model_database{};
  element = element_ty{};
  cdb = calculation_database{};
  mdb.ndim = ndim;
  for (std::size_t i = 0; i < coords.size(); ++i) {
    node_ty n;
    n.label = static_cast<int>(i) + 1;
    n.coords = coords[i];
    mdb.nodes.push_back(n);
  }
  mdb.n_nodes = static_cast<int>(mdb.nodes.size());
  mdb.n_rigid_nodes = n_rigid;
  // Elements refer to materials by position and default to 0, so the list may not stay empty.
  if (materials.empty()) materials.push_back(make_material("SAND", "LINEAR_ELASTICITY", 2));
  mdb.materials = materials;
  mdb.n_materials = static_cast<int>(materials.size());
  for (const element_def& s : elements) {
    element_base_ty el;
    el.label = static_cast<int>(element.no.size()) + 1;
    el.itype = lib.element_type_index(s.type);
    el.nodes = s.nodes;
    el.material = s.material;
    element.no.push_back(el);
    // After the push the position is size - 1, while the label was taken as size + 1 before it:
    // the first element has label 1 and position 0.
    element.label_map.insert(el.label, static_cast<int>(element.no.size()) - 1);
  }
  mdb.n_elements = static_cast<int>(element.no.size());
  check_materials(nullptr);
  complete_database(1, nullptr);
}

material_ty make_material(const std::string& name, const std::string& keyword, int nstatev) {
  material_ty m;
  m.name = name;
  assign_model(m.mechanical, keyword);
  m.mechanical.nstatev = nstatev;
  m.density = {2.0};
  return m;
}

void build_grid_2d(int nx, int ny, const char* type) {
  std::vector<point3> coords;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) coords.push_back({1.0 * i, 0.5 * j, 0.0});
  std::vector<element_def> elements;
  // Nodes are numbered along x first, nx + 1 per row: with nx = 2, node (1,1) is 1 * 3 + 1 = 4.
  // The loop above must push them in the same order.
  const auto id = [nx](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) elements.push_back({type, {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}});
  build_model(2, coords, elements);
}

void build_grid_3d(int nx, int ny, int nz, const char* type) {
  std::vector<point3> coords;
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) coords.push_back({1.0 * i, 0.5 * j, 0.25 * k});
  std::vector<element_def> elements;
  const auto id = [nx, ny](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        elements.push_back({type,
                            {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                             id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)}});
  build_model(3, coords, elements);
}

std::vector<point3> ip_positions(int e) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  const element_type_ty& t = element_type_of(el.itype);
  const int ndim = mdb.ndim;
  std::vector<double> coords;
  for (const int n : el.nodes)
    for (int i = 0; i < ndim; ++i) coords.push_back(mdb.nodes[static_cast<std::size_t>(n)].coords[static_cast<std::size_t>(i)]);
  std::vector<double> pos(static_cast<std::size_t>(t.ngp * ndim));
  fem::integration_point_position(pos, coords, t.nnodes, t.ngp, ndim, t.shape);
  // The third coordinate stays 0 in 2D, where pos holds only two values per point, stored point by
  // point.
  std::vector<point3> out(static_cast<std::size_t>(t.ngp), point3{0.0, 0.0, 0.0});
  for (int p = 0; p < t.ngp; ++p)
    for (int i = 0; i < ndim; ++i) out[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = pos[static_cast<std::size_t>(p * ndim + i)];
  return out;
}

// Constant and x slope differ per component, so mixed-up components show. For i = 1 at (1, 0.5,
// 0): -20 + 2 - 1 = -19.
double stress_at(int i, const point3& x) { return -10.0 * (i + 1) + (i + 1) * x[0] - 2.0 * x[1] + 0.5 * x[2]; }
double strain_at(int i, const point3& x) { return 0.001 * (i + 1) * (2.0 + x[0] - x[1] + x[2]); }
double void_at(const point3& x) { return 0.7 + 0.01 * x[0] + 0.02 * x[1]; }

void fill_point_states(double converged_factor) {
  for (int e = 0; e < static_cast<int>(element.no.size()); ++e) {
    element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    const std::vector<point3> pos = ip_positions(e);
    for (std::size_t p = 0; p < pos.size(); ++p) {
      for (auto* states : {&el.ip, &el.ip_conv}) {
        const double f = states == &el.ip ? 1.0 : converged_factor;
        integration_point_obj& ip = (*states)[p];
        for (std::size_t i = 0; i < ip.stress.size(); ++i) ip.stress[i] = f * stress_at(static_cast<int>(i), pos[p]);
        for (std::size_t i = 0; i < ip.strain.size(); ++i) ip.strain[i] = f * strain_at(static_cast<int>(i), pos[p]);
        ip.void_ratio = f * void_at(pos[p]);
        // The factor scales only the deviation from identity. The multiplier 3 * r + c + 1 runs
        // from 1 to 9, so each entry has its own: at the origin F[0][1] is 0.002, or 0.001 with
        // factor 0.5.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c)
            ip.defgrad[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                (r == c ? 1.0 : 0.0) + f * 0.001 * (3 * r + c + 1) * (1.0 + pos[p][0] + pos[p][1]);
      }
    }
  }
}

double nodal_value(dof_kind dof, const point3& x) {
  switch (dof) {
    case dof_kind::u1: return 0.001 * (x[0] + 2.0 * x[1] + 3.0 * x[2]);
    case dof_kind::u2: return 0.002 * (x[0] + 2.0 * x[1] + 3.0 * x[2]);
    case dof_kind::u3: return 0.003 * (x[0] + 2.0 * x[1] + 3.0 * x[2]);
    case dof_kind::pw: return 10.0 + x[0] - x[1];
    case dof_kind::pa: return 20.0 + x[0];
    case dof_kind::w1: return 0.004 * (1.0 + x[0]);
    case dof_kind::w2: return 0.005 * (1.0 + x[0]);
    case dof_kind::w3: return 0.006 * (1.0 + x[0]);
  }
  return 0.0;
}

// The list is positional and must follow the member order of vtk_solution; its last three entries
// are empty.
vtk_solution solution_vectors::view() const { return {u, v, a, u0, v0, a0, rhs, f_dyn, f_dyn0, {}, {}, {}}; }

solution_vectors make_solution() {
  const int ndof = calculate_total_number_of_dofs(mdb, 1);
  solution_vectors s;
  s.u.assign(static_cast<std::size_t>(ndof), 0.0);
  // The dofs of a node lie next to each other from first_dof on, in the order of dof_names.
  for (const node_ty& node : mdb.nodes)
    for (std::size_t k = 0; k < node.dof_names.size(); ++k)
      s.u[static_cast<std::size_t>(node.first_dof) + k] = nodal_value(node.dof_names[k], node.coords);
  const auto scaled = [&](double f) {
    std::vector<double> r = s.u;
    for (double& x : r) x *= f;
    return r;
  };
  s.v = scaled(2.0);
  s.a = scaled(3.0);
  s.u0 = scaled(0.5);
  s.v0 = scaled(1.0);
  s.a0 = scaled(1.5);
  s.rhs = scaled(-1.0);
  // 0 times -1 is -0.0, which prints as -0; adding 0.0 turns it into 0.0 and changes no other
  // value.
  for (double& x : s.rhs) x += 0.0;  // no negative zeros
  s.f_dyn = scaled(4.0);
  s.f_dyn0 = scaled(1.0);
  return s;
}

step_ty& add_step(const std::string& encoding, const std::vector<std::string>& node_vars,
                  const std::vector<std::string>& element_vars, int frequency) {
  cdb.append_step();
  step_ty& s = cdb.steps.back();
  s.name = "STEP-" + std::to_string(cdb.steps.size());
  s.time.t = 0.0;
  s.time.t_end = 1.0;
  output_field_ty& f = s.output.field;
  f.active = 1;
  f.format = "VTK";
  f.data_type = encoding;
  f.frequency = frequency;
  if (!node_vars.empty()) {
    f.nodes = 1;
    f.create_output_nset();
    f.nset.front().variables = node_vars;
  }
  if (!element_vars.empty()) {
    f.elements = 1;
    f.create_output_elset();
    f.elset.front().variables = element_vars;
  }
  return s;
}

void add_nset(const std::string& name, const std::vector<int>& members, int internal, const std::string& instance) {
  set_ty s;
  s.name = name;
  s.members = members;
  s.internal = internal;
  s.instance = instance;
  mdb.nsets.push_back(s);
  mdb.n_nsets = static_cast<int>(mdb.nsets.size());
}

void add_elset(const std::string& name, const std::vector<int>& members) {
  set_ty s;
  s.name = name;
  s.members = members;
  mdb.elsets.push_back(s);
  mdb.n_elsets = static_cast<int>(mdb.elsets.size());
}

std::string captured_log(const std::function<void()>& action) {
  std::FILE* log = std::tmpfile();
  std::FILE* before = report.log_unit;
  // The log goes to a temporary file while action runs; the former unit is back in place before
  // the text is read.
  report.log_unit = log;
  action();
  report.log_unit = before;
  std::string text;
  std::rewind(log);
  for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
  std::fclose(log);
  // A wrapped message has a hyphen, a line break and three spaces at the break, five characters
  // that are cut out until none are left.
  for (std::size_t p; (p = text.find("-\n   ")) != std::string::npos;) text.erase(p, 5);
  return text;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Each search resumes behind the last match, so overlapping matches are not counted: aa is found
  // twice in aaaa. The needle must not be empty, or the search would not advance.
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

scratch_writer::scratch_writer(const char* encoding) {
  w.encoding = encoding;
  w.unit = std::tmpfile();
}

scratch_writer::~scratch_writer() { std::fclose(w.unit); }

std::string scratch_writer::text() {
  std::fflush(w.unit);
  // Reading starts at the beginning and runs to end of file, which leaves the position behind the
  // last byte, so later writes append and text() can be called again.
  std::rewind(w.unit);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, w.unit)) > 0) s.append(buf, n);
  return s;
}

std::vector<parsed_array> parse_arrays(const std::string& text) {
  std::vector<parsed_array> out;
  std::istringstream in(text);
  std::string line;
  parsed_array* current = nullptr;
  while (std::getline(in, line)) {
    const std::size_t name = line.find("<DataArray Name=\"");
    if (name != std::string::npos) {
      const std::size_t begin = name + 17;
      out.push_back({line.substr(begin, line.find('"', begin) - begin), {}});
      // Taken anew after each push_back, because growth of out can move its elements. While it is
      // set, the following lines are read as values; the closing tag clears it.
      current = &out.back();
    } else if (line.find("</DataArray>") != std::string::npos) {
      current = nullptr;
    } else if (current) {
      std::istringstream values(line);
      double v;
      while (values >> v) current->values.push_back(v);
    }
  }
  return out;
}

std::vector<double> array_values(const std::string& text, const std::string& name) {
  for (const parsed_array& a : parse_arrays(text))
    if (a.name == name) return a.values;
  // Records a failure but does not end the test; the caller goes on with an empty list.
  ADD_FAILURE() << "no array " << name;
  return {};
}

std::string golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path p = std::filesystem::path(RADIDE_SOURCE_DIR) / "tests/output/golden" / name;
  const char* update = std::getenv("RADIDE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the read below sees the
    // complete new file.
    std::ofstream(p, std::ios::binary) << actual;
  }
  return slurp(p);
}

}  // namespace radide::test
