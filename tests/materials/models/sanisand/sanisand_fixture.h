// Parameter sets and states shared by the SANISAND machinery tests (Toyoura-sand-like values,
// stresses in kPa, compression positive).
#pragma once
#include <cmath>
#include <vector>

#include "materials/models/sanisand/sanisand.h"

namespace radide::sanisand::testing_support {

inline std::vector<double> props_of(const traits& t) {
  switch (t.kind) {
    case model::sanisand2:
      return {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600};
    case model::sanisand_f:
      return {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0, 0.1, 1.0};
    case model::sanisand_f_zyl:
      return {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 0.5, 1.1,
              0.704, 3.5, 7.05, 0.5, 1.0, 0.1, 1.0, 0.5, 1.0, 2.0, 3.0};
    case model::sanisand_msf:
      return {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4,
              600, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.1, 1.0, 1.0, 1.0, 50, 0.1};
  }
  return {};
}

inline material_rec material_of(const traits& t) {
  material_rec m;
  material_collect_properties(t, m, props_of(t));
  return m;
}

// The library defaults of each keyword's control list.
inline controls_rec controls_of(const traits& t) {
  controls_rec c;
  if (t.kind == model::sanisand2) {
    const std::vector<double> v{1e-7, 0.5, 1, 0, 1, 1e-4, 2, 3, 1e-6, 50, 2, 0, 5e-7, 0, 0, 0};
    controls_collect_properties(t, c, v, 0);
  } else if (t.kind == model::sanisand_msf) {
    const std::vector<double> v{1e-7, 0.5, 2, 0, 1e-4, 3, 1e-6, 50, 1, 0, 0, 0, 1};
    controls_collect_properties(t, c, v, 0);
  } else {
    const std::vector<double> v{1e-9, 0.01, 1, 0, 1e-7, 1, 1e-4, 0, 1, 1e-6, 50, 2, 0, 5e-7, 0, 0};
    controls_collect_properties(t, c, v, 0);
  }
  return c;
}

inline const traits* const all_traits[4] = {&sanisand2_traits, &sanisand_f_traits, &sanisand_f_zyl_traits,
                                           &sanisand_msf_traits};

inline mat33 scaled(double f, const mat33& a) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = f * a[i][j];
  return r;
}

inline mat33 plus(const mat33& a, const mat33& b) {
  mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] + b[i][j];
  return r;
}

// Unit deviatoric tensor of triaxial compression along axis 1: diag(2, -1, -1)/sqrt(6).
inline mat33 n_tc() {
  const double a = 1.0 / std::sqrt(6.0);
  return mat33{{{2 * a, 0, 0}, {0, -a, 0}, {0, 0, -a}}};
}

// sigma = p (I + alpha) + k p u: a stress at radius k p off the cone axis along the unit
// deviatoric direction u.
inline mat33 stress_off_axis(double p, const mat33& alpha, double k, const mat33& u) {
  mat33 s{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = p * ((i == j ? 1.0 : 0.0) + alpha[i][j]) + k * p * u[i][j];
  return s;
}

}  // namespace radide::sanisand::testing_support
