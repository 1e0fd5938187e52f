/*
 * Runs the shell commands of a step's blocks one after another and reports how each ended. Both
 * entry points hand the chosen blocks to run_commands: execute_command asks execute_command_due,
 * while execute_closing_commands takes active blocks with a frequency below 1.
 */
#include "analysis/step_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/calculation_database.h"
#include "report/report.h"
#include "tools/shell_commands.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Runs the command lines of one block, in order.
void run_commands(const step_ty& step, execute_command_ty& e, int inc) {
  for (std::string& line : e.commands) {
    // Erases from the stored line itself, so the step's record changes at the first run and later
    // runs find no "$" left. A line that is blank after trimming is skipped.
    line.erase(std::remove(line.begin(), line.end(), '$'), line.end());
    const std::string command(trim(line));
    if (command.empty()) continue;
    if (report.log_unit != nullptr) {
      std::fprintf(report.log_unit, "   Step %s, increment %d: running the command: %s\n", step.name.c_str(), inc,
                   command.c_str());
      // Flushed before the command starts, so the log already names it while it runs.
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
    // A signal is tested first and excludes the exit status, giving at most one warning per
    // command.
    if (s.signal != 0)
      report_warning("The command " + command + " of step " + step.name + " was ended by signal " +
                     std::to_string(s.signal) + ".");
    else if (s.exit_code != 0)
      report_warning("The command " + command + " of step " + step.name + " ended with exit status " +
                     std::to_string(s.exit_code) + ".");
  }
}

}  // namespace

void execute_command(int istep, int inc) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // Each block at its own frequency, the blocks in deck order.
  for (execute_command_ty& e : step.execute_commands)
    if (e.active != 0 && execute_command_due(e, inc, step.time.t, step.time.t_end)) run_commands(step, e, inc);
}

void execute_closing_commands(int istep, int inc) {
  step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  // No due test here: the caller has decided that the step ends.
  for (execute_command_ty& e : step.execute_commands)
    if (e.active != 0 && e.frequency < 1) run_commands(step, e, inc);
}

}  // namespace radide
