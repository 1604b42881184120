// With a real drive (run by hand, label hardware): the scan lists it as lsscsi does and
// prints what the device factory made of it, its TOC and a block read agree with cd-info
// and cd-read, and a recorder that the model tables know test-writes a short
// disc-at-once recording that leaves the disc blank.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <typeinfo>

#include "../TestFiles.h"
#include "LayoutTestSupport.h"
#include "RecordingTestSupport.h"
#include "models/DeviceFactory.h"

namespace {

using cdtest::Shell;

class DrivesHardware : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTestFolder("brannock-hw-").string();
    setenv("MM_REGISTRY_DIR", (FFolder + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
    aspi::ReenumerateCDDrives();
    ASSERT_EQ(ASPIInit(nullptr, TransferLimit, true, true, true), 1);
    for (auto& a : ASPIManager().Adapters)
      if (a)
        for (auto& d : a->Devices)
          if (d->DeviceType() == 4 || d->DeviceType() == 5) FDevices.push_back(d.get());
    if (FDevices.empty()) GTEST_SKIP() << "no CD drive";
  }
  void TearDown() override {
    ASPIShutdown();
    std::filesystem::remove_all(FFolder);
  }
  std::string FFolder;
  std::vector<ASPIDevice*> FDevices;
};

TEST_F(DrivesHardware, ScanMatchesLsscsi) {
  const std::string listed = Shell("lsscsi -g 2>&1");
  for (ASPIDevice* d : FDevices) {
    EXPECT_NE(listed.find(d->VendorId()), std::string::npos) << d->VendorId() << "\n" << listed;
    EXPECT_NE(listed.find(d->ProductId()), std::string::npos) << d->ProductId() << "\n" << listed;
    EXPECT_NE(listed.find(d->Revision()), std::string::npos) << d->Revision();
    EXPECT_GE(d->DriveLetter(), 'D');
  }
}

TEST_F(DrivesHardware, PrintsWhatTheFactoryMadeOfEachDrive) {
  // The kernel's own account of the drives: a recorder class needs a drive that writes.
  const std::string Kernel = ReadWholeFile("/proc/sys/dev/cdrom/info");
  for (ASPIDevice* d : FDevices) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*d).name(), nullptr, nullptr, &status);
    std::printf("%u:%u:%u  vendor \"%s\"  product \"%s\"  revision \"%s\"  type %u  model %04X  class %s\n",
                d->Adapter(), d->Target(), d->Lun(), d->VendorId(), d->ProductId(), d->Revision(), d->DeviceType(),
                d->ModelId(), status == 0 ? name : typeid(*d).name());
    std::free(name);
    // The model tables decide from the product the drive reports: a recorder row gives a
    // recorder of that model, a reader row a reader, no row a generic reader.
    const DriveModelRow* Recorder = FindDriveModel(d->ProductId(), RecorderModelTable);
    const DriveModelRow* Reader = Recorder ? nullptr : FindDriveModel(d->ProductId(), ReaderModelTable);
    const bool Writes = dynamic_cast<CDWriter*>(d) != nullptr;
    EXPECT_EQ(Writes, Recorder != nullptr) << d->ProductId();
    EXPECT_EQ(d->DeviceType(), Recorder ? 4 : 5) << d->ProductId();
    if (Recorder || Reader) {
      EXPECT_EQ(d->ModelId(), (Recorder ? Recorder : Reader)->ModelId) << d->ProductId();
    } else {
      EXPECT_TRUE(d->ModelId() == ModelGenericScsiReader || d->ModelId() == ModelGenericAtapiReader) << d->ProductId();
    }
    if (Writes) {
      EXPECT_TRUE(std::regex_search(Kernel, std::regex("Can write CD-R:[\\t ]*[^\\n]*1"))) << Kernel;
    }
  }
}

TEST_F(DrivesHardware, TocAndBlockReadAgreeWithLibcdio) {
  for (ASPIDevice* base : FDevices) {
    auto* d = dynamic_cast<CDRomDevice*>(base);
    ASSERT_NE(d, nullptr);
    if (d->WaitUntilReady(30) != 1) continue;
    aspi::TCDDrive drive;
    ASSERT_TRUE(aspi::FindCDDrive(char(d->DriveLetter()), drive));
    uint8_t toc[804] = {};
    ASSERT_EQ(d->ReadTOC(toc, sizeof(toc), 0, true), 1);
    const std::string info = Shell("cd-info -C " + drive.Node + " --no-cddb --no-device-info 2>&1");
    const int tracks = toc[3] - toc[2] + 1;
    for (int i = 0; i < tracks; ++i) {
      const uint32_t start = GetBE32(&toc[4 + 8 * i + 4]);
      char line[64];
      std::snprintf(line, sizeof(line), "%3d: \\d\\d:\\d\\d:\\d\\d  0*%u", toc[2] + i, start);
      EXPECT_TRUE(std::regex_search(info, std::regex(line))) << line << "\n" << info;
    }
    if (!(toc[5] & 4)) continue;  // a data first track reads with cd-read
    std::vector<uint8_t> block(2048);
    d->SetReadParameters(rtMode1, 2048, true);
    ASSERT_EQ(d->ReadDataBlocks(block.data(), 2048, 1, 16, true), 1);
    const std::string dump = Shell("cd-read -m m1f1 -s 16 -n 1 -x - -i " + drive.Node + " 2>/dev/null");
    char first[8];
    std::snprintf(first, sizeof(first), "%02x%02x", block[0], block[1]);
    EXPECT_NE(dump.find(first), std::string::npos) << dump.substr(0, 200);
  }
}

TEST_F(DrivesHardware, TestWriteOfAShortDiscLeavesItBlank) {
  CDWriter* w = nullptr;
  for (ASPIDevice* d : FDevices)
    if (d->DeviceType() == 4) w = dynamic_cast<CDWriter*>(d);
  if (!w) GTEST_SKIP() << "no recorder that the model tables know";
  DiscStatusRecord status{};
  if (w->DoGetDiscStatus(status) != 1 || status.DiscType != 1 || status.DiscState != 0)
    GTEST_SKIP() << "no blank rewritable disc";
  std::vector<layouttest::TTrackSpec> tracks(1);
  tracks[0].Read = [](void* Buffer, uint32_t Count) -> int32_t {
    std::memset(Buffer, 0, Count);
    return 1;
  };
  tracks[0].Length = 600;
  auto layout = layouttest::Compile(tracks);
  DAORecord record = layout->Record();
  record.Options.TestWrite = 1;
  record.Options.SpeedIndex = w->LowestWriteSpeed;
  EXPECT_EQ(drivetest::Raised([&] { w->RecordDiscAtOnce(record); }), 1);
  ASSERT_EQ(w->DoGetDiscStatus(status), 1);
  EXPECT_EQ(status.DiscState, 0u);
}

}  // namespace
