/*
 * Hands out consecutive, non-overlapping slices of two per-thread buffers, which outlive the
 * arena.
 */
#include "elements/work_arena.h"

#include <algorithm>
#include <vector>

namespace radide {

work_arena::work_arena(std::size_t doubles, std::size_t ints, arena_start start) {
  thread_local std::vector<double> buffer;
  thread_local std::vector<int> ibuffer;
  // Growing can move the storage, leaving spans of an earlier arena on this thread dangling.
  if (buffer.size() < doubles) buffer.resize(doubles);
  if (ibuffer.size() < ints) ibuffer.resize(ints);
  if (start == arena_start::zeroed) {
    std::fill_n(buffer.begin(), doubles, 0.0);
    std::fill_n(ibuffer.begin(), ints, 0);
  }
  rest_ = std::span<double>(buffer).first(doubles);
  rest_int_ = std::span<int>(ibuffer).first(ints);
}

std::span<double> work_arena::take(std::size_t n) {
  // Precondition: n is at most what remains. With 10 doubles, take(4) returns entries 0 to 3 and
  // leaves 6.
  auto s = rest_.first(n);
  rest_ = rest_.subspan(n);
  return s;
}

std::span<int> work_arena::take_int(std::size_t n) {
  // Ints draw on their own total, under the same precondition.
  auto s = rest_int_.first(n);
  rest_int_ = rest_int_.subspan(n);
  return s;
}

}  // namespace radide
