/*
 * Checks the single-field and the coupled solution procedure, which combine an element's K, C, M,
 * forces, rates and accelerations into a left-hand side L, an internal force and a dynamic force.
 * The main tests are tables: a row holds a lambda that sets flags on a setup with default
 * parameters, and the results expected from shared four-dof data. The loop builds a new setup,
 * applies the lambda, runs the procedure and compares entry by entry. Further tests cover the
 * history output, the small time increment limit and an odd dof count. The single-field procedure
 * returns forces with f negated, the coupled one keeps the sign of f.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "database/material.h"
#include "database/step.h"
#include "elements/solution_procedure.h"

using namespace radide;

namespace {

using vec = std::vector<double>;

constexpr int n = 4;

// Distinct, non-symmetric data so that every term shows in the results.
const vec K{4, -1, 0, 1, -1, 5, 2, 0, 0, 2, 6, -1, 1, 0, -1, 7};
const vec C{1, 0.5, 0, 0, 0.5, 2, 0, 0, 0, 0, 3, 0.25, 0, 0, 0.25, 4};
const vec M{2, 1, 0, 0, 1, 2, 0, 0, 0, 0, 2, 1, 0, 0, 1, 2};
const vec f{1, -2, 3, -4};
const vec g{0.5, 0.25, -0.5, 1};
const vec v{0.1, 0.2, -0.3, 0.4};
const vec a{1, -1, 2, -2};

// Row-major product, with both sizes fixed at n = 4; the five-dof test at the end therefore forms
// its own sums.
vec mul(const vec& A, const vec& x) {
  vec y(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) y[i] += A[i * n + j] * x[j];
  return y;
}
// Forms p x + q y entry by entry, for vectors and flattened matrices alike. y needs at least as
// many entries as x; the default of n * n zeros covers both lengths, so lin(-1.0, f) simply scales
// f.
vec lin(double p, const vec& x, double q = 0.0, const vec& y = vec(n * n, 0.0)) {
  vec r(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) r[i] = p * x[i] + q * y[i];
  return r;
}
vec diag(double d) {
  vec r(n * n, 0.0);
  for (int i = 0; i < n; ++i) r[i * n + i] = d;
  return r;
}
vec plus(const vec& x, const vec& y) { return lin(1.0, x, 1.0, y); }

struct outputs {
  vec L, fint, fdyn;
};

struct setup {
  step_ty step;
  mechanical_ty mech;
  calculation_ty flags;
  setup() {
    step.time.dt = 0.1;
    // The three parameters belong together: beta = (1 - alpha)^2 / 4 = 1.1025 / 4 = 0.275625 and
    // gamma = 1/2 - alpha = 0.55. The tests repeat these values as constants, so a change here
    // must be made there too.
    step.dynamic.alpha = -0.05;
    step.dynamic.beta = 0.275625;
    step.dynamic.gamma = 0.55;
    step.dynamic.mass_scaling = 3.0;
  }
  outputs single() const {
    // The fill of 9.0 exposes entries the procedure fails to write: where zero is expected, a
    // leftover 9 fails the comparison.
    outputs o{vec(n * n, 9.0), vec(n, 9.0), vec(n, 9.0)};  // overwritten
    // The procedure takes f_int, f_dyn, L, while outputs declares L first. All three are plain
    // vectors, so a swapped order would still compile. The empty braces stand in the place of C,
    // which the coupled call fills.
    solution_procedure(step, flags, mech, {K, {}, M, f, g, v, a}, {o.fint, o.fdyn, o.L});
    return o;
  }
  outputs coupled() const {
    outputs o{vec(n * n, 9.0), vec(n, 9.0), vec(n, 9.0)};
    solution_procedure_coupled(step, flags, mech, {K, C, M, f, g, v, a}, {o.fint, o.fdyn, o.L});
    return o;
  }
};

void expect_near(const vec& got, const vec& want, const std::string& what) {
  // A size mismatch leaves this helper at once, which keeps the loop from reading past the end of
  // want; the calling test itself carries on.
  ASSERT_EQ(got.size(), want.size()) << what;
  // The tolerance is absolute near zero and relative for large values, since L reaches the order
  // of 1e18 in the small increment test.
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9 * (1.0 + std::abs(want[i]))) << what << " entry " << i;
}

const vec zero_v(n, 0.0);
const vec zero_m(n * n, 0.0);

}  // namespace

TEST(SolutionProcedure, FlagCombinationsOfTheSingleFieldProcedure) {
  // With these values c1 = 0.95, g1 is about 19.95 and the mass factor 1 / (dt^2 be) about 362.8.
  const double dt = 0.1, al = -0.05, be = 0.275625, ga = 0.55, c1 = 1 + al, g1 = ga / (be * dt);
  const double aM = 0.3, aK = 0.02, cv = 0.7;
  const vec minus_f = lin(-1.0, f);
  // The sum of all entries of M. Explicit lumping spreads it evenly over the dofs and scales it: 3
  // * 12 / 4 = 9 on the diagonal.
  const double sumM = 12.0;
  // R already carries c1, so the expected values below multiply it by g1 alone; the viscous term
  // g1 cv M has no c1.
  const vec R = lin(c1 * aM, M, c1 * aK, K);

  struct row {
    const char* what;
    std::function<void(setup&)> set;
    vec L, fint, fdyn;
  };
  const std::vector<row> table{
      {"static", [](setup& s) { s.flags.is_static = 1; }, K, minus_f, zero_v},
      {"static wins over explicit", [](setup& s) { s.flags.is_static = s.flags.is_explicit = 1; }, K, minus_f,
       zero_v},
      {"geostatic", [](setup& s) { s.flags.is_geostatic = 1; }, K, minus_f, zero_v},
      {"strength reduction", [](setup& s) { s.flags.is_reduction = 1; }, K, minus_f, zero_v},
      {"transient ignores dt", [](setup& s) { s.flags.is_transient = 1; s.step.time.dt = 0.0; }, K, minus_f,
       zero_v},
      {"no branch", [](setup&) {}, zero_m, zero_v, zero_v},
      {"explicit: lumped and scaled", [](setup& s) { s.flags.is_explicit = 1; }, diag(3.0 * sumM / n), minus_f,
       zero_v},
      {"explicit wins over dynamic", [](setup& s) { s.flags.is_explicit = s.flags.is_dynamic = 1; },
       diag(3.0 * sumM / n), minus_f, zero_v},
      {"explicit with viscous damping",
       [&](setup& s) {
         s.flags.is_explicit = 1;
         s.mech.viscous_damping = true;
         // Half a step of damping goes to the left-hand side, 9 * (1 + 0.5 * 0.7 * 0.1) = 9.315,
         // and the force uses the undamped lumped mass: entry 0 is -1 - 0.7 * 9 * 0.1 = -1.63.
         s.mech.viscous_damping_alpha = cv;
       },
       diag(3.0 * sumM / n * (1.0 + 0.5 * cv * dt)), plus(minus_f, lin(-cv * 3.0 * sumM / n, v)), zero_v},
      {"initial pass 1", [](setup& s) { s.flags.is_dynamic = s.flags.dynamic_initial = 1; }, M, zero_v, zero_v},
      {"pass 1 wins over pass 2",
       [](setup& s) { s.flags.is_dynamic = s.flags.dynamic_initial = s.flags.initial_pass = 1; }, M, zero_v,
       zero_v},
      {"initial pass 2: M a0 = f_ext - f", [](setup& s) { s.flags.is_dynamic = s.flags.initial_pass = 1; }, M,
       minus_f, zero_v},
      {"passes need the dynamic flag", [](setup& s) { s.flags.dynamic_initial = s.flags.initial_pass = 1; },
       zero_m, zero_v, zero_v},
      {"implicit dynamic", [](setup& s) { s.flags.is_dynamic = 1; }, lin(1.0 / (dt * dt * be), M, c1, K),
       lin(-c1, f, -al, g), lin(-1.0, mul(M, a))},
      {"implicit dynamic, Rayleigh and viscous damping",
       [&](setup& s) {
         s.flags.is_dynamic = 1;
         s.mech.damping = true;
         s.mech.damping_alpha = aM;
         s.mech.damping_beta = aK;
         s.mech.viscous_damping = true;
         // The two dampings land in different outputs. The viscous force joins f_int, entry 0
         // being -0.925 - 0.7 * 0.4 = -1.205, while the Rayleigh force joins f_dyn, entry 0 being
         // -1 - 0.1254 = -1.1254.
         s.mech.viscous_damping_alpha = cv;
       },
       plus(plus(lin(1.0 / (dt * dt * be), M, c1, K), lin(g1, R)), lin(g1 * cv, M)),
       plus(lin(-c1, f, -al, g), lin(-cv, mul(M, v))), lin(-1.0, mul(M, a), -1.0, mul(R, v))},
  };
  for (const row& r : table) {
    setup s;
    r.set(s);
    const outputs o = s.single();
    expect_near(o.L, r.L, std::string(r.what) + " L");
    expect_near(o.fint, r.fint, std::string(r.what) + " f_int");
    expect_near(o.fdyn, r.fdyn, std::string(r.what) + " f_dyn");
  }
}

TEST(SolutionProcedure, HistoryHoldsTheForcesUnderOnePlusAlpha) {
  // What the next increment's alpha term weighs: f in right-hand-side sign, with the Rayleigh
  // force (a_M M + a_K K) v of an implicit dynamic step (not the viscous one), in every branch.
  const double aM = 0.3, aK = 0.02;
  // Unlike R in the other tests this has no factor c1, because the history keeps the unweighted
  // force: entry 0 is 0.3 * 0.4 + 0.02 * 0.6 = 0.132.
  const vec rayleigh = mul(lin(aM, M, aK, K), v);
  struct row {
    const char* what;
    bool coupled;
    std::function<void(setup&)> set;
    vec history;
  };
  const auto damped = [&](setup& s) {
    s.flags.is_dynamic = 1;
    s.mech.damping = true;
    s.mech.damping_alpha = aM;
    s.mech.damping_beta = aK;
    // Switched on so that a viscous force leaking into the history would break the expected
    // values.
    s.mech.viscous_damping = true;
    s.mech.viscous_damping_alpha = 0.7;
  };
  const std::vector<row> table{
      {"static", false, [](setup& s) { s.flags.is_static = 1; }, lin(-1.0, f)},
      {"explicit", false, [](setup& s) { s.flags.is_explicit = 1; }, lin(-1.0, f)},
      {"implicit dynamic", false, [](setup& s) { s.flags.is_dynamic = 1; }, lin(-1.0, f)},
      {"implicit dynamic, damped", false, damped, lin(-1.0, f, -1.0, rayleigh)},
      {"coupled, implicit dynamic, damped", true, damped, plus(f, rayleigh)},
      {"coupled, transient", true, [](setup& s) { s.flags.is_transient = 1; }, f},
      // Entries 3 and 4 pressure rates: they enter negated, as the displacement entries hold the
      // negated rates.
      {"coupled, damped, pressure rates", true, damped,
       plus(f, mul(lin(aM, M, aK, K), vec{v[0], v[1], -v[2], -v[3]}))},
  };
  for (const row& r : table) {
    setup s;
    r.set(s);
    vec L(n * n), fint(n), fdyn(n), history(n, 9.0);
    element_matrices in{K, r.coupled ? std::span<const double>(C) : std::span<const double>{}, M, f, g, v, a};
    // The row's label selects the input here: only a name with this ending gets the pressure
    // range, so renaming the row changes what is tested. The range is half-open, dofs 2 and 3.
    if (std::string(r.what).ends_with("pressure rates")) {
      in.pressure_begin = 2;
      in.pressure_end = n;
    }
    if (r.coupled)
      solution_procedure_coupled(s.step, s.flags, s.mech, in, {fint, fdyn, L, history});
    else
      solution_procedure(s.step, s.flags, s.mech, in, {fint, fdyn, L, history});
    expect_near(history, r.history, r.what);
  }
}

TEST(SolutionProcedure, ImplicitDynamicAtTheSmallIncrementLimit) {
  // dt = 1e-9 exactly: L = M; the viscous part of L is still added, the Rayleigh part is not;
  // the Rayleigh force enters f_dyn in both ranges.
  setup s;
  s.flags.is_dynamic = 1;
  s.step.time.dt = 1e-9;
  s.mech.damping = true;
  s.mech.damping_alpha = 0.3;
  s.mech.damping_beta = 0.02;
  const double c1 = 0.95, g1 = 0.55 / (0.275625 * 1e-9);
  const vec R = lin(c1 * 0.3, M, c1 * 0.02, K);
  outputs o = s.single();
  expect_near(o.L, M, "L");
  expect_near(o.fdyn, lin(-1.0, mul(M, a), -1.0, mul(R, v)), "f_dyn");
  // Rayleigh damping stays on from the first run, so the expected L also shows that its stiffness
  // part is left out at this increment.
  s.mech.viscous_damping = true;
  s.mech.viscous_damping_alpha = 0.7;
  o = s.single();
  expect_near(o.L, lin(1.0, M, g1 * 0.7, M), "L with viscous damping");

  // Slightly above the limit: the full formula.
  setup t;
  t.flags.is_dynamic = 1;
  t.step.time.dt = 1.0000001e-9;
  o = t.single();
  // The mass factor is now about 3.6e18, so c1 K is noticeable only where M is zero, such as entry
  // (0, 3) with 0.95.
  const double dt = 1.0000001e-9;
  expect_near(o.L, lin(1.0 / (dt * dt * 0.275625), M, c1, K), "L above the limit");

  // BWE parameters: M/dt^2 + K, f_int = -f.
  setup b;
  b.flags.is_dynamic = 1;
  b.step.dynamic.alpha = 0.0;
  // With alpha = 0 the weight of g vanishes and c1 = 1; with beta = 1 the mass factor is 1 / 0.1^2
  // = 100.
  b.step.dynamic.beta = b.step.dynamic.gamma = 1.0;
  o = b.single();
  expect_near(o.L, lin(100.0, M, 1.0, K), "BWE L");
  expect_near(o.fint, lin(-1.0, f), "BWE f_int");
}

TEST(SolutionProcedure, FlagCombinationsOfTheCoupledProcedure) {
  // g enters as -al g here and in the single-field test, since it is held in each procedure's own
  // force sign. The weights 1 + al and -al add up to 1: entry 0 of the implicit f_int is 0.95 * 1
  // + 0.05 * 0.5 = 0.975.
  const double dt = 0.1, al = -0.05, be = 0.275625, ga = 0.55, c1 = 1 + al, g1 = ga / (be * dt);
  struct row {
    const char* what;
    std::function<void(setup&)> set;
    vec L, fint, fdyn;
  };
  const double aM = 0.3, aK = 0.02;
  const vec R = lin(c1 * aM, M, c1 * aK, K);
  vec expl(n * n, 0.0);  // blocks {0, 1} and {2, 3}: sums 6 and 6, lumped over 2 each, scaled by 3
  for (int i = 0; i < n; ++i) expl[i * n + i] = 3.0 * 6.0 / 2.0;
  const vec coupling(n, 0.0);  // M(0..1, 2..3) is zero for this M (see the odd-count test)
  const std::vector<row> table{
      {"static", [](setup& s) { s.flags.is_static = 1; }, K, f, zero_v},
      {"geostatic", [](setup& s) { s.flags.is_geostatic = 1; }, K, f, zero_v},
      {"transient divides C by dt", [](setup& s) { s.flags.is_transient = 1; }, lin(1.0, K, 1.0 / dt, C), f,
       zero_v},
      {"explicit: two lumped blocks", [](setup& s) { s.flags.is_explicit = 1; }, expl, f, coupling},
      {"initial pass 2", [](setup& s) { s.flags.is_dynamic = s.flags.initial_pass = 1; }, M, f, zero_v},
      {"implicit dynamic with Rayleigh damping, viscous switch not read",
       [&](setup& s) {
         s.flags.is_dynamic = 1;
         s.mech.damping = true;
         s.mech.damping_alpha = aM;
         s.mech.damping_beta = aK;
         s.mech.viscous_damping = true;
         // A large value, so that reading the switch would visibly shift L and the forces.
         s.mech.viscous_damping_alpha = 5.0;
       },
       plus(plus(lin(c1 * g1, C, 1.0 / (dt * dt * be), M), lin(c1, K)), lin(g1, R)), lin(c1, f, -al, g),
       plus(mul(M, a), mul(R, v))},
  };
  for (const row& r : table) {
    setup s;
    r.set(s);
    const outputs o = s.coupled();
    expect_near(o.L, r.L, std::string(r.what) + " L");
    expect_near(o.fint, r.fint, std::string(r.what) + " f_int");
    expect_near(o.fdyn, r.fdyn, std::string(r.what) + " f_dyn");
  }
}

TEST(SolutionProcedure, CoupledExplicitBlocksWithAnOddCount) {
  // n = 5: h = 2, the first block has two degrees of freedom, the second three; only the first
  // block receives the coupling term, lumped and scaled as the blocks' masses: dof i takes
  // s * sum(M(0..1, 2..4)) / 2 times a(2 + i), its partner's acceleration.
  constexpr int m = 5;
  vec Mm(m * m, 0.0), Km(m * m, 0.0), Cm(m * m, 0.0);
  // The matrix is not symmetric, so the coupling sum tells the two off-diagonal blocks apart: rows
  // 0..1 with columns 2..4 give 189, the transposed position 54.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) Mm[i * m + j] = 1.0 + i + 10.0 * j;
  // am[2] = 1 and am[3] = 2 differ, so the results show which partner each dof uses: fd[0] = 189
  // and fd[1] = 378.
  const vec fm{1, 2, 3, 4, 5}, am{1, 1, 1, 2, 2}, zm(m, 0.0);
  step_ty step;
  step.dynamic.mass_scaling = 2.0;
  step.time.dt = 0.5;
  calculation_ty flags;
  flags.is_explicit = 1;
  mechanical_ty mech;
  vec L(m * m), fi(m), fd(m);
  solution_procedure_coupled(step, flags, mech, {Km, Cm, Mm, fm, zm, zm, am}, {fi, fd, L});
  // Block sums over the uneven split: s1 = 26 gives 2 * 26 / 2 = 26 on the first diagonal block,
  // s2 = 306 gives 2 * 306 / 3 = 204 on the second.
  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      if (i < 2 && j < 2) s1 += Mm[i * m + j];
      if (i >= 2 && j >= 2) s2 += Mm[i * m + j];
    }
  EXPECT_EQ(s1, 26.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      EXPECT_DOUBLE_EQ(L[i * m + j], i != j ? 0.0 : (i < 2 ? 2.0 * s1 / 2 : 2.0 * s2 / 3)) << i << "," << j;
  const double coupling = (1 + 20) + (1 + 30) + (1 + 40) + (2 + 20) + (2 + 30) + (2 + 40);
  EXPECT_DOUBLE_EQ(fd[0], 2.0 * coupling / 2 * am[2]);
  EXPECT_DOUBLE_EQ(fd[1], 2.0 * coupling / 2 * am[3]);
  EXPECT_EQ(fd[2] + fd[3] + fd[4], 0.0);
  expect_near(fi, fm, "f_int");
}
