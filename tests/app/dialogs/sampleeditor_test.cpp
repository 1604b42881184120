// The sample editor, headless, over a main window double: the fade steps and their
// limits, the volume steps around -77 dB, the sliders, Cancel's restore-or-reload rule,
// OK, the play-end chain, the bank buttons with their dialogs and messages, and the keys.
#include <gtest/gtest.h>

#include <cmath>

#include "../titles/AppTestSupport.h"
#include "DialogTestSupport.h"
#include "RegionTestSupport.h"
#include "SamplerHostDouble.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "core/MMUtils.h"
#include "dialogs/FileOpen.h"
#include "dialogs/SampleEditor.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"

namespace {

// Stands in for the main window. Pad values live in the Pads of the bank double, so the editor's
// changes and State() concern the same data, while calls whose order or number matters go to Log.
// Pads count from 0 here.
struct TEditorHostDouble : banktest::TSamplerHostDouble, TSampleEditorHost {
  // Length of each pad's range in milliseconds. Pad 1 is long enough for the five-second limit on
  // fades to apply, the others are not.
  int32_t Range[SamplerPadCount] = {3000, 60000, 3000, 3000, 3000, 3000, 3000, 3000, 3000};
  bool Playing[SamplerPadCount] = {};
  TNotifyEvent PlayEnd[SamplerPadCount];
  std::string Selected;
  std::vector<std::string> Log;
  std::vector<WORD> KeysDown;
  // TSamplerHost through the bank double.
  TSamplerPadInfo SamplerPad(int32_t Pad) override { return TSamplerHostDouble::SamplerPad(Pad); }
  // Logged before it is forwarded, so a test can tell an emptied pad from one that was loaded or
  // left alone, which the final state may not show.
  void ClearSamplerPad(int32_t Pad) override {
    Log.push_back("clear " + std::to_string(Pad));
    TSamplerHostDouble::ClearSamplerPad(Pad);
  }
  bool LoadSamplerPad(int32_t Pad, const std::string& Line, bool OpenNow, bool Check) override {
    Log.push_back("load " + std::to_string(Pad));
    return TSamplerHostDouble::LoadSamplerPad(Pad, Line, OpenNow, Check);
  }
  void SetPadLooping(int32_t Pad, bool Value) override { TSamplerHostDouble::SetPadLooping(Pad, Value); }
  int32_t SliderPosition(const std::string& Name) override { return TSamplerHostDouble::SliderPosition(Name); }
  void SetSliderPosition(const std::string& Name, int32_t P) override {
    TSamplerHostDouble::SetSliderPosition(Name, P);
  }
  void StartSamplerEngine() override { TSamplerHostDouble::StartSamplerEngine(); }
  // The host counts slots from 1 and the editor from 0. SampleEditor is null while no editor
  // exists, and the refresh is then dropped.
  void UpdateEditorSlot(int32_t Slot) override {
    if (SampleEditor) SampleEditor->UpdateSlot(Slot - 1);
  }
  // The editor's part.
  void SetPadVolume(int32_t Pad, int32_t V) override { Pads[Pad].Volume = V; }
  void SetPadPanning(int32_t Pad, int32_t V) override { Pads[Pad].Panning = V; }
  void SetPadPitch(int32_t Pad, double V) override { Pads[Pad].Pitch = V; }
  void SetPadFades(int32_t Pad, int32_t In, int32_t Out) override {
    // The channel's own limits.
    Pads[Pad].FadeIn = std::clamp(In, 0, Range[Pad]);
    // Uses the fade-in already limited above, not the one passed in. With a range of 3000, a
    // request of 2000 and 2000 gives 2000 and 1000. A fade-in of 4000 becomes 3000 and leaves 0;
    // the raw value would make the upper limit -1000, below the lower one, for which std::clamp is
    // undefined.
    Pads[Pad].FadeOut = std::clamp(Out, 0, Range[Pad] - Pads[Pad].FadeIn);
  }
  void SetPadCues(int32_t Pad, const TCueBlock& C) override { Pads[Pad].Cues = C; }
  int32_t PadRangeLength(int32_t Pad) override { return Range[Pad]; }
  bool PadIsPlaying(int32_t Pad) override { return Playing[Pad]; }
  int32_t PadPlayPosition(int32_t) override { return 0; }
  int32_t PadLevel(int32_t) override { return -16384; }
  // The flag is logged too, because the fade test has to tell a pad that was playing from one that
  // was not.
  void ClosePad(int32_t Pad, bool Again) override {
    Log.push_back("close " + std::to_string(Pad) + (Again ? " again" : ""));
  }
  void ApplySamplerVolume(int32_t Pad) override { Log.push_back("volume " + std::to_string(Pad)); }
  void TriggerPad(int32_t Pad) override { Playing[Pad] = !Playing[Pad]; }
  void EditSample(int32_t Pad) override { Log.push_back("edit " + std::to_string(Pad)); }
  void ShowSampleInfo(int32_t Pad) override { Log.push_back("info " + std::to_string(Pad)); }
  std::string SelectSampleFile() override { return Selected; }
  TNotifyEvent PadPlayEnd(int32_t Pad) override { return PlayEnd[Pad]; }
  // One handler per pad, as in the main window: setting a new one drops the old, so the editor
  // must keep the old one to call it and to put it back.
  void SetPadPlayEnd(int32_t Pad, TNotifyEvent H) override { PlayEnd[Pad] = H; }
  bool UserHasRight(int32_t) override { return true; }
  void ShowDBLabels(TControl* I, TControl* F, float Db) override {
    // The cast drops the fraction, so -0.1 shows as 0. The volume tests therefore check slider
    // positions and not these captions.
    I->SetCaption(std::to_string(int32_t(Db)));
    F->SetCaption("");
  }
  void ShowSignedLabels(TControl* I, TControl* F, float V) override {
    I->SetCaption(std::to_string(int32_t(V)));
    F->SetCaption("");
  }
  void MainKeyDown(WORD& Key, TShiftState) override { KeysDown.push_back(Key); }
  void MainKeyUp(WORD&, TShiftState) override {}
  // The main window's own play-end handler, which must still see the event.
  int32_t MainPlayEnds = 0;
  void MainPlayEnd(TObject*) { ++MainPlayEnds; }
};

// Records what the bank buttons ask for and touches no file. Setting Result to false makes loading
// and saving fail; clearing has no result to fail with.
struct TBankDouble : TSampleBank {
  std::vector<std::string> Calls;
  bool Result = true;
  bool LoadSampleBank(const std::string& F) override {
    Calls.push_back("load " + F);
    return Result;
  }
  bool SaveSampleBank(const std::string& F) override {
    Calls.push_back("save " + F);
    return Result;
  }
  void ClearSampleBank() override { Calls.push_back("clear"); }
};

class SampleEditorTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Folder = dialogtest::MakeDataFolder("mm-sampled");
    for (const char* Name : {"kick.wav", "snare.wav"}) regiontest::WriteWav(Folder + "/" + Name, 44100);
    // Pad 0 gets a value in nearly every field, so a field that Cancel forgets to restore shows up
    // in State().
    TSamplerPadInfo& P = Host.Pads[0];
    P.FileName = Folder + "/kick.wav";
    P.Volume = 200000;
    P.Panning = -500;
    P.Pitch = 1.5;
    P.FadeIn = 100;
    P.FadeOut = 200;
    P.StartPos = 10;
    P.EndPos = 900;
    P.Looping = true;
    P.Cues.Count = 1;
    P.Cues.Positions[0] = 50;
    Host.Pads[1].FileName = Folder + "/snare.wav";
    // Has to be set before Open, since the editor replaces the pads' handlers when it is built.
    // Pad 1 is left without one on purpose of the later check that an empty handler comes back
    // empty.
    Host.PlayEnd[0] = TNotifyEvent(&Host, &TEditorHostDouble::MainPlayEnd);
  }
  void TearDown() override {
    // The editor holds pointers to Host and Bank, so it goes while both still exist. Deleting null
    // does nothing, which covers a test that has already deleted it and cleared the pointer.
    delete Editor;
    // With an error code the removal reports failure without throwing, so leftover files cannot
    // fail a test.
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
    DialogTest::TearDown();
  }
  TSampleEditor* Open() {
    // Built without an owner, so the fixture must delete it. Call this once per test, as a second
    // call would lose the first editor.
    Editor = new TSampleEditor(nullptr, &Host, &Bank);
    Editor->ShowMessage = [this](const std::string& Text) { Messages.push_back(Text); };
    return Editor;
  }
  // No modal loop runs in these tests, so the result is set by hand and the close handler called
  // directly. The editor itself lives on until TearDown.
  void CloseWith(TModalResult Result) {
    Editor->SetModalResult(Result);
    TCloseAction Action = caHide;
    Editor->FormClose(Editor, Action);
  }
  TEditorHostDouble Host;
  TBankDouble Bank;
  TSampleEditor* Editor = nullptr;
  std::string Folder;
  std::vector<std::string> Messages;
};

TEST_F(SampleEditorTest, RowsShowThePads) {
  Host.Pads[2].FileName = Folder + "/loop!!S42.wav";
  Open();
  EXPECT_EQ(SampleEditor, Editor);
  EXPECT_EQ(Editor->Slot(0).labelName->Caption(), "kick.wav");
  // The name shown ends before the "!!S42" mark as well as losing its extension.
  EXPECT_EQ(Editor->Slot(2).labelName->Caption(), "loop");
  EXPECT_EQ(Editor->Slot(3).labelName->Caption(), "");
  EXPECT_TRUE(Editor->Slot(0).btnPlay->Enabled());
  EXPECT_FALSE(Editor->Slot(3).btnPlay->Enabled());
  EXPECT_FALSE(Editor->Slot(3).btnEdit->Enabled());
  EXPECT_EQ(Editor->Slot(0).ledLoop->GlyphIndex(), 1);
  EXPECT_EQ(Editor->Slot(0).SliderVolume->Position(), 200000);
  // The slider works in tenths of a percent: 1.5 becomes 15.
  EXPECT_EQ(Editor->Slot(0).SliderPitch->Position(), 15);
  // A fade-out of 200 ms is shown as whole seconds padded to three characters and a separate digit
  // for tenths, so "  0" and "2".
  EXPECT_EQ(Editor->Slot(0).labelFadeOutSec->Caption(), "  0");
  EXPECT_EQ(Editor->Slot(0).labelFadeOutMSec->Caption(), "2");
  // Every control of a row carries its slot.
  EXPECT_EQ(Editor->Slot(8).Gauge->Tag(), 8);
  delete Editor;
  // Cleared so that TearDown does not delete the editor a second time.
  Editor = nullptr;
  EXPECT_EQ(SampleEditor, nullptr);
}

// The slot menu wears the program's menu look on every item, separators too.
TEST_F(SampleEditorTest, TheSlotMenuWearsTheProgramsLook) {
  Open();
  ASSERT_NE(Editor->PopupMenu, nullptr);
  TMenuItem* Root = Editor->PopupMenu->Items();
  ASSERT_EQ(Root->Count(), 8);
  for (int32_t I = 0; I < Root->Count(); ++I) {
    auto* Item = dynamic_cast<TCoolMenuItem*>(Root->Items(I));
    // Stops before the pointer is used below if an item is a plain menu item.
    ASSERT_NE(Item, nullptr) << I;
    SCOPED_TRACE(Item->Name());
    EXPECT_EQ(Item->Font()->Name(), "Tahoma");
    EXPECT_EQ(Item->Font()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(Item->Look.SelColor, TColor(0x800000));
    EXPECT_EQ(Item->Look.Options, omDrawBarIfNeeded | omBevelOnlyIfSel);
  }
}

TEST_F(SampleEditorTest, FadeStepsStopAtHalfTheRangeOrFiveSeconds) {
  Open();
  struct TCase {
    int32_t Slot;
    bool In;
    int32_t Presses;
    int32_t Expected;
  };
  // Slot 0 has a 3 s range, slot 1 a 60 s one.
  for (const TCase& C : {TCase{0, true, 40, 1500}, TCase{1, true, 80, 5000}, TCase{1, false, 80, 5000}}) {
    const TSampleSlotControls& S = Editor->Slot(C.Slot);
    for (int32_t I = 0; I < C.Presses; ++I)
      if (C.In)
        Editor->btnFadeInUpClick(S.btnFadeInUp);
      else
        Editor->btnFadeOutUpClick(S.btnFadeOutUp);
    const TSamplerPadInfo P = Host.Pads[C.Slot];
    EXPECT_EQ(C.In ? P.FadeIn : P.FadeOut, C.Expected) << C.Slot;
  }
  // Down at 0 does nothing and sets no flag; right-click on the labels clears.
  Host.Pads[2].FadeIn = 0;
  Editor->btnFadeInDownClick(Editor->Slot(2).btnFadeInDown);
  EXPECT_FALSE(Editor->FadeChanged(2));
  EXPECT_TRUE(Editor->FadeChanged(0));
  Editor->labelFadeInMouseDown(Editor->Slot(0).labelFadeInSec, mbRight, {}, 0, 0);
  EXPECT_EQ(Host.Pads[0].FadeIn, 0);
  EXPECT_EQ(Editor->Slot(0).labelFadeInSec->Caption(), "  0");
  // A second after the button is let go the changed pads are decoded again.
  Host.Playing[0] = true;
  Host.Log.clear();
  const int32_t Starts = Host.EngineStarts;
  // The timer's handler is called directly, so the test need not wait the second.
  Editor->FadeTimerTimer(Editor->FadeTimer);
  EXPECT_EQ(Host.Log, (std::vector<std::string>{"close 0 again", "close 1"}));
  // Two pads were closed, but the engine is started once for both.
  EXPECT_EQ(Host.EngineStarts, Starts + 1);
  EXPECT_FALSE(Editor->FadeChanged(0));
}

TEST_F(SampleEditorTest, VolumeStepsAroundTheBottomOfTheScale) {
  Open();
  TMMBitmapSlider* V = Editor->Slot(0).SliderVolume;
  // Just below the bottom step of -77 dB, from where one step down goes straight to silence.
  V->SetPosition(ScaleByDB(327680, -78));
  Editor->btnVolumeDownClick(Editor->Slot(0).btnVolumeDown);
  EXPECT_EQ(V->Position(), 0);
  EXPECT_EQ(Host.Pads[0].Volume, 0);
  Editor->btnVolumeUpClick(Editor->Slot(0).btnVolumeUp);
  // Position 0 has no decibel value to step from, so the first step up lands on a fixed -76 dB.
  EXPECT_EQ(V->Position(), ScaleByDB(327680, -76));
  V->SetPosition(327680);
  Editor->btnVolumeUpClick(Editor->Slot(0).btnVolumeUp);
  EXPECT_EQ(V->Position(), 327680);
  Editor->btnVolumeDownClick(Editor->Slot(0).btnVolumeDown);
  // A step at the top is a tenth of a decibel. The tolerance is there because positions are whole
  // numbers and cannot hit -0.1 dB exactly.
  EXPECT_NEAR(ValueToDB(V->Position(), 327680), -0.1, 0.01);
  // Right-click on the slider or its labels puts it back at full volume.
  Editor->SliderVolumeMouseDown(Editor->Slot(0).labelVolumeInt, mbRight, {}, 0, 0);
  EXPECT_EQ(Host.Pads[0].Volume, 327680);
  // Pitch in tenths of a percent.
  Editor->btnPitchUpClick(Editor->Slot(0).btnPitchUp);
  EXPECT_NEAR(Host.Pads[0].Pitch, 1.6, 1e-9);
  Editor->SliderPitchMouseDown(Editor->Slot(0).SliderPitch, mbRight, {}, 0, 0);
  EXPECT_EQ(Host.Pads[0].Pitch, 0);
}

TEST_F(SampleEditorTest, CancelPutsEveryPadBackReloadingOnlyWhatChangedFile) {
  // Taken before the editor opens, so a change made by opening it would be caught as well.
  const std::string Before = Host.State();
  Open();
  // Slot 0: volume, pitch, loop and cue points only.
  Editor->Slot(0).SliderVolume->SetPosition(1000);
  Editor->btnPitchDownClick(Editor->Slot(0).btnPitchDown);
  Editor->btnLoopClick(Editor->Slot(0).btnLoop);
  // Written to the host behind the editor's back. Cancel can only undo it from a copy taken at
  // opening, not from a list of the editor's own changes.
  Host.Pads[0].Cues = TCueBlock{};
  // Slot 1: another file; slot 4 (empty before): a file.
  Host.Selected = MakeListLine(Folder + "/kick.wav");
  ASSERT_FALSE(Host.Selected.empty());
  Editor->btnLoadClick(Editor->Slot(1).btnLoad);
  Editor->btnLoadClick(Editor->Slot(4).btnLoad);
  EXPECT_EQ(Editor->Slot(4).labelName->Caption(), "kick.wav");
  // Drops the loads made by the buttons, so the checks below see only what closing did.
  Host.Log.clear();
  CloseWith(mrCancel);
  EXPECT_EQ(Host.State(), Before);
  // Slot 0 was not reloaded; slot 1 was; slot 4 was emptied.
  for (const std::string& Call : Host.Log) EXPECT_NE(Call, "load 0");
  EXPECT_NE(std::find(Host.Log.begin(), Host.Log.end(), "load 1"), Host.Log.end());
  EXPECT_NE(std::find(Host.Log.begin(), Host.Log.end(), "clear 4"), Host.Log.end());
  EXPECT_EQ(Host.Log.back(), "volume -1");
}

TEST_F(SampleEditorTest, OkKeepsEveryChangeAndTheMainWindowGetsItsPlayEndBack) {
  Open();
  // Opening has put the editor's own handler in place of the main window's.
  EXPECT_FALSE(Host.PlayEnd[0] == TNotifyEvent(&Host, &TEditorHostDouble::MainPlayEnd));
  // While open, a pad's end reaches the editor and then the main window.
  Host.Playing[0] = true;
  Editor->btnPlayClick(Editor->Slot(0).btnPlay);
  // Called as the host would at the end of a sample. The main window's count must be exactly 1: 0
  // would mean a broken chain, 2 an event passed on twice.
  Host.PlayEnd[0](Editor->Slot(0).btnPlay);
  EXPECT_EQ(Host.MainPlayEnds, 1);
  Editor->Slot(0).SliderVolume->SetPosition(1000);
  const std::string Changed = Host.State();
  CloseWith(mrOk);
  EXPECT_EQ(Host.State(), Changed);
  EXPECT_TRUE(Host.PlayEnd[0] == TNotifyEvent(&Host, &TEditorHostDouble::MainPlayEnd));
  // Pad 1 had no handler before, so it must end with none. One left behind would still lead to the
  // editor after it is gone.
  EXPECT_FALSE(Host.PlayEnd[1]);
}

TEST_F(SampleEditorTest, BankButtonsUseTheirDialogsAndReportFailures) {
  Open();
  std::vector<std::string> Seen;
  // Replaces the real dialog: it notes the settings each button made, picks a file and answers as
  // if the user had accepted.
  Editor->RunFileDialog = [&](TMMPTFileDlg* D) {
    Seen.push_back(D->Filter() + " " + D->DefaultExt + " " + D->InitialDir + " " +
                   (D->Options().Contains(ptofOverwritePrompt) ? "ask" : "") +
                   (D->Options().Contains(ptofFileMustExist) ? "must" : ""));
    D->SetFileName(Folder + "/DATA/set.smp");
    return true;
  };
  Editor->btnLoadSamplesClick(Editor->btnLoadSamples);
  Editor->btnSaveSamplesClick(Editor->btnSaveSamples);
  Editor->btnResetSamplesClick(Editor->btnResetSamples);
  const std::string Common = LoadLangStr(46) + " smp " + DataPath + " ";
  // Three buttons were pressed but two dialogs seen, as reset asks for no file. Loading demands an
  // existing file, and saving asks before overwriting.
  EXPECT_EQ(Seen, (std::vector<std::string>{Common + "must", Common + "ask"}));
  EXPECT_EQ(Bank.Calls, (std::vector<std::string>{"load " + Folder + "/DATA/set.smp",
                                                  "save " + Folder + "/DATA/set.smp", "clear"}));
  EXPECT_TRUE(Messages.empty());
  Bank.Result = false;
  Editor->btnLoadSamplesClick(Editor->btnLoadSamples);
  Editor->btnSaveSamplesClick(Editor->btnSaveSamples);
  // The load message names the file without its folder, the save message is a fixed text.
  EXPECT_EQ(Messages, (std::vector<std::string>{FormatLangStr(9, "set.smp"), LoadLangStr(77)}));
}

TEST_F(SampleEditorTest, EscapeCancelsAndOtherKeysGoToTheMainWindow) {
  Open();
  // A variable because the handler takes the key by reference.
  WORD Key = 'Q';
  Editor->FormKeyDown(Editor, Key, {});
  EXPECT_EQ(Host.KeysDown, std::vector<WORD>{'Q'});
  EXPECT_EQ(Editor->ModalResult(), mrNone);
  Key = VK_ESCAPE;
  Editor->FormKeyDown(Editor, Key, {});
  EXPECT_EQ(Editor->ModalResult(), mrCancel);
  // Still one key: Escape was used up by the editor and never reached the main window.
  EXPECT_EQ(Host.KeysDown.size(), 1u);
}

}  // namespace
