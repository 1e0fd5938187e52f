// Output handler: format and encoding of the run, due tests, dispatch to the VTK writer.
#include "output/output_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/history_output.h"
#include "output/user_export.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/timer.h"

namespace radide {

namespace {

// Absolute distance in step time, not scaled by the step length, within which an increment counts
// as the end of the step.
constexpr double step_end_tolerance = 1.0e-9;

// The GiD format is deactivated: these lines on the screen and the run stops.
[[noreturn]] void stop_gid() {
  for (const char* l : {"", "** radide ERROR **", "", "  The GiD output option is deactivated", "  Use Paraview instead or",
                        "  contact the developers for a version with GiD", "", "** radide ERROR **"})
    std::printf(" %s\n", l);
  std::fflush(stdout);
  std::exit(1);
}

// Stops before the analysis for an element output name that names no output variable.
void check_requests() {
  for (const step_ty& step : cdb.steps) {
    const output_ty& o = step.output;
    // Only element lists of active field requests are checked; node lists and history requests
    // pass through here untested.
    if (o.field.active == 0 || o.field.elements == 0) continue;
    for (const output_set_ty& set : o.field.elset)
      for (const std::string& name : set.variables) {
        // Names may carry trailing blanks, so they are trimmed before the case-sensitive
        // comparison.
        const std::string_view n = trim_right(name);
        if (n == "EMPTY") stop_empty_output_keyword();
      }
  }
}

}  // namespace

// The match is exact and nothing is trimmed here, so a name padded with blanks must be trimmed by
// the caller.
bool is_contact_output_keyword(std::string_view name) {
  return name == "CONTACT" || name == "CONTACT_SDV" || name == "CONTACT_DIAGNOSTIC";
}

void stop_empty_output_keyword() {
  report_error("The element output variable \"EMPTY\" of the *OUTPUT, FIELD request names no output variable. "
               "Remove it from the list.");
}

// A request's own frequencies replace the block's frequency, and one match is enough. With
// frequencies 4 and 6, increments 4, 6, 8 and 12 within a step are due; increment 12 matches both
// but still gives a single true.
bool history_request_due(const output_field_ty& block, const output_set_ty& request, int increment, double t,
                         double t_end) {
  if (request.frequencies.empty()) return output_due(block, increment, t, t_end);
  // A stand-alone block that carries one frequency at a time into output_due, which reads nothing
  // but `active` and `frequency`. If output_due comes to read another field, it must be copied
  // here as well.
  output_field_ty each;
  each.active = block.active;
  for (const int f : request.frequencies) {
    each.frequency = f;
    if (output_due(each, increment, t, t_end)) return true;
  }
  return false;
}

// True as soon as one node, element or integration-point request is due, so an active block
// without requests is never due. It only decides whether the history writer is called; the writer
// then applies the same test to each request.
bool history_output_due(const output_field_ty& block, int increment, double t, double t_end) {
  if (block.active == 0) return false;
  const auto due = [&](const std::vector<output_set_ty>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const output_set_ty& r) { return history_request_due(block, r, increment, t, t_end); });
  };
  return due(block.nset) || due(block.elset) || due(block.ip);
}

// With frequency 5 and a step that ends at increment 12, field and history output are due at
// increments 0, 5, 10 and 12. With `user_export` set they are due at 5 and 10 only, because
// neither the start state nor the step end counts there.
bool output_due(const output_field_ty& request, int increment, double t, double t_end, bool user_export) {
  if (request.active == 0) return false;
  const int f = request.frequency;
  // Frequencies 0 and 1, and negative ones, make every increment due, for the user export too.
  // Returning here also keeps a zero divisor out of the modulo below.
  if (f < 2) return true;
  // Increment 0 is the start state: the first frame and row hold it whatever the frequency.
  if (increment == 0 && !user_export) return true;
  const double d = std::abs(t - t_end);
  if (!user_export && d < step_end_tolerance) return true;
  return increment >= 1 && d > step_end_tolerance && increment % f == 0;
}

// The requests are checked before any output is set up. History files are prepared ahead of the
// early return, since a run may request them without any field output.
void output_handler_obj::initialize(std::string_view job) {
  check_requests();
  if (history_output_requested()) print.initialize(job);
  // Format and encoding come from the first step with active field output and hold for the whole
  // run; those of later steps are not consulted here.
  const step_ty* first = nullptr;
  for (const step_ty& step : cdb.steps)
    if (step.output.field.active != 0) {
      first = &step;
      break;
    }
  if (!first) return;
  active = 1;
  format = first->output.field.format;
  encoding = first->output.field.data_type;
  const std::string_view f = trim_right(format);
  if (f == "VTK")
    vtk_initialize(vtk, job, encoding);
  else if (f == "GID")
    stop_gid();
  else
    std::printf(" output_handler%%open_file, got wrong output format\n");
}

void output_handler_obj::write_initial_mesh() {
  if (active == 0) return;
  const std::string_view f = trim_right(format);
  if (f == "VTK")
    vtk_write_initial_mesh(vtk);
  else if (f == "GID")
    stop_gid();
  else
    std::printf(" write_initial_mesh, got wrong output format: \n");
}

// The members are passed by position, so their order must follow vtk_solution exactly; swapping
// two of the same type would compile and write wrong fields.
vtk_solution vtk_solution_of(const soe_ty& s) {
  return {s.u, s.v, s.a, s.u0, s.v0, s.a0, s.rhs, s.f_dyn, s.f_dyn0, s.v_lag, s.v0_lag, element.no};
}

void output_handler_obj::write_results(int istep, int increment, int threads) {
  write_results(istep, increment, threads, vtk_solution_of(soe));
}

void output_handler_obj::write_results(int istep, int increment, int threads, const vtk_solution& solution) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // One recorder covers field, user and history output together. An early return added below would
  // leave it running.
  timer_start_recorder(timer.field_output);
  // `active` gates the field output alone; the user export and the history rows have their own due
  // tests and are written without it.
  if (active != 0 && output_due(step.output.field, increment, step.time.t, step.time.t_end)) {
    const std::string_view f = trim_right(format);
    if (f == "VTK")
      vtk_write_results(vtk, istep, increment, threads, solution);
    else if (f == "GID")
      stop_gid();
    else
      std::printf(" write_results, got wrong output format\n");
  }
  if (output_due(step.output.user, increment, step.time.t, step.time.t_end, true)) user_write_results(istep);
  // The due test works with the step's time, while the row carries the total time: cdb.time_start
  // for increment 0, cdb.time afterwards.
  if (history_output_due(step.output.print, increment, step.time.t, step.time.t_end))
    print.write_results(istep, increment == 0 ? cdb.time_start : cdb.time, [&](const output_set_ty& request) {
      return history_request_due(step.output.print, request, increment, step.time.t, step.time.t_end);
    });
  timer_end_recorder(timer.field_output);
}

void output_handler_obj::start_step(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // Keys are kept across steps, so a field name misspelt in steps 1 and 3 is reported for step 1
  // only. History warnings use their full text as key, so a differing text is reported again.
  const auto warn_once = [this](const std::string& key, const std::string& text) {
    if (std::find(warned_names.begin(), warned_names.end(), key) != warned_names.end()) return;
    warned_names.push_back(key);
    report_warning(text);
  };
  // Must precede the return below, which leaves when there is no field output.
  if (step.output.print.active != 0)
    for (const std::string& text : history_request_warnings(istep)) warn_once(text, text);
  if (active == 0 || step.output.field.active == 0) return;
  for (const std::string& name : vtk_unwritten_names(step.output.field))
    warn_once(name, "The output variable \"" + name + "\" of the *OUTPUT, FIELD request of step " +
                        std::string(trim_right(step.name)) +
                        " is no variable of any element of the model: no result file holds it. Check its spelling.");
  const output_field_ty& f = step.output.field;
  const auto asks = [](const std::vector<output_set_ty>& list) {
    // The empty test has to come first, as front() on an empty vector is undefined.
    return !list.empty() && std::any_of(list.front().variables.begin(), list.front().variables.end(),
                                        [](const std::string& n) { return trim_right(n) == "VOID"; });
  };
  const int without = vtk_elements_without_void_ratio();
  // The text depends on whether all elements or only some lack the ratio. Both share the key
  // "VOID", so at most one of them appears in a run.
  if (without > 0 && ((f.nodes != 0 && asks(f.nset)) || (f.elements != 0 && asks(f.elset))))
    warn_once("VOID", without == static_cast<int>(element.no.size())
                          ? "The output variable \"VOID\" of the *OUTPUT, FIELD request of step " +
                                std::string(trim_right(step.name)) +
                                ": no element has an initial void ratio (*INITIAL CONDITIONS, TYPE=VOIDRATIO), so no "
                                "result file holds it. A model's state variable VOID_RATIO is written as "
                                "mat-void_ratio."
                          : "The output variable \"VOID\" of the *OUTPUT, FIELD request of step " +
                                std::string(trim_right(step.name)) + ": " + std::to_string(without) +
                                " elements have no initial void ratio (*INITIAL CONDITIONS, TYPE=VOIDRATIO); the "
                                "array Void ratio holds 0 in their cells, and their nodes take the value of the other "
                                "elements.");
}

void output_handler_obj::close_file() {
  // Done before the `active` test because history files can be open in a run without field output.
  print.close_files();
  if (active == 0) return;
  const std::string_view f = trim_right(format);
  if (f == "GID") stop_gid();
  if (f != "VTK") std::printf(" output_handler%%close_file, got wrong output format:\n");
}

}  // namespace radide
