#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "displays/MMDispUtl.h"

namespace {

// The analysers' front end as its contract reads, one frame at a time in 64 bits,
// before the same transform; the vector loops must give the very same store.
bool ReferenceAnalyse(const uint8_t* D, TMMBits Bits, int32_t Mode, TMMChannel Channel, int32_t DiffOrder,
                      const int32_t* W, int32_t Order, int16_t* Out) {
  const int32_t N = 1 << Order, Channels = Mode + 1;
  const bool Both = Mode != mMono && Channel == chBoth;
  const int32_t Ch = Mode != mMono && Channel == chRight ? 1 : 0;
  const auto Sample = [&](int32_t Frame, int32_t C) -> int64_t {
    if (Bits == b8Bit) return D[Frame * Channels + C];
    int16_t V;
    std::memcpy(&V, D + 2 * (Frame * Channels + C), 2);
    return V;
  };
  std::vector<int64_t> V(static_cast<size_t>(N));
  int64_t Peak = INT64_MIN;
  for (int32_t I = 0; I < N; ++I) {
    V[size_t(I)] = Both ? (Sample(I, 0) + Sample(I, 1)) / 2 : Sample(I, Ch);
    Peak = std::max(Peak, V[size_t(I)]);
  }
  const int64_t First = Sample(0, Ch), Bias = Bits == b8Bit && DiffOrder == 0 ? 128 : 0;
  const int64_t Divisor = Bits == b8Bit ? 128 : 32768;
  std::vector<float> Y(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) {
    const int64_t P1 = I >= 1 ? V[size_t(I - 1)] : First, P2 = I >= 2 ? V[size_t(I - 2)] : First;
    const int64_t X = DiffOrder == 0   ? V[size_t(I)] - Bias
                      : DiffOrder == 1 ? V[size_t(I)] - P1
                                       : V[size_t(I)] + P2 - 2 * P1;
    Y[size_t(I)] = float(X * W[I] / Divisor);
  }
  TFFTRealSetup* Setup = FFTCreateReal(Order);
  FFTReal(Setup, Y.data(), 1);
  FFTFreeReal(Setup);
  for (int32_t J = 0; J < N; ++J) Out[J] = int16_t(std::clamp(double(Y[size_t(J)]) * 2 / N, -32767.0, 32767.0));
  const int64_t Limit = Bits == b8Bit ? 255 : (Both && DiffOrder < 2 ? 32766 : 32767);
  return Peak >= Limit;
}

// Every sample format, channel count (four too) and choice and pre-emphasis at the
// smallest, a middle and the largest length, on full-scale noise with the extremes in it.
TEST(DisplayAnalysis, EveryFormatGivesTheStoreOfThePlainRule) {
  std::mt19937 Rng(5);
  for (int32_t Order : {3, 7, 12}) {
    const int32_t N = 1 << Order;
    TMMDisplayFFT FFT;
    FFT.SetLength(N);
    FFT.SetWindow(fwHanning);
    std::vector<uint8_t> Block(size_t(N) * 8);
    for (auto& B : Block) B = uint8_t(Rng());
    Block[7] = 0x7F, Block[6] = 0xFF;  // 32767 in the second frame's right channel at 16 bits
    Block[9] = 0x80, Block[8] = 0x00;  // −32768
    for (TMMBits Bits : {b8Bit, b16Bit})
      for (int32_t Mode : {int32_t(mMono), int32_t(mStereo), 3})
        for (TMMChannel Channel : {chBoth, chLeft, chRight})
          for (int32_t DiffOrder : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "N " << N << " bits " << Bits << " mode " << Mode << " channel "
                                            << Channel << " order " << DiffOrder);
            std::vector<int16_t> Got(static_cast<size_t>(N)), Want(static_cast<size_t>(N));
            const bool Clip = FFT.Analyse(Block.data(), Bits, Mode, Channel, DiffOrder, Got.data());
            const bool WantClip =
                ReferenceAnalyse(Block.data(), Bits, Mode, Channel, DiffOrder, FFT.WindowTable(), Order, Want.data());
            EXPECT_EQ(Clip, WantClip);
            ASSERT_EQ(Got, Want);
          }
  }
}

// The magnitudes over bin counts around the vector widths, with the saturated ends.
TEST(DisplayAnalysis, BinMagnitudesAreTheTruncatedRootTimesSixteen) {
  std::mt19937 Rng(9);
  std::vector<int16_t> Spectrum(2 * 2051);
  for (auto& V : Spectrum) V = int16_t(Rng());
  const int16_t Ends[] = {-32768, -32767, 32767, 0, 1, -1};
  for (size_t I = 0; I < 40; ++I) Spectrum[I] = Ends[I % 6];
  for (int32_t Bins : {1, 3, 4, 7, 8, 9, 2051}) {
    std::vector<int32_t> Got(static_cast<size_t>(Bins));
    BinMagnitudes(Spectrum.data(), Bins, Got.data());
    for (int32_t K = 0; K < Bins; ++K) {
      const int64_t Re = std::max<int64_t>(Spectrum[2 * size_t(K)], -32767);
      const int64_t Im = std::max<int64_t>(Spectrum[2 * size_t(K) + 1], -32767);
      ASSERT_EQ(Got[size_t(K)], int32_t(std::sqrt(double(Re * Re + Im * Im)) * 16)) << "bins " << Bins << " bin " << K;
    }
  }
}

}  // namespace
