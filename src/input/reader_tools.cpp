/*
 * Turns pieces of deck text into checked numbers and names into list positions for the keyword
 * readers. A data line is split once by line_fields, and real_field or integer_field then converts
 * single entries of that list, telling a missing value from an unreadable one. Option values go
 * through the same parsers, but their errors point at the keyword line. A failed conversion ends
 * in a read error, while a failed lookup returns -1 and leaves the reaction to the caller.
 */
#include "input/reader_tools.h"

#include "database/amplitude.h"
#include "database/contact_records.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

// The result holds at least one entry: an empty line gives one empty field. A trailing comma adds
// an empty last field, so "1,2," gives "1", "2" and "".
std::vector<std::string> line_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t b = 0;
  while (true) {
    const std::size_t c = line.find(',', b);
    fields.emplace_back(trim(line.substr(b, c == std::string_view::npos ? std::string_view::npos : c - b)));
    if (c == std::string_view::npos) break;
    b = c + 1;
  }
  return fields;
}

double real_field(const deck_cursor& deck, const std::vector<std::string>& fields, std::size_t k) {
  double v = 0.0;
  // The message counts values from 1: k = 2 on a line of two fields reports value 3 as missing.
  // The check has to stand before fields[k] is read.
  if (k >= fields.size()) deck_read_error(deck, "value " + std::to_string(k + 1) + " is missing");
  if (!parse_real(fields[k], v))
    deck_read_error(deck, "value " + std::to_string(k + 1) + " (" + fields[k] + ") " + real_item_fault(fields[k]));
  return v;
}

int integer_field(const deck_cursor& deck, const std::vector<std::string>& fields, std::size_t k) {
  int v = 0;
  if (k >= fields.size()) deck_read_error(deck, "value " + std::to_string(k + 1) + " is missing");
  if (!parse_integer(fields[k], v))
    deck_read_error(deck, "value " + std::to_string(k + 1) + " (" + fields[k] + ") is not an integer number");
  return v;
}

int option_integer(const keyword_line& kw, std::string_view option, std::string_view value) {
  int v = 0;
  // Only the parser sees the trimmed text; the message quotes the value as it was passed in.
  if (!parse_integer(trim(value), v))
    deck_error(kw.where, "Read error: the value " + std::string(value) + " of option " + std::string(option) +
                             " of the " + kw.keyword + " keyword is not an integer number.");
  return v;
}

double option_real(const keyword_line& kw, std::string_view option, std::string_view value) {
  double v = 0.0;
  if (!parse_real(trim(value), v))
    deck_error(kw.where, "Read error: the value " + std::string(value) + " of option " + std::string(option) +
                             " of the " + kw.keyword + " keyword " + real_item_fault(trim(value)) + ".");
  return v;
}

int set_index(const std::vector<set_ty>& sets, std::string_view name) {
  if (name.empty()) return -1;  // entries not read yet have no name
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (sets[i].name == name) return static_cast<int>(i);
  return -1;
}

void warn_empty_set(const set_ty& set, std::string_view kind, const deck_place& place, std::string_view effect) {
  if (!set.members.empty()) return;
  // A keyword line is named as written ("*NODE OUTPUT"), a data line by its block's keyword.
  const std::string keyword =
      place.data || place.text.empty() ? place.keyword : std::string(trim(std::string_view(place.text).substr(0, place.text.find(','))));
  // Any kind other than "node" is worded as a set of elements.
  std::string text = "The " + std::string(kind) + " set " + std::string(trim_right(set.name)) + " named by " +
                     keyword + " has no " + std::string(kind == "node" ? "nodes" : "elements") + ": " +
                     std::string(effect);
  // The place is added only when the file is known, as a line number without its file would say
  // little.
  if (!place.file.empty()) text += " (line " + std::to_string(place.line) + " of " + place.file + ")";
  report_warning(text + ".");
}

int amplitude_index(std::string_view name) {
  if (name.empty()) return -1;  // entries not read yet have no name
  for (std::size_t i = 0; i < amplitudes.size(); ++i)
    if (amplitudes[i].name == name) return static_cast<int>(i);
  return -1;
}

int surface_index(std::string_view name) {
  if (name.empty()) return -1;  // entries not read yet have no name
  for (std::size_t i = 0; i < contact.surfaces.size(); ++i)
    if (contact.surfaces[i].name == name) return static_cast<int>(i);
  return -1;
}

int material_index(std::string_view name) {
  if (name.empty()) return -1;  // entries not read yet have no name
  for (std::size_t i = 0; i < mdb.materials.size(); ++i)
    if (mdb.materials[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace radide
