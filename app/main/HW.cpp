/*
 * Links two remote control units and a fader-start device to the main window. Settings go from the
 * registry into global records, from which the form binds its fader rows and opens the units.
 * Output runs from the Show methods through Mirror, under FLock, to the units that may receive it.
 * Input arrives as events: buttons become command codes for FMain, faders move its sliders, and
 * fader starts press deck buttons or work the monitor and pads. While a unit is refreshed,
 * FUpdateTarget narrows Mirror to that unit, so it must return to -1 afterwards.
 */
#include "HW.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "HWServices.h"
#include "core/MMMulDiv.h"
#include "remote/FaderStart.h"
#include "remote/HWSDK.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/MMDebug.h"
#include "win/Log.h"
#include "win/Registry.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(THWForm)

THWForm* HWForm = nullptr;

// The two entries differ in the port, 1 and 2, and in Master, set for the first only. Master
// counts once both units have faders: then only the master's faders move the sliders.
TRemoteUnitRec RemoteUnits[2] = {{nullptr, false, 1, true, true, false, true, true, false, true},
                                 {nullptr, false, 2, true, true, false, true, true, false, false}};
// Choose the slider each fader row drives, by way of SliderName: the defaults 0, 0 and 2 give
// PitchSlider1, PitchSlider2 and SliderManualFade.
int32_t SliderA = 0, SliderB = 0, SliderC = 2;
bool FaderStartActive = false;
int32_t FaderStartDeviceId = 0;

namespace {

constexpr uint8_t VK_BACK_ = 0x08, VK_F1_ = 0x70, VK_F2_ = 0x71, VK_F3_ = 0x72, VK_F4_ = 0x73, VK_F5_ = 0x74,
                  VK_F6_ = 0x75, VK_F7_ = 0x76, VK_F8_ = 0x77, VK_F11_ = 0x7A, VK_F12_ = 0x7B;

struct TButtonRow {
  uint8_t Modifier;
  uint16_t Code;
};

// The deck buttons of one deck, in row order: rows 13-27 for deck 1, 28-42 for deck 2.
constexpr uint16_t DeckKeys[15] = {1000,   1001,   1002,   'Z',    VK_BACK_, VK_F11_, VK_F12_, VK_F2_,
                                   VK_F3_, VK_F7_, VK_F8_, VK_F4_, VK_F5_,   VK_F6_,  VK_F1_};
// Rows 43-58 for deck 1, 59-74 for deck 2.
constexpr uint16_t DeckKeys2[16] = {1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013,
                                    1014, 1015, 1016, 1017, 1018, 1020, 'Y',  1022};

// Row 0 holds the fader letters used in calibration names; rows 1 to 77 are the button numbers the
// units send. Byte 0 of a button row is the modifier, bytes 4 and 5 the code, low byte first: 1004
// is stored as EC 03. Codes above 255 are why two bytes are needed.
constexpr std::array<std::array<uint8_t, 8>, 78> BuildButtonTable() {
  std::array<std::array<uint8_t, 8>, 78> t{};
  t[0] = {'A', 'B', 'C', 0, 'A', 'B', 'C', 0};
  auto set = [&t](int Row, uint8_t Modifier, uint16_t Code) {
    t[Row][0] = Modifier;
    t[Row][4] = uint8_t(Code & 0xFF);
    t[Row][5] = uint8_t(Code >> 8);
  };
  // The sampler pads on the numeric pad: 7 8 9 / 4 5 6 / 1 2 3.
  const uint8_t pads[9] = {0x67, 0x68, 0x69, 0x64, 0x65, 0x66, 0x61, 0x62, 0x63};
  for (int i = 0; i < 9; ++i) set(1 + i, 0, pads[i]);
  set(10, 0, 1004);
  set(11, 0, 1003);
  set(12, 0, 1005);
  // Both decks share one key list and differ only in the modifier, 17 or 16. Entry 4, VK_BACK_,
  // lands in row 17 for deck 1 and row 32 for deck 2.
  for (int i = 0; i < 15; ++i) {
    set(13 + i, 17, DeckKeys[i]);
    set(28 + i, 16, DeckKeys[i]);
  }
  // Entry 8, code 1014, lands in rows 51 and 67; the special key branch of RC_RC_Command relies on
  // these two numbers, so the list cannot be reordered alone.
  for (int i = 0; i < 16; ++i) {
    set(43 + i, 17, DeckKeys2[i]);
    set(59 + i, 16, DeckKeys2[i]);
  }
  set(75, 18, 1023);
  set(76, 18, 1024);
  set(77, 18, 1025);
  return t;
}

// The double-press state of all units.
uint16_t LastPressCode = 0;
uint32_t LastPressTime = 0;
// An entry stands for a second press that was dropped and makes the release that follows it be
// dropped too. As a multiset it can hold the same code more than once, one entry per dropped
// press.
std::multiset<uint16_t> SwallowedCodes;

const char* const RemoteKey = "\\Software\\Drennic\\Tollimar\\Remote Control";

// Calibration lives under the settings key in use, or the fixed one when none is set, and not
// under RemoteKey. Unit numbers count from 1 in the registry, so n = 0 reads the key ending in 1.
std::string CalibrationKey(int32_t n) {
  const std::string base = SettingsKey.empty() ? std::string(FixedSettingsKey) : SettingsKey;
  return "\\" + base + "\\Remote Control\\" + std::to_string(n + 1);
}

// A missing value or one of another type leaves Value as it was, so what the caller had in it
// serves as the default.
void ReadInt(TRegistry& Reg, const std::string& Name, int32_t& Value) {
  if (Reg.ValueExists(Name) && Reg.GetDataType(Name) == rdInteger) Value = Reg.ReadInteger(Name);
}
void ReadBool(TRegistry& Reg, const std::string& Name, bool& Value) {
  if (Reg.ValueExists(Name) && Reg.GetDataType(Name) == rdInteger) Value = Reg.ReadInteger(Name) != 0;
}

// The stored form of the settings, to write only what changed.
std::map<std::string, int32_t> SettingsValues() {
  // The map keys are paths below RemoteKey, such as "1\Port", and switches are stored as 0 or 1.
  // The names must agree with those LoadRemoteSettings reads, or a saved value would not be found
  // again.
  std::map<std::string, int32_t> v;
  for (int n = 0; n < 2; ++n) {
    const TRemoteUnitRec& u = RemoteUnits[n];
    const std::string k = std::to_string(n + 1) + "\\";
    v[k + "Active"] = u.Active;
    v[k + "Port"] = u.Port;
    v[k + "Levels"] = u.Levels;
    v[k + "Scroll"] = u.Scroll;
    v[k + "AdjustSliders"] = u.AdjustSliders;
    v[k + "FaderStart"] = u.FaderStart;
    v[k + "FaderStop"] = u.FaderStop;
    v[k + "PulseStart"] = u.PulseStart;
    v[k + "Master"] = u.Master;
  }
  v["SliderA"] = SliderA;
  v["SliderB"] = SliderB;
  v["SliderC"] = SliderC;
  v["Fader Start\\Active"] = FaderStartActive;
  v["Fader Start\\DeviceId"] = FaderStartDeviceId;
  for (int c = 0; c < 8; ++c) {
    const TFaderChannelRec& f = FaderStartChannels[c];
    const std::string k = "Fader Start\\" + std::to_string(c + 1) + "\\";
    v[k + "Target"] = f.Target;
    v[k + "Start"] = f.Start;
    v[k + "Stop"] = f.Stop;
    v[k + "Pulse"] = f.Pulse;
  }
  return v;
}
// The settings as last read or saved; SaveRemoteSettings compares against them.
std::map<std::string, int32_t> LoadedSettings;

// Cuts at the last backslash: "Fader Start\3\Target" gives the subkey "Fader Start\3" below
// RemoteKey and the value "Target", while "SliderA" has no subkey and belongs to RemoteKey itself.
void SplitName(const std::string& Path, std::string& Key, std::string& Value) {
  const size_t slash = Path.rfind('\\');
  Key = slash == std::string::npos ? std::string(RemoteKey) : std::string(RemoteKey) + "\\" + Path.substr(0, slash);
  Value = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The protocol kind decides first; the version text is looked at only for the remaining kinds, and
// an unknown version falls through to the last name.
std::string ModelName(const TMMRemoteControl& RC) {
  if (RC.ProtocolKind() == 2) return "Ravelin G";
  if (RC.ProtocolKind() == 1) return RC.HasFaders() ? "Ravelin E" : "Ravelin F";
  const std::string v = RC.Version();
  if (v == "1.50") return "Ravelin A";
  if (v == "3.00B") return "Ravelin C";
  if (v == "3.00C") return "Ravelin D";
  return "Ravelin B";
}

// In rows 0 and 1 a setting other than 1 means pitch, so a stray registry value still names a
// slider. In the third row 0 is pitch, 1 volume, and other values the manual fade.
std::string SliderName(int32_t Row, int32_t Setting) {
  switch (Row) {
    case 0: return Setting == 1 ? "VolumeSlider1" : "PitchSlider1";
    case 1: return Setting == 1 ? "VolumeSlider2" : "PitchSlider2";
    default: return Setting == 0 ? "SamplePitch" : Setting == 1 ? "SampleVolume" : "SliderManualFade";
  }
}

}  // namespace

const std::array<std::array<uint8_t, 8>, 78> RemoteButtonTable = BuildButtonTable();

void SetRemoteDefaults() {
  for (int n = 0; n < 2; ++n) {
    // The record is reset as a whole, so the pointer to the live unit has to be carried over.
    TMMRemoteControl* rc = RemoteUnits[n].RC;
    RemoteUnits[n] = TRemoteUnitRec{};
    RemoteUnits[n].RC = rc;
    RemoteUnits[n].Port = n + 1;
    RemoteUnits[n].Master = n == 0;
  }
  SliderA = 0;
  SliderB = 0;
  SliderC = 2;
  FaderStartActive = false;
  FaderStartDeviceId = 0;
  // The first two channels start decks 0 and 1. The others skip targets 2 and 3, the third deck
  // and the monitor: channel 2 gets target 4, the first pad, and channel 7 gets target 9, the
  // sixth.
  for (int c = 0; c < 8; ++c) FaderStartChannels[c] = TFaderChannelRec{c < 2 ? c : c + 2, true, false, false};
}

// Does not set defaults first: a value absent from the registry keeps what the globals hold at the
// time of the call.
void LoadRemoteSettings() {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  // A key that cannot be opened is skipped, and its settings stay as they are.
  auto readKey = [&](const std::string& Sub, auto&& Read) {
    if (reg.OpenKeyReadOnly(Sub.empty() ? std::string(RemoteKey) : std::string(RemoteKey) + "\\" + Sub)) {
      Read();
      reg.CloseKey();
    }
  };
  for (int n = 0; n < 2; ++n) {
    TRemoteUnitRec& u = RemoteUnits[n];
    readKey(std::to_string(n + 1), [&] {
      ReadBool(reg, "Active", u.Active);
      ReadInt(reg, "Port", u.Port);
      ReadBool(reg, "Levels", u.Levels);
      ReadBool(reg, "Scroll", u.Scroll);
      ReadBool(reg, "AdjustSliders", u.AdjustSliders);
      ReadBool(reg, "FaderStart", u.FaderStart);
      ReadBool(reg, "FaderStop", u.FaderStop);
      ReadBool(reg, "PulseStart", u.PulseStart);
      ReadBool(reg, "Master", u.Master);
    });
    // A port outside 1 to 5 falls back to the unit's own default, 1 or 2.
    if (u.Port < 1 || u.Port > 5) u.Port = n + 1;
  }
  readKey("", [&] {
    ReadInt(reg, "SliderA", SliderA);
    ReadInt(reg, "SliderB", SliderB);
    ReadInt(reg, "SliderC", SliderC);
  });
  readKey("Fader Start", [&] {
    ReadBool(reg, "Active", FaderStartActive);
    ReadInt(reg, "DeviceId", FaderStartDeviceId);
  });
  for (int c = 0; c < 8; ++c) {
    TFaderChannelRec& f = FaderStartChannels[c];
    readKey("Fader Start\\" + std::to_string(c + 1), [&] {
      ReadInt(reg, "Target", f.Target);
      ReadBool(reg, "Start", f.Start);
      ReadBool(reg, "Stop", f.Stop);
      ReadBool(reg, "Pulse", f.Pulse);
    });
  }
  // Taken last, after the port has been corrected, so that only changes made after loading count
  // as unsaved.
  LoadedSettings = SettingsValues();
}

void SaveRemoteSettings() {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  for (const auto& [path, value] : SettingsValues()) {
    auto it = LoadedSettings.find(path);
    // Values that equal the last snapshot are not written, so defaults do not fill the registry
    // until someone changes them.
    if (it != LoadedSettings.end() && it->second == value) continue;
    std::string key, name;
    SplitName(path, key, name);
    // Caught for each value, so one that cannot be written does not keep the rest from being
    // saved.
    try {
      if (!reg.OpenKey(key, true)) continue;
      reg.WriteInteger(name, value);
      reg.CloseKey();
    } catch (const Exception& e) {
      LogMessage("Remote settings not saved: " + e.Message());
    }
  }
  LoadedSettings = SettingsValues();
}

// ---------------------------------------------------------------------------------

THWForm::THWForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("HWForm");
  SetCaption("Remote Control Form");
  SetFormStyle(fsStayOnTop);
  RC1 = new TMMRemoteControl(this);
  RC1->SetName("RC1");
  // The tag is the unit's index, 0 or 1; the event handlers use it to find the entry in
  // RemoteUnits and the unit's column in the fader rows.
  RC1->SetTag(0);
  RC2 = new TMMRemoteControl(this);
  RC2->SetName("RC2");
  RC2->SetTag(1);
  for (TMMRemoteControl* rc : {RC1, RC2}) {
    rc->On_RC_Found = TNotifyEvent(this, &THWForm::RC_RC_Found);
    rc->On_RC_Lost = TNotifyEvent(this, &THWForm::RC_RC_Lost);
    rc->On_RC_Update = TMMRCUpdateEvent(this, &THWForm::RC_RC_Update);
    rc->On_RC_Command = TMMRCCommandEvent(this, &THWForm::RC_RC_Command);
    rc->On_Error = TNotifyEvent(this, &THWForm::RC_Error);
  }
  FaderStart = new TMMFaderStart(this);
  FaderStart->SetName("FaderStart");
  FaderStart->OnDeviceFound = TNotifyEvent(this, &THWForm::FaderStartDeviceFound);
  FaderStart->OnDeviceLost = TNotifyEvent(this, &THWForm::FaderStartDeviceLost);
  FaderStart->OnCommand = TMMCommandEvent(this, &THWForm::FaderStartCommand);
  OnCloseQuery = TCloseQueryEvent(this, &THWForm::FormCloseQuery);
  // Comes last because it opens the units, whose events need the handlers set above.
  FormCreate(this);
}

THWForm::~THWForm() { FormDestroy(this); }

void THWForm::FormCreate(TObject*) {
  // An FMain that is already set is kept; otherwise the services come from the application's main
  // form. It may stay null, so later code tests it.
  if (!FMain && Application && Application->MainForm()) FMain = MainWindowServices(Application->MainForm());
  RemoteUnits[0].RC = RC1;
  RemoteUnits[1].RC = RC2;
  FFaderUnits = 0;
  // -1 means no unit in all three: no refresh under way, none being initialised and no command
  // being handled.
  FUpdateTarget = FInitialising = FCurrent = -1;
  LoadRemoteSettings();
  // The rows are bound before OpenUnits, since a unit that is found uses them at once to load its
  // calibration and disable the sliders.
  BindSliders();
  if (FMain) FMain->UpdatePitchRangeCaptions();
  OpenUnits();
  ApplyFaderStart();
}

// The devices are switched off first, so that no event arrives while the unit pointers are cleared
// and the settings saved.
void THWForm::FormDestroy(TObject*) {
  FaderStart->SetActive(false);
  RC1->SetActive(false);
  RC2->SetActive(false);
  for (TRemoteUnitRec& u : RemoteUnits)
    if (u.RC == RC1 || u.RC == RC2) u.RC = nullptr;
  SaveRemoteSettings();
}

// Closing a visible window only hides it, which keeps the units running; once hidden it may really
// close.
void THWForm::FormCloseQuery(TObject*, bool& CanClose) {
  if (Visible()) {
    Hide();
    CanClose = false;
  }
}

void THWForm::OpenUnits() {
  TMMRemoteControl* units[2] = {RC1, RC2};
  for (int n = 0; n < 2; ++n) {
    // Compared with what was last opened and not with the unit's present state, so applying
    // unchanged settings does not interrupt a working link.
    const bool changed = FOpenActive[n] != RemoteUnits[n].Active || FOpenPort[n] != RemoteUnits[n].Port;
    if (!changed) continue;
    // A running unit is stopped first, so the new port is set while it is inactive.
    if (units[n]->Active()) units[n]->SetActive(false);
    FOpenActive[n] = RemoteUnits[n].Active;
    FOpenPort[n] = RemoteUnits[n].Port;
    if (RemoteUnits[n].Active) {
      units[n]->SetPort(RemoteUnits[n].Port);
      units[n]->SetActive(true);
    }
  }
}

void THWForm::ApplyFaderStart() {
  FaderStart->SetDeviceId(FaderStartDeviceId);
  if (FaderStart->Active() != FaderStartActive) FaderStart->SetActive(FaderStartActive);
}

void THWForm::ApplyRemoteSettings() {
  LoadRemoteSettings();
  BindSliders();
  OpenUnits();
  // A device that runs under another id is stopped here; ApplyFaderStart then sets the new id and
  // starts it again if fader start is on.
  if (FaderStart->Active() && FaderStart->DeviceId() != FaderStartDeviceId) FaderStart->SetActive(false);
  ApplyFaderStart();
}

void THWForm::RC_Error(TObject* Sender) {
  auto* rc = dynamic_cast<TMMRemoteControl*>(Sender);
  if (!rc) return;
  const int32_t n = rc->Tag();
  const int32_t code = rc->ErrorCode();
  // Once per distinct code: a link that keeps failing must not flood the log.
  if (n < 0 || n > 1 || code == FLastError[n]) return;
  FLastError[n] = code;
  LogMessage("Remote control " + IntToStr(n + 1) + ": link error " + IntToStr(code) + ": " + rc->ErrorText());
}

// ---------------------------------------------------------------------------------
// Services.

bool THWForm::RemoteConnected() { return ConnectedCount() > 0; }

int32_t THWForm::ConnectedCount() {
  int32_t n = 0;
  for (const TRemoteUnitRec& u : RemoteUnits) n += u.RC && u.Active && u.RC->Connected();
  return n;
}

bool THWForm::FadersActive() { return FFaderUnits > 0; }

// Gives the value last taken from a fader for that slider, or -10000 when there is none. With two
// fader units only the master is asked, in line with FaderValue.
int32_t THWForm::FaderValueOfSlider(const std::string& Slider) {
  for (const TFaderRow& row : FRows) {
    if (row.Slider != Slider) continue;
    for (int n = 0; n < 2; ++n) {
      const TRemoteUnitRec& u = RemoteUnits[n];
      if (!u.RC || !u.RC->Connected() || (FFaderUnits >= 2 && !u.Master)) continue;
      if (row.LastValue[n] != -10000) return row.LastValue[n];
    }
  }
  return -10000;
}

bool THWForm::AnyRemoteHold() {
  for (const TRemoteUnitRec& u : RemoteUnits)
    if (u.RC && u.RC->Hold()) return true;
  return false;
}

void THWForm::SetRemoteHold(bool Value) {
  // FCurrent is set only while RC_RC_Command runs, so hold changes just on the unit whose button
  // caused the call; at other times nothing happens.
  if (FCurrent < 0) return;
  TMMRemoteControl* rc = RemoteUnits[FCurrent].RC;
  if (rc && rc->Connected()) rc->SetHold(Value);
}

void THWForm::FlushRemotes(bool Reset) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.Flush(Reset); });
}

// The fader offsets stored for unit n by an earlier calibration. Arming one belongs to the
// remote settings page, which no user reaches, so the program only reads them.
void THWForm::LoadCalibration(int32_t n) {
  // Cleared before the registry is tried, so a unit without a stored calibration does not keep an
  // old one.
  for (TFaderRow& row : FRows) {
    row.Offset[n] = 0;
    row.Calibrated[n] = false;
  }
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(CalibrationKey(n))) return;
  const std::string prefix =
      RemoteUnits[n].RC && RemoteUnits[n].RC->ProtocolKind() != 0 ? "SliderAdjust" : "Slider_Adjust";
  for (int r = 0; r < 3; ++r) {
    // The letter comes from row 0 of the button table. The first fader's value is "Slider_AdjustA"
    // for protocol kind 0 and "SliderAdjustA" for the other kinds.
    const std::string name = prefix + char(RemoteButtonTable[0][r]);
    if (reg.ValueExists(name) && reg.GetDataType(name) == rdInteger) {
      FRows[r].Offset[n] = reg.ReadInteger(name);
      FRows[r].Calibrated[n] = true;
    }
  }
}

// Replaces the rows outright, so the last fader values and the calibration go as well;
// LoadCalibration reads the calibration again when a unit with faders is found.
void THWForm::BindSliders() {
  const int32_t settings[3] = {SliderA, SliderB, SliderC};
  for (int r = 0; r < 3; ++r) {
    FRows[r] = TFaderRow{};
    FRows[r].Slider = SliderName(r, settings[r]);
    // PitchDeck marks the rows that drive a deck's pitch; only they go through the pick-up in
    // FaderValue and cancel the pitch difference.
    if (FRows[r].Slider == "PitchSlider1") FRows[r].PitchDeck = 0;
    if (FRows[r].Slider == "PitchSlider2") FRows[r].PitchDeck = 1;
  }
}

// Counts the units with faders. The first one locks the on-screen sliders, so that mouse and fader
// do not work against each other; a second only raises the count.
void THWForm::DisableSliders() {
  if (FFaderUnits == 0 && FMain)
    for (const TFaderRow& row : FRows)
      if (auto* c = dynamic_cast<TControl*>(FMain->MainComponent(row.Slider))) c->SetEnabled(false);
  ++FFaderUnits;
}

void THWForm::EnableSliders() {
  // With two units counted, the first loss leaves 1 and the sliders stay locked. At 0 or below the
  // count is set back to 0 and they are released.
  if (--FFaderUnits > 0) return;
  FFaderUnits = 0;
  if (FMain)
    for (const TFaderRow& row : FRows)
      if (auto* c = dynamic_cast<TControl*>(FMain->MainComponent(row.Slider))) c->SetEnabled(true);
}

// ---------------------------------------------------------------------------------
// Mirroring.

bool THWForm::Eligible(int32_t n) {
  const TRemoteUnitRec& u = RemoteUnits[n];
  // With no target both units qualify; during a refresh only the target does. FInitialising lets a
  // unit receive its first state although it does not yet count as connected.
  return u.RC && u.Active && (FUpdateTarget == -1 || FUpdateTarget == n) && (u.RC->Connected() || FInitialising == n);
}

template <typename TOp>
void THWForm::Mirror(TOp Op) {
  // The lock makes a call from another thread wait while RC_RC_Update has narrowed the target to
  // one unit; without it that output would miss the other unit.
  TMMSectionLock lock(&FLock);
  for (int32_t n = 0; n < 2; ++n)
    if (Eligible(n)) Op(*RemoteUnits[n].RC, n);
}

void THWForm::SetLamp(int32_t Lamp, int32_t State, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.SetLamp(Lamp, State, Blink); });
}
void THWForm::SetLampState(int32_t Lamp, int32_t State) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.SetLamp(Lamp, State, false); });
}
void THWForm::ShowText(int32_t Deck, const std::string& Text, bool Refresh, bool Scroll) {
  Mirror([&](TMMRemoteControl& rc, int32_t n) {
    // Text goes only to units with Scroll on, but an empty text is passed to the others too.
    if (Text.empty() || RemoteUnits[n].Scroll) rc.ShowText(Deck, Text, Refresh, Scroll);
  });
}
void THWForm::ShowTime(int32_t Deck, bool Blink, int32_t TimeMs, int32_t Suppress, bool CueBit, bool LowBit,
                       int32_t ModeBit) {
  Mirror([&](TMMRemoteControl& rc, int32_t) {
    rc.ShowTime(Deck, Blink, TimeMs, Suppress != 0, CueBit, LowBit, ModeBit != 0);
  });
}
void THWForm::ShowTimeMode(int32_t Deck, int32_t Mode) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowTimeMode(Deck, Mode); });
}
void THWForm::ShowTrackNumber(int32_t Deck, bool Shown, int32_t Number, int32_t Highlight) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowTrackNumber(Deck, Shown, Number, Highlight != 0); });
}
void THWForm::ShowListPosition(int32_t Deck, bool Shown, int32_t Number, bool Highlight) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowListPosition(Deck, Shown, Number, Highlight); });
}
void THWForm::ShowTrackMode(int32_t Deck, int32_t Mode) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowTrackMode(Deck, Mode != 0); });
}
void THWForm::ShowPosition(int32_t Deck, bool Shown, int32_t Percent) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowPosition(Deck, Shown, Percent); });
}
void THWForm::ShowPreload(int32_t Deck, int32_t Percent) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowPreload(Deck, Percent); });
}
void THWForm::ShowLevels(int32_t Deck, int32_t LeftValue, int32_t LeftPeak, int32_t RightValue, int32_t RightPeak) {
  // Only the units whose level display is on ("Level Meters").
  Mirror([&](TMMRemoteControl& rc, int32_t n) {
    if (RemoteUnits[n].Levels) rc.ShowLevels(Deck, LeftValue, LeftPeak, RightValue, RightPeak);
  });
}
void THWForm::ShowBPM(int32_t Deck, bool Shown, float BPM, bool Highlight) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowBPM(Deck, Shown, BPM, Highlight); });
}
void THWForm::ShowPitch(int32_t Deck, int32_t Range, const std::string& Label, double Value, int32_t Highlight,
                        bool Shown) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowPitch(Deck, Range, Label, Value, Highlight != 0, Shown); });
}
void THWForm::ShowPitchValue(int32_t Deck, int32_t Value) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowPitchValue(Deck, Value); });
}
void THWForm::ShowPitchMode(int32_t Deck, bool Active, bool Blink, int32_t Mode) {
  Mirror([&](TMMRemoteControl& rc, int32_t) {
    // Units of protocol kind 2 get mode 0 while the pitch is inactive; the other kinds get the
    // mode whether it is active or not.
    rc.ShowPitchMode(Deck, rc.ProtocolKind() == 2 && !Active ? 0 : Mode, Blink);
  });
}
void THWForm::ShowWheelMode(int32_t Deck, int32_t Mode) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowWheelMode(Deck, Mode); });
}
void THWForm::ShowLoopStartMark(int32_t Deck, bool On, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowLoopStartMark(Deck, On, Blink); });
}
void THWForm::ShowLoopEndMark(int32_t Deck, bool On, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowLoopEndMark(Deck, On, Blink); });
}
void THWForm::ShowContinuousMark(int32_t Deck, bool On, bool Blink) {
  // Two switches become one number: 0 off, 1 on, 2 on and blinking. Blink has no effect while On
  // is false. The three methods below do the same.
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowContinuousMark(Deck, On ? 1 + int32_t(Blink) : 0); });
}
void THWForm::ShowSinglePlay(int32_t Deck, bool On, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowSinglePlay(Deck, On ? 1 + int32_t(Blink) : 0); });
}
void THWForm::ShowShuffle(int32_t Deck, bool On, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowShuffle(Deck, On ? 1 + int32_t(Blink) : 0); });
}
void THWForm::ShowLoop(int32_t Deck, bool On, bool Blink) {
  Mirror([&](TMMRemoteControl& rc, int32_t) { rc.ShowLoop(Deck, On ? 1 + int32_t(Blink) : 0); });
}

// ---------------------------------------------------------------------------------
// The units' events.

void THWForm::RC_RC_Found(TObject* Sender) {
  auto* rc = dynamic_cast<TMMRemoteControl*>(Sender);
  // Only units of protocol kind 0 have their level displays set up here, one for each deck.
  if (rc && rc->ProtocolKind() == 0) {
    rc->InitLevelDisplay(0);
    rc->InitLevelDisplay(1);
  }
}

void THWForm::RC_RC_Lost(TObject*) { EnableSliders(); }

void THWForm::RC_RC_Update(TObject* Sender, bool Initial) {
  auto* rc = dynamic_cast<TMMRemoteControl*>(Sender);
  if (!rc) return;
  // Held for the whole refresh, so no other thread's output is sent while the target is narrowed.
  // The calls into FMain lead back to Mirror on this thread, so the lock has to allow being
  // entered twice.
  TMMSectionLock lock(&FLock);
  FUpdateTarget = rc->Tag();
  if (Initial) FInitialising = rc->Tag();
  if (FMain) {
    for (int32_t d = 0; d < 2; ++d) {
      FMain->RemoteShowTime(d, false);
      FMain->RemoteShowPitchValue(d, false);
      FMain->RemoteShowBPM(d, false);
    }
    // A routine update repeats only time, pitch value and tempo; a unit that has just connected
    // has none of the remaining state and gets it once here.
    if (Initial) {
      for (int32_t d = 0; d < 2; ++d) {
        FMain->RemoteShowTrackNumber(d, false);
        FMain->RemoteShowListPosition(d, false);
        FMain->RemoteShowPitchMode(d, false);
        FMain->RemoteShowPosition(d, false);
        FMain->RemoteShowWheelMode(d, false);
        FMain->RemoteShowTitle(d, false);
        FMain->RemoteShowPreload(d, false);
        FMain->RemoteShowTimeMode(d, false);
        FMain->RemoteShowLoopState(d, false);
        FMain->UpdateCueLamps(d, false);
        FMain->RemoteShowShuffle(d, false);
        FMain->RemoteShowSinglePlay(d, false);
        FMain->RemoteShowLoop(d, false);
        FMain->RemoteShowBrakeMode(d, false);
      }
    }
  }
  if (Initial) {
    rc->ShowSymbol13(0, true);
    rc->ShowSymbol13(1, true);
    if (FMain) {
      for (const char* image :
           {"ledPlayState1", "ledPlayState2", "ledCueState1", "ledCueState2", "ledPitch1", "ledPitch2", "ledSampler"}) {
        int32_t lamp, state;
        // Sent straight to this unit rather than through SetLamp, since the other one already
        // shows these states.
        if (FMain->StateLamp(image, lamp, state)) rc->SetLamp(lamp, state, false);
      }
      rc->SetLamp(32, FMain->AutoPlayMode() ? 1 : 0, false);
    }
  }
  // Without this, Mirror would go on serving a single unit after the refresh.
  FUpdateTarget = -1;
  FInitialising = -1;
}

void THWForm::RC_RC_Command(TObject* Sender, int32_t Cmd, int32_t idx, int32_t Param) {
  auto* rc = dynamic_cast<TMMRemoteControl*>(Sender);
  if (!rc) return;
  const int32_t n = rc->Tag();
  if (n < 0 || n > 1) return;
  FCurrent = n;
  // Clears FCurrent on whichever return ends the command, so SetRemoteHold cannot later act on a
  // unit that is no longer speaking.
  struct TCurrentReset {
    int32_t& Current;
    ~TCurrentReset() { Current = -1; }
  } reset{FCurrent};

  switch (Cmd) {
    case rcFound: {
      // Calibration is loaded before the sliders are locked and the first fader values are used. A
      // unit without faders leaves the on-screen sliders enabled.
      if (rc->HasFaders()) {
        LoadCalibration(n);
        DisableSliders();
      }
      if (FMain) {
        FMain->SetHeldCommand(0);
        for (int32_t d = 0; d < 2; ++d) FMain->Controler(d).RemoteTrackMode = 0;
        for (int32_t d = 0; d < 2; ++d) FMain->RemoteShowPitchMode(d, true);
      }
      ShowWaitMessage("Remote Control Found:   " + ModelName(*rc) + "\r\r" + "HW-Version:  " + rc->Version() + "\r" +
                          "HW-ID:             " + rc->UnitID(),
                      2000);
      return;
    }
    case rcButton: {
      // Row 0 of the table holds the fader letters and is no button, so valid numbers start at 1.
      if (idx < 1 || idx > 77) return;
      DebugLogLn(1, "Button: " + IntToStr(idx));
      const uint32_t modifier = RemoteButtonTable[idx][0];
      uint16_t code = uint16_t(RemoteButtonTable[idx][4] | (RemoteButtonTable[idx][5] << 8));
      if (rc->ProtocolKind() != 0) {
        // Decided on the code from the table, before the replacements below. These are the buttons
        // for which a quick second press is ignored.
        const bool doublePress = code == VK_F1_ || code == VK_F3_ || (code >= 1007 && code <= 1012);
        if (code == VK_BACK_) code = 1027;
        // Moves 1000, 1001 and 1002 to 1028, 1029 and 1030, so that FMain can tell these units'
        // buttons from those of protocol kind 0.
        if (code >= 1000 && code <= 1002) code = uint16_t(code + 28);
        if (doublePress) {
          if (Param == 1) {
            const uint32_t now = timeGetTime();
            // The unsigned difference stays right when the millisecond timer wraps round. A
            // dropped press does not renew the stored time, so a third press is still measured
            // from the first.
            if (code == LastPressCode && now - LastPressTime < DoublePressTime) {
              SwallowedCodes.insert(code);
              return;
            }
            LastPressCode = code;
            LastPressTime = now;
          } else {
            // The release belonging to a dropped press is dropped as well; otherwise FMain would
            // see a release without its press.
            auto it = SwallowedCodes.find(code);
            if (it != SwallowedCodes.end()) {
              SwallowedCodes.erase(it);
              return;
            }
          }
        }
      }
      // The top byte is Param + 1, the next the modifier, and the low 16 bits the code. Button 13
      // pressed on a unit of protocol kind 0 has modifier 17 and code 1000, which gives
      // 0x021103E8.
      if (FMain) FMain->ExecuteCommand((uint32_t(Param + 1) << 24) | (modifier << 16) | code);
      return;
    }
    case rcSpecialKey: {
      uint32_t modifier;
      // 51 and 67 are the table rows of code 1014 for deck 1 and deck 2. A Param other than 0
      // sends 1026 in its place, with the same modifier.
      if (idx == 51)
        modifier = 17;
      else if (idx == 67)
        modifier = 16;
      else
        return;
      if (FMain) FMain->ExecuteCommand((1u << 24) | (modifier << 16) | (Param != 0 ? 1026u : 1014u));
      return;
    }
    case rcFaderStart: FaderStartOfUnit(n, idx, Param); return;
    case rcFaderValue:
      if (idx >= 0 && idx <= 2) FaderValue(n, idx, Param);
      return;
    case rcSearchWheel:
    case rcJogWheel:
    case rcTrackEncoder:
    case rcPitchEncoder:
      if ((idx != 0 && idx != 1) || !FMain) return;
      if (Cmd == rcSearchWheel) FMain->RemoteSearchWheel(idx, Param);
      if (Cmd == rcJogWheel) FMain->RemoteJogWheel(idx, Param);
      if (Cmd == rcTrackEncoder) FMain->RemoteTrackEncoder(idx, Param);
      // With two units connected, the encoders are ignored as soon as one of them has faders, so
      // that encoder and fader do not both set the pitch.
      if (Cmd == rcPitchEncoder && (ConnectedCount() < 2 || FFaderUnits == 0)) FMain->RemotePitchEncoder(idx, Param);
      return;
    default: return;
  }
}

// "Playing" counts a cue-play; a closing fader stops only a deck that really plays.
bool THWForm::DeckPlays(int32_t Deck, bool CueCounts) {
  const TDeckState s = FMain->DeckState(Deck);
  if (CueCounts) return (s.Playing && !s.Paused) || s.CuePlaying;
  return s.Playing && !s.Paused && !s.CuePlaying;
}

// Callers check FMain first. Names other than "play" and "cue" press the btnCuePlay button. Play
// sends only the press, while the two cue buttons also need the release that ends it.
void THWForm::DeckAction(int32_t Deck, const char* Action) {
  const std::string n = IntToStr(Deck + 1);
  const std::string action = Action;
  // The deck's button pressed as a click would.
  if (action == "play") {
    FireMouseDown(FMain->MainComponent("btnPlay" + n), mbLeft, 0);
  } else {
    TComponent* b = FMain->MainComponent((action == "cue" ? "btnCue" : "btnCuePlay") + n);
    FireMouseDown(b, mbLeft, 0);
    FireMouseUp(b, mbLeft);
  }
}

void THWForm::FaderStartOfUnit(int32_t n, int32_t idx, int32_t Param) {
  if (idx < 0 || idx > 3 || Param != 1 || !FMain) return;
  // Two numbers belong to a deck, the even one for opening the fader and the odd one for closing
  // it: 3 is deck 1 closing.
  const int32_t deck = idx / 2;
  if (!FMain->DeckState(deck).Loaded) return;
  const TRemoteUnitRec& u = RemoteUnits[n];
  const bool playing = DeckPlays(deck, true);
  if (idx % 2 == 0) {
    // In pulse mode each opening toggles: it starts a stopped deck and cues a playing one, and
    // closing does nothing. Otherwise opening starts and closing cues.
    if (u.PulseStart) {
      if (playing && u.FaderStop) DeckAction(deck, "cue");
      if (!playing && u.FaderStart) DeckAction(deck, "play");
    } else if (u.FaderStart) {
      DeckAction(deck, playing ? "cueplay" : "play");
    }
  } else if (!u.PulseStart && u.FaderStop && DeckPlays(deck, false)) {
    DeckAction(deck, "cue");
  }
}

void THWForm::SetRowSlider(int32_t n, int32_t Row, int32_t Value) {
  TFaderRow& row = FRows[Row];
  // A pending pitch difference is cancelled before the slider moves, so the fader's value applies
  // as it stands.
  if (row.PitchDeck >= 0) FMain->CancelPitchDiff(row.PitchDeck);
  FMain->SetSliderPosition(row.Slider, Value);
  // Kept per unit for FaderValueOfSlider and for telling whether a waiting fader has moved.
  row.LastValue[n] = Value;
}

void THWForm::FaderValue(int32_t n, int32_t Row, int32_t Param) {
  TRemoteUnitRec& u = RemoteUnits[n];
  if (FFaderUnits >= 2 && !u.Master) return;
  if (!FMain) return;
  TFaderRow& row = FRows[Row];
  // In automatic play the first volume slider is not left to the fader.
  if (Row == 0 && row.Slider == "VolumeSlider1" && FMain->AutoPlayMode()) return;
  int32_t x = Param, x1 = 0, x2 = 1023;
  // A fader delivers 0 to 1023. A calibrated one is shifted by its offset and read from 10 to
  // 1013, so that it still reaches both ends: offset 5 and a raw 508 give 513. Without calibration
  // AdjustSliders narrows the range to 30 to 993.
  if (row.Calibrated[n]) {
    x = row.Offset[n] + Param;
    x1 = 10;
    x2 = 1013;
  } else if (u.AdjustSliders && u.RC && u.RC->ProtocolKind() == 0) {
    x1 = 30;
    x2 = 993;
  }
  int32_t lo = 0, hi = 0;
  if (!FMain->SliderRange(row.Slider, lo, hi)) return;
  // Values beyond the trimmed ends would run past the slider's range, hence the limit. SliderRange
  // may give the larger bound first, so min and max put the bounds in order.
  const int32_t v = std::clamp(InterpolateInt(x, x1, x2, lo, hi), std::min(lo, hi), std::max(lo, hi));
  // Volume and fade rows, and pitch rows with no pick-up pending, follow the fader directly.
  if (row.PitchDeck < 0 || !FMain->Controler(row.PitchDeck).FaderPickUp) {
    SetRowSlider(n, Row, v);
    return;
  }
  TDeckView& rec = FMain->Controler(row.PitchDeck);
  const int32_t q = -FMain->SliderPosition(row.Slider), w = -v;
  // The fader takes over only when it meets the slider's present position, within 5 steps, so the
  // pitch does not jump. With q = 50 and a PickUpPitch of 8.0, 5.0 is the lower one and w must
  // come down to 55: 80 waits, 54 takes over. With q above PickUpPitch the fader has to rise to q
  // - 5 instead.
  const bool takeOver = q * 0.1 <= rec.PickUpPitch ? w <= q + 5 : w >= q - 5;
  if (takeOver) {
    rec.FaderPickUp = 0;
    SetRowSlider(n, Row, v);
  } else if (rec.FaderPickUp == 1 && row.LastValue[n] != v) {
    // While waiting, the slider stays put and only the remaining distance is shown, 50 - 80 = -30
    // in that example. Storing the value keeps an unmoved fader from showing it again.
    row.LastValue[n] = v;
    FMain->RemoteShowPitch(row.PitchDeck, true, q - w);
  }
}

// ---------------------------------------------------------------------------------
// The fader-start device.

void THWForm::FaderStartDeviceFound(TObject*) {
  ShowWaitMessage("Faderstart USB Device Found:   \r\rHW-Version:  " + FaderStart->Version() + "\r" +
                      "HW-ID:             " + FaderStart->SerialNumber(),
                  2000);
}

// A lost fader-start device is not reported: the device polls until it is back.
void THWForm::FaderStartDeviceLost(TObject*) {}

// Two numbers belong to a channel, even for opening and odd for closing: 5 is channel 2 closing.
// Targets 0 to 2 are decks, 3 is the monitor and 4 to 12 are pads 0 to 8; another target does
// nothing.
void THWForm::FaderStartCommand(TObject*, int32_t Index, int32_t State) {
  if (Index < 0 || Index > 15 || State != 1 || !FMain) return;
  const TFaderChannelRec& channel = FaderStartChannels[Index / 2];
  const bool opening = Index % 2 == 0;
  if (channel.Target >= 0 && channel.Target <= 2) {
    const int32_t deck = channel.Target;
    if (!FMain->DeckState(deck).Loaded) return;
    const bool playing = DeckPlays(deck, true);
    // Without pulse mode, opening a channel whose deck already plays, a cue-play included, presses
    // cue-play instead of play.
    if (opening && !channel.Pulse) {
      if (channel.Start) DeckAction(deck, playing ? "cueplay" : "play");
    } else if (opening) {
      if (!playing && channel.Start) DeckAction(deck, "play");
      if (playing && channel.Stop) DeckAction(deck, "cue");
    } else if (!channel.Pulse && channel.Stop && DeckPlays(deck, false)) {
      DeckAction(deck, "cue");
    }
  } else if (channel.Target == 3) {
    MonitorFaderStart(opening, channel);
  } else if (channel.Target >= 4 && channel.Target <= 12) {
    PadFaderStart(channel.Target - 4, opening, channel);
  }
}

void THWForm::MonitorFaderStart(bool Opening, const TFaderChannelRec& Channel) {
  int32_t list = -1, index = -1;
  // Without a focused list line there is nothing to play, and a stop is not carried out either.
  if (!FMain->FocusedListLine(list, index)) return;
  const bool playing = FMain->MonitorPlaying();
  if (Opening && Channel.Pulse) {
    if (playing && Channel.Stop)
      FMain->StopMonitor();
    else if (!playing && Channel.Start)
      FMain->PlayInMonitor(list, index);
  } else if (Opening) {
    if (!Channel.Start) return;
    // Opening while a title plays ends it first, then starts the focused line.
    if (playing) FMain->StopMonitor();
    FMain->PlayInMonitor(list, index);
  } else if (!Channel.Pulse && Channel.Stop && playing) {
    FMain->StopMonitor();
  }
}

void THWForm::PadFaderStart(int32_t Pad, bool Opening, const TFaderChannelRec& Channel) {
  if (!FMain->EngineOpened() || !FMain->PadLoaded(Pad)) return;
  const bool playing = FMain->PadPlaying(Pad);
  // In exclusive mode the pads that are sounding are stopped before this one starts; after it, the
  // new pad would be silenced too.
  auto start = [&] {
    if (FMain->ExclusiveSampler()) FMain->StopAllSamplerPads();
    FMain->PadPlay(Pad);
  };
  if (Opening && Channel.Pulse) {
    if (playing && Channel.Stop)
      FMain->PadStop(Pad);
    else if (!playing && Channel.Start)
      start();
  } else if (Opening) {
    if (!Channel.Start) return;
    // A pad that already plays is stopped first, so opening the fader triggers it anew.
    if (playing) FMain->PadStop(Pad);
    start();
  } else if (!Channel.Pulse && Channel.Stop && playing) {
    FMain->PadStop(Pad);
  }
}
