/*
 * Carries the state of one integration point into a material call and back out of it. The
 * converged record is unpacked into a fixed-size call object, the material updates that object,
 * and the result is written to a separate current record, so the converged record stays unchanged
 * as the reference for the increment. After the call, the stress change against that reference and
 * the strain increment give secant moduli, with the returned tangent as the fallback for materials
 * without elastic constants.
 */
#include "elements/point_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_call.h"
#include "fem/hourglass.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"

namespace radide {

namespace {

// All components are zeroed first, so a record shorter than n reads as zero in the missing places:
// with 3 stored values and n = 4, entry 3 is 0.
void copy_into(voigt6& to, const std::vector<double>& from, int n) {
  to = voigt6{};
  const int m = std::min<int>(n, static_cast<int>(from.size()));
  for (int i = 0; i < m; ++i) to[i] = from[static_cast<std::size_t>(i)];
}

void store(std::vector<double>& to, const voigt6& from, int n) {
  to.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) to[static_cast<std::size_t>(i)] = from[i];
}

}  // namespace

umat_io converged_point_io(const integration_point_obj& conv, const material_ty& mat, const point_site& at,
                           std::span<double> statev) {
  const int ntens = at.ntens;
  umat_io io;
  copy_into(io.stress, conv.stress, ntens);
  copy_into(io.strain, conv.strain, ntens);
  if (mat.phantom_elasticity.on) copy_into(io.stress_phantom, conv.stress_phantom, ntens);
  if (mat.phantom_viscosity.on) copy_into(io.stress_viscous, conv.stress_viscous, ntens);
  // The buffer may still hold values of an earlier call and may be longer than the record, so it
  // is cleared before the shorter of the two lengths is copied.
  std::fill(statev.begin(), statev.end(), 0.0);
  std::copy_n(conv.statev.begin(), std::min(conv.statev.size(), statev.size()), statev.begin());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) io.defgrad[i][j] = conv.defgrad[i][j];
  // The call object points into mat and, below, to the step, so both must outlive it.
  io.mech = &mat.mechanical;
  io.pvisc = &mat.phantom_viscosity;
  io.pelas = &mat.phantom_elasticity;
  io.elem = at.label;
  io.point = at.point;
  io.step = &at.step;
  io.kstep = at.kstep;
  io.kinc = at.kinc;
  io.ncomp = ntens;
  io.nstate = mat.mechanical.nstatev;
  io.coords = at.coords;
  io.time = at.step.time.t;
  io.dtime = at.step.time.dt;
  io.statev = statev;
  return io;
}

umat_io converged_point_io(const element_call& c, int p, std::span<double> statev) {
  // Points are indexed from 0 in ip_conv but reported from 1: p = 0 reads ip_conv[0] and calls the
  // material as point 1.
  const point_site at{.label = c.el.label,
                      .point = p + 1,
                      .step = c.step,
                      .kstep = c.kstep,
                      .kinc = c.kinc,
                      .ntens = c.type.ntens,
                      .coords = c.el.coords};
  return converged_point_io(c.el.ip_conv[static_cast<std::size_t>(p)], c.mat, at, statev);
}

void store_point_state(integration_point_obj& cur, const umat_io& io, const material_ty& mat, int ntens) {
  store(cur.stress, io.stress, ntens);
  store(cur.strain, io.strain, ntens);
  if (mat.phantom_elasticity.on) store(cur.stress_phantom, io.stress_phantom, ntens);
  if (mat.phantom_viscosity.on) store(cur.stress_viscous, io.stress_viscous, ntens);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cur.defgrad[i][j] = io.defgrad[i][j];
  const int nstatev = mat.mechanical.nstatev;
  if (cur.statev.size() != static_cast<std::size_t>(nstatev)) cur.statev.resize(static_cast<std::size_t>(nstatev));
  // If the call carried fewer variables than nstatev, the entries past its length keep what the
  // record held.
  std::copy_n(io.statev.begin(), std::min(io.statev.size(), cur.statev.size()), cur.statev.begin());
}

voigt6 stress_change(std::span<const double> stress, const integration_point_obj& conv, int ntens) {
  voigt6 d{};
  // A component that the converged record does not have counts as zero, so an empty record returns
  // the stress itself.
  for (int i = 0; i < ntens; ++i)
    d[i] = stress[static_cast<std::size_t>(i)] -
           (i < static_cast<int>(conv.stress.size()) ? conv.stress[static_cast<std::size_t>(i)] : 0.0);
  return d;
}

secant_moduli point_secant_moduli(const material_ty& mat, const umat_io& io, const integration_point_obj& conv,
                                  int ntens) {
  const voigt6 dsig = stress_change(io.stress, conv, ntens);
  const std::span<const double> dsig_s(dsig.data(), static_cast<std::size_t>(ntens));
  const std::span<const double> deps_s(io.dstrain.data(), static_cast<std::size_t>(ntens));
  secant_moduli m{fem::equivalent_linear_shear_modulus(mat, ntens, dsig_s, deps_s),
                  fem::equivalent_linear_bulk_modulus(mat, ntens, dsig_s, deps_s)};
  if (mat.mechanical.traits.elastic_constants) return m;
  // A material without elastic constants (a USER routine, a soil model) where the increment
  // forms no secant (no strain yet, the first increment of a step): the moduli of the tangent
  // it returned, so that its wave speed bounds the increment as the elastic constants do.
  const mat33 e = strain_voigt_to_tensor_r8_assumed(deps_s);
  const mat33 sg = stress_voigt_to_tensor_r8_assumed(dsig_s);
  const double te = trace_r8(e), ts = trace_r8(sg);
  // The negated test also sends a NaN ratio to the fallback, and the short circuit keeps a zero
  // trace from being divided by.
  if (!(std::abs(te) > 1e-12 && ts / te > 1e-12)) {
    double volumetric = 0.0;
    // For an isotropic tangent the nine normal entries sum to nine times the bulk modulus:
    // diagonal 200 and coupling 100 give 3 * 200 + 6 * 100 = 1200, so 1200 / 9 = 133.3. A sum that
    // is not positive leaves the secant value in place.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) volumetric += io.tangent[i][j];
    if (volumetric / 9.0 > 0.0) m.bulk = volumetric / 9.0;
  }
  double ss = 0.0, ee = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double de = e[i][j] - (i == j ? te / 3.0 : 0.0), ds = sg[i][j] - (i == j ? ts / 3.0 : 0.0);
      ee += de * de;
      ss += ds * ds;
    }
  // ee is a sum of squares, so a deviatoric strain increment with a norm below about 1e-6 counts
  // as no strain.
  if (!(std::abs(ee) > 1e-12 && ss / ee > 1e-12)) {
    // Shear stiffness: the shear diagonal (engineering shears), and half the difference of the
    // normal stiffness and its coupling, (D11 - D12) / 2, which is the shear modulus of an
    // isotropic tangent.
    double shear = 0.0;
    for (int k = 3; k < ntens; ++k) shear = std::max(shear, io.tangent[k][k]);
    shear = std::max(shear, 0.5 * (io.tangent[0][0] - io.tangent[0][1]));
    if (shear > 0.0) m.shear = shear;
  }
  return m;
}

bool any_nan(std::span<const double> x) {
  return std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
}

}  // namespace radide
