/*
 * Fills the library's contact catalogue from the law table, taking the rows flagged as friction
 * models and skipping the work when entries already exist.
 */
#include "contacts/contact_models.h"

#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/material.h"

namespace radide {

void build_contact_model_library(library_obj& library) {
  if (!library.contact_models.empty()) return;
  for (const contact_law_row& r : contact_law_rows())
    if (r.friction_model)
      library.contact_models.push_back(
          make_catalogue_entry(r.word, "", {}, r.catalogue_nstatev, r.nprops));
}

}  // namespace radide
