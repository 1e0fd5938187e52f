/*
 * Checks that face loads land on the right entries of an element's load vector and stiffness
 * matrix. traction_rule describes the layout for an element type, traction_face_node names the
 * nodes of a face, and transform_traction and transform_traction_stiffness write the values. The
 * tests pass in values that encode their own face node and component, or fill the target with a
 * sentinel, then read back which entries changed. Expected results come from the library's own dof
 * lists, from placements worked by hand and from the kernel's face extraction. The tests share one
 * element library and one list of user element types, both made on demand and kept for the whole
 * run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "fem/faces.h"
#include "fem/shape_functions.h"
#include "load/load_library.h"
#include "load_test_util.h"

using namespace radide;

namespace {

// The library is built on the first call and stays const afterwards, so references and pointers to
// its rows hold until the program ends. The lambda is there because building needs a non-const
// object.
const library_obj& built_library() {
  static const library_obj l = [] {
    library_obj x;
    x.build_element_library();
    return x;
  }();
  return l;
}

// The type of a name as the program holds it: the library row, or a user element type of that
// name (which takes the face-load rules of a type served without a row).
const element_type_ty& type_named(std::string_view name) {
  const library_obj& l = built_library();
  const int itype = l.element_type_index(name);
  if (itype >= 0) return l.element_types[static_cast<std::size_t>(itype)];
  // A deque keeps references to its elements valid when emplace_back adds another. With a vector,
  // the pointers that NameAndGroupCounts collects from successive calls would dangle after a
  // reallocation.
  static std::deque<element_type_ty> users;
  // A name asked for twice yields the same record, so repeated calls do not grow the list.
  for (const element_type_ty& u : users)
    if (u.name == name) return u;
  element_type_ty& u = users.emplace_back();
  // The name has to be set before the adoption, which receives nothing but this otherwise default
  // record.
  u.name = std::string(name);
  adopt_formulation_by_name(u);
  return u;
}

// Names served by the face-load placements without a library row.
constexpr std::string_view rowless_face_names[] = {"U3",  "U3-AX",           "U9P8-AX",       "U83D",
                                                   "U8P8-SAT-3D-RED", "U10P4-SAT-RED", "U20",
                                                   "U27", "U27P8U27-SAT-RED"};

// The loops over this array visit only what is listed, so a new traction_table enumerator has to
// be added here to be tested.
constexpr traction_table all_tables[] = {traction_table::vector_solid, traction_table::vector_water,
                                         traction_table::stiffness_solid, traction_table::stiffness_water};

bool is_water(traction_table t) {
  return t == traction_table::vector_water || t == traction_table::stiffness_water;
}
bool is_stiffness(traction_table t) {
  return t == traction_table::stiffness_solid || t == traction_table::stiffness_water;
}

// Face vector with f[k][j] = 100 (k + 1) + j + 1.
face_node_vectors numbered_face() {
  // Node and component can be read back from a value: f[2][1] is 302, so 302 / 100 - 1 = 2 and 302
  // % 100 - 1 = 1. No value is zero, so in a vector that started at zero a zero entry means it was
  // not written. All three components are filled even where a rule uses fewer.
  face_node_vectors f{};
  for (int k = 0; k < max_face_nodes; ++k)
    for (int j = 0; j < 3; ++j) f[k][j] = 100.0 * (k + 1) + j + 1;
  return f;
}

// Entries (1-based, as the worked placements list them) that a call changed from the sentinel.
std::vector<int> changed(const std::vector<double>& v, double sentinel) {
  // The comparison is exact because an untouched entry still holds the very same double. A written
  // value equal to the sentinel would go unnoticed, so callers must keep their load values apart
  // from it.
  std::vector<int> out;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != sentinel) out.push_back(static_cast<int>(i) + 1);
  return out;
}

}  // namespace

// The counts are exact, so adding or dropping a rule, or a library row that has one, means
// updating the numbers here.
TEST(FaceTractionTables, NameAndGroupCounts) {
  // The types each placement serves: every library row with one, and user element types named
  // like the types served without a row. The four-node unsaturated equal-order types U4P4,
  // U4P4-AX, U4P4-RED, U4P4-AX-RED, U4P4-RED-SW and U4P4-AX-RED-SW take face loads like their
  // stabilised siblings.
  std::vector<const element_type_ty*> types;
  for (const element_type_ty& t : built_library().element_types) types.push_back(&t);
  for (std::string_view name : rowless_face_names) types.push_back(&type_named(name));
  struct expected {
    traction_table table;
    // names counts the types that have a rule in the table, groups the distinct group numbers
    // among them.
    int names, groups;
  };
  // No count follows from another. U27P8U27-SAT-RED, for one, has a solid stiffness rule but no
  // solid vector rule, as the tests below show.
  for (const expected& x : {expected{traction_table::vector_solid, 141, 29},
                            expected{traction_table::vector_water, 83, 15},
                            expected{traction_table::stiffness_solid, 140, 28},
                            expected{traction_table::stiffness_water, 22, 8}}) {
    int names = 0;
    std::vector<int> groups;
    for (const element_type_ty* t : types) {
      const int g = traction_rule(x.table, *t).group;
      // A negative group means that the table has no rule for this type.
      if (g < 0) continue;
      ++names;
      if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    }
    EXPECT_EQ(names, x.names) << static_cast<int>(x.table);
    EXPECT_EQ(static_cast<int>(groups.size()), x.groups) << static_cast<int>(x.table);
  }
  // Every row-less name is served by some placement; other user element types by none, whatever
  // formulation they adopt.
  for (std::string_view name : rowless_face_names) {
    const element_type_ty& t = type_named(name);
    EXPECT_NE(t.face_group, face_load_group::none) << name;
    EXPECT_NE(t.face_tables, face_load_tables{}) << name;
  }
  // Several of these names begin like served ones, such as "U3 X" beside U3 or U20P8 beside U20,
  // so matching by prefix instead of by the whole name would fail here.
  for (std::string_view name : {"U3U3", "U6U6AX", "U4P4-SW", "U20P8", "MYQUAD", "U3 X"}) {
    const element_type_ty& t = type_named(name);
    EXPECT_EQ(t.face_group, face_load_group::none) << name;
    for (traction_table table : all_tables) EXPECT_EQ(traction_rule(table, t).group, -1) << name;
  }
}

// Every table entry that names a library type agrees with the type: element nodes, dofs per node,
// and each component lands on the dof of its kind (SOLID: U1 U2 U3; WATER: PW alone or W1 W2 W3).
TEST(FaceTractionTables, RulesAgreeWithTheElementLibrary) {
  const library_obj& l = built_library();
  int checked = 0;
  for (const element_type_ty& t : l.element_types) {
    const std::string_view name = t.name;
    for (traction_table table : all_tables) {
      const traction_rule_layout r = traction_rule(table, t);
      if (r.group < 0) continue;
      SCOPED_TRACE(std::string(name) + (is_water(table) ? " WATER" : " SOLID"));
      EXPECT_EQ(r.element_nodes, t.nnodes);
      EXPECT_EQ(r.ndof_node, t.ndof_node);
      EXPECT_EQ(r.nfaces, t.nfaces);
      // For stiffness tables only the layout numbers are compared here; StiffnessBlocks checks
      // where their entries go.
      if (is_stiffness(table)) continue;
      const std::string_view phase = is_water(table) ? "WATER" : "SOLID";
      for (int face = 1; face <= r.nfaces; ++face) {
        // The vector must have exactly t.ndof entries, or transform_traction stops the program. It
        // starts at zero so that written entries stand out.
        std::vector<double> v(static_cast<std::size_t>(t.ndof), 0.0);
        transform_traction(t, face, phase, numbered_face(), v);
        int written = 0;
        for (std::size_t e = 0; e < v.size(); ++e) {
          if (v[e] == 0.0) continue;
          ++written;
          // The element vector runs node by node with ndof_node slots each. For U8P4U8-SAT, with
          // five slots, e = 13 is node 13 / 5 = 2 and slot 13 % 5 = 3, both counted from zero.
          const int node = static_cast<int>(e) / t.ndof_node;
          const int slot = static_cast<int>(e) % t.ndof_node;
          // Undoes the numbering of numbered_face. This works only if the value was placed
          // unscaled and not summed with another.
          const int k = static_cast<int>(v[e]) / 100 - 1;
          const int j = static_cast<int>(v[e]) % 100 - 1;
          EXPECT_EQ(node, traction_face_node(r.group, face, k));
          // The component number is added to the first kind of its phase, which relies on u1, u2,
          // u3 and w1, w2, w3 being consecutive enumerators. A water rule with one component loads
          // the pressure instead.
          dof_kind want;
          if (!is_water(table)) want = static_cast<dof_kind>(static_cast<int>(dof_kind::u1) + j);
          else if (r.ncomponents == 1) want = dof_kind::pw;
          else want = static_cast<dof_kind>(static_cast<int>(dof_kind::w1) + j);
          EXPECT_EQ(t.dofs[static_cast<std::size_t>(slot)], want) << "entry " << e + 1;
        }
        // The loop above looks only at entries that were written, so a missing one shows up only
        // in this count.
        EXPECT_EQ(written, r.nnodes_face * r.ncomponents);
      }
      ++checked;
    }
  }
  // Guards against a pass in which nothing was compared. Only the vector tables reach the counter:
  // 141 + 83 = 224 pairs, less at most 18 for the nine names without a row, leaves at least 206.
  EXPECT_GT(checked, 200);
}

// Worked placements: the entries written (1-based) in order of face node and component, every
// other entry keeping its value.
TEST(FaceTractionTables, WorkedPlacements) {
  struct worked {
    const char* name;
    const char* phase;
    int face;
    int ndof;
    std::vector<int> entries;  // entry of f[0][0], f[0][1], ..., f[1][0], ...
  };
  // To check a row by hand, split each entry into node and slot. U8PP4 has 32 / 8 = 4 dofs per
  // node, so the entries 15, 3 and 31 on face 4 are the third slot of nodes 4, 1 and 8, counted
  // from one.
  const std::vector<worked> cases = {
      {"U3-SOLID", "SOLID", 3, 6, {5, 6, 1, 2}},
      {"U6-SOLID", "SOLID", 3, 12, {5, 6, 1, 2, 11, 12}},
      {"U6P3U6-SAT", "WATER", 1, 30, {4, 5, 9, 10, 19, 20}},
      {"U6P3-SAT", "WATER", 2, 18, {6, 9, 15}},
      {"U6PP3", "WATER", 1, 24, {3, 7, 15}},
      {"U3P3-SAT-STAB-AX", "WATER", 1, 9, {3, 6}},
      {"U4", "SOLID", 4, 8, {7, 8, 1, 2}},
      {"U8PP4", "WATER", 4, 32, {15, 3, 31}},
      {"U8P4U8-SAT", "WATER", 3, 40, {14, 15, 19, 20, 34, 35}},
      {"U8P4U8-SAT", "SOLID", 1, 40, {1, 2, 6, 7, 21, 22}},
      {"U10-SOLID-3D", "SOLID", 1, 30, {4, 5, 6, 1, 2, 3, 7, 8, 9, 13, 14, 15, 19, 20, 21, 16, 17, 18}},
      {"U10P4-SAT-RED", "SOLID", 3, 40, {5, 6, 7, 9, 10, 11, 13, 14, 15, 21, 22, 23, 37, 38, 39, 33, 34, 35}},
      {"U4P4-SAT-3D-MINI", "SOLID", 4, 16, {9, 10, 11, 1, 2, 3, 13, 14, 15}},
      {"U8P8-SAT-3D", "SOLID", 1, 32, {13, 14, 15, 9, 10, 11, 5, 6, 7, 1, 2, 3}},
      {"U8U8-3D", "WATER", 2, 48, {28, 29, 30, 34, 35, 36, 40, 41, 42, 46, 47, 48}},
      {"U20P8U20-SAT", "WATER", 4, 140,
       {12, 13, 14, 19, 20, 21, 47, 48, 49, 40, 41, 42, 68, 69, 70, 131, 132, 133, 96, 97, 98, 124, 125, 126}},
      {"U20U20", "WATER", 2, 120,
       {28, 29, 30, 34, 35, 36, 40, 41, 42, 46, 47, 48, 76, 77, 78, 82, 83, 84, 88, 89, 90, 94, 95, 96}},
      {"U27", "SOLID", 1, 81,
       {10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 31, 32, 33, 28, 29, 30, 25, 26, 27, 34, 35, 36, 73, 74, 75}},
      {"U27P8U27-SAT", "SOLID", 3, 189,
       {1, 2, 3, 8, 9, 10, 36, 37, 38, 29, 30, 31, 57, 58, 59, 120, 121, 122, 85, 86, 87, 113, 114, 115, 155, 156, 157}},
  };
  for (const worked& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.phase + " face " + std::to_string(c.face));
    std::vector<double> v(static_cast<std::size_t>(c.ndof), 7.0);
    face_node_vectors f{};
    const int ncomp = traction_rule(std::string_view(c.phase) == "WATER" ? traction_table::vector_water
                                                                          : traction_table::vector_solid,
                                    type_named(c.name))
                          .ncomponents;
    // The count is a divisor in the next line, so a type without components must end the test
    // here. ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_GT(ncomp, 0);
    // Folds the flat list into face nodes and components: with two components, i = 3 goes to
    // f[1][1]. Each value carries its place in the list, so swapped entries are noticed.
    for (std::size_t i = 0; i < c.entries.size(); ++i) f[i / ncomp][i % ncomp] = 1000.0 + static_cast<double>(i);
    transform_traction(type_named(c.name), c.face, c.phase, f, v);
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(v[static_cast<std::size_t>(c.entries[i] - 1)], 1000.0 + static_cast<double>(i)) << "entry " << c.entries[i];
    // Each listed entry was checked above, so an equal count means that nothing else was written.
    EXPECT_EQ(changed(v, 7.0).size(), c.entries.size());
  }
}

// Stiffness blocks land on the diagonal block of each face node's element node, in the phase's
// slots; couplings between nodes, and between the phase and other slots, keep their values.
TEST(FaceTractionTables, StiffnessBlocks) {
  // The digits give face node, row and column, counted from one. f[0][0][1] is 112 and f[0][1][0]
  // is 121, so a transposed block would be caught.
  face_node_blocks f{};
  for (int k = 0; k < max_face_nodes; ++k)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) f[k][a][b] = 100.0 * (k + 1) + 10.0 * (a + 1) + b + 1;
  struct worked {
    const char* name;
    const char* phase;
    int face;
    int ndof;
    std::vector<int> first_rows;  // 1-based row of each face node's first component
    int ncomp;
  };
  // In the first case U4U4 has 16 / 4 = 4 dofs per node. Rows 15 and 3 are therefore the third
  // slot of nodes 4 and 1, where the water block of each begins.
  const std::vector<worked> cases = {
      {"U4U4", "WATER", 4, 16, {15, 3}, 2},
      {"U3-SOLID", "SOLID", 3, 6, {5, 1}, 2},
      {"U8-SOLID", "SOLID", 2, 16, {3, 5, 11}, 2},
      {"U4-SOLID-3D", "SOLID", 2, 12, {1, 4, 10}, 3},
      {"U10P4-SAT", "SOLID", 4, 40, {9, 1, 13, 25, 29, 37}, 3},
      {"U20U20", "WATER", 4, 120, {10, 16, 40, 34, 58, 112, 82, 106}, 3},
      {"U27P8U27-SAT-RED", "SOLID", 6, 189, {22, 1, 29, 50, 78, 113, 106, 134, 141}, 3},
      {"U27P8U27-SAT", "WATER", 2, 189, {33, 40, 47, 54, 89, 96, 103, 110, 180}, 3},
  };
  for (const worked& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.phase + " face " + std::to_string(c.face));
    const std::size_t n = static_cast<std::size_t>(c.ndof);
    std::vector<double> m(n * n, 7.0);
    transform_traction_stiffness(type_named(c.name), c.face, c.phase, f, m);
    for (std::size_t k = 0; k < c.first_rows.size(); ++k)
      for (int a = 0; a < c.ncomp; ++a)
        for (int b = 0; b < c.ncomp; ++b) {
          // Row and column start from the same first row because each block sits on the diagonal.
          // The matrix is stored densely, row after row.
          const std::size_t r = static_cast<std::size_t>(c.first_rows[k] - 1 + a);
          const std::size_t col = static_cast<std::size_t>(c.first_rows[k] - 1 + b);
          EXPECT_EQ(m[r * n + col], f[k][a][b]) << "face node " << k + 1;
        }
    // For U4U4 this allows 2 nodes times 2 x 2 = 8 changed entries out of 256. A coupling written
    // between two nodes or between phases would raise the count.
    EXPECT_EQ(changed(m, 7.0).size(), c.first_rows.size() * static_cast<std::size_t>(c.ncomp * c.ncomp));
  }
}

// A face the shape lacks: one line on standard output, nothing written, and the next call works.
TEST(FaceTractionTables, WrongFaceNumberLeavesTheArrayUnchanged) {
  const face_node_vectors f = numbered_face();
  // Zero blocks are enough here, since writing them would still replace the sentinel 7.0.
  const face_node_blocks blocks{};
  struct bad {
    const char* name;
    int ndof;
    int face;
  };
  // Faces count from one, so the cases take zero, a negative number and the number just past the
  // last face of each shape.
  for (const bad& b : {bad{"U3", 6, 0}, bad{"U3", 6, 4}, bad{"U8P4", 24, 5}, bad{"U4-SOLID-3D", 12, 5},
                       bad{"U20-SOLID", 60, -1}, bad{"U27-SOLID", 81, 7}}) {
    std::vector<double> v(static_cast<std::size_t>(b.ndof), 7.0);
    // googletest allows one capture of standard output at a time, so each capture must be fetched
    // before the next one starts.
    testing::internal::CaptureStdout();
    transform_traction(type_named(b.name), b.face, "SOLID", f, v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(" ERROR: transform_traction, wrong face number for eltype = ") + b.name + "\n");
    EXPECT_TRUE(changed(v, 7.0).empty());
    std::vector<double> m(static_cast<std::size_t>(b.ndof * b.ndof), 7.0);
    testing::internal::CaptureStdout();
    transform_traction_stiffness(type_named(b.name), b.face, "SOLID", blocks, m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(" ERROR: transform_traction_stiffness, wrong face number for eltype = ") + b.name + "\n");
    EXPECT_TRUE(changed(m, 7.0).empty());
    // The phase has a trailing blank and must still be accepted as SOLID, while lower-case "solid"
    // stops the program in the next test.
    transform_traction(type_named(b.name), 1, "SOLID ", f, v);
    EXPECT_FALSE(changed(v, 7.0).empty());
  }
}

TEST(FaceTractionTablesDeath, PhasesAndNamesWithoutRule) {
  const face_node_vectors f{};
  const face_node_blocks k{};
  // The buffers are larger than the largest type used, 189 dofs. vec and mat cut out exactly the
  // size that the type needs, so a stop here is not caused by the array size.
  std::vector<double> v(200), m(200 * 200);
  auto vec = [&](int n) { return std::span<double>(v.data(), static_cast<std::size_t>(n)); };
  auto mat = [&](int n) { return std::span<double>(m.data(), static_cast<std::size_t>(n * n)); };
  EXPECT_STOP(transform_traction(type_named("U4"), 1, "solid", f, vec(8)),
              "Subroutine \"transform_traction\" has no rule for loading on phase solid");
  EXPECT_STOP(transform_traction_stiffness(type_named("U4"), 1, "AIR", k, mat(8)),
              "Subroutine \"transform_traction_stiffness\" has no rule for loading on phase AIR. If");
  EXPECT_STOP(transform_traction(type_named("U6-SOLID"), 1, "WATER", f, vec(12)),
              "Subroutine \"transform_traction\" (WATER) has no rule for element type U6-SOLID");
  EXPECT_STOP(transform_traction(type_named("U4P4-SW"), 1, "SOLID", f, vec(12)),
              "Subroutine \"transform_traction\" (SOLID) has no rule for element type U4P4-SW");
  EXPECT_STOP(transform_traction_stiffness(type_named("U3P3"), 1, "SOLID", k, mat(9)),
              "Subroutine \"transform_traction_stiffness\" (SOLID) has no rule for element type U3P3. If");
  // Having a vector rule does not imply a stiffness rule: WorkedPlacements loads this same type
  // and phase through transform_traction.
  EXPECT_STOP(transform_traction_stiffness(type_named("U6P3-SAT"), 1, "WATER", k, mat(18)),
              "Subroutine \"transform_traction_stiffness\" (WATER) has no rule for element type U6P3-SAT. If");
  EXPECT_STOP(transform_traction_stiffness(type_named("U20P8U20-SAT"), 1, "SOLID", k, mat(140)),
              "Subroutine \"transform_traction_stiffness\" (SOLID) has no rule for element type U20P8U20-SAT. If");
  // The reverse case: StiffnessBlocks places solid blocks for this type, yet it has no solid
  // vector rule.
  EXPECT_STOP(transform_traction(type_named("U27P8U27-SAT-RED"), 1, "SOLID", f, vec(189)),
              "Subroutine \"transform_traction\" (SOLID) has no rule for element type U27P8U27-SAT-RED. If");
  // A leading blank belongs to the name, so this is a different type from U4 and the message shows
  // two blanks before it.
  EXPECT_STOP(transform_traction(type_named(" U4"), 1, "SOLID", f, vec(8)),
              "Subroutine \"transform_traction\" (SOLID) has no rule for element type  U4. If");
}

// The element array must hold exactly the element's dofs.
TEST(FaceTractionTablesDeath, ElementArraysOfTheWrongSize) {
  const face_node_vectors f{};
  const face_node_blocks k{};
  std::vector<double> v(24);
  // An array that is too short is refused here and one that is too long in the next check; spare
  // room at the end is not accepted.
  EXPECT_STOP(transform_traction(type_named("U8P4"), 1, "SOLID", f, std::span<double>(v.data(), 16)),
              "Subroutine \"transform_traction\" got an element array of 16 entries for element type U8P4, which needs 24");
  EXPECT_STOP(transform_traction(type_named("U8-SOLID"), 1, "SOLID", f, v),
              "Subroutine \"transform_traction\" got an element array of 24 entries for element type U8-SOLID, which needs 16");
  // The matrix needs the square of the dof count: U4 has 8 dofs, hence 64 entries.
  EXPECT_STOP(transform_traction_stiffness(type_named("U4"), 1, "SOLID", k, v),
              "Subroutine \"transform_traction_stiffness\" got an element array of 24 entries for element type U4, which needs 64");
}

// Every face table lists, for every face, the nodes the kernel extracts for that face, corners
// running counter-clockwise seen from outside (the right-hand normal of the corners points out
// of the element; in 2D the element lies to the left of the edge), mid-side nodes halfway
// between their corners and the centre node at the centre of the face.
TEST(FaceTractionTables, FacesRunOutwardAndMatchTheKernelFaces) {
  const library_obj& l = built_library();
  int faces_checked = 0;
  for (const element_type_ty& t : l.element_types) {
    const traction_rule_layout r = traction_rule(traction_table::vector_solid, t);
    if (r.group < 0) continue;
    SCOPED_TRACE(t.name);
    // Three coordinates are kept per node even in 2D, so that one set of vector formulas serves
    // both cases.
    std::vector<double> xi(static_cast<std::size_t>(3 * t.nnodes), 0.0);
    fem::local_coords_nodes(xi, 3, t.nnodes, t.shape);
    auto at = [&](int node) { return std::array<double, 3>{xi[3 * node], xi[3 * node + 1], xi[3 * node + 2]}; };
    std::array<double, 3> centroid{};
    // Averaging the first nodes as corners relies on element numbering that puts corners before
    // mid-side nodes. The mean lies inside the element, which gives the outward test its reference
    // point.
    const int ncorners_el = t.shape == element_shape::hexahedral    ? 8
                            : t.shape == element_shape::tetrahedral ? 4
                            : t.shape == element_shape::rectangular ? 4
                                                                    : 3;
    for (int n = 0; n < ncorners_el; ++n)
      for (int i = 0; i < 3; ++i) centroid[i] += at(n)[i] / ncorners_el;
    for (int face = 1; face <= r.nfaces; ++face) {
      const std::span<const int> kernel = fem::face_extraction_nodes(t.shape, t.interpolation, face);
      // The sizes must agree before the loop below indexes the kernel's list.
      ASSERT_EQ(static_cast<int>(kernel.size()), r.nnodes_face);
      std::vector<std::array<double, 3>> x;
      for (int k = 0; k < r.nnodes_face; ++k) {
        EXPECT_EQ(traction_face_node(r.group, face, k), kernel[static_cast<std::size_t>(k)]) << "face " << face;
        x.push_back(at(traction_face_node(r.group, face, k)));
      }
      const bool solid = t.ndim == 3;
      // Faces with 3 or 6 nodes are triangles; other faces of a solid, such as those with 4, 8 or
      // 9 nodes, have four corners. In 2D a face is an edge with two.
      const int nc = solid ? (r.nnodes_face == 3 || r.nnodes_face == 6 ? 3 : 4) : 2;
      std::array<double, 3> mid{}, normal{};
      for (int k = 0; k < nc; ++k)
        for (int i = 0; i < 3; ++i) mid[i] += x[static_cast<std::size_t>(k)][i] / nc;
      auto d = [&](int a, int b, int i) { return x[static_cast<std::size_t>(a)][i] - x[static_cast<std::size_t>(b)][i]; };
      if (solid) {
        // Cross product of the edges from corner 0 to corner 1 and to the last corner. Taking the
        // last corner makes the formula fit triangles and quadrilaterals alike.
        normal = {d(1, 0, 1) * d(nc - 1, 0, 2) - d(1, 0, 2) * d(nc - 1, 0, 1),
                  d(1, 0, 2) * d(nc - 1, 0, 0) - d(1, 0, 0) * d(nc - 1, 0, 2),
                  d(1, 0, 0) * d(nc - 1, 0, 1) - d(1, 0, 1) * d(nc - 1, 0, 0)};
      } else {
        // Turns the edge direction clockwise by a right angle. An edge with (dx, dy) = (2, 0)
        // gives (0, -2), which points away from an element lying to its left.
        normal = {d(1, 0, 1), -d(1, 0, 0), 0.0};
      }
      double outward = 0.0;
      for (int i = 0; i < 3; ++i) outward += normal[i] * (mid[i] - centroid[i]);
      // The bound also rejects a zero normal, as repeated corner nodes would give.
      EXPECT_GT(outward, 1e-12) << "face " << face;
      // Mid-side node k between corners k and k + 1, then the face centre.
      for (int k = nc; k < r.nnodes_face; ++k) {
        std::array<double, 3> want{};
        // Node nc + s lies between corners s and s + 1, wrapping at the end. With four corners,
        // node 7 is halfway between corners 3 and 0, and node 8 is the face centre.
        if (k < 2 * nc)
          for (int i = 0; i < 3; ++i) want[i] = 0.5 * (x[static_cast<std::size_t>(k - nc)][i] +
                                                       x[static_cast<std::size_t>((k - nc + 1) % nc)][i]);
        else
          want = mid;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(k)][i], want[i], 1e-14) << "face " << face << " node " << k;
      }
      ++faces_checked;
    }
  }
  EXPECT_GT(faces_checked, 400);
}
