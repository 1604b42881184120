// The monitor (pre-listen) player: what it plays through the file device compared with
// the sox-made title, its strips, its highlight and its errors; the file-information
// editor's hand-off.
#include <cmath>

#include "DeckTestSupport.h"
#include "app/dialogs/DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/FileInfo.h"
#include "displays/MMLevel.h"
#include "main/MainListsPane.h"
#include "main/MainMonitor.h"

namespace {

// The deck fixture with the monitor's engine opened as well, plus helpers that press the strips'
// controls by name and let time pass. Lists count from 0 and strips from 1, so list 3 belongs to
// strip 4.
class MonitorPlayer : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    maintest::DeckFixture::SetUp();
    // The base may leave SetUp early without a window, and that return does not end this method,
    // so Form has to be checked here.
    if (!Form) return;
    int32_t Device = 0;
    ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->MonitorEngine, Device, false, false));
  }
  void TearDown() override {
    if (Form) {
      // The monitor stops before its engine closes, and both happen before the base's TearDown,
      // while Form can still be used.
      Form->Desk->Monitor->Stop();
      Form->Desk->Mixer->MonitorEngine->Close();
    }
    maintest::DeckFixture::TearDown();
  }
  // Gives null for an unknown name or a component that is no control. ExpectStrip uses the result
  // unchecked, so its strip number must exist.
  TControl* Ctl(const std::string& Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name)); }
  // Calls the handler directly with the control as sender, so it runs even when the button is
  // disabled. A failed assertion here leaves only Click, and the calling test goes on.
  void Click(const std::string& Name) {
    TControl* C = Ctl(Name);
    ASSERT_NE(C, nullptr) << Name;
    C->OnClick(C);
  }
  // The file list's strip: slider, time, stop and play as the monitor state has them.
  void ExpectStrip(int32_t N, bool Playing, const std::string& What) {
    const std::string S = std::to_string(N);
    EXPECT_EQ(Ctl("PosSliderMonitor" + S)->Visible(), Playing) << What;
    EXPECT_EQ(Ctl("labelSecMonitor" + S)->Visible(), Playing) << What;
    EXPECT_EQ(Ctl("btnStopMonitor" + S)->Enabled(), Playing) << What;
    // Play and stop are opposites: exactly one of the two can be pressed at a time.
    EXPECT_EQ(Ctl("btnPlayMonitor" + S)->Enabled(), !Playing) << What;
    EXPECT_EQ(Ctl("LevelMonitor" + S)->Visible(), Playing) << What;
  }
  // Virtual time passing with the display timer's ticks, every 50 ms.
  void Ticks(int32_t Ms) {
    // Ms is rounded up to whole steps of 50, so 500 gives ten ticks and 120 would give three.
    for (int32_t T = 0; T < Ms; T += 50) {
      Run(50);
      Form->Desk->Feed->StatusTimerTimer(nullptr);
    }
  }
};

// The engines on the file device.
class MonitorSound : public MonitorPlayer {
 protected:
  // The constructor runs before SetUp, so the choice already stands when the fixture is set up.
  MonitorSound() { FileOutput = true; }
};

// The output file holding sound: the decks' engines write silence beside it.
soundtest::TWave MonitorOutput(const std::string& Folder) {
  soundtest::TWave Best;
  int32_t Peak = 0;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) {
    soundtest::TWave W = soundtest::ReadWave(E.path().string());
    // Each sample louder than the peak so far makes its file the best one. Silent files never pass
    // the first comparison, and if all are silent the result is empty, which the caller's size
    // check reports.
    for (int16_t V : W.Samples)
      if (std::abs(int32_t(V)) > Peak) {
        Peak = std::abs(int32_t(V));
        Best = W;
      }
  }
  return Best;
}

// Plays a title through the file device and compares the written samples with the title's own,
// allowing for a shift in time and a constant gain.
TEST_F(MonitorSound, PlaysTheEntryAsSoxMadeIt) {
  const std::string Path = Title("mon.wav", 0.5, 440);
  SetList(3, {Line(Path)});
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  EXPECT_TRUE(Form->Desk->Monitor->Playing());
  // Three times the length of the half-second title, so its end is passed and the monitor has to
  // stop by itself.
  Run(1500);
  EXPECT_EQ(Form->Desk->Monitor->State.Row, -1) << "the end of the title stops the monitor";
  EXPECT_FALSE(dynamic_cast<TControl*>(Form->FindComponent("btnStopMonitor4"))->Enabled());
  // The device's files are complete once every engine on it has closed.
  for (TVIRurerEngine* E : {Form->Desk->Mixer->MonitorEngine, Form->Desk->Mixer->PlayerEngine1,
                            Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();
  const soundtest::TWave In = soundtest::ReadWave(Path);
  const soundtest::TWave Out = MonitorOutput(FFolder / "out");
  ASSERT_GT(In.Samples.size(), 1000u);
  ASSERT_GE(Out.Samples.size(), In.Samples.size()) << "the whole title reached the device";
  // Where the title starts in the output, and at what gain: the residue after scaling
  // must be tiny.
  size_t Start = 0;
  while (Start < Out.Samples.size() && std::abs(Out.Samples[Start]) < 64) ++Start;
  // Start is the first sample that reaches 64, but a sine rises from zero, so the title may begin
  // a little earlier. Up to nine offsets around Start are tried, two samples apart, and the
  // smallest residue counts. If no offset qualifies, Best stays at 1e30 and the test fails.
  double Best = 1e30;
  for (size_t Off = Start > 8 ? Start - 8 : 0; Off <= Start + 8 && Off + In.Samples.size() <= Out.Samples.size();
       Off += 2) {
    double IO = 0, II = 0;
    for (size_t I = 0; I < In.Samples.size(); ++I) {
      IO += double(In.Samples[I]) * Out.Samples[Off + I];
      II += double(In.Samples[I]) * In.Samples[I];
    }
    // The least-squares gain, which leaves the smallest residue for this offset. For an output at
    // exactly half the title's level, IO is half of II, G is 0.5 and R is 0.
    const double G = IO / II;
    double R = 0;
    for (size_t I = 0; I < In.Samples.size(); ++I) {
      const double D = Out.Samples[Off + I] - G * In.Samples[I];
      R += D * D;
    }
    // The residue is taken relative to the energy of the scaled title, so the limit of 1e-3 means
    // the same at any volume. Gains near zero or below are left out, as they would mean silence or
    // an inverted match and make the quotient meaningless.
    if (G > 0.05) Best = std::min(Best, R / (G * G * II));
  }
  EXPECT_LT(Best, 1e-3) << "the monitor plays the title's samples";
}

TEST_F(MonitorPlayer, OneEntryAtATimeWithItsStripAndHighlight) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2);
  SetList(0, {Line(A), Line(B)});
  SetList(3, {Line(A)});
  ExpectStrip(1, false, "idle");
  ASSERT_TRUE(Form->Desk->Monitor->Start(0, 0));
  ExpectStrip(1, true, "playing");
  EXPECT_EQ(Form->Desk->Monitor->HighLight[0], 0);
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 0));
  EXPECT_TRUE(Form->Desk->Monitor->PlaysLine((Line(A))));
  // Started without a stop in between: Start itself has to end the entry of list 0 and set its
  // strip and highlight back.
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  ExpectStrip(1, false, "the first strip after another entry started");
  ExpectStrip(4, true, "the file list's strip");
  EXPECT_EQ(Form->Desk->Monitor->HighLight[0], -1) << "only the new entry is highlighted";
  EXPECT_EQ(Form->Desk->Monitor->HighLight[3], 0);
  // The time read-out stops the monitor like the stop button.
  for (const char* Stopper : {"labelMinMonitor4", "labelColMonitor4", "labelSecMonitor4", "btnStopMonitor4"}) {
    // Every round starts the entry again, because the control tried before has stopped it.
    ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
    Click(Stopper);
    EXPECT_FALSE(Form->Desk->Monitor->Playing()) << Stopper;
    ExpectStrip(4, false, Stopper);
    EXPECT_EQ(Form->Desk->Monitor->HighLight[3], -1) << Stopper;
  }
  // List 3 holds one line, so index 1 is just past its end and -1 just before its start. Both are
  // refused.
  EXPECT_FALSE(Form->Desk->Monitor->Start(3, 1)) << "beyond the list";
  EXPECT_FALSE(Form->Desk->Monitor->Start(3, -1));
}

TEST_F(MonitorPlayer, NextAndPreviousStayInTheMonitoredList) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2);
  SetList(0, {Line(A), Line(B)});
  SetList(1, {Line(A), Line(B)});
  // The play button names no entry, so the list's selection tells it what to play.
  Form->SelectListItem(0, 0);
  Click("btnPlayMonitor1");
  ASSERT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 0));
  // Strip 2 belongs to list 1, while the monitor is playing from list 0.
  Click("btnNextMonitor2");
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 0)) << "another list's strip does nothing";
  Click("btnPrevMonitor1");
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 0)) << "nothing before the first entry";
  Click("btnNextMonitor1");
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 1));
  EXPECT_EQ(Form->ListSelectedIndex(0), 1) << "the monitored entry becomes the list's current one";
  Click("btnNextMonitor1");
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 1)) << "nothing after the last entry";
}

// A drag is played in two parts: SetPosition with OnTrack for the movement, then OnTrackEnd for
// the release. Only the release may move the sound.
TEST_F(MonitorPlayer, DraggingTheSliderMovesTheReadOutAndReleasingSeeks) {
  SetList(3, {Line(Title("long.wav", 5))});
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("PosSliderMonitor4"));
  ASSERT_NE(S, nullptr);
  // The slider's range is the title's length in milliseconds, 5000 here, with 100 allowed for
  // rounding.
  EXPECT_GE(S->MaxValue(), 4900);
  S->SetPosition(3000);
  S->OnTrack(S);
  EXPECT_EQ(Ctl("labelSecMonitor4")->Caption(), "03");
  EXPECT_LT(Form->Desk->Monitor->Channel->GetPositionTime(), 1000) << "dragging does not seek";
  S->OnTrackEnd(S);
  EXPECT_GE(Form->Desk->Monitor->Channel->GetPositionTime(), 2900) << "releasing seeks";
  EXPECT_FALSE(Form->Desk->Monitor->State.SliderDragging);
}

// The display ticks move the strip's slider and time with the title, every tenth tick,
// but not while the slider is dragged.
TEST_F(MonitorPlayer, TheStripFollowsThePlayingTitle) {
  SetList(3, {Line(Title("long.wav", 6))});
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("PosSliderMonitor4"));
  ASSERT_NE(S, nullptr);
  // Fifty ticks, of which every tenth moves the strip, so the slider may lag behind the title by
  // about half a second. The bound of 1500 leaves room for that.
  Ticks(2500);
  EXPECT_GT(S->Position(), 1500);
  EXPECT_EQ(Ctl("labelSecMonitor4")->Caption(),
            "0" + std::to_string(Form->Desk->Monitor->Channel->GetPositionTime() / 1000));
  S->SetPosition(500);
  S->OnTrack(S);
  Ticks(1000);
  EXPECT_EQ(S->Position(), 500) << "the user's drag wins";
  // The release seeks to 500, so one second later the slider stands near 1500. Without the seek
  // the title would be at about 4500, beyond the upper bound.
  S->OnTrackEnd(S);
  Ticks(1000);
  EXPECT_GE(S->Position(), 1000);
  EXPECT_LT(S->Position(), 2500);
}

// The playing strip's level bar shows what the monitor plays: a sine at half scale lights
// about half of it, one at -26 dB a few spots; the bar is cleared when the monitor stops.
TEST_F(MonitorPlayer, TheStripsLevelBarFollowsTheSound) {
  const std::string Loud = Title("loud.wav", 3), Quiet = FFolder / "quiet.wav";
  // A volume of 0.05 is 20 * log10(0.05), about -26 dB. The exit code is checked so that a missing
  // or failing sox shows up here and not as a wrong level later.
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Quiet + " synth 3 sine 440 vol 0.05 2>/dev/null").c_str()), 0);
  SetList(3, {Line(Loud), Line(Quiet)});
  SetList(0, {Line(Loud)});
  auto* Bar = dynamic_cast<TMMLevel*>(Form->FindComponent("LevelMonitor4"));
  ASSERT_NE(Bar, nullptr);
  struct Case {
    int32_t List, Index;
    const char* Bar;
    int32_t Min, Max;
  } Cases[] = {
      {3, 0, "LevelMonitor4", 40, 60},
      {3, 1, "LevelMonitor4", 1, 15},
      {0, 0, "LevelMonitor1", 40, 60},
  };
  // The cases run without a stop between them, so each start also takes over from the entry before
  // it. The last one moves the sound from strip 4 to strip 1.
  for (const Case& C : Cases) {
    auto* L = dynamic_cast<TMMLevel*>(Form->FindComponent(C.Bar));
    ASSERT_NE(L, nullptr) << C.Bar;
    ASSERT_TRUE(Form->Desk->Monitor->Start(C.List, C.Index));
    Ticks(500);
    EXPECT_TRUE(L->Visible()) << C.Bar;
    EXPECT_GE(L->Value(), C.Min) << C.Bar << " entry " << C.Index;
    EXPECT_LE(L->Value(), C.Max) << C.Bar << " entry " << C.Index;
  }
  // The last case left strip 1 playing, so the loud entry is started again to light strip 4's bar
  // before the stop.
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  Ticks(500);
  ASSERT_GT(Bar->Value(), 0);
  Form->Desk->Monitor->Stop();
  // Four more ticks follow the stop, so a display update that lit the bar again would be noticed.
  Ticks(200);
  EXPECT_EQ(Bar->Value(), 0) << "a stopped monitor leaves its bar dark";
  EXPECT_FALSE(Bar->Visible());
}

// A file that starts like a wave but holds no valid one makes Start fail, and everything it had
// set up must be back in its idle state.
TEST_F(MonitorPlayer, AnEntryThatDoesNotOpenLeavesTheStripIdle) {
  const std::string Bad = FFolder / "bad.wav";
  {
    // The inner block closes the stream, so the bytes are in the file before the list line is made
    // and the monitor opens it.
    std::ofstream Out(Bad, std::ios::binary);
    Out << "RIFF....not a wave at all";
  }
  SetList(3, {Line(Bad)});
  // Earlier messages are dropped, so the one checked below comes from this failure.
  Messages.clear();
  EXPECT_FALSE(Form->Desk->Monitor->Start(3, 0));
  ExpectStrip(4, false, "after the failure");
  EXPECT_EQ(Form->Desk->Monitor->State.Row, -1);
  EXPECT_EQ(Form->Desk->Monitor->HighLight[3], -1);
  EXPECT_FALSE(Form->Desk->Monitor->State.Loaded);
  ASSERT_FALSE(Messages.empty());
  EXPECT_NE(Messages.back().find("bad.wav"), std::string::npos) << Messages.back();
}

// The result is true only with the right, a confirmed dialog (1 is OK, 2 is Cancel) and a reported
// change. The third case returns false although the title becomes "new": a confirmed edit is taken
// over even when the editor reports no change.
TEST_F(MonitorPlayer, FileInfoEditorNeedsTheRightAndTakesOnlyConfirmedEdits) {
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.Title = "old";
  struct Case {
    bool Right;
    int32_t Result;
    bool Changed, Expect;
    const char* Title;
  } Cases[] = {
      {false, 1, true, false, "old"},
      {true, 2, true, false, "old"},
      {true, 1, false, false, "new"},
      {true, 1, true, true, "new"},
  };
  for (const Case& C : Cases) {
    // A fresh copy for each case, so a title taken over in one does not reach the next.
    TAudioFileInfo I = Info;
    int32_t Runs = 0;
    // Only right 64 varies and all others are granted, so a refusal can come from this right
    // alone.
    Form->UserHasRight = [&](int32_t R) { return R == 64 ? C.Right : true; };
    // Stands in for the dialog and counts its runs: without the right it must not be opened at
    // all. The open flag has to be set while it runs and be cleared afterwards.
    Form->Editors->RunFileInfoEditor = [&](TFileInfoEdit& E) {
      ++Runs;
      EXPECT_TRUE(Form->Editors->FileInfoEditorOpen);
      EXPECT_FALSE(E.SamplerMode);
      EXPECT_FALSE(E.EditEnabled);
      EXPECT_TRUE(E.BPMButtonVisible);
      E.Info.Title = "new";
      E.ModalResult = C.Result;
      E.Changed = C.Changed;
    };
    EXPECT_EQ(Form->Editors->EditFileInfo(I, false, true), C.Expect);
    EXPECT_EQ(Runs, C.Right ? 1 : 0);
    EXPECT_EQ(I.Title, C.Title);
    EXPECT_FALSE(Form->Editors->FileInfoEditorOpen);
  }
}

// The lists' editor for many titles answers through the window: its tempo button stops
// the monitor first, as the editor of one title does.
TEST_F(MonitorPlayer, TheListsEditorForManyTitlesStopsTheMonitor) {
  dialogtest::UseProgramSkins();
  SetList(3, {Line(Title("a.wav", 5))});
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  Form->UserHasRight = [](int32_t) { return true; };
  vcltest::TScript Steps;
  // The first step runs while the dialog is open. It looks for the visible editor among the
  // screen's forms, presses the tempo button and cancels, which lets the modal call below return.
  Steps.Steps = {[&] {
                   TFileInfoEditor* E = nullptr;
                   for (int32_t I = 0; I < Screen->FormCount() && !E; ++I)
                     if (auto* O = dynamic_cast<TFileInfoEditor*>(Screen->Forms(I)); O && O->Visible()) E = O;
                   ASSERT_NE(E, nullptr);
                   E->btnBPMClick(E->btnBPM);
                   E->SetModalResult(mrCancel);
                 },
                 [] {}};
  // The script is hooked in before the dialog opens, because MultiEditDialog does not return until
  // the dialog is closed.
  Application->OnIdle = TIdleEvent(&Steps, &vcltest::TScript::Idle);
  TAudioFileInfo Values;
  uint32_t Fields = 0;
  EXPECT_FALSE(Form->ListsPane->MultiEditDialog(Values, Fields));
  // Steps is a local object, so the idle event must let go of it before the test ends.
  Application->OnIdle = TIdleEvent();
  EXPECT_FALSE(Form->Desk->Monitor->Playing());
}

TEST_F(MonitorPlayer, HeldArrowKeysMoveTheMonitorAndTheReleaseSeeks) {
  SetList(3, {Line(Title("long.wav", 20))});
  ASSERT_TRUE(Form->Desk->Monitor->Start(3, 0));
  WORD Key = VK_RIGHT;
  Form->FormKeyDown(Form, Key, TShiftState());
  ASSERT_TRUE(Form->PosTimer->Enabled());
  // The timer's handler is called by hand in place of the real intervals. Three calls are enough
  // to run into the limit, which for a title of 20 s lies at about 10000 ms.
  Form->PosTimerTimer(Form->PosTimer);
  Form->PosTimerTimer(Form->PosTimer);
  Form->PosTimerTimer(Form->PosTimer);
  auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("PosSliderMonitor4"));
  EXPECT_EQ(S->Position(), S->MaxValue() - 10000) << "never closer than 10 s to the end";
  EXPECT_LT(Form->Desk->Monitor->Channel->GetPositionTime(), 1000) << "held: the read-out moves only";
  // Set again because a key handler may change the key it is given, for example to 0 once it has
  // been used.
  Key = VK_RIGHT;
  Form->FormKeyUp(Form, Key, TShiftState());
  // The limit above less 100 ms of tolerance for where the seek lands.
  EXPECT_GE(Form->Desk->Monitor->Channel->GetPositionTime(), S->MaxValue() - 10100) << "released: the monitor seeks";
}

TEST_F(MonitorPlayer, ACDTrackThatDoesNotPlayGivesItsDriveBack) {
  // The medium is in the drive, but the track does not open: the drive is not left
  // claimed by the monitor.
  SetList(3, {Line("D:\\Track01.cda", "MYCD")});
  EXPECT_FALSE(Form->Desk->Monitor->Start(3, 0));
  // A count above 0 would keep drive D marked as in use although nothing plays from it.
  EXPECT_EQ(Drives.GetUseCount('D', 0), 0);
  ExpectStrip(4, false, "after the failure");
}

}  // namespace
