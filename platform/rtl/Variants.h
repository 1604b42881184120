#pragma once
// Variant: a tagged value with the run time's type codes and conversions. Conversions
// follow the run time: Empty converts to 0, "" and false; Null converts to nothing and
// raises EVariantError; a failed conversion raises EVariantError.
#include <cstdint>
#include <string>

#include "rtl/SysUtils.h"

using TVarType = uint16_t;
using TDateTime = double;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;

// Fixed point with four decimals, kept as its scaled 64-bit integer.
class Currency {
 public:
  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t Scaled) {
    Currency C;
    C.FScaled = Scaled;
    return C;
  }
  // Rounds to four decimals, halves to even; EOverflow when out of range.
  static Currency FromDouble(long double Value);
  constexpr int64_t Scaled() const { return FScaled; }
  long double ToDouble() const { return static_cast<long double>(FScaled) / 10000.0L; }
  friend constexpr bool operator==(Currency A, Currency B) { return A.FScaled == B.FScaled; }

 private:
  int64_t FScaled = 0;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int16_t Value);
  Variant(int32_t Value);
  Variant(uint8_t Value);
  Variant(float Value);
  Variant(double Value);
  Variant(Currency Value);
  Variant(bool Value);
  Variant(const std::string& Value);
  Variant(const char* Value);

  static Variant Null();
  static Variant FromDate(TDateTime Value);
  static Variant FromOleStr(const std::string& Value);

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }

  int32_t AsInteger() const;   // floats round halves to even; True is -1
  int16_t AsSmallint() const;  // raises when out of range
  uint8_t AsByte() const;      // raises when out of range
  double AsDouble() const;
  float AsSingle() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  bool AsBoolean() const;
  std::string AsString() const;

  // A copy converted to the given type (the types listed above).
  Variant AsType(TVarType Type) const;

 private:
  TVarType FType = varEmpty;
  union {
    int32_t FInteger;
    float FSingle;
    double FDouble;
    int64_t FCurrency;
    bool FBoolean;
  } FValue{};
  std::string FString;

  long double AsReal() const;  // any numeric, string or Boolean value
};

TVarType VarType(const Variant& V);
bool VarIsNull(const Variant& V);
bool VarIsEmpty(const Variant& V);
Variant VarAsType(const Variant& V, TVarType Type);
// As AsString, but Null gives "".
std::string VarToStr(const Variant& V);
Variant Null();
Variant Unassigned();
Variant VarFromDateTime(TDateTime Value);
