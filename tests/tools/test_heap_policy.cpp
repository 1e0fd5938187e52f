#include "tools/heap_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using radide::allocate_block;
using radide::huge_page_bytes;
using radide::reallocate_block;
using radide::record_piece_size;
using radide::record_slice;

// A block's bytes hold a pattern that tells every position apart.
void fill(unsigned char* p, std::size_t bytes) {
  for (std::size_t k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(k * 7 + 3);
}
bool holds_fill(const unsigned char* p, std::size_t bytes) {
  for (std::size_t k = 0; k < bytes; ++k)
    if (p[k] != static_cast<unsigned char>(k * 7 + 3)) return false;
  return true;
}

// Growing and shrinking across the huge-page size keeps the bytes the smaller size holds, and
// every block is usable to its full size and released by std::free.
TEST(HeapPolicy, ReallocatedBlocksKeepTheirContentAcrossTheHugePageSize) {
  const std::size_t small = 1000, large = 3 * huge_page_bytes + 12345, larger = 5 * huge_page_bytes;
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {small, large}, {large, larger}, {larger, large}, {large, small}, {small, small / 2}};
  for (const auto& [from, to] : cases) {
    auto* p = static_cast<unsigned char*>(allocate_block(from));
    ASSERT_NE(p, nullptr);
    fill(p, from);
    auto* q = static_cast<unsigned char*>(reallocate_block(p, to));
    ASSERT_NE(q, nullptr) << from << " -> " << to;
    EXPECT_TRUE(holds_fill(q, std::min(from, to))) << from << " -> " << to;
    std::memset(q, 0, to);  // the whole new size is writable
    std::free(q);
  }
  // No block yet: a new one, as std::realloc(nullptr, n).
  void* p = reallocate_block(nullptr, large);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, large);
  std::free(p);
}

// While a slice is open, new arrays take its pieces in order until it is used up, then come from
// the heap again; freeing or regrowing an array in the block leaves the block as it is.
TEST(HeapPolicy, RecordSlicesHandOutPiecesInOrderThenTheHeap) {
  const std::size_t bytes = record_piece_size(3 * sizeof(double)) + record_piece_size(5 * sizeof(double));
  std::byte* block = radide::reserve_record_block(bytes);
  ASSERT_NE(block, nullptr);
  std::vector<double> a, b, c;
  {
    const record_slice pieces(block, block + bytes);
    a.assign(3, 1.0);
    b.assign(5, 2.0);
    c.assign(1, 3.0);  // the slice is used up
  }
  EXPECT_EQ(static_cast<void*>(a.data()), static_cast<void*>(block));
  EXPECT_EQ(static_cast<void*>(b.data()), static_cast<void*>(block + record_piece_size(3 * sizeof(double))));
  EXPECT_TRUE(radide::in_record_block(b.data() + 4));
  EXPECT_FALSE(radide::in_record_block(c.data()));
  std::vector<double> d(2, 4.0);  // no slice open
  EXPECT_FALSE(radide::in_record_block(d.data()));
  a.resize(100, 5.0);  // regrown on the heap, its piece stays
  EXPECT_FALSE(radide::in_record_block(a.data()));
  EXPECT_EQ(a[2], 1.0);
  b.clear();
  b.shrink_to_fit();
  EXPECT_EQ(reinterpret_cast<const double*>(block)[0], 1.0);  // the block is still there
}

}  // namespace
