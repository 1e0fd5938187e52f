#include <gtest/gtest.h>

#include "deck_test_util.h"
#include "input/internal_input.h"

using namespace radide;
using namespace radide::test;

namespace {

// The internal deck of <dir>/<base>.inp, made with <dir> as the working folder (include files
// are named relative to it).
deck_text internal_input_in(const fs::path& dir, const char* base) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  deck_text lines = create_internal_input(base);
  fs::current_path(cwd);
  return lines;
}

}  // namespace

TEST(DeckPreprocessing, NormalisedLines) {
  const struct {
    const char* raw;
    const char* internal;
  } cases[] = {
      {"*Solid Section, elset=Soil, material=Sand", "*SOLIDSECTION,ELSET=SOIL,MATERIAL=SAND"},
      {"*Node, ** generated", "*NODE"},  // comment cut first, then the final comma dropped
      {"** a comment line", ""},
      {"", ""},
      {"     ", ""},
      {"run = 1, $ ls  -l $", "RUN=1,$ LS  -L $"},
      {"a b $c d$ e", "AB$C D$E"},
      {"x $ y", "X$Y"},  // a single "$" protects nothing
      {" 1, 2.5 ,\t3", "1,2.5,\t3"},  // tabs stay
      {"*Element, type=U4,   ", "*ELEMENT,TYPE=U4"},
      {"*End Step", "*ENDSTEP"},
      {"1,2,,", "1,2,"},  // only the last comma goes
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_deck_line(c.raw), c.internal) << c.raw;
}

// The program run on a deck with comments, "$" spans, final commas, blank lines and one INCLUDE
// writes the internal deck of the checked-in file.
TEST(DeckPreprocessing, InternalFileOfAFixtureDeck) {
  const fs::path dir = fresh_dir("preprocess");
  for (const char* f : {"preprocess.inp", "mesh.inp"}) fs::copy_file(fixture("preprocess") / f, dir / f);
  const run_result r = run_radide(dir, {"inp=preprocess", "ncpus=1"});
  // The deck defines no step: the run stops once the deck is read, its internal deck written.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(slurp(dir / "preprocess_internal.inp"), slurp(fixture("preprocess") / "preprocess_internal.expected"));
  fs::remove_all(dir);
}

TEST(DeckPreprocessing, LinesKeepTheirOrigin) {
  const fs::path dir = fresh_dir("origin");
  write_file(dir / "main.inp", "*Node\n**\n*Include, input=part\n*Elset, elset=Included\n1\n");
  write_file(dir / "part.inp", "\n1, 0., 0.\n*INCLUDE, INPUT=deeper\n");
  const deck_text lines = internal_input_in(dir, "main");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].file, "main.inp");
  EXPECT_EQ(lines[1].line, 1);
  EXPECT_EQ(lines[2].text, "1,0.,0.");
  EXPECT_EQ(lines[2].file, "part.inp");
  EXPECT_EQ(lines[2].line, 2);
  EXPECT_EQ(lines[3].text, "*INCLUDE,INPUT=DEEPER");  // one level deep: copied like any line
  EXPECT_EQ(lines[4].text, "*ELSET,ELSET=INCLUDED");   // no include line: the keyword is ELSET
  EXPECT_EQ(lines[5].line, 5);
  fs::remove_all(dir);
}

// Lines end at LF, CR LF or a lone CR, in the deck and in an included file alike; a last line
// without an end counts, an empty rest after the last end does not.
TEST(DeckPreprocessing, EveryLineEndAndAnUnendedLastLine) {
  const fs::path dir = fresh_dir("line_ends");
  write_file(dir / "main.inp", "*Node\r\n1, 0., 0.\r2, 1., 0.\n\r\n*Include, input=part\r\n*Elset, elset=E\n1");
  write_file(dir / "part.inp", "3, 0., 1.\r\n\r4, 1., 1.\r\n");
  const deck_text lines = internal_input_in(dir, "main");
  const struct {
    const char* text;
    const char* file;
    int line;
  } expected[] = {{"*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP", "", 0},
                  {"*NODE", "main.inp", 1},
                  {"1,0.,0.", "main.inp", 2},
                  {"2,1.,0.", "main.inp", 3},
                  {"3,0.,1.", "part.inp", 1},
                  {"4,1.,1.", "part.inp", 3},
                  {"*ELSET,ELSET=E", "main.inp", 6},
                  {"1", "main.inp", 7}};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, expected[i].text) << i;
    EXPECT_EQ(lines[i].file, expected[i].file) << i;
    EXPECT_EQ(lines[i].line, expected[i].line) << i;
  }
  EXPECT_EQ(lines[6].raw, "*Elset, elset=E");
  fs::remove_all(dir);
}

// The lines view text the deck holds in blocks of its own: they stay valid over many blocks and
// when the deck moves into its cursor.
TEST(DeckText, ViewsStayValidOverManyBlocksAndAMove) {
  deck_text lines;
  const int n = 12000;  // about three megabytes of text
  for (int i = 0; i < n; ++i) {
    const std::string text = std::to_string(i) + "," + std::string(240, static_cast<char>('A' + i % 26));
    lines.add(text, i % 2 == 0 ? "even.inp" : "odd.inp", i + 1, "raw " + text);
  }
  const deck_cursor deck(std::move(lines), "views_internal.inp");
  ASSERT_EQ(deck.lines().size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; i += 997) {
    const deck_line& l = deck.lines()[static_cast<std::size_t>(i)];
    const std::string text = std::to_string(i) + "," + std::string(240, static_cast<char>('A' + i % 26));
    EXPECT_EQ(l.text, text) << i;
    EXPECT_EQ(l.raw, "raw " + text) << i;
    EXPECT_EQ(l.file, i % 2 == 0 ? "even.inp" : "odd.inp") << i;
    EXPECT_EQ(l.line, i + 1);
  }
}

TEST(DeckPreprocessingDeathTest, IncludeAndLineLengthErrors) {
  const fs::path dir = fresh_dir("preprocess_errors");
  write_file(dir / "a.inp", "*Node\n*Include, input=mesh.inp\n");
  write_file(dir / "b.inp", "*Include, file=mesh\n");
  write_file(dir / "c.inp", "*Node\n" + std::string(257, '1') + "\n");
  write_file(dir / "d.inp", "*Node\n 1, 2, 3" + std::string(250, ' ') + "** a long comment is fine\n");
  write_file(dir / "e.inp", "*Include\n");
  const std::string base = dir.string() + "/";
  // The include name is taken as written and ".inp" is appended.
  EXPECT_STOP(create_internal_input(base + "a"),
              "INCLUDE file not found: mesh.inp.inp Please create file or check spelling. (line 2 of " + base + "a.inp)");
  // The internal file holds the lines before the faulty one (checked before the next death
  // test, whose child starts the directory afresh).
  const std::string node_line = "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP\n*NODE" + std::string(251, ' ') + "\n";
  EXPECT_EQ(slurp(dir / "a_internal.inp"), node_line);
  EXPECT_STOP(create_internal_input(base + "b"), "Unknown option FILE=mesh for *INCLUDE keyword. (line 1 of " + base + "b.inp)");
  EXPECT_STOP(create_internal_input(base + "c"),
              "Line 2 of " + base + "c.inp is longer than 256 characters (comments not counted). Shorten the line.");
  EXPECT_EQ(slurp(dir / "c_internal.inp"), node_line);
  EXPECT_STOP(create_internal_input(base + "e"),
              "The *INCLUDE statement needs the name of the file to include: *INCLUDE, INPUT=<name> (line 1 of " + base +
                  "e.inp)");
  const deck_text d = create_internal_input(base + "d");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[2].text, "1,2,3");
  fs::remove_all(dir);
}

// A deck of several megabytes of internal text: every line padded to 256 characters unless its
// final comma was dropped, the same over every block the file is written in.
TEST(DeckPreprocessing, LargeDeckLineByLine) {
  const fs::path dir = fresh_dir("large");
  std::string deck = "*Node\n";
  std::string expected = "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP\n*NODE" + std::string(251, ' ') + "\n";
  for (int i = 1; i <= 20000; ++i) {
    const std::string raw = i % 7 == 0   ? " " + std::to_string(i) + ", 1.5, $ a  b $, 2.,  "
                            : i % 5 == 0 ? "** comment " + std::to_string(i)
                            : i % 3 == 0 ? std::to_string(i) + ", 0.e0, 1.,\t "
                                         : std::to_string(i) + " , 0., 1.   ** cut";
    deck += raw + (i % 2 == 0 ? "\r\n" : "\n");
    bool comma_dropped = false;
    const std::string text = normalise_deck_line(raw, &comma_dropped);
    if (text.empty()) continue;
    expected += text + (comma_dropped ? "" : std::string(256 - text.size(), ' ')) + "\n";
  }
  write_file(dir / "large.inp", deck);
  const deck_text lines = create_internal_input((dir / "large").string());
  EXPECT_GT(expected.size(), std::size_t{3} << 20);
  EXPECT_EQ(slurp(dir / "large_internal.inp"), expected);
  EXPECT_EQ(lines[7].text, "7,1.5,$ A  B $,2.");  // line 5 is a comment
  EXPECT_EQ(lines[7].raw, " 7, 1.5, $ a  b $, 2.,");
  fs::remove_all(dir);
}

TEST(DeckPreprocessing, EmptyDeckGivesOnlyTheDefaultRamp) {
  const fs::path dir = fresh_dir("empty");
  write_file(dir / "empty.inp", "** nothing\n\n");
  const deck_text lines = create_internal_input((dir / "empty").string());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(slurp(dir / "empty_internal.inp"), "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP\n");
  fs::remove_all(dir);
}

TEST(DeckPreprocessing, InternalDeckIsNamedAfterTheJob) {
  const struct {
    const char* job;
    const char* path;
  } cases[] = {{"strip", "strip_internal.inp"}, {"runs/a", "runs/a_internal.inp"}, {"/tmp/runs/a", "/tmp/runs/a_internal.inp"}};
  for (const auto& c : cases) EXPECT_EQ(internal_deck_path(c.job), c.path) << c.job;
}
