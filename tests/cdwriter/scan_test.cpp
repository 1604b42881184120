// The SCSI manager: loading the ASPI layer, the scan over simulated drives, finding
// devices, the trace file and the failures of broken ASPI installations.
#include <filesystem>

#include "BrannockTestSupport.h"
#include "DriveTestSupport.h"
#include "models/DeviceFactory.h"

namespace {

using namespace drivetest;

class ScanTest : public TDriveTest {
 protected:
  void ThreeDrives(const std::string& AdapterId) {
    AddDrive("A", {{"Vendor", "DRENNIC"}, {"Product", "CD-ROM ONE"}, {"Revision", "1.10"}, {"AdapterId", AdapterId}});
    AddDrive("B",
             {{"Vendor", "DRENNIC"}, {"Product", "CD-ROM TWO"}, {"Revision", "2.20"}, {"Lun", "3"}, {"Target", "9"}});
    AddDrive("C", {{"Kind", "recorder"}, {"Vendor", "WRITER"}, {"Product", "CD-RW 52X"}, {"Revision", "3.30"}});
    aspi::ReenumerateCDDrives();
  }
};

TEST_F(ScanTest, ExportsScanEveryAddressAndFindDevices) {
  ThreeDrives("ATAPI");
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  CDRADAPTER adapter = b.ASPIAdapter_New();
  ASSERT_NE(adapter, nullptr);
  // The program's call: all LUNs, wide targets, errors raised.
  ASSERT_EQ(b.ASPIAdapter_StartupManager(adapter, -1, -1, -1), 1);
  EXPECT_EQ(b.ASPIAdapter_GetAdapterCount(adapter), 1);

  struct {
    const char* Name;
    const char* Product;
    const char* Revision;
  } drives[] = {{"A", "CD-ROM ONE", "1.10"}, {"B", "CD-ROM TWO", "2.20"}, {"C", "CD-RW 52X", "3.30"}};
  for (auto& d : drives) {
    const aspi::TCDDrive drive = cdtest::DriveNamed(d.Name);
    CDRDEVICE dev = b.ASPIAdapter_FindDeviceObject3(adapter, 48, drive.Adapter, drive.Target, drive.Lun);
    ASSERT_NE(dev, nullptr) << d.Name;
    EXPECT_STREQ(b.ASPIDevice_GetProductId(dev), d.Product);
    EXPECT_STREQ(b.ASPIDevice_GetFirmwareLevel(dev), d.Revision);
    EXPECT_EQ(b.ASPIDevice_GetModel(dev), 2) << d.Name;  // unlisted, on an ATAPI adapter
    EXPECT_EQ(b.ASPIDevice_GetDeviceType(dev), 5) << d.Name;
    EXPECT_EQ(b.ASPIDevice_GetAdapter(dev), drive.Adapter);
    EXPECT_EQ(b.ASPIDevice_GetId(dev), drive.Target);
    EXPECT_EQ(b.ASPIDevice_GetLogUnitNum(dev), drive.Lun);
  }
  const aspi::TCDDrive first = cdtest::DriveNamed("A");
  CDRDEVICE a = b.ASPIAdapter_FindDeviceObject3(adapter, 48, first.Adapter, first.Target, first.Lun);
  EXPECT_STREQ(b.ASPIDevice_GetVendorId(a), "DRENNIC");
  // Type masks: readers yes; recorders and transporters no (none of these is listed).
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject1(adapter, 32), a);
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject1(adapter, 16), nullptr);
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject1(adapter, 256), nullptr);
  // Product ids: whole text, letter case ignored.
  const aspi::TCDDrive second = cdtest::DriveNamed("B");
  CDRDEVICE two = b.ASPIAdapter_FindDeviceObject2(adapter, 48, "cd-rom two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(b.ASPIDevice_GetId(two), second.Target);
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject2(adapter, 48, "CD-ROM"), nullptr);
  // Adapter 255 ignores target and LUN.
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject3(adapter, 48, 255, 15, 7), a);
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject3(adapter, 48, first.Adapter, 15, 7), nullptr);
  // A unit on target 9, LUN 3 is found only because wide targets and all LUNs were scanned.
  EXPECT_EQ(second.Target, 9);
  EXPECT_EQ(second.Lun, 3);

  EXPECT_EQ(b.ASPIAdapter_ShutdownManager(adapter), 0);
  EXPECT_EQ(b.ASPIAdapter_FindDeviceObject1(adapter, 48), nullptr);
  EXPECT_EQ(b.ASPIAdapter_Delete(adapter), 0);
}

TEST_F(ScanTest, ModelsLettersAndRepeatedStartUps) {
  ThreeDrives("SCSI");
  Start(true, true);
  for (const char* name : {"A", "B", "C"}) {
    ASPIDevice* d = Found(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->ModelId(), 1) << name;  // unlisted, on a SCSI adapter
    EXPECT_EQ(d->DriveLetter(), uint8_t(cdtest::DriveNamed(name).Letter)) << name;
    EXPECT_NE(d->DriveLetter(), 0) << name;
  }
  EXPECT_EQ(ASPIManager().Adapters.at(0)->AdapterId, "SCSI");
  EXPECT_EQ(ASPIManager().Adapters.at(0)->ManagerId, "ASPI for WIN32");
  // A narrow scan misses the unit on target 9; a second start-up replaces the first.
  Start(false, false);
  EXPECT_EQ(Found("B"), nullptr);
  EXPECT_NE(Found("A"), nullptr);
  size_t devices = 0;
  for (auto& a : ASPIManager().Adapters) devices += a ? a->Devices.size() : 0;
  EXPECT_EQ(devices, 2u);
}

TEST_F(ScanTest, BrokenAspiInstallations) {
  struct {
    const char* Library;
    int32_t Expected;
  } cases[] = {
      {"NoSuchAspi", -2},        {"FakeAspi_NoEntry", -3},  {"FakeAspi_Refuse", -14},
      {"FakeAspi_Support0", -4}, {"FakeAspi_Support4", -4}, {"FakeAspi_Empty", 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ASPIInit(c.Library, TransferLimit, true, true, false), c.Expected) << c.Library;
    EXPECT_EQ(ASPIFindDevice(0xFFFF, 255, 0, 0, nullptr), nullptr) << c.Library;
    EXPECT_EQ(ASPIManager().AdapterCount, 0) << c.Library;
    ASPIShutdown();
  }
  // Raised through start-up: -1, with the cause on the second line.
  EXPECT_EQ(GuardCall([] { return ASPIStartup(true, true, true, "NoSuchAspi"); }), -1);
  EXPECT_STREQ(GetLastErrorText(-1), "Unable to initialize the ASPI manager\nASPI manager was not found on system");
  EXPECT_EQ(GuardCall([] { return ASPIStartup(true, true, false, "FakeAspi_Refuse"); }), -14);
}

TEST_F(ScanTest, TraceOfATocRead) {
  AddDrive("A", {{"Vendor", "DRENNIC"}, {"Product", "CD-ROM ONE"}});
  const std::string audio = cdtest::MakeAudio(FFolder, "t1", 3);
  WriteWholeFile(Path("disc.bin"), audio);
  WriteWholeFile(Path("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("A"), "Disc", Path("disc.cue"));
  Start();
  auto* d = dynamic_cast<CDRomDevice*>(Found("A"));
  ASSERT_NE(d, nullptr);
  uint8_t toc[12];
  ASSERT_EQ(d->ReadTOC(toc, sizeof(toc), 1, true), 1);
  ASPIShutdown();
  // The scan's INQUIRY of every target (only target 0 answers), then the TOC read.
  std::string expected;
  for (int t = 0; t < 8; ++t) {
    expected += "0:" + std::to_string(t) + ":0 - INQUIRY\n  CDB Contents: 12 00 00 00 24 00 \n";
    expected += t == 0 ? "  ASPI Status : 01h 00h 00h 00h 00h 00h\n\n" : "  ASPI Status : 82h 11h 00h 00h 00h 00h\n\n";
  }
  expected +=
      "0:0:0 - READ TOC\n  CDB Contents: 43 00 00 00 00 00 00 00 0C 40 \n"
      "  ASPI Status : 01h 00h 00h 00h 00h 00h\n\n";
  EXPECT_EQ(ReadWholeFile(ASPITracePath()), expected);
  EXPECT_EQ(ASPITracePath(), FFolder + "/data/tollimar/ASPI.LOG");
}

}  // namespace
