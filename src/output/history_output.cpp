// History tables: set-up of the files, their title lines, element values and the rows.
#include "output/history_output.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "contacts/contact_output_reach.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "fem/kinematics.h"
#include "fem/shape_functions.h"
#include "initial/initial_state.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/file_failure.h"
#include "tools/fformat.h"
#include "tools/shell_commands.h"
#include "tools/strings.h"

namespace radide {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t title_width = 500;
// Width of each field in both title lines of integration-point files. It equals the 15 that
// history_ip_time_field and history_value_field pass to ff::E, so that titles stand over their
// numbers.
constexpr std::size_t ip_field_width = 15;
// Files the run keeps open besides the history files (report, logs, result files, libraries).
constexpr long reserved_open_files = 64;

// The three families of history files. The kind picks the request list, the infix in the file
// name, and whether set members are positions in mdb.nodes or in element.no.
enum class history_kind { node, element, ip };

// Keeps files of equally named sets and equal labels apart: set TOP with label 12 gives
// TOP_node_12.dat, TOP_element_12.dat or TOP_ip_12.dat.
std::string_view infix(history_kind k) {
  return k == history_kind::node ? "_node_" : k == history_kind::element ? "_element_" : "_ip_";
}

const std::vector<output_set_ty>& requests(const output_field_ty& o, history_kind k) {
  return k == history_kind::node ? o.nset : k == history_kind::element ? o.elset : o.ip;
}

bool has_requests(const output_field_ty& o, history_kind k) {
  return k == history_kind::node ? o.nodes != 0 : k == history_kind::element ? o.elements != 0 : o.integration_points != 0;
}

// Looks up the set by the index stored in the request: node requests use mdb.nsets, element and
// integration-point requests mdb.elsets. An index outside the table is reported before it is used
// as a subscript.
const set_ty& request_set(const output_set_ty& r, history_kind k) {
  const auto& sets = k == history_kind::node ? mdb.nsets : mdb.elsets;
  if (r.set < 0 || r.set >= static_cast<int>(sets.size()))
    report_error("The set " + r.name + " of a history output request (*OUTPUT, PRINT) is not defined.");
  return sets[static_cast<std::size_t>(r.set)];
}

int member_label(int position, history_kind k) {
  return k == history_kind::node ? mdb.nodes[static_cast<std::size_t>(position)].label
                                 : element.no[static_cast<std::size_t>(position)].label;
}

// The name is the only key between set-up and rows: create_files stores it and write_results
// builds it again for history_files::find, so both must go through this function.
std::string file_name(const std::string& directory, const set_ty& set, int position, history_kind k) {
  return directory + "/" + std::string(trim_right(set.name)) + std::string(infix(k)) +
         integer4_to_string(member_label(position, k)) + ".dat";
}

// Whether `variables` holds `key` (trailing blanks ignored).
bool listed(const std::vector<std::string>& variables, std::string_view key) {
  return std::any_of(variables.begin(), variables.end(), [key](const std::string& v) { return trim_right(v) == key; });
}

// Whether the row of the element (position) is left out: its request names an element variable
// that the element sets only in its first increment, and the results of increment 0 are written.
bool row_unknown_at_start(const std::vector<std::string>& v, int position);

// Element variables of the element's type; the library marks a type without any by "EMPTY".
std::span<const std::string> element_variable_names(const element_type_ty& t) {
  if (t.svars_names.size() == 1 && trim_right(t.svars_names.front()) == "EMPTY") return {};
  return t.svars_names;
}

// A named variable of an element: an element variable of its type (kind 0, index in svars) or
// a state variable of its material's model (kind 1, index in statev; SDV<n> for user materials),
// found as field output finds them; kind -1 for neither.
struct named_variable {
  int kind = -1;
  int index = -1;
};

named_variable find_named_variable(const element_base_ty& el, std::string_view name) {
  // The element's own variables are searched first, so a name found in both lists yields the
  // element variable.
  const int k = get_label_from_name(element_variable_names(element_type_of(el.itype)), name);
  if (k >= 0) return {0, k};
  const int j = statev_position(el, name);
  if (j >= 0) return {1, j};
  return {};
}

// Callers must drop kind -1 first, because its index -1 would pass the size test below. An index
// beyond the end of the stored vector gives 0 instead of being left out, which keeps the columns
// in step with the titles.
double named_value(const integration_point_obj& p, named_variable v) {
  const std::vector<double>& src = v.kind == 0 ? p.svars : p.statev;
  return v.index < static_cast<int>(src.size()) ? src[static_cast<std::size_t>(v.index)] : 0.0;
}

// A Voigt vector as a block of 6 (zeros after the vector's components).
void append_block6(std::vector<double>& out, const std::vector<double>& v, int ntens) {
  // Six entries whatever ntens is, because the title lines list six components: ntens = 4 gives
  // four values and two zeros.
  for (int i = 0; i < 6; ++i)
    out.push_back(i < ntens && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0);
}

// Node positions of an element (ndim per node), updated by the displacements when asked.
std::vector<double> element_node_positions(const element_base_ty& el, bool updated) {
  const int nd = mdb.ndim;
  std::vector<double> x(static_cast<std::size_t>(el.nodes.size()) * nd);
  for (std::size_t k = 0; k < el.nodes.size(); ++k) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(el.nodes[k])];
    for (int i = 0; i < nd; ++i) {
      double c = node.coords[static_cast<std::size_t>(i)];
      // Displacement i is read at first_dof + i, so the displacements must be the node's first
      // degrees of freedom, in axis order.
      if (updated) c += soe.u0[static_cast<std::size_t>(node.first_dof + i)];
      x[k * nd + i] = c;
    }
  }
  return x;
}

// Integration-point positions, three per point (the third 0 in 2D).
void append_ip_positions(std::vector<double>& out, const element_base_ty& el, bool updated) {
  const element_type_ty& t = element_type_of(el.itype);
  const int nd = mdb.ndim;
  const std::vector<double> x = element_node_positions(el, updated);
  std::vector<double> pos(static_cast<std::size_t>(t.ngp) * nd);
  fem::integration_point_position(pos, x, t.nnodes, t.ngp, nd, t.shape);
  // pos is packed with nd values per point, but the output has three in 2D too, as the titles name
  // three axes. ip_values relies on this when it reads entry 3 * p + i.
  for (int p = 0; p < t.ngp; ++p)
    for (int i = 0; i < 3; ++i) out.push_back(i < nd ? pos[static_cast<std::size_t>(p * nd + i)] : 0.0);
}

// Whether the element's points hold the vector `member` (the phantom stresses exist only for
// materials with phantom elasticity or viscosity).
bool holds(const element_base_ty& el, std::vector<double> integration_point_obj::*member) {
  // Looks at the first integration point only and takes it as representative of the others. The
  // title and value functions share this test, so titles and columns appear or vanish together.
  return !el.ip_conv.empty() && !(el.ip_conv.front().*member).empty();
}

// Whether the element (position) has a void ratio to write under VOID.
bool writes_void(const std::vector<std::string>& v, int element_position) {
  return listed(v, "VOID") && initial_void_ratio_given(element_position);
}

std::array<double, 6> hencky(const integration_point_obj& p, int ntens) {
  std::array<double, 6> e{};
  fem::get_strain_hencky(p.defgrad, ntens, std::span<double>(e.data(), static_cast<std::size_t>(ntens)));
  return e;
}

bool row_unknown_at_start(const std::vector<std::string>& v, int position) {
  if (!vtk_element_variable_unknown_at_start(position)) return false;
  const element_base_ty& el = element.no[static_cast<std::size_t>(position)];
  // The whole row is dropped, not just one column: a single element variable (kind 0) in the
  // request is enough, while state variables of the material (kind 1) do not count.
  return std::any_of(v.begin(), v.end(), [&](const std::string& n) { return find_named_variable(el, trim_right(n)).kind == 0; });
}

// ---- Title lines.

// A title line of node and element files: pieces appended to the line without its trailing
// blanks, the whole padded to at least 500 characters. A longer line is kept whole, so that
// every column has its title.
struct title_line {
  std::string text = "    Time";
  // Blanks are counted from the last non-blank character. 13 blanks plus "U1", 12 plus "RF1" and
  // 10 plus "FDYN1" each take 15 characters, the width of one value field.
  void add(int blanks, std::string_view title) {
    text = std::string(trim_right(text)) + std::string(static_cast<std::size_t>(blanks), ' ') + std::string(title);
  }
  std::string finish() const {
    std::string s = text;
    if (s.size() < title_width) s.resize(title_width, ' ');
    return s;
  }
};

void write_line(std::FILE* unit, const std::string& text) {
  std::fputs(text.c_str(), unit);
  std::fputc('\n', unit);
  // Handing each line to the system at once lets the table be read during the run and keeps
  // finished rows if the program ends abnormally.
  std::fflush(unit);
}

// Whether the node file of `position` has the columns of `key`: the pressures where the node
// has them or its elements interpolate them (the mid-side nodes of mixed-order elements), the
// reactions and dynamic forces where it has displacements. Other keys: true (a
// connector force is 0 at a node no connector holds, said once by warn_nodes_without_connector).
bool node_key_available(std::string_view key, int position) {
  const node_ty& node = mdb.nodes[static_cast<std::size_t>(position)];
  if (key == "PW" || key == "PA") return node_pressure(soe.u0, position, key, element.no).has_value();
  // node_values subscripts rhs and f_dyn with this number, so a negative one must be ruled out
  // here first.
  if (key == "RF" || key == "FDYN") return node_get_global_dof(node, "U1") >= 0;
  return true;
}

void node_header(std::FILE* unit, const output_set_ty& request, int position) {
  const std::vector<std::string>& v = request.variables;
  // Hides the function of the same name: here a key counts only if this node can supply it.
  // node_values uses the plain function just for keys that node_key_available grants to every
  // node, so titles and values follow the same choice.
  const auto listed = [&](std::string_view key) {
    return radide::listed(v, key) && node_key_available(key, position);
  };
  title_line t;
  auto three = [&](int b, std::string_view a, std::string_view c, std::string_view d, int b3) {
    t.add(b, a);
    t.add(b, c);
    t.add(b3, d);
  };
  // The order of these blocks is the column order of the file; node_values must append its values
  // in the same order.
  if (listed("COORDS")) three(13, "X1", "X2", "X3", 10);
  if (listed("U")) three(13, "U1", "U2", "U3", 13);
  if (listed("V")) three(13, "V1", "V2", "V3", 13);
  if (listed("A")) three(13, "A1", "A2", "A3", 13);
  if (listed("PW")) t.add(13, "Pw");
  if (listed("PA")) t.add(13, "Pa");
  if (listed("RF")) three(12, "RF1", "RF2", "RF3", 12);
  if (listed("FDYN")) three(10, "FDYN1", "FDYN2", "FDYN3", 10);
  if (listed("CONTACT")) {
    // Matches the 1 + ndim stress components of node_values: three titles in 2D, four in 3D.
    if (mdb.ndim == 2) {
      t.add(5, "Normal stress");
      t.add(3, "Tang stress x");
      t.add(2, "Tang stress y");
    } else {
      t.add(8, "Normal stress");
      t.add(3, "Tang stress x");
      t.add(3, "Tang stress y");
      t.add(3, "Tang stress z");
    }
    if (mdb.n_fluid_interactions > 0) t.add(2, "Normal water stress");
  }
  if (listed("CONTACT_SDV")) {
    // Titles, each with the number of blanks in front of it. The first thirteen match the first
    // list in contact_sdv_values, the last six the values it adds for the high-cycle laws.
    static constexpr std::pair<int, std::string_view> sdv[] = {
        {2, "Normal stress"}, {3, "|_ stress"},    {7, ". stress"}, {8, "C. void"},      {8, "C. h_12"},
        {12, "d_s"},          {8, "error"},        {7, "Normal strain"}, {5, "|_strain"}, {6, ". strain"},
        {7, "gamma_1"},       {9, "gamma_2"},      {5, "No. of iter."},  {4, "(strain ampl)"}, {6, "(g_A)"},
        {11, "(fp)"},         {7, "(fampl)"},      {11, "(fe)"},    {11, "(fy)"}};
    for (const auto& [b, s] : sdv) t.add(b, s);
  }
  if (listed("CON_F")) t.add(6, "Connector force");
  write_line(unit, t.finish());
}

void element_header(std::FILE* unit, const std::vector<std::string>& v, int position) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(position)];
  const int ng = element_type_of(el.itype).ngp;
  title_line t;
  // Number of columns titled so far. While it is 0, the blocks below that test it put a wider gap
  // after "Time" than they put between two columns.
  int c = 0;
  // A group of six or nine titles whose first three depend on whether a group came before.
  auto group = [&](std::initializer_list<std::string_view> names, int first_blanks, int first_rest) {
    // c is raised only after the loop, so all names of the group see the same value. After another
    // column each name gets 7 blanks: 7 plus "STRESS11" is 15 characters, one value field.
    int i = 0;
    for (const std::string_view n : names) {
      const int b = i == 0 ? (c == 0 ? first_blanks : 7) : (i < 3 ? (c == 0 ? first_rest : 7) : 7);
      t.add(b, n);
      ++i;
    }
    c += static_cast<int>(names.size());
  };
  // A block given per integration point: its titles for point 1, then point 2, ..., each
  // followed by "-IP" and the point's number.
  auto per_point = [&](std::initializer_list<std::string_view> names) {
    for (int p = 1; p <= ng; ++p)
      for (const std::string_view n : names) {
        t.add(c == 0 ? 12 : 7, std::string(n) + "-IP" + integer4_to_string(p));
        ++c;
      }
  };
  // print_get_output_array_element tests the keys in this same order; a block moved here must be
  // moved there too.
  if (listed(v, "COORDS_IGP")) per_point({"X1", "X2", "X3"});
  if (listed(v, "COORDS_IGP_UPD")) per_point({"X1_UPD", "X2_UPD", "X3_UPD"});
  if (listed(v, "COORDS")) {
    t.add(c == 0 ? 12 : 7, "X1");
    t.add(13, "X2");
    t.add(13, "X3");
    c += 3;
  }
  if (listed(v, "COORDS_UPD")) group({"X1_UPD", "X2_UPD", "X3_UPD"}, 12, 7);
  if (listed(v, "S_IGP")) per_point({"STRESS11", "STRESS22", "STRESS33", "STRESS12", "STRESS13", "STRESS23"});
  if (listed(v, "S")) group({"STRESS11", "STRESS22", "STRESS33", "STRESS12", "STRESS13", "STRESS23"}, 12, 7);
  if (listed(v, "E")) group({"STRAIN11", "STRAIN22", "STRAIN33", "STRAIN12", "STRAIN13", "STRAIN23"}, 13, 7);
  if (listed(v, "STRAIN-HENCKY"))
    group({"STRAIN_HENCKY11", "STRAIN_HENCKY22", "STRAIN_HENCKY33", "STRAIN_HENCKY12", "STRAIN_HENCKY13",
           "STRAIN_HENCKY23"},
          13, 8);
  if (listed(v, "F")) group({"F11", "F12", "F13", "F21", "F22", "F23", "F31", "F32", "F33"}, 13, 7);
  if (writes_void(v, position)) {
    t.add(6, "VOID");
    ++c;
  }
  if (listed(v, "PHANTOM-ELASTICITY") && holds(el, &integration_point_obj::stress_phantom))
    group({"STRESS-EL11", "STRESS-EL22", "STRESS-EL33", "STRESS-EL12", "STRESS-EL13", "STRESS-EL23"}, 12, 7);
  if (listed(v, "PHANTOM-VISCOSITY") && holds(el, &integration_point_obj::stress_viscous))
    group({"STRESS-VIS11", "STRESS-VIS22", "STRESS-VIS33", "STRESS-VIS12", "STRESS-VIS13", "STRESS-VIS23"}, 12, 7);
  // The request decides the order of these columns. Only names known to the element's type or
  // material get one, so files of the same set can differ in their columns.
  for (const std::string& name : v)
    if (find_named_variable(el, trim_right(name)).kind >= 0) t.add(8, trim_right(name));
  write_line(unit, t.finish());
}

// Integration-point files always begin with the reference positions of the points; the
// updated positions follow them when the request asks for them by either name.
bool ip_updated_positions(const std::vector<std::string>& v) {
  return listed(v, "COORDS_UPD") || listed(v, "COORDS_IGP_UPD");
}

// Cuts or pads to exactly 15 characters. "STRAIN_HENCKY11" just fits, with no blank left before
// the next title.
std::string ip_field(std::string_view text) {
  std::string s(text.substr(0, std::min(text.size(), ip_field_width)));
  s.resize(ip_field_width, ' ');
  return s;
}

void ip_header(std::FILE* unit, const std::vector<std::string>& v, int position) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(position)];
  // Titles of a single point, repeated for each point at the end. ip_values appends its values in
  // this order.
  std::vector<std::string> titles{"x1", "x2", "x3"};
  auto add = [&](std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names) titles.emplace_back(n);
  };
  if (ip_updated_positions(v)) add({"x1_upd", "x2_upd", "x3_upd"});
  // S and S_IGP mean the same here, because each point has its own columns; element files average
  // S and list S_IGP point by point.
  if (listed(v, "S") || listed(v, "S_IGP")) add({"STRESS11", "STRESS22", "STRESS33", "STRESS12", "STRESS13", "STRESS23"});
  if (listed(v, "E")) add({"STRAIN11", "STRAIN22", "STRAIN33", "STRAIN12", "STRAIN13", "STRAIN23"});
  if (listed(v, "STRAIN-HENCKY"))
    add({"STRAIN_HENCKY11", "STRAIN_HENCKY22", "STRAIN_HENCKY33", "STRAIN_HENCKY12", "STRAIN_HENCKY13",
         "STRAIN_HENCKY23"});
  if (listed(v, "F")) add({"F11", "F12", "F13", "F21", "F22", "F23", "F31", "F32", "F33"});
  if (writes_void(v, position)) add({"VOID"});
  if (listed(v, "PHANTOM-ELASTICITY") && holds(el, &integration_point_obj::stress_phantom))
    add({"STRESS-EL11", "STRESS-EL22", "STRESS-EL33", "STRESS-EL12", "STRESS-EL13", "STRESS-EL23"});
  if (listed(v, "PHANTOM-VISCOSITY") && holds(el, &integration_point_obj::stress_viscous))
    add({"STRESS-VIS11", "STRESS-VIS22", "STRESS-VIS33", "STRESS-VIS12", "STRESS-VIS13", "STRESS-VIS23"});
  for (const std::string& name : v)
    if (find_named_variable(el, trim_right(name)).kind >= 0) titles.emplace_back(trim_right(name));
  const int g = element_type_of(el.itype).ngp;
  std::string line1 = ip_field("");
  std::string line2 = ip_field("Time");
  // The first line carries the point number over each column, the second the quantity. With 4
  // points, three positions and six stresses each line has 1 + 4 * 9 = 37 fields, or 555
  // characters.
  for (int k = 1; k <= g; ++k)
    for (const std::string& title : titles) {
      line1 += ip_field("IP-" + integer4_to_string(k));
      line2 += ip_field(title);
    }
  std::fputs(line1.c_str(), unit);
  std::fputc('\n', unit);
  write_line(unit, line2);
}

// ---- Rows.

void write_row(std::FILE* unit, const std::string& time_field, const std::vector<double>& values) {
  std::string line = time_field;
  for (const double x : values) line += history_value_field(x);
  write_line(unit, line);
}

// Rows are flushed as they are written: a row the disk did not take stops the run, naming the file.
void flush_or_stop(std::FILE* f, const std::string& name) {
  // errno is cleared so that an old value is not reported as the cause. ferror stays set once a
  // write has failed, so it also catches a failure in the flush inside write_line.
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f) != 0) file_failure("The history output file", name, "written", errno);
}

std::FILE* row_file(const history_files& files, const std::string& name) {
  // Files are opened only by create_files. Null therefore means a request that the set-up did not
  // see, or a file that close_files has already closed.
  std::FILE* f = files.find(name);
  if (f == nullptr) report_error("The history output file " + name + " was not created at the start of the run.");
  return f;
}


// The 13 state values of a soil-interface contact node (converged state variables X, numbered
// from 1 below; o the interaction's void-ratio position), and 6 more for the high-cycle laws.
void contact_sdv_values(const contact_node_obj& cn, const surface_pairing_obj& pairing, int label,
                        std::vector<double>& out) {
  const std::vector<double>& x = cn.statev_conv;
  // The stresses are read at numbers 8, 9 and 10, so a shorter vector cannot supply them. This is
  // an error, unlike a node without a contact record, which node_values passes over.
  if (x.size() < 10)
    report_error("Output variable CONTACT_SDV is not available for node " + integer4_to_string(label) + ".");
  // The pairing knows its interaction by name. The first match is used, and inter stays null if
  // none matches, so it is tested before each use.
  const interaction_obj* inter = nullptr;
  for (const interaction_obj& i : contact.interactions)
    if (i.name == pairing.interaction) {
      inter = &i;
      break;
    }
  // 1-based positions; the void-ratio position o is kept 0-based in the interaction.
  const int o = inter != nullptr && inter->void_ratio_index >= 0 ? inter->void_ratio_index + 1 : 0;
  // Reads by the 1-based numbers of the lists below and gives 0 for a number outside the vector,
  // so that each listed number yields one column.
  auto X = [&x](int k) { return k >= 1 && static_cast<std::size_t>(k) <= x.size() ? x[static_cast<std::size_t>(k - 1)] : 0.0; };
  // The order follows the titles in node_header: number 10 stands under "Normal stress", 8 and 9
  // under the next two, and 18 under "error".
  for (const int k : {10, 8, 9, o, o + 4, 11, 18, 12, 13, 14, 15, 17, 19}) out.push_back(X(k));
  if (inter != nullptr && inter->friction != 0) {
    const contact_law_kind law = contact_law_kind_of(*inter);
    if (law == contact_law_kind::hca_hypoplasticity_radide || law == contact_law_kind::hca_hypoplasticity_radide_div)
      for (const int k : {o + 99, o + 101, o + 103, o + 100, o + 104, o + 102}) out.push_back(X(k));
  }
}

// The force of the connector of `step` that holds node `position` (either node of its pair):
// stiffness x relative displacement + damping x relative velocity, none when no connector of
// the step holds the node.
std::optional<double> connector_force(const step_ty& step, const soe_ty& s, int position) {
  for (const connector_element_ty& c : step.connectors)
    for (const int set : c.sets) {
      const std::vector<int>& members = mdb.nsets[static_cast<std::size_t>(set)].members;
      const auto it = std::find(members.begin(), members.end(), position);
      // The member's place in its set is also the index of its term, so the order of the set's
      // members decides which nodes are paired. The first connector that fits is used, even if a
      // later one holds the node too.
      const auto m = static_cast<std::size_t>(it - members.begin());
      if (it == members.end() || m >= c.terms.size() || c.terms[m].dofs.size() < 2) continue;
      const auto g1 = static_cast<std::size_t>(c.terms[m].dofs[0]);
      const auto g2 = static_cast<std::size_t>(c.terms[m].dofs[1]);
      // The difference is first minus second whichever node was asked for, so both nodes show the
      // same sign. With stiffness 100, damping 5, displacements 0.02 and 0.01 and velocities 0.3
      // and 0.1 the force is 1 + 1 = 2.
      return c.stiffness * (s.u0[g1] - s.u0[g2]) + c.damping * (s.v0[g1] - s.v0[g2]);
    }
  return std::nullopt;
}

// Nodes of a CON_F request that no connector of the step holds: their column holds 0, said once
// per step and set.
void warn_nodes_without_connector(const step_ty& step, const output_set_ty& request, const set_ty& set,
                                  std::vector<std::pair<const step_ty*, int>>& warned) {
  if (!listed(request.variables, "CON_F")) return;
  const std::pair<const step_ty*, int> key{&step, request.set};
  if (std::find(warned.begin(), warned.end(), key) != warned.end()) return;
  // The key is stored before the nodes are checked, so a set without gaps is not searched again at
  // the next output of the step.
  warned.push_back(key);
  std::string labels;
  int count = 0;
  for (const int m : set.members) {
    if (connector_force(step, soe, m)) continue;
    // At most ten labels are collected while the count goes on: 12 free nodes give ten labels
    // followed by ", ..." and the number 12.
    if (++count <= 10) labels += (labels.empty() ? "" : ", ") + std::to_string(mdb.nodes[static_cast<std::size_t>(m)].label);
  }
  if (count == 0) return;
  report_warning("CON_F is requested for node set " + std::string(trim_right(set.name)) + " in step " +
                 std::string(trim_right(step.name)) + ", but " + std::to_string(count) +
                 (count == 1 ? " of its nodes belongs" : " of its nodes belong") +
                 " to no *CONNECTOR ELEMENT of the step (" + labels + (count > 10 ? ", ..." : "") +
                 "): their connector force is written as 0.");
}

// `prescribed`: per node and displacement component, whether the step prescribes it (the
// reaction forces are shown there, zero elsewhere, as in the result files).
std::vector<double> node_values(const step_ty& step, const output_set_ty& request, int position,
                                const std::vector<char>& prescribed) {
  const std::vector<std::string>& v = request.variables;
  const node_ty& node = mdb.nodes[static_cast<std::size_t>(position)];
  const soe_ty& s = soe;
  const int nd = mdb.ndim;
  std::vector<double> out;
  auto three = [&](auto value_at) {
    for (int i = 0; i < 3; ++i) out.push_back(i < nd ? value_at(i) : 0.0);
  };
  const auto d = static_cast<std::size_t>(node.first_dof);
  if (listed(v, "COORDS")) three([&](int i) { return node.coords[static_cast<std::size_t>(i)]; });
  if (listed(v, "U")) three([&](int i) { return s.u0[d + i]; });
  if (listed(v, "V")) three([&](int i) { return s.velocity_at_solution_time(d + static_cast<std::size_t>(i), true); });
  if (listed(v, "A")) three([&](int i) { return s.a0[d + i]; });
  // A node without the degrees of freedom of a key has no such columns (the set-up warned).
  const auto has = [&](std::string_view key) { return listed(v, key) && node_key_available(key, position); };
  for (const std::string_view key : {"PW", "PA"})
    if (has(key)) out.push_back(node_pressure(s.u0, position, key, element.no).value_or(0.0));
  if (has("RF")) {
    const auto r = static_cast<std::size_t>(node_get_global_dof(node, "U1"));
    // prescribed holds three flags per node whatever ndim is, so position 5 starts at entry 15.
    // Entries beyond the table count as not prescribed.
    const auto p = static_cast<std::size_t>(position) * 3;
    three([&](int i) { return p + i < prescribed.size() && prescribed[p + i] != 0 ? s.rhs[r + i] : 0.0; });
  }
  if (has("FDYN")) {
    const auto r = static_cast<std::size_t>(node_get_global_dof(node, "U1"));
    three([&](int i) { return s.f_dyn[r + i] + s.f_dyn0[r + i]; });
  }
  for (const std::string_view key : {"CONTACT", "CONTACT_SDV"}) {
    if (!listed(v, key)) continue;
    // With no contact pair in the model the request itself is an error. With pairs present, a node
    // that belongs to none gives a warning for CONTACT and is passed over silently for
    // CONTACT_SDV.
    if (mdb.n_contact_pairs == 0)
      report_error("Output variable " + std::string(key) +
                   " is not available if no contacts are used. Check output print definition in step " +
                   std::string(trim_right(step.name)));
    const contact_node_ref found = find_contact_node_of(position);
    if (found.node == nullptr) {
      if (key == "CONTACT")
        report_warning("Output variable CONTACT is not available for node " + integer4_to_string(node.label) + ".");
      continue;
    }
    const contact_node_obj& cn = *found.node;
    if (key == "CONTACT") {
      // A node that nothing presses writes zeros in place of its stresses, and a water value under
      // the same condition as a pressed node, so both branches give equally long rows.
      if (!contact_node_shows_stress({mdb, element, lib, contact}, found, position, s.u0)) {
        // A node of the second surface beyond the first surface's faces: nothing presses it.
        out.insert(out.end(), static_cast<std::size_t>(1 + nd), 0.0);
        if (found.surface->has_water_dofs != 0 && !cn.stress_water_conv.empty()) out.push_back(0.0);
        continue;
      }
      for (int c = 0; c <= nd; ++c) out.push_back(contact_node_result_stress(cn, static_cast<std::size_t>(c)));
      if (found.surface->has_water_dofs != 0 && !cn.stress_water_conv.empty()) out.push_back(cn.stress_water_conv[0]);
      continue;
    }
    contact_sdv_values(cn, *found.pairing, node.label, out);
  }
  if (has("CON_F")) out.push_back(connector_force(step, s, position).value_or(0.0));
  return out;
}

std::vector<double> ip_values(const std::vector<std::string>& v, int position) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(position)];
  const element_type_ty& t = element_type_of(el.itype);
  const int ntens = t.ntens;
  std::vector<double> positions;
  append_ip_positions(positions, el, false);
  const bool upd = ip_updated_positions(v);
  std::vector<double> updated;
  if (upd) append_ip_positions(updated, el, true);
  std::vector<named_variable> named;
  for (const std::string& name : v) {
    // Names are resolved once per element instead of at each point; those found nowhere drop out
    // here as they do in ip_header.
    const named_variable n = find_named_variable(el, trim_right(name));
    if (n.kind >= 0) named.push_back(n);
  }
  // These flags are the conditions ip_header tests, evaluated once for all points. The appends
  // below follow its title order and must change with it.
  const bool s = listed(v, "S") || listed(v, "S_IGP"), e = listed(v, "E"), h = listed(v, "STRAIN-HENCKY"),
             f = listed(v, "F"), vd = writes_void(v, position), pe = listed(v, "PHANTOM-ELASTICITY") && holds(el, &integration_point_obj::stress_phantom),
             pv = listed(v, "PHANTOM-VISCOSITY") && holds(el, &integration_point_obj::stress_viscous);
  std::vector<double> out;
  for (int p = 0; p < t.ngp; ++p) {
    const integration_point_obj& ip = el.ip_conv[static_cast<std::size_t>(p)];
    for (int i = 0; i < 3; ++i) out.push_back(positions[static_cast<std::size_t>(3 * p + i)]);
    if (upd)
      for (int i = 0; i < 3; ++i) out.push_back(updated[static_cast<std::size_t>(3 * p + i)]);
    if (s) append_block6(out, ip.stress, ntens);
    if (e) append_block6(out, ip.strain, ntens);
    if (h) {
      const std::array<double, 6> x = hencky(ip, ntens);
      out.insert(out.end(), x.begin(), x.end());
    }
    if (f)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.push_back(ip.defgrad[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    if (vd) out.push_back(ip.void_ratio);
    if (pe) append_block6(out, ip.stress_phantom, ntens);
    if (pv) append_block6(out, ip.stress_viscous, ntens);
    for (const named_variable n : named) out.push_back(named_value(ip, n));
  }
  return out;
}

// Every history file the deck's requests need, in the order of steps, requests and members.
std::vector<std::string> planned_files(const std::string& directory, history_kind k) {
  std::vector<std::string> names;
  for (const step_ty& step : cdb.steps) {
    if (!has_requests(step.output.print, k)) continue;
    for (const output_set_ty& r : requests(step.output.print, k)) {
      const set_ty& set = request_set(r, k);
      const std::string_view sn = trim_right(set.name);
      // The set name becomes part of a path, so a slash or two dots could place the file outside
      // the output directory. initialize plans all three kinds first, so this is reported before
      // any history file is opened.
      if (sn.find('/') != std::string_view::npos || sn.find("..") != std::string_view::npos || sn.empty())
        report_error("The set name \"" + std::string(sn) +
                     "\" of a history output request (*OUTPUT, PRINT) cannot be part of a file name: it holds \"/\" "
                     "or \"..\".");
      for (const int m : set.members) {
        std::string name = file_name(directory, set, m, k);
        // Several steps or overlapping requests can name the same file. Duplicates are dropped
        // because the size of the result enters the limit of open files.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      }
    }
  }
  return names;
}

void create_files(history_files& files, const std::vector<std::string>& names, history_kind k,
                  const std::string& directory) {
  for (const step_ty& step : cdb.steps) {
    if (!has_requests(step.output.print, k)) continue;
    for (const output_set_ty& r : requests(step.output.print, k)) {
      const set_ty& set = request_set(r, k);
      for (const int m : set.members) {
        const std::string name = file_name(directory, set, m, k);
        // One file serves all requests for the same set and member; its title line comes from the
        // first of them in the order of steps and requests.
        if (files.find(name) != nullptr) continue;
        errno = 0;
        std::FILE* f = std::fopen(name.c_str(), "w+");
        if (f == nullptr) file_failure("The history output file", name, "created", errno);
        // Name and stream are pushed as a pair, because history_files::find relies on equal
        // indices in both vectors. The stream stays open for the rows.
        files.names.push_back(name);
        files.units.push_back(f);
        const std::string_view word = k == history_kind::node ? "node" : k == history_kind::element ? "element"
                                                                                                   : "integration-point";
        print_write_header(f, r, m, word);
      }
    }
  }
  (void)names;
}

// Names a history request of `kind` knows besides the element and state variables.
bool history_key(std::string_view name, history_kind k) {
  static constexpr std::string_view node_keys[] = {"COORDS", "U",       "V",           "A",    "PW",   "PA",
                                                   "RF",     "FDYN",    "CONTACT",     "CONTACT_SDV", "CON_F"};
  static constexpr std::string_view element_keys[] = {
      "COORDS", "COORDS_UPD", "COORDS_IGP",    "COORDS_IGP_UPD", "S",    "S_IGP",
      "E",      "F",          "STRAIN-HENCKY", "VOID",           "PHANTOM-ELASTICITY", "PHANTOM-VISCOSITY"};
  if (k == history_kind::node) return std::find(std::begin(node_keys), std::end(node_keys), name) != std::end(node_keys);
  return std::find(std::begin(element_keys), std::end(element_keys), name) != std::end(element_keys);
}

// Whether element e (position) has what `key` writes; keys it cannot lack: true.
bool element_key_available(std::string_view key, int e) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  if (key == "VOID") return initial_void_ratio_given(e);
  if (key == "PHANTOM-ELASTICITY") return holds(el, &integration_point_obj::stress_phantom);
  if (key == "PHANTOM-VISCOSITY") return holds(el, &integration_point_obj::stress_viscous);
  return true;
}

}  // namespace

// Checks each variable of each request in two stages: a name that is neither a known key nor
// carried by some element is noted as unknown, and a known key is then tested on every member of
// the set. The messages are returned, not reported, so the caller decides what becomes of them.
std::vector<std::string> history_request_warnings(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const output_field_ty& o = step.output.print;
  const std::string head = "of the *OUTPUT, PRINT request of step " + std::string(trim_right(step.name));
  std::vector<std::string> out;
  for (const history_kind k : {history_kind::node, history_kind::element, history_kind::ip}) {
    if (!has_requests(o, k)) continue;
    const bool nodes = k == history_kind::node;
    for (const output_set_ty& r : requests(o, k)) {
      const set_ty& set = request_set(r, k);
      for (const std::string& name : r.variables) {
        const std::string_view n = trim_right(name);
        if (n.empty()) continue;
        const std::string quoted = "The output variable \"" + std::string(n) + "\" " + head;
        // For nodes only the fixed list counts; for elements a name outside it may still be an
        // element or state variable.
        if (!history_key(n, k) && (nodes || !vtk_element_carries(n))) {
          out.push_back(quoted + (nodes ? " is no history output variable of nodes" : " is no variable of any element of the model") +
                        ": no history file holds it. Check its spelling.");
          continue;
        }
        if (!history_key(n, k)) continue;
        int missing = 0, first = -1;
        for (const int m : set.members) {
          const bool ok = nodes ? node_key_available(n, m) : element_key_available(n, m);
          if (ok) continue;
          // Keeps the first member without the key as the example named in the message, while
          // missing counts them all.
          if (missing++ == 0) first = m;
        }
        if (missing == 0) continue;
        const std::string what = nodes ? " nodes" : " elements";
        std::string why = nodes ? (n == "CON_F" ? ", to which the step connects no connector element"
                                                : ", which have no such degree of freedom")
                                : (n == "VOID" ? ", which have no initial void ratio (*INITIAL CONDITIONS, TYPE=VOIDRATIO)"
                                               : ", whose material has no such stress");
        out.push_back(quoted + " is not available for " + std::to_string(missing) + " of the " +
                      std::to_string(set.members.size()) + what + " of set " + std::string(trim_right(set.name)) +
                      why + " (" + (nodes ? "node " : "element ") + integer4_to_string(member_label(first, k)) +
                      " is one): their history files have no such columns.");
      }
    }
  }
  return out;
}

// Linear search by exact name. A file that close_files has closed gives null just like an unknown
// one, since its stream pointer was cleared.
std::FILE* history_files::find(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return units[i];
  return nullptr;
}

bool history_output_requested() {
  for (const step_ty& step : cdb.steps) {
    const output_field_ty& p = step.output.print;
    if (p.nodes != 0 || p.elements != 0 || p.integration_points != 0) return true;
  }
  return false;
}

std::string history_time_field(double time) { return ff::E(time, 14, 9); }
// Passes 15 where history_time_field passes 14, so that the time takes a field of ip_field_width
// like the columns after it.
std::string history_ip_time_field(double time) { return ff::E(time, 15, 9); }
std::string history_value_field(double value) { return ff::E(value, 15, 6); }

// member is a position, not a label: in mdb.nodes for "node", in element.no for the other two. The
// words must match those create_files passes; any other word writes no title line.
void print_write_header(std::FILE* unit, const output_set_ty& request, int member, std::string_view kind) {
  if (kind == "node") {
    node_header(unit, request, member);
  } else if (kind == "element") {
    element_header(unit, request.variables, member);
  } else if (kind == "integration-point") {
    ip_header(unit, request.variables, member);
  }
}

// Appends the blocks in the title order of element_header. Quantities stored at integration points
// are averaged with equal weight per point, not by volume, while the _IGP keys list every point.
std::vector<double> print_get_output_array_element(const std::vector<std::string>& v, int element_position) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(element_position)];
  const element_type_ty& t = element_type_of(el.itype);
  const int ng = t.ngp;
  const int ntens = t.ntens;
  const std::vector<integration_point_obj>& ips = el.ip_conv;
  std::vector<double> out;
  auto mean_block6 = [&](auto vector_of) {
    std::array<double, 6> m{};
    for (const integration_point_obj& p : ips) {
      const std::vector<double>& x = vector_of(p);
      // Each point adds its share x / ng: stresses 10, 20, 30 and 40 at 4 points give 2.5 + 5 +
      // 7.5 + 10 = 25. Components beyond ntens stay 0.
      for (int i = 0; i < ntens && i < static_cast<int>(x.size()); ++i) m[static_cast<std::size_t>(i)] += x[static_cast<std::size_t>(i)] / ng;
    }
    out.insert(out.end(), m.begin(), m.end());
  };
  if (listed(v, "COORDS_IGP")) append_ip_positions(out, el, false);
  if (listed(v, "COORDS_IGP_UPD")) append_ip_positions(out, el, true);
  // The element centre: the mean of its node positions.
  const auto centre = [&](bool updated) {
    // All nodes weigh the same: x values of 0, 2, 2 and 0 give 4 / 4 = 1. In 2D the third sum is
    // never added to, so the third value is 0.
    const std::vector<double> x = element_node_positions(el, updated);
    const int nd = mdb.ndim;
    const auto nn = static_cast<double>(el.nodes.size());
    for (int i = 0; i < 3; ++i) {
      double c = 0.0;
      if (i < nd)
        for (std::size_t k = 0; k < el.nodes.size(); ++k) c += x[k * nd + i];
      out.push_back(c / nn);
    }
  };
  if (listed(v, "COORDS")) centre(false);
  if (listed(v, "COORDS_UPD")) centre(true);
  if (listed(v, "S_IGP"))
    for (const integration_point_obj& p : ips) append_block6(out, p.stress, ntens);
  if (listed(v, "S")) mean_block6([](const integration_point_obj& p) -> const std::vector<double>& { return p.stress; });
  if (listed(v, "E")) mean_block6([](const integration_point_obj& p) -> const std::vector<double>& { return p.strain; });
  if (listed(v, "STRAIN-HENCKY")) {
    std::array<double, 6> m{};
    for (const integration_point_obj& p : ips) {
      // The strain is evaluated at each point and then averaged. It is not linear in the
      // deformation gradient, so this differs in general from the strain of the mean gradient.
      const std::array<double, 6> x = hencky(p, ntens);
      for (int i = 0; i < 6; ++i) m[static_cast<std::size_t>(i)] += x[static_cast<std::size_t>(i)] / ng;
    }
    out.insert(out.end(), m.begin(), m.end());
  }
  if (listed(v, "F"))
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) {
        double m = 0.0;
        for (const integration_point_obj& p : ips) m += p.defgrad[r][c] / ng;
        out.push_back(m);
      }
  if (writes_void(v, element_position)) {
    double m = 0.0;
    for (const integration_point_obj& p : ips) m += p.void_ratio / ng;
    out.push_back(m);
  }
  if (listed(v, "PHANTOM-ELASTICITY") && holds(el, &integration_point_obj::stress_phantom))
    mean_block6([](const integration_point_obj& p) -> const std::vector<double>& { return p.stress_phantom; });
  if (listed(v, "PHANTOM-VISCOSITY") && holds(el, &integration_point_obj::stress_viscous))
    mean_block6([](const integration_point_obj& p) -> const std::vector<double>& { return p.stress_viscous; });
  for (const std::string& name : v) {
    const named_variable n = find_named_variable(el, trim_right(name));
    if (n.kind < 0) continue;
    double m = 0.0;
    // A point whose vector is too short adds 0 to the sum but still counts in ng.
    for (const integration_point_obj& p : ips) m += named_value(p, n) / ng;
    out.push_back(m);
  }
  return out;
}

void print_obj::initialize(std::string_view job) {
  // A non-empty directory marks that the set-up has run. A second call would delete files the
  // first one still holds open, so it is refused ahead of remove_all.
  if (!directory.empty()) report_error("The history output was set up twice in one run.");
  directory = std::string(job) + "-print-out";
  std::error_code ec;
  // Tables of an earlier run of the same job are deleted, so that none of them remains beside the
  // new ones. The directory is created only if the removal worked, so ec keeps the first error.
  fs::remove_all(directory, ec);
  if (!ec) fs::create_directories(directory, ec);
  if (ec) report_error("The history output directory " + directory + " could not be created: " + ec.message());
  // All names are planned before a file is opened: bad set names are reported first, and the total
  // count is needed for the limit of open files, since every file stays open until close_files.
  const std::vector<std::string> nodes = planned_files(directory, history_kind::node);
  const std::vector<std::string> elements = planned_files(directory, history_kind::element);
  const std::vector<std::string> ips = planned_files(directory, history_kind::ip);
  ensure_open_file_limit(static_cast<long>(nodes.size() + elements.size() + ips.size()) + reserved_open_files);
  create_files(node_files, nodes, history_kind::node, directory);
  create_files(element_files, elements, history_kind::element, directory);
  create_files(ip_files, ips, history_kind::ip, directory);
}

// Needs initialize to have run, as row_file finds only files opened there. The three blocks differ
// in the time field and in the function that supplies the values; due decides for each request
// whether it is written at this time.
void print_obj::write_results(int istep, double time, const std::function<bool(const output_set_ty&)>& due) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const output_field_ty& o = step.output.print;
  if (o.nodes != 0) {
    const std::string tf = history_time_field(time);
    const std::vector<char> prescribed = prescribed_displacements(istep);
    for (const output_set_ty& r : o.nset) {
      if (!due(r)) continue;
      const set_ty& set = request_set(r, history_kind::node);
      warn_nodes_without_connector(step, r, set, connector_warnings);
      for (const int m : set.members) {
        const std::string name = file_name(directory, set, m, history_kind::node);
        std::FILE* f = row_file(node_files, name);
        const std::vector<double> values = node_values(step, r, m, prescribed);
        // An empty list writes no line, so a file whose request yields no value does not fill up
        // with bare times.
        if (!values.empty()) write_row(f, tf, values);
        flush_or_stop(f, name);
      }
    }
  }
  if (o.elements != 0) {
    const std::string tf = history_time_field(time);
    for (const output_set_ty& r : o.elset) {
      if (!due(r)) continue;
      const set_ty& set = request_set(r, history_kind::element);
      for (const int m : set.members) {
        // Leaves this element's table without a line for this time; the other elements of the set
        // still get theirs.
        if (row_unknown_at_start(r.variables, m)) continue;
        const std::string name = file_name(directory, set, m, history_kind::element);
        std::FILE* f = row_file(element_files, name);
        const std::vector<double> values = print_get_output_array_element(r.variables, m);
        if (!values.empty()) write_row(f, tf, values);
        flush_or_stop(f, name);
      }
    }
  }
  if (o.integration_points != 0) {
    const std::string tf = history_ip_time_field(time);
    for (const output_set_ty& r : o.ip) {
      if (!due(r)) continue;
      const set_ty& set = request_set(r, history_kind::ip);
      const auto n = static_cast<long>(set.members.size());
      // Each member's file is written by exactly one thread.
#pragma omp parallel for schedule(static)
      for (long i = 0; i < n; ++i) {
        const int m = set.members[static_cast<std::size_t>(i)];
        if (row_unknown_at_start(r.variables, m)) continue;
        const std::string name = file_name(directory, set, m, history_kind::ip);
        // Threads only read the list of files here. It is changed by initialize and close_files,
        // neither of which may run at the same time.
        std::FILE* f = row_file(ip_files, name);
        write_row(f, tf, ip_values(r.variables, m));
        flush_or_stop(f, name);
      }
    }
  }
}

void print_obj::close_files() {
  for (history_files* list : {&node_files, &element_files, &ip_files})
    for (std::FILE*& f : list->units)
      if (f != nullptr) {
        std::fclose(f);
        // The cleared pointer makes a second call pass over the file and lets find treat it as
        // absent.
        f = nullptr;
      }
}

}  // namespace radide
