// *STEP ... *ENDSTEP: the step header, the analysis procedure with its time line, the keyword
// loop over the step's keywords and the completion of the step record.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "input/read_input.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/step_keywords.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"
#include "tools/timer.h"

namespace radide {

namespace {

// The keyword of a line that may carry its value directly after "=" (*MASSSCALING=2.0): the
// text up to the first "," or "=".
std::string keyword_head(std::string_view text) {
  return std::string(trim(text.substr(0, text.find_first_of(",="))));
}

}  // namespace

// Reads the next line of the step block; the end of the deck inside a step is an error.
const deck_line& next_step_line(deck_cursor& deck, const step_ty& s) {
  const deck_line* line = deck.next();
  if (!line)
    deck_error(deck.where(), "The input file ends inside step " + s.name +
                                 ": the *END STEP statement of the step is missing.");
  return *line;
}

namespace {

// Stops with the two named values of the time line unless both are positive and finite (a value
// past the range of a double, such as 1e400, reads as infinity).
void check_both_positive(const step_ty& s, const char* procedure, const char* first_name, double first,
                         const char* second_name, double second) {
  if (first > 0.0 && second > 0.0 && std::isfinite(first) && std::isfinite(second)) return;
  report_error(std::string("The time line of the *") + procedure + " statement in step " + s.name + " gives the " +
               first_name + " = " + std::string(trim(ff::G(first, 14, 6))) + " and the " + second_name + " = " +
               std::string(trim(ff::G(second, 14, 6))) + ". Both have to be positive and finite.");
}

// A step must advance in time: a time period or first increment that is not positive would end
// the step before it starts (or never), so the run stops here instead of reporting success.
void check_time_period(const step_ty& s, const char* procedure, double dt0, double t_end) {
  check_both_positive(s, procedure, "time period t_end", t_end, "first time increment dt0", dt0);
}

// The increment of an implicit step grows up to dt_max and is cut back down to dt_min: a bound
// of zero or below would let the step repeat increments of zero length for ever.
void check_increment_bounds(const step_ty& s, const char* procedure, double dt_min, double dt_max) {
  check_both_positive(s, procedure, "minimum time increment dtmin", dt_min, "maximum time increment dtmax", dt_max);
}

// Time line of *STATIC, *TRANSIENT and *DYNAMIC: dt0, t_end, dt_min, dt_max.
void read_time_line(deck_cursor& deck, step_ty& s, const char* procedure) {
  const deck_line& line = next_step_line(deck, s);
  if (count_fields(line.text) != 4)
    report_error(std::string("The *") + procedure +
                 " statement has to be followed by one line containing four entries: dt0,t_end,dtmin,dtmax. Check step " +
                 s.name);
  double v[4];
  read_reals(deck, v);
  check_time_period(s, procedure, v[0], v[1]);
  check_increment_bounds(s, procedure, v[2], v[3]);
  time_set_increments(s.time, v[0], v[1], v[2], v[3]);
}

// The line after *DYNAMIC names the time integrator: *HILBER-HUGHES-TAYLOR (or *HHT) with no
// value, alpha, or alpha, beta and gamma after its first "=", or *BACKWARDEULER (or *BWE).
void read_time_integrator(deck_cursor& deck, step_ty& s) {
  const deck_line* line = deck.next();
  const std::string missing =
      "No time integrator was defined in the line following the *DYNAMIC keyword in step " + s.name;
  if (!line) report_error(missing);
  const std::string head = keyword_head(line->text);
  if (head == "*HILBER-HUGHES-TAYLOR" || head == "*HHT") {
    const std::size_t eq = line->text.find('=');
    const std::string_view rest = eq == std::string::npos ? std::string_view{} : trim(std::string_view(line->text).substr(eq + 1));
    std::vector<double> values;
    if (!rest.empty()) {
      for (const std::string& f : line_fields(rest)) {
        double v = 0.0;
        if (!parse_real(f, v)) deck_read_error(deck, "the value " + f + " " + real_item_fault(f));
        values.push_back(v);
      }
    }
    if (!analysis_dynamic_set_hht(s.dynamic, values))
      report_error("Wrong number of parameters for the *HILBER-HUGHES-TAYLOR command in step " + s.name);
  } else if (head == "*BACKWARDEULER" || head == "*BWE") {
    if (head.size() != trim(line->text).size()) parse_keyword_line(deck).require_all_taken();
    analysis_dynamic_set_bwe(s.dynamic);
  } else {
    report_error(missing);
  }
}

// Time line of an explicit step: dt0, t_end, dt_min, dt_max, or t_end, dt_max.
void read_explicit_time_line(deck_cursor& deck, step_ty& s) {
  const deck_line& line = next_step_line(deck, s);
  const int n = count_fields(line.text);
  if (n == 4) {
    double v[4];
    read_reals(deck, v);
    check_time_period(s, "EXPLICIT DYNAMIC", v[0], v[1]);
    time_set_increments(s.time, v[0], v[1], v[2], v[3]);
  } else if (n == 2) {
    // The short form as its message documents it: step time and largest increment, which
    // also serves as the first increment.
    double v[2];
    read_reals(deck, v);
    check_time_period(s, "EXPLICIT DYNAMIC", v[1], v[0]);
    time_set_increments(s.time, v[1], v[0], 0.0, v[1]);
  } else {
    report_error(
        "The *EXPLICIT DYNAMIC statement has to be followed by one line containing two (t_end,dtmax) or four entries "
        "(dt0,t_end,dtmin,dtmax). Check step " +
        s.name);
  }
}

// Optional *MASSSCALING line after the explicit time line: no value (factor 1) or one factor.
void read_mass_scaling(deck_cursor& deck, step_ty& s) {
  const deck_line* line = deck.next();
  if (!line) {
    deck.back();
    return;
  }
  if (keyword_head(line->text) != "*MASSSCALING") {
    deck.back();
    return;
  }
  const std::size_t eq = line->text.find('=');
  const std::string_view rest = eq == std::string::npos ? std::string_view{} : trim(std::string_view(line->text).substr(eq + 1));
  if (rest.empty()) {
    s.dynamic.mass_scaling = 1.0;
    return;
  }
  const std::vector<std::string> f = line_fields(rest);
  if (f.size() != 1) report_error("Wrong number of parameters for the *MASSSCALING command in step " + s.name);
  s.dynamic.mass_scaling = real_field(deck, f, 0);
}

void read_procedure(deck_cursor& deck, step_ty& s, double scale_factor, bool scale_factor_given) {
  const std::string no_procedure = "The *STEP keyword has to be followed by an analysis definition";
  if (!deck.next()) report_error(no_procedure);
  keyword_line kw = parse_keyword_line(deck);
  const std::string& p = kw.keyword;
  if (p == "*STATIC") {
    kw.require_all_taken();
    step_set_procedure(s, step_procedure::static_);
    read_time_line(deck, s, "STATIC");
  } else if (p == "*TRANSIENT") {
    kw.require_all_taken();
    step_set_procedure(s, step_procedure::transient);
    read_time_line(deck, s, "TRANSIENT");
  } else if (p == "*GEOSTATIC") {
    kw.require_all_taken();
    step_set_procedure(s, step_procedure::geostatic);
    const deck_line& next = next_step_line(deck, s);
    if (!has_star(next.text))
      report_error("The *GEOSTATIC command statement in step " + s.name +
                   " has no following lines. Remove the following line or use an other analysis type instead.");
    deck.back();
  } else if (p == "*DYNAMIC") {
    if (kw.take_flag("INITIAL")) {
      s.calculation.dynamic_initial = 1;
      s.calculation.initial_pass = 1;
    }
    kw.require_all_taken();
    step_set_procedure(s, step_procedure::dynamic);
    read_time_line(deck, s, "DYNAMIC");
    read_time_integrator(deck, s);
  } else if (p == "*EXPLICITDYNAMIC" || p == "*EXPLICITDYNAMICS") {
    kw.require_all_taken();
    timer.cpu_start = 0.0;
    timer.cpu_elapsed = 0.0;
    timer.cpu_last_report = 0.0;
    step_set_procedure(s, step_procedure::explicit_dynamic);
    if (scale_factor_given) s.time.crit_factor = scale_factor;
    read_explicit_time_line(deck, s);
    for (material_ty& m : mdb.materials) m.anti_hourglass.explicit_dynamic = true;
    read_mass_scaling(deck, s);
  } else if (p == "*REDUCTION") {
    kw.require_all_taken();
    step_set_procedure(s, step_procedure::reduction);
    const deck_line& line = next_step_line(deck, s);
    if (count_fields(line.text) != 2)
      report_error("The *REDUCTION statement has to be followed by one line containing two entries: FoS_0,dFoS. Check step " +
                   s.name);
    double v[2];
    read_reals(deck, v);
    step_set_reduction(s, v[0], v[1]);
  } else {
    report_error(no_procedure);
  }
}

// Counters of one step block.
struct block_counters {
  bool no_field_output = true;
  int next_equation = 0;  // next entry of the step's equations
  int rigid_bodies = 0;
};

[[noreturn]] void step_keyword_not_yet_supported(const deck_cursor& deck, const keyword_line& kw, const step_ty& s) {
  deck_error(deck.where(), "The keyword " + kw.keyword + " in step " + s.name +
                               " is not yet supported by this version of radide");
}

}  // namespace

// Keep in step with read_procedure, the dispatch of read_step and read_step_action.
constexpr std::string_view step_keyword_table[] = {
    "*STATIC", "*TRANSIENT", "*GEOSTATIC", "*DYNAMIC", "*EXPLICITDYNAMIC", "*REDUCTION",
    "*HILBER-HUGHES-TAYLOR", "*BACKWARDEULER", "*MASSSCALING",
    "*BOUNDARY", "*UBOUNDARY", "*DLOAD", "*DSLOAD", "*CLOAD", "*MASSPOINT", "*BODYFORCE", "*CONTROLS",
    "*LINESEARCH", "*EXTRAPOLATION", "*OUTPUT", "*SOLVER", "*EXECUTECOMMAND", "*RESET", "*READSTATE",
    "*READSTRESS", "*RESTARTWRITE", "*PFEMWRITE", "*TERMINATION", "*TIMEINTEGRATION", "*SUBMODEL", "*NON-LOCAL",
    "*EQUATION", "*RIGIDBODY", "*CONNECTORELEMENT", "*REACTIONFORCE", "*SAVEREACTIONFORCE", "*NODALDYNAMICFORCE",
    "*CONTACTPENALTY", "*ENDSTEP"};

std::span<const std::string_view> step_keyword_names() { return step_keyword_table; }

void read_step(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const int number = st.n_steps;
  if (number < 1 || number > static_cast<int>(cdb.steps.size()))
    deck_error(deck.where(), "Step " + std::to_string(number) + " was not counted before the deck was read.");
  step_ty& s = cdb.steps[static_cast<std::size_t>(number - 1)];
  step_start_reading(s);

  // Header options, each an independent NAME=VALUE pair or flag.
  const std::optional<std::string> name = kw.take("NAME");
  if (!name) report_error("The *STEP statement has to be followed by a name definition NAME");
  s.name = *name;
  if (const auto inc = kw.take("INC")) s.max_increments = option_integer(kw, "INC", *inc);
  if (kw.take_flag("NLGEOM")) s.nlgeom = 1;
  if (kw.take_flag("NOCUTBACK")) s.no_cutback = 1;
  if (const auto v = kw.take("MAXITER")) s.controls.iterations.max_iter = option_integer(kw, "MAXITER", *v);
  if (const auto v = kw.take("MINITER")) s.controls.iterations.min_iter = option_integer(kw, "MINITER", *v);
  double scale_factor = 1.0;
  const std::optional<std::string> sf = kw.take("SCALEFACTOR");
  if (sf) scale_factor = option_real(kw, "SCALEFACTOR", *sf);
  kw.require_all_taken();

  read_procedure(deck, s, scale_factor, sf.has_value());

  block_counters block;
  while (true) {
    next_step_line(deck, s);
    keyword_line k = parse_keyword_line(deck);
    const std::string& t = k.keyword;
    if (t == "*ENDSTEP") {
      if (!k.options.empty()) k.require_all_taken();
      break;
    }
    if (t == "*BOUNDARY" || t == "*UBOUNDARY") {
      read_step_boundary(deck, k, s);
    } else if (t == "*DLOAD" || t == "*DSLOAD") {
      read_dload(deck, k, s, number);
      s.has_dloads = 1;
    } else if (t == "*CLOAD") {
      read_cload(deck, k, s, number);
      s.has_cloads = 1;
    } else if (t == "*MASSPOINT") {
      read_mass_point(deck, k, s, number);
      s.has_mass_points = 1;
    } else if (t == "*BODYFORCE") {
      read_bodyforce(deck, k, s, number);
    } else if (t == "*CONTROLS") {
      read_controls(deck, k, s);
    } else if (t == "*LINESEARCH") {
      read_line_search(deck, k, s);
    } else if (t == "*EXTRAPOLATION") {
      read_extrapolation(k, s);
    } else if (t == "*OUTPUT") {
      if (read_output(deck, k, s)) block.no_field_output = false;
    } else if (t == "*SOLVER") {
      read_solver(k, s);
    } else if (read_step_action(deck, k, s)) {
      // step actions and options, and the submodel and smoothing requests
    } else if (t == "*EQUATION" || t == "*RIGIDBODY") {
      read_equation(deck, k, s, block.next_equation, block.rigid_bodies);
    } else if (t == "*CONNECTORELEMENT") {
      read_connector_element(deck, s);
      s.has_connectors = 1;
    } else if (t == "*REACTIONFORCE" || t == "*SAVEREACTIONFORCE") {
      const bool save = t == "*SAVEREACTIONFORCE";
      read_reaction_force(deck, k, s, number, save);
      (save ? s.has_saved_reactions : s.has_applied_reactions) = 1;
    } else if (t == "*NODALDYNAMICFORCE") {
      read_dynforce(deck, s, number);
      s.has_dynamic_forces = 1;
    } else if (t == "*CONTACTPENALTY") {
      read_penalty_factor(deck, k, s, number);
    } else if (t == "*EXECUTECOMMAND" || t == "*NON-LOCAL" ||
               t == "*READSTATE" || t == "*RESET" || t == "*SUBMODEL" ||
               t == "*TIMEINTEGRATION" || t == "*TERMINATION" || k.token == "TERMINATION," ||
               k.token == "*PFEMWRITE" || k.token == "*RESTARTWRITE" || k.token == "*READSTRESS") {
      // Keywords of step actions, constraints, connectors, reaction forces,
      // submodels and smoothing: read by later versions, never skipped.
      step_keyword_not_yet_supported(deck, k, s);
    } else {
      report_error("Invalid input statement or missing *END STEP statement in step " + s.name +
                   " Input statement: " + k.token + ". The error was detected reading the following line: \"" +
                   std::string(trim(deck.current().text)) + "\"");
    }
  }

  // Completion at *ENDSTEP.
  if (block.no_field_output) complete_field_output(number);
  if (mdb.n_rigid_nodes > 0) add_boundary_conditions_rigid_body();
  step_end_reading(s);
}

}  // namespace radide
