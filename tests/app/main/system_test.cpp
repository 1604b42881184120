// What the program changes on the machine while it runs and gives back when its window
// goes: the sound scheme, the audio-CD verb, the screen saver, the files removed while in
// use; the start-up's questions (default player, newer version, registry reset).
#include <fstream>

#include "DeckTestSupport.h"
#include "controls/MMLstBox.h"
#include "engine/MMEngine.h"
#include "main/MainSystem.h"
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

class MainSystem : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    maintest::DeckFixture::SetUp();
    KeptAsk = AskWithDontAsk;
    KeptQuestion = AskStartupQuestion;
    AskWithDontAsk = [this](const std::string& Text, bool Question, bool& DontAsk) {
      Questions.push_back(Text);
      DontAsk = AnswerDontAsk;
      return Question ? AnswerYes : true;
    };
    AskStartupQuestion = [this](const std::string& Text) {
      Questions.push_back(Text);
      return AnswerYes;
    };
  }
  void TearDown() override {
    AskWithDontAsk = KeptAsk;
    AskStartupQuestion = KeptQuestion;
    AppPath = KeptAppPath;
    SetParams({});
    SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    maintest::DeckFixture::TearDown();
  }
  decltype(AskWithDontAsk) KeptAsk;
  decltype(AskStartupQuestion) KeptQuestion;
  std::string KeptAppPath = AppPath;
  std::vector<std::string> Questions;
  bool AnswerYes = false, AnswerDontAsk = false;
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
  EXPECT_EQ(PlayerCommandLine(Folder), "\"/opt/korvana/Sevrano.exe\" \"%1\" \"%2\" \"%3\" \"%4\" \"%5\"");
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

  // At the window's start: No with "Don't ask again" registers nothing and asks no more.
  AppSettings.CheckDefaultPlayer = true;
  AnswerDontAsk = true;
  AppPath = Folder;
  Form->OfferDefaultPlayer();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Korvana is currently not your default player,\nwould you make it the default player ?");
  EXPECT_FALSE(AppSettings.CheckDefaultPlayer);
  EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, "\\.mp3"), "Other.File");
  Form->OfferDefaultPlayer();
  EXPECT_EQ(Questions.size(), 1u);
  // Yes registers the types.
  AppSettings.CheckDefaultPlayer = true;
  AnswerDontAsk = false;
  AnswerYes = true;
  Form->OfferDefaultPlayer();
  EXPECT_TRUE(IsDefaultPlayer(Folder));
  EXPECT_TRUE(AppSettings.CheckDefaultPlayer);
}

TEST_F(MainSystem, TheNewVersionNoticeShowsOnlyForANewerVersion) {
  struct Case {
    const char *Running, *Found;
    bool Newer;
  } Cases[] = {{"4.8.0.1", "4.8.0.2", true}, {"4.8.0.1", "4.8.0.1", false}, {"4.8.1.0", "4.8.0.9", false},
               {"4.8.0.9", "4.8.1.0", true}};
  for (const Case& C : Cases) EXPECT_EQ(NewerVersionFound(C.Running, C.Found), C.Newer) << C.Running << " " << C.Found;

  AppSettings.RememberNewVersion = true;
  AppSettings.FoundNewVersion = true;
  AppSettings.NewVersionNumber = "999.0";
  AnswerDontAsk = true;
  Form->ShowNewVersionNotice();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Korvana 999.0 is now available for download from the Drennic website !");
  EXPECT_FALSE(AppSettings.RememberNewVersion);
  // A version that is not newer clears what was found (this test program has none).
  AppSettings.RememberNewVersion = true;
  AppSettings.NewVersionNumber = "0";
  Form->ShowNewVersionNotice();
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_FALSE(AppSettings.FoundNewVersion);
  EXPECT_EQ(AppSettings.NewVersionNumber, "");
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
      {"1024x768 for the run", true, false, false,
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
    if (C.ShutDown) Form->menShutDownClick(nullptr);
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
