#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace radide {

const char current_version[31] = "radide2024-v3-2024/26/04      ";

report_obj report;

namespace {

const char* const stop_line = "-> ERROR: Calculation stopped due to an error! :-(";
const char* const see_log_line = "   See the *.log file for more information.";

// Held by the error stop from its first call to the end of the process.
std::recursive_mutex error_mutex;
// Serialises warnings of several threads on the log.
std::mutex warning_mutex;
// The deck line being read, while the deck is read.
std::string (*input_place)() = nullptr;
// Run by the error stop before the process ends.
void (*stop_cleanup)() = nullptr;

void put_line(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

// Free-format line: a leading blank, then the text.
void free_line(std::FILE* unit, std::string_view text) {
  std::fputc(' ', unit);
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

void screen_line(std::string_view text) { free_line(stdout, text); }

// Writes the error block and ends the process; called with error_mutex held.
// The deck line below the message is a paragraph of its own, so that the message text stays
// what its producer wrote.
[[noreturn]] void write_error_and_exit(const report_obj& r, std::string_view message, std::string_view place) {
  // A warning being written finishes first; later warnings wait until the process is gone.
  warning_mutex.lock();
  if (r.log_unit) {
    put_line(r.log_unit, " ");
    put_line(r.log_unit, "-> ERROR:");
    print_message(r.log_unit, message, 70);
    put_line(r.log_unit, " ");
    if (!place.empty()) {
      print_message(r.log_unit, place, 70);
      put_line(r.log_unit, " ");
    }
    put_line(r.log_unit, stop_line);
  } else {
    // Before the report files exist the message itself goes to the screen.
    screen_line("-> ERROR:");
    print_message(stdout, message, 70);
    if (!place.empty()) print_message(stdout, place, 70);
  }
  for (std::FILE* u : {r.sta_unit, r.msg_unit}) {
    put_line(u, "");
    put_line(u, stop_line);
    put_line(u, see_log_line);
  }
  for (std::FILE* u : {r.log_unit, r.sta_unit, r.msg_unit})
    if (u) std::fflush(u);
  screen_line(stop_line);
  screen_line(see_log_line);
  std::fflush(nullptr);
  if (void (*cleanup)() = stop_cleanup) {
    stop_cleanup = nullptr;
    cleanup();
  }
  // No destructors: other threads may still be inside element or material code.
  std::_Exit(1);
}

void write_warning(const report_obj& r, std::string_view message) {
  std::lock_guard<std::mutex> lock(warning_mutex);
  put_line(r.log_unit, " ");
  put_line(r.log_unit, "-> WARNING:");
  print_message(r.log_unit, message, 70);
  put_line(r.log_unit, " ");
  if (r.log_unit) std::fflush(r.log_unit);
  screen_line("-> WARNING: See the \"*.log\"-file for more information");
  screen_line("");
  std::fflush(stdout);
}

}  // namespace

std::string report_banner() {
  const std::string rule = "~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~";
  const std::string blank = "|" + std::string(75, ' ') + "|\n";
  std::string b;
  b += rule + "\n";
  b += "|" + std::string(32, ' ') + "radide" + std::string(37, ' ') + "|\n";
  b += blank + blank + blank;
  b += "|                    Version: " + std::string(current_version, 30) + std::string(16, ' ') + "|\n";
  b += blank;
  b += rule + "\n";
  return b;
}

void report_construct(report_obj& r, std::string_view job) {
  // Up to the last non-blank (npos + 1 is 0: a blank name stays empty).
  const std::string name(job.substr(0, job.find_last_not_of(' ') + 1));
  // A file that cannot be created stops the run before the job leaves anything: the report
  // files created before it are removed again.
  std::FILE** units[] = {&r.sta_unit, &r.log_unit, &r.msg_unit};
  const char* endings[] = {".sta", ".log", ".msg"};
  for (std::size_t k = 0; k < 3; ++k) {
    errno = 0;
    *units[k] = std::fopen((name + endings[k]).c_str(), "w");
    if (*units[k] != nullptr) continue;
    const int err = errno;
    for (std::size_t j = 0; j < k; ++j) {
      std::fclose(*units[j]);
      *units[j] = nullptr;
      std::remove((name + endings[j]).c_str());
    }
    screen_line("-> ERROR: Cannot create the report file " + name + endings[k] + ": " +
                (err != 0 ? std::string(std::strerror(err)) : std::string("the system gave no reason")) +
                ". No report file of the job was written.");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  const std::string banner = report_banner();
  for (std::FILE* u : {r.log_unit, r.sta_unit, r.msg_unit}) std::fputs(banner.c_str(), u);
  for (std::FILE* u : {r.msg_unit, r.log_unit, r.sta_unit}) std::fflush(u);
}

void report_destruct(report_obj& r) {
  for (std::FILE** u : {&r.sta_unit, &r.log_unit, &r.msg_unit}) {
    if (*u) std::fclose(*u);
    *u = nullptr;
  }
}

void print_message(std::FILE* unit, std::string_view message, int width) {
  if (!unit) return;
  const std::string_view m = message.substr(0, message.find_last_not_of(' ') + 1);
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  if (m.size() <= w) {
    put_line(unit, "   " + std::string(m));
    return;
  }
  const std::size_t n = (m.size() + w - 1) / w;
  for (std::size_t k = 0; k < n; ++k) {
    std::string line = "   " + std::string(m.substr(k * w, w));
    if (k + 1 < n) line += '-';
    put_line(unit, line);
  }
}

void print_message(const report_obj& r, std::FILE* unit, int width) { print_message(unit, r.msg, width); }

void report_warning(std::string_view message) { write_warning(report, message); }

void report_warning(report_obj& r) { write_warning(r, r.msg); }

void report_error_enter() { error_mutex.lock(); }

void report_error_leave() { error_mutex.unlock(); }

namespace {

std::string current_input_place() { return input_place ? input_place() : std::string(); }

}  // namespace

void report_error(std::string_view message) {
  error_mutex.lock();
  write_error_and_exit(report, message, current_input_place());
}

void report_error(report_obj& r) {
  error_mutex.lock();
  write_error_and_exit(r, r.msg, current_input_place());
}

void report_error(std::string_view message, std::string_view place) {
  error_mutex.lock();
  write_error_and_exit(report, message, place);
}

void report_set_input_place(std::string (*place)()) { input_place = place; }

void report_set_stop_cleanup(void (*cleanup)()) { stop_cleanup = cleanup; }

}  // namespace radide
