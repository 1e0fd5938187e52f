// Rigid bodies and ties through the program under finite rotation and at the end of explicit
// steps: a block edge turned by a quarter turn about a reference node (2D, 3D about an axis and
// about an oblique one), a plate loaded at a reference node above it (moment balance about the
// moved load point), a free block spun by a short couple (explicit and implicit), and the state
// an explicit step ends in (a pushed rigid block, and a wave through tied meshes), which the next
// step starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

using vec3 = std::array<double, 3>;

// Runs a deck in a fresh directory; a failed run throws with the end of its log.
fs::path run_ok(const std::string& job, const std::string& deck) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, 1);
  if (r.status != 0) {
    const std::string log = slurp(dir / (job + ".log"));
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  return dir;
}

std::vector<std::vector<double>> node_rows(const fs::path& dir, const std::string& job, const std::string& set, int label) {
  return print_rows(dir / (job + "-print-out") / (set + "_node_" + std::to_string(label) + ".dat"));
}

// Rotation by the rotation vector th (Rodrigues).
std::array<vec3, 3> rotation(const vec3& th) {
  const double t = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
  const vec3 n{th[0] / t, th[1] / t, th[2] / t};
  const double c = std::cos(t), s = std::sin(t);
  const std::array<vec3, 3> skew{{{0.0, -n[2], n[1]}, {n[2], 0.0, -n[0]}, {-n[1], n[0], 0.0}}};
  std::array<vec3, 3> r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = (i == j ? c : 0.0) + (1.0 - c) * n[i] * n[j] + s * skew[i][j];
  return r;
}

// Tight convergence: the positions are compared to 1e-6, far below the default tolerances.
const std::string tight = "*CONTROLS, U, MODIFY\n 1e-8, 1e-8, 1e-8, 1e-12, 1e-12\n";

// One elastic element (unit square or cube, E = 1e4) whose face x = 0 is a rigid body about a
// reference node of its own at (-0.5, 0.5 (, 0.5)), turned under NLGEOM by a quarter turn about
// the axis of the prescribed rotation vector, ramped over the step. The rigid face and the free
// face follow x = x_ref + R (X - X_ref) (the element moves rigidly, nothing holds it back), the
// element stays stress-free. Before, the face moved along the tangent of the turn (u = theta x r,
// its length growing by sqrt(1 + theta^2)) and the element carried thousands of kPa.
TEST(RigidMotion, QuarterTurnUnderNlgeomMovesTheBodyRigidly) {
  const double quarter = 0.5 * std::numbers::pi;
  const double oblique = quarter / std::sqrt(3.0);
  struct turn_case {
    const char* job;
    int ndim;
    vec3 theta;
  };
  for (const turn_case& c : {turn_case{"turn_2d", 2, {0.0, 0.0, quarter}}, turn_case{"turn_3d_axis", 3, {0.0, 0.0, quarter}},
                             turn_case{"turn_3d_oblique", 3, {oblique, oblique, oblique}}}) {
    SCOPED_TRACE(c.job);
    std::vector<vec3> nodes;
    std::string deck = "*NODE\n";
    if (c.ndim == 2) {
      nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    } else {
      nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    }
    const vec3 ref{-0.5, 0.5, c.ndim == 2 ? 0.0 : 0.5};
    nodes.push_back(ref);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      deck += " " + std::to_string(k + 1);
      for (int i = 0; i < c.ndim; ++i) deck += ", " + num(nodes[k][static_cast<std::size_t>(i)]);
      deck += "\n";
    }
    const int ref_label = static_cast<int>(nodes.size());
    deck += c.ndim == 2 ? "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=LEFT\n 1, 4\n"
                        : "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*NSET, NSET=LEFT\n 1, 4, 5, 8\n";
    deck += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(ref_label) + ", 1\n*NSET, NSET=REF\n " +
            std::to_string(ref_label) + "\n*ELSET, ELSET=SOIL\n 1\n" + elastic_soil(1.0e4, 0.3, 2.0) +
            "*STEP, NAME=TURN, NLGEOM\n*STATIC\n 0.05, 1.0, 0.001, 0.05\n" + tight +
            "*RIGIDBODY, REFNODE=REF, NSET=LEFT\n*BOUNDARY, AMPLITUDE=DEFAULT\n";
    for (int i = 1; i <= c.ndim; ++i) deck += " REF, U" + std::to_string(i) + ", 0.0\n";
    for (int i = c.ndim == 2 ? 3 : 1; i <= 3; ++i)
      deck += " REF, R" + std::to_string(i) + ", " + num(c.theta[static_cast<std::size_t>(i - 1)]) + "\n";
    deck += "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n";
    const fs::path dir = run_ok(c.job, deck);
    const std::array<vec3, 3> r = rotation(c.theta);
    for (int k = 0; k + 1 < ref_label; ++k) {
      const vec3& x = nodes[static_cast<std::size_t>(k)];
      const std::vector<double> u = node_rows(dir, c.job, "ALL", k + 1).back();
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.ndim); ++i) {
        double turned = ref[i];
        for (std::size_t j = 0; j < 3; ++j) turned += r[i][j] * (x[j] - ref[j]);
        EXPECT_NEAR(x[i] + u.at(i + 1), turned, 1e-5) << "node " << k + 1 << ", direction " << i + 1;
      }
    }
    const std::vector<double> stress = print_rows(dir / (std::string(c.job) + "-print-out") / "SOIL_element_1.dat").back();
    for (std::size_t i = 1; i < stress.size(); ++i) EXPECT_NEAR(stress[i], 0.0, 1e-3) << "stress component " << i;
  }
}

// A plate (the top nodes of two elastic elements on a clamped base, E = 2e3) made rigid about a
// reference node 1 above its middle and loaded there by the dead force (300, -300) under NLGEOM:
// the whole model is in balance in its deformed shape, so the base reactions carry the force and
// have no moment about the point where the load acts now (which moves by about 0.6); the plate
// and the arm to the load point keep their lengths. Before, the moment was 68 (scale F h = 600)
// and the plate stretched by 3 %.
TEST(RigidMotion, LoadedPlateBalancesAboutTheMovedLoadPoint) {
  const std::vector<vec3> nodes{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  std::string deck = "*NODE\n";
  for (std::size_t k = 0; k < nodes.size(); ++k)
    deck += " " + std::to_string(k + 1) + ", " + num(nodes[k][0]) + ", " + num(nodes[k][1]) + "\n";
  const double fx = 300.0, fy = -300.0;
  deck += "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 5, 4\n 2, 2, 3, 6, 5\n*NSET, NSET=ALL, GENERATE\n 1, 7, 1\n"
          "*NSET, NSET=BASE\n 1, 2, 3\n*NSET, NSET=PLATE\n 4, 5, 6\n*NSET, NSET=REF\n 7\n*ELSET, ELSET=SOIL\n 1, 2\n" +
          elastic_soil(2.0e3, 0.3, 2.0) + "*STEP, NAME=LOAD, NLGEOM\n*STATIC\n 0.1, 1.0, 0.01, 0.1\n" + tight +
          "*RIGIDBODY, REFNODE=REF, NSET=PLATE\n*PENALTY=1.0E4\n*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n"
          "*CLOAD, RAMP\n REF, 1, " + num(fx) + "\n*CLOAD, RAMP\n REF, 2, " + num(fy) +
          "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=ALL\n U, RF\n*END STEP\n";
  const std::string job = "plate_moment";
  const fs::path dir = run_ok(job, deck);
  std::vector<vec3> x(nodes.size());
  std::vector<std::vector<double>> last(nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    last[k] = node_rows(dir, job, "ALL", static_cast<int>(k + 1)).back();
    for (std::size_t i = 0; i < 2; ++i) x[k][i] = nodes[k][i] + last[k].at(i + 1);
  }
  const vec3& load_point = x[6];
  ASSERT_GT(std::hypot(last[6].at(1), last[6].at(2)), 0.3);  // a finite motion
  double moment = 0.0, sum_x = 0.0, sum_y = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double rx = last[k].at(4), ry = last[k].at(5);
    sum_x += rx;
    sum_y += ry;
    moment += (x[k][0] - load_point[0]) * ry - (x[k][1] - load_point[1]) * rx;
  }
  // The reactions are written as the forces the model puts on its supports.
  EXPECT_NEAR(sum_x, fx, 1e-3 * fx);
  EXPECT_NEAR(sum_y, fy, 1e-3 * fx);
  EXPECT_NEAR(moment, 0.0, 1e-5 * fx * 2.0);
  const auto distance = [&](std::size_t a, std::size_t b) { return std::hypot(x[a][0] - x[b][0], x[a][1] - x[b][1]); };
  EXPECT_NEAR(distance(3, 4), 1.0, 1e-4);
  EXPECT_NEAR(distance(4, 5), 1.0, 1e-4);
  EXPECT_NEAR(distance(3, 5), 2.0, 1e-4);
  EXPECT_NEAR(distance(4, 6), 1.0, 1e-4);
}

// A free unit square (one element, density 1) made rigid about a reference node of its own at its
// centre and spun under NLGEOM by a couple of two dead forces of 10 at opposite corners, on for
// 0.1 and ramped off over the next 0.002 (one increment). With the angle theta(t) the couple's
// moment is 10 (cos theta + sin theta); after it the body turns at a constant rate
// omega = L / I with L the moment's impulse, and keeps its shape: explicit (lumped masses,
// I = 4 * 0.25 * 0.5 = 0.5, and the angular momentum of the nodes' velocities is I omega) and
// implicit *DYNAMIC (consistent mass, I = 1 / 6). Before, the body rocked by +-9 degrees with an
// angular momentum swinging between +0.95 and -0.95.
TEST(RigidMotion, SpunBlockKeepsItsAngularMomentum) {
  struct spin_case {
    const char* job;
    const char* procedure;
    double inertia;
    double constancy;  // relative change of the rate after the couple allowed
  };
  for (const spin_case& c :
       {spin_case{"spin_explicit", "*EXPLICITDYNAMIC\n 0.002, 1.0\n", 0.5, 1e-4},
        spin_case{"spin_implicit", "*DYNAMIC\n 0.002, 1.0, 0.0001, 0.002\n*HHT, ALPHA=-0.05\n", 1.0 / 6.0, 1e-2}}) {
    SCOPED_TRACE(c.job);
    const std::array<std::array<double, 2>, 4> corners{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};
    const std::string deck =
        std::string("*NODE\n 1, -0.5, -0.5\n 2, 0.5, -0.5\n 3, 0.5, 0.5\n 4, -0.5, 0.5\n 5, 0., 0.\n") +
        "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5\n*NSET, NSET=BODY\n 1, 2, 3, 4\n"
        "*NSET, NSET=REF\n 5\n*NSET, NSET=N2\n 2\n*NSET, NSET=N4\n 4\n*ELSET, ELSET=SOIL\n 1\n" +
        elastic_soil(1.0e4, 0.0, 1.0) + "*AMPLITUDE, NAME=PULSE, TYPE=RAMP\n 0.1, 1.0, 0.102, 0.0\n" +
        "*STEP, NAME=SPIN, NLGEOM\n" + c.procedure +
        "*RIGIDBODY, REFNODE=REF, NSET=BODY\n*CLOAD, AMPLITUDE=PULSE\n N2, 2, 10.\n*CLOAD, AMPLITUDE=PULSE\n N4, 2, -10.\n"
        "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=ALL\n U, V\n*END STEP\n";
    const fs::path dir = run_ok(c.job, deck);
    std::array<std::vector<std::vector<double>>, 4> rows;
    for (std::size_t k = 0; k < 4; ++k) rows[k] = node_rows(dir, c.job, "ALL", static_cast<int>(k + 1));
    const std::size_t n = rows[0].size();
    ASSERT_GT(n, 400u);
    std::vector<double> t(n), angle(n), momentum(n);
    double turned = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      t[i] = rows[0][i].at(0);
      std::array<vec3, 4> x{};
      for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t j = 0; j < 2; ++j) x[k][j] = corners[k][j] + rows[k][i].at(1 + j);
      // The body keeps its shape: diagonals and a side.
      EXPECT_NEAR(std::hypot(x[2][0] - x[0][0], x[2][1] - x[0][1]), std::sqrt(2.0), 1e-5) << "t = " << t[i];
      EXPECT_NEAR(std::hypot(x[3][0] - x[1][0], x[3][1] - x[1][1]), std::sqrt(2.0), 1e-5) << "t = " << t[i];
      EXPECT_NEAR(std::hypot(x[1][0] - x[0][0], x[1][1] - x[0][1]), 1.0, 1e-5) << "t = " << t[i];
      double a = std::atan2(x[2][1] - x[0][1], x[2][0] - x[0][0]) - 0.25 * std::numbers::pi;
      while (a - turned > std::numbers::pi) a -= 2.0 * std::numbers::pi;
      while (a - turned < -std::numbers::pi) a += 2.0 * std::numbers::pi;
      angle[i] = turned = a;
      double l = 0.0;
      for (std::size_t k = 0; k < 4; ++k)
        l += 0.25 * (x[k][0] * rows[k][i].at(5) - x[k][1] * rows[k][i].at(4));
      momentum[i] = l;
    }
    // The impulse of the couple's moment, by the trapezoidal rule over the written rows.
    double impulse = 0.0;
    const auto pulse = [](double time) { return time <= 0.1 ? 1.0 : std::max(0.0, (0.102 - time) / 0.002); };
    for (std::size_t i = 1; i < n; ++i) {
      const auto moment = [&](std::size_t j) { return 10.0 * pulse(t[j]) * (std::cos(angle[j]) + std::sin(angle[j])); };
      impulse += 0.5 * (t[i] - t[i - 1]) * (moment(i) + moment(i - 1));
    }
    // The rate over two halves of the free turn.
    const auto at = [&](double time) {
      return static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), time - 1e-9) - t.begin());
    };
    const std::size_t a = at(0.2), b = at(0.6), e = n - 1;
    const double early = (angle[b] - angle[a]) / (t[b] - t[a]), late = (angle[e] - angle[b]) / (t[e] - t[b]);
    EXPECT_NEAR(late / early, 1.0, c.constancy);
    // About 1.04 by the moment at the angles reached; the load enters at the increments' times,
    // which the rule over the rows meets within about one increment of the couple (2 %).
    EXPECT_NEAR(c.inertia * early / impulse, 1.0, 0.03);
    EXPECT_GT(angle[e], 1.5);
    if (c.inertia == 0.5) {
      for (std::size_t i = at(0.11); i < n; ++i) EXPECT_NEAR(momentum[i], c.inertia * early, 1e-4) << "t = " << t[i];
    }
  }
}

// The state an explicit step ends in is the one every increment satisfies, and the next step
// starts from it. A free unit square of mass 2 (one element, lumped masses 0.5, I = 1 about its
// centre) made rigid about a reference node of its own at its centre and pushed at its corner
// (1, 1) by the force (1, 0) for 0.04 (small rotation): the centre moves at F t / M = (0.02, 0)
// and turns at omega = M_c t / I = -0.02, so the corners move at v_c + omega e3 x r; the last row
// is the end of the step. An implicit *DYNAMIC step under the same force follows: its centre
// keeps accelerating at F / M from there (its consistent mass turns the body at another rate).
// Before, the last row had the corner at (0.027, -0.0095), the reference node at NaN, and the
// implicit step stopped.
TEST(RigidMotion, ExplicitStepEndsWithTheRigidBodysVelocities) {
  const std::string job = "pushed_block_end";
  const std::string push = "*RIGIDBODY, REFNODE=REF, NSET=BODY\n*CLOAD, INSTANT\n CORNER, 1, 1.\n"
                           "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=ALL\n U, V\n*END STEP\n";
  const std::string deck =
      std::string("*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 0.5, 0.5\n") +
      "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5\n*NSET, NSET=BODY\n 1, 2, 3, 4\n"
      "*NSET, NSET=REF\n 5\n*NSET, NSET=CORNER\n 3\n*ELSET, ELSET=SOIL\n 1\n" +
      elastic_soil(1.0e4, 0.0, 2.0) + "*STEP, NAME=PUSH\n*EXPLICITDYNAMIC\n 0.001, 0.04\n" + push +
      "*STEP, NAME=GO ON\n*DYNAMIC\n 0.002, 0.02, 0.0001, 0.002\n*HHT, ALPHA=-0.05\n" + push;
  const fs::path dir = run_ok(job, deck);
  const double end = 0.04, omega = -0.5 * end;
  const std::array<vec3, 5> nodes{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}};
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const std::vector<std::vector<double>> rows = node_rows(dir, job, "ALL", static_cast<int>(k + 1));
    const double rx = nodes[k][0] - 0.5, ry = nodes[k][1] - 0.5;
    std::size_t last_explicit = 0;
    while (last_explicit + 1 < rows.size() && rows[last_explicit + 1].at(0) <= end + 1e-9) ++last_explicit;
    ASSERT_NEAR(rows[last_explicit].at(0), end, 1e-9);
    EXPECT_NEAR(rows[last_explicit].at(4), 0.5 * end - omega * ry, 1e-7) << "node " << k + 1;
    EXPECT_NEAR(rows[last_explicit].at(5), omega * rx, 1e-7) << "node " << k + 1;
    ASSERT_GE(rows.size(), last_explicit + 10);
    if (k + 1 == nodes.size()) {
      for (std::size_t i = last_explicit; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].at(4), 0.5 * rows[i].at(0), 1e-7) << "t = " << rows[i].at(0);
        EXPECT_NEAR(rows[i].at(5), 0.0, 1e-7) << "t = " << rows[i].at(0);
      }
    }
  }
}

// A column of ten plane-strain cells (E = 1e4, density 1, wave speed 100, 5 long) loaded at its
// top by a step force, whole or cut at its middle into two meshes joined by EQUALDOF or by
// *EQUATION: the joint and its copy across the cut move, to their last row (the end of the
// explicit step), as the whole column's joint; a following *DYNAMIC step starts from that state.
TEST(RigidMotion, TiedColumnEndsItsExplicitStepAsTheWholeColumn) {
  const int n = 10, joint = n / 2;
  const auto column = [&](const std::string& tie) {
    const bool tied = !tie.empty();
    const int copies = 2 * (n + 1);
    std::string deck = "*NODE\n";
    for (int k = 0; k <= n; ++k)
      for (int c = 0; c < 2; ++c) deck += " " + std::to_string(2 * k + c + 1) + ", " + num(c) + ", " + num(0.5 * k) + "\n";
    if (tied)
      for (int c = 0; c < 2; ++c) deck += " " + std::to_string(copies + c + 1) + ", " + num(c) + ", " + num(0.5 * joint) + "\n";
    const auto label = [&](int level, int c, int k) {
      return tied && level == joint && k >= joint ? copies + c + 1 : 2 * level + c + 1;
    };
    deck += "*ELEMENT, TYPE=U4-SOLID\n";
    for (int k = 0; k < n; ++k)
      deck += " " + std::to_string(k + 1) + ", " + std::to_string(label(k, 0, k)) + ", " + std::to_string(label(k, 1, k)) +
              ", " + std::to_string(label(k + 1, 1, k)) + ", " + std::to_string(label(k + 1, 0, k)) + "\n";
    deck += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(copies + (tied ? 2 : 0)) + ", 1\n*NSET, NSET=BOTTOM\n 1, 2\n" +
            "*NSET, NSET=TOP\n " + std::to_string(2 * n + 1) + ", " + std::to_string(2 * n + 2) + "\n*NSET, NSET=JOINT\n " +
            std::to_string(2 * joint + 1) + (tied ? ", " + std::to_string(copies + 1) : "") + "\n" +
            (tied ? "*NSET, NSET=JL\n " + std::to_string(2 * joint + 1) + ", " + std::to_string(2 * joint + 2) +
                        "\n*NSET, NSET=JU\n " + std::to_string(copies + 1) + ", " + std::to_string(copies + 2) + "\n"
                  : std::string()) +
            "*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n) + ", 1\n" + elastic_soil(1.0e4, 0.0, 1.0);
    const std::string held = "*BOUNDARY\n BOTTOM, U2, 0.0\n ALL, U1, 0.0\n";
    const std::string output = "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=JOINT\n U, V\n*END STEP\n";
    deck += "*STEP, NAME=WAVE\n*EXPLICITDYNAMIC\n 0.0005, 0.04\n" + held + "*CLOAD, INSTANT\n TOP, 2, -1.\n" + tie + output +
            "*STEP, NAME=AFTER\n*DYNAMIC\n 0.0005, 0.002, 0.0001, 0.0005\n*HHT, ALPHA=-0.05\n" + held +
            "*CLOAD, INSTANT\n TOP, 2, -1.\n" + tie + output;
    return deck;
  };
  const fs::path whole = run_ok("column_whole", column(""));
  const std::vector<std::vector<double>> reference = node_rows(whole, "column_whole", "JOINT", 2 * joint + 1);
  std::size_t last_explicit = 0;
  while (last_explicit + 1 < reference.size() && reference[last_explicit + 1].at(0) <= 0.04 + 1e-9) ++last_explicit;
  ASSERT_NEAR(reference[last_explicit].at(0), 0.04, 1e-9);
  // The wave (particle velocity 1 / (E / c) = 0.01 per unit load on the unit width) has passed
  // the joint.
  ASSERT_LT(reference[last_explicit].at(5), -1e-3);
  struct tie_case {
    const char* job;
    std::string lines;
  };
  for (const tie_case& c : {tie_case{"column_equaldof", "*EQUATION, EQUALDOF\n JL, JU, U2\n"},
                            tie_case{"column_equation", "*EQUATION\n JL, U2, JU, U2\n"}}) {
    SCOPED_TRACE(c.job);
    const fs::path dir = run_ok(c.job, column(c.lines));
    for (const int label : {2 * joint + 1, 2 * (n + 1) + 1}) {
      const std::vector<std::vector<double>> rows = node_rows(dir, c.job, "JOINT", label);
      ASSERT_GT(rows.size(), last_explicit + 1);
      for (std::size_t i = last_explicit - 1; i <= last_explicit; ++i) {
        EXPECT_NEAR(rows[i].at(2), reference[i].at(2), 1e-9) << "node " << label << ", t = " << rows[i].at(0);
        EXPECT_NEAR(rows[i].at(5), reference[i].at(5), 1e-7) << "node " << label << ", t = " << rows[i].at(0);
      }
      // The implicit step holds the tie by its penalty: the joint follows within its compliance.
      const std::vector<double>& next = rows[last_explicit + 1];
      EXPECT_NEAR(next.at(2), reference[last_explicit + 1].at(2), 1e-4 * std::abs(reference[last_explicit + 1].at(2)));
      EXPECT_NEAR(next.at(5), reference[last_explicit + 1].at(5), 2e-3 * std::abs(reference[last_explicit + 1].at(5)));
    }
  }
}

}  // namespace
}  // namespace radide::verify
