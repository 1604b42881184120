// The kernel driver's binding: the settings moved to the machine; the access library out of
// the loader's reach, and found; the player's device not there, and there; the control codes;
// the slots of a closed device, and every slot of an open one reaching the driver.
#include "drivers/KrnlDriver.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "ntkernel/Wdm.h"
#include "platform/sound/SoundTestSupport.h"

namespace {

// Gives each test a kernel driver that has not been started and takes it down again afterwards,
// because the layer's registrations, the driver's binding and the library override are global and
// would otherwise reach the next test.
class KrnlDriverTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
    // The driver not started yet, whatever ran before.
    NtkShutdown();
  }
  // The layer lets go of its drivers before the simulated kernel shuts down, so the unbinding
  // still has a driver to talk to. The override goes back to null so that later tests look for the
  // library under its normal name.
  void TearDown() override {
    SetParams({});
    LayerDoneDrivers();
    KrnlAccessLibraryOverride = nullptr;
    NtkShutdown();
    TSoundTest::TearDown();
  }
  static void Put(HKEY Root, const std::string& Key, const char* Name, int32_t Value) {
    RegWriteVariant(Root, Key, Name, Variant(Value));
  }
  // A missing value reads as -1, which is how the case tables below express "not there".
  static int32_t Get(HKEY Root, const std::string& Key, const char* Name) {
    return RegReadVariant(Root, Key, Name, Variant(int32_t(-1))).AsInteger();
  }
  static std::vector<std::string> DriverIDs() {
    std::vector<std::string> IDs;
    char Text[256];
    for (int32_t N = 0; N < LayerGetDriverCount(); ++N)
      if (LayerGetDriverID(N, Text) == 0) IDs.push_back(Text);
    return IDs;
  }
};

// The NT code is a CTL_CODE value: device type 0x8406, access 0, function 0x800 + N and method 3.
// For N = 13 the low word is (0x80D << 2) | 3 = 0x2037. Without the NT form the bare number is
// passed through.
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
  // The access library out of the loader's reach.
  KrnlAccessLibraryOverride = "mmnohelvlink.dll";
  struct Case {
    const char* Switch;
    int32_t Old;  // the machine's value the user's key does not have, after the move
  } Cases[] = {{nullptr, 1}, {"/R", -1}};
  // Both passes write the same four values. The user's Preload 3 must replace the machine's 9, and
  // "Old" shows the difference: it survives a plain move but is gone when "/R" is given.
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
    // The move has to remove the user's branch from the parent key down, not only the values under
    // Card.
    EXPECT_FALSE(User.KeyExists("Software\\Drennic\\Helvarn"));
    // No access library in the system folder: not bound, not registered.
    char System[1024] = "";
    GetSystemDirectory(System, sizeof(System));
    EXPECT_EQ(GetFileVersionStr(std::string(System) + "/" + KrnlAccessLibraryOverride), "");
    EXPECT_FALSE(KrnlDriverLoaded());
    char Text[256];
    for (int32_t N = 0; N < LayerGetDriverCount(); ++N) {
      ASSERT_EQ(LayerGetDriverID(N, Text), 0);
      EXPECT_STRNE(Text, "KERNEL");
    }
    // Both the layer and the binding are undone, so that the second pass registers from the start
    // and reads its own switch.
    LayerFreeDrivers();
    KrnlDriverDone();
  }
}

TEST_F(KrnlDriverTest, ThePlayersDeviceAndAClosedDevice) {
  // A machine without the driver installed.
  TRegistry Machine;
  Machine.SetRootKey(HKEY_LOCAL_MACHINE);
  // An assertion that ends the test, since every answer below depends on the device being absent.
  ASSERT_TRUE(Machine.DeleteKey("SYSTEM\\CurrentControlSet\\Services\\Helvarn"));
  KrnlDriverUsePlayerForm(true);
  KrnlDriverInit();
  EXPECT_FALSE(KrnlDriverLoaded());
  // The table can be called although nothing was bound: the name is still answered, and the count
  // is 0.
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
  // An engine copy with a null engine word stands for a closed device, so these slots must answer
  // without reaching a driver.
  TSoundEngineCopy Copy{T, nullptr};
  EXPECT_EQ(T.Configure(&Copy, nullptr), E_NOTIMPL);
  // The layer's handle is the address of a cell that holds the engine copy. Here the cell holds
  // null and is refused; the next call gives it a cell with a real copy.
  EXPECT_EQ(LayerConfigure(reinterpret_cast<TSoundEngineHandle>(&Engine), nullptr), E_INVALIDARG);
  TSoundEngineCopy* Cell = &Copy;
  EXPECT_EQ(LayerConfigure(&Cell, nullptr), 0);  // the layer reports 0 whatever the driver says
  DSCAPS Caps{};
  ASSERT_EQ(T.GetCaps(&Copy, &Caps), 0);
  // The size of a DSCAPS structure, filled in by the slot itself, as the structure was passed in
  // zeroed.
  EXPECT_EQ(Caps.dwSize, 96u);
  EXPECT_EQ(Caps.dwFlags, 0u);
  // The buffer word is a made-up non-null value, so the refusals below do not come from a null
  // buffer. It must not be dereferenced.
  TSoundBufferHandle H{&Copy, reinterpret_cast<void*>(1)};
  DWORD Status = 0;
  EXPECT_EQ(T.BGetStatus(&H, &Status), E_INVALIDARG);
  EXPECT_EQ(T.BRestore(&H), E_NOTIMPL);
  // Starts non-null so that the check below proves the slot clears it even while it reports
  // E_NOTIMPL.
  void* N = reinterpret_cast<void*>(1);
  EXPECT_EQ(T.BSetNotification(&H, 0, nullptr, &N), E_NOTIMPL);
  EXPECT_EQ(N, nullptr);
}

TEST_F(KrnlDriverTest, TheDriverServesEverySlot) {
  char System[1024] = "";
  GetSystemDirectory(System, sizeof(System));
  EXPECT_EQ(GetFileVersionStr(std::string(System) + "/" + KrnlAccessLibraryName()), "5.0.0.0")
      << "found beside the programs, as the loader finds it";
  // Each pass ends by shutting the kernel down, so the second form opens a freshly started driver
  // instead of inheriting the first one's state.
  for (bool Player : {false, true}) {
    SCOPED_TRACE(Player ? "the player's form" : "the program's form");
    KrnlDriverUsePlayerForm(Player);
    LayerRegisterDrivers();
    ASSERT_TRUE(KrnlDriverLoaded());
    const auto IDs = DriverIDs();
    ASSERT_FALSE(IDs.empty());
    // Only the two ends of the list are checked, which leaves the drivers registered between them
    // out of this test.
    EXPECT_EQ(IDs.front(), "DS");
    EXPECT_EQ(IDs.back(), "KERNEL");
    TSoundDriverTable& T = KrnlDriverTable;
    ASSERT_EQ(T.GetDeviceCount(), 1);
    char Text[256] = "";
    ASSERT_EQ(T.GetDeviceName(0, Text), 0);
    EXPECT_NE(std::string(Text).find("(1+2)"), std::string::npos);
    EXPECT_EQ(KrnlGetHWDriverCount(), 1) << "OPEN built the list";
    // The record is read as raw bytes, with the driver's file name as zero-terminated text at
    // offset 8.
    uint8_t Info[308] = {};
    ASSERT_TRUE(KrnlGetHWDriverInfo(0, Info));
    EXPECT_STREQ(reinterpret_cast<const char*>(Info + 8), "simgsif.sys");
    int32_t Latency = 0;
    EXPECT_EQ(T.GetDeviceLatency(0, 4, 4096, &Latency), 0);
    EXPECT_GT(Latency, 0);
    EXPECT_EQ(T.Init(0), 0);
    TSoundEngineCopy* Engine = nullptr;
    ASSERT_EQ(T.Create(0, 4, 4096, TRUE, &Engine), 0);
    // 16-bit stereo takes 4 bytes a frame, so 44100 frames make 176400 bytes a second, and the
    // 8192-byte buffer below holds 2048 frames.
    WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 8192, 0, &F};
    TSoundBufferHandle* Buffer = nullptr;
    ASSERT_EQ(T.CreateBuffer(Engine, &Desc, &Buffer), 0);
    void *P1 = nullptr, *P2 = nullptr;
    DWORD L1 = 0, L2 = 0;
    // The lock runs past the end of the buffer and is split: 8192 - 8000 = 192 bytes up to the
    // end, then 1000 - 192 = 808 from the start. P2 is therefore the buffer's first byte, 8000
    // below P1.
    ASSERT_EQ(T.BLock(Buffer, 8000, 1000, &P1, &L1, &P2, &L2, 0), 0);
    EXPECT_EQ(L1, 192u);
    EXPECT_EQ(L2, 808u);
    EXPECT_EQ(static_cast<uint8_t*>(P1) - static_cast<uint8_t*>(P2), 8000);
    std::memset(P1, 0x11, L1);
    EXPECT_EQ(T.BUnlock(Buffer, P1, L1, P2, L2, 1), 0);
    DSBCAPS Caps{};
    ASSERT_EQ(T.BGetCaps(Buffer, &Caps), 0);
    EXPECT_EQ(Caps.dwBufferBytes, 8192u) << "the whole record";
    // DirectSound volumes are in hundredths of a decibel, so this is -6 dB.
    ASSERT_EQ(T.BSetVolume(Buffer, -600), 0);
    LONG Volume = 0;
    ASSERT_EQ(T.BGetVolume(Buffer, &Volume), 0);
    EXPECT_EQ(Volume, -600);
    ASSERT_EQ(T.BPlay(Buffer, 0, 0, DSBPLAY_LOOPING), 0);
    DWORD Status = 0, Play = 1, Write = 1;
    ASSERT_EQ(T.BGetStatus(Buffer, &Status), 0);
    // DSBSTATUS_PLAYING (1) together with DSBSTATUS_LOOPING (4).
    EXPECT_EQ(Status, 5u);
    EXPECT_EQ(T.BGetPosition(Buffer, &Play, &Write), 0);
    EXPECT_LT(Play, 8192u);
    ASSERT_EQ(T.BStop(Buffer), 0);
    // FreeBuffer takes the address of the caller's pointer and clears it; Free takes the engine
    // itself, and comes after its buffer is gone.
    ASSERT_EQ(T.FreeBuffer(&Buffer), 0);
    EXPECT_EQ(Buffer, nullptr);
    EXPECT_EQ(T.Free(Engine), 0);
    LayerFreeDrivers();
    KrnlDriverDone();
    NtkShutdown();
  }
}

}  // namespace
