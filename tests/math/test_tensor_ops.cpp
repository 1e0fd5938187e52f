// Double contractions, tensor products and elementary tensor operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "math/double_contraction.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tensor_test_helpers.h"

using namespace radide;
using namespace radide::test;

// jdelta maps a tensor to itself and idelta maps it to its symmetric part, so the contractions
// with random tensors have known results. The products with jdelta are compared exactly because a
// result entry is one input entry plus zeros.
TEST(Contraction, IdentitiesAndIndexPositions) {
  const mat33 t = random_mat33();
  mat33 sym;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sym[i][j] = 0.5 * (t[i][j] + t[j][i]);
  EXPECT_LE(max_abs_diff(contract_3333_33_r8(idelta, t), sym), 1e-16);
  EXPECT_EQ(contract_3333_33_r8(jdelta, t), t);
  // Exact because the entries are 0, 0.5 and 1. For the entry 12,12 the sum is 0.5 * 0.5 + 0.5 *
  // 0.5 = 0.5, the entry itself.
  EXPECT_EQ(contract_3333_3333_r8(idelta, idelta), idelta);
  const mat3333 b = random_mat3333();
  EXPECT_EQ(contract_3333_3333_r8(jdelta, b), b);
  EXPECT_EQ(contract_3333_3333_r8(b, jdelta), b);
  // Sums the squares of all 81 entries. jdelta has nine ones, at k = i and l = j, which gives 9.
  EXPECT_EQ(contract_3333_3333_sum_r8(jdelta, jdelta), 9.0);
  EXPECT_EQ(contract_33_33_r8(delta_3x3, delta_3x3), 3.0);

  // contract_33_3333 contracts over the LAST pair of the fourth-order tensor.
  mat3333 single{};
  // Only the last pair (1,1) meets a[1][1]. Contracting over the first pair would read
  // single[1][1][k][l], which is zero throughout, and give a zero tensor.
  single[0][0][1][1] = 1.0;
  mat33 a{};
  a[1][1] = 1.0;
  mat33 expect{};
  expect[0][0] = 1.0;
  EXPECT_EQ(contract_33_3333_r8(a, single), expect);
  EXPECT_EQ(contract_33_3333_r8(t, b), contract_3333_33_r8(b, t));

  auto six = std::make_unique<mat333333>();
  (*six)[0][0][0][0][1][2] = 1.0;
  // The contraction runs over the fifth and sixth index, so the single entry picks t[1][2];
  // swapped indices would pick t[2][1].
  const mat3333 c = contract_333333_33_r8(*six, t);
  mat3333 c_expect{};
  c_expect[0][0][0][0] = t[1][2];
  EXPECT_EQ(c, c_expect);
}

TEST(Contraction, AgreesWithExplicitSums) {
  const mat3333 a = random_mat3333(), b = random_mat3333();
  const mat33 t = random_mat33(), u = random_mat33();
  const mat3333 ab = contract_3333_3333_r8(a, b);
  double sum = 0.0, tu = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      tu += t[i][j] * u[i][j];
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          sum += a[i][j][k][l] * b[i][j][k][l];
          double s = 0.0;
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) s += a[i][j][m][n] * b[m][n][k][l];
          EXPECT_NEAR(ab[i][j][k][l], s, 1e-14);
        }
    }
  EXPECT_NEAR(contract_3333_3333_sum_r8(a, b), sum, 1e-13);
  EXPECT_NEAR(contract_33_33_r8(t, u), tu, 1e-15);
}

TEST(TensorProducts, OuterProductsAndDyad) {
  const mat33 a = random_mat33();
  const mat3333 b = random_mat3333();
  auto ab = std::make_unique<mat333333>(outer_mat33_mat3333_r8(a, b));
  auto ba = std::make_unique<mat333333>(outer_mat3333_mat33_r8(b, a));
  const mat3333 aa = outer_mat33_mat33_r8(a, a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          EXPECT_EQ(aa[i][j][k][l], a[i][j] * a[k][l]);
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) {
              EXPECT_EQ((*ab)[i][j][k][l][m][n], a[i][j] * b[k][l][m][n]);
              EXPECT_EQ((*ba)[i][j][k][l][m][n], a[m][n] * b[i][j][k][l]);
            }
        }
  EXPECT_EQ(outer_vec3_vec3_r8(vec3{1, 2, 3}, vec3{4, 5, 6}), (mat33{{{4, 5, 6}, {8, 10, 12}, {12, 15, 18}}}));

  const std::vector<double> x{1, 2, 3}, y{4, 5};
  std::vector<double> c(6);
  // Row-major result, c[i * 2 + j] = x[i] * y[j]: index 3 is i = 1, j = 1, thus 2 * 5 = 10.
  dyad_r8(x, y, c);
  EXPECT_EQ(c, (std::vector<double>{4, 5, 8, 10, 12, 15}));
  std::vector<double> none;
  dyad_r8(x, std::vector<double>{}, none);  // 3 x 0: nothing written
  EXPECT_TRUE(none.empty());

  const std::vector<double> p{1, 2, 3, 4, 5, 6};  // 2 x 3
  const std::vector<double> q{7, 8};              // 1 x 2
  std::vector<double> pq(12);
  outer_mat2d_mat2d_r8(p, 2, 3, q, 1, 2, pq);
  // Index order is row of p, column of p, row of q, column of q, the last one fastest. Here (1,2)
  // and (0,1) give index 11, the last of 12, with p[5] = 6 and q[1] = 8.
  EXPECT_EQ(pq[((1 * 3 + 2) * 1 + 0) * 2 + 1], 6.0 * 8.0);
  EXPECT_EQ(pq[0], 7.0);
}

TEST(TensorOps, TraceCrossMacaulay) {
  const mat33 a{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  EXPECT_EQ(trace_33_r8(a), 15.0);
  EXPECT_EQ(trace_r8(a), 15.0);
  EXPECT_EQ(trace_r8(std::vector<double>{1, 2, 3, 4}, 2), 5.0);
  EXPECT_EQ(trace_r8(std::vector<double>{}, 0), 0.0);
  EXPECT_EQ(cross_r8(vec3{1, 0, 0}, vec3{0, 1, 0}), (vec3{0, 0, 1}));
  EXPECT_EQ(cross_r8(vec3{1, 2, 3}, vec3{4, 5, 6}), (vec3{-3, 6, -3}));
  EXPECT_EQ(macaulay_r8(-2.5), 0.0);
  EXPECT_EQ(macaulay_r8(3.0), 3.0);
  // -0.0 compares equal to 0.0, so only the sign bit can show that negative zero comes back as
  // plain zero.
  EXPECT_FALSE(std::signbit(macaulay_r8(-0.0)));
  EXPECT_EQ(macaulay_r8(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(TensorOps, Normalisations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto scaled_identity = [](double f) {
    mat33 m{};
    for (int i = 0; i < 3; ++i) m[i][i] = f;
    return m;
  };
  const mat33 unit_identity = scaled_identity(1.0 / std::sqrt(3.0));
  // Zero tensor: zero from both.
  EXPECT_EQ(unit33_r8(mat33{}), mat33{});
  EXPECT_EQ(normalize33(mat33{}), mat33{});
  // Norm exactly 2^-52: zero from unit33_r8 (strict test); norm 1e-20: zero from unit33_r8,
  // unit norm from normalize33.
  mat33 eps{};
  eps[1][2] = 2.220446049250313e-16;
  EXPECT_EQ(unit33_r8(eps), mat33{});
  const mat33 tiny = scaled_identity(1e-20 / std::sqrt(3.0));
  EXPECT_EQ(unit33_r8(tiny), mat33{});
  EXPECT_NEAR(scaled_frobenius_norm(normalize33(tiny)), 1.0, 1e-15);
  // 1e200 times the identity: the identity over sqrt(3) from both (no overflow).
  EXPECT_LE(max_abs_diff(normalize33(scaled_identity(1e200)), unit_identity), 2e-16);
  // Squaring 1e200 would give infinity, since doubles end near 1.8e308, so the norm cannot come
  // from a plain sum of squares.
  EXPECT_LE(max_abs_diff(unit33_r8(scaled_identity(1e200)), unit_identity), 2e-16);
  // A general tensor: unit norm, same direction.
  const mat33 r = random_mat33();
  const mat33 u = unit33_r8(r);
  EXPECT_NEAR(contract_33_33_r8(u, u), 1.0, 1e-15);
  // A common factor cancels in the ratio. The looser tolerance leaves room for a small r[2][0],
  // which makes the ratio and its absolute error large.
  EXPECT_NEAR(u[0][1] / u[2][0], r[0][1] / r[2][0], 1e-12);
  // Not-a-number: visible from unit33_r8, zero from normalize33.
  mat33 bad = r;
  bad[2][1] = nan;
  // Entry [0][0] is finite in the input; it turns into NaN because the norm that divides it is
  // built from all entries.
  EXPECT_TRUE(std::isnan(unit33_r8(bad)[0][0]));
  EXPECT_EQ(normalize33(bad), mat33{});
}

TEST(TensorOps, CosAngle) {
  struct Case {
    std::vector<double> a, b;
    int n;
    double cos;
  };
  // A zero vector gives 1.0 in the first and last case. With n = 6 shear products count half, as
  // for strain: the second case has dot product 2 * 2 / 2 = 2 and norms sqrt(1 + 2) and sqrt(2),
  // hence 2 / sqrt(6).
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, 6, 1.0},
      {{1, 0, 0, 2, 0, 0}, {0, 0, 0, 2, 0, 0}, 6, 2.0 / std::sqrt(6.0)},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 4, 1.0},
      {{1, 0, 0}, {0, 1, 0}, 3, 0.0},
      {{3, 4}, {4, 3}, 2, 24.0 / 25.0},
      {{0, 0, 0}, {1, 1, 1}, 3, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(get_cos_angle(c.a, c.b, c.n), c.cos, 1e-15);
  // Not clamped: a antiparallel to b comes out just below -1.
  EXPECT_EQ(get_cos_angle(std::vector<double>{1, 2, 3}, std::vector<double>{-2, -4, -6}, 3), -1.0000000000000002);
}
