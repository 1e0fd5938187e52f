// Names other through its namespace.
#include "a/thing.h"
int use_other() { return radide::inner::other.y; }
