// Helpers of the finite-element kernel tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fem/shape_functions.h"

// The error stop writes its message to standard output when no report files are open; the
// death-test child sends standard output to standard error so that the regex can see it.
#define EXPECT_KERNEL_STOP(statement, regex) \
  EXPECT_EXIT(                               \
      {                                      \
        std::fflush(stdout);                 \
        dup2(2, 1);                          \
        statement;                           \
      },                                     \
      testing::ExitedWithCode(1), regex)

namespace fem_test {

inline std::span<const double> cs(const std::vector<double>& v) { return {v.data(), v.size()}; }

// One element kind of the library (shape, node count, a rule of its element types).
struct element_kind {
  radide::element_shape shape;
  int nnodes;
  int ngp;
  int ndim;
};

// Every (shape, node count, rule) combination the element library uses, plus the bubble
// variants.
inline const std::vector<element_kind>& library_kinds() {
  using S = radide::element_shape;
  static const std::vector<element_kind> kinds = {
      {S::rectangular, 4, 1, 2}, {S::rectangular, 4, 4, 2},  {S::rectangular, 5, 4, 2},
      {S::rectangular, 8, 4, 2}, {S::rectangular, 8, 9, 2},  {S::triangular, 3, 1, 2},
      {S::triangular, 3, 3, 2},  {S::triangular, 4, 3, 2},   {S::triangular, 6, 3, 2},
      {S::tetrahedral, 4, 4, 3}, {S::tetrahedral, 5, 4, 3},  {S::tetrahedral, 10, 4, 3},
      {S::hexahedral, 8, 1, 3},  {S::hexahedral, 8, 8, 3},   {S::hexahedral, 20, 8, 3},
      {S::hexahedral, 20, 27, 3}, {S::hexahedral, 27, 27, 3}, {S::hexahedral, 27, 15, 3}};
  return kinds;
}

inline std::string kind_name(const element_kind& k) {
  return std::string(radide::shape_name(k.shape)) + " " + std::to_string(k.nnodes) + " nodes " +
         std::to_string(k.ngp) + " points";
}

// Natural coordinates of the nodes, ndim per node (the centre node of bubble elements
// included).
inline std::vector<double> natural_nodes(radide::element_shape shape, int nnodes, int ndim) {
  std::vector<double> x(static_cast<std::size_t>(ndim) * nnodes, 0.0);
  radide::fem::local_coords_nodes(x, ndim, nnodes, shape);
  return x;
}

// A distorted but valid element: the natural node positions under a smooth map with positive
// Jacobian (an affine part plus a mild quadratic one), shifted away from the axis so that it
// also serves as an axisymmetric element.
inline std::vector<double> distorted_nodes(radide::element_shape shape, int nnodes, int ndim) {
  std::vector<double> x = natural_nodes(shape, nnodes, ndim);
  for (int k = 0; k < nnodes; ++k) {
    double* p = x.data() + k * ndim;
    if (ndim == 2) {
      const double a = p[0], b = p[1];
      p[0] = 3.0 + 1.2 * a + 0.3 * b + 0.05 * b * b;
      p[1] = 1.0 - 0.2 * a + 0.9 * b + 0.04 * a * a;
    } else {
      const double a = p[0], b = p[1], c = p[2];
      p[0] = 2.0 + 1.1 * a + 0.2 * b - 0.1 * c + 0.04 * b * c;
      p[1] = -1.0 + 0.1 * a + 0.9 * b + 0.2 * c + 0.03 * a * a;
      p[2] = 0.5 - 0.15 * a + 0.1 * b + 1.3 * c - 0.05 * a * b;
    }
  }
  return x;
}

}  // namespace fem_test
