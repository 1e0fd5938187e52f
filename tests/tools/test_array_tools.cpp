/*
 * Pins down the conventions of the array helpers on small literal inputs, from searches,
 * intersections and sorts to array growth, text conversion and an integer list. Positions count
 * from one, which leaves 0 free to mean "not found", and several result arrays carry that same 0
 * as a marker. Real searches and intersections accept a tolerance, while the search for all
 * locations compares exactly. Some helpers change their argument in place, so the tests check the
 * argument as well as the returned value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/array_tools.h"

using namespace radide;
using ivec = std::vector<std::int32_t>;
using dvec = std::vector<double>;

TEST(ArrayTools, SearchesCountFromOneAndGiveZeroWhenNotFound) {
  EXPECT_EQ(findlocation_integer(7, ivec{3, 7, 7}), 2);
  EXPECT_EQ(findlocation_integer(4, ivec{3, 7}), 0);
  EXPECT_EQ(findlocation_integer(4, ivec{}), 0);

  const std::vector<std::string> dofs = {"PW  ", "U1  "};
  EXPECT_EQ(findlocation_character("U1", dofs), 2);  // trailing blanks never matter
  EXPECT_EQ(findlocation_character("U1      ", dofs), 2);
  EXPECT_EQ(findlocation_character("u1", dofs), 0);  // case does
  EXPECT_EQ(findlocation_character(" U1", dofs), 0);  // and leading blanks do
  EXPECT_EQ(findlocation_character("U", dofs), 0);
  // With trailing blanks ignored, an all-blank element equals the empty word, hence position 2.
  EXPECT_EQ(findlocation_character("", std::vector<std::string>{"A", "   "}), 2);
  EXPECT_EQ(findlocation_character("A", std::vector<std::string>{}), 0);

  // The smallest element inside the band wins, not the nearest one.
  EXPECT_EQ(findlocation_real(1.0, dvec{1.0 + 1e-6, 1.0 - 4e-6}), 2);
  // A distance of 2e-5 is outside the band, while 4e-6 above was inside.
  EXPECT_EQ(findlocation_real(1.0, dvec{1.0 + 2e-5}), 0);
  // Between equal candidates the first position is returned.
  EXPECT_EQ(findlocation_real(1.0, dvec{1.0, 1.0}), 1);
  EXPECT_EQ(findlocation_real(1.0, dvec{std::nan(""), 1.0}), 2);
  EXPECT_EQ(findlocation_real(1.0, dvec{}), 0);
}

// A result of size one does not prove a match: callers must look at whether its element is 0.
TEST(ArrayTools, AllLocationsGiveTheOneElementZeroWhenNothingMatches) {
  EXPECT_EQ(find_all_locations_integer(7, ivec{7, 3, 7}), (std::vector<int>{1, 3}));
  EXPECT_EQ(find_all_locations_integer(5, ivec{7, 3}), (std::vector<int>{0}));
  EXPECT_EQ(find_all_locations_integer(5, ivec{}), (std::vector<int>{0}));
  EXPECT_EQ(find_all_locations_character("AB", std::vector<std::string>{"AB ", "A", "AB"}), (std::vector<int>{1, 3}));
  EXPECT_EQ(find_all_locations_character("X", std::vector<std::string>{"A"}), (std::vector<int>{0}));
  // Exact comparison, no tolerance; NaN matches nothing.
  EXPECT_EQ(find_all_locations_real(2.0, dvec{2.0, 2.0 + 1e-9, 2.0}), (std::vector<int>{1, 3}));
  EXPECT_EQ(find_all_locations_real(std::nan(""), dvec{std::nan("")}), (std::vector<int>{0}));
}

TEST(ArrayTools, Intersections) {
  struct {
    ivec a, b, want;
  } cases[] = {
      {{3, 0, 5, 3}, {0, 3}, {3, 3}},
      {{1, 2}, {4}, {0}},
      {{0}, {0}, {0}},
      {{}, {1}, {0}},
      {{4, 1, 2}, {2, 4}, {4, 2}},
  };
  // The result follows the order and repeats of the first array. A 0 common to both is dropped, so
  // {3, 0, 5, 3} with {0, 3} gives {3, 3}, and {0} stands for an empty intersection.
  for (auto& c : cases) EXPECT_EQ(intersection_integer(c.a, c.b), c.want);

  // The real variant keeps the length of the first array: 1.0 has no partner and becomes 0.0,
  // while 2.0 matches within the tolerance and keeps its own value, not 2.000001.
  EXPECT_EQ(intersection_real(dvec{1.0, 2.0}, dvec{2.0 + 1e-6}), (dvec{0.0, 2.0}));
  EXPECT_EQ(intersection_real(dvec{}, dvec{1.0}), dvec{});
}

TEST(ArrayTools, SortUniqueLeavesTheInputSorted) {
  struct {
    ivec in, unique, sorted;
  } cases[] = {
      {{5, 3, 5, 1}, {1, 3, 5}, {1, 3, 5, 5}},
      {{4}, {4}, {4}},
      {{}, {}, {}},
      {{9, -2, 9, 9, 0, -2, 7, 1, 3, 3, 8}, {-2, 0, 1, 3, 7, 8, 9}, {-2, -2, 0, 1, 3, 3, 7, 8, 9, 9, 9}},
  };
  for (auto& c : cases) {
    // The call sorts its argument, so each case works on a copy. Repeats vanish only from the
    // returned array.
    ivec a = c.in;
    EXPECT_EQ(sort_unique_ascending(a), c.unique);
    EXPECT_EQ(a, c.sorted);
  }
}

TEST(ArrayTools, SortIndicesBySelection) {
  struct {
    ivec in;
    std::vector<int> want;
  } cases[] = {
      {{30, 10, 20}, {2, 3, 1}},
      {{2, 2, 1}, {3, 2, 1}},  // selection sort: equal values do not keep their order
      {{5}, {1}},
      {{}, {}},
  };
  for (auto& c : cases) {
    // The extra last element is a guard: a write past the n indices would overwrite the -7.
    std::vector<int> idx(c.in.size() + 1, -7);  // room beyond n stays untouched
    sort_ascending_indices_integer(idx, c.in);
    EXPECT_EQ(std::vector<int>(idx.begin(), idx.end() - 1), c.want);
    EXPECT_EQ(idx.back(), -7);
  }

  std::vector<int> idx(3);
  sort_ascending_indices_real(idx, dvec{0.5, -1.0, 0.25});
  EXPECT_EQ(idx, (std::vector<int>{2, 3, 1}));
  // NaN entries are passed over while a number remains, then stay where they are.
  const double nan = std::nan("");
  idx.assign(4, 0);
  sort_ascending_indices_real(idx, dvec{nan, 3.0, nan, 1.0});
  // 1.0 at position 4 swaps with position 1, giving 4, 2, 3, 1; 3.0 is already second, and the two
  // NaN indices left are not reordered.
  EXPECT_EQ(idx, (std::vector<int>{4, 2, 3, 1}));
}

TEST(ArrayTools, GrowingKeepsContentAndAppendsZeros) {
  ivec a = {7, 8};
  // The second argument is the number of elements to add, not the new size: 2 + 3 = 5.
  increase_array_size_1d_i4(a, 3);
  EXPECT_EQ(a, (ivec{7, 8, 0, 0, 0}));
  increase_array_size_1d_i4(a, 0);
  EXPECT_EQ(a.size(), 5u);

  std::vector<std::int64_t> l;
  increase_array_size_1d_i8(l, 2);
  EXPECT_EQ(l, (std::vector<std::int64_t>{0, 0}));
  dvec r = {1.5};
  increase_array_size_1d_r8(r, 1);
  EXPECT_EQ(r, (dvec{1.5, 0.0}));
  std::vector<float> f;
  increase_array_size_1d_r4(f, 2);
  EXPECT_EQ(f, (std::vector<float>{0.0f, 0.0f}));
}

TEST(ArrayToolsDeathTest, ByteCountOverflowStopsTheRun) {
  std::vector<std::int64_t> l(1);
  // The element count still fits: 1 + (2^61 - 1) = 2^61. At 8 bytes each that makes 2^64 bytes,
  // beyond a 64-bit integer.
  EXPECT_EXIT(increase_array_size_1d_i8(l, std::numeric_limits<std::int64_t>::max() / 4), testing::ExitedWithCode(1), "");
}

TEST(ArrayTools, CharactersAheadOfTheFirstNul) {
  const char abc[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(c_to_f_string(abc), "ab");
  const char nul[] = {'\0'};
  EXPECT_EQ(c_to_f_string(nul), "");
}

TEST(ArrayTools, IntegerList) {
  intlinkedlist_ty list;
  EXPECT_FALSE(list_is_active_int(list));
  for (int v : {4, 9, 4}) append_node_int(list, v);
  EXPECT_EQ(list.count, 3);
  EXPECT_TRUE(list_is_active_int(list));
  ivec out = {1, 2, 3, 4, 5};
  // The output takes the list's length, so the five old elements shrink to three.
  linked_list_to_array_int(out, list);
  EXPECT_EQ(out, (ivec{4, 9, 4}));

  intlinkedlist_ty moved = std::move(list);
  EXPECT_EQ(moved.count, 3);
  // Reading the moved-from list is intended: it must report itself inactive once its nodes belong
  // to the new owner.
  EXPECT_FALSE(list_is_active_int(list));

  destruct_linked_list_int(moved);
  EXPECT_EQ(moved.count, 0);
  EXPECT_FALSE(list_is_active_int(moved));
  linked_list_to_array_int(out, moved);
  EXPECT_TRUE(out.empty());
  append_node_int(moved, 6);  // usable again after destruction
  linked_list_to_array_int(out, moved);
  EXPECT_EQ(out, (ivec{6}));

  // A long list is freed without deep recursion.
  intlinkedlist_ty big;
  for (int i = 0; i < 200000; ++i) append_node_int(big, i);
  // The nodes are freed when the list goes out of scope, so a stack overflow there would crash the
  // program rather than fail an expectation.
  EXPECT_EQ(big.count, 200000);
}
