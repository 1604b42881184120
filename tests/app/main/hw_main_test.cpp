// The hardware form on the real main window (headless, virtual time, the file device): a
// simulated text unit is found and the initial update sends the deck's title and lamps;
// its button 21 starts deck 1, which the file device receives; fader start of the unit
// stops the deck at its cue point; faders move the window's sliders with pick-up, and a
// binary unit's wheels and encoders reach the decks.
#include "HWMainTestSupport.h"
#include "controls/MMCtrl.h"
#include "controls/MMLstBox.h"
#include "core/MMMulDiv.h"
#include "engine/MMEngine.h"
#include "main/MainListsPane.h"
#include "remote/FaderStart.h"
#include "rtl/SysUtils.h"
#include "titles/TitleInfo.h"

namespace {

using maintest::HWMainWindow;

TEST_F(HWMainWindow, AUnitStartsDeckOneAndSeesItsTitle) {
  SetList(0, {Line(Title("a.wav", 5, 440))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\r");
  Run(300);
  ASSERT_TRUE(Real->RemoteConnected());
  // The initial update: the deck's title (text units scroll it) and its lamps.
  const std::string Got = Unit->Take();
  EXPECT_NE(Got.find(Form->Desk->Decks[0]->TitleText().substr(0, 8)), std::string::npos) << Got;
  EXPECT_NE(Got.find("L3="), std::string::npos) << "the play lamp of deck 1";

  Unit->Send("T21=1\rT21=0\r");
  Run(500);
  ASSERT_TRUE(Form->Desk->Decks[0]->Plays()) << "button 21 plays deck 1";
  EXPECT_GT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 200);
  Unit->Send("T21=1\rT21=0\r");
  Run(100);
  EXPECT_FALSE(Form->Desk->Decks[0]->Plays()) << "and pauses it";
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();
  const soundtest::TWave Master = soundtest::LargestWave(FFolder / "out");
  int32_t Peak = 0;
  for (int16_t S : Master.Samples) Peak = std::max<int32_t>(Peak, std::abs(S));
  EXPECT_GT(Peak, 8000) << "the file device received the title";
}

}  // namespace

namespace {

TEST_F(HWMainWindow, AFaderStartChannelReturnsTheDeckToItsCuePoint) {
  SetList(0, {Line(Title("a.wav", 5, 440))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  // Channel 1 on deck 1 with Stop on and Pulse off: opening (index 0) plays, closing
  // (index 1) cues.
  FaderStartChannels[0] = {0, true, true, false};
  Real->FaderStartCommand(Real->FaderStart, 0, 1);
  Run(1000);
  ASSERT_TRUE(Form->Desk->Decks[0]->Plays()) << "opening the fader plays";
  ASSERT_GT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 700);
  Real->FaderStartCommand(Real->FaderStart, 1, 1);
  Run(200);
  EXPECT_FALSE(Form->Desk->Decks[0]->Plays()) << "closing it returns to the cue point";
  EXPECT_LT(Form->Desk->Decks[0]->Channel()->GetPositionTime(), 50);
}

}  // namespace

namespace {

// A binary unit's frame as its bytes.
std::string UnitFrame(std::initializer_list<int> Bytes) {
  std::string S;
  for (int B : Bytes) S += char(B);
  return S;
}

class HWMainFaders : public maintest::HWMainWindow {
 protected:
  // A title line with its tempo.
  std::string BpmLine(const std::string& Path, float BPM) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.EntryID = 1;
    I.BPM = BPM;
    return FileInfoToListLine(I);
  }
  TMMBitmapSlider* Slider(const std::string& Name) {
    auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent(Name));
    EXPECT_NE(S, nullptr) << Name;
    return S;
  }
  // Where a raw fader value puts a slider (uncalibrated: 0..1023 across its range).
  static int32_t Mapped(TMMBitmapSlider* S, int32_t Raw) {
    return InterpolateInt(Raw, 0, 1023, S->MinValue(), S->MaxValue());
  }
  // The smallest raw value that puts the slider at Position or beyond.
  static int32_t RawFor(TMMBitmapSlider* S, int32_t Position) {
    int32_t Raw = 0;
    while (Raw < 1023 && Mapped(S, Raw) < Position) ++Raw;
    return Raw;
  }
  // A text unit's fader row 0..2 at a raw value.
  void Fader(int32_t Row, int32_t Raw) {
    Unit->Send(Format("S%d=%8.8x\r", Row, Raw));
    Run(50);
  }
};

TEST_F(HWMainFaders, FadersMoveTheWindowsSlidersAndAPitchFaderPicksItsSliderUp) {
  // Deck 1 at 126 BPM and deck 2 at 120, pitch on: matching deck 1 moves its pitch slider.
  SetList(0, {BpmLine(Title("a.wav", 5, 440), 126)});
  SetList(1, {BpmLine(Title("b.wav", 5, 440), 120)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Form->Services->SetPitchOn(0, true);
  Form->Services->SetPitchOn(1, true);
  ConnectUnit("3.00");
  ASSERT_TRUE(Real->RemoteConnected());
  ASSERT_TRUE(Real->FadersActive());

  // Row C drives the manual cross-fader across its range; the screen slider is the fader's.
  TMMBitmapSlider* Fade = Slider("SliderManualFade");
  ASSERT_NE(Fade, nullptr);
  EXPECT_FALSE(Fade->Enabled()) << "the faders own the bound sliders";
  for (int32_t Raw : {0, 1023, 511, 100}) {
    Fader(2, Raw);
    EXPECT_EQ(Fade->Position(), Mapped(Fade, Raw)) << Raw;
  }
  EXPECT_EQ(Fade->Position(), Mapped(Fade, 100));
  EXPECT_NE(Fade->Position(), Fade->MinValue());

  // Row A is deck 1's pitch: without a pick-up the slider follows at once.
  TMMBitmapSlider* Pitch = Form->Desk->Decks[0]->View().PitchSlider;
  ASSERT_NE(Pitch, nullptr);
  const int32_t Zero = RawFor(Pitch, 0);
  Fader(0, Zero);
  EXPECT_EQ(Pitch->Position(), Mapped(Pitch, Zero));
  EXPECT_EQ(Real->FaderValueOfSlider(Pitch->Name()), Mapped(Pitch, Zero));

  // Matching the tempo moves the slider itself (deck 1 down to 120 BPM, about -4.8 %): the
  // fader now has to pick the slider up.
  ASSERT_TRUE(Form->Desk->Decks[0]->MatchTempo(*Form->Desk->Decks[1], 0.0));
  const int32_t Matched = Pitch->Position();
  ASSERT_GT(Matched, 20);
  EXPECT_EQ(Form->Desk->Decks[0]->View().FaderPickUp, 1);
  // A fader short of the slider leaves it where matching put it...
  Fader(0, RawFor(Pitch, Matched / 2));
  EXPECT_EQ(Pitch->Position(), Matched);
  EXPECT_EQ(Form->Desk->Decks[0]->View().FaderPickUp, 1);
  // ...and takes it over once it reaches the slider's position.
  const int32_t Reach = RawFor(Pitch, Matched);
  Fader(0, Reach);
  EXPECT_EQ(Form->Desk->Decks[0]->View().FaderPickUp, 0);
  EXPECT_EQ(Pitch->Position(), Mapped(Pitch, Reach));
  // From then on it drives the slider directly, back down too, and the deck's pitch follows.
  Fader(0, Zero);
  EXPECT_EQ(Pitch->Position(), Mapped(Pitch, Zero));
  Run(3000);
  EXPECT_NEAR(Form->Desk->Decks[0]->Channel()->Pitch(), -Mapped(Pitch, Zero) * 0.1, 0.11);
}

TEST_F(HWMainFaders, ABinaryUnitsWheelsEncodersAndFadersReachTheDecks) {
  SetList(0, {BpmLine(Title("a.wav", 20, 440), 120)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(200);
  const std::string Got = ConnectUnit("4.00");
  ASSERT_TRUE(Real->RemoteConnected());
  // The first update shows deck 1's tempo: 1200 tenths in base 250.
  EXPECT_NE(Got.find(UnitFrame({0x12, 1200 % 250, 1200 / 250, 0xFF})), std::string::npos);
  TVIRurerFileChannel* C = Form->Desk->Decks[0]->Channel();

  // Six steps of deck 1's search wheel jump a minute, which a 20 s title cuts to 10 s
  // before its end; the wheel let go ends the jump there.
  Unit->Send(UnitFrame({0x84, 0x06, 0xFF}));
  Run(300);
  Unit->Send(UnitFrame({0x84, 0x00, 0xFF}));
  Run(500);
  EXPECT_NEAR(C->GetPositionTime(), 10000, 300);
  EXPECT_FALSE(Form->Desk->Decks[0]->Plays());

  // Four steps of its jog wheel make the stopped deck scan.
  for (int32_t I = 0; I < 4; ++I) {
    Unit->Send(UnitFrame({0x88, 0x01, 0xFF}));
    Run(20);
  }
  EXPECT_TRUE(C->SeekMode());
  // Scanning, each turn moves the deck's position.
  Run(300);
  const int64_t Target = C->SeekTarget();
  Unit->Send(UnitFrame({0x88, 0x0A, 0xFF}));
  Run(20);
  EXPECT_GT(C->SeekTarget(), Target);
  Unit->Send(UnitFrame({0x88, 0x8A, 0xFF}));
  Run(20);
  EXPECT_EQ(C->SeekTarget(), Target) << "and back";

  // Deck 2's pitch encoder turns its pitch slider up (positions run against the pitch),
  // and down again with negative steps.
  TMMBitmapSlider* Pitch2 = Form->Desk->Decks[1]->View().PitchSlider;
  ASSERT_NE(Pitch2, nullptr);
  const int32_t Before = Pitch2->Position();
  Unit->Send(UnitFrame({0x8B, 0x02, 0xFF}));
  Run(50);
  EXPECT_LT(Pitch2->Position(), Before);
  Unit->Send(UnitFrame({0x8B, 0x82, 0xFF}));
  Run(50);
  EXPECT_EQ(Pitch2->Position(), Before);

  // The second fader frame drives row C, the manual cross-fader, with its 10-bit value.
  TMMBitmapSlider* Fade = Slider("SliderManualFade");
  ASSERT_NE(Fade, nullptr);
  for (int32_t Raw : {1023, 0, 700}) {
    Unit->Send(UnitFrame({0x83, Raw & 0x1F, (Raw >> 5) & 0x1F, 0xFF}));
    Run(50);
    EXPECT_EQ(Fade->Position(), Mapped(Fade, Raw)) << Raw;
  }
}

}  // namespace

namespace {

// A text unit shows deck 1's levels ("W" frames) while its level display is on, whether
// the window shows the deck's meters or not; with "Level Meters" off it gets none.
TEST_F(HWMainWindow, APlayingDecksLevelsReachTheUnitWhileItsLevelDisplayIsOn) {
  SetList(0, {Line(Title("a.wav", 5, 440))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ConnectUnit("3.00");
  ASSERT_TRUE(Real->RemoteConnected());
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  Form->Desk->Decks[0]->TogglePlay();
  Run(1000);
  std::string Got = Unit->Take();
  const size_t At = Got.find("W=");
  ASSERT_NE(At, std::string::npos) << Got;
  EXPECT_GT(std::stoi(Got.substr(At + 2, 2), nullptr, 16), 0) << "the left level of a playing tone";
  EXPECT_NE(Got.find("w="), std::string::npos) << "deck 2's levels, silent";
  for (TRemoteUnitRec& U : RemoteUnits) U.Levels = false;
  Run(1000);
  Got = Unit->Take();
  EXPECT_EQ(Got.find("W="), std::string::npos) << Got;
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
}

}  // namespace

namespace {

// A fader-start channel aimed at the monitor plays the focused list's selected line there
// and stops it again; with no list focused it does nothing.
TEST_F(HWMainWindow, AFaderAimedAtTheMonitorPlaysTheFocusedListsLine) {
  SetList(0, {Line(Title("a.wav", 5, 440)), Line(Title("b.wav", 5, 880))});
  FaderStartChannels[0] = {3, true, true, false};
  int32_t Device = 0;
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->MonitorEngine, Device, false, false));
  TMMListBox* Box = Form->ListsPane->Box(0);
  Real->FaderStartCommand(Real->FaderStart, 0, 1);
  Run(300);
  EXPECT_FALSE(Form->Desk->Monitor->Playing()) << "no list has the focus";
  Box->SetItemIndex(1);
  Box->SetFocus();
  Real->FaderStartCommand(Real->FaderStart, 0, 1);
  Run(300);
  ASSERT_TRUE(Form->Desk->Monitor->Playing());
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 1));
  Real->FaderStartCommand(Real->FaderStart, 1, 1);
  Run(300);
  EXPECT_FALSE(Form->Desk->Monitor->Playing()) << "closing the fader stops the monitor";
  Form->Desk->Mixer->MonitorEngine->Close();
}

}  // namespace
