/*
 * Splits blank-padded text into fields, filters characters, tests and formats numbers, and reads
 * lines with any of the three line ends. The field parsers first count delimiters to fix the
 * number of fields, then call split that many times on a working copy; split moves one field with
 * its delimiter into the head, and delete_character strips the delimiter and the blanks from it.
 * The trim functions return views into their argument, so the characters behind it must outlive
 * the result. Only the space character counts as a blank here; a tab is kept as text.
 */
#include "tools/strings.h"

#include <algorithm>

#include "tools/fformat.h"

namespace radide {

std::string_view trim_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text) {
  text = trim_right(text);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

void split(std::string& text, std::string_view delimiter, std::string& head) {
  head.clear();
  const std::string_view t = trim(text);
  if (t.empty()) {
    text.clear();
    return;
  }
  // An empty delimiter is treated as not found, so the whole text becomes the head. For "A, B" and
  // "," k is 1: the head is "A," and the text becomes "B".
  const std::size_t k = delimiter.empty() ? std::string_view::npos : t.find(delimiter);
  if (k == std::string_view::npos) {
    head.assign(t);
    text.clear();
    return;
  }
  // The head ends with the first character of the delimiter; the rest follows it.
  head.assign(t.substr(0, k + 1));
  // `t` is a view into `text`, so the rest is copied out before `text` is overwritten.
  const std::string rest(trim(t.substr(k + 1)));
  text = rest;
}

int get_num_arguments(std::string_view text, char delimiter) {
  return static_cast<int>(std::count(text.begin(), text.end(), delimiter)) + 1;
}

// The delimiters are counted once, before `work` is consumed. When `work` runs out early, split
// gives blank heads, so "1,2," yields "1", "2" and an empty third field.
void parse_string_to_keywords(keyword_obj& record, std::string_view text, char delimiter) {
  const int n = get_num_arguments(text, delimiter);
  record.keys.assign(static_cast<std::size_t>(n), keyword_base_obj{});
  record.count = n;
  std::string work(trim_right(text));
  std::string head;
  const std::string delim(1, delimiter);
  for (int i = 0; i < n; ++i) {
    split(work, delim, head);
    record.keys[static_cast<std::size_t>(i)].text = delete_character(head, delimiter);
  }
}

void destruct_keywords(keyword_obj& record) {
  record.keys.clear();
  record.count = 0;
}

// The cut comes before blanks are removed and counts them: "AB CD,E" with length 4 gives the heads
// "AB CD," and "E", the first is cut to "AB C", and the names are "ABC" and "E".
std::vector<std::string> parse_string_to_array(std::string_view text, char delimiter, std::size_t length) {
  const int n = get_num_arguments(text, delimiter);
  std::vector<std::string> names(static_cast<std::size_t>(n));
  std::string work(trim_right(text));
  std::string head;
  const std::string delim(1, delimiter);
  for (auto& name : names) {
    split(work, delim, head);
    // The head goes into a name of `length` characters first, so a long field is cut there.
    name = delete_character(std::string_view(head).substr(0, std::min(head.size(), length)), ',');
  }
  return names;
}

std::string delete_character(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : trim_right(text))
    if (ch != c && ch != ' ') out += ch;
  return out;
}

std::string delete_character_except(std::string_view text, char c, char protect) {
  const std::string_view t = trim_right(text);
  const std::size_t i1 = t.find(protect);
  const std::size_t i2 = t.rfind(protect);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i1 != std::string_view::npos && i >= i1 && i <= i2) {
      // The span is appended in one piece when `i` reaches its end. With a single `protect`
      // character i1 equals i2, and that character alone is kept.
      if (i == i2) {
        out += t.substr(i1, i2 - i1 + 1);
      }
      continue;
    }
    if (t[i] != c && t[i] != ' ') out += t[i];
  }
  // A kept span never ends in a blank unless the protecting character is one.
  out.resize(trim_right(out).size());
  return out;
}

void remove_character(std::string& text, std::string_view set) {
  std::erase_if(text, [set](char ch) { return set.find(ch) != std::string_view::npos; });
  // Removing a last character can expose blanks before it: "ab ;" without ';' ends as "ab".
  text.resize(trim_right(text).size());
}

bool is_numeric(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  // Only the first item is judged, so "12 abc" is numeric.
  std::size_t end = text.find_first_of(" ,/", i);
  if (end == std::string_view::npos) end = text.size();
  const std::string item = convert_to_uppercase(text.substr(i, end - i));
  if (item.empty()) return true;  // nothing is read before the separator

  std::size_t p = 0;
  // Moves `p` over a run of digits and returns its length; the checks below rely on `p` standing
  // just after what was accepted.
  auto digits = [&] {
    const std::size_t start = p;
    while (p < item.size() && item[p] >= '0' && item[p] <= '9') ++p;
    return p - start;
  };
  if (item[p] == '+' || item[p] == '-') ++p;
  const std::string_view word = std::string_view(item).substr(p);
  if (word == "INF" || word == "INFINITY" || word == "NAN") return true;

  std::size_t n_digits = digits();
  if (p < item.size() && item[p] == '.') {
    ++p;
    n_digits += digits();
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "E5" fail
  // here.
  if (n_digits == 0) return false;
  if (p == item.size()) return true;
  if (item[p] == 'E' || item[p] == 'D') {
    ++p;
    if (p < item.size() && (item[p] == '+' || item[p] == '-')) ++p;
  } else if (item[p] == '+' || item[p] == '-') {
    ++p;
  } else {
    return false;
  }
  // The exponent needs a digit and nothing may follow it. "1.5D+3" and "2-4" pass; "1E" and "1E5X"
  // do not.
  return digits() > 0 && p == item.size();
}

std::string convert_to_lowercase(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string convert_to_uppercase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = uppercase_letter(ch);
  return out;
}

// trim returns a view, which is copied into a string within the same statement, so the result does
// not depend on the lifetime of what ff::list produced.
std::string real8_to_string(double v) { return std::string(trim(ff::list(v))); }

std::string real4_to_string(float v) { return std::string(trim(ff::list(v))); }

std::string integer4_to_string(std::int32_t v) { return std::to_string(v); }

std::string integer8_to_string(std::int64_t v) { return std::to_string(v); }

bool read_text_line(std::istream& in, std::string& line) {
  line.clear();
  // The `true` keeps the sentry from skipping white space, which would lose leading blanks and
  // empty lines. After a last line without an end the stream holds eofbit, so the next call stops
  // here.
  std::istream::sentry ok(in, true);
  if (!ok) return false;
  std::streambuf& buf = *in.rdbuf();
  // A buffer that cannot read (a directory opened as a file) throws from inside: the stream goes
  // bad, as any stream read that fails does, and the caller sees the end of its lines.
  const auto next = [&]() {
    try {
      return buf.sbumpc();
    } catch (const std::ios_base::failure&) {
      in.setstate(std::ios::badbit);
      return std::char_traits<char>::eof();
    }
  };
  for (;;) {
    const int c = next();
    // `next` returns the end-of-file value for a failed read too, so the bad state must be tested
    // first; otherwise a partly read line would count as the last one.
    if (in.bad()) return false;
    if (c == std::char_traits<char>::eof()) {
      // A last line without an end counts; an empty rest is the end of the stream.
      in.setstate(std::ios::eofbit);
      if (line.empty()) in.setstate(std::ios::failbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    if (c == '\r') {
      // Only a line feed directly after the carriage return belongs to the same line end: "a\r\rb"
      // gives "a", an empty line and "b".
      if (buf.sgetc() == '\n') buf.sbumpc();
      return true;
    }
    line += static_cast<char>(c);
  }
}

}  // namespace radide
