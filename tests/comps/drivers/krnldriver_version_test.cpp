// A driver that answers an older interface version (1151): the program's binding closes it
// again and leaves "KERNEL" out of the registry; the player's older form accepts it.
#include <vector>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "drivers/KrnlDriver.h"
#include "platform/sound/SoundTestSupport.h"
#include "rtl/SysUtils.h"
#include "win/Devices.h"

namespace {

std::vector<uint32_t> Requests;

class TOldDriver : public TDeviceObject {
 public:
  BOOL Control(DWORD Code, const void*, DWORD, void* Out, DWORD OutSize, DWORD& Returned, DWORD&) override {
    const uint32_t N = ((Code >> 2) & 0xFFF) - 0x800;
    Requests.push_back(N);
    Returned = 0;
    if (Out && OutSize) std::memset(Out, 0, OutSize);
    if (N == IOCTL_KERNEL_GET_VERSION && OutSize >= 4) {
      const uint32_t Version = 1151;
      std::memcpy(Out, &Version, 4);
      Returned = 4;
    }
    return TRUE;
  }
};

std::shared_ptr<TDeviceObject> OpenOld(const std::string&, DWORD&) { return std::make_shared<TOldDriver>(); }

// The old driver answers for "\\.\Helvarn" only while a test of this suite runs: the tests
// after it meet the real driver.
bool OldDriverInstalled = false;
bool IsOldDriverName(const std::string& Name) { return OldDriverInstalled && SameText(Name, "\\\\.\\Helvarn"); }

class KrnlDriverVersion : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
    static const bool Registered = (RegisterDeviceName(&IsOldDriverName, &OpenOld), true);
    (void)Registered;
    OldDriverInstalled = true;
  }
  void TearDown() override {
    LayerDoneDrivers();
    OldDriverInstalled = false;
    TSoundTest::TearDown();
  }
  static bool Registered() {
    char Text[256];
    for (int32_t N = 0; N < LayerGetDriverCount(); ++N)
      if (LayerGetDriverID(N, Text) == 0 && std::string(Text) == "KERNEL") return true;
    return false;
  }
};

TEST_F(KrnlDriverVersion, TheProgramClosesItThePlayerAcceptsIt) {
  Requests.clear();
  LayerRegisterDrivers();
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(KrnlDriverLoaded());
  EXPECT_EQ(Requests, (std::vector<uint32_t>{IOCTL_KERNEL_GET_VERSION, IOCTL_KERNEL_CLOSE}));
  LayerFreeDrivers();
  KrnlDriverDone();
  Requests.clear();
  KrnlDriverUsePlayerForm(true);
  LayerRegisterDrivers();
  EXPECT_TRUE(Registered());
  EXPECT_EQ(Requests, (std::vector<uint32_t>{IOCTL_KERNEL_GET_VERSION, IOCTL_KERNEL_OPEN, IOCTL_KERNEL_GET_SETTINGS}));
}

}  // namespace
