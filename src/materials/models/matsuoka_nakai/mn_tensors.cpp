/*
 * Supplies the yield function, the potential and their derivatives for the return mapping, along
 * with the elastic stiffness and the apex stress. Stresses are compression-positive, and the
 * functions taking T and c add c to the diagonal first, so cohesion enters only as a shift of the
 * origin. The yield function and its two derivatives share one shifted record, while the
 * Drucker-Prager pair works from the shifted tensor and its invariants.
 */
#include "materials/models/matsuoka_nakai/mn_tensors.h"

#include <cmath>

#include "math/determinants_inverse.h"
#include "math/tensor_ops.h"
#include "report/report.h"

namespace radide::mn {

namespace {

// Tc is the shifted stress, I1 its trace, Y its inverse and Y2 the square of that inverse. Tc must
// be invertible.
struct shifted {
  mat33 Tc, Y, Y2;
  double I1;
};

shifted shift(const mat33& T, double c) {
  shifted s;
  s.Tc = T;
  for (int i = 0; i < 3; ++i) s.Tc[i][i] += c;
  s.I1 = s.Tc[0][0] + s.Tc[1][1] + s.Tc[2][2];
  s.Y = matinv3x3_r8(s.Tc);
  s.Y2 = matmul33(s.Y, s.Y);
  return s;
}

double kron(int i, int j) { return i == j ? 1.0 : 0.0; }

double J2_of(const mat33& Tc, double I1) {
  // Sum of the principal minors. For diag(3, 1, 1) it is 7, so J2 = 25 / 3 - 7 = 1.33.
  const double I2 = (Tc[0][0] * Tc[1][1] - Tc[0][1] * Tc[1][0]) + (Tc[1][1] * Tc[2][2] - Tc[2][1] * Tc[1][2]) +
                    (Tc[0][0] * Tc[2][2] - Tc[2][0] * Tc[0][2]);
  return I1 * I1 / 3.0 - I2;
}

}  // namespace

// Negative inside the cone, zero on it. With c = 0, diag(3, 1, 1) gives 5 * 2.333 = 11.67, which
// is K at 30 degrees, so F = 0.
double eval_yieldsurface(const mat33& T, double K, double c) {
  const shifted s = shift(T, c);
  return s.I1 * (s.Y[0][0] + s.Y[1][1] + s.Y[2][2]) - K;
}

// Derivative of the product I1 tr(Y): the first term comes from I1, the second from the inverse.
// For diag(3, 1, 1) the diagonal is 1.78, -2.67, -2.67.
mat33 dfds(const mat33& T, double c) {
  const shifted s = shift(T, c);
  const double trY = s.Y[0][0] + s.Y[1][1] + s.Y[2][2];
  mat33 n{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) n[i][j] = trY * kron(i, j) - s.I1 * s.Y2[i][j];
  return n;
}

mat3333 d2fds2(const mat33& T, double c) {
  const shifted s = shift(T, c);
  mat3333 H{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          // The derivative of Y2, written as four products so that the result is symmetric in k
          // and l as well as in i and j.
          const double bracket = s.Y[i][k] * s.Y2[j][l] + s.Y2[i][k] * s.Y[j][l] + s.Y2[i][l] * s.Y[j][k] +
                                 s.Y[i][l] * s.Y2[j][k];
          H[i][j][k][l] = 0.5 * s.I1 * bracket - s.Y2[i][j] * kron(k, l) - kron(i, j) * s.Y2[k][l];
        }
  return H;
}

mat33 dgds_dp(const mat33& T, double Mpsi, double c) {
  mat33 Tc = T;
  for (int i = 0; i < 3; ++i) Tc[i][i] += c;
  const double I1 = Tc[0][0] + Tc[1][1] + Tc[2][2];
  // Equals 2q, so the first term of m is the gradient of q. It needs a nonzero deviator. The trace
  // of m is -Mpsi, which means dilation in the compression-positive sense.
  const double root = std::sqrt(12.0 * J2_of(Tc, I1));
  mat33 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = (3.0 * Tc[i][j] - I1 * kron(i, j)) / root - Mpsi / 3.0 * kron(i, j);
  return m;
}

mat3333 d2gds2_dp(const mat33& T, double c) {
  mat33 Tc = T;
  for (int i = 0; i < 3; ++i) Tc[i][i] += c;
  const double I1 = Tc[0][0] + Tc[1][1] + Tc[2][2];
  const double J2 = J2_of(Tc, I1);
  mat33 A{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = 3.0 * Tc[i][j] - I1 * kron(i, j);
  // Common denominator of both terms of the derivative. The Mpsi part of the gradient is constant
  // and drops out, which is why Mpsi is no argument here.
  const double den = std::pow(12.0 * J2, 1.5);
  mat3333 H{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double I4s = 0.5 * (kron(i, k) * kron(j, l) + kron(i, l) * kron(j, k));
          H[i][j][k][l] =
              (6.0 * J2 * (6.0 * I4s - 2.0 * kron(i, j) * kron(k, l)) - 2.0 * A[i][j] * A[k][l]) / den;
        }
  return H;
}

mat3333 dyadic_iljk(const mat33& P, const mat33& Q) {
  mat3333 D{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) D[i][j][k][l] = P[i][l] * Q[j][k];
  return D;
}

mat3333 dyadic_ikjl(const mat33& P, const mat33& Q) {
  mat3333 D{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) D[i][j][k][l] = P[i][k] * Q[j][l];
  return D;
}

mat3333 isoelastic(double E, double nu) {
  if (nu >= 0.5) report_error("error in IsoElastic: nu>=0.5");
  const double G = E / (2.0 + 2.0 * nu);
  // Written as a negation so that a NaN stiffness is reported too. E = 10000 and nu = 0.3 give G =
  // 3846, Kb = 8333 and lambda = 5769.
  if (!(G >= 1e-20)) report_error("error in IsoElastic: zero stiffness");
  const double Kb = E / (3.0 - 6.0 * nu);
  const double lambda = Kb - 2.0 * G / 3.0;
  mat3333 D{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          D[i][j][k][l] = lambda * kron(i, j) * kron(k, l) + G * (kron(i, k) * kron(j, l) + kron(i, l) * kron(j, k));
  return D;
}

// The stress whose shifted tensor is zero; without cohesion it is the origin.
mat33 return_to_apex(double c) {
  mat33 T{};
  for (int i = 0; i < 3; ++i) T[i][i] = -c;
  return T;
}

}  // namespace radide::mn
