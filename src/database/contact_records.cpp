/*
 * Holds the table of contact laws, the run's contact records, and the look-ups and node set-up
 * built on both. contact_interaction_resolve_laws turns an interaction's law words into pointers
 * to table rows; the kind queries, the void-ratio index and contact_node_setup read those
 * pointers, so for laws other than the default PENALTY resolving has to come first. The set-up
 * sizes a node's arrays from the pairing's discretisation, the law rows and the material library.
 * Look-ups without a records argument work on the global `contact`.
 */
#include "database/contact_records.h"

#include <algorithm>
#include <string>

#include "database/element_library.h"
#include "database/model_database.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

contact_obj contact;

namespace {

// Position of the void ratio among the state variables of the hypoplastic, SANISAND and
// high-cycle interface laws (the 20th).
constexpr int interface_void_ratio_index = 20 - 1;

using kind = contact_law_kind;
using eval = contact_law_evaluation;
using initial = contact_initial_state;

// The point code reaches the laws through as_normal and as_friction: a normal law evaluates
// PENALTY, AUGMENTED_LAGRANGE and SOFT; Coulomb friction MC; the interface law HYPOPLASTICITY
// and the five soil-interface laws that take a friction line (it stops the run for
// HYPOPLASTICITY, which has no layer model). The high-cycle variant _DIV is no friction model.
constexpr contact_law_row law_rows[] = {
    // word, kind, nstatev, catalogue nstatev, nprops, friction model, soil interface,
    // as normal law, as friction law, writes state variables, initial state, water nstatev
    {"PENALTY", kind::penalty, 2, 2, 0, true, false, eval::normal, eval::none, false, initial::none, 2},
    {"KRAGELSKY", kind::kragelsky, 2, 2, 2, true, false, eval::none, eval::none, false, initial::none, 2},
    {"AUGMENTED_LAGRANGE", kind::augmented_lagrange, 2, 2, 0, true, false, eval::normal, eval::none, false,
     initial::none, 0},
    {"SOFT", kind::soft, 1, 2, 12, true, false, eval::normal, eval::none, false, initial::none, 1},
    {"MC", kind::mc, 2, 2, 4, true, false, eval::none, eval::coulomb, false, initial::none, 0},
    {"HYPOPLASTICITY", kind::hypoplasticity, -1, 100, 17, true, false, eval::none, eval::interface, true,
     initial::always, 0},
    {"HYPOPLASTICITY_STUTZ", kind::hypoplasticity_stutz, 100, 100, 17, true, true, eval::none, eval::interface,
     true, initial::when_defined, 0},
    {"HYPOPLASTICITY_RADIDE", kind::hypoplasticity_radide, 100, 100, 17, true, true, eval::none, eval::interface,
     true, initial::when_defined, 0},
    {"SANISAND_RADIDE", kind::sanisand_radide, 100, 100, 18, true, true, eval::none, eval::interface, true,
     initial::when_defined, 0},
    {"HYPOPLASTICITY_RADIDE_DIV", kind::hypoplasticity_radide_div, 100, 100, 17, true, true, eval::none,
     eval::interface, true, initial::when_defined, 0},
    {"HCA_HYPOPLASTICITY_RADIDE", kind::hca_hypoplasticity_radide, 610, 610, 37, true, true, eval::none,
     eval::interface, true, initial::when_defined, 0},
    {"HCA_HYPOPLASTICITY_RADIDE_DIV", kind::hca_hypoplasticity_radide_div, 610, 0, 0, false, true, eval::none,
     eval::none, false, initial::when_defined, 0},
};

// Row i must carry kind i, because contact_law_row_of indexes the table without searching. The
// size test catches a kind added without its row: there are 12 rows, and unknown has the value 12.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(law_rows); ++i)
    if (static_cast<std::size_t>(law_rows[i].kind) != i) return false;
  return std::size(law_rows) == static_cast<std::size_t>(kind::unknown);
}
static_assert(rows_in_kind_order(), "one contact-law row per kind, in the order of the kinds");

}  // namespace

// The ghost test comes first, since a ghost node has -1 in node_labels and no entry in mdb.nodes.
// A k beyond the lists gives 0, and so does a negative one, which the cast turns into a huge
// index.
int contact_node_label(const surface_obj& surface, int k) {
  const auto i = static_cast<std::size_t>(k);
  if (i < surface.nodes.size() && surface.nodes[i].ghost != 0) return surface.nodes[i].ghost_label;
  if (i >= surface.node_labels.size() || surface.node_labels[i] < 0) return 0;
  return mdb.nodes[static_cast<std::size_t>(surface.node_labels[i])].label;
}

std::span<const contact_law_row> contact_law_rows() { return law_rows; }

// There is no range check: k must not be unknown, whose value lies one past the last row.
// contact_law_word tests for it before calling.
const contact_law_row& contact_law_row_of(contact_law_kind k) { return law_rows[static_cast<std::size_t>(k)]; }

// Case and leading blanks count in the comparison. The pointer refers to the constant table, so it
// stays valid for the whole run, also in copies of an interaction.
const contact_law_row* find_contact_law(std::string_view word) {
  word = trim_right(word);
  for (const contact_law_row& r : law_rows)
    if (r.word == word) return &r;
  return nullptr;
}

std::string_view contact_law_word(contact_law_kind k) {
  return k == kind::unknown ? std::string_view{} : contact_law_row_of(k).word;
}

// With friction set, model MC and mechanical PENALTY, law becomes the MC row and normal_law the
// PENALTY row; without friction both are the same row. A later change to the words or the friction
// flag needs another call.
void contact_interaction_resolve_laws(interaction_obj& interaction) {
  interaction.law = find_contact_law(contact_law(interaction));
  interaction.normal_law = find_contact_law(interaction.mechanical);
}

contact_discretisation_kind contact_discretisation_of(std::string_view word) {
  using d = contact_discretisation_kind;
  if (word == "ELEMENTMORTAR" || word == "NTS") return d::nts;
  if (word == "SEGMENTMORTAR") return d::sts;
  if (word == "NTN") return d::ntn;
  return d::none;
}

// Not the inverse of contact_discretisation_of: sts gives STS here, while the word read for it is
// SEGMENTMORTAR.
std::string_view contact_discretisation_word(contact_discretisation_kind kind) {
  switch (kind) {
    case contact_discretisation_kind::nts: return "NTS";
    case contact_discretisation_kind::sts: return "STS";
    case contact_discretisation_kind::ntn: return "NTN";
    case contact_discretisation_kind::none: break;
  }
  return {};
}

contact_law_kind contact_law_kind_of(const interaction_obj& interaction) {
  return interaction.law != nullptr ? interaction.law->kind : kind::unknown;
}

contact_law_kind contact_normal_law_kind_of(const interaction_obj& interaction) {
  return interaction.normal_law != nullptr ? interaction.normal_law->kind : kind::unknown;
}

// The view points into the interaction's own string, so it must not be used after that string
// changes or is destroyed.
std::string_view contact_law(const interaction_obj& interaction) {
  return trim_right(interaction.friction != 0 ? interaction.friction_model
                                              : interaction.mechanical);
}

// Names are compared exactly, without trimming; test for -1 before using the result as an index.
int contact_surface_index(const contact_obj& records, std::string_view name) {
  for (std::size_t s = 0; s < records.surfaces.size(); ++s)
    if (records.surfaces[s].name == name) return static_cast<int>(s);
  return -1;
}

int contact_interaction_index(const contact_obj& records, std::string_view name) {
  for (std::size_t i = 0; i < records.interactions.size(); ++i)
    if (records.interactions[i].name == name) return static_cast<int>(i);
  return -1;
}

int contact_surface_index(std::string_view name) { return contact_surface_index(contact, name); }

int contact_interaction_index(std::string_view name) { return contact_interaction_index(contact, name); }

bool contact_pairing_deleted(const contact_obj& records, int pairing) {
  return std::find(records.deleted_pairs.begin(), records.deleted_pairs.end(), pairing) != records.deleted_pairs.end();
}

bool contact_pairing_deleted(int pairing) { return contact_pairing_deleted(contact, pairing); }

// A surface that holds the node but is named by no pairing is passed over, and the search goes on.
// The pointers returned lead into the vectors of `contact` and become invalid when those
// reallocate.
contact_node_ref find_contact_node_of(int node) {
  for (surface_obj& surf : contact.surfaces) {
    const auto it = std::find(surf.node_labels.begin(), surf.node_labels.end(), node);
    if (it == surf.node_labels.end()) continue;
    const auto k = static_cast<std::size_t>(it - surf.node_labels.begin());
    if (k >= surf.nodes.size()) continue;
    for (const surface_pairing_obj& p : contact.pairings)
      if (std::find(p.surface_names.begin(), p.surface_names.end(), surf.name) != p.surface_names.end())
        return {&surf, &surf.nodes[k], &p};
  }
  return {};
}

// The given flags decide, not the values, so an option explicitly given as 0 stays 0.
void contact_options_apply_defaults(contact_options_obj& options) {
  if (options.clearance_given == 0) options.clearance = 0.0;
  if (options.checkdisp_given == 0) options.checkdisp = 1e-4;
  if (options.checkdist_given == 0) options.checkdist = 3.0;
}

int contact_law_nstatev(const contact_law_row* law, const library_obj& library) {
  if (law == nullptr) return -1;
  // The -1 in this law's row is a marker, not a count. A material model with 14 state variables
  // gives 15 here; a missing one gives -1, as a null row does.
  if (law->kind == kind::hypoplasticity) {
    // The law keeps the state of the material model of its own name, and one value more.
    const int i = catalogue_index(library.materials, law->word);
    return i < 0 ? -1 : library.materials[static_cast<std::size_t>(i)].nstatev + 1;
  }
  return law->nstatev;
}

int contact_law_nstatev(std::string_view law, const library_obj& library) {
  return contact_law_nstatev(find_contact_law(law), library);
}

// Index 19 fits the 100 or 610 state variables of these laws. HYPOPLASTICITY is not marked as a
// soil interface, so its interactions keep the index they had.
void contact_interaction_set_void_ratio_index(interaction_obj& interaction) {
  if (interaction.law != nullptr && interaction.law->soil_interface)
    interaction.void_ratio_index = interface_void_ratio_index;
}

// Members not assigned here, such as the ghost data, holds and stress_output, keep their earlier
// values when a node is set up again. ndim must be at least 1, since xi gets ndim - 1 entries.
contact_initial_state contact_node_setup(contact_node_obj& node, int ndim,
                                         const surface_pairing_obj& pairing,
                                         const interaction_obj& interaction,
                                         const interaction_obj* fluid_interaction, bool water,
                                         const library_obj& library) {
  const auto n = static_cast<std::size_t>(ndim);
  const auto zeros = [](std::size_t k) { return std::vector<double>(k, 0.0); };
  const contact_discretisation_kind discretisation = pairing.discretisation;

  node.xi = zeros(n - 1);
  node.gap_conv = node.gap = node.stress_conv = node.stress = node.stress_iter = zeros(n);
  node.work = node.normal = node.shear_stress = node.shear_stress_conv = node.disp_conv = node.disp_search = zeros(n);
  node.tangent = zeros(n * n);
  node.coords = zeros(n);

  // Emptied first because a repeated set-up may bring another discretisation or no water, and an
  // empty array is what marks a part as unused.
  node.perturbed.clear();
  node.perturbed_water.clear();
  if (discretisation == contact_discretisation_kind::nts || discretisation == contact_discretisation_kind::ntn) {
    node.perturbed = zeros(n * n);
    if (water) node.perturbed_water = zeros(n * n);
  }

  node.projection_failed = node.not_opposed = node.too_far = 0;
  node.penalties = zeros(20);
  node.status_conv = node.status = node.status_iter = node.state_change = 0;
  node.jacobian = 0.0;
  node.master_element = 1;
  node.segment_flag = 0;
  node.stress_change = node.multiplier = node.tangential_penalty = 0.0;

  node.adjustment = pairing.adjust != 0 ? zeros(n) : std::vector<double>{};

  const contact_law_row* law = interaction.law;
  const int nstatev = contact_law_nstatev(law, library);
  // This test must precede the sizing of statev: cast to size_t, -1 would ask for an enormous
  // array. It also covers a null law, as report_error stops the run, so law can be dereferenced
  // below.
  if (nstatev < 0) {
    if (law != nullptr && law->kind == kind::hypoplasticity)
      report_error("The contact law HYPOPLASTICITY of interaction " +
                   std::string(trim_right(interaction.name)) +
                   " needs the material model HYPOPLASTICITY in the material library.");
    report_error("Interaction " + std::string(trim_right(interaction.name)) + " was not found." +
                 " Submodule initialize_surface");
  }
  node.statev_conv = node.statev = zeros(static_cast<std::size_t>(nstatev));
  const contact_initial_state initial = law->initial;

  node.segment_nodes.clear();
  if (discretisation == contact_discretisation_kind::sts) node.segment_nodes.assign(n + 1, 0);

  node.stress_water_conv.clear();
  node.stress_water.clear();
  node.disp_water_search.clear();
  node.statev_water_conv.clear();
  node.statev_water.clear();
  if (water) {
    node.stress_water_conv = node.stress_water = node.disp_water_search = zeros(n);
    // The normal law of the fluid interaction sets the count, whatever friction it names. A
    // water_nstatev of 0 marks a law that cannot serve for water: PENALTY gives 2 values and SOFT
    // 1, while MC or an absent fluid interaction ends in the error below.
    const contact_law_row* fluid_law = fluid_interaction ? fluid_interaction->normal_law : nullptr;
    const std::size_t nwater = fluid_law != nullptr ? static_cast<std::size_t>(fluid_law->water_nstatev) : 0;
    if (nwater == 0)
      report_error("No fluid interaction was defined for interaction " +
                   std::string(trim_right(interaction.name)) +
                   ", but elements with water displacement DOF are used for the contact pair "
                   "which is assigned this interaction. Make sure to define a *FLUID "
                   "INTERACTION. Submodule initialize_surface");
    node.statev_water_conv = node.statev_water = zeros(nwater);
  }
  // The initial state is only requested, not applied: statev_conv is still all zeros at this
  // point.
  return initial;
}

}  // namespace radide
