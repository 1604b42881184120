#pragma once
// Run-time library: exceptions, number and text formatting, conversions, strings and
// file routines, with the behaviour the system's code was written against.
//
// Text is UTF-8; lengths and positions in the string routines count characters (code
// points), and case-insensitive comparison folds the Latin letters of the Windows
// Western code page (see rtl/Text.h). Paths are POSIX paths: the delimiter is "/",
// and the "drive" of a path is its leading "/".
#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TObject;

// ---------------------------------------------------------------------------------
// Format arguments: one tagged value per argument ("array of const").

struct TVarRec {
  enum TKind : uint8_t {
    vtInteger,   // 32-bit and narrower signed integers, 8- and 16-bit unsigned ones
    vtInt64,     // 64-bit signed integers and 32-bit unsigned ones
    vtUInt64,    // 64-bit unsigned integers
    vtExtended,  // float, double, long double
    vtString,    // std::string, string_view, C strings (UTF-8)
    vtChar,      // a single char
    vtPointer    // any other pointer
  };

  TKind Kind;
  union {
    int64_t VInt64;
    uint64_t VUInt64;
    long double VExtended;
    const void* VPointer;
    char VChar;
  };
  std::string VString;

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TVarRec(T Value) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      Kind = vtInteger;
      VInt64 = Value;
    } else if constexpr (!std::is_signed_v<T> && sizeof(T) <= 2) {
      Kind = vtInteger;
      VInt64 = Value;
    } else if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      Kind = vtInt64;
      VInt64 = static_cast<int64_t>(Value);
    } else {
      Kind = vtUInt64;
      VUInt64 = Value;
    }
  }
  // A Boolean is no Format argument; say int(b) where a number is meant.
  TVarRec(bool) = delete;
  TVarRec(char Value) : Kind(vtChar), VChar(Value) {}
  TVarRec(float Value) : Kind(vtExtended), VExtended(Value) {}
  TVarRec(double Value) : Kind(vtExtended), VExtended(Value) {}
  TVarRec(long double Value) : Kind(vtExtended), VExtended(Value) {}
  TVarRec(const std::string& Value) : Kind(vtString), VInt64(0), VString(Value) {}
  TVarRec(std::string&& Value) : Kind(vtString), VInt64(0), VString(std::move(Value)) {}
  TVarRec(std::string_view Value) : Kind(vtString), VInt64(0), VString(Value) {}
  TVarRec(const char* Value) : Kind(vtString), VInt64(0), VString(Value ? Value : "") {}
  TVarRec(char* Value) : TVarRec(static_cast<const char*>(Value)) {}
  TVarRec(std::nullptr_t) : Kind(vtPointer), VPointer(nullptr) {}
  template <typename T>
  requires(!std::same_as<std::remove_cv_t<T>, char>) TVarRec(T* Value)
      : Kind(vtPointer), VPointer(static_cast<const void*>(Value)) {}

  TVarRec(const TVarRec& Other) : Kind(Other.Kind), VString(Other.VString) { CopyValue(Other); }
  TVarRec& operator=(const TVarRec& Other) {
    Kind = Other.Kind;
    VString = Other.VString;
    CopyValue(Other);
    return *this;
  }

 private:
  void CopyValue(const TVarRec& Other) {
    if (Kind == vtExtended)
      VExtended = Other.VExtended;
    else
      VInt64 = Other.VInt64;
  }
};

// The settings that number formatting and parsing take from the globals below; the
// forms that take a TFormatSettings let a caller format without touching the globals.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
};

// Process-wide settings. The separators are atomic so that a thread that changes them
// for one call never tears another thread's read.
extern std::atomic<char> DecimalSeparator;
extern std::atomic<char> ThousandSeparator;
extern std::string CurrencyString;
extern std::atomic<uint8_t> CurrencyFormat;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
extern std::atomic<uint8_t> NegCurrFormat;   // 0 "($1)" .. 15 "(1 $)"
extern std::atomic<uint8_t> CurrencyDecimals;
// A snapshot of the globals above.
TFormatSettings CurrentFormatSettings();

// Format with %d %u %x %e %f %g %n %m %p %s, "%%", index ("%1:s"), "-", width, ".",
// precision and "*" (taken from the arguments). Errors raise EConvertError.
std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args);
std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args, const TFormatSettings& Settings);
template <typename... Ts>
std::string Format(const std::string& Fmt, const Ts&... Args) {
  return Format(Fmt, std::vector<TVarRec>{TVarRec(Args)...});
}

// ---------------------------------------------------------------------------------
// Exceptions.

// Root of every exception the system raises. The class name is kept so that
// handlers and logs can tell the system's exception classes apart.
class Exception : public std::exception {
 public:
  explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
  // CreateFmt: the message is Format(Fmt, Args).
  Exception(const std::string& Fmt, const std::vector<TVarRec>& Args);
  template <typename T0, typename... Ts>
  Exception(const std::string& Fmt, const T0& Arg0, const Ts&... Args)
      : Exception(Fmt, std::vector<TVarRec>{TVarRec(Arg0), TVarRec(Args)...}) {}
  ~Exception() override = default;

  const std::string& Message() const { return FMessage; }
  void SetMessage(const std::string& Value) { FMessage = Value; }
  const char* what() const noexcept override { return FMessage.c_str(); }
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string FMessage;
};

// Declares an exception class with the system's name, derived from Base.
#define MM_DECLARE_EXCEPTION(Name, Base)                     \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

MM_DECLARE_EXCEPTION(EAbort, Exception);
MM_DECLARE_EXCEPTION(EHeapException, Exception);
MM_DECLARE_EXCEPTION(EOutOfMemory, EHeapException);
MM_DECLARE_EXCEPTION(EInvalidPointer, EHeapException);
MM_DECLARE_EXCEPTION(EConvertError, Exception);
MM_DECLARE_EXCEPTION(EVariantError, Exception);
MM_DECLARE_EXCEPTION(EInvalidCast, Exception);
MM_DECLARE_EXCEPTION(EExternal, Exception);
MM_DECLARE_EXCEPTION(EAccessViolation, EExternal);
MM_DECLARE_EXCEPTION(EIntError, EExternal);
MM_DECLARE_EXCEPTION(EDivByZero, EIntError);
MM_DECLARE_EXCEPTION(ERangeError, EIntError);
MM_DECLARE_EXCEPTION(EIntOverflow, EIntError);
MM_DECLARE_EXCEPTION(EMathError, EExternal);
MM_DECLARE_EXCEPTION(EInvalidOp, EMathError);
MM_DECLARE_EXCEPTION(EZeroDivide, EMathError);
MM_DECLARE_EXCEPTION(EOverflow, EMathError);
MM_DECLARE_EXCEPTION(EUnderflow, EMathError);

// An input/output error with its code.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  EInOutError(int32_t Code, const std::string& Msg) : Exception(Msg), ErrorCode(Code) {}
  const char* ClassName() const override { return "EInOutError"; }
  int32_t ErrorCode = 0;
};

// The run time's texts.
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr const char* SArgumentMissing = "No argument for format '%s'";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SIntOverflow = "Integer overflow";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SUnderflow = "Floating point underflow";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
inline constexpr const char* SAccessViolation = "Access violation at address %p. %s of address %p";
inline constexpr const char* SOperationAborted = "Operation aborted";
inline constexpr const char* SInOutError = "I/O error %d";
inline constexpr const char* SInvalidVarCast = "Invalid variant type conversion";
inline constexpr const char* SCannotCreateDir = "Unable to create directory";

// Raises the silent EAbort.
[[noreturn]] void Abort();
// Raises EOutOfMemory.
[[noreturn]] void OutOfMemoryError();

// ---------------------------------------------------------------------------------
// Numbers.

std::string IntToStr(int64_t Value);
std::string IntToStr(uint64_t Value);
template <std::integral T>
requires(!std::same_as<T, bool>) std::string IntToStr(T Value) {
  if constexpr (std::is_signed_v<T>)
    return IntToStr(static_cast<int64_t>(Value));
  else
    return IntToStr(static_cast<uint64_t>(Value));
}
// Upper-case hex of at least Digits digits; a negative value shows its two's
// complement in the width of its type (8 digits up to 32 bits, else 16).
std::string IntToHex(uint64_t Value, int32_t Digits, int32_t TypeBytes);
template <std::integral T>
requires(!std::same_as<T, bool>) std::string IntToHex(T Value, int32_t Digits) {
  using U = std::make_unsigned_t<T>;
  return IntToHex(static_cast<uint64_t>(static_cast<U>(Value)), Digits, sizeof(T) <= 4 ? 4 : 8);
}

// Decimal with optional sign and leading blanks, or hexadecimal with "$" or "0x".
int32_t StrToInt(const std::string& S);
int32_t StrToIntDef(const std::string& S, int32_t Default);
bool TryStrToInt(const std::string& S, int32_t& Value);
int64_t StrToInt64(const std::string& S);
int64_t StrToInt64Def(const std::string& S, int64_t Default);
bool TryStrToInt64(const std::string& S, int64_t& Value);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

std::string FloatToStr(long double Value);
std::string FloatToStr(long double Value, const TFormatSettings& Settings);
std::string FloatToStrF(long double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits);
std::string FloatToStrF(long double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits,
                        const TFormatSettings& Settings);
// Picture formats with "0", "#", ".", ",", "E+"/"E-", quoted literals and up to three
// sections (positive;negative;zero).
std::string FormatFloat(const std::string& Fmt, long double Value);
std::string FormatFloat(const std::string& Fmt, long double Value, const TFormatSettings& Settings);

// The decimal mark is the current DecimalSeparator; blanks around the number are allowed.
long double StrToFloat(const std::string& S);
long double StrToFloat(const std::string& S, const TFormatSettings& Settings);
long double StrToFloatDef(const std::string& S, long double Default);
bool TryStrToFloat(const std::string& S, long double& Value);
bool TryStrToFloat(const std::string& S, long double& Value, const TFormatSettings& Settings);
bool TryStrToFloat(const std::string& S, double& Value);

// Nearest integer, halves to even. Raises EInvalidOp when the value has no 64-bit result.
int64_t Round(long double X);
// Towards zero. Raises EInvalidOp when the value has no 64-bit result.
int64_t Trunc(long double X);
long double Int(long double X);
long double Frac(long double X);

// The run time's linear congruential generator. Random(Range) is in 0..Range-1 (0 for
// a range <= 0); Random() is in [0, 1).
extern std::atomic<int32_t> RandSeed;
void Randomize();
int32_t Random(int32_t Range);
double Random();

// ---------------------------------------------------------------------------------
// Strings.

std::string UpperCase(const std::string& S);  // a..z only
std::string LowerCase(const std::string& S);  // A..Z only
std::string AnsiUpperCase(const std::string& S);
std::string AnsiLowerCase(const std::string& S);
int32_t CompareStr(const std::string& S1, const std::string& S2);
int32_t CompareText(const std::string& S1, const std::string& S2);  // folds a..z only
bool SameText(const std::string& S1, const std::string& S2);
int32_t AnsiCompareStr(const std::string& S1, const std::string& S2);
int32_t AnsiCompareText(const std::string& S1, const std::string& S2);
bool AnsiSameText(const std::string& S1, const std::string& S2);
bool AnsiSameStr(const std::string& S1, const std::string& S2);
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);
// 1-based character position of SubStr in S, 0 when absent.
int32_t Pos(const std::string& SubStr, const std::string& S);
// Count characters from the 1-based character Index.
std::string Copy(const std::string& S, int32_t Index, int32_t Count);
std::string QuotedStr(const std::string& S);

enum TReplaceFlags : uint32_t { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags A, TReplaceFlags B) { return TReplaceFlags(uint32_t(A) | uint32_t(B)); }
std::string StringReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                          TReplaceFlags Flags);

// ---------------------------------------------------------------------------------
// Files and folders.

inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;
inline constexpr int32_t faAnyFile = 0x3F;

inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
inline constexpr uint32_t fmShareCompat = 0x0000;
inline constexpr uint32_t fmShareExclusive = 0x0010;
inline constexpr uint32_t fmShareDenyWrite = 0x0020;
inline constexpr uint32_t fmShareDenyRead = 0x0030;
inline constexpr uint32_t fmShareDenyNone = 0x0040;

inline constexpr int32_t INVALID_FILE_HANDLE = -1;

// File handles are the descriptors of the host; -1 is failure (GetLastError says why).
int32_t FileOpen(const std::string& FileName, uint32_t Mode);
int32_t FileCreate(const std::string& FileName);
int32_t FileRead(int32_t Handle, void* Buffer, int32_t Count);
int32_t FileWrite(int32_t Handle, const void* Buffer, int32_t Count);
// Origin 0 from the start, 1 from the current position, 2 from the end; -1 on failure.
int64_t FileSeek(int32_t Handle, int64_t Offset, int32_t Origin);
void FileClose(int32_t Handle);

bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Directory);
bool ForceDirectories(const std::string& Dir);
bool CreateDir(const std::string& Dir);
bool RemoveDir(const std::string& Dir);
bool DeleteFile(const std::string& FileName);
// Fails when NewName exists, as on the original platform.
bool RenameFile(const std::string& OldName, const std::string& NewName);
// Packed date and time of the last change in local time (seconds/2, minutes, hours,
// day, month, year - 1980 from the low bits up); -1 when the file does not exist.
int32_t FileAge(const std::string& FileName);
int32_t FileGetAttr(const std::string& FileName);                // -1 when missing
int32_t FileSetAttr(const std::string& FileName, int32_t Attr);  // 0 or an error code
bool FileIsReadOnly(const std::string& FileName);
// Whether files may be made in a folder: it exists, is not read-only, and the system
// lets this process write there.
bool DirectoryIsWritable(const std::string& Directory);

std::string ExtractFilePath(const std::string& FileName);
std::string ExtractFileDir(const std::string& FileName);
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);
std::string ExtractFileDrive(const std::string& FileName);
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
std::string ExpandFileName(const std::string& FileName);
std::string IncludeTrailingPathDelimiter(const std::string& S);
std::string IncludeTrailingBackslash(const std::string& S);
std::string ExcludeTrailingPathDelimiter(const std::string& S);
std::string ExcludeTrailingBackslash(const std::string& S);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& Dir);

struct TFindState;
struct TSearchRec {
  int32_t Time = 0;  // packed as FileAge
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  std::shared_ptr<TFindState> FindHandle;
};
// The mask in the last component of Path takes "*" and "?" and ignores case; entries
// come in name order. 0 on success, else an error code (2 no match, 3 no such folder,
// 18 no more files).
int32_t FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F);
int32_t FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// ---------------------------------------------------------------------------------
// Dates and times: days since 1899-12-30, the time as the fraction of a day. The text
// forms are fixed, not the user's locale, because stored texts are parsed back.

using TDateTime = double;
inline constexpr const char* ShortDateFormat = "yyyy-mm-dd";
inline constexpr const char* LongTimeFormat = "hh:nn:ss";

// Raises EConvertError for a date or time that does not exist.
TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day);
TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec);
bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Date);
bool TryEncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec, TDateTime& Time);
void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day);
void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
// The local date and time of the system's clock.
TDateTime Now();
// For tests: from now on Now starts at DateTime and runs on with the platform clock
// (so on virtual time when a test installed it); a negative value returns it to the
// system's clock. Date and Time follow.
void SetNowForTesting(TDateTime DateTime);
TDateTime Date();
TDateTime Time();
std::string DateToStr(TDateTime Date);          // "2024-01-31"
std::string TimeToStr(TDateTime Time);          // "12:30:05"
std::string DateTimeToStr(TDateTime DateTime);  // "2024-01-31 12:30:05"
// "hh:nn" or "hh:nn:ss"; raises EConvertError otherwise.
TDateTime StrToTime(const std::string& S);
// A date, a date and a time, or a time alone (on day 0); raises EConvertError otherwise.
TDateTime StrToDateTime(const std::string& S);
bool TryStrToDateTime(const std::string& S, TDateTime& Value);

// A key whose byte order is the order of AnsiCompareText: comparing two keys gives the
// comparison of their texts, so that long sorts make each key once.
std::string AnsiCompareTextKey(const std::string& S);
