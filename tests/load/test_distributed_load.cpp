#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/distributed_load.h"
#include "load/load_checks.h"
#include "load_test_util.h"
#include "model_fixture.h"
#include "database/user_libraries.h"

using namespace radide;

namespace {

// Two unit squares of U4 elements side by side (elements 0 and 1), element set "EL" of both,
// and a step at its end time.
void two_squares() {
  loadtest::clear_model(2);
  for (double y : {0.0, 1.0})
    for (double x : {0.0, 1.0, 2.0}) loadtest::add_node(x, y);
  loadtest::add_element("U4", {0, 1, 4, 3});
  loadtest::add_element("U4", {1, 2, 5, 4});
  loadtest::add_elset("EL", {0, 1});
  loadtest::complete();
  loadtest::add_step(1.0, 1.0);
}

// A record of the kind whose stored label is `label` (unknown for a label of no kind).
distributed_load_ty dload(const std::string& label, int set, int face, double value, int parameter = 0) {
  distributed_load_ty d;
  d.name = label == "P" ? "SURF" : "EL";
  for (const dload_kind_row& r : dload_kind_rows())
    if (r.label == label) d.kind = r.kind;
  d.set = set;
  d.face = face;
  d.parameter = parameter;
  d.magnitude = d.current = value;
  return d;
}

// Sum of the element vectors of every face a load acts on, in global dof numbering.
std::vector<double> assembled(const distributed_load_ty& d) {
  std::vector<double> f(12, 0.0);
  for (int k = 0; k < distributed_load_face_count(d); ++k) {
    const load_face lf = distributed_load_face(d, k);
    const element_base_ty& el = element.no[static_cast<std::size_t>(lf.element)];
    std::vector<double> v(8, 0.0), zeros(8, 0.0);
    get_distributed_load(d, 0, lf, zeros, v, {});
    for (std::size_t i = 0; i < 8; ++i) f[static_cast<std::size_t>(el.dof_map[i])] += v[i];
  }
  return f;
}

std::vector<double> node_force(const std::vector<double>& f, int node) {
  const int g = mdb.nodes[static_cast<std::size_t>(node)].first_dof;
  return {f[static_cast<std::size_t>(g)], f[static_cast<std::size_t>(g + 1)]};
}

// The user load routine of the tests: the value at element node k is 10 (k + 1).
void user_load_values(int*, double*, int* nnodes, int*, double*, int*, double* values) {
  for (int k = 0; k < *nnodes; ++k) values[k] = 10.0 * (k + 1);
}

}  // namespace

// A pressure on face 3 (top) of the set's elements equals the same pressure on a surface that
// lists those faces: the nodal forces push down, half an edge each, the middle node twice.
TEST(DistributedLoad, PressureOnSetFacesAndOnTheSameSurface) {
  two_squares();
  const int s = loadtest::add_surface("SURF", {{0, 3}, {1, 3}});
  const std::vector<double> by_set = assembled(dload("Pi", 0, 3, 2.0));
  const std::vector<double> by_surface = assembled(dload("P", s, 0, 2.0));
  EXPECT_EQ(by_set, by_surface);
  EXPECT_NEAR(node_force(by_set, 3)[1], -1.0, 1e-14);
  EXPECT_NEAR(node_force(by_set, 4)[1], -2.0, 1e-14);
  EXPECT_NEAR(node_force(by_set, 5)[1], -1.0, 1e-14);
  EXPECT_NEAR(node_force(by_set, 0)[1], 0.0, 1e-14);
}

// A surface that lists one element with two faces loads both faces.
TEST(DistributedLoad, SurfaceWithTwoFacesOfOneElement) {
  two_squares();
  const int s = loadtest::add_surface("SURF", {{0, 3}, {0, 4}});
  const distributed_load_ty d = dload("P", s, 0, 1.0);
  ASSERT_EQ(distributed_load_face_count(d), 2);
  const std::vector<double> f = assembled(d);
  // Node 3 (corner (0, 1)) lies on both faces: pushed down by the top face and right by the left.
  EXPECT_NEAR(node_force(f, 3)[0], 0.5, 1e-14);
  EXPECT_NEAR(node_force(f, 3)[1], -0.5, 1e-14);
  EXPECT_NEAR(node_force(f, 0)[0], 0.5, 1e-14);
  EXPECT_NEAR(node_force(f, 4)[1], -0.5, 1e-14);
}

// A global load acts in its positive direction; HPi contributes nothing; an unknown label gives a
// zero vector.
TEST(DistributedLoad, GlobalHydrostaticAndUnknownLabels) {
  two_squares();
  const std::vector<double> f = assembled(dload("Di", 0, 3, 3.0, 1));
  EXPECT_NEAR(node_force(f, 4)[0], 3.0, 1e-14);
  EXPECT_NEAR(node_force(f, 4)[1], 0.0, 1e-14);
  std::vector<double> v(8, 9.0), zeros(8, 0.0);
  get_distributed_load(dload("HPi", 0, 1, 1.0), 0, {0, 1}, zeros, v, {});
  EXPECT_EQ(v, std::vector<double>(8, 9.0));
  get_distributed_load(dload("XYZ", 0, 1, 1.0), 0, {0, 1}, zeros, v, {});
  EXPECT_EQ(v, std::vector<double>(8, 0.0));
  EXPECT_FALSE(dload_row(dload_kind::pressure).matrix);
  EXPECT_TRUE(dload_row(dload_kind::compliant_converged_surface).matrix);
  EXPECT_EQ(dload_row(dload_kind::spring_tangent).solution, dload_solution::converged_total);
}

// A user load takes one value per element node from the user load routine; the pressure uses
// the values of the face's nodes.
TEST(DistributedLoad, UserLoadValuesPerNode) {
  two_squares();
  user_::user.slots[user_::slot_load].routine = reinterpret_cast<void*>(&user_load_values);
  distributed_load_ty d = dload("Pi", 0, 1, 0.0);
  d.user = 1;
  std::vector<double> v(8, 0.0), zeros(8, 0.0);
  get_distributed_load(d, 0, {0, 1}, zeros, v, {});
  user_::user.slots[user_::slot_load].routine = nullptr;
  EXPECT_NEAR(v[1], 10.0 / 2, 1e-13);  // bottom face, values 10 and 20 at nodes 1 and 2
  EXPECT_NEAR(v[3], 20.0 / 2, 1e-13);
}

// A shape that a label does not accept: a line on standard output and no contribution.
TEST(DistributedLoad, ShapeWithoutFaceLoads) {
  loadtest::clear_model(2);
  loadtest::add_node(0, 0);
  loadtest::add_node(1, 0);
  loadtest::add_node(0.5, 0);
  loadtest::add_element("U3P2-SAT", {0, 1, 2});
  loadtest::add_elset("EL", {0});
  loadtest::complete();
  loadtest::add_step(1.0, 1.0);
  std::vector<double> v(9, 0.0), zeros(9, 0.0);
  testing::internal::CaptureStdout();
  get_distributed_load(dload("Pi", 0, 1, 1.0), 0, {0, 1}, zeros, v, {});
  get_distributed_load(dload("Di", 0, 1, 1.0, 1), 0, {0, 1}, zeros, v, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: get_distributed_load , no such case for -beam-\n"
            " ERROR: get_distributed_load *Di*, no such case for -beam-\n");
  EXPECT_EQ(v, zeros);
}

// The boundary loads that follow the solution through the dispatcher: the compliant base takes its
// matrix factor gamma / (beta dt) in a dynamic step only, COMPLIANT0 returns a cleared matrix, and
// springs and surface water pressure read the element values they are passed.
TEST(DistributedLoad, BoundaryLoadsThatFollowTheSolution) {
  two_squares();
  step_ty& st = cdb.steps[0];
  st.dynamic.beta = 0.25;
  st.dynamic.gamma = 0.5;
  st.time.dt = 0.01;
  distributed_load_ty d = dload("COMPLIANT", 0, 1, 1000.0, 2);
  d.current = 0.1;
  std::vector<double> v(8, 0.0), m(64, 0.0), zeros(8, 0.0);
  get_distributed_load(d, 0, {0, 1}, zeros, v, m);  // static step: no matrix
  EXPECT_NEAR(v[1], 100.0, 1e-12);                 // bottom face, length L = 1: 100 L per node
  EXPECT_EQ(m[9], 0.0);
  st.calculation.is_dynamic = 1;
  get_distributed_load(d, 0, {0, 1}, zeros, v, m);
  EXPECT_NEAR(m[1 * 8 + 1], 1000.0 * 200.0 * 0.5, 1e-9);  // alpha = 0.5 / (0.25 * 0.01) = 200
  EXPECT_NEAR(m[3 * 8 + 3], 1000.0 * 200.0 * 0.5, 1e-9);
  EXPECT_EQ(m[0], 0.0);
  d.kind = dload_kind::compliant_converged;
  std::vector<double> v0(8, 0.0), m0(64, 0.0);
  get_distributed_load(d, 0, {0, 1}, zeros, v0, m0);
  EXPECT_EQ(v0, v);
  EXPECT_EQ(m0, std::vector<double>(64, 0.0));

  // A spring on the bottom face pushed down by 0.01: each node is pushed back up by c d L / 2.
  const int surf = loadtest::add_surface("SURF", {{0, 1}});
  std::vector<double> u(8, 0.0), f(8, 0.0);
  for (int k = 0; k < 4; ++k) u[static_cast<std::size_t>(2 * k + 1)] = -0.01;
  get_distributed_load(dload("SPRING-N", surf, 0, 500.0), 0, {0, 1}, u, f, {});
  EXPECT_NEAR(f[1], 500.0 * 0.01 * 0.5, 1e-12);
  EXPECT_NEAR(f[3], 500.0 * 0.01 * 0.5, 1e-12);
  EXPECT_EQ(f[5], 0.0);
}

// The checks before the analysis: every load that cannot act stops the run, naming it.
TEST(LoadChecksDeath, LoadsThatCannotAct) {
  two_squares();
  step_ty& s = cdb.steps[0];
  check_step_loads(s);  // nothing to check
  s.dloads = {dload("Pi", 0, 3, 1.0), dload("Di", 0, 2, 1.0, 2)};
  s.cloads.resize(1);
  s.cloads[0].name = "TOP";
  s.cloads[0].component = 2;
  check_step_loads(s);  // all valid

  auto with = [&](auto change) {
    step_ty t = s;
    change(t);
    check_step_loads(t);
  };
  EXPECT_STOP(with([](step_ty& t) { t.dloads[0].face = 5; }),
              "The distributed load P5 on EL in step STEP-1 names face 5 of element 100 (type U4), which has the faces 1 to 4.");
  EXPECT_STOP(with([](step_ty& t) { t.dloads[1].parameter = 3; }),
              "The distributed load D2 on EL in step STEP-1 acts in direction 3; the model has the directions 1 to 2.");
  EXPECT_STOP(with([](step_ty& t) { t.cloads[0].component = 3; }),
              "The concentrated load on node set TOP in step STEP-1 acts in direction 3; the model has the");
  EXPECT_STOP(with([](step_ty& t) {
                t.time.t_end = 0.0;
                t.cloads[0].amplitude = 0;
              }),
              "The concentrated load on TOP in step STEP-1 ramps over the step (RAMP), but the step time is 0.");
  EXPECT_STOP(with([](step_ty& t) { t.dloads.push_back(dload("COMPLIANT", 0, 1, 1.0, 3)); }),
              "The distributed load COMPLIANT1 on EL in step STEP-1 acts in direction 3; the model has the directions 1 to 2.");
  const int empty = loadtest::add_surface("SURF", {});
  EXPECT_STOP(with([&](step_ty& t) { t.dloads.push_back(dload("P", empty, 0, 1.0)); }),
              "The distributed load P in step STEP-1 acts on surface SURF, which holds no element faces.");
  const int bad = loadtest::add_surface("SURF", {{1, 3}, {0, 0}});
  EXPECT_STOP(with([&](step_ty& t) { t.dloads.push_back(dload("P", bad, 0, 1.0)); }),
              "The distributed load P on SURF in step STEP-1 names face 0 of element 100 (type U4)");
}
