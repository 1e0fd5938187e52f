/*
 * Hands a linear system to a separate program through files in the working directory and reads the
 * solution back. external_solve writes the system, removes any old solution, runs the program and
 * checks the result before filling c. The job word ties the files, the command line and the later
 * clean-up together. external_solve leaves its files in place, so delete_external_files has to be
 * called separately.
 */
#include "solver/external_solver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "report/report.h"
#include "tools/fformat.h"
#include "tools/run_program.h"
#include "tools/strings.h"

namespace radide {

namespace {

namespace fs = std::filesystem;

// The seven exchange files, then the analysis an outside program may keep between the calls of
// a step (radide-mumps does).
constexpr std::string_view kinds[] = {"settings", "lhs", "rhs", "ja", "ia", "solution", "iacoo", "analysis"};

// Writes `bytes` bytes to a file made afresh: an existing file (or symbolic link) of that name
// is removed first, and the file is created exclusively, never through a link.
void write_fresh(const std::string& name, const void* data, std::size_t bytes) {
  // The result of the removal is not examined: if the old entry is still there, O_EXCL makes the
  // open fail and that is reported.
  std::error_code ec;
  fs::remove(name, ec);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) report_error("The external-solver file " + name + " could not be created: " + std::strerror(errno));
  const char* p = static_cast<const char*>(data);
  std::size_t left = bytes;
  // write may accept fewer bytes than asked or be interrupted by a signal, so the loop resumes at
  // the first unwritten byte. With 0 bytes an empty file is left.
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Saved first because close may change errno.
      const int err = errno;
      ::close(fd);
      report_error("The external-solver file " + name + " could not be written: " + std::strerror(err));
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0)
    report_error("The external-solver file " + name + " could not be written: " + std::strerror(errno));
}

// Writes the bare memory image without a length, so the reader has to take the counts from the
// settings file.
template <class T>
void write_array(std::string_view kind, std::string_view job, std::span<const T> values) {
  write_fresh(external_file_name(kind, job), values.data(), values.size_bytes());
}

std::string own_directory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string{} : exe.parent_path().string();
}

// The program path that is run; `fallback` when the name is found nowhere.
std::string program_path(const std::string& program, const std::string& fallback) {
  // A name with a slash is used as it stands. Otherwise the working directory is tried first, then
  // the directory of the running executable.
  if (program.find('/') != std::string::npos) return program;
  std::error_code ec;
  if (fs::exists("./" + program, ec)) return "./" + program;
  const std::string dir = own_directory();
  if (!dir.empty() && fs::exists(dir + "/" + program, ec)) return dir + "/" + program;
  return fallback;
}

}  // namespace

// The name is relative, and only the job word separates runs: two runs in one directory with the
// same job would share files.
std::string external_file_name(std::string_view kind, std::string_view job) {
  return "radide-ext-" + std::string(kind) + "-" + std::string(job) + ".radide";
}

std::string external_command_text(const external_solver_ty& s, std::string_view job) {
  if (s.processes <= 1) return "./" + s.program + " " + std::string(job);
  return "export OMP_NUM_THREADS=" + integer4_to_string(s.threads) + "&&mpirun -n " +
         integer4_to_string(s.processes) + " " + s.program + " " + std::string(job);
}

// Builds the argument list that is really run, while external_command_text gives the readable form
// for messages. For 4 processes it is mpirun -n 4, the program and the job; a program not found is
// left as a bare name for mpirun to look up.
std::vector<std::string> external_command(const external_solver_ty& s, std::string_view job) {
  if (s.processes <= 1) return {program_path(s.program, "./" + s.program), std::string(job)};
  return {"mpirun", "-n", integer4_to_string(s.processes), program_path(s.program, s.program), std::string(job)};
}

void write_external_settings(std::string_view job, int ndof, int nnz) {
  const std::string text = " " + ff::I(ndof, 11) + "\n " + ff::I(nnz, 11) + "\n";
  write_fresh(external_file_name("settings", job), text.data(), text.size());
}

void external_solve(const external_solver_ty& s, std::string_view job, const external_system& sys,
                    std::span<double> c) {
  write_external_settings(job, sys.ndof, sys.nnz);
  // The matrix arrays may be longer than the system, so only the first nnz entries are written;
  // the spans must hold at least that many.
  write_array<double>("lhs", job, sys.lhs.first(static_cast<std::size_t>(sys.nnz)));
  write_array<double>("rhs", job, sys.rhs);
  write_array<int>("ja", job, sys.ja.first(static_cast<std::size_t>(sys.nnz)));
  write_array<int>("ia", job, sys.ia.first(static_cast<std::size_t>(sys.ndof) + 1));
  if (sys.iacoo.size() >= static_cast<std::size_t>(sys.nnz)) {
    write_array<int>("iacoo", job, sys.iacoo.first(static_cast<std::size_t>(sys.nnz)));
  } else {
    // Expands the 1-based row pointers into one row number per entry: ia = 1, 3, 4 gives rows 1,
    // 1, 2.
    std::vector<int> rows(static_cast<std::size_t>(sys.nnz));
    for (int i = 1; i <= sys.ndof; ++i)
      for (int k = sys.ia[i - 1]; k < sys.ia[i]; ++k) rows[static_cast<std::size_t>(k) - 1] = i;
    write_array<int>("iacoo", job, std::span<const int>(rows));
  }

  // A failing program must never hand back the solution of an earlier iteration.
  const std::string solution = external_file_name("solution", job);
  std::error_code ec;
  fs::remove(solution, ec);
  // symlink_status looks at the link itself, so even a link that points nowhere counts as still
  // present.
  if (fs::exists(fs::symlink_status(solution, ec)))
    report_error("The old external-solver solution file " + solution + " could not be removed.");

  std::vector<std::string> env;
  if (s.processes > 1) env.push_back("OMP_NUM_THREADS=" + integer4_to_string(s.threads));
  const program_status st = run_program(external_command(s, job), env);
  if (!st.succeeded())
    report_error("The external solver program " + s.program + " failed (" + st.describe() +
                 "); command: " + external_command_text(s, job));

  const std::size_t need = static_cast<std::size_t>(sys.ndof) * sizeof(double);
  const std::uintmax_t size = fs::file_size(solution, ec);
  // ec is tested first because size means nothing after an error. A longer file is accepted, and
  // only its first ndof values are read into c, which must have room for them.
  if (ec || size < need)
    report_error("The external solver program " + s.program + " left " +
                 (ec ? std::string("no solution file ") + solution
                     : "the solution file " + solution + " with " + std::to_string(size) + " bytes where " +
                           std::to_string(need) + " were expected") +
                 ".");
  std::ifstream in(solution, std::ios::binary);
  in.read(reinterpret_cast<char*>(c.data()), static_cast<std::streamsize>(need));
  if (!in) report_error("The external-solver solution file " + solution + " could not be read.");
}

// Errors are ignored, so files that were never written do no harm and the call can be repeated.
void delete_external_files(std::string_view job) {
  for (std::string_view kind : kinds) {
    std::error_code ec;
    fs::remove(external_file_name(kind, job), ec);
  }
  // The directory an outside program may keep, with its contents (a link of that name is
  // removed, never followed).
  std::error_code ec;
  fs::remove_all(external_file_name("factors", job), ec);
}

}  // namespace radide
