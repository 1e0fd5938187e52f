/*
 * Checks the text helpers that take input lines apart and write numbers as text, mostly through
 * tables of cases whose failure messages quote the input. Together the expected values fix the
 * edge rules: a blank text still counts as one field, a trailing delimiter opens an empty last
 * field, and blanks are dropped by some helpers and kept by others. Each test builds its own
 * strings, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tools/strings.h"

using namespace radide;

// The first delimiter decides: " A = B , C   " cut at = gives "A =" and "B , C". Without a
// delimiter the whole text becomes the head and the rest is empty.
TEST(Strings, SplitTakesHeadWithDelimiterAndLeftAdjustsRest) {
  struct {
    std::string text, delim, head, rest;
  } cases[] = {
      {"NAME=ABC", "=", "NAME=", "ABC"},
      {"NAME=ABC", ",", "NAME=ABC", ""},
      {"  ,X", ",", ",", "X"},
      {"   ", ",", "", ""},
      {"", ",", "", ""},
      {" A = B , C   ", "=", "A =", "B , C"},
      {"A,B,C", ",", "A,", "B,C"},
  };
  for (auto& c : cases) {
    // The head starts with old text, so a split that leaves it untouched on empty input fails the
    // case.
    std::string text = c.text, head = "stale";
    split(text, c.delim, head);
    EXPECT_EQ(head, c.head) << "'" << c.text << "'";
    EXPECT_EQ(text, c.rest) << "'" << c.text << "'";
  }
}

// One more than the number of delimiters: "1,2," has two, which makes three fields.
TEST(Strings, CountsFieldsOverTheWholeText) {
  EXPECT_EQ(get_num_arguments("1,2,", ','), 3);
  EXPECT_EQ(get_num_arguments("   ", ','), 1);
  EXPECT_EQ(get_num_arguments("", ','), 1);
  EXPECT_EQ(get_num_arguments("A,B", ','), 2);
}

// Blanks go even between dollar signs, unlike in delete_character_except: $x y$ becomes $xy$.
TEST(Strings, KeywordFieldsHoldNeitherDelimiterNorBlanks) {
  struct {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"A,B", {"A", "B"}},
      {"A,,B", {"A", "", "B"}},
      {"A,B,", {"A", "B", ""}},
      {",A", {"", "A"}},
      {"   ", {""}},
      {" N = 5 , X", {"N=5", "X"}},
      {"A, B ,C", {"A", "B", "C"}},
      {"A,$x y$", {"A", "$xy$"}},
  };
  for (auto& c : cases) {
    keyword_obj kw;
    parse_string_to_keywords(kw, c.text, ',');
    ASSERT_EQ(kw.count, static_cast<int>(c.fields.size())) << "'" << c.text << "'";
    ASSERT_EQ(kw.keys.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(kw.keys[i].text, c.fields[i]) << "'" << c.text << "'";
    destruct_keywords(kw);
    EXPECT_EQ(kw.count, 0);
    EXPECT_TRUE(kw.keys.empty());
  }
}

// With length 4, "A B C D" is first cut to "A B " and then loses its blanks, leaving AB; removing
// the blanks first would give ABCD.
TEST(Strings, NameArrayCutsEachFieldToTheNameLength) {
  EXPECT_EQ(parse_string_to_array("ABCDEF,G", ',', 4), (std::vector<std::string>{"ABCD", "G"}));
  // The cut comes before the blanks are removed, and empty fields stay.
  EXPECT_EQ(parse_string_to_array("A B C D,,X", ',', 4), (std::vector<std::string>{"AB", "", "X"}));
  EXPECT_EQ(parse_string_to_array("DARCY_W1,DARCY_W2,SAT_EFF", ',', 256),
            (std::vector<std::string>{"DARCY_W1", "DARCY_W2", "SAT_EFF"}));
  EXPECT_EQ(parse_string_to_array("A,B,", ',', 20), (std::vector<std::string>{"A", "B", ""}));
}

TEST(Strings, DeletesCharactersAndBlanks) {
  EXPECT_EQ(delete_character("a b$c", '$'), "abc");
  EXPECT_EQ(delete_character("*NODE, NSET = A  ", ' '), "*NODE,NSET=A");
  EXPECT_EQ(delete_character("", ','), "");

  // Blanks stay from the first $ to the last: in "$ a $ b $ c" that covers the b too, and only the
  // blank before c goes.
  struct {
    std::string text, want;
  } except[] = {
      {"a b $c d$ e", "ab$c d$e"},
      {"x $y", "x$y"},
      {"a b", "ab"},
      {"*MATERIAL, NAME = $soft clay$", "*MATERIAL,NAME=$soft clay$"},
      {"$ a $ b $ c", "$ a $ b $c"},
  };
  for (auto& c : except) EXPECT_EQ(delete_character_except(c.text, ' ', '$'), c.want) << "'" << c.text << "'";
}

TEST(Strings, RemovesASetOfCharactersInPlace) {
  std::string t = "a,b,,c";
  remove_character(t, ",");
  EXPECT_EQ(t, "abc");
  t = "BICGSTAB(4)";
  // The second argument is a set of characters, not a prefix: B, I, C, G, S, T, A and ( all go,
  // which leaves "4)".
  remove_character(t, "BICGSTAB(");
  remove_character(t, ")");
  EXPECT_EQ(t, "4");
  t = "$A,B$";
  remove_character(t, ",$");
  EXPECT_EQ(t, "AB");
}

// A blank, comma or slash ends the number, so " 7 x" and "3,x" count, and so does a lone comma or
// slash. The exponent may use D or just a sign, as in 1.5+3, but it needs digits.
TEST(Strings, RecognisesFreeFormatNumbers) {
  struct {
    std::string text;
    bool numeric;
  } cases[] = {
      {"12", true},   {"-1.5e3", true}, {"2.D-4", true}, {" 7 x", true}, {"1e5", true},
      {",", true},    {" /", true},     {"1.5+3", true}, {"-.5", true},  {"5.", true},
      {"inf", true},  {"-Infinity", true}, {"NaN", true}, {"3,x", true},
      {"", false},    {"   ", false},   {"1.5x", false}, {"x7", false},  {"+", false},
      {".", false},   {"1.5.2", false}, {"1e", false},   {"e5", false},  {"--1", false},
  };
  for (auto& c : cases) EXPECT_EQ(is_numeric(c.text), c.numeric) << "'" << c.text << "'";
}

TEST(Strings, ConvertsCaseOfAsciiLettersOnly) {
  EXPECT_EQ(convert_to_uppercase("u1-ax"), "U1-AX");
  EXPECT_EQ(convert_to_lowercase("U1-AX Z"), "u1-ax z");
  // The hex escape ends at q, which is no hex digit; the byte E4 lies outside ASCII and must stay
  // as it is.
  EXPECT_EQ(convert_to_uppercase("\xE4q "), "\xE4Q ");
  EXPECT_EQ(uppercase_letter('z'), 'Z');
  EXPECT_EQ(uppercase_letter('$'), '$');
}

// Only blanks are trimmed: a tab or a carriage return is text.
TEST(Strings, TrimsBlanksAtTheEndsOnly) {
  struct {
    std::string_view text, right, both;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"U8P4  ", "U8P4", "U8P4"},
      {"  soft clay ", "  soft clay", "soft clay"},
      {"x", "x", "x"},
      {"a\t", "a\t", "a\t"},
      {" b\r ", " b\r", "b\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_right(c.text), c.right) << "'" << c.text << "'";
    EXPECT_EQ(trim(c.text), c.both) << "'" << c.text << "'";
  }
}

TEST(Strings, NumbersAsText) {
  // The smallest value has no positive counterpart in its type, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ(integer4_to_string(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(integer4_to_string(0), "0");
  EXPECT_EQ(integer4_to_string(1000), "1000");
  EXPECT_EQ(integer8_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // 17 significant digits, enough to read a double back unchanged; single precision needs 9.
  EXPECT_EQ(real8_to_string(1.0), "1.0000000000000000");
  EXPECT_EQ(real8_to_string(0.05), "5.0000000000000003E-002");
  EXPECT_EQ(real8_to_string(-0.5), "-0.50000000000000000");
  EXPECT_EQ(real4_to_string(1.0f), "1.00000000");
}

TEST(Strings, EveryLineEndEndsATextLine) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},         {"a\r\nb\r\n", {"a", "b"}},   {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},     {"a\n\r\nb", {"a", "", "b"}}, {"last line without end", {"last line without end"}},
      {"", {}},                       {"\n", {""}},                 {"\r", {""}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::vector<std::string> lines;
    // A last line without an end must still be returned, while a line end at the end of the text
    // adds no empty line.
    for (std::string line; read_text_line(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
  }
}
