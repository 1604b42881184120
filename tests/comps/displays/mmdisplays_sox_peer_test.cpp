// The analysers fed from files that sox makes, read through the wave file routines: a
// linear sweep from 100 Hz to 10 kHz climbs the spectrogram's rows, and an 8-bit sine
// stands in the spectrum's column of its bin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MMDisplaySupport.h"
#include "comps/wave/AudioFileTestSupport.h"
#include "devices/MMConect.h"
#include "displays/MMOscope.h"
#include "displays/MMSpGram.h"
#include "displays/MMSpectr.h"
#include "wave/MMWaveIO.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;

namespace {

struct TWave {
  WAVEFORMATEX Format{};
  std::vector<uint8_t> Data;
};

// Makes a file with sox (no dither) and reads it back through the wave file routines.
TWave SoxWave(const std::string& Name, const std::string& Options, const std::string& Effects) {
  char Folder[] = "/tmp/displaysoxXXXXXX";
  const std::string Dir = mkdtemp(Folder);
  const std::string Path = Dir + "/" + Name;
  TWave W;
  EXPECT_TRUE(audiotest::Shell("sox -D -n " + Options + " " + Path + " " + Effects)) << Effects;
  TWaveFileBlock* B = nullptr;
  EXPECT_EQ(WaveOpenFile(B, Path.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
  if (B) {
    W.Format = B->Format;
    W.Data.resize(B->DataBytes);
    EXPECT_EQ(WaveReopenFile(B), 0);
    EXPECT_EQ(WaveReadData(B, W.Data.data(), int32_t(W.Data.size())), int32_t(W.Data.size()));
    WaveCloseFile(B);
  }
  std::system(("rm -rf " + Dir).c_str());
  return W;
}

class DisplaysSox : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 400, 300);
  }
  template <typename T>
  T* Make(int32_t W, int32_t H) {
    auto* D = new T(Form);
    D->Bevel()->SetBevelOuter(bvNone);
    D->SetParent(Form);
    D->SetBounds(0, 0, W, H);
    return D;
  }
};

TEST_F(DisplaysSox, ASweepClimbsTheSpectrogram) {
  const TWave W = SoxWave("sweep.wav", "-r 44100 -b 16 -c 1", "synth 2 sine 100:10000 vol 0.5");
  ASSERT_EQ(W.Format.nSamplesPerSec, 44100u);
  auto* S = Make<TMMSpectrogram>(100, 128);
  S->SetPCMWaveFormat(&W.Format);
  S->SetFFTLength(1024);
  S->SetBarWidth(0);
  S->SetAmplitudeScale(1);
  vcltest::Pump();
  const int32_t N = 1024, Blocks = int32_t(W.Data.size() / 2 / N);
  const int32_t Bytes = S->BufferBytes();
  ASSERT_EQ(Bytes, N * 2);
  // The DIB's index at a column and a row counted from the bottom.
  auto Index = [&](int32_t X, int32_t Row) {
    TMMDIBCanvas* D = S->DIBCanvas();
    const int32_t Stride = (D->Width() + 3) & ~3;
    return D->Surface()[size_t(Row) * size_t(Stride) + size_t(X)];
  };
  int32_t Previous = -1;
  for (int32_t K = 0; K < std::min(Blocks, S->Columns()); ++K) {
    S->RefreshPCMData(W.Data.data() + size_t(K) * size_t(Bytes));
    const int32_t X = S->WriteColumn() - 1;
    int32_t Best = -1, BestRow = -1, Group = 0;
    for (int32_t Row = 0; Row < S->Rows(); ++Row) {
      if (S->RowFirstBin(Row) != -1) Group = Row;
      if (Index(X, Row) > Best) {
        Best = Index(X, Row);
        BestRow = Group;
      }
    }
    // The sweep's frequency at the block's centre, as a bin; the brightest row holds it
    // or lies next to the row that does.
    const double Hz = 100 + 9900 * ((K + 0.5) * N / 44100.0) / 2;
    const int32_t Bin = int32_t(std::lround(Hz * N / 44100));
    const int32_t B1 = S->RowFirstBin(BestRow), B2 = S->RowEndBin(BestRow) == 0 ? B1 + 1 : S->RowEndBin(BestRow);
    const int32_t RowWidth = std::max(1, B2 - B1);
    EXPECT_TRUE(Bin >= B1 - RowWidth && Bin < B2 + RowWidth)
        << "block " << K << " at " << Hz << " Hz: brightest row " << BestRow << " holds bins " << B1 << "-" << B2;
    EXPECT_GE(BestRow, Previous) << "block " << K;
    Previous = BestRow;
  }
  EXPECT_GT(Previous, S->Rows() / 3);
  S->Free();
}

TEST_F(DisplaysSox, AnEightBitSineStandsInItsColumn) {
  const TWave W = SoxWave("sine8.wav", "-r 22050 -b 8 -c 2", "synth 1 sine 3000 vol 0.5");
  ASSERT_EQ(W.Format.wBitsPerSample, 8);
  ASSERT_EQ(W.Format.nChannels, 2);
  auto* S = Make<TMMSpectrum>(256, 128);
  S->SetNumPeaks(0);
  S->SetPCMWaveFormat(&W.Format);
  S->SetFFTLength(512);
  ASSERT_EQ(S->SampleRate(), 22050);
  ASSERT_LE(size_t(S->BufferBytes()), W.Data.size());
  S->RefreshPCMData(W.Data.data());
  const int32_t Bin = int32_t(std::lround(3000.0 * 512 / 22050));
  const int32_t PC = S->PeakColumn();
  const int32_t B1 = S->X1(PC), B2 = S->X2(PC) == 0 ? B1 + 1 : S->X2(PC);
  EXPECT_TRUE(Bin >= B1 && Bin < B2) << "peak column " << PC << " holds bins " << B1 << "-" << B2;
  S->Free();
}

// The sweep played into a connector that feeds a spectrum, a spectrogram and an
// oscilloscope, one pass per block: the spectrum's strongest column climbs with the
// sweep from its start to its end.
TEST_F(DisplaysSox, AConnectorFeedsTheSweepToTheDisplays) {
  const TWave W = SoxWave("sweep.wav", "-r 44100 -b 16 -c 1", "synth 2 sine 100:10000 vol 0.5");
  auto* S = Make<TMMSpectrum>(256, 100);
  S->SetNumPeaks(0);
  S->SetFFTLength(1024);
  auto* Gram = Make<TMMSpectrogram>(100, 100);
  Gram->SetFFTLength(1024);
  auto* Scope = Make<TMMOscope>(100, 60);
  Gram->SetTop(110);
  Scope->SetTop(220);
  TMMConnector C(nullptr);
  C.SetRealTime(false);
  C.SetAutoTrigger(false);
  C.SetSynchronize(false);
  C.SetPWaveFormat(&W.Format);
  C.SetSpectrum(0, S);
  C.SetSpectrogram(0, Gram);
  C.SetOscope(0, Scope);
  ASSERT_EQ(S->SampleRate(), 44100);
  C.Opened();
  C.Started();
  auto PeakHz = [&] {
    const int32_t PC = S->PeakColumn();
    return S->X1(PC) * 44100.0 / 1024;
  };
  const size_t Chunk = 8192;
  std::vector<double> Peaks;
  for (size_t At = 0; At + Chunk <= W.Data.size(); At += Chunk) {
    std::vector<uint8_t> Part(W.Data.begin() + long(At), W.Data.begin() + long(At + Chunk));
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(Part.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Part.size());
    C.BufferReady(&H);
    for (int32_t I = 0; I < 4; ++I) C.TriggerDisplays();
    Peaks.push_back(PeakHz());
  }
  C.Stopped();
  C.Closed();
  ASSERT_GT(Peaks.size(), 10u);
  EXPECT_LT(Peaks.front(), 400);
  EXPECT_GT(Peaks.back(), 9000);
  for (size_t I = 1; I < Peaks.size(); ++I) EXPECT_GE(Peaks[I] + 50, Peaks[I - 1]) << "chunk " << I;
  EXPECT_GT(C.PassCount(TMMConnector::fSpectrum), 0);
  EXPECT_GT(C.PassCount(TMMConnector::fOscope), 0);
  S->Free();
  Gram->Free();
  Scope->Free();
}

}  // namespace
