// What the program changes on the machine while it runs and gives back when its window
// goes: the sound scheme, the audio-CD verb, the screen saver, the files removed while in
// use; the start-up's questions (default player, newer version, registry reset).
#include <fstream>

#include "../dialogs/DialogTestSupport.h"
#include "DeckTestSupport.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "engine/MMEngine.h"
#include "main/MainSystem.h"
#include "visual/MMBmpLst.h"
#include "win/RegIniFile.h"
#include "win/Registry.h"
#include "win/SysInfo.h"
#include "win/SystemChanges.h"
#include "win/Windows.h"

namespace {

void WriteDefault(HKEY Root, const std::string& Key, const std::string& Value) {
  TRegistry R;
  R.SetRootKey(Root);
  ASSERT_TRUE(R.OpenKey(Key, true)) << Key;
  R.WriteString("", Value);
  R.CloseKey();
}

std::string ReadDefault(HKEY Root, const std::string& Key, bool* Exists = nullptr) {
  TRegistry R;
  R.SetRootKey(Root);
  if (!R.OpenKeyReadOnly(Key)) return "<no key>";
  if (Exists) *Exists = R.ValueExists("");
  return R.ReadString("");
}

// The start's box with "Don't ask again" that shows, or none.
TDontAskBox* OpenBox() {
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    if (auto* B = dynamic_cast<TDontAskBox*>(Screen->Forms(I)); B && B->Visible()) return B;
  return nullptr;
}

// A left click in the middle of one of the box's controls, through the presentation.
void ClickIn(TDontAskBox* Box, TControl* C) {
  mmpresent::TEvent E;
  E.Kind = mmpresent::TEventKind::MouseDown;
  E.Window = Box->Handle();
  E.X = C->Left() + 6;
  E.Y = C->Top() + C->Height() / 2;
  E.Button = mmpresent::pmLeft;
  vcltest::Headless().Inject(E);
  E.Kind = mmpresent::TEventKind::MouseUp;
  vcltest::Headless().Inject(E);
}

// Answers each box of the start as a person would: the box ticked or not, then Yes or No
// (a notice has OK alone); what was asked is kept.
// The window's own skinned question is answered with its keys (Return: Yes, Escape: No).
struct TAnswers {
  bool Tick = false, Yes = false;
  std::vector<std::string> Asked;
  TForm* Answered = nullptr;
  void Idle(TObject*, bool& Done) {
    Done = true;
    TDontAskBox* Box = OpenBox();
    TBMPDialog* Question = dialogtest::OpenDialog();
    TForm* Open = Box ? static_cast<TForm*>(Box) : Question;
    if (Open == Answered) return;
    Answered = Open;
    if (Box) {
      Asked.push_back(Box->lblText->Caption());
      if (Tick) ClickIn(Box, Box->ckbDontAsk);
      ClickIn(Box, Yes || !Box->btnNo ? Box->btnYes : Box->btnNo);
    } else if (Question) {
      Asked.push_back(Question->Label2->Caption());
      dialogtest::Key(Question->Handle(), Yes ? VK_RETURN : VK_ESCAPE);
    }
  }
};

class MainSystem : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    maintest::DeckFixture::SetUp();
    KeptQuestion = AskStartupQuestion;
    AskStartupQuestion = [this](const std::string& Text) {
      Questions.push_back(Text);
      return AnswerYes;
    };
  }
  void TearDown() override {
    Application->OnIdle = TIdleEvent();
    AskStartupQuestion = KeptQuestion;
    AppPath = KeptAppPath;
    SetParams({});
    SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    maintest::DeckFixture::TearDown();
  }
  // A start of the program on the settings database as it stands, the boxes answered as
  // Answers says; the window is closed again (which saves the settings). What was asked.
  std::vector<std::string> StartAndClose(TAnswers& Answers) {
    Answers.Asked.clear();
    Answers.Answered = nullptr;
    Application->OnIdle = TIdleEvent(&Answers, &TAnswers::Idle);
    if (!Form) Form = new TMainForm(nullptr);
    AppSettings = TAppSettings();
    EXPECT_TRUE(Form->FormCreate());
    if (FirstTick) {
      Form->DressAtStart();
      Form->Slow->Tick();
    }
    if (FirstTick) DrawnThroughDevice = Form->mainBitmapList && Form->mainBitmapList->HandleType() == bmDDB;
    Application->OnIdle = TIdleEvent();
    TCloseAction Action = caFree;
    Form->FormClose(Form, Action);
    for (int32_t D = 0; D < DeckCount; ++D) Form->Desk->Decks[D]->Channel()->Release();
    Form->Free();
    Form = nullptr;
    return Answers.Asked;
  }
  static void Store(const char* Name, const std::string& Value) {
    TRegIniFile Ini(SettingsKey);
    Ini.WriteString("General", Name, Value);
  }
  static std::string Stored(const char* Name) {
    TRegIniFile Ini(SettingsKey);
    return Ini.ReadString("General", Name, "<none>");
  }
  // The start runs on to the slow timer's first tick (the settings, the engines).
  bool FirstTick = false;
  // After that tick: the skin's pictures drawn through the device's bitmaps.
  bool DrawnThroughDevice = false;
  decltype(AskStartupQuestion) KeptQuestion;
  std::string KeptAppPath = AppPath;
  std::vector<std::string> Questions;
  bool AnswerYes = false;
};

TEST_F(MainSystem, TheUsersSoundsComeBackExactlyAsTheyWere) {
  const std::string Apps = "\\AppEvents\\Schemes\\Apps\\";
  WriteDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes", "Mine");
  // The event's sound in the scheme differs from what it played at start: the scheme's
  // own comes back.
  WriteDefault(HKEY_CURRENT_USER, Apps + ".Default\\Beep\\.Current", "changed.wav");
  WriteDefault(HKEY_CURRENT_USER, Apps + ".Default\\Beep\\Mine", "beep.wav");
  // An event without a subkey named like the scheme: its sound still comes back.
  WriteDefault(HKEY_CURRENT_USER, Apps + "Game\\Win\\.Current", "win.wav");
  WriteDefault(HKEY_CURRENT_USER, Apps + "Game\\Quiet\\.Current", "");
  WriteDefault(HKEY_CLASSES_ROOT, "\\AudioCD\\shell", "play");

  TMainSystemState S;
  SilenceSoundScheme(S);
  ClearAudioCDAutoplay(S);
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes"), ".None");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + ".Default\\Beep\\.Current"), "");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + "Game\\Win\\.Current"), "");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + ".Default\\Beep\\Mine"), "beep.wav") << "only .Current is emptied";
  EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, "\\AudioCD\\shell"), "");

  RestoreSoundScheme(S);
  RestoreAudioCDAutoplay(S);
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes"), "Mine");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + ".Default\\Beep\\.Current"), "beep.wav");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + "Game\\Win\\.Current"), "win.wav");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, Apps + "Game\\Quiet\\.Current"), "");
  EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, "\\AudioCD\\shell"), "play");

  // A verb that was not there is not left behind as an empty one.
  TRegistry R;
  R.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(R.OpenKey("\\AudioCD\\shell", false));
  R.DeleteValue("");
  R.CloseKey();
  TMainSystemState T;
  ClearAudioCDAutoplay(T);
  RestoreAudioCDAutoplay(T);
  bool Exists = true;
  ReadDefault(HKEY_CLASSES_ROOT, "\\AudioCD\\shell", &Exists);
  EXPECT_FALSE(Exists);
}

TEST_F(MainSystem, OnlyAScreenSaverThatWasOnIsSwitchedOffAndBackOn) {
  struct Case {
    bool ActiveAtStart, Leave, DuringRun, AfterRun;
  } Cases[] = {{true, false, false, true}, {false, false, false, false}, {true, true, true, true}};
  for (const Case& C : Cases) {
    SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, C.ActiveAtStart, nullptr, 0);
    TMainSystemState S;
    S.LeaveScreenSaver = C.Leave;
    auto Active = [] {
      BOOL A = FALSE;
      SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &A, 0);
      return A != FALSE;
    };
    SetScreenSaver(S, false);
    EXPECT_EQ(Active(), C.DuringRun) << C.ActiveAtStart << C.Leave;
    SetScreenSaver(S, true);
    EXPECT_EQ(Active(), C.AfterRun) << C.ActiveAtStart << C.Leave;
  }
}

TEST_F(MainSystem, TheDefaultPlayerQuestionRegistersBothRootsOnYes) {
  const std::string Folder = "/opt/korvana/";
  EXPECT_EQ(PlayerCommandLine(Folder), "\"/opt/korvana/sevrano\" \"%1\" \"%2\" \"%3\" \"%4\" \"%5\"");
  EXPECT_FALSE(IsDefaultPlayer(Folder));
  RegisterFileTypes(HKEY_CLASSES_ROOT, "", Folder);
  EXPECT_FALSE(IsDefaultPlayer(Folder)) << "both roots must hold them";
  RegisterFileTypes(HKEY_LOCAL_MACHINE, "Software\\Classes\\", Folder);
  EXPECT_TRUE(IsDefaultPlayer(Folder));
  EXPECT_EQ(ReadDefault(HKEY_LOCAL_MACHINE, "\\Software\\Classes\\Korvana.File\\Shell\\Play\\command"),
            PlayerCommandLine(Folder));
  WriteDefault(HKEY_CLASSES_ROOT, "\\.wav", "Other.File");
  EXPECT_TRUE(IsDefaultPlayer(Folder)) << "\".wav\" is not compared";
  WriteDefault(HKEY_CLASSES_ROOT, "\\.mp3", "Other.File");
  EXPECT_FALSE(IsDefaultPlayer(Folder));
}

// The question at the program's start, on a user's first start: answered No it comes
// again at the next start; No with "Don't ask again" registers nothing and never comes
// again; Yes registers both roots, and the next start finds them.
TEST_F(MainSystem, TheDefaultPlayerQuestionAtTheStart) {
  const char* Text = "Korvana is currently not your default player,\nwould you make it the default player ?";
  AppPath = "/opt/korvana/";
  struct Case {
    const char* Name;
    bool Tick, Yes;
    const char *Stored, *NextStored;
    bool Registered, AskedAgain;
  } Cases[] = {
      {"No", false, false, "1", "1", false, true},
      {"No, don't ask again", true, false, "0", "0", false, false},
      {"Yes", false, true, "1", "1", true, false},
  };
  for (const Case& C : Cases) {
    TRegistry R;
    R.SetRootKey(HKEY_CLASSES_ROOT);
    R.DeleteKey("\\.mp3");
    Store("CheckDefaultPlayer", "1");
    TAnswers Answers{C.Tick, C.Yes, {}};
    EXPECT_EQ(StartAndClose(Answers), std::vector<std::string>{Text}) << C.Name;
    EXPECT_EQ(Stored("CheckDefaultPlayer"), C.Stored) << C.Name;
    EXPECT_EQ(IsDefaultPlayer(AppPath), C.Registered) << C.Name;
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, "\\.mp3"), C.Registered ? "Korvana.File" : "<no key>") << C.Name;
    // The next start.
    TAnswers Next;
    EXPECT_EQ(StartAndClose(Next).size(), C.AskedAgain ? 1u : 0u) << C.Name;
    EXPECT_EQ(Stored("CheckDefaultPlayer"), C.NextStored) << C.Name;
  }
}

TEST_F(MainSystem, TheNewVersionNoticeShowsOnlyForANewerVersion) {
  struct Case {
    const char *Running, *Found;
    bool Newer;
  } Cases[] = {{"4.8.0.1", "4.8.0.2", true},
               {"4.8.0.1", "4.8.0.1", false},
               {"4.8.1.0", "4.8.0.9", false},
               {"4.8.0.9", "4.8.1.0", true}};
  for (const Case& C : Cases) EXPECT_EQ(NewerVersionFound(C.Running, C.Found), C.Newer) << C.Running << " " << C.Found;
}

// The notice at the program's start: a newer version found shows it (OK alone), and its
// box ends it; a version that is not newer clears what was found (this test program has
// no version of its own).
TEST_F(MainSystem, TheNewVersionNoticeAtTheStart) {
  struct Case {
    const char* Found;
    bool Tick;
    std::vector<std::string> Shown;
    const char *Remember, *StillFound, *Number;
  } Cases[] = {
      {"999.0", false, {"Korvana 999.0 is now available for download from the Drennic website !"}, "1", "1", "999.0"},
      {"999.0", true, {"Korvana 999.0 is now available for download from the Drennic website !"}, "0", "1", "999.0"},
      {"0", false, {}, "1", "0", ""},
  };
  for (const Case& C : Cases) {
    Store("RememberNewVersion", "1");
    Store("FoundNewVersion", "1");
    Store("NewVersionNumber", C.Found);
    TAnswers Answers{C.Tick, true, {}};
    EXPECT_EQ(StartAndClose(Answers), C.Shown) << C.Found << C.Tick;
    EXPECT_EQ(Stored("RememberNewVersion"), C.Remember) << C.Found << C.Tick;
    EXPECT_EQ(Stored("FoundNewVersion"), C.StillFound) << C.Found << C.Tick;
    EXPECT_EQ(Stored("NewVersionNumber"), C.Number) << C.Found << C.Tick;
  }
}

// The first start asks whether the skin shows right: No draws its pictures through the
// device's bitmaps from then on; either answer ends the first run, and the next start
// asks nothing.
TEST_F(MainSystem, TheFirstRunAsksWhetherTheSkinShowsRight) {
  const std::string SavedSkins = SkinPath;
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  FirstTick = true;
  struct Case {
    bool Yes;
    const char* HandleType;
  } Cases[] = {{true, "0"}, {false, "1"}};
  for (const Case& C : Cases) {
    Store("FirstRun", "1");
    Store("HandleType", "0");
    TAnswers Answers{false, C.Yes, {}};
    EXPECT_EQ(StartAndClose(Answers), std::vector<std::string>{"Can you see all bitmaps and sliders correctly ?"});
    EXPECT_EQ(DrawnThroughDevice, !C.Yes) << C.Yes;
    EXPECT_EQ(Stored("HandleType"), C.HandleType) << C.Yes;
    EXPECT_EQ(Stored("FirstRun"), "0") << C.Yes;
    TAnswers Next;
    EXPECT_EQ(StartAndClose(Next).size(), 0u) << C.Yes;
    EXPECT_EQ(DrawnThroughDevice, !C.Yes) << "the stored way holds at the next start";
  }
  SkinPath = SavedSkins;
}

TEST_F(MainSystem, TheRegistryResetDeletesTheSettingsBeforeTheyAreRead) {
  WriteDefault(HKEY_CURRENT_USER, "\\" + SettingsKey + "\\General", "kept?");
  SetParams({"/R"});
  AnswerYes = false;
  Form->CheckRegistryReset();
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\" + SettingsKey + "\\General"), "kept?") << "No keeps them";
  AnswerYes = true;
  Form->CheckRegistryReset();
  ASSERT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Questions[1], "Do you really want to delete the registry keys ?");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\" + SettingsKey + "\\General"), "<no key>");
}

TEST_F(MainSystem, TheWindowsEndGivesEverythingBackAndDeletesThePendingFiles) {
  WriteDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes", "Mine");
  WriteDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes\\Apps\\.Default\\Beep\\.Current", "beep.wav");
  SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
  AppSettings.CheckDefaultPlayer = false;
  ASSERT_TRUE(Form->FormCreate());
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes"), ".None");
  BOOL Saver = TRUE;
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &Saver, 0);
  EXPECT_FALSE(Saver);

  // A title removed while in use, with its scan and sample files in either case.
  const std::string Path = FFolder / "gone.mp3";
  for (const std::string& F : {Path, std::string(FFolder / "gone.SCN"), std::string(FFolder / "gone.sdd")})
    std::ofstream(F) << "x";
  const std::string Kept = FFolder / "kept.SCN";
  std::ofstream(Kept) << "x";
  Form->PendingDeletes.push_back(Path);
  Form->Free();
  Form = nullptr;
  for (const char* F : {"gone.mp3", "gone.SCN", "gone.sdd"}) EXPECT_FALSE(std::filesystem::exists(FFolder / F)) << F;
  EXPECT_TRUE(std::filesystem::exists(Kept));
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes"), "Mine");
  EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, "\\AppEvents\\Schemes\\Apps\\.Default\\Beep\\.Current"), "beep.wav");
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &Saver, 0);
  EXPECT_TRUE(Saver);
}

// The display mode and the end of the session are asked of the machine's stand-ins,
// which record the request; the headless screen is 1280x1024.
TEST_F(MainSystem, TheDisplayModeAndTheSessionsEndAreAskedInTheirOrder) {
  struct Case {
    const char* Name;
    bool ChangeScreen, ShutDown, Reboot;
    std::vector<std::string> Requests;
  } Cases[] = {
      {"plain run", false, false, false, {}},
      {"1024x768 for the run",
       true,
       false,
       false,
       {"ChangeDisplaySettings 1024x768x16", "ChangeDisplaySettings restore"}},
      {"shut down", false, true, false, {"EnableShutdownPrivilege", "ExitWindowsEx 12"}},
      {"reboot asked by the options", false, true, true, {"EnableShutdownPrivilege", "ExitWindowsEx 6"}},
  };
  for (const Case& C : Cases) {
    if (!Form) Form = new TMainForm(nullptr);
    ClearSystemChangeRequests();
    AppSettings.CheckDefaultPlayer = false;
    AppSettings.ChangeScreen = C.ChangeScreen;
    {
      TRegistry R;
      R.SetRootKey(HKEY_CURRENT_USER);
      ASSERT_TRUE(R.OpenKey("\\" + SettingsKey + "\\General", true));
      R.WriteBool("ChangeScreen", C.ChangeScreen);
    }
    ASSERT_TRUE(Form->FormCreate()) << C.Name;
    Form->RebootRequired = C.Reboot;
    // The window's menu asks for the shut-down; the close button closes the window.
    if (C.ShutDown) Form->Menus->menShutDownClick(nullptr);
    for (const std::string& R : SystemChangeRequests())
      EXPECT_EQ(R.find("ExitWindowsEx"), std::string::npos) << C.Name << ": not before the window has gone";
    Form->Free();
    Form = nullptr;
    EXPECT_EQ(SystemChangeRequests(), C.Requests) << C.Name;
  }
}

// Switch "D": the default that the engines hand the wave-interface driver for its
// direct writes.
TEST_F(MainSystem, SwitchDTurnsTheWaveInterfacesDirectWritesOff) {
  struct Case {
    std::vector<std::string> Params;
    int32_t WriteDirect;
  } Cases[] = {{{}, 1}, {{"/D"}, 0}, {{"-d:anything"}, 0}, {{"/DX"}, 1}};
  for (const Case& C : Cases) {
    EngineSettings.MMEWriteDirect = 1;
    SetParams(C.Params);
    if (!Form) Form = new TMainForm(nullptr);
    AppSettings.CheckDefaultPlayer = false;
    ASSERT_TRUE(Form->FormCreate());
    EXPECT_EQ(EngineSettings.MMEWriteDirect, C.WriteDirect) << (C.Params.empty() ? "" : C.Params[0]);
    Form->Free();
    Form = nullptr;
  }
  EngineSettings.MMEWriteDirect = 1;
}

TEST_F(MainSystem, AListEntryHintsItsNumberArtistTitleAndVersion) {
  auto Entry = [](const char* Artist, const char* Title, const char* Version) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = "/music/x.mp3";
    I.Artist = Artist;
    I.Title = Title;
    I.Version = Version;
    return FileInfoToListLine(I);
  };
  struct Case {
    int32_t List, Item;
    std::string Line;
    const char* Hint;
  } Cases[] = {
      {0, 0, Entry("ARTIST", "TITLE", ""), "1. ARTIST - TITLE"},
      {1, 4, Entry("ARTIST", "", ""), "5. ARTIST"},
      {3, 1, Entry("", "TITLE", "RADIO EDIT"), "2. TITLE (RADIO EDIT)"},
      {4, 0, "HOUSE", "HOUSE"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ListItemHint(C.List, C.Item, C.Line), C.Hint) << C.Hint;

  // Resting over the second entry of the first deck's list: the hint shows, and stays
  // its five seconds.
  AppSettings.CheckDefaultPlayer = false;
  ASSERT_TRUE(Form->FormCreate());
  Form->Show();
  SetList(0, {Entry("A", "ONE", ""), Entry("B", "TWO", "CLUB MIX")});
  auto* Box = dynamic_cast<TMMListBox*>(Form->FindComponent("PlayList1"));
  ASSERT_NE(Box, nullptr);
  const TRect At = maintest::WindowPlace(Box);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseMove, At.left + 20, At.top + Box->ItemHeight() * 3 / 2);
  Run(600);
  ASSERT_NE(Application->HintWindow(), nullptr);
  EXPECT_EQ(GetWindowText(Application->HintWindow()->Handle()), "2. B - TWO (CLUB MIX)");
  EXPECT_EQ(Application->HintWindow()->Left(), Box->ClientToScreen(TPoint{0, 0}).x + 5);
  Run(4000);
  EXPECT_TRUE(IsWindowVisible(Application->HintWindow()->Handle()));
  EXPECT_EQ(Application->HintPause(), 0) << "the next entry's hint comes at once";
  Application->CancelHint();
}

TEST_F(MainSystem, AnExceptionNoHandlerTookIsShownAndTheProgramGoesOn) {
  AppSettings.CheckDefaultPlayer = false;
  ASSERT_TRUE(Form->FormCreate());
  try {
    throw Exception("Something broke");
  } catch (...) {
    Application->HandleException(nullptr);
  }
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Something broke");
  // An error while showing it is dropped.
  ShowMainMessage = [](const std::string&, int32_t) { throw Exception("again"); };
  try {
    throw Exception("Second");
  } catch (...) {
    Application->HandleException(nullptr);
  }
  Form->Free();
  Form = nullptr;
  EXPECT_TRUE(Application->OnException == nullptr) << "the window's end unhooks it";
}

}  // namespace
