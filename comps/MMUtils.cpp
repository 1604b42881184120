/*
 * Provides small helpers for numbers, memory blocks, time and size texts, decibels and paths. The
 * basic operations are called through global procedure pointers, which start out bound to the
 * versions here and which BindHelperProcs binds to them again. ValueToDB and MulDivMax go through
 * these pointers too, so a replacement also reaches them. The other functions keep no state of
 * their own, though some depend on the process-wide format settings.
 */
#include "MMUtils.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "MMInt64.h"
#include "rtl/SysUtils.h"
#include "win/WinMath.h"

// ---------------------------------------------------------------------------------
// The procedure table.

namespace {

void SwapSmallProc(int16_t& A, int16_t& B) { std::swap(A, B); }
void SwapLongProc(int32_t& A, int32_t& B) { std::swap(A, B); }
void SwapDWordProc(uint32_t& A, uint32_t& B) { std::swap(A, B); }
int32_t MinLongProc(int32_t A, int32_t B) { return A < B ? A : B; }
int32_t MaxLongProc(int32_t A, int32_t B) { return A > B ? A : B; }

int32_t LimitLongProc(int32_t Value, int32_t Min, int32_t Max) {
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
}

// Takes the bounds in either order: 5 between 10 and 0 stays 5, where LimitLongProc would return
// 10.
int32_t LimitLongEitherProc(int32_t Value, int32_t Bound1, int32_t Bound2) {
  return Bound1 <= Bound2 ? LimitLongProc(Value, Bound1, Bound2) : LimitLongProc(Value, Bound2, Bound1);
}

bool InRangeLongProc(int32_t Value, int32_t Min, int32_t Max) { return Min <= Value && Value <= Max; }

bool InRangeLongEitherProc(int32_t Value, int32_t Bound1, int32_t Bound2) {
  return Bound1 <= Bound2 ? InRangeLongProc(Value, Bound1, Bound2) : InRangeLongProc(Value, Bound2, Bound1);
}

// Adds as unsigned, so that an overflow wraps instead of being undefined: 2147483647 plus 1 gives
// -2147483648.
void AddLongProc(int32_t& Value, int32_t Delta) { Value = int32_t(uint32_t(Value) + uint32_t(Delta)); }

void FillBytesProc(void* Dest, int32_t Count, uint8_t Value) {
  if (Dest && Count > 0) std::memset(Dest, Value, size_t(Count));
}

// Count is in bytes. Whole four-byte patterns come first, then the one to three bytes left over
// get the low byte of Value: 7 bytes of 0x11223344 end in three bytes 0x44. Copying with memcpy
// lets Dest have any alignment.
void FillLongsProc(void* Dest, int32_t Count, uint32_t Value) {
  if (!Dest || Count <= 0) return;
  uint8_t* P = static_cast<uint8_t*>(Dest);
  for (int32_t I = 0; I < Count / 4; ++I, P += 4) std::memcpy(P, &Value, 4);
  std::memset(P, uint8_t(Value), size_t(Count % 4));
}

void MoveBytesProc(const void* Source, void* Dest, int32_t Count) {
  if (Count <= 0 || Source == Dest) return;
  // The blocks may overlap, which memcpy would not allow.
  std::memmove(Dest, Source, size_t(Count));
}

bool EqualBytesProc(const void* Block1, const void* Block2, int32_t Count) {
  // Nothing to compare counts as equal, so null pointers with a zero Count never reach memcmp.
  if (Count <= 0 || Block1 == Block2) return true;
  return std::memcmp(Block1, Block2, size_t(Count)) == 0;
}

}  // namespace

TSwapSmallProc SwapSmall = SwapSmallProc;
TSwapLongProc SwapLong = SwapLongProc;
TSwapDWordProc SwapDWord = SwapDWordProc;
TMinMaxLongProc MinLong = MinLongProc;
TMinMaxLongProc MaxLong = MaxLongProc;
TLimitLongProc LimitLong = LimitLongProc;
TLimitLongProc LimitLongEither = LimitLongEitherProc;
TInRangeLongProc InRangeLong = InRangeLongProc;
TInRangeLongProc InRangeLongEither = InRangeLongEitherProc;
TAddLongProc AddLong = AddLongProc;
TFillBytesProc FillBytes = FillBytesProc;
TFillLongsProc FillLongs = FillLongsProc;
TMoveBytesProc MoveBytes = MoveBytesProc;
TEqualBytesProc EqualBytes = EqualBytesProc;

// A pointer added above needs its line here too, or a replacement would survive the rebinding.
void BindHelperProcs() {
  SwapSmall = SwapSmallProc;
  SwapLong = SwapLongProc;
  SwapDWord = SwapDWordProc;
  MinLong = MinLongProc;
  MaxLong = MaxLongProc;
  LimitLong = LimitLongProc;
  LimitLongEither = LimitLongEitherProc;
  InRangeLong = InRangeLongProc;
  InRangeLongEither = InRangeLongEitherProc;
  AddLong = AddLongProc;
  FillBytes = FillBytesProc;
  FillLongs = FillLongsProc;
  MoveBytes = MoveBytesProc;
  EqualBytes = EqualBytesProc;
}

// ---------------------------------------------------------------------------------
// Numbers and texts.

namespace {

constexpr int32_t MsPerHour = 3600000;
constexpr int32_t MsPerDay = 86400000;

}  // namespace

std::string MsToTimeStr(int32_t Ms, bool WithMs) {
  const int32_t Hours = Ms / MsPerHour;
  const int32_t Minutes = (Ms / 60000) % 60;
  const int32_t Seconds = (Ms / 1000) % 60;
  const int32_t Millis = Ms % 1000;
  // Below one hour the minutes lead and there is no hour field: 3599999 gives 59:59.999 and
  // 3600000 gives 1:00:00.000. Fractions are cut, not rounded.
  if (Ms < MsPerHour) {
    const int32_t AllMinutes = Ms / 60000;
    return WithMs ? Format("%d:%2.2d.%3.3d", AllMinutes, Seconds, Millis) : Format("%d:%2.2d", AllMinutes, Seconds);
  }
  return WithMs ? Format("%d:%2.2d:%2.2d.%3.3d", Hours, Minutes, Seconds, Millis)
                : Format("%d:%2.2d:%2.2d", Hours, Minutes, Seconds);
}

std::string MsToTimeStrMs(int32_t Ms) { return MsToTimeStr(Ms, true); }

std::string MsToTimeStr64(bool WithMs, int64_t Ms) {
  // These helpers take the divisor first and the value second.
  const int64_t Millis = Int64ModInt(1000, Ms);
  const int64_t Seconds = Int64ModInt(60, Int64DivInt(1000, Ms));
  const int64_t Minutes = Int64ModInt(60, Int64DivInt(60000, Ms));
  if (Ms < MsPerHour) {
    const int64_t AllMinutes = Int64DivInt(60000, Ms);
    return WithMs ? Format("%d:%2.2d.%3.3d", AllMinutes, Seconds, Millis) : Format("%d:%2.2d", AllMinutes, Seconds);
  }
  if (Ms < MsPerDay) {
    const int64_t Hours = Int64DivInt(MsPerHour, Ms);
    return WithMs ? Format("%d:%2.2d:%2.2d.%3.3d", Hours, Minutes, Seconds, Millis)
                  : Format("%d:%2.2d:%2.2d", Hours, Minutes, Seconds);
  }
  // From one day on a day field leads and the hours start again at 24: 90061001 gives
  // 1:01:01:01.001.
  const int64_t Days = Int64DivInt(MsPerDay, Ms);
  const int64_t Hours = Int64ModInt(24, Int64DivInt(MsPerHour, Ms));
  return WithMs ? Format("%d:%2.2d:%2.2d:%2.2d.%3.3d", Days, Hours, Minutes, Seconds, Millis)
                : Format("%d:%2.2d:%2.2d:%2.2d", Days, Hours, Minutes, Seconds);
}

void DecodeMs(int32_t Ms, uint16_t& Hours, uint16_t& Minutes, uint16_t& Seconds, uint16_t& MilliSeconds) {
  if (Ms <= 0) {
    Hours = Minutes = Seconds = MilliSeconds = 0;
    return;
  }
  // The largest Ms holds 596 hours, so the 16-bit results cannot overflow.
  Hours = uint16_t(Ms / MsPerHour);
  Minutes = uint16_t((Ms / 60000) % 60);
  Seconds = uint16_t((Ms / 1000) % 60);
  MilliSeconds = uint16_t(Ms % 1000);
}

std::string SizeToStr(int64_t Bytes) {
  // A settings record of its own gives the "." without touching the process-wide
  // separator that other threads may be reading.
  TFormatSettings Settings = CurrentFormatSettings();
  Settings.DecimalSeparator = '.';
  const long double Value = static_cast<long double>(Bytes);
  if (Bytes >= (int64_t(1) << 30)) return Format("%.1f Gb", {Value / (int64_t(1) << 30)}, Settings);
  // Megabytes begin at 1000 Kb, not 1024: 1023999 bytes show as 1000.0 Kb and 1024000 as 1.0 Mb.
  if (Bytes >= 1024000) return Format("%.1f Mb", {Value / (int64_t(1) << 20)}, Settings);
  return Format("%.1f Kb", {Value / 1024}, Settings);
}

// Replaces each mark it meets, so the text should hold one number with a single mark.
std::string FixDecimalSeparator(const std::string& S) {
  const char Separator = DecimalSeparator;
  std::string Result = S;
  for (char& C : Result)
    if (C == ',' || C == '.' || C == ';') C = Separator;
  return Result;
}

long double StrToFloatSep(const std::string& S, char Mark) {
  std::string Text = S;
  // Only the opposite mark is exchanged, and only its first occurrence: "1.5" with Mark ','
  // becomes "1,5". Any other Mark leaves the text as it is.
  const char Other = Mark == ',' ? '.' : Mark == '.' ? ',' : '\0';
  if (Other) {
    const size_t Found = Text.find(Other);
    if (Found != std::string::npos) Text[Found] = Mark;
  }
  return StrToFloat(Text);
}

// An amplitude ratio: 20 dB gives 10 and -20 dB gives 0.1.
float DBToGain(double dB) { return float(std::pow(10.0L, dB * 0.05L)); }

int32_t ScaleByDB(int32_t Value, double dB) {
  // Dividing by the inverse gain is the same as multiplying by the gain: 1000 at -20 dB is 1000 /
  // 10 = 100.
  return int32_t(Round(Value / std::pow(10.0L, dB * -0.05L)));
}

float ValueToDB(int32_t Value, int32_t FullScale) {
  // Zero has no logarithm, so a fixed value stands for silence.
  if (Value == 0) return -110.0f;
  // Widening before fabs keeps the most negative integer valid, and MaxLong avoids a division by
  // zero. Half of full scale gives about -6.02.
  return float(20 * std::log10(std::fabs(static_cast<long double>(Value)) / MaxLong(FullScale, 1)));
}

// Pan runs from -Range to Range, and Range must be positive. The side panned to keeps the full
// volume while the other falls linearly to 0: Range 100, Volume 80 and Pan -50 give 80 and 40.
void PanToVolumes(int32_t Range, int32_t Volume, int32_t Pan, int32_t& Left, int32_t& Right) {
  if (Pan <= 0) {
    Left = Volume;
    Right = MulDiv(Range + Pan, Volume, Range);
  } else {
    Left = MulDiv(Range - Pan, Volume, Range);
    Right = Volume;
  }
}

int32_t MulDivMax(int32_t N, int32_t Num, int32_t Den) { return MinLong(MulDiv(N, Num, Den), Den); }

int32_t SignLong(int32_t Value) { return Value > 0 ? 1 : Value < 0 ? -1 : 0; }

void ShiftLeft64(int32_t Count, LARGE_INTEGER& Result, uint32_t Low, int32_t High) {
  // Joins the halves as unsigned, so bits may pass through the sign position. The count wraps at
  // 32: 33 shifts by 1.
  Result.QuadPart = int64_t(((uint64_t(uint32_t(High)) << 32) | Low) << (Count & 31));
}

// Drops a bracketed ending and joins the digits: "1.2.3 (b)" gives 123. Parts are not padded, so
// "1.10" gives 110 and "2.0" gives 20; numbers compare meaningfully only for texts with equally
// long parts.
int64_t VersionToNumber(const std::string& S) {
  std::string Text = S;
  if (!Text.empty() && Text.back() == ')') {
    const size_t Open = Text.rfind('(');
    if (Open != std::string::npos) Text.erase(Open);
  }
  uint64_t Result = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '.' || C == ' ') continue;
    // Every other character is one digit; the bytes after the first of a UTF-8
    // character belong to it.
    if ((uint8_t(C) & 0xC0) == 0x80) continue;
    // A character that is no digit still takes a decimal place: "1a2" gives 102.
    Result = Result * 10 + ((C >= '0' && C <= '9') ? uint64_t(C - '0') : 0);
  }
  return int64_t(Result);
}

// ---------------------------------------------------------------------------------
// Files and folders.

std::string SetTrailingBackslash(const std::string& Path, int32_t Add) {
  if (Path.empty()) return Path;
  const bool Ends = Path.back() == '/';
  // Add = 1 makes sure of a trailing slash; other values remove one, which turns "/" into an empty
  // text.
  if (Add == 1) return Ends ? Path : Path + '/';
  return Ends ? Path.substr(0, Path.size() - 1) : Path;
}

std::string MakeValidFileName(const std::string& Path) {
  // Characters refused by the file systems the files may travel to; "\" is one of
  // them here, the folder separator being "/".
  std::string Text = Path;
  for (char& C : Text) {
    switch (C) {
      case '"': case '*': case ',': case '\\': case ':': case '<': case '>': case '?': case '|':
        C = '_';
        break;
      default:
        break;
    }
  }
  const size_t NameStart = Text.rfind('/') == std::string::npos ? 0 : Text.rfind('/') + 1;
  size_t ExtStart = Text.rfind('.');
  // A dot in a folder name starts no extension, so the name then counts as having none.
  if (ExtStart == std::string::npos || ExtStart < NameStart) ExtStart = Text.size();
  // Only the dot before the extension stays: "a.b.wav" becomes "a_b.wav". Folder names keep their
  // dots.
  for (size_t I = NameStart; I < ExtStart; ++I)
    if (Text[I] == '.') Text[I] = '_';
  return Text;
}

// Returns the path up to and including slash number N + 1: N = 1 on "/a/b/c" gives "/a/". With
// fewer slashes the result is empty.
std::string PathLevels(int32_t N, const std::string& Path) {
  size_t End = 0;
  for (int32_t Level = 0; Level <= N; ++Level) {
    const size_t Found = Path.find('/', End);
    if (Found == std::string::npos) return std::string();
    End = Found + 1;
  }
  return Path.substr(0, End);
}
