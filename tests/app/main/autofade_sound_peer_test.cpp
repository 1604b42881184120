// Automatic play's cross-fade heard on the file device at virtual time: two sox-made
// tone titles, split again from the device's file by sox band filters; title 1 holds its
// level up to the planned fade-out and falls over the fade time, title 2 starts at the
// planned fade-in point and rises over its fade time, with no gap between them and each
// title heard once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DeckTestSupport.h"
#include "core/MMHTimer.h"

namespace {

using maintest::DeckFixture;

constexpr int32_t Rate = 44100;
constexpr int32_t WindowMs = 50;

// The level of a mono 16-bit file in dB full scale per window of WindowMs.
std::vector<double> LevelsDB(const std::string& Path) {
  const soundtest::TWave W = soundtest::ReadWave(Path);
  EXPECT_EQ(W.Channels, 1) << Path;
  const size_t N = size_t(Rate) * WindowMs / 1000;
  std::vector<double> Out;
  for (size_t At = 0; At + N <= W.Samples.size(); At += N) {
    double Sum = 0;
    for (size_t K = At; K < At + N; ++K) Sum += double(W.Samples[K]) * W.Samples[K];
    const double Rms = std::sqrt(Sum / double(N)) / 32768.0;
    Out.push_back(Rms > 0 ? 20 * std::log10(Rms) : -200.0);
  }
  return Out;
}

class AutoFadeSound : public DeckFixture {
 protected:
  AutoFadeSound() { FileOutput = true; }
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    AppSettings.UseSilenceDetection = false;
    Form->Desk->Feed->StatusTimer->SetEnabled(true);
  }
  // The device's file split by sox into the band of each tone (no dither).
  void Split(const std::string& Mix, const std::string& Low, const std::string& High) {
    for (const std::string& Cmd : {"sox -D " + Mix + " " + Low + " remix 1 sinc -t 60 -400",
                                   "sox -D " + Mix + " " + High + " remix 1 sinc -t 60 400"})
      ASSERT_EQ(std::system((Cmd + " 2>/dev/null").c_str()), 0) << Cmd;
  }
};

TEST_F(AutoFadeSound, TitleOneFadesOutWhileTitleTwoFadesIn) {
  const int32_t TitleMs = 8000;
  SetList(0, {Line(Title("a.wav", TitleMs / 1000.0, 300))});
  SetList(1, {Line(Title("b.wav", TitleMs / 1000.0, 500))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Run(100);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  struct {
    int32_t FadeOutStartTime, FadeOutLength, FadeInStartTime, FadeInLength;
  } const Plan{Form->Desk->Auto->Fade[0].FadeOutStartTime, Form->Desk->Auto->Fade[0].FadeOutLength,
               Form->Desk->Auto->Fade[0].FadeInStartTime, Form->Desk->Auto->Fade[0].FadeInLength};
  ASSERT_GT(Plan.FadeOutLength, 1000);
  ASSERT_GT(Plan.FadeInLength, 1000);
  ASSERT_GT(Plan.FadeInStartTime, Plan.FadeOutStartTime) << "the default curve fades in after the fade-out began";
  // Up to title 2's own fade-out, where automatic play takes the next turn.
  const int32_t NextFade = Plan.FadeInStartTime + Plan.FadeOutStartTime;
  Run(NextFade + 200);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();

  const std::string Mix = soundtest::LargestWavePath(FFolder / "out");
  ASSERT_GT(soundtest::ReadWave(Mix).Frames(), int64_t(Rate) * NextFade / 1000) << "the device wrote both titles";
  const std::string Low = FFolder / "low.wav", High = FFolder / "high.wav";
  Split(Mix, Low, High);
  const std::vector<double> A = LevelsDB(Low), B = LevelsDB(High);
  ASSERT_EQ(A.size(), B.size());

  // Title 1's first window at its level: the time origin.
  size_t Origin = 0;
  while (Origin < A.size() && A[Origin] < -20) ++Origin;
  ASSERT_LT(Origin, A.size()) << "title 1 is heard";
  const double Full = A[Origin + 20];
  EXPECT_NEAR(Full, 20 * std::log10(0.5 / std::sqrt(2.0)) + Form->GetPlayerVolume(0) / 100.0, 0.2)
      << "sox's tone at half scale through the deck's fader";
  auto At = [&](int32_t Ms) { return Origin + size_t(Ms / WindowMs); };
  const size_t OutStart = At(Plan.FadeOutStartTime), OutEnd = At(Plan.FadeOutStartTime + Plan.FadeOutLength);
  const size_t InStart = At(Plan.FadeInStartTime), InEnd = At(Plan.FadeInStartTime + Plan.FadeInLength);
  const size_t TwoEnds = std::min(At(NextFade), B.size());

  std::string Print;
  for (size_t W = Origin; W < TwoEnds; W += 4) {
    char Line[64];
    std::snprintf(Line, sizeof Line, "%6zu ms %7.1f %7.1f\n", (W - Origin) * WindowMs, A[W], B[W]);
    Print += Line;
  }
  SCOPED_TRACE("the levels of title 1 and title 2 (dB) from title 1's start:\n" + Print);

  for (size_t W = Origin + 2; W + 2 < OutStart; ++W) {
    ASSERT_NEAR(A[W], Full, 0.5) << "title 1 at its level before the fade-out, " << (W - Origin) * WindowMs << " ms";
    ASSERT_LT(B[W], Full - 60) << "title 2 silent before its point, " << (W - Origin) * WindowMs << " ms";
  }
  // Title 1 falls over its fade time and stays away: heard once.
  for (size_t W = OutStart + 1; W < OutEnd && A[W - 1] > Full - 50; ++W)
    ASSERT_LE(A[W], A[W - 1] + 0.3) << "title 1 falls, " << (W - Origin) * WindowMs << " ms";
  EXPECT_LT(A[(OutStart + OutEnd) / 2], Full - 3) << "title 1 is fading at the middle of its fade";
  for (size_t W = OutEnd + 2; W < TwoEnds; ++W)
    ASSERT_LT(A[W], Full - 40) << "title 1 gone after its fade, " << (W - Origin) * WindowMs << " ms";
  // Title 2 starts at its point (a display tick and a main-thread turn late at most).
  size_t Onset = Origin + 2;  // title 1's first edge leaks into the upper band
  while (Onset < B.size() && B[Onset] < Full - 50) ++Onset;
  EXPECT_GE(Onset + 1, InStart) << "title 2 begins at " << (Onset - Origin) * WindowMs << " ms";
  EXPECT_LE(Onset, InStart + 3) << "title 2 begins at " << (Onset - Origin) * WindowMs << " ms";
  for (size_t W = InStart + 4; W < InEnd; ++W)
    ASSERT_GE(B[W], B[W - 1] - 0.3) << "title 2 rises, " << (W - Origin) * WindowMs << " ms";
  EXPECT_LT(B[(InStart + InEnd) / 2], Full - 3) << "title 2 is fading in at the middle of its fade";
  for (size_t W = InEnd + 2; W < TwoEnds; ++W)
    ASSERT_NEAR(B[W], Full, 0.5) << "title 2 at its level after the fade-in, " << (W - Origin) * WindowMs << " ms";
  // No gap: while one title leaves and the other comes, the two together stay up.
  for (size_t W = Origin + 2; W < TwoEnds; ++W) {
    const double Sum = 10 * std::log10(std::pow(10, A[W] / 10) + std::pow(10, B[W] / 10));
    ASSERT_GT(Sum, Full - 12) << "a gap at " << (W - Origin) * WindowMs << " ms";
    ASSERT_LT(Sum, Full + 0.5) << "doubled sound at " << (W - Origin) * WindowMs << " ms";
  }
}

// Three titles in automatic play, each with the fade curve of its own list line, rendered
// through the file device at virtual time. The titles are pieces of one sox noise, so each
// is found in the device's file to the sample; where a title plays alone the file holds it
// sample for sample at the deck's level. Each title's gain, measured every 10 ms, holds
// until its planned fade-out point, glides to silence over its fade-out length and ends
// there; the next title begins at its planned point and rises to full over its fade-in
// length, in the very steps of the deck channel's volume glide. The display tick decides the
// points, so each may come up to one tick and a few device periods late, never early.
class AutoPlayRender : public AutoFadeSound {
 protected:
  static constexpr int32_t Period = Rate / 100;  // 10 ms, the device's period
  // The first channel of a 16-bit file, as numbers.
  static std::vector<double> FirstChannel(const std::string& Path) {
    const soundtest::TWave W = soundtest::ReadWave(Path);
    std::vector<double> Out;
    for (size_t K = 0; K + W.Channels <= W.Samples.size(); K += size_t(W.Channels)) Out.push_back(W.Samples[K]);
    return Out;
  }
  // The offset in Mix at which Title starts, searched from From to To: the best correlation
  // of 100 ms of Title from PieceInTitle on, a piece that plays alone in the mix.
  static int64_t FindOffset(const std::vector<double>& Mix, const std::vector<double>& Title, int64_t From, int64_t To,
                            int64_t PieceInTitle) {
    const int64_t N = Rate / 10;
    double Best = 0;
    int64_t BestAt = -1;
    for (int64_t O = From; O <= To; ++O) {
      if (O + PieceInTitle + N > int64_t(Mix.size()) || O + PieceInTitle < 0) continue;
      double Dot = 0, MixSq = 0, TitleSq = 0;
      for (int64_t K = PieceInTitle; K < PieceInTitle + N; ++K) {
        Dot += Mix[O + K] * Title[K];
        MixSq += Mix[O + K] * Mix[O + K];
        TitleSq += Title[K] * Title[K];
      }
      const double C = Dot / std::sqrt(std::max(MixSq * TitleSq, 1.0));
      if (C > Best) Best = C, BestAt = O;
    }
    EXPECT_GT(Best, 0.999) << "the title is in the mix";
    return BestAt;
  }
};

TEST_F(AutoPlayRender, ThreeTitlesFadeAtThePlannedPoints) {
  // One noise, cut into three titles.
  const std::string Noise = FFolder / "noise.wav";
  ASSERT_EQ(
      std::system(("sox -R -n -r 44100 -b 16 -c 2 " + Noise + " synth 22 whitenoise vol 0.3 2>/dev/null").c_str()), 0);
  struct TTitleCase {
    const char* Name;
    int32_t Start, Ms;
    TMMFadeTimeRec Curve;
  } const Cases[3] = {
      {"one.wav", 0, 6000, {3000, 50, 750, 250, 950}},     // fades in after the fade-out began
      {"two.wav", 6000, 6000, {3000, 750, 1000, 0, 250}},  // fades in long before the fade-out
      {"three.wav", 12000, 10000, {3000, 250, 1000, 0, 750}},
  };
  std::vector<std::vector<double>> Titles;
  std::vector<std::string> Lines;
  for (const TTitleCase& C : Cases) {
    const std::string Path = FFolder / C.Name;
    const std::string Cmd =
        "sox " + Noise + " " + Path + " trim " + std::to_string(C.Start / 1000.0) + " " + std::to_string(C.Ms / 1000.0);
    ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    Titles.push_back(FirstChannel(Path));
    ASSERT_EQ(Titles.back().size(), size_t(int64_t(Rate) * C.Ms / 1000));
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.Fades = C.Curve;
    Lines.push_back(FileInfoToListLine(I));
  }
  // Deck 1 plays titles one and three, deck 2 title two.
  SetList(0, {Lines[0], Lines[2]});
  SetList(1, {Lines[1]});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Run(100);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  // The plan, as the list lines give it: P(x) = x per mille of the fade time.
  auto P = [](const TMMFadeTimeRec& C, int32_t X) { return int32_t(std::lround(C.FadeTime * X / 1000.0)); };
  struct TPlan {
    int32_t FadeOutStart, FadeOutLength, FadeInStart, FadeInLength;
  };
  auto PlanOf = [&](const TTitleCase& C) {
    const TMMFadeTimeRec& F = C.Curve;
    const int32_t Out = P(F, F.FadeOutEnd - F.FadeOutStart);
    return TPlan{C.Ms - (Out + 500), Out, C.Ms - P(F, F.FadeOutEnd - F.FadeInStart), P(F, F.FadeInEnd - F.FadeInStart)};
  };
  const TPlan Plan1 = PlanOf(Cases[0]), Plan2 = PlanOf(Cases[1]);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeOutStartTime, Plan1.FadeOutStart);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeInStartTime, Plan1.FadeInStart);
  // Title three starts at Plan1.FadeInStart + Plan2.FadeInStart; run until title two has
  // ended and title three has played alone for a while.
  Run(Plan1.FadeInStart + Cases[1].Ms + 1500);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 0) << "title three plays out";
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();

  const std::vector<double> Mix = FirstChannel(soundtest::LargestWavePath(FFolder / "out"));
  // Where each title lies in the mix: title one from the first sound on, the others near
  // their planned points, each found from a piece it plays alone.
  auto Ms = [](int64_t Frames) { return Frames * 1000.0 / Rate; };
  auto Frames = [](int32_t Ms) { return int64_t(Ms) * Rate / 1000; };
  // How late a point may come: one display tick, and the periods the device and the decks
  // hold ahead of what is heard (measured: 40 to 80 ms at virtual time, the same every run).
  const int64_t Late = Frames(int32_t(Form->Desk->Feed->StatusTimer->Interval())) + 4 * Period;
  int64_t First = 0;
  while (First < int64_t(Mix.size()) && Mix[First] == 0) ++First;
  int64_t Offset[3];
  Offset[0] = FindOffset(Mix, Titles[0], First - Period, First + Period, Frames(1000));
  const int64_t Guess2 = Offset[0] + Frames(Plan1.FadeInStart);
  Offset[1] = FindOffset(Mix, Titles[1], Guess2 - Period, Guess2 + Late + Period, Frames(2000));
  const int64_t Guess3 = Offset[1] + Frames(Plan2.FadeInStart);
  Offset[2] = FindOffset(Mix, Titles[2], Guess3 - Period, Guess3 + Late + Period, Frames(3000));
  std::printf("titles start at %.3f, %.3f and %.3f ms\n", Ms(Offset[0]), Ms(Offset[1]), Ms(Offset[2]));

  // The gain of each title every 10 ms, by least squares over the titles that sound there.
  const size_t Windows = Mix.size() / Period;
  std::vector<std::array<double, 3>> Gain(Windows, {0, 0, 0});
  for (size_t W = 0; W < Windows; ++W) {
    double A[3][4] = {};
    int Used[3], N = 0;
    auto Sample = [&](int T, int64_t At) {
      const int64_t K = At - Offset[T];
      return K >= 0 && K < int64_t(Titles[T].size()) ? Titles[T][K] : 0.0;
    };
    for (int T = 0; T < 3; ++T) {
      double Sq = 0;
      for (int64_t At = int64_t(W) * Period; At < int64_t(W + 1) * Period; ++At) Sq += Sample(T, At) * Sample(T, At);
      if (Sq > 0) Used[N++] = T;
    }
    for (int R = 0; R < N; ++R)
      for (int64_t At = int64_t(W) * Period; At < int64_t(W + 1) * Period; ++At) {
        for (int C = 0; C < N; ++C) A[R][C] += Sample(Used[R], At) * Sample(Used[C], At);
        A[R][3] += Sample(Used[R], At) * Mix[At];
      }
    for (int R = 0; R < N; ++R)  // Gauss-Jordan; the noises are far from dependent
      for (int Q = 0; Q < N; ++Q)
        if (Q != R)
          for (int C = 3; C >= R; --C) A[Q][C] -= A[Q][R] / A[R][R] * A[R][C];
    for (int R = 0; R < N; ++R) Gain[W][Used[R]] = A[R][3] / A[R][R];
  }
  // The level of a deck at its fader (the same for both decks).
  const double Full = std::pow(10.0, Form->GetPlayerVolume(0) / 2000.0);
  ASSERT_NEAR(Gain[size_t(Offset[0] / Period) + 10][0], Full, 0.002) << "title one at the deck's level";

  std::string Table;
  for (size_t W = 0; W < Windows; W += 10) {
    char Row[96];
    std::snprintf(Row, sizeof Row, "%7zu ms %7.4f %7.4f %7.4f\n", W * 10, Gain[W][0], Gain[W][1], Gain[W][2]);
    Table += Row;
  }
  SCOPED_TRACE("the gains of the three titles every 100 ms:\n" + Table);

  // Alone, a title is in the mix sample for sample at the deck's level.
  for (int T = 0; T < 3; ++T) {
    const int64_t From = Offset[T] + Frames(T == 0 ? 200 : T == 1 ? 2000 : 3000), To = From + Rate / 2;
    double Worst = 0;
    for (int64_t At = From; At < To; ++At)
      Worst = std::max(Worst, std::abs(Mix[At] - Full * Titles[T][At - Offset[T]]));
    EXPECT_LE(Worst, 1.0) << "title " << T + 1 << " alone, from " << Ms(From) << " ms";
  }

  // A volume glide of the deck channel, as the levels it sends: from From to To (hundredths
  // of a dB) in Length div 25 ticks (at least 25) of an equal step of the gain (65536 at full
  // scale), each level the truncated gain turned into truncated hundredths of a dB; the last
  // tick sends To itself.
  auto Glide = [](int32_t From, int32_t To, int32_t Length) {
    const int32_t Ticks = std::max(Length / 25, 25);
    const double G0 = 65536 * std::pow(10.0, From / 2000.0);
    const double Step = (65536 * std::pow(10.0, To / 2000.0) - G0) / Ticks;
    std::vector<double> Levels;
    for (int32_t K = 1; K < Ticks; ++K) {
      const double G = std::trunc(G0 + K * Step);
      const double V = G > 0 ? std::trunc(20 * std::log10(G / 65536) * 100) : -11000;
      Levels.push_back(std::pow(10.0, std::clamp(V, -10000.0, 0.0) / 2000.0));
    }
    Levels.push_back(std::pow(10.0, To / 2000.0));
    return Levels;
  };
  // The levels a title passes through from window W on while it glides, one entry per
  // level from the first that sounds, up to the first level within 1e-4 of Until; W is left
  // there.
  auto Levels = [&](int T, size_t& W, double Until) {
    std::vector<double> L;
    for (; W < Windows && std::abs(Gain[W][T] - Until) > 1e-4; ++W)
      if ((L.empty() && Gain[W][T] > 1e-4) || (!L.empty() && std::abs(Gain[W][T] - L.back()) > 3e-5))
        L.push_back(Gain[W][T]);
    return L;
  };
  auto Print = [](const std::vector<double>& L) {
    std::string S;
    for (double V : L) S += std::to_string(V) + " ";
    return S;
  };
  // Every level of a glide, in order, and none besides (the play thread may take two ticks
  // within one period of the device, so a level may be missed, never added).
  auto FollowsGlide = [&](const std::vector<double>& Heard, const std::vector<double>& Sent) {
    size_t K = 0;
    for (double H : Heard) {
      while (K < Sent.size() && std::abs(Sent[K] - H) > 2e-5 * std::max(1.0, H * 10)) ++K;
      if (K == Sent.size()) return false;
    }
    return Heard.size() * 10 >= Sent.size() * 8;
  };

  // The fade-out of title T (one or two of the three) on its plan: full up to the point,
  // then the glide to silence over the plan's fade-out length, silent from then on. Title T
  // + 1 starts at its point and glides up to the deck's level over the fade-in length.
  const int32_t DeckVolume = Form->GetPlayerVolume(0);
  ASSERT_EQ(Form->GetPlayerVolume(1), DeckVolume);
  size_t AtFull = size_t(Offset[0] / Period) + 1;  // title one starts at the deck's level
  for (int T = 0; T < 2; ++T) {
    SCOPED_TRACE("title " + std::to_string(T + 1));
    const TPlan Plan = PlanOf(Cases[T]);
    const int64_t OutAt = Offset[T] + Frames(Plan.FadeOutStart);
    size_t W = AtFull;
    while (W < Windows && std::abs(Gain[W][T] - Full) < 1e-4) ++W;
    const int64_t Falls = int64_t(W) * Period;
    EXPECT_GE(Falls, OutAt) << "falls at " << Ms(Falls - Offset[T]) << " ms of the title";
    EXPECT_LE(Falls, OutAt + Late) << "falls at " << Ms(Falls - Offset[T]) << " ms of the title";
    const std::vector<double> Out = Levels(T, W, 0), Sent = Glide(DeckVolume, -10000, Plan.FadeOutLength);
    EXPECT_TRUE(FollowsGlide(Out, Sent)) << "heard: " << Print(Out) << "\nsent: " << Print(Sent);
    // The glide's ticks come every 25 ms and with each write of the play thread: no longer
    // than the plan's length.
    EXPECT_LE(Ms(int64_t(W) * Period - Falls), Plan.FadeOutLength + 25) << "the fade-out's length";
    EXPECT_GE(Ms(int64_t(W) * Period - Falls), Plan.FadeOutLength / 2) << "the fade-out's length";
    // Silent to the end: heard once.
    for (; W < Windows; ++W) ASSERT_LT(std::abs(Gain[W][T]), 1e-4) << "title gone, " << W * 10 << " ms";

    EXPECT_GE(Offset[T + 1], Offset[T] + Frames(Plan.FadeInStart)) << "the next title not early";
    EXPECT_LE(Offset[T + 1], Offset[T] + Frames(Plan.FadeInStart) + Late) << "the next title not late";
    size_t In = size_t(Offset[T + 1] / Period);
    const std::vector<double> Up = Levels(T + 1, In, Full), Rise = Glide(-10000, DeckVolume, Plan.FadeInLength);
    EXPECT_TRUE(FollowsGlide(Up, Rise)) << "heard: " << Print(Up) << "\nsent: " << Print(Rise);
    EXPECT_LE(Ms(int64_t(In) * Period - Offset[T + 1]), Plan.FadeInLength + 25) << "the fade-in's length";
    EXPECT_GE(Ms(int64_t(In) * Period - Offset[T + 1]), Plan.FadeInLength / 2) << "the fade-in's length";
    AtFull = In;
  }
}

}  // namespace

// The gain control of the dynamics panel, heard on the file device: a quiet tone on deck 1
// plays on at its own level while the panel's switch is on and automatic play is off, is
// raised toward the target level once Auto Play Mode runs, and falls back to its own level
// when the switch goes off again.
TEST_F(AutoFadeSound, TheGainControlActsInAutoPlayMode) {
  // A tone at 0.05 of full scale: about -26 dB at its peaks, above the threshold.
  const std::string Quiet = FFolder / "quiet.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Quiet + " synth 30 sine 440 vol 0.05 2>/dev/null").c_str()),
            0);
  SetList(0, {Line(Quiet)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(100);
  auto Click = [&](const char* Name) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_TRUE(C && C->OnClick) << Name;
    C->OnClick(C);
  };
  Click("btnAGCEnable");
  ASSERT_TRUE(AppSettings.DynamicsEnabled);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  // The spans (ms of the title): switch on alone, Auto Play Mode, switch off again.
  const int32_t Span = 6000;
  Run(Span);
  Click("btnAutoFade");
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  Run(Span);
  Click("btnAGCEnable");
  Run(Span + 500);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();

  const std::string Mix = soundtest::LargestWavePath(FFolder / "out"), Mono = FFolder / "mono.wav";
  ASSERT_EQ(std::system(("sox -D " + Mix + " " + Mono + " remix 1 2>/dev/null").c_str()), 0);
  const std::vector<double> L = LevelsDB(Mono);
  size_t Origin = 0;
  while (Origin < L.size() && L[Origin] < -60) ++Origin;
  ASSERT_LT(Origin + size_t(3 * Span / WindowMs), L.size()) << "the tone is heard for the three spans";
  std::string Print;
  for (size_t W = Origin; W < Origin + size_t(3 * Span / WindowMs); W += 10) {
    char Text[48];
    std::snprintf(Text, sizeof Text, "%6zu ms %7.1f\n", (W - Origin) * WindowMs, L[W]);
    Print += Text;
  }
  SCOPED_TRACE("the tone's level (dB) from its start:\n" + Print);
  // The last two seconds of each span, after the decks' read-ahead has played out.
  auto Level = [&](int32_t SpanIndex) {
    const size_t To = Origin + size_t((SpanIndex + 1) * Span / WindowMs), From = To - size_t(2000 / WindowMs);
    std::vector<double> V(L.begin() + std::ptrdiff_t(From), L.begin() + std::ptrdiff_t(To));
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
  };
  const double Own = 20 * std::log10(0.05 / std::sqrt(2.0)) + Form->GetPlayerVolume(0) / 100.0;
  EXPECT_NEAR(Level(0), Own, 0.5) << "the switch alone leaves the sound as it is";
  EXPECT_GT(Level(1), Own + 10) << "Auto Play Mode: the gain control raises the quiet tone";
  EXPECT_NEAR(Level(2), Own, 0.5) << "the switch off: the tone at its own level again";
}
