#pragma once
// Extended-precision floating functions (long double: the 80-bit format on x86-64).
// The logarithms and FloatPower need positive arguments; outside their domain they
// give what the floating-point unit gives (NaN or an infinity).
#include <cstdint>

// Y when Y >= X, else X.
long double FloatMax(long double X, long double Y);
// Min when Value < Min, else Max when Value > Max, else Value (Min is tested first).
long double FloatLimit(long double Value, long double Min, long double Max);
// X - Y * trunc(X / Y): the sign of X.
long double FloatMod(long double X, long double Y);
// The largest integer not above X; raises EInvalidOp when that does not fit 32 bits.
int32_t FloatFloor(long double X);
// The angle of the point (X, Y).
long double FloatArcTan2(long double Y, long double X);
long double FloatLn(long double X);
long double FloatLog2(long double X);
long double FloatLog10(long double X);
// Base raised to Exponent, as 2^(Exponent * log2 Base).
long double FloatPower(long double Base, long double Exponent);
