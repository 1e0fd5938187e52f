// Error stop of the finite-element kernel (internal to src/fem).
#pragma once
#include <initializer_list>
#include <string_view>

namespace radide::fem {

// Joins the lines with blanks into one message and ends the run through report_error. Bad
// arguments of kernel operations are programming errors of their callers.
[[noreturn]] void kernel_stop(std::initializer_list<std::string_view> lines);

}  // namespace radide::fem
