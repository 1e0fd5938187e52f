// Pieces shared by the two unsaturated hypoplastic models: whole-line messages on standard
// output, the strain perturbation of one Voigt component and checks for undefined numbers.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "materials/material_error_file.h"
#include "math/tensor_types.h"
#include "math/voigt.h"

namespace radide::unsat_common {

// Writes the text (lines ending in '\n') with one call, so that the lines of parallel points
// do not mix.
inline void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
// A free-form text line: one blank, the text, a line end.
inline std::string line(std::string_view text) { return " " + std::string(text) + "\n"; }

// The tensor that changes Voigt strain component k (0-based) by h: h on the diagonal for the
// normal components, h/2 on both entries of the pair for a shear component.
inline mat33 strain_perturbation(int k, double h) {
  mat33 d{};
  const int i = ivoigt[static_cast<std::size_t>(k)], j = jvoigt[static_cast<std::size_t>(k)];
  if (k < 3) {
    d[i][i] = h;
  } else {
    d[i][j] = 0.5 * h;
    d[j][i] = 0.5 * h;
  }
  return d;
}

inline bool has_nan(std::span<const double> v) {
  for (const double x : v)
    if (std::isnan(x)) return true;
  return false;
}
inline bool has_nan(const mat33& a) {
  for (const auto& r : a)
    if (has_nan(r)) return true;
  return false;
}
inline bool has_nan(const mat66& a, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (std::isnan(a[i][j])) return true;
  return false;
}

// The results of a call, checked before they are handed back.
struct results {
  std::span<const double> statev, stress;
  const mat66* ddsdde = nullptr;
  std::span<const double> dsds;
  int ntens = 0;
};
// The message of the first check that finds an undefined number (state variables, stress,
// tangent by strain, derivative by suction in this order); empty when all are defined.
inline std::string_view undefined_result(const results& r) {
  if (has_nan(r.statev)) return "Detected NaN in statev";
  if (has_nan(r.stress)) return "Detected NaN in stress";
  if (has_nan(*r.ddsdde, r.ntens)) return "Detected NaN in dds_dde";
  if (has_nan(r.dsds)) return "Detected NaN in dds_ddsuc";
  return {};
}
inline void hand_back(const results& r, std::span<double> statev, std::span<double> stress, mat66& ddsdde,
                      std::span<double> dsds) {
  std::copy(r.statev.begin(), r.statev.end(), statev.begin());
  std::copy(r.stress.begin(), r.stress.end(), stress.begin());
  ddsdde = *r.ddsdde;
  std::copy(r.dsds.begin(), r.dsds.end(), dsds.begin());
}

// The error files' record of the arguments the model was called with: the total strain and the
// strain increment.
inline void called_with(material_error_file& f, std::span<const double> stran, std::span<const double> dstran,
                        int ntens) {
  f.text("The constitutive model was called with:");
  f.text(std::string(39, '-'));
  f.blank();
  f.labelled_numbers("Strain (strain) = ", stran, ntens);
  f.blank();
  f.labelled_numbers("Strain increment (dstrain) = ", dstran, ntens);
  f.blank();
}

inline mat33 add_scaled(const mat33& a, const mat33& b, double s) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][j] + s * b[i][j];
  return r;
}

}  // namespace radide::unsat_common
