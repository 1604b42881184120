// The mixer's output devices: the driver selector and the engines of the window's table,
// each engine's device with its delay value, the monitor engine, and the report of a
// device that will not open.
#include <algorithm>
#include <cmath>

#include "Mixer.h"

#include "MainRules.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Log.h"

int32_t ClampDeviceNumber(int32_t Device, int32_t Count) {
  // The last device, not the count itself: a number equal to the count names no device
  // and would be stored back as such.
  return std::clamp(Device, 0, std::max(Count - 1, 0));
}

float DeviceDelayValue(double Stored) {
  if (!std::isfinite(Stored) || Stored < 0) return 0;
  return float(Stored);
}

void TMixer::BindEngines() {
  auto Engine = [this](const char* Name) { return dynamic_cast<TVIRurerEngine*>(FWindow.MainComponent(Name)); };
  PlayerEngine1 = Engine("PlayerEngine1");
  PlayerEngine2 = Engine("PlayerEngine2");
  RipperEngine = Engine("RipperEngine");
  SamplerEngine = Engine("SamplerEngine");
  MonitorEngine = Engine("MonitorEngine");
  AudioDriver = dynamic_cast<TVIRurerDriver*>(FWindow.MainComponent("AudioDriver"));
  for (TVIRurerEngine* E : {PlayerEngine1, PlayerEngine2, RipperEngine, SamplerEngine, MonitorEngine}) {
    E->SetAudioDriver(AudioDriver);
    E->SetSoftwareVolume(true);
    E->SetDeviceID(InvalidId);
  }
}

void TMixer::SetDriverID(int32_t Id) {
  AudioDriver->SetDriverID(Id);
  AppSettings.DriverInterface = Id;
}

bool TMixer::SetEngineDevice(TVIRurerEngine* Engine, int32_t& Device) {
  try {
    Device = ClampDeviceNumber(Device, AudioDriver->GetDeviceCount());
    Engine->SetDeviceID(Device);
    Engine->InitDevice();
    return true;
  } catch (Exception&) {
    return false;
  }
}

bool TMixer::OpenEngineDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report) {
  bool Result = false;
  try {
    Engine->Close();
    Device = ClampDeviceNumber(Device, AudioDriver->GetDeviceCount());
    Engine->SetDeviceID(Device);
    Engine->Open();
    Variant Stored = RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + AudioDriver->DriverName(),
                                    Engine->ProductName(), Variant(0.0));
    Engine->RateCorrection = DeviceDelayValue(Stored.AsDouble());
    // The outside set-up program of the DirectSound devices only ever ran on the old
    // Windows family; this platform reports the NT family, so it is never started.
    Result = true;
  } catch (Exception&) {
    Result = false;
  }
  if (Report && !Result && std::find(FailedDevices.begin(), FailedDevices.end(), Engine) == FailedDevices.end()) {
    FailedDevices.push_back(Engine);
    ShowDeviceError(Engine);
  }
  return Result;
}

void TMixer::OpenStoredDevices(bool Report) {
  TAppSettings& S = AppSettings;
  struct TEngineDevice {
    TVIRurerEngine* Engine;
    int32_t& Device;
  } Engines[] = {{MonitorEngine, S.DevMonitor},
                 {PlayerEngine1, S.DevPlayerA},
                 {PlayerEngine2, S.DevPlayerB},
                 {RipperEngine, S.DevRipper},
                 {SamplerEngine, S.DevSampler}};
  SetDriverID(S.DriverInterface);
  // A driver without devices keeps the numbers at its first one.
  if (AudioDriver->GetDeviceCount() <= 0)
    for (TEngineDevice& E : Engines) E.Device = 0;
  for (TEngineDevice& E : Engines)
    if (!E.Engine->GetOpened()) SetEngineDevice(E.Engine, E.Device);
  bool Monitor = false;
  for (TEngineDevice& E : Engines) {
    const bool Opened = E.Engine->GetOpened() || OpenEngineDevice(E.Engine, E.Device, Report);
    if (E.Engine == MonitorEngine) {
      Monitor = Opened && S.MonitorEnabled;
      continue;
    }
    // The monitor copy goes only where the monitor output is.
    E.Engine->SetMonitorEngine(Opened && Monitor ? MonitorEngine : nullptr);
  }
}

void TMixer::ShowDeviceError(TVIRurerEngine* Engine) {
  std::string Name = "Audio Device";
  int32_t Id = Engine->DeviceID();
  if (Id >= 0 && Id < Engine->GetDeviceCount()) Name = Engine->GetDeviceName(Id);
  ShowMainMessage(FormatLangStr(8, Name), 0);
}
