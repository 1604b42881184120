// Automatic play's cross-fade heard on the file device at virtual time: two sox-made
// tone titles, split again from the device's file by sox band filters; title 1 holds its
// level up to the planned fade-out and falls over the fade time, title 2 starts at the
// planned fade-in point and rises over its fade time, with no gap between them and each
// title heard once.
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
    Form->StatusTimer->SetEnabled(true);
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
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->LoadPlayer(1, 0));
  Run(100);
  ASSERT_TRUE(Form->TogglePlay(0));
  Run(50);
  Form->SetAutoPlayMode(true, false);
  ASSERT_TRUE(Form->AutoPilot);
  struct {
    int32_t FadeOutStartTime, FadeOutLength, FadeInStartTime, FadeInLength;
  } const Plan{Form->Fade[0].FadeOutStartTime, Form->Fade[0].FadeOutLength, Form->Fade[0].FadeInStartTime,
               Form->Fade[0].FadeInLength};
  ASSERT_GT(Plan.FadeOutLength, 1000);
  ASSERT_GT(Plan.FadeInLength, 1000);
  ASSERT_GT(Plan.FadeInStartTime, Plan.FadeOutStartTime) << "the default curve fades in after the fade-out began";
  // Up to title 2's own fade-out, where automatic play takes the next turn.
  const int32_t NextFade = Plan.FadeInStartTime + Plan.FadeOutStartTime;
  Run(NextFade + 200);
  EXPECT_TRUE(Form->AutoPilot);
  Form->SetAutoPlayMode(false, false);
  for (TVIRurerEngine* E : {Form->PlayerEngine1, Form->PlayerEngine2, Form->RipperEngine}) E->Close();

  const std::string Mix = soundtest::LargestWavePath(FFolder / "out");
  ASSERT_GT(soundtest::ReadWave(Mix).Frames(), int64_t(Rate) * NextFade / 1000)
      << "the device wrote both titles";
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

}  // namespace
