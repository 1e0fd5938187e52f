// The output handler `output_handler`: the one object through which the analysis driver writes
// results; it owns the run's VTK writer and history tables. It fixes the run's field-output format and encoding (those of the first step that
// requests field output), writes the initial mesh, and after every converged increment decides
// which outputs of the current step are due.
//
// Step indices are 0-based positions in cdb.steps; increment 0 is the driver's extra call before
// the first result of the first step (its collection entry bears the time at the start of the
// increment, and the fields read the converged copies).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "database/output_request.h"
#include "output/history_output.h"
#include "output/vtk.h"

namespace radide {

struct output_handler_obj {
  int active = 0;        // 1 once initialize found a step that requests field output
  std::string format;    // "VTK"
  std::string encoding;  // "ASCII " or "BINARY"
  std::vector<std::string> warned_names;  // output names the run has warned about
  vtk_obj vtk;                            // the field-output writer
  print_obj print;                        // the history tables of *OUTPUT, PRINT

  // Checks every step's requests (stops for outputs this version cannot write), creates the
  // history tables when a step asks for them, then takes format and encoding from the first
  // step with field output and sets up the VTK writer.
  void initialize(std::string_view job);
  // The initial mesh file; nothing when inactive.
  void write_initial_mesh();
  // Field output, user-routine export and history rows of step `istep` when due, with the
  // nodal fields taken from the global system `soe`.
  void write_results(int istep, int increment, int threads);
  // The same with the global vectors given.
  void write_results(int istep, int increment, int threads, const vtk_solution& solution);
  // Start of step `istep`: warns once per name about requested output names that no array
  // would be written for (a misspelt name, a state variable no material has).
  void start_step(int istep);
  // End of the run: the collection file is already complete; nothing to do but the checks.
  void close_file();
};

struct soe_ty;
// The vectors of a system of equations that the nodal fields read.
vtk_solution vtk_solution_of(const soe_ty& s);

// Due test of one request at increment `increment` with step time t of t_end: never when the
// request is inactive; always with a frequency below 2; otherwise at increment 0 (the start
// state) and at the step end (|t - t_end| < 1e-9), both unless `user_export`, which is never
// forced there, or at every increment >= 1 that is a multiple of the frequency before the step
// end.
bool output_due(const output_field_ty& request, int increment, double t, double t_end, bool user_export = false);
// Due test of one history request: by the frequency of each PRINT block that asks for its set
// (output_set_ty::frequencies), the block's frequency when it lists none.
bool history_request_due(const output_field_ty& block, const output_set_ty& request, int increment, double t,
                         double t_end);
// History output of a step: due when any of its requests is.
bool history_output_due(const output_field_ty& block, int increment, double t, double t_end);

// True for CONTACT, CONTACT_SDV and CONTACT_DIAGNOSTIC.
bool is_contact_output_keyword(std::string_view name);
// Error stop for an element output name that names no output variable.
[[noreturn]] void stop_empty_output_keyword();

}  // namespace radide
