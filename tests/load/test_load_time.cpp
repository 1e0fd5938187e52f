#include <gtest/gtest.h>

#include <vector>

#include "database/amplitude.h"
#include "load/load_time.h"
#include "load_test_util.h"
#include "model_fixture.h"

using namespace radide;

namespace {

// A step at time t of t_end with one load of each list, all of magnitude 4 on amplitude `amp`.
step_ty step_with_loads(double t, double t_end, int amp) {
  step_ty s;
  s.time.t = t;
  s.time.t_end = t_end;
  auto set = [amp](load_ty& l) {
    l.amplitude = amp;
    l.magnitude = 4.0;
    l.current = -1.0;
  };
  s.dloads.resize(2);
  s.dloads[0].kind = dload_kind::pressure;
  s.dloads[1].kind = dload_kind::compliant_surface;
  s.cloads.resize(1);
  s.cloads[0].label = "COMPLIANT";  // a concentrated load is never a compliant boundary
  s.mass_points.resize(1);
  s.penalty_factors.resize(1);
  s.body_forces.resize(1);
  for (auto& l : s.dloads) set(l);
  set(s.cloads[0]);
  set(s.mass_points[0]);
  set(s.penalty_factors[0]);
  set(s.body_forces[0]);
  s.reaction_forces.resize(1);
  s.reaction_forces[0].current = 11.0;
  return s;
}

std::vector<double> currents(const step_ty& s) {
  return {s.dloads[0].current, s.dloads[1].current, s.cloads[0].current, s.mass_points[0].current,
          s.penalty_factors[0].current, s.body_forces[0].current};
}

}  // namespace

// INSTANT (amplitude -1), the DEFAULT ramp (0) and a tabular amplitude at chosen step times.
TEST(LoadTime, InstantRampAndAmplitudeValuesAtChosenTimes) {
  amplitudes.assign(2, amplitude_ty{});
  amplitudes[0].name = "DEFAULT";
  amplitudes[0].kind = "RAMP";
  amplitudes[1].name = "A";
  amplitudes[1].kind = "TABULAR";
  amplitudes[1].x = {0.0, 1.0, 2.0};
  amplitudes[1].y = {0.0, 0.5, 0.25};
  struct at_time {
    int amp;
    double t;
    double load;        // every load record of magnitude 4
    double compliant;   // the compliant base boundary
  };
  const double t_end = 2.0;
  for (const at_time& c : {at_time{-1, 0.0, 4.0, 4.0}, at_time{-1, 1.3, 4.0, 4.0}, at_time{0, 0.0, 0.0, 0.0},
                           at_time{0, 0.5, 1.0, 1.0}, at_time{0, 2.0, 4.0, 4.0}, at_time{1, 1.0, 2.0, 0.5},
                           at_time{1, 1.5, 1.5, 0.375}, at_time{1, 2.0, 1.0, 0.25}}) {
    SCOPED_TRACE("amplitude " + std::to_string(c.amp) + " at t = " + std::to_string(c.t));
    step_ty s = step_with_loads(c.t, t_end, c.amp);
    int term = 0;
    for (amplitude_ty& a : amplitudes) a.amplitude_get_value_at_time(1, 1, c.t, 0.1, term);
    get_load_at_time(s);
    const std::vector<double> v = currents(s);
    EXPECT_NEAR(v[0], c.load, 1e-14);
    EXPECT_NEAR(v[1], c.compliant, 1e-14);
    for (std::size_t k = 2; k < v.size(); ++k) EXPECT_NEAR(v[k], c.load, 1e-14) << k;
    EXPECT_EQ(s.reaction_forces[0].current, 11.0);
  }
  step_ty empty;
  get_load_at_time(empty);  // a step without loads passes
}

// The load lands on U<component> of its node in the element vector, whatever the dofs per node.
TEST(LoadTime, ConcentratedLoadOnTheNodesDisplacement) {
  loadtest::clear_model(2);
  for (double y : {0.0, 1.0})
    for (double x : {0.0, 1.0}) loadtest::add_node(x, y);
  const int e = loadtest::add_element("U4P4-SAT", {0, 1, 3, 2});
  concentrated_load_ty c;
  c.name = "N";
  c.component = 2;
  c.current = 7.5;
  std::vector<double> v(12, 0.0);
  get_concentrated_load(c, e, 1, v);  // node position 1 is the element's second node
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i == 4 ? 7.5 : 0.0) << i;
  c.component = 1;
  get_concentrated_load(c, e, 2, v);  // the element's fourth node
  EXPECT_EQ(v[9], 7.5);
}

TEST(LoadTimeDeath, ConcentratedLoadNeverOnAPressure) {
  loadtest::clear_model(2);
  for (double y : {0.0, 1.0})
    for (double x : {0.0, 1.0}) loadtest::add_node(x, y);
  const int up = loadtest::add_element("U4P4-SAT", {0, 1, 3, 2});
  const int p = loadtest::add_element("P4", {0, 1, 3, 2});
  concentrated_load_ty c;
  c.name = "TOP";
  c.component = 3;
  std::vector<double> v(12, 0.0);
  EXPECT_STOP(get_concentrated_load(c, up, 1, v),
              "The concentrated load on node set TOP acts in direction 3, but node 20 has no displacement");
  c.component = 1;
  EXPECT_STOP(get_concentrated_load(c, p, 1, v),
              "The concentrated load on node set TOP acts in direction 1, but node 20 has no displacement");
}
