#pragma once
// Shared by the block-driver tests: a private registry per test on virtual time, the test
// drivers installed as an installer would, and the units of the ASIO and EASI drivers
// started through the registry build and ended after each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestDrivers.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "sound/BlockDevice.h"
#include "win/Com.h"
#include "win/Library.h"

namespace blockdrvtest {

inline std::string ProgramFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

inline void WriteString(HKEY Root, const std::string& Key, const char* Name, const std::string& Value) {
  HKEY K = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr), ERROR_SUCCESS);
  RegSetValueEx(K, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(K);
}

inline void WriteDword(HKEY Root, const std::string& Key, const char* Name, DWORD Value) {
  HKEY K = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr), ERROR_SUCCESS);
  RegSetValueEx(K, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(K);
}

// A driver entry under HKLM "software\asio" or "software\easi", its class served by the
// test drivers' library (or by Server when given).
inline void Install(const char* List, const std::string& Key, const CLSID& Class, const std::string& Description,
                    const std::string& Server = "") {
  const std::string Id = GuidToString(Class);
  WriteString(HKEY_LOCAL_MACHINE, std::string(List) + "\\" + Key, "clsid", Id);
  if (!Description.empty()) WriteString(HKEY_LOCAL_MACHINE, std::string(List) + "\\" + Key, "description", Description);
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + Id + "\\InprocServer32", "",
              Server.empty() ? ProgramFolder() + "/libmmtestdrivers.so" : Server);
}

inline void SetEnabled(const char* SettingsKey, const std::string& Driver, bool On) {
  WriteDword(HKEY_CURRENT_USER, std::string(SettingsKey) + Driver, "Enabled", On ? 1 : 0);
}

inline void SetDriverSetting(const char* Name, DWORD Value) {
  WriteDword(HKEY_CURRENT_USER, mmsound::BlockDriverSettingsKey, Name, Value);
}
inline void SetDriverSetting(const char* Name, const std::string& Value) {
  WriteString(HKEY_CURRENT_USER, mmsound::BlockDriverSettingsKey, Name, Value);
}

class TBlockDrvTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    FClock = std::make_unique<TVirtualClock>();
    FLibrary = LoadLibrary("mmtestdrivers.dll");
    ASSERT_NE(FLibrary, nullptr);
    Asio = reinterpret_cast<TTestAsioConfigProc>(GetProcAddress(FLibrary, "TestAsioConfig"));
    Easi = reinterpret_cast<TTestEasiConfigProc>(GetProcAddress(FLibrary, "TestEasiConfig"));
    AsioBlock = reinterpret_cast<TTestAsioBlockProc>(GetProcAddress(FLibrary, "TestAsioBlock"));
    EasiBlock = reinterpret_cast<TTestEasiBlockProc>(GetProcAddress(FLibrary, "TestEasiBlock"));
    reinterpret_cast<void (*)()>(GetProcAddress(FLibrary, "TestDriversReset"))();
  }
  void TearDown() override {
    LayerDoneDrivers();
    FreeLibrary(FLibrary);
    FClock.reset();
    TSoundTest::TearDown();
  }
  // Only the test drivers: the platform's own are switched off in the settings.
  void OnlyTestDrivers() {
    for (const char* Key : {ASIOSettingsKey, EASISettingsKey})
      for (const char* Name : {"JACK Audio", "Sound Device"}) SetEnabled(Key, Name, false);
  }
  // The registry build, which starts the units.
  void Build() { LayerRegisterDrivers(); }

  int32_t AsioDevice(const std::string& Name) {
    for (int32_t I = 0; ASIODevices && I < ASIODevices->Count(); ++I)
      if (ASIODevices->Items(I)->Name == Name) return I;
    return -1;
  }
  int32_t EasiDevice(const std::string& Name) {
    for (int32_t I = 0; EASIDevices && I < EASIDevices->Count(); ++I)
      if (EASIDevices->Items(I)->Name == Name) return I;
    return -1;
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  HMODULE FLibrary = nullptr;
  TTestAsioConfigProc Asio = nullptr;
  TTestEasiConfigProc Easi = nullptr;
  TTestAsioBlockProc AsioBlock = nullptr;
  TTestEasiBlockProc EasiBlock = nullptr;
};

}  // namespace blockdrvtest
