// User hooks met while the deck is read: a build script user_<x>.sh in the working directory is
// made executable and run; without it the library user_<x>.so must be there.
#pragma once
#include <string>
#include <string_view>

namespace radide {

// Makes ./<script> executable and runs it from the working directory with the argument vector
// {"./<script>"} (no shell), waiting for it. Stops the run, naming the script, when it cannot be
// started, ends with a non-zero exit status or is ended by a signal.
void run_user_script(std::string_view script);

// The hook check of a USER option: when <base>.sh exists it is run (run_user_script); otherwise
// <base>.so must exist in the working directory, else the run stops naming the deck's
// `statement` (say "*DLOAD, USER") and both files, or with `missing_message` where one is given.
void user_hook_check(std::string_view base, std::string_view statement, std::string_view missing_message = {});

}  // namespace radide
