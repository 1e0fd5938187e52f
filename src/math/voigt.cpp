// Voigt notation: tensor <-> Voigt mappings and Voigt vector operations (index base 0).
#include "math/voigt.h"

#include <cmath>

namespace radide {

voigt6 get_kronecker_delta_voigt(int ndim) {
  voigt6 v{};
  if (ndim == 3 || ndim == 2) v[0] = v[1] = v[2] = 1.0;
  return v;
}

// For ndim 2 the third diagonal entry stays 0, whereas get_kronecker_delta_voigt sets its 33
// component to 1 for ndim 2 as well, so the two do not correspond in plane states.
mat33 get_kronecker_delta(int ndim) {
  mat33 d{};
  if (ndim == 2 || ndim == 3)
    for (int i = 0; i < ndim; ++i) d[i][i] = 1.0;
  return d;
}

double get_size(std::span<const double> v, int n) {
  double shear = 0.0;
  for (int i = 3; i < n; ++i) shear += v[i] * v[i];
  // Half the squared doubled shear counts both tensor entries: e12 = e21 = 0.01 gives v[3] = 0.02,
  // and 0.5 * 0.02^2 = 2 * 0.01^2 = 0.0002.
  const double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 0.5 * shear;
  // A zero or not-a-number sum fails the comparison and is returned as it is.
  return s > 0.0 ? std::sqrt(s) : s;
}

voigt6 strain_tensor_to_voigt_r8(const mat33& t, int n) {
  voigt6 v{};
  v[0] = t[0][0];
  v[1] = t[1][1];
  v[2] = t[2][2];
  v[3] = t[0][1] + t[1][0];
  if (n == 6) {
    v[4] = t[0][2] + t[2][0];
    v[5] = t[1][2] + t[2][1];
  }
  return v;
}

voigt6 stress_tensor_to_voigt_r8(const mat33& t, int n) {
  voigt6 v{};
  v[0] = t[0][0];
  v[1] = t[1][1];
  v[2] = t[2][2];
  v[3] = t[0][1];
  if (n == 6) {
    v[4] = t[0][2];
    v[5] = t[1][2];
  }
  return v;
}

namespace {

// Symmetric tensor of a Voigt vector; `f` is the factor on the shear components.
mat33 voigt_to_symmetric(std::span<const double> v, int n, double f) {
  mat33 t{};
  t[0][0] = v[0];
  t[1][1] = v[1];
  t[2][2] = v[2];
  t[0][1] = t[1][0] = f * v[3];
  // Entries 4 and 5 of v are read only for n = 6, so a four-component span is not read past its
  // end.
  if (n == 6) {
    t[0][2] = t[2][0] = f * v[4];
    t[1][2] = t[2][1] = f * v[5];
  }
  return t;
}

}  // namespace

mat33 strain_voigt_to_tensor_r8(std::span<const double> v, int n) { return voigt_to_symmetric(v, n, 0.5); }

mat33 strain_voigt_to_tensor_r8_assumed(std::span<const double> v) {
  return voigt_to_symmetric(v, static_cast<int>(v.size()), 0.5);
}

mat33 stress_voigt_to_tensor_r8(std::span<const double> v, int n) { return voigt_to_symmetric(v, n, 1.0); }

mat33 stress_voigt_to_tensor_r8_assumed(std::span<const double> v) {
  return voigt_to_symmetric(v, static_cast<int>(v.size()), 1.0);
}

namespace {

// The stiffness mappings for a component count known at compile time (unrolled) or not.
template <int N>
void tensor_to_voigt(const mat3333& c, mat66& d, int n = N) {
#pragma GCC unroll 6
  // For N > 0 the bound is a constant and n is ignored; N = 0 takes the count at run time.
  for (int I = 0; I < (N > 0 ? N : n); ++I) {
    const auto& cij = c[ivoigt[I]][jvoigt[I]];
#pragma GCC unroll 6
    for (int J = 0; J < (N > 0 ? N : n); ++J) {
      const int k = ivoigt[J], l = jvoigt[J];
      // A shear column has one strain entry, e12 + e21, for two tensor entries, so the two
      // stiffness entries are averaged: 4 and 6 give 5. Normal columns have k = l and need no
      // average.
      d[I][J] = J < 3 ? cij[k][l] : 0.5 * (cij[k][l] + cij[l][k]);
    }
  }
}

template <int N>
void voigt_to_tensor(const mat66& d, mat3333& c, int n = N) {
#pragma GCC unroll 6
  for (int I = 0; I < (N > 0 ? N : n); ++I) {
    const int i = ivoigt[I], j = jvoigt[I];
#pragma GCC unroll 6
    for (int J = 0; J < (N > 0 ? N : n); ++J) {
      const int k = ivoigt[J], l = jvoigt[J];
      // The four assignments cover both orders of both index pairs; for a normal component some of
      // them hit the same entry again with the same value. No factor is needed, since summing over
      // kl and lk gives D * (e12 + e21), the doubled shear.
      const double x = d[I][J];
      c[i][j][k][l] = x;
      c[j][i][k][l] = x;
      c[i][j][l][k] = x;
      c[j][i][l][k] = x;
    }
  }
}

}  // namespace

mat66 stiffness_tensor_to_voigt_r8(const mat3333& c, int n) {
  mat66 d{};
  if (n == 6)
    tensor_to_voigt<6>(c, d);
  else if (n == 4)
    tensor_to_voigt<4>(c, d);
  else
    tensor_to_voigt<0>(c, d, n);
  return d;
}

mat3333 stiffness_voigt_to_tensor_r8(const mat66& d, int n) {
  mat3333 c{};
  if (n == 6)
    voigt_to_tensor<6>(d, c);
  else if (n == 4)
    voigt_to_tensor<4>(d, c);
  else
    voigt_to_tensor<0>(d, c, n);
  return c;
}

voigt6 voight_deviator(std::span<const double> v, int n) {
  voigt6 r{};
  // The mean takes three components for n = 4 too, as 33 is stored: (30, 60, 90) has p = 60 and
  // leaves (-30, 0, 30).
  const double p = (v[0] + v[1] + v[2]) / 3.0;
  for (int i = 0; i < n; ++i) r[i] = i < 3 ? v[i] - p : v[i];
  return r;
}

mat66 voight_dyadic_product_stress(std::span<const double> a, std::span<const double> b, int n) {
  mat66 m{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = a[i] * b[j];
  return m;
}

namespace {

// a0 b0 + a1 b1 + a2 b2 + w * (shear products).
double weighted_dot(std::span<const double> a, std::span<const double> b, int n, double w) {
  double shear = 0.0;
  for (int i = 3; i < n; ++i) shear += a[i] * b[i];
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + w * shear;
}

voigt6 scaled(std::span<const double> v, int n, double r) {
  voigt6 u{};
  for (int i = 0; i < n; ++i) u[i] = v[i] / r;
  return u;
}

}  // namespace

double voight_double_contraction_strain(std::span<const double> a, std::span<const double> b, int n) {
  return weighted_dot(a, b, n, 0.5);
}

double voight_double_contraction_stress(std::span<const double> a, std::span<const double> b, int n) {
  return weighted_dot(a, b, n, 2.0);
}

double norm_voight_strain(std::span<const double> v, int n) { return std::sqrt(weighted_dot(v, v, n, 0.5)); }

// Each stored shear stress stands for two tensor entries, hence the weight 2: a sole s12 = 3 gives
// sqrt(2 * 9), about 4.24.
double norm_voight_stress(std::span<const double> v, int n) { return std::sqrt(weighted_dot(v, v, n, 2.0)); }

voigt6 unit_voight_strain(std::span<const double> v, int n) {
  const double r = norm_voight_strain(v, n);
  // A not-a-number norm fails this comparison, so it goes on to the division and shows up in the
  // result.
  if (r <= 1e-10) return voigt6{};
  return scaled(v, n, r);
}

voigt6 unit_voight_stress(std::span<const double> v, int n) {
  const double r = norm_voight_stress(v, n);
  if (r < 1e-10) return voigt6{};
  return scaled(v, n, r);
}

}  // namespace radide
