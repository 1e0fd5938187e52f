/*
 * Claims the fatal path through report_error_enter before any output, so the screen lines and the
 * error message come from the same thread.
 */
#include "materials/error_file_stop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "report/report.h"

namespace radide {

void begin_error_file_stop() { report_error_enter(); }

void stop_with_screen_lines(std::string_view lines) {
  report_error_enter();
  const std::string text(lines);
  std::fputs(text.c_str(), stdout);
  // Flushed before report_error ends the run.
  std::fflush(stdout);
  std::string message = text;
  std::replace(message.begin(), message.end(), '\n', ' ');
  report_error(message);
}

}  // namespace radide
