#include "report/stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "report/report.h"

namespace radide {

namespace {

// Read by the handler: plain lock-free atomics and descriptors, no allocation.
std::atomic<int> position_step{0};
std::atomic<int> position_increment{0};
int log_fd = -1;
int sta_fd = -1;

// Appends text to the buffer (async-signal-safe: no library state).
void append(char* buffer, std::size_t& used, std::size_t size, const char* text) {
  while (*text != '\0' && used + 1 < size) buffer[used++] = *text++;
}

void append_number(char* buffer, std::size_t& used, std::size_t size, int value) {
  char digits[16];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 15);
  while (n > 0 && used + 1 < size) buffer[used++] = digits[--n];
}

void write_all(int fd, const char* text, std::size_t size) {
  while (fd >= 0 && size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

extern "C" void on_stop_signal(int sig) {
  char line[256];
  std::size_t used = 0;
  append(line, used, sizeof line, "\n The run was stopped by ");
  append(line, used, sizeof line, sig == SIGINT ? "SIGINT (interrupt)" : "SIGTERM (terminate)");
  const int step = position_step.load(std::memory_order_relaxed);
  if (step <= 0) {
    append(line, used, sizeof line, " before its first step.");
  } else {
    append(line, used, sizeof line, " in step ");
    append_number(line, used, sizeof line, step);
    append(line, used, sizeof line, ", increment ");
    append_number(line, used, sizeof line, position_increment.load(std::memory_order_relaxed));
    append(line, used, sizeof line, ": the results written before that increment are complete.");
  }
  append(line, used, sizeof line, "\n");
  write_all(log_fd, line, used);
  write_all(sta_fd, line, used);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void install_stop_signal_handlers(const report_obj& r) {
  log_fd = r.log_unit != nullptr ? ::fileno(r.log_unit) : -1;
  sta_fd = r.sta_unit != nullptr ? ::fileno(r.sta_unit) : -1;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void note_run_position(int step, int increment) {
  position_step.store(step, std::memory_order_relaxed);
  position_increment.store(increment, std::memory_order_relaxed);
}

}  // namespace radide
