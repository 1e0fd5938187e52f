// Random fixtures and comparisons shared by the tensor library tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/tensor_types.h"

namespace radide::test {

// One generator, seeded once, serves every caller in the program, so a run repeats exactly, but
// the numbers a test gets depend on the draws made before it.
inline std::mt19937& rng() {
  static std::mt19937 g(20240611u);
  return g;
}

inline double uniform(double lo = -1.0, double hi = 1.0) {
  return std::uniform_real_distribution<double>(lo, hi)(rng());
}

inline mat33 random_mat33() {
  mat33 a;
  for (auto& r : a)
    for (auto& x : r) x = uniform();
  return a;
}

// Mirrors the upper triangle onto the lower, so a[1][0] takes the value of a[0][1].
inline mat33 random_sym33() {
  mat33 a = random_mat33();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) a[i][j] = a[j][i];
  return a;
}

inline mat3333 random_mat3333() {
  mat3333 c;
  for (auto& a : c)
    for (auto& b : a)
      for (auto& r : b)
        for (auto& x : r) x = uniform();
  return c;
}

// Isotropic elasticity lambda d_ij d_kl + mu (d_ik d_jl + d_il d_jk).
inline mat3333 isotropic_stiffness(double lambda, double mu) {
  // For lambda = 0 and mu = 0.5, c[0][1][0][1] and c[0][1][1][0] are 0.5 and c[0][0][0][0] is 1.
  mat3333 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          c[i][j][k][l] = lambda * (i == j) * (k == l) + mu * ((i == k) * (j == l) + (i == l) * (j == k));
  return c;
}

// Walks both tensors as flat runs of doubles, so A must be nested fixed-size arrays without
// padding; mat3333 gives 81 entries.
template <class A>
double max_abs_diff(const A& a, const A& b) {
  const double* pa = reinterpret_cast<const double*>(a.data());
  const double* pb = reinterpret_cast<const double*>(b.data());
  double m = 0.0;
  for (std::size_t i = 0; i < sizeof(A) / sizeof(double); ++i) m = std::max(m, std::abs(pa[i] - pb[i]));
  return m;
}

// The test is exact: negative zero passes, while a not-a-number entry makes it false.
template <class A>
bool all_zero(const A& a) {
  const double* p = reinterpret_cast<const double*>(a.data());
  for (std::size_t i = 0; i < sizeof(A) / sizeof(double); ++i)
    if (p[i] != 0.0) return false;
  return true;
}

}  // namespace radide::test
