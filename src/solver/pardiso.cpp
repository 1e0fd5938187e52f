#include "solver/pardiso.h"

#include <dmumps_c.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "database/settings.h"
#include "report/report.h"

extern "C" void openblas_set_num_threads(int num_threads);

namespace radide {

namespace {

// MUMPS's "use the world communicator" value, accepted by its sequential MPI stub.
constexpr int use_comm_world = -987654;

// What the handle pt points to: one MUMPS instance and the coordinate row numbers built from
// the compressed rows at analysis.
struct mumps_handle {
  DMUMPS_STRUC_C id{};
  std::vector<int> irn;
  bool analysed = false;
};

// MUMPS numbers its controls and outputs from 1 as well.
inline int& icntl(mumps_handle& h, int k) { return h.id.icntl[k - 1]; }
inline int infog(const mumps_handle& h, int k) { return h.id.infog[k - 1]; }

void run(mumps_handle& h, int job) {
  h.id.job = job;
  dmumps_c(&h.id);
}

// The error code of the last MUMPS call: its global status when negative, else 0.
int status(const mumps_handle& h) { return infog(h, 1) < 0 ? infog(h, 1) : 0; }

std::unique_ptr<mumps_handle> open_handle(const int* iparm, int msglvl, int& error) {
  auto h = std::make_unique<mumps_handle>();
  h->id.sym = 0;  // real unsymmetric
  h->id.par = 1;  // the host takes part in the work
  h->id.comm_fortran = use_comm_world;
  run(*h, -1);
  error = status(*h);
  if (error != 0) return h;
  if (msglvl == 0) {  // silence the error, diagnostic, global and statistics streams
    icntl(*h, 1) = -1;
    icntl(*h, 2) = -1;
    icntl(*h, 3) = -1;
    icntl(*h, 4) = 0;
  }
  icntl(*h, 5) = 0;  // assembled matrix
  icntl(*h, 7) = 5;  // METIS nested dissection (serial or parallel in iparm(2) alike)
  icntl(*h, 18) = 0;  // matrix centralised on the host
  if (iparm[1 - 1] == 1) {
    icntl(*h, 6) = iparm[13 - 1] == 1 ? 7 : 0;   // weighted matching (automatic choice) or none
    icntl(*h, 8) = iparm[11 - 1] == 1 ? 77 : 0;  // scaling (automatic choice) or none
    icntl(*h, 10) = iparm[8 - 1];                // at most iparm(8) iterative-refinement steps
  }
  return h;
}

}  // namespace

void pardiso_d(std::int64_t* pt, const int& /*maxfct*/, const int& /*mnum*/, const int& mtype, const int& phase,
               const int& n, const double* a, const int* ia, const int* ja, int* /*perm*/, const int& nrhs,
               int* iparm, const int& msglvl, double* b, double* x, int& error) {
  error = 0;
  auto* h = reinterpret_cast<mumps_handle*>(pt[0]);

  if (phase == -1) {
    if (!h) return;
    run(*h, -2);
    error = status(*h);
    delete h;
    pt[0] = 0;
    return;
  }
  if ((mtype != 11 && mtype != 1) || nrhs != 1 || n < 0) {
    error = -1;
    return;
  }

  const int nnz = ia[n] - 1;
  if (phase == 11) {
    if (!h) {
      auto fresh = open_handle(iparm, msglvl, error);
      if (error != 0) return;
      h = fresh.release();
      pt[0] = reinterpret_cast<std::int64_t>(h);
    }
    // Coordinate form: the column numbers and values are used as they are, the row of every
    // entry is written once per analysis.
    h->irn.resize(static_cast<std::size_t>(nnz));
    for (int i = 1; i <= n; ++i) std::fill(h->irn.begin() + (ia[i - 1] - 1), h->irn.begin() + (ia[i] - 1), i);
    h->id.n = n;
    h->id.nnz = nnz;
    h->id.nz = 0;
    h->id.irn = h->irn.data();
    h->id.jcn = const_cast<int*>(ja);
    h->id.a = const_cast<double*>(a);
    run(*h, 1);
    error = status(*h);
    h->analysed = error == 0;
    return;
  }

  if (!h || !h->analysed) {  // factorisation or solution without an analysis
    error = -1;
    return;
  }
  h->id.jcn = const_cast<int*>(ja);
  h->id.a = const_cast<double*>(a);

  if (phase == 22) {
    run(*h, 2);
    // The factorisation works in memory sized by the analysis; when pivoting needs more than
    // that estimate, MUMPS asks for a larger relaxation of its workspace.
    for (int retry = 0; retry < 4 && (infog(*h, 1) == -8 || infog(*h, 1) == -9); ++retry) {
      icntl(*h, 14) = std::max(icntl(*h, 14), 20) * 2;
      run(*h, 2);
    }
    error = status(*h);
    if (error == 0 && iparm) {
      // Entries in the factors (a negative count from MUMPS is in millions).
      const long long f = infog(*h, 29) >= 0 ? infog(*h, 29) : -1000000LL * infog(*h, 29);
      iparm[18 - 1] = static_cast<int>(std::min<long long>(f, 2147483647LL));
    }
    return;
  }
  if (phase == 33) {
    std::copy_n(b, n, x);
    h->id.rhs = x;
    h->id.nrhs = 1;
    h->id.lrhs = n;
    run(*h, 3);
    error = status(*h);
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

void call(pardiso_obj& p, int phase) {
  p.phase = phase;
  pardiso_d(p.pt.data(), p.maxfct, p.mnum, p.mtype, p.phase, p.n, p.a.data(), p.ia.data(), p.ja.data(),
            p.perm.data(), p.nrhs, p.iparm.data(), p.msglvl, p.b.data(), p.x.data(), p.error);
  if (p.error != 0)
    report_error("The Pardiso solver (phase " + std::to_string(phase) + ") terminated with error: " +
                 std::to_string(p.error));
}

}  // namespace

void solve_soe(pardiso_obj& p) {
  for (int phase : {11, 22, 33}) call(p, phase);
}

void pardiso_phase(pardiso_obj& p, int phase) { call(p, phase); }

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
  set_blas_threads(settings.ncpus);
}

void terminate_pardiso(pardiso_obj& p) { call(p, -1); }

void set_blas_threads(int n) { openblas_set_num_threads(std::max(n, 1)); }

}  // namespace radide
