/*
 * Fills three separate catalogues in `lib` from fixed tables of law names and parameter counts.
 * Each builder passes its own table to fill, which appends an entry and its shortened name
 * together, so position i means the same law in both lists.
 */
#include "materials/hydraulic_catalogues.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "database/element_library.h"
#include "database/material.h"
#include "report/report.h"

namespace radide {

namespace {

using row = std::pair<const char*, int>;  // name, parameter count

void fill(std::vector<material_base_ty>& catalogue, std::vector<std::string>& names, std::size_t cut,
          std::initializer_list<row> rows, const char* what) {
  // Leftovers in either list stop the run, since appending to them would duplicate laws or shift
  // the two lists against each other.
  if (!catalogue.empty() || !names.empty()) report_error(std::string("The ") + what + " library has already been built.");
  catalogue.reserve(rows.size());
  names.reserve(rows.size());
  for (const auto& [name, nprops] : rows) {
    catalogue.push_back(make_catalogue_entry(name, "", {}, 0, nprops));
    // With cut = 10, VANGENUCHTEN is listed as VANGENUCHT, so a search in this list needs a key
    // cut to the same length.
    names.push_back(catalogue.back().name.substr(0, cut));
  }
}

}  // namespace

void build_bishop_effective_stress_library() {
  fill(lib.bishop, lib.bishop_names, 15, {{"SATURATION", 0}, {"CRUDE-SWITCH", 0}, {"LU-LIKOS", 2}},
       "bishop effective stress");
}

void build_lib_soil_water_retention_curves() {
  // A law added here must differ from the others within its first 10 characters to stay distinct
  // in the name list.
  fill(lib.swrc, lib.swrc_names, 10,
       {{"VANGENUCHTEN", 2}, {"BROOKS_COREY", 2}, {"KARLSRUHE-MODEL", 7}, {"FREDLUND-XING", 5}, {"EXPONENTIAL", 1}},
       "soil-water retention curve");
}

void build_lib_relative_permeability() {
  fill(lib.relative_permeability, lib.relative_permeability_names, 10,
       {{"NGUYEN", 3}, {"VANGENUCHTEN", 3}, {"BROOKS_COREY", 3}, {"LOGISTIC-FIT", 4}}, "relative permeability");
}

void build_hydraulic_libraries() {
  build_bishop_effective_stress_library();
  build_lib_soil_water_retention_curves();
  build_lib_relative_permeability();
}

}  // namespace radide
