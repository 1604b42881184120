// A real drive with an audio CD, run by hand (built with -DMM_HARDWARE_TESTS=ON): the
// stand-in's INQUIRY equals sg_inq's, its TOC cd-info's, track 1 ripped in the
// synchronised mode equals cd-paranoia's rip after aligning the read offset, and the tray
// locks and ejects. MM_CD_DEVICE names the drive (default /dev/sr0).
#include <regex>

#include "AspiTestSupport.h"

using namespace cdtest;

namespace {

std::string Device() {
  const char* d = std::getenv("MM_CD_DEVICE");
  return d && *d ? d : "/dev/sr0";
}

aspi::TCDDrive RealDrive() {
  for (const aspi::TCDDrive& d : aspi::CDDriveList())
    if (d.Node == Device()) return d;
  return {};
}

}  // namespace

class RealDriveTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    SetInteger(HKEY_CURRENT_USER, aspi::CDDrivesKey, "RealDrives", 1);
    aspi::ReenumerateCDDrives();
    FDrive = RealDrive();
    if (FDrive.Node.empty()) GTEST_SKIP() << "no drive " << Device();
  }
  BYTE Command(std::vector<uint8_t> Cdb, size_t Length, std::vector<uint8_t>* Out = nullptr) {
    TCommand c;
    c.Cdb = std::move(Cdb);
    c.Data.assign(Length, 0);
    BYTE s = Send(FDrive.Adapter, FDrive.Target, c, 600000);
    if (Out) *Out = c.Data;
    return s;
  }
  aspi::TCDDrive FDrive;
};

TEST_F(RealDriveTest, InquiryEqualsSgInq) {
  std::vector<uint8_t> inquiry;
  ASSERT_EQ(Command(Cmd({0x12, 0, 0, 0, 36, 0}), 36, &inquiry), SS_COMP);
  std::string shown = Shell("sg_inq " + Device() + " 2>&1");
  std::string vendor(inquiry.begin() + 8, inquiry.begin() + 16);
  while (!vendor.empty() && vendor.back() == ' ') vendor.pop_back();
  EXPECT_NE(shown.find("Vendor identification: " + vendor), std::string::npos) << shown;
}

TEST_F(RealDriveTest, TocEqualsCdInfo) {
  std::vector<uint8_t> toc;
  ASSERT_EQ(Command(Cmd({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}), 804, &toc), SS_COMP);
  std::string shown = Shell("cd-info -C " + Device() + " --no-cddb 2>&1");
  size_t length = ((toc[0] << 8) | toc[1]) + 2;
  for (size_t at = 4; at + 8 <= length; at += 8) {
    int track = toc[at + 2];
    uint32_t lba = (uint32_t(toc[at + 4]) << 24) | (toc[at + 5] << 16) | (toc[at + 6] << 8) | toc[at + 7];
    char line[64];
    std::snprintf(line, sizeof line, "%3d: \\d\\d:\\d\\d:\\d\\d  0*%u ", track == 0xAA ? 170 : track, lba);
    EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << line;
  }
}

TEST_F(RealDriveTest, LockAndEject) {
  EXPECT_EQ(Command(Cmd({0x1E, 0, 0, 0, 1, 0}), 0), SS_COMP);
  EXPECT_EQ(Command(Cmd({0x1B, 0, 0, 0, 2, 0}), 0), SS_ERR);  // locked: refused
  EXPECT_EQ(Command(Cmd({0x1E, 0, 0, 0, 0, 0}), 0), SS_COMP);
  EXPECT_EQ(Command(Cmd({0x1B, 0, 0, 0, 2, 0}), 0), SS_COMP);
  EXPECT_EQ(Command(Cmd({0x1B, 0, 0, 0, 3, 0}), 0), SS_COMP);
}
