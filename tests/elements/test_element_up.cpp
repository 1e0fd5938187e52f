// Unsaturated u-p elements and the u-p element with occluded air: element tangents against
// central differences of the residual (saturated states of every flux variant, the upwinded and
// the occluded-air flux in unsaturated states), the initial-acceleration pass of the equal-order
// types, the occluded-air state of one point, and the element error file.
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
#include "elements/element_up_occluded_air.h"
#include "elements/stop_regex.h"
#include "fem/shape_functions.h"

using namespace radide;

namespace {

constexpr double rho_s = 2.7, rho_w = 1.0, K_w = 2.0e6, mu_w = 1.0e-3, k_perm = 1.0e-7, g = 10.0, e0 = 0.6;

// Three-phase soil with van Genuchten retention and relative permeability (analytical
// derivatives), residual saturation 0.2 and the residual-air mass transfer of the -EXT types.
material_ty unsaturated_material() {
  material_ty m;
  element_test::linear_elasticity(m, 1.0e4, 0.25);
  m.phases = 3;
  m.density = {rho_s, rho_w, 0.0012};
  m.bulk_modulus = {K_w, 100.0};
  m.dynamic_viscosity = {mu_w, 1.8e-5};
  m.permeability.kind = "ISOTROPIC";
  m.permeability.nprops = 1;
  m.permeability.props = {k_perm, k_perm, k_perm};
  m.hydraulic.curve = "VANGENUCHTEN";
  m.hydraulic.jacobian = "ANALYTICAL";
  m.hydraulic.nprops = 2;
  m.hydraulic.props = {0.1, 1.5};
  m.hydraulic.s_res = 0.2;
  m.relative_permeability.kind = "VANGENUCHTEN";
  m.relative_permeability.jacobian = "ANALYTICAL";
  m.relative_permeability.nprops = 3;
  m.relative_permeability.props = {0.0, 0.0, 1.5};
  m.residual_air.coefficient = 0.2;
  return m;
}

// An element of the type on the box [0, 2] x [0, 1] with gravity g along -y, in the first
// increment of the analysis.
struct fixture {
  const element_type_ty& type;
  element_base_ty el;
  material_ty mat = unsaturated_material();
  step_ty step;

  fixture(const std::string& name, bool transient) : type(element_test::type_named(name)) {
    if (transient) step.calculation.is_transient = 1;
    else step.calculation.is_static = 1;
    step.time.dt = step.time.t = 1.0;
    element_test::set_up_element(el, type, step.calculation, 1, e0);
    std::vector<double> xi(static_cast<std::size_t>(2 * type.nnodes), 0.0);
    fem::local_coords_nodes(xi, 2, type.nnodes, type.shape);
    const bool simplex = type.shape == element_shape::triangular;
    for (int k = 0; k < type.nnodes; ++k)
      for (int c = 0; c < 2; ++c) {
        const double s = xi[static_cast<std::size_t>(k * 2 + c)];
        el.coord(c, k) = (c == 0 ? 2.0 : 1.0) * (simplex ? s : 0.5 * (s + 1.0));
      }
    el.bf_magnitude = g;
    el.bf_direction[1] = -1.0;
  }

  bool pressure(std::size_t i) const { return (i + 1) % 3 == 0; }
  // The pressures of the Taylor-Hood mid-side nodes are tied, not part of the balance.
  bool tied(std::size_t i) const { return pressure(i) && static_cast<int>(i) / 3 >= type.counts.np_nodes; }

  void evaluate(int iter = 1) {
    int status = 0;
    element_master(el, type, step, mat, {0, 1, 1, iter}, status);
    EXPECT_EQ(status, 0);
  }

  // Compares lhs with minus the central difference of f_int for the columns `column` selects,
  // each dof moved with its increment and, in transient steps, its rate (v = du / dt); rows
  // that `row` selects.
  template <class Row, class Column>
  void check_tangent(Row row, Column column, double rel) {
    const double dt = step.calculation.is_transient != 0 ? step.time.dt : 0.0;
    const double rate = dt > 0.0 ? 1.0 / dt : 0.0;
    evaluate();
    const std::size_t n = static_cast<std::size_t>(el.ndof);
    const std::vector<double> lhs(el.lhs.begin(), el.lhs.end());
    for (std::size_t j = 0; j < n; ++j) {
      if (tied(j) || !column(j)) continue;
      const double h = pressure(j) ? 1e-4 : 1e-9;
      auto shifted = [&](double s) {
        el.u[j] += s, el.du[j] += s, el.v[j] += s * rate;
        evaluate();
        std::vector<double> r(el.f_int.begin(), el.f_int.end());
        el.u[j] -= s, el.du[j] -= s, el.v[j] -= s * rate;
        return r;
      };
      const std::vector<double> plus = shifted(h), minus = shifted(-h);
      for (std::size_t i = 0; i < n; ++i) {
        if (tied(i) || !row(i)) continue;
        double scale = 0.0;
        for (std::size_t k = 0; k < n; ++k) scale = std::max(scale, std::abs(lhs[i * n + k]));
        const double fd = -(plus[i] - minus[i]) / (2.0 * h);
        EXPECT_NEAR(lhs[i * n + j], fd, rel * scale + 1e-5 * std::abs(fd)) << "row " << i << " column " << j;
      }
    }
  }
};

TEST(UnsaturatedUp, SaturatedTangentAgreesWithCentralDifferences) {
  // Positive pore pressures (Se = 1): every term is linearised exactly, the weight's change with
  // the volume at the row's node and the upwinded flux's matrix entering once.
  for (const char* name : {"U8P4", "U3P3", "U6P3", "U8P8-AX", "U8P4-STAB1", "U8P4-AX-RED-STAB1", "U6P3-STAB2",
                           "U8P4-STAB2", "U8P4-EXT", "U6P3-AX-EXT"}) {
    SCOPED_TRACE(name);
    fixture f(name, true);
    for (std::size_t i = 0; i < static_cast<std::size_t>(f.el.ndof); ++i) {
      const double x = f.pressure(i) ? 50.0 + 30.0 * std::sin(1.0 + 2.0 * i) : 1e-6 * std::cos(0.5 + 3.0 * i);
      f.el.u[i] = f.el.du[i] = x;
      f.el.v[i] = x / f.step.time.dt;
    }
    f.check_tangent([](std::size_t) { return true; }, [](std::size_t) { return true; }, 1e-6);
  }
}

TEST(UnsaturatedUp, HydrostaticPressureGivesNoFlowAndTheUpwindedMatrixOnce) {
  // p = 5 + rho_w g (1 - y): no Darcy velocity, no pressure residual; the upwinded variant puts
  // every node on the inflow side and its pressure block equals that of the plain flux.
  std::vector<double> plain;
  for (const char* name : {"U8P4", "U8P4-STAB1", "U8P4-STAB2", "U8P4-EXT"}) {
    SCOPED_TRACE(name);
    fixture f(name, false);
    for (int k = 0; k < f.type.nnodes; ++k)
      f.el.u[static_cast<std::size_t>(3 * k + 2)] = 5.0 + rho_w * g * (1.0 - f.el.coord(1, k));
    f.evaluate();
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    for (std::size_t i = 2; i < n; i += 3) EXPECT_NEAR(f.el.f_int[i], 0.0, 1e-15) << "row " << i;
    for (const integration_point_obj& p : f.el.ip) {
      EXPECT_NEAR(p.svars[0], 0.0, 1e-15);
      EXPECT_NEAR(p.svars[1], 0.0, 1e-15);
    }
    std::vector<double> block;
    for (std::size_t i = 2; i < n; i += 3)
      for (std::size_t j = 2; j < n; j += 3) block.push_back(f.el.lhs[i * n + j]);
    if (plain.empty()) plain = block;
    if (std::string(name) == "U8P4-STAB2") {
      for (std::size_t k = 0; k < block.size(); ++k)
        EXPECT_NEAR(block[k], plain[k], 1e-12 * std::abs(plain[k]) + 1e-18);
    }
  }
}

TEST(UnsaturatedUp, UnsaturatedFluxTangentCarriesTheRelativePermeability) {
  // A static step at rest with suctions of 15 to 25: the pressure rows hold the Darcy flux alone,
  // whose derivative by the pressures includes that of the relative permeability (upwinded and
  // occluded-air forms).
  for (const char* name : {"U8P4-STAB2", "U6P3-STAB2", "U8P4-EXT", "U8P4-RED-EXT"}) {
    SCOPED_TRACE(name);
    fixture f(name, false);
    for (std::size_t i = 0; i < static_cast<std::size_t>(f.el.ndof); ++i)
      if (f.pressure(i)) f.el.u[i] = -20.0 + 5.0 * std::sin(1.0 + 2.0 * i);
    auto p = [&f](std::size_t i) { return f.pressure(i); };
    f.check_tangent(p, p, 1e-6);
  }
}

TEST(UnsaturatedUp, InitialAccelerationPassKeepsEveryPressureRowRegular) {
  // The second preliminary pass of a dynamic step solves M a = r; the pressure rows carry no
  // inertia and get -1 on the diagonal, for the equal-order types as for the Taylor-Hood ones.
  for (const char* name : {"U8P8", "U6P6", "U3P3", "U8P4", "U6P3-EXT"}) {
    SCOPED_TRACE(name);
    fixture f(name, false);
    f.step.calculation = {};
    f.step.calculation.is_dynamic = 1;
    f.step.calculation.initial_pass = 1;
    f.step.dynamic.time_integrator = "HHT";
    f.step.dynamic.beta = 0.25;
    f.step.dynamic.gamma = 0.5;
    f.el.calculation = f.step.calculation;
    f.evaluate(0);
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    for (int k = 0; k < f.type.nnodes; ++k) {
      const std::size_t p = static_cast<std::size_t>(3 * k + 2);
      EXPECT_EQ(f.el.lhs[p * n + p], k < f.type.counts.np_nodes ? -1.0 : 1.0) << "node " << k + 1;
    }
    EXPECT_GT(f.el.lhs[0], 0.0);  // the mass of the mixture
  }
}

TEST(UnsaturatedUp, PressureRowsOfTheMassCarryTheWaterDensity) {
  // The acceleration part of the Darcy flux is kr k / mu_w rho_w a_s, as in the Darcy velocity:
  // in the first preliminary pass of a dynamic step (lhs = M) the pressure rows scale with rho_w.
  for (const char* name : {"U8P4", "U8P4-STAB1", "U8P4-EXT"}) {
    SCOPED_TRACE(name);
    std::vector<double> rows[2];
    for (int k = 0; k < 2; ++k) {
      fixture f(name, false);
      f.mat.density[1] = k == 0 ? 1.0 : 2.0;
      f.step.calculation = {};
      f.step.calculation.is_dynamic = 1;
      f.step.calculation.dynamic_initial = 1;
      f.el.calculation = f.step.calculation;
      for (int i = 0; i < f.type.nnodes; ++i) f.el.u[static_cast<std::size_t>(3 * i + 2)] = 10.0;
      f.evaluate(0);
      const std::size_t n = static_cast<std::size_t>(f.el.ndof);
      for (std::size_t i = 2; i < n; i += 3)
        for (std::size_t j = 0; j < n; ++j)
          if (!f.pressure(j)) rows[k].push_back(f.el.lhs[i * n + j]);
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
      largest = std::max(largest, std::abs(rows[0][i]));
      EXPECT_NEAR(rows[1][i], 2.0 * rows[0][i], 1e-12 * std::abs(rows[0][i]) + 1e-300);
    }
    EXPECT_GT(largest, 0.0);
  }
}

TEST(OccludedAir, StateOfOnePointOverAnIncrement) {
  occluded_air_input base;
  base.n0 = base.n = 0.5;
  base.e = 1.0;
  base.Kw = 2.0e6;
  base.Ka0 = 100.0;
  base.c = 0.2;
  base.Se = base.Se0 = 0.5;

  // Residual water follows the volume; the free pore space and its water-filled share.
  occluded_air_input in = base;
  in.phi_wr0 = 0.1;
  in.eps_v = 0.01;
  occluded_air_state st = occluded_air_update(in);
  EXPECT_DOUBLE_EQ(st.phi_wr, 0.099);
  EXPECT_DOUBLE_EQ(st.n_free0, 0.4);
  EXPECT_DOUBLE_EQ(st.phi_f, 0.5 * (0.5 - 0.099));

  // Wetting traps air: dPhi = (c - Phi0) dSe; none without wetting or with Phi0 above c; no
  // entrapment rate close to saturation.
  in = base;
  in.Phi0 = 0.05;
  in.Se = 0.6;
  EXPECT_DOUBLE_EQ(occluded_air_update(in).dPhi, 0.015);
  EXPECT_DOUBLE_EQ(occluded_air_update(in).Phi, 0.065);
  in.Se = 0.4;
  EXPECT_EQ(occluded_air_update(in).dPhi, 0.0);
  in.Se = 0.6;
  in.Phi0 = 0.25;
  EXPECT_EQ(occluded_air_update(in).Phi, 0.25);
  in = base;
  in.Se0 = 0.9;
  in.Se = 0.995;
  in.Se_rate = 1.0;
  st = occluded_air_update(in);
  EXPECT_GT(st.dPhi, 0.0);
  EXPECT_EQ(st.Phi_rate, 0.0);
  EXPECT_DOUBLE_EQ(st.m, st.Phi * st.phi_f_rate);

  // The occluded air is capped at 0.999 c phi_f and floored at zero.
  in = base;
  in.Se0 = 0.0;
  in.Se = 1.0;
  st = occluded_air_update(in);
  EXPECT_DOUBLE_EQ(st.phi_ar, 0.999 * 0.2 * st.phi_f);
  in = base;
  in.phi_ar0 = 0.01;
  in.eps_v = 2.0;  // a candidate of -0.01 (no positive pressure: no dissolution)
  EXPECT_EQ(occluded_air_update(in).phi_ar, 0.0);

  // Dissolution: below 0.1 % of the pores under positive pressure the bubbles vanish.
  in = base;
  in.n0 = in.n = 0.4;
  in.Se = in.Se0 = 1.0;
  in.phi_ar0 = 0.0003;
  in.Phi0 = 0.1;
  in.pw = in.pw0 = 10.0;
  st = occluded_air_update(in);
  EXPECT_EQ(st.phi_ar, 0.0);
  EXPECT_EQ(st.Phi, 0.0);
  EXPECT_EQ(st.m, 0.0);
  in.pw = in.pw0 = -10.0;
  EXPECT_DOUBLE_EQ(occluded_air_update(in).phi_ar, 0.0003);

  // Air modulus at the start pressure, cut at zero, at least 1.
  in = base;
  in.pw0 = -50.0;
  EXPECT_EQ(occluded_air_update(in).Ka, 100.0);
  in.Ka0 = 0.0;
  EXPECT_EQ(occluded_air_update(in).Ka, 1.0);
  in.Ka0 = 100.0;
  in.pw0 = 30.0;
  EXPECT_EQ(occluded_air_update(in).Ka, 130.0);

  // Mixture modulus: water alone without air, finite at a dry point.
  in = base;
  EXPECT_DOUBLE_EQ(occluded_air_update(in).K_mix, 2.0e6);
  in.Se = in.Se0 = 0.0;
  st = occluded_air_update(in);
  EXPECT_EQ(st.phi_f, 0.0);
  EXPECT_EQ(st.K_mix, 2.0e6);
}

TEST(OccludedAir, FirstIncrementStartsFromResidualWaterAndNoAir) {
  // e = 1, Sres = 0.2: n0 = 0.5, residual water 0.1, no occluded air and the water's modulus,
  // whatever the converged record holds.
  fixture f("U8P4-EXT", false);
  for (integration_point_obj& p : f.el.ip_conv) {
    p.void_ratio = 1.0;
    std::fill(p.svars.begin(), p.svars.end(), 7.0);
  }
  for (int k = 0; k < f.type.nnodes; ++k) f.el.u[static_cast<std::size_t>(3 * k + 2)] = 10.0;
  f.evaluate();
  const std::vector<double>& sv = f.el.ip[0].svars;
  EXPECT_DOUBLE_EQ(sv[2], 1.0);               // SAT_EFF
  EXPECT_DOUBLE_EQ(sv[7], 0.1);               // PHI_WR
  EXPECT_EQ(sv[8], 0.0);                      // PHI_AR
  EXPECT_EQ(sv[9], 0.0);                      // PHI
  EXPECT_EQ(sv[10], 0.0);                     // MASS_TRANSFER
  EXPECT_DOUBLE_EQ(sv[11], K_w);              // BULK_MIX
  EXPECT_DOUBLE_EQ(sv[3], 1.0);               // SAT = (PHI_WR + PHI_WF) / n
  EXPECT_DOUBLE_EQ(sv[12], k_perm);           // PERMEABILITY
}

TEST(UnsaturatedUpDeath, NaNResultsWriteTheElementErrorFile) {
  // A zero viscosity makes the mobility infinite: NaN results and the error file of the
  // element's label, the body-force hint when no body force acts, fields wide enough for
  // negative values.
  for (const char* type : {"U8P4-STAB1", "U8P4-EXT"}) {
    SCOPED_TRACE(type);
    fixture f(type, true);
    f.el.label = 4711;
    f.mat.dynamic_viscosity = {0.0, 1.8e-5};
    f.el.bf_magnitude = 0.0;
    for (int k = 0; k < f.type.nnodes; ++k) f.el.u[static_cast<std::size_t>(3 * k + 2)] = -1.0 - k;
    const std::string name = "ERROR_Element_elem_4711.sta";
    const std::string file = error_file_of_stopped_element(f.el, f.type, f.step, f.mat, 3, name);
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_NE(file.find("UiPPj, Coupled threephasic element"), std::string::npos);
    EXPECT_NE(file.find("LOCATION: Element = 4711"), std::string::npos);
    EXPECT_NE(file.find("Magnitude of body force is zero"), std::string::npos);
    EXPECT_NE(file.find("Darcy velocity pore-water = "), std::string::npos);
    EXPECT_EQ(file.find("***"), std::string::npos);
    EXPECT_NE(file.find("-0.100E+01"), std::string::npos);  // a negative pressure of U
    const bool ext = std::string(type).ends_with("-EXT");
    EXPECT_EQ(file.find("Selective integration:  T") != std::string::npos, !ext);
    EXPECT_EQ(file.find("K_dw_ds") != std::string::npos, !ext);
    std::filesystem::remove(name);
  }
}

}  // namespace
