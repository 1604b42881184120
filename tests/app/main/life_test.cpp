// The main window's start-up checks, and its settings: collected from the decks and the
// mixer when the window closes, saved, and put back on a new window at its first slow
// tick.
#include <fstream>

#include "DeckTestSupport.h"
#include "controls/MMGroups.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dialogs/About.h"
#include "dialogs/EQPreset.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "main/MainListsPane.h"
#include "main/MainUnit.h"
#include "titles/Archive.h"
#include "titles/MMBigIni.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "win/SysInfo.h"

namespace {

TEST(MainLifeRules, TheScreenMustHold800x600AtHighColour) {
  struct Case {
    int32_t W, H, Bits;
    const char* Error;
  } Cases[] = {
      {640, 480, 24, "Sorry, a screen resolution of 800x600 is required !"},
      {800, 599, 24, "Sorry, a screen resolution of 800x600 is required !"},
      {800, 600, 14, "Sorry, Hi-Color resolution is required !"},
      {800, 600, 15, ""},
      {1280, 1024, 24, ""},
  };
  for (const Case& C : Cases) {
    std::string Error;
    EXPECT_EQ(ScreenUsable(C.W, C.H, C.Bits, Error), *C.Error == 0) << C.W << "x" << C.H << "x" << C.Bits;
    EXPECT_EQ(Error, C.Error);
  }
}

using MainLifeDecks = maintest::DeckFixture;

// The skins of the build, for the windows that draw from them (the splash, the progress).
struct TKeepSkins {
  std::string Was = SkinPath;
  TKeepSkins() {
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  }
  ~TKeepSkins() { SkinPath = Was; }
};

TEST_F(MainLifeDecks, SettingsAreSavedAtCloseAndPutBackAtTheNextStart) {
  struct TKeepPath {
    std::string Was = PlayListPath;
    ~TKeepPath() { PlayListPath = Was; }
  } Keep;
  PlayListPath = (FFolder / "lists") + "/";
  std::filesystem::create_directories(PlayListPath);
  ASSERT_TRUE(Form->FormCreate());
  TDeckView& P = Form->Desk->Decks[0]->View();
  P.PitchScale = 4;
  Form->SetPitchRange(0);
  Form->Services->SetShuffle(0, 1);
  Form->Services->SetLoopPlay(1, 1);
  Form->Services->SetTimeMode(1, 1);
  Form->Services->SetPitchMode(0, 1, true);
  P.PitchSlider->SetPosition(-30);
  Form->Services->SetPitchOn(0, true);
  Form->SetSliderPosition("MasterVolume", 200000);
  Form->SetSliderPosition("VolumeSlider2", 100000);
  SetList(0, {Line(Title("a.wav", 2)), Line(Title("b.wav", 2))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));

  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty()) << "the decks are ejected";
  EXPECT_FALSE(Form->Desk->Mixer->PlayerEngine1->GetOpened());
  EXPECT_EQ(AppSettings.Player[0].ReloadIndex, 1);
  Form->Free();

  // The next run: a new window reads the stored values at its first slow tick.
  AppSettings = TAppSettings();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  TDeckView& Q = Form->Desk->Decks[0]->View();
  EXPECT_TRUE(Form->Slow->StartupDone);
  EXPECT_EQ(Q.PitchScale, 4);
  EXPECT_EQ(Q.PitchSlider->MaxValue(), 80) << "the stored tempo range is in force before the position";
  EXPECT_EQ(Q.TempoMode, 1);
  EXPECT_EQ(Q.PitchSlider->Position(), -30);
  EXPECT_TRUE(Q.PitchOn);
  EXPECT_EQ(Q.Shuffle, 1);
  EXPECT_EQ(Form->Desk->Decks[1]->View().LoopPlay, 1);
  EXPECT_EQ(Form->Desk->Decks[1]->View().TimeMode, 1);
  EXPECT_EQ(Form->SliderPosition("MasterVolume"), 200000);
  EXPECT_EQ(Form->SliderPosition("VolumeSlider2"), 100000);
  EXPECT_TRUE(Form->Desk->Mixer->PlayerEngine1->GetOpened());
  EXPECT_EQ(Form->GetListBox(0)->Count(), 2);
  // The next tick loads the title the deck held.
  Form->Slow->Tick();
  EXPECT_EQ(Q.FileLine, Form->GetListBox(0)->Strings(1));
  EXPECT_NEAR(Form->Desk->Decks[0]->Channel()->Tempo(), 3.0, 1e-9) << "tempo mode carries the slider's value";
}

// The driver interface chosen in the options is the one the engines open on at the next
// start, each engine on its stored device (a number beyond the devices becomes the last),
// and the decks send their monitor copy to the monitor engine there: the monitor buttons
// answer, since the delay value of that driver's device is stored.
TEST_F(MainLifeDecks, TheStoredDriverDevicesAndMonitorAreInForceAtTheNextStart) {
  ASSERT_TRUE(Form->FormCreate());
  ASSERT_GE(LayerGetDriverCount(), 2) << "the wave interface's driver";
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();
  Form->Desk->Mixer->SetDriverID(1);
  const std::string Driver = Form->Desk->Mixer->AudioDriver->DriverName();
  const int32_t Devices = Form->Desk->Mixer->AudioDriver->GetDeviceCount();
  for (int32_t D = 0; D < Devices; ++D) {
    int32_t Device = D;
    ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Device, false, false));
    RegWriteVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + Driver,
                    Form->Desk->Mixer->PlayerEngine1->ProductName(), Variant(0.0));
    Form->Desk->Mixer->PlayerEngine1->Close();
  }
  AppSettings.MonitorEnabled = true;
  AppSettings.DevPlayerB = Devices + 4;
  CloseWindow();
  Form->Free();

  AppSettings = TAppSettings();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  EXPECT_EQ(Form->Desk->Mixer->AudioDriver->DriverID(), 1);
  EXPECT_EQ(Form->Desk->Mixer->AudioDriver->DriverName(), Driver);
  for (TVIRurerEngine* E : {Form->Desk->Mixer->MonitorEngine, Form->Desk->Mixer->PlayerEngine1,
                            Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->SamplerEngine})
    EXPECT_TRUE(E->GetOpened()) << E->Name();
  EXPECT_EQ(AppSettings.DevPlayerB, Devices - 1);
  EXPECT_EQ(Form->Desk->Mixer->PlayerEngine2->DeviceID(), Devices - 1);
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->SamplerEngine})
    EXPECT_EQ(E->MonitorEngine(), Form->Desk->Mixer->MonitorEngine) << E->Name();
  EXPECT_TRUE(AppSettings.MonitorEnabled);
  auto* Mon = dynamic_cast<TControl*>(Form->FindComponent("btnMonitorPlayer21"));
  ASSERT_NE(Mon, nullptr);
  EXPECT_TRUE(Mon->Enabled());
}

// The equalisers, the gain control, the decks' pictures and pre-amplifiers and the
// sampler with its pads are as they were left; the equaliser presets of the data folder
// are read at start, so a preset saved later joins them instead of replacing the file.
TEST_F(MainLifeDecks, ThePanelsComeBackAtTheNextStart) {
  struct TKeepData {
    std::string Was = DataPath;
    ~TKeepData() { DataPath = Was; }
  } Keep;
  DataPath = FFolder.Path();
  TEQPresetList Stored;
  Stored.Store(TEQPresetRecord{"Club", 1, 2, {}});
  ASSERT_TRUE(Stored.SaveToFile(FFolder / EQPresetFileName));
  UsePadDevices();
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  EXPECT_EQ(Form->Desk->EQ->EQPresets->Count(), 1) << "the stored presets are read";
  Form->Desk->EQ->SelectEQPlayer(1);
  Form->Desk->EQ->btnEQOnClick(Form->FindComponent("btnEQOn"));
  Form->SetSliderPosition("EQSlider10", 35);
  Form->Desk->EQ->menEQDBClick(Form->FindComponent("menEQ3DB"));
  Form->Desk->EQ->menEQPreAmpClick(nullptr);
  Form->Desk->Dynamics->SetAGCPreset(3);
  Form->Desk->Decks[0]->View().VisualMode = 5;
  Form->Desk->Feed->SetVisualMode(0);
  Form->Desk->Decks[1]->View().VisualMode = 3;
  Form->Desk->Feed->SetCueMemoryView(1, true);
  Form->SetSliderPosition("SampleVolume", 200000);
  Form->SetSliderPosition("SamplePitch", 25);
  Form->Desk->Pads->MenuSinglePlayClick(nullptr);
  const std::string Sample = Title("pad.wav", 2);
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(2, Line(Sample), false, true));
  Form->Desk->Pads->Pad(2).Channel->SetLooping(true);

  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  Form->Free();
  AppSettings = TAppSettings();
  UsePadDevices();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  EXPECT_EQ(Form->Desk->EQ->CurrentEQ, Form->Desk->EQ->EQs[1]);
  EXPECT_TRUE(Form->Desk->EQ->EQs[1]->Enabled());
  EXPECT_FALSE(Form->Desk->EQ->EQs[0]->Enabled());
  EXPECT_NEAR(Form->Desk->EQ->EQs[1]->Filters()->GetFilter(9)->Gain(), 3.5, 1e-6);
  EXPECT_EQ(Form->SliderPosition("EQSlider10"), 35);
  EXPECT_EQ(Form->Desk->EQ->EQPreAmpOn[1], 1);
  EXPECT_EQ(Form->Desk->EQ->EQPreAmpLevel[1], -1);
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->PreAmp(), 23143) << "+3 dB on the enabled equaliser";
  EXPECT_EQ(Form->Desk->Dynamics->AGCPreset, 3);
  EXPECT_EQ(Form->Desk->Decks[0]->View().VisualMode, 5);
  EXPECT_EQ(Form->Desk->Decks[1]->View().VisualMode, 7);
  EXPECT_EQ(Form->Desk->Decks[1]->View().PrevVisualMode, 3);
  EXPECT_EQ(Form->SliderPosition("SampleVolume"), 200000);
  EXPECT_EQ(Form->SliderPosition("SamplePitch"), 25);
  EXPECT_TRUE(Form->Desk->Pads->SinglePlay());
  TVIRurerFXChannel* Pad = Form->Desk->Pads->Pad(2).Channel;
  EXPECT_FALSE(Pad->IsEmpty());
  EXPECT_EQ(Pad->FileName(), Sample);
  EXPECT_TRUE(Pad->GetLooping());
  EXPECT_EQ(Form->Desk->EQ->EQPresets->Count(), 1);
}

// Started on a local data folder the program is the shared folder's server: it registers
// at its first tick, backs the archive up, stamps a change of the archive when it saves at
// close and leaves the folder's register; the group selected at close is shown again.
TEST_F(MainLifeDecks, TheSharedDataFolderKnowsTheWorkstationWhileItRuns) {
  TKeepSkins Skins;
  struct TKeepData {
    std::string Data = DataPath, Lists = PlayListPath;
    ~TKeepData() {
      DataPath = Data;
      PlayListPath = Lists;
    }
  } Keep;
  DataPath = FFolder / "data/";
  PlayListPath = FFolder / "lists/";
  std::filesystem::create_directories(DataPath);
  std::filesystem::create_directories(PlayListPath);
  char Name[256] = {};
  DWORD Size = sizeof Name;
  ASSERT_TRUE(GetComputerName(Name, &Size));
  const std::string Notify = DataPath + "notify.dat";
  auto Ini = [&](const std::string& Section) {
    TBigIniFile F(Notify);
    return F.ReadString(Section, Name, "");
  };
  auto Backups = [&] {
    int32_t N = 0;
    std::error_code E;
    for (auto& B : std::filesystem::directory_iterator(DataPath + "Backups", E))
      if (B.is_directory() && B.path().filename().string()[0] != '.') ++N;
    return N;
  };

  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  ASSERT_TRUE(std::filesystem::exists(Notify));
  EXPECT_NE(Ini("Server"), "") << "registered as the server";
  EXPECT_EQ(Backups(), 1) << "the start-up backup";
  TOutlineModel* Groups = Form->ListsPane->Archive().GetGroupTree(liGroupList);
  ASSERT_NE(Groups, nullptr);
  // A group with a title added: the archive changed.
  Form->ListsPane->Archive().FindOrAddGroup("KEPT")->Add(Line(Title("kept.wav", 1)));
  int32_t Kept = 0;
  for (int32_t I = 1; I <= Groups->ItemCount(); ++I)
    if (Groups->Items(I)->Text() == "KEPT") Kept = I;
  ASSERT_GT(Kept, 1);
  Form->ListsPane->Tree(liGroupList)->SetSelectedItem(Kept);
  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_EQ(Ini("Server"), "") << "left at close";
  EXPECT_NE(Ini("Update"), "") << "the change stamped for the clients";
  Form->Free();

  AppSettings = TAppSettings();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  EXPECT_EQ(Ini("Update"), "") << "a new server's start clears the stamps";
  // The backup holds the archive as the last run left it.
  ASSERT_GE(Backups(), 1);
  bool Found = false;
  for (auto& B : std::filesystem::recursive_directory_iterator(DataPath + "Backups"))
    if (B.path().filename() == "GROUPS.GPS") {
      std::ifstream In(B.path());
      const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
      Found = Found || Text.find("KEPT") != std::string::npos;
    }
  EXPECT_TRUE(Found) << "the group saved at close is in the start-up backup";
  EXPECT_EQ(Form->ListsPane->Tree(liGroupList)->SelectedItem(), Kept) << "the group selected at close";
  EXPECT_TRUE(Form->ListsPane->Tree(liGroupList)->Visible());

  // Closed with the sorted archive view: it shows at the next start.
  auto* Sorted = dynamic_cast<TMenuItem*>(Form->FindComponent("menGroupsSorted"));
  ASSERT_NE(Sorted, nullptr);
  Sorted->OnClick(Sorted);
  ASSERT_TRUE(AppSettings.GroupsSorted);
  Form->FormClose(Form, Action);
  Form->Free();
  AppSettings = TAppSettings();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  EXPECT_TRUE(Form->ListsPane->Archive().GroupsSorted());
  EXPECT_TRUE(Form->ListsPane->Tree(liArchivList)->Visible());
  EXPECT_FALSE(Form->ListsPane->Tree(liGroupList)->Visible());
}

// On a data folder on another computer the program is a client: when the server stamped
// an archive change since, the close reads the archive back before it saves, so the other
// workstation's groups stay and this one's unsaved change to the archive goes.
TEST_F(MainLifeDecks, AClientTakesAnotherWorkstationsArchiveAtClose) {
  TKeepSkins Skins;
  struct TKeepData {
    std::string Data = DataPath, Lists = PlayListPath;
    ~TKeepData() {
      DataPath = Data;
      PlayListPath = Lists;
      unsetenv("MM_MOUNT_TABLE");
    }
  } Keep;
  const std::string Shared = FFolder / "shared";
  DataPath = Shared + "/";
  PlayListPath = FFolder / "lists/";
  std::filesystem::create_directories(DataPath);
  std::filesystem::create_directories(PlayListPath);
  std::ofstream(FFolder / "mounts") << "/ / ext4 rw 0 0\nserver:/music " << Shared << " nfs4 rw 0 0\n";
  setenv("MM_MOUNT_TABLE", (FFolder / "mounts").c_str(), 1);
  const std::string Notify = DataPath + "notify.dat";
  {
    TBigIniFile F(Notify);
    F.WriteString("Server", "OTHERBOX", DateTimeToStr(Now()));
  }
  ASSERT_TRUE(Form->FormCreate());
  Form->Slow->Tick();
  // This workstation adds a group it does not save; the server saves one of its own.
  Form->ListsPane->Archive().FindOrAddGroup("MINE")->Add(Line(Title("mine.wav", 1)));
  Form->ListsPane->MarkArchiveChanged();
  {
    TArchive Other;
    Other.LoadArchive(DataPath, false, true);
    Other.FindOrAddGroup("THEIRS")->Add(Line(Title("theirs.wav", 1)));
    ASSERT_TRUE(Other.SaveArchive(DataPath, true));
    TBigIniFile F(Notify);
    F.WriteString("Update", "OTHERBOX", DateTimeToStr(Now()));
  }
  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  TArchive Stored;
  Stored.LoadArchive(DataPath, false, true);
  EXPECT_GT(Stored.GroupTree().GetTextItem("THEIRS"), 0) << "the server's group kept";
  EXPECT_LT(Stored.GroupTree().GetTextItem("MINE"), 1) << "read back, not written over";
}

// The about box shows as the splash from the program's start until 2500 ms after the
// first slow tick; the start goes on meanwhile.
TEST_F(MainLifeDecks, TheSplashStays2500MsAfterTheFirstTick) {
  TKeepSkins Skins;
  ShowStartupSplash();
  ASSERT_NE(AboutDialog, nullptr);
  EXPECT_TRUE(AboutDialog->Visible());
  EXPECT_FALSE(AboutDialog->btnOK->Visible());
  AboutDialog->Close();
  vcltest::Pump();
  EXPECT_NE(AboutDialog, nullptr) << "the user cannot close it";
  ASSERT_TRUE(Form->FormCreate());
  vcltest::Pump();
  EXPECT_NE(AboutDialog, nullptr);
  Form->Slow->Tick();
  EXPECT_TRUE(Form->Slow->StartupDone) << "the start does not wait for the splash";
  Run(2400);
  EXPECT_NE(AboutDialog, nullptr);
  Run(200);
  EXPECT_EQ(AboutDialog, nullptr);
}

TEST_F(MainLifeDecks, ADisabledWindowSavesNothing) {
  ASSERT_TRUE(Form->FormCreate());
  AppSettings.MasterVolume = 1234;
  Form->SetSliderPosition("MasterVolume", 200000);
  Form->SetEnabled(false);
  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_EQ(AppSettings.MasterVolume, 1234) << "a modal dialog held the window: nothing collected";
}

}  // namespace
