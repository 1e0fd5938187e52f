/*
 * Checks the element Jacobian routines against closed-form geometry, against identities that hold
 * on distorted elements and against central differences. Natural derivatives from
 * shape_function_derivative feed element_jacobian and element_jacobian_derivative, while
 * deformation_matrix takes a natural point and a weight and delivers the determinant, the global
 * derivatives and the volume share of the point. Coordinate and derivative arrays are node-major,
 * with ndim values per node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fem/integration_rules.h"
#include "fem/jacobian.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

TEST(Jacobian, ReferenceElementsGiveTheirMeasures) {
  // Natural rectangle: identity Jacobian, dndx = natural derivatives.
  const std::vector<double> rect = {-1, -1, 1, -1, 1, 1, -1, 1};
  const double xi[2] = {0.3, -0.4};
  std::vector<double> dndx(8), dn(8);
  double dvol = 0.0;
  EXPECT_NEAR(deformation_matrix({element_shape::rectangular, stress_state::of(2, false), 4}, xi, 0.7, cs(rect), {},
                                 dndx, dvol),
              1.0, 1e-15);
  EXPECT_NEAR(dvol, 0.7, 1e-15);
  shape_function_derivative(dn, xi, 2, 4, element_shape::rectangular);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(dndx[i], dn[i], 1e-15);

  // The determinant returned for a simplex already contains the measure of its reference element,
  // 1/2 for this triangle and 1/6 for the tetrahedron below, so weight 1 gives the full area or
  // volume.
  const std::vector<double> tri = {0, 0, 1, 0, 0, 1};
  const double c[2] = {1.0 / 3.0, 1.0 / 3.0};
  EXPECT_NEAR(
      deformation_matrix({element_shape::triangular, stress_state::of(2, false), 3}, c, 1.0, cs(tri), {}, dndx, dvol),
      0.5, 1e-15);
  EXPECT_NEAR(dvol, 0.5, 1e-15);

  const std::vector<double> tet = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double t[3] = {0.25, 0.25, 0.25};
  std::vector<double> d12(12);
  EXPECT_NEAR(
      deformation_matrix({element_shape::tetrahedral, stress_state::of(3, false), 4}, t, 1.0, cs(tet), {}, d12, dvol),
      1.0 / 6.0, 1e-15);

  // Line from (0,0) to (3,4).
  const std::vector<double> line = {0, 0, 3, 4};
  const double x0[1] = {0.2};
  std::vector<double> dl(4);
  mat33 jac, inv;
  double det;
  std::vector<double> dnl(4);
  shape_function_derivative(dnl, x0, 2, 2, element_shape::beam);
  element_jacobian(jac, det, inv, cs(line), 2, 2, cs(dnl), element_shape::beam);
  // The natural coordinate spans a length of 2, so det is half the line's length, 5 / 2. The
  // tangent is (1.5, 2) and the inverse is the tangent over its squared length: 1.5 / 6.25 = 0.24
  // and 2 / 6.25 = 0.32.
  EXPECT_NEAR(det, 2.5, 1e-15);
  EXPECT_NEAR(inv[0][0], 0.24, 1e-15);
  EXPECT_NEAR(inv[1][0], 0.32, 1e-15);
  deformation_matrix({element_shape::beam, stress_state::of(2, false), 2}, x0, 1.0, cs(line), {}, dl, dvol);
  EXPECT_NEAR(dvol, 2.5, 1e-15);
  // Each entry is dN/dxi times the inverse, for the first node -0.5 * 0.24 = -0.12 and -0.5 * 0.32
  // = -0.16.
  const double expected[4] = {-0.12, -0.16, 0.12, 0.16};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(dl[i], expected[i], 1e-15);
}

TEST(Jacobian, AxisymmetricVolumeFactorAndRing) {
  const std::vector<double> rect = {-1, -1, 1, -1, 1, 1, -1, 1};
  const double xi[2] = {0.0, 0.0}, r1[2] = {1.0, 0.0};
  std::vector<double> dndx(8);
  double dvol;
  deformation_matrix({element_shape::rectangular, stress_state::of(2, true), 4}, xi, 4.0, cs(rect), r1, dndx, dvol);
  // The axisymmetric share is det * weight * 2 pi r, here 1 * 4 * 2 pi * 1. The plane call below
  // has no radius factor and passes no position.
  EXPECT_NEAR(dvol, 8.0 * std::numbers::pi, 1e-13);
  deformation_matrix({element_shape::rectangular, stress_state::of(2, false), 4}, xi, 4.0, cs(rect), {}, dndx, dvol);
  EXPECT_NEAR(dvol, 4.0, 1e-15);
  // Ring 1 <= r <= 2, 0 <= z <= 1 as one 4-node and one 8-node element: volume 3 pi.
  for (int nnodes : {4, 8}) {
    std::vector<double> ring = fem_test::natural_nodes(element_shape::rectangular, nnodes, 2);
    for (int k = 0; k < nnodes; ++k) ring[2 * k] = 1.5 + 0.5 * ring[2 * k], ring[2 * k + 1] = 0.5 + 0.5 * ring[2 * k + 1];
    const quadrature_rule& r = integration_rule(element_shape::rectangular, nnodes == 4 ? 4 : 9);
    std::vector<double> pos(2 * r.ngp), d(2 * nnodes);
    // The radius of a point comes from the position handed to deformation_matrix, so the positions
    // must be interpolated from the ring's nodes first. With det 0.25, weights adding up to 4 and
    // a mean radius of 1.5, the sum is 2 pi * 1.5 = 3 pi.
    integration_point_position(pos, cs(ring), nnodes, r.ngp, 2, element_shape::rectangular);
    double volume = 0.0;
    for (int p = 0; p < r.ngp; ++p) {
      deformation_matrix({element_shape::rectangular, stress_state::of(2, true), nnodes}, r.xi.subspan(2 * p, 2),
                         r.weights[p], cs(ring), std::span<const double>(pos.data() + 2 * p, 2), d, dvol);
      volume += dvol;
    }
    EXPECT_NEAR(volume, 3.0 * std::numbers::pi, 1e-12) << nnodes;
  }
}

TEST(Jacobian, GlobalDerivativesReproduceTheCoordinatesOnDistortedElements) {
  for (const fem_test::element_kind& k : fem_test::library_kinds()) {
    SCOPED_TRACE(fem_test::kind_name(k));
    const std::vector<double> x = fem_test::distorted_nodes(k.shape, k.nnodes, k.ndim);
    const quadrature_rule& r = integration_rule(k.shape, k.ngp);
    std::vector<double> dndx(k.nnodes * k.ndim);
    for (int p = 0; p < r.ngp; ++p) {
      double dvol;
      const double det = deformation_matrix({k.shape, stress_state::of(k.ndim, false), k.nnodes},
                                            r.xi.subspan(p * r.dim, r.dim), r.weights[p], cs(x), {}, dndx, dvol);
      EXPECT_GT(det, 0.0);
      for (int i = 0; i < k.ndim; ++i)
        for (int m = 0; m < k.ndim; ++m) {
          double s = 0.0;
          // The coordinates are interpolated with the same shape functions, so their global
          // gradient dx_m/dx_i must be the identity however distorted the element is.
          for (int a = 0; a < k.nnodes; ++a) s += dndx[a * k.ndim + i] * x[a * k.ndim + m];
          EXPECT_NEAR(s, i == m ? 1.0 : 0.0, 1e-12);
        }
    }
  }
}

// Reversing the numbering exchanges the two natural axes, which gives det -1 and, with weight 4,
// dvol -4. The sign reaches the caller instead of being dropped.
TEST(Jacobian, ClockwiseNumberingGivesANegativeDeterminant) {
  const std::vector<double> cw = {-1, -1, -1, 1, 1, 1, 1, -1};
  const double xi[2] = {0, 0};
  std::vector<double> dndx(8);
  double dvol;
  EXPECT_LT(
      deformation_matrix({element_shape::rectangular, stress_state::of(2, false), 4}, xi, 4.0, cs(cw), {}, dndx, dvol),
      0.0);
  EXPECT_LT(dvol, 0.0);
}

TEST(Jacobian, DeterminantDerivativeMatchesFiniteDifferences) {
  for (const fem_test::element_kind& k : fem_test::library_kinds()) {
    SCOPED_TRACE(fem_test::kind_name(k));
    std::vector<double> x = fem_test::distorted_nodes(k.shape, k.nnodes, k.ndim);
    const double xi[3] = {0.2, 0.1, 0.3};
    std::vector<double> dn(k.nnodes * k.ndim), dd(k.nnodes * k.ndim);
    shape_function_derivative(dn, xi, k.ndim, k.nnodes, k.shape);
    element_jacobian_derivative(dd, cs(x), k.nnodes, k.ndim, cs(dn), k.shape);
    auto det_of = [&](const std::vector<double>& c) {
      mat33 j, inv;
      double d;
      element_jacobian(j, d, inv, cs(c), k.nnodes, k.ndim, cs(dn), k.shape);
      return d;
    };
    const double det = det_of(x);
    double sum_x = 0.0;
    std::vector<double> direction_sum(k.ndim, 0.0);
    for (std::size_t m = 0; m < x.size(); ++m) {
      const double h = 1e-6, keep = x[m];
      x[m] = keep + h;
      const double dp = det_of(x);
      x[m] = keep - h;
      const double dm = det_of(x);
      // The saved value is put back before the next coordinate is perturbed and before x[m] enters
      // sum_x.
      x[m] = keep;
      EXPECT_NEAR(dd[m], (dp - dm) / (2 * h), 1e-7) << m;
      sum_x += dd[m] * x[m];
      direction_sum[m % k.ndim] += dd[m];
    }
    // det is homogeneous of degree ndim in the coordinates, so by Euler's theorem the products of
    // derivative and coordinate add up to ndim * det. A translation leaves det unchanged, so the
    // derivatives of one direction cancel over the nodes.
    EXPECT_NEAR(sum_x, k.ndim * det, 1e-11);
    for (double s : direction_sum) EXPECT_NEAR(s, 0.0, 1e-12);
  }
  // Line: derivative of the length.
  const std::vector<double> line = {0, 0, 3, 4};
  const std::vector<double> dn = {-0.5, 0.0, 0.5, 0.0};
  std::vector<double> dd(4);
  element_jacobian_derivative(dd, cs(line), 2, 2, cs(dn), element_shape::beam);
  // The gradient of half the length is half the unit tangent (0.6, 0.8), with a minus sign at the
  // first node: -0.3 for its x, 0.4 for the y of the second.
  EXPECT_NEAR(dd[0], -0.3, 1e-15);
  EXPECT_NEAR(dd[3], 0.4, 1e-15);
}
