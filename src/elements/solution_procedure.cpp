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

}  // namespace

void solution_procedure(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                        const element_matrices& in, const element_outputs& out) {
  const std::span<const double> K = in.K, M = in.M, f = in.f, g = in.g, v = in.v, a = in.a;
  const std::span<double> f_int = out.f_int, f_dyn = out.f_dyn, lhs = out.lhs;
  const std::size_t n = f.size();
  const branch kind = select_branch(flags);
  std::fill(f_dyn.begin(), f_dyn.end(), 0.0);
  // The static branches write lhs and f_int in full; the others start from zero.
  if (kind != branch::quasi_static && kind != branch::transient) {
    std::fill(f_int.begin(), f_int.end(), 0.0);
    std::fill(lhs.begin(), lhs.end(), 0.0);
  }

  const double dt = step.time.dt;
  const double alpha = step.dynamic.alpha, beta = step.dynamic.beta, gamma = step.dynamic.gamma;
  const double c1 = 1.0 + alpha;

  switch (kind) {
    case branch::none:
      return;
    case branch::quasi_static:
    case branch::transient:
      copy_matrix(lhs, K);
      for (std::size_t i = 0; i < n; ++i) f_int[i] = -f[i];
      return;
    case branch::explicit_dynamic: {
      double sum = 0.0;
      for (std::size_t k = 0; k < n * n; ++k) sum += M[k];
      const double diag = n > 0 ? step.dynamic.mass_scaling * sum / static_cast<double>(n) : 0.0;
      for (std::size_t i = 0; i < n; ++i) lhs[i * n + i] = diag;
      for (std::size_t i = 0; i < n; ++i) f_int[i] = -f[i];
      if (mech.viscous_damping) {
        const double c = mech.viscous_damping_alpha;
        for (std::size_t i = 0; i < n; ++i) f_int[i] -= c * row_dot(M, n, i, v);
        add_scaled(lhs, c / dt, M);
      }
      return;
    }
    case branch::initial_pass_1:
      copy_matrix(lhs, M);
      return;
    case branch::initial_pass_2:
      // M a0 = f_ext - f: the initial accelerations.
      copy_matrix(lhs, M);
      for (std::size_t i = 0; i < n; ++i) f_int[i] = -f[i];
      return;
    case branch::implicit_dynamic: {
      const double g1 = gamma / (beta * dt);
      const bool rayleigh = mech.damping;
      const double aM = mech.damping_alpha, aK = mech.damping_beta;
      if (dt > 1e-9) {
        for (std::size_t k = 0; k < n * n; ++k) {
          lhs[k] = M[k] / (dt * dt * beta) + c1 * K[k];
          if (rayleigh) lhs[k] += g1 * c1 * (aM * M[k] + aK * K[k]);
        }
      } else {
        copy_matrix(lhs, M);
      }
      for (std::size_t i = 0; i < n; ++i) f_int[i] = -c1 * f[i] - alpha * g[i];
      for (std::size_t i = 0; i < n; ++i) f_dyn[i] = -row_dot(M, n, i, a);
      if (rayleigh)
        for (std::size_t i = 0; i < n; ++i)
          f_dyn[i] -= c1 * (aM * row_dot(M, n, i, v) + aK * row_dot(K, n, i, v));
      if (mech.viscous_damping) {
        const double c = mech.viscous_damping_alpha;
        for (std::size_t i = 0; i < n; ++i) f_int[i] -= c * row_dot(M, n, i, v);
        add_scaled(lhs, g1 * c, M);
      }
      return;
    }
  }
}

void solution_procedure_coupled(const step_ty& step, const calculation_ty& flags, const mechanical_ty& mech,
                                const element_matrices& in, const element_outputs& out) {
  const std::span<const double> K = in.K, C = in.C, M = in.M, f = in.f, g = in.g, v = in.v, a = in.a;
  const std::span<double> f_int = out.f_int, f_dyn = out.f_dyn, lhs = out.lhs;
  const std::size_t n = f.size();
  std::fill(f_int.begin(), f_int.end(), 0.0);
  std::fill(f_dyn.begin(), f_dyn.end(), 0.0);
  std::fill(lhs.begin(), lhs.end(), 0.0);

  const double dt = step.time.dt;
  const double alpha = step.dynamic.alpha, beta = step.dynamic.beta, gamma = step.dynamic.gamma;
  const double c1 = 1.0 + alpha;

  switch (select_branch(flags)) {
    case branch::none:
      return;
    case branch::quasi_static:
      copy_matrix(lhs, K);
      std::copy(f.begin(), f.end(), f_int.begin());
      return;
    case branch::transient:
      for (std::size_t k = 0; k < n * n; ++k) lhs[k] = K[k] + C[k] / dt;
      std::copy(f.begin(), f.end(), f_int.begin());
      return;
    case branch::explicit_dynamic: {
      const std::size_t h = n / 2;
      std::copy(f.begin(), f.end(), f_int.begin());
      // Mass coupling of the first block to the accelerations of the second.
      if (n > 1)
        for (std::size_t i = 0; i < h; ++i)
          for (std::size_t j = h; j < n; ++j) f_dyn[i] += M[i * n + j] * a[j];
      const double s = step.dynamic.mass_scaling;
      double s1 = 0.0, s2 = 0.0;
      for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < h; ++j) s1 += M[i * n + j];
      for (std::size_t i = h; i < n; ++i)
        for (std::size_t j = h; j < n; ++j) s2 += M[i * n + j];
      for (std::size_t i = 0; i < h; ++i) lhs[i * n + i] = s * s1 / static_cast<double>(h);
      for (std::size_t i = h; i < n; ++i) lhs[i * n + i] = s * s2 / static_cast<double>(n - h);
      if (mech.viscous_damping) {
        const double c = mech.viscous_damping_alpha;
        for (std::size_t i = 0; i < n; ++i) f_int[i] += c * row_dot(M, n, i, v);
        add_scaled(lhs, c / dt, M);
      }
      return;
    }
    case branch::initial_pass_1:
      copy_matrix(lhs, M);
      return;
    case branch::initial_pass_2:
      copy_matrix(lhs, M);
      std::copy(f.begin(), f.end(), f_int.begin());
      return;
    case branch::implicit_dynamic: {
      const double g1 = gamma / (beta * dt);
      const bool rayleigh = mech.damping;
      const double aM = mech.damping_alpha, aK = mech.damping_beta;
      if (dt > 1e-9) {
        for (std::size_t k = 0; k < n * n; ++k) {
          lhs[k] = c1 * g1 * C[k] + M[k] / (dt * dt * beta) + c1 * K[k];
          if (rayleigh) lhs[k] += g1 * c1 * (aM * M[k] + aK * K[k]);
        }
      } else {
        copy_matrix(lhs, M);
      }
      for (std::size_t i = 0; i < n; ++i) f_int[i] = c1 * f[i] - alpha * g[i];
      for (std::size_t i = 0; i < n; ++i) f_dyn[i] = row_dot(M, n, i, a);
      if (rayleigh)
        for (std::size_t i = 0; i < n; ++i)
          f_dyn[i] += c1 * (aM * row_dot(M, n, i, v) + aK * row_dot(K, n, i, v));
      return;
    }
  }
}

}  // namespace radide
