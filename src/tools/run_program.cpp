/*
 * Runs a child program and reduces its outcome to a start error, a signal or an exit status.
 * run_program builds the null-terminated argument and environment arrays, spawns the child with
 * its own signal settings and blocks until it has ended; describe then words the result, testing
 * the fields in that same order. The arrays only point into the caller's strings and environ, so
 * these must stay unchanged until the spawn returns.
 */
#include "tools/run_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace radide {

std::string program_status::describe() const {
  if (start_error != 0) return std::string("it could not be started: ") + std::strerror(start_error);
  if (signal != 0) return "it was ended by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_code);
}

program_status run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  program_status st;
  if (argv.empty()) {
    st.start_error = EINVAL;
    return st;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The inherited environment without the names that `environment` sets, then those entries.
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    // The name is compared together with its '=', so "PATH=/bin" (eq is 4) replaces an entry
    // starting with "PATH=" but not "PATHS=x".
    for (const std::string& mine : environment) {
      const std::size_t eq = mine.find('=');
      if (entry.size() > eq && entry.compare(0, eq + 1, mine, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& mine : environment) env.push_back(const_cast<char*>(mine.c_str()));
  env.push_back(nullptr);

  // The program runs with no signal blocked and SIGTERM and SIGINT at their default action:
  // this process keeps them blocked for the thread that watches them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, stop;
  sigemptyset(&none);
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &stop);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (rc != 0) {
    st.start_error = rc;
    return st;
  }
  int status = 0;
  // A signal handler in this process can interrupt the wait while the child still runs; only that
  // case waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      st.start_error = errno;
      return st;
    }
  }
  if (WIFSIGNALED(status)) st.signal = WTERMSIG(status);
  if (WIFEXITED(status)) st.exit_code = WEXITSTATUS(status);
  return st;
}

}  // namespace radide
