// Automatic time incrementation of a step.
#pragma once
#include <functional>
#include <string>

namespace radide {

struct time_ty;

// Chooses the size of the coming increment in the step's time record from the flags of the
// last convergence check: after a cutback the increment is halved (never below dt_min; the run
// stops when it would be); otherwise explicit steps take the scaled critical increment and
// implicit steps grow by 1.25 (raise_dt, at most dt_max) or shrink by 0.75 (lower_dt, at
// least dt_min), or by the MAX-DPW factor when that criterion is active, and the increment is
// clipped at the end of the step. `explicit_step` is the step's explicit-dynamic flag.
// `stop_note`, when given, returns a text added to the stop message (what the increments
// before the stop say about the model; empty for nothing).
void estimate_current_dt(time_ty& time, int explicit_step, const std::function<std::string()>& stop_note = {});

}  // namespace radide
