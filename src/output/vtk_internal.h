// Helpers shared by the VTK writers' source files (not used outside src/output).
#pragma once
#include <string>
#include <string_view>

#include "output/vtk.h"
#include "tools/strings.h"

namespace radide {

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
