// How the run's heap treats large blocks.
#pragma once
#include <cstddef>

namespace radide {

// Large blocks are taken from the heap and freed memory stays with the process for the next
// block. By default every block above a size learnt at run time gets pages of its own from the
// system and gives them back when freed, and the top of the heap is returned as soon as it is
// free: a direct-solver analysis or an assembly that builds and frees the same large work arrays
// again and again then spends as long faulting in and clearing fresh pages as computing (the
// 30^3 hex8 cube's CHOLMOD analysis took twice as long). Peak resident memory is unchanged to a
// few per cent: freed memory is reused, not added to. From then on the global operator new
// takes its large blocks through allocate_block. Call before anything is allocated.
void keep_freed_memory();

// Blocks of this size and more are offered to the kernel for huge pages.
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// A block of `bytes` bytes from the heap, released by std::free; nullptr when there is no memory
// left. The whole 2 MiB pages inside a block of huge_page_bytes and more are offered to the
// kernel for huge pages: the first touch of the block then costs one page fault per 2 MiB
// instead of one per 4 KiB (the kernel clears and maps each small page of fresh memory on its
// own, which took a third of the 30^3 hex8 cube's factorisation). Nothing is added for alignment.
void* allocate_block(std::size_t bytes);

// What a failed allocation of `bytes` bytes does: calls the new-handler (which may stop the run,
// or free memory and return for another try), or throws std::bad_alloc when there is none.
void refused_block(std::size_t bytes);

// As std::realloc, through allocate_block when the new size is large.
void* reallocate_block(void* block, std::size_t bytes);

// Alignment and granularity of the pieces of a record block (that of operator new).
inline constexpr std::size_t record_piece_bytes = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Bytes a record block takes for an allocation of `bytes` bytes (0 for none).
constexpr std::size_t record_piece_size(std::size_t bytes) {
  return (bytes + record_piece_bytes - 1) / record_piece_bytes * record_piece_bytes;
}

// A block of `bytes` bytes for the many small arrays of long-lived records (the point states of
// the elements): taken through allocate_block, so a large one lies on huge pages, and kept to the
// end of the run. Handed out piece by piece through record_slice; operator delete leaves its
// pieces alone, so an array that is freed or regrown later costs its piece, nothing more.
std::byte* reserve_record_block(std::size_t bytes);

// Whether `p` points into one of the record blocks.
bool in_record_block(const void* p);

// While it lives, the global operator new of the calling thread takes its blocks from the part
// [begin, end) of a record block, in order, and from the heap once that part is used up (the
// part is best sized to what is allocated meanwhile). Slices do not nest.
class record_slice {
 public:
  record_slice(std::byte* begin, std::byte* end) noexcept;
  ~record_slice();
  record_slice(const record_slice&) = delete;
  record_slice& operator=(const record_slice&) = delete;
};

}  // namespace radide
