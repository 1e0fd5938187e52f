// A plane-strain elastic strip footing read from a deck and run in this process through the deck
// readers, the element dispatcher and the driver: gravity on a K0 initial stress state, then a
// pressure on part of the top surface. The stress change under the footing is compared with the
// elastic solution of a strip load on a half-plane (independent of E and nu).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "elements/element_master.h"
#include "elements/assembly.h"
#include "fem/integration_rules.h"
#include "input/read_input.h"
#include "materials/material_library.h"
#include "report/report.h"
#include "analysis/analysis_driver.h"
#include "soe/soe.h"

namespace radide {
namespace {

constexpr double footing_half_width = 1.0;  // b: the strip is 2 b wide
constexpr double unit_weight = 20.0;  // density 2 times gravity 10
constexpr double k0 = 0.8;            // differs from nu / (1 - nu) = 0.5 of the elastic soil

// Half of the model (x >= 0, symmetry plane x = 0), 10 wide and 10 deep, graded towards the
// footing, of 8-node plane-strain quadrilaterals; the strip loads the top faces with x <= b.
std::string footing_deck(double pressure) {
  std::vector<double> xs, ys;
  for (int i = 0; i <= 8; ++i) xs.push_back(0.25 * i);
  for (double x : {2.5, 3.0, 4.0, 5.0, 6.5, 8.0, 10.0}) xs.push_back(x);
  for (int j = 0; j <= 12; ++j) ys.push_back(-0.25 * j);
  for (double y : {-3.5, -4.0, -5.0, -6.0, -7.5, -10.0}) ys.push_back(y);
  const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1;
  // Node labels on the grid of corner and mid-side points: (2 nx + 1) x (2 ny + 1), centres unused.
  const int cols = 2 * nx + 1;
  auto label = [cols](int i, int j) { return j * cols + i + 1; };
  auto coord = [](const std::vector<double>& v, int i) { return i % 2 == 0 ? v[i / 2] : 0.5 * (v[i / 2] + v[i / 2 + 1]); };
  std::ostringstream d;
  d.precision(17);
  d << "** Plane-strain strip footing on an elastic half-plane (symmetric half)\n*NODE\n";
  std::string bottom, sides, axis;
  for (int j = 0; j <= 2 * ny; ++j)
    for (int i = 0; i <= 2 * nx; ++i) {
      if (i % 2 == 1 && j % 2 == 1) continue;
      d << ' ' << label(i, j) << ", " << coord(xs, i) << ", " << coord(ys, j) << '\n';
      if (j == 2 * ny) bottom += ' ' + std::to_string(label(i, j)) + '\n';
      if (i == 0 || i == 2 * nx) sides += ' ' + std::to_string(label(i, j)) + '\n';
    }
  d << "*ELEMENT, TYPE=U8-SOLID\n";
  std::string loaded;
  int e = 0;
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      const int i = 2 * c, j = 2 * r;  // top-left corner on the node grid (rows run downwards)
      ++e;
      d << ' ' << e << ", " << label(i, j + 2) << ", " << label(i + 2, j + 2) << ", " << label(i + 2, j) << ", "
        << label(i, j) << ", " << label(i + 1, j + 2) << ", " << label(i + 2, j + 1) << ", " << label(i + 1, j) << ", "
        << label(i, j + 1) << '\n';
      if (r == 0 && xs[static_cast<std::size_t>(c + 1)] <= footing_half_width + 1e-12)
        loaded += ' ' + std::to_string(e) + '\n';
    }
  d << "*NSET, NSET=BOTTOM\n" << bottom << "*NSET, NSET=SIDES\n" << sides << "*ELSET, ELSET=SOIL\n";
  for (int k = 1; k <= e; ++k) d << ' ' << k << '\n';
  d << "*ELSET, ELSET=FOOTING\n" << loaded;
  d << "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
       "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0E4, 0.3333333333333333\n*DENSITY\n 2.0\n"
       "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 0., 0., -10., "
    << -10.0 * unit_weight << ", " << k0 << ", " << k0
    << "\n"
       "*STEP, NAME=FOOTING\n*STATIC\n 0.5, 1.0, 1e-4, 0.5\n"
       "*BOUNDARY\n BOTTOM, U1, 0.0\n BOTTOM, U2, 0.0\n SIDES, U1, 0.0\n"
       "*BODY FORCE, INSTANT\n SOIL, GRAV, 10., 0., -1., 0.\n"
       "*DLOAD, RAMP\n FOOTING, P3, "
    << pressure << "\n*EXTRAPOLATION, NONE\n*END STEP\n";
  return d.str();
}

// The start-up of the main program from the deck on, then the steps.
void run_in_process(const std::string& job, int ncpus) {
  if (lib.element_types.empty()) lib.build_element_library();
  if (lib.materials.empty()) build_material_library();
  settings = settings_obj{};
  settings.input_name = settings.output_name = job;
  settings.ncpus = ncpus;
  report_construct(report, job);
  analysis run(settings);
  read_input_file(job, {}, run.threads());
  complete_model(run);
  construct_global_system(run);
  run_steps(run);
  report_destruct(report);
}

// Vertical stress of a strip load p on |x| <= b of a half-plane at (x, depth z), compression
// positive: p / pi (a + sin a cos(t1 + t2)), t1, t2 the angles to the strip's edges, a = t2 - t1.
double strip_vertical_stress(double x, double z, double pressure) {
  const double t1 = std::atan((x - footing_half_width) / z), t2 = std::atan((x + footing_half_width) / z);
  const double a = t2 - t1;
  return pressure / std::numbers::pi * (a + std::sin(a) * std::cos(t1 + t2));
}

// Stress of every integration point with its position: x and depth.
struct point_stress {
  double x, z;
  std::vector<double> s;
};

std::vector<point_stress> run_footing(const std::string& job, double pressure) {
  std::ofstream(job + ".inp") << footing_deck(pressure);
  run_in_process(job, 2);
  EXPECT_NEAR(cdb.time, 1.0, 1e-12);
  std::vector<point_stress> out;
  for (const element_base_ty& el : element.no) {
    const element_type_ty& t = element_type_of(el.itype);
    std::vector<double> coords(static_cast<std::size_t>(2 * t.nnodes)), pos(static_cast<std::size_t>(2 * t.ngp));
    for (int k = 0; k < t.nnodes; ++k)
      for (int i = 0; i < 2; ++i)
        coords[static_cast<std::size_t>(2 * k + i)] =
            mdb.nodes[static_cast<std::size_t>(el.nodes[static_cast<std::size_t>(k)])].coords[static_cast<std::size_t>(i)];
    fem::integration_point_position(pos, coords, t.nnodes, t.ngp, 2, t.shape);
    for (int p = 0; p < t.ngp; ++p)
      out.push_back({pos[static_cast<std::size_t>(2 * p)], -pos[static_cast<std::size_t>(2 * p + 1)],
                     el.ip_conv[static_cast<std::size_t>(p)].stress});
  }
  return out;
}

// Gravity on the K0 initial state of the deck changes nothing: every point keeps the geostatic
// stresses (vertical -unit weight x depth, lateral and out-of-plane K0 times it), although K0
// differs from the elastic soil's own ratio.
TEST(StripFootingDeck, GravityKeepsTheK0State) {
  const std::vector<point_stress> points = run_footing("strip_footing_gravity", 0.0);
  ASSERT_GT(points.size(), 2000u);
  for (const point_stress& p : points) {
    const double geostatic = -unit_weight * p.z;
    EXPECT_NEAR(p.s[1], geostatic, 1e-6) << "x = " << p.x << ", depth " << p.z;
    EXPECT_NEAR(p.s[0], k0 * geostatic, 1e-6);
    EXPECT_NEAR(p.s[2], k0 * geostatic, 1e-6);
    EXPECT_NEAR(p.s[3], 0.0, 1e-6);
  }
}

// Under the centre of the strip, between depths b / 2 and 3 b, the vertical stress change at
// every integration point of the elements next to the symmetry plane matches the half-plane
// solution within 2 % of the footing pressure (the largest difference is 0.6 %): the
// discretisation error of the graded mesh and the effect of the fixed base at depth 10 b.
TEST(StripFootingDeck, VerticalStressUnderTheCentreMatchesTheStripSolution) {
  const double pressure = 100.0;
  const std::vector<point_stress> points = run_footing("strip_footing", pressure);
  int compared = 0;
  for (const point_stress& p : points) {
    if (!(p.x < 0.25 && p.z > 0.5 * footing_half_width && p.z < 3.0 * footing_half_width)) continue;
    const double footing = -(p.s[1] + unit_weight * p.z);  // compression positive, geostatic part removed
    EXPECT_NEAR(footing, strip_vertical_stress(p.x, p.z, pressure), 0.02 * pressure)
        << "x = " << p.x << ", depth " << p.z;
    ++compared;
  }
  EXPECT_GE(compared, 60);
}

}  // namespace
}  // namespace radide
