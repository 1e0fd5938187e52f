// radide-mumps: solves the linear system that radide hands to an external solver (solver word
// EXTERNAL) with MUMPS's distributed (MPI) build.
//   radide-mumps <job>                   one process
//   mpirun -n <P> radide-mumps <job>     P processes
// It is started in the working directory of the run. Rank 0 reads radide-ext-settings-<job>.radide
// (ndof, nnz), the matrix in compressed rows (radide-ext-ia-, -ja- and -lhs-<job>.radide: ndof+1
// int32 row pointers, nnz int32 columns, 1-based, nnz binary64 values) and the right-hand side
// (radide-ext-rhs-<job>.radide, ndof binary64). A matrix whose values are symmetric up to
// round-off goes to MUMPS as its upper triangle: first as positive definite (LDL^T without
// pivoting), and when that meets a negative or null pivot as general symmetric (LDL^T with
// pivoting); any other matrix is factorised by LU. MUMPS analyses (METIS ordering), factorises
// and solves with the matrix centralised on rank 0; rank 0 writes the solution to
// radide-ext-solution-<job>.radide (ndof binary64). Exit status 0 on success, 1 otherwise, with
// the reason on standard error.
// The analysis of a symmetric matrix is kept for the next call of the same job in
// radide-ext-analysis-<job>.radide (radide deletes it with the exchange files at the end of the
// step): the pattern's fingerprint, the kind of factorisation that succeeded and MUMPS's pivot
// order. While the pattern is the same, the next call starts from that kind and order, without
// a new ordering and without a positive definite attempt that failed before.
// The first call of a pattern factorises out of core into the directory
// radide-ext-factors-<job>.radide (radide deletes it at the end of the step) and saves the
// instance there (MUMPS's save, which leaves the factor files in place) with a fingerprint of
// the pattern and values; a later call of the step with the same matrix restores the instance
// and solves from those files, as the check of a linear step's first solution does (a solution
// that does not meet the matrix, from damaged files, is dropped with them and the matrix
// factorised afresh). A call whose values differ factorises afresh in core and leaves the saved
// factors as they are, so the iterations of a nonlinear step write no factors after the first.
// The BLAS under MUMPS runs OMP_NUM_THREADS threads per process (radide sets it under MPI); without
// that variable one thread, as a team of the BLAS library's default size (every core) spends more
// time waking and waiting than factorising.
#include <dlfcn.h>
#include <dmumps_c.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "math/sparse_symmetry.h"

namespace {

std::string file_name(const std::string& kind, const std::string& job) {
  return "radide-ext-" + kind + "-" + job + ".radide";
}

template <class T>
bool read_array(const std::string& name, std::vector<T>& values, std::size_t count) {
  std::ifstream in(name, std::ios::binary);
  values.resize(count);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(T)));
  return static_cast<std::size_t>(in.gcount()) == count * sizeof(T);
}

// MUMPS's matrix kinds.
constexpr int unsymmetric = 0;
constexpr int positive_definite = 1;
constexpr int general_symmetric = 2;

// The system on rank 0, and the coordinate form handed to MUMPS.
struct exchange {
  int ndof = 0;
  int nnz = 0;
  std::vector<int> ia, ja;
  std::vector<double> a, rhs;
  int sym = unsymmetric;
  std::vector<int> irn, jcn;  // coordinates of the entries handed over (1-based)
  std::vector<double> values;  // their values
  std::vector<int> order;      // pivot order kept from an earlier call (empty: none)
};

std::string read_exchange(const std::string& job, exchange& x) {
  std::ifstream settings(file_name("settings", job));
  if (!(settings >> x.ndof >> x.nnz) || x.ndof < 1 || x.nnz < 1)
    return "cannot read the number of equations and entries from " + file_name("settings", job);
  const auto nnz = static_cast<std::size_t>(x.nnz);
  const auto rows = static_cast<std::size_t>(x.ndof);
  if (!read_array(file_name("ia", job), x.ia, rows + 1)) return "cannot read " + file_name("ia", job);
  if (!read_array(file_name("ja", job), x.ja, nnz)) return "cannot read " + file_name("ja", job);
  if (!read_array(file_name("lhs", job), x.a, nnz)) return "cannot read " + file_name("lhs", job);
  if (!read_array(file_name("rhs", job), x.rhs, rows)) return "cannot read " + file_name("rhs", job);
  if (x.ia[0] != 1 || x.ia[rows] != x.nnz + 1)
    return "the row pointers of " + file_name("ia", job) + " do not span the " + std::to_string(x.nnz) + " entries";
  for (std::size_t i = 0; i < rows; ++i)
    if (x.ia[i + 1] < x.ia[i]) return "the row pointers of " + file_name("ia", job) + " decrease";
  for (std::size_t k = 0; k < nnz; ++k)
    if (x.ja[k] < 1 || x.ja[k] > x.ndof)
      return "an entry of the matrix lies outside the " + std::to_string(x.ndof) + " equations";
  return {};
}

// The coordinate form of the matrix for the kind x.sym: all entries, or the upper triangle.
void coordinates(exchange& x) {
  if (x.sym == unsymmetric) {
    x.irn.assign(x.ja.size(), 0);
    for (int i = 1; i <= x.ndof; ++i) std::fill(x.irn.begin() + (x.ia[i - 1] - 1), x.irn.begin() + (x.ia[i] - 1), i);
    x.jcn = x.ja;
    x.values = x.a;
    return;
  }
  radide::upper_triangle u = radide::upper_triangle_of(x.ndof, x.ia.data(), x.ja.data());
  x.irn = std::move(u.rows);
  x.jcn = std::move(u.columns);
  x.values.resize(u.positions.size());
  for (std::size_t k = 0; k < u.positions.size(); ++k) x.values[k] = x.a[u.positions[k]];
}

// The analysis kept between calls: a header of 64-bit words (format, ndof, nnz, kind, pattern
// fingerprint) and the pivot order (ndof int32: the pivot position of every equation).
constexpr std::uint64_t analysis_format = 1;

std::uint64_t fingerprint(const exchange& x) { return radide::pattern_fingerprint(x.ndof, x.ia.data(), x.ja.data()); }

// The kept kind and pivot order when the file is there and describes this pattern (of
// fingerprint `pattern`); false otherwise.
bool read_analysis(const std::string& job, exchange& x, std::uint64_t pattern) {
  std::ifstream in(file_name("analysis", job), std::ios::binary);
  std::uint64_t header[5] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const std::uint64_t expected[5] = {analysis_format, static_cast<std::uint64_t>(x.ndof),
                                     static_cast<std::uint64_t>(x.nnz), header[3], pattern};
  if (!std::equal(header, header + 5, expected) || (header[3] != positive_definite && header[3] != general_symmetric))
    return false;
  std::vector<int> order(static_cast<std::size_t>(x.ndof));
  if (!in.read(reinterpret_cast<char*>(order.data()), static_cast<std::streamsize>(order.size() * sizeof(int))))
    return false;
  x.sym = static_cast<int>(header[3]);
  x.order = std::move(order);
  return true;
}

// Keeps the kind and pivot order of a symmetric factorisation; removes a kept analysis otherwise.
void write_analysis(const std::string& job, const exchange& x, const DMUMPS_STRUC_C& id, std::uint64_t pattern) {
  const std::string name = file_name("analysis", job);
  std::remove(name.c_str());
  if (x.sym == unsymmetric || id.sym_perm == nullptr) return;
  const std::uint64_t header[5] = {analysis_format, static_cast<std::uint64_t>(x.ndof),
                                   static_cast<std::uint64_t>(x.nnz), static_cast<std::uint64_t>(x.sym),
                                   pattern};
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(id.sym_perm), static_cast<std::streamsize>(x.ndof * sizeof(int)));
  out.close();
  if (!out) std::remove(name.c_str());  // only a speed-up: a failed write leaves none
}

// The saved factors: the directory handed to MUMPS's save and restore, and the header written
// into it after a save succeeded (64-bit words: format, ndof, nnz, kind, pattern fingerprint,
// two words of the values' fingerprint, number of processes).
constexpr std::uint64_t factors_format = 1;
constexpr std::size_t factors_words = 8;
constexpr char factors_prefix[] = "factors";

std::string factors_header_name(const std::string& job) { return file_name("factors", job) + "/header"; }

// A fingerprint of the matrix values in two independent 64-bit lanes.
std::array<std::uint64_t, 2> values_fingerprint(const exchange& x) {
  std::uint64_t h0 = 0x9e3779b97f4a7c15ULL, h1 = 0xc2b2ae3d27d4eb4fULL;
  for (const double v : x.a) {
    std::uint64_t w = 0;
    std::memcpy(&w, &v, sizeof w);
    h0 = (h0 ^ w) * 0xff51afd7ed558ccdULL;
    h0 ^= h0 >> 32;
    h1 = (h1 + w) * 0xc4ceb9fe1a85ec53ULL;
    h1 ^= h1 >> 29;
  }
  return {h0, h1};
}

std::array<std::uint64_t, factors_words> factors_header(const exchange& x, std::uint64_t pattern, int processes) {
  const std::array<std::uint64_t, 2> values = values_fingerprint(x);
  return {factors_format, static_cast<std::uint64_t>(x.ndof), static_cast<std::uint64_t>(x.nnz),
          static_cast<std::uint64_t>(x.sym), pattern, values[0], values[1], static_cast<std::uint64_t>(processes)};
}

// What is saved for the job: nothing for this pattern and number of processes, factors of other
// values of this pattern, or factors of this very matrix (their kind is then set in x.sym).
enum class saved { none, other_values, same_matrix };

saved read_factors_header(const std::string& job, exchange& x, std::uint64_t pattern, int processes) {
  std::ifstream in(factors_header_name(job), std::ios::binary);
  std::array<std::uint64_t, factors_words> kept{};
  if (!in.read(reinterpret_cast<char*>(kept.data()), sizeof kept)) return saved::none;
  const std::array<std::uint64_t, factors_words> now = factors_header(x, pattern, processes);
  for (const std::size_t k : {0, 1, 2, 4, 7})
    if (kept[k] != now[k]) return saved::none;
  const auto sym = static_cast<int>(kept[3]);
  if (sym != unsymmetric && sym != positive_definite && sym != general_symmetric) return saved::none;
  if (kept[5] != now[5] || kept[6] != now[6]) return saved::other_values;
  x.sym = sym;
  return saved::same_matrix;
}

// Writes the header of factors just saved; removes the directory when that fails.
void write_factors_header(const std::string& job, const exchange& x, std::uint64_t pattern, int processes) {
  const std::array<std::uint64_t, factors_words> header = factors_header(x, pattern, processes);
  std::ofstream out(factors_header_name(job), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), sizeof header);
  out.close();
  std::error_code ec;
  if (!out) std::filesystem::remove_all(file_name("factors", job), ec);  // only a speed-up
}

// A new, empty directory for the factors of this call (an older one, or a link of that name,
// removed first); false when it cannot be made.
bool fresh_factors_directory(const std::string& job) {
  const std::string dir = file_name("factors", job);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return std::filesystem::create_directory(dir, ec) && !ec;
}

// Points MUMPS's save and restore, and its out-of-core factors, at the job's directory; false
// when the names do not fit.
bool set_save_names(DMUMPS_STRUC_C& id, const std::string& job) {
  const std::string dir = file_name("factors", job);
  if (dir.size() >= sizeof id.save_dir || dir.size() >= sizeof id.ooc_tmpdir) return false;
  std::strcpy(id.save_dir, dir.c_str());
  std::strcpy(id.save_prefix, factors_prefix);
  std::strcpy(id.ooc_tmpdir, dir.c_str());
  std::strcpy(id.ooc_prefix, factors_prefix);
  return true;
}

// Whether `solution` solves the system to a normwise backward error of at most 1e-8: what a
// solve from restored factors must meet, lest damaged factor files give a wrong answer.
bool solves(const exchange& x, const std::vector<double>& rhs, const std::vector<double>& solution) {
  double residual = 0.0, a_norm = 0.0, x_norm = 0.0, b_norm = 0.0;
  for (int i = 0; i < x.ndof; ++i) {
    if (!std::isfinite(solution[i])) return false;
    double r = rhs[i], row = 0.0;
    for (int k = x.ia[i] - 1; k < x.ia[i + 1] - 1; ++k) {
      r -= x.a[k] * solution[x.ja[k] - 1];
      row += std::abs(x.a[k]);
    }
    residual = std::max(residual, std::abs(r));
    a_norm = std::max(a_norm, row);
    x_norm = std::max(x_norm, std::abs(solution[i]));
    b_norm = std::max(b_norm, std::abs(rhs[i]));
  }
  return residual <= 1e-8 * (a_norm * x_norm + b_norm);
}

std::string write_solution(const std::string& job, const std::vector<double>& x) {
  const std::string name = file_name("solution", job);
  std::remove(name.c_str());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  out.close();
  return out ? std::string{} : "cannot write " + name;
}

// Whether every rank has an empty message; the first non-empty one is printed by rank 0.
bool all_fine(const std::string& message, int rank) {
  int mine = message.empty() ? 0 : 1, any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (any != 0 && !message.empty() && rank == 0) std::fprintf(stderr, "radide-mumps: %s\n", message.c_str());
  return any == 0;
}

// MUMPS numbers its controls and outputs from 1.
int& icntl(DMUMPS_STRUC_C& id, int k) { return id.icntl[k - 1]; }
int infog(const DMUMPS_STRUC_C& id, int k) { return id.infog[k - 1]; }

void run(DMUMPS_STRUC_C& id, int job) {
  id.job = job;
  dmumps_c(&id);
}

// Starts an instance of kind x.sym on all ranks and hands it the matrix on rank 0.
void open_instance(DMUMPS_STRUC_C& id, exchange& x, int rank) {
  id = DMUMPS_STRUC_C{};
  id.sym = x.sym;
  id.par = 1;  // rank 0 takes part in the work
  id.comm_fortran = static_cast<MUMPS_INT>(MPI_Comm_c2f(MPI_COMM_WORLD));
  run(id, -1);
  icntl(id, 1) = -1;  // no error, diagnostic, global or statistics output
  icntl(id, 2) = -1;
  icntl(id, 3) = -1;
  icntl(id, 4) = 0;
  icntl(id, 5) = 0;   // assembled matrix
  icntl(id, 6) = 7;   // weighted matching, automatic choice (unsymmetric and general symmetric)
  icntl(id, 7) = 5;   // METIS ordering
  icntl(id, 8) = 77;  // scaling, automatic choice
  icntl(id, 10) = 2;  // at most two steps of iterative refinement
  icntl(id, 18) = 0;  // matrix centralised on rank 0
  icntl(id, 20) = 0;  // dense right-hand side, centralised
  icntl(id, 21) = 0;  // centralised solution
  if (rank == 0) {
    coordinates(x);
    id.n = x.ndof;
    id.nnz = static_cast<MUMPS_INT8>(x.irn.size());
    id.irn = x.irn.data();
    id.jcn = x.jcn.data();
    id.a = x.values.data();
    id.rhs = x.rhs.data();
    id.nrhs = 1;
    id.lrhs = x.ndof;
    if (!x.order.empty()) {
      icntl(id, 7) = 1;  // the pivot order kept from the last call
      id.perm_in = x.order.data();
    }
  }
}

// Analysis and factorisation; more workspace when pivoting needs more than the analysis
// estimated.
void factorise(DMUMPS_STRUC_C& id) {
  run(id, 4);
  for (int retry = 0; retry < 4 && (infog(id, 1) == -8 || infog(id, 1) == -9); ++retry) {
    icntl(id, 14) = std::max(icntl(id, 14), 20) * 2;
    run(id, 2);
  }
}

// Whether a positive definite factorisation met a pivot that is not positive: MUMPS's status
// of a singular matrix, or negative pivots.
bool not_positive_definite(const DMUMPS_STRUC_C& id) {
  return id.sym == positive_definite && (infog(id, 1) == -10 || (infog(id, 1) >= 0 && infog(id, 12) > 0));
}

// One BLAS thread when OMP_NUM_THREADS does not say otherwise (OpenBLAS reads the variable
// itself; another BLAS library without the call is left as it is).
void set_blas_threads() {
  if (std::getenv("OMP_NUM_THREADS") != nullptr) return;
  using set_threads = void (*)(int);
  if (void* f = dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) reinterpret_cast<set_threads>(f)(1);
}

}  // namespace

int main(int argc, char** argv) {
  // A waiting rank gives its core away (OpenMPI polls otherwise), unless the environment says
  // otherwise: ranks wait while rank 0 reads the files and in MUMPS's tree, and on a machine
  // shared with other work the polling ranks take the cores of the working ones.
  setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (argc != 2) {
    if (rank == 0) std::fprintf(stderr, "usage: radide-mumps <job>   (or: mpirun -n <P> radide-mumps <job>)\n");
    MPI_Finalize();
    return 1;
  }
  const std::string job = argv[1];
  set_blas_threads();

  int processes = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &processes);

  exchange x;
  if (!all_fine(rank == 0 ? read_exchange(job, x) : std::string{}, rank)) {
    MPI_Finalize();
    return 1;
  }
  // Rank 0 decides: restore the saved factors of this matrix, or factorise (and save the factors
  // when none of this pattern are saved).
  std::uint64_t pattern = 0;
  int plan[2] = {0, 0};  // restore, save
  if (rank == 0) {
    pattern = fingerprint(x);
    const saved kept = read_factors_header(job, x, pattern, processes);
    plan[0] = kept == saved::same_matrix ? 1 : 0;
    plan[1] = kept == saved::none ? 1 : 0;
  }
  MPI_Bcast(plan, 2, MPI_INT, 0, MPI_COMM_WORLD);
  bool restore = plan[0] != 0;
  const bool save = plan[1] != 0;

  DMUMPS_STRUC_C id{};
  if (restore) {
    MPI_Bcast(&x.sym, 1, MPI_INT, 0, MPI_COMM_WORLD);
    open_instance(id, x, rank);
    set_save_names(id, job);
    if (infog(id, 1) >= 0) run(id, 8);
    const std::vector<double> rhs = x.rhs;
    if (infog(id, 1) >= 0) {
      if (rank == 0) {  // the matrix for the iterative refinement, and this call's right-hand side
        id.irn = x.irn.data();
        id.jcn = x.jcn.data();
        id.a = x.values.data();
        id.rhs = x.rhs.data();
      }
      run(id, 3);
    }
    int failed = infog(id, 1) < 0 || (rank == 0 && !solves(x, rhs, x.rhs)) ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (failed != 0) {  // factorise afresh; the next call of the pattern saves anew
      run(id, -2);
      restore = false;
      x.sym = unsymmetric;
      x.rhs = rhs;
      std::error_code ec;
      if (rank == 0) std::filesystem::remove_all(file_name("factors", job), ec);
    }
  }
  if (!restore) {
    if (rank == 0) {
      const std::vector<int> mirror = radide::mirror_positions(x.ndof, x.ia.data(), x.ja.data());
      if (radide::symmetric_values(mirror, x.ndof, x.a.data(), x.ia.data(), x.ja.data())) {
        x.sym = positive_definite;
        read_analysis(job, x, pattern);
      }
    }
    MPI_Bcast(&x.sym, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // Factors that are to be saved are written out of core into the job's directory while they
    // are computed; the save then keeps them there and writes only the rest of the instance.
    int out_of_core = save && rank == 0 && fresh_factors_directory(job) ? 1 : 0;
    MPI_Bcast(&out_of_core, 1, MPI_INT, 0, MPI_COMM_WORLD);
    const auto start = [&] {
      open_instance(id, x, rank);
      if (out_of_core != 0 && set_save_names(id, job)) icntl(id, 22) = 1;
    };
    start();
    if (infog(id, 1) >= 0) factorise(id);
    if (not_positive_definite(id)) {
      run(id, -2);
      x.sym = general_symmetric;
      x.order.clear();  // the positive definite order need not suit pivoting
      start();
      if (infog(id, 1) >= 0) factorise(id);
    }
    if (infog(id, 1) >= 0) run(id, 3);
  }
  const int status = infog(id, 1);
  std::string message;
  if (status < 0)
    message = "MUMPS failed with INFOG(1) = " + std::to_string(status) + ", INFOG(2) = " + std::to_string(infog(id, 2));
  else if (rank == 0) {
    // Restored factors leave a kept analysis of this pattern as it is.
    exchange probe;
    probe.ndof = x.ndof;
    probe.nnz = x.nnz;
    if (!restore || !read_analysis(job, probe, pattern)) write_analysis(job, x, id, pattern);
    message = write_solution(job, x.rhs);
  }
  const bool fine = all_fine(message, rank);
  bool instance_saved = false;
  if (fine && save && icntl(id, 22) == 1) {
    run(id, 7);
    int mine = infog(id, 1) >= 0 ? 1 : 0, everywhere = 0;
    MPI_Allreduce(&mine, &everywhere, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    instance_saved = everywhere != 0;
  }
  run(id, -2);
  if (rank == 0 && save) {
    if (instance_saved) write_factors_header(job, x, pattern, processes);
    else {
      std::error_code ec;
      std::filesystem::remove_all(file_name("factors", job), ec);
    }
  }
  MPI_Finalize();
  return fine ? 0 : 1;
}
