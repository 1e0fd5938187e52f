// *STEP ... *ENDSTEP: the step header, the analysis procedure with its time line, the keyword
// loop over the step's keywords and the completion of the step record.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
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

// The minimum increment cannot exceed the maximum one: no increment would satisfy both.
void check_increment_order(const step_ty& s, const char* procedure, double dt_min, double dt_max) {
  if (dt_min <= dt_max) return;
  report_error(std::string("The time line of the *") + procedure + " statement in step " + s.name +
               " gives the minimum time increment dtmin = " + std::string(trim(ff::G(dt_min, 14, 6))) +
               " above the maximum time increment dtmax = " + std::string(trim(ff::G(dt_max, 14, 6))) +
               ". dtmin must not exceed dtmax.");
}

// The increment of an implicit step grows up to dt_max and is cut back down to dt_min: a bound
// of zero or below would let the step repeat increments of zero length for ever.
void check_increment_bounds(const step_ty& s, const char* procedure, double dt_min, double dt_max) {
  check_both_positive(s, procedure, "minimum time increment dtmin", dt_min, "maximum time increment dtmax", dt_max);
  check_increment_order(s, procedure, dt_min, dt_max);
}

// An explicit step takes its increment from the critical one: a bound of zero sets none, but a
// negative one is no bound at all.
void check_explicit_increment_bounds(const step_ty& s, double dt_min, double dt_max) {
  if (!(dt_min >= 0.0) || !(dt_max >= 0.0) || !std::isfinite(dt_min) || !std::isfinite(dt_max))
    report_error("The time line of the *EXPLICIT DYNAMIC statement in step " + s.name +
                 " gives the minimum time increment dtmin = " + std::string(trim(ff::G(dt_min, 14, 6))) +
                 " and the maximum time increment dtmax = " + std::string(trim(ff::G(dt_max, 14, 6))) +
                 ". Both have to be zero (no bound) or positive and finite.");
  if (dt_max > 0.0) check_increment_order(s, "EXPLICIT DYNAMIC", dt_min, dt_max);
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

// The lines that may follow the time line of a procedure, each with its short form.
constexpr std::string_view hht_keywords[] = {"*HILBER-HUGHES-TAYLOR", "*HHT"};
constexpr std::string_view bwe_keywords[] = {"*BACKWARDEULER", "*BWE"};
constexpr std::string_view mass_scaling_keyword = "*MASSSCALING";

bool is_one_of(std::span<const std::string_view> names, std::string_view head) {
  return std::ranges::find(names, head) != names.end();
}

// The line after *DYNAMIC names the time integrator: *HILBER-HUGHES-TAYLOR (or *HHT) with no
// value, alpha, or alpha, beta and gamma after its first "=", or *BACKWARDEULER (or *BWE).
void read_time_integrator(deck_cursor& deck, step_ty& s) {
  const deck_line* line = deck.next();
  const std::string missing =
      "No time integrator was defined in the line following the *DYNAMIC keyword in step " + s.name;
  if (!line) report_error(missing);
  const std::string head = keyword_head(line->text);
  if (is_one_of(hht_keywords, head)) {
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
  } else if (is_one_of(bwe_keywords, head)) {
    if (head.size() != trim(line->text).size()) parse_keyword_line(deck).require_all_taken();
    analysis_dynamic_set_bwe(s.dynamic);
  } else {
    report_error(missing);
  }
}

// Time line of an explicit step: dt0, t_end, dt_min, dt_max, or dt0, t_end. The short form keeps
// the order of the long one: the first increment, which also serves as the largest, and the step
// time.
void read_explicit_time_line(deck_cursor& deck, step_ty& s) {
  const deck_line& line = next_step_line(deck, s);
  const int n = count_fields(line.text);
  if (n == 4) {
    double v[4];
    read_reals(deck, v);
    check_time_period(s, "EXPLICIT DYNAMIC", v[0], v[1]);
    check_explicit_increment_bounds(s, v[2], v[3]);
    time_set_increments(s.time, v[0], v[1], v[2], v[3]);
  } else if (n == 2) {
    double v[2];
    read_reals(deck, v);
    check_time_period(s, "EXPLICIT DYNAMIC", v[0], v[1]);
    time_set_increments(s.time, v[0], v[1], 0.0, v[0]);
  } else {
    report_error(
        "The *EXPLICIT DYNAMIC statement has to be followed by one line containing two (dt0,t_end) or four entries "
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
  if (keyword_head(line->text) != mass_scaling_keyword) {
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
  // The factor multiplies every lumped mass and divides the square of every wave speed: zero
  // leaves the nodes without mass, a negative one turns the weight into a lift.
  if (!(s.dynamic.mass_scaling > 0.0) || !std::isfinite(s.dynamic.mass_scaling))
    report_error("The *MASSSCALING command in step " + s.name + " gives the factor " +
                 std::string(trim(ff::G(s.dynamic.mass_scaling, 14, 6))) +
                 ". The mass-scaling factor has to be positive and finite.");
}

// The marking of an instance by *TIMEINTEGRATION holds from its step on: each step takes the
// first instance marked so far (the steps are read in deck order). An explicit step that
// integrates one implicitly without a *TIMEINTEGRATION of its own does so by backward Euler, as
// the step that marked it.
void take_implicit_instance(step_ty& s) {
  const auto marked = std::ranges::find_if(mdb.instances, [](const instance_ty& i) { return i.implicit_integration != 0; });
  if (marked == mdb.instances.end()) return;
  s.implicit_instance = static_cast<int>(std::distance(mdb.instances.begin(), marked));
  if (s.calculation.is_explicit != 0 && s.dynamic.time_integrator.empty()) analysis_dynamic_set_bwe(s.dynamic);
}

// The options of the *STEP line that a procedure uses.
struct step_header {
  double scale_factor = 1.0;
  bool scale_factor_given = false;
};

// The procedure readers: each sets the procedure of the step from its keyword line `kw` and reads
// the lines that belong to it (the time line and what follows it).
void read_static(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header&) {
  kw.require_all_taken();
  step_set_procedure(s, step_procedure::static_);
  read_time_line(deck, s, "STATIC");
}

void read_transient(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header&) {
  kw.require_all_taken();
  step_set_procedure(s, step_procedure::transient);
  read_time_line(deck, s, "TRANSIENT");
}

void read_geostatic(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header&) {
  kw.require_all_taken();
  step_set_procedure(s, step_procedure::geostatic);
  const deck_line& next = next_step_line(deck, s);
  if (!has_star(next.text))
    report_error("The *GEOSTATIC command statement in step " + s.name +
                 " has no following lines. Remove the following line or use an other analysis type instead.");
  deck.back();
}

void read_dynamic(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header&) {
  if (kw.take_flag("INITIAL")) {
    s.calculation.dynamic_initial = 1;
    s.calculation.initial_pass = 1;
  }
  kw.require_all_taken();
  step_set_procedure(s, step_procedure::dynamic);
  read_time_line(deck, s, "DYNAMIC");
  read_time_integrator(deck, s);
}

void read_explicit_dynamic(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header& h) {
  kw.require_all_taken();
  timer.cpu_start = 0.0;
  timer.cpu_elapsed = 0.0;
  timer.cpu_last_report = 0.0;
  step_set_procedure(s, step_procedure::explicit_dynamic);
  if (h.scale_factor_given) s.time.crit_factor = h.scale_factor;
  read_explicit_time_line(deck, s);
  for (material_ty& m : mdb.materials) m.anti_hourglass.explicit_dynamic = true;
  read_mass_scaling(deck, s);
}

void read_reduction(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header&) {
  kw.require_all_taken();
  step_set_procedure(s, step_procedure::reduction);
  const deck_line& line = next_step_line(deck, s);
  if (count_fields(line.text) != 2)
    report_error("The *REDUCTION statement has to be followed by one line containing two entries: FoS_0,dFoS. Check step " +
                 s.name);
  double v[2];
  read_reals(deck, v);
  step_set_reduction(s, v[0], v[1]);
}

// The procedures: the line after *STEP is one of these.
struct step_procedure_keyword {
  std::string_view keyword;
  void (*read)(deck_cursor& deck, keyword_line& kw, step_ty& s, const step_header& h);
};

constexpr step_procedure_keyword procedure_table[] = {
    {"*STATIC", read_static},
    {"*TRANSIENT", read_transient},
    {"*GEOSTATIC", read_geostatic},
    {"*DYNAMIC", read_dynamic},
    {"*EXPLICITDYNAMIC", read_explicit_dynamic},
    {"*EXPLICITDYNAMICS", read_explicit_dynamic},
    {"*REDUCTION", read_reduction},
};

void read_procedure(deck_cursor& deck, step_ty& s, const step_header& h) {
  const std::string no_procedure = "The *STEP keyword has to be followed by an analysis definition";
  if (!deck.next()) report_error(no_procedure);
  keyword_line kw = parse_keyword_line(deck);
  for (const step_procedure_keyword& p : procedure_table)
    if (kw.keyword == p.keyword) return p.read(deck, kw, s, h);
  report_error(no_procedure);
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

// The keywords of the step block after the procedure, each with its reader; `comma` false for
// the keywords that take no options (their line with a comma is not theirs).
struct step_block_keyword {
  std::string_view keyword;
  bool comma;
  void (*read)(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters& block);
};

// The step actions (read_step_action takes every form the table lets through).
void on_step_action(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters&) {
  if (!read_step_action(deck, kw, s)) step_keyword_not_yet_supported(deck, kw, s);
}

void on_boundary(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters&) {
  read_step_boundary(deck, kw, s);
}

void on_dload(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_dload(deck, kw, s, number);
  s.has_dloads = 1;
}

void on_cload(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_cload(deck, kw, s, number);
  s.has_cloads = 1;
}

void on_mass_point(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_mass_point(deck, kw, s, number);
  s.has_mass_points = 1;
}

void on_bodyforce(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_bodyforce(deck, kw, s, number);
}

void on_controls(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters&) { read_controls(deck, kw, s); }

void on_line_search(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters&) {
  read_line_search(deck, kw, s);
}

void on_extrapolation(deck_cursor&, keyword_line& kw, step_ty& s, int, block_counters&) { read_extrapolation(kw, s); }

void on_output(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters& block) {
  if (read_output(deck, kw, s)) block.no_field_output = false;
}

void on_solver(deck_cursor&, keyword_line& kw, step_ty& s, int, block_counters&) { read_solver(kw, s); }

void on_equation(deck_cursor& deck, keyword_line& kw, step_ty& s, int, block_counters& block) {
  read_equation(deck, kw, s, block.next_equation, block.rigid_bodies);
}

void on_connector_element(deck_cursor& deck, keyword_line&, step_ty& s, int, block_counters&) {
  read_connector_element(deck, s);
  s.has_connectors = 1;
}

void on_reaction_force(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_reaction_force(deck, kw, s, number, false);
  s.has_applied_reactions = 1;
}

void on_save_reaction_force(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_reaction_force(deck, kw, s, number, true);
  s.has_saved_reactions = 1;
}

void on_nodal_dynamic_force(deck_cursor& deck, keyword_line&, step_ty& s, int number, block_counters&) {
  read_dynforce(deck, s, number);
  s.has_dynamic_forces = 1;
}

void on_contact_penalty(deck_cursor& deck, keyword_line& kw, step_ty& s, int number, block_counters&) {
  read_penalty_factor(deck, kw, s, number);
}

// *ENDSTEP ends the block; the loop of read_step stops on it before looking the table up.
constexpr std::string_view end_step_keyword = "*ENDSTEP";

constexpr step_block_keyword step_block_table[] = {
    {"*BOUNDARY", true, on_boundary},
    {"*UBOUNDARY", true, on_boundary},
    {"*DLOAD", true, on_dload},
    {"*DSLOAD", true, on_dload},
    {"*CLOAD", true, on_cload},
    {"*MASSPOINT", true, on_mass_point},
    {"*BODYFORCE", true, on_bodyforce},
    {"*CONTROLS", true, on_controls},
    {"*LINESEARCH", true, on_line_search},
    {"*EXTRAPOLATION", true, on_extrapolation},
    {"*OUTPUT", true, on_output},
    {"*SOLVER", true, on_solver},
    {"*EXECUTECOMMAND", true, on_step_action},
    {"*RESET", true, on_step_action},
    {"*READSTATE", true, on_step_action},
    {"*READSTRESS", false, on_step_action},
    {"*RESTARTWRITE", false, on_step_action},
    {"*PFEMWRITE", false, on_step_action},
    {"*TERMINATION", true, on_step_action},
    {"*TIMEINTEGRATION", true, on_step_action},
    {"*SUBMODEL", true, on_step_action},
    {"*NON-LOCAL", true, on_step_action},
    {"*EQUATION", true, on_equation},
    {"*RIGIDBODY", true, on_equation},
    {"*CONNECTORELEMENT", true, on_connector_element},
    {"*REACTIONFORCE", true, on_reaction_force},
    {"*SAVEREACTIONFORCE", true, on_save_reaction_force},
    {"*NODALDYNAMICFORCE", true, on_nodal_dynamic_force},
    {"*CONTACTPENALTY", true, on_contact_penalty},
};

// The entry of a keyword line of the step block, or none. A line "TERMINATION,..." without its
// star is taken as *TERMINATION.
const step_block_keyword* find_step_keyword(const keyword_line& kw) {
  const std::string_view keyword = kw.token == "TERMINATION," ? std::string_view("*TERMINATION") : kw.keyword;
  const bool comma = kw.token != kw.keyword;
  for (const step_block_keyword& k : step_block_table)
    if (keyword == k.keyword && (k.comma || !comma)) return &k;
  return nullptr;
}

}  // namespace

std::span<const std::string_view> step_keyword_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const step_procedure_keyword& p : procedure_table) n.push_back(p.keyword);
    n.insert(n.end(), std::begin(hht_keywords), std::end(hht_keywords));
    n.insert(n.end(), std::begin(bwe_keywords), std::end(bwe_keywords));
    n.push_back(mass_scaling_keyword);
    for (const step_block_keyword& k : step_block_table) n.push_back(k.keyword);
    n.push_back(end_step_keyword);
    return n;
  }();
  return names;
}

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
  step_header header;
  if (const std::optional<std::string> sf = kw.take("SCALEFACTOR")) {
    header.scale_factor = option_real(kw, "SCALEFACTOR", *sf);
    header.scale_factor_given = true;
  }
  kw.require_all_taken();

  read_procedure(deck, s, header);

  block_counters block;
  while (true) {
    // Every reader of a step block takes all its data lines: a data line here follows a block of
    // a fixed number of them and is one too many (or its keyword line is missing).
    if (first_item_is_number(next_step_line(deck, s).text)) report_unread_line(deck);
    keyword_line k = parse_keyword_line(deck);
    const std::string& t = k.keyword;
    if (t == end_step_keyword) {
      if (!k.options.empty()) k.require_all_taken();
      break;
    }
    const step_block_keyword* entry = find_step_keyword(k);
    if (!entry)
      report_error("Invalid input statement or missing *END STEP statement in step " + s.name +
                   " Input statement: " + k.token + ". The error was detected reading the following line: \"" +
                   std::string(trim(deck.current().text)) + "\"");
    entry->read(deck, k, s, number, block);
  }

  // Completion at *ENDSTEP.
  if (block.no_field_output) complete_field_output(number);
  take_implicit_instance(s);
  if (mdb.n_rigid_nodes > 0) add_boundary_conditions_rigid_body();
  step_end_reading(s);
}

}  // namespace radide
