/*
 * Runs the command lines that a step carries and manages the process's soft limit on open files.
 * execute_command takes the lines in order and waits for each one before the next; a shell that
 * cannot be started goes to report_error, while a signal or a non-zero exit status only gives a
 * warning. The two functions that raise the limit read the soft and hard values first, stay within
 * the hard one and end in stop_open_files when that is not enough.
 */
#include "tools/shell_commands.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/calculation_database.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

// The whole text is one argument, so splitting and expansion are the shell's work. A start_error
// concerns /bin/sh itself; a command that the shell cannot find comes back as exit status 127.
program_status run_shell_command(const std::string& command) {
  return run_program({"/bin/sh", "-c", command});
}

void execute_command(int istep, int inc) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  execute_command_ty& e = step.execute_command;
  if (e.active == 0 || !execute_command_due(e, inc, step.time.t, step.time.t_end)) return;
  for (std::string& line : e.commands) {
    // The '$' signs are taken out of the stored line itself, so later calls find it without them.
    line.erase(std::remove(line.begin(), line.end(), '$'), line.end());
    const std::string command(trim(line));
    if (command.empty()) continue;
    if (report.log_unit != nullptr) {
      std::fprintf(report.log_unit, "   Step %s, increment %d: running the command: %s\n", step.name.c_str(), inc,
                   command.c_str());
      // Flushed before the wait, so the log names the command while it is still running.
      std::fflush(report.log_unit);
    }
    const program_status s = run_shell_command(command);
    if (s.start_error != 0)
      report_error("The command " + command + " of step " + step.name + " could not be executed: " +
                   std::strerror(s.start_error));
    if (report.log_unit != nullptr) {
      if (s.signal != 0) std::fprintf(report.log_unit, "   The command was ended by signal %d\n", s.signal);
      else std::fprintf(report.log_unit, "   Exit status of the command: %d\n", s.exit_code);
      std::fflush(report.log_unit);
    }
    if (s.signal != 0)
      report_warning("The command " + command + " of step " + step.name + " was ended by signal " +
                     std::to_string(s.signal) + ".");
    else if (s.exit_code != 0)
      report_warning("The command " + command + " of step " + step.name + " ended with exit status " +
                     std::to_string(s.exit_code) + ".");
  }
}

namespace {

[[noreturn]] void stop_open_files(long needed, rlim_t hard) {
  report_error("The run needs " + std::to_string(needed) + " open files, but the operating system allows at most " +
               std::to_string(static_cast<long long>(hard)) +
               " for this process. Raise the limit (ulimit -n) before the run or request history output for fewer "
               "nodes, elements or integration points.");
}

// Unlimited and anything above the largest int both become 2147483647; a limit of 1024 stays 1024.
int as_int(rlim_t v) {
  return v == RLIM_INFINITY || v > static_cast<rlim_t>(2147483647) ? 2147483647 : static_cast<int>(v);
}

}  // namespace

int linux_get_ulimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0)
    report_error(std::string("The limit on open files could not be read: ") + std::strerror(errno));
  return as_int(r.rlim_cur);
}

void ensure_open_file_limit(long needed) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0)
    report_error(std::string("The limit on open files could not be read: ") + std::strerror(errno));
  // Compared as long double because rlim_t is unsigned: a negative `needed` converted to it would
  // become a huge value. Past this test `needed` is larger than the soft limit, hence positive,
  // and the cast below keeps its value.
  if (r.rlim_cur != RLIM_INFINITY && static_cast<long double>(r.rlim_cur) >= static_cast<long double>(needed)) return;
  if (r.rlim_cur == RLIM_INFINITY) return;
  if (r.rlim_max != RLIM_INFINITY && static_cast<long double>(r.rlim_max) < static_cast<long double>(needed))
    stop_open_files(needed, r.rlim_max);
  r.rlim_cur = static_cast<rlim_t>(needed);
  if (setrlimit(RLIMIT_NOFILE, &r) != 0) stop_open_files(needed, r.rlim_max);
}

int linux_increase_ulimit(int increment) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0)
    report_error(std::string("The limit on open files could not be read: ") + std::strerror(errno));
  const long current = as_int(r.rlim_cur);
  if (r.rlim_cur == RLIM_INFINITY) return as_int(r.rlim_cur);
  // With a soft limit of 1024, a hard limit of 4096 and an increment of 5000, the target is
  // min(6024, 4096) = 4096, so the caller may get less than it asked for and must use the returned
  // value.
  long target = current + std::max(increment, 0);
  if (r.rlim_max != RLIM_INFINITY) target = std::min<long>(target, static_cast<long>(r.rlim_max));
  // Reached when the hard limit leaves no room, and also for an increment of zero or less. The
  // message then asks for at least one file more than the current limit.
  if (target <= current) stop_open_files(current + std::max(increment, 1), r.rlim_max);
  report_warning("The operating system limits the number of open files to " + std::to_string(current) +
                 "; the requested history output needs more. The limit of this run is raised to " +
                 std::to_string(target) + ".");
  r.rlim_cur = static_cast<rlim_t>(target);
  if (setrlimit(RLIMIT_NOFILE, &r) != 0) stop_open_files(target, r.rlim_max);
  return static_cast<int>(target);
}

}  // namespace radide
