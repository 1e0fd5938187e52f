// VTK writer state and files: output directory, collection file, result-file opening and
// closing lines, the Piece element.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "tools/file_failure.h"
#include "tools/strings.h"

namespace radide {

namespace {

constexpr std::size_t pvd_line_length = 4096;

std::string pvd_name(const vtk_obj& w) { return w.directory + w.job + ".pvd"; }

// A file is written under this name and renamed to its own once complete, so that a reader
// (or the collection file) never meets a half-written file, whatever stops the run.
std::string temporary_name(const std::string& file) { return file + ".tmp"; }

// Renames the finished temporary file to `file`; a failure stops the run and removes the
// temporary file.
void move_into_place(const std::string& file) {
  std::error_code ec;
  std::filesystem::rename(temporary_name(file), file, ec);
  if (ec) file_failure("The output file", file, "written", ec.value(), temporary_name(file));
}

void put(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
}

// Opens the temporary file of the collection `file` for writing.
std::FILE* open_collection(const std::string& file) {
  errno = 0;
  std::FILE* f = std::fopen(temporary_name(file).c_str(), "w");
  if (!f) file_failure("The collection file", file, "written", errno, temporary_name(file));
  return f;
}

// Closes the temporary collection file and puts it in place of `file`.
void close_collection(std::FILE* f, const std::string& file) {
  int err = 0;
  if (!close_checked(f, err)) file_failure("The collection file", file, "written", err, temporary_name(file));
  move_into_place(file);
}

}  // namespace

bool vtk_is_ascii(const vtk_obj& w) { return trim_right(w.encoding) == "ASCII"; }
bool vtk_is_binary(const vtk_obj& w) { return trim_right(w.encoding) == "BINARY"; }

void vtk_line(vtk_obj& w, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), w.unit);
  std::fputc(w.newline, w.unit);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string pad_name(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

void vtk_warn_binary_skipped(vtk_obj& w, std::string_view routine) {
  if (std::find(w.binary_skipped.begin(), w.binary_skipped.end(), routine) != w.binary_skipped.end()) return;
  w.binary_skipped.emplace_back(routine);
  report_warning("The arrays of the output writer \"" + std::string(routine) +
                 "\" cannot be written in the BINARY encoding: every result file of this run leaves them out (the "
                 "ASCII encoding writes them).");
}

int vtk_number_of_points() {
  const int n_nodes = std::min(mdb.n_nodes, static_cast<int>(mdb.nodes.size()));
  return std::max(0, n_nodes - mdb.n_rigid_nodes);
}

int vtk_number_of_cells() { return std::max(0, std::min(mdb.n_elements, static_cast<int>(element.no.size()))); }

void vtk_initialize(vtk_obj& w, std::string_view job, std::string_view encoding) {
  const std::string_view name = trim_right(job);
  if (name.empty()) report_error("The job name is empty: the field output needs a job name (out=<job>).");
  w.newline = '\n';
  w.encoding = pad_name(encoding.substr(0, std::min<std::size_t>(encoding.size(), 6)), 6);
  w.frame = 1;
  w.last_step = 0;
  // Every path is built from the job's directory and base name: out=../x writes ../x.pvd and
  // ../x-out/x-<step>-<frame>.vtu, and the collection lists x-out/x-<step>-<frame>.vtu.
  namespace fs = std::filesystem;
  const fs::path job_path(name);
  w.job = job_path.filename().string();
  if (w.job.empty() || w.job == "." || w.job == "..")
    report_error("The job name \"" + std::string(name) + "\" names a directory, not a job: the field output needs " +
                 "a job name (out=<job>).");
  w.directory = job_path.has_parent_path() ? job_path.parent_path().string() + "/" : std::string{};
  w.output_dir = w.directory + w.job + "-out";

  // Earlier output of a run with the same job name is removed; anything else of that name is
  // not ours to delete.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(w.output_dir, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    report_error("The output directory \"" + w.output_dir + "\" cannot be made: a file of that name exists. " +
                 "Remove or rename it, or choose another job name (out=<job>).");
  // The collection is begun afresh before the old files go, so that a run stopped in between
  // leaves no collection listing files that no longer exist.
  vtk_paraview_data_file(w, "open");
  fs::remove_all(w.output_dir, ec);
  if (ec)
    report_error("The output directory \"" + w.output_dir + "\" could not be removed: " + ec.message());
  fs::create_directories(w.output_dir, ec);
  if (ec || !fs::is_directory(w.output_dir))
    report_error("The output directory \"" + w.output_dir + "\" could not be created: " + ec.message());
}

void vtk_paraview_data_file(vtk_obj& w, std::string_view action, int increment) {
  if (action == "open") {
    if (report.log_unit) {
      std::fputs(" Open Paraview data file\n", report.log_unit);
      std::fflush(report.log_unit);
    }
    std::FILE* f = open_collection(pvd_name(w));
    put(f, "<?xml version=\"1.0\"?>");
    put(f, "<VTKFile type=\"Collection\" version=\"0.1\"");
    put(f, "         byte_order=\"LittleEndian\"");
    put(f, "         compressor=\"vtkZLibDataCompressor\">");
    put(f, "  <Collection>");
    // Closed at once: a run that ends before its first result file leaves a complete, empty
    // collection, and "add" puts every entry before these closing lines.
    put(f, "  </Collection>");
    put(f, "</VTKFile>");
    close_collection(f, pvd_name(w));
  } else if (action == "add") {
    // Keep everything before the closing lines, then the new entry and the closing lines.
    std::vector<std::string> kept;
    {
      std::ifstream in(pvd_name(w));
      std::string line;
      while (std::getline(in, line)) {
        if (line.size() > pvd_line_length) line.resize(pvd_line_length);
        line = std::string(trim_right(line));
        if (line == "  </Collection>") break;
        kept.push_back(std::move(line));
      }
    }
    const double time = increment == 0 ? cdb.time_start : cdb.time;
    std::FILE* f = open_collection(pvd_name(w));
    for (const std::string& l : kept) put(f, l);
    // The entry is relative to the collection file, which lies in the job's directory.
    const std::string listed = w.file_name.substr(std::min(w.directory.size(), w.file_name.size()));
    put(f, "    <DataSet timestep=\"" + real8_to_string(time) + "\" part=\"0\" file=\"" + xml_escape(listed) +
               "\"/>");
    put(f, "  </Collection>");
    put(f, "</VTKFile>");
    close_collection(f, pvd_name(w));
  }
  // "close" and any other action: the collection is complete after every "add".
}

void vtk_result_file(vtk_obj& w, std::string_view action, int istep) {
  if (action == "open") {
    if (istep >= 0)
      w.file_name = w.output_dir + "/" + w.job + "-" + integer4_to_string(istep + 1) + "-" +
                    integer4_to_string(w.frame) + ".vtu";
    else
      w.file_name = w.output_dir + "/" + w.job + "_Mesh.vtu";
    if (!vtk_is_ascii(w) && !vtk_is_binary(w))
      report_error("Unknown encoding \"" + w.encoding + "\" of the field output (ASCII or BINARY expected).");
    errno = 0;
    w.unit = std::fopen(temporary_name(w.file_name).c_str(), "wb");
    if (!w.unit) file_failure("The output file", w.file_name, "created", errno, temporary_name(w.file_name));
    std::setvbuf(w.unit, nullptr, _IOFBF, 1 << 20);
    vtk_line(w, "<?xml version=\"1.0\"?>");
    if (vtk_is_binary(w))
      vtk_line(w, "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\" header_type=\"UInt64\">");
    else
      vtk_line(w, "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">");
    vtk_line(w, "  <UnstructuredGrid>");
    if (std::ferror(w.unit)) {
      const int err = errno;
      std::fclose(w.unit);
      w.unit = nullptr;
      file_failure("The output file", w.file_name, "written", err, temporary_name(w.file_name));
    }
  } else if (action == "close") {
    if (!w.unit) return;
    vtk_line(w, "  </UnstructuredGrid>");
    if (vtk_is_binary(w)) {
      vtk_line(w, "  <AppendedData encoding=\"raw\">");
      write_appendeddata(w.appended, w.unit);
      std::fputc(w.newline, w.unit);
      vtk_line(w, "  </AppendedData>");
      vtk_line(w, "</VTKFile>");
      appendeddata_destruct(w.appended, "RESULTS");
    } else {
      vtk_line(w, "</VTKFile>");
    }
    int err = 0;
    const bool written = close_checked(w.unit, err);
    w.unit = nullptr;
    if (!written) file_failure("The output file", w.file_name, "written", err, temporary_name(w.file_name));
    move_into_place(w.file_name);
  } else {
    std::printf(" VTK%%file, got wrong mode: %.*s\n", static_cast<int>(action.size()), action.data());
  }
}

void vtk_write_piece(vtk_obj& w, std::string_view mode, int n_points, int n_cells) {
  if (!vtk_is_ascii(w) && !vtk_is_binary(w)) return;
  if (mode == "start")
    vtk_line(w, "    <Piece NumberOfPoints=\"" + integer4_to_string(n_points) + "\" NumberOfCells=\"" +
                    integer4_to_string(n_cells) + "\">");
  else if (mode == "end")
    vtk_line(w, "    </Piece>");
  else
    std::printf(" VTK%%write_piece, got wrong mode: %.*s\n", static_cast<int>(mode.size()), mode.data());
}

}  // namespace radide
