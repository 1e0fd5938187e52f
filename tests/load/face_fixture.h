// Element types and element coordinates of the face-load tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "database/element_library.h"

namespace facetest {

// The library row of an element type (the library is built on first use).
inline const radide::element_type_ty& type_named(const char* name) {
  if (radide::lib.element_types.empty()) radide::lib.build_element_library();
  const int i = radide::lib.element_type_index(name);
  EXPECT_GE(i, 0) << name;
  return radide::lib.element_types[static_cast<std::size_t>(i)];
}

// Rectangle [x0, x0 + a] x [0, b] with the corners counter-clockwise, then the mid-side nodes.
inline std::vector<double> rectangle(int nnodes, double a, double b, double x0 = 0.0) {
  std::vector<double> x{x0, 0, x0 + a, 0, x0 + a, b, x0, b};
  if (nnodes == 8) x.insert(x.end(), {x0 + a / 2, 0, x0 + a, b / 2, x0 + a / 2, b, x0, b / 2});
  return x;
}

}  // namespace facetest
