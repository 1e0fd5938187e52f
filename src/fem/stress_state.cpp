/*
 * Maps a dimension and an axisymmetry flag to one of three kinds.
 */
#include "fem/stress_state.h"

#include <string>

#include "fem/kernel_stop.h"

namespace radide::fem {

stress_state stress_state::of(int ndim, bool axisymmetric) {
  // Returns before the flag is read, so (3, true) still gives three_dimensional.
  if (ndim == 3) return stress_state(kind::three_dimensional);
  if (ndim != 2)
    kernel_stop({"stress_state got wrong number for ndim:", std::to_string(ndim) + ";",
                 "ndim = 2 (2D) or ndim = 3 (3D) are available"});
  return stress_state(axisymmetric ? kind::axisymmetric : kind::plane_strain);
}

}  // namespace radide::fem
