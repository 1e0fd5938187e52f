// *MATERIAL block: the header and the line loop over the material's sub-keywords — the
// mechanical model with its parameters, controls and user-material hook; the hydraulic and
// multiphase data; damping, stabilisation and phantom parts; the high-cycle accumulation options.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/model_database.h"
#include "database/user_libraries.h"
#include "input/read_input.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/user_hook.h"
#include "materials/model_entry.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// One block being read.
struct material_block {
  // The same cursor that read_material loops over, so every line a reader consumes here is gone
  // for the line loop; a reader that looks one line too far has to call back().
  deck_cursor& deck;
  // Entry of the model database that is filled in place. Readers depend on what earlier lines have
  // stored in it, such as the phase count of the header or the traits of the mechanical model.
  material_ty& m;
  const std::string& name;  // the material's name, for messages
  // Set by the first *MECHANICAL= line, so that a second one in the same block stops the run
  // instead of replacing the model.
  bool mechanical_given = false;
};

// Parameter lines: every following line whose first item is a number, all its values appended
// in order. The first other line is left for the line loop.
std::vector<double> read_parameter_group(deck_cursor& deck) {
  // An empty result is not an error here. The callers compare the size with the number of
  // parameters their model needs and report a mismatch with their own message.
  std::vector<double> values;
  while (const deck_line* line = deck.next()) {
    if (!first_item_is_number(line->text)) {
      // Without this step back the line that ended the group, often the next sub-keyword, would be
      // lost to whoever reads the deck next.
      deck.back();
      break;
    }
    // next() has already made this the current line; the values are read from there. Parameters
    // may therefore be spread over lines in any way: 8 values on one line and 4 on the next give
    // the same 12 as three lines of 4.
    const std::vector<double> v = read_all_reals(deck);
    values.insert(values.end(), v.begin(), v.end());
  }
  return values;
}

// The single data line of a keyword: its values when it has exactly `n` fields and reads as
// numbers; `message` otherwise (also at the end of the deck or at a keyword line).
std::vector<double> read_value_line(deck_cursor& deck, std::size_t n, const std::string& message) {
  const deck_line* line = deck.next();
  // The tests run from left to right, so the text is looked at only when there is a line. The code
  // below relies on report_error not returning.
  if (!line || has_star(line->text) || static_cast<std::size_t>(count_fields(line->text)) != n) report_error(message);
  // The vector gets its size before the call because read_reals takes the number of values to read
  // from the size of what it is given.
  std::vector<double> v(n);
  read_reals(deck, v);
  return v;
}

// A line that must read as a number; its first value.
double read_first_value(deck_cursor& deck, const std::string& message) {
  const deck_line* line = deck.next();
  // Unlike read_value_line this does not count the fields; it only asks that the line starts with
  // a number.
  if (!line || !first_item_is_number(line->text)) report_error(message);
  double v = 0.0;
  read_reals(deck, std::span<double>(&v, 1));
  return v;
}

// The lines that follow other sub-keywords: *USERPROPERTIES after *MECHANICAL=USER (or
// USER_UNSAT), *JACOBIAN= after the parameters of a hydraulic law.
constexpr std::string_view user_properties_keyword = "*USERPROPERTIES";
// Neither this keyword nor the one above has an entry in material_keyword_table. Each is read only
// by the reader of the line it belongs to; anywhere else dispatch does not know it and the
// material block ends there.
constexpr std::string_view jacobian_keyword = "*JACOBIAN=";

// Optional *JACOBIAN=<method> line after the parameters of a hydraulic law.
std::string read_jacobian(deck_cursor& deck, std::string method, std::initializer_list<const char*> allowed,
                          const std::string& message) {
  const deck_line* line = deck.next();
  // At the end of the deck there is nothing to put back, and the default method passed in by the
  // caller stands.
  if (!line) return method;
  // A search with rfind limited to position 0 can only match at the start of the line, so this
  // tests for a prefix. Any other line goes back to the deck and the default is kept.
  if (line->text.rfind(jacobian_keyword, 0) != 0) {
    deck.back();
    return method;
  }
  const std::string value(trim(std::string_view(line->text).substr(jacobian_keyword.size())));
  // The comparison is exact after trimming. The default itself is not checked against the list, so
  // a caller has to pass one that is valid for its law.
  if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; })) report_error(message);
  return value;
}

// ---- mechanical model ----------------------------------------------------------------------

void read_user_properties(material_block& b, bool unsat) {
  // Reads the line that declares the sizes of a user model. It must directly follow the
  // *MECHANICAL= line, and it runs before the parameter group because PROPS= decides how many
  // values that group must have.
  mechanical_ty& mech = b.m.mechanical;
  const deck_line* line = b.deck.next();
  if (!line || line->text.rfind(user_properties_keyword, 0) != 0)
    report_error(std::string(unsat ? "The mechanical type *user-unsat* was chosen for material name "
                                   : "The mechanical type *user* was chosen for material name ") +
                 b.name + ". This requires the definition " + "of user properties in the following line. Use the keyword " +
                 " <*User Properties, props = x, statev = y> and the following lines containing the " +
                 " material properties.");
  // The three fields are the keyword and its two options, as in
  // "*USERPROPERTIES,PROPS=5,STATEV=2".
  if (count_fields(line->text) != 3)
    report_error(std::string(unsat ? "The command <*Mechanical=user_unsat> in material name "
                                   : "The command <*Mechanical=user> in material name ") +
                 b.name + "requires two additional keywords: <*User Properties, props = x, statev = y>." +
                 " See the Keyword Reference Manual for more information.");
  // Parses the line that next() has just delivered; it does not advance to a new one.
  keyword_line kw = parse_keyword_line(b.deck);
  // The prefix test above also lets a longer keyword through. For such a line the check is made
  // while none of its options has been taken yet.
  if (kw.keyword != user_properties_keyword) kw.require_all_taken();
  if (const auto v = kw.take("PROPS")) {
    mech.nprops = option_integer(kw, "PROPS", *v);
    if (mech.nprops < 1)
      report_error("The command <*User Properties> in material name " + b.name +
                   "requires at least one material property: <*User Properties, props=1>.");
  }
  // Zero is allowed here, in contrast to PROPS: a user model may do without state variables but
  // needs at least one property.
  if (const auto v = kw.take("STATEV")) {
    mech.nstatev = option_integer(kw, "STATEV", *v);
    if (mech.nstatev < 0)
      report_error("The command <*User Properties> in material name " + b.name +
                   "requires at least zero material state variables: <*User Properties, statev=0>.");
  }
  // Must come after both take() calls, since it is meant to find only options other than PROPS and
  // STATEV.
  kw.require_all_taken();
}

// Settles the model first (traits, catalogue entry, sizes), then reads the parameters and compares
// their number with those sizes. *OPTIONALMECHANICALPARAMETER and *REDUCIBLESTRENGTH use what is
// stored here, so they have to come later in the block.
void read_mechanical(material_block& b, const std::string& model) {
  mechanical_ty& mech = b.m.mechanical;
  if (b.mechanical_given)
    report_error("The material " + b.name + " has more than one *MECHANICAL definition. Only one is allowed.");
  b.mechanical_given = true;
  assign_model(mech, model);
  mech.name = b.name;  // the name a user routine receives
  // The traits are filled by assign_model, so this can be asked only after that call. A slot of
  // zero or more marks a model computed by a user routine.
  const bool user = mech.traits.user_library_slot >= 0;
  const int index = catalogue_index(lib.materials, model);
  // A missing catalogue entry is an error for built-in models only. A user model may go on with a
  // negative index, which is why the catalogue is read below only when user is false.
  if (index < 0 && !user)
    report_error("The mechanical type chosen for material name " + b.name +
                 " could not be found in the internal material library.");
  mech.library_index = index;
  if (user) {
    const int slot = mech.traits.user_library_slot;
    const bool unsat = slot == user_::slot_material_unsat;
    const std::string hook(user_::slot_names[static_cast<std::size_t>(slot)]);
    // The hook is checked before any user data is read, so a problem with the user routine is met
    // ahead of errors in its property lines.
    user_hook_check(hook, "*MECHANICAL=" + model);
    read_user_properties(b, unsat);
  } else {
    // Built-in models take both sizes from the catalogue; user models got them from the
    // *USERPROPERTIES line in the other branch.
    mech.nstatev = lib.materials[static_cast<std::size_t>(index)].nstatev;
    mech.nprops = lib.materials[static_cast<std::size_t>(index)].nprops;
  }
  // Common to both branches: the values follow the *MECHANICAL= line directly for a built-in model
  // and the *USERPROPERTIES line for a user model.
  mech.props = read_parameter_group(b.deck);
  // A model may take optional values after its parameters (clay hypoplasticity: an exponent and an
  // initial void ratio after its 20).
  const int given = static_cast<int>(mech.props.size());
  // With 20 parameters and 2 optional ones, 21 or 22 given values raise nprops to 21 or 22 and
  // pass the check below; 23 leave it at 20 and fail. Raising nprops keeps it equal to the size of
  // props.
  if (mech.model != nullptr && given > mech.nprops && given <= mech.nprops + mech.model->optional_props)
    mech.nprops = given;
  if (given != mech.nprops) {
    // A user routine reads exactly PROPS= values, so its count is checked as well.
    report_error("Wrong number of material properties given for the *Mechanical command in material " + b.name + ". " +
                 integer4_to_string(mech.nprops) + " properties are needed for this type of mechanical model.");
  }
  if (!user) {
    const material_base_ty& e = lib.materials[static_cast<std::size_t>(index)];
    // Copies the catalogue defaults into the material, so that read_optional_parameters can
    // overwrite single controls of this material without touching the shared catalogue entry.
    mech.controls = e.control_defaults;
    mech.control_names = e.control_names;
  }
}

// Overwrites named controls of the mechanical model, one "name, value" pair per line, until a
// keyword line or the end of the deck. Controls that are not named keep the defaults set by
// read_mechanical; when a name is repeated, its last value holds.
void read_optional_parameters(material_block& b) {
  mechanical_ty& mech = b.m.mechanical;
  // The names are looked up in the catalogue entry, so a negative index stops here. That includes
  // a user model without such an entry.
  if (mech.library_index < 0)
    report_error("The *Optional mechanical Parameter statement requires the : mechanical model to be already defined. ");
  const std::string count_message =
      "The *Optional mechanical Parameter statement needs 2 arguments: optional parameter name, value";
  const material_base_ty& entry = lib.materials[static_cast<std::size_t>(mech.library_index)];
  int lines = 0;
  while (const deck_line* line = b.deck.next()) {
    // Only a keyword line ends the list. A line that is not a keyword must be a valid pair, so a
    // stray line is reported and does not end the block quietly.
    if (has_star(line->text)) {
      b.deck.back();
      break;
    }
    ++lines;
    if (count_fields(line->text) != 2) report_error(count_message);
    const std::vector<std::string> f = line_fields(line->text);
    const double value = real_field(b.deck, f, 1);
    // Names are compared by their first 20 characters at most: one of 25 characters is cut to 20
    // before the search, a shorter one is used whole.
    const std::string control = f[0].substr(0, std::min<std::size_t>(f[0].size(), 20));
    const auto it = std::find(entry.control_names.begin(), entry.control_names.end(), control);
    if (it == entry.control_names.end())
      report_error("The optional mechanical parameter " + control + " in the *Optional mechanical parameter statement is not defined" +
                   " for the mechanical model " + b.name);
    // The position of the name in control_names is also the position of its value in controls, so
    // the two lists must keep the same order and length.
    mech.controls[static_cast<std::size_t>(it - entry.control_names.begin())] = value;
  }
  // The keyword alone, with no pair after it, is an error as well.
  if (lines == 0) report_error(count_message);
}

// Switches the option on for models whose traits allow it. The traits come from the *MECHANICAL=
// line, which therefore has to stand earlier in the block.
void read_reducible_strength(material_block& b, const std::string& rest) {
  if (!b.m.mechanical.traits.reducible_strength)
    report_error("Error in the *REDUCIBLE STRENGTH command given in material " + b.name +
                 ". This feature can only be used with Mohr-Coulomb, Drucker-Prager, Lade-Duncan " +
                 "Matsuoka-Nakai and Matsuoka-Nakai-2.");
  // There is text after the key only if the line holds an "=", because of how read_material cuts
  // it: "*REDUCIBLESTRENGTH,A=1" arrives with "A=1" and is refused, while a bare trailing comma
  // leaves this text empty.
  if (!trim(rest).empty())
    deck_error(b.deck.where(), "The *REDUCIBLE STRENGTH command of material " + b.name + " takes no options.");
  b.m.mechanical.options.reducible_strength = true;
}

// ---- hydraulic and multiphase data -----------------------------------------------------------

void read_hydraulic(material_block& b, const std::string& value) {
  hydraulic_ty& h = b.m.hydraulic;
  // For "*HYDRAULIC=X,SWR=0.1" the value is "X,SWR=0.1": the first field names the curve, the
  // others are options.
  const std::vector<std::string> f = line_fields(value);
  const std::string curve = f[0];
  // Reset first, so that a line without SWR= means a residual value of zero and not whatever the
  // material held before.
  h.s_res = 0.0;
  for (std::size_t i = 1; i < f.size(); ++i) {
    const std::size_t eq = f[i].find('=');
    if (eq == std::string::npos || f[i].substr(0, eq) != "SWR")
      deck_error(b.deck.where(), "Unknown option " + f[i] + " of *HYDRAULIC in material " + b.name + ". Valid is SWR=.");
    double v = 0.0;
    // The text after the "=" has to read as a number in full, otherwise the message explains what
    // is wrong with it. If SWR= is given twice, the later value holds.
    if (!parse_real(f[i].substr(eq + 1), v)) deck_read_error(b.deck, "the value of SWR= " + real_item_fault(f[i].substr(eq + 1)));
    h.s_res = v;
  }
  const int index = catalogue_index(lib.swrc, curve);
  if (index < 0)
    report_error("The hydraulic model type chosen for name " + b.name +
                 " could not be found in the internal hydraulic model (swrc) library.");
  const material_base_ty& e = lib.swrc[static_cast<std::size_t>(index)];
  h.curve = curve;
  h.library_index = index;
  h.nstatev = e.nstatev;
  h.nprops = e.nprops;
  h.props = read_parameter_group(b.deck);
  // No optional parameters here: the count must match the catalogue exactly, unlike for the
  // mechanical models.
  if (static_cast<int>(h.props.size()) != h.nprops)
    report_error("Wrong number of properties given for the *Hydraulic command in material " + b.name + ". " +
                 integer4_to_string(e.nprops) + " properties are needed for this type of hydraulic model.");
  // Called after the parameter group, whose last step put back the first line that is not numeric;
  // that line is the *JACOBIAN= line if there is one. Without it the method is SMOOTHED.
  h.jacobian = read_jacobian(b.deck, "SMOOTHED", {"ANALYTICAL", "CHORD-SLOPE", "SMOOTHED", "TIME-STEP-CENTERED"},
                             "Unknown method to compute the Jacobian for *Hydraulic model in material " + b.name +
                                 ". Possible keywords are: " + " analytical, chord-slope and smoothed");
}

// Looks up the law, reads its parameters if it has some, then the optional *JACOBIAN= line. The
// phase count checked first is already final, because read_material takes it from the header
// before the line loop starts.
void read_relative_permeability(material_block& b, const std::string& law) {
  relative_permeablity_ty& r = b.m.relative_permeability;
  if (b.m.phases != 3) report_error("The *Relative Permeabilty command is only available for three-phase materials.");
  const int index = catalogue_index(lib.relative_permeability, law);
  if (index < 0)
    report_error("The rel. permeability model type chosen for name " + b.name +
                 " could not be found in the internal (rel_permeability) library.");
  r.kind = law;
  r.nprops = lib.relative_permeability[static_cast<std::size_t>(index)].nprops;
  r.library_index = index;
  // A law without parameters reads no group, so its *JACOBIAN= line, if given, follows the keyword
  // line directly.
  if (r.nprops >= 1) {
    r.props = read_parameter_group(b.deck);
    if (static_cast<int>(r.props.size()) != r.nprops)
      report_error("Wrong number of properties given for the *Relative Permeability command in material " + b.name + ". " +
                   integer4_to_string(r.nprops) + " properties are needed for this type of rel. permeability model.");
  }
  // The default differs from that of the hydraulic curve: ANALYTICAL here, SMOOTHED there.
  // TIME-STEP-CENTERED is not accepted for this law.
  r.jacobian = read_jacobian(b.deck, "ANALYTICAL", {"ANALYTICAL", "CHORD-SLOPE", "SMOOTHED"},
                             "Unknown method to compute the Jacobian for *Relative permeability in material " + b.name +
                                 ". Possible keywords are: " + " analytical, chord-slope and smoothed");
}

// Replaces the start values "saturation" and zero parameters that read_material has set, which
// hold when a block has no such line. There is no *JACOBIAN= line for this law.
void read_bishop(material_block& b, const std::string& law) {
  bishop_effective_stress_ty& e = b.m.bishop;
  if (b.m.phases != 3) report_error("The *Bishop effective stress command is only available for three-phase materials.");
  const int index = catalogue_index(lib.bishop, law);
  if (index < 0)
    report_error("The bishop effective stress model chosen for material with name " + b.name + " could not be found in the " +
                 "internal (bishop effective stress) library.");
  e.kind = law;
  e.library_index = index;
  e.nprops = lib.bishop[static_cast<std::size_t>(index)].nprops;
  // Without parameters the reader takes no further line, so the next one goes to the line loop
  // untouched.
  if (e.nprops >= 1) {
    e.props = read_parameter_group(b.deck);
    if (static_cast<int>(e.props.size()) != e.nprops)
      report_error("Wrong number of properties given for the *Bishop effective stress command in material " + b.name +
                   ". " + integer4_to_string(e.nprops) + " properties are needed for this constitutive model.");
  }
}

// Stops (the message names the line just read) when the value `what` = v of the *`keyword` line of the
// material is outside its physical range (`range` says which); `inside` tells whether it is.
void require_physical(material_block& b, const std::string& keyword, const std::string& what, double v, bool inside,
                      const std::string& range) {
  // The caller's comparison alone is not enough: an infinite value passes a test such as v >= 0,
  // so isfinite is asked too. A NaN already fails the comparison.
  if (inside && std::isfinite(v)) return;
  report_error("The " + what + " = " + ff::shortest(v) + " of the *" + keyword + " line of material " + b.name +
               " is out of its physical range: " + range + ".");
}

// Reads the data line in one of three forms; `form` is the text after "*PERMEABILITY=". The bare
// keyword arrives with an empty form and means ANISOTROPIC.
void read_permeability(material_block& b, const std::string& form) {
  permeablity_ty& p = b.m.permeability;
  if (form == "ISOTROPIC") {
    p.kind = "ISOTROPIC";
    p.nprops = 3;
    const double k = read_first_value(b.deck, "The *Permeability command of material " + b.name +
                                                  " has to be followed by one line with the permeability.");
    // The single value is stored for all three directions, so 1e-5 becomes 1e-5, 1e-5, 1e-5 and
    // the result has the same layout as the anisotropic form.
    p.props.assign(3, k);
  } else if (form == "KOZENY-CARMAN") {
    p.kind = "KOZENY-CARMAN";
    // This form stores c and k_w in props where the other two store three directional values, so
    // props can be interpreted only together with kind.
    p.nprops = 2;
    p.props = read_value_line(b.deck, 2,
                              "Wrong number of entries for the *Permeability command given in material " + b.name + ". " +
                                  "If the \"KOZENY-CARMAN\" argument is used, " +
                                  "2 entries for the permeability model are needed: c, kw");
    // Written as a negated comparison so that a NaN is refused too; c <= 0 would let it pass.
    if (!(p.props[0] > 0.0))
      report_error("Error in the *Permeability command given in material " + b.name +
                   ". A positive nonzero value for the Kozeny/Carman parameter \"c\" is required.");
    // A negative permeability turns the flow against the gradient; zero is an impermeable soil.
    require_physical(b, "PERMEABILITY=KOZENY-CARMAN", "permeability k_w", p.props[1], p.props[1] >= 0.0,
                     "a permeability must be zero or positive");
  } else if (form.empty() || form == "ANISOTROPIC") {
    // An empty form is stored under the full name, so later code has one spelling to deal with.
    p.kind = "ANISOTROPIC";
    p.nprops = 3;
    p.props = read_value_line(b.deck, 3,
                              "Wrong number of entries for the *Permeability command given in material " + b.name + ". " +
                                  "If the \"ISOTROPIC\" argument is omitted, " +
                                  "entries for the permeability are needed: K_xx, K_yy, K_zz");
  } else {
    deck_error(b.deck.where(), "Unknown permeability form " + form + " in material " + b.name +
                                   ". Valid are ISOTROPIC, ANISOTROPIC and KOZENY-CARMAN.");
  }
}

// Serves three keywords whose number of values follows from the phase count: one density per
// phase, one bulk modulus and one viscosity per fluid. With 3 phases that is 3 densities, 2 bulk
// moduli and 2 viscosities; with 2 phases it is 2, 1 and 1.
void read_phase_values(material_block& b, const std::string& keyword) {
  material_ty& m = b.m;
  const std::string phases = integer4_to_string(m.phases);
  const std::string fluids = integer4_to_string(m.phases - 1);
  if (keyword == "*DENSITY") {
    m.density = read_value_line(b.deck, static_cast<std::size_t>(m.phases),
                                "Wrong number of densities given in material " + b.name + ". " + "For a material with " +
                                    phases + " phases, " + phases + " densities are required");
  } else if (keyword == "*BULKMODULUS") {
    const std::string message = "Wrong number of entries for the *Bulk modulus command given in material " + b.name + ". " +
                                "For a material with " + phases + " phases, " + fluids + " bulk moduli are required";
    // A single-phase material has no fluid, so the count would be zero; the keyword itself is
    // refused before a line is read.
    if (m.phases < 2) report_error(message);
    m.bulk_modulus = read_value_line(b.deck, static_cast<std::size_t>(m.phases - 1), message);
    // The storage of the pore water divides by its bulk modulus; an air bulk modulus of zero
    // stands for the default of one.
    require_physical(b, "BULK MODULUS", "bulk modulus of the pore water", m.bulk_modulus[0], m.bulk_modulus[0] > 0.0,
                     "it must be positive");
    // The second value exists only with three phases. Water comes first, air second, here and for
    // the viscosity below.
    if (m.bulk_modulus.size() > 1)
      require_physical(b, "BULK MODULUS", "bulk modulus of the pore air", m.bulk_modulus[1], m.bulk_modulus[1] >= 0.0,
                       "it must be zero or positive");
  } else {
    // Reached for *DYNAMICVISCOSITY, the one other keyword that the table sends to this reader.
    const std::string message = "Wrong number of entries for the *Dynamic viscosity command given in material " + b.name +
                                ". " + "For a " + phases + " phase material " + fluids + " entries are needed.";
    if (m.phases < 2) report_error(message);
    m.dynamic_viscosity = read_value_line(b.deck, static_cast<std::size_t>(m.phases - 1), message);
    // Darcy's law divides the permeability by the viscosity.
    for (std::size_t i = 0; i < m.dynamic_viscosity.size(); ++i)
      require_physical(b, "DYNAMIC VISCOSITY", i == 0 ? "viscosity of the pore water" : "viscosity of the pore air",
                       m.dynamic_viscosity[i], m.dynamic_viscosity[i] > 0.0, "a viscosity must be positive");
  }
}

// Stores one coefficient. The element type is not known here, so the use with other elements gives
// a warning only and the value is stored all the same.
void read_residual_air(material_block& b) {
  if (b.m.phases != 3)
    report_error("The *Residual air mass transfer command is only available for three-phase materials.");
  report_warning("The *Residual air mass tranfer model was used in material " + b.name +
                 ". Note that this model is only available for elements based on the extended Theory " +
                 "of Porous Media (...-EXT) and is ignored otherwise.");
  // read_value_line returns exactly as many values as asked for, so element 0 is present.
  b.m.residual_air.coefficient =
      read_value_line(b.deck, 1,
                      "Wrong number of properties given for the *Residual air mass transfer command in material " + b.name +
                          ". This model takes only one parameter.")[0];
}

// Takes one line with three values in the fixed order phi_max, c, n0; any other number of fields
// stops the run.
void read_swelling(material_block& b) {
  const std::vector<double> v =
      read_value_line(b.deck, 3,
                      "Wrong number of properties given for the *Swelling mass transfer command in material " + b.name +
                          ". This model takes two parameters: phi_max and c for mass transfer" +
                          "and n0 for relative permability w.r.t. to global porosity.");
  b.m.swelling.phi_max = v[0];
  b.m.swelling.c_transfer = v[1];
  b.m.swelling.n0 = v[2];
}

// ---- damping and stabilisation ---------------------------------------------------------------

void read_viscosity(material_block& b, const std::string& law) {
  phantom_viscosity_ty& v = b.m.phantom_viscosity;
  const int index = catalogue_index(lib.viscosity, law);
  if (index < 0)
    report_error("The mechanical viscosity type chosen for viscosity name " + law +
                 " could not be found in the internal viscosity library.");
  const material_base_ty& e = lib.viscosity[static_cast<std::size_t>(index)];
  // Switched on only after the law was found in the catalogue. read_material resets the flag and
  // the index at the start of each block, so a block without this keyword has no viscosity.
  v.on = true;
  v.kind = law;
  v.name = law;
  v.nstatev = e.nstatev;
  v.nprops = e.nprops;
  v.library_index = index;
  v.props = read_parameter_group(b.deck);
  // A group that is too short or too long stops here, so props and nprops agree for whoever uses
  // the law.
  if (static_cast<int>(v.props.size()) != e.nprops)
    report_error("Wrong number of material properties given for the *Mechanical viscosity commant in material " + b.name +
                 ". " + integer4_to_string(e.nprops) + " properties are needed for this type of mechanical model.");
}

// Takes one line with E and nu. Missing data and a wrong number of values have separate messages,
// which is why read_value_line is not enough here.
void read_phantom_elasticity(material_block& b) {
  b.m.phantom_elasticity.on = true;
  const deck_line* line = b.deck.next();
  if (!line || !first_item_is_number(line->text))
    report_error("The *Phantom Elasticity command in material " + b.name +
                 " has to be followed by one line specifying the parameters (E, nu) of the linear elastic model.");
  if (count_fields(line->text) != 2)
    report_error("The *Phantom Elasticity command in material " + b.name +
                 " requires exactly two parameters the parameters: Youngs modulus (E) and Poissons ratio (nu).");
  // Gives the vector its two places first; read_reals fills what is there and takes the count from
  // it.
  b.m.phantom_elasticity.props.assign(2, 0.0);
  read_reals(b.deck, b.m.phantom_elasticity.props);
  // Zero adds no stiffness; a Poisson's ratio outside (-1, 0.5) leaves the elastic stiffness
  // without a positive definite (or finite) bulk modulus.
  const std::vector<double>& pe = b.m.phantom_elasticity.props;
  require_physical(b, "PHANTOM ELASTICITY", "Young's modulus E", pe[0], pe[0] >= 0.0, "E must be zero or positive");
  // The bulk modulus is E / (3 (1 - 2 nu)): nu = 0.3 gives E / 1.2, while nu = 0.5 divides by
  // zero. The shear modulus E / (2 (1 + nu)) does the same at nu = -1, so both ends are excluded.
  require_physical(b, "PHANTOM ELASTICITY", "Poisson's ratio nu", pe[1], pe[1] > -1.0 && pe[1] < 0.5,
                   "nu must lie between -1 and 0.5 (both excluded)");
}

// Reads either the two coefficients alpha and beta of *DAMPING or the single alpha of
// *VISCOUSDAMPING. The two store into separate fields with separate flags, so one material may
// have both.
void read_damping(material_block& b, bool viscous) {
  const std::string message =
      viscous ? "The *VISCOUSDAMPING definition has to be followed by a line containing the viscous damping coefficient alpha"
              : "The *DAMPING definition has to be followed by a line containing the damping coefficients alpha and beta";
  const deck_line* line = b.deck.next();
  if (!line || has_star(line->text) || !first_item_is_number(line->text)) report_error(message);
  // Exactly one value for the viscous form and two for the other; a beta given to *VISCOUSDAMPING
  // is an error and is not dropped.
  if (count_fields(line->text) != (viscous ? 1 : 2)) report_error(message);
  mechanical_ty& mech = b.m.mechanical;
  if (viscous) {
    // A span of length one over the field lets read_reals write to it directly, without a
    // temporary.
    read_reals(b.deck, std::span<double>(&mech.viscous_damping_alpha, 1));
    mech.viscous_damping = true;
  } else {
    double v[2];
    read_reals(b.deck, v);
    mech.damping_alpha = v[0];
    mech.damping_beta = v[1];
    mech.damping = true;
  }
}

// Takes its values from the keyword line itself and reads no further line. For
// "*HOURGLASS,STIFFNESS=0.5,0.2" the text passed in is "STIFFNESS=0.5,0.2".
void read_hourglass(material_block& b, const std::string& rest) {
  anti_hourglass_ty& h = b.m.anti_hourglass;
  const std::size_t eq = rest.find('=');
  // When there is no "=", eq is npos and substr takes the whole text, so the option name is still
  // checked first.
  const std::string option(trim(std::string_view(rest).substr(0, eq)));
  if (option == "STIFFNESS") h.stiffness = true;
  else if (option == "SCALING") h.scaling = true;
  else
    report_error("The *Hourglass keyword in material " + b.name +
                 "has to be followed either by the [,stiffness=] or the [,scaling=] subkeyword.");
  const std::string values = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
  if (!first_item_is_number(values))
    report_error("The subkeywords [,stiffness=] and [,scaling=] of the *Hourglass keyword in step " + b.name +
                 "have to be followed by a numeric value.");
  // Only the text after the "=" is split, so "0.5,0.2" gives two values and the option name is not
  // counted as a field.
  const std::vector<std::string> f = line_fields(values);
  if (f.size() != 1 && f.size() != 2)
    report_error("The subkeywords [,stiffness=] and [,scaling=] of the *Hourglass keyword in step " + b.name +
                 "have to be followed by a maximum of 1 parameter for a " +
                 "single-phase material and max. 2 parameters for a two-phase material.");
  // Emptied because the values are appended; a repeated keyword would otherwise add to the list of
  // the earlier one.
  h.props.clear();
  for (std::size_t i = 0; i < f.size(); ++i) h.props.push_back(real_field(b.deck, f, i));
}

// The stabilisation factor alpha of the equal-order u-p elements, optionally followed by the bulk
// modulus of the solid grains Ks of their storage term (1.5e7 when not given).
void read_fpl_stabilisation(material_block& b) {
  const std::string message = "The specified value for the *Stabilisation factor alpha for stab. elements  is not of numeric type.";
  const deck_line* line = b.deck.next();
  if (!line || !first_item_is_number(line->text)) report_error(message);
  const int n = count_fields(line->text);
  if (n > 3)
    report_error("Too many values for the *FPL-Stabilisation command in material " + b.name +
                 ". It takes the factor alpha and, optionally, the bulk moduli of the solid grains and of the bound "
                 "water.");
  // The two moduli start from what the material already holds. A line with only alpha reads one
  // value and writes the other two back unchanged.
  std::array<double, 3> v{0.0, b.m.grain_bulk_modulus, b.m.bound_water_bulk_modulus};
  // The span covers only the n values present, 1 to 3. The first item was found to be a number and
  // more than three fields were refused, so it stays inside the array.
  read_reals(b.deck, std::span<double>(v.data(), static_cast<std::size_t>(n)));
  // Only a modulus that was really given is checked. The negated comparison also refuses a NaN.
  if (n >= 2 && !(v[1] > 0.0))
    report_error("The bulk modulus of the solid grains of the *FPL-Stabilisation command in material " + b.name +
                 " must be positive.");
  if (n == 3 && !(v[2] > 0.0))
    report_error("The bulk modulus of the bound water of the *FPL-Stabilisation command in material " + b.name +
                 " must be positive.");
  b.m.fpl_alpha = v[0];
  b.m.grain_bulk_modulus = v[1];
  b.m.bound_water_bulk_modulus = v[2];
}

// ---- high-cycle accumulation -------------------------------------------------------------------

// Step-name lines up to the first keyword or numeric line.
std::vector<std::string> read_step_names(material_block& b, const std::string& keyword) {
  std::vector<std::string> names;
  int lines = 0;
  bool ended = false;  // by a line starting with a number
  while (const deck_line* line = b.deck.next()) {
    // Kept in a variable because the answer is needed twice: to decide whether the line belongs to
    // the list and to switch to the ended state.
    const bool number = first_item_is_number(line->text);
    // Traced for the lines "A,B", "C", "5", "D": the first two give the names A, B and C, "5" is
    // reported and sets ended, and "D" is put back because names are no longer accepted after a
    // number.
    if (has_star(line->text) || (ended && !number)) {
      b.deck.back();
      break;
    }
    // A line starting with a number ends the list; it is ignored with a warning, and the
    // material's keywords after it are still read as the material's.
    if (number) {
      report_unread_line(b.deck);
      ended = true;
      continue;
    }
    // Counts lines with names only, so a keyword followed by nothing but numeric lines still ends
    // in the error below.
    ++lines;
    for (std::string& n : line_fields(line->text)) names.push_back(std::move(n));
  }
  if (lines == 0) report_error("The " + keyword + " definition has to be followed by respective step names");
  return names;
}

// Numeric lines up to the first other line; each line's values appended.
std::vector<std::vector<double>> read_numeric_lines(material_block& b, const std::string& missing) {
  // The lines are kept apart and not joined as in read_parameter_group, because *HCARECORDINGTIME
  // forms its pairs line by line.
  std::vector<std::vector<double>> lines;
  while (const deck_line* line = b.deck.next()) {
    if (has_star(line->text) || !first_item_is_number(line->text)) {
      b.deck.back();
      break;
    }
    lines.push_back(read_all_reals(b.deck));
  }
  // At least one numeric line is required; the caller supplies the text, as the message differs by
  // keyword.
  if (lines.empty()) report_error(missing);
  return lines;
}

// Reads its options from the keyword line. "FREQUENCY=2,TIME=0.1,0.2" is split at the commas into
// three fields and gives the frequency 2 and the times 0.1 and 0.2.
void read_adaptive_amplitude(material_block& b, const std::string& rest) {
  mechanical_options_ty& o = b.m.mechanical.options;
  o.adaptive_amplitude = true;
  // Value that holds when FREQUENCY= is not given. The times are emptied as well, so a repeated
  // keyword starts its list anew.
  o.adaptive_frequency = 1;
  o.adaptive_times.clear();
  // Remembers that the last option was TIME=. Its further values arrive as fields without a name,
  // and only this flag tells them from a stray number.
  bool in_times = false;
  for (const std::string& f : line_fields(rest)) {
    // The keyword without options arrives with empty text, which can still be split into one empty
    // field; that field must not be reported as an unknown option.
    if (f.empty() && rest.empty()) break;
    const std::size_t eq = f.find('=');
    // A field without "=" gets an empty option name, so it matches neither FREQUENCY nor TIME and
    // can only be accepted as a further time.
    const std::string option = eq == std::string::npos ? std::string() : f.substr(0, eq);
    double v = 0.0;
    if (option == "FREQUENCY") {
      int freq = 0;
      if (!parse_integer(f.substr(eq + 1), freq)) deck_read_error(b.deck, "the value of FREQUENCY= is not an integer");
      o.adaptive_frequency = freq;
      // Closes the list of times: in "TIME=0.1,FREQUENCY=2,0.3" the last field no longer belongs
      // to TIME= and is refused.
      in_times = false;
    } else if (option == "TIME") {
      if (!parse_real(f.substr(eq + 1), v)) deck_read_error(b.deck, "a value of TIME= " + real_item_fault(f.substr(eq + 1)));
      o.adaptive_times.push_back(v);
      in_times = true;
    } else if (in_times && eq == std::string::npos && parse_real(f, v)) {
      // The value was parsed into v by the condition of this branch, which is tested last so that
      // v is set only when the field is a plain number inside the list.
      o.adaptive_times.push_back(v);
    } else {
      deck_error(b.deck.where(), "Unknown option " + f + " of *ADAPTIVE STRAIN AMPL in material " + b.name +
                                     ". Valid are FREQUENCY= and TIME=.");
    }
  }
}

// One sub-keyword of a material block: the key as the line loop cuts it from the line (up to and
// with its first "=", or its first "," when that comes first), a second cut form the keyword is
// also accepted in (empty when none), and its reader, which gets the key and the text after it.
struct material_keyword {
  std::string_view keyword;
  // Needed for keywords that may stand alone or with options: the bare "*PERMEABILITY" is matched
  // by the first form, "*PERMEABILITY=ISOTROPIC" is cut to "*PERMEABILITY=" and matched by this
  // one.
  std::string_view alternative;
  // A plain function pointer, so the lambdas of the table must not capture anything. This is what
  // allows the table to be constexpr.
  void (*read)(material_block& b, const std::string& key, const std::string& rest);
};

// The sub-keywords; their order is the order of the manual's list.
constexpr material_keyword material_keyword_table[] = {
    {"*MECHANICAL=", "", [](material_block& b, const std::string&, const std::string& rest) {
       read_mechanical(b, std::string(trim(rest)));
     }},
    {"*OPTIONALMECHANICALPARAMETER", "",
     [](material_block& b, const std::string&, const std::string&) { read_optional_parameters(b); }},
    {"*REDUCIBLESTRENGTH", "*REDUCIBLESTRENGTH,",
     [](material_block& b, const std::string&, const std::string& rest) { read_reducible_strength(b, rest); }},
    {"*MINPRESSURE", "", [](material_block& b, const std::string&, const std::string&) {
       b.m.mechanical.p_min =
           read_first_value(b.deck, "Specified minimum Pressure for material " + b.name + " is not of numeric type");
     }},
    {"*HYDRAULIC=", "", [](material_block& b, const std::string&, const std::string& rest) {
       read_hydraulic(b, std::string(trim(rest)));
     }},
    {"*RELATIVEPERMEABILITY=", "", [](material_block& b, const std::string&, const std::string& rest) {
       read_relative_permeability(b, std::string(trim(rest)));
     }},
    {"*BISHOPEFFECTIVESTRESS=", "", [](material_block& b, const std::string&, const std::string& rest) {
       read_bishop(b, std::string(trim(rest)));
     }},
    {"*PERMEABILITY", "*PERMEABILITY=", [](material_block& b, const std::string&, const std::string& rest) {
       read_permeability(b, std::string(trim(rest)));
     }},
    {"*DENSITY", "", [](material_block& b, const std::string& key, const std::string&) { read_phase_values(b, key); }},
    {"*BULKMODULUS", "",
     [](material_block& b, const std::string& key, const std::string&) { read_phase_values(b, key); }},
    {"*DYNAMICVISCOSITY", "",
     [](material_block& b, const std::string& key, const std::string&) { read_phase_values(b, key); }},
    {"*RESIDUALAIRMASSTRANSFER", "",
     [](material_block& b, const std::string&, const std::string&) { read_residual_air(b); }},
    {"*SWELLING", "", [](material_block& b, const std::string&, const std::string&) { read_swelling(b); }},
    {"*MECHANICALVISCOSITY=", "", [](material_block& b, const std::string&, const std::string& rest) {
       read_viscosity(b, std::string(trim(rest)));
     }},
    {"*PHANTOMELASTICITY", "",
     [](material_block& b, const std::string&, const std::string&) { read_phantom_elasticity(b); }},
    {"*DAMPING", "", [](material_block& b, const std::string&, const std::string&) { read_damping(b, false); }},
    {"*VISCOUSDAMPING", "", [](material_block& b, const std::string&, const std::string&) { read_damping(b, true); }},
    {"*HOURGLASS", "*HOURGLASS,", [](material_block& b, const std::string&, const std::string& rest) {
       read_hourglass(b, std::string(trim(rest)));
     }},
    {"*FPL-STABILISATION", "",
     [](material_block& b, const std::string&, const std::string&) { read_fpl_stabilisation(b); }},
    {"*IMPLICITHCASTEPS", "", [](material_block& b, const std::string& key, const std::string&) {
       // The key is passed on so that the shared reader can name the right one of the three step
       // lists in its message. The result replaces an earlier list of the same kind.
       b.m.mechanical.hca_implicit_steps = read_step_names(b, key);
     }},
    {"*RECORDINGHCASTEPS", "", [](material_block& b, const std::string& key, const std::string&) {
       b.m.mechanical.hca_recording_steps = read_step_names(b, key);
     }},
    {"*EXPLICITHCASTEPS", "", [](material_block& b, const std::string& key, const std::string&) {
       b.m.mechanical.hca_explicit_steps = read_step_names(b, key);
     }},
    {"*HCACYCLETIME", "", [](material_block& b, const std::string&, const std::string&) {
       std::vector<double>& t = b.m.mechanical.hca_cycle_time;
       // The times of all lines go into one flat list, which is emptied first because the lines
       // below only append.
       t.clear();
       for (const auto& l : read_numeric_lines(b, "The *HCACYCLETIME definition has to be followed by the explicit cycle time"))
         t.insert(t.end(), l.begin(), l.end());
     }},
    {"*HCARECORDINGTIME", "", [](material_block& b, const std::string&, const std::string&) {
       const std::string message = "The *HCARECORDINGTIME definition has to be followed by at least the start and end time";
       auto& t = b.m.mechanical.hca_recording_time;
       t.clear();
       for (const auto& l : read_numeric_lines(b, message)) {
         // Each line has to hold at least one start and one end time, since a pair cannot continue
         // on the next line.
         if (l.size() < 2) report_error(message);
         // Steps through the line in twos: "1, 2, 5, 6" gives the intervals {1, 2} and {5, 6}.
         for (std::size_t i = 0; i + 1 < l.size(); i += 2) t.push_back({l[i], l[i + 1]});
       }
     }},
    {"*MINIMUMEPSAMPL", "", [](material_block& b, const std::string&, const std::string&) {
       b.m.mechanical.options.eps_ampl_min = read_first_value(
           b.deck, "Specified minimum strain amplitude of the HCA model for material " + b.name + " is not of numeric type");
     }},
    {"*MAXIMUMEPSAMPL", "", [](material_block& b, const std::string&, const std::string&) {
       b.m.mechanical.options.eps_ampl_max = read_first_value(
           b.deck, "Specified maximum strain amplitude of the HCA model for material " + b.name + " is not of numeric type");
     }},
    {"*ADAPTIVESTRAINAMPL", "*ADAPTIVESTRAINAMPL,", [](material_block& b, const std::string&, const std::string& rest) {
       read_adaptive_amplitude(b, std::string(trim(rest)));
     }},
};

// Reads the sub-keyword `key` with the text after it; false when the line is no sub-keyword of a
// material.
bool dispatch(material_block& b, const std::string& key, const std::string& rest) {
  // The match is exact, including the "=" or "," that the cut leaves at the end of the key.
  // "*MECHANICAL" without "=" therefore matches no entry, and the block ends at that line.
  for (const material_keyword& k : material_keyword_table)
    if (key == k.keyword || (!k.alternative.empty() && key == k.alternative)) {
      // The key goes along because one reader may serve several keywords, as read_phase_values
      // does.
      k.read(b, key, rest);
      return true;
    }
  return false;
}

}  // namespace

// Returns the names of the sub-keywords, including the two that are read only as follow-up lines
// and so are missing in the table. The list is built once, on the first call; being static, it
// outlives the returned span.
std::span<const std::string_view> material_keyword_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    // Only the main form is listed; the alternative is the same keyword with its separator.
    for (const material_keyword& k : material_keyword_table) n.push_back(k.keyword);
    n.push_back(user_properties_keyword);
    n.push_back(jacobian_keyword);
    return n;
  }();
  return names;
}

// Fills the database entry of one material: header options first, then the sub-keywords until a
// line that is none of them or the end of the deck. The caller must have set n_materials to the
// number of this block, counted from 1, and the materials array must already be large enough.
void read_material(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const int number = st.n_materials;
  if (number < 1 || number > static_cast<int>(mdb.materials.size()))
    deck_error(deck.where(), "Material " + std::to_string(number) + " was not counted before the deck was read.");
  // Numbers count from 1 and the array from 0, so material 1 is entry 0. The range check above
  // must come first.
  material_ty& m = mdb.materials[static_cast<std::size_t>(number - 1)];

  // Start values of every block.
  m.relative_permeability.kind.clear();
  m.phantom_viscosity.kind.clear();
  m.phantom_viscosity.on = false;
  // A negative index means that no law was chosen; read_viscosity replaces it with the position in
  // the catalogue.
  m.phantom_viscosity.library_index = -1;
  m.phantom_elasticity.on = false;
  m.mechanical.p_min = 0.0;
  m.mechanical.options.eps_ampl_min = 0.0;
  m.mechanical.options.eps_ampl_max = 0.0;
  m.bishop.kind = "saturation";
  m.bishop.nprops = 0;

  const std::optional<std::string> name = kw.take("NAME");
  if (!name || name->empty()) report_error("The *MATERIAL statement has to be followed by a name definition NAME=");
  // Holds when PHASES= is not given. It is settled before the line loop, since several readers
  // size or refuse their data by it.
  m.phases = 1;
  if (const auto p = kw.take("PHASES")) {
    m.phases = option_integer(kw, "PHASES", *p);
    // The readers rely on this range: phases - 1 is used as the number of fluids and must lie
    // between 0 and 2.
    if (m.phases < 1 || m.phases > 3)
      deck_error(kw.where, "The material " + *name + " has PHASES=" + *p + ", but a material has 1, 2 or 3 phases.");
  }
  // Comes after NAME and PHASES were taken, so that only other options of the header are left to
  // be reported.
  kw.require_all_taken();
  // Compares with the earlier blocks only: for material 3 these are entries 0 and 1. The entry
  // itself, at index 2, is left out, and later ones have not been read yet.
  for (int i = 0; i + 1 < number; ++i)
    if (mdb.materials[static_cast<std::size_t>(i)].name == *name)
      report_error("The material name " + *name + " is used by more than one *MATERIAL block. Material names must be unique.");
  m.name = *name;

  // The block refers to the name stored in the database entry, which was set just above, so the
  // messages of the readers already show it.
  material_block b{deck, m, m.name};
  while (const deck_line* line = deck.next()) {
    // The sub-keyword is cut at its first "=", or at its first "," when that comes first.
    const std::string t(line->text);
    // "*HYDRAULIC=X,SWR=0.1" is cut at the "=" into "*HYDRAULIC=" and "X,SWR=0.1";
    // "*HOURGLASS,STIFFNESS=0.5" is cut at the comma into "*HOURGLASS," and "STIFFNESS=0.5".
    const std::size_t eq = t.find('=');
    const std::size_t comma = t.find(',');
    // Without an "=" the whole line stays the key and the rest is empty, even if the line holds a
    // comma.
    std::string key = t, rest;
    if (eq != std::string::npos) {
      const std::size_t cut = comma != std::string::npos && comma < eq ? comma : eq;
      // The separator stays at the end of the key, because the table entries are written with it.
      key = t.substr(0, cut + 1);
      rest = t.substr(cut + 1);
    }
    if (!dispatch(b, key, rest)) {
      // The line belongs to whatever follows the material, so it is put back for the caller before
      // returning.
      deck.back();
      return;
    }
  }
}

}  // namespace radide
