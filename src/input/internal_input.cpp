#include "input/internal_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "report/report.h"
#include "tools/file_failure.h"
#include "tools/strings.h"

namespace radide {

namespace {

// The line without its comment (from the first "**") and without trailing blanks and carriage
// returns.
std::string_view strip_comment(std::string_view raw) {
  const std::size_t c = raw.find("**");
  if (c != std::string_view::npos) raw = raw.substr(0, c);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\r')) raw.remove_suffix(1);
  return raw;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string at(const std::string& file, int line) {
  return "line " + std::to_string(line) + " of " + file;
}

// A deck or include file in one block; a file that cannot be opened goes to stop(message).
std::string read_whole_file(const std::string& file, const auto& stop) {
  std::ifstream in(file, std::ios::binary);
  if (!in) stop("The input file " + file + " cannot be opened");
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  std::string block;
  if (!ec) {
    block.resize(static_cast<std::size_t>(size));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Whatever the size did not tell (a file that grew, or no regular file) is read on.
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) block.append(chunk, static_cast<std::size_t>(in.gcount()));
  return block;
}

// The file named by an *INCLUDE line (INPUT=<name>, name as written, ".inp" appended), or an
// empty text when the line is no include line. Errors go to stop(message).
std::string include_file_name(std::string_view raw, const std::string& file, int line, const auto& stop) {
  const std::string_view text = strip_comment(raw);
  // Only a keyword line can be one (data lines, the bulk of a deck, are let through at once).
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos || text[first] != '*') return {};
  const std::size_t comma = text.find(',');
  const std::string keyword = convert_to_uppercase(delete_character(text.substr(0, comma), ' '));
  if (keyword != "*INCLUDE") return {};
  std::string name;
  bool found = false;
  std::string_view rest = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  while (true) {
    const std::size_t c = rest.find(',');
    const std::string_view field = rest.substr(0, c);
    if (!is_blank(field)) {
      const std::size_t eq = field.find('=');
      const std::string option = convert_to_uppercase(delete_character(field.substr(0, eq), ' '));
      if (option != "INPUT" || eq == std::string_view::npos || found)
        stop("Unknown option " + option +
             (eq == std::string_view::npos ? "" : "=" + std::string(trim(field.substr(eq + 1)))) +
             " for *INCLUDE keyword. (" + at(file, line) + ")");
      name = std::string(trim(field.substr(eq + 1)));
      found = true;
    }
    if (c == std::string_view::npos) break;
    rest = rest.substr(c + 1);
  }
  if (!found || name.empty())
    stop("The *INCLUDE statement needs the name of the file to include: *INCLUDE, INPUT=<name> (" + at(file, line) +
         ")");
  return name + ".inp";
}

}  // namespace

namespace {

// The end of the line that begins at `p`: the first LF or CR before `end`, or `end`.
const char* line_end(const char* p, const char* end) {
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* stop = lf ? lf : end;
  const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
  return cr ? cr : stop;
}

// Length of the line without its comment (from the first "**").
std::size_t comment_free_length(std::string_view line) {
  std::size_t from = 0;
  while (true) {
    const std::size_t star = line.find('*', from);
    if (star == std::string_view::npos || star + 1 >= line.size()) return line.size();
    if (line[star + 1] == '*') return star;
    from = star + 2;
  }
}

// The normalised form of a comment-free line written to `out` (room for line.size()
// characters); returns its length, 0 when nothing remains. *comma_dropped tells whether a final
// comma was dropped.
std::size_t normalise_to(std::string_view line, char* out, bool& comma_dropped) {
  comma_dropped = false;
  // Upper case, blanks dropped except from the first to the last "$".
  const std::size_t d1 = line.find('$');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : line.rfind('$');
  std::size_t n = 0;
  if (d1 == std::string_view::npos) {
    for (const char ch : line)
      if (ch != ' ') out[n++] = uppercase_letter(ch);
  } else {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char ch = line[i];
      if (ch == ' ' && (i < d1 || i > d2)) continue;
      out[n++] = uppercase_letter(ch);
    }
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r')) --n;
  if (n > 0 && out[n - 1] == ',') {
    --n;
    comma_dropped = true;
  }
  return n;
}

// The internal deck file, written in blocks of about a megabyte: each line padded with blanks
// to the line limit unless put() is told not to pad it.
class internal_file {
 public:
  explicit internal_file(const std::string& name) : name_(name) {
    errno = 0;
    out_.open(name, std::ios::binary | std::ios::trunc);
    if (!out_) file_failure("The internal input file", name_, "created", errno);
    buffer_.resize(flush_at + deck_line_limit + 1);
  }
  void put(std::string_view text, bool pad) {
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
    if (pad && text.size() < deck_line_limit) {
      std::memset(buffer_.data() + used_, ' ', deck_line_limit - text.size());
      used_ += deck_line_limit - text.size();
    }
    buffer_[used_++] = '\n';
    if (used_ >= flush_at) flush();
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }
  // Writes out the lines so far and closes the file.
  void close() {
    errno = 0;
    flush();
    out_.close();
    if (!out_) file_failure("The internal input file", name_, "written", errno, name_);
  }

 private:
  static constexpr std::size_t flush_at = std::size_t{1} << 20;
  std::string name_;
  std::ofstream out_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace

std::string normalise_deck_line(std::string_view raw, bool* comma_dropped) {
  const std::string_view line = raw.substr(0, comment_free_length(raw));
  if (is_blank(line)) {
    if (comma_dropped) *comma_dropped = false;
    return {};
  }
  std::string out(line.size(), ' ');
  bool dropped = false;
  out.resize(normalise_to(line, out.data(), dropped));
  if (comma_dropped) *comma_dropped = dropped;
  return out;
}

std::string internal_deck_path(const std::string& job) { return job + "_internal.inp"; }

deck_text create_internal_input(const std::string& base, const std::string& internal_name) {
  const std::string deck = base + ".inp";
  const std::string internal = internal_name.empty() ? base + "_internal.inp" : internal_name;
  deck_text lines;
  const std::string_view deck_block =
      lines.keep(read_whole_file(deck, [](const std::string& message) { report_error(message); }));
  internal_file out(internal);
  // On an error the internal file keeps the lines before the faulty one.
  const auto stop = [&out](const std::string& message) {
    out.close();
    report_error(message);
  };

  constexpr std::string_view default_ramp = "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP";
  lines.add(default_ramp, "", 0);
  out.put(default_ramp, false);

  // Every line of a file's text in order: a line ends at LF, CR LF or a lone CR; a last line
  // without an end counts when it is not empty. The deck's include lines are replaced by the
  // lines of their files.
  std::array<char, deck_line_limit> text{};  // the normalised line, one buffer for all
  auto add_file = [&](const auto& self, const std::string& file, std::string_view block, std::string_view name,
                      bool expand_includes) -> void {
    std::size_t n_lines = 1;
    const char* const block_end = block.data() + block.size();
    for (const char* q = block.data();
         (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(block_end - q)))) != nullptr; ++q)
      ++n_lines;
    lines.reserve(lines.size() + n_lines);
    const char* p = block.data();
    const char* const end = p + block.size();
    int n = 0;
    while (p < end) {
      const char* e = line_end(p, end);
      const std::string_view raw(p, static_cast<std::size_t>(e - p));
      ++n;
      p = e < end && *e == '\r' && e + 1 < end && e[1] == '\n' ? e + 2 : e + 1;

      const std::string_view line = trim_right(raw.substr(0, comment_free_length(raw)));
      if (line.size() > deck_line_limit)
        stop("Line " + std::to_string(n) + " of " + file + " is longer than " + std::to_string(deck_line_limit) +
             " characters (comments not counted). Shorten the line.");
      if (line.empty()) continue;
      if (expand_includes && line[line.find_first_not_of(' ')] == '*') {
        const std::string include = include_file_name(raw, file, n, stop);
        if (!include.empty()) {
          std::error_code ec;
          if (!std::filesystem::is_regular_file(include, ec))
            stop("INCLUDE file not found: " + include + " Please create file or check spelling. (" + at(file, n) +
                 ")");
          self(self, include, lines.keep(read_whole_file(include, stop)), lines.store(include), false);
          continue;
        }
      }
      bool comma_dropped = false;
      const std::size_t size = normalise_to(line, text.data(), comma_dropped);
      if (size == 0) continue;
      const std::string_view normalised(text.data(), size);
      lines.add_viewing({lines.store(normalised), name, n, line});
      out.put(normalised, !comma_dropped);
    }
  };
  add_file(add_file, deck, deck_block, lines.store(deck), true);
  out.close();
  return lines;
}

}  // namespace radide
