// Allocator of large work arrays that every user fills completely before reading them.
//
// Growing such an array leaves its new elements uninitialised (no pass over memory that the
// caller overwrites anyway), and the whole huge pages of blocks of 2 MiB and more are offered to
// the kernel for huge pages (allocate_block), so that the first touch of a large array costs a
// few page faults instead of one per 4 KiB.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "tools/heap_policy.h"

namespace radide {

template <class T>
struct large_array_allocator {
  using value_type = T;
  large_array_allocator() noexcept = default;
  template <class U>
  large_array_allocator(const large_array_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    for (;;) {
      void* p = allocate_block(n * sizeof(T));
      if (p != nullptr) return static_cast<T*>(p);
      refused_block(n * sizeof(T));
    }
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  // Default-initialisation where a value is not given: indeterminate for arithmetic types.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new(static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  friend bool operator==(const large_array_allocator&, const large_array_allocator<U>&) noexcept {
    return true;
  }
};

// A large array whose growth leaves new elements unset (see large_array_allocator).
template <class T>
using large_array = std::vector<T, large_array_allocator<T>>;

}  // namespace radide
