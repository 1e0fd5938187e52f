/*
 * Keeps one pending text under a mutex, mirrored by an atomic flag that callers can poll without
 * locking.
 */
#include "report/cutback_cause.h"

#include <atomic>
#include <mutex>

namespace radide {

namespace {
std::mutex cause_mutex;
std::string cause;
std::atomic<bool> noted{false};
}  // namespace

void note_cutback_cause(std::string_view text) {
  if (noted.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> lock(cause_mutex);
  // Another thread may have stored its text between the flag test and the lock.
  if (!cause.empty()) return;
  cause.assign(text);
  // An empty text leaves the flag false, so a later cause still gets in.
  noted.store(!cause.empty(), std::memory_order_release);
}

bool cutback_cause_noted() { return noted.load(std::memory_order_acquire); }

std::string take_cutback_cause() {
  const std::lock_guard<std::mutex> lock(cause_mutex);
  std::string t;
  t.swap(cause);
  noted.store(false, std::memory_order_release);
  return t;
}

}  // namespace radide
