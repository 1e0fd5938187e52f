#include "report/out_of_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "report/report.h"

namespace radide {

namespace {

std::atomic<const char*> subject{"starting the program"};
std::atomic<std::int64_t> estimate_database{0}, estimate_soe{0}, estimate_run{0};
// Freed by the stop, so that its message and report files can still be written: a block of the
// heap, and address space for a thread whose own heap is full to start a new one (under an
// address-space limit the reserved range counts as used until it is released).
constexpr std::size_t reserve_bytes = std::size_t{4} << 20;
constexpr std::size_t address_reserve_bytes = std::size_t{64} << 20;
void* reserve = nullptr;
void* address_reserve = MAP_FAILED;
std::atomic<bool> stopping{false};
thread_local bool stopping_thread = false;
// The size operator new was refused, for the new-handler, which is called without it.
thread_local std::size_t refused_bytes = 0;

std::string mb_text(std::int64_t mb) { return std::to_string(mb) + " MB"; }

void new_handler_stop() { stop_out_of_memory({}, refused_bytes); }

}  // namespace

void install_out_of_memory_stop() {
  if (reserve == nullptr) reserve = std::malloc(reserve_bytes);
  if (address_reserve == MAP_FAILED)
    address_reserve = mmap(nullptr, address_reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  std::set_new_handler(new_handler_stop);
}

void set_allocation_subject(const char* what) { subject.store(what, std::memory_order_relaxed); }

void note_memory_estimate(std::int64_t database_mb, std::int64_t soe_mb, std::int64_t run_mb) {
  if (database_mb > 0) estimate_database = database_mb;
  if (soe_mb > 0) estimate_soe = soe_mb;
  if (run_mb > 0) estimate_run = run_mb;
}

void note_refused_allocation(std::size_t bytes) { refused_bytes = bytes; }

std::string out_of_memory_text(std::string_view what, std::size_t bytes) {
  std::string t = "Memory ran out: the system refused ";
  t += bytes > 0 ? "a block of " + std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB" : std::string("memory");
  t += " while the run was allocating ";
  t += what.empty() ? std::string(subject.load(std::memory_order_relaxed)) : std::string(what);
  t += ".";
  const std::int64_t db = estimate_database, equations = estimate_soe, run = estimate_run;
  if (run > 0)
    t += " The log estimates the storage of the run at " + mb_text(run) + ".";
  else if (db > 0 || equations > 0)
    t += " The log estimates the storage of the model database at " + mb_text(db) +
         (equations > 0 ? " and of the system of equations at " + mb_text(equations) : std::string()) +
         " (the direct solver's factors come on top).";
  else
    t += " No storage estimate had been made yet.";
  t += " Give the run more memory (the address-space limit, ulimit -v, or the machine's), or make the model "
       "smaller.";
  return t;
}

void stop_out_of_memory(std::string_view what, std::size_t bytes) {
  if (stopping_thread) {
    // The stop's own message ran out of memory: the plain line below is all that can be said.
    static constexpr char line[] = "\n -> ERROR: Memory ran out (no memory left to write the report).\n";
    [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
    _exit(1);
  }
  stopping_thread = true;
  // A later failure of another thread waits in report_error until the first has ended the run.
  if (!stopping.exchange(true)) {
    std::free(reserve);
    reserve = nullptr;
    if (address_reserve != MAP_FAILED) munmap(address_reserve, address_reserve_bytes);
    address_reserve = MAP_FAILED;
  }
  report_error(out_of_memory_text(what, bytes));
}

}  // namespace radide
