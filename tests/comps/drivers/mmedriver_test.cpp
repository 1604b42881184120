// The "MME" driver: without its bridge it is not registered, with it it comes after "DS"; with a
// bridge of the test's own every slot reaches its export under the bridge lock, the stub slots
// call nothing, on the 32-bit road and on the 16-bit one (a 16-bit bridge of the test's own over
// that bridge, through the thunk and the transfer blocks); and the choice of the 16-bit bridge.
#include <algorithm>
#include <thread>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "drivers/MMEDriver.h"
#include "drivers/MMThunk.h"
#include "platform/sound/SoundTestSupport.h"
#include "win/Library.h"
#include "winmm/MMDevices.h"

namespace {

struct TOstreviCall {
  char Name[32];
  intptr_t A, B;
  bool Locked;
};
struct TOstreviLog {
  TOstreviCall Calls[64];
  int32_t Count;
};

// Held by another thread: a try from a thread of its own fails.
bool BridgeLockHeld() {
  bool Held = false;
  std::thread([&] {
    Held = !TryEnterCriticalSection(MMEDriverLock());
    if (!Held) LeaveCriticalSection(MMEDriverLock());
  }).join();
  return Held;
}

class MMEDriverTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
  }
  void TearDown() override {
    LayerDoneDrivers();
    MMEDriverLibraryName = "Ostrevi.DRV";
    MMEDriver16LibraryName = "Pellacor.DRV";
    if (Pellacor) FreeLibrary(Pellacor);
    Win9x = Was9x;
    WinNT = WasNT;
    MMThunkInit();
    TSoundTest::TearDown();
  }
  // The 9x family: the binding takes the 16-bit bridge, which stands on Bridge32.
  void UseSixteenBitRoad(const char* Bridge32) {
    Win9x = true;
    WinNT = false;
    MMEDriver16LibraryName = "mmtestpellacor.drv";
    // Held to the test's end: the binding loads it again and finds it as set.
    Pellacor = LoadLibrary("mmtestpellacor.drv");
    ASSERT_NE(Pellacor, nullptr);
    reinterpret_cast<void (*)(const char*)>(GetProcAddress(Pellacor, "TestPellacorUse"))(Bridge32);
  }
  HMODULE Pellacor = nullptr;
  const bool Was9x = Win9x, WasNT = WinNT;
  std::vector<std::string> DriverIDs() {
    std::vector<std::string> IDs;
    char Text[256];
    for (int32_t N = 0; N < LayerGetDriverCount(); ++N)
      if (LayerGetDriverID(N, Text) == 0) IDs.push_back(Text);
    return IDs;
  }
};

TEST_F(MMEDriverTest, WithoutItsBridgeItIsNotRegistered) {
  // The bridge out of the loader's reach.
  MMEDriverLibraryName = "mmnoostrevi.dll";
  LayerRegisterDrivers();
  EXPECT_FALSE(MMEDriverLoaded());
  EXPECT_EQ(DriverIDs(), (std::vector<std::string>{"DS", "ASIO", "EASI", "KERNEL"}));
}

TEST_F(MMEDriverTest, WithItsBridgeItComesAfterDirectSound) {
  LayerRegisterDrivers();
  ASSERT_TRUE(MMEDriverLoaded());
  EXPECT_EQ(DriverIDs(), (std::vector<std::string>{"DS", "MME", "ASIO", "EASI", "KERNEL"}));
  char Text[256] = "";
  ASSERT_EQ(MMEDriverTable.GetDriverName(Text), 0);
  EXPECT_STREQ(Text, "WaveOut Driver");
  EXPECT_EQ(MMEDriverTable.GetDeviceCount(), int32_t(waveOutGetNumDevs()));
}

class MMEDriverRoads : public MMEDriverTest, public testing::WithParamInterface<bool> {};

TEST_P(MMEDriverRoads, EverySlotReachesTheBridgeUnderItsLock) {
  const bool Road16 = GetParam();
  MMEDriverLibraryName = "mmtestostrevi.dll";
  if (Road16) UseSixteenBitRoad("mmtestostrevi.dll");
  LayerRegisterDrivers();
  ASSERT_TRUE(MMEDriverLoaded());
  EXPECT_EQ(MMEDriver16Bit(), Road16);
  // Built twice: each driver once, in order (on the 9x family the kernel driver takes part
  // only when it was bound before).
  LayerRegisterDrivers();
  std::vector<std::string> IDs = DriverIDs();
  if (Road16 && IDs.size() == 4) IDs.push_back("KERNEL");
  ASSERT_EQ(IDs, (std::vector<std::string>{"DS", "MME", "ASIO", "EASI", "KERNEL"}));
  HMODULE Lib = LoadLibrary("mmtestostrevi.dll");
  ASSERT_NE(Lib, nullptr);
  auto* Log = reinterpret_cast<TOstreviLog* (*)()>(GetProcAddress(Lib, "TestOstreviLog"))();
  reinterpret_cast<void (*)(bool (*)())>(GetProcAddress(Lib, "TestOstreviSetProbe"))(&BridgeLockHeld);
  TSoundDriverTable& T = MMEDriverTable;

  // Each call: the export it must reach (nil: none) and its first argument where it tells.
  char Text[256];
  int32_t Latency = 0;
  TSoundEngineCopy* Engine = nullptr;
  TSoundEngineCopy* Busy = nullptr;
  TSoundBufferHandle* Buffer = nullptr;
  DSCAPS Caps{};
  DSBCAPS BCaps{};
  DWORD D1 = 0, D2 = 0;
  LONG L = 0;
  int32_t Direction = 0;
  WAVEFORMATEX F{};
  void *P1, *P2, *N = reinterpret_cast<void*>(1);
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 4096, 0, &F};
  DSBUFFERDESC PrimaryVP{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 0, 0,
                         nullptr};
  struct Case {
    const char* Slot;
    std::function<HRESULT()> Call;
    const char* Export;
    HRESULT Want;
  } Cases[] = {
      {"GetDriverName", [&] { return T.GetDriverName(Text); }, "WOSGetDriverName", 0},
      {"GetDriverID", [&] { return T.GetDriverID(Text); }, "WOSGetDriverID", 0},
      {"GetDeviceCount", [&] { return T.GetDeviceCount(); }, "WOSGetDeviceCount", 2},
      {"GetDeviceName", [&] { return T.GetDeviceName(0, Text); }, "WOSGetDeviceName", 0},
      {"GetDeviceName bad index", [&] { return T.GetDeviceName(5, Text); }, "WOSGetDeviceName", E_INVALIDARG},
      {"GetDeviceLatency", [&] { return T.GetDeviceLatency(0, 4, 8192, &Latency); }, "WOSGetDeviceLatency", 0},
      {"Init", [&] { return T.Init(0); }, nullptr, 0},
      {"Create", [&] { return T.Create(0, 4, 8192, FALSE, &Engine); }, "WOSCreate", 0},
      {"Create busy", [&] { return T.Create(1, 4, 8192, FALSE, &Busy); }, "WOSCreate", DSERR_ALLOCATED},
      {"SetLevel", [&] { return T.SetLevel(Engine, nullptr, 2); }, nullptr, 0},
      {"GetCaps", [&] { return T.GetCaps(Engine, &Caps); }, "WOSGetCaps", 0},
      {"Configure", [&] { return T.Configure(Engine, nullptr); }, nullptr, 0},
      {"CreateBuffer primary", [&] { return T.CreateBuffer(Engine, &PrimaryVP, &Buffer); }, "WOSCreateBuffer",
       DSERR_CONTROLUNAVAIL},
      {"CreateBuffer", [&] { return T.CreateBuffer(Engine, &Desc, &Buffer); }, "WOSCreateBuffer", 0},
      {"BGetCaps", [&] { return T.BGetCaps(Buffer, &BCaps); }, "WOSBGetCaps", 0},
      {"BGetStatus", [&] { return T.BGetStatus(Buffer, &D1); }, "WOSBGetStatus", 0},
      {"BGetPosition", [&] { return T.BGetPosition(Buffer, &D1, &D2); }, "WOSBGetPosition", 0},
      {"BSetPosition", [&] { return T.BSetPosition(Buffer, 64); }, "WOSBSetPosition", 0},
      {"BGetFormat", [&] { return T.BGetFormat(Buffer, &F, sizeof(F), &D1); }, "WOSBGetFormat", 0},
      {"BSetFormat", [&] { return T.BSetFormat(Buffer, &F); }, "WOSBSetFormat", 0},
      {"BGetVolume", [&] { return T.BGetVolume(Buffer, &L); }, "WOSBGetVolume", 0},
      {"BSetVolume", [&] { return T.BSetVolume(Buffer, -600); }, "WOSBSetVolume", 0},
      {"BGetPan", [&] { return T.BGetPan(Buffer, &L); }, "WOSBGetPan", 0},
      {"BSetPan", [&] { return T.BSetPan(Buffer, 300); }, "WOSBSetPan", 0},
      {"BGetPan set", [&] { return T.BGetPan(Buffer, &L); }, "WOSBGetPan", 0},
      {"BGetFrequency", [&] { return T.BGetFrequency(Buffer, &D1); }, "WOSBGetFrequency", 0},
      {"BSetFrequency", [&] { return T.BSetFrequency(Buffer, 22050); }, "WOSBSetFrequency", 0},
      {"BGetDirection", [&] { return T.BGetDirection(Buffer, &Direction); }, "WOSBGetDirection", 0},
      {"BSetDirection", [&] { return T.BSetDirection(Buffer, -1); }, "WOSBSetDirection", 0},
      {"BLock", [&] { return T.BLock(Buffer, 128, 256, &P1, &D1, &P2, &D2, 0); }, "WOSBLock", 0},
      {"BUnlock", [&] { return T.BUnlock(Buffer, P1, 256, nullptr, 0, -1); }, "WOSBUnlock", 0},
      {"BPlay", [&] { return T.BPlay(Buffer, 0, 0, 1); }, "WOSBPlay", 0},
      {"BStop", [&] { return T.BStop(Buffer); }, "WOSBStop", 0},
      {"BReset", [&] { return T.BReset(Buffer); }, "WOSBReset", 0},
      {"BRestore", [&] { return T.BRestore(Buffer); }, nullptr, 0},
      {"BSetNotification", [&] { return T.BSetNotification(Buffer, 0, nullptr, &N); }, nullptr, E_NOTIMPL},
      {"BSetNotification nil", [&] { return T.BSetNotification(nullptr, 0, nullptr, &N); }, nullptr, E_INVALIDARG},
      {"BFreeNotification nil", [&] { return T.BFreeNotification(&N); }, nullptr, E_INVALIDARG},
      {"FreeBuffer", [&] { return T.FreeBuffer(&Buffer); }, "WOSFreeBuffer", 0},
      {"FreeBuffer nil", [&] { return T.FreeBuffer(&Buffer); }, nullptr, 0},
      {"Free", [&] { return T.Free(Engine); }, "WOSFree", 0},
      {"Free nil", [&] { return T.Free(nullptr); }, nullptr, 0},
  };
  void* EngineWord = nullptr;
  void* BufferWord = nullptr;
  for (const auto& C : Cases) {
    Log->Count = 0;
    EXPECT_EQ(C.Call(), C.Want) << C.Slot;
    if (!C.Export) {
      EXPECT_EQ(Log->Count, 0) << C.Slot << " called the bridge";
      continue;
    }
    ASSERT_EQ(Log->Count, 1) << C.Slot;
    EXPECT_STREQ(Log->Calls[0].Name, C.Export) << C.Slot;
    EXPECT_TRUE(Log->Calls[0].Locked) << C.Slot << " ran without the bridge lock";
    // The engine and buffer words are the bridge's own handles (on the 16-bit road the 16-bit
    // bridge's numbers, which it turns into the 32-bit bridge's handles itself).
    if (Engine && !EngineWord) EngineWord = Engine->Engine;
    if (Buffer && !BufferWord) BufferWord = Buffer->Buffer;
    if (std::string(C.Export) == "WOSGetCaps" && !Road16) {
      EXPECT_EQ(Log->Calls[0].A, intptr_t(EngineWord));
    }
    if (std::string(C.Export) == "WOSBSetVolume") {
      if (!Road16) {
        EXPECT_EQ(Log->Calls[0].A, intptr_t(BufferWord));
      }
      EXPECT_EQ(Log->Calls[0].B, -600);
    }
    if (std::string(C.Export) == "WOSBUnlock") {
      EXPECT_EQ(Log->Calls[0].B, -1) << "the commit flag";
    }
  }
  // The last name asked failed: the 16-bit road empties the caller's text first.
  EXPECT_STREQ(Text, Road16 ? "" : "Test Wave 1");
  ASSERT_EQ(T.GetDeviceName(0, Text), 0);
  EXPECT_STREQ(Text, "Test Wave 1");
  EXPECT_EQ(Latency, 185);  // 4 x 8192 bytes of 16-bit stereo at 44100 Hz
  EXPECT_EQ(Busy, nullptr);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(Caps.dwFlags, 32u);
  EXPECT_EQ(BCaps.dwBufferBytes, 4096u);
  EXPECT_EQ(L, 300) << "the pan read back";
  EXPECT_EQ(D1, 256u) << "the lock's length";
  if (Road16) {
    // A 16-bit lock that fails leaves no pointers and no lengths behind.
    P1 = P2 = reinterpret_cast<void*>(1);
    D1 = D2 = 7;
    EXPECT_NE(T.BLock(nullptr, 0, 16, &P1, &D1, &P2, &D2, 0), 0);
    EXPECT_EQ(P1, nullptr);
    EXPECT_EQ(P2, nullptr);
    EXPECT_EQ(D1, 0u);
    EXPECT_EQ(D2, 0u);
  }
  reinterpret_cast<void (*)(bool (*)())>(GetProcAddress(Lib, "TestOstreviSetProbe"))(nullptr);
  FreeLibrary(Lib);
}

INSTANTIATE_TEST_SUITE_P(Both, MMEDriverRoads, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& I) { return I.param ? "SixteenBit" : "ThirtyTwoBit"; });

TEST_F(MMEDriverTest, TheSixteenBitBridgeIsChosenOnlyOnThe9xFamily) {
  struct Case {
    bool SwitchT, NT, Thunk, Want;
  } Cases[] = {
      {false, false, true, true},   {true, false, true, false}, {false, true, true, false},
      {false, false, false, false}, {true, true, false, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MMThunkUse16Bit(C.SwitchT, C.NT, C.Thunk), C.Want) << C.SwitchT << C.NT << C.Thunk;
  struct Switch {
    const char* Param;
    bool Want;
  } Switches[] = {{"-T", true}, {"/t", true},   {"-t:value", true}, {"/T:", true},
                  {"T", false}, {"-TT", false}, {"--T", false},     {"-X", false}};
  for (const auto& S : Switches) {
    SetParams({S.Param});
    EXPECT_EQ(HasCmdLineSwitch("T"), S.Want) << S.Param;
  }
  SetParams({});
  // On the NT family the thunk is not looked for; on the 9x family KERNEL32 has it.
  MMThunkInit();
  EXPECT_EQ(QTThunk, nullptr);
  Win9x = true;
  WinNT = false;
  MMThunkInit();
  EXPECT_NE(QTThunk, nullptr);
  // Without its 16-bit bridge the driver is not bound; with the switch "T" the 32-bit one is.
  MMEDriver16LibraryName = "mmnopellacor.drv";
  LayerRegisterDrivers();
  EXPECT_TRUE(MMEDriver16Bit());
  EXPECT_FALSE(MMEDriverLoaded());
  const auto IDs = DriverIDs();
  EXPECT_EQ(std::find(IDs.begin(), IDs.end(), "MME"), IDs.end());
  LayerFreeDrivers();
  MMEDriverDone();
  SetParams({"/t"});
  LayerRegisterDrivers();
  EXPECT_FALSE(MMEDriver16Bit());
  EXPECT_TRUE(MMEDriverLoaded());
  SetParams({});
}

}  // namespace
