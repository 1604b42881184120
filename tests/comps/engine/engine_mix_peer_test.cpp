// Channels mixed by the engine on the file device, on virtual time, against sox: two
// decks (a WAV and an MP3 made by lame) and a sample channel with their own volume and
// pan come out as sox's mix of their solo outputs scaled by the driver's volume and pan
// law; the engine's software volume and its mute; a monitor engine on the card's second
// channel pair; and a deck's pitch against sox's speed effect.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "EngineTestSupport.h"
#include "comps/drivers/MixReference.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"

using namespace soundtest;
using enginetest::LargestOutput;
using mixtest::Shell;

namespace {

// The driver's law: a gain of 10^(hundredths of a dB / 2000).
double Law(int32_t Centibels) { return std::pow(10.0, Centibels / 2000.0); }

struct TEnds {
  std::atomic<int> Count{0};
  void PlayEnd(TObject*) { ++Count; }
};

// What one run plays: the channels that take part, with their settings.
struct TRun {
  bool Deck1 = false, Deck2 = false, Sample = false;
  int32_t Deck1Volume = 0, Deck2Pan = 0, SampleVolume = 0;
  bool SoftwareVolume = false, Muted = false;
  int32_t EngineVolume = 0;
};

class EngineMix : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }

  // Plays the run's channels together from one moment of the card's time until all have
  // ended; the file the card wrote, in a folder of the run's name.
  std::string Play(const std::string& Name, const TRun& R) {
    SetSetting("OutputFolder", FFolder / Name);
    {
      TWatchdog Watchdog;
      TVirtualClock Clock;
      LayerRegisterDrivers();
      TVIRurerEngine Engine(nullptr);
      Engine.SetSoftwareVolume(R.SoftwareVolume);
      Engine.SetVolume(R.EngineVolume);
      Engine.SetMuted(R.Muted);
      Engine.Open();
      Engine.Start();
      TVIRurerFileChannel Deck1(nullptr), Deck2(nullptr);
      TVIRurerFXChannel Sample(nullptr);
      TEnds Ends;
      int Playing = 0;
      for (auto* D : {&Deck1, &Deck2}) {
        D->SetEngine(&Engine);
        D->OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
      }
      Sample.SetEngine(&Engine);
      Sample.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
      if (R.Deck1) {
        Deck1.SetFileName(FFolder / "deck1.wav");
        Deck1.SetVolume(R.Deck1Volume);
        Deck1.Open();
        ++Playing;
      }
      if (R.Deck2) {
        Deck2.SetFileName(FFolder / "deck2.mp3");
        Deck2.SetPanning(R.Deck2Pan);
        Deck2.Open();
        ++Playing;
      }
      if (R.Sample) {
        Sample.SetFileName(FFolder / "sample.wav");
        Sample.SetVolume(R.SampleVolume);
        Sample.Open();
        ++Playing;
      }
      // Time stands while this thread starts them: all begin on the same frame.
      if (R.Deck1) Deck1.Play();
      if (R.Deck2) Deck2.Play();
      if (R.Sample) Sample.Play();
      for (int T = 0; T < 6000 && Ends.Count < Playing; T += 100) {
        Clock.Advance(100);
        DelayMs(1, true);
      }
      EXPECT_EQ(Ends.Count, Playing) << Name;
      Clock.Advance(300);
      Deck1.Release();
      Deck2.Release();
      Sample.Close();
      Engine.Close();
    }
    LayerFreeDrivers();
    return LargestOutput(FFolder / Name);
  }
};

// Largest difference over the common length, and that length.
int32_t MaxDiff(const std::vector<int16_t>& A, const std::vector<int16_t>& B, size_t& Count) {
  Count = std::min(A.size(), B.size());
  int32_t Worst = 0;
  for (size_t I = 0; I < Count; ++I) Worst = std::max(Worst, std::abs(int32_t(A[I]) - B[I]));
  return Worst;
}

size_t Loud(const std::vector<int16_t>& S) {
  return size_t(std::count_if(S.begin(), S.end(), [](int16_t V) { return std::abs(int32_t(V)) > 104; }));
}

TEST_F(EngineMix, ChannelsMixByTheVolumeAndPanLaw) {
  const std::string F = FFolder.Path() + "/";
  ASSERT_TRUE(Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "deck1.wav synth 2 pinknoise vol 0.4"));
  ASSERT_TRUE(
      Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "deck2.wav synth 2 sine 330 sine 550 vol 0.3 fade 0.05 2 0.05"));
  ASSERT_TRUE(Shell("lame --quiet -b 192 " + F + "deck2.wav " + F + "deck2.mp3"));
  ASSERT_TRUE(Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "sample.wav synth 1.5 whitenoise vol 0.3"));

  TRun Solo1, Solo2, Solo3, Mix;
  Solo1.Deck1 = Solo2.Deck2 = Solo3.Sample = true;
  Mix.Deck1 = Mix.Deck2 = Mix.Sample = true;
  Mix.Deck1Volume = -600;
  Mix.Deck2Pan = 5000;
  Mix.SampleVolume = -300;
  const std::string S1 = Play("solo1", Solo1), S2 = Play("solo2", Solo2), S3 = Play("solo3", Solo3);
  const std::string Mixed = Play("mix", Mix);

  // Each solo output scaled by the law (in floating point), then mixed by sox at unity.
  char Scale[256];
  std::snprintf(Scale, sizeof(Scale), "vol %.8f", Law(-600));
  ASSERT_TRUE(Shell("sox -D " + S1 + " -e floating-point -b 32 " + F + "g1.wav " + Scale));
  // Pan to the right: the left side lowered by the pan's own law.
  std::snprintf(Scale, sizeof(Scale), "remix 1v%.8f 2v1", Law(-5000));
  ASSERT_TRUE(Shell("sox -D " + S2 + " -e floating-point -b 32 " + F + "g2.wav " + Scale));
  std::snprintf(Scale, sizeof(Scale), "vol %.8f", Law(-300));
  ASSERT_TRUE(Shell("sox -D " + S3 + " -e floating-point -b 32 " + F + "g3.wav " + Scale));
  ASSERT_TRUE(Shell("sox -D -m -v 1 " + F + "g1.wav -v 1 " + F + "g2.wav -v 1 " + F +
                    "g3.wav -e signed-integer -b 16 " + F + "ref.wav"));
  const auto Ref = ReadWave(F + "ref.wav").Samples;
  const auto Out = ReadWave(Mixed).Samples;
  size_t Count = 0;
  EXPECT_LE(MaxDiff(Out, Ref, Count), 2);
  // All three were heard, for their whole length.
  EXPECT_GE(Count, size_t(2 * 44100 * 2));
  EXPECT_GE(Loud(Out), size_t(2 * 44100 * 2 * 9 / 10));

  // The engine's software volume adds its own to the channel's: -600 on the engine is
  // the channel's own -600, sample for sample.
  TRun Own, Soft;
  Own.Deck1 = Soft.Deck1 = true;
  Own.Deck1Volume = -600;
  Soft.SoftwareVolume = true;
  Soft.EngineVolume = -600;
  const auto OwnOut = ReadWave(Play("own", Own)).Samples;
  const auto SoftOut = ReadWave(Play("soft", Soft)).Samples;
  ASSERT_GT(Loud(OwnOut), size_t(44100));
  EXPECT_EQ(OwnOut, SoftOut);

  // A muted engine is silent while its channels play.
  TRun Muted = Mix;
  Muted.SoftwareVolume = true;
  Muted.Muted = true;
  const auto Silent = ReadWave(Play("muted", Muted)).Samples;
  EXPECT_GT(Silent.size(), size_t(2 * 44100 * 2));
  EXPECT_TRUE(std::all_of(Silent.begin(), Silent.end(), [](int16_t V) { return V == 0; }));

  // With software volume off the engine's volume and mute go to its primary buffer,
  // which scales the card's whole mix: -600 there is the channel's own -600 (within a
  // step of rounding), and the muted engine is silent as well.
  TRun Primary = Own;
  Primary.Deck1Volume = 0;
  Primary.EngineVolume = -600;
  const auto PrimaryOut = ReadWave(Play("primary", Primary)).Samples;
  ASSERT_GT(Loud(PrimaryOut), size_t(44100));
  EXPECT_LE(MaxDiff(PrimaryOut, OwnOut, Count), 1);
  EXPECT_EQ(Count, OwnOut.size());
  TRun MutedPrimary = Mix;
  MutedPrimary.Muted = true;
  const auto SilentPrimary = ReadWave(Play("muted-primary", MutedPrimary)).Samples;
  EXPECT_GT(SilentPrimary.size(), size_t(2 * 44100 * 2));
  EXPECT_TRUE(std::all_of(SilentPrimary.begin(), SilentPrimary.end(), [](int16_t V) { return V == 0; }));
}

// Channels L and R (counted from 0) of an interleaved recording of Channels channels.
std::vector<int16_t> Pair(const TWave& W, int L) {
  std::vector<int16_t> P;
  for (size_t I = 0; I + size_t(W.Channels) <= W.Samples.size(); I += size_t(W.Channels)) {
    P.push_back(W.Samples[I + size_t(L)]);
    P.push_back(W.Samples[I + size_t(L) + 1]);
  }
  return P;
}

// Whether Out holds Ref whole, both taken from their first frame with a sample above 104.
::testing::AssertionResult HoldsAfterAlignment(const std::vector<int16_t>& Out, const std::vector<int16_t>& Ref) {
  auto Loud = [](int16_t S) { return std::abs(int32_t(S)) > 104; };
  auto O = std::find_if(Out.begin(), Out.end(), Loud);
  auto R = std::find_if(Ref.begin(), Ref.end(), Loud);
  if (O == Out.end() || R == Ref.end()) return ::testing::AssertionFailure() << "no signal";
  O -= (O - Out.begin()) % 2;
  R -= (R - Ref.begin()) % 2;
  if (Out.end() - O < Ref.end() - R) return ::testing::AssertionFailure() << "cut short";
  auto Diff = std::mismatch(R, Ref.end(), O);
  if (Diff.first != Ref.end())
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - R) << ": " << *Diff.second << " for "
                                         << *Diff.first;
  return ::testing::AssertionSuccess();
}

TEST_F(EngineMix, AMonitorEngineOnTheSecondPairHearsOnlyWhatIsMonitored) {
  UseFileDevice(4);
  const std::string F = FFolder.Path() + "/";
  ASSERT_TRUE(Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "deck1.wav synth 2 pinknoise vol 0.4"));
  ASSERT_TRUE(Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "sample.wav synth 1.5 whitenoise vol 0.3"));
  const auto Title = ReadWave(F + "deck1.wav").Samples;
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Main(nullptr), Monitor(nullptr);
    Main.SetDeviceID(0);
    Monitor.SetDeviceID(1);
    EXPECT_EQ(Main.ProductName(), "File device (1+2)");
    EXPECT_EQ(Monitor.ProductName(), "File device (3+4)");
    Main.SetMonitorEngine(&Monitor);
    Main.Open();
    Main.Start();
    TVIRurerFileChannel Deck(nullptr);
    TVIRurerFXChannel Sample(nullptr);
    TEnds Ends;
    Deck.SetEngine(&Main);
    Deck.SetFileName(F + "deck1.wav");
    Deck.SetVolume(-600);
    Deck.SetMonitor(true);
    EXPECT_TRUE(Deck.Monitor());
    Deck.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
    Sample.SetEngine(&Main);
    Sample.SetFileName(F + "sample.wav");
    Sample.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
    Deck.Open();
    Sample.Open();
    // A copy of each of their buffers (the deck has a seek buffer too).
    EXPECT_EQ(Monitor.MonitorCopyCount(), 3);
    Deck.Play();
    Sample.Play();
    for (int T = 0; T < 6000 && Ends.Count < 2; T += 100) {
      Clock.Advance(100);
      DelayMs(1, true);
    }
    EXPECT_EQ(Ends.Count, 2);
    Deck.Release();
    Sample.Close();
    EXPECT_EQ(Monitor.MonitorCopyCount(), 0);
    Main.Close();
    Monitor.Close();
  }
  LayerFreeDrivers();
  const TWave W = ReadWave(LargestOutput(FFolder / "out"));
  ASSERT_EQ(W.Channels, 4);
  // The monitor pair plays the deck's own samples at the monitor engine's 0 dB, and not
  // the sample channel, which is not monitored.
  EXPECT_TRUE(HoldsAfterAlignment(Pair(W, 2), Title));
  // The main pair plays both at their own volumes.
  const auto Front = Pair(W, 0);
  EXPECT_FALSE(HoldsAfterAlignment(Front, Title));
  EXPECT_GE(Loud(Front), size_t(2 * 44100 * 2 * 9 / 10));
}

// Zero crossings upwards of one channel, found between samples by linear interpolation:
// the tone's frequency over the whole stretch.
double ToneHz(const std::vector<int16_t>& S, size_t From, size_t To) {
  double First = -1, Last = -1;
  int Crossings = 0;
  for (size_t I = From + 2; I < To; I += 2) {
    const double A = S[I - 2], B = S[I];
    if (A < 0 && B >= 0) {
      const double At = double(I / 2 - 1) + A / (A - B);
      if (First < 0) First = At;
      Last = At;
      ++Crossings;
    }
  }
  return Crossings > 1 ? (Crossings - 1) * 44100.0 / (Last - First) : 0;
}

TEST_F(EngineMix, PitchPlaysTheTitleFasterAsSoxSpeedDoes) {
  const std::string F = FFolder.Path() + "/";
  ASSERT_TRUE(Shell("sox -D -R -n -r 44100 -c 2 -b 16 " + F + "tone.wav synth 3 sine 1000 vol 0.5"));
  const auto Title = ReadWave(F + "tone.wav").Samples;
  // The deck starts on the first frame above the silence level.
  size_t Skip = 0;
  while (Skip < Title.size() && std::abs(int32_t(Title[Skip])) <= 104) ++Skip;
  Skip /= 2;
  ASSERT_TRUE(Shell("sox -D -R " + F + "tone.wav -e signed-integer -b 16 " + F + "ref.wav trim " +
                    std::to_string(Skip) + "s speed 1.06"));
  const auto Ref = ReadWave(F + "ref.wav").Samples;
  int32_t WriteBlock = 0;
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    TEnds Ends;
    Deck.SetEngine(&Engine);
    Deck.SetFileName(F + "tone.wav");
    Deck.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
    Deck.Open();
    Deck.SetPitch(6);
    EXPECT_NEAR(Deck.Frequency(), 46746, 1e-6);
    Deck.Play();
    WriteBlock = Deck.WriteBlock();
    for (int T = 0; T < 6000 && Ends.Count == 0; T += 100) {
      Clock.Advance(100);
      DelayMs(1, true);
    }
    EXPECT_EQ(Ends.Count, 1);
    Deck.Release();
    Engine.Close();
  }
  LayerFreeDrivers();
  const auto Out = ReadWave(LargestOutput(FFolder / "out")).Samples;
  auto NonZero = [](int16_t S) { return S != 0; };
  ASSERT_TRUE(std::any_of(Out.begin(), Out.end(), NonZero)) << Out.size();
  const size_t First = size_t(std::find_if(Out.begin(), Out.end(), NonZero) - Out.begin()) / 2;
  const size_t Last = size_t(Out.rend() - std::find_if(Out.rbegin(), Out.rend(), NonZero) - 1) / 2;
  ASSERT_LT(First, Last);

  // The title ends after its frames / 1.06, within one write block.
  const double Frames = double(Title.size() / 2 - Skip) / 1.06;
  EXPECT_NEAR(double(Last - First + 1), Frames, WriteBlock / 4.0);
  // The tone is 1060 Hz.
  EXPECT_NEAR(ToneHz(Out, 2 * (First + 1000), 2 * (Last - 1000)), 1060, 1);
  // Against sox, from the deck's first frame on (a frame either way allowed), leaving
  // out the filters' edges.
  double Best = 0;
  for (int Shift = -1; Shift <= 1; ++Shift) {
    double Signal = 0, Noise = 0;
    for (size_t J = 100; J + 100 < Ref.size() / 2 && First + J + 1 < Out.size() / 2; ++J)
      for (size_t C = 0; C < 2; ++C) {
        const double R = Ref[2 * J + C], O = Out[2 * (First + J + size_t(Shift)) + C];
        Signal += R * R;
        Noise += (O - R) * (O - R);
      }
    Best = std::max(Best, 10 * std::log10(Signal / std::max(Noise, 1.0)));
  }
  EXPECT_GE(Best, 50.0);
}

}  // namespace
