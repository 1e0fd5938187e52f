// Fixed-size value types of the tensor and Voigt library.
//
// Index base: every index counts from 0. A second-order tensor T is T[i][j] (row i, column j),
// a fourth-order tensor C[i][j][k][l], a sixth-order tensor C[i][j][k][l][m][n], each index in
// 0..2. A Voigt vector holds the components 11, 22, 33, 12, 13, 23 at positions 0..5
// (two-dimensional states use positions 0..3: 11, 22, 33, 12). Strain vectors carry doubled
// (engineering) shear, stress vectors plain shear. Stresses are tension-positive.
#pragma once
#include <array>

namespace radide {

using vec2 = std::array<double, 2>;
using vec3 = std::array<double, 3>;
using mat22 = std::array<std::array<double, 2>, 2>;
using mat33 = std::array<std::array<double, 3>, 3>;
using mat44 = std::array<std::array<double, 4>, 4>;
using voigt4 = std::array<double, 4>;
using voigt6 = std::array<double, 6>;
using mat66 = std::array<voigt6, 6>;
using mat3333 = std::array<std::array<mat33, 3>, 3>;        // C[i][j][k][l]
using mat333333 = std::array<std::array<mat3333, 3>, 3>;    // C[i][j][k][l][m][n]

}  // namespace radide
