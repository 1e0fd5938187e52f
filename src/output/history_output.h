// History output: text tables of chosen nodes, elements and element integration points, one
// file per member of every set a step requests with *OUTPUT, PRINT. The files lie in the
// directory <job>-print-out, re-created empty at every run; they stay open for the whole run,
// and every title line and row is flushed as soon as it is written.
//
// File names carry the set name and the member's label: <set>_node_<label>.dat,
// <set>_element_<label>.dat and <set>_ip_<label>.dat. The same member of the same set requested
// in several steps has one file, titled after the first request that created it.
//
// Rows: the total time (E14.9 for node and element files, E15.9 for integration-point files),
// then every value as E15.6. Keys are taken in a fixed order per file kind, whatever their
// order in the request; a key listed twice counts once, a named variable (element variable or
// state variable) counts once per occurrence. The nodal dynamic forces FDYN follow the
// reaction forces RF, in the titles and in the rows.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/output_request.h"

namespace radide {

struct step_ty;

// A list of open history files of one kind; entry i of `names` and of `units` is one file.
struct history_files {
  std::vector<std::string> names;
  std::vector<std::FILE*> units;

  int n() const { return static_cast<int>(names.size()); }
  // The open file of `name`, nullptr when the list has none.
  std::FILE* find(std::string_view name) const;
};

struct print_obj {
  std::string directory;  // <job>-print-out
  history_files node_files;
  history_files element_files;
  history_files ip_files;
  std::vector<std::pair<const step_ty*, int>> connector_warnings;  // (step, node set) warned for CON_F

  // Creates the directory afresh and every history file that any step requests, each with its
  // title line. Raises the open-file limit when the files need it; stops naming a set name
  // that would leave the directory, or a file that cannot be created, or the count of files
  // when they exceed the hard limit.
  void initialize(std::string_view job);
  // One row into every history file of step `istep`'s requests (0-based) at total time `time`.
  // Rows hold the converged state: the nodal values come from u0, v0 and a0 and the point
  // values from the converged point records, so that the row of increment 0, written before
  // the first increment is saved, holds the initial state.
  // Only the requests for which `due` holds write a row.
  void write_results(int istep, double time, const std::function<bool(const output_set_ty&)>& due);
  // Closes every file; the lists are kept.
  void close_files();
};

// Warnings about the history requests of step `istep` (0-based), as field output warns about
// its own: a name that no history file holds (misspelt, or carried by no element of the model),
// and a name that members of the set lack (their files have no such columns).
std::vector<std::string> history_request_warnings(int istep);

// Whether any step of the deck requests history output.
bool history_output_requested();

struct step_ty;

// Title part of a new history file. `kind` is "node", "element" or "integration-point";
// `request` is the request that created the file; `member` the node or element position. A node
// file has no columns of a key its node lacks (PW, PA without pressures; RF, FDYN without
// displacements; a node that no connector holds writes a connector force of 0); element and
// point files have no VOID where the element has no initial void ratio.
void print_write_header(std::FILE* unit, const output_set_ty& request, int member, std::string_view kind);

// The values of an element row (mean over the element's converged points, or per point for
// the position and stress blocks asked per point). Empty when the request names nothing the
// element has.
std::vector<double> print_get_output_array_element(const std::vector<std::string>& variables, int element_position);

// Number fields of the rows.
std::string history_time_field(double time);     // node and element files: E14.9
std::string history_ip_time_field(double time);  // integration-point files: E15.9
std::string history_value_field(double value);   // E15.6

}  // namespace radide
