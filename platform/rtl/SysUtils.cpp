// Exceptions, integer conversions, rounding, the random generator and the string routines.
#include "rtl/SysUtils.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "rtl/Text.h"

std::atomic<char> DecimalSeparator{'.'};
std::atomic<char> ThousandSeparator{','};
std::string CurrencyString = "$";
std::atomic<uint8_t> CurrencyFormat{0};
std::atomic<uint8_t> NegCurrFormat{0};
std::atomic<uint8_t> CurrencyDecimals{2};
// Starts at 0, so a process that neither calls Randomize nor stores a seed gets the same sequence
// on each run.
std::atomic<int32_t> RandSeed{0};

// Callers format against the returned copy, so a later change of the globals does not reach work
// already using it.
TFormatSettings CurrentFormatSettings() {
  TFormatSettings S;
  S.DecimalSeparator = DecimalSeparator.load();
  S.ThousandSeparator = ThousandSeparator.load();
  S.CurrencyString = CurrencyString;
  S.CurrencyFormat = CurrencyFormat.load();
  S.NegCurrFormat = NegCurrFormat.load();
  S.CurrencyDecimals = CurrencyDecimals.load();
  return S;
}

Exception::Exception(const std::string& Fmt, const std::vector<TVarRec>& Args) : FMessage(Format(Fmt, Args)) {}

void Abort() { throw EAbort(SOperationAborted); }
void OutOfMemoryError() { throw EOutOfMemory(SOutOfMemory); }

// ----- Integers -----

std::string IntToStr(int64_t Value) { return std::to_string(Value); }
std::string IntToStr(uint64_t Value) { return std::to_string(Value); }

// Takes the lowest four bits each round and puts the digit in front. The loop body runs before the
// test, so 0 still gives "0". With Digits 4, 255 becomes "FF" and is then padded to "00FF"; a
// smaller or negative Digits never cuts digits off.
std::string IntToHex(uint64_t Value, int32_t Digits, int32_t TypeBytes) {
  if (TypeBytes <= 4) Value &= 0xFFFFFFFFu;
  static const char KHex[] = "0123456789ABCDEF";
  std::string Result;
  do {
    Result.insert(Result.begin(), KHex[Value & 15]);
    Value >>= 4;
  } while (Value != 0);
  if (Digits > int32_t(Result.size())) Result.insert(0, size_t(Digits) - Result.size(), '0');
  return Result;
}

namespace {

int32_t HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The run time's integer text rule: leading blanks, a sign, then decimal digits, or hex
// digits after "$", "x" or "0x". Decimal values must fit the type; hex values may use
// every bit of it (so "$FFFFFFFF" is -1 as a 32-bit value).
bool ValInteger(const std::string& S, int64_t& Value, bool Wide) {
  size_t I = 0;
  const size_t N = S.size();
  while (I < N && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < N && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  bool Hex = false;
  if (I < N && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < N && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // Rejects empty text as well as a sign or hex prefix with no digit after it.
  if (I >= N) return false;
  // A negative decimal may be one larger in magnitude than a positive one: "-2147483648" fits 32
  // bits, "2147483648" does not.
  const uint64_t Limit =
      Hex ? (Wide ? UINT64_MAX : 0xFFFFFFFFull)
          : (Wide ? uint64_t(INT64_MAX) + (Negative ? 1 : 0) : uint64_t(INT32_MAX) + (Negative ? 1 : 0));
  const uint64_t Base = Hex ? 16 : 10;
  uint64_t Magnitude = 0;
  for (; I < N; ++I) {
    const int32_t Digit = Hex ? HexDigit(S[I]) : (S[I] >= '0' && S[I] <= '9' ? S[I] - '0' : -1);
    // Blanks are skipped only at the front, so "12 " fails here.
    if (Digit < 0) return false;
    // Tests before multiplying, so Magnitude cannot wrap. With the limit 2147483647 and Magnitude
    // 214748364, digit 7 gives (2147483640) / 10 = 214748364 and passes; digit 8 gives 214748363
    // and is refused.
    if (Magnitude > (Limit - uint64_t(Digit)) / Base) return false;
    Magnitude = Magnitude * Base + uint64_t(Digit);
  }
  // Negating as unsigned is defined for every magnitude, including that of the smallest integer,
  // which has no positive signed counterpart.
  uint64_t Bits = Negative ? 0 - Magnitude : Magnitude;
  Value = Wide ? int64_t(Bits) : int64_t(int32_t(uint32_t(Bits)));
  return true;
}

}  // namespace

int32_t StrToInt(const std::string& S) {
  // Needs no initial value: ValInteger writes it only when it returns true, and the other path
  // throws.
  int64_t Value;
  if (!ValInteger(S, Value, false)) throw EConvertError(SInvalidInteger, S);
  return int32_t(Value);
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int64_t Value;
  return ValInteger(S, Value, false) ? int32_t(Value) : Default;
}

bool TryStrToInt(const std::string& S, int32_t& Value) {
  // Parsing into a local leaves the caller's Value untouched when the text is invalid.
  int64_t Wide;
  if (!ValInteger(S, Wide, false)) return false;
  Value = int32_t(Wide);
  return true;
}

int64_t StrToInt64(const std::string& S) {
  int64_t Value;
  if (!ValInteger(S, Value, true)) throw EConvertError(SInvalidInteger, S);
  return Value;
}

int64_t StrToInt64Def(const std::string& S, int64_t Default) {
  int64_t Value;
  return ValInteger(S, Value, true) ? Value : Default;
}

bool TryStrToInt64(const std::string& S, int64_t& Value) { return ValInteger(S, Value, true); }

// ----- Rounding -----

namespace {
// The range must be tested before the cast, because converting an out-of-range floating value to
// an integer is undefined. The bounds differ: -2^63 is a valid int64_t, 2^63 is not. Infinities
// fail the same comparisons; NaN needs its own test since it compares false with everything.
int64_t ToInt64(long double Whole) {
  constexpr long double KLimit = 9223372036854775808.0L;  // 2^63
  if (std::isnan(Whole) || Whole < -KLimit || Whole >= KLimit) throw EInvalidOp(SInvalidOp);
  return static_cast<int64_t>(Whole);
}
}  // namespace

// The default rounding mode of the processor rounds halves to even.
int64_t Round(long double X) { return ToInt64(std::nearbyint(X)); }
int64_t Trunc(long double X) { return ToInt64(std::trunc(X)); }
long double Int(long double X) { return std::trunc(X); }
// The result keeps the sign of X: -2.75 gives -0.75.
long double Frac(long double X) { return X - std::trunc(X); }

// ----- Random -----

namespace {
// Advances the shared seed without a lock. When another thread changes RandSeed first, the failed
// exchange reloads Old and the step is computed again, so no two calls consume the same step.
uint32_t NextRandSeed() {
  int32_t Old = RandSeed.load();
  int32_t New;
  do {
    // Unsigned arithmetic makes the product wrap modulo 2^32; signed overflow would be undefined.
    // From seed 0 the first value is 1.
    New = int32_t(uint32_t(Old) * 0x08088405u + 1u);
  } while (!RandSeed.compare_exchange_weak(Old, New));
  return uint32_t(New);
}
}  // namespace

void Randomize() {
  const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // Folds the upper half of the tick count into the lower, so both contribute to the 32-bit seed.
  RandSeed = int32_t(uint32_t(uint64_t(Ticks) ^ (uint64_t(Ticks) >> 32)));
}

int32_t Random(int32_t Range) {
  // The seed advances even for a range that yields 0, so such a call still shifts the sequence
  // that follows.
  const uint32_t Seed = NextRandSeed();
  if (Range <= 0) return 0;
  // Scales the seed by taking the upper 32 bits of the 64-bit product: seed 0x80000000 with Range
  // 10 gives 5. The seed is below 2^32, so the result stays below Range.
  return int32_t((uint64_t(Seed) * uint64_t(uint32_t(Range))) >> 32);
}

// The largest seed, 2^32 - 1, still divides to less than 1, and a double holds the quotient
// exactly.
double Random() { return double(NextRandSeed()) / 4294967296.0; }

// ----- Strings -----

std::string UpperCase(const std::string& S) {
  std::string Result = S;
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return Result;
}

// Working byte by byte leaves multi-byte UTF-8 characters whole, because all their bytes are 0x80
// or above.
std::string LowerCase(const std::string& S) {
  std::string Result = S;
  for (char& C : Result)
    if (C >= 'A' && C <= 'Z') C = char(C + 32);
  return Result;
}

namespace {

// Decodes one character at a time, maps its code point through F and encodes the result again.
template <typename Fold>
std::string FoldText(const std::string& S, Fold F) {
  std::string Result;
  Result.reserve(S.size());
  size_t Pos = 0;
  while (Pos < S.size()) {
    const size_t Len = Utf8CharBytes(S, Pos);
    size_t Next = Pos;
    const uint32_t CodePoint = DecodeUtf8(S, Next);
    // A real U+FFFD in the text takes three bytes, so the length of 1 tells an undecodable byte
    // from it.
    if (CodePoint == ReplacementCodePoint && Len == 1 && static_cast<unsigned char>(S[Pos]) >= 0x80)
      Result += S[Pos];  // a stray byte stays as it was
    else
      AppendUtf8(Result, F(CodePoint));
    Pos += Len;
  }
  return Result;
}

// Bytes compare as unsigned, so UTF-8 text orders by code point even where char is signed. A
// mismatch returns the byte difference, not just -1 or 1: callers may rely on the sign only. A
// text that is a prefix of the other comes first.
int32_t CompareBytes(const std::string& S1, const std::string& S2) {
  const size_t N = std::min(S1.size(), S2.size());
  for (size_t I = 0; I < N; ++I)
    if (S1[I] != S2[I]) return int32_t(static_cast<unsigned char>(S1[I])) - static_cast<unsigned char>(S2[I]);
  return S1.size() < S2.size() ? -1 : (S1.size() > S2.size() ? 1 : 0);
}

// Collation of the locale-aware comparisons, close to the original platform's: symbols
// sort before digits, digits before letters, an accented letter sorts with its base
// letter, and only when the texts are otherwise equal do accents and then case decide.
struct TSortKey {
  // Accent and Case hold one entry per character, but Primary can hold more, since a letter such
  // as U+00C6 adds two.
  std::vector<uint32_t> Primary, Accent, Case;
};

// Expects an upper-cased code point. Plain A to Z also give nullptr, so callers must test for them
// before asking here.
const char* BaseLetters(uint32_t Upper) {
  if (Upper >= 'A' && Upper <= 'Z') return nullptr;
  switch (Upper) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC5: return "A";
    case 0xC6: return "AE";
    case 0xC7: return "C";
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB: return "E";
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF: return "I";
    case 0xD0: return "D";
    case 0xD1: return "N";
    // clang-format off
    case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD8: return "O";
    case 0xD9: case 0xDA: case 0xDB: case 0xDC: return "U";
    case 0xDD: case 0x178: return "Y";
    // clang-format on
    case 0xDE: return "TH";
    case 0xDF: return "SS";
    case 0x160: return "S";
    case 0x152: return "OE";
    case 0x17D: return "Z";
    default: return nullptr;
  }
}

TSortKey MakeSortKey(const std::string& S) {
  // Code points stay below 2^24, so adding one never carries a weight into the next class.
  constexpr uint32_t KSymbols = 1u << 24, KDigits = 2u << 24, KLetters = 3u << 24, KOther = 4u << 24;
  TSortKey Key;
  size_t Pos = 0;
  while (Pos < S.size()) {
    const size_t Start = Pos;
    uint32_t C = DecodeUtf8(S, Pos);
    if (C == ReplacementCodePoint && Pos - Start == 1)
      C = Win1252ToCodePoint(static_cast<uint8_t>(S[Start]));  // a stray byte reads as 8-bit text
    const uint32_t Upper = UpCaseCodePoint(C);
    Key.Accent.push_back(Upper);
    // Only a character that has a lower-case partner gets 1, so "a" precedes "A" while digits and
    // symbols stay neutral.
    Key.Case.push_back(C == Upper && LowCaseCodePoint(C) != C ? 1 : 0);  // lower case first
    if (Upper >= 'A' && Upper <= 'Z') {
      Key.Primary.push_back(KLetters + Upper);
    } else if (const char* Base = BaseLetters(Upper)) {
      for (const char* P = Base; *P; ++P) Key.Primary.push_back(KLetters + uint32_t(*P));
    } else if (C >= '0' && C <= '9') {
      // Digits and letters are tested before the code page, which contains them too and would
      // class them as symbols.
      Key.Primary.push_back(KDigits + C);
    } else if (CodePointToWin1252(C) >= 0) {
      Key.Primary.push_back(KSymbols + C);
    } else {
      Key.Primary.push_back(KOther + C);
    }
  }
  return Key;
}

int32_t CompareKeys(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I)
    if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

int32_t Collate(const std::string& S1, const std::string& S2, bool IgnoreCase) {
  const TSortKey K1 = MakeSortKey(S1), K2 = MakeSortKey(S2);
  if (int32_t R = CompareKeys(K1.Primary, K2.Primary)) return R;
  if (int32_t R = CompareKeys(K1.Accent, K2.Accent)) return R;
  if (IgnoreCase) return 0;
  if (int32_t R = CompareKeys(K1.Case, K2.Case)) return R;
  // The bytes settle what the keys cannot tell apart, such as a stray 8-bit letter and its UTF-8
  // form, so 0 means identical texts.
  return CompareBytes(S1, S2) < 0 ? -1 : (S1 == S2 ? 0 : 1);
}

}  // namespace

// Flattens the primary and accent levels of MakeSortKey into one string and leaves out case, as
// Collate does when ignoring it. The character classes and their order must stay the same in both
// functions.
std::string AnsiCompareTextKey(const std::string& S) {
  // Three bytes a weight: the primary weights (class in the top bits, never 0), a 0
  // that makes a shorter text sort first, then the accent weights.
  std::string primary, accent;
  primary.reserve(S.size() * 3 + 3);
  accent.reserve(S.size() * 3);
  // The high byte goes first, so comparing bytes as unsigned orders the weights by number.
  auto put = [](std::string& Out, uint32_t V) {
    Out += char(uint8_t(V >> 16));
    Out += char(uint8_t(V >> 8));
    Out += char(uint8_t(V));
  };
  // Code points fit in 21 bits, leaving the top three of the 24 for the class: "A" gives 3 << 21 |
  // 0x41 = 0x600041, stored as 60 00 41.
  auto weigh = [&](uint32_t Class, uint32_t C) { put(primary, Class << 21 | C); };
  size_t Pos = 0;
  while (Pos < S.size()) {
    const unsigned char B = static_cast<unsigned char>(S[Pos]);
    uint32_t C;
    if (B < 0x80) {
      C = B;
      ++Pos;
    } else {
      const size_t Start = Pos;
      C = DecodeUtf8(S, Pos);
      if (C == ReplacementCodePoint && Pos - Start == 1) C = Win1252ToCodePoint(B);  // a stray byte: 8-bit text
    }
    const uint32_t Upper = C < 0x80 ? (C >= 'a' && C <= 'z' ? C - 32 : C) : UpCaseCodePoint(C);
    put(accent, Upper + 1);
    if (Upper >= 'A' && Upper <= 'Z') {
      weigh(3, Upper);
    } else if (const char* Base = BaseLetters(Upper)) {
      for (const char* P = Base; *P; ++P) weigh(3, uint32_t(*P));
    } else if (C >= '0' && C <= '9') {
      weigh(2, C);
    } else if (C < 0x80 || CodePointToWin1252(C) >= 0) {
      weigh(1, C);
    } else {
      weigh(4, C);
    }
  }
  // Without this end mark, the accents of "a" would be compared with the primary weight of the "b"
  // in "ab".
  put(primary, 0);
  return primary + accent;
}

std::string AnsiUpperCase(const std::string& S) { return FoldText(S, UpCaseCodePoint); }
std::string AnsiLowerCase(const std::string& S) { return FoldText(S, LowCaseCodePoint); }

int32_t CompareStr(const std::string& S1, const std::string& S2) { return CompareBytes(S1, S2); }

// Folding to upper case affects the order of the characters between the two alphabets: "_" (0x5F)
// sorts after every letter.
int32_t CompareText(const std::string& S1, const std::string& S2) { return CompareBytes(UpperCase(S1), UpperCase(S2)); }

// Folding a to z never changes the length, so texts of different size are refused before any copy
// is made.
bool SameText(const std::string& S1, const std::string& S2) {
  return S1.size() == S2.size() && CompareText(S1, S2) == 0;
}

int32_t AnsiCompareStr(const std::string& S1, const std::string& S2) { return Collate(S1, S2, false); }
int32_t AnsiCompareText(const std::string& S1, const std::string& S2) { return Collate(S1, S2, true); }
bool AnsiSameText(const std::string& S1, const std::string& S2) { return AnsiUpperCase(S1) == AnsiUpperCase(S2); }
bool AnsiSameStr(const std::string& S1, const std::string& S2) { return S1 == S2; }

namespace {
// The cast keeps bytes from 0x80 up out of the test; as signed chars they would be negative and
// trimmed. Control characters, including NUL, count as blanks.
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= ' '; }
}  // namespace

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(const std::string& S) {
  size_t I = 0;
  while (I < S.size() && IsTrimmed(S[I])) ++I;
  return S.substr(I);
}

std::string TrimRight(const std::string& S) {
  size_t N = S.size();
  while (N > 0 && IsTrimmed(S[N - 1])) --N;
  return S.substr(0, N);
}

int32_t Pos(const std::string& SubStr, const std::string& S) {
  // find would report an empty SubStr at offset 0, which would read as a match at the start.
  if (SubStr.empty()) return 0;
  const size_t At = S.find(SubStr);
  return At == std::string::npos ? 0 : Utf8CharIndex(S, At);
}

std::string Copy(const std::string& S, int32_t Index, int32_t Count) { return Utf8Copy(S, Index, Count); }

// Doubles each quote inside the text, so it's becomes 'it''s'. An empty text gives two quotes.
std::string QuotedStr(const std::string& S) {
  std::string Result = "'";
  for (char C : S) {
    if (C == '\'') Result += '\'';
    Result += C;
  }
  return Result + "'";
}

std::string StringReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                          TReplaceFlags Flags) {
  // An empty pattern would match without moving From, and replacing all would never end.
  if (OldPattern.empty()) return S;
  // Case folding keeps the byte length of every character, so offsets found in the
  // folded text are offsets in the original.
  const bool IgnoreCase = (Flags & rfIgnoreCase) != 0;
  const std::string Haystack = IgnoreCase ? AnsiUpperCase(S) : S;
  const std::string Needle = IgnoreCase ? AnsiUpperCase(OldPattern) : OldPattern;
  std::string Result;
  size_t From = 0;
  while (true) {
    const size_t At = Haystack.find(Needle, From);
    if (At == std::string::npos) break;
    // Copies from S, not from the folded Haystack, so the text between matches keeps its case.
    Result.append(S, From, At - From);
    Result += NewPattern;
    // Searching resumes after the match, so matches never overlap and inserted text is not
    // searched: replacing all "aa" in "aaa" with "b" gives "ba".
    From = At + Needle.size();
    if (!(Flags & rfReplaceAll)) break;
  }
  Result.append(S, From);
  return Result;
}
