// Step actions and options: shell commands, solution reset, re-reading of the initial state,
// restart output, termination criterion, implicit integration of an instance, and the requests
// for submodel runs and non-local smoothing.
#include <string>
#include <vector>

#include "database/model_database.h"
#include "database/settings.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/step_keywords.h"
#include "input/user_hook.h"
#include "output/restart.h"
#include "report/report.h"

namespace radide {

namespace {

// The command text of a line: as written in the deck (case and blanks kept).
std::string command_text(const deck_line& line) {
  // Falls back to the line's processed text when no raw text was kept. Either way only the outer
  // blanks are trimmed, so those inside a command survive.
  const std::string_view t = line.raw.empty() ? line.text : line.raw;
  return std::string(trim(t));
}

// Each *EXECUTECOMMAND adds its own entry to the step, with its own frequency and commands, so
// several blocks in one step do not overwrite each other. The frequency stays 0 unless FREQUENCY=
// is given. The end of the deck just ends the loop here, and the missing *END STEP is left to the
// step reader.
void read_execute_command(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  execute_command_ty& e = s.execute_commands.emplace_back();
  e.active = 1;
  e.frequency = 0;
  if (const auto f = kw.take("FREQUENCY")) e.frequency = option_integer(kw, "FREQUENCY", *f);
  kw.require_all_taken();
  while (const deck_line* line = deck.next()) {
    if (has_star(line->text)) {
      // Without this step back, the step loop would skip the keyword line that ended the commands.
      deck.back();
      return;
    }
    e.commands.push_back(command_text(*line));
  }
}

// Takes exactly one data line. A second *RESET in the same step replaces the option of the first.
void read_reset(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  kw.require_all_taken();
  s.reset.active = 1;
  const deck_line& line = next_step_line(deck, s);
  if (has_star(line.text))
    report_error("The *RESET keyword in step " + s.name + " has to be followed by " +
                 "one line containing the variables to be reset. Currently available options are either " +
                 "\"Displacement\" or \"Displacement, Strain\"");
  // The match is exact, on text whose case and inner blanks are already normalised: "Displacement,
  // Strain" has to arrive as DISPLACEMENT,STRAIN. The reverse order, STRAIN,DISPLACEMENT, is
  // refused.
  const std::string option(trim(line.text));
  if (option != "DISPLACEMENT" && option != "DISPLACEMENT,STRAIN")
    report_error("Unknown option for the *RESET keyword in step " + s.name + ". " +
                 "Currently available options are either \"Displacement\" or \"Displacement, Strain\"");
  s.reset.option = option;
}

// Reads one line of set, component and limit: SOIL,E22,0.05 stores the set name SOIL, the
// component E22 and the limit 0.05. The set name is resolved to an index here, so the element set
// must already be in the model database.
void read_termination(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  kw.require_all_taken();
  termination_ty& t = s.termination;
  t.active = 1;
  const deck_line& line = next_step_line(deck, s);
  const std::vector<std::string> f = line_fields(line.text);
  // The count is checked before f[0] to f[2] are used; this relies on report_error not returning.
  if (f.size() != 3 || has_star(line.text))
    report_error("The *TERMINATION statement has to be followed by three arguments: [set, quantity, value]");
  t.elset_name = f[0];
  t.component = f[1];
  t.limit = real_field(deck, f, 2);
  // The shear components are accepted in one index order only, so E12 is valid but E21 stops the
  // run.
  static constexpr std::string_view known[] = {"E11", "E22", "E33", "E12", "E13", "E23"};
  bool ok = false;
  for (std::string_view k : known) ok = ok || t.component == k;
  if (!ok)
    report_error("The stress component " + t.component + " in the *TERMINATION statement in step " + s.name +
                 " is not known. Valid components are: E11,E22,E33,E12,E13,E23");
  t.elset = set_index(mdb.elsets, t.elset_name);
  if (t.elset < 0) report_error("The *TERMINATION command got an unknown set: " + t.elset_name);
}

// Marks the first instance with the given name. The mark sits in the model database, not in the
// step, so take_implicit_instance still finds it when later steps are completed.
void read_time_integration(keyword_line& kw, step_ty& s) {
  const auto name = kw.take("INSTANCE");
  kw.require_all_taken();
  // Without INSTANCE= the statement changes nothing, though an unknown option has already been
  // refused above.
  if (!name) return;
  for (instance_ty& inst : mdb.instances)
    if (inst.name == *name) {
      inst.implicit_integration = 1;
      analysis_dynamic_set_bwe(s.dynamic);
      return;
    }
  report_error("The specified instance in the *TIMEINTEGRATION command in step " + s.name +
               " was not defined. Make sure to define this instance");
}

// FREQUENCY= of the keyword line, or else the time line after it. `no_times` is the error of a
// request without either.
void read_request_times(deck_cursor& deck, keyword_line& kw, const step_ty& s, int& frequency,
                        std::vector<double>& times, const std::string& no_times) {
  frequency = 0;
  if (const auto f = kw.take("FREQUENCY")) {
    frequency = option_integer(kw, "FREQUENCY", *f);
    // No time line is consumed on this path, so one written after FREQUENCY= reaches the step loop
    // and is reported there as an unread line.
    return;
  }
  const deck_line& line = next_step_line(deck, s);
  if (has_star(line.text)) report_error(no_times);
  times = read_all_reals(deck);
}

void read_submodel(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  submodel_ty& m = s.submodel;
  // The step has a single submodel record, so a second statement would overwrite the first
  // request.
  if (m.active != 0)
    report_error("Step " + s.name + " holds more than one *SUBMODEL statement; one submodel request per step is read.");
  m.active = 1;
  m.ran = 0;
  std::vector<std::string> variables;
  // The list follows the order of these words, not that of the deck: DISP,STATEV is stored as
  // STATEV, DISP. The flags must be taken before require_all_taken, which would otherwise reject
  // them.
  for (const char* word : {"STATEV", "STRESS", "DISP", "DISPLACEMENT"})
    if (kw.take_flag(word)) variables.emplace_back(word);
  m.program = "radide_submodel";
  // An input name of slope gives the job name slope_submodel.
  m.job = std::string(trim(settings.input_name)) + "_submodel";
  read_request_times(deck, kw, s, m.frequency, m.times,
                     "The *SUBMODEL statement in step " + s.name + " has to be followed by " +
                         "one line containing the time at which the submodel is called. Alternatively" +
                         ", the FREQUENCY option can be used. See the Keyword Reference Manual for further information.");
  // Has to come after read_request_times, which is what takes FREQUENCY from the line.
  kw.require_all_taken();
  m.variables = variables;
  if (m.variables.empty())
    report_error("The *SUBMODEL statement in step " + s.name + " has to be followed by " +
                 "by definition of variables transferred from the submodel, e.g. STATEV, STRESS, DISP..." +
                 " See the Keyword Reference Manual for further information.");
}

// Takes all options first, then reads the times, and only then checks that the options are present
// and valid. If both the time line and an option are missing, the time line is therefore reported
// first.
void read_non_local(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  non_local_ty& n = s.non_local;
  if (n.active != 0)
    report_error("Step " + s.name + " holds more than one *NON-LOCAL statement; one smoothing request per step is read.");
  n.active = 1;
  const auto len = kw.take("LOCAL-LEN");
  const auto statev = kw.take("STATEV");
  const auto elset = kw.take("ELSET");
  read_request_times(deck, kw, s, n.frequency, n.times,
                     "The *NON-LOCAL statement in step " + s.name + " has to be followed by " +
                         "one line containing the times at which the state variables are smoothed. Alternatively" +
                         ", the FREQUENCY option can be used.");
  kw.require_all_taken();
  if (!len) report_error("The *NON-LOCAL statement has to be followed by the definition of LOCAL-LEN=");
  n.local_len = option_real(kw, "LOCAL-LEN", *len);
  if (!statev)
    report_error("The *NON-LOCAL statement has to be followed by the definition of the number of smoothed statev: STATEV=");
  n.nstatev = option_integer(kw, "STATEV", *statev);
  if (!elset)
    report_error("No element set was defined for the *NON-LOCAL statement in step " + s.name +
                 ". Use  *NON-LOCAL, ELSET= to define the element set");
  n.elset = set_index(mdb.elsets, *elset);
  if (n.elset < 0)
    report_error("The specified element set in the *NON-LOCAL statement in step " + s.name +
                 " was not defined. Make sure to define this element set");
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(n.local_len > 0.0))
    report_error("The non-local length LOCAL-LEN of the *NON-LOCAL statement in step " + s.name + " must be positive.");
  if (n.nstatev < 1)
    report_error("The state variable STATEV of the *NON-LOCAL statement in step " + s.name + " must be at least 1.");
}

// *READ STATE and *READ STRESS take their values from a user routine, found as every user hook
// is: a build script user_<x>.sh in the working directory is run, else user_<x>.so must be there.
void check_read_routine(const std::string& keyword, const std::string& routine, const std::string& what,
                        const step_ty& s) {
  user_hook_check(routine, keyword,
                  "The " + keyword + " statement in step " + s.name + " takes the " + what + " from the user routine " +
                      routine + ", but neither a build script " + routine + ".sh nor a library " + routine +
                      ".so exists in the working directory.");
}

}  // namespace

// Dispatches on the keyword; the handlers take the options and data lines. A false result makes
// on_step_action stop with a "not yet supported" message.
bool read_step_action(deck_cursor& deck, keyword_line& kw, step_ty& s) {
  const std::string& t = kw.keyword;
  // True when the line holds the keyword alone. *READSTRESS, *RESTARTWRITE and *PFEMWRITE are
  // accepted only in this form.
  const bool bare = kw.token == t;
  if (t == "*EXECUTECOMMAND") {
    read_execute_command(deck, kw, s);
  } else if (t == "*RESET") {
    read_reset(deck, kw, s);
  } else if (t == "*READSTATE") {
    s.read_state = 1;
    s.read_state_frequency = default_read_state_frequency;
    if (const auto f = kw.take("FREQUENCY")) s.read_state_frequency = option_integer(kw, "FREQUENCY", *f);
    kw.require_all_taken();
    if (s.read_state_frequency < 1)
      report_error("The FREQUENCY of the *READSTATE statement in step " + s.name + " must be at least 1.");
    check_read_routine("*READ STATE", "user_initial_state_variables", "state variables", s);
  } else if (t == "*READSTRESS" && bare) {
    // Shares read_state_frequency with *READSTATE. With *READSTATE, FREQUENCY=5 in the same step
    // the value is 5 whichever statement comes first, because *READSTATE always sets it and this
    // branch leaves it alone once read_state is set.
    s.read_stress = 1;
    // Alone it re-reads in the first increment only (practically), like *READSTATE without FREQUENCY.
    if (s.read_state == 0) s.read_state_frequency = default_read_state_frequency;
    check_read_routine("*READ STRESS", "user_initial_stress", "stresses", s);
  } else if ((t == "*RESTARTWRITE" || t == "*PFEMWRITE") && bare) {
    if (t == "*PFEMWRITE" && mdb.parts.empty())
      report_error("*PFEMWRITE in step " + s.name +
                   " writes the particle-method exchange files part by part, but the model defines no *PART.");
    // The global flag follows the last of these statements read in the whole deck, while the step
    // keeps its own copy. Within one step, a *RESTARTWRITE after *PFEMWRITE turns pfem_write off
    // again.
    restart.pfem_write = t == "*PFEMWRITE" ? 1 : 0;
    s.write_restart = 1;
    s.pfem_write = restart.pfem_write;
  } else if (t == "*TERMINATION" || kw.token == "TERMINATION,") {
    // The second test admits a line written as TERMINATION,... without its star, which
    // find_step_keyword also lets through.
    read_termination(deck, kw, s);
  } else if (t == "*TIMEINTEGRATION") {
    read_time_integration(kw, s);
  } else if (t == "*SUBMODEL") {
    read_submodel(deck, kw, s);
  } else if (t == "*NON-LOCAL") {
    read_non_local(deck, kw, s);
  } else {
    return false;
  }
  return true;
}

}  // namespace radide
