// Diagnostic file of an AVISA integration point that could not be integrated:
// ERROR_Material_elem_<noel>.sta in the working directory (replaced when it exists).
#pragma once
#include <span>

#include "materials/models/avisa/avisa.h"
#include "math/tensor_types.h"

namespace radide::avisa {

// The driver's working quantities at the moment of the failure.
struct error_context {
  version v = version::avisa;
  const call_args* args = nullptr;
  std::span<const double> statev;  // the caller's state variables (still those of the start)
  const voigt6* dstran = nullptr;
  material_constants mat;
  state sv;
  nonlinearity nl;
  int nsub = 0, isub = 0;
  double p = 0, pei = 0, ec = 0;
  mat33 Tb{}, evis{}, devisde{}, depsb{};
  double docrdpei = 0, docrdfb = 0, dpeide = 0, dfbde = 0;
  mat3333 AAinv{};
};

void write_error_file(const error_context& w);

}  // namespace radide::avisa
