// The ASIO and EASI bridges through their exports: names in short rooms, the answers
// without a driver, the sample conversion of every type, and the EASI host object with its
// slot mapping, checked on a driver that records its calls.
#include <cstring>

#include "BlockDrvTestSupport.h"

using namespace blockdrvtest;

namespace {

// Looks an export up by name and casts it to the caller's signature; nothing checks that signature
// against the bridge, so T must match the export exactly. A missing export is recorded as a
// failure under its name and null is returned, since a function with a result cannot use ASSERT.
// Calling that null would then end the test program.
template <class T>
T Proc(HMODULE Module, const char* Name) {
  auto P = reinterpret_cast<T>(GetProcAddress(Module, Name));
  EXPECT_NE(P, nullptr) << Name;
  return P;
}

// Each test loads the bridge it needs into FBridge after installing its own drivers. SetUp narrows
// the machine to the test drivers once the base fixture is ready, and TearDown unloads the bridge
// before the base fixture is taken down.
class Bridges : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    OnlyTestDrivers();
  }
  void TearDown() override {
    // Null when a test ended before its LoadLibrary or when the load failed, and then there is
    // nothing to unload.
    if (FBridge) FreeLibrary(FBridge);
    TBlockDrvTest::TearDown();
  }
  HMODULE FBridge = nullptr;
};

TEST_F(Bridges, PirrowNamesAndAnswersWithoutADriver) {
  Install("software\\asio", "A", TestAsioClass(0), "Twenty Character Nam");
  // The server path names a library that is not there, so B takes no index and C moves up to index
  // 1.
  Install("software\\asio", "B No Server", TestAsioClass(1), "x", ProgramFolder() + "/libnothere.so");
  Install("software\\asio", "C", TestAsioClass(2), "Second");
  // A class id that does not parse (its server found under that text): listed, id zero.
  WriteString(HKEY_LOCAL_MACHINE, "software\\asio\\E Bad Id", "clsid", "not-a-class-id");
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\not-a-class-id\\InprocServer32", "", ProgramFolder() + "/libmmtestdrivers.so");
  // A class without its server key, and a key name beyond 127 bytes: not listed.
  WriteString(HKEY_LOCAL_MACHINE, "software\\asio\\F No Server Key", "clsid", GuidToString(TestAsioClass(5)));
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(TestAsioClass(5)), "", "a class without its server");
  // 128 characters is one more than the longest key name that is listed.
  Install("software\\asio", std::string(128, 'G'), TestAsioClass(6), "Long Key");
  // A description beyond 127 bytes: cut to them.
  Install("software\\asio", "H", TestAsioClass(7), std::string(200, 'h'));
  // The registry entries are all written before the bridge is loaded, so the list is the same
  // whether the bridge reads it on loading or on the first call.
  FBridge = LoadLibrary("Pirrow.drv");
  ASSERT_NE(FBridge, nullptr);
  auto GetNumDevs = Proc<int32_t (*)()>(FBridge, "ASIOGetNumDevs");
  auto GetDriverName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetDriverName");
  auto GetKeyName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetKeyName");
  auto GetDriverPath = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetDriverPath");
  auto Create = Proc<int32_t (*)(void**)>(FBridge, "ASIOCreate");
  auto Free = Proc<int32_t (*)(void**)>(FBridge, "ASIOFree");
  auto Load = Proc<int32_t (*)(void*, int32_t)>(FBridge, "ASIOLoad");
  auto Init = Proc<int32_t (*)(void*, TASIODriverInfo*)>(FBridge, "ASIOInit");
  auto GetChannels = Proc<int32_t (*)(void*, int32_t*, int32_t*)>(FBridge, "ASIOGetChannels");
  auto GetBufferSize = Proc<int32_t (*)(void*, int32_t*, int32_t*, int32_t*, int32_t*)>(FBridge, "ASIOGetBufferSize");
  auto GetChannelInfo = Proc<int32_t (*)(void*, TASIOChannelInfo*)>(FBridge, "ASIOGetChannelInfo");
  auto CreateBuffers =
      Proc<int32_t (*)(void*, TASIOBufferInfo*, int32_t, int32_t, TASIOCallbacks*)>(FBridge, "ASIOCreateBuffers");
  auto Start = Proc<int32_t (*)(void*)>(FBridge, "ASIOStart");

  // Entries without a server take no index: A, C, E, H, then JACK and Sound.
  ASSERT_EQ(GetNumDevs(), 6);
  // Starts with nonzero fields, so comparing equal to GUID_NULL shows that the call wrote the zero
  // id.
  CLSID Id{1, 1, 1, {1}};
  auto GetCLSID = Proc<int32_t (*)(int32_t, CLSID*)>(FBridge, "ASIOGetDriverCLSID");
  ASSERT_EQ(GetCLSID(2, &Id), 0);
  EXPECT_TRUE(Id == GUID_NULL);
  // With 256 bytes of room, the cut to 127 characters can only come from the listing's own limit
  // and not from this buffer.
  char Long[256];
  ASSERT_EQ(GetDriverName(3, Long, sizeof(Long)), 0);
  EXPECT_EQ(std::string(Long), std::string(127, 'h'));
  char Text[64];
  // Ten bytes hold nine characters and the terminator: the six of "Twenty" and three dots. The
  // whole name has 20 characters, so room for 21 below is the smallest that returns it uncut.
  ASSERT_EQ(GetDriverName(0, Text, 10), 0);
  EXPECT_STREQ(Text, "Twenty...");
  ASSERT_EQ(GetDriverName(0, Text, 21), 0);
  EXPECT_STREQ(Text, "Twenty Character Nam");
  // Three bytes are refused outright instead of giving a shortened name. Index 6 on the next line
  // is the first one past the six entries.
  EXPECT_EQ(GetDriverName(0, Text, 3), -1000);
  EXPECT_EQ(GetDriverName(6, Text, 64), -1000);
  ASSERT_EQ(GetKeyName(1, Text, 2), 0);  // "C" needs 2 bytes
  EXPECT_STREQ(Text, "C");
  EXPECT_EQ(GetKeyName(1, Text, 1), -1000);
  // Unlike a driver name, a path is not shortened: too little room gives the error and an empty
  // string.
  EXPECT_EQ(GetDriverPath(0, Text, 8), -1000);
  EXPECT_STREQ(Text, "");
  // The whole path has to fit into the 64 bytes of Text, so this check also depends on how long
  // the program folder's path is.
  ASSERT_EQ(GetDriverPath(0, Text, sizeof(Text)), 0);
  EXPECT_STREQ(Text, (ProgramFolder() + "/libmmtestdrivers.so").c_str());

  void* H = nullptr;
  ASSERT_EQ(Create(&H), 0);
  ASSERT_NE(H, nullptr);
  // The sevens are there to be overwritten: without a driver the calls must fail and also set
  // their outputs to 0. The second check reuses the variables, where C and D still hold 7.
  int32_t A = 7, B = 7, C = 7, D = 7;
  EXPECT_EQ(GetChannels(H, &A, &B), -1000);
  EXPECT_EQ(A + B, 0);
  EXPECT_EQ(GetBufferSize(H, &A, &B, &C, &D), -1000);
  EXPECT_EQ(A + B + C + D, 0);
  // Group and type start at 5, so the -1 and 0 expected below must have been written by the
  // failing call.
  TASIOChannelInfo Info{0, 0, 0, 5, 5, ""};
  EXPECT_EQ(GetChannelInfo(H, &Info), -1000);
  EXPECT_EQ(Info.ChannelGroup, -1);
  EXPECT_EQ(Info.SampleType, 0);
  EXPECT_STREQ(Info.Name, "None");
  int Dummy;
  // Both entries start with non-null buffer pointers, so the nulls found afterwards prove that a
  // failed creation clears them and leaves no stale address for a caller to write to.
  TASIOBufferInfo Infos[2] = {{0, 0, {&Dummy, &Dummy}}, {0, 1, {&Dummy, &Dummy}}};
  EXPECT_EQ(CreateBuffers(H, Infos, 2, 64, nullptr), -1000);
  EXPECT_EQ(Infos[1].Buffers[0], nullptr);
  EXPECT_EQ(Infos[1].Buffers[1], nullptr);
  EXPECT_EQ(Start(H), -1000);
  // Version 9 and the name "x" are placeholders that the failing Init has to replace with 0 and
  // "No ASIO Driver".
  TASIODriverInfo DI{2, 9, "x", "", nullptr};
  EXPECT_EQ(Init(H, &DI), -1000);
  EXPECT_STREQ(DI.Name, "No ASIO Driver");
  EXPECT_EQ(DI.DriverVersion, 0);

  // Loaded: the driver's answers; a second load of another index changes nothing.
  EXPECT_EQ(Load(H, 9), -1000);
  EXPECT_EQ(Load(H, 2), -1000);  // the class of id zero cannot be made
  ASSERT_EQ(Load(H, 0), 0);
  // Asio() counts by test class and Load by list index. They agree for A, but list index 1 is C,
  // whose class is number 2, hence Asio(2) below.
  EXPECT_EQ(Asio(0)->Objects, 1);
  // The handle already has a driver, so this returns 0 without looking at the index, and no object
  // of C's class is made.
  ASSERT_EQ(Load(H, 1), 0);
  EXPECT_EQ(Asio(2)->Objects, 0);
  ASSERT_EQ(Init(H, &DI), 0);
  EXPECT_STREQ(DI.Name, "Test Card");
  EXPECT_STREQ(DI.ErrorMessage, "No ASIO Driver Error");
  EXPECT_EQ(DI.DriverVersion, 7);
  // Makes the driver refuse its next Init, so the driver's own message must take the place of the
  // bridge's "No ASIO Driver Error".
  Asio(0)->InitOk = 0;
  EXPECT_EQ(Init(H, &DI), -1000);
  EXPECT_STREQ(DI.ErrorMessage, "the test card is unplugged");
  // Free takes the handle's address because it also sets the handle to null. The object count
  // falling to 0 shows that the driver was released with it.
  ASSERT_EQ(Free(&H), 0);
  EXPECT_EQ(H, nullptr);
  EXPECT_EQ(Asio(0)->Objects, 0);
}

TEST_F(Bridges, PirrowConvertsEveryType) {
  FBridge = LoadLibrary("Pirrow.drv");
  auto Convert = Proc<void (*)(int32_t, void*, void*, const int16_t*, int32_t)>(FBridge, "ASIOConvert");
  // Samples are interleaved, so the left side gets -2 and 32767 and the right side 0x1234 and
  // -32768. 0x1234 makes the byte order visible: type 0 stores it as 12 34 and type 16 as 34 12.
  const int16_t Source[4] = {-2, 0x1234, 32767, -32768};  // two frames
  struct Case {
    int32_t Type;
    // The length of this list is also the number of bytes the conversion may write for a side,
    // which the check for overrun uses.
    std::vector<uint8_t> Left;  // both frames
    std::vector<uint8_t> Right;
  } Cases[] = {
      {0, {0xFF, 0xFE, 0x7F, 0xFF}, {0x12, 0x34, 0x80, 0x00}},
      {1, {0xFF, 0xFE, 0, 0x7F, 0xFF, 0}, {0x12, 0x34, 0, 0x80, 0x00, 0}},
      {2, {0xFF, 0xFE, 0, 0, 0x7F, 0xFF, 0, 0}, {0x12, 0x34, 0, 0, 0x80, 0, 0, 0}},
      {8, {0, 0, 0xFF, 0xFE, 0, 0, 0x7F, 0xFF}, {0, 0, 0x12, 0x34, 0, 0, 0x80, 0}},
      {11, {0, 0xFF, 0xFE, 0, 0, 0x7F, 0xFF, 0}, {0, 0x12, 0x34, 0, 0, 0x80, 0, 0}},
      {16, {0xFE, 0xFF, 0xFF, 0x7F}, {0x34, 0x12, 0x00, 0x80}},
      {17, {0, 0xFE, 0xFF, 0, 0xFF, 0x7F}, {0, 0x34, 0x12, 0, 0, 0x80}},
      {18, {0, 0, 0xFE, 0xFF, 0, 0, 0xFF, 0x7F}, {0, 0, 0x34, 0x12, 0, 0, 0, 0x80}},
      {24, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, {0x34, 0x12, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      {25, {0xF8, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0x01, 0}, {0xD0, 0x48, 0, 0, 0, 0, 0xFE, 0xFF}},
      {26, {0xE0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0x07, 0}, {0x40, 0x23, 0x01, 0, 0, 0, 0xF8, 0xFF}},
      {27, {0, 0xFE, 0xFF, 0xFF, 0, 0xFF, 0x7F, 0}, {0, 0x34, 0x12, 0, 0, 0, 0x80, 0xFF}},
      {19, {}, {}},  // float: nothing written
  };
  for (const auto& C : Cases) {
    uint8_t L[16], R[16];
    // Neither side expects the byte 0xAA anywhere, so a byte left unwritten shows up as a
    // difference. The longest case takes 8 of the 16 bytes, which leaves room to notice a write
    // past the end.
    std::memset(L, 0xAA, sizeof(L));
    std::memset(R, 0xAA, sizeof(R));
    Convert(C.Type, L, R, Source, 2);
    EXPECT_EQ(std::vector<uint8_t>(L, L + C.Left.size()), C.Left) << "type " << C.Type;
    EXPECT_EQ(std::vector<uint8_t>(R, R + C.Right.size()), C.Right) << "type " << C.Type;
    // For type 19 the expected size is 0, so this looks at the very first byte and proves that
    // nothing was written to the left side.
    EXPECT_EQ(L[C.Left.size()], 0xAA) << "type " << C.Type << " wrote past its samples";
  }
}

TEST_F(Bridges, YssamorHostObjectAndSlotMapping) {
  Install("software\\easi", "A", TestEasiClass(0), "Recording Card");
  Install("software\\easi", "B", TestEasiClass(1), "Interface Missing");
  // Has to be set before the handle tries to load B, because it makes that driver's object lack
  // the interface the bridge asks for.
  Easi(1)->NoDriverInterface = true;
  FBridge = LoadLibrary("Yssamor.drv");
  ASSERT_NE(FBridge, nullptr);
  using TH = void*;
  auto Create = Proc<int32_t (*)(TH*)>(FBridge, "EASICreate");
  auto Free = Proc<int32_t (*)(TH*)>(FBridge, "EASIFree");
  auto Load = Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASILoad");
  auto Init = Proc<int32_t (*)(TH, int32_t (*)(int32_t))>(FBridge, "EASIInit");
  auto GetVersion = Proc<int32_t (*)(TH)>(FBridge, "EASIGetVersion");
  auto NotifyDone = Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASINotifyDone");
  auto GetChannelName = Proc<int32_t (*)(TH, int32_t, int32_t, char*)>(FBridge, "EASIGetChannelName");
  auto GetPlayPosition = Proc<int32_t (*)(TH, uint32_t*)>(FBridge, "EASIGetPlayPosition");
  auto GetStdXfer = Proc<TEASIXfer* (*)(TH, int32_t)>(FBridge, "EASIGetStdXfer");
  auto GetNumDevs = Proc<int32_t (*)()>(FBridge, "EASIGetNumDevs");
  auto GetDriverName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "EASIGetDriverName");

  // The two cards installed above and two further entries. The valid indices are therefore 0 to 3,
  // and 4 is the first to be refused.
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
  // The object made for the failed attempt must have been released again, or it would still be
  // counted here.
  EXPECT_EQ(Easi(1)->Objects, 0);

  ASSERT_EQ(Load(H, 0), 0);
  // The same index failed with 6 while the handle was empty. Now it gives 0, because a loaded
  // handle does not try another driver.
  ASSERT_EQ(Load(H, 1), 0);  // loaded: the handle keeps its driver
  EXPECT_EQ(GetVersion(H), 1);
  TTestEasiConfig& C = *Easi(0);
  // Most slots hand this value back, so a result shows whether it passed through whole. Both bytes
  // differ, so the exports that pass on only the low byte are recognised by 0x34.
  C.Answer = 0x1234;
  // Each export reaches the driver slot of the mapping, arguments unchanged.
  struct Case {
    const char* Export;
    // Captures by reference and runs only in the loop below, so H and C must still be alive and
    // unchanged there.
    std::function<intptr_t()> Call;
    int32_t Slot;
    // The arguments the slot must have received, in order. Positions that an export does not use
    // are expected as 0.
    intptr_t A, B, Cc, D;
    // Pointers are cast to the same integer type, so one comparison serves numbers and transfer
    // addresses alike.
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
      {"EASIGetNumChannels", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetNumChannels")(H, 0); }, 14,
       0, 0, 0, 0, 2},
      {"EASIGetNumTracks", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetNumTracks")(H); }, 16, 0, 0, 0, 0,
       0x1234},
      {"EASIGetNumSampleRates", [&] { return Proc<int32_t (*)(TH)>(FBridge, "EASIGetNumSampleRates")(H); }, 17, 0, 0,
       0, 0, 1},
      {"EASIGetSampleRate", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetSampleRate")(H, 0); }, 18, 0,
       0, 0, 0, 44100},
      {"EASIIsConst", [&] { return Proc<int32_t (*)(TH, int32_t, int32_t)>(FBridge, "EASIIsConst")(H, 0, 8); }, 19, 0,
       8, 0, 0, 1},
      {"EASIGetStdXfer", [&] { return intptr_t(GetStdXfer(H, 0)); }, 20, 0, 0, 0, 0, intptr_t(&C.Std)},
      {"EASIIsSynchronous", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIIsSynchronous")(H, 1); }, 22, 1,
       0, 0, 0, 0x34},
      {"EASINotifyDone", [&] { return NotifyDone(H, 1, 0); }, 23, 1, 0, 0, 0, 0},
      {"EASIGetXfer",
       [&] { return intptr_t(Proc<TEASIXfer* (*)(TH, int32_t, int32_t, int32_t)>(FBridge, "EASIGetXfer")(H, 1, 0, 1)); },
       24, 1, 0, 1, 0, intptr_t(&C.Xfers[1][1])},
      {"EASIGetXferLength", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASIGetXferLength")(H, 9); }, 25, 9,
       0, 0, 0, 0x1234},
      {"EASISetSampleRate", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASISetSampleRate")(H, 44100); }, 26,
       44100, 0, 0, 0, 0x1234},
      {"EASISetPitch", [&] { return Proc<int32_t (*)(TH, int32_t)>(FBridge, "EASISetPitch")(H, -3); }, 28, -3, 0, 0, 0,
       0x1234},
      {"EASISetRouting",
       [&] { return Proc<int32_t (*)(TH, int32_t, int32_t, int32_t, int32_t)>(FBridge, "EASISetRouting")(H, 1, 2, 3, 4); },
       30, 1, 2, 3, 4, 0x1234},
      {"EASISetGain",
       [&] { return Proc<int32_t (*)(TH, int32_t, int32_t, int32_t, int32_t)>(FBridge, "EASISetGain")(H, 5, 6, 7, 8); },
       31, 5, 6, 7, 8, 0x1234},
      {"EASISetupDialog", [&] { return Proc<int32_t (*)(TH, intptr_t)>(FBridge, "EASISetupDialog")(H, 0); }, 32, 0, 0,
       0, 0, 0x34},
      {"EASIGetPlayPosition",
       [&] {
         // The position comes back through the pointer and the return value is only a status. The
         // two are folded into one result: the position on success, -1 on an error.
         uint32_t P = 0;
         C.PlayPosition = 4321;
         const int32_t R = GetPlayPosition(H, &P);
         return R == 0 ? intptr_t(P) : -1;
       },
       9, 0, 0, 0, 0, 4321},
  };
  for (const auto& K : Cases) {
    // Starting the record again for each export makes Calls[0] the first call that this export
    // caused.
    C.CallCount = 0;
    EXPECT_EQ(K.Call(), K.Result) << K.Export;
    // Stops the test before Calls[0] is read when nothing was recorded. More than one call is
    // allowed, and only the first is compared.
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
  // The callback is passed as a plain function pointer, so its lambda cannot capture and needs
  // static storage to report through. It starts at -1 so that the 1 sent below is recognisable.
  static std::atomic<int32_t> Notified{-1};
  ASSERT_EQ(Init(H, [](int32_t X) {
              Notified = X;
              return 5;
            }),
            0);
  ASSERT_NE(C.Host, nullptr);
  // Calls the host the way a driver would. The 5 is the callback's own return value, so it must
  // travel back through the host unchanged.
  EXPECT_EQ(C.Host->Notify(1), 5);
  EXPECT_EQ(Notified.load(), 1);
  // The host answers for itself and for the driver.
  void* Object = nullptr;
  ASSERT_EQ(C.Host->QueryInterface(IID_IEASIHost, &Object), S_OK);
  EXPECT_EQ(Object, static_cast<void*>(C.Host));
  // Gives back the reference that the successful query added. The driver interface below needs the
  // same, or its object would outlive Free and the final count would not be 0.
  C.Host->Release();
  ASSERT_EQ(C.Host->QueryInterface(IID_IEASIDriver, &Object), S_OK);
  static_cast<IUnknown*>(Object)->Release();
  EXPECT_EQ(C.Host->QueryInterface(IID_IClassFactory, &Object), E_NOINTERFACE);
  // Object still held the driver's pointer from the query before, so null here means that a failed
  // query clears its output.
  EXPECT_EQ(Object, nullptr);
  EXPECT_EQ(C.Host->GetVersion(), 1);
  EXPECT_EQ(C.Host->Reserved4(), 0);
  EXPECT_EQ(C.Host->ObjectCount(), 1);

  // A channel name longer than the room: 31 bytes at most, never half a character.
  static const char Long[] = "Thirty bytes of a name, it is.\xC3\xA4 and more";
  // The part up to "it is." is 30 bytes long and the next character takes bytes 31 and 32. Cutting
  // at 31 would split that character, so the name has to end after 30.
  C.ChannelNames[0] = Long;
  // Filling the buffer first means the string can only end where the bridge wrote a terminator.
  std::memset(Text, 'x', sizeof(Text));
  ASSERT_EQ(GetChannelName(H, 0, 0, Text), 0);
  EXPECT_STREQ(Text, "Thirty bytes of a name, it is.");
  EXPECT_EQ(GetChannelName(H, 0, 5, Text), 6);  // no such channel

  ASSERT_EQ(Free(&H), 0);
  EXPECT_EQ(C.Objects, 0);

  // Without a callback, the host's notice completes the transfer itself: slot 23 twice.
  ASSERT_EQ(Create(&H), 0);
  ASSERT_EQ(Load(H, 0), 0);
  ASSERT_EQ(Init(H, nullptr), 0);
  // Cleared after Init, so the two calls counted below come from Notify alone.
  C.CallCount = 0;
  EXPECT_EQ(C.Host->Notify(1), 0);
  ASSERT_EQ(C.CallCount, 2);
  EXPECT_EQ(C.Calls[0].Slot, 23);
  // B is the second argument of the slot. The one notice must make the call first with 0 and then
  // with 1, in this order.
  EXPECT_EQ(C.Calls[0].B, 0);
  EXPECT_EQ(C.Calls[1].Slot, 23);
  EXPECT_EQ(C.Calls[1].B, 1);
  ASSERT_EQ(Free(&H), 0);
}

}  // namespace
