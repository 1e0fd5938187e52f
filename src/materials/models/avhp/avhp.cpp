/*
 * Integrates a viscoplastic soil model over one strain increment, solving stress T and structure
 * tensor Omega together by Newton iteration. umat_avhp imports the caller's arrays into a working
 * state, splits the strain into equal sub-increments and iterates on each until both residuals
 * vanish. Every iteration fills the shared state and derivatives in a fixed order: stiffness, flow
 * rule, anelastic strain, residuals, linear system. Faults travel as text in a message that
 * umat_avhp tests between stages; most end in a report and a cutback request. The results reach
 * the caller's arrays after the last sub-increment and its tangent. avhp_start_state reuses the
 * import alone to derive the start values.
 */
#include "materials/models/avhp/avhp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "materials/models/avhp/avhp_report.h"
#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide::avhp {

namespace {

constexpr double tiny = 2.2250738585072014e-308;
constexpr double sqrt2 = std::numbers::sqrt2;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double sqrt6 = 2.449489742783178;
constexpr double sqrt54 = 7.348469228349534;

double delta(int i, int j) { return i == j ? 1.0 : 0.0; }
// Symmetric fourth-order identity: contracted with a tensor it returns the symmetric part. Entry
// 1111 is 1, while 1212 and 1221 are 0.5 each.
double isym(int i, int j, int k, int l) { return 0.5 * (delta(i, k) * delta(j, l) + delta(i, l) * delta(j, k)); }

mat33 scaled(const mat33& a, double f) {
  mat33 r = a;
  for (auto& row : r)
    for (double& x : row) x *= f;
  return r;
}
double norm(const mat33& a) { return scaled_frobenius_norm(a); }
double trace(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }
mat33 dev(const mat33& a) {
  mat33 r = a;
  const double t = trace(a) / 3.0;
  for (int i = 0; i < 3; ++i) r[i][i] -= t;
  return r;
}
bool any_nan(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}
// (A : X)_kl = A_ij X_ijkl, the first index pair of X.
mat33 contract_first(const mat33& a, const mat3333& x) {
  mat33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) r[k][l] += a[i][j] * x[i][j][k][l];
  return r;
}
// Y_ijkl = X_ijabkl b_ab (contraction of the third and fourth index).
mat3333 contract_middle(const mat333333& x, const mat33& b) {
  // With x a derivative of a fourth-order tensor by stress, this gives the derivative of (tensor :
  // b) at fixed b. Zero entries of b are skipped, which spares much of the six-fold loop for
  // diagonal tensors.
  mat3333 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
          if (b[a][c] != 0.0)
            for (int k = 0; k < 3; ++k)
              for (int l = 0; l < 3; ++l) r[i][j][k][l] += x[i][j][a][c][k][l] * b[a][c];
  return r;
}

}  // namespace

// Text is cut at 80 characters and padded with blanks. The buffer is blanked before the copy, so s
// must not point into it; append therefore joins its parts in a separate array first.
void message::set(std::string_view s) {
  std::memset(text, ' ', 80);
  std::memcpy(text, s.data(), std::min<std::size_t>(s.size(), 80));
  text[80] = '\0';
}
void message::append(std::string_view s) {
  const std::string_view v = view();
  char buf[81];
  std::memcpy(buf, v.data(), v.size());
  // view() has dropped the padding, so the new text follows the last visible character, and
  // whatever exceeds 80 characters in total is cut.
  const std::size_t n = std::min<std::size_t>(s.size(), 80 - v.size());
  std::memcpy(buf + v.size(), s.data(), n);
  set(std::string_view(buf, v.size() + n));
}
std::string_view message::view() const {
  return trim_right(std::string_view(text, std::strlen(text)));
}

material_constants read_constants(std::span<const double> props) {
  // Constants are counted from 1, and one that the deck leaves out reads as zero. For those that
  // must be positive, check_constants then reports it.
  auto p = [&](int i) { return i <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0; };
  material_constants m;
  m.epor0 = p(1);
  m.Cc = p(2);
  m.Cs = p(3);
  m.Iv = p(4);
  m.Dr = p(5);
  m.phic = p(6);
  m.C1 = p(7);
  m.C2 = p(8);
  m.C3 = p(9);
  m.Kwater = p(10);
  // Quantities derived from phic alone. With phic = 30 degrees, s = 0.5 gives a = 3.062, Mc = 1.2,
  // Me = 0.857 and I1I2I3c = 11.667. A zero angle divides by zero here and is refused afterwards
  // by check_constants.
  const double s = std::sin(m.phic);
  m.a = sqrt3 * (3.0 - s) / (2.0 * sqrt2 * s);
  m.a2 = m.a * m.a;
  m.Mc = 6.0 * s / (3.0 - s);
  m.Me = 6.0 * s / (3.0 + s);
  m.I1I2I3c = (9.0 - s * s) / (1.0 - s * s);
  return m;
}

std::string check_constants(const material_constants& m) {
  // The tests run through without stopping and each failure replaces the item, so with several bad
  // constants the message names the last one tested.
  const char* item = nullptr;
  if (m.epor0 < 0) item = ": epor0 <0";
  if (m.Cc <= 0 || m.Cc > 10) item = ": Cc out of range (0,10)";
  if (m.Cs <= 0 || m.Cs > 10) item = ": Cs out of range (0,10)";
  if (m.Iv <= 0 || m.Iv > 10) item = ": Iv out of range (0,10)";
  if (m.Dr < 0) item = ": Dr<0";
  // The limit is 1.57 in single precision, slightly above the double 1.57, so a deck value of 1.57
  // passes. Staying below pi/2 keeps the divisor 1 - s * s of I1I2I3c above zero.
  if (m.phic <= 0 || m.phic > 1.5700000524520874) item = ": phic out of range (0,1.57)";
  if (m.C1 < 0) item = ": C1 negative";
  if (m.C2 < 0) item = ": C2 negative";
  if (m.C3 < 0) item = ": C3 out of range";
  if (m.Kwater < 0) item = ": Kwater <0";
  return item ? std::string("error check_mate") + item : std::string();
}

void check_material(std::span<const double> props) {
  const std::string text = check_constants(read_constants(props));
  if (!text.empty()) report_error(text);
}

// Needs sv.trT set by the caller to the trace of T and nonzero, since it divides by its cube.
// Fills That, Fmn, L, LL and their stress derivatives, which the later stages of the iteration
// read.
void stiffness_and_derivatives(const mat33& T, state& sv, const material_constants& mat, derivatives& der) {
  const double t = trace(T);
  const mat33 That = std::abs(t) > tiny ? scaled(T, 1.0 / t) : mat33{};
  const mat33 Ts = dev(That);
  const double c = contract_33_33_r8(Ts, Ts);
  // For a nearly isotropic stress the angle is undefined and the quotient would be 0/0. The
  // default does no harm: with tanpsi near 0 the cosine drops out and Fmn tends to sqrt(2/2) = 1.
  double cos3 = 1.0;
  if (c > 1e-10) {
    const double x = 3.0 * sqrt6 * det3x3_r8(Ts) / std::pow(c, 1.5);
    cos3 = std::clamp(-x, -1.0, 1.0);
  }
  const double tanpsi = sqrt3 * norm(Ts);
  const double tan2 = tanpsi * tanpsi;
  sv.Fmn = std::sqrt(std::abs(tan2 / 8.0 + (2.0 - tan2) / (2.0 + sqrt2 * tanpsi * cos3))) - tanpsi / (2.0 * sqrt2);
  sv.That = That;
  const double trT = sv.trT, f2 = sv.Fmn * sv.Fmn;
  // Trace is negative in compression, so this factor is positive and the stiffness grows in
  // proportion to the mean pressure.
  const double fLL = -trT / (3.0 * mat.Cs);
  const double fd = mat.a2 / (trT * trT * trT);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          sv.L[i][j][k][l] = f2 * isym(i, j, k, l) + mat.a2 * That[i][j] * That[k][l];
          sv.LL[i][j][k][l] = fLL * sv.L[i][j][k][l];
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) {
              // Derivative of a2 * That * That by the quotient rule, with That = T / trT. Fmn is
              // held fixed in it.
              const double dl = fd * (trT * (isym(i, j, m, n) * T[k][l] + T[i][j] * isym(k, l, m, n)) -
                                      2.0 * T[i][j] * T[k][l] * delta(m, n));
              der.dLdT[i][j][k][l][m][n] = dl;
              // Product rule on LL = -trT * L / (3 Cs): the first term comes from the trace, the
              // second from L.
              der.dLLdT[i][j][k][l][m][n] = -(sv.L[i][j][k][l] * delta(m, n) + trT * dl) / (3.0 * mat.Cs);
            }
        }
}

void flowrule_and_derivatives(const mat33& T, state& sv, const material_constants& mat, derivatives& der,
                              message& msg) {
  const double trT = trace(T);
  // The trace of the inverse equals I2 / I3, so this is I1 * I2 / I3. It is 9 for an isotropic
  // stress and I1I2I3c at the critical state, hence Ymn runs from 0 to 1 between them: for I1I2I3c
  // = 11.667, a value of 10 gives 0.375.
  sv.I1I2I3 = trT * trace(matinv3x3_r8(T));
  sv.Ymn = (sv.I1I2I3 - 9.0) / (mat.I1I2I3c - 9.0);
  const mat33 Ts = dev(T);
  const double nTs = norm(Ts);
  double c = 0.0;
  // The deviator is scaled to unit norm first, so the result is a cosine. Triaxial compression,
  // with unit deviator (-2, 1, 1) / sqrt6, gives +1 and extension gives -1; clamping removes
  // round-off beyond these.
  if (nTs > 1e-12) c = std::clamp(-sqrt54 * det3x3_r8(scaled(Ts, 1.0 / nTs)), -1.0, 1.0);
  const double X = mat.I1I2I3c;
  double M;
  sv.cos3theta = c;
  // M is a root of a cubic in closed form, and the sign of c selects the branch. For X = 11.667, c
  // = 1 gives s = -0.115 and M = 1.2, which is Mc at 30 degrees; c = -1 gives s = 0.115 and M =
  // 0.857, which is Me.
  if (std::abs(c) >= 1e-7) {
    const double N = 27 * X - 27 - 9 * X * X + 18 * c * c * X * X + X * X * X - 2 * c * c * X * X * X;
    const double X3 = (X - 3) * (X - 3) * (X - 3);
    const double s = c > 0 ? N / X3 : -N / X3;
    const double phi0 = c > 0 ? std::numbers::pi / 3.0 : 0.0;
    M = ((3 * X - 9) / (c * X)) * (0.5 - std::cos(std::acos(s) / 3.0 + phi0));
  } else {
    // Limit of the closed form as c goes to zero, where that form would divide by c. For X =
    // 11.667 it gives 0.961, between Me and Mc.
    M = std::sqrt(3.0 * (X - 9.0) / (X - 3.0));
  }
  sv.Mcur = M;
  const double p = -trT / 3.0;
  const double OO = contract_33_33_r8(sv.Omega, sv.Omega);
  const double TO = contract_33_33_r8(T, sv.Omega);
  mat33 dFdT{};
  // M must lie between its extension and compression values; the margin of 1e-8 admits round-off
  // at the two ends, where the stress is exactly triaxial.
  if (M < mat.Me - 1e-8 || M > mat.Mc + 1e-8) {
    char buf[60];
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf, "error in get_dFdT :", 19);
    std::memcpy(buf + 40, " M is out of range ", 19);
    msg.set(std::string_view(buf, 59));
  } else {
    // The size of the surface through the current stress: F = 0 is linear in pBp and is solved for
    // it. With Omega = 0, M = 1.2, p = 100 and 1.5 Ts:Ts = 3600 this gives (3600 + 14400) / 144 =
    // 125; an isotropic stress gives pBp = p.
    sv.pBp = std::abs((1.5 * contract_33_33_r8(Ts, Ts) - 3.0 * M * p * TO + M * M * p * p) /
                      ((1.5 * OO - 1.0) * M * M * p));
    if (sv.pBp <= 0) msg.set("error in get_pBp: pBp <= 0");
    if (msg.ok()) {
      // Volumetric part of the gradient. For an isotropic stress with Omega = 0, where pBp = p, it
      // reduces to -M * M * p / 3, so the flow direction is compressive.
      const double k = M * TO + M * M * sv.pBp / 3.0 - 0.5 * M * M * sv.pBp * OO - (2.0 / 3.0) * M * M * p;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dFdT[i][j] = 3.0 * (Ts[i][j] - p * M * sv.Omega[i][j]) + k * delta(i, j);
    } else {
      msg.append("(via get_dFdT)");
    }
  }
  der.dFdT = dFdT;
  const double n = norm(dFdT);
  der.normdFdT = n;
  sv.mb = n > 1e-12 ? scaled(dFdT, 1.0 / n) : mat33{};
  // Second derivative at fixed M and pBp. The change of pBp with stress enters separately through
  // dmdpBp and dpBpdT when dmdT is assembled.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          der.d2FdTdT[i][j][k][l] = 3.0 * isym(i, j, k, l) + ((2.0 / 9.0) * M * M - 1.0) * delta(i, j) * delta(k, l) +
                                    M * (sv.Omega[i][j] * delta(k, l) + delta(i, j) * sv.Omega[k][l]);
  der.d2FdTdpBp = scaled(delta_3x3, M * M / 3.0 - 0.5 * M * M * OO);
  const double ps = -sv.trT / 3.0;
  const double TT = contract_33_33_r8(T, T);
  // Vanishes when Omega:Omega reaches 2/3, the same value at which the divisor of pBp is zero.
  const double D1 = 3.0 * M * M * (3.0 * OO - 2.0);
  if (std::abs(D1) < 1e-12) {
    msg.set("error in get_dpBpdT: Division by null.");
    return;
  }
  // Check with an isotropic stress and Omega = 0: the numerator reduces to 2 M * M on the
  // diagonal, and dividing by D1 = -6 M * M leaves -1/3, the derivative of p.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      der.dpBpdT[i][j] = (18.0 * M * sv.Omega[i][j] + (2.0 * M * M - 3.0 * TT / (ps * ps) - 9.0) * delta(i, j) -
                          (18.0 / ps) * T[i][j]) /
                         D1;
  // Derivative of a normalised tensor: the change of the gradient over its norm, less the part
  // along the gradient itself. Below 1e-12 the direction mb is zero and so are its derivatives.
  if (n >= 1e-12) {
    const double n3 = n * n * n;
    const double fp = contract_33_33_r8(dFdT, der.d2FdTdpBp);
    const mat33 fT = contract_first(dFdT, der.d2FdTdT);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) der.dmdpBp[i][j] = der.d2FdTdpBp[i][j] / n - dFdT[i][j] * fp / n3;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l)
            der.dmdT[i][j][k][l] = der.d2FdTdT[i][j][k][l] / n - dFdT[i][j] * fT[k][l] / n3 +
                                   der.dmdpBp[i][j] * der.dpBpdT[k][l];
  } else {
    der.dmdpBp = mat33{};
    der.dmdT = mat3333{};
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          der.d2FdTdO[i][j][k][l] = M * delta(i, j) * T[k][l] - M * M * sv.pBp * delta(i, j) * sv.Omega[k][l] +
                                    M * trT * isym(i, j, k, l);
  // Second divisor with the zero at Omega:Omega = 2/3. As with D1, the message must be set before
  // leaving, because the derivatives after this point are not filled.
  const double D2 = M * M * (2.0 - 3.0 * OO) * (2.0 - 3.0 * OO);
  if (std::abs(D2) < 1e-12) {
    msg.set("error in get_dpBpdO: Division by null.");
    return;
  }
  const double fO = 12.0 * M * M * ps - 36.0 * M * TO - 54.0 * ps + 18.0 * TT / ps;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      der.dpBpdO[i][j] = (fO * sv.Omega[i][j] + 6.0 * M * (3.0 * OO - 2.0) * T[i][j]) / D2;
  if (n < 1e-12) {
    der.dmdO = mat3333{};
    return;
  }
  const double n3 = n * n * n;
  const mat33 fOm = contract_first(dFdT, der.d2FdTdO);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          der.dmdO[i][j][k][l] =
              der.d2FdTdO[i][j][k][l] / n - dFdT[i][j] * fOm[k][l] / n3 + der.dmdpBp[i][j] * der.dpBpdO[k][l];
}

// Residual of an implicit step, T - T0 = LL : (depsb - AA * mb), with stiffness, direction and
// anelastic amount taken at the current iterate. It needs the results of the three stages before
// it in the iteration.
void errors_in_stress(const mat33& T, const mat33& T0, state& sv, derivatives& der, const mat33& depsb) {
  const mat33 Ld = contract_3333_33_r8(sv.LL, depsb);
  const mat33 Lm = contract_3333_33_r8(sv.LL, sv.mb);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sv.rT[i][j] = T[i][j] - T0[i][j] - Ld[i][j] + sv.AA * Lm[i][j];
  mat33 w = depsb;  // dLL/dT : (depsb - AA mb)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) w[i][j] -= sv.AA * sv.mb[i][j];
  // The stiffness depends on T too, so its derivative acts on the elastic part of the strain.
  // Leaving this term out would change the Newton steps but not the stress at which the residual
  // vanishes.
  const mat3333 H = contract_middle(der.dLLdT, w);
  mat3333 X{};  // AA dmdT + mb (x) dAAdT, and the same for Omega
  mat3333 Y{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          X[i][j][k][l] = sv.AA * der.dmdT[i][j][k][l] + sv.mb[i][j] * der.dAAdT[k][l];
          Y[i][j][k][l] = sv.AA * der.dmdO[i][j][k][l] + sv.mb[i][j] * der.dAAdO[k][l];
        }
  const mat3333 LX = contract_3333_3333_r8(sv.LL, X);
  der.drTdO = contract_3333_3333_r8(sv.LL, Y);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) der.drTdT[i][j][k][l] = isym(i, j, k, l) - H[i][j][k][l] + LX[i][j][k][l];
}

// Implicit residual for Omega against its value at the start of the sub-increment. Any message
// already set, by this function or before it, makes it return without filling rO and its
// derivatives, so the caller must test the message before using them.
void errors_in_omega(const mat33& T, state& sv, const state& sv0, const material_constants& mat, const mat33& depsb,
                     derivatives& der, message& msg) {
  if (sv.trT >= 0) msg.set("error in get_rO: trT >= 0");
  if (any_nan(&T[0][0], 9)) msg.set("error in get_rO: T with NaNs");
  if (!msg.ok()) return;
  const double t = trace(T);
  const mat33 That = std::abs(t) > tiny ? scaled(T, 1.0 / t) : mat33{};
  const mat33 Ts = dev(That);
  // Both brackets use the negated trace, so Omega evolves only while the strain increment and the
  // flow direction are both compressive; otherwise f is zero and the residual keeps Omega at its
  // old value.
  const double f = std::pow(sv.OCR, -1.0 / mat.Iv) * macaulay_r8(-trace(depsb)) * mat.C2 * macaulay_r8(-trace(sv.mb));
  mat33 B{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Omega comes to rest where B vanishes, at -(3 C3 / M) times the deviator of T / trT.
      // import_state uses the same relation, with Mc, to choose the start value.
      B[i][j] = (sv.Mcur / 3.0) * sv.Omega[i][j] + mat.C3 * Ts[i][j];
      sv.rO[i][j] = f * B[i][j] + (sv.Omega[i][j] - sv0.Omega[i][j]);
    }
  const double trT = sv.trT;
  const double g = 1.0 / (mat.Iv * sv.OCR);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double I = isym(i, j, k, l);
          // Carries the change of T / trT and, through g, of the OCR power in f. The Macaulay
          // factors and Mcur are held fixed.
          der.drOdT[i][j][k][l] =
              f * (mat.C3 * (trT * I - T[i][j] * delta(k, l)) / (trT * trT) - B[i][j] * der.dOCRdT[k][l] * g);
          der.drOdO[i][j][k][l] = I + f * ((sv.Mcur / 3.0) * I - B[i][j] * der.dOCRdO[k][l] * g);
        }
}

// Writes the Newton system J u = -r in Voigt form, stress in the first ntens rows and columns and
// Omega in the next. Four components give an 8 by 8 system and six give 12 by 12; the unused rest
// stays zero.
void linear_system(const state& sv, const derivatives& der, vector12& rhs, matrix12& a, int ntens) {
  const voigt6 r1 = stress_tensor_to_voigt_r8(sv.rT, ntens), r2 = stress_tensor_to_voigt_r8(sv.rO, ntens);
  rhs = vector12{};
  a = matrix12{};
  for (int i = 0; i < ntens; ++i) {
    rhs[i] = -r1[i];
    rhs[ntens + i] = -r2[i];
  }
  const mat3333* blocks[4] = {&der.drTdT, &der.drTdO, &der.drOdT, &der.drOdO};
  for (int b = 0; b < 4; ++b) {
    const mat66 v = stiffness_tensor_to_voigt_r8(*blocks[b], ntens);
    // Blocks 0 and 1 form the stress rows and blocks 2 and 3 the Omega rows; even blocks hold
    // derivatives by T, odd ones by Omega.
    const int r0 = b < 2 ? 0 : ntens, c0 = b % 2 == 0 ? 0 : ntens;
    for (int i = 0; i < ntens; ++i)
      for (int j = 0; j < ntens; ++j) a[r0 + i][c0 + j] = v[i][j];
  }
}

// Gaussian elimination with row pivoting on scaled rows. On failure it returns false and leaves x
// as it was.
bool lu_solve(const matrix12& a0, const vector12& b, vector12& x, int n) {
  matrix12 A = a0;
  vector12 vv{};
  std::array<int, 12> indx{};
  // One over the largest entry of each row, so that pivots are compared relative to their own row:
  // stress rows and Omega rows can differ by orders of magnitude. A row of zeros is singular at
  // once.
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::abs(A[i][j]));
    if (big == 0.0) return false;
    vv[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    int imax = j;
    double big = -1.0;
    for (int i = j; i < n; ++i) {
      const double t = vv[i] * std::abs(A[i][j]);
      if (t > big) {
        big = t;
        imax = i;
      }
    }
    // Saved before the swap, which overwrites vv[imax], because the pivot test below needs the
    // scale of the row that moves into place.
    const double pivot_scale = vv[imax];
    if (imax != j) {
      std::swap(A[imax], A[j]);
      vv[imax] = vv[j];
      vv[j] = pivot_scale;
    }
    indx[j] = imax;
    // Written as a negated comparison so that a NaN pivot is also treated as singular.
    if (!(std::abs(A[j][j]) * pivot_scale >= 1e-14)) return false;
    for (int i = j + 1; i < n; ++i) {
      A[i][j] /= A[j][j];
      for (int k = j + 1; k < n; ++k) A[i][k] -= A[i][j] * A[j][k];
    }
  }
  vector12 y = b;
  // Marks the first nonzero right-hand entry; until it is met the inner sum would add zeros and is
  // skipped. The row swaps are replayed on y in the order in which they were made.
  int ii = -1;
  for (int i = 0; i < n; ++i) {
    const int l = indx[i];
    double s = y[l];
    y[l] = y[i];
    if (ii >= 0)
      for (int k = ii; k < i; ++k) s -= A[i][k] * y[k];
    else if (s != 0.0)
      ii = i;
    y[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < n; ++k) s -= A[i][k] * y[k];
    y[i] = s / A[i][i];
  }
  x = y;
  return true;
}

// Turns the caller's arrays into the working state. The start values of Omega, and with them pBp
// and OCR, are derived only in the first increment of the first step when no structure tensor was
// given.
void import_state(const call_args& a, std::span<const double> statev, const voigt6& stress, const voigt6& dstran,
                  mat33& D, mat33& T, state& sv, const material_constants& mat) {
  const int ntens = a.ntens;
  sv.epor = statev[0];
  // The pressure follows from the void ratio by a power law: with epor0 = 1, epor = 0.9 and Cc =
  // 0.1 it is pref * (2 / 1.9)^10 = 1.67 pref.
  sv.pB = mat.pref * std::pow((1.0 + mat.epor0) / (1.0 + sv.epor), 1.0 / mat.Cc);
  sv.Omega = stress_voigt_to_tensor_r8(statev.subspan(1, static_cast<std::size_t>(ntens)), ntens);
  sv.uwater = statev[30 - 1];
  T = stress_voigt_to_tensor_r8(stress, ntens);
  // Stress is tension-positive and water pressure compression-positive, so adding it yields the
  // effective stress. export_state subtracts the new pressure again.
  for (int i = 0; i < 3; ++i) T[i][i] += sv.uwater;
  D = strain_voigt_to_tensor_r8(dstran, ntens);
  // D is a strain rate when time advances and the plain strain increment otherwise; later uses
  // must tell the two apart.
  if (a.dtime > 1e-40) D = scaled(D, 1.0 / a.dtime);
  if (!(norm(sv.Omega) < 1e-6 && a.kinc == 1 && a.kstep == 1)) return;
  const double p = -trace(T) / 3.0;
  const double Mc = mat.Mc, Me = mat.Me;
  mat33 A{};
  double M = Mc;
  if (ntens == 6 || ntens == 4) {
    // The vertical axis is component 33 in three dimensions and 22 in two. K is the ratio of
    // lateral to vertical stress, or zero where the vertical stress vanishes.
    const int v = ntens == 6 ? 2 : 1, o = ntens == 6 ? 1 : 2;
    const double K = std::abs(stress[v]) > 1e-12 ? stress[0] / stress[v] : 0.0;
    for (int i = 0; i < 3; ++i) A[i][i] = i == v ? -1.0 : -K;
    // A lateral stress more compressive than the vertical one means extension, so the smaller
    // slope Me applies. For K above 1 the reference state becomes isotropic and the start Omega is
    // zero.
    if (T[o][o] < T[v][v]) M = Me;
    if (K > 1.0) A = scaled(delta_3x3, -1.0);
  }
  const double trA = trace(A);
  const mat33 B = std::abs(trA) > tiny ? scaled(A, 1.0 / trA) : mat33{};
  sv.Omega = scaled(dev(B), -(3.0 * mat.C3 / Mc));
  const mat33 Ts = dev(T);
  sv.pBp = -(1.5 * contract_33_33_r8(Ts, Ts) - 3.0 * M * p * contract_33_33_r8(Ts, sv.Omega) + M * M * p * p) /
           (M * M * p * (1.5 * contract_33_33_r8(sv.Omega, sv.Omega) - 1.0));
  sv.OCR = sv.pB / sv.pBp;
  // A given start OCR overrides the void ratio: pB is set from it and the power law is inverted so
  // that epor agrees with pB. sv.OCR still holds the earlier ratio here; anelastic_and_derivatives
  // recomputes it.
  if (statev[16 - 1] > 0) {
    sv.pB = sv.pBp * statev[16 - 1];
    sv.epor = (1.0 + mat.epor0) * std::pow(mat.pref / sv.pB, mat.Cc) - 1.0;
  }
}

void anelastic_and_derivatives(state& sv, derivatives& der, const material_constants& mat, double norm_depsb,
                               double dtsubi, message& msg) {
  if (sv.pBp < 1e-12) {
    msg.set("error in anelastic_and_derivatives: pBp = 0.");
    return;
  }
  // The state pB / pBp governs the creep rate through the power -1 / Iv: with Iv = 0.05, an OCR of
  // 1.1 leaves 1.1^-20, about 15 percent of the rate at OCR 1.
  sv.OCR = sv.pB / sv.pBp;
  const double r = sv.pB / (sv.pBp * sv.pBp);
  der.dOCRdT = scaled(der.dpBpdT, -r);
  der.dOCRdO = scaled(der.dpBpdO, -r);
  const double v = mat.Dr * dtsubi * std::pow(sv.OCR, -1.0 / mat.Iv);
  sv.AA = mat.C1 * norm_depsb + v;
  const double f = (mat.Dr / mat.Iv) * std::pow(sv.OCR, -1.0 / mat.Iv - 1.0) * dtsubi;
  // The part of AA proportional to the strain norm does not depend on stress or Omega, so only the
  // viscous part has derivatives. Both vanish with a zero time increment.
  der.dAAdT = scaled(der.dOCRdT, -f);
  der.dAAdO = scaled(der.dOCRdO, -f);
  sv.AAhypo = mat.C1 * norm_depsb;
  sv.AAvisc = v;
}

int number_of_subincrements(const mat33& deps) {
  // Aims at strain pieces of norm 1e-4, rounded down: a norm of 3.7e-4 gives 3 pieces. NaN and
  // excessive values return 0 before the cast, whose result would be undefined for them; the
  // caller treats 0 as a fault.
  const double n = norm(deps) / 1e-4;
  if (std::isnan(n) || n >= max_subincrements + 1.0) return 0;
  return n < 1.0 ? 1 : static_cast<int>(n);
}

namespace {

// Working state -> the caller's arrays. dstrain: the strain increment (D dtime, or D itself for a
// vanishing time increment).
void export_state(const material_constants& mat, const call_args& a, const mat33& D, const mat33& deps,
                  const mat33& T, const state& sv, double dtsubi, mat66& ddsdde, std::span<double> statev,
                  voigt6& stress) {
  const int ntens = a.ntens;
  auto at = [&](int k) -> double& { return statev[static_cast<std::size_t>(k - 1)]; };
  const voigt6 s = stress_tensor_to_voigt_r8(T, ntens);
  for (int i = 0; i < ntens; ++i) stress[i] = s[i];
  ddsdde = stiffness_tensor_to_voigt_r8(sv.ddTddE, ntens);
  // Compression has a negative trace and raises the water pressure: Kwater = 1e6 and a trace of
  // -1e-5 add 10. The pressure is linear in strain, so its share of the tangent is Kwater in the
  // normal block.
  const double u = sv.uwater - mat.Kwater * trace(deps);
  at(30) = u;
  for (int i = 0; i < 3; ++i) {
    stress[i] -= u;
    for (int j = 0; j < 3; ++j) ddsdde[i][j] += mat.Kwater;
  }
  at(1) = sv.epor;
  const voigt6 o = stress_tensor_to_voigt_r8(sv.Omega, ntens), m = stress_tensor_to_voigt_r8(sv.mb, ntens);
  for (int i = 0; i < ntens; ++i) {
    at(2 + i) = o[i];
    at(17 + i) = m[i];
  }
  at(8) = 0.0;
  at(9) = sv.Mcur;
  at(10) = 0.0;
  at(12) = sv.Ymn;
  at(16) = sv.OCR;
  at(13) = norm(sv.rT);
  at(14) = norm(sv.rO);
  at(15) = sv.pBp;
  at(23) = sv.AA;
  at(24) = sv.AAvisc;
  at(25) = sv.AAhypo;
  at(26) = sv.pB;
  at(27) = sv.cos3theta;
  const double nD = norm(D);
  // The ratios below divide by the strain norm and the sub-increment time; without strain or
  // without time they are set to zero instead.
  if (std::abs(nD * a.dtime) >= 1e-8) {
    at(28) = (sv.AAvisc + sv.AAhypo) / (nD * dtsubi);
    // Equals 2 for isotropic compression, 1 for strain without volume change and 0 for isotropic
    // expansion.
    at(29) = 1.0 - trace(D) / (sqrt3 * nD);
  } else {
    at(28) = 0.0;
    at(29) = 0.0;
  }
  // Reads positions 28 and 29, so it must come after they are set; position 35 in turn reads 34
  // and 31.
  at(31) = at(28) * sv.Ymn * at(29);
  at(32) = norm(dev(D));
  at(33) = sv.I1I2I3;
  at(34) = nD > 1e-12 ? contract_33_33_r8(sv.mb, scaled(D, 1.0 / nD)) : 0.0;
  at(35) = 0.5 * (1.0 + at(34)) * at(31);
}

// Tangent dT/deps of the last sub-increment: J^-1 : K with K the negative strain derivative and J
// the stress derivative of the stress residual (Omega fixed); K alone when J cannot be inverted.
void tangent(const material_constants& mat, state& sv, const derivatives& der, const mat33& depsb, double dtsubi,
             message& msg) {
  const double q = std::pow(sv.OCR, -1.0 / mat.Iv);
  const double ne = norm(depsb);
  const mat33 Lm = contract_3333_33_r8(sv.LL, sv.mb);
  const mat33 dir = ne > 1e-12 ? scaled(depsb, 1.0 / ne) : depsb;
  const mat3333 G1 = contract_3333_3333_r8(sv.LL, der.dmdT);
  const mat3333 G2 = contract_middle(der.dLLdT, sv.mb);
  const mat3333 H = contract_middle(der.dLLdT, depsb);
  mat3333 K{}, J{};
  const double fv = mat.Dr * dtsubi;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          // Strain acts in three ways: through the stiffness, through the strain norm in AA, and
          // through the volume change that raises pB and hence the viscous part. The last does not
          // appear in the Newton matrix, because pB is fixed during the iterations.
          K[i][j][k][l] = sv.LL[i][j][k][l] - mat.C1 * Lm[i][j] * dir[k][l] -
                          fv * (q / (mat.Iv * mat.Cc)) * Lm[i][j] * delta(k, l);
          const double G = G1[i][j][k][l] + G2[i][j][k][l];
          const double dvis = q * (G - Lm[i][j] * der.dOCRdT[k][l] / (mat.Iv * sv.OCR));
          J[i][j][k][l] = isym(i, j, k, l) - H[i][j][k][l] + mat.C1 * ne * G + fv * dvis;
        }
  int flag = 0;
  const mat3333 Jinv = matinv_symm_3333_r8(J, flag);
  sv.ddTddE = flag == 1 ? contract_3333_3333_r8(Jinv, K) : K;
  if (any_nan(&sv.ddTddE[0][0][0][0], 81)) msg.set("error in get_ddTddE: NAN in ddTddE");
}

void check_state(const material_constants& mat, const state& sv, const mat33& T, message& msg, std::string_view stage) {
  char prefix[40];
  std::memset(prefix, ' ', 40);
  std::string_view head = "error check_state";
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char ch : s)
      if (n < 40) prefix[n++] = ch;
  };
  put(head);
  put(trim_right(stage));
  put(": ");
  // As in check_constants, a later failing test replaces the item, so a nonpositive pB is reported
  // in preference to the others.
  const char* item = nullptr;
  if (sv.trT > mat.tension_begin) item = "trT > tension_begin. ";
  if (any_nan(&T[0][0], 9)) item = " NaNs in T ";
  if (sv.epor <= 0) item = "   epor < 0 ";
  if (sv.pB <= 0) item = " pB  < 0 ";
  if (!item) return;
  char buf[80];
  // The prefix fills 40 columns and the item starts at column 40, the layout set_with_prefix uses
  // too.
  std::memcpy(buf, prefix, 40);
  const std::size_t m = std::min<std::size_t>(std::strlen(item), 40);
  std::memcpy(buf + 40, item, m);
  msg.set(std::string_view(buf, 40 + m));
}

void set_with_prefix(message& msg, std::string_view prefix, std::string_view item) {
  char buf[80];
  std::memset(buf, ' ', 40);
  std::memcpy(buf, prefix.data(), std::min<std::size_t>(prefix.size(), 40));
  const std::size_t m = std::min<std::size_t>(item.size(), 40);
  std::memcpy(buf + 40, item.data(), m);
  msg.set(std::string_view(buf, 40 + m));
}

}  // namespace

// The caller must clear cutback beforehand, since it is set to true on a fault but not reset here.
// Stress, state variables and tangent are written by export_state at the very end, so this routine
// returns from a fault without having changed them.
void umat_avhp(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
               std::span<const double> props, const call_args& a, bool& cutback) {
  const int ntens = a.ntens, N = 2 * ntens;
  // The working variables below are references into this record, so a report written at any exit
  // shows the values reached by then.
  report_data w;
  w.args = &a;
  w.stress = &stress;
  w.dstran = &dstran;
  w.statev = statev;
  w.ddsdde = &ddsdde;
  message& msg = w.msg;
  state& sv = w.sv;
  derivatives& der = w.der;
  material_constants& mat = w.mat;
  mat33& T = w.T;
  // A fault: the error file, then the caller halves the increment.
  auto fail = [&]() {
    write_report(w);
    cutback = true;
  };

  // A NaN already present in the input goes to report_error rather than to a cutback, since a
  // smaller increment would start from the same values.
  if (any_nan(statev.data(), static_cast<int>(statev.size())) || any_nan(stress.data(), ntens) ||
      any_nan(dstran.data(), ntens)) {
    msg.set("check_input error:  NAN in the input");
    write_report(w);
    report_error("Errors in Umat, see the report file (" + std::string(msg.view()) + ")");
  }
  mat = read_constants(props);
  if (a.kstep * a.kinc < 2) {
    const std::string text = check_constants(mat);
    if (!text.empty()) {
      msg.set(text);
      write_report(w);
      report_error(text);
    }
  }
  mat33 D{};
  import_state(a, statev, stress, dstran, D, T, sv, mat);
  sv.trT = trace(T);
  check_state(mat, sv, T, msg, " after import. ");
  if (!msg.ok()) return fail();

  // Sub-increments: the strain increment and, without a time increment, no viscous terms.
  const bool timed = a.dtime > 1e-40;
  const mat33 deps = timed ? scaled(D, a.dtime) : D;
  int& nsub = w.nsub;
  nsub = number_of_subincrements(deps);
  if (nsub == 0) {
    msg.set("error in umat_avhp: strain increment too large for the sub-increments");
    return fail();
  }
  double& dtsubi = w.dtsubi;
  // A zero sub-increment time removes the viscous terms from AA, its derivatives and the tangent.
  dtsubi = timed ? a.dtime / nsub : 0.0;
  mat33& depsb = w.depsb;
  depsb = scaled(deps, 1.0 / nsub);
  const double ndepsb = norm(depsb);
  vector12& rhs = w.rhs;
  matrix12& amatrix = w.amatrix;
  vector12 u{};
  // Keeps the mean stress away from zero, where the stiffness vanishes and the divisions by trT
  // fail: a mean of -1.5 becomes -3.5. The shift stays in T and so reaches the returned stress.
  auto shift = [&] {
    if (trace(T) / 3.0 >= -2.0)
      for (int i = 0; i < 3; ++i) T[i][i] -= 2.0;
  };
  for (w.isubi = 1; w.isubi <= nsub; ++w.isubi) {
    // Done before T0 is copied, so this shift is part of the start stress and does not appear in
    // the residual as an effect of strain.
    shift();
    const state sv0 = sv;
    const mat33 T0 = T;
    // Void ratio and pB depend on strain alone, so they are updated once here and stay fixed while
    // iterating. With epor = 0.8, a trace of -1e-4 gives 0.79982.
    sv.epor += (1.0 + sv.epor) * trace(depsb);
    sv.pB = mat.pref * std::pow((1.0 + mat.epor0) / (1.0 + sv.epor), 1.0 / mat.Cc);
    if (std::isnan(sv.pB)) {
      msg.set("sv%pB==NAN");
      return fail();
    }
    bool converged = false;
    for (w.iiter = 1; w.iiter <= max_iterations; ++w.iiter) {
      shift();
      // Must be renewed after the shift and before the stages below, which read sv.trT instead of
      // computing it from T.
      sv.trT = trace(T);
      sv.p = -sv.trT / 3.0;
      stiffness_and_derivatives(T, sv, mat, der);
      flowrule_and_derivatives(T, sv, mat, der, msg);
      if (!msg.ok()) return fail();
      anelastic_and_derivatives(sv, der, mat, ndepsb, dtsubi, msg);
      if (!msg.ok()) return fail();
      errors_in_stress(T, T0, sv, der, depsb);
      errors_in_omega(T, sv, sv0, mat, depsb, der, msg);
      if (any_nan(&sv.rT[0][0], 9)) set_with_prefix(msg, "error in check_RMI :", "  NaNs in rT ");
      if (any_nan(&der.drTdT[0][0][0][0], 81)) set_with_prefix(msg, "error in check_RMI :", "  NaNs in drTdT");
      if (any_nan(&der.drTdO[0][0][0][0], 81)) set_with_prefix(msg, "error in check_RMI :", " NaNs in drTdO");
      if (!msg.ok()) return fail();
      linear_system(sv, der, rhs, amatrix, ntens);
      if (any_nan(rhs.data(), N)) set_with_prefix(msg, "error incheck_LinSys :", " NaNs in rhs ");
      for (int i = 0; i < N; ++i)
        if (any_nan(amatrix[i].data(), N)) set_with_prefix(msg, "error incheck_LinSys :", " NaNs in amatrix ");
      if (!msg.ok()) return fail();
      if (!lu_solve(amatrix, rhs, u, N)) {
        msg.set("singular matrix in ludcmp");
        return fail();
      }
      // A shear column of the matrix stands for both kl and lk, so the solved shear entries are
      // doubled like engineering shear strains. Hence the strain conversion is applied to these
      // corrections, although they are a stress and Omega.
      sv.cT = strain_voigt_to_tensor_r8(std::span<const double>(u.data(), static_cast<std::size_t>(ntens)), ntens);
      sv.cO = strain_voigt_to_tensor_r8(std::span<const double>(u.data() + ntens, static_cast<std::size_t>(ntens)),
                                         ntens);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          T[i][j] += sv.cT[i][j];
          sv.Omega[i][j] += sv.cO[i][j];
        }
      // The residuals belong to the values before the correction just added, so an accepted result
      // is one Newton step beyond the tested one.
      if (norm(sv.rT) < 1e-8 && norm(sv.rO) < 1e-8) {
        converged = true;
        break;
      }
    }
    if (!converged) {
      // The loop leaves the counter one too high; it is set back so that the report shows the
      // number of iterations made.
      w.iiter = max_iterations;
      msg.set("error in umat_avhp: no convergence in 15 iterations");
      return fail();
    }
    check_state(mat, sv, T, msg, " after subinc. ");
    if (!msg.ok()) return fail();
  }
  tangent(mat, sv, der, depsb, dtsubi, msg);
  if (!msg.ok()) return fail();
  export_state(mat, a, D, deps, T, sv, dtsubi, ddsdde, statev, stress);
}

// Leaves statev untouched when it is too short or already holds a structure tensor. Otherwise it
// writes the derived values to the same positions that export_state uses.
void avhp_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props, int ntens) {
  if (statev.size() < static_cast<std::size_t>(min_state_variables)) return;
  const material_constants mat = read_constants(props);
  state sv;
  sv.Omega = stress_voigt_to_tensor_r8(std::span<const double>(statev).subspan(1, static_cast<std::size_t>(ntens)), ntens);
  if (!(norm(sv.Omega) < 1e-6)) return;  // a given structure tensor: nothing is derived
  call_args a;
  a.ntens = ntens;
  a.nstatv = static_cast<int>(statev.size());
  // Posing as the first increment of the first step is what makes import_state derive the start
  // values; the strain handed over is zero.
  a.kstep = a.kinc = 1;
  mat33 D{}, T{};
  import_state(a, statev, stress, voigt6{}, D, T, sv, mat);
  auto at = [&](int k) -> double& { return statev[static_cast<std::size_t>(k - 1)]; };
  at(1) = sv.epor;
  const voigt6 o = stress_tensor_to_voigt_r8(sv.Omega, ntens);
  for (int i = 0; i < ntens; ++i) at(2 + i) = o[i];
  at(15) = sv.pBp;
  // OCR of the start pB (the one of the start OCR when given), as the first evaluation takes it.
  at(16) = sv.pBp < 1e-12 ? sv.OCR : sv.pB / sv.pBp;
  at(26) = sv.pB;
}

}  // namespace radide::avhp
