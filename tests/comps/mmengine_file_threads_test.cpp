// The file channel (a deck) on the file and null devices, on virtual time: titles come
// out sample-exact and end once, short titles, seeks, positions, the end posted from the
// play thread, processing, and the glides.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "../platform/sound/SoundTestSupport.h"
#include "../platform/win/kernel_support.h"
#include "Layer.h"
#include "MMEngine.h"
#include "MMUtils.h"

using namespace soundtest;

namespace {

// The fixture gives each test a fresh folder, the null output and the engine's ini folder. Tests
// that check sound switch to the file device, play a title made by MakeTitle, let the engine go
// out of scope and then compare what Output reads back with the samples MakeTitle handed out.
class FileChannel : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    // EngineIniFolder is a global, so it would otherwise still name this test's folder when the
    // next test starts.
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  // 16-bit stereo 44100 Hz noise after Lead frames of silence.
  std::string MakeTitle(const std::string& Name, double Seconds, std::vector<int16_t>& Samples, int Lead = 0) {
    // Lead and Seconds count frames, Samples holds both channels interleaved: 7.5 s gives 330750
    // frames and 661500 samples.
    Samples.assign(size_t(Seconds * 44100) * 2, 0);
    // The fixed seed makes the same noise in every run; the unsigned product wraps by definition.
    uint32_t R = 12345;
    for (size_t I = size_t(Lead) * 2; I < Samples.size(); ++I) {
      R = R * 1103515245 + 12345;
      // The upper 16 bits, taken modulo 30000, land in -15000..14999, well clear of the 16-bit
      // limits.
      Samples[I] = int16_t(int32_t(R >> 16) % 30000 - 15000);
    }
    TWavBytes W;
    W.Rate = 44100;
    W.Data.assign(reinterpret_cast<const char*>(Samples.data()), Samples.size() * 2);
    WriteFile(FFolder / Name, W.Bytes());
    return FFolder / Name;
  }
  // A test can leave several files in "out", for instance after closing and reopening the engine,
  // so the largest is taken as the one with the title. It must run after the engine has finished
  // writing.
  std::vector<int16_t> Output() {
    std::string Largest;
    uintmax_t Size = 0;
    for (const auto& E : std::filesystem::directory_iterator(FFolder / "out"))
      if (E.file_size() > Size) {
        Size = E.file_size();
        Largest = E.path().string();
      }
    return ReadWave(Largest).Samples;
  }
};

// Aligns both on their first sample above 104 and compares Count samples (all of the
// reference when Count is 0).
::testing::AssertionResult SameAfterAlignment(const std::vector<int16_t>& Out, const std::vector<int16_t>& Ref,
                                              size_t Count = 0) {
  auto Loud = [](int16_t S) { return std::abs(int32_t(S)) > 104; };
  auto O = std::find_if(Out.begin(), Out.end(), Loud);
  auto R = std::find_if(Ref.begin(), Ref.end(), Loud);
  if (O == Out.end() || R == Ref.end()) return ::testing::AssertionFailure() << "no signal";
  // Both start on a frame.
  O -= (O - Out.begin()) % 2;
  // When the first loud sample belongs to the right channel, say index 7, this steps back to 6,
  // the left sample of the same frame.
  R -= (R - Ref.begin()) % 2;
  const size_t N = Count ? Count : size_t(Ref.end() - R);
  // The lengths are checked first because std::mismatch gets no end for Out. Output beyond N
  // samples is ignored.
  if (size_t(Out.end() - O) < N || size_t(Ref.end() - R) < N)
    return ::testing::AssertionFailure() << "too short: " << (Out.end() - O) << " of " << N;
  auto Diff = std::mismatch(R, R + ptrdiff_t(N), O);
  if (Diff.first != R + ptrdiff_t(N))
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - R) << ": " << *Diff.first
                                         << " != " << *Diff.second;
  return ::testing::AssertionSuccess();
}

// What the deck reports; some of it from its threads.
struct TEvents {
  // Atomic because the deck may raise events on its own threads while the test polls the counts.
  std::atomic<int> PlayEnds{0}, DropOuts{0}, Errors{0}, PitchDone{0}, FadeDone{0};
  std::mutex Lock;
  std::vector<std::string> Order;
  // Starts true and is only ever cleared, so a single call from another thread stays visible.
  std::atomic<bool> PlayEndOnMain{true};
  void Note(const char* What) {
    std::lock_guard<std::mutex> G(Lock);
    Order.push_back(What);
  }
  void PlayEnd(TObject*) {
    // The order and the thread are recorded before PlayEnds goes up: a loop that waits on the
    // count then finds both already written.
    Note("end");
    if (GetCurrentThreadId() != MainThreadID) PlayEndOnMain = false;
    ++PlayEnds;
  }
  void DropOut(TObject*) { ++DropOuts; }
  void Error(TObject*) { ++Errors; }
  void PitchToDone(TObject*) { ++PitchDone; }
  void FadeToDone(TObject*) {
    Note("fade");
    ++FadeDone;
  }
  // The events keep this object's address, so it has to exist for as long as the deck can raise
  // them.
  void Bind(TVIRurerFileChannel& C) {
    C.OnPlayEnd = TNotifyEvent(this, &TEvents::PlayEnd);
    C.OnDropOut = TNotifyEvent(this, &TEvents::DropOut);
    C.OnPitchToDone = TNotifyEvent(this, &TEvents::PitchToDone);
    C.OnFadeToDone = TNotifyEvent(this, &TEvents::FadeToDone);
  }
};

// Plays until OnPlayEnd arrived (through the engine's window) or Ms passed.
void PlayOut(TVirtualClock& Clock, TEvents& E, int Ms) {
  // PlayEnds must be 0 on entry or nothing is played. Running out of time is not reported here;
  // callers check PlayEnds themselves.
  for (int T = 0; T < Ms && E.PlayEnds == 0; T += 100) {
    Clock.Advance(100);
    // The clock only moves virtual time; the end posted from the play thread arrives when the main
    // thread handles its messages.
    DelayMs(1, true);
  }
}

TEST_F(FileChannel, TitlesPlaySampleExactAndEndOnce) {
  UseFileDevice();
  struct {
    const char* Name;
    double Seconds;
    int Lead;
  } Cases[] = {{"long.wav", 7.5, 3000}, {"short.wav", 0.3, 0}};
  for (const auto& C : Cases) {
    // Output takes the largest file, so the 7.5 s recording would otherwise be picked again for
    // the 0.3 s title.
    std::filesystem::remove_all(FFolder / "out");
    std::vector<int16_t> Source;
    const std::string Title = MakeTitle(C.Name, C.Seconds, Source, C.Lead);
    TEvents E;
    {
      TWatchdog Watchdog;
      TVirtualClock Clock;
      LayerRegisterDrivers();
      TVIRurerEngine Engine(nullptr);
      TVIRurerFileChannel Deck(nullptr);
      Deck.SetEngine(&Engine);
      Deck.SetFileName(Title);
      E.Bind(Deck);
      Deck.Play();
      EXPECT_TRUE(Deck.GetPlaying()) << C.Name;
      // The leading silence was skipped, and counts in the position.
      EXPECT_EQ(Deck.GetStartTime(), C.Lead * 1000 / 44100) << C.Name;
      PlayOut(Clock, E, int(C.Seconds * 1000) + 3000);
      EXPECT_EQ(E.PlayEnds, 1) << C.Name;
      EXPECT_TRUE(E.PlayEndOnMain);
      // One more second of virtual time gives a second, unwanted end the chance to show up.
      Clock.Advance(1000);
      DelayMs(1, true);
      EXPECT_EQ(E.PlayEnds, 1) << C.Name;
      EXPECT_EQ(E.DropOuts, 0) << C.Name;
      EXPECT_FALSE(Deck.GetPlaying());
      Deck.Release();
      Engine.Close();
    }
    const auto Out = Output();
    EXPECT_TRUE(SameAfterAlignment(Out, Source)) << C.Name;
    // Silence after the title.
    auto Last = std::find_if(Out.rbegin(), Out.rend(), [](int16_t S) { return S != 0; });
    EXPECT_LT(Last - Out.rbegin(), int(Out.size())) << C.Name;
  }
}

TEST_F(FileChannel, SeekPositionsAndStop) {
  UseFileDevice();
  std::vector<int16_t> Source;
  const std::string Title = MakeTitle("t.wav", 34, Source);
  TEvents E;
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetFileName(Title);
    E.Bind(Deck);
    Deck.Seek(30000);
    EXPECT_EQ(Deck.GetPositionTime(), 30000);
    Deck.Play();
    EXPECT_EQ(Deck.GetPositionTime(), 30000);
    Clock.Advance(2000);
    // 2 s after a start at 30 s; the position may be off by up to 30 ms.
    EXPECT_NEAR(Deck.GetPositionTime(), 32000, 30);
    // Stopped on the main thread: OnPlayEnd at once.
    Deck.Stop();
    EXPECT_EQ(E.PlayEnds, 1);
    EXPECT_FALSE(Deck.GetPlaying());
    Deck.Release();
  }
  std::vector<int16_t> Trimmed(Source.begin() + 30 * 44100 * 2, Source.end());
  // Compares 132300 samples, which is 1.5 s, because the deck was stopped after 2 s and the rest
  // of the title never came out.
  EXPECT_TRUE(SameAfterAlignment(Output(), Trimmed, 44100 * 2 * 3 / 2));
}

TEST_F(FileChannel, SeekWhilePlaying) {
  UseFileDevice();
  std::vector<int16_t> Source;
  const std::string Title = MakeTitle("t.wav", 12, Source);
  TEvents E;
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetFileName(Title);
    E.Bind(Deck);
    Deck.Play();
    Clock.Advance(1500);
    Deck.Seek(8000);
    EXPECT_NEAR(Deck.GetPositionTime(), 8000, 5);
    // 4 s of the title are left after the seek, so 8 s of virtual time are ample.
    PlayOut(Clock, E, 8000);
    EXPECT_EQ(E.PlayEnds, 1);
    EXPECT_EQ(E.DropOuts, 0);
    Deck.Release();
  }
  // The output ends with the last 4 s of the title, whole.
  const auto Out = Output();
  std::vector<int16_t> Tail(Source.begin() + 8 * 44100 * 2, Source.end());
  // The output begins with the part played before the seek, so aligning on the first loud sample
  // would find the wrong place. The first 512 noise samples of the tail mark where the seek took
  // effect.
  auto At = std::search(Out.begin(), Out.end(), Tail.begin(), Tail.begin() + 512);
  ASSERT_NE(At, Out.end());
  // The three-iterator std::equal below does not check the end of Out.
  ASSERT_GE(size_t(Out.end() - At), Tail.size());
  EXPECT_TRUE(std::equal(Tail.begin(), Tail.end(), At));
}

TEST_F(FileChannel, JumpsToCuePoints) {
  UseFileDevice();
  std::vector<int16_t> Source;
  // Half a second of silence in front.
  const std::string Title = MakeTitle("t.wav", 16, Source, 22050);
  // A byte position: 176400 bytes a second give 2205000, and halved that is sample 1102500 in the
  // table below.
  const int32_t Cue = 12 * 176400 + 88200;  // 12.5 s
  struct {
    TMMCuePoint Record;
    size_t From;         // where the output starts in the title (samples)
    bool Ramp;           // the rising edge ramp over the first 400 frames
    int32_t StartTime;   // ms
  } Cases[] = {{{Cue, 0, 0, 0}, size_t(Cue / 2), true, 12500},
               {{0, 0, 0, 0}, size_t(22050 * 2), false, 500}};
  for (const auto& C : Cases) {
    std::filesystem::remove_all(FFolder / "out");
    {
      TWatchdog Watchdog;
      TVirtualClock Clock;
      LayerRegisterDrivers();
      TVIRurerEngine Engine(nullptr);
      TVIRurerFileChannel Deck(nullptr);
      Deck.SetEngine(&Engine);
      Deck.SetFileName(Title);
      Deck.Play();
      Clock.Advance(1200);
      // A jump on a playing deck leaves it stopped, with the start time already at the cue. For
      // cue 0 that is 500 ms, since the silence in front is skipped.
      Deck.JumpToCuePoint(C.Record, false);
      EXPECT_FALSE(Deck.GetPlaying());
      EXPECT_EQ(Deck.GetStartTime(), C.StartTime);
      Engine.Close();  // a fresh output file from here
      Deck.Release();
      Deck.Play();
      Deck.JumpToCuePoint(C.Record, false);
      Deck.Play();
      // Longer than the 1200 ms played before the engine was closed, so this recording is the
      // larger one and Output picks it.
      Clock.Advance(2000);
      EXPECT_NEAR(Deck.GetPositionTime(), C.StartTime + 2000, 30);
      Deck.Release();
    }
    std::vector<int16_t> Ref(Source.begin() + ptrdiff_t(C.From), Source.end());
    if (C.Ramp) {
      WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
      // 400 frames of 4 bytes are 1600 bytes, which is the first 800 samples of the reference.
      EngineApplyRamp(&F, Ref.data(), 400 * 4, true);
    }
    // The first output frame of the deck is the first of the reference.
    const auto Out = Output();
    // Searches from sample 1600 on, past the 800 ramped ones, and then steps back. A wrong ramp
    // thus fails in the comparison instead of hiding the place.
    auto At = std::search(Out.begin(), Out.end(), Ref.begin() + 1600, Ref.begin() + 1600 + 512);
    ASSERT_NE(At, Out.end()) << C.From;
    At -= 1600;
    ASSERT_GE(size_t(Out.end() - At), size_t(44100 * 2));
    EXPECT_TRUE(std::equal(Ref.begin(), Ref.begin() + 44100 * 2, At)) << C.From;
  }
}

TEST_F(FileChannel, NormalizeAndLimits) {
  UseFileDevice();
  std::vector<int16_t> Source;
  const std::string Title = MakeTitle("t.wav", 2, Source);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetFileName(Title);
    Deck.SetPreAmp(40000);
    EXPECT_EQ(Deck.PreAmp(), 32768);
    Deck.Open();
    // Each setter gets a value outside its range, and the getter must return the nearest limit.
    struct {
      void (TVIRurerFileChannel::*Set)(double);
      double (TVIRurerFileChannel::*Get)() const;
      double Value, Want;
    } Cases[] = {{&TVIRurerFileChannel::SetPitch, &TVIRurerFileChannel::Pitch, 500, 400},
                 {&TVIRurerFileChannel::SetBasePitch, &TVIRurerFileChannel::BasePitch, -30, -20},
                 {&TVIRurerFileChannel::SetTempo, &TVIRurerFileChannel::Tempo, 20, 16},
                 {&TVIRurerFileChannel::SetFrequency, &TVIRurerFileChannel::Frequency, 50, 100}};
    for (const auto& C : Cases) {
      (Deck.*C.Set)(C.Value);
      EXPECT_EQ((Deck.*C.Get)(), C.Want) << C.Value;
    }
    // The loop above left base pitch and tempo at their limits; they go back to 0 so that only the
    // pitch shapes the frequency: 44100 * 1.06 = 46746.
    Deck.SetBasePitch(0);
    Deck.SetTempo(0);
    Deck.SetPitch(6);
    EXPECT_NEAR(Deck.Frequency(), 46746, 1e-6);
    // Back to the original rate, or the output could not match the source sample by sample.
    Deck.SetPitch(0);
    // Halved, rounded half to even.
    Deck.SetNormalizeGain(0.5);
    TEvents E;
    E.Bind(Deck);
    Deck.Play();
    PlayOut(Clock, E, 5000);
    EXPECT_EQ(E.PlayEnds, 1);
    Deck.Release();
  }
  std::vector<int16_t> Half(Source.size());
  // std::nearbyint rounds ties to even in the default mode: 3 becomes 1.5 and then 2, 5 becomes
  // 2.5 and also 2.
  std::transform(Source.begin(), Source.end(), Half.begin(),
                 [](int16_t S) { return int16_t(std::nearbyint(S * 0.5)); });
  EXPECT_TRUE(SameAfterAlignment(Output(), Half));
}

TEST_F(FileChannel, Glides) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  std::vector<int16_t> Source;
  // 60 s outlasts all the waiting below, so every end comes from a glide and not from the title
  // running out.
  const std::string Title = MakeTitle("t.wav", 60, Source);
  TVIRurerEngine Engine(nullptr);
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(Title);
  TEvents E;
  E.Bind(Deck);
  Deck.Play();
  Clock.Advance(500);
  // Pitch down to a stop: 40 ticks.
  Deck.PitchTo(1000, -100);
  EXPECT_EQ(Deck.PitchTicks(), 40);
  for (int I = 0; I < 200 && E.PitchDone == 0; ++I) Clock.Advance(25);
  EXPECT_EQ(E.PitchDone, 1);
  EXPECT_EQ(Deck.Pitch(), -100);
  // Lets the main thread handle the posted end before it is checked.
  DelayMs(1, true);
  EXPECT_FALSE(Deck.GetPlaying());
  EXPECT_EQ(E.PlayEnds, 1);
  // The next start restores the rate.
  Deck.Play();
  EXPECT_EQ(Deck.Pitch(), 0);
  EXPECT_EQ(Deck.Frequency(), 44100);
  // Short glides act at once.
  Deck.PitchTo(10, -100);
  EXPECT_FALSE(Deck.GetPlaying());
  EXPECT_EQ(E.PlayEnds, 2);
  Deck.Play();
  Clock.Advance(200);
  // A fade of 100 ms takes the minimum of 25 ticks.
  Deck.FadeTo(-5000, 100);
  // 1000 ms made 40 ticks above, so 100 ms alone would come to 4.
  EXPECT_EQ(Deck.FadeTicks(), 25);
  EXPECT_TRUE(Deck.GetFading());
  for (int I = 0; I < 100 && E.FadeDone == 0; ++I) Clock.Advance(25);
  EXPECT_EQ(E.FadeDone, 1);
  EXPECT_EQ(Deck.Volume(), -5000);
  EXPECT_TRUE(Deck.GetPlaying());
  // A fade to silence stops the deck, after OnFadeToDone.
  E.Order.clear();
  Deck.FadeTo(-10000, 500);
  // Two ends were counted before, so the third is the one awaited.
  for (int I = 0; I < 100 && E.PlayEnds < 3; ++I) {
    Clock.Advance(25);
    DelayMs(1, true);
  }
  EXPECT_EQ(E.Order, (std::vector<std::string>{"fade", "end"}));
  Deck.Release();
}

}  // namespace
