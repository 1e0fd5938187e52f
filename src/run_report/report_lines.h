// Line helpers shared by the status, convergence and end-of-run reports.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace radide::report_lines {

// Writes `text` and a line feed (nothing when the unit is not open).
void put(std::FILE* unit, std::string_view text);
// Free-format line: a leading blank, then the text.
void put_free(std::FILE* unit, std::string_view text);

// Wall-clock date and time in local time, read once per call.
struct date_time {
  std::string dd, mm, yyyy, hh, mi, ss;
};
date_time now();
// "  Date: DD.MM.YYYY   time: hh:mm:ss" (the text of the free-format date line).
std::string date_text(const date_time& d);

// Process CPU time in seconds.
double cpu_seconds();

}  // namespace radide::report_lines
