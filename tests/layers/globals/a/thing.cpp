/*
 * Supplies storage for two declared objects, plus a function reading one.
 */
#include "a/thing.h"
namespace radide {
thing_obj thing;
// Stays externally linked only through the header's extern declaration.
const thing_obj fixed{};
int count_things(int n) { return n + fixed.x; }
}  // namespace radide
