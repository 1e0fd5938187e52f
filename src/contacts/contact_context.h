// What the contact code of one evaluation works on, passed in rather than reached for: the model
// read-only, the step, the contact records it may write, the contact-convergence bookkeeping and
// the thread count.
#pragma once

namespace radide {

struct model_database;
struct step_ty;
struct contact_obj;
struct contact_convergence_obj;

struct contact_context {
  const model_database& model;
  const step_ty& step;
  contact_obj& records;
  contact_convergence_obj& convergence;
  int threads = 1;
};

// The context of the run's own records for step `kstep` (from 1).
contact_context contact_run_context(int kstep);

}  // namespace radide
