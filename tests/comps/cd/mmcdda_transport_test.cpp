// The CD device layer's transport: the choice of ASPI or the device controls, names and
// letters on the three paths, SRB execution with its time-outs, opening.
#include "CDTestSupport.h"
#include "base/Clock.h"
#include "cd/MMCDDA.h"
#include "win/Files.h"
#include "win/Library.h"

using namespace cdtest;

class CDDATransport : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    FSavedNT = WinNT;
    FSavedNT4 = WinNT4Up;
    FSaved9x = Win9x;
    WinNT = WinNT4Up = true;
    Win9x = false;
    MakeDisc(FFolder, "disc", {300, 200});
    AddDrive("Alpha", {{"Disc", Path("disc.cue")}, {"Vendor", "PIONEER"}, {"Product", "DVD-ROM DVD-120"}});
    AddDrive("Beta", {{"Vendor", "TOSHIBA"}, {"Product", "CD-R/RW XM-6502"}, {"Letter", "K"}});
    aspi::ReenumerateCDDrives();
  }
  void TearDown() override {
    WinNT = FSavedNT;
    WinNT4Up = FSavedNT4;
    Win9x = FSaved9x;
    TCDTest::TearDown();
  }
  bool FSavedNT = false, FSavedNT4 = false, FSaved9x = false;
};

// First in this program: no ASPI library was loaded before.
TEST_F(CDDATransport, PassThroughRequestLoadsNoAspiLibrary) {
  int32_t result = -1;
  bool passThrough = true;
  TCDDAContext* c = CDDAInit(result, passThrough);
  ASSERT_TRUE(c);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(passThrough);
  EXPECT_EQ(GetModuleHandle("libwnaspi32.so"), nullptr);
  EXPECT_EQ(CDDABoundLibrary(), "");
  // Names and letters of the device controls: the CD-ROM drives among the logical drives,
  // named through the class driver's keys.
  ASSERT_EQ(CDDAGetDeviceCount(c), 2);
  char letter = 0;
  ASSERT_EQ(CDDAGetDriveLetter(c, 1, letter), 0);
  EXPECT_EQ(letter, 'K');
  std::string name;
  ASSERT_EQ(CDDAGetDeviceName(c, 1, name), 0);
  EXPECT_EQ(name, "TOSHIBA CD-R/RW XM-6502");
  // Without the keys every drive is generic.
  RegDeleteKey(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices");
  ASSERT_EQ(CDDAGetDeviceName(c, 0, name), 0);
  EXPECT_EQ(name, "Generic Win32 Device");
  // Opening: four attempts for reading, then two for reading and writing.
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  auto drive = aspi::FindSimDrive("Alpha");
  drive->SetRefusedOpens(4);
  EXPECT_EQ(CDDAOpen(c, true), 0);
  std::vector<uint32_t> opens = drive->OpenLog();
  ASSERT_EQ(opens.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(opens[size_t(i)], GENERIC_READ) << i;
  EXPECT_EQ(opens[4], GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(CDDAOpen(c, true), -5);
  CDDAClose(c);
  drive->SetRefusedOpens(6);
  EXPECT_EQ(CDDAOpen(c, false), -7);
  // What the device controls do not offer.
  TCDCapabilities caps;
  EXPECT_EQ(CDDAGetCapabilities(c, caps), -17);
  EXPECT_EQ(CDDASetSpeed(c, 1411), -17);
  CDDADone(c);
  EXPECT_EQ(c, nullptr);
}

TEST_F(CDDATransport, AspiNamesLettersAndSelection) {
  int32_t result = -1;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  ASSERT_TRUE(c);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(passThrough);
  EXPECT_EQ(CDDABoundLibrary(), "WNASPI32.DLL");
  ASSERT_EQ(CDDAGetDeviceCount(c), 2);
  std::string name;
  ASSERT_EQ(CDDAGetDeviceName(c, 0, name), 0);
  EXPECT_EQ(name, "PIONEER - DVD-ROM DVD-120");
  char letter = 0;
  ASSERT_EQ(CDDAGetDriveLetter(c, 0, letter), 0);
  EXPECT_EQ(letter, 'D');
  ASSERT_EQ(CDDAGetDriveLetter(c, 1, letter), 0);
  EXPECT_EQ(letter, 'K');
  EXPECT_EQ(CDDAGetDriveLetter(c, 2, letter), -4);

  struct TRow {
    const char* Name;
    int32_t Index;
    int32_t Expected;
    int32_t Current;
  } rows[] = {{"a drive", 1, 0, 1},
              {"the current one again", 1, -4, 1},
              {"out of range", 7, -4, 1},
              {"-1: none current", -1, -4, -2},
              {"back to a drive", 0, 0, 0}};
  for (const TRow& row : rows) {
    EXPECT_EQ(CDDASelectDevice(c, row.Index), row.Expected) << row.Name;
    EXPECT_EQ(c->CurrentDevice, row.Current) << row.Name;
  }
  EXPECT_EQ(c->DriveLetter, 'D');

  // The Windows 9x family: letters from the Configuration Manager's keys.
  WinNT = WinNT4Up = false;
  Win9x = true;
  SetString(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A8F40", "HardWareKey", "SCSI\\PIONEERDVD-ROM_DVD-120\\PNP0600");
  SetString(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A8F58", "HardWareKey", "ROOT\\PRINTER\\0000");
  std::string enumKey = "Enum\\SCSI\\PIONEERDVD-ROM_DVD-120\\PNP0600";
  SetString(HKEY_LOCAL_MACHINE, enumKey, "Class", "CDROM");
  SetString(HKEY_LOCAL_MACHINE, enumKey, "DeviceDesc", "pioneer dvd-rom dvd-120");
  SetString(HKEY_LOCAL_MACHINE, enumKey, "SCSILUN", "0");
  SetString(HKEY_LOCAL_MACHINE, enumKey, "SCSITargetID", "0");
  SetString(HKEY_LOCAL_MACHINE, enumKey, "CurrentDriveLetterAssignment", "r");
  ASSERT_EQ(CDDAGetDriveLetter(c, 0, letter), 0);
  EXPECT_EQ(letter, 'R');
  EXPECT_EQ(CDDAGetDriveLetter(c, 1, letter), -4);
  CDDADone(c);
}

TEST_F(CDDATransport, SrbTimeOutsAbortsAndFailures) {
  int32_t result = -1;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  ASSERT_TRUE(c);
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  auto drive = aspi::FindSimDrive("Alpha");
  uint8_t buffer[56];
  auto inquiry = [&]() {
    SRB_ExecSCSICmd srb{};
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_BufLen = sizeof buffer;
    srb.SRB_BufPointer = buffer;
    srb.SRB_CDBLen = 6;
    srb.CDBByte[0] = 0x12;
    srb.CDBByte[4] = sizeof buffer;
    return ExecuteDeviceSRB(c, &srb);
  };
  EXPECT_EQ(inquiry(), 0);
  {
    // A drive that holds the command: the 10000 ms wait ends on virtual time.
    TVirtualClock clock;
    drive->SetHangingOpcodes({0x12});
    EXPECT_EQ(inquiry(), -105);
    drive->SetHangingOpcodes({});
  }
  // A failed command.
  SRB_ExecSCSICmd ready{};
  ready.SRB_CDBLen = 6;
  ASSERT_EQ(CDDASelectDevice(c, 1), 0);
  EXPECT_EQ(ExecuteDeviceSRB(c, &ready), -200);
  // Without an adapter.
  uint8_t saved = c->AdapterCount;
  c->AdapterCount = 0;
  EXPECT_EQ(inquiry(), -103);
  c->AdapterCount = saved;
  // No current device.
  CDDASelectDevice(c, -1);
  EXPECT_EQ(inquiry(), -104);
  CDDADone(c);
  EXPECT_EQ(CDDAGetDeviceCount(nullptr), -2);
}

TEST_F(CDDATransport, NoAdapterFallsToTheDeviceControlsOnNt) {
  RegDeleteKey(HKEY_CURRENT_USER, SimKey("Alpha").c_str());
  RegDeleteKey(HKEY_CURRENT_USER, SimKey("Beta").c_str());
  aspi::ReenumerateCDDrives();
  int32_t result = -1;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  ASSERT_TRUE(c);
  EXPECT_TRUE(passThrough);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CDDAGetDeviceCount(c), 0);
  CDDADone(c);
  // On the 9x family ASPI stays active although the scan failed.
  WinNT = WinNT4Up = false;
  Win9x = true;
  c = CDDAInit(result, passThrough);
  ASSERT_TRUE(c);
  EXPECT_FALSE(passThrough);
  EXPECT_EQ(result, -103);
  EXPECT_TRUE(c->AspiInUse);
  EXPECT_EQ(CDDAGetDeviceCount(c), 0);
  EXPECT_EQ(CDDASelectDevice(c, 0), -4);
  CDDADone(c);
}
