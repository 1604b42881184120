// The filter table against the windowed-sinc it stands for, computed here with the C library's
// own functions rather than the generator's series.
#include <gtest/gtest.h>

#include <cmath>

#include "ResampleTable.h"

using namespace resample;

namespace {

double LibmTap(int I) {
  const double Fc = 29643.0 / 32768.0;
  const double X = Fc * I / 256.0;
  const double Sinc = I == 0 ? 1.0 : std::sin(M_PI * X) / (M_PI * X);
  const double R = I / 2559.0;
  const double W = std::cyl_bessel_i(0.0, 9.0 * std::sqrt(1.0 - R * R)) / std::cyl_bessel_i(0.0, 9.0);
  return 32768.0 * Fc * Sinc * W;
}

}  // namespace

TEST(ResampleTable, EntriesFollowTheWindowedSinc) {
  const int Whole[] = {29643, 2948, -2477, 1840, -1197, 670, -314, 117, -31, 5};
  for (int K = 0; K < 10; ++K) EXPECT_EQ(Coefficients[K * 256], Whole[K]) << "frame " << K;
  int Nudged = 0;
  for (int I = 0; I < WingLength; ++I) {
    const long Rounded = std::lround(LibmTap(I));
    EXPECT_LE(std::abs(Coefficients[I] - Rounded), 2) << "entry " << I;
    if (I % 256 != 0 && I < 2520 && Coefficients[I] != Rounded) ++Nudged;
  }
  for (int I = 2520; I < WingLength; ++I) EXPECT_EQ(Coefficients[I], 0) << "entry " << I;
  // Rounding alone keeps every phase within tolerance: only the fixed whole-frame taps differ.
  EXPECT_EQ(Nudged, 0);
}

TEST(ResampleTable, EveryPhaseSumsToUnityGain) {
  for (int P = 0; P < 256; ++P) {
    int Sum = 0;
    for (int I = P; I < WingLength; I += 256) Sum += Coefficients[I];
    for (int I = 256 - P; I < WingLength; I += 256) Sum += Coefficients[I];
    EXPECT_GE(Sum, 32765) << "phase " << P;
    EXPECT_LE(Sum, 32771) << "phase " << P;
  }
}

TEST(ResampleTable, DeltasAreTheDifferences) {
  for (int I = 0; I + 1 < WingLength; ++I) ASSERT_EQ(Deltas[I], Coefficients[I + 1] - Coefficients[I]) << I;
  EXPECT_EQ(Deltas[WingLength - 1], 0);
}
