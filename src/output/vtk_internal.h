// Helpers shared by the VTK writers' source files (not used outside src/output).
#pragma once
#include <string>
#include <string_view>

#include "output/vtk.h"

namespace radide {

// `text` without trailing blanks.
inline std::string_view trim_right(std::string_view text) {
  const std::size_t n = text.find_last_not_of(' ');
  return n == std::string_view::npos ? std::string_view{} : text.substr(0, n + 1);
}

// Writes `text` and the line feed to the open result file.
void vtk_line(vtk_obj& w, std::string_view text);

// `text` with &, <, > and " replaced by their XML entities, for attribute values.
std::string xml_escape(std::string_view text);

// `text` padded with blanks to `width` characters (longer texts are kept whole).
std::string pad_name(std::string_view text, std::size_t width);

// The two screen lines of an array that the encoding "BINARY" cannot carry:
//  WARNING in subroutine "<routine>":<tail>
//  The binary output is not yet available and will thus be skipped
void vtk_warn_binary_skipped(std::string_view routine, std::string_view tail = "");

}  // namespace radide
