/*
 * Compares the text that the report functions put into the .sta, .log and .msg files and on the
 * screen with strings assembled from banner, stop_tail and message_of. Tests that stay in the
 * process construct a report, write, destruct it and only then read the files with slurp, so that
 * nothing is left in a buffer. Error stops end the process, so they run in the child of a death
 * test and the parent reads what the child left on disk. The files land in the working directory,
 * which is why each test has its own job name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

// Binary mode keeps the bytes as written. A file that does not exist reads as an empty string, so
// it shows up as a failed comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The size test must come first: with a longer tail the unsigned difference would wrap and compare
// would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string banner =
    "~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~\n"
    "|                                radide                                     |\n"
    "|                                                                           |\n"
    "|                                                                           |\n"
    "|                                                                           |\n"
    "|                    Version: radide2024-v3-2024/26/04                      |\n"
    "|                                                                           |\n"
    "~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~=~~\n";

// Ending of the .sta and .msg files after an error stop. The .log file gets only the first of the
// two text lines, as it need not point to itself.
const std::string stop_tail =
    "\n-> ERROR: Calculation stopped due to an error! :-(\n"
    "   See the *.log file for more information.\n";

// Runs print_message into a scratch file and returns what it wrote.
std::string printed(const std::string& message) {
  // Going from writing to reading on one stream needs the rewind in between; the file vanishes
  // when it is closed.
  std::FILE* f = std::tmpfile();
  print_message(f, message, 70);
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// A message whose character i (from 1) is a letter chosen by i, to see where lines break.
std::string message_of(std::size_t n) {
  // The letters repeat after 26, so character 71 (i = 70, 70 % 26 = 18) is an 's' and that is what
  // message_of(71) leaves for its second line.
  std::string m;
  for (std::size_t i = 0; i < n; ++i) m += static_cast<char>('a' + i % 26);
  return m;
}

void stop_in_parallel_loop() {
#pragma omp parallel for num_threads(8)
  for (int i = 0; i < 64; ++i) report_error("Unknown material in element " + std::to_string(i));
}

}  // namespace

TEST(Report, BannerIsEightLinesOf77Characters) {
  EXPECT_EQ(report_banner(), banner);
  // A banner line takes 78 characters with its newline, so 5 * 78 is the start of the sixth. The
  // version begins at column 30, after the bar, 20 blanks and "Version: "; its 24 characters are
  // compared together with 6 blanks of padding.
  const std::string version_line = banner.substr(5 * 78, 77);
  EXPECT_EQ(version_line.substr(30, 30), std::string(current_version, 30));
}

TEST(Report, MessagesWrapAtSeventyCharacters) {
  // The lengths sit on both sides of the breaks. Trailing blanks go before wrapping, so 70 letters
  // and 5 blanks stay on one line. The hyphen comes on top of the 70 characters, and 140
  // characters give two lines without an empty third.
  const std::string m70 = message_of(70), m71 = message_of(71), m140 = message_of(140), m141 = message_of(141);
  struct {
    std::string message, want;
  } cases[] = {
      {"", "   \n"},
      {"Node 12 has no coordinates   ", "   Node 12 has no coordinates\n"},
      {m70, "   " + m70 + "\n"},
      {m70 + "     ", "   " + m70 + "\n"},
      {m71, "   " + m70 + "-\n   " + m71.substr(70) + "\n"},
      {m140, "   " + m70 + "-\n   " + m140.substr(70) + "\n"},
      {m141, "   " + m70 + "-\n   " + m141.substr(70, 70) + "-\n   " + m141.substr(140) + "\n"},
  };
  for (auto& c : cases) EXPECT_EQ(printed(c.message), c.want) << c.message.size() << " characters";
}

TEST(Report, FilesGetTheBannerAndARerunReplacesThem) {
  for (const char* ext : {".sta", ".log", ".msg"}) {
    std::ofstream(std::string("run1") + ext) << "old content of an earlier run\n";
  }
  report_obj r;
  report_construct(r, "run1   ");  // a blank-padded job name gives the same files
  report_destruct(r);
  EXPECT_EQ(r.log_unit, nullptr);
  for (const char* ext : {".sta", ".log", ".msg"}) EXPECT_EQ(slurp(std::string("run1") + ext), banner) << ext;
}

TEST(Report, WarningGoesToTheLogAndAPointerToTheScreen) {
  report_obj r;
  report_construct(r, "warn1");
  r.msg = "Element 7 is distorted";
  testing::internal::CaptureStdout();
  report_warning(r);
  const std::string screen = testing::internal::GetCapturedStdout();
  report_destruct(r);
  EXPECT_EQ(r.msg, "Element 7 is distorted");  // the buffer keeps its text
  EXPECT_EQ(screen, " -> WARNING: See the \"*.log\"-file for more information\n \n");
  EXPECT_EQ(slurp("warn1.log"), banner + " \n-> WARNING:\n   Element 7 is distorted\n \n");
  EXPECT_EQ(slurp("warn1.sta"), banner);
  EXPECT_EQ(slurp("warn1.msg"), banner);
}

TEST(Report, WarningWithTheGlobalReport) {
  report_construct(report, "warn2");
  testing::internal::CaptureStdout();
  report_warning("Set " + message_of(75));
  testing::internal::GetCapturedStdout();
  report_destruct(report);
  // The text has 4 + 75 = 79 characters, so it wraps into 70 and 9.
  const std::string m = "Set " + message_of(75);
  EXPECT_EQ(slurp("warn2.log"), banner + " \n-> WARNING:\n   " + m.substr(0, 70) + "-\n   " + m.substr(70) + "\n \n");
}

TEST(ReportDeathTest, ErrorStopWritesTheBlockAndExitsWithOne) {
  // The empty pattern accepts any stderr text, and a death test does not match stdout. The child
  // therefore sends stdout to a file, which the parent compares below.
  EXPECT_EXIT(
      {
        std::freopen("error1.screen", "w", stdout);
        report_construct(report, "error1   ");
        report_error("Node 12 has no coordinates");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp("error1.log"), banner + " \n-> ERROR:\n   Node 12 has no coordinates\n \n"
                                              "-> ERROR: Calculation stopped due to an error! :-(\n");
  EXPECT_EQ(slurp("error1.sta"), banner + stop_tail);
  EXPECT_EQ(slurp("error1.msg"), banner + stop_tail);
  EXPECT_EQ(slurp("error1.screen"), " -> ERROR: Calculation stopped due to an error! :-(\n"
                                    "    See the *.log file for more information.\n");
}

TEST(ReportDeathTest, ErrorStopWithTheMessageBuffer) {
  EXPECT_EXIT(
      {
        std::freopen("error2.screen", "w", stdout);
        report_construct(report, "error2");
        report.msg = message_of(71);
        report_error(report);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_TRUE(ends_with(slurp("error2.log"), "-\n   " + message_of(71).substr(70) +
                                                 "\n \n-> ERROR: Calculation stopped due to an error! :-(\n"));
}

// Many threads of a parallel loop reach the stop at once: one block, written once.
TEST(ReportDeathTest, ErrorStopFromAParallelLoopWritesOneBlock) {
  // Any of the 64 iterations may be the one that gets through, so the element number in the
  // message is not checked.
  EXPECT_EXIT(
      {
        std::freopen("error3.screen", "w", stdout);
        report_construct(report, "error3");
        stop_in_parallel_loop();
      },
      testing::ExitedWithCode(1), "");
  const std::string log = slurp("error3.log");
  std::size_t blocks = 0;
  // The newline in the pattern matters: it matches the heading of a message block but not the
  // closing "-> ERROR: Calculation stopped" line.
  for (std::size_t p = log.find("-> ERROR:\n"); p != std::string::npos; p = log.find("-> ERROR:\n", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 1u);
  EXPECT_TRUE(ends_with(slurp("error3.sta"), stop_tail));
  EXPECT_EQ(slurp("error3.sta"), slurp("error3.msg"));
}

TEST(ReportDeathTest, ErrorStopWithoutReportFilesUsesTheScreen) {
  // This report was never constructed and has no files, so the message itself is expected on the
  // screen, ahead of the usual two lines.
  EXPECT_EXIT(
      {
        std::freopen("error4.screen", "w", stdout);
        report_obj none;
        none.msg = "Cannot read the deck";
        report_error(none);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp("error4.screen"), " -> ERROR:\n   Cannot read the deck\n"
                                    " -> ERROR: Calculation stopped due to an error! :-(\n"
                                    "    See the *.log file for more information.\n");
}
