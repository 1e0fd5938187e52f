// Serialisation of the fatal path from inside the parallel element loop: an element or material
// error file is written and the run stops. The first failing thread proceeds; every later one
// waits until the process has ended, so two threads never write the same file or mix their
// messages.
#pragma once
#include <string_view>

namespace radide {

// Enters the fatal section; never left (the caller ends the run through report_error).
void begin_error_file_stop();

// Writes `lines` (each ending in a newline) on the screen in one piece, then stops the run with
// them, joined by blanks, as the error message (exit status 1).
[[noreturn]] void stop_with_screen_lines(std::string_view lines);

}  // namespace radide
