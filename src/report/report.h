// The run's report: status, log and message files, warnings and the error stop.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace radide {

// Version text of 30 characters, printed by the banner and the command-line reader.
extern const char current_version[31];

struct report_obj {
  std::FILE* sta_unit = nullptr;  // <job>.sta
  std::FILE* log_unit = nullptr;  // <job>.log
  std::FILE* msg_unit = nullptr;  // <job>.msg
  std::string msg;                // message buffer for report_warning / report_error
};

extern report_obj report;

// Creates <job>.sta, <job>.log and <job>.msg (replacing old ones) and writes the banner into each.
void report_construct(report_obj& r, std::string_view job);
// Closes the status, log and message files, in this order.
void report_destruct(report_obj& r);

// Writes r.msg to the file, three blanks of indentation, broken at `width` characters with "-".
void print_message(const report_obj& r, std::FILE* unit, int width = 70);

// Warning block in the log, pointer line on the screen; the run goes on.
void report_warning(report_obj& r);
void report_warning(std::string_view message);

// Error block in the log, stop lines in status and message files and on screen; exits with
// status 1. Safe from parallel regions: the first caller writes, later callers wait forever
// (the process ends under them).
[[noreturn]] void report_error(report_obj& r);
[[noreturn]] void report_error(std::string_view message);

// The three lines of the banner block, each 77 characters.
std::string report_banner();

}  // namespace radide
