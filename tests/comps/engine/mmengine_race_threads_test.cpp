// Decks under load from other threads, on virtual time and the null device: a status
// reader polls levels, positions and output samples while two decks play, seek, glide,
// jump to cue points and step in seek mode; decks die with their end messages pending; a
// Release whose load thread is held up gives up after 5000 ms, and the channel still
// ends cleanly; a Stop, a seek, a cue jump or seek mode whose load round is held up leaves
// the file to the load thread, and the deck plays again once the round is over; a
// Release whose play-end handler loads the deck again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Sync.h"

using namespace soundtest;

namespace {

class EngineRaces : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  std::string MakeTitle(const std::string& Name, int Seconds) {
    std::vector<int16_t> S(size_t(Seconds) * 44100 * 2);
    uint32_t R = 777;
    for (auto& V : S) {
      R = R * 1103515245 + 12345;
      V = int16_t(int32_t(R >> 16) % 20000 - 10000);
    }
    TWavBytes W;
    W.Rate = 44100;
    W.Data.assign(reinterpret_cast<const char*>(S.data()), S.size() * 2);
    WriteWholeFile(FFolder / Name, W.Bytes());
    return FFolder / Name;
  }
};

struct TCount {
  std::atomic<int> Ends{0};
  void PlayEnd(TObject*) { ++Ends; }
};

TEST_F(EngineRaces, StatusReaderWhileDecksPlaySeekAndGlide) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  Engine.SetEnablePosition(true);
  TVIRurerFileChannel A(nullptr), B(nullptr);
  A.SetEngine(&Engine);
  B.SetEngine(&Engine);
  A.SetFileName(MakeTitle("a.wav", 20));
  B.SetFileName(MakeTitle("b.wav", 20));
  A.Play();
  B.Play();
  // Like the main window's status timer thread.
  enginetest::TStatusReader Status(Engine, {&A, &B}, [](TVIRurerFileChannel& D) {
    D.GetPlayCursor();
    D.GetLoadPercent();
  });
  for (int Round = 0; Round < 4; ++Round) {
    Clock.Advance(300);
    A.Seek(1000 * (Round + 2));
    B.PitchTo(200, 5 * Round);
    B.FadeTo(-300 * Round, 200);
    Clock.Advance(300);
    // A jump to a cue point, and a turn in seek mode.
    A.JumpToCuePoint(TMMCuePoint{176400 * (Round + 1), 0, 0, 0}, false);
    A.Play();
    Clock.Advance(200);
    A.SeekFrames(0);
    A.SetSeekSpeed(2, true, false, false);
    Clock.Advance(400);
    A.Play();
    DelayMs(1, true);
  }
  // Real time for the reader (a busy machine may hold it back): the titles do not run out.
  Status.Finish();
  EXPECT_TRUE(A.GetPlaying());
  EXPECT_TRUE(B.GetPlaying());
  EXPECT_GT(Engine.GetPlayPosition(), 0);
  A.Release();
  B.Release();
}

TEST_F(EngineRaces, DecksDieWithMessagesPending) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  const std::string Title = MakeTitle("short.wav", 1);
  TCount Count;
  for (int I = 0; I < 3; ++I) {
    auto* Deck = new TVIRurerFileChannel(nullptr);
    Deck->SetEngine(&Engine);
    Deck->SetFileName(Title);
    Deck->OnPlayEnd = TNotifyEvent(&Count, &TCount::PlayEnd);
    Deck->Play();
    // The play thread finds the end and posts it; nobody pumps messages yet.
    Clock.Advance(3000);
    delete Deck;
  }
  DelayMs(10, true);
  EXPECT_EQ(Count.Ends, 0);
  EXPECT_EQ(Engine.FileChannelCount(), 0);
}

// A play-end handler that loads the deck again, as a player's next title does, runs
// inside Release's stop: Release still lets go of the new title's buffer and threads.
TEST_F(EngineRaces, ReleaseLetsGoOfATitleItsPlayEndHandlerLoads) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  const std::string Title = MakeTitle("next.wav", 5);
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  struct TReload {
    TVIRurerFileChannel* Deck;
    std::string Title;
    int Loads = 0;
    void PlayEnd(TObject*) {
      if (Loads++ > 0) return;
      Deck->SetFileName(Title);
      Deck->Play();
    }
  } Reload{&Deck, Title};
  Deck.SetFileName(Title);
  Deck.OnPlayEnd = TNotifyEvent(&Reload, &TReload::PlayEnd);
  for (int Round = 0; Round < 10; ++Round) {
    Reload.Loads = 0;
    Deck.Play();
    Clock.Advance(200);
    Deck.Release();
    EXPECT_EQ(Reload.Loads, 1) << Round;
    EXPECT_FALSE(Deck.GetPlaying()) << Round;
    EXPECT_EQ(Engine.FileChannelCount(), 0) << Round;
  }
  Deck.OnPlayEnd = nullptr;
}

// Holds the load thread in OnLoading until released.
struct THold {
  HANDLE Release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> Armed{false};
  std::atomic<int> Held{0};
  ~THold() { CloseHandle(Release); }
  void Loading(TObject*) {
    if (!Armed.load()) return;
    ++Held;
    WaitForSingleObject(Release, 30000);
  }
};

// A component that says when it goes: owned by a deck, it goes when the deck is freed.
class TFreedFlag : public TComponent {
 public:
  TFreedFlag(TComponent* Owner, std::atomic<bool>& Freed) : TComponent(Owner), FFreed(Freed) {}
  ~TFreedFlag() override { FFreed = true; }

 private:
  std::atomic<bool>& FFreed;
};

TEST_F(EngineRaces, ReleaseGivesUpOnABusyLoadThread) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  THold Hold;
  std::atomic<bool> Freed{false};
  auto* Deck = new TVIRurerFileChannel(nullptr);
  new TFreedFlag(Deck, Freed);
  Deck->SetEngine(&Engine);
  Deck->SetFileName(MakeTitle("t.wav", 30));
  Deck->OnLoading = TNotifyEvent(&Hold, &THold::Loading);
  Deck->Play();
  Hold.Armed = true;
  // The play thread takes data until the load thread is needed again.
  while (Hold.Held.load() == 0) Clock.Advance(100);
  const int64_t Before = ClockNow();
  Deck->Release();
  EXPECT_GE(ClockNow() - Before, int64_t(5000) * 1000000);
  EXPECT_TRUE(Logged("File channel load: thread did not end within 5000 ms"));
  EXPECT_FALSE(Deck->Opened());
  // The held thread keeps the channel: freeing it does not wait for the thread, and the
  // thread frees it when it comes back.
  delete Deck;
  EXPECT_TRUE(Logged("a thread of it has not ended; it is freed when the thread ends"));
  EXPECT_FALSE(Freed);
  SetEvent(Hold.Release);
  while (!Freed) DelayMs(10, true);
  EXPECT_EQ(Engine.FileChannelCount(), 0);
}

// Holds the load thread inside its reads of the file from when it is armed: a share that
// stopped answering.
struct THangingRead {
  HANDLE Release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> Armed{false};
  std::atomic<int> Held{0};
  ~THangingRead() { CloseHandle(Release); }
  void Read(TObject*, PWaveHdr, bool&) {
    if (!Armed.load()) return;
    ++Held;
    WaitForSingleObject(Release, INFINITE);
  }
};

// A deck freed while its load thread hangs in a read: the free returns in bounded time (the
// program closes), the deck leaves its owner and the engine at once, and when the read
// comes back the thread finishes into the buffers it holds and frees the deck.
TEST_F(EngineRaces, ADeckFreedWhileItsLoadHangsInAReadLeavesAtOnce) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  THangingRead Hang;
  std::atomic<bool> Freed{false};
  auto Form = std::make_unique<TComponent>(nullptr);
  auto* Deck = new TVIRurerFileChannel(Form.get());
  new TFreedFlag(Deck, Freed);
  Deck->SetEngine(&Engine);
  Deck->SetFileName(MakeTitle("t.wav", 30));
  Deck->OnBufferLoad = TMMBufferLoadEvent(&Hang, &THangingRead::Read);
  Deck->Play();
  Hang.Armed = true;
  while (Hang.Held.load() == 0) Clock.Advance(100);
  const int64_t Before = ClockNow();
  delete Deck;
  // The stop's wait for the round and the waits for the threads, nothing more.
  EXPECT_LT(ClockNow() - Before, int64_t(20000) * 1000000);
  EXPECT_EQ(Form->ComponentCount(), 0);
  EXPECT_EQ(Engine.FileChannelCount(), 0);
  EXPECT_FALSE(Freed);
  SetEvent(Hang.Release);
  while (!Freed) DelayMs(10, true);
  Form.reset();
}

// Holds the load thread once, until released or for Ms: in a read of the file (under the
// file's lock) or right after one.
struct THoldOnce {
  HANDLE Release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> Armed{false};
  std::atomic<int> Held{0};
  DWORD Ms = 30000;
  ~THoldOnce() { CloseHandle(Release); }
  void Hold() {
    if (!Armed.exchange(false)) return;
    ++Held;
    WaitForSingleObject(Release, Ms);
  }
  void Read(TObject*, PWaveHdr, bool&) { Hold(); }
  void Loading(TObject*) { Hold(); }
};

TEST_F(EngineRaces, StopLeavesTheFileToALoadRoundThatOutlastsItsWait) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  THoldOnce AfterRead, InRead;
  InRead.Ms = 10000;
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(MakeTitle("t.wav", 60));
  Deck.OnLoading = TNotifyEvent(&AfterRead, &THoldOnce::Loading);
  Deck.OnBufferLoad = TMMBufferLoadEvent(&InRead, &THoldOnce::Read);
  const auto HoldAndStop = [&](THoldOnce& Hold) {
    Hold.Armed = true;
    while (Hold.Held.load() == 0) Clock.Advance(100);
    // The stop gives up on the round after 2000 ms and leaves the file open to it.
    const int64_t Before = ClockNow();
    Deck.Stop();
    EXPECT_GE(ClockNow() - Before, int64_t(2000) * 1000000);
    EXPECT_LT(ClockNow() - Before, int64_t(3000) * 1000000);
    EXPECT_TRUE(Deck.IsOpen());
    EXPECT_FALSE(Deck.GetPlaying());
  };
  const auto PlaysOn = [&] {
    ASSERT_TRUE(Deck.GetPlaying());
    const int32_t Start = Deck.GetPositionTime();
    Clock.Advance(1000);
    EXPECT_TRUE(Deck.GetPlaying());
    EXPECT_NEAR(Deck.GetPositionTime() - Start, 1000, 100);
  };
  Deck.Play();
  PlaysOn();

  // The round is held after a read: a play waits as long again for it, then leaves the deck
  // stopped; once the round ends, the load thread closes the file and a play opens it anew.
  HoldAndStop(AfterRead);
  int64_t Before = ClockNow();
  Deck.Play();
  EXPECT_GE(ClockNow() - Before, int64_t(2000) * 1000000);
  EXPECT_FALSE(Deck.GetPlaying());
  EXPECT_TRUE(Logged("the last load round has not ended"));
  SetEvent(AfterRead.Release);
  Deck.Play();
  PlaysOn();

  // A read that hangs for 10 s: the play waits for the read, then for the close, and plays.
  HoldAndStop(InRead);
  Deck.Play();
  PlaysOn();
  Deck.Release();
  EXPECT_FALSE(Deck.IsOpen());
}

// A seek, a cue jump or seek mode that would decode here while a load round outlasts its
// wait leaves the file to the load thread: the deck stops (no second wait) and nothing is
// decoded; once the round ends the deck plays. A new title waits for a close left to a load
// thread that Release gave up on (2000 ms for the stop, 5000 ms for the thread, 2000 ms for
// the close) and is refused while it is pending.
TEST_F(EngineRaces, ASeekOrJumpLeavesTheFileToALoadRoundThatOutlastsItsWait) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  const std::string Title = MakeTitle("t.wav", 60);
  const std::string Other = MakeTitle("u.wav", 30);
  const auto PlaysOn = [&](TVIRurerFileChannel& Deck) {
    ASSERT_TRUE(Deck.GetPlaying());
    const int32_t Start = Deck.GetPositionTime();
    Clock.Advance(1000);
    EXPECT_TRUE(Deck.GetPlaying());
    EXPECT_NEAR(Deck.GetPositionTime() - Start, 1000, 100);
  };
  const auto Count = [&](const std::string& Part) {
    return std::count_if(FLog.begin(), FLog.end(), [&](const std::string& L) { return L.find(Part) != L.npos; });
  };
  TMMCueMemory Slot;
  CueMemClear(&Slot);
  {
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetUseCueMem(true);
    Deck.SetFileName(Title);
    Deck.Play();
    Deck.JumpToCuePoint(TMMCuePoint{10 * 176400, 0, 0, 0}, false);
    Deck.Play();
    Clock.Advance(500);
    ASSERT_TRUE(Deck.CueMemLoadFromChannelBuffers(&Slot));
  }
  const char* const Outlasted = "the load round outlasted the wait";
  const struct {
    const char* Name;
    std::function<void(TVIRurerFileChannel&)> Do;
    int WaitMs;
    const char* Log;
    bool NewTitle = false;
  } Cases[] = {
      {"seek", [](TVIRurerFileChannel& D) { D.Seek(20000); }, 2000, Outlasted},
      // The stop leaves the close to the load thread; the seek waits for it, then gives up.
      {"seek after a stop",
       [](TVIRurerFileChannel& D) {
         D.Stop();
         D.Seek(20000);
       },
       4000, "the last load round has not ended"},
      {"cue point",
       [](TVIRurerFileChannel& D) {
         D.JumpToCuePoint(TMMCuePoint{20 * 176400, 0, 0, 0}, false);
       },
       2000, Outlasted},
      {"cue memory", [&](TVIRurerFileChannel& D) { D.JumpToCueMemory(&Slot); }, 2000, Outlasted},
      {"seek mode", [](TVIRurerFileChannel& D) { D.SeekFrames(0); }, 2000, Outlasted},
      {"new title", [&](TVIRurerFileChannel& D) { EXPECT_THROW(D.SetFileName(Other), EVIRurerEngineError); }, 9000,
       "the last load round has not ended", true},
  };
  // The round held after a read, or inside one (under the file's lock).
  for (const bool InRead : {false, true}) {
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (InRead ? " (in a read)" : ""));
      THoldOnce Hold;
      TVIRurerFileChannel Deck(nullptr);
      Deck.SetEngine(&Engine);
      Deck.SetUseCueMem(true);
      Deck.SetFileName(Title);
      if (InRead)
        Deck.OnBufferLoad = TMMBufferLoadEvent(&Hold, &THoldOnce::Read);
      else
        Deck.OnLoading = TNotifyEvent(&Hold, &THoldOnce::Loading);
      Deck.Play();
      PlaysOn(Deck);
      Hold.Armed = true;
      while (Hold.Held.load() == 0) Clock.Advance(100);
      const auto Logs = Count(C.Log);
      const int64_t Before = ClockNow();
      C.Do(Deck);
      EXPECT_GE(ClockNow() - Before, int64_t(C.WaitMs) * 1000000);
      EXPECT_LT(ClockNow() - Before, int64_t(C.WaitMs + 1000) * 1000000);
      EXPECT_EQ(Count(C.Log), Logs + 1);
      EXPECT_FALSE(Deck.GetPlaying());
      EXPECT_FALSE(Deck.SeekMode());
      EXPECT_EQ(Deck.GetFileName(), Title);
      // The file is still the held round's.
      EXPECT_TRUE(Deck.IsOpen());
      SetEvent(Hold.Release);
      if (C.NewTitle) {
        Deck.SetFileName(Other);
        EXPECT_EQ(Deck.GetFileName(), Other);
      }
      Deck.Play();
      PlaysOn(Deck);
      Deck.Release();
    }
  }
  CueMemClear(&Slot);
}

}  // namespace
