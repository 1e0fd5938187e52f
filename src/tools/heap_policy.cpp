#include "tools/heap_policy.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace radide {

namespace {
// Whether operator new takes large blocks through allocate_block (set with the heap policy).
bool large_blocks_advised = false;
}  // namespace

void keep_freed_memory() {
  // Every block below 2 GB from the heap, and the free top of the heap kept.
  mallopt(M_MMAP_THRESHOLD, INT_MAX);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // The program's large arrays (system matrix, pattern, element and point records) on huge pages.
  large_blocks_advised = true;
}

void* allocate_block(std::size_t bytes) {
  void* p = std::malloc(bytes > 0 ? bytes : 1);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The whole huge pages inside the block: no memory added for alignment or rounding. The advice
  // stays with the pages when the block is freed and its memory reused.
  if (p != nullptr && bytes >= huge_page_bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    const std::uintptr_t last = (start + bytes) / huge_page_bytes * huge_page_bytes;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  return p;
}

void* reallocate_block(void* block, std::size_t bytes) {
  if (block == nullptr) return allocate_block(bytes);
  const std::size_t old_bytes = malloc_usable_size(block);
  if (bytes < huge_page_bytes || bytes <= old_bytes) return std::realloc(block, bytes);
  void* p = allocate_block(bytes);
  if (p == nullptr) return nullptr;  // the old block stays, as with std::realloc
  std::memcpy(p, block, std::min(old_bytes, bytes));
  std::free(block);
  return p;
}

}  // namespace radide

// The global allocation functions: large blocks through allocate_block once the heap policy is
// set, everything else from std::malloc; every block is released by std::free (the array and
// nothrow forms of the standard library call these).
void* operator new(std::size_t bytes) {
  void* p = radide::large_blocks_advised ? radide::allocate_block(bytes) : std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
