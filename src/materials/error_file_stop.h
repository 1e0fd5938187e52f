// Serialisation of the fatal path from inside the parallel element loop: an element or material
// error file is written and the run stops. The first failing thread proceeds; every later one
// waits until the process has ended, so two threads never write the same file or mix their
// messages.
#pragma once

namespace radide {

// Enters the fatal section; never left (the caller ends the run through report_error).
void begin_error_file_stop();

}  // namespace radide
