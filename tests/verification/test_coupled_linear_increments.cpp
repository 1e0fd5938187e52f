// Linear consolidation with the mixed-order coupled elements (pressures on the corner nodes
// only), run through the program: the system holds exactly the unknowns the elements have (no
// pressure at a mid-side node), every increment of the linear problem is accepted after its one
// solve, and the column follows Terzaghi's series solution. The step header of the status file
// shows the times of a slow consolidation, which run into the thousands of seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

// Oedometric column (nu = 0: constrained modulus E) of height H = 1 m, drained at its top: cv = E
// k / mu_w = 1e-4 m^2/s, so a time factor Tv is reached after Tv * 1e4 s.
constexpr double young = 1.0e4, viscosity = 1.0e-3, permeability = 1.0e-11, height = 1.0, load = 10.0;
constexpr double cv = young * permeability / viscosity;
constexpr double dt = 0.025 * height * height / cv;  // increments of Tv = 0.025
constexpr double duration = 0.5 * height * height / cv;

enum class phases { saturated, unsaturated, with_air };

struct family {
  const char* type;
  topology topo;
  int pressure_nodes;  // the element's first nodes, which carry its pressures
  phases material = phases::saturated;
  bool water_displacement = false;
};

std::string soil(phases p) {
  const bool air = p == phases::with_air;
  std::string m = "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" +
                  std::string(air ? "3" : "2") + "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) +
                  ", 0.0\n*DENSITY\n 2.65, 1.0" + (air ? ", 0.0012" : "") + "\n*BULKMODULUS\n 1.0e9" +
                  (air ? ", 100.0" : "") + "\n*DYNAMICVISCOSITY\n " + num(viscosity) + (air ? ", 1.8e-5" : "") +
                  "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) + "\n";
  if (p != phases::saturated) m += "*HYDRAULIC=VANGENUCHTEN, SWR=0.0\n 0.1, 1.5\n";
  return m + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n";
}

// The increments' iteration counts of every step of a status file, step by step.
std::vector<std::vector<int>> iterations_per_step(const std::string& sta) {
  std::vector<std::vector<int>> steps;
  std::istringstream in(sta);
  std::string line;
  bool table = false;
  const std::regex row(R"(^\s+(\d+)\s+(\d+)\s+\S+\s+\S+\s+\S+\s*$)");
  while (std::getline(in, line)) {
    if (line.find("Equil. Iters") != std::string::npos) {
      steps.emplace_back();
      table = true;
      continue;
    }
    std::smatch m;
    if (table && std::regex_match(line, m, row)) steps.back().push_back(std::stoi(m[2]));
    else if (table && line.find("Step sucessfully terminated") != std::string::npos) table = false;
  }
  return steps;
}

// Equations the elements have: the displacements (and water displacements) of every node, the
// pressures (water, and air in u-p-p) of the nodes that are among an element's pressure nodes.
int element_unknowns(const mesh_ty& m, const family& f) {
  std::set<int> pressure_nodes;
  for (const std::vector<int>& el : m.elements)
    pressure_nodes.insert(el.begin(), el.begin() + f.pressure_nodes);
  const int n = static_cast<int>(m.nodes.size());
  const int pressures = f.material == phases::with_air ? 2 : 1;
  return n * m.ndim * (f.water_displacement ? 2 : 1) + static_cast<int>(pressure_nodes.size()) * pressures;
}

TEST(CoupledLinearIncrements, MixedOrderColumnsTakeOneSolvePerIncrementAndFollowTerzaghi) {
  // Eight cells over the drainage length; the load at once in a short first increment, then
  // twenty increments of Tv = 0.025 to Tv = 0.5. Every increment of both steps takes one
  // iteration, the number of equations is that of the elements' unknowns, and the excess
  // pressure at mid-depth and at the closed base follows the series solution within 3 % of the
  // load at Tv = 0.2 and 0.5 (the nodes at those depths, mid-side ones included in the mean).
  const family families[] = {
      {"U8P4-SAT", topology::quad8, 4},
      {"U6P3-SAT-AX", topology::tri6, 3},
      {"U8P4-SAT-AX", topology::quad8, 4},
      {"U20P8-SAT", topology::hex20, 8},
      {"U27P8-SAT", topology::hex27, 8},
      {"U10P4-SAT", topology::tet10, 4},
      {"U8P4U8-SAT", topology::quad8, 4, phases::saturated, true},
      {"U20P8U20-SAT", topology::hex20, 8, phases::saturated, true},
      {"U8P4", topology::quad8, 4, phases::unsaturated},
      {"U6P3-AX", topology::tri6, 3, phases::unsaturated},
      {"U8PP4", topology::quad8, 4, phases::with_air},
  };
  for (const family& f : families) {
    SCOPED_TRACE(f.type);
    const bool three_d = topology_dimension(f.topo) == 3;
    const int vertical = three_d ? 2 : 1;
    const lattice3 n = three_d ? lattice3{1, 1, 8} : lattice3{1, 8, 0};
    const point3 size = three_d ? point3{0.1, 0.1, height} : point3{0.1, height, 0.0};
    const mesh_ty m = build_block(f.topo, f.type, n, box_placement(n, size));
    const face_load_text top = face_pressure(m, three_d ? side::zmax : side::ymax, "TOP", load, "INSTANT");
    const std::string base = three_d ? "ZMIN" : "YMIN", drained = three_d ? "ZMAX" : "YMAX";
    const std::string last = std::to_string(vertical + 1);
    std::string held = " ALL, U1, 0.0\n" + std::string(three_d ? " ALL, U2, 0.0\n" : "") + " " + base + ", U" + last +
                       ", 0.0\n " + drained + ", PW, 0.0\n";
    if (f.water_displacement)
      held += " ALL, W1, 0.0\n" + std::string(three_d ? " ALL, W2, 0.0\n" : "") + " " + base + ", W" + last + ", 0.0\n";
    if (f.material == phases::with_air) held += " ALL, PA, 0.0\n";
    const std::string fixed = "*BOUNDARY\n" + held + top.loads;
    const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n";
    // An increment of the unsaturated formulations started from the extrapolated state sees a
    // suction near the drained top, where the retention curve makes it nonlinear: they start
    // from the last state, where the column is saturated and the problem linear.
    const std::string start = f.material == phases::saturated ? "" : "*EXTRAPOLATION, NONE\n";
    const std::string deck = "** Linear consolidation of a column\n" + m.deck_text() + top.sets + soil(f.material) +
                             "*STEP, NAME=LOAD\n*TRANSIENT\n 1.0e-3, 1.0e-3, 1.0e-3, 1.0e-3\n" + fixed + output +
                             "*END STEP\n*STEP, NAME=CONSOLIDATION, INC=100\n*TRANSIENT\n " + num(dt) + ", " +
                             num(duration) + ", " + num(dt) + ", " + num(dt) + "\n" + start + fixed + output +
                             "*END STEP\n";
    std::string job = std::string("linear_") + f.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const std::string sta = slurp(dir / (job + ".sta"));

    std::smatch count;
    ASSERT_TRUE(std::regex_search(sta, count, std::regex("The system of equations has (\\d+) equations"))) << sta;
    EXPECT_EQ(std::stoi(count[1]), element_unknowns(m, f));

    const std::vector<std::vector<int>> steps = iterations_per_step(sta);
    ASSERT_EQ(steps.size(), 2u) << sta;
    EXPECT_EQ(steps[0], std::vector<int>(1, 1)) << sta;
    EXPECT_EQ(steps[1], std::vector<int>(20, 1)) << sta;

    const auto frames = read_pvd(dir / (job + ".pvd"));
    ASSERT_GE(frames.size(), 2u);
    const double t0 = frames.front().first;
    for (const double tv : {0.2, 0.5}) {
      const double t = t0 + tv * height * height / cv;
      const auto fr = std::min_element(frames.begin(), frames.end(), [t](const auto& a, const auto& b) {
        return std::abs(a.first - t) < std::abs(b.first - t);
      });
      ASSERT_NEAR(fr->first, t, 1e-6 * t) << "no result at Tv = " << tv;
      const vtu_file v = read_vtu(dir / fr->second);
      for (const double depth : {0.5, 1.0}) {
        double sum = 0.0;
        int at_depth = 0;
        for (int p = 0; p < v.n_points; ++p)
          if (std::abs(m.nodes[static_cast<std::size_t>(p)][static_cast<std::size_t>(vertical)] - (height - depth)) <
              1e-9) {
            sum += v.point("Pore water pressure").at(static_cast<std::size_t>(p));
            ++at_depth;
          }
        ASSERT_GT(at_depth, 0);
        EXPECT_NEAR(sum / at_depth, load * terzaghi_pressure_ratio(depth, tv), 0.03 * load)
            << "Tv = " << tv << ", depth " << depth;
      }
    }
  }
}

TEST(CoupledLinearIncrements, StepHeaderShowsTimesInTheThousands) {
  // The consolidation step of a U20P8-SAT column starts with 5,943 s and ends at 29,714 s: the
  // header's ten-character fields give up decimals, not digits.
  const lattice3 n{1, 1, 2};
  const mesh_ty m = build_block(topology::hex20, "U20P8-SAT", n, box_placement(n, {0.1, 0.1, height}));
  const face_load_text top = face_pressure(m, side::zmax, "TOP", load, "INSTANT");
  const std::string fixed =
      "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n ZMIN, U3, 0.0\n ZMAX, PW, 0.0\n" + top.loads;
  const std::string deck = "** Step header of a slow consolidation\n" + m.deck_text() + top.sets +
                           soil(phases::saturated) + "*STEP, NAME=CONSOLIDATION, INC=10\n*TRANSIENT\n 5942.86, "
                           "29714.3, 0.59, 5942.86\n" + fixed + "*END STEP\n";
  const fs::path dir = scratch_directory("header_thousands");
  const run_result r = run_deck(dir, "header_thousands", deck);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::string sta = slurp(dir / "header_thousands.sta");
  EXPECT_NE(sta.find("   dt0 = 5942.86000, t_end = 29714.3000, dtmin =   0.590000, dtmax = 5942.86000\n"),
            std::string::npos)
      << sta;
  EXPECT_EQ(sta.find("**"), std::string::npos) << sta;
}

}  // namespace
}  // namespace radide::verify
