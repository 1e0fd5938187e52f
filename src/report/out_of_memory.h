// The stop of a run that the system refuses memory: a framed error message that says memory ran
// out, what the run was allocating, the size of the refused block and the storage estimates of
// the log, instead of an abort by an uncaught exception.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace radide {

// Installs the stop as the new-handler of the global operator new and keeps a small reserve
// that it frees before writing its message. Call once, at the start of main.
void install_out_of_memory_stop();

// What the run allocates from now on ("reading the deck", "the direct solver's factorisation",
// ...), named by the stop. `what` must stay valid to the end of the run (a literal).
void set_allocation_subject(const char* what);

// The storage estimates the log has printed, in MB (0: not printed yet).
void note_memory_estimate(std::int64_t database_mb, std::int64_t soe_mb, std::int64_t run_mb);

// Records the size of the block operator new was refused, for the new-handler (called without
// it); the calling thread's own record.
void note_refused_allocation(std::size_t bytes);

// The message of the stop: memory ran out while allocating `what` (the current subject when
// empty), `bytes` the refused block (0: not known), then the log's estimates.
std::string out_of_memory_text(std::string_view what, std::size_t bytes);

// Stops the run with out_of_memory_text. Safe from parallel regions (the first caller wins).
[[noreturn]] void stop_out_of_memory(std::string_view what, std::size_t bytes);

}  // namespace radide
