// Saturated soil with u-p elements, run through the program: one-dimensional consolidation of
// a column loaded at its drained top (Terzaghi's series solution), the undrained response of an
// element to a sudden isotropic load (Skempton's B), and the pressure profile of the stabilised
// equal-order elements right after loading. No gravity acts: the excess pore pressure is the
// whole pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Oedometric column: constrained modulus M = E (nu = 0), mobility k / mu_w, so the
// consolidation coefficient is cv = M k / mu_w = 10 m^2/s over the drainage length H = 1 m.
constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, height = 1.0, load = 10.0;
constexpr double cv = young * permeability / viscosity;

std::string saturated_soil(double poisson, double bulk_water, const std::string& extra = "") {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
         "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n" +
         extra + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
}

std::string oedometer_boundary(bool drained_top) {
  return std::string("*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n") + (drained_top ? " YMAX, PW, 0.0\n" : "");
}

const std::string pressure_output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n";

struct column_run {
  mesh_ty mesh;
  fs::path dir;
  std::vector<std::pair<double, std::string>> frames;
};

// The column loaded at once in a short first step (undrained), then consolidating in steps of
// dt; the pore pressure of every increment is written.
column_run run_column(const std::string& job, topology topo, const std::string& type, int ncells, double dt,
                      double duration, const std::string& extra_material = "") {
  column_run c{build_block(topo, type, {1, ncells, 0}, box_placement({1, ncells, 0}, {0.1, height, 0.0})), {}, {}};
  const face_load_text top = face_pressure(c.mesh, side::ymax, "TOP", load, "INSTANT");
  const std::string deck = "** Consolidation of a column under a load at its drained top\n" + c.mesh.deck_text() +
                           top.sets + saturated_soil(0.0, 1.0e9, extra_material) +
                           "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n" +
                           oedometer_boundary(true) + top.loads + pressure_output + "*END STEP\n" +
                           "*STEP, NAME=CONSOLIDATION, INC=1000\n*TRANSIENT\n " + num(dt) + ", " + num(duration) +
                           ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + oedometer_boundary(true) + top.loads +
                           pressure_output + "*END STEP\n";
  c.dir = scratch_directory(job);
  const run_result r = run_deck(c.dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(c.dir / (job + ".log"));
  if (r.status == 0) c.frames = read_pvd(c.dir / (job + ".pvd"));
  return c;
}

// Pore pressure of the nodes at height y (mean over the nodes found there).
double pressure_at(const column_run& c, const vtu_file& v, double y) {
  double sum = 0.0;
  int count = 0;
  for (int p = 0; p < v.n_points; ++p)
    if (std::abs(c.mesh.nodes[static_cast<std::size_t>(p)][1] - y) < 1e-9) {
      sum += v.point("Pore water pressure").at(static_cast<std::size_t>(p));
      ++count;
    }
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

TEST(SaturatedUp, TerzaghiConsolidationFollowsTheSeriesSolution) {
  // Mid-depth pressure at Tv = 0.05, 0.2, 0.5 within 3 % of the load.
  const double dt = 5.0e-4;  // Tv steps of 0.005
  for (const auto& [job, topo, type] : {std::tuple{"terzaghi_u8p4", topology::quad8, "U8P4-SAT"},
                                        std::tuple{"terzaghi_u6p3", topology::tri6, "U6P3-SAT"},
                                        std::tuple{"terzaghi_u4p4_mini", topology::quad4, "U4P4-SAT-MINI"},
                                        std::tuple{"terzaghi_u3p3_mini", topology::tri3, "U3P3-SAT-MINI"}}) {
    SCOPED_TRACE(type);
    const column_run c = run_column(job, topo, type, 10, dt, 0.05);
    ASSERT_GE(c.frames.size(), 3u);
    const double t0 = c.frames[1].first;  // end of the loading step
    for (double tv : {0.05, 0.2, 0.5}) {
      const double t = t0 + tv * height * height / cv;
      const auto f = std::min_element(c.frames.begin(), c.frames.end(), [t](const auto& a, const auto& b) {
        return std::abs(a.first - t) < std::abs(b.first - t);
      });
      ASSERT_NEAR(f->first, t, 1e-3 * dt) << "no result at Tv = " << tv;
      const vtu_file v = read_vtu(c.dir / f->second);
      EXPECT_NEAR(pressure_at(c, v, 0.5 * height), load * terzaghi_pressure_ratio(0.5, tv), 0.03 * load)
          << "Tv = " << tv;
    }
  }
}

TEST(SaturatedUp, SuddenIsotropicLoadOnAnUndrainedElementGivesSkemptonBOfOne) {
  // A 3D element loaded on three faces (held on the opposite three) without drainage: the
  // stiff water (Kw = 2.2e6 against K' = 1.1e4 of the skeleton) takes the whole load.
  const lattice3 n{1, 1, 1};
  const mesh_ty m = build_block(topology::hex8, "U8P8-SAT-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  std::string sets, loads;
  for (side s : {side::xmax, side::ymax, side::zmax}) {
    const face_load_text t = face_pressure(m, s, s == side::xmax ? "FX" : s == side::ymax ? "FY" : "FZ", load, "INSTANT");
    sets += t.sets;
    loads += t.loads;
  }
  const std::string deck = "** Undrained element under a sudden isotropic load\n" + m.deck_text() + sets +
                           saturated_soil(0.25, 2.2e6) +
                           "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-6, 1.0e-6, 1.0e-9, 1.0e-6\n"
                           "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n ZMIN, U3, 0.0\n" +
                           loads + pressure_output + "*END STEP\n";
  const std::string job = "skempton_u8p8";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  const vtu_file v = last_result(dir, job);
  for (int p = 0; p < v.n_points; ++p)
    EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)) / load, 1.0, 0.01) << "node " << p + 1;
}

TEST(SaturatedUp, StabilisedEqualOrderColumnHasAMonotonePressureAfterLoading) {
  // Right after an undrained loading, equal-order pressures without stabilisation oscillate
  // next to the drained top; the stabilised elements give a profile that rises monotonically
  // with depth from the drained top and stays within the load.
  const column_run c = run_column("stab_column_u4p4", topology::quad4, "U4P4-SAT-STAB-RED", 10, 2.5e-4, 2.5e-4,
                                  "*HOURGLASS, STIFFNESS=100.0\n");
  ASSERT_GE(c.frames.size(), 3u);
  for (std::size_t f : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(f);
    const vtu_file v = read_vtu(c.dir / c.frames[f].second);
    double above = pressure_at(c, v, height);
    EXPECT_NEAR(above, 0.0, 1e-9 * load);
    for (int k = 9; k >= 0; --k) {
      const double p = pressure_at(c, v, height * k / 10.0);
      EXPECT_GE(p, above - 1e-9 * load) << "y = " << height * k / 10.0;
      EXPECT_LE(p, 1.02 * load);
      above = p;
    }
    EXPECT_GT(above, 0.5 * load);  // the base still carries most of the load
  }
}

}  // namespace
}  // namespace radide::verify
