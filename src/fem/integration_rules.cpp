/*
 * Tabulates quadrature points and weights for lines, rectangles, triangles, tetrahedra and
 * hexahedra, and looks them up by shape and point count. The tables are compile-time constants;
 * make_rule wraps them as spans in one constant list, so a rule handed out refers to static data
 * and stays valid for the whole run. find_rule searches that list; has_integration_rule reports
 * the outcome, while integration_rule stops the run if nothing matches. gaussian_interpolation
 * copies a rule into the caller's arrays, and integration_point_position combines it with shape
 * functions to place the points in space. Points and weights are paired by position, so reordering
 * one table means reordering its partner.
 */
#include "fem/integration_rules.h"

#include <array>
#include <string>

#include "fem/kernel_stop.h"
#include "fem/shape_functions.h"

namespace radide::fem {

namespace {

constexpr double r3 = 0.57735026918962576451;   // 1/sqrt(3)
constexpr double r35 = 0.77459666924148337704;  // sqrt(3/5)

// ---- lines -------------------------------------------------------------------------------
constexpr double line1_xi[] = {0.0};
constexpr double line1_w[] = {2.0};
constexpr double line2_xi[] = {-r3, r3};
constexpr double line2_w[] = {1.0, 1.0};
// The two outer points come first and the centre last, so the centre weight 8/9 must stay the
// third entry of line3_w.
constexpr double line3_xi[] = {-r35, r35, 0.0};
constexpr double line3_w[] = {5.0 / 9.0, 5.0 / 9.0, 8.0 / 9.0};
constexpr double line5_a = 0.906179845938664, line5_b = 0.5384693101056831;
constexpr double line5_wa = 0.2369268850561891, line5_wb = 0.4786286704993665;
// Order is outer pair, centre, inner pair, not ascending. The centre weight 128/225 therefore sits
// at index 2, between the two pairs of equal weights.
constexpr double line5_xi[] = {-line5_a, line5_a, 0.0, -line5_b, line5_b};
constexpr double line5_w[] = {line5_wa, line5_wa, 128.0 / 225.0, line5_wb, line5_wb};
// From six points on, the line rules run in ascending xi, unlike the 2-group ordering of the 3-
// and 5-point rules; code that indexes points by position cannot assume one scheme for all lines.
constexpr double line6_xi[] = {-0.932469514203152,  -0.6612093864662645, -0.23861918608319693,
                               0.23861918608319693, 0.6612093864662645,  0.932469514203152};
constexpr double line6_w[] = {0.17132449237916975, 0.36076157304813894, 0.46791393457269137,
                              0.46791393457269137, 0.36076157304813894, 0.17132449237916975};
constexpr double line7_xi[] = {-0.9491079123427585, -0.7415311855993945, -0.4058451513773972, 0.0,
                               0.4058451513773972,  0.7415311855993945,  0.9491079123427585};
constexpr double line7_w[] = {0.12948496616887065, 0.2797053914892766,  0.3818300505051183, 0.4179591836734694,
                              0.3818300505051183,  0.2797053914892766, 0.12948496616887065};
constexpr double line9_xi[] = {-0.9681602395076261, -0.8360311073266358, -0.6133714327005904,
                               -0.3242534234038089, 0.0,                 0.3242534234038089,
                               0.6133714327005904,  0.8360311073266358,  0.9681602395076261};
constexpr double line9_w[] = {0.08127438836157472, 0.18064816069485712, 0.26061069640293566,
                              0.3123470770400028,  0.3302393550012598,  0.3123470770400028,
                              0.26061069640293566, 0.18064816069485712, 0.08127438836157472};

// ---- rectangles --------------------------------------------------------------------------
constexpr double rect1_xi[] = {0.0, 0.0};
constexpr double rect1_w[] = {4.0};
// Corners counter-clockwise from (-,-), as the nodes of the 4-node rectangle.
constexpr double rect4_xi[] = {-r3, -r3, r3, -r3, r3, r3, -r3, r3};
constexpr double rect4_w[] = {1.0, 1.0, 1.0, 1.0};
// Corners, mid-sides from the bottom side, centre: the node order of the 9-node rectangle.
constexpr double rect9_xi[] = {-r35, -r35, r35, -r35, r35, r35, -r35, r35,
                               0.0,  -r35, r35, 0.0,  0.0, r35, -r35, 0.0, 0.0, 0.0};
// Products of the 3-point line weights: 25/81 = 5/9 * 5/9 at corners, 40/81 = 5/9 * 8/9 at
// mid-sides, 64/81 = 8/9 * 8/9 at the centre. They sum to (100 + 160 + 64) / 81 = 4.
constexpr double rect9_w[] = {25.0 / 81.0, 25.0 / 81.0, 25.0 / 81.0, 25.0 / 81.0, 40.0 / 81.0,
                              40.0 / 81.0, 40.0 / 81.0, 40.0 / 81.0, 64.0 / 81.0};
// Outer and inner abscissae of the 4-point Gauss line rule, whose tensor product gives the 16
// points.
constexpr double r16a = 0.861136311594053, r16b = 0.339981043584856;
// Products of the line weights for outer-outer, inner-inner and mixed points. With 4, 4 and 8
// points of each kind the sum is 4 * 0.1210 + 4 * 0.4253 + 8 * 0.2269 = 4, up to rounding.
constexpr double r16_waa = 0.121002993285602, r16_wbb = 0.425293303010694, r16_wab = 0.226851851851851;
constexpr double rect16_xi[] = {-r16a, -r16a, r16a,  -r16a, r16a,  r16a,  -r16a, r16a,   // outer corners
                                -r16b, -r16b, r16b,  -r16b, r16b,  r16b,  -r16b, r16b,   // inner corners
                                -r16b, -r16a, r16b,  -r16a, -r16a, -r16b, r16a,  -r16b,  // mixed
                                -r16a, r16b,  r16a,  r16b,  -r16b, r16a,  r16b,  r16a};
constexpr double rect16_w[] = {r16_waa, r16_waa, r16_waa, r16_waa, r16_wbb, r16_wbb, r16_wbb, r16_wbb,
                               r16_wab, r16_wab, r16_wab, r16_wab, r16_wab, r16_wab, r16_wab, r16_wab};

// ---- triangles (weights sum to 1) -------------------------------------------------------
constexpr double third = 1.0 / 3.0, sixth = 1.0 / 6.0;
// Triangle tables store two area coordinates per point; the third is one minus their sum, here
// again 1/3.
constexpr double tri1_xi[] = {third, third};
constexpr double tri1_w[] = {1.0};
// Reads as the pairs (1/6, 1/6), (2/3, 1/6), (1/6, 2/3): each point lies towards one corner, in
// the order origin, xi = 1, eta = 1.
constexpr double tri3_xi[] = {sixth, sixth, 2.0 / 3.0, sixth, sixth, 2.0 / 3.0};
constexpr double tri3_w[] = {third, third, third};
// The constants pair up as t6c = 1 - 2 * t6a and t6d = 1 - 2 * t6b, so each group of three points
// is one set of area coordinates permuted over the corners. Changing one constant without its
// partner breaks that symmetry.
constexpr double t6a = 0.0915762135098, t6c = 0.8168475729805, t6b = 0.445948490916, t6d = 0.1081030181681;
constexpr double tri6_xi[] = {t6a, t6a, t6c, t6a, t6a, t6c, t6b, t6d, t6b, t6b, t6d, t6b};
constexpr double tri6_w[] = {0.1099517436553, 0.1099517436553, 0.1099517436553,
                             0.223381589678,  0.223381589678,  0.223381589678};
constexpr double t7a = 0.1012865073235, t7c = 0.7974269853531, t7b = 0.4701420641051, t7d = 0.0597158717898;
constexpr double tri7_xi[] = {t7a, t7a, t7c, t7a, t7a, t7c, t7b, t7d, t7b, t7b, t7d, t7b, third, third};
// Two groups of three equal weights, then the centroid: 3 * 0.12594 + 3 * 0.13239 + 0.225 = 1.
constexpr double tri7_w[] = {0.1259391805448, 0.1259391805448, 0.1259391805448, 0.1323941527885,
                             0.1323941527885, 0.1323941527885, 0.225};
constexpr double t13a = 0.0651301029022, t13c = 0.8697397941956;
// Three different area coordinates that sum to 1. Their six permutations give the six points of
// the middle group, which is why t13w2 appears six times in the weights.
constexpr double t13p = 0.3128654960049, t13q = 0.0486903154253, t13r = 0.6384441885698;
constexpr double t13b = 0.260345966079, t13d = 0.4793080678419;
constexpr double tri13_xi[] = {t13a, t13a, t13c, t13a, t13a, t13c,                          //
                               t13p, t13q, t13r, t13p, t13q, t13r, t13r, t13q, t13p, t13r, t13q, t13p,  //
                               t13b, t13b, t13d, t13b, t13b, t13d, third, third};
constexpr double t13w1 = 0.0533472356088, t13w2 = 0.0771137608903, t13w3 = 0.1756152574332;
// The centroid weight is negative, so a sum over the points can cancel and a positive integrand
// does not guarantee positive contributions. The total is still 1: 3 * 0.05335 + 6 * 0.07711 + 3 *
// 0.17562 - 0.14957.
constexpr double tri13_w[] = {t13w1, t13w1, t13w1, t13w2, t13w2, t13w2, t13w2,
                              t13w2, t13w2, t13w3, t13w3, t13w3, -0.1495700444677};

// ---- tetrahedra (weights sum to 1) ------------------------------------------------------
constexpr double tet1_xi[] = {0.25, 0.25, 0.25};
constexpr double tet1_w[] = {1.0};
// Satisfies 3 * t4a + t4b = 1: each point has volume coordinate t4b towards one corner and t4a
// towards the other three. The first point stores t4a three times because its large coordinate is
// the implied fourth one.
constexpr double t4a = 0.1381966011250105, t4b = 0.5854101966249685;
constexpr double tet4_xi[] = {t4a, t4a, t4a, t4a, t4b, t4a, t4b, t4a, t4a, t4a, t4a, t4b};
constexpr double tet4_w[] = {0.25, 0.25, 0.25, 0.25};
constexpr double tet5_xi[] = {0.25, 0.25, 0.25, 0.5,   sixth, sixth, sixth, 0.5,
                              sixth, sixth, sixth, 0.5, sixth, sixth, sixth};
// The centroid comes first with a negative weight; -0.8 + 4 * 0.45 = 1. Anything lumped with these
// weights can lose positivity, which the 14-point rule avoids.
constexpr double tet5_w[] = {-0.8, 0.45, 0.45, 0.45, 0.45};
// Fourteen points, exact to degree 5 (positive weights): the products of the quadratic shape
// functions (the consistent mass of 10-node tetrahedra) are of degree 4.
constexpr double t14a = 0.0927352503108912, t14b = 0.3108859192633006, t14c = 0.0455037041256496,
                 t14d = 0.5 - t14c;
// Three symmetric groups: four points on t14a, four on t14b and six on t14c and t14d. In the first
// two the implied fourth coordinate is the large one for the first point. In the last group two
// coordinates are t14c and two t14d, which sum to 1 because t14d = 0.5 - t14c.
constexpr double tet14_xi[] = {t14a, t14a, t14a, 1.0 - 3.0 * t14a, t14a, t14a, t14a, 1.0 - 3.0 * t14a, t14a,
                               t14a, t14a, 1.0 - 3.0 * t14a,  //
                               t14b, t14b, t14b, 1.0 - 3.0 * t14b, t14b, t14b, t14b, 1.0 - 3.0 * t14b, t14b,
                               t14b, t14b, 1.0 - 3.0 * t14b,  //
                               t14c, t14c, t14d, t14c, t14d, t14c, t14d, t14c, t14c,
                               t14d, t14d, t14c, t14d, t14c, t14d, t14c, t14d, t14d};
constexpr double t14wa = 0.07349304311636196, t14wb = 0.11268792571801584, t14wc = 0.042546020777081466;
constexpr double tet14_w[] = {t14wa, t14wa, t14wa, t14wa, t14wb, t14wb, t14wb,
                              t14wb, t14wc, t14wc, t14wc, t14wc, t14wc, t14wc};

// ---- hexahedra (weights sum to 8) -------------------------------------------------------
// Sign pattern of the 8-point rule: zeta fastest, then eta, then xi.
constexpr std::array<double, 24> hex_corner_pattern(double a) {
  // Point p = 4 * i + 2 * j + k. Point 1 is (-a, -a, a) and point 4 is (a, -a, -a), so this is not
  // the counter-clockwise order used for the 4-point rectangle.
  std::array<double, 24> x{};
  int p = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k, ++p) {
        x[3 * p] = i ? a : -a;
        x[3 * p + 1] = j ? a : -a;
        x[3 * p + 2] = k ? a : -a;
      }
  return x;
}

constexpr double hex1_xi[] = {0.0, 0.0, 0.0};
constexpr double hex1_w[] = {8.0};
constexpr std::array<double, 24> hex8_xi = hex_corner_pattern(r3);
constexpr double hex8_w[] = {1, 1, 1, 1, 1, 1, 1, 1};

// Builds the points shared by the 14- and 15-point rules: eight at +-corner on all axes, then six
// at +-axis on a single axis.
constexpr std::array<double, 42> hex_14_15_points(double corner, double axis) {
  std::array<double, 42> x{};
  const auto c = hex_corner_pattern(corner);
  for (int i = 0; i < 24; ++i) x[i] = c[i];
  // m / 2 picks the axis and m % 2 the sign; the other two coordinates keep the zero from the
  // initialisation. For m = 3 the index is 24 + 9 + 1 = 34, the eta coordinate of point 11, set to
  // +axis.
  for (int m = 0; m < 6; ++m) x[24 + 3 * m + m / 2] = (m % 2 ? axis : -axis);
  return x;
}
constexpr std::array<double, 42> hex14_xi = hex_14_15_points(0.758786911, 0.795822426);
constexpr double h14c = 0.335180055, h14a = 0.886426593;
// Eight corner-type weights, then six axis weights, matching hex_14_15_points: 8 * 0.33518 + 6 *
// 0.88643 = 8.
constexpr double hex14_w[] = {h14c, h14c, h14c, h14c, h14c, h14c, h14c, h14c, h14a, h14a, h14a, h14a, h14a, h14a};

// Degree-5 rule of 15 points: the centre, the six face centres (+-1 on one axis) and the eight
// points (+-c)^3 inside the cube, c = sqrt(5/11). It integrates every monomial up to degree 5
// exactly (1, x^2, x^4 and x^2 y^2 fix the weights 352/225, 16/45 and 121/225).
constexpr double h15c = 0.67419986246324200;  // sqrt(5/11)
constexpr std::array<double, 45> hex15_points() {
  // The zero initialisation is what places the last point: the copy below fills 42 of the 45
  // entries and leaves the final three at 0.
  std::array<double, 45> x{};
  const auto c = hex_14_15_points(h15c, 1.0);
  for (int i = 0; i < 42; ++i) x[i] = c[i];
  return x;  // point 15 at the centre
}
constexpr std::array<double, 45> hex15_xi = hex15_points();
constexpr double h15w_c = 121.0 / 225.0, h15w_a = 16.0 / 45.0;
// Same order as the points, centre last: (8 * 121 + 6 * 80 + 352) / 225 = 1800 / 225 = 8.
constexpr double hex15_w[] = {h15w_c, h15w_c, h15w_c, h15w_c, h15w_c, h15w_c, h15w_c, h15w_c,
                              h15w_a, h15w_a, h15w_a, h15w_a, h15w_a, h15w_a, 352.0 / 225.0};

// 3x3x3 product rule, xi fastest, then eta, then zeta.
constexpr std::array<double, 81> hex27_points() {
  std::array<double, 81> x{};
  constexpr double v[3] = {-r35, 0.0, r35};
  // Here p = i + 3 * j + 9 * k, the reverse nesting of the 8-point rule, where zeta runs fastest.
  // Point 1 is (0, -r35, -r35) and point 13 is the centre.
  int p = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i, ++p) {
        x[3 * p] = v[i];
        x[3 * p + 1] = v[j];
        x[3 * p + 2] = v[k];
      }
  return x;
}
// Uses the same loop nest as hex27_points so that w[p] belongs to point p. Corner points get
// (5/9)^3 = 125/729 and the centre (8/9)^3 = 512/729.
constexpr std::array<double, 27> hex27_weights() {
  std::array<double, 27> w{};
  constexpr double v[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  int p = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i, ++p) w[p] = v[i] * v[j] * v[k];
  return w;
}
constexpr std::array<double, 81> hex27_xi = hex27_points();
constexpr std::array<double, 27> hex27_w = hex27_weights();

// Deduces the point count from the weight table and the dimension from the ratio of the table
// sizes: 12 coordinates with 6 weights give a 2-dimensional rule. The assertion turns a missing or
// surplus coordinate into a compile error unless the ratio still comes out as 1, 2 or 3. The spans
// do not own the data, so the arguments must have static storage.
template <std::size_t NX, std::size_t NW>
constexpr quadrature_rule make_rule(element_shape shape, const double (&xi)[NX], const double (&w)[NW]) {
  static_assert(NX == NW * 1 || NX == NW * 2 || NX == NW * 3);
  return {shape, static_cast<int>(NW), static_cast<int>(NX / NW), std::span<const double>(xi, NX),
          std::span<const double>(w, NW)};
}
// Overload for points generated by a constexpr function and returned as std::array, with
// hand-written weights.
template <std::size_t NX, std::size_t NW>
constexpr quadrature_rule make_rule(element_shape shape, const std::array<double, NX>& xi, const double (&w)[NW]) {
  return {shape, static_cast<int>(NW), static_cast<int>(NX / NW), std::span<const double>(xi.data(), NX),
          std::span<const double>(w, NW)};
}
// Overload for the 27-point rule, where points and weights are both generated.
template <std::size_t NX, std::size_t NW>
constexpr quadrature_rule make_rule(element_shape shape, const std::array<double, NX>& xi,
                                    const std::array<double, NW>& w) {
  return {shape, static_cast<int>(NW), static_cast<int>(NX / NW), std::span<const double>(xi.data(), NX),
          std::span<const double>(w.data(), NW)};
}

using S = element_shape;
// The list that decides which rules exist. The order of entries is free as long as a pair of shape
// and point count occurs once, since the search returns the first match. Tetrahedra are listed
// with 1, 4, 5 and 14 points.
constexpr quadrature_rule rules[] = {
    make_rule(S::beam, line1_xi, line1_w),
    make_rule(S::beam, line2_xi, line2_w),
    make_rule(S::beam, line3_xi, line3_w),
    make_rule(S::beam, line5_xi, line5_w),
    make_rule(S::beam, line6_xi, line6_w),
    make_rule(S::beam, line7_xi, line7_w),
    make_rule(S::beam, line9_xi, line9_w),
    make_rule(S::rectangular, rect1_xi, rect1_w),
    make_rule(S::rectangular, rect4_xi, rect4_w),
    make_rule(S::rectangular, rect9_xi, rect9_w),
    make_rule(S::rectangular, rect16_xi, rect16_w),
    make_rule(S::triangular, tri1_xi, tri1_w),
    make_rule(S::triangular, tri3_xi, tri3_w),
    make_rule(S::triangular, tri6_xi, tri6_w),
    make_rule(S::triangular, tri7_xi, tri7_w),
    make_rule(S::triangular, tri13_xi, tri13_w),
    make_rule(S::tetrahedral, tet1_xi, tet1_w),
    make_rule(S::tetrahedral, tet4_xi, tet4_w),
    make_rule(S::tetrahedral, tet5_xi, tet5_w),
    make_rule(S::tetrahedral, tet14_xi, tet14_w),
    make_rule(S::hexahedral, hex1_xi, hex1_w),
    make_rule(S::hexahedral, hex8_xi, hex8_w),
    make_rule(S::hexahedral, hex14_xi, hex14_w),
    make_rule(S::hexahedral, hex15_xi, hex15_w),
    make_rule(S::hexahedral, hex27_xi, hex27_w),
};

// Linear search over the short constant list. The pointer refers to a static entry, so callers may
// keep it; null means that the shape has no rule with ngp points.
const quadrature_rule* find_rule(element_shape shape, int ngp) {
  for (const quadrature_rule& r : rules)
    if (r.shape == shape && r.ngp == ngp) return &r;
  return nullptr;
}

}  // namespace

bool has_integration_rule(element_shape shape, int ngp) { return find_rule(shape, ngp) != nullptr; }

// Callers that want to try a point count without ending the run ask has_integration_rule first.
const quadrature_rule& integration_rule(element_shape shape, int ngp) {
  const quadrature_rule* r = find_rule(shape, ngp);
  // kernel_stop does not return, so r is non-null below. The temporary strings live until the call
  // expression ends, which is long enough for the string views passed on.
  if (!r)
    kernel_stop({"gaussian_interpolation got wrong number of gausspoints for element shape:",
                 std::string(shape_name(shape)) + ",", "number of gausspoints:", std::to_string(ngp)});
  return *r;
}

// Copies a rule into arrays whose stride is ndim, which may exceed the rule's own dimension. For a
// line in 3D, point p writes gp_xi[3 * p] and leaves the two entries after it as the caller had
// them.
void gaussian_interpolation(std::span<double> gp_xi, std::span<double> gp_weights, int ndim, int ngp,
                            element_shape shape) {
  const quadrature_rule& r = integration_rule(shape, ngp);
  if (shape == element_shape::triangular)
    for (std::size_t i = 0; i < static_cast<std::size_t>(ndim) * ngp; ++i) gp_xi[i] = 0.0;
  for (int p = 0; p < ngp; ++p) {
    // Two strides are in play: the target advances by ndim per point, the rule's packed table by
    // r.dim.
    for (int j = 0; j < r.dim; ++j) gp_xi[p * ndim + j] = r.xi[p * r.dim + j];
    gp_weights[p] = r.weights[p];
  }
}

// Evaluates the shape functions at each point of the rule and sums them against the nodal
// coordinates. gp_pos needs ndim * ngp entries, and nnodes must fit the local array n.
void integration_point_position(std::span<double> gp_pos, std::span<const double> coords, int nnodes,
                                int ngp, int ndim, element_shape shape) {
  const quadrature_rule& r = integration_rule(shape, ngp);
  double n[max_nodes + 1];
  for (int p = 0; p < ngp; ++p) {
    // The rule's own packed coordinates are passed, r.dim per point, so ndim may be larger than
    // the natural dimension.
    shape_function(std::span<double>(n, nnodes), nnodes, r.xi.subspan(p * r.dim, r.dim), shape);
    for (int i = 0; i < ndim; ++i) {
      double s = 0.0;
      // One set of shape values serves every global direction, which is how a line with a single
      // natural coordinate gets positions in 2D or 3D.
      for (int k = 0; k < nnodes; ++k) s += n[k] * coords[k * ndim + i];
      gp_pos[p * ndim + i] = s;
    }
  }
}

}  // namespace radide::fem
