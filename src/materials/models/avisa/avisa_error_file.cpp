/*
 * Writes a text report of one integration point whose integration failed, from a snapshot of the
 * working quantities. The snapshot is only read: its first quantity found to hold a NaN extends
 * the headline, then the blocks follow in a fixed order from step data through scalars, tensors
 * and state variables to the material constants. Tensors pass through the two flattening helpers,
 * because the report object takes flat runs of numbers. The call arguments and the strain
 * increment are reached through pointers, so both must be set and alive during the call.
 */
#include "materials/models/avisa/avisa_error_file.h"

#include <array>
#include <cmath>
#include <string>

#include "materials/material_error_file.h"
#include "tools/strings.h"

namespace radide::avisa {

namespace {

// Reads n consecutive doubles, so callers pass the address of the first element of a nested array:
// 9 for a second-order tensor, 81 for a fourth-order one.
bool has_nan(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}

// A tensor in array-element order (first index fastest).
std::array<double, 9> columns(const mat33& a) {
  std::array<double, 9> v{};
  // The row index runs inside the column index; a[0][1] lands at position 3 and a[2][1] at
  // position 5.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) v[static_cast<std::size_t>(i + 3 * j)] = a[i][j];
  return v;
}
std::array<double, 81> columns(const mat3333& a) {
  std::array<double, 81> v{};
  // The last index l is slowest; a[1][2][0][1], for example, lands at 1 + 6 + 0 + 27 = 34.
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) v[static_cast<std::size_t>(i + 3 * j + 9 * k + 27 * l)] = a[i][j][k][l];
  return v;
}

}  // namespace

void write_error_file(const error_context& w) {
  const call_args& a = *w.args;
  // The first kind of NaN found names the failure; a NaN in the intergranular strain alone, or a
  // failed inversion, adds no line.
  std::string message = "ERROR: the AVISA model encounters NaN in:";
  if (has_nan(&w.Tb[0][0], 9))
    message += "\n  -> stress (Tb)";
  else if (has_nan(&w.sv.m[0][0], 9))
    message += "\n  -> flow rule (m)";
  else if (std::isnan(w.nl.Y))
    message += "\n  -> degree of nonlinearity (Y)";
  else if (has_nan(&w.sv.EE[0][0][0][0], 81))
    message += "\n  -> stiffness (EE)";
  material_error_file f(a.noel, a.kstep, a.kinc, a.npt, w.v == version::avisa ? "AVISA" : "AVISA-2022", message);
  f.blank();
  f.blank();
  f.text("Number of subincrements  = " + integer4_to_string(w.nsub));
  f.blank();
  f.text("Error at subincrement no.  = " + integer4_to_string(w.isub));
  f.blank();
  // The view covers the first ntens components only, so a call with ntens = 4 lists four strains
  // and leaves the rest of the voigt6 out.
  f.labelled_numbers("Strain increment (dstrain) = ", std::span<const double>(w.dstran->data(), a.ntens), a.ntens);
  f.blank();
  const std::pair<const char*, double> scalars[] = {{"Degree of nonlinearity (initial) = ", w.nl.Y0},
                                                    {"Degree of nonlinearity = ", w.nl.Y},
                                                    {"Mean effective stress = ", w.p},
                                                    {"Equivalent mean effective stress (pei) = ", w.pei},
                                                    {"OCR = ", w.nl.OCR}};
  for (const auto& [label, v] : scalars) {
    f.labelled_value(label, v);
    f.blank();
  }
  f.labelled_numbers("evis = ", columns(w.evis), 3);
  f.blank();
  f.labelled_numbers("devisde = ", columns(w.devisde), 3);
  f.blank();
  const std::pair<const char*, double> derivatives[] = {
      {"docrdpei = ", w.docrdpei}, {"docrdfb = ", w.docrdfb}, {"dpeide = ", w.dpeide}, {"dfbde = ", w.dfbde}};
  for (const auto& [label, v] : derivatives) {
    f.labelled_value(label, v);
    f.blank();
  }
  f.labelled_numbers("depsb = ", columns(w.depsb), 3);
  f.blank();
  f.labelled_numbers("AAinv = ", columns(w.AAinv), 3);
  f.blank();
  // The quantity listed is the fourth-order tensor sv.EE with its 81 components, not a 6 by 6
  // matrix.
  f.labelled_numbers("Stiffness (ddsdde) = ", columns(w.sv.EE), 3);
  f.blank();
  f.blank();
  f.labelled_value("Void ratio = ", w.sv.e);
  f.blank();
  f.labelled_value("Critical void ratio = ", w.ec);
  f.blank();
  f.labelled_numbers("Intergranular strain = ", columns(w.sv.h), 3);
  f.blank();
  f.labelled_numbers("Intergranular back strain = ", columns(w.sv.c), 3);
  f.blank();
  f.blank();
  f.text("Statev");
  f.rule('-', 26);
  f.numbers(w.statev, 6);
  f.blank();
  f.blank();
  f.text("Materialparameter AVISA");
  f.rule('-', 26);
  const material_constants& m = w.mat;
  const std::pair<const char*, double> params[] = {
      {"lambda = ", m.lambda}, {"kappa = ", m.kappa},     {"ei0s = ", m.ei0s},   {"nuh = ", m.nuh},
      {"alpha = ", m.alpha},   {"Mc = ", m.Mc},           {"fb0 = ", m.fb0},     {"Iv = ", m.Iv},
      {"R = ", m.R},           {"mR = ", m.mR},           {"betaH = ", m.betaH}, {"chi0 = ", m.chi0},
      {"chimax = ", m.chimax}, {"eaccpar = ", m.eaccpar}, {"k = ", m.k},         {"isis = ", m.isis},
      {"kWater = ", m.kWater}};
  // The count cuts off the end of the table, so kWater, printed for version::avisa alone, has to
  // stay the last entry. A new constant goes before it, and both counts grow by one.
  const int nparams = w.v == version::avisa ? 17 : 16;
  for (int i = 0; i < nparams; ++i) f.labelled_value(params[i].first, params[i].second);
  f.blank();
}

}  // namespace radide::avisa
