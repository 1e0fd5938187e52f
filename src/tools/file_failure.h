// Stops for failed file operations that name the file and the system's reason in words, and
// remove the partial file that the failed write left behind.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace radide {

// The system's reason for a failed operation in words: the text of the error number `err`
// (errno), or, when the library left none, a general one.
std::string system_reason(int err);

// Stops the run with "<what> <file> could not be <verb>: <reason>." after removing `partial`
// (the temporary or incomplete file of the failed write; nothing when empty).
[[noreturn]] void file_failure(std::string_view what, std::string_view file, std::string_view verb, int err,
                               std::string_view partial = {});

// Closes `f` after writes whose failures were not checked one by one: false when a write or the
// close failed, with the first error number in `err` (0 when the library set none).
bool close_checked(std::FILE* f, int& err);

}  // namespace radide
