// How the run's heap treats large blocks.
#pragma once

namespace radide {

// Large blocks are taken from the heap and freed memory stays with the process for the next
// block. By default every block above a size learnt at run time gets pages of its own from the
// system and gives them back when freed, and the top of the heap is returned as soon as it is
// free: a direct-solver analysis or an assembly that builds and frees the same large work arrays
// again and again then spends as long faulting in and clearing fresh pages as computing (the
// 30^3 hex8 cube's CHOLMOD analysis took twice as long). Peak resident memory is unchanged to a
// few per cent: freed memory is reused, not added to. Call before anything is allocated.
void keep_freed_memory();

}  // namespace radide
