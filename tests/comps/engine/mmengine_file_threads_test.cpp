// The file channel (a deck) on the file and null devices, on virtual time: titles come
// out sample-exact and end once, short titles, seeks, positions, the end posted from the
// play thread, processing, and the glides.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dsp/MMEQ.h"
#include "engine/CueFile.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"

using namespace soundtest;

namespace {

class FileChannel : public TSoundTest {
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
  // 16-bit stereo 44100 Hz noise after Lead frames of silence.
  std::string MakeTitle(const std::string& Name, double Seconds, std::vector<int16_t>& Samples, int Lead = 0) {
    Samples.assign(size_t(Seconds * 44100) * 2, 0);
    uint32_t R = 12345;
    for (size_t I = size_t(Lead) * 2; I < Samples.size(); ++I) {
      R = R * 1103515245 + 12345;
      Samples[I] = int16_t(int32_t(R >> 16) % 30000 - 15000);
    }
    TWavBytes W;
    W.Rate = 44100;
    W.Data.assign(reinterpret_cast<const char*>(Samples.data()), Samples.size() * 2);
    WriteWholeFile(FFolder / Name, W.Bytes());
    return FFolder / Name;
  }
  // A sox-made title or reference; its samples.
  std::vector<int16_t> Sox(const std::string& Args, const std::string& Out, const std::string& Effects) {
    const int R = std::system(("sox -R " + Args + " " + (FFolder / Out) + " " + Effects + " 2>/dev/null").c_str());
    EXPECT_EQ(R, 0) << Args;
    return ReadWave(FFolder / Out).Samples;
  }
  std::vector<int16_t> Output() { return ReadWave(enginetest::LargestOutput(FFolder / "out")).Samples; }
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
  R -= (R - Ref.begin()) % 2;
  const size_t N = Count ? Count : size_t(Ref.end() - R);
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
  std::atomic<int> PlayEnds{0}, DropOuts{0}, Errors{0}, PitchDone{0}, FadeDone{0};
  std::mutex Lock;
  std::vector<std::string> Order;
  std::atomic<bool> PlayEndOnMain{true};
  void Note(const char* What) {
    std::lock_guard<std::mutex> G(Lock);
    Order.push_back(What);
  }
  void PlayEnd(TObject*) {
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
  void Bind(TVIRurerFileChannel& C) {
    C.OnPlayEnd = TNotifyEvent(this, &TEvents::PlayEnd);
    C.OnDropOut = TNotifyEvent(this, &TEvents::DropOut);
    C.OnPitchToDone = TNotifyEvent(this, &TEvents::PitchToDone);
    C.OnFadeToDone = TNotifyEvent(this, &TEvents::FadeToDone);
  }
};

// Plays until OnPlayEnd arrived (through the engine's window) or Ms passed.
void PlayOut(TVirtualClock& Clock, TEvents& E, int Ms) {
  for (int T = 0; T < Ms && E.PlayEnds == 0; T += 100) {
    Clock.Advance(100);
    DelayMs(1, true);
  }
}

struct TRegistered {
  TRegistered() { LayerRegisterDrivers(); }
};

// One deck on an engine of the default driver, on virtual time, its events counted.
struct TDeckRig {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  TRegistered Registered;
  TVIRurerEngine Engine{nullptr};
  TVIRurerFileChannel Deck{nullptr};
  TEvents E;
  explicit TDeckRig(const std::string& Title) {
    Deck.SetEngine(&Engine);
    Deck.SetFileName(Title);
    E.Bind(Deck);
  }
  void PlayOut(int Ms) { ::PlayOut(Clock, E, Ms); }
};

TEST_F(FileChannel, TitlesPlaySampleExactAndEndOnce) {
  UseFileDevice();
  struct {
    const char* Name;
    double Seconds;
    int Lead;
  } Cases[] = {{"long.wav", 7.5, 3000}, {"short.wav", 0.3, 0}};
  for (const auto& C : Cases) {
    std::filesystem::remove_all(FFolder / "out");
    std::vector<int16_t> Source;
    const std::string Title = MakeTitle(C.Name, C.Seconds, Source, C.Lead);
    {
      TDeckRig R(Title);
      R.Deck.Play();
      EXPECT_TRUE(R.Deck.GetPlaying()) << C.Name;
      // The leading silence was skipped, and counts in the position.
      EXPECT_EQ(R.Deck.GetStartTime(), C.Lead * 1000 / 44100) << C.Name;
      R.PlayOut(int(C.Seconds * 1000) + 3000);
      EXPECT_EQ(R.E.PlayEnds, 1) << C.Name;
      EXPECT_TRUE(R.E.PlayEndOnMain);
      R.Clock.Advance(1000);
      DelayMs(1, true);
      EXPECT_EQ(R.E.PlayEnds, 1) << C.Name;
      EXPECT_EQ(R.E.DropOuts, 0) << C.Name;
      EXPECT_FALSE(R.Deck.GetPlaying());
      R.Deck.Release();
      R.Engine.Close();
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
  {
    TDeckRig R(Title);
    R.Deck.Seek(30000);
    EXPECT_EQ(R.Deck.GetPositionTime(), 30000);
    R.Deck.Play();
    EXPECT_EQ(R.Deck.GetPositionTime(), 30000);
    R.Clock.Advance(2000);
    EXPECT_NEAR(R.Deck.GetPositionTime(), 32000, 30);
    // Stopped on the main thread: OnPlayEnd at once.
    R.Deck.Stop();
    EXPECT_EQ(R.E.PlayEnds, 1);
    EXPECT_FALSE(R.Deck.GetPlaying());
    R.Deck.Release();
  }
  std::vector<int16_t> Trimmed(Source.begin() + 30 * 44100 * 2, Source.end());
  EXPECT_TRUE(SameAfterAlignment(Output(), Trimmed, 44100 * 2 * 3 / 2));
}

TEST_F(FileChannel, SeekWhilePlaying) {
  UseFileDevice();
  std::vector<int16_t> Source;
  const std::string Title = MakeTitle("t.wav", 12, Source);
  {
    TDeckRig R(Title);
    R.Deck.Play();
    R.Clock.Advance(1500);
    R.Deck.Seek(8000);
    EXPECT_NEAR(R.Deck.GetPositionTime(), 8000, 5);
    R.PlayOut(8000);
    EXPECT_EQ(R.E.PlayEnds, 1);
    EXPECT_EQ(R.E.DropOuts, 0);
    R.Deck.Release();
  }
  // The output ends with the last 4 s of the title, whole.
  const auto Out = Output();
  std::vector<int16_t> Tail(Source.begin() + 8 * 44100 * 2, Source.end());
  auto At = std::search(Out.begin(), Out.end(), Tail.begin(), Tail.begin() + 512);
  ASSERT_NE(At, Out.end());
  ASSERT_GE(size_t(Out.end() - At), Tail.size());
  EXPECT_TRUE(std::equal(Tail.begin(), Tail.end(), At));
}

TEST_F(FileChannel, JumpsToCuePoints) {
  UseFileDevice();
  std::vector<int16_t> Source;
  // Half a second of silence in front.
  const std::string Title = MakeTitle("t.wav", 16, Source, 22050);
  const int32_t Cue = 12 * 176400 + 88200;  // 12.5 s
  struct {
    TMMCuePoint Record;
    size_t From;        // where the output starts in the title (samples)
    bool Ramp;          // the rising edge ramp over the first 400 frames
    int32_t StartTime;  // ms
  } Cases[] = {{{Cue, 0, 0, 0}, size_t(Cue / 2), true, 12500}, {{0, 0, 0, 0}, size_t(22050 * 2), false, 500}};
  for (const auto& C : Cases) {
    std::filesystem::remove_all(FFolder / "out");
    {
      TDeckRig R(Title);
      R.Deck.Play();
      R.Clock.Advance(1200);
      R.Deck.JumpToCuePoint(C.Record, false);
      EXPECT_FALSE(R.Deck.GetPlaying());
      EXPECT_EQ(R.Deck.GetStartTime(), C.StartTime);
      R.Engine.Close();  // a fresh output file from here
      R.Deck.Release();
      R.Deck.Play();
      R.Deck.JumpToCuePoint(C.Record, false);
      R.Deck.Play();
      R.Clock.Advance(2000);
      EXPECT_NEAR(R.Deck.GetPositionTime(), C.StartTime + 2000, 30);
      R.Deck.Release();
    }
    std::vector<int16_t> Ref(Source.begin() + ptrdiff_t(C.From), Source.end());
    if (C.Ramp) {
      WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
      EngineApplyRamp(&F, Ref.data(), 400 * 4, true);
    }
    // The first output frame of the deck is the first of the reference.
    const auto Out = Output();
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
    TDeckRig R(Title);
    auto& Deck = R.Deck;
    Deck.SetPreAmp(40000);
    EXPECT_EQ(Deck.PreAmp(), 32768);
    Deck.Open();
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
    Deck.SetBasePitch(0);
    Deck.SetTempo(0);
    Deck.SetPitch(6);
    EXPECT_NEAR(Deck.Frequency(), 46746, 1e-6);
    Deck.SetPitch(0);
    // Halved, rounded half to even.
    Deck.SetNormalizeGain(0.5);
    Deck.Play();
    R.PlayOut(5000);
    EXPECT_EQ(R.E.PlayEnds, 1);
    Deck.Release();
    // With an equaliser the write block holds whole transforms of both channels.
    TMMEqualizer Eq(nullptr);
    Eq.SetFFTLength(1024);
    Deck.SetEqualizer(&Eq);
    Deck.Open();
    EXPECT_EQ(Deck.WriteBlock() % (2 * 1024 * 2), 0);
    EXPECT_GE(Deck.WriteBlock(), 22050);
    Deck.Release();
    Deck.SetEqualizer(nullptr);
  }
  std::vector<int16_t> Half(Source.size());
  std::transform(Source.begin(), Source.end(), Half.begin(),
                 [](int16_t S) { return int16_t(std::nearbyint(S * 0.5)); });
  EXPECT_TRUE(SameAfterAlignment(Output(), Half));
}

TEST_F(FileChannel, Glides) {
  std::vector<int16_t> Source;
  TDeckRig R(MakeTitle("t.wav", 60, Source));
  auto& Deck = R.Deck;
  auto& Clock = R.Clock;
  auto& E = R.E;
  Deck.Play();
  Clock.Advance(500);
  // Pitch down to a stop: 40 ticks.
  Deck.PitchTo(1000, -100);
  EXPECT_EQ(Deck.PitchTicks(), 40);
  for (int I = 0; I < 200 && E.PitchDone == 0; ++I) Clock.Advance(25);
  EXPECT_EQ(E.PitchDone, 1);
  EXPECT_EQ(Deck.Pitch(), -100);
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
  EXPECT_EQ(Deck.FadeTicks(), 25);
  EXPECT_TRUE(Deck.GetFading());
  for (int I = 0; I < 100 && E.FadeDone == 0; ++I) Clock.Advance(25);
  EXPECT_EQ(E.FadeDone, 1);
  EXPECT_EQ(Deck.Volume(), -5000);
  EXPECT_TRUE(Deck.GetPlaying());
  // A fade to silence stops the deck, after OnFadeToDone.
  E.Order.clear();
  Deck.FadeTo(-10000, 500);
  for (int I = 0; I < 100 && E.PlayEnds < 3; ++I) {
    Clock.Advance(25);
    DelayMs(1, true);
  }
  EXPECT_EQ(E.Order, (std::vector<std::string>{"fade", "end"}));
  Deck.Release();
}

// Where Part (a run of samples) begins in Out, searching from From; npos when nowhere.
size_t Find(const std::vector<int16_t>& Out, const int16_t* Part, size_t Count, size_t From = 0) {
  if (From >= Out.size()) return std::string::npos;
  auto At = std::search(Out.begin() + ptrdiff_t(From), Out.end(), Part, Part + Count);
  return At == Out.end() ? std::string::npos : size_t(At - Out.begin());
}

// Every place in Out, before Before, where the first 512 samples of Part begin.
std::vector<size_t> FindAll(const std::vector<int16_t>& Out, const int16_t* Part, size_t Before = std::string::npos) {
  std::vector<size_t> Places;
  for (size_t At = Find(Out, Part, 512); At != std::string::npos && At < Before; At = Find(Out, Part, 512, At + 1))
    Places.push_back(At);
  return Places;
}

// Ref with the rising edge ramp over its first 400 frames.
std::vector<int16_t> Ramped(std::vector<int16_t> Ref) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EngineApplyRamp(&F, Ref.data(), 400 * 4, true);
  return Ref;
}

// Source (16-bit stereo) from byte At to its end, with the rising edge ramp.
std::vector<int16_t> RampedFrom(const std::vector<int16_t>& Source, int64_t At) {
  return Ramped(std::vector<int16_t>(Source.begin() + At / 2, Source.end()));
}

::testing::AssertionResult SameAt(const std::vector<int16_t>& Out, size_t At, const std::vector<int16_t>& Ref,
                                  size_t Count) {
  if (At == std::string::npos) return ::testing::AssertionFailure() << "not found";
  if (Out.size() - At < Count || Ref.size() < Count) return ::testing::AssertionFailure() << "too short";
  auto Diff = std::mismatch(Ref.begin(), Ref.begin() + ptrdiff_t(Count), Out.begin() + ptrdiff_t(At));
  if (Diff.first != Ref.begin() + ptrdiff_t(Count)) {
    auto F = ::testing::AssertionFailure() << "differs at sample " << (Diff.first - Ref.begin()) << ":";
    for (size_t K = 0; K < 12; ++K)
      F << " " << Ref[size_t(Diff.first - Ref.begin()) + K] << "/" << Out[At + size_t(Diff.first - Ref.begin()) + K];
    size_t Bad = 0, LastBad = 0;
    for (size_t K = 0; K < Count; ++K)
      if (Ref[K] != Out[At + K]) {
        ++Bad;
        LastBad = K;
      }
    F << " bad " << Bad << " last " << LastBad << " at " << At;
    return F;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(FileChannel, TitleLoopsRepeatTheTitle) {
  UseFileDevice();
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 1.3 pinknoise gain -4");
  const auto Ref = Sox(FFolder / "in.wav", "ref.wav", "repeat 2");
  {
    TDeckRig R(FFolder / "in.wav");
    R.Deck.SetLooping(true);
    R.Deck.SetLoopCount(2);
    R.Deck.Play();
    R.PlayOut(8000);
    EXPECT_EQ(R.E.PlayEnds, 1);
    EXPECT_EQ(R.E.DropOuts, 0);
    R.Deck.Release();
  }
  EXPECT_TRUE(SameAfterAlignment(Output(), Ref));
}

// Where Out plays a second of Ref, found by a run 30000 samples in (past snippets that hold
// the same audio): the run's place, or npos when the second is not heard whole.
size_t PlaysOn(const std::vector<int16_t>& Out, const std::vector<int16_t>& Ref) {
  const size_t Play = Find(Out, Ref.data() + 30000, 512);
  if (Play == std::string::npos || Play < 30000 || !SameAt(Out, Play - 30000, Ref, 44100 * 2)) return std::string::npos;
  return Play;
}

// The snippet of Source at byte At (16-bit stereo) with both edge ramps, as seek mode plays it.
std::vector<int16_t> SnippetOf(const std::vector<int16_t>& Source, int64_t At, int32_t Snippet) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  std::vector<int16_t> Want(Source.begin() + At / 2, Source.begin() + At / 2 + Snippet / 2);
  EngineApplyRamp(&F, Want.data(), Snippet, true);
  EngineApplyRamp(&F, Want.data(), Snippet, false);
  return Want;
}

// Whether Out holds the snippet of Source at byte At (16-bit stereo) with both edge ramps.
::testing::AssertionResult HeardSnippet(const std::vector<int16_t>& Out, const std::vector<int16_t>& Source, int64_t At,
                                        int32_t Snippet) {
  const std::vector<int16_t> Want = SnippetOf(Source, At, Snippet);
  // Found by a run near its end (a snippet may begin in silence).
  const size_t Mark = Want.size() - 3000;
  for (size_t P = Find(Out, Want.data() + Mark, 512); P != std::string::npos;
       P = Find(Out, Want.data() + Mark, 512, P + 1))
    if (P >= Mark && SameAt(Out, P - Mark, Want, Want.size())) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "snippet at " << At << " not heard";
}

// Whether Out holds every place of Heard as its snippet of Source with both edge ramps, and
// then the title from byte From, after the rising ramp.
::testing::AssertionResult HeardSnippetsThenTitle(const std::vector<int16_t>& Out, const std::vector<int16_t>& Source,
                                                  const std::vector<int64_t>& Heard, int32_t Snippet, int64_t From) {
  for (const int64_t At : Heard)
    if (auto R = HeardSnippet(Out, Source, At, Snippet); !R) return R;
  if (PlaysOn(Out, RampedFrom(Source, From)) == std::string::npos)
    return ::testing::AssertionFailure() << "the title from " << From << " not heard";
  return ::testing::AssertionSuccess();
}

TEST_F(FileChannel, SeekModeLoopsASnippetAndPlaysOnFromIt) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 10 pinknoise gain -4");
  const int32_t Ms125 = 5513 * 4;  // 125 ms, up to a whole frame
  int64_t Left = 0;
  int32_t Snippet = 0;
  {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    Deck.Play();
    R.Clock.Advance(1000);
    const int64_t Before = Deck.GetPositionBytes();
    // Outside seek mode: enters it, moves nothing; the snippet is heard from 125 ms
    // before the place shown.
    EXPECT_TRUE(Deck.SeekFrames(5));
    EXPECT_TRUE(Deck.SeekMode());
    const int64_t Place = Before - Ms125;
    EXPECT_EQ(Deck.SeekPosition(), Place);
    EXPECT_EQ(Deck.SeekTarget(), Place);
    EXPECT_EQ(Deck.GetPositionBytes(), Before);
    // The record of the place: the snippets start before it, and it is exact.
    TMMCuePoint Record;
    Deck.GetPositionRecord(Record);
    EXPECT_EQ(Record.Position + Record.Offset, Place);
    EXPECT_GT(Record.Offset, 0);
    EXPECT_EQ(Record.Exact, -1);
    Snippet = Deck.SnippetBytes();
    EXPECT_EQ(Snippet, 28224);  // 160 ms
    R.Clock.Advance(500);
    // In seek mode a step moves the target, and the next turn of the snippet goes there.
    EXPECT_FALSE(Deck.SeekFrames(2));
    EXPECT_EQ(Deck.SeekTarget(), Place + 2 * 1152);
    R.Clock.Advance(200);
    EXPECT_EQ(Deck.SeekPosition(), Place + 2 * 1152);
    // Stepping at speed 3: 3 x 1152 bytes each turn.
    EXPECT_TRUE(Deck.SetSeekSpeed(3, false, false, false));
    const int64_t From = Deck.SeekPosition();
    R.Clock.Advance(1000);
    Deck.StopSeekStep();
    const int64_t Moved = Deck.SeekPosition() - From;
    EXPECT_GT(Moved, 0);
    EXPECT_EQ(Moved % (3 * 1152), 0);
    EXPECT_LE(Moved, 7 * 3 * 1152);
    // Left at one place for over 2 s: the seek-mode timer makes the main buffer ready.
    for (int T = 0; T < 2500; T += 100) {
      R.Clock.Advance(100);
      DelayMs(1, true);
    }
    EXPECT_TRUE(Deck.MainBufferReady());
    Left = Deck.SeekPosition();
    // Play leaves seek mode: on from where the position showed.
    Deck.Play();
    EXPECT_FALSE(Deck.SeekMode());
    EXPECT_EQ(Deck.GetPositionBytes(), Left + Ms125);
    R.Clock.Advance(2000);
    Deck.Release();
  }
  const auto Out = Output();
  // The title from the shown position, after the rising ramp (found past the snippets,
  // which hold the same audio).
  const auto Ref = RampedFrom(Source, Left + Ms125);
  const size_t Play = PlaysOn(Out, Ref);
  ASSERT_NE(Play, std::string::npos);
  // Before it, the last snippet with both edge ramps, turn after turn.
  const std::vector<int16_t> Last = SnippetOf(Source, Left, Snippet);
  const std::vector<size_t> Turns = FindAll(Out, Last.data(), Play);
  ASSERT_GE(Turns.size(), 3u);
  const size_t A = Turns[Turns.size() - 3], B = Turns[Turns.size() - 2];
  EXPECT_EQ(B - A, Last.size());
  EXPECT_TRUE(SameAt(Out, A, Last, Last.size()));
}

TEST_F(FileChannel, SeekStepsRightAcrossTheSnippetsStayExact) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 15 pinknoise gain -4");
  const int32_t Ms125 = 5513 * 4;
  std::vector<int64_t> Heard;
  int64_t Left = 0;
  int32_t Snippet = 0;
  {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    Deck.Play();
    R.Clock.Advance(1000);
    EXPECT_TRUE(Deck.SeekFrames(0));
    Snippet = Deck.SnippetBytes();
    Heard.push_back(Deck.SeekPosition());
    // Where the snippets read so far end.
    auto End = [&] {
      TMMCuePoint Record;
      Deck.GetPositionRecord(Record);
      return Deck.SeekPosition() + Record.Available;
    };
    // Steps to places relative to that end: inside, short of it, just past it, far past it.
    auto StepTo = [&](int64_t Target) {
      const int32_t N = int32_t((Target - Deck.SeekPosition()) / 1152);
      EXPECT_FALSE(Deck.SeekFrames(N));
      const int64_t Want = Deck.SeekTarget();
      R.Clock.Advance(400);
      EXPECT_EQ(Deck.SeekPosition(), Want);
      Heard.push_back(Want);
    };
    StepTo(Deck.SeekPosition() + 10 * 1152);
    StepTo(End() - Snippet / 2);
    StepTo(End() + Snippet / 2);
    StepTo(End() - Snippet / 3);
    StepTo(End() + 3 * Snippet);
    // An exact step (by beats) past them reads from a frame before the place itself.
    EXPECT_FALSE(Deck.SeekBeats(4, 120));
    R.Clock.Advance(400);
    EXPECT_EQ(Deck.SeekPosition(), Heard.back() + 4 * 88200);
    TMMCuePoint Record;
    Deck.GetPositionRecord(Record);
    EXPECT_EQ(Record.Position, Deck.SeekPosition() - 4);
    EXPECT_EQ(Record.Offset, 4);
    EXPECT_EQ(Record.Exact, -1);
    Heard.push_back(Deck.SeekPosition());
    // Left for 2 s, the main buffer is made ready from the file by the seek-mode timer: a
    // step short of the end then reads anew, and a step inside makes the buffer ready again.
    auto Wait = [&] {
      for (int T = 0; T < 2500; T += 100) {
        R.Clock.Advance(100);
        DelayMs(1, true);
      }
      EXPECT_TRUE(Deck.MainBufferReady());
    };
    Wait();
    StepTo(End() - Snippet / 2);
    Wait();
    StepTo(Deck.SeekPosition() + 3 * 1152);
    EXPECT_FALSE(Deck.MainBufferReady());
    Left = Deck.SeekPosition();
    Deck.Play();
    EXPECT_FALSE(Deck.SeekMode());
    R.Clock.Advance(2000);
    Deck.Release();
  }
  // Each place was heard as its snippet of the title with both edge ramps, then the title
  // from the last place.
  EXPECT_TRUE(HeardSnippetsThenTitle(Output(), Source, Heard, Snippet, Left + Ms125));
}

// Entering seek mode keeps the place shown: the snippet is heard from 125 ms before it,
// decoded from a decode block (a frame here) before; an exact start is heard as it is. A
// step left of the snippets read reads anew from a block before the target. Every record
// of a snippet is exact, so playing on from it starts at the place shown.
TEST_F(FileChannel, SeekModeKeepsThePlaceShownAndStepsLeftReadFromTheTarget) {
  UseFileDevice();
  // 0.3 s of silence before the noise.
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 15 pinknoise gain -4 pad 0.3 0");
  const int32_t Ms125 = 5513 * 4;
  const int32_t Loaded = 8 * 28224;
  const auto Loud = std::find_if(Source.begin(), Source.end(), [](int16_t S) { return std::abs(int32_t(S)) > 104; });
  const int32_t Skipped = int32_t(Loud - Source.begin()) / 2 * 4;
  ASSERT_GT(Skipped, Ms125);
  struct {
    const char* What;
    TMMCuePoint Start;     // prepared by a jump
    int64_t Shown;         // the place shown in seek mode
    TMMCuePoint Snippets;  // where the snippets start, and the offset of the one heard
    bool Hear;             // (not in the silence)
  } Cases[] = {
      {"a place", {352800, 0, 0, 0}, 352800, {352800 - Ms125 - 4, 4, Loaded - 4, -1}, true},
      {"holding 125 ms", {176400, Ms125, 0, 0}, 176400 + Ms125, {176400 - 4, 4, Loaded - 4, -1}, true},
      {"holding a frame more", {176400, Ms125 + 4, 0, 0}, 176400 + Ms125 + 4, {176400, 4, Loaded - 4, -1}, true},
      {"exact", {176400, 30000, 0, -1}, 176400 + 30000 + Ms125, {176400, 30000, Loaded - 30000, -1}, true},
      {"125 ms and a frame into the title", {Ms125 + 4, 0, 0, 0}, Ms125 + 4, {0, 4, Loaded - 4, -1}, false},
      {"inside the title's first 125 ms", {8000, 0, 0, 0}, Ms125, {0, 0, Loaded, 0}, false},
      {"at 0, after the silence skipped", {0, 0, 0, 0}, Skipped, {Skipped - Ms125 - 4, 4, Loaded - 4, -1}, true},
  };
  std::vector<int64_t> Heard;
  int64_t Left = 0;
  int32_t Snippet = 0;
  {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    Deck.Play();
    R.Clock.Advance(300);
    Snippet = Deck.SnippetBytes();
    auto Expect = [&](const char* What, int64_t Shown, const TMMCuePoint& Want) {
      SCOPED_TRACE(What);
      EXPECT_TRUE(Deck.SeekMode());
      EXPECT_EQ(Deck.SeekPosition(), Want.Position + Want.Offset);
      EXPECT_EQ(Deck.GetPositionBytes(), Shown);
      TMMCuePoint Record;
      Deck.GetPositionRecord(Record);
      EXPECT_EQ(Record.Position, Want.Position);
      EXPECT_EQ(Record.Offset, Want.Offset);
      EXPECT_EQ(Record.Available, Want.Available);
      EXPECT_EQ(Record.Exact, Want.Exact);
    };
    for (const auto& C : Cases) {
      Deck.JumpToCuePoint(C.Start, false);
      Deck.SetSeekMode(true);
      Expect(C.What, C.Shown, C.Snippets);
      R.Clock.Advance(400);
      if (C.Hear) Heard.push_back(Deck.SeekPosition());
    }
    // Entered while playing: the place playing.
    Deck.JumpToCuePoint(TMMCuePoint{4 * 176400, 0, 0, 0}, false);
    Deck.Play();
    R.Clock.Advance(1000);
    const int64_t Shown = Deck.GetPositionBytes();
    EXPECT_TRUE(Deck.SeekFrames(0));
    const int64_t Place = Shown - Ms125;
    Expect("playing", Shown, {int32_t(Place - 4), 4, Loaded - 4, -1});
    R.Clock.Advance(400);
    Heard.push_back(Place);
    // Steps left of the snippets read read anew from a frame before the target (by more
    // than the 125 ms, and by little after a step right, which reads nothing).
    struct {
      int32_t Frames;
      int64_t From;  // where the snippets start, relative to the place entered at
    } Steps[] = {{-30, -30 * 1152 - 4}, {3, -30 * 1152 - 4}, {-4, -31 * 1152 - 4}};
    for (const auto& S : Steps) {
      const int64_t Target = Deck.SeekPosition() + S.Frames * 1152;
      EXPECT_FALSE(Deck.SeekFrames(S.Frames));
      R.Clock.Advance(400);
      const int32_t Offset = int32_t(Target - (Place + S.From));
      Expect("step", Target + Ms125, {int32_t(Place + S.From), Offset, Loaded - Offset, -1});
      Heard.push_back(Target);
    }
    Left = Deck.SeekPosition();
    Deck.Play();
    EXPECT_FALSE(Deck.SeekMode());
    EXPECT_EQ(Deck.GetPositionBytes(), Left + Ms125);
    R.Clock.Advance(2000);
    Deck.Release();
  }
  // Each place heard as its snippet, then the title from the place shown.
  EXPECT_TRUE(HeardSnippetsThenTitle(Output(), Source, Heard, Snippet, Left + Ms125));
}

// An MP3 decodes in blocks of 4608 bytes (one frame): the snippets start on one, inside the
// start prepared when it holds more than 125 ms before its point, else a block further
// back; a step left reads from the block before the target, at most one block back.
TEST_F(FileChannel, SeekSnippetsOfAnMp3StartOnItsDecodeBlocks) {
  UseFileDevice();
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 6 pinknoise gain -4");
  const std::string Mp3 = FFolder / "in.mp3";
  ASSERT_EQ(std::system(("lame --quiet -b 192 " + (FFolder / "in.wav") + " " + Mp3).c_str()), 0);
  const int32_t Ms125 = 5513 * 4, Block = 4608;
  TDeckRig R(Mp3);
  auto& Deck = R.Deck;
  Deck.Play();
  R.Clock.Advance(300);
  const int32_t Loaded = 8 * Deck.SnippetBytes();
  auto Expect = [&](const char* What, int64_t Heard, int32_t Position) {
    SCOPED_TRACE(What);
    EXPECT_EQ(Deck.SeekPosition(), Heard);
    EXPECT_EQ(Deck.GetPositionBytes(), Heard + Ms125);
    TMMCuePoint Record;
    Deck.GetPositionRecord(Record);
    EXPECT_EQ(Record.Position, Position);
    EXPECT_EQ(Record.Offset, Heard - Position);
    EXPECT_EQ(Record.Available, Loaded - (Heard - Position));
    EXPECT_EQ(Record.Exact, -1);
  };
  struct {
    const char* What;
    TMMCuePoint Start;
    int32_t Position;  // where the snippets start
  } Cases[] = {
      {"holding more than 125 ms", {20 * Block, 30000, 0, 0}, 21 * Block},
      {"holding less", {20 * Block, 20000, 0, 0}, 18 * Block},
      {"holding 125 ms", {20 * Block, Ms125, 0, 0}, 19 * Block},
  };
  for (const auto& C : Cases) {
    Deck.JumpToCuePoint(C.Start, false);
    Deck.SetSeekMode(true);
    Expect(C.What, C.Start.Position + C.Start.Offset - Ms125, C.Position);
    R.Clock.Advance(400);
  }
  // From 20 blocks, the snippets from 19: 10 steps left to the middle of block 17, then 2
  // to its start, which reads from block 16.
  EXPECT_FALSE(Deck.SeekFrames(-10));
  R.Clock.Advance(400);
  Expect("left", 20 * Block - 10 * 1152, 17 * Block);
  EXPECT_FALSE(Deck.SeekFrames(-2));
  R.Clock.Advance(400);
  Expect("left to a block's start", 17 * Block, 16 * Block);
  Deck.Release();
}

TEST_F(FileChannel, SeekOnAStoppedDeckEntersSeekMode) {
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 10 pinknoise gain -4");
  // A driver buffer shorter than a snippet.
  struct TShortBuffer {
    int32_t Was = EngineSettings.BufferLength;
    TShortBuffer() { EngineSettings.BufferLength = 125; }
    ~TShortBuffer() { EngineSettings.BufferLength = Was; }
  } Short;
  TDeckRig R(FFolder / "in.wav");
  auto& Deck = R.Deck;
  // Mirrored on a monitor engine: both buffers of the deck, audible with Monitor.
  TVIRurerEngine Monitor(nullptr);
  R.Engine.SetMonitorEngine(&Monitor);
  Deck.Play();
  Deck.SetMonitor(true);
  for (auto* B : {Deck.Buffer(), Deck.SeekBuffer()}) {
    TMMMonitorCopy* Copy = R.Engine.FindMonitorCopy(B);
    ASSERT_NE(Copy, nullptr);
    EXPECT_TRUE(Copy->Audible);
  }
  Deck.JumpToCuePoint(TMMCuePoint{176400, 0, 0, 0}, false);
  EXPECT_FALSE(Deck.GetPlaying());
  // The snippet is heard from 125 ms before the place sought.
  const int32_t Ms125 = 5513 * 4;
  Deck.Seek(3000);
  EXPECT_TRUE(Deck.SeekMode());
  EXPECT_TRUE(Deck.GetPlaying());
  EXPECT_EQ(Deck.SeekPosition(), 3 * 176400 - Ms125);
  EXPECT_EQ(Deck.GetPositionTime(), 3000);
  // In seek mode a seek moves the snippet.
  Deck.Seek(4000);
  EXPECT_TRUE(Deck.SeekMode());
  EXPECT_EQ(Deck.SeekPosition(), 4 * 176400 - Ms125);
  EXPECT_EQ(Deck.GetPositionTime(), 4000);
  // Above 50 steps a turn the steps come every 5 ms, unless they are continuous.
  struct {
    bool Continuous;
    int32_t MinSteps, MaxSteps;
  } Speeds[] = {{false, 4, 40}, {true, 1, 2}};
  for (const auto& S : Speeds) {
    const int64_t From = Deck.SeekPosition();
    Deck.SetSeekSpeed(-60, false, S.Continuous, false);
    // (The first step comes with the snippet's next turn.)
    R.Clock.Advance(200);
    Deck.StopSeekStep();
    const int64_t Steps = (From - Deck.SeekPosition()) / (60 * 1152);
    EXPECT_EQ((From - Deck.SeekPosition()) % (60 * 1152), 0) << S.Continuous;
    EXPECT_GE(Steps, S.MinSteps) << S.Continuous;
    EXPECT_LE(Steps, S.MaxSteps) << S.Continuous;
  }
  R.Clock.Advance(300);
  // Paused and played again, seek mode goes on in the seek buffer.
  auto Playing = [](TSoundBufferHandle* B) {
    DWORD Status = 0;
    LayerBGetStatus(B, &Status);
    return (Status & 1) != 0;
  };
  Deck.Pause();
  EXPECT_FALSE(Playing(Deck.SeekBuffer()));
  Deck.Play();
  EXPECT_TRUE(Deck.SeekMode());
  EXPECT_TRUE(Playing(Deck.SeekBuffer()));
  EXPECT_FALSE(Playing(Deck.Buffer()));
  R.Clock.Advance(300);
  Deck.Stop();
  EXPECT_FALSE(Deck.SeekMode());
  EXPECT_EQ(R.E.PlayEnds, 1);
  Deck.Release();
  R.Engine.SetMonitorEngine(nullptr);
}

TEST_F(FileChannel, AFastScanStopsAtTheTitlesEnd) {
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 3 pinknoise gain -4");
  const int64_t Ms125 = 5513 * 4;
  const int64_t End = 3 * 176400 - Ms125;
  for (int32_t Speed : {1, -1}) {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    Deck.Play();
    R.Clock.Advance(200);
    // Into seek mode, where a seek moves the snippet.
    EXPECT_TRUE(Deck.SeekFrames(0));
    Deck.Seek(Speed > 0 ? 2000 : 1000);
    ASSERT_TRUE(Deck.SeekMode());
    // The coarse scan: 50 x 1152 bytes a turn, and faster while not continuous.
    ASSERT_TRUE(Deck.SetSeekSpeed(Speed, false, false, true));
    for (int T = 0; T < 3000; T += 50) {
      R.Clock.Advance(50);
      DelayMs(1, true);
      ASSERT_LE(Deck.SeekPosition(), End) << Speed;
      ASSERT_GE(Deck.SeekPosition(), 0) << Speed;
    }
    Deck.StopSeekStep();
    EXPECT_EQ(Deck.SeekPosition(), Speed > 0 ? End : 0) << Speed;
    EXPECT_LE(Deck.GetPositionTime(), 3000) << Speed;
    if (Speed > 0) {
      // Played on from there, the title ends as it should.
      Deck.Play();
      R.PlayOut(2000);
      EXPECT_EQ(R.E.PlayEnds, 1);
    }
    Deck.Release();
  }
}

TEST_F(FileChannel, CueMemoryIsKeptAndPlaysOnIntoTheFile) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 20 pinknoise gain -4");
  const std::string Title = FFolder / "in.wav";
  const std::string Folder = FFolder / "cues";
  const int32_t Cue = 12 * 176400 + 88200;  // 12.5 s
  const auto Ref = RampedFrom(Source, Cue);
  TMMCueMemory Slots[4];
  CueMemClearAll(Slots, 4);
  {
    TDeckRig R(Title);
    R.Deck.SetUseCueMem(true);
    R.Deck.Play();
    R.Deck.JumpToCuePoint(TMMCuePoint{Cue, 0, 0, 0}, false);
    R.Deck.Play();
    R.Clock.Advance(500);
    // The block: the prepared driver buffer and what the load thread had read after it. The
    // thread reads in real time, which a busy machine may hold back: the block is taken again
    // until the thread has read its share (10 s at most).
    ASSERT_TRUE(R.Deck.CueMemLoadFromChannelBuffers(&Slots[1]));
    for (int I = 0; I < 1000 && Slots[1].DataBytes < 262144; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(R.Deck.CueMemLoadFromChannelBuffers(&Slots[1]));
    }
    R.Deck.Release();
  }
  ASSERT_EQ(Slots[1].DataBytes, 262144);
  EXPECT_EQ(Slots[1].Header.Position, Cue);
  EXPECT_TRUE(std::equal(Ref.begin(), Ref.begin() + 262144 / 2, reinterpret_cast<int16_t*>(Slots[1].Data)));
  ASSERT_TRUE(CueMemSaveToFile(Folder, Title, Slots, 4));
  std::ifstream File(Folder + "/in.CUE", std::ios::binary);
  char Head[12] = {};
  File.read(Head, 12);
  EXPECT_EQ(std::string(Head, 4), "KRVC");
  EXPECT_EQ(Head[8] | Head[9] << 8, 5);
  EXPECT_EQ(Head[10], 1);
  TMMCueMemory Loaded[4];
  ASSERT_TRUE(CueMemLoadFromFile(Folder, Title, Loaded, 4));
  ASSERT_TRUE(CueMemHoldsData(Loaded[1]));
  // Marked, so that the output shows where the slot's bytes went.
  auto* Marked = reinterpret_cast<int16_t*>(Loaded[1].Data) + 100000;
  std::fill(Marked, Marked + 64, int16_t(12345));
  auto Want = Ref;
  std::fill(Want.begin() + 100000, Want.begin() + 100064, int16_t(12345));
  std::filesystem::remove_all(FFolder / "out");
  {
    TDeckRig R(Title);
    R.Deck.SetUseCueMem(true);
    R.Deck.Preload();
    // An empty slot is refused and changes nothing.
    const TMMCuePoint Before = R.Deck.CueBlockRecord();
    EXPECT_FALSE(R.Deck.LoadCueMemory(&Loaded[0]));
    EXPECT_EQ(std::memcmp(&R.Deck.CueBlockRecord(), &Before, sizeof Before), 0);
    EXPECT_THROW(R.Deck.JumpToCueMemory(&Loaded[0]), EVIRurerEngineError);
    R.Deck.JumpToCueMemory(&Loaded[1]);
    EXPECT_EQ(R.Deck.GetStartTime(), 12500);
    R.Deck.Play();
    R.Clock.Advance(3500);
    R.Deck.Release();
  }
  // The slot's bytes, then the file with no gap or repeat.
  const auto Out = Output();
  const size_t At = Find(Out, Want.data() + 1600, 512);
  ASSERT_NE(At, std::string::npos);
  EXPECT_TRUE(SameAt(Out, At - 1600, Want, 3 * 44100 * 2));
  // One byte more in the audio file: the cue file no longer matches it.
  std::ofstream(Title, std::ios::app | std::ios::binary).put('\0');
  EXPECT_FALSE(CueMemLoadFromFile(Folder, Title, Loaded, 4));
  EXPECT_TRUE(CueMemIsEmpty(Loaded, 4));
  CueMemClearAll(Slots, 4);
}

// Without its extension the block taken at a jump is the prepared driver buffer alone,
// however far the loader reads behind it.
TEST_F(FileChannel, ABlockWithoutItsExtensionHoldsTheDriverBufferOnly) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 20 pinknoise gain -4");
  const int32_t Cue = 5 * 176400;
  const auto Ref = RampedFrom(Source, Cue);
  TMMCueMemory Slot;
  CueMemClear(&Slot);
  {
    TDeckRig R(FFolder / "in.wav");
    R.Deck.SetUseCueMem(true);
    R.Deck.SetExtendCueBuffer(false);
    R.Deck.Play();
    R.Deck.JumpToCuePoint(TMMCuePoint{Cue, 0, 0, 0}, false);
    R.Deck.Play();
    R.Clock.Advance(500);
    // The loader's real-time reading: two seconds are more than its first buffer needs.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(R.Deck.CueMemLoadFromChannelBuffers(&Slot));
    R.Deck.Release();
  }
  EXPECT_GE(Slot.DataBytes, 176400) << "a second of driver buffer";
  EXPECT_LT(Slot.DataBytes, 176400 + 4096) << "and nothing the loader read";
  EXPECT_TRUE(std::equal(Ref.begin(), Ref.begin() + Slot.DataBytes / 2, reinterpret_cast<int16_t*>(Slot.Data)));
  CueMemClear(&Slot);
}

struct TLoopDone {
  std::atomic<int> Count{0};
  void Done(TObject*) { ++Count; }
};

TEST_F(FileChannel, CueLoopsRepeatTheBlockAndPlayOn) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 20 pinknoise gain -4");
  const int32_t Cue = 5 * 176400;
  const auto Ref = RampedFrom(Source, Cue);
  TLoopDone Done;
  {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    Deck.SetUseCueMem(true);
    Deck.OnLoopDone = TNotifyEvent(&Done, &TLoopDone::Done);
    Deck.Play();
    Deck.JumpToCuePoint(TMMCuePoint{Cue, 0, 0, 0}, false);
    Deck.SetLoopLength(10000);
    EXPECT_EQ(Deck.GetLoopLength(), 19200);
    Deck.Play();
    R.Clock.Advance(100);
    Deck.StartLoop(false);
    EXPECT_TRUE(Deck.LoopActive());
    R.Clock.Advance(1500);
    // The position turns with the loop.
    EXPECT_GE(Deck.GetPositionBytes(), Cue);
    EXPECT_LT(Deck.GetPositionBytes(), Cue + 19200);
    Deck.EndLoop(false);
    EXPECT_EQ(Done.Count, 1);
    EXPECT_FALSE(Deck.LoopActive());
    R.Clock.Advance(3000);
    // Three seconds on from a place in the loop (the written second played first).
    EXPECT_GE(Deck.GetPositionBytes(), Cue + 3 * 176400 - 176400);
    EXPECT_LT(Deck.GetPositionBytes(), Cue + 19200 + 3 * 176400);
    EXPECT_EQ(R.E.DropOuts, 0);
    Deck.Release();
  }
  // The block's first 19200 bytes over and over, 9600 samples apart; from the last turn
  // on, the title plays on.
  const auto Out = Output();
  const std::vector<size_t> Turns = FindAll(Out, Ref.data());
  ASSERT_GE(Turns.size(), 4u);
  for (size_t I = 2; I < Turns.size(); ++I) EXPECT_EQ(Turns[I] - Turns[I - 1], 9600u) << I;
  for (size_t I = 1; I + 1 < Turns.size(); ++I) EXPECT_TRUE(SameAt(Out, Turns[I], Ref, 9600)) << I;
  EXPECT_TRUE(SameAt(Out, Turns.back(), Ref, 2 * 44100 * 2));
}

TEST_F(FileChannel, ASlotWithALoopPlaysItFromTheJumpAndHandsOver) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 20 pinknoise gain -4");
  const int32_t Cue = 5 * 176400;
  const int32_t Loop = 40000;  // 10000 frames; a driver buffer holds 4.41 turns
  const auto Ref = RampedFrom(Source, Cue);
  TMMCueMemory Slot;
  CueMemClear(&Slot);
  {
    TDeckRig R(FFolder / "in.wav");
    R.Deck.SetUseCueMem(true);
    R.Deck.Play();
    R.Deck.JumpToCuePoint(TMMCuePoint{Cue, 0, 0, 0}, false);
    R.Deck.Play();
    R.Clock.Advance(500);
    R.Deck.SetLoopLength(Loop);
    ASSERT_TRUE(R.Deck.CueMemLoadFromChannelBuffers(&Slot));
    EXPECT_EQ(Slot.LoopLength, Loop);
    R.Deck.Release();
  }
  // The loop ended while it plays, or before the deck plays: then the prepared buffer's
  // turns are all there are.
  for (const bool Early : {false, true}) {
    std::filesystem::remove_all(FFolder / "out");
    TLoopDone Done;
    {
      TDeckRig R(FFolder / "in.wav");
      auto& Deck = R.Deck;
      Deck.SetUseCueMem(true);
      Deck.OnLoopDone = TNotifyEvent(&Done, &TLoopDone::Done);
      Deck.Preload();
      Deck.JumpToCueMemory(&Slot);
      // Prepared through the loop, which plays from the first byte without a StartLoop.
      EXPECT_TRUE(Deck.LoopActive());
      EXPECT_EQ(Deck.GetLoopLength(), Loop);
      if (Early) Deck.EndLoop(false);
      Deck.Play();
      R.Clock.Advance(1700);
      if (!Early) {
        EXPECT_GE(Deck.GetPositionBytes(), Cue);
        EXPECT_LT(Deck.GetPositionBytes(), Cue + Loop);
        Deck.EndLoop(false);
      }
      EXPECT_EQ(Done.Count, 1);
      EXPECT_FALSE(Deck.LoopActive());
      R.Clock.Advance(3000);
      EXPECT_EQ(R.E.DropOuts, 0);
      Deck.Release();
    }
    // Nothing before the first turn; the turns follow each other 20000 samples apart, out
    // of the prepared buffer and on in the written blocks; the last turn plays on through
    // the block and into the file.
    const auto Out = Output();
    const std::vector<size_t> Turns = FindAll(Out, Ref.data());
    ASSERT_GE(Turns.size(), Early ? 5u : 7u);
    if (Early) {
      EXPECT_EQ(Turns.size(), 5u);
    }
    EXPECT_TRUE(std::all_of(Out.begin(), Out.begin() + ptrdiff_t(Turns[0]), [](int16_t S) { return S == 0; }));
    for (size_t I = 1; I < Turns.size(); ++I) EXPECT_EQ(Turns[I] - Turns[I - 1], size_t(Loop / 2)) << I;
    for (size_t I = 0; I + 1 < Turns.size(); ++I) EXPECT_TRUE(SameAt(Out, Turns[I], Ref, Loop / 2)) << I;
    EXPECT_TRUE(SameAt(Out, Turns.back(), Ref, 2 * 44100 * 2)) << Early;
  }
  CueMemClear(&Slot);
}

// Holds the load thread in its first chunk after Arm until Open.
struct TLoadGate {
  std::atomic<int> Chunks{0};
  std::atomic<bool> Armed{false}, Opened{false};
  void Loading(TObject*) {
    if (++Chunks == 1 && Armed)
      while (!Opened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Arm() {
    Chunks = 0;
    Armed = true;
  }
  // Real time: the virtual clock stands still meanwhile.
  bool WaitFor(int N) {
    for (int T = 0; T < 5000 && Chunks < N; ++T) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Chunks >= N;
  }
};

TEST_F(FileChannel, ALoopLoadsOnOnlyWhenAsked) {
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 20 pinknoise gain -4");
  for (const bool Keep : {false, true}) {
    TDeckRig R(FFolder / "in.wav");
    auto& Deck = R.Deck;
    TLoadGate Gate;
    Deck.SetUseCueMem(true);
    Deck.OnLoading = TNotifyEvent(&Gate, &TLoadGate::Loading);
    Deck.Play();
    ASSERT_TRUE(Gate.WaitFor(5));
    // After the jump the load thread has filled the first of its five buffers when the
    // loop starts.
    Gate.Arm();
    Deck.JumpToCuePoint(TMMCuePoint{5 * 176400, 0, 0, 0}, false);
    ASSERT_TRUE(Gate.WaitFor(1));
    Deck.SetLoopLength(19200);
    Deck.Play();
    Deck.StartLoop(Keep);
    EXPECT_TRUE(Deck.LoopActive());
    Gate.Opened = true;
    if (Keep) {
      EXPECT_TRUE(Gate.WaitFor(5));
    } else {
      // The loop plays for a while; the clock moves only while every thread of the deck
      // waits, so the load thread has had each chance to load by then.
      R.Clock.Advance(300);
      EXPECT_EQ(Gate.Chunks, 1);
      EXPECT_EQ(Deck.GetLoadPercent(), 20);
      // Ended in place, the loop lets the loading go on.
      Deck.EndLoop(true);
      EXPECT_TRUE(Gate.WaitFor(5));
    }
    // A step of the clock returns once the load thread waits again: no sixth chunk came.
    R.Clock.Advance(1);
    EXPECT_EQ(Gate.Chunks, 5) << Keep;
    EXPECT_EQ(Deck.GetLoadPercent(), 100) << Keep;
    Deck.Release();
  }
}

TEST_F(FileChannel, HelperFileFillsASlotWhileDecksPlay) {
  UseFileDevice();
  const auto Source = Sox("-n -r 44100 -c 2 -b 16", "a.wav", "synth 6 pinknoise gain -4");
  const auto Sine = Sox("-n -r 44100 -c 2 -b 16", "b.wav", "synth 6 sine 440 gain -4");
  TMMCueMemory Slot;
  CueMemClearAll(&Slot, 1);
  {
    TDeckRig R(FFolder / "a.wav");
    TVIRurerFileChannel Other(nullptr);
    Other.SetEngine(&R.Engine);
    Other.SetFileName(FFolder / "b.wav");
    Other.SetMuted(true);
    R.Deck.Play();
    Other.Play();
    R.Clock.Advance(700);
    struct {
      int32_t From;     // bytes
      int32_t Reached;  // bytes
      int32_t Bytes;    // in the slot
    } Cases[] = {{2 * 176400, 2 * 176400, 262144}, {58 * 17640, 58 * 17640, 2 * 17640}, {8 * 176400, 6 * 176400, 0}};
    for (const auto& C : Cases) {
      int32_t Position = C.From;
      EXPECT_TRUE(CueMemLoadFromChannel(&R.Deck, Position, &Slot)) << C.From;
      EXPECT_EQ(Position, C.Reached) << C.From;
      EXPECT_EQ(Slot.Header.Position, C.Reached) << C.From;
      EXPECT_LE(std::abs(Slot.DataBytes - C.Bytes), 4) << C.From;
      const int32_t Whole = std::min(Slot.DataBytes, C.Bytes) / 2;
      EXPECT_TRUE(std::equal(Source.begin() + C.Reached / 2, Source.begin() + C.Reached / 2 + Whole,
                             reinterpret_cast<int16_t*>(Slot.Data)))
          << C.From;
      R.Clock.Advance(300);
    }
    R.Clock.Advance(2000);
    // A title that cannot be read: an empty slot and False.
    TVIRurerFileChannel Gone(nullptr);
    Sox("-n -r 44100 -c 2 -b 16", "c.wav", "synth 1 sine 300");
    Gone.SetFileName(FFolder / "c.wav");
    std::filesystem::remove(FFolder / "c.wav");
    int32_t Position = 0;
    EXPECT_FALSE(CueMemLoadFromChannel(&Gone, Position, &Slot));
    EXPECT_FALSE(CueMemHoldsData(Slot));
    EXPECT_EQ(Slot.Data, nullptr);
    // A title just loaded, its play buffers not made yet: a second of it.
    TVIRurerFileChannel Fresh(nullptr);
    Fresh.SetFileName(FFolder / "b.wav");
    Position = 0;
    EXPECT_TRUE(CueMemLoadFromChannel(&Fresh, Position, &Slot));
    ASSERT_EQ(Slot.DataBytes, 176400);
    EXPECT_TRUE(std::equal(Sine.begin(), Sine.begin() + 88200, reinterpret_cast<int16_t*>(Slot.Data)));
    R.Deck.Release();
    Other.Release();
  }
  // The decks' output is what they played, untouched by the helper's reading.
  EXPECT_TRUE(SameAfterAlignment(Output(), Source, 44100 * 2 * 3));
  CueMemClear(&Slot);
}

TEST_F(FileChannel, ReleasedOrGivenANewTitleInAnyMode) {
  Sox("-n -r 44100 -c 2 -b 16", "in.wav", "synth 6 pinknoise gain -4");
  const std::string Title = FFolder / "in.wav";
  // How the deck is left: stepping in seek mode, looping, prepared at a cue, or paused in
  // seek mode; then it is released, given a new title, or destroyed.
  enum TState { sStepping, sLooping, sPrepared, sPausedSeeking };
  enum TEnd { eRelease, eNewTitle, eDestroy };
  for (TState State : {sStepping, sLooping, sPrepared, sPausedSeeking})
    for (TEnd End : {eRelease, eNewTitle, eDestroy}) {
      TDeckRig R(Title);
      auto* Deck = new TVIRurerFileChannel(nullptr);
      Deck->SetEngine(&R.Engine);
      Deck->SetFileName(Title);
      Deck->SetUseCueMem(true);
      Deck->Play();
      R.Clock.Advance(200);
      switch (State) {
        case sStepping:
          Deck->SeekFrames(0);
          Deck->SetSeekSpeed(-4, true, false, false);
          break;
        case sLooping:
          Deck->JumpToCuePoint(TMMCuePoint{176400, 0, 0, 0}, false);
          Deck->SetLoopLength(30000);
          Deck->Play();
          Deck->StartLoop(true);
          EXPECT_TRUE(Deck->LoopActive());
          break;
        case sPrepared: Deck->JumpToCuePoint(TMMCuePoint{352800, 0, 0, 0}, false); break;
        case sPausedSeeking:
          Deck->SeekFrames(0);
          Deck->Pause();
          break;
      }
      R.Clock.Advance(300);
      if (End == eRelease) {
        Deck->Release();
        EXPECT_FALSE(Deck->Opened());
        EXPECT_FALSE(Deck->SeekMode());
        EXPECT_FALSE(Deck->LoopActive());
        // And it plays again from the start.
        Deck->Play();
        EXPECT_TRUE(Deck->GetPlaying());
        R.Clock.Advance(300);
      } else if (End == eNewTitle) {
        Deck->SetFileName(FFolder / "in.wav.none");
        EXPECT_FALSE(Deck->Opened());
        Deck->SetFileName(Title);
        Deck->Play();
        EXPECT_TRUE(Deck->GetPlaying());
        EXPECT_FALSE(Deck->SeekMode());
      }
      delete Deck;
      DelayMs(1, true);
    }
}

}  // namespace
