// Format and the conversions between floating-point numbers and text.
#include <locale.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace {

// Digits come from the C library in the "C" locale, whatever locale the process runs in.
locale_t CLocale() {
  // The locale object is made once, on the first call, and then shared by every later caller for
  // the life of the process. TCLocaleScope and TextToFloat both depend on it.
  static const locale_t Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return Locale;
}

// Switches the calling thread to the "C" locale and puts the previous one back when the scope
// ends, even if an exception leaves it. snprintf takes no locale argument, so it needs this;
// strtold_l in TextToFloat is handed the locale directly. Copying is deleted because a second
// destructor would restore the old locale twice.
class TCLocaleScope {
 public:
  TCLocaleScope() : FOld(uselocale(CLocale())) {}
  ~TCLocaleScope() { uselocale(FOld); }
  TCLocaleScope(const TCLocaleScope&) = delete;
  TCLocaleScope& operator=(const TCLocaleScope&) = delete;

 private:
  locale_t FOld;
};

constexpr int32_t KMaxDigits = 18;  // significant digits kept of an extended value
// Passed as Decimals when only Precision should limit the digits. The smallest extended values
// have exponents near -4950, so Exponent + 9999 still exceeds 18 and never becomes the smaller
// limit.
constexpr int32_t KNoDecimalLimit = 9999;

// A value as decimal digits: 0.Digits x 10^Exponent, without trailing zeros.
struct TFloatRec {
  // Position of the decimal point relative to the start of Digits: 123.45 is "12345" with Exponent
  // 3, and 0.00123 is "123" with Exponent -2. Zero has Exponent 0.
  int32_t Exponent = 0;
  bool Negative = false;
  bool NaN = false;
  bool Infinite = false;
  std::string Digits;  // empty for zero
};

// The value's 18 significant digits, then rounded half away from zero to at most
// Precision significant digits and at most Decimals digits after the point.
TFloatRec FloatToDecimal(long double Value, int32_t Precision, int32_t Decimals) {
  TFloatRec Rec;
  if (std::isnan(Value)) {
    Rec.NaN = true;
    return Rec;
  }
  Rec.Negative = std::signbit(Value);
  if (std::isinf(Value)) {
    Rec.Infinite = true;
    return Rec;
  }
  // Negative zero loses its sign here, so it never prints a minus.
  if (Value == 0) {
    Rec.Negative = false;
    return Rec;
  }
  char Buffer[64];
  {
    TCLocaleScope Scope;
    std::snprintf(Buffer, sizeof Buffer, "%.*Le", KMaxDigits - 1, std::fabs(Value));
  }
  // Collects the digits and skips the point. 1234.5 prints as 1.23450000000000000e+03, which gives
  // "123450000000000000" and Exp10 3. Exponent then becomes 4, because TFloatRec puts the point
  // before the first digit rather than after it.
  std::string Digits;
  const char* P = Buffer;
  for (; *P && *P != 'e'; ++P)
    if (*P >= '0' && *P <= '9') Digits += *P;
  const int32_t Exp10 = *P == 'e' ? std::atoi(P + 1) : 0;
  Rec.Exponent = Exp10 + 1;

  // Keep is the number of leading digits that survive, the tighter of the two limits. For 2.5 with
  // no decimals Exponent is 1, so Keep is 1; the digit after it is '5' and the result is "3". The
  // sum is done in 64 bits so that a large Decimals cannot overflow it.
  int64_t Keep = std::min<int64_t>(Precision, int64_t(Rec.Exponent) + Decimals);
  if (Keep < int64_t(Digits.size())) {
    // A negative Keep means the value lies at least one whole place below the last one shown, so
    // it cannot round up: 0.004 with one decimal has Exponent -2 and Keep -1. Keep 0 still needs
    // the test below, as 0.06 with one decimal must become 0.1.
    if (Keep < 0) {
      Digits.clear();
    } else {
      const bool Up = Digits[size_t(Keep)] >= '5';
      Digits.resize(size_t(Keep));
      if (Up) {
        int64_t I = Keep - 1;
        while (I >= 0 && Digits[size_t(I)] == '9') Digits[size_t(I--)] = '0';
        if (I >= 0) {
          ++Digits[size_t(I)];
        } else {
          // The carry ran through every kept digit. 9.96 with one decimal keeps "99", turns it
          // into "00", then into "10", and Exponent rises from 1 to 2, giving 10. With Keep 0 the
          // inserted digit is popped again, so the "1" has to be put back.
          Digits.insert(Digits.begin(), '1');
          Digits.pop_back();
          if (Digits.empty()) Digits = "1";
          ++Rec.Exponent;
        }
      }
    }
  }
  while (!Digits.empty() && Digits.back() == '0') Digits.pop_back();
  // A value that rounded away becomes plain zero. Dropping the sign keeps -0.001 with two decimals
  // from showing as "-0.00".
  if (Digits.empty()) {
    Rec.Exponent = 0;
    Rec.Negative = false;
  }
  Rec.Digits = Digits;
  return Rec;
}

// Used before any layout is applied, so these texts carry no separators, padding or currency
// string. NaN shows no sign.
std::string SpecialText(const TFloatRec& Rec) {
  if (Rec.NaN) return "NAN";
  return Rec.Negative ? "-INF" : "INF";
}

// MinDigits only pads and never cuts: exponent 5 with MinDigits 3 and PlusSign gives "E+005", and
// -12 gives "E-012". Without PlusSign a positive exponent has no sign at all.
std::string ExponentText(int32_t Exponent, int32_t MinDigits, bool PlusSign) {
  std::string Result = "E";
  if (Exponent < 0)
    Result += '-';
  else if (PlusSign)
    Result += '+';
  std::string Number = std::to_string(std::abs(Exponent));
  if (int32_t(Number.size()) < MinDigits) Number.insert(0, size_t(MinDigits) - Number.size(), '0');
  return Result + Number;
}

// Reads '0' on both sides of the stored digits, which makes up for the stripped trailing zeros and
// for the zeros between the point and the first digit. Callers can therefore index by decimal
// place without checking the length.
char DigitAt(const TFloatRec& Rec, int64_t Index) {
  return Index >= 0 && Index < int64_t(Rec.Digits.size()) ? Rec.Digits[size_t(Index)] : '0';
}

// The shortest of the layouts: trailing zeros are already gone from Rec, so none are shown after
// the point. Digits here is the minimum length of the exponent, not a number of decimals.
std::string FormatGeneral(long double Value, int32_t Precision, int32_t Digits, const TFormatSettings& S) {
  const TFloatRec Rec = FloatToDecimal(Value, Precision, KNoDecimalLimit);
  if (Rec.NaN || Rec.Infinite) return SpecialText(Rec);
  if (Rec.Digits.empty()) return "0";
  std::string Result = Rec.Negative ? "-" : "";
  const int32_t E = Rec.Exponent;
  const int32_t Count = int32_t(Rec.Digits.size());
  // Plain notation is kept while Exponent lies between -4 and Precision. 0.00001234 has Exponent
  // -4 and stays as it is; 0.000001 has -5 and becomes "1E-6". With Precision 15, 1e14 is written
  // out in full while 1e15 has Exponent 16 and becomes "1E15".
  if (E > Precision || E < -4) {
    Result += Rec.Digits[0];
    if (Count > 1) {
      Result += S.DecimalSeparator;
      Result.append(Rec.Digits, 1);
    }
    return Result + ExponentText(E - 1, Digits, false);
  }
  if (E <= 0) {
    Result += '0';
    Result += S.DecimalSeparator;
    Result.append(size_t(-E), '0');
    return Result + Rec.Digits;
  }
  // DigitAt restores stripped zeros: 1200 is held as "12" with Exponent 4.
  for (int32_t I = 0; I < E; ++I) Result += DigitAt(Rec, I);
  if (Count > E) {
    Result += S.DecimalSeparator;
    Result.append(Rec.Digits, size_t(E));
  }
  return Result;
}

std::string FormatExponent(long double Value, int32_t Precision, int32_t Digits, const TFormatSettings& S) {
  const TFloatRec Rec = FloatToDecimal(Value, Precision, KNoDecimalLimit);
  if (Rec.NaN || Rec.Infinite) return SpecialText(Rec);
  std::string Result = Rec.Negative ? "-" : "";
  Result += DigitAt(Rec, 0);
  if (Precision > 1) {
    Result += S.DecimalSeparator;
    for (int32_t I = 1; I < Precision; ++I) Result += DigitAt(Rec, I);
  }
  // Zero has Exponent 0, which would otherwise print as an exponent of -1.
  return Result + ExponentText(Rec.Digits.empty() ? 0 : Rec.Exponent - 1, Digits, true);
}

// The unsigned fixed-point text of Rec, with or without thousand separators.
std::string FixedDigits(const TFloatRec& Rec, int32_t Decimals, bool Thousands, const TFormatSettings& S) {
  std::string Int;
  if (Rec.Exponent <= 0) {
    Int = "0";
  } else {
    for (int32_t I = 0; I < Rec.Exponent; ++I) {
      if (Thousands && I > 0 && (Rec.Exponent - I) % 3 == 0) Int += S.ThousandSeparator;
      Int += DigitAt(Rec, I);
    }
  }
  if (Decimals > 0) {
    Int += S.DecimalSeparator;
    // For 0.05 Exponent is -1, so the first decimal reads index -1 and gets '0', and the second
    // reads index 0 and gets '5'.
    for (int32_t I = 0; I < Decimals; ++I) Int += DigitAt(Rec, int64_t(Rec.Exponent) + I);
  }
  return Int;
}

// Number must come without a sign, since the chosen pattern places the minus or the parentheses.
// With "$" and 1.10, negative format 0 gives "($1.10)" and format 8 gives "-1.10 $". Values
// outside the listed cases fall back to the default pattern.
std::string CurrencyText(const std::string& Number, bool Negative, const TFormatSettings& S) {
  const std::string& C = S.CurrencyString;
  if (!Negative) {
    switch (S.CurrencyFormat) {
      case 1: return Number + C;
      case 2: return C + " " + Number;
      case 3: return Number + " " + C;
      default: return C + Number;
    }
  }
  switch (S.NegCurrFormat) {
    case 1: return "-" + C + Number;
    case 2: return C + "-" + Number;
    case 3: return C + Number + "-";
    case 4: return "(" + Number + C + ")";
    case 5: return "-" + Number + C;
    case 6: return Number + "-" + C;
    case 7: return Number + C + "-";
    case 8: return "-" + Number + " " + C;
    case 9: return "-" + C + " " + Number;
    case 10: return Number + " " + C + "-";
    case 11: return C + " " + Number + "-";
    case 12: return C + " -" + Number;
    case 13: return Number + "- " + C;
    case 14: return "(" + C + " " + Number + ")";
    case 15: return "(" + Number + " " + C + ")";
    default: return "(" + C + Number + ")";
  }
}

std::string FloatToText(long double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits,
                        const TFormatSettings& S) {
  // The clamp keeps at least one significant digit and no more than FloatToDecimal produces. The
  // meaning of Digits depends on Fmt: exponent length for the first two formats, decimals for the
  // other three.
  Precision = std::clamp(Precision, 1, KMaxDigits);
  switch (Fmt) {
    case ffGeneral: return FormatGeneral(Value, Precision, std::clamp(Digits, 0, 4), S);
    case ffExponent: return FormatExponent(Value, Precision, std::clamp(Digits, 0, 4), S);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      Digits = std::clamp(Digits, 0, KMaxDigits);
      const TFloatRec Rec = FloatToDecimal(Value, Precision, Digits);
      if (Rec.NaN || Rec.Infinite) return SpecialText(Rec);
      // Too many integer digits for the precision: the general form shows them.
      if (Rec.Exponent > Precision) return FormatGeneral(Value, Precision, 0, S);
      const std::string Number = FixedDigits(Rec, Digits, Fmt != ffFixed, S);
      // CurrencyText gets the sign separately because its place depends on the settings.
      if (Fmt == ffCurrency) return CurrencyText(Number, Rec.Negative, S);
      return Rec.Negative ? "-" + Number : Number;
    }
  }
  // Reached only when Fmt holds a value outside the cases above.
  return std::string();
}

// ----- Format -----

class TFormatter {
 public:
  // Only references are stored, so the format, the arguments and the settings must outlive the
  // formatter. Format meets this by using a temporary within one expression.
  TFormatter(const std::string& Fmt, const std::vector<TVarRec>& Args, const TFormatSettings& S)
      : FFmt(Fmt), FArgs(Args), FSettings(S) {}

  // Copies literal text up to each '%', steps past it and lets Specifier consume the rest.
  // Specifier leaves FPos on the first character after the conversion, where the next search
  // begins.
  std::string Run() {
    const size_t N = FFmt.size();
    while (FPos < N) {
      const size_t Next = FFmt.find('%', FPos);
      if (Next == std::string::npos) {
        FOut.append(FFmt, FPos);
        break;
      }
      FOut.append(FFmt, FPos, Next - FPos);
      FPos = Next + 1;
      Specifier();
    }
    return FOut;
  }

 private:
  const std::string& FFmt;
  const std::vector<TVarRec>& FArgs;
  const TFormatSettings& FSettings;
  std::string FOut;
  size_t FPos = 0;
  // Index of the next argument to take. Values and "*" numbers both advance it, and an explicit
  // "n:" index moves it.
  size_t FArgIndex = 0;

  [[noreturn]] void Invalid() { throw EConvertError(SInvalidFormat, FFmt); }

  // Each call consumes an argument, so "%*.*f" takes the width, the precision and the value, in
  // that order.
  const TVarRec& NextArg() {
    if (FArgIndex >= FArgs.size()) throw EConvertError(SArgumentMissing, FFmt);
    return FArgs[FArgIndex++];
  }

  // A number or "*" at the current position; false when there is neither.
  bool ReadNumber(int64_t& Value) {
    if (FPos < FFmt.size() && FFmt[FPos] == '*') {
      ++FPos;
      const TVarRec& Arg = NextArg();
      // A "*" accepts only a vtInteger argument; the 64-bit kinds are refused. The number may be
      // negative: a negative width adds no padding, and a negative precision acts as if none had
      // been given.
      if (Arg.Kind != TVarRec::vtInteger) Invalid();
      Value = Arg.VInt64;
      return true;
    }
    if (FPos >= FFmt.size() || FFmt[FPos] < '0' || FFmt[FPos] > '9') return false;
    Value = 0;
    while (FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9') {
      // Once Value reaches 100000000 further digits are read but ignored. The result stays at or
      // below 999999999 and a long run of digits cannot overflow it.
      if (Value < 100000000) Value = Value * 10 + (FFmt[FPos] - '0');
      ++FPos;
    }
    return true;
  }

  void Specifier() {
    // "%%" is handled before anything else and takes no argument.
    if (FPos < FFmt.size() && FFmt[FPos] == '%') {
      FOut += '%';
      ++FPos;
      return;
    }
    int64_t Number = 0;
    bool Have = ReadNumber(Number);
    // A number is an argument index only when a colon follows; otherwise it is already the width.
    // Indexes start at 0 and later specifiers continue from there, so "%1:d %d" takes arguments 1
    // and 2. Have is cleared so that a "-" and a width can still follow.
    if (Have && FPos < FFmt.size() && FFmt[FPos] == ':') {
      FArgIndex = size_t(std::max<int64_t>(Number, 0));
      ++FPos;
      Have = false;
    }
    bool Left = false;
    if (!Have && FPos < FFmt.size() && FFmt[FPos] == '-') {
      Left = true;
      ++FPos;
    }
    if (!Have) Have = ReadNumber(Number);
    const int64_t Width = Have ? Number : -1;
    int64_t Prec = -1;
    if (FPos < FFmt.size() && FFmt[FPos] == '.') {
      ++FPos;
      // A point with no number means precision 0, not the default, so "%.f" shows no decimals.
      if (!ReadNumber(Prec)) Prec = 0;
    }
    if (FPos >= FFmt.size()) Invalid();
    const char Type = static_cast<char>(std::toupper(static_cast<unsigned char>(FFmt[FPos++])));
    // The value is fetched last, after any "*" width and precision have taken their arguments.
    const TVarRec& Arg = NextArg();
    std::string Text = Convert(Type, Arg, Prec);
    // Padding is measured with Utf8Length rather than in bytes, matching the way the 'S' case cuts
    // its text.
    const int64_t Length = Utf8Length(Text);
    if (Width > Length) {
      if (Left)
        Text.append(size_t(Width - Length), ' ');
      else
        Text.insert(0, size_t(Width - Length), ' ');
    }
    FOut += Text;
  }

  // The argument's kind must suit the letter and nothing is converted between families: an integer
  // given to %f, or a float given to %d, raises the invalid format error. Width is not handled
  // here; Specifier applies it to the returned text.
  std::string Convert(char Type, const TVarRec& Arg, int64_t Prec) {
    const bool IsInt = Arg.Kind == TVarRec::vtInteger || Arg.Kind == TVarRec::vtInt64 || Arg.Kind == TVarRec::vtUInt64;
    switch (Type) {
      case 'D':
      case 'U': {
        if (!IsInt) Invalid();
        bool Negative = false;
        uint64_t Magnitude;
        if (Arg.Kind == TVarRec::vtUInt64) {
          Magnitude = Arg.VUInt64;
        } else if (Type == 'U') {
          // A vtInteger is narrowed to 32 bits before widening, so that -1 shows as 4294967295 and
          // not as the 64-bit 18446744073709551615. The 'X' case does the same.
          Magnitude = Arg.Kind == TVarRec::vtInteger ? uint64_t(uint32_t(Arg.VInt64)) : uint64_t(Arg.VInt64);
        } else {
          Negative = Arg.VInt64 < 0;
          // Subtracting in unsigned arithmetic gives the right magnitude even for the smallest
          // int64_t, whose negation would overflow as a signed value.
          Magnitude = Negative ? 0 - uint64_t(Arg.VInt64) : uint64_t(Arg.VInt64);
        }
        std::string Digits = std::to_string(Magnitude);
        // Precision is the minimum number of digits and does not count the sign: "%.5d" of -42
        // gives "-00042".
        if (Prec > int64_t(Digits.size())) Digits.insert(0, size_t(Prec) - Digits.size(), '0');
        return Negative ? "-" + Digits : Digits;
      }
      case 'X': {
        if (!IsInt) Invalid();
        const bool Narrow = Arg.Kind == TVarRec::vtInteger;
        const uint64_t Value = Arg.Kind == TVarRec::vtUInt64 ? Arg.VUInt64
                               : Narrow                      ? uint64_t(uint32_t(Arg.VInt64))
                                                             : uint64_t(Arg.VInt64);
        return IntToHex(Value, int32_t(std::min<int64_t>(std::max<int64_t>(Prec, 0), 64)), Narrow ? 4 : 8);
      }
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M': {
        if (Arg.Kind != TVarRec::vtExtended) Invalid();
        const long double Value = Arg.VExtended;
        // Precision means significant digits for E and G, 15 by default. For F, N and M it means
        // decimals, 2 by default or CurrencyDecimals for M, and all 18 significant digits are
        // allowed. Each value is capped before the cast, so a large 64-bit precision is not
        // truncated to int32_t.
        switch (Type) {
          case 'E':
            return FloatToText(Value, ffExponent, Prec < 0 ? 15 : int32_t(std::min<int64_t>(Prec, KMaxDigits)), 3,
                               FSettings);
          case 'G':
            return FloatToText(Value, ffGeneral, Prec < 0 ? 15 : int32_t(std::min<int64_t>(Prec, KMaxDigits)), 3,
                               FSettings);
          case 'F':
            return FloatToText(Value, ffFixed, KMaxDigits, Prec < 0 ? 2 : int32_t(std::min<int64_t>(Prec, KMaxDigits)),
                               FSettings);
          case 'N':
            return FloatToText(Value, ffNumber, KMaxDigits, Prec < 0 ? 2 : int32_t(std::min<int64_t>(Prec, KMaxDigits)),
                               FSettings);
          default:
            return FloatToText(Value, ffCurrency, KMaxDigits,
                               Prec < 0 ? FSettings.CurrencyDecimals : int32_t(std::min<int64_t>(Prec, KMaxDigits)),
                               FSettings);
        }
      }
      case 'P': {
        if (Arg.Kind != TVarRec::vtPointer) Invalid();
        // Two hexadecimal digits for each byte of a pointer, so 16 on a 64-bit platform.
        return IntToHex(uint64_t(reinterpret_cast<uintptr_t>(Arg.VPointer)), int32_t(sizeof(void*) * 2),
                        int32_t(sizeof(void*)));
      }
      case 'S': {
        std::string Text;
        if (Arg.Kind == TVarRec::vtString)
          Text = Arg.VString;
        else if (Arg.Kind == TVarRec::vtChar)
          Text = std::string(1, Arg.VChar);
        else
          Invalid();
        // For strings precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (Prec >= 0 && Prec < Utf8Length(Text)) Text = Utf8Copy(Text, 1, int32_t(Prec));
        return Text;
      }
      default: Invalid();
    }
  }
};

// Only the space counts as blank; a tab or a line break makes TextToFloat fail.
bool IsBlank(char C) { return C == ' '; }

// The run time's text-to-float rule: optional blanks, sign, digits with at most one
// decimal mark (the settings' one), an optional exponent, optional blanks.
bool TextToFloat(const std::string& S, long double& Value, const TFormatSettings& Settings) {
  size_t I = 0;
  const size_t N = S.size();
  while (I < N && IsBlank(S[I])) ++I;
  // A copy holding nothing but a sign, digits, '.' and an exponent. It turns the settings' decimal
  // mark into the one the "C" locale expects, and keeps out forms that strtold would accept, such
  // as "inf", "nan" and hexadecimal. Thousand separators are not skipped, so they make the text
  // fail.
  std::string Plain;
  if (I < N && (S[I] == '+' || S[I] == '-')) Plain += S[I++];
  bool AnyDigit = false;
  while (I < N && std::isdigit(static_cast<unsigned char>(S[I]))) {
    Plain += S[I++];
    AnyDigit = true;
  }
  if (I < N && S[I] == Settings.DecimalSeparator) {
    ++I;
    Plain += '.';
    while (I < N && std::isdigit(static_cast<unsigned char>(S[I]))) {
      Plain += S[I++];
      AnyDigit = true;
    }
  }
  // Digits on one side of the mark are enough: "5." and ".5" pass when the mark is '.', while a
  // lone sign or mark fails.
  if (!AnyDigit) return false;
  if (I < N && (S[I] == 'e' || S[I] == 'E')) {
    ++I;
    Plain += 'e';
    if (I < N && (S[I] == '+' || S[I] == '-')) Plain += S[I++];
    bool ExpDigit = false;
    while (I < N && std::isdigit(static_cast<unsigned char>(S[I]))) {
      Plain += S[I++];
      ExpDigit = true;
    }
    if (!ExpDigit) return false;
  }
  while (I < N && IsBlank(S[I])) ++I;
  if (I != N) return false;
  // strtold_l sets errno on a range error but does not clear it on success, so an old ERANGE has
  // to be removed first.
  errno = 0;
  long double Result = strtold_l(Plain.c_str(), nullptr, CLocale());
  // ERANGE also reports results too small to represent; those are accepted with whatever strtold_l
  // returned, and only overflow fails. Value is written after every check, so on failure it keeps
  // its old content.
  if (errno == ERANGE && std::isinf(Result)) return false;
  Value = Result;
  return true;
}

// ----- FormatFloat -----

struct TPicture {
  std::string Text;          // the section
  int32_t IntPlaces = 0;     // digit places before the point
  int32_t IntZeros = 0;      // places from the first "0" before the point to the point
  int32_t FracPlaces = 0;    // digit places after the point
  int32_t FracRequired = 0;  // places up to the last "0" after the point
  bool HasPoint = false;
  bool Thousands = false;
  bool Scientific = false;
  // Count of zeros after "E+" or "E-", the minimum length of the exponent.
  int32_t ExpDigits = 0;
};

// Returns at least one section, even for empty text, so Sections[0] always exists. A ';' inside
// quotes does not split. The quotes stay in the text because ParsePicture and ApplyPicture
// interpret them again.
std::vector<std::string> SplitSections(const std::string& Fmt) {
  std::vector<std::string> Sections(1);
  char Quote = 0;
  for (char C : Fmt) {
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == ';') {
      Sections.emplace_back();
      continue;
    }
    Sections.back() += C;
  }
  return Sections;
}

// Measures a section before any output, since ApplyPicture needs the totals to place the first
// digit. "#,##0.0#" gives IntPlaces 4, IntZeros 1, FracPlaces 2, FracRequired 1 and Thousands set.
TPicture ParsePicture(const std::string& Section) {
  TPicture P;
  P.Text = Section;
  char Quote = 0;
  bool SeenZero = false;
  for (size_t I = 0; I < Section.size(); ++I) {
    const char C = Section[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
      continue;
    }
    // The zeros after the exponent mark belong to ExpDigits and must not be counted as digit
    // places too.
    if (P.Scientific) continue;
    switch (C) {
      case '"':
      case '\'': Quote = C; break;
      case '0':
      case '#':
        if (P.HasPoint) {
          ++P.FracPlaces;
          if (C == '0') P.FracRequired = P.FracPlaces;
        } else {
          ++P.IntPlaces;
          if (C == '0') SeenZero = true;
          // Every place from the first '0' on is required, even a '#': "0##" has IntZeros 3.
          if (SeenZero) ++P.IntZeros;
        }
        break;
      case '.': P.HasPoint = true; break;
      case ',':
        if (!P.HasPoint) P.Thousands = true;
        break;
      case 'E':
      case 'e':
        // Without a sign after it, the letter is ordinary text, which ApplyPicture copies out.
        if (I + 1 < Section.size() && (Section[I + 1] == '+' || Section[I + 1] == '-')) {
          P.Scientific = true;
          for (size_t J = I + 2; J < Section.size() && Section[J] == '0'; ++J) ++P.ExpDigits;
        }
        break;
      default: break;
    }
  }
  return P;
}

// Works in two steps: it first rounds the number into IntDigits and FracDigits, then walks the
// section and drops those digits into its places. Magnitude must not be negative, because the sign
// is left to FormatFloat.
std::string ApplyPicture(const TPicture& P, long double Magnitude, const TFormatSettings& S) {
  // The digits to place: integer digits (at least the required zeros) and fraction digits.
  std::string IntDigits, FracDigits;
  int32_t Exponent = 0;
  if (P.Scientific) {
    // The integer places decide how many digits stand before the point, and the exponent makes up
    // for it. 12345 gives "1.23E+04" with "0.00E+00" but "12.3E+3" with "00.0E+0".
    const int32_t Places = std::max(P.IntPlaces, 1);
    const TFloatRec Rec = FloatToDecimal(Magnitude, std::min(Places + P.FracPlaces, KMaxDigits), KNoDecimalLimit);
    if (!Rec.Digits.empty()) Exponent = Rec.Exponent - Places;
    for (int32_t I = 0; I < Places; ++I) IntDigits += DigitAt(Rec, I);
    for (int32_t I = 0; I < P.FracPlaces; ++I) FracDigits += DigitAt(Rec, Places + I);
    while (!IntDigits.empty() && IntDigits[0] == '0' && int32_t(IntDigits.size()) > P.IntZeros) IntDigits.erase(0, 1);
  } else {
    const TFloatRec Rec = FloatToDecimal(Magnitude, KMaxDigits, P.FracPlaces);
    // A value below 1 yields no integer digits here. The zeros required by the picture are added
    // afterwards, so 0.5 shows as ".5" with "#.##" and as "0.5" with "0.##".
    for (int32_t I = 0; I < Rec.Exponent; ++I) IntDigits += DigitAt(Rec, I);
    for (int32_t I = 0; I < P.FracPlaces; ++I) FracDigits += DigitAt(Rec, int64_t(Rec.Exponent) + I);
    if (int32_t(IntDigits.size()) < P.IntZeros) IntDigits.insert(0, size_t(P.IntZeros) - IntDigits.size(), '0');
  }
  // Trailing zeros are dropped only down to the last required place: 1.5 with "0.00##" has the
  // digits "5000" and shows two of them, "1.50".
  int32_t FracShown = int32_t(FracDigits.size());
  while (FracShown > P.FracRequired && FracDigits[size_t(FracShown) - 1] == '0') --FracShown;

  std::string Result;
  const int32_t IntCount = int32_t(IntDigits.size());
  int32_t IntPlace = 0, FracPlace = 0;
  bool AfterPoint = false;
  char Quote = 0;
  // Puts the separator after a digit when a multiple of three integer digits remains. It counts
  // real digits, not places, so the position of the comma in the picture does not matter.
  auto EmitInt = [&](int32_t Index) {
    Result += IntDigits[size_t(Index)];
    const int32_t Remaining = IntCount - Index - 1;
    if (P.Thousands && Remaining > 0 && Remaining % 3 == 0) Result += S.ThousandSeparator;
  };
  for (size_t I = 0; I < P.Text.size(); ++I) {
    const char C = P.Text[I];
    if (Quote) {
      if (C == Quote)
        Quote = 0;
      else
        Result += C;
      continue;
    }
    switch (C) {
      case '"':
      case '\'': Quote = C; break;
      case '0':
      case '#':
        if (AfterPoint) {
          if (FracPlace < FracShown) Result += FracDigits[size_t(FracPlace)];
          ++FracPlace;
        } else {
          // The first place takes every digit beyond the places; then one digit a place.
          const int32_t Index = IntCount - (P.IntPlaces - IntPlace);
          if (IntPlace == 0)
            for (int32_t J = 0; J < Index; ++J) EmitInt(J);
          // Index is negative while the picture has more places than the number has digits, and
          // such places print nothing. With "#,##0", 12 has Index -2 and -1 for the first two
          // places; 1234567 starts at Index 3, after digits 0 to 2 have gone out.
          if (Index >= 0) EmitInt(Index);
          ++IntPlace;
        }
        break;
      case '.':
        if (!AfterPoint) {
          // A picture such as ".00" has no integer place to carry the digits, so they are written
          // before the point: 12.5 gives "12.50".
          if (IntPlace == 0)
            for (int32_t J = 0; J < IntCount; ++J) EmitInt(J);
          AfterPoint = true;
          // The mark appears only when a fraction digit follows, so 3 with "0.##" is "3".
          if (FracShown > 0) Result += S.DecimalSeparator;
        }
        break;
      case ',': break;
      case 'E':
      case 'e':
        if (P.Scientific && I + 1 < P.Text.size() && (P.Text[I + 1] == '+' || P.Text[I + 1] == '-')) {
          const bool Plus = P.Text[I + 1] == '+';
          // "E+" shows the sign of a positive exponent, "E-" only that of a negative one: 10000
          // with "0E-0" gives "1E4".
          Result += C;
          if (Exponent < 0)
            Result += '-';
          else if (Plus)
            Result += '+';
          std::string Number = std::to_string(std::abs(Exponent));
          if (int32_t(Number.size()) < P.ExpDigits) Number.insert(0, size_t(P.ExpDigits) - Number.size(), '0');
          Result += Number;
          // Skips the sign and the counted zeros, which would otherwise be taken as digit places.
          I += 1 + size_t(P.ExpDigits);
          break;
        }
        Result += C;
        break;
      default: Result += C; break;
    }
  }
  return Result;
}

// True when the magnitude shows as zero in the picture.
bool RoundsToZero(const TPicture& P, long double Magnitude) {
  // Scientific form shows a nonzero value at any size. The fixed case rounds with the same
  // arguments as ApplyPicture, so the answer agrees with what would be printed.
  if (P.Scientific) return Magnitude == 0;
  return FloatToDecimal(Magnitude, KMaxDigits, P.FracPlaces).Digits.empty();
}

}  // namespace

std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args, const TFormatSettings& Settings) {
  return TFormatter(Fmt, Args, Settings).Run();
}

std::string Format(const std::string& Fmt, const std::vector<TVarRec>& Args) {
  return Format(Fmt, Args, CurrentFormatSettings());
}

std::string FloatToStr(long double Value) { return FloatToStr(Value, CurrentFormatSettings()); }

std::string FloatToStr(long double Value, const TFormatSettings& Settings) {
  // Fifteen significant digits hide the binary error of common fractions, so 0.1 shows as "0.1".
  // The 0 leaves the exponent without padding.
  return FloatToText(Value, ffGeneral, 15, 0, Settings);
}

std::string FloatToStrF(long double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits) {
  return FloatToText(Value, Fmt, Precision, Digits, CurrentFormatSettings());
}

std::string FloatToStrF(long double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits,
                        const TFormatSettings& Settings) {
  return FloatToText(Value, Fmt, Precision, Digits, Settings);
}

std::string FormatFloat(const std::string& Fmt, long double Value) {
  return FormatFloat(Fmt, Value, CurrentFormatSettings());
}

std::string FormatFloat(const std::string& Fmt, long double Value, const TFormatSettings& Settings) {
  // Pictures cannot show these values: FloatToDecimal returns them without digits, so ApplyPicture
  // would print them as zero.
  if (std::isnan(Value) || std::isinf(Value)) return FloatToText(Value, ffGeneral, 15, 0, Settings);
  if (Fmt.empty()) return FloatToText(Value, ffGeneral, 15, 0, Settings);
  const std::vector<std::string> Sections = SplitSections(Fmt);
  const long double Magnitude = std::fabs(Value);
  const TPicture Positive = ParsePicture(Sections[0]);
  // The third section is chosen by how the value rounds in the first one, not only for an exact
  // zero: with "0.00;-0.00;zero", both 0.001 and -0.001 give "zero". An empty section counts as
  // absent.
  if (Sections.size() > 2 && !Sections[2].empty() && RoundsToZero(Positive, Magnitude))
    return ApplyPicture(ParsePicture(Sections[2]), 0, Settings);
  if (Value < 0) {
    // A negative section supplies its own sign, so only the magnitude goes in: -1.5 with
    // "0.00;(0.00)" gives "(1.50)".
    if (Sections.size() > 1 && !Sections[1].empty())
      return ApplyPicture(ParsePicture(Sections[1]), Magnitude, Settings);
    // Avoids a minus before a number that shows as zero: -0.001 with "0.00" gives "0.00".
    if (RoundsToZero(Positive, Magnitude)) return ApplyPicture(Positive, 0, Settings);
    return "-" + ApplyPicture(Positive, Magnitude, Settings);
  }
  return ApplyPicture(Positive, Magnitude, Settings);
}

long double StrToFloat(const std::string& S) { return StrToFloat(S, CurrentFormatSettings()); }

long double StrToFloat(const std::string& S, const TFormatSettings& Settings) {
  long double Value;
  // The only one of these conversions that throws; the error carries the rejected text.
  if (!TextToFloat(S, Value, Settings)) throw EConvertError(SInvalidFloat, S);
  return Value;
}

// Default is returned for every failure of TextToFloat, overflow as well as bad syntax.
long double StrToFloatDef(const std::string& S, long double Default) {
  long double Value;
  return TextToFloat(S, Value, CurrentFormatSettings()) ? Value : Default;
}

bool TryStrToFloat(const std::string& S, long double& Value) { return TextToFloat(S, Value, CurrentFormatSettings()); }

bool TryStrToFloat(const std::string& S, long double& Value, const TFormatSettings& Settings) {
  return TextToFloat(S, Value, Settings);
}

bool TryStrToFloat(const std::string& S, double& Value) {
  // Parsed into a local long double first, so the caller's Value is left untouched when the text
  // is rejected.
  long double Wide;
  if (!TextToFloat(S, Wide, CurrentFormatSettings())) return false;
  Value = static_cast<double>(Wide);
  return true;
}
