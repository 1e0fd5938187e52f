/*
 * Builds the records that describe the models and laws a deck can name, and looks up entries and
 * state variables in them. The builder normalises the entry name and splits the comma-separated
 * lists; both lookups then trim trailing blanks, compare exactly and return -1 when nothing
 * matches. Entry names are stored in upper case, so a lower-case keyword finds no entry.
 */
#include "database/material.h"

#include <algorithm>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Catalogue name list from a comma-separated text; a blank text gives no names.
std::vector<std::string> name_list(std::string_view text) {
  // Blank text gives zero names, which keeps ncontrols at 0 for a model without optional
  // parameters.
  if (text.find_first_not_of(' ') == std::string_view::npos) return {};
  return parse_string_to_array(text, ',', 20);
}

}  // namespace

material_base_ty make_catalogue_entry(std::string_view name, std::string_view statev_names,
                                      std::vector<int> statev_positions, int nstatev, int nprops,
                                      std::string_view control_names,
                                      std::vector<double> control_defaults) {
  material_base_ty e;
  e.name = convert_to_uppercase(trim_right(name));
  e.statev_names = name_list(statev_names);
  e.statev_positions = std::move(statev_positions);
  e.control_names = name_list(control_names);
  e.control_defaults = std::move(control_defaults);
  e.nstatev = nstatev;
  e.nprops = nprops;
  e.ncontrols = static_cast<int>(e.control_names.size());
  // Names and their values are paired by index, so the lists must have equal lengths.
  if (e.statev_positions.size() != e.statev_names.size() ||
      e.control_defaults.size() != e.control_names.size())
    report_error("Catalogue entry " + e.name +
                 ": every named state variable needs a position and every optional parameter a "
                 "default.");
  return e;
}

int catalogue_index(const std::vector<material_base_ty>& catalogue, std::string_view name) {
  name = trim_right(name);
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].name == name) return static_cast<int>(i);
  return -1;
}

int statev_index(const material_base_ty& entry, std::string_view name) {
  name = trim_right(name);
  const std::size_t n = std::min(entry.statev_names.size(), entry.statev_positions.size());
  // Returns the stored position, not the place in the list: with names A, B and positions 0, 6, B
  // gives 6.
  for (std::size_t i = 0; i < n; ++i)
    if (entry.statev_names[i] == name) return entry.statev_positions[i];
  return -1;
}

}  // namespace radide
