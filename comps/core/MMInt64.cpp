#include "MMInt64.h"

#include <limits>

#include "rtl/SysUtils.h"

namespace {

int64_t WidenDivisor(int32_t Divisor) {
  const int64_t Result = int64_t(uint32_t(Divisor));
  if (Result == 0) throw EDivByZero("Division by zero");
  return Result;
}

void CheckDivisor(int64_t Divisor) {
  if (Divisor == 0) throw EDivByZero("Division by zero");
}

}  // namespace

int64_t Int64DivInt(int32_t Divisor, int64_t Dividend) { return Dividend / WidenDivisor(Divisor); }

int64_t Int64ModInt(int32_t Divisor, int64_t Dividend) { return Dividend % WidenDivisor(Divisor); }

int64_t Int64Div(int64_t Dividend, int64_t Divisor) {
  CheckDivisor(Divisor);
  // The magnitudes are divided and the sign applied afterwards, so the one quotient
  // that does not fit (the smallest value by -1) wraps to itself.
  if (Divisor == -1) return int64_t(0 - uint64_t(Dividend));
  return Dividend / Divisor;
}

int64_t Int64Mod(int64_t Dividend, int64_t Divisor) {
  CheckDivisor(Divisor);
  if (Divisor == -1) return 0;
  return Dividend % Divisor;
}
