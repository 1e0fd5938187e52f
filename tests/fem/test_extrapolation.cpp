/*
 * Checks how integration-point values are carried to the nodes of an element, for many
 * combinations of shape, interpolation order and point count. One test feeds constant and linear
 * fields, which must come back exactly at the nodes; another feeds a unit value at one point at a
 * time to read off single weights and compares them with closed forms. The fields show that the
 * weights fit together, the single weights that points and nodes are paired in the right order.
 * Combinations for which no extrapolation exists must stop with a message naming them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem/extrapolation.h"
#include "fem/integration_rules.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

struct extrapolation_kind {
  element_shape shape;
  element_interpolation interpolation;
  int nnodes;
  int ngp;
};

// Add a combination here when the extrapolation learns a new one. The field test then covers it,
// provided integration_rule knows the same shape and point count.
const extrapolation_kind kinds[] = {
    {element_shape::beam, element_interpolation::linear, 2, 2},
    {element_shape::beam, element_interpolation::quadratic, 3, 3},
    {element_shape::rectangular, element_interpolation::linear, 4, 1},
    {element_shape::rectangular, element_interpolation::linear, 4, 4},
    {element_shape::rectangular, element_interpolation::quadratic, 8, 4},
    {element_shape::rectangular, element_interpolation::quadratic, 8, 9},
    {element_shape::triangular, element_interpolation::linear, 3, 1},
    {element_shape::triangular, element_interpolation::linear, 3, 3},
    {element_shape::triangular, element_interpolation::quadratic, 6, 3},
    {element_shape::triangular, element_interpolation::quadratic, 6, 6},
    {element_shape::triangular, element_interpolation::quadratic, 6, 7},
    {element_shape::tetrahedral, element_interpolation::linear, 4, 1},
    {element_shape::tetrahedral, element_interpolation::linear, 4, 4},
    {element_shape::tetrahedral, element_interpolation::quadratic, 10, 4},
    {element_shape::hexahedral, element_interpolation::linear, 8, 1},
    {element_shape::hexahedral, element_interpolation::linear, 8, 8},
    {element_shape::hexahedral, element_interpolation::quadratic, 20, 8},
    {element_shape::hexahedral, element_interpolation::quadratic, 20, 27},
    {element_shape::hexahedral, element_interpolation::bi_quadratic, 27, 8},
    {element_shape::hexahedral, element_interpolation::bi_quadratic, 27, 27},
    {element_shape::hexahedral, element_interpolation::bi_quadratic, 27, 15},
};

// Weight of point j (0-based) in the value of node i (0-based).
double weight(const extrapolation_kind& k, int node, int point) {
  // A unit value at one point and zeros elsewhere turns the linear map into one column of its
  // weight matrix, from which the node's entry is taken.
  std::vector<double> g(k.ngp, 0.0), n(k.nnodes);
  g[point] = 1.0;
  extrapolate_gauss_to_node_scalar(k.shape, k.interpolation, k.ngp, cs(g), n);
  return n[node];
}

}  // namespace

TEST(Extrapolation, ConstantAndLinearFieldsAreReproduced) {
  for (const extrapolation_kind& k : kinds) {
    SCOPED_TRACE(std::string(shape_name(k.shape)) + " " + std::string(interpolation_name(k.interpolation)) + " " +
                 std::to_string(k.ngp));
    const int dim = shape_dim(k.shape);
    // The output has two extra entries, preset to -1, so that the test can tell entries set to
    // zero from entries left alone.
    std::vector<double> g(k.ngp, 2.5), n(k.nnodes + 2, -1.0);
    extrapolate_gauss_to_node_scalar(k.shape, k.interpolation, k.ngp, cs(g), n);
    // Reproducing a constant means that the weights of each node add up to 1.
    for (int a = 0; a < k.nnodes; ++a) EXPECT_NEAR(n[a], 2.5, 1e-13) << a;
    EXPECT_EQ(n[k.nnodes], 0.0);  // entries beyond the element's nodes
    EXPECT_EQ(n[k.nnodes + 1], 0.0);
    // A single point carries no gradient, so only the constant can be reproduced.
    if (k.ngp == 1) continue;
    // f = 1 + 2 xi - 3 eta + 0.5 zeta, linear in the natural coordinates.
    const double c[3] = {2.0, -3.0, 0.5};
    auto f = [&](const double* x) {
      double s = 1.0;
      for (int j = 0; j < dim; ++j) s += c[j] * x[j];
      return s;
    };
    const quadrature_rule& r = integration_rule(k.shape, k.ngp);
    for (int p = 0; p < k.ngp; ++p) g[p] = f(r.xi.data() + p * dim);
    extrapolate_gauss_to_node_scalar(k.shape, k.interpolation, k.ngp, cs(g), n);
    // The beam needs the max: its nodes are stored with two coordinates although the shape has
    // one, so the stride is 2 while f reads only the first dim entries.
    const std::vector<double> x = fem_test::natural_nodes(k.shape, k.nnodes, std::max(dim, 2));
    for (int a = 0; a < k.nnodes; ++a) EXPECT_NEAR(n[a], f(x.data() + a * std::max(dim, 2)), 1e-12) << "node " << a + 1;
  }
}

TEST(Extrapolation, WeightsOfSingleNodes) {
  const extrapolation_kind r4{element_shape::rectangular, element_interpolation::linear, 4, 4};
  // The points lie at +-1/sqrt(3), so each direction contributes (1 + sqrt(3)) / 2 = 1.366 for the
  // near and -0.366 for the far point. The products are 1.866, -0.5 and 0.134; the third point is
  // thus the one diagonally opposite the node.
  const double w4[4] = {1.8660254, -0.5, 0.1339746, -0.5};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(weight(r4, 0, j), w4[j], 1e-7);
  const extrapolation_kind r8{element_shape::rectangular, element_interpolation::quadratic, 8, 9};
  // Along the line through this mid-side node the nine-point rule is extrapolated quadratically.
  // With s = sqrt(5/3) = 1.291 the weights are s (s + 1) / 2 = 1.479, s (s - 1) / 2 = 0.188 and 1
  // - s^2 = -2/3 for the centre point. Points off that line do not contribute.
  EXPECT_NEAR(weight(r8, 4, 4), 1.4788306, 1e-7);
  EXPECT_NEAR(weight(r8, 4, 6), 0.1878361, 1e-7);
  EXPECT_NEAR(weight(r8, 4, 8), -2.0 / 3.0, 1e-12);
  EXPECT_NEAR(weight(r8, 4, 0), 0.0, 1e-15);
  const extrapolation_kind t6{element_shape::triangular, element_interpolation::quadratic, 6, 3};
  EXPECT_NEAR(weight(t6, 0, 0), 5.0 / 3.0, 1e-14);
  EXPECT_NEAR(weight(t6, 0, 1), -1.0 / 3.0, 1e-14);
  // The mid-side value is the mean of its two corners: (5/3 - 1/3) / 2 = 2/3 for a near point and
  // -1/3 for the far one.
  EXPECT_NEAR(weight(t6, 3, 0), 2.0 / 3.0, 1e-14);
  EXPECT_NEAR(weight(t6, 3, 2), -1.0 / 3.0, 1e-14);
  // The 7-point rule: the corner node nearest to the point (a, a) takes the linear field of the
  // rule's first three points, the centre point and the inner ring unused.
  const extrapolation_kind t7{element_shape::triangular, element_interpolation::quadratic, 6, 7};
  const double a7 = 0.1012865073235, c7 = 0.7974269853531;
  // The same formula as for the three-point rule, which has a = 1/6 and c = 2/3 and gives 1 + 2a /
  // (c - a) = 5/3; here the result is about 1.291.
  EXPECT_NEAR(weight(t7, 0, 0), 1.0 + 2.0 * a7 / (c7 - a7), 1e-12);
  EXPECT_NEAR(weight(t7, 0, 1), -a7 / (c7 - a7), 1e-12);
  for (int p : {3, 4, 5, 6}) EXPECT_EQ(weight(t7, 0, p), 0.0);
  // One near and three far points: 1.927 - 3 * 0.309 = 1.
  const double t1 = -0.30901699437494734, t2 = 1.927050983124842;
  for (int nodes : {4, 10}) {
    const extrapolation_kind tet{element_shape::tetrahedral,
                                 nodes == 4 ? element_interpolation::linear : element_interpolation::quadratic, nodes, 4};
    // Nodes and points are numbered differently: the second node is nearest to the third point and
    // the third node to the second.
    EXPECT_NEAR(weight(tet, 1, 2), t2, 1e-14);
    EXPECT_NEAR(weight(tet, 1, 0), t1, 1e-14);
    EXPECT_NEAR(weight(tet, 2, 1), t2, 1e-14);
  }
  const extrapolation_kind h8{element_shape::hexahedral, element_interpolation::linear, 8, 8};
  // The near factor 1.366 cubed. Point 5 is the neighbour of node 2 because the first coordinate
  // varies slowest over the points.
  EXPECT_NEAR(weight(h8, 1, 4), 2.5490381, 1e-7);
  const extrapolation_kind h20{element_shape::hexahedral, element_interpolation::quadratic, 20, 27};
  // Only the eight corner points of the 27 are used, trilinearly. With near and far factors 1.1455
  // and -0.1455 the weights are their products: 1.503 for no far factor, -0.191 for one, 0.024 for
  // two and -0.003 for three.
  EXPECT_NEAR(weight(h20, 0, 0), 1.5030801, 1e-7);
  for (int p : {2, 6, 18}) EXPECT_NEAR(weight(h20, 0, p), -0.1909162, 1e-7);
  for (int p : {8, 20, 24}) EXPECT_NEAR(weight(h20, 0, p), 0.0242495, 1e-7);
  EXPECT_NEAR(weight(h20, 0, 26), -0.0030801, 1e-7);
  for (int p : {1, 3, 4, 13}) EXPECT_EQ(weight(h20, 0, p), 0.0);
  // The reduced 27-node hexahedron extrapolates its corner points (at +-sqrt(5/11)) to the
  // corners; edge, face and centre nodes are means of corners, its face and centre points unused.
  const extrapolation_kind h15{element_shape::hexahedral, element_interpolation::bi_quadratic, 27, 15};
  const double s = std::sqrt(11.0 / 5.0);
  EXPECT_NEAR(weight(h15, 1, 4), std::pow(0.5 * (1.0 + s), 3), 1e-13);  // node 2 (+,-,-) nearest point 5
  EXPECT_NEAR(weight(h15, 26, 0), std::pow(0.5, 3), 1e-13);             // centre: mean of the corners
  for (int p : {8, 9, 14}) EXPECT_EQ(weight(h15, 21, p), 0.0);
}

TEST(ExtrapolationDeathTest, CombinationsWithoutRuleStop) {
  // Both arrays are larger than these calls need, so the stop comes from the combination and not
  // from a size. The tetrahedron with 5 points is reported by interpolation order, the hexahedron
  // with 14 by its number of points.
  std::vector<double> g(16, 1.0), n(27);
  EXPECT_KERNEL_STOP(extrapolate_gauss_to_node_scalar(element_shape::rectangular, element_interpolation::bi_quadratic,
                                                      9, cs(g), n),
                     "gaussian_extrapolation ...got wrong interpolation order: -> bi-quadratic");
  EXPECT_KERNEL_STOP(
      extrapolate_gauss_to_node_scalar(element_shape::tetrahedral, element_interpolation::linear, 5, cs(g), n),
      "wrong interpolation order: -> linear for element shape: -> tetrahedral");
  EXPECT_KERNEL_STOP(
      extrapolate_gauss_to_node_scalar(element_shape::hexahedral, element_interpolation::quadratic, 14, cs(g), n),
      "extrapolate_gauss_to_node_scalar ...got wrong number of integration points: -> 14 for interpolation order: -> "
      "quadratic and element shape: -> hexahedral");
}
