/*
 * Runs a table of strain increments through the linear elastic stress update and compares the
 * resulting stress and full 6x6 tangent with closed-form values. Each case goes through both entry
 * points, the property-vector one and the phantom one, against the same expected numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "materials/models/linear_elasticity.h"

using namespace radide;

namespace {

struct elastic_case {
  const char* what;
  double E, nu;
  // 4 means three normal components and one shear; 6 adds the other two shears.
  int ncomp;
  voigt6 stress0;
  voigt6 dstrain;
  // The shear entry is G, not 2G, so shear strains are engineering strains: 2e-3 adds 2e-3 * G to
  // the stress.
  double d_normal_diag, d_normal_off, d_shear;  // expected tangent entries
  voigt6 stress;                                // expected stress after the update
};

}  // namespace

TEST(LinearElasticity, StressAndTangentForATableOfIncrements) {
  // E = 210, nu = 0.3: lambda = 121.153846..., G = 80.769230...; lambda + 2G = 282.692307...
  const double lam = 63.0 / 0.52, G = 105.0 / 1.3;
  const elastic_case table[] = {
      {"E=1 nu=0 2D uniaxial", 1.0, 0.0, 4, {}, {1e-3, 0, 0, 0}, 1.0, 0.0, 0.5, {1e-3, 0, 0, 0}},
      {"E=1 nu=0.25 2D", 1.0, 0.25, 4, {}, {1e-3, 0, 0, 0}, 1.2, 0.4, 0.4, {1.2e-3, 0.4e-3, 0.4e-3, 0}},
      {"3D uniaxial strain", 210.0, 0.3, 6, {}, {1e-3, 0, 0, 0, 0, 0}, lam + 2 * G, lam, G,
       {(lam + 2 * G) * 1e-3, lam * 1e-3, lam * 1e-3, 0, 0, 0}},
      {"3D shears only, from a prestress", 210.0, 0.3, 6, {-10, -20, -30, 1, 2, 3}, {0, 0, 0, 2e-3, -4e-3, 6e-3},
       lam + 2 * G, lam, G, {-10, -20, -30, 1 + 2e-3 * G, 2 - 4e-3 * G, 3 + 6e-3 * G}},
      {"zero increment keeps the stress", 210.0, 0.3, 6, {5, 6, 7, 8, 9, 10}, {}, lam + 2 * G, lam, G,
       {5, 6, 7, 8, 9, 10}},
      {"2D volumetric", 3.0, 0.25, 4, {}, {1e-3, 1e-3, 1e-3, 0}, 3.6, 1.2, 1.2, {6e-3, 6e-3, 6e-3, 0}},
  };
  for (const elastic_case& c : table) {
    SCOPED_TRACE(c.what);
    for (int entry = 0; entry < 2; ++entry) {  // the model and the phantom part compute the same
      // Stress is updated in place, so each entry point needs a fresh copy of the starting stress.
      voigt6 stress = c.stress0;
      mat66 d;
      // With 4 components, rows and columns 4 and 5 must come back as zero; a leftover 99 fails
      // below.
      for (auto& r : d) r.fill(99.0);  // every entry is overwritten
      if (entry == 0) {
        const std::vector<double> props{c.E, c.nu};
        linear_elasticity(2, props, stress, d, c.dstrain, c.ncomp);
      } else {
        phantom_linear_elasticity(c.E, c.nu, stress, d, c.dstrain, c.ncomp);
      }
      for (int i = 0; i < 6; ++i) {
        // The tolerance is absolute near zero and relative for large values.
        EXPECT_NEAR(stress[i], c.stress[i], 1e-12 * (1.0 + std::abs(c.stress[i]))) << "component " << i;
        for (int j = 0; j < 6; ++j) {
          double expect = 0.0;
          if (i < 3 && j < 3) expect = i == j ? c.d_normal_diag : c.d_normal_off;
          if (i == j && i >= 3 && (i == 3 || c.ncomp == 6)) expect = c.d_shear;
          EXPECT_NEAR(d[i][j], expect, 1e-12 * (1.0 + std::abs(expect))) << "D(" << i << "," << j << ")";
        }
      }
    }
  }
}
