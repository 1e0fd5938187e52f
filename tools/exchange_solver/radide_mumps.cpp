// radide-mumps: solves the linear system that radide hands to an external solver (solver word
// EXTERNAL) with MUMPS's distributed (MPI) build.
//   radide-mumps <job>                   one process
//   mpirun -n <P> radide-mumps <job>     P processes
// It is started in the working directory of the run. Rank 0 reads radide-ext-settings-<job>.radide
// (ndof, nnz), the matrix in coordinate form (radide-ext-iacoo-, -ja- and -lhs-<job>.radide: nnz
// int32 rows, nnz int32 columns, 1-based, nnz binary64 values) and the right-hand side
// (radide-ext-rhs-<job>.radide, ndof binary64); MUMPS analyses (METIS ordering), factorises and
// solves with the matrix centralised on rank 0; rank 0 writes the solution to
// radide-ext-solution-<job>.radide (ndof binary64). Exit status 0 on success, 1 otherwise, with
// the reason on standard error.
#include <dmumps_c.h>
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// The system on rank 0.
struct exchange {
  int ndof = 0;
  long long nnz = 0;
  std::vector<int> irn, jcn;
  std::vector<double> a, rhs;
};

std::string read_exchange(const std::string& job, exchange& x) {
  std::ifstream settings(file_name("settings", job));
  if (!(settings >> x.ndof >> x.nnz) || x.ndof < 1 || x.nnz < 1)
    return "cannot read the number of equations and entries from " + file_name("settings", job);
  const auto nnz = static_cast<std::size_t>(x.nnz);
  if (!read_array(file_name("iacoo", job), x.irn, nnz)) return "cannot read " + file_name("iacoo", job);
  if (!read_array(file_name("ja", job), x.jcn, nnz)) return "cannot read " + file_name("ja", job);
  if (!read_array(file_name("lhs", job), x.a, nnz)) return "cannot read " + file_name("lhs", job);
  if (!read_array(file_name("rhs", job), x.rhs, static_cast<std::size_t>(x.ndof)))
    return "cannot read " + file_name("rhs", job);
  for (std::size_t k = 0; k < nnz; ++k)
    if (x.irn[k] < 1 || x.irn[k] > x.ndof || x.jcn[k] < 1 || x.jcn[k] > x.ndof)
      return "an entry of the matrix lies outside the " + std::to_string(x.ndof) + " equations";
  return {};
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

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (argc != 2) {
    if (rank == 0) std::fprintf(stderr, "usage: radide-mumps <job>   (or: mpirun -n <P> radide-mumps <job>)\n");
    MPI_Finalize();
    return 1;
  }
  const std::string job = argv[1];

  exchange x;
  if (!all_fine(rank == 0 ? read_exchange(job, x) : std::string{}, rank)) {
    MPI_Finalize();
    return 1;
  }

  DMUMPS_STRUC_C id{};
  id.sym = 0;  // unsymmetric
  id.par = 1;  // rank 0 takes part in the work
  id.comm_fortran = static_cast<MUMPS_INT>(MPI_Comm_c2f(MPI_COMM_WORLD));
  id.job = -1;
  dmumps_c(&id);
  id.icntl[1 - 1] = -1;  // no error, diagnostic, global or statistics output
  id.icntl[2 - 1] = -1;
  id.icntl[3 - 1] = -1;
  id.icntl[4 - 1] = 0;
  id.icntl[5 - 1] = 0;   // assembled matrix
  id.icntl[6 - 1] = 7;   // weighted matching, automatic choice
  id.icntl[7 - 1] = 5;   // METIS ordering
  id.icntl[8 - 1] = 77;  // scaling, automatic choice
  id.icntl[10 - 1] = 2;  // at most two steps of iterative refinement
  id.icntl[18 - 1] = 0;  // matrix centralised on rank 0
  id.icntl[20 - 1] = 0;  // dense right-hand side, centralised
  id.icntl[21 - 1] = 0;  // centralised solution
  if (rank == 0) {
    id.n = x.ndof;
    id.nnz = x.nnz;
    id.irn = x.irn.data();
    id.jcn = x.jcn.data();
    id.a = x.a.data();
    id.rhs = x.rhs.data();
    id.nrhs = 1;
    id.lrhs = x.ndof;
  }
  int status = 0;
  if (id.infog[0] >= 0) {
    id.job = 4;  // analysis and factorisation
    dmumps_c(&id);
    // More workspace when pivoting needs more than the analysis estimated.
    for (int retry = 0; retry < 4 && (id.infog[0] == -8 || id.infog[0] == -9); ++retry) {
      id.icntl[14 - 1] = std::max(id.icntl[14 - 1], 20) * 2;
      id.job = 2;
      dmumps_c(&id);
    }
    if (id.infog[0] >= 0) {
      id.job = 3;
      dmumps_c(&id);
    }
  }
  status = id.infog[0];
  std::string message;
  if (status < 0)
    message = "MUMPS failed with INFOG(1) = " + std::to_string(status) + ", INFOG(2) = " + std::to_string(id.infog[1]);
  else if (rank == 0)
    message = write_solution(job, x.rhs);
  const bool fine = all_fine(message, rank);
  id.job = -2;
  dmumps_c(&id);
  MPI_Finalize();
  return fine ? 0 : 1;
}
