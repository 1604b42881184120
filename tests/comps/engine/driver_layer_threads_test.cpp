// The driver layer over DirectSound: the registry and its wrappers, the DirectSound
// driver's table on the stand-in, the error texts, the shared 25 ms timer and the load
// meter (on virtual time).
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "devices/Callback.h"
#include "devices/Layer.h"
#include "devices/MMDSound.h"
#include "drivers/ASIO.h"
#include "drivers/ASIODriver.h"
#include "drivers/EASI.h"
#include "drivers/EASIDriver.h"
#include "drivers/KrnlDriver.h"
#include "drivers/MMEDriver.h"
#include "engine/DSDriver.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Messages.h"
#include "win/Threads.h"

using namespace soundtest;

namespace {

class DriverLayer : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    // The output is set before the registration because the device list is built there; a test
    // that changes the output or a device's settings later has to register again to see it.
    SetSetting("Output", "null");
    LayerRegisterDrivers();
  }
  void TearDown() override {
    // The registry is emptied first, while the ASIO and EASI units whose tables it lists are still
    // up; the base fixture goes last.
    LayerFreeDrivers();
    ASIODriverDone();
    ASIOUnitDone();
    EASIDriverDone();
    EASIUnitDone();
    TSoundTest::TearDown();
  }
};

// Walks the registry, then takes one DirectSound engine through the wrappers, from creation over
// buffers, locks and notifications to release.
TEST_F(DriverLayer, RegistryAndWrappers) {
  // DirectSound, the wave-interface bridge's, then the block drivers whose bridges bound, then
  // the real-time driver's.
  ASSERT_EQ(LayerGetDriverCount(), 5);
  TSoundDriverTable* DS = LayerGetDriver(0);
  ASSERT_EQ(DS, &DSDriverTable);
  EXPECT_EQ(LayerGetDriver(1), &MMEDriverTable);
  EXPECT_EQ(LayerGetDriver(2), &ASIODriverTable);
  EXPECT_EQ(LayerGetDriver(3), &EASIDriverTable);
  EXPECT_EQ(LayerGetDriver(4), &KrnlDriverTable);
  char Text[256] = "untouched";
  EXPECT_EQ(LayerGetDriverID(5, Text), E_INVALIDARG);
  EXPECT_STREQ(Text, "untouched");
  ASSERT_EQ(LayerGetDriverID(0, Text), 0);
  EXPECT_STREQ(Text, "DS");
  ASSERT_EQ(LayerGetDriverName(0, Text), 0);
  EXPECT_STREQ(Text, "DirectSound Driver");
  EXPECT_EQ(LayerGetDriver(5), nullptr);
  ASSERT_EQ(LayerGetDeviceCount(DS), 2);
  ASSERT_EQ(LayerGetDeviceName(0, DS, Text), 0);
  EXPECT_STREQ(Text, "Null device");
  ASSERT_EQ(LayerGetDeviceName(1, DS, Text), 0);
  EXPECT_STREQ(Text, "File device");
  int32_t Latency = 0;
  EXPECT_EQ(LayerGetDeviceLatency(0, DS, 4, 4096, &Latency), 0);
  EXPECT_EQ(Latency, 30);
  EXPECT_EQ(LayerGetDeviceName(0, nullptr, Text), E_INVALIDARG);

  // The registry built again: the same drivers in the same order, each once.
  LayerRegisterDrivers();
  const char* const IDs[] = {"DS", "MME", "ASIO", "EASI", "KERNEL"};
  ASSERT_EQ(LayerGetDriverCount(), 5);
  for (int32_t N = 0; N < 5; ++N) {
    ASSERT_EQ(LayerGetDriverID(N, Text), 0);
    EXPECT_STREQ(Text, IDs[N]);
  }

  TSoundEngineHandle Nil = nullptr;
  EXPECT_EQ(LayerFree(Nil), E_INVALIDARG);
  // A false non-null handle goes in, so the null found afterwards must have been written by the
  // failed call. Index 5 is past the two devices, 0 and 1.
  TSoundEngineHandle Engine = reinterpret_cast<TSoundEngineHandle>(1);
  EXPECT_EQ(LayerCreate(5, DS, 0, 0, FALSE, Engine), E_INVALIDARG);
  EXPECT_EQ(Engine, nullptr);
  ASSERT_EQ(LayerCreate(0, DS, 0, 0, FALSE, Engine), 0);
  ASSERT_NE(Engine, nullptr);
  // Two engines of one index share the driver's engine.
  TSoundEngineHandle Second = nullptr;
  ASSERT_EQ(LayerCreate(0, DS, 0, 0, FALSE, Second), 0);
  EXPECT_EQ((*Engine)->Engine, (*Second)->Engine);
  EXPECT_EQ(LayerConfigure(Engine, nullptr), 0);
  EXPECT_EQ(LayerSetLevel(Engine, GetDesktopWindow(), 2), 0);
  DSCAPS Caps{};
  Caps.dwSize = sizeof(Caps);
  EXPECT_EQ(LayerGetCaps(Engine, &Caps), 0);

  // 22050 frames of 4 bytes make 88200 bytes a second, so the 8820-byte buffer below holds 100 ms.
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY, 8820,
                    0, &F};
  TSoundBufferHandle* Buffer = nullptr;
  ASSERT_EQ(LayerCreateBuffer(Engine, &Desc, Buffer), 0);
  struct Case {
    // Requests are held to 100..100000: 50 becomes 100 and 200000 becomes 100000. Zero asks for
    // the rate of the buffer's format, here 22050.
    DWORD Set, Want;
  } Cases[] = {{50, 100}, {200000, 100000}, {0, 22050}, {30000, 30000}};
  for (const auto& C : Cases) {
    ASSERT_EQ(LayerBSetFrequency(Buffer, C.Set), 0) << C.Set;
    DWORD Got = 0;
    ASSERT_EQ(LayerBGetFrequency(Buffer, &Got), 0);
    EXPECT_EQ(Got, C.Want) << C.Set;
  }
  EXPECT_EQ(LayerBSetDirection(Buffer, 1), E_INVALIDARG);
  void *P1, *P2;
  DWORD L1, L2;
  EXPECT_EQ(LayerBLock(Buffer, 0, 9000, &P1, &L1, &P2, &L2, 0), DSERR_INVALIDPARAM);
  // 8000 + 1000 runs 180 bytes past the end at 8820: the first part has 820 bytes, the second the
  // 180 at the buffer's start.
  ASSERT_EQ(LayerBLock(Buffer, 8000, 1000, &P1, &L1, &P2, &L2, 0), 0);
  EXPECT_EQ(L1, 820u);
  EXPECT_EQ(L2, 180u);
  EXPECT_EQ(LayerBUnlock(Buffer, P1, L1, P2, L2, -1), 0);
  HANDLE Event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY N{0, Event};
  // The notification object comes back through this pointer, and freeing it takes the pointer's
  // address in order to null it. The event is closed only after that, since the buffer may signal
  // it until then.
  void* Notify = nullptr;
  ASSERT_EQ(LayerBSetNotification(Buffer, 1, &N, &Notify), 0);
  ASSERT_NE(Notify, nullptr);
  EXPECT_EQ(LayerBFreeNotification(Buffer, &Notify), 0);
  EXPECT_EQ(Notify, nullptr);
  CloseHandle(Event);
  // The primary buffer is shared, and playing it keeps the device.
  DSBUFFERDESC PrimaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  TSoundBufferHandle *Primary = nullptr, *Primary2 = nullptr;
  ASSERT_EQ(LayerCreateBuffer(Engine, &PrimaryDesc, Primary), 0);
  ASSERT_EQ(LayerCreateBuffer(Second, &PrimaryDesc, Primary2), 0);
  EXPECT_EQ(Primary->Buffer, Primary2->Buffer);
  EXPECT_EQ(LayerBPlay(Primary, 0, 0, DSBPLAY_LOOPING), 0);
  EXPECT_EQ(LayerBReset(Primary), 0);
  EXPECT_EQ(LayerBStop(Primary), 0);
  // Freeing one handle of the shared primary buffer nulls that handle and leaves the other valid,
  // so Primary still needs its own call.
  EXPECT_EQ(LayerFreeBuffer(Primary2), 0);
  EXPECT_EQ(Primary2, nullptr);
  EXPECT_EQ(LayerFreeBuffer(Primary), 0);
  EXPECT_EQ(LayerFreeBuffer(Buffer), 0);
  TSoundBufferHandle* NilBuffer = nullptr;
  EXPECT_EQ(LayerFreeBuffer(NilBuffer), E_INVALIDARG);
  EXPECT_EQ(LayerBPlay(nullptr, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(LayerFree(Second), 0);
  EXPECT_EQ(LayerFree(Engine), 0);
  EXPECT_EQ(Engine, nullptr);
}

TEST_F(DriverLayer, DevicesThatCannotOpenOrAreEmulated) {
  SetSetting("Output", "file");
  // Nothing can be created below /dev/null, as it is not a folder, so the file device has nowhere
  // to write and its engine cannot open.
  SetSetting("OutputFolder", "/dev/null/sound");
  LayerRegisterDrivers();
  TSoundEngineHandle Engine = reinterpret_cast<TSoundEngineHandle>(1);
  EXPECT_EQ(LayerCreate(0, LayerGetDriver(0), 0, 0, FALSE, Engine), DSERR_ALLOCATED);
  EXPECT_EQ(Engine, nullptr);
  // A device marked emulated in its settings is not listed.
  MarkDevicesEmulated({"File device"});
  LayerRegisterDrivers();
  EXPECT_EQ(LayerGetDeviceCount(LayerGetDriver(0)), 0);
  // Without DirectSound the table is still at index 0, with no device.
  MMDSoundFree();
  // The library name is a global, so it is kept and put back, and the library loaded again, for
  // the tests that run after this one.
  const char* Name = DSoundLibraryName;
  DSoundLibraryName = "nodsound.dll";
  LayerRegisterDrivers();
  EXPECT_EQ(LayerGetDriverCount(), 5);
  EXPECT_EQ(LayerGetDriver(0), &DSDriverTable);
  EXPECT_EQ(LayerGetDeviceCount(LayerGetDriver(0)), 0);
  DSoundLibraryName = Name;
  EXPECT_TRUE(MMDSoundLoad());
}

TEST(DSDriverNames, DescriptionsAreCleaned) {
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"SB Live! Wave Out [E000] (WDM)", "SB Live!)"},  // up to the next ")", not past it
      {"Card [E800] (Emu10k1 [E800])", "Card)"},        // through the "]" of "])"
      {"Delta 44 Wave-Out (1+2)", "Delta 44)"},        {"USB Audio (WDM)", "USB Audio"},
      {"Realtek DirectSound Driver", "Realtek"},       {"Plain", "Plain"},
  };
  for (const auto& C : Cases) EXPECT_EQ(DSDriverCleanName(C.In), C.Out) << C.In;
}

TEST(DirectSoundErrors, EveryCodeHasItsText) {
  // The last row is a code without a text of its own: it gets the fallback text, while the
  // exception still carries the code.
  struct Case {
    uint32_t Code;
    const char* Text;
  } Cases[] = {
      {0x80004001, "Unsupported"},
      {0x80004005, "Undetermined error"},
      {0x80040110, "Object does not support aggregation"},
      {0x8007000E, "Out of memory"},
      {0x80070057, "Invalid parameter"},
      {0x8878000A, "Another caller already allocated resources"},
      {0x8878001E, "Requested control unavailable"},
      {0x88780032, "Invalid call for current object's state"},
      {0x88780046, "Priority not enough for success"},
      {0x88780064, "Bad format"},
      {0x88780078, "No driver"},
      {0x88780082, "Object already initialized"},
      {0x88780096, "Buffer lost"},
      {0x887800A0, "Other app has a higher priority level"},
      {0x887800AA, "Initialize has not been called"},
      {0x88780001, "Unknown error code"},
  };
  EXPECT_NO_THROW(DSCheck(0));
  for (const auto& C : Cases) {
    try {
      // The codes are held unsigned because they have the top bit set; the cast makes them the
      // negative values an HRESULT carries, and the check below casts back.
      DSCheck(HRESULT(C.Code));
      ADD_FAILURE() << C.Text;
    } catch (const EDirectSoundError& E) {
      EXPECT_EQ(E.Message(), C.Text);
      EXPECT_EQ(uint32_t(E.ErrorCode()), C.Code);
    }
  }
}

class TimerService : public VirtualTimeTest {};

// Owner is the last argument given to MMTimerAddClient, here a counter. It is atomic so that the
// test may read it whichever thread makes the calls.
void Count(TMMTimerClient*, void* Owner) { ++*static_cast<std::atomic<int>*>(Owner); }

TEST_F(TimerService, IntervalsPausesAndTheTimersLife) {
  std::atomic<int> Every25{0}, Ten{0}, Forty{0}, Hundred{0}, Paused{0};
  TMMTimerClient* A = MMTimerAddClient(10, 0, &Count, &Ten);
  TMMTimerClient* B = MMTimerAddClient(40, 0, &Count, &Forty);
  TMMTimerClient* C = MMTimerAddClient(100, 0, &Count, &Hundred);
  TMMTimerClient* D = MMTimerAddClient(25, 1, &Count, &Paused);
  ASSERT_TRUE(A && B && C && D);
  EXPECT_TRUE(MMTimerRunning());
  // Stretches end between ticks (ticks fall on multiples of 25 ms from the first add).
  FClock.Advance(1010);
  // 1010 ms hold 40 ticks of 25 ms. An interval of 10 cannot beat the tick and gets 40 calls, 40
  // is rounded up to two ticks and gets 20, and 100 takes four ticks and gets 10.
  EXPECT_EQ(Ten.load(), 40);
  EXPECT_EQ(Forty.load(), 20);
  EXPECT_EQ(Hundred.load(), 10);
  EXPECT_EQ(Paused.load(), 0);
  MMTimerEnable(D);
  // Disables are counted: after two of them one enable leaves A stopped, so its count stays at 40
  // over the next 500 ms while D gains 20.
  MMTimerDisable(A);
  MMTimerDisable(A);
  MMTimerEnable(A);
  FClock.Advance(500);
  EXPECT_EQ(Paused.load(), 20);
  EXPECT_EQ(Ten.load(), 40);
  // The second enable balances the second disable, and the 10 ticks of the next 250 ms bring A
  // from 40 to 50.
  MMTimerEnable(A);
  FClock.Advance(250);
  EXPECT_EQ(Ten.load(), 50);
  // The timer lives as long as it has clients: removing the last one stops it, and the next add
  // starts it again.
  for (auto* X : {A, B, C, D}) MMTimerRemoveClient(X);
  EXPECT_FALSE(MMTimerRunning());
  EXPECT_EQ(MMTimerClientCount(), 0);
  TMMTimerClient* E = MMTimerAddClient(25, 0, &Count, &Every25);
  EXPECT_TRUE(MMTimerRunning());
  FClock.Advance(110);
  EXPECT_EQ(Every25.load(), 4);
  MMTimerRemoveClient(E);
  // Nil and unknown clients change nothing.
  MMTimerEnable(nullptr);
  MMTimerRemoveClient(nullptr);
}

// Eight threads add and remove 1600 clients in total, half of them added paused, so the timer can
// start and stop many times while another thread is adding. Calls is not checked, as the number of
// ticks depends on real timing.
TEST(TimerServiceThreads, AddsAndRemovesFromEightThreads) {
  std::atomic<int> Calls{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 8; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < 200; ++I) {
        TMMTimerClient* C = MMTimerAddClient(25, I % 2, &Count, &Calls);
        MMTimerDisable(C);
        MMTimerEnable(C);
        MMTimerRemoveClient(C);
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(MMTimerClientCount(), 0);
  EXPECT_FALSE(MMTimerRunning());
}

class LoadMeter : public VirtualTimeTest {};

TEST_F(LoadMeter, AThreadBusyHalfTheTimeShowsFifty) {
  CallbackLoad();
  EXPECT_FALSE(CallbackBound);  // no "callback" library: no hook calls are made
  CPULoadStart();               // no meter installed: nothing
  EXPECT_EQ(CPULoadShown(), 0);
  CPULoadStop();
  CPULoadInstallMeter(true);
  CPULoadStart();
  // Each round lasts 100 ms and is busy for 30 + 20 = 50 of them. Were the inner leave to end the
  // section, the meter would show 30.
  for (int I = 0; I < 100; ++I) {
    CPULoadEnter();
    CPULoadEnter();  // nested: one section
    Sleep(30);
    CPULoadLeave();
    Sleep(20);
    CPULoadLeave();
    Sleep(50);
  }
  EXPECT_EQ(CPULoadShown(), 50);
  CPULoadStop();
  CPULoadInstallMeter(false);
}

}  // namespace
