#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fem/integration_rules.h"
#include "initial/initial_state.h"
#include "load/load_test_util.h"
#include "load/model_fixture.h"
#include "database/user_libraries.h"

using namespace radide;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Integration-point positions of element e, ndim per point.
std::vector<double> point_positions(int e) {
  const element_base_ty& el = element.no[at(e)];
  const element_type_ty& t = element_type_of(el.itype);
  std::vector<double> coords(at(t.nnodes * t.ndim));
  for (int k = 0; k < t.nnodes; ++k)
    for (int i = 0; i < t.ndim; ++i) coords[at(k * t.ndim + i)] = mdb.nodes[at(el.nodes[at(k)])].coords[at(i)];
  std::vector<double> pos(at(t.ngp * t.ndim));
  fem::integration_point_position(pos, coords, t.nnodes, t.ngp, t.ndim, t.shape);
  return pos;
}

initial_state_set_ty record(int set, std::vector<double> values) {
  initial_state_set_ty r;
  r.name = mdb.elsets.empty() ? "" : mdb.elsets[at(set)].name;
  r.set_index = set;
  r.values = std::move(values);
  return r;
}

// A plane column of `n` elements of 1 x 2 from y = 0 down to y = -2 n (8-node "U8" or a 4-node
// type), element sets per element ("E0", "E1", ...); with nstatev > 0 every element gets the
// material "SAND" of that many state variables.
void column(int n, const std::string& type = "U8", int nstatev = 0) {
  loadtest::clear_model(2);
  const bool quadratic = type == "U8";
  std::vector<std::vector<int>> row;  // node positions of each row of nodes, left to right
  for (int j = 0; j <= 2 * n; ++j) {
    std::vector<int> r;
    if (j % 2 == 0)
      for (double x : quadratic ? std::vector<double>{0.0, 0.5, 1.0} : std::vector<double>{0.0, 1.0})
        r.push_back(loadtest::add_node(x, -1.0 * j));
    else if (quadratic)
      for (double x : {0.0, 1.0}) r.push_back(loadtest::add_node(x, -1.0 * j));
    row.push_back(r);
  }
  const int material = nstatev > 0 ? loadtest::add_material("SAND", nstatev) : -1;
  for (int e = 0; e < n; ++e) {
    const auto& b = row[static_cast<std::size_t>(2 * e + 2)];
    const auto& t = row[static_cast<std::size_t>(2 * e)];
    if (quadratic) {
      const auto& m = row[static_cast<std::size_t>(2 * e + 1)];
      loadtest::add_element(type, {b[0], b[2], t[2], t[0], b[1], m[1], t[1], m[0]}, material);
    } else {
      loadtest::add_element(type, {b[0], b[1], t[1], t[0]}, material);
    }
    loadtest::add_elset("E" + std::to_string(e), {e});
  }
  loadtest::complete();
}

void user_stress(int* element, int* point, int* ndim, int* n, int* name_length, const char* name, double* x,
                 double* values, std::int64_t size) {
  // Writes the element label, the point number and the position, and checks the name.
  values[0] = *element;
  values[1] = *point;
  values[2] = x[*ndim - 1];
  values[3] = (*name_length == 4 && std::string(name) == "SAND" && size == 5 && *n == 4) ? 1.0 : -1.0;
}

int user_statev_overrun = 0;
void user_statev(int* element, int* point, int*, int* n, int*, const char*, double*, double* values, std::int64_t) {
  values[0] = *element + 0.1 * *point;
  if (user_statev_overrun) values[*n] = 1.0;
}

}  // namespace

// GEOSTATIC initial stresses in a layered column: two layers with their own unit weights and K0,
// the vertical stress linear within each layer, the lateral and out-of-plane stresses K0 times
// it, no shear; checked at every integration point against the layer table.
TEST(InitialStress, GeostaticLayeredColumn) {
  column(4);  // y from 0 to -8
  // Layer 1 (elements 0, 1): unit weight 18, K0 0.5; layer 2 (elements 2, 3): unit weight 20, K0 0.6.
  const int l1 = loadtest::add_elset("LAYER1", {0, 1});
  const int l2 = loadtest::add_elset("LAYER2", {2, 3});
  initial_state_ty& c = cdb.initial_state.stress;
  c.defined = 1;
  c.kind = "GEOSTATIC";
  c.sets = {record(l1, {0.0, 0.0, -4.0, -72.0, 0.5, 0.5}), record(l2, {-4.0, -72.0, -8.0, -152.0, 0.6, 0.6})};
  auto table = [](double z) {  // vertical stress and K0 of the layer table at depth -z
    return z > -4.0 ? std::pair{18.0 * z, 0.5} : std::pair{-72.0 + 20.0 * (z + 4.0), 0.6};
  };
  int points = 0;
  for (int e = 0; e < 4; ++e) {
    const std::vector<double> pos = point_positions(e);
    for (int p = 0; p < 9; ++p) {
      const std::span<const double> x(pos.data() + 2 * p, 2);
      get_initial_stress(e, p, 2, 1, x);
      const auto [sv, k0] = table(x[1]);
      const std::vector<double>& s = element.no[at(e)].ip_conv[at(p)].stress;
      ASSERT_EQ(s.size(), 4u);
      EXPECT_NEAR(s[1], sv, 1e-12) << "element " << e << " point " << p;
      EXPECT_NEAR(s[0], k0 * sv, 1e-12);
      EXPECT_NEAR(s[2], k0 * sv, 1e-12);
      EXPECT_EQ(s[3], 0.0);
      EXPECT_EQ(element.no[at(e)].ip[at(p)].stress, s);  // the current state starts from it
      ++points;
    }
  }
  EXPECT_EQ(points, 36);
}

// Points at or within 1e-5 of z1 take s1, of z2 s2; beyond z1 (away from z2) the value is
// mirrored about z1; the vertical component follows the vertical index, K01 and K02 go to the
// two other normal components in their order; an element in no set has zero stress.
TEST(InitialStress, GeostaticLevelsAndVerticalIndex) {
  column(2);
  const int all = loadtest::add_elset("ALL", {0});
  initial_state_ty& c = cdb.initial_state.stress;
  c.defined = 1;
  c.kind = "GEOSTATIC";
  c.sets = {record(all, {-1.0, -10.0, -3.0, -50.0, 0.4, 0.7})};
  struct point_case {
    double z;
    double sv;
  };
  for (const point_case& k : {point_case{-1.0 + 5e-6, -10.0}, point_case{-3.0 - 9e-6, -50.0}, point_case{-2.0, -30.0},
                              point_case{0.0, -30.0}}) {
    for (int vertical : {0, 1, 2}) {
      double x[3] = {0.25, 0.25, 0.25};
      x[vertical] = k.z;
      element.no[0].ip_conv[0].stress.assign(6, 0.0);
      get_initial_stress(0, 0, 3, vertical, x);
      const std::vector<double>& s = element.no[0].ip_conv[0].stress;
      const int lat1 = vertical == 0 ? 1 : 0, lat2 = vertical == 2 ? 1 : 2;
      EXPECT_NEAR(s[at(vertical)], k.sv, 1e-9) << k.z << " vertical " << vertical;
      EXPECT_NEAR(s[at(lat1)], 0.4 * k.sv, 1e-9);
      EXPECT_NEAR(s[at(lat2)], 0.7 * k.sv, 1e-9);
      EXPECT_EQ(s[3] + s[4] + s[5], 0.0);
    }
  }
  element.no[1].ip_conv[0].stress.assign(4, 3.0);
  const double x[2] = {0.5, -2.0};
  get_initial_stress(1, 0, 2, 1, x);
  EXPECT_EQ(element.no[1].ip_conv[0].stress, std::vector<double>(4, 0.0));
}

// HOMOGENEOUS: every point takes the three normal stresses of the first record (in input order)
// whose set holds the element.
TEST(InitialStress, HomogeneousFirstRecordHoldingTheElement) {
  column(2, "U4");
  const int both = loadtest::add_elset("BOTH", {0, 1});
  initial_state_ty& c = cdb.initial_state.stress;
  c.defined = 1;
  c.kind = "HOMOGENEOUS";
  c.sets = {record(1, {-1.0, -2.0, -3.0}), record(both, {-7.0, -8.0, -9.0})};
  for (int e = 0; e < 2; ++e) {
    const std::vector<double> pos = point_positions(e);
    for (int p = 0; p < 4; ++p) get_initial_stress(e, p, 2, 1, std::span<const double>(pos.data() + 2 * p, 2));
  }
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(element.no[0].ip_conv[at(p)].stress, (std::vector<double>{-7.0, -8.0, -9.0, 0.0}));
    EXPECT_EQ(element.no[1].ip_conv[at(p)].stress, (std::vector<double>{-1.0, -2.0, -3.0, 0.0}));
  }
}

// USER: the initial-stress user routine fills the cleared stress vector with the element label,
// the point number from 1 and the material name.
TEST(InitialStress, UserRoutine) {
  column(1, "U4", 1);
  cdb.initial_state.stress.defined = 1;
  cdb.initial_state.stress.kind = "USER";
  user_::user.slots[user_::slot_initial_stress].routine = reinterpret_cast<void*>(&user_stress);
  const double x[2] = {0.5, -1.5};
  get_initial_stress(0, 2, 2, 1, x);
  user_::user.slots[user_::slot_initial_stress].routine = nullptr;
  EXPECT_EQ(element.no[0].ip_conv[2].stress, (std::vector<double>{100.0, 3.0, -1.5, 1.0}));
}

// Void ratio: 0 without a condition; DEFAULT: the first record holding the element at point 0,
// copied to the other points; an element in no set keeps its value.
TEST(InitialVoidRatio, DefaultAndMissing) {
  column(2, "U4");
  const double x[2] = {0.5, -1.0};
  element.no[0].ip_conv[0].void_ratio = 0.9;
  get_initial_void_ratio(0, 0, 2, x);
  EXPECT_EQ(element.no[0].ip_conv[0].void_ratio, 0.0);
  initial_state_ty& c = cdb.initial_state.void_ratio;
  c.defined = 1;
  c.kind = "DEFAULT";
  c.sets = {record(0, {0.65})};
  for (int p = 0; p < 4; ++p) get_initial_void_ratio(0, p, 2, x);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(element.no[0].ip_conv[at(p)].void_ratio, 0.65);
  element.no[1].ip_conv[0].void_ratio = 0.8;
  get_initial_void_ratio(1, 0, 2, x);
  get_initial_void_ratio(1, 1, 2, x);
  EXPECT_EQ(element.no[1].ip_conv[0].void_ratio, 0.8);
  EXPECT_EQ(element.no[1].ip_conv[1].void_ratio, 0.8);
  EXPECT_EQ(element.no[1].ip[1].void_ratio, 0.8);
}

// State variables: DEFAULT records set their variable, a later record for the same variable
// wins; conditions whose sets miss the element assign nothing and the next condition follows;
// USER fills through the user routine, with the check point of the set's first element.
TEST(InitialStateVariables, DefaultAndUser) {
  column(2, "U4", 5);
  const double x[2] = {0.5, -1.0};
  element.no[0].ip_conv[0].statev.assign(5, 4.0);
  get_initial_state_variables(0, 0, 2, x);  // no block: nothing written
  EXPECT_EQ(element.no[0].ip_conv[0].statev, std::vector<double>(5, 4.0));

  auto& list = cdb.initial_state.state_variables;
  list.resize(3);
  get_initial_state_variables(0, 0, 2, x);  // blocks, none defined: cleared
  EXPECT_EQ(element.no[0].ip_conv[0].statev, std::vector<double>(5, 0.0));

  list[0].defined = 1;
  list[0].kind = "DEFAULT";
  auto sv = [](int set, int index, double v) {
    initial_state_set_ty r = record(set, {v});
    r.variable_index = index;
    return r;
  };
  list[0].sets = {sv(1, 0, 9.0), sv(0, 0, 1.5), sv(0, 2, 2.5), sv(0, 2, 3.5)};
  list[1].defined = 1;
  list[1].kind = "FLUCTUATION";
  list[1].sets = {sv(0, 4, 7.0)};
  list[2].defined = 1;
  list[2].kind = "USER";
  list[2].sets = {record(1, {})};  // holds element 1 only
  user_::user.slots[user_::slot_initial_state_variables].routine = reinterpret_cast<void*>(&user_statev);
  get_initial_state_variables(0, 1, 2, x);
  EXPECT_EQ(element.no[0].ip_conv[1].statev, (std::vector<double>{1.5, 0.0, 3.5, 0.0, 0.0}));
  get_initial_state_variables(1, 0, 2, x);  // check point of the USER set
  get_initial_state_variables(1, 3, 2, x);
  EXPECT_EQ(element.no[1].ip_conv[0].statev, (std::vector<double>{101.1, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(element.no[1].ip_conv[3].statev, (std::vector<double>{101.4, 0.0, 0.0, 0.0, 0.0}));
  user_statev_overrun = 1;
  EXPECT_STOP(get_initial_state_variables(1, 0, 2, x),
              "Initialization of user state variable of setE1 assigns values to statevs larger than nstatev = 5");
  user_statev_overrun = 0;
  user_::user.slots[user_::slot_initial_state_variables].routine = nullptr;
  EXPECT_STOP(get_initial_state_variables(1, 0, 2, x),
              "The initial state variables of kind USER needs the user routine user_initial_state_variables");
}

// Linear initial pore-water pressures between two levels, extrapolated beyond them; the
// increment is cleared and the converged solution equals the total one afterwards.
TEST(InitialPorePressure, LinearBetweenTwoLevels) {
  column(3, "U4P4-SAT");  // nodes at y = 0 .. -6
  std::vector<int> all(mdb.nodes.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  const int set = loadtest::add_nset("ALL", all);
  initial_state_ty& c = cdb.initial_state.pore_water_pressure;
  c.defined = 1;
  c.kind = "DEFAULT";
  initial_state_set_ty r;
  r.name = "ALL";
  r.set_index = set;
  r.values = {-1.0, 0.0, -5.0, 40.0};
  c.sets = {r};
  const std::size_t n = static_cast<std::size_t>(calculate_total_number_of_dofs(mdb, 1));
  std::vector<double> u(n, 3.0), du(n, 3.0), u0(n, -1.0);
  apply_initial_pore_water_pressure(u, du, u0);
  for (const node_ty& node : mdb.nodes) {
    const int g = node_get_global_dof(node, "PW");
    ASSERT_GE(g, 0);
    EXPECT_NEAR(u[at(g)], 10.0 * (-1.0 - node.coords[1]), 1e-12) << node.coords[1];
    EXPECT_EQ(du[at(g)], 0.0);
    EXPECT_EQ(u[at(g - 1)], 3.0);  // U2 untouched
  }
  EXPECT_EQ(u0, u);
  EXPECT_EQ(c.defined, 0);
}

// Pore-water pressures skip nodes that carry W1 instead of PW and stop at nodes with neither;
// pore-air pressures need PA at every node; USER conditions are rejected.
TEST(InitialPorePressureDeath, MissingDofsAndUserKind) {
  loadtest::clear_model(2);
  for (double y : {0.0, 1.0})
    for (double x : {0.0, 1.0, 3.0, 4.0, 6.0, 7.0}) loadtest::add_node(x, y);
  loadtest::add_element("U4P4-SAT", {0, 1, 7, 6});
  loadtest::add_element("U4U4", {2, 3, 9, 8});
  loadtest::add_element("U4", {4, 5, 11, 10});
  loadtest::complete();
  const int up_uu = loadtest::add_nset("UPUU", {0, 1, 2, 3});
  const int solid = loadtest::add_nset("SOLID", {4, 5});
  auto set_record = [](int set) {
    initial_state_set_ty r;
    r.name = mdb.nsets[at(set)].name;
    r.set_index = set;
    r.values = {0.0, 0.0, -1.0, 10.0};
    return r;
  };
  const std::size_t n = static_cast<std::size_t>(calculate_total_number_of_dofs(mdb, 1));
  std::vector<double> u(n, 0.0), du(n, 0.0), u0(n, 0.0);
  initial_state_ty& w = cdb.initial_state.pore_water_pressure;
  w.defined = 1;
  w.kind = "DEFAULT";
  w.sets = {set_record(up_uu)};
  apply_initial_pore_water_pressure(u, du, u0);  // the U4U4 nodes are skipped
  w.defined = 1;
  w.sets = {set_record(solid)};
  EXPECT_STOP(apply_initial_pore_water_pressure(u, du, u0),
              "The degree of freedom PW applied as an initial condition for set SOLID does not exist.");
  initial_state_ty& a = cdb.initial_state.pore_air_pressure;
  a.defined = 1;
  a.kind = "DEFAULT";
  a.sets = {set_record(up_uu)};
  EXPECT_STOP(apply_initial_pore_air_pressure(u, du, u0),
              "The degree of freedom PA applied as an initial condition for set UPUU does not exist.");
  w.kind = "USER";
  w.sets.clear();
  EXPECT_STOP(apply_initial_pore_water_pressure(u, du, u0),
              "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE, USER cannot be used: there is no user routine");
  EXPECT_STOP(check_initial_conditions(),
              "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE, USER cannot be used: there is no user routine");
}

// A DEFAULT state-variable record beyond the count of an element of its set is rejected before
// the analysis.
TEST(InitialConditionChecksDeath, StateVariableNumberOutOfRange) {
  column(2, "U4");
  const int m5 = loadtest::add_material("SAND", 5);
  const int m3 = loadtest::add_material("CLAY", 3);
  element.no[0].material = m5;
  element.no[1].material = m3;
  const int both = loadtest::add_elset("BOTH", {0, 1});
  auto& list = cdb.initial_state.state_variables;
  list.resize(1);
  list[0].defined = 1;
  list[0].kind = "DEFAULT";
  initial_state_set_ty r = record(both, {1.0});
  r.variable = "EPS";
  r.variable_index = 2;
  list[0].sets = {r};
  check_initial_conditions();
  list[0].sets[0].variable_index = 3;
  EXPECT_STOP(check_initial_conditions(),
              "The state variable EPS of *INITIAL CONDITIONS, TYPE=STATEVARIABLES for element set BOTH is number 4, "
              "but element 101 has 3 state variables.");
}
