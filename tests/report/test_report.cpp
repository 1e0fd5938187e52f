#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/report.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Report, BannerLinesAre77Characters) {
  std::istringstream b(report_banner());
  std::string line;
  int n = 0;
  while (std::getline(b, line)) {
    ++n;
    EXPECT_EQ(line.size(), 77u) << line;
  }
  EXPECT_EQ(n, 8);
  EXPECT_NE(report_banner().find("|                    Version: radide2024-v3-2024/26/04"), std::string::npos);
}

TEST(ReportDeathTest, ErrorStopWritesFilesAndExitsWithOne) {
  const fs::path dir = fs::temp_directory_path() / "radide_report_error";
  fs::create_directories(dir);
  const std::string job = (dir / "run1").string();
  EXPECT_EXIT(
      {
        report_construct(report, job + "   ");
        report_error("Node 12 has no coordinates");
      },
      testing::ExitedWithCode(1), "");
  const std::string log = slurp(job + ".log");
  EXPECT_NE(log.find(" \n-> ERROR:\n   Node 12 has no coordinates\n \n"
                     "-> ERROR: Calculation stopped due to an error! :-(\n"),
            std::string::npos);
  const std::string tail = "\n-> ERROR: Calculation stopped due to an error! :-(\n"
                           "   See the *.log file for more information.\n";
  for (const char* ext : {".sta", ".msg"}) {
    const std::string s = slurp(job + ext);
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << ext;
  }
}
