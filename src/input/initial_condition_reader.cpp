// *INITIALCONDITIONS block: void ratio, stress, pore pressures and contact state of one TYPE per
// block, and the state-variable conditions of which a deck may hold any number of blocks.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/user_hook.h"
#include "materials/model_entry.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// One data line: its name (first field) and the numbers after it.
struct data_line_values {
  std::string name;
  std::vector<double> values;
};

// Reads the data lines of a block up to the next keyword line (which is left for the dispatch).
// Every line must have `fields` fields (or `alt_fields`), else `message` stops the run; `handle`
// receives the fields of each line.
template <class Handle>
void for_each_data_line(deck_cursor& deck, int fields, int alt_fields, const std::string& message, Handle handle) {
  // At the end of the deck the loop ends without a step back, so the last block of a deck needs no
  // keyword line after it.
  while (const deck_line* line = deck.next()) {
    if (has_star(line->text)) {
      deck.back();
      return;
    }
    const int n = count_fields(line->text);
    // The handlers index their fields without further checks and rely on this test. A trailing
    // comma counts as one more field, so "SOIL,0.6," has 3 and is refused where 2 are needed.
    if (n != fields && n != alt_fields) report_error(message);
    // The cursor still stands on this data line while the handler runs, so what the handler passes
    // the cursor to sees the line being read.
    handle(line_fields(line->text));
  }
}

// Converts the fields from position `first` to the end: a line of 5 fields with first = 1 gives 4
// numbers, and field 1 becomes value 0. The callers' fixed indices into the result hold because
// the field count was tested before.
std::vector<double> numbers_from(const deck_cursor& deck, const std::vector<std::string>& f, std::size_t first) {
  std::vector<double> v;
  for (std::size_t k = first; k < f.size(); ++k) v.push_back(real_field(deck, f, k));
  return v;
}

// USER kinds without data lines: the next line must be a keyword line.
void expect_no_data_lines(deck_cursor& deck) {
  const deck_line* line = deck.next();
  if (!line) return;
  if (!has_star(line->text))
    report_error("The *INITIAL CONDITIONS, ..., USER statement allows (currently) no following lines");
  // The keyword line was read only to look at it; without this step the dispatch would miss it.
  deck.back();
}

// A second block of one of the single types cannot be held: each type has one list of sets.
void check_first_block(const initial_state_ty& ic, const std::string& type, const deck_cursor& deck) {
  // Must run before the caller sets `defined`, or the first block would be taken for a second one.
  // No data line has been read at that point, so the place in the message is that of the keyword
  // line.
  if (ic.defined)
    deck_error(deck.where(), "A second *INITIAL CONDITIONS, TYPE=" + type +
                                 " block was found. Give all sets of this type in one block.");
}

// Pore pressure and geostatic stress vary linearly between two heights, which must differ.
void check_heights(double z1, double z2, const std::string& what, const std::string& set) {
  // The slope between the heights is (v2 - v1) / (z2 - z1), which has no value for z1 = z2. The
  // comparison is exact: heights that differ by any amount pass, in either order.
  if (z1 == z2)
    report_error("The *INITIAL CONDITIONS, " + what + " statement for set " + set +
                 " gives the same height z1 = z2 for both values; the two heights must differ.");
}

// The name under which the models keep the void ratio among their state variables.
constexpr std::string_view void_ratio_variable = "VOID_RATIO";

// No soil has a void ratio of zero or below: its porosity e / (1 + e) would be zero or negative,
// and every law of the void ratio (stiffness, density, permeability) meaningless. `what` names
// the value, `of` where it was given.
void check_void_ratio(double e, const std::string& what, const std::string& of) {
  // Testing for the good case sends zero, negative values and also a NaN to the error below.
  if (e > 0.0) return;
  report_error("The " + what + " = " + std::string(trim(ff::G(e, 14, 6))) + " of " + of +
               " is out of its physical range: a void ratio must be positive.");
}

// A state variable whose model declares its physical range (a void ratio, a pre-consolidation
// pressure) must be given inside it: a model started outside runs on at scales it cannot
// integrate, increment after increment, instead of stopping.
// `value` is the value given (of a fluctuation: its smallest and its largest, each), `block` the
// keyword line of the condition.
void check_statev_range(const std::string& material_name, const initial_state_set_ty& r, double value,
                        const std::string& block) {
  const int mat = material_index(material_name);
  // Returns quietly for an unknown material, because the callers run state_variable_position()
  // first and that stops the run in this case.
  if (mat < 0) return;
  const mechanical_ty& mech = mdb.materials[static_cast<std::size_t>(mat)].mechanical;
  if (mech.model == nullptr) return;
  // A variable without a declared range passes unchecked. The material's constants go into the
  // test and into the text of the range, so the message shows the range as it applies to this
  // material.
  for (const statev_range& s : mech.model->initial_statev_ranges)
    if (trim_right(r.variable) == s.name && !in_range(s.range, value, mech.props))
      report_error("The initial " + std::string(s.meaning) + " " + r.variable + " = " +
                   std::string(trim(ff::G(value, 14, 6))) + " of element set " + r.name + " (material " +
                   material_name + ", " + mech.keyword + ", " + block + ") is out of its physical range " +
                   range_text(*mech.model, s.range, &mech.props) + ".");
}

// State-variable position of `variable` for the model of the material named `material_name`.
int state_variable_position(const std::string& material_name, const std::string& set, const std::string& variable,
                            const std::string& not_listed) {
  // The lookup sees the materials read so far, so the material block must stand before this block
  // in the deck.
  const int mat = material_index(material_name);
  if (mat < 0)
    report_error("The initial conditions for the state variables for element set " + set +
                 " are defined before the corresponding material definition." +
                 " Define the material in the input file before defining the initial conditions");
  const mechanical_ty& mech = mdb.materials[static_cast<std::size_t>(mat)].mechanical;
  // A negative index means there is no library entry, and so no list of names to search; it would
  // also index lib.materials out of bounds below.
  if (mech.library_index < 0)
    report_error("The state variables of material " + material_name + " (element set " + set +
                 ") cannot be named in *INITIAL CONDITIONS, TYPE=STATEVARIABLES: its mechanical model " +
                 (mech.keyword.empty() ? std::string("is not defined") : mech.keyword + " has no entry in the material library") +
                 ".");
  const int position = statev_index(lib.materials[static_cast<std::size_t>(mech.library_index)], variable);
  if (position < 0)
    report_error(not_listed + ": the " + std::string(trim_right(mech.keyword)) + " model of its material " + material_name +
                 " has no state variable of that name.");
  if (mech.model != nullptr) {
    const auto& outputs = mech.model->output_only_statev;
    // The model's list counts state variables from 1 while `position` counts from 0, so the
    // variable at position 0 is looked up as 1.
    if (std::find(outputs.begin(), outputs.end(), position + 1) != outputs.end())
      report_error("The state variable " + variable + " of material " + material_name + " (" + mech.keyword +
                   ", element set " + set + ") cannot be given an initial value: the model writes it at every " +
                   "call, from its constants or its result, and never reads it, so the value would be lost. " +
                   "Set the material's constant instead.");
  }
  return position;
}

// Fills the entry of one block in the list of state-variable conditions. Each data line becomes
// one set, checked completely before it is appended. DEFAULT and FLUCTUATION also resolve a
// material through a section, since the position of a variable depends on the material's model;
// USER needs only the element set.
void read_state_variables(deck_cursor& deck, int block, const std::string& sub_type) {
  auto& list = cdb.initial_state.state_variables;
  // `block` counts from 1, so block 3 fills list[2]. The list is not enlarged here: it must
  // already hold an entry for this block.
  if (block < 1 || block > static_cast<int>(list.size()))
    deck_error(deck.where(), "A *INITIAL CONDITIONS block of state variables must give TYPE=STATEVARIABLES as its first option.");
  initial_state_ty& e = list[static_cast<std::size_t>(block - 1)];
  // No check for a second block is made here, since every block has an entry of its own.
  e.defined = 1;
  if (sub_type == "DEFAULT") {
    e.kind = "DEFAULT";
    for_each_data_line(deck, 3, 3,
                       "The *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement needs 3 arguments: element set name (character), state variable name, value",
                       [&](const std::vector<std::string>& f) {
                         initial_state_set_ty r;
                         r.name = f[0];
                         r.variable = f[1];
                         r.values = {real_field(deck, f, 2)};
                         r.set_index = set_index(mdb.elsets, r.name);
                         if (r.set_index < 0)
                           report_error("The element set " + r.name + " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement is not defined");
                         const section_ty* section = nullptr;
                         // The section must name this very element set; one whose set merely
                         // contains the same elements does not count. The test on `section` keeps
                         // the first match when several sections use the set.
                         for (const section_ty& s : mdb.sections)
                           if (!section && s.elset == r.set_index) section = &s;
                         if (!section)
                           report_error("The element set " + r.name +
                                        " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement was not used to define " +
                                        "a solid section. Only element sets used to define a solid section (and thus assign " +
                                        "a material to elements) can be used.");
                         // Has to come before the range check below, which takes the material as
                         // known. It also stops on names the model does not have and on variables
                         // it only writes.
                         r.variable_index = state_variable_position(
                             section->material_name, r.name, r.variable,
                             "The state variable " + r.variable + " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement is not defined" +
                                 " for the element set " + r.name);
                         // Applies whatever the model declares, so a void ratio is kept positive
                         // even where the model gives no range for it.
                         if (trim_right(r.variable) == void_ratio_variable)
                           check_void_ratio(r.values[0], "initial void ratio " + r.variable, "element set " + r.name +
                                                             " (material " + section->material_name +
                                                             ", *INITIAL CONDITIONS, TYPE=STATEVARIABLES)");
                         check_statev_range(section->material_name, r, r.values[0],
                                            "*INITIAL CONDITIONS, TYPE=STATEVARIABLES");
                         // The move comes last because the checks and messages above still read
                         // the name and values of `r`.
                         e.sets.push_back(std::move(r));
                       });
  } else if (sub_type == "FLUCTUATION") {
    e.kind = "FLUCTUATION";
    for_each_data_line(deck, 5, 5,
                       "The *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement needs 5 arguments: element set name (character), state variable name, minimum, maximum, correlation length",
                       [&](const std::vector<std::string>& f) {
                         initial_state_set_ty r;
                         r.name = f[0];
                         r.variable = f[1];
                         // Fields 2 to 4 become values 0 to 2: minimum, maximum and correlation
                         // length.
                         r.values = numbers_from(deck, f, 2);
                         // Equal bounds are accepted. The order established here is what lets the
                         // void ratio check further down look at the minimum alone.
                         if (r.values[0] > r.values[1])
                           report_error("The minimum " + ff::shortest(r.values[0]) + " of state variable " + r.variable +
                                        " for element set " + r.name +
                                        " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement is above its maximum " +
                                        ff::shortest(r.values[1]) + ".");
                         r.set_index = set_index(mdb.elsets, r.name);
                         if (r.set_index < 0)
                           report_error("The element set " + r.name + " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement is not defined");
                         // The section of the first member that belongs to any section.
                         const section_ty* section = nullptr;
                         // Unlike in DEFAULT, the set need not be one that a section names: the
                         // material is found through its elements. With members 4 and 9, where 4
                         // is in no section and 9 is in the set of the second section, the second
                         // section is taken. Its material then gives the variable's position and
                         // range for the whole set.
                         for (int member : mdb.elsets[static_cast<std::size_t>(r.set_index)].members) {
                           for (const section_ty& s : mdb.sections) {
                             // The first section in model order wins, and the rest are skipped
                             // once it is found. A section with a negative set index has no member
                             // list and would index out of bounds on the next line.
                             if (section || s.elset < 0) continue;
                             const std::vector<int>& m = mdb.elsets[static_cast<std::size_t>(s.elset)].members;
                             if (std::find(m.begin(), m.end(), member) != m.end()) section = &s;
                           }
                           // Ends the search over the members, so later ones cannot change the
                           // choice.
                           if (section) break;
                         }
                         if (!section)
                           report_error("No element of the element set " + r.name +
                                        " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement belongs to a solid section.");
                         r.variable_index = state_variable_position(
                             section->material_name, r.name, r.variable,
                             "The state variable " + r.variable + " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION statement is not defined" +
                                 " for the element set " + r.name);
                         // The minimum is enough here: for 0.4 to 0.9, a positive 0.4 makes the
                         // maximum positive too, as the bounds were ordered above.
                         if (trim_right(r.variable) == void_ratio_variable)
                           check_void_ratio(r.values[0], "smallest initial void ratio " + r.variable, "element set " +
                                                             r.name + " (material " + section->material_name +
                                                             ", *INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION)");
                         // Both ends are tested because a range may be limited above as well: 0.4
                         // to 1.2 fails at its maximum in a range that ends at 1.0. The
                         // correlation length is no value of the variable and is left out.
                         for (const double v : {r.values[0], r.values[1]})
                           check_statev_range(section->material_name, r, v,
                                              "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, FLUCTUATION");
                         e.sets.push_back(std::move(r));
                       });
  } else if (sub_type == "USER") {
    e.kind = "USER";
    user_hook_check("user_initial_state_variables", "*INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER");
    for_each_data_line(deck, 1, 1, "The *INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER statement needs 1 argument: element set name (character)",
                       [&](const std::vector<std::string>& f) {
                         // Only the set's name and index are stored; variable, position and values
                         // are not set for this kind.
                         initial_state_set_ty r;
                         r.name = f[0];
                         r.set_index = set_index(mdb.elsets, r.name);
                         if (r.set_index < 0)
                           report_error("The element set " + r.name + " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES, USER statement is not defined");
                         e.sets.push_back(std::move(r));
                       });
  } else {
    report_error("Unknown sub-type " + sub_type +
                 " in the *INITIAL CONDITIONS, TYPE=STATEVARIABLES statement. Valid are DEFAULT, FLUCTUATION and USER.");
  }
}

// Void ratio, stress and pore pressures: sets resolved among the element sets or node sets.
// `void_ratio` names the keyword of a block whose value is a void ratio (empty for the others).
void read_set_values(deck_cursor& deck, initial_state_ty& ic, bool node_sets, int fields, const std::string& count_message,
                     const std::string& not_defined_head, const std::string& not_defined_tail, const std::string& heights,
                     const std::string& void_ratio = "") {
  // The shared reader for lines made of a set name followed by numbers. `heights` and `void_ratio`
  // act as switches as well as message texts: an empty text turns its check off.
  for_each_data_line(deck, fields, fields, count_message, [&](const std::vector<std::string>& f) {
    initial_state_set_ty r;
    r.name = f[0];
    r.values = numbers_from(deck, f, 1);
    // Expects the order z1, value, z2, value, so the heights are values 0 and 2. This fits the
    // 5-field pore pressure line and the 7-field geostatic line, whose K01 and K02 follow as
    // values 4 and 5.
    if (!heights.empty()) check_heights(r.values[0], r.values[2], heights, r.name);
    if (!void_ratio.empty()) check_void_ratio(r.values[0], "initial void ratio e0", "element set " + r.name + " (" + void_ratio + ")");
    // Node sets and element sets are separate lists, so the index stored here has a meaning only
    // together with the type of the block.
    r.set_index = set_index(node_sets ? mdb.nsets : mdb.elsets, r.name);
    if (r.set_index < 0) report_error(not_defined_head + r.name + not_defined_tail);
    ic.sets.push_back(std::move(r));
  });
}

}  // namespace

// Takes TYPE from the keyword line, joins the other options into the sub-type and lets the pair
// choose the reader for the data lines. When it returns, the next line to be read is the next
// keyword line, or the deck is at its end.
void read_initial_condition(deck_cursor& deck, keyword_line& kw, input_state& st) {
  // TYPE=<type>, and the sub-type as the one further option (DEFAULT when there is none).
  const std::optional<std::string> type_value = kw.take("TYPE");
  if (!type_value) deck_error(deck.where(), "The *INITIAL CONDITIONS statement needs the option TYPE=.");
  const std::string type = *type_value;
  std::string sub_type;
  // Relies on take() having marked TYPE, which would otherwise end up in the sub-type. The options
  // gathered here are not marked, so a later require_all_taken() on this line would stop the run.
  for (const deck_option& o : kw.list) {
    if (o.taken) continue;
    // Several leftover options are joined into one text, so "USER" and "DEFAULT" become
    // "USER,DEFAULT", which matches no sub-type and is reported as unknown. In the same way a flag
    // given a value, such as USER=1, does not pass as USER.
    if (!sub_type.empty()) sub_type += ',';
    sub_type += o.has_value ? o.name + "=" + o.value : o.name;
  }
  // STRESS has no DEFAULT kind, so a stress block without a sub-type ends in its error message.
  if (sub_type.empty()) sub_type = "DEFAULT";
  initial_state& is = cdb.initial_state;
  const std::string unknown_sub = "Unknown sub-type " + sub_type + " in the *INITIAL CONDITIONS, TYPE=" + type + " statement.";

  if (type == "STATEVARIABLES") {
    // The counter must already include this block, because it is used as the block's number
    // counted from 1 and is not raised here.
    read_state_variables(deck, st.n_statev_conditions, sub_type);
  } else if (type == "VOIDRATIO") {
    check_first_block(is.void_ratio, type, deck);
    is.void_ratio.defined = 1;
    if (sub_type == "DEFAULT") {
      is.void_ratio.kind = "DEFAULT";
      // The empty text switches the height check off, as there is a single value; the last
      // argument switches the void ratio check on.
      read_set_values(deck, is.void_ratio, false, 2,
                      "The *INITIAL CONDITIONS, VOID RATIO statement needs 2 arguments: element set name (character), void ratio (real)",
                      "The element set ", " in the *INITIAL CONDITIONS, VOID RATIO statement is not defined", "",
                      "*INITIAL CONDITIONS, TYPE=VOIDRATIO");
    } else if (sub_type == "USER") {
      is.void_ratio.kind = "USER";
      expect_no_data_lines(deck);
    } else {
      report_error(unknown_sub + " Valid are DEFAULT and USER.");
    }
  } else if (type == "STRESS") {
    check_first_block(is.stress, type, deck);
    is.stress.defined = 1;
    const std::string not_defined = " in the *INITIAL CONDITIONS, STRESS statement is not defined";
    if (sub_type == "GEOSTATIC") {
      is.stress.kind = "GEOSTATIC";
      // A line gives six values: z1, stress(z1), z2, stress(z2), K01, K02. The last argument turns
      // on the height check and names the statement in its message.
      read_set_values(deck, is.stress, false, 7,
                      "The *INITIAL CONDITIONS, STRESS, GEOSTATIC statement needs 7 arguments: element set name (character), z1, stress(z1), z2, stress(z2), K01, K02 (real)",
                      "The element set ", not_defined, "STRESS, GEOSTATIC");
    } else if (sub_type == "HOMOGENEOUS") {
      is.stress.kind = "HOMOGENEOUS";
      // The heights text must stay empty here: values 0 and 2 are stress(x1) and stress(x3), and
      // the height check would refuse a set in which they are equal.
      read_set_values(deck, is.stress, false, 4,
                      "The *INITIAL CONDITIONS, STRESS, HOMOGENEOUS statement needs 4 arguments: element set name (character), stress(x1), stress(x2), stress(x3) (real)",
                      "The element set ", not_defined, "");
    } else if (sub_type == "USER") {
      is.stress.kind = "USER";
      // Comes before the look at the next line, so the hook is dealt with first when both would
      // give an error.
      user_hook_check("user_initial_stress", "*INITIAL CONDITIONS, TYPE=STRESS, USER");
      expect_no_data_lines(deck);
    } else {
      report_error(unknown_sub + " Valid are GEOSTATIC, HOMOGENEOUS and USER.");
    }
  } else if (type == "POREWATERPRESSURE" || type == "POREAIRPRESSURE") {
    const bool water = type == "POREWATERPRESSURE";
    // A reference, so that what is filled below lands in the database entry of the chosen
    // pressure. Water and air each have their own entry, and a deck may give one block of each.
    initial_state_ty& ic = water ? is.pore_water_pressure : is.pore_air_pressure;
    check_first_block(ic, type, deck);
    ic.defined = 1;
    if (sub_type == "DEFAULT") {
      ic.kind = "DEFAULT";
      // Both calls look the names up among the node sets, unlike the void ratio and stress blocks,
      // which use element sets.
      if (water)
        read_set_values(deck, ic, true, 5,
                        "The *INITIAL CONDITIONS, PORE WATER PRESSURE statement needs 5 arguments: node set name (character), z1, pw0(z1), z2, pw0(z2)",
                        "The node set ", " in the *INITIAL CONDITIONS, PORE WATER PRESSURE statement is not defined",
                        "PORE WATER PRESSURE");
      else
        read_set_values(deck, ic, true, 5,
                        "The *INITIAL CONDITIONS, PORE AIR PRESSURE statement needs 5 arguments: node set name (character), z1, pa0(z1), z2, pa0(z2)",
                        "The node set ", "in the *INITIAL CONDITIONS, PORE AIR PRESSURE statement is not defined",
                        "PORE AIR PRESSURE");
    } else if (sub_type == "USER") {
      ic.kind = "USER";
      expect_no_data_lines(deck);
    } else {
      report_error(unknown_sub + " Valid are DEFAULT and USER.");
    }
  } else if (type == "CONTACT") {
    if (sub_type != "DEFAULT") report_error(unknown_sub + " Valid is DEFAULT.");
    check_first_block(is.contact_state, type, deck);
    is.contact_state.defined = 1;
    is.contact_state.kind = "DEFAULT";
    // The one caller with two allowed counts: 2 fields give the void ratio alone, 8 give it with
    // six more numbers. Any count between them is refused, so the further components come all
    // together or not at all.
    for_each_data_line(deck, 2, 8,
                       "The *INITIAL CONDITIONS, CONTACT statement needs 2 or 8 argument:interaction name, contact void ratio (real)[, Intergranular strain components]",
                       [&](const std::vector<std::string>& f) {
                         // The name is that of an interaction, not of a set, so it is stored
                         // without a lookup and `set_index` is not assigned; a name that matches
                         // nothing is not noticed here.
                         initial_state_set_ty r;
                         r.name = f[0];
                         r.values = numbers_from(deck, f, 1);
                         // Value 0 is the void ratio; the six optional values after it are stored
                         // without a range check.
                         check_void_ratio(r.values[0], "initial contact void ratio e0", "interaction " + r.name +
                                                           " (*INITIAL CONDITIONS, TYPE=CONTACT)");
                         is.contact_state.sets.push_back(std::move(r));
                       });
  } else {
    report_error("Unknown type " + type +
                 " in the *INITIAL CONDITIONS statement. Valid are CONTACT, POREAIRPRESSURE, POREWATERPRESSURE, "
                 "STATEVARIABLES, STRESS and VOIDRATIO.");
  }
}

}  // namespace radide
