// Running the radide program on a deck in a scratch directory and reading what it wrote: the
// report files, the collection file and the VTK result files (ASCII or raw appended binary).
#pragma once
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace radide::verify {

namespace fs = std::filesystem;

// Outcome of one run: exit status (-1 when the program could not be started or did not end
// normally) and everything it wrote to standard output and standard error.
struct run_result {
  int status = -1;
  std::string screen;
  long peak_kb = 0;  // the run's peak resident memory in KiB (its ru_maxrss), 0 when unknown
};

// The *NODE and *ELEMENT blocks of two stacked unit hexahedra (U8-SOLID-3D): nodes 1 to 4 at
// z = 0, 5 to 8 at z = 1, 9 to 12 at z = 2; element 1 below element 2.
std::string two_hexahedra_mesh();

// A fresh, empty directory for one test under the working directory of the suite.
fs::path scratch_directory(const std::string& name);

// Thread count of a test's runs with several threads: RADIDE_TEST_THREADS, which CTest sets to the
// cores it reserves for the test (the test's PROCESSORS); run by hand, the cores this process may
// use, from 2 to 8. Under CTest a test without that reservation (RADIDE_TEST_THREADS=1) throws.
int test_threads();

// Writes <dir>/<job>.inp and runs the program there with the arguments inp=<job> out=<job>
// ncpus=<ncpus> (argument vector, no shell).
run_result run_deck(const fs::path& dir, const std::string& job, const std::string& deck, int ncpus = 1);
// Runs the deck as run_deck does in a fresh scratch directory named after the job and returns
// that directory; a run that ends with a non-zero status throws, with the tail of the log and
// the screen in the message.
fs::path run_deck_or_throw(const std::string& job, const std::string& deck, int ncpus = 1);
// Values of the rows of a print file below its title (time first).
std::vector<std::vector<double>> print_rows(const fs::path& file);
// Values of the last non-blank row of a print file (time first).
std::vector<double> last_print_row(const fs::path& file);

// Sum over the print files <set>_node_*.dat in `dir` of the value in column `column` (0 = time)
// of each file's last row; no such file throws.
double summed_print_column(const fs::path& dir, const std::string& set, int column);

// Runs the program in `dir` with the given arguments after the program name.
run_result run_program(const fs::path& dir, const std::vector<std::string>& args);
// The same with another copy of the program.
run_result run_program_file(const fs::path& program, const fs::path& dir, const std::vector<std::string>& args);

// Runs another program (first argument: its path) with an argument vector in the current
// directory; exit status or -1.
int run_command(const std::vector<std::string>& args);

std::string slurp(const fs::path& file);
// A log file with its messages joined again: the log breaks them every 70 characters with
// "-", a line end and three blanks.
std::string joined_log(const fs::path& file);

// Terzaghi's one-dimensional consolidation: the excess pore pressure over its start value at the
// depth ratio z / H below the drained face (H the drainage length), at the time factor tv.
double terzaghi_pressure_ratio(double depth_ratio, double tv);

// One data array: values in tuple order, ncomp values per tuple.
struct vtk_array {
  int ncomp = 1;
  std::vector<double> values;

  double at(std::size_t tuple, int component = 0) const { return values[tuple * ncomp + component]; }
};

// An unstructured-grid file as the program writes it. Array names are stored without their
// trailing blanks.
struct vtu_file {
  int n_points = 0;
  int n_cells = 0;
  vtk_array points;
  std::vector<int> connectivity, offsets, types;
  std::map<std::string, vtk_array> point_data, cell_data;

  const vtk_array& point(const std::string& name) const;
  const vtk_array& cell(const std::string& name) const;
};

// Reads a .vtu file; a missing file or a malformed array ends the test with a failure.
vtu_file read_vtu(const fs::path& file);

// Entries of a collection file: (time, file name relative to the collection file).
std::vector<std::pair<double, std::string>> read_pvd(const fs::path& file);

// The last result file of the run of `job` in `dir`, read through its collection file.
vtu_file last_result(const fs::path& dir, const std::string& job);

// The result file of the run of `job` in `dir` written at `time` (within 1e-6); none throws.
vtu_file result_at(const fs::path& dir, const std::string& job, double time);

// Mean stress p = -(s11 + s22 + s33)/3, q = s22 - s33 and the void ratio of the first cell,
// and its three normal stresses.
struct cell_frame {
  double p, q, e;
  double s11 = 0, s22 = 0, s33 = 0;
};
// Runs the deck in a fresh scratch directory named after the job (a failed run throws with the
// tail of its log and the screen) and reads the first cell of every written frame that holds
// stresses (arrays "Stress 11" .. and "mat-void_ratio").
std::vector<cell_frame> run_cell_frames(const std::string& job, const std::string& deck);

}  // namespace radide::verify
