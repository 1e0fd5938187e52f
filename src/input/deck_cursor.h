// The line cursor over the internal deck that every keyword reader uses, free-format number
// reading (Fortran list-directed style) and the parsed keyword line with its options.
//
// Conventions of the internal deck: upper case, no blanks outside "$" spans, no comments, no
// empty lines, lines of at most 256 characters. A reader is called just after its keyword line
// was read; it reads its data lines with next() and, when it has read the first line that is not
// its own, steps back one line with back() so that the dispatch reads that line next. The cursor
// remembers how far the reading went, so that the dispatch can tell a line that a reader read
// past (its own) from one that no reader took.
#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/deck_place.h"
#include "tools/strings.h"

namespace radide {

// One line of the internal deck with the place it came from (deck or include file, 1-based line
// number; line 0 for the default-amplitude line that heads the internal deck). The texts are
// views into the deck_text that holds the line.
struct deck_line {
  std::string_view text;
  std::string_view file;
  int line = 0;
  std::string_view raw = {};  // the line as written in the deck (case and blanks kept), comment removed
};

// The lines of an internal deck and the text they view. Texts are kept in blocks that are never
// moved, so the views stay valid as long as the deck_text (or the cursor that took it) lives.
class deck_text {
 public:
  deck_text() = default;
  deck_text(deck_text&&) = default;
  deck_text& operator=(deck_text&&) = default;
  deck_text(const deck_text&) = delete;  // the copied lines would view the original's blocks
  deck_text& operator=(const deck_text&) = delete;

  // Appends a line; its texts are copied into the deck's own blocks.
  void add(std::string_view text, std::string_view file, int line, std::string_view raw = {});
  // Appends a line whose texts are views into this deck's blocks (from keep() or store()).
  void add_viewing(const deck_line& line) { lines_.push_back(line); }
  // Takes a whole block (a file as read) into the deck; the view stays valid.
  std::string_view keep(std::string block);
  // Copies a text into the deck's blocks.
  std::string_view store(std::string_view text);
  void reserve(std::size_t lines) { lines_.reserve(lines); }

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const deck_line& operator[](std::size_t i) const { return lines_[i]; }
  const deck_line& back() const { return lines_.back(); }
  std::vector<deck_line>::const_iterator begin() const { return lines_.begin(); }
  std::vector<deck_line>::const_iterator end() const { return lines_.end(); }
  const std::vector<deck_line>& lines() const { return lines_; }

 private:
  std::vector<deck_line> lines_;
  std::deque<std::string> blocks_;  // a deque never moves its elements when it grows or moves
  std::string* open_ = nullptr;     // the block store() appends to, within its capacity
};

class deck_cursor {
 public:
  deck_cursor() = default;
  explicit deck_cursor(deck_text lines, std::string internal_name = "internal deck");

  // Reads the next line; nullptr at the end of the deck.
  const deck_line* next();
  // Steps back one line: the next call of next() returns the line last read again.
  void back();
  void rewind() {
    pos_ = 0;
    furthest_ = 0;
  }
  // True when a line after the current one has been read since the last rewind: a reader that
  // stepped back onto its own last data line has read past it, a line that every reader gave
  // back has never been passed.
  bool current_read_past() const { return pos_ >= 1 && pos_ <= lines_.size() && furthest_ > pos_; }
  bool at_end() const { return pos_ >= lines_.size(); }
  // The line last returned by next() (1-based position `position()` in the internal deck).
  const deck_line& current() const;
  std::size_t position() const { return pos_; }
  const std::vector<deck_line>& lines() const { return lines_.lines(); }
  const std::string& internal_name() const { return name_; }
  // "line 7 of <internal name>; deck.inp, line 5" for the line last read.
  std::string where() const;
  // The deck line last read, with the keyword of its block (the nearest keyword line at or
  // before it); no file when no line of a deck file was read.
  deck_place place() const;
  // The same for the line at 0-based position `index` of the internal deck.
  deck_place place_at(std::size_t index) const;

 private:
  deck_text lines_;
  std::string name_;
  std::size_t pos_ = 0;       // number of lines read; lines_[pos_ - 1] is the current line
  std::size_t furthest_ = 0;  // the largest pos_ since the last rewind
};

// ---- Free-format numbers -------------------------------------------------------------------
// An item is an optionally signed integer, or for reals an optionally signed decimal number
// ("1", "1.", ".5", "-2.25") with an optional exponent ("1e5", "1.0d0", "2.D-4", "1.5+3"), or
// INF, INFINITY, NAN in either case. The whole item must read; nothing may follow it.
// scan_real reads the syntax: an overflowing exponent reads as infinity, an underflowing one as
// zero. parse_real, the reader of every real value of a deck, takes finite values only.
bool parse_integer(std::string_view item, int& value);
bool scan_real(std::string_view item, double& value);
bool parse_real(std::string_view item, double& value);
// Why parse_real refuses an item, for read errors: "is not a finite real number (...)" for an
// infinite, overflowing or NaN item, else "is not a real number".
std::string real_item_fault(std::string_view item);

// Items of a free-format record: separated by commas and/or blanks and tabs; a slash ends the
// record. An empty item between two commas (or before a first comma) is a null value (nullopt).
std::vector<std::optional<std::string_view>> free_format_items(std::string_view text);

// True when the first free-format item of the text reads as a real number: the test that tells a
// data line from a keyword line. A text whose first item is null (",1") also passes; a blank
// text does not.
bool first_item_is_number(std::string_view text);

// Number of comma-separated fields: commas + 1 (a blank text has one field).
int count_fields(std::string_view text);

// Reads exactly out.size() values from the start of the line; further values are not read.
// Stops the run with a read error naming the line when a value is missing, null or does not
// read as a number of its type.
void read_integers(const deck_cursor& deck, std::span<int> out);
void read_reals(const deck_cursor& deck, std::span<double> out);
// Reads every value of the line (count_fields of them), same errors.
std::vector<int> read_all_integers(const deck_cursor& deck);
std::vector<double> read_all_reals(const deck_cursor& deck);

// Stops the run with the message followed by " (<where>)" (the message's trailing blanks
// dropped); without a place the message stands alone.
[[noreturn]] void deck_error(std::string_view where, std::string_view message);
// Stops the run with "Read error in <where>: <what>" and the line's text.
[[noreturn]] void deck_read_error(const deck_cursor& deck, std::string_view what);

// ---- Keyword line ----------------------------------------------------------------------------
// One option of a keyword line: NAME=VALUE or a flag NAME.
struct deck_option {
  std::string name;
  std::string value;
  bool has_value = false;
  bool taken = false;
};

// A keyword line cut at its first comma into the token (with that comma) and the options; the
// options are split at commas into name=value pairs. Each option is taken exactly once by name
// (exact comparison); require_all_taken() stops on any option left over.
class keyword_line {
 public:
  std::string token;    // "*NODE" or "*NODE,": up to and including the first comma
  std::string keyword;  // the token without its comma
  std::string options;  // the text after the first comma
  std::vector<deck_option> list;
  std::string where;    // place of the line, for messages

  // Value of NAME=VALUE, nullopt when the option is absent. A flag of that name, or the name
  // given twice, stops the run.
  std::optional<std::string> take(std::string_view name);
  // True when the flag NAME is present. NAME=VALUE, or the name given twice, stops the run.
  bool take_flag(std::string_view name);
  // Looks at an option without taking it: present at all, and its value (nullopt when absent
  // or a flag).
  bool has(std::string_view name) const;
  std::optional<std::string> peek(std::string_view name) const;
  // Stops with "Unknown option <option> for <keyword> keyword. " on the first option not taken.
  void require_all_taken() const;
};

keyword_line parse_keyword_line(std::string_view text, std::string where = {});
keyword_line parse_keyword_line(const deck_cursor& deck);

}  // namespace radide
