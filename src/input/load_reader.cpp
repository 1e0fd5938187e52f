// Loads of a step: *DLOAD (element-set faces) and *DSLOAD (contact surfaces), *CLOAD, *MASSPOINT
// and *BODYFORCE. Each keyword carries one time-function option and exactly one data line.
#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/distributed_load_kinds.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/step_keywords.h"
#include "input/user_hook.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Messages that differ between the keywords.
struct option_messages {
  // Both texts are stems: read_time_option appends the note from unknown_option_note. too_many is
  // used when the options hold more than one field, unknown when the single option is no time
  // function or is absent.
  std::string too_many, unknown;
};

// The end of the stop for options that are no time option: the first of them named, as every
// keyword names an option it does not know; empty when all are time options.
std::string unknown_option_note(const keyword_line& kw, bool user_allowed) {
  // Having a value is part of the test: AMPLITUDE needs one, the other words must not have one.
  // RAMP=1 is therefore named as unknown, while AMPLITUDE=A1,RAMP passes as two time options and
  // only the "too many arguments" text remains.
  for (const deck_option& o : kw.list) {
    if ((o.has_value && o.name == "AMPLITUDE") ||
        (!o.has_value && (o.name == "INSTANT" || o.name == "RAMP" || (o.name == "USER" && user_allowed))))
      continue;
    return ". Unknown option " + o.name + (o.has_value ? "=" + o.value : std::string()) + " for " + kw.keyword +
           " keyword.";
  }
  return {};
}

// The time function: exactly one of AMPLITUDE=<name>, INSTANT, RAMP (and USER where allowed).
// Returns true for USER.
bool read_time_option(const keyword_line& kw, load_ty& load, const option_messages& m, bool user_allowed) {
  // Counting comes first, so everything below can treat kw.options as one single option.
  if (count_fields(kw.options) > 1) report_error(m.too_many + unknown_option_note(kw, user_allowed));
  const std::string option(trim(kw.options));
  const std::size_t eq = option.find('=');
  // The equals sign stays in the word, so AMPLITUDE without a value does not match. For
  // AMPLITUDE=A1 the sign is at index 9, word becomes "AMPLITUDE=" and the name read below is A1.
  const std::string word = eq == std::string::npos ? option : option.substr(0, eq + 1);
  if (word == "AMPLITUDE=") {
    const std::string name(trim(std::string_view(option).substr(eq + 1)));
    load.amplitude = amplitude_index(name);
    // This check must stay: a negative index is also how INSTANT is stored, so an undefined
    // amplitude would otherwise be taken for an instant load.
    if (load.amplitude < 0) report_error("The amplitude " + name + " has not been defined");
  } else if (word == "INSTANT") {
    load.amplitude = -1;
  } else if (word == "RAMP") {
    // DEFAULT is the ramp amplitude that create_internal_input puts on the first line of every
    // internal deck, so it can be looked up without being defined by the user.
    load.amplitude = amplitude_index("DEFAULT");
  } else if (word == "USER" && user_allowed) {
    // A user load also gets the default ramp as its time function; the user flag is what marks it.
    load.amplitude = amplitude_index("DEFAULT");
    load.user = 1;
    return true;
  } else {
    // An empty option text ends here too, since a time function is mandatory for the keywords that
    // call this function.
    report_error(m.unknown + unknown_option_note(kw, user_allowed));
  }
  return false;
}

// The only data line of the keyword must be followed by a keyword line, which is left for the
// step reader.
void expect_single_line(deck_cursor& deck, const std::string& message) {
  // Reaching the end of the deck after the data line is accepted. Otherwise the line is read only
  // to look at it, and back() returns it so that the step reader still sees the keyword.
  const deck_line* line = deck.next();
  if (!line) return;
  if (!has_star(line->text)) report_error(message);
  deck.back();
}

// The next deck line (the data line); the end of the deck counts as a line without fields.
std::string_view data_line(deck_cursor& deck) {
  const deck_line* line = deck.next();
  return line ? line->text : std::string_view{};
}

}  // namespace

// Serves both *DLOAD and *DSLOAD. The surface flag selects the label lookup, the list in which the
// name is searched and the wording of the messages. The record is appended first and then filled
// in place, so a load must not be added to step.dloads while d is in use.
void read_dload(deck_cursor& deck, keyword_line& kw, step_ty& step, int number) {
  const bool surface = kw.keyword == "*DSLOAD";
  const std::string& name = step.name;
  step.dloads.emplace_back();
  distributed_load_ty& d = step.dloads.back();
  d.user = 0;

  const option_messages m{"The *DLOAD statement in step " + name + " contains too many arguments. Use the INSTANT/RAMP command or link " +
                              "an amplitude using the AMPLITUDE= statement",
                          "Unknown command following the *DLOAD statement in step " + name +
                              " Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement"};
  const bool user = read_time_option(kw, d, m, true);
  if (user)
    user_hook_check("user_load", "*DLOAD, USER");

  const std::string_view line = data_line(deck);
  // Taken right after the data line is read, before expect_single_line moves the cursor to the
  // following line.
  d.place = deck.place();
  const std::string keyword = surface ? "*DSLOAD" : "*DLOAD";
  // Guarantees that f[0] and f[1] exist below. A missing data line at the end of the deck arrives
  // as an empty text and is stopped here as well.
  if (count_fields(line) < 2)
    report_error("Wrong number of input parameter in the subsequent line of the " + keyword + " statement in step " + name);
  const std::vector<std::string> f = line_fields(line);
  d.name = f[0];
  const std::string& label = f[1];
  int face = 0;
  const dload_kind_row* l = find_dload_deck_label(label, surface, face);
  // Hydrostatic labels are known to the table but refused, so this kind never gets into a stored
  // load. The test needs l to be non-null and therefore stands apart from the unknown label case
  // below.
  if (l && l->kind == dload_kind::hydrostatic)
    report_error("*DLOAD statement in step " + name + ": hydrostatic pressure is not yet available");
  if (!l)
    report_error(keyword + " statement in step " + name +
                 ": unknown or missing loadlabel after the element set. read from input: \"" + label + "\"");
  // The expected number of fields comes from the row of the label, and a USER load has its own
  // number and its own message text.
  if (static_cast<int>(f.size()) != (user ? l->user_fields : l->fields))
    report_error("Wrong number of input parameter of " + keyword + " definition in step " + name +
                 std::string(user ? l->user_expected : l->expected));
  d.kind = l->kind;
  d.face = face;
  // Fields 0 and 1 are the name and the label. With a direction, field 2 is the parameter and
  // field 3 the magnitude; without one, field 2 is the magnitude. The size test leaves the
  // magnitude untouched when the line carries no value field.
  std::size_t k = 2;
  if (l->has_direction) d.parameter = integer_field(deck, f, k++);
  if (l->has_value && k < f.size()) d.magnitude = real_field(deck, f, k);

  // The index refers to the surfaces for *DSLOAD and to mdb.elsets for *DLOAD, which is why the
  // empty set warning below is limited to *DLOAD.
  d.set = surface ? surface_index(d.name) : set_index(mdb.elsets, d.name);
  if (d.set < 0)
    report_error((surface ? "Surface " : "Element set ") + d.name + " in " + keyword + " definition of step no. " +
                 integer4_to_string(number) + " has not been defined");
  if (!surface) warn_empty_set(mdb.elsets[static_cast<std::size_t>(d.set)], "element", deck.place(), "the load acts on nothing");
  expect_single_line(deck, "Multi-line definition of DLOADs is not yet supported, step " + name);
}

namespace {

// *CLOAD and *MASSPOINT: node set, component label 1, 2 or 3, value.
template <class Load>
void read_node_load(deck_cursor& deck, keyword_line& kw, step_ty& step, int number, std::vector<Load>& list,
                    const std::string& keyword, const std::string& multi) {
  // Works for any load type with the members used here; the caller chooses the list of the step
  // that receives the record.
  const std::string& name = step.name;
  list.emplace_back();
  Load& c = list.back();
  c.user = 0;
  // USER is not allowed here, so the result could only be false and is ignored; the flag keeps the
  // 0 set above.
  read_time_option(kw, c,
                   {"The " + keyword + " statement in step " + name + " contains too many arguments. Use the INSTANT/RAMP command or link " +
                        "an amplitude using the AMPLITUDE= statement",
                    "Unknown command following the " + keyword + " statement in step " + name +
                        " Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement"},
                   false);
  const std::string_view line = data_line(deck);
  if (count_fields(line) < 2)
    report_error("Wrong number of input parameter in the subsequent line of the " + keyword + " statement in step " + name);
  const std::vector<std::string> f = line_fields(line);
  c.name = f[0];
  c.label = f[1];
  if (c.label != "1" && c.label != "2" && c.label != "3")
    report_error(keyword + " statement in step " + name + ": unknown load label after the node set");
  if (f.size() != 3)
    report_error("Wrong number of input parameter of " + keyword + " definition in step " + name +
                 ". Expected: ~ element_set_name, i, value ~");
  c.magnitude = real_field(deck, f, 2);
  // The label was compared with whole strings above, so its first character is a digit from 1 to
  // 3: label "2" gives component 2, counted from 1.
  c.component = c.label[0] - '0';
  c.set = set_index(mdb.nsets, c.name);
  if (c.set < 0)
    report_error("Node set " + c.name + " in " + keyword + " definition of step no. " + integer4_to_string(number) +
                 " has not been defined");
  warn_empty_set(mdb.nsets[static_cast<std::size_t>(c.set)], "node", deck.place(), "the load acts on nothing");
  expect_single_line(deck, multi);
}

}  // namespace

// Differs from read_mass_point only in the target list and the texts, so a change to the data line
// format belongs in read_node_load.
void read_cload(deck_cursor& deck, keyword_line& kw, step_ty& step, int number) {
  read_node_load(deck, kw, step, number, step.cloads, "*CLOAD",
                 "Multi-line definition of CLOADs is not yet supported, step " + step.name);
}

void read_mass_point(deck_cursor& deck, keyword_line& kw, step_ty& step, int number) {
  read_node_load(deck, kw, step, number, step.mass_points, "*MASS POINT",
                 "Multi-line definition of MASS POINTs is not yet supported, step " + step.name);
}

// Follows the same sequence as the node loads, but with an element set, the single label GRAV and
// a direction vector.
void read_bodyforce(deck_cursor& deck, keyword_line& kw, step_ty& step, int number) {
  const std::string& name = step.name;
  step.body_forces.emplace_back();
  body_force_ty& b = step.body_forces.back();
  b.user = 0;
  read_time_option(kw, b,
                   {"The *BODY FORCE statement in step " + name + " contains too many arguments." +
                        "Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement",
                    "Unknown command following the *BODY FORCE statement in step " + name +
                        ". Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement"},
                   false);
  const std::string_view line = data_line(deck);
  // A first, loose check that makes the label readable; a wrong label is thus reported before the
  // exact count of six is demanded.
  if (count_fields(line) < 3)
    report_error("Wrong number of input parameter in the subsequent line of the *BODY FORCE statement in step " + name);
  const std::vector<std::string> f = line_fields(line);
  b.name = f[0];
  b.label = f[1];
  if (b.label != "GRAV") report_error("*BODY FORCE statement in step " + name + ": unknown loadlabel after the element set");
  if (f.size() != 6)
    report_error("Wrong number of input parameter of *BODY FORCE definition in step " + name +
                 ". Expected: ~ element_set_name, GRAV, magnitude, x, y, z ~ (the direction's three components, also "
                 "in 2D)");
  b.magnitude = real_field(deck, f, 2);
  // The line SOIL,GRAV,9.81,0,0,-1 gives magnitude 9.81 from field 2 and direction (0, 0, -1) from
  // fields 3 to 5. The vector is stored as written, without scaling to unit length.
  for (std::size_t i = 0; i < 3; ++i) b.direction[i] = real_field(deck, f, 3 + i);
  b.set = set_index(mdb.elsets, b.name);
  if (b.set < 0)
    report_error("Element set " + b.name + " in *BODY FORCE definition of step no. " + integer4_to_string(number) +
                 " has not been defined");
  warn_empty_set(mdb.elsets[static_cast<std::size_t>(b.set)], "element", deck.place(), "the load acts on nothing");
  expect_single_line(deck, "Multi line definition of BODY FORCE is not yet supported, step " + name);
}

// Unlike the load readers above, this one fills a local record and appends it to the step only
// after every check has been made.
void read_reaction_force(deck_cursor& deck, keyword_line& kw, step_ty& step, int number, bool save) {
  const std::string& name = step.name;
  const std::string keyword = save ? "*SAVEREACTIONFORCE" : "*REACTIONFORCE";
  reaction_force_ty r;
  r.save = save ? 1 : 0;
  if (save) {
    // The saving variant has no time function, so the options are not read and the amplitude gets
    // the same value as INSTANT.
    r.amplitude = -1;
  } else {
    read_time_option(kw, r,
                     {"The *REACTIONFORCE statement in step " + name + " contains too many arguments. Use the END command",
                      "Unknown command following the *REACTIONFORCE statement in step " + name +
                          " Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement"},
                     false);
  }
  const std::string wrong_count =
      save ? "Wrong number of input parameter of *SAVEREACTIONFORCE definition in step " + name +
                 ". Expected: ~ node_set_name, i ~"
           : "Wrong number of input parameter of *REACTIONFORCE definition in step " + name +
                 ". Expected: ~ node_set_name, i ~";
  const std::string_view line = data_line(deck);
  if (count_fields(line) < 2) report_error(wrong_count);
  const std::vector<std::string> f = line_fields(line);
  r.name = f[0];
  r.label = f[1];
  // Pairs of deck label and stored dof name: label 1 becomes U1, while W1 stays W1. A label
  // without a match leaves r.dof empty, which the next check relies on. Every dof name must end in
  // its direction digit, because the dimension check reads the last character.
  static const char* const labels[][2] = {{"1", "U1"}, {"2", "U2"}, {"3", "U3"}, {"W1", "W1"}, {"W2", "W2"}, {"W3", "W3"}};
  for (const auto& l : labels)
    if (r.label == l[0]) r.dof = l[1];
  if (r.dof.empty())
    report_error(keyword + " statement in step " + name +
                 ": unknown load label after the node set. Labels allowed are: 1,2,3,W1,W2,W3");
  if (f.size() != 2) report_error(wrong_count);
  // A direction beyond the model's dimension would address another node's saved entries.
  if (r.dof.back() - '0' > mdb.ndim)
    report_error(keyword + " statement in step " + name + ": the load label " + r.label +
                 " names a direction beyond the dimension of the model (" + std::to_string(mdb.ndim) + ").");
  r.set = set_index(mdb.nsets, r.name);
  if (r.set < 0)
    report_error("Node set " + r.name + " in " + keyword + " definition of step no. " + integer4_to_string(number) +
                 " has not been defined");
  expect_single_line(deck, save ? "Multi-line definition of SAVEREACTIONFORCEs is not yet supported, step " + name
                                : "Multi-line definition of REACTIONFORCEs is not yet supported, step " + name);
  step.reaction_forces.push_back(std::move(r));
}

}  // namespace radide

namespace radide {

// Goes through the parsed option list instead of calling read_time_option, because STIFFNESS and
// SHEAR may stand beside the time function.
void read_penalty_factor(deck_cursor& deck, keyword_line& kw, step_ty& step, int number) {
  step.penalty_factors.emplace_back();
  penalty_factor_ty& p = step.penalty_factors.back();
  const std::string& name = step.name;
  // The time function: INSTANT, RAMP or AMPLITUDE=<name>; a later one overrides an earlier one.
  bool time_given = false;
  for (deck_option& o : kw.list) {
    if (o.name == "INSTANT" && !o.has_value) {
      p.amplitude = -1;
      time_given = true;
    } else if (o.name == "RAMP" && !o.has_value) {
      p.amplitude = amplitude_index("DEFAULT");
      time_given = true;
    } else if (o.name == "AMPLITUDE" && o.has_value) {
      p.amplitude = amplitude_index(o.value);
      if (p.amplitude < 0) report_error("The amplitude " + o.value + " has not been defined");
      time_given = true;
    } else if (o.name == "STIFFNESS" && !o.has_value) {
      p.stiffness = 1;
    } else if (o.name == "SHEAR" && !o.has_value) {
      p.shear = 1;
    } else {
      // Skips the marking below, so an option that is unknown, or has a value where none belongs,
      // stays untaken for require_all_taken().
      continue;
    }
    o.taken = true;
  }
  kw.require_all_taken();
  // Set before the early return, so that a penalty with STIFFNESS and no data line also counts for
  // the step.
  step.has_penalty_factors = 1;
  // A penalty that follows the stiffness of the adjacent material has no data line; its value
  // stays 0 with the full (INSTANT) time function unless one was given.
  if (p.stiffness != 0) return;
  // Only a penalty with its own value must name a time function, hence the test after the
  // STIFFNESS return.
  if (!time_given)
    report_error("Unknown command following the *CONTACT PENALTY statement in step " + name +
                 " Use the INSTANT/RAMP command or link an amplitude using the AMPLITUDE= statement");
  const std::string_view line = data_line(deck);
  if (count_fields(line) < 2)
    report_error("Wrong number of input parameter in the subsequent line of the *CONTACT PENALTY statement in step " + name);
  const std::vector<std::string> f = line_fields(line);
  p.name = f[0];
  p.magnitude = real_field(deck, f, 1);
  // The name is looked up among the surfaces, not the element or node sets.
  p.set = surface_index(p.name);
  if (p.set < 0)
    report_error("Slave surface " + p.name + " in *CONTACT PENALTY definition of step no. " + integer4_to_string(number) +
                 " has not been defined");
  expect_single_line(deck, "Multi-line definition of *CONTACT PENALTYs is not yet supported, step " + name);
}

}  // namespace radide
