// Why an increment was cut back: the first cause noted (by a material model, an element or a
// contact law) since it was last taken, so that the message of the cutback and the stop at the
// minimum increment name it.
#pragma once
#include <string>
#include <string_view>

namespace radide {

// Notes `cause` unless a cause is already waiting. Safe from parallel loops (the first wins).
void note_cutback_cause(std::string_view cause);
// Whether a cause is waiting.
bool cutback_cause_noted();
// The waiting cause (empty when none), cleared.
std::string take_cutback_cause();

}  // namespace radide
