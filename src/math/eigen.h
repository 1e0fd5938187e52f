// Closed-form eigen-decomposition of symmetric 3x3 tensors and quadratic extrapolation
// (index base 0).
#pragma once
#include "math/tensor_types.h"

namespace radide {

// Eigenvalues of the symmetric tensor a in ascending order (trigonometric closed form). Only
// the diagonal and the upper triangle are read. An isotropic tensor gives its mean three times.
// Accuracy: about 1e-16 relative for distinct eigenvalues; the closed form loses about half the
// digits (1e-8 relative to the spread) at a double eigenvalue.
vec3 eigenvalues3x3(const mat33& a);

// Eigenvalues e (ascending) and unit eigenvectors, column k of v belonging to e[k], of the
// symmetric tensor a (diagonal and upper triangle read); v is orthonormal and right-handed
// (column 2 = column 0 x column 1). Non-iterative: the eigenvector of the better separated end
// eigenvalue from cross products of rows of A - e I, the middle one from a 2x2 problem in the
// plane orthogonal to it, the third by a cross product. An isotropic (or nearly isotropic)
// tensor gives the identity as v; a double eigenvalue gives an orthonormal basis of its plane.
// A tensor whose largest entry is below 2^-52 gives e = 0 and v = identity.
void eigenvectors3x3(const mat33& a, vec3& e, mat33& v);

// Value at x0 of the parabola through (x[k], y[k]), k = 0..2 (Newton's divided differences;
// the abscissae must be distinct).
double quadratic_extrapolation_1d(const vec3& x, const vec3& y, double x0);

}  // namespace radide
