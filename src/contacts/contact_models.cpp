#include "contacts/contact_models.h"

#include "database/element_library.h"
#include "database/material.h"

namespace radide {

void build_contact_model_library() {
  if (!lib.contact_models.empty()) return;
  struct row {
    const char* name;
    int nprops;
  };
  static constexpr row rows[] = {
      {"PENALTY", 0},          {"KRAGELSKY", 2},
      {"AUGMENTED_LAGRANGE", 0}, {"SOFT", 12},
      {"MC", 4},               {"HYPOPLASTICITY", 17},
      {"HYPOPLASTICITY_STUTZ", 17}, {"HYPOPLASTICITY_RADIDE", 17},
      {"SANISAND_RADIDE", 18}, {"HYPOPLASTICITY_RADIDE_DIV", 17},
      {"HCA_HYPOPLASTICITY_RADIDE", 37},
  };
  lib.contact_models.reserve(std::size(rows));
  for (const row& r : rows) lib.contact_models.push_back(make_catalogue_entry(r.name, "", {}, 0, r.nprops));
}

}  // namespace radide
