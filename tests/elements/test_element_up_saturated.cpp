// Saturated u-p elements: the hydrostatic state, the weight of the mixture, the block maps and
// the ties of the Taylor-Hood types, the stabilisation parameter, the condensation of the MINI
// bubble and the element tangents against central differences of the residual.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_master.h"
#include "elements/element_test_util.h"
#include "elements/stop_regex.h"
#include "elements/element_up_sat_stab.h"
#include "elements/element_up_saturated.h"
#include "fem/shape_functions.h"
#include "math/linear_solver_small.h"

using namespace radide;

namespace {

constexpr double rho_s = 2.7, rho_w = 1.0, K_w = 2.0e6, mu_w = 1.0e-3, k_perm = 1.0e-7, g = 10.0, e0 = 0.6;

material_ty saturated_material() { return element_test::porous_material(2, rho_s, rho_w, K_w, mu_w, k_perm); }

// An element of the type on a stretched box [0, 2] x [0, 1] (x [0, 1]) from the type's natural
// node coordinates, with gravity g along -y (-z in 3D).
struct fixture {
  const element_type_ty& type;
  element_base_ty el;
  material_ty mat = saturated_material();
  step_ty step = element_test::transient_step(1.0);

  explicit fixture(const std::string& name) : type(element_test::type_named(name)) {
    element_test::set_up_element(el, type, step.calculation, 1, e0);
    const int nd = type.ndim;
    std::vector<double> xi(static_cast<std::size_t>(nd * type.nnodes), 0.0);
    fem::local_coords_nodes(xi, nd, type.nnodes, type.shape);
    const bool simplex = type.shape == element_shape::triangular || type.shape == element_shape::tetrahedral;
    for (int k = 0; k < type.nnodes; ++k)
      for (int c = 0; c < nd; ++c) {
        const double s = xi[static_cast<std::size_t>(k * nd + c)];
        const double unit = simplex ? s : 0.5 * (s + 1.0);
        el.coord(c, k) = (c == 0 ? 2.0 : 1.0) * unit;
      }
    el.bf_magnitude = g;
    el.bf_direction[static_cast<std::size_t>(nd - 1)] = -1.0;
  }

  std::size_t pw(int k) const { return static_cast<std::size_t>((type.ndim + 1) * k + type.ndim); }

  void evaluate(int iter = 1) {
    int status = 0;
    element_master(el, type, step, mat, {0, 1, 1, iter}, status);
    EXPECT_EQ(status, 0);
  }
};

TEST(UpSaturated, HydrostaticPressureGivesNoFlowAndNoPressureResidual) {
  // p = p0 - rho_w g y (gravity along -y): grad p balances the water's weight, so the Darcy
  // velocity and the residual of the mass balance vanish at every pressure dof.
  for (const char* name : {"U8P4-SAT", "U4P4-SAT", "U6P3-SAT", "U8P8-SAT-3D", "U20P8-SAT",
                           "U4P4-SAT-STAB-RED", "U3P3-SAT-STAB", "U8P8-SAT-3D-STAB-RED"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    const int nd = f.type.ndim;
    for (int k = 0; k < f.type.nnodes; ++k) f.el.u[f.pw(k)] = 50.0 - rho_w * g * f.el.coord(nd - 1, k);
    f.evaluate();
    const double scale = rho_w * g * k_perm / mu_w;  // flux of the unit gradient
    for (int k = 0; k < f.type.nnodes; ++k) EXPECT_NEAR(f.el.f_int[f.pw(k)], 0.0, 1e-12 * scale) << "node " << k + 1;
    for (std::size_t p = 0; p < f.el.ip.size(); ++p) {
      for (int c = 0; c < nd; ++c) EXPECT_NEAR(f.el.ip[p].svars[static_cast<std::size_t>(c)], 0.0, 1e-12 * scale);
      EXPECT_EQ(f.el.ip[p].svars[static_cast<std::size_t>(nd)], 1.0);  // SAT_EFF
    }
  }
}

TEST(UpSaturated, BodyForceVectorSumsToTheMixtureWeight) {
  const double n = e0 / (1.0 + e0), rho = (1.0 - n) * rho_s + n * rho_w;
  for (const auto& [name, volume] : {std::pair{"U8P4-SAT", 2.0}, std::pair{"U4P4-SAT-MINI", 2.0},
                                     std::pair{"U27P8-SAT", 2.0}, std::pair{"U4P4-SAT-STAB-RED", 2.0},
                                     std::pair{"U6P3-SAT", 1.0}}) {
    SCOPED_TRACE(name);
    fixture f(name);
    f.evaluate();
    const int nd = f.type.ndim;
    double sum = 0.0, sideways = 0.0;
    for (int k = 0; k < f.type.nnodes; ++k) {
      sum += f.el.f_body[static_cast<std::size_t>((nd + 1) * k + nd - 1)];
      sideways += f.el.f_body[static_cast<std::size_t>((nd + 1) * k)];
      EXPECT_EQ(f.el.f_body[f.pw(k)], 0.0);
    }
    const double weight = rho * g * volume;
    if (std::string(name) == "U4P4-SAT-MINI") {
      // The bubble's share stays inside the element: the mesh nodes carry less than the weight.
      EXPECT_LT(std::abs(sum), weight);
      EXPECT_GT(std::abs(sum), 0.5 * weight);
    } else {
      EXPECT_NEAR(sum, -weight, 1e-12 * weight);
    }
    EXPECT_NEAR(sideways, 0.0, 1e-12 * weight);
  }
}

TEST(UpSaturated, MappingVectorsOfTheTaylorHoodTypes) {
  std::array<int, 24> u8p4{};
  up_saturated_mapping_vector(8, 4, 24, u8p4);
  const std::array<int, 24> expected{1,  2,  17, 3,  4,  18, 5,  6,  19, 7,  8,  20,
                                     9,  10, 21, 11, 12, 22, 13, 14, 23, 15, 16, 24};
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(u8p4[i] + 1, expected[i]) << i;
  std::array<int, 108> u27{};
  up_saturated_mapping_vector(27, 8, 108, u27);
  for (int k = 1; k <= 27; ++k) EXPECT_EQ(u27[static_cast<std::size_t>(4 * k - 1)] + 1, 81 + k);
  EXPECT_EQ(u27[0], 0);
  EXPECT_EQ(u27[106], 80);  // u3 of node 27
  std::array<int, 9> u3p2{};
  up_saturated_mapping_vector(3, 2, 9, u3p2);
  EXPECT_EQ(u3p2, (std::array<int, 9>{0, 1, 6, 2, 3, 7, 4, 5, 8}));
  std::array<int, 16> tet{};
  up_saturated_mapping_vector(4, 4, 16, tet);
  EXPECT_EQ(tet[3], 12);
  EXPECT_EQ(tet[15], 15);
}

TEST(UpSaturatedDeath, UnsupportedCountsStop) {
  std::array<int, 16> map{};
  EXPECT_EXIT((dup2(2, 1), up_saturated_mapping_vector(4, 4, 14, map)), ::testing::ExitedWithCode(1),
              "ERROR: create mapping vector, UP");
}

TEST(UpSaturated, TiesOfTheTaylorHoodPressures) {
  // U27P8-SAT: edges at the mean of their corners, faces at the mean of their four edge nodes,
  // the centre at the mean of the corners; U3P2-SAT: node 3 between 1 and 2. Each tied row of
  // lhs is a unit row without coupling.
  {
    fixture f("U27P8-SAT");
    f.evaluate();
    for (int k = 0; k < 27; ++k) f.el.u[f.pw(k)] = 1.0 + k * k;  // arbitrary start values
    std::fill(f.el.f_int.begin(), f.el.f_int.end(), 0.0);
    modify_dofs_taylor_hood(f.el, 27, 8, 3);
    auto P = [&](int node) { return f.el.u[f.pw(node - 1)]; };
    auto F = [&](int node) { return f.el.f_int[f.pw(node - 1)]; };
    EXPECT_DOUBLE_EQ(F(9), -(P(9) - 0.5 * (P(1) + P(2))));    // position 36
    EXPECT_DOUBLE_EQ(F(20), -(P(20) - 0.5 * (P(4) + P(8))));  // position 80
    EXPECT_DOUBLE_EQ(F(21), -(P(21) - 0.25 * (P(20) + P(17) + P(12) + P(16))));  // position 84
    EXPECT_DOUBLE_EQ(F(26), -(P(26) - 0.25 * (P(13) + P(14) + P(15) + P(16))));  // position 104
    double corners = 0.0;
    for (int k = 1; k <= 8; ++k) corners += P(k);
    EXPECT_DOUBLE_EQ(F(27), -(P(27) - 0.125 * corners));  // position 108
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(F(k), 0.0);
  }
  {
    fixture f("U8P4-SAT");
    for (int k = 0; k < 8; ++k) f.el.u[f.pw(k)] = 10.0 * (k + 1);
    f.evaluate();
    const std::size_t n = 24;
    for (int m = 4; m < 8; ++m) {
      const std::size_t i = f.pw(m);
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(f.el.lhs[i * n + j], i == j ? 1.0 : 0.0);
        EXPECT_EQ(f.el.lhs[j * n + i], i == j ? 1.0 : 0.0);
      }
    }
    EXPECT_DOUBLE_EQ(f.el.f_int[14], -(f.el.u[14] - 0.5 * (f.el.u[2] + f.el.u[5])));
  }
  {
    element_base_ty el;
    step_ty step;
    element_test::set_up_element(el, element_test::type_named("U3P2-SAT"), step.calculation, 1);
    el.u[2] = 4.0, el.u[5] = 8.0, el.u[8] = 1.0;
    modify_dofs_taylor_hood(el, 3, 2, 2);
    EXPECT_DOUBLE_EQ(el.f_int[8], 5.0);
    EXPECT_EQ(el.lhs[8 * 9 + 8], 1.0);
  }
}

TEST(UpSaturated, StabilisationParameterOfTheWorkedCase) {
  // Unit square (h^2 = 2), M = 1e4, S = 2.4e-7, dt = 1, mobility 8e-7 along the gradient over
  // rho_w |g| = 10: 5e-5 + 8e-8 - 8e-8, times alpha = 0.5.
  const std::array<double, 2> grad{3.0, 4.0}, flat{};
  const std::array<double, 4> kappa{8e-7, 0.0, 0.0, 8e-7};
  const auto tau = [&](std::span<const double> g, double dt, double rho_w_g) {
    fpl_point p;
    p.alpha = 0.5;
    p.h = std::sqrt(2.0);
    p.tangent_modulus = 1.0e4;
    p.storage = 2.4e-7;
    p.dt = dt;
    p.grad_p = g;
    p.kappa = kappa;
    p.rho_w_g = rho_w_g;
    return fpl_tau(p);
  };
  EXPECT_NEAR(tau(grad, 1.0, 10.0), 2.5e-5, 1e-15);
  // Without a gradient the flow term drops out.
  EXPECT_NEAR(tau(flat, 1.0, 10.0), 0.5 * (5e-5 + 8e-8), 1e-15);
  // A long time increment makes it negative; without gravity the flow term is left out.
  EXPECT_LT(tau(grad, 1.0e3, 10.0), 0.0);
  EXPECT_NEAR(tau(grad, 1.0e3, 0.0), 0.5 * (5e-5 + 8e-8), 1e-15);
}

TEST(UpSaturated, StabilisationLengthIsTheSpacingAlongTheFlow) {
  // h = sqrt(ndim) a, a the extent along the pressure gradient or, without a gradient, area
  // (volume) over the largest edge (face): the diagonal of a square or cube element.
  const std::vector<double> rectangle{0, 0, 1, 0, 1, 2, 0, 2}, flat40{0, 0, 1, 0, 1, 0.025, 0, 0.025},
      parallelogram{0, 0, 1, 0, 3, 1, 2, 1}, triangle{0, 0, 1, 0, 0, 2},
      slab{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0.1, 1, 0, 0.1, 1, 1, 0.1, 0, 1, 0.1},
      cube{0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2};
  const struct {
    const char* what;
    const std::vector<double>& x;
    element_shape shape;
    std::vector<double> flow;
    double h;
  } cases[] = {
      {"1 x 2 rectangle, flow along 2", rectangle, element_shape::rectangular, {0, -3}, 2.0},
      {"1 x 2 rectangle, flow along 1", rectangle, element_shape::rectangular, {5, 0}, 1.0},
      {"1 x 2 rectangle, no flow", rectangle, element_shape::rectangular, {0, 0}, 1.0},
      {"40:1 rectangle, flow across", flat40, element_shape::rectangular, {0, 1}, 0.025},
      {"40:1 rectangle, no flow", flat40, element_shape::rectangular, {0, 0}, 0.025},
      {"sheared parallelogram, flow across", parallelogram, element_shape::rectangular, {0, 1}, 1.0},
      {"right triangle, flow along leg 1", triangle, element_shape::triangular, {1, 0}, 1.0},
      {"right triangle, no flow", triangle, element_shape::triangular, {0, 0}, 1.0 / std::sqrt(5.0)},
      {"1 x 1 x 0.1 hexahedron, flow across", slab, element_shape::hexahedral, {0, 0, 2}, 0.1},
      {"1 x 1 x 0.1 hexahedron, no flow", slab, element_shape::hexahedral, {0, 0, 0}, 0.1},
      {"cube of 2, oblique flow", cube, element_shape::hexahedral, {1, 1, 0}, 2.0 * std::sqrt(2.0)},
  };
  for (const auto& c : cases) {
    const int ndim = static_cast<int>(c.flow.size());
    EXPECT_NEAR(fpl_element_size(c.x, ndim, c.shape, c.flow), std::sqrt(ndim) * c.h, 1e-12) << c.what;
  }
}

TEST(UpSaturated, CondensedBubbleSystemIsTheSchurComplement) {
  // A full system of 6 mesh, 2 bubble and 3 pressure dofs: the condensed system solved for the
  // remaining dofs gives what the full system gives for them.
  const int nm = 6, nb = 2, np = 3, nf = nm + nb + np, nc = nm + np;
  std::vector<double> L(static_cast<std::size_t>(nf * nf)), fi(static_cast<std::size_t>(nf)), fd(fi.size());
  for (int i = 0; i < nf; ++i) {
    fi[static_cast<std::size_t>(i)] = std::sin(1.0 + i);
    fd[static_cast<std::size_t>(i)] = std::cos(2.0 * i);
    for (int j = 0; j < nf; ++j)
      L[static_cast<std::size_t>(i * nf + j)] = (i == j ? 10.0 : 0.0) + std::sin(0.7 * i + 1.3 * j * j);
  }
  std::vector<double> Lc(static_cast<std::size_t>(nc * nc)), fic(static_cast<std::size_t>(nc)), fdc(fic.size());
  ASSERT_TRUE(condense_bubble({nm, nb, np}, L, fi, fd, Lc, fic, fdc));
  for (int which = 0; which < 2; ++which) {
    std::vector<double> a = L, b(fi.size()), x(fi.size());
    for (int i = 0; i < nf; ++i) b[static_cast<std::size_t>(i)] = fi[static_cast<std::size_t>(i)] + (which ? fd[static_cast<std::size_t>(i)] : 0.0);
    simple_linear_solver(a, b, x, nf);
    std::vector<double> ac = Lc, bc(fic.size()), xc(fic.size());
    for (int i = 0; i < nc; ++i) bc[static_cast<std::size_t>(i)] = fic[static_cast<std::size_t>(i)] + (which ? fdc[static_cast<std::size_t>(i)] : 0.0);
    simple_linear_solver(ac, bc, xc, nc);
    for (int i = 0; i < nc; ++i) {
      const int full = i < nm ? i : i + nb;
      EXPECT_NEAR(xc[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(full)], 1e-12) << i;
    }
  }
  // A zero bubble block is not condensed: the system is only restricted.
  for (int i = nm; i < nm + nb; ++i)
    for (int j = nm; j < nm + nb; ++j) L[static_cast<std::size_t>(i * nf + j)] = 0.0;
  EXPECT_FALSE(condense_bubble({nm, nb, np}, L, fi, fd, Lc, fic, fdc));
  EXPECT_EQ(Lc[static_cast<std::size_t>(nm * nc + 1)], L[static_cast<std::size_t>((nm + nb) * nf + 1)]);
  EXPECT_EQ(fic[nm], fi[nm + nb]);
}

TEST(UpSaturated, TangentAgreesWithCentralDifferencesOfTheResidual) {
  // Transient step: lhs = K + C / dt is minus the derivative of f_int by the dofs, when a dof
  // moves with its increment and its rate (v = du / dt).
  for (const char* name : {"U4P4-SAT", "U8P4-SAT", "U8P8-SAT-3D", "U4P4-SAT-STAB-RED", "U3P3-SAT-STAB"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    const double dt = f.step.time.dt;
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    for (std::size_t i = 0; i < n; ++i) {
      const bool pressure = (i + 1) % static_cast<std::size_t>(f.type.ndim + 1) == 0;
      const double x = pressure ? 30.0 * std::sin(1.0 + 2.0 * i) : 1e-6 * std::cos(0.5 + 3.0 * i);
      f.el.u[i] = f.el.du[i] = x;
      f.el.v[i] = x / dt;
    }
    // The pressures of the Taylor-Hood mid-side nodes are tied, not part of the balance.
    const int per_node = f.type.ndim + 1;
    auto pressure = [&](std::size_t i) { return (i + 1) % static_cast<std::size_t>(per_node) == 0; };
    auto tied = [&](std::size_t i) {
      return pressure(i) && static_cast<int>(i) / per_node >= f.type.counts.np_nodes;
    };
    element_test::expect_tangent_matches_central_differences(
        f.el, dt, [&] { f.evaluate(); }, tied, [&](std::size_t j) { return pressure(j) ? 1e-3 : 1e-9; });
  }
}

TEST(UpSaturated, FiniteDeformationTangentAgreesWithCentralDifferences) {
  // Under finite deformation the mixture's stress and the pore water balance on the configuration
  // at the end of the increment: the tangent holds the moving configuration's terms of the total
  // stress (pore pressure of 1e3 beside a skeleton of 1e-3, whose own finite-deformation
  // linearisation is approximate), the storage on the current volume and the Darcy flux's change
  // with the configuration. A deformed start configuration (displacements of 5 % of the size)
  // and a small increment; a missing term is off by the pressure times the displacement gradient.
  for (const char* name :
       {"U4P4-SAT", "U8P4-SAT", "U8P4-SAT-AX", "U6P3-SAT", "U8P8-SAT-3D", "U20P8-SAT", "U10P4-SAT"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    f.step.nlgeom = 1;
    f.mat.mechanical.props = {1e-3, 0.25};
    f.mat.permeability.props = {1e-3, 1e-3, 1e-3};
    const double dt = f.step.time.dt;
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    const int per_node = f.type.ndim + 1;
    auto pressure = [&](std::size_t i) { return (i + 1) % static_cast<std::size_t>(per_node) == 0; };
    for (std::size_t i = 0; i < n; ++i) {
      const double d = pressure(i) ? 3.0 * std::sin(1.0 + 2.0 * i) : 1e-3 * std::cos(0.5 + 3.0 * i);
      f.el.u[i] = (pressure(i) ? 1e3 + 200.0 * std::cos(0.3 + i) : 0.05 * std::sin(1.3 * i + 0.4)) + d;
      f.el.du[i] = d;
      f.el.v[i] = d / dt;
    }
    auto tied = [&](std::size_t i) {
      return pressure(i) && static_cast<int>(i) / per_node >= f.type.counts.np_nodes;
    };
    element_test::expect_tangent_matches_central_differences(
        f.el, dt, [&] { f.evaluate(); }, tied, [&](std::size_t j) { return pressure(j) ? 1e-3 : 1e-8; });
  }
}

TEST(UpSaturated, InitialAccelerationPassKeepsThePressureRowsRegular) {
  // The second preliminary pass of a dynamic step solves M a = r: the pressure rows carry no
  // inertia, so their diagonal is -1 (the tied mid-side rows keep their unit tie). While both
  // flags of the preliminary passes are set, the point records are not written.
  for (const char* name : {"U8P4-SAT", "U4P4-SAT-STAB-RED", "U4P4-SAT-MINI"}) {
    SCOPED_TRACE(name);
    fixture f(name);
    f.step.calculation = {};
    f.step.calculation.is_dynamic = 1;
    f.step.calculation.initial_pass = 1;
    f.step.dynamic.time_integrator = "HHT";
    f.step.dynamic.beta = 0.25;
    f.step.dynamic.gamma = 0.5;
    f.el.calculation = f.step.calculation;
    f.evaluate(0);
    const std::size_t n = static_cast<std::size_t>(f.el.ndof);
    const int np_nodes = f.type.counts.np_nodes;
    for (int k = 0; k < f.type.nnodes; ++k)
      EXPECT_EQ(f.el.lhs[f.pw(k) * n + f.pw(k)], k < np_nodes ? -1.0 : 1.0) << "node " << k + 1;
    EXPECT_GT(f.el.lhs[0], 0.0);  // the mass of the mixture
    EXPECT_EQ(f.el.ip[0].svars[static_cast<std::size_t>(f.type.ndim)], 1.0);  // written: SAT_EFF
    fixture both(name);
    both.step.calculation = f.step.calculation;
    both.step.calculation.dynamic_initial = 1;
    both.step.dynamic = f.step.dynamic;
    both.el.calculation = both.step.calculation;
    both.evaluate(0);
    EXPECT_EQ(both.el.ip[0].svars[static_cast<std::size_t>(both.type.ndim)], 0.0);  // not written
  }
}

TEST(UpSaturatedDeath, NaNResultsWriteTheErrorFileOfTheElementIndex) {
  // A zero viscosity makes the mobility infinite: NaN results. The file carries the element's
  // position in the element list (not its label), the writer's title and number style, and the
  // body-force hint when no body force acts.
  struct writer_case {
    const char* type;
    int ie;
    const char* title;
    const char* number;  // a value of the file in the writer's style
  };
  for (const writer_case& c : {writer_case{"U8P4-SAT", 4122, "UiPPj, Coupled threephasic element", "       NaN"},
                               writer_case{"U4P4-SAT-STAB-RED", 4123, "UiPj-sat-stab, Coupled three-phase element",
                                           " 0.000E+00"}}) {
    SCOPED_TRACE(c.type);
    fixture f(c.type);
    f.mat.dynamic_viscosity = {0.0};
    f.el.bf_magnitude = 0.0;
    for (int k = 0; k < f.type.nnodes; ++k) f.el.u[f.pw(k)] = 1.0 + k;
    const std::string name = "ERROR_Element_elem_" + std::to_string(c.ie + 1) + ".sta";
    const std::string file = error_file_of_stopped_element(f.el, f.type, f.step, f.mat, c.ie, name);
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_NE(file.find(c.title), std::string::npos);
    EXPECT_NE(file.find("LOCATION: Element = " + std::to_string(c.ie + 1)), std::string::npos);
    EXPECT_NE(file.find("Magnitude of body force is zero. This is not permitted for coupled elements"),
              std::string::npos);
    EXPECT_NE(file.find("right-hand-side (rhs): mass balance of pore water"), std::string::npos);
    EXPECT_NE(file.find(c.number), std::string::npos);
    std::filesystem::remove(name);
  }
}

}  // namespace
