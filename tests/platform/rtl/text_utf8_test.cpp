/*
 * Checks the conversions between Windows-1252, UTF-8 and UTF-16, and the functions that index
 * UTF-8 by character. Character positions count code points from 1, while byte offsets count from
 * 0. One rule joins the tests: a malformed byte is one character by itself, so lengths, copies and
 * decoding agree on damaged text. Converting such a byte gives a substitute character for the code
 * page and U+FFFD for UTF-16.
 */
#include <gtest/gtest.h>

#include "rtl/Text.h"

namespace {

TEST(Text, EveryWindows1252CodeRoundTripsThroughUtf8) {
  std::string All;
  for (int C = 0; C < 256; ++C) All += char(C);
  const std::string Utf8 = Win1252ToUtf8(All);
  // Each byte value needs its own code point, even one without an assigned character, or the way
  // back could not restore it.
  EXPECT_EQ(Utf8Length(Utf8), 256);
  EXPECT_EQ(Utf8ToWin1252(Utf8), All);
  EXPECT_EQ(Win1252ToUtf8("\xE4\x80\x9F"), "ä€Ÿ");
  EXPECT_EQ(Win1252ToCodePoint(228), 0xE4u);
  EXPECT_EQ(Win1252ToCodePoint(0x80), 0x20ACu);
  EXPECT_EQ(CodePointToWin1252(0x20AC), 0x80);
  EXPECT_EQ(CodePointToWin1252(0x3A9), -1);  // Greek capital omega
}

TEST(Text, CharactersOutsideTheCodePageAndStrayBytes) {
  EXPECT_EQ(Utf8ToWin1252("aΩ€b"),
            "a?\x80"
            "b");
  EXPECT_EQ(Utf8ToWin1252("x\xFFy", '_'), "x_y");
  // Stray, truncated, overlong and surrogate sequences are one character per byte.
  for (const char* Bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    const std::string S = Bad;
    EXPECT_EQ(Utf8Length(S), int32_t(S.size())) << S.size();
    size_t Pos = 0;
    // Decoding reports the error but moves on by a single byte, so the next call can pick up at
    // the following one.
    EXPECT_EQ(DecodeUtf8(S, Pos), ReplacementCodePoint);
    EXPECT_EQ(Pos, 1u);
  }
  EXPECT_EQ(Utf8Copy("a\xFF"
                     "b",
                     2, 2),
            "\xFF"
            "b");  // copies never lose bytes
}

TEST(Text, Utf16WithSurrogatePairs) {
  const std::string S = "aä€😀";
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits added to 0xD800 give 0xD83D, its lower ten
  // added to 0xDC00 give 0xDE00.
  EXPECT_EQ(Utf8ToUtf16(S), (std::u16string{u'a', 0xE4, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(S)), S);
  // A lone surrogate, and a stray UTF-8 byte, become U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD800, u'y', 0xDC00}), "x\uFFFDy\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, char16_t(0xFFFD)));
}

TEST(Text, LengthsAndPositionsCountCodePoints) {
  const std::string S = "aä€😀z";  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(Utf8Length(S), 5);
  EXPECT_EQ(Utf8Copy(S, 2, 3), "ä€😀");
  EXPECT_EQ(Utf8Copy(S, 0, 2), "aä");
  EXPECT_EQ(Utf8Copy(S, 5, 10), "z");
  EXPECT_EQ(Utf8Copy(S, 6, 1), "");
  EXPECT_EQ(Utf8Copy(S, 2, -1), "");
  EXPECT_EQ(Utf8CodePointAt(S, 2), 0xE4u);
  EXPECT_EQ(Utf8CodePointAt(S, 4), 0x1F600u);
  EXPECT_EQ(Utf8CodePointAt(S, 6), 0u);
  EXPECT_EQ(Utf8CodePointAt(S, 0), 0u);
  // The first three characters take 1 + 2 + 3 bytes, so the fourth covers offsets 6 to 9.
  EXPECT_EQ(Utf8ByteOffset(S, 4), 6u);
  EXPECT_EQ(Utf8CharIndex(S, 7), 4);  // inside the emoji
}

TEST(Text, CapNeverSplitsACharacter) {
  const std::string S = "abä€";  // 2 + 2 + 3 bytes
  const std::vector<std::pair<size_t, const char*>> Cases = {{0, ""},    {2, "ab"},   {3, "ab"},    {4, "abä"},
                                                             {6, "abä"}, {7, "abä€"}, {100, "abä€"}};
  // ä fills offsets 2 and 3, so a cap of 3 falls back to "ab".
  for (const auto& [Max, Expected] : Cases) EXPECT_EQ(Utf8Cap(S, Max), Expected) << Max;
}

TEST(Text, CaseOfTheCodePagesLetters) {
  const std::vector<std::pair<uint32_t, uint32_t>> Pairs = {{'a', 'A'},     {0xE4, 0xC4},   {0xF6, 0xD6},
                                                            {0xFC, 0xDC},   {0xE9, 0xC9},   {0xFF, 0x178},
                                                            {0x161, 0x160}, {0x153, 0x152}, {0x17E, 0x17D}};
  for (const auto& [Lower, Upper] : Pairs) {
    EXPECT_EQ(UpCaseCodePoint(Lower), Upper) << Lower;
    EXPECT_EQ(LowCaseCodePoint(Upper), Lower) << Upper;
  }
  // Not letters, or no single upper case in the code page.
  for (uint32_t Same : {0xF7u, 0xD7u, 0xDFu, 0xB5u, 0x3B1u, uint32_t('1')}) {
    // × and ÷ lie 0x20 apart just as Ä and ä do, so folding by a plain offset would change them.
    EXPECT_EQ(UpCaseCodePoint(Same), Same) << Same;
    EXPECT_EQ(LowCaseCodePoint(Same), Same) << Same;
  }
}

}  // namespace
