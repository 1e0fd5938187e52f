#include "input/internal_input.h"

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

// Reads a deck or include file into raw lines; stops on a line over the limit.
std::vector<std::string> read_raw_lines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) report_error("The input file " + file + " cannot be opened");
  std::vector<std::string> lines;
  std::string line;
  while (read_text_line(in, line)) {
    if (strip_comment(line).size() > deck_line_limit)
      report_error("Line " + std::to_string(lines.size() + 1) + " of " + file + " is longer than " +
                   std::to_string(deck_line_limit) +
                   " characters (comments not counted). Shorten the line.");
    lines.push_back(line);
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

std::string normalise_deck_line(std::string_view raw, bool* comma_dropped) {
  if (comma_dropped) *comma_dropped = false;
  const std::size_t c = raw.find("**");
  const std::string_view line = c == std::string_view::npos ? raw : raw.substr(0, c);
  if (is_blank(line)) return {};
  // One pass: upper case, blanks dropped except from the first to the last "$".
  const std::size_t d1 = line.find('$');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : line.rfind('$');
  std::string out;
  out.reserve(line.size());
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
  return out;
}

std::string internal_deck_path(const std::string& base, const std::string& job) {
  const std::filesystem::path name = std::filesystem::path(base).filename().string() + "_internal.inp";
  return (std::filesystem::path(job).parent_path() / name).string();
}

std::vector<deck_line> create_internal_input(const std::string& base, const std::string& internal_name) {
  const std::string deck = base + ".inp";
  const std::string internal = internal_name.empty() ? base + "_internal.inp" : internal_name;
  std::vector<deck_line> lines;
  lines.push_back({"*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP", "", 0});
  // Lines are written padded to 256 characters, except the first line and lines whose final
  // comma was dropped.
  std::vector<bool> padded{false};

  auto add = [&](std::string_view raw, const std::string& file, int n) {
    bool comma_dropped = false;
    std::string text = normalise_deck_line(raw, &comma_dropped);
    if (text.empty()) return;
    padded.push_back(!comma_dropped);
    lines.push_back({std::move(text), file, n, std::string(strip_comment(raw))});
  };

  const std::vector<std::string> raw = read_raw_lines(deck);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    if (is_blank(strip_comment(raw[i]))) continue;
    const std::string include = include_file_name(raw[i], deck, n);
    if (include.empty()) {
      add(raw[i], deck, n);
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(include, ec))
      report_error("INCLUDE file not found: " + include + " Please create file or check spelling. (" +
                   at(deck, n) + ")");
    const std::vector<std::string> inc = read_raw_lines(include);
    for (std::size_t j = 0; j < inc.size(); ++j) add(inc[j], include, static_cast<int>(j + 1));
  }

  const std::string blanks(deck_line_limit, ' ');
  std::ofstream out(internal, std::ios::binary | std::ios::trunc);
  if (!out) report_error("The internal input file " + internal + " cannot be created");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out << lines[i].text;
    if (padded[i] && lines[i].text.size() < deck_line_limit)
      out.write(blanks.data(), static_cast<std::streamsize>(deck_line_limit - lines[i].text.size()));
    out << '\n';
  }
  out.close();
  if (!out) report_error("The internal input file " + internal + " cannot be written");
  return lines;
}

}  // namespace radide
