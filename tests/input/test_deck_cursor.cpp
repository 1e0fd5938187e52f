/*
 * Checks how deck text turns into values: the parsing of single numbers and items, the cursor that
 * walks over the deck lines, and the splitting of a keyword line into options. The cursor tests
 * share inline_deck, which puts the DEFAULT amplitude line ahead of the given text, so line n of
 * the text is line n+1 of the deck. A cursor stands on no line until next() is called, and the
 * read functions work on the line it returned last. Options are taken one by one, and a final call
 * stops on those left over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "deck_test_util.h"
#include "input/deck_cursor.h"

using namespace radide;
using radide::test::inline_deck;

TEST(FreeFormat, RealsInEveryNotation) {
  // The exponent letter may be e, d or q, or be missing if a sign is there: 1.5+3 is 1.5 times 10
  // to the power 3, or 1500. A value too small for a double, 1e-400, is accepted as 0.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"1", 1.0},        {"1.", 1.0},       {".5", 0.5},       {"-.5", -0.5},   {"+2.25", 2.25},
               {"1e5", 1e5},      {"1E5", 1e5},      {"1.0d0", 1.0},    {"2.D-4", 2e-4}, {"1.5+3", 1500.0},
               {"1.5-3", 1.5e-3}, {"-3.2E+02", -320}, {"7q1", 70.0},    {"0", 0.0},      {"1e-400", 0.0}};
  for (const auto& c : cases) {
    double v = -99.0;
    EXPECT_TRUE(parse_real(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  // Infinite and NaN items have the syntax of a real number, but no value of a deck may be one.
  double v = 0.0;
  EXPECT_TRUE(scan_real("1e400", v));
  EXPECT_EQ(v, HUGE_VAL);
  EXPECT_TRUE(scan_real("-Infinity", v));
  EXPECT_EQ(v, -HUGE_VAL);
  EXPECT_TRUE(scan_real("nan", v));
  EXPECT_TRUE(std::isnan(v));
  for (const char* non_finite : {"1e400", "-1D400", "inf", "-Infinity", "NaN"}) {
    // A rejected item must leave the target as it was, so 7.0 has to survive the failed call.
    v = 7.0;
    EXPECT_FALSE(parse_real(non_finite, v)) << non_finite;
    EXPECT_EQ(v, 7.0) << non_finite;
    EXPECT_NE(real_item_fault(non_finite).find("is not a finite real number"), std::string::npos) << non_finite;
  }
  EXPECT_EQ(real_item_fault("1.5x"), "is not a real number");
  for (const char* bad : {"", ".", "+", "-", "e5", "1e", "1.5x", "1.5.2", "1e5.0", "x7", "1,5", "1d+"})
    EXPECT_FALSE(parse_real(bad, v)) << bad;
}

// Items longer than any of a deck line read the same (their digits are rewritten on the heap).
TEST(FreeFormat, LongItemsReadAlike) {
  const std::string zeros(300, '0');
  double v = 0.0;
  EXPECT_TRUE(parse_real(zeros + "1.25", v));
  EXPECT_EQ(v, 1.25);
  // The zeros change nothing: the item is -2.5d2, which is -250.
  EXPECT_TRUE(parse_real("-" + zeros + "2.5d" + zeros + "2", v));
  EXPECT_EQ(v, -250.0);
  EXPECT_TRUE(scan_real("1." + zeros + "e999", v));
  EXPECT_EQ(v, HUGE_VAL);
  EXPECT_FALSE(parse_real(zeros + "1.2.5", v));
}

TEST(FreeFormat, IntegersRejectDecimalsAndOverflow) {
  int v = 0;
  EXPECT_TRUE(parse_integer("-2147483648", v));
  EXPECT_EQ(v, -2147483648);
  EXPECT_TRUE(parse_integer("+17", v));
  EXPECT_EQ(v, 17);
  for (const char* bad : {"", "1.0", "1.", "1e3", "2147483648", "-2147483649", "5A", "+"})
    EXPECT_FALSE(parse_integer(bad, v)) << bad;
}

TEST(FreeFormat, ItemsAndNullValues) {
  // Blanks, tabs and commas separate items, two commas in a row enclose an empty one, and the
  // slash ends the line, so the 6 is not read and five items remain.
  const auto items = free_format_items("  1,,3 4\t5,/ 6");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(*items[0], "1");
  EXPECT_FALSE(items[1]);
  EXPECT_EQ(*items[2], "3");
  EXPECT_EQ(*items[3], "4");
  EXPECT_EQ(*items[4], "5");
  const auto lead = free_format_items(",1");
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_FALSE(lead[0]);
  EXPECT_EQ(free_format_items("1,2,").size(), 2u);  // a final comma opens no value
  EXPECT_TRUE(free_format_items("   ").empty());
}

TEST(FreeFormat, DataLineTest) {
  // Only the first item decides, and by its syntax: 1E400 and NAN mark a data line although
  // parse_real refuses them. An empty first item, as in ",1", counts as data too.
  for (const char* yes : {"1,2,3", " 7 x", "-1.5e3", ",1", "1.,0.", "2.D-4,A", "1E400,1", "NAN,2"}) EXPECT_TRUE(first_item_is_number(yes)) << yes;
  for (const char* no : {"", "   ", "*NODE", "SET1,S2", "1.5x,2", "INCLUDED"}) EXPECT_FALSE(first_item_is_number(no)) << no;
  // Fields are counted by commas plus one, so "1,2," has 3 here, while free_format_items gives 2
  // for it.
  EXPECT_EQ(count_fields(""), 1);
  EXPECT_EQ(count_fields("1,2,"), 3);
}

TEST(DeckCursor, StepBackOneLine) {
  deck_cursor deck = inline_deck("*NODE\n1,0.,0.\n*ELEMENT,TYPE=U4\n");
  ASSERT_NE(deck.next(), nullptr);
  EXPECT_EQ(deck.current().text, "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP");
  deck.next();
  deck.next();
  EXPECT_EQ(deck.current().text, "1,0.,0.");
  EXPECT_EQ(deck.where(), "line 3 of test_internal.inp; test.inp, line 2");
  deck.next();
  deck.back();  // a reader that read the next keyword line gives it back
  EXPECT_EQ(deck.next()->text, "*ELEMENT,TYPE=U4");
  EXPECT_EQ(deck.next(), nullptr);
  deck.back();  // stepping back over the end gives the end again
  EXPECT_EQ(deck.next(), nullptr);
  // Two steps are needed to reach the last line again: the first undoes the end, the second the
  // line itself.
  deck.back();
  deck.back();
  EXPECT_EQ(deck.next()->text, "*ELEMENT,TYPE=U4");
  deck.rewind();
  EXPECT_EQ(deck.position(), 0u);
  // The DEFAULT amplitude line comes from no line of the input text, hence its line number 0.
  EXPECT_EQ(deck.next()->line, 0);
}

// A line that a reader read past is its own even when the reader steps back onto it; a line that
// every reader gave back has never been passed.
TEST(DeckCursor, KnowsTheLinesReadPast) {
  deck_cursor deck = inline_deck("*DENSITY\n2.0\n1.8\n*STEP\n");
  deck.next();
  deck.next();
  deck.next();  // the default amplitude, *DENSITY and its line 2.0
  deck.next();
  deck.back();  // it reads 1.8 and gives it back
  EXPECT_EQ(deck.next()->text, "1.8");
  EXPECT_FALSE(deck.current_read_past());
  deck.next();  // *STEP
  deck.back();
  deck.back();
  deck.back();  // back onto 2.0, then the dispatch reads it again
  EXPECT_EQ(deck.next()->text, "2.0");
  EXPECT_TRUE(deck.current_read_past());
  EXPECT_TRUE(deck.next() && deck.current_read_past());  // 1.8 was passed as well now
  // Rewinding also forgets which lines were read past.
  deck.rewind();
  deck.next();
  EXPECT_FALSE(deck.current_read_past());
  // Places are counted from 1: the amplitude is 1, *DENSITY is 2 and its value 2.0 is 3.
  EXPECT_EQ(deck.place_at(3).keyword, "*DENSITY");
  EXPECT_TRUE(deck.place_at(3).data);
  EXPECT_EQ(deck.place_at(3).line, 3);
}

TEST(DeckCursor, ReadsValuesOfTheCurrentLine) {
  deck_cursor deck = inline_deck("7, 1.5, .5e1, 2.0d0, 9");
  deck.next();
  deck.next();
  // Four values are asked for and the line holds five; surplus values are no error, whereas too
  // few stop the read.
  double v[4];
  read_reals(deck, v);
  EXPECT_DOUBLE_EQ(v[1], 1.5);
  EXPECT_DOUBLE_EQ(v[2], 5.0);
  EXPECT_DOUBLE_EQ(v[3], 2.0);
  const std::vector<double> all = read_all_reals(deck);
  EXPECT_EQ(all.size(), 5u);
  int label = 0;
  // Only the first item is parsed as an integer, so the 1.5 behind it does no harm.
  read_integers(deck, std::span<int>(&label, 1));
  EXPECT_EQ(label, 7);
}

TEST(DeckCursorDeathTest, ReadErrorsNameTheLine) {
  deck_cursor deck = inline_deck("*NODE\n7,1.5\n8,,2.\n9,1.5x,0.");
  deck.next();
  deck.next();
  deck.next();
  EXPECT_STOP(
      {
        double v[3];
        read_reals(deck, v);
      },
      "Read error in line 3 of test_internal.inp; test.inp, line 2: 3 real values are expected, 2 are given. "
      "The line reads: 7,1.5");
  deck.next();
  EXPECT_STOP(
      {
        double v[3];
        read_reals(deck, v);
      },
      "Read error in line 4 of test_internal.inp; test.inp, line 3: value 2 is empty. The line reads: 8,,2.");
  deck.next();
  // The message shows 1.5X for the 1.5x of the text, because deck lines are held in upper case.
  EXPECT_STOP(
      {
        double v[3];
        read_reals(deck, v);
      },
      "Read error in line 5 of test_internal.inp; test.inp, line 4: value 2 (1.5X) is not a real number. "
      "The line reads: 9,1.5X,0.");
  EXPECT_STOP(
      {
        int v[1];
        deck_cursor d2 = inline_deck("1.0");
        d2.next();
        d2.next();
        read_integers(d2, v);
      },
      "Read error in line 2 of test_internal.inp; test.inp, line 1: value 1 (1.0) is not an integer number. "
      "The line reads: 1.0");
}

TEST(KeywordLine, TokenOptionsAndExactNames) {
  // The token keeps its trailing comma while the keyword drops it.
  keyword_line kw = parse_keyword_line("*NSET,NSET=GENERATED,INTERNAL,INSTANCE=PILE-1");
  EXPECT_EQ(kw.token, "*NSET,");
  EXPECT_EQ(kw.keyword, "*NSET");
  EXPECT_EQ(kw.options, "NSET=GENERATED,INTERNAL,INSTANCE=PILE-1");
  EXPECT_FALSE(kw.take_flag("GENERATE"));  // a value that contains an option word is no option
  EXPECT_EQ(kw.take("NSET"), "GENERATED");
  EXPECT_TRUE(kw.take_flag("INTERNAL"));
  // Peeking does not use up the option; the take that follows still finds it.
  EXPECT_EQ(kw.peek("INSTANCE"), "PILE-1");
  EXPECT_EQ(kw.take("INSTANCE"), "PILE-1");
  EXPECT_EQ(kw.take("NAME"), std::nullopt);
  kw.require_all_taken();

  const keyword_line bare = parse_keyword_line("*NODE");
  EXPECT_EQ(bare.token, "*NODE");
  EXPECT_TRUE(bare.list.empty());
  const keyword_line comma = parse_keyword_line("*NODE,");
  EXPECT_EQ(comma.token, "*NODE,");
  EXPECT_TRUE(comma.list.empty());
}

TEST(KeywordLineDeathTest, LeftoverAndRepeatedOptionsStop) {
  // A misspelt option is noticed only by require_all_taken, so a reader has to call it after its
  // last take. The faults in the other blocks stop within take or take_flag itself.
  EXPECT_STOP(
      {
        keyword_line kw = parse_keyword_line("*ELSET,ELSET=A,GENRATE", "line 4 of x_internal.inp");
        kw.take("ELSET");
        kw.take_flag("GENERATE");
        kw.require_all_taken();
      },
      "Unknown option GENRATE for *ELSET keyword. (line 4 of x_internal.inp)");
  EXPECT_STOP(
      {
        keyword_line kw = parse_keyword_line("*SURFACE,NAME=A,NAME=B");
        kw.take("NAME");
      },
      "Option NAME is given twice for *SURFACE keyword.");
  EXPECT_STOP(
      {
        keyword_line kw = parse_keyword_line("*ELEMENT,TYPE=U4,BI-QUADRATIC=YES");
        kw.take_flag("BI-QUADRATIC");
      },
      "Option BI-QUADRATIC of *ELEMENT keyword takes no value (BI-QUADRATIC=YES).");
  EXPECT_STOP(
      {
        keyword_line kw = parse_keyword_line("*NSET,NSET");
        kw.take("NSET");
      },
      "Option NSET of *NSET keyword needs a value (NSET=...).");
}
