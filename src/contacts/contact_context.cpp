/*
 * Builds the context of the contact code for one step from the program's global records.
 */
#include "contacts/contact_context.h"

#include <cstddef>

#include "contacts/contact_convergence.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "database/step.h"

namespace radide {

// kstep counts from 1: kstep 1 selects cdb.steps[0], and 0 is not valid.
contact_context contact_run_context(int kstep) {
  return contact_context{mdb, cdb.steps[static_cast<std::size_t>(kstep - 1)], contact, contact_convergence,
                         settings.ncpus};
}

}  // namespace radide
