// Voigt tables, tensor <-> Voigt mappings and Voigt vector operations.
#include <gtest/gtest.h>

#include <cmath>

#include "math/voigt.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

namespace {

// C : e for a fourth-order C and a second-order e.
mat33 apply(const mat3333& c, const mat33& e) {
  mat33 s{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) s[i][j] += c[i][j][k][l] * e[k][l];
  return s;
}

// Symmetric tensor; for n = 4 its 13 and 23 entries are zero.
mat33 random_state(int n) {
  mat33 t = random_sym33();
  // Four components hold 11, 22, 33 and 12 only. With 13 and 23 zeroed, the four-component vector
  // describes the whole tensor and a round trip can reproduce it.
  if (n == 4) t[0][2] = t[2][0] = t[1][2] = t[2][1] = 0.0;
  return t;
}

}  // namespace

TEST(VoigtTables, PairsAndNineComponentOrder) {
  // Order 11, 22, 33, 12, 13, 23.
  const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(ivoigt[I], pairs[I][0]);
    EXPECT_EQ(jvoigt[I], pairs[I][1]);
  }
  // Order 11, 22, 33, 12, 21, 13, 31, 23, 32.
  const int order9[9][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}};
  // ijvoigt maps an index pair to its position, so it is read in the opposite direction to ivoigt
  // and jvoigt: pair (1,0) must give 4.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(ijvoigt[order9[c][0]][order9[c][1]], c);
  EXPECT_DOUBLE_EQ(idelta[0][1][1][0], 0.5);
  EXPECT_DOUBLE_EQ(idelta[0][1][0][1], 0.5);
  EXPECT_DOUBLE_EQ(jdelta[0][1][1][0], 0.0);
  EXPECT_DOUBLE_EQ(jdelta[0][1][0][1], 1.0);
}

TEST(VoigtMapping, RoundTripsStressPlainShearStrainDoubledShear) {
  struct Case {
    bool strain;
    int n;
  };
  for (const Case c : {Case{false, 4}, Case{false, 6}, Case{true, 4}, Case{true, 6}}) {
    SCOPED_TRACE(testing::Message() << (c.strain ? "strain" : "stress") << " n=" << c.n);
    for (int rep = 0; rep < 5; ++rep) {
      const mat33 t = random_state(c.n);
      const voigt6 v = c.strain ? strain_tensor_to_voigt_r8(t, c.n) : stress_tensor_to_voigt_r8(t, c.n);
      const double f = c.strain ? 2.0 : 1.0;
      EXPECT_DOUBLE_EQ(v[0], t[0][0]);
      EXPECT_DOUBLE_EQ(v[2], t[2][2]);
      EXPECT_DOUBLE_EQ(v[3], f * t[0][1]);
      if (c.n == 6) {
        EXPECT_DOUBLE_EQ(v[4], f * t[0][2]);
        EXPECT_DOUBLE_EQ(v[5], f * t[1][2]);
      } else {
        EXPECT_EQ(v[4], 0.0);
        EXPECT_EQ(v[5], 0.0);
      }
      // The _assumed variants get no n and take it from the span, so the span must end at n
      // although v holds six entries.
      const std::span<const double> vn(v.data(), c.n);
      const mat33 back = c.strain ? strain_voigt_to_tensor_r8(v, c.n) : stress_voigt_to_tensor_r8(v, c.n);
      const mat33 back_assumed =
          c.strain ? strain_voigt_to_tensor_r8_assumed(vn) : stress_voigt_to_tensor_r8_assumed(vn);
      EXPECT_LE(max_abs_diff(back, t), 1e-15);
      EXPECT_EQ(back, back_assumed);
    }
  }
}

TEST(VoigtMapping, NonSymmetricTensor) {
  const mat33 t{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  // Strain form: the symmetric part.
  const mat33 sym = strain_voigt_to_tensor_r8(strain_tensor_to_voigt_r8(t, 6), 6);
  // The shear of the strain vector is the sum of both entries, and the way back halves it: for 12,
  // 2 + 4 = 6 and then 3.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(sym[i][j], 0.5 * (t[i][j] + t[j][i]));
  // Stress form: the upper triangle mirrored.
  const mat33 up = stress_voigt_to_tensor_r8(stress_tensor_to_voigt_r8(t, 6), 6);
  // Only entries on and above the diagonal survive: up[1][0] is t[0][1] = 2, and the 4 below the
  // diagonal is lost.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(up[i][j], t[std::min(i, j)][std::max(i, j)]);
  // Shear of 0.1: doubled for strain, plain for stress.
  const mat33 e{{{0, 0.1, 0}, {0.1, 0, 0}, {0, 0, 0}}};
  EXPECT_DOUBLE_EQ(strain_tensor_to_voigt_r8(e, 6)[3], 0.2);
  EXPECT_DOUBLE_EQ(stress_tensor_to_voigt_r8(e, 6)[3], 0.1);
  // n = 4 ignores components beyond the fourth.
  const voigt6 v{1, 2, 3, 4, 5, 6};
  for (const mat33& m : {strain_voigt_to_tensor_r8(v, 4), stress_voigt_to_tensor_r8(v, 4)}) {
    EXPECT_EQ(m[0][2], 0.0);
    EXPECT_EQ(m[2][0], 0.0);
    EXPECT_EQ(m[1][2], 0.0);
    EXPECT_EQ(m[2][1], 0.0);
  }
}

TEST(VoigtStiffness, IdentitiesGiveIsym) {
  // The mapping averages over the last index pair. For row 12, column 12, idelta gives (0.5 + 0.5)
  // / 2 and jdelta (1 + 0) / 2, both 0.5, so two different tensors share one matrix.
  EXPECT_EQ(stiffness_tensor_to_voigt_r8(idelta, 6), isym);
  EXPECT_EQ(stiffness_tensor_to_voigt_r8(jdelta, 6), isym);
}

TEST(VoigtStiffness, IsotropicElasticity) {
  const double lambda = 0.4, mu = 0.4;
  const mat3333 c = isotropic_stiffness(lambda, mu);
  const mat66 d = stiffness_tensor_to_voigt_r8(c, 6);
  for (int I = 0; I < 6; ++I)
    for (int J = 0; J < 6; ++J) {
      double expect = 0.0;
      // Normal block: 0.4 + 0.8 = 1.2 on the diagonal, 0.4 beside it. The shear entries are mu and
      // not 2 * mu because the strain vector already carries doubled shear.
      if (I < 3 && J < 3) expect = I == J ? lambda + 2 * mu : lambda;
      if (I >= 3 && I == J) expect = mu;
      EXPECT_DOUBLE_EQ(d[I][J], expect) << I << "," << J;
    }
  EXPECT_LE(max_abs_diff(stiffness_voigt_to_tensor_r8(d, 6), c), 1e-15);
  // Uniaxial strain e11 = 1 gives the stresses (1.2, 0.4, 0.4), in 3D and in 2D.
  for (int n : {4, 6}) {
    SCOPED_TRACE(n);
    const mat66 dn = stiffness_tensor_to_voigt_r8(c, n);
    const voigt6 eps{1, 0, 0, 0, 0, 0};
    voigt6 sig{};
    for (int I = 0; I < n; ++I)
      for (int J = 0; J < n; ++J) sig[I] += dn[I][J] * eps[J];
    EXPECT_NEAR(sig[0], 1.2, 1e-15);
    EXPECT_NEAR(sig[1], 0.4, 1e-15);
    EXPECT_NEAR(sig[2], 0.4, 1e-15);
    EXPECT_EQ(sig[3], 0.0);
    for (int I = n; I < 6; ++I)
      for (int J = 0; J < 6; ++J) EXPECT_EQ(dn[I][J], 0.0);
  }
}

TEST(VoigtStiffness, MatrixActsOnStrainVectorsLikeTensor) {
  // For every symmetric strain (13 and 23 zero in 2D), stress vector of C : e = D * strain vector.
  for (int n : {4, 6}) {
    SCOPED_TRACE(n);
    for (int rep = 0; rep < 5; ++rep) {
      const mat3333 c = random_mat3333();  // no symmetry at all
      const mat33 e = random_state(n);
      const mat66 d = stiffness_tensor_to_voigt_r8(c, n);
      const voigt6 ev = strain_tensor_to_voigt_r8(e, n);
      const voigt6 sv = stress_tensor_to_voigt_r8(apply(c, e), n);
      for (int I = 0; I < n; ++I) {
        double s = 0.0;
        // C : e adds the 12 and 21 products separately, while D has one column for both. That
        // column holds the average of the two stiffness entries and meets the doubled shear, so
        // both sides agree even without symmetry in c.
        for (int J = 0; J < n; ++J) s += d[I][J] * ev[J];
        EXPECT_NEAR(s, sv[I], 1e-14);
      }
    }
  }
  // Symmetric D survives the trip through the tensor, 2D block included.
  mat66 d{};
  for (int I = 0; I < 6; ++I)
    for (int J = 0; J <= I; ++J) d[I][J] = d[J][I] = uniform();
  EXPECT_EQ(stiffness_tensor_to_voigt_r8(stiffness_voigt_to_tensor_r8(d, 6), 6), d);
  const mat3333 c4 = stiffness_voigt_to_tensor_r8(d, 4);
  // With n = 4 the tensor entries with a 13 or 23 pair stay zero, while row 2, column 3 of D still
  // lands at 33,12.
  EXPECT_EQ(c4[0][2][0][0], 0.0);
  EXPECT_EQ(c4[0][0][1][2], 0.0);
  EXPECT_EQ(c4[2][2][0][1], d[2][3]);
}

TEST(VoigtSize, SizeAndKroneckerDeltas) {
  struct Case {
    voigt6 v;
    int n;
    double size;
  };
  // Shear squares count half: a shear of 2 gives sqrt(4 / 2) = sqrt(2). Only the first n
  // components enter, so the fourth case ignores its sixth entry and gives 0, and the last ignores
  // its shear and gives 3.
  for (const Case& c : {Case{{1, 1, 1, 0, 0, 0}, 6, std::sqrt(3.0)}, Case{{0, 0, 0, 2, 0, 0}, 6, std::sqrt(2.0)},
                        Case{{0, 0, 0, 0, 0, 0}, 6, 0.0}, Case{{0, 0, 0, 0, 0, 2}, 4, 0.0},
                        Case{{3, 0, 0, 2, 2, 2}, 3, 3.0}}) {
    EXPECT_DOUBLE_EQ(get_size(c.v, c.n), c.size);
    EXPECT_DOUBLE_EQ(norm_voight_strain(c.v, c.n), c.size);
  }
  EXPECT_EQ(get_kronecker_delta_voigt(3), delta_3x3_voigt);
  // In two dimensions the Voigt delta keeps the 33 entry, whereas the tensor delta below drops it.
  // The tested dimensions outside 2 and 3 give zeros.
  EXPECT_EQ(get_kronecker_delta_voigt(2), (voigt6{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(get_kronecker_delta_voigt(1), voigt6{});
  EXPECT_EQ(get_kronecker_delta(3), delta_3x3);
  EXPECT_EQ(get_kronecker_delta(2), (mat33{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}));
  EXPECT_EQ(get_kronecker_delta(1), mat33{});
  EXPECT_EQ(get_kronecker_delta(4), mat33{});
}

TEST(VoigtVector, DeviatorNormsAndContractions) {
  // The mean (1 + 2 + 3) / 3 = 2 is taken from the normal components only; the shear stays 4, and
  // the result is padded to six.
  EXPECT_EQ(voight_deviator(voigt4{1, 2, 3, 4}, 4), (voigt6{-1, 0, 1, 4, 0, 0}));
  const voigt6 e{0, 0, 0, 2, 0, 0};  // e12 = e21 = 1
  EXPECT_DOUBLE_EQ(norm_voight_strain(e, 6), std::sqrt(2.0));
  // Strain shear is stored doubled, so its product is halved: 2 * 2 / 2 = 2. Stress shear is
  // stored once and stands for two tensor entries, so its product counts twice: 2 * 1 * 1 = 2,
  // norm sqrt(2).
  EXPECT_DOUBLE_EQ(voight_double_contraction_strain(e, e, 6), 2.0);
  const voigt6 s{0, 0, 0, 1, 0, 0};  // s12 = s21 = 1
  EXPECT_DOUBLE_EQ(norm_voight_stress(s, 6), std::sqrt(2.0));
  // Both contractions equal the tensor contraction of the tensors the vectors describe.
  for (int n : {4, 6}) {
    const mat33 a = random_state(n), b = random_state(n);
    double ab = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ab += a[i][j] * b[i][j];
    EXPECT_NEAR(voight_double_contraction_stress(stress_tensor_to_voigt_r8(a, n), stress_tensor_to_voigt_r8(b, n), n),
                ab, 1e-14);
    EXPECT_NEAR(voight_double_contraction_strain(strain_tensor_to_voigt_r8(a, n), strain_tensor_to_voigt_r8(b, n), n),
                ab, 1e-14);
    EXPECT_NEAR(norm_voight_stress(stress_tensor_to_voigt_r8(a, n), n), std::sqrt(std::abs(
        voight_double_contraction_stress(stress_tensor_to_voigt_r8(a, n), stress_tensor_to_voigt_r8(a, n), n))), 1e-14);
  }
}

TEST(VoigtVector, UnitDirectionsAndThresholds) {
  // A norm of 3e-11 lies below the 1e-10 threshold, so the direction is zero instead of (1, 0, 0,
  // 0).
  EXPECT_EQ(unit_voight_strain(voigt4{3e-11, 0, 0, 0}, 4), voigt6{});
  const double r = std::sqrt(0.5);
  // The squared norm is 3 * 3 + 2 * (4 * r) * (4 * r) = 9 + 16 = 25, so the entries are divided by
  // 5.
  const voigt6 u = unit_voight_stress(voigt6{3, 0, 0, 4 * r, 0, 0}, 6);
  EXPECT_DOUBLE_EQ(u[0], 0.6);
  EXPECT_DOUBLE_EQ(u[3], 0.8 * r);
  EXPECT_NEAR(norm_voight_stress(u, 6), 1.0, 1e-15);
  const voigt6 ue = unit_voight_strain(voigt6{1, -2, 0, 3, 0, 1}, 6);
  EXPECT_NEAR(norm_voight_strain(ue, 6), 1.0, 1e-15);
  // At exactly 1e-10 the strain direction is zero, the stress direction is divided.
  EXPECT_EQ(unit_voight_strain(voigt6{1e-10, 0, 0, 0, 0, 0}, 6), voigt6{});
  EXPECT_DOUBLE_EQ(unit_voight_stress(voigt6{1e-10, 0, 0, 0, 0, 0}, 6)[0], 1.0);
}

TEST(VoigtVector, DyadicProductFillsShearRowAndColumn) {
  const voigt4 a{1, 2, 3, 4}, b{5, 6, 7, 8};
  // Only the leading 4 x 4 block is filled. The shear entries are plain products without a factor
  // of two: m[3][0] = 4 * 5 = 20.
  const mat66 m = voight_dyadic_product_stress(a, b, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m[i][j], a[i] * b[j]);
  EXPECT_EQ(m[4][0], 0.0);
  EXPECT_EQ(m[0][4], 0.0);
}
