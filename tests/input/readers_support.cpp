#include "readers_support.h"

#include <fstream>
#include <sstream>

#include "database/element_library.h"
#include "input/deck_cursor.h"
#include "input/internal_input.h"
#include "input/read_input.h"
#include "materials/material_library.h"
#include "report/report.h"

namespace fs = std::filesystem;
using namespace radide;

namespace readers_test {

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The blocks that follow `head` lines in a log: print_message writes a message in chunks of 70
// characters, indented by three blanks, every chunk but the last ending in "-".
std::vector<std::string> blocks(const std::string& log, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  bool inside = false;
  std::string msg;
  while (std::getline(in, line)) {
    if (line == head) {
      inside = true;
      msg.clear();
      continue;
    }
    if (!inside) continue;
    if (line.size() >= 3 && line.compare(0, 3, "   ") == 0) {
      std::string chunk = line.substr(3);
      if (chunk.size() == 71 && chunk.back() == '-') chunk.pop_back();
      msg += chunk;
    } else {
      out.push_back(msg);
      inside = false;
    }
  }
  if (inside) out.push_back(msg);
  return out;
}

void build_libraries() {
  static const bool built = [] {
    lib.build_element_library();
    build_material_library();
    return true;
  }();
  (void)built;
}

}  // namespace

std::string mesh() {
  return "*NODE\n"
         "1, 0., 0.\n2, 1., 0.\n3, 1., 1.\n4, 0., 1.\n"
         "*ELEMENT, TYPE=U4\n10, 1, 2, 3, 4\n"
         "*NSET, NSET=BASE\n1, 2\n"
         "*NSET, NSET=TOP\n3, 4\n"
         "*ELSET, ELSET=SOIL\n10\n"
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n"
         "*MATERIAL, NAME=SAND\n*MECHANICAL=LINEAR_ELASTICITY\n2.0E4, 0.3\n*DENSITY\n2.0\n";
}

void read_deck(const std::string& text) {
  build_libraries();
  deck_text lines;
  lines.add("*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP", "", 0);
  std::istringstream in(text);
  std::string raw;
  int n = 0;
  while (std::getline(in, raw)) {
    ++n;
    const std::string t = normalise_deck_line(raw);
    if (!t.empty()) lines.add(t, "test.inp", n, raw);
  }
  deck_cursor deck(std::move(lines), "test_internal.inp");
  read_internal_deck(deck);
}

std::string fixture(const std::string& name) {
  return slurp(fs::path(RADIDE_SOURCE_DIR) / "tests/input/fixtures/readers" / name);
}

void ReaderTest::SetUp() {
  // Death tests re-run the test in a fresh process (the element loops use threads), so every
  // path is absolute and derived from the build tree, not from the working directory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  build_libraries();
  previous = fs::current_path();
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : leaf)
    if (c == '/') c = '_';  // parameterised test names
  // The release and the instrumented variant of a test may run at once: each has its own.
  dir = fs::path(RADIDE_BINARY).parent_path().parent_path() /
        (radide_test_sanitized() ? "tests/input/scratch-san" : "tests/input/scratch") / leaf;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  report_construct(report, (dir / "job").string());
}

void ReaderTest::TearDown() {
  report_destruct(report);
  report = report_obj{};
  fs::current_path(previous);
}

std::vector<std::string> ReaderTest::warnings() const {
  std::fflush(report.log_unit);
  return blocks(slurp(dir / "job.log"), "-> WARNING:");
}

std::string ReaderTest::error_of(const std::string& text) const {
  const fs::path err = dir / "error";
  std::fflush(nullptr);
  EXPECT_EXIT(
      {
        report_destruct(report);
        report_construct(report, err.string());
        read_deck(text);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  const std::vector<std::string> b = blocks(slurp(err.string() + ".log"), "-> ERROR:");
  return b.empty() ? std::string("(no error)") : b.back();
}

void ReaderTest::write_file(const std::string& name, const std::string& text, bool executable) const {
  {
    std::ofstream out(dir / name);
    out << text;
  }
  if (executable) fs::permissions(dir / name, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace readers_test
