// The decks of the main window on the null device at virtual time: loading and ejecting
// list entries made by sox, the medium checks and CD drive claims, play, pause, brake and
// cue, the end of a title, and the transport buttons with their repeat timers.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "DeckTestSupport.h"
#include "app/dialogs/DialogTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "controls/MMBmpLED.h"
#include "controls/MMGroups.h"
#include "controls/MMLEDLbl.h"
#include "core/MMHTimer.h"
#include "lists/MainLists.h"
#include "main/CommandWord.h"
#include "main/Commands.h"
#include "main/MainListsPane.h"
#include "titles/Archive.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "win/RegIniFile.h"

namespace {

using MainDecks = maintest::DeckFixture;

TEST_F(MainDecks, ListStepsWrapAndAOneLineListHasNoNext) {
  struct Case {
    int32_t Count, From;
    bool Next;
    int32_t Result, After;
  } Cases[] = {
      {3, 0, true, 1, 1},  {3, 2, true, 0, 0},   {3, 0, false, 2, 2}, {3, 1, false, 0, 0},
      {1, 0, true, -1, 0}, {1, 0, false, -1, 0}, {0, -1, true, 0, 0},
  };
  for (const Case& C : Cases) {
    SetList(0, std::vector<std::string>(size_t(C.Count), Line("/x.wav")));
    int32_t I = C.From;
    EXPECT_EQ(C.Next ? Form->Desk->Decks[0]->NextListIndex(I) : Form->Desk->Decks[0]->PrevListIndex(I), C.Result)
        << C.Count << " " << C.From;
    EXPECT_EQ(I, C.After) << C.Count << " " << C.From;
  }
}

TEST_F(MainDecks, LoadShowsTheTitleAndEjectEmptiesTheDeck) {
  const std::string A = Title("a.wav", 3);
  TAudioFileInfo I;
  InitFileInfo(I);
  I.FileName = A;
  I.Artist = "ARTIST";
  I.Title = "TITLE";
  I.EntryID = 1;
  SetList(0, {FileInfoToListLine(I)});
  TDeckView& P = Form->Desk->Decks[0]->View();
  TDeckProbe Q(*Form->Desk->Decks[0]);
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0)) << (Messages.empty() ? "" : Messages[0]);
  vcltest::Pump();
  EXPECT_EQ(P.FileLine, FileInfoToListLine(I));
  // The title line above the display shows artist and title, whatever the display shows.
  for (int32_t Mode : {0, 1, 5}) {
    P.VisualMode = Mode;
    Form->Desk->Feed->SetVisualMode(0);
    EXPECT_TRUE(P.ScrollLabel->Visible()) << Mode;
    EXPECT_EQ(Trim(P.ScrollLabel->ShownText()), "ARTIST - TITLE") << Mode;
  }
  EXPECT_FALSE(Form->Desk->Decks[0]->Empty());
  EXPECT_NEAR(P.PosSlider->MaxValue(), 3000, 30);
  EXPECT_TRUE(P.PosSlider->Enabled());
  EXPECT_EQ(Glyph(P.ledCueState), 1);
  EXPECT_EQ(Form->Desk->Decks[0]->Loading(), 0);
  EXPECT_TRUE(Form->Desk->Decks[0]->Idle());
  EXPECT_EQ(Q.CueMemLoaded, 1);
  EXPECT_TRUE(Messages.empty());

  Form->Desk->Decks[0]->Eject();
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_TRUE(P.FileLine.empty());
  EXPECT_EQ(Trim(P.ScrollLabel->ShownText()), "");
  EXPECT_FALSE(P.PosSlider->Enabled());
  EXPECT_TRUE(Form->Desk->Decks[0]->Idle());
  EXPECT_EQ(Form->GetListBox(0)->Count(), 1) << "ejecting keeps the line";
}

TEST_F(MainDecks, AMissingFileKeepsItsLineAndAnUnreadableOneLosesIt) {
  const std::string Good = Title("good.wav", 2);
  const std::string Gone = (FFolder / "gone.wav");
  const std::string Bad = (FFolder / "bad.wav");
  WriteWholeFile(Bad, std::string(4000, 'x'));
  const std::string Pipe = (FFolder / "pipe.wav");
  ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
  SetList(0, {Line(Gone), Line(Bad), Line(Pipe), Line(Good)});
  TDeckView& P = Form->Desk->Decks[0]->View();
  TDeckProbe Q(*Form->Desk->Decks[0]);

  // A stick that is not plugged in: the entry stays, and the continuation moves past it.
  EXPECT_FALSE(Form->Services->LoadPlayer(0, 0));
  EXPECT_EQ(Form->GetListBox(0)->Count(), 4);
  EXPECT_TRUE(Form->Desk->Decks[0]->MediaMissing());
  EXPECT_EQ(Q.LoadFailed, 1);
  EXPECT_EQ(P.ReloadIndex, 1);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Unable to load \"gone.wav\" !");

  // A file that is there but holds no audio goes from the list.
  EXPECT_FALSE(Form->Services->LoadPlayer(0, 1));
  EXPECT_EQ(Form->GetListBox(0)->Count(), 3);
  EXPECT_FALSE(Form->Desk->Decks[0]->MediaMissing());
  EXPECT_EQ(P.ReloadIndex, 1);
  // A FIFO is never opened (its open would hold the window): it counts as unreadable.
  EXPECT_FALSE(Form->Services->LoadPlayer(0, 1));
  EXPECT_EQ(Form->GetListBox(0)->Count(), 2);
  EXPECT_EQ(Form->GetListBox(0)->Strings(1), Line(Good));
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_TRUE(Form->Desk->Decks[0]->Idle());
  EXPECT_TRUE(Form->Services->LoadPlayer(0, 1));
  // An index outside the list changes nothing.
  EXPECT_FALSE(Form->Services->LoadPlayer(0, 7));
  EXPECT_FALSE(Form->Desk->Decks[0]->Empty());
}

TEST_F(MainDecks, AMovedMediumIsFoundByItsLabelOrAskedFor) {
  // A CD track of the medium "MYCD" listed on drive E: is found in drive D:.
  SetList(0, {Line("E:\\Track01.cda", "MYCD")});
  EXPECT_TRUE(Form->CheckListEntryMedia(0, 0, true));
  EXPECT_EQ(ListLineFileName(Form->GetListBox(0)->Strings(0)), "D:\\Track01.cda");
  EXPECT_TRUE(Asked.empty());
  // Another medium is asked for once, then given up.
  Drives.Label = "OTHER";
  EXPECT_FALSE(Form->CheckListEntryMedia(0, 0, false));
  EXPECT_TRUE(Asked.empty());
  EXPECT_FALSE(Form->CheckListEntryMedia(0, 0, true));
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Please insert Media \"MYCD\" !");
  EXPECT_TRUE(Form->Desk->Decks[0]->MediaMissing());
  // A CD track without a label can never be found; its line goes when it is loaded.
  SetList(0, {Line("D:\\Track02.cda")});
  EXPECT_FALSE(Form->Services->LoadPlayer(0, 0));
  EXPECT_EQ(Form->GetListBox(0)->Count(), 0);
}

TEST_F(MainDecks, CDDriveClaims) {
  const std::string Track = Line("D:\\Track01.cda"), Other = Line("D:\\Track02.cda");
  // Titles of one CD may be held by several decks, but one reader reads a drive.
  EXPECT_TRUE(Form->AcquireCDDrive(Track, 0, true));
  EXPECT_TRUE(Form->AcquireCDDrive(Other, 0, true));
  EXPECT_TRUE(Form->AcquireCDDrive(Track, 1, true));
  EXPECT_FALSE(Form->AcquireCDDrive(Other, 1, true));
  EXPECT_EQ(Drives.GetUseCount('D', 1), 1);
  // No title of a drive being read is loaded.
  EXPECT_FALSE(Form->AcquireCDDrive(Other, 0, false));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "CD-Rom Drive D: is already in use !");
  Form->ReleaseCDDrive(Track, 1);
  EXPECT_TRUE(Form->AcquireCDDrive(Other, 0, false));
  // During the deferred start-up only one deck takes titles of a drive.
  Form->StartupLoading = true;
  EXPECT_FALSE(Form->AcquireCDDrive(Other, 0, false));
  Form->StartupLoading = false;
  // Files and drives outside the list are always granted.
  EXPECT_TRUE(Form->AcquireCDDrive(Line("/music/a.wav"), 1, true));
  EXPECT_TRUE(Form->AcquireCDDrive(Line("F:\\Track01.cda"), 1, true));
  EXPECT_TRUE(Form->AcquireCDDrive(Line("F:\\Track01.cda"), 1, true));
}

TEST_F(MainDecks, PlayPausesAndResumesAtTheSamePlace) {
  EXPECT_FALSE(Form->Desk->Decks[0]->TogglePlay()) << "an empty deck";
  SetList(0, {Line(Title("a.wav", 4))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  TDeckView& P = Form->Desk->Decks[0]->View();
  P.EndReached = 1;
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  EXPECT_EQ(P.EndReached, 0);
  EXPECT_TRUE(Plays(0));
  EXPECT_EQ(Glyph(P.ledPlayState), 3);
  EXPECT_EQ(Glyph(P.ledCueState), 0);
  EXPECT_NE(P.PlayStartTime, -1);
  Run(1000);
  HW->Calls.clear();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  EXPECT_FALSE(Plays(0));
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->Paused());
  const int32_t At = Form->Desk->Decks[0]->Channel()->GetPositionTime();
  EXPECT_NEAR(At, 1000, 200);
  EXPECT_NE(std::find(HW->Calls.begin(), HW->Calls.end(), "SetLamp 3 3 blink"), HW->Calls.end())
      << "the remote's play lamp blinks while paused";
  Run(500);
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->GetPositionTime(), At);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  EXPECT_TRUE(Plays(0));
  Form->Desk->Decks[0]->Stop();
  EXPECT_FALSE(Plays(0));
  EXPECT_FALSE(Form->Desk->Decks[0]->Empty()) << "stopping keeps the title";
  EXPECT_EQ(Glyph(P.ledPlayState), 0);
}

TEST_F(MainDecks, TheBrakeGlidesToAStandstillAndPauses) {
  SetList(0, {Line(Title("a.wav", 12))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(200);
  ASSERT_TRUE(Form->Desk->Decks[0]->PlayPause(0, 0, false, true));
  EXPECT_EQ(P.BrakeRunning, 1);
  EXPECT_EQ(P.BrakePending, 1);
  // 7143 ms at "BrakeSpeed" 7; still playing half way.
  Run(3500, 50);
  EXPECT_TRUE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->Pitch(), -30);
  Run(4000, 50);
  EXPECT_FALSE(Plays(0));
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->Paused());
  EXPECT_EQ(P.BrakeRunning, 0);
  EXPECT_EQ(Form->Desk->Decks[0]->Channel()->Pitch(), 0) << "the slider's pitch is back for the next start";

  // A brake start of the paused deck glides up from -99 %.
  ASSERT_TRUE(Form->Desk->Decks[0]->PlayPause(0, 0, false, true));
  EXPECT_TRUE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->Pitch(), -90);
  Run(7500, 50);
  EXPECT_EQ(P.BrakeRunning, 0);
  EXPECT_NEAR(Form->Desk->Decks[0]->Channel()->Pitch(), 0, 0.01);
}

TEST_F(MainDecks, TheEndOfATitleLoadsWhatComesNext) {
  const std::string A = Line(Title("a.wav", 1)), B = Line(Title("b.wav", 1, 880));
  TDeckView& P = Form->Desk->Decks[0]->View();
  auto PlayOut = [&] {
    ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
    for (int K = 0; K < 30 && P.FileLine == A && Plays(0); ++K) Run(100);
    Run(100);
  };
  struct Case {
    const char* What;
    bool Loop, Single, Remove;
    std::string Expected;
    bool Playing;
    int32_t Lines;
  } Cases[] = {
      {"next entry, started", false, false, false, B, true, 2},
      {"loop play repeats", true, false, false, A, true, 2},
      {"single play waits", false, true, false, B, false, 2},
      {"single and loop play: same title waits", true, true, false, A, false, 2},
      {"done lines removed", false, false, true, B, true, 1},
  };
  for (const Case& C : Cases) {
    SetList(0, {A, B});
    P.LoopPlay = C.Loop;
    P.SinglePlay = C.Single;
    AppSettings.RemoveDoneFiles = C.Remove;
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0)) << C.What;
    PlayOut();
    EXPECT_EQ(P.FileLine, C.Expected) << C.What;
    EXPECT_EQ(Plays(0), C.Playing) << C.What;
    EXPECT_EQ(Form->GetListBox(0)->Count(), C.Lines) << C.What;
    EXPECT_EQ(P.InPlayEnd, 0);
    Form->Desk->Decks[0]->Eject();
  }
  // The last line of a list without loop play wraps to the first, which starts.
  P.LoopPlay = P.SinglePlay = 0;
  AppSettings.RemoveDoneFiles = false;
  SetList(0, {B, A});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  PlayOut();
  EXPECT_EQ(P.FileLine, B);
  EXPECT_TRUE(Plays(0));
  Form->Desk->Decks[0]->Eject();
  // With "RemoveDoneFiles", the only line goes and the deck is ejected.
  AppSettings.RemoveDoneFiles = true;
  SetList(0, {A});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  PlayOut();
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_EQ(Form->GetListBox(0)->Count(), 0);
}

// A folder added to the file list: the playing deck repeats its title while the files are
// read, the stopped one is left as it is, and both end as they were.
TEST_F(MainDecks, APlayingDeckLoopsWhileAFolderIsAdded) {
  dialogtest::UseProgramSkins();
  Form->UserHasRight = [](int32_t Right) { return Right != rtArchiveReadOnly; };
  const std::string KeptData = DataPath;
  DataPath = FFolder / "data/";
  std::filesystem::create_directories(DataPath);
  // The file list shows the archive's first group.
  Form->ListsPane->ReadArchive();
  Form->ListsPane->Tree(liGroupTree)->SetSelectedItem(1);
  Form->ListsPane->ShowGroup(liGroupTree);
  SetList(0, {Line(Title("a.wav", 3))});
  SetList(1, {Line(Title("b.wav", 3, 880))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(100);
  const std::string Folder = FFolder / "add";
  std::filesystem::create_directories(Folder);
  for (const char* Name : {"c.wav", "d.wav"})
    std::filesystem::copy_file(FFolder / "a.wav", std::filesystem::path(Folder) / Name);
  AppSettings.LoadWaves = true;
  Form->ListsPane->RunFolderDialog = [&](std::string& Chosen) {
    Chosen = Folder;
    return true;
  };
  // A message waiting in the queue is handled while the progress shows the files read.
  struct TWatch {
    TMainForm* F;
    std::string Seen;
    void Message(MSG& Msg, bool& Handled) {
      if (Msg.message != WM_USER + 76) return;
      Seen = std::to_string(F->Desk->Decks[0]->Channel()->Looping()) +
             std::to_string(F->Desk->Decks[1]->Channel()->Looping());
      Handled = true;
    }
  } Watch{Form, ""};
  Application->OnMessage = TMessageEvent(&Watch, &TWatch::Message);
  PostMessage(Form->Handle(), WM_USER + 76, 0, 0);
  auto* Add = dynamic_cast<TControl*>(Form->FindComponent("btnFileListAddDir"));
  ASSERT_NE(Add, nullptr);
  Add->OnClick(Add);
  Application->OnMessage = TMessageEvent();
  EXPECT_EQ(Form->GetListBox(3)->Count(), 2);
  EXPECT_EQ(Watch.Seen, "10") << "deck 1 loops meanwhile, deck 2, stopped, does not";
  EXPECT_FALSE(Form->Desk->Decks[0]->Channel()->Looping());
  EXPECT_FALSE(Form->Desk->Decks[1]->Channel()->Looping());
  DataPath = KeptData;
}

TEST_F(MainDecks, TheEndOfATitleWhileTheDeckIsBusyLoadsNothing) {
  const std::string A = Line(Title("a.wav", 1)), B = Line(Title("b.wav", 1, 880));
  TDeckView& P = Form->Desk->Decks[0]->View();
  SetList(0, {A, B});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  P.IgnorePlayEnd = 1;
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(2000, 100);
  EXPECT_EQ(P.FileLine, A);
  P.IgnorePlayEnd = 0;
  Form->Desk->Decks[0]->CueAtPosition(nullptr, true, false, true);
  {
    TDeckBusy Busy(*Form->Desk->Decks[0]);
    Run(2000, 100);
  }
  EXPECT_EQ(P.FileLine, A);
  EXPECT_EQ(Glyph(P.ledPlayState), 0);
}

TEST_F(MainDecks, CueReturnsToTheStartAndCuePlayPlaysFromIt) {
  SetList(0, {Line(Title("a.wav", 6))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(1500);
  Press("btnCue1");
  Release("btnCue1");
  EXPECT_FALSE(Plays(0));
  EXPECT_EQ(Glyph(P.ledCueState), 1);
  EXPECT_EQ(Glyph(P.ledPlayState), 0);
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 100);
  // Cue-play jumps there and plays on; its lamps are drawn by the deck's job timer.
  Press("btnCuePlay1");
  EXPECT_TRUE(Plays(0));
  Run(1000);
  EXPECT_GT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 700);
  Press("btnCuePlay1");
  Release("btnCuePlay1");
  EXPECT_TRUE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 300);
  Run(400);
  EXPECT_EQ(Glyph(P.ledPlayState), 3);
  EXPECT_EQ(Glyph(P.ledCueState), 0);
  // With "AlternateCuePlay" it plays while held and goes back on release.
  AppSettings.AlternateCuePlay = true;
  Press("btnCue1");
  Press("btnCuePlay1");
  EXPECT_TRUE(Plays(0));
  Run(800);
  Release("btnCuePlay1");
  Run(400);
  EXPECT_FALSE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 100);
}

TEST_F(MainDecks, HoldingNextStepsFasterAndLoadsOnlyTheEntryShownAtRelease) {
  std::vector<std::string> Lines;
  for (int K = 0; K < 12; ++K) Lines.push_back(Line(Title("t" + std::to_string(K) + ".wav", 1, 300 + 50 * K)));
  SetList(0, Lines);
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Press("btnTrackForward1");
  EXPECT_EQ(P.ListIndex, 1);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTrackNumber(), 2);
  EXPECT_FALSE(Plays(0)) << "the deck stops for the new entry";
  // 500, 250, 250, 200, 200, 200, 150 ms: by 1600 ms six steps more.
  std::vector<int32_t> Seen;
  for (int32_t T = 0; T < 1600; T += 10) {
    Run(10);
    if (Seen.empty() || Seen.back() != P.ListIndex) Seen.push_back(P.ListIndex);
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  Release("btnTrackForward1");
  EXPECT_EQ(P.FileLine, Lines[0]) << "the load waits 200 ms";
  // A second press within them advances one more entry.
  Run(100);
  Press("btnTrackForward1");
  Release("btnTrackForward1");
  EXPECT_EQ(P.ListIndex, 8);
  Run(300);
  EXPECT_EQ(P.FileLine, Lines[8]);
  EXPECT_TRUE(Plays(0)) << "the deck was playing";
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTrackNumber(), 9);
}

TEST_F(MainDecks, PreviousStopsLateInATitleAndStepsBackEarlyInIt) {
  const std::string A = Line(Title("a.wav", 5)), B = Line(Title("b.wav", 5, 880));
  SetList(0, {A, B});
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(2500);
  Press("btnTrackBackward1");
  Release("btnTrackBackward1");
  EXPECT_FALSE(Plays(0));
  Run(300);
  EXPECT_EQ(P.FileLine, B) << "the same title from its start";
  EXPECT_TRUE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 500);
  Run(1000);
  Press("btnTrackBackward1");
  Release("btnTrackBackward1");
  Run(300);
  EXPECT_EQ(P.FileLine, A);
}

TEST_F(MainDecks, SeekButtonsStepScanAndResume) {
  SetList(0, {Line(Title("a.wav", 20))});
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(1000);
  // The right button on a playing deck scans fast at once and plays again on release.
  Press("btnSeekForward1", mbRight);
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->SeekMode());
  Run(200);
  Release("btnSeekForward1", mbRight);
  Run(200);
  EXPECT_TRUE(Plays(0));
  EXPECT_GT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 2000);
  // The left button steps a frame and stays in seek mode on release.
  Press("btnSeekBackward1");
  Release("btnSeekBackward1");
  Run(100);
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->SeekMode());
  EXPECT_EQ(P.SeekHeld, 0);
}

TEST_F(MainDecks, ThePositionSliderSeeksWhenReleasedAndArrowKeysStopBeforeTheEnd) {
  SetList(0, {Line(Title("a.wav", 30))});
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  P.PosSlider->SetPosition(12000);
  Form->Services->PosSliderTrack(P.PosSlider);
  EXPECT_EQ(P.PosDragging, 1);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), 12000);
  Form->Services->PosSliderTrackEnd(P.PosSlider);
  EXPECT_EQ(P.PosDragging, 0);
  EXPECT_EQ(P.PlayPosition, 12000);
  EXPECT_NEAR(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 12000, 50);
  // Deck 1 forwards: 5 s a tick, never past 10 s before the end.
  Form->PosTimer->SetTag(1 | (2 << 16));
  Form->PosTimer->SetEnabled(true);
  Run(500);
  Form->PosTimer->SetEnabled(false);
  EXPECT_EQ(P.PosSlider->Position(), P.PosSlider->MaxValue() - 10000);
}

// A step image moves its slider one step when pressed, again 400 ms later and then every
// 50 ms while it is held; the release stops it.
TEST_F(MainDecks, HoldingAStepImageRepeatsItsStep) {
  struct Case {
    const char* Image;
    const char* Slider;
    int32_t Step;
  } Cases[] = {
      {"imgPitchStepA1", "PitchSlider1", 1},
      {"imgPitchStepB2", "PitchSlider2", -1},
      {"imgPitchStepC1", "PitchSlider3", 1},
      {"imgFadeTimeStep2", "SliderFadeTime", 100},
      {"imgFadeTimeStep1", "SliderFadeTime", -100},
      {"imgManualFadeStep1", "SliderManualFade", -7500},
      {"imgManualFadeStep2", "SliderManualFade", 7500},
  };
  for (const Case& C : Cases) {
    auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent(C.Slider));
    ASSERT_NE(S, nullptr) << C.Slider;
    const int32_t From = S->Position();
    Press(C.Image);
    EXPECT_EQ(S->Position(), From + C.Step) << C.Image << ": at once";
    Run(390);
    EXPECT_EQ(S->Position(), From + C.Step) << C.Image;
    Run(20);
    EXPECT_EQ(S->Position(), From + 2 * C.Step) << C.Image << ": after 400 ms";
    Run(100);
    EXPECT_EQ(S->Position(), From + 4 * C.Step) << C.Image << ": every 50 ms";
    Release(C.Image);
    Run(200);
    EXPECT_EQ(S->Position(), From + 4 * C.Step) << C.Image << ": released";
  }
}

TEST_F(MainDecks, AnEmptyDeckIgnoresItsButtons) {
  for (const char* B : {"btnPlay1", "btnCue1", "btnCuePlay1", "btnTrackForward1", "btnTrackBackward1",
                        "btnSeekForward1", "btnSeekBackward1"}) {
    Press(B);
    Release(B);
  }
  Run(1000);
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(Form->HandlerCount, 0);
}

}  // namespace

namespace {

TEST(MainDeckLoops, FourBeatsAtTheTitlesTempo) {
  EXPECT_EQ(FourBeatLoopBytes(4, 44100, 120), 352800);
  EXPECT_EQ(FourBeatLoopBytes(4, 48000, 128), 4 * 90000);
  EXPECT_EQ(FourBeatLoopBytes(4, 44100, 0), 0);
}

// A variable-rate MPEG title gets its seek table (".scn" beside it) built when it loads,
// a constant-rate one only while automatic play runs on; the eject removes the table of a
// short title unless it is a variable-rate one kept by "ScanVBRFiles".
TEST_F(MainDecks, AnMpegTitlesSeekTableIsBuiltAtLoadAndGoesWithTheEject) {
  const std::string Wav = Title("t.wav", 4);
  struct Case {
    const char* Name;
    const char* Lame;
    bool AutoPlay, ScanVBR;
    bool MadeAtLoad, KeptAfterEject;
  } Cases[] = {
      {"vbr", "-V 4", false, false, true, false},
      {"vbrkept", "-V 4", false, true, true, true},
      {"cbr", "-b 128", false, true, false, false},
      {"cbrauto", "-b 128", true, true, true, false},
  };
  for (const Case& C : Cases) {
    const std::string Mp3 = FFolder / (std::string(C.Name) + ".mp3");
    const std::string Cmd = std::string("lame --quiet ") + C.Lame + " " + Wav + " " + Mp3;
    ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    const std::string Scn = FFolder / (std::string(C.Name) + ".scn");
    AppSettings.ScanVBRFiles = C.ScanVBR;
    SetList(0, {Line(Mp3)});
    SetList(1, {});
    if (C.AutoPlay) Form->Desk->Auto->SetAutoPlayMode(true, false);
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0)) << C.Name;
    EXPECT_EQ(std::filesystem::exists(Scn), C.MadeAtLoad) << C.Name;
    // The length shown: the frames found, encoder delay and padding with them.
    EXPECT_NEAR(Form->Desk->Decks[0]->View().PosSlider->MaxValue(), 4000, 120) << C.Name;
    Form->Desk->Decks[0]->Eject();
    if (C.AutoPlay) Form->Desk->Auto->SetAutoPlayMode(false, false);
    EXPECT_EQ(std::filesystem::exists(Scn), C.KeptAfterEject) << C.Name;
  }
}

class MainDeckCues : public maintest::DeckFixture {
 protected:
  void Load(double Seconds = 20) {
    SetList(0, {Line(Title("a.wav", Seconds))});
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  }
  std::string Pt(int K) { return "ImgCuePt1" + std::to_string(K); }
  int32_t Row(const std::string& Name) {
    return dynamic_cast<TMMBitmapListImageEx*>(Form->FindComponent(Name))->GlyphIndex();
  }
  bool Set(int32_t K) { return CueMemHoldsData(TDeckProbe(*Form->Desk->Decks[0]).CueSlots[K]); }
  bool Called(const std::string& Call) {
    return std::find(HW->Calls.begin(), HW->Calls.end(), Call) != HW->Calls.end();
  }
};

TEST_F(MainDeckCues, StoreModeTapsPointsWhilePlayingAndNeedsReArmingWhenStopped) {
  Load();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(500);
  Press("ImgCueMem1");
  EXPECT_EQ(Row("ImgCueMem1"), 1);
  Press(Pt(1));
  Run(500);
  Press(Pt(2));
  EXPECT_TRUE(Set(0));
  EXPECT_TRUE(Set(1));
  EXPECT_EQ(Row("ImgCueMem1"), 1) << "still armed while the title plays";
  EXPECT_EQ(Row(Pt(1)), 1);
  EXPECT_TRUE(Called("SetLamp 9 1")) << "the remote's cue lamp 1";
  // Cued: the point takes the deck's cue and the mode goes.
  Press("btnCue1");
  EXPECT_EQ(Row("ImgCueMem1"), 0) << "the cue button disarms";
  Press("ImgCueMem1");
  Press(Pt(3));
  EXPECT_TRUE(Set(2));
  EXPECT_EQ(Row("ImgCueMem1"), 0);
  Press(Pt(4));
  EXPECT_FALSE(Set(3)) << "the next point needs the store button again";

  // Clear mode stays while set points are cleared and goes on an empty one.
  Press("ImgCueClear1");
  Press(Pt(1));
  Press(Pt(2));
  EXPECT_FALSE(Set(0));
  EXPECT_FALSE(Set(1));
  EXPECT_EQ(Row("ImgCueClear1"), 1);
  Press(Pt(5));
  EXPECT_EQ(Row("ImgCueClear1"), 0);
  EXPECT_TRUE(Set(2));
}

TEST_F(MainDeckCues, HoldingTheStoreButtonOverTwoSecondsEmptiesEveryPoint) {
  Load();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Press("ImgCueMem1");
  Press(Pt(1));
  Press(Pt(6));
  ASSERT_TRUE(Set(0) && Set(5));
  for (int32_t Hold : {1900, 2100}) {
    Press("ImgCueMem1");
    if (Row("ImgCueMem1") != 1) Press("ImgCueMem1");
    Run(Hold, 100);
    Release("ImgCueMem1");
    EXPECT_EQ(Set(0) && Set(5), Hold < 2000) << Hold;
  }
  EXPECT_EQ(Row("ImgCueMem1"), 0);
}

TEST_F(MainDeckCues, APointRecalledJumpsThereAndTheSameTitleOnBothDecksSharesPoints) {
  Load();
  SetList(1, {Form->GetListBox(0)->Strings(0)});
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(2000);
  Press("ImgCueMem1");
  Press(Pt(1));
  EXPECT_TRUE(CueMemHoldsData(TDeckProbe(*Form->Desk->Decks[1]).CueSlots[0])) << "copied to the other deck";
  Run(2000);
  AppSettings.CueMemDirectStart = false;
  Press("ImgCueMem1");
  Press(Pt(1));
  EXPECT_TRUE(Plays(0));
  EXPECT_NEAR(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 2000, 150);
  EXPECT_EQ(TDeckProbe(*Form->Desk->Decks[0]).LastCueSlot, 0);
  Press("ImgCueClear1");
  Press(Pt(1));
  EXPECT_FALSE(CueMemHoldsData(TDeckProbe(*Form->Desk->Decks[1]).CueSlots[0])) << "cleared on the other deck too";
}

TEST_F(MainDeckCues, LoopKeysSetALoopPlayItAndReleaseIt) {
  Load();
  TDeckProbe Q(*Form->Desk->Decks[0]);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(1000);
  HW->Connected = false;
  Form->Desk->Decks[0]->LoopIn();
  EXPECT_FALSE(Set(6)) << "the loop keys need a remote unit";
  HW->Connected = true;
  Form->Desk->Decks[0]->LoopIn();
  EXPECT_TRUE(Set(6));
  EXPECT_TRUE(Called("SetLamp 15 1"));
  // 100 ms later: too short a loop.
  Run(100);
  Form->Desk->Decks[0]->LoopOut();
  EXPECT_EQ(Q.CueSlots[6].LoopLength, 0);
  Run(900);
  Form->Desk->Decks[0]->LoopOut();
  EXPECT_NEAR(Q.CueSlots[6].LoopLength, 176400, 176400 / 10);
  EXPECT_EQ(Q.LoopPlaying, 1);
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->LoopActive());
  EXPECT_EQ(Form->Desk->Decks[0]->TitleText(), "LOOP A <-> B");
  // The loop plays round: the position stays within A..B.
  Run(3000, 50);
  EXPECT_TRUE(Plays(0));
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 2300);
  // Released: the loop ends and the title goes on.
  Form->Desk->Decks[0]->Reloop();
  Run(2000, 50);
  EXPECT_EQ(Q.LoopPlaying, 0);
  EXPECT_GT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 2300);
  EXPECT_NE(Form->Desk->Decks[0]->TitleText(), "LOOP A <-> B");
  // Deck 3 has no loop keys.
  Form->Desk->Decks[2]->LoopIn();
  EXPECT_FALSE(CueMemHoldsData(TDeckProbe(*Form->Desk->Decks[2]).CueSlots[6]));
}

// "Save BPM" of the tempo read-out's menu (a right click on the read-out's image) stores
// the tempo the deck measured with the title: in its lines of both deck lists and in the
// other deck that holds it.
TEST_F(MainDeckCues, SaveBPMStoresTheMeasuredTempoWithTheTitle) {
  // 125 BPM: a 20 ms click every 0.48 s.
  const std::string Click = Title("click.wav", 0.02, 1000);
  const std::string Clicks = FFolder / "clicks.wav";
  ASSERT_EQ(std::system(("sox " + Click + " " + Clicks + " pad 0 0.46 repeat 20 2>/dev/null").c_str()), 0);
  AppSettings.AutoBPM = true;
  // Named, so that the tempo list keeps its tempo apart from the untitled titles'.
  TAudioFileInfo I;
  InitFileInfo(I);
  I.FileName = Clicks;
  I.Artist = "METRONOME";
  I.Title = "CLICKS";
  I.EntryID = 1;
  const std::string Named = FileInfoToListLine(I);
  SetList(0, {Named});
  SetList(1, {Line(Title("other.wav", 3)), Named});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 1));
  ASSERT_EQ(ListLineBPM(Form->GetListBox(0)->Strings(0)), 0);
  Form->Services->SetBPMDisplay(0, 1);
  // The window's slow tick refreshes the read-out, as in the program.
  Form->Slow->Timer()->SetEnabled(true);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(6000, 25);
  // While it plays, the read-out shows the measured tempo in the detector's colour. The
  // detector hears what the title's reader hands on, which a busy machine may hold back
  // behind the clock: it gets a real moment per step more, within the title's end.
  TDeckView& P = Form->Desk->Decks[0]->View();
  const auto shows = [&] {
    for (TMMBitmapLEDDigit* D : {P.ledPitchSign, P.ledPitch1, P.ledPitch2, P.ledPitch3})
      if (!D->Visible() || !D->DigitEnabled()) return false;
    return true;
  };
  for (int I = 0; I < 100 && !shows(); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Run(25, 25);
  }
  Form->Slow->Timer()->SetEnabled(false);
  int32_t Shown = 0;
  for (TMMBitmapLEDDigit* D : {P.ledPitchSign, P.ledPitch1, P.ledPitch2, P.ledPitch3}) {
    ASSERT_TRUE(D->Visible() && D->DigitEnabled());
    Shown = Shown * 10 + D->Value();
  }
  EXPECT_NEAR(Shown / 10.0, 125, 1.5);
  EXPECT_EQ(P.ledPitch1->GlyphIndex(), 1) << "the detector's tempo";
  // The menu's last item, chosen by keys the open menu reads.
  vcltest::QueueKeyStroke(Form->Handle(), VK_UP);
  vcltest::QueueKeyStroke(Form->Handle(), VK_RETURN);
  Release("ImgPitch1", mbRight);
  for (const std::string& L :
       {Form->GetListBox(0)->Strings(0), Form->GetListBox(1)->Strings(1), Form->Desk->Decks[1]->View().FileLine})
    EXPECT_NEAR(ListLineBPM(L), 125, 1.5) << L;
  EXPECT_EQ(ListLineBPM(Form->GetListBox(1)->Strings(0)), 0) << "another title keeps its own";
  // The remote's enter key with the cue memory armed stores it too, and disarms.
  SetList(0, {Named});
  Press("ImgCueMem1");
  ASSERT_EQ(Row("ImgCueMem1"), 1);
  Form->Desk->Commands->Execute(MakeCommand(CommandDown, 17, 1020));
  Form->Desk->Commands->Execute(MakeCommand(CommandUp, 17, 1020));
  EXPECT_NEAR(ListLineBPM(Form->GetListBox(0)->Strings(0)), 125, 1.5);
  EXPECT_EQ(Row("ImgCueMem1"), 0) << "disarmed";
  // The tempo list gives the tempo to the title wherever it is read next.
  TAudioFileInfo Read;
  InitFileInfo(Read);
  Read.Artist = "Metronome";
  Read.Title = "Clicks";
  BPMListLookup(Read);
  EXPECT_NEAR(Read.BPM, 125, 1.5);
  // The list is the process's: the other tests here start without it.
  BPMListClear();
}

// A user who may load the administrator's cue points finds a title's points in the cue
// folder of the main settings when the own cue folder has none; without the right the
// title comes without points.
TEST_F(MainDeckCues, AUserWithTheRightLoadsTheAdministratorsCuePoints) {
  Load();
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(500);
  Press("ImgCueMem1");
  Press(Pt(1));
  ASSERT_TRUE(Set(0));
  Form->Desk->Decks[0]->Eject();
  // The points now lie in the administrator's folder only.
  const std::string Admin = FFolder / "admin";
  std::filesystem::rename(FFolder / "cue", Admin);
  std::filesystem::create_directories(FFolder / "cue");
  TRegIniFile(SettingsKey).WriteString("General", "CuePath", Admin);
  TUsers* Saved = Users;
  for (const bool Right : {false, true}) {
    TUsers Program;
    TUserRecord U;
    MakeUserRecord("DJ", "", Right ? urAdminCues : 0, U);
    Program.AddUser(U);
    Users = &Program;
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
    EXPECT_EQ(Set(0), Right) << Right;
    EXPECT_EQ(Row(Pt(1)), Right ? 1 : 0) << "the point's image shows it: " << Right;
    TDeckProbe(*Form->Desk->Decks[0]).CueMemLoaded = 0;  // nothing of this deck goes into the user's folder
    Form->Desk->Decks[0]->Eject();
    Users = Saved;
  }
}

TEST_F(MainDeckCues, ALoopBecomesASamplerLine) {
  Load();
  TDeckView& P = Form->Desk->Decks[0]->View();
  EXPECT_EQ(Form->Desk->Decks[0]->LoopSamplerLine(), "");
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(1000);
  Form->Desk->Decks[0]->LoopIn();
  Run(1000);
  Form->Desk->Decks[0]->LoopOut();
  const std::string L = Form->Desk->Decks[0]->LoopSamplerLine();
  ASSERT_FALSE(L.empty());
  EXPECT_NEAR(ListLineStartPos(L), 1000, 100);
  EXPECT_NEAR(ListLineEndPos(L) - ListLineStartPos(L), 1000, 100);
  EXPECT_EQ(ListLineFileName(L), ListLineFileName(P.FileLine));
}

}  // namespace

namespace {

using MainDeckStart = maintest::DeckFixture;

TEST_F(MainDeckStart, TheDeckListsAndTitlesComeBackAfterARestart) {
  std::filesystem::create_directories(FFolder / "lists");
  const std::string SavedPath = PlayListPath;
  PlayListPath = (FFolder / "lists") + "/";
  const std::string A = Line(Title("a.wav", 2)), B = Line(Title("b.wav", 2, 880)), C = Line(Title("c.wav", 2, 660));
  SetList(0, {A, B, C});
  SetList(1, {C, A});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 1));
  CloseWindow();
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_TRUE(std::filesystem::exists(PlayListPath + "PLAYERA.LST"));
  EXPECT_EQ(AppSettings.Player[0].ReloadIndex, 1);
  EXPECT_EQ(AppSettings.Player[1].ReloadIndex, 1);

  // A new window: the first slow tick reads the lists, the next ones load the decks.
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
  Run(1000, 50);
  EXPECT_TRUE(Form->Slow->StartupDone);
  EXPECT_TRUE(Form->Desk->Feed->StatusTimer->Enabled());
  EXPECT_EQ(Form->GetListBox(0)->Count(), 3);
  EXPECT_EQ(Form->Desk->Decks[0]->View().FileLine, B);
  EXPECT_EQ(Form->Desk->Decks[1]->View().FileLine, A);
  EXPECT_FALSE(Plays(0)) << "a reloaded title waits";
  Form->Slow->Timer()->SetEnabled(false);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  PlayListPath = SavedPath;
}

// A title played to its end gets its played mark: the status lines that show the time
// left to play leave it out, and the day's "PLAYED SONGS" folder keeps it, so that the
// marks come back at the next start. A click steps a line's mode.
TEST_F(MainDeckStart, APlayedTitleLeavesTheTimeLeftAndIsMarkedAgainAfterARestart) {
  std::filesystem::create_directories(FFolder / "lists");
  std::filesystem::create_directories(FFolder / "data");
  const std::string SavedLists = PlayListPath, SavedData = DataPath;
  PlayListPath = (FFolder / "lists") + "/";
  DataPath = (FFolder / "data") + "/";
  const auto Timed = [](const std::string& Path, int32_t Ms) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.Length = Ms;
    I.EntryID = 1;
    return FileInfoToListLine(I);
  };
  const std::string A = Timed(Title("a.wav", 3), 3000), B = Timed(Title("b.wav", 2, 880), 2000);
  SetList(0, {A, B});
  SetList(1, {B, A});
  const auto Status = [&](int32_t List) {
    return dynamic_cast<TMMBitmapLabel*>(Form->FindComponent("labelStatus" + std::to_string(List + 1)))->ShownText();
  };
  const auto Click = [&](int32_t List) {
    auto* L = dynamic_cast<TControl*>(Form->FindComponent("labelStatus" + std::to_string(List + 1)));
    L->OnClick(L);
  };
  // Deck 1's line: the time left; deck 2's: the total, then the count.
  Click(0);
  EXPECT_EQ(Status(0), "LEFT:       0:05");
  Form->ListsPane->UpdateStatusLine(1);
  EXPECT_EQ(Status(1), "TOTAL:      0:05");
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Services->SetSinglePlay(0, 1);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(3500, 25);
  EXPECT_EQ(Status(0), "LEFT:       0:02") << "the played title is left out";
  EXPECT_EQ(Status(1), "TOTAL:      0:05");
  Click(1);
  EXPECT_EQ(Status(1), "LEFT:       0:02");
  Click(1);
  EXPECT_EQ(Status(1), "FILES:         2");
  Click(1);
  EXPECT_EQ(Status(1), "TOTAL:      0:05");

  // The history is saved with the archive at the close and read at the next start.
  CloseWindow();
  ASSERT_TRUE(Form->ListsPane->SaveArchive());
  Restart(500);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Status(0), "TOTAL:      0:05") << "the lists came back";
  Click(0);
  EXPECT_EQ(Status(0), "LEFT:       0:02") << "the mark came back";
  PlayListPath = SavedLists;
  DataPath = SavedData;
}

// A deck list the program could not read at start is never saved over or deleted: it
// stays while the deck's list is empty, and is set aside once a list is saved.
TEST_F(MainDeckStart, AnUnreadableDeckListIsKeptAsItIs) {
  std::filesystem::create_directories(FFolder / "lists");
  const std::string SavedPath = PlayListPath;
  PlayListPath = (FFolder / "lists") + "/";
  const std::string Damaged("\x00\x01\xff\xfe binary \x00 garbage\x07", 22);
  const std::string FileA = PlayListPath + "PLAYERA.LST", FileB = PlayListPath + "PLAYERB.LST";
  for (const std::string& F : {FileA, FileB}) WriteWholeFile(F, Damaged);
  Restart(1000);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Form->GetListBox(0)->Count(), 0);
  // Deck B's list gets a title; deck A's stays empty.
  const std::string A = Line(Title("a.wav", 2));
  SetList(1, {A});
  CloseWindow();
  EXPECT_EQ(ReadWholeFile(FileA), Damaged) << "the unread list was changed";
  EXPECT_EQ(ReadWholeFile(FileB + ".damaged"), Damaged) << "the unread list was not set aside";
  // The list saved in its place comes back.
  Restart(1000);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Form->GetListBox(1)->Count(), 1);
  EXPECT_EQ(Form->GetListBox(0)->Count(), 0);
  CloseWindow();
  EXPECT_EQ(ReadWholeFile(FileA), Damaged);
  PlayListPath = SavedPath;
}

// A deck list naming a title whose file moved since the list was saved: the start finds
// it under its new folder in the archive's group lists, so the title stays in the deck's
// list with its own fields, and the deck loads it.
TEST_F(MainDeckStart, AMovedTitleInADeckListIsFoundInTheGroupListsAtStart) {
  for (const char* Sub : {"lists", "data", "new"}) std::filesystem::create_directories(FFolder / Sub);
  const std::string SavedLists = PlayListPath, SavedData = DataPath;
  PlayListPath = (FFolder / "lists") + "/";
  DataPath = (FFolder / "data") + "/";
  const std::string Moved = Title("new/moved.wav", 1);
  Form->ListsPane->ReadArchive();
  Form->ListsPane->Lists().FindOrAddGroup(liGroupList, 0, "rock")->Add(Line(Moved));
  Form->ListsPane->Archive().Modified = true;
  ASSERT_TRUE(Form->ListsPane->SaveArchive());
  TAudioFileInfo Old;
  InitFileInfo(Old);
  Old.FileName = FFolder / "old/moved.wav";
  Old.Artist = "SOMEONE";
  Old.EntryID = 7;
  WriteWholeFile(PlayListPath + "PLAYERA.LST", FileInfoToListLine(Old) + "\r\n");
  Restart(1000);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Form->GetListBox(0)->Count(), 1) << "the moved title was dropped from the deck's list";
  TAudioFileInfo Found;
  ListLineToFileInfo(Form->GetListBox(0)->Strings(0), Found);
  EXPECT_EQ(Found.FileName, Moved);
  EXPECT_EQ(Found.Artist, "SOMEONE");
  EXPECT_EQ(Found.EntryID, 7);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), Moved);
  PlayListPath = SavedLists;
  DataPath = SavedData;
}

TEST_F(MainDeckStart, AFailedLoadAtTheEndOfATitleContinuesWithTheNextEntry) {
  const std::string A = Line(Title("a.wav", 1)), Gone = Line((FFolder / "gone.wav")), B = Line(Title("b.wav", 2, 880));
  SetList(0, {A, Gone, B});
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Slow->StartupDone = true;
  Form->Slow->Timer()->SetEnabled(true);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  // The end loads the missing entry, which fails; the slow timer goes on past it and
  // starts the next title, as the end of a title would have.
  for (int K = 0; K < 40 && P.FileLine != B; ++K) Run(100, 50);
  EXPECT_EQ(P.FileLine, B);
  EXPECT_EQ(Form->GetListBox(0)->Count(), 3) << "the missing entry stays";
  EXPECT_TRUE(Plays(0));
  Form->Slow->Timer()->SetEnabled(false);
}

}  // namespace
