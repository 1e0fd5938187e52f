// The contact context of the program's own records (model, steps, elements, system, contact
// records, ...) for tests that set those records up directly, with one contact work record kept
// for the whole test program.
#pragma once
#include <cstddef>

#include "contacts/contact_context.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "database/step.h"
#include "database/user_libraries.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "tools/timer.h"

namespace radide::test {

// The contact work record of the test program (its discretisations, segments, convergence
// bookkeeping); a test that replaces a discretisation puts the program's back when it ends.
inline contact_work_obj& contact_work() {
  static contact_work_obj work;
  return work;
}

// The context of step `kstep` (from 1); an empty step when the step list is shorter.
inline contact_context contact_ctx(int kstep = 1) {
  static const step_ty no_step{};
  const bool stepped = kstep >= 1 && static_cast<std::size_t>(kstep) <= cdb.steps.size();
  const step_ty& step = stepped ? cdb.steps[static_cast<std::size_t>(kstep - 1)] : no_step;
  return contact_context{mdb,     cdb,  step,   element, soe,            lib, user_::user, convergence,
                         timer,   report, contact, contact_work(), settings.ncpus > 0 ? settings.ncpus : 1};
}

}  // namespace radide::test
