#include "elements/solution_procedure.h"

#include <algorithm>
#include <cstddef>

#include "database/material.h"
#include "database/step.h"

namespace radide {

namespace {

enum class branch { none, quasi_static, transient, explicit_dynamic, initial_pass_1, initial_pass_2, implicit_dynamic };

// First test that holds decides: static, explicit, then by the dynamic flag.
branch select_branch(const calculation_ty& c) {
  if (c.is_static != 0) return branch::quasi_static;
  if (c.is_explicit != 0) return branch::explicit_dynamic;
  if (c.is_dynamic == 0) {
    if (c.is_geostatic != 0 || c.is_reduction != 0) return branch::quasi_static;
    if (c.is_transient != 0) return branch::transient;
    return branch::none;
  }
  if (c.dynamic_initial != 0) return branch::initial_pass_1;
  if (c.initial_pass != 0) return branch::initial_pass_2;
  return branch::implicit_dynamic;
}

// Row i of A times x.
double row_dot(std::span<const double> A, std::size_t n, std::size_t i, std::span<const double> x) {
  double s = 0.0;
  for (std::size_t j = 0; j < n; ++j) s += A[i * n + j] * x[j];
  return s;
}

// L += c * A over the whole matrix.
void add_scaled(std::span<double> L, double c, std::span<const double> A) {
  for (std::size_t k = 0; k < L.size(); ++k) L[k] += c * A[k];
}

void copy_matrix(std::span<double> L, std::span<const double> A) { std::copy(A.begin(), A.end(), L.begin()); }

// The viscous damping of the material in an explicit step: a force c m v at every degree of
// freedom of lumped mass m (the diagonal of lhs), v the velocity of the middle of the increment
// before. Central differences take the velocity of the time level as v + dt/2 a, so the lumped
// mass grows to m (1 + c dt/2) and the force keeps v: light damping leaves the period and free
// motion decays as exp(-c t / 2), the increment's size aside.
void add_explicit_viscous_damping(const step_ty& step, const mechanical_ty& mech, const element_matrices& in,
                                  double sign, const element_outputs& out) {
  if (!mech.viscous_damping) return;
  const double c = mech.viscous_damping_alpha;
  const std::size_t n = in.f.size();
  for (std::size_t i = 0; i < n; ++i) {
    double& m = out.lhs[i * n + i];
    out.f_int[i] += sign * c * m * in.v[i];
    m *= 1.0 + 0.5 * c * step.time.dt;
  }
}

// Row i of A times the velocities the Rayleigh damping force multiplies, all in the sign of the
// displacement entries of v: the pressure rates of a coupled element enter negated, so that the
// force is the one whose exact derivative is the tangent's g1 R.
double rayleigh_row_dot(std::span<const double> A, std::size_t n, std::size_t i, const element_matrices& in) {
  double s = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double rate = j >= in.pressure_begin && j < in.pressure_end ? -in.v[j] : in.v[j];
    s += A[i * n + j] * rate;
  }
  return s;
}

// An implicit dynamic step (Newmark with the Hilber-Hughes-Taylor factor 1 + alpha): lhs =
// M / (dt^2 beta) + (1 + alpha) K, with (1 + alpha) gamma / (beta dt) C in front where the
// element has a damping matrix (with_c) and the Rayleigh damping of the material, M alone for a
// vanishing time increment; f_dyn = M a plus the Rayleigh force (1 + alpha)(a_M M + a_K K) v,
// both with the procedure's sign, and the Rayleigh force itself added to the history. f_int is
// the caller's.
void implicit_dynamic_terms(const step_ty& step, const mechanical_ty& mech, const element_matrices& in, bool with_c,
                            double sign, const element_outputs& out) {
  const std::span<const double> K = in.K, C = in.C, M = in.M;
  const std::span<double> lhs = out.lhs, f_dyn = out.f_dyn;
  const std::size_t n = in.f.size();
  const double dt = step.time.dt, beta = step.dynamic.beta;
  const double c1 = 1.0 + step.dynamic.alpha, g1 = step.dynamic.gamma / (beta * dt);
  const bool rayleigh = mech.damping;
  const double aM = mech.damping_alpha, aK = mech.damping_beta;
  if (dt > 1e-9) {
    for (std::size_t k = 0; k < n * n; ++k) {
      lhs[k] = with_c ? c1 * g1 * C[k] + M[k] / (dt * dt * beta) + c1 * K[k] : M[k] / (dt * dt * beta) + c1 * K[k];
      if (rayleigh) lhs[k] += g1 * c1 * (aM * M[k] + aK * K[k]);
    }
  } else {
    copy_matrix(lhs, M);
  }
  for (std::size_t i = 0; i < n; ++i) f_dyn[i] = sign * row_dot(M, n, i, in.a);
  if (rayleigh)
    for (std::size_t i = 0; i < n; ++i) {
      const double damping = sign * (aM * rayleigh_row_dot(M, n, i, in) + aK * rayleigh_row_dot(K, n, i, in));
      f_dyn[i] += c1 * damping;
      if (!out.history.empty()) out.history[i] += damping;
    }
}

}  // namespace

namespace {

// The two forms differ in the sign of f (single-field: the raw internal force, returned negated;
// coupled: already in right-hand-side sign), in the rate matrix C (coupled only), in the lumping
// of explicit steps (one diagonal block, or two: the first n/2 dofs and the rest) and in the
// material's viscous damping of implicit dynamic steps (single-field only).
void procedure(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech, const element_matrices& in,
               const element_outputs& out, bool coupled) {
  const std::span<const double> K = in.K, C = in.C, M = in.M, f = in.f, g = in.g, v = in.v, a = in.a;
  const std::span<double> f_int = out.f_int, f_dyn = out.f_dyn, lhs = out.lhs;
  const std::size_t n = f.size();
  const double sign = coupled ? 1.0 : -1.0;
  const branch kind = select_branch(flags);
  std::fill(f_dyn.begin(), f_dyn.end(), 0.0);
  // The single-field static branches write lhs and f_int in full; the others start from zero.
  if (coupled || (kind != branch::quasi_static && kind != branch::transient)) {
    std::fill(f_int.begin(), f_int.end(), 0.0);
    std::fill(lhs.begin(), lhs.end(), 0.0);
  }
  const double dt = step.time.dt, alpha = step.dynamic.alpha, c1 = 1.0 + alpha;
  const auto set_f_int = [&] {
    for (std::size_t i = 0; i < n; ++i) f_int[i] = sign * f[i];
  };
  // The forces under 1 + alpha; the Rayleigh force is added by the implicit dynamic branch.
  if (!out.history.empty())
    for (std::size_t i = 0; i < n; ++i) out.history[i] = sign * f[i];

  switch (kind) {
    case branch::none:
      return;
    case branch::quasi_static:
      copy_matrix(lhs, K);
      set_f_int();
      return;
    case branch::transient:
      if (coupled)
        for (std::size_t k = 0; k < n * n; ++k) lhs[k] = K[k] + C[k] / dt;
      else
        copy_matrix(lhs, K);
      set_f_int();
      return;
    case branch::explicit_dynamic: {
      const double s = step.dynamic.mass_scaling;
      if (!coupled) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n * n; ++k) sum += M[k];
        const double diag = n > 0 ? s * sum / static_cast<double>(n) : 0.0;
        for (std::size_t i = 0; i < n; ++i) lhs[i * n + i] = diag;
      } else {
        // Two blocks (the first n/2 dofs and the rest), each mass lumped in equal shares, and the
        // mass coupling of the first block to the accelerations of the second lumped alike: dof i
        // of the first block takes its share of the coupling times the acceleration of dof h + i,
        // its partner in the second block. Every share is scaled, so that mass scaling scales each
        // inertia of the increment, and a body whose blocks move together is moved by the weight
        // its element shares out in the same equal parts.
        const std::size_t h = n / 2;
        double s1 = 0.0, s2 = 0.0, s12 = 0.0;
        for (std::size_t i = 0; i < h; ++i)
          for (std::size_t j = 0; j < h; ++j) s1 += M[i * n + j];
        for (std::size_t i = 0; i < h; ++i)
          for (std::size_t j = h; j < n; ++j) s12 += M[i * n + j];
        for (std::size_t i = h; i < n; ++i)
          for (std::size_t j = h; j < n; ++j) s2 += M[i * n + j];
        for (std::size_t i = 0; i < h; ++i) {
          lhs[i * n + i] = s * s1 / static_cast<double>(h);
          f_dyn[i] += s * s12 / static_cast<double>(h) * a[h + i];
        }
        for (std::size_t i = h; i < n; ++i) lhs[i * n + i] = s * s2 / static_cast<double>(n - h);
      }
      set_f_int();
      add_explicit_viscous_damping(step, mech, in, sign, out);
      return;
    }
    case branch::initial_pass_1:
      copy_matrix(lhs, M);
      return;
    case branch::initial_pass_2:
      // M a0 = f_ext - f: the initial accelerations.
      copy_matrix(lhs, M);
      set_f_int();
      return;
    case branch::implicit_dynamic:
      // HHT: the forces of the new state weigh 1 + alpha, those of the converged state at the
      // start of the increment (g) -alpha, as the external forces do.
      implicit_dynamic_terms(step, mech, in, coupled, sign, out);
      for (std::size_t i = 0; i < n; ++i) f_int[i] = sign * c1 * f[i] - alpha * g[i];
      if (!coupled && mech.viscous_damping) {
        const double c = mech.viscous_damping_alpha, g1 = step.dynamic.gamma / (step.dynamic.beta * dt);
        for (std::size_t i = 0; i < n; ++i) f_int[i] -= c * row_dot(M, n, i, v);
        add_scaled(lhs, g1 * c, M);
      }
      return;
  }
}

}  // namespace

void solution_procedure(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                        const element_matrices& in, const element_outputs& out) {
  procedure(step, flags, mech, in, out, false);
}

void solution_procedure_coupled(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                                const element_matrices& in, const element_outputs& out) {
  procedure(step, flags, mech, in, out, true);
}

}  // namespace radide
