// A block under uniform tension, meshed with distorted elements of one type at a time, must
// carry the same constant stress in every element type: solid hexahedra and tetrahedra (linear
// and quadratic, full and reduced integration), plane-strain and axisymmetric quadrilaterals
// and triangles. The tension is a negative pressure on one face of the block; symmetry planes
// hold the three (two) faces through the origin.
//
// The reduced axisymmetric quadrilaterals take the stretch of the exact solution on that face
// instead of the pressure, because their nodal forces of a uniform stress differ from the
// consistent face loads, so a pressure does not leave them in a constant stress: their single point
// does not integrate the radius times the varying derivatives of its shape functions. The axisymmetric
// triangle of three nodes, whose derivatives are constant, takes the pressure: the faces of
// one-point axisymmetric types are integrated with two points, which share a pressure out
// over the nodes of a face in proportion to the radius.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 2.0e4;
constexpr double poisson = 0.25;
constexpr double tension = 50.0;

enum class kind { solid, plane_strain, axisymmetric };

struct element_case {
  const char* type;
  topology topo;
  kind k;
  bool stretched = false;  // the loaded face takes the exact displacement, not the pressure
};

// Unit block of 2 x 2 (x 2) cells whose inner corner points are moved by a bump that vanishes
// on every face of the block: the faces stay plane and the elements inside are skewed. Every
// other node lies on the straight edge, face or cell through its corners (midway along the
// diagonals that split a cell into triangles or tetrahedra), so each element is a (multi-)linear
// image of its parent. Isoparametric elements reproduce a linear displacement field on such a
// mesh, and the integration rules integrate the constant-stress terms exactly on it, so the
// discrete solution is the exact one.
placement distorted_unit_block(int ndim, bool simplex) {
  auto corner = [ndim](const lattice3& l) {
    const point3 s{l[0] / 4.0, l[1] / 4.0, ndim == 3 ? l[2] / 4.0 : 0.0};
    double bump = std::sin(std::numbers::pi * s[0]) * std::sin(std::numbers::pi * s[1]);
    if (ndim == 3) bump *= std::sin(std::numbers::pi * s[2]);
    const point3 amplitude{0.09, -0.07, 0.05};
    point3 x{};
    for (std::size_t a = 0; a < static_cast<std::size_t>(ndim); ++a) x[a] = s[a] + amplitude[a] * bump;
    return x;
  };
  return [ndim, simplex, corner = std::move(corner)](const lattice3& l) {
    std::vector<std::size_t> odd;
    for (std::size_t a = 0; a < static_cast<std::size_t>(ndim); ++a)
      if (l[a] % 2 != 0) odd.push_back(a);
    if (odd.empty()) return corner(l);
    // Simplex meshes: midpoint of the diagonal from the lower to the upper corner. Others: mean
    // of the corners of the edge, face or cell.
    std::vector<lattice3> ends;
    if (simplex) {
      lattice3 lo = l, hi = l;
      for (std::size_t a : odd) --lo[a], ++hi[a];
      ends = {lo, hi};
    } else {
      for (unsigned bits = 0; bits < (1u << odd.size()); ++bits) {
        lattice3 c = l;
        for (std::size_t k = 0; k < odd.size(); ++k) c[odd[k]] += (bits >> k & 1u) ? 1 : -1;
        ends.push_back(c);
      }
    }
    point3 x{};
    for (const lattice3& c : ends) {
      const point3 y = corner(c);
      for (std::size_t a = 0; a < 3; ++a) x[a] += y[a] / static_cast<double>(ends.size());
    }
    return x;
  };
}

class ConstantStress : public testing::TestWithParam<element_case> {};

TEST_P(ConstantStress, UniformTensionGivesTheExactField) {
  const element_case& c = GetParam();
  const int ndim = topology_dimension(c.topo);
  const bool simplex = c.topo == topology::tri3 || c.topo == topology::tri6 || c.topo == topology::tet4 ||
                       c.topo == topology::tet10;
  const mesh_ty m = build_block(c.topo, c.type, {2, 2, 2}, distorted_unit_block(ndim, simplex));
  // Exact strains and stresses (tension-positive, Voigt order 11, 22, 33, 12, 13, 23).
  double e[3] = {0.0, 0.0, 0.0};
  double s[3] = {0.0, 0.0, 0.0};
  switch (c.k) {
    case kind::solid:
      e[0] = tension / young;
      e[1] = e[2] = -poisson * tension / young;
      s[0] = tension;
      break;
    case kind::plane_strain:
      e[0] = (1.0 - poisson * poisson) * tension / young;
      e[1] = -poisson * (1.0 + poisson) * tension / young;
      s[0] = tension;
      s[2] = poisson * tension;
      break;
    case kind::axisymmetric:
      e[0] = -poisson * tension / young;  // radial, and hoop through u_r / r
      e[1] = tension / young;
      s[1] = tension;
      break;
  }
  // Solid and plane strain: tension along x. Axisymmetric (x = radius, y = axis): tension along
  // the axis, the block reaching the axis.
  const side loaded = c.k == kind::axisymmetric ? side::ymax : side::xmax;
  const face_load_text load = face_pressure(m, loaded, "PULLED", -tension);
  // The block is a unit cube (square): the loaded face moves by the exact strain.
  const std::string stretch = std::string("*BOUNDARY\n ") + (c.k == kind::axisymmetric ? "YMAX, U2, " : "XMAX, U1, ") +
                              num(c.k == kind::axisymmetric ? e[1] : e[0]) + "\n";
  std::string bcs = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n";
  if (ndim == 3) bcs += " ZMIN, U3, 0.0\n";
  const std::string job = std::string("tension_") + c.type;
  // Single-point types need hourglass control; its modes are orthogonal to linear fields and do
  // not change the exact solution.
  const bool single_point = std::string_view(c.type) == "U8-SOLID-3D-RED" || std::string_view(c.type) == "U4-SOLID-RED" ||
                            std::string_view(c.type) == "U4-SOLID-AX-RED" || std::string_view(c.type) == "U4-AX-RED";
  const std::string hourglass = single_point ? "*HOURGLASS, SCALING=0.05\n" : "";
  const std::string deck = "** Block under uniform tension\n" + m.deck_text() + (c.stretched ? "" : load.sets) +
                           "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n " +
                           num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.0\n" + hourglass +
                           "*STEP, NAME=PULL\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" +
                           bcs + (c.stretched ? stretch : load.loads) + field_output("BINARY") + "*END STEP\n";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, test_threads());
  ASSERT_EQ(r.status, 0) << slurp(dir / (job + ".log"));
  EXPECT_EQ(joined_log(dir / (job + ".log")).find("no hourglass control"), std::string::npos);
  const vtu_file v = last_result(dir, job);
  ASSERT_EQ(v.n_points, static_cast<int>(m.nodes.size()));

  // The solve and the extrapolation to the nodes are exact for this field up to round-off of
  // the factorisation and of the sums in the element and load integrals: 1e-9 of the scales.
  const double u_scale = tension / young, s_scale = tension;
  static const char* normal[3] = {"Stress 11", "Stress 22", "Stress 33"};
  static const char* shear[3] = {"Stress 12", "Stress 13", "Stress 23"};
  for (int p = 0; p < v.n_points; ++p) {
    const std::size_t q = static_cast<std::size_t>(p);
    for (int a = 0; a < ndim; ++a)
      EXPECT_NEAR(v.point("Displacement").at(q, a), e[a] * m.nodes[q][static_cast<std::size_t>(a)], 1e-9 * u_scale)
          << "node " << p + 1 << " component " << a + 1;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(v.point(normal[a]).at(q), s[a], 1e-9 * s_scale) << "node " << p + 1;
    for (int a = 0; a < (ndim == 3 ? 3 : 1); ++a) EXPECT_NEAR(v.point(shear[a]).at(q), 0.0, 1e-9 * s_scale) << "node " << p + 1;
  }
}

void PrintTo(const element_case& c, std::ostream* os) { *os << c.type; }

std::string case_name(const testing::TestParamInfo<element_case>& info) {
  std::string s = info.param.type;
  for (char& ch : s)
    if (ch == '-') ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Solid, ConstantStress,
                         testing::Values(element_case{"U8-SOLID-3D", topology::hex8, kind::solid},
                                         element_case{"U8-SOLID-3D-RED", topology::hex8, kind::solid},
                                         element_case{"U20-SOLID", topology::hex20, kind::solid},
                                         element_case{"U20-SOLID-RED", topology::hex20, kind::solid},
                                         element_case{"U27-SOLID", topology::hex27, kind::solid},
                                         element_case{"U27-SOLID-RED", topology::hex27, kind::solid},
                                         element_case{"U4-SOLID-3D", topology::tet4, kind::solid},
                                         element_case{"U10-SOLID-3D", topology::tet10, kind::solid}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(PlaneStrain, ConstantStress,
                         testing::Values(element_case{"U4-SOLID", topology::quad4, kind::plane_strain},
                                         element_case{"U4-SOLID-RED", topology::quad4, kind::plane_strain},
                                         element_case{"U8-SOLID", topology::quad8, kind::plane_strain},
                                         element_case{"U8-SOLID-RED", topology::quad8, kind::plane_strain},
                                         element_case{"U3-SOLID", topology::tri3, kind::plane_strain},
                                         element_case{"U6-SOLID", topology::tri6, kind::plane_strain}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Axisymmetric, ConstantStress,
                         testing::Values(element_case{"U4-SOLID-AX", topology::quad4, kind::axisymmetric},
                                         element_case{"U4-SOLID-AX-RED", topology::quad4, kind::axisymmetric, true},
                                         element_case{"U4-AX-RED", topology::quad4, kind::axisymmetric, true},
                                         element_case{"U8-SOLID-AX", topology::quad8, kind::axisymmetric},
                                         element_case{"U8-SOLID-AX-RED", topology::quad8, kind::axisymmetric},
                                         element_case{"U3-SOLID-AX", topology::tri3, kind::axisymmetric},
                                         element_case{"U6-SOLID-AX", topology::tri6, kind::axisymmetric}),
                         case_name);

TEST(ConstantStressWithoutHourglassControl, OnePointSolidsWarnOnceNamingTheKeyword) {
  // The same block of one-point solids without *HOURGLASS: the log names the type, the material
  // and the keyword once, before the first step, whatever becomes of the run.
  for (const auto& [type, topo] : {std::pair<const char*, topology>{"U8-SOLID-3D-RED", topology::hex8},
                                   std::pair<const char*, topology>{"U4-SOLID-RED", topology::quad4},
                                   std::pair<const char*, topology>{"U4-AX-RED", topology::quad4}}) {
    SCOPED_TRACE(type);
    const int ndim = topology_dimension(topo);
    const mesh_ty m = build_block(topo, type, {2, 2, 2}, distorted_unit_block(ndim, false));
    std::string bcs = "*BOUNDARY\n XMIN, U1, 0.0\n YMIN, U2, 0.0\n XMAX, U1, 1.0e-4\n";
    if (ndim == 3) bcs += " ZMIN, U3, 0.0\n";
    std::string job = std::string("no_hourglass_") + type;
    std::replace(job.begin(), job.end(), '-', '_');
    const std::string deck = "** Block without hourglass control\n" + m.deck_text() +
                             "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n"
                             "*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", " + num(poisson) +
                             "\n*DENSITY\n 2.0\n*STEP, NAME=PULL\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n" + bcs + "*END STEP\n";
    const fs::path dir = scratch_directory(job);
    run_deck(dir, job, deck);
    const std::string log = joined_log(dir / (job + ".log"));
    const std::string warning = std::string("The elements of type ") + type +
                                " with material SOIL have one integration point and no hourglass control";
    const std::size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "once";
    EXPECT_NE(log.find("*HOURGLASS", at), std::string::npos);
  }
}

TEST(ReducedQuadraticHexahedra, ConfinedColumnSettlesUniformlyAndTheLogNamesTheirModes) {
  // A confined column of 2 x 2 x 2 reduced 27-node hexahedra (E = 1e4, nu = 0, H = 1) under
  // 100 on its top settles 100 H / E = 0.01 at every top node, drained (U27-SOLID-RED) and, for
  // the u-p type with stiff water and no drainage, uniformly at the undrained value. The log
  // names the zero-energy modes of their rule once per type.
  for (const char* type : {"U27-SOLID-RED", "U27P8-SAT-RED"}) {
    SCOPED_TRACE(type);
    const bool up = std::string_view(type) == "U27P8-SAT-RED";
    const mesh_ty m = build_block(topology::hex27, type, {2, 2, 2}, box_placement({2, 2, 2}, {1.0, 1.0, 1.0}));
    const face_load_text load = face_pressure(m, side::zmax, "TOP", 100.0);
    const std::string material =
        up ? "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
             " 1.0e4, 0.\n*DENSITY\n 2., 1.\n*BULKMODULUS\n 2.0e6\n*DYNAMICVISCOSITY\n 1.0e-6\n"
             "*PERMEABILITY=ISOTROPIC\n 1.0e-15\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
           : elastic_soil(1.0e4, 0.0, 2.0);
    std::string job = std::string("confined_") + type;
    std::replace(job.begin(), job.end(), '-', '_');
    const std::string deck = m.deck_text() + load.sets + material + "*STEP, NAME=LOAD\n" +
                             (up ? "*TRANSIENT\n" : "*STATIC\n") + " 1.0, 1.0, 0.1, 1.0\n" +
                             "*BOUNDARY\n ZMIN, U3, 0.\n XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U2, 0.\n YMAX, U2, 0.\n" +
                             load.loads + field_output("BINARY") + "*END STEP\n";
    const fs::path dir = run_deck_or_throw(job, deck);
    const vtu_file v = last_result(dir, job);
    const std::vector<int> top = m.nodes_on(side::zmax);
    const double settlement = v.point("Displacement").at(static_cast<std::size_t>(top.front()), 2);
    if (!up) {
      EXPECT_NEAR(settlement, -0.01, 1e-9);
    }
    EXPECT_LT(settlement, 0.0);
    for (const int p : top) EXPECT_NEAR(v.point("Displacement").at(static_cast<std::size_t>(p), 2), settlement, 1e-9 * 0.01) << p;
    const std::string log = joined_log(dir / (job + ".log"));
    const std::string warning = std::string("The elements of type ") + type + " are integrated at 15 points";
    const std::size_t at = log.find(warning);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "once";
  }
}

}  // namespace
}  // namespace radide::verify
