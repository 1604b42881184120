/*
 * Converts text between UTF-8, UTF-16 and the single-byte Western code page, and turns 1-based
 * character positions into byte offsets and back. Multi-byte UTF-8 is read through DecodeAt; the
 * functions that walk text turn its 0 result into a one-byte step, so they keep moving on
 * malformed input. UTF-8 output is built by AppendUtf8. Nothing is kept between calls: a position
 * is found by scanning from the start of the text, so its cost grows with the index.
 */
#include "rtl/Text.h"

namespace {

// Codes 0x80..0x9F of the Western code page; the rest of the page equals Latin-1.
constexpr uint16_t KHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Matches 10xxxxxx, the form of each byte after the first in a multi-byte sequence.
bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

// Length and value of a well-formed sequence at Pos, or 0 when the byte there starts none.
size_t DecodeAt(std::string_view Text, size_t Pos, uint32_t& CodePoint) {
  // Text[Pos] is read unchecked, so callers must have tested Pos against the size. The cast keeps
  // bytes from 0x80 up from turning negative where char is signed.
  const auto B0 = static_cast<unsigned char>(Text[Pos]);
  if (B0 < 0x80) {
    CodePoint = B0;
    return 1;
  }
  size_t Len;
  // The smallest value that needs Len bytes. C0 80 decodes to 0, which is below 0x80, and is
  // rejected as overlong.
  uint32_t Min;
  if ((B0 & 0xE0) == 0xC0) {
    Len = 2;
    CodePoint = B0 & 0x1F;
    Min = 0x80;
  } else if ((B0 & 0xF0) == 0xE0) {
    Len = 3;
    CodePoint = B0 & 0x0F;
    Min = 0x800;
  } else if ((B0 & 0xF8) == 0xF0) {
    Len = 4;
    CodePoint = B0 & 0x07;
    Min = 0x10000;
  } else {
    // A continuation byte or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // Must precede the loop, which would otherwise read past a sequence cut off by the end of the
  // text.
  if (Pos + Len > Text.size()) return 0;
  for (size_t I = 1; I < Len; ++I) {
    const auto B = static_cast<unsigned char>(Text[Pos + I]);
    if (!IsContinuation(B)) return 0;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. After a 0 return CodePoint may
    // hold such a partial value, so callers must not use it.
    CodePoint = (CodePoint << 6) | (B & 0x3F);
  }
  // Overlong forms, surrogates and values past the Unicode range are not characters.
  if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0;
  return Len;
}

}  // namespace

uint32_t Win1252ToCodePoint(uint8_t Code) {
  if (Code >= 0x80 && Code < 0xA0) return KHighControls[Code - 0x80];
  return Code;
}

int32_t CodePointToWin1252(uint32_t CodePoint) {
  if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint <= 0xFF)) return int32_t(CodePoint);
  // Code points 0x80..0x9F are searched too, because most of those codes stand for other
  // characters: 0x20AC gives 0x80, 0x81 gives itself, and 0x80 is in no entry and gives -1.
  for (int32_t I = 0; I < 32; ++I)
    if (KHighControls[I] == CodePoint) return 0x80 + I;
  return -1;
}

std::string Win1252ToUtf8(std::string_view Bytes) {
  std::string Result;
  // Only a first guess: a code above 0x7F grows to two or three bytes.
  Result.reserve(Bytes.size());
  for (char C : Bytes) AppendUtf8(Result, Win1252ToCodePoint(static_cast<uint8_t>(C)));
  return Result;
}

std::string Utf8ToWin1252(std::string_view Text, char Replacement) {
  std::string Result;
  Result.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) {
    uint32_t CodePoint;
    const size_t Len = DecodeAt(Text, Pos, CodePoint);
    if (Len == 0) {
      // One replacement per bad byte, not per broken sequence: a cut-off E2 82 gives two.
      Result += Replacement;
      ++Pos;
      continue;
    }
    const int32_t Code = CodePointToWin1252(CodePoint);
    Result += Code < 0 ? Replacement : static_cast<char>(Code);
    Pos += Len;
  }
  return Result;
}

uint32_t DecodeUtf8(std::string_view Text, size_t& Pos) {
  // Pos stays put here, and the 0 looks like a real NUL character, so loops must test Pos rather
  // than the result.
  if (Pos >= Text.size()) return 0;
  uint32_t CodePoint;
  const size_t Len = DecodeAt(Text, Pos, CodePoint);
  if (Len == 0) {
    ++Pos;
    return ReplacementCodePoint;
  }
  Pos += Len;
  return CodePoint;
}

size_t Utf8CharBytes(std::string_view Text, size_t Pos) {
  if (Pos >= Text.size()) return 0;
  uint32_t CodePoint;
  const size_t Len = DecodeAt(Text, Pos, CodePoint);
  return Len == 0 ? 1 : Len;
}

void AppendUtf8(std::string& Text, uint32_t CodePoint) {
  // Replaced before the length is chosen, so that what is appended is well-formed whatever the
  // argument.
  if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) CodePoint = ReplacementCodePoint;
  if (CodePoint < 0x80) {
    Text += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Text += static_cast<char>(0xC0 | (CodePoint >> 6));
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    // 0x20AC splits into 0x2, 0x02 and 0x2C, giving E2 82 AC.
    Text += static_cast<char>(0xE0 | (CodePoint >> 12));
    Text += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | (CodePoint >> 18));
    Text += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

std::string CodePointToUtf8(uint32_t CodePoint) {
  std::string Result;
  AppendUtf8(Result, CodePoint);
  return Result;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Result;
  // Enough for any input: no character takes more UTF-16 units than it has bytes.
  Result.reserve(Text.size());
  for (size_t Pos = 0; Pos < Text.size();) {
    uint32_t C = DecodeUtf8(Text, Pos);
    if (C >= 0x10000) {
      // The 20 bits left are split in two halves: 0x1F600 becomes 0xF600, then D83D DE00.
      C -= 0x10000;
      Result.push_back(char16_t(0xD800 | (C >> 10)));
      Result.push_back(char16_t(0xDC00 | (C & 0x3FF)));
    } else {
      Result.push_back(char16_t(C));
    }
  }
  return Result;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    uint32_t C = Text[I];
    // The bounds test has to come before Text[I + 1] is read; a high surrogate at the very end
    // falls to the next branch.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C < 0xE000) {
      C = ReplacementCodePoint;
    }
    AppendUtf8(Result, C);
  }
  return Result;
}

int32_t Utf8Length(std::string_view Text) {
  int32_t Count = 0;
  for (size_t Pos = 0; Pos < Text.size(); Pos += Utf8CharBytes(Text, Pos)) ++Count;
  return Count;
}

size_t Utf8ByteOffset(std::string_view Text, int32_t Index) {
  size_t Pos = 0;
  // An Index of 1 or less never enters the loop and gives offset 0.
  for (int32_t I = 1; I < Index && Pos < Text.size(); ++I) Pos += Utf8CharBytes(Text, Pos);
  return Pos;
}

int32_t Utf8CharIndex(std::string_view Text, size_t ByteOffset) {
  int32_t Index = 1;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    const size_t Next = Pos + Utf8CharBytes(Text, Pos);
    // Both bytes of a two-byte first character give 1. An offset at or past the end leaves the
    // loop with the character count plus one, so empty text gives 1.
    if (ByteOffset < Next) return Index;
    Pos = Next;
    ++Index;
  }
  return Index;
}

std::string Utf8Copy(std::string_view Text, int32_t Index, int32_t Count) {
  // Count is not shortened to match: Index -1 with Count 3 still copies the first three
  // characters.
  if (Index < 1) Index = 1;
  if (Count <= 0) return std::string();
  const size_t Start = Utf8ByteOffset(Text, Index);
  size_t End = Start;
  for (int32_t I = 0; I < Count && End < Text.size(); ++I) End += Utf8CharBytes(Text, End);
  return std::string(Text.substr(Start, End - Start));
}

uint32_t Utf8CodePointAt(std::string_view Text, int32_t Index) {
  // Utf8ByteOffset treats these as 1, so without this test index 0 would return the first
  // character.
  if (Index < 1) return 0;
  size_t Pos = Utf8ByteOffset(Text, Index);
  return Pos < Text.size() ? DecodeUtf8(Text, Pos) : 0;
}

std::string Utf8Cap(std::string_view Text, size_t MaxBytes) {
  size_t End = 0;
  while (End < Text.size()) {
    const size_t Next = End + Utf8CharBytes(Text, End);
    // A character that would cross the limit is left out whole: a two-byte character with MaxBytes
    // 1 gives an empty string.
    if (Next > MaxBytes) break;
    End = Next;
  }
  return std::string(Text.substr(0, End));
}

uint32_t UpCaseCodePoint(uint32_t C) {
  if (C >= 'a' && C <= 'z') return C - 0x20;
  if (C < 0xE0) return C;
  // In this row small letters lie 0x20 above their capitals; 0xF7 is the division sign and has no
  // case. 0xFF is left to the switch because its capital is outside Latin-1.
  if (C <= 0xFE) return C == 0xF7 ? C : C - 0x20;
  switch (C) {
    case 0xFF: return 0x178;
    case 0x161: return 0x160;
    case 0x153: return 0x152;
    case 0x17E: return 0x17D;
    default: return C;
  }
}

uint32_t LowCaseCodePoint(uint32_t C) {
  if (C >= 'A' && C <= 'Z') return C + 0x20;
  if (C < 0xC0) return C;
  // 0xD7 is the multiplication sign. The bound leaves out 0xDF, which is already a small letter.
  if (C <= 0xDE) return C == 0xD7 ? C : C + 0x20;
  switch (C) {
    case 0x178: return 0xFF;
    case 0x160: return 0x161;
    case 0x152: return 0x153;
    case 0x17D: return 0x17E;
    default: return C;
  }
}

bool IsValidUtf8(std::string_view Bytes) {
  size_t pos = 0;
  while (pos < Bytes.size()) {
    if (static_cast<unsigned char>(Bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    uint32_t code;
    size_t len = DecodeAt(Bytes, pos, code);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string DecodeFileText(std::string_view Bytes) {
  // UTF-8 has to be tried first, since any byte string can be read as Windows-1252. A single stray
  // byte such as a lone E9 sends the whole text the other way.
  if (IsValidUtf8(Bytes)) {
    // The mark is itself a valid three-byte sequence, so it passes the check and has to be removed
    // here.
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
    return std::string(Bytes);
  }
  return Win1252ToUtf8(Bytes);
}
