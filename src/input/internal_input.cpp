#include "input/internal_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "report/report.h"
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

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string delete_blanks(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

std::string at(const std::string& file, int line) {
  return "line " + std::to_string(line) + " of " + file;
}

// A deck or include file in one block.
std::string read_whole_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) report_error("The input file " + file + " cannot be opened");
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

// The lines of a file's text as views: a line ends at LF, CR LF or a lone CR; a last line
// without an end counts when it is not empty. Stops on a line over the limit.
std::vector<std::string_view> split_raw_lines(std::string_view block, const std::string& file) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')) + 1);
  std::size_t begin = 0;
  while (begin < block.size()) {
    std::size_t end = block.find_first_of("\r\n", begin);
    const std::string_view line = block.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (strip_comment(line).size() > deck_line_limit)
      report_error("Line " + std::to_string(lines.size() + 1) + " of " + file + " is longer than " +
                   std::to_string(deck_line_limit) +
                   " characters (comments not counted). Shorten the line.");
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    if (block[end] == '\r' && end + 1 < block.size() && block[end + 1] == '\n') ++end;
    begin = end + 1;
  }
  return lines;
}

// The file named by an *INCLUDE line (INPUT=<name>, name as written, ".inp" appended), or an
// empty text when the line is no include line.
std::string include_file_name(std::string_view raw, const std::string& file, int line) {
  const std::string_view text = strip_comment(raw);
  // Only a keyword line can be one (data lines, the bulk of a deck, are let through at once).
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos || text[first] != '*') return {};
  const std::size_t comma = text.find(',');
  const std::string keyword = upper(delete_blanks(text.substr(0, comma)));
  if (keyword != "*INCLUDE") return {};
  std::string name;
  bool found = false;
  std::string_view rest = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  while (true) {
    const std::size_t c = rest.find(',');
    const std::string_view field = rest.substr(0, c);
    if (!is_blank(field)) {
      const std::size_t eq = field.find('=');
      const std::string option = upper(delete_blanks(field.substr(0, eq)));
      if (option != "INPUT" || eq == std::string_view::npos || found)
        report_error("Unknown option " + option +
                     (eq == std::string_view::npos ? "" : "=" + std::string(trim(field.substr(eq + 1)))) +
                     " for *INCLUDE keyword. (" + at(file, line) + ")");
      name = std::string(trim(field.substr(eq + 1)));
      found = true;
    }
    if (c == std::string_view::npos) break;
    rest = rest.substr(c + 1);
  }
  if (!found || name.empty())
    report_error("The *INCLUDE statement needs the name of the file to include: *INCLUDE, INPUT=<name> (" +
                 at(file, line) + ")");
  return name + ".inp";
}

}  // namespace

namespace {

// normalise_deck_line into `out` (cleared first), so that one buffer serves every line.
void normalise_into(std::string_view raw, std::string& out, bool* comma_dropped) {
  out.clear();
  if (comma_dropped) *comma_dropped = false;
  const std::size_t c = raw.find("**");
  const std::string_view line = c == std::string_view::npos ? raw : raw.substr(0, c);
  if (is_blank(line)) return;
  // One pass: upper case, blanks dropped except from the first to the last "$".
  const std::size_t d1 = line.find('$');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : line.rfind('$');
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == ' ' && !(d1 != std::string_view::npos && i >= d1 && i <= d2)) continue;
    out += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r')) out.pop_back();
  if (!out.empty() && out.back() == ',') {
    out.pop_back();
    if (comma_dropped) *comma_dropped = true;
  }
}

}  // namespace

std::string normalise_deck_line(std::string_view raw, bool* comma_dropped) {
  std::string out;
  out.reserve(raw.size());
  normalise_into(raw, out, comma_dropped);
  return out;
}

std::string internal_deck_path(const std::string& base, const std::string& job) {
  const std::filesystem::path name = std::filesystem::path(base).filename().string() + "_internal.inp";
  return (std::filesystem::path(job).parent_path() / name).string();
}

deck_text create_internal_input(const std::string& base, const std::string& internal_name) {
  const std::string deck = base + ".inp";
  const std::string internal = internal_name.empty() ? base + "_internal.inp" : internal_name;
  deck_text lines;
  lines.add("*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP", "", 0);
  // Lines are written padded to 256 characters, except the first line and lines whose final
  // comma was dropped.
  std::vector<bool> padded{false};

  std::string text;  // the normalised line, one buffer for all
  auto add_file = [&](const std::string& file, std::string_view block, std::string_view name,
                      const auto& on_line) {
    const std::vector<std::string_view> raw = split_raw_lines(block, file);
    lines.reserve(lines.size() + raw.size());
    padded.reserve(padded.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      if (on_line(raw[i], n)) continue;
      bool comma_dropped = false;
      normalise_into(raw[i], text, &comma_dropped);
      if (text.empty()) continue;
      padded.push_back(!comma_dropped);
      lines.add_viewing({lines.store(text), name, n, strip_comment(raw[i])});
    }
  };

  const std::string_view deck_name = lines.store(deck);
  add_file(deck, lines.keep(read_whole_file(deck)), deck_name, [&](std::string_view raw, int n) {
    if (is_blank(strip_comment(raw))) return true;
    const std::string include = include_file_name(raw, deck, n);
    if (include.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(include, ec))
      report_error("INCLUDE file not found: " + include + " Please create file or check spelling. (" +
                   at(deck, n) + ")");
    add_file(include, lines.keep(read_whole_file(include)), lines.store(include),
             [](std::string_view, int) { return false; });
    return true;
  });

  // The internal deck goes out in blocks of about a megabyte.
  constexpr std::size_t flush_at = std::size_t{1} << 20;
  std::ofstream out(internal, std::ios::binary | std::ios::trunc);
  if (!out) report_error("The internal input file " + internal + " cannot be created");
  std::string buffer;
  buffer.reserve(flush_at + deck_line_limit + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = lines[i].text;
    buffer += t;
    if (padded[i] && t.size() < deck_line_limit) buffer.append(deck_line_limit - t.size(), ' ');
    buffer += '\n';
    if (buffer.size() >= flush_at || i + 1 == lines.size()) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  out.close();
  if (!out) report_error("The internal input file " + internal + " cannot be written");
  return lines;
}

}  // namespace radide
