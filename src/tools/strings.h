// Text handling shared by the deck readers and the reports: field splitting, keyword lists,
// character deletion, number tests, case conversion and numbers as text.
//
// Texts follow the blank-padded convention of the deck: trailing blanks carry no meaning, so
// every text returned here is trimmed at its end (no trailing blanks) and inputs may carry any
// number of trailing blanks. Case and leading blanks matter.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

// Indentation of XML output lines.
inline constexpr std::string_view indent2 = "  ";
inline constexpr std::string_view indent4 = "    ";
inline constexpr std::string_view indent6 = "      ";
inline constexpr std::string_view indent8 = "        ";
inline constexpr std::string_view indent10 = "          ";

// One field of a line.
struct keyword_base_obj {
  std::string text;  // may be empty
};

// The fields of one line, in their order.
struct keyword_obj {
  int count = 0;
  std::vector<keyword_base_obj> keys;  // keys[i - 1] is field i
};

// Splits off one field: `text` is left-adjusted; `head` receives its leading part up to and
// including the first occurrence of `delimiter` (the whole text when there is none) and `text`
// keeps the rest, left-adjusted. A blank text gives a blank head.
void split(std::string& text, std::string_view delimiter, std::string& head);

// Number of fields: occurrences of `delimiter` in the whole text plus one ("1,2," has 3).
int get_num_arguments(std::string_view text, char delimiter);

// Fills `record` with the fields of `text` (any previous content is replaced). Each field
// holds neither the delimiter nor any blank; empty fields are kept ("A,,B" has 3 fields).
void parse_string_to_keywords(keyword_obj& record, std::string_view text, char delimiter);
// Empties the record.
void destruct_keywords(keyword_obj& record);

// One name per field of `text`: the field (delimiter included) is cut to `length` characters,
// then commas and blanks are removed. Name lists of the catalogues are built this way.
std::vector<std::string> parse_string_to_array(std::string_view text, char delimiter, std::size_t length);

// `text` without any occurrence of `c` and without any blank.
std::string delete_character(std::string_view text, char c);
// As delete_character, except that the span from the first to the last occurrence of
// `protect` is kept unchanged ("a b $c d$ e" with ' ' and '$' gives "ab$c d$e").
std::string delete_character_except(std::string_view text, char c, char protect);
// Removes in place every character that occurs in `set`; the rest keeps its order.
void remove_character(std::string& text, std::string_view set);

// True when one number can be read from `text` as a free-format read does: the first item
// (ended by a blank, comma, slash or the end) is a decimal number with an optional exponent
// (E or D, or a bare sign), or INF, INFINITY or NAN. An empty first item (text starting with
// a comma or slash) counts as a number; a blank text does not.
bool is_numeric(std::string_view text);

// Reads the next line of a text file into `line` (without its end) and returns false at the end
// of the stream. A line ends at a line feed, a carriage return followed by a line feed, or a
// carriage return alone, so that files written on any system read the same; a last line without
// an end still counts. A stream that fails to read (a directory opened as a file) goes bad and
// ends the lines.
bool read_text_line(std::istream& in, std::string& line);

// The text up to its last non-blank character; a blank text gives an empty one.
std::string_view trim_right(std::string_view text);
// The text without leading and trailing blanks.
std::string_view trim(std::string_view text);

// ASCII letters only; every other byte is copied unchanged.
std::string convert_to_lowercase(std::string_view text);
std::string convert_to_uppercase(std::string_view text);
inline char uppercase_letter(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Numbers as text without blanks: reals in list-directed (free) form, integers in their
// shortest decimal form.
std::string real8_to_string(double v);
std::string real4_to_string(float v);
std::string integer4_to_string(std::int32_t v);
std::string integer8_to_string(std::int64_t v);

}  // namespace radide
