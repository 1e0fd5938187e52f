// Reading of particle-method exchange files into the solution and the point states.
#include "output/pfem_exchange.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "output/vtk_internal.h"
#include "output/restart.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Moves a model's state to and from a particle-method program through text tables, one set of
// files per part. Writing averages point values to the nodes; reading takes a part's information
// file first, because its counts size most of the tables that follow, then fills the solution
// vectors, the saved reaction forces and the integration points. Both directions walk mdb.parts in
// order and hand a running node offset and element start from part to part, so nodes and elements
// have to be stored part after part in that order. The state itself lives in the globals mdb, cdb,
// soe and element.
struct pfem_counts {
  double total_time = 0.0;
  int nodes = 0, dofs = 0, stress = 0, strain = 0, defgrad = 0, statevs = 0, reaction = 0;
};

// The stream comes back open or the run has stopped in report_error, so callers read from it
// without a test of their own.
std::ifstream open_required(const std::string& name) {
  std::ifstream in(name);
  if (!in) report_error("The particle-method exchange file " + name + " does not exist or cannot be read.");
  return in;
}

// The numbers of a free-format text (blanks, tabs, commas and line ends separate them).
std::vector<double> numbers(std::istream& in, const std::string& name) {
  // Line ends carry no meaning in the result: a row may wrap over several lines, and callers find
  // a value by its position alone.
  std::vector<double> out;
  std::string word;
  for (std::string line; std::getline(in, line);) {
    for (char& c : line)
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    std::istringstream words(line);
    while (words >> word) {
      char* end = nullptr;
      const double x = std::strtod(word.c_str(), &end);
      // The whole word has to be consumed. "1.5x" stops the run, and so does "1.5D+03", because
      // strtod ends at the D.
      if (end == word.c_str() || *end != '\0')
        report_error("The particle-method exchange file " + name + " holds \"" + word + "\", which is not a number.");
      out.push_back(x);
    }
  }
  return out;
}

// Takes one "Key: value" pair per line, in any order. A key that does not occur leaves its count
// as the caller passed it; a blank line counts as an unknown key and stops the run.
void read_info(const std::string& name, pfem_counts& c) {
  std::ifstream in = open_required(name);
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    // The key keeps its colon: "  NumNodes: 12" becomes "NumNodes:" once the leading blanks are
    // cut. A line without a colon therefore matches none of the names below.
    std::string key = line.substr(0, colon == std::string::npos ? line.size() : colon + 1);
    key.erase(0, std::min(key.find_first_not_of(' '), key.size()));
    if (key.size() > 50) key.resize(50);
    const std::string value = colon == std::string::npos ? std::string{} : line.substr(colon + 1);
    // strtol skips the blank after the colon and ends at the first character that is no digit, so
    // a carriage return at the line end does not matter. Zero is accepted; a negative number or no
    // digits at all stops the run.
    auto integer = [&](int& target) {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || v < 0)
        report_error("The particle-method exchange file " + name + " gives \"" + value + "\" for " + key +
                     "; a count is expected.");
      target = static_cast<int>(v);
    };
    if (key == "Total Time:") {
      char* end = nullptr;
      c.total_time = std::strtod(value.c_str(), &end);
      if (end == value.c_str())
        report_error("The particle-method exchange file " + name + " gives \"" + value + "\" for Total Time:.");
    } else if (key == "NumNodes:") {
      integer(c.nodes);
    } else if (key == "NumDofs:") {
      integer(c.dofs);
    } else if (key == "NumStress:") {
      integer(c.stress);
    } else if (key == "NumStrain:") {
      integer(c.strain);
    } else if (key == "NumDefoGradient:") {
      integer(c.defgrad);
    } else if (key == "NumStatevs:") {
      integer(c.statevs);
    } else if (key == "NumReactionForce:") {
      integer(c.reaction);
    } else {
      report_error("ERROR: in restart%restart_read_results, unknown keyword " + key + " (file " + name + ")");
    }
  }
}

// A table file: header line skipped, then `per_node` values for each of `nodes` nodes.
std::vector<double> read_table(const std::string& name, int nodes, int per_node) {
  std::ifstream in = open_required(name);
  std::string header;
  // The header has to go before the parsing, since its column names would fail the number test in
  // numbers().
  std::getline(in, header);
  std::vector<double> v = numbers(in, name);
  // Too few values stop the run, surplus ones at the end are cut off. With per_node 0 the result
  // is empty, yet the file still has to exist.
  const std::size_t expected = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(per_node);
  if (v.size() < expected)
    report_error("The particle-method exchange file " + name + " holds " + std::to_string(v.size()) + " values; " +
                 std::to_string(expected) + " are expected.");
  v.resize(expected);
  return v;
}

// Steps before the restart step that save reaction forces: the last one, -1 when none.
int reaction_saving_step(int restart_step) {
  // restart_step counts from 1, the positions in cdb.steps from 0: for restart step 3 the loop
  // looks at positions 0 and 1, the first two steps. Restart step 1 has nothing before it and
  // gives -1.
  int found = -1;
  for (int s = 0; s < restart_step - 1 && s < static_cast<int>(cdb.steps.size()); ++s)
    if (cdb.steps[static_cast<std::size_t>(s)].has_saved_reactions != 0) found = s;
  return found;
}

// The order of reading matters: the counts first, then the dof table, whose identifiers build the
// row map that the reaction forces and the point fields look up.
void read_part(const part_ty& part, const std::string& dir, int restart_step, pfem_counts& c, int& node_offset,
               int& element_start) {
  const std::string base = dir + "/" + std::string(trim_right(part.name)) + "_pfem";
  read_info(base + "_info.dat", c);
  // Each part sets both times, so the total time of the last part read is the one that stays.
  cdb.time = c.total_time;
  cdb.time_start = c.total_time;
  const int nd = mdb.ndim;
  // Three vectors of nd components and two pressures: 8 columns in 2D, 11 in 3D. With the
  // identifier in front, a row is 1 + ncol values long.
  const int ncol = 3 * nd + 2;

  // Nodal values: identifier -> row.
  const std::vector<double> dofs = read_table(base + "_dofs.dat", c.nodes, 1 + ncol);
  std::map<int, int> row_of_node;  // 0-based node position -> row
  for (int j = 0; j < c.nodes; ++j) {
    const double id = dofs[static_cast<std::size_t>(j * (1 + ncol))];
    // Identifiers count from 1 within the part: with 100 nodes in the parts before, identifier 5
    // is position 5 + 100 - 1 = 104 of mdb.nodes.
    const int node = static_cast<int>(id) + node_offset - 1;
    // Stops on a fractional identifier or a position outside the node list before it can be used
    // as an index. The message counts lines from j + 2 because row 0 follows the header line.
    if (id != static_cast<int>(id) || node < 0 || node >= static_cast<int>(mdb.nodes.size()))
      report_error("The particle-method exchange file " + base + "_dofs.dat names node " + real8_to_string(id) +
                   " in line " + std::to_string(j + 2) + ", which part " + part.name + " does not have.");
    // Rows may come in any order. When an identifier occurs twice, the later row replaces the
    // earlier one.
    row_of_node[node] = j;
  }
  soe_ty& s = soe;
  for (const auto& [node, j] : row_of_node) {
    const node_ty& n = mdb.nodes[static_cast<std::size_t>(node)];
    const double* row = &dofs[static_cast<std::size_t>(j * (1 + ncol) + 1)];
    const auto d = static_cast<std::size_t>(n.first_dof);
    int col = 0;
    // `col` runs on through the three vectors: in 2D u takes columns 0 and 1, v 2 and 3, a 4 and
    // 5. The components go to consecutive positions from first_dof, and each vector and its
    // 0-suffixed partner get the same value, so they start without a difference.
    for (auto [x, x0] : {std::pair{&s.u, &s.u0}, std::pair{&s.v, &s.v0}, std::pair{&s.a, &s.a0}})
      for (int k = 0; k < nd; ++k, ++col) (*x)[d + k] = (*x0)[d + k] = row[col];
    // The pressure columns are used only at nodes that have the degree of freedom and are passed
    // over elsewhere. Clearing `defined` marks the initial pore-water pressure as not given, now
    // that the file has supplied one.
    if (const int g = node_get_global_dof(n, "PW"); g >= 0) {
      s.u[static_cast<std::size_t>(g)] = s.u0[static_cast<std::size_t>(g)] = row[3 * nd];
      cdb.initial_state.pore_water_pressure.defined = 0;
    }
    if (const int g = node_get_global_dof(n, "PA"); g >= 0) {
      s.u[static_cast<std::size_t>(g)] = s.u0[static_cast<std::size_t>(g)] = row[3 * nd + 1];
      cdb.initial_state.pore_air_pressure.defined = 0;
    }
  }

  // Reaction forces of this part's nodes into the saved records of the last saving step.
  if (const int saving = reaction_saving_step(restart_step); saving >= 0) {
    const std::vector<double> rf = read_table(base + "_reaction_force.dat", c.nodes, nd);
    for (reaction_force_ty& r : cdb.steps[static_cast<std::size_t>(saving)].reaction_forces) {
      if (r.save == 0 || r.set < 0) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(r.set)].members;
      // Makes room for nd values per set member, though one record fills a single direction. The
      // resize keeps what is already there, so a set that spans several parts is filled part by
      // part.
      r.values.resize(members.size() * static_cast<std::size_t>(nd), 0.0);
      // The direction is the last character of the dof name: a name ending in 2 gives index 1. An
      // index outside 0 to nd - 1, such as that of a third direction in 2D, skips the record.
      const int dir_index = r.dof.empty() ? -1 : r.dof.back() - '1';
      if (dir_index < 0 || dir_index >= nd) continue;
      for (std::size_t k = 0; k < members.size(); ++k) {
        const auto it = row_of_node.find(members[k]);
        // Set members that belong to other parts have no row here and keep their values.
        if (it == row_of_node.end()) continue;
        r.values[k * static_cast<std::size_t>(nd) + static_cast<std::size_t>(dir_index)] =
            rf[static_cast<std::size_t>(it->second * nd + dir_index)];
      }
    }
  }

  // Nodal fields, interpolated to the points of the part's elements.
  const std::vector<double> stress = read_table(base + "_stress.dat", c.nodes, c.stress);
  const std::vector<double> strain = read_table(base + "_strain.dat", c.nodes, c.strain);
  const std::vector<double> voids = read_table(base + "_void_ratio.dat", c.nodes, 1);
  const std::vector<double> defgrad = read_table(base + "_defo_gradient.dat", c.nodes, c.defgrad);
  const std::vector<double> statev = read_table(base + "_statevs.dat", c.nodes, c.statevs);
  const auto n_elements = static_cast<int>(part.element_labels.size());
  if (element_start + n_elements > static_cast<int>(element.no.size()))
    report_error("The particle-method exchange of part " + part.name + " addresses more elements than the model has.");
  for (int e = element_start; e < element_start + n_elements; ++e) {
    element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    const element_type_ty& t = element_type_of(el.itype);
    const int nn = static_cast<int>(el.nodes.size());
    // The table row of each element node, looked up once per element and then used for all its
    // points. A node without a row stops the run.
    std::vector<int> rows(static_cast<std::size_t>(nn));
    for (int a = 0; a < nn; ++a) {
      const auto it = row_of_node.find(el.nodes[static_cast<std::size_t>(a)]);
      if (it == row_of_node.end())
        report_error("The particle-method exchange file " + base + "_dofs.dat has no line for node " +
                     integer4_to_string(mdb.nodes[static_cast<std::size_t>(el.nodes[static_cast<std::size_t>(a)])].label) +
                     " of element " + integer4_to_string(el.label) + ".");
      rows[static_cast<std::size_t>(a)] = it->second;
    }
    std::vector<double> xi(static_cast<std::size_t>(t.ngp * nd)), w(static_cast<std::size_t>(t.ngp));
    fem::gaussian_interpolation(xi, w, nd, t.ngp, t.shape);
    std::vector<double> n(static_cast<std::size_t>(nn));
    for (int k = 0; k < t.ngp; ++k) {
      fem::shape_function(n, nn, std::span<const double>(xi).subspan(static_cast<std::size_t>(k * nd),
                                                                     static_cast<std::size_t>(nd)),
                          t.shape);
      // Sums shape function times nodal value over the element's nodes: with weights 0.25 and 0.75
      // and nodal values 10 and 20 the point gets 2.5 + 15 = 17.5. A width of 0 gives an empty
      // vector.
      auto interpolate = [&](const std::vector<double>& table, int per_node) {
        std::vector<double> out(static_cast<std::size_t>(per_node), 0.0);
        for (int a = 0; a < nn; ++a)
          for (int q = 0; q < per_node; ++q)
            out[static_cast<std::size_t>(q)] +=
                n[static_cast<std::size_t>(a)] * table[static_cast<std::size_t>(rows[static_cast<std::size_t>(a)] * per_node + q)];
        return out;
      };
      const std::vector<double> sk = interpolate(stress, c.stress);
      const std::vector<double> ek = interpolate(strain, c.strain);
      const std::vector<double> vk = interpolate(voids, 1);
      const std::vector<double> fk = interpolate(defgrad, c.defgrad);
      const std::vector<double> qk = interpolate(statev, c.statevs);
      // Both copies of the point are set, so neither keeps a state from before the reading.
      // Stress, strain and state variables take the lengths given by the information file.
      for (integration_point_obj* p : {&el.ip[static_cast<std::size_t>(k)], &el.ip_conv[static_cast<std::size_t>(k)]}) {
        p->stress = sk;
        p->strain = ek;
        p->void_ratio = vk[0];
        // The components come row by row: i = 5 goes to row 1, column 2, which is F23. With fewer
        // than nine components the rest of the tensor stays as it was.
        for (std::size_t i = 0; i < 9 && i < fk.size(); ++i) p->defgrad[i / 3][i % 3] = fk[i];
        p->statev = qk;
      }
    }
  }
  // Advances by NumNodes from the file, which has to equal the part's node count in the model;
  // otherwise the identifiers of the next part would meet the wrong nodes.
  node_offset += c.nodes;
  element_start += n_elements;
}

// The file `name` with `text`; stops the run when it cannot be written completely.
void write_text(const std::string& name, const std::string& text) {
  // A stream that has failed stays failed, so the one test at the end covers opening, writing and
  // flushing. The flush has to come before it, because a write error may show only when the buffer
  // is emptied.
  std::ofstream out(name, std::ios::trunc);
  if (out) out << text;
  if (out) out.flush();
  if (!out) report_error("The particle-method exchange file " + name + " could not be written.");
}

// One number of a table: all the digits a double holds.
std::string value_text(double x) { return ff::E(x, 25, 16); }

// Nodal means of a point field of the part's elements: per element the mean over its points of
// each component (the components a point has), then per node the mean over the elements at the
// node that have the component. `values` gives a point's vector.
template <class F>
std::vector<double> nodal_means(int node_offset, int n_nodes, int element_start, int n_elements, int width,
                                F values) {
  std::vector<double> sum(static_cast<std::size_t>(n_nodes * width), 0.0);
  std::vector<int> count(sum.size(), 0);
  std::vector<double> mean(static_cast<std::size_t>(width));
  std::vector<int> have(static_cast<std::size_t>(width));
  for (int e = element_start; e < element_start + n_elements; ++e) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(have.begin(), have.end(), 0);
    for (const integration_point_obj& p : el.ip) {
      const std::vector<double> v = values(p);
      // A point with a shorter vector adds nothing to the components it lacks, and `have` keeps it
      // out of their means.
      for (std::size_t q = 0; q < v.size() && q < mean.size(); ++q) {
        mean[q] += v[q];
        ++have[q];
      }
    }
    for (const int node : el.nodes) {
      // Nodes outside this part's range have no row in its tables and are left out.
      const int row = node - node_offset;
      if (row < 0 || row >= n_nodes) continue;
      for (int q = 0; q < width; ++q) {
        const auto at = static_cast<std::size_t>(row * width + q);
        // An element without this component must not be counted at the node: it would pull the
        // mean towards 0, and the division below would be by zero.
        if (have[static_cast<std::size_t>(q)] == 0) continue;
        sum[at] += mean[static_cast<std::size_t>(q)] / have[static_cast<std::size_t>(q)];
        ++count[at];
      }
    }
  }
  // Each element weighs the same, whatever its size or number of points: element means 2 and 4 at
  // a node give 3. Entries that no element reached stay 0.
  for (std::size_t i = 0; i < sum.size(); ++i)
    if (count[i] > 0) sum[i] /= count[i];
  return sum;
}

// A table file: the header line, then `width` values per node, one node per line.
std::string table_text(const std::string& header, const std::vector<double>& v, int n_nodes, int width) {
  std::string text = header + "\n";
  for (int j = 0; j < n_nodes; ++j) {
    // Values are joined without a separator, so the reading relies on the 25-character fields
    // being wide enough to leave a blank between numbers.
    for (int q = 0; q < width; ++q) text += value_text(v[static_cast<std::size_t>(j * width + q)]);
    text += "\n";
  }
  return text;
}

// Prefix "U" with n = 2 gives "U1, U2". With n = 0 the text is empty, and the table then begins
// with a blank line that read_table skips as the header.
std::string numbered_header(const std::string& prefix, int n) {
  std::string h;
  for (int i = 1; i <= n; ++i) h += (i > 1 ? ", " : "") + prefix + std::to_string(i);
  return h;
}

// The counterpart of read_part: file names, column order and numbering have to change in both
// together. Row j of each table belongs to identifier j + 1, because the nodes are written in
// model order.
void write_part(const part_ty& part, const std::string& dir, int step, double time, int& node_offset,
                int& element_start) {
  const std::string base = dir + "/" + std::string(trim_right(part.name)) + "_pfem";
  const int nd = mdb.ndim;
  const auto n_nodes = static_cast<int>(part.node_labels.size());
  const auto n_elements = static_cast<int>(part.element_labels.size());
  if (node_offset + n_nodes > static_cast<int>(mdb.nodes.size()) ||
      element_start + n_elements > static_cast<int>(element.no.size()))
    report_error("The particle-method exchange of part " + part.name + " addresses more nodes or elements than the "
                 "model has.");

  // Nodal values: identifier (counted from 1 within the part), u, v, a, pore-water and pore-air
  // pressure.
  const soe_ty& s = soe;
  std::string dofs = "ID";
  for (const char* what : {"U", "V", "A"}) dofs += ", " + numbered_header(what, nd);
  dofs += ", PW, PA\n";
  for (int j = 0; j < n_nodes; ++j) {
    const node_ty& n = mdb.nodes[static_cast<std::size_t>(node_offset + j)];
    const auto d = static_cast<std::size_t>(n.first_dof);
    dofs += std::to_string(j + 1);
    for (const std::vector<double>* x : {&s.u, &s.v, &s.a})
      for (int k = 0; k < nd; ++k) dofs += value_text((*x)[d + static_cast<std::size_t>(k)]);
    // A node without the pressure still gets 0.0, since the reader finds values by position and
    // each row must have the same length.
    for (const char* dof : {"PW", "PA"}) dofs += value_text(node_pressure(s.u, node_offset + j, dof, element.no).value_or(0.0));
    dofs += "\n";
  }
  write_text(base + "_dofs.dat", dofs);

  // Reaction forces saved by the last step before this one that saves them.
  const int saving = reaction_saving_step(step);
  if (saving >= 0) {
    // Nodes that no saved record covers are written as 0.
    std::vector<double> rf(static_cast<std::size_t>(n_nodes * nd), 0.0);
    for (const reaction_force_ty& r : cdb.steps[static_cast<std::size_t>(saving)].reaction_forces) {
      if (r.save == 0 || r.set < 0) continue;
      const int dir_index = r.dof.empty() ? -1 : r.dof.back() - '1';
      if (dir_index < 0 || dir_index >= nd) continue;
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(r.set)].members;
      for (std::size_t k = 0; k < members.size(); ++k) {
        const int row = members[k] - node_offset;
        const std::size_t at = k * static_cast<std::size_t>(nd) + static_cast<std::size_t>(dir_index);
        // Passes over set members of other parts and members for which the record holds no value.
        if (row < 0 || row >= n_nodes || at >= r.values.size()) continue;
        // An assignment, not a sum: when two records cover the same node and direction, the later
        // one stands.
        rf[static_cast<std::size_t>(row * nd + dir_index)] = r.values[at];
      }
    }
    write_text(base + "_reaction_force.dat", table_text(numbered_header("RF", nd), rf, n_nodes, nd));
  }

  // Point fields of the part's elements as nodal means.
  int n_stress = 0, n_strain = 0, n_statev = 0;
  // Each table is as wide as the longest vector among the part's points: with points of 4 and of 6
  // stress components it has 6 columns, and a node that only the shorter ones reach gets 0 in the
  // last two.
  for (int e = element_start; e < element_start + n_elements; ++e)
    for (const integration_point_obj& p : element.no[static_cast<std::size_t>(e)].ip) {
      n_stress = std::max(n_stress, static_cast<int>(p.stress.size()));
      n_strain = std::max(n_strain, static_cast<int>(p.strain.size()));
      n_statev = std::max(n_statev, static_cast<int>(p.statev.size()));
    }
  // Being constexpr, it can be used inside the lambda for the deformation gradient, which has no
  // capture.
  constexpr int n_defgrad = 9;
  auto field = [&](int width, auto values) {
    return nodal_means(node_offset, n_nodes, element_start, n_elements, width, values);
  };
  const std::vector<double> stress = field(n_stress, [](const integration_point_obj& p) { return p.stress; });
  const std::vector<double> strain = field(n_strain, [](const integration_point_obj& p) { return p.strain; });
  const std::vector<double> voids =
      field(1, [](const integration_point_obj& p) { return std::vector<double>{p.void_ratio}; });
  const std::vector<double> defgrad = field(n_defgrad, [](const integration_point_obj& p) {
    std::vector<double> f(n_defgrad);
    // The same row-by-row order in which read_part stores the components: i = 3 is row 1, column
    // 0, or F21.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = p.defgrad[i / 3][i % 3];
    return f;
  });
  const std::vector<double> statev = field(n_statev, [](const integration_point_obj& p) { return p.statev; });
  write_text(base + "_stress.dat", table_text(numbered_header("S", n_stress), stress, n_nodes, n_stress));
  write_text(base + "_strain.dat", table_text(numbered_header("E", n_strain), strain, n_nodes, n_strain));
  write_text(base + "_void_ratio.dat", table_text("VOID_RATIO", voids, n_nodes, 1));
  write_text(base + "_defo_gradient.dat",
             table_text("F11, F12, F13, F21, F22, F23, F31, F32, F33", defgrad, n_nodes, n_defgrad));
  write_text(base + "_statevs.dat", table_text(numbered_header("SDV", n_statev), statev, n_nodes, n_statev));

  // The counts last: a complete information file marks a complete set.
  write_text(base + "_info.dat", "Total Time: " + value_text(time) + "\nNumNodes: " + std::to_string(n_nodes) +
                                     "\nNumDofs: " + std::to_string(3 * nd + 2) + "\nNumStress: " +
                                     std::to_string(n_stress) + "\nNumStrain: " + std::to_string(n_strain) +
                                     "\nNumDefoGradient: " + std::to_string(n_defgrad) + "\nNumStatevs: " +
                                     std::to_string(n_statev) + "\nNumReactionForce: " +
                                     std::to_string(saving >= 0 ? nd : 0) + "\n");
  // The same number that was just written as NumNodes, so the reader's offsets move in step with
  // these.
  node_offset += n_nodes;
  element_start += n_elements;
}

}  // namespace

// The parts are written one after another, so when a later one stops the run, the files of the
// earlier ones are already on disk.
void pfem_write_results(int step, const std::string& dir, double time) {
  if (mdb.parts.empty())
    report_error("*PFEMWRITE writes the particle-method exchange files part by part, but the model defines no *PART.");
  int node_offset = 0;
  int element_start = 0;
  for (const part_ty& part : mdb.parts) write_part(part, dir, step, time, node_offset, element_start);
}

// Overwrites the global state in place, without a way back: an error midway ends the run. The
// dynamic forces come last and from the restart set, as the exchange tables do not hold them.
void pfem_read_results(int step, const std::string& dir) {
  if (mdb.parts.empty())
    report_error("*PFEMREAD reads the particle-method exchange files part by part, but the model defines no *PART.");
  pfem_counts counts;
  int node_offset = 0;
  int element_start = 0;
  for (const part_ty& part : mdb.parts) read_part(part, dir, step, counts, node_offset, element_start);
  std::fill(soe.rhs_old.begin(), soe.rhs_old.end(), 0.0);
  const std::string name = restart_file_name(dir, "F_DYN", 0, step, restart.restart_submodel != 0);
  const std::vector<double> v = restart_read_values(name);
  // The file holds one value per degree of freedom of the whole system, not of a part. A set of
  // another size stops the run before f_dyn0 is replaced.
  if (v.size() != static_cast<std::size_t>(soe.ndof))
    report_error("The restart file " + name + " holds " + std::to_string(v.size()) + " values; " +
                 std::to_string(soe.ndof) + " are expected for the dynamic forces.");
  soe.f_dyn0 = v;
}

}  // namespace radide
