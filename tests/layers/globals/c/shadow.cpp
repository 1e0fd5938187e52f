// A parameter that hides thing, and a use of the global other through its namespace.
#include "a/thing.h"
namespace radide {
int twice(int thing) { return 2 * thing + inner::other.y; }
}  // namespace radide
