// Programs started by the run: shell command lines, user scripts, and the process's limit on
// open files.
#pragma once
#include <string>

#include "tools/run_program.h"

namespace radide {

// Runs `command` through /bin/sh -c and waits for it. Used only where running the deck's own
// command text is the job.
program_status run_shell_command(const std::string& command);

// ---- Open-file limit of the running process (getrlimit/setrlimit on RLIMIT_NOFILE).

// The current soft limit on open files.
int linux_get_ulimit();
// Raises the soft limit by `increment`, at most up to the hard limit, and returns the new soft
// limit. Stops the run, telling the user to raise "ulimit -n" or to request less history output,
// when the soft limit already equals the hard limit or cannot be raised.
int linux_increase_ulimit(int increment);
// Makes sure at least `needed` files may be open at once, raising the soft limit up to the hard
// limit; stops the run as linux_increase_ulimit does when the hard limit is lower.
void ensure_open_file_limit(long needed);

}  // namespace radide
