// The keyword reference docs/keywords.md against the reader's own keyword tables: every keyword
// the reader accepts (model level, step block, material block) has an entry with an example,
// and every entry names a keyword the reader accepts.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "input/read_input.h"

using namespace radide;

namespace {

// A keyword as the reader compares it: upper case, without blanks and backticks; a placeholder
// from "<" on ("*MECHANICAL=<model>") is dropped.
std::string as_read(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '<') break;
    if (c != ' ' && c != '`' && c != '\t') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The entries of the manual: each keyword of a "### " heading ("### `*DLOAD`, `*DSLOAD`" names
// two), with the number of example lines (indented by four blanks) of its entry.
std::map<std::string, int> manual_entries() {
  std::ifstream in(std::string(RADIDE_SOURCE_DIR) + "/docs/keywords.md");
  EXPECT_TRUE(in) << "docs/keywords.md cannot be read";
  std::map<std::string, int> entries;
  std::set<std::string> current;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) current.clear();
    if (line.rfind("### ", 0) == 0) {
      std::istringstream names(line.substr(4));
      std::string name;
      while (std::getline(names, name, ','))
        if (const std::string k = as_read(name); !k.empty()) {
          entries.emplace(k, 0);
          current.insert(k);
        }
    } else if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos) {
      for (const std::string& k : current) ++entries[k];
    }
  }
  return entries;
}

std::set<std::string> accepted_keywords() {
  std::set<std::string> names;
  for (const model_keyword& k : model_keywords()) names.insert(k.keyword);
  for (const std::string_view k : step_keyword_names()) names.emplace(k);
  for (const std::string_view k : material_keyword_names()) names.emplace(k);
  return names;
}

}  // namespace

TEST(KeywordManual, EveryAcceptedKeywordHasAnEntryWithAnExample) {
  const std::map<std::string, int> entries = manual_entries();
  std::string missing, without_example;
  for (const std::string& k : accepted_keywords()) {
    const auto e = entries.find(k);
    if (e == entries.end())
      missing += " " + k;
    else if (e->second == 0)
      without_example += " " + k;
  }
  EXPECT_EQ(missing, "") << "keywords the reader accepts without an entry (### heading) in docs/keywords.md";
  EXPECT_EQ(without_example, "") << "entries of docs/keywords.md without an example (lines indented by four blanks)";
}

TEST(KeywordManual, EveryEntryNamesAKeywordTheReaderAccepts) {
  const std::set<std::string> accepted = accepted_keywords();
  std::string unknown;
  for (const auto& [k, examples] : manual_entries())
    if (!accepted.contains(k)) unknown += " " + k;
  EXPECT_EQ(unknown, "") << "entries of docs/keywords.md that name no keyword the reader accepts";
}
