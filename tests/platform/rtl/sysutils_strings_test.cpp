/*
 * Exercises string routines that work on UTF-8 text, passing literals straight in and comparing
 * exact results. The tests share no state, so their order does not matter. Two families run side
 * by side: the plain functions fold only a..z, while the Ansi ones also fold accented letters and
 * follow a locale order. Positions and counts are in characters and start at 1.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "rtl/SysUtils.h"

namespace {

// Reduces a comparison to -1, 0 or 1, because the table below fixes only the direction and negates
// it for the swapped call.
int Sign(int32_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

TEST(Strings, CaseFolding) {
  EXPECT_EQ(UpperCase("abc äöü"), "ABC äöü");  // a..z only
  EXPECT_EQ(LowerCase("ABC ÄÖÜ"), "abc ÄÖÜ");
  EXPECT_EQ(AnsiUpperCase("abc äöü ß é ÿ"), "ABC ÄÖÜ ß É Ÿ");
  EXPECT_EQ(AnsiLowerCase("ABC ÄÖÜ É Ÿ"), "abc äöü é ÿ");
  // The literal is split because the hex escape would otherwise take the following b as another
  // digit.
  EXPECT_EQ(AnsiUpperCase("a\xFF"
                          "b"),
            "A\xFF"
            "B");  // a stray byte stays
}

TEST(Strings, Comparisons) {
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("ä", "Ä"));  // the plain comparison folds a..z only
  EXPECT_TRUE(AnsiSameText("Ärger", "äRGER"));
  EXPECT_FALSE(AnsiSameText("ä", "a"));
  // Case is folded before subtracting, so the third characters decide and the result is -1.
  EXPECT_EQ(CompareText("abc", "ABD"), 'C' - 'D');
  EXPECT_EQ(CompareStr("a", "B"), 'a' - 'B');
  EXPECT_GT(CompareStr("ab", "a"), 0);

  // Locale-aware order: accented letters sort with their base letter, symbols before
  // digits before letters, case ignored by AnsiCompareText and lower first otherwise.
  const std::vector<std::tuple<const char*, const char*, int>> Cases = {
      {"Ärger", "Zahl", -1}, {"äb", "AZ", -1}, {"a", "ä", -1},    {"ä", "b", -1},
      {"_x", "1", -1},       {"1", "a", -1},   {"ABC", "abc", 0}, {"Straße", "Strasse", 1},
      {"abc", "abcd", -1},   {"", "a", -1},    {"Öl", "ol", 1},
  };
  for (const auto& [A, B, Expected] : Cases) {
    EXPECT_EQ(Sign(AnsiCompareText(A, B)), Expected) << A << " / " << B;
    EXPECT_EQ(Sign(AnsiCompareText(B, A)), -Expected) << B << " / " << A;
  }
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_EQ(AnsiCompareStr("Ä", "Ä"), 0);

  std::vector<std::string> Titles = {"zebra", "Ärzte", "apple", "Zoo", "02 intro", "Öde"};
  std::sort(Titles.begin(), Titles.end(),
            [](const std::string& A, const std::string& B) { return AnsiCompareText(A, B) < 0; });
  // Case does not split the list: zebra precedes Zoo because e sorts before o.
  EXPECT_EQ(Titles, (std::vector<std::string>{"02 intro", "apple", "Ärzte", "Öde", "zebra", "Zoo"}));
}

TEST(Strings, TrimPosCopyQuote) {
  EXPECT_EQ(Trim(" \t\r\n ab c \x01"), "ab c");
  EXPECT_EQ(TrimLeft("  ab  "), "ab  ");
  EXPECT_EQ(TrimRight("  ab  "), "  ab");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(" äö "), "äö");

  EXPECT_EQ(Pos("b", "äöb"), 3);  // characters, not bytes
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("bc", "abcbc"), 2);

  EXPECT_EQ(Copy("äöüxyz", 2, 3), "öüx");
  // A start of 0 is taken as 1 without shortening the count, so two characters come back.
  EXPECT_EQ(Copy("abc", 0, 2), "ab");
  EXPECT_EQ(Copy("abc", 3, 100), "c");
  EXPECT_EQ(Copy("abc", 4, 1), "");
  EXPECT_EQ(Copy("abc", 1, -1), "");

  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
}

TEST(Strings, StringReplaceFlags) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfNone), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(StringReplace("Äpfel und äpfel", "äpfel", "Birnen", rfReplaceAll), "Äpfel und Birnen");
  // Ignoring case reaches Ä too, so the match folds more than a..z.
  EXPECT_EQ(StringReplace("Äpfel und äpfel", "äpfel", "Birnen", rfReplaceAll | rfIgnoreCase), "Birnen und Birnen");
  EXPECT_EQ(StringReplace("aaa", "aa", "b", rfReplaceAll), "ba");  // no overlapping matches
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(StringReplace("abab", "ab", "abab", rfReplaceAll), "abababab");  // no rescanning
}

}  // namespace
