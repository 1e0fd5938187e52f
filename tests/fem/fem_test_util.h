// Helpers of the finite-element kernel tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "fem/shape_functions.h"

// The error stop writes its message to the screen (standard output) when no report files are
// open, broken into lines of 70 characters. The death-test child sends standard output to a
// file; the parent joins the broken lines and looks for `text` (a plain substring).
#define EXPECT_KERNEL_STOP(statement, text)                                                  \
  do {                                                                                       \
    const std::string stop_file_ = fem_test::stop_capture_file();                            \
    EXPECT_EXIT(                                                                             \
        {                                                                                    \
          std::fflush(stdout);                                                               \
          if (!std::freopen(stop_file_.c_str(), "w", stdout)) std::_Exit(3);                 \
          statement;                                                                         \
        },                                                                                   \
        testing::ExitedWithCode(1), "");                                                     \
    EXPECT_NE(fem_test::joined_screen(stop_file_).find(text), std::string::npos)             \
        << "expected: " << (text) << "\nscreen: " << fem_test::joined_screen(stop_file_);     \
  } while (0)

namespace fem_test {

// A file for the screen output of one death test (the same name in a re-executed child).
inline std::string stop_capture_file() {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  static int count = 0;
  static std::string last;
  const std::string name = std::string(t->test_suite_name()) + "." + t->name();
  if (name != last) count = 0, last = name;
  return testing::TempDir() + "radide_fem_stop_" + name + "_" + std::to_string(++count) + ".txt";
}

// The captured screen with the report's line breaks ("-", newline, three blanks) removed.
inline std::string joined_screen(const std::string& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  for (std::size_t p; (p = s.find("-\n   ")) != std::string::npos;) s.erase(p, 5);
  return s;
}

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
