// The display timer on its own thread at virtual time: the time digits and the play
// position follow a playing deck, a dragged slider and a disabled window keep them
// still, the preload gauge and level meters are fed, and the window can stop the timer
// while a tick runs; ticks that run while the main thread loads and ejects titles.
#include <cstdlib>
#include <thread>

#include "DeckTestSupport.h"
#include "controls/MMBmpLED.h"
#include "controls/MMEGauge.h"
#include "core/MMHTimer.h"

namespace {

using MainDisplay = maintest::DeckFixture;

TEST(MainDisplayLevels, NormalisationIsTakenOutOfTheMeters) {
  struct Case {
    int32_t Value;
    double Gain;
    int32_t Expected;
  } Cases[] = {{32767, 1.25, 24575}, {32767, 1.0, 32767},   {20000, 0.5, 30000},
               {30000, 0.5, 32767},  {-30000, 0.5, -32768}, {0, 3.0, 0}};
  for (const Case& C : Cases) EXPECT_EQ(CompensatedLevel(C.Value, C.Gain), C.Expected) << C.Value << " " << C.Gain;
}

TEST_F(MainDisplay, TheTickMovesTheReadOutsOfAPlayingDeck) {
  SetList(0, {Line(Title("a.wav", 20))});
  TDeckView& P = Form->Desk->Decks[0]->View();
  // The level meters' visual mode: only shown meters are fed.
  P.VisualMode = 0;
  Form->Desk->Feed->SetVisualMode(0);
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Desk->Feed->SetAggressiveRefresh(false);
  EXPECT_EQ(Form->Desk->Feed->StatusTimer->Interval(), 50);
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(2000, 50);
  EXPECT_NEAR(P.PlayPosition, 2000, 150);
  EXPECT_NEAR(Form->Desk->Decks[0]->ShownTime(), P.PlayPosition, 150);
  EXPECT_GT(Form->Desk->Feed->StatusTicks, 30);
  EXPECT_EQ(P.ledPreload->Progress(), 100);
  EXPECT_GT(std::abs(P.LevelLeft.load()), 1000) << "a sine at half scale";

  // A dragged slider: neither the digits nor the position follow the channel.
  P.PosDragging = 1;
  const int32_t Held = P.PlayPosition;
  Run(1000, 50);
  EXPECT_EQ(P.PlayPosition, Held);
  P.PosDragging = 0;

  // A disabled window: nothing moves, not even the tick counter.
  Form->SetEnabled(false);
  Run(100, 50);
  const int32_t Ticks = Form->Desk->Feed->StatusTicks, Shown = Form->Desk->Decks[0]->ShownTime();
  Run(1000, 50);
  EXPECT_EQ(Form->Desk->Feed->StatusTicks, Ticks);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), Shown);
  Form->SetEnabled(true);
  Run(500, 50);
  EXPECT_GT(Form->Desk->Feed->StatusTicks, Ticks);

  // The window stops the timer, waiting for a running tick.
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  const int32_t Last = Form->Desk->Feed->StatusTicks;
  Run(500, 50);
  EXPECT_EQ(Form->Desk->Feed->StatusTicks, Last);
}

TEST_F(MainDisplay, APlayLampShowingAJumpTurnsToPlaying) {
  SetList(0, {Line(Title("a.wav", 10))});
  TDeckView& P = Form->Desk->Decks[0]->View();
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Form->SetLampGlyph(P.ledPlayState, 2, false, true);
  Run(200, 50);
  EXPECT_EQ(P.ledPlayState->GlyphIndex(), 3);
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
}

TEST_F(MainDisplay, TicksRunWhileTheMainThreadLoadsAndEjectsTitles) {
  SetList(0, {Line(Title("a.wav", 3, 300)), Line(Title("b.wav", 2, 400))});
  SetList(1, {Line(Title("c.wav", 3, 500))});
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  ASSERT_TRUE(Form->Desk->Decks[1]->TogglePlay());
  std::atomic<bool> Stop{false};
  std::atomic<int32_t> Ticks{0};
  std::thread Ticker([&] {
    while (!Stop.load()) {
      Form->Desk->Feed->StatusTimerTimer(nullptr);
      ++Ticks;
    }
  });
  for (int32_t Round = 0; Round < 20; ++Round) {
    ASSERT_TRUE(Form->Services->LoadPlayer(0, Round % 2)) << Round;
    if (Round % 3 == 0) Form->Desk->Decks[0]->TogglePlay();
    Run(20, 10);
    Form->Desk->Decks[0]->Eject();
  }
  Stop.store(true);
  Ticker.join();
  EXPECT_GT(Ticks.load(), 20);
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_TRUE(Form->Desk->Decks[1]->Plays());
}

}  // namespace
