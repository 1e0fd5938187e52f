#include "database/contact_records.h"

#include <algorithm>
#include <string>

#include "database/element_library.h"
#include "database/model_database.h"
#include "report/report.h"

namespace radide {

contact_obj contact;

namespace {

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Position of the void ratio among the state variables of the hypoplastic, SANISAND and
// high-cycle interface laws (the 20th).
constexpr int interface_void_ratio_index = 20 - 1;

bool is_interface_law(std::string_view law) {
  return law == "HYPOPLASTICITY_RADIDE" || law == "HYPOPLASTICITY_RADIDE_DIV" ||
         law == "HYPOPLASTICITY_STUTZ" || law == "SANISAND_RADIDE" ||
         law == "HCA_HYPOPLASTICITY_RADIDE" || law == "HCA_HYPOPLASTICITY_RADIDE_DIV";
}

}  // namespace

int contact_node_label(const surface_obj& surface, int k) {
  const auto i = static_cast<std::size_t>(k);
  if (i < surface.nodes.size() && surface.nodes[i].ghost != 0) return surface.nodes[i].ghost_label;
  if (i >= surface.node_labels.size() || surface.node_labels[i] < 0) return 0;
  return mdb.nodes[static_cast<std::size_t>(surface.node_labels[i])].label;
}

std::string_view contact_law(const interaction_obj& interaction) {
  return trim_right(interaction.friction != 0 ? interaction.friction_model
                                              : interaction.mechanical);
}

int contact_surface_index(std::string_view name) {
  for (std::size_t s = 0; s < contact.surfaces.size(); ++s)
    if (contact.surfaces[s].name == name) return static_cast<int>(s);
  return -1;
}

int contact_interaction_index(std::string_view name) {
  for (std::size_t i = 0; i < contact.interactions.size(); ++i)
    if (contact.interactions[i].name == name) return static_cast<int>(i);
  return -1;
}

bool contact_pairing_deleted(int pairing) {
  return std::find(contact.deleted_pairs.begin(), contact.deleted_pairs.end(), pairing) != contact.deleted_pairs.end();
}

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

void contact_options_apply_defaults(contact_options_obj& options) {
  if (options.clearance_given == 0) options.clearance = 0.0;
  if (options.checkdisp_given == 0) options.checkdisp = 1e-4;
  if (options.checkdist_given == 0) options.checkdist = 3.0;
}

int contact_law_nstatev(std::string_view law, const library_obj& library) {
  law = trim_right(law);
  if (law == "PENALTY" || law == "AUGMENTED_LAGRANGE" || law == "KRAGELSKY" || law == "MC")
    return 2;
  if (law == "SOFT") return 1;
  if (law == "HYPOPLASTICITY") {
    const int i = catalogue_index(library.materials, "HYPOPLASTICITY");
    return i < 0 ? -1 : library.materials[static_cast<std::size_t>(i)].nstatev + 1;
  }
  if (law == "HCA_HYPOPLASTICITY_RADIDE" || law == "HCA_HYPOPLASTICITY_RADIDE_DIV") return 610;
  if (is_interface_law(law)) return 100;
  return -1;
}

void contact_interaction_set_void_ratio_index(interaction_obj& interaction) {
  if (is_interface_law(contact_law(interaction))) interaction.void_ratio_index = interface_void_ratio_index;
}

contact_initial_state contact_node_setup(contact_node_obj& node, int ndim,
                                         const surface_pairing_obj& pairing,
                                         const interaction_obj& interaction,
                                         const interaction_obj* fluid_interaction, bool water,
                                         const library_obj& library) {
  const auto n = static_cast<std::size_t>(ndim);
  const auto zeros = [](std::size_t k) { return std::vector<double>(k, 0.0); };
  const std::string_view discretisation = trim_right(pairing.discretisation);

  node.xi = zeros(n - 1);
  node.gap_conv = node.gap = node.stress_conv = node.stress = node.stress_iter = zeros(n);
  node.work = node.normal = node.shear_stress = node.shear_stress_conv = node.disp_conv = node.disp_search = zeros(n);
  node.tangent = zeros(n * n);
  node.coords = zeros(n);

  node.perturbed.clear();
  node.perturbed_water.clear();
  if (discretisation == "NTS" || discretisation == "NTN") {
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

  const std::string_view law = contact_law(interaction);
  const int nstatev = contact_law_nstatev(law, library);
  if (nstatev < 0) {
    if (law == "HYPOPLASTICITY")
      report_error("The contact law HYPOPLASTICITY of interaction " +
                   std::string(trim_right(interaction.name)) +
                   " needs the material model HYPOPLASTICITY in the material library.");
    report_error("Interaction " + std::string(trim_right(interaction.name)) + " was not found." +
                 " Submodule initialize_surface");
  }
  node.statev_conv = node.statev = zeros(static_cast<std::size_t>(nstatev));
  contact_initial_state initial = contact_initial_state::none;
  if (is_interface_law(law)) {
    initial = contact_initial_state::when_defined;
  } else if (law == "HYPOPLASTICITY") {
    initial = contact_initial_state::always;
  }

  node.segment_nodes.clear();
  if (discretisation == "STS") node.segment_nodes.assign(n + 1, 0);

  node.stress_water_conv.clear();
  node.stress_water.clear();
  node.disp_water_search.clear();
  node.statev_water_conv.clear();
  node.statev_water.clear();
  if (water) {
    node.stress_water_conv = node.stress_water = node.disp_water_search = zeros(n);
    const std::string_view fluid_law =
        fluid_interaction ? trim_right(fluid_interaction->mechanical) : std::string_view{};
    std::size_t nwater = 0;
    if (fluid_law == "KRAGELSKY" || fluid_law == "PENALTY") nwater = 2;
    if (fluid_law == "SOFT") nwater = 1;
    if (nwater == 0)
      report_error("No fluid interaction was defined for interaction " +
                   std::string(trim_right(interaction.name)) +
                   ", but elements with water displacement DOF are used for the contact pair "
                   "which is assigned this interaction. Make sure to define a *FLUID "
                   "INTERACTION. Submodule initialize_surface");
    node.statev_water_conv = node.statev_water = zeros(nwater);
  }
  return initial;
}

}  // namespace radide
