#include "fem/extrapolation.h"

#include <string>

#include "fem/integration_rules.h"
#include "fem/kernel_stop.h"
#include "fem/shape_functions.h"

namespace radide::fem {

namespace {

constexpr double s2 = 1.7320508075688772;        // sqrt(3): points at +-1/sqrt(3)
constexpr double s2_line = 1.7320508075688774;
constexpr double s3 = 1.2909944487358056;        // sqrt(5/3): points at +-sqrt(3/5)
constexpr double s14 = 1.3178930546945085;       // corner points of the 14-point rule
constexpr double s15 = 1.4832396974191326;       // corner points of the 15-point rule: sqrt(11/5)
constexpr double t1 = -0.30901699437494734;      // tetrahedron, four-point rule
constexpr double t2 = 1.927050983124842;
constexpr double third = 1.0 / 3.0;

// Corner points of the 27-point rule in corner-node order (0-based point numbers).
constexpr int hex27_corner_points[8] = {0, 2, 8, 6, 18, 20, 26, 24};
// Corner nodes averaged into the edge nodes 9..20, the face nodes 21..26 (0-based).
constexpr int hex_edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr int hex_faces[6][4] = {{0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};

[[noreturn]] void wrong_points(element_shape shape, element_interpolation interpolation, int ngp) {
  kernel_stop({"Subroutine: extrapolate_gauss_to_node_scalar ...got wrong number of integration points: ->",
               std::to_string(ngp), "for interpolation order: ->", std::string(interpolation_name(interpolation)),
               "and element shape: ->", std::string(shape_name(shape))});
}

[[noreturn]] void wrong_interpolation(const char* caller, element_shape shape, element_interpolation interpolation) {
  kernel_stop({"Subroutine:", caller, "...got wrong interpolation order: ->",
               std::string(interpolation_name(interpolation)), "for element shape: ->", std::string(shape_name(shape))});
}

void put(extrapolation_points& p, std::initializer_list<double> xs, int dim) {
  p.dim = dim;
  p.npoints = static_cast<int>(xs.size()) / dim;
  int i = 0;
  for (double x : xs) p.xi[i++] = x;
}

// Hexahedron corners (+-s)^3 with the third coordinate fastest (order of the 8-point rule).
void hex_rule_order(extrapolation_points& p, double s) {
  p.dim = 3;
  p.npoints = 8;
  int m = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        p.xi[m++] = i ? s : -s;
        p.xi[m++] = j ? s : -s;
        p.xi[m++] = k ? s : -s;
      }
}

// Point-wise accumulation: node i += N_i(list entry j) * value of point j, for the m nodes of
// the auxiliary element.
void accumulate(const extrapolation_points& list, element_shape aux_shape, int m, const double* values,
                std::span<double> node_values) {
  double N[max_nodes];
  for (int j = 0; j < m; ++j) {
    shape_function(std::span<double>(N, m), m, std::span<const double>(list.xi.data() + j * list.dim, list.dim),
                   aux_shape);
    for (int i = 0; i < m; ++i) node_values[i] += N[i] * values[j];
  }
}

// Node-wise evaluation: node j = sum_k N_k(stretched coordinates of node j) * value of point k.
void evaluate_nodes(const double* stretched, int dim, int nnodes, element_shape aux_shape, int m,
                    std::span<const double> point_values, std::span<double> node_values) {
  double N[max_nodes];
  for (int j = 0; j < nnodes; ++j) {
    shape_function(std::span<double>(N, m), m, std::span<const double>(stretched + j * dim, dim), aux_shape);
    double s = 0.0;
    for (int k = 0; k < m; ++k) s += N[k] * point_values[k];
    node_values[j] = s;
  }
}

// Edge nodes (and, for 27 nodes, face and centre nodes) of a hexahedron from its corners.
void hex_means(std::span<double> v, int nnodes) {
  for (int e = 0; e < 12; ++e) v[8 + e] = 0.5 * (v[hex_edges[e][0]] + v[hex_edges[e][1]]);
  if (nnodes == 27) {
    double centre = 0.0;
    for (int c = 0; c < 8; ++c) centre += v[c];
    for (int f = 0; f < 6; ++f)
      v[20 + f] = 0.25 * (v[hex_faces[f][0]] + v[hex_faces[f][1]] + v[hex_faces[f][2]] + v[hex_faces[f][3]]);
    v[26] = centre / 8.0;
  }
}

// Quadratic triangles with the 6- or 7-point rule: the rule's first three points, (a, a), (c, a)
// and (a, c), nearest to the corner nodes 1, 2 and 3, span an auxiliary linear triangle; every
// node takes the linear field through their values (a linear field is reproduced exactly, as
// with the 3-point rule).
void triangle_from_first_points(int ngp, std::span<const double> point_values, std::span<double> node_values) {
  const std::span<const double> xi = integration_rule(element_shape::triangular, ngp).xi;
  const double a = xi[0], c = xi[2];
  constexpr double nodes[12] = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.5, 0.0, 0.5, 0.5, 0.0, 0.5};
  double stretched[12];
  for (int k = 0; k < 12; ++k) stretched[k] = (nodes[k] - a) / (c - a);
  evaluate_nodes(stretched, 2, 6, element_shape::triangular, 3, point_values, node_values);
}

}  // namespace

extrapolation_points gaussian_extrapolation(element_shape shape, element_interpolation interpolation, int ngp) {
  extrapolation_points p;
  const bool lin = interpolation == element_interpolation::linear;
  const bool quad = interpolation == element_interpolation::quadratic;
  switch (shape) {
    case element_shape::beam:
      if (lin) put(p, {-s2_line, 0, s2_line, 0}, 2);
      else if (quad) put(p, {-s3, 0, s3, 0, 0, 0}, 2);
      else wrong_interpolation("gaussian_extrapolation", shape, interpolation);
      return p;
    case element_shape::rectangular:
      if (lin || (quad && ngp == 4)) put(p, {-s2, -s2, s2, -s2, s2, s2, -s2, s2}, 2);
      else if (quad) put(p, {-s3, -s3, s3, -s3, s3, s3, -s3, s3}, 2);
      else wrong_interpolation("gaussian_extrapolation", shape, interpolation);
      return p;
    case element_shape::triangular:
      if (lin && ngp == 1) put(p, {3, 3}, 2);
      else if (lin || quad) put(p, {-third, -third, 5 * third, -third, -third, 5 * third}, 2);
      else wrong_interpolation("gaussian_extrapolation", shape, interpolation);
      return p;
    case element_shape::tetrahedral:
      if (ngp == 1) put(p, {4, 4, 4}, 3);
      else if (ngp == 4) put(p, {t1, t1, t1, t1, t2, t1, t2, t1, t1, t1, t1, t2}, 3);
      else wrong_interpolation("gaussian_extrapolation", shape, interpolation);
      return p;
    case element_shape::hexahedral:
      if (lin || ngp == 8) hex_rule_order(p, s2);
      else if (ngp == 14) hex_rule_order(p, s14);
      else if (ngp == 15) hex_rule_order(p, s15);
      else
        put(p, {-s3, -s3, -s3, s3, -s3, -s3, s3, s3, -s3, -s3, s3, -s3, -s3, -s3, s3, s3, -s3, s3, s3, s3, s3, -s3, s3, s3},
            3);
      return p;
  }
  return p;
}

void extrapolate_gauss_to_node_scalar(element_shape shape, element_interpolation interpolation, int ngp,
                                      std::span<const double> point_values, std::span<double> node_values) {
  for (double& v : node_values) v = 0.0;
  const bool lin = interpolation == element_interpolation::linear;
  const bool quad = interpolation == element_interpolation::quadratic;
  const bool biquad = interpolation == element_interpolation::bi_quadratic;
  if (biquad && shape != element_shape::hexahedral) wrong_interpolation("gaussian_extrapolation", shape, interpolation);
  auto constant = [&](int n) {
    for (int k = 0; k < n; ++k) node_values[k] = point_values[0];
  };
  switch (shape) {
    case element_shape::beam: {
      const int n = lin ? 2 : 3;
      if (ngp == 1) return constant(n);
      if (ngp != 2 && ngp != 3) wrong_points(shape, interpolation, ngp);
      // The first two points are the outer pair of the rule: +-1/sqrt(3) or +-sqrt(3/5).
      const double s = ngp == 2 ? s2_line : s3;
      extrapolation_points list;
      put(list, {-s, s}, 1);
      accumulate(list, element_shape::beam, 2, point_values.data(), node_values);
      if (n == 3) node_values[2] = 0.5 * (node_values[0] + node_values[1]);
      return;
    }
    case element_shape::rectangular: {
      if (lin && ngp == 1) return constant(4);
      if (lin && ngp == 4)
        return accumulate(gaussian_extrapolation(shape, interpolation, ngp), element_shape::rectangular, 4,
                          point_values.data(), node_values);
      if (!lin && (ngp == 4 || ngp == 9)) {
        const double s = ngp == 4 ? s2 : s3;
        const double stretched[16] = {-s, -s, s, -s, s, s, -s, s, 0, -s, s, 0, 0, s, -s, 0};
        return evaluate_nodes(stretched, 2, 8, element_shape::rectangular, ngp, point_values, node_values);
      }
      break;
    }
    case element_shape::triangular: {
      if (lin && ngp == 1) return constant(3);
      if (lin && ngp == 3)
        return accumulate(gaussian_extrapolation(shape, interpolation, ngp), element_shape::triangular, 3,
                          point_values.data(), node_values);
      if (quad && ngp == 3) {
        const double stretched[12] = {-third, -third, 5 * third, -third, -third, 5 * third,
                                      2 * third, -third, 2 * third, 2 * third, -third, 2 * third};
        return evaluate_nodes(stretched, 2, 6, element_shape::triangular, 3, point_values, node_values);
      }
      if (quad && (ngp == 6 || ngp == 7)) return triangle_from_first_points(ngp, point_values, node_values);
      break;
    }
    case element_shape::tetrahedral: {
      if (lin && ngp == 1) return constant(4);
      if (ngp == 4) {
        const extrapolation_points list = gaussian_extrapolation(shape, interpolation, ngp);
        if (lin) return accumulate(list, element_shape::tetrahedral, 4, point_values.data(), node_values);
        // Corners at the list entries, edge nodes at the midpoints of their corners.
        constexpr int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
        double stretched[30];
        for (int i = 0; i < 12; ++i) stretched[i] = list.xi[i];
        for (int e = 0; e < 6; ++e)
          for (int c = 0; c < 3; ++c)
            stretched[12 + 3 * e + c] = 0.5 * (list.xi[3 * edges[e][0] + c] + list.xi[3 * edges[e][1] + c]);
        return evaluate_nodes(stretched, 3, 10, element_shape::tetrahedral, 4, point_values, node_values);
      }
      if (ngp != 1) wrong_interpolation("gaussian_extrapolation", shape, interpolation);
      break;
    }
    case element_shape::hexahedral: {
      const int n = lin ? 8 : (quad ? 20 : 27);
      if (lin && ngp == 1) return constant(8);
      if (ngp == 8) {
        accumulate(gaussian_extrapolation(shape, interpolation, ngp), element_shape::hexahedral, 8,
                   point_values.data(), node_values);
        if (!lin) hex_means(node_values, n);
        return;
      }
      if (!lin && (ngp == 27 || ngp == 15)) {
        // The 27-point rule's corner points, or the first 8 points of the 15-point rule (its
        // corner points, in the order of the 8-point rule).
        double corner_values[8];
        for (int k = 0; k < 8; ++k) corner_values[k] = point_values[ngp == 27 ? hex27_corner_points[k] : k];
        accumulate(gaussian_extrapolation(shape, interpolation, ngp), element_shape::hexahedral, 8, corner_values,
                   node_values);
        hex_means(node_values, n);
        return;
      }
      break;
    }
  }
  wrong_points(shape, interpolation, ngp);
}

}  // namespace radide::fem
