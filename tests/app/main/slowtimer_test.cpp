// The slow timer beyond the automatic load: the start switches, resumed automatic play,
// the nesting guard, the time-outs of the decks' delayed states on virtual time and the
// update timer's two requests.
#include "DeckTestSupport.h"
#include "controls/MMBmpEx.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "main/CommandWord.h"
#include "main/MainListsPane.h"
#include "titles/Archive.h"
#include "win/RegIniFile.h"
#include "win/SysInfo.h"

namespace {

using maintest::DeckFixture;

// Only one leading dash or slash is taken off, so "--x" is known as "-x" and not as "x", and
// "AUTO=bob" without a prefix is no switch at all. The rest is compared whole, which is why "AUT"
// fails. A colon ends the name: "-D:direct" answers to "D" but not to "D:direct".
TEST(StartSwitches, DashOrSlashAndTheNameInAnyCaseTextAfterAColonIgnored) {
  SetParams({"-auto", "/Shuffle", "AUTO=bob", "--x", "-", "/AUTO=Ann Lee", "-D:direct", "/N:"});
  struct {
    const char* Name;
    bool Found;
  } Cases[] = {{"AUTO", true},         {"SHUFFLE", true}, {"AUTO=bob", false}, {"x", false},        {"-x", true},
               {"AUTO=ann lee", true}, {"AUT", false},    {"D", true},         {"D:direct", false}, {"N", true}};
  for (auto& C : Cases) EXPECT_EQ(HasCmdLineSwitch(C.Name), C.Found) << C.Name;
  SetParams({});
}

// Drives the form's slow timer by hand on virtual time, so a time-out is reached by counting ticks
// of 250 ms instead of waiting.
class SlowTimer : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    // With the start-up marked done, a tick goes straight to its round; tests of the start-up set
    // this back to false.
    Form->Slow->StartupDone = true;
  }
  // Time moves before each tick, so Tick(19) ends at 4750 ms and Tick(21) at 5250 ms after the
  // call.
  void Tick(int32_t Count = 1) {
    for (int32_t I = 0; I < Count; ++I) {
      Run(250, 50);
      Form->Slow->Tick();
    }
  }
  // The assertion in here leaves only this helper when loading fails; the calling test runs on.
  void Load(int32_t D, double Seconds) {
    SetList(D, {Line(Title("s" + std::to_string(D) + ".wav", Seconds))});
    ASSERT_TRUE(Form->Services->LoadPlayer(D, 0));
    Run(100);
  }
};

TEST_F(SlowTimer, ATickInsideATickDoesNothing) {
  // Stands for a tick still under way. The guard must turn the second one away before it is
  // counted, hence the unchanged TickCount.
  Form->Slow->Nesting = 1;
  const int32_t Before = Form->Slow->TickCount;
  Form->Slow->Tick();
  EXPECT_EQ(Form->Slow->TickCount, Before);
  Form->Slow->Nesting = 0;
}

TEST_F(SlowTimer, TheFirstTickResumesAutomaticPlay) {
  Form->Slow->StartupDone = false;
  Form->Desk->Auto->WasAutoPilot = true;
  Form->Slow->Tick();
  EXPECT_TRUE(Form->Slow->StartupDone);
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  EXPECT_FALSE(Form->Desk->Auto->WasAutoPilot);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
}

TEST_F(SlowTimer, AutomaticPlayOnAtTheCloseResumesAtTheNextStart) {
  AppSettings.WasAutoPilot = true;
  Form->ApplySettings();
  // Cleared after ApplySettings has passed the flag on, so the tick below can't be resuming from
  // AppSettings itself.
  AppSettings.WasAutoPilot = false;
  Form->Slow->StartupDone = false;
  Form->Slow->Tick();
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
}

// The stored audio settings reach the engines before the first tick opens the devices.
TEST_F(SlowTimer, TheStoredAudioSettingsReachTheEngines) {
  // These three are globals that ApplySettings changes, so they are kept here and put back at the
  // end for the tests that follow.
  const TMMEngineSettings Engine = EngineSettings;
  const bool Ramp = EngineEdgeRamp;
  const TAppSettings Stored = AppSettings;
  AppSettings.PreloadSize = 2000;
  // The opposite of the present value, so the check below can't pass merely because nothing was
  // written.
  AppSettings.SoftFades = !Ramp;
  AppSettings.LowestLatency = true;
  AppSettings.KRNLBufferSize = 6;
  Form->ApplySettings();
  EXPECT_EQ(EngineSettings.BufferLength, 2000);
  EXPECT_EQ(EngineEdgeRamp, !Ramp);
  EXPECT_EQ(EngineSettings.KernelWriteDirect, 1);
  EXPECT_EQ(EngineSettings.KernelNumBuffers, 6);
  AppSettings = Stored;
  EngineSettings = Engine;
  EngineEdgeRamp = Ramp;
  Form->ApplySettings();
}

TEST_F(SlowTimer, TheAutoSwitchStartsDeckOne) {
  Load(0, 20);
  Load(1, 20);
  // What the first tick does with "AUTO" on the command line.
  Form->Slow->AutoStartSwitch = true;
  Form->ApplyStartSwitches();
  Form->ResumeAutoPlay();
  EXPECT_TRUE(Form->Desk->Auto->AutoPilot) << "the switch resumes automatic play";
  EXPECT_TRUE(AppSettings.ShowWaitList);
  EXPECT_FALSE(Form->Desk->Auto->WasAutoPilot);
  // Automatic play is on, but no deck has been chosen yet; the start itself is left to the next
  // tick.
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, -1);
  Tick();
  EXPECT_TRUE(Form->Desk->Decks[0]->Plays());
  // The switch counts once: the tick that starts the deck also clears it.
  EXPECT_FALSE(Form->Slow->AutoStartSwitch);
  EXPECT_EQ(Form->Desk->Auto->AutoPlayDeck, 0) << "the started deck plays out";
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  AppSettings.ShowWaitList = false;
}

TEST_F(SlowTimer, TimeOutsOfTheDeckStates) {
  Load(0, 20);
  TDeckView& P = Form->Desk->Decks[0]->View();
  TDeckProbe Q(*Form->Desk->Decks[0]);
  // Cue memory armed on a stopped deck: 5000 ms.
  P.ImgCueMem->SetGlyphIndex(1);
  // The time-out runs from this stamp, so the test sets it together with the glyph. 19 ticks give
  // 4750 ms, still armed; two more give 5250 ms, past the limit.
  Q.CueArmTime = timeGetTime();
  Tick(19);
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 1);
  Tick(2);
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 0) << "cue arm 5000 ms";
  // While the deck plays: 25000 ms.
  Form->Desk->Decks[0]->TogglePlay();
  Run(100);
  P.ImgCueMem->SetGlyphIndex(1);
  Q.CueArmTime = timeGetTime();
  Tick(21);
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 1) << "still armed after 5 s while playing";
  // A drop-out lamp returns after 1000 ms.
  Form->SetLampGlyph(P.ledPlayState, PlayDropOut, false, true);
  // Three ticks are 750 ms and two more make 1250 ms, either side of the limit. The lamp goes back
  // to PlayOn because the deck is still playing.
  P.DropOutTime = timeGetTime();
  Tick(3);
  EXPECT_EQ(P.ledPlayState->GlyphIndex(), PlayDropOut);
  Tick(2);
  EXPECT_EQ(P.ledPlayState->GlyphIndex(), PlayOn) << "drop-out 1000 ms";
  // A jog bend glides back 100 ms after the wheel was let go.
  P.JogTime = timeGetTime();
  P.BendActive = 1;
  Tick();
  EXPECT_EQ(P.JogTime, 0u);
  EXPECT_EQ(P.BendActive, 0);
  // A wheel mode returns to normal after 10000 ms while the deck plays.
  Form->Wheels->SetWheelMode(0, 2);
  ASSERT_EQ(P.WheelMode, 2);
  // 39 ticks are 9750 ms, and the next two bring it to 10250 ms.
  Tick(39);
  EXPECT_EQ(P.WheelMode, 2);
  Tick(2);
  EXPECT_EQ(P.WheelMode, 1) << "wheel mode 10000 ms";
  Tick(60);
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 0) << "cue arm 25000 ms while playing";
}

TEST_F(SlowTimer, TrackEncoderBrowseReturnsAfterFourSeconds) {
  Load(0, 20);
  // A second entry gives the encoder something to browse to from the selected first row.
  Form->GetListBox(0)->Add(Line("/x/other.wav"));
  Form->SelectListItem(0, 0);
  Form->RemoteTrackEncoder(0, 1);
  ASSERT_EQ(Form->Wheels->Remote[0].BrowseShown, 1);
  const std::string Browsed = Form->Desk->Decks[0]->TitleText();
  // 15 ticks are 3750 ms, within the browse time; two more make 4250 ms and the deck's own title
  // comes back.
  Tick(15);
  EXPECT_EQ(Form->Desk->Decks[0]->TitleText(), Browsed);
  Tick(2);
  EXPECT_EQ(Form->Wheels->Remote[0].BrowseShown, 0) << "browse 4000 ms";
  EXPECT_NE(Form->Desk->Decks[0]->TitleText(), Browsed);
}

TEST_F(SlowTimer, MinuteJumpsRepeatUntilTenSecondsBeforeTheEnd) {
  const std::string Path = FFolder / "long.wav";
  ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 " + Path + " synth 200 sine 300 vol 0.3 2>/dev/null").c_str()), 0);
  SetList(0, {Line(Path)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(100);
  TDeckView& P = Form->Desk->Decks[0]->View();
  // The display tick keeps the deck's position for the slider.
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Form->RemoteSearchWheel(0, 8);
  EXPECT_NEAR(P.PosSlider->Position(), 60000, 10);
  // The first jump came at once with the wheel. 11 ticks are 2750 ms, 13 are 3250 ms and 25 are
  // 6250 ms, so the two later checks each follow one more repeat.
  Tick(11);
  EXPECT_NEAR(P.PosSlider->Position(), 60000, 3000) << "not yet 3000 ms";
  Tick(2);
  EXPECT_GE(P.PosSlider->Position(), 120000);
  Tick(12);
  EXPECT_GE(P.PosSlider->Position(), 180000);
  // The file lasts 200 s, so 190 s is the ten-second limit.
  EXPECT_LE(P.PosSlider->Position(), 190000);
  Tick(26);
  // From about 183 s a minute on is beyond the end, and 190 s lies behind: the run ends.
  EXPECT_EQ(Form->Wheels->Remote[0].MinuteJumpTime, 0u);
  EXPECT_LT(P.PosSlider->Position(), 200000);
}

TEST_F(SlowTimer, HoldingCueCuesToTheStartAndBack) {
  Load(1, 20);
  TDeckProbe Q(*Form->Desk->Decks[1]);
  TMMCuePoint At{};
  // Cue positions are held in bytes of the wave data, so the 5000 ms are converted with the
  // channel's own format.
  At.Position = WaveMsToBytes(Form->Desk->Decks[1]->Channel()->GetPWaveFormat(), 5000);
  Form->Desk->Decks[1]->CueAtPosition((&At), false, false, true);
  Run(300);
  const int32_t Was = Form->Desk->Decks[1]->Channel()->GetPositionTime();
  // A position of 0 would make the cue to the start and the return look the same.
  ASSERT_GT(Was, 0);
  // As if cue had just been pressed and were still held; five ticks, 1250 ms, are enough for the
  // hold to take effect.
  Q.CueDownTime = timeGetTime();
  Tick(5);
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->GetPositionTime(), 0) << "cued to the start";
  Q.CueDownTime = timeGetTime();
  Tick(5);
  EXPECT_NEAR(Form->Desk->Decks[1]->Channel()->GetPositionTime(), Was, 30) << "and back";
}

// The update timer's requests: 1 reads the archive anew from the data folder, 2 writes
// the settings with the window's state.
TEST_F(SlowTimer, TheUpdateTimersTwoRequests) {
  const std::string Saved = DataPath, SavedLists = PlayListPath;
  const std::string Data = FFolder / "DATA/";
  std::filesystem::create_directories(Data);
  SetDataFolders(Data);
  // Reads the still empty folder first, so that ROCK can only appear through the timer's request.
  Form->ListsPane->ReadArchive();
  {
    // A separate archive object writes the group to disk, leaving the form's own archive unaware
    // of it until it reads again.
    TArchive Archive;
    Archive.FindOrAddGroup("ROCK");
    ASSERT_TRUE(Archive.SaveArchive(Data, false));
  }
  auto Groups = [&] {
    std::string Names;
    TOutlineModel& Tree = Form->ListsPane->Archive().GroupTree();
    // The tree's items are numbered from 1 to ItemCount inclusive.
    for (int32_t I = 1; I <= Tree.ItemCount(); ++I) Names += Tree.Items(I)->Text() + ";";
    return Names;
  };
  EXPECT_EQ(Groups().find("ROCK"), std::string::npos);
  // The tag names the request and is set before the timer is enabled. Once served, the tag is 0
  // and the timer is off, so each request runs once.
  Form->UpdateTimer->SetTag(1);
  Form->UpdateTimer->SetEnabled(true);
  Run(200);
  EXPECT_NE(Groups().find("ROCK"), std::string::npos) << Groups();
  EXPECT_EQ(Form->UpdateTimer->Tag(), 0);
  EXPECT_FALSE(Form->UpdateTimer->Enabled());
  dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("MasterVolume"))->SetPosition(54321);
  Form->UpdateTimer->SetTag(2);
  Form->UpdateTimer->SetEnabled(true);
  Run(200);
  // The default of -1 makes a value that was never written fail the check.
  EXPECT_EQ(TRegIniFile(SettingsKey).ReadInteger("General", "MasterVolume", -1), 54321);
  DataPath = Saved;
  PlayListPath = SavedLists;
}

}  // namespace
