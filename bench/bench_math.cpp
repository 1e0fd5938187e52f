// Timings of the hot tensor operations (ns per call): Voigt mappings, fourth-order double
// contractions, the 6x6 and fourth-order inverses, eigen-decomposition; and one plastic
// modified-Euler call of the SANISAND-2 machinery.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "math/determinants_inverse.h"
#include "math/double_contraction.h"
#include "math/eigen.h"
#include "math/invariants.h"
#include "math/voigt.h"
#include "materials/models/sanisand/sanisand.h"

using namespace radide;

namespace {

// The fixed seed gives the same number sequence in each run. All benchmarks draw from this one
// generator, so the input of one depends on which others ran before it, for example under a
// filter.
std::mt19937 gen(7u);
double uni() { return std::uniform_real_distribution<double>(-1.0, 1.0)(gen); }

// Draws six numbers and mirrors them, so the result is exactly symmetric.
mat33 sym33() {
  mat33 a;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) a[i][j] = a[j][i] = uni();
  return a;
}

// Builds a random stiffness that can always be inverted. The off-diagonal entries of a row add up
// to at most 5 * 0.2 = 1.0 in magnitude, while the diagonal is at least 2.0 - 0.2 = 1.8. The
// symmetric matrix is thus diagonally dominant and positive definite.
mat3333 stiffness() {
  mat66 d{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j <= i; ++j) d[i][j] = d[j][i] = 0.2 * uni();
  for (int i = 0; i < 6; ++i) d[i][i] += 2.0;
  return stiffness_voigt_to_tensor_r8(d, 6);
}

void BM_strain_tensor_to_voigt(benchmark::State& st) {
  mat33 t = sym33();
  for (auto _ : st) {
    // Makes the compiler treat t as changed, so it cannot move the conversion out of the loop. The
    // second call keeps the unused result from being discarded. The other benchmarks here use the
    // same pair.
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(strain_tensor_to_voigt_r8(t, 6));
  }
}
BENCHMARK(BM_strain_tensor_to_voigt);

void BM_stress_voigt_to_tensor(benchmark::State& st) {
  // Without the barrier in the loop, these constants would let the compiler work out the result in
  // advance.
  voigt6 v{1, 2, 3, 4, 5, 6};
  for (auto _ : st) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(stress_voigt_to_tensor_r8(v, 6));
  }
}
BENCHMARK(BM_stress_voigt_to_tensor);

void BM_stiffness_tensor_to_voigt(benchmark::State& st) {
  mat3333 c = stiffness();
  for (auto _ : st) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(stiffness_tensor_to_voigt_r8(c, 6));
  }
}
BENCHMARK(BM_stiffness_tensor_to_voigt);

void BM_stiffness_voigt_to_tensor(benchmark::State& st) {
  mat66 d = stiffness_tensor_to_voigt_r8(stiffness(), 6);
  for (auto _ : st) {
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(stiffness_voigt_to_tensor_r8(d, 6));
  }
}
BENCHMARK(BM_stiffness_voigt_to_tensor);

void BM_contract_3333_33(benchmark::State& st) {
  mat3333 c = stiffness();
  mat33 e = sym33();
  for (auto _ : st) {
    // Hiding e alone is enough, because the product depends on it and so must be recomputed
    // although c stays fixed.
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(contract_3333_33_r8(c, e));
  }
}
BENCHMARK(BM_contract_3333_33);

void BM_contract_3333_3333(benchmark::State& st) {
  mat3333 a = stiffness(), b = stiffness();
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(contract_3333_3333_r8(a, b));
  }
}
BENCHMARK(BM_contract_3333_3333);

void BM_matinv6x6(benchmark::State& st) {
  mat66 d = stiffness_tensor_to_voigt_r8(stiffness(), 6);
  for (auto _ : st) {
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(matinv6x6_r8(d));
  }
}
BENCHMARK(BM_matinv6x6);

// The tensor comes from a 6x6 matrix and so keeps its minor symmetry, in contrast to the general
// case below.
void BM_matinv_symm_3333_minor_symmetric(benchmark::State& st) {
  mat3333 c = stiffness();
  int flag;
  for (auto _ : st) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(matinv_symm_3333_r8(c, flag));
  }
}
BENCHMARK(BM_matinv_symm_3333_minor_symmetric);

void BM_matinv_symm_3333_general(benchmark::State& st) {
  mat3333 c = stiffness();
  c[0][1][0][0] += 0.3;  // breaks the minor symmetry: 9x9 elimination
  // Adds the fourth-order identity, the diagonal of the 9x9 form. With minor symmetry, rows (0,1)
  // and (1,0) of that form were equal and the matrix singular. The shift lifts its eigenvalues to
  // at least 1, which the single change of 0.3 cannot cancel.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j][i][j] += 1.0;
  int flag;
  for (auto _ : st) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(matinv_symm_3333_r8(c, flag));
  }
}
BENCHMARK(BM_matinv_symm_3333_general);

void BM_eigenvalues3x3(benchmark::State& st) {
  mat33 a = sym33();
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(eigenvalues3x3(a));
  }
}
BENCHMARK(BM_eigenvalues3x3);

void BM_eigenvectors3x3(benchmark::State& st) {
  mat33 a = sym33();
  vec3 e;
  mat33 v;
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    // The results come back through e and v, so both are marked as used below.
    eigenvectors3x3(a, e, v);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_eigenvectors3x3);

void BM_get_lode_angle(benchmark::State& st) {
  mat33 a = sym33();
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(get_lode_angle(a));
  }
}
BENCHMARK(BM_get_lode_angle);

// One plastic modified-Euler call of SANISAND-2 (default controls): a strain increment of 1e-4
// in triaxial compression from a state on the yield surface.
void BM_sanisand2_modified_euler(benchmark::State& st) {
  namespace ss = radide::sanisand;
  const ss::traits& t = ss::sanisand2_traits;
  ss::material_rec mat;
  const double props[16] = {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600};
  ss::material_collect_properties(t, mat, props);
  ss::controls_rec ctrl;
  const double controls[16] = {1e-7, 0.5, 2, 0, 1, 1e-4, 2, 3, 1e-6, 50, 2, 0, 5e-7, 0, 0, 0};
  ss::controls_collect_properties(t, ctrl, controls, 0);
  const double a = 1.0 / std::sqrt(6.0);
  // A unit deviator: the trace is 2a - a - a = 0 and the squared norm is (4 + 1 + 1) / 6 = 1.
  const mat33 n{{{2 * a, 0, 0}, {0, -a, 0}, {0, 0, -a}}};
  ss::state_rec s0;
  const double k = std::sqrt(2.0 / 3.0) * mat.m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      s0.alpha[i][j] = 0.2 * n[i][j];
      // alpha_ini lies behind alpha on the same line, so (alpha - alpha_ini):n = 0.1 is positive
      // and the strain increment along n continues the loading.
      s0.alpha_ini[i][j] = 0.1 * n[i][j];
      // The stress ratio lies k beyond alpha along n, which puts the point on the edge of the
      // cone. Since alpha and n have no trace, the mean stress is exactly 100 and agrees with s0.p
      // below. Compression is positive here.
      s0.stress[i][j] = 100.0 * ((i == j) + s0.alpha[i][j] + k * n[i][j]);
    }
  s0.p = 100.0;
  s0.e = 0.8;
  ss::elasticity_rec el;
  ss::elasticity_construct(el, 6);
  // Uses the pressure and void ratio of s0, so the elastic stiffness fits the start state. It is
  // formed once, outside the timing.
  ss::elasticity_get_stiffness(t, el, mat, 100.0, 0.8, ctrl.min_pressure);
  mat33 de{};
  // The increment has norm 1e-4 and no volume change, and points out of the cone along n.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) de[i][j] = 1e-4 * n[i][j];
  for (auto _ : st) {
    // Each call works on a fresh copy, because modified_euler updates s. Reusing it would let the
    // state harden from one iteration to the next. The copy is part of the measured time.
    ss::state_rec s = s0;
    benchmark::DoNotOptimize(ss::modified_euler(t, mat, ctrl, el, de, 6, s));
    benchmark::DoNotOptimize(s.stress);
  }
}
BENCHMARK(BM_sanisand2_modified_euler);

}  // namespace

BENCHMARK_MAIN();
