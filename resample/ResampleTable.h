#pragma once
// The resampler's filter: one wing of a symmetric Kaiser-windowed sinc low-pass, 256 entries per
// input frame over 10 frames, in Q15, and the differences between neighbouring entries for the
// linear interpolation between them. Generated at compile time, so the running code (the library
// and the real-time driver alike) only ever reads integers.
#include <array>
#include <cstdint>

namespace resample {

inline constexpr int32_t WingLength = 2560;
inline constexpr int32_t EntriesPerFrame = 256;
// Q15 cut-off: 29643/32768 of the input's Nyquist frequency, and the centre tap.
inline constexpr int32_t CutOff = 29643;
// The whole-frame taps are fixed values; the generator keeps them as they stand.
inline constexpr std::array<int16_t, 10> WholeFrameTaps = {29643, 2948, -2477, 1840, -1197, 670, -314, 117, -31, 5};
// The tail is zero from here on.
inline constexpr int32_t ZeroTailStart = 2520;
// Each phase's sum (its taps at every frame, both wings) lies within this of unity.
inline constexpr int32_t PhaseSumTolerance = 3;

using Table = std::array<int16_t, WingLength>;

namespace detail {

// Plain series, so that compile-time and run-time evaluation agree bit for bit.
constexpr double Pi = 3.14159265358979323846;

constexpr double Sqrt(double V) {
  if (V <= 0) return 0;
  double Y = V < 1 ? 1 : V;
  for (int I = 0; I < 200; ++I) {
    const double Next = 0.5 * (Y + V / Y);
    if (Next == Y) break;
    Y = Next;
  }
  return Y;
}

// sin(pi * X) for X >= 0: reduce to the nearest integer first, which is exact, then a Taylor
// series on |pi * R| <= pi / 2.
constexpr double SinPi(double X) {
  const int64_t M = static_cast<int64_t>(X + 0.5);
  const double Y = Pi * (X - static_cast<double>(M));
  double Term = Y, Sum = Y;
  for (int K = 1; K < 20; ++K) {
    Term *= -Y * Y / ((2.0 * K) * (2.0 * K + 1));
    Sum += Term;
  }
  return (M & 1) ? -Sum : Sum;
}

// Modified Bessel function of the first kind, order 0.
constexpr double BesselI0(double X) {
  const double Q = X * X / 4;
  double Term = 1, Sum = 1;
  for (int K = 1; K < 500; ++K) {
    Term *= Q / (static_cast<double>(K) * K);
    Sum += Term;
    if (Term < Sum * 1e-18) break;
  }
  return Sum;
}

// Nearest integer, halves to even.
constexpr int32_t RoundHalfEven(double V) {
  int64_t F = static_cast<int64_t>(V);
  if (static_cast<double>(F) > V) --F;
  const double D = V - static_cast<double>(F);
  if (D > 0.5 || (D == 0.5 && (F & 1))) ++F;
  return static_cast<int32_t>(F);
}

}  // namespace detail

// The ideal tap at entry I: 32768 * fc * sinc(fc * I / 256) * w(I), with fc = 29643/32768 and w a
// Kaiser window of beta 9 over 2559 entries.
constexpr double IdealTap(int32_t I) {
  const double Fc = CutOff / 32768.0;
  const double X = Fc * I / EntriesPerFrame;
  const double Sinc = I == 0 ? 1.0 : detail::SinPi(X) / (detail::Pi * X);
  const double R = I / 2559.0;
  const double Window = detail::BesselI0(9.0 * detail::Sqrt(1.0 - R * R)) / detail::BesselI0(9.0);
  return 32768.0 * Fc * Sinc * Window;
}

// Sum of one phase: the taps at P, P+256, ... and at 256-P, 512-P, ... (the taps a constant
// input meets at that fraction of a frame, from both wings).
constexpr int32_t PhaseSum(const Table& Coef, int32_t P) {
  int32_t Sum = 0;
  for (int32_t I = P; I < WingLength; I += EntriesPerFrame) Sum += Coef[I];
  for (int32_t I = EntriesPerFrame - P; I < WingLength; I += EntriesPerFrame) Sum += Coef[I];
  return Sum;
}

// The ideal taps rounded, the whole-frame taps and the zero tail set as they stand, and then, for
// any phase whose sum strays more than the tolerance from unity, the entries with the largest
// rounding error nudged by one towards it (never further than one from their rounded value).
constexpr Table MakeCoefficients() {
  Table Coef{};
  std::array<double, WingLength> Ideal{};
  for (int32_t I = 0; I < WingLength; ++I) {
    Ideal[I] = IdealTap(I);
    Coef[I] = static_cast<int16_t>(I >= ZeroTailStart ? 0 : detail::RoundHalfEven(Ideal[I]));
  }
  for (std::size_t K = 0; K < WholeFrameTaps.size(); ++K) Coef[K * EntriesPerFrame] = WholeFrameTaps[K];

  for (int32_t P = 1; P <= EntriesPerFrame / 2; ++P) {
    for (int Pass = 0; Pass < 64; ++Pass) {
      const int32_t Sum = PhaseSum(Coef, P);
      const int32_t Dir = Sum < 32768 - PhaseSumTolerance ? 1 : Sum > 32768 + PhaseSumTolerance ? -1 : 0;
      if (Dir == 0) break;
      int32_t Best = -1;
      double BestError = 0;
      for (int32_t I = 0; I < ZeroTailStart; ++I) {
        const int32_t Phase = I % EntriesPerFrame;
        if (Phase != P && Phase != EntriesPerFrame - P) continue;
        const double Error = (Ideal[I] - Coef[I]) * Dir;
        if (Coef[I] != detail::RoundHalfEven(Ideal[I])) continue;
        if (Best < 0 || Error > BestError) Best = I, BestError = Error;
      }
      if (Best < 0) break;
      Coef[Best] = static_cast<int16_t>(Coef[Best] + Dir);
    }
  }
  return Coef;
}

constexpr Table MakeDeltas(const Table& Coef) {
  Table Delta{};
  for (int32_t I = 0; I + 1 < WingLength; ++I) Delta[I] = static_cast<int16_t>(Coef[I + 1] - Coef[I]);
  Delta[WingLength - 1] = 0;
  return Delta;
}

// The two constant tables, shared by every context.
extern const Table Coefficients;
extern const Table Deltas;

}  // namespace resample
