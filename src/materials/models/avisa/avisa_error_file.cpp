#include "materials/models/avisa/avisa_error_file.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide::avisa {

namespace {

// Lines of text, written to the file in one piece.
struct text_lines {
  std::string s;
  void line(const std::string& t) { s += " " + t + "\n"; }
  void blank(int n = 1) {
    for (int i = 0; i < n; ++i) s += "  \n";
  }
  void value(const std::string& label, double v) { line(label + real8_to_string(v)); }
  // Values in fields of E15.7, n per line.
  void values(const double* v, int count, int n) {
    for (int i = 0; i < count; i += n) {
      for (int j = i; j < i + n && j < count; ++j) s += ff::E(v[j], 15, 7);
      s += "\n";
    }
  }
  // A tensor in array-element order (first index fastest), three values per line.
  void tensor(const mat33& a) {
    double v[9];
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) v[i + 3 * j] = a[i][j];
    values(v, 9, 3);
  }
  void tensor(const mat3333& a) {
    double v[81];
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) v[i + 3 * j + 9 * k + 27 * l] = a[i][j][k][l];
    values(v, 81, 3);
  }
};

bool has_nan(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}

std::mutex file_mutex;

}  // namespace

void write_error_file(const error_context& w) {
  const call_args& a = *w.args;
  const std::string rule(78, '=');
  text_lines t;
  t.line(rule);
  t.line(w.v == version::avisa ? "AVISA" : "AVISA-2022");
  t.line(rule);
  t.blank();
  t.line("TIME: Step = " + integer4_to_string(a.kstep) + ", Increment = " + integer4_to_string(a.kinc));
  t.blank();
  t.line("LOCATION: Element = " + integer4_to_string(a.noel) + ", Integration point = " + integer4_to_string(a.npt));
  t.blank();
  t.line("ERROR: the AVISA model encounters NaN in:");
  if (has_nan(&w.Tb[0][0], 9))
    t.line(" -> stress (Tb)");
  else if (has_nan(&w.sv.m[0][0], 9))
    t.line(" -> flow rule (m)");
  else if (std::isnan(w.nl.Y))
    t.line(" -> degree of nonlinearity (Y)");
  else if (has_nan(&w.sv.EE[0][0][0][0], 81))
    t.line(" -> stiffness (EE)");
  t.blank();
  t.line(rule);
  t.blank(3);
  t.line("Number of subincrements  = " + integer4_to_string(w.nsub));
  t.blank();
  t.line("Error at subincrement no.  = " + integer4_to_string(w.isub));
  t.blank();
  t.line("Strain increment (dstrain) = ");
  t.values(w.dstran->data(), a.ntens, a.ntens);
  t.blank();
  t.value("Degree of nonlinearity (initial) = ", w.nl.Y0);
  t.blank();
  t.value("Degree of nonlinearity = ", w.nl.Y);
  t.blank();
  t.value("Mean effective stress = ", w.p);
  t.blank();
  t.value("Equivalent mean effective stress (pei) = ", w.pei);
  t.blank();
  t.value("OCR = ", w.nl.OCR);
  t.blank();
  t.line("evis = ");
  t.tensor(w.evis);
  t.blank();
  t.line("devisde = ");
  t.tensor(w.devisde);
  t.blank();
  t.value("docrdpei = ", w.docrdpei);
  t.blank();
  t.value("docrdfb = ", w.docrdfb);
  t.blank();
  t.value("dpeide = ", w.dpeide);
  t.blank();
  t.value("dfbde = ", w.dfbde);
  t.blank();
  t.line("depsb = ");
  t.tensor(w.depsb);
  t.blank();
  t.line("AAinv = ");
  t.tensor(w.AAinv);
  t.blank();
  t.line("Stiffness (ddsdde) = ");
  t.tensor(w.sv.EE);
  t.blank(2);
  t.value("Void ratio = ", w.sv.e);
  t.blank();
  t.value("Critical void ratio = ", w.ec);
  t.blank();
  t.line("Intergranular strain = ");
  t.tensor(w.sv.h);
  t.blank();
  t.line("Intergranular back strain = ");
  t.tensor(w.sv.c);
  t.blank(2);
  t.line("Statev");
  t.line(std::string(26, '-'));
  t.values(w.statev.data(), static_cast<int>(w.statev.size()), 6);
  t.blank(2);
  t.line("Materialparameter AVISA");
  t.line(std::string(26, '-'));
  const material_constants& m = w.mat;
  const std::pair<const char*, double> params[] = {
      {"lambda = ", m.lambda}, {"kappa = ", m.kappa},   {"ei0s = ", m.ei0s},     {"nuh = ", m.nuh},
      {"alpha = ", m.alpha},   {"Mc = ", m.Mc},         {"fb0 = ", m.fb0},       {"Iv = ", m.Iv},
      {"R = ", m.R},           {"mR = ", m.mR},         {"betaH = ", m.betaH},   {"chi0 = ", m.chi0},
      {"chimax = ", m.chimax}, {"eaccpar = ", m.eaccpar}, {"k = ", m.k},        {"isis = ", m.isis},
      {"kWater = ", m.kWater}};
  const int nparams = w.v == version::avisa ? 17 : 16;
  for (int i = 0; i < nparams; ++i) t.value(params[i].first, params[i].second);
  t.blank();

  const std::string name = "ERROR_Material_elem_" + integer4_to_string(a.noel) + ".sta";
  const std::lock_guard<std::mutex> lock(file_mutex);
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) return;  // the cutback still follows; the file is a diagnostic only
  std::fwrite(t.s.data(), 1, t.s.size(), f);
  std::fclose(f);
}

}  // namespace radide::avisa
