// Sample channels and decks on the device-backed ASIO and EASI drivers, on virtual time:
// a sample turned round at its end plays backwards as sox reverses it; two decks play,
// seek, jump to cue points and glide while another thread reads their levels, positions
// and output samples and the engine's play position.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "EngineTestSupport.h"
#include "comps/drivers/BlockDrvTestSupport.h"
#include "engine/MMEngine.h"

using namespace blockdrvtest;
using enginetest::LargestOutput;

namespace {

class DecksOnBlockDrivers : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    TBlockDrvTest::TearDown();
  }
  // The engine on device 0 of the driver with this short name.
  void Select(TVIRurerDriver& Driver, TVIRurerEngine& Engine, const char* Short) {
    Driver.SetDriverShort(Short);
    ASSERT_EQ(Driver.DriverShort(), Short);
    Engine.SetAudioDriver(&Driver);
    Engine.SetDeviceID(0);
    ASSERT_EQ(Engine.DeviceID(), 0);
  }
  // 16-bit stereo 44100 Hz noise.
  std::string MakeTitle(const std::string& Name, int Seconds, uint32_t Seed) {
    std::vector<int16_t> S(size_t(Seconds) * 44100 * 2);
    for (auto& V : S) {
      Seed = Seed * 1103515245 + 12345;
      V = int16_t(int32_t(Seed >> 16) % 20000 - 10000);
    }
    soundtest::TWavBytes W;
    W.Rate = 44100;
    W.Data.assign(reinterpret_cast<const char*>(S.data()), S.size() * 2);
    WriteWholeFile(FFolder / Name, W.Bytes());
    return FFolder / Name;
  }
};

// Whether Out holds Ref from frame From to Till frames before its end, found by the
// window at From: the card's and the buffer's start ramps and the audio file's fade-in
// are left out.
::testing::AssertionResult Holds(const std::vector<int16_t>& Out, const std::vector<int16_t>& Ref, size_t From,
                                 size_t Till) {
  const size_t A = 2 * From, Z = Ref.size() - 2 * Till;
  auto At = std::search(Out.begin(), Out.end(), Ref.begin() + ptrdiff_t(A), Ref.begin() + ptrdiff_t(A + 1024));
  if (At == Out.end()) return ::testing::AssertionFailure() << "not heard";
  if (size_t(Out.end() - At) < Z - A) return ::testing::AssertionFailure() << "cut short";
  auto Diff = std::mismatch(Ref.begin() + ptrdiff_t(A), Ref.begin() + ptrdiff_t(Z), At);
  if (Diff.first != Ref.begin() + ptrdiff_t(Z))
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - Ref.begin());
  return ::testing::AssertionSuccess();
}

struct TEnds {
  std::atomic<int> Count{0};
  void PlayEnd(TObject*) { ++Count; }
};

TEST_F(DecksOnBlockDrivers, ASampleTurnedRoundAtItsEndPlaysAsSoxReversesIt) {
  const std::string Title = MakeTitle("title.wav", 1, 4242);
  ASSERT_EQ(std::system(("sox " + Title + " " + FFolder / "reversed.wav" + " reverse 2>/dev/null").c_str()), 0);
  const auto Reversed = soundtest::ReadWave(FFolder / "reversed.wav").Samples;
  ASSERT_EQ(Reversed.size(), 2u * 44100);
  Build();
  {
    TVIRurerDriver Driver(nullptr);
    TVIRurerEngine Engine(nullptr);
    Select(Driver, Engine, "ASIO");
    Engine.Open();
    Engine.Start();
    FClock->Advance(200);
    TVIRurerFXChannel Sample(nullptr);
    Sample.SetEngine(&Engine);
    Sample.SetFileName(Title);
    TEnds Ends;
    Sample.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
    Sample.Open();
    Sample.SetDirection(dirBackward);
    Sample.SetChannelPosition(Sample.GetRangeTime());
    Sample.Play();
    for (int I = 0; I < 30 && Ends.Count == 0; ++I) {
      FClock->Advance(100);
      DelayMs(1, true);
    }
    EXPECT_EQ(Ends.Count, 1);
    Sample.Close();
    Engine.Close();
  }
  LayerFreeDrivers();
  // Past the buffer's start ramp, and short of the audio file's edges: its envelope
  // fades the title's first and last millisecond.
  EXPECT_TRUE(Holds(soundtest::ReadWave(LargestOutput(FFolder / "out")).Samples, Reversed, 512, 441));
}

TEST_F(DecksOnBlockDrivers, DecksPlaySeekJumpAndGlideUnderAStatusReader) {
  Build();
  const std::string TitleA = MakeTitle("a.wav", 20, 777), TitleB = MakeTitle("b.wav", 20, 778);
  for (const char* Short : {"ASIO", "EASI"}) {
    SCOPED_TRACE(Short);
    TVIRurerDriver Driver(nullptr);
    TVIRurerEngine Engine(nullptr);
    Select(Driver, Engine, Short);
    Engine.SetEnablePosition(true);
    TVIRurerFileChannel A(nullptr), B(nullptr);
    A.SetEngine(&Engine);
    B.SetEngine(&Engine);
    A.SetFileName(TitleA);
    B.SetFileName(TitleB);
    A.Play();
    B.Play();
    // Like the main window's status timer thread.
    enginetest::TStatusReader Status(Engine, {&A, &B}, [](TVIRurerFileChannel& D) {
      int32_t L, R, OP, OR, OL, P;
      D.GetLevels(L, R, OP, OR, OL, P);
    });
    TMMCuePoint Cue = NoCuePoint;
    for (int Round = 0; Round < 4; ++Round) {
      FClock->Advance(300);
      if (Round == 1) A.GetPositionRecord(Cue);
      A.Seek(1000 * (Round + 2));
      B.PitchTo(200, 5 * Round);
      B.FadeTo(-300 * Round, 200);
      FClock->Advance(300);
      if (Round == 2) {
        A.JumpToCuePoint(Cue, false);
        A.Play();
      }
      DelayMs(1, true);
    }
    // Real time for the reader (a busy machine may hold it back): the titles do not run out.
    Status.Finish();
    EXPECT_TRUE(A.GetPlaying());
    EXPECT_TRUE(B.GetPlaying());
    EXPECT_GT(Engine.GetPlayPosition(), 0);
    A.Release();
    B.Release();
    Engine.Close();
  }
}

}  // namespace
