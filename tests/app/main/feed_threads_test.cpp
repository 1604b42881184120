// The decks' display feed on the display timer's thread, with sox-made titles: the
// spectrum takes the playing title's output and is cleared once when it stops, a loud
// low tone lights the beat lamp (16-bit titles only), and the mixer's meters show the
// decks and the master.
#include <cstdlib>

#include "DeckTestSupport.h"
#include "controls/MMBmpLED.h"
#include "core/MMHTimer.h"
#include "displays/MMLevel.h"
#include "displays/MMSpectr.h"
#include "titles/Settings.h"

namespace {

class MainFeed : public maintest::DeckFixture {
 protected:
  // The lower panel shows the mixer.
  void SetUp() override {
    DeckFixture::SetUp();
    AppSettings.MixerVisible = true;
  }
  std::string Tone(const std::string& Name, int32_t Hz, double Volume, int32_t Bits) {
    const std::string Path = FFolder / Name;
    const std::string Cmd = "sox -n -r 44100 -b " + std::to_string(Bits) + " -c 2 " + Path + " synth 10 sine " +
                            std::to_string(Hz) + " vol " + std::to_string(Volume) + " 2>/dev/null";
    EXPECT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    return Path;
  }
  // Plays the title on a deck for Ms with the display timer running, then stops the timer.
  void PlayFor(int32_t Deck, const std::string& Path, int32_t Ms) {
    SetList(Deck, {Line(Path)});
    ASSERT_TRUE(Form->Services->LoadPlayer(Deck, 0));
    Form->Desk->Feed->StatusTimer->SetEnabled(true);
    ASSERT_TRUE(Form->Desk->Decks[Deck]->TogglePlay());
    Run(Ms, 25);
    Form->Desk->Feed->StatusTimer->SetEnabled(false);
  }
  int32_t SpectrumPeak(int32_t Deck) {
    auto* S = Form->Desk->Feed->DeckFeed[Deck].Spectrum;
    int32_t Peak = 0;
    for (int32_t I = 0; I < S->FFTLength() / 2; ++I) Peak = std::max(Peak, std::abs(int32_t(S->FFTData()[I])));
    return Peak;
  }
};

TEST_F(MainFeed, TheSpectrumShowsThePlayingTitleAndIsClearedOnceItStops) {
  TDeckView& P = Form->Desk->Decks[0]->View();
  P.VisualMode = 1;
  Form->Desk->Feed->SetVisualMode(0);
  ASSERT_TRUE(Form->Desk->Feed->DeckFeed[0].Spectrum && Form->Desk->Feed->DeckFeed[0].Spectrum->Visible());
  PlayFor(0, Tone("a.wav", 440, 0.5, 16), 1000);
  EXPECT_EQ(P.BeatLampOn, 1);
  EXPECT_GT(SpectrumPeak(0), 0);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Run(200, 25);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  EXPECT_EQ(P.BeatLampOn, 0);
  EXPECT_EQ(SpectrumPeak(0), 0);
  EXPECT_EQ(Glyph(P.ledBeat), 0);
}

TEST_F(MainFeed, ALoudLowToneLightsTheBeatLampOfA16BitTitleOnly) {
  struct Case {
    const char* Name;
    int32_t Hz;
    double Volume;
    int32_t Bits;
    bool Beat;
  } Cases[] = {{"low.wav", 60, 0.9, 16, true}, {"quiet.wav", 60, 0.0, 16, false}, {"low8.wav", 60, 0.9, 8, false}};
  for (const Case& C : Cases) {
    TDeckView& P = Form->Desk->Decks[0]->View();
    P.VisualMode = 1;
    Form->Desk->Feed->SetVisualMode(0);
    P.BeatTime = 0;
    PlayFor(0, Tone(C.Name, C.Hz, C.Volume, C.Bits), 600);
    EXPECT_EQ(P.BeatTime != 0, C.Beat) << C.Name;
    EXPECT_EQ(Glyph(P.ledBeat), C.Beat ? 1 : 0) << C.Name;
    if (C.Volume > 0) {
      EXPECT_GT(SpectrumPeak(0), 0) << C.Name << ": the spectrum is fed all the same";
    }
    Form->Desk->Decks[0]->Eject();
  }
}

TEST_F(MainFeed, TheMixerMetersShowEachDeckAndTheMasterItsOutput) {
  ASSERT_NE(Form->Desk->Feed->LevelLMaster, nullptr);
  PlayFor(0, Tone("a.wav", 440, 0.5, 16), 800);
  EXPECT_GT(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), 10);
  EXPECT_EQ(Form->Desk->Feed->DeckFeed[1].LevelL2->GetValue(), 0) << "deck 2 is empty";
  EXPECT_NE(Form->Desk->Feed->DeckOutLevelL[0], 0);
  EXPECT_GT(Form->Desk->Feed->LevelLMaster->GetValue(), 10) << "fed at deck 3's turn, though deck 3 is empty";
  // Switched off, the mixer's meters keep their values until they are cleared.
  const int32_t Held = Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue();
  AppSettings.ShowMixerLevels = false;
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Run(300, 25);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  EXPECT_EQ(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), Held);
  Form->Desk->Feed->UpdateLevelMeters();
  EXPECT_EQ(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), 0);
}

// The stored mixer setting, applied at start, decides both whether the mixer shows and
// whether its meters are fed: a hidden mixer's meters stay dark while a title plays.
TEST_F(MainFeed, TheStoredMixerSettingDecidesWhatIsShownAndFed) {
  const std::string Path = Tone("a.wav", 440, 0.5, 16);
  for (const bool Shown : {false, true}) {
    AppSettings.MixerVisible = Shown;
    Form->ShowStoredPanels();
    auto* Mixer = dynamic_cast<TControl*>(Form->FindComponent("MixerClientPanel"));
    ASSERT_NE(Mixer, nullptr);
    ASSERT_EQ(Mixer->Visible(), Shown);
    PlayFor(0, Path, 800);
    if (Shown) {
      EXPECT_GT(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), 10) << "the shown mixer's meter follows deck 1";
      EXPECT_GT(Form->Desk->Feed->LevelLMaster->GetValue(), 10);
    } else {
      EXPECT_EQ(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), 0) << "the hidden mixer's meters are not fed";
      EXPECT_EQ(Form->Desk->Feed->LevelLMaster->GetValue(), 0);
    }
    Form->Desk->Decks[0]->Eject();
  }
}

// In the mixer's place the dynamics panel shows the deck of automatic play: its input and
// output levels with their held peaks in dB, while the mixer's meters rest.
TEST_F(MainFeed, TheDynamicsMetersShowTheDeckOfAutomaticPlay) {
  ASSERT_TRUE(Form->Desk->Feed->AGCInputMeter && Form->Desk->Feed->AGCOutputMeter &&
              Form->Desk->Feed->labelInputLevelInt && Form->Desk->Feed->labelOutputLevelInt);
  Form->Panels->ShowDynamics(true);
  Form->Desk->Dynamics->SetAGCEnabled(true);
  const std::string Idle = Form->Desk->Feed->labelInputLevelInt->Caption();
  SetList(0, {Line(Tone("a.wav", 440, 0.5, 16))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  ASSERT_TRUE(Form->Desk->Auto->AutoPilot);
  ASSERT_EQ(Form->Desk->Auto->AutoPlayDeck, 0);
  int32_t Input = 0, Output = 0;
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  for (int32_t K = 0; K < 40 && (Input == 0 || Output == 0); ++K) {
    Run(50, 25);
    Input = std::max(Input, Form->Desk->Feed->AGCInputMeter->GetValue());
    Output = std::max(Output, Form->Desk->Feed->AGCOutputMeter->GetValue());
  }
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  EXPECT_GT(Input, 0) << "the dynamics' input";
  EXPECT_GT(Output, 0) << "the dynamics' output";
  EXPECT_NE(Form->Desk->Feed->labelInputLevelInt->Caption(), Idle) << "the held input peak in dB";
  EXPECT_EQ(Form->Desk->Feed->DeckFeed[0].LevelL2->GetValue(), 0) << "the mixer's meters rest meanwhile";
  Form->Panels->ShowDynamics(false);
}

}  // namespace
