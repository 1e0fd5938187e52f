// The shell commands of a step (*EXECUTE COMMAND), run at the increments they are due.
#pragma once

namespace radide {

// Runs the command lines of every *EXECUTE COMMAND block of step `istep` (0-based) that is due at
// increment `inc` (execute_command_due with the block's own FREQUENCY: every FREQUENCY-th
// increment, or at the step end). Each line is run as
// written in the deck, its "$" characters removed; the command and its exit status go to the
// log, and a non-zero status is a warning naming the command. A command that cannot be started
// stops the run.
void execute_command(int istep, int inc);

// Runs the blocks of step `istep` that are due at the step end (no FREQUENCY), after increment
// `inc`: for a step that a termination criterion ended there, ahead of its end time, which the
// start of that increment did not know.
void execute_closing_commands(int istep, int inc);

}  // namespace radide
