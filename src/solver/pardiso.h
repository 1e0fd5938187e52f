// Direct sparse solver: the record handed to pardiso_d and its phases. pardiso_d is our own entry
// with the calling convention of a PARDISO double-precision call. Behind the handle pt it
// chooses the factorisation by matrix class: a matrix whose values are symmetric (known so by
// construction, else checked at every factorisation) goes to CHOLMOD's supernodal Cholesky; one that CHOLMOD finds not
// positive definite, or singular up to round-off, to MUMPS's symmetric LDL^T, and an
// unsymmetric one to MUMPS's LU (sequential MUMPS). All use METIS ordering; an analysis is kept
// while the pattern is unchanged (until the next phase 11), and MUMPS's pivot order beyond it. MUMPS detects null pivots: a
// singular matrix fails phase 22 with error -10, and pardiso_null_pivot names a row of it.
// Phases: 11 analysis, 22 numerical factorisation, 33 solution, -1 release of the handle's memory.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace radide {

struct pardiso_obj {
  std::array<std::int64_t, 64> pt{};  // solver handle: zero until analysis, owned by pardiso_d
  int maxfct = 0;
  int mnum = 0;
  int mtype = 0;   // 11: real unsymmetric
  int error = 0;   // code of the last call, 0 on success
  int phase = 0;
  int n = 0;
  int nrhs = 0;
  int msglvl = 0;  // 0: the solver prints nothing
  std::array<int, 64> iparm{};  // iparm(k) is iparm[k - 1]
  std::vector<int> perm;    // allocated, not filled
  std::vector<int> ia;      // n+1 row pointers, 1-based
  std::vector<int> ja;      // column numbers, 1-based
  std::vector<double> a;    // values in the order of ja
  std::vector<double> b;    // right-hand side
  std::vector<double> x;    // solution
};

// Arguments in the order of a PARDISO call; arrays by their first element. Supported: mtype 11
// with nrhs 1 and the phases 11, 22, 33, -1. error receives 0 or the (negative) code of the
// underlying solver (-1 for arguments it does not support).
void pardiso_d(std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype, const int& phase,
               const int& n, const double* a, const int* ia, const int* ja, int* perm, const int& nrhs,
               int* iparm, const int& msglvl, double* b, double* x, int& error);

// Frees the six arrays; harmless on an empty record.
void destruct_pardiso(pardiso_obj& p);
// Sets n and sizes ia (n+1), b, x, perm (n), ja and a (nnz); contents left to the caller.
void construct_pardiso(pardiso_obj& p, int n, int nnz);
// Phases 11, 22 and 33 in turn; a failing phase stops the run through report_error. A singular
// matrix is reported with the node and degree of freedom of a null pivot: equations gives the
// model's equation (from 1) of every row, empty when row i is equation i.
void solve_soe(pardiso_obj& p, std::span<const int> equations = {});
// One phase on the record's arrays; a failure stops the run through report_error, as above.
void pardiso_phase(pardiso_obj& p, int phase, std::span<const int> equations = {});
// One phase (11 or 22) on the record's pattern with the caller's values of a matrix symmetric by
// construction: they are read during the call only (the factorisations of such a matrix keep
// the triangle they read), so the record needs no copy of them. Sets symmetric by construction.
void pardiso_phase_symmetric(pardiso_obj& p, int phase, const double* values, std::span<const int> equations = {});
// Whether the values a (in the order of the pattern of the last analysis) give the matrix the
// handle factorised last, every entry that factorisation read within `relative` of the largest
// of them. False when it cannot tell: no factorisation, or MUMPS's LU, which keeps no values of
// its own.
bool pardiso_same_factorised_values(const std::int64_t* pt, const double* a, double relative);
// Resets handle and parameters for a step; the BLAS threads follow set_direct_solver_threads.
void initialize_pardiso(pardiso_obj& p);
// Phase -1: releases the memory held for pt; a failure stops the run.
void terminate_pardiso(pardiso_obj& p);

// Phase 11 for a pattern whose values are not known yet: the analysis of a symmetric positive
// definite matrix of this pattern (CHOLMOD's ordering reads the pattern alone) starts on a thread
// of its own and runs while the caller fills the values; the phase 22 that follows waits for it
// and then proceeds as after phase 11 (values found unsymmetric go to MUMPS, analysed there).
// ia and ja must stay unchanged until then. Every call on the handle waits for the analysis.
void pardiso_analyse_ahead(std::int64_t* pt, int n, const int* ia, const int* ja);

// The factorisation behind the handle after phase 22: "CHOLMOD" (supernodal Cholesky),
// "MUMPS", or "" when there is none.
const char* pardiso_factorisation(const std::int64_t* pt);
// Its form: "supernodal Cholesky", "symmetric LDL^T", "unsymmetric LU", or "".
const char* pardiso_factorisation_form(const std::int64_t* pt);

// Row (from 1) of a null pivot that made the last factorisation fail as singular (error -10);
// 0 when there is none.
int pardiso_null_pivot(const std::int64_t* pt);

// Whether the MUMPS analysis behind the handle took the pivot order kept from an earlier
// analysis of the same pattern and kind (LU or LDL^T), in this step or an earlier one: MUMPS then
// skips its ordering. The order of the last analysis of each kind outlives the handle's release.
bool pardiso_order_kept(const std::int64_t* pt);

// Whether a singular matrix stops the run (the default). Once an increment of the analysis has
// converged, a singular tangent is a state the nonlinear solution ran into (a body sliding off,
// a mechanism forming): phase 22 then returns with error -10 and pardiso_singular_matrix_met()
// true, and the caller cuts the increment back.
void set_singular_matrix_stops(bool stops);
// A pivot at most this fraction of its diagonal entry (CHOLMOD), or of the norm of the scaled
// matrix (MUMPS), is null: the round-off of a singular matrix. The default holds for matrices
// of element stiffness. A penalty tie of factor f makes round-off of f times the largest
// stiffness and pivots of f times less than its diagonal where it joins softer elements: a
// system with ties takes the penalised ratio (a tie of 1e8 on elements a thousand times softer
// than the stiffest keeps its pivots at 1e-11 of the tied diagonal), and its mechanisms are
// sought with the ties at the stiffness of the elements (see the direct solver).
constexpr double default_null_pivot_ratio = 1e-10;
constexpr double penalised_null_pivot_ratio = 1e-13;
void set_null_pivot_ratio(double ratio);
// Whether a singular matrix stops the run now.
bool singular_matrix_stops_run();
// The text that follows "The system matrix is singular" in the stop, for the model's equation
// (from 0) of a null pivot: by default ", the model is not restrained: " and the node and degree
// of freedom; the analysis sets a cause that knows the model (null: the default).
void set_singular_matrix_cause(std::string (*cause)(int equation));
std::string singular_cause_text(int equation);
// The run's thread count (1 until set): the BLAS threads of a step's factorisations and the
// threads that first touch the factors' large blocks.
void set_direct_solver_threads(int threads);
// Whether the last phase 22 met a singular matrix that did not stop the run.
bool pardiso_singular_matrix_met();
// Forgets it: a solve by another solver starts with no singular matrix met.
void pardiso_forget_singular_matrix();
// The model's equation (from 0) of the null pivot of that singular matrix; -1 when none is known.
int pardiso_singular_equation();

// Whether the values of the matrices that the next phases 11 and 22 receive are symmetric by
// construction (every contribution to them is symmetric): they are then taken as symmetric, the
// upper triangle read from the pattern, without the search of the transposed entries and the
// test of the values. Off (the default), the pattern is searched once per analysis and the
// values are tested at every factorisation. The caller sets it for every system it hands over.
void set_symmetric_by_construction(bool symmetric);
// Whether the handle searched the transposed entries of its current pattern.
bool pardiso_symmetry_searched(const std::int64_t* pt);

// Bytes the handle holds or will hold once factorised: the factors as sized by the last
// analysis (CHOLMOD's supernodal sizes, MUMPS's in-core estimate), with the solver's copies of
// the pattern; 0 without a handle.
std::int64_t pardiso_storage_bytes(const std::int64_t* pt);

// Thread count of the BLAS the direct solver uses.
void set_blas_threads(int n);
// Runs the BLAS on one thread while the object lives and restores the team afterwards: for dense
// kernels whose result must not depend on the thread count (a threaded BLAS sums in another order
// and may return another basis of a repeated eigenvalue).
class serial_blas_scope {
 public:
  serial_blas_scope();
  ~serial_blas_scope();
  serial_blas_scope(const serial_blas_scope&) = delete;
  serial_blas_scope& operator=(const serial_blas_scope&) = delete;

 private:
  int team_ = 1;
};
// Ends the BLAS library's worker threads, which it starts when it is loaded and which poll for
// work (yielding the processor in a loop) for a while before they sleep. The library starts them
// again with the first call that needs them.
void release_blas_threads();
// Gives the thread libraries their start settings, which they read once, when they are loaded.
// The BLAS library starts without worker threads: it would start one thread per processor, each
// of which allocates its work buffer at once (under an address-space limit they spin on that
// allocation for ever, and the program's own start-up finds no memory left); set_blas_threads
// then starts the threads the run asks for. OpenMP threads that wait for work sleep rather than
// spin: where the run shares its cores with other jobs, spinning threads take the cores from the
// threads with work, and a run on several threads became one to two orders of magnitude slower
// than on one. When the environment `envp` does not hold these settings, the program starts
// itself again with them (same process, same arguments; a value the environment gives them is
// replaced). Called from the program's pre-initialisation, before any library is initialised;
// returns only when the restart is not needed or not possible. Allocates nothing.
void start_with_library_thread_settings(char** argv, char** envp);
// Has the BLAS library take the work buffer of the calling (main) thread now, which it keeps for
// all later calls: taken later, when the model fills the address space, the library would spin
// on it for ever. Under an address-space limit that leaves no room for it, the run stops with
// the out-of-memory message.
void claim_blas_buffer();

}  // namespace radide
