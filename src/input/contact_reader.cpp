// Contact keywords of the model: *INTERACTION (with its optional *FRICTION line),
// *FLUIDINTERACTION, *CONTACTPAIR and *CONTACTOPTIONS. Options are NAME=VALUE pairs or flags,
// each compared exactly; the interaction a later block names must have been read before it.
#include <string>
#include <vector>

#include "contacts/contact_ghost_nodes.h"
#include "contacts/contact_models.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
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

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Position of the interaction `name` among the first `n_read` interactions, -1 when none.
int interaction_read(std::string_view name, int n_read) {
  // The scan runs from the newest entry down, so a name held twice would give the later entry.
  // Callers pass how many entries to search, which keeps entries not yet read, or the one being
  // read, out of the result.
  for (int i = n_read - 1; i >= 0; --i)
    if (contact.interactions[at(i)].name == name) return i;
  return -1;
}

// The *FRICTION line that may follow an *INTERACTION block, and its property lines.
// Coulomb friction: shear stiffness, friction coefficient, dilatancy, adhesion (the shear
// stiffness may be left out). A negative coefficient or adhesion would let the shear push the
// body along its slip: the run stops at input, naming the interaction.
void require_coulomb_limit(const interaction_obj& in) {
  // Property layout tested here: with four values the order is stiffness, coefficient, dilatancy,
  // adhesion; with three the stiffness is missing and the rest move one place down.
  constexpr std::size_t full_count = 4;
  // Properties from a user routine are not in props, and the other friction models give their
  // values another meaning, so neither is tested.
  if (in.user != 0 || in.friction_model != "MC") return;
  // Index of the friction coefficient: four values give 1, three give 0, and a different count
  // gives props.size(), which the next test turns into an early return. The values 1e5, 0.3, 0, 2
  // give mu = props[1] = 0.3 and adhesion = props[3] = 2.
  const std::size_t first = in.props.size() == full_count ? 1 : in.props.size() == full_count - 1 ? 0 : in.props.size();
  if (first >= in.props.size()) return;  // a wrong count is reported with the model's properties
  const double mu = in.props[first];
  const double adhesion = in.props[first + 2];
  if (mu < 0.0 || adhesion < 0.0)
    report_error("The Coulomb friction (*FRICTION, MODEL=MC) of interaction " + in.name +
                 " has a negative friction coefficient or adhesion: " + ff::shortest(mu) + ", " + ff::shortest(adhesion) +
                 ". Both must be zero or positive.");
}

// Expects the *FRICTION line to be the current line of the deck, as read_interaction_block leaves
// it, and ends with the next keyword line put back for the caller.
void read_friction(deck_cursor& deck, interaction_obj& in) {
  keyword_line f = parse_keyword_line(deck);
  in.friction = 1;
  const auto model = f.take("MODEL");
  const auto factor = f.take("STIFFNESS_FACTOR");
  // Both known options must be taken before this call, since it stops on an option not yet marked
  // as taken.
  f.require_all_taken();
  if (!model)
    report_error("The *FRICTION statement for the interaction definition with the name " + in.name +
                 " has to be followed by a mechanical friction definition (MODEL =MC/HYPOPLASTICITY/...");
  if (factor) {
    in.tangential_factor = option_real(f, "STIFFNESS_FACTOR", *factor);
    in.tangential_factor_given = 1;
  }
  in.friction_model = *model;
  // The search needs the contact model library, which read_interaction_block builds at the first
  // *INTERACTION. The word is stored first because the search uses the stored name.
  if (catalogue_index(lib.contact_models, in.friction_model) < 0)
    report_error("The friction model chosen for the interaction with the name " + in.name +
                 " could not be found in the internal contact library.");
  // Property lines up to the next keyword line. With USER the properties come from the user
  // routine: the lines are passed over.
  while (const deck_line* line = deck.next()) {
    // This keyword line belongs to the next reader, so it is handed back and the caller's next()
    // returns it again.
    if (has_star(line->text)) {
      deck.back();
      break;
    }
    // The numbers are read before the USER test, so a malformed number stops the run even when its
    // line is not used. Without USER the values of several lines are joined in order: a line of
    // two values followed by another of two gives four properties.
    const std::vector<double> values = read_all_reals(deck);
    if (in.user == 0) in.props.insert(in.props.end(), values.begin(), values.end());
  }
  // Tested only after the last property line, because the place of the coefficient depends on the
  // total count.
  require_coulomb_limit(in);
}

// The interaction's law words become their rows once its block is read; a normal law of no row
// stops here, naming the interaction (a friction law of no row stopped at its *FRICTION line).
void resolve_laws(interaction_obj& in, std::string_view block) {
  // The laws are resolved first: the soil model entry on the next line and the test of normal_law
  // work on the resolved interaction.
  contact_interaction_resolve_laws(in);
  in.soil_model = interface_soil_entry(contact_law_kind_of(in));
  if (in.normal_law == nullptr)
    report_error("The normal contact law MECHANICAL=" + in.mechanical + " of the " + std::string(block) + " " +
                 in.name + " is not known.");
}

// Reads one *INTERACTION block with its data lines and an optional *FRICTION block. It returns
// from several places, so the laws are resolved in read_interaction, which runs after whichever
// return was taken.
void read_interaction_block(deck_cursor& deck, keyword_line& kw, input_state& st) {
  // The counter already includes this block, so it is the 1-based number of the interaction, and
  // contact.interactions must already hold at least that many entries.
  const int index = st.n_interactions;
  interaction_obj& in = contact.interactions[at(index - 1)];
  in = interaction_obj{};

  const auto name = kw.take("NAME");
  const auto mechanical = kw.take("MECHANICAL");
  in.no_separation = kw.take_flag("NOSEPARATION") ? 1 : 0;
  in.user = kw.take_flag("USER") ? 1 : 0;
  const auto factor = kw.take("STIFFNESS_FACTOR");
  in.nonconstant = kw.take_flag("NONCONSTANT") ? 1 : 0;
  if (in.user != 0)
    user_hook_check("user_contact_properties", "*INTERACTION, USER");
  // The first interaction of a model prepares the shared state: the given marks of all contact
  // options are cleared, and the library is built before a *FRICTION line searches it.
  if (index == 1) {
    for (contact_options_obj& o : contact.options) o.clearance_given = o.checkdisp_given = o.checkdist_given = 0;
    build_contact_model_library(lib);
  }
  if (!name) report_error("The *INTERACTION statement has to be followed by a name");
  in.name = *name;
  // Every option known to this keyword has been taken above, so whatever is left is an unknown
  // option. A new option has to be taken before this line.
  kw.require_all_taken();
  // Only the index - 1 earlier entries are searched. The current entry already carries the name
  // and would otherwise be found as its own duplicate.
  if (interaction_read(in.name, index - 1) >= 0)
    report_error("The interaction name " + in.name + " is used by more than one *INTERACTION definition");

  in.mechanical = mechanical ? *mechanical : "PENALTY";
  const bool augmented = in.mechanical == "AUGMENTED_LAGRANGE";
  // The default tolerance is set before the data lines are read, so that a second value on a data
  // line can replace it.
  if (augmented) in.tolerance = 0.002;
  if (factor) {
    in.stiffness_factor = option_real(kw, "STIFFNESS_FACTOR", *factor);
    in.stiffness_factor_given = 1;
  }

  // Data lines: the penalty factor (and the penetration tolerance of the augmented Lagrange law);
  // other laws pass their lines over. A later line overwrites an earlier one.
  const deck_line* line = nullptr;
  // The loop ends either at the end of the deck, with line null, or at the first line that does
  // not start with a number, which then is the current line.
  while ((line = deck.next()) && first_item_is_number(line->text)) {
    const int n = count_fields(line->text);
    if (in.mechanical == "PENALTY") {
      if (n != 1)
        report_error("The *INTERACTION with the name " + in.name +
                     " is followed by a data line with several numeric values. However, only the specification of the"
                     " penalty factor is permitted. Use the command *FRICTION, MECHANICAL = MC/HYPOPLASTICITY_RADIDE/... "
                     " following this interaction definition to define a frictional contact and give its properties"
                     " in the data line following this statement.");
      // The span of length one lets read_reals write straight into the penalty field.
      read_reals(deck, std::span<double>(&in.penalty, 1));
      in.penalty_given = 1;
    } else if (augmented) {
      if (n != 1 && n != 2)
        report_error("The *INTERACTION with the name " + in.name +
                     " is followed by a data line with more than 2 numeric values. However, only the specification of the"
                     " penalty factor and penetration tolerance is permitted for augmented Lagrange");
      // One or two values are allowed here: "1e6" sets the penalty and keeps the tolerance 0.002,
      // while "1e6, 0.01" sets the tolerance to 0.01 as well.
      std::vector<double> v(at(n));
      read_reals(deck, v);
      in.penalty = v[0];
      if (n == 2) in.tolerance = v[1];
      in.penalty_given = 1;
    }
  }
  // At the end of the deck there is no line to test for *FRICTION and none to put back.
  if (!line) return;
  // The line that ended the loop is still the current one. If it is not *FRICTION it goes back to
  // the deck, otherwise read_friction parses it again for its options.
  if (parse_keyword_line(deck).keyword != "*FRICTION") {
    deck.back();
    return;
  }
  read_friction(deck, in);
}

// Reads a *FLUIDINTERACTION block into its own list, counted by n_fluid_interactions. Unlike an
// *INTERACTION it takes one data line at most and no *FRICTION line.
void read_fluid_interaction_block(deck_cursor& deck, keyword_line& kw, input_state& st) {
  interaction_obj& in = contact.fluid_interactions[at(st.n_fluid_interactions - 1)];
  in = interaction_obj{};
  const auto name = kw.take("NAME");
  const auto mechanical = kw.take("MECHANICAL");
  in.no_separation = kw.take_flag("NOSEPARATION") ? 1 : 0;
  // Other options are passed over.
  if (!name) report_error("The *FLIUD INTERACTION statement has to be followed by a name ");
  in.name = *name;
  // The name is looked up among the mechanical interactions, not the fluid ones: a fluid
  // interaction adds to an interaction that has been read before it.
  if (interaction_read(in.name, st.n_interactions) < 0)
    report_error("The *FLUID INTERACTION name has to refer to a previous defined *INTERACTION. It can currently not be used "
                 "as a stand-alone definition. Make sure to defined an interaction by the name " + in.name);
  in.mechanical = mechanical ? *mechanical : "PENALTY";
  const deck_line* line = deck.next();
  if (!line) return;
  // Without a number in front the line is not the penalty line; it goes back to the deck and
  // penalty_given is not set.
  if (!first_item_is_number(line->text)) {
    deck.back();
    return;
  }
  if (count_fields(line->text) != 1)
    report_error("The *FLUID INTERACTION with the name " + in.name +
                 " is followed by a data line with several numeric values. However, only the specification of"
                 " the penalty factor is permitted.");
  read_reals(deck, std::span<double>(&in.penalty, 1));
  in.penalty_given = 1;
}

}  // namespace

// The block is read completely before the laws are resolved, because the mechanical word and the
// friction model word both come from it.
void read_interaction(deck_cursor& deck, keyword_line& kw, input_state& st) {
  read_interaction_block(deck, kw, st);
  resolve_laws(contact.interactions[at(st.n_interactions - 1)], "interaction");
}

void read_fluid_interaction(deck_cursor& deck, keyword_line& kw, input_state& st) {
  read_fluid_interaction_block(deck, kw, st);
  resolve_laws(contact.fluid_interactions[at(st.n_fluid_interactions - 1)], "fluid interaction");
}

namespace {

// Checks the element behind each face of the surface and reports the first whose shape and
// interpolation offer no ghost nodes in the model's dimension. The text `number` serves only the
// message.
void check_refined_surface(const surface_obj& s, const std::string& number) {
  for (int e : s.face_elements) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    const element_type_ty& type = element_type_of(el.itype);
    if (!ghost_nodes_offered(type.shape, type.interpolation, mdb.ndim))
      report_error("The option REFINE of contact pair " + number + " needs quadrilateral faces of linear or "
                   "quadratic hexahedra in 3D, or line faces of linear or quadratic quadrilaterals or linear "
                   "triangles in 2D. Surface " + s.name + " has a face of element " + std::to_string(el.label) +
                   " of type " + type.name + ".");
  }
}

}  // namespace

// Reads the elements and their types, the surfaces and the pairings, so it has to run after these
// have been filled.
void check_refined_pairings() {
  for (std::size_t i = 0; i < contact.pairings.size(); ++i) {
    const surface_pairing_obj& p = contact.pairings[i];
    if (p.refine == 0) continue;
    const std::string number = integer4_to_string(static_cast<int>(i) + 1);
    // A GENERAL pair stores no surface names, as its reader returns before the data lines, so
    // every surface of the model is checked for it.
    if (p.general != 0) {
      for (const surface_obj& s : contact.surfaces) check_refined_surface(s, number);
      continue;
    }
    for (const std::string& name : p.surface_names) {
      const int s = surface_index(name);
      // A name without a surface is passed over here; read_contact_pairing has already reported
      // such names while reading.
      if (s >= 0) check_refined_surface(contact.surfaces[static_cast<std::size_t>(s)], number);
    }
  }
}

// Links each interaction whose soil model takes its settings from a material to that material. It
// needs soil_model, set by resolve_laws, and the materials of the model.
void resolve_interface_soil_materials() {
  for (interaction_obj& in : contact.interactions) {
    // -1 marks an interaction without a material. It is written first, so a repeated call leaves
    // no old index behind.
    in.soil_material = -1;
    if (in.soil_model == nullptr || !in.soil_model->interface_soil.settings_from_material) continue;
    // Models are compared by address, and the first match wins: if materials 1 and 3 both use the
    // model, soil_material becomes 1.
    for (std::size_t m = 0; m < mdb.materials.size(); ++m)
      if (mdb.materials[m].mechanical.model == in.soil_model) {
        in.soil_material = static_cast<int>(m);
        break;
      }
  }
}

// Reads one contact pair: the options first, then, unless it is GENERAL, a list of surface pairs
// up to the next keyword line. The surfaces and the interaction it names must already be known.
void read_contact_pairing(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const int index = st.n_contact_pairs;
  surface_pairing_obj& p = contact.pairings[at(index - 1)];
  p = surface_pairing_obj{};
  const std::string number = integer4_to_string(index);

  const auto interaction = kw.take("INTERACTION");
  const auto discretisation = kw.take("DISCRETISATION");
  p.adjust = kw.take_flag("ADJUST") ? 1 : 0;
  p.perturbation = kw.take_flag("PERTURBATION") ? 1 : 0;
  p.refine = kw.take_flag("REFINE") ? 1 : 0;
  p.general = kw.take_flag("GENERAL") ? 1 : 0;
  if (discretisation) p.discretisation = contact_discretisation_of(*discretisation);
  if (p.discretisation == contact_discretisation_kind::none)
    report_error("The *CONTACTPAIRING statement has to be followed by a valid contact discretisation method. Available "
                 "methods are: element mortar/segment mortar/NTN");
  // The loop includes the current pair, so as soon as a second pair is read none of them may be
  // GENERAL, whichever came first.
  if (index >= 2)
    for (int i = 0; i < index; ++i)
      if (contact.pairings[at(i)].general != 0)
        report_error("The *CONTACTPAIRING, GENERAL definition can only be used once. Multiple definitions are  currently "
                     "not supported");
  if (!interaction)
    report_error("The *CONTACTPAIRING statement has to be followed by an interaction which has to be defined with the "
                 "same name");
  p.interaction = *interaction;
  // Runs after all known options have been taken, so an option still unmarked is one this keyword
  // does not know.
  for (const deck_option& o : kw.list)
    if (!o.taken)
      report_error("Unknown option " + o.name + (o.has_value ? "=" + o.value : std::string()) +
                   " for *CONTACTPAIRING keyword. ");
  if (interaction_read(p.interaction, st.n_interactions) < 0)
    report_error("The following interaction is not defined " + p.interaction +
                 " or was defined after the surface pairing it is to be used in");
  // A GENERAL pair needs no data lines. It returns without moving the cursor, so the next line is
  // left for the caller.
  if (p.general != 0) {
    if (contact.surfaces.empty())
      report_error("The *CONTACTPAIRING, GENERAL definition requires that at least one surface  has been defined in the "
                   "model");
    return;
  }

  // One slave, master pair per data line.
  int n_lines = 0;
  while (const deck_line* line = deck.next()) {
    ++n_lines;
    // The counter includes the keyword line itself, so n_lines == 1 here means that no surface
    // pair came before it.
    if (has_star(line->text)) {
      if (n_lines == 1) report_error("The *CONTACTPAIR definition has to include the paired surfaces");
      deck.back();
      return;
    }
    if (count_fields(line->text) != 2)
      report_error("The *CONTACTPAIR definition has to include two surfaces such that each new line contains only one "
                   "new pairing");
    const std::vector<std::string> f = line_fields(line->text);
    for (const std::string& s : f)
      if (surface_index(s) < 0) report_error("Surface " + s + " in contact pair " + number + " is not defined");
    // Compares both names with those of the earlier lines of this pair. After "A, B" a line "B, C"
    // is refused, since B is already in the list.
    for (const std::string& used : p.surface_names)
      if (used == f[0] || used == f[1])
        report_error("For contact pair " + number + " surface " + f[0] + " or " + f[1] + " is used more than once. " +
                     " Make sure that each surface in a contact pair is unique and define a second " +
                     "contact pair if needed.");
    // The names are stored flat, two per line: the slave at an even position and the master at the
    // odd position after it. The order of the two calls keeps this layout.
    p.surface_names.push_back(f[0]);
    p.surface_names.push_back(f[1]);
  }
  // Reached only at the end of the deck; zero lines means that the deck stopped right after the
  // keyword line.
  if (n_lines == 0) report_error("The *CONTACTPAIR definition has to include the paired surfaces");
}

void read_contact_options(deck_cursor&, keyword_line& kw, input_state& st) {
  // The first *CONTACT OPTIONS block clears the given marks of all entries, so that only options
  // read from here on count as given.
  if (st.n_contact_options == 1)
    for (contact_options_obj& o : contact.options) o.clearance_given = o.checkdisp_given = o.checkdist_given = 0;
  // NAME must be the first option and carry a value. This also makes it sound to dereference the
  // result of take() below without a test.
  if (kw.list.empty() || kw.list[0].name != "NAME" || !kw.list[0].has_value)
    report_error("The *CONTACT OPTIONS statement has to be followed by the name  of the interaction, thus *contact "
                 "options, name = interaction_name,..");
  const std::string name = *kw.take("NAME");
  const int i = interaction_read(name, st.n_interactions);
  if (i < 0)
    report_error("The *CONTACT OPTIONS statement has to be defined after the respective interaction is defined. If this "
                 "is the case, check that the interaction names match.");
  // The limit of four entries counts NAME itself, so three remain for the other options.
  if (kw.list.size() > 4)
    report_error("The *CONTACT OPTIONS statement for the interaction " + name +
                 " takes at most three options after the name: CLEARANCE, CHECKDISP and CHECKDIST");
  // Options are stored at the index of their interaction, so contact.options must be at least as
  // long as the list of interactions. A second block for the same interaction changes only the
  // values it names.
  contact_options_obj& o = contact.options[at(i)];
  if (const auto v = kw.take("CLEARANCE")) {
    o.clearance = option_real(kw, "CLEARANCE", *v);
    o.clearance_given = 1;
  }
  if (const auto v = kw.take("CHECKDISP")) {
    o.checkdisp = option_real(kw, "CHECKDISP", *v);
    o.checkdisp_given = 1;
  }
  if (const auto v = kw.take("CHECKDIST")) {
    o.checkdist = option_real(kw, "CHECKDIST", *v);
    o.checkdist_given = 1;
  }
  // Any other option is passed over.
}

}  // namespace radide
