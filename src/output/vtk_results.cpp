// Whole VTK files: one result file per written increment, dispatching the step's output
// keywords to the field writers, and the initial mesh.
//
// Section order of a result file: Points, Cells, PointData (node keywords in the fixed order of
// `node_keywords`, whatever the order of the request), CellData (element keywords in the order
// of the request; a name listed twice is written twice).
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "output/output_handler.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"
#include "report/report.h"

namespace radide {

namespace {

const std::vector<std::string> no_names;

// The variable names of the first record of a request list.
const std::vector<std::string>& first_list(const std::vector<output_set_ty>& list) {
  return list.empty() ? no_names : list.front().variables;
}

bool listed(const std::vector<std::string>& list, std::string_view keyword) {
  for (const std::string& n : list)
    if (trim_right(n) == keyword) return true;
  return false;
}

enum class node_keyword {
  a, v, u, rf, pw, pa, con_f, fdyn, uw, sets, s, phantom_elasticity, phantom_viscosity, e, strain_hencky, void_ratio, f
};

struct node_row {
  std::string_view keyword;
  node_keyword kind;
};

// Point data in this order; the contact keywords of the element list follow VOID.
constexpr node_row node_keywords[] = {
    {"A", node_keyword::a},
    {"V", node_keyword::v},
    {"U", node_keyword::u},
    {"RF", node_keyword::rf},
    {"PW", node_keyword::pw},
    {"PA", node_keyword::pa},
    {"CON_F", node_keyword::con_f},
    {"FDYN", node_keyword::fdyn},
    {"UW", node_keyword::uw},
    {"SETS", node_keyword::sets},
    {"S", node_keyword::s},
    {"PHANTOM-ELASTICITY", node_keyword::phantom_elasticity},
    {"PHANTOM-VISCOSITY", node_keyword::phantom_viscosity},
    {"E", node_keyword::e},
    {"STRAIN-HENCKY", node_keyword::strain_hencky},
    {"VOID", node_keyword::void_ratio},
    {"F", node_keyword::f},
};

void write_node_keyword(vtk_obj& w, node_keyword k, int istep, int n, int c, const vtk_solution& s) {
  switch (k) {
    case node_keyword::a: vtk_write_accelerations(w, n, s); break;
    case node_keyword::v: vtk_write_velocities(w, n, s); break;
    case node_keyword::u: vtk_write_displacements(w, n, s); break;
    case node_keyword::rf: vtk_write_reaction_forces_to_nodes(w, istep, n, s); break;
    case node_keyword::pw: vtk_write_pore_water_pressure(w, n, s); break;
    case node_keyword::pa: vtk_write_pore_air_pressure(w, n, s); break;
    case node_keyword::con_f: vtk_write_connector_force_to_nodes(w, istep, n, s); break;
    case node_keyword::fdyn: vtk_write_fdyn_to_nodes(w, istep, n, s); break;
    case node_keyword::uw: vtk_write_water_displacements(w, n, s); break;
    case node_keyword::sets: vtk_write_node_sets_to_point(w, n, c); break;
    case node_keyword::s: vtk_write_stress_to_nodes(w, n, c); break;
    case node_keyword::phantom_elasticity: vtk_write_phantom_elastic_stress_to_nodes(w, n, c); break;
    case node_keyword::phantom_viscosity: vtk_write_phantom_viscous_stress_to_nodes(w, n, c); break;
    case node_keyword::e: vtk_write_strain_to_nodes(w, n, c); break;
    case node_keyword::strain_hencky: vtk_write_strain_hencky_to_nodes(w, n, c); break;
    case node_keyword::void_ratio: vtk_write_void_ratio_to_nodes(w, n, c); break;
    case node_keyword::f: vtk_write_defo_gradient_to_nodes(w, n, c); break;
  }
}

// The contact keywords of the element list, written as point data of a model with contact pairs,
// each at most once per file however both lists ask for it.
struct pending_contact_keywords {
  bool contact = true, sdv = true, diagnostic = true;
};

// `node_pass`: written in the node keywords' order, which settles the keyword for the file; the
// element list's own pass writes a keyword still pending once per listing.
void write_contact_keyword(vtk_obj& w, std::string_view name, int c, pending_contact_keywords& pending,
                           bool node_pass, std::span<const double> u) {
  if (mdb.n_contact_pairs <= 0) return;
  if (name == "CONTACT" && pending.contact) {
    vtk_write_contact_to_nodes(w, c, u);
    pending.contact = !node_pass;
  } else if (name == "CONTACT_SDV" && pending.sdv) {
    vtk_write_contact_solution_to_nodes(w, c);
    pending.sdv = !node_pass;
  } else if (name == "CONTACT_DIAGNOSTIC" && pending.diagnostic) {
    vtk_write_contact_diagnostic_to_nodes(w, c);
    pending.diagnostic = !node_pass;
  }
}

// Element output names with a writer of their own (written for every element).
constexpr std::string_view element_keywords[] = {"E", "F", "MAT", "PHANTOM-ELASTICITY", "PHANTOM-VISCOSITY",
                                                 "S", "SETS", "STRAIN-HENCKY", "VOID"};

// True for an element output name that the files carry: a name of its own writer, or an element
// or state variable that some element of the model carries. Any other name is written in no
// encoding (the step start warns about it).
bool element_name_written(std::string_view name) {
  for (const std::string_view k : element_keywords)
    if (name == k) return true;
  return vtk_element_carries(name);
}

constexpr std::string_view contact_keywords[] = {"CONTACT", "CONTACT_SDV", "CONTACT_DIAGNOSTIC"};

bool node_name_written(std::string_view name) {
  for (const node_row& row : node_keywords)
    if (name == row.keyword) return true;
  return false;
}

void write_element_keyword(vtk_obj& w, std::string_view name, int n, int c) {
  if (name.empty() || is_contact_output_keyword(name)) return;
  if (name == "EMPTY") stop_empty_output_keyword();
  if (!element_name_written(name)) return;
  if (name == "E") vtk_write_strain_to_cells(w, n, c);
  else if (name == "F") vtk_write_defo_gradient_to_cells(w, n, c);
  else if (name == "MAT") vtk_write_material_to_cell(w, n, c);
  else if (name == "PHANTOM-ELASTICITY") vtk_write_phantom_elastic_stress_to_cells(w, n, c);
  else if (name == "PHANTOM-VISCOSITY") vtk_write_phantom_viscous_stress_to_cells(w, n, c);
  else if (name == "S") vtk_write_stress_to_cells(w, n, c);
  else if (name == "SETS") vtk_write_element_sets_to_cell(w, n, c);
  else if (name == "STRAIN-HENCKY") vtk_write_strain_hencky_to_cells(w, n, c);
  else if (name == "VOID") vtk_write_void_ratio_to_cells(w, n, c);
  else if (get_label_from_name(lib.all_svars_names, name) >= 0) vtk_write_svars_to_cells(w, n, c, name);
  else vtk_write_statev_to_cells(w, n, c, name);
}

}  // namespace

std::vector<std::string_view> vtk_node_output_names() {
  std::vector<std::string_view> names;
  for (const node_row& row : node_keywords) names.push_back(row.keyword);
  return names;
}

std::vector<std::string_view> vtk_element_output_names() {
  return {std::begin(element_keywords), std::end(element_keywords)};
}

std::vector<std::string_view> vtk_contact_output_names() {
  return {std::begin(contact_keywords), std::end(contact_keywords)};
}

std::vector<std::string> vtk_unwritten_names(const output_field_ty& request) {
  std::vector<std::string> out;
  auto add = [&out](std::string_view name) {
    for (const std::string& n : out)
      if (n == name) return;
    out.emplace_back(name);
  };
  if (request.nodes != 0)
    for (const std::string& name : first_list(request.nset))
      if (!trim_right(name).empty() && !node_name_written(trim_right(name))) add(trim_right(name));
  if (request.elements != 0)
    for (const std::string& name : first_list(request.elset)) {
      const std::string_view n = trim_right(name);
      if (!n.empty() && n != "EMPTY" && !is_contact_output_keyword(n) && !element_name_written(n)) add(n);
    }
  return out;
}

void vtk_write_results(vtk_obj& w, int istep, int increment, int threads, const vtk_solution& s) {
  const output_field_ty& request = cdb.steps[static_cast<std::size_t>(istep)].output.field;
  if (istep > w.last_step) {
    w.frame = 1;
    w.last_step = istep;
  }
  vtk_result_file(w, "open", istep);
  vtk_write_piece(w, "start", vtk_number_of_points(), vtk_number_of_cells());
  vtk_write_points(w);
  vtk_write_cells(w);

  vtk_line(w, "      <PointData Vectors=\"Displacement\" Scalar=\"Stress_11\">");
  const std::vector<std::string>& node_list = request.nodes != 0 ? first_list(request.nset) : no_names;
  const std::vector<std::string>& element_list = request.elements != 0 ? first_list(request.elset) : no_names;
  pending_contact_keywords pending;
  // The displacements the file shows, which place the contact nodes.
  const std::span<const double> shown = increment != 0 ? s.u : s.u0;
  if (request.nodes != 0) {
    for (const node_row& row : node_keywords) {
      if (row.kind == node_keyword::f)
        for (const std::string_view k : contact_keywords)
          if (listed(element_list, k)) write_contact_keyword(w, k, threads, pending, true, shown);
      if (listed(node_list, row.keyword)) write_node_keyword(w, row.kind, istep, increment, threads, s);
    }
  }
  for (const std::string& name : element_list) write_contact_keyword(w, trim_right(name), threads, pending, false, shown);
  vtk_line(w, "      </PointData>");

  vtk_line(w, "      <CellData Scalar=\"Materials\">");
  for (const std::string& name : element_list) write_element_keyword(w, trim_right(name), increment, threads);
  vtk_line(w, "      </CellData>");

  vtk_write_piece(w, "end");
  vtk_result_file(w, "close", istep);
  // Listed only once the file is complete under its own name.
  vtk_paraview_data_file(w, "add", increment);
  ++w.frame;
}

void vtk_write_initial_mesh(vtk_obj& w) {
  vtk_result_file(w, "open", -1);
  vtk_write_piece(w, "start", vtk_number_of_points(), vtk_number_of_cells());
  vtk_write_points(w);
  vtk_write_cells(w);
  if (vtk_is_ascii(w)) {
    vtk_line(w, "      <PointData Scalars=\"Node Sets\">");
    vtk_write_node_sets_to_point(w, 1, 1);
    vtk_line(w, "      </PointData>");
    vtk_line(w, "      <CellData Scalars=\"Material\">");
    vtk_write_material_to_cell(w, 1, 1);
    vtk_write_element_sets_to_cell(w, 1, 1);
    vtk_line(w, "      </CellData>");
  }
  vtk_write_piece(w, "end");
  vtk_result_file(w, "close", -1);
}

}  // namespace radide
