#pragma once
// The main window with its three engines open on the null device at virtual time, a
// recording hardware form, a CD drive list of the tests and sox-made titles. Shared by
// the decks' tests.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "MainTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMHTimer.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "main/DriveList.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Log.h"

namespace maintest {

// CD drives of the tests: letter D with a medium label, its use and lock counters.
class DecksDriveList : public TMainDriveList {
 public:
  std::map<std::pair<char, int32_t>, int32_t> Uses;
  std::string Label = "MYCD";
  int32_t Locks = 0;
  bool HasDrive(char L) override { return L == 'D'; }
  int32_t AddUse(char L, int32_t K) override { return HasDrive(L) ? ++Uses[{L, K}] : 0; }
  int32_t ReleaseUse(char L, int32_t K) override { return HasDrive(L) ? --Uses[{L, K}] : 0; }
  int32_t GetUseCount(char L, int32_t K) override { return HasDrive(L) ? Uses[{L, K}] : 0; }
  int32_t GetLockCount(char) override { return Locks; }
  std::string MediaLabel(char L) override { return HasDrive(L) ? Label : ""; }
};

class DeckFixture : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
    AppSettings = TAppSettings();
    StartQuestionsAnswered();
    PrepareSound();
    std::filesystem::create_directories(FFolder / "cue");
    CuePath = (FFolder / "cue") + "/";
    Clock = std::make_unique<TVirtualClock>();
    LayerRegisterDrivers();
    Form = new TMainForm(nullptr);
    ShowMainMessage = [this](const std::string& Text, int32_t) { Messages.push_back(Text); };
    AskForMedia = [this](const std::string& Text, int32_t) { Asked.push_back(Text); };
    SetMainDriveList(&Drives);
    HW = new maintest::RecordingHWForm(nullptr);
    HWForm = HW;
    for (TVIRurerEngine* E :
         {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine}) {
      int32_t Device = 0;
      ASSERT_TRUE(Form->OpenEngineDevice(E, Device, false, false));
    }
  }
  void TearDown() override {
    if (Form) {
      for (int32_t D = 0; D < DeckCount; ++D) Form->Desk->Decks[D]->Channel()->Release();
      for (TVIRurerEngine* E :
           {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
        E->Close();
      Form->Free();
    }
    Form = nullptr;
    if (HW) HW->Free();
    HWForm = nullptr;
    SetMainDriveList(nullptr);
    vcltest::Pump();
    Clock.reset();
    LayerFreeDrivers();
    ShowMainMessage = [](const std::string& Text, int32_t) { LogMessage(Text); };
    AskForMedia = [](const std::string& Text, int32_t) { LogMessage(Text); };
    AppSettings = TAppSettings();
    soundtest::TSoundTest::TearDown();
  }
  // The pads' tests: a sample limit of 30 s, and the sampler and both players on the
  // first device.
  void UsePadDevices() {
    SampleBufferLimit = 30000;
    AppSettings.DevSampler = 0;
    AppSettings.DevPlayerA = 0;
    AppSettings.DevPlayerB = 0;
  }
  // The sound settings the engines open with: the null device, or the file device where a
  // test hears what plays, unless a test says otherwise.
  virtual void PrepareSound() {
    if (FileOutput)
      UseFileDevice(2);
    else
      soundtest::SetSetting("Output", "null");
  }
  // A sine title made by sox: Seconds long, 44.1 kHz 16-bit stereo.
  std::string Title(const std::string& Name, double Seconds, int Hz = 440) {
    const std::string Path = FFolder / Name;
    const std::string Cmd = "sox -n -r 44100 -b 16 -c 2 " + Path + " synth " + std::to_string(Seconds) + " sine " +
                            std::to_string(Hz) + " vol 0.5 2>/dev/null";
    EXPECT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    return Path;
  }
  static std::string Line(const std::string& Path, const std::string& Label = "") {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.MediaLabel = Label;
    I.EntryID = 1;
    return FileInfoToListLine(I);
  }
  void SetList(int32_t List, const std::vector<std::string>& Lines) {
    TStrings* L = Form->GetListBox(List);
    L->Clear();
    for (const std::string& S : Lines) L->Add(S);
  }
  // Virtual time passes in steps, the main thread's messages handled after each.
  void Run(int32_t Ms, int32_t Step = 10) {
    for (int32_t T = 0; T < Ms; T += Step) {
      Clock->Advance(DWORD(Step));
      vcltest::Pump();
    }
  }
  // The window closed as the program closes it: the decks stopped and ejected, the deck
  // lists, the archive and the settings saved.
  void CloseWindow() {
    TCloseAction Action = caFree;
    Form->FormClose(Form, Action);
  }
  // The window closed and made again as the program starts it, run through its first slow
  // ticks (Ms of virtual time) to the end of its start.
  void Restart(int32_t Ms) {
    for (TVIRurerEngine* E :
         {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
      E->Close();
    Form->Free();
    Form = new TMainForm(nullptr);
    for (TVIRurerEngine* E :
         {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine}) {
      int32_t Device = 0;
      ASSERT_TRUE(Form->OpenEngineDevice(E, Device, false, false));
    }
    Form->Slow->Timer()->SetEnabled(true);
    Run(Ms, 50);
    ASSERT_TRUE(Form->Slow->StartupDone);
    Form->Slow->Timer()->SetEnabled(false);
    Form->Desk->Feed->StatusTimer->SetEnabled(false);
  }
  bool Plays(int32_t D) { return Form->Desk->Decks[D]->Plays(); }
  int32_t Glyph(TMMBitmapListImage* I) { return I ? I->GlyphIndex() : -99; }
  void Press(const std::string& Button, TMouseButton B = mbLeft) {
    auto* C = Form->FindComponent(Button);
    ASSERT_NE(C, nullptr) << Button;
    auto* Ctl = dynamic_cast<TControl*>(C);
    if (Ctl->OnMouseDown) Ctl->OnMouseDown(C, B, TShiftState(), 1, 1);
  }
  void Release(const std::string& Button, TMouseButton B = mbLeft) {
    auto* Ctl = dynamic_cast<TControl*>(Form->FindComponent(Button));
    if (Ctl->OnMouseUp) Ctl->OnMouseUp(Ctl, B, TShiftState(), 1, 1);
  }

  std::unique_ptr<TVirtualClock> Clock;
  // The engines play into files (the file device) instead of the null device.
  bool FileOutput = false;
  TMainForm* Form = nullptr;
  maintest::RecordingHWForm* HW = nullptr;
  DecksDriveList Drives;
  std::vector<std::string> Messages, Asked;
};

}  // namespace maintest
