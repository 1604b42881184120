// The main window's start-up checks, and its settings: collected from the decks and the
// mixer when the window closes, saved, and put back on a new window at its first slow
// tick.
#include "DeckTestSupport.h"
#include "titles/Settings.h"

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

TEST_F(MainLifeDecks, SettingsAreSavedAtCloseAndPutBackAtTheNextStart) {
  struct TKeepPath {
    std::string Was = PlayListPath;
    ~TKeepPath() { PlayListPath = Was; }
  } Keep;
  PlayListPath = (FFolder / "lists") + "/";
  std::filesystem::create_directories(PlayListPath);
  ASSERT_TRUE(Form->FormCreate());
  TControlerRec& P = Form->Players[0];
  P.PitchScale = 4;
  Form->SetPitchRange(0);
  Form->SetShuffle(0, 1);
  Form->SetLoopPlay(1, 1);
  Form->SetTimeMode(1, 1);
  Form->SetPitchMode(0, 1, true);
  P.PitchSlider->SetPosition(-30);
  Form->SetPitchOn(0, true);
  Form->SetSliderPosition("MasterVolume", 200000);
  Form->SetSliderPosition("VolumeSlider2", 100000);
  SetList(0, {Line(Title("a.wav", 2)), Line(Title("b.wav", 2))});
  ASSERT_TRUE(Form->LoadPlayer(0, 1));

  TCloseAction Action = caFree;
  Form->FormClose(Form, Action);
  EXPECT_TRUE(Form->DeckEmpty(0)) << "the decks are ejected";
  EXPECT_FALSE(Form->PlayerEngine1->GetOpened());
  EXPECT_EQ(AppSettings.Player[0].ReloadIndex, 1);
  Form->Free();

  // The next run: a new window reads the stored values at its first slow tick.
  AppSettings = TAppSettings();
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  Form->SlowTimerTimer(nullptr);
  TControlerRec& Q = Form->Players[0];
  EXPECT_TRUE(Form->StartupDone);
  EXPECT_EQ(Q.PitchScale, 4);
  EXPECT_EQ(Q.PitchSlider->MaxValue(), 80) << "the stored tempo range is in force before the position";
  EXPECT_EQ(Q.TempoMode, 1);
  EXPECT_EQ(Q.PitchSlider->Position(), -30);
  EXPECT_TRUE(Q.PitchOn);
  EXPECT_EQ(Q.Shuffle, 1);
  EXPECT_EQ(Form->Players[1].LoopPlay, 1);
  EXPECT_EQ(Form->Players[1].TimeMode, 1);
  EXPECT_EQ(Form->SliderPosition("MasterVolume"), 200000);
  EXPECT_EQ(Form->SliderPosition("VolumeSlider2"), 100000);
  EXPECT_TRUE(Form->PlayerEngine1->GetOpened());
  EXPECT_EQ(Form->GetListBox(0)->Count(), 2);
  // The next tick loads the title the deck held.
  Form->SlowTimerTimer(nullptr);
  EXPECT_EQ(Q.FileLine, Form->GetListBox(0)->Strings(1));
  EXPECT_NEAR(Q.AudioPlayer->Tempo(), 3.0, 1e-9) << "tempo mode carries the slider's value";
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
