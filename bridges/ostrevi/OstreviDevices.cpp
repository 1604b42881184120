/*
 * Walks the wave-out numbers from 0 and keeps the devices that pass the filter, so a list position
 * can differ from its DeviceID: with device 0 rejected and 1 kept, entry 0 holds DeviceID 1.
 */
#include "Ostrevi.h"

#include <cstring>

namespace ostrevi {

bool UsableDevice(MMRESULT CapsResult, const WAVEOUTCAPS& Caps) {
  if (CapsResult != MMSYSERR_NOERROR || (Caps.dwSupport & WAVECAPS_SYNC)) return false;
  // The length is bounded by the field, so a name without a terminator is still read within it.
  const std::string Name(Caps.szPname, strnlen(Caps.szPname, sizeof(Caps.szPname)));
  return Name.find("USB") == std::string::npos && Name.find("WDM") == std::string::npos;
}

std::vector<TDevice> ListDevices() {
  std::vector<TDevice> List;
  const UINT Count = waveOutGetNumDevs();
  for (UINT Id = 0; Id < Count; ++Id) {
    WAVEOUTCAPS Caps{};
    const MMRESULT R = waveOutGetDevCaps(Id, &Caps, sizeof(Caps));
    if (UsableDevice(R, Caps)) List.push_back({std::string(Caps.szPname, strnlen(Caps.szPname, 31)), Id});
  }
  return List;
}

}  // namespace ostrevi
