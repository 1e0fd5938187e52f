/*
 * Checks the quadrature rules by integrating monomials and comparing the sums with closed-form
 * integrals over the reference element. A table lists, for each rule, the degree up to which it
 * has to be exact, and one test runs through it. Further tests fix the order of the points, since
 * data stored per integration point depends on it, and the memory layout written by
 * gaussian_interpolation. An unknown number of points must stop the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fem/integration_rules.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;

namespace {

// Returned as double so that the quotients in exact_monomial are not integer divisions. Arguments
// of 0 and 1 both give 1.
double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Exact integral of the monomial xi^a eta^b zeta^c over the reference domain of the shape,
// scaled like the weights (triangle x2, tetrahedron x6).
double exact_monomial(element_shape shape, int a, int b, int c) {
  // Integral of x^m from -1 to 1: odd powers cancel, even ones give 2 / (m + 1). Line, square and
  // cube are products of this.
  auto line = [](int m) { return m % 2 ? 0.0 : 2.0 / (m + 1); };
  switch (shape) {
    case element_shape::beam: return line(a);
    case element_shape::rectangular: return line(a) * line(b);
    case element_shape::hexahedral: return line(a) * line(b) * line(c);
    // The factors 2 and 6 normalise the simplex measures to 1. For a = b = 0 the triangle gives 2
    // * 1 * 1 / 2! = 1, which matches its weight sum in the table.
    case element_shape::triangular: return 2.0 * factorial(a) * factorial(b) / factorial(a + b + 2);
    case element_shape::tetrahedral: return 6.0 * factorial(a) * factorial(b) * factorial(c) / factorial(a + b + c + 3);
  }
  return 0.0;
}

// Points are stored one after another with r.dim coordinates each. Exponents of coordinates that
// the shape lacks are ignored, so callers pass 0 for them.
double apply_rule(const quadrature_rule& r, int a, int b, int c) {
  double s = 0.0;
  for (int p = 0; p < r.ngp; ++p) {
    const double* x = r.xi.data() + p * r.dim;
    double f = std::pow(x[0], a);
    if (r.dim > 1) f *= std::pow(x[1], b);
    if (r.dim > 2) f *= std::pow(x[2], c);
    s += r.weights[p] * f;
  }
  return s;
}

// weight_sum is the measure of the reference element in the scaling of the weights, and tol is the
// tolerance for the monomials.
struct rule_case {
  element_shape shape;
  int ngp;
  int degree;  // total degree (simplices, the 14- and 15-point hexahedra) or degree per coordinate
  double weight_sum;
  double tol;
};

// Gauss rules with n points per direction reach degree 2n - 1, for example 9 for the five-point
// line and 7 for the 16-point square. The 14-point hexahedron has a looser tolerance, and its
// weight sum differs from 8 in the ninth decimal.
const rule_case rule_cases[] = {
    {element_shape::beam, 1, 1, 2, 1e-14},        {element_shape::beam, 2, 3, 2, 1e-14},
    {element_shape::beam, 3, 5, 2, 1e-14},        {element_shape::beam, 5, 9, 2, 1e-14},
    {element_shape::beam, 6, 11, 2, 1e-14},       {element_shape::beam, 7, 13, 2, 1e-14},
    {element_shape::beam, 9, 17, 2, 1e-14},       {element_shape::rectangular, 1, 1, 4, 1e-14},
    {element_shape::rectangular, 4, 3, 4, 1e-14}, {element_shape::rectangular, 9, 5, 4, 1e-14},
    {element_shape::rectangular, 16, 7, 4, 1e-13}, {element_shape::triangular, 1, 1, 1, 1e-14},
    {element_shape::triangular, 3, 2, 1, 1e-14},  {element_shape::triangular, 6, 4, 1, 1e-12},
    {element_shape::triangular, 7, 5, 1, 1e-12},  {element_shape::triangular, 13, 7, 1, 1e-12},
    {element_shape::tetrahedral, 1, 1, 1, 1e-14}, {element_shape::tetrahedral, 4, 2, 1, 1e-14},
    {element_shape::tetrahedral, 5, 3, 1, 1e-14}, {element_shape::hexahedral, 1, 1, 8, 1e-14},
    {element_shape::hexahedral, 8, 3, 8, 1e-14},  {element_shape::hexahedral, 14, 5, 7.999999998, 1e-8},
    {element_shape::hexahedral, 15, 5, 8, 1e-14},  {element_shape::hexahedral, 27, 5, 8, 1e-14},
};

}  // namespace

TEST(IntegrationRules, WeightsSumToTheReferenceMeasureAndPolynomialsIntegrateExactly) {
  for (const rule_case& c : rule_cases) {
    SCOPED_TRACE(std::string(shape_name(c.shape)) + " " + std::to_string(c.ngp));
    const quadrature_rule& r = integration_rule(c.shape, c.ngp);
    ASSERT_EQ(r.ngp, c.ngp);
    ASSERT_EQ(r.dim, shape_dim(c.shape));
    double w = 0.0;
    for (double x : r.weights) w += x;
    EXPECT_NEAR(w, c.weight_sum, std::max(1e-13, c.tol));
    // Decides how degree is read. With a total degree the sum of the exponents is limited;
    // otherwise each exponent may reach the degree, so the eight-point hexahedron must integrate
    // even xi^3 eta^3 zeta^3.
    const bool total = c.shape == element_shape::triangular || c.shape == element_shape::tetrahedral || c.ngp == 14 ||
                       c.ngp == 15;
    const int dim = r.dim;
    const int d = c.degree;
    // The loops for missing dimensions shrink to the single exponent 0, so one set of loops serves
    // lines, faces and volumes.
    for (int a = 0; a <= d; ++a)
      for (int b = 0; b <= (dim > 1 ? d : 0); ++b)
        for (int cc = 0; cc <= (dim > 2 ? d : 0); ++cc) {
          if (total && a + b + cc > d) continue;
          EXPECT_NEAR(apply_rule(r, a, b, cc), exact_monomial(c.shape, a, b, cc), c.tol)
              << "monomial " << a << " " << b << " " << cc;
        }
    // One degree more is not integrated exactly by the Gauss-Legendre lines (a sanity check
    // that the test itself can fail).
    if (c.shape == element_shape::beam) {
      // The degree d + 1 is even, so the exact integral is not zero by symmetry. For the one-point
      // line the rule gives 0 where 2/3 is exact.
      EXPECT_GT(std::abs(apply_rule(r, d + 1, 0, 0) - exact_monomial(c.shape, d + 1, 0, 0)), 1e-6);
    }
  }
}

TEST(IntegrationRules, FifteenPointHexahedronRuleHasItsCornerPointsInside) {
  // Corner points (zeta fastest) at +-sqrt(5/11), then the face centres -xi, +xi, -eta, ...,
  // then the centre; a corner point on the cube's corner would miss the quadratic terms.
  const quadrature_rule& r = integration_rule(element_shape::hexahedral, 15);
  const double c = std::sqrt(5.0 / 11.0);
  EXPECT_NEAR(r.xi[0], -c, 1e-15);
  EXPECT_NEAR(r.xi[5], c, 1e-15);
  EXPECT_NEAR(r.weights[0], 121.0 / 225.0, 1e-15);
  // The eight corner points fill entries 0 to 23. Entry 24 is the xi of the first face centre, 27
  // the xi of the second, 31 the eta of the third, and 42 starts the centre point.
  EXPECT_EQ(r.xi[24], -1.0);
  EXPECT_EQ(r.xi[27], 1.0);
  EXPECT_EQ(r.xi[31], -1.0);
  EXPECT_NEAR(r.weights[8], 16.0 / 45.0, 1e-15);
  EXPECT_EQ(r.xi[42], 0.0);
  EXPECT_NEAR(r.weights[14], 352.0 / 225.0, 1e-15);
  // Worked out by hand: the corners give 8 * 121/225 * 5/11 = 440/225 and the two xi faces 2 *
  // 16/45 = 160/225, together 600/225 = 8/3.
  EXPECT_NEAR(apply_rule(r, 2, 0, 0), 8.0 / 3.0, 1e-14);
}

TEST(IntegrationRules, PointOrderOfTheRules) {
  const double a = 1.0 / std::sqrt(3.0), b = std::sqrt(0.6);
  const quadrature_rule& h8 = integration_rule(element_shape::hexahedral, 8);
  // The second point is (-a, -a, +a), so zeta runs fastest in the eight-point rule.
  EXPECT_NEAR(h8.xi[3], -a, 1e-15);
  EXPECT_NEAR(h8.xi[4], -a, 1e-15);
  EXPECT_NEAR(h8.xi[5], a, 1e-15);
  EXPECT_NEAR(h8.xi[7], a, 1e-15);  // third point (-a, +a, -a)
  const quadrature_rule& h27 = integration_rule(element_shape::hexahedral, 27);
  // In the 27-point rule xi runs fastest instead: the second point is (0, -b, -b). Code that
  // relates points to positions cannot assume one order for both rules.
  EXPECT_EQ(h27.xi[3], 0.0);
  EXPECT_NEAR(h27.xi[4], -b, 1e-15);
  EXPECT_NEAR(h27.xi[5], -b, 1e-15);
  // Weights are products of the line weights: (5/9)^3 at a corner and (8/9)^3 at the centre, which
  // is point 13 when counting from zero.
  EXPECT_NEAR(h27.weights[0], 125.0 / 729.0, 1e-15);
  EXPECT_NEAR(h27.weights[13], 512.0 / 729.0, 1e-15);
  const quadrature_rule& l3 = integration_rule(element_shape::beam, 3);
  // The three-point line stores its middle point last, not between the outer two.
  EXPECT_EQ(l3.xi[2], 0.0);
  EXPECT_NEAR(l3.weights[2], 8.0 / 9.0, 1e-15);
  // The 16-point rule has sixteen distinct points.
  const quadrature_rule& r16 = integration_rule(element_shape::rectangular, 16);
  for (int p = 0; p < 16; ++p)
    for (int q = p + 1; q < 16; ++q)
      EXPECT_FALSE(r16.xi[2 * p] == r16.xi[2 * q] && r16.xi[2 * p + 1] == r16.xi[2 * q + 1]) << p << " " << q;
  // The sixth power in both directions lies within degree 7 per coordinate; the exact value is
  // (2/7)^2.
  EXPECT_NEAR(apply_rule(r16, 6, 6, 0), 4.0 / 49.0, 1e-13);
}

TEST(IntegrationRules, GaussianInterpolationWritesOnlyTheShapeRowsExceptForTriangles) {
  // The arrays have three rows per point although the shapes need two. The value 7.0 marks entries
  // that have not been written: it survives for rectangles, while triangles set the third row to
  // 0.
  std::vector<double> xi(3 * 4, 7.0), w(4, 0.0);
  gaussian_interpolation(xi, w, 3, 4, element_shape::rectangular);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(xi[3 * p + 2], 7.0);
  EXPECT_NEAR(xi[0], -1.0 / std::sqrt(3.0), 1e-15);
  std::vector<double> txi(3 * 3, 7.0), tw(3);
  gaussian_interpolation(txi, tw, 3, 3, element_shape::triangular);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(txi[3 * p + 2], 0.0);
  EXPECT_NEAR(txi[3], 2.0 / 3.0, 1e-15);
}

TEST(IntegrationRules, PointPositionsOfANaturalRectangleAreTheNaturalCoordinates) {
  // The nodes sit at their own natural coordinates, so the mapping is the identity and the
  // positions must equal the points of the rule.
  const std::vector<double> coords = {-1, -1, 1, -1, 1, 1, -1, 1};
  std::vector<double> pos(8), xi(8), w(4);
  integration_point_position(pos, fem_test::cs(coords), 4, 4, 2, element_shape::rectangular);
  gaussian_interpolation(xi, w, 2, 4, element_shape::rectangular);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(pos[i], xi[i], 1e-15);
}

TEST(IntegrationRulesDeathTest, UnknownPointCountStops) {
  std::vector<double> xi(8), w(4);
  // The line rules in the table above have 1, 2, 3, 5, 6, 7 and 9 points; asking for 4 must stop
  // with the shape and the number in the message.
  EXPECT_KERNEL_STOP(gaussian_interpolation(xi, w, 1, 4, element_shape::beam),
                     "gaussian_interpolation got wrong number of gausspoints for element shape: beam, "
                     "number of gausspoints: 4");
}
