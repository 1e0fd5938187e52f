// Dynamic steps through the program against their recursions: a one-element oscillator under
// the HHT scheme for several alpha, explicit steps continued by a second step and by a restart,
// the hand-over of velocities and accelerations between step kinds, the start state written
// whatever the output frequency, and the refusals of mixed time integration.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// One plane-strain unit square (E = 1000, nu = 0, density 3) on rollers at its base, held
// sideways: its top moves as one degree of freedom with stiffness k = E and consistent mass
// m = rho / 3 (lumped: rho / 2), pushed by a total force f from t = 0. Every step writes the
// history of top node 3 (U, V, A) at every increment.
constexpr double osc_young = 1000.0, osc_rho = 3.0, osc_force = -10.0;
constexpr double osc_k = osc_young, osc_m = osc_rho / 3.0, osc_lumped = osc_rho / 2.0;
const double osc_period = 2.0 * std::numbers::pi * std::sqrt(osc_m / osc_k);
constexpr double osc_static = osc_force / osc_k;

std::string oscillator_deck(const std::vector<std::string>& steps, const std::string& before = "",
                            int restart_write_step = 0, const std::string& material_lines = "") {
  std::string deck = before +
                     "*NODE\n 1, 0.0, 0.0\n 2, 1.0, 0.0\n 3, 1.0, 1.0\n 4, 0.0, 1.0\n*ELEMENT, TYPE=U4-SOLID\n"
                     " 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n"
                     "*NSET, NSET=N3\n 3\n*ELSET, ELSET=SOIL\n 1\n" +
                     elastic_soil(osc_young, 0.0, osc_rho) + material_lines;
  for (std::size_t s = 0; s < steps.size(); ++s)
    deck += "*STEP, NAME=S" + std::to_string(s + 1) + ", INC=100000\n" + steps[s] +
            "*BOUNDARY\n BASE, U2, 0.0\n ALL, U1, 0.0\n*CLOAD, INSTANT\n TOP, 2, " + num(osc_force / 2.0) +
            "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=N3\n U, V, A\n" +
            (restart_write_step == static_cast<int>(s) + 1 ? "*RESTARTWRITE\n" : "") + "*END STEP\n";
  return deck;
}

std::string explicit_step(double dt, int increments) {
  return "*EXPLICIT DYNAMIC\n " + num(dt) + ", " + num(dt * increments) + ", 0.0, " + num(dt) + "\n";
}

std::string implicit_step(double dt, int increments, const std::string& integrator, bool initial) {
  return std::string(initial ? "*DYNAMIC, INITIAL\n " : "*DYNAMIC\n ") + num(dt) + ", " + num(dt * increments) + ", " +
         num(dt) + ", " + num(dt) + "\n" + integrator + "\n";
}

constexpr std::size_t col_u2 = 2, col_v2 = 5;  // columns: time, U1, U2, U3, V1, V2, V3, A1, ...

std::vector<std::vector<double>> node3_rows(const fs::path& dir, const std::string& job) {
  return print_rows(dir / (job + "-print-out") / "N3_node_3.dat");
}

// Amplitude of the oscillation about the static displacement: sqrt((u - u_s)^2 + (v / w)^2).
double amplitude(double u, double v) {
  const double w = 2.0 * std::numbers::pi / osc_period;
  return std::hypot(u - osc_static, v / w);
}

TEST(HhtOscillator, FollowsTheHhtRecursionForEachAlpha) {
  // m a_(n+1) + (1 + alpha) k u_(n+1) - alpha k u_n = f with Newmark's updates, beta = (1 -
  // alpha)^2 / 4, gamma = 1/2 - alpha, from a0 = f / m: ten periods at dt = T / 20. Without its
  // alpha term the scheme is Newmark with gamma = 1/2 - alpha, whose numerical damping takes a
  // quarter of the amplitude per cycle at alpha = -0.3 (HHT: 0.4 %). With Rayleigh damping c =
  // a_M m + a_K k the damping forces are weighted as the others: (1 + alpha) c v_(n+1) - alpha c
  // v_n. Two steps of five periods, and a restart after the first, continue the one step to the
  // digits of the history.
  const double dt = osc_period / 20.0;
  constexpr int n = 200;
  struct alpha_case {
    const char* job;
    double alpha;
    double a_m = 0.0, a_k = 0.0;  // Rayleigh damping
  };
  const alpha_case cases[] = {{"hht_0", 0.0}, {"hht_005", -0.05}, {"hht_03_damped", -0.3, 0.5, 0.002}, {"hht_03", -0.3}};
  fs::path one_step_dir;  // of the last case
  for (const alpha_case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string hht = "*HHT, ALPHA=" + num(c.alpha);
    const std::string damping = c.a_m > 0.0 ? "*DAMPING\n " + num(c.a_m) + ", " + num(c.a_k) + "\n" : "";
    const fs::path dir = run_deck_or_throw(c.job, oscillator_deck({implicit_step(dt, n, hht, true)}, "", 0, damping));
    one_step_dir = dir;
    const double damper = c.a_m * osc_m + c.a_k * osc_k;
    const std::vector<std::vector<double>> rows = node3_rows(dir, c.job);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
    const double beta = (1.0 - c.alpha) * (1.0 - c.alpha) / 4.0, gamma = 0.5 - c.alpha;
    double u = 0.0, v = 0.0, a = osc_force / osc_m;
    for (int i = 1; i <= n; ++i) {
      const double predicted = u + dt * v + dt * dt * (0.5 - beta) * a, v_predicted = v + dt * (1.0 - gamma) * a;
      const double a1 = (osc_force - (1.0 + c.alpha) * (osc_k * predicted + damper * v_predicted) +
                         c.alpha * (osc_k * u + damper * v)) /
                        (osc_m + (1.0 + c.alpha) * (osc_k * beta * dt * dt + damper * gamma * dt));
      v = v_predicted + dt * gamma * a1;
      u = predicted + beta * dt * dt * a1;
      a = a1;
      const std::vector<double>& row = rows[static_cast<std::size_t>(i)];
      ASSERT_NEAR(row.at(0), i * dt, 1e-8);
      EXPECT_NEAR(row.at(col_u2), u, 2e-4 * std::abs(osc_static)) << "t = " << row.at(0);
    }
    // Amplitude ratio per cycle, the program's against the recursion's.
    const double cycles = n * dt / osc_period;
    const double start = amplitude(0.0, 0.0);
    const double ratio = std::pow(amplitude(rows.back().at(col_u2), rows.back().at(col_v2)) / start, 1.0 / cycles);
    EXPECT_NEAR(ratio, std::pow(amplitude(u, v) / start, 1.0 / cycles), 2e-4);
  }

  // The start-of-increment forces go with the state into a second step and into the restart data.
  const std::string hht = "*HHT, ALPHA=-0.3";
  const std::vector<std::string> halves = {implicit_step(dt, n / 2, hht, true), implicit_step(dt, n / 2, hht, false)};
  const std::vector<std::vector<double>> one = node3_rows(one_step_dir, "hht_03");
  const fs::path dir = scratch_directory("hht_restart");
  ASSERT_EQ(run_deck(dir, "whole", oscillator_deck(halves, "", 1)).status, 0);
  std::ofstream(dir / "cont.inp") << oscillator_deck(halves, "*RESTARTREAD, STEP=1\n");
  const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::vector<std::vector<double>> whole = node3_rows(dir, "whole"), cont = node3_rows(dir, "cont");
  ASSERT_GE(whole.size(), static_cast<std::size_t>(n + 1));
  ASSERT_GE(cont.size(), static_cast<std::size_t>(n / 2 + 1));
  ASSERT_FALSE(one.empty());
  for (const std::vector<double>& row : whole) {
    const std::size_t i = static_cast<std::size_t>(std::lround(row.at(0) / dt));
    EXPECT_NEAR(row.at(col_u2), one.at(i).at(col_u2), 2e-6 * std::abs(osc_static)) << "t = " << row.at(0);
  }
  for (const std::vector<double>& row : cont) {
    const std::size_t i = static_cast<std::size_t>(std::lround(row.at(0) / dt));
    EXPECT_NEAR(row.at(col_u2), one.at(i).at(col_u2), 1e-5 * std::abs(osc_static)) << "t = " << row.at(0);
  }
}

TEST(ExplicitSteps, ASecondStepAndARestartContinueTheCentralDifferences) {
  // Central differences with the lumped mass, a_n = (f - k u_n) / m, v_(n+1/2) = v_(n-1/2) +
  // dt a_n (half an increment from rest), u_(n+1) = u_n + dt v_(n+1/2): the acceleration changes
  // by half over the 20 increments, so a step that starts from the accelerations of one
  // increment before, or from velocities half an increment off, leaves the recursion at once.
  // One step of 20 increments, two of 10, and a restart after the first of the two.
  const double dt = 5e-4;
  const fs::path dir = scratch_directory("explicit_continued");
  const std::vector<std::string> one = {explicit_step(dt, 20)}, two = {explicit_step(dt, 10), explicit_step(dt, 10)};
  ASSERT_EQ(run_deck(dir, "one", oscillator_deck(one)).status, 0);
  ASSERT_EQ(run_deck(dir, "two", oscillator_deck(two, "", 1)).status, 0);
  std::ofstream(dir / "cont.inp") << oscillator_deck(two, "*RESTARTREAD, STEP=1\n");
  const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=two", "ncpus=1"});
  ASSERT_EQ(r.status, 0) << r.screen;
  std::vector<double> u(21, 0.0);
  double v = 0.0;
  for (int i = 0; i < 20; ++i) {
    const double a = (osc_force - osc_k * u[static_cast<std::size_t>(i)]) / osc_lumped;
    v += (i == 0 ? 0.5 : 1.0) * dt * a;
    u[static_cast<std::size_t>(i) + 1] = u[static_cast<std::size_t>(i)] + dt * v;
  }
  for (const std::string job : {"one", "two", "cont"}) {
    SCOPED_TRACE(job);
    const std::vector<std::vector<double>> rows = node3_rows(dir, job);
    ASSERT_GE(rows.size(), 11u);
    EXPECT_NEAR(rows.back().at(0), 20 * dt, 1e-9);
    for (const std::vector<double>& row : rows) {
      const std::size_t i = static_cast<std::size_t>(std::lround(row.at(0) / dt));
      ASSERT_LE(i, 20u);
      EXPECT_NEAR(row.at(col_u2), u[i], 1e-5 * std::abs(u[i]) + 1e-12) << "t = " << row.at(0);
    }
  }
}

TEST(StepHandOver, EveryStepStartsFromTheFullTimeLevelOfTheStepBefore) {
  // A free unit square of density 2 pushed along x by 4 (a = 2) moves by exactly t^2, v = 2 t,
  // under central differences from rest and under the trapezoidal rule: across each hand-over
  // between an explicit and an implicit dynamic step, and across a restart between them, when
  // every step starts from the displacements, velocities and accelerations of the end time of
  // the step before.
  const auto free_body = [](const std::vector<std::string>& steps, const std::string& before, int restart_write) {
    std::string deck = before +
                       "*NODE\n 1, 0.0, 0.0\n 2, 1.0, 0.0\n 3, 1.0, 1.0\n 4, 0.0, 1.0\n*ELEMENT, TYPE=U4-SOLID\n"
                       " 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4\n*NSET, NSET=N1\n 1\n*ELSET, ELSET=SOIL\n 1\n" +
                       elastic_soil(100.0, 0.0, 2.0);
    for (std::size_t s = 0; s < steps.size(); ++s)
      deck += "*STEP, NAME=S" + std::to_string(s + 1) + "\n" + steps[s] +
              "*BOUNDARY\n ALL, U2, 0.0\n*CLOAD, INSTANT\n ALL, 1, 1.0\n*OUTPUT, PRINT\n*FREQUENCY=1\n"
              "*NODE OUTPUT, NSET=N1\n U, V\n" +
              (restart_write == static_cast<int>(s) + 1 ? "*RESTARTWRITE\n" : "") + "*END STEP\n";
    return deck;
  };
  const std::string trapezoidal = "*HHT, ALPHA=0.0, 0.25, 0.5";
  const std::string ex = explicit_step(0.01, 10), dyn = implicit_step(0.01, 10, trapezoidal, false);
  struct hand_over {
    const char* job;
    std::vector<std::string> steps;
    bool restart;  // a restart after the first step
  };
  const hand_over cases[] = {
      {"explicit_to_implicit", {ex, dyn}, false},
      {"implicit_to_explicit", {implicit_step(0.01, 10, trapezoidal, true), ex}, false},
      {"explicit_to_explicit", {ex, ex}, false},
      {"explicit_restart_implicit", {ex, dyn}, true},
      {"implicit_restart_explicit", {implicit_step(0.01, 10, trapezoidal, true), ex}, true},
  };
  for (const hand_over& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    ASSERT_EQ(run_deck(dir, "whole", free_body(c.steps, "", c.restart ? 1 : 0)).status, 0);
    std::string job = "whole";
    if (c.restart) {
      std::ofstream(dir / "cont.inp") << free_body(c.steps, "*RESTARTREAD, STEP=1\n", 0);
      const run_result r = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
      ASSERT_EQ(r.status, 0) << r.screen;
      job = "cont";
    }
    const std::vector<std::vector<double>> rows = print_rows(dir / (job + "-print-out") / "N1_node_1.dat");
    ASSERT_GE(rows.size(), 10u);
    EXPECT_NEAR(rows.back().at(0), 0.2, 1e-9);
    for (const std::vector<double>& row : rows) {
      const double t = row.at(0);
      EXPECT_NEAR(row.at(1), t * t, 1e-5 * t * t + 1e-12) << "t = " << t;  // the restart data: 8 digits
      EXPECT_NEAR(row.at(4), 2.0 * t, 1e-5 * t + 1e-12) << "t = " << t;
    }
  }

  // A push that ends with the explicit step: the implicit step after it starts from the
  // velocities of the end time and from accelerations of its own loads (none), so the square flies
  // on at v = 0.2 from u = 0.01. Before, the first increment integrated the explicit step's last
  // acceleration as well (v = 0.21, 5 % off).
  {
    std::string deck = free_body({ex, dyn}, "", 0);
    const std::string load = "*CLOAD, INSTANT\n ALL, 1, 1.0\n";
    deck.erase(deck.rfind(load), load.size());
    const fs::path dir = run_deck_or_throw("explicit_push_implicit_flight", deck);
    const std::vector<std::vector<double>> rows = print_rows(dir / "explicit_push_implicit_flight-print-out" / "N1_node_1.dat");
    ASSERT_GE(rows.size(), 20u);
    for (const std::vector<double>& row : rows) {
      const double t = row.at(0);
      if (t < 0.1 + 1e-9) continue;
      EXPECT_NEAR(row.at(1), 0.01 + 0.2 * (t - 0.1), 1e-6) << "t = " << t;
      EXPECT_NEAR(row.at(4), 0.2, 1e-6) << "t = " << t;
    }
  }

  // A static step after an explicit one starts from the elements' state at the final
  // displacements: it finds the static displacement f / k, not one shifted by the last
  // explicit increment (1.6e-5 here). A static step before an explicit one leaves the
  // oscillator at rest there.
  const fs::path dir = scratch_directory("static_hand_over");
  const std::string statics = "*STATIC\n 1.0, 1.0, 1.0, 1.0\n";
  ASSERT_EQ(run_deck(dir, "explicit_static", oscillator_deck({explicit_step(5e-4, 10), statics})).status, 0);
  EXPECT_NEAR(node3_rows(dir, "explicit_static").back().at(col_u2), osc_static, 1e-4 * std::abs(osc_static));
  ASSERT_EQ(run_deck(dir, "static_explicit", oscillator_deck({statics, explicit_step(5e-4, 10)})).status, 0);
  for (const std::vector<double>& row : node3_rows(dir, "static_explicit"))
    if (row.at(0) >= 1.0) {
      EXPECT_NEAR(row.at(col_u2), osc_static, 1e-6 * std::abs(osc_static)) << "t = " << row.at(0);
      EXPECT_NEAR(row.at(col_v2), 0.0, 1e-9) << "t = " << row.at(0);
    }
}

TEST(OutputFrequency, TheStartStateIsWrittenWhateverTheFrequency) {
  // A static step of 10 increments with a field and a history block every 4th increment, and an
  // explicit step of 20 increments without a frequency (every 500th): each writes the frame or
  // row at time 0 and the one of its end, and the static one its 4th and 8th increments.
  struct frequency_case {
    const char* job;
    std::string step;
    std::string frequency;
    std::vector<double> times;
  };
  const frequency_case cases[] = {
      {"static_every_4th", "*STATIC\n 0.1, 1.0, 0.1, 0.1\n", "*FREQUENCY=4\n", {0.0, 0.4, 0.8, 1.0}},
      {"explicit_default", explicit_step(5e-4, 20), "", {0.0, 0.01}},
  };
  for (const frequency_case& c : cases) {
    SCOPED_TRACE(c.job);
    std::string deck = oscillator_deck({c.step});
    const std::string print = "*OUTPUT, PRINT\n*FREQUENCY=1\n";
    deck.replace(deck.find(print), print.size(),
                 "*OUTPUT, FIELD, VTK, BINARY\n" + c.frequency + "*NODE OUTPUT, NSET=ALL\n U\n*OUTPUT, PRINT\n" + c.frequency);
    const fs::path dir = run_deck_or_throw(c.job, deck);
    const std::vector<std::pair<double, std::string>> frames = read_pvd(dir / (std::string(c.job) + ".pvd"));
    const std::vector<std::vector<double>> rows = node3_rows(dir, c.job);
    ASSERT_EQ(frames.size(), c.times.size());
    ASSERT_EQ(rows.size(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_NEAR(frames[i].first, c.times[i], 1e-9);
      EXPECT_NEAR(rows[i].at(0), c.times[i], 1e-9);
    }
  }
}

// Two parts of one element each, placed by instances A-1 and B-1 (or by B-1 and B-2 of one part).
std::string two_instances(const std::string& second_part, const std::string& steps) {
  const auto part = [](const std::string& name, double x0) {
    return "*Part, name=" + name + "\n*Node\n 1, " + num(x0) + ", 0.0\n 2, " + num(x0 + 1) + ", 0.0\n 3, " +
           num(x0 + 1) + ", 1.0\n 4, " + num(x0) + ", 1.0\n*Element, type=U4-SOLID\n 1, 1, 2, 3, 4\n*Nset, nset=ALL\n"
           " 1, 2, 3, 4\n*Elset, elset=SOIL\n 1\n*Solid Section, elset=SOIL, material=SOIL\n*End Part\n";
  };
  return part("A", 0.0) + (second_part == "A" ? "" : part(second_part, 3.0)) +
         "*Assembly, name=M\n*Instance, name=A-1, part=A\n*End Instance\n*Instance, name=B-1, part=" + second_part +
         "\n*End Instance\n*End Assembly\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 100.0, 0.0\n"
         "*DENSITY\n 2.0\n" + steps;
}

TEST(MixedTimeIntegration, TheMarkingHoldsForTheLaterStepsOnly) {
  // Two free unit squares (mass 2) pushed along x by 4 in all (a = 2), in two explicit steps of
  // ten increments of 0.01: the marked instance A-1 moves by backward Euler (v_k = v_(k-1) + dt a,
  // u_k = u_(k-1) + dt v_k), B-1 by central differences (u = t^2). A marking in step 1 holds in
  // step 2 as if repeated there (before, step 2 stopped with NaN in its first increment); a marking
  // in step 2 leaves step 1 wholly explicit (before, step 1 stopped).
  const auto step = [](int number, bool mark) {
    return "*STEP, NAME=S" + std::to_string(number) + "\n" + explicit_step(0.01, 10) +
           (mark ? "*TIME INTEGRATION, INSTANCE=A-1\n" : "") +
           "*CLOAD, INSTANT\n A-1.ALL, 1, 1.0\n*CLOAD, INSTANT\n B-1.ALL, 1, 1.0\n*OUTPUT, PRINT\n*FREQUENCY=1\n"
           "*NODE OUTPUT, NSET=A-1.ALL\n U\n*NODE OUTPUT, NSET=B-1.ALL\n U\n*END STEP\n";
  };
  struct marking {
    const char* job;
    bool first, second;
  };
  for (const marking& c : {marking{"marked_first", true, false}, marking{"marked_both", true, true},
                           marking{"marked_second", false, true}}) {
    SCOPED_TRACE(c.job);
    const fs::path dir = run_deck_or_throw(c.job, two_instances("B", step(1, c.first) + step(2, c.second)));
    const std::vector<std::vector<double>> a = print_rows(dir / (std::string(c.job) + "-print-out") / "A-1.ALL_node_1.dat");
    const std::vector<std::vector<double>> b = print_rows(dir / (std::string(c.job) + "-print-out") / "B-1.ALL_node_5.dat");
    ASSERT_EQ(a.size(), 21u);  // the start and the two steps' increments
    ASSERT_EQ(b.size(), 21u);
    double u = 0.0, v = 0.0;
    for (std::size_t k = 1; k < a.size(); ++k) {
      const bool implicit = k <= 10 ? c.first : true;
      const double t = 0.01 * static_cast<double>(k);
      if (implicit) {
        v += 0.01 * 2.0;
        u += 0.01 * v;
      } else {
        u = t * t;
        v = 2.0 * t;
      }
      EXPECT_NEAR(a[k].at(0), t, 1e-9);
      EXPECT_NEAR(a[k].at(1), u, 1e-6 * u) << "A-1 at t = " << t;
      EXPECT_NEAR(b[k].at(1), t * t, 1e-6 * t * t) << "B-1 at t = " << t;
    }
  }
}

TEST(MixedTimeIntegration, RefusesWhatItCannotIntegrate) {
  // A part placed twice, and an implicitly integrated instance that is the whole model: each
  // stops with the reason.
  const std::string step = "*STEP, NAME=S1\n" + explicit_step(0.01, 10) +
                           "*TIME INTEGRATION, INSTANCE=A-1\n*CLOAD, INSTANT\n A-1.ALL, 1, 1.0\n*END STEP\n";
  struct refused {
    const char* job;
    std::string deck;
    std::string message;
  };
  // The part B and its instance taken out: A-1 is the whole model.
  std::string one_instance = two_instances("B", step);
  for (const std::string& from_to : {std::string("*Part, name=B"), std::string("*Instance, name=B-1")}) {
    const std::size_t at = one_instance.find(from_to);
    const std::string end = from_to[1] == 'P' ? "*End Part\n" : "*End Instance\n";
    one_instance.erase(at, one_instance.find(end, at) + end.size() - at);
  }
  const refused cases[] = {
      {"part_placed_twice", two_instances("A", step),
       "The instance B-1 places the part A, which the instance A-1 places already: each part has one instance."},
      {"whole_model_implicit", one_instance,
       "Switching time integration scheme in step: S1 is not possible: the instance A-1 integrated implicitly holds "
       "the whole model."},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, c.deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace radide::verify
