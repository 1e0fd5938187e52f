// *BOUNDARY before the first step (the first blocks of step 1) and *BOUNDARY / *UBOUNDARY inside
// a step: one boundary-condition block per keyword, one set entry per data line.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/step_keywords.h"
#include "input/user_hook.h"
#include "report/report.h"

namespace radide {

namespace {

constexpr std::string_view rotation_dofs[] = {"R1", "R2", "R3"};

// Data lines up to the next line with "*": node set, dof, value and, for HYDROSTATIC, the
// reference level. `wrong_count` is the message for a line with another number of fields.
void read_bc_lines(deck_cursor& deck, boundary_conditions_ty& bc, int n_fields, const std::string& wrong_count) {
  std::vector<deck_place> places;  // of the data lines of this block, for the messages below
  while (const deck_line* line = deck.next()) {
    if (has_star(line->text)) {
      deck.back();
      break;
    }
    if (count_fields(line->text) != n_fields) report_error(wrong_count);
    const std::vector<std::string> f = line_fields(line->text);
    places.push_back(deck.place());
    bc.append_boundary_condition_set();
    bc_sets_ty& e = bc.sets.back();
    e.name = f[0];
    e.dof = f[1];
    // A name that is no degree of freedom at all is a typing error; a known one that the set's
    // nodes do not carry is named when the condition is applied. R1 .. R3 are the rotations of a
    // rigid body, which its constraints hand to its ghost node.
    if (!dof_from_name(e.dof) && std::ranges::find(rotation_dofs, e.dof) == std::end(rotation_dofs))
      report_error("Unknown degree of freedom " + e.dof + " in the boundary condition of node set " + e.name + "; " +
                   dof_names_listed() + " (R1, R2 or R3 for the rotations of a rigid body) are expected.");
    e.value = real_field(deck, f, 2);
    if (n_fields == 4) e.value_ref = real_field(deck, f, 3);
  }
  bc.n_sets = static_cast<int>(bc.sets.size());
  // The node sets are resolved once the whole block is read.
  const std::size_t first = bc.sets.size() - places.size();  // the first set of this block
  for (std::size_t k = 0; k < bc.sets.size(); ++k) {
    bc_sets_ty& e = bc.sets[k];
    e.set = set_index(mdb.nsets, e.name);
    if (e.set < 0)
      report_error("The node set " + e.name + " chosen to apply the boundary condition has not been defined",
                   k >= first ? describe(places[k - first]) : std::string());
  }
  for (std::size_t k = 0; k < places.size(); ++k) {
    const bc_sets_ty& e = bc.sets[first + k];
    // A support on a set without nodes holds nothing: the model may be left free to move.
    if (mdb.nsets[static_cast<std::size_t>(e.set)].members.empty())
      report_warning("The node set " + e.name + " chosen to apply the boundary condition on " + e.dof +
                     " has no nodes: the boundary condition of line " + std::to_string(places[k].line) + " of " +
                     places[k].file + " holds nothing.");
  }
}

}  // namespace

void read_boundary_condition(deck_cursor& deck, keyword_line& kw, input_state&) {
  if (cdb.steps.empty())
    deck_error(deck.where(), "Boundary conditions given before the first step belong to step 1, but the deck has no *STEP block.");
  const std::string type_error = "The type (TYPE=) statement is invalid for boundary conditions applied before the first step";
  // Only prescribed values are possible here: TYPE=DISPLACEMENT or no type at all.
  if (const auto type = kw.take("TYPE"); type && *type != "DISPLACEMENT") report_error(type_error);
  for (const char* word : {"VELOCITY", "ACCELERATION", "HYDROSTATIC", "CONTACTPRESSURE", "INCREMENT"})
    if (kw.has(word)) report_error(type_error);
  if (const auto op = kw.take("OP"); op && *op != "NEW" && *op != "MOD") report_error(type_error);
  kw.require_all_taken();

  step_ty& step1 = cdb.steps.front();
  step1.append_boundary_condition();
  boundary_conditions_ty& bc = step1.bcs.back();
  bc.user = 0;
  bc.amplitude = -1;
  bc.kind = bc_value;
  bc.amplitude_name.clear();
  read_bc_lines(deck, bc, 3, "Wrong number of arguments for boundary condition created in step 1");
}

void read_step_boundary(deck_cursor& deck, keyword_line& kw, step_ty& step) {
  step.append_boundary_condition();
  boundary_conditions_ty& bc = step.bcs.back();
  bc.user = kw.keyword == "*UBOUNDARY" ? 1 : 0;
  if (bc.user && !cdb.user_bc) {
    cdb.user_bc = 1;
    user_hook_check("user_boundary_conditions", "*UBOUNDARY");
  }

  // An option no boundary condition knows is named in the stop, as every keyword names one.
  std::string unknown;
  for (const deck_option& o : kw.list)
    if (unknown.empty() && !(o.has_value ? o.name == "TYPE" || o.name == "OP" || o.name == "AMPL" || o.name == "AMPLITUDE"
                                         : o.name == "VELOCITY" || o.name == "ACCELERATION" || o.name == "HYDROSTATIC" ||
                                               o.name == "CONTACTPRESSURE" || o.name == "INCREMENT"))
      unknown = " Unknown option " + o.name + (o.has_value ? "=" + o.value : std::string()) + " for " + kw.keyword +
                " keyword.";
  const std::string type_error =
      "The type of boundary condition specified is not supported. See step " + step.name + "." + unknown;
  const std::string count_error = "Wrong number of arguments for boundary condition in step " + step.name;
  const int n = count_fields(kw.options);

  // Kind: a type word, written alone or as TYPE=<word>.
  struct kind_word {
    const char* word;
    int kind;
  };
  static const kind_word kinds[] = {{"VELOCITY", bc_velocity},
                                    {"ACCELERATION", bc_acceleration},
                                    {"HYDROSTATIC", bc_hydrostatic},
                                    {"CONTACTPRESSURE", bc_contact_pressure},
                                    {"INCREMENT", bc_increment}};
  int kind = bc_value;
  for (const kind_word& k : kinds) {
    if (kind == bc_value && kw.has(k.word)) {
      kw.take_flag(k.word);
      kind = k.kind;
    }
  }
  if (const auto type = kw.take("TYPE")) {
    int typed = *type == "DISPLACEMENT" ? bc_value : -1;
    for (const kind_word& k : kinds)
      if (*type == k.word) typed = k.kind;
    if (typed < 0 || kind != bc_value) report_error(type_error);
    kind = typed;
  }
  bc.kind = kind;
  const std::optional<std::string> op = kw.take("OP");
  if (op && *op != "NEW" && *op != "MOD") report_error(type_error);
  if (kind == bc_value && ((n == 2 && !op) || n == 3)) report_error(type_error);

  // Amplitude: AMPL= or AMPLITUDE=.
  std::optional<std::string> ampl = kw.take("AMPL");
  const std::optional<std::string> amplitude = kw.take("AMPLITUDE");
  if (ampl && amplitude) report_error(count_error);
  if (amplitude) ampl = amplitude;
  if (!ampl) {
    bc.amplitude_name = "Default";
    bc.amplitude = -1;
  } else {
    if (bc.user)
      report_warning("The AMPLITUDE statement is not allowed for *UBOUNDARY commands created in step " + step.name +
                     ", and will be ignored");
    if (n >= 3) report_error(count_error);
    bc.amplitude = amplitude_index(*ampl);
    if (bc.amplitude < 0)
      report_error("The Amplitude AMPL=" + *ampl + " specified in step " + step.name +
                   "could not be found and should be defined first.");
    bc.amplitude_name = *ampl;
  }
  for (const deck_option& o : kw.list)
    if (!o.taken) report_error(type_error);

  read_bc_lines(deck, bc, kind == bc_hydrostatic ? 4 : 3, count_error);
}

}  // namespace radide
