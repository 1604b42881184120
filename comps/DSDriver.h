#pragma once
// The driver table over DirectSound (driver id "DS"): one device per output device that
// DirectSound lists, engines shared by device index, buffers forwarded to DirectSound.
// The channel-pair and 3D front/rear devices come with the engine; the stand-in reports
// no hardware 3D buffers, so only plain devices are listed here.
#include <string>

#include "Layer.h"

extern TSoundDriverTable DSDriverTable;

// Binds DirectSound, lists its devices (again) and fills the table; run by every
// registry build.
void DSDriverInit();
// The listed devices' names, for tests.
int32_t DSDriverDeviceCount();
std::string DSDriverDeviceName(int32_t Index);
// Cleans a device description as the list shows it.
std::string DSDriverCleanName(const std::string& Description);
