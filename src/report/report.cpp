#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace radide {

const char current_version[31] = "radide2024-v3-2024/26/04      ";

report_obj report;

namespace {

const char* const stop_line = "-> ERROR: Calculation stopped due to an error! :-(";
const char* const see_log_line = "   See the *.log file for more information.";

std::mutex error_mutex;

void put_line(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

// Screen lines are free-format: a leading blank, then the text.
void screen_line(std::string_view text) {
  std::fputc(' ', stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

std::string report_banner() {
  const std::string rule = "~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~";
  const std::string blank = "|" + std::string(75, ' ') + "|";
  std::string b;
  b += rule + "\n";
  b += "|" + std::string(32, ' ') + "radide" + std::string(37, ' ') + "|\n";
  b += blank + "\n" + blank + "\n" + blank + "\n";
  b += "|                    Version: " + std::string(current_version, 30) + std::string(16, ' ') + "|\n";
  b += blank + "\n";
  b += rule + "\n";
  return b;
}

void report_construct(report_obj& r, std::string_view job) {
  std::string name(job);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  r.sta_unit = std::fopen((name + ".sta").c_str(), "w");
  r.log_unit = std::fopen((name + ".log").c_str(), "w");
  r.msg_unit = std::fopen((name + ".msg").c_str(), "w");
  if (!r.sta_unit || !r.log_unit || !r.msg_unit) {
    screen_line("-> ERROR: Cannot create the report files of job " + name);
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

void print_message(const report_obj& r, std::FILE* unit, int width) {
  const std::string& m = r.msg;
  std::size_t last = m.find_last_not_of(' ');
  const std::size_t len = last == std::string::npos ? 0 : last + 1;
  const std::size_t w = static_cast<std::size_t>(width);
  if (len <= w) {
    put_line(unit, "   " + m.substr(0, len));
    return;
  }
  const std::size_t n = (len + w - 1) / w;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t begin = k * w;
    const std::size_t end = std::min(len, begin + w);
    std::string line = "   " + m.substr(begin, end - begin);
    if (k + 1 < n) line += "-";
    put_line(unit, line);
  }
}

void report_warning(report_obj& r) {
  put_line(r.log_unit, " ");
  put_line(r.log_unit, "-> WARNING:");
  print_message(r, r.log_unit, 70);
  put_line(r.log_unit, " ");
  if (r.log_unit) std::fflush(r.log_unit);
  screen_line("-> WARNING: See the \"*.log\"-file for more information");
  screen_line("");
  std::fflush(stdout);
}

void report_warning(std::string_view message) {
  // Warnings may come from several threads; the buffer and the log are shared.
  static std::mutex warning_mutex;
  std::lock_guard<std::mutex> lock(warning_mutex);
  report.msg = std::string(message);
  report_warning(report);
}

namespace {

// Writes the error block and ends the process; called with error_mutex held.
[[noreturn]] void write_error_and_exit(report_obj& r) {
  put_line(r.log_unit, " ");
  put_line(r.log_unit, "-> ERROR:");
  print_message(r, r.log_unit, 70);
  put_line(r.log_unit, " ");
  put_line(r.log_unit, stop_line);
  for (std::FILE* u : {r.sta_unit, r.msg_unit}) {
    put_line(u, "");
    put_line(u, stop_line);
    put_line(u, see_log_line);
  }
  for (std::FILE* u : {r.log_unit, r.sta_unit, r.msg_unit})
    if (u) std::fflush(u);
  screen_line(stop_line);
  screen_line(see_log_line);
  // Without report files (before they exist) the message goes to the screen.
  if (!r.log_unit) screen_line(r.msg);
  std::fflush(nullptr);
  // No destructors: other threads may still be inside element or material code.
  std::_Exit(1);
}

}  // namespace

// The first caller writes the block and ends the process; any later caller (another thread of
// a parallel loop) blocks on the lock until the process is gone.
void report_error(report_obj& r) {
  error_mutex.lock();
  write_error_and_exit(r);
}

void report_error(std::string_view message) {
  error_mutex.lock();
  report.msg = std::string(message);
  write_error_and_exit(report);
}

}  // namespace radide
