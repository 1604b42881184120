// The hardware form on the real main window (headless, virtual time, the file device): a
// simulated text unit is found and the initial update sends the deck's title and lamps;
// its button 21 starts deck 1, which the file device receives; fader start of the unit
// stops the deck at its cue point.
#include "HWMainTestSupport.h"
#include "engine/MMEngine.h"
#include "remote/FaderStart.h"

namespace {

using maintest::HWMainWindow;

TEST_F(HWMainWindow, AUnitStartsDeckOneAndSeesItsTitle) {
  SetList(0, {Line(Title("a.wav", 5, 440))});
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\r");
  Run(300);
  ASSERT_TRUE(Real->RemoteConnected());
  // The initial update: the deck's title (text units scroll it) and its lamps.
  const std::string Got = Unit->Take();
  EXPECT_NE(Got.find(Form->TitleText(0).substr(0, 8)), std::string::npos) << Got;
  EXPECT_NE(Got.find("L3="), std::string::npos) << "the play lamp of deck 1";

  Unit->Send("T21=1\rT21=0\r");
  Run(500);
  ASSERT_TRUE(Form->DeckPlays(0)) << "button 21 plays deck 1";
  EXPECT_GT(Form->Players[0].AudioPlayer->GetPositionTime(), 200);
  Unit->Send("T21=1\rT21=0\r");
  Run(100);
  EXPECT_FALSE(Form->DeckPlays(0)) << "and pauses it";
  for (TVIRurerEngine* E : {Form->PlayerEngine1, Form->PlayerEngine2, Form->RipperEngine}) E->Close();
  const soundtest::TWave Master = soundtest::LargestWave(FFolder / "out");
  int32_t Peak = 0;
  for (int16_t S : Master.Samples) Peak = std::max<int32_t>(Peak, std::abs(S));
  EXPECT_GT(Peak, 8000) << "the file device received the title";
}

}  // namespace

namespace {

TEST_F(HWMainWindow, AFaderStartChannelReturnsTheDeckToItsCuePoint) {
  SetList(0, {Line(Title("a.wav", 5, 440))});
  ASSERT_TRUE(Form->LoadPlayer(0, 0));
  // Channel 1 on deck 1 with Stop on and Pulse off: opening (index 0) plays, closing
  // (index 1) cues.
  FaderStartChannels[0] = {0, true, true, false};
  Real->FaderStartCommand(Real->FaderStart, 0, 1);
  Run(1000);
  ASSERT_TRUE(Form->DeckPlays(0)) << "opening the fader plays";
  ASSERT_GT(Form->Players[0].AudioPlayer->GetPositionTime(), 700);
  Real->FaderStartCommand(Real->FaderStart, 1, 1);
  Run(200);
  EXPECT_FALSE(Form->DeckPlays(0)) << "closing it returns to the cue point";
  EXPECT_LT(Form->Players[0].AudioPlayer->GetPositionTime(), 50);
}

}  // namespace
