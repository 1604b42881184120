// The main window as the command server and the hardware form see it: deck state,
// sliders and buttons by name, the list operations, the pitch switch and mode, the pitch
// read-out in percent and in BPM with its remote mirror, bends and tempo matching.
#include <algorithm>
#include <cmath>

#include "DeckTestSupport.h"
#include "controls/MMBmpLED.h"
#include "remote/Server.h"

namespace {

// Drives the decks through the main window's services, its buttons and the command server, then
// checks that the channel, the read-outs and the remote mirror agree. Titles get their tempo from
// the list line, so BPM results can be worked out exactly. HW records the mirrored calls as text,
// and tests clear that record before the step they want to observe. Run lets time pass for glides
// and playback; where ticks matter the timer handlers are called by hand.
class MainServicesDecks : public maintest::DeckFixture {
 protected:
  // A line with its stored tempo.
  static std::string BPMLine(const std::string& Path, float BPM) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.BPM = BPM;
    return FileInfoToListLine(I);
  }
  // Returns four characters: sign or hundreds, tens, ones, tenths. An underscore is a hidden digit
  // and a dash is a visible digit that is switched off, so +4.5 % reads "__45" and a missing tempo
  // "_---".
  std::string Digits(int32_t Deck) {
    TDeckView& P = Form->Desk->Decks[Deck]->View();
    std::string S;
    for (TMMBitmapLEDDigit* D : {P.ledPitchSign, P.ledPitch1, P.ledPitch2, P.ledPitch3})
      S += !D->Visible() ? '_' : !D->DigitEnabled() ? '-' : char('0' + D->Value());
    return S;
  }
  // Compares the whole text, so the number format counts as well: "PITCH 2.00" would not match
  // "PITCH 2.0".
  bool Called(const std::string& Call) {
    return std::find(HW->Calls.begin(), HW->Calls.end(), Call) != HW->Calls.end();
  }
};

TEST_F(MainServicesDecks, TheServerSeesTheDeckAndTheControlsByName) {
  TMainServices* S = Form->Services.get();
  EXPECT_FALSE(S->DeckState(0).Loaded);
  // An empty deck reports -1, which cannot be mistaken for a title of no length.
  EXPECT_EQ(S->DeckState(0).RangeLength, -1);
  SetList(0, {Line(Title("a.wav", 2))});
  ASSERT_TRUE(S->LoadPlayer(0, 0));
  TDeckState St = S->DeckState(0);
  EXPECT_TRUE(St.Loaded);
  EXPECT_FALSE(St.Playing);
  // Milliseconds: a two second file gives about 2000.
  EXPECT_NEAR(St.RangeLength, 2000, 30);
  EXPECT_EQ(St.SampleRate, 44100);
  EXPECT_EQ(St.Channels, 2);
  // The same address, not an equal copy: writing through Controler changes the deck's own view.
  EXPECT_EQ(&Form->Services->Controler(1), &Form->Desk->Decks[1]->View());

  int32_t Min = 0, Max = 0;
  ASSERT_TRUE(S->SliderRange("VolumeSlider1", Min, Max));
  EXPECT_EQ(Min, 0);
  EXPECT_EQ(Max, 327680);
  EXPECT_FALSE(S->SliderRange("NoSuchSlider", Min, Max));
  S->SetSliderPosition("VolumeSlider1", 400000);
  EXPECT_EQ(S->SliderPosition("VolumeSlider1"), 327680) << "a position beyond the range is limited";

  S->SetMuted(0, true);
  EXPECT_TRUE(S->DeckState(0).Muted);
  // Muting through the service has to move the button too, or the window would show a state the
  // sound does not have.
  EXPECT_EQ(S->ButtonState("btnMutePlayer1"), 1);
  S->SetMuted(0, false);
  EXPECT_FALSE(S->DeckState(0).Muted);

  int32_t Lamp = 0, State = -1;
  ASSERT_TRUE(S->StateLamp("ledPlayState1", Lamp, State));
  EXPECT_EQ(Lamp, 3);
  EXPECT_EQ(State, Glyph(Form->Desk->Decks[0]->View().ledPlayState));

  S->SetTimeMode(0, 1);
  EXPECT_EQ(Form->Desk->Decks[0]->View().TimeMode, 1);
  EXPECT_TRUE(Called("ShowTimeMode 0 1"));
  S->SetLoopPlay(1, 1);
  EXPECT_EQ(Form->Desk->Decks[1]->View().LoopPlay, 1);
  // Services count decks from zero and control names from one, so deck 1 here is btnLoop2.
  EXPECT_EQ(S->ButtonState("btnLoop2"), 1);
  // The settings reach the remote units through the deck state, also of an empty deck.
  S->SetShuffle(1, 2);
  St = S->DeckState(0);
  EXPECT_EQ(St.TimeMode, 1);
  EXPECT_EQ(St.FileLine, Form->Desk->Decks[0]->View().FileLine);
  EXPECT_FALSE(St.FileLine.empty());
  TDeckState Empty = S->DeckState(1);
  EXPECT_FALSE(Empty.Loaded);
  EXPECT_EQ(Empty.LoopPlay, 1);
  // Only a nonzero value equal to the view's is required, not the 2 that was passed.
  EXPECT_NE(Empty.Shuffle, 0);
  EXPECT_EQ(Empty.Shuffle, Form->Desk->Decks[1]->View().Shuffle);
  EXPECT_EQ(Empty.PitchOn, Form->Desk->Decks[1]->View().PitchOn);
  EXPECT_EQ(Empty.PitchScale, Form->Desk->Decks[1]->View().PitchScale);
}

TEST_F(MainServicesDecks, ListLinesAreCopiedMovedAndRemovedAndAHeldFileStays) {
  const std::string A = Title("a.wav", 1), B = Title("b.wav", 1), C = Title("c.wav", 1);
  SetList(0, {Line(A), Line(B), Line(C)});
  SetList(1, {});
  // Deck 0 now holds a.wav, which is what protects that file in the removal below.
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  TMainServices* S = Form->Services.get();
  S->CopyListLines(0, 2, 1, 5);
  ASSERT_EQ(Form->GetListBox(1)->Count(), 1);
  EXPECT_EQ(Form->GetListBox(1)->Strings(0), Line(C));
  // The order becomes C, A, B, which is why A is found at index 1.
  S->MoveListLine(0, 2, 0);
  EXPECT_EQ(Form->GetListBox(0)->Strings(0), Line(C));
  EXPECT_EQ(S->FindListLine(0, A), 1);
  // Removing with the file: the loaded title's file is kept, another one goes.
  S->RemoveListLine(0, 1, true);
  EXPECT_TRUE(FileExists(A));
  // With A's line gone B has moved up to index 1, so the same call now removes B and its file.
  S->RemoveListLine(0, 1, true);
  EXPECT_FALSE(FileExists(B));
  EXPECT_EQ(Form->GetListBox(0)->Count(), 1);
  S->ClearList(1);
  EXPECT_EQ(Form->GetListBox(1)->Count(), 0);
}

TEST_F(MainServicesDecks, PitchSwitchModeAndReadout) {
  // The checks read the channel straight after each change, so gliding is turned off.
  AppSettings.SoftPitch = false;
  SetList(0, {BPMLine(Title("a.wav", 5), 128)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  TDeckView& P = Form->Desk->Decks[0]->View();
  TVIRurerFileChannel* C = Form->Desk->Decks[0]->Channel();
  Form->Services->SetBPMDisplay(0, 0);
  Form->SetPitchRange(0);
  ASSERT_EQ(P.PitchSlider->MaxValue(), 80);
  // A negative position means faster, at 0.1 % a step: -45 is +4.5 %.
  P.PitchSlider->SetPosition(-45);
  EXPECT_EQ(C->Pitch(), 0) << "the slider acts only with the pitch switched on";
  Form->Services->SetPitchOn(0, true);
  EXPECT_NEAR(C->Pitch(), 4.5, 1e-9);
  EXPECT_EQ(Glyph(P.ledPitch), 3);
  EXPECT_EQ(Digits(0), "__45") << "below 10 % the tens digit is hidden, a plus shows no sign";
  P.PitchSlider->SetPosition(20);
  EXPECT_NEAR(C->Pitch(), -2.0, 1e-9);
  EXPECT_TRUE(P.ledPitchSign->Visible()) << "a minus";
  P.PitchSlider->SetPosition(-80);
  Form->Desk->Decks[0]->View().PitchScale = 4;
  Form->SetPitchRange(0);
  // A step is still worth 0.1 %, so 16.0 means the position number was rescaled from -80 to -160
  // while the knob kept its place at the end.
  EXPECT_NEAR(C->Pitch(), 16.0, 1e-9) << "the slider stays in place, its percent doubles";
  EXPECT_EQ(Digits(0), "_160");
  HW->Calls.clear();
  // 128 BPM at +2 %: 130.6, the sign digit serving as the hundreds.
  P.PitchSlider->SetPosition(-20);
  Form->Services->SetBPMDisplay(0, 1);
  // 128 * 1.02 = 130.56, rounded to 130.6.
  EXPECT_EQ(Digits(0), "1306");
  EXPECT_TRUE(Called("ShowBPM 0 1 130.6"));
  // The 16 is the range in percent after the doubling, and 2.00 is the current pitch.
  EXPECT_TRUE(Called("ShowPitch 0 16 PITCH 2.00"));
  Form->Services->SetPitchOn(0, false);
  EXPECT_EQ(Digits(0), "1280") << "the title's own tempo while the pitch is off";
  Form->Services->SetPitchOn(0, true);
  // Tempo mode: the key stays, the tempo carries the slider's value.
  Form->Services->SetPitchMode(0, 1, true);
  EXPECT_EQ(C->Pitch(), 0);
  EXPECT_EQ(P.TempoMode, 1);
  EXPECT_EQ(Form->Services->ButtonState("btnPitchTempo1"), 1);
  // Computed from the slider's present position, so the check holds whatever range tempo mode
  // uses.
  EXPECT_NEAR(C->Tempo(), -P.PitchSlider->Position() * 0.1, 1e-9);
  Form->Services->SetPitchOn(0, false);
  EXPECT_EQ(C->Tempo(), 0);
  EXPECT_EQ(Glyph(P.ledPitch), 0);
}

TEST_F(MainServicesDecks, BendsGlideAwayAndBackAndMatchSetsTheOtherDeck) {
  AppSettings.SoftPitch = true;
  AppSettings.PitchSpeed = 3;
  SetList(0, {BPMLine(Title("a.wav", 30), 120)});
  SetList(1, {BPMLine(Title("b.wav", 30, 660), 125)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  // Matching needs the pitch switched on, so both decks get it before anything else.
  for (int32_t D : {0, 1}) Form->Services->SetPitchOn(D, true);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(200);
  TVIRurerFileChannel* C = Form->Desk->Decks[0]->Channel();
  Press("btnPitchBendUp1");
  EXPECT_TRUE(Form->Desk->Decks[0]->View().BendActive);
  Run(1000);
  // An even glide would stand near 24 / 4 = 6 % after one second; the wide bounds allow for
  // timing.
  EXPECT_GT(C->Pitch(), 3.0) << "the bend glides towards +24 % over 4 s";
  EXPECT_LT(C->Pitch(), 24.0);
  // The remote units follow the bend on every fourth display tick.
  HW->Calls.clear();
  // Four calls in a row are certain to include one fourth tick, wherever the tick counter stood.
  // The expected text below carries tenths of a percent, so 6.0 % would be sent as 60.
  for (int32_t I = 0; I < 4; ++I) Form->Desk->Feed->StatusTimerTimer(nullptr);
  const std::string Bent = "ShowPitchValue 0 " + std::to_string(int32_t(std::lround(C->Pitch() * 10)));
  EXPECT_TRUE(Called(Bent)) << Bent << " " << ::testing::PrintToString(HW->Calls);
  Release("btnPitchBendUp1");
  EXPECT_FALSE(Form->Desk->Decks[0]->View().BendActive);
  Run(100);
  EXPECT_NEAR(C->Pitch(), 0, 1e-9);
  Press("btnPitchBendDown1", mbRight);
  Run(100);
  EXPECT_NEAR(C->Pitch(), -24, 1e-9) << "the right button bends at once";
  Release("btnPitchBendDown1", mbRight);

  // Deck 1 at +2 % (120 BPM) is the reference of deck 2's match (125 BPM): -2.08 %.
  Form->Desk->Decks[0]->View().PitchSlider->SetPosition(-20);
  // Soft pitch is on, so deck 1 needs time to reach its new +2 % before it serves as the
  // reference.
  Run(600);
  Press("btnPitchTo2");
  // The target is 120 * 1.02 = 122.4 BPM, and 122.4 / 125 = 0.9792, or -2.08 %. The slider has
  // only whole steps and shows 20 of the exact 20.8, while the channel receives the exact value.
  EXPECT_EQ(Form->Desk->Decks[1]->View().PitchSlider->Position(), 20);
  EXPECT_NEAR(Form->Desk->Decks[1]->Channel()->Pitch(), -2.08, 1e-9);
  EXPECT_FALSE(Form->Desk->Decks[1]->View().PitchDiffMode) << "no remote faders drive the sliders";
}

// The command server's SETAUTO switches Auto Play Mode as its button does: the fade of the
// playing deck is planned for its title's end, and nothing starts now.
TEST_F(MainServicesDecks, TheServersAutoCommandSwitchesAutoPlayModeOn) {
  SetList(0, {Line(Title("a.wav", 8))});
  SetList(1, {Line(Title("b.wav", 8))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Run(100);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(100);
  auto* Server = new TServerForm(nullptr, Form->Services.get());
  std::string Result;
  ASSERT_TRUE(Server->ExecuteServerCommand("SETAUTO", "1", Result, "\r\n"));
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_FALSE(Form->Desk->Auto->SingleFade) << "Auto Play Mode, not one cross-fade";
  // Past the middle of an eight second title, so the fade is not due at once.
  EXPECT_GT(Form->Desk->Auto->Fade[0].FadeOutStartTime, 4000) << "planned for the title's end";
  Run(1000);
  EXPECT_FALSE(Plays(1)) << "deck 2 waits for its point";
  ASSERT_TRUE(Server->ExecuteServerCommand("GETAUTO", "", Result, "\r\n"));
  EXPECT_EQ(Result, "1");
  ASSERT_TRUE(Server->ExecuteServerCommand("SETAUTO", "0", Result, "\r\n"));
  EXPECT_FALSE(Form->Desk->Auto->AutoPilot);
  Server->Free();
}

}  // namespace

namespace {

// The BPM read-out shows each title's own tempo or none, never the previous title's; with
// the pitch off, MATCH and Ctrl+Backspace say why they change nothing.
TEST_F(MainServicesDecks, TheBPMReadOutShowsEachTitlesTempoAndMatchSaysWhyNot) {
  // The second title has no stored tempo, and a measured one would spoil the empty read-out
  // expected for it.
  AppSettings.AutoBPM = false;
  SetList(0, {BPMLine(Title("a.wav", 5), 126), Line(Title("b.wav", 5)), BPMLine(Title("c.wav", 5), 98.5f)});
  SetList(1, {BPMLine(Title("d.wav", 5), 120)});
  Form->Services->SetBPMDisplay(0, 1);
  // The title without a tempo is loaded after 126 and again after 98.5, so digits left over from
  // either would be noticed. 98.5 hides the hundreds digit.
  const struct {
    int32_t Index;
    const char* Shown;
  } Titles[] = {{0, "1260"}, {1, "_---"}, {2, "_985"}, {1, "_---"}};
  for (const auto& T : Titles) {
    ASSERT_TRUE(Form->Services->LoadPlayer(0, T.Index));
    EXPECT_EQ(Digits(0), T.Shown) << T.Index;
    EXPECT_EQ(Form->Desk->Decks[0]->View().ledPitch1->GlyphIndex(), 0) << "the title's own tempo, not the detector's";
  }
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  // The key events below are sent to the window's handle, so the form is shown and its messages
  // are handled first.
  Form->Show();
  vcltest::Pump();
  const int32_t Before = Form->Desk->Decks[1]->View().PitchSlider->Position();
  Messages.clear();
  Press("btnPitchTo2");
  // The chord is sent complete, with Ctrl pressed first and released last, so no key stays down
  // for the steps that follow.
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, mmpresent::pmControl, VK_CONTROL);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, mmpresent::pmControl, VK_BACK);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyUp, 0, 0, mmpresent::pmControl, VK_BACK);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyUp, 0, 0, 0, VK_CONTROL);
  vcltest::Pump();
  EXPECT_EQ(Form->Desk->Decks[1]->View().PitchSlider->Position(), Before);
  ASSERT_EQ(Messages.size(), 2u) << "the button and the key";
  for (const std::string& M : Messages) EXPECT_NE(M.find("switch the pitch on"), std::string::npos) << M;
  // With the pitch on the match is made.
  for (int32_t D : {0, 1}) Form->Services->SetPitchOn(D, true);
  // Deck 1's slider was not moved, so the reference is the title's own 126: 126 / 120 = 1.05.
  Press("btnPitchTo2");
  EXPECT_EQ(Form->Desk->Decks[1]->View().PitchSlider->Position(), -50) << "120 BPM matched to 126: +5 %";
}

// A stopped deck moved by the server and then started: its read-outs and its position
// follow the sound from there.
TEST_F(MainServicesDecks, AJumpOfAStoppedDeckThenPlayFollowsPlayback) {
  SetList(0, {Line(Title("a.wav", 20))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(100);
  auto* Server = new TServerForm(nullptr, Form->Services.get());
  std::string Result;
  ASSERT_TRUE(Server->ExecuteServerCommand("JUMPTOTIME1", "5000", Result, "\r\n"));
  Run(100);
  ASSERT_TRUE(Server->ExecuteServerCommand("PLAY1", "", Result, "\r\n"));
  // Forty rounds of 50 ms make two seconds of playback. Both tick handlers are called in each
  // round, so the read-outs do not depend on running timers.
  for (int I = 0; I < 40; ++I) {
    Run(50);
    Form->Desk->Feed->StatusTimerTimer(nullptr);
    Form->Slow->Tick();
  }
  ASSERT_TRUE(Server->ExecuteServerCommand("GETPLAYSTATE1", "", Result, "\r\n"));
  EXPECT_EQ(Result, "1");
  ASSERT_TRUE(Server->ExecuteServerCommand("GETCURTIME1", "", Result, "\r\n"));
  // Two seconds from 5000 should end near 7000. The 6000 leaves a second of slack and still fails
  // a value stuck at the jump point or restarted from zero.
  EXPECT_GT(std::atoi(Result.c_str()), 6000);
  TDeckView& P = Form->Desk->Decks[0]->View();
  EXPECT_GT(Form->Desk->Decks[0]->ShownTime(), 6000) << "the time read-out";
  EXPECT_GT(P.PosSlider->Position(), 6000) << "the position slider";
  EXPECT_EQ(Glyph(P.ledPlayState), PlayOn);
  Server->Free();
}

}  // namespace
