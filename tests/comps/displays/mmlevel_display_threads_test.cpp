// Two level bars and a meter fed by a connector on a producer thread (buffers passing,
// display passes, resets) while the GUI thread changes every setting of the three
// controls, paints and takes the window's picture, and the shared timer lets the peaks
// fall. Run under the thread sanitizer; afterwards the displays still show a known level
// and the DIB drawing lock is free.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "MMDisplaySupport.h"
#include "devices/MMConect.h"
#include "displays/MMLevel.h"
#include "displays/MMMeter.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;

namespace {

constexpr int32_t LevelGuiPasses = 40;
constexpr int32_t LevelRoundsPerPass = 3;
constexpr double Freq = 1000.0 / 44100;

class LevelDisplaysThreads : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 300, 200);
  }
};

TEST_F(LevelDisplaysThreads, AConnectorThreadFeedsWhileTheWindowChangesThem) {
  auto* Bar = PlaceDisplay<TMMLevel>(Form, 0, 0, 128, 16);
  auto* Gr = PlaceDisplay<TMMLevel>(Form, 0, 20, 128, 16);
  auto* Meter = PlaceDisplay<TMMMeter>(Form, 140, 0, 128, 80);
  Gr->SetInverted(true);
  for (TMMLevel* L : {Bar, Gr}) {
    L->SetPeakDelay(0);
    L->SetPeakSpeed(1);
  }
  Meter->SetPeakDelay(0);
  Meter->SetPeakSpeed(1);
  TMMConnector C(nullptr);
  C.SetRealTime(false);
  C.SetAutoTrigger(false);
  C.SetSynchronize(false);
  C.SetLevel(0, Bar);
  C.SetLevel(1, Gr);
  C.SetMeter(0, Meter);
  const WAVEFORMATEX F = Format(16, 2, 44100);
  C.SetPWaveFormat(&F);
  C.SetBufferSize(4 * 800);
  C.Opened();
  C.Started();
  ASSERT_TRUE(C.IsStarted());
  vcltest::Pump();

  // Loud and quiet buffers in turn, so that levels and peaks move every pass.
  std::vector<std::vector<uint8_t>> Buffers;
  for (double DB : {-1.0, -30.0, -9.0, -50.0})
    Buffers.push_back(Block(16, 2, 800, {TTone{Amplitude(DB), Freq}, TTone{Amplitude(DB - 6), Freq}}));
  // A few rounds per GUI pass, so that the run stays short under the sanitizer and the
  // producer meets every pass's changes.
  TPacedProducer Producer(LevelRoundsPerPass, [&](int32_t R) {
    auto& B = Buffers[size_t(R) % Buffers.size()];
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(B.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(B.size());
    C.BufferReady(&H);
    for (int32_t I = 0; I < 4; ++I) C.TriggerDisplays();
    if (R % 8 == 7) {
      Bar->ResetData();
      Meter->ResetData();
    }
  });

  TBitmap Face;
  Face.SetSize(16, 8);
  Face.Canvas()->Brush()->SetColor(clNavy);
  Face.Canvas()->FillRect(TRect{0, 0, 16, 8});
  // The readings only have to happen (the thread sanitizer judges them).
  volatile int64_t ReadingsSink = 0;
  for (int32_t P = 0; P < LevelGuiPasses; ++P) {
    for (TMMLevel* L : {Bar, Gr}) {
      L->SetKind(TMMLevelKind((P / 4) % 2));
      L->SetBounds(0, L == Bar ? 0 : 20, 128 - (P % 3) * 20, 16 + (P % 2) * 4);
      L->SetSpotWidth(1 + P % 3);
      L->SetSpotSpace(P % 2);
      L->SetPoint1(40 + P % 20);
      L->SetPoint2(70 + P % 25);
      L->SetLogAmp(P % 2 == 0);
      L->SetSensitivy(-20 - P % 50);
      L->SetGain(P % 9 - 4);
      L->SetDCOffsetL(P % 5);
      L->SetDCOffsetR(-(P % 3));
      L->SetDirection(TMMLevelDirection(P % 3));
      L->SetNumPeaks(P % 4);
      L->SetDecayMode(TMMDecayMode(P % 4));
      L->SetDecay(1 + P % 6);
      L->SetColor(P % 6, TColor(0x10000 * (P % 200) + 0x40));
      L->SetActiveDoted(P % 5 == 0);
      L->SetBitsPerPixel(P % 4 == 3 ? 8 : 24);
      ReadingsSink = ReadingsSink + L->Value() + L->GetPercent();
    }
    Bar->SetEnabled(P % 10 != 9);
    Meter->SetBounds(140, 0, 128 + (P % 3) * 16, 80 - (P % 2) * 10);
    Meter->SetScaleAngle(45 + (P % 4) * 45);
    Meter->SetScaleTicks(11 + P % 30);
    Meter->SetLogAmp(P % 3 != 0);
    Meter->SetSensitivy(-30 - P % 40);
    Meter->SetCaption(P % 2 ? "dB" : "VU");
    Meter->Font()->SetSize(7 + P % 4);
    Meter->Font()->SetName(P % 2 ? "ARIAL" : "MS Sans Serif");
    Meter->SetShowPeak(P % 4 != 1);
    Meter->SetNeedleWidth(1 + P % 2);
    Meter->SetDCOffsetL(P % 4);
    Meter->SetDecayMode(TMMDecayMode((P + 1) % 4));
    if (P % 5 == 0) Meter->SetBackGroundDIB(P % 10 == 0 ? &Face : nullptr);
    ReadingsSink = ReadingsSink + Meter->Value();
    Form->Repaint();
    vcltest::Pump();
    (void)Picture();
    Producer.PassDone(P);
  }
  // The producer has met the window's changes for some rounds at least.
  while (Producer.Rounds() < 8) std::this_thread::yield();
  Producer.Stop();
  EXPECT_TRUE(DrawingLockFree());

  // Known settings again: a −6 dBFS left channel lights the bar to the count of the
  // decibel scale.
  Bar->SetEnabled(true);
  Bar->SetKind(lkHorizontal);
  Bar->SetBounds(0, 0, 200, 17);
  Bar->SetSpotWidth(1);
  Bar->SetSpotSpace(1);
  Bar->SetLogAmp(true);
  Bar->SetSensitivy(-35);
  Bar->SetGain(0);
  Bar->SetDCOffsetL(0);
  Bar->SetDCOffsetR(0);
  Bar->SetDirection(dirNormal);
  Bar->SetDecayMode(dmNone);
  Bar->SetChannel(chLeft);
  Bar->ResetData();
  auto Known = Block(16, 2, 800, {TTone{Amplitude(-6), Freq}, TTone{0, Freq}});
  TMMWaveHdr H{};
  H.lpData = reinterpret_cast<char*>(Known.data());
  H.dwBufferLength = H.dwBytesRecorded = DWORD(Known.size());
  C.BufferReady(&H);
  C.TriggerDisplays();
  EXPECT_NEAR(Bar->CurrentSpots(), std::lround(29.0 * Bar->NumSpots() / 35), 1);
  C.Stopped();
  C.Closed();
  EXPECT_TRUE(DrawingLockFree());
}

}  // namespace
