// The level bar and the analogue meter as the connector's displays: the connector hands
// them its format, feeds them block by block from the buffers that pass (each family
// advancing by its own display's block size), clears them when the chain stops, and
// forgets a display that goes away. The blocks are sines generated here at chosen peak
// levels; the bars' lit spots are read back from the window's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MMDisplaySupport.h"
#include "devices/MMConect.h"
#include "displays/MMLevel.h"
#include "displays/MMMeter.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

// 1 kHz at 44.1 kHz: a block of 50 frames holds a whole period, so its peak is the
// sine's within 0.03 dB.
constexpr double Freq = 1000.0 / 44100;

// Spots a bar of N lights for a peak at DB dBFS (decibel scale, Sensitivy −35), and the
// meter's needle position (Sensitivy −50).
int32_t BarSpots(double DB, int32_t N = 100) { return DB <= -35 ? 0 : int32_t(std::lround((DB + 35) * N / 35)); }
int32_t NeedleAt(double DB) { return DB <= -50 ? 0 : int32_t(std::lround((DB + 50) * 32767 / 50)); }

class LevelDisplays : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 240, 200);
    NewConnector();
  }
  // A connector driven by hand: one display pass per call, no clock.
  void NewConnector() {
    delete C;
    C = new TMMConnector(nullptr);
    C->SetRealTime(false);
    C->SetAutoTrigger(false);
    C->SetSynchronize(false);
  }
  void TearDown() override {
    delete C;
    VisualFixture::TearDown();
  }
  // A 200 × 17 bar (100 spots of one pixel, one apart) without peak marker.
  TMMLevel* Bar(int32_t Top, TMMChannel Channel) {
    auto* L = new TMMLevel(Form);
    L->Bevel()->SetBevelOuter(bvNone);
    L->SetParent(Form);
    L->SetBounds(0, Top, 200, 17);
    L->SetNumPeaks(0);
    L->SetChannel(Channel);
    for (int32_t I = 0; I < 3; ++I) {
      L->SetColor(I, Lit[I]);
      L->SetColor(3 + I, Unlit[I]);
    }
    return L;
  }
  TMMMeter* Needle(int32_t Top, TMMChannel Channel) {
    auto* M = new TMMMeter(Form);
    M->Bevel()->SetBevelOuter(bvNone);
    M->SetParent(Form);
    M->SetBounds(0, Top, 170, 90);
    M->SetChannel(Channel);
    return M;
  }
  // The lit spots of a bar in the window's picture; they must run from the first spot.
  int32_t LitInPicture(TMMLevel* L) {
    const auto Image = Picture();
    const int32_t Z1 = L->Point1() * L->NumSpots() / 100, Z2 = L->Point2() * L->NumSpots() / 100;
    int32_t Count = 0;
    for (int32_t I = 1; I <= L->NumSpots(); ++I) {
      const int32_t Zone = I > Z2 ? 2 : I > Z1 ? 1 : 0;
      const uint32_t Px = Image.At(L->Left() + (I - 1) * 2, L->Top() + 8);
      if (Px == Rgb(Lit[Zone])) {
        EXPECT_EQ(Count, I - 1) << "spot " << I << " lit after an unlit one";
        ++Count;
      } else {
        EXPECT_EQ(Px, Rgb(Unlit[Zone])) << "spot " << I;
      }
    }
    return Count;
  }
  // One buffer through the chain, then Passes display passes.
  void Play(std::vector<uint8_t> Data, int32_t Passes) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(Data.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Data.size());
    C->BufferReady(&H);
    for (int32_t I = 0; I < Passes; ++I) C->TriggerDisplays();
  }
  void Start(const WAVEFORMATEX& F, int32_t BufferBytes) {
    C->SetPWaveFormat(&F);
    C->SetBufferSize(BufferBytes);
    C->Opened();
    C->Started();
    ASSERT_TRUE(C->IsStarted());
  }

  TMMConnector* C = nullptr;
};

// Left at −6 dBFS, right at −20 dBFS, in every format the displays read: the left and
// right bars and the left meter show their channel's level, a mono stream shows its one
// channel on both, and four channels are read as whole frames of which the first two count.
TEST_F(LevelDisplays, TheConnectorsBlocksLightTheBarsAndMoveTheNeedle) {
  struct TCase {
    int32_t Bits, Channels;
  };
  for (TCase K : {TCase{16, 2}, TCase{16, 1}, TCase{8, 2}, TCase{8, 1}, TCase{16, 4}}) {
    SCOPED_TRACE(std::to_string(K.Bits) + " bits, " + std::to_string(K.Channels) + " channels");
    NewConnector();
    TMMLevel* Left = Bar(0, chLeft);
    TMMLevel* Right = Bar(20, chRight);
    TMMMeter* Meter = Needle(40, chLeft);
    C->SetLevel(0, Left);
    C->SetLevel(1, Right);
    C->SetMeter(0, Meter);
    const WAVEFORMATEX F = Format(K.Bits, K.Channels, 44100);
    C->SetPWaveFormat(&F);
    // The connector's format reached the displays; the channel stays.
    const int32_t Frame = K.Bits / 8 * K.Channels;
    for (TMMLevel* L : {Left, Right}) {
      EXPECT_EQ(L->BitLength(), K.Bits == 8 ? b8Bit : b16Bit);
      EXPECT_EQ(int32_t(L->Mode()), K.Channels - 1);
      EXPECT_EQ(L->DataSize(), Frame * 50);
    }
    EXPECT_EQ(Left->Channel(), chLeft);
    EXPECT_EQ(Meter->DataSize(), Frame * 50);
    EXPECT_EQ(Meter->Mode(), Left->Mode());

    Start(F, Frame * 200);
    Play(Block(K.Bits, K.Channels, 200, {TTone{Amplitude(-6), Freq}, TTone{Amplitude(-20), Freq}}), 1);
    EXPECT_EQ(C->PassCount(TMMConnector::fLevel), 1);
    EXPECT_EQ(C->PassCount(TMMConnector::fMeter), 1);
    const double RightDB = K.Channels == 1 ? -6 : -20;
    EXPECT_NEAR(Left->CurrentSpots(), BarSpots(-6), 1);
    EXPECT_NEAR(Right->CurrentSpots(), BarSpots(RightDB), 1);
    EXPECT_EQ(LitInPicture(Left), Left->CurrentSpots());
    EXPECT_EQ(LitInPicture(Right), Right->CurrentSpots());
    // 0.05 dB of the meter's 50 is 33 steps of its 32767.
    EXPECT_NEAR(Meter->Current(), NeedleAt(-6), 40);
    C->Stopped();
    C->Closed();
    Left->Free();
    Right->Free();
    Meter->Free();
  }
}

// Each display pass hands the bars the next block of their size and the meter the next
// of its own: 441 frames for the bars, 882 for the meter, over blocks of 441 frames that
// step through chosen levels.
TEST_F(LevelDisplays, EachPassTakesTheNextBlockOfTheDisplaysSize) {
  TMMLevel* L = Bar(0, chBoth);
  L->SetSamples(441);
  TMMMeter* M = Needle(40, chBoth);
  M->SetSamples(882);
  M->SetShowPeak(false);
  C->SetLevel(0, L);
  C->SetMeter(0, M);
  const WAVEFORMATEX F = Format(16, 2, 44100);
  const double Levels[] = {-100, -30, -12, -3, -20, -6, -40, -1};
  std::vector<uint8_t> Data;
  for (double DB : Levels) {
    const double A = DB < -90 ? 0 : Amplitude(DB);
    const auto B = Block(16, 2, 441, {TTone{A, Freq}});
    Data.insert(Data.end(), B.begin(), B.end());
  }
  Start(F, int32_t(Data.size()));
  ASSERT_EQ(L->DataSize(), 441 * 4);
  ASSERT_EQ(M->DataSize(), 882 * 4);
  Play(Data, 0);
  for (int32_t K = 0; K < 8; ++K) {
    SCOPED_TRACE("pass " + std::to_string(K));
    C->TriggerDisplays();
    EXPECT_EQ(C->PassCount(TMMConnector::fLevel), K + 1);
    EXPECT_NEAR(L->CurrentSpots(), BarSpots(Levels[K]), 1);
    EXPECT_EQ(LitInPicture(L), L->CurrentSpots());
    if (K < 4) {
      // The meter's block holds blocks 2K and 2K + 1; its peak is the louder one's.
      EXPECT_EQ(C->PassCount(TMMConnector::fMeter), K + 1);
      EXPECT_NEAR(M->Current(), NeedleAt(std::max(Levels[2 * K], Levels[2 * K + 1])), 40);
    }
  }
  EXPECT_EQ(C->PassCount(TMMConnector::fMeter), 4) << "the meter's blocks ran out after four passes";
  C->Stopped();
  C->Closed();
}

// Stopping the chain clears the bar, its marker and the meter's needles; a later format
// reaches the displays that are still linked, and a display freed while linked leaves
// its slot so that the next buffers and passes do not reach it.
TEST_F(LevelDisplays, AStopClearsTheDisplaysAndAFreedOneLeavesItsSlot) {
  TMMLevel* L = Bar(0, chLeft);
  L->SetNumPeaks(2);
  TMMLevel* Gone = Bar(20, chLeft);
  TMMMeter* M = Needle(40, chLeft);
  C->SetLevel(0, L);
  C->SetLevel(1, Gone);
  C->SetMeter(1, M);
  const WAVEFORMATEX F = Format(16, 1, 44100);
  Start(F, 400);
  Play(Block(16, 1, 200, {TTone{Amplitude(-3), Freq}}), 1);
  ASSERT_GT(L->CurrentSpots(), 80);
  ASSERT_GT(L->PeakSpot(), 80);
  ASSERT_GT(M->PeakValue(), 30000);
  C->Stopped();
  C->Closed();
  EXPECT_EQ(L->CurrentSpots(), 0);
  EXPECT_EQ(L->PeakSpot(), 0);
  EXPECT_EQ(M->Current(), 0);
  EXPECT_EQ(M->PeakValue(), 0);
  vcltest::Pump();
  EXPECT_EQ(LitInPicture(L), 0) << "the cleared bar is repainted";

  Gone->Free();
  EXPECT_EQ(C->Level(1), nullptr);
  EXPECT_EQ(C->Level(0), L);
  const WAVEFORMATEX F8 = Format(8, 2, 22050);
  Start(F8, 400);
  EXPECT_EQ(L->BitLength(), b8Bit);
  EXPECT_EQ(L->Mode(), mStereo);
  EXPECT_EQ(L->Channel(), chLeft);
  EXPECT_EQ(M->DataSize(), 100);
  Play(Block(8, 2, 200, {TTone{Amplitude(-12), Freq}, TTone{0, Freq}}), 1);
  EXPECT_NEAR(L->CurrentSpots(), BarSpots(-12), 1);
  EXPECT_NEAR(M->Current(), NeedleAt(-12), 60);
  C->Stopped();
  C->Closed();
}

}  // namespace
