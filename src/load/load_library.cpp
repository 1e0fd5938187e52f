/*
 * Places face loads, given node by node, at the right entries of an element's vector or matrix. A
 * type leads through its face_group to a rule group, which holds the dofs per node and the slots
 * of each phase, and from there to a face table, which turns a face number into element nodes.
 * transform_traction and transform_traction_stiffness find their rule with select_rule and stop
 * when there is none; traction_rule answers the same question without stopping, and its group
 * index is what traction_face_node takes. All tables are constant, so calls share no changing
 * state.
 */
#include "load/load_library.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// ---------------------------------------------------------------- face tables

// Element nodes (1-based) of every face in face-node order, one row per face.
constexpr int tri3[3][2] = {{1, 2}, {2, 3}, {3, 1}};
// The middle node follows the corners and lies between them: in the first row node 4 is on the
// edge from 1 to 2.
constexpr int tri6[3][3] = {{1, 2, 4}, {2, 3, 5}, {3, 1, 6}};
constexpr int quad4[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
constexpr int quad8[4][3] = {{1, 2, 5}, {2, 3, 6}, {3, 4, 7}, {4, 1, 8}};
// Face 1 runs 2 1 3 so that every face runs counter-clockwise seen from outside.
constexpr int tet4[4][3] = {{2, 1, 3}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
// Three corners, then the middle nodes of the edges first-second, second-third and third-first
// corner. Values in a caller's face arrays must follow this order.
constexpr int tet10[4][6] = {{2, 1, 3, 5, 7, 6}, {1, 2, 4, 5, 9, 8}, {2, 3, 4, 6, 10, 9}, {3, 1, 4, 7, 8, 10}};
// Four corners, the four edge middles in the same sense of rotation, then the face's centre node.
// This order lets shorter elements use the front of a row.
constexpr int hex27[6][9] = {{4, 3, 2, 1, 11, 10, 9, 12, 25}, {5, 6, 7, 8, 13, 14, 15, 16, 26},
                             {1, 2, 6, 5, 9, 18, 13, 17, 23},  {2, 3, 7, 6, 10, 19, 14, 18, 22},
                             {3, 4, 8, 7, 11, 20, 15, 19, 24}, {4, 1, 5, 8, 12, 17, 16, 20, 21}};

// stride is the length of a stored row and can exceed nnodes_face, as for the 8-node hexahedron,
// which reads 4 entries of rows that are 9 long.
struct face_table {
  int element_nodes;
  int nfaces;
  int nnodes_face;
  const int* rows;  // nfaces rows of `stride` entries; the first nnodes_face are the face's
  int stride;

  // Takes a face counted from 1 and a face node counted from 0, and returns an element node
  // counted from 0. For the 8-node hexahedron, face 2 and k = 1 read entry 1 * 9 + 1, which holds
  // 6, and give 5. Nothing is range-checked, so callers test iface first.
  int node(int iface, int k) const { return rows[(iface - 1) * stride + k] - 1; }
};

// The values index face_tables, so both lists must keep the same order.
enum table_id { t_tri3, t_tri6, t_quad4, t_quad8, t_tet4, t_tet10, t_hex8, t_hex20, t_hex27 };

// The 8- and 20-node hexahedra use the first 4 and 8 entries of the 27-node rows.
constexpr face_table face_tables[] = {
    {3, 3, 2, &tri3[0][0], 2},     {6, 3, 3, &tri6[0][0], 3},      {4, 4, 2, &quad4[0][0], 2},
    {8, 4, 3, &quad8[0][0], 3},    {4, 4, 3, &tet4[0][0], 3},      {10, 4, 6, &tet10[0][0], 6},
    {8, 6, 4, &hex27[0][0], 9},    {20, 6, 8, &hex27[0][0], 9},    {27, 6, 9, &hex27[0][0], 9}};

// ---------------------------------------------------------------- rule groups

// One rule group: its face table, dofs per node and the 0-based slots of each phase's
// components (n_water 0: no WATER rule).
struct rule_group {
  // Component j of element node n lies at n * ndof_node + slot[j]. Slots that neither phase lists
  // are left untouched by the transforms.
  table_id table;
  int ndof_node;
  int n_solid;
  int solid[3];
  int n_water;
  int water[3];
};

// The rule groups in the order of face_load_group, whose first value (none) has no group: the
// rule group of a type is groups[face_group - 1].
constexpr int n_groups = static_cast<int>(face_load_group::u27p8u27);

// Rows are found by position alone, so a new group needs its row at the place of its enumerator. A
// row left out would still compile, with the rows after it shifted and the last one filled with
// zeros.
constexpr rule_group groups[n_groups] = {
    {t_tri3, 2, 2, {0, 1}, 0, {}},          // U3
    {t_tri3, 3, 2, {0, 1}, 1, {2}},         // U3P3
    {t_tri6, 2, 2, {0, 1}, 0, {}},          // U6
    {t_tri6, 3, 2, {0, 1}, 1, {2}},         // U6P3
    {t_tri6, 5, 2, {0, 1}, 2, {3, 4}},      // U6P3U6
    {t_tri6, 4, 2, {0, 1}, 1, {2}},         // U6PP3 (PA never written)
    {t_quad4, 2, 2, {0, 1}, 0, {}},         // U4
    {t_quad4, 3, 2, {0, 1}, 1, {2}},        // U4P4
    {t_quad4, 5, 2, {0, 1}, 2, {3, 4}},     // U4P4U4
    {t_quad4, 4, 2, {0, 1}, 2, {2, 3}},     // U4U4
    {t_quad8, 2, 2, {0, 1}, 0, {}},         // U8
    {t_quad8, 3, 2, {0, 1}, 1, {2}},        // U8P4
    {t_quad8, 5, 2, {0, 1}, 2, {3, 4}},     // U8P4U8
    {t_quad8, 4, 2, {0, 1}, 1, {2}},        // U8PP4 (PA never written)
    {t_quad8, 4, 2, {0, 1}, 2, {2, 3}},     // U8U8
    {t_tet4, 3, 3, {0, 1, 2}, 0, {}},       // U4-SOLID-3D
    {t_tet4, 4, 3, {0, 1, 2}, 0, {}},       // U4P4-SAT-3D-MINI
    {t_tet10, 3, 3, {0, 1, 2}, 0, {}},      // U10-SOLID-3D
    {t_tet10, 4, 3, {0, 1, 2}, 0, {}},      // U10P4-SAT
    {t_hex8, 3, 3, {0, 1, 2}, 0, {}},       // U8-SOLID-3D
    {t_hex8, 4, 3, {0, 1, 2}, 0, {}},       // U8P8-SAT-3D
    {t_hex8, 6, 3, {0, 1, 2}, 3, {3, 4, 5}},   // U8U8-3D
    {t_hex20, 3, 3, {0, 1, 2}, 0, {}},      // U20-SOLID
    {t_hex20, 4, 3, {0, 1, 2}, 0, {}},      // U20P8-SAT
    {t_hex20, 6, 3, {0, 1, 2}, 3, {3, 4, 5}},  // U20U20
    {t_hex20, 7, 3, {0, 1, 2}, 3, {4, 5, 6}},  // U20P8U20-SAT (PW never written)
    {t_hex27, 3, 3, {0, 1, 2}, 0, {}},      // U27-SOLID
    {t_hex27, 4, 3, {0, 1, 2}, 0, {}},      // U27P8-SAT
    {t_hex27, 7, 3, {0, 1, 2}, 3, {4, 5, 6}},  // U27P8U27-SAT (PW never written)
};

// Rule group index of a type, -1 when it has none.
int group_of(const element_type_ty& type) { return static_cast<int>(type.face_group) - 1; }

// Whether the type's placements include `table`.
bool serves(const face_load_tables& t, traction_table table) {
  // The four flags are independent: a type may place a force vector for a phase and still have no
  // stiffness placement for it.
  switch (table) {
    case traction_table::vector_solid: return t.vector_solid;
    case traction_table::vector_water: return t.vector_water;
    case traction_table::stiffness_solid: return t.stiffness_solid;
    case traction_table::stiffness_water: return t.stiffness_water;
  }
  return false;
}

// The selected rule of one call, or a stop with the routine's no-rule message.
struct selection {
  const rule_group* group;
  const face_table* table;
  bool water;
};

// The routine's name is more than message text: it decides between the vector and the stiffness
// tables, so it must match the literal compared below exactly.
selection select_rule(std::string_view routine, const element_type_ty& type, std::string_view phase) {
  const std::string_view eltype = type.name;
  const std::string ending = std::string(". If you define a new element type, make sure to define a rule how to integrate ") +
                             "distributed loads in module \"load\" -> \"" + std::string(routine) + "\"";
  // Trailing blanks are dropped, so a padded "WATER  " is accepted; other spellings or lower case
  // stop the run.
  const std::string_view p = trim_right(phase);
  const bool water = p == "WATER";
  if (p != "SOLID" && !water)
    report_error("Subroutine \"" + std::string(routine) + "\" has no rule for loading on phase " + std::string(phase) +
                 ending);
  const bool stiffness = routine == "transform_traction_stiffness";
  const traction_table table = stiffness ? (water ? traction_table::stiffness_water : traction_table::stiffness_solid)
                                          : (water ? traction_table::vector_water : traction_table::vector_solid);
  // Both conditions are needed: the type must offer this placement and must belong to a rule
  // group. Either one missing gives -1 and the stop below.
  const int g = serves(type.face_tables, table) ? group_of(type) : -1;
  if (g < 0)
    report_error("Subroutine \"" + std::string(routine) + "\" (" + (water ? "WATER" : "SOLID") +
                 ") has no rule for element type " + std::string(eltype) + ending);
  const rule_group& group = groups[g];
  return {&group, &face_tables[group.table], water};
}

// Writes the message and returns, so the run goes on. The transforms then leave the element array
// as it was.
void wrong_face(std::string_view routine, std::string_view eltype) {
  std::string line = " ERROR: " + std::string(routine) + ", wrong face number for eltype = " + std::string(eltype) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Stops the run, unlike wrong_face, because writing into an array of the wrong length could run
// past its end.
[[noreturn]] void wrong_extent(std::string_view routine, std::string_view eltype, std::size_t have, std::size_t need) {
  report_error("Subroutine \"" + std::string(routine) + "\" got an element array of " + std::to_string(have) +
               " entries for element type " + std::string(trim_right(eltype)) + ", which needs " + std::to_string(need) +
               " entries.");
}

}  // namespace

// Entries are assigned, not added. Loading a second face into the same vector would overwrite the
// values at nodes the faces share, so each face needs its own vector before summing.
void transform_traction(const element_type_ty& type, int iface, std::string_view phase, const face_node_vectors& f,
                        std::span<double> element_vector) {
  constexpr std::string_view routine = "transform_traction";
  const selection s = select_rule(routine, type, phase);
  const std::string_view eltype = type.name;
  const int d = s.group->ndof_node;
  const std::size_t ndof = static_cast<std::size_t>(s.table->element_nodes * d);
  if (element_vector.size() != ndof) wrong_extent(routine, eltype, element_vector.size(), ndof);
  if (iface < 1 || iface > s.table->nfaces) {
    wrong_face(routine, eltype);
    return;
  }
  const int nc = s.water ? s.group->n_water : s.group->n_solid;
  const int* slots = s.water ? s.group->water : s.group->solid;
  for (int k = 0; k < s.table->nnodes_face; ++k) {
    const int n = s.table->node(iface, k);
    // For an 8-node quadrilateral with 3 dofs per node, face 2 and k = 2 give element node 5
    // (counted from 0), so its second solid component goes to entry 5 * 3 + 1 = 16 of 24.
    for (int j = 0; j < nc; ++j) element_vector[static_cast<std::size_t>(n * d + slots[j])] = f[k][j];
  }
}

// Only the block that couples a face node with itself is written; entries between different nodes
// keep their values. As in transform_traction, the entries are assigned and the array length is
// tested before the face number.
void transform_traction_stiffness(const element_type_ty& type, int iface, std::string_view phase,
                                  const face_node_blocks& f, std::span<double> element_matrix) {
  constexpr std::string_view routine = "transform_traction_stiffness";
  const selection s = select_rule(routine, type, phase);
  const std::string_view eltype = type.name;
  const int d = s.group->ndof_node;
  const std::size_t ndof = static_cast<std::size_t>(s.table->element_nodes * d);
  if (element_matrix.size() != ndof * ndof) wrong_extent(routine, eltype, element_matrix.size(), ndof * ndof);
  if (iface < 1 || iface > s.table->nfaces) {
    wrong_face(routine, eltype);
    return;
  }
  const int nc = s.water ? s.group->n_water : s.group->n_solid;
  const int* slots = s.water ? s.group->water : s.group->solid;
  for (int k = 0; k < s.table->nnodes_face; ++k) {
    const std::size_t base = static_cast<std::size_t>(s.table->node(iface, k) * d);
    // The matrix is row-major, with a choosing the row and b the column. For a 4-node
    // quadrilateral with 2 dofs per node (ndof 8), face 1, k = 1 gives base 2, so a = 1, b = 0
    // lands in row 3, column 2, which is entry 26.
    for (int a = 0; a < nc; ++a)
      for (int b = 0; b < nc; ++b)
        element_matrix[(base + static_cast<std::size_t>(slots[a])) * ndof + base + static_cast<std::size_t>(slots[b])] =
            f[k][a][b];
  }
}

traction_rule_layout traction_rule(traction_table table, const element_type_ty& type) {
  traction_rule_layout r;
  r.group = serves(type.face_tables, table) ? group_of(type) : -1;
  // A negative group is the answer "no rule"; the other fields then keep their defaults and should
  // not be used.
  if (r.group < 0) return r;
  const rule_group& g = groups[r.group];
  const face_table& t = face_tables[g.table];
  r.element_nodes = t.element_nodes;
  r.nfaces = t.nfaces;
  r.nnodes_face = t.nnodes_face;
  r.ndof_node = g.ndof_node;
  const bool water = table == traction_table::vector_water || table == traction_table::stiffness_water;
  r.ncomponents = water ? g.n_water : g.n_solid;
  return r;
}

// group must be a non-negative index from traction_rule, iface runs from 1 to nfaces and k from 0
// to nnodes_face - 1. None of them is checked here, and the node returned counts from 0.
int traction_face_node(int group, int iface, int k) {
  return face_tables[groups[group].table].node(iface, k);
}

}  // namespace radide
