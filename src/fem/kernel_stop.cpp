/*
 * Joins the non-empty message pieces with single blanks and ends the run through report_error.
 */
#include "fem/kernel_stop.h"

#include "report/report.h"

namespace radide::fem {

void kernel_stop(std::initializer_list<std::string_view> lines) {
  std::string message;
  for (std::string_view line : lines) {
    if (line.empty()) continue;
    if (!message.empty()) message += ' ';
    message += line;
  }
  report_error(message);
}

}  // namespace radide::fem
