/*
 * Both public functions pass their constants to one shared update, which rebuilds the tangent from
 * E and nu and then adds its product with the strain increment to the caller's stress.
 */
#include "materials/models/linear_elasticity.h"

namespace radide {

namespace {

// D of (E, nu); stress += D dstrain. nu = 0.5 or -1 divides by zero: the material checks keep
// such values out.
void elastic_update(double E, double nu, voigt6& stress, mat66& tangent, const voigt6& dstrain, int ncomp) {
  tangent = mat66{};
  // E = 50000 and nu = 0.3 give lambda = 28846 and G = 19231, hence 67308 on the normal diagonal.
  const double lambda = (E * nu / (1.0 + nu)) / (1.0 - 2.0 * nu);
  const double G = 0.5 * E / (1.0 + nu);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) tangent[i][j] = lambda;
    tangent[i][i] = lambda + 2.0 * G;
  }
  tangent[3][3] = G;
  // With four components the last two rows stay zero from the reset above.
  if (ncomp == 6) tangent[4][4] = tangent[5][5] = G;

  voigt6 dstress{};
  for (int i = 0; i < ncomp; ++i)
    for (int j = 0; j < ncomp; ++j) dstress[i] += tangent[i][j] * dstrain[j];
  for (int i = 0; i < ncomp; ++i) stress[i] += dstress[i];
}

}  // namespace

void linear_elasticity(int /*nprops*/, std::span<const double> props, voigt6& stress, mat66& tangent,
                       const voigt6& dstrain, int ncomp) {
  elastic_update(props[0], props[1], stress, tangent, dstrain, ncomp);
}

void phantom_linear_elasticity(double E, double nu, voigt6& stress, mat66& tangent, const voigt6& dstrain,
                               int ncomp) {
  elastic_update(E, nu, stress, tangent, dstrain, ncomp);
}

}  // namespace radide
