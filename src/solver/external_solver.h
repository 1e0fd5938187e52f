// External-solver exchange (solver word "EXTERNAL"): the system of every Newton iteration is
// written to files radide-ext-<kind>-<job>.radide in the working directory, an outside program
// solves it and leaves radide-ext-solution-<job>.radide (ndof binary64 values) behind.
//   settings  two text lines: ndof, nnz (each a blank and an 11-wide field)
//   lhs       nnz binary64, compressed-row order      rhs    the right-hand side, binary64
//   ja        nnz int32 column numbers (1-based)      ia     ndof+1 int32 row pointers (1-based)
//   iacoo     nnz int32 row numbers (1-based)
// The program may keep what it wants to reuse in the next call of the step in
// radide-ext-analysis-<job>.radide (a file; radide-mumps: its analysis) and
// radide-ext-factors-<job>.radide (a directory; radide-mumps: its saved factors), deleted with
// the others at step end.
// The program gets the job name as its only argument; with more than one process it runs under
// mpirun -n <processes> with OMP_NUM_THREADS=<threads> in its environment.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct external_solver_ty {
  std::string program;  // name of the outside program
  int processes = 0;    // MPI processes; 0 or 1 runs the program directly
  int threads = 0;      // OMP_NUM_THREADS of the program under MPI
};

// "radide-ext-<kind>-<job>.radide".
std::string external_file_name(std::string_view kind, std::string_view job);
// The command as text (written to the log): "./<program> <job>", or under MPI
// "export OMP_NUM_THREADS=<t>&&mpirun -n <p> <program> <job>".
std::string external_command_text(const external_solver_ty& s, std::string_view job);
// The argument vector that is run: {program path, job}, or {"mpirun", "-n", P, program path, job}.
// A program name without '/' is taken from the working directory, else from the directory of
// this program's own executable (where the companion exchange solver is installed); under MPI
// a name found in neither is left to mpirun's search.
std::vector<std::string> external_command(const external_solver_ty& s, std::string_view job);

// The matrix, right-hand side and solution of one exchange (compressed rows, 1-based).
struct external_system {
  int ndof = 0;
  int nnz = 0;
  std::span<const double> lhs;
  std::span<const int> ia, ja, iacoo;  // iacoo may be empty: the rows are then taken from ia
  std::span<const double> rhs;
};

// Writes the settings file (two lines: ndof, nnz).
void write_external_settings(std::string_view job, int ndof, int nnz);
// One exchange: writes the files (each created afresh), removes an old solution file, runs the
// program and reads ndof values into c. A program that fails or leaves too short a solution
// stops the run, naming the program.
void external_solve(const external_solver_ty& s, std::string_view job, const external_system& sys,
                    std::span<double> c);
// Step end: deletes the seven exchange files of the job, radide-ext-analysis-<job>.radide and
// the directory radide-ext-factors-<job>.radide with its contents, which an outside program may
// keep from one call of the step to the next.
void delete_external_files(std::string_view job);

}  // namespace radide
