/*
 * Turns a recorded deck line into message text, leaving out the parenthesis for a keyword line.
 */
#include "database/deck_place.h"

namespace radide {

std::string describe(const deck_place& place) {
  if (place.file.empty()) return {};
  std::string d = "Line " + std::to_string(place.line) + " of " + place.file;
  if (place.data) d += " (" + place.keyword + " data line)";
  return d + ": " + place.text;
}

}  // namespace radide
