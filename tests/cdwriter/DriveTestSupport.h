#pragma once
// Shared by the library's device tests: simulated and scripted drives in a registry of
// the test's own (no real drive), the SCSI manager started over them, and the device
// objects at their addresses.
#include <memory>
#include <string>
#include <vector>

#include "../platform/aspi/AspiTestSupport.h"
#include "aspi/ScriptedDrive.h"
#include "devices/CDRomDevice.h"
#include "frame/ASPIManager.h"
#include "frame/MsgVec.h"

namespace drivetest {

class TDriveTest : public cdtest::TCDTest {
 protected:
  void TearDown() override {
    ASPIShutdown();
    cdtest::TCDTest::TearDown();
  }
  // A scripted drive; its script is set later with Script().
  void AddScripted(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Values = {}) {
    AddDrive(Name, Values);
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey(Name), "Kind", "scripted");
  }
  // Re-reads the drive settings and starts the manager over them (8 targets, LUN 0).
  void Start(bool AllLuns = false, bool WideTargets = false) {
    aspi::ReenumerateCDDrives();
    ASSERT_EQ(ASPIInit(nullptr, TransferLimit, AllLuns, WideTargets, true), 1);
  }
  void Script(const std::string& Name, const std::string& Text) {
    auto d = aspi::FindScriptedDrive(Name);
    ASSERT_TRUE(d) << Name;
    std::string error;
    ASSERT_TRUE(d->SetScriptText(Text, &error)) << error;
  }
  // What the scripted drive received; every row used, nothing unexpected.
  std::vector<std::string> Record(const std::string& Name) { return aspi::FindScriptedDrive(Name)->Record(); }
  void ExpectScriptDone(const std::string& Name) {
    for (const std::string& line : Record(Name)) {
      EXPECT_EQ(line.find("UNEXPECTED"), std::string::npos) << line;
      EXPECT_EQ(line.find("UNUSED"), std::string::npos) << line;
    }
  }
  // The device object the scan made for a drive.
  ASPIDevice* Found(const std::string& Name) {
    const aspi::TCDDrive d = cdtest::DriveNamed(Name);
    return ASPIFindDevice(0xFFFF, uint8_t(d.Adapter), uint8_t(d.Target), uint8_t(d.Lun), nullptr);
  }
  // A device of a given class at a drive's address, as a model class would make it.
  template <class T = CDRomDevice>
  std::unique_ptr<T> Make(const std::string& Name, uint8_t Type = 5, uint16_t Model = 2) {
    const aspi::TCDDrive d = cdtest::DriveNamed(Name);
    DeviceIdentity id{};
    id.DeviceType = Type;
    id.Adapter = uint8_t(d.Adapter);
    id.Target = uint8_t(d.Target);
    id.Lun = uint8_t(d.Lun);
    id.ModelId = Model;
    return std::make_unique<T>(id);
  }
};

// Bytes as "01 02 ..." (the scripted drive's notation).
inline std::string Hex(const std::vector<uint8_t>& Bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : Bytes) {
    std::snprintf(b, sizeof(b), s.empty() ? "%02X" : " %02X", v);
    s += b;
  }
  return s;
}

// A page 5 as a drive keeps it: write type 1, data track, mode 1 blocks, PS set.
inline std::vector<uint8_t> DrivePage5() {
  std::vector<uint8_t> p(52, 0);
  p[0] = 0x85;
  p[1] = 50;
  p[2] = 0x61;
  p[3] = 0xC4;
  p[4] = 0x08;
  p[8] = 0x20;
  p[15] = 150;
  for (int i = 16; i < 52; ++i) p[i] = uint8_t(0x30 + i);
  return p;
}

// Script rows: the page answered to MODE SENSE 10, and the MODE SELECT 10 that must
// carry the page changed by Change.
template <class F>
std::string PageRows(F&& Change) {
  std::vector<uint8_t> page = DrivePage5();
  std::vector<uint8_t> sense = {0x00, 0x3A, 0, 0, 0, 0, 0, 0};
  sense.insert(sense.end(), page.begin(), page.end());
  std::vector<uint8_t> select(8, 0);
  page[0] &= 0x7F;
  Change(page.data());
  select.insert(select.end(), page.begin(), page.end());
  return "cdb=5A 00 05 00 00 00 00 02 00 00; in=" + Hex(sense) +
         "\ncdb=55 10 00 00 00 00 00 00 3C 00; out=" + Hex(select) + "\n";
}

// A raised error's code, or 1 when nothing was raised.
template <class F>
int32_t Raised(F&& Body) {
  return GuardCall([&] {
    Body();
    return 1;
  });
}

}  // namespace drivetest
