// The real-time rule checked: inside a marked callback an allocation, a kernel lock, a
// wait, a sleep or a critical section ends the test program with a report naming it;
// outside the mark they are allowed; and a driver's block that allocates, called by the
// sound block device on the null device, ends the program the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "SoundTestSupport.h"
#include "base/RealTime.h"
#include "platform/win/kernel_support.h"
#include "sound/BlockDevice.h"
#include "sound/SoundPrivate.h"
#include "win/Sync.h"

using namespace soundtest;

namespace {

// Kept out of the optimiser's sight, so that the allocation happens.
void* volatile Sink = nullptr;

void Nothing() {}
void Allocate() { Sink = new int(7); }
void Free() {
  delete static_cast<int*>(Sink);
  Sink = nullptr;
}

TEST(RealTimeChecks, EachForbiddenCallAbortsUnderTheMarkOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(RealTimeChecks());
  HANDLE Event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  CRITICAL_SECTION Section;
  InitializeCriticalSection(&Section);
  const struct {
    const char* Name;
    std::function<void()> Before, Call, After;
    const char* Report;
  } Cases[] = {
      {"new", Nothing, Allocate, Free, "an allocation inside a real-time callback"},
      {"delete", Allocate, Free, Nothing, "a release of memory inside a real-time callback"},
      {"SetEvent", Nothing, [=] { SetEvent(Event); }, Nothing, "a kernel lock inside a real-time callback"},
      {"WaitForSingleObject", Nothing, [=] { WaitForSingleObject(Event, 0); }, Nothing,
       "a wait inside a real-time callback"},
      {"Sleep", Nothing, [] { Sleep(0); }, Nothing, "a sleep inside a real-time callback"},
      {"EnterCriticalSection", Nothing, [&] { EnterCriticalSection(&Section); },
       [&] { LeaveCriticalSection(&Section); }, "a critical section inside a real-time callback"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Allowed outside a callback.
    EXPECT_FALSE(InRealTime());
    C.Before();
    C.Call();
    C.After();
    EXPECT_DEATH(
        {
          C.Before();
          const TRealTimeScope RealTime;
          C.Call();
        },
        C.Report);
  }
  // Marks nest: the inner one's end leaves the thread inside the outer one.
  {
    const TRealTimeScope Outer;
    { const TRealTimeScope Inner; }
    EXPECT_TRUE(InRealTime());
  }
  EXPECT_FALSE(InRealTime());
  DeleteCriticalSection(&Section);
  CloseHandle(Event);
}

// A real-time callback may wake a thread that waits for its moment of work to end: the
// wake-up takes no lock. A wait that nobody ends runs out.
TEST(RealTimeChecks, ACallbackWakesAWaiterOnAnAddress) {
  std::atomic<uint32_t> Count{1};
  uint32_t Seen = 1;
  EXPECT_FALSE(WaitOnAddress(&Count, &Seen, 4, 20));
  std::thread Card([&] {
    const TRealTimeScope RealTime;
    Count.fetch_add(1);
    WakeByAddressAll(&Count);
  });
  while (Count.load() == Seen) WaitOnAddress(&Count, &Seen, 4, 1000);
  Card.join();
  EXPECT_EQ(Count.load(), 2u);
}

class RealTimeBlocks : public TSoundTest {};

// libjack may report on a client's process thread: the message waits there without an
// allocation or a lock, and reaches the log off the real-time thread, in order. What does
// not fit is counted, and its count logged.
TEST_F(RealTimeBlocks, JackMessagesFromAProcessThreadReachTheLogLater) {
  const std::string Long(2000, 'x');
  {
    const TRealTimeScope RealTime;
    mmsound::JackLibraryMessage("first");
    mmsound::JackLibraryMessage(Long.c_str());
    mmsound::JackLibraryMessage("third");
  }
  mmsound::DrainJackMessages();
  const std::vector<std::string> Want{"JACK: first", "JACK: " + std::string(255, 'x'), "JACK: third"};
  std::vector<std::string> Got;
  for (const auto& L : FLog)
    if (L.rfind("JACK: ", 0) == 0) Got.push_back(L);
  EXPECT_EQ(Got, Want);
  FLog.clear();
  std::vector<std::string> Many;
  for (int I = 0; I < 100; ++I) Many.push_back("message " + std::to_string(I));
  {
    const TRealTimeScope RealTime;
    for (const auto& M : Many) mmsound::JackLibraryMessage(M.c_str());
  }
  mmsound::DrainJackMessages();
  ASSERT_FALSE(FLog.empty());
  EXPECT_EQ(FLog.front(), "JACK: message 0");
  EXPECT_TRUE(Logged("JACK: 68 messages were lost")) << FLog.back();
}

void AllocatingBlock(void*, float* const* Channels, int Frames) {
  Sink = new float[size_t(Frames)];
  std::fill(Channels[0], Channels[0] + Frames, 0.0f);
}
void QuietBlock(void*, float* const* Channels, int Frames) { std::fill(Channels[0], Channels[0] + Frames, 0.0f); }

// The sound block device calls the driver's block on the output's mixer thread, paced by
// the null device on virtual time.
uint64_t PlayBlocks(mmsound::TBlockDevice::TBlockProc Block) {
  SetSetting("Output", "null");
  SetSetting("Channels", DWORD(1));
  TVirtualClock Clock;
  std::string Error;
  auto Device = mmsound::OpenSoundBlockDevice(Error);
  if (!Device || !Device->Start(Block, nullptr, Error)) return 0;
  Clock.Advance(200);
  const uint64_t Played = Device->FramesPlayed();
  Device->Stop();
  return Played;
}

TEST_F(RealTimeBlocks, ABlockThatAllocatesEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TWatchdog Watchdog;
  EXPECT_GT(PlayBlocks(&QuietBlock), 0u);
  EXPECT_DEATH(PlayBlocks(&AllocatingBlock), "an allocation inside a real-time callback");
}

}  // namespace
