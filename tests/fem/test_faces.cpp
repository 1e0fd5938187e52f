/*
 * Checks face numbering, face extraction and face geometry for plane and solid elements. A face is
 * picked by a one-based number, its node columns are copied out of the element array, and the
 * resulting coordinates feed the normal, tangent and area routines. The tests first fix the node
 * order with literal lists, then verify its geometric meaning on distorted elements, because the
 * direction of a normal depends on that order. Later tests compare against hand-computed areas and
 * directions, and against finite differences for the normal's derivative. The death tests cover
 * face numbers, shapes and interpolations that must stop the program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem/face_geometry.h"
#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

// One combination of shape and interpolation to loop over. The number of nodes per face is not
// stored here; the tests obtain it from face_node_count.
struct face_family {
  element_shape shape;
  element_interpolation interpolation;
  int nnodes;  // element nodes
};

// Shared by the table comparison and the orientation test, so a row added here is exercised by
// both. nnodes must match the interpolation, since it sizes the coordinates that the orientation
// test generates.
const face_family face_kinds[] = {
    {element_shape::rectangular, element_interpolation::linear, 4},
    {element_shape::rectangular, element_interpolation::quadratic, 8},
    {element_shape::triangular, element_interpolation::linear, 3},
    {element_shape::triangular, element_interpolation::quadratic, 6},
    {element_shape::tetrahedral, element_interpolation::linear, 4},
    {element_shape::tetrahedral, element_interpolation::quadratic, 10},
    {element_shape::hexahedral, element_interpolation::linear, 8},
    {element_shape::hexahedral, element_interpolation::quadratic, 20},
    {element_shape::hexahedral, element_interpolation::bi_quadratic, 27},
};

// The node tables hold zero-based indices, while the expected lists are written with one-based
// node numbers. Adding 1 to each entry lets the two be compared directly.
std::vector<int> one_based(std::span<const int> v) {
  std::vector<int> r;
  for (int x : v) r.push_back(x + 1);
  return r;
}

}  // namespace

// Two node orders exist side by side: the one in element_face_nodes and the one used for
// extraction. Literal lists pin both down for selected faces, and the loop at the end ties them
// together for the families in face_kinds.
TEST(Faces, TableAndExtractionOrder) {
  const face_table t4 = element_face_nodes(element_shape::tetrahedral, 3);
  EXPECT_EQ(t4.nfaces, 4);
  // The expected vector is wrapped in parentheses because the preprocessor would otherwise split
  // the macro arguments at the commas inside the braces.
  EXPECT_EQ(one_based(t4.nodes.subspan(0, 3)), (std::vector<int>{1, 2, 3}));
  // Extraction swaps the first two corners of tetrahedron face 1, giving 2, 1, 3 instead of 1, 2,
  // 3. This reverses the sense in which the face is traversed and with it the direction of the
  // normal.
  EXPECT_EQ(one_based(face_extraction_nodes(element_shape::tetrahedral, element_interpolation::linear, 1)),
            (std::vector<int>{2, 1, 3}));
  const face_table t10 = element_face_nodes(element_shape::tetrahedral, 6);
  EXPECT_EQ(one_based(t10.nodes.subspan(0, 6)), (std::vector<int>{1, 2, 3, 5, 6, 7}));
  // The mid-side nodes have to follow the swapped corners. Along 2-1, 1-3 and 3-2 they are 5, 7
  // and 6, so the last two trade places compared with the table.
  EXPECT_EQ(one_based(face_extraction_nodes(element_shape::tetrahedral, element_interpolation::quadratic, 1)),
            (std::vector<int>{2, 1, 3, 5, 7, 6}));
  EXPECT_EQ(one_based(face_extraction_nodes(element_shape::hexahedral, element_interpolation::bi_quadratic, 4)),
            (std::vector<int>{2, 3, 7, 6, 10, 19, 14, 18, 22}));
  // node() takes a one-based face and a zero-based position and returns a zero-based node:
  // position 8 of face 4 gives 21, which is the 22 that ends the list above.
  EXPECT_EQ(element_face_nodes(element_shape::hexahedral, 9).node(4, 8), 21);
  // A bi-quadratic rectangle has three nodes per edge, as the quadratic one.
  EXPECT_EQ(one_based(face_extraction_nodes(element_shape::rectangular, element_interpolation::bi_quadratic, 2)),
            (std::vector<int>{2, 3, 6}));
  // The table and extraction orders agree except on face 1 of tetrahedra.
  for (const face_family& k : face_kinds) {
    // The table is selected by the number of nodes per face, not by the interpolation, so this
    // count links the two lookups.
    const int nf = face_node_count(k.shape, k.interpolation);
    const face_table t = element_face_nodes(k.shape, nf);
    for (int f = 1; f <= t.nfaces; ++f) {
      // Skipped because the swap checked above makes the two orders differ here.
      if (k.shape == element_shape::tetrahedral && f == 1) continue;
      const std::span<const int> x = face_extraction_nodes(k.shape, k.interpolation, f);
      for (int a = 0; a < nf; ++a) EXPECT_EQ(x[a], t.node(f, a));
    }
  }
}

TEST(Faces, ExtractionCopiesWholeColumnsOnly) {
  // Two rows (x, y) per node of an 8-node rectangle; five face columns.
  std::vector<double> el(16);
  // Each entry equals its own index, so a copied value reveals its source: node a (zero-based)
  // holds 2a and 2a+1.
  for (int i = 0; i < 16; ++i) el[i] = i;
  std::vector<double> face(10, -1.0);
  // Face 3 joins nodes 3 and 4, whose zero-based columns 2 and 3 hold 4, 5, 6, 7. The remaining
  // entries must keep the -1 they were filled with, which shows that nothing is written past the
  // face's own columns.
  transform_face_to_beam(3, element_shape::rectangular, element_interpolation::linear, cs(el), 2, face);
  EXPECT_EQ(face, (std::vector<double>{4, 5, 6, 7, -1, -1, -1, -1, -1, -1}));
  // Face 4 closes the rectangle from node 4 back to node 1, with mid-side node 8: columns 3, 0 and
  // 7 hold 6, 7, then 0, 1, then 14, 15.
  transform_face_to_beam(4, element_shape::rectangular, element_interpolation::quadratic, cs(el), 2, face);
  EXPECT_EQ(face, (std::vector<double>{6, 7, 0, 1, 14, 15, -1, -1, -1, -1}));
  // Strided: the first two of three rows into a face array of leading dimension 3.
  std::vector<double> el3(3 * 8), f3(3 * 4, 0.0);
  for (int i = 0; i < 24; ++i) el3[i] = i;
  // Face 1 takes nodes 4, 3, 2, 1. Node 4 starts at 9, so 9 and 10 are copied and its third value
  // 11 is left out. The zeros in the result are the untouched third row of f3.
  transform_brick_to_face(1, element_shape::hexahedral, element_interpolation::linear, cs(el3), 2, f3, 3, 3);
  EXPECT_EQ(f3, (std::vector<double>{9, 10, 0, 6, 7, 0, 3, 4, 0, 0, 1, 0}));
}

// Verifies two properties of the extraction order for the families in face_kinds: mid-side and
// centre nodes belong to the corners they follow, and the normal computed from the extracted nodes
// points inwards.
TEST(Faces, EveryFaceIsConsistentAndRunsCounterClockwiseFromOutside) {
  for (const face_family& k : face_kinds) {
    SCOPED_TRACE(std::string(shape_name(k.shape)) + " " + std::string(interpolation_name(k.interpolation)));
    const int ndim = shape_dim(k.shape);
    // A distorted element with positive Jacobian.
    const std::vector<double> x = fem_test::distorted_nodes(k.shape, k.nnodes, ndim);
    // The mean of the nodes serves as an interior reference point for deciding which side of a
    // face is inside.
    std::vector<double> centre(ndim, 0.0);
    for (int a = 0; a < k.nnodes; ++a)
      for (int i = 0; i < ndim; ++i) centre[i] += x[a * ndim + i] / k.nnodes;
    const std::vector<double> nat = fem_test::natural_nodes(k.shape, k.nnodes, ndim);
    const int nf = face_node_count(k.shape, k.interpolation);
    const int nfaces = element_face_nodes(k.shape, nf).nfaces;
    // Corners come first in a face's node list, so this count is also the position of the first
    // mid-side node. Edges of plane elements have 2, hexahedron faces 4 and tetrahedron faces 3.
    const int ncorner = ndim == 2 ? 2 : (k.shape == element_shape::hexahedral ? 4 : 3);
    for (int f = 1; f <= nfaces; ++f) {
      const std::span<const int> nodes = face_extraction_nodes(k.shape, k.interpolation, f);
      // Mid-side node m between corners m and m+1, centre node at the corners' mean (natural
      // coordinates).
      for (int m = ncorner; m < nf; ++m) {
        // For a hexahedron face m = 4 gives c = 0, the side between corners 0 and 1. At m = 7, c =
        // 3 and the modulo wraps round to corners 3 and 0. At m = 8, c = 4 is no longer a side, so
        // the mean of the four corners is expected.
        const int c = m - ncorner;
        for (int i = 0; i < ndim; ++i) {
          const double expected =
              c < ncorner ? 0.5 * (nat[nodes[c] * ndim + i] + nat[nodes[(c + 1) % ncorner] * ndim + i])
                          : 0.25 * (nat[nodes[0] * ndim + i] + nat[nodes[1] * ndim + i] + nat[nodes[2] * ndim + i] +
                                    nat[nodes[3] * ndim + i]);
          EXPECT_NEAR(nat[nodes[m] * ndim + i], expected, 1e-15) << "face " << f << " node " << m;
        }
      }
      // The normal at the face centre points into the element.
      std::vector<double> fc(ndim * nf);
      if (ndim == 3)
        transform_brick_to_face(f, k.shape, k.interpolation, cs(x), 3, fc);
      else
        transform_face_to_beam(f, k.shape, k.interpolation, cs(x), 2, fc);
      // The face centre in face coordinates is (1/3, 1/3) on the triangular faces of tetrahedra
      // and the origin on quadrilateral faces and edges. Triangular elements use the origin too,
      // as their faces are line segments.
      const double xi_c[2] = {k.shape == element_shape::tetrahedral ? 1.0 / 3 : 0.0,
                              k.shape == element_shape::tetrahedral ? 1.0 / 3 : 0.0};
      std::vector<double> n(ndim), N(nf);
      get_normal_vector_of_face({k.shape, k.interpolation, ndim, ndim - 1, 1, nf}, cs(fc), xi_c, n);
      // The shape passed here is that of the face, not of the element: a hexahedron has
      // rectangular faces, a tetrahedron triangular ones, and a plane element has beams. The
      // values in N interpolate the face nodes to the physical position of the face centre.
      shape_function(N, nf, xi_c, ndim == 3 ? (k.shape == element_shape::hexahedral ? element_shape::rectangular
                                                                                        : element_shape::triangular)
                                             : element_shape::beam);
      // Projects the vector from the face centre to the element centre onto the normal. A positive
      // result means that the normal points inwards; reversing the node order would flip the sign.
      double dot = 0.0;
      for (int i = 0; i < ndim; ++i) {
        double p = 0.0;
        for (int a = 0; a < nf; ++a) p += N[a] * fc[a * ndim + i];
        dot += n[i] * (centre[i] - p);
      }
      EXPECT_GT(dot, 0.0) << "face " << f;
    }
  }
}

TEST(FaceGeometry, UnitHexahedronAndTetrahedron) {
  // The reference cube runs from -1 to 1, so each face measures 2 by 2. The quadratic element must
  // give the same area, since its mid-side nodes lie on straight edges.
  for (auto [interp, nn] : {std::pair{element_interpolation::linear, 8}, std::pair{element_interpolation::quadratic, 20}}) {
    const std::vector<double> x = fem_test::natural_nodes(element_shape::hexahedral, nn, 3);
    for (int f = 1; f <= 6; ++f) EXPECT_NEAR(calc_face_area(element_shape::hexahedral, interp, f, 3, cs(x)), 4.0, 1e-14);
  }
  const std::vector<double> x = fem_test::natural_nodes(element_shape::hexahedral, 8, 3);
  // Sized for four integration points: three normal components per point, and three components of
  // two tangents per point.
  std::vector<double> fc(12), n(3 * 4), t(6 * 4);
  const quadrature_rule& r = integration_rule(element_shape::rectangular, 4);
  transform_brick_to_face(1, element_shape::hexahedral, element_interpolation::linear, cs(x), 3, fc);
  const face_kind quad{element_shape::hexahedral, element_interpolation::linear, 3, 2, 4, 4};
  get_normal_vector_of_face(quad, cs(fc), r.xi, n);
  get_tangential_vector_of_face(quad, cs(fc), r.xi, t);
  // Tangents are stored with the tangent index running fastest, so component i of tangent k at
  // point p sits at (3p + i) * 2 + k. The expected tangents are +x and -y, whose cross product t1
  // x t2 is -z, while the expected normal is +z. The normal therefore has the sense of t2 x t1,
  // which turns it into the element.
  for (int p = 0; p < 4; ++p) {
    EXPECT_NEAR(n[3 * p + 2], 1.0, 1e-15);
    const double t1[3] = {t[(p * 3) * 2], t[(p * 3 + 1) * 2], t[(p * 3 + 2) * 2]};
    const double t2[3] = {t[(p * 3) * 2 + 1], t[(p * 3 + 1) * 2 + 1], t[(p * 3 + 2) * 2 + 1]};
    EXPECT_NEAR(t1[0], 1.0, 1e-15);
    EXPECT_NEAR(t2[1], -1.0, 1e-15);
  }
  transform_brick_to_face(2, element_shape::hexahedral, element_interpolation::linear, cs(x), 3, fc);
  get_normal_vector_of_face(quad, cs(fc), r.xi, n);
  // Face 2 lies opposite face 1, so its inward normal is -z.
  EXPECT_NEAR(n[2], -1.0, 1e-15);

  const double s3 = 1 / std::sqrt(3.0);
  // Inward normals of the unit tetrahedron. Three faces lie in coordinate planes and are right
  // triangles of area 1/2. Face 3 is the oblique one, an equilateral triangle with side sqrt(2)
  // and area sqrt(3)/2.
  const double normals[4][3] = {{0, 0, 1}, {0, 1, 0}, {-s3, -s3, -s3}, {1, 0, 0}};
  const double areas[4] = {0.5, 0.5, std::sqrt(3.0) / 2, 0.5};
  for (auto [interp, nn] : {std::pair{element_interpolation::linear, 4}, std::pair{element_interpolation::quadratic, 10}}) {
    const std::vector<double> xt = fem_test::natural_nodes(element_shape::tetrahedral, nn, 3);
    const int nf = nn == 4 ? 3 : 6;
    for (int f = 1; f <= 4; ++f) {
      EXPECT_NEAR(calc_face_area(element_shape::tetrahedral, interp, f, 3, cs(xt)), areas[f - 1], 1e-14);
      std::vector<double> ft(3 * nf), nt(3);
      transform_brick_to_face(f, element_shape::tetrahedral, interp, cs(xt), 3, ft);
      // An off-centre point is sufficient because a flat linear triangle has the same normal
      // everywhere.
      const double c[2] = {0.2, 0.3};
      if (interp == element_interpolation::linear) {
        get_normal_vector_of_face({element_shape::tetrahedral, interp, 3, 2, 1, nf}, cs(ft), c, nt);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(nt[i], normals[f - 1][i], 1e-15) << f;
      }
    }
  }
}

TEST(FaceGeometry, EdgesOfPlaneElements) {
  const std::vector<double> q = {0, 0, 2, 0, 2, 1, 0, 1};
  const double lengths[4] = {2, 1, 2, 1};
  for (int f = 1; f <= 4; ++f)
    EXPECT_NEAR(calc_face_area(element_shape::rectangular, element_interpolation::linear, f, 2, cs(q)), lengths[f - 1], 1e-15);
  const std::vector<double> tri = {0, 0, 3, 0, 0, 4};
  // Edge lengths of a 3-4-5 triangle. Edge 2 is the hypotenuse from (3, 0) to (0, 4), so swapped
  // edge numbers would be noticed.
  const double tl[3] = {3, 5, 4};
  for (int f = 1; f <= 3; ++f)
    EXPECT_NEAR(calc_face_area(element_shape::triangular, element_interpolation::linear, f, 2, cs(tri)), tl[f - 1], 1e-14);
  std::vector<double> n(2), t(2);
  const double xi[1] = {0.3};
  // q holds four nodes, but the last field of the face kind is 2, so only the first two are used:
  // the edge from (0, 0) to (2, 0). Its tangent is +x and its normal +y, a quarter turn to the
  // left, which is inwards when the nodes run counter-clockwise.
  get_normal_vector_of_face({element_shape::rectangular, element_interpolation::linear, 2, 1, 1, 2}, cs(q), xi, n);
  get_tangential_vector_of_face({element_shape::rectangular, element_interpolation::linear, 2, 1, 1, 2}, cs(q), xi, t);
  EXPECT_NEAR(n[0], 0.0, 1e-15);
  EXPECT_NEAR(n[1], 1.0, 1e-15);
  EXPECT_NEAR(t[0], 1.0, 1e-15);
  // An oblique edge.
  const std::vector<double> e = {0.1, -0.2, 1.3, 0.4};
  // The edge vector is (1.2, 0.6), whose unit tangent is (2, 1)/sqrt(5). Turned left, it gives the
  // normal (-1, 2)/sqrt(5).
  get_normal_vector_of_face({element_shape::rectangular, element_interpolation::linear, 2, 1, 1, 2}, cs(e), xi, n);
  get_tangential_vector_of_face({element_shape::rectangular, element_interpolation::linear, 2, 1, 1, 2}, cs(e), xi, t);
  EXPECT_NEAR(t[0], 0.894427191, 1e-9);
  EXPECT_NEAR(t[1], 0.447213595, 1e-9);
  EXPECT_NEAR(n[0], -0.447213595, 1e-9);
  EXPECT_NEAR(n[1], 0.894427191, 1e-9);
  // Curved three-node edge.
  const std::vector<double> c = {-1, -1, 1, -1, 0, -0.5};
  const double xs[3] = {-1, 0, 1};
  std::vector<double> nc(6);
  get_normal_vector_of_face({element_shape::rectangular, element_interpolation::quadratic, 2, 1, 3, 3}, cs(c), xs, nc);
  const double r = std::sqrt(0.5);
  const double expected[6] = {-r, r, 0, 1, r, r};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(nc[i], expected[i], 1e-15);
  const double a[3] = {0, 0, 0}, b[3] = {1, 2, 2};
  EXPECT_EQ(distance_point_to_point(a, b, 3), 3.0);
  // With zero dimensions no component is summed, so the distance is 0 although the points differ.
  EXPECT_EQ(distance_point_to_point(a, b, 0), 0.0);
}

// Compares the analytic derivative of the unit normal with respect to the face node coordinates
// against central differences of get_normal_vector_of_face.
TEST(FaceGeometry, NormalDerivativeMatchesFiniteDifferences) {
  // One face given directly by its own nodes: coords holds nf nodes of ndim coordinates, and xi
  // the single evaluation point in face coordinates.
  struct c {
    element_shape shape;
    element_interpolation interp;
    int ndim, nf;
    std::vector<double> coords;
    std::vector<double> xi;
  };
  // The hexahedron face is warped and the three-node edge is curved, so their normals vary with
  // the evaluation point. The other two cases have constant normals.
  const std::vector<c> cases = {
      {element_shape::rectangular, element_interpolation::linear, 2, 2, {0.1, -0.2, 1.3, 0.4}, {0.3}},
      {element_shape::triangular, element_interpolation::quadratic, 2, 3, {0.0, 0.0, 2.0, 0.3, 1.1, 0.5}, {-0.4}},
      {element_shape::hexahedral, element_interpolation::linear, 3, 4,
       {0, 0, 0.1, 1.2, 0.1, 0, 1.1, 0.9, 0.3, -0.1, 1.0, 0.2}, {0.2, -0.5}},
      {element_shape::tetrahedral, element_interpolation::linear, 3, 3, {0, 0, 0, 1, 0.2, 0.1, 0.1, 1.3, -0.2},
       {0.2, 0.3}},
  };
  for (const c& k : cases) {
    const int d = k.ndim;
    std::vector<double> dn(k.nf * d * d), np(d), nm(d);
    get_derivation_of_normal_vector_of_face({k.shape, k.interp, d, d - 1, 1, k.nf}, cs(k.coords), cs(k.xi), dn);
    std::vector<double> x = k.coords;
    for (int a = 0; a < k.nf; ++a)
      for (int j = 0; j < d; ++j) {
        // Central differences have an error of order h^2, about 1e-12, while rounding contributes
        // roughly 1e-16 / 1e-6 = 1e-10. Both stay well below the tolerance of 1e-8.
        const double h = 1e-6, keep = x[a * d + j];
        x[a * d + j] = keep + h;
        get_normal_vector_of_face({k.shape, k.interp, d, d - 1, 1, k.nf}, cs(x), cs(k.xi), np);
        x[a * d + j] = keep - h;
        get_normal_vector_of_face({k.shape, k.interp, d, d - 1, 1, k.nf}, cs(x), cs(k.xi), nm);
        // Restores the saved value so that only one coordinate is disturbed at a time. Adding and
        // subtracting h instead could leave a rounding remainder.
        x[a * d + j] = keep;
        for (int i = 0; i < d; ++i)
          EXPECT_NEAR(dn[(a * d + i) * d + j], (np[i] - nm[i]) / (2 * h), 1e-8)
              << shape_name(k.shape) << " node " << a << " component " << i << " coordinate " << j;
      }
  }
}

TEST(FacesDeathTest, WrongFacesAndKindsStop) {
  // Large enough for 27 nodes with three coordinates and for a nine-node face, so the sizes fit
  // the calls below and the expected stops concern the arguments alone.
  std::vector<double> el(81, 0.0), face(27);
  EXPECT_KERNEL_STOP(transform_brick_to_face(7, element_shape::hexahedral, element_interpolation::linear, cs(el), 3, face),
                     "face extraction got wrong facenumber 7");
  EXPECT_KERNEL_STOP(transform_brick_to_face(0, element_shape::hexahedral, element_interpolation::linear, cs(el), 3, face),
                     "face extraction got wrong facenumber 0");
  // Valid face numbers depend on the shape: 5 exists on a hexahedron but not on a tetrahedron, and
  // 4 exists on a rectangle but not on a triangle.
  EXPECT_KERNEL_STOP(transform_brick_to_face(5, element_shape::tetrahedral, element_interpolation::linear, cs(el), 3, face),
                     "wrong facenumber 5");
  EXPECT_KERNEL_STOP(transform_face_to_beam(4, element_shape::triangular, element_interpolation::linear, cs(el), 2, face),
                     "wrong facenumber 4");
  EXPECT_KERNEL_STOP(transform_face_to_beam(1, element_shape::hexahedral, element_interpolation::linear, cs(el), 2, face),
                     "transform_face_to_beam has no faces for the element shape hexahedral");
  EXPECT_KERNEL_STOP(
      transform_brick_to_face(1, element_shape::tetrahedral, element_interpolation::bi_quadratic, cs(el), 3, face),
      "no such case for tetrahedral elements with bi-quadratic interpolation");
  EXPECT_KERNEL_STOP(element_face_nodes(element_shape::hexahedral, 3),
                     "face_nodes got wrong number of iface nodes (3) for a hexahedral shaped element");
  EXPECT_KERNEL_STOP(element_face_nodes(element_shape::beam, 2), "face_nodes got wrong string for el_shape: beam");
  const double xi[2] = {0, 0};
  // The derivative accepts a quadratic edge in the finite-difference test, but a quadratic
  // hexahedron face has to stop.
  const face_kind quadratic_face{element_shape::hexahedral, element_interpolation::quadratic, 3, 2, 1, 8};
  EXPECT_KERNEL_STOP(get_derivation_of_normal_vector_of_face(quadratic_face, cs(el), xi, face),
                     "quadratic interpolation not covered");
  // A zero-length edge.
  const std::vector<double> e = {1, 1, 1, 1};
  std::vector<double> n(2);
  const face_kind edge{element_shape::rectangular, element_interpolation::linear, 2, 1, 1, 2};
  EXPECT_KERNEL_STOP(get_normal_vector_of_face(edge, cs(e), xi, n),
                     "length of normal vector is not equal to one");
}
