// Searches, sets, sorts and small containers over one-dimensional arrays.
//
// Positions are counted from 1 within the array as passed, and 0 means "not found"; the
// all-positions searches and the integer intersection return {0} when nothing matches, never
// an empty list. Texts compare equal when equal after the shorter is extended with blanks
// (trailing blanks never matter; case and leading blanks do). All routines are reentrant.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

// First position of `value` in `array`; 0 if none.
int findlocation_character(std::string_view value, std::span<const std::string> array);
int findlocation_integer(std::int32_t value, std::span<const std::int32_t> array);
// Among the elements with |array(i) - value| < 1e-5, the position of the smallest one (the
// first on ties); 0 if none. Not the nearest element.
int findlocation_real(double value, std::span<const double> array);

// Every matching position in ascending order; {0} when nothing matches.
std::vector<int> find_all_locations_character(std::string_view value, std::span<const std::string> array);
std::vector<int> find_all_locations_integer(std::int32_t value, std::span<const std::int32_t> array);
std::vector<int> find_all_locations_real(double value, std::span<const double> array);  // exact

// The non-zero values of `a` that occur in `b`, in the order of `a` (repeats kept); {0} when
// there are none.
std::vector<std::int32_t> intersection_integer(std::span<const std::int32_t> a, std::span<const std::int32_t> b);
// Size of `a`: a(i) where some b(j) lies within 1e-5 of a(i), 0.0 elsewhere.
std::vector<double> intersection_real(std::span<const double> a, std::span<const double> b);

// Sorts `array` ascending in place (stable merge sort) and returns its distinct values.
std::vector<std::int32_t> sort_unique_ascending(std::span<std::int32_t> array);

// indices[0..n-1] receives the positions (from 1) that sort `array` ascending (selection sort;
// [2, 2, 1] gives [3, 2, 1]). `array` is unchanged; `indices` needs at least n elements.
// Allocates nothing, so it may run inside parallel loops.
void sort_ascending_indices_integer(std::span<int> indices, std::span<const std::int32_t> array);
// The same for reals; NaN entries are passed over while a number remains.
void sort_ascending_indices_real(std::span<int> indices, std::span<const double> array);

// Appends `increment` zeros (the increment must not be negative).
void increase_array_size_1d_i8(std::vector<std::int64_t>& array, std::int64_t increment);
void increase_array_size_1d_i4(std::vector<std::int32_t>& array, std::int32_t increment);
void increase_array_size_1d_r8(std::vector<double>& array, std::int32_t increment);
void increase_array_size_1d_r4(std::vector<float>& array, std::int32_t increment);

// The characters ahead of the first NUL.
std::string c_to_f_string(const char* characters);

// Singly linked list of integers. The list owns its nodes; it can be moved, not copied.
struct node_int_ty {
  std::int32_t value = 0;
  std::unique_ptr<node_int_ty> next;
};

struct intlinkedlist_ty {
  int count = 0;
  std::unique_ptr<node_int_ty> head;
  node_int_ty* tail = nullptr;

  intlinkedlist_ty() = default;
  intlinkedlist_ty(const intlinkedlist_ty&) = delete;
  intlinkedlist_ty& operator=(const intlinkedlist_ty&) = delete;
  intlinkedlist_ty(intlinkedlist_ty&& other) noexcept;
  intlinkedlist_ty& operator=(intlinkedlist_ty&& other) noexcept;
  ~intlinkedlist_ty();
};

void append_node_int(intlinkedlist_ty& list, std::int32_t value);
// Frees every node; the list is empty and can be appended to again.
void destruct_linked_list_int(intlinkedlist_ty& list);
// `out` receives the values from head to tail (previous content released).
void linked_list_to_array_int(std::vector<std::int32_t>& out, const intlinkedlist_ty& list);
bool list_is_active_int(const intlinkedlist_ty& list);

}  // namespace radide
