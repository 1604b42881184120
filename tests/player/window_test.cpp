// The player's window in process on the headless presentation, the null device and
// virtual time: the settings it reads, the deck, the play list and its order, the
// transport, pitch, read-outs and the key map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "PlayerTestSupport.h"
#include "PlayerVisualsSupport.h"
#include "app/BlankButtons.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "controls/MMLstBox.h"
#include "devices/Layer.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "engine/MMEngine.h"
#include "layouts/PlayerLayout.h"
#include "platform/vcl/VclTestSupport.h"
#include "player/LoadSave.h"
#include "player/SevranoPlayer.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/SkinVisuals.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Library.h"
#include "win/Registry.h"
#include "win/Resources.h"
#include "win/Shared.h"
#include "win/ShellApi.h"
#include "win/SysInfo.h"

using SevranoPlayer::TMainForm;
using SevranoPlayer::TPlayerDeck;

namespace {

void WriteValue(const std::string& Key, const std::string& Name, const std::string& Value) {
  TRegistry Reg;
  Reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(Reg.OpenKey("\\" + Key, true));
  Reg.WriteString(Name, Value);
}

// ---------------------------------------------------------------------------------
// The settings.

class PlayerSettingsRead : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    PlayerSettings = TPlayerSettings();
  }
  void TearDown() override {
    PlayerSettings = TPlayerSettings();
    TPlayerFolder::TearDown();
  }
};

TEST_F(PlayerSettingsRead, DefaultsWithoutTheKeyAndNothingWritten) {
  ReadSkinSettings();
  ReadGeneralSettings(1);
  EXPECT_EQ(PlayerSettings.SelectedSkin, "Rudurerudo");
  EXPECT_EQ(PlayerSettings.PitchScale, 2);
  EXPECT_EQ(PlayerSettings.DriverInterface, 0);
  EXPECT_EQ(PlayerSettings.DevMonitor, 0);
  EXPECT_EQ(PlayerSettings.VisualMode, 1);
  EXPECT_TRUE(PlayerSettings.ShowToolTips);
  EXPECT_FALSE(PlayerSettings.ReloadCurrent);
  TRegistry Reg(KEY_READ);
  Reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(Reg.KeyExists("\\Software\\Drennic\\Tollimar")) << "a reader never makes the key";
  EXPECT_FALSE(Reg.KeyExists("\\Software\\Drennic\\Tollimar\\General"));
}

TEST_F(PlayerSettingsRead, ValuesOfEveryTypeAndLastAppRedirection) {
  struct Case {
    const char* Value;
    int32_t PitchScale;
  } Cases[] = {{"0", 1}, {"-3", 1}, {"-5", 1}, {"2147483647", 2147483647}, {"abc", 2}, {"0x4", 4}};
  for (const Case& C : Cases) {
    PlayerSettings = TPlayerSettings();
    WriteValue("Software\\Drennic\\Tollimar\\General", "PitchScale", C.Value);
    ReadSkinSettings();
    ReadGeneralSettings(1);
    EXPECT_EQ(PlayerSettings.PitchScale, C.PitchScale) << C.Value;
  }
  WriteValue("Software\\Drennic\\Tollimar\\General", "VisualMode", "-99");
  WriteValue("Software\\Drennic\\Tollimar\\General", "DevMonitor", "10000");
  WriteValue("Software\\Drennic\\Tollimar\\General", "ReloadCurrent", "yes");
  ReadGeneralSettings(1);
  EXPECT_EQ(PlayerSettings.VisualMode, -99);
  EXPECT_EQ(PlayerSettings.DevMonitor, 10000);
  EXPECT_FALSE(PlayerSettings.ReloadCurrent) << "a text that is no number gives the default";
  // "LastApp" names the key whose "General" holds the values.
  WriteValue("Software\\Drennic\\Tollimar", "LastApp", "Software\\Other");
  WriteValue("Software\\Other\\General", "PitchScale", "6");
  WriteValue("Software\\Drennic\\Tollimar", "SelectedSkin", "Nightly");
  ReadSkinSettings();
  ReadGeneralSettings(1);
  EXPECT_EQ(PlayerSettings.LastApp, "Software\\Other");
  EXPECT_EQ(PlayerSettings.PitchScale, 6);
  EXPECT_EQ(AppSettings.SelectedSkin, "Nightly");
  for (const char* Outside : {"../Nightly", "/etc", "a\\b", ".."}) {
    WriteValue("Software\\Drennic\\Tollimar", "SelectedSkin", Outside);
    ReadSkinSettings();
    EXPECT_EQ(AppSettings.SelectedSkin, "Rudurerudo") << Outside;
  }
  for (const std::string& Name : {std::string(), std::string("Software\\Missing"), std::string(10000, 'k')}) {
    PlayerSettings = TPlayerSettings();
    WriteValue("Software\\Drennic\\Tollimar", "LastApp", Name);
    ReadSkinSettings();
    ReadGeneralSettings(3);
    EXPECT_EQ(PlayerSettings.PitchScale, 2) << Name.size();
    EXPECT_EQ(PlayerSettings.VisualMode, 3) << "the window's mode stays";
  }
}

TEST(PlayerRules, PitchGlideTimeAndNormalizeGain) {
  PlayerSettings = TPlayerSettings();
  struct Glide {
    float Delta;
    int32_t Ms;
  } Glides[] = {{0.1f, 50}, {2.5f, 1250}, {-2.5f, 1250}, {0.125f, 62}, {0.375f, 188}, {0.0f, 1}, {0.0009f, 1}};
  for (const Glide& G : Glides) EXPECT_EQ(PitchGlideTime(G.Delta), G.Ms) << G.Delta;
  PlayerSettings.SoftPitch = false;
  EXPECT_EQ(PitchGlideTime(2.5f), 1);
  EXPECT_EQ(PeakToNormalizeGain(16383), 1.0) << "without normalisation";
  PlayerSettings.UseNormalization = true;
  struct Gain {
    int32_t Peak;
    double Gain;
  } Gains[] = {{0, 1.0},
               {-5, 1.0},
               {16383, 32767.0 / 16383},
               {32767, 1.0},
               {(20000 << 16) | 100, 32767.0 / 20000},
               {(100 << 16) | 30000, 32767.0 / 30000},
               {int32_t(0x7FFF0001), 1.0}};
  for (const Gain& G : Gains) EXPECT_DOUBLE_EQ(PeakToNormalizeGain(G.Peak), G.Gain) << G.Peak;
  PlayerSettings = TPlayerSettings();
}

// ---------------------------------------------------------------------------------
// The window.

class PlayerWindow : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    soundtest::SetSetting("Output", "null");
    LayerRegisterDrivers();
    PlayerSettings = TPlayerSettings();
    SevranoPlayer::ShowPlayerMessage = [this](const std::string& Text, int32_t Ms) {
      Shown.push_back(Text + " @" + std::to_string(Ms));
    };
    Clock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    vcltest::Pump();
    Clock.reset();
    SevranoPlayer::ShowPlayerMessage = [](const std::string& Text, int32_t Ms) { ShowTimedMessage(Text, Ms); };
    SetParams({});
    PlayerSettings = TPlayerSettings();
    TPlayerFolder::TearDown();
  }
  // The window started with these files on its command line, past its first two slow
  // ticks (settings and device, then the first load).
  void Start(const std::vector<std::string>& Files) {
    std::vector<std::string> Params{"sevrano"};
    Params.insert(Params.end(), Files.begin(), Files.end());
    SetParams(Params);
    Form = new TMainForm(nullptr);
    Form->SlowTimerTimer(nullptr);
    Form->SlowTimerTimer(nullptr);
  }
  // Lets Ms of virtual time pass, the window's messages handled on the way.
  void Run(int Ms) {
    for (int T = 0; T < Ms; T += 50) {
      Clock->Advance(50);
      vcltest::Pump();
    }
  }
  TPlayerDeck& Deck() { return Form->Deck(); }
  int32_t Current() { return SevranoPlayer::FindListEntryByPath(Form->PlayList(), Deck().CurrentLine); }
  bool Playing() { return Deck().Channel->GetPlaying() && !Deck().Channel->Paused(); }
  // Plays the loaded title to its end.
  void PlayOut() {
    if (!Playing()) Form->PlayPause(0);
    const std::string Line = Deck().CurrentLine;
    for (int T = 0; T < 4000 && Deck().CurrentLine == Line && Playing(); T += 50) Run(50);
    Run(100);
  }
  std::string Line(const std::string& Path, int32_t Pitch = 0, float BPM = 0) {
    TAudioFileInfo Info;
    EXPECT_TRUE(ReadFileInfo(Path, Info)) << Path;
    Info.Pitch = Pitch;
    Info.BPM = BPM;
    return FileInfoToListLine(Info);
  }

  TMainForm* Form = nullptr;
  std::unique_ptr<TVirtualClock> Clock;
  std::vector<std::string> Shown;
};

TEST_F(PlayerWindow, ThreeFilesAreListedAndTheFirstIsLoadedNotStarted) {
  const std::string A = Sine("a.wav", 440, 1), B = Sine("b.wav", 880, 1), C = Sine("c.wav", 220, 1);
  Start({A, B, C});
  ASSERT_EQ(Form->PlayList()->Count(), 3);
  for (int32_t I = 0; I < 3; ++I)
    EXPECT_EQ(Form->PlayList()->Strings(I).substr(0, (I == 0   ? A
                                                      : I == 1 ? B
                                                               : C)
                                                         .size()),
              I == 0   ? A
              : I == 1 ? B
                       : C);
  EXPECT_EQ(Current(), 0);
  // The hidden list box selects and highlights the loaded entry.
  EXPECT_FALSE(Form->PlayListBox()->Visible());
  EXPECT_EQ(Form->PlayListBox()->ItemIndex(), 0);
  EXPECT_EQ(Form->PlayListBox()->HighLightIndex(0), 0);
  EXPECT_EQ(Deck().CueStateLED->GlyphIndex(), 1);
  EXPECT_FALSE(Deck().Channel->GetPlaying());
  EXPECT_EQ(Deck().PitchSlider->MaxValue(), 80) << "PitchScale 2: -80..80";
  EXPECT_EQ(Deck().PitchSlider->MinValue(), -80);
  EXPECT_TRUE(Shown.empty());
}

// Selecting an entry selects it alone and leaves the list where it was scrolled; an index
// outside the list clears the selection.
TEST_F(PlayerWindow, SelectingAnEntryKeepsTheTopRow) {
  Start({});
  TMMListBox* List = Form->PlayListBox();
  for (int32_t I = 0; I < 40; ++I) Form->PlayList()->Add("/music/title" + std::to_string(I) + ".mp3");
  List->SetTopIndex(10);
  const int32_t Top = List->TopIndex();
  for (int32_t Index : {3, 25, 39, -1, 40}) {
    Form->SelectEntry(List, Index);
    for (int32_t I = 0; I < 40; ++I) EXPECT_EQ(List->Selected(I), I == Index) << Index << ": row " << I;
    EXPECT_EQ(List->TopIndex(), Top) << Index;
  }
}

// A pop-up menu that tells where it would open instead of opening.
class TRecordingMenu : public TPopupMenu {
 public:
  explicit TRecordingMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}
  void Popup(int32_t X, int32_t Y) override { Opened.push_back(TPoint{X, Y}); }
  std::vector<TPoint> Opened;
};

TEST_F(PlayerWindow, ARightPressOnAButtonWithAMenuOpensItBelowTheButton) {
  Start({Sine("a.wav", 440, 0.5)});
  Form->Show();
  vcltest::Pump();
  auto* Menu = new TRecordingMenu(Form);
  auto* Button = dynamic_cast<TMMBitmapButton*>(Form->FindComponent("btnSystem"));
  ASSERT_NE(Button, nullptr);
  Button->SetPopupMenu(Menu);
  Button->SetEnabled(false);  // disabled buttons count too
  auto RightPressAt = [&](TControl* Over) {
    const TPoint At = Over->ClientToScreen(TPoint{Over->Width() / 2, Over->Height() / 2});
    SetCursorPos(At.x, At.y);
    PostMessage(Form->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, 0);
    Application->ProcessMessages();
  };
  RightPressAt(Button);
  const TPoint Below = Button->ClientToScreen(TPoint{1, Button->Height()});
  ASSERT_EQ(Menu->Opened.size(), 1u);
  EXPECT_EQ(Menu->Opened[0].x, Below.x);
  EXPECT_EQ(Menu->Opened[0].y, Below.y);
  EXPECT_EQ(Menu->PopupComponent(), Button);
  // A button without a menu, and other controls, open nothing.
  RightPressAt(dynamic_cast<TControl*>(Form->FindComponent("btnPlay1")));
  RightPressAt(Deck().PosSlider);
  EXPECT_EQ(Menu->Opened.size(), 1u);
  Button->SetPopupMenu(nullptr);
}

TEST_F(PlayerWindow, APlayListRowHintsItsTitleAtOnce) {
  Start({});
  EXPECT_TRUE(Application->OnShowHint == TShowHintEvent(Form, &TMainForm::AppShowHint));
  auto* List = new TMMListBox(Form);
  List->SetParent(Form);
  List->SetItemHeight(13);
  List->SetBounds(20, 30, 200, 130);
  for (const char* Artist : {"Ann", ""}) {
    TAudioFileInfo Info;
    Info.FileName = Path(std::string("song") + Artist + ".wav");
    Info.Artist = Artist;
    Info.Title = "Song";
    Info.Version = "Mix";
    List->Items()->Add(FileInfoToListLine(Info));
  }
  // The list line keeps the fields in capitals.
  EXPECT_EQ(SevranoPlayer::LineTitleText(List->Items()->Strings(0)), "ANN - SONG (MIX)");
  EXPECT_EQ(SevranoPlayer::LineTitleText(List->Items()->Strings(1)), "SONG (MIX)");
  struct Case {
    TControl* Over;
    intptr_t Tag;
    int32_t Y;
    bool CanShow;
    std::string Hint;
    int32_t Pause, HidePause;
  };
  const std::vector<Case> Cases = {
      {List, 0, 2, true, "1. " + SevranoPlayer::LineTitleText(List->Items()->Strings(0)), 0, 5000},
      {List, 0, 15, true, "2. " + SevranoPlayer::LineTitleText(List->Items()->Strings(1)), 0, 5000},
      {List, 4, 15, true, List->Items()->Strings(1), 0, 5000},
      {List, 0, 40, false, "original", 500, 2500},  // below the last row
      {Deck().PosSlider, 0, 2, true, "original", 500, 2500},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Hint + " at " + std::to_string(C.Y));
    List->SetTag(C.Tag);
    THintInfo Info;
    Info.HintControl = C.Over;
    Info.CursorPos = TPoint{10, C.Y};
    Info.HintPos = TPoint{400, 300};
    Info.HintStr = "original";
    bool CanShow = true;
    Application->SetHintPause(123);
    Form->AppShowHint(Info.HintStr, CanShow, Info);
    EXPECT_EQ(CanShow, C.CanShow);
    EXPECT_EQ(Info.HintStr, C.Hint);
    EXPECT_EQ(Application->HintPause(), C.Pause);
    EXPECT_EQ(Application->HintHidePause(), C.HidePause);
    EXPECT_EQ(Info.HintPos.y, 300);
    EXPECT_EQ(Info.HintPos.x, C.Over == List && C.CanShow ? List->ClientToScreen(TPoint{0, 0}).x + 5 : 400);
  }
  // The hooks go with the window.
  Form->Free();
  Form = nullptr;
  EXPECT_TRUE(Application->OnShowHint == nullptr);
  EXPECT_TRUE(Application->OnMessage == nullptr);
}

TEST(PlayerCursors, TheThreeDragCursorsAreTheScreensCursorsOneToThree) {
  const char* Names[] = {"CR_TRACKDRAG", "CR_TRACKADD", "CR_TRACKDELETE"};
  for (int32_t N = 1; N <= 3; ++N) {
    SCOPED_TRACE(Names[N - 1]);
    TCursorResource Info;
    ASSERT_TRUE(GetCursorResource(Screen->Cursors(N), Info));
    EXPECT_EQ(Info.Name, Names[N - 1]);
    // A cursor file of one 32x32 two-colour picture whose hot spot is the arrow's tip.
    ASSERT_EQ(Info.Size, 326u);
    const auto* B = static_cast<const uint8_t*>(Info.Data);
    EXPECT_EQ(B[2] | B[3] << 8, 2) << "cursor";
    EXPECT_EQ(B[6], 32);
    EXPECT_EQ(B[7], 32);
    EXPECT_EQ(B[10] | B[11] << 8 | B[12] << 16 | B[13] << 24, 0) << "hot spot (0, 0)";
  }
  EXPECT_NE(Screen->Cursors(1), Screen->Cursors(2));
  EXPECT_NE(Screen->Cursors(2), Screen->Cursors(3));
}

TEST_F(PlayerWindow, TheEndOfTheListLoopsOrEjects) {
  const std::string A = Sine("a.wav", 440, 0.5), B = Sine("b.wav", 880, 0.5);
  Start({A, B});
  Form->PlayPause(0);
  PlayOut();
  EXPECT_EQ(Current(), 1) << "the next title";
  EXPECT_TRUE(Playing());
  PlayOut();
  EXPECT_EQ(Current(), 0) << "loop on: the first again, playing";
  EXPECT_TRUE(Playing());
  Form->btnLoopClick(nullptr);
  EXPECT_FALSE(Deck().LoopList);
  PlayOut();
  EXPECT_EQ(Current(), 1);
  PlayOut();
  EXPECT_TRUE(Deck().Channel->IsEmpty()) << "loop off: the deck ejects at the end";
  EXPECT_TRUE(Deck().CurrentLine.empty());
}

TEST_F(PlayerWindow, SinglePlayAndReloadCurrent) {
  const std::string A = Sine("a.wav", 440, 0.5), B = Sine("b.wav", 880, 0.5);
  struct Case {
    bool Reload, Loop;
    int32_t Index;
    bool Plays;
  } Cases[] = {{false, true, 1, false}, {true, true, 0, true}, {true, false, 0, false}, {false, false, 1, false}};
  for (const Case& C : Cases) {
    Start({A, B});
    PlayerSettings.ReloadCurrent = C.Reload;
    Form->btnSinglePlayClick(nullptr);
    if (!C.Loop) Form->btnLoopClick(nullptr);
    PlayOut();
    EXPECT_EQ(Current(), C.Index) << C.Reload << C.Loop;
    EXPECT_EQ(Playing(), C.Plays) << C.Reload << C.Loop;
    Form->Free();
    Form = nullptr;
    vcltest::Pump();
  }
}

TEST_F(PlayerWindow, PlaysCountAfterAMinuteOrNearlyTheWholeTitle) {
  const std::string Long = Sine("long.wav", 440, 300), Short = Sine("short.wav", 880, 30);
  struct Case {
    const std::string* Path;
    int64_t Elapsed;
    int Count;
  } Cases[] = {{&Long, 60000, 0}, {&Long, 60001, 1}, {&Short, 28000, 0}, {&Short, 29500, 1}};
  Start({Long, Short});
  for (const Case& C : Cases) {
    const int32_t Index = SevranoPlayer::FindListEntry(Form->PlayList(), *C.Path);
    ASSERT_TRUE(Form->LoadPlayer(0, Index));
    SevranoPlayer::SetListWord(Form->PlayList(), Index, 0x1200, 7);
    Deck().PlayStart = int64_t(GetTickCount()) - C.Elapsed;
    Form->CountPlay(0);
    EXPECT_EQ(SevranoPlayer::PlayCount(Form->PlayList(), Index), 0x1200 + C.Count) << *C.Path << " " << C.Elapsed;
    EXPECT_EQ(SevranoPlayer::ShufflePosition(Form->PlayList(), Index), 7) << "the shuffle word stays";
    EXPECT_EQ(Deck().PlayStart, -1);
  }
  // The low byte wraps from 255 to 0, the high byte stays.
  SevranoPlayer::SetListWord(Form->PlayList(), 0, 0x12FF, 0);
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  Deck().PlayStart = int64_t(GetTickCount()) - 70000;
  Form->CountPlay(0);
  EXPECT_EQ(SevranoPlayer::PlayCount(Form->PlayList(), 0), 0x1200);
}

TEST_F(PlayerWindow, DroppedFilesLoadTheFirstAtOnce) {
  const std::string A = Sine("a.wav", 440, 1), B = Sine("b.wav", 880, 1), C = Sine("c.wav", 220, 1);
  Start({A});
  Form->PlayPause(0);
  ASSERT_TRUE(Playing());
  // As the desktop drops them: WM_DROPFILES with a drop handle.
  HDROP Drop = mmwindows::MakeDrop({B, C}, POINT{10, 10}, true);
  EXPECT_EQ(SendMessage(Form->Handle(), WM_DROPFILES, WPARAM(Drop), 0), 0);
  EXPECT_EQ(Form->PlayList()->Count(), 3);
  EXPECT_EQ(Current(), 1) << "the first dropped file, while the other played";
  EXPECT_EQ(DragQueryFile(Drop, 0xFFFFFFFF, nullptr, 0), 0u) << "the drop was finished";
}

TEST_F(PlayerWindow, AMissingHeadEntryWaitsForAHandedOverFile) {
  const std::string A = Sine("a.wav", 440, 1), B = Sine("b.wav", 880, 1), Gone = Sine("gone.wav", 220, 1);
  SetParams({"sevrano", Gone, A});
  Form = new TMainForm(nullptr);
  // Deleted between listing and loading.
  std::filesystem::remove(Gone);
  for (int I = 0; I < 4; ++I) Form->SlowTimerTimer(nullptr);
  EXPECT_TRUE(Deck().Channel->IsEmpty()) << "nothing loads after a missing head entry";
  EXPECT_TRUE(Deck().EntryMissing);
  EXPECT_EQ(Form->PlayList()->Count(), 2) << "the entry stays";
  EXPECT_TRUE(Shown.empty()) << "and nothing is shown";
  // A file handed over by a second start lifts the block and is loaded, not started.
  ATOM Atom = GlobalAddAtom(B.c_str());
  ASSERT_NE(Atom, 0);
  EXPECT_EQ(SendMessage(Form->Handle(), SevranoPlayer::FileMessage(), Atom, 0), 1);
  GlobalDeleteAtom(Atom);
  Form->SlowTimerTimer(nullptr);
  EXPECT_EQ(Current(), 2);
  EXPECT_FALSE(Deck().Channel->GetPlaying());
  // Messages that name nothing add nothing.
  for (WPARAM Bad : {WPARAM(0), WPARAM(0xFFFF), WPARAM(0xC000 + 999)})
    EXPECT_EQ(SendMessage(Form->Handle(), SevranoPlayer::FileMessage(), Bad, 0), 1);
  EXPECT_EQ(Form->PlayList()->Count(), 3);
}

TEST_F(PlayerWindow, AFailedLoadReportsRemovesAndGoesOn) {
  const std::string A = Sine("a.wav", 440, 1);
  WriteWholeFile(Path("text.mp3"), "This is no audio file.\n");
  WriteWholeFile(Path("empty.wav"), "");
  // Files the list refuses are never listed; lines of such files that come in a list are
  // refused at their load.
  SetParams({"sevrano", Path("text.mp3"), Path("empty.wav")});
  Form = new TMainForm(nullptr);
  EXPECT_EQ(Form->PlayList()->Count(), 0);
  for (const std::string& Bad : {Path("text.mp3"), Path("empty.wav")}) {
    TAudioFileInfo Info;
    Info.FileName = Bad;
    Info.FileType = Bad.back() == '3' ? "MP3" : "WAV";
    Form->PlayList()->Add(FileInfoToListLine(Info));
  }
  Form->PlayList()->Add(Line(A));
  for (int I = 0; I < 4 && Deck().Channel->IsEmpty(); ++I) Form->SlowTimerTimer(nullptr);
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0], "Unable to load \"text.mp3\" ! @3000");
  EXPECT_EQ(Shown[1], "Unable to load \"empty.wav\" ! @3000");
  EXPECT_EQ(Form->PlayList()->Count(), 1);
  EXPECT_EQ(Current(), 0) << "a.wav, which moved up";
}

TEST_F(PlayerWindow, AClosedEngineIsReportedAtALoad) {
  const std::string A = Sine("a.wav", 440, 1);
  SetParams({"sevrano", A});
  Form = new TMainForm(nullptr);
  EXPECT_FALSE(Form->LoadPlayer(0, 0));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind("Unable to open \"", 0), 0u) << Shown[0];
  EXPECT_EQ(Form->PlayList()->Count(), 1) << "the entry stays";
}

TEST_F(PlayerWindow, ATitlesPitchFieldIsItsBasePitch) {
  const std::string A = Sine("a.wav", 440, 1);
  Start({});
  Form->PlayList()->Add(Line(A, 25));
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  EXPECT_DOUBLE_EQ(Deck().Channel->BasePitch(), 2.5);
}

TEST_F(PlayerWindow, ShuffleIsAPermutationWithTheCurrentEntryFirst) {
  std::vector<std::string> Files;
  for (int I = 0; I < 5; ++I) Files.push_back(Sine("t" + std::to_string(I) + ".wav", 300 + 100 * I, 0.3));
  Start(Files);
  RandSeed = 4711;
  Form->btnShuffleClick(nullptr);
  ASSERT_TRUE(Deck().Shuffle);
  std::set<int> Positions;
  for (int32_t I = 0; I < 5; ++I) Positions.insert(SevranoPlayer::ShufflePosition(Form->PlayList(), I));
  EXPECT_EQ(Positions, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(SevranoPlayer::ShufflePosition(Form->PlayList(), Current()), 0) << "the current entry is first";
  // Played on, each entry comes once before any repeats.
  std::set<int32_t> Played{Current()};
  for (int I = 0; I < 4; ++I) {
    ASSERT_TRUE(Form->NextTrack(0));
    Played.insert(Current());
  }
  EXPECT_EQ(Played.size(), 5u);
  // Without a current entry every entry draws.
  RandSeed = 99;
  Form->ShuffleList(Form->PlayList(), -1);
  Positions.clear();
  for (int32_t I = 0; I < 5; ++I) Positions.insert(SevranoPlayer::ShufflePosition(Form->PlayList(), I));
  EXPECT_EQ(Positions, (std::set<int>{0, 1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------------
// Transport, pitch, read-outs and keys.

uint32_t Ctrl(uint32_t Key, uint32_t Event) { return Key | 17u << 16 | Event << 24; }

TEST_F(PlayerWindow, CtrlF9HeldSpeedsUp) {
  Start({});
  const int32_t Before = Deck().PitchSlider->Position();
  std::vector<int32_t> Steps;
  for (int T = 0; T <= 2500; T += 100) {
    const int32_t P = Deck().PitchSlider->Position();
    ASSERT_TRUE(Form->ExecuteCommand(Ctrl(VK_F1 + 8, 2)));
    Steps.push_back(Deck().PitchSlider->Position() - P);
    Run(100);
  }
  EXPECT_EQ(Steps.front(), 1);
  EXPECT_EQ(Steps[10], 2) << "after 1000 ms";
  EXPECT_EQ(Steps[15], 3) << "after 1500 ms";
  EXPECT_EQ(Steps[20], 4) << "after 2000 ms";
  EXPECT_TRUE(std::is_sorted(Steps.begin(), Steps.end()));
  EXPECT_TRUE(Form->ExecuteCommand(Ctrl(VK_F1 + 8, 1)));
  EXPECT_EQ(Form->HeldCommand(), -1);
  EXPECT_GT(Deck().PitchSlider->Position(), Before);
}

TEST_F(PlayerWindow, TrackBackWithinTwoSecondsGoesToThePreviousEntry) {
  const std::string A = Sine("a.wav", 440, 5), B = Sine("b.wav", 880, 5);
  struct Case {
    int PlayMs;
    int32_t Expected;
  } Cases[] = {{500, 0}, {2500, 1}};
  for (const Case& C : Cases) {
    Start({A, B});
    ASSERT_TRUE(Form->LoadPlayer(0, 1));
    Form->PlayPause(0);
    Run(C.PlayMs);
    Form->btnTrackBackwardMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
    Form->btnTrackMouseUp(nullptr, mbLeft, TShiftState(), 0, 0);
    Run(400);
    EXPECT_EQ(Current(), C.Expected) << C.PlayMs;
    EXPECT_TRUE(Playing()) << "it was playing, so it plays on";
    Form->Free();
    Form = nullptr;
    vcltest::Pump();
  }
}

TEST_F(PlayerWindow, NextTrackHeldSkipsFasterAndLoadsAfterRelease) {
  std::vector<std::string> Files;
  const std::string A = Sine("a.wav", 440, 2);
  for (int I = 0; I < 40; ++I) {
    std::filesystem::copy_file(A, Path("t" + std::to_string(I) + ".wav"));
    Files.push_back(Path("t" + std::to_string(I) + ".wav"));
  }
  Start(Files);
  Form->PlayPause(0);
  Form->btnTrackForwardMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
  std::vector<int32_t> Intervals;
  for (int T = 0; T < 2000; T += 50) {
    Run(50);
    Intervals.push_back(int32_t(Form->SeekTimerControl()->Interval()));
  }
  Form->btnTrackMouseUp(nullptr, mbLeft, TShiftState(), 0, 0);
  EXPECT_EQ(Current(), 0) << "nothing loads while held";
  EXPECT_FALSE(Playing()) << "the title stops";
  EXPECT_EQ(Intervals.front(), 500);
  EXPECT_LT(Intervals.back(), 250) << "ever faster";
  EXPECT_GE(*std::min_element(Intervals.begin(), Intervals.end()), 50);
  const int32_t Shown = Deck().OrderIndex;
  EXPECT_GT(Shown, 8);
  Run(300);
  EXPECT_EQ(Current(), Shown) << "the entry shown loads 250 ms after the release";
  EXPECT_TRUE(Playing()) << "and plays, as the deck played";
}

TEST_F(PlayerWindow, BendTargetsFollowThePitchScale) {
  const std::string A = Sine("a.wav", 440, 5);
  Start({A});
  struct Case {
    double From, Target;
    bool Up;
  } Cases[] = {{-8, -12, false}, {0, -8, false}, {8, 12, true}, {0, 8, true}, {5, 8, true}};
  for (const Case& C : Cases) {
    Deck().Channel->PitchTo(0, C.From);
    Run(100);
    ASSERT_NEAR(Deck().Channel->Pitch(), C.From, 0.01);
    if (C.Up)
      Form->btnPitchBendUpMouseDown(nullptr, mbRight, TShiftState(), 0, 0);
    else
      Form->btnPitchBendDownMouseDown(nullptr, mbRight, TShiftState(), 0, 0);
    Run(100);
    EXPECT_NEAR(Deck().Channel->Pitch(), C.Target, 0.01) << C.From << (C.Up ? " up" : " down");
    Form->btnPitchBendMouseUp(nullptr, mbRight, TShiftState(), 0, 0);
    Run(100);
    EXPECT_NEAR(Deck().Channel->Pitch(), 0, 0.01) << "back to the slider's pitch, off";
  }
}

TEST_F(PlayerWindow, VisualModesTrackDigitsAndTheTempoReadOut) {
  const std::string A = Sine("a.wav", 440, 1);
  Start({});
  Form->SetVisualMode(6);
  for (int32_t Expected : {-1, 0, 1}) {
    Form->imageVisualClick(nullptr);
    EXPECT_EQ(Form->VisualMode(), Expected);
  }
  auto Digit = [&](const char* Name) { return dynamic_cast<TMMBitmapLEDDigit*>(Form->FindComponent(Name)); };
  struct Track {
    int32_t N;
    bool UnitsShown;
    int32_t Hundreds, Tens, Units;
  } Tracks[] = {{7, false, 0, 7, -1}, {42, false, 4, 2, -1}, {123, true, 1, 2, 3}};
  for (const Track& T : Tracks) {
    Form->ShowTrackNumber(0, T.N);
    EXPECT_EQ(Digit("ledTrack11")->Visible(), T.UnitsShown) << T.N;
    EXPECT_EQ(Digit("ledTrack13")->Value(), T.Hundreds) << T.N;
    EXPECT_EQ(Digit("ledTrack12")->Value(), T.Tens) << T.N;
    if (T.Units >= 0) {
      EXPECT_EQ(Digit("ledTrack11")->Value(), T.Units) << T.N;
    }
  }
  // 128.0 BPM at +2 %: 130.56, shown as 130.5.
  Form->PlayList()->Add(Line(A, 0, 128.0f));
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  Deck().PitchLED->SetGlyphIndex(3);
  Form->SetBPMMode(0, true);
  Form->ShowPitch(0, 2.0f);
  EXPECT_EQ(Deck().PitchSignDigit->Value(), 1);
  EXPECT_EQ(Deck().PitchDigit3->Value(), 3);
  EXPECT_EQ(Deck().PitchDigit2->Value(), 0);
  EXPECT_EQ(Deck().PitchDigit1->Value(), 5);
  EXPECT_TRUE(Deck().PitchSignDigit->Visible());
}

TEST_F(PlayerWindow, TheKeyMap) {
  const std::string A = Sine("a.wav", 440, 5);
  Start({A});
  struct Key {
    uint32_t Command;
    bool Taken;
  } Keys[] = {
      {Ctrl('Z', 2), true},       {Ctrl('Z', 1), true},        // pitch switch
      {Ctrl(VK_F1 + 3, 2), true}, {Ctrl(VK_F1 + 3, 1), true},  // time mode
      {Ctrl('Q', 2), false},                                   // no command
      {13u | 2u << 24, true},     {13u | 2u << 24, false},     // Enter, then its repeat ignored
      {13u | 1u << 24, true},                                  // Enter released
      {Ctrl(8, 2), false},                                     // Ctrl+Backspace: no pitch-to-deck here
      {32u | 2u << 24, false},                                 // Space without Ctrl
      {Ctrl(VK_F1 + 1, 2), true}, {Ctrl(VK_F1 + 1, 1), true},  // cue
  };
  for (const Key& K : Keys) EXPECT_EQ(Form->ExecuteCommand(K.Command), K.Taken) << std::hex << K.Command;
  EXPECT_EQ(Deck().PitchLED->GlyphIndex(), 3);
  EXPECT_TRUE(Deck().RemainingMode);
  EXPECT_EQ(Deck().CueStateLED->GlyphIndex(), 1) << "cued";
  EXPECT_FALSE(Playing());
  // Through the window as keys arrive: Enter plays.
  PostMessage(Form->Handle(), WM_KEYDOWN, VK_RETURN, 0);
  PostMessage(Form->Handle(), WM_KEYUP, VK_RETURN, 0);
  vcltest::Pump();
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Form->HeldCommand(), -1);
}

}  // namespace

namespace {

// The window as it shows, drawn from the default skin's "Player.bml": the pictures sit at
// the places of the layout table.
TEST_F(PlayerWindow, TheSkinsPicturesSitWhereTheControlsAre) {
  const std::string A = Sine("a.wav", 440, 1);
  Start({A});
  Form->Show();
  vcltest::Pump();
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  ASSERT_EQ(Shown.Width, PlayerWidth);
  ASSERT_EQ(Shown.Height, PlayerHeight);
  if (const char* Dump = std::getenv("MM_PLAYER_PICTURE")) {
    // A PPM of the window for a look by eye.
    std::ofstream Out(Dump, std::ios::binary);
    Out << "P6\n" << Shown.Width << " " << Shown.Height << "\n255\n";
    for (uint32_t P : Shown.Pixels) Out << char(P >> 16) << char(P >> 8) << char(P);
  }
  // The cue lamp is lit (loaded, not playing), the play lamp is off.
  const TPlayerLayoutEntry* Cue = PlayerLayoutEntry("ledCueState1");
  const TPlayerLayoutEntry* Play = PlayerLayoutEntry("ledPlayState1");
  EXPECT_EQ(Shown.At(Cue->Left + 6, Cue->Top + 4), 0xFF3C28u) << "glyph 1 of the lamps";
  EXPECT_EQ(Shown.At(Play->Left + 6, Play->Top + 4), 0x281E14u) << "glyph 0";
  // The loop switch is on, the shuffle switch off: their marks are lit or not.
  const TPlayerLayoutEntry* Loop = PlayerLayoutEntry("btnLoop1");
  const TPlayerLayoutEntry* Shuffle = PlayerLayoutEntry("btnShuffle1");
  auto LitPixels = [](const mmwindows::TImage& Picture, const TPlayerLayoutEntry* E) {
    int32_t N = 0;
    for (int32_t Y = E->Top; Y < E->Top + E->Height; ++Y)
      for (int32_t X = E->Left; X < E->Left + E->Width; ++X) N += Picture.At(X, Y) == 0x6EF078u;
    return N;
  };
  EXPECT_GT(LitPixels(Shown, Loop), 0);
  EXPECT_EQ(LitPixels(Shown, Shuffle), 0);
  Form->btnShuffleClick(nullptr);
  vcltest::Pump();
  EXPECT_GT(LitPixels(vcltest::Shown(Form), Shuffle), 0) << "switched on";
  // Each LED digit of the time shows one digit in its cell: between its top and bottom
  // bars no row of the cell is left all dark (a strip drawn into one cell, or segments
  // that leave a gap across the middle, would read as two stacked digits).
  for (const char* Name : {"ledMin12", "ledMin11", "ledSec12", "ledSec11", "ledMSec12", "ledMSec11"}) {
    const TPlayerLayoutEntry* D = PlayerLayoutEntry(Name);
    std::vector<bool> Lit;
    for (int32_t Y = D->Top; Y < D->Top + D->Height; ++Y) {
      bool Any = false;
      for (int32_t X = D->Left; X < D->Left + D->Width; ++X) Any = Any || Shown.At(X, Y) != 0;
      Lit.push_back(Any);
    }
    const auto First = std::find(Lit.begin(), Lit.end(), true);
    const auto Last = std::find(Lit.rbegin(), Lit.rend(), true).base();
    ASSERT_TRUE(First < Last) << Name << " shows nothing";
    EXPECT_TRUE(std::all_of(First, Last, [](bool B) { return B; })) << Name << " has a dark row inside its digit";
    EXPECT_GE(Last - First, D->Height - 4) << Name << " is not as tall as its cell";
  }
  // Every button wears a face of its own: no two show the same picture.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> Faces;
  for (const TPlayerLayoutEntry& E : PlayerLayoutTable()) {
    if (std::string(E.Class) != "TMMBitmapButton") continue;
    std::vector<uint32_t> Face;
    for (int32_t Y = E.Top; Y < E.Top + E.Height; ++Y)
      for (int32_t X = E.Left; X < E.Left + E.Width; ++X) Face.push_back(Shown.At(X, Y));
    for (const auto& [Other, Seen] : Faces) EXPECT_NE(Face, Seen) << E.Name << " looks like " << Other;
    Faces.emplace_back(E.Name, Face);
  }
  EXPECT_EQ(Faces.size(), 21u);
  // Dragged by its title bar, the window follows the pointer.
  const int32_t Left = Form->Left(), Top = Form->Top();
  SetCursorPos(100, 100);
  Form->imgMainMouseDown(nullptr, mbLeft, TShiftState(), 5, 5);
  SetCursorPos(130, 90);
  Form->imgMainMouseMove(nullptr, TShiftState(), 35, -5);
  Form->imgMainMouseUp(nullptr, mbLeft, TShiftState(), 35, -5);
  SetCursorPos(200, 200);
  Form->imgMainMouseMove(nullptr, TShiftState(), 0, 0);
  EXPECT_EQ(Form->Left(), Left + 30);
  EXPECT_EQ(Form->Top(), Top - 10);
}

// Every button of the window says what it does: none is left without a caption, a
// picture of its own or a hint, and each hint shows when the pointer rests on it.
TEST_F(PlayerWindow, EveryButtonShowsWhatItDoes) {
  Start({});
  Form->Show();
  vcltest::Pump();
  std::vector<std::string> Blank;
  buttonwalk::BlankButtons(Form, Blank);
  std::string Listed;
  for (const std::string& B : Blank) Listed += B + "\n";
  EXPECT_TRUE(Blank.empty()) << Listed;
  for (int32_t I = 0; I < Form->ComponentCount(); ++I)
    if (auto* B = dynamic_cast<TMMBitmapButton*>(Form->Components(I)); B && !B->Hint().empty()) {
      EXPECT_TRUE(B->ShowHint()) << B->Name();
    }
}

// The window with a title loaded and not started, as the status timer leaves it: the
// golden picture that the program itself shows on an X display (checked by the X test).
TEST_F(PlayerWindow, TheWindowWithATitleLoaded) {
  Start({Sine("a.wav", 440, 1)});
  Form->Show();
  Run(1000);
  EXPECT_EQ(playervisuals::AgainstGolden(vcltest::Shown(Form), "playerwindow.bmp"), "");
  // The title line is one of the visual area's modes: it lies inside the area, shows its
  // fifteen characters whatever the title's length, and is hidden in the default mode.
  TMMLEDLABEL* Label = Deck().ScrollLabel;
  const TPlayerLayoutEntry* Area = PlayerLayoutEntry("imageVisual1");
  EXPECT_FALSE(Label->Visible());
  Form->SetVisualMode(6);
  Form->ApplyVisualMode();
  vcltest::Pump();
  EXPECT_TRUE(Label->Visible());
  EXPECT_EQ(Label->NumChars(), 15);
  EXPECT_GE(Label->Left(), Area->Left);
  EXPECT_GE(Label->Top(), Area->Top);
  EXPECT_LE(Label->Left() + Label->Width(), Area->Left + Area->Width);
  EXPECT_LE(Label->Top() + Label->Height(), Area->Top + Area->Height);
}

// The visual modes as the program draws them (the displays at their own depth), pixel for
// pixel against the golden picture, and probes of their geometry against the same modes
// fed with silence: the meters' spots start at their left ends, the wide spectrum's
// bars keep their gaps and all fit the width (the 16 kHz bar is shown), the narrow ones
// show each tone's bar, the oscilloscope moves one dot per column off its silent line.
TEST_F(PlayerWindow, TheVisualModesPictures) {
  Start({});
  Form->Show();
  vcltest::Pump();
  const mmwindows::TImage All = playervisuals::ModesPicture(Form, [&] { return vcltest::Shown(Form); });
  EXPECT_EQ(playervisuals::AgainstGolden(All), "");
  using playervisuals::ModeOf;
  const mmwindows::TImage Silent = playervisuals::ModesPicture(
      Form, [&] { return vcltest::Shown(Form); }, true);
  const TRect Area = playervisuals::VisualArea();
  // A display's drawing area (inside its bevel) in the stacked pictures.
  auto Local = [&](const char* Name) {
    const TPlayerLayoutEntry* E = PlayerLayoutEntry(Name);
    const int32_t B = dynamic_cast<TMMDIBGraphicControl*>(Form->FindComponent(Name))->GetBevelExtent();
    return TRect{E->Left - Area.left + B, E->Top - Area.top + B, E->Left - Area.left + E->Width - B,
                 E->Top - Area.top + E->Height - B};
  };
  // The number of pixels in each column of a display in which a mode's picture differs
  // from the same mode's in silence.
  auto Drawn = [&](int32_t Mode, const TRect& R) {
    const mmwindows::TImage P = ModeOf(All, Mode), Bare = ModeOf(Silent, Mode);
    std::vector<int32_t> Count(size_t(R.right - R.left), 0);
    for (int32_t X = R.left; X < R.right; ++X)
      for (int32_t Y = R.top; Y < R.bottom; ++Y) Count[size_t(X - R.left)] += P.At(X, Y) != Bare.At(X, Y);
    return Count;
  };
  {
    SCOPED_TRACE("meters");
    const std::vector<int32_t> L = Drawn(0, Local("Level_L1")), R = Drawn(0, Local("Level_R1"));
    EXPECT_GT(L[0], 0) << "the spots start at the left end";
    auto Lit = [](const std::vector<int32_t>& C) {
      return int32_t(C.size()) - int32_t(std::count(C.begin(), C.end(), 0));
    };
    EXPECT_GT(Lit(L), Lit(R)) << "the louder side reaches further";
    EXPECT_GT(Lit(R), 0);
  }
  const TRect S = Local("Spectrum1");
  const int32_t Width = S.right - S.left;
  // The first column of the band of a bin in the bars of Tag pixels.
  auto BandColumn = [&](int32_t Tag, int32_t Bin) {
    std::vector<int32_t> X1(size_t(Width), 0), X2(size_t(Width), 0);
    SpectrumBandScale(Width, Tag, 1024, 44100, X1.data(), X2.data());
    for (int32_t C = 0; C < Width; ++C)
      if (X1[size_t(C)] >= 0 && X1[size_t(C)] <= Bin && Bin <= X2[size_t(C)]) return C;
    return -1;
  };
  for (int32_t Mode : {1, 2}) {
    SCOPED_TRACE("wide spectrum, mode " + std::to_string(Mode));
    const std::vector<int32_t> C = Drawn(Mode, S);
    for (int32_t X = 3; X < Width; X += 4) EXPECT_EQ(C[size_t(X)], 0) << "the gap at column " << X;
    for (int32_t Bin : playervisuals::ChordBins) {
      const int32_t Bar = BandColumn(3, Bin);
      ASSERT_GE(Bar, 0);
      ASSERT_LE(Bar + 3, Width);
      for (int32_t X = Bar; X < Bar + 3; ++X)
        EXPECT_GT(C[size_t(X)], 0) << "the bar of bin " << Bin << ", column " << X;
    }
  }
  for (int32_t Mode : {3, 4}) {
    SCOPED_TRACE("narrow spectrum, mode " + std::to_string(Mode));
    const std::vector<int32_t> C = Drawn(Mode, S);
    for (int32_t Bin : playervisuals::ChordBins) {
      const int32_t Bar = BandColumn(1, Bin);
      ASSERT_GE(Bar, 0);
      EXPECT_GT(C[size_t(Bar)], 0) << "the bar of bin " << Bin;
    }
  }
  {
    SCOPED_TRACE("oscilloscope");
    const mmwindows::TImage P = ModeOf(All, 5), Bare = ModeOf(Silent, 5);
    const TRect O = Local("Oscope1");
    const int32_t Mid = O.top + (O.bottom - O.top) / 2;
    int32_t Shown = 0;
    for (int32_t X = O.left; X < O.right; ++X) {
      int32_t Dots = 0;
      for (int32_t Y = O.top; Y < O.bottom; ++Y)
        if (P.At(X, Y) != Bare.At(X, Y)) {
          ++Dots;
          EXPECT_LE(std::abs(Y - Mid), 6) << "column " << X;
        }
      EXPECT_LE(Dots, 2) << "column " << X << ": the dot moved off the silent line";
      Shown += Dots;
    }
    EXPECT_GT(Shown, (O.right - O.left) / 2);
  }
}

// The deck's displays draw in the skin's visualisation colours over the window's
// background: the preload gauge's spots rise through the spot steps, the level meter's
// first spots use step 4, the oscilloscope's silent line is step 16.
TEST_F(PlayerWindow, TheDisplaysDrawInTheSkinsVisualisationColours) {
  Start({Sine("a.wav", 440, 1)});
  // Full colour, so that the pictures hold the skin's colours as they are (the displays
  // map them to their palette otherwise).
  for (TMMDIBGraphicControl* C :
       std::initializer_list<TMMDIBGraphicControl*>{Deck().PreloadGauge, Deck().LevelL, Deck().Oscope})
    C->SetBitsPerPixel(24);
  Form->Show();
  vcltest::Pump();
  Deck().PreloadGauge->SetProgress(100);
  Form->SetVisualMode(0);
  Form->ApplyVisualMode();
  Deck().LevelL->UpdateLevel(32767);
  vcltest::Pump();
  mmwindows::TImage Shown = vcltest::Shown(Form);
  // Inside the one-pixel frames: the gauge's spots rise from its bottom one pixel a step,
  // the meter's first spots use step 4.
  const TPlayerLayoutEntry* G = PlayerLayoutEntry("ledPreload1");
  const int32_t Bottom = G->Top + G->Height - 2, Middle = G->Left + G->Width / 2;
  auto Colour = [](int32_t Entry) { return vcltest::Rgb(TColor(VisColorValue(Entry))); };
  EXPECT_EQ(Shown.At(Middle, Bottom), Colour(SpotColorEntry(0))) << "gauge";
  EXPECT_EQ(Shown.At(Middle, Bottom - 1), Colour(SpotColorEntry(1))) << "gauge";
  const TPlayerLayoutEntry* L = PlayerLayoutEntry("Level_L1");
  EXPECT_EQ(Shown.At(L->Left + 1, L->Top + L->Height / 2), Colour(SpotColorEntry(VisibleStep(4)))) << "level";

  Form->SetVisualMode(5);
  Form->ApplyVisualMode();
  std::vector<uint8_t> Silence(size_t(Deck().Oscope->DataSize()) + 16, 0);
  Deck().Oscope->RefreshPCMData(Silence.data());
  vcltest::Pump();
  Shown = vcltest::Shown(Form);
  const TPlayerLayoutEntry* O = PlayerLayoutEntry("Oscope1");
  EXPECT_EQ(Shown.At(O->Left + O->Width / 2, O->Top + O->Height / 2), Colour(18)) << "scope";
}

}  // namespace
