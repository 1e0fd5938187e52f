#include "load/load_library.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// ---------------------------------------------------------------- face tables

// Element nodes (1-based) of every face in face-node order, one row per face.
constexpr int tri3[3][2] = {{1, 2}, {2, 3}, {3, 1}};
constexpr int tri6[3][3] = {{1, 2, 4}, {2, 3, 5}, {3, 1, 6}};
constexpr int quad4[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
constexpr int quad8[4][3] = {{1, 2, 5}, {2, 3, 6}, {3, 4, 7}, {4, 1, 8}};
// Face 1 runs 2 1 3 so that every face runs counter-clockwise seen from outside.
constexpr int tet4[4][3] = {{2, 1, 3}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
constexpr int tet10[4][6] = {{2, 1, 3, 5, 7, 6}, {1, 2, 4, 5, 9, 8}, {2, 3, 4, 6, 10, 9}, {3, 1, 4, 7, 8, 10}};
constexpr int hex27[6][9] = {{4, 3, 2, 1, 11, 10, 9, 12, 25}, {5, 6, 7, 8, 13, 14, 15, 16, 26},
                             {1, 2, 6, 5, 9, 18, 13, 17, 23},  {2, 3, 7, 6, 10, 19, 14, 18, 22},
                             {3, 4, 8, 7, 11, 20, 15, 19, 24}, {4, 1, 5, 8, 12, 17, 16, 20, 21}};

struct face_table {
  int element_nodes;
  int nfaces;
  int nnodes_face;
  const int* rows;  // nfaces rows of `stride` entries; the first nnodes_face are the face's
  int stride;

  int node(int iface, int k) const { return rows[(iface - 1) * stride + k] - 1; }
};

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
  table_id table;
  int ndof_node;
  int n_solid;
  int solid[3];
  int n_water;
  int water[3];
};

enum group_id {
  g_u3, g_u3p3, g_u6, g_u6p3, g_u6p3u6, g_u6pp3,
  g_u4, g_u4p4, g_u4p4u4, g_u4u4,
  g_u8, g_u8p4, g_u8p4u8, g_u8pp4, g_u8u8,
  g_u4_3d, g_u4p4_3d, g_u10_3d, g_u10p4,
  g_u8_3d, g_u8p8_3d, g_u8u8_3d,
  g_u20, g_u20p8, g_u20u20, g_u20p8u20,
  g_u27, g_u27p8, g_u27p8u27,
  n_groups
};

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

// ---------------------------------------------------------------- name tables

// Membership of a name in the four tables.
enum : unsigned { ts = 1, tw = 2, ss = 4, sw = 8 };
constexpr unsigned ts_ss = ts | ss, ts_tw_ss = ts | tw | ss, all4 = ts | tw | ss | sw;

struct name_entry {
  std::string_view name;
  int group;
  unsigned tables;
};

constexpr name_entry names[] = {
    // 3-node triangles
    {"U3", g_u3, ts_ss}, {"U3-AX", g_u3, ts_ss}, {"U3-SOLID", g_u3, ts_ss}, {"U3-SOLID-AX", g_u3, ts_ss},
    {"U3P3", g_u3p3, ts | tw},
    {"U3P3-SAT-MINI", g_u3p3, ts_tw_ss}, {"U3P3-SAT-MINI-AX", g_u3p3, ts_tw_ss},
    {"U3P3-SAT-STAB", g_u3p3, ts_tw_ss}, {"U3P3-SAT-STAB-AX", g_u3p3, ts_tw_ss},
    {"U3P3-STAB", g_u3p3, ts_tw_ss}, {"U3P3-STAB-SW", g_u3p3, ts_tw_ss},
    // 6-node triangles
    {"U6", g_u6, ts_ss}, {"U6-AX", g_u6, ts_ss}, {"U6-SOLID", g_u6, ts_ss}, {"U6-SOLID-AX", g_u6, ts_ss},
    {"U6P3", g_u6p3, ts_tw_ss}, {"U6P3-AX", g_u6p3, ts_tw_ss}, {"U6P3-AX-EXT", g_u6p3, ts_tw_ss},
    {"U6P3-AX-STAB1", g_u6p3, ts_tw_ss}, {"U6P3-AX-STAB2", g_u6p3, ts_tw_ss},
    {"U6P3-AX-SWELLING", g_u6p3, ts_tw_ss}, {"U6P3-EXT", g_u6p3, ts_tw_ss}, {"U6P3-SAT", g_u6p3, ts_tw_ss},
    {"U6P3-SAT-AX", g_u6p3, ts_tw_ss}, {"U6P3-STAB1", g_u6p3, ts_tw_ss}, {"U6P3-STAB2", g_u6p3, ts_tw_ss},
    {"U6P3-SWELLING", g_u6p3, ts_tw_ss}, {"U6P6", g_u6p3, ts_tw_ss},
    {"U6PP3", g_u6pp3, ts_tw_ss}, {"U6PP3-AX", g_u6pp3, ts_tw_ss},
    {"U6P3U6-SAT", g_u6p3u6, all4}, {"U6P3U6-SAT-AX", g_u6p3u6, all4},
    // 4-node quadrilaterals
    {"U4", g_u4, ts_ss}, {"U4-AX", g_u4, ts_ss}, {"U4-AX-RED", g_u4, ts_ss}, {"U4-SOLID", g_u4, ts_ss},
    {"U4-SOLID-AX", g_u4, ts_ss}, {"U4-SOLID-AX-RED", g_u4, ts_ss}, {"U4-SOLID-RED", g_u4, ts_ss},
    {"U4P4-SAT-STAB-AX-RED", g_u4p4, ts_tw_ss}, {"U4P4-SAT-STAB-RED", g_u4p4, ts_tw_ss},
    {"U4P4-STAB", g_u4p4, ts_tw_ss}, {"U4P4-STAB-RED", g_u4p4, ts_tw_ss},
    {"U4P4-STAB-RED-SW", g_u4p4, ts_tw_ss}, {"U4P4-STAB-SW", g_u4p4, ts_tw_ss},
    {"U4P4-SAT", g_u4p4, ts_ss}, {"U4P4-SAT-AX", g_u4p4, ts_ss}, {"U4P4-SAT-AX-RED", g_u4p4, ts_ss},
    {"U4P4-SAT-MINI", g_u4p4, ts_ss}, {"U4P4-SAT-MINI-AX", g_u4p4, ts_ss},
    {"U4P4-SAT-MINI-AX-RED", g_u4p4, ts_ss}, {"U4P4-SAT-MINI-RED", g_u4p4, ts_ss},
    {"U4P4-SAT-RED", g_u4p4, ts_ss}, {"U4P4-STAB-AX", g_u4p4, ts_ss}, {"U4P4-STAB-AX-RED", g_u4p4, ts_ss},
    {"U4P4-STAB-AX-RED-SW", g_u4p4, ts_ss}, {"U4P4-STAB-AX-SW", g_u4p4, ts_ss},
    {"U4P4", g_u4p4, ts_tw_ss}, {"U4P4-RED", g_u4p4, ts_tw_ss}, {"U4P4-RED-SW", g_u4p4, ts_tw_ss},
    {"U4P4-AX", g_u4p4, ts_ss}, {"U4P4-AX-RED", g_u4p4, ts_ss}, {"U4P4-AX-RED-SW", g_u4p4, ts_ss},
    {"U4U4", g_u4u4, all4}, {"U4U4-AX", g_u4u4, all4}, {"U4U4-AX-RED", g_u4u4, all4}, {"U4U4-RED", g_u4u4, all4},
    {"U4P4U4-SAT", g_u4p4u4, all4}, {"U4P4U4-SAT-AX", g_u4p4u4, all4},
    // 8-node quadrilaterals
    {"U8", g_u8, ts_ss}, {"U8-AX", g_u8, ts_ss}, {"U8-AX-RED", g_u8, ts_ss}, {"U8-SOLID", g_u8, ts_ss},
    {"U8-SOLID-AX", g_u8, ts_ss}, {"U8-SOLID-AX-RED", g_u8, ts_ss}, {"U8-SOLID-RED", g_u8, ts_ss},
    {"U8P4", g_u8p4, ts_tw_ss}, {"U8P4-AX", g_u8p4, ts_tw_ss}, {"U8P4-AX-EXT", g_u8p4, ts_tw_ss},
    {"U8P4-AX-RED", g_u8p4, ts_tw_ss}, {"U8P4-AX-RED-STAB1", g_u8p4, ts_tw_ss},
    {"U8P4-AX-RED-STAB2", g_u8p4, ts_tw_ss}, {"U8P4-AX-RED-SWELLING", g_u8p4, ts_tw_ss},
    {"U8P4-AX-STAB1", g_u8p4, ts_tw_ss}, {"U8P4-AX-STAB2", g_u8p4, ts_tw_ss},
    {"U8P4-AX-SWELLING", g_u8p4, ts_tw_ss}, {"U8P4-EXT", g_u8p4, ts_tw_ss}, {"U8P4-RED", g_u8p4, ts_tw_ss},
    {"U8P4-RED-EXT", g_u8p4, ts_tw_ss}, {"U8P4-RED-STAB1", g_u8p4, ts_tw_ss},
    {"U8P4-RED-STAB2", g_u8p4, ts_tw_ss}, {"U8P4-RED-SWELLING", g_u8p4, ts_tw_ss},
    {"U8P4-SAT", g_u8p4, ts_tw_ss}, {"U8P4-SAT-AX", g_u8p4, ts_tw_ss}, {"U8P4-SAT-AX-RED", g_u8p4, ts_tw_ss},
    {"U8P4-SAT-RED", g_u8p4, ts_tw_ss}, {"U8P4-STAB1", g_u8p4, ts_tw_ss}, {"U8P4-STAB2", g_u8p4, ts_tw_ss},
    {"U8P4-SWELLING", g_u8p4, ts_tw_ss}, {"U8P8", g_u8p4, ts_tw_ss}, {"U8P8-STAB-AX-SW", g_u8p4, ts_tw_ss},
    {"U8P8-STAB-SW", g_u8p4, ts_tw_ss}, {"U9P8-AX", g_u8p4, ts_tw_ss},
    {"U8PP4", g_u8pp4, ts_tw_ss}, {"U8PP4-AX", g_u8pp4, ts_tw_ss},
    {"U8U8", g_u8u8, all4}, {"U8U8-AX", g_u8u8, all4}, {"U8U8-AX-RED", g_u8u8, all4}, {"U8U8-RED", g_u8u8, all4},
    {"U8P4U8-SAT", g_u8p4u8, all4}, {"U8P4U8-SAT-AX", g_u8p4u8, all4}, {"U8P4U8-SAT-AX-RED", g_u8p4u8, all4},
    {"U8P4U8-SAT-RED", g_u8p4u8, all4}, {"U8P8U8-SAT", g_u8p4u8, all4}, {"U8P8U8-SAT-AX", g_u8p4u8, all4},
    // tetrahedra
    {"U4-SOLID-3D", g_u4_3d, ts_ss}, {"U4P4-SAT-3D-MINI", g_u4p4_3d, ts_ss}, {"U10-SOLID-3D", g_u10_3d, ts_ss},
    {"U10P4-SAT", g_u10p4, ts_ss}, {"U10P4-SAT-RED", g_u10p4, ts_ss},
    // 8-node hexahedra
    {"U8-SOLID-3D", g_u8_3d, ts_ss}, {"U8-SOLID-3D-RED", g_u8_3d, ts_ss}, {"U83D", g_u8_3d, ts_ss},
    {"U8P8-SAT-3D", g_u8p8_3d, ts_ss}, {"U8P8-SAT-3D-RED", g_u8p8_3d, ts_ss},
    {"U8P8-SAT-3D-STAB-RED", g_u8p8_3d, ts_ss}, {"U8U8-3D", g_u8u8_3d, all4}, {"U8U8-3D-RED", g_u8u8_3d, all4},
    // 20-node hexahedra
    {"U20", g_u20, ts_ss}, {"U20-SOLID", g_u20, ts_ss}, {"U20-SOLID-RED", g_u20, ts_ss},
    {"U20P8-SAT", g_u20p8, ts_ss}, {"U20P8-SAT-RED", g_u20p8, ts_ss}, {"U20U20", g_u20u20, all4},
    {"U20P8U20-SAT", g_u20p8u20, ts | tw},
    // 27-node hexahedra
    {"U27", g_u27, ts_ss}, {"U27-SOLID", g_u27, ts_ss}, {"U27-SOLID-RED", g_u27, ts_ss},
    {"U27P8-SAT", g_u27p8, ts_ss}, {"U27P8-SAT-RED", g_u27p8, ts_ss}, {"U27P8U27-SAT", g_u27p8u27, all4},
    {"U27P8U27-SAT-RED", g_u27p8u27, ss},
};

// The entries sorted by name, built once (read-only afterwards).
const std::vector<name_entry>& sorted_names() {
  static const std::vector<name_entry> sorted = [] {
    std::vector<name_entry> v(std::begin(names), std::end(names));
    std::sort(v.begin(), v.end(), [](const name_entry& a, const name_entry& b) { return a.name < b.name; });
    return v;
  }();
  return sorted;
}

unsigned table_bit(traction_table t) {
  switch (t) {
    case traction_table::vector_solid: return ts;
    case traction_table::vector_water: return tw;
    case traction_table::stiffness_solid: return ss;
    case traction_table::stiffness_water: return sw;
  }
  return 0;
}

// Group of `eltype` in the table, -1 when the table lacks it.
int find_group(std::string_view eltype, unsigned bit) {
  const std::string_view key = trim_right(eltype);
  const auto& v = sorted_names();
  const auto it = std::lower_bound(v.begin(), v.end(), key,
                                   [](const name_entry& e, std::string_view k) { return e.name < k; });
  if (it == v.end() || it->name != key || (it->tables & bit) == 0) return -1;
  return it->group;
}

// The selected rule of one call, or a stop with the routine's no-rule message.
struct selection {
  const rule_group* group;
  const face_table* table;
  bool water;
};

selection select_rule(std::string_view routine, std::string_view eltype, std::string_view phase) {
  const std::string ending = std::string(". If you define a new element type, make sure to define a rule how to integrate ") +
                             "distributed loads in module \"load\" -> \"" + std::string(routine) + "\"";
  const std::string_view p = trim_right(phase);
  const bool water = p == "WATER";
  if (p != "SOLID" && !water)
    report_error("Subroutine \"" + std::string(routine) + "\" has no rule for loading on phase " + std::string(phase) +
                 ending);
  const bool stiffness = routine == "transform_traction_stiffness";
  const unsigned bit = stiffness ? (water ? sw : ss) : (water ? tw : ts);
  const int g = find_group(eltype, bit);
  if (g < 0)
    report_error("Subroutine \"" + std::string(routine) + "\" (" + (water ? "WATER" : "SOLID") +
                 ") has no rule for element type " + std::string(eltype) + ending);
  const rule_group& group = groups[g];
  return {&group, &face_tables[group.table], water};
}

void wrong_face(std::string_view routine, std::string_view eltype) {
  std::string line = " ERROR: " + std::string(routine) + ", wrong face number for eltype = " + std::string(eltype) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void wrong_extent(std::string_view routine, std::string_view eltype, std::size_t have, std::size_t need) {
  report_error("Subroutine \"" + std::string(routine) + "\" got an element array of " + std::to_string(have) +
               " entries for element type " + std::string(trim_right(eltype)) + ", which needs " + std::to_string(need) +
               " entries.");
}

}  // namespace

void transform_traction(std::string_view eltype, int iface, std::string_view phase, const face_node_vectors& f,
                        std::span<double> element_vector) {
  constexpr std::string_view routine = "transform_traction";
  const selection s = select_rule(routine, eltype, phase);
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
    for (int j = 0; j < nc; ++j) element_vector[static_cast<std::size_t>(n * d + slots[j])] = f[k][j];
  }
}

void transform_traction_stiffness(std::string_view eltype, int iface, std::string_view phase, const face_node_blocks& f,
                                  std::span<double> element_matrix) {
  constexpr std::string_view routine = "transform_traction_stiffness";
  const selection s = select_rule(routine, eltype, phase);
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
    for (int a = 0; a < nc; ++a)
      for (int b = 0; b < nc; ++b)
        element_matrix[(base + static_cast<std::size_t>(slots[a])) * ndof + base + static_cast<std::size_t>(slots[b])] =
            f[k][a][b];
  }
}

traction_rule_layout traction_rule(traction_table table, std::string_view eltype) {
  traction_rule_layout r;
  const unsigned bit = table_bit(table);
  r.group = find_group(eltype, bit);
  if (r.group < 0) return r;
  const rule_group& g = groups[r.group];
  const face_table& t = face_tables[g.table];
  r.element_nodes = t.element_nodes;
  r.nfaces = t.nfaces;
  r.nnodes_face = t.nnodes_face;
  r.ndof_node = g.ndof_node;
  r.ncomponents = (bit == tw || bit == sw) ? g.n_water : g.n_solid;
  return r;
}

int traction_face_node(int group, int iface, int k) {
  return face_tables[groups[group].table].node(iface, k);
}

int traction_table_names(traction_table table) {
  const unsigned bit = table_bit(table);
  return static_cast<int>(std::count_if(std::begin(names), std::end(names),
                                        [bit](const name_entry& e) { return (e.tables & bit) != 0; }));
}

int traction_table_groups(traction_table table) {
  const unsigned bit = table_bit(table);
  bool seen[n_groups] = {};
  for (const name_entry& e : names)
    if (e.tables & bit) seen[e.group] = true;
  return static_cast<int>(std::count(std::begin(seen), std::end(seen), true));
}

std::span<const std::string_view> traction_all_names() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> v;
    for (const name_entry& e : names) v.push_back(e.name);
    return v;
  }();
  return all;
}

}  // namespace radide
