// Automatic play cross-fading two decks with the display tick on its own thread every
// 25 ms, while the main thread moves the faders, changes the curve, presses Start Fade
// and ends titles.
#include "DeckTestSupport.h"
#include "controls/MMCtrl.h"
#include "core/MMHTimer.h"

namespace {

using AutoPlayThreads = maintest::DeckFixture;

TEST_F(AutoPlayThreads, CrossFadesWhileTheMainThreadWorks) {
  AppSettings.UseSilenceDetection = false;
  SetList(0, {Line(Title("t1.wav", 4, 300)), Line(Title("t2.wav", 3, 400))});
  SetList(1, {Line(Title("t3.wav", 4, 500)), Line(Title("t4.wav", 3, 600))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Form->Desk->Feed->StatusTimer->SetInterval(25);
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Form->Desk->Decks[0]->TogglePlay();
  Run(50);
  Form->Desk->Auto->SetAutoPlayMode(true, false);
  auto* Fader = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("SliderManualFade"));
  auto* Volume = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("VolumeSlider1"));
  ASSERT_NE(Fader, nullptr);
  int32_t Switches = 0, Last = Form->Desk->Auto->AutoPlayDeck;
  for (int32_t Step = 0; Step < 300; ++Step) {
    Fader->SetPosition((Step * 9973) % 655360 - 327680);
    if (Volume) Volume->SetPosition((Step * 7919) % 327680);
    if (Step % 17 == 0) Form->Desk->Auto->SetFadePreset((Step % 7 - 1));
    if (Step % 41 == 0) Form->Desk->Auto->btnStartFadeClick(nullptr);
    if (Step % 97 == 0 && Form->Desk->Auto->AutoPilot) {
      // A title ended by hand: its glide to silence ends it.
      const int32_t D = Form->Desk->Auto->AutoPlayDeck;
      if (D >= 0 && Form->Desk->Decks[D]->Channel()->GetPlaying()) Form->Desk->Decks[D]->Channel()->FadeTo(-10000, 30);
    }
    if (!Form->Desk->Auto->AutoPilot) Form->Desk->Auto->SetAutoPlayMode(true, false);
    if (!Form->Desk->Decks[0]->Plays() && !Form->Desk->Decks[1]->Plays() && !Form->Desk->Decks[0]->Empty())
      Form->Desk->Decks[0]->TogglePlay();
    Run(50, 25);
    if (Form->Desk->Auto->AutoPlayDeck != Last) {
      ++Switches;
      Last = Form->Desk->Auto->AutoPlayDeck;
    }
  }
  EXPECT_GE(Switches, 1) << "the decks took turns";
  Form->Desk->Auto->SetAutoPlayMode(false, false);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
}

}  // namespace
