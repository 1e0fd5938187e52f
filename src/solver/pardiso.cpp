#include "solver/pardiso.h"

#include <cholmod.h>
#include <dmumps_c.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "database/model_database.h"
#include "math/sparse_symmetry.h"
#include "report/out_of_memory.h"
#include "report/report.h"
#include "report/stop_signals.h"
#include "tools/heap_policy.h"

extern "C" void openblas_set_num_threads(int num_threads);
extern "C" int openblas_get_num_threads();
extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
// OpenBLAS's own end of its thread pool (it ends the pool before a fork and starts it again when
// next needed); weak, so that another BLAS leaves it null.
extern "C" int blas_thread_shutdown_() __attribute__((weak));

namespace radide {

namespace {

// MUMPS's "use the world communicator" value, accepted by its sequential MPI stub.
constexpr int use_comm_world = -987654;
// MUMPS's ordering control: an order given by the caller, and METIS nested dissection.
constexpr int given_ordering = 1;
constexpr int metis_ordering = 5;

// A pivot at most this fraction of its diagonal entry (CHOLMOD), or of the norm of the scaled
// matrix (MUMPS), is null: the round-off of a singular matrix, far below any pivot of a
// restrained model (see set_null_pivot_ratio).
double null_pivot_ratio = default_null_pivot_ratio;
// Elimination work (floating-point operations, MUMPS's estimate from the analysis) from which a
// MUMPS factorisation and solution run their dense kernels on the program's BLAS team; below it
// on one BLAS thread. MUMPS eliminates the fronts one after the other and leaves all parallelism
// to the BLAS, whose threads wait spinning between calls: on fronts of up to a thousand rows (the
// 14,553 equations of a 20 x 20 x 10 hex8 mesh, 5e9 operations) the team costs more than it
// shares (0.44 s per factorisation at 4 threads against 0.25 s on one), while the fronts of
// several thousand rows of a 74,004-equation twenty-node mesh (3e11 operations) factorise in
// 7.4 s at 4 threads against 12.3 s on one.
constexpr double blas_team_operations = 5e10;
// The error code of a singular matrix: MUMPS's code for a numerically singular one.
constexpr int singular_matrix = -10;
// Whether a singular matrix stops the run (see set_singular_matrix_stops), and whether the last
// factorisation met one that did not.
bool singular_matrix_stops = true;
bool singular_matrix_met = false;
// The model's equation (from 0) of the null pivot of the singular matrix last met, -1 unknown.
int singular_equation_met = -1;
// What the stop of a singular matrix says after "The system matrix is singular" (see
// set_singular_matrix_cause).
std::string (*singular_matrix_cause)(int equation) = nullptr;
// Whether the caller knows the values of the matrices it hands over symmetric by construction
// (see set_symmetric_by_construction).
bool symmetric_by_construction = false;
// The run's thread count (see set_direct_solver_threads).
int solver_threads = 1;

// Whether the calling thread runs an analysis started ahead (see cholmod_path::analyse_ahead).
thread_local bool in_analysis_ahead = false;

// Blocks of this size and more that CHOLMOD allocates are touched by the program's threads
// together (the factors of the 30^3 hex8 cube take one block of 669 MB).
constexpr std::size_t shared_touch_bytes = std::size_t{64} << 20;

// The first touch of a large block by the program's threads together: every page of it written
// once, by the thread that takes its share of the block. The kernel clears the fresh pages of
// each share on its own processor, instead of one thread clearing them all when CHOLMOD first
// writes the block (its factors are zeroed and filled by one thread, supernode after supernode).
// With `zero` the whole block is cleared (calloc), in the same pass; otherwise one byte per page
// is written (a block served from freed memory then costs a write per page).
void touch_together(void* block, std::size_t bytes, bool zero) {
  if (block == nullptr) return;
  const int threads = solver_threads;
  if (bytes < shared_touch_bytes || in_analysis_ahead || threads == 1) {
    if (zero) std::memset(block, 0, bytes);
    return;
  }
  constexpr std::size_t page = 4096;
  auto* first = static_cast<unsigned char*>(block);
  const auto pages = static_cast<std::ptrdiff_t>((bytes + page - 1) / page);
  // The whole team, also inside a factorisation, which caps every team at one thread.
  const int dynamic = omp_get_dynamic();
  omp_set_dynamic(0);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (std::ptrdiff_t k = 0; k < pages; ++k) {
    const std::size_t offset = static_cast<std::size_t>(k) * page;
    if (zero)
      std::memset(first + offset, 0, std::min(page, bytes - offset));
    else
      first[offset] = 0;
  }
  omp_set_dynamic(dynamic);
}

// CHOLMOD's memory through the program's heap functions: its factors and the work arrays of
// its analysis and factorisation are large blocks filled once, whose first touch in small pages
// cost the 30^3 hex8 cube's factorisation a third of its time; large blocks are touched first
// by the program's threads together. Set once, before CHOLMOD's first allocation; blocks are
// freed by std::free whichever function made them.
void route_cholmod_memory() {
  static const bool routed = [] {
    SuiteSparse_config.malloc_func = [](std::size_t bytes) -> void* {
      void* p = allocate_block(bytes);
      touch_together(p, bytes, false);
      return p;
    };
    SuiteSparse_config.calloc_func = [](std::size_t count, std::size_t size) -> void* {
      const std::size_t bytes = count * size;
      if (size != 0 && bytes / size != count) return nullptr;
      void* p = allocate_block(bytes);
      touch_together(p, bytes, true);
      return p;
    };
    SuiteSparse_config.realloc_func = reallocate_block;
    SuiteSparse_config.free_func = std::free;
    return true;
  }();
  (void)routed;
}

// CHOLMOD's supernodal Cholesky factorisation of a symmetric positive definite matrix. The
// compressed rows of a symmetric matrix are its compressed columns; CHOLMOD reads the upper
// triangle of them. It is handed that triangle alone (a 0-based copy of its pattern, its values
// gathered at every factorisation), which halves what it reads, transposes and permutes.
struct cholmod_path {
  cholmod_common cc{};
  bool started = false;
  std::vector<SuiteSparse_long> colptr, rowind;  // the upper triangle's pattern
  std::vector<int> upper;       // position in the values of every entry of the triangle
  std::vector<double> values;   // the triangle's values of the last factorisation
  std::vector<SuiteSparse_long> diagonal;  // position of every diagonal entry, -1 when not stored
  bool sorted = false;  // the rows of the pattern list their columns in increasing order
  cholmod_factor* L = nullptr;
  bool usable = true;  // false once CHOLMOD found the matrix of this pattern not positive definite
  std::thread ahead;   // an analysis started before the values were known (analyse_ahead)

  ~cholmod_path() {
    wait();
    if (!started) return;
    if (L) cholmod_l_free_factor(&L, &cc);
    cholmod_l_finish(&cc);
  }
  // Waits for the analysis started ahead, if one runs.
  void wait() {
    if (ahead.joinable()) ahead.join();
  }
  void start() {
    if (started) return;
    route_cholmod_memory();
    cholmod_l_start(&cc);
    cc.supernodal = CHOLMOD_SUPERNODAL;
    cc.nmethods = 1;  // nested dissection by METIS, as on the MUMPS path
    cc.method[0].ordering = CHOLMOD_METIS;
    cc.postorder = 1;
    cc.print = 0;
    cc.error_handler = nullptr;
    started = true;
  }
  // The triangle with the values of a, or its pattern alone when a is null.
  cholmod_sparse matrix(int n, const double* a) {
    if (a) {
      values.resize(upper.size());
#pragma omp parallel for schedule(static)
      for (std::size_t k = 0; k < upper.size(); ++k) values[k] = a[upper[k]];
    }
    cholmod_sparse A{};
    A.nrow = A.ncol = static_cast<std::size_t>(n);
    A.nzmax = rowind.size();
    A.p = colptr.data();
    A.i = rowind.data();
    A.x = a ? values.data() : nullptr;
    A.stype = 1;
    A.itype = CHOLMOD_LONG;
    A.xtype = a ? CHOLMOD_REAL : CHOLMOD_PATTERN;
    A.dtype = CHOLMOD_DOUBLE;
    A.sorted = sorted ? 1 : 0;
    A.packed = 1;
    return A;
  }
  // Frees an analysis that no factorisation has used.
  void drop_unfactorised() {
    wait();
    if (L && L->xtype == CHOLMOD_PATTERN) cholmod_l_free_factor(&L, &cc);
  }
  void forget() {
    wait();
    if (L) cholmod_l_free_factor(&L, &cc);
    usable = true;
  }
  // 0 on success, else the (negative) CHOLMOD status.
  int analyse(int n, const int* ia, const int* ja, const double* a) {
    wait();
    start();
    if (L) cholmod_l_free_factor(&L, &cc);
    take_triangle(n, ia, ja);
    return analyse_triangle(n, a);
  }
  // The analysis of a new pattern before its values are known, on a thread of its own, so that
  // the ordering runs while the elements fill the values; the next factorisation waits for it.
  // The ordering reads the pattern alone: it is the one analyse would find.
  void analyse_ahead(int n, const int* ia, const int* ja) {
    wait();
    start();
    if (L) cholmod_l_free_factor(&L, &cc);
    take_triangle(n, ia, ja);
    try {
      ahead = std::thread([this, n] {
        omp_set_num_threads(1);  // a team of this thread would come on top of the assembly's
        in_analysis_ahead = true;
        analyse_triangle(n, nullptr);
      });
    } catch (const std::system_error&) {  // no thread to be had: the analysis waits for the values
    }
  }
  int analyse_triangle(int n, const double* a) {
    cholmod_sparse A = matrix(n, a);
    const stop_signal_hold hold;  // the ordering's partitioner has its own SIGTERM handler meanwhile
    test_signal_at("ordering");
    L = cholmod_l_analyze(&A, &cc);
    return L ? 0 : std::min(cc.status, -1);
  }
  // The upper triangle of the pattern, 0-based, with the position of its entries in the values.
  void take_triangle(int n, const int* ia, const int* ja) {
    // Column i's entries in rows up to i are row i's entries in columns up to i: their count
    // per column, the column starts, then the copy.
    colptr.assign(static_cast<std::size_t>(n) + 1, 0);
    diagonal.assign(static_cast<std::size_t>(n), -1);
    int unsorted = 0;
#pragma omp parallel for schedule(static) reduction(+ : unsorted)
    for (int i = 0; i < n; ++i) {
      SuiteSparse_long count = 0;
      for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
        count += ja[k] <= i + 1 ? 1 : 0;
        if (k > ia[i] - 1 && ja[k] <= ja[k - 1]) ++unsorted;
      }
      colptr[static_cast<std::size_t>(i) + 1] = count;
    }
    sorted = unsorted == 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) colptr[i + 1] += colptr[i];
    rowind.resize(static_cast<std::size_t>(colptr[static_cast<std::size_t>(n)]));
    upper.resize(rowind.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
      auto next = static_cast<std::size_t>(colptr[static_cast<std::size_t>(i)]);
      for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
        if (ja[k] > i + 1) continue;
        rowind[next] = ja[k] - 1;
        upper[next++] = k;
        if (ja[k] == i + 1) diagonal[static_cast<std::size_t>(i)] = k;
      }
    }
  }
  // 0 on success, 1 when the matrix is not positive definite, else the CHOLMOD status.
  int factorise(int n, const double* a) {
    test_signal_at("factorisation");
    cholmod_sparse A = matrix(n, a);
    // CHOLMOD's own OpenMP loops (the zeroing of each supernode, the copy of the matrix into it
    // and the scatter of every update into it) run on one thread; the BLAS threads do the dense
    // work. A team for those loops forks and joins a few times in every one of the thousands of
    // supernodes, between the BLAS calls: its threads wait spinning, or asleep to be woken, for
    // the next short loop while the BLAS threads want the processors, and the two teams spin
    // against each other. What a team bought in those loops was the first touch of the factors'
    // fresh pages, one page fault after another; the factors' block is first touched by the
    // program's threads together when it is allocated (touch_together), and what is left of the
    // loops is about 0.3 s of one thread in the 30^3 hex8 cube's factorisation. CHOLMOD asks for
    // a team of four in those loops, whatever the thread count: with dynamic adjustment on, a
    // team is at most the thread count, one here, whatever the load.
    const int dynamic = omp_get_dynamic();
    const int team = omp_get_max_threads();
    omp_set_dynamic(1);
    omp_set_num_threads(1);
    cholmod_l_factorize(&A, L, &cc);
    omp_set_num_threads(team);
    omp_set_dynamic(dynamic);
    if (cc.status == CHOLMOD_NOT_POSDEF || L->minor < L->n) return 1;
    if (cc.status < 0) return cc.status;
    return pivots_at_round_off(a) ? 1 : 0;
  }
  // Whether some pivot of the factors is at the round-off of its diagonal entry: the matrix is
  // singular up to round-off (a rigid-body motion left free), and the factors are worthless.
  // Such a matrix goes to MUMPS, whose pivoting and null-pivot detection decide.
  bool pivots_at_round_off(const double* a) const {
    if (!L->is_super) return false;
    const auto* super = static_cast<const SuiteSparse_long*>(L->super);
    const auto* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const auto* px = static_cast<const SuiteSparse_long*>(L->px);
    const auto* perm = static_cast<const SuiteSparse_long*>(L->Perm);
    const auto* x = static_cast<const double*>(L->x);
    for (std::size_t s = 0; s < L->nsuper; ++s) {
      const SuiteSparse_long rows = pi[s + 1] - pi[s];
      for (SuiteSparse_long j = super[s]; j < super[s + 1]; ++j) {
        const SuiteSparse_long local = j - super[s];
        const double l = x[px[s] + local * rows + local];
        const SuiteSparse_long d = diagonal[static_cast<std::size_t>(perm[j])];
        if (d >= 0 && l * l <= null_pivot_ratio * a[d]) return true;
      }
    }
    return false;
  }
  int solve(int n, const double* b, double* x) {
    cholmod_dense B{};
    B.nrow = B.ncol = 0;
    B.nrow = static_cast<std::size_t>(n);
    B.ncol = 1;
    B.nzmax = B.d = static_cast<std::size_t>(n);
    B.x = const_cast<double*>(b);
    B.xtype = CHOLMOD_REAL;
    B.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* X = cholmod_l_solve(CHOLMOD_A, L, &B, &cc);
    if (!X) return std::min(cc.status, -1);
    std::copy_n(static_cast<const double*>(X->x), n, x);
    cholmod_l_free_dense(&X, &cc);
    return 0;
  }
};

// One MUMPS instance: unsymmetric (LU) or symmetric (LDL^T, the upper triangle of the matrix
// handed over), analysed when first needed and kept while the pattern is unchanged.
struct mumps_instance {
  DMUMPS_STRUC_C id{};
  bool open = false;
  bool analysed = false;
  std::vector<int> irn, jcn;     // coordinate rows; columns of the upper triangle (symmetric form)
  std::vector<int> upper;        // positions of the upper-triangle entries (symmetric form)
  std::vector<double> values;    // their values (symmetric form)
  int null_pivot = 0;            // equation (from 1) of a null pivot of the last factorisation
  bool order_kept = false;       // the last analysis took the pivot order of an earlier one

  ~mumps_instance() {
    if (open) {
      id.job = -2;
      dmumps_c(&id);
    }
  }
};

// What the handle pt points to: the pattern's symmetry, the CHOLMOD path for symmetric
// positive definite matrices, MUMPS's symmetric LDL^T for other symmetric ones and MUMPS's LU
// for unsymmetric ones, each analysed when first needed and kept while the pattern is unchanged.
struct mumps_handle {
  mumps_instance lu, ldlt;
  std::vector<int> mirror;  // position (0-based) of the transposed entry of every entry; empty
                            // when the pattern is not symmetric or was not searched
  bool mirror_searched = false;  // mirror holds the search of the current pattern
  cholmod_path chol;
  const char* factorised = "";  // "CHOLMOD", "LDLT" or "LU": the last factorisation
  int null_pivot = 0;  // equation (from 1) of a null pivot of the last factorisation, 0 when none

  bool analysed() const { return lu.analysed || ldlt.analysed || chol.L; }
};

// The pivot order of the last MUMPS analysis of each kind (LU, LDL^T), kept beyond the release
// of the handle: a step that follows with the same pattern hands it back to MUMPS, whose analysis
// then skips the ordering (METIS, the bulk of the analysis of a large mesh) and builds the same
// elimination tree. The pattern is known by its size and a fingerprint; an order that met a
// different pattern with the same fingerprint would still be a permutation of the equations,
// a slower but sound order.
struct kept_order {
  int n = -1;
  int nnz = -1;
  std::uint64_t fingerprint = 0;
  std::vector<int> order;  // pivot position (from 1) of every equation
};
kept_order kept_orders[2];  // [0] LU, [1] LDL^T

// Every BLAS worker thread takes a work buffer of blas_thread_bytes of address space when it
// starts, and spins for ever when it gets none. Under an address-space limit (ulimit -v) a team
// keeps to the threads that half the room left takes, the other half left to the factors; the
// log says so once.
constexpr std::int64_t blas_thread_bytes = std::int64_t{136} << 20;  // 128 MiB buffer, the stack
bool blas_team_limit_noted = false;

// The process's address space in bytes (0 where the system does not tell it).
std::int64_t address_space_used() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<std::int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

int blas_threads_within_address_limit(int n) {
  rlimit limit{};
  if (n <= 1 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return n;
  const std::int64_t room = static_cast<std::int64_t>(limit.rlim_cur) - address_space_used();
  const int current = openblas_get_num_threads();
  const int fit = current + static_cast<int>(std::max<std::int64_t>(room / 2, 0) / blas_thread_bytes);
  if (fit >= n) return n;
  const int team = std::max(fit, 1);
  if (!blas_team_limit_noted) {
    blas_team_limit_noted = true;
    report_warning("The address-space limit of the run (" + std::to_string(limit.rlim_cur >> 20) + " MiB) leaves room for " +
                   std::to_string(team) + " of the " + std::to_string(n) +
                   " threads of the direct solver's dense kernels (each takes " + std::to_string(blas_thread_bytes >> 20) +
                   " MiB of address space): the solver runs with " + std::to_string(team) + ".");
  }
  return team;
}

kept_order& kept_order_of(const mumps_instance& m) { return kept_orders[m.id.sym == 0 ? 0 : 1]; }

// MUMPS numbers its controls and outputs from 1 as well.
inline int& icntl(mumps_instance& m, int k) { return m.id.icntl[k - 1]; }
inline int infog(const mumps_instance& m, int k) { return m.id.infog[k - 1]; }

void run(mumps_instance& m, int job) {
  m.id.job = job;
  if (job == 1) {
    // The analysis orders the matrix; the ordering's partitioner has its own SIGTERM handler
    // meanwhile.
    const stop_signal_hold hold;
    test_signal_at("ordering");
    dmumps_c(&m.id);
    return;
  }
  dmumps_c(&m.id);
}

// A factorisation (job 2) or solution (job 3) on the kept analysis, its dense kernels on the BLAS
// team its size is worth (see blas_team_operations); the team is restored afterwards.
void run_numeric(mumps_instance& m, int job) {
  const int team = openblas_get_num_threads();
  const double operations = m.id.rinfog[1 - 1];
  openblas_set_num_threads(operations < blas_team_operations ? 1 : team);
  if (job == 2) test_signal_at("factorisation");
  run(m, job);
  openblas_set_num_threads(team);
}

// The error code of the last MUMPS call: its global status when negative, else 0.
int status(const mumps_instance& m) { return infog(m, 1) < 0 ? infog(m, 1) : 0; }

// Starts a MUMPS instance, sym 0 (unsymmetric) or 2 (general symmetric); 0 or the error code.
int open_mumps(mumps_instance& m, int sym, const int* iparm, int msglvl) {
  m.id.sym = sym;
  m.id.par = 1;  // the host takes part in the work
  m.id.comm_fortran = use_comm_world;
  run(m, -1);
  const int error = status(m);
  if (error != 0) return error;
  m.open = true;
  if (msglvl == 0) {  // silence the error, diagnostic, global and statistics streams
    icntl(m, 1) = -1;
    icntl(m, 2) = -1;
    icntl(m, 3) = -1;
    icntl(m, 4) = 0;
  }
  icntl(m, 5) = 0;  // assembled matrix
  icntl(m, 7) = metis_ordering;  // serial or parallel in iparm(2) alike
  icntl(m, 18) = 0;  // matrix centralised on the host
  icntl(m, 24) = 1;  // null pivots are detected and listed, a singular matrix is reported
  m.id.cntl[3 - 1] = null_pivot_ratio;
  if (iparm && iparm[1 - 1] == 1) {
    icntl(m, 6) = iparm[13 - 1] == 1 ? 7 : 0;   // weighted matching (automatic choice) or none
    icntl(m, 8) = iparm[11 - 1] == 1 ? 77 : 0;  // scaling (automatic choice) or none
    icntl(m, 10) = iparm[8 - 1];                // at most iparm(8) iterative-refinement steps
  }
  return 0;
}

// The values the instance takes: all entries (LU), or those of the upper triangle (LDL^T).
double* instance_values(mumps_instance& m, const double* a) {
  if (m.id.sym == 0) return const_cast<double*>(a);
  m.values.resize(m.upper.size());
  for (std::size_t k = 0; k < m.upper.size(); ++k) m.values[k] = a[m.upper[k]];
  return m.values.data();
}

// MUMPS analysis of the pattern (coordinate rows from the compressed rows); 0 or the error.
int analyse_mumps(mumps_instance& m, int sym, int n, const double* a, const int* ia, const int* ja,
                  const int* iparm, int msglvl) {
  if (!m.open) {
    const int error = open_mumps(m, sym, iparm, msglvl);
    if (error != 0) return error;
  }
  const int nnz = ia[n] - 1;
  m.irn.clear();
  m.jcn.clear();
  m.upper.clear();
  if (m.id.sym == 0) {
    m.irn.resize(static_cast<std::size_t>(nnz));
    for (int i = 1; i <= n; ++i) std::fill(m.irn.begin() + (ia[i - 1] - 1), m.irn.begin() + (ia[i] - 1), i);
    m.id.jcn = const_cast<int*>(ja);
  } else {
    upper_triangle u = upper_triangle_of(n, ia, ja);
    m.irn = std::move(u.rows);
    m.jcn = std::move(u.columns);
    m.upper = std::move(u.positions);
    m.id.jcn = m.jcn.data();
  }
  m.id.n = n;
  m.id.nnz = static_cast<int>(m.irn.size());
  m.id.nz = 0;
  m.id.irn = m.irn.data();
  m.id.a = instance_values(m, a);
  kept_order& kept = kept_order_of(m);
  const std::uint64_t fingerprint = pattern_fingerprint(n, ia, ja);
  const bool same = kept.n == n && kept.nnz == ia[n] - 1 && kept.fingerprint == fingerprint;
  if (same) {
    icntl(m, 7) = given_ordering;
    m.id.perm_in = kept.order.data();
  }
  run(m, 1);
  icntl(m, 7) = metis_ordering;
  m.id.perm_in = nullptr;
  m.order_kept = same && infog(m, 7) == given_ordering;
  const int error = status(m);
  m.analysed = error == 0;
  if (m.analysed && !same && m.id.sym_perm != nullptr) {
    kept.n = n;
    kept.nnz = ia[n] - 1;
    kept.fingerprint = fingerprint;
    kept.order.assign(m.id.sym_perm, m.id.sym_perm + n);
  }
  return error;
}

// The equation (from 1) that moves most in the first free mode of a singular factorisation: the
// mode is the first vector of the null space, solved for on the factors. The first null pivot lies
// somewhere in the mode, not necessarily where it moves most (a block turning about a pinned
// corner had its pivot half way up, moving half as much as its far corners). The pivot itself
// where it moves as much as any (to 0.1 %), and where no vector comes out.
int free_mode_equation(mumps_instance& m) {
  const int pivot = m.id.pivnul_list[0];
  std::vector<double> mode(static_cast<std::size_t>(m.id.n), 0.0);
  m.id.rhs = mode.data();
  m.id.nrhs = 1;
  m.id.lrhs = m.id.n;
  icntl(m, 25) = 1;
  run_numeric(m, 3);
  icntl(m, 25) = 0;
  m.id.rhs = nullptr;
  if (status(m) != 0) return pivot;
  int largest = -1;
  double size = 0.0;
  for (std::size_t i = 0; i < mode.size(); ++i) {
    if (!std::isfinite(mode[i])) return pivot;
    if (std::abs(mode[i]) > size * (1.0 + 1e-9)) {
      size = std::abs(mode[i]);
      largest = static_cast<int>(i);
    }
  }
  if (largest < 0) return pivot;
  // Among equations that move alike (a body's translation), the pivot stays the one named.
  const double at_pivot = pivot >= 1 && pivot <= m.id.n ? std::abs(mode[static_cast<std::size_t>(pivot - 1)]) : 0.0;
  return at_pivot >= (1.0 - 1e-3) * size ? pivot : largest + 1;
}

// MUMPS factorisation on the kept analysis; 0, singular_matrix with the null pivot recorded,
// or the error.
int factorise_mumps(mumps_instance& m, const double* a, const int* ja, int* iparm) {
  if (m.id.sym == 0) m.id.jcn = const_cast<int*>(ja);
  m.id.a = instance_values(m, a);
  run_numeric(m, 2);
  m.id.cntl[3 - 1] = null_pivot_ratio;
  // The factorisation works in memory sized by the analysis; when pivoting needs more than
  // that estimate, MUMPS asks for a larger relaxation of its workspace.
  for (int retry = 0; retry < 4 && (infog(m, 1) == -8 || infog(m, 1) == -9); ++retry) {
    icntl(m, 14) = std::max(icntl(m, 14), 20) * 2;
    run_numeric(m, 2);
  }
  const int error = status(m);
  m.null_pivot = 0;
  if (error == 0 && infog(m, 28) > 0) {
    m.null_pivot = free_mode_equation(m);
    return singular_matrix;
  }
  if (error == 0 && iparm) {
    // Entries in the factors (a negative count from MUMPS is in millions).
    const long long f = infog(m, 29) >= 0 ? infog(m, 29) : -1000000LL * infog(m, 29);
    iparm[18 - 1] = static_cast<int>(std::min<long long>(f, 2147483647LL));
  }
  return error;
}

// Whether the values are symmetric: known so by construction, or tested against the transposed
// entries of the pattern, searched at the first test of a pattern and kept for it.
bool values_symmetric(mumps_handle& h, int n, const double* a, const int* ia, const int* ja) {
  if (symmetric_by_construction) return true;
  if (!h.mirror_searched) {
    h.mirror = mirror_positions(n, ia, ja);
    h.mirror_searched = true;
  }
  return symmetric_values(h.mirror, n, a, ia, ja);
}

// The handle of pt for a new pattern, made when there is none: the analyses are redone when
// needed, CHOLMOD is tried again.
mumps_handle* new_pattern(std::int64_t* pt) {
  auto* h = reinterpret_cast<mumps_handle*>(pt[0]);
  if (!h) {
    h = new mumps_handle;
    pt[0] = reinterpret_cast<std::int64_t>(h);
  }
  h->lu.analysed = h->ldlt.analysed = false;
  h->chol.forget();
  h->factorised = "";
  h->mirror.clear();
  h->mirror_searched = false;
  return h;
}

}  // namespace

void pardiso_analyse_ahead(std::int64_t* pt, int n, const int* ia, const int* ja) {
  new_pattern(pt)->chol.analyse_ahead(n, ia, ja);
}

void pardiso_d(std::int64_t* pt, const int& /*maxfct*/, const int& /*mnum*/, const int& mtype, const int& phase,
               const int& n, const double* a, const int* ia, const int* ja, int* /*perm*/, const int& nrhs,
               int* iparm, const int& msglvl, double* b, double* x, int& error) {
  error = 0;
  auto* h = reinterpret_cast<mumps_handle*>(pt[0]);
  if (h) h->chol.wait();

  if (phase == -1) {
    if (!h) return;
    for (mumps_instance* m : {&h->lu, &h->ldlt})
      if (m->open) {
        run(*m, -2);
        if (error == 0) error = status(*m);
        m->open = false;
      }
    delete h;
    pt[0] = 0;
    return;
  }
  if ((mtype != 11 && mtype != 1) || nrhs != 1 || n < 0) {
    error = -1;
    return;
  }

  if (phase == 11) {
    h = new_pattern(pt);
    if (values_symmetric(*h, n, a, ia, ja))
      error = h->chol.analyse(n, ia, ja, a);
    else
      error = analyse_mumps(h->lu, 0, n, a, ia, ja, iparm, msglvl);
    return;
  }

  // A factorisation or solution without an analysis is an error; an analysis ahead that could not
  // run (no thread, or no memory to be had on it) is made by the factorisation.
  const bool ahead_missed = h && phase == 22 && h->chol.usable && !h->chol.colptr.empty();
  if (!h || (!h->analysed() && !ahead_missed)) {
    error = -1;
    return;
  }

  if (phase == 22) {
    // Symmetric values (known by construction, else checked at every factorisation) go to
    // CHOLMOD first, and to MUMPS's LDL^T when CHOLMOD finds them not positive definite;
    // unsymmetric ones to MUMPS's LU.
    h->factorised = "";
    h->null_pivot = 0;
    const bool symmetric = values_symmetric(*h, n, a, ia, ja);
    if (!symmetric) h->chol.drop_unfactorised();  // an analysis made ahead, of no use here
    if (symmetric && h->chol.usable) {
      if (!h->chol.L) error = h->chol.analyse(n, ia, ja, a);
      if (error != 0) return;
      const int chol = h->chol.factorise(n, a);
      if (chol == 0) {
        h->factorised = "CHOLMOD";
        if (iparm) iparm[18 - 1] = static_cast<int>(std::min<double>(h->chol.cc.lnz, 2147483647.0));
        return;
      }
      if (chol < 0) {
        error = chol;
        return;
      }
      h->chol.usable = false;  // not positive definite: MUMPS from now on for this pattern
    }
    mumps_instance& m = symmetric ? h->ldlt : h->lu;
    if (!m.analysed) error = analyse_mumps(m, symmetric ? 2 : 0, n, a, ia, ja, iparm, msglvl);
    if (error == 0) error = factorise_mumps(m, a, ja, iparm);
    h->null_pivot = m.null_pivot;
    if (error == 0) h->factorised = symmetric ? "LDLT" : "LU";
    return;
  }
  if (phase == 33) {
    const std::string_view f = h->factorised;
    if (f == "CHOLMOD") {
      error = h->chol.solve(n, b, x);
      return;
    }
    if (f.empty()) {  // no factorisation to solve with
      error = -1;
      return;
    }
    mumps_instance& m = f == "LDLT" ? h->ldlt : h->lu;
    std::copy_n(b, n, x);
    m.id.rhs = x;
    m.id.nrhs = 1;
    m.id.lrhs = n;
    run_numeric(m, 3);
    error = status(m);
    return;
  }
  error = -1;
}

void destruct_pardiso(pardiso_obj& p) {
  p.ia = {};
  p.b = {};
  p.x = {};
  p.ja = {};
  p.perm = {};
  p.a = {};
}

void construct_pardiso(pardiso_obj& p, int n, int nnz) {
  p.n = n;
  p.ia.assign(static_cast<std::size_t>(n) + 1, 0);
  p.b.assign(static_cast<std::size_t>(n), 0.0);
  p.x.assign(static_cast<std::size_t>(n), 0.0);
  p.perm.assign(static_cast<std::size_t>(n), 0);
  p.ja.assign(static_cast<std::size_t>(nnz), 0);
  p.a.assign(static_cast<std::size_t>(nnz), 0.0);
}

namespace {

// Whether the last error of the direct solver of handle `pt` was a lack of memory: CHOLMOD out of
// memory or a problem too large for its integers; MUMPS unable to allocate its integer or real
// workspace (-7, -13), its workspace still too small after the enlarged retries (-8, -9), or its
// working memory over the allowed size (-19).
bool solver_memory_ran_out(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  if (!h) return false;
  const int c = h->chol.cc.status;
  if (c == CHOLMOD_OUT_OF_MEMORY || c == CHOLMOD_TOO_LARGE) return true;
  for (const mumps_instance* m : {&h->lu, &h->ldlt}) {
    if (!m->open) continue;
    const int e = infog(*m, 1);
    if (e == -7 || e == -8 || e == -9 || e == -13 || e == -19) return true;
  }
  return false;
}

void call(pardiso_obj& p, int phase, std::span<const int> equations, const double* values = nullptr) {
  p.phase = phase;
  const double* a = values ? values : p.a.data();
  pardiso_d(p.pt.data(), p.maxfct, p.mnum, p.mtype, p.phase, p.n, a, p.ia.data(), p.ja.data(), p.perm.data(),
            p.nrhs, p.iparm.data(), p.msglvl, p.b.data(), p.x.data(), p.error);
  if (phase == 22) singular_matrix_met = false;
  if (p.error == 0) return;
  if (p.error == singular_matrix && !singular_matrix_stops) {
    singular_matrix_met = true;
    const int row = pardiso_null_pivot(p.pt.data());
    singular_equation_met = row <= 0 ? -1 : (equations.empty() ? row : equations[static_cast<std::size_t>(row - 1)]) - 1;
    return;
  }
  if (solver_memory_ran_out(p.pt.data()))
    stop_out_of_memory(std::string(phase == 11 ? "the direct solver's analysis" : "the direct solver's factors") +
                           " of the system of equations (" + std::to_string(p.n) + " equations; solver error " +
                           std::to_string(p.error) + ")",
                       0);
  std::string message =
      "The Pardiso solver (phase " + std::to_string(phase) + ") terminated with error: " + std::to_string(p.error);
  if (const int row = pardiso_null_pivot(p.pt.data()); row > 0) {
    const int equation = equations.empty() ? row : equations[static_cast<std::size_t>(row - 1)];
    message += ". The system matrix is singular" + singular_cause_text(equation - 1);
  }
  report_error(message);
}

}  // namespace

void solve_soe(pardiso_obj& p, std::span<const int> equations) {
  for (int phase : {11, 22, 33}) {
    call(p, phase, equations);
    if (singular_matrix_met) {
      std::fill(p.x.begin(), p.x.end(), 0.0);
      return;
    }
  }
}

void pardiso_phase(pardiso_obj& p, int phase, std::span<const int> equations) { call(p, phase, equations); }

void pardiso_phase_symmetric(pardiso_obj& p, int phase, const double* values, std::span<const int> equations) {
  set_symmetric_by_construction(true);
  call(p, phase, equations, values);
}

bool pardiso_same_factorised_values(const std::int64_t* pt, const double* a, double relative) {
  auto* h = reinterpret_cast<mumps_handle*>(pt[0]);
  if (!h) return false;
  h->chol.wait();
  const std::string_view f = h->factorised;
  const std::vector<int>* upper = nullptr;
  const std::vector<double>* values = nullptr;
  if (f == "CHOLMOD") {
    upper = &h->chol.upper;
    values = &h->chol.values;
  } else if (f == "LDLT") {
    upper = &h->ldlt.upper;
    values = &h->ldlt.values;
  } else {
    return false;
  }
  if (values->size() != upper->size()) return false;
  const int* u = upper->data();
  const double* v = values->data();
  const auto m = static_cast<std::ptrdiff_t>(upper->size());
  double largest = 0.0, change = 0.0;
#pragma omp parallel for schedule(static) reduction(max : largest, change)
  for (std::ptrdiff_t k = 0; k < m; ++k) {
    largest = std::max(largest, std::abs(v[k]));
    change = std::max(change, std::abs(v[k] - a[u[k]]));
  }
  return change <= relative * largest;
}

void initialize_pardiso(pardiso_obj& p) {
  const int threads = omp_get_max_threads();
  p.nrhs = 1;
  p.pt.fill(0);
  p.iparm.fill(0);
  p.iparm[1 - 1] = 1;
  p.iparm[2 - 1] = threads == 1 ? 2 : 3;
  p.iparm[8 - 1] = 2;
  p.iparm[10 - 1] = 13;
  p.iparm[11 - 1] = 1;
  p.iparm[13 - 1] = 1;
  p.iparm[18 - 1] = -1;
  p.iparm[24 - 1] = threads > 7 ? 10 : 0;
  p.iparm[35 - 1] = 0;
  p.msglvl = 0;
  p.maxfct = 1;
  p.mnum = 1;
  p.mtype = 11;
  set_blas_threads(solver_threads);
}

void terminate_pardiso(pardiso_obj& p) { call(p, -1, {}); }

void set_singular_matrix_stops(bool stops) { singular_matrix_stops = stops; }

bool singular_matrix_stops_run() { return singular_matrix_stops; }

void set_null_pivot_ratio(double ratio) { null_pivot_ratio = ratio; }

void set_singular_matrix_cause(std::string (*cause)(int equation)) { singular_matrix_cause = cause; }

std::string singular_cause_text(int equation) {
  if (singular_matrix_cause != nullptr) return singular_matrix_cause(equation);
  return ", the model is not restrained: " + equation_text(equation);
}

void set_direct_solver_threads(int threads) { solver_threads = std::max(threads, 1); }

void set_symmetric_by_construction(bool symmetric) { symmetric_by_construction = symmetric; }

bool pardiso_symmetry_searched(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  return h && h->mirror_searched;
}

bool pardiso_singular_matrix_met() { return singular_matrix_met; }

void pardiso_forget_singular_matrix() { singular_matrix_met = false; }

int pardiso_singular_equation() { return singular_matrix_met ? singular_equation_met : -1; }

int pardiso_null_pivot(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  return h ? h->null_pivot : 0;
}

bool pardiso_order_kept(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  return h && ((h->lu.analysed && h->lu.order_kept) || (h->ldlt.analysed && h->ldlt.order_kept));
}

const char* pardiso_factorisation(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  if (!h || !*h->factorised) return "";
  return std::string_view(h->factorised) == "CHOLMOD" ? "CHOLMOD" : "MUMPS";
}

const char* pardiso_factorisation_form(const std::int64_t* pt) {
  const auto* h = reinterpret_cast<const mumps_handle*>(pt[0]);
  if (!h) return "";
  const std::string_view f = h->factorised;
  if (f == "CHOLMOD") return "supernodal Cholesky";
  if (f == "LDLT") return "symmetric LDL^T";
  return f == "LU" ? "unsymmetric LU" : "";
}

std::int64_t pardiso_storage_bytes(const std::int64_t* pt) {
  auto* h = reinterpret_cast<mumps_handle*>(pt[0]);
  if (!h) return 0;
  h->chol.wait();
  auto bytes = [](const auto& v) { return static_cast<std::int64_t>(v.size() * sizeof(v.front())); };
  std::int64_t b = bytes(h->mirror);
  const cholmod_path& c = h->chol;
  if (c.L) {
    // The factors' reals and supernode indices as sized by the analysis, the update matrix of
    // the largest supernode, and the pattern copies.
    const auto x = static_cast<std::int64_t>(c.L->is_super ? c.L->xsize : static_cast<std::size_t>(c.cc.lnz));
    b += 8 * x + 8 * static_cast<std::int64_t>(c.L->ssize) + 8 * static_cast<std::int64_t>(c.L->maxcsize) +
         bytes(c.colptr) + bytes(c.rowind) + bytes(c.upper) + 8 * static_cast<std::int64_t>(c.upper.size()) + bytes(c.diagonal);
  }
  for (const mumps_instance* m : {&h->lu, &h->ldlt}) {
    if (!m->analysed) continue;
    // MUMPS's own estimate of its in-core factorisation storage, in megabytes (10^6 bytes).
    b += 1000000LL * std::max(infog(*m, 17), 0) + bytes(m->irn) + bytes(m->jcn) + bytes(m->upper) +
         bytes(m->values);
  }
  return b;
}

void claim_blas_buffer() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::int64_t room = static_cast<std::int64_t>(limit.rlim_cur) - address_space_used();
    if (room < blas_thread_bytes + (std::int64_t{32} << 20))
      stop_out_of_memory("the work buffer of the direct solver's dense kernels (about " +
                             std::to_string(blas_thread_bytes >> 20) + " MiB of address space, taken at the start)",
                         0);
  }
  double a = 1.0;
  const int n = 1;
  int info = 0;
  dpotrf_("U", &n, &a, &n, &info);
}

void set_blas_threads(int n) { openblas_set_num_threads(blas_threads_within_address_limit(std::max(n, 1))); }

void start_with_library_thread_settings(char** argv, char** envp) {
  if (argv == nullptr || envp == nullptr) return;
  // The entries the run starts with (no allocation: the heap may not be usable yet).
  static char blas_one[] = "OPENBLAS_NUM_THREADS=1";
  static char passive[] = "OMP_WAIT_POLICY=PASSIVE";
  char* wanted[2];
  std::size_t n_wanted = 0;
  wanted[n_wanted++] = passive;
  if (blas_thread_shutdown_ != nullptr) wanted[n_wanted++] = blas_one;  // OpenBLAS
  bool present[2] = {false, false};
  constexpr std::size_t max_entries = 4096;
  static char* env[max_entries + 3];
  std::size_t n = 0;
  for (char** e = envp; *e != nullptr; ++e) {
    bool replaced = false;
    for (std::size_t k = 0; k < n_wanted && !replaced; ++k) {
      const std::size_t name_length = static_cast<std::size_t>(std::strchr(wanted[k], '=') - wanted[k]) + 1;
      if (std::strncmp(*e, wanted[k], name_length) != 0) continue;
      replaced = true;
      if (std::strcmp(*e, wanted[k]) == 0) present[k] = true;
    }
    if (replaced) continue;
    if (n == max_entries) return;
    env[n++] = *e;
  }
  bool all_present = true;
  for (std::size_t k = 0; k < n_wanted; ++k) all_present = all_present && present[k];
  if (all_present) return;
  for (std::size_t k = 0; k < n_wanted; ++k) env[n++] = wanted[k];
  env[n] = nullptr;
  execve("/proc/self/exe", argv, env);
  // Not restarted (no /proc): the threads the BLAS library started are ended by
  // release_blas_threads; OpenMP's threads wait as the library's default has them.
}

serial_blas_scope::serial_blas_scope() : team_(openblas_get_num_threads()) { openblas_set_num_threads(1); }
serial_blas_scope::~serial_blas_scope() { openblas_set_num_threads(std::max(team_, 1)); }

void release_blas_threads() {
  if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}

}  // namespace radide
