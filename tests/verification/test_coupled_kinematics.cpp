// The pore water of single coupled elements closed to flow, run through the program: a
// displacement prescribed at once, on a ramp or along a table with a kink compresses the water by
// exactly the volume change it imposes (the undrained closed form), and a rigid rotation under
// finite deformation changes no pore pressure, in every coupled family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4, poisson = 0.3, bulk_water = 2.2e6, void_ratio = 1.0, push = 1.0e-3;

// One coupled family: its element type, the cell, the material lines it needs besides the
// saturated soil's, the phases of its material and its further degrees of freedom.
struct family {
  const char* type;
  topology topo;
  std::string material;  // further material lines
  bool water_displacement = false;
  bool air_pressure = false;
};

const std::string van_genuchten = "*HYDRAULIC=VANGENUCHTEN, SWR=0.0\n 0.1, 1.5\n";

std::vector<family> families() {
  return {{"U8P8-SAT-3D", topology::hex8, ""},
          {"U8P4-SAT", topology::quad8, ""},
          {"U4P4-SAT", topology::quad4, ""},
          {"U4P4-SAT-MINI", topology::quad4, ""},
          {"U4P4-SAT-STAB-RED", topology::quad4, "*HOURGLASS, STIFFNESS=100.0, 0.1\n"},
          {"U8P4-SAT-AX", topology::quad8, ""},
          {"U8P4", topology::quad8, van_genuchten},
          {"U8PP4", topology::quad8, van_genuchten, false, true},
          {"U8P4U8-SAT", topology::quad8, "", true}};
}

std::string job_name(const std::string& prefix, const family& f) {
  std::string job = prefix + "_" + f.type;
  std::replace(job.begin(), job.end(), '-', '_');
  return job;
}

// Linear-elastic skeleton, stiff water, closed to flow (a tiny permeability); the u-p-p material
// has air as its third phase.
std::string closed_soil(const family& f) {
  const bool air = f.air_pressure;
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=" + std::string(air ? "3" : "2") +
         "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) + ", " + num(poisson) + "\n*DENSITY\n 2.65, 1.0" +
         (air ? ", 0.0012" : "") + "\n*BULKMODULUS\n " + num(bulk_water) + (air ? ", 100." : "") +
         "\n*DYNAMICVISCOSITY\n 1.0e-3" + (air ? ", 1.8e-5" : "") + "\n*PERMEABILITY=ISOTROPIC\n 1.0e-16\n" +
         f.material + "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, " + num(void_ratio) + "\n";
}

const std::string node_output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n";

// The unit cell of the family (axisymmetric types: radius 0 to 1).
mesh_ty unit_cell(const family& f) {
  const bool three_d = topology_dimension(f.topo) == 3;
  const lattice3 n = three_d ? lattice3{1, 1, 1} : lattice3{1, 1, 0};
  return build_block(f.topo, f.type, n, box_placement(n, {1.0, 1.0, three_d ? 1.0 : 0.0}));
}

// Undrained compression of the closed cell by a top displacement -push (the last axis), the
// other sides free, held on the planes through the origin: lateral strain and pore pressure of
// the closed form. The water takes the volume change, p = -(Kw / n) eps_v; the free sides carry no
// total stress, sigma'_lat - p = 0. Plane strain has one free side, 3D and axisymmetry two.
struct undrained {
  double lateral = 0.0, pressure = 0.0;
};

undrained undrained_push(bool two_free_sides) {
  const double lame = young * poisson / ((1.0 + poisson) * (1.0 - 2.0 * poisson));
  const double shear = young / (2.0 * (1.0 + poisson));
  const double water = bulk_water * (1.0 + void_ratio) / void_ratio;  // Kw / n
  const double axial = -push, sides = two_free_sides ? 2.0 : 1.0;
  undrained u;
  u.lateral = -(lame + water) * axial / (sides * (lame + water) + 2.0 * shear);
  u.pressure = -water * (axial + sides * u.lateral);
  return u;
}

// The push of the family's cell in a transient step with the given amplitude option and time
// increment; returns the run's directory (the run must succeed).
fs::path push_cell(const family& f, const std::string& job, const std::string& amplitude, double dt) {
  const mesh_ty m = unit_cell(f);
  const bool three_d = m.ndim == 3;
  const std::string top = three_d ? "ZMAX" : "YMAX", up = three_d ? "3" : "2";
  std::string held = " XMIN, U1, 0.0\n YMIN, U2, 0.0\n" + std::string(three_d ? " ZMIN, U3, 0.0\n" : "");
  if (f.water_displacement) held += " XMIN, W1, 0.0\n YMIN, W2, 0.0\n";
  if (f.air_pressure) held += " ALL, PA, 0.0\n";
  const std::string deck = "** A closed coupled cell pushed down at its top\n" + m.deck_text() + closed_soil(f) +
                           "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
                           "*AMPLITUDE, NAME=TRIANGLE, TYPE=TABULAR\n 0.0, 0.0, 0.55, 1.0, 1.0, 0.0\n"
                           "*STEP, NAME=PUSH, INC=1000\n*TRANSIENT\n " +
                           num(dt) + ", 1.0, " + num(dt * 1e-3) + ", " + num(dt) + "\n*BOUNDARY" + amplitude + "\n" +
                           held + " " + top + ", U" + up + ", " + num(-push) + "\n" + node_output + "*END STEP\n";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  EXPECT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
  return dir;
}

TEST(CoupledKinematics, PrescribedDisplacementCompressesTheClosedPoreWaterByItsVolumeChange) {
  // Pushed at once (no amplitude) or on a ramp, in one increment: pore pressure and lateral
  // displacement of the undrained closed form within 0.5 % in every family. Along a triangle
  // whose peak falls inside an increment (steps of 0.1, peak at 0.55) the push comes back to
  // zero, and so do the pore pressure and the lateral displacement.
  for (const family& f : families()) {
    SCOPED_TRACE(f.type);
    const mesh_ty m = unit_cell(f);
    const bool three_d = m.ndim == 3;
    const undrained expected = undrained_push(three_d || std::string(f.type).find("-AX") != std::string::npos);
    for (const auto& [name, amplitude] : {std::pair{"instant", ""}, std::pair{"ramp", ", AMPLITUDE=RAMP"}}) {
      SCOPED_TRACE(name);
      const std::string job = job_name(std::string("push_") + name, f);
      const fs::path dir = push_cell(f, job, amplitude, 1.0);
      const vtu_file v = last_result(dir, job);
      for (int p = 0; p < v.n_points; ++p) {
        const auto k = static_cast<std::size_t>(p);
        EXPECT_NEAR(v.point("Pore water pressure").at(k), expected.pressure, 5e-3 * expected.pressure) << "node " << p + 1;
        const double x = m.nodes[k][0];
        EXPECT_NEAR(v.point("Displacement").at(k, 0), expected.lateral * x, 5e-3 * expected.lateral) << "node " << p + 1;
      }
    }
    const std::string job = job_name("triangle", f);
    const fs::path dir = push_cell(f, job, ", AMPLITUDE=TRIANGLE", 0.1);
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p) {
      const auto k = static_cast<std::size_t>(p);
      EXPECT_NEAR(v.point("Pore water pressure").at(k), 0.0, 1e-6 * expected.pressure) << "node " << p + 1;
      EXPECT_NEAR(v.point("Displacement").at(k, 0), 0.0, 1e-6 * expected.lateral) << "node " << p + 1;
    }
  }
}

TEST(CoupledKinematics, RigidRotationUnderFiniteDeformationKeepsThePorePressure) {
  // The closed cell, with a pore pressure of 100 and an effective stress, turned by 90 degrees
  // about its centre in nine steps of one increment, every node prescribed on the rotated
  // position (the water displacements of the u-p-U element with the solid's): the pore pressure
  // stays 100 to 1e-6 at every node.
  constexpr double p0 = 100.0;
  constexpr int turns = 9;
  for (const family& f : families()) {
    if (std::string(f.type).find("-AX") != std::string::npos) continue;  // no rigid rotation in the section
    SCOPED_TRACE(f.type);
    const mesh_ty m = unit_cell(f);
    const bool three_d = m.ndim == 3;
    std::string sets;
    for (std::size_t k = 0; k < m.nodes.size(); ++k) sets += set_text("NSET", "N" + std::to_string(k + 1), {static_cast<int>(k)});
    std::string deck = "** A closed coupled cell turned rigidly\n" + m.deck_text() + sets + closed_soil(f) +
                       "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -50., -50.\n"
                       "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., " + num(p0) + ", 1., " + num(p0) + "\n";
    for (int s = 1; s <= turns; ++s) {
      const double angle = 0.5 * std::numbers::pi * s / turns, c = std::cos(angle), sn = std::sin(angle);
      deck += "*STEP, NAME=TURN" + std::to_string(s) + ", INC=10, NLGEOM\n*TRANSIENT\n 1.0, 1.0, 0.001, 1.0\n*BOUNDARY\n";
      for (std::size_t k = 0; k < m.nodes.size(); ++k) {
        const double x = m.nodes[k][0] - 0.5, y = m.nodes[k][1] - 0.5;
        const double ux = c * x - sn * y - x, uy = sn * x + c * y - y;
        const std::string n = " N" + std::to_string(k + 1);
        deck += n + ", U1, " + num(ux) + "\n" + n + ", U2, " + num(uy) + "\n";
        if (three_d) deck += n + ", U3, 0.0\n";
        if (f.water_displacement) deck += n + ", W1, " + num(ux) + "\n" + n + ", W2, " + num(uy) + "\n";
        if (f.air_pressure) deck += n + ", PA, 0.0\n";
      }
      deck += node_output + "*END STEP\n";
    }
    const std::string job = job_name("turn", f);
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    ASSERT_EQ(r.status, 0) << r.screen << slurp(dir / (job + ".log"));
    const vtu_file v = last_result(dir, job);
    for (int p = 0; p < v.n_points; ++p)
      EXPECT_NEAR(v.point("Pore water pressure").at(static_cast<std::size_t>(p)), p0, 1e-6 * p0) << "node " << p + 1;
  }
}

}  // namespace
}  // namespace radide::verify
