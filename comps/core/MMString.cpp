#include "MMString.h"

#include <algorithm>
#include <string_view>

#include "rtl/Text.h"

namespace {

// Byte index of the character after the one that starts at I.
size_t NextChar(const std::string& S, size_t I) { return I < S.size() ? I + Utf8CharBytes(S, I) : I; }

int32_t CharLength(const std::string& S, size_t From = 0, size_t To = std::string::npos) {
  return Utf8Length(std::string_view(S).substr(From, To == std::string::npos ? To : To - From));
}

// Byte index at which the character with 0-based index N starts (the end when S is
// shorter).
size_t CharOffset(const std::string& S, int32_t N) { return N <= 0 ? 0 : Utf8ByteOffset(S, N + 1); }

// 1-based character position of the match at byte index I.
int32_t PositionOf(const std::string& S, size_t I) { return Utf8CharIndex(S, I); }

std::string Utf8(char32_t C) { return CodePointToUtf8(uint32_t(C)); }

std::string Repeat(char32_t Fill, int32_t Count) {
  const std::string One = Utf8(Fill);
  std::string R;
  for (int32_t I = 0; I < Count; ++I) R += One;
  return R;
}

// The scrambler's multiplier (odd, so that every key has one predecessor) and addend.
constexpr uint16_t ScrambleM = 52845;
constexpr uint16_t ScrambleA = 22719;

uint16_t NextKey(uint16_t Key, uint8_t Scrambled) {
  return uint16_t((uint32_t(Scrambled) + Key) * ScrambleM + ScrambleA);
}

}  // namespace

int32_t PosNth(const std::string& SubStr, const std::string& S, int32_t N) {
  if (N < 1 || SubStr.empty() || S.empty()) return 0;
  size_t From = 0;
  for (;;) {
    const size_t Found = S.find(SubStr, From);
    if (Found == std::string::npos) return 0;
    if (--N == 0) return PositionOf(S, Found);
    From = NextChar(S, Found);
  }
}

int32_t PosFrom(int32_t Start, const std::string& SubStr, const std::string& S) {
  if (SubStr.empty()) return 0;
  const size_t Offset = CharOffset(S, std::max(Start, 1) - 1);
  const size_t Found = S.find(SubStr, Offset);
  if (Found == std::string::npos) return 0;
  return CharLength(S, Offset, Found) + 1;
}

int32_t LastPos(const std::string& SubStr, const std::string& S) {
  if (SubStr.empty()) return 0;
  size_t Last = std::string::npos;
  for (size_t Found = S.find(SubStr); Found != std::string::npos; Found = S.find(SubStr, NextChar(S, Found)))
    Last = Found;
  return Last == std::string::npos ? 0 : PositionOf(S, Last);
}

int32_t CharCount(const std::string& S, char32_t C) {
  const std::string Needle = Utf8(C);
  int32_t Count = 0;
  for (size_t Found = S.find(Needle); Found != std::string::npos; Found = S.find(Needle, Found + Needle.size()))
    ++Count;
  return Count;
}

std::string PadLeft(const std::string& S, char32_t Fill, int32_t Len) {
  const int32_t Missing = Len - CharLength(S);
  return Missing <= 0 ? S : Repeat(Fill, Missing) + S;
}

std::string PadRight(const std::string& S, char32_t Fill, int32_t Len) {
  const int32_t Missing = Len - CharLength(S);
  return Missing <= 0 ? S : S + Repeat(Fill, Missing);
}

std::string PadCenter(const std::string& S, char32_t Fill, int32_t Len) {
  const int32_t Missing = Len - CharLength(S);
  if (Missing <= 0) return S;
  return Repeat(Fill, Missing / 2) + S + Repeat(Fill, Missing - Missing / 2);
}

std::string TextBefore(const std::string& S, char32_t C) {
  const size_t Found = S.find(Utf8(C));
  return Found == std::string::npos ? std::string() : S.substr(0, Found);
}

std::string TextAfterLast(const std::string& S, char32_t C) {
  const std::string Needle = Utf8(C);
  const size_t Found = S.rfind(Needle);
  return Found == std::string::npos ? std::string() : S.substr(Found + Needle.size());
}

std::string LeftStr(const std::string& S, int32_t N) { return S.substr(0, CharOffset(S, N)); }

std::string RightStr(const std::string& S, int32_t N) {
  const int32_t Skip = CharLength(S) - std::max(N, 0);
  return Skip <= 0 ? S : S.substr(CharOffset(S, Skip));
}

char32_t UpCaseUmlaut(char32_t C) {
  switch (C) {
    case 228: return 196;  // ä
    case 246: return 214;  // ö
    case 252: return 220;  // ü
    default: return (C >= 'a' && C <= 'z') ? C - ('a' - 'A') : C;
  }
}

std::string UpperCaseUmlaut(const std::string& S) {
  // Only a..z and the three umlauts change; in UTF-8 the umlauts differ from their
  // capitals in the second byte alone, so the text is mapped byte by byte and any
  // byte that is not part of such a pair passes unchanged.
  std::string R = S;
  for (size_t I = 0; I < R.size(); ++I) {
    const uint8_t B = uint8_t(R[I]);
    if (B >= 'a' && B <= 'z') {
      R[I] = char(B - ('a' - 'A'));
    } else if (B == 0xC3 && I + 1 < R.size()) {
      const uint8_t Next = uint8_t(R[I + 1]);
      // A lead byte followed by anything else stands alone: the next byte is looked at
      // on its own.
      if (Next == 0xA4 || Next == 0xB6 || Next == 0xBC) {
        R[I + 1] = char(Next - 0x20);
        ++I;
      }
    }
  }
  return R;
}

int32_t HexToLong(const std::string& S) {
  const std::string Digits = LeftStr(PadLeft(S, '0', 8), 8);
  uint32_t Value = 0;
  for (size_t I = 0; I < Digits.size(); I = NextChar(Digits, I)) {
    const char C = Digits[I];
    uint32_t Digit = 0;
    if (C >= '0' && C <= '9')
      Digit = uint32_t(C - '0');
    else if (C >= 'A' && C <= 'F')
      Digit = uint32_t(C - 'A' + 10);
    else if (C >= 'a' && C <= 'f')
      Digit = uint32_t(C - 'a' + 10);
    Value = Value * 16 + Digit;
  }
  return int32_t(Value);
}

std::string ScrambleStr(const std::string& S, uint16_t StartKey) {
  std::string R(S.size(), '\0');
  uint16_t Key = StartKey;
  for (size_t I = 0; I < S.size(); ++I) {
    const uint8_t Out = uint8_t(uint8_t(S[I]) ^ (Key >> 8));
    R[I] = char(Out);
    Key = NextKey(Key, Out);
  }
  return R;
}

std::string UnscrambleStr(const std::string& S, uint16_t StartKey) {
  std::string R(S.size(), '\0');
  uint16_t Key = StartKey;
  for (size_t I = 0; I < S.size(); ++I) {
    const uint8_t In = uint8_t(S[I]);
    R[I] = char(In ^ (Key >> 8));
    Key = NextKey(Key, In);
  }
  return R;
}
