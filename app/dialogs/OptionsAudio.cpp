// The options dialog's Audio I/O page: the driver interface and the device of each
// output role, buffers, preload, auto-cue level and the switches, the latency read-outs,
// and the closing and re-opening of the program's engines these settings need.
#include <algorithm>
#include <cstdint>

#include "core/MMUtils.h"
#include "dialogs/Options.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Registry.h"
#include "winmm/MMTimer.h"

namespace {

// This key lives under HKEY_LOCAL_MACHINE, unlike the measured clocks, which go to
// HKEY_CURRENT_USER. StoreAudioPage writes HQResampling here, and only when the box differs from
// the stored setting.
constexpr const char* KernelDriverKey = "Software\\Drennic\\Helvarn";

bool IsOwnSetupDriver(const std::string& Short) { return Short == "ASIO" || Short == "EASI"; }

// The index itself travels in the list's object pointer; no object stands behind it, so it must
// not be dereferenced or freed. Device 0 becomes a null pointer, which is why "no device" has to
// be -1 and not null.
TObject* DeviceTag(int32_t Device) { return reinterpret_cast<TObject*>(intptr_t(Device)); }

// The object (a device index) of the selected entry; -1 when none is selected.
int32_t ComboObject(TComboBox* Combo) {
  int32_t i = Combo->ItemIndex();
  return i < 0 ? -1 : int32_t(reinterpret_cast<intptr_t>(Combo->Items()->Objects(i)));
}

// Selects the entry whose object is Value, else entry 0; the hint shows the text.
void SelectItemByObject(TComboBox* Combo, int32_t Value) {
  // The lookup compares pointer values, so Value must go through the same cast that
  // FillDeviceLists used. A stored device that is gone falls back to entry 0, and an empty list
  // gets -1.
  int32_t index = Combo->Items()->IndexOfObject(DeviceTag(Value));
  Combo->SetItemIndex(index >= 0 ? index : (Combo->Items()->Count() > 0 ? 0 : -1));
  Combo->SetHint(Combo->Text());
}

// The stored clock of a device: samples per second; -1 could not be opened; -2 none.
double MeasuredClock(const std::string& DriverName, const std::string& Device) {
  // The default of -2.0 comes back when nothing is stored under the device's name, so
  // FillDeviceLists can compare with exactly -2.0. The key depends on driver and device names, not
  // on indexes.
  return RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + DriverName, Device, Variant(-2.0)).AsDouble();
}

}  // namespace

void TOptionForm::BuildAudio() {
  TWinControl* p = AudioOptionsPage;
  grpDriver = AddGroup(p, 8, 4, 560, 52);
  lblDriver = AddLabel(grpDriver, 10, 14, 250);
  comboDriver = AddCombo(grpDriver, "comboDriver", 10, 28, 300);
  comboDriver->OnChange = TNotifyEvent(this, &TOptionForm::comboDriverClick);
  // The rows follow the role numbering, since r indexes this table as well as comboDevice,
  // lblLatency and btnConfig. A new or moved role needs its row in the same place.
  static const char* const names[arCount][3] = {
      {"comboPlayerA", "lblPlayerALatency", "btnConfigPlayerA"},
      {"comboPlayerB", "lblPlayerBLatency", "btnConfigPlayerB"},
      {"comboMonitor", "lblMonitorLatency", "btnConfigMonitor"},
      {"comboSampler", "lblSamplerLatency", "btnConfigSampler"},
      {"comboRipper", "lblRipperLatency", "btnConfigRipper"},
  };
  for (int32_t r = 0; r < arCount; ++r) {
    // The five groups are stacked 50 apart: the last one, r = 4, starts at 260 and ends at 308,
    // just above the setup group at 312.
    grpRole[r] = AddGroup(p, 8, 60 + r * 50, 560, 48);
    lblRole[r] = AddLabel(grpRole[r], 10, 12, 250);
    comboDevice[r] = AddCombo(grpRole[r], names[r][0], 10, 24, 300);
    comboDevice[r]->OnChange = TNotifyEvent(this, &TOptionForm::comboDeviceClick);
    lblLatency[r] = AddLabel(grpRole[r], 400, 28, 150);
    lblLatency[r]->SetName(names[r][1]);
    btnConfig[r] = AddButton(grpRole[r], names[r][2], 316, 24, 70);
    btnConfig[r]->SetCaption("Config");
    btnConfig[r]->SetVisible(false);
    btnConfig[r]->OnClick = TNotifyEvent(this, &TOptionForm::btnConfigClick);
  }
  grpSetup = AddGroup(p, 8, 312, 560, 80);
  lblBufferSize = AddLabel(grpSetup, 10, 14, 90);
  comboBufferSize = AddCombo(grpSetup, "comboBufferSize", 10, 30, 90);
  // Entry i stands for i + 2 buffers: "2x8192" is index 0 and "9x8192" is index 7. The rest of the
  // page converts with -2 and +2, so the list must start at 2 and have no gaps.
  for (int32_t n = 2; n <= 9; ++n) comboBufferSize->Items()->Add(std::to_string(n) + "x8192");
  comboBufferSize->OnChange = TNotifyEvent(this, &TOptionForm::comboBufferSizeClick);
  lblPreload = AddLabel(grpSetup, 110, 14, 90);
  comboPreloadSize = AddCombo(grpSetup, "comboPreloadSize", 110, 30, 90);
  // The position of each text is its index into PreloadChoices, so both must keep the same order
  // and length. The auto-cue texts below relate to AutoCueLevels in the same way.
  for (const char* text : {"500 ms", "1 sec", "2 sec"}) comboPreloadSize->Items()->Add(text);
  comboAutoCueLevel = AddCombo(grpSetup, "comboAutoCueLevel", 210, 30, 90);
  for (const char* text : {"-Inf", "-70 dB", "-60 dB", "-50 dB", "-40 dB", "-30 dB"})
    comboAutoCueLevel->Items()->Add(text);
  ckbMonitorEnabled = AddCheckBox(grpSetup, "ckbMonitorEnabled", 310, 10, 240);
  ckbSoftFades = AddCheckBox(grpSetup, "ckbSoftFades", 310, 28, 240);
  ckbLowestLatency = AddCheckBox(grpSetup, "ckbLowestLatency", 310, 46, 240);
  ckbLowestLatency->OnClick = TNotifyEvent(this, &TOptionForm::ckbLowestLatencyClick);
  ckbHQResampling = AddCheckBox(grpSetup, "ckbHQResampling", 10, 58, 240);
  ckbHQResampling->SetCaption("HQ Resampling");
}

std::string TOptionForm::CurrentDriverShort() { return FHost.DriverShort(FOptionDriver); }

// Both tool buttons show only while the audio page is the active one. The latency setup and the
// lowest latency box also need the KERNEL driver with at least one device.
void TOptionForm::UpdateAudioButtons() {
  bool onPage = OptionSheet->ActivePage() == AudioOptionsPage;
  std::string shortName = CurrentDriverShort();
  btnTestCards->SetVisible(onPage && !IsOwnSetupDriver(shortName));
  bool latencySetup = onPage && shortName == "KERNEL" && FHost.DeviceCount(FOptionDriver) > 0;
  btnLatencySetup->SetVisible(latencySetup);
  ckbLowestLatency->SetEnabled(latencySetup);
}

void TOptionForm::FillAudioPage() {
  // The monitor box stays cleared and disabled until FillDeviceLists has worked out
  // MonitorAllowed; only then does it get its stored state.
  ckbMonitorEnabled->SetChecked(false);
  ckbMonitorEnabled->SetEnabled(false);
  ckbLowestLatency->SetChecked(AppSettings.LowestLatency);
  ckbSoftFades->SetChecked(AppSettings.SoftFades);
  ckbHQResampling->SetChecked(AppSettings.HQResampling);
  // A stored value that matches no choice leaves the box without a selection. StoreAudioPage then
  // keeps the stored value, so opening and confirming the dialog does not change it. The auto-cue
  // level works alike.
  int32_t preload = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (PreloadChoices[i] == AppSettings.PreloadSize) preload = i;
  comboPreloadSize->SetItemIndex(preload);
  int32_t level = -1;
  for (int32_t i = 0; i < 6; ++i)
    if (AutoCueLevels[i] == AppSettings.SilenceLevel) level = i;
  comboAutoCueLevel->SetItemIndex(level);
  FOptionDriver = FHost.EngineDriver();
  comboDriver->Items()->Clear();
  for (int32_t i = 0; i < FHost.DriverCount(); ++i) comboDriver->Items()->Add(FHost.DriverName(i));
  // No first entry is selected here because SelectStoredDevices follows and picks the stored
  // devices out of the lists just filled.
  FillDeviceLists(false);
  ckbMonitorEnabled->SetChecked(AppSettings.MonitorEnabled);
  ckbMonitorEnabled->SetEnabled(MonitorAllowed);
  SelectStoredDevices();
}

// Rebuilds the five device lists for FOptionDriver and derives MonitorAllowed from the stored
// clocks. With SelectFirst each list starts at its first entry, as after a driver change, when the
// old device indexes mean nothing; otherwise the caller selects.
void TOptionForm::FillDeviceLists(bool SelectFirst) {
  std::string shortName = CurrentDriverShort();
  bool ownSetup = IsOwnSetupDriver(shortName);
  for (int32_t r = 0; r < arCount; ++r) {
    btnConfig[r]->SetVisible(ownSetup);
    comboDevice[r]->SetWidth(ownSetup ? 300 : comboDriver->Width());
  }
  UpdateAudioButtons();
  for (TComboBox* combo : comboDevice) combo->Items()->Clear();
  MonitorAllowed = true;
  std::string driverName = FHost.DriverName(FOptionDriver);
  int32_t count = FHost.DeviceCount(FOptionDriver);
  for (int32_t device = 0; device < count; ++device) {
    std::string name = FHost.DeviceName(FOptionDriver, device);
    // One device without a stored clock is enough to rule out the monitor. A device stored as -1,
    // which could not be opened, does not count against it, and drivers with their own setup are
    // exempt.
    if (!ownSetup && MeasuredClock(driverName, name) == -2.0) MonitorAllowed = false;
    for (int32_t r : {arPlayerA, arPlayerB, arSampler, arRipper})
      comboDevice[r]->Items()->AddObject(name, DeviceTag(device));
    // The speaker pairs of a multi-channel card cannot be the monitor.
    bool pair = shortName == "DS" &&
                (name.find("- Front [32]") != std::string::npos || name.find("- Rear [32]") != std::string::npos);
    // Skipping pairs makes list position and device index differ. With devices 0 "Card", 1 "Card -
    // Front [32]" and 2 "Other", the monitor list has two entries and its entry 1 carries device
    // 2. Read the choice through ComboObject, not ItemIndex.
    if (!pair) comboDevice[arMonitor]->Items()->AddObject(name, DeviceTag(device));
  }
  // The monitor list is the shortest, as the other four take every device. If it has an entry,
  // entry 0 exists in all of them.
  if (SelectFirst && comboDevice[arMonitor]->Items()->Count() > 0)
    for (TComboBox* combo : comboDevice) combo->SetItemIndex(0);
  for (TComboBox* combo : comboDevice) combo->SetHint(combo->Text());
  // Without a possible monitor device the dialog cannot be confirmed with OK.
  btnOK->SetEnabled(comboDevice[arMonitor]->Items()->Count() > 0);
  ckbMonitorEnabled->SetEnabled(MonitorAllowed);
}

void TOptionForm::SelectStoredDevices() {
  int32_t driver = AppSettings.DriverInterface;
  comboDriver->SetItemIndex(
      driver >= 0 && driver < comboDriver->Items()->Count() ? driver : (comboDriver->Items()->Count() > 0 ? 0 : -1));
  SelectItemByObject(comboDevice[arPlayerA], AppSettings.DevPlayerA);
  SelectItemByObject(comboDevice[arPlayerB], AppSettings.DevPlayerB);
  SelectItemByObject(comboDevice[arMonitor], AppSettings.DevMonitor);
  SelectItemByObject(comboDevice[arSampler], AppSettings.DevSampler);
  SelectItemByObject(comboDevice[arRipper], AppSettings.DevRipper);
  std::string shortName = CurrentDriverShort();
  // The stored count becomes a list index, so 5 buffers select entry 3. KERNEL has its own count;
  // every other driver shows the WOS one, though the box is enabled for MME alone.
  comboBufferSize->SetItemIndex((shortName == "KERNEL" ? AppSettings.KRNLBufferSize : AppSettings.WOSBufferSize) - 2);
  if (OptionSheet->ActivePage() == AudioOptionsPage) UpdateLatencyLabels();
  comboBufferSize->SetEnabled(shortName == "MME");
  lblBufferSize->SetEnabled(shortName == "MME");
}

void TOptionForm::comboDriverClick(TObject*) {
  int32_t index = comboDriver->ItemIndex();
  if (index < 0) return;
  // The program's engines are closed only on a real change of driver. EngineClosedMark records
  // this, so StoreAudioPage re-opens them even if the user goes back to the first driver.
  if (index != FOptionDriver) {
    FHost.StopSlowTimer();
    EngineClosedMark = true;
    CloseEngines();
  }
  FOptionDriver = index;
  FillDeviceLists(true);
  UpdateLatencyLabels();
  std::string shortName = CurrentDriverShort();
  comboBufferSize->SetItemIndex((shortName == "KERNEL" ? AppSettings.KRNLBufferSize : AppSettings.WOSBufferSize) - 2);
  comboBufferSize->SetEnabled(shortName == "MME");
  lblBufferSize->SetEnabled(shortName == "MME");
}

void TOptionForm::comboDeviceClick(TObject* Sender) {
  if (auto* combo = dynamic_cast<TComboBox*>(Sender)) combo->SetHint(combo->Text());
  UpdateLatencyLabels();
}

void TOptionForm::comboBufferSizeClick(TObject*) { UpdateLatencyLabels(); }

void TOptionForm::ckbLowestLatencyClick(TObject*) {
  // Changes made before the dialog is shown, such as FillAudioPage setting the box, must not query
  // the devices.
  if (FShown) UpdateLatencyLabels();
}

// Puts the chosen buffer count into the global EngineSettings for the time of the queries and
// restores the whole record afterwards. DeviceLatency turns engine exceptions into false, so those
// do not skip the restore.
void TOptionForm::UpdateLatencyLabels() {
  // The read-outs open each device with the buffers chosen here, not the stored ones.
  TMMEngineSettings saved = EngineSettings;
  std::string shortName = CurrentDriverShort();
  // No selection (-1) gives 1 here, and the tests for at least 2 keep that from being used as a
  // count.
  int32_t buffers = comboBufferSize->ItemIndex() + 2;
  if (shortName == "MME" && buffers >= 2) EngineSettings.MMENumBuffers = buffers;
  if (shortName == "KERNEL" && buffers >= 2) EngineSettings.KernelNumBuffers = buffers;
  for (int32_t r : {arSampler, arPlayerA, arPlayerB, arMonitor, arRipper}) {
    int32_t device = ComboObject(comboDevice[r]);
    int32_t ms = 0;
    // A device that is missing or cannot be asked gets an empty label, while one that answers with
    // 0 or less shows "Latency: ---".
    if (device < 0 || !FHost.DeviceLatency(FOptionDriver, device, ms))
      lblLatency[r]->SetCaption("");
    else
      lblLatency[r]->SetCaption(ms > 0 ? "Latency: " + std::to_string(ms) + " ms" : "Latency: ---");
  }
  EngineSettings = saved;
}

void TOptionForm::btnConfigClick(TObject* Sender) {
  for (int32_t r = 0; r < arCount; ++r) {
    if (Sender != btnConfig[r]) continue;
    int32_t device = ComboObject(comboDevice[r]);
    if (device < 0) return;
    // The program's engines are closed before the driver's own setup opens for the device. The
    // mark makes StoreAudioPage bring them back.
    CloseEngines();
    EngineClosedMark = true;
    FHost.ConfigureDevice(FOptionDriver, device);
    UpdateLatencyLabels();
  }
}

void TOptionForm::btnLatencySetupClick(TObject*) {
  if (!FHost.RunLatencyDialog()) return;
  EngineClosedMark = true;
  CloseEngines();
  UpdateLatencyLabels();
}

void TOptionForm::CloseEngines() { FHost.CloseEngines(); }

// Takes the page over in a fixed order: devices first, then the comparison of page against old
// settings, then the remaining settings, and the re-opening last. Assigning a compared setting
// before the comparison would hide its change.
void TOptionForm::StoreAudioPage() {
  int32_t driverIndex = comboDriver->ItemIndex();
  if (driverIndex >= 0) AppSettings.DriverInterface = driverIndex;
  // A list without a selection keeps its setting.
  auto device = [this](TAudioRole Role, int32_t Stored) {
    int32_t d = ComboObject(comboDevice[Role]);
    return d >= 0 ? d : Stored;
  };
  AppSettings.DevPlayerA = device(arPlayerA, AppSettings.DevPlayerA);
  AppSettings.DevPlayerB = device(arPlayerB, AppSettings.DevPlayerB);
  AppSettings.DevSampler = device(arSampler, AppSettings.DevSampler);
  AppSettings.DevRipper = device(arRipper, AppSettings.DevRipper);
  AppSettings.DevMonitor = device(arMonitor, AppSettings.DevMonitor);
  if (comboAutoCueLevel->ItemIndex() >= 0) AppSettings.SilenceLevel = AutoCueLevels[comboAutoCueLevel->ItemIndex()];
  EngineSettings.SilenceLevel = AppSettings.SilenceLevel;

  int32_t buffers = comboBufferSize->ItemIndex() + 2;
  int32_t preload =
      comboPreloadSize->ItemIndex() >= 0 ? PreloadChoices[comboPreloadSize->ItemIndex()] : AppSettings.PreloadSize;
  // Asking for the short name switches the host's selector to the running engines' driver.
  // CurrentDriverShort further down switches it back to the driver chosen on the page.
  std::string engineShort = FHost.DriverShort(FHost.EngineDriver());
  const int32_t stored[arCount] = {AppSettings.DevPlayerA, AppSettings.DevPlayerB, AppSettings.DevMonitor,
                                   AppSettings.DevSampler, AppSettings.DevRipper};
  // Collects each reason to re-open. Buffer counts and the latency box matter only if the running
  // engines use that driver; a change of driver is a reason in itself. Soft fades and the auto-cue
  // level are missing because they alone do not re-open anything.
  bool reopen = EngineClosedMark || ckbAggressiveRefresh->Checked() != AppSettings.AggressiveRefresh ||
                AppSettings.DriverInterface != FHost.EngineDriver() ||
                ckbHQResampling->Checked() != AppSettings.HQResampling ||
                ckbMonitorEnabled->Checked() != AppSettings.MonitorEnabled || preload != AppSettings.PreloadSize ||
                (engineShort == "MME" && buffers != AppSettings.WOSBufferSize) ||
                (engineShort == "KERNEL" && buffers != AppSettings.KRNLBufferSize) ||
                (engineShort == "KERNEL" && ckbLowestLatency->Checked() != AppSettings.LowestLatency);
  // Each role is compared with the device its engine really has, not with the former setting.
  for (int32_t r = 0; r < arCount; ++r)
    if (stored[r] != FHost.EngineDevice(r)) reopen = true;

  AppSettings.AggressiveRefresh = ckbAggressiveRefresh->Checked();
  FHost.SetAggressiveRefresh(AppSettings.AggressiveRefresh);
  AppSettings.MonitorEnabled = ckbMonitorEnabled->Checked() && MonitorAllowed;
  AppSettings.LowestLatency = ckbLowestLatency->Checked();
  std::string shortName = CurrentDriverShort();
  // The count goes to the driver chosen on the page, and for drivers other than MME and KERNEL
  // neither stored count changes.
  if (shortName == "MME" && buffers >= 2)
    AppSettings.WOSBufferSize = buffers;
  else if (shortName == "KERNEL" && buffers >= 2)
    AppSettings.KRNLBufferSize = buffers;
  AppSettings.PreloadSize = preload;
  AppSettings.SoftFades = ckbSoftFades->Checked();
  // Must come before ReopenEngines, so that EngineSettings already holds the new buffers and
  // preload when the engines are opened again.
  ApplyEngineSettings(AppSettings);
  if (ckbHQResampling->Checked() != AppSettings.HQResampling) {
    AppSettings.HQResampling = ckbHQResampling->Checked();
    RegWriteVariant(HKEY_LOCAL_MACHINE, KernelDriverKey, "HQResampling", Variant(AppSettings.HQResampling));
  }
  if (reopen) {
    FHost.ReopenEngines();
    EngineClosedMark = false;
  }
  // Emulated DirectSound devices lack what the decks need: say so.
  if (FHost.DriverShort(AppSettings.DriverInterface) == "DS") {
    bool found = false;
    // The loop stops at the first emulated device, so the message appears once however many there
    // are. It also stops at the first role that gives no answer.
    for (int32_t r : {arPlayerA, arPlayerB, arSampler, arRipper, arMonitor}) {
      bool emulated = false;
      if (!FHost.EngineEmulated(r, emulated)) break;
      if ((found = emulated)) break;
    }
    if (found) FHost.ShowError(LoadLangStr(6));
  }
}

// ---------------------------------------------------------------------------------
// The dialog's own driver selector and engine.

TOptionsHost::TOptionsHost() = default;

TOptionsHost::~TOptionsHost() {
  // The engine was given the driver object in OptionEngine, so it is closed and deleted before the
  // driver.
  if (FOptionEngine) {
    FOptionEngine->Close();
    delete FOptionEngine;
  }
  delete FOptionDriver;
}

// Creates the selector on first use and returns the one shared instance. In this class
// FOptionDriver is that object, while in TOptionForm the same name is a driver index. Passing
// another index switches the selector for all later callers.
TVIRurerDriver* TOptionsHost::OptionDriver(int32_t Driver) {
  if (!FOptionDriver) FOptionDriver = new TVIRurerDriver(nullptr);
  // -1: as it is.
  if (Driver >= 0 && FOptionDriver->DriverID() != Driver) {
    // An engine still open on the old driver is closed before the driver changes beneath it.
    if (FOptionEngine) FOptionEngine->Close();
    FOptionDriver->SetDriverID(Driver);
  }
  return FOptionDriver;
}

TVIRurerEngine* TOptionsHost::OptionEngine(int32_t Driver) {
  TVIRurerDriver* driver = OptionDriver(Driver);
  if (!FOptionEngine) {
    FOptionEngine = new TVIRurerEngine(nullptr);
    // Done once at creation: a later change of driver alters the ID inside the same driver object,
    // so the engine need not be connected again.
    FOptionEngine->SetAudioDriver(driver);
    // The soundcard test reads the play position.
    FOptionEngine->SetEnablePosition(true);
  }
  return FOptionEngine;
}

int32_t TOptionsHost::DriverCount() { return OptionDriver(-1)->GetDriverCount(); }

std::string TOptionsHost::DriverName(int32_t Driver) {
  // Names are read with -1, so listing all drivers does not switch the selector. An index out of
  // range gives an empty name.
  return Driver >= 0 && Driver < DriverCount() ? OptionDriver(-1)->GetDriverName(Driver) : std::string();
}

std::string TOptionsHost::DriverShort(int32_t Driver) { return OptionDriver(Driver)->DriverShort(); }

int32_t TOptionsHost::DeviceCount(int32_t Driver) { return OptionDriver(Driver)->GetDeviceCount(); }

std::string TOptionsHost::DeviceName(int32_t Driver, int32_t Device) {
  try {
    // A device whose name cannot be read yields an empty string, so the lists keep an entry for it
    // and the other indexes stay valid.
    return OptionDriver(Driver)->GetDeviceName(Device);
  } catch (const Exception&) {
    return std::string();
  }
}

// The driver tells a device's latency without opening it: a device opened for each choice
// on the page would start its output each time (the file device a new file).
bool TOptionsHost::DeviceLatency(int32_t Driver, int32_t Device, int32_t& Ms) {
  // DeviceCount also switches the selector to Driver, so the range is checked against the right
  // driver. Ms is written only on success.
  if (Device < 0 || Device >= DeviceCount(Driver)) return false;
  try {
    TVIRurerEngine* engine = OptionEngine(Driver);
    engine->Close();
    engine->SetDeviceID(Device);
    Ms = engine->GetLatency();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TOptionsHost::ConfigureDevice(int32_t Driver, int32_t Device) {
  try {
    TVIRurerEngine* engine = OptionEngine(Driver);
    engine->Close();
    engine->SetDeviceID(Device);
    engine->ConfigureDriver(nullptr);
  } catch (const Exception&) {
  }
}

bool TOptionsHost::StartDeviceClock(int32_t Driver, int32_t Device) {
  try {
    TVIRurerEngine* engine = OptionEngine(Driver);
    engine->Close();
    engine->SetDeviceID(Device);
    engine->Open();
    // Open can return without an exception and still leave the engine closed, so the state is
    // asked for separately. After success the device keeps running until StopDeviceClock or
    // another call closes it.
    if (!engine->GetOpened()) return false;
    engine->Start();
    return true;
  } catch (const Exception&) {
    if (FOptionEngine) FOptionEngine->Close();
    return false;
  }
}

int64_t TOptionsHost::DeviceClockPosition() { return FOptionEngine ? FOptionEngine->GetPlayPosition() : 0; }

std::string TOptionsHost::DeviceClockName() { return FOptionEngine ? FOptionEngine->ProductName() : std::string(); }

void TOptionsHost::StopDeviceClock() {
  if (FOptionEngine) FOptionEngine->Close();
}

// ---------------------------------------------------------------------------------
// The soundcard test: each device plays for a minute; the bytes it took over the time it
// took give its true sample clock (4 bytes a frame), stored for the engines to correct.

void TOptionForm::WriteMeasuredClock(const std::string& Device, double Value) {
  // The driver and device names form the place that MeasuredClock reads. The name is also
  // remembered as the source for speaker pairs that follow.
  RegWriteVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + FHost.DriverName(FOptionDriver), Device,
                  Variant(Value));
  FLastMeasuredName = Device;
}

bool TOptionForm::StartClockTest(int32_t Device) {
  if (!FHost.StartDeviceClock(FOptionDriver, Device)) return false;
  // The device plays for a second before the callers take their start position and time, which
  // keeps its start-up out of the measurement.
  DelayMs(1000, true);
  return true;
}

void TOptionForm::btnTestCardsClick(TObject*) {
  int32_t count = FHost.DeviceCount(FOptionDriver);
  if (count <= 0) return;
  CloseEngines();
  EngineClosedMark = true;
  FTestDevice = 0;
  // The first device that starts is the first one measured. If none does, the method ends before
  // timer, cursor or form are touched.
  while (!StartClockTest(FTestDevice))
    if (++FTestDevice >= count) return;
  FLastMeasured = FTestDevice;
  FLastMeasuredName.clear();
  FTestFailed = false;
  FTestStartPos = FHost.DeviceClockPosition();
  FTestStart = timeGetTime();
  TestTimer->SetEnabled(true);
  Screen->SetCursor(crHourGlass);
  btnLatencySetup->SetVisible(false);
  GaugeProgress = 0;
  Gauge->SetCaption(FormatLangStr(2108, FTestDevice + 1));
  Gauge->SetVisible(true);
  // The whole form is disabled during the test, so the driver and the lists cannot be changed
  // under it. EndClockTest enables it again.
  SetEnabled(false);
}

// Each tick updates the progress; once the minute is over, or the device had failed to start, it
// stores the result and moves on to the next device that needs its own measurement.
void TOptionForm::TestTimerTimer(TObject*) {
  // The unsigned subtraction stays right when timeGetTime wraps around to 0. The product in the
  // next line is widened to 64 bits so that it cannot overflow.
  uint32_t elapsed = timeGetTime() - FTestStart;
  GaugeProgress = int32_t(std::min<uint64_t>(100, uint64_t(elapsed) * 100 / 60000));
  // A device that did not start is written off at the next tick.
  if (!FTestFailed && elapsed < 60000) return;
  // The position must be read before StopDeviceClock closes the engine.
  int64_t bytes = FHost.DeviceClockPosition() - FTestStartPos;
  FHost.StopDeviceClock();
  if (FTestFailed)
    WriteMeasuredClock(FHost.DeviceName(FOptionDriver, FTestDevice), -1.0);
  else
    WriteMeasuredClock(FHost.DeviceClockName(), double(bytes) / (elapsed * 0.001 * 4.0));
  int32_t count = FHost.DeviceCount(FOptionDriver);
  for (;;) {
    if (++FTestDevice >= count) {
      EndClockTest();
      return;
    }
    std::string name = FHost.DeviceName(FOptionDriver, FTestDevice);
    // A device that is not a speaker pair leaves the loop to be measured; pairs are settled inside
    // it without playing.
    if (name.find("- Front") == std::string::npos && name.find("- Rear") == std::string::npos) break;
    // The speaker pairs of a card run on the card's clock.
    std::string source = FLastMeasuredName;
    double value = RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + FHost.DriverName(FOptionDriver),
                                  source, Variant(0.0))
                       .AsDouble();
    WriteMeasuredClock(name, value);
    // WriteMeasuredClock has just set the remembered name to the pair. Restoring it lets "- Front"
    // and "- Rear" both copy from the card measured before them, so this relies on pairs being
    // listed after their card.
    FLastMeasuredName = source;
  }
  FLastMeasured = FTestDevice;
  // The wait after the start handles messages: no tick may measure meanwhile.
  TestTimer->SetEnabled(false);
  FTestFailed = !StartClockTest(FTestDevice);
  TestTimer->SetEnabled(true);
  // Position and time are taken together, after the start and its wait, as the new zero point for
  // this device.
  FTestStartPos = FHost.DeviceClockPosition();
  FTestStart = timeGetTime();
  Gauge->SetCaption(FormatLangStr(2108, FTestDevice + 1));
}

void TOptionForm::EndClockTest() {
  // Brings back the latency setup button that the start of the test had hidden, if the driver has
  // it. The program's engines remain closed; EngineClosedMark leaves their re-opening to
  // StoreAudioPage.
  UpdateAudioButtons();
  Gauge->SetVisible(false);
  TestTimer->SetEnabled(false);
  Screen->SetCursor(crDefault);
  MonitorAllowed = true;
  ckbMonitorEnabled->SetEnabled(true);
  SetEnabled(true);
}

// Copies the stored settings into the engine's globals. Buffer counts below 2 and a preload of 0
// or less are passed over, which leaves the engine's present values in force.
void ApplyEngineSettings(const TAppSettings& Settings) {
  if (Settings.WOSBufferSize >= 2) EngineSettings.MMENumBuffers = Settings.WOSBufferSize;
  if (Settings.KRNLBufferSize >= 2) EngineSettings.KernelNumBuffers = Settings.KRNLBufferSize;
  // The kernel driver's lowest latency is its writing straight into the card's buffer.
  EngineSettings.KernelWriteDirect = Settings.LowestLatency ? 1 : 0;
  // What a deck writes ahead into its driver buffer before it plays.
  if (Settings.PreloadSize > 0) EngineSettings.BufferLength = Settings.PreloadSize;
  EngineEdgeRamp = Settings.SoftFades;
  EngineSettings.SilenceLevel = Settings.SilenceLevel;
}
