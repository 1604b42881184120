/*
 * Converts tagged values between types and raises EVariantError where no conversion exists. A
 * constructor or factory sets the type code and the storage field that goes with it, and the
 * conversions choose the field to read by that code. AsReal is the common numeric path, including
 * text; AsInteger tries exact routes before it, and the narrower integers add range checks to
 * AsInteger. AsType dispatches to these conversions and wraps the result in a new Variant, leaving
 * the source unchanged. The free functions at the end only forward to the class.
 */
#include "rtl/Variants.h"

#include <cmath>
#include <cstdio>

namespace {

// The noreturn mark lets a switch end in this call with no return value after it.
[[noreturn]] void InvalidCast() { throw EVariantError(SInvalidVarCast); }

// TDateTime counts days from 30 December 1899; the fraction is the time of day.
std::string DateTimeText(double Value) {
  // Years 1 to 9999, as the run time's dates.
  if (!(Value >= -693593.0 && Value < 2958466.0)) InvalidCast();
  // Truncation goes toward zero and the fraction is a magnitude, so -1.25 is 29 December 1899 at
  // 06:00, not a time counted backwards.
  const double Days = std::trunc(Value);
  const double Fraction = std::fabs(Value - Days);
  // Civil date of a day count (days since 1970-01-01), proleptic Gregorian.
  int64_t Z = int64_t(Days) - 25569 + 719468;
  // A 400-year cycle has 146097 days. Years here start on 1 March, which puts the leap day last;
  // the accepted range keeps Z at 306 or more.
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  // Months count from March as 0. Value 0 gives Z 693899, Era 4, Doe 109511, Yoe 299, Doy 304 and
  // Mp 9, hence day 30, month 12, year 1899.
  const int64_t Mp = (5 * Doy + 2) / 153;
  const int64_t Day = Doy - (153 * Mp + 2) / 5 + 1;
  const int64_t Month = Mp < 10 ? Mp + 3 : Mp - 9;
  const int64_t Year = Yoe + Era * 400 + (Month <= 2 ? 1 : 0);
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%04lld-%02lld-%02lld", static_cast<long long>(Year),
                static_cast<long long>(Month), static_cast<long long>(Day));
  std::string Result = Buffer;
  const int64_t Seconds = int64_t(std::llround(Fraction * 86400.0));
  // A time that rounds to zero seconds leaves the date alone; 0.25 is 21600 seconds and adds
  // 06:00:00.
  if (Seconds > 0) {
    std::snprintf(Buffer, sizeof Buffer, " %02lld:%02lld:%02lld", static_cast<long long>(Seconds / 3600 % 24),
                  static_cast<long long>(Seconds / 60 % 60), static_cast<long long>(Seconds % 60));
    Result += Buffer;
  }
  return Result;
}

// Exact text of a currency value: up to four decimals, trailing zeros dropped.
std::string CurrencyText(int64_t Scaled) {
  const bool Negative = Scaled < 0;
  // Negating as unsigned keeps the lowest int64_t value defined, where a signed negation would
  // overflow.
  const uint64_t Magnitude = Negative ? 0 - uint64_t(Scaled) : uint64_t(Scaled);
  std::string Result = (Negative ? "-" : "") + std::to_string(Magnitude / 10000);
  std::string Decimals = std::to_string(Magnitude % 10000);
  // The padding keeps the place value: 10500 leaves 500, which becomes 0500, then 05, so the text
  // is 1, the separator and 05.
  Decimals.insert(0, 4 - Decimals.size(), '0');
  while (!Decimals.empty() && Decimals.back() == '0') Decimals.pop_back();
  if (!Decimals.empty()) Result += DecimalSeparator.load() + Decimals;
  return Result;
}

}  // namespace

Currency Currency::FromDouble(long double Value) {
  const long double Scaled = std::nearbyint(Value * 10000.0L);
  constexpr long double KLimit = 9223372036854775808.0L;
  // KLimit is 2^63, one above the largest int64_t, so it is excluded at the top while -2^63 is
  // accepted below. NaN fails both comparisons and needs its own test.
  if (std::isnan(Scaled) || Scaled < -KLimit || Scaled >= KLimit) throw EOverflow(SOverflow);
  return FromScaled(static_cast<int64_t>(Scaled));
}

Variant::Variant(int16_t Value) : FType(varSmallint) { FValue.FInteger = Value; }
Variant::Variant(int32_t Value) : FType(varInteger) { FValue.FInteger = Value; }
Variant::Variant(uint8_t Value) : FType(varByte) { FValue.FInteger = Value; }
Variant::Variant(float Value) : FType(varSingle) { FValue.FSingle = Value; }
Variant::Variant(double Value) : FType(varDouble) { FValue.FDouble = Value; }
Variant::Variant(Currency Value) : FType(varCurrency) { FValue.FCurrency = Value.Scaled(); }
Variant::Variant(bool Value) : FType(varBoolean) { FValue.FBoolean = Value; }
Variant::Variant(const std::string& Value) : FType(varString), FString(Value) {}
Variant::Variant(const char* Value) : FType(varString), FString(Value ? Value : "") {}

Variant Variant::Null() {
  Variant V;
  V.FType = varNull;
  return V;
}

Variant Variant::FromDate(TDateTime Value) {
  Variant V(Value);
  // TDateTime is a double, so the value already sits in FDouble; only the type code tells a date
  // from a number.
  V.FType = varDate;
  return V;
}

Variant Variant::FromOleStr(const std::string& Value) {
  Variant V(Value);
  V.FType = varOleStr;
  return V;
}

long double Variant::AsReal() const {
  switch (FType) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varByte: return FValue.FInteger;
    case varSingle: return FValue.FSingle;
    case varDouble:
    case varDate: return FValue.FDouble;
    case varCurrency: return Currency::FromScaled(FValue.FCurrency).ToDouble();
    case varBoolean: return FValue.FBoolean ? -1 : 0;
    case varString:
    case varOleStr: {
      long double Value;
      // Text that is neither a float nor a 64-bit integer raises. Null raises too, through the
      // default case.
      if (TryStrToFloat(FString, Value)) return Value;
      int64_t Whole;
      if (TryStrToInt64(FString, Whole)) return static_cast<long double>(Whole);
      InvalidCast();
    }
    default: InvalidCast();
  }
}

int32_t Variant::AsInteger() const {
  switch (FType) {
    case varSmallint:
    case varInteger:
    case varByte: return FValue.FInteger;
    case varBoolean: return FValue.FBoolean ? -1 : 0;
    case varString:
    case varOleStr: {
      int32_t Value;
      if (TryStrToInt(FString, Value)) return Value;
      // Text that TryStrToInt refuses still gets a second chance as a real number below, and is
      // then rounded.
      break;
    }
    default: break;
  }
  const long double Rounded = std::nearbyint(AsReal());
  // The test is negated so that NaN, which fails both comparisons, raises as well. The check must
  // precede the cast, which is undefined out of range.
  if (!(Rounded >= INT32_MIN && Rounded <= INT32_MAX)) InvalidCast();
  return static_cast<int32_t>(Rounded);
}

int16_t Variant::AsSmallint() const {
  const int32_t Value = AsInteger();
  // Rounding comes before the range check: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768
  // and raises.
  if (Value < INT16_MIN || Value > INT16_MAX) InvalidCast();
  return static_cast<int16_t>(Value);
}

uint8_t Variant::AsByte() const {
  const int32_t Value = AsInteger();
  if (Value < 0 || Value > 255) InvalidCast();
  return static_cast<uint8_t>(Value);
}

double Variant::AsDouble() const { return static_cast<double>(AsReal()); }
float Variant::AsSingle() const { return static_cast<float>(AsReal()); }

Currency Variant::AsCurrency() const {
  // The scaled integer is copied directly, with no detour through floating point.
  if (FType == varCurrency) return Currency::FromScaled(FValue.FCurrency);
  try {
    return Currency::FromDouble(AsReal());
  } catch (const EOverflow&) {
    InvalidCast();
  }
}

TDateTime Variant::AsDate() const { return static_cast<TDateTime>(AsReal()); }

bool Variant::AsBoolean() const {
  switch (FType) {
    case varBoolean: return FValue.FBoolean;
    case varString:
    case varOleStr:
      // The words are matched first because AsReal would raise on them. Other text must be
      // numeric: "0" is false, "2" is true.
      if (SameText(Trim(FString), "True")) return true;
      if (SameText(Trim(FString), "False")) return false;
      break;
    default: break;
  }
  return AsReal() != 0;
}

std::string Variant::AsString() const {
  switch (FType) {
    case varEmpty: return std::string();
    case varSmallint:
    case varInteger:
    case varByte: return IntToStr(FValue.FInteger);
    case varSingle: return FloatToStrF(FValue.FSingle, ffGeneral, 7, 0);
    case varDouble: return FloatToStr(FValue.FDouble);
    case varCurrency: return CurrencyText(FValue.FCurrency);
    case varDate: return DateTimeText(FValue.FDouble);
    case varBoolean: return FValue.FBoolean ? "True" : "False";
    case varString:
    case varOleStr: return FString;
    default: InvalidCast();
  }
}

Variant Variant::AsType(TVarType Type) const {
  // Bits above the mask are ignored. Empty and Null as targets discard the source value; a Null
  // source raises for the other targets.
  switch (Type & varTypeMask) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant(AsSmallint());
    case varInteger: return Variant(AsInteger());
    case varSingle: return Variant(AsSingle());
    case varDouble: return Variant(AsDouble());
    case varCurrency: return Variant(AsCurrency());
    case varDate: return Variant::FromDate(AsDate());
    case varOleStr: return Variant::FromOleStr(AsString());
    case varBoolean: return Variant(AsBoolean());
    case varByte: return Variant(AsByte());
    case varString: return Variant(AsString());
    default: InvalidCast();
  }
}

TVarType VarType(const Variant& V) { return V.VarType(); }
bool VarIsNull(const Variant& V) { return V.IsNull(); }
bool VarIsEmpty(const Variant& V) { return V.IsEmpty(); }
Variant VarAsType(const Variant& V, TVarType Type) { return V.AsType(Type); }
std::string VarToStr(const Variant& V) { return V.IsNull() ? std::string() : V.AsString(); }
Variant Null() { return Variant::Null(); }
Variant Unassigned() { return Variant(); }
Variant VarFromDateTime(TDateTime Value) { return Variant::FromDate(Value); }
