#pragma once
// Element-wise operations on arrays of 32-bit floats and 32-bit integers, a few
// reductions, a random fill and a fill with a constant: the encoders' vector library.
// Counts are elements (never negative); strides are signed element counts; an output may
// be the same array as an input. Arithmetic is done in extended precision and rounded to
// single precision when stored.
#include <cstdint>

// Float members: two operands (x, y, out, n), one operand (x, out, n), scalar (s, x, out, n).
void FVecAdd(const float* x, const float* y, float* out, int32_t n);
void FVecAddStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecSub(const float* x, const float* y, float* out, int32_t n);
void FVecSubStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecMul(const float* x, const float* y, float* out, int32_t n);
void FVecMulStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecDiv(const float* x, const float* y, float* out, int32_t n);
void FVecDivStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecMin(const float* x, const float* y, float* out, int32_t n);
void FVecMinStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecMax(const float* x, const float* y, float* out, int32_t n);
void FVecMaxStride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n);
void FVecScale(float s, const float* x, float* out, int32_t n);
void FVecScaleStride(float s, const float* x, int32_t xs, float* out, int32_t os, int32_t n);
void FVecPow(float s, const float* x, float* out, int32_t n);  // x[i] to the power s
void FVecPowStride(float s, const float* x, int32_t xs, float* out, int32_t os, int32_t n);
void FVecClip(float lo, float hi, const float* x, float* out, int32_t n);
void FVecClipStride(float lo, float hi, const float* x, int32_t xs, float* out, int32_t os, int32_t n);
void FVecScaledLog(float a, float b, const float* x, float* out, int32_t n);  // a ln(b x)
void FVecScaledLogStride(float a, float b, const float* x, int32_t xs, float* out, int32_t os, int32_t n);

#define MM_VECLIB_UNARY(Name)                       \
  void Name(const float* x, float* out, int32_t n); \
  void Name##Stride(const float* x, int32_t xs, float* out, int32_t os, int32_t n);
MM_VECLIB_UNARY(FVecAbs)
MM_VECLIB_UNARY(FVecSign)
MM_VECLIB_UNARY(FVecFloor)
MM_VECLIB_UNARY(FVecCeil)
MM_VECLIB_UNARY(FVecRound)
MM_VECLIB_UNARY(FVecTrunc)
MM_VECLIB_UNARY(FVecSin)
MM_VECLIB_UNARY(FVecCos)
MM_VECLIB_UNARY(FVecExp)
MM_VECLIB_UNARY(FVecLn)
MM_VECLIB_UNARY(FVecLog2)
MM_VECLIB_UNARY(FVecLog10)
MM_VECLIB_UNARY(FVecSqrt)
#undef MM_VECLIB_UNARY

void FVecToInt(float a, float b, const float* x, int32_t* out, int32_t n);  // trunc(a + b x)
void CVecPower(const float* c, float* out, int32_t n);                      // re^2 + im^2
void FVecScaleInPlace(float s, float* x, int32_t n);

// Integer members (wrapping arithmetic).
void IVecAdd(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecAddStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecSub(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecSubStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecMul(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecMulStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecDiv(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecDivStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecMin(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecMinStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecMax(const int32_t* x, const int32_t* y, int32_t* out, int32_t n);
void IVecMaxStride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n);
void IVecScale(int32_t s, const int32_t* x, int32_t* out, int32_t n);
void IVecScaleStride(int32_t s, const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n);
void IVecAbs(const int32_t* x, int32_t* out, int32_t n);
void IVecAbsStride(const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n);
void IVecSign(const int32_t* x, int32_t* out, int32_t n);
void IVecSignStride(const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n);
void IVecClip(int32_t lo, int32_t hi, const int32_t* x, int32_t* out, int32_t n);
void IVecClipStride(int32_t lo, int32_t hi, const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n);
void IVecScaleInPlace(int32_t s, int32_t* x, int32_t n);

// Type-free members on 32-bit words.
void VecCopy(const void* x, void* out, int32_t n);
void VecCopyStride(const void* x, int32_t xs, void* out, int32_t os, int32_t n);
void IVecCopy(const void* x, void* out, int32_t n);
void IVecCopyStride(const void* x, int32_t xs, void* out, int32_t os, int32_t n);
void VecFill(uint32_t v, void* out, int32_t n);
void VecFillStride(uint32_t v, void* out, int32_t os, int32_t n);
void VecFill2(uint32_t v, void* out, int32_t n);
void VecFill2Stride(uint32_t v, void* out, int32_t os, int32_t n);

// Reductions, accumulated in extended precision; 0 for n = 0.
double FVecDot(const float* x, const float* y, int32_t n);
double FVecDistSq(const float* x, const float* y, int32_t n);
double FVecDistSqStride(const float* x, int32_t xs, const float* y, int32_t ys, int32_t n);
double FVecEnergy(const float* x, int32_t n);

// The process-wide lagged-Fibonacci generator (not reentrant).
void FVecRandom(float* out, int32_t n);
void DVecRandom(double* out, int32_t n);
void RandomSeed(int32_t seed);
