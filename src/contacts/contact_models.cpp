#include "contacts/contact_models.h"

#include "database/element_library.h"
#include "database/material.h"

namespace radide {

void build_contact_model_library() {
  if (!lib.contact_models.empty()) return;
  struct row {
    const char* name;
    int nstatev;  // state values per contact point
    int nprops;
  };
  static constexpr row rows[] = {
      {"PENALTY", 2, 0},
      {"KRAGELSKY", 2, 2},
      {"AUGMENTED_LAGRANGE", 2, 0},
      {"SOFT", 2, 12},
      {"MC", 2, 4},
      {"HYPOPLASTICITY", 100, 17},
      {"HYPOPLASTICITY_STUTZ", 100, 17},
      {"HYPOPLASTICITY_RADIDE", 100, 17},
      {"SANISAND_RADIDE", 100, 18},
      {"HYPOPLASTICITY_RADIDE_DIV", 100, 17},
      {"HCA_HYPOPLASTICITY_RADIDE", 610, 37},
  };
  lib.contact_models.reserve(std::size(rows));
  for (const row& r : rows) lib.contact_models.push_back(make_catalogue_entry(r.name, "", {}, r.nstatev, r.nprops));
}

}  // namespace radide
