// Checks of a step's loads against the model, run once the model is complete (element types,
// node sets and the faces of surfaces known) and before the analysis starts, so that a load that
// cannot act stops the run with a message instead of being dropped at assembly.
#pragma once
#include "database/step.h"

namespace radide {

// Stops the run, naming the load, for:
//  - a face number that the element's shape does not have (element-set labels: every member of
//    the set with the record's face; surface labels: every listed face of the surface), or a
//    surface without element faces;
//  - a load kind that does not act on the element's type (shape, face placement, boundary rule,
//    pore pressure), naming the type and the load's deck line;
//  - a global load ("Di") or a compliant base boundary whose direction is outside 1 .. model dimension;
//  - a concentrated load whose component is outside 1 .. model dimension;
//  - a load that ramps over the step (RAMP, the DEFAULT amplitude) in a step of time 0.
void check_step_loads(const step_ty& step);

}  // namespace radide
