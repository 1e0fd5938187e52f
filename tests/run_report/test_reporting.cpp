// Templated messages: values filled into the template, warnings broken into pieces, the stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_report/run_report.h"

using namespace radide;

namespace {

// Binary mode keeps the bytes as written, for the exact comparison below. A file that cannot be
// opened gives an empty string.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A message whose character i (from 1) is a letter chosen by i, to see where lines break.
std::string message_of(std::size_t n) {
  // The letters repeat every 26 characters and do not depend on n, so message_of(59) is exactly
  // the start of message_of(70).
  std::string m;
  for (std::size_t i = 0; i < n; ++i) m += static_cast<char>('a' + i % 26);
  return m;
}

}  // namespace

TEST(Report, ReportingFillsTheTemplate) {
  std::FILE* f = std::tmpfile();
  const std::vector<std::int32_t> ints = {12};
  const std::vector<double> reals = {1.5};
  const std::vector<std::string> texts = {"SOIL"};
  // Numbers are padded on the left: %r gives 1.5 two decimals in six columns, so two blanks come
  // before 1.50.
  reporting(0, "Node %i has stress %r in %s", ints, reals, texts, f);
  // The 70 characters break after 59; the other 11 go on a second line, indented to start below
  // the first.
  reporting(-1, message_of(70), {}, {}, {}, f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(s, "    Node         12 has stress   1.50 in SOIL\n"
               " \n"
               " -> WARNING:  " + message_of(59) + "\n"
               "              " + message_of(70).substr(59) + "\n");
}

TEST(ReportDeathTest, ReportingWithFlagOneStops) {
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen("reporting1.txt", "w");
        reporting(1, "Bad value %r", {}, std::vector<double>{-1.0}, {}, f);
      },
      testing::ExitedWithCode(1), "Calculation stopped due to an error\\.");
  // The child process of the death test wrote this file; its exit flushed it, so the parent can
  // read it here.
  EXPECT_EQ(slurp("reporting1.txt"), " \n -> ERROR:  Bad value  -1.00\n");
  EXPECT_EXIT(reporting(7, "x", {}, {}, {}, stdout), testing::ExitedWithCode(1), "unknown flag");
}
