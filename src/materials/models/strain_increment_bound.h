// The bound on the work a soil model spends on one strain increment.
//
// The substepping models integrate an increment in substeps of a few 1e-6 of strain, so their
// work grows with the size of the increment. An increment of norm above 5 (a million substeps
// of 5e-6) or one that is not a finite number comes from a diverging iteration or a broken
// mesh, never from a loading path: it is not integrated, and the increment is cut back with
// stress and state variables as they came.
#pragma once

#include <cmath>

#include "math/voigt.h"

namespace radide {

inline constexpr double max_strain_increment_norm = 5.0;

// True when the leading n components of the strain increment are finite and their Euclidean
// norm (engineering shear components, unweighted) is at most max_norm (a model whose substeps
// cost more takes a smaller bound).
inline bool strain_increment_integrable(const voigt6& dstrain, int n,
                                        double max_norm = max_strain_increment_norm) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += dstrain[i] * dstrain[i];
  return std::sqrt(sum) <= max_norm;  // false for NaN and infinity
}

}  // namespace radide
