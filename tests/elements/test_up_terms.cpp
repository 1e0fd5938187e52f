// The per-point contributions of the u-p family, each against a hand-computed element: the
// three-node triangle (0, 0), (1, 0), (0, 1) with one point at its centroid (N = 1/3 at every
// node, area 1/2), plane strain. Its gradients are grad N1 = (-1, -1), grad N2 = (1, 0),
// grad N3 = (0, 1); B (rows 11, 22, 33, 12 over u1x, u1y, u2x, u2y, u3x, u3y) and mB = B^T m
// follow from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "elements/up_saturated_common.h"
#include "elements/up_terms.h"

using namespace radide;

namespace {

constexpr int ndim = 2, ntens = 4, nu = 6, np = 3;
constexpr double dV = 0.5, third = 1.0 / 3.0;

constexpr std::array<double, ntens * nu> B{
    -1, 0,  1, 0, 0, 0,  // 11
    0,  -1, 0, 0, 0, 1,  // 22
    0,  0,  0, 0, 0, 0,  // 33
    -1, -1, 0, 1, 1, 0,  // 12
};
constexpr std::array<double, nu> mB{-1, -1, 1, 0, 0, 1};
constexpr std::array<double, np> N{third, third, third};
constexpr std::array<double, np * ndim> dN{-1, -1, 1, 0, 0, 1};

void expect_block(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-14) << "entry " << i;
}

}  // namespace

// B^T sigma and B^T D B with D = diag(1, 2, 3, 4): sums of products of B's columns, by hand.
TEST(UpTerms, InternalForceAndStiffnessOfTheTriangle) {
  std::vector<double> f(nu, 0.0);
  const std::array<double, ntens> sigma{10, 20, 30, 5};
  add_internal_force(f, B, sigma, dV);
  // f = dV (-10 - 5, -20 - 5, 10, 5, 5, 20)
  expect_block(f, {-7.5, -12.5, 5, 2.5, 2.5, 10});

  mat66 D{};
  for (std::size_t r = 0; r < 4; ++r) D[r][r] = static_cast<double>(r + 1);
  std::vector<double> K(nu * nu, 0.0);
  add_stiffness(K, B, D, ntens, dV);
  // K = dV (1 b11 b11^T + 2 b22 b22^T + 4 b12 b12^T), b the rows of B.
  expect_block(K, {2.5, 2, -0.5, -2, -2, 0,    //
                   2, 3, 0, -2, -2, -1,        //
                   -0.5, 0, 0.5, 0, 0, 0,      //
                   -2, -2, 0, 2, 2, 0,         //
                   -2, -2, 0, 2, 2, 0,         //
                   0, -1, 0, 0, 0, 1});
}

// The coupling mB N^T, its transpose, the storage N N^T and the mass, all with N = 1/3.
TEST(UpTerms, CouplingStorageAndMassOfTheTriangle) {
  std::vector<double> Q(nu * np, 0.0), QT(np * nu, 0.0), S(np * np, 0.0), M(nu * nu, 0.0);
  add_coupling(Q, mB, N, -3.0, dV);            // -3 mB_i / 3 / 2 = -mB_i / 2
  add_coupling_transposed(QT, N, mB, 6.0, dV);  // 6 mB_j / 3 / 2 = mB_j
  add_storage(S, N, 9.0, dV);                   // 9 / 9 / 2
  add_mass(M, nu, N, 18.0, ndim, dV);           // 18 / 9 / 2 on the diagonal of each component
  std::vector<double> want_Q, want_QT, want_S(np * np, 0.5), want_M(nu * nu, 0.0);
  for (double m : mB)
    for (int j = 0; j < np; ++j) want_Q.push_back(-0.5 * m);
  for (int i = 0; i < np; ++i)
    for (double m : mB) want_QT.push_back(m);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t l = 0; l < 3; ++l)
      for (std::size_t c = 0; c < 2; ++c) want_M[(2 * k + c) * nu + 2 * l + c] = 1.0;
  expect_block(Q, want_Q);
  expect_block(QT, want_QT);
  expect_block(S, want_S);
  expect_block(M, want_M);
}

// grad N . kappa . grad N with kappa = [[2, 1], [1, 3]], the Darcy flux of q = (4, -2), and the
// inertia of the relative flow rho_w (grad N . kappa) N_u.
TEST(UpTerms, PermeabilityFluxAndFlowInertiaOfTheTriangle) {
  const std::array<double, 4> kappa{2, 1, 1, 3};
  std::vector<double> H(np * np, 0.0), f(np, 1.0), Mws(np * nu, 0.0);
  add_permeability(H, dN, kappa, ndim, dV);
  // grad N . kappa: node 1 (-3, -4), node 2 (2, 1), node 3 (1, 3).
  expect_block(H, {3.5, -1.5, -2, -1.5, 1, 0.5, -2, 0.5, 1.5});
  add_darcy_flux(f, dN, std::array<double, 2>{4, -2}, ndim, dV);
  expect_block(f, {2, -1, 2});  // 1 - dV (grad N . q): grad N . q = -2, 4, -2
  add_flow_inertia(Mws, dN, kappa, N, 3, ndim, 1.5, dV);
  std::vector<double> want;
  for (const auto& gk : {std::array<double, 2>{-3, -4}, {2, 1}, {1, 3}})
    for (int l = 0; l < 3; ++l)
      for (double x : gk) want.push_back(x * 1.5 * third * dV);
  expect_block(Mws, want);
}

// The weight of a density 3 under g = 10 along -y, and the weight's change with the volume.
TEST(UpTerms, BodyForceAndWeightSlopeOfTheTriangle) {
  const std::array<double, 2> d{0, -1};
  std::vector<double> f(nu, 0.0), f_body(nu, 0.0), K(nu * nu, 0.0);
  add_body_force(f, f_body, N, d, 3.0, 10.0, dV);
  expect_block(f, {0, 5, 0, 5, 0, 5});
  expect_block(f_body, {0, -5, 0, -5, 0, -5});
  add_weight_volume_stiffness(K, N, d, mB, 6.0);  // rows of y: -6 / 3 mB
  std::vector<double> want(nu * nu, 0.0);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t j = 0; j < nu; ++j) want[(2 * k + 1) * nu + j] = -2.0 * mB[j];
  expect_block(K, want);
}

// The Darcy flow of a point composed from the terms: a hydrostatic pressure gradient (grad p =
// rho_w g d) drives no flux, so f_w keeps its value while K_ww is the permeability matrix; a
// gradient beyond it drives grad N . kappa (rho_w g d - grad p).
TEST(UpTerms, HydrostaticPressureDrivesNoDarcyFlux) {
  up_counts n;
  n.ndim = ndim;
  n.ndof = nu + np;
  n.nu = nu;
  n.np = np;
  n.nnodes = 3;
  n.np_nodes = 3;
  n.ntens = ntens;
  n.ngp = 1;
  up_work w = up_work_arrays(n);
  std::copy(dN.begin(), dN.end(), w.dNp.begin());
  std::copy(N.begin(), N.end(), w.Nu.begin());
  const std::array<double, 2> d{0, -1};
  w.k.rho_w = 1.0;
  w.k.g = 10.0;
  w.k.d = d;
  const std::array<double, 4> kappa{2, 1, 1, 3};
  add_darcy_flow(w, kappa, std::array<double, 2>{0, -10}, dV);
  expect_block(std::vector<double>(w.f_w.begin(), w.f_w.end()), {0, 0, 0});
  expect_block(std::vector<double>(w.Kww.begin(), w.Kww.end()), {3.5, -1.5, -2, -1.5, 1, 0.5, -2, 0.5, 1.5});
  // No pressure gradient: q = kappa rho_w g d = (-10, -30); f_w -= dV grad N . q.
  std::fill(w.f_w.begin(), w.f_w.end(), 0.0);
  add_darcy_flow(w, kappa, std::array<double, 2>{0, 0}, dV, false);
  expect_block(std::vector<double>(w.f_w.begin(), w.f_w.end()), {-20, 5, 15});
}
