// The kernel driver's binding without its access library: the settings moved to the
// machine, the library looked for and not found, the player's device not there, the
// control codes and the slots of a closed device.
#include "platform/sound/SoundTestSupport.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "drivers/KrnlDriver.h"
#include "devices/Layer.h"
#include "core/MMUtils.h"

namespace {

class KrnlDriverTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
  }
  void TearDown() override {
    SetParams({});
    LayerFreeDrivers();
    KrnlDriverDone();
    ASIODriverDone();
    ASIOUnitDone();
    EASIDriverDone();
    EASIUnitDone();
    TSoundTest::TearDown();
  }
  static void Put(HKEY Root, const std::string& Key, const char* Name, int32_t Value) {
    RegWriteVariant(Root, Key, Name, Variant(Value));
  }
  static int32_t Get(HKEY Root, const std::string& Key, const char* Name) {
    return RegReadVariant(Root, Key, Name, Variant(int32_t(-1))).AsInteger();
  }
};

TEST(KrnlControlCodes, FromTheFunctionNumber) {
  struct Case {
    uint32_t N;
    DWORD NT;
  } Cases[] = {{1, 0x84062007}, {2, 0x8406200B}, {13, 0x84062037}, {31, 0x8406207F}, {36, 0x84062093}};
  for (const auto& C : Cases) {
    EXPECT_EQ(KrnlControlCode(C.N, true), C.NT) << C.N;
    EXPECT_EQ(KrnlControlCode(C.N, false), C.N) << C.N;
  }
  EXPECT_EQ(KrnlAccessLibraryName(), "Helvlink.dll");
}

TEST_F(KrnlDriverTest, SettingsMoveToTheMachineAndTheLibraryIsMissing) {
  const std::string Card = "Software\\Drennic\\Helvarn\\Card";
  struct Case {
    const char* Switch;
    int32_t Old;  // the machine's value the user's key does not have, after the move
  } Cases[] = {{nullptr, 1}, {"/R", -1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Switch ? C.Switch : "no switch");
    Put(HKEY_CURRENT_USER, Card, "Preload", 3);
    Put(HKEY_CURRENT_USER, Card, "DMASize", 4096);
    Put(HKEY_LOCAL_MACHINE, Card, "Preload", 9);
    Put(HKEY_LOCAL_MACHINE, Card, "Old", 1);
    SetParams(C.Switch ? std::vector<std::string>{C.Switch} : std::vector<std::string>{});
    LayerRegisterDrivers();
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, Card, "Preload"), 3);
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, Card, "DMASize"), 4096);
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, Card, "Old"), C.Old);
    TRegistry User;
    User.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(User.KeyExists("Software\\Drennic\\Helvarn"));
    // No access library in the system folder: not bound, not registered.
    char System[1024] = "";
    GetSystemDirectory(System, sizeof(System));
    EXPECT_EQ(GetFileVersionStr(std::string(System) + "/" + KrnlAccessLibraryName()), "");
    EXPECT_FALSE(KrnlDriverLoaded());
    char Text[256];
    for (int32_t N = 0; N < LayerGetDriverCount(); ++N) {
      ASSERT_EQ(LayerGetDriverID(N, Text), 0);
      EXPECT_STRNE(Text, "KERNEL");
    }
    LayerFreeDrivers();
    KrnlDriverDone();
  }
}

TEST_F(KrnlDriverTest, ThePlayersDeviceAndAClosedDevice) {
  KrnlDriverUsePlayerForm(true);
  KrnlDriverInit();
  EXPECT_FALSE(KrnlDriverLoaded());
  TSoundDriverTable& T = KrnlDriverTable;
  char Text[256] = "";
  ASSERT_EQ(T.GetDriverName(Text), 0);
  EXPECT_STREQ(Text, "Kernel Driver");
  EXPECT_EQ(T.GetDeviceCount(), 0);
  int32_t Latency = 7;
  // An index equal to the count: refused without a call.
  EXPECT_EQ(T.GetDeviceLatency(0, 4, 4096, &Latency), E_INVALIDARG);
  TSoundEngineCopy* Engine = nullptr;
  EXPECT_EQ(T.Create(0, 4, 4096, FALSE, &Engine), E_INVALIDARG);
  TSoundEngineCopy Copy{T, nullptr};
  EXPECT_EQ(T.Configure(&Copy, nullptr), E_NOTIMPL);
  EXPECT_EQ(LayerConfigure(reinterpret_cast<TSoundEngineHandle>(&Engine), nullptr), E_INVALIDARG);
  TSoundEngineCopy* Cell = &Copy;
  EXPECT_EQ(LayerConfigure(&Cell, nullptr), 0);  // the layer reports 0 whatever the driver says
  DSCAPS Caps{};
  ASSERT_EQ(T.GetCaps(&Copy, &Caps), 0);
  EXPECT_EQ(Caps.dwSize, 96u);
  EXPECT_EQ(Caps.dwFlags, 0u);
  TSoundBufferHandle H{&Copy, reinterpret_cast<void*>(1)};
  DWORD Status = 0;
  EXPECT_EQ(T.BGetStatus(&H, &Status), E_INVALIDARG);
  EXPECT_EQ(T.BRestore(&H), E_NOTIMPL);
  void* N = reinterpret_cast<void*>(1);
  EXPECT_EQ(T.BSetNotification(&H, 0, nullptr, &N), E_NOTIMPL);
  EXPECT_EQ(N, nullptr);
}

}  // namespace
