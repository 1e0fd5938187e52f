// Names thing: a use after a keyword, and a product with it.
#include "a/thing.h"
namespace radide {
int use() { return 2 * thing.x; }
}  // namespace radide
