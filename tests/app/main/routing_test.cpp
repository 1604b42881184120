// Output routing: whether monitoring is possible, the monitor routing of the decks, the
// mutes of every output and the function buttons A, B and C.
#include "MainTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Log.h"

// Runs the mixer's monitor routing, the mutes and the function buttons on a real main form whose
// five engines are opened on a file device. Each test starts from default settings, so the delay
// values have to be stored before monitoring can be enabled. The tests call the button handlers or
// the services directly and then compare three places that must agree: the channel or engine, the
// button's Tag2 and the controller's state.
class RoutingForm : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
    AppSettings = TAppSettings();
    UseFileDevice(2);
    LayerRegisterDrivers();
    Form = new TMainForm(nullptr);
    for (TVIRurerEngine* E : Engines()) {
      int32_t Device = 0;
      ASSERT_TRUE(Form->OpenEngineDevice(E, Device, false, false));
      // The monitor engine is the target of the other four and is not linked to itself.
      if (E != Form->Desk->Mixer->MonitorEngine) E->SetMonitorEngine(Form->Desk->Mixer->MonitorEngine);
    }
  }
  void TearDown() override {
    // A skip in SetUp leaves Form null, and TearDown still runs. The engines are closed before the
    // form is freed because Engines() reaches them through it.
    if (Form) {
      for (TVIRurerEngine* E : Engines()) E->Close();
      Form->Free();
    }
    soundtest::TSoundTest::TearDown();
  }
  std::vector<TVIRurerEngine*> Engines() {
    return {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine,
            Form->Desk->Mixer->SamplerEngine, Form->Desk->Mixer->MonitorEngine};
  }
  TMMBitmapButton* Button(const std::string& Name) { return dynamic_cast<TMMBitmapButton*>(Form->FindComponent(Name)); }
  // Writes 12.0 under the driver's key, one value per engine, named by its product name. With All
  // false the counter lets just the first engine through, because N++ is evaluated only then. The
  // sampler and monitor engines get no value.
  void StoreDelays(bool All = true) {
    const std::string Key = SettingsKey + "\\Devices\\" + Form->Desk->Mixer->AudioDriver->DriverName();
    int32_t N = 0;
    for (TVIRurerEngine* E :
         {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
      if (All || N++ == 0) RegWriteVariant(HKEY_CURRENT_USER, Key, E->ProductName(), Variant(double(12.0)));
  }
  // True when all seven buttons are in the given state. A mixture gives false for either argument,
  // so a false result for true does not mean that all are disabled.
  bool AllMonitorButtons(bool Enabled) {
    for (const char* N : {"btnMonitorPlayer11", "btnMonitorPlayer12", "btnMonitorPlayer13", "btnMonitorPlayer21",
                          "btnMonitorPlayer22", "btnMonitorPlayer23", "btnMonitorSampler"})
      if (Button(N)->Enabled() != Enabled) return false;
    return true;
  }
  TMainForm* Form = nullptr;
};

TEST_F(RoutingForm, MonitoringNeedsTheDelayValues) {
  EXPECT_TRUE(AllMonitorButtons(false)) << "disabled when the window is made";
  Form->Desk->Mixer->SetMonitorEnabled(true);
  // The request itself is refused: the setting stays false although true was passed.
  EXPECT_FALSE(AppSettings.MonitorEnabled) << "no delay value stored";
  StoreDelays(true);
  Form->Desk->Mixer->SetMonitorEnabled(true);
  EXPECT_TRUE(AppSettings.MonitorEnabled);
  EXPECT_TRUE(AllMonitorButtons(true));

  // A value stored as the "not measured" mark counts as none.
  const std::string Key = SettingsKey + "\\Devices\\" + Form->Desk->Mixer->AudioDriver->DriverName();
  // Only one of the three stored values is spoiled and the other two keep 12.0, so a single
  // missing delay is enough to turn monitoring off again.
  RegWriteVariant(HKEY_CURRENT_USER, Key, Form->Desk->Mixer->PlayerEngine2->ProductName(), Variant(double(-2.0)));
  Form->Desk->Mixer->SetMonitorEnabled(true);
  EXPECT_FALSE(AppSettings.MonitorEnabled);
  EXPECT_TRUE(AllMonitorButtons(false));
}

TEST_F(RoutingForm, MonitorOffTakesTheChannelsOffAndOnRestores) {
  StoreDelays(true);
  Form->Desk->Mixer->SetMonitorEnabled(true);
  // Both monitor buttons of deck 1 show the routing.
  Form->Desk->Mixer->btnMonitorClick(Button("btnMonitorPlayer11"));
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->Monitor());
  // The click went to button 11 and the tag is read from button 21. The last digit names the deck,
  // so both belong to deck 1 and have to change together.
  EXPECT_EQ(Form->Tag2(Button("btnMonitorPlayer21")), 1);
  EXPECT_EQ(Form->Services->Controler(0).MonitorOn, 1);
  EXPECT_EQ(Form->HandlerCount, 0);

  Form->Desk->Mixer->SetMonitorEnabled(false);
  EXPECT_FALSE(Form->Desk->Decks[0]->Channel()->Monitor()) << "shown off is off (mended)";
  EXPECT_EQ(Form->Tag2(Button("btnMonitorPlayer11")), 0);
  // MonitorOn holds the wish apart from the channel's actual flag. Clearing it here would leave
  // nothing to restore when monitoring is enabled again.
  EXPECT_EQ(Form->Services->Controler(0).MonitorOn, 1) << "the wish is kept";
  Form->Desk->Mixer->btnMonitorClick(Button("btnMonitorPlayer11"));
  EXPECT_FALSE(Form->Desk->Decks[0]->Channel()->Monitor()) << "the button does nothing while disabled";
  // A request made while monitoring is disabled is not remembered either: after the enabling
  // below, deck 2 is still off.
  Form->Desk->Mixer->SetMonitor(1, true);
  EXPECT_FALSE(Form->Desk->Decks[1]->Channel()->Monitor()) << "a request while disabled switches off";

  Form->Desk->Mixer->SetMonitorEnabled(true);
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->Monitor()) << "enabling again restores the routing";
  EXPECT_EQ(Form->Tag2(Button("btnMonitorPlayer21")), 1);
  EXPECT_FALSE(Form->Desk->Decks[1]->Channel()->Monitor());
}

TEST_F(RoutingForm, MutesOfEveryOutput) {
  struct Case {
    const char* ButtonName;
    std::function<bool()> Muted;
  } Cases[] = {
      {"btnMutePlayer1", [&] { return Form->Desk->Decks[0]->Channel()->Muted(); }},
      {"btnMutePlayer2", [&] { return Form->Desk->Decks[1]->Channel()->Muted(); }},
      {"btnMutePlayer3", [&] { return Form->Desk->Decks[2]->Channel()->Muted(); }},
      {"btnMuteMaster",
       [&] {
         // The master mute covers the four output engines and leaves the monitor engine audible;
         // the next case checks the reverse.
         return Form->Desk->Mixer->PlayerEngine1->Muted() && Form->Desk->Mixer->PlayerEngine2->Muted() &&
                Form->Desk->Mixer->SamplerEngine->Muted() && Form->Desk->Mixer->RipperEngine->Muted() &&
                !Form->Desk->Mixer->MonitorEngine->Muted();
       }},
      {"btnMuteMonitor",
       [&] { return Form->Desk->Mixer->MonitorEngine->Muted() && !Form->Desk->Mixer->PlayerEngine1->Muted(); }},
  };
  for (const Case& C : Cases) {
    TMMBitmapButton* B = Button(C.ButtonName);
    ASSERT_NE(B, nullptr) << C.ButtonName;
    B->OnClick(B);
    EXPECT_TRUE(C.Muted()) << C.ButtonName;
    EXPECT_EQ(Form->Tag2(B), 1) << C.ButtonName;
    // The second press undoes the first, which the later cases rely on: the monitor case expects
    // PlayerEngine1 unmuted and would fail if the master mute were still on.
    B->OnClick(B);
    EXPECT_EQ(Form->Tag2(B), 0) << C.ButtonName;
  }
  Form->Services->SetMuted(9, true);  // outside the table: ignored
  Form->Services->SetMuted(-1, true);
  EXPECT_FALSE(Form->Desk->Mixer->PlayerEngine1->Muted());
}

TEST_F(RoutingForm, FunctionButtons) {
  StoreDelays(true);
  Form->Desk->Mixer->SetMonitorEnabled(true);
  // Monitor function: every A button toggles deck 1.
  Form->Desk->FunctionButtons->ButtonFunction[0] = 1;
  // ButtonFunction is indexed by letter, 0 for A, and the value 1 selects the monitor function.
  // The digit in the button's name does not choose the deck here: A2 switches deck 1 on and A3
  // switches it off again.
  Form->Desk->FunctionButtons->btn_AClick(Button("btn_A2"));
  EXPECT_TRUE(Form->Desk->Decks[0]->Channel()->Monitor());
  EXPECT_FALSE(Form->Desk->Decks[1]->Channel()->Monitor());
  Form->Desk->FunctionButtons->btn_AClick(Button("btn_A3"));
  EXPECT_FALSE(Form->Desk->Decks[0]->Channel()->Monitor());

  // Pitch range: A, B, C give the scales 2, 4, 6 (pitch mode) or 1, 2, 3 (tempo mode).
  Form->Desk->FunctionButtons->ButtonFunction[1] = 0;
  // B is the second letter, so in pitch mode it gives 2 * 2 = 4, and the digit 2 in the name makes
  // it act on deck 2.
  Form->Desk->FunctionButtons->btn_BClick(Button("btn_B2"));
  EXPECT_EQ(Form->Services->Controler(1).PitchScale, 4);
  // In tempo mode the press writes TempoScale instead. C is the third letter and gives 3, while
  // PitchScale keeps the 4 from the B press.
  Form->Services->Controler(1).TempoMode = 1;
  Form->Desk->FunctionButtons->ButtonFunction[2] = 0;
  Form->Desk->FunctionButtons->btn_CClick(Button("btn_C2"));
  EXPECT_EQ(Form->Services->Controler(1).TempoScale, 3);
  EXPECT_EQ(Form->Services->Controler(1).PitchScale, 4);

  // Loop sampler: the press goes to the pressed deck's loop sampler.
  std::vector<std::pair<int32_t, int32_t>> Presses;
  // Replacing the Press hook records the calls, so no loop sampler has to be loaded.
  Form->Desk->LoopSamplers->Press = [&](int32_t D, int32_t P) { Presses.push_back({D, P}); };
  Form->Desk->FunctionButtons->ButtonFunction[0] = 2;
  Form->Desk->FunctionButtons->btn_AClick(Button("btn_A3"));
  ASSERT_EQ(Presses.size(), 1u);
  // The deck is counted from zero, so button A3 reports 2.
  EXPECT_EQ(Presses[0], std::make_pair(2, 0));
  Form->Desk->FunctionButtons->ButtonFunction[0] = 7;  // unknown: nothing
  Form->Desk->FunctionButtons->btn_AClick(Button("btn_A1"));
  EXPECT_EQ(Presses.size(), 1u);
}
