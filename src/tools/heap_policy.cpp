#include "tools/heap_policy.h"

#include <malloc.h>

#include <climits>

namespace radide {

void keep_freed_memory() {
  // Every block below 2 GB from the heap, and the free top of the heap kept.
  mallopt(M_MMAP_THRESHOLD, INT_MAX);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

}  // namespace radide
