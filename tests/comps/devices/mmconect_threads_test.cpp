// The connector with recording displays on virtual time: block offsets, the release of
// blocks in step with the clock, the slots, silence while paused, non-PCM chains, the
// drives (message loop and timer) as a running connector moves between them, and the
// turns the windows get in each pass of the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "core/MMUtils.h"
#include "devices/MMConect.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"
#include "win/Messages.h"
#include "win/Threads.h"

namespace {

// The windows' event loop, counting the turns it is given: each round of pending messages
// handled on the main thread gives it one.
class TCountingLoop : public TMainThreadEventLoop {
 public:
  TCountingLoop() { SetMainThreadEventLoop(this); }
  ~TCountingLoop() override { SetMainThreadEventLoop(nullptr); }
  void ProcessPending() override { ++Turns; }
  void Sleep(DWORD TimeoutMs) override {
    std::unique_lock<std::mutex> L(Lock);
    auto Woken = [this] { return FWoken; };
    if (TimeoutMs == INFINITE)
      Waked.wait(L, Woken);
    else
      Waked.wait_for(L, std::chrono::milliseconds(TimeoutMs), Woken);
    FWoken = false;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> G(Lock);
      FWoken = true;
    }
    Waked.notify_all();
  }
  // The turns given while the main thread runs its messages for Ms of virtual time.
  int64_t TurnsOver(uint32_t Ms) {
    const int64_t Before = Turns;
    DelayMs(Ms, true);
    return Turns - Before;
  }

  int64_t Turns = 0;  // main thread only

 private:
  std::mutex Lock;
  std::condition_variable Waked;
  bool FWoken = false;
};

// A display that records what it is given: the first sample of each block (the ramp
// below makes it the block's offset / 2) and when.
template <typename Base>
class TRec : public TComponent, public Base {
 public:
  explicit TRec(int32_t Size) : TComponent(nullptr), FSize(Size) {}
  TComponent* DisplayComponent() override { return this; }
  void SetPCMWaveFormat(const WAVEFORMATEX* F) override {
    if (!F || F->wFormatTag != WAVE_FORMAT_PCM) throw Exception("Invalid WaveFormat");
    std::lock_guard<std::mutex> G(Lock);
    Format = *F;
  }
  void RefreshPCMData(const void* Data) override {
    std::lock_guard<std::mutex> G(Lock);
    Firsts.push_back(Format.wBitsPerSample == 8 ? *static_cast<const uint8_t*>(Data)
                                                : *static_cast<const int16_t*>(Data));
    Times.push_back(ClockNow());
    AllBytes.push_back(std::string(static_cast<const char*>(Data), size_t(FSize)));
  }
  void ResetData() override { ++Resets; }
  int32_t DataSize() override { return FSize; }

  std::mutex Lock;
  WAVEFORMATEX Format{};
  std::vector<int32_t> Firsts;
  std::vector<int64_t> Times;
  std::vector<std::string> AllBytes;
  int Resets = 0;

 private:
  int32_t FSize;
};

class TRecOscope : public TRec<TMMOscopeDisplay> {
 public:
  using TRec::TRec;
  int32_t FFTLength() override { return 64; }
  bool Scroll() override { return false; }
  bool Accelerate() override { return false; }
  int32_t BitLengthCode() override { return 1; }
  int32_t ModeCode() override { return 1; }
};

WAVEFORMATEX Pcm(int Bits) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, 2, 44100);
  return F;
}

// 16-bit samples numbered by their byte offset / 2.
std::vector<int16_t> Ramp(size_t Samples) {
  std::vector<int16_t> V(Samples);
  for (size_t I = 0; I < Samples; ++I) V[I] = int16_t(I);
  return V;
}

class Connector : public ::testing::Test {
 protected:
  void Push(TMMConnector& C, std::vector<int16_t>& Data) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(Data.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Data.size() * 2);
    C.BufferReady(&H);
  }
  TWatchdog FWatchdog;
  TVirtualClock FClock;
};

TEST_F(Connector, BlocksOfABufferAndTheSlots) {
  TMMConnector C(nullptr);
  C.SetRealTime(false);
  C.SetAutoTrigger(false);
  C.SetSynchronize(false);
  WAVEFORMATEX F = Pcm(16);
  C.SetPWaveFormat(&F);
  TRec<TMMLevelDisplay> Level(400);
  C.SetLevel(0, &Level);
  EXPECT_EQ(Level.Format.wBitsPerSample, 16);
  C.Opened();
  C.Started();
  auto Data = Ramp(1024);
  Push(C, Data);
  for (int I = 0; I < 7; ++I) C.TriggerDisplays();
  EXPECT_EQ(Level.Firsts, (std::vector<int32_t>{0, 200, 400, 600, 800}));
  EXPECT_EQ(C.PassCount(TMMConnector::fLevel), 5);

  // A display sits in one slot of a pair; spectrum slots may share one.
  TRec<TMMMeterDisplay> Meter(100);
  C.SetMeter(0, &Meter);
  C.SetMeter(1, &Meter);
  EXPECT_EQ(C.Meter(1), nullptr);
  TRec<TMMSpectrumDisplay> Spectrum(100);
  C.SetSpectrum(0, &Spectrum);
  C.SetSpectrum(3, &Spectrum);
  EXPECT_EQ(C.Spectrum(3), &Spectrum);
  C.Stopped();
  EXPECT_GE(Level.Resets, 1);
  C.Closed();
  {
    // A display that goes away leaves its slot.
    auto* Gone = new TRec<TMMLightDisplay>(10);
    C.SetLight(1, Gone);
    delete Gone;
    EXPECT_EQ(C.Light(1), nullptr);
  }
}

TEST_F(Connector, BlocksAreReleasedWithTheClock) {
  TMMConnector C(nullptr);
  WAVEFORMATEX F = Pcm(16);  // 176400 bytes per second
  C.SetPWaveFormat(&F);
  C.SetBufferSize(35280);
  TRec<TMMLevelDisplay> Level(17640);
  C.SetLevel(0, &Level);
  // Each pass of the message loop gives the windows 200 turns: passes show as turns.
  C.SetSpeed(4801);
  TCountingLoop Windows;
  C.Opened();
  C.Started();
  DelayMs(5, true);
  ASSERT_TRUE(C.IsRunning());
  EXPECT_GE(Windows.TurnsOver(20), 2000);
  auto Data = Ramp(17640);
  const int64_t Arrival = ClockNow();
  Push(C, Data);
  DelayMs(300, true);
  ASSERT_EQ(Level.Times.size(), 2u);
  EXPECT_EQ(Level.Firsts[1], 8820);
  const int64_t Released = Level.Times[1] - Arrival;
  EXPECT_GE(Released, 100000000);
  EXPECT_LE(Released, 102000000);

  // A running connector moves between its drives: on the timer the loop's passes end
  // (a pass already under way may finish first).
  C.SetTriggerMethod(tmTimer);
  DelayMs(5, true);
  EXPECT_LT(Windows.TurnsOver(20), 1000);
  const size_t Before = Level.Times.size();
  Push(C, Data);
  DelayMs(300, true);
  EXPECT_EQ(Level.Times.size(), Before + 2);
  C.SetTriggerMethod(tmMessage);
  EXPECT_GE(Windows.TurnsOver(20), 2000);
  C.Stopped();
  DelayMs(5, true);
  EXPECT_LT(Windows.TurnsOver(20), 1000);
  C.Closed();
}

TEST_F(Connector, PausedDisplaysKeepGettingSilence) {
  for (int Bits : {8, 16}) {
    TMMConnector C(nullptr);
    C.SetSynchronize(false);
    WAVEFORMATEX F = Pcm(Bits);
    C.SetPWaveFormat(&F);
    TRec<TMMLevelDisplay> Level(256);
    TRecOscope Scope(256);
    C.SetLevel(0, &Level);
    C.SetOscope(0, &Scope);
    C.Opened();
    C.Started();
    DelayMs(5, true);
    std::vector<int16_t> Loud(1024, int16_t(0x5A5A));
    Push(C, Loud);
    DelayMs(50, true);
    C.Paused();
    const size_t Before = Level.AllBytes.size();
    DelayMs(200, true);
    ASSERT_GT(Level.AllBytes.size(), Before + 8) << Bits;
    const char Silence = Bits == 8 ? char(128) : 0;
    for (size_t I = Before; I < Level.AllBytes.size(); ++I)
      ASSERT_EQ(Level.AllBytes[I], std::string(256, Silence)) << Bits << " " << I;
    EXPECT_GT(Scope.AllBytes.size(), 8u);
    C.Restarted();
    C.Stopped();
    C.Closed();
  }
}

TEST_F(Connector, ANonPcmChainWithoutConversionFeedsNoDisplay) {
  TMMConnector C(nullptr);
  C.SetAutoConvert(false);
  C.SetSynchronize(false);
  WAVEFORMATEX F = Pcm(16);
  F.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  C.SetPWaveFormat(&F);
  TRec<TMMLevelDisplay> Level(64);
  C.SetLevel(0, &Level);
  TMMDSPInterface Sink(nullptr);
  int Passed = 0;
  struct TCount {
    int* N;
    void Ready(TObject*, PWaveHdr) { ++*N; }
  } Count{&Passed};
  Sink.OnBufferReady = TMMBufferEvent(&Count, &TCount::Ready);
  C.SetOutput(&Sink);
  C.Opened();
  C.Started();
  auto Data = Ramp(512);
  Push(C, Data);
  DelayMs(50, true);
  EXPECT_EQ(Passed, 1);
  EXPECT_TRUE(Level.Firsts.empty());
  C.Stopped();
  C.Closed();
}

// Each pass of the message loop first lets the windows handle what is pending, 5001 less
// the largest speed of the connectors there are times, then feeds the displays.
TEST_F(Connector, EachPassGivesTheWindowsTurnsByTheLargestSpeed) {
  struct {
    int32_t Speed, Other;  // Other: 0, none
    int64_t Turns;
  } const Cases[] = {{5000, 0, 1}, {1, 0, 5000}, {1, 4000, 1001}, {-7, 0, 5000}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE("speed " + std::to_string(Case.Speed) + " beside " + std::to_string(Case.Other));
    TCountingLoop Windows;
    TMMConnector C(nullptr);
    C.SetSpeed(Case.Speed);
    std::unique_ptr<TMMConnector> Other;
    if (Case.Other) {
      Other = std::make_unique<TMMConnector>(nullptr);
      Other->SetSpeed(Case.Other);
    }
    std::vector<int64_t> AtPass;
    struct TMark {
      std::vector<int64_t>* At;
      TCountingLoop* Loop;
      void Passed(TObject*) { At->push_back(Loop->Turns); }
    } Mark{&AtPass, &Windows};
    C.OnTrigger = TNotifyEvent(&Mark, &TMark::Passed);
    WAVEFORMATEX F = Pcm(16);
    C.SetPWaveFormat(&F);
    C.Opened();
    C.Started();
    DelayMs(10, true);
    C.Stopped();
    C.Closed();
    ASSERT_GE(AtPass.size(), 4u);
    // Between two passes: the next pass's turns, and a few of the wait's own.
    int64_t Least = INT64_MAX;
    for (size_t I = 1; I < AtPass.size(); ++I) Least = std::min(Least, AtPass[I] - AtPass[I - 1]);
    EXPECT_GE(Least, Case.Turns);
    EXPECT_LT(Least, Case.Turns + 200);
  }
}

// With a trigger mode the oscilloscopes start where the signal crosses the trigger level
// (percent of full scale) in the flank's direction, so that a periodic signal stands still; without one they
// start at the buffer's front.
TEST_F(Connector, TheOscilloscopeStartsAtTheCrossingOfItsTriggerLevel) {
  // A cosine of 100 frames a period, both sides alike, starting at its trough.
  std::vector<int16_t> Wave(2 * 1000);
  for (size_t F = 0; F < 1000; ++F)
    Wave[2 * F] = Wave[2 * F + 1] = int16_t(std::lround(-10000 * std::cos(2 * M_PI * double(F) / 100)));
  struct {
    TMMTriggerMode Mode;
    int32_t Level;
    bool Rising;
  } const Cases[] = {{tmNone, 0, true}, {tmUpFlank, 0, true}, {tmUpFlank, 15, true}, {tmDownFlank, 10, false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE("mode " + std::to_string(int(Case.Mode)) + " level " + std::to_string(Case.Level));
    TMMConnector C(nullptr);
    C.SetRealTime(false);
    C.SetAutoTrigger(false);
    C.SetSynchronize(false);
    C.SetTriggerMode(Case.Mode);
    C.SetTriggerLevel(Case.Level);
    WAVEFORMATEX F = Pcm(16);
    C.SetPWaveFormat(&F);
    TRecOscope Scope(256);
    C.SetOscope(0, &Scope);
    C.Opened();
    C.Started();
    Push(C, Wave);
    C.TriggerDisplays();
    ASSERT_FALSE(Scope.AllBytes.empty());
    const auto* Block = reinterpret_cast<const int16_t*>(Scope.AllBytes[0].data());
    if (Case.Mode == tmNone) {
      EXPECT_EQ(Block[0], Wave[0]);
    } else {
      // The block starts on the first frame past the crossing; the frame before it lies on
      // the other side of the level (percent of full scale; a falling flank's is below 0).
      const int32_t T = (Case.Rising ? Case.Level : -Case.Level) * 327;
      size_t First = 2;
      while (First < Wave.size() &&
             !(Case.Rising ? Wave[First - 2] < T && Wave[First] >= T : Wave[First - 2] > T && Wave[First] <= T))
        First += 2;
      ASSERT_LT(First, Wave.size());
      EXPECT_EQ(std::vector<int16_t>(Block, Block + 8),
                std::vector<int16_t>(Wave.begin() + std::ptrdiff_t(First), Wave.begin() + std::ptrdiff_t(First) + 8));
    }
    C.Stopped();
    C.Closed();
  }
}

}  // namespace
