// The CD panel of the program's own window on a simulated drive and recorder: the ripper
// window made as the program makes it, its copies and recordings started by the panel's
// buttons, and what they leave in the archive on disk, on the window's display timer, on
// the panel's deck and on the drive.
#include "../cd/RipperTestSupport.h"
#include "../cd/WriterRunSupport.h"

#include <set>

#include "base/Clock.h"
#include "cd/MMCDDB.h"
#include "core/MMHTimer.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "main/Main.h"
#include "main/MainListsPane.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Archive.h"
#include "titles/Id3Extra.h"
#include "vcl/Menus.h"

using namespace rippertest;

namespace {

class CDPanelPeer : public TRipperTest {
 protected:
  void SetUp() override {
    TRipperTest::SetUp();
    if (HasFatalFailure()) return;
    // The program's own defaults, with "Read CD-Text" ticked: CD-Text names the tracks.
    AppSettings = TAppSettings();
    AppSettings.CDAUseCDText = true;
    TitleReadSettings().CDAUseCDText = true;
    MakeDisc(FFolder, "disc", {300, 225}, 0, "TITLE \"Songs\"\nPERFORMER \"Various\"\n",
             {"    TITLE \"Alpha\"\n    PERFORMER \"Ann\"\n", "    TITLE \"Beta\"\n    PERFORMER \"Bob\"\n"});
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}, {"Jitter", "0"}, {"Speeds", "706,1411,2822"}});
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    Ripper = nullptr;  // the window's own
    if (Window) {
      Window->Desk->Decks[2]->Channel()->Release();
      Window->Desk->Mixer->RipperEngine->Close();
      Window->Free();
      LayerFreeDrivers();
    }
    Window = nullptr;
    TitleReadSettings() = TTitleReadSettings();
    TRipperTest::TearDown();
  }
  // The program's window and its CD panel, made as the program makes them.
  void MakeWindow(bool Recorder = false) {
    Drive(Path("disc.cue"), Recorder);
    soundtest::SetSetting("Output", "null");
    LayerRegisterDrivers();
    Window = new TMainForm(nullptr);
    // The panel's deck plays on the null device.
    int32_t Device = 0;
    ASSERT_TRUE(Window->OpenEngineDevice(Window->Desk->Mixer->RipperEngine, Device, false, false));
    // The folders the settings would give.
    RipperPath = Path("rip") + "/";
    MP3Path = Path("mp3") + "/";
    DataPath = Path("data") + "/";
    PlayListPath = Path("lists") + "/";
    Window->CDPanel->CreateRipperWindow();
    for (int32_t I = 0; I < Window->ComponentCount() && !Ripper; ++I)
      Ripper = dynamic_cast<TRipperForm*>(Window->Components(I));
    ASSERT_NE(Ripper, nullptr);
    List = dynamic_cast<TMMListBox*>(Window->FindComponent("RipperList"));
    Combo = dynamic_cast<TComboBox*>(Window->FindComponent("comboDevices"));
    ASSERT_TRUE(List && Combo);
    Application->OnIdle = TIdleEvent(this, &CDPanelPeer::WindowIdle);
  }
  // The disc of the panel's drive read, as the first choice of the drive reads it.
  void ReadDisc() {
    Combo->SetItemIndex(0);
    Window->CDPanel->comboDevicesChange(nullptr);
    ASSERT_EQ(List->Items()->Count(), 2);
  }
  // The runs' boxes answered; the display timer's interval seen while a copy runs.
  void WindowIdle(TObject* Sender, bool& Done) {
    if (Ripper && Ripper->CopyDialog() && Ripper->CopyDialog()->Visible())
      CopyIntervals.insert(Window->Desk->Feed->StatusTimer->Interval());
    // The program's own question box, answered by its Yes or No button.
    for (int32_t I = 0; I < Screen->FormCount(); ++I)
      if (auto* Box = dynamic_cast<TBMPDialog*>(Screen->Forms(I));
          Box && Box->Visible() && Box->Mode() == TBMPDialog::dmQuestion && Box->ModalResult() == mrNone) {
        Questions.push_back(Box->Label2->Caption());
        TMMBitmapButton* Button = AnswerYes ? Box->btnMain : Box->btnAbort;
        Button->OnClick(Button);
        // The fixture's hand would press OK on it as well.
        Done = false;
        return;
      }
    Idle(Sender, Done);
  }
  std::vector<std::string> NewFiles() {
    TArchive Saved;
    Saved.LoadArchive(DataPath, false, false);
    std::vector<std::string> Files;
    if (TStringList* Titles = Saved.FindGroupFiles(liGroupTree, DateToStr(Date())))
      for (int32_t I = 0; I < Titles->Count(); ++I) Files.push_back(ListLineFileName(Titles->Strings(I)));
    return Files;
  }
  TDeck& Deck3() { return *Window->Desk->Decks[2]; }

  TMainForm* Window = nullptr;
  std::set<int32_t> CopyIntervals;
  std::vector<std::string> Questions;
  bool AnswerYes = true;
};

// A copy started by the panel's copy button with the default settings and CD-Text read: the MP3, named by
// the disc's CD-Text, in the day's "NEW FILES" group of the archive the program saved, the display slowed to 250 ms
// only while the copy ran, the deck free to load again, and the drive reading at the stored speed; "Default" (-1)
// brings it back to its own maximum.
TEST_F(CDPanelPeer, ACopyReachesTheArchiveAndTheDriveTakesTheStoredSpeed) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  MakeWindow();
  ReadDisc();
  const int32_t Display = Window->Desk->Feed->StatusTimer->Interval();
  auto Sim = aspi::FindSimDrive("Sim");
  ASSERT_TRUE(Sim);
  struct {
    int32_t Stored, Reads;
  } Rows[] = {{706, 706}, {-1, 2822}};
  for (const auto& R : Rows) {
    Ripper->CDReader->Devices().GetDevice(0)->ReadSpeed = R.Stored;
    Deck3().SetMediaMissing(true);
    CopyIntervals.clear();
    List->SetItemIndex(R.Stored < 0 ? 1 : 0);
    Window->CDPanel->btnCopyClick(nullptr);
    EXPECT_EQ(Ripper->LastCopyOutcome(), 6007) << R.Stored;
    EXPECT_EQ(Sim->ReadSpeed(), R.Reads) << R.Stored;
    EXPECT_EQ(CopyIntervals, std::set<int32_t>{250}) << R.Stored;
    EXPECT_EQ(Window->Desk->Feed->StatusTimer->Interval(), Display);
    EXPECT_FALSE(Deck3().MediaMissing());
  }
  std::vector<std::string> Files = NewFiles();
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files, (std::vector<std::string>{Path("mp3/ANN - ALPHA.MP3"), Path("mp3/BOB - BETA.MP3")}));
}

// "Copy CD as one Track" from the panel's menu: the dump is read through after it was
// written, its progress as dots behind "Scanning file" in the copy dialog.
TEST_F(CDPanelPeer, TheDiscDumpIsScannedWithItsProgressDots) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  MakeWindow();
  ReadDisc();
  Window->CDPanel->menRipperCopyAsOneTrackClick(nullptr);
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  const std::string Scanning = LoadLangStr(110) + " ";
  auto Line =
      std::find_if(Messages.begin(), Messages.end(), [&](const std::string& M) { return M.rfind(Scanning, 0) == 0; });
  ASSERT_NE(Line, Messages.end()) << ::testing::PrintToString(Messages);
  const std::string Dots = Line->substr(Scanning.size());
  EXPECT_GE(Dots.size(), 10u) << *Line;
  EXPECT_EQ(Dots.find_first_not_of('.'), std::string::npos) << *Line;
  EXPECT_EQ(NewFiles(), std::vector<std::string>{Path("mp3/ANN - ALPHA - CD Dump.MP3")});
}

// A database lookup that re-titles the disc leaves this run's unsaved archive changes in
// place (the sorted tree is built from the archive in memory, not read from its folder);
// the client's errors reach the window's handler, which names the three it knows.
TEST_F(CDPanelPeer, ALookupKeepsTheUnsavedArchiveAndItsErrorsReachTheWindow) {
  MakeWindow();
  Window->ListsPane->ReadArchive();
  ReadDisc();
  TArchive& Archive = Window->ListsPane->Archive();
  ASSERT_TRUE(Archive.FindOrAddGroup("NOT SAVED YET"));
  Archive.Modified = true;
  auto Groups = [&] {
    std::string Names;
    for (int32_t I = 1; I <= Archive.GroupTree().ItemCount(); ++I) Names += Archive.GroupTree().Items(I)->Text() + ";";
    return Names;
  };
  TMMCDDB* Client = Ripper->CDDB;
  ASSERT_NE(Client, nullptr);
  std::string Disc;
  Client->CalcDiscID(Disc);
  TFakeCDDB Server;
  Client->SetServer("127.0.0.1");
  Client->SetPort(Server.Start(FFolder, {{Disc, "200 rock 0a0b0c0d The Band / Great Disc\r\n"}}));
  Client->SetEmail("tester@example.invalid");
  {
    TVirtualClock Clock;
    Window->CDPanel->btnCDDBClick(nullptr);
  }
  EXPECT_EQ(ListLineTitle(List->Items()->Strings(0)), "FIRST") << "the disc is titled from the database";
  EXPECT_NE(Groups().find("NOT SAVED YET"), std::string::npos) << Groups();
  EXPECT_TRUE(Archive.Modified);

  std::vector<std::string> Shown;
  const auto KeptMessage = ShowMainMessage;
  ShowMainMessage = [&](const std::string& Text, int32_t) { Shown.push_back(Text); };
  bool Handled = false;
  ASSERT_TRUE(Client->OnError);
  Client->OnError(Client, "403 Database entry Is corrupt", Handled);
  ShowMainMessage = KeptMessage;
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Shown, std::vector<std::string>{"Error:403 Database entry Is corrupt !"});
}

// Encoding and recording the list: the panel's deck gives up a title of the list first, and
// its "medium missing" flag is as before the run afterwards; the encoded file is in the
// day's "NEW FILES" of the archive the program saved.
TEST_F(CDPanelPeer, EncodingAndRecordingEjectTheDeckAndKeepItsFlag) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  MakeWindow(true);
  const std::string Source = Path("rip/tone.wav");
  ASSERT_EQ(Shell("sox -D -n -r 44100 -c 2 -b 16 '" + Source + "' synth 2 sine 440 vol 0.5 2>&1"), "");
  TAudioFileInfo Info;
  ASSERT_TRUE(ReadFileInfo(Source, Info));
  writertest::TRunAnswers Answers;
  Ripper->SetRunUI(&Answers);
  AppSettings.CDWDiscMode = 1;
  for (int32_t Mode : {rmEncoder, rmWriter}) {
    Window->CDPanel->SetRipperMode(Mode);
    if (Mode == rmWriter) {
      Combo->SetItemIndex(0);
      Window->CDPanel->comboDevicesChange(nullptr);
    }
    List->Items()->Clear();
    List->Items()->Add(FileInfoToListLine(Info));
    List->SetItemIndex(0);
    ASSERT_TRUE(Window->Services->LoadPlayer(2, 0)) << Mode;
    ASSERT_FALSE(Window->Desk->Decks[2]->View().FileLine.empty());
    Deck3().SetMediaMissing(false);
    Mode == rmEncoder ? Window->CDPanel->btnEncodeClick(nullptr) : Window->CDPanel->btnCDDBClick(nullptr);
    EXPECT_TRUE(Window->Desk->Decks[2]->View().FileLine.empty()) << Mode;
    EXPECT_FALSE(Deck3().MediaMissing()) << Mode;
  }
  EXPECT_TRUE(std::filesystem::exists(Path("mp3/tone.MP3")));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{Path("mp3/tone.MP3")});
  // The test write went through to its closing box.
  EXPECT_NE(std::find(Answers.Shown.begin(), Answers.Shown.end(), "plain " + LoadLangStr(6007)), Answers.Shown.end())
      << ::testing::PrintToString(Answers.Shown);
  Ripper->SetRunUI(nullptr);
}

// A recording while deck 1 plays a track of the disc in the recorder: the program asks
// whether to let the deck go. No leaves the deck playing and the disc as it was; Yes
// ejects the deck's title and the recording runs, the file's data then on the disc.
TEST_F(CDPanelPeer, ARecordingAsksToReleaseTheDeckThatPlaysFromTheRecorder) {
  // An appendable disc with one audio track in the recorder (its image, as the simulated
  // recorder keeps it).
  const std::string Disc = Path("data/tollimar/cdsim/W");
  std::filesystem::create_directories(Disc);
  MakeDisc(Disc, "W", {600}, 0, "", {});
  { std::ofstream(Disc + "/W.cue", std::ios::app) << "REM APPENDABLE\n"; }
  MakeWindow(true);
  int32_t Device = 0;
  ASSERT_TRUE(Window->OpenEngineDevice(Window->Desk->Mixer->PlayerEngine1, Device, false, false));
  // The track as the CD list shows it with the recorder chosen, taken onto deck 1.
  ASSERT_EQ(Combo->Items()->Count(), 2);
  Combo->SetItemIndex(1);
  Window->CDPanel->comboDevicesChange(nullptr);
  ASSERT_EQ(List->Items()->Count(), 1);
  const std::string Track = List->Items()->Strings(0);
  ASSERT_EQ(ListLineFileName(Track), "F:\\TRACK01.CDA");
  Window->ListsPane->DeckList(0)->Add(Track);
  ASSERT_TRUE(Window->Services->LoadPlayer(0, Window->ListsPane->DeckList(0)->Count() - 1));
  Window->Desk->Decks[0]->TogglePlay();
  ASSERT_TRUE(Window->Desk->Decks[0]->Plays());
  ASSERT_GT(CDDrives().GetLockCount('F'), 0) << "the deck holds the recorder's disc";
  // The compilation: one small file of its own words.
  const std::string Notes = Path("notes.txt");
  WriteWholeFile(Notes, "the words of the release test\n");
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.FileName = Notes;
  writertest::TRunAnswers Answers;
  Ripper->SetRunUI(&Answers);
  AppSettings.CDWDiscMode = 0;
  Window->CDPanel->SetRipperMode(rmWriter);
  Combo->SetItemIndex(0);
  Window->CDPanel->comboDevicesChange(nullptr);
  List->Items()->Clear();
  List->Items()->Add(FileInfoToListLine(Info));
  const std::string Before = ReadWholeFile(Disc + "/W.cue");
  const std::string Asked = FormatLangStr(25, "F");
  for (bool Yes : {false, true}) {
    SCOPED_TRACE(Yes ? "Yes" : "No");
    AnswerYes = Yes;
    Questions.clear();
    Window->CDPanel->btnCopyClick(nullptr);
    EXPECT_EQ(Questions, std::vector<std::string>{Asked});
    EXPECT_EQ(Window->Desk->Decks[0]->View().FileLine.empty(), Yes);
    EXPECT_EQ(Window->Desk->Decks[0]->Plays(), !Yes);
    // No: nothing was written. Yes: a second session holds the file.
    const std::string After = ReadWholeFile(Disc + "/W.cue");
    if (!Yes) {
      EXPECT_EQ(After, Before);
    }
    if (Yes) {
      EXPECT_NE(After.find("REM SESSION 02"), std::string::npos) << After;
    }
  }
  EXPECT_NE(ReadWholeFile(Disc + "/W.bin").find("the words of the release test\n"), std::string::npos);
  EXPECT_NE(std::find(Answers.Shown.begin(), Answers.Shown.end(), "plain " + LoadLangStr(6007)), Answers.Shown.end())
      << ::testing::PrintToString(Answers.Shown);
  Ripper->SetRunUI(nullptr);
}

// "Copy..." of the CD list's menu on a track: a CD track is no file to copy, so the track
// is read into the chosen folder as the panel's copy button reads it, and no failure shows.
TEST_F(CDPanelPeer, CopyFromTheTrackMenuReadsTheTrackIntoTheFolder) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  MakeWindow();
  ReadDisc();
  const std::string Folder = Path("copies");
  std::filesystem::create_directories(Folder);
  std::vector<std::string> Shown;
  const auto KeptMessage = ShowMainMessage;
  ShowMainMessage = [&](const std::string& Text, int32_t) { Shown.push_back(Text); };
  Window->ListsPane->RunFolderDialog = [&](std::string& Chosen) {
    Chosen = Folder;
    return true;
  };
  Window->ListsPane->ShowPopup = [](TPopupMenu*, int32_t, int32_t) {};
  // The right click on the second track, then the menu's entry.
  Window->ListsPane->ListMouseUp(List, mbRight, TShiftState(), 5, List->ItemHeight() + 3);
  auto* Entry = dynamic_cast<TMenuItem*>(Window->FindComponent("menListCopyFile"));
  ASSERT_NE(Entry, nullptr);
  Entry->Click();
  ShowMainMessage = KeptMessage;
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  EXPECT_EQ(Listing("copies"), "BOB - BETA.MP3\n");
  const std::string Copy = Folder + "/BOB - BETA.MP3";
  EXPECT_NEAR(std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + Copy + "'")), 3.0, 0.06);
  EXPECT_TRUE(Shown.empty()) << ::testing::PrintToString(Shown);
}

}  // namespace
