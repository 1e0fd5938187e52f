/*
 * Checks the shape functions of each interpolation through properties they must have (values
 * summing to one, one at a node's own position and zero at the others) and through finite
 * differences, hand-computed values, tabulated copies and the messages on unsupported input. The
 * kinds tested come from a fixed list, which one test extends with the interpolations found in the
 * global element library, built on first use. Points and derivatives are mostly stored three per
 * node, also for lines and plane shapes, so entry 3 * a + j belongs to node a and direction j.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;

namespace {

struct kind {
  element_shape shape;
  int nnodes;
};

// The finite difference test runs over this list alone, so a new interpolation needs an entry here
// to have its derivatives checked.
const kind all_kinds[] = {{element_shape::beam, 2},        {element_shape::beam, 3},         {element_shape::rectangular, 4},
                          {element_shape::rectangular, 5}, {element_shape::rectangular, 8},  {element_shape::rectangular, 9},
                          {element_shape::triangular, 3},  {element_shape::triangular, 4},   {element_shape::triangular, 6},
                          {element_shape::tetrahedral, 4}, {element_shape::tetrahedral, 5}, {element_shape::tetrahedral, 10},
                          {element_shape::hexahedral, 8},  {element_shape::hexahedral, 10}, {element_shape::hexahedral, 20},
                          {element_shape::hexahedral, 27}};

// Natural node coordinates, 3 per node; the 9-node rectangle is not offered by
// local_coords_nodes and gets its centre node here.
std::vector<double> node_coords(element_shape shape, int nnodes) {
  std::vector<double> x(3 * nnodes, 0.0);
  if (shape == element_shape::rectangular && nnodes == 9) {
    local_coords_nodes(x, 3, 8, shape);
    // Node index 8 starts at 3 * 8 = 24; the centre of the rectangle is the natural origin.
    x[24] = x[25] = 0.0;
  } else {
    local_coords_nodes(x, 3, nnodes, shape);
  }
  return x;
}

// The coordinates sum to 0.71, below 1, so the point lies inside the triangle and tetrahedron as
// well as the line, rectangle and hexahedron. They all differ, so swapped directions would change
// the result.
const double interior[3] = {0.21, 0.17, 0.33};

std::string name(const kind& k) { return std::string(shape_name(k.shape)) + " " + std::to_string(k.nnodes); }

}  // namespace

namespace {

// Every interpolation of the element table: each library type's displacement interpolation (with
// its bubble node), its pressure interpolation and its faces; then the kinds the shape functions
// offer beyond them (the 10-node hexahedron).
std::vector<kind> interpolation_kinds() {
  if (lib.element_types.empty()) lib.build_element_library();
  std::vector<kind> kinds;
  // Adds a kind only if it is not listed yet, since many library types can share one interpolation
  // or face.
  auto add = [&kinds](element_shape shape, int nnodes) {
    for (const kind& k : kinds)
      if (k.shape == shape && k.nnodes == nnodes) return;
    kinds.push_back({shape, nnodes});
  };
  for (const element_type_ty& t : lib.element_types) {
    add(t.shape, t.nnodes);
    if (t.counts.nbubble_nodes > 0) add(t.shape, t.nnodes + t.counts.nbubble_nodes);
    if (t.counts.np_nodes > 0) add(t.shape, t.counts.np_nodes);
    // Plane elements have lines as faces, tetrahedra have triangles, and the remaining solids
    // rectangles.
    const element_shape face = t.ndim == 2                             ? element_shape::beam
                               : t.shape == element_shape::tetrahedral ? element_shape::triangular
                                                                       : element_shape::rectangular;
    if (t.shape != element_shape::beam && t.nnodes_face > 0) add(face, t.nnodes_face);
  }
  for (const kind& k : all_kinds) add(k.shape, k.nnodes);
  return kinds;
}

}  // namespace

TEST(ShapeFunctions, PartitionOfUnityAndNodalProperty) {
  for (const kind& k : interpolation_kinds()) {
    SCOPED_TRACE(name(k));
    ASSERT_TRUE(has_shape_functions(k.shape, k.nnodes));
    std::vector<double> N(k.nnodes);
    shape_function(N, k.nnodes, interior, k.shape);
    double s = 0.0;
    for (double v : N) s += v;
    EXPECT_NEAR(s, 1.0, 1e-14);
    // Only the sum is checked for this kind; node_coords must not be asked for its nodes.
    if (k.shape == element_shape::hexahedral && k.nnodes == 10) continue;  // no nodes of its own
    const std::vector<double> x = node_coords(k.shape, k.nnodes);
    for (int a = 0; a < k.nnodes; ++a) {
      shape_function(N, k.nnodes, std::span<const double>(x.data() + 3 * a, 3), k.shape);
      for (int b = 0; b < k.nnodes; ++b) EXPECT_NEAR(N[b], a == b ? 1.0 : 0.0, 1e-14) << "at node " << a + 1;
    }
  }
}

// With h = 1e-6 the central difference has a truncation error of order h * h and a rounding error
// near 1e-16 / h = 1e-10, both well below the tolerance of 1e-8.
TEST(ShapeFunctions, DerivativesMatchFiniteDifferences) {
  const double h = 1e-6;
  for (const kind& k : all_kinds) {
    SCOPED_TRACE(name(k));
    const int dim = shape_dim(k.shape);
    std::vector<double> D(3 * k.nnodes), Np(k.nnodes), Nm(k.nnodes);
    shape_function_derivative(D, interior, 3, k.nnodes, k.shape);
    for (int j = 0; j < 3; ++j) {
      double xp[3] = {interior[0], interior[1], interior[2]}, xm[3] = {interior[0], interior[1], interior[2]};
      xp[j] += h, xm[j] -= h;
      shape_function(Np, k.nnodes, xp, k.shape);
      shape_function(Nm, k.nnodes, xm, k.shape);
      for (int a = 0; a < k.nnodes; ++a) {
        // Directions the shape does not have must give exactly zero slope, such as the second and
        // third of a line.
        const double fd = j < dim ? (Np[a] - Nm[a]) / (2 * h) : 0.0;
        EXPECT_NEAR(D[3 * a + j], fd, 1e-8) << "node " << a + 1 << " direction " << j + 1;
      }
    }
  }
}

// Expected values follow from the closed forms. For the 5-node rectangle at (0.1, 0.2) the bubble
// is (1 - 0.01) * (1 - 0.04) = 0.9504, and each corner gives up a quarter of it: 0.18 - 0.2376 =
// -0.0576. The triangle's bubble is 27 * 0.7 * 0.1 * 0.2 = 0.378, shared by three corners.
TEST(ShapeFunctions, ValuesAtAPoint) {
  const double p2[2] = {0.1, 0.2};
  const double p3[3] = {0.1, 0.2, 0.3};
  struct value_case {
    element_shape shape;
    int nnodes;
    const double* xi;
    // May be shorter than nnodes, as the comparison stops at its end; the 20-node hexahedron gives
    // just its first corner.
    std::vector<double> expected;  // leading values
  };
  const value_case cases[] = {
      {element_shape::rectangular, 4, p2, {0.18, 0.22, 0.33, 0.27}},
      {element_shape::rectangular, 5, p2, {-0.0576, -0.0176, 0.0924, 0.0324, 0.9504}},
      {element_shape::triangular, 4, p2, {0.574, -0.026, 0.074, 0.378}},
      {element_shape::tetrahedral, 5, p3, {0.2464, -0.0536, 0.0464, 0.1464, 0.6144}},
      {element_shape::hexahedral, 20, p3, {-0.1638}},
  };
  for (const value_case& c : cases) {
    std::vector<double> N(c.nnodes);
    shape_function(N, c.nnodes, std::span<const double>(c.xi, 3), c.shape);
    for (std::size_t a = 0; a < c.expected.size(); ++a) EXPECT_NEAR(N[a], c.expected[a], 1e-12) << shape_name(c.shape);
  }
  std::vector<double> N(10);
  shape_function(N, 10, p3, element_shape::tetrahedral);
  // An edge node between the first two corners: 4 * 0.4 * 0.1 = 0.16, where 0.4 = 1 - 0.1 - 0.2 -
  // 0.3.
  EXPECT_NEAR(N[4], 0.16, 1e-14);
}

TEST(ShapeFunctions, DerivativeRowsBeyondTheShapeDimensionAreZero) {
  // Filled with 9 so that a zero found later must have been written by the call.
  std::vector<double> D(3 * 4, 9.0);
  shape_function_derivative(D, interior, 3, 4, element_shape::rectangular);
  for (int a = 0; a < 4; ++a) EXPECT_EQ(D[3 * a + 2], 0.0);
  std::vector<double> L(2 * 2, 9.0);
  shape_function_derivative(L, interior, 2, 2, element_shape::beam);
  EXPECT_EQ(L[1], 0.0);
  EXPECT_EQ(L[3], 0.0);
  EXPECT_EQ(L[0], -0.5);
}

TEST(ShapeFunctions, SecondDerivativesOfTheQuadraticLine) {
  std::vector<double> D(2 * 3, 9.0);
  shape_function_second_derivative(D, 2, 3, element_shape::beam);
  // The end nodes' functions xi * (xi - 1) / 2 and xi * (xi + 1) / 2 have second derivative 1, the
  // middle node's 1 - xi * xi has -2, at every point, so none is passed. The zeros are the second
  // direction.
  EXPECT_EQ(D, (std::vector<double>{1, 0, 1, 0, -2, 0}));
}

TEST(ShapeFunctions, TransitionElementPutsItsExtraNodeOnTheLowestFace) {
  const int faces[] = {5, 2};
  std::vector<double> N(21);
  // Centre of face 2, the lower of the two given faces: the extra node, index 20, must take the
  // whole value there.
  const double centre2[3] = {0, 0, 1};
  shape_function_contact_element(N, centre2, element_shape::hexahedral, faces);
  for (int a = 0; a < 20; ++a) EXPECT_NEAR(N[a], 0.0, 1e-15) << a;
  EXPECT_NEAR(N[20], 1.0, 1e-15);
  shape_function_contact_element(N, interior, element_shape::hexahedral, faces);
  double s = 0.0;
  for (double v : N) s += v;
  EXPECT_NEAR(s, 1.0, 1e-14);
  // Nodal at the 20 hexahedron nodes for every face.
  const std::vector<double> x = node_coords(element_shape::hexahedral, 20);
  for (int f = 1; f <= 6; ++f) {
    const int one[] = {f};
    for (int a = 0; a < 20; ++a) {
      shape_function_contact_element(N, std::span<const double>(x.data() + 3 * a, 3), element_shape::hexahedral, one);
      // b runs over 21 functions but a over 20 nodes, so the extra function must vanish at each
      // hexahedron node.
      for (int b = 0; b < 21; ++b) EXPECT_NEAR(N[b], a == b ? 1.0 : 0.0, 1e-14) << f << " " << a;
    }
  }
}

TEST(ShapeFunctions, TablesHoldTheValuesAtTheRulePoints) {
  const shape_function_table& t = shape_table(element_shape::hexahedral, 20, 27);
  ASSERT_EQ(t.ngp, 27);
  std::vector<double> N(20), D(60);
  for (int p = 0; p < 27; ++p) {
    std::span<const double> xi = t.rule->xi.subspan(3 * p, 3);
    shape_function(N, 20, xi, element_shape::hexahedral);
    shape_function_derivative(D, xi, 3, 20, element_shape::hexahedral);
    // Compared exactly, without a tolerance: the table must hold the same bits as a direct
    // evaluation at the rule's point.
    for (int a = 0; a < 20; ++a) EXPECT_EQ(t.values(p)[a], N[a]);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(t.derivatives(p)[i], D[i]);
  }
  EXPECT_EQ(shape_table(element_shape::triangular, 6, 3).rule->ngp, 3);
}

TEST(ShapeFunctionsDeathTest, UnknownNodeCountsAndShapesStop) {
  // Large enough for 27 nodes with three coordinates; its contents do not matter, as each call
  // must stop with its message.
  std::vector<double> x(27 * 3);
  EXPECT_KERNEL_STOP(local_coords_nodes(x, 2, 9, element_shape::rectangular),
                     "local_coords_nodes got wrong number of nodes for rectangular shaped element: 9");
  EXPECT_KERNEL_STOP(shape_function(x, 7, interior, element_shape::hexahedral),
                     "shape_function got wrong number of nodes for hexahedral shaped element: 7");
  // The 10-node hexahedron has shape functions but no table for 8 points.
  EXPECT_KERNEL_STOP(shape_table(element_shape::hexahedral, 10, 8), "shape_table has no table");
}
