// A deck's own processing heard on the file device at virtual time, each step on and off:
// the pre-amplifier (only with an equaliser), the equaliser's bands, the gain control, the
// time-stretched output under a tempo change, the beat detector fed while it plays, and a
// pitch glide stepped by hand.
// The titles are sox tones; what the device wrote is measured tone by tone.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dsp/MMAGC.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"

using namespace soundtest;

namespace {

constexpr int DeckRate = 44100;

// The first channel of a 16-bit file, full scale 1.
std::vector<double> FirstChannel(const std::string& Path) {
  const TWave W = ReadWave(Path);
  std::vector<double> Out;
  for (size_t K = 0; W.Channels > 0 && K + size_t(W.Channels) <= W.Samples.size(); K += size_t(W.Channels))
    Out.push_back(W.Samples[K] / 32768.0);
  return Out;
}

class DeckProcessing : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    EngineIniFolder = FFolder.Path();
    LayerRegisterDrivers();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  // Plays a noise title whose play thread is held up once for longer than the buffer lasts;
  // the deck's drop-out handler takes HandlerMs.
  void StallOnce(DWORD HandlerMs);
  std::string Title(const std::string& Name, const std::string& Synth) {
    const std::string Path = FFolder / Name;
    const std::string Cmd = "sox -R -n -r 44100 -b 16 -c 2 " + Path + " " + Synth + " 2>/dev/null";
    EXPECT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    return Path;
  }
  // Plays Path on a deck of its own that Setup prepares, to the end; the first channel of
  // what the device wrote.
  // Each, when given, is called every 100 ms of playing with the time played.
  std::vector<double> Play(const std::string& Path, const std::function<void(TVIRurerFileChannel&)>& Setup,
                           const std::function<void(TVIRurerFileChannel&, int)>& Each = {}) {
    std::filesystem::remove_all(FFolder / "out");
    std::atomic<int> Ends{0};
    struct TEnd {
      std::atomic<int>* Count;
      void PlayEnd(TObject*) { ++*Count; }
    } End{&Ends};
    {
      TWatchdog Watchdog;
      TVirtualClock Clock;
      TVIRurerEngine Engine(nullptr);
      TVIRurerFileChannel Deck(nullptr);
      Deck.SetEngine(&Engine);
      Deck.SetFileName(Path);
      Deck.OnPlayEnd = TNotifyEvent(&End, &TEnd::PlayEnd);
      Setup(Deck);
      Deck.Open();
      Deck.Play();
      for (int T = 0; T < 20000 && Ends == 0; T += 100) {
        Clock.Advance(100);
        DelayMs(1, true);
        if (Each) Each(Deck, T + 100);
      }
      EXPECT_EQ(Ends, 1) << "the title plays to its end";
      Deck.Release();
    }
    return FirstChannel(enginetest::LargestOutput(FFolder / "out"));
  }
};

// Where the sound starts and how long it lasts, in frames (the first and last sample above
// 0.002).
std::pair<size_t, size_t> Sounding(const std::vector<double>& X) {
  size_t First = 0, Last = 0;
  for (size_t K = 0; K < X.size(); ++K)
    if (std::fabs(X[K]) > 0.002) {
      if (Last == 0) First = K;
      Last = K + 1;
    }
  return {First, Last - First};
}

// The amplitude of a tone of Hz in X over one second from From.
double Tone(const std::vector<double>& X, size_t From, double Hz) {
  double C = 0, S = 0;
  const size_t N = std::min<size_t>(DeckRate, X.size() - std::min(X.size(), From));
  for (size_t K = From; K < From + N; ++K) {
    const double A = 2 * M_PI * Hz * double(K) / DeckRate;
    C += X[K] * std::cos(A);
    S += X[K] * std::sin(A);
  }
  return N ? 2 * std::sqrt(C * C + S * S) / double(N) : 0;
}

double Db(double Ratio) { return 20 * std::log10(Ratio); }

// A title of two tones; each row sets the deck up and says what level each tone comes out
// at, in dB against the title's own.
TEST_F(DeckProcessing, PreAmpAndEqualiserShapeWhatTheDeckPlays) {
  const std::string Path = Title("two.wav", "synth 3 sine 300 sine 1000 remix 1,2 1,2 vol 0.25");
  const std::vector<double> Source = FirstChannel(Path);
  const double Low = Tone(Source, DeckRate, 300), High = Tone(Source, DeckRate, 1000);
  ASSERT_GT(Low, 0.1);
  ASSERT_GT(High, 0.1);
  struct {
    const char* Name;
    std::function<void(TVIRurerFileChannel&, TMMEqualizer&)> Setup;
    double LowDb, HighDb;
  } const Rows[] = {
      {"as it is", [](TVIRurerFileChannel&, TMMEqualizer&) {}, 0, 0},
      {"pre-amp without an equaliser", [](TVIRurerFileChannel& D, TMMEqualizer&) { D.SetPreAmp(8192); }, 0, 0},
      {"flat equaliser", [](TVIRurerFileChannel& D, TMMEqualizer& E) { D.SetEqualizer(&E); }, 0, 0},
      {"pre-amp at half with an equaliser",
       [](TVIRurerFileChannel& D, TMMEqualizer& E) {
         D.SetEqualizer(&E);
         D.SetPreAmp(8192);
       },
       -6.02, -6.02},
      {"a band around 1 kHz at -12 dB",
       [](TVIRurerFileChannel& D, TMMEqualizer& E) {
         E.Filters()->Add(TMMEQFilter::CreateBand(700, 1400, -12));
         D.SetEqualizer(&E);
       },
       0, -12},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Name);
    TMMEqualizer Eq(nullptr);
    Eq.SetFFTLength(1024);
    const std::vector<double> X = Play(Path, [&](TVIRurerFileChannel& D) { R.Setup(D, Eq); });
    const auto [First, Length] = Sounding(X);
    ASSERT_NEAR(double(Length), 3.0 * DeckRate, 0.05 * DeckRate) << "the whole title, once";
    const size_t From = First + DeckRate;
    EXPECT_NEAR(Db(Tone(X, From, 300) / Low), R.LowDb, 0.3) << "300 Hz";
    EXPECT_NEAR(Db(Tone(X, From, 1000) / High), R.HighDb, 0.3) << "1000 Hz";
  }
}

// The gain control lifts a quiet title (-30 dB) by 15 dB; without it the title stays where
// it is.
TEST_F(DeckProcessing, GainControlLiftsAQuietTitle) {
  const std::string Path = Title("quiet.wav", "synth 4 sine 1000 gain -30");
  for (bool On : {false, true}) {
    SCOPED_TRACE(On ? "with the gain control" : "without");
    TMMAGC Agc(nullptr);
    // As the main window starts its gain controls.
    Agc.SetParams(TMMAGCParams{0, 0, -42, -15, 15, 10, 200, 0});
    const std::vector<double> X = Play(Path, [&](TVIRurerFileChannel& D) {
      if (On) D.SetAGC(&Agc);
    });
    const auto [First, Length] = Sounding(X);
    ASSERT_GT(Length, size_t(3 * DeckRate));
    EXPECT_NEAR(Db(Tone(X, First + 2 * DeckRate, 1000)), On ? -15 : -30, 0.5);
  }
}

// The frequency of X around frame At (50 ms each side), from the first and last zero
// crossing found there, each placed between its two samples.
double FrequencyAt(const std::vector<double>& X, size_t At) {
  const size_t Half = DeckRate / 20;
  double First = -1, Last = -1;
  int Count = 0;
  for (size_t K = At - Half; K < At + Half; ++K)
    if ((X[K] < 0) != (X[K + 1] < 0)) {
      const double T = double(K) + X[K] / (X[K] - X[K + 1]);
      if (First < 0) First = T;
      Last = T;
      ++Count;
    }
  return Count > 1 ? (Count - 1) / 2.0 / (Last - First) * DeckRate : 0;
}

// A sweep from 200 Hz to 2200 Hz tells by its pitch which moment of the title is heard. A tempo of +8 % with the
// stretched output goes through the title 1.08 times as fast with each moment at its own pitch, from its first
// second on, and so ends sooner; with the stretch switched off the deck plays the title as it is.
TEST_F(DeckProcessing, TempoStretchesTheTitleAtItsPitch) {
  const std::string Path = Title("sweep.wav", "synth 4 sine 200-2200 vol 0.5");
  const std::vector<double> Source = FirstChannel(Path);
  for (bool On : {false, true}) {
    SCOPED_TRACE(On ? "stretched" : "not stretched");
    const std::vector<double> X = Play(Path, [&](TVIRurerFileChannel& D) {
      D.SetUseTempo(On);
      D.SetTempo(8);
    });
    const auto [First, Length] = Sounding(X);
    ASSERT_GT(Length, size_t(3.3 * DeckRate));
    // The moment of the title with the pitch heard at Seconds of the output.
    auto Moment = [&, First = First](double Seconds) {
      const double F = FrequencyAt(X, First + size_t(Seconds * DeckRate));
      double A = 0.1, B = 3.9;
      for (int I = 0; I < 40; ++I) {
        const double M = (A + B) / 2;
        (FrequencyAt(Source, size_t(M * DeckRate)) < F ? A : B) = M;
      }
      return A;
    };
    // The slope of the moments heard every 100 ms from its start, fitted over them all: the
    // stretch places each moment within a splice of where it belongs.
    double Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
    int N = 0;
    for (int K = 2; K <= 33; ++K, ++N) {
      const double T = K / 10.0, M = Moment(T);
      Sx += T, Sy += M, Sxx += T * T, Sxy += T * M;
    }
    const double Rate = (N * Sxy - Sx * Sy) / (N * Sxx - Sx * Sx);
    EXPECT_NEAR(Rate, On ? 1.08 : 1.0, 0.01) << "seconds of the title heard in a second";
    // The whole title, its first second too.
    EXPECT_NEAR(double(Length) / DeckRate, On ? 4.0 / 1.08 : 4.0, 0.01);
  }
}

// The beat detector hears what the deck decodes: a click track of 125 BPM is measured while
// it plays; a deck without the detector measures nothing.
TEST_F(DeckProcessing, BeatDetectorMeasuresTheTitleWhileItPlays) {
  // 125 BPM: a 20 ms click every 0.48 s.
  const std::string Click = Title("click.wav", "synth 0.02 sine 1000 vol 0.8 pad 0 0.46");
  const std::string Path = FFolder / "clicks.wav";
  ASSERT_EQ(std::system(("sox " + Click + " " + Path + " repeat 20 2>/dev/null").c_str()), 0);
  for (bool On : {false, true}) {
    SCOPED_TRACE(On ? "with the detector" : "without");
    double Bpm = -1;
    Play(
        Path, [&](TVIRurerFileChannel& D) { D.SetUseBPM(On); },
        [&](TVIRurerFileChannel& D, int T) {
          if (T == 5000) Bpm = D.GetBPM();
        });
    if (On)
      EXPECT_NEAR(Bpm, 125, 1);
    else
      EXPECT_EQ(Bpm, 0);
  }
}

// A slow-down of 10 % over 20 s (800 ticks of 25 ms) starts 500 ms into a 440 Hz title and
// is stepped by hand at once, as the jog wheel steps a brake (a negative count towards the
// glide's target, a positive one back): the tone heard 300 ms later is where the steps took
// the glide, less what its own ticks added meanwhile; with no steps it has barely moved.
TEST_F(DeckProcessing, StepPitchMovesAlongAPitchGlide) {
  const std::string Path = Title("a.wav", "synth 5 sine 440 vol 0.5");
  struct {
    const char* Name;
    double Target;
    std::vector<int32_t> Steps;
    double Percent;
    bool Runs;
  } const Rows[] = {
      {"no steps", -10, {}, 0, true},
      {"400 on", -10, {-400}, -5, true},
      {"400 on, 200 back", -10, {-400, 200}, -2.5, true},
      // Up: a positive count goes towards the target.
      {"400 on a glide up", 10, {400}, 5, true},
      // Stepped to its end, the glide is over and its target heard.
      {"to the end", -10, {-800}, -10, false},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Name);
    bool Runs = true;
    const std::vector<double> X = Play(
        Path, [](TVIRurerFileChannel&) {},
        [&](TVIRurerFileChannel& D, int T) {
          if (T != 500) return;
          D.PitchTo(20000, R.Target);
          for (int32_t N : R.Steps) Runs = D.StepPitch(N);
        });
    EXPECT_EQ(Runs, R.Runs) << "whether the glide goes on";
    const auto [First, Length] = Sounding(X);
    ASSERT_GT(Length, size_t(DeckRate));
    const double Heard = FrequencyAt(X, First + size_t(0.8 * DeckRate)) / 440 * 100 - 100;
    // The glide's own ticks go on meanwhile, towards its target.
    const double Ticks = R.Runs ? 0.6 : 0;
    EXPECT_LE(Heard, R.Percent + (R.Target > 0 ? Ticks : 0) + 0.1);
    EXPECT_GE(Heard, R.Percent - (R.Target < 0 ? Ticks : 0) - 0.1);
  }
}

// The play thread held up for longer than the driver buffer lasts, once, 1.5 s into a noise
// title (long enough that it is still being loaded then): the device plays on what the buffer held and then its stale
// content, and the deck takes it for a drop-out as soon as the thread runs again. What the device wrote is the whole
// title sample for sample, its start before the stall and its rest right after it, and the title ends when its last
// sample has been heard. The same when the drop-out's handler takes a moment, as a window's does: the restart that
// follows is one restart, not one after another for as long as the deck plays.
TEST_F(DeckProcessing, AStallLongerThanTheBufferIsADropOut) {
  for (const DWORD HandlerMs : {DWORD(0), DWORD(5)}) {
    SCOPED_TRACE("the drop-out handler takes " + std::to_string(HandlerMs) + " ms");
    StallOnce(HandlerMs);
  }
}

void DeckProcessing::StallOnce(DWORD HandlerMs) {
  const std::string Path = Title("noise.wav", "synth 10 whitenoise vol 0.5");
  const std::vector<double> Source = FirstChannel(Path);
  struct TStall {
    int64_t At = 0, Began = 0, Ended = 0;
    DWORD HandlerMs = 0;
    std::atomic<int> DropOuts{0};
    void BufferDone(TObject*, int32_t, char*, int32_t) {
      if (Began || ClockNow() < At) return;
      Began = ClockNow();
      Sleep(2400);
      Ended = ClockNow();
    }
    void DropOut(TObject*) {
      ++DropOuts;
      if (HandlerMs) Sleep(HandlerMs);
    }
  } Stall;
  Stall.HandlerMs = HandlerMs;
  int64_t Started = 0;
  const std::vector<double> X = Play(Path, [&](TVIRurerFileChannel& D) {
    Started = ClockNow();
    Stall.At = Started + int64_t(1500) * 1000000;
    D.OnBufferDone = TMMBufferDoneEvent(&Stall, &TStall::BufferDone);
    D.OnDropOut = TNotifyEvent(&Stall, &TStall::DropOut);
  });
  ASSERT_GT(Stall.Ended, Stall.Began);
  EXPECT_EQ(Stall.DropOuts.load(), 1);
  // Where the title starts (the deck skips the few quiet samples a title may start with),
  // and how far it goes on from there, up to where the buffer ran dry.
  auto Find = [&](size_t From, size_t At) {
    return size_t(std::search(X.begin() + std::ptrdiff_t(From), X.end(), Source.begin() + std::ptrdiff_t(At),
                              Source.begin() + std::ptrdiff_t(At + 64)) -
                  X.begin());
  };
  size_t Lead = 0, First = X.size();
  while (Lead < 16 && (First = Find(0, Lead)) == X.size()) ++Lead;
  ASSERT_LT(First, X.size()) << "the title is heard";
  size_t Fresh = Lead;
  while (First + Fresh - Lead < X.size() && Fresh < Source.size() && X[First + Fresh - Lead] == Source[Fresh]) ++Fresh;
  ASSERT_GT(Fresh, size_t(DeckRate)) << "the title up to the stall";
  ASSERT_LT(Fresh, Source.size());
  // Its rest, found where it comes after the stale sound.
  const size_t Resumed = Find(First + Fresh - Lead, Fresh);
  ASSERT_LT(Resumed, X.size()) << "the title goes on after the stall";
  ASSERT_LE(Resumed + Source.size() - Fresh, X.size());
  EXPECT_TRUE(std::equal(Source.begin() + std::ptrdiff_t(Fresh), Source.end(), X.begin() + std::ptrdiff_t(Resumed)))
      << "the rest of the title, whole";
  // Frames of the output at a time of the clock, counted from the title's first sample.
  auto FrameAt = [&](int64_t T) { return First + size_t((T - Started) * DeckRate / 1000000000); };
  EXPECT_LE(Resumed, FrameAt(Stall.Ended) + DeckRate / 8) << "the rest starts as the thread runs again";
  const size_t End = Resumed + Source.size() - Fresh;
  EXPECT_LT(X.size() - End, size_t(DeckRate / 2)) << "the title ends when its last sample is heard";
}

}  // namespace
