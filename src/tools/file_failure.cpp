/*
 * Closes streams with a check and ends the run on file failures, with the errno value put into
 * words by system_reason.
 */
#include "tools/file_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "report/report.h"

namespace radide {

std::string system_reason(int err) {
  if (err == 0) return "the system gave no reason (an input/output error, or the disk is full)";
  return std::strerror(err);
}

void file_failure(std::string_view what, std::string_view file, std::string_view verb, int err,
                  std::string_view partial) {
  if (!partial.empty()) {
    // With an error_code a failed removal does not throw, so the report below is still made.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(partial), ec);
  }
  report_error(std::string(what) + " " + std::string(file) + " could not be " + std::string(verb) + ": " +
               system_reason(err) + ".");
}

bool close_checked(std::FILE* f, int& err) {
  err = 0;
  const bool write_failed = std::ferror(f) != 0;
  if (write_failed) err = errno;
  // Cleared so that a failed close without an errno of its own does not report an older one.
  errno = 0;
  const bool close_failed = std::fclose(f) != 0;
  // An error number kept from the writes wins over the close's.
  if (close_failed && err == 0) err = errno;
  return !write_failed && !close_failed;
}

}  // namespace radide
