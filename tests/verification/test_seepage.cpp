// Steady seepage through a rigid column of pressure-only flow elements, run through the program:
// the pore pressure is held at both ends, and Darcy's law gives a linear pressure and the same
// flux in every element, q = (k / mu_w) (p_base - p_top) / H upwards. A pressure element dried
// along the hysteretic retention curve in large suction increments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double viscosity = 1.0e-3, permeability = 1.0e-6, height = 2.0, p_base = 50.0, p_top = 10.0;

std::string seepage_deck(const mesh_ty& m, const std::string& extra_sets, const std::string& boundary) {
  return "** Steady seepage column\n" + m.deck_text() + extra_sets +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
         " 1.0e4, 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n " +
         num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
         "\n*HYDRAULIC=VANGENUCHTEN\n 0.01, 1.5\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
         "*STEP, NAME=SEEPAGE, INC=100\n*STATIC\n 1.0, 1.0, 1.0e-6, 1.0\n" + boundary +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n PW\n*ELEMENT OUTPUT, ELSET=SOIL\n DARCY_W1, DARCY_W2\n"
         "*END STEP\n";
}

TEST(Seepage, SteadyColumnHasLinearPressureAndConstantFlux) {
  const double flux = permeability / viscosity * (p_base - p_top) / height;
  for (const auto& [job, topo, type] :
       {std::tuple{"seepage_p4", topology::quad4, "P4"}, std::tuple{"seepage_p8", topology::quad8, "P8"}}) {
    SCOPED_TRACE(type);
    const lattice3 n{1, 8, 0};
    const mesh_ty m = build_block(topo, type, n, box_placement(n, {0.5, height, 0.0}));
    const fs::path dir = scratch_directory(job);
    const std::string held = "*BOUNDARY\n YMIN, PW, " + num(p_base) + "\n YMAX, PW, " + num(p_top) + "\n";
    const run_result r = run_deck(dir, job, seepage_deck(m, "", held));
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const double y = m.nodes[static_cast<std::size_t>(p)][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)),
                  p_base + (p_top - p_base) * y / height, 1e-9 * p_base)
          << "node " << p + 1;
    }
    for (int c = 0; c < v.n_cells; ++c) {
      EXPECT_NEAR(v.cell("darcy_w1").at(static_cast<std::size_t>(c)), 0.0, 1e-9 * flux);
      EXPECT_NEAR(v.cell("darcy_w2").at(static_cast<std::size_t>(c)), flux, 1e-9 * flux) << "element " << c + 1;
    }
  }
}

TEST(Seepage, PrescribedOutflowAtTheBaseDrawsTheBasePressureDown) {
  // A positive FLOW-W value is an outflow, as the drainage boundary's: water leaves through the
  // base at the rate c per unit area and enters at the top, held at zero pressure. The flux is c
  // downwards everywhere and the base pressure -c (mu_w / k) H. The base is given once by its
  // nodes and once as face 1 of the bottom element's set.
  const double c = 2.0e-3;
  const lattice3 n{1, 8, 0};
  const mesh_ty m = build_block(topology::quad4, "P4", n, box_placement(n, {0.5, height, 0.0}));
  for (const auto& [job, sets] :
       {std::pair<std::string, std::string>{"seepage_flow_w", "*SURFACE, NAME=BASE, TYPE=NODE\n YMIN\n"},
        std::pair<std::string, std::string>{"seepage_flow_w_elset",
                                            "*ELSET, ELSET=BOTTOM\n 1\n*SURFACE, NAME=BASE, TYPE=ELEMENT\n BOTTOM, S1\n"}}) {
    SCOPED_TRACE(job);
    const std::string bc = "*BOUNDARY\n YMAX, PW, 0.0\n*DSLOAD, INSTANT\n BASE, FLOW-W, " + num(c) + "\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, seepage_deck(m, sets, bc));
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const double y = m.nodes[static_cast<std::size_t>(p)][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)),
                  -c * viscosity / permeability * (height - y), 1e-8 * c * viscosity / permeability * height)
          << "node " << p + 1;
    }
    for (int e = 0; e < v.n_cells; ++e) EXPECT_NEAR(v.cell("darcy_w2").at(static_cast<std::size_t>(e)), -c, 1e-8 * c);
  }
}

TEST(Seepage, DrainageFaceAtTheBaseSharesTheHeadWithTheColumn) {
  // The top is held at p_top and the base drains at the rate c <p>: in the steady state the
  // Darcy flux (k / mu_w) (p_top - p_b) / H equals c p_b, so p_b = p_top / (1 + c mu_w H / k),
  // half of p_top for the c chosen here; P3 faces drain like P4 faces.
  const double c = permeability / (viscosity * height);
  for (const auto& [job, topo, type] :
       {std::tuple{"drainage_p4", topology::quad4, "P4"}, std::tuple{"drainage_p3", topology::tri3, "P3"}}) {
    SCOPED_TRACE(type);
    const lattice3 n{1, 8, 0};
    const mesh_ty m = build_block(topo, type, n, box_placement(n, {0.5, height, 0.0}));
    const std::string sets = "*SURFACE, NAME=BASE, TYPE=NODE\n YMIN\n";
    const std::string bc =
        "*BOUNDARY\n YMAX, PW, " + num(p_top) + "\n*DSLOAD, INSTANT\n BASE, DRAINAGE-W, " + num(c) + "\n";
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, seepage_deck(m, sets, bc));
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(job) + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const double y = m.nodes[static_cast<std::size_t>(p)][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), p_top * (0.5 + 0.5 * y / height),
                  1e-8 * p_top)
          << "node " << p + 1;
    }
  }
}

// The hysteretic retention curve KARLSRUHE-MODEL dried from a suction of 1 to 2 in increments of
// 0.25 (above the 0.1 that its sub-steps of 1e-5 cover at 10000): every increment is integrated
// (10000 sub-steps of a tenth-thousandth of it), the saturation falls in each and ends between the
// main wetting and the main drying branch at the suction of 2.
TEST(Seepage, HystereticRetentionCurveTakesSuctionIncrementsAboveItsSubStepCap) {
  const lattice3 n{1, 1, 0};
  const mesh_ty m = build_block(topology::quad8, "P8", n, box_placement(n, {1.0, 1.0, 0.0}));
  const std::string deck =
      "** Drying of one pressure element\n" + m.deck_text() +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1.0e4, 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n " + num(viscosity) +
      "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
      "\n*HYDRAULIC=KARLSRUHE-MODEL\n 0.1, 2.0, 0.3, 2.2, 0.2, 1.0, 0.5\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n"
      " SOIL, 0.8\n*STEP, NAME=WET, INC=10\n*STATIC\n 1.0, 1.0, 1.0e-6, 1.0\n*BOUNDARY\n ALL, PW, -1.0\n*END STEP\n"
      "*STEP, NAME=DRY, INC=100\n*STATIC\n 0.25, 1.0, 1.0e-6, 0.25\n*BOUNDARY, AMPLITUDE=DEFAULT\n ALL, PW, -2.0\n"
      "*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\n SAT_EFF\n*END STEP\n";
  const fs::path dir = run_deck_or_throw("karlsruhe_drying", deck);
  const std::vector<std::vector<double>> rows =
      print_rows(dir / "karlsruhe_drying-print-out" / "SOIL_element_1.dat");
  ASSERT_EQ(rows.size(), 4u);
  const double F = std::sqrt(0.8);  // e^me
  const auto branch = [&](double s, double a, double n) {
    return std::pow(1.0 + std::pow(a * s * F, n), -(1.0 - 1.0 / n));
  };
  double before = 1.0;
  for (const std::vector<double>& row : rows) {
    ASSERT_TRUE(std::isfinite(row[1]));
    EXPECT_LT(row[1], before) << "time " << row[0];
    before = row[1];
  }
  EXPECT_NEAR(rows.back()[0], 2.0, 1e-9);
  EXPECT_GT(rows.back()[1], branch(2.0, 0.3, 2.2));
  EXPECT_LT(rows.back()[1], branch(2.0, 0.1, 2.0));
}

TEST(Seepage, UniformInflowGivesAUniformPressureAcrossTheFace) {
  // Water enters the top of a rigid column at the rate c per unit area (FLOW-W, negative) and
  // leaves at the base, held at zero pressure: the steady pressure is c (mu_w / k) y at
  // every node, whatever the face's nodes and radius. The face flux must be shared by the
  // pressure's face functions: 1/6, 2/3, 1/6 where the middle node carries a pressure, the
  // corners' linear shares where it does not, weighted by the radius on axisymmetric faces
  // (the axis node of the ring takes 1/3 of an element's flux).
  const double c = 2.0e-3, width = 0.5;
  const struct {
    const char* job;
    topology topo;
    const char* type;
  } cases[] = {{"inflow_u8p8", topology::quad8, "U8P8"},
               {"inflow_u8p4_sat", topology::quad8, "U8P4-SAT"},
               {"inflow_u4p4_sat_ax", topology::quad4, "U4P4-SAT-AX"},
               {"inflow_u8p4_sat_ax", topology::quad8, "U8P4-SAT-AX"},
               {"inflow_u6p3_sat_ax", topology::tri6, "U6P3-SAT-AX"},
               {"inflow_p8_ax", topology::quad8, "P8"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const lattice3 n{2, 2, 0};
    const mesh_ty m = build_block(k.topo, k.type, n, box_placement(n, {width, height, 0.0}));
    const std::string sets = "*SURFACE, NAME=TOP, TYPE=NODE\n YMAX\n";
    const std::string bc = "*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n YMIN, PW, 0.0\n*DSLOAD, INSTANT\n TOP, FLOW-W, " +
                           num(-c) + "\n";
    std::string deck = seepage_deck(m, sets, bc);
    if (std::string_view(k.type) == "P8") {
      const std::string fixed = " ALL, U1, 0.0\n ALL, U2, 0.0\n";
      deck.replace(deck.find(fixed), fixed.size(), "");
    } else {
      // The coupled types: one long consolidation increment reaches the steady state.
      const std::string stat = "*STATIC\n 1.0, 1.0, 1.0e-6, 1.0\n";
      deck.replace(deck.find(stat), stat.size(), "*TRANSIENT\n 1.0e3, 1.0e3, 1.0, 1.0e3\n");
    }
    const fs::path dir = scratch_directory(k.job);
    const run_result r = run_deck(dir, k.job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(k.job) + ".log"));
    const vtu_file v = last_result(dir, k.job);
    const double scale = c * viscosity / permeability * height;
    for (int p = 0; p < v.n_points; ++p) {
      const double y = m.nodes[static_cast<std::size_t>(p)][1];
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)),
                  c * viscosity / permeability * y, 1e-6 * scale)
          << "node " << p + 1 << " at x = " << m.nodes[static_cast<std::size_t>(p)][0];
    }
  }
}

TEST(Seepage, TheTimeZeroFrameShowsTheSaturationOfTheStartState) {
  // A column held at positive pore pressures, in one increment. The saturated coupled types are
  // saturated from the start: SAT_EFF is 1 at time 0 as after the increment, in the field file
  // and the element table. The pressure-only elements set their saturation from the pore
  // pressure in their first increment: the time-0 file leaves SAT, SAT_EFF and PERM-REL out,
  // and their table begins with the first increment.
  const struct {
    const char* job;
    topology topo;
    const char* type;
    const char* fixed;  // the held displacement components
    const char* names;
  } cases[] = {{"start_u8p4_sat", topology::quad8, "U8P4-SAT", " ALL, U1, 0.0\n ALL, U2, 0.0\n", "SAT_EFF"},
               {"start_u4p4u4_sat", topology::quad4, "U4P4U4-SAT",
                " ALL, U1, 0.0\n ALL, U2, 0.0\n ALL, W1, 0.0\n ALL, W2, 0.0\n", "SAT_EFF"},
               {"start_u8p8_sat_3d", topology::hex8, "U8P8-SAT-3D", " ALL, U1, 0.0\n ALL, U2, 0.0\n ALL, U3, 0.0\n",
                "SAT_EFF"},
               {"start_p4", topology::quad4, "P4", "", "SAT_EFF, SAT, PERM-REL"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const bool pressure_only = std::string_view(k.type) == "P4";
    const lattice3 n{1, 2, 1};
    const mesh_ty m = build_block(k.topo, k.type, n, box_placement(n, {0.5, height, 0.5}));
    const std::string held = "*BOUNDARY\n" + std::string(k.fixed) + " YMIN, PW, " + num(p_base) + "\n YMAX, PW, " +
                             num(p_top) + "\n";
    std::string deck = seepage_deck(m, "", held);
    const std::string darcy = "*ELEMENT OUTPUT, ELSET=SOIL\n DARCY_W1, DARCY_W2\n";
    deck.replace(deck.find(darcy), darcy.size(),
                 "*ELEMENT OUTPUT, ELSET=SOIL\n " + std::string(k.names) + "\n*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\n " +
                     k.names + "\n");
    if (!pressure_only) {
      const std::string stat = "*STATIC\n 1.0, 1.0, 1.0e-6, 1.0\n";
      deck.replace(deck.find(stat), stat.size(), "*TRANSIENT\n 1.0e3, 1.0e3, 1.0, 1.0e3\n");
    }
    const fs::path dir = scratch_directory(k.job);
    const run_result r = run_deck(dir, k.job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (std::string(k.job) + ".log"));
    const vtu_file start = result_at(dir, k.job, 0.0), end = last_result(dir, k.job);
    const auto rows = print_rows(dir / (std::string(k.job) + "-print-out") / "SOIL_element_1.dat");
    for (const char* name : {"sat_eff", "sat", "perm-rel"}) {
      if (!end.cell_data.count(name)) continue;
      SCOPED_TRACE(name);
      for (int c = 0; c < end.n_cells; ++c) EXPECT_NEAR(end.cell(name).at(static_cast<std::size_t>(c)), 1.0, 1e-12);
      if (pressure_only) {
        EXPECT_EQ(start.cell_data.count(name), 0u);
        EXPECT_EQ(start.point_data.count(name), 0u);
      } else {
        for (int c = 0; c < start.n_cells; ++c) EXPECT_EQ(start.cell(name).at(static_cast<std::size_t>(c)), 1.0);
      }
    }
    EXPECT_TRUE(end.cell_data.count("sat_eff"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front()[0], pressure_only ? 1.0 : 0.0);
    for (const auto& row : rows) EXPECT_EQ(row[1], 1.0) << "time " << row[0];
  }
}

TEST(Seepage, FaceLoadsThatCannotActStopNamingTheLoadTheTypeAndTheLine) {
  // A load on faces it does not act on would be dropped: the deck is refused before the
  // analysis, naming the load's label, the element's type and the load's line.
  const struct {
    const char* job;
    topology topo;
    const char* type;
    const char* load;  // the data line of the *DSLOAD on surface TOP
    const char* why;
  } cases[] = {
      {"flow_on_hex8", topology::hex8, "U8P8-SAT-3D", "TOP, FLOW-W, 1.0e-4", "not on hexahedral elements"},
      {"drainage_on_hex8", topology::hex8, "U8P8-SAT-3D", "TOP, DRAINAGE-W, 1.0e-4", "not on hexahedral elements"},
      {"flow_on_hex20", topology::hex20, "U20P8-SAT", "TOP, FLOW-W, 1.0e-4", "not on hexahedral elements"},
      {"flow_on_stab_red", topology::hex8, "U8P8-SAT-3D-STAB-RED", "TOP, FLOW-W, 1.0e-4", "not on hexahedral elements"},
      {"drainage_on_tet10", topology::tet10, "U10P4-SAT", "TOP, DRAINAGE-W, 1.0e-4", "not on tetrahedral elements"},
      {"flow_on_tet4_mini", topology::tet4, "U4P4-SAT-3D-MINI", "TOP, FLOW-W, 1.0e-4", "not on tetrahedral elements"},
      {"spring_on_hex8", topology::hex8, "U8P8-SAT-3D", "TOP, SPRING-N, 1.0e3", "not on hexahedral elements"},
      {"swp_on_hex8", topology::hex8, "U8P8-SAT-3D", "TOP, SWP", "not on hexahedral elements"},
      {"flow_on_solid_quad", topology::quad4, "U4", "TOP, FLOW-W, 1.0e-4", "the type has no pore-water pressure"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.job);
    const bool three_d = topology_dimension(k.topo) == 3;
    const lattice3 n{1, 1, three_d ? 1 : 0};
    const mesh_ty m = build_block(k.topo, k.type, n, box_placement(n, {1.0, 1.0, 1.0}));
    const side top = three_d ? side::zmax : side::ymax;
    const std::string load_line = std::string(" ") + k.load + "\n";
    const std::string deck = "** A face load on faces it does not act on\n" + m.deck_text() + face_surface(m, top, "TOP") +
                             "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
                             "*MECHANICAL=LINEAR_ELASTICITY\n 1.0e4, 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n"
                             "*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-6\n"
                             "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
                             "*STEP, NAME=FLOW\n*TRANSIENT\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n ALL, U1, 0.0\n ALL, U2, 0.0\n" +
                             std::string(three_d ? " ALL, U3, 0.0\n" : "") + "*DSLOAD, INSTANT\n" + load_line + "*END STEP\n";
    const long line = std::count(deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(deck.find(load_line)), '\n') + 1;
    const fs::path dir = scratch_directory(k.job);
    const run_result r = run_deck(dir, k.job, deck);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / (std::string(k.job) + ".log"));
    const std::string label = std::string(k.load).substr(5, std::string(k.load).find(',', 5) - 5);
    EXPECT_NE(log.find("The distributed load " + label + " on TOP in step FLOW acts on element "), std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string(" of type ") + k.type + ", but"), std::string::npos) << log;
    EXPECT_NE(log.find(k.why), std::string::npos) << log;
    EXPECT_NE(log.find("Line " + std::to_string(line) + " of " + k.job + ".inp (*DSLOAD data line): " + k.load),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

// A column of u-p or u-p-U elements (0.2 m x 1 m, four elements, the water's lateral displacement
// held with the skeleton's) under a flux or drainage face on its top, in the four ways a deck
// can hold it:
// - sealed: skeleton held at both ends, the u-p-U water held there too; an inflow q for the time t
//   raises the mean pore pressure by q t Kw / (n H);
// - free: the top free (skeleton and water); the inflow swells the column exactly as the u-p one;
// - drained: base at pw = 1, top skeleton held and its water free, the top draining with
//   coefficient c: at steady state the top pressure is 1 / (1 + c H / kappa) = 0.5;
// - drained and sealed: the same with the u-p-U top water held: the face only drains (a face that
//   fed water in drove the pressures up without bound).
struct column_face_run {
  std::vector<double> pw, u2;  // at the nodes
  double top_pw = 0.0, top_u2 = 0.0;
};

column_face_run run_column_face(const std::string& type, topology topo, const std::string& mode) {
  const bool upu = type.find("U8P4U8") != std::string::npos || type.find("U6P3U6") != std::string::npos ||
                   type.find("U8P8U8") != std::string::npos;
  const bool drainage = mode.rfind("drained", 0) == 0;
  const lattice3 lat{1, 4, 0};
  const mesh_ty m = build_block(topo, type, lat, box_placement(lat, {0.2, 1.0, 0.0}));
  std::string bc = "*BOUNDARY\n ALL, U1, 0.\n YMIN, U2, 0.\n";
  if (upu) bc += " ALL, W1, 0.\n";
  if (mode == "sealed") bc += std::string(" YMAX, U2, 0.\n") + (upu ? " YMIN, W2, 0.\n YMAX, W2, 0.\n" : "");
  if (mode == "free" && upu) bc += " YMIN, W2, 0.\n";
  if (drainage) bc += std::string(" YMIN, PW, 1.\n YMAX, U2, 0.\n") + (mode == "drained sealed" && upu ? " YMAX, W2, 0.\n" : "");
  const std::string deck =
      "** Column with a flux or drainage face on its top\n" + m.deck_text() + "*SURFACE, NAME=TOP, TYPE=NODE\n YMAX\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1000., 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 1000.\n*DYNAMICVISCOSITY\n 1.0e-3\n"
      "*PERMEABILITY=ISOTROPIC\n 1.0e-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.5\n"
      "*STEP, NAME=FLOW, INC=100\n*TRANSIENT\n 0.1, " + std::string(drainage ? "5.0" : "1.0") +
      ", 1.0e-4, " + (drainage ? "0.5" : "0.1") + "\n*CONTROLS, PW, MODIFY\n 1e-10, 1e-12, 1e-10, 1e-12, 1e-16\n" + bc +
      "*DSLOAD, INSTANT\n TOP, " + (drainage ? "DRAINAGE-W, 1.0e-3" : "FLOW-W, -1.0e-3") +
      "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
  const std::string job = "face_" + mode.substr(0, mode.find(' ')) + (mode == "drained sealed" ? "_sealed_" : "_") + type;
  const vtu_file v = last_result(run_deck_or_throw(job, deck), job);
  column_face_run r;
  for (int p = 0; p < v.n_points; ++p) {
    const auto sp = static_cast<std::size_t>(p);
    r.pw.push_back(v.point("Pore water pressure").at(sp));
    r.u2.push_back(v.point("Displacement").at(sp, 1));
    if (std::abs(m.nodes[sp][1] - 1.0) < 1e-9 && std::abs(m.nodes[sp][0]) < 1e-9) {
      r.top_pw = r.pw.back();
      r.top_u2 = r.u2.back();
    }
  }
  return r;
}

TEST(Seepage, FlowAndDrainageFacesMeanTheSameOnUpAndUpUColumns) {
  const double n = 0.5 / 1.5, inflow = 1.0e-3, bulk = 1000.0;
  const column_face_run free_up = run_column_face("U8P4-SAT", topology::quad8, "free");
  ASSERT_GT(free_up.top_u2, 0.0);  // the inflow swells the column
  const std::vector<std::pair<const char*, topology>> types{
      {"U6P3-SAT", topology::tri6},       {"U8P4U8-SAT", topology::quad8},    {"U6P3U6-SAT", topology::tri6},
      {"U8P4U8-SAT-AX", topology::quad8}, {"U8P8U8-SAT", topology::quad8}};
  for (const auto& [type, topo] : types) {
    SCOPED_TRACE(type);
    const column_face_run sealed = run_column_face(type, topo, "sealed");
    double mean = 0.0;
    for (const double p : sealed.pw) mean += p / static_cast<double>(sealed.pw.size());
    EXPECT_NEAR(mean, inflow * bulk / n, 0.06 * inflow * bulk / n);
    const column_face_run free = run_column_face(type, topo, "free");
    EXPECT_NEAR(free.top_u2, free_up.top_u2, 0.01 * free_up.top_u2);
    EXPECT_NEAR(free.top_pw, free_up.top_pw, 0.02 * free_up.top_pw);
    EXPECT_NEAR(run_column_face(type, topo, "drained").top_pw, 0.5, 0.01);
    // The water held at the top: the face takes its outflow from the pressures of its nodes (a
    // sink in the top element, which the column's pressures only approach over the element).
    const column_face_run held = run_column_face(type, topo, "drained sealed");
    EXPECT_GT(held.top_pw, 0.2);
    EXPECT_LT(held.top_pw, 0.6);
    EXPECT_LT(*std::max_element(held.pw.begin(), held.pw.end()), 1.05);
  }
}

}  // namespace
}  // namespace radide::verify
