// Direct solver timings on the stiffness of an n x n x n cube (or an nx x ny x nz box) of unit
// hex8 elements (linear elastic, bottom face fixed, unit downward load on the top face): analysis, factorisation and
// solution of the adapter pardiso_d, with the factorisation it chooses for the matrix, against
// CHOLMOD (supernodal Cholesky) and MUMPS called directly on the same matrix, at 1, 2, 4 and 8
// threads. A second table does the same for an unsymmetric variant of the matrix (the entries
// above the diagonal scaled by 1.02, as a non-associated plastic tangent is unsymmetric), which
// the adapter must leave to MUMPS.
//   bench_solver [n | nxXnyXnz ...] [--threads t1,t2,...] [--repeat r]     (e.g. 30 or 20x20x10)
//   bench_solver n --threads t --cold team
//   bench_solver [n ...] [--threads t1,t2,...] [--repeat r] --search
// The second form is CHOLMOD called directly as a program calls it once: the matrix assembled,
// then one analysis, factorisation and solution in memory the process has not touched before
// (a fresh process per call, the first call of the process), with t BLAS threads and a team of
// `team` threads for CHOLMOD's own loops; it prints one line "cold: ...". The tables' direct
// calls follow the adapter in the same process, in memory the adapter left (warm). The third form
// times only what the adapter skips for a matrix symmetric by construction: the search of the
// transposed entries and the test of the values.
// Times are the best of r repetitions, in seconds; "overhead" compares the adapter's total wall
// time with the direct call of the factorisation it chose, "cpu overhead" their processor times
// (less sensitive to other load on the machine). Prescribed equations keep only their unit
// diagonal, as in the analysis; the matrix is stored in full compressed rows. Each table row is
// followed by a line "summary: ..." for bench/run_cube_benchmark.sh. The heap keeps freed
// memory as in the program, for the adapter and the direct calls alike.
#include <cholmod.h>
#include <dmumps_c.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <vector>

#include "math/sparse_matrix.h"
#include "math/sparse_symmetry.h"
#include "solver/pardiso.h"
#include "tools/heap_policy.h"

extern "C" void openblas_set_num_threads(int num_threads);

using namespace radide;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Processor time of the whole process (all threads), in seconds.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

using mat24 = std::array<std::array<double, 24>, 24>;

// Stiffness of a unit hex8 element, 2x2x2 Gauss points; Voigt order 11, 22, 33, 12, 13, 23.
mat24 hex8_stiffness(double E, double nu) {
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  double D[6][6] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D[i][j] = lam;
    D[i][i] = lam + 2 * mu;
    D[i + 3][i + 3] = mu;
  }
  const int xi[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const double g = 1.0 / std::sqrt(3.0);
  mat24 K{};
  for (int p = 0; p < 8; ++p) {
    const double s[3] = {xi[p][0] * g, xi[p][1] * g, xi[p][2] * g};
    double B[6][24] = {};
    for (int a = 0; a < 8; ++a) {
      double dN[3];
      for (int d = 0; d < 3; ++d) {
        dN[d] = 0.125 * xi[a][d];
        for (int e = 0; e < 3; ++e)
          if (e != d) dN[d] *= 1 + xi[a][e] * s[e];
        dN[d] *= 2.0;  // d(xi)/dx for an element of unit size
      }
      B[0][3 * a] = dN[0];
      B[1][3 * a + 1] = dN[1];
      B[2][3 * a + 2] = dN[2];
      B[3][3 * a] = dN[1], B[3][3 * a + 1] = dN[0];
      B[4][3 * a] = dN[2], B[4][3 * a + 2] = dN[0];
      B[5][3 * a + 1] = dN[2], B[5][3 * a + 2] = dN[1];
    }
    const double w = 0.125;  // det J of a unit element, Gauss weights 1
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 24; ++j) {
        double v = 0;
        for (int k = 0; k < 6; ++k)
          for (int l = 0; l < 6; ++l) v += B[k][i] * D[k][l] * B[l][j];
        K[i][j] += v * w;
      }
  }
  return K;
}

struct box_size {
  int nx = 0, ny = 0, nz = 0;
  int elements() const { return nx * ny * nz; }
  std::string text() const {
    return nx == ny && ny == nz ? std::to_string(nx) : std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
  }
};

struct cube_system {
  box_size n;
  int ndof = 0, nnz = 0;
  std::vector<int> ia, ja;
  std::vector<double> lhs, rhs;
  std::vector<char> fixed;
  std::vector<int> element_dofs;  // 24 global equation numbers (1-based) per element
};

// Pattern through the growable sparse matrix: node couplings of the structured grid.
cube_system build_pattern(box_size n) {
  cube_system s;
  s.n = n;
  const int mx = n.nx + 1, my = n.ny + 1, mz = n.nz + 1;
  const int nodes = mx * my * mz;
  s.ndof = 3 * nodes;
  s.fixed.assign(static_cast<std::size_t>(s.ndof), 0);
  auto node = [mx, my](int i, int j, int k) { return i + mx * (j + my * k); };
  for (int j = 0; j < my; ++j)
    for (int i = 0; i < mx; ++i)
      for (int d = 0; d < 3; ++d) s.fixed[3 * node(i, j, 0) + d] = 1;

  mat_sparse_obj sp;
  preallocate_indizes_mat_sparse(sp, s.ndof, 5e-5);
  auto add = [&sp](int row, int col) {
    mat_sparse_row_obj& r = sp.rows[row - 1];
    if (r.n_entries == r.capacity) extend_row_indizes_mat_sparse(sp, row, 20);
    r.columns[r.n_entries++] = col;
  };
  for (int k = 0; k < mz; ++k)
    for (int j = 0; j < my; ++j)
      for (int i = 0; i < mx; ++i)
        for (int d = 0; d < 3; ++d) {
          const int row = 3 * node(i, j, k) + d + 1;
          if (s.fixed[row - 1]) {
            add(row, row);
            continue;
          }
          for (int kk = std::max(k - 1, 0); kk <= std::min(k + 1, n.nz); ++kk)
            for (int jj = std::max(j - 1, 0); jj <= std::min(j + 1, n.ny); ++jj)
              for (int ii = std::max(i - 1, 0); ii <= std::min(i + 1, n.nx); ++ii)
                for (int e = 0; e < 3; ++e) {
                  const int col = 3 * node(ii, jj, kk) + e + 1;
                  if (!s.fixed[col - 1]) add(row, col);
                }
        }
  count_nonzeros_mat_sparse(sp);
  s.nnz = sp.nnz;
  s.ia.resize(static_cast<std::size_t>(s.ndof) + 1);
  s.ja.resize(static_cast<std::size_t>(s.nnz));
  convert_mat_sparse_indexarrays_to_crs_format(sp, 1, s.ia, s.ja);
  destruct_mat_sparse(sp);

  const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int k = 0; k < n.nz; ++k)
    for (int j = 0; j < n.ny; ++j)
      for (int i = 0; i < n.nx; ++i)
        for (const auto& c : corner)
          for (int d = 0; d < 3; ++d) s.element_dofs.push_back(3 * node(i + c[0], j + c[1], k + c[2]) + d + 1);

  s.rhs.assign(static_cast<std::size_t>(s.ndof), 0.0);
  for (int j = 0; j < my; ++j)
    for (int i = 0; i < mx; ++i) s.rhs[3 * node(i, j, n.nz) + 2] = -1.0;
  return s;
}

// Parallel element assembly with atomic additions; couplings to prescribed equations are dropped
// and prescribed rows get a unit diagonal.
void assemble(cube_system& s, const mat24& K) {
  s.lhs.assign(static_cast<std::size_t>(s.nnz), 0.0);
  const int n_el = s.n.elements();
#pragma omp parallel for schedule(static)
  for (int e = 0; e < n_el; ++e) {
    const int* dofs = &s.element_dofs[24 * static_cast<std::size_t>(e)];
    for (int a = 0; a < 24; ++a) {
      const int row = dofs[a];
      if (s.fixed[row - 1]) continue;
      const int* first = &s.ja[s.ia[row - 1] - 1];
      const int* last = &s.ja[s.ia[row] - 1];
      for (int b = 0; b < 24; ++b) {
        const int col = dofs[b];
        if (s.fixed[col - 1]) continue;
        const std::size_t pos = static_cast<std::size_t>(std::lower_bound(first, last, col) - s.ja.data());
        std::atomic_ref<double>(s.lhs[pos]).fetch_add(K[a][b], std::memory_order_relaxed);
      }
    }
  }
  for (int row = 1; row <= s.ndof; ++row)
    if (s.fixed[row - 1]) s.lhs[s.ia[row - 1] - 1] = 1.0;
}

struct timing {
  double analysis = 1e30, factorisation = 1e30, solution = 1e30;
  double cpu = 1e30;  // processor time of the three phases
  double total() const { return analysis + factorisation + solution; }
  void keep_best(const timing& t) {
    analysis = std::min(analysis, t.analysis);
    factorisation = std::min(factorisation, t.factorisation);
    solution = std::min(solution, t.solution);
    cpu = std::min(cpu, t.cpu);
  }
};

// What the adapter skips for a matrix known symmetric by construction: the search of the
// transposed entries (once per pattern) and the test of the values (at the analysis and at every
// factorisation), timed on the assembled matrix at the current thread count.
void print_symmetry_search(const cube_system& s, int repeat) {
  double t_mirror = 1e30, t_values = 1e30;
  for (int r = 0; r < repeat; ++r) {
    auto t1 = clock_type::now();
    const std::vector<int> mirror = mirror_positions(s.ndof, s.ia.data(), s.ja.data());
    t_mirror = std::min(t_mirror, seconds_since(t1));
    t1 = clock_type::now();
    const bool same = symmetric_values(mirror, s.ndof, s.lhs.data(), s.ia.data(), s.ja.data());
    t_values = std::min(t_values, seconds_since(t1));
    if (!same) std::printf("        (the symmetric matrix failed the value test)\n");
  }
  std::printf("        symmetry search skipped by the adapter: transposed entries %.3f s, value test %.3f s\n",
              t_mirror, t_values);
}

// The adapter as the dispatch drives it: initialise, construct, copy, phases 11, 22, 33, -1.
// `chosen` receives the factorisation the adapter chose. The symmetric matrix is handed over as
// the program hands over an elastic system, known symmetric by construction; the unsymmetric one
// as not known, so that the adapter searches and tests it.
[[gnu::noinline]] timing run_adapter(const cube_system& s, std::vector<double>& x, std::string& chosen) {
  pardiso_obj p;
  initialize_pardiso(p);
  construct_pardiso(p, s.ndof, s.nnz);
  p.a = s.lhs;
  p.ia = s.ia;
  p.ja = s.ja;
  p.b = s.rhs;
  timing t;
  const double cpu0 = cpu_seconds();
  for (int phase : {11, 22, 33}) {
    p.phase = phase;
    const auto t0 = clock_type::now();
    pardiso_d(p.pt.data(), p.maxfct, p.mnum, p.mtype, p.phase, p.n, p.a.data(), p.ia.data(), p.ja.data(),
              p.perm.data(), p.nrhs, p.iparm.data(), p.msglvl, p.b.data(), p.x.data(), p.error);
    const double dt = seconds_since(t0);
    if (p.error != 0) {
      std::printf("adapter phase %d failed with %d\n", phase, p.error);
      std::exit(1);
    }
    (phase == 11 ? t.analysis : phase == 22 ? t.factorisation : t.solution) = dt;
  }
  t.cpu = cpu_seconds() - cpu0;
  x = p.x;
  chosen = pardiso_factorisation(p.pt.data());
  terminate_pardiso(p);
  destruct_pardiso(p);
  return t;
}

// MUMPS called directly on coordinate arrays prepared beforehand, with the adapter's controls.
[[gnu::noinline]] timing run_mumps(const cube_system& s, std::vector<int>& irn, std::vector<int>& jcn, std::vector<double>& a,
                 std::vector<double>& x, int threads) {
  openblas_set_num_threads(threads);
  DMUMPS_STRUC_C id{};
  id.sym = 0;
  id.par = 1;
  id.comm_fortran = -987654;
  id.job = -1;
  dmumps_c(&id);
  id.icntl[0] = -1, id.icntl[1] = -1, id.icntl[2] = -1, id.icntl[3] = 0;
  id.icntl[6 - 1] = 7;
  id.icntl[7 - 1] = 5;
  id.icntl[8 - 1] = 77;
  id.icntl[10 - 1] = 2;
  id.n = s.ndof;
  id.nnz = s.nnz;
  id.irn = irn.data();
  id.jcn = jcn.data();
  id.a = a.data();
  x = s.rhs;
  id.rhs = x.data();
  id.nrhs = 1;
  id.lrhs = s.ndof;
  timing t;
  const double cpu0 = cpu_seconds();
  for (int job : {1, 2, 3}) {
    id.job = job;
    const auto t0 = clock_type::now();
    dmumps_c(&id);
    const double dt = seconds_since(t0);
    if (id.infog[0] < 0) {
      std::printf("MUMPS job %d failed with %d\n", job, id.infog[0]);
      std::exit(1);
    }
    (job == 1 ? t.analysis : job == 2 ? t.factorisation : t.solution) = dt;
  }
  t.cpu = cpu_seconds() - cpu0;
  id.job = -2;
  dmumps_c(&id);
  return t;
}

// CHOLMOD called directly with the adapter's controls (supernodal, METIS ordering) on the
// compressed columns (= rows) of the symmetric matrix, upper triangle, 0-based copies made
// beforehand; threads BLAS threads and a team of `team` threads for CHOLMOD's own OpenMP loops
// in the factorisation.
[[gnu::noinline]] timing run_cholmod(const cube_system& s, std::vector<SuiteSparse_long>& colptr,
                                     std::vector<SuiteSparse_long>& rowind, std::vector<double>& x, int threads,
                                     int team) {
  openblas_set_num_threads(threads);
  cholmod_common cc;
  cholmod_l_start(&cc);
  cc.supernodal = CHOLMOD_SUPERNODAL;
  cc.nmethods = 1;
  cc.method[0].ordering = CHOLMOD_METIS;
  cc.postorder = 1;
  cholmod_sparse A{};
  A.nrow = A.ncol = static_cast<std::size_t>(s.ndof);
  A.nzmax = rowind.size();
  A.p = colptr.data();
  A.i = rowind.data();
  A.x = const_cast<double*>(s.lhs.data());
  A.stype = 1;
  A.itype = CHOLMOD_LONG;
  A.xtype = CHOLMOD_REAL;
  A.dtype = CHOLMOD_DOUBLE;
  A.sorted = 1;
  A.packed = 1;
  cholmod_dense B{};
  B.nrow = B.nzmax = B.d = static_cast<std::size_t>(s.ndof);
  B.ncol = 1;
  B.x = const_cast<double*>(s.rhs.data());
  B.xtype = CHOLMOD_REAL;
  B.dtype = CHOLMOD_DOUBLE;
  timing t;
  const double cpu0 = cpu_seconds();
  auto t0 = clock_type::now();
  cholmod_factor* L = cholmod_l_analyze(&A, &cc);
  t.analysis = seconds_since(t0);
  t0 = clock_type::now();
  const int dynamic = omp_get_dynamic();
  const int max_team = omp_get_max_threads();
  omp_set_dynamic(1);
  omp_set_num_threads(team);
  cholmod_l_factorize(&A, L, &cc);
  omp_set_num_threads(max_team);
  omp_set_dynamic(dynamic);
  t.factorisation = seconds_since(t0);
  if (cc.status != CHOLMOD_OK) {
    std::printf("CHOLMOD factorisation failed with status %d\n", cc.status);
    std::exit(1);
  }
  t0 = clock_type::now();
  cholmod_dense* X = cholmod_l_solve(CHOLMOD_A, L, &B, &cc);
  t.solution = seconds_since(t0);
  t.cpu = cpu_seconds() - cpu0;
  x.assign(static_cast<const double*>(X->x), static_cast<const double*>(X->x) + s.ndof);
  cholmod_l_free_dense(&X, &cc);
  cholmod_l_free_factor(&L, &cc);
  cholmod_l_finish(&cc);
  return t;
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b, double& scale) {
  double diff = 0;
  scale = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = std::max(diff, std::abs(a[i] - b[i]));
    scale = std::max(scale, std::abs(b[i]));
  }
  return diff;
}

// Scales the entries above the diagonal: an unsymmetric matrix of the same pattern.
void make_unsymmetric(cube_system& s) {
  for (int i = 1; i <= s.ndof; ++i)
    for (int k = s.ia[i - 1] - 1; k < s.ia[i] - 1; ++k)
      if (s.ja[k] > i) s.lhs[k] *= 1.02;
}

// One direct call of CHOLMOD on the assembled cube, the first of the process.
void run_cold_cholmod(box_size n, const mat24& K, int threads, int team) {
  omp_set_num_threads(threads);
  set_direct_solver_threads(threads);
  cube_system s = build_pattern(n);
  assemble(s, K);
  std::vector<SuiteSparse_long> colptr(s.ia.begin(), s.ia.end()), rowind(s.ja.begin(), s.ja.end());
  for (auto& v : colptr) --v;
  for (auto& v : rowind) --v;
  std::vector<double> x;
  const timing d = run_cholmod(s, colptr, rowind, x, threads, team);
  std::printf("cold: n=%s threads=%d team=%d direct=%.3f analysis=%.3f factorisation=%.3f solution=%.3f\n",
              n.text().c_str(), threads, team, d.total(), d.analysis, d.factorisation, d.solution);
}

std::vector<int> parse_list(const char* text) {
  std::vector<int> v;
  std::string s(text);
  std::size_t p = 0;
  while (p < s.size()) {
    const std::size_t q = s.find(',', p);
    v.push_back(std::atoi(s.substr(p, q - p).c_str()));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  std::vector<box_size> sizes;
  std::vector<int> threads{1, 2, 4, 8};
  int repeat = 1;
  int cold_team = 0;  // > 0: one cold direct call of CHOLMOD with this team
  bool search_only = false;  // --search: the symmetry search alone, no solver tables
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = parse_list(argv[++i]);
    else if (a == "--cold" && i + 1 < argc)
      cold_team = std::max(std::atoi(argv[++i]), 1);
    else if (a == "--search")
      search_only = true;
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(std::atoi(argv[++i]), 1);
    else {
      box_size b;
      if (std::sscanf(a.c_str(), "%dx%dx%d", &b.nx, &b.ny, &b.nz) != 3) b.nx = b.ny = b.nz = std::atoi(a.c_str());
      if (b.elements() > 0) sizes.push_back(b);
    }
  }
  if (sizes.empty()) sizes = {{20, 20, 20}, {30, 30, 30}};
  const mat24 K = hex8_stiffness(1.0e4, 0.3);
  if (cold_team > 0) {
    run_cold_cholmod(sizes.front(), K, threads.front(), cold_team);
    return 0;
  }

  for (const box_size& n : sizes) {
    cube_system s = build_pattern(n);
    if (search_only) {
      assemble(s, K);
      std::printf("\nhex8 box %d x %d x %d: %d equations, %d stored entries (best of %d)\n", n.nx, n.ny, n.nz, s.ndof,
                  s.nnz, repeat);
      for (int t : threads) {
        omp_set_num_threads(t);
        std::printf("%7d threads\n", t);
        print_symmetry_search(s, repeat);
      }
      continue;
    }
    std::printf("\nhex8 box %d x %d x %d: %d equations, %d stored entries (best of %d)\n", n.nx, n.ny, n.nz, s.ndof, s.nnz,
                repeat);
    // Coordinate rows for the direct call, built once outside the timings: the adapter does
    // the same inside its analysis, which is its whole extra work over the direct call.
    auto t0 = clock_type::now();
    std::vector<int> irn(static_cast<std::size_t>(s.nnz));
    for (int i = 1; i <= s.ndof; ++i)
      std::fill(irn.begin() + (s.ia[i - 1] - 1), irn.begin() + (s.ia[i] - 1), i);
    const double t_coo = seconds_since(t0);
    // The dispatch's copy of the system into the solver record, before the adapter is called.
    assemble(s, K);
    t0 = clock_type::now();
    {
      pardiso_obj p;
      construct_pardiso(p, s.ndof, s.nnz);
      p.a = s.lhs;
      p.ia = s.ia;
      p.ja = s.ja;
      p.b = s.rhs;
    }
    const double t_copy = seconds_since(t0);
    std::printf("coordinate rows built in %.4f s; copy of the system into the solver record %.4f s\n", t_coo,
                t_copy);
    std::vector<SuiteSparse_long> colptr(s.ia.begin(), s.ia.end()), rowind(s.ja.begin(), s.ja.end());
    for (auto& v : colptr) --v;
    for (auto& v : rowind) --v;
    for (const bool symmetric : {true, false}) {
      std::printf("%s matrix\n", symmetric ? "symmetric positive definite" : "unsymmetric");
      std::printf("threads | assembly | adapter: chosen  analysis factorisation solution   total | "
                  "%s: analysis factorisation solution   total | overhead | cpu overhead\n",
                  symmetric ? "CHOLMOD" : "  MUMPS");
      for (int t : threads) {
        omp_set_num_threads(t);
        set_direct_solver_threads(t);
        timing adapter, direct;
        double t_assembly = 1e30;
        std::vector<double> xa, xd;
        std::string chosen;
        int best_team = 1;  // CHOLMOD's OpenMP team in its best direct factorisation
        for (int r = 0; r < repeat; ++r) {
          // Each solve follows an assembly, as in an iteration; the order alternates between
          // repetitions so that a drift of the machine's load favours neither.
          for (int which = 0; which < 2; ++which) {
            const auto t0 = clock_type::now();
            assemble(s, K);
            if (!symmetric) make_unsymmetric(s);
            t_assembly = std::min(t_assembly, seconds_since(t0));
            if ((which + r) % 2 == 0) {
              set_symmetric_by_construction(symmetric);
              adapter.keep_best(run_adapter(s, xa, chosen));
              set_symmetric_by_construction(false);
            } else if (symmetric) {
              // CHOLMOD's best thread setting: its OpenMP loops on one thread or on all.
              for (const int team : {1, t}) {
                const timing d = run_cholmod(s, colptr, rowind, xd, t, team);
                if (d.total() < direct.total()) best_team = team;
                direct.keep_best(d);
                if (t == 1) break;
              }
            } else {
              std::vector<int> jcn = s.ja;
              std::vector<double> a = s.lhs;
              direct.keep_best(run_mumps(s, irn, jcn, a, xd, t));
            }
          }
        }
        double scale = 0;
        const double diff = max_difference(xa, xd, scale);
        std::printf("%7d | %8.3f | %16s %9.3f %13.3f %8.3f %7.3f | %16.3f %13.3f %8.3f %7.3f | %+7.1f %% | %+9.1f %%%s\n",
                    t, t_assembly, chosen.c_str(), adapter.analysis, adapter.factorisation, adapter.solution,
                    adapter.total(), direct.analysis, direct.factorisation, direct.solution, direct.total(),
                    100.0 * (adapter.total() / direct.total() - 1.0), 100.0 * (adapter.cpu / direct.cpu - 1.0),
                    diff > 1e-8 * scale ? "  (solutions differ)" : "");
        if (symmetric) print_symmetry_search(s, repeat);
        std::printf("summary: n=%s threads=%d matrix=%s chosen=%s adapter=%.3f direct=%.3f team=%d\n",
                    n.text().c_str(), t, symmetric ? "symmetric" : "unsymmetric", chosen.c_str(), adapter.total(),
                    direct.total(), symmetric ? best_team : t);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
