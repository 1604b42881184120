// The platform's EASI drivers (libmmeasi, easi/lib) are installed at start, once per
// registry folder, before anything there is read.
#include "easi/Easi.h"
#include "sound/DriverSetup.h"
#include "win/Registry.h"

namespace {

void InstallEasiDrivers() {
  InstallSoundDriver("software\\easi", "JACK Audio", CLSID_JackEasi, "libmmeasi.so");
  InstallSoundDriver("software\\easi", "Sound Device", CLSID_DeviceEasi, "libmmeasi.so");
}

const bool Registered = (RegisterMachineSetup(&InstallEasiDrivers), true);

}  // namespace
