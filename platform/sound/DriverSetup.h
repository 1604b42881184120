#pragma once
// The installation of the low-latency drivers (ASIO, EASI) as a setup program would make
// it. Each driver folder registers a machine set-up (win/Registry.h: RegisterMachineSetup)
// that installs its library's drivers through InstallSoundDriver; the sound set-up names
// none of them.
#include "base/ComTypes.h"

// Installs the driver Name of the library Library (a file name) when that library lies
// beside the program: the entry of the driver list under HKLM ListKey ("software\asio"),
// with its class and description, and the class's in-process server under HKCR "CLSID".
void InstallSoundDriver(const char* ListKey, const char* Name, const CLSID& Clsid, const char* Library);
