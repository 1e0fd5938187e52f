// What the field writers put into the arrays: nodal fields by degree-of-freedom name, reaction,
// dynamic and connector forces, averages of integration-point fields over the elements that
// carry them, element variables and state variables resolved per element, deformation
// gradient and Hencky strain names, set and material labels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/vtk.h"
#include "output_fixture.h"

using namespace radide;
using namespace radide::test;

namespace {

// Every point state of element e (current and converged) set by `set`.
template <class Set>
void set_states(int e, Set set) {
  element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  // Both lists are visited through their addresses, and the address tells which one it is: the
  // second argument of set is true for the converged states. A test can thus give the two lists
  // different values and see which one a writer reads.
  for (auto* states : {&el.ip, &el.ip_conv})
    for (integration_point_obj& ip : *states) set(ip, states == &el.ip_conv);
}

// The tolerance is 1e-5, relative for wanted values above 1 and absolute below: 250 may be off by
// 0.0025, 0.7 by 0.00001. A wrong size leaves this function before an entry is read, but the
// calling test goes on.
void expect_values(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::abs(want[i]))) << what << " entry " << i;
}

// Three separate quadrilaterals: U4P4 (U1 U2 PW) on nodes 0-3, P4 (PW only) on nodes 4-7, U4U4
// (U1 U2 W1 W2) on nodes 8-11.
void build_three_kinds() {
  std::vector<point3> coords;
  // The squares have side 1 and start at x = 0, 2 and 4, so they share no node and a node carries
  // the unknowns of a single element type.
  for (int k = 0; k < 3; ++k)
    for (const point3& c : {point3{0, 0, 0}, point3{1, 0, 0}, point3{1, 1, 0}, point3{0, 1, 0}})
      coords.push_back({c[0] + 2.0 * k, c[1], 0.0});
  build_model(2, coords, {{"U4P4", {0, 1, 2, 3}}, {"P4", {4, 5, 6, 7}}, {"U4U4", {8, 9, 10, 11}}});
}

// Nodes that lack an unknown are expected as zero. Nodes 4-7 have PW as their first unknown where
// the others have U1, so a writer that took unknowns by position would show pressures as
// displacements there.
TEST(VtkNodalFields, ValuesAreTakenByDegreeOfFreedomName) {
  build_three_kinds();
  const solution_vectors sol = make_solution();
  scratch_writer s("ASCII ");
  vtk_write_displacements(s.w, 1, sol.view());
  vtk_write_pore_water_pressure(s.w, 1, sol.view());
  vtk_write_water_displacements(s.w, 1, sol.view());
  vtk_write_velocities(s.w, 0, sol.view());
  vtk_write_fdyn_to_nodes(s.w, 0, 1, sol.view());
  const std::string t = s.text();
  std::vector<double> u, pw, uw, v, fdyn;
  for (int p = 0; p < 12; ++p) {
    const point3 x = mdb.nodes[static_cast<std::size_t>(p)].coords;
    const bool has_u = p < 4 || p >= 8;
    for (dof_kind d : {dof_kind::u1, dof_kind::u2}) {
      u.push_back(has_u ? nodal_value(d, x) : 0.0);
      v.push_back(has_u ? 2.0 * 0.5 * nodal_value(d, x) : 0.0);  // increment 0: v0
      fdyn.push_back(has_u ? 5.0 * nodal_value(d, x) : 0.0);     // f_dyn + f_dyn0
    }
    // Vector arrays have three components per point even in two dimensions, 36 values for 12
    // points, while the pressure has one value per point.
    for (auto* list : {&u, &v, &fdyn}) list->push_back(0.0);  // third component in 2D
    pw.push_back(p < 8 ? nodal_value(dof_kind::pw, x) : 0.0);
    uw.push_back(p >= 8 ? nodal_value(dof_kind::w1, x) : 0.0);
    uw.push_back(p >= 8 ? nodal_value(dof_kind::w2, x) : 0.0);
    uw.push_back(0.0);
  }
  expect_values(array_values(t, "Displacement"), u, "U");
  expect_values(array_values(t, "Pore water pressure"), pw, "PW");
  expect_values(array_values(t, "Water displacement"), uw, "UW");
  expect_values(array_values(t, "Velocity"), v, "V of increment 0");
  expect_values(array_values(t, "Dynamic force"), fdyn, "FDYN");
}

TEST(VtkNodalFields, ReactionAndConnectorForces) {
  build_three_kinds();
  add_nset("LEFT", {0, 3});
  add_nset("WET", {4, 5});
  add_nset("RIGHT", {8, 11});
  step_ty& step = add_step("ASCII ", {"RF", "CON_F"}, {});
  step.append_boundary_condition();
  boundary_conditions_ty& bc = step.bcs.back();
  // The set numbers follow the order of the add_nset calls: 0 is LEFT and 1 is WET. The last two
  // pairs prescribe a scalar unknown and an unknown that the nodes of WET lack.
  for (const auto& [dof, set] : {std::pair{"U1", 0}, std::pair{"U2", 0}, std::pair{"PW", 1}, std::pair{"U2", 1}}) {
    bc.append_boundary_condition_set();
    bc.sets.back().dof = dof;
    bc.sets.back().set = set;
  }
  // The count has to match the four entries appended by the loop.
  bc.n_sets = 4;
  connector_element_ty c;
  c.sets = {0, 2};
  c.stiffness = 100.0;
  c.damping = 2.0;
  // The two terms join node 0 to node 8 and node 3 to node 11, both through the first unknown of
  // the nodes, U1.
  for (int k = 0; k < 2; ++k) {
    equation_base_ty term;
    const int a = mdb.nodes[static_cast<std::size_t>(k == 0 ? 0 : 3)].first_dof;
    const int b = mdb.nodes[static_cast<std::size_t>(k == 0 ? 8 : 11)].first_dof;
    term.dofs = {a, b};
    c.terms.push_back(term);
  }
  step.connectors.push_back(c);
  const solution_vectors sol = make_solution();
  scratch_writer s("ASCII ");
  vtk_write_reaction_forces_to_nodes(s.w, 0, 1, sol.view());
  vtk_write_connector_force_to_nodes(s.w, 0, 1, sol.view());
  const std::string t = s.text();

  std::vector<double> rf(36, 0.0), con(12, 0.0);
  // Reactions are expected as the negative nodal values, three entries per node: node 3 fills
  // entries 9 and 10, and entry 11 stays zero.
  for (int p : {0, 3}) {
    const point3 x = mdb.nodes[static_cast<std::size_t>(p)].coords;
    rf[static_cast<std::size_t>(3 * p)] = -nodal_value(dof_kind::u1, x);
    rf[static_cast<std::size_t>(3 * p + 1)] = -nodal_value(dof_kind::u2, x);
  }
  // Nodes 4 and 5 carry no U2: the prescription there writes nothing (nor does the PW entry).
  for (int k = 0; k < 2; ++k) {
    const int a = k == 0 ? 0 : 3, b = k == 0 ? 8 : 11;
    const double du = nodal_value(dof_kind::u1, mdb.nodes[static_cast<std::size_t>(a)].coords) -
                      nodal_value(dof_kind::u1, mdb.nodes[static_cast<std::size_t>(b)].coords);
    // Stiffness 100 times du plus damping 2 times a velocity difference of 2 du gives 104 du. Both
    // ends of a term get the same number with the same sign.
    con[static_cast<std::size_t>(a)] = con[static_cast<std::size_t>(b)] = 100.0 * du + 2.0 * 2.0 * du;
  }
  expect_values(array_values(t, "Reaction force"), rf, "RF");
  expect_values(array_values(t, "Connector force"), con, "CON_F");
}

// Two U4 quadrilaterals sharing the edge of nodes 1 and 4: element 0 on nodes 0 1 4 3, element 1
// on nodes 1 2 5 4.
void build_two_quads(const char* type0 = "U4", const char* type1 = "U4", std::vector<material_ty> materials = {}) {
  // The number after a node list picks the material. The second element takes material 1 when at
  // least two are passed and shares material 0 otherwise.
  build_model(2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
              {{type0, {0, 1, 4, 3}, 0}, {type1, {1, 2, 5, 4}, materials.size() > 1 ? 1 : 0}}, materials);
}

TEST(VtkPointAverages, DivideByTheElementsThatCarryTheQuantity) {
  build_two_quads();
  // Constant fields: element 0 carries stress 1 and phantom stress 5, element 1 stress 3 and no
  // phantom stress; void ratios 0.70 and 0.74. Converged states are one tenth.
  for (int e = 0; e < 2; ++e)
    set_states(e, [e](integration_point_obj& ip, bool conv) {
      const double f = conv ? 0.1 : 1.0;
      ip.stress.assign(4, f * (e == 0 ? 1.0 : 3.0));
      ip.void_ratio = f * (e == 0 ? 0.70 : 0.74);
      if (e == 0) ip.stress_phantom.assign(4, f * 5.0);
    });
  // Increment 0 has to read the converged states, so a writer that took the wrong list would be
  // off by a factor of ten.
  for (int increment : {1, 0}) {
    const double f = increment == 0 ? 0.1 : 1.0;
    scratch_writer s("ASCII ");
    vtk_write_stress_to_nodes(s.w, increment, 2);
    vtk_write_phantom_elastic_stress_to_nodes(s.w, increment, 2);
    vtk_write_phantom_elastic_stress_to_cells(s.w, increment, 2);
    vtk_write_phantom_viscous_stress_to_nodes(s.w, increment, 2);
    vtk_write_void_ratio_to_nodes(s.w, increment, 2);
    const std::string t = s.text();
    expect_values(array_values(t, "Stress 22"), {f, 2 * f, 3 * f, f, 2 * f, 3 * f}, "shared nodes average");
    // Element 1 must not count in the divisor here: nodes 1 and 4 show 5, not 2.5.
    expect_values(array_values(t, "Stress-El 12"), {5 * f, 5 * f, 0, 5 * f, 5 * f, 0}, "only element 0 carries it");
    // The cell arrays reuse the names of the point arrays, so this one is taken by its position,
    // after four stress and four phantom stress arrays of the points.
    expect_values(parse_arrays(t)[8].values, {5 * f, 0}, "phantom cells");  // "Stress-El 11" of the cells
    // Without a carrying element there is nothing to divide by, and the result has to be zeros
    // rather than NaN.
    expect_values(array_values(t, "Stress-Vis 11"), std::vector<double>(6, 0.0), "no element carries it");
    expect_values(array_values(t, "Void ratio"), {0.70 * f, 0.72 * f, 0.74 * f, 0.70 * f, 0.72 * f, 0.74 * f},
                  "void ratio");
  }
}

// The nodes need values carried outwards from the integration points: a plain mean over an
// element's points would put its centre value at the corners and miss a linear field.
TEST(VtkPointAverages, LinearFieldsAreReproducedInThreeDimensions) {
  build_grid_3d(2, 2, 1, "U8-SOLID-3D");
  fill_point_states();
  scratch_writer s("ASCII ");
  vtk_write_stress_to_nodes(s.w, 1, 3);
  vtk_write_strain_to_cells(s.w, 1, 3);
  const std::string t = s.text();
  const std::vector<parsed_array> arrays = parse_arrays(t);
  ASSERT_EQ(arrays.size(), 12u);
  // The fifth component is called 13 in the stress arrays and 31 in the strain arrays.
  const char* names[] = {"Stress 11", "Stress 22", "Stress 33", "Stress 12", "Stress 13", "Stress 23",
                         "Strain 11", "Strain 22", "Strain 33", "Strain 12", "Strain 31", "Strain 23"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(arrays[static_cast<std::size_t>(i)].name, names[i]);
  for (int i = 0; i < 6; ++i)
    for (int p = 0; p < vtk_number_of_points(); ++p)
      EXPECT_NEAR(arrays[static_cast<std::size_t>(i)].values[static_cast<std::size_t>(p)],
                  stress_at(i, mdb.nodes[static_cast<std::size_t>(p)].coords), 1e-4);
  // Cell means: the strain at the centre of the first brick (0.5, 0.25, 0.125).
  EXPECT_NEAR(arrays[10].values[0], strain_at(4, {0.5, 0.25, 0.125}), 1e-8);
}

TEST(VtkIntegrationPointFields, DeformationGradientAndHenckyStrainNames) {
  build_two_quads();
  const double gamma = 0.3;
  // The matrix is given row by row, so gamma stands in row 1, column 2. Both state lists get the
  // same matrix, whichever of them a writer reads.
  set_states(0, [gamma](integration_point_obj& ip, bool) { ip.defgrad = {{{1, gamma, 0}, {0, 1, 0}, {0, 0, 1}}}; });
  set_states(1, [](integration_point_obj& ip, bool) { ip.defgrad = {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; });
  scratch_writer s("ASCII ");
  vtk_write_defo_gradient_to_cells(s.w, 1, 1);
  vtk_write_strain_hencky_to_cells(s.w, 1, 1);
  vtk_write_strain_hencky_to_nodes(s.w, 1, 1);
  vtk_write_strain_to_nodes(s.w, 1, 1);
  const std::string t = s.text();
  // Row r, column c: the pure shear F(1,2) = gamma shows in "F 12".
  expect_values(array_values(t, "F 12     "), {gamma, 0.0}, "F 12");
  // A transposed matrix would put gamma into this array.
  expect_values(array_values(t, "F 21     "), {0.0, 0.0}, "F 21");
  expect_values(array_values(t, "F 11     "), {1.0, 2.0}, "F 11");
  std::vector<std::string> names;
  for (const parsed_array& a : parse_arrays(t)) names.push_back(a.name);
  // The arrays run down the columns of F: 11, 21, 31, then 12. Trailing blanks are part of a name
  // and tell the normal Hencky components of the points from those of the cells, so lookups must
  // spell them out.
  const std::vector<std::string> expected = {
      "F 11     ", "F 21     ", "F 31     ", "F 12     ", "F 22     ", "F 32     ", "F 13     ", "F 23     ",
      "F 33     ", "Strain_Hencky 11", "Strain_Hencky 22", "Strain_Hencky 33", "Strain_Hencky 12",
      "Strain_Hencky 11     ", "Strain_Hencky 22     ", "Strain_Hencky 33     ", "Strain_Hencky 12 (*2)",
      "Strain 11     ", "Strain 22     ", "Strain 33     ", "Strain 12 (*2)"};
  EXPECT_EQ(names, expected);
  // F = diag(2, 1, 1) gives ln 2 in component 11 and nothing else.
  EXPECT_NEAR(array_values(t, "Strain_Hencky 11")[1], std::log(2.0), 1e-6);
  EXPECT_NEAR(array_values(t, "Strain_Hencky 22")[1], 0.0, 1e-12);
  EXPECT_NEAR(array_values(t, "Strain_Hencky 12")[1], 0.0, 1e-12);
  // Node 2 belongs to element 1 alone, so the shear of element 0 does not enter its value.
  EXPECT_NEAR(array_values(t, "Strain_Hencky 11     ")[2], std::log(2.0), 1e-6);
}

// In three dimensions the normal components have Hencky after the component number, unlike the
// two-dimensional names, and the shears follow in the order 12, 31, 23. No states are filled,
// since the names alone are compared.
TEST(VtkIntegrationPointFields, ThreeDimensionalHenckyPointNames) {
  build_grid_3d(1, 1, 1, "U8-SOLID-3D");
  scratch_writer s("ASCII ");
  vtk_write_strain_hencky_to_nodes(s.w, 1, 1);
  std::vector<std::string> names;
  for (const parsed_array& a : parse_arrays(s.text())) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Strain 11_Hencky     ", "Strain 22_Hencky     ", "Strain 33_Hencky     ",
                                             "Strain_Hencky 12 (*2)", "Strain_Hencky 31 (*2)",
                                             "Strain_Hencky 23 (*2)"}));
}

TEST(VtkElementVariables, PositionIsLookedUpPerElementType) {
  // U4U4 lists WAVE_VEL fourth, U4-SOLID first; only U4U4 comes first so that the shared nodes
  // carry U1 U2 W1 W2.
  build_two_quads("U4U4", "U4-SOLID");
  // Index 3 is the fourth variable. A position looked up once for the whole model would read the
  // wrong entry in one of the two elements.
  set_states(0, [](integration_point_obj& ip, bool) { ip.svars[3] = 250.0; });
  set_states(1, [](integration_point_obj& ip, bool) { ip.svars[0] = 150.0; });
  scratch_writer s("ASCII ");
  vtk_write_svars_to_cells(s.w, 1, 2, "WAVE_VEL");
  vtk_write_svars_to_cells(s.w, 1, 2, "PORE_PRESSURE");
  vtk_write_svars_to_nodes(s.w, 1, 2, "WAVE_VEL");
  const std::string t = s.text();
  const std::vector<parsed_array> a = parse_arrays(t);
  ASSERT_EQ(a.size(), 3u);
  // The array carries the requested name in lower case.
  EXPECT_EQ(a[0].name, "wave_vel");
  expect_values(a[0].values, {250.0, 150.0}, "cells");
  expect_values(a[1].values, {0.0, 0.0}, "PORE_PRESSURE: zero in U4U4, not stored by U4-SOLID");
  // Both elements store the wave velocity, so the shared nodes show (250 + 150) / 2 = 200.
  expect_values(a[2].values, {250.0, 200.0, 150.0, 250.0, 200.0, 150.0}, "points");
}

TEST(VtkElementVariables, SaturationOnPointsIsBounded) {
  // U4P4 stores SAT, U4P4-SAT does not: the shared nodes show the first element's value alone.
  build_two_quads("U4P4", "U4P4-SAT");
  // SAT sits at index 3 and SAT_EFF at index 2. The values lie outside the range 0 to 1: 1.4 is
  // cut to 1 and -0.2 is raised to 0.
  set_states(0, [](integration_point_obj& ip, bool) {
    ip.svars[3] = 1.4;
    ip.svars[2] = -0.2;
  });
  scratch_writer s("ASCII ");
  vtk_write_svars_to_nodes(s.w, 1, 1, "SAT");
  vtk_write_svars_to_nodes(s.w, 1, 1, "SAT_EFF");
  const std::string t = s.text();
  // Nodes 2 and 5 touch just the element without SAT and show zero. Counting that element at the
  // shared nodes would give 1.4 / 2 = 0.7, which the bound would not hide.
  expect_values(array_values(t, "sat"), {1, 1, 0, 1, 1, 0}, "SAT");
  expect_values(array_values(t, "sat_eff"), {0, 0, 0, 0, 0, 0}, "SAT_EFF");
}

TEST(VtkStateVariables, NameIsResolvedPerMaterial) {
  // The catalogue outlives the test, so the lookup keeps the entries from being added twice when
  // the test is repeated in one process.
  if (catalogue_index(lib.materials, "TEST-MODEL-A") < 0) {
    // The number list gives the position of each name: VOID_RATIO is at 0 in the first model and
    // at 2 in the second.
    lib.materials.push_back(make_catalogue_entry("TEST-MODEL-A", "VOID_RATIO,X", {0, 1}, 3, 0));
    lib.materials.push_back(make_catalogue_entry("TEST-MODEL-B", "Y,VOID_RATIO", {0, 2}, 3, 0));
  }
  build_model(2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0},
                  {4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {4, 1, 0}},
              {{"U4", {0, 1, 2, 3}, 0}, {"U4", {4, 5, 6, 7}, 1}, {"U4", {8, 9, 10, 11}, 2}},
              {make_material("A", "TEST-MODEL-A", 3), make_material("B", "TEST-MODEL-B", 3),
               make_material("U", "USER", 10)});
  for (int e = 0; e < 3; ++e)
    set_states(e, [e](integration_point_obj& ip, bool) {
      // State k of element e holds 10 e + k, so a result tells its origin: 12 is element 1 at
      // index 2, and 29 is element 2 at index 9.
      for (std::size_t k = 0; k < ip.statev.size(); ++k) ip.statev[k] = 10.0 * e + static_cast<double>(k);
    });
  scratch_writer s("ASCII ");
  // SDV names count from 1, so SDV10 is the last of the ten states of the USER material. SDV11
  // lies past the end, SDV0 before the start, and SDVX and SDV carry no number; these four give
  // zeros.
  for (const char* name : {"VOID_RATIO", "SDV10", "SDV11", "SDV0", "SDVX", "SDV", "Y"})
    vtk_write_statev_to_cells(s.w, 1, 2, name);
  vtk_write_statev_to_nodes(s.w, 1, 2, "VOID_RATIO");
  const std::vector<parsed_array> a = parse_arrays(s.text());
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0].name, "mat-void_ratio");
  // The first zero is the stored state of element 0 at index 0; the last one stands for a material
  // without that name.
  expect_values(a[0].values, {0.0, 12.0, 0.0}, "VOID_RATIO");
  EXPECT_EQ(a[1].name, "mat-sdv10");
  expect_values(a[1].values, {0.0, 0.0, 29.0}, "SDV10");
  for (int k = 2; k <= 5; ++k) expect_values(a[static_cast<std::size_t>(k)].values, {0.0, 0.0, 0.0}, a[static_cast<std::size_t>(k)].name.c_str());
  expect_values(a[6].values, {0.0, 10.0, 0.0}, "Y");
  expect_values(a[7].values, {0, 0, 0, 0, 12, 12, 12, 12, 0, 0, 0, 0}, "points");
}

TEST(VtkSetLabels, NodeSetsElementSetsAndMaterials) {
  build_two_quads("U4", "U4", {make_material("SAND", "LINEAR_ELASTICITY", 2), make_material("CLAY", "LINEAR_ELASTICITY", 2)});
  // The fourth argument becomes a prefix of the array name, A.TOP; a set without it keeps its
  // plain name.
  add_nset("TOP", {3, 4, 5}, 1, "A");
  add_nset("MID", {1, 4});
  add_elset("RIGHT", {1});
  scratch_writer s("ASCII ");
  vtk_write_node_sets_to_point(s.w, 1, 4);
  vtk_write_material_to_cell(s.w, 1, 4);
  vtk_write_element_sets_to_cell(s.w, 1, 4);
  const std::vector<parsed_array> a = parse_arrays(s.text());
  // One array per label: two node sets, two materials and one element set.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].name, "Set:N:A.TOP");
  expect_values(a[0].values, {0, 0, 0, 1, 1, 1}, "TOP");
  EXPECT_EQ(a[1].name, "Set:N:MID");
  expect_values(a[1].values, {0, 1, 0, 0, 1, 0}, "MID");
  EXPECT_EQ(a[2].name, "Mat:SAND");
  expect_values(a[2].values, {1, 0}, "SAND");
  EXPECT_EQ(a[3].name, "Mat:CLAY");
  expect_values(a[3].values, {0, 1}, "CLAY");
  EXPECT_EQ(a[4].name, "Set:E:RIGHT");
  expect_values(a[4].values, {0, 1}, "RIGHT");
}

TEST(VtkSetLabels, RigidBodyNodesAreNoPoints) {
  // The last argument makes node 4 the reference node of a rigid body. It is a member of the set
  // below but gets no entry: the labels have 4 values and the displacements 4 * 3 = 12.
  build_model(2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}, {{"U4", {0, 1, 2, 3}}}, {}, 1);
  add_nset("WITH-REFERENCE", {2, 4});
  const solution_vectors sol = make_solution();
  scratch_writer s("ASCII ");
  vtk_write_points(s.w);
  vtk_write_node_sets_to_point(s.w, 1, 1);
  vtk_write_displacements(s.w, 1, sol.view());
  const std::string t = s.text();
  expect_values(array_values(t, "Set:N:WITH-REFERENCE"), {0, 0, 1, 0}, "labels");
  EXPECT_EQ(array_values(t, "Displacement").size(), 12u);
  EXPECT_EQ(t.find("0.500000"), std::string::npos);  // the reference node is no point
}

TEST(VtkBinary, CellArraysAreSkippedWithOneWarningPerWriter) {
  build_two_quads();
  scratch_writer s("BINARY");
  // Two frames: each writer is noticed once in the log, nothing goes to the screen.
  testing::internal::CaptureStdout();
  // One capture spans both frames, so a warning repeated in the second frame would show in the
  // counts below.
  const std::string log = captured_log([&] {
    for (int frame = 0; frame < 2; ++frame) {
      vtk_write_void_ratio_to_cells(s.w, 1, 1);
      vtk_write_defo_gradient_to_cells(s.w, 1, 1);
      vtk_write_node_sets_to_point(s.w, 1, 1);
    }
  });
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_EQ(screen.find("VTK_write"), std::string::npos) << screen;
  EXPECT_EQ(count_of(log, "writer \"VTK_write_void_ratio_to_cells\""), 1u) << log;
  EXPECT_EQ(count_of(log, "writer \"VTK_write_defo_gradient_to_cells\""), 1u) << log;
  // The node set writer, called third in both frames, adds no warning.
  EXPECT_EQ(count_of(log, "-> WARNING:"), 2u) << log;
  EXPECT_EQ(s.text(), "");
  // A skipped array leaves neither an element in the text nor a block in the store, which would
  // move the offsets of later arrays.
  EXPECT_TRUE(s.w.appended.staged.empty());
}

TEST(VtkBinaryDeathTest, StateVariablesOnPointsStop) {
  build_two_quads();
  // Unlike the cell writers above, which warn and go on, this one has to end the program with code
  // 1.
  EXPECT_EXIT(
      {
        scratch_writer s("BINARY");
        vtk_write_statev_to_nodes(s.w, 1, 1, "SDV1");
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
