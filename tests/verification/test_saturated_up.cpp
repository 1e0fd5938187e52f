// Saturated soil with u-p elements, run through the program: one-dimensional consolidation of
// a column loaded at its drained top (Terzaghi's series solution), the undrained response of an
// element to a sudden isotropic load (Skempton's B), and the pressure profile of the stabilised
// equal-order elements right after loading. No gravity acts: the excess pore pressure is the
// whole pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Oedometric column: constrained modulus M = E (nu = 0), mobility k / mu_w, so the
// consolidation coefficient is cv = M k / mu_w = 10 m^2/s over the drainage length H = 1 m.
constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-6, height = 1.0, load = 10.0;
constexpr double cv = young * permeability / viscosity;
constexpr double gravity = 10.0;  // with a water density of 1: the weight of the water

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
                                        std::tuple{"terzaghi_u3p3_mini", topology::tri3, "U3P3-SAT-MINI"},
                                        std::tuple{"terzaghi_u4p4_stab", topology::quad4, "U4P4-SAT-STAB-RED"}}) {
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

TEST(SaturatedUp, SealedElementCompressedInDynamicIncrementsStoresItsVolumeChange) {
  // One sealed element (sides and base held) whose top is pushed down 0.1 % at a constant rate in
  // four implicit dynamic increments: the water it holds cannot change, so the mean pore pressure
  // of every increment is Kw eps_v / n whatever the integrator. The Newmark velocity of the
  // pressure as its storage rate lost half an increment after the first (2.34 for 2.67 at the
  // end). The HHT accelerations drive a slight gradient through the quadratic elements: the mean
  // is that of the corners' bilinear pressure, on the ring's volume in axisymmetry.
  constexpr double bulk_water = 1000.0, strain = 1.0e-3, n0 = 0.6 / 1.6;
  constexpr int increments = 4;
  struct sealed_case {
    const char* type;
    topology topo;
    bool water_displacements = false;  // u-p-U: the water moves with the skeleton at the faces
  };
  const sealed_case types[] = {{"U4P4-SAT", topology::quad4},      {"U8P4-SAT", topology::quad8},
                               {"U4P4-SAT-MINI", topology::quad4}, {"U8P4-SAT-AX", topology::quad8},
                               {"U3P3-SAT-STAB", topology::tri3},  {"U8P4U8-SAT", topology::quad8, true}};
  const char* const integrators[] = {"*BACKWARD EULER", "*HHT"};
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n"
                            "*CONTROLS, PW, MODIFY\n 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n";
  for (const sealed_case& k : types)
    for (const char* integrator : integrators) {
      SCOPED_TRACE(std::string(k.type) + " " + integrator);
      const lattice3 n{1, 1, 0};
      const mesh_ty m = build_block(k.topo, k.type, n, box_placement(n, {1.0, 1.0, 0.0}));
      const std::string held = k.water_displacements ? " ALL, W1, 0.0\n YMIN, W2, 0.0\n YMAX, W2, " + num(-strain) + "\n"
                                                     : std::string();
      const double dt = 0.25;
      const std::string deck = "** A sealed element compressed in dynamic increments\n" + m.deck_text() +
                               saturated_soil(0.0, bulk_water) + "*STEP, NAME=PUSH, INC=100\n*DYNAMIC\n " + num(dt) +
                               ", " + num(dt * increments) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" +
                               integrator + "\n" + tight +
                               "*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, U2, " +
                               num(-strain) + "\n" + held + pressure_output + "*END STEP\n";
      std::string job = "sealed_dynamic_" + std::string(k.type) + (integrator[1] == 'H' ? "_hht" : "_bwe");
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck);
      ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
      const auto frames = read_pvd(dir / (job + ".pvd"));
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(increments + 1));
      const bool axisymmetric = std::string_view(k.type).find("-AX") != std::string_view::npos;
      for (std::size_t f = 1; f < frames.size(); ++f) {
        const vtu_file v = read_vtu(dir / frames[f].second);
        double sum = 0.0, weights = 0.0;
        for (int p = 0; p < v.n_points; ++p) {
          const point3& x = m.nodes[static_cast<std::size_t>(p)];
          const auto at_edge = [](double c) { return std::abs(c) < 1e-9 || std::abs(c - 1.0) < 1e-9; };
          if (!at_edge(x[0]) || !at_edge(x[1])) continue;
          const double weight = axisymmetric ? 1.0 + x[0] : 1.0;  // the integral of N r over r in [0, 1]
          sum += weight * v.point("Pore water pressure").at(static_cast<std::size_t>(p));
          weights += weight;
        }
        const double closed = bulk_water * strain * frames[f].first / (dt * increments) / n0;
        EXPECT_NEAR(sum / weights, closed, 2e-3 * closed) << "t = " << frames[f].first;
      }
    }
}

// A column of ten cells, 1 x 1 m, base held and sealed, sides on rollers, of a soft skeleton
// (E = 100) and very mobile water (k / mu_w = 1e4), in dynamic increments of 0.005 s for 0.1 s:
// fed 0.01 through its top, or sealed under a sudden load of 10 at its top. The water it holds
// is its volume change plus the compressibility's share n p / Kw. Fed, it holds what came in;
// sealed, none leaves. HHT's accelerations ring from increment to increment there, and the
// water's convection by the point's Darcy velocity, which alternates with them, took half the
// inflow of a U4P4-SAT column at the default alpha and leaked 18 % of a sealed U8P4-SAT one.
TEST(SaturatedUp, ColumnWithMobileWaterInDynamicIncrementsHoldsItsInflowAtEveryAlpha) {
  constexpr double young_soft = 100.0, mobility_permeability = 1.0e-2, water_viscosity = 1.0e-6;
  constexpr double bulk_water = 2.2e6, e0 = 0.6, n0 = e0 / (1.0 + e0), inflow = 0.01, top_load = 10.0;
  constexpr double dt = 0.005, duration = 0.1;
  struct family {
    const char* type;
    topology topo;
    bool unsaturated = false;         // the unsaturated family, saturated by a pore pressure of 50
    bool water_displacements = false;  // u-p-U
  };
  const family families[] = {{"U4P4-SAT", topology::quad4},
                             {"U8P4-SAT", topology::quad8},
                             {"U8P4", topology::quad8, true},
                             {"U8P4U8-SAT", topology::quad8, false, true}};
  const char* const integrators[] = {"*HHT", "*HHT, ALPHA=-0.3", "*HHT, ALPHA=0.0", "*BACKWARD EULER"};
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n"
                            "*CONTROLS, PW, MODIFY\n 1e-9, 1e-10, 1e-9, 1e-12, 1e-12\n";
  for (const family& f : families)
    for (const bool sealed : {false, true}) {
      // The u-p-U water leaves through a top whose water displacement is free: only fed there.
      if (sealed && f.water_displacements) continue;
      for (const char* integrator : integrators) {
        const std::string name = std::string(f.type) + (sealed ? " sealed " : " fed ") + integrator;
        SCOPED_TRACE(name);
        const lattice3 n{1, 10, 0};
        const mesh_ty m = build_block(f.topo, f.type, n, box_placement(n, {1.0, height, 0.0}));
        const double p0 = f.unsaturated ? 50.0 : 0.0;
        std::string material = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                               "*MECHANICAL=LINEAR_ELASTICITY\n " +
                               num(young_soft) + ", 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
                               "\n*DYNAMICVISCOSITY\n " + num(water_viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " +
                               num(mobility_permeability) + "\n";
        if (f.unsaturated)
          material += "*HYDRAULIC=VANGENUCHTEN\n 0.1, 2.0\n*JACOBIAN=ANALYTICAL\n"
                      "*INITIAL CONDITIONS, TYPE=POREWATERPRESSURE\n ALL, 0.0, 50.0, 1.0, 50.0\n"
                      "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, 50.0, 50.0, 50.0\n";
        material += "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) + "\n";
        const face_load_text top = face_pressure(m, side::ymax, "TOP", top_load, "INSTANT");
        const std::string load = sealed ? top.loads : "*DSLOAD, INSTANT\n FEED, FLOW-W, " + num(-inflow) + "\n";
        const std::string deck =
            "** A column with mobile water in dynamic increments\n" + m.deck_text() +
            face_surface(m, side::ymax, "FEED") + top.sets + material + "*STEP, NAME=FILL, INC=1000\n*DYNAMIC\n " +
            num(dt) + ", " + num(duration) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + integrator + "\n" + tight +
            "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n" +
            (f.water_displacements ? " ALL, W1, 0.0\n YMIN, W2, 0.0\n" : "") + load +
            "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
        std::string job = "mobile_column_" + name;
        for (char& ch : job)
          if (ch == '-' || ch == ' ' || ch == ',' || ch == '=' || ch == '*' || ch == '.') ch = '_';
        const fs::path dir = scratch_directory(job);
        const run_result r = run_deck(dir, job, deck);
        ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
        const vtu_file v = last_result(dir, job);
        // The top's settlement and the pressure of the corner rows (the pressure is linear between
        // them), per unit of the column's width.
        double top_u = 0.0;
        int top_nodes = 0;
        std::vector<double> row_p(11, 0.0);
        std::vector<int> row_n(11, 0);
        for (int p = 0; p < v.n_points; ++p) {
          const point3& x = m.nodes[static_cast<std::size_t>(p)];
          if (std::abs(x[1] - height) < 1e-9) {
            top_u += v.point("Displacement").at(static_cast<std::size_t>(p), 1);
            ++top_nodes;
          }
          const double row = x[1] * 10.0;
          const bool corner = std::abs(x[0]) < 1e-9 || std::abs(x[0] - 1.0) < 1e-9;
          if (corner && std::abs(row - std::round(row)) < 1e-6) {
            const auto k = static_cast<std::size_t>(std::lround(row));
            row_p[k] += v.point("Pore water pressure").at(static_cast<std::size_t>(p)) - p0;
            ++row_n[k];
          }
        }
        ASSERT_GT(top_nodes, 0);
        double compressed = 0.0;
        for (std::size_t k = 0; k + 1 < row_p.size(); ++k)
          compressed += 0.5 * (row_p[k] / row_n[k] + row_p[k + 1] / row_n[k + 1]) * 0.1 * n0 / bulk_water;
        const double volume = top_u / top_nodes, held = volume + compressed;
        if (sealed) {
          EXPECT_NEAR(held / volume, 0.0, 1e-4) << "settlement " << volume;
          continue;
        }
        const double ratio = held / (inflow * duration);
        // The u-p-U face flux stores 4e-4 more than its inflow at every alpha and in backward Euler
        // alike (its porosity is the increment's start); the alpha adds nothing to that.
        EXPECT_NEAR(ratio, 1.0, f.water_displacements ? 1e-3 : 1e-4);
      }
    }
}

TEST(SaturatedUp, CamClayPatchWithoutItsBaseSupportStopsAtTheFirstFactorisation) {
  // An undrained Cam-clay patch of 2 x 2 x 2 u-p elements held on its symmetry planes, whose
  // base support holds nothing: the base set is empty, or the support line names a degree of
  // freedom the nodes lack (an air pressure). The geostatic step stops at its first factorisation naming a free
  // vertical displacement, with one thread and with eight.
  const lattice3 n{2, 2, 2};
  const mesh_ty m = build_block(topology::hex8, "U8P8-SAT-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
  const std::string material =
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY, PHASES=2\n*MECHANICAL=MCC\n"
      " 0.3, 0.01, 0.05, 0.5236, 0.\n*DENSITY\n 2.0, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n " +
      num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n 1e-12\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n"
      "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
      "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, 150.\n";
  const struct {
    const char* job;
    std::string sets, base, warning;
  } cases[] = {
      {"floating_empty_set", "*NSET, NSET=BASE\n", " BASE, U3, 0.0\n", "The node set BASE chosen to apply the boundary"},
      {"floating_absent_dof", "", " ZMIN, PA, 0.0\n", "The degree of freedom PA applied as a boundary condition"},
  };
  for (const auto& c : cases) {
    const std::string bc = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n" + c.base;
    const std::string deck = m.deck_text() + c.sets + material + "*STEP, NAME=GEO\n*GEOSTATIC\n" + bc +
                             " ALL, PW, 0.0\n*END STEP\n*STEP, NAME=LOAD, INC=1000\n*TRANSIENT\n 0.1, 1.0, 1e-6, 0.1\n" +
                             bc + "*CLOAD, RAMP\n ZMAX, 3, -5.0\n*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string(c.job) + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = scratch_directory(job);
      const run_result r = run_deck(dir, job, deck, ncpus);
      EXPECT_EQ(r.status, 1);
      const std::string log = joined_log(dir / (job + ".log"));
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
      EXPECT_TRUE(std::regex_search(log, std::regex("The system matrix is singular, the model is not restrained: "
                                                    "node [0-9]+, U3")))
          << log;
    }
  }
}

// A column under gravity that carries no effective weight (grains as dense as the water), with
// the hydrostatic pressure from the start: the excess over hydrostatic is Terzaghi's. The
// stabilised equal-order elements scale the flow term of their pressure stabilisation by the
// weight of the water. The vertical axis is y in 2D, z in 3D; `cells` along it, the
// cross-section `width` wide.
struct gravity_column {
  mesh_ty mesh;
  fs::path dir;
  std::string log;
  std::vector<std::pair<double, std::string>> frames;
  int vertical = 1;
};

gravity_column run_gravity_column(const std::string& job, topology topo, const std::string& type, int cells,
                                  double width, const std::string& extra_material = "", bool must_run = true) {
  const bool three_d = topology_dimension(topo) == 3;
  const int vertical = three_d ? 2 : 1;
  const lattice3 n = three_d ? lattice3{1, 1, cells} : lattice3{1, cells, 0};
  const point3 size = three_d ? point3{width, width, height} : point3{width, height, 0.0};
  gravity_column c{build_block(topo, type, n, box_placement(n, size)), {}, {}, {}, vertical};
  const std::string bottom = three_d ? "ZMIN" : "YMIN", top = three_d ? "ZMAX" : "YMAX";
  const face_load_text load_text = face_pressure(c.mesh, three_d ? side::zmax : side::ymax, "TOP", load, "INSTANT");
  const std::string fixed = std::string("*BOUNDARY\n ALL, U1, 0.0\n") + (three_d ? " ALL, U2, 0.0\n" : "") + " " +
                            bottom + ", U" + std::to_string(vertical + 1) + ", 0.0\n " + top + ", PW, 0.0\n" +
                            "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) +
                            (three_d ? ", 0., 0., -1.\n" : ", 0., -1., 0.\n") + load_text.loads + pressure_output;
  const std::string material = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                               "*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", 0.0\n*DENSITY\n 1.0, 1.0\n"
                               "*BULKMODULUS\n 1.0e9\n*DYNAMICVISCOSITY\n " + num(viscosity) +
                               "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n" + extra_material +
                               "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
                               "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " +
                               num(gravity * height) + ", " + num(height) + ", 0.\n";
  const double dt = 5.0e-4;  // Tv steps of 0.005
  const std::string deck = "** Consolidation of a column under gravity\n" + c.mesh.deck_text() + load_text.sets +
                           material + "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n" +
                           fixed + "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=1000\n*TRANSIENT\n " + num(dt) +
                           ", " + num(height * height / cv) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + fixed +
                           "*END STEP\n";
  c.dir = scratch_directory(job);
  const run_result r = run_deck(c.dir, job, deck);
  c.log = slurp(c.dir / (job + ".log"));
  if (must_run) {
    EXPECT_EQ(r.status, 0) << r.screen << c.log;
  }
  if (r.status == 0) c.frames = read_pvd(c.dir / (job + ".pvd"));
  return c;
}

// Excess pore pressure over hydrostatic of every node: (height, excess).
std::vector<std::pair<double, double>> excess_pressures(const gravity_column& c, const vtu_file& v) {
  std::vector<std::pair<double, double>> out;
  for (int p = 0; p < v.n_points; ++p) {
    const double z = c.mesh.nodes[static_cast<std::size_t>(p)][static_cast<std::size_t>(c.vertical)];
    out.emplace_back(z, v.point("Pore water pressure").at(static_cast<std::size_t>(p)) - gravity * (height - z));
  }
  return out;
}

double mean_excess_at(const std::vector<std::pair<double, double>>& ex, double z) {
  double sum = 0.0;
  int count = 0;
  for (const auto& [y, e] : ex)
    if (std::abs(y - z) < 1e-9) sum += e, ++count;
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

TEST(SaturatedUp, TerzaghiOnSquareAndElongatedElementsOfEveryFamily) {
  // Every family, 2D and 3D, on ten square cells over the drainage length and on forty cells of
  // aspect 40:1 (flat, the long side across the flow): right after the sudden load the excess
  // pressure at the closed base carries the load (B = 1), and at Tv = 0.05, 0.2, 0.5 and 1 the
  // excess at mid-depth and at the base follows the series solution, all within 2 % of the load.
  const std::string hourglass = "*HOURGLASS, STIFFNESS=100.0\n";
  const struct {
    const char* type;
    topology topo;
    std::string extra;
  } families[] = {
      {"U8P4-SAT", topology::quad8, ""},
      {"U4P4-SAT-MINI", topology::quad4, ""},
      {"U4P4-SAT-STAB-RED", topology::quad4, hourglass},
      {"U3P3-SAT-STAB", topology::tri3, ""},
      {"U20P8-SAT", topology::hex20, ""},
      {"U8P8-SAT-3D-STAB-RED", topology::hex8, hourglass},
  };
  for (const auto& f : families)
    for (const bool elongated : {false, true}) {
      const std::string tag = std::string(f.type) + (elongated ? ", 40:1" : ", square");
      SCOPED_TRACE(tag);
      std::string job = std::string("gravity_") + f.type + (elongated ? "_long" : "_square");
      std::replace(job.begin(), job.end(), '-', '_');
      const gravity_column c =
          run_gravity_column(job, f.topo, f.type, elongated ? 40 : 10, elongated ? 1.0 : 0.1, f.extra);
      ASSERT_GE(c.frames.size(), 3u);
      const auto undrained = excess_pressures(c, read_vtu(c.dir / c.frames[1].second));
      EXPECT_NEAR(mean_excess_at(undrained, 0.0), load, 0.02 * load) << "B";
      const double t0 = c.frames[1].first;
      for (double tv : {0.05, 0.2, 0.5, 1.0}) {
        const double t = t0 + tv * height * height / cv;
        const auto fr = std::min_element(c.frames.begin(), c.frames.end(), [t](const auto& a, const auto& b) {
          return std::abs(a.first - t) < std::abs(b.first - t);
        });
        ASSERT_NEAR(fr->first, t, 1e-6) << "no result at Tv = " << tv;
        const auto ex = excess_pressures(c, read_vtu(c.dir / fr->second));
        for (const double depth : {0.5, 1.0})
          EXPECT_NEAR(mean_excess_at(ex, height - depth), load * terzaghi_pressure_ratio(depth, tv), 0.02 * load)
              << "Tv = " << tv << ", depth " << depth;
      }
    }
}

TEST(SaturatedUp, StabilisedEqualOrderColumnHasAMonotonePressureAfterLoading) {
  // Right after an undrained loading, equal-order pressures without stabilisation oscillate
  // next to the drained top; the stabilised elements give a profile that rises monotonically
  // with depth from the drained top and stays within the load.
  const gravity_column c =
      run_gravity_column("stab_column_u4p4", topology::quad4, "U4P4-SAT-STAB-RED", 10, 0.1,
                         "*HOURGLASS, STIFFNESS=100.0\n");
  ASSERT_GE(c.frames.size(), 3u);
  for (std::size_t f : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(f);
    const auto ex = excess_pressures(c, read_vtu(c.dir / c.frames[f].second));
    double above = mean_excess_at(ex, height);
    EXPECT_NEAR(above, 0.0, 1e-9 * load);
    for (int k = 9; k >= 0; --k) {
      const double p = mean_excess_at(ex, height * k / 10.0);
      EXPECT_GE(p, above - 1e-6 * load) << "y = " << height * k / 10.0;
      EXPECT_LE(p, 1.02 * load);
      above = p;
    }
    EXPECT_GT(above, 0.5 * load);  // the base still carries most of the load
  }
}

TEST(SaturatedUp, UnstabilisedEqualOrderTypesWarnOnceNamingTheStabilisedOne) {
  // Without stabilisation the equal-order pressures oscillate next to the drained top after
  // the sudden load; the log says so once and names the type to use. The one-point MINI type
  // counts among them: its bubble has no gradient at the centre, its only integration point, and
  // below the drained top its pressures alternate from row to row of nodes between almost none
  // and almost twice the load.
  struct warned_case {
    const char* type;
    bool checks_the_oscillation;
  };
  for (const warned_case& w : {warned_case{"U4P4-SAT", false}, warned_case{"U4P4-SAT-MINI-RED", true}}) {
    SCOPED_TRACE(w.type);
    std::string job = std::string("gravity_") + w.type;
    std::replace(job.begin(), job.end(), '-', '_');
    // The one-point type also has hourglass control, which this column holds by itself.
    const gravity_column c = run_gravity_column(job, topology::quad4, w.type, 10, 0.1,
                                                w.checks_the_oscillation ? "*HOURGLASS, STIFFNESS=100.0\n" : "");
    std::size_t count = 0;
    for (std::size_t at = c.log.find("-> WARNING:"); at != std::string::npos; at = c.log.find("-> WARNING:", at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << c.log;
    std::string flat = c.log;  // the log breaks long lines with "-" and a line end
    for (std::size_t at = flat.find("-\n"); at != std::string::npos; at = flat.find("-\n"))
      flat.erase(at, flat.find_first_not_of(' ', at + 2) - at);
    EXPECT_NE(flat.find("Use the stabilised type U4P4-SAT-STAB-RED."), std::string::npos) << c.log;
    if (!w.checks_the_oscillation) continue;
    // The pressures at the end of the loading step (frame 1; frame 0 is the initial state).
    ASSERT_GE(c.frames.size(), 2u);
    double lowest = load, highest = 0.0;
    for (const auto& [height_of_node, p] : excess_pressures(c, read_vtu(c.dir / c.frames[1].second)))
      if (height_of_node < height - 1e-9) lowest = std::min(lowest, p), highest = std::max(highest, p);
    EXPECT_LT(lowest, 0.1 * load);
    EXPECT_GT(highest, 1.9 * load);
  }
}

TEST(SaturatedUp, OnePointTypesWithoutHourglassControlWarnOnceNamingTheKeyword) {
  // The one-point stabilised types take their hourglass stiffness from *HOURGLASS alone; without
  // it the log says so once, naming the keyword, whatever becomes of the run (the 3D column is
  // singular); with it the log is silent about it.
  const std::string hourglass = "*HOURGLASS, STIFFNESS=100.0\n";
  for (const auto& [type, topo] : {std::pair<const char*, topology>{"U4P4-SAT-STAB-RED", topology::quad4},
                                   std::pair<const char*, topology>{"U8P8-SAT-3D-STAB-RED", topology::hex8}}) {
    for (const bool controlled : {false, true}) {
      SCOPED_TRACE(std::string(type) + (controlled ? " with *HOURGLASS" : " without *HOURGLASS"));
      std::string job = std::string("hourglass_") + type + (controlled ? "_controlled" : "");
      std::replace(job.begin(), job.end(), '-', '_');
      const gravity_column c = run_gravity_column(job, topo, type, 10, 0.1, controlled ? hourglass : "", false);
      const std::string log = joined_log(c.dir / (job + ".log"));
      const std::string warning = std::string("The elements of type ") + type +
                                  " with material SOIL have one integration point and no hourglass control";
      const std::size_t at = log.find(warning);
      if (controlled) {
        EXPECT_EQ(at, std::string::npos) << log;
        EXPECT_FALSE(c.frames.empty());
        continue;
      }
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "once";
      EXPECT_NE(log.find("Give the material *HOURGLASS with STIFFNESS= or SCALING=.", at), std::string::npos) << log;
      // The 3D column (sides held, base fixed) keeps one hourglass mode per layer in U3: its stop
      // names that mode, not a model without supports.
      if (topo == topology::hex8) {
        EXPECT_NE(log.find(std::string("U3 moves in an hourglass mode of the elements of type ") + type +
                           " with material SOIL, which have one integration point and no hourglass control."),
                  std::string::npos)
            << log;
      }
    }
  }
}

TEST(SaturatedUp, OnePointEqualOrderUndrainedColumnNeedsThePressureHourglassValue) {
  // An undrained column of one-point equal-order elements with no pore-pressure condition, a
  // sudden load on its top: the pressure's hourglass mode is invisible at the element centre.
  // With one *HOURGLASS value the run stops naming that mode and the keyword (not a model without
  // supports); with a second value the water carries the load, uniformly.
  const mesh_ty m = build_block(topology::quad4, "U4P4-SAT-STAB-RED", {1, 10, 0}, box_placement({1, 10, 0}, {0.1, height, 0.0}));
  const face_load_text top = face_pressure(m, side::ymax, "TOP", load, "INSTANT");
  for (const std::string& values : std::vector<std::string>{"0.05", "0.05, 0.1"}) {
    const bool controlled = values.find(',') != std::string::npos;
    const std::string job = controlled ? "undrained_stab_red_controlled" : "undrained_stab_red";
    SCOPED_TRACE(job);
    const std::string deck = m.deck_text() + top.sets + saturated_soil(0.0, 1.0e9, "*HOURGLASS, SCALING=" + values + "\n") +
                             "*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n"
                             "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n" + top.loads + pressure_output + "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    const std::string log = joined_log(dir / (job + ".log"));
    if (!controlled) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(log.find("moves in a pressure hourglass mode of the elements of type U4P4-SAT-STAB-RED with material SOIL"),
                std::string::npos) << log;
      EXPECT_NE(log.find("*HOURGLASS a second value"), std::string::npos) << log;
      EXPECT_EQ(log.find("not restrained"), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(r.status, 0) << log;
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), load, 0.01 * load) << p;
  }
}

TEST(SaturatedUp, MiniTrianglesPassThePatchTestPlaneAndAxisymmetric) {
  // A drained block of MINI triangles (pressure held at 0) whose boundary nodes follow u_x = a x,
  // u_y = b y: every element carries the exact constant stress, on the plane and in axisymmetry
  // (x the radius, the block reaching the axis, where the hoop strain is a as well). The bubble
  // of the axisymmetric type must stay unloaded by this stress for it to hold.
  constexpr double a = 1.0e-3, b = -2.0e-3, nu = 0.25;
  const double lambda = young * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)), shear = young / (2.0 * (1.0 + nu));
  for (const bool axisymmetric : {false, true}) {
    const std::string type = axisymmetric ? "U3P3-SAT-MINI-AX" : "U3P3-SAT-MINI";
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(topology::tri3, type, {2, 2, 0}, box_placement({2, 2, 0}, {1.0, 1.0, 0.0}));
    std::string sets, bcs = "*BOUNDARY\n ALL, PW, 0.0\n";
    for (std::size_t p = 0; p < m.nodes.size(); ++p) {
      const lattice3& l = m.lattice[p];
      if (l[0] != 0 && l[0] != m.last[0] && l[1] != 0 && l[1] != m.last[1]) continue;
      const std::string name = "EDGE" + std::to_string(p + 1);
      sets += set_text("NSET", name, {static_cast<int>(p)});
      bcs += " " + name + ", U1, " + num(a * m.nodes[p][0]) + "\n " + name + ", U2, " + num(b * m.nodes[p][1]) + "\n";
    }
    const std::string job = axisymmetric ? "patch_mini_ax" : "patch_mini";
    const std::string deck = m.deck_text() + sets + saturated_soil(nu, 1.0e9) +
                             "*STEP, NAME=PATCH\n*TRANSIENT\n 1.0, 1.0, 0.1, 1.0\n" + bcs +
                             "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, S\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    const vtu_file v = last_result(dir, job);
    const double hoop = axisymmetric ? a : 0.0, trace = a + b + hoop;
    const double exact[4] = {lambda * trace + 2.0 * shear * a, lambda * trace + 2.0 * shear * b,
                             lambda * trace + 2.0 * shear * hoop, 0.0};
    static const char* names[4] = {"Stress 11", "Stress 22", "Stress 33", "Stress 12"};
    for (int k = 0; k < 4; ++k) {
      const vtk_array& cells = v.cell(names[k]);
      for (int e = 0; e < v.n_cells; ++e) EXPECT_NEAR(cells.at(static_cast<std::size_t>(e)), exact[k], 1e-6 * std::abs(exact[1])) << names[k] << " element " << e + 1;
      const vtk_array& nodes = v.point(names[k]);
      for (int p = 0; p < v.n_points; ++p) EXPECT_NEAR(nodes.at(static_cast<std::size_t>(p)), exact[k], 1e-6 * std::abs(exact[1])) << names[k] << " node " << p + 1;
    }
  }
}

TEST(SaturatedUp, MiniTypesHoldAPrescribedUniformStrainFromTheFirstIncrement) {
  // Every node of a drained MINI element follows u_x = a x, u_y = b y (u_z = b z in 3D), in two
  // steps of one increment each (a, b, then twice as much): each step's single increment must
  // give the exact uniform stress at the points and the nodes, with the bubble balanced inside
  // the element although nothing forces a second evaluation.
  constexpr double a = 1.0e-3, b = -2.0e-3, nu = 0.25;
  const double lambda = young * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)), shear = young / (2.0 * (1.0 + nu));
  const struct {
    const char* type;
    topology topo;
  } cases[] = {{"U3P3-SAT-MINI", topology::tri3},         {"U3P3-SAT-MINI-AX", topology::tri3},
               {"U4P4-SAT-MINI", topology::quad4},        {"U4P4-SAT-MINI-AX", topology::quad4},
               {"U4P4-SAT-MINI-RED", topology::quad4},    {"U4P4-SAT-MINI-AX-RED", topology::quad4},
               {"U4P4-SAT-3D-MINI", topology::tet4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const bool three_d = topology_dimension(k.topo) == 3, axisymmetric = std::string(k.type).find("-AX") != std::string::npos;
    const lattice3 n{1, 1, three_d ? 1 : 0};
    const mesh_ty m = build_block(k.topo, k.type, n, box_placement(n, {1.0, 1.0, 1.0}));
    std::string sets, steps;
    for (std::size_t p = 0; p < m.nodes.size(); ++p) sets += set_text("NSET", "N" + std::to_string(p + 1), {static_cast<int>(p)});
    for (const double factor : {1.0, 2.0}) {
      std::string bcs = "*BOUNDARY\n ALL, PW, 0.0\n";
      for (std::size_t p = 0; p < m.nodes.size(); ++p) {
        const std::string name = " N" + std::to_string(p + 1);
        bcs += name + ", U1, " + num(factor * a * m.nodes[p][0]) + "\n" + name + ", U2, " + num(factor * b * m.nodes[p][1]) + "\n";
        if (three_d) bcs += name + ", U3, " + num(factor * b * m.nodes[p][2]) + "\n";
      }
      steps += "*STEP, NAME=STEP" + std::to_string(static_cast<int>(factor)) + ", INC=1\n*TRANSIENT\n 1.0, 1.0, 1.0, 1.0\n" +
               bcs + "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n S\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n";
    }
    const std::string job = std::string("first_increment_") + k.type;
    const fs::path dir = run_deck_or_throw(job, m.deck_text() + sets + saturated_soil(nu, 1.0e9) + steps);
    for (const double factor : {1.0, 2.0}) {
      const vtu_file v = result_at(dir, job, factor);
      const double e1 = factor * a, e2 = factor * b, e3 = three_d ? factor * b : axisymmetric ? factor * a : 0.0;
      const double trace = e1 + e2 + e3;
      const std::vector<std::pair<const char*, double>> exact{{"Stress 11", lambda * trace + 2.0 * shear * e1},
                                                              {"Stress 22", lambda * trace + 2.0 * shear * e2},
                                                              {"Stress 33", lambda * trace + 2.0 * shear * e3},
                                                              {"Stress 12", 0.0}};
      const double tol = 1e-6 * std::abs(lambda * trace + 2.0 * shear * e2);
      for (const auto& [name, value] : exact) {
        for (int e = 0; e < v.n_cells; ++e) EXPECT_NEAR(v.cell(name).at(static_cast<std::size_t>(e)), value, tol) << name << " element " << e + 1 << " time " << factor;
        for (int p = 0; p < v.n_points; ++p) EXPECT_NEAR(v.point(name).at(static_cast<std::size_t>(p)), value, tol) << name << " node " << p + 1 << " time " << factor;
      }
    }
  }
}

TEST(SaturatedUp, MiniTypesCarryTheHighPermeabilityWaveAtTheUpSpeed) {
  // A load applied at once on the drained top of a very permeable column (no gravity): the pore
  // water follows the skeleton's acceleration through Darcy's law, the pressure gradient behind
  // the front vanishes, and the front runs at c = sqrt(M / (rho - rho_w)) with the effective
  // stress -q behind it. Its arrival (the element stress passing -q / 2) at 1 m below the top
  // (within 6 %) and its travel on to 3 m (within 3 %) must follow c for every MINI type, as for
  // the equal-order reference; the
  // bubble's acceleration must enter the water's flow as the corners' do.
  constexpr double column = 4.0, e_void = 0.6, rho_s = 2.65, rho_w = 1.0, modulus = 1.0e5, q = 10.0, dt = 5.0e-5;
  const double n = e_void / (1.0 + e_void), rho = (1.0 - n) * rho_s + n * rho_w;
  const double c = std::sqrt(modulus / (rho - rho_w));
  const struct {
    const char* type;
    topology topo;
  } cases[] = {{"U4P4-SAT", topology::quad4},
               {"U4P4-SAT-MINI", topology::quad4},
               {"U3P3-SAT-MINI", topology::tri3},
               {"U3P3-SAT-MINI-AX", topology::tri3},
               {"U4P4-SAT-3D-MINI", topology::tet4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const bool three_d = topology_dimension(k.topo) == 3;
    const lattice3 lat = three_d ? lattice3{1, 1, 40} : lattice3{1, 40, 0};
    const mesh_ty m = build_block(k.topo, k.type, lat,
                                  box_placement(lat, three_d ? point3{0.1, 0.1, column} : point3{0.1, column, 0.0}));
    const std::size_t vertical = three_d ? 2 : 1;
    const face_load_text top = face_pressure(m, three_d ? side::zmax : side::ymax, "TOP", q, "INSTANT");
    const std::string deck =
        m.deck_text() + top.sets +
        "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
        num(modulus) + ", 0.0\n*DENSITY\n " + num(rho_s) + ", " + num(rho_w) +
        "\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-3\n"
        "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e_void) + "\n*STEP, NAME=WAVE, INC=1000\n*DYNAMIC\n " + num(dt) +
        ", 0.0105, " + num(dt) + ", " + num(dt) + "\n*HHT, ALPHA=-0.1\n*BOUNDARY\n ALL, U1, 0.0\n" +
        (three_d ? " ALL, U2, 0.0\n ZMIN, U3, 0.0\n ZMAX, PW, 0.0\n" : " YMIN, U2, 0.0\n YMAX, PW, 0.0\n") + top.loads +
        "*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n";
    std::string job = std::string("permeable_wave_") + k.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::string stress = three_d ? "Stress 33" : "Stress 22";
    std::vector<double> arrivals;
    for (const double depth : {1.0, 3.0}) {
      // Mean vertical stress of the elements whose centroid lies within a cell of the depth.
      const double level = column - depth;
      double before_t = 0.0, before_s = 0.0, arrival = -1.0;
      for (const auto& [t, file] : read_pvd(dir / (job + ".pvd"))) {
        const vtu_file v = read_vtu(dir / file);
        double sum = 0.0;
        int count = 0;
        for (int e = 0; e < v.n_cells; ++e)
          if (std::abs(m.centroid(e)[vertical] - level) < 0.06) sum += v.cell(stress).at(static_cast<std::size_t>(e)), ++count;
        const double s_now = count > 0 ? -sum / count : 0.0;
        if (arrival < 0.0 && s_now >= 0.5 * q) arrival = before_t + (0.5 * q - before_s) / (s_now - before_s) * (t - before_t);
        before_t = t, before_s = s_now;
      }
      ASSERT_GT(arrival, 0.0) << "depth " << depth;
      arrivals.push_back(arrival);
    }
    EXPECT_NEAR(arrivals[0], 1.0 / c, 0.06 / c) << "arrival at 1 m (the front spreads as it starts)";
    EXPECT_NEAR(arrivals[1] - arrivals[0], 2.0 / c, 0.03 * 2.0 / c) << "travel from 1 m to 3 m";
  }
}

TEST(SaturatedUp, OnePointAxisymmetricColumnSettlesUniformly) {
  // A column of square one-point axisymmetric elements reaching the axis, held radially, under a
  // uniform load q at its top: once drained it settles by q H / M at every top node, the axis
  // node as the rim node. The consistent ring load gives the axis node 1/3 of an element's force
  // and the rim node 2/3; the element's forces of a uniform stress must do the same, with and
  // without hourglass control, or the difference drives the hourglass mode.
  constexpr double modulus = 1.0e3, q = 1.0, column = 10.0;
  const std::string hourglass = "*HOURGLASS, SCALING=0.05, 0.111\n";
  const std::string unsaturated = "*HYDRAULIC=VANGENUCHTEN\n 0.01, 1.5\n";
  const struct {
    const char* type;
    bool coupled;
    std::string extra;  // material lines
  } cases[] = {{"U4-SOLID-AX-RED", false, ""},
               {"U4-SOLID-AX-RED", false, "*HOURGLASS, SCALING=0.05\n"},
               {"U4-AX-RED", false, ""},
               {"U4P4-SAT-AX-RED", true, ""},
               {"U4P4-SAT-AX-RED", true, hourglass},
               {"U4P4-SAT-STAB-AX-RED", true, ""},
               {"U4P4-SAT-STAB-AX-RED", true, hourglass},
               {"U4P4-SAT-MINI-AX-RED", true, hourglass},
               {"U4P4-AX-RED", true, hourglass + unsaturated},
               {"U4P4-STAB-AX-RED", true, hourglass + unsaturated}};
  int run = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.type) + (k.extra.empty() ? "" : " with hourglass control"));
    const lattice3 n{1, 10, 0};
    const mesh_ty m = build_block(topology::quad4, k.type, n, box_placement(n, {1.0, column, 0.0}));
    const face_load_text top = face_pressure(m, side::ymax, "TOP", q, "RAMP");
    const std::string material =
        k.coupled ? "*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(modulus) +
                        ", 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
                        "*PERMEABILITY=ISOTROPIC\n 1.0e-3\n" + k.extra + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
                  : "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(modulus) + ", 0.0\n*DENSITY\n 2.0\n" +
                        k.extra;
    const std::string deck = m.deck_text() + top.sets + "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n" + material +
                             "*STEP, NAME=LOAD, INC=10\n" +
                             (k.coupled ? "*TRANSIENT\n 1000.0, 1000.0, 1.0, 1000.0\n" : "*STATIC\n 1.0, 1.0, 0.1, 1.0\n") +
                             "*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n" + (k.coupled ? " YMAX, PW, 0.0\n" : "") +
                             top.loads + "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n";
    const std::string job = "uniform_column_" + std::to_string(++run);
    const fs::path dir = run_deck_or_throw(job, deck);
    const vtu_file v = last_result(dir, job);
    const double settlement = -q * column / modulus;
    for (const int p : m.nodes_on(side::ymax))
      EXPECT_NEAR(v.point("Displacement").at(static_cast<std::size_t>(p), 1), settlement, 1e-4 * std::abs(settlement))
          << "top node at r = " << m.nodes[static_cast<std::size_t>(p)][0];
  }
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

TEST(SaturatedUp, PressuresPrescribedAtMidSideNodesAreIgnoredNamingEverySet) {
  // The mid-side nodes of a U8P4-SAT element carry no pore pressure: a PW condition on them is
  // ignored with a warning for each set that holds such nodes (the top's, and one of mid-side
  // nodes only), not only for the step's first.
  const lattice3 n{1, 2, 0};
  const mesh_ty m = build_block(topology::quad8, "U8P4-SAT", n, box_placement(n, {1.0, 2.0, 0.0}));
  std::string mids = "*NSET, NSET=MIDS\n";
  for (std::size_t p = 0; p < m.nodes.size(); ++p)
    if (std::abs(m.nodes[p][0] - 0.5) < 1e-9 && std::abs(m.nodes[p][1] - 1.0) > 0.9) mids += " " + std::to_string(p + 1) + "\n";
  const std::string deck =
      "** Pore pressures on mid-side nodes\n" + m.deck_text() + mids +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1000., 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1e-3\n*PERMEABILITY=ISOTROPIC\n"
      " 1e-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*STEP, NAME=HOLD, INC=10\n*TRANSIENT\n 1.0, 1.0, 1e-3, 1.0\n"
      "*BOUNDARY\n ALL, U1, 0.\n YMIN, U2, 0.\n YMAX, PW, 0.\n MIDS, PW, 0.\n*END STEP\n";
  const std::string job = "midside_pressure_sets";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::string log = joined_log(dir / (job + ".log"));
  for (const char* set : {"YMAX", "MIDS"})
    EXPECT_NE(log.find(std::string("The degree of freedom PW applied as a boundary condition for set ") + set +
                       " does not exist"),
              std::string::npos)
        << set << "\n" << log;
}

}  // namespace
}  // namespace radide::verify
