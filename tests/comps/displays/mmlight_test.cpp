// The light organ on the headless presentation: its bands and settings as tables, the
// lights of sines against FFTW's magnitudes and in the window, the shaded rings of the
// spheres, and the DIB's pixels untouched by refreshes.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MMDisplaySupport.h"
#include "displays/MMLight.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

// The fixture puts one light organ on a headless form, and each test configures it, feeds it PCM
// blocks and reads back its bands, levels and pixels. Data goes from a block through the windowed
// transform to three band values, then to three light levels from 0 to 255, then to colours in the
// window. Format and transform length come before the data, since the band limits depend on both.
class MMLightTest : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 400, 300);
  }
  TMMLight* Make(int32_t W = 194, int32_t H = 90) {
    auto* L = new TMMLight(Form);
    L->Bevel()->SetBevelOuter(bvNone);
    L->SetParent(Form);
    L->SetBounds(0, 0, W, H);
    return L;
  }
};

TEST_F(MMLightTest, BandsAndSettings) {
  TMMLight* L = Make();
  WAVEFORMATEX F = Format(16, 1, 44100);
  L->SetPCMWaveFormat(&F);
  L->SetFFTLength(128);
  // BandEnd is exclusive, and an end of 0 marks a band of the single bin BandFirst. Here bass is
  // bin 0 alone, the middle is bins 1 and 2, and treble is bins 3 to 62.
  const int32_t First[3] = {0, 1, 3}, End[3] = {0, 3, 63};
  for (int32_t Q = 0; Q < 3; ++Q) {
    EXPECT_EQ(L->BandFirst(Q), First[Q]) << Q;
    EXPECT_EQ(L->BandEnd(Q), End[Q]) << Q;
  }
  // 8000 Hz, 8 points: the middle band is skipped, the middle light shows the treble.
  F = Format(16, 1, 8000);
  L->SetPCMWaveFormat(&F);
  L->SetFFTLength(8);
  EXPECT_EQ(L->BandFirst(1), -1);
  EXPECT_NE(L->BandFirst(2), -1);
  std::vector<int16_t> Noise16(8);
  // Alternating samples put a swing of 13500 at half the sample rate, the highest frequency 8
  // points can hold, on top of a mean of 6500.
  for (int32_t I = 0; I < 8; ++I) Noise16[size_t(I)] = int16_t(I % 2 ? 20000 : -7000);
  L->RefreshPCMData(Noise16.data());
  EXPECT_GT(L->BandValue(1), 0) << "the treble band's value";
  EXPECT_EQ(L->BandValue(2), 0);
  EXPECT_EQ(L->LightLevel(2), 0);
  struct {
    int32_t Decay;
    float Factor;
    int32_t History;
  } Decays[] = {{4, 0.5623f, 6}, {16, 0.99986f, 30}, {0, 0.01f, 1}};
  // The factors match 0.0001 square-rooted Decay times: four roots give 0.5623. Decay 0 gives
  // 0.01, the same as one root.
  for (auto& D : Decays) {
    L->SetDecay(D.Decay);
    EXPECT_NEAR(L->DecayFactor(), D.Factor, 1e-4) << D.Decay;
    EXPECT_EQ(L->HistorySize(), D.History) << D.Decay;
  }
  L->SetGainBass(1000);
  EXPECT_EQ(L->GainBass(), 1000);
  L->SetAmplitudeScale(2000);
  EXPECT_EQ(L->AmplitudeScale(), 1000);
  WAVEFORMATEX Bad = F;
  Bad.wFormatTag = 3;
  EXPECT_THROW(L->SetPCMWaveFormat(&Bad), EMMLightError);
  EXPECT_THROW(L->SetBitsPerPixel(24), EMMDIBError);
  L->SetKind(lkSphere);
  // 78 is set outside the try block, so an exception there fails the test; 79 is the first count
  // refused.
  L->SetZoneCount(78);
  try {
    L->SetZoneCount(79);
    ADD_FAILURE() << "79 zones";
  } catch (const EMMDIBError& E) {
    EXPECT_STREQ(E.what(), "Invalid count of animated colors");
  }
  L->Free();
}

TEST_F(MMLightTest, SinesLightTheirBands) {
  TMMLight* L = Make(300, 100);
  WAVEFORMATEX F = Format(16, 1, 44100);
  L->SetPCMWaveFormat(&F);
  L->SetFFTLength(1024);
  L->SetAmplitudeScale(5);
  for (TMMLightKind Kind : {lkCircle, lkSphere})
    for (TMMLightPeakMode Mode : {pmPeak, pmRMS, pmAverage})
      for (double Hz : {100.0, 750.0, 3000.0}) {
        SCOPED_TRACE(std::to_string(Kind) + " mode " + std::to_string(Mode) + " " + std::to_string(Hz) + " Hz");
        L->SetKind(Kind);
        L->SetPeakMode(Mode);
        auto B = Block(16, 1, 1024, {{Amplitude(-6), Hz / 44100}});
        L->RefreshPCMData(B.data());
        // The magnitudes from FFTW's transform of the same windowed block.
        std::vector<double> Y(1024);
        for (int32_t I = 0; I < 1024; ++I)
          Y[size_t(I)] = double(int64_t(SampleAt(B, 16, 1, I, 0)) * L->WindowTable()[I] / 32768);
        // A real transform of 1024 points yields 1024 / 2 + 1 = 513 bins.
        std::vector<fftw_complex> Out(513);
        // FFTW_ESTIMATE leaves the input intact while planning. A measuring plan would overwrite
        // Y, which is already filled here.
        fftw_plan Plan = fftw_plan_dft_r2c_1d(1024, Y.data(), Out.data(), FFTW_ESTIMATE);
        fftw_execute(Plan);
        fftw_destroy_plan(Plan);
        auto M = [&](int32_t K) {
          // Dividing by 512, half the length, brings a bin back to sample scale. Each part is
          // truncated before the root is taken, so small parts drop to 0.
          const double Re = std::trunc(Out[size_t(K)][0] / 512), Im = K == 0 ? 0 : std::trunc(Out[size_t(K)][1] / 512);
          return double(int32_t(std::sqrt(Re * Re + Im * Im) * 0.05f));
        };
        for (int32_t Q = 0; Q < 3; ++Q) {
          const int32_t First = L->BandFirst(Q), End = L->BandEnd(Q);
          double A = M(First);
          if (End > 0) {
            if (Mode == pmPeak) {
              for (int32_t K = First; K < End; ++K) A = std::max(A, M(K));
            } else if (Mode == pmRMS) {
              // The sum starts with the first bin's plain magnitude, and the loop then adds that
              // bin again. Magnitudes 10 and 20 give 10 + 101 + 402 = 513, halved 256.5, root 16.
              double X = A;
              for (int32_t K = First; K < End; ++K) X += M(K) * (M(K) + 0.1);
              A = std::trunc(std::sqrt(X / std::max(End - First, 1)));
            } else {
              // Count starts at 1 because A already holds the first bin, which therefore weighs
              // twice: 10 and 20 give 40 / 3, floored to 13.
              int32_t Count = 1;
              for (int32_t K = First; K < End; ++K, ++Count) A += M(K);
              A = std::floor(A / Count);
            }
          }
          EXPECT_NEAR(L->BandValue(Q), A, 1 + A * 1e-6) << "band " << Q;
          // The level is worked out from the display's own band value, so a rounding difference
          // there is not counted twice. A value of 1000 gives 50, 100 or 200 for the three lights,
          // and 2000 in the treble is cut from 400 to 255.
          const int32_t Level = std::clamp(int32_t(0.05 * (Q == 0 ? 1 : Q == 1 ? 2 : 4) * L->BandValue(Q)), 0, 255);
          EXPECT_NEAR(L->LightLevel(Q), Level, 1) << "light " << Q;
        }
        // The centre of each light shows its colour.
        auto Image = Picture();
        for (int32_t Q = 0; Q < 3; ++Q) {
          const TRect R = L->LightRect(Q);
          ASSERT_GT(R.right, R.left);
          const uint32_t Got =
              Image.At(L->DrawRect().left + (R.left + R.right) / 2, L->DrawRect().top + (R.top + R.bottom) / 2);
          EXPECT_EQ(Got, Rgb(TMMLight::LightColor(Q, L->LightLevel(Q)))) << "light " << Q;
        }
      }
  L->Free();
}

TEST_F(MMLightTest, SphereRingsAreShadedAndPixelsStayPut) {
  TMMLight* L = Make(300, 100);
  L->SetKind(lkSphere);
  L->SetZoneCount(10);
  L->SetBitLength(b16Bit);
  L->SetAmplitudeScale(5);
  auto B = Block(16, 1, L->FFTLength(), {{Amplitude(-6), 300.0 / 11025}, {0, 0}});
  Picture();
  L->RefreshPCMData(B.data());
  TMMDIBCanvas* D = L->DIBCanvas();
  // One byte per pixel, with rows padded to four bytes: a width of 298 takes 300.
  const size_t Bytes = size_t((D->Width() + 3) & ~3) * size_t(D->Height());
  std::vector<uint8_t> Before(D->Surface(), D->Surface() + Bytes);
  auto Image = Picture();
  const int32_t Level = L->LightLevel(0);
  // At level 0 every ring would be expected at 0, and the shading would go untested.
  ASSERT_GT(Level, 0);
  const TRect R = L->LightRect(0);
  const int32_t CY = L->DrawRect().top + (R.top + R.bottom) / 2, CX = L->DrawRect().left + (R.left + R.right) / 2;
  const int32_t S = R.right - R.left;
  // Along the horizontal radius, each zone's ring shows its shade of the level.
  for (int32_t Z = 0; Z < 10; ++Z) {
    // Zone 0 is the outermost ring. With S = 90, zone 3 is inset by 13 (13.5 truncated), so its
    // radius is (90 - 26) / 2 = 32 and the probe falls one pixel inside its left edge.
    const int32_t RX = (S - 2 * int32_t(double(S) / 10 * 0.5 * Z)) / 2;
    const int32_t Want = int32_t(Level * (1.0 / 255) * L->Shade(Z));
    EXPECT_EQ(Image.At(CX - RX + 1, CY), Rgb(TMMLight::LightColor(0, Want))) << "zone " << Z;
  }
  EXPECT_EQ(L->Shade(9), 255) << "the centre has the full level";
  // A refresh with another level changes the colours only.
  B = Block(16, 1, L->FFTLength(), {{Amplitude(-20), 300.0 / 11025}});
  L->RefreshPCMData(B.data());
  EXPECT_NE(L->LightLevel(0), Level);
  // The level has changed while the DIB's bytes have not, so code that redraws the spheres on a
  // refresh would fail here.
  EXPECT_EQ(std::memcmp(Before.data(), D->Surface(), Bytes), 0);
  L->Free();
}

}  // namespace
