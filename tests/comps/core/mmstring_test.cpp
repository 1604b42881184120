/*
 * Tests string helpers that take UTF-8 text but count in characters: searching, padding, cutting,
 * upper case, hex parsing and a keyed scrambler. Positions are 1-based and 0 means not found.
 * Several cases use umlauts, which take two bytes each, so that a function counting bytes would
 * give a different result. Malformed bytes are also covered and must pass through without taking
 * neighbouring characters with them.
 */
#include "core/MMString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MMString, SearchesCountOverlappingMatchesInCharacters) {
  EXPECT_EQ(PosNth("aa", "aaaa", 1), 1);
  // Matches may overlap: "aa" is found in "aaaa" at 1, 2 and 3, so there is no fourth.
  EXPECT_EQ(PosNth("aa", "aaaa", 2), 2);
  EXPECT_EQ(PosNth("aa", "aaaa", 3), 3);
  EXPECT_EQ(PosNth("aa", "aaaa", 4), 0);
  EXPECT_EQ(PosNth("aa", "aaaa", 0), 0);
  EXPECT_EQ(PosNth("", "aaaa", 1), 0);
  EXPECT_EQ(PosNth("a", "", 1), 0);
  EXPECT_EQ(LastPos("aa", "aaaa"), 3);
  EXPECT_EQ(LastPos("x", "aaaa"), 0);
  EXPECT_EQ(LastPos("", "aaaa"), 0);
  // Positions count characters, not bytes.
  EXPECT_EQ(PosNth("b", "äbäb", 2), 4);
  EXPECT_EQ(LastPos("ä", "aäöä"), 4);
  EXPECT_EQ(PosNth("ää", "äääb", 2), 2);
  EXPECT_EQ(PosNth("b",
                   "\xFF\xFE"
                   "b",
                   1),
            3);  // a stray byte is a character of its own

  EXPECT_EQ(PosFrom(3, "b", "abcabc"), 3);  // the second b, counted from the c
  EXPECT_EQ(PosFrom(1, "b", "abcabc"), 2);
  // A start of 0 behaves like 1, while a start past the last match or past the end gives 0.
  EXPECT_EQ(PosFrom(0, "b", "abcabc"), 2);
  EXPECT_EQ(PosFrom(6, "b", "abcabc"), 0);
  EXPECT_EQ(PosFrom(9, "b", "abcabc"), 0);
  // The search begins at the second character, so it runs over "öcäc", where c is number 2.
  EXPECT_EQ(PosFrom(2, "c", "äöcäc"), 2);

  EXPECT_EQ(CharCount("a.b.c", '.'), 2);
  // The character is given as a code point; 228 is ä.
  EXPECT_EQ(CharCount("äaä", 228), 2);
  EXPECT_EQ(CharCount("abc", 'x'), 0);
}

TEST(MMString, PaddingAndCutting) {
  // Five fill characters are needed; with an odd number the extra one goes to the right.
  EXPECT_EQ(PadCenter("abc", '*', 8), "**abc***");
  // A text already longer than the width is returned whole, never cut.
  EXPECT_EQ(PadLeft("abcde", '*', 3), "abcde");
  EXPECT_EQ(PadLeft("7", '0', 3), "007");
  EXPECT_EQ(PadRight("7", ' ', 3), "7  ");
  EXPECT_EQ(PadRight("äö", '-', 3), "äö-");  // length in characters
  EXPECT_EQ(PadLeft("a", 252, 3), "üüa");

  EXPECT_EQ(TextBefore("C:\\x", '\\'), "C:");
  EXPECT_EQ(TextBefore("a.b.c", '.'), "a");
  EXPECT_EQ(TextBefore("abc", '\\'), "");
  EXPECT_EQ(TextAfterLast("a.b.c", '.'), "c");
  EXPECT_EQ(TextAfterLast("abc", '.'), "");
  EXPECT_EQ(TextAfterLast("a.", '.'), "");
  // A position past 255 is kept in full.
  EXPECT_EQ(TextAfterLast(std::string(300, 'x') + ".ext", '.'), "ext");

  EXPECT_EQ(LeftStr("äöüx", 2), "äö");
  EXPECT_EQ(RightStr("äöüx", 2), "üx");
  EXPECT_EQ(LeftStr("abc", 5), "abc");
  EXPECT_EQ(RightStr("abc", 5), "abc");
  EXPECT_EQ(LeftStr("abc", -1), "");
  EXPECT_EQ(RightStr("abc", 0), "");
}

TEST(MMString, UpperCaseMapsUmlautsAndAsciiOnly) {
  EXPECT_EQ(UpCaseUmlaut(228), char32_t(196));
  EXPECT_EQ(UpCaseUmlaut(246), char32_t(214));
  EXPECT_EQ(UpCaseUmlaut(252), char32_t(220));
  // 233 is é: only ä, ö, ü and the ASCII letters are mapped, so other accented letters stay lower
  // case.
  EXPECT_EQ(UpCaseUmlaut(233), char32_t(233));
  EXPECT_EQ(UpCaseUmlaut('q'), char32_t('Q'));
  EXPECT_EQ(UpCaseUmlaut('Q'), char32_t('Q'));
  EXPECT_EQ(UpperCaseUmlaut("Grüße aus Köln, Bär, café"), "GRÜßE AUS KÖLN, BÄR, CAFé");
  // Bytes that are not characters pass unchanged.
  EXPECT_EQ(UpperCaseUmlaut(std::string("a\xC3", 2)), std::string("A\xC3", 2));
  EXPECT_EQ(UpperCaseUmlaut("\xC3"
                            "a\xC3\xA4"),
            "\xC3"
            "A\xC3\x84");  // a stray lead byte takes no letter with it
}

TEST(MMString, HexToLong) {
  struct Case {
    const char* Text;
    int32_t Value;
  };
  // Only the first eight characters count: "123456789" gives 0x12345678 = 305419896. A character
  // that isn't a hex digit counts as 0 instead of ending the number, so "1G" is 0x10 = 16.
  // "FFFFFFFF" fills all 32 bits and reads as -1.
  const Case Cases[] = {
      {"ff", 255}, {"FF", 255}, {"7FFFFFFF", 2147483647}, {"FFFFFFFF", -1}, {"123456789", 305419896}, {"1G", 16},
      {"", 0},     {"zz", 0},   {"0000000a", 10},         {"ä1", 1},
  };
  for (const Case& C : Cases) EXPECT_EQ(HexToLong(C.Text), C.Value) << C.Text;
}

TEST(MMString, ScramblerRoundTripsOnlyWithItsStartKey) {
  // The explicit length keeps the zero byte inside the text; without it the string would end after
  // "a".
  const std::string Texts[] = {"", "secret", "pässwörd", std::string("a\0b\xFF", 4), std::string(300, 'x')};
  for (const std::string& Text : Texts) {
    const std::string Scrambled = ScrambleStr(Text, 3958);
    EXPECT_EQ(Scrambled.size(), Text.size());
    EXPECT_EQ(UnscrambleStr(Scrambled, 3958), Text);
    // Empty text stays empty under any key, so the inequality checks make sense only for the
    // others.
    if (!Text.empty()) {
      EXPECT_NE(Scrambled, Text);
      EXPECT_NE(UnscrambleStr(Scrambled, 3959), Text);
    }
  }
  // The running key makes equal bytes scramble differently.
  const std::string Same = ScrambleStr("aaaa", 1);
  // Fails only if all four bytes are equal; single neighbours may still coincide.
  EXPECT_FALSE(Same[0] == Same[1] && Same[1] == Same[2] && Same[2] == Same[3]);
}

}  // namespace
