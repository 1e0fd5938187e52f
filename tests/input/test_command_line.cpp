/*
 * Tests the command line at two levels. parse() calls parse_command_line inside the test process
 * and hands back the filled settings and, on request, the screen text; other tests run the whole
 * program with run_radide in a fresh directory and look at its exit status, output and files.
 * read_command_prompt is called directly, because the thread count it sets can only be seen within
 * the same process. The tests that use a directory remove it at their end.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "deck_test_util.h"
#include "input/command_line.h"

using namespace radide;
namespace fs = std::filesystem;

namespace {

// Starts from new settings on each call, so no argument carries over from one check to the next.
// The count of 3 lets a test tell an untouched default from a given number.
settings_obj parse(std::vector<std::string> args, std::string* screen = nullptr) {
  settings_obj s;
  s.ncpus = 3;  // the runtime's default in this table
  std::ostringstream out;
  parse_command_line(args, s, out);
  if (screen) *screen = out.str();
  return s;
}

}  // namespace

TEST(CommandLine, TableOfArguments) {
  {
    const settings_obj s = parse({"inp=slope"});
    EXPECT_EQ(s.input_name, "slope");
    EXPECT_EQ(s.output_name, "slope");  // defaults to the input name
    EXPECT_EQ(s.ncpus, 3);
    // The flags are 0 or 1, so a sum of zero shows in one check that none is set.
    EXPECT_EQ(s.check_sets + s.check_material + s.check_memory + s.no_msg + s.no_sta, 0);
    EXPECT_EQ(s.partitioning + s.coloring, 0);
    EXPECT_EQ(s.old_job, "");
  }
  {
    const settings_obj s = parse({"INP=a", "OUT=b", "NCPUS=4", "CHECK-SETS", "coloring", "oldjob=run1", "no-msg",
                                  "NO-STA", "check-material", "CHECK-MEMORY", "partitioning"});
    EXPECT_EQ(s.input_name, "a");
    EXPECT_EQ(s.output_name, "b");
    EXPECT_EQ(s.ncpus, 4);
    EXPECT_EQ(s.old_job, "run1");
    EXPECT_EQ(s.check_sets, 1);
    EXPECT_EQ(s.check_material, 1);
    EXPECT_EQ(s.check_memory, 1);
    EXPECT_EQ(s.no_msg, 1);
    EXPECT_EQ(s.no_sta, 1);
    EXPECT_EQ(s.coloring, 1);
    EXPECT_EQ(s.partitioning, 1);
  }
  // Values keep their case and are cut at the first "=" only; the first word in the table's
  // order decides; a word anywhere in the argument counts.
  EXPECT_EQ(parse({"INP=Slope"}).input_name, "Slope");
  EXPECT_EQ(parse({"inp=a=b"}).input_name, "a=b");
  EXPECT_EQ(parse({"inp=x", "out="}).output_name, "");  // given empty: no default
  // One argument sets one setting. out= is found first although inp= stands earlier in the text,
  // and the value starts after the first "=", the one of inp=, which gives "in,out=res". The input
  // name stays empty.
  const settings_obj both = parse({"inp=in,out=res"});
  EXPECT_EQ(both.output_name, "in,out=res");  // the value after the first "="
  EXPECT_EQ(both.input_name, "");
  EXPECT_EQ(parse({"xcheck-setsx"}).check_sets, 1);
  // A deck named with its extension is the same deck (not <name>.inp.inp); the job takes the
  // name without it.
  const struct {
    const char* arg;
    const char* input;
  } decks[] = {{"inp=deck.inp", "deck"}, {"inp=../examples/strip.inp", "../examples/strip"}, {"inp=.inp", ".inp"},
               {"inp=deck.inp.inp", "deck.inp"}, {"inp=deck.INP", "deck.INP"}};
  // Exactly one ending is removed, and only in lower case: deck.inp.inp becomes deck.inp, and
  // deck.INP is kept. A bare .inp is kept too, since removing it would leave an empty name. The
  // output name is derived from the shortened input name.
  for (const auto& d : decks) {
    const settings_obj s = parse({d.arg});
    EXPECT_EQ(s.input_name, d.input) << d.arg;
    EXPECT_EQ(s.output_name, d.input) << d.arg;
  }
  EXPECT_EQ(parse({"ncpus= 2"}).ncpus, 2);
}

TEST(CommandLine, UnknownWordsAreReportedAndParsingGoesOn) {
  std::string screen;
  const settings_obj s = parse({"Inp=a", "inp=b"}, &screen);  // mixed case is no keyword
  EXPECT_EQ(s.input_name, "b");
  // The text is compared in full, so a new or reworded keyword has to be changed here as well.
  // That input_name is "b" shows the later argument was still read.
  EXPECT_EQ(screen,
            " Unknown input parameter: Inp=a\n"
            " Use the following keywords to define your calculation:\n"
            "  ...to define the input file: inp=<filename> or INP=<filename> (with or without .inp)\n"
            "  ...to define the output file: out=<filename> or OUT=<filename> (default: the input name)\n"
            "  ...to define the number of cpus: ncpus=<integer> or NCPUS=<integer>\n"
            "  ...to restart from an earlier job: oldjob=<job name> or OLDJOB=<job name>\n"
            " Or one of the following debugging keywords\n"
            "  ...check members of element and node sets: check-sets or CHECK-SETS\n"
            "  ...check material assignment to elements: check-material or CHECK-MATERIAL\n"
            "  ...check memory requirements of selected variables: check-memory or CHECK-MEMORY\n"
            "  ...leave the iteration blocks out of the convergence file <job>.msg (it keeps its\n"
            "     start lines and a notice): no-msg or NO-MSG\n"
            "  ...leave the increment lines out of the status file <job>.sta (it keeps its start\n"
            "     lines, a notice and the step blocks): no-sta or NO-STA\n"
            "  ...assemble in parallel over mesh partitions: partitioning or PARTITIONING\n"
            "  ...assemble in parallel over mesh colours: coloring or COLORING\n"
            " The internal copy of the deck, <output name>_internal.inp, is written beside the\n"
            " output files.\n");
}

// Two different stops: 0 and -2 are integers below the minimum, while "two" and the empty value
// are no integers. googletest runs suites whose names end in DeathTest ahead of the others.
TEST(CommandLineDeathTest, ThreadCountMustBeAPositiveInteger) {
  EXPECT_STOP(parse({"ncpus=0"}), "The number of cpus must be at least 1, but 0 was given (ncpus=<integer>)");
  EXPECT_STOP(parse({"ncpus=-2"}), "The number of cpus must be at least 1, but -2 was given (ncpus=<integer>)");
  EXPECT_STOP(parse({"NCPUS=two"}), "The number of cpus must be given as an integer (ncpus=<integer>), not \"two\"");
  EXPECT_STOP(parse({"ncpus="}), "The number of cpus must be given as an integer (ncpus=<integer>), not \"\"");
}

TEST(CommandLine, BannerAndMissingDeck) {
  const fs::path dir = radide::test::fresh_dir("missing_deck");
  const radide::test::run_result r = radide::test::run_radide(dir, {"inp=nowhere", "ncpus=1"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, start_banner() +
                          " Data file not found: \n"
                          " nowhere.inp\n"
                          " Please create file or check spelling.\n");
  // The output name defaults to the input name, so a log would be called nowhere.log.
  EXPECT_FALSE(fs::exists(dir / "nowhere.log"));  // nothing is written before the deck is found
  fs::remove_all(dir);
}

TEST(CommandLine, HelpListsEveryArgumentAndRunsNothing) {
  const fs::path dir = radide::test::fresh_dir("help");
  for (const char* arg : {"--help", "-h"}) {
    const radide::test::run_result r = radide::test::run_radide(dir, {arg});
    EXPECT_EQ(r.status, 0) << arg;
    for (const char* word : {"inp=", "out=", "ncpus=", "oldjob=", "check-sets", "check-material", "check-memory",
                             "no-msg", "no-sta", "partitioning", "coloring"})
      EXPECT_NE(r.output.find(word), std::string::npos) << arg << " does not list " << word;
    // This message would mean that the program went on to look for a deck after printing the help.
    EXPECT_EQ(r.output.find("Data file not found"), std::string::npos);
  }
  for (const auto& e : fs::directory_iterator(dir))  // no report file, no internal deck
    EXPECT_EQ(e.path().filename(), "radide_screen.txt");
  fs::remove_all(dir);
}

TEST(CommandLine, InternalDeckIsNamedAfterTheJob) {
  const fs::path dir = radide::test::fresh_dir("internal_deck_place");
  for (const char* d : {"decks", "a", "b", "jobs"}) fs::create_directories(dir / d);
  std::ofstream(dir / "decks" / "deck.inp") << "*NODE\n 1, 0., 0.\n";
  // The exit status is not checked, since the deck is only a single node; what counts is where the
  // files appear.
  radide::test::run_radide(dir, {"inp=decks/deck.inp", "out=jobs/job", "ncpus=1"});
  EXPECT_TRUE(fs::exists(dir / "jobs" / "job_internal.inp"));
  EXPECT_TRUE(fs::exists(dir / "jobs" / "job.log"));
  EXPECT_FALSE(fs::exists(dir / "decks" / "deck_internal.inp"));  // the deck's directory stays as it was
  // Two decks of one name run as two jobs in one directory: each job has its own copy.
  std::ofstream(dir / "a" / "model.inp") << "*NODE\n 1, 0., 0.\n";
  // The two decks differ in their node label, 1 or 2, so the text of each copy tells which deck it
  // was made from. The copy holds normalised lines, hence the search for "1,0.,0." without the
  // blanks.
  std::ofstream(dir / "b" / "model.inp") << "*NODE\n 2, 0., 0.\n";
  radide::test::run_radide(dir, {"inp=a/model", "out=jobs/xa", "ncpus=1"});
  radide::test::run_radide(dir, {"inp=b/model", "out=jobs/xb", "ncpus=1"});
  std::ifstream a(dir / "jobs" / "xa_internal.inp"), b(dir / "jobs" / "xb_internal.inp");
  const std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_NE(ta.find("1,0.,0."), std::string::npos) << ta;
  EXPECT_NE(tb.find("2,0.,0."), std::string::npos) << tb;
  // This would be the name if the copy were called after the input deck, and the second job would
  // then overwrite the first one's copy.
  EXPECT_FALSE(fs::exists(dir / "jobs" / "model_internal.inp"));
  fs::remove_all(dir);
}

TEST(CommandLine, ThreadCountSetsTheDefaultTeamOfTheRuntime) {
  const fs::path dir = radide::test::fresh_dir("thread_count_deck");
  std::ofstream(dir / "deck.inp") << "** empty\n";
  for (const char* n : {"1", "2"}) {
    // argv takes writable pointers into these strings, so they must be named variables that
    // outlive the call.
    std::string inp = "inp=" + (dir / "deck").string(), ncpus = std::string("ncpus=") + n;
    std::string program = "radide";
    char* argv[] = {program.data(), inp.data(), ncpus.data()};
    read_command_prompt(3, argv);
    // Two different counts are tried, so a call without effect fails for at least one of them. The
    // last count stays set for later tests in this process.
    EXPECT_EQ(omp_get_max_threads(), std::atoi(n));
  }
  fs::remove_all(dir);
}

TEST(CommandLine, StartBannerLines) {
  std::istringstream b(start_banner());
  std::vector<std::string> lines;
  for (std::string l; std::getline(b, l);) lines.push_back(l);
  // Must hold before front() and back() are used. The empty last line means that the banner ends
  // in two line breaks, because getline gives no extra line for a single one.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "");
  // Covers the eight framed lines, indices 1 to 8, and leaves out the empty first and last.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 77u);
  EXPECT_EQ(lines[2], "|                                radide                                     |");
}
