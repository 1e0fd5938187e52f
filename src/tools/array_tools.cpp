/*
 * Helpers for arrays, text and a singly linked list of integers. Searches return 1-based positions
 * with 0 for no match, and the index sorts produce 1-based positions too. The integer and real
 * variants mostly forward to shared templates in the unnamed namespace, passing in the comparison
 * or the test for sortable values. List nodes are owned through the chain that starts at the head,
 * while the tail is a plain pointer kept for constant-time appends, so head, tail and count must
 * change together.
 */
#include "tools/array_tools.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// An absolute bound, not scaled by the values compared, and exclusive. The single search and the
// intersection of reals use it; find_all_locations_real compares exactly.
constexpr double real_tolerance = 1e-5;

// Equal after the shorter text is extended with blanks.
bool text_equal(std::string_view a, std::string_view b) {
  return trim_right(a) == trim_right(b);
}

// The result is never empty: no match gives the single entry 0, so a caller must test the first
// entry, not the size.
template <class T, class Eq>
std::vector<int> all_locations(const T& value, std::span<const T> array, Eq eq) {
  std::vector<int> pos;
  for (std::size_t i = 0; i < array.size(); ++i)
    if (eq(array[i], value)) pos.push_back(static_cast<int>(i + 1));
  if (pos.empty()) pos.push_back(0);
  return pos;
}

// Top-down merge sort of the half-open range [lo, hi) from src into dst; both hold the same
// values on entry. Equal values come from the left run first (stable).
void merge_sort(std::span<std::int32_t> src, std::size_t lo, std::size_t hi, std::span<std::int32_t> dst) {
  // A run of one value needs no copy, because dst already holds it.
  if (hi - lo <= 1) return;
  const std::size_t mid = (lo + hi) / 2;
  // The roles of the buffers swap at each level: the halves are sorted into src, then merged back
  // into dst. This avoids a copy per level but relies on both buffers starting out equal.
  merge_sort(dst, lo, mid, src);
  merge_sort(dst, mid, hi, src);
  std::size_t i = lo, j = mid;
  for (std::size_t k = lo; k < hi; ++k) {
    // Taking from the left run on <= is what keeps the sort stable.
    if (i < mid && (j >= hi || src[i] <= src[j]))
      dst[k] = src[i++];
    else
      dst[k] = src[j++];
  }
}

// Selection sort of the positions: swapping positions only keeps array[indices[j]] equal to
// the work copy of a plain selection sort, so no copy of the values is needed. Values that are
// not `ordered` (NaN) are passed over; when only such values remain nothing is exchanged.
template <class T, class Ordered>
void selection_sort_indices(std::span<int> indices, std::span<const T> array, Ordered ordered) {
  const std::size_t n = array.size();
  for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<int>(i + 1);
  // indices must have room for array.size() entries; they are 1-based, hence the -1 here.
  auto value = [&](std::size_t k) { return array[static_cast<std::size_t>(indices[k] - 1)]; };
  for (std::size_t j = 0; j + 1 < n; ++j) {
    // k == n means that no sortable value has been found yet.
    std::size_t k = n;
    for (std::size_t m = j; m < n; ++m)
      if (ordered(value(m)) && (k == n || value(m) < value(k))) k = m;
    // The exchange is not stable: for {2, 2, 1} the first pass swaps positions 1 and 3, giving 3,
    // 2, 1, so the equal values end up in reverse order.
    if (k != n && k != j) std::swap(indices[j], indices[k]);
  }
}

template <class T, class N>
void grow(std::vector<T>& array, N increment) {
  // Tested before the cast below, which would turn a negative increment into a huge unsigned size.
  // Existing values are kept and the new ones are zero.
  if (increment < 0) report_error("A negative size increment was requested for an array");
  array.resize(array.size() + static_cast<std::size_t>(increment), T{});
}

}  // namespace

int findlocation_character(std::string_view value, std::span<const std::string> array) {
  for (std::size_t i = 0; i < array.size(); ++i)
    if (text_equal(array[i], value)) return static_cast<int>(i + 1);
  return 0;
}

int findlocation_integer(std::int32_t value, std::span<const std::int32_t> array) {
  for (std::size_t i = 0; i < array.size(); ++i)
    if (array[i] == value) return static_cast<int>(i + 1);
  return 0;
}

int findlocation_real(double value, std::span<const double> array) {
  int best = 0;
  double best_d = 0.0;
  for (std::size_t i = 0; i < array.size(); ++i) {
    // The difference keeps its sign, so among the entries within tolerance the smallest value is
    // chosen: for 1.0 in {1.000002, 0.999995} the differences are 2e-6 and -5e-6, and the result
    // is 2. Equal entries give the first position.
    const double d = array[i] - value;
    if (std::abs(d) < real_tolerance && (best == 0 || d < best_d)) {
      best = static_cast<int>(i + 1);
      best_d = d;
    }
  }
  return best;
}

std::vector<int> find_all_locations_character(std::string_view value, std::span<const std::string> array) {
  std::vector<int> pos;
  for (std::size_t i = 0; i < array.size(); ++i)
    if (text_equal(array[i], value)) pos.push_back(static_cast<int>(i + 1));
  if (pos.empty()) pos.push_back(0);
  return pos;
}

std::vector<int> find_all_locations_integer(std::int32_t value, std::span<const std::int32_t> array) {
  return all_locations(value, array, [](std::int32_t a, std::int32_t b) { return a == b; });
}

std::vector<int> find_all_locations_real(double value, std::span<const double> array) {
  return all_locations(value, array, [](double a, double b) { return a == b; });
}

// Keeps the order and the repeats of a. Zeros are skipped because a lone 0 stands for an empty
// intersection: {4, 0, 4, 7} with {4, 0} gives {4, 4}.
std::vector<std::int32_t> intersection_integer(std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
  std::vector<std::int32_t> out;
  for (std::int32_t v : a)
    if (v != 0 && findlocation_integer(v, b) != 0) out.push_back(v);
  if (out.empty()) out.push_back(0);
  return out;
}

// Unlike the integer version, the result keeps the length of a: an entry without a partner in b
// becomes 0.0 in its place, and a match stores the value from a, not the one from b.
std::vector<double> intersection_real(std::span<const double> a, std::span<const double> b) {
  std::vector<double> out(a.size(), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (double bj : b)
      if (std::abs(bj - a[i]) < real_tolerance) {
        out[i] = a[i];
        break;
      }
  return out;
}

// Has two results: the argument itself is left sorted with its duplicates, and the distinct values
// are returned. {3, 1, 3} becomes {1, 3, 3} and {1, 3} is returned.
std::vector<std::int32_t> sort_unique_ascending(std::span<std::int32_t> array) {
  std::vector<std::int32_t> work(array.begin(), array.end());
  // work is a copy of array, which meets the merge sort's need for two equal buffers; its contents
  // are scratch afterwards and it is reused for the result.
  merge_sort(work, 0, array.size(), array);
  work.clear();
  for (std::size_t i = 0; i < array.size(); ++i)
    if (i == 0 || array[i] != array[i - 1]) work.push_back(array[i]);
  work.shrink_to_fit();
  return work;
}

void sort_ascending_indices_integer(std::span<int> indices, std::span<const std::int32_t> array) {
  selection_sort_indices(indices, array, [](std::int32_t) { return true; });
}

void sort_ascending_indices_real(std::span<int> indices, std::span<const double> array) {
  // Every comparison with NaN is false, so a NaN taken as the running minimum could never be
  // replaced; excluding them leaves them behind all the numbers.
  selection_sort_indices(indices, array, [](double v) { return !std::isnan(v); });
}

void increase_array_size_1d_i8(std::vector<std::int64_t>& array, std::int64_t increment) {
  // Bounds the total size in bytes, not just the increment. The subtraction leaves the number of
  // elements that can still be added, and the unsigned cast is reached only for positive
  // increments; negative ones go on to the check in grow.
  if (increment > 0 &&
      static_cast<std::uint64_t>(increment) >
          std::numeric_limits<std::int64_t>::max() / sizeof(std::int64_t) - array.size())
    report_error("Integer overflow when calculating the amount of memory to allocate");
  grow(array, increment);
}

void increase_array_size_1d_i4(std::vector<std::int32_t>& array, std::int32_t increment) { grow(array, increment); }

void increase_array_size_1d_r8(std::vector<double>& array, std::int32_t increment) { grow(array, increment); }

void increase_array_size_1d_r4(std::vector<float>& array, std::int32_t increment) { grow(array, increment); }

// Copies up to the first null character, so the argument must be a non-null, terminated string.
std::string c_to_f_string(const char* characters) { return std::string(characters, std::strlen(characters)); }

intlinkedlist_ty::intlinkedlist_ty(intlinkedlist_ty&& other) noexcept
    : count(other.count), head(std::move(other.head)), tail(other.tail) {
  // Moving the head already empties the source's chain; count and tail are plain values and must
  // be reset by hand, or the source would keep a pointer into nodes it no longer owns.
  other.count = 0;
  other.tail = nullptr;
}

intlinkedlist_ty& intlinkedlist_ty::operator=(intlinkedlist_ty&& other) noexcept {
  if (this != &other) {
    // The old nodes are released first, through the loop that avoids deep recursion; assigning to
    // head directly would destroy the old chain recursively.
    destruct_linked_list_int(*this);
    count = other.count;
    head = std::move(other.head);
    tail = other.tail;
    other.count = 0;
    other.tail = nullptr;
  }
  return *this;
}

intlinkedlist_ty::~intlinkedlist_ty() { destruct_linked_list_int(*this); }

void append_node_int(intlinkedlist_ty& list, std::int32_t value) {
  auto node = std::make_unique<node_int_ty>();
  node->value = value;
  // The raw pointer is taken before the move, which leaves node null.
  node_int_ty* raw = node.get();
  if (list.head)
    list.tail->next = std::move(node);
  else
    list.head = std::move(node);
  list.tail = raw;
  ++list.count;
}

void destruct_linked_list_int(intlinkedlist_ty& list) {
  // Unlink node by node: a recursive release of a long chain could exhaust the stack.
  std::unique_ptr<node_int_ty> node = std::move(list.head);
  while (node) node = std::move(node->next);
  // Resetting both leaves a valid empty list that can be appended to again.
  list.tail = nullptr;
  list.count = 0;
}

// Replaces what out held. The count only sizes the reservation; the walk itself ends at the null
// link.
void linked_list_to_array_int(std::vector<std::int32_t>& out, const intlinkedlist_ty& list) {
  out.clear();
  out.reserve(static_cast<std::size_t>(list.count));
  for (const node_int_ty* n = list.head.get(); n; n = n->next.get()) out.push_back(n->value);
}

bool list_is_active_int(const intlinkedlist_ty& list) { return list.count > 0; }

}  // namespace radide
