// The output devices of the main window: the driver interface, each engine's device with
// its delay value, the monitor engine, and the report of a device that will not open.
#include <algorithm>
#include <cmath>

#include "Main.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Log.h"

std::function<void(const std::string& Text, int32_t Ms)> ShowMainMessage = [](const std::string& Text, int32_t Ms) {
  ShowTimedMessage(Text, Ms);
};
std::function<void(const std::string& Text, int32_t Ms)> AskForMedia = [](const std::string& Text, int32_t Ms) {
  ShowMessageDlg(Text, Ms, true);
};
std::function<bool(const std::string& Text)> ConfirmMain = [](const std::string& Text) { return ConfirmDlg(Text); };

int32_t ClampDeviceNumber(int32_t Device, int32_t Count) {
  // The last device, not the count itself: a number equal to the count names no device
  // and would be stored back as such.
  return std::clamp(Device, 0, std::max(Count - 1, 0));
}

float DeviceDelayValue(double Stored) {
  if (!std::isfinite(Stored) || Stored < 0) return 0;
  return float(Stored);
}

void TMainForm::SetDriverID(int32_t Id) {
  AudioDriver->SetDriverID(Id);
  AppSettings.DriverInterface = Id;
}

bool TMainForm::SetEngineDevice(TVIRurerEngine* Engine, int32_t& Device) {
  try {
    Device = ClampDeviceNumber(Device, AudioDriver->GetDeviceCount());
    Engine->SetDeviceID(Device);
    Engine->InitDevice();
    return true;
  } catch (Exception&) {
    return false;
  }
}

bool TMainForm::OpenEngineDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report, bool) {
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

void TMainForm::SetMonitorEngine(TVIRurerEngine* Engine, TVIRurerEngine* Monitor) { Engine->SetMonitorEngine(Monitor); }

void TMainForm::OpenStoredDevices(bool Report) {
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
    const bool Opened = E.Engine->GetOpened() || OpenEngineDevice(E.Engine, E.Device, Report, true);
    if (E.Engine == MonitorEngine) {
      Monitor = Opened && S.MonitorEnabled;
      continue;
    }
    // The monitor copy goes only where the monitor output is.
    SetMonitorEngine(E.Engine, Opened && Monitor ? MonitorEngine : nullptr);
  }
}

void TMainForm::ShowDeviceError(TVIRurerEngine* Engine) {
  std::string Name = "Audio Device";
  int32_t Id = Engine->DeviceID();
  if (Id >= 0 && Id < Engine->GetDeviceCount()) Name = Engine->GetDeviceName(Id);
  ShowMainMessage(FormatLangStr(8, Name), 0);
}
