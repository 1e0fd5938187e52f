/*
 * Builds the library of element types from one constant table and answers questions about types by
 * name, dof and node. build_element_library turns each row into an element_type_ty, resolves its
 * count codes, links rows that name other rows, and derives the name lists and the largest dof
 * count. Names without a row live in three smaller tables, from which adopt_formulation_by_name
 * completes a user element type. The pressure helpers tell which nodes of a mixed-order type carry
 * a pressure and how the others get theirs. Searches through lib need the build first;
 * routine_of_name reads the constant tables directly.
 */
#include "database/element_library.h"

#include <algorithm>
#include <array>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

// The shared library object, empty until build_element_library has run; positions in its
// element_types serve as type numbers.
library_obj lib;

// Indexes the list by the enumerator's value, so the names must stand in the order of dof_kind and
// the value must lie in 0 to 7. The views refer to string literals and stay valid for the whole
// run.
std::string_view dof_name(dof_kind d) {
  static constexpr std::array<std::string_view, 8> names{"U1", "U2", "U3", "PW",
                                                         "PA", "W1", "W2", "W3"};
  return names[static_cast<std::size_t>(d)];
}

// Tries the eight kinds in turn against dof_name, so the two functions share one list of names.
// The match is exact: a lower-case name or one with a trailing blank gives nullopt.
std::optional<dof_kind> dof_from_name(std::string_view name) {
  for (int k = 0; k < 8; ++k)
    if (dof_name(static_cast<dof_kind>(k)) == name) return static_cast<dof_kind>(k);
  return std::nullopt;
}

// Gives "U1, U2, U3, PW, PA, W1, W2 or W3". The separator goes before each name, with nothing
// before the first and " or " before the last (k == 7), so the limits here must follow the length
// of the list in dof_name.
std::string dof_names_listed() {
  std::string text;
  for (int k = 0; k < 8; ++k)
    text += (k == 0 ? "" : k == 7 ? " or " : ", ") + std::string(dof_name(static_cast<dof_kind>(k)));
  return text;
}

std::string_view shape_name(element_shape s) {
  switch (s) {
    case element_shape::rectangular: return "rectangular";
    case element_shape::triangular: return "triangular";
    case element_shape::tetrahedral: return "tetrahedral";
    case element_shape::hexahedral: return "hexahedral";
    case element_shape::beam: return "beam";
  }
  return {};
}

std::string_view interpolation_name(element_interpolation i) {
  switch (i) {
    case element_interpolation::linear: return "linear";
    case element_interpolation::quadratic: return "quadratic";
    case element_interpolation::bi_quadratic: return "bi-quadratic";
  }
  return {};
}

namespace {

// Field counts of a row: fixed numbers (>= 0) or codes for values taken from the type's own
// counts, resolved when the type is made.
enum count_code : int { c_nn = -1, c_twice_nn = -2, c_dim_nn = -3, c_half_ndof = -4 };

// Each member holds either a fixed count or a count_code. Codes are negative, so a fixed count of
// zero or more cannot be mistaken for one.
struct count_rule {
  int nu, np, nbubble_dof, np_nodes, nbubble_nodes;
};

// Turns one entry into a number from the type's own sizes; anything that is not a code passes
// through unchanged. For a type with 4 nodes, 2 dimensions and 4 dofs per node (ndof 16), c_nn
// gives 4, c_twice_nn and c_dim_nn give 8, and c_half_ndof gives 8.
int resolve(int code, int ndim, int ndof, int nnodes) {
  switch (code) {
    case c_nn: return nnodes;
    case c_twice_nn: return 2 * nnodes;
    case c_dim_nn: return ndim * nnodes;
    case c_half_ndof: return ndof / 2;  // rounds toward zero
    default: return code;
  }
}

// Resolves the five entries one by one. The list is positional, so its order has to follow the
// members of field_counts.
field_counts resolve(const count_rule& c, int ndim, int ndof, int nnodes) {
  return {resolve(c.nu, ndim, ndof, nnodes), resolve(c.np, ndim, ndof, nnodes),
          resolve(c.nbubble_dof, ndim, ndof, nnodes), resolve(c.np_nodes, ndim, ndof, nnodes),
          resolve(c.nbubble_nodes, ndim, ndof, nnodes)};
}

// The count rules of the table: {nu, np, nbubble_dof, np_nodes, nbubble_nodes}.
constexpr count_rule k_none{0, 0, 0, 0, 0};                          // single field, pressure only
// Both fields take half of the type's dofs: U4U4 has 4 * 4 = 16 dofs, hence nu = 8 and np = 8.
// Here np counts the second displacement field, not pressures, and np_nodes = nnodes keeps
// type_node_has_dof from treating the type as mixed-order.
constexpr count_rule k_half{c_half_ndof, c_half_ndof, 0, c_nn, 0};   // U-U: two displacement fields
constexpr count_rule k_2nn{c_twice_nn, c_nn, 0, c_nn, 0};            // equal-order 2D u-p
// Takes the number of dimensions into account, unlike the fixed factor 2 of k_2nn:
// U4P4-SAT-STAB-RED gets nu = 2 * 4 = 8, U8P8-SAT-3D-STAB-RED gets 3 * 8 = 24, each with one
// pressure per node.
constexpr count_rule k_dnn{c_dim_nn, c_nn, 0, c_nn, 0};              // stabilised saturated u-p
constexpr count_rule k24_nn{24, c_nn, 0, c_nn, 0};                  // U8P8-SAT-3D
// The fixed rules from here to k81_8 give displacement dofs and pressure dofs, the latter equal to
// the number of nodes with a pressure, without bubble terms. U3P2-SAT has 3 nodes with 2
// displacements each, so nu = 6, and pressures at 2 of them.
constexpr count_rule k6_2{6, 2, 0, 2, 0};
constexpr count_rule k8_4{8, 4, 0, 4, 0};
constexpr count_rule k12_3{12, 3, 0, 3, 0};
constexpr count_rule k16_4{16, 4, 0, 4, 0};
constexpr count_rule k16_8{16, 8, 0, 8, 0};
constexpr count_rule k30_4{30, 4, 0, 4, 0};
constexpr count_rule k60_8{60, 8, 0, 8, 0};
constexpr count_rule k81_8{81, 8, 0, 8, 0};
// In the three MINI rules nu includes the bubble dofs: 3 * 2 + 2 = 8 for the triangle, then 4 * 2
// + 2 = 10 and 4 * 3 + 3 = 15. The one bubble node is not counted in the type's nnodes.
constexpr count_rule k8_3_mini{8, 3, 2, 3, 1};    // MINI: bubble dofs condensed out of nu
constexpr count_rule k10_4_mini{10, 4, 2, 4, 1};
constexpr count_rule k15_4_mini{15, 4, 3, 4, 1};

// One row of the element table as written below; the derived fields (number, ndof_node, ndof,
// ntens, ndi, nshr, nstrain, counts) are computed when the library is built.
struct element_row {
  std::string_view name;
  element_shape shape;
  element_interpolation interpolation;
  bool axisymmetric;
  int nnodes;
  int ndim;
  std::string_view dofs;  // blank-separated dof names per node
  int ngp;
  // Points of a second, selective rule: 1 in the rows whose flux variant is selective, 0 in the
  // others.
  int ngp_selective;
  int nfaces;
  int nnodes_face;
  int vtk_type;
  // Number of element variables, which can exceed the names in svars: U3P3-SAT-MINI has 37
  // variables and 3 names, and U4-SOLID-AX has 1 variable without a name.
  int nsvars;
  std::string_view svars;  // comma-separated element-variable names; empty: none
  element_routine routine;
  // Kept as a rule, not as numbers, because ndof is known only once make_type has counted the
  // dofs.
  count_rule counts;
  bool reduced;
  bool stabilised;
  flux_variant flux;
  pressure_rule_kind pressure_rule;
  std::string_view stable_alternative;  // element_type_ty::stable_alternative by name; empty: none
  std::string_view hex27_counterpart;   // element_type_ty::hex27_counterpart by name; empty: none
  bool spring_load;
  bool compliant_base_load;
  face_load_group face_group;
  face_load_tables face_tables;
};

constexpr auto rect = element_shape::rectangular;
constexpr auto tri = element_shape::triangular;
constexpr auto tet = element_shape::tetrahedral;
constexpr auto hex = element_shape::hexahedral;
constexpr auto beam = element_shape::beam;
constexpr auto lin = element_interpolation::linear;
constexpr auto quad = element_interpolation::quadratic;
constexpr auto biq = element_interpolation::bi_quadratic;
using r = element_routine;
using fv = flux_variant;
using pr = pressure_rule_kind;
using fg = face_load_group;

// Face-load placements of the rows: {vector_solid, vector_water, stiffness_solid, stiffness_water}.
constexpr face_load_tables fl_none{};
// Carried by U27P8U27-SAT-RED alone, a name without a table row: a stiffness on the solid dofs and
// no load vector.
constexpr face_load_tables fl_ss{false, false, true, false};
constexpr face_load_tables fl_ts_tw{true, true, false, false};
constexpr face_load_tables fl_ts_ss{true, false, true, false};
constexpr face_load_tables fl_ts_tw_ss{true, true, true, false};
constexpr face_load_tables fl_all{true, true, true, true};

// Element-variable name lists shared by several rows.
constexpr std::string_view none = "";
// Marks a row that names no other type; build_element_library turns it into -1.
constexpr std::string_view no_type = "";
constexpr std::string_view w = "WAVE_VEL";
// Three names for two-dimensional saturated rows. Their nsvars is 3 except in U3P2-SAT, which has
// 4, and in the MINI rows, which have 37 or 45; the further variables there have no name.
constexpr std::string_view a = "DARCY_W1,DARCY_W2,SAT_EFF";
constexpr std::string_view b = "DARCY_W1,DARCY_W2,DARCY_W3,SAT_EFF";
// The positions matter: in two dimensions PORE_PRESSURE is entry 2 + 1 = 3 and WAVE_VEL entry 4,
// and the three-dimensional list below puts them at 4 and 5. The nsvars of the rows, 4 and 5,
// match the lengths of the lists.
constexpr std::string_view c = "DARCY_W1,DARCY_W2,PORE_PRESSURE,WAVE_VEL";
constexpr std::string_view d = "DARCY_W1,DARCY_W2,DARCY_W3,PORE_PRESSURE,WAVE_VEL";
// Six names, equal to the nsvars of the rows that use them. The lists that follow keep the same
// agreement: 7 for f, 13 for g, 15 for h, 16 for k and 5 for m. A name added to one of them needs
// a larger nsvars in its rows.
constexpr std::string_view e = "DARCY_W1,DARCY_W2,SAT_EFF,SAT,CHI-BISHOP,PERM-REL";
constexpr std::string_view f = "DARCY_W1,DARCY_W2,DARCY_A1,DARCY_A2,SAT_EFF,SAT,CHI-BISHOP";
// The two literals join into one string, so the comma at the end of the first must stay; without
// it MASS_TRANSFER and BULK_MIX would become one name.
constexpr std::string_view g =
    "DARCY_W1,DARCY_W2,SAT_EFF,SAT,CHI-BISHOP,PHI_S,PHI_WF,PHI_WR,PHI_AR,PHI,MASS_TRANSFER,"
    "BULK_MIX,PERMEABILITY";
constexpr std::string_view h =
    "DARCY_W1,DARCY_W2,SAT_EFF,SAT,CHI-BISHOP,PHI_S,PHI_W,PHI_WF,PHI_WR,PHI_WS,PHI,"
    "MASS_TRANSFER,PERMEABILITY,REL-PERM-W,REL-PERM-WS";
constexpr std::string_view k =
    "DARCY_W1,DARCY_W2,SAT_EFF,SAT,CHI-BISHOP,PHI_S,PHI_W,PHI_WF,PHI_WS,PHI,MASS_TRANSFER,N0,"
    "CONDUCTIVITY,REL-PERM-W,REL-PERM-WS,REL-PERM-PORO";
constexpr std::string_view m = "DARCY_W1,DARCY_W2,SAT_EFF,SAT,PERM-REL";

// The element table, one line per type, in library order (the trailing number is the table's
// 1-based row number). 27-node hexahedra are VTK type 29, whose local node order they use.
// Columns: name, shape, interpolation, axisymmetric, nnodes, ndim, dofs, ngp, ngp_selective,
// nfaces, nnodes_face, vtk_type, nsvars, element-variable names, element routine, field counts,
// reduced, stabilised, flux variant, pressure rule, stable alternative, 27-node counterpart,
// spring load, compliant-base load.
// clang-format off
constexpr element_row element_table[] = {
    // Plain displacement types.
    {"U4", rect, lin, false, 4, 2, "U1 U2", 4, 0, 4, 2, 9, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u4, fl_ts_ss},  // 1
    {"U4-AX", rect, lin, true, 4, 2, "U1 U2", 4, 0, 4, 2, 9, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4, fl_ts_ss},  // 2
    {"U4-AX-RED", rect, lin, true, 4, 2, "U1 U2", 1, 0, 4, 2, 9, 0, none, r::u, k_none, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4, fl_ts_ss},  // 3
    {"U8", rect, quad, false, 8, 2, "U1 U2", 9, 0, 4, 3, 23, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8, fl_ts_ss},  // 4
    {"U8-AX", rect, quad, true, 8, 2, "U1 U2", 9, 0, 4, 3, 23, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8, fl_ts_ss},  // 5
    {"U8-AX-RED", rect, quad, true, 8, 2, "U1 U2", 4, 0, 4, 3, 23, 0, none, r::u, k_none, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8, fl_ts_ss},  // 6
    {"U6", tri, quad, false, 6, 2, "U1 U2", 3, 0, 3, 3, 22, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u6, fl_ts_ss},  // 7
    {"U6-AX", tri, quad, true, 6, 2, "U1 U2", 3, 0, 3, 3, 22, 0, none, r::u, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6, fl_ts_ss},  // 8
    // "-SOLID" displacement types, 2D and 3D. They keep at least one element variable: in explicit
    // dynamic steps their formulation stores the wave velocity of each integration point there.
    {"U3-SOLID", tri, lin, false, 3, 2, "U1 U2", 1, 0, 3, 2, 5, 1, w, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u3, fl_ts_ss},  // 9
    {"U4-SOLID", rect, lin, false, 4, 2, "U1 U2", 4, 0, 4, 2, 9, 1, w, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u4, fl_ts_ss},  // 10
    {"U4-SOLID-RED", rect, lin, false, 4, 2, "U1 U2", 1, 0, 4, 2, 9, 1, w, r::us, k_none, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u4, fl_ts_ss},  // 11
    {"U3-SOLID-AX", tri, lin, true, 3, 2, "U1 U2", 1, 0, 3, 2, 5, 1, w, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u3, fl_ts_ss},  // 12
    {"U4-SOLID-AX", rect, lin, true, 4, 2, "U1 U2", 4, 0, 4, 2, 9, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u4, fl_ts_ss},  // 13
    {"U4-SOLID-AX-RED", rect, lin, true, 4, 2, "U1 U2", 1, 0, 4, 2, 9, 1, none, r::us, k_none, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u4, fl_ts_ss},  // 14
    {"U8-SOLID", rect, quad, false, 8, 2, "U1 U2", 9, 0, 4, 3, 23, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8, fl_ts_ss},  // 15
    {"U8-SOLID-RED", rect, quad, false, 8, 2, "U1 U2", 4, 0, 4, 3, 23, 1, none, r::us, k_none, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8, fl_ts_ss},  // 16
    {"U8-SOLID-AX", rect, quad, true, 8, 2, "U1 U2", 9, 0, 4, 3, 23, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8, fl_ts_ss},  // 17
    {"U8-SOLID-AX-RED", rect, quad, true, 8, 2, "U1 U2", 4, 0, 4, 3, 23, 1, none, r::us, k_none, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8, fl_ts_ss},  // 18
    {"U6-SOLID", tri, quad, false, 6, 2, "U1 U2", 3, 0, 3, 3, 22, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u6, fl_ts_ss},  // 19
    {"U6-SOLID-AX", tri, quad, true, 6, 2, "U1 U2", 3, 0, 3, 3, 22, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, true, fg::u6, fl_ts_ss},  // 20
    {"U8-SOLID-3D", hex, lin, false, 8, 3, "U1 U2 U3", 8, 0, 6, 4, 12, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, "U27-SOLID", false, true, fg::u8_3d, fl_ts_ss},  // 21
    {"U4-SOLID-3D", tet, lin, false, 4, 3, "U1 U2 U3", 4, 0, 4, 3, 10, 1, w, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4_3d, fl_ts_ss},  // 22
    {"U8-SOLID-3D-RED", hex, lin, false, 8, 3, "U1 U2 U3", 1, 0, 6, 4, 12, 1, w, r::us, k_none, true, false, fv::plain, pr::full, no_type, "U27-SOLID-RED", false, true, fg::u8_3d, fl_ts_ss},  // 23
    {"U10-SOLID-3D", tet, quad, false, 10, 3, "U1 U2 U3", 4, 0, 4, 6, 24, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u10_3d, fl_ts_ss},  // 24
    {"U20-SOLID", hex, quad, false, 20, 3, "U1 U2 U3", 27, 0, 6, 8, 25, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, "U27-SOLID", false, true, fg::u20, fl_ts_ss},  // 25
    {"U20-SOLID-RED", hex, quad, false, 20, 3, "U1 U2 U3", 8, 0, 6, 8, 25, 1, none, r::us, k_none, true, false, fv::plain, pr::full, no_type, "U27-SOLID-RED", false, false, fg::u20, fl_ts_ss},  // 26
    {"U27-SOLID", hex, biq, false, 27, 3, "U1 U2 U3", 27, 0, 6, 9, 29, 1, none, r::us, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, true, fg::u27, fl_ts_ss},  // 27
    {"U27-SOLID-RED", hex, biq, false, 27, 3, "U1 U2 U3", 15, 0, 6, 9, 29, 1, none, r::us, k_none, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u27, fl_ts_ss},  // 28
    // Saturated u-p types (Taylor-Hood, MINI) and two u-p-U types.
    {"U3P2-SAT", beam, quad, false, 3, 2, "U1 U2 PW", 3, 0, 1, 1, 21, 4, a, r::up_saturated, k6_2, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::none, fl_none},  // 29
    {"U3P3-SAT-MINI", tri, lin, false, 3, 2, "U1 U2 PW", 3, 0, 3, 2, 5, 37, a, r::up_saturated, k8_3_mini, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u3p3, fl_ts_tw_ss},  // 30
    {"U3P3-SAT-MINI-AX", tri, lin, true, 3, 2, "U1 U2 PW", 3, 0, 3, 2, 5, 37, a, r::up_saturated, k8_3_mini, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u3p3, fl_ts_tw_ss},  // 31
    {"U6P3-SAT", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 3, a, r::up_saturated, k12_3, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u6p3, fl_ts_tw_ss},  // 32
    {"U6P3-SAT-AX", tri, quad, true, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 3, a, r::up_saturated, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, true, fg::u6p3, fl_ts_tw_ss},  // 33
    {"U6P3U6-SAT", tri, quad, false, 6, 2, "U1 U2 PW W1 W2", 3, 0, 3, 3, 22, 3, a, r::upu_saturated, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3u6, fl_all},  // 34
    {"U6P3U6-SAT-AX", tri, quad, true, 6, 2, "U1 U2 PW W1 W2", 7, 0, 3, 3, 22, 3, a, r::upu_saturated, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3u6, fl_all},  // 35
    {"U8P4-SAT", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 3, a, r::up_saturated, k16_4, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8p4, fl_ts_tw_ss},  // 36
    {"U8P4-SAT-RED", rect, quad, false, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 3, a, r::up_saturated, k16_4, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8p4, fl_ts_tw_ss},  // 37
    {"U4P4-SAT-AX", rect, lin, true, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 3, a, r::up_saturated, k8_4, false, false, fv::plain, pr::full, "U4P4-SAT-STAB-AX-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 38
    {"U4P4-SAT", rect, lin, false, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 3, a, r::up_saturated, k8_4, false, false, fv::plain, pr::full, "U4P4-SAT-STAB-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 39
    {"U4P4-SAT-AX-RED", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 3, a, r::up_saturated, k8_4, true, false, fv::plain, pr::full, "U4P4-SAT-STAB-AX-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 40
    {"U4P4-SAT-RED", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 3, a, r::up_saturated, k8_4, true, false, fv::plain, pr::full, "U4P4-SAT-STAB-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 41
    {"U4P4-SAT-MINI-RED", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 45, a, r::up_saturated, k10_4_mini, true, false, fv::plain, pr::full, "U4P4-SAT-STAB-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 42
    {"U4P4-SAT-MINI-AX-RED", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 45, a, r::up_saturated, k10_4_mini, true, false, fv::plain, pr::full, "U4P4-SAT-STAB-AX-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 43
    {"U4P4-SAT-MINI", rect, lin, false, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 45, a, r::up_saturated, k10_4_mini, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 44
    {"U4P4-SAT-MINI-AX", rect, lin, true, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 45, a, r::up_saturated, k10_4_mini, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 45
    {"U8P4-SAT-AX", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 3, a, r::up_saturated, k16_4, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8p4, fl_ts_tw_ss},  // 46
    {"U8P4-SAT-AX-RED", rect, quad, true, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 3, a, r::up_saturated, k16_4, true, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8p4, fl_ts_tw_ss},  // 47
    {"U4P4-SAT-3D-MINI", tet, lin, false, 4, 3, "U1 U2 U3 PW", 4, 0, 4, 3, 10, 92, b, r::up_saturated, k15_4_mini, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4_3d, fl_ts_ss},  // 48
    {"U10P4-SAT", tet, quad, false, 10, 3, "U1 U2 U3 PW", 4, 0, 4, 6, 24, 4, b, r::up_saturated, k30_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u10p4, fl_ts_ss},  // 49
    {"U8P8-SAT-3D", hex, lin, false, 8, 3, "U1 U2 U3 PW", 8, 0, 6, 4, 12, 4, b, r::up_saturated, k24_nn, false, false, fv::plain, pr::full, "U8P8-SAT-3D-STAB-RED", no_type, false, false, fg::u8p8_3d, fl_ts_ss},  // 50
    {"U20P8-SAT", hex, quad, false, 20, 3, "U1 U2 U3 PW", 27, 0, 6, 8, 25, 4, b, r::up_saturated, k60_8, false, false, fv::plain, pr::full, no_type, "U27P8-SAT", false, true, fg::u20p8, fl_ts_ss},  // 51
    {"U20P8-SAT-RED", hex, quad, false, 20, 3, "U1 U2 U3 PW", 8, 0, 6, 8, 25, 4, b, r::up_saturated, k60_8, true, false, fv::plain, pr::full, no_type, "U27P8-SAT-RED", false, false, fg::u20p8, fl_ts_ss},  // 52
    {"U27P8-SAT", hex, biq, false, 27, 3, "U1 U2 U3 PW", 27, 0, 6, 9, 29, 4, b, r::up_saturated, k81_8, false, false, fv::plain, pr::full, no_type, no_type, false, true, fg::u27p8, fl_ts_ss},  // 53
    {"U27P8-SAT-RED", hex, biq, false, 27, 3, "U1 U2 U3 PW", 15, 0, 6, 9, 29, 4, b, r::up_saturated, k81_8, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u27p8, fl_ts_ss},  // 54
    // Stabilised equal-order saturated u-p types.
    {"U3P3-SAT-STAB", tri, lin, false, 3, 2, "U1 U2 PW", 1, 0, 3, 2, 5, 3, a, r::up_sat_stab, k_dnn, false, true, fv::plain, pr::full, no_type, no_type, false, true, fg::u3p3, fl_ts_tw_ss},  // 55
    {"U3P3-SAT-STAB-AX", tri, lin, true, 3, 2, "U1 U2 PW", 1, 0, 3, 2, 5, 3, a, r::up_sat_stab, k_dnn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u3p3, fl_ts_tw_ss},  // 56
    {"U4P4-SAT-STAB-RED", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 3, a, r::up_sat_stab, k_dnn, true, true, fv::plain, pr::full, no_type, no_type, false, true, fg::u4p4, fl_ts_tw_ss},  // 57
    {"U4P4-SAT-STAB-AX-RED", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 3, a, r::up_sat_stab, k_dnn, true, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 58
    {"U8P8-SAT-3D-STAB-RED", hex, lin, false, 8, 3, "U1 U2 U3 PW", 1, 0, 6, 4, 12, 4, b, r::up_sat_stab, k_dnn, true, true, fv::plain, pr::full, no_type, no_type, false, true, fg::u8p8_3d, fl_ts_ss},  // 59
    // Solid and pore-water displacements (U-U); PORE_PRESSURE and WAVE_VEL are element variables
    // ndim + 1 and ndim + 2.
    {"U4U4", rect, lin, false, 4, 2, "U1 U2 W1 W2", 4, 0, 4, 2, 7, 4, c, r::uu_saturated, k_half, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4u4, fl_all},  // 60
    {"U4U4-RED", rect, lin, false, 4, 2, "U1 U2 W1 W2", 1, 0, 4, 2, 7, 4, c, r::uu_saturated, k_half, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4u4, fl_all},  // 61
    {"U4U4-AX", rect, lin, true, 4, 2, "U1 U2 W1 W2", 4, 0, 4, 2, 7, 4, c, r::uu_saturated, k_half, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4u4, fl_all},  // 62
    {"U4U4-AX-RED", rect, lin, true, 4, 2, "U1 U2 W1 W2", 1, 0, 4, 2, 7, 4, c, r::uu_saturated, k_half, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4u4, fl_all},  // 63
    {"U8U8", rect, quad, false, 8, 2, "U1 U2 W1 W2", 9, 0, 4, 3, 23, 4, c, r::uu_saturated, k_half, false, false, fv::plain, pr::quadrilateral, no_type, no_type, false, false, fg::u8u8, fl_all},  // 64
    {"U8U8-RED", rect, quad, false, 8, 2, "U1 U2 W1 W2", 4, 0, 4, 3, 23, 4, c, r::uu_saturated, k_half, true, false, fv::plain, pr::quadrilateral, no_type, no_type, false, false, fg::u8u8, fl_all},  // 65
    {"U8U8-AX", rect, quad, true, 8, 2, "U1 U2 W1 W2", 9, 0, 4, 3, 23, 4, c, r::uu_saturated, k_half, false, false, fv::plain, pr::quadrilateral, no_type, no_type, false, false, fg::u8u8, fl_all},  // 66
    {"U8U8-AX-RED", rect, quad, true, 8, 2, "U1 U2 W1 W2", 4, 0, 4, 3, 23, 4, c, r::uu_saturated, k_half, true, false, fv::plain, pr::quadrilateral, no_type, no_type, false, false, fg::u8u8, fl_all},  // 67
    {"U8U8-3D", hex, lin, false, 8, 3, "U1 U2 U3 W1 W2 W3", 8, 0, 6, 4, 12, 5, d, r::uu_saturated, k_half, false, false, fv::plain, pr::centre, no_type, no_type, false, false, fg::u8u8_3d, fl_all},  // 68
    {"U8U8-3D-RED", hex, lin, false, 8, 3, "U1 U2 U3 W1 W2 W3", 1, 0, 6, 4, 12, 5, d, r::uu_saturated, k_half, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8u8_3d, fl_all},  // 69
    {"U20U20", hex, quad, false, 20, 3, "U1 U2 U3 W1 W2 W3", 27, 0, 6, 8, 25, 5, d, r::uu_saturated, k_half, false, false, fv::plain, pr::hexahedron, no_type, no_type, false, false, fg::u20u20, fl_all},  // 70
    // Solid displacements, pore-water pressure and pore-water displacements (u-p-U).
    {"U8P4U8-SAT", rect, quad, false, 8, 2, "U1 U2 PW W1 W2", 9, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 71
    {"U8P4U8-SAT-RED", rect, quad, false, 8, 2, "U1 U2 PW W1 W2", 4, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 72
    {"U8P4U8-SAT-AX", rect, quad, true, 8, 2, "U1 U2 PW W1 W2", 9, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 73
    {"U8P4U8-SAT-AX-RED", rect, quad, true, 8, 2, "U1 U2 PW W1 W2", 4, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 74
    {"U8P8U8-SAT", rect, quad, false, 8, 2, "U1 U2 PW W1 W2", 9, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_8, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 75
    {"U8P8U8-SAT-AX", rect, quad, true, 8, 2, "U1 U2 PW W1 W2", 9, 0, 4, 3, 23, 3, a, r::upu_saturated, k16_8, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4u8, fl_all},  // 76
    {"U4P4U4-SAT", rect, lin, false, 4, 2, "U1 U2 PW W1 W2", 4, 0, 4, 2, 7, 3, a, r::upu_saturated, k8_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4u4, fl_all},  // 77
    {"U4P4U4-SAT-AX", rect, lin, true, 4, 2, "U1 U2 PW W1 W2", 4, 0, 4, 2, 7, 3, a, r::upu_saturated, k8_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4u4, fl_all},  // 78
    {"U20P8U20-SAT", hex, quad, false, 20, 3, "U1 U2 U3 PW W1 W2 W3", 27, 0, 6, 8, 25, 4, b, r::upu_saturated, k60_8, false, false, fv::plain, pr::full, no_type, "U27P8U27-SAT", false, false, fg::u20p8u20, fl_ts_tw},  // 79
    {"U27P8U27-SAT", hex, biq, false, 27, 3, "U1 U2 U3 PW W1 W2 W3", 27, 0, 6, 9, 29, 4, b, r::upu_saturated, k81_8, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u27p8u27, fl_all},  // 80
    // Unsaturated u-p types; "-STAB1" types have a one-point selective rule.
    {"U3P3", tri, lin, false, 3, 2, "U1 U2 PW", 1, 0, 3, 2, 5, 6, e, r::up, k_2nn, false, false, fv::plain, pr::full, "U3P3-STAB", no_type, false, false, fg::u3p3, fl_ts_tw},  // 81
    {"U6P3", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u6p3, fl_ts_tw_ss},  // 82
    {"U6P6", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 6, e, r::up, k_2nn, false, false, fv::plain, pr::full, "U6P3", no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 83
    {"U6P3-STAB1", tri, quad, false, 6, 2, "U1 U2 PW", 3, 1, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 84
    {"U6P3-STAB2", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 85
    {"U8P4", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8p4, fl_ts_tw_ss},  // 86
    {"U8P8", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k_2nn, false, false, fv::plain, pr::full, "U8P4", no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 87
    {"U8P4-STAB1", rect, quad, false, 8, 2, "U1 U2 PW", 9, 1, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 88
    {"U8P4-STAB2", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 89
    {"U8P4-RED", rect, quad, false, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 90
    {"U8P4-RED-STAB1", rect, quad, false, 8, 2, "U1 U2 PW", 4, 1, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 91
    {"U8P4-RED-STAB2", rect, quad, false, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 92
    {"U6P3-AX", tri, quad, true, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 93
    {"U6P3-AX-STAB1", tri, quad, true, 6, 2, "U1 U2 PW", 3, 1, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 94
    {"U6P3-AX-STAB2", tri, quad, true, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 6, e, r::up, k12_3, false, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 95
    {"U8P4-AX", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 96
    {"U8P8-AX", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k_2nn, false, false, fv::plain, pr::full, "U8P4-AX", no_type, false, false, fg::none, fl_none},  // 97
    {"U8P4-AX-RED", rect, quad, true, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 98
    {"U8P4-AX-STAB1", rect, quad, true, 8, 2, "U1 U2 PW", 9, 1, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 99
    {"U8P4-AX-RED-STAB1", rect, quad, true, 8, 2, "U1 U2 PW", 4, 1, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::selective, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 100
    {"U8P4-AX-STAB2", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 6, e, r::up, k16_4, false, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 101
    {"U8P4-AX-RED-STAB2", rect, quad, true, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 6, e, r::up, k16_4, true, false, fv::upwind, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 102
    // Unsaturated equal-order u-p types.
    {"U4P4-STAB", rect, lin, false, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 103
    {"U4P4-STAB-RED", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, true, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 104
    {"U4P4-STAB-AX-RED", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, true, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 105
    {"U4P4-STAB-AX", rect, lin, true, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 106
    {"U3P3-STAB", tri, lin, false, 3, 2, "U1 U2 PW", 1, 0, 3, 2, 5, 6, e, r::up_stab, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u3p3, fl_ts_tw_ss},  // 107
    {"U4P4", rect, lin, false, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, false, false, fv::plain, pr::full, "U4P4-STAB", no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 108
    {"U4P4-RED", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, true, false, fv::plain, pr::full, "U4P4-STAB-RED", no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 109
    {"U4P4-AX-RED", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, true, false, fv::plain, pr::full, "U4P4-STAB-AX-RED", no_type, false, false, fg::u4p4, fl_ts_ss},  // 110
    {"U4P4-AX", rect, lin, true, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 6, e, r::up_stab, k_2nn, false, false, fv::plain, pr::full, "U4P4-STAB-AX", no_type, false, false, fg::u4p4, fl_ts_ss},  // 111
    // u-pw-pa types.
    {"U6PP3", tri, quad, false, 6, 2, "U1 U2 PW PA", 3, 0, 3, 3, 22, 7, f, r::upp, k12_3, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u6pp3, fl_ts_tw_ss},  // 112
    {"U6PP3-AX", tri, quad, true, 6, 2, "U1 U2 PW PA", 3, 0, 3, 3, 22, 7, f, r::upp, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6pp3, fl_ts_tw_ss},  // 113
    {"U8PP4", rect, quad, false, 8, 2, "U1 U2 PW PA", 9, 0, 4, 3, 23, 7, f, r::upp, k16_4, false, false, fv::plain, pr::full, no_type, no_type, true, true, fg::u8pp4, fl_ts_tw_ss},  // 114
    {"U8PP4-AX", rect, quad, true, 8, 2, "U1 U2 PW PA", 9, 0, 4, 3, 23, 7, f, r::upp, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8pp4, fl_ts_tw_ss},  // 115
    // Unsaturated u-p types with occluded air.
    {"U6P3-EXT", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 13, g, r::up_occluded_air, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 116
    {"U6P3-AX-EXT", tri, quad, true, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 13, g, r::up_occluded_air, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 117
    {"U8P4-EXT", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 13, g, r::up_occluded_air, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 118
    {"U8P4-RED-EXT", rect, quad, false, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 13, g, r::up_occluded_air, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 119
    {"U8P4-AX-EXT", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 13, g, r::up_occluded_air, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 120
    // Unsaturated mixed u-p types for swelling soils.
    {"U6P3-SWELLING", tri, quad, false, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 15, h, r::up_swelling, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 121
    {"U6P3-AX-SWELLING", tri, quad, true, 6, 2, "U1 U2 PW", 3, 0, 3, 3, 22, 15, h, r::up_swelling, k12_3, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u6p3, fl_ts_tw_ss},  // 122
    {"U8P4-SWELLING", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 15, h, r::up_swelling, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 123
    {"U8P4-RED-SWELLING", rect, quad, false, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 15, h, r::up_swelling, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 124
    {"U8P4-AX-SWELLING", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 3, 23, 15, h, r::up_swelling, k16_4, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 125
    {"U8P4-AX-RED-SWELLING", rect, quad, true, 8, 2, "U1 U2 PW", 4, 0, 4, 3, 23, 15, h, r::up_swelling, k16_4, true, false, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 126
    // Unsaturated equal-order u-p types for swelling soils; the eight-node rows have two nodes per face
    // (the corner nodes).
    {"U4P4-STAB-SW", rect, lin, false, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 127
    {"U4P4-STAB-RED-SW", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, true, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 128
    {"U4P4-STAB-AX-RED-SW", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, true, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 129
    {"U4P4-STAB-AX-SW", rect, lin, true, 4, 2, "U1 U2 PW", 4, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u4p4, fl_ts_ss},  // 130
    {"U3P3-STAB-SW", tri, lin, false, 3, 2, "U1 U2 PW", 1, 0, 3, 2, 5, 16, k, r::up_stab_swelling, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u3p3, fl_ts_tw_ss},  // 131
    {"U8P8-STAB-SW", rect, quad, false, 8, 2, "U1 U2 PW", 9, 0, 4, 2, 23, 16, k, r::up_stab_swelling, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 132
    {"U4P4-RED-SW", rect, lin, false, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, true, false, fv::plain, pr::full, "U4P4-STAB-RED-SW", no_type, false, false, fg::u4p4, fl_ts_tw_ss},  // 133
    {"U4P4-AX-RED-SW", rect, lin, true, 4, 2, "U1 U2 PW", 1, 0, 4, 2, 9, 16, k, r::up_stab_swelling, k_2nn, true, false, fv::plain, pr::full, "U4P4-STAB-AX-RED-SW", no_type, false, false, fg::u4p4, fl_ts_ss},  // 134
    {"U8P8-STAB-AX-SW", rect, quad, true, 8, 2, "U1 U2 PW", 9, 0, 4, 2, 23, 16, k, r::up_stab_swelling, k_2nn, false, true, fv::plain, pr::full, no_type, no_type, false, false, fg::u8p4, fl_ts_tw_ss},  // 135
    // Pressure-only flow types.
    {"P3", tri, lin, false, 3, 2, "PW", 3, 0, 3, 2, 5, 5, m, r::p, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::none, fl_none},  // 136
    {"P6", tri, quad, false, 6, 2, "PW", 3, 0, 3, 3, 22, 5, m, r::p, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::none, fl_none},  // 137
    {"P4", rect, lin, false, 4, 2, "PW", 4, 0, 4, 2, 9, 5, m, r::p, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::none, fl_none},  // 138
    {"P8", rect, quad, false, 8, 2, "PW", 9, 0, 4, 3, 23, 5, m, r::p, k_none, false, false, fv::plain, pr::full, no_type, no_type, false, false, fg::none, fl_none},  // 139
};
// clang-format on
// Number of rows of the element table.
constexpr int n_library_element_types = static_cast<int>(std::size(element_table));

// Names the formulations serve although the table has no row for them; only a user element type
// of such a name can carry one (adopt_formulation_by_name). Sorted by name.
struct formulation_name {
  std::string_view name;
  element_routine routine;
  // Resolved with the user type's own ndim, ndof and nnodes when the type adopts the formulation.
  count_rule counts;
  bool reduced;
  pressure_rule_kind pressure_rule;
};

// A name here gives a user element type its routine, counts, reduced flag and pressure rule.
// routine_of_name also reads this table, after the element table has failed to match.
constexpr formulation_name rowless_names[] = {
    {"U10P4-SAT-RED", r::up_saturated, k30_4, true, pr::full},
    {"U3U3", r::uu_saturated, k_half, false, pr::centre},
    {"U3U3AX", r::uu_saturated, k_half, false, pr::full},
    {"U4P4-AX-SW", r::up_stab_swelling, k_2nn, false, pr::full},
    {"U4P4-SW", r::up_stab_swelling, k_2nn, false, pr::full},
    {"U6U6", r::uu_saturated, k_half, false, pr::centre},
    {"U6U6AX", r::uu_saturated, k_half, false, pr::full},
};
// Checks the order while compiling. The comparison is by character, so a name comes before its own
// extensions, as U3U3 before U3U3AX. rowless_name reads the rows one by one and does not depend on
// this order.
static_assert(std::ranges::is_sorted(rowless_names, {}, &formulation_name::name));

// Names the boundary load rules serve although the table has no row for them; only a user
// element type of such a name can carry one (adopt_formulation_by_name).
struct load_rule_name {
  std::string_view name;
  bool spring_load;
  bool compliant_base_load;
};

// Read from start to end, so the order of the entries is free. Of the five names, U3 alone also
// takes spring loads.
constexpr load_rule_name rowless_load_names[] = {
    {"U20", false, true}, {"U20P8", false, true}, {"U27", false, true}, {"U27P8", false, true}, {"U3", true, true},
};

// Names the face-load placements serve although the table has no row for them; only a user
// element type of such a name can carry one (adopt_formulation_by_name). Sorted by name.
struct face_load_name {
  std::string_view name;
  face_load_group group;
  face_load_tables tables;
};

// The names overlap with the two tables above but are not the same set: U20 and U27 also have load
// rules, U10P4-SAT-RED also has a formulation, and U83D occurs here alone.
constexpr face_load_name rowless_face_load_names[] = {
    {"U10P4-SAT-RED", fg::u10p4, fl_ts_ss},   {"U20", fg::u20, fl_ts_ss},
    {"U27", fg::u27, fl_ts_ss},               {"U27P8U27-SAT-RED", fg::u27p8u27, fl_ss},
    {"U3", fg::u3, fl_ts_ss},                 {"U3-AX", fg::u3, fl_ts_ss},
    {"U83D", fg::u8_3d, fl_ts_ss},            {"U8P8-SAT-3D-RED", fg::u8p8_3d, fl_ts_ss},
    {"U9P8-AX", fg::u8p4, fl_ts_tw_ss},
};
// Unlike the formulation names, these are found by binary search, which needs this order: a row
// out of place could be missed without any message. U3 stands before U3-AX, and both before U83D.
static_assert(std::ranges::is_sorted(rowless_face_load_names, {}, &face_load_name::name));

// Returns a pointer into element_table, not a copy: build_element_library subtracts the start of
// the table from it to get the row number. The match is exact and case-sensitive, and an unknown
// name gives null.
const element_row* table_row(std::string_view name) {
  for (const element_row& row : element_table)
    if (row.name == name) return &row;
  return nullptr;
}

const formulation_name* rowless_name(std::string_view name) {
  for (const formulation_name& f : rowless_names)
    if (f.name == name) return &f;
  return nullptr;
}

// Dof names of a row ("U1 U2 PW").
std::vector<dof_kind> parse_dofs(std::string_view text) {
  std::vector<dof_kind> out;
  // Steps by 3 for a two-character name and one blank: "U1 U2 PW" is read at positions 0, 3 and 6.
  // The optional is dereferenced without a test, so the dofs text of a row must hold known
  // two-character names with exactly one blank between them.
  for (std::size_t p = 0; p < text.size(); p += 3) out.push_back(*dof_from_name(text.substr(p, 2)));
  return out;
}

// Copies the row and fills the derived fields. The number is the type's 0-based position in
// element_types. stable_alternative and hex27_counterpart are not set here; build_element_library
// fills them once all types are made.
element_type_ty make_type(const element_row& row, int number) {
  element_type_ty t;
  t.name = std::string(row.name);
  t.shape = row.shape;
  t.interpolation = row.interpolation;
  t.axisymmetric = row.axisymmetric;
  t.dofs = parse_dofs(row.dofs);
  t.nnodes = row.nnodes;
  t.ndim = row.ndim;
  t.ndof_node = static_cast<int>(t.dofs.size());
  // Counts every dof at every node, also for mixed-order types. U8P4 gets 8 * 3 = 24 although it
  // has 16 displacements and 4 pressures, so ndof is an upper bound there; the real split is in
  // counts.
  t.ndof = t.nnodes * t.ndof_node;
  t.ngp = row.ngp;
  t.ngp_selective = row.ngp_selective;
  // Three normal components plus nshr shears: 3 + 3 = 6 in three dimensions and 3 + 1 = 4 in two,
  // where the out-of-plane normal component is kept. ntens must stay equal to ndi + nshr.
  t.ntens = t.ndim == 3 ? 6 : 4;
  t.ndi = 3;
  t.nshr = t.ndim == 3 ? 3 : 1;
  t.nstrain = t.ntens;
  t.nsvars = row.nsvars;
  // A type without names gets the single entry EMPTY, so that build_element_library has a front
  // element to read; the same word tells it to skip the type.
  t.svars_names = row.svars.empty() ? std::vector<std::string>{"EMPTY"}
                                    : parse_string_to_array(row.svars, ',', 256);
  t.nfaces = row.nfaces;
  t.nnodes_face = row.nnodes_face;
  t.vtk_type = row.vtk_type;
  t.routine = row.routine;
  // Needs ndim, ndof and nnodes, so it has to follow their assignments above.
  t.counts = resolve(row.counts, t.ndim, t.ndof, t.nnodes);
  t.reduced = row.reduced;
  t.stabilised = row.stabilised;
  t.flux = row.flux;
  t.pressure_rule = row.pressure_rule;
  t.spring_load = row.spring_load;
  t.compliant_base_load = row.compliant_base_load;
  t.face_group = row.face_group;
  t.face_tables = row.face_tables;
  t.number = number;
  return t;
}

}  // namespace

// The node position local is 0-based. Pressures sit at the first np_nodes nodes of a mixed-order
// type: in U8P4 (np_nodes 4 of 8) nodes 0 to 3 have PW and nodes 4 to 7 lack it. Whether the type
// lists d at all is not tested here; type_node_dofs avoids the question by starting from the
// type's own dofs.
bool type_node_has_dof(const element_type_ty& t, int local, dof_kind d) {
  if (d != dof_kind::pw && d != dof_kind::pa) return true;
  const field_counts& c = t.counts;
  // np_nodes > 0 keeps the pressure-only types, whose counts are all zero, from losing PW at their
  // nodes. np_nodes < nnodes leaves equal-order types such as U8P8 with a pressure at every node,
  // and a type with a bubble node is not taken as mixed-order.
  const bool mixed_order = c.np_nodes > 0 && c.nbubble_nodes == 0 && c.np_nodes < t.nnodes;
  return !mixed_order || local < c.np_nodes;
}

// Keeps the order of t.dofs and leaves out the pressures a mid-side node lacks: in U8P4U8-SAT node
// 0 gets U1 U2 PW W1 W2 and node 4 gets U1 U2 W1 W2.
std::vector<dof_kind> type_node_dofs(const element_type_ty& t, int local) {
  std::vector<dof_kind> out;
  for (const dof_kind d : t.dofs)
    if (type_node_has_dof(t, local, d)) out.push_back(d);
  return out;
}

// Gives the nodes whose mean makes the pressure of a node without its own. t counts these tied
// nodes from 0 and belongs to the 1-based node np + 1 + t: for 8 nodes and np = 4, t = 3 is node 8
// with masters 4 and 1. The list is static and belongs to this function. A reader has to stop at a
// 0 or after 8 entries, since the centre of the 27-node hexahedron fills all 8.
const int* tied_pressure_masters(int nnodes, int np, int t) {
  // Masters (1-based) of the tied nodes np + 1, np + 2, ... in order; 0 ends a list.
  static constexpr int line[1][8] = {{1, 2}};
  static constexpr int tri[3][8] = {{1, 2}, {2, 3}, {3, 1}};
  // The last three edges lead to the fourth corner: nodes 8, 9 and 10 lie on 4-1, 2-4 and 4-3. The
  // order of the lists has to agree with the node numbering of the elements.
  static constexpr int tet[6][8] = {{1, 2}, {2, 3}, {3, 1}, {4, 1}, {2, 4}, {4, 3}};
  static constexpr int quad[4][8] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  // The first 12 lists are the edges, nodes 9 to 20. The next 6 are the faces, nodes 21 to 26,
  // whose masters are mid-edge nodes, not corners; the last is the centre, node 27, with the eight
  // corners. Node 21 uses nodes 12, 16, 17 and 20, so those need their values first.
  static constexpr int hex[19][8] = {{1, 2},  {2, 3},  {3, 4},  {4, 1},  {5, 6},          {6, 7},
                                     {7, 8},  {8, 5},  {1, 5},  {2, 6},  {3, 7},          {4, 8},
                                     {12, 16, 17, 20}, {10, 14, 18, 19}, {9, 13, 17, 18}, {11, 15, 19, 20},
                                     {9, 10, 11, 12},  {13, 14, 15, 16}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const int(*masters)[8] = nullptr;
  int ntied = 0;
  // The pairs exclude one another, so at most one of these lines sets the table. Both counts are
  // needed: 8 nodes with np = 4 are a quadrilateral, while 8 nodes with np = 8 match nothing and
  // end in null.
  if (np == 2 && nnodes == 3) masters = line, ntied = 1;
  if (np == 3 && nnodes == 6) masters = tri, ntied = 3;
  if (np == 4 && nnodes == 10) masters = tet, ntied = 6;
  if (np == 4 && nnodes == 8) masters = quad, ntied = 4;
  // One table serves both hexahedra: 20 - 8 = 12 tied nodes use the edge lists alone, 27 - 8 = 19
  // use all the lists.
  if (np == 8 && (nnodes == 20 || nnodes == 27)) masters = hex, ntied = nnodes - 8;
  // Null covers a pair without a table, such as an equal-order type, and an index outside the tied
  // nodes.
  if (masters == nullptr || t < 0 || t >= ntied) return nullptr;
  return masters[t];
}

// The span is indexed by 0-based local node and must hold the first np pressures on entry; the
// entries after them are overwritten with means. Pressures 10, 20, 30 and 40 at the corners of an
// 8-node type give 15, 25, 35 and 25 at nodes 5 to 8. A pair without a table leaves the values as
// they came.
void fill_tied_pressures(int nnodes, int np, std::span<double> values) {
  // Ascending order is part of the method: in a 27-node type the face nodes average mid-edge
  // values that earlier passes wrote. A span shorter than nnodes is filled as far as it goes, and
  // the reads stay inside it because masters have lower numbers than the node they serve.
  for (int t = 0; np + t < nnodes && static_cast<std::size_t>(np + t) < values.size(); ++t) {
    const int* masters = tied_pressure_masters(nnodes, np, t);
    if (masters == nullptr) return;
    double sum = 0.0;
    int count = 0;
    // The bound of 8 is needed for the centre node, whose list has no closing 0. Each list has at
    // least two masters, so count is not zero in the division below.
    for (int j = 0; j < 8 && masters[j] > 0; ++j, ++count) sum += values[static_cast<std::size_t>(masters[j] - 1)];
    values[static_cast<std::size_t>(np + t)] = sum / count;
  }
}

// Runs in stages that depend on one another: the types first, then the links between them, then
// the lists and the maximum that are read from the finished types. The appends below assume an
// empty element_types, so a filled one is reported as an error.
void library_obj::build_element_library() {
  if (!element_types.empty())
    report_error("The element library is already built: build_element_library runs once.");
  element_types.reserve(n_library_element_types);
  for (int i = 0; i < n_library_element_types; ++i)
    element_types.push_back(make_type(element_table[i], i));
  // Rows named by other rows, as row numbers.
  const auto number_of = [](std::string_view name) {
    // -1 stands for no such type, so a reader of the two links has to test for it before using
    // them as an index.
    if (name.empty()) return -1;
    const element_row* row = table_row(name);
    if (row == nullptr) report_error("The element table names an element type it lacks: " + std::string(name) + ".");
    // The distance from the table's start equals the index in element_types, since the types were
    // made in table order. U4P4-SAT names U4P4-SAT-STAB-RED, row 57 counted from 1, and gets 56.
    return static_cast<int>(row - element_table);
  };
  for (int i = 0; i < n_library_element_types; ++i) {
    element_type_ty& t = element_types[static_cast<std::size_t>(i)];
    t.stable_alternative = number_of(element_table[i].stable_alternative);
    t.hex27_counterpart = number_of(element_table[i].hex27_counterpart);
  }

  // Parallel to element_types, so that an index found here is a type number. Names are cut to 20
  // characters; the longest in the table, such as U4P4-SAT-STAB-AX-RED, have exactly 20 and stay
  // whole. A longer name would be shortened here and no longer be found under its full spelling.
  element_names.clear();
  for (const auto& t : element_types) element_names.push_back(convert_to_uppercase(t.name).substr(0, 20));

  // Collects the distinct variable names of all types in order of first appearance, with EMPTY
  // fixed at position 0.
  all_svars_names.assign(1, "EMPTY");
  for (const auto& t : element_types) {
    if (t.svars_names.front() == "EMPTY") continue;
    for (const auto& n : t.svars_names) {
      // Cut before the search, so two names that agree in their first 15 characters share one
      // entry. The names in the table are shorter than that.
      const std::string cut = n.substr(0, 15);
      if (std::find(all_svars_names.begin(), all_svars_names.end(), cut) == all_svars_names.end())
        all_svars_names.push_back(cut);
    }
  }

  // The largest ndof over the table's types is 27 * 7 = 189, from U27P8U27-SAT. As ndof counts a
  // pressure at every node, this is more than the type's real 81 + 8 + 81 = 170 dofs.
  max_element_dofs = 0;
  for (const auto& t : element_types) max_element_dofs = std::max(max_element_dofs, t.ndof);
}

// Just the blanks at the end of the name are dropped; the stored names are upper case, so a
// lower-case name finds nothing. The result is a position in element_types, or -1 when there is no
// such type or the library is not built yet.
int library_obj::element_type_index(std::string_view name) const {
  name = trim_right(name);
  for (std::size_t i = 0; i < element_names.size(); ++i)
    if (element_names[i] == name) return static_cast<int>(i);
  return -1;
}

// Searches the constant tables, the rows first and then the names without a row, so it works
// before the library is built. A name known to the load tables alone, such as U20, gives nullopt.
std::optional<element_routine> routine_of_name(std::string_view name) {
  name = trim_right(name);
  if (const element_row* row = table_row(name)) return row->routine;
  if (const formulation_name* f = rowless_name(name)) return f->routine;
  return std::nullopt;
}

// True for the routines of the unsaturated displacement-pressure types. Displacement-only,
// saturated and pressure-only routines fall to the default, and so does a routine added later
// until it is listed here.
bool hands_suction(element_routine r) {
  switch (r) {
    case element_routine::up:
    case element_routine::up_stab:
    case element_routine::upp:
    case element_routine::up_occluded_air:
    case element_routine::up_swelling:
    case element_routine::up_stab_swelling:
      return true;
    default:
      return false;
  }
}

// Completes a user element type whose name is in one of the three tables of names without a row.
// The lookups are independent, so a type may gain load rules without a formulation: U20 gets the
// compliant-base flag and its face loads but keeps its own routine and counts. ndim, ndof and
// nnodes of the type must be set before the call, because the counts are resolved from them.
void adopt_formulation_by_name(element_type_ty& type) {
  const std::string_view name = trim_right(type.name);
  for (const load_rule_name& l : rowless_load_names)
    if (l.name == name) {
      // Both flags are overwritten, so a spring_load set earlier is cleared for a name such as
      // U27.
      type.spring_load = l.spring_load;
      type.compliant_base_load = l.compliant_base_load;
    }
  // lower_bound gives the first name not less than the searched one, which may be the end or
  // another name: U4 leads to U83D. The test below therefore accepts an equal name alone.
  const auto faces = std::ranges::lower_bound(rowless_face_load_names, name, {}, &face_load_name::name);
  if (faces != std::end(rowless_face_load_names) && faces->name == name) {
    type.face_group = faces->group;
    type.face_tables = faces->tables;
  }
  const formulation_name* f = rowless_name(name);
  // The fields below belong to a formulation; without one, those the type came with stay as they
  // are.
  if (f == nullptr) return;
  type.routine = f->routine;
  // U3U3 with 3 nodes and 4 dofs per node has ndof 12, so k_half gives nu = 6, np = 6 and np_nodes
  // = 3.
  type.counts = resolve(f->counts, type.ndim, type.ndof, type.nnodes);
  type.reduced = f->reduced;
  // The table stores neither this flag nor the flux variant, so both are reset whatever the type
  // held before.
  type.stabilised = false;
  type.flux = flux_variant::plain;
  type.pressure_rule = f->pressure_rule;
}

}  // namespace radide
