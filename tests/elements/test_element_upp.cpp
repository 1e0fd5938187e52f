// Three-phase u-p-p elements: the block map, the tangent against central differences of the
// residual in an unsaturated state (the pore pressures' share of the total stress included),
// the damping matrix against the residual's rates, the pore-air rows of a saturated element,
// the initial-acceleration pass, the fluids' acceleration coupling, and the stops (a material
// without the air phase, NaN results).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/element_test_util.h"
#include "elements/element_upp.h"
#include "elements/stop_regex.h"
#include "fem/shape_functions.h"

using namespace radide;

namespace {

constexpr double g = 10.0, e0 = 0.6;

material_ty three_phase_material() {
  material_ty m;
  m.name = "UNSAT";
  element_test::linear_elasticity(m, 1.0e4, 0.25);
  m.phases = 3;
  m.density = {2.7, 1.0, 0.1};
  m.bulk_modulus = {2.0e6, 100.0};
  m.dynamic_viscosity = {1.0e-3, 1.8e-5};
  m.permeability.kind = "ISOTROPIC";
  m.permeability.nprops = 1;
  m.permeability.props = {1.0e-7, 1.0e-7, 1.0e-7};
  m.hydraulic.curve = "VANGENUCHTEN";
  m.hydraulic.jacobian = "ANALYTICAL";
  m.hydraulic.nprops = 2;
  m.hydraulic.props = {0.01, 1.5};
  m.relative_permeability.kind = "VANGENUCHTEN";
  m.relative_permeability.jacobian = "ANALYTICAL";
  m.relative_permeability.nprops = 3;
  m.relative_permeability.props = {0.01, 0.02, 1.5};
  return m;
}

// One element of the type on [0, 2] x [0, 1], gravity g along -y, in a step of the given kind.
struct fixture {
  const element_type_ty& type;
  element_base_ty el;
  material_ty mat = three_phase_material();
  step_ty step;

  explicit fixture(const std::string& name, bool transient = false) : type(element_test::type_named(name)) {
    step.calculation.is_static = transient ? 0 : 1;
    step.calculation.is_transient = transient ? 1 : 0;
    step.time.dt = 0.5;
    step.time.t = 1.0;
    element_test::set_up_element(el, type, step.calculation, 7, e0);
    std::vector<double> xi(static_cast<std::size_t>(2 * type.nnodes), 0.0);
    fem::local_coords_nodes(xi, 2, type.nnodes, type.shape);
    const bool tri = type.shape == element_shape::triangular;
    for (int k = 0; k < type.nnodes; ++k)
      for (int c = 0; c < 2; ++c) {
        const double s = xi[static_cast<std::size_t>(2 * k + c)];
        el.coord(c, k) = (c == 0 ? 2.0 : 1.0) * (tri ? s : 0.5 * (s + 1.0));
      }
    el.bf_magnitude = g;
    el.bf_direction[1] = -1.0;
  }

  int np() const { return type.nnodes / 2; }
  static std::size_t pw(int k) { return static_cast<std::size_t>(4 * k + 2); }
  static std::size_t pa(int k) { return static_cast<std::size_t>(4 * k + 3); }
  bool tied(std::size_t i) const { return i % 4 >= 2 && static_cast<int>(i / 4) >= np(); }

  // Evaluates from the same point records every time (the air convection reads the velocity of
  // the previous evaluation from the current record).
  void evaluate(const std::vector<integration_point_obj>& start, int iter = 1) {
    el.ip = start;
    el.calculation = step.calculation;
    int status = 0;
    element_master(el, type, step, mat, {0, 2, 2, iter}, status);
    ASSERT_EQ(status, 0);
  }

  // Unsaturated start: suction about 45 varying over the nodes, strains of 1e-7 (the tangent takes
  // the porosity change at the start state), and the
  // converged point records with their saturation and an air velocity for the convection term.
  void unsaturated_state() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(el.ndof); ++i) {
      const double x = static_cast<double>(i);
      if (i % 4 == 2) el.u[i] = -40.0 + 5.0 * std::sin(1.0 + x);
      else if (i % 4 == 3) el.u[i] = 3.0 * std::cos(0.5 + x);
      else el.u[i] = 1e-7 * std::cos(0.5 + 3.0 * x);
      el.du[i] = i % 4 >= 2 ? 0.2 * std::sin(2.0 + x) : 0.3 * el.u[i];
    }
    for (integration_point_obj& p : el.ip_conv) {
      p.svars = {0.0, 0.0, 1e-6, -2e-6, 0.9, 0.9, 0.9};
    }
    el.ip = el.ip_conv;
  }
};

TEST(Upp, MappingVectorPlacesPoreWaterThenPoreAirAfterTheDisplacements) {
  std::array<int, 32> map{};
  upp_mapping_vector(8, 4, map);
  const std::array<int, 32> quad{1,  2,  17, 25, 3,  4,  18, 26, 5,  6,  19, 27, 7,  8,  20, 28,
                                 9,  10, 21, 29, 11, 12, 22, 30, 13, 14, 23, 31, 15, 16, 24, 32};
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(map[i] + 1, quad[i]) << "position " << i + 1;
  std::array<int, 24> tri_map{};
  upp_mapping_vector(6, 3, tri_map);
  const std::array<int, 24> tri{1, 2, 13, 19, 3, 4, 14, 20, 5, 6, 15, 21, 7, 8, 16, 22, 9, 10, 17, 23, 11, 12, 18, 24};
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(tri_map[i] + 1, tri[i]) << "position " << i + 1;
  std::array<int, 32> bad{};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        upp_mapping_vector(8, 8, bad);
      },
      ::testing::ExitedWithCode(1), "ERROR: create mapping vector, UPP");
}

TEST(Upp, TangentAgreesWithCentralDifferencesOfTheResidual) {
  // Static step, unsaturated: lhs = K is minus the derivative of f_int by the dofs. The momentum
  // rows hold -(pa - chi (pa - pw)) B^T m, so their pressure columns carry -(chi + dchi s) and
  // -(1 - chi - dchi s) times B^T m N_p. Equal pore-pressure rates and displacement rates keep
  // the saturation rate zero (its second derivative by the suction is not part of the tangent).
  for (const char* name : {"U8PP4", "U6PP3", "U8PP4-AX"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    f.unsaturated_state();
    for (std::size_t i = 0; i < static_cast<std::size_t>(f.el.ndof); ++i)
      f.el.v[i] = i % 4 >= 2 ? 0.7 * std::sin(static_cast<double>(i / 4)) : 1e-4 * std::cos(static_cast<double>(i));
    for (int k = 0; k < f.type.nnodes; ++k) f.el.v[fixture::pa(k)] = f.el.v[fixture::pw(k)];
    const std::vector<integration_point_obj> start = f.el.ip;
    f.evaluate(start);
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    const std::vector<double> lhs(f.el.lhs.begin(), f.el.lhs.end());
    // The coupling of the momentum rows to the pressures must be there (and not cancel out).
    double coupling = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (i % 4 < 2) coupling = std::max(coupling, std::abs(lhs[i * n + fixture::pa(0)]));
    EXPECT_GT(coupling, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
      if (f.tied(j)) continue;
      const double h = j % 4 >= 2 ? 1e-3 : 1e-7;
      auto shifted = [&](double s) {
        f.el.u[j] += s, f.el.du[j] += s;
        f.evaluate(start);
        std::vector<double> r(f.el.f_int.begin(), f.el.f_int.end());
        f.el.u[j] -= s, f.el.du[j] -= s;
        return r;
      };
      const std::vector<double> plus = shifted(h), minus = shifted(-h);
      for (std::size_t i = 0; i < n; ++i) {
        if (f.tied(i)) continue;
        double row = 0.0;
        for (std::size_t k = 0; k < n; ++k) row = std::max(row, std::abs(lhs[i * n + k]));
        const double fd = -(plus[i] - minus[i]) / (2.0 * h);
        EXPECT_NEAR(lhs[i * n + j], fd, 1e-6 * row + 1e-5 * std::abs(fd)) << "row " << i << " column " << j;
      }
    }
  }
}

TEST(Upp, TransientMatrixIsTheDerivativeByTheRates) {
  // Transient step: lhs = K + C / dt, the rate of every dof its increment over dt. The fluids
  // store the change of their contents over the increment, so a rate change s moves the dof's
  // value and increment by s dt as well, and the residual changes by -(dt K + C) s = -dt lhs s.
  fixture f("U8PP4", true);
  f.unsaturated_state();
  const std::size_t n = static_cast<std::size_t>(f.el.ndof);
  const double dt = f.step.time.dt;
  for (std::size_t i = 0; i < n; ++i) f.el.v[i] = f.el.du[i] / dt;
  const std::vector<integration_point_obj> start = f.el.ip;
  f.evaluate(start);
  const std::vector<double> lhs_t(f.el.lhs.begin(), f.el.lhs.end());
  for (std::size_t j = 0; j < n; ++j) {
    if (f.tied(j)) continue;
    const double h = 1e-3;
    auto shifted = [&](double s) {
      const double d = s * dt;
      f.el.v[j] += s, f.el.u[j] += d, f.el.du[j] += d;
      f.evaluate(start);
      std::vector<double> r(f.el.f_int.begin(), f.el.f_int.end());
      f.el.v[j] -= s, f.el.u[j] -= d, f.el.du[j] -= d;
      return r;
    };
    const std::vector<double> plus = shifted(h), minus = shifted(-h);
    double row = 0.0;
    for (std::size_t i = 0; i < n; ++i) row = std::max(row, std::abs(dt * lhs_t[i * n + j]));
    for (std::size_t i = 0; i < n; ++i) {
      if (f.tied(i)) continue;
      const double fd = -(plus[i] - minus[i]) / (2.0 * h);
      EXPECT_NEAR(dt * lhs_t[i * n + j], fd, 1e-6 * row + 1e-5 * std::abs(fd)) << "row " << i << " column " << j;
    }
  }
}

TEST(Upp, SaturatedElementKeepsItsPoreAirRowsAndSeesNoSuction) {
  // Pore water above the air pressure everywhere: Se = 1, chi = 1, the mixture carries pw alone
  // (f_s is the saturated u-p one), and the pore-air rows still hold the air's flow stiffness.
  fixture f("U8PP4", true);
  for (int k = 0; k < f.type.nnodes; ++k) f.el.u[fixture::pw(k)] = 50.0;
  const std::vector<integration_point_obj> start = f.el.ip;
  f.evaluate(start);
  const std::size_t n = static_cast<std::size_t>(f.el.ndof);
  for (int k = 0; k < f.np(); ++k) EXPECT_LT(f.el.lhs[fixture::pa(k) * n + fixture::pa(k)], 0.0) << "node " << k + 1;
  for (int k = f.np(); k < f.type.nnodes; ++k) EXPECT_EQ(f.el.lhs[fixture::pa(k) * n + fixture::pa(k)], 1.0);
  for (const integration_point_obj& p : f.el.ip) {
    EXPECT_EQ(p.svars[4], 1.0);  // SAT_EFF
    EXPECT_EQ(p.svars[6], 1.0);  // CHI-BISHOP
  }
  // The pressure's share of the momentum is self-balanced: no horizontal resultant.
  double sum_x = 0.0;
  for (int k = 0; k < f.type.nnodes; ++k) sum_x += f.el.f_int[static_cast<std::size_t>(4 * k)];
  EXPECT_NEAR(sum_x, 0.0, 1e-9);
}

TEST(Upp, InitialAccelerationPassPutsUnitInertiaOnBothPressureFields) {
  fixture f("U8PP4");
  f.step.calculation = {};
  f.step.calculation.is_dynamic = 1;
  f.step.calculation.initial_pass = 1;
  f.step.dynamic.time_integrator = "HHT";
  f.step.dynamic.beta = 0.25;
  f.step.dynamic.gamma = 0.5;
  const std::vector<integration_point_obj> start = f.el.ip;
  f.evaluate(start, 0);
  const std::size_t n = static_cast<std::size_t>(f.el.ndof);
  for (int k = 0; k < f.type.nnodes; ++k) {
    const double expected = k < f.np() ? -1.0 : 1.0;  // corner rows: -1; tied mid-side rows: 1
    EXPECT_EQ(f.el.lhs[fixture::pw(k) * n + fixture::pw(k)], expected) << "node " << k + 1;
    EXPECT_EQ(f.el.lhs[fixture::pa(k) * n + fixture::pa(k)], expected) << "node " << k + 1;
  }
  EXPECT_GT(f.el.lhs[0], 0.0);
}

TEST(Upp, AccelerationCouplingOfBothFluidsCarriesTheirDensities) {
  // Dynamic step, saturated at zero pressures, no gravity, the skeleton accelerated by a along x:
  // each fluid's Darcy velocity holds -(kr / mu) k rho a, and its rows of f_dyn hold the flux
  // of that velocity, sum_j x_j f_dyn(j) = (kr / mu) k rho a times the area (the gradient of x
  // is one). kr = 1 for both fluids at Se = 1.
  fixture f("U8PP4");
  f.step.calculation = {};
  f.step.calculation.is_dynamic = 1;
  f.step.dynamic.time_integrator = "HHT";
  f.step.dynamic.alpha = -0.05;
  f.step.dynamic.beta = 0.275625;
  f.step.dynamic.gamma = 0.55;
  f.step.time.dt = 0.01;
  f.el.bf_magnitude = 0.0;
  f.mat.density = {2.7, 1.2, 0.1};
  const double a = 2.0, k = f.mat.permeability.props[0], area = 2.0;
  for (int n = 0; n < f.type.nnodes; ++n) f.el.a[static_cast<std::size_t>(4 * n)] = a;
  const std::vector<integration_point_obj> start = f.el.ip;
  f.evaluate(start);
  const double rho_w = f.mat.density[1], rho_a = f.mat.density[2];
  const double mu_w = f.mat.dynamic_viscosity[0], mu_a = f.mat.dynamic_viscosity[1];
  double water = 0.0, air = 0.0;
  for (int n = 0; n < f.np(); ++n) {
    water += f.el.coord(0, n) * f.el.f_dyn[fixture::pw(n)];
    air += f.el.coord(0, n) * f.el.f_dyn[fixture::pa(n)];
  }
  EXPECT_NEAR(water, k / mu_w * rho_w * a * area, 1e-9 * k / mu_w * rho_w * a * area);
  EXPECT_NEAR(air, k / mu_a * rho_a * a * area, 1e-9 * k / mu_a * rho_a * a * area);
  for (const integration_point_obj& p : f.el.ip) {
    EXPECT_NEAR(p.svars[0], -k / mu_w * rho_w * a, 1e-12);  // DARCY_W1
    EXPECT_NEAR(p.svars[2], -k / mu_a * rho_a * a, 1e-12);  // DARCY_A1
  }
}

TEST(UppDeath, MaterialWithoutTheAirPhaseStopsNamingIt) {
  fixture f("U8PP4");
  f.mat.phases = 2;
  f.mat.density = {2.7, 1.0};
  f.mat.bulk_modulus = {2.0e6};
  f.mat.dynamic_viscosity = {1.0e-3};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        int status = 0;
        element_master(f.el, f.type, f.step, f.mat, {0, 1, 1, 0}, status);
      },
      ::testing::ExitedWithCode(1), stop_regex("its material UNSAT needs PHASES=3"));
}

TEST(UppDeath, NaNResultsWriteTheErrorFileWithRoomForNegativeValues) {
  // An air viscosity of zero makes the air mobility infinite: NaN results. The file's numbers
  // have five significant digits in fields of 11 characters, so negative values print (no
  // asterisks); the file never carries the body-force hint.
  fixture f("U8PP4");
  f.unsaturated_state();
  f.mat.dynamic_viscosity = {1.0e-3, 0.0};
  f.el.bf_magnitude = 0.0;
  f.el.label = 4127;  // a file name of its own among the tests
  const std::string name = "ERROR_Element_elem_4127.sta";
  const std::string file = error_file_of_stopped_element(f.el, f.type, f.step, f.mat, 0, name);
  ASSERT_FALSE(file.empty()) << name;
  EXPECT_NE(file.find("UiPPj, Coupled threephasic element"), std::string::npos);
  EXPECT_NE(file.find("Active degrees of freedom per node are: u1, u2, (u3), pw, pa"), std::string::npos);
  EXPECT_NE(file.find("right-hand-side (rhs): mass balance of pore air"), std::string::npos);
  EXPECT_NE(file.find("Darcy velocity pore-air = "), std::string::npos);
  EXPECT_EQ(file.find("Magnitude of body force"), std::string::npos);
  EXPECT_EQ(file.find('*'), std::string::npos);
  EXPECT_NE(file.find(" -"), std::string::npos);  // negative values are written
  std::filesystem::remove(name);
}

}  // namespace
