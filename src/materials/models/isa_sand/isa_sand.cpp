/*
 * Advances stress, state and tangent of one sand point over a strain increment by explicit
 * substeps. umat_isa unpacks the arrays, calls integrate and packs the results only after it
 * succeeds. Each substep forms the elastic stiffness and calls is; if that reports a plastic step,
 * charstresssurf, flowrule and jacobi follow in this order, because each reads what the earlier
 * ones left in the context. The context also carries values such as nbb from one substep to the
 * next, so it must be fresh for each call. A helper that fails leaves its text in ctx.failure and
 * returns false, which ends the increment.
 */
#include "materials/models/isa_sand/isa_sand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "math/double_contraction.h"
#include "math/voigt.h"
#include "tools/fformat.h"

namespace radide::isa_sand {

namespace {

constexpr mat33 delta{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr double sqrt23 = 0.816496580927726;    // sqrt(2/3)
constexpr double sqrt3 = 1.7320508075688772;
constexpr double sqrt6 = 2.449489742783178;
constexpr double p_floor = 0.001;               // smallest mean stress kept between substeps
// Returned in place of 30 degrees when rounding pushes the sine in lode_degrees beyond 1 in size.
constexpr double lode_bound = 29.999999999999996;

// Returns a + f b; callers pass f = -1 for a difference.
mat33 add(const mat33& a, const mat33& b, double f = 1.0) {
  mat33 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i][j] + f * b[i][j];
  return c;
}
mat33 scale(const mat33& a, double f) {
  mat33 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = f * a[i][j];
  return c;
}
double tr(const mat33& a) { return a[0][0] + a[1][1] + a[2][2]; }
double norm(const mat33& a) { return std::sqrt(contract_33_33_r8(a, a)); }
mat33 dev(const mat33& a) { return add(a, delta, -tr(a) / 3.0); }
// The zero tensor instead of 0/0 lets callers recognise a missing direction by its zero norm, as
// charstresssurf does for nbb.
mat33 unit(const mat33& a) {
  const double n = norm(a);
  return n == 0.0 ? mat33{} : scale(a, 1.0 / n);
}
// The argument order matters: std::max returns its first argument when the comparison fails, so a
// NaN in x passes through. The check of ctx.fz in charstresssurf relies on this; with the
// arguments swapped a NaN would turn into 0.
double mac(double x) { return std::max(x, 0.0); }
bool has_nan(const mat33& a) {
  for (const auto& row : a)
    for (double v : row)
      if (std::isnan(v)) return true;
  return false;
}
// tr(a.a.a)
double tr_cube(const mat33& a) {
  double t = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t += a[i][j] * a[j][k] * a[k][i];
  return t;
}
double pow15(double x) { return x * std::sqrt(x); }

// A list-directed line: the label and the nine components (column-major).
void append_tensor(std::string& out, const char* label, const mat33& a) {
  out += ' ';
  out += label;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) out += ' ' + ff::list(a[i][j]);
  out += '\n';
}
void append_value(std::string& out, const char* label, double v) {
  out += ' ';
  out += label;
  out += ' ' + ff::list(v) + '\n';
}
// Writes 81 values with the first index running fastest, the column-major order append_tensor
// uses.
void append_tensor4(std::string& out, const char* label, const mat3333& a) {
  out += ' ';
  out += label;
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) out += ' ' + ff::list(a[i][j][k][l]);
  out += '\n';
}

}  // namespace

// Constants are addressed from 1, and those beyond the end of props read as 0. With 21 values Kw
// is 0, for example, and umat_isa then runs without pore pressure.
materialconstants read_constants(std::span<const double> props) {
  auto p = [&](int i) { return i <= static_cast<int>(props.size()) ? props[static_cast<std::size_t>(i - 1)] : 0.0; };
  materialconstants m;
  m.ak = p(1), m.nk = p(2), m.mk = p(3), m.ei0 = p(4), m.csl_a = p(5), m.csl_b = p(6), m.ec0 = p(7), m.nu = p(8);
  m.Mc = p(9), m.ke = p(10), m.yr = p(11), m.R = p(12), m.mR = p(13), m.betah = p(14), m.cfl = p(15);
  m.cz = p(16), m.cx = p(17), m.zmax = p(18), m.epsz = p(19), m.cacc = p(20), m.zr = p(21), m.Kw = p(22);
  return m;
}

// Needs n_k different from 1, as 1 - n_k is a divisor. With m_k below 1, a load large enough to
// make the base of the outer power negative generally gives NaN.
double compression_curve_void_ratio(const materialconstants& mat, double e_start, double p) {
  // The curve integrates de / e^m_k = -a_k p^-n_k dp from the void ratio e_start at p = 0:
  // e^(1 - m_k) = e_start^(1 - m_k) - (1 - m_k) a_k p^(1 - n_k) / (1 - n_k). At m_k = 1 (and within
  // rounding of it, where the power form loses its digits) its limit, the logarithmic form
  // e = e_start exp(-a_k p^(1 - n_k) / (1 - n_k)).
  const double load = mat.ak * std::pow(p, 1.0 - mat.nk) / (1.0 - mat.nk);
  const double m = 1.0 - mat.mk;
  // Example: a_k = 0.01, n_k = 0.5 and p = 100 give load = 0.01 * 10 / 0.5 = 0.2, so at m_k = 1 a
  // start value of 1 falls to exp(-0.2) = 0.819.
  if (std::abs(m) < 1e-9) return e_start * std::exp(-load);
  return std::pow(std::pow(e_start, m) - m * load, 1.0 / m);
}

void getthetae(mat33& T, double& gth, double& gthr, double c, const mat33& rbiso) {
  T = dev(T);
  const double tt = contract_33_33_r8(T, T);
  // y is the sine of three times the Lode angle, within -1 and 1 up to rounding. A deviator
  // diag(-2, 1, 1) has tr(T.T.T) = -6 and T:T = 6, so y = 1 and gth = 2c / 2c = 1; with all signs
  // reversed y = -1 and gth = c.
  const double y = tt == 0.0 ? 0.0 : -sqrt6 * tr_cube(T) / pow15(tt);
  gth = 2.0 * c / ((1.0 + c) - y * (1.0 - c));
  gth = std::max(std::min(gth, 1.0), c);
  // At |rbiso| = 0 the shape is a circle with gthr = 1, and the Lode dependence grows with the
  // stress ratio: gth = 0.8 and |rbiso| = 0.5 give 1 - 0.2 * 0.5 / 0.8 = 0.875. The floor c also
  // serves a zero deviator, which has no Lode angle.
  gthr = std::min(1.0 + (gth - 1.0) * norm(rbiso) / gth, 1.0);
  if (gthr < c || norm(T) == 0.0) gthr = c;
}

bool charstresssurf(const statevariables& sv, const materialconstants& mat, const mat33& r, const mat33& rbiso,
                    const mat33& eps, double zlim, context& ctx) {
  const double p0 = ctx.p0;
  // ctx.nbb is still the direction of the last plastic substep here, and zero on the first one of
  // a call. In that case zn and fz are 0 and wact is 1 / (1 + exp(1)) = 0.269.
  const double zn = contract_33_33_r8(sv.zb, ctx.nbb);
  // zlim is 0 as long as no strain has accumulated; the test avoids 0/0.
  ctx.fz = zlim == 0.0 ? 0.0 : mac(zn) / zlim;
  ctx.wact = 1.0 / (1.0 + std::exp(-(contract_33_33_r8(dev(eps), ctx.nbb) - mat.epsz) / mat.epsz));
  double fref = 1.0;
  // fref shifts both reference void ratios for states denser than ec0. With e = 0.6 and ec0 = 0.8,
  // q is 0.75, and fref lies between 0.75 and 1 for a nonnegative exponent factor; looser states
  // keep 1.
  if (sv.e < mat.ec0) {
    const double q = sv.e / mat.ec0;
    fref = q + (1.0 - q) * std::exp(-(mac(zn) + mat.cx) * (1.0 - ctx.wact));
  }
  const double ei = compression_curve_void_ratio(mat, fref * mat.ei0, p0);
  const double ec = mat.ec0 * fref * std::exp(mat.csl_a * std::pow(p0, 1.0 - mat.csl_b) / (mat.csl_b - 1.0));
  if (std::isnan(ctx.fz)) {
    ctx.failure = " isnan z\n";
    append_tensor(ctx.failure, "zb=", sv.zb);
    append_tensor(ctx.failure, "nbb=", ctx.nbb);
    return false;
  }
  const double yr2 = (mat.yr * mat.yr - 1.0) / (mat.yr * mat.yr);
  if (ei > sv.e && ec / ei != 1.0 && yr2 > 0.0) {
    // The exponent is chosen so that (ec/ei)^xib = yr2, which makes fb exactly 1 at e = ec. For yr
    // = 2, yr2 = 0.75 and fb = 2 * sqrt(1 - 0.75) = 1. With ec below ei, fb rises towards yr for
    // denser states and falls to 0 at ei. The conditions above keep the logarithms and the root
    // defined.
    const double xib = std::log(yr2) / std::log(ec / ei);
    ctx.fb = mat.yr * std::sqrt(1.0 - std::pow(sv.e / ei, xib));
  } else {
    ctx.fb = 0.001;
  }
  // Equals 1 on the critical state line; for positive ke it is smaller in denser states, so Md is
  // reached at a lower stress ratio.
  const double fd = std::exp(mat.ke * (sv.e - ec));
  const mat33 NZ = unit(scale(dev(add(sv.hb, sv.cb, -1.0)), 2.0 / mat.R));
  const mat33 n = unit(r);
  // k measures how far the intergranular direction NZ opposes the stress ratio. If they do not
  // oppose, k = 0 and nbb is n; at full reversal k = 1 and nbb is NZ. An isotropic stress has n =
  // 0, and the next check then falls back on NZ.
  const double k = mac(-contract_33_33_r8(n, NZ));
  mat33 nbb = unit(add(n, add(NZ, n, -1.0), k));
  if (norm(nbb) == 0.0) nbb = NZ;
  double gth = 0.0, g_plus = 0.0, g_minus = 0.0;
  getthetae(nbb, gth, g_plus, ctx.c, rbiso);
  // A separate tensor is needed because getthetae overwrites its argument with the deviator.
  // g_plus belongs to the loading direction, g_minus to the opposite one.
  mat33 minus = scale(nbb, -1.0);
  getthetae(minus, gth, g_minus, ctx.c, rbiso);
  ctx.nbb = nbb;
  const double Mctheta = mat.Mc * sqrt23 * g_plus;
  ctx.Md = fd * Mctheta;
  // Positive only when the stress ratio lies beyond Md; strain accumulation and the growth of
  // fabric in integrate depend on it.
  ctx.facc2 = mac(contract_33_33_r8(r, nbb) - ctx.Md);
  ctx.facc1 = (1.0 - g_plus) / (1.0 - ctx.c);
  // rchar lies ahead along nbb and rcen on the opposite side of the origin; integrate measures the
  // position of r between the two.
  ctx.rchar = scale(nbb, ctx.fb * Mctheta);
  ctx.rcen = scale(nbb, -(mat.Mc * sqrt23 * mat.yr * g_minus));
  return true;
}

bool flowrule(statevariables& sv, const materialconstants& mat, const mat33& r, const mat33& deps, context& ctx) {
  // Distance from hb to its image R Nb on the outer surface: 0 gives rhoh = 1 (fully mobilised),
  // 2R gives rhoh = 0.
  const mat33 image = add(scale(ctx.Nb, mat.R), sv.hb, -1.0);
  ctx.rhoh = std::clamp(1.0 - norm(image) / (2.0 * mat.R), 0.0, 1.0);
  ctx.chih = mat.cfl + (2.0 - mat.cfl) * ctx.fz;
  // Strain turned away from Nb contributes nothing: q is cut at 0, and yh with it.
  double q = contract_33_33_r8(ctx.Nb, unit(deps));
  if (norm(deps) == 0.0 || q <= 0.0) q = 0.0;
  ctx.yh = std::pow(ctx.rhoh, ctx.chih) * q;
  const mat33 Zh = scale(dev(add(sv.hb, sv.cb, -1.0)), 2.0 / mat.R);
  // The volumetric part changes sign at r:nbb = Md: below it the trace is negative, which is
  // contraction in this sign convention, above it is positive and the material dilates. norm(Zh)
  // is 1 when hb sits at R/2 from cb.
  const mat33 M = add(scale(ctx.nbb, norm(Zh)), delta, -0.5 * (ctx.Md - contract_33_33_r8(r, ctx.nbb)));
  sv.mb = M;
  if (has_nan(M)) {
    ctx.failure = " isnan flow rule\n";
    return false;
  }
  sv.mb = unit(M);
  return true;
}

bool is(const materialconstants& mat, statevariables& sv, const mat33& deps, const mat33& D, double dt,
        double tflag, const mat33& rbiso, context& ctx) {
  const double R = mat.R, c = ctx.c;
  double gth = 0.0, gthr = 0.0;
  mat33 s = ctx.s;
  getthetae(s, gth, gthr, c, rbiso);
  const double nr = norm(rbiso);
  const double gthr2 = std::max(std::min(1.0 + (gthr - 1.0) * nr / gthr, 1.0), c);
  const mat33 h0 = sv.hb, c0 = sv.cb;
  // Elastic trial: the whole substep strain goes into hb while cb stays. With R = 1e-4 the elastic
  // radius is 5e-5, about ten substeps of 5e-6 from the centre. A zero time increment has tflag =
  // 0 and tests the old hb.
  const mat33 htr = add(h0, deps, tflag);
  const double fh = norm(add(htr, c0, -1.0)) - R / 2.0;
  if (fh < 0.0) {
    sv.hb = htr;
    ctx.elastic_flag = 1;
    ctx.Nb = unit(add(htr, c0, -1.0));
    return true;
  }
  ctx.elastic_flag = 0;
  ctx.Nb = unit(add(h0, c0, -1.0));
  // The state cb is drawn towards under continued straining in this direction. The rate factor bh
  // grows with the cube of ratio, from betah at isotropic stress to 2 at ratio = 1.
  const mat33 cbim = scale(unit(deps), R / 2.0);
  const double ratio = nr / (mat.yr * gthr2);
  const double bh = mat.betah + (2.0 - mat.betah) * ratio * ratio * ratio;
  const mat33 dc = scale(add(cbim, c0, -1.0), bh / R);
  double dotlambdah = contract_33_33_r8(ctx.Nb, D);
  const double t = contract_33_33_r8(ctx.Nb, dc);
  if (t != -1.0) dotlambdah /= 1.0 + t;
  const double kc = (bh / R) * dotlambdah * dt * tflag;
  // Backward Euler step, equal to (c0 + kc cbim) / (1 + kc): kc = 0.25 moves cb a fifth of the way
  // to cbim. It must precede the hb update, which uses the new cb.
  sv.cb = add(c0, add(cbim, c0, -1.0), kc / (1.0 + kc));
  const double kh = tflag * dotlambdah * dt / (R / 2.0);
  sv.hb = add(h0, scale(add(scale(deps, tflag), add(h0, sv.cb, -1.0), -kh), 1.0 / (1.0 + kh)));
  ctx.Nb = unit(add(sv.hb, sv.cb, -1.0));
  // Puts cb back at exactly R/2 from the new hb, so hb ends on the elastic boundary; the separate
  // updates above do not ensure this.
  sv.cb = add(sv.hb, ctx.Nb, -R / 2.0);
  if (has_nan(sv.hb)) {
    ctx.failure = " isnan hb\n";
    append_value(ctx.failure, "dotlambdah=", dotlambdah);
    append_tensor(ctx.failure, "cb=", sv.cb);
    append_tensor(ctx.failure, "Nb=", ctx.Nb);
    append_tensor(ctx.failure, "rbiso=", rbiso);
    return false;
  }
  if (dt != 0.0) {
    const double tol = is_tolerance * R;
    const mat33 ehat = unit(deps);
    // Once cb or hb reaches its outer limit, cb is reset to length R/2 and hb to a distance R/2
    // from it. By the triangle inequality |hb| then stays within R, up to rounding. ctx.Nb is
    // formed again afterwards because both tensors may have moved.
    if (norm(sv.cb) - R / 2.0 >= -tol || contract_33_33_r8(sv.cb, ehat) - R / 2.0 >= -tol ||
        norm(sv.hb) / R >= 1.0 - tol) {
      sv.cb = scale(unit(sv.cb), R / 2.0);
      sv.hb = add(sv.cb, unit(add(sv.hb, sv.cb, -1.0)), R / 2.0);
    }
  }
  ctx.Nb = unit(add(sv.hb, sv.cb, -1.0));
  return true;
}

mat3333 jacobi(double Y, const mat3333& Jmom, const mat33& mb, const mat33& Nb, double rhoh, double chih) {
  // Contracting Jmom with mb first reduces the correction to an outer product with Nb. integrate
  // passes a Jmom already scaled by ctx.fac.
  const mat33 a = contract_3333_33_r8(Jmom, mb);
  const double q = std::pow(rhoh, chih);
  mat3333 J = Jmom;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) J[i][j][k][l] -= Y * q * a[i][j] * Nb[k][l];
  return J;
}

int substep_count(double norm_deps) {
  const double n = norm_deps / substep_strain;
  // This test has to come before the cast, since converting a NaN or a value out of range to int
  // is undefined. The cast truncates: a norm of 1.2e-5 gives 2.4 and hence 2 substeps of 6e-6,
  // while 4e-6 or zero gives 1.
  if (!std::isfinite(n) || n > max_substeps) return 0;
  return std::max(1, static_cast<int>(n));
}

bool integrate(const materialconstants& mat, statevariables& sv, mat33& Tb, const mat33& stran, const mat33& dstran,
               double dtime, mat3333& Cbar, context& ctx) {
  ctx.nsub = substep_count(norm(dstran));
  if (ctx.nsub == 0) {
    ctx.failure = " ISA-SAND: the strain increment needs more than " + ff::list(std::int32_t{max_substeps}) +
                  " substeps or is not a number\n";
    return false;
  }
  const int nsub = ctx.nsub;
  const mat33 deps = scale(dstran, 1.0 / nsub);
  const double dt = dtime / nsub;
  const mat33 D = dtime == 0.0 ? mat33{} : scale(dstran, 1.0 / dtime);
  const double tflag = dtime != 0.0 ? 1.0 : 0.0;
  // Projector onto the symmetric deviatoric part, the factor of 2G in the elastic stiffness.
  mat3333 P{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          P[i][j][k][l] = 0.5 * (delta[i][k] * delta[j][l] + delta[i][l] * delta[j][k]) - delta[i][j] * delta[k][l] / 3.0;
  Cbar = mat3333{};
  mat33 eps = stran;
  const double d = norm(dev(deps));
  const double dv = mac(tr(deps));
  for (int isub = 0; isub < nsub; ++isub) {
    // Bound of the fabric norm, growing from 0 towards zmax with the accumulated strain.
    const double zlim = mat.zmax * (1.0 - std::exp(-mat.cacc * sv.eacc));
    ctx.p0 = -tr(Tb) / 3.0;
    if (tr(Tb) / 3.0 >= -p_floor) {
      Tb = scale(delta, -p_floor);
      ctx.p0 = p_floor;  // a zero or tensile start would give no stiffness
    }
    ctx.s = dev(Tb);
    const mat33 r = scale(ctx.s, 1.0 / ctx.p0);
    // This is 1.5 times the bulk stiffness (1 + e) p^n_k / (a_k e^m_k) that follows from the
    // compression curve. G then follows from nu: nu = 0.25 gives G = 0.6 K.
    const double K = std::pow(ctx.p0, mat.nk) * (1.0 + sv.e) / (0.6666666666666667 * mat.ak * std::pow(sv.e, mat.mk));
    const double G = 3.0 * K * (1.0 - 2.0 * mat.nu) / (2.0 * (1.0 + mat.nu));
    const mat33 rbiso = scale(r, 1.0 / (mat.Mc * sqrt23));
    ctx.K = K, ctx.G = G, ctx.r11 = r[0][0], ctx.r12 = r[0][1], ctx.rbiso22 = rbiso[1][1];
    // The coupling term in rbiso links shear and volume change and vanishes at isotropic stress.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l)
            sv.Jmom[i][j][k][l] = 2.0 * G * P[i][j][k][l] + K * delta[i][j] * delta[k][l] -
                                  (K / sqrt3) * (delta[i][j] * rbiso[k][l] + rbiso[i][j] * delta[k][l]);
    if (!is(mat, sv, deps, D, dt, tflag, rbiso, ctx)) return false;
    mat3333 J;
    if (ctx.elastic_flag == 1) {
      for (auto& a : sv.Jmom)
        for (auto& b : a)
          for (auto& c : b)
            for (double& v : c) v *= mat.mR;
      J = sv.Jmom;
    } else {
      if (!charstresssurf(sv, mat, r, rbiso, eps, zlim, ctx)) return false;
      if (!flowrule(sv, mat, r, deps, ctx)) return false;
      // Stiffness factor between mR at yh = 0 and 1 at yh = 1: mR = 5 and yh = 0.5 give 3.
      ctx.fac = (1.0 - mat.mR) * ctx.yh + mat.mR;
      ctx.fac_set = true;
      for (auto& a : sv.Jmom)
        for (auto& b : a)
          for (auto& c : b)
            for (double& v : c) v *= ctx.fac;
      double gth = 0.0, g1 = 0.0, g2 = 0.0;
      mat33 t1 = dev(ctx.nbb), t2 = scale(ctx.nbb, -1.0);
      getthetae(t1, gth, g1, ctx.c, rbiso);
      getthetae(t2, gth, g2, ctx.c, rbiso);
      const double a = 0.3333333333333333 / g1;
      const double w = a + (0.99 * g1 - a) * ctx.fz;
      // v is the distance from rcen to the origin divided by that from rcen to rchar. With ny = ln
      // w / ln v, Y equals w at r = 0 and 1 at r = rchar. For yr = 2, g1 = g2 = fb = 1 and fz = 0:
      // v = 2/3, w = 1/3 and ny = 2.71. The limits 0.001 and 100 override this relation when they
      // apply.
      const double v = mat.yr / (mat.yr + g1 * ctx.fb / g2);
      double ny = std::log(w) / std::log(v);
      if (std::isnan(ny)) {
        ctx.failure = " isnan ny\n";
        return false;
      }
      if (std::log(v) == 0.0 || v == 0.0)
        ny = 0.001;
      else
        ny = std::clamp(ny, 0.001, 100.0);
      const double span = norm(add(ctx.rchar, ctx.rcen, -1.0));
      ctx.Y = span == 0.0 ? w : std::pow(norm(add(r, ctx.rcen, -1.0)) / span, ny);
      J = jacobi(ctx.Y, sv.Jmom, sv.mb, ctx.Nb, ctx.rhoh, ctx.chih);
    }
    // Explicit step: J was formed from the stress and void ratio at the start of the substep.
    Tb = add(Tb, contract_3333_33_r8(J, deps));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) Cbar[i][j][k][l] += J[i][j][k][l] / nsub;
    if (has_nan(Tb)) {
      ctx.failure = " isnan Tb\n";
      append_tensor(ctx.failure, "mb=", sv.mb);
      append_value(ctx.failure, "Y=", ctx.Y);
      append_value(ctx.failure, "yh=", ctx.yh);
      append_tensor4(ctx.failure, "Jmom=", sv.Jmom);
      append_tensor4(ctx.failure, "elastic modulus=", J);
      return false;
    }
    // After an elastic substep facc1, facc2 and nbb still hold the values of the last plastic one,
    // or zero if none has run in this call.
    sv.eacc += d * ctx.facc1 * mac(ctx.facc2);
    const double ne = norm(eps);
    const mat33 ehat = ne == 0.0 ? mat33{} : scale(eps, 1.0 / ne);
    const double fN = mac(contract_33_33_r8(ctx.Nb, ehat));
    const double feps = 1.0 - std::exp(-contract_33_33_r8(eps, ctx.nbb) / mat.epsz);
    // Fabric evolves towards -zlim nbb, opposite to the loading direction. In dz the last term
    // fades it with volume increase only, as dv is 0 in compression.
    const mat33 toward = add(scale(ctx.nbb, -zlim), sv.zb, -1.0);
    const mat33 dz = add(scale(add(scale(toward, mat.cz * mac(ctx.facc2)), sv.zb, -mat.cz / mat.zr), d * fN * feps),
                         sv.zb, -mat.cz * dv);
    // Fabric that has reached its bound restarts from the limit tensor; the test on zlim prevents
    // a division by zero.
    const mat33 base = zlim != 0.0 && norm(sv.zb) / zlim >= 1.0 ? scale(ctx.nbb, -zlim) : sv.zb;
    sv.zb = add(base, dz);
    if (has_nan(sv.zb)) {
      ctx.failure = " isnan zb\n";
      return false;
    }
    // Volume change with incompressible grains: e = 0.6 and a trace of -1e-5 lower e by 1.6e-5.
    sv.e += (1.0 + sv.e) * tr(deps);
    if (tr(Tb) / 3.0 >= -p_floor) Tb = scale(delta, -p_floor);
    eps = add(eps, deps);
  }
  return true;
}

void start_intergranular_strain(statevariables& sv, double R) {
  if (norm(sv.hb) != 0.0) return;
  // The norm of this tensor is sqrt(3) * 0.57735 R, about R, on the compressive side. With cb at
  // half of it the distance between them is R/2, so the point starts at the edge of the elastic
  // range.
  sv.hb = scale(delta, -0.57735 * R);
  sv.cb = scale(delta, -0.5 * 0.57735 * R);
}

double lode_degrees(const mat33& Tb) {
  const mat33 s = dev(Tb);
  const double ss = contract_33_33_r8(s, s);
  if (ss == 0.0) return 0.0;
  // Triaxial compression gives x = -1 and so +30 degrees, extension -30.
  const double x = sqrt6 * tr_cube(s) / std::pow(ss, 1.5);  // the bounds rely on this rounding
  if (x < -1.0) return lode_bound;
  if (x > 1.0) return -lode_bound;
  return (std::asin(-x) / 3.0) * 180.0 / 3.141592653589793;
}

void isa_start_state(std::span<double> statev, std::span<const double> props, int ntens) {
  const std::size_t n = static_cast<std::size_t>(ntens);
  // Too short an array is left as it is. The blocks start at fixed offsets 2, 8 and 14 whatever
  // ntens is, so fewer components leave gaps between them.
  if (statev.size() < 14 + n) return;
  statevariables sv;
  sv.hb = strain_voigt_to_tensor_r8(statev.subspan(2, n), ntens);
  sv.cb = strain_voigt_to_tensor_r8(statev.subspan(8, n), ntens);
  start_intergranular_strain(sv, read_constants(props).R);
  const voigt6 h = strain_tensor_to_voigt_r8(sv.hb, ntens);
  const voigt6 cb = strain_tensor_to_voigt_r8(sv.cb, ntens);
  for (std::size_t i = 0; i < n; ++i) {
    statev[2 + i] = h[i];
    statev[8 + i] = cb[i];
  }
}

void umat_isa(std::span<double> stress, std::span<double> statev, mat66& ddsdde, std::span<const double> stran,
              std::span<const double> dstran, double dtime, int ntens, std::span<const double> props, int kstep,
              int kinc, bool& cutback) {
  const materialconstants mat = read_constants(props);
  context ctx;
  ctx.c = 3.0 / (3.0 + mat.Mc);
  auto sv_at = [&](int i) -> double& { return statev[static_cast<std::size_t>(i - 1)]; };
  const std::size_t n = static_cast<std::size_t>(ntens);

  // Locally undrained: the stored pore pressure turns the total stress into the effective one.
  const bool undrained = mat.Kw > 0.0;
  const double pw0 = undrained ? sv_at(2) : 0.0;
  voigt6 sig{};
  for (std::size_t i = 0; i < n; ++i) sig[i] = stress[i];
  // Pressure is compression-positive and stress tension-positive, so the effective stress is the
  // total plus pw0: -150 with a pressure of 50 gives -100.
  for (std::size_t i = 0; i < 3; ++i) sig[i] += pw0;

  mat33 Tb = stress_voigt_to_tensor_r8(sig, ntens);
  const mat33 eps = strain_voigt_to_tensor_r8(stran, ntens);
  const mat33 deps = strain_voigt_to_tensor_r8(dstran, ntens);
  statevariables sv;
  sv.e = sv_at(1);
  sv.hb = strain_voigt_to_tensor_r8(statev.subspan(2, n), ntens);
  sv.cb = strain_voigt_to_tensor_r8(statev.subspan(8, n), ntens);
  sv.zb = strain_voigt_to_tensor_r8(statev.subspan(14, n), ntens);
  sv.eacc = sv_at(21);
  // Has no effect if isa_start_state has already filled hb, because only a zero tensor is
  // replaced.
  if (kstep == 1 && kinc == 1) start_intergranular_strain(sv, mat.R);

  mat3333 Cbar{};
  if (!integrate(mat, sv, Tb, eps, deps, dtime, Cbar, ctx)) {
    std::fputs(ctx.failure.c_str(), stdout);  // one call: the block stays together
    std::fflush(stdout);
    cutback = true;
    return;
  }

  sv_at(31) = lode_degrees(Tb);
  // Equal normal stresses return 0 and avoid the division by zero.
  sv_at(32) = Tb[0][0] == Tb[2][2] ? 0.0 : 0.5 * std::atan(2.0 * Tb[0][2] / (Tb[0][0] - Tb[2][2]));
  const voigt6 out = stress_tensor_to_voigt_r8(Tb, ntens);
  for (std::size_t i = 0; i < n; ++i) stress[i] = out[i];
  ddsdde = stiffness_tensor_to_voigt_r8(Cbar, ntens);

  sv_at(1) = sv.e;
  const voigt6 h = strain_tensor_to_voigt_r8(sv.hb, ntens);
  const voigt6 cb = strain_tensor_to_voigt_r8(sv.cb, ntens);
  const voigt6 zb = strain_tensor_to_voigt_r8(sv.zb, ntens);
  for (std::size_t i = 0; i < n; ++i) {
    statev[2 + i] = h[i];
    statev[8 + i] = cb[i];
    statev[14 + i] = zb[i];
  }
  sv_at(21) = sv.eacc;
  // Jmom here already includes the factor mR or ctx.fac of the last substep.
  sv_at(22) = sv.Jmom[0][0][0][0];
  sv_at(23) = ctx.K;
  sv_at(24) = ctx.G;
  sv_at(25) = ctx.r11;
  sv_at(26) = ctx.r12;
  sv_at(27) = ctx.rbiso22;
  // Without a plastic substep the earlier value stays in place.
  if (ctx.fac_set) sv_at(30) = ctx.fac;

  if (undrained) {
    // Pore water stiffness per unit of total volume, with the updated void ratio: e = 0.5 gives 3
    // Kw. Compression has a negative trace and raises pw. As the total stress is the effective
    // stress minus pw, kw enters all nine normal entries of the tangent.
    const double kw = mat.Kw * (1.0 + sv.e) / sv.e;
    const double pw = pw0 - kw * tr(deps);
    sv_at(2) = pw;
    for (std::size_t i = 0; i < 3; ++i) {
      stress[i] -= pw;
      for (std::size_t j = 0; j < 3; ++j) ddsdde[i][j] += kw;
    }
  }
  sv_at(33) = sv_at(34) = sv_at(35) = 0.0;
}

}  // namespace radide::isa_sand
