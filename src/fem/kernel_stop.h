// Error stop of the finite-element kernel (internal to src/fem).
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace radide::fem {

// Joins the lines with blanks into one message and ends the run through report_error.
[[noreturn]] void kernel_stop(std::initializer_list<std::string_view> lines);

// Trailing blanks removed, for texts that come from blank-padded fields.
std::string_view trim_right(std::string_view text);

}  // namespace radide::fem
