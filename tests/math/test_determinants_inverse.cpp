// Determinants, closed-form and pivoting inverses, fourth-order tensor inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/determinants_inverse.h"
#include "math/voigt.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

namespace {

template <std::size_t N>
using square = std::array<std::array<double, N>, N>;

template <std::size_t N>
square<N> random_square() {
  square<N> a;
  for (auto& r : a)
    for (auto& x : r) x = uniform();
  for (std::size_t i = 0; i < N; ++i) a[i][i] += 2.0;  // keep it well away from singular
  return a;
}

template <std::size_t N>
double identity_error(const square<N>& a, const square<N>& b) {
  double e = 0.0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < N; ++k) s += a[i][k] * b[k][j];
      e = std::max(e, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  return e;
}

template <std::size_t N>
std::vector<double> flat(const square<N>& a) {
  std::vector<double> v;
  for (const auto& r : a) v.insert(v.end(), r.begin(), r.end());
  return v;
}

mat3333 compose(const mat3333& a, const mat3333& b) {
  mat3333 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) c[i][j][m][n] += a[i][j][k][l] * b[k][l][m][n];
  return c;
}

}  // namespace

TEST(Determinant, ClosedFormsAgreeWithExpansion) {
  for (int rep = 0; rep < 5; ++rep) {
    const auto a2 = random_square<2>();
    const auto a3 = random_square<3>();
    const auto a4 = random_square<4>();
    EXPECT_NEAR(det2x2_r8(a2), detnxn(flat(a2), 2), 1e-14);
    EXPECT_NEAR(det3x3_r8(a3), detnxn(flat(a3), 3), 1e-13);
    EXPECT_NEAR(det4x4_r8(a4), detnxn(flat(a4), 4), 1e-12);
    // det A * det A^-1 = 1
    EXPECT_NEAR(det3x3_r8(a3) * det3x3_r8(matinv3x3_r8(a3)), 1.0, 1e-13);
  }
  EXPECT_DOUBLE_EQ(detnxn(std::vector<double>{2.5}, 1), 2.5);
  EXPECT_EQ(detnxn(std::vector<double>{}, 0), 0.0);
  // Identity: 1 at every size; a row exchange flips the sign.
  EXPECT_EQ(det2x2_r8(mat22{{{1, 0}, {0, 1}}}), 1.0);
  EXPECT_EQ(det3x3_r8(delta_3x3), 1.0);
  EXPECT_EQ(det3x3_r8(mat33{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}), -1.0);
  EXPECT_EQ(det4x4_r8(mat44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}), 1.0);
  EXPECT_EQ(det4x4_r8(mat44{{{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}}), -1.0);
  std::vector<double> i6(36, 0.0);
  for (int i = 0; i < 6; ++i) i6[i * 6 + i] = 1.0;
  EXPECT_EQ(detnxn(i6, 6), 1.0);
  std::swap_ranges(i6.begin(), i6.begin() + 6, i6.begin() + 30);
  EXPECT_EQ(detnxn(i6, 6), -1.0);
}

TEST(Inverse, RandomMatricesGiveIdentity) {
  for (int rep = 0; rep < 10; ++rep) {
    const auto a2 = random_square<2>();
    const auto a3 = random_square<3>();
    const auto a4 = random_square<4>();
    const auto a6 = random_square<6>();
    EXPECT_LE(identity_error<2>(a2, matinv2x2_r8(a2)), 1e-14);
    EXPECT_LE(identity_error<3>(a3, matinv3x3_r8(a3)), 1e-14);
    EXPECT_LE(identity_error<4>(a4, matinv4x4_r8(a4)), 1e-14);
    EXPECT_LE(identity_error<4>(matinv4x4_r8(a4), a4), 1e-14);
    EXPECT_LE(identity_error<6>(a6, matinv6x6_r8(a6)), 1e-13);
    EXPECT_LE(identity_error<6>(matinv6x6_r8(a6), a6), 1e-13);
  }
}

TEST(Inverse, SixBySixSolveAgreesWithTheInverse) {
  // a^-1 b against the inverse times b for random systems (pivoting needed: random entries),
  // and the zero matrix for the singular systems the inverse rejects.
  for (int rep = 0; rep < 10; ++rep) {
    const mat66 a = random_square<6>(), b = random_square<6>();
    const mat66 x = solve6x6_r8(a, b), inv = matinv6x6_r8(a);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        double ref = 0.0, size = 0.0;
        for (int k = 0; k < 6; ++k) {
          ref += inv[i][k] * b[k][j];
          size += std::abs(inv[i][k] * b[k][j]);
        }
        EXPECT_NEAR(x[i][j], ref, 1e-12 * size);
      }
  }
  mat66 r = random_square<6>();
  r[4] = r[1];
  EXPECT_TRUE(all_zero(solve6x6_r8(r, random_square<6>())));
  EXPECT_TRUE(all_zero(solve6x6_r8(mat66{}, random_square<6>())));
}

TEST(Inverse, SymmetricSixBySixByLdlt) {
  // Symmetric matrices near a positive definite one (a random one times its transpose plus a
  // shift, then an indefinite perturbation that keeps the pivots positive): the inverse agrees
  // with the elimination's and is symmetric; only the lower triangle is read.
  for (int rep = 0; rep < 10; ++rep) {
    const mat66 r = random_square<6>();
    mat66 a{};
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        for (int k = 0; k < 6; ++k) a[i][j] += r[i][k] * r[j][k];
        if (i == j) a[i][j] += 0.5;
      }
    a[0][3] = a[3][0] = a[0][3] - 0.2;
    mat66 given = a;
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j) given[i][j] = 1e300;  // the upper triangle is not read
    mat66 inv{};
    ASSERT_TRUE(invert_symmetric6x6(given, inv));
    EXPECT_LE(identity_error<6>(a, inv), 1e-12);
    const mat66 ref = matinv6x6_r8(a);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(inv[i][j], inv[j][i]);
        EXPECT_NEAR(inv[i][j], ref[i][j], 1e-12 * std::abs(ref[i][i]));
      }
  }
  // A non-positive pivot (indefinite, singular or not-a-number matrices) refuses and leaves the
  // output alone.
  mat66 indefinite{};
  for (int i = 0; i < 6; ++i) indefinite[i][i] = i == 3 ? -1.0 : 1.0;
  mat66 singular{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) singular[i][j] = 1.0;
  mat66 with_nan = indefinite;
  with_nan[3][3] = std::nan("");
  for (const mat66& m : {indefinite, singular, with_nan, mat66{}}) {
    mat66 out{};
    out[0][0] = 7.0;
    EXPECT_FALSE(invert_symmetric6x6(m, out));
    EXPECT_EQ(out[0][0], 7.0);
  }
}

TEST(Determinant, LeadingBlockByEliminationAgreesWithTheExpansion) {
  // The leading n x n blocks of random 6 x 6 matrices (pivoting needed) against detnxn; a
  // singular block gives 0, one row exchange flips the sign.
  for (int rep = 0; rep < 10; ++rep) {
    const mat66 a = random_square<6>();
    for (int n = 1; n <= 6; ++n) {
      std::vector<double> block;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) block.push_back(a[i][j]);
      const double ref = detnxn(block, n);
      EXPECT_NEAR(det_leading_r8(a, n), ref, 1e-12 * std::max(1.0, std::abs(ref))) << n;
    }
  }
  mat66 s = random_square<6>();
  s[5] = s[2];
  EXPECT_EQ(det_leading_r8(s, 6), 0.0);
  mat66 swap{};
  swap[0][1] = swap[1][0] = 2.0;
  EXPECT_EQ(det_leading_r8(swap, 2), -4.0);
  EXPECT_EQ(det_leading_r8(swap, 0), 0.0);
}

TEST(Inverse, DispatcherBySize) {
  const auto a2 = random_square<2>();
  const auto a3 = random_square<3>();
  const auto a4 = random_square<4>();
  std::vector<double> b(16, 7.0);
  matinv_r8(flat(a2), b, 2);
  EXPECT_EQ(std::vector<double>(b.begin(), b.begin() + 4), flat(matinv2x2_r8(a2)));
  matinv_r8(flat(a3), b, 3);
  EXPECT_EQ(std::vector<double>(b.begin(), b.begin() + 9), flat(matinv3x3_r8(a3)));
  matinv_r8(flat(a4), b, 4);
  EXPECT_EQ(b, flat(matinv4x4_r8(a4)));
  // Other sizes: the zero matrix of that size.
  std::vector<double> b1{7.0};
  matinv_r8(std::vector<double>{2.0}, b1, 1);
  EXPECT_EQ(b1, std::vector<double>{0.0});
  std::vector<double> b5(25, 7.0);
  matinv_r8(std::vector<double>(25, 1.0), b5, 5);
  EXPECT_EQ(b5, std::vector<double>(25, 0.0));
}

TEST(Inverse, SixBySixJudgesSingularityAtTheMatrixScale) {
  // A compliance matrix (entries near 1e-4, determinant near 1e-24) inverts.
  const double e = 1.0e4, nu = 0.3, g = e / (2 * (1 + nu));
  mat66 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c[i][j] = (i == j ? 1.0 : -nu) / e;
    c[i + 3][i + 3] = 1.0 / g;
  }
  const mat66 d = matinv6x6_r8(c);
  EXPECT_LE(identity_error<6>(c, d), 1e-12);
  const double lambda = e * nu / ((1 + nu) * (1 - 2 * nu));
  EXPECT_NEAR(d[0][1], lambda, 1e-9 * lambda);
  EXPECT_NEAR(d[3][3], g, 1e-9 * g);
  // Small entries that are not singular at the matrix's scale.
  mat66 s{};
  for (int i = 0; i < 6; ++i) s[i][i] = 1.0;
  s[0][0] = 2e-10;
  EXPECT_NEAR(matinv6x6_r8(s)[0][0], 5e9, 1e-6);
  EXPECT_EQ(matinv6x6_r8(s)[1][1], 1.0);
  // Truly singular: zero matrix, equal rows, and a matrix scaled to 1e-20.
  EXPECT_TRUE(all_zero(matinv6x6_r8(mat66{})));
  mat66 r = random_square<6>();
  r[4] = r[1];
  EXPECT_TRUE(all_zero(matinv6x6_r8(r)));
  for (auto& row : r)
    for (auto& x : row) x *= 1e-20;
  EXPECT_TRUE(all_zero(matinv6x6_r8(r)));
  // A not-a-number entry stays visible.
  mat66 n = random_square<6>();
  n[2][3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(matinv6x6_r8(n)[0][0]));
}

TEST(Inverse, FourthOrderTensors) {
  struct Case {
    const char* name;
    mat3333 a;
    const mat3333& identity;  // a : a^-1
  };
  mat3333 aniso{};  // minor- and major-symmetric, from a random positive definite Voigt matrix
  {
    mat66 d{};
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j <= i; ++j) d[i][j] = d[j][i] = 0.2 * uniform();
    for (int i = 0; i < 6; ++i) d[i][i] += 2.0;
    aniso = stiffness_voigt_to_tensor_r8(d, 6);
  }
  mat3333 two_j{}, compliance_like = isotropic_stiffness(1e-5, 2e-5), general = random_mat3333();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) two_j[i][j][i][j] = 2.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) general[i][j][i][j] += 3.0;
  const Case cases[] = {
      {"isotropic", isotropic_stiffness(0.4, 0.4), idelta},
      {"isotropic scaled 1e-5", compliance_like, idelta},
      {"anisotropic", aniso, idelta},
      {"2 jdelta", two_j, jdelta},
      {"general non-symmetric", general, jdelta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int flag = -1;
    const mat3333 inv = matinv_symm_3333_r8(c.a, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_LE(max_abs_diff(compose(c.a, inv), c.identity), 1e-12);
    EXPECT_LE(max_abs_diff(compose(inv, c.a), c.identity), 1e-12);
  }
  // Isotropic: the compliance 1/(2 mu) on the deviatoric part; 2 jdelta: 0.5 jdelta.
  int flag = 0;
  const mat3333 s = matinv_symm_3333_r8(two_j, flag);
  EXPECT_DOUBLE_EQ(s[0][1][0][1], 0.5);
  EXPECT_EQ(s[0][1][1][0], 0.0);
  const mat3333 iso_inv = matinv_symm_3333_r8(isotropic_stiffness(0.0, 0.5), flag);
  EXPECT_LE(max_abs_diff(iso_inv, idelta), 1e-15);
}

TEST(Inverse, FourthOrderSingularGivesZeroAndFlag0) {
  mat3333 garbage;
  for (auto& a : garbage)
    for (auto& b : a)
      for (auto& r : b)
        for (auto& x : r) x = 99.0;
  mat3333 first_pair_only = random_mat3333();  // symmetric in its first index pair only
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) first_pair_only[i][j] = first_pair_only[j][i];
  const mat3333 cases[] = {mat3333{}, isotropic_stiffness(1.0, 0.0), first_pair_only};
  for (const mat3333& a : cases) {
    mat3333 r = garbage;
    int flag = -1;
    r = matinv_symm_3333_r8(a, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(all_zero(r));
  }
}
