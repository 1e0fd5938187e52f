// The run's report files (status, log and message), warnings and the error stop. Every part of
// the program may stop the run through it, so it relies on nothing else of the program.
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
  std::string msg;                // message buffer of report_warning(r) / report_error(r)
  int threads = 1;                // the run's thread count, set by report_start_program
};

extern report_obj report;

// Creates <job>.sta, <job>.log and <job>.msg in this order (replacing old ones; trailing blanks
// of the job name are ignored) and writes the banner into the log, status and message file.
void report_construct(report_obj& r, std::string_view job);
// Closes the status, log and message files, in this order.
void report_destruct(report_obj& r);

// Writes `message` (up to its last non-blank) to the file with three blanks of indentation;
// longer than `width`, it is broken every `width` characters, each full piece ending in "-".
void print_message(std::FILE* unit, std::string_view message, int width = 70);
void print_message(const report_obj& r, std::FILE* unit, int width = 70);  // writes r.msg

// Warning block in the log, pointer line on the screen; the run goes on. Safe from threads.
void report_warning(std::string_view message);
void report_warning(report_obj& r);  // the message in r.msg

// Error stop: error block in the log, stop lines in the status and message files and on the
// screen, then the process ends with exit status 1 (no destructors, no end-of-run report).
// Safe from inside parallel loops: the first caller writes and ends the process, later callers
// wait until it is gone. Without report files the message goes to the screen.
[[noreturn]] void report_error(std::string_view message);
// Takes the error stop's lock ahead of report_error, for a caller that writes a diagnostic file
// before stopping: no other thread can stop the run (or write its own file) in between. Never
// released; the same thread then calls report_error.
void report_error_enter();
// Releases the lock of report_error_enter, for a writer that goes on without stopping the run
// (a material that requests a cutback after writing its error file). Same thread only.
void report_error_leave();
[[noreturn]] void report_error(report_obj& r);  // the message in r.msg
// Error stop for a fault that belongs to a deck line: `place` (written as a paragraph of its own
// below the message; empty writes none) names that line.
[[noreturn]] void report_error(std::string_view message, std::string_view place);
// While the deck is read, the reader names the line it is at: `place` returns its description,
// which every error stop without a place of its own writes below its message. nullptr when no
// deck is being read.
void report_set_input_place(std::string (*place)());

// What the error stop does last, before the process ends (after the report files are written):
// removes the files a part of the run keeps in the working directory; it must not stop the run
// itself. nullptr: nothing.
void report_set_stop_cleanup(void (*cleanup)());

// The eight lines of the banner, 77 characters each, every line ending in a newline.
std::string report_banner();

}  // namespace radide
