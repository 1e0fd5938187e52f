/*
 * Translates between the texts and the enumerations of shapes and interpolations, and builds the
 * message with which the kernel stops. The functions ending in _from_text do the comparing and
 * answer false for an unknown text; shape_of and interpolation_of wrap them and turn that false
 * into a stop through kernel_stop. to_text returns the same spellings, so its results can be
 * resolved again.
 */
#include "fem/element_shape.h"

#include <string>

#include "fem/kernel_stop.h"
#include "report/report.h"

namespace radide::fem {

// Joins the non-empty pieces with single blanks, so {"a", "", "b"} gives "a b".
void kernel_stop(std::initializer_list<std::string_view> lines) {
  std::string message;
  for (std::string_view line : lines) {
    if (line.empty()) continue;
    if (!message.empty()) message += ' ';
    message += line;
  }
  report_error(message);
}

// Only blanks are cut; tabs stay. The result is a view into the caller's characters and must not
// outlive them.
std::string_view trim_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  // For "beam" with two trailing blanks, last is 3 and the view gets length 4.
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// On false, shape keeps the value the caller gave it.
bool shape_from_text(std::string_view text, el_shape& shape) {
  const std::string_view t = trim_right(text);
  if (t == "beam") shape = el_shape::beam;
  else if (t == "rectangular") shape = el_shape::rectangular;
  else if (t == "triangular") shape = el_shape::triangular;
  else if (t == "tetrahedral") shape = el_shape::tetrahedral;
  else if (t == "hexahedral") shape = el_shape::hexahedral;
  else return false;
  return true;
}

el_shape shape_of(std::string_view text, std::string_view caller) {
  // The initial value is beam, the first enumerator; it is not a fallback, since an unknown text
  // ends in kernel_stop.
  el_shape shape{};
  if (!shape_from_text(text, shape))
    kernel_stop({caller, "got wrong string for el_shape: \"" + std::string(trim_right(text)) + "\";",
                 "expected: \"beam\", \"rectangular\", \"triangular\", \"tetrahedral\" or \"hexahedral\""});
  return shape;
}

bool interpolation_from_text(std::string_view text, el_interpolation& interpolation) {
  const std::string_view t = trim_right(text);
  if (t == "linear") interpolation = el_interpolation::linear;
  else if (t == "quadratic") interpolation = el_interpolation::quadratic;
  else if (t == "bi-quadratic") interpolation = el_interpolation::bi_quadratic;
  else return false;
  return true;
}

el_interpolation interpolation_of(std::string_view text, std::string_view caller) {
  el_interpolation interpolation{};
  if (!interpolation_from_text(text, interpolation))
    kernel_stop({caller, "got wrong string for the interpolation: \"" + std::string(trim_right(text)) + "\";",
                 "expected: \"linear\", \"quadratic\" or \"bi-quadratic\""});
  return interpolation;
}

std::string_view to_text(el_shape shape) {
  switch (shape) {
    case el_shape::beam: return "beam";
    case el_shape::rectangular: return "rectangular";
    case el_shape::triangular: return "triangular";
    case el_shape::tetrahedral: return "tetrahedral";
    case el_shape::hexahedral: return "hexahedral";
  }
  // Reached only for a value outside the enumerators, for instance one cast from an integer.
  return "";
}

std::string_view to_text(el_interpolation interpolation) {
  switch (interpolation) {
    case el_interpolation::linear: return "linear";
    case el_interpolation::quadratic: return "quadratic";
    case el_interpolation::bi_quadratic: return "bi-quadratic";
  }
  return "";
}

}  // namespace radide::fem
