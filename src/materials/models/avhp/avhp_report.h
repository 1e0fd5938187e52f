// Diagnostic file of an AVHP integration point whose integration failed:
// ERROR_Material_elem_<noel>.sta with the status text and the whole working state.
#pragma once
#include <span>

#include "materials/models/avhp/avhp.h"

namespace radide::avhp {

// The driver's working data, as the report reads it.
struct report_data {
  const call_args* args = nullptr;
  const voigt6* stress = nullptr;  // the caller's stress as received
  const voigt6* dstran = nullptr;
  const mat66* ddsdde = nullptr;
  std::span<const double> statev;
  message msg;
  material_constants mat;
  state sv;
  derivatives der;
  mat33 T{}, depsb{};
  double dtsubi = 0.0;
  int nsub = 0, isubi = 0, iiter = 0;
  vector12 rhs{};
  matrix12 amatrix{};
};

// Writes the file (one writer at a time); returns normally.
void write_report(const report_data& w);

}  // namespace radide::avhp
