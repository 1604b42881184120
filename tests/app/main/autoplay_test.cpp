// Automatic play and the cross-fade: the plan, the display tick's steps on virtual time,
// the end of the outgoing title, Start Fade and the operations that end automatic play.
#include "DeckTestSupport.h"
#include "controls/MMFadeTime.h"
#include "core/MMHTimer.h"
#include "main/CommandWord.h"
#include "main/MainFadeView.h"
#include "remote/Server.h"
#include "remote/Shout.h"

#include <algorithm>
#include <fstream>

namespace {

using maintest::DeckFixture;

// Fade bounds are thousandths of the fade time: in the first row 3000 ms * (950 - 50) / 1000 gives
// lengths of 2700. The fade-out is planned 500 ms ahead of its latest start, so 60000 - 2700 - 500
// = 56800, and the fade-in starts at 60000 - 2700 = 57300.
TEST(FadePlan, PlansFromTheCurve) {
  struct Case {
    const char* Name;
    // Order of the five numbers: fade time in ms, then begin and end of the fade-out, then begin
    // and end of the fade-in.
    TMMFadeTimeRec Curve;
    bool Now;
    // End counts when the fade is planned from the title's end, Pos when it starts now. The unused
    // one is 0 in each row.
    int32_t End, Pos;
    // A negative InStart is a delay after the title's end: (600 - 500) * 3 = 300 ms gives -300. A
    // start that would fall before the title is therefore raised to 1, as in the 2000 ms row, so
    // that it can't be read as a delay.
    int32_t OutLen, InLen, OutStart, InStart;
    // With Now set, the earlier of the two fades begins at Pos + 50 and the other keeps its
    // distance on the curve: preset 2 gives 50 and 50 + (250 - 50) * 3 = 650. The flag is expected
    // true unless the fade-in comes first.
    bool InDeck;
  } Cases[] = {
      {"default curve, 60 s title", {3000, 50, 950, 50, 950}, false, 60000, 0, 2700, 2700, 56800, 57300, false},
      {"fade-in after the end", {3000, 50, 500, 600, 950}, false, 60000, 0, 1350, 1050, 58150, -300, false},
      {"preset 0", {3000, 500, 500, 500, 500}, false, 60000, 0, 0, 0, 59500, 0, false},
      {"title shorter than its fade", {3000, 50, 950, 50, 950}, false, 2000, 0, 2700, 2700, 0, 1, false},
      {"start now, in after out", {3000, 50, 950, 50, 950}, true, 0, 10000, 2700, 2700, 10050, 10050, true},
      {"start now, in first", {3000, 500, 1000, 0, 250}, true, 0, 10000, 1500, 750, 11550, 10050, false},
      {"start now, preset 2", {3000, 50, 750, 250, 950}, true, 0, 0, 2100, 2100, 50, 650, true},
  };
  for (const Case& C : Cases) {
    const TAutoFadePlan P = PlanFade(C.Curve, C.Now, C.End, C.Pos);
    EXPECT_EQ(P.FadeOutLength, C.OutLen) << C.Name;
    EXPECT_EQ(P.FadeInLength, C.InLen) << C.Name;
    EXPECT_EQ(P.FadeOutStartTime, C.OutStart) << C.Name;
    EXPECT_EQ(P.FadeInStartTime, C.InStart) << C.Name;
    // The flag is compared only for fades that start now; the false in the other rows is a
    // placeholder.
    if (C.Now) {
      EXPECT_EQ(P.FadeInDeckSet, C.InDeck) << C.Name;
    }
  }
  EXPECT_EQ(OtherPlayer(0), 1);
  EXPECT_EQ(OtherPlayer(1), 0);
  // An index that is neither deck, here 7, must still give a usable deck number.
  EXPECT_EQ(OtherPlayer(7), 0);
}

class AutoPlay : public DeckFixture {
 protected:
  // Silence detection is off so that the plans count from the full length of the generated titles;
  // the start times expected below depend on it. The early return covers a base set-up that left
  // no window.
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    AppSettings.UseSilenceDetection = false;
    // The display tick drives the fade.
    Form->Desk->Feed->StatusTimer->SetEnabled(true);
  }
  // Builds a list line that carries its own fade points, unlike the lines from Line(), for which
  // the working curve is expected to apply.
  std::string FadeLine(const std::string& Path, const TMMFadeTimeRec& F) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.Fades = F;
    return FileInfoToListLine(I);
  }
  // Replaces the deck's list and loads its first entry. A failed ASSERT here leaves only this
  // helper, not the test that called it, so the test goes on without the title.
  void Load(int32_t D, const std::vector<std::string>& Lines) {
    SetList(D, Lines);
    ASSERT_TRUE(Form->Services->LoadPlayer(D, 0));
    Run(100);
  }
  TVIRurerFileChannel* C(int32_t D) { return Form->Desk->Decks[D]->Channel(); }
};

TEST_F(AutoPlay, TheDecksTakeTurns) {
  Load(0, {Line(Title("a1.wav", 8, 300))});
  Load(1, {Line(Title("b1.wav", 8, 500))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 0);
  // For an 8 s title with the default curve: 8000 - 2700 - 500 = 4800 for the fade-out and 8000 -
  // 2700 = 5300 for the fade-in.
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeOutStartTime, 4800);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeInStartTime, 5300);
  // With the 50 ms above the title stands near 4750, just short of the fade-out at 4800.
  Run(4700);
  EXPECT_FALSE(Form->Desk->Decks[1]->Plays());
  // Bit 2 of FadeFlags marks a fade-out that has begun, bit 1 a fade-in that has been triggered.
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeFlags & 2u, 0u);
  // Now near 5150: past the fade-out's start, but still before the incoming deck's point at 5300.
  Run(400);
  EXPECT_NE(Form->Desk->Auto->Fade[0].FadeFlags & 2u, 0u) << "the fade-out began";
  EXPECT_NE(Form->Desk->Auto->FadeClock, -1) << "the fade display runs";
  Run(400);
  EXPECT_TRUE(Form->Desk->Decks[1]->Plays()) << "the incoming deck started at its point";
  // The outgoing title ends with its glide: deck 1 becomes the deck that plays out.
  Run(3000);
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
  // The new outgoing deck must start with clear flags, or its own fade would count as already
  // begun. Its times are positions in its own title, hence 4800 again.
  EXPECT_EQ(Form->Desk->Auto->Fade[1].FadeFlags, 0u);
  EXPECT_EQ(Form->Desk->Auto->Fade[1].FadeOutStartTime, 4800);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_EQ(Form->Desk->Auto->FadeClock, -1) << "the display ended";
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  // -1 is the value for no deck playing out.
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, -1);
}

// A title paused on the other deck while automatic play runs is the incoming title: it
// fades in from where it stands while the playing deck fades out, and automatic play goes
// on with it.
TEST_F(AutoPlay, APausedDeckFadesIn) {
  Load(0, {Line(Title("c1.wav", 8, 300))});
  Load(1, {Line(Title("d1.wav", 8, 500))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_EQ(Form->Desk->Auto->AutoPlayDeck, 0);
  // The deck is started and paused through its own method, which leaves automatic play on; the
  // panel's play button would end it, as OperationsThatEndAutomaticPlay checks.
  Form->Desk->Decks[1]->TogglePlay();
  Run(1000);
  Form->Desk->Decks[1]->TogglePlay();
  Run(50);
  ASSERT_TRUE(C(1)->Paused());
  const int32_t Paused = C(1)->GetPositionTime();
  // Deck 0 is now near 5600, inside the window where both decks must sound: the fade-in began at
  // 5300 and the glide ends at 4800 + 2700 = 7500.
  Run(4500);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_TRUE(Form->Desk->Decks[1]->Plays()) << "the paused deck came in";
  EXPECT_TRUE(Form->Desk->Decks[0]->Plays()) << "the outgoing deck fades, no cut";
  // A position at or beyond the pause point shows that the title went on from there and did not
  // restart at 0.
  EXPECT_GE(C(1)->GetPositionTime(), Paused);
  Run(3000);
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
}

// The fade time kept in the settings is the one automatic play fades with at the next
// start, for titles without fade points of their own: with 1000 ms the incoming deck of an
// 8-second title starts at 7100 ms, not at the default curve's 5300 ms.
TEST_F(AutoPlay, TheStoredFadeTimeGovernsTheFades) {
  AppSettings.FadeTime = 1000;
  Form->ApplySettings();
  Load(0, {Line(Title("f1.wav", 8, 300))});
  Load(1, {Line(Title("f2.wav", 8, 500))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // At about 6050 the default curve would have started deck 1 long ago, while the stored time puts
  // its start at 8000 - 900 = 7100.
  Run(6000);
  EXPECT_FALSE(Form->Desk->Decks[1]->Plays()) << "started by the default curve";
  // About 7350 lies between that start and the end of the outgoing fade, 6600 + 900 = 7500, so
  // both decks play.
  Run(1300);
  EXPECT_TRUE(Form->Desk->Decks[1]->Plays()) << "the incoming deck at its point";
  EXPECT_TRUE(Form->Desk->Decks[0]->Plays()) << "the outgoing deck still fading";
}

// With the streaming window open and its title on automatic, the title Auto Play Mode
// plays goes to the stream; with the automatic title off the window keeps its own.
TEST_F(AutoPlay, TheTitleOnAirBecomesTheStreamsTitle) {
  ASSERT_TRUE(Form->Desk->Recorder->EncoderAvailable) << "the layer-3 encoder";
  Form->Desk->Recorder->menRecordingFormatClick(Form->FindComponent("menRecordStream"));
  TCastForm* Cast = Form->Desk->Recorder->CastForm;
  ASSERT_NE(Cast, nullptr);
  // Like Line(), but with artist and title set, since the stream's title is made from these.
  auto Titled = [&](const std::string& Path, const std::string& Artist, const std::string& Name) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.Artist = Artist;
    I.Title = Name;
    return FileInfoToListLine(I);
  };
  Cast->ckbAutoTitle->SetChecked(true);
  Load(0, {Titled(Title("a1.wav", 8, 300), "First", "Song")});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // Deck 2 is loaded while deck 1 is on air; its title must not replace the one being streamed.
  Load(1, {Titled(Title("b1.wav", 8, 500), "", "Second")});
  EXPECT_EQ(Cast->editTitle->Text(), "FIRST - SONG") << "deck 1 is on air";
  // Long enough for deck 1's fade to end at 7500 and for deck 2 to take over.
  Run(8500);
  ASSERT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
  Cast->ckbAutoTitle->SetChecked(false);
  Cast->editTitle->SetText("My own");
  Load(0, {Titled(Title("a2.wav", 8, 300), "Third", "")});
  EXPECT_EQ(Cast->editTitle->Text(), "My own");
  Cast->ckbAutoTitle->SetChecked(true);
  // The deck that is not on air is emptied and loaded once more with the automatic title back on.
  // The window must then show deck 2's title, not the one just loaded, and without an artist there
  // is no dash.
  Form->Desk->Decks[0]->Eject();
  Load(0, {Titled(Title("a3.wav", 8, 300), "Third", "")});
  EXPECT_EQ(Cast->editTitle->Text(), "SECOND") << "deck 2 is on air, its title alone";
  Form->Desk->Auto->SetAutoPlayMode(false, false);
}

// Tick is called by hand with position 5400, 100 ms past the fade-in point, so no virtual time
// passes between the decision and the checks.
TEST_F(AutoPlay, TheTickPostsTheStartToTheMainWindow) {
  Load(0, {Line(Title("p1.wav", 8))});
  Load(1, {Line(Title("p2.wav", 8))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // The tick at the fade-in point decides and marks; the deck starts only when the main
  // window handles the message.
  Form->Desk->Auto->Tick(0, 5400);
  EXPECT_NE(Form->Desk->Auto->Fade[0].FadeFlags & 1u, 0u);
  EXPECT_FALSE(C(1)->GetPlaying());
  // Handles the waiting messages; only this step starts the deck.
  vcltest::Pump();
  EXPECT_TRUE(C(1)->GetPlaying());
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
}

TEST_F(AutoPlay, ATickThatFindsTheIncomingDeckPlayingEndsAutoPlayOnTheMainThread) {
  Load(0, {Line(Title("q1.wav", 8))});
  Load(1, {Line(Title("q2.wav", 8))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // Starts the channel directly, past the deck's own play handling, so that automatic play is
  // still on when the tick finds the deck playing.
  C(1)->Play();
  Form->Desk->Auto->Tick(0, 5400);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot) << "not from the tick itself";
  vcltest::Pump();
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot);
}

// The curve's fade-in begins at 600, after its fade-out ends at 500, so the title's position can't
// trigger it: (600 - 500) * 3 = 300 ms must be timed after the outgoing title has ended.
TEST_F(AutoPlay, AFadeInAfterTheEndGoesThroughTheFadeTimer) {
  const TMMFadeTimeRec Late{3000, 50, 500, 600, 950};
  Load(0, {FadeLine(Title("t1.wav", 6), Late)});
  Load(1, {Line(Title("t2.wav", 6))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeInStartTime, -300);
  // The fade-out runs from 4150 to 5500 ms, when the glide ends the title.
  Run(5300);
  EXPECT_FALSE(C(1)->GetPlaying());
  Run(700);
  // At about 6050 the start, due near 5500 + 300 = 5800, may have happened or may still wait in
  // the timer, so either state passes.
  EXPECT_TRUE(Form->Desk->Auto->FadeTimer->Enabled() || C(1)->GetPlaying());
  Run(400);
  EXPECT_TRUE(C(1)->GetPlaying()) << "300 ms after the end";
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
}

TEST_F(AutoPlay, FadesComeFromTheEntryAboveOrTheWorkingCurve) {
  const TMMFadeTimeRec Own{2000, 100, 900, 100, 900};
  const std::string A = Title("e1.wav", 6), B = Title("e2.wav", 6);
  Load(0, {FadeLine(A, Own), Line(B)});
  // Loads the second entry: its fade is governed by the points kept in the entry above it, not by
  // its own line.
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  Run(100);
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeCurve.FadeTime, 2000) << "the entry above";
  EXPECT_FALSE(Form->Desk->Auto->Fade[0].CurveFromControl);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  // Only the list changes; the deck keeps playing. The next start of automatic play plans again
  // from the new lines, which hold no fade points.
  SetList(0, {Line(A), Line(B)});
  Form->Desk->Auto->FadePoints = {1500, 0, 1000, 0, 1000};
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeCurve.FadeTime, 1500) << "none above: the working curve";
  EXPECT_TRUE(Form->Desk->Auto->Fade[0].CurveFromControl);
}

TEST_F(AutoPlay, StartFadeReplansOrRunsASingleFade) {
  Load(0, {Line(Title("s1.wav", 20))});
  Load(1, {Line(Title("s2.wav", 20))});
  // Neither deck plays: nothing.
  Form->Desk->Auto->btnStartFadeClick(nullptr);
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot);
  Form->Desk->Decks[0]->TogglePlay();
  Run(1000);
  Form->Desk->Auto->btnStartFadeClick(nullptr);
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_TRUE(Form->Desk->Auto->SingleFade);
  // The deck that is not playing is chosen as the incoming one.
  EXPECT_EQ(Form->Desk->Auto->FadeInDeck, 1);
  const int32_t Now = C(0)->GetPositionTime();
  EXPECT_NEAR(Form->Desk->Auto->Fade[0].FadeOutStartTime, Now + 50, 5);
  // The fade takes 2700 ms from now + 50, so 4000 ms leave room for it to end and switch automatic
  // play off.
  Run(4000);
  EXPECT_TRUE(C(1)->GetPlaying());
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot) << "a single fade ends itself";
  EXPECT_EQ(Form->Desk->Auto->FadeClock, -1);
  // In Auto Play Mode Start Fade re-plans to now + 50.
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
  // The normal plan for a 20 s title is 20000 - 2700 - 500 = 16800, far from the position plus 50
  // that Start Fade must put in its place.
  EXPECT_GT(Form->Desk->Auto->Fade[1].FadeOutStartTime, 10000);
  Form->Desk->Auto->btnStartFadeClick(nullptr);
  EXPECT_NEAR(Form->Desk->Auto->Fade[1].FadeOutStartTime, C(1)->GetPositionTime() + 50, 5);
}

// Alt+F reaches Start Fade through the window's button, and the fade display's locator
// runs with the fade.
TEST_F(AutoPlay, TheStartFadeKeyRunsASingleFadeOnTheDisplay) {
  Load(0, {Line(Title("k1.wav", 20))});
  Load(1, {Line(Title("k2.wav", 20))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(1000);
  auto* View = dynamic_cast<TMMFadeTime*>(Form->FindComponent("FadeTimes"));
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View->Locator(), -1);
  ASSERT_TRUE(Form->Desk->Commands->Execute((MakeCommand(CommandDown, 18, 'F'))));
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_TRUE(Form->Desk->Auto->SingleFade);
  // The fade runs from about 50 to 2750 ms after the key, so the display is caught in the middle
  // of it.
  Run(1500);
  EXPECT_GT(View->Locator(), 0) << "the display follows the fade";
  Run(3000);
  EXPECT_TRUE(C(1)->GetPlaying());
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot);
  EXPECT_EQ(View->Locator(), -1);
}

// The incoming title lasts 1 s and would be over before the 2700 ms fade-out is, leaving silence,
// so its start is held back until the outgoing title has ended.
TEST_F(AutoPlay, AShortIncomingTitleWaitsForTheEnd) {
  Load(0, {Line(Title("l1.wav", 8))});
  Load(1, {Line(Title("l2.wav", 1))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // 1000 ms - 0 + Pos stays below 4800 + 2700 + 1000 while deck 0 plays.
  Run(7000);
  EXPECT_FALSE(C(1)->GetPlaying()) << "not started at the fade-in point";
  EXPECT_NE(Form->Desk->Auto->Fade[0].FadeFlags & 2u, 0u);
  // From about 7050 to 7650, across the end of the glide at 7500.
  Run(600);
  EXPECT_TRUE(C(1)->GetPlaying()) << "started once the outgoing title ended";
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 1);
}

TEST_F(AutoPlay, CurveChangesDuringADisplayWaitForItsEnd) {
  Load(0, {Line(Title("c1.wav", 8))});
  Load(1, {Line(Title("c2.wav", 8))});
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  // The plan must come from the working curve; with fade points from the list a preset would not
  // concern it, and the check below would prove nothing.
  ASSERT_TRUE(Form->Desk->Auto->Fade[0].CurveFromControl);
  Run(5000);
  ASSERT_NE(Form->Desk->Auto->FadeClock, -1);
  // Near 5050 the fade-out that began at 4800 is under way. Moving its start now would shift a
  // fade that is already heard.
  const int32_t Planned = Form->Desk->Auto->Fade[0].FadeOutStartTime;
  Form->Desk->Auto->SetFadePreset(3);
  EXPECT_EQ(Form->Desk->Auto->Fade[0].FadeOutStartTime, Planned) << "no re-plan while the display runs";
  Form->Desk->Auto->FadeTimes = {3000, 50, 950, 50, 950};
  // Without a display the change re-plans.
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
}

// The titles last 20 s so that no planned fade, due at 16800, comes in the way of the cases, which
// take about 200 ms each. Deck 1 has a second entry for the load and the skip.
TEST_F(AutoPlay, OperationsThatEndAutomaticPlay) {
  Load(0, {Line(Title("o1.wav", 20))});
  Load(1, {Line(Title("o2.wav", 20)), Line(Title("o3.wav", 20))});
  struct Case {
    const char* Name;
    std::function<void()> Do;
    bool Ends;
    // clang-format off
  } Cases[] = {
      {"cue of deck 0", [&] { Press("btnCue1"); Release("btnCue1"); }, true},
      {"cue-play of deck 1", [&] { Press("btnCuePlay2"); Release("btnCuePlay2"); }, true},
      {"seek on the other deck", [&] { Press("btnSeekForward2"); Release("btnSeekForward2"); }, true},
      {"play of the other deck", [&] { Press("btnPlay2"); }, true},
      {"the other deck's jog wheel", [&] { for (int I = 0; I < 4; ++I) Form->RemoteJogWheel(1, 1); }, true},
      {"loading a title", [&] { Form->Services->LoadPlayer(1, 1); }, false},
      {"a track skip", [&] { Press("btnTrackForward2"); Release("btnTrackForward2"); }, false},
  };
  // clang-format on
  for (const Case& K : Cases) {
    // A case may have stopped deck 0 or started deck 1. Automatic play takes the playing deck as
    // the outgoing one, so both are put back before each case.
    if (!Form->Desk->Decks[0]->Plays()) Form->Desk->Decks[0]->TogglePlay();
    if (C(1)->GetPlaying()) Form->Desk->Decks[1]->Stop();
    Run(100);
    Form->Desk->Auto->SetAutoPlayMode(true, false);
    ASSERT_TRUE(Form->Desk->Auto->AutoPilot) << K.Name;
    ASSERT_EQ(Form->Desk->Auto->AutoPlayDeck, 0) << K.Name;
    K.Do();
    Run(100);
    EXPECT_EQ(!Form->Desk->Auto->AutoPilot, K.Ends) << K.Name;
    Form->Desk->Auto->SetAutoPlayMode(false, false);
  }
}

// A preset reaches the fade-time control with the slider's fade time; a list whose first
// entry has no fade points takes the next entry's.
TEST_F(AutoPlay, PresetsAndTheNextEntrysFades) {
  // Reads the five curve values back from the control itself, so the checks cover what is shown
  // and not just what is stored.
  auto Shown = [&] {
    int32_t F[5] = {};
    EXPECT_TRUE(ReadFadeFromView(Form->Desk->Auto->View, F));
    return std::vector<int32_t>(F, F + 5);
  };
  // 50 is below the smallest fade time, so the presets are expected to carry 100.
  dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("SliderFadeTime"))->SetPosition(50);
  Form->Desk->Auto->SetFadePreset(1);
  EXPECT_EQ(Shown(), (std::vector<int32_t>{100, 750, 1000, 0, 250})) << "at least 100 ms";
  EXPECT_EQ(Form->Desk->Auto->FadePoints.FadeInEnd, 250);
  Form->Desk->Auto->SetFadePreset(-1);
  EXPECT_EQ(Shown(), (std::vector<int32_t>{100, 50, 950, 50, 950}));
  const TMMFadeTimeRec F{2500, 10, 20, 30, 40};
  SetList(0, {Line("/x/a.wav"), Line("/x/b.wav"), FadeLine("/x/c.wav", F)});
  // The entry right below has no fade points either, so the search must go on to the third line.
  // Its fades are written into the first line, which keeps its file name.
  Form->Desk->Auto->TakeNextEntryFades(0);
  EXPECT_EQ(ListLineFades(Form->GetListBox(0)->Strings(0)).FadeTime, 2500);
  EXPECT_EQ(ListLineFileName(Form->GetListBox(0)->Strings(0)), "/x/a.wav");
}

// Shuffle gives a deck's list a new order with the loaded title first: from the deck's
// button, from the command server's shuffle verb, and after the server loads a list file;
// shuffle off keeps the order. In the wait list both decks shuffle the one list.
TEST_F(AutoPlay, ShuffleGivesTheListANewOrder) {
  std::vector<std::string> Paths, Lines;
  for (int32_t K = 0; K < 12; ++K) {
    Paths.push_back(Title("s" + std::to_string(K) + ".wav", 0.2));
    Lines.push_back(Line(Paths.back()));
  }
  auto Files = [&](int32_t List) {
    std::vector<std::string> R;
    TStrings* L = Form->GetListBox(List);
    for (int32_t I = 0; I < L->Count(); ++I) R.push_back(ListLineFileName(L->Strings(I)));
    return R;
  };
  // Takes a copy, so the order under test stays as it is; equal sorted lists mean that no title
  // was lost or doubled.
  auto Sorted = [](std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  SetList(0, Lines);
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 5));
  auto* Button = dynamic_cast<TMMBitmapButton*>(Form->FindComponent("btnShuffle1"));
  ASSERT_TRUE(Button && Button->OnClick);
  Button->OnClick(Button);
  EXPECT_EQ(Form->Tag2(Button), 1);
  EXPECT_EQ(Form->Desk->Decks[0]->View().Shuffle, 1);
  std::vector<std::string> Order = Files(0);
  EXPECT_EQ(Order.front(), Paths[5]) << "the loaded title first";
  EXPECT_EQ(Sorted(Order), Sorted(Paths)) << "every title kept once";
  // Certain, not a matter of luck: the loaded title moved from index 5 to the front.
  EXPECT_NE(Order, Paths) << "a new order";
  // The index must follow the title from 5 to 0, or the deck would step on from the wrong place.
  EXPECT_EQ(Form->Desk->Decks[0]->View().ListIndex, 0) << "the deck stands on its title";
  Button->OnClick(Button);
  EXPECT_EQ(Form->Desk->Decks[0]->View().Shuffle, 0);
  EXPECT_EQ(Files(0), Order) << "shuffle off keeps the order";

  auto* Server = new TServerForm(nullptr, Form->Services.get());
  std::string Result;
  SetList(1, Lines);
  ASSERT_TRUE(Server->ExecuteServerCommand("SETSHUFFLE2", "1", Result, "\r\n"));
  EXPECT_EQ(Form->Desk->Decks[1]->View().Shuffle, 1);
  Order = Files(1);
  EXPECT_EQ(Sorted(Order), Sorted(Paths));
  // No title is loaded on this deck, so nothing forces a change; an even shuffle of 12 titles
  // would give the old order once in 479001600 runs.
  EXPECT_NE(Order, Paths) << "the server's verb shuffles";
  // The server reads lists of the program's list folder.
  struct TListFolder {
    // Keeps the global folder from before the test; the destructor puts it back even when an
    // ASSERT leaves the test early.
    std::string Saved = PlayListPath;
    ~TListFolder() { PlayListPath = Saved; }
  } ListFolder;
  // Appending an empty name adds the closing separator, which the plain string addition below
  // relies on.
  PlayListPath = FFolder / "";
  const std::string List = PlayListPath + "list.m3u";
  {
    // The block closes the stream, so the whole list is on disk before the server reads it.
    std::ofstream Out(List);
    for (const std::string& P : Paths) Out << P << "\n";
  }
  ASSERT_TRUE(Server->ExecuteServerCommand("LIST_LOAD2", List, Result, "\r\n"));
  EXPECT_EQ(Sorted(Files(1)), Sorted(Paths));
  EXPECT_NE(Files(1), Paths) << "a list loaded by the server onto a shuffling deck is shuffled";
  EXPECT_NE(Files(1), Order);
  Server->Free();

  // The wait list: both decks shuffle, deck 1 steps through deck 2's index.
  Form->Desk->Auto->SetShuffle(1, false);
  SetList(1, Lines);
  AppSettings.ShowWaitList = true;
  Form->Desk->Auto->SetShuffle(0, true);
  EXPECT_EQ(Form->Desk->Decks[1]->View().Shuffle, 1);
  EXPECT_EQ(Form->Tag2(Form->Desk->Decks[1]->View().btnShuffle), 1);
  // Deck 1 must point at deck 2's index itself, not hold a copy, so that both decks step through
  // one position; switching shuffle off points it back at its own.
  EXPECT_EQ(Form->Desk->Decks[0]->View().ListIndexRef, &Form->Desk->Decks[1]->View().ListIndex);
  EXPECT_NE(Files(1), Paths) << "the one list is shuffled";
  Form->Desk->Auto->SetShuffle(0, false);
  EXPECT_EQ(Form->Desk->Decks[1]->View().Shuffle, 0);
  EXPECT_EQ(Form->Desk->Decks[0]->View().ListIndexRef, &Form->Desk->Decks[0]->View().ListIndex);
  AppSettings.ShowWaitList = false;
}

}  // namespace
