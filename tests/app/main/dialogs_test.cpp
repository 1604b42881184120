// The dialogs the main window opens, reached through its own hooks: the options dialog
// from its menu entry, the title editor from a title and the list export window from a
// list, run modally and closed as a user closes them; the decks' loop sampler windows
// from their buttons and the function buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "DeckTestSupport.h"
#include "MainTestSupport.h"
#include "app/BlankButtons.h"
#include "app/dialogs/DialogTestSupport.h"
#include "cd/CDDBPro.h"
#include "cd/CDDBSel.h"
#include "cd/MMCDDB.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMButton.h"
#include "controls/MMClrBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMEnhWav.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "controls/MMSpin.h"
#include "controls/MMWEdit.h"
#include "dialogs/About.h"
#include "dialogs/BPMCount.h"
#include "dialogs/Cutter.h"
#include "dialogs/EQPreset.h"
#include "dialogs/FileInfo.h"
#include "dialogs/FileOpen.h"
#include "dialogs/Folder.h"
#include "dialogs/Help.h"
#include "dialogs/LoopSampler.h"
#include "dialogs/Options.h"
#include "dialogs/Passwd.h"
#include "dialogs/PrintList.h"
#include "dialogs/PrinterSetup.h"
#include "dialogs/SampleEditor.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "main/MainListsPane.h"
#include "main/MainMonitor.h"
#include "main/MainUnit.h"
#include "remote/Server.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Notify.h"
#include "titles/TitleInfo.h"
#include "titles/users.h"
#include "vcl/CheckLst.h"
#include "vcl/Menus.h"
#include "win/IniFiles.h"
#include "win/RegIniFile.h"
#include "win/Registry.h"

namespace {

using maintest::MainFormFixture;

// The shown form of a class, or none.
template <typename F>
F* DialogsTestShownForm() {
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    if (auto* Form = dynamic_cast<F*>(Screen->Forms(I)); Form && Form->Visible()) return Form;
  return nullptr;
}

class MainDialogs : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (!Form) return;
    dialogtest::UseProgramSkins();
    Form->UserHasRight = [](int32_t) { return true; };
    // The list the program makes at start: the administrator, logged in.
    TUserRecord Admin;
    MakeUserRecord(AdministratorName, "", AdministratorRights, Admin);
    ProgramUsers.AddUser(Admin);
    SavedUsers = Users;
    Users = &ProgramUsers;
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    Users = SavedUsers;
    MainFormFixture::TearDown();
  }
  // Runs Action with Steps played while it waits modally.
  template <typename A>
  void WithScript(std::vector<std::function<void()>> Steps, A Action) {
    Script.Steps = std::move(Steps);
    Script.Next = 0;
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    Action();
    Application->OnIdle = TIdleEvent();
  }
  // Runs Action with Steps played while it waits modally; a step that answers false is
  // tried again at the next idle moment (it waits for a window that is still to come).
  template <typename A>
  void WithWaitingScript(std::vector<std::function<bool()>> Steps, A Action) {
    Waiting.Steps = std::move(Steps);
    Waiting.Next = 0;
    Application->OnIdle = TIdleEvent(&Waiting, &TWaitingScript::Idle);
    Action();
    Application->OnIdle = TIdleEvent();
  }
  struct TWaitingScript {
    std::vector<std::function<bool()>> Steps;
    size_t Next = 0;
    bool Busy = false;
    void Idle(TObject*, bool& Done) {
      // A step's own modal loop comes here again: it waits for the step to return.
      if (!Busy && Next < Steps.size()) {
        Busy = true;
        if (Steps[Next]()) ++Next;
        Busy = false;
      }
      Done = Next >= Steps.size();
      if (!Done) Sleep(1);
    }
  };
  TWaitingScript Waiting;
  vcltest::TScript Script;
  TUsers ProgramUsers;
  TUsers* SavedUsers = nullptr;
};

// A new folder of the test's own.
std::string TemporaryFolder() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "maindialogs-XXXXXX").string();
  return mkdtemp(Pattern.data()) ? Pattern : std::string();
}

// A setting as the settings database holds it; -1 when it holds none.
int32_t StoredInt(const std::string& Section, const std::string& Name) {
  return TRegIniFile(SettingsKey).ReadInteger(Section, Name, -1);
}

// A click on a control of a shown form, as the presentation delivers it; the form's
// modal loop handles it.
void ClickControl(TForm* Form, TWinControl* C) {
  vcltest::QueueChildClick(Form->Handle(), C->Handle(), C->Width() / 2, C->Height() / 2);
}

// The options dialog from its menu entries, as the program opens it: Cancel writes
// nothing; OK writes every setting at once, the window's own state (a slider moved
// before) with the dialog's, without waiting for the program to end. Without the
// options right it does not open.
TEST_F(MainDialogs, OptionsOkWritesEverySettingAtOnceCancelNothing) {
  Get<TMMBitmapSlider>("MasterVolume")->SetPosition(100000);
  Form->Desk->Mixer->FailedDevices.push_back(Form->Desk->Mixer->PlayerEngine1);
  int32_t Shown = 0;
  auto Run = [&](TComponent* Entry, bool Ok) {
    WithScript({[&] {
                  auto* D = DialogsTestShownForm<TOptionForm>();
                  ASSERT_NE(D, nullptr) << "the options dialog is not shown";
                  ++Shown;
                  EXPECT_TRUE(Form->Editors->OptionsDialogOpen);
                  EXPECT_TRUE(Form->Desk->Mixer->FailedDevices.empty()) << "device failures are reported again";
                  D->spinBendSpeed->SetValue(37);
                  ClickControl(D, Ok ? D->btnOK : D->btnCancel);
                },
                [] {}},
               [&] {
                 if (auto* Item = dynamic_cast<TMenuItem*>(Entry))
                   Item->Click();
                 else
                   Form->Menus->menOptionsClick(nullptr);
               });
  };
  Run(nullptr, false);
  EXPECT_EQ(Shown, 1);
  EXPECT_FALSE(Form->Editors->OptionsDialogOpen);
  EXPECT_EQ(StoredInt("General", "PitchSpeed"), -1) << "cancelled: nothing written";
  EXPECT_EQ(StoredInt("General", "MasterVolume"), -1);
  // The pad menu's, the lists' and the trees' entries open it too.
  const struct {
    const char* Item;
    TPopupMenu* Menu;
  } Entries[] = {{"menOptions3", Form->Menus->SamplePopup},
                 {"menOptions2", Form->ListsPane->ListPopup()},
                 {"menOptions4", Form->ListsPane->GroupsPopup()}};
  for (const auto& E : Entries) {
    SCOPED_TRACE(E.Item);
    auto* Item = dynamic_cast<TMenuItem*>(Form->FindComponent(E.Item));
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->Parent(), E.Menu->Items()) << "in its own menu";
    EXPECT_EQ(Item->Caption(), "Options...");
    const int32_t Before = Shown;
    Run(Item, false);
    EXPECT_EQ(Shown, Before + 1);
  }
  Run(nullptr, true);
  EXPECT_EQ(StoredInt("General", "PitchSpeed"), 37) << "written on OK";
  EXPECT_EQ(StoredInt("General", "MasterVolume"), 100000) << "the window's state with it";
  Form->UserHasRight = [](int32_t R) { return R != 0x800; };
  const int32_t Before = Shown;
  Form->Menus->menOptionsClick(nullptr);
  EXPECT_EQ(Shown, Before) << "without the options right no dialog";
}

// "Save Options" writes the window's state as it is now.
TEST_F(MainDialogs, SaveOptionsWritesTheWindowsState) {
  Get<TMMBitmapSlider>("MasterVolume")->SetPosition(123456);
  Get<TMenuItem>("menSaveOptions")->Click();
  EXPECT_EQ(StoredInt("General", "MasterVolume"), 123456);
}

// A port nothing listens on now.
int32_t FreePort() {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  int32_t Port = 0;
  if (bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
      getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
    Port = ntohs(Address.sin_port);
  close(Socket);
  return Port;
}

// What a client connecting to the port on this machine is told within a few seconds;
// empty when nothing listens there.
std::string Greeting(int32_t Port) {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(uint16_t(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string Text;
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0) {
    for (int32_t I = 0; I < 300 && Text.find("Remote command service") == std::string::npos; ++I) {
      vcltest::Pump();
      char Buffer[512];
      const ssize_t N = recv(Socket, Buffer, sizeof Buffer, MSG_DONTWAIT);
      if (N > 0) Text.append(Buffer, size_t(N));
      Sleep(10);
    }
  }
  close(Socket);
  return Text;
}

// The command server follows the Server page at OK, without a restart: enabled, it
// listens on the port typed and greets a client; a new port typed while it runs moves
// it there; disabled again, it is gone.
TEST_F(MainDialogs, OptionsOkStartsMovesAndStopsTheCommandServer) {
  auto Options = [&](bool Enabled, int32_t Port) {
    WithScript({[&] {
                  auto* D = DialogsTestShownForm<TOptionForm>();
                  ASSERT_NE(D, nullptr);
                  D->ckbServerEnabled->SetChecked(Enabled);
                  D->editTelnetPort->SetText(std::to_string(Port));
                  D->editHTTPPort->SetText("0");
                  ClickControl(D, D->btnOK);
                },
                [] {}},
               [&] { Form->Menus->menOptionsClick(nullptr); });
  };
  // Listening comes at the window's next turns.
  auto Listening = [&](int32_t Port) {
    for (int32_t I = 0; I < 300; ++I) {
      if (Form->ServerForm && Form->ServerForm->TelnetServer->BoundPort() == Port) return true;
      vcltest::Pump();
      Sleep(10);
    }
    return false;
  };
  ASSERT_EQ(Form->ServerForm, nullptr);
  const int32_t First = FreePort();
  ASSERT_GT(First, 0);
  Options(true, First);
  ASSERT_TRUE(Listening(First)) << "the telnet server listens";
  EXPECT_NE(Greeting(First).find("Remote command service"), std::string::npos);
  EXPECT_EQ(StoredInt("Server", "ServerEnabled"), 1);
  const int32_t Second = FreePort();
  ASSERT_GT(Second, 0);
  Options(true, Second);
  ASSERT_TRUE(Listening(Second)) << "made again on the new port";
  EXPECT_NE(Greeting(Second).find("Remote command service"), std::string::npos);
  EXPECT_EQ(Greeting(First), "") << "the old port is closed";
  Options(false, Second);
  EXPECT_EQ(Form->ServerForm, nullptr);
  EXPECT_EQ(Greeting(Second), "") << "no longer listening";
}

// What the Preferences and Options pages change acts on the window at OK: the pitch
// range of the three decks and the sampler, the hints, the list headers, the way the
// skin's pictures are kept for drawing. The skin list
// offers the skin in use on any screen at least as wide as its layout.
TEST_F(MainDialogs, OptionsOkActsOnTheWindow) {
  Form->TestScreenWidth = 1920;
  Form->TestScreenHeight = 1080;
  AppSettings.PitchScale = 2;
  AppSettings.ShowToolTips = true;
  Application->SetShowHint(true);
  auto* Columns = Form->ListsPane->Box(liFileList);
  const int32_t Top = Columns->Top();
  // The window in its skin, as the program dresses it at start.
  Form->LoadSkin();
  ASSERT_NE(Form->mainBitmapList, nullptr);
  const int32_t Drawing = Form->mainBitmapList->HandleType() == bmDIB ? 0 : 1;
  std::string Skins;
  WithScript(
      {[&] {
         auto* D = DialogsTestShownForm<TOptionForm>();
         ASSERT_NE(D, nullptr);
         for (int32_t I = 0; I < D->comboSkins->Items()->Count(); ++I)
           Skins += D->comboSkins->Items()->Strings(I) + ";";
         Skins += "shown " + D->comboSkins->Text();
         D->spinPitchRange->SetValue(4);
         dynamic_cast<TCheckBox*>(D->FindComponent("ckbShowToolTips"))->SetChecked(false);
         dynamic_cast<TCheckBox*>(D->FindComponent("ckbShowListColumns"))->SetChecked(!AppSettings.ShowListColumns);
         dynamic_cast<TCheckBox*>(D->FindComponent("ckbHandleType"))->SetChecked(Drawing == 0);
         ClickControl(D, D->btnOK);
       },
       [] {}},
      [&] { Form->Menus->menOptionsClick(nullptr); });
  EXPECT_EQ(Skins, "Rudurerudo;shown Rudurerudo");
  for (int32_t Deck = 0; Deck < DeckCount; ++Deck) {
    EXPECT_EQ(Form->Desk->Decks[Deck]->View().PitchScale, 4) << Deck;
    EXPECT_EQ(Form->Desk->Decks[Deck]->View().PitchSlider->MaxValue(), 160) << "16 %, deck " << Deck;
  }
  EXPECT_EQ(Get<TMMBitmapSlider>("SamplePitch")->MaxValue(), 160);
  EXPECT_FALSE(Application->ShowHint());
  EXPECT_EQ(Columns->Top() - Top, AppSettings.ShowListColumns ? 11 : -11) << "the headers' room";
  EXPECT_EQ(StoredInt("Player1", "PitchScale"), 4);
  EXPECT_EQ(Form->mainBitmapList->HandleType(), Drawing == 0 ? bmDDB : bmDIB) << "the skin's pictures follow";
  EXPECT_EQ(StoredInt("General", "HandleType"), 1 - Drawing);
}

// The exclusive shell chosen: the OK that changed it asks for the restart; a restart turned
// down is not asked again at the next OK, while the close still knows it is due.
TEST_F(MainDialogs, TheRestartIsAskedOnlyAfterTheChangeThatNeedsIt) {
  const auto SavedConfirm = ConfirmMain;
  std::vector<std::string> Asked;
  ConfirmMain = [&](const std::string& Text) {
    Asked.push_back(Text);
    return false;
  };
  auto RunOptions = [&](bool Exclusive) {
    WithScript({[&] {
                  auto* D = DialogsTestShownForm<TOptionForm>();
                  ASSERT_NE(D, nullptr);
                  D->ckbStartExklusive->SetChecked(Exclusive);
                  ClickControl(D, D->btnOK);
                },
                [] {}},
               [&] { Form->Menus->menOptionsClick(nullptr); });
  };
  RunOptions(true);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Some changes require a reboot, do you wish to continue ?");
  RunOptions(true);
  EXPECT_EQ(Asked.size(), 1u) << "asked again after an OK that changed nothing";
  EXPECT_TRUE(Form->RebootRequired);
  RunOptions(false);
  EXPECT_EQ(Asked.size(), 2u) << "the shell given back needs the restart too";
  ConfirmMain = SavedConfirm;
}

// "New user" on the Users page asks in the program's input box; the name typed there is
// a user of the program after OK, with the rights a new user starts with.
TEST_F(MainDialogs, NewUserIsAskedInTheInputBox) {
  ASSERT_EQ(Users->CurrentIndex(), 0) << "the administrator sees the Users page";
  std::string Asked;
  WithScript({[&] {
                auto* D = DialogsTestShownForm<TOptionForm>();
                ASSERT_NE(D, nullptr);
                D->OptionSheet->SetActivePage(D->UserOptionsPage);
                ClickControl(D, D->btnNewUser);
              },
              [&] {
                TCustomForm* Box = Screen->ActiveForm();
                ASSERT_NE(Box, nullptr);
                ASSERT_EQ(DialogsTestShownForm<TOptionForm>() == Box, false) << "no input box over the dialog";
                Asked = Box->Caption();
                auto* Edit = dynamic_cast<TEdit*>(Box->FindComponent("Edit"));
                ASSERT_NE(Edit, nullptr);
                Edit->SetText("Night Shift");
                vcltest::QueueKeyStroke(Box->Handle(), VK_RETURN);
              },
              [&] {
                auto* D = DialogsTestShownForm<TOptionForm>();
                ASSERT_NE(D, nullptr);
                EXPECT_EQ(D->comboUsers->Text(), "Night Shift") << "the new user is chosen";
                ClickControl(D, D->btnOK);
              },
              [] {}},
             [&] { Form->Menus->menOptionsClick(nullptr); });
  EXPECT_EQ(Asked, "New User");
  const int32_t I = Users->IndexOfUser("Night Shift");
  ASSERT_GE(I, 0) << "not a user after OK";
  EXPECT_EQ(Users->GetUser(I).Rights, NewUserRights);
}

// A new data folder chosen on the File storage page: this workstation leaves the old
// folder's coordination and joins the new one's, and the archive found there, once the
// user agrees, is what the window's trees show.
TEST_F(MainDialogs, ANewDataFolderIsJoinedAndItsArchiveRead) {
  const std::string SavedData = DataPath, SavedRipper = RipperPath, SavedMP3 = MP3Path, SavedRecord = RecordPath,
                    SavedCues = CuePath, SavedLists = PlayListPath, SavedSelected = SelectedPath;
  const auto SavedConfirm = ConfirmMain;
  ConfirmMain = [](const std::string& Text) { return ConfirmDlg(Text); };
  const std::filesystem::path Root = TemporaryFolder();
  const std::string Old = (Root / "old/").string(), New = (Root / "new/").string();
  std::filesystem::create_directories(Old);
  std::filesystem::create_directories(New);
  SetDataFolders(Old);
  Form->ListsPane->ReadArchive();
  ASSERT_TRUE(NotifyInit()) << "this workstation shares the old folder";
  {
    TArchive Archive;
    Archive.FindOrAddGroup("IMPORTED");
    ASSERT_TRUE(Archive.SaveArchive(New, false));
  }
  auto Groups = [&] {
    std::string Names;
    TOutlineModel& Tree = Form->ListsPane->Archive().GroupTree();
    for (int32_t I = 1; I <= Tree.ItemCount(); ++I) Names += Tree.Items(I)->Text() + ";";
    return Names;
  };
  ASSERT_EQ(Groups().find("IMPORTED"), std::string::npos);
  std::string Asked;
  WithScript({[&] {
                auto* D = DialogsTestShownForm<TOptionForm>();
                ASSERT_NE(D, nullptr);
                ASSERT_TRUE(D->FileOptionsPage->TabVisible());
                D->OptionSheet->SetActivePage(D->FileOptionsPage);
                D->editFolder[0]->SetText(New);
                ClickControl(D, D->btnOK);
              },
              [&] {
                auto* Q = DialogsTestShownForm<TBMPDialog>();
                ASSERT_NE(Q, nullptr) << "no question";
                Asked = Q->Label1->Caption() + Q->Label2->Caption();
                dialogtest::ClickOn(Q, Q->btnMain);
              },
              [] {}},
             [&] { Form->Menus->menOptionsClick(nullptr); });
  EXPECT_EQ(DataPath, New);
  EXPECT_NE(Asked.find("File archive already exists in this folder, import ?"), std::string::npos) << Asked;
  EXPECT_NE(Groups().find("IMPORTED"), std::string::npos) << Groups();
  char Name[256] = {};
  DWORD Size = sizeof Name;
  ASSERT_TRUE(GetComputerName(Name, &Size));
  auto Listed = [&](const std::string& Folder) {
    TIniFile Ini(Folder + "notify.dat");
    return Ini.ReadString("Server", Name, "");
  };
  EXPECT_EQ(Listed(Old), "") << "the old folder still lists this workstation";
  EXPECT_NE(Listed(New), "") << "the new folder does not list this workstation";
  NotifyDone(true);
  ConfirmMain = SavedConfirm;
  DataPath = SavedData;
  RipperPath = SavedRipper;
  MP3Path = SavedMP3;
  RecordPath = SavedRecord;
  CuePath = SavedCues;
  PlayListPath = SavedLists;
  SelectedPath = SavedSelected;
  std::filesystem::remove_all(Root);
}

// "Get List" on the CDDA-Copy page asks the program's CD database client's server for its
// sites (a fake server on loopback here); the site chosen fills the fields, and OK gives
// it to the client and the settings database.
TEST_F(MainDialogs, GetListFetchesTheSitesThroughTheProgramsClient) {
  const std::string Folder = TemporaryFolder();
  std::filesystem::create_directories(Folder);
  {
    std::ofstream Table(Folder + "/table.json");
    Table << R"({"mode": "normal", "query": "", "read": {}, "sites": )"
          << R"("210 Ok, site information follows (until terminating `.')\r\n)"
          << R"(us.example.invalid cddbp 8880 - N037.21 W121.55 US server\r\n)"
          << R"(eu.example.invalid cddbp 888 - N050.00 E010.00 EU server\r\n.\r\n"})";
  }
  const std::string PortFile = Folder + "/port";
  const pid_t Server = fork();
  if (Server == 0) {
    const std::string Script = std::string(MM_CD_TEST_SOURCE) + "/cddb_server.py";
    execl("/usr/bin/python3", "python3", Script.c_str(), PortFile.c_str(), (Folder + "/table.json").c_str(), nullptr);
    _exit(127);
  }
  for (int32_t I = 0; I < 500 && !std::filesystem::exists(PortFile); ++I) Sleep(10);
  std::string Port;
  std::ifstream(PortFile) >> Port;
  ASSERT_FALSE(Port.empty()) << "the server did not start";
  std::vector<std::string> Offered;
  std::string Shown;
  WithWaitingScript({[&] {
                       auto* D = DialogsTestShownForm<TOptionForm>();
                       if (!D) return false;
                       D->OptionSheet->SetActivePage(D->CDAOptionsPage);
                       EXPECT_TRUE(D->btnGetSites->Enabled()) << "no CD database client";
                       D->editEmail->SetText("dj@club.example");
                       D->editServer->SetText("127.0.0.1");
                       D->editPort->SetText(Port);
                       ClickControl(D, D->btnGetSites);
                       return true;
                     },
                     [&] {
                       auto* Sites = DialogsTestShownForm<TCDDBSelectDlg>();
                       if (!Sites) return false;
                       for (int32_t I = 0; I < Sites->ListBox->Items()->Count(); ++I)
                         Offered.push_back(Sites->ListBox->Items()->Strings(I));
                       vcltest::QueueChildClick(Sites->Handle(), Sites->ListBox->Handle(), 20,
                                                Sites->ListBox->ItemHeight() + Sites->ListBox->ItemHeight() / 2);
                       return true;
                     },
                     [&] {
                       if (DialogsTestShownForm<TCDDBSelectDlg>()) return false;
                       auto* D = DialogsTestShownForm<TOptionForm>();
                       if (!D) return false;
                       Shown = D->editServer->Text() + ":" + D->editPort->Text() + " " + D->editLocation->Text();
                       ClickControl(D, D->btnOK);
                       return true;
                     }},
                    [&] { Form->Menus->menOptionsClick(nullptr); });
  kill(Server, SIGTERM);
  waitpid(Server, nullptr, 0);
  std::filesystem::remove_all(Folder);
  EXPECT_EQ(Offered, (std::vector<std::string>{"us.example.invalid\tUS server", "eu.example.invalid\tEU server"}));
  EXPECT_EQ(Shown, "eu.example.invalid:888 EU server");
  ASSERT_NE(CDDBClient(), nullptr);
  EXPECT_EQ(CDDBClient()->Server(), "eu.example.invalid");
  EXPECT_EQ(CDDBClient()->Port(), 888);
  EXPECT_EQ(TRegIniFile(SettingsKey).ReadString("Ripper", "CDDBServer", ""), "eu.example.invalid");
}

// The cutter as the program opens it answers F1 with its help screen; Esc closes it.
TEST_F(MainDialogs, F1InTheCutterShowsItsHelp) {
  const std::string Folder = TemporaryFolder();
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.FileName = Folder + "/t.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Info.FileName + " synth 2 sine 440 2>/dev/null").c_str()), 0);
  // The first-run text (which names F1) is not in the way here.
  AppSettings.CutterFirstRun = false;
  std::string Seen = "no help";
  WithWaitingScript({[&] {
                       auto* C = DialogsTestShownForm<TCutterForm>();
                       if (!C) return false;
                       vcltest::QueueKeyStroke(C->Handle(), VK_F1);
                       return true;
                     },
                     [&] {
                       auto* H = DialogsTestShownForm<THelpForm>();
                       if (!H) return false;
                       Seen = "help";
                       H->SetModalResult(mrCancel);
                       return true;
                     },
                     [&] {
                       auto* C = DialogsTestShownForm<TCutterForm>();
                       if (DialogsTestShownForm<THelpForm>() || !C) return false;
                       vcltest::QueueKeyStroke(C->Handle(), VK_ESCAPE);
                       return true;
                     }},
                    [&] { EXPECT_FALSE(Form->Editors->OpenInCutter(Info)) << "Esc cancels"; });
  EXPECT_EQ(Seen, "help");
  std::filesystem::remove_all(Folder);
}

// The cutter opens at the foot of the main window, centred on it; the next edit of the
// same file shows the part of it and the view's kind that the last one ended with.
TEST_F(MainDialogs, TheCutterOpensWhereTheLastEditOfItsFileLeftOff) {
  const std::string Folder = TemporaryFolder();
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.FileName = Folder + "/t.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Info.FileName + " synth 4 sine 440 2>/dev/null").c_str()), 0);
  AppSettings.CutterFirstRun = false;
  Form->SetBounds(100, 50, 800, 600);
  int32_t Shown[2] = {-1, -1};
  bool Peaks = false;
  WithWaitingScript({[&] {
                       auto* C = DialogsTestShownForm<TCutterForm>();
                       if (!C) return false;
                       EXPECT_EQ(C->Left(), 100 + (800 - C->Width()) / 2);
                       EXPECT_EQ(C->Top(), 50 + 600 - C->Height());
                       EXPECT_EQ(C->CutterView->Kind(), ekLines);
                       TMMBitmapButton* Kind2 = C->btnCutterKind2;
                       vcltest::QueueChildClick(C->Handle(), Kind2->Parent()->Handle(),
                                                Kind2->Left() + Kind2->Width() / 2, Kind2->Top() + Kind2->Height() / 2);
                       return true;
                     },
                     [&] {
                       auto* C = DialogsTestShownForm<TCutterForm>();
                       if (!C || C->CutterView->Kind() != ekSpikes) return false;
                       // A zoom drawn on the detail view.
                       const int32_t N = C->EditWave->GetDataSize();
                       C->ViewZoomEnd(C->CutterView, N / 4, N / 2);
                       Shown[0] = C->CutterView->DispMinX();
                       Shown[1] = C->CutterView->DispMaxX();
                       vcltest::QueueKeyStroke(C->Handle(), VK_ESCAPE);
                       return true;
                     }},
                    [&] { Form->Editors->OpenInCutter(Info); });
  ASSERT_GT(Shown[1], Shown[0]);
  int32_t Again[2] = {-1, -1};
  WithWaitingScript({[&] {
                      auto* C = DialogsTestShownForm<TCutterForm>();
                      if (!C) return false;
                      Peaks = C->CutterView->Kind() == ekSpikes && C->FullView->Kind() == ekSpikes;
                      Again[0] = C->CutterView->DispMinX();
                      Again[1] = C->CutterView->DispMaxX();
                      vcltest::QueueKeyStroke(C->Handle(), VK_ESCAPE);
                      return true;
                    }},
                    [&] { Form->Editors->OpenInCutter(Info); });
  EXPECT_TRUE(Peaks) << "the views' kind is kept";
  EXPECT_EQ(Again[0], Shown[0]);
  EXPECT_EQ(Again[1], Shown[1]);
  std::filesystem::remove_all(Folder);
}

// The close button asks with the skinned question; only Yes (or Return) closes.
TEST_F(MainDialogs, TheCloseButtonAsksFirst) {
  using dialogtest::ClickOn;
  using dialogtest::Key;
  const auto SavedConfirm = ConfirmMain;
  ConfirmMain = [](const std::string& Text) { return ConfirmDlg(Text); };
  int32_t Closes = 0;
  Form->CloseWindow = [&] { ++Closes; };
  Form->Slow->StartupDone = true;
  const struct {
    const char* Name;
    std::function<void(TBMPDialog*)> Answer;
    int32_t Closes;
  } Cases[] = {{"No", [](TBMPDialog* D) { ClickOn(D, D->btnAbort); }, 0},
               {"Esc", [](TBMPDialog* D) { Key(D->Handle(), VK_ESCAPE); }, 0},
               {"Yes", [](TBMPDialog* D) { ClickOn(D, D->btnMain); }, 1},
               {"Return", [](TBMPDialog* D) { Key(D->Handle(), VK_RETURN); }, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Closes = 0;
    std::string Asked;
    WithScript({[&] {
                 TBMPDialog* D = dialogtest::OpenDialog();
                 ASSERT_NE(D, nullptr) << "no question";
                 Asked = D->Label2->Caption();
                 C.Answer(D);
               }},
               [&] { Form->btnCloseClick(Form->FindComponent("btnClose")); });
    EXPECT_EQ(Asked, "This will close Korvana, do you wish to continue ?");
    EXPECT_EQ(Closes, C.Closes);
    EXPECT_EQ(dialogtest::OpenDialog(), nullptr);
  }
  ConfirmMain = SavedConfirm;
}

// The recorder's save dialog is the program's skinned one: it opens in the record folder
// with the proposed name, gives back the path typed, and nothing on Cancel (the take is
// then deleted by the recorder, never before).
TEST_F(MainDialogs, TheRecordersSaveDialogGivesThePathTyped) {
  ASSERT_TRUE(Form->Desk->Recorder->RunRecordSaveDialog);
  const std::string Folder = ::testing::TempDir() + "main_dialogs_save";
  std::filesystem::create_directories(Folder);
  std::filesystem::remove(Folder + "/take1.wav");
  for (const bool Ok : {true, false}) {
    std::string Proposed, Shown;
    WithScript({[&] {
                 auto* W = DialogsTestShownForm<TMMPTFrmOpenDlg>();
                 ASSERT_NE(W, nullptr) << "the save dialog is not shown";
                 Proposed = W->FileNameEdit->Text();
                 Shown = W->Folder();
                 W->FileNameEdit->SetText("take1.wav");
                 if (Ok)
                   W->btnOKClick(nullptr);
                 else
                   W->btnCancelClick(nullptr);
               }},
               [&] {
                 std::string Name = "Record.wav";
                 const bool Saved =
                     Form->Desk->Recorder->RunRecordSaveDialog(Folder, Name, "Wave Files (*.wav)|*.wav", "wav");
                 EXPECT_EQ(Saved, Ok);
                 if (Ok) {
                   EXPECT_EQ(Name, IncludeTrailingPathDelimiter(Folder) + "take1.wav");
                 }
               });
    EXPECT_EQ(Proposed, "Record.wav");
    EXPECT_EQ(IncludeTrailingPathDelimiter(Shown), IncludeTrailingPathDelimiter(Folder));
  }
}

// The equaliser's "Preset..." entry opens the preset window on the panel: a preset chosen
// there sets the edited equaliser's bands, their sliders and its deck's pre-amplifier;
// Cancel after a preview puts them back.
TEST_F(MainDialogs, ThePresetWindowSetsTheEditedEqualiser) {
  TEQPresetRecord Rock;
  Rock.Name = "Rock";
  Rock.PreAmpOn = 1;
  Rock.PreAmpStep = 255;  // +3 dB
  Rock.Gains[9] = 60;
  Form->Desk->EQ->EQPresets->Clear();
  Form->Desk->EQ->EQPresets->Store(Rock);
  Form->Desk->EQ->SelectEQPlayer(1);
  Form->Desk->EQ->btnEQOnClick(Form->FindComponent("btnEQOn"));
  auto* Band10 = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("EQSlider10"));
  for (const bool Ok : {false, true}) {
    bool Seen = false;
    WithScript({[&] {
                 auto* W = DialogsTestShownForm<TEQPresetForm>();
                 ASSERT_NE(W, nullptr) << "the preset window is not shown";
                 Seen = true;
                 W->PresetList->SetItemIndex(0);
                 W->PresetListClick(nullptr);
                 EXPECT_EQ(Band10->Position(), 60) << "the preview";
                 if (Ok)
                   W->btnOKClick(nullptr);
                 else
                   W->btnCloseClick(nullptr);
               }},
               [&] { Form->Desk->EQ->menEQPresetClick(Form->FindComponent("menEQLoadPreset")); });
    EXPECT_TRUE(Seen);
    EXPECT_EQ(Band10->Position(), Ok ? 60 : 0) << Ok;
    EXPECT_FLOAT_EQ(Form->Desk->EQ->EQs[1]->Filters()->GetFilter(9)->Gain(), Ok ? 6.0f : 0.0f) << Ok;
    EXPECT_EQ(Form->Desk->EQ->EQPreAmpOn[1], Ok ? 1 : 0) << Ok;
    EXPECT_EQ(Form->Desk->Decks[1]->Channel()->PreAmp(), Ok ? 23143 : 16384) << Ok;
  }
}

// "Edit Samples" opens the sample editor over the window's pads, modally, and frees it
// when it closes; the sample banks work on the same pads.
TEST_F(MainDialogs, EditSamplesOpensTheSampleEditorOnThePads) {
  EXPECT_EQ(SampleBank, static_cast<TSampleBank*>(Form->Editors->SampleBankFile.get()));
  bool Seen = false;
  WithScript({[&] {
               auto* E = DialogsTestShownForm<TSampleEditor>();
               ASSERT_NE(E, nullptr) << "the sample editor is not shown";
               Seen = true;
               EXPECT_TRUE(Form->Desk->Pads->EditorOpen());
               E->btnCloseClick(nullptr);
             }},
             [&] { Form->Desk->Pads->EditorClick(Form->FindComponent("btnSampleLoad")); });
  EXPECT_TRUE(Seen);
  EXPECT_FALSE(Form->Desk->Pads->EditorOpen());
  EXPECT_FALSE(Form->Editors->LoadDefaultSampleBank()) << "no default bank in this data folder";
}

// The options dialog's button rows choose what the decks' A, B and C buttons do; their
// hints follow at once. Cancel leaves them.
TEST_F(MainDialogs, OptionsChooseTheFunctionButtonsAndTheirHints) {
  auto hint = [&](const char* Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name))->Hint(); };
  for (int32_t& F : Form->Desk->FunctionButtons->ButtonFunction) F = 0;
  Form->Services->Controler(1).TempoMode = 1;
  Form->UpdatePitchRangeCaptions();
  EXPECT_EQ(hint("btn_B1"), "Pitch Range +/- 16%");
  EXPECT_EQ(hint("btn_B2"), "Tempo Range +/- 8%");
  for (TModalResult Close : {mrCancel, mrOk}) {
    WithScript({[&] {
                 auto* D = DialogsTestShownForm<TOptionForm>();
                 ASSERT_NE(D, nullptr) << "the options dialog is not shown";
                 EXPECT_EQ(D->comboButton[0]->Text(), "Pitch Range");
                 D->comboButton[1]->SetItemIndex(2);
                 D->comboButton[2]->SetItemIndex(1);
                 D->SetModalResult(Close);
               }},
               [&] { Form->Menus->menOptionsClick(nullptr); });
    if (Close == mrCancel) {
      EXPECT_EQ(Form->Desk->FunctionButtons->ButtonFunction[1] + Form->Desk->FunctionButtons->ButtonFunction[2], 0)
          << "cancelled";
    }
  }
  EXPECT_EQ(std::vector<int32_t>(std::begin(Form->Desk->FunctionButtons->ButtonFunction),
                                 std::end(Form->Desk->FunctionButtons->ButtonFunction)),
            (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(hint("btn_A2"), "Tempo Range +/- 4%");
  EXPECT_EQ(hint("btn_B1"), "Loop Sampler Stop");
  EXPECT_EQ(hint("btn_C2"), "Monitor Player C");
}

TEST_F(MainDialogs, TitleEditorGivesBackWhatWasConfirmed) {
  struct TCase {
    TModalResult Close;
    bool Changed;
    const char* Title;
  } Cases[] = {{mrOk, true, "New Title"}, {mrCancel, false, "Old Title"}};
  for (const TCase& C : Cases) {
    TAudioFileInfo Info;
    Info.FileName = "/tmp/none.wav";
    Info.Title = "Old Title";
    Info.Artist = "Someone";
    bool Changed = true;
    WithScript({[&] {
                 auto* E = DialogsTestShownForm<TFileInfoEditor>();
                 ASSERT_NE(E, nullptr) << "the title editor is not shown";
                 EXPECT_TRUE(Form->Editors->FileInfoEditorOpen);
                 EXPECT_EQ(E->editTitle->Text(), "Old Title");
                 E->editTitle->SetText("New Title");
                 if (C.Close == mrOk)
                   E->btnOKClick(nullptr);
                 else
                   E->btnCancelClick(nullptr);
               }},
               [&] { Changed = Form->Editors->EditFileInfo(Info, true, true); });
    EXPECT_EQ(Changed, C.Changed) << C.Title;
    EXPECT_EQ(Info.Title, C.Title);
    EXPECT_EQ(Info.Artist, "Someone");
    EXPECT_FALSE(Form->Editors->FileInfoEditorOpen);
  }
}

// The list export window from a list, as the program shows it: the lines in the table;
// a column ticked in the column chooser's drop-down shows in the table and is kept in the
// settings when the window closes; the preview's page, zoom and fit buttons act on click
// and their read-outs follow; the margin colour chosen in the set-up panel's colour
// button is kept; the closed window is freed.
TEST_F(MainDialogs, ListExportShowsTheLinesChoosesColumnsAndPagesByItsButtons) {
  const std::string Folder = (std::filesystem::temp_directory_path() / "dialogs-export").string();
  std::filesystem::create_directories(Folder);
  TRegistry R;
  R.SetRootKey(HKEY_CURRENT_USER);
  R.DeleteKey(SettingsKey + "\\Printer");
  ASSERT_TRUE(R.OpenKey("Software\\Drennic\\Printing", true));
  R.WriteString("PdfFolder", Folder);
  R.CloseKey();
  ASSERT_TRUE(Form->Editors->DefaultPrinterExists());
  TStringList Lines;
  for (int32_t N = 0; N < 150; ++N) {
    TAudioFileInfo I;
    const std::string Title = N == 0 ? "FIRST" : N == 1 ? "SECOND" : "T" + std::to_string(N);
    I.FileName = "/music/" + Title + ".mp3";
    I.Artist = "SOMEONE";
    I.Title = Title;
    I.Year = "1999";
    Lines.Add(FileInfoToListLine(I));
  }
  TPrinterForm* P = nullptr;
  auto Click = [&](TWinControl* C) { ClickControl(P, C); };
  int32_t Pages = 0, FitPage = 0;
  // A preview button and what its click shows: the page read-out, or the zoom's.
  struct TPress {
    TButton* TPrinterForm::*Button;
    int32_t Page;  // 0: the last page; -1: the page stays
    int32_t Zoom;  // -1: as the fit gives it
  };
  const TPress Presses[] = {{&TPrinterForm::btnLastPage, 0, 90},   {&TPrinterForm::btnPrevPage, -2, 90},
                            {&TPrinterForm::btnFirstPage, 1, 90},  {&TPrinterForm::btnNextpage, 2, 90},
                            {&TPrinterForm::btnZoomIn, -1, 100},   {&TPrinterForm::btnZoomOut, -1, 90},
                            {&TPrinterForm::btnFitToPage, -1, -1}, {&TPrinterForm::btnFitToWidth, -1, -1}};
  std::vector<std::function<void()>> Steps = {
      [&] {
        P = DialogsTestShownForm<TPrinterForm>();
        ASSERT_NE(P, nullptr) << "the list export window is not shown";
        EXPECT_EQ(P->Caption(), "Print & Export") << "text 6801 over the window's own caption";
        ASSERT_EQ(P->Grid->RowCount(), 151);
        EXPECT_EQ(P->Grid->Cells(P->GridColumnOf(2), 1), "FIRST");
        EXPECT_EQ(P->Grid->Cells(P->GridColumnOf(2), 2), "SECOND");
        EXPECT_EQ(P->comboColumns->Text(), "Number,Artist,Title,Album,Time");
        EXPECT_TRUE(P->Grid->IsHiddenColumn(P->GridColumnOf(6))) << "Year is not shown at first";
        EXPECT_FALSE(P->PreviewPanel->Visible()) << "the preview's buttons wait for the preview";
        TSpeedButton* Arrow = P->comboColumns->FButton;
        vcltest::QueueChildClick(P->Handle(), P->comboColumns->Handle(), Arrow->Left() + Arrow->Width() / 2,
                                 Arrow->Top() + Arrow->Height() / 2);
      },
      [&] {
        ASSERT_TRUE(P->comboColumns->DroppedDown());
        TCheckListBox* List = P->comboColumns->FListBox;
        ASSERT_EQ(List->Items()->Strings(6), "Year");
        const TRect Item = List->ItemRect(6);
        vcltest::QueueChildClick(P->comboColumns->FDropDownForm->Handle(), List->Handle(), Item.left + 5,
                                 (Item.top + Item.bottom) / 2);
      },
      [&] {
        EXPECT_EQ(P->comboColumns->Text(), "Number,Artist,Title,Album,Time,Year");
        const int32_t Year = P->GridColumnOf(6);
        EXPECT_FALSE(P->Grid->IsHiddenColumn(Year)) << "ticked, Year shows";
        EXPECT_EQ(P->Grid->Cells(Year, 1), "1999");
        P->comboColumns->CloseUp();
        Click(P->btnPreview);
      },
      [&] {
        ASSERT_TRUE(P->PreviewShown());
        ASSERT_TRUE(P->PreviewPanel->Visible());
        Pages = P->Preview->NumPages();
        ASSERT_GE(Pages, 3);
      }};
  for (const TPress& Press : Presses) {
    Steps.push_back([&] { Click(P->*Press.Button); });
    Steps.push_back([&] {
      SCOPED_TRACE((P->*Press.Button)->Name() + " " + (P->*Press.Button)->Hint());
      const int32_t Page = Press.Page == 0 ? Pages : Press.Page == -2 ? Pages - 1 : Press.Page;
      if (Press.Page != -1) {
        EXPECT_EQ(P->Preview->CurrentPage(), Page);
        EXPECT_EQ(P->lblPage->Caption(), "Page " + std::to_string(Page) + " of " + std::to_string(Pages));
      }
      if (Press.Zoom >= 0) {
        EXPECT_EQ(P->Preview->Zoom(), Press.Zoom);
      }
      if (Press.Page == -1) {
        EXPECT_EQ(P->lblZoom->Caption(), "Zoom " + std::to_string(P->Preview->Zoom()) + " %");
      }
      if (Press.Button == &TPrinterForm::btnFitToPage) FitPage = P->Preview->Zoom();
      if (Press.Button == &TPrinterForm::btnFitToWidth) {
        EXPECT_GT(P->Preview->Zoom(), FitPage) << "a page is taller than wide";
      }
    });
  }
  // The margin lines' colour from the set-up panel's colour button: red, the first cell of
  // the second row.
  Steps.push_back([&] { Click(P->btnSetup); });
  Steps.push_back([&] {
    ASSERT_NE(P->SetupPanel, nullptr);
    P->SetupPanel->PageControl->SetActivePage(P->SetupPanel->sheetLayout);
    ClickControl(P->SetupPanel, P->SetupPanel->btnMarginColor);
  });
  Steps.push_back([&] {
    TMMColorPopUp* Colours = P->SetupPanel->btnMarginColor->PopUp();
    ASSERT_TRUE(Colours && Colours->Open());
    const int32_t Cell = TMMColorPopUp::CellSize;
    vcltest::QueueChildClick(Colours->Handle(), Colours->Handle(), Cell / 2, Cell + Cell / 2);
  });
  Steps.push_back([&] {
    EXPECT_EQ(P->SetupPanel->btnMarginColor->Value(), clRed);
    EXPECT_EQ(P->Preview->Margins().PenColor, clRed);
    Click(P->btnClose);
  });
  WithScript(Steps, [&] { Form->Editors->ShowPrinterForm(&Lines); });
  EXPECT_EQ(Script.Next, Steps.size());
  vcltest::Pump();
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    EXPECT_EQ(dynamic_cast<TPrinterForm*>(Screen->Forms(I)), nullptr) << "the closed window was not freed";
  // The column kept as shown: the key of its place holds Year's text number, visible.
  bool YearShown = false;
  for (int32_t N = 0; N < PrintColumnCount; ++N) {
    TRegIniFile Col(SettingsKey + "\\Printer\\Columns");
    if (Col.ReadInteger("Col" + std::to_string(N), "ID", -1) == 54)
      YearShown = Col.ReadBool("Col" + std::to_string(N), "Visible", false);
  }
  EXPECT_TRUE(YearShown);
  EXPECT_EQ(TRegIniFile(SettingsKey + "\\Printer\\Preview").ReadInteger("Margins", "Color", -1), int32_t(clRed));
  R.DeleteKey(SettingsKey + "\\Printer");
  std::filesystem::remove_all(Folder);
}

// A skin chosen in the options dialog reaches an open about box at once: its colours
// and pictures come from the new skin.
TEST_F(MainDialogs, AnOpenAboutBoxFollowsTheSkinChosen) {
  namespace fs = std::filesystem;
  const std::string Folder = TemporaryFolder();
  const fs::path Skins = fs::path(Folder) / "SKINS";
  fs::copy(SkinPath, Skins, fs::copy_options::recursive);
  fs::copy(Skins / DefaultSkinName, Skins / "Nightfall", fs::copy_options::recursive);
  {
    std::ifstream In(Skins / "Nightfall" / "Colors.cfg");
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const size_t At = Text.find("BackColor=");
    ASSERT_NE(At, std::string::npos);
    Text.replace(At, Text.find('\n', At) - At, "BackColor=10,20,30");
    std::ofstream(Skins / "Nightfall" / "Colors.cfg") << Text;
  }
  const std::string SavedPath = SkinPath;
  SkinPath = Skins.string() + "/";
  Form->Editors->ShowAboutBox();
  ASSERT_NE(AboutDialog, nullptr);
  EXPECT_EQ(AboutDialog->Color(), TColor(RGB(41, 41, 66)));
  WithScript({[&] {
                auto* D = DialogsTestShownForm<TOptionForm>();
                ASSERT_NE(D, nullptr);
                const int32_t Index = D->comboSkins->Items()->IndexOf("Nightfall");
                ASSERT_GE(Index, 0) << "the second skin is offered";
                D->comboSkins->SetItemIndex(Index);
                D->comboSkinsClick(D->comboSkins);
                ClickControl(D, D->btnOK);
              },
              [] {}},
             [&] { Form->Menus->menOptionsClick(nullptr); });
  ASSERT_NE(AboutDialog, nullptr);
  EXPECT_EQ(AboutDialog->Color(), TColor(RGB(10, 20, 30))) << "the about box wears the new skin";
  AboutDialog->Close();
  vcltest::Pump();
  SkinPath = SavedPath;
  AppSettings.SelectedSkin = DefaultSkinName;
  LoadSkinScheme(DefaultSkinName, false);
  fs::remove_all(Folder);
}

// A setting that acts only when a device opens (here the preload) re-opens the engines at
// OK: the decks' titles are ejected and loaded again on the re-opened engines and play;
// the window's timers run again.
class MainOptionsEngines : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    dialogtest::UseProgramSkins();
    Form->UserHasRight = [](int32_t) { return true; };
  }
};

TEST_F(MainOptionsEngines, OkReopensTheEnginesAndTheDecksTitlesPlayAgain) {
  const std::string A = Title("a.wav", 3), B = Title("b.wav", 3, 880);
  SetList(Form->DeckListNumber(0), {Line(A)});
  SetList(Form->DeckListNumber(1), {Line(B)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  AppSettings.PreloadSize = 500;
  vcltest::TScript Steps;
  Steps.Steps = {[&] {
                   TOptionForm* D = nullptr;
                   for (int32_t I = 0; I < Screen->FormCount() && !D; ++I)
                     if (auto* O = dynamic_cast<TOptionForm*>(Screen->Forms(I)); O && O->Visible()) D = O;
                   ASSERT_NE(D, nullptr);
                   D->OptionSheet->SetActivePage(D->AudioOptionsPage);
                   D->comboPreloadSize->SetItemIndex(2);
                   D->SetModalResult(mrOk);
                 },
                 [] {}};
  // Deck 1 plays: the re-opening stops it (its title is ejected and loaded again).
  Form->Desk->Decks[0]->TogglePlay();
  Run(100);
  ASSERT_TRUE(Plays(0));
  Application->OnIdle = TIdleEvent(&Steps, &vcltest::TScript::Idle);
  Form->Menus->menOptionsClick(nullptr);
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(TRegIniFile(SettingsKey).ReadInteger("General", "PreloadSize", -1), 2000);
  EXPECT_FALSE(Plays(0)) << "the engines were not re-opened";
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->SamplerEngine})
    EXPECT_TRUE(E->GetOpened()) << E->Name();
  ASSERT_FALSE(Form->Desk->Decks[0]->Empty());
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->FileName(), A);
  ASSERT_FALSE(Form->Desk->Decks[1]->Empty());
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->FileName(), B);
  EXPECT_TRUE(Form->Slow->Timer()->Enabled());
  EXPECT_TRUE(Form->Desk->Feed->StatusTimer->Enabled());
  Form->Desk->Decks[0]->TogglePlay();
  Run(300);
  EXPECT_TRUE(Plays(0)) << "the re-loaded title does not play";
}

// Another interface chosen closes the engines: the window's slow timer holds meanwhile, so
// that it loads nothing into the closed decks, and runs again once the dialog reopens them.
TEST_F(MainOptionsEngines, AnotherInterfaceHoldsTheSlowTimerUntilTheEnginesReopen) {
  Form->Slow->Timer()->SetEnabled(true);
  bool HeldMeanwhile = false;
  int32_t Interfaces = 0;
  vcltest::TScript Steps;
  Steps.Steps = {[&] {
                   TOptionForm* D = nullptr;
                   for (int32_t I = 0; I < Screen->FormCount() && !D; ++I)
                     if (auto* O = dynamic_cast<TOptionForm*>(Screen->Forms(I)); O && O->Visible()) D = O;
                   ASSERT_NE(D, nullptr);
                   D->OptionSheet->SetActivePage(D->AudioOptionsPage);
                   Interfaces = D->comboDriver->Items()->Count();
                   D->comboDriver->SetItemIndex(D->comboDriver->ItemIndex() == 0 ? 1 : 0);
                   D->comboDriverClick(D->comboDriver);
                   HeldMeanwhile = !Form->Slow->Timer()->Enabled();
                   D->SetModalResult(mrCancel);
                 },
                 [] {}};
  Application->OnIdle = TIdleEvent(&Steps, &vcltest::TScript::Idle);
  Form->Menus->menOptionsClick(nullptr);
  Application->OnIdle = TIdleEvent();
  ASSERT_GE(Interfaces, 2) << "the wave interface's driver is not there";
  EXPECT_TRUE(HeldMeanwhile) << "the slow timer ran on while the engines were closed";
  EXPECT_TRUE(Form->Slow->Timer()->Enabled());
  EXPECT_TRUE(Form->Desk->Mixer->PlayerEngine1->GetOpened());
}

// Each deck has one loop sampler window: its button makes it at the first press and shows
// it, a function button's press reaches it whether shown or not, and the window's close
// frees them.
class MainLoopSampler : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    dialogtest::UseProgramSkins();
  }
};

TEST_F(MainLoopSampler, OneWindowPerDeckFromItsButtonAndTheFunctionButtons) {
  // A window's recording holds two seconds.
  const int32_t Limit = SampleBufferLimit;
  SampleBufferLimit = 2000;
  TSamplerForm* Made[DeckCount] = {};
  for (int32_t D = 0; D < DeckCount; ++D) {
    auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnLoopSampler" + std::to_string(D + 1)));
    ASSERT_NE(Button, nullptr);
    ASSERT_TRUE(Button->OnClick) << D;
    Button->OnClick(Button);
    Made[D] = Form->Desk->Decks[D]->View().SamplerForm;
    ASSERT_NE(Made[D], nullptr) << D;
    EXPECT_EQ(Made[D]->Deck(), D);
    EXPECT_TRUE(Made[D]->Visible()) << D;
    Made[D]->btnCloseClick(nullptr);
    Button->OnClick(Button);
    EXPECT_EQ(Form->Desk->Decks[D]->View().SamplerForm, Made[D]) << "a second window for deck " << D;
    EXPECT_TRUE(Made[D]->Visible()) << D;
  }
  EXPECT_NE(Made[0], Made[1]);
  EXPECT_EQ(Form->Desk->LoopSamplers->Window(DeckCount), nullptr);
  EXPECT_EQ(Form->Desk->LoopSamplers->Window(-1), nullptr);

  // Deck 2's window, hidden, records and stops through the function buttons.
  Made[1]->btnCloseClick(nullptr);
  SetList(1, {Line(Title("b.wav", 10))});
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  TLoopBufferRec& B = Form->Desk->LoopSamplers->Buffers[1];
  Form->Desk->LoopSamplers->Record(1);
  EXPECT_FALSE(Made[1]->Visible());
  {
    std::lock_guard<std::mutex> G(B.Lock);
    EXPECT_EQ(B.Recording, 1);
    EXPECT_GT(B.Size, 0);
  }
  Form->Desk->LoopSamplers->Stop(1);
  {
    std::lock_guard<std::mutex> G(B.Lock);
    EXPECT_EQ(B.Recording, 0);
  }

  // Shown, it records the playing deck: the gauge and wave view follow, and the stop
  // ends the recording once the deck's output has passed the stop mark.
  Made[1]->Show();
  ASSERT_TRUE(Form->Desk->Decks[1]->TogglePlay());
  Run(200);
  Form->Desk->LoopSamplers->Record(1);
  Run(1000);
  int32_t Fill;
  {
    std::lock_guard<std::mutex> G(B.Lock);
    EXPECT_EQ(B.Recording, 1);
    Fill = B.Fill;
  }
  EXPECT_GT(Fill, 44100 * 4 / 2) << "a second of the deck's output";
  EXPECT_GT(dialogtest::WaveColumnsShown(Made[1]), 0) << "the wave view did not follow the recording";
  EXPECT_GT(Made[1]->Gauge->GlyphIndex(), 0) << "the level gauge did not follow the recording";
  Form->Desk->LoopSamplers->Stop(1);
  Run(500);
  {
    std::lock_guard<std::mutex> G(B.Lock);
    EXPECT_EQ(B.Recording, 0) << "the recording went on past its stop mark " << B.StopAt << " " << B.StartAt << " "
                              << B.Fill;
    Fill = B.Fill;
  }
  EXPECT_EQ(Made[1]->LengthInSamples(), Fill / 4);
  SampleBufferLimit = Limit;

  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  for (int32_t D = 0; D < DeckCount; ++D) EXPECT_EQ(Form->Desk->Decks[D]->View().SamplerForm, nullptr) << D;
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    EXPECT_EQ(dynamic_cast<TSamplerForm*>(Screen->Forms(I)), nullptr) << "a loop sampler window outlived the close";
}

// The deck's loop sampler lamp shows what its window does: glyph 0 while it records,
// glyph 1 while it plays, hidden at rest. A title that ends while a recording waits for
// its stop mark presses the window's stop, even when the deck ignores the end otherwise.
TEST_F(MainLoopSampler, TheLampFollowsTheWindowAndATitlesEndPressesStop) {
  const int32_t Limit = SampleBufferLimit;
  SampleBufferLimit = 2000;
  auto* Lamp = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledLoopSampler1"));
  ASSERT_NE(Lamp, nullptr);
  EXPECT_FALSE(Lamp->Visible()) << "at rest";
  EXPECT_EQ(Lamp->NumGlyphs(), 2);
  EXPECT_NE(Form->FindComponent("ledLoopSampler3"), nullptr) << "deck 3 has its lamp too";
  SetList(0, {Line(Title("a.wav", 10))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Desk->LoopSamplers->Record(0);
  EXPECT_TRUE(Lamp->Visible());
  EXPECT_EQ(Lamp->GlyphIndex(), 0) << "recording";
  TLoopBufferRec& B = Form->Desk->LoopSamplers->Buffers[0];
  {
    // Recorded so far: 1000 frames; the stop mark lies beyond the title's end.
    std::lock_guard<std::mutex> G(B.Lock);
    ASSERT_EQ(B.Recording, 1);
    ASSERT_GE(B.Size, 4000);
    B.Fill = 4000;
    B.StopAt = 1 << 30;
  }
  TSamplerForm* W = Form->Desk->Decks[0]->View().SamplerForm;
  ASSERT_NE(W, nullptr);
  Form->Desk->Decks[0]->View().IgnorePlayEnd = 1;
  Form->Desk->Decks[0]->AudioPlayerPlayEnd(Form->Desk->Decks[0]->Channel());
  Form->Desk->Decks[0]->View().IgnorePlayEnd = 0;
  {
    std::lock_guard<std::mutex> G(B.Lock);
    EXPECT_EQ(B.Recording, 0);
    EXPECT_EQ(B.StopAt, -1);
  }
  EXPECT_EQ(W->LengthInSamples(), 1000) << "the window took the recording";
  EXPECT_FALSE(Lamp->Visible()) << "stopped";
  Form->Desk->LoopSamplers->Play(0);
  EXPECT_TRUE(Lamp->Visible());
  EXPECT_EQ(Lamp->GlyphIndex(), 1) << "playing";
  Form->Desk->LoopSamplers->Stop(0);
  EXPECT_FALSE(Lamp->Visible());
  SampleBufferLimit = Limit;
}

// The CD panel comes with the start-up's first slow tick and is closed with the window:
// its encoder list is stored then (an empty list removes the file).
using MainCDPanel = DeckFixture;

TEST_F(MainCDPanel, MadeAtStartAndClosedWithTheWindow) {
  // Hidden at the last close: no ripper window until the panel is shown.
  AppSettings.RipperVisible = false;
  Form->Slow->Tick();
  ASSERT_TRUE(Form->Slow->StartupDone);
  EXPECT_EQ(Form->CDPanel->RipperWindow, nullptr);
  Form->Panels->btnRipperClick(Form->FindComponent("btnRipper"));
  ASSERT_NE(Form->CDPanel->RipperWindow, nullptr) << "made with the panel";
  // Shown at the last close: made at start.
  Form->Free();
  AppSettings.RipperVisible = true;
  Form = new TMainForm(nullptr);
  Form->Slow->Tick();
  ASSERT_NE(Form->CDPanel->RipperWindow, nullptr);
  EXPECT_NE(Form->FindComponent("RipperList"), nullptr);
  const std::string Saved = RipperPath;
  RipperPath = (FFolder / "rip") + "/";
  std::filesystem::create_directories(RipperPath);
  { std::ofstream(RipperPath + "ENCODER.LST") << "stale\n"; }
  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_FALSE(std::filesystem::exists(RipperPath + "ENCODER.LST")) << "the CD panel was not closed";
  RipperPath = Saved;
}

}  // namespace

// Login from the main menu: the user typed in the log-in dialog becomes the current one and
// the window takes that user's rights; a user who may not close the program is asked the
// log-out password at the close, and a wrong one keeps the program open.
TEST_F(MainDialogs, LogInTakesTheUsersRightsAndTheCloseAsksTheLogOutPassword) {
  TUserRecord Dj;
  MakeUserRecord("dj", "spin", AdministratorRights & ~urMayClose, Dj);
  ProgramUsers.AddUser(Dj);
  Form->UserHasRight = CurrentUserHasRight;
  const std::string SavedHash = LogOutPasswordHash;
  SetLogOutPassword("out");
  Form->Slow->StartupDone = true;
  int32_t Closes = 0;
  Form->CloseWindow = [&] { ++Closes; };
  auto* Entry = dynamic_cast<TMenuItem*>(Form->FindComponent("menLogIn"));
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Entry->Caption(), "Login");
  WithWaitingScript({[&] {
                      auto* D = DialogsTestShownForm<TPasswordDlg>();
                      if (!D) return false;
                      D->comboUsers->SetText("dj");
                      D->editPasswd->SetText("spin");
                      D->SetModalResult(mrOk);
                      return true;
                    }},
                    [&] { Entry->OnClick(Entry); });
  EXPECT_EQ(Users->CurrentIndex(), 1);
  EXPECT_FALSE(Form->UserHasRight(urMayClose));
  for (const char* Typed : {"wrong", "OUT"}) {
    bool LogOut = false;
    WithWaitingScript({[&] {
                        auto* D = DialogsTestShownForm<TPasswordDlg>();
                        if (!D) return false;
                        LogOut = D->LogOut;
                        D->editPasswd->SetText(Typed);
                        D->SetModalResult(mrOk);
                        return true;
                      }},
                      [&] { Form->btnCloseClick(nullptr); });
    EXPECT_TRUE(LogOut) << Typed;
  }
  EXPECT_EQ(Closes, 1) << "only the log-out password closes";
  Form->Slow->StartupDone = false;
  LogOutPasswordHash = SavedHash;
}

// Every window the program opens, opened through its own entries with the program's
// skin and texts: none shows a button without a caption, a picture or a hint.
TEST_F(MainDialogs, EveryWindowsButtonsShowWhatTheyDo) {
  Form->LoadSkin();
  const std::string Folder = TemporaryFolder();
  TAudioFileInfo Wave;
  InitFileInfo(Wave);
  Wave.FileName = Folder + "/t.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Wave.FileName + " synth 2 sine 440 2>/dev/null").c_str()), 0);
  AppSettings.CutterFirstRun = false;
  TStringList Lines;
  Lines.Add(FileInfoToListLine(Wave));
  std::vector<std::string> Blank;
  auto Check = [&](TForm* W) { buttonwalk::BlankButtons(W, Blank); };
  // A modal window: checked while its entry waits for it, then cancelled.
  auto Modal = [&](const char* Name, std::function<TForm*()> Find, std::function<void()> Open) {
    SCOPED_TRACE(Name);
    bool Seen = false;
    WithWaitingScript({[&] {
                        TForm* W = Find();
                        if (!W) return false;
                        Seen = true;
                        Check(W);
                        W->SetModalResult(mrCancel);
                        return true;
                      }},
                      Open);
    EXPECT_TRUE(Seen) << Name << " did not open";
  };
  auto Shown = [](auto* Type) {
    return std::function<TForm*()>([] { return DialogsTestShownForm<std::remove_pointer_t<decltype(Type)>>(); });
  };
  Modal("options", Shown((TOptionForm*)nullptr), [&] { Form->Menus->menOptionsClick(nullptr); });
  Modal("title editor", Shown((TFileInfoEditor*)nullptr), [&] { Form->Editors->EditFileInfo(Wave, true, true); });
  Modal("sample editor", Shown((TSampleEditor*)nullptr),
        [&] { Form->Desk->Pads->EditorClick(Form->FindComponent("btnSampleLoad")); });
  Modal("equaliser presets", Shown((TEQPresetForm*)nullptr), [&] { Form->Desk->EQ->RunEQPresetForm(0); });
  Modal("list export", Shown((TPrinterForm*)nullptr), [&] { Form->Editors->ShowPrinterForm(&Lines); });
  Modal("tempo counter", Shown((TBPMCounter*)nullptr), [&] { Form->Editors->CountTempo(Wave); });
  Modal("cutter", Shown((TCutterForm*)nullptr), [&] { Form->Editors->OpenInCutter(Wave); });
  Modal("folder dialog", Shown((Folder::TFolderDialog*)nullptr), [&] {
    std::string Chosen = Folder;
    Form->ListsPane->RunFolderDialog(Chosen);
  });
  Modal("file dialog", Shown((TMMPTFrmOpenDlg*)nullptr), [&] {
    std::string File, In = Folder;
    Form->Desk->EQ->RunEQFileDialog(File, In);
  });
  Modal("log-out password", Shown((TPasswordDlg*)nullptr), [&] { Form->PasswordDialog(); });
  // The windows that stay beside the main window.
  Form->Editors->ShowAboutBox();
  ASSERT_NE(AboutDialog, nullptr);
  Check(AboutDialog);
  AboutDialog->Close();
  vcltest::Pump();
  std::string Listed;
  for (const std::string& B : Blank) Listed += B + "\n";
  EXPECT_TRUE(Blank.empty()) << Listed;
  std::filesystem::remove_all(Folder);
}

// The deck's loop sampler window, opened from its button on decks whose engines are
// open: every button says what it does, as in the other windows.
TEST_F(MainLoopSampler, ItsButtonsShowWhatTheyDo) {
  auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnLoopSampler1"));
  ASSERT_NE(Button, nullptr);
  Button->OnClick(Button);
  TSamplerForm* W = Form->Desk->Decks[0]->View().SamplerForm;
  ASSERT_NE(W, nullptr);
  ASSERT_TRUE(W->Visible());
  std::vector<std::string> Blank;
  buttonwalk::BlankButtons(W, Blank);
  std::string Listed;
  for (const std::string& B : Blank) Listed += B + "\n";
  EXPECT_TRUE(Blank.empty()) << Listed;
  W->btnCloseClick(nullptr);
}
