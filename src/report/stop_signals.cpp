#include "report/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "report/report.h"

namespace radide {

namespace {

// Read by the watcher: plain lock-free atomics and descriptors.
std::atomic<int> position_step{0};
std::atomic<int> position_increment{0};
int log_fd = -1;
int sta_fd = -1;

// The number of holds in force (stop_signal_hold), and whether the watcher waits for them to end.
// Static initialisers, no destructors: the watcher may use them while the program exits.
pthread_mutex_t hold_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t hold_changed = PTHREAD_COND_INITIALIZER;
int holds = 0;
bool stop_pending = false;
bool run_finished = false;  // note_run_finished: stop signals are let pass

// Waits on the hold lock until the watcher ends the process (with the lock held on entry).
[[noreturn]] void wait_for_the_end() {
  while (true) pthread_cond_wait(&hold_changed, &hold_mutex);
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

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

// Writes the line of the stop and ends the process by the signal's default action.
[[noreturn]] void end_by(int sig) {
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
  // The default action, taken on this thread alone (the others keep the signal blocked).
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_kill(pthread_self(), sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  // Not reached; should the signal not end the process, the status still says it was stopped.
  std::_Exit(128 + sig);
}

extern "C" void* watch_stop_signals(void*) {
  const sigset_t set = stop_set();
  while (true) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    // No library call may have its own handler in place when the default action is restored:
    // the watcher waits for the holds to end and keeps the lock, so that no new one begins.
    pthread_mutex_lock(&hold_mutex);
    if (run_finished) {
      pthread_mutex_unlock(&hold_mutex);
      continue;
    }
    stop_pending = true;
    pthread_cond_broadcast(&hold_changed);
    while (holds > 0) pthread_cond_wait(&hold_changed, &hold_mutex);
    end_by(sig);
  }
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void install_stop_signal_handlers(const report_obj& r) {
  log_fd = r.log_unit != nullptr ? ::fileno(r.log_unit) : -1;
  sta_fd = r.sta_unit != nullptr ? ::fileno(r.sta_unit) : -1;
  // Blocked here too, for a caller whose start did not block them; the watcher inherits the mask.
  block_stop_signals();
  pthread_t watcher;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int rc = pthread_create(&watcher, &attr, watch_stop_signals, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread to be had: the signals take their default action, without the line.
    const sigset_t set = stop_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

void note_run_position(int step, int increment) {
  position_step.store(step, std::memory_order_relaxed);
  position_increment.store(increment, std::memory_order_relaxed);
}

void note_run_finished() {
  pthread_mutex_lock(&hold_mutex);
  // The watcher has taken a signal already: it writes the line and ends the run.
  if (stop_pending) wait_for_the_end();
  run_finished = true;
  pthread_mutex_unlock(&hold_mutex);
}

stop_signal_hold::stop_signal_hold() {
  pthread_mutex_lock(&hold_mutex);
  // The watcher is ending the run: the work this hold would cover is not started. (With other
  // holds in force it goes on: a thread whose hold an earlier one waits for must finish.)
  if (stop_pending && holds == 0) wait_for_the_end();
  ++holds;
  pthread_mutex_unlock(&hold_mutex);
}

stop_signal_hold::~stop_signal_hold() {
  pthread_mutex_lock(&hold_mutex);
  if (--holds == 0) {
    pthread_cond_broadcast(&hold_changed);
    // The run ends here: the thread that held it off goes no further (also when the signal is
    // pending still, not yet taken by the watcher).
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (!run_finished &&
        (stop_pending || sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1))
      wait_for_the_end();
  }
  pthread_mutex_unlock(&hold_mutex);
}

namespace {

extern "C" void foreign_handler(int) {}

}  // namespace

void test_signal_at(const char* phase) {
  static const char* const wanted = std::getenv("RADIDE_TEST_SIGTERM_AT");
  static std::atomic<bool> sent{false};
  if (wanted == nullptr || std::strcmp(wanted, phase) != 0 || sent.exchange(true)) return;
  if (std::strcmp(phase, "ordering") == 0) {
    // The signal comes while a handler of the library's own is in place, as the partitioner's is
    // for the length of its call.
    struct sigaction own {}, before{};
    own.sa_handler = foreign_handler;
    sigemptyset(&own.sa_mask);
    sigaction(SIGTERM, &own, &before);
    ::kill(::getpid(), SIGTERM);
    sigaction(SIGTERM, &before, nullptr);
  } else {
    ::kill(::getpid(), SIGTERM);
  }
  // Once the watcher has the signal: outside every hold the run goes no further than here, so
  // that the test sees where it was stopped; inside one it ends where the last hold ends. (A
  // foreign handler that took the signal would leave the run going on, as the tests must see.)
  pthread_mutex_lock(&hold_mutex);
  timespec limit{};
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += 10;
  while (!stop_pending && pthread_cond_timedwait(&hold_changed, &hold_mutex, &limit) == 0) {
  }
  if (stop_pending && holds == 0) wait_for_the_end();
  pthread_mutex_unlock(&hold_mutex);
}

}  // namespace radide
