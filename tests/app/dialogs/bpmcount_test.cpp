// The tempo counter's measuring: tapped tempo and its captions, the display's rounding,
// and the beat lamp's counting over buffers of odd lengths.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/BPMCount.h"

namespace {

TEST(BPMMeasure, TapsGiveTheMeanIntervalAndTheCaptionsCountDown) {
  TTapCounter T;
  struct TTap {
    uint32_t At;
    int32_t Count;
    double Tempo;
    const char* Caption;
  };
  const TTap Taps[] = {
      {1000, 0, 0, "Trigger (10)"},  // arming press
      {1500, 1, 0, "Trigger (9)"},
      {2000, 2, 120, "Trigger (8)"},
      {2500, 3, 120, "Trigger (7)"},
      {3000, 4, 120, "Trigger (6)"},
      {3500, 5, 120, "Trigger (5)"},
      {4000, 6, 120, "Trigger (4)"},
      {4500, 7, 120, "Trigger (3)"},
      {5000, 8, 120, "Trigger (2)"},
      {5500, 9, 120, "Trigger (1)"},
      {6000, 10, 120, "Trigger - Ready"},
      {6250, 11, 60.0 * 10 / 4.75, "Trigger - Ready"},
  };
  for (const TTap& P : Taps) {
    const TTapCounter::TState S = T.Press(P.At, "Trigger", "Ready");
    EXPECT_EQ(S.Count, P.Count) << P.At;
    EXPECT_DOUBLE_EQ(S.Tempo, P.Tempo) << P.At;
    EXPECT_EQ(S.Caption, P.Caption) << P.At;
    EXPECT_FALSE(T.Tick(P.At + 100));
  }
  // A pause of more than 2.5 s ends the sequence; the tempo stays.
  EXPECT_FALSE(T.Tick(6250 + 2500));
  EXPECT_TRUE(T.Tick(6250 + 2501));
  EXPECT_FALSE(T.State().Running);
  EXPECT_GT(T.State().Tempo, 0);
  // The next press arms a new sequence.
  EXPECT_EQ(T.Press(20000, "Trigger", "Ready").Count, 0);
  // Sixty seconds after the first counted tap end it too.
  for (uint32_t At = 20500; At <= 80500; At += 2000) T.Press(At, "Trigger", "Ready");
  EXPECT_TRUE(T.Tick(80501 + 100));
}

TEST(BPMMeasure, TheDisplayTruncatesTheWholeAndLimitsTheHundredths) {
  struct TCase {
    double Bpm;
    int32_t Int, Frac;
  };
  const TCase Cases[] = {{128.456, 128, 46}, {127.996, 127, 99}, {120.0, 120, 0}, {-3.5, 0, 0},
                         {0.004, 0, 0},      {99.125, 99, 12},   {1e9, 999, 0}};
  for (const TCase& C : Cases) {
    const TBPMDisplay D = BPMDisplay(C.Bpm);
    EXPECT_EQ(D.Int, C.Int) << C.Bpm;
    EXPECT_EQ(D.Frac, C.Frac) << C.Bpm;
  }
  EXPECT_DOUBLE_EQ(BPMDisplay(127.996).Value(), 127.99);
  EXPECT_DOUBLE_EQ(TapTempo(0, 3), 0);
}

// Clicks of Len frames at full scale every Every frames, Count of them, on the first of
// Channels channels (the others loud all the time, which must not count).
std::vector<int16_t> ClickTrack(int32_t Channels, int32_t Every, int32_t Len, int32_t Count, int16_t Level) {
  std::vector<int16_t> S(size_t(Every) * size_t(Count) * size_t(Channels), 0);
  for (int32_t C = 0; C < Count; ++C)
    for (int32_t F = 0; F < Len; ++F) S[(size_t(C) * Every + F) * Channels] = (F % 2) ? Level : int16_t(-Level);
  for (size_t I = 1; I < S.size(); I += size_t(Channels))
    for (int32_t K = 1; K < Channels; ++K) S[I + size_t(K) - 1] = 32767;
  return S;
}

TEST(BPMMeasure, TheBeatLampCountsClicksOverOddBuffers) {
  struct TCase {
    const char* Name;
    int32_t Channels;
    int16_t Level;
    int32_t Beats;
  };
  // 44100 Hz: clicks of 20 ms every 600 ms; minimum beat 500 ms, idle reset 2 s in frames.
  const TCase Cases[] = {{"mono", 1, 32767, 8}, {"stereo", 2, 32767, 8}, {"quiet", 2, 32000, 0}};
  for (const TCase& C : Cases) {
    const std::vector<int16_t> S = ClickTrack(C.Channels, 26460, 882, 8, C.Level);
    TBeatCounter B;
    B.Start(22050, 88200);
    const int32_t Frames = int32_t(S.size()) / C.Channels;
    bool Lamp = false, EverLit = false;
    for (int32_t At = 0, Step = 1; At < Frames; At += Step, Step = Step * 7 % 4093 + 1) {
      const int32_t N = std::min(Step, Frames - At);
      B.Process(S.data() + size_t(At) * C.Channels, N, C.Channels, Lamp);
      EverLit |= Lamp;
    }
    EXPECT_EQ(B.Beats(), C.Beats) << C.Name;
    EXPECT_EQ(EverLit, C.Beats > 0) << C.Name;
  }
  // Off, it counts nothing.
  TBeatCounter Off;
  const std::vector<int16_t> S = ClickTrack(1, 22050, 882, 2, 32767);
  bool Lamp = true;
  Off.Process(S.data(), int32_t(S.size()), 1, Lamp);
  EXPECT_EQ(Off.Beats(), 0);
  EXPECT_FALSE(Lamp);
}

}  // namespace

TEST(BPMMeasure, TheFilterBandsAndSwitchesFollowTheRangeGainAndPreview) {
  const auto B = BPMFilterBands(300, 3000, 90, 44100);
  EXPECT_FLOAT_EQ(B[0].F1, 0);
  EXPECT_FLOAT_EQ(B[0].F2, 29);
  EXPECT_FLOAT_EQ(B[0].Gain, -99);
  EXPECT_FLOAT_EQ(B[1].F1, 30);
  EXPECT_FLOAT_EQ(B[1].F2, 300);
  EXPECT_FLOAT_EQ(B[1].Gain, 9);
  EXPECT_FLOAT_EQ(B[2].F1, 301);
  EXPECT_FLOAT_EQ(B[2].F2, 22050);
  EXPECT_FLOAT_EQ(B[2].Gain, -99);
  // Tenths that double cannot hold exactly still land on the float the product gives.
  EXPECT_EQ(BPMFilterBands(333, 9999, 7, 48000)[1].F1, float(333 * 0.1));
  EXPECT_EQ(BPMFilterBands(333, 9999, 7, 48000)[1].Gain, float(7 * 0.1));
  struct {
    bool Filter, Preview, Heard, Analysis;
  } const Cases[] = {
      {false, false, false, false}, {false, true, false, false}, {true, false, false, true}, {true, true, true, false}};
  for (const auto& C : Cases) {
    const TBPMFilterSwitches S = BPMFilterSwitches(C.Filter, C.Preview);
    EXPECT_EQ(S.Heard, C.Heard) << C.Filter << C.Preview;
    EXPECT_EQ(S.Analysis, C.Analysis) << C.Filter << C.Preview;
  }
}

TEST(BPMMeasure, TheGainShowsTenthsAndTheArrowsStopBeforeTheLastTenSeconds) {
  EXPECT_EQ(GainDisplay(9.0).Int, 9);
  EXPECT_EQ(GainDisplay(9.0).Frac, 0);
  EXPECT_EQ(GainDisplay(12.3).Int, 12);
  EXPECT_EQ(GainDisplay(12.3).Frac, 3);
  EXPECT_EQ(GainDisplay(15.99).Frac, 9);  // limited, not carried into the whole
  // Held right arrow on a 5-minute title: 5 s a step, ending at 4:50.
  int64_t at = 0;
  for (int i = 0; i < 100; ++i) at = BPMSeekStep(at, +1, 300000);
  EXPECT_EQ(at, 290000);
  EXPECT_EQ(BPMSeekStep(3000, -1, 300000), 0);
  EXPECT_EQ(BPMSeekStep(2000, +1, 8000), 7000);  // a short title has no reserve
  EXPECT_EQ(BPMSeekStep(4000, +1, 8000), 8000);
}
