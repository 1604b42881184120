// The ripper panel's handlers through a double of the CD panel's window: actions by mode,
// nothing without the window, the menus in reader mode only, the drop acceptance, the
// CD database's three handled messages, and the connect entry without the internet library.
#include "MainTestSupport.h"
#include "cd/Ripper.h"
#include "main/MainListsPane.h"
#include "main/RipperSeam.h"
#include "titles/Archive.h"
#include "titles/Localize.h"
#include "titles/TitleInfo.h"
#include "vcl/Menus.h"

namespace {

class RipperDouble : public TRipperWindow {
 public:
  std::vector<std::string> Calls;
  int32_t Mode = 0;
  bool Resolving = false;
  void ActivateDevices() override { Calls.push_back("ActivateDevices"); }
  void ComboDevicesChange() override { Calls.push_back("ComboDevicesChange"); }
  void btnEjectClick() override { Calls.push_back("Eject"); }
  void RipSelected() override { Calls.push_back("RipSelected"); }
  void RipTracks(bool One) override { Calls.push_back(One ? "RipTracks one" : "RipTracks"); }
  void EncodeFiles() override { Calls.push_back("EncodeFiles"); }
  void QueryCDDB() override { Calls.push_back("QueryCDDB"); }
  void WriteCD() override { Calls.push_back("WriteCD"); }
  void TestWriteCD() override { Calls.push_back("TestWriteCD"); }
  void EraseDisc() override { Calls.push_back("EraseDisc"); }
  void SetMode(int32_t M) override {
    Mode = M;
    Calls.push_back("SetMode " + std::to_string(M));
  }
  int32_t GetRipperMode() override { return Mode; }
  void CDDBSelectMatch(TObject*, const std::vector<std::string>& M, int32_t& Match) override {
    Match = int32_t(M.size()) - 1;
  }
  void CDDBState(TObject*, const std::string& Message) override { Calls.push_back("State " + Message); }
  void UpdateDiscUsage(const std::vector<std::string>& Lines) override {
    Calls.push_back("DiscUsage " + std::to_string(Lines.size()));
  }
  void UpdateEncodeButton() override { Calls.push_back("EncodeButton"); }
  bool ResolvingPending() override { return Resolving; }
};

class MainRipper : public maintest::MainFormFixture {
 protected:
  void TearDown() override {
    ShowMainMessage = [](const std::string&, int32_t) {};
    MainFormFixture::TearDown();
  }
  RipperDouble Ripper;
};

TEST_F(MainRipper, ActionsFollowTheModeAndNeedTheWindow) {
  // Without the window nothing happens (and nothing fails).
  Form->CDPanel->btnCopyClick(nullptr);
  Form->CDPanel->btnRipperModeClick(Form);
  Form->CDPanel->RipperListChange(nullptr);
  EXPECT_FALSE(Form->CDPanel->ListDragAccept);
  Form->CDPanel->RipperWindow = &Ripper;
  struct {
    int32_t Mode;
    std::vector<std::string> Calls;
  } Rows[] = {{0, {"RipSelected", "EncodeFiles", "QueryCDDB", "ComboDevicesChange", "Eject", "RipTracks one"}},
              {1, {"WriteCD", "EraseDisc", "TestWriteCD", "ComboDevicesChange", "Eject", "RipTracks one"}},
              {2, {"RipSelected", "EncodeFiles", "QueryCDDB", "ComboDevicesChange", "Eject", "RipTracks one"}}};
  for (const auto& R : Rows) {
    Form->CDPanel->SetRipperMode(R.Mode);
    EXPECT_EQ(Form->CDPanel->ListDragAccept, R.Mode == 1) << R.Mode;
    Ripper.Calls.clear();
    Form->CDPanel->btnCopyClick(nullptr);
    Form->CDPanel->btnEncodeClick(nullptr);
    Form->CDPanel->btnCDDBClick(nullptr);
    Form->CDPanel->comboDevicesChange(nullptr);
    Form->CDPanel->btnEjectClick(nullptr);
    Form->CDPanel->menRipperCopyAsOneTrackClick(nullptr);
    EXPECT_EQ(Ripper.Calls, R.Calls) << R.Mode;
  }
  Ripper.Calls.clear();
  // A change of the ripper list's lines reaches the window by itself (here the encoder's).
  Form->GetListBox(2)->Add("A");
  Form->CDPanel->SetRipperMode(1);
  Form->CDPanel->RipperListChange(nullptr);
  Form->CDPanel->SetRipperMode(2);
  Form->CDPanel->RipperListChange(nullptr);
  EXPECT_EQ(Ripper.Calls,
            (std::vector<std::string>{"EncodeButton", "SetMode 1", "DiscUsage 1", "SetMode 2", "EncodeButton"}));
  Form->CDPanel->RipperPopupPopup(nullptr);
  EXPECT_EQ(dynamic_cast<TMenuItem*>(Form->FindComponent("menRipperCopyAsOneTrack"))->Caption(),
            "Copy CD as one Track");
  int32_t Match = -1;
  Form->CDPanel->CDDBSelectMatch(nullptr, {"a", "b"}, Match);
  EXPECT_EQ(Match, 1);
  Form->CDPanel->RipperWindow = nullptr;
}

TEST_F(MainRipper, OnlyThreeDatabaseMessagesAreShownAndTheConnectEntryStaysOff) {
  std::vector<std::string> Shown;
  ShowMainMessage = [&](const std::string& Text, int32_t) { Shown.push_back(Text); };
  Form->CDPanel->RipperWindow = &Ripper;
  struct {
    std::string Message;
    bool Handled;
  } Rows[] = {{"403 Database entry Is corrupt", true},
              {"202 No exact match", true},
              {"700 User Abort", true},
              {"600 Timeout", false},
              {"403 database entry is corrupt", false},
              {std::string(100000, 'x'), false},
              {"", false}};
  for (const auto& R : Rows) {
    bool Handled = false;
    Form->CDPanel->CDDBError(nullptr, R.Message, Handled);
    EXPECT_EQ(Handled, R.Handled) << R.Message.substr(0, 40);
  }
  EXPECT_EQ(Shown, (std::vector<std::string>{"Error:403 Database entry Is corrupt !", "Error:202 No exact match !",
                                             "Error:700 User Abort !"}));
  // While the CD panel resolves its pending discs the message is handled but not shown.
  Ripper.Resolving = true;
  bool Handled = false;
  Form->CDPanel->CDDBError(nullptr, "700 User Abort", Handled);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Shown.size(), 3u);
  Form->CDPanel->CDDBState(nullptr, "Connecting");
  EXPECT_EQ(Ripper.Calls.back(), "State Connecting");

  // No internet library here: "Connect", disabled; a click does nothing.
  Form->CDPanel->CDDBPopupPopup(nullptr);
  auto* Connect = dynamic_cast<TMenuItem*>(Form->FindComponent("menConnect"));
  EXPECT_EQ(Connect->Caption(), "Connect");
  EXPECT_FALSE(Connect->Enabled());
  Form->CDPanel->menConnectClick(nullptr);
  // In writer mode a right click on the copy and database buttons opens no menu.
  Ripper.Mode = 1;
  Form->CDPanel->btnCopyMouseUp(Form, mbRight, TShiftState(), 0, 0);
  EXPECT_EQ(Form->CDPanel->RipperPopup->PopupComponent(), nullptr);
  Form->CDPanel->RipperWindow = nullptr;
}

// The real CD panel: its controls in the ripper panel, the ripper window behind them, the
// mode buttons reaching it through the main window's handlers.
TEST_F(MainRipper, TheCDPanelDrivesTheRipperWindow) {
  Form->CDPanel->CreateRipperWindow();
  ASSERT_NE(Form->CDPanel->RipperWindow, nullptr);
  TRipperWindow* Window = Form->CDPanel->RipperWindow;
  Form->CDPanel->CreateRipperWindow();
  EXPECT_EQ(Form->CDPanel->RipperWindow, Window);
  for (const char* Name : {"comboDevices", "btnEject", "btnCopy", "btnCDDB", "btnEncode", "btnRipperMode1",
                           "btnRipperMode2", "btnRipperMode3", "ledRipperMode1", "RipperList", "lblRipperStatus"}) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr) << Name;
    EXPECT_NE(C->Parent(), nullptr) << Name;
  }
  for (int32_t Mode : {1, 2, 0}) {
    auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnRipperMode" + std::to_string(Mode + 1)));
    Button->OnClick(Button);
    EXPECT_EQ(Window->GetRipperMode(), Mode);
    EXPECT_EQ(Form->CDPanel->ListDragAccept, Mode == 1);
  }
  // Without a disc the reader has nothing to copy: the copy button stays off and a click
  // on it starts nothing.
  EXPECT_FALSE(dynamic_cast<TControl*>(Form->FindComponent("btnCopy"))->Enabled());
  Form->CDPanel->btnCopyClick(nullptr);
  EXPECT_FALSE(Window->ResolvingPending());
}

// A ripped or encoded title reaches the archive through the program's own connection:
// "NEW FILES", the day's sub-group, a line of the same path replaced, the archive on disk.
TEST_F(MainRipper, RippedTitlesGoIntoTheDaysNewFilesGroup) {
  const std::string KeptData = DataPath;
  DataPath = (std::filesystem::temp_directory_path() / ("ripper-archive-" + std::to_string(getpid()))).string() + "/";
  std::filesystem::remove_all(DataPath);
  std::filesystem::create_directories(DataPath);
  Form->CDPanel->CreateRipperWindow();
  TRipperForm* Ripper = nullptr;
  for (int32_t I = 0; I < Form->ComponentCount() && !Ripper; ++I)
    Ripper = dynamic_cast<TRipperForm*>(Form->Components(I));
  ASSERT_NE(Ripper, nullptr);
  ASSERT_TRUE(Ripper->OnArchiveAdd);
  auto Line = [](const std::string& File, const std::string& Title) {
    TAudioFileInfo Info;
    Info.FileName = File;
    Info.Title = Title;
    Info.Artist = "Cy";
    return FileInfoToListLine(Info);
  };
  const std::string Day = DateToStr(Date());
  Ripper->OnArchiveAdd(LoadLangStr(1103), Day, Line("/music/a.mp3", "Alpha"));
  Ripper->OnArchiveAdd(LoadLangStr(1103), Day, Line("/music/b.mp3", "Beta"));
  Ripper->OnArchiveAdd(LoadLangStr(1103), Day, Line("/music/a.mp3", "Alpha (Remix)"));
  TArchive Saved;
  Saved.LoadArchive(DataPath, false, false);
  TStringList* Group = Saved.FindGroupFiles(liGroupTree, "NEW FILES");
  ASSERT_NE(Group, nullptr);
  TStringList* Titles = Saved.FindGroupFiles(liGroupTree, Day);
  ASSERT_NE(Titles, nullptr);
  ASSERT_EQ(Titles->Count(), 2);
  std::vector<std::string> Names;
  for (int32_t I = 0; I < Titles->Count(); ++I) {
    TAudioFileInfo Info;
    ListLineToFileInfo(Titles->Strings(I), Info);
    Names.push_back(Info.FileName + "|" + Info.Title);
  }
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"/music/a.mp3|ALPHA (REMIX)", "/music/b.mp3|BETA"}));
  Form->Free();
  Form = nullptr;
  std::filesystem::remove_all(DataPath);
  DataPath = KeptData;
}

}  // namespace
