/*
 * Starts the program as a child process on a deck and turns the files it leaves behind into
 * numbers that tests can compare. A run goes from run_deck through run_program and
 * run_program_file down to spawn, which blocks until the child has ended. Results travel by disk:
 * read_pvd lists times and file names, read_vtu parses one such file, and last_result, result_at
 * and run_cell_frames combine the two. The link between a run and its readers is the job directory
 * plus the job name, so the run must come first, and reusing a name in scratch_directory discards
 * the earlier results.
 */
#include "verification/run_support.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <utility>


extern char** environ;

namespace radide::verify {

namespace {

// Value of attribute `name` in the tag text, or "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  // The leading blank and the trailing =" make the whole attribute name match, so NumberOfPoints
  // is not found inside a longer name. For type in <DataArray type="Int32"> the key ends just
  // before Int32, and the value runs to the next quote.
  const std::string key = " " + name + "=\"";
  const std::size_t p = tag.find(key);
  if (p == std::string::npos) return {};
  const std::size_t b = p + key.size();
  return tag.substr(b, tag.find('"', b) - b);
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Spawns argv[0] with `argv` in `dir` (empty: the current directory); standard output and
// standard error go to `screen_file` when it is given.
int spawn(const std::vector<std::string>& args, const fs::path& dir, const fs::path& screen_file,
          long* peak_kb = nullptr) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay unchanged until the spawn; the null
  // entry added below ends the list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string dir_text = dir.string();
  const std::string screen_text = screen_file.string();
  // File actions run in the child in the order they were added, so the directory changes before
  // the screen file is opened. A relative screen_file or program path is therefore looked up
  // inside dir.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir_text.c_str());
  if (!screen_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, screen_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 1 gives both streams one shared file offset, so their output
    // interleaves instead of overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Text still buffered in this process is written out first, so it precedes the child's output
  // when both share the terminal.
  std::fflush(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the executable.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reports the resource usage of this one child. A child killed by a signal has no exit
  // status and gives -1, with peak_kb left as the caller set it.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  if (peak_kb) *peak_kb = usage.ru_maxrss;
  return WEXITSTATUS(status);
}

}  // namespace

std::string two_hexahedra_mesh() {
  return R"(*NODE
 1, 0., 0., 0.
 2, 1., 0., 0.
 3, 1., 1., 0.
 4, 0., 1., 0.
 5, 0., 0., 1.
 6, 1., 0., 1.
 7, 1., 1., 1.
 8, 0., 1., 1.
 9, 0., 0., 2.
 10, 1., 0., 2.
 11, 1., 1., 2.
 12, 0., 1., 2.
*ELEMENT, TYPE=U8-SOLID-3D
 1, 1, 2, 3, 4, 5, 6, 7, 8
 2, 5, 6, 7, 8, 9, 10, 11, 12
)";
}

fs::path scratch_directory(const std::string& name) {
  // Joining to the current path gives an absolute directory when name is relative. An absolute
  // name would replace the whole path, and remove_all would then delete that directory.
  const fs::path dir = fs::current_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

double terzaghi_pressure_ratio(double depth_ratio, double tv) {
  double u = 0.0;
  for (int m = 0; m < 200; ++m) {
    // M runs through pi/2, 3pi/2, 5pi/2 and so on, and the exponential damps the later terms
    // quickly. For depth_ratio 1 and tv 0.1 the first terms are 0.995 - 0.046 + 0.001, about
    // 0.949. At tv 0 nothing is damped, so the cut after 200 terms shows most there.
    const double M = std::numbers::pi * (2 * m + 1) / 2.0;
    u += 2.0 / M * std::sin(M * depth_ratio) * std::exp(-M * M * tv);
  }
  return u;
}

std::string slurp(const fs::path& file) {
  // Binary mode keeps byte positions exact, which the offsets in read_vtu rely on. A file that
  // cannot be opened gives an empty string, not an exception.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string joined_log(const fs::path& file) {
  std::string s = slurp(file);
  // The five erased characters are the dash, the line end and the three blanks: "conver-", line
  // end, "   gence" becomes "convergence".
  for (std::size_t p; (p = s.find("-\n   ")) != std::string::npos;) s.erase(p, 5);
  return s;
}

int test_threads() {
  constexpr int fewest = 2, most = 8;
  if (const char* reserved = std::getenv("RADIDE_TEST_THREADS")) {
    // atoi gives 0 for text that is not a number, so such a value throws as well. A reservation
    // above 8 is returned as it is, since the upper bound applies to the affinity count below.
    const int n = std::atoi(reserved);
    if (n < fewest)
      throw std::runtime_error("this test runs the program on several threads, but CTest reserved " +
                               std::string(reserved) + " core for it: list it among the threaded tests "
                               "in tests/verification/test_classes.cmake");
    return n;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // The affinity mask counts the cores this process may use, not those of the machine. One core
  // still gives 2 threads and 64 give 8.
  const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : most;
  return std::clamp(usable, fewest, most);
}

fs::path run_deck_or_throw(const std::string& job, const std::string& deck, int ncpus) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, ncpus);
  if (r.status != 0) {
    const std::string log = slurp(dir / (job + ".log"));
    // At most the last 3000 characters are kept: a log of 10000 starts at 7000. A missing log
    // reads as empty text, for which the start is 0.
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  return dir;
}

std::vector<std::vector<double>> print_rows(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> values;
    // Reading stops at the first token that is not a number, so a title starting with a word, or a
    // blank line, gives no values and is dropped.
    for (double x = 0.0; row >> x;) values.push_back(x);
    if (!values.empty()) rows.push_back(std::move(values));
  }
  return rows;
}

std::vector<double> last_print_row(const fs::path& file) {
  const std::vector<std::vector<double>> rows = print_rows(file);
  return rows.empty() ? std::vector<double>{} : rows.back();
}

double summed_print_column(const fs::path& dir, const std::string& set, int column) {
  double sum = 0.0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 tests for a prefix. Including _node_ in it keeps set TOP from picking
    // up the files of TOP2.
    if (entry.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
    const std::vector<double> values = last_print_row(entry.path());
    // A file whose last row lacks the column adds nothing but still counts as found, so the
    // exception below is kept for a set without files.
    if (static_cast<int>(values.size()) > column) sum += values[static_cast<std::size_t>(column)];
    ++files;
  }
  if (files == 0) throw std::runtime_error("no print file of node set " + set + " in " + dir.string());
  return sum;
}

run_result run_program(const fs::path& dir, const std::vector<std::string>& args) {
  return run_program_file(RADIDE_BINARY, dir, args);
}

run_result run_program_file(const fs::path& program, const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path screen = dir / "screen.txt";
  run_result r;
  r.status = spawn(argv, dir, screen, &r.peak_kb);
  r.screen = slurp(screen);
  return r;
}

run_result run_deck(const fs::path& dir, const std::string& job, const std::string& deck, int ncpus) {
  // The temporary stream closes at the end of this statement, so the deck is completely written
  // before the program starts.
  std::ofstream(dir / (job + ".inp")) << deck;
  return run_program(dir, {"inp=" + job, "out=" + job, "ncpus=" + std::to_string(ncpus)});
}

// With both paths empty the child keeps the current directory and writes to the caller's own
// output.
int run_command(const std::vector<std::string>& args) { return spawn(args, {}, {}); }

// The reference points into point_data and must not outlive the vtu_file, so keep the file in a
// variable before taking arrays from it.
const vtk_array& vtu_file::point(const std::string& name) const {
  const auto it = point_data.find(name);
  if (it == point_data.end()) throw std::runtime_error("no point array '" + name + "'");
  return it->second;
}

const vtk_array& vtu_file::cell(const std::string& name) const {
  const auto it = cell_data.find(name);
  if (it == cell_data.end()) throw std::runtime_error("no cell array '" + name + "'");
  return it->second;
}

vtu_file read_vtu(const fs::path& file) {
  const std::string text = slurp(file);
  if (text.empty()) throw std::runtime_error("result file " + file.string() + " is missing or empty");
  vtu_file v;
  // Start of the raw appended block: the byte after "_".
  const std::size_t appended_tag = text.find("<AppendedData");
  std::size_t appended = std::string::npos;
  // The search for the underscore starts after the tag's closing bracket, so one inside an
  // attribute is not mistaken for the marker.
  if (appended_tag != std::string::npos) appended = text.find('_', text.find('>', appended_tag)) + 1;
  // Raw bytes may happen to contain "<", so the tag scan has to stop where the appended data
  // begins.
  const std::size_t header_end = appended_tag == std::string::npos ? text.size() : appended_tag;

  // A DataArray tag does not say what it belongs to, so the enclosing section is remembered here
  // and decides where the array is stored.
  enum class section { none, points, cells, point_data, cell_data } where = section::none;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string::npos || lt >= header_end) break;
    const std::size_t gt = text.find('>', lt);
    const std::string tag = text.substr(lt, gt - lt + 1);
    pos = gt + 1;
    if (tag.starts_with("<Piece")) {
      v.n_points = std::stoi(attribute(tag, "NumberOfPoints"));
      v.n_cells = std::stoi(attribute(tag, "NumberOfCells"));
    } else if (tag.starts_with("<Points")) {
      where = section::points;
    } else if (tag.starts_with("<Cells")) {
      where = section::cells;
    } else if (tag.starts_with("<PointData")) {
      where = section::point_data;
    } else if (tag.starts_with("<CellData")) {
      where = section::cell_data;
    } else if (tag.starts_with("</Points") || tag.starts_with("</Cells") || tag.starts_with("</PointData") ||
               tag.starts_with("</CellData")) {
      where = section::none;
    } else if (tag.starts_with("<DataArray")) {
      const std::string name = rtrim(attribute(tag, "Name"));
      const std::string type = attribute(tag, "type");
      const std::string format = attribute(tag, "format");
      const std::string ncomp = attribute(tag, "NumberOfComponents");
      vtk_array a;
      a.ncomp = ncomp.empty() ? 1 : std::stoi(ncomp);
      if (format == "ascii") {
        const std::size_t end = text.find("</DataArray>", pos);
        std::istringstream in(text.substr(pos, end - pos));
        double x = 0.0;
        while (in >> x) a.values.push_back(x);
        pos = end;
      } else if (format == "appended") {
        if (appended == std::string::npos) throw std::runtime_error(file.string() + ": appended array without data");
        // Offsets count from the byte after the underscore. Each block is an 8-byte length
        // followed by that many bytes of data, so three Float64 values have length 24 and take 32
        // bytes. memcpy is used because the block may start at an unaligned address.
        const std::size_t at = appended + std::stoull(attribute(tag, "offset"));
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        if (at + sizeof bytes + bytes > text.size()) throw std::runtime_error(file.string() + ": short appended block");
        const char* data = text.data() + at + sizeof bytes;
        if (type == "Float64") {
          a.values.resize(bytes / 8);
          std::memcpy(a.values.data(), data, a.values.size() * 8);
        } else if (type == "Int32") {
          std::vector<std::int32_t> ints(bytes / 4);
          std::memcpy(ints.data(), data, ints.size() * 4);
          a.values.assign(ints.begin(), ints.end());
        } else if (type == "UInt8") {
          for (std::uint64_t k = 0; k < bytes; ++k) a.values.push_back(static_cast<unsigned char>(data[k]));
        } else {
          throw std::runtime_error(file.string() + ": array type " + type);
        }
      } else {
        throw std::runtime_error(file.string() + ": array format " + format);
      }
      // All values are held as double, which represents every 32-bit integer exactly, so
      // converting Int32 indices back loses nothing.
      auto ints = [&a] { return std::vector<int>(a.values.begin(), a.values.end()); };
      switch (where) {
        case section::points: v.points = a; break;
        case section::cells:
          if (name == "connectivity") v.connectivity = ints();
          if (name == "offsets") v.offsets = ints();
          if (name == "types") v.types = ints();
          break;
        case section::point_data: v.point_data[name] = a; break;
        case section::cell_data: v.cell_data[name] = a; break;
        // Arrays outside the four sections are parsed and then dropped, yet an unknown format
        // among them still throws.
        case section::none: break;
      }
    }
  }
  return v;
}

std::vector<std::pair<double, std::string>> read_pvd(const fs::path& file) {
  const std::string text = slurp(file);
  std::vector<std::pair<double, std::string>> entries;
  std::size_t pos = 0;
  while ((pos = text.find("<DataSet", pos)) != std::string::npos) {
    const std::size_t gt = text.find('>', pos);
    const std::string tag = text.substr(pos, gt - pos + 1);
    entries.emplace_back(std::stod(attribute(tag, "timestep")), attribute(tag, "file"));
    // Moving past this tag is what lets the loop advance; otherwise find would return the same
    // entry again.
    pos = gt;
  }
  return entries;
}

vtu_file last_result(const fs::path& dir, const std::string& job) {
  const auto entries = read_pvd(dir / (job + ".pvd"));
  if (entries.empty()) throw std::runtime_error("no result listed in " + (dir / (job + ".pvd")).string());
  // The last entry in file order is taken, whatever its time.
  return read_vtu(dir / entries.back().second);
}

vtu_file result_at(const fs::path& dir, const std::string& job, double time) {
  for (const auto& [t, file] : read_pvd(dir / (job + ".pvd")))
    if (std::abs(t - time) < 1e-6) return read_vtu(dir / file);
  throw std::runtime_error("no result at time " + std::to_string(time) + " listed in " +
                           (dir / (job + ".pvd")).string());
}

std::vector<cell_frame> run_cell_frames(const std::string& job, const std::string& deck) {
  const fs::path dir = run_deck_or_throw(job, deck);
  std::vector<cell_frame> frames;
  for (const auto& [time, file] : read_pvd(dir / (job + ".pvd"))) {
    const vtu_file v = read_vtu(dir / file);
    // Frames without stresses are skipped, so the result can be shorter than the collection. Once
    // stresses are present, a missing void ratio throws.
    if (v.cell_data.count("Stress 11") == 0) continue;
    const double s1 = v.cell("Stress 11").at(0), s2 = v.cell("Stress 22").at(0), s3 = v.cell("Stress 33").at(0);
    // The order follows the fields of cell_frame. Compression is negative in the stresses and
    // positive in p: -50, -50 and -200 give p = 100 and q = 150.
    frames.push_back({-(s1 + s2 + s3) / 3.0, s2 - s3, v.cell("mat-void_ratio").at(0), s1, s2, s3});
  }
  return frames;
}

}  // namespace radide::verify
