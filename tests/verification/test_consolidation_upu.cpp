// Terzaghi consolidation of a saturated column of u-p-U elements (solid and water displacements
// with the pore pressure) and of u-p elements, run through the program: a load q applied at once
// on the drained top of a column with a closed base, laterally confined. The excess pore pressure
// starts at the undrained value and dissipates as the series solution of one-dimensional
// consolidation says, alike for both formulations; with every boundary closed, one compression
// increment of u-p-U elements gives the storage pressure of the water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, poisson = 0.3, bulk_water = 2.2e6, viscosity = 1.0e-3, permeability = 1.0e-6;
constexpr double e0 = 1.0, height = 1.0, load = 10.0;

std::string soil() {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
         "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
         "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) + "\n";
}

// The pore pressures of the column at the ends of its steps, node by node.
struct column_pressures {
  mesh_ty mesh;
  std::vector<std::vector<double>> at_tv;
};

// The column consolidating in one step per time factor, with elements of the given type (upu:
// with the water displacements W1, W2, held as the solid's).
column_pressures consolidate_column(const std::string& type, bool upu, const std::string& job,
                                    const std::vector<double>& tvs, double cv) {
  const lattice3 lat{1, 10, 0};
  column_pressures c{build_block(topology::quad8, type, lat, box_placement(lat, {0.1, height, 0.0})), {}};
  const std::string fixed = std::string("*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n") +
                            (upu ? " ALL, W1, 0.0\n YMIN, W2, 0.0\n" : "") + "*DSLOAD, INSTANT\n TOP, P, " +
                            num(load) + "\n";
  const std::string output = std::string("*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW") +
                             (upu ? ", UW\n" : "\n");
  std::string deck = "** Terzaghi consolidation, " + type + " elements\n" + c.mesh.deck_text() +
                     "*SURFACE, NAME=TOP, TYPE=NODE\n YMAX\n" + soil();
  // One step per time factor, each ending at its time; 20 increments each.
  double t_prev = 0.0;
  for (std::size_t k = 0; k < tvs.size(); ++k) {
    const double t = tvs[k] * height * height / cv, period = t - t_prev, dt = period / 20.0;
    deck += "*STEP, NAME=CONSOLIDATION" + std::to_string(k + 1) + ", INC=1000\n*TRANSIENT\n " + num(dt) + ", " +
            num(period) + ", " + num(dt) + ", " + num(dt) + "\n" + fixed + output + "*END STEP\n";
    t_prev = t;
  }
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  if (r.status != 0) return c;
  const auto frames = read_pvd(dir / (job + ".pvd"));
  // The last frame of every step.
  for (std::size_t k = 1; k <= tvs.size(); ++k) {
    const std::string tag = job + "-" + std::to_string(k) + "-";
    std::string file;
    for (const auto& f : frames)
      if (f.second.find(tag) != std::string::npos) file = f.second;
    EXPECT_FALSE(file.empty()) << "step " << k;
    if (file.empty()) return c;
    c.at_tv.push_back(read_vtu(dir / file).point("Pore water pressure").values);
  }
  return c;
}

TEST(ConsolidationUPU, TerzaghiColumnOfUpAndUpUElementsMatchesTheSeriesSolution) {
  // The same column, material, load and time steps with saturated u-p elements (U8P4-SAT) and
  // u-p-U elements (U8P4U8-SAT). Each matches the series solution at mid-depth within 3 % of the
  // load: ten quadratic elements over the drainage length and 20 backward-Euler increments per
  // step, whose lag grows with the increment (at Tv = 0.5 it alone is 0.6 % of q at the base).
  // Quasi-static, the u-p-U balances reduce to the u-p ones (the drag n mu_w / k (v_w - v_s) is
  // Darcy's law) and both advance in time by backward Euler, so the two columns agree at every
  // node within 1 % of the load (0.4 % measured, at Tv = 0.05 where the pressure front is
  // steep). Each step starts from a zero increment at rest: had it kept the rates of the step
  // before, the u-p column would lose its first increment's consolidation in every step and
  // fall 2 % of q behind at the closed base.
  const double n = e0 / (1.0 + e0);
  const double constrained = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
  const double storage = n / bulk_water + 1.0 / constrained;
  const double cv = permeability / viscosity / storage;
  const double p0 = load / constrained / storage;  // undrained share of the load carried by the water
  const std::vector<double> tvs{0.05, 0.2, 0.5};

  const column_pressures up = consolidate_column("U8P4-SAT", false, "terzaghi_up", tvs, cv);
  const column_pressures upu = consolidate_column("U8P4U8-SAT", true, "terzaghi_upu", tvs, cv);
  ASSERT_EQ(up.at_tv.size(), tvs.size());
  ASSERT_EQ(upu.at_tv.size(), tvs.size());
  int mid = -1;
  for (int p = 0; p < static_cast<int>(up.mesh.nodes.size()); ++p)
    if (std::abs(up.mesh.nodes[static_cast<std::size_t>(p)][1] - 0.5 * height) < 1e-9 &&
        up.mesh.nodes[static_cast<std::size_t>(p)][0] == 0.0)
      mid = p;
  ASSERT_GE(mid, 0);
  for (std::size_t k = 0; k < tvs.size(); ++k) {
    SCOPED_TRACE("Tv = " + std::to_string(tvs[k]));
    const double expected = p0 * terzaghi_pressure_ratio(0.5, tvs[k]);
    const auto m = static_cast<std::size_t>(mid);
    EXPECT_NEAR(up.at_tv[k].at(m), expected, 0.03 * load) << "u-p";
    EXPECT_NEAR(upu.at_tv[k].at(m), expected, 0.03 * load) << "u-p-U";
    ASSERT_EQ(up.at_tv[k].size(), upu.at_tv[k].size());
    for (std::size_t p = 0; p < up.at_tv[k].size(); ++p)
      EXPECT_NEAR(upu.at_tv[k][p], up.at_tv[k][p], 0.01 * load) << "node " << p + 1;
  }
}

// Terzaghi's degree of consolidation (settlement over its final value, the undrained share
// excluded) at the time factor tv.
double terzaghi_degree(double tv) {
  double rest = 0.0;
  for (int m = 0; m < 200; ++m) {
    const double M = std::numbers::pi * (2 * m + 1) / 2.0;
    rest += 2.0 / (M * M) * std::exp(-M * M * tv);
  }
  return 1.0 - rest;
}

TEST(ConsolidationUPU, AxisymmetricTriangleColumnConvergesAtSecondOrder) {
  // A cylinder of radius 0.1 reaching the axis, of U6P3U6-SAT-AX triangles, loaded at once on
  // its drained top, closed at the base and at the rim, the water free to move sideways inside:
  // at Tv = 0.2 its degree of consolidation (from the top settlement) and its pore pressures
  // follow the closed form at h = H / 10 and H / 20 alike. The radius of the ring volume makes
  // the pressure's work on the water cubic on a 6-node triangle: a rule of degree 2 pushes the
  // water sideways and the column drains too fast, 2.2 % ahead at h = H / 10 and 1.3 % at
  // H / 20 (first order). 50 backward-Euler increments keep the time error at 0.1 %.
  const double n = e0 / (1.0 + e0);
  const double constrained = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
  const double storage = n / bulk_water + 1.0 / constrained;
  const double cv = permeability / viscosity / storage;
  const double p0 = load / constrained / storage;
  const double final_settlement = load * height / constrained, undrained = final_settlement * (1.0 - p0 / load);
  const double tv = 0.2, duration = tv * height * height / cv, dt = duration / 50.0;
  std::vector<double> degrees;
  for (const int cells : {10, 20}) {
    SCOPED_TRACE(std::to_string(cells) + " cells");
    const lattice3 lat{1, cells, 0};
    const mesh_ty m = build_block(topology::tri6, "U6P3U6-SAT-AX", lat, box_placement(lat, {0.1, height, 0.0}));
    const face_load_text top = face_pressure(m, side::ymax, "TOP", load, "INSTANT");
    const std::string deck = "** Terzaghi consolidation of an axisymmetric column\n" + m.deck_text() + top.sets +
                             soil() + "*STEP, NAME=CONSOLIDATION, INC=1000\n*TRANSIENT\n " + num(dt) + ", " +
                             num(duration) + ", " + num(dt) + ", " + num(dt) +
                             "\n*BOUNDARY\n ALL, U1, 0.0\n XMIN, W1, 0.0\n XMAX, W1, 0.0\n YMIN, U2, 0.0\n"
                             " YMIN, W2, 0.0\n YMAX, PW, 0.0\n" + top.loads +
                             "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
    const std::string job = "terzaghi_u6p3u6_ax_" + std::to_string(cells);
    const fs::path dir = run_deck_or_throw(job, deck);
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      const double z = m.nodes[k][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(k), p0 * terzaghi_pressure_ratio((height - z) / height, tv),
                  0.005 * load)
          << "node at r = " << m.nodes[k][0] << ", z = " << z;
    }
    double degree = 0.0;
    const std::vector<int> top_nodes = m.nodes_on(side::ymax);
    for (const int p : top_nodes)
      degree += (-v.point("Displacement").at(static_cast<std::size_t>(p), 1) - undrained) /
                (final_settlement - undrained) / static_cast<double>(top_nodes.size());
    EXPECT_NEAR(degree, terzaghi_degree(tv), 0.003);
    degrees.push_back(degree);
  }
  ASSERT_EQ(degrees.size(), 2U);
  EXPECT_NEAR(degrees[1], degrees[0], 0.001) << "halving the elements moves the degree of consolidation";
}

TEST(ConsolidationUPU, HydrostaticColumnOfUpUElementsStaysAtRest) {
  // A rigid skeleton under gravity with the hydrostatic pressure from the start, the water free
  // to move inside, held at the base, the axis and the rim, the top drained: nothing moves and
  // the pressure stays hydrostatic, at rest as the closed form says, in every u-p-U family with
  // a mesh reaching the axis. A rule too weak for the ring-volume terms of the axisymmetric
  // triangle once moved the water by 7e-4 and the pressure by 5 % of its base value.
  constexpr double gravity = 10.0;
  const struct {
    const char* type;
    topology topo;
  } families[] = {{"U6P3U6-SAT-AX", topology::tri6}, {"U6P3U6-SAT", topology::tri6},
                  {"U8P4U8-SAT-AX", topology::quad8}, {"U8P4U8-SAT-AX-RED", topology::quad8},
                  {"U8P8U8-SAT-AX", topology::quad8}, {"U4P4U4-SAT-AX", topology::quad4}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.type);
    const lattice3 lat{2, 2, 0};
    const mesh_ty m = build_block(f.topo, f.type, lat, box_placement(lat, {1.0, height, 0.0}));
    const std::string deck =
        "** Hydrostatic rest of a u-p-U column\n" + m.deck_text() + soil() +
        "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " + num(gravity * height) + ", " + num(height) +
        ", 0.\n*STEP, NAME=REST, INC=10\n*TRANSIENT\n 0.01, 0.01, 0.01, 0.01\n*BOUNDARY\n ALL, U1, 0.0\n"
        " ALL, U2, 0.0\n XMIN, W1, 0.0\n XMAX, W1, 0.0\n YMIN, W2, 0.0\n YMAX, PW, 0.0\n*BODYFORCE, INSTANT\n"
        " SOIL, GRAV, " + num(gravity) + ", 0., -1., 0.\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n"
        " UW, PW\n*END STEP\n";
    std::string job = std::string("hydrostatic_") + f.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = run_deck_or_throw(job, deck);
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      EXPECT_NEAR(v.point("Pore water pressure").at(k), gravity * (height - m.nodes[k][1]), 1e-9 * gravity * height)
          << "node " << p + 1;
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(v.point("Water displacement").at(k, c), 0.0, 1e-12) << "node " << p + 1;
    }
  }
}

TEST(ConsolidationUPU, PressurePrescribedOnTheTopIsThePressureTheWaterSees) {
  // Steady seepage down a rigid column under gravity (water unit weight 10) with the pore
  // pressure prescribed at its ends, 5 on the top and 0 at the base, the water free to move
  // along the axis: the head falls uniformly from 1.5 to 0, so the pressure is 5 y / H at every
  // node and the Darcy velocity -K 1.5 / H in every element, K = k rho_w g / mu. The water
  // momentum of these elements takes a face's pressure as a load on the water: without that of
  // the prescribed value the water at the top saw no pressure and flowed as if it were 0. A face
  // that the deck loads with that pressure on the water (*DLOAD PiW) as well keeps its own load,
  // once.
  constexpr double gravity = 10.0, p_top = 5.0;
  const double flux = -permeability * gravity / viscosity * (p_top / gravity + height) / height;
  const struct {
    const char* type;
    topology topo;
  } families[] = {{"U8P4U8-SAT", topology::quad8},     {"U8P4U8-SAT-AX", topology::quad8},
                  {"U8P4U8-SAT-RED", topology::quad8}, {"U8P8U8-SAT", topology::quad8},
                  {"U4P4U4-SAT", topology::quad4},     {"U4P4U4-SAT-AX", topology::quad4},
                  {"U6P3U6-SAT", topology::tri6},      {"U20P8U20-SAT", topology::hex20},
                  {"U27P8U27-SAT", topology::hex27}};
  for (const auto& f : families)
    for (const bool face_loaded : {false, true}) {
      SCOPED_TRACE(std::string(f.type) + (face_loaded ? " with P<n>W" : ""));
      const int ndim = topology_dimension(f.topo);
      const lattice3 lat = ndim == 3 ? lattice3{1, 1, 4} : lattice3{1, 4, 0};
      const point3 size = ndim == 3 ? point3{0.5, 0.5, height} : point3{0.5, height, 0.0};
      const mesh_ty m = build_block(f.topo, f.type, lat, box_placement(lat, size));
      const std::string base = ndim == 3 ? "ZMIN" : "YMIN", top = ndim == 3 ? "ZMAX" : "YMAX";
      std::string held = "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ALL, W1, 0.0\n";
      if (ndim == 3) held += " ALL, U3, 0.0\n ALL, W2, 0.0\n";
      held += " " + base + ", PW, 0.0\n " + top + ", PW, " + num(p_top) + "\n";
      const std::string down = ndim == 3 ? ", 0., 0., -1.\n" : ", 0., -1., 0.\n";
      const std::string darcy = ndim == 3 ? "darcy_w3" : "darcy_w2";
      face_load_text water;
      if (face_loaded) {
        water = face_pressure(m, ndim == 3 ? side::zmax : side::ymax, "TOP", p_top, "INSTANT");
        // The labels P<n> of the faces' pressure made the water's, P<n>W.
        for (std::size_t at = water.loads.find(", P"); at != std::string::npos; at = water.loads.find(", P", at + 1))
          water.loads.insert(at + 4, "W");
      }
      const std::string deck = "** Seepage down a u-p-U column\n" + m.deck_text() + water.sets + soil() +
                               "*STEP, NAME=SEEPAGE, INC=100\n*TRANSIENT\n 0.1, 1., 0.1, 0.1\n" + held + water.loads +
                               "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) + down +
                               "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n " +
                               (ndim == 3 ? "DARCY_W3" : "DARCY_W2") + "\n*END STEP\n";
      std::string job = std::string("seepage_") + f.type + (face_loaded ? "_loaded" : "");
      std::replace(job.begin(), job.end(), '-', '_');
      const fs::path dir = run_deck_or_throw(job, deck);
      const vtu_file v = last_result(dir, job);
      for (int p = 0; p < v.n_points; ++p) {
        const auto k = static_cast<std::size_t>(p);
        EXPECT_NEAR(v.point("Pore water pressure").at(k), p_top * m.nodes[k][static_cast<std::size_t>(ndim - 1)] / height,
                    1e-6 * p_top)
            << "node " << p + 1;
      }
      for (int c = 0; c < v.n_cells; ++c)
        EXPECT_NEAR(v.cell(darcy).at(static_cast<std::size_t>(c)), flux, 1e-6 * std::abs(flux)) << "element " << c + 1;
    }
}

TEST(ConsolidationUPU, UndrainedOedometricIncrementGivesTheStoragePressure) {
  // Every boundary closed to flow: the top of both phases settles by delta in one increment
  // (ramped, so that the prescribed nodes move at the rate delta / t), the two phases compress
  // together by dev = -delta / H and the pore pressure rises by
  // (Kw / n) |dev|, n the porosity after the increment.
  const double delta = 1.0e-4, dev = -delta / height;
  const double e1 = e0 + (1.0 + e0) * dev, n = e1 / (1.0 + e1);
  const lattice3 lat{1, 4, 0};
  for (const char* type : {"U8P4U8-SAT", "U4P4U4-SAT"}) {
    SCOPED_TRACE(type);
    const mesh_ty m = build_block(type == std::string("U8P4U8-SAT") ? topology::quad8 : topology::quad4, type, lat,
                                  box_placement(lat, {0.25, height, 0.0}));
    const std::string deck = "** Undrained oedometer, u-p-U elements\n" + m.deck_text() + soil() +
                             "*STEP, NAME=UNDRAINED, INC=10\n*TRANSIENT\n 1.0e-3, 1.0e-3, 1.0e-6, 1.0e-3\n"
                             "*BOUNDARY\n ALL, U1, 0.0\n ALL, W1, 0.0\n YMIN, U2, 0.0\n YMIN, W2, 0.0\n"
                             "*BOUNDARY, AMPLITUDE=DEFAULT\n YMAX, U2, " + num(-delta) + "\n YMAX, W2, " + num(-delta) +
                             "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, UW, PW\n*END STEP\n";
    const std::string job = std::string("undrained_") + (type == std::string("U8P4U8-SAT") ? "u8p4u8" : "u4p4u4");
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    const double expected = bulk_water / n * std::abs(dev);
    for (int p = 0; p < v.n_points; ++p)
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), expected, 1e-6 * expected)
          << "node " << p + 1;
  }
}

// The pore pressure above the hydrostatic one (hydrostatic) averaged over the nodes at height z
// along the vertical axis; a failed expectation when no node lies there.
double mean_excess_pressure(const mesh_ty& m, const vtu_file& v, std::size_t vertical, double z, double hydrostatic) {
  double sum = 0.0;
  int count = 0;
  for (int p = 0; p < v.n_points; ++p)
    if (std::abs(m.nodes[static_cast<std::size_t>(p)][vertical] - z) < 1e-9) {
      sum += v.point("Pore water pressure").at(static_cast<std::size_t>(p)) - hydrostatic;
      ++count;
    }
  EXPECT_GT(count, 0) << "no node at height " << z;
  return count > 0 ? sum / count : 0.0;
}

TEST(ConsolidationUPU, SuddenLoadOnAColumnIsCarriedByThePoreWaterInEveryFamily) {
  // A column of ten cells under gravity, grains as dense as the water (no effective weight),
  // hydrostatic pressure from the start, drained at the top; the load applied at once in one
  // short increment is carried by the water: the excess over hydrostatic equals the load at
  // mid-depth and at the closed base, within 2 %, in every u-p-U family. Equal-order pressures
  // would otherwise alternate from node to node about the load.
  // The equal-order family once more without gravity: its pressure stabilisation then works
  // with the storage terms alone.
  const struct {
    const char* type;
    topology topo;
    double gravity;
  } families[] = {{"U4P4U4-SAT", topology::quad4, 10.0},   {"U8P4U8-SAT", topology::quad8, 10.0},
                  {"U8P8U8-SAT", topology::quad8, 10.0},   {"U6P3U6-SAT", topology::tri6, 10.0},
                  {"U20P8U20-SAT", topology::hex20, 10.0}, {"U27P8U27-SAT", topology::hex27, 10.0},
                  {"U4P4U4-SAT", topology::quad4, 0.0}};
  for (const auto& f : families) {
    SCOPED_TRACE(std::string(f.type) + (f.gravity > 0.0 ? "" : " without gravity"));
    const bool three_d = topology_dimension(f.topo) == 3;
    const lattice3 lat = three_d ? lattice3{1, 1, 10} : lattice3{1, 10, 0};
    const mesh_ty m = build_block(f.topo, f.type, lat,
                                  box_placement(lat, three_d ? point3{0.1, 0.1, height} : point3{0.1, height, 0.0}));
    const std::string bottom = three_d ? "ZMIN" : "YMIN", top = three_d ? "ZMAX" : "YMAX", up = three_d ? "3" : "2";
    const face_load_text load_text = face_pressure(m, three_d ? side::zmax : side::ymax, "TOP", load, "INSTANT");
    const double gravity = f.gravity;
    const std::string deck =
        "** Sudden load on a u-p-U column\n" + m.deck_text() + load_text.sets +
        "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
        num(young) + ", " + num(poisson) + "\n*DENSITY\n 1.0, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
        "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
        "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) +
        "\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " + num(gravity * height) + ", " + num(height) +
        ", 0.\n*STEP, NAME=LOAD, INC=10\n*TRANSIENT\n 1.0e-7, 1.0e-7, 1.0e-9, 1.0e-7\n*BOUNDARY\n ALL, U1, 0.0\n"
        " ALL, W1, 0.0\n" + (three_d ? " ALL, U2, 0.0\n ALL, W2, 0.0\n" : "") + " " + bottom + ", U" + up + ", 0.0\n " +
        bottom + ", W" + up + ", 0.0\n " + top + ", PW, 0.0\n*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) +
        (three_d ? ", 0., 0., -1.\n" : ", 0., -1., 0.\n") + load_text.loads +
        "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*END STEP\n";
    std::string job = std::string("sudden_") + f.type + (f.gravity > 0.0 ? "" : "_nograv");
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    const std::size_t vertical = three_d ? 2 : 1;
    for (const double z : {0.0, 0.5 * height})
      EXPECT_NEAR(mean_excess_pressure(m, v, vertical, z, gravity * (height - z)), load, 0.02 * load)
          << "height " << z;
  }
}

TEST(ConsolidationUPU, LargeStrainColumnOfUpUElementsConsolidatesAsTheUpColumn) {
  // A 1 m column of four cells, constrained modulus M = 1000 (nu = 0), loaded at once by q = 250
  // on its drained top and consolidating for 500 s under finite deformation: at 22 % of final
  // strain the porosity varies along the column, and the u-p-U balance of the water (divergence
  // of the relative flux n (v_w - v_s), porosity gradient included, on the skeleton's
  // configuration) conserves it as the u-p balance does. Settlement within 2 % and base pressure
  // within 4 % of the u-p column's (the u-p-U water once took 14 % less settlement and 36 % more
  // pressure at the base).
  constexpr double modulus = 1000.0, q = 250.0, duration = 500.0, dt = 10.0;
  struct result {
    double settlement = 0.0, base_pressure = 0.0;
  };
  const auto consolidate = [&](const std::string& type, bool upu) {
    const lattice3 lat{1, 4, 0};
    const mesh_ty m = build_block(topology::quad8, type, lat, box_placement(lat, {0.1, height, 0.0}));
    const face_load_text top = face_pressure(m, side::ymax, "TOP", q, "INSTANT");
    const std::string fixed = std::string("*BOUNDARY\n ALL, U1, 0.0\n YMIN, U2, 0.0\n YMAX, PW, 0.0\n") +
                              (upu ? " ALL, W1, 0.0\n YMIN, W2, 0.0\n" : "") + top.loads;
    const std::string deck =
        "** Large-strain consolidation of a column\n" + m.deck_text() + top.sets +
        "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
        num(modulus) + ", 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n " + num(bulk_water) +
        "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n 7.0e-10\n"
        "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n*STEP, NAME=LOAD, INC=10, NLGEOM\n*TRANSIENT\n"
        " 1.0e-6, 1.0e-6, 1.0e-9, 1.0e-6\n" + fixed + "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=1000, NLGEOM\n"
        "*TRANSIENT\n " + num(dt) + ", " + num(duration) + ", " + num(dt * 1e-3) + ", " + num(dt) + "\n" + fixed +
        "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
    std::string job = "large_strain_" + type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    EXPECT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    result out;
    if (r.status != 0) return out;
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      if (std::abs(m.nodes[k][1] - height) < 1e-9) out.settlement = -v.point("Displacement").at(k, 1);
    }
    out.base_pressure = mean_excess_pressure(m, v, 1, 0.0, 0.0);
    return out;
  };
  const result up = consolidate("U8P4-SAT", false), upu = consolidate("U8P4U8-SAT", true);
  ASSERT_GT(up.settlement, 0.1);
  EXPECT_NEAR(upu.settlement, up.settlement, 0.02 * up.settlement);
  EXPECT_NEAR(upu.base_pressure, up.base_pressure, 0.04 * up.base_pressure);
}

// A load applied at once on the drained top of a 10 m column (grains as dense as the water, a
// permeability so low that the wave passes undrained, gravity with the hydrostatic pressure from
// the start) sends a compression wave down at Vp = sqrt((M + Kw / n) / rho); behind the front the
// water carries p = q (Kw / n) / (M + Kw / n). The front (half that pressure) passes 5 m below
// the top at depth / Vp within 3 %, it runs from 2.5 m to 5 m at Vp within 3 %, and before the
// reflection from the base comes back the excess pressure behind the front averages p within
// 5 % at both depths. In the u-p-U columns the water's lateral displacements are held with the
// solid's: a one-dimensional column has no lateral flow.
struct wave_family {
  const char* type;
  topology topo;
  bool upu;
  std::string extra;  // material lines
};

constexpr double wave_column = 10.0, wave_gravity = 10.0, wave_kw = 1.0e5;

// The column of the family under its sudden load, in a step of the given procedure lines.
std::string wave_deck(const wave_family& f, const mesh_ty& m, const std::string& procedure) {
  const bool three_d = topology_dimension(f.topo) == 3;
  const std::string bottom = three_d ? "ZMIN" : "YMIN", top = three_d ? "ZMAX" : "YMAX", up = three_d ? "3" : "2";
  const face_load_text load_text = face_pressure(m, three_d ? side::zmax : side::ymax, "TOP", load, "INSTANT");
  std::string fixed = "*BOUNDARY\n ALL, U1, 0.0\n" + std::string(three_d ? " ALL, U2, 0.0\n" : "") + " " + bottom +
                      ", U" + up + ", 0.0\n " + top + ", PW, 0.0\n";
  if (f.upu)
    fixed += " ALL, W1, 0.0\n" + std::string(three_d ? " ALL, W2, 0.0\n" : "") + " " + bottom + ", W" + up + ", 0.0\n";
  return "** Compression wave in a column\n" + m.deck_text() + load_text.sets +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n 1.0, 1.0\n*BULKMODULUS\n " + num(wave_kw) +
         "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n 1.0e-12\n" + f.extra +
         "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(e0) +
         "\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " + num(wave_gravity * wave_column) + ", " +
         num(wave_column) + ", 0.\n*STEP, NAME=WAVE, INC=1000\n" + procedure + fixed + "*BODYFORCE, INSTANT\n SOIL, GRAV, " +
         num(wave_gravity) + (three_d ? ", 0., 0., -1.\n" : ", 0., -1., 0.\n") + load_text.loads +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*END STEP\n";
}

mesh_ty wave_mesh(const wave_family& f) {
  const bool three_d = topology_dimension(f.topo) == 3;
  const lattice3 lat = three_d ? lattice3{1, 1, 100} : lattice3{1, 100, 0};
  return build_block(f.topo, f.type, lat,
                     box_placement(lat, three_d ? point3{0.1, 0.1, wave_column} : point3{0.1, wave_column, 0.0}));
}

void check_compression_wave(const wave_family& f) {
  const double column = wave_column, gravity = wave_gravity, kw = wave_kw, dt = 5.0e-5, t_end = 0.015, rho = 1.0;
  const double n = e0 / (1.0 + e0);
  const double constrained = young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
  const double vp = std::sqrt((constrained + kw / n) / rho);
  const double p_behind = load * (kw / n) / (constrained + kw / n);
  const std::size_t vertical = topology_dimension(f.topo) == 3 ? 2 : 1;
  const mesh_ty m = wave_mesh(f);
  const std::string deck = wave_deck(f, m,
                                     "*DYNAMIC\n " + num(dt) + ", " + num(t_end) + ", " + num(dt) + ", " + num(dt) +
                                         "\n*HHT, ALPHA=-0.1\n");
  std::string job = std::string("wave_") + f.type;
  std::replace(job.begin(), job.end(), '-', '_');
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  // Excess pressure at a height, mean over the nodes there, at every output time.
  std::vector<std::pair<double, vtu_file>> frames;
  for (const auto& [t, file] : read_pvd(dir / (job + ".pvd"))) frames.emplace_back(t, read_vtu(dir / file));
  auto excess = [&](const vtu_file& v, double y) {
    return mean_excess_pressure(m, v, vertical, y, gravity * (column - y));
  };
  std::vector<double> arrivals;
  for (const double depth : {2.5, 5.0}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const double y = column - depth;
    double arrival = -1.0, before_t = 0.0, before_p = 0.0, sum = 0.0;
    int count = 0;
    for (const auto& [t, v] : frames) {
      const double p = excess(v, y);
      if (arrival < 0.0 && p >= 0.5 * p_behind)
        arrival = before_t + (0.5 * p_behind - before_p) / (p - before_p) * (t - before_t);
      before_t = t, before_p = p;
      // Behind the front by more than a metre, ahead of the wave reflected at the base.
      if (t > (depth + 1.0) / vp && t < (2.0 * column - depth - 1.0) / vp) sum += p, ++count;
    }
    ASSERT_GT(arrival, 0.0);
    arrivals.push_back(arrival);
    ASSERT_GT(count, 0);
    EXPECT_NEAR(sum / count, p_behind, 0.05 * p_behind);
  }
  EXPECT_NEAR(arrivals[1], 5.0 / vp, 0.03 * 5.0 / vp) << "arrival at 5 m";
  EXPECT_NEAR(arrivals[1] - arrivals[0], 2.5 / vp, 0.03 * 2.5 / vp) << "travel from 2.5 m to 5 m";
}

class CompressionWave : public testing::TestWithParam<wave_family> {};

TEST_P(CompressionWave, ArrivesAtTheClosedFormSpeedWithTheUndrainedPressure) { check_compression_wave(GetParam()); }

void PrintTo(const wave_family& f, std::ostream* os) { *os << f.type; }

std::string wave_case_name(const testing::TestParamInfo<wave_family>& info) {
  std::string s = info.param.type;
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

const std::string wave_hourglass = "*HOURGLASS, STIFFNESS=100.0\n";

// Taylor-Hood, MINI and stabilised equal-order u-p elements in 2D and 3D.
INSTANTIATE_TEST_SUITE_P(UpElements, CompressionWave,
                         testing::Values(wave_family{"U8P4-SAT", topology::quad8, false, ""},
                                         wave_family{"U4P4-SAT-MINI", topology::quad4, false, ""},
                                         wave_family{"U3P3-SAT-MINI", topology::tri3, false, ""},
                                         wave_family{"U4P4-SAT-3D-MINI", topology::tet4, false, ""},
                                         wave_family{"U4P4-SAT-STAB-RED", topology::quad4, false, wave_hourglass},
                                         wave_family{"U3P3-SAT-STAB", topology::tri3, false, ""},
                                         wave_family{"U8P8-SAT-3D-STAB-RED", topology::hex8, false, wave_hourglass}),
                         wave_case_name);

// The stabilised unsaturated element, saturated throughout (positive pore pressure, Sw = 1).
INSTANTIATE_TEST_SUITE_P(UnsaturatedUpElements, CompressionWave,
                         testing::Values(wave_family{"U4P4-STAB-RED", topology::quad4, false,
                                                     wave_hourglass + "*HYDRAULIC=VANGENUCHTEN, SWR=0.0\n 0.1, 1.5\n"
                                                                      "*JACOBIAN=ANALYTICAL\n"}),
                         wave_case_name);

// The mixed and the equal-order (stabilised) u-p-U elements.
INSTANTIATE_TEST_SUITE_P(UpUElements, CompressionWave,
                         testing::Values(wave_family{"U8P4U8-SAT", topology::quad8, true, ""},
                                         wave_family{"U4P4U4-SAT", topology::quad4, true, ""},
                                         wave_family{"U8P8U8-SAT", topology::quad8, true, ""}),
                         wave_case_name);

// The same columns in an explicit dynamic step: the explicit update divides by a lumped mass on
// every degree of freedom and pore pressures have none, so the run stops before its first
// increment with a message that names the element type and the step (not with a failure of the
// elements halfway through).
TEST(CompressionWaveExplicit, StopsAtTheStartNamingTheTypeAndTheStep) {
  for (const wave_family& f : {wave_family{"U8P4-SAT", topology::quad8, false, ""},
                               wave_family{"U4P4-SAT-MINI", topology::quad4, false, ""},
                               wave_family{"U8P8-SAT-3D-STAB-RED", topology::hex8, false, wave_hourglass},
                               wave_family{"U4P4-STAB-RED", topology::quad4, false, wave_hourglass},
                               wave_family{"U8P4U8-SAT", topology::quad8, true, ""}}) {
    SCOPED_TRACE(f.type);
    std::string job = std::string("explicit_wave_") + f.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, wave_deck(f, wave_mesh(f), "*EXPLICIT DYNAMIC\n 1.0e-6, 1.0e-3, 0.0, 1.0e-6\n"));
    EXPECT_NE(r.status, 0);
    const std::string log = joined_log(dir / (job + ".log"));
    EXPECT_NE(log.find(std::string("The elements of type ") + f.type +
                       " cannot be used in the explicit dynamic step WAVE"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("negative"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / (job + ".pvd")) && !read_pvd(dir / (job + ".pvd")).empty()) << "no increment written";
  }
}


// A column (1 x 2, void ratio 0.8, grains 2.8 and water 1: a mixture of density 2, total vertical
// stress -20 z below its top, pore pressure 10 z, effective stress -10 z, K0 = 0.5) that starts in
// equilibrium, in a first
// *GEOSTATIC step. The u-p family balances its initial state: the column stays put and keeps its
// hydrostatic pore pressure. The u-p-U family's pore pressure follows from a rate equation that a
// step without time lacks: the step is refused at its start, naming the element type, the step
// and the remedies (a first *TRANSIENT step, which then runs, or the pore pressure prescribed).
TEST(ConsolidationUPU, GeostaticFirstStepPerCoupledFamily) {
  constexpr double gravity = 10.0, column = 2.0;
  struct geostatic_case {
    const char* type;
    bool water_displacements;
    const char* procedure;
    bool runs;
  };
  const geostatic_case cases[] = {
      {"U8P4-SAT", false, "*GEOSTATIC\n", true},
      {"U8P4U8-SAT", true, "*GEOSTATIC\n", false},
      {"U8P4U8-SAT", true, "*STATIC\n 1., 1., 1., 1.\n", false},
      {"U8P4U8-SAT", true, "*TRANSIENT\n 1., 1., 1., 1.\n", true},
  };
  for (const geostatic_case& c : cases) {
    const std::string job = std::string("geostatic_") + c.type + "_" + std::string(c.procedure).substr(1, 4);
    SCOPED_TRACE(job);
    const lattice3 lat{1, 2, 0};
    const mesh_ty m = build_block(topology::quad8, c.type, lat, box_placement(lat, {1.0, column, 0.0}));
    std::string deck = m.deck_text() +
                       "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                       "*MECHANICAL=MOHR-COULOMB\n 10000., 0.3, 8., 0.5236, 0., 25.\n*DENSITY\n 2.8, 1.0\n*BULKMODULUS\n " +
                       num(bulk_water) + "\n*DYNAMICVISCOSITY\n " + num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " +
                       num(permeability) + "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.8\n"
                       "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, " + num(column) + ", 0., 0., " +
                       num(-gravity * column) + ", 0.5, 0.5\n*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " +
                       num(gravity * column) + ", " + num(column) + ", 0.\n*STEP, NAME=GEO\n" + c.procedure +
                       "*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U2, 0.\n YMAX, PW, 0.\n";
    if (c.water_displacements) deck += " XMIN, W1, 0.\n XMAX, W1, 0.\n YMIN, W2, 0.\n";
    deck += "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) +
            ", 0., -1., 0.\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    if (!c.runs) {
      EXPECT_EQ(r.status, 1) << r.screen;
      const std::string log = joined_log(dir / (job + ".log"));
      EXPECT_NE(log.find("The elements of type U8P4U8-SAT cannot be analysed in the"), std::string::npos) << log;
      EXPECT_NE(log.find("step GEO with a free pore pressure"), std::string::npos) << log;
      EXPECT_NE(log.find("*TRANSIENT step"), std::string::npos) << log;
      EXPECT_EQ(log.find("cohesionless"), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.screen;
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      EXPECT_NEAR(v.point("Pore water pressure").at(k), gravity * (column - m.nodes[k][1]), 0.01 * gravity * column)
          << "node " << p + 1;
      EXPECT_NEAR(v.point("Displacement").at(k, 1), 0.0, 1e-4) << "node " << p + 1;
    }
  }
}

}  // namespace
}  // namespace radide::verify
