// The spectrum analyser on the headless presentation: its rules as tables, the analysis
// against FFTW on the same integer-windowed block, the column heights and the peak
// column, the spots and the falling peak marker probed in the window's picture, the
// drawing lock released by a raising handler, and the mouse readout.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>

#include "MMDisplaySupport.h"
#include "displays/MMSpectr.h"
#include "dsp/MMEQ.h"
#include "platform/win/kernel_support.h"
#include "win/Windows.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

class MMSpectrumTest : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 560, 300);
  }
  TMMSpectrum* Make(int32_t W = 194, int32_t H = 89) {
    auto* S = new TMMSpectrum(Form);
    S->Bevel()->SetBevelOuter(bvNone);
    S->SetParent(Form);
    S->SetBounds(0, 0, W, H);
    for (int32_t I = 0; I < 3; ++I) {
      S->SetColor(I, Lit[I]);
      S->SetColor(3 + I, Unlit[I]);
    }
    return S;
  }
};

// The analyser's scaled store computed by FFTW from the block the analyser forms: one value
// per frame, pre-emphasis, the integer window, then trunc(X / (N/2)) saturated.
std::vector<std::complex<double>> Reference(TMMSpectrum* S, const std::vector<uint8_t>& B, int32_t Bits,
                                            int32_t Channels, int32_t DiffOrder) {
  const int32_t N = S->FFTLength();
  const bool Both = Channels > 1 && S->Channel() == chBoth;
  const int32_t Ch = Channels > 1 && S->Channel() == chRight ? 1 : 0;
  std::vector<double> Y(size_t(N), 0);
  int32_t P1 = SampleAt(B, Bits, Channels, 0, Ch), P2 = P1;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t Sm = Both ? (SampleAt(B, Bits, Channels, I, 0) + SampleAt(B, Bits, Channels, I, 1)) / 2
                            : SampleAt(B, Bits, Channels, I, Ch);
    int32_t X;
    if (DiffOrder == 0) {
      X = Bits == 8 ? Sm - 128 : Sm;
    } else if (DiffOrder == 1) {
      X = Sm - P1;
      P1 = Sm;
    } else {
      X = Sm + P2 - 2 * P1;
      P2 = P1;
      P1 = Sm;
    }
    Y[size_t(I)] = double(int64_t(X) * S->WindowTable()[I] / (Bits == 8 ? 128 : 32768));
  }
  std::vector<fftw_complex> Out(size_t(N / 2 + 1));
  fftw_plan Plan = fftw_plan_dft_r2c_1d(N, Y.data(), Out.data(), FFTW_ESTIMATE);
  fftw_execute(Plan);
  fftw_destroy_plan(Plan);
  std::vector<std::complex<double>> R(size_t(N / 2));
  for (int32_t K = 0; K < N / 2; ++K) {
    auto Q = [&](double V) { return std::clamp(std::trunc(V / (N / 2)), -32767.0, 32767.0); };
    R[size_t(K)] = {Q(Out[size_t(K)][0]), Q(Out[size_t(K)][1])};
  }
  return R;
}

TEST_F(MMSpectrumTest, TheRulesOfTheAnalyser) {
  TMMSpectrum* S = Make();
  EXPECT_EQ(S->Columns(), 194);
  EXPECT_EQ(S->BarHeight(), 89);
  EXPECT_EQ(S->NumSpots(), 45);
  EXPECT_EQ(S->FirstOffset(), 0);
  EXPECT_EQ(S->Zone1(), 22) << "Round(22.5), ties to even";
  EXPECT_EQ(S->Zone2(), 38);
  EXPECT_EQ(S->BufferBytes(), 128);
  struct {
    int32_t In, Out;
  } Lengths[] = {{1000, 512}, {5000, 4096}, {7, 8}, {4096, 4096}};
  for (auto& L : Lengths) {
    S->SetFFTLength(L.In);
    EXPECT_EQ(S->FFTLength(), L.Out) << L.In;
  }
  struct {
    int32_t In, Out;
  } Zooms[] = {{3, 2}, {20, 16}, {0, 1}, {8, 8}};
  for (auto& Z : Zooms) {
    S->SetFrequencyScale(Z.In);
    EXPECT_EQ(S->FrequencyScale(), Z.Out) << Z.In;
  }
  S->SetFrequencyScale(1);
  // A PCM format of 4000 Hz: clamped to 8000; a format that is not PCM is refused.
  WAVEFORMATEX F = Format(16, 2, 4000);
  S->SetPCMWaveFormat(&F);
  EXPECT_EQ(S->SampleRate(), 8000);
  EXPECT_EQ(S->BufferBytes(), 2 * 2 * 4096);
  WAVEFORMATEX Bad = F;
  Bad.wFormatTag = 2;
  EXPECT_THROW(S->SetPCMWaveFormat(&Bad), EMMSpectrumError);
  // Four channels: Mode 3, whole frames.
  F = Format(16, 4, 44100);
  S->SetPCMWaveFormat(&F);
  EXPECT_EQ(S->BufferBytes(), 2 * 4 * 4096);
  // SpotHeight above BarHeight div 3 is ignored.
  S->SetSpotHeight(40);
  EXPECT_EQ(S->SpotHeight(), 1);
  S->SetSpotHeight(29);
  EXPECT_EQ(S->SpotHeight(), 29);
  S->SetSpotHeight(1);
  // Decay 16.
  S->SetDecay(16);
  EXPECT_NEAR(S->DecayFactor(), 0.99986f, 1e-5);
  EXPECT_EQ(S->DecaySteps(), 30);
  // Out-of-range display values are ignored.
  S->SetSpace(6);
  EXPECT_EQ(S->Space(), 1);
  S->SetNumPeaks(6);
  EXPECT_EQ(S->NumPeaks(), 1);
  EXPECT_THROW(S->SetBitsPerPixel(16), EMMDIBError);
  S->Free();
}

TEST_F(MMSpectrumTest, ColumnsMapToBinsAndScalesKeepTheSizeRule) {
  TMMSpectrum* S = Make(100, 89);
  S->SetFFTLength(128);
  ASSERT_EQ(S->Columns(), 100);
  // Column c starts at bin Floor(c · 0.64 + 0.01); repeated starts join the column before.
  int32_t Prev = -2;
  for (int32_t C = 0; C < 100; ++C) {
    const int32_t B = int32_t(std::floor(C * 0.64 + 0.01));
    if (B == Prev) {
      EXPECT_EQ(S->X1(C), -1) << C;
    } else {
      EXPECT_EQ(S->X1(C), B) << C;
    }
    Prev = B;
  }
  EXPECT_EQ(S->X1(0), 0);
  EXPECT_EQ(S->X1(1), -1);
  EXPECT_EQ(S->X1(2), 1);
  EXPECT_EQ(S->X1(4), 2);
  EXPECT_EQ(S->X1(5), 3);
  // The handler's tables are clamped into the transform.
  struct THandler {
    void Fill(TObject*, int32_t* X1, int32_t* X2) {
      for (int32_t C = 0; C < 100; ++C) {
        X1[C] = C % 3 == 0 ? -1 : C * 1000 - 5000;
        X2[C] = 1 << 30;
      }
    }
  } H;
  S->SetOnGetXScale(TMMSpectrumGetXScale(&H, &THandler::Fill));
  for (int32_t C = 0; C < 100; ++C) {
    EXPECT_GE(S->X1(C), -1);
    EXPECT_LE(S->X1(C), 63);
    EXPECT_LE(S->X2(C), 64);
  }
  std::vector<uint8_t> Noise8 = Noise(S->BufferBytes(), 3);
  S->RefreshPCMData(Noise8.data());
  S->SetOnGetXScale(TMMSpectrumGetXScale());
  // The frequency scale raises a small control's height; 89 stays.
  S->SetBounds(0, 0, 100, 40);
  S->SetDrawFreqScale(true);
  EXPECT_EQ(S->Height(), 45);
  S->SetBounds(0, 0, 100, 89);
  EXPECT_EQ(S->Height(), 89);
  EXPECT_EQ(S->BarHeight(), 49);
  S->SetDrawAmpScale(true);
  EXPECT_EQ(S->Width(), 100);
  EXPECT_EQ(S->Columns(), 36);
  S->Free();
}

TEST_F(MMSpectrumTest, OverflowAndSilence) {
  TMMSpectrum* S = Make();
  TEvents Pcm, Gain;
  S->OnPcmOverflow = Pcm.Handler();
  S->OnGainOverflow = Gain.Handler();
  S->SetBitLength(b16Bit);
  S->SetVerticalScale(50);
  std::vector<int16_t> Block(128, 32767);
  S->RefreshPCMData(Block.data());
  EXPECT_EQ(Pcm.Calls, 1);
  std::fill(Block.begin(), Block.end(), int16_t(-32768));
  S->RefreshPCMData(Block.data());
  EXPECT_EQ(Pcm.Calls, 1) << "negative extremes are not tested";
  // Full-scale DC saturates the store instead of wrapping: the loudest bin stays loud.
  EXPECT_EQ(S->FFTData()[0], -32767);
  EXPECT_GT(Gain.Calls, 0);
  // sg6db on a constant: an all-zero transform input, the first frame included.
  S->SetGain(sg6db);
  std::fill(Block.begin(), Block.end(), int16_t(12345));
  S->RefreshPCMData(Block.data());
  for (int32_t I = 0; I < 128; ++I) EXPECT_EQ(S->FFTData()[I], 0) << I;
  // LogAmp with no decay: silence gives 0 in every bin.
  S->SetGain(sgNone);
  S->SetLogAmp(true);
  std::fill(Block.begin(), Block.end(), int16_t(0));
  S->RefreshPCMData(Block.data());
  for (int32_t K = 0; K < 64; ++K) EXPECT_EQ(S->BinValue(K), 0) << K;
  S->Free();
}

TEST_F(MMSpectrumTest, TheStoreMatchesFFTW) {
  TMMSpectrum* S = Make(256, 128);
  S->SetSampleRate(44100);
  const TMMSpectrumGain Gains[] = {sgNone, sg6db, sg12db};
  for (int32_t N : {8, 64, 1024, 4096})
    for (int32_t W = fwRectangular; W <= fwParzen; ++W)
      for (int32_t Bits : {8, 16})
        for (int32_t Channels : {1, 2, 4})
          for (TMMSpectrumGain G : Gains) {
            SCOPED_TRACE("N " + std::to_string(N) + " window " + std::to_string(W) + " bits " + std::to_string(Bits) +
                         " channels " + std::to_string(Channels) + " gain " + std::to_string(G));
            S->SetFFTLength(N);
            S->SetWindow(TMMFFTWindow(W));
            S->SetGain(G);
            WAVEFORMATEX F = Format(Bits, Channels, 44100);
            S->SetPCMWaveFormat(&F);
            // On a bin, between bins, and a second channel at another level.
            const double OnBin = 3.0 / N, Between = 5.5 / N;
            auto B = Block(Bits, Channels, N, {{Amplitude(-6), OnBin, 300}, {Amplitude(-20), Between, -200}});
            S->RefreshPCMData(B.data());
            const auto R = Reference(S, B, Bits, Channels, int32_t(G) / 2);
            for (int32_t K = 0; K < N / 2; ++K) {
              ASSERT_NEAR(S->FFTData()[2 * K], R[size_t(K)].real(), 1) << "bin " << K;
              // Bin 0 carries the DC value only.
              if (K > 0) {
                ASSERT_NEAR(std::abs(S->FFTData()[2 * K + 1]), std::abs(R[size_t(K)].imag()), 1) << K;
              }
            }
          }
  // Alternating extremes: the differences reach ±65535, the widest the windowed products
  // take, and the store saturates.
  for (TMMSpectrumGain G : Gains) {
    SCOPED_TRACE("alternating extremes, gain " + std::to_string(G));
    S->SetFFTLength(64);
    S->SetWindow(fwRectangular);
    S->SetGain(G);
    WAVEFORMATEX F = Format(16, 1, 44100);
    S->SetPCMWaveFormat(&F);
    std::vector<uint8_t> B(128);
    for (size_t I = 0; I < 64; ++I) {
      const int16_t V = I % 2 ? int16_t(-32768) : int16_t(32767);
      std::memcpy(&B[2 * I], &V, 2);
    }
    S->RefreshPCMData(B.data());
    const auto R = Reference(S, B, 16, 1, int32_t(G) / 2);
    for (int32_t K = 0; K < 32; ++K) {
      ASSERT_NEAR(S->FFTData()[2 * K], R[size_t(K)].real(), 1) << "bin " << K;
      ASSERT_NEAR(std::abs(S->FFTData()[2 * K + 1]), std::abs(R[size_t(K)].imag()), 1) << K;
    }
  }
  S->Free();
}

TEST_F(MMSpectrumTest, ColumnHeightsAndThePeakColumnFollowTheMagnitudes) {
  TMMSpectrum* S = Make(256, 128);
  std::vector<int32_t> Reported;
  struct TBars {
    std::vector<int32_t>* Out;
    void Draw(TObject*, TMMDIBCanvas*, TRect, int32_t N, int32_t) { Out->push_back(N); }
  } Bars{&Reported};
  S->SetOnDrawBar(TMMSpectrumDrawBar(&Bars, &TBars::Draw));
  S->SetNumPeaks(0);
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  for (bool LogAmp : {false, true})
    for (TMMSpectrumGain G : {sgNone, sg3db})
      for (int32_t N : {256, 1024}) {
        SCOPED_TRACE(std::string(LogAmp ? "dB" : "linear") + " gain " + std::to_string(G) + " N " + std::to_string(N));
        S->SetLogAmp(LogAmp);
        S->SetGain(G);
        S->SetFFTLength(N);
        const double Hz = 1000;
        auto B = Block(16, 1, N, {{Amplitude(-6), Hz / 44100}});
        Reported.clear();
        S->RefreshPCMData(B.data());
        const auto R = Reference(S, B, 16, 1, 0);
        // Heights computed here from FFTW's magnitudes through the amplitude scale.
        size_t Rec = 0;
        for (int32_t C = 0; C < S->Columns(); ++C) {
          if (S->X1(C) == -1) continue;
          const int32_t B1 = S->X1(C), B2 = S->X2(C) == 0 ? B1 + 1 : S->X2(C);
          double V = 0;
          for (int32_t K = B1; K < B2; ++K) {
            const double P = std::norm(R[size_t(K)]);
            double U;
            if (LogAmp) {
              U = P <= 0 ? 0 : std::max(0.0, std::trunc(std::log(P) * S->LogMul() - S->BinOffset(K)));
            } else {
              U = std::trunc(std::sqrt(P) * 16);
            }
            V = std::max(V, U);
          }
          const double A = V <= 0 ? 0 : std::floor(V * S->ColScale(C) / double(1LL << S->AmpShift()));
          const double Want = std::clamp(double(Round(A + 0.5)), 0.0, double(S->BarHeight()));
          ASSERT_LT(Rec, Reported.size());
          EXPECT_NEAR(Reported[Rec], Want, 1) << "column " << C;
          ++Rec;
        }
        EXPECT_EQ(Rec, Reported.size());
        const int32_t Bin = int32_t(std::lround(Hz * N / 44100));
        const int32_t PC = S->PeakColumn();
        const int32_t B1 = S->X1(PC), B2 = S->X2(PC) == 0 ? B1 + 1 : S->X2(PC);
        EXPECT_TRUE(Bin >= B1 && Bin < B2) << "peak column " << PC << " holds bins " << B1 << "-" << B2;
      }
  S->Free();
}

// The grid in its own colour, dotted over the bars' area, only while it is on; and the
// peak's frequency written in white above the peak, within a bin of the tone, only while
// the peak display is on.
TEST_F(MMSpectrumTest, TheGridAndThePeakFrequencyAsPainted) {
  TMMSpectrum* S = Make(256, 128);
  S->SetBitsPerPixel(24);  // true colours, as the main window's analysers
  S->SetNumPeaks(0);
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(256);
  const TColor Grid = TColor(0x00C0C0);
  S->SetColor(8, Grid);
  auto Count = [&](uint32_t Colour) {
    const auto P = Picture();
    int32_t N = 0;
    for (int32_t Y = 0; Y < 128; ++Y)
      for (int32_t X = 0; X < 256; ++X) N += P.At(X, Y) == Colour;
    return N;
  };
  const double Hz = 3000;
  auto B = Block(16, 1, 256, {{Amplitude(-6), Hz / 44100}});
  S->RefreshPCMData(B.data());
  EXPECT_EQ(Count(Rgb(Grid)), 0);
  EXPECT_EQ(Count(Rgb(clWhite)), 0);
  S->SetDrawGrid(true);
  S->RefreshPCMData(B.data());
  const auto P = Picture();
  int32_t Left = 0, Right = 0;
  for (int32_t Y = 0; Y < S->BarHeight(); ++Y) {
    Left += P.At(0, Y) == Rgb(Grid);
    Right += P.At(S->Columns() - 1, Y) == Rgb(Grid);
  }
  EXPECT_GT(Left, S->BarHeight() / 4) << "a dotted line at the left edge";
  EXPECT_GT(Right, S->BarHeight() / 4) << "and at the right edge";
  S->SetDrawGrid(false);
  S->SetDisplayPeak(true);
  S->RefreshPCMData(B.data());
  const std::string Text = S->PeakFrequencyText();
  ASSERT_GE(Text.size(), 4u);
  EXPECT_EQ(Text.substr(Text.size() - 3), " Hz");
  EXPECT_NEAR(std::stod(Text), Hz, 44100.0 / 256) << Text;
  EXPECT_GT(Count(Rgb(clWhite)), 20) << "the text is written";
  S->SetDisplayPeak(false);
  S->RefreshPCMData(B.data());
  S->Invalidate();
  EXPECT_EQ(Count(Rgb(clWhite)), 0);
  S->Free();
}

// OnNeedData handlers that feed the analyser again or reset it: each runs once per
// request, and the block it gives is the one shown.
TEST_F(MMSpectrumTest, NeedDataHandlersThatFeedOrReset) {
  TMMSpectrum* S = Make();
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(256);
  auto B = Block(16, 1, 256, {{Amplitude(-6), 10.0 / 256}});
  struct THandler {
    TMMSpectrum* S;
    const void* Data;
    bool Reset;
    int32_t Calls = 0;
    void Need(TObject*) {
      ++Calls;
      if (Reset) S->ResetData();
      S->RefreshPCMData(Data);
    }
  };
  for (bool Reset : {false, true}) {
    SCOPED_TRACE(Reset ? "resetting" : "feeding");
    THandler H{S, B.data(), Reset};
    S->SetOnNeedData(TNotifyEvent(&H, &THandler::Need));
    H.Calls = 0;
    S->ResetData();
    EXPECT_EQ(H.Calls, 1);
    EXPECT_GT(S->BinValue(10), 0);
    S->SetOnNeedData(TNotifyEvent());
  }
  S->Free();
}

// The equaliser's response preview on the analyser itself: a +6 dB band from 1000 to
// 2000 Hz stands 6 dB (by the decibel scale's pixels) above the flat response around it.
TEST_F(MMSpectrumTest, TheEqualiserPreviewShowsItsBand) {
  TMMSpectrum* S = Make(256, 128);
  S->SetLogAmp(true);
  S->SetNumPeaks(0);
  S->SetFFTLength(1024);
  std::vector<int32_t> Heights(size_t(S->Columns()), -1);
  struct TBars {
    std::vector<int32_t>* Out;
    void Draw(TObject*, TMMDIBCanvas*, TRect R, int32_t N, int32_t) { (*Out)[size_t(R.left)] = N; }
  } Bars{&Heights};
  S->SetOnDrawBar(TMMSpectrumDrawBar(&Bars, &TBars::Draw));
  std::unique_ptr<TMMEqualizer, TObjectDeleter> Eq(new TMMEqualizer(nullptr));
  Eq->SetSampleRate(44100);
  Eq->SetFFTLength(1024);
  Eq->SetSpectrum(S);
  Eq->Filters()->Add(TMMEQFilter::CreateBand(1000, 2000, 6));
  ASSERT_EQ(S->SampleRate(), 44100);
  // The columns whose bins lie well inside and well outside the band.
  auto HzOf = [&](int32_t Bin) { return Bin * 44100.0 / S->FFTLength(); };
  std::vector<int32_t> In, Out;
  for (int32_t C = 0; C < S->Columns(); ++C) {
    if (S->X1(C) == -1 || Heights[size_t(C)] < 0) continue;
    const int32_t B1 = S->X1(C), B2 = S->X2(C) == 0 ? B1 + 1 : S->X2(C);
    const double Lo = HzOf(B1), Hi = HzOf(B2 - 1);
    if (Lo >= 1150 && Hi <= 1850) In.push_back(Heights[size_t(C)]);
    if ((Lo >= 200 && Hi <= 800) || (Lo >= 2400 && Hi <= 15000)) Out.push_back(Heights[size_t(C)]);
  }
  ASSERT_GE(In.size(), 3u);
  ASSERT_GE(Out.size(), 10u);
  const double Step = 6 * S->BarHeight() / 60.0;
  for (int32_t H : Out) EXPECT_NEAR(H, Out[0], 1);
  // The preview's impulse leaves store values of 41 outside the band and 83 inside it
  // (6.1 dB), and each height is rounded to whole pixels: half a pixel beyond ±1.
  for (int32_t H : In) EXPECT_NEAR(H - Out[0], Step, 1.5) << "in-band column at " << H;
  Eq->SetSpectrum(nullptr);
  S->Free();
}

TEST_F(MMSpectrumTest, ARaisingHandlerLeavesTheDrawingLockFree) {
  TMMSpectrum* S = Make();
  struct TRaise {
    void Bar(TObject*, TMMDIBCanvas*, TRect, int32_t, int32_t) { throw Exception("bar"); }
    void Clear(TObject*, TMMDIBCanvas*, TRect) { throw Exception("clear"); }
  } R;
  auto Noise8 = Noise(S->BufferBytes(), 9);
  S->SetOnDrawBar(TMMSpectrumDrawBar(&R, &TRaise::Bar));
  EXPECT_THROW(S->RefreshPCMData(Noise8.data()), Exception);
  S->SetOnDrawBar(TMMSpectrumDrawBar());
  S->OnClearBackground = TMMSpectrumClear(&R, &TRaise::Clear);
  S->SetKind(skDots);
  EXPECT_THROW(S->RefreshPCMData(Noise8.data()), Exception);
  // Another thread can take the lock: no bracket was left open.
  EXPECT_TRUE(DrawingLockFree());
  S->OnClearBackground = TMMSpectrumClear();
  S->Free();
}

class MMSpectrumTime : public MMSpectrumTest {
 protected:
  TVirtualClock Clock;
};

TEST_F(MMSpectrumTime, BarsShowTheirSpotsAndThePeakMarkerFalls) {
  TMMSpectrum* S = Make(512, 256);
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(1024);
  S->SetPeakDelay(2);
  S->SetPeakSpeed(1);
  S->SetNumPeaks(1);
  S->SetVerticalScale(10);
  auto Sine = Block(16, 1, 1024, {{Amplitude(-6), 1000.0 / 44100}});
  S->RefreshPCMData(Sine.data());
  // Probe every record's spots in the picture against its value.
  auto Check = [&](bool AfterSilence) {
    auto Image = Picture();
    int32_t Marked = 0;
    for (int32_t I = 0; I < S->RecordCount() && S->Record(I).First != -1; ++I) {
      const TMMSpectrumRecord& R = S->Record(I);
      const int32_t X = S->Left() + (R.First + std::max<int32_t>(R.End, R.First + 1)) / 2;
      const int32_t A =
          int32_t(std::clamp<int64_t>(Round(double(R.Value) * S->NumSpots() / S->BarHeight() + 0.5), 0, S->NumSpots()));
      const int32_t Peak = R.Peak;
      for (int32_t Spot = 1; Spot <= S->NumSpots(); ++Spot) {
        const int32_t Y = S->Top() + S->BarHeight() - S->FirstOffset() - (Spot - 1) * 2 - 1;
        const int32_t Zone = Spot > S->Zone2() ? 2 : Spot > S->Zone1() ? 1 : 0;
        const bool On = Spot <= A || Spot == Peak;
        if (Spot == Peak && Spot > A) ++Marked;
        ASSERT_EQ(Image.At(X, Y), Rgb(On ? Lit[Zone] : Unlit[Zone]))
            << "record " << I << " spot " << Spot << " of " << A << " peak " << Peak;
      }
    }
    if (AfterSilence) {
      EXPECT_GT(Marked, 0);
    }
  };
  Check(false);
  // Silence: the markers stay for 2·PeakDelay + 1 ticks, then fall one spot a tick.
  std::vector<int32_t> Peaks;
  for (int32_t I = 0; I < S->RecordCount() && S->Record(I).First != -1; ++I) Peaks.push_back(S->Record(I).Peak);
  std::vector<uint8_t> Silence(size_t(S->BufferBytes()), 0);
  S->RefreshPCMData(Silence.data());
  Clock.Advance(4 * 25);
  for (size_t I = 0; I < Peaks.size(); ++I) EXPECT_EQ(S->Record(int32_t(I)).Peak, Peaks[I]);
  Clock.Advance(25);
  Clock.Advance(3 * 25);
  for (size_t I = 0; I < Peaks.size(); ++I) EXPECT_EQ(S->Record(int32_t(I)).Peak, std::max(0, Peaks[I] - 4));
  S->RefreshPCMData(Silence.data());
  Check(true);
  S->Free();
}

TEST_F(MMSpectrumTest, TheReadoutShowsItsTextInsideTheDisplay) {
  TMMSpectrum* S = Make(300, 120);
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetLogAmp(true);
  S->SetNumPeaks(0);
  auto Sine = Block(16, 1, 128, {{Amplitude(-6), 1000.0 / 44100}});
  S->RefreshPCMData(Sine.data());
  const auto Before = Picture();
  EXPECT_EQ(S->InfoText(150, 60), "11.062 KHz -30.3 dB");
  struct TPoint2 {
    int32_t X, Y;
  } Points[] = {{20, 10}, {295, 115}, {150, 60}};
  for (auto P : Points) {
    SCOPED_TRACE(std::to_string(P.X) + "," + std::to_string(P.Y));
    S->Perform(WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(P.X | (P.Y << 16)));
    ASSERT_TRUE(S->InfoMode());
    // The picture stands still: a new block is ignored.
    S->RefreshPCMData(Noise(S->BufferBytes(), 4).data());
    const std::string Text = S->InfoText(P.X, P.Y);
    const auto Image = Picture();
    // The box, as the control places it, and its text drawn the same way.
    TBitmap Probe;
    Probe.Canvas()->Font()->SetName("MS Sans Serif");
    Probe.Canvas()->Font()->SetSize(8);
    const int32_t TW = Probe.Canvas()->TextWidth(Text), TH = Probe.Canvas()->TextHeight(Text);
    const TRect Box = PlaceReadoutBox(P.X, P.Y, TW, TH, S->Columns(), S->BarHeight());
    EXPECT_GE(Box.left, 0);
    EXPECT_LE(Box.right, S->Columns());
    EXPECT_LE(Box.bottom, S->BarHeight());
    const std::string Diff = TextDiffers(Image, TPoint{S->Left(), S->Top()}, Box, clWhite, [&](TCanvas* C) {
      C->Font()->SetName("MS Sans Serif");
      C->Font()->SetSize(8);
      C->Font()->SetColor(clInfoText);
      DrawReadoutBox(C, Box, Text);
    });
    EXPECT_EQ(Diff, "");
    S->Perform(WM_LBUTTONUP, 0, LPARAM(P.X | (P.Y << 16)));
    EXPECT_FALSE(S->InfoMode());
    // The area under the box is back.
    const auto After = Picture();
    for (int32_t Y = Box.top; Y < Box.bottom; ++Y)
      for (int32_t X = Box.left; X < Box.right; ++X) {
        ASSERT_EQ(After.At(S->Left() + X, S->Top() + Y), Before.At(S->Left() + X, S->Top() + Y)) << X << "," << Y;
      }
  }
  // ResetData during a readout ends it first.
  S->Perform(WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(100 | (50 << 16)));
  ASSERT_TRUE(S->InfoMode());
  S->ResetData();
  EXPECT_FALSE(S->InfoMode());
  S->Free();
}

}  // namespace
