#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "database/element_library.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "load/load_library.h"

using namespace radide;

namespace {

const library_obj& built_library() {
  static const library_obj l = [] {
    library_obj x;
    x.build_element_library();
    return x;
  }();
  return l;
}

bool has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

std::string dof_text(const element_type_ty& t) {
  std::string s;
  for (auto d : t.dofs) {
    if (!s.empty()) s += ' ';
    s += dof_name(d);
  }
  return s;
}

// Points of the integration rule a type's shape and node count name; "-RED" is the reduced rule.
int expected_ngp(const element_type_ty& t) {
  const bool red = has(t.name, "-RED");
  // MINI triangles and the linear pressure triangle integrate with three points.
  if (t.name == "U3P3-SAT-MINI" || t.name == "U3P3-SAT-MINI-AX" || t.name == "P3") return 3;
  // The axisymmetric u-p-U triangle: the ring radius raises its terms to degree 5.
  if (t.name == "U6P3U6-SAT-AX") return 7;
  static const std::map<std::pair<std::string, int>, std::pair<int, int>> rules = {
      {{"rectangular", 4}, {4, 1}}, {{"rectangular", 8}, {9, 4}}, {{"triangular", 3}, {1, 1}},
      {{"triangular", 6}, {3, 3}},  {{"tetrahedral", 4}, {4, 4}}, {{"tetrahedral", 10}, {4, 4}},
      {{"hexahedral", 8}, {8, 1}},  {{"hexahedral", 20}, {27, 8}}, {{"hexahedral", 27}, {27, 15}},
      {{"beam", 3}, {3, 3}}};
  const auto& r = rules.at({std::string(shape_name(t.shape)), t.nnodes});
  return red ? r.second : r.first;
}

}  // namespace

// Every row against the rules that tie its fields together.
TEST(ElementLibrary, EveryRowIsConsistent) {
  const auto& l = built_library();
  ASSERT_FALSE(l.element_types.empty());
  ASSERT_EQ(l.element_names.size(), l.element_types.size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < l.element_types.size(); ++i) {
    const auto& t = l.element_types[i];
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(names.insert(t.name).second) << "duplicate name";
    EXPECT_EQ(t.number, static_cast<int>(i));
    EXPECT_EQ(l.element_names[i], t.name);
    EXPECT_LE(t.name.size(), 20u);
    EXPECT_EQ(t.ndof_node, static_cast<int>(t.dofs.size()));
    EXPECT_EQ(t.ndof, t.nnodes * t.ndof_node);
    EXPECT_EQ(t.axisymmetric, has(t.name, "-AX"));
    EXPECT_EQ(t.ndim, has(t.name, "3D") || std::string(shape_name(t.shape)) == "hexahedral" || std::string(shape_name(t.shape)) == "tetrahedral" ? 3 : 2);
    EXPECT_EQ(t.ntens, t.ndim == 3 ? 6 : 4);
    EXPECT_EQ(t.nstrain, t.ntens);
    EXPECT_EQ(t.ndi, 3);
    EXPECT_EQ(t.nshr, t.ndim == 3 ? 3 : 1);

    // Integration rules.
    EXPECT_EQ(t.ngp, expected_ngp(t));
    EXPECT_EQ(t.ngp_selective, has(t.name, "-STAB1") ? 1 : 0);

    // Faces and cells follow the shape and node count.
    static const std::map<std::string, int> faces = {
        {"rectangular", 4}, {"triangular", 3}, {"tetrahedral", 4}, {"hexahedral", 6}, {"beam", 1}};
    EXPECT_EQ(t.nfaces, faces.at(std::string(shape_name(t.shape))));
    static const std::map<std::pair<std::string, int>, std::tuple<int, int, std::string>> geo = {
        {{"rectangular", 4}, {2, 9, "linear"}},      {{"rectangular", 8}, {3, 23, "quadratic"}},
        {{"triangular", 3}, {2, 5, "linear"}},       {{"triangular", 6}, {3, 22, "quadratic"}},
        {{"tetrahedral", 4}, {3, 10, "linear"}},     {{"tetrahedral", 10}, {6, 24, "quadratic"}},
        {{"hexahedral", 8}, {4, 12, "linear"}},      {{"hexahedral", 20}, {8, 25, "quadratic"}},
        {{"hexahedral", 27}, {9, 29, "bi-quadratic"}}, {{"beam", 3}, {1, 21, "quadratic"}}};
    const auto& [nface, vtk, interp] = geo.at({std::string(shape_name(t.shape)), t.nnodes});
    // The eight-node "-SW" quadrilaterals use the corner nodes of each face only.
    EXPECT_EQ(t.nnodes_face, has(t.name, "U8P8-STAB") && has(t.name, "-SW") ? 2 : nface);
    // Four-node U-U and u-p-U quadrilaterals are written as four-point polygons.
    const bool polygon = t.nnodes == 4 && std::string(shape_name(t.shape)) == "rectangular" &&
                         (t.routine == element_routine::uu_saturated ||
                          t.routine == element_routine::upu_saturated);
    EXPECT_EQ(t.vtk_type, polygon ? 7 : vtk);
    EXPECT_EQ(std::string(interpolation_name(t.interpolation)), interp);

    // Degrees of freedom: displacements first (pressure-only types have none).
    if (t.routine == element_routine::p) {
      EXPECT_EQ(dof_text(t), "PW");
    } else {
      EXPECT_EQ(dof_text(t).substr(0, t.ndim == 3 ? 8 : 5), t.ndim == 3 ? "U1 U2 U3" : "U1 U2");
    }

    // Element variables.
    ASSERT_FALSE(t.svars_names.empty());
    if (t.svars_names.front() != "EMPTY") {
      EXPECT_GE(t.nsvars, static_cast<int>(t.svars_names.size()));
    }
    if (t.routine == element_routine::us) {
      EXPECT_GE(t.nsvars, 1) << "no room for the wave velocity";
    }
  }
  EXPECT_EQ(l.max_element_dofs, 189);
}

// Every row against what its routine reads: the field counts against the node and dof counts and
// the pressure nodes its name gives, the policy fields against the routine and the rules, the
// face rule that face loads place through against the row's extents.
TEST(ElementLibrary, EveryRowCarriesWhatItsRoutineReads) {
  const auto& l = built_library();
  using r = element_routine;
  // Corner nodes of a shape: the pressure nodes of the Taylor-Hood types.
  const std::map<element_shape, int> corners = {{element_shape::rectangular, 4}, {element_shape::triangular, 3},
                                                {element_shape::tetrahedral, 4}, {element_shape::hexahedral, 8},
                                                {element_shape::beam, 2}};
  // Names without a face rule: a face load on their elements stops the run.
  const std::set<std::string> no_face_rule = {"U8P8-AX", "U3P2-SAT"};
  std::set<r> routines;
  std::vector<std::string> sorted;
  for (const element_type_ty& t : l.element_types) {
    SCOPED_TRACE(t.name);
    routines.insert(t.routine);
    sorted.push_back(t.name);
    const field_counts& n = t.counts;
    switch (t.routine) {
      case r::us:
      case r::u:
      case r::p:
        EXPECT_EQ(n, field_counts{});
        break;
      case r::uu_saturated:
        // Two displacement fields of ndim components at every node.
        EXPECT_EQ(n, (field_counts{t.ndim * t.nnodes, t.ndim * t.nnodes, 0, t.nnodes, 0}));
        EXPECT_EQ(t.ndof, 2 * t.ndim * t.nnodes);
        break;
      case r::user:
        ADD_FAILURE() << "a library row with the user routine";
        break;
      default: {
        // Displacements at every node plus the condensed bubble's; pressures at the corners
        // (Taylor-Hood) or at every node (equal order), as many as the name's "P<n>" says.
        EXPECT_EQ(n.nbubble_dof, n.nbubble_nodes * t.ndim);
        EXPECT_EQ(n.nu, t.ndim * t.nnodes + n.nbubble_dof);
        EXPECT_EQ(n.np, n.np_nodes);
        EXPECT_TRUE(n.np_nodes == t.nnodes || n.np_nodes == corners.at(t.shape)) << n.np_nodes;
        const auto p = t.name.find_first_not_of("U0123456789");
        ASSERT_NE(p, std::string::npos);
        const auto digits = t.name.find_first_not_of('P', p);
        EXPECT_EQ(std::stoi(t.name.substr(digits)), n.np_nodes);
        EXPECT_EQ(n.nbubble_nodes, t.name.find("MINI") != std::string::npos ? 1 : 0);
      }
    }
    EXPECT_EQ(t.reduced, has(t.name, "RED"));
    // Pressure stabilisation only in the equal-order routines that read it, always in the
    // saturated one; the flux variants only in the unsaturated Taylor-Hood routine.
    if (t.stabilised) {
      EXPECT_TRUE(t.routine == r::up_sat_stab || t.routine == r::up_stab || t.routine == r::up_stab_swelling);
    }
    if (t.routine == r::up_sat_stab) {
      EXPECT_TRUE(t.stabilised);
    }
    EXPECT_EQ(t.stabilised, has(t.name, "STAB") && t.flux == flux_variant::plain);
    EXPECT_EQ(t.flux == flux_variant::selective, t.ngp_selective > 0);
    if (t.flux != flux_variant::plain) {
      EXPECT_EQ(t.routine, r::up);
    }
    // A reduced pressure rule only for the U-U types, on points the element's rule has.
    static const std::map<pressure_rule_kind, int> last_full_point = {{pressure_rule_kind::full, 0},
                                                                      {pressure_rule_kind::quadrilateral, 4},
                                                                      {pressure_rule_kind::centre, 1},
                                                                      {pressure_rule_kind::hexahedron, 27}};
    if (t.pressure_rule != pressure_rule_kind::full) {
      EXPECT_EQ(t.routine, r::uu_saturated);
    }
    EXPECT_LE(last_full_point.at(t.pressure_rule), t.ngp);

    // Flux loads on the pressure-only types place at the face nodes of the shape; the solid face
    // rule of face loads places into the row's own layout.
    if (t.routine == r::p) {
      for (int f = 1; f <= t.nfaces; ++f)
        EXPECT_EQ(fem::face_extraction_nodes(t.shape, t.interpolation, f).size(),
                  static_cast<std::size_t>(t.nnodes_face));
      continue;
    }
    const traction_rule_layout face = traction_rule(traction_table::vector_solid, t);
    if (no_face_rule.count(t.name) != 0) {
      EXPECT_EQ(face.group, -1);
      continue;
    }
    ASSERT_GE(face.group, 0) << "no solid face rule";
    EXPECT_EQ(face.element_nodes, t.nnodes);
    EXPECT_EQ(face.nfaces, t.nfaces);
    EXPECT_EQ(face.ndof_node, t.ndof_node);
    EXPECT_EQ(face.ncomponents, t.ndim);
  }
  // Every routine but the user elements' serves a row; names unique.
  EXPECT_EQ(routines.size(), static_cast<std::size_t>(element_routine::p));
  EXPECT_EQ(routines.count(r::user), 0u);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// The face-load fields of every row fit the row: a rule group exactly when some placement serves
// it, the group's faces those of the row's shape and its dof layout the row's, the water
// placements only on types with water dofs.
TEST(ElementLibrary, FaceLoadFieldsFitTheRow) {
  const auto& l = built_library();
  const std::set<std::string> without = {"P3", "P4", "P6", "P8", "U8P8-AX", "U3P2-SAT"};
  const auto has_dof = [](const element_type_ty& t, dof_kind d) {
    return std::find(t.dofs.begin(), t.dofs.end(), d) != t.dofs.end();
  };
  for (const element_type_ty& t : l.element_types) {
    SCOPED_TRACE(t.name);
    const face_load_tables& p = t.face_tables;
    const bool served = p != face_load_tables{};
    EXPECT_EQ(t.face_group != face_load_group::none, served);
    EXPECT_EQ(served, without.count(t.name) == 0);
    if (!served) continue;
    // Every served row takes the solid face vector; the water stiffness only with the water vector.
    EXPECT_TRUE(p.vector_solid);
    if (p.stiffness_water) {
      EXPECT_TRUE(p.vector_water);
    }
    const std::tuple<traction_table, bool, bool> placements[] = {
        {traction_table::vector_solid, p.vector_solid, false},
        {traction_table::vector_water, p.vector_water, true},
        {traction_table::stiffness_solid, p.stiffness_solid, false},
        {traction_table::stiffness_water, p.stiffness_water, true}};
    for (const auto& [table, serves, water] : placements) {
      const traction_rule_layout rule = traction_rule(table, t);
      if (!serves) {
        EXPECT_EQ(rule.group, -1);
        continue;
      }
      ASSERT_GE(rule.group, 0);
      EXPECT_EQ(rule.group, static_cast<int>(t.face_group) - 1);
      EXPECT_EQ(rule.element_nodes, t.nnodes);
      EXPECT_EQ(rule.nfaces, t.nfaces);
      EXPECT_EQ(rule.ndof_node, t.ndof_node);
      // The eight-node "-SW" rows list the corners of a face only; face loads place at all three.
      EXPECT_EQ(rule.nnodes_face, t.nnodes == 8 && t.nnodes_face == 2 ? 3 : t.nnodes_face);
      if (!water) {
        EXPECT_EQ(rule.ncomponents, t.ndim);
      } else if (rule.ncomponents == 1) {
        EXPECT_TRUE(has_dof(t, dof_kind::pw));
      } else {
        EXPECT_EQ(rule.ncomponents, t.ndim);
        EXPECT_TRUE(has_dof(t, dof_kind::w1));
      }
    }
  }
}

// The names the formulations serve without a row: no library type, a routine, and a user element
// type of such a name takes that routine with counts from its own.
TEST(ElementLibrary, NamesServedWithoutARow) {
  const auto& l = built_library();
  using r = element_routine;
  struct c {
    const char* name;
    int nnodes, ndim, ndof_node;
    r routine;
    field_counts counts;
    bool reduced;
    pressure_rule_kind rule;
  };
  using pr = pressure_rule_kind;
  for (const c& x : std::vector<c>{
           {"U3U3", 3, 2, 4, r::uu_saturated, {6, 6, 0, 3, 0}, false, pr::centre},
           {"U3U3AX", 3, 2, 4, r::uu_saturated, {6, 6, 0, 3, 0}, false, pr::full},
           {"U6U6", 6, 2, 4, r::uu_saturated, {12, 12, 0, 6, 0}, false, pr::centre},
           {"U6U6AX", 6, 2, 4, r::uu_saturated, {12, 12, 0, 6, 0}, false, pr::full},
           {"U4P4-SW", 4, 2, 3, r::up_stab_swelling, {8, 4, 0, 4, 0}, false, pr::full},
           {"U4P4-AX-SW", 4, 2, 3, r::up_stab_swelling, {8, 4, 0, 4, 0}, false, pr::full},
           {"U10P4-SAT-RED", 10, 3, 4, r::up_saturated, {30, 4, 0, 4, 0}, true, pr::full},
       }) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(l.element_type_index(x.name), -1);
    EXPECT_EQ(routine_of_name(std::string(x.name) + "  "), x.routine);
    element_type_ty t;
    t.name = x.name;
    t.nnodes = x.nnodes;
    t.ndim = x.ndim;
    t.ndof_node = x.ndof_node;
    t.ndof = x.nnodes * x.ndof_node;
    adopt_formulation_by_name(t);
    EXPECT_EQ(t.routine, x.routine);
    EXPECT_EQ(t.counts, x.counts);
    EXPECT_EQ(t.reduced, x.reduced);
    EXPECT_FALSE(t.stabilised);
    EXPECT_EQ(t.pressure_rule, x.rule);
  }
  // Half the dof count rounds toward zero.
  element_type_ty odd;
  odd.name = "U6U6";
  odd.nnodes = 6;
  odd.ndof = 25;
  adopt_formulation_by_name(odd);
  EXPECT_EQ(odd.counts, (field_counts{12, 12, 0, 6, 0}));

  element_type_ty mine;
  mine.name = "MYQUAD";
  adopt_formulation_by_name(mine);
  EXPECT_EQ(mine.routine, r::user);
  EXPECT_EQ(mine.counts, field_counts{});
  EXPECT_FALSE(routine_of_name("MYQUAD").has_value());
  EXPECT_FALSE(routine_of_name("u8p4-sat").has_value());
  EXPECT_FALSE(routine_of_name(" U8P4-SAT").has_value());
  EXPECT_FALSE(routine_of_name("U8P4-SA").has_value());
  EXPECT_EQ(routine_of_name("U3P3"), r::up);
  EXPECT_EQ(routine_of_name("U4P4"), r::up_stab);
  EXPECT_EQ(routine_of_name("U4"), r::u);
  EXPECT_EQ(routine_of_name("U4-SOLID"), r::us);
}

// Rows taken from the tables, every field.
TEST(ElementLibrary, SpotRows) {
  struct row {
    int number;  // table row, 1-based
    const char* name;
    const char* shape;
    const char* interpolation;
    bool ax;
    int nnodes, ndim;
    const char* dofs;
    int ndof, ngp, ngp_selective, nfaces, nnodes_face, vtk_type, nsvars;
    std::vector<std::string> svars;
    element_routine routine;
  };
  using r = element_routine;
  const std::vector<std::string> a = {"DARCY_W1", "DARCY_W2", "SAT_EFF"};
  const std::vector<std::string> b = {"DARCY_W1", "DARCY_W2", "DARCY_W3", "SAT_EFF"};
  const std::vector<std::string> e = {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "CHI-BISHOP", "PERM-REL"};
  const std::vector<std::string> empty = {"EMPTY"};
  const std::vector<row> rows = {
      {1, "U4", "rectangular", "linear", false, 4, 2, "U1 U2", 8, 4, 0, 4, 2, 9, 0, empty, r::u},
      {14, "U4-SOLID-AX-RED", "rectangular", "linear", true, 4, 2, "U1 U2", 8, 1, 0, 4, 2, 9, 1, empty, r::us},
      // Row without element variables in the table: one kept for the wave velocity.
      {21, "U8-SOLID-3D", "hexahedral", "linear", false, 8, 3, "U1 U2 U3", 24, 8, 0, 6, 4, 12, 1, empty, r::us},
      {23, "U8-SOLID-3D-RED", "hexahedral", "linear", false, 8, 3, "U1 U2 U3", 24, 1, 0, 6, 4, 12, 1, {"WAVE_VEL"}, r::us},
      {24, "U10-SOLID-3D", "tetrahedral", "quadratic", false, 10, 3, "U1 U2 U3", 30, 4, 0, 4, 6, 24, 1, empty, r::us},
      {27, "U27-SOLID", "hexahedral", "bi-quadratic", false, 27, 3, "U1 U2 U3", 81, 27, 0, 6, 9, 29, 1, empty, r::us},
      {28, "U27-SOLID-RED", "hexahedral", "bi-quadratic", false, 27, 3, "U1 U2 U3", 81, 15, 0, 6, 9, 29, 1, empty, r::us},
      {29, "U3P2-SAT", "beam", "quadratic", false, 3, 2, "U1 U2 PW", 9, 3, 0, 1, 1, 21, 4, a, r::up_saturated},
      {34, "U6P3U6-SAT", "triangular", "quadratic", false, 6, 2, "U1 U2 PW W1 W2", 30, 3, 0, 3, 3, 22, 3, a, r::upu_saturated},
      {42, "U4P4-SAT-MINI-RED", "rectangular", "linear", false, 4, 2, "U1 U2 PW", 12, 1, 0, 4, 2, 9, 45, a, r::up_saturated},
      {46, "U8P4-SAT-AX", "rectangular", "quadratic", true, 8, 2, "U1 U2 PW", 24, 9, 0, 4, 3, 23, 3, a, r::up_saturated},
      {48, "U4P4-SAT-3D-MINI", "tetrahedral", "linear", false, 4, 3, "U1 U2 U3 PW", 16, 4, 0, 4, 3, 10, 92, b, r::up_saturated},
      {54, "U27P8-SAT-RED", "hexahedral", "bi-quadratic", false, 27, 3, "U1 U2 U3 PW", 108, 15, 0, 6, 9, 29, 4, b, r::up_saturated},
      {59, "U8P8-SAT-3D-STAB-RED", "hexahedral", "linear", false, 8, 3, "U1 U2 U3 PW", 32, 1, 0, 6, 4, 12, 4, b, r::up_sat_stab},
      {60, "U4U4", "rectangular", "linear", false, 4, 2, "U1 U2 W1 W2", 16, 4, 0, 4, 2, 7, 4, {"DARCY_W1", "DARCY_W2", "PORE_PRESSURE", "WAVE_VEL"}, r::uu_saturated},
      {68, "U8U8-3D", "hexahedral", "linear", false, 8, 3, "U1 U2 U3 W1 W2 W3", 48, 8, 0, 6, 4, 12, 5, {"DARCY_W1", "DARCY_W2", "DARCY_W3", "PORE_PRESSURE", "WAVE_VEL"}, r::uu_saturated},
      {80, "U27P8U27-SAT", "hexahedral", "bi-quadratic", false, 27, 3, "U1 U2 U3 PW W1 W2 W3", 189, 27, 0, 6, 9, 29, 4, b, r::upu_saturated},
      {100, "U8P4-AX-RED-STAB1", "rectangular", "quadratic", true, 8, 2, "U1 U2 PW", 24, 4, 1, 4, 3, 23, 6, e, r::up},
      {102, "U8P4-AX-RED-STAB2", "rectangular", "quadratic", true, 8, 2, "U1 U2 PW", 24, 4, 0, 4, 3, 23, 6, e, r::up},
      {107, "U3P3-STAB", "triangular", "linear", false, 3, 2, "U1 U2 PW", 9, 1, 0, 3, 2, 5, 6, e, r::up_stab},
      {112, "U6PP3", "triangular", "quadratic", false, 6, 2, "U1 U2 PW PA", 24, 3, 0, 3, 3, 22, 7, {"DARCY_W1", "DARCY_W2", "DARCY_A1", "DARCY_A2", "SAT_EFF", "SAT", "CHI-BISHOP"}, r::upp},
      {119, "U8P4-RED-EXT", "rectangular", "quadratic", false, 8, 2, "U1 U2 PW", 24, 4, 0, 4, 3, 23, 13, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "CHI-BISHOP", "PHI_S", "PHI_WF", "PHI_WR", "PHI_AR", "PHI", "MASS_TRANSFER", "BULK_MIX", "PERMEABILITY"}, r::up_occluded_air},
      {126, "U8P4-AX-RED-SWELLING", "rectangular", "quadratic", true, 8, 2, "U1 U2 PW", 24, 4, 0, 4, 3, 23, 15, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "CHI-BISHOP", "PHI_S", "PHI_W", "PHI_WF", "PHI_WR", "PHI_WS", "PHI", "MASS_TRANSFER", "PERMEABILITY", "REL-PERM-W", "REL-PERM-WS"}, r::up_swelling},
      {132, "U8P8-STAB-SW", "rectangular", "quadratic", false, 8, 2, "U1 U2 PW", 24, 9, 0, 4, 2, 23, 16, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "CHI-BISHOP", "PHI_S", "PHI_W", "PHI_WF", "PHI_WS", "PHI", "MASS_TRANSFER", "N0", "CONDUCTIVITY", "REL-PERM-W", "REL-PERM-WS", "REL-PERM-PORO"}, r::up_stab_swelling},
      {133, "U4P4-RED-SW", "rectangular", "linear", false, 4, 2, "U1 U2 PW", 12, 1, 0, 4, 2, 9, 16, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "CHI-BISHOP", "PHI_S", "PHI_W", "PHI_WF", "PHI_WS", "PHI", "MASS_TRANSFER", "N0", "CONDUCTIVITY", "REL-PERM-W", "REL-PERM-WS", "REL-PERM-PORO"}, r::up_stab_swelling},
      {138, "P4", "rectangular", "linear", false, 4, 2, "PW", 4, 4, 0, 4, 2, 9, 5, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "PERM-REL"}, r::p},
      {139, "P8", "rectangular", "quadratic", false, 8, 2, "PW", 8, 9, 0, 4, 3, 23, 5, {"DARCY_W1", "DARCY_W2", "SAT_EFF", "SAT", "PERM-REL"}, r::p},
  };
  const auto& l = built_library();
  for (const auto& x : rows) {
    SCOPED_TRACE(x.name);
    const auto& t = l.element_types.at(x.number - 1);
    EXPECT_EQ(t.name, x.name);
    EXPECT_EQ(std::string(shape_name(t.shape)), x.shape);
    EXPECT_EQ(std::string(interpolation_name(t.interpolation)), x.interpolation);
    EXPECT_EQ(t.axisymmetric, x.ax);
    EXPECT_EQ(t.nnodes, x.nnodes);
    EXPECT_EQ(t.ndim, x.ndim);
    EXPECT_EQ(dof_text(t), x.dofs);
    EXPECT_EQ(t.ndof, x.ndof);
    EXPECT_EQ(t.ngp, x.ngp);
    EXPECT_EQ(t.ngp_selective, x.ngp_selective);
    EXPECT_EQ(t.nfaces, x.nfaces);
    EXPECT_EQ(t.nnodes_face, x.nnodes_face);
    EXPECT_EQ(t.vtk_type, x.vtk_type);
    EXPECT_EQ(t.nsvars, x.nsvars);
    EXPECT_EQ(t.svars_names, x.svars);
    EXPECT_EQ(t.routine, x.routine);
  }
}

// Rows the tables call identical apart from name and number.
TEST(ElementLibrary, TwinRows) {
  const auto& l = built_library();
  auto same = [&l](int i, int j) {
    auto a = l.element_types.at(i - 1), b = l.element_types.at(j - 1);
    a.name = b.name;
    a.number = b.number;
    return std::tie(a.shape, a.interpolation, a.axisymmetric, a.nnodes, a.ndim, a.dofs, a.ngp,
                    a.ngp_selective, a.nfaces, a.nnodes_face, a.vtk_type, a.nsvars,
                    a.svars_names) ==
           std::tie(b.shape, b.interpolation, b.axisymmetric, b.nnodes, b.ndim, b.dofs, b.ngp,
                    b.ngp_selective, b.nfaces, b.nnodes_face, b.vtk_type, b.nsvars,
                    b.svars_names);
  };
  EXPECT_TRUE(same(83, 82));   // U6P6, U6P3
  EXPECT_TRUE(same(87, 86));   // U8P8, U8P4
  EXPECT_TRUE(same(75, 71));   // U8P8U8-SAT, U8P4U8-SAT
  EXPECT_TRUE(same(81, 107));  // U3P3, U3P3-STAB (different routines)
  EXPECT_NE(l.element_types[81 - 1].routine, l.element_types[107 - 1].routine);
  // U8 and U8-SOLID differ besides in the element variable U8-SOLID keeps for the wave velocity.
  EXPECT_FALSE(same(4, 15));
  EXPECT_EQ(l.element_types[4 - 1].nsvars, 0);
  EXPECT_EQ(l.element_types[15 - 1].nsvars, 1);
}

TEST(ElementLibrary, AllElementVariableNames) {
  const std::vector<std::string> expected = {
      "EMPTY",    "WAVE_VEL",  "DARCY_W1",   "DARCY_W2",      "SAT_EFF",      "DARCY_W3",
      "PORE_PRESSURE", "SAT",  "CHI-BISHOP", "PERM-REL",      "DARCY_A1",     "DARCY_A2",
      "PHI_S",    "PHI_WF",    "PHI_WR",     "PHI_AR",        "PHI",          "MASS_TRANSFER",
      "BULK_MIX", "PERMEABILITY", "PHI_W",   "PHI_WS",        "REL-PERM-W",   "REL-PERM-WS",
      "N0",       "CONDUCTIVITY", "REL-PERM-PORO"};
  EXPECT_EQ(built_library().all_svars_names, expected);
}

TEST(ElementLibrary, LookupByName) {
  const auto& l = built_library();
  struct c {
    const char* name;
    int index;
  };
  for (const auto& [name, index] : std::vector<c>{{"U8P4-SAT-AX", 46 - 1},
                                                  {"U8P4-SAT-AX   ", 46 - 1},
                                                  {"U4", 0},
                                                  {"P8", 138},
                                                  {"U4P4-SAT-MINI-AX-RED", 43 - 1},
                                                  {"u8p4-sat-ax", -1},
                                                  {"U8P4-SAT", 36 - 1},
                                                  {"U8P4-SAT-A", -1},
                                                  {"", -1},
                                                  {"C3D8", -1}})
    EXPECT_EQ(l.element_type_index(name), index) << name;

  // A user element type follows the library rows.
  library_obj with_user = l;
  with_user.element_names.push_back("MYUEL");
  EXPECT_EQ(with_user.element_type_index("MYUEL"), static_cast<int>(l.element_types.size()));
}

TEST(ElementLibrary, DofNames) {
  for (int k = 0; k < 8; ++k) {
    const auto d = static_cast<dof_kind>(k);
    EXPECT_EQ(dof_from_name(dof_name(d)), d);
  }
  EXPECT_FALSE(dof_from_name("u1").has_value());
  EXPECT_FALSE(dof_from_name("U4").has_value());
  EXPECT_FALSE(dof_from_name("U").has_value());
}

TEST(ElementLibraryDeath, BuildingTwiceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        library_obj l;
        l.build_element_library();
        l.build_element_library();
      },
      testing::ExitedWithCode(1), "");
}

namespace {

TEST(ElementLibrary, EveryUnstabilisedEqualOrderUpTypeNamesAStableOne) {
  // Equal order: "U<n>P<n>" with as many pressure as displacement nodes, two fields (no u-p-U,
  // no u-p-p), neither stabilised nor enriched by a bubble that acts (a bubble integrated at the
  // centre alone, where its gradient vanishes, does not). Each names a library type of the same
  // shape, dimension and axisymmetry that is stabilised or has fewer pressure nodes; the stable
  // types name none.
  const library_obj& l = built_library();
  for (const element_type_ty& t : l.element_types) {
    SCOPED_TRACE(t.name);
    const std::string& n = t.name;
    const auto p = n.find('P');
    const auto end = n.find_first_not_of("0123456789", p + 1);
    const bool two_field = n[0] == 'U' && p != std::string::npos && p > 1 && end != p + 1 &&
                           (end == std::string::npos || n[end] == '-');
    const bool equal_order = two_field && n.substr(1, p - 1) == n.substr(p + 1, end - p - 1);
    const bool stable =
        n.find("STAB") != std::string::npos || (n.find("MINI") != std::string::npos && t.ngp > 1);
    if (!equal_order || stable) {
      EXPECT_EQ(t.stable_alternative, -1);
      continue;
    }
    ASSERT_GE(t.stable_alternative, 0);
    ASSERT_LT(t.stable_alternative, static_cast<int>(l.element_types.size()));
    const element_type_ty& a = l.element_types[static_cast<std::size_t>(t.stable_alternative)];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.stable_alternative, -1);
    EXPECT_EQ(a.shape, t.shape);
    EXPECT_EQ(a.ndim, t.ndim);
    EXPECT_EQ(a.axisymmetric, t.axisymmetric);
    EXPECT_EQ(a.stabilised, has(a.name, "STAB"));
    if (a.stabilised) {
      EXPECT_EQ(a.nnodes, t.nnodes);
      EXPECT_EQ(a.dofs, t.dofs);
    } else {
      EXPECT_EQ(a.nnodes, t.nnodes) << "a Taylor-Hood type keeps the displacement nodes";
      EXPECT_LT(a.counts.np_nodes, t.counts.np_nodes);
    }
    // The warning tells the inert bubble apart by the row's bubble count.
    EXPECT_EQ(t.counts.nbubble_nodes > 0, has(n, "MINI"));
  }
}

// The 27-node counterpart of the 8- and 20-node hexahedra that convert: the same fields on
// 27 nodes, the same routine and reduction; no other type converts.
TEST(ElementLibrary, HexahedraNameTheirTwentySevenNodeCounterpart) {
  const library_obj& l = built_library();
  int converting = 0;
  for (const element_type_ty& t : l.element_types) {
    SCOPED_TRACE(t.name);
    if (t.hex27_counterpart < 0) continue;
    ++converting;
    ASSERT_LT(t.hex27_counterpart, static_cast<int>(l.element_types.size()));
    const element_type_ty& h = l.element_types[static_cast<std::size_t>(t.hex27_counterpart)];
    SCOPED_TRACE(h.name);
    EXPECT_EQ(t.shape, element_shape::hexahedral);
    EXPECT_TRUE(t.nnodes == 8 || t.nnodes == 20);
    EXPECT_EQ(h.shape, element_shape::hexahedral);
    EXPECT_EQ(h.nnodes, 27);
    EXPECT_EQ(h.hex27_counterpart, -1);
    EXPECT_EQ(h.routine, t.routine);
    EXPECT_EQ(h.dofs, t.dofs);
    EXPECT_EQ(h.reduced, t.reduced);
  }
  EXPECT_EQ(converting, 7);
}

// The boundary spring and compliant-base rules write the displacements of the type's own
// layout through the solid face rules: the served rows have the displacements first and a solid
// face rule of their layout (the compliant base also its stiffness); springs only in the plane.
TEST(ElementLibrary, BoundarySpringAndCompliantBaseRows) {
  const library_obj& l = built_library();
  int springs = 0, bases_2d = 0, bases_3d = 0;
  for (const element_type_ty& t : l.element_types) {
    SCOPED_TRACE(t.name);
    if (!t.spring_load && !t.compliant_base_load) continue;
    springs += t.spring_load;
    (t.ndim == 2 ? bases_2d : bases_3d) += t.compliant_base_load;
    if (t.spring_load) {
      EXPECT_EQ(t.ndim, 2);
    }
    for (int j = 0; j < t.ndim; ++j) EXPECT_EQ(t.dofs[static_cast<std::size_t>(j)], static_cast<dof_kind>(j));
    const traction_rule_layout vector = traction_rule(traction_table::vector_solid, t);
    ASSERT_GE(vector.group, 0);
    EXPECT_EQ(vector.ndof_node, t.ndof_node);
    if (t.compliant_base_load) {
      EXPECT_GE(traction_rule(traction_table::stiffness_solid, t).group, 0);
    }
  }
  EXPECT_EQ(springs, 23);
  EXPECT_EQ(bases_2d, 27);
  EXPECT_EQ(bases_3d, 7);

  // User element types named like the types these rules serve without a row take them.
  struct user_case {
    const char* name;
    bool spring, base;
  };
  for (const user_case& x : {user_case{"U3", true, true}, user_case{"U20P8", false, true},
                             user_case{"U27 ", false, true}, user_case{"MYQUAD", false, false}}) {
    element_type_ty u;
    u.name = x.name;
    adopt_formulation_by_name(u);
    EXPECT_EQ(u.spring_load, x.spring) << x.name;
    EXPECT_EQ(u.compliant_base_load, x.base) << x.name;
    EXPECT_EQ(u.routine, element_routine::user) << x.name;
  }
}

}  // namespace
