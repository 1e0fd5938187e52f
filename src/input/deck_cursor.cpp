/*
 * Holds the lines of an input deck and turns them into numbers and keyword options. A deck_text
 * copies each line into large text blocks and keeps views of them; a deck_cursor then steps
 * through these lines with next() and back(). The number readers and parse_keyword_line work on
 * the cursor's current line, so next() has to come first. A parsed keyword line marks each option
 * as it is taken, and require_all_taken() then reports the first one left. Faults are reported
 * together with the place in the deck.
 */
#include "input/deck_cursor.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "report/report.h"

namespace radide {

// Lines mostly follow others of the same file, so a file name equal to that of the line before
// reuses its view and is not stored again. An empty raw text stays empty, which place_at reads as
// "same as the text".
void deck_text::add(std::string_view text, std::string_view file, int line, std::string_view raw) {
  const std::string_view t = store(text);
  const std::string_view f = !lines_.empty() && lines_.back().file == file ? lines_.back().file : store(file);
  lines_.push_back({t, f, line, raw.empty() ? std::string_view{} : store(raw)});
}

// Takes over a whole block and returns a view of it. The open block is unchanged, so later store()
// calls do not append to the kept text. Both open_ and the views point into the strings of
// blocks_, so that container must not move its elements when it grows.
std::string_view deck_text::keep(std::string block) {
  blocks_.push_back(std::move(block));
  return blocks_.back();
}

std::string_view deck_text::store(std::string_view text) {
  constexpr std::size_t block_size = std::size_t{1} << 20;
  // A text is never split between blocks. With a capacity of 1048576 and 1048000 characters used,
  // 576 are free, so a text of 1000 starts a new block and the rest of the old one stays unused.
  if (!open_ || open_->capacity() - open_->size() < text.size()) {
    blocks_.emplace_back();
    open_ = &blocks_.back();
    // The full capacity is reserved at once because a later reallocation would leave the earlier
    // views dangling. A text longer than a block gets a block of its own length.
    open_->reserve(std::max(block_size, text.size()));
  }
  const std::size_t at = open_->size();
  open_->append(text);  // within the capacity: earlier views stay valid
  return std::string_view(*open_).substr(at, text.size());
}

deck_cursor::deck_cursor(deck_text lines, std::string internal_name)
    : lines_(std::move(lines)), name_(std::move(internal_name)) {}

const deck_line* deck_cursor::next() {
  if (pos_ >= lines_.size()) {
    pos_ = lines_.size() + 1;  // past the end: back() returns to the last line
    furthest_ = pos_;
    return nullptr;
  }
  ++pos_;
  // back() does not lower furthest_, so it keeps the furthest position reached even when lines are
  // handed back.
  furthest_ = std::max(furthest_, pos_);
  return &lines_[pos_ - 1];
}

// Undoes one next(), so that the same line is returned again. At the start it does nothing.
void deck_cursor::back() {
  if (pos_ > 0) --pos_;
}

// Before the first line and past the end it returns a shared empty line, so callers can read its
// text without testing the position.
const deck_line& deck_cursor::current() const {
  static const deck_line none{};
  if (pos_ == 0 || pos_ > lines_.size()) return none;
  return lines_[pos_ - 1];
}

std::string deck_cursor::where() const {
  if (pos_ == 0) return "the start of " + name_;
  if (pos_ > lines_.size()) return "the end of " + name_;
  const deck_line& l = lines_[pos_ - 1];
  std::string w = "line " + std::to_string(pos_) + " of " + name_;
  if (!l.file.empty()) w += "; " + std::string(l.file) + ", line " + std::to_string(l.line);
  return w;
}

deck_place deck_cursor::place() const {
  if (pos_ == 0 || pos_ > lines_.size()) return {};
  return place_at(pos_ - 1);
}

// Describes the line at a 0-based index for a message: its file and line number, its text and the
// keyword it belongs to. An index out of range, or a line without a file, gives an empty place.
deck_place deck_cursor::place_at(std::size_t index) const {
  deck_place p;
  if (index >= lines_.size()) return p;
  const deck_line& l = lines_[index];
  if (l.file.empty()) return p;
  p.file = std::string(l.file);
  p.line = l.line;
  p.text = std::string(trim(l.raw.empty() ? l.text : l.raw));
  // Walks upwards from the line itself to the nearest keyword line. Testing i before lowering it
  // lets the unsigned index reach 0 without wrapping: index 2 visits 2, 1 and 0.
  for (std::size_t i = index + 1; i-- > 0;) {
    const std::string_view t = trim(lines_[i].text);
    if (t.empty() || t[0] != '*') continue;
    p.keyword = std::string(t.substr(0, t.find(',')));
    // True for a data line, whose keyword stands further up; false when the line is the keyword
    // line itself.
    p.data = i != index;
    break;
  }
  return p;
}

// ---- Free-format numbers -------------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (uppercase_letter(a[i]) != uppercase_letter(b[i])) return false;
  return true;
}

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '/'; }

}  // namespace

// Accepts an optional sign and digits only, with no blanks or decimal point. On failure `value` is
// left unchanged.
bool parse_integer(std::string_view s, int& value) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    // Stopping here keeps the sum far from the limit of long long. The bound is one above INT_MAX
    // so that -2147483648 can pass; the test after the sign is applied then refuses +2147483648.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// The syntax of a real item and its value, infinite or NaN included.
bool scan_real(std::string_view s, double& value) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  const std::string_view rest = s.substr(i);
  if (equal_nocase(rest, "INF") || equal_nocase(rest, "INFINITY")) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (equal_nocase(rest, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Mantissa: digits with at most one decimal point, at least one digit. The item is rewritten
  // for from_chars (exponent letter "e", no plus sign in front) into a buffer on the stack when
  // it fits, which it does for every item of a deck line.
  char local[128];
  std::string heap;
  // The rewritten item can be one character longer than the original, as when "1+5" becomes
  // "1e+5", so the two extra places are enough.
  char* const norm = s.size() + 2 <= sizeof local ? local : (heap.resize(s.size() + 2), heap.data());
  std::size_t len = 0;
  if (negative) norm[len++] = '-';
  int digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      ++digits;
      norm[len++] = c;
    } else if (c == '.' && !point) {
      point = true;
      norm[len++] = c;
    } else {
      break;
    }
  }
  // Refuses items such as "." or "-", which have no digit in the mantissa.
  if (digits == 0) return false;
  std::size_t exponent = len;  // where the exponent starts in norm
  if (i < s.size()) {
    // Exponent: a letter E, D or Q and an optionally signed integer, or a sign directly.
    const char c = uppercase_letter(s[i]);
    // The letter is skipped and an "e" written in its place, while a bare sign is left for the
    // code below: "1.5D3" becomes "1.5e3" and "1.5-3" becomes "1.5e-3".
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    exponent = len;
    norm[len++] = 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) norm[len++] = s[i++];
    // An exponent without digits, as in "1.5E", is not a number.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      norm[len++] = s[i];
    }
  }
  // from_chars does not take a mantissa that starts with the point after a sign or alone
  // (".5" is fine, "-.5" is fine too); it is locale-independent.
  double v = 0.0;
  const auto r = std::from_chars(norm, norm + len, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as the Fortran run-time does.
    v = 0.0;
    // norm[exponent] is the "e", so the character after it tells the direction: "1e400" gives
    // infinity and "1e-400" gives zero.
    const bool big = exponent < len && norm[exponent + 1] != '-';
    if (big) v = HUGE_VAL;
    if (negative) v = -v;
  } else if (r.ec != std::errc() || r.ptr != norm + len) {
    return false;
  }
  value = v;
  return true;
}

// Like scan_real, but infinity and NaN are refused as well, so values read through it are finite.
// On failure `value` is left unchanged.
bool parse_real(std::string_view s, double& value) {
  double v = 0.0;
  if (!scan_real(s, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Meant for an item that parse_real has refused: if scan_real still accepts it, the syntax was
// right and only the value is not finite, as for "1e400".
std::string real_item_fault(std::string_view item) {
  double v = 0.0;
  if (scan_real(item, v)) return "is not a finite real number (a value of a deck must lie within the range of a double)";
  return "is not a real number";
}

namespace {

// Walks the items of a free-format record in order: item(std::optional<std::string_view>) is
// called for each, a null value as nullopt; it returns false to stop the walk.
template <class Item>
void for_each_item(std::string_view text, Item item) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skip_blanks();
  // Tells a comma that ends a value from one that stands for an empty value. "1,,3" gives 1, a
  // null value and 3; "1,2," gives two items, as nothing is reported after the last comma.
  bool expect_value = true;  // at the start or after a comma
  while (i < n) {
    const char c = text[i];
    // A slash ends the record, and whatever follows it on the line is not read.
    if (c == '/') break;
    if (c == ',') {
      if (expect_value && !item(std::optional<std::string_view>{})) return;
      expect_value = true;
      ++i;
      skip_blanks();
      continue;
    }
    const std::size_t b = i;
    while (i < n && !is_separator(text[i])) ++i;
    if (!item(std::optional<std::string_view>{text.substr(b, i - b)})) return;
    expect_value = false;
    skip_blanks();
  }
}

}  // namespace

std::vector<std::optional<std::string_view>> free_format_items(std::string_view text) {
  std::vector<std::optional<std::string_view>> items;
  for_each_item(text, [&items](std::optional<std::string_view> v) {
    items.push_back(v);
    return true;
  });
  return items;
}

bool first_item_is_number(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) return false;
  // A leading comma is a null first value and a leading slash an empty record; both count as data,
  // not as a keyword or a name.
  if (t[0] == ',' || t[0] == '/') return true;
  bool number = false;
  for_each_item(t, [&number](std::optional<std::string_view> first) {
    double v;
    // Uses scan_real and not parse_real, so an infinite or NaN item still counts as a number; the
    // line is then taken as data and read_reals can report the value.
    number = first && scan_real(*first, v);
    return false;
  });
  return number;
}

// Counts commas plus one, whatever stands between them: an empty text gives 1, "1,2," gives 3 and
// "1 2" gives 1.
int count_fields(std::string_view text) {
  int n = 1;
  for (char c : text)
    if (c == ',') ++n;
  return n;
}

// These messages name their line themselves: no place paragraph below them.
void deck_error(std::string_view where, std::string_view message) {
  std::string m(trim_right(message));
  if (where.empty()) report_error(m);
  m += " (" + std::string(where) + ")";
  report_error(m, {});
}

void deck_read_error(const deck_cursor& deck, std::string_view what) {
  report_error("Read error in " + deck.where() + ": " + std::string(what) + ". The line reads: " +
                   std::string(deck.current().text),
               {});
}

namespace {

template <class T, class Parse>
void read_values(const deck_cursor& deck, std::span<T> out, Parse parse, const char* kind) {
  std::size_t k = 0;
  for_each_item(deck.current().text, [&](std::optional<std::string_view> item) {
    // The walk stops once `out` is full, so further items on the line are neither read nor
    // checked.
    if (k == out.size()) return false;
    if (!item) deck_read_error(deck, "value " + std::to_string(k + 1) + " is empty");
    // Values are written to `out` as they are read, so the ones before a faulty item are already
    // set when the error is reported.
    if (!parse(*item, out[k]))
      deck_read_error(deck, "value " + std::to_string(k + 1) + " (" + std::string(*item) + ") " +
                                (kind[0] == 'r' ? real_item_fault(*item) : std::string("is not an integer number")));
    ++k;
    return true;
  });
  // Also catches a record cut short by a slash: "5 / 6" gives one value where two are expected.
  if (k < out.size())
    deck_read_error(deck, std::to_string(out.size()) + " " + kind + " values are expected, " +
                              std::to_string(k) + " are given");
}

}  // namespace

void read_integers(const deck_cursor& deck, std::span<int> out) {
  read_values(deck, out, [](std::string_view s, int& v) { return parse_integer(s, v); }, "integer");
}

void read_reals(const deck_cursor& deck, std::span<double> out) {
  read_values(deck, out, [](std::string_view s, double& v) { return parse_real(s, v); }, "real");
}

std::vector<int> read_all_integers(const deck_cursor& deck) {
  std::vector<int> v(static_cast<std::size_t>(count_fields(deck.current().text)));
  read_integers(deck, v);
  return v;
}

// The expected number of values comes from the commas, so "1,2," asks for three values, finds two
// and is reported as a read error.
std::vector<double> read_all_reals(const deck_cursor& deck) {
  std::vector<double> v(static_cast<std::size_t>(count_fields(deck.current().text)));
  read_reals(deck, v);
  return v;
}

// ---- Keyword line ----------------------------------------------------------------------------

keyword_line parse_keyword_line(std::string_view text, std::string where) {
  keyword_line kw;
  kw.where = std::move(where);
  const std::string_view t = trim(text);
  const std::size_t comma = t.find(',');
  // Without a comma the whole line is the keyword, with no options. Otherwise the token keeps its
  // comma and the keyword does not.
  if (comma == std::string_view::npos) {
    kw.token = std::string(t);
    kw.keyword = kw.token;
    return kw;
  }
  kw.token = std::string(t.substr(0, comma + 1));
  kw.keyword = std::string(t.substr(0, comma));
  kw.options = std::string(t.substr(comma + 1));
  std::string_view rest = kw.options;
  while (true) {
    const std::size_t c = rest.find(',');
    const std::string_view field = trim(rest.substr(0, c));
    // Empty fields are dropped, so a doubled or trailing comma adds no option.
    if (!field.empty()) {
      deck_option o;
      // Only the first "=" splits the field; a later one stays part of the value.
      const std::size_t eq = field.find('=');
      if (eq == std::string_view::npos) {
        o.name = std::string(field);
      } else {
        o.name = std::string(trim(field.substr(0, eq)));
        o.value = std::string(trim(field.substr(eq + 1)));
        o.has_value = true;
      }
      // Only the name is changed to upper case, the value stays as written. The names passed to
      // take(), take_flag() and has() must therefore be in upper case to match.
      o.name = convert_to_uppercase(o.name);
      kw.list.push_back(std::move(o));
    }
    if (c == std::string_view::npos) break;
    rest = rest.substr(c + 1);
  }
  return kw;
}

keyword_line parse_keyword_line(const deck_cursor& deck) {
  return parse_keyword_line(deck.current().text, deck.where());
}

namespace {

// Goes through the whole list even after a match, so that an option given twice is reported
// instead of one being picked.
deck_option* find_option(keyword_line& kw, std::string_view name) {
  deck_option* found = nullptr;
  for (deck_option& o : kw.list) {
    if (o.name != name) continue;
    if (found)
      deck_error(kw.where, "Option " + std::string(name) + " is given twice for " + kw.keyword +
                               " keyword.");
    found = &o;
  }
  return found;
}

}  // namespace

// Returns nullopt only when the option is absent; one without "=" is an error. "NAME=" counts as
// having a value, so the caller then gets an empty string.
std::optional<std::string> keyword_line::take(std::string_view name) {
  deck_option* o = find_option(*this, name);
  if (!o) return std::nullopt;
  if (!o->has_value)
    deck_error(where, "Option " + std::string(name) + " of " + keyword + " keyword needs a value (" +
                          std::string(name) + "=...).");
  o->taken = true;
  return o->value;
}

bool keyword_line::take_flag(std::string_view name) {
  deck_option* o = find_option(*this, name);
  if (!o) return false;
  if (o->has_value)
    deck_error(where, "Option " + std::string(name) + " of " + keyword + " keyword takes no value (" +
                          o->name + "=" + o->value + ").");
  // Marked only after the checks, so that require_all_taken() passes over it.
  o->taken = true;
  return true;
}

// Only looks: it neither marks the option nor tests whether it is given twice, so the caller still
// has to take it.
bool keyword_line::has(std::string_view name) const {
  for (const deck_option& o : list)
    if (o.name == name) return true;
  return false;
}

// Reads a value without marking the option. An absent option and one without a value both give
// nullopt, so has() is needed to tell them apart.
std::optional<std::string> keyword_line::peek(std::string_view name) const {
  for (const deck_option& o : list)
    if (o.name == name) return o.has_value ? std::optional<std::string>(o.value) : std::nullopt;
  return std::nullopt;
}

// Call it after the last take() or take_flag() of a keyword, since an option not taken by then is
// reported as unknown.
void keyword_line::require_all_taken() const {
  for (const deck_option& o : list) {
    if (o.taken) continue;
    deck_error(where, "Unknown option " + o.name + (o.has_value ? "=" + o.value : std::string()) +
                          " for " + keyword + " keyword. ");
  }
}

}  // namespace radide
