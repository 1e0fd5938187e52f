// Helpers of the deck-reader tests: inline decks through the real reader, error stops checked
// by their message, and the program run on a deck file.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "input/deck_cursor.h"
#include "input/internal_input.h"
#include "input/read_input.h"
#include "report/report.h"

namespace radide::test {

namespace fs = std::filesystem;

inline void ensure_library() {
  if (lib.element_types.empty()) lib.build_element_library();
}

// The internal deck of an inline deck text (no include files).
inline deck_cursor inline_deck(std::string_view text) {
  deck_text lines;
  lines.add("*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP", "", 0);
  std::istringstream in{std::string(text)};
  std::string raw;
  int n = 0;
  while (std::getline(in, raw)) {
    ++n;
    std::string t = normalise_deck_line(raw);
    if (!t.empty()) lines.add(t, "test.inp", n);
  }
  return deck_cursor(std::move(lines), "test_internal.inp");
}

// Reads an inline deck into the model.
inline void read_deck(std::string_view text) {
  ensure_library();
  deck_cursor deck = inline_deck(text);
  read_internal_deck(deck);
}

// The text as a regular expression that matches it literally.
inline std::string literal(std::string_view text) {
  std::string r;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Job name of the report files of one error-stop check: stops/<suite>.<test>/L<line>, below the
// test's working directory.
inline std::string stop_job(int line) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path("stops") / (std::string(t->test_suite_name()) + "." + t->name());
  fs::create_directories(dir);
  return (dir / ("L" + std::to_string(line))).string();
}

// The paragraphs of the last error block of a log file, their wrapped lines joined again: the
// message, then the deck line it belongs to when the block names one.
inline std::vector<std::string> error_paragraphs(const std::string& job) {
  std::istringstream log(slurp(job + ".log"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  std::size_t k = lines.size();
  while (k > 0 && lines[k - 1] != "-> ERROR:") --k;
  std::vector<std::string> paragraphs;
  while (k < lines.size() && lines[k].rfind("-> ERROR", 0) != 0) {
    std::string m;
    for (; k < lines.size() && lines[k] != " "; ++k) {
      std::string piece = lines[k].size() > 3 ? lines[k].substr(3) : std::string();
      if (lines[k].size() == 74 && lines[k].back() == '-') piece.pop_back();
      m += piece;
    }
    paragraphs.push_back(m);
    ++k;  // the blank line after the paragraph
  }
  return paragraphs;
}

// The messages of the warning blocks of a log file, their wrapped lines joined again.
inline std::vector<std::string> warning_messages(const std::string& job) {
  std::istringstream log(slurp(job + ".log"));
  std::vector<std::string> messages;
  bool inside = false;
  for (std::string l; std::getline(log, l);) {
    if (l == "-> WARNING:") {
      inside = true;
      messages.emplace_back();
      continue;
    }
    if (!inside) continue;
    if (l.size() < 3 || l.compare(0, 3, "   ") != 0) {
      inside = false;
      continue;
    }
    std::string piece = l.substr(3);
    if (l.size() == 74 && piece.back() == '-') piece.pop_back();
    messages.back() += piece;
  }
  return messages;
}

// The message of the last error block of a log file.
inline std::string error_message(const std::string& job) {
  const std::vector<std::string> p = error_paragraphs(job);
  return p.empty() ? std::string() : p.front();
}

// The deck line named below the message of the last error block; empty when it names none.
inline std::string error_place(const std::string& job) {
  const std::vector<std::string> p = error_paragraphs(job);
  return p.size() > 1 ? p[1] : std::string();
}

// Runs `statement` in a death test with the report files of `job` open and checks that it ends
// the process with status 1.
#define RADIDE_EXPECT_STOP_OF_JOB(statement, job)                                \
  do {                                                                           \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                              \
    EXPECT_EXIT(                                                                 \
        {                                                                        \
          ::radide::report_construct(::radide::report, job);                     \
          statement;                                                             \
        },                                                                       \
        ::testing::ExitedWithCode(1), "");                                       \
  } while (0)

// Runs `statement` in a death test with report files open and checks that it ends the process
// with status 1 and that the error block of the log holds exactly `message`.
#define EXPECT_STOP(statement, message)                                          \
  do {                                                                           \
    const std::string job_ = ::radide::test::stop_job(__LINE__);                 \
    RADIDE_EXPECT_STOP_OF_JOB(statement, job_);                                  \
    EXPECT_EQ(::radide::test::error_message(job_), message);                     \
  } while (0)

// EXPECT_STOP, and the deck line named below the message is `place` (empty: none).
#define EXPECT_STOP_AT(statement, message, place)                                \
  do {                                                                           \
    const std::string job_ = ::radide::test::stop_job(__LINE__);                 \
    RADIDE_EXPECT_STOP_OF_JOB(statement, job_);                                  \
    EXPECT_EQ(::radide::test::error_message(job_), message);                     \
    EXPECT_EQ(::radide::test::error_place(job_), place);                         \
  } while (0)

inline void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A fresh, empty directory below the test's working directory (absolute path). A death test
// that re-runs the test body gets the same directory.
inline fs::path fresh_dir(const std::string& name) {
  const fs::path d = fs::absolute(fs::path("work") / name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

struct run_result {
  int status = -1;     // exit status
  std::string output;  // standard output and standard error
};

// Runs the radide program with `args` in directory `dir`, standard input empty.
inline run_result run_radide(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / "radide_screen.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::dup2(in, 0);
    std::vector<std::string> all{RADIDE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run_result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = slurp(out);
  return r;
}

inline fs::path fixture(const std::string& name) {
  return fs::path(RADIDE_SOURCE_DIR) / "tests" / "input" / "decks" / name;
}

}  // namespace radide::test
