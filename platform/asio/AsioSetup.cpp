// The platform's ASIO drivers (libmmasio, asio/lib) are installed at start, once per
// registry folder, before anything there is read.
#include "asio/Asio.h"
#include "sound/DriverSetup.h"
#include "win/Registry.h"

namespace {

void InstallAsioDrivers() {
  InstallSoundDriver("software\\asio", "JACK Audio", CLSID_JackAsio, "libmmasio.so");
  InstallSoundDriver("software\\asio", "Sound Device", CLSID_DeviceAsio, "libmmasio.so");
}

const bool Registered = (RegisterMachineSetup(&InstallAsioDrivers), true);

}  // namespace
