// The EASI bridge through its exports: the host object with its slot mapping, checked on
// a driver that records its calls.
#include <cstring>

#include "bridges/BridgeTestSupport.h"

using namespace bridgetest;

namespace {

// Runs one host handle through its states: empty, refused by a class without the driver interface,
// loaded, initialised with a callback, freed, then made again without a callback. The recording
// driver's configuration, reached through Easi(n), sets the answers and stores each call's slot
// and arguments. A table of calls compares every listed export with that record. Init hands the
// driver a host object, and the test plays the driver's part by calling that host directly. The
// order matters, because later steps rely on the handle still being loaded.
class Yssamor : public TBridgeTest {};

TEST_F(Yssamor, HostObjectAndSlotMapping) {
  Install("software\\easi", "A", TestEasiClass(0), "Recording Card");
  Install("software\\easi", "B", TestEasiClass(1), "Interface Missing");
  // Set before any load, so that the object of entry B can be made but does not offer the
  // interface the bridge asks for.
  Easi(1)->NoDriverInterface = true;
  FBridge = LoadLibrary("Yssamor.drv");
  ASSERT_NE(FBridge, nullptr);
  using TH = void*;
  auto Create = Proc<int32_t (*)(TH*)>(FBridge, "EASICreate");
  auto Free = Proc<int32_t (*)(TH*)>(FBridge, "EASIFree");
  auto Load = Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASILoad");
  auto Init = Proc<int32_t (*)(TH, int32_t(*)(int32_t))>(FBridge, "EASIInit");
  auto GetVersion = Proc<int32_t (*)(TH)>(FBridge, "EASIGetVersion");
  auto NotifyDone = Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASINotifyDone");
  auto GetChannelName = Proc<int32_t (*)(TH, int32_t, int32_t, char*)>(FBridge, "EASIGetChannelName");
  auto GetPlayPosition = Proc<int32_t (*)(TH, uint32_t*)>(FBridge, "EASIGetPlayPosition");
  auto GetStdXfer = Proc<TEASIXfer* (*)(TH, int32_t)>(FBridge, "EASIGetStdXfer");
  auto GetNumDevs = Proc<int32_t (*)()>(FBridge, "EASIGetNumDevs");
  auto GetDriverName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "EASIGetDriverName");

  // Two entries are installed above, yet four are counted, so the list holds two more than the
  // registry gives. Valid indices are 0 to 3, and 4 is the first to be refused.
  ASSERT_EQ(GetNumDevs(), 4);
  char Text[64];
  EXPECT_EQ(GetDriverName(4, Text, 64), 6);
  TH H = nullptr;
  ASSERT_EQ(Create(&H), 0);
  // Without a driver: 6 everywhere, nil transfers.
  EXPECT_EQ(GetVersion(H), 6);
  EXPECT_EQ(NotifyDone(H, 0, 0), 6);
  EXPECT_EQ(GetChannelName(H, 0, 0, Text), 6);
  EXPECT_EQ(GetStdXfer(H, 0), nullptr);
  EXPECT_EQ(Init(H, nullptr), 6);
  // A class without the driver interface leaves the handle empty.
  EXPECT_EQ(Load(H, 1), 6);
  EXPECT_EQ(GetVersion(H), 6);
  // The failed load must not leak: no object of that class may remain once the interface was
  // refused.
  EXPECT_EQ(Easi(1)->Objects, 0);

  ASSERT_EQ(Load(H, 0), 0);
  // The same index answered 6 on the empty handle. Success here means that the load returned early
  // and did not try the class again.
  ASSERT_EQ(Load(H, 1), 0);  // loaded: the handle keeps its driver
  EXPECT_EQ(GetVersion(H), 1);
  TTestEasiConfig& C = *Easi(0);
  // A value wider than one byte shows how each export narrows its result: most rows expect 0x1234
  // whole, while EASIIsSynchronous and EASISetupDialog expect only the low byte, 0x34.
  C.Answer = 0x1234;
  // Each export reaches the driver slot of the mapping, arguments unchanged.
  struct Case {
    const char* Export;
    // Kept as a function so that the call runs inside the loop, after the record was reset, and
    // not while the table is built.
    std::function<intptr_t()> Call;
    int32_t Slot;
    intptr_t A, B, Cc, D;
    // Wide enough for a pointer, since the transfer exports return addresses inside the driver's
    // configuration and these must come back unchanged.
    intptr_t Result;
  } Cases[] = {
      {"EASISetPlayPosition", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASISetPlayPosition")(H, 5); }, 4,
       5, 0, 0, 0, 0x1234},
      {"EASIBeforeStart", [&] { return Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASIBeforeStart")(H, -1, 0); },
       5, -1, 0, 0, 0, 0x1234},
      {"EASIGetReady", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetReady")(H); }, 6, 0, 0, 0, 0, 0x1234},
      {"EASIStart", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIStart")(H); }, 7, 0, 0, 0, 0, 0x1234},
      {"EASIGetStreamPosition",
       [&] { return Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASIGetStreamPosition")(H, 3, 4); }, 8, 3, 4, 0,
       0, 0x1234},
      {"EASIGetInternalError", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetInternalError")(H); }, 10, 0, 0, 0,
       0, 0x1234},
      {"EASIStop", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIStop")(H); }, 11, 0, 0, 0, 0, 0x1234},
      {"EASIAfterStop", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIAfterStop")(H); }, 12, 0, 0, 0, 0, 0x1234},
      {"EASICleanup", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASICleanup")(H); }, 13, 0, 0, 0, 0, 0x1234},
      {"EASIGetNumChannels", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetNumChannels")(H, 0); }, 14, 0,
       0, 0, 0, 2},
      {"EASIGetNumTracks", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetNumTracks")(H); }, 16, 0, 0, 0, 0,
       0x1234},
      {"EASIGetNumSampleRates", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetNumSampleRates")(H); }, 17, 0, 0, 0,
       0, 1},
      {"EASIGetSampleRate", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetSampleRate")(H, 0); }, 18, 0,
       0, 0, 0, 44100},
      {"EASIIsConst", [&] { return Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASIIsConst")(H, 0, 8); }, 19, 0,
       8, 0, 0, 1},
      {"EASIGetStdXfer", [&] { return intptr_t(GetStdXfer(H, 0)); }, 20, 0, 0, 0, 0, intptr_t(&C.Std)},
      {"EASIIsSynchronous", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIIsSynchronous")(H, 1); }, 22, 1,
       0, 0, 0, 0x34},
      {"EASINotifyDone", [&] { return NotifyDone(H, 1, 0); }, 23, 1, 0, 0, 0, 0},
      {"EASIGetXfer",
       [&] {
         return intptr_t(Proc<TEASIXfer* (*)(TH, int32_t, int32_t, int32_t)>(FBridge, "EASIGetXfer")(H, 1, 0, 1));
       },
       24, 1, 0, 1, 0, intptr_t(&C.Xfers[1][1])},
      {"EASIGetXferLength", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetXferLength")(H, 9); }, 25, 9,
       0, 0, 0, 0x1234},
      {"EASISetSampleRate", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASISetSampleRate")(H, 44100); }, 26,
       44100, 0, 0, 0, 0x1234},
      {"EASISetPitch", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASISetPitch")(H, -3); }, 28, -3, 0, 0, 0,
       0x1234},
      {"EASISetRouting",
       [&] {
         // Four different values, so that two swapped arguments would show up in the record.
         return Proc<int32_t (*)(TH, int32_t, int32_t, int32_t, int32_t)>(FBridge, "EASISetRouting")(H, 1, 2, 3, 4);
       },
       30, 1, 2, 3, 4, 0x1234},
      {"EASISetGain",
       [&] { return Proc<int32_t (*)(TH, int32_t, int32_t, int32_t, int32_t)>(FBridge, "EASISetGain")(H, 5, 6, 7, 8); },
       31, 5, 6, 7, 8, 0x1234},
      {"EASISetupDialog", [&] { return Proc<int32_t (*)(TH, intptr_t)>(FBridge, "EASISetupDialog")(H, 0); }, 32, 0, 0,
       0, 0, 0x34},
      {"EASIGetPlayPosition",
       [&] {
         uint32_t P = 0;
         C.PlayPosition = 4321;
         const int32_t R = GetPlayPosition(H, &P);
         // The position comes back through a pointer, so status and value are folded into one
         // result: 4321 on success, and -1, which cannot match, on any error.
         return R == 0 ? intptr_t(P) : -1;
       },
       9, 0, 0, 0, 0, 4321},
  };
  for (const auto& K : Cases) {
    // The reset puts the next recorded call at index 0. Only that first call is compared, and an
    // export may make further ones, hence the check for at least one.
    C.CallCount = 0;
    EXPECT_EQ(K.Call(), K.Result) << K.Export;
    ASSERT_GE(C.CallCount, 1) << K.Export;
    const TTestEasiCall& Got = C.Calls[0];
    EXPECT_EQ(Got.Slot, K.Slot) << K.Export;
    EXPECT_EQ(Got.A, K.A) << K.Export;
    EXPECT_EQ(Got.B, K.B) << K.Export;
    EXPECT_EQ(Got.C, K.Cc) << K.Export;
    EXPECT_EQ(Got.D, K.D) << K.Export;
  }
  // Init keeps the callback in the host object: the driver's notices reach it.
  C.Answer = 0;
  // Static because the callback is a plain function pointer, so the lambda cannot capture
  // anything. The start value -1 differs from the 1 that is sent, and the 5 has to travel back
  // through Notify as its result.
  static std::atomic<int32_t> Notified{-1};
  ASSERT_EQ(Init(H,
                 [](int32_t X) {
                   Notified = X;
                   return 5;
                 }),
            0);
  ASSERT_NE(C.Host, nullptr);
  EXPECT_EQ(C.Host->Notify(1), 5);
  EXPECT_EQ(Notified.load(), 1);
  // The host answers for itself and for the driver.
  void* Object = nullptr;
  ASSERT_EQ(C.Host->QueryInterface(IID_IEASIHost, &Object), S_OK);
  EXPECT_EQ(Object, static_cast<void*>(C.Host));
  // A successful QueryInterface adds a reference that the caller must give back. The same holds
  // for the driver interface below; a reference kept there would keep the driver alive after Free.
  C.Host->Release();
  ASSERT_EQ(C.Host->QueryInterface(IID_IEASIDriver, &Object), S_OK);
  static_cast<IUnknown*>(Object)->Release();
  EXPECT_EQ(C.Host->QueryInterface(IID_IClassFactory, &Object), E_NOINTERFACE);
  // Object still held the driver's pointer from the query above, so null here proves that a
  // refused query clears it.
  EXPECT_EQ(Object, nullptr);
  EXPECT_EQ(C.Host->GetVersion(), 1);
  EXPECT_EQ(C.Host->Reserved4(), 0);
  EXPECT_EQ(C.Host->ObjectCount(), 1);

  // A channel name longer than the room: 31 bytes at most, never half a character.
  static const char Long[] = "Thirty bytes of a name, it is.\xC3\xA4 and more";
  C.ChannelNames[0] = Long;
  // The filler leaves no zero byte in the room, so the comparison succeeds only if the export
  // writes the terminator itself.
  std::memset(Text, 'x', sizeof(Text));
  ASSERT_EQ(GetChannelName(H, 0, 0, Text), 0);
  EXPECT_STREQ(Text, "Thirty bytes of a name, it is.");
  EXPECT_EQ(GetChannelName(H, 0, 5, Text), 6);  // no such channel

  ASSERT_EQ(Free(&H), 0);
  // The host held the driver, and freeing the handle released it even though a callback was set
  // and the host had been queried.
  EXPECT_EQ(C.Objects, 0);

  // Without a callback, the host's notice completes the transfer itself: slot 23 twice.
  ASSERT_EQ(Create(&H), 0);
  ASSERT_EQ(Load(H, 0), 0);
  ASSERT_EQ(Init(H, nullptr), 0);
  // Cleared after Init, so that the two calls counted below come from the notice alone.
  C.CallCount = 0;
  EXPECT_EQ(C.Host->Notify(1), 0);
  ASSERT_EQ(C.CallCount, 2);
  EXPECT_EQ(C.Calls[0].Slot, 23);
  // The last argument tells the two completions apart, and their order is fixed: first 0, then 1.
  // In the table above the same slot was reached through EASINotifyDone; here the host calls it on
  // its own.
  EXPECT_EQ(C.Calls[0].B, 0);
  EXPECT_EQ(C.Calls[1].Slot, 23);
  EXPECT_EQ(C.Calls[1].B, 1);
  ASSERT_EQ(Free(&H), 0);
}

}  // namespace
