/*
 * Clears a retention record or starts it from the material's hydraulic data, leaving the values
 * before and after equal so that the next update measures its change from there.
 */
#include "materials/saturation.h"

#include <string_view>

#include "tools/strings.h"

namespace radide {

void saturation_ty::erase() {
  Se = Se0 = dSe = 0.0;
  Sw = Sw0 = dSw = 0.0;
  dSe_ds = dSw_ds = dSe_de = dSw_de = 0.0;
  Se_aux = Sw_aux = 0.0;
}

void saturation_ty::initialize(double Se_init, const hydraulic_ty& hydraulic) {
  Sres = hydraulic.s_res;
  Se = Se0 = Se_init;
  // Sres = 0.2 and Se_init = 0.5 give 0.6.
  Sw = Sw0 = Sres + (1.0 - Sres) * Se_init;
  dSe = dSw = 0.0;
  dSe_ds = dSw_ds = dSe_de = dSw_de = 0.0;
  Se_aux = Sw_aux = 0.0;
  nparams = hydraulic.nprops;
  model = trim_right(hydraulic.curve);
  jacobian = trim_right(hydraulic.jacobian);
  parameters = hydraulic.props;
}

}  // namespace radide
