/*
 * Supplies the component set's general helpers: platform detection, timing, global memory, small
 * arithmetic and memory routines, registry access, number and time texts, paths, disk space and
 * processes. They are free functions; the state they share is the platform flags, the table of
 * replaceable procedure pointers and a cached counter frequency. A static object at the end sets
 * the flags and binds the pointers during start-up. The pointers also have static initial values,
 * so they can be called earlier, whereas the flags read false until then. Helpers such as
 * MulDivMax call through the table and so follow a replaced entry.
 */
#include "MMUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "MMInt64.h"
#include "MMMulDiv.h"
#include "base/Clock.h"
#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Memory.h"
#include "win/Messages.h"
#include "win/Process.h"
#include "win/Resources.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

// ---------------------------------------------------------------------------------
// Platform flags.

bool Win95 = false;
// The flags are plain globals written once by UtilsStartup; a static initialiser that runs before
// it sees false here.
bool Win98 = false;
bool WinME = false;
bool Win9x = false;
bool WinNT3 = false;
bool WinNT4 = false;
bool Win2000 = false;
bool WinXP = false;
bool WinNT = false;
bool WinNT4Up = false;
int32_t CPUFamily = 0;
bool CPUHasMMX = false;

namespace {

// Test sees the version numbers only when the platform matches, and a failed query counts as no
// match. The split is needed because the 9x and NT lines share major version 4.
template <typename TTest>
bool VersionIs(DWORD PlatformId, TTest Test) {
  OSVERSIONINFO Info{};
  // GetVersionExA refuses a structure whose size field has not been set.
  Info.dwOSVersionInfoSize = sizeof(Info);
  if (!GetVersionExA(&Info)) return false;
  return Info.dwPlatformId == PlatformId && Test(Info.dwMajorVersion, Info.dwMinorVersion);
}

}  // namespace

bool IsWin95() {
  return VersionIs(VER_PLATFORM_WIN32_WINDOWS, [](DWORD Major, DWORD Minor) { return Major == 4 && Minor == 0; });
}
bool IsWin98() {
  return VersionIs(VER_PLATFORM_WIN32_WINDOWS, [](DWORD Major, DWORD Minor) { return Major == 4 && Minor == 10; });
}
bool IsWinME() {
  // Windows Me reports itself as 4.90, which keeps it apart from the 4.10 tested in IsWin98.
  return VersionIs(VER_PLATFORM_WIN32_WINDOWS, [](DWORD Major, DWORD Minor) { return Major == 4 && Minor > 89; });
}
bool IsWinNT3() {
  return VersionIs(VER_PLATFORM_WIN32_NT, [](DWORD Major, DWORD) { return Major == 3; });
}
bool IsWinNT4() {
  return VersionIs(VER_PLATFORM_WIN32_NT, [](DWORD Major, DWORD) { return Major == 4; });
}
bool IsWin2000() {
  return VersionIs(VER_PLATFORM_WIN32_NT, [](DWORD Major, DWORD Minor) { return Major == 5 && Minor == 0; });
}
bool IsWinXP() {
  return VersionIs(VER_PLATFORM_WIN32_NT, [](DWORD Major, DWORD Minor) { return Major > 4 && Minor > 0; });
}

int32_t GetCPUFamily() {
  uint32_t Registers[4] = {};
  if (!CpuIdAvailable() || !CpuId(1, Registers)) return 0;
  // Bits 8 to 11 of the first register hold the processor family. With 4 subtracted, family 5
  // gives 1 and family 6 gives 2; a family of 4 gives 0, the same answer as a processor without
  // CPUID.
  return int32_t((Registers[0] >> 8) & 0xF) - 4;
}

uint32_t GetCPUFeatures() {
  uint32_t Registers[4] = {};
  if (!CpuIdAvailable() || !CpuId(1, Registers)) return 0;
  // The fourth register carries the feature bits; 0 means that no feature is known, so a bit test
  // on the result needs no separate check for CPUID.
  return Registers[3];
}

int64_t ReadCPUTicks() { return int64_t(ReadTimeStampCounter()); }

namespace {

// 0 until asked; a frequency of 2^32 or more is kept as 1, which means "none".
std::atomic<uint32_t> CachedFrequency{0};

}  // namespace

// Microseconds from the performance counter, or from the millisecond timer when there is no usable
// frequency. The two sources count from different origins, so only differences between readings
// are meaningful.
int64_t GetMicroTime() {
  uint32_t Frequency = CachedFrequency.load(std::memory_order_relaxed);
  if (Frequency == 0) {
    LARGE_INTEGER Value{};
    if (QueryPerformanceFrequency(&Value) && Value.QuadPart > 0)
      Frequency = Value.QuadPart >= (int64_t(1) << 32) ? 1 : uint32_t(Value.QuadPart);
    // Relaxed order is enough: threads that race here compute the same number, and nothing else is
    // published through it. After a failed query 0 is stored, so the next call asks again.
    CachedFrequency.store(Frequency, std::memory_order_relaxed);
  }
  if (Frequency > 1) {
    LARGE_INTEGER Counter{};
    QueryPerformanceCounter(&Counter);
    // Scales ticks to microseconds: 30000000 ticks at 10000000 per second give 3000000. MulDiv64
    // takes the product and the quotient in one step, since dividing first would lose the fraction
    // of a second.
    return MulDiv64(Counter.QuadPart, 1000000, Frequency);
  }
  // Widening to 64 bits before the multiplication keeps the product from overflowing; the timer
  // value itself is still a signed 32-bit one.
  return int64_t(int32_t(timeGetTime())) * 1000;
}

// Without ProcessMessages the thread simply sleeps. With it, messages are handled during the wait,
// so the caller can be re-entered from an event handler before this returns.
void DelayMs(int32_t Ms, bool ProcessMessages) {
  if (Ms <= 0) return;
  if (!ProcessMessages) {
    Sleep(DWORD(Ms));
    return;
  }
  const DWORD Start = timeGetTime();
  for (;;) {
    // The difference of two wrapping counters stays right across the wrap.
    const int32_t Remaining = int32_t(Start + DWORD(Ms) - timeGetTime());
    if (Remaining <= 0) return;
    // With no handles to wait for, WAIT_OBJECT_0 means that input has arrived. A timeout or an
    // error ends the delay; after input the loop works out the remaining time afresh, so a stream
    // of messages does not prolong it by a full Ms each time.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(Remaining), QS_ALLINPUT) != WAIT_OBJECT_0) return;
    Application->ProcessMessages();
    // A handled message may have begun to shut the application down, and then the rest of the
    // delay is given up.
    if (Application->ComponentState().Contains(csDestroying)) return;
  }
}

bool SetThreadPrio(HANDLE Thread, int32_t Priority) { return SetThreadPriority(Thread, Priority) != FALSE; }

bool SetProcessPrio(HANDLE Process, uint32_t PriorityClass) {
  return SetPriorityClass(Process, PriorityClass) != FALSE;
}

// ---------------------------------------------------------------------------------
// Global memory blocks.

void* GlobalBlockAlloc(uint32_t Bytes) {
  // For a GMEM_FIXED block the returned handle is the address itself, so it can be handed out
  // without GlobalLock. The contents start as zeros.
  void* Block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT | GMEM_SHARE, Bytes);
  if (!Block) OutOfMemoryError();
  return Block;
}

// Nothing is carried over from the old block, which is freed before the new one is requested. If
// that request fails, Block is already null and does not point at freed memory.
void GlobalBlockRenew(void*& Block, uint32_t Bytes) {
  GlobalBlockFree(Block);
  Block = GlobalBlockAlloc(Bytes);
}

void GlobalBlockFree(void*& Block) {
  if (!Block) return;
  void* Old = Block;
  // The caller's pointer is cleared before the memory goes, so a second call with the same
  // variable does nothing.
  Block = nullptr;
  GlobalFree(GlobalHandle(Old));
}

// GlobalSize reports the allocated size, which can be larger than the number of bytes asked for.
uint32_t GlobalBlockSize(const void* Block) { return Block ? uint32_t(GlobalSize(GlobalHandle(Block))) : 0; }

// Finds a memory block from a name whose last "/" is followed by eight hexadecimal digits, then
// the end or a colon. For "mem/0012AB00:wav:00000400" the block is looked up as 0x12AB00 and the
// size is 1024 bytes, or the block's own size if that is smaller. Base and Size are written only
// on success.
bool ParsePointerName(const std::string& Name, const uint8_t*& Base, int64_t& Size) {
  // Reads exactly eight digits at At. A shorter rest or any other character fails, and V may then
  // hold a partial value.
  auto hex8 = [](const std::string& S, size_t At, uint32_t& V) {
    if (At + 8 > S.size()) return false;
    V = 0;
    for (size_t i = At; i < At + 8; ++i) {
      const char c = S[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return false;
      V = V * 16 + uint32_t(d);
    }
    return true;
  };
  const size_t slash = Name.rfind('/');
  uint32_t name = 0;
  if (slash == std::string::npos || !hex8(Name, slash + 1, name)) return false;
  const size_t rest = slash + 9;
  if (rest != Name.size() && Name[rest] != ':') return false;
  HGLOBAL block = GlobalBlockByName(name);
  if (!block) return false;
  const int64_t blockSize = int64_t(GlobalSize(block));
  void* data = GlobalLock(block);
  // The address is used after the unlock, which relies on the block being fixed; a moveable block
  // could change its place once unlocked.
  GlobalUnlock(block);
  if (!data) return false;
  int64_t size = blockSize;
  const size_t firstColon = Name.find(':'),
               secondColon = firstColon == std::string::npos ? firstColon : Name.find(':', firstColon + 1);
  // A size in the name takes precedence over the caller's. Colons are counted from the start of
  // the whole name, not from the last slash.
  if (secondColon != std::string::npos) {
    uint32_t given = 0;
    if (!hex8(Name, secondColon + 1, given)) return false;
    size = std::min<int64_t>(given, blockSize);
  } else if (Size >= 1) {
    // An incoming Size of 1 or more acts as an upper limit; with 0 or less the whole block is
    // reported.
    size = std::min(Size, blockSize);
  }
  Base = static_cast<const uint8_t*>(data);
  Size = size;
  return true;
}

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

// LimitLongProc expects its lower bound first, so the bounds are put in order here: value 12 with
// bounds 10 and 5 gives 10.
int32_t LimitLongEitherProc(int32_t Value, int32_t Bound1, int32_t Bound2) {
  return Bound1 <= Bound2 ? LimitLongProc(Value, Bound1, Bound2) : LimitLongProc(Value, Bound2, Bound1);
}

bool InRangeLongProc(int32_t Value, int32_t Min, int32_t Max) { return Min <= Value && Value <= Max; }

bool InRangeLongEitherProc(int32_t Value, int32_t Bound1, int32_t Bound2) {
  return Bound1 <= Bound2 ? InRangeLongProc(Value, Bound1, Bound2) : InRangeLongProc(Value, Bound2, Bound1);
}

// Adding as unsigned makes an overflow wrap, where signed addition would be undefined: 2147483647
// plus 1 becomes -2147483648.
void AddLongProc(int32_t& Value, int32_t Delta) { Value = int32_t(uint32_t(Value) + uint32_t(Delta)); }

void FillBytesProc(void* Dest, int32_t Count, uint8_t Value) {
  if (Dest && Count > 0) std::memset(Dest, Value, size_t(Count));
}

// Count is in bytes, not in longs. A remainder of up to three bytes is filled with the low byte of
// Value: a Count of 10 writes two longs and then two bytes.
void FillLongsProc(void* Dest, int32_t Count, uint32_t Value) {
  if (!Dest || Count <= 0) return;
  uint8_t* P = static_cast<uint8_t*>(Dest);
  // Copying through memcpy lets Dest start at an unaligned address.
  for (int32_t I = 0; I < Count / 4; ++I, P += 4) std::memcpy(P, &Value, 4);
  std::memset(P, uint8_t(Value), size_t(Count % 4));
}

void MoveBytesProc(const void* Source, void* Dest, int32_t Count) {
  if (Count <= 0 || Source == Dest) return;
  // The two areas may overlap, which memcpy would not allow.
  std::memmove(Dest, Source, size_t(Count));
}

bool EqualBytesProc(const void* Block1, const void* Block2, int32_t Count) {
  // An empty or negative range counts as equal, and then neither pointer is read.
  if (Count <= 0 || Block1 == Block2) return true;
  return std::memcmp(Block1, Block2, size_t(Count)) == 0;
}

}  // namespace

// These initial values are constants, in place before any constructor runs, so other modules may
// call through the table while they initialise.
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

// Puts the built-in routine back into each entry, which discards any replacement made before the
// call.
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
// Registry values.

namespace {

// The predefined roots are consecutive handle constants, so a range test recognises them. Any
// other value, null or the handle of an opened key included, falls back to HKEY_CURRENT_USER.
HKEY ChooseRoot(HKEY Root) {
  const uintptr_t Value = reinterpret_cast<uintptr_t>(Root);
  if (Value >= reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT) && Value <= reinterpret_cast<uintptr_t>(HKEY_DYN_DATA))
    return Root;
  return HKEY_CURRENT_USER;
}

}  // namespace

// The variant's type selects the form in which the value is stored, and an unsupported type writes
// nothing although the key may have been created by then. Errors are swallowed, so the caller
// cannot tell whether the value was stored.
MM_MEETS_FORCED_UNWIND
void RegWriteVariant(HKEY Root, const std::string& Key, const std::string& Name, const Variant& Value) {
  try {
    TRegistry Reg;
    Reg.SetRootKey(ChooseRoot(Root));
    if (!Reg.OpenKey(Key, true)) return;
    switch (VarType(Value) & varTypeMask) {
      case varSmallint:
      case varInteger:
      case varByte: Reg.WriteInteger(Name, Value.AsInteger()); break;
      case varSingle:
      case varDouble: Reg.WriteFloat(Name, Value.AsDouble()); break;
      case varCurrency: Reg.WriteCurrency(Name, Value.AsCurrency()); break;
      case varDate: Reg.WriteDateTime(Name, Value.AsDate()); break;
      case varOleStr:
      case varString: Reg.WriteString(Name, Value.AsString()); break;
      case varBoolean: Reg.WriteBool(Name, Value.AsBoolean()); break;
      default: break;
    }
    Reg.CloseKey();
  } catch (TForcedUnwind&) {
    // A forced unwind has to pass through; the catch-all below would otherwise end it here.
    throw;
  } catch (...) {
  }
}

// Default does two jobs: it is returned when the value is missing or cannot be read, and its type
// decides how the stored value is read. A caller must therefore pass a default of the type it
// expects back.
MM_MEETS_FORCED_UNWIND
Variant RegReadVariant(HKEY Root, const std::string& Key, const std::string& Name, const Variant& Default) {
  try {
    TRegistry Reg;
    Reg.SetRootKey(ChooseRoot(Root));
    // The false keeps a mere read from creating the key.
    if (!Reg.OpenKey(Key, false) || !Reg.ValueExists(Name)) return Default;
    const TVarType Type = VarType(Default) & varTypeMask;
    switch (Type) {
      case varSmallint:
      case varInteger:
      // The registry yields a plain integer; the conversion gives the result the default's own
      // type, so a byte default brings back a byte.
      case varByte: return Variant(Reg.ReadInteger(Name)).AsType(Type);
      case varSingle:
      case varDouble: return Variant(Reg.ReadFloat(Name)).AsType(Type);
      case varCurrency: return Variant(Reg.ReadCurrency(Name));
      case varDate: return VarFromDateTime(Reg.ReadDateTime(Name));
      case varOleStr: return Variant::FromOleStr(Reg.ReadString(Name));
      case varString: return Variant(Reg.ReadString(Name));
      case varBoolean: return Variant(Reg.ReadBool(Name));
      default: return Default;
    }
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    return Default;
  }
}

MM_MEETS_FORCED_UNWIND
void RegWriteBinary(HKEY Root, const std::string& Key, const std::string& Name, int32_t Size, const void* Buffer) {
  // Returning before the key is opened means that an empty write does not create it either.
  if (Size <= 0) return;
  try {
    TRegistry Reg;
    Reg.SetRootKey(ChooseRoot(Root));
    if (Reg.OpenKey(Key, true)) {
      Reg.WriteBinaryData(Name, Buffer, Size);
      Reg.CloseKey();
    }
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
  }
}

// Meant to be called twice when the length is unknown: first with Size 0, which returns the stored
// length without touching Buffer, then with a buffer of that length. A result of 0 also covers a
// missing key or value and any error.
MM_MEETS_FORCED_UNWIND
int32_t RegReadBinary(HKEY Root, const std::string& Key, const std::string& Name, int32_t Size, void* Buffer) {
  try {
    TRegistry Reg;
    Reg.SetRootKey(ChooseRoot(Root));
    if (!Reg.OpenKey(Key, false) || !Reg.ValueExists(Name)) return 0;
    if (Size == 0) return Reg.GetDataSize(Name);
    return Reg.ReadBinaryData(Name, Buffer, Size);
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    return 0;
  }
}

// ---------------------------------------------------------------------------------
// Numbers and texts.

namespace {

constexpr int32_t MsPerHour = 3600000;
constexpr int32_t MsPerDay = 86400000;

}  // namespace

// The first field is not padded and the later ones are. 725000 gives "12:05"; 3725042 with WithMs
// gives "1:02:05.042", since 3725 seconds are one hour, two minutes and five seconds.
std::string MsToTimeStr(int32_t Ms, bool WithMs) {
  const int32_t Hours = Ms / MsPerHour;
  const int32_t Minutes = (Ms / 60000) % 60;
  const int32_t Seconds = (Ms / 1000) % 60;
  const int32_t Millis = Ms % 1000;
  if (Ms < MsPerHour) {
    const int32_t AllMinutes = Ms / 60000;
    return WithMs ? Format("%d:%2.2d.%3.3d", AllMinutes, Seconds, Millis) : Format("%d:%2.2d", AllMinutes, Seconds);
  }
  return WithMs ? Format("%d:%2.2d:%2.2d.%3.3d", Hours, Minutes, Seconds, Millis)
                : Format("%d:%2.2d:%2.2d", Hours, Minutes, Seconds);
}

std::string MsToTimeStrMs(int32_t Ms) { return MsToTimeStr(Ms, true); }

std::string MsToTimeStr64(bool WithMs, int64_t Ms) {
  // Int64ModInt and Int64DivInt take the divisor first, the reverse of the operators; swapping the
  // arguments would still compile.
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
  // From one day on a day field is added and the hours are reduced to 0..23: 90061001 ms are 25
  // hours and a little over a minute, shown as "1:01:01:01.001" with milliseconds.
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
  // The hours are not reduced to days. The largest 32-bit Ms gives 596, which fits the 16-bit
  // result.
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
  // Megabytes begin at 1000 Kb, not at 1024: 1024000 bytes are 0.977 of a megabyte and read "1.0
  // Mb".
  if (Bytes >= 1024000) return Format("%.1f Mb", {Value / (int64_t(1) << 20)}, Settings);
  return Format("%.1f Kb", {Value / 1024}, Settings);
}

// Each of the three marks is replaced wherever it stands, so the text should hold a decimal mark
// but no thousands marks.
std::string FixDecimalSeparator(const std::string& S) {
  const char Separator = DecimalSeparator;
  std::string Result = S;
  for (char& C : Result)
    if (C == ',' || C == '.' || C == ';') C = Separator;
  return Result;
}

long double StrToFloatSep(const std::string& S, char Mark) {
  std::string Text = S;
  // Only a point or a comma has a counterpart to replace; any other Mark leaves the text as it is.
  // With Mark '.', "1,5" becomes "1.5" before it is parsed.
  const char Other = Mark == ',' ? '.' : Mark == '.' ? ',' : '\0';
  if (Other) {
    const size_t Found = Text.find(Other);
    if (Found != std::string::npos) Text[Found] = Mark;
  }
  return StrToFloat(Text);
}

// A factor of 0.05 is a division by 20, the rule for amplitudes: 20 dB give a gain of 10, and 0 dB
// give 1.
float DBToGain(double dB) { return float(std::pow(10.0L, dB * 0.05L)); }

// Divides by the gain of the opposite level, which amounts to multiplying by the gain of dB: 1000
// at -20 dB is 1000 / 10 = 100.
int32_t ScaleByDB(int32_t Value, double dB) { return int32_t(Round(Value / std::pow(10.0L, dB * -0.05L))); }

float ValueToDB(int32_t Value, int32_t FullScale) {
  // Zero has no logarithm, so silence gets a fixed floor. For other values the sign is ignored,
  // and a FullScale below 1 is treated as 1.
  if (Value == 0) return -110.0f;
  return float(20 * std::log10(std::fabs(static_cast<long double>(Value)) / MaxLong(FullScale, 1)));
}

// Pan runs from -Range to Range, and Range must not be 0. The side panned towards keeps Volume
// while the other falls linearly: Range 100, Volume 80 and Pan -25 give 80 on the left and 75 * 80
// / 100 = 60 on the right.
void PanToVolumes(int32_t Range, int32_t Volume, int32_t Pan, int32_t& Left, int32_t& Right) {
  if (Pan <= 0) {
    Left = Volume;
    Right = MulDiv(Range + Pan, Volume, Range);
  } else {
    Left = MulDiv(Range - Pan, Volume, Range);
    Right = Volume;
  }
}

// Den is both the divisor and the upper limit: 5 * 30 / 10 is 15 and comes back as 10. There is no
// lower limit.
int32_t MulDivMax(int32_t N, int32_t Num, int32_t Den) { return MinLong(MulDiv(N, Num, Den), Den); }

int32_t SignLong(int32_t Value) { return Value > 0 ? 1 : Value < 0 ? -1 : 0; }

void ShiftLeft64(int32_t Count, LARGE_INTEGER& Result, uint32_t Low, int32_t High) {
  // The count is taken modulo 32, so 32 shifts by nothing. Working in unsigned keeps the shift
  // defined when High is negative.
  Result.QuadPart = int64_t(((uint64_t(uint32_t(High)) << 32) | Low) << (Count & 31));
}

int64_t VersionToNumber(const std::string& S) {
  std::string Text = S;
  // Only a bracketed remark at the very end is cut off: "4.10.1998 (beta)" becomes 4101998.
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
    // Digits are strung together without weighting the fields: "1.10" gives 110 and "1.9" gives
    // 19. Two results compare sensibly only when their fields have the same widths.
    Result = Result * 10 + ((C >= '0' && C <= '9') ? uint64_t(C - '0') : 0);
  }
  return int64_t(Result);
}

// ---------------------------------------------------------------------------------
// Files and folders.

std::string SetTrailingBackslash(const std::string& Path, int32_t Add) {
  // An empty path stays empty; adding a separator would turn it into the root.
  if (Path.empty()) return Path;
  const bool Ends = Path.back() == '/';
  if (Add == 1) return Ends ? Path : Path + '/';
  return Ends ? Path.substr(0, Path.size() - 1) : Path;
}

std::string MakeValidFileName(const std::string& Path) {
  // Characters refused by the file systems the files may travel to; "\" is one of
  // them here, the folder separator being "/".
  std::string Text = Path;
  for (char& C : Text) {
    switch (C) {
      case '"':
      case '*':
      case ',':
      case '\\':
      case ':':
      case '<':
      case '>':
      case '?':
      case '|': C = '_'; break;
      default: break;
    }
  }
  const size_t NameStart = Text.rfind('/') == std::string::npos ? 0 : Text.rfind('/') + 1;
  size_t ExtStart = Text.rfind('.');
  // A dot in a folder name is no extension, so the name then counts as having none. In
  // "my.dir/b.c.wav" only the dot between b and c is replaced, giving "my.dir/b_c.wav".
  if (ExtStart == std::string::npos || ExtStart < NameStart) ExtStart = Text.size();
  for (size_t I = NameStart; I < ExtStart; ++I)
    if (Text[I] == '.') Text[I] = '_';
  return Text;
}

// Cuts Path after slash number N + 1. For "/home/x/y", level 0 gives "/" and level 1 gives
// "/home/"; with too few slashes or a negative N the result is empty.
std::string PathLevels(int32_t N, const std::string& Path) {
  size_t End = 0;
  for (int32_t Level = 0; Level <= N; ++Level) {
    const size_t Found = Path.find('/', End);
    if (Found == std::string::npos) return std::string();
    End = Found + 1;
  }
  return Path.substr(0, End);
}

bool CreateDirPath(const std::string& Path) {
  // The root is the drive of a path: a path without it, or the root alone, has no
  // folder to create.
  if (Path.empty() || Path[0] != '/') return false;
  size_t End = 1;
  bool Any = false;
  while (End < Path.size()) {
    size_t Next = Path.find('/', End);
    if (Next == std::string::npos) Next = Path.size();
    // Doubled slashes produce an empty part, which is skipped.
    if (Next > End) {
      const std::string Folder = Path.substr(0, Next);
      // Existing folders are accepted, so the result is true even when nothing had to be created.
      // After a failure the folders made so far remain.
      if (!DirectoryExists(Folder) && !CreateDir(Folder)) return false;
      Any = true;
    }
    End = Next + 1;
  }
  return Any;
}

bool DeleteDirTree(const std::string& Folder) {
  const std::string Base = IncludeTrailingPathDelimiter(Folder);
  TSearchRec Rec;
  if (FindFirst(Base + "*", faAnyFile, Rec) == 0) {
    do {
      if (Rec.Name == "." || Rec.Name == "..") continue;
      const std::string Entry = Base + Rec.Name;
      if (Rec.Attr & faDirectory) {
        // A link to a folder is listed as a folder; removing it as a file takes the
        // link alone (a real folder refuses), so that nothing outside the tree is lost.
        if (!::DeleteFile(Entry.c_str())) DeleteDirTree(Entry);
      } else {
        DeleteFile(Entry);
      }
    } while (FindNext(Rec) == 0);
    FindClose(Rec);
  }
  // RemoveDir takes only an empty folder, so the contents had to go first. An entry that could not
  // be deleted is not reported where it happens but makes this call fail, and with it the result.
  return RemoveDir(Folder);
}

int64_t GetFileSizeByName(const std::string& Name) {
  TSearchRec Rec;
  // The size comes from the directory entry, so the file need not be opened. faAnyFile matches
  // folders as well.
  if (FindFirst(ExpandFileName(Name), faAnyFile, Rec) != 0) return -1;
  const int64_t Size = Rec.Size;
  FindClose(Rec);
  return Size;
}

TGetDiskFreeSpaceEx GetDiskFreeSpaceExProc = DiskFreeSpaceFallback;

BOOL DiskFreeSpaceFallback(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                           ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes) {
  DWORD SectorsPerCluster = 0, BytesPerSector = 0, FreeClusters = 0, TotalClusters = 0;
  if (!GetDiskFreeSpaceA(DirectoryName, &SectorsPerCluster, &BytesPerSector, &FreeClusters, &TotalClusters))
    return FALSE;
  // The product is formed in 64 bits: clusters of 8 * 512 = 4096 bytes, 2000000 of them, make
  // 8192000000 bytes, more than 32 bits hold.
  const uint64_t ClusterBytes = uint64_t(SectorsPerCluster) * BytesPerSector;
  // The older call knows no per-user limit, so the caller's free space and the total free space
  // come out the same.
  if (FreeBytesAvailableToCaller) FreeBytesAvailableToCaller->QuadPart = ClusterBytes * FreeClusters;
  if (TotalNumberOfBytes) TotalNumberOfBytes->QuadPart = ClusterBytes * TotalClusters;
  if (TotalNumberOfFreeBytes) TotalNumberOfFreeBytes->QuadPart = ClusterBytes * FreeClusters;
  return TRUE;
}

void BindDiskFreeSpaceEx() {
  // kernel32 is loaded in every Windows process, so its handle is borrowed and must not be freed.
  // Where the export is absent, the cluster-based fallback serves.
  const HMODULE Kernel = GetModuleHandle("kernel32.dll");
  const FARPROC Proc = Kernel ? GetProcAddress(Kernel, "GetDiskFreeSpaceExA") : nullptr;
  GetDiskFreeSpaceExProc = Proc ? reinterpret_cast<TGetDiskFreeSpaceEx>(Proc) : DiskFreeSpaceFallback;
}

bool GetDiskSpace(const std::string& Path, int64_t& Free, int64_t& Total) {
  const std::string Folder = ExtractFilePath(Path);
  ULARGE_INTEGER Available{}, AllBytes{}, AllFree{};
  // A path without a folder part passes null, which asks about the disk of the current directory.
  if (!GetDiskFreeSpaceExProc(Folder.empty() ? nullptr : Folder.c_str(), &Available, &AllBytes, &AllFree)) {
    Free = 0;
    // A total of 1 lets a caller work out a percentage after a failure without dividing by zero.
    Total = 1;
    return false;
  }
  Free = int64_t(Available.QuadPart);
  Total = int64_t(AllBytes.QuadPart);
  return true;
}

bool EnoughDiskSpace(const std::string& Path, int64_t Bytes) {
  int64_t Free = 0, Total = 0;
  // When the space cannot be determined, the answer is no.
  return GetDiskSpace(Path, Free, Total) && Bytes <= Free;
}

// ---------------------------------------------------------------------------------
// The system.

namespace {

// The version block of a file, empty when it has none.
std::vector<uint8_t> VersionBlock(const std::string& FileName) {
  DWORD Handle = 0;
  const DWORD Size = GetFileVersionInfoSize(FileName.c_str(), &Handle);
  std::vector<uint8_t> Block(Size);
  if (Size == 0 || !GetFileVersionInfo(FileName.c_str(), Handle, Size, Block.data())) Block.clear();
  return Block;
}

// The first translation: language in the low word, code page in the high word.
bool FirstTranslation(const std::vector<uint8_t>& Block, DWORD& Translation) {
  void* Value = nullptr;
  UINT Len = 0;
  if (Block.empty() || !VerQueryValue(Block.data(), "\\VarFileInfo\\Translation", &Value, &Len) || Len < 4)
    return false;
  std::memcpy(&Translation, Value, 4);
  return true;
}

}  // namespace

std::string GetFileVersionStr(const std::string& FileName) {
  const std::vector<uint8_t> Block = VersionBlock(FileName);
  DWORD Translation = 0;
  if (!FirstTranslation(Block, Translation)) return std::string();
  // The string table is named by language and code page, four hexadecimal digits each: 0409 and
  // 04B0 give the table 040904B0. Only the first translation is looked up.
  const std::string SubBlock =
      "\\StringFileInfo\\" + IntToHex(LOWORD(Translation), 4) + IntToHex(HIWORD(Translation), 4) + "\\FileVersion";
  void* Value = nullptr;
  UINT Len = 0;
  if (!VerQueryValue(Block.data(), SubBlock.c_str(), &Value, &Len) || !Value) return std::string();
  // Value points into Block, which ends with this function, so the text is copied out.
  return std::string(static_cast<const char*>(Value));
}

uint32_t GetShellLanguage() {
  DWORD Translation = 0;
  if (!FirstTranslation(VersionBlock(IncludeTrailingPathDelimiter(WindowsFolder()) + "Explorer.exe"), Translation))
    return 0;
  // Swaps the halves of the translation: the language ends up in the high word, so 0409 with code
  // page 04B0 returns 0x040904B0.
  return (uint32_t(LOWORD(Translation)) << 16) | HIWORD(Translation);
}

std::string GetCountryCode() {
  char Buffer[16] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, Buffer, sizeof(Buffer)) == 0) return std::string();
  return std::string(Buffer);
}

bool HasCmdLineSwitch(const std::string& Name) {
  for (int32_t I = 1; I <= ParamCount(); ++I) {
    std::string Param = ParamStr(I);
    // A switch may carry a value after a colon: "-log:file" matches the name "log".
    const size_t Colon = Param.find(':');
    if (Colon != std::string::npos) Param.erase(Colon);
    if (Param.size() == Name.size() + 1 && (Param[0] == '-' || Param[0] == '/') && SameText(Param.substr(1), Name))
      return true;
  }
  return false;
}

// Returns true only if the process ended by itself within Ms. One that runs longer is terminated,
// and its exit code is not reported in either case.
bool ExecAndWait(const std::string& CommandLine, uint32_t Ms) {
  STARTUPINFO StartupInfo{};
  StartupInfo.cb = sizeof(StartupInfo);
  StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  StartupInfo.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION ProcessInfo{};
  // CreateProcess may write into the command line, so it gets a copy of its own.
  std::string Line = CommandLine;
  if (!CreateProcess(nullptr, Line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                     &StartupInfo, &ProcessInfo))
    return false;
  const bool Ended = WaitForSingleObject(ProcessInfo.hProcess, Ms) == WAIT_OBJECT_0;
  if (!Ended) TerminateProcess(ProcessInfo.hProcess, 0);
  // Both handles belong to the caller of CreateProcess; closing them does not end the process.
  CloseHandle(ProcessInfo.hThread);
  CloseHandle(ProcessInfo.hProcess);
  return Ended;
}

// Handles what is already queued and returns without waiting. A null Wnd takes the messages of all
// windows of the calling thread.
void PumpWindowMessages(HWND Wnd) {
  MSG Msg;
  while (PeekMessage(&Msg, Wnd, 0, 0, PM_REMOVE)) {
    TranslateMessage(&Msg);
    DispatchMessage(&Msg);
  }
}

// ---------------------------------------------------------------------------------
// Module start-up.

namespace {

// Its constructor does the start-up work while statics are initialised. The order inside matters:
// the combined flags are built from the single ones set just before them.
struct TUtilsStartup {
  TUtilsStartup() {
    BindHelperProcs();
    Win95 = IsWin95();
    Win98 = IsWin98();
    WinME = IsWinME();
    Win9x = Win95 || Win98 || WinME;
    WinNT3 = IsWinNT3();
    WinNT4 = IsWinNT4();
    Win2000 = IsWin2000();
    WinXP = IsWinXP();
    WinNT = WinNT3 || WinNT4 || Win2000 || WinXP;
    WinNT4Up = WinNT4 || Win2000 || WinXP;
    CPUFamily = GetCPUFamily();
    // Bit 23 of the feature register announces MMX.
    CPUHasMMX = (GetCPUFeatures() & (1u << 23)) != 0;
    BindDiskFreeSpaceEx();
  }
} UtilsStartup;

}  // namespace
