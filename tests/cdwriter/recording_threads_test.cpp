// Cancelling a recording: the abort event set from another thread while track 3's data
// are written ends the recording with -100, the recorder flushed and unlocked, the disc
// left in the drive.
#include <thread>

#include "RecordingTestSupport.h"
#include "base/Clock.h"

namespace {

using namespace recordingtest;
using drivetest::Raised;

struct TAbortState {
  HANDLE Trigger = nullptr;
  HANDLE Abort = nullptr;
  bool Triggered = false;
};
TAbortState& State() {
  static TAbortState S;
  return S;
}

// Track 3's source: at its first read it has another thread set the abort event and
// waits until that happened, then delivers silence.
int32_t TrackThreeRead(void* Buffer, uint32_t Count) {
  TAbortState& s = State();
  if (!s.Triggered) {
    s.Triggered = true;
    SetEvent(s.Trigger);
    WaitForSingleObject(s.Abort, INFINITE);
  }
  std::memset(Buffer, 0, Count);
  return 1;
}

int32_t Silence(void* Buffer, uint32_t Count) {
  std::memset(Buffer, 0, Count);
  return 1;
}

class RecordingAbort : public TRecordingTest {};

TEST_F(RecordingAbort, AbortDuringTrackThree) {
  TVirtualClock clock;
  AddRecorder("W");
  Start();
  TAbortState& s = State();
  s.Trigger = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  s.Abort = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  s.Triggered = false;
  SetAbortEvent(s.Abort);
  std::thread canceller([&] {
    WaitForSingleObject(s.Trigger, INFINITE);
    SetEvent(s.Abort);  // the user's Cancel
  });
  std::vector<layouttest::TTrackSpec> tracks(3);
  for (auto& t : tracks) {
    t.Read = Silence;
    t.Length = 300;
  }
  tracks[2].Read = TrackThreeRead;
  tracks[2].Length = 3000;
  auto layout = layouttest::Compile(tracks);
  auto w = Writer("W");
  DAORecord record = layout->Record();
  EXPECT_EQ(Raised([&] { w->RecordDiscAtOnce(record); }), -100);
  canceller.join();
  EXPECT_STREQ(GetLastErrorText(-100), "");
  SetAbortEvent(nullptr);
  // Track 3 had begun; the recorder was flushed and unlocked, and the disc stays in.
  bool trackThree = false;
  for (const TRecordingEvent& e : RecordingEvents()) trackThree |= e.Event == 25 && e.Value0 == 3;
  EXPECT_TRUE(trackThree);
  auto log = aspi::FindSimDrive("W")->CommandLog();
  size_t lastWrite = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i][0] == 0x2A) lastWrite = i;
  bool flushed = false, unlocked = false, ejected = false;
  for (size_t i = lastWrite; i < log.size(); ++i) {
    flushed |= log[i][0] == 0x35;
    unlocked |= log[i][0] == 0x1E && (log[i][4] & 1) == 0;
    ejected |= log[i][0] == 0x1B && (log[i][4] & 3) == 2;
  }
  EXPECT_TRUE(flushed);
  EXPECT_TRUE(unlocked);
  EXPECT_FALSE(ejected);
  EXPECT_FALSE(aspi::FindSimDrive("W")->TrayIsOpen());
  CloseHandle(s.Trigger);
  CloseHandle(s.Abort);
}

}  // namespace
