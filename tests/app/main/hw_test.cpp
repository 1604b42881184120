// The hardware form with simulated units on in-memory pairs and a double of the main
// window, on virtual time: command words, the double press, faders with calibration and
// pick-up, mirroring, fader start and the stored settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/remote/MainDouble.h"
#include "app/remote/RemoteTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "main/HW.h"
#include "main/RemoteOptions.h"
#include "platform/vcl/VclTestSupport.h"
#include "remote/FaderStart.h"
#include "remote/HWSDK.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace {

using remotetest::MapPort;
using remotetest::TMainDouble;
using remotetest::TUnitSim;

std::string HwBytes(std::initializer_list<int> List) {
  std::string s;
  for (int b : List) s += char(b);
  return s;
}

void HwWriteSetting(const std::string& Key, const std::string& Name, int32_t Value) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Drennic\\Tollimar\\Remote Control" + (Key.empty() ? "" : "\\" + Key), true));
  reg.WriteInteger(Name, Value);
}

int32_t HwReadSetting(const std::string& Key, const std::string& Name) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly("\\Software\\Drennic\\Tollimar\\Remote Control" + (Key.empty() ? "" : "\\" + Key)) ||
      !reg.ValueExists(Name))
    return -99999;
  return reg.ReadInteger(Name);
}

class HardwareForm : public apptest::TAppTest {
 protected:
  void SetUp() override {
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    TAppTest::SetUp();
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    Clock = std::make_unique<TVirtualClock>();
    SavedKey = SettingsKey;
    SettingsKey = FixedSettingsKey;
    SetRemoteDefaults();
    MapPort(1, "pair:hw1:1");
    MapPort(2, "pair:hw1:2");
    MapPort(3, "pair:hw2:1");
    MapPort(4, "pair:hw2:2");
    Unit1 = std::make_unique<TUnitSim>(2);
    Unit2 = std::make_unique<TUnitSim>(4);
  }
  void TearDown() override {
    Form.reset();
    Unit1.reset();
    Unit2.reset();
    Clock.reset();
    SettingsKey = SavedKey;
    TAppTest::TearDown();
  }
  void Pump(int Ms = 20) { DelayMs(Ms, true); }
  // Unit 1 on COM1 and, when asked, unit 2 on COM3, both Active.
  void MakeForm(bool Second = false) {
    HwWriteSetting("1", "Active", 1);
    HwWriteSetting("2", "Port", 3);
    HwWriteSetting("2", "Active", Second ? 1 : 0);
    Form = std::make_unique<THWForm>(nullptr);
    Form->SetMain(&Main);
  }
  // Connects a unit; a binary one reports Type (1 or 2) and faders.
  void Connect(TUnitSim& Unit, const std::string& Version, int Type = 1) {
    Unit.Send("\r\r\r\r\rV=" + Version + "\rID=12345678\r");
    Pump(200);
    Unit.Text = Version != "4.00";
    if (!Unit.Text) {
      Unit.Send(HwBytes({0x8D, 1 | (Type == 2 ? 2 : 0), 0, 0xFF}));
      // The found message stays 2 s.
      Pump(2200);
    }
    // What the hand-shake sent last leaves the link thread now.
    Pump(50);
    Unit.Take();
    Main.Take();
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> c;
    for (const std::string& line : Main.Take())
      if (line.rfind("ExecuteCommand", 0) == 0) c.push_back(line);
    return c;
  }
  static std::string Word(uint32_t W) { return "ExecuteCommand " + std::to_string(W); }
  // What the unit receives from one mirroring call.
  std::string Mirrored(TUnitSim& Unit, const std::function<void()>& Call) {
    Unit.Take();
    Call();
    Form->FlushRemotes();
    Pump(5);
    return Unit.Take();
  }

  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<TUnitSim> Unit1, Unit2;
  std::unique_ptr<THWForm> Form;
  TMainDouble Main;
  std::string SavedKey;
};

TEST_F(HardwareForm, TheFormIsHiddenAndOwnsItsUnits) {
  MakeForm();
  EXPECT_EQ(Form->Caption(), "Remote Control Form");
  EXPECT_EQ(Form->FormStyle(), fsStayOnTop);
  EXPECT_EQ(Form->FindComponent("RC1"), Form->RC1);
  EXPECT_EQ(Form->RC2->Tag(), 1);
  EXPECT_EQ(RemoteUnits[1].RC, Form->RC2);
  EXPECT_TRUE(Form->RC1->Active());
  EXPECT_FALSE(Form->RC2->Active());
  EXPECT_FALSE(Form->RemoteConnected());
  Connect(*Unit1, "3.00");
  EXPECT_TRUE(Form->RemoteConnected());
  EXPECT_EQ(Form->ConnectedCount(), 1);
  // A visible form is hidden instead of closed.
  Form->Show();
  bool canClose = true;
  Form->OnCloseQuery(Form.get(), canClose);
  EXPECT_FALSE(canClose);
  EXPECT_FALSE(Form->Visible());
}

TEST_F(HardwareForm, ButtonsBecomeCommandWords) {
  MakeForm();
  Connect(*Unit1, "3.00");
  Unit1->Send("T24=1\rT24=0\rT21=1\rT78=1\rT00=1\r");
  Pump();
  EXPECT_EQ(Commands(), (std::vector<std::string>{Word(0x02110073), Word(0x01110073), Word(0x02110072)}));
  const struct {
    int32_t Cmd, Idx, Param;
    std::vector<std::string> Expected;
  } cases[] = {
      {rcSpecialKey, 51, 1, {Word(0x01110402)}}, {rcSpecialKey, 51, 0, {Word(0x011103F6)}},
      {rcSpecialKey, 67, 1, {Word(0x01100402)}}, {rcSpecialKey, 52, 1, {}},
      {rcButton, 1, 1, {Word(0x02000067)}},      {rcButton, 77, 0, {Word(0x01120000 | 1025)}},
      {rcButton, 17, 1, {Word(0x02110008)}},
  };
  for (const auto& c : cases) {
    Form->RC_RC_Command(Form->RC1, c.Cmd, c.Idx, c.Param);
    EXPECT_EQ(Commands(), c.Expected) << c.Cmd << " " << c.Idx;
  }
  // On a text unit a quick second press passes.
  for (int i = 0; i < 2; ++i) Form->RC_RC_Command(Form->RC1, rcButton, 27, 1);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(HardwareForm, BinaryUnitsRemapAndSwallowADoublePress) {
  MakeForm();
  Connect(*Unit1, "4.00");
  Unit1->Send(HwBytes({0x80, 0x80 | 17, 0xFF}));
  Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{Word(0x02110403)});
  for (int b = 13; b <= 15; ++b) Form->RC_RC_Command(Form->RC1, rcButton, b, 1);
  EXPECT_EQ(Commands(),
            (std::vector<std::string>{Word(0x02110000 | 1028), Word(0x02110000 | 1029), Word(0x02110000 | 1030)}));
  // F1 twice 30 ms apart: one press and one release.
  auto twice = [&](int Gap) {
    Form->RC_RC_Command(Form->RC1, rcButton, 27, 1);
    Form->RC_RC_Command(Form->RC1, rcButton, 27, 0);
    Pump(Gap);
    Form->RC_RC_Command(Form->RC1, rcButton, 27, 1);
    Form->RC_RC_Command(Form->RC1, rcButton, 27, 0);
    return Commands();
  };
  Pump(100);
  EXPECT_EQ(twice(30), (std::vector<std::string>{Word(0x02110070), Word(0x01110070)}));
  Pump(100);
  EXPECT_EQ(twice(60),
            (std::vector<std::string>{Word(0x02110070), Word(0x01110070), Word(0x02110070), Word(0x01110070)}));
}

TEST_F(HardwareForm, AFoundUnitTakesItsStoredCalibration) {
  HwWriteSetting("1", "Slider_AdjustA", 11);
  HwWriteSetting("1", "Slider_AdjustB", -9);
  HwWriteSetting("1", "SliderAdjustC", 5);  // the binary units' name: not this text unit's
  MakeForm();
  Connect(*Unit1, "3.00");
  EXPECT_EQ(Form->FaderOffset(0, 0), 11);
  EXPECT_EQ(Form->FaderOffset(1, 0), -9);
  EXPECT_TRUE(Form->FaderCalibrated(1, 0));
  EXPECT_FALSE(Form->FaderCalibrated(2, 0));
  EXPECT_FALSE(Form->FaderCalibrated(0, 1));
}

TEST_F(HardwareForm, FaderValuesOnTheSliders) {
  HwWriteSetting("", "SliderA", 1);
  MakeForm();
  Connect(*Unit1, "3.00");
  EXPECT_TRUE(Form->FadersActive());
  auto value = [&](int32_t Param) {
    Form->RC_RC_Command(Form->RC1, rcFaderValue, 0, Param);
    return Main.Sliders["VolumeSlider1"].Position;
  };
  // Raw: 0..1023 onto -6000..0.
  EXPECT_EQ(value(0), -6000);
  EXPECT_EQ(value(1023), 0);
  EXPECT_EQ(Form->FaderValueOfSlider("VolumeSlider1"), 0);
  EXPECT_EQ(Form->FaderValueOfSlider("PitchSlider2"), -10000);
  // Narrowed on text units.
  RemoteUnits[0].AdjustSliders = true;
  EXPECT_EQ(value(30), -6000);
  EXPECT_EQ(value(993), 0);
  EXPECT_EQ(value(10), -6000);
  // Calibrated: offset + value over 10..1013.
  HwWriteSetting("1", "Slider_AdjustA", 20);
  Form->LoadCalibration(0);
  EXPECT_NEAR(value(0), -5940, 5);
  EXPECT_EQ(value(993), 0);
  EXPECT_NEAR(value(491), -3000, 5);
  // Row A on player 1's volume is left alone in Auto Play Mode.
  Main.Auto = true;
  const int32_t before = Main.Sliders["VolumeSlider1"].Position;
  EXPECT_EQ(value(1013), before);
  Main.Auto = false;
  // Row B follows the pitch slider of player 2 at once, leaving the difference display.
  Main.Take();
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 1, 10);
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"CancelPitchDiff 1", "SetSliderPosition PitchSlider2 -80"}));
}

TEST_F(HardwareForm, APitchFaderIsPickedUpWhenItCrossesTheSlider) {
  MakeForm();
  Connect(*Unit1, "3.00");
  Main.Sliders["PitchSlider1"].Position = 0;
  Main.Rec[0].FaderPickUp = 1;
  Main.Rec[0].PickUpPitch = 0.0;
  // Q = 0: W = -V must come to 5 or below, so V at least -5.
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 0, 0);  // V -80, W 80
  EXPECT_EQ(Main.Sliders["PitchSlider1"].Position, 0);
  EXPECT_EQ(Main.Take(), std::vector<std::string>{"RemoteShowPitch 0 1 -80"});
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 0, 0);
  EXPECT_TRUE(Main.Take().empty());
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 0, 480);  // V -4
  EXPECT_EQ(Main.Sliders["PitchSlider1"].Position, -4);
  EXPECT_EQ(Main.Rec[0].FaderPickUp, 0);
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 0, 1023);
  EXPECT_EQ(Main.Sliders["PitchSlider1"].Position, 80);
}

TEST_F(HardwareForm, TwoFaderUnitsOnlyTheMasterActs) {
  HwWriteSetting("", "SliderC", 1);
  MakeForm(true);
  Connect(*Unit1, "3.00");
  Connect(*Unit2, "3.00");
  EXPECT_EQ(Form->FaderUnits(), 2);
  Main.Sliders["SampleVolume"].Position = -1;
  Form->RC_RC_Command(Form->RC2, rcFaderValue, 2, 1023);
  EXPECT_EQ(Main.Sliders["SampleVolume"].Position, -1);
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 2, 1023);
  EXPECT_EQ(Main.Sliders["SampleVolume"].Position, 0);
  // Neither Master: nothing acts.
  RemoteUnits[0].Master = false;
  Form->RC_RC_Command(Form->RC1, rcFaderValue, 2, 0);
  EXPECT_EQ(Main.Sliders["SampleVolume"].Position, 0);
  // The pitch encoder waits while two fader units are connected; wheels do not.
  Main.Take();
  Form->RC_RC_Command(Form->RC1, rcPitchEncoder, 0, 3);
  Form->RC_RC_Command(Form->RC1, rcJogWheel, 1, -2);
  Form->RC_RC_Command(Form->RC1, rcSearchWheel, 0, 1);
  Form->RC_RC_Command(Form->RC1, rcTrackEncoder, 1, 4);
  Form->RC_RC_Command(Form->RC1, rcJogWheel, 2, 1);
  EXPECT_EQ(Main.Take(),
            (std::vector<std::string>{"RemoteJogWheel 1 -2", "RemoteSearchWheel 0 1", "RemoteTrackEncoder 1 4"}));
  // One unit lost: the sliders are the screen's again, and the encoder acts.
  Pump(5200);
  EXPECT_EQ(Form->FaderUnits(), 0);
  Main.Take();
  Form->RC_RC_Command(Form->RC1, rcPitchEncoder, 0, 3);
  EXPECT_EQ(Main.Take(), std::vector<std::string>{"RemotePitchEncoder 0 3"});
}

TEST_F(HardwareForm, MirroringGoesToEligibleUnits) {
  MakeForm(true);
  Connect(*Unit1, "3.00");
  // Unit 2 is Active but not connected: nothing reaches it.
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowTime(0, false, 61230, 0, false, false, 0); }), "Y813012=02643\r");
  EXPECT_EQ(Unit2->Take().find("Y8"), std::string::npos);
  // The Scroll setting gates titles, not the empty text.
  RemoteUnits[0].Scroll = false;
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowText(0, "Title", false, true); }), "");
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowText(0, "", false, false); }), "X01400000=\r");
  RemoteUnits[0].Scroll = true;
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowText(1, "T\xC3\xA4", false, true); }), "x01400001=T\xE4\r");
  // An inactive unit gets nothing.
  RemoteUnits[0].Active = false;
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->SetLamp(3, 1, false); }), "");
  RemoteUnits[0].Active = true;
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->SetLamp(3, 1, false); }), "L3=1\r");
}

TEST_F(HardwareForm, TypeTwoUnitsShowNoPitchModeWhileOff) {
  MakeForm();
  Connect(*Unit1, "4.00", 2);
  EXPECT_EQ(Form->RC1->ProtocolKind(), 2);
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowPitchMode(0, false, false, 1); }),
            HwBytes({0x18, 0x0E, 0xFF, 0x18, 0x0F, 0xFF}));
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowPitchMode(0, true, false, 1); }),
            HwBytes({0x18, 0x4E, 0xFF, 0x18, 0x0F, 0xFF}));
  EXPECT_EQ(Mirrored(*Unit1, [&] { Form->ShowShuffle(1, true, true); }), HwBytes({0x19, 0x88, 0xFF}));
}

TEST_F(HardwareForm, TheInitialUpdatePushesTheDecks) {
  Main.Lamps["ledPlayState1"] = {5, 1};
  Main.Auto = true;
  MakeForm();
  Unit1->Send("\r\r\r\r\rV=3.00\rID=1\r");
  Pump(200);
  Pump(50);
  const std::vector<std::string> calls = Main.Take();
  auto index = [&](const std::string& Call) { return std::find(calls.begin(), calls.end(), Call) - calls.begin(); };
  ASSERT_LT(index("RemoteShowTime 0 0"), calls.size());
  EXPECT_LT(index("RemoteShowTime 0 0"), index("RemoteShowPitchValue 0 0"));
  EXPECT_LT(index("RemoteShowBPM 1 0"), index("RemoteShowTrackNumber 0 0"));
  EXPECT_LT(index("RemoteShowBrakeMode 0 0"), index("RemoteShowTrackNumber 1 0"));
  EXPECT_LT(index("RemoteShowBrakeMode 1 0"), calls.size());
  const std::string got = Unit1->Take();
  EXPECT_NE(got.find("L5=1\r"), std::string::npos);
  // Lamp 32 shows Auto Play Mode; text units have lamps 1-7 only.
  EXPECT_EQ(got.find("L32="), std::string::npos);
  EXPECT_NE(got.find("vdf00410=81\r"), std::string::npos);
}

TEST_F(HardwareForm, FaderStartOfTheUnitAndOfTheDevice) {
  MakeForm();
  Connect(*Unit1, "3.00");
  Main.State[0].Loaded = true;
  Main.State[0].Playing = true;
  // Closing with Stop on returns a playing deck to its cue point.
  Form->RC_RC_Command(Form->RC1, rcFaderStart, 1, 1);
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"btnCueMouseDown btnCue1", "btnCueMouseUp btnCue1"}));
  // Opening a playing deck cue-plays it; a stopped one plays.
  Form->RC_RC_Command(Form->RC1, rcFaderStart, 0, 1);
  EXPECT_EQ(Main.Take(),
            (std::vector<std::string>{"btnCuePlayMouseDown btnCuePlay1", "btnCuePlayMouseUp btnCuePlay1"}));
  Main.State[0].Playing = false;
  Form->RC_RC_Command(Form->RC1, rcFaderStart, 0, 1);
  EXPECT_EQ(Main.Take(), std::vector<std::string>{"btnPlayMouseDown btnPlay1"});
  // No title: nothing.
  Form->RC_RC_Command(Form->RC1, rcFaderStart, 2, 1);
  EXPECT_TRUE(Main.Take().empty());

  // The device: channel 1 on deck 1 with Stop on and Pulse off.
  FaderStartChannels[0] = {0, true, true, false};
  Main.State[0].Playing = true;
  Form->FaderStartCommand(Form->FaderStart, 1, 1);
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"btnCueMouseDown btnCue1", "btnCueMouseUp btnCue1"}));
  Form->FaderStartCommand(Form->FaderStart, 1, 0);
  Form->FaderStartCommand(Form->FaderStart, 17, 1);
  EXPECT_TRUE(Main.Take().empty());
  // Channel 3 on pad 1, pulsed: starts a stopped pad, stops a playing one with Stop.
  FaderStartChannels[2] = {4, true, true, true};
  Main.Loaded[0] = true;
  Form->FaderStartCommand(Form->FaderStart, 4, 1);
  Form->FaderStartCommand(Form->FaderStart, 4, 1);
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"PadPlay 0", "PadStop 0"}));
  // Channel 4 on the monitor, only with a list box focused.
  FaderStartChannels[3] = {3, true, true, false};
  Form->FaderStartCommand(Form->FaderStart, 6, 1);
  EXPECT_TRUE(Main.Take().empty());
  Main.FocusList = 1;
  Main.FocusIndex = 4;
  Main.Monitor = true;
  Form->FaderStartCommand(Form->FaderStart, 6, 1);
  Form->FaderStartCommand(Form->FaderStart, 7, 1);
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"StopMonitor", "PlayInMonitor 1 4", "StopMonitor"}));
}

// Which fader channel starts what: a deck, the monitor or a pad, with Start, Stop and
// Pulse, opening and closing, on a playing or a stopped target (channel 6: index 10
// opens, 11 closes).
TEST_F(HardwareForm, FaderStartChannelsActOnTheirTargets) {
  MakeForm();
  enum TTarget { Deck, Monitor, Pad };
  struct TCase {
    TTarget Target;
    bool Start, Stop, Pulse, Opening, Playing;
    std::vector<std::string> Calls;
  };
  const std::vector<std::string> None;
  const std::vector<std::string> Play = {"btnPlayMouseDown btnPlay2"};
  const std::vector<std::string> Cue = {"btnCueMouseDown btnCue2", "btnCueMouseUp btnCue2"};
  const std::vector<std::string> CuePlay = {"btnCuePlayMouseDown btnCuePlay2", "btnCuePlayMouseUp btnCuePlay2"};
  const std::vector<TCase> Cases = {
      // Deck 2.
      {Deck, true, false, false, true, true, CuePlay},
      {Deck, true, false, false, true, false, Play},
      {Deck, false, true, false, true, false, None},
      {Deck, true, false, true, true, false, Play},
      {Deck, false, true, true, true, true, Cue},
      {Deck, true, false, true, true, true, None},
      {Deck, false, true, true, true, false, None},
      {Deck, false, true, false, false, true, Cue},
      {Deck, true, true, false, false, false, None},
      {Deck, true, true, true, false, true, None},
      {Deck, true, false, false, false, true, None},
      // The monitor, with list 2's line 5 focused.
      {Monitor, true, true, true, true, true, {"StopMonitor"}},
      {Monitor, true, false, true, true, false, {"PlayInMonitor 1 4"}},
      {Monitor, true, false, false, true, true, {"StopMonitor", "PlayInMonitor 1 4"}},
      {Monitor, true, false, false, true, false, {"PlayInMonitor 1 4"}},
      {Monitor, false, true, false, true, false, None},
      {Monitor, false, true, false, false, true, {"StopMonitor"}},
      {Monitor, false, true, false, false, false, None},
      {Monitor, false, true, true, false, true, None},
      // Pad 3.
      {Pad, true, true, true, true, true, {"PadStop 2"}},
      {Pad, true, false, true, true, false, {"PadPlay 2"}},
      {Pad, false, true, true, true, false, None},
      {Pad, true, false, false, true, true, {"PadStop 2", "PadPlay 2"}},
      {Pad, true, false, false, true, false, {"PadPlay 2"}},
      {Pad, false, true, false, false, true, {"PadStop 2"}},
      {Pad, false, true, true, false, true, None},
  };
  Main.FocusList = 1;
  Main.FocusIndex = 4;
  Main.State[1].Loaded = true;
  Main.Loaded[2] = true;
  for (size_t I = 0; I < Cases.size(); ++I) {
    const TCase& C = Cases[I];
    FaderStartChannels[5] = {C.Target == Deck ? 1 : C.Target == Monitor ? 3 : 6, C.Start, C.Stop, C.Pulse};
    Main.State[1].Playing = C.Target == Deck && C.Playing;
    Main.Monitor = C.Target == Monitor && C.Playing;
    Main.Playing[2] = C.Target == Pad && C.Playing;
    Main.Take();
    Form->FaderStartCommand(Form->FaderStart, C.Opening ? 10 : 11, 1);
    EXPECT_EQ(Main.Take(), C.Calls) << "case " << I;
  }
  // Targets without a title, a sample or an open sampler do nothing.
  FaderStartChannels[5] = {1, true, true, false};
  Main.State[1].Loaded = false;
  Form->FaderStartCommand(Form->FaderStart, 10, 1);
  FaderStartChannels[5] = {6, true, true, false};
  Main.Opened = false;
  Form->FaderStartCommand(Form->FaderStart, 10, 1);
  EXPECT_TRUE(Main.Take().empty());
}

TEST_F(HardwareForm, SettingsHaveDefaultsRoundTripAndReopenUnits) {
  EXPECT_EQ(RemoteUnits[0].Port, 1);
  EXPECT_EQ(RemoteUnits[1].Port, 2);
  EXPECT_TRUE(RemoteUnits[0].Master);
  EXPECT_FALSE(RemoteUnits[1].Master);
  EXPECT_EQ(SliderC, 2);
  EXPECT_EQ(FaderStartChannels[2].Target, 4);
  MakeForm();
  EXPECT_TRUE(Form->RC1->Active());
  RemoteUnits[0].Scroll = false;
  FaderStartChannels[7].Pulse = true;
  SliderB = 1;
  Form.reset();
  EXPECT_EQ(HwReadSetting("1", "Scroll"), 0);
  EXPECT_EQ(HwReadSetting("Fader Start\\8", "Pulse"), 1);
  EXPECT_EQ(HwReadSetting("", "SliderB"), 1);
  // Unchanged values are not written.
  EXPECT_EQ(HwReadSetting("1", "Levels"), -99999);
  SetRemoteDefaults();
  LoadRemoteSettings();
  EXPECT_FALSE(RemoteUnits[0].Scroll);
  EXPECT_TRUE(FaderStartChannels[7].Pulse);

  // A changed port closes the unit and opens it on the new one.
  Form = std::make_unique<THWForm>(nullptr);
  Form->SetMain(&Main);
  EXPECT_EQ(Form->RC1->Port(), 1);
  HwWriteSetting("1", "Port", 3);
  Form->ApplyRemoteSettings();
  EXPECT_TRUE(Form->RC1->Active());
  EXPECT_EQ(Form->RC1->Port(), 3);
  EXPECT_TRUE(Form->RC1->Serial()->Active());
  HwWriteSetting("1", "Active", 0);
  Form->ApplyRemoteSettings();
  EXPECT_FALSE(Form->RC1->Active());
}

// The options dialog's remote pages read the settings and hand them back: stored, and a
// unit whose port changed is opened on the new one.
TEST_F(HardwareForm, TheOptionsDialogsSettingsAreStoredAndActedOn) {
  MakeForm();
  ASSERT_EQ(Form->RC1->Port(), 1);
  TRemoteSettings s = CurrentRemoteSettings();
  EXPECT_TRUE(s.Units[0].Active);
  EXPECT_EQ(s.Units[1].Port, 3);
  EXPECT_EQ(s.Sliders[2], 2);
  EXPECT_EQ(s.Faders[2].Target, 4);
  s.Units[0].Port = 4;
  s.Units[1].Levels = false;
  s.Sliders[1] = 1;
  s.Faders[6] = {11, false, true, true};
  TakeRemoteSettings(s, Form.get());
  EXPECT_EQ(CurrentRemoteSettings(), s);
  EXPECT_EQ(HwReadSetting("1", "Port"), 4);
  EXPECT_EQ(HwReadSetting("2", "Levels"), 0);
  EXPECT_EQ(HwReadSetting("", "SliderB"), 1);
  EXPECT_EQ(HwReadSetting("Fader Start\\7", "Target"), 11);
  EXPECT_TRUE(Form->RC1->Active());
  EXPECT_EQ(Form->RC1->Port(), 4);
}

TEST_F(HardwareForm, LinkErrorsAreLoggedOncePerCode) {
  MapPort(1, "/nonexistent/tty");
  MakeForm();
  EXPECT_FALSE(Form->RC1->Serial()->Active());
  int count = 0;
  for (const std::string& line : Log) count += line.find("Remote control 1: link error") != std::string::npos;
  EXPECT_EQ(count, 1);
  Form->RC1->SetActive(false);
  Form->RC1->SetActive(true);
  count = 0;
  for (const std::string& line : Log) count += line.find("Remote control 1: link error") != std::string::npos;
  EXPECT_EQ(count, 1);
}

}  // namespace
