// Integration-point fields on points and cells: stress and the two phantom stresses, strain,
// Hencky strain, deformation gradient, void ratio, element variables of the element library
// and material state variables.
//
// Voigt order 11, 22, 33, 12 (13, 23): four components in two dimensions, six in three. Strain
// shear components are the stored engineering (doubled) values. The deformation gradient is
// written in its column-major storage order, each array named "F rc" for row r, column c.
// With the encoding "BINARY" cell arrays (and Hencky strain on points) are skipped with a
// warning on the screen; the point arrays of stress, strain, deformation gradient and void
// ratio are staged for the appended block.
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/kinematics.h"
#include "output/vtk.h"
#include "initial/initial_state.h"
#include "output/vtk_internal.h"
#include "output/vtk_ip_scheme.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

using ip_list = std::vector<integration_point_obj>;

// Number of Voigt components of the model: 4 (2D), 6 (3D), none otherwise.
int voigt_components() { return mdb.ndim == 2 ? 4 : mdb.ndim == 3 ? 6 : 0; }

// Names of one writer at their full width (trailing blanks are part of the written names).
std::vector<std::string> names(std::initializer_list<std::string_view> list, std::size_t width, int count) {
  std::vector<std::string> out;
  for (const std::string_view n : list) {
    if (static_cast<int>(out.size()) == count) break;
    out.push_back(pad_name(n, width));
  }
  return out;
}

// Fill function of a Voigt vector member of the integration-point record: an element carries it
// when every point holds at least ncomp entries.
template <class Member>
auto voigt_fill(int ncomp, Member member) {
  return [ncomp, member](const element_base_ty&, const ip_list& ips, int n_ip, std::span<double> v) {
    for (int p = 0; p < n_ip; ++p) {
      const std::vector<double>& src = ips[static_cast<std::size_t>(p)].*member;
      if (src.size() < static_cast<std::size_t>(ncomp)) return false;
      for (int i = 0; i < ncomp; ++i) v[static_cast<std::size_t>(p * ncomp + i)] = src[static_cast<std::size_t>(i)];
    }
    return true;
  };
}

// Writes the columns of a point or cell table as scalar arrays in the file's encoding.
void write_columns(vtk_obj& w, const std::vector<double>& table, const std::vector<std::string>& column_names) {
  const int ncomp = static_cast<int>(column_names.size());
  for (int i = 0; i < ncomp; ++i)
    vtk_write_real_array(w, column_names[static_cast<std::size_t>(i)], 6, vtk_scheme::column(table, ncomp, i));
}

// Point writer of a member of the scheme whose arrays the appended block can carry.
template <class Fill>
void point_field(vtk_obj& w, int increment, int threads, const std::vector<std::string>& column_names, Fill fill) {
  if (column_names.empty() || (!vtk_is_ascii(w) && !vtk_is_binary(w))) return;
  const int ncomp = static_cast<int>(column_names.size());
  write_columns(w, vtk_scheme::to_points(ncomp, increment, threads, fill), column_names);
}

// Cell writer of a member: text arrays only.
template <class Fill>
void cell_field(vtk_obj& w, int increment, int threads, const std::vector<std::string>& column_names,
                std::string_view routine, Fill fill) {
  if (column_names.empty()) return;
  if (vtk_is_binary(w)) {
    vtk_warn_binary_skipped(w, routine);
    return;
  }
  if (!vtk_is_ascii(w)) return;
  const int ncomp = static_cast<int>(column_names.size());
  write_columns(w, vtk_scheme::to_cells(ncomp, increment, threads, fill), column_names);
}

std::vector<std::string> stress_names(std::string_view prefix) {
  const int n = voigt_components();
  std::vector<std::string> out;
  for (const std::string_view c : {"11", "22", "33", "12", "13", "23"}) {
    if (static_cast<int>(out.size()) == n) break;
    out.push_back(std::string(prefix) + " " + std::string(c));
  }
  return out;
}

std::vector<std::string> strain_point_names() {
  return names({"Strain 11", "Strain 22", "Strain 33", "Strain 12 (*2)", "Strain 31 (*2)", "Strain 23 (*2)"}, 14,
               voigt_components());
}
std::vector<std::string> strain_cell_names() {
  return names({"Strain 11", "Strain 22", "Strain 33", "Strain 12", "Strain 31", "Strain 23"}, 9, voigt_components());
}
std::vector<std::string> hencky_point_names() {
  if (mdb.ndim == 3)
    return names({"Strain 11_Hencky", "Strain 22_Hencky", "Strain 33_Hencky", "Strain_Hencky 12 (*2)",
                  "Strain_Hencky 31 (*2)", "Strain_Hencky 23 (*2)"},
                 21, 6);
  return names({"Strain_Hencky 11", "Strain_Hencky 22", "Strain_Hencky 33", "Strain_Hencky 12 (*2)"}, 21,
               voigt_components());
}
std::vector<std::string> hencky_cell_names() {
  return names({"Strain_Hencky 11", "Strain_Hencky 22", "Strain_Hencky 33", "Strain_Hencky 12", "Strain_Hencky 31",
                "Strain_Hencky 23"},
               16, voigt_components());
}

// "F rc" (row r, column c) in column-major storage order, each padded to 9 characters.
std::vector<std::string> defo_gradient_names() {
  std::vector<std::string> out;
  for (int k = 0; k < 9; ++k)
    out.push_back(pad_name("F " + std::to_string(k % 3 + 1) + std::to_string(k / 3 + 1), 9));
  return out;
}

// Logarithmic strain of every point from its deformation gradient.
auto hencky_fill(int ncomp) {
  return [ncomp](const element_base_ty&, const ip_list& ips, int n_ip, std::span<double> v) {
    for (int p = 0; p < n_ip; ++p)
      fem::get_strain_hencky(ips[static_cast<std::size_t>(p)].defgrad, ncomp,
                             v.subspan(static_cast<std::size_t>(p * ncomp), static_cast<std::size_t>(ncomp)));
    return true;
  };
}

bool defo_gradient_fill(const element_base_ty&, const ip_list& ips, int n_ip, std::span<double> v) {
  for (int p = 0; p < n_ip; ++p) {
    const deformation_gradient& f = ips[static_cast<std::size_t>(p)].defgrad;
    for (int k = 0; k < 9; ++k) v[static_cast<std::size_t>(p * 9 + k)] = f[static_cast<std::size_t>(k % 3)][static_cast<std::size_t>(k / 3)];
  }
  return true;
}

// Only elements with an initial void ratio carry one: the others hold the volumetric strain.
bool void_ratio_fill(const element_base_ty& el, const ip_list& ips, int n_ip, std::span<double> v) {
  if (!initial_void_ratio_given(static_cast<int>(&el - element.no.data()))) return false;
  for (int p = 0; p < n_ip; ++p) v[static_cast<std::size_t>(p)] = ips[static_cast<std::size_t>(p)].void_ratio;
  return true;
}

// One entry of every point's vector `member`, chosen per element by `position(el)` (-1: the
// element does not carry it).
template <class Position>
auto entry_fill(std::vector<double> integration_point_obj::*member, Position position) {
  return [member, position](const element_base_ty& el, const ip_list& ips, int n_ip, std::span<double> v) {
    const int k = position(el);
    if (k < 0) return false;
    for (int p = 0; p < n_ip; ++p) {
      const std::vector<double>& src = ips[static_cast<std::size_t>(p)].*member;
      if (static_cast<std::size_t>(k) >= src.size()) return false;
      v[static_cast<std::size_t>(p)] = src[static_cast<std::size_t>(k)];
    }
    return true;
  };
}

}  // namespace

int svars_position(const element_base_ty& el, std::string_view name) {
  return get_label_from_name(element_type_of(el.itype).svars_names, name);
}

int statev_position(const element_base_ty& el, std::string_view name) {
  if (el.material < 0 || el.material >= static_cast<int>(mdb.materials.size())) return -1;
  const mechanical_ty& mech = mdb.materials[static_cast<std::size_t>(el.material)].mechanical;
  int s = -1;
  if (mech.traits.user_library_slot >= 0) {
    if (name.substr(0, 3) != "SDV" || name.size() == 3) return -1;
    const std::string_view digits = name.substr(3);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
    s = n - 1;
  } else {
    const int j = catalogue_index(lib.materials, trim_right(mech.keyword));
    if (j < 0) return -1;
    s = statev_index(lib.materials[static_cast<std::size_t>(j)], name);
  }
  return s >= 0 && s < mech.nstatev ? s : -1;
}

namespace {

// Whether the state variable is left out of the results of increment 0: an element that carries
// it does not know it before the first increment (element.statev_unknown_at_start, empty at any
// other time).
bool unknown_at_start(std::string_view wanted) {
  const std::vector<std::vector<int>>& unknown = element.statev_unknown_at_start;
  for (std::size_t e = 0; e < unknown.size() && e < element.no.size(); ++e) {
    if (unknown[e].empty()) continue;
    const int s = statev_position(element.no[e], wanted);
    if (s >= 0 && std::find(unknown[e].begin(), unknown[e].end(), s) != unknown[e].end()) return true;
  }
  return false;
}

// Whether the element variable is left out of the results of increment 0: an element that
// carries it sets it only in its first increment (element.svars_unknown_at_start, empty at any
// other time).
bool svars_unknown_at_start(std::string_view wanted) {
  const std::vector<char>& unknown = element.svars_unknown_at_start;
  for (std::size_t e = 0; e < unknown.size() && e < element.no.size(); ++e)
    if (unknown[e] != 0 && svars_position(element.no[e], wanted) >= 0) return true;
  return false;
}

}  // namespace

bool vtk_element_variable_unknown_at_start(int element_position) {
  const std::vector<char>& unknown = element.svars_unknown_at_start;
  return element_position >= 0 && static_cast<std::size_t>(element_position) < unknown.size() &&
         unknown[static_cast<std::size_t>(element_position)] != 0;
}

bool vtk_element_carries(std::string_view name) {
  const std::string_view wanted = trim_right(name);
  for (const element_base_ty& el : element.no)
    if (svars_position(el, wanted) >= 0 || statev_position(el, wanted) >= 0) return true;
  return false;
}

// ---------------------------------------------------------------- stress family

void vtk_write_stress_to_nodes(vtk_obj& w, int increment, int threads) {
  point_field(w, increment, threads, stress_names("Stress"), voigt_fill(voigt_components(), &integration_point_obj::stress));
}

void vtk_write_stress_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, stress_names("Stress"), "VTK_write_stress_to_cells",
             voigt_fill(voigt_components(), &integration_point_obj::stress));
}

void vtk_write_phantom_elastic_stress_to_nodes(vtk_obj& w, int increment, int threads) {
  point_field(w, increment, threads, stress_names("Stress-El"),
              voigt_fill(voigt_components(), &integration_point_obj::stress_phantom));
}

void vtk_write_phantom_elastic_stress_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, stress_names("Stress-El"), "VTK_write_phantom_elastic_stress_to_cells",
             voigt_fill(voigt_components(), &integration_point_obj::stress_phantom));
}

void vtk_write_phantom_viscous_stress_to_nodes(vtk_obj& w, int increment, int threads) {
  point_field(w, increment, threads, stress_names("Stress-Vis"),
              voigt_fill(voigt_components(), &integration_point_obj::stress_viscous));
}

void vtk_write_phantom_viscous_stress_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, stress_names("Stress-Vis"), "VTK_write_phantom_viscous_stress_to_cells",
             voigt_fill(voigt_components(), &integration_point_obj::stress_viscous));
}

// ---------------------------------------------------------------- strain

void vtk_write_strain_to_nodes(vtk_obj& w, int increment, int threads) {
  point_field(w, increment, threads, strain_point_names(), voigt_fill(voigt_components(), &integration_point_obj::strain));
}

void vtk_write_strain_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, strain_cell_names(), "VTK_write_strain_to_cells",
             voigt_fill(voigt_components(), &integration_point_obj::strain));
}

void vtk_write_strain_hencky_to_nodes(vtk_obj& w, int increment, int threads) {
  const std::vector<std::string> n = hencky_point_names();
  if (n.empty()) return;
  if (vtk_is_binary(w)) {
    vtk_warn_binary_skipped(w, "VTK_write_strain_hencky_to_nodes");
    return;
  }
  point_field(w, increment, threads, n, hencky_fill(voigt_components()));
}

void vtk_write_strain_hencky_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, hencky_cell_names(), "VTK_write_strain_hencky_to_cells",
             hencky_fill(voigt_components()));
}

// ---------------------------------------------------------------- deformation gradient

void vtk_write_defo_gradient_to_nodes(vtk_obj& w, int increment, int threads) {
  point_field(w, increment, threads, defo_gradient_names(), defo_gradient_fill);
}

void vtk_write_defo_gradient_to_cells(vtk_obj& w, int increment, int threads) {
  cell_field(w, increment, threads, defo_gradient_names(), "VTK_write_defo_gradient_to_cells", defo_gradient_fill);
}

// ---------------------------------------------------------------- void ratio

int vtk_elements_without_void_ratio() {
  int n = 0;
  for (std::size_t e = 0; e < element.no.size(); ++e)
    if (!initial_void_ratio_given(static_cast<int>(e))) ++n;
  return n;
}

void vtk_write_void_ratio_to_nodes(vtk_obj& w, int increment, int threads) {
  if (vtk_elements_without_void_ratio() == static_cast<int>(element.no.size())) return;
  point_field(w, increment, threads, {"Void ratio"}, void_ratio_fill);
}

void vtk_write_void_ratio_to_cells(vtk_obj& w, int increment, int threads) {
  if (vtk_elements_without_void_ratio() == static_cast<int>(element.no.size())) return;
  cell_field(w, increment, threads, {"Void ratio"}, "VTK_write_void_ratio_to_cells", void_ratio_fill);
}

// ---------------------------------------------------------------- element variables

void vtk_write_svars_to_nodes(vtk_obj& w, int increment, int threads, std::string_view name) {
  const std::string_view wanted = trim_right(name);
  if (svars_unknown_at_start(wanted)) return;
  const auto fill = entry_fill(&integration_point_obj::svars,
                               [wanted](const element_base_ty& el) { return svars_position(el, wanted); });
  std::vector<double> values = vtk_scheme::to_points(1, increment, threads, fill);
  if (wanted == "SAT" || wanted == "SAT_EFF")
    for (double& v : values) v = std::isnan(v) ? 0.0 : std::min(std::max(v, 0.0), 1.0);
  if (vtk_is_binary(w))
    report_error("The binary-output option is currently not supported for the output of solution dependend variables "
                 "other than stress, strain and void ratio.");
  if (vtk_is_ascii(w)) vtk_write_dataarray_ascii_r8(w, convert_to_lowercase(wanted), 6, values);
}

void vtk_write_svars_to_cells(vtk_obj& w, int increment, int threads, std::string_view name) {
  const std::string_view wanted = trim_right(name);
  if (svars_unknown_at_start(wanted)) return;
  cell_field(w, increment, threads, {convert_to_lowercase(wanted)}, "VTK_write_svars_to_cells",
             entry_fill(&integration_point_obj::svars,
                        [wanted](const element_base_ty& el) { return svars_position(el, wanted); }));
}

// ---------------------------------------------------------------- material state variables

void vtk_write_statev_to_nodes(vtk_obj& w, int increment, int threads, std::string_view name) {
  const std::string_view wanted = trim_right(name);
  if (unknown_at_start(wanted)) return;
  const std::vector<double> values = vtk_scheme::to_points(
      1, increment, threads,
      entry_fill(&integration_point_obj::statev, [wanted](const element_base_ty& el) { return statev_position(el, wanted); }));
  if (vtk_is_binary(w))
    report_error("The binary-output option is currently not supported for the output of material state variables "
                 "other than stress, strain and void ratio.");
  if (vtk_is_ascii(w)) vtk_write_dataarray_ascii_r8(w, "mat-" + convert_to_lowercase(wanted), 6, values);
}

void vtk_write_statev_to_cells(vtk_obj& w, int increment, int threads, std::string_view name) {
  const std::string_view wanted = trim_right(name);
  if (unknown_at_start(wanted)) return;
  cell_field(w, increment, threads, {"mat-" + convert_to_lowercase(wanted)}, "VTK_write_statev_to_cells",
             entry_fill(&integration_point_obj::statev,
                        [wanted](const element_base_ty& el) { return statev_position(el, wanted); }));
}

}  // namespace radide
