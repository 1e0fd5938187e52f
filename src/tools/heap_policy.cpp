#include "tools/heap_policy.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "report/out_of_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace radide {

namespace {
// Whether operator new takes large blocks through allocate_block (set with the heap policy).
bool large_blocks_advised = false;

// The record blocks of the run, kept to its end; operator delete looks a pointer up among them.
struct address_range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};
constexpr std::size_t max_record_blocks = 64;
std::array<address_range, max_record_blocks> record_blocks{};
std::atomic<std::size_t> n_record_blocks{0};
std::mutex record_block_mutex;

// The part of a record block the calling thread's operator new takes from; empty when none.
thread_local std::byte* slice_next = nullptr;
thread_local std::byte* slice_end = nullptr;

// A piece of the calling thread's slice, or nullptr when there is no slice or it is used up.
void* take_from_slice(std::size_t bytes) {
  if (slice_next == nullptr) return nullptr;
  const std::size_t piece = record_piece_size(bytes > 0 ? bytes : 1);
  if (piece > static_cast<std::size_t>(slice_end - slice_next)) return nullptr;
  void* p = slice_next;
  slice_next += piece;
  return p;
}
}  // namespace

bool in_record_block(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const std::size_t n = n_record_blocks.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    if (a >= record_blocks[i].begin && a < record_blocks[i].end) return true;
  return false;
}

std::byte* reserve_record_block(std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(record_block_mutex);
  const std::size_t n = n_record_blocks.load(std::memory_order_relaxed);
  if (bytes == 0 || n >= max_record_blocks) return nullptr;
  auto* block = static_cast<std::byte*>(allocate_block(bytes));
  if (block == nullptr) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  record_blocks[n] = address_range{begin, begin + bytes};
  n_record_blocks.store(n + 1, std::memory_order_release);
  return block;
}

record_slice::record_slice(std::byte* begin, std::byte* end) noexcept {
  slice_next = begin;
  slice_end = begin != nullptr ? end : nullptr;
}

record_slice::~record_slice() {
  slice_next = nullptr;
  slice_end = nullptr;
}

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

void refused_block(std::size_t bytes) {
  const std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) throw std::bad_alloc();
  note_refused_allocation(bytes);
  handler();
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

// The global allocation functions: the pieces of an open record slice first, then large blocks
// through allocate_block once the heap policy is set, everything else from std::malloc; every
// block outside the record blocks is released by std::free. The array and nothrow forms are
// replaced alike, so that every form of new pairs with every form of delete (a library or a
// sanitizer that supplies only some of them would otherwise free a block it did not allocate).
// A refused block goes to the new-handler (the run's out-of-memory stop), as the language has it.
void* operator new(std::size_t bytes) {
  if (void* piece = radide::take_from_slice(bytes)) return piece;
  for (;;) {
    void* p = radide::large_blocks_advised ? radide::allocate_block(bytes) : std::malloc(bytes > 0 ? bytes : 1);
    if (p != nullptr) return p;
    radide::refused_block(bytes);
  }
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
void operator delete(void* p) noexcept {
  if (!radide::in_record_block(p)) std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
