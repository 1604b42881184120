// The sound hook with a library of the test's own that records what it is told: a deck on an
// engine mirrored on a monitor engine creates, starts, writes, re-pitches, seeks, stops and
// frees its buffers, and the hook hears each after it happened (before the free), with the
// buffer's monitor copy where it has one; while the hook is bound the monitor copy keeps the
// buffer's own rate whatever the two devices' rate corrections.
#include <map>

#include "devices/Callback.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Library.h"

using namespace soundtest;

struct TCallbackCall {
  char Name[16];
  TSoundBufferHandle* Buffer;
  TSoundBufferHandle* Monitor;
  int64_t Probed;
};
using TCallbackProbe = int64_t (*)(const char* Name, TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor);

namespace {

// What the buffer shows when the hook hears of it: its status for a start or a stop, its rate
// and its copy's for a rate, its play cursor for a position, and whether it still answers for
// a release.
int64_t ProbeBuffer(const char* Name, TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor) {
  const std::string N = Name;
  DWORD A = 0, B = 0;
  if (N == "SBPlay" || N == "SBStop") return LayerBGetStatus(Buffer, &A) == 0 ? (A & DSBSTATUS_PLAYING) : -1;
  if (N == "SBSetFrequency") {
    LayerBGetFrequency(Buffer, &A);
    if (Monitor) LayerBGetFrequency(Monitor, &B);
    return int64_t(A) << 32 | B;
  }
  if (N == "SBSetPosition") return LayerBGetPosition(Buffer, &A, &B) == 0 ? int64_t(A) : -1;
  if (N == "SBRelease" || N == "SBInit") return LayerBGetStatus(Buffer, &A) == 0;
  return 0;
}

class SoundHook : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice(4);
    CallbackLibraryName = "mmtestcallback.dll";
    Lib = LoadLibrary("mmtestcallback.dll");
    ASSERT_NE(Lib, nullptr);
    reinterpret_cast<void (*)(TCallbackProbe)>(GetProcAddress(Lib, "TestCallbackSetProbe"))(&ProbeBuffer);
  }
  void TearDown() override {
    if (Lib) {
      reinterpret_cast<void (*)(TCallbackProbe)>(GetProcAddress(Lib, "TestCallbackSetProbe"))(nullptr);
      FreeLibrary(Lib);
    }
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  std::vector<TCallbackCall> Calls() {
    std::vector<TCallbackCall> Out(4096);
    Out.resize(size_t(reinterpret_cast<int32_t (*)(TCallbackCall*, int32_t)>(GetProcAddress(Lib, "TestCallbackCalls"))(
        Out.data(), int32_t(Out.size()))));
    return Out;
  }
  // The calls since the last look, by name in their order.
  std::vector<TCallbackCall> Since(size_t& Seen, const char* Name) {
    const auto All = Calls();
    std::vector<TCallbackCall> Out;
    for (size_t I = Seen; I < All.size(); ++I)
      if (std::string(All[I].Name) == Name) Out.push_back(All[I]);
    return Out;
  }
  HMODULE Lib = nullptr;
};

TEST_F(SoundHook, EveryBufferChangeIsHeardAfterItHappened) {
  std::vector<int16_t> Samples(44100 * 2 * 4);
  for (size_t I = 0; I < Samples.size(); ++I) Samples[I] = int16_t((I * 7919) % 20000 - 10000);
  TWavBytes W;
  W.Rate = 44100;
  W.Data.assign(reinterpret_cast<const char*>(Samples.data()), Samples.size() * 2);
  const std::string Title = FFolder / "title.wav";
  WriteWholeFile(Title, W.Bytes());
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Main(nullptr), Monitor(nullptr);
    ASSERT_TRUE(CallbackBound) << "the engine binds the hook";
    Main.SetDeviceID(0);
    Monitor.SetDeviceID(1);
    // Devices of different rate errors: without the hook the copy would run 20 Hz off.
    Main.RateCorrection = 30;
    Monitor.RateCorrection = 10;
    Main.SetMonitorEngine(&Monitor);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Main);
    Deck.SetFileName(Title);
    size_t Seen = 0;

    Deck.Play();
    Clock.Advance(500);
    TSoundBufferHandle* Buffer = Deck.Buffer();
    ASSERT_NE(Buffer, nullptr);
    TMMMonitorCopy* Copy = Main.FindMonitorCopy(Buffer);
    ASSERT_NE(Copy, nullptr);
    // The play buffer and the seek buffer, each heard once it exists.
    TSoundBufferHandle* SeekBuffer = Deck.SeekBuffer();
    ASSERT_NE(SeekBuffer, nullptr);
    std::vector<TSoundBufferHandle*> Made;
    for (const auto& C : Since(Seen, "SBInit")) {
      Made.push_back(C.Buffer);
      EXPECT_EQ(C.Probed, 1);
    }
    EXPECT_EQ(Made, (std::vector<TSoundBufferHandle*>{Buffer, SeekBuffer}));
    const auto Plays = Since(Seen, "SBPlay");
    ASSERT_EQ(Plays.size(), 1u);
    EXPECT_EQ(Plays[0].Buffer, Buffer);
    EXPECT_EQ(Plays[0].Probed, int64_t(DSBSTATUS_PLAYING)) << "heard once it plays";
    // Every block the play thread writes: the buffer and its copy.
    const auto Writes = Since(Seen, "SBAdjustSpeed");
    ASSERT_GE(Writes.size(), 4u);
    for (const auto& C : Writes) {
      EXPECT_EQ(C.Buffer, Buffer);
      EXPECT_EQ(C.Monitor, Copy->Copy);
    }
    Seen = Calls().size();

    Deck.SetPitch(5);
    // Both buffers take the rate; each copy keeps its buffer's rate.
    const auto Rates = Since(Seen, "SBSetFrequency");
    ASSERT_EQ(Rates.size(), 2u);
    for (const auto& C : Rates) {
      EXPECT_EQ(C.Monitor, Main.FindMonitorCopy(C.Buffer)->Copy);
      EXPECT_EQ(C.Probed >> 32, 46305) << "heard once the rate is set";
      EXPECT_EQ(C.Probed & 0xFFFFFFFF, 46305) << "the copy keeps the buffer's rate";
    }
    EXPECT_EQ(Rates[0].Buffer, Buffer);
    Seen = Calls().size();

    Deck.Seek(2000);
    Clock.Advance(300);
    EXPECT_FALSE(Since(Seen, "SBSetPosition").empty());
    for (const auto& C : Since(Seen, "SBSetPosition")) EXPECT_EQ(C.Monitor, Main.FindMonitorCopy(C.Buffer)->Copy);
    Seen = Calls().size();

    Deck.Stop();
    const auto Stops = Since(Seen, "SBStop");
    ASSERT_FALSE(Stops.empty());
    EXPECT_EQ(Stops[0].Buffer, Buffer);
    for (const auto& C : Stops) EXPECT_EQ(C.Probed, 0) << "heard once it stopped";
    Seen = Calls().size();

    Deck.Release();
    Main.Close();
    Monitor.Close();
    // Every buffer the hook was told of is released once, while it still answers.
    std::map<TSoundBufferHandle*, int> Live;
    for (const auto& C : Calls()) {
      const std::string N = C.Name;
      if (N == "SBInit") ++Live[C.Buffer];
      if (N == "SBRelease") {
        EXPECT_EQ(C.Probed, 1) << "heard before the buffer goes";
        --Live[C.Buffer];
      }
    }
    for (const auto& [B, N] : Live) EXPECT_EQ(N, 0) << B;
  }
}

}  // namespace
