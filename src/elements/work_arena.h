// Work arrays of one element evaluation: views into a buffer of the evaluating thread that grows
// to the largest element once and is reused afterwards (no allocation in the element loop once
// every thread has seen its largest element). One arena per thread is live at a time.
#pragma once
#include <cstddef>
#include <span>

namespace radide {

enum class arena_start : unsigned char { zeroed, as_left };

class work_arena {
 public:
  // Room for `doubles` and `ints` values, set to zero unless `start` is as_left (the caller then
  // clears what it reads before writing).
  explicit work_arena(std::size_t doubles, std::size_t ints = 0, arena_start start = arena_start::zeroed);
  std::span<double> take(std::size_t n);
  std::span<int> take_int(std::size_t n);

 private:
  std::span<double> rest_;
  std::span<int> rest_int_;
};

}  // namespace radide
