// Hardware discovery on simulated GSIF cards: names, block sizes, rates and channels of the
// opening, instance keys, repeated arrivals, the probe, the drivers folder's file rule, cards
// that answer badly, and a card removed while its engine plays.
#include "KernelTestSupport.h"
#include "win/SysInfo.h"

using namespace kerneltest;

namespace {

// Each test describes its cards with ConfigureCard before OpenDevice, because discovery reads them
// from there on, and then compares what the driver answers. Tests that loop over cases end each
// round with CloseDevice and NtkShutdown, so that the next card is discovered afresh.
class HwDrivers : public TKernelTest {
 protected:
  // The format the engine of device 0 runs at (its primary buffer's).
  WAVEFORMATEX EngineFormat(uint32_t Engine) {
    const uint32_t P = CreatePrimary(Engine);
    WAVEFORMATEX F{};
    // The request carries the address and size of F, and the driver fills F through that pointer;
    // this is why the call itself has no output buffer.
    const TKernelFormatIn In{P, &F, sizeof(F)};
    EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &In, sizeof(In), nullptr, 0), 0);
    return F;
  }
  // Index counts entries of the information list, not devices: a card with several channel pairs
  // is several devices but one entry.
  KernelHwDriverInfo Info(uint32_t Index) {
    KernelHwDriverInfo I{};
    EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_INFO, &Index, 4, &I, sizeof(I)), 0);
    return I;
  }
};

TEST_F(HwDrivers, DisplayNamesAreCut) {
  // The text from GSIF or its bracket on is cut and the channel pair added. Where only the marker
  // goes, the space before it stays, giving two spaces before "(1+2)"; the " - GSIF" form loses
  // its space as well.
  struct Case {
    const char* Name;
    const char* Device;
  } Cases[] = {{"X (supports v1.7 GSIF with more)", "X  (1+2)"},
               {"X - GSIF", "X (1+2)"},
               {"X GSIF", "X  (1+2)"},
               {"X", "X (1+2)"}};
  for (const auto& C : Cases) {
    TCard Card;
    Card.Name = C.Name;
    ConfigureCard(0, Card);
    ASSERT_NE(OpenDevice(), nullptr);
    EXPECT_EQ(DeviceName(0), C.Device) << C.Name;
    CloseDevice();
    NtkShutdown();
  }
}

TEST_F(HwDrivers, BlockSizes) {
  // Probed is in bytes at four bytes a frame: 96 frames are 384 and 256 are 1024, while a card
  // that reports no block counts as 512. Block is the size then used: 384 is raised to 512, and
  // 1024 is kept unless UseISR is 0, which brings it down to 512. A UseISR of -1 means that the
  // value is not written.
  struct Case {
    const char* Name;
    DWORD BlockFrames;
    int64_t UseISR;
    uint32_t Probed, Block;
  } Cases[] = {{"96 frames", 96, -1, 384, 512},
               {"256 frames, UseISR off", 256, 0, 1024, 512},
               {"256 frames", 256, -1, 1024, 1024},
               {"no block at all", 0, -1, 512, 512}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCard Card;
    Card.BlockFrames = C.BlockFrames;
    ConfigureCard(0, Card);
    TRegistry R;
    R.SetRootKey(HKEY_LOCAL_MACHINE);
    // The key outlives a round, so the UseISR of 0 written for the second case would otherwise
    // still apply to the third, which expects the default.
    R.DeleteKey(DeviceKey(Card.File));
    if (C.UseISR >= 0) WriteDword(HKEY_LOCAL_MACHINE, DeviceKey(Card.File), "UseISR", DWORD(C.UseISR));
    ASSERT_NE(OpenDevice(), nullptr);
    Open();
    const auto I = Info(0);
    EXPECT_EQ(I.DMASize, C.Probed);
    EXPECT_EQ(I.BlockSize, C.Block);
    CloseDevice();
    NtkShutdown();
  }
}

TEST_F(HwDrivers, RatesChannelsAndBuffers) {
  TCard Card;
  Card.Rates = GsifRateFlag48000 | GsifRateFlag88200;
  Card.Channels = 8;
  Card.BufferBytes = 4096;
  ConfigureCard(0, Card);
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  EXPECT_EQ(DeviceCount(), 4u);
  // Eight channels make four devices, numbered 0 to 3. The card offers 48000 and 88200 Hz, and the
  // engine runs at 48000.
  uint32_t E = CreateEngine(1);
  ASSERT_NE(E, 0u);
  EXPECT_EQ(EngineFormat(E).nSamplesPerSec, 48000u);
  ULONG Channels = 0, Bytes = 0, Code = 0;
  NtkGsifOpenInfo(0, Channels, Bytes, Code);
  EXPECT_EQ(Channels, 8u) << "no pairs in use: all";
  EXPECT_EQ(Bytes, 4096u) << "the long record's buffer size";
  EXPECT_EQ(Code, 0x104u) << "48000 Hz, 2-byte samples";
  // The card is opened for its engine, so the first one has to go before a new one can show
  // another channel count.
  ASSERT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, E), 0);
  // IOCTL_KERNEL_INIT_DEVICE marks a device as in use, and the next opening reaches up to the
  // highest such pair: device 1 is the second pair, hence 2 x 2 = 4 channels. An index past the
  // last device is refused with E_INVALIDARG.
  const uint32_t One = 1;
  EXPECT_EQ(Call(IOCTL_KERNEL_INIT_DEVICE, &One, 4, nullptr, 0), 0);
  const uint32_t Nine = 9;
  EXPECT_EQ(Call(IOCTL_KERNEL_INIT_DEVICE, &Nine, 4, nullptr, 0), HRESULT(0x80070057));
  E = CreateEngine(0);
  NtkGsifOpenInfo(0, Channels, Bytes, Code);
  EXPECT_EQ(Channels, 4u) << "device 1 in use: two pairs";
  NTSTATUS S = 0;
  // Device 3 is channels 7 and 8, but the engine on device 0 has opened the card with four
  // channels only.
  CreateEngine(3, 1, &S);
  EXPECT_EQ(S, HRESULT(0x80070057)) << "a pair beyond the opened channels";
}

TEST_F(HwDrivers, TheShortFormAndThe32BitInterleavedCard) {
  TCard Card;
  Card.ShortForm = 1;
  // The card is given 4096 here, yet the short record has no field to report it, so the opening
  // falls back to 8192 bytes.
  Card.BufferBytes = 4096;
  Card.Format = 32;
  Card.Caps = GsifCapsInterleaved;
  ConfigureCard(0, Card);
  ASSERT_NE(OpenDevice(), nullptr);
  ASSERT_NE(CreateEngine(0), 0u);
  ULONG Channels = 0, Bytes = 0, Code = 0;
  NtkGsifOpenInfo(0, Channels, Bytes, Code);
  EXPECT_EQ(Bytes, 8192u) << "84-byte capabilities: no buffer size";
  EXPECT_EQ(Code, 0x802u);
  EXPECT_EQ(Channels, 2u);
  EXPECT_EQ(NtkGsifLastKey(0), GSIF_SHORT_FORM_KEY);
}

TEST_F(HwDrivers, CardsOfOneDriverFile) {
  TCard Card;
  Card.Channels = 8;
  ConfigureCard(0, Card);
  ConfigureCard(1, Card);
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  ASSERT_EQ(DeviceCount(), 8u);
  // The numbering goes through the first card's four pairs and then the second's, and both use the
  // same names: K = 5 gives 5 % 4 = 1 and so "Sim (3+4)".
  for (uint32_t K = 0; K < 8; ++K)
    EXPECT_EQ(DeviceName(K), "Sim (" + std::to_string(K % 4 * 2 + 1) + "+" + std::to_string(K % 4 * 2 + 2) + ")");
  CreateEngine(0);
  EXPECT_EQ(NtkGsifLastKey(0), 0);
  // Device 4 is the first pair of the second card. Both cards share one driver file, so the key
  // passed at the opening, 0 or 1, is what tells the instances apart.
  CreateEngine(4);
  EXPECT_EQ(NtkGsifLastKey(1), 1);
  // The information list names a driver file once.
  uint32_t Count = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &Count, 4), 0);
  EXPECT_EQ(Count, 1u);
  NtkRepeatInterfaceArrival(NtkGsifLinkName(1));
  EXPECT_EQ(DeviceCount(), 8u) << "a second arrival of one link is ignored";
}

TEST_F(HwDrivers, TheSecondFileOfTheDriversFolder) {
  TCard Card;
  Card.File = "Ma71.sys";
  Card.Rates = GsifRateFlag44100 | GsifRateFlag48000;
  ConfigureCard(0, Card);
  // The round without the file has to come first, since nothing deletes Ma72.sys once it is
  // written. Its presence alone counts, as it is empty: it turns the choice between the two
  // offered rates from 44100 to 48000.
  for (bool Present : {false, true}) {
    SCOPED_TRACE(Present);
    const std::string Ma72 = WindowsFolder() + "/system32/drivers/Ma72.sys";
    if (Present) WriteWholeFile(Ma72, "");
    ASSERT_NE(OpenDevice(), nullptr);
    const uint32_t E = CreateEngine(0);
    EXPECT_EQ(EngineFormat(E).nSamplesPerSec, Present ? 48000u : 44100u);
    CloseDevice();
    NtkShutdown();
  }
}

TEST_F(HwDrivers, CardsThatAnswerBadly) {
  // Being listed, opening and playing are judged apart: a card with unusable flags or no known
  // rate still counts as a device but gets no engine, while one without channels or with too old
  // an interface is not listed at all. Three channels give one whole pair, and the odd channel is
  // left out.
  struct Case {
    const char* Name;
    TCard Card;
    ULONG FailOp;
    uint32_t Devices;
    bool Opens, Plays;
    // clang-format off
  } Cases[] = {
      {"unusable capability flags", [] { TCard C; C.Caps = 0x10; return C; }(), 0, 1, false, false},
      {"unusable capability flags 0x20", [] { TCard C; C.Caps = 0x20; return C; }(), 0, 1, false, false},
      {"odd channel count", [] { TCard C; C.Channels = 3; return C; }(), 0, 1, true, true},
      {"no channels", [] { TCard C; C.Channels = 0; return C; }(), 0, 0, false, false},
      {"no known rate", [] { TCard C; C.Rates = 0x40; return C; }(), 0, 1, false, false},
      {"an old interface", [] { TCard C; C.Version = 0x10051; return C; }(), 0, 0, false, false},
      {"an interface too old for a host", [] { TCard C; C.Version = 0x10060; return C; }(), 0, 0, false, false},
      {"open fails", TCard{}, GSIF_OP_OPEN, 1, false, false},
      {"start fails", TCard{}, GSIF_OP_START, 1, true, false},
      {"close fails", TCard{}, GSIF_OP_CLOSE, 1, true, true},
  };
  // clang-format on
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ConfigureCard(0, C.Card);
    ASSERT_NE(OpenDevice(), nullptr);
    Open();
    // The failure is set only after discovery, so that the card is listed normally and just the
    // named operation fails. It is taken back before CloseDevice.
    if (C.FailOp) NtkGsifFailOperation(0, C.FailOp, GSIF_FAILED);
    EXPECT_EQ(DeviceCount(), C.Devices);
    NTSTATUS S = 0;
    const uint32_t E = CreateEngine(0, 1, &S);
    EXPECT_EQ(S == 0, C.Opens);
    if (C.Opens) {
      const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 4096, &S);
      // A start that fails shows up at Play, as DSERR_INVALIDCALL, and not at the creation of the
      // engine.
      EXPECT_EQ(Play(B), C.Plays ? 0 : HRESULT(0x88780032));
      FClock->Advance(20);
      EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, E), 0);
    }
    NtkGsifFailOperation(0, C.FailOp, 0);
    CloseDevice();
    NtkShutdown();
    EXPECT_EQ(NtkPoolAllocations(TagWdm), 0);
  }
}

// The engine and its buffers must outlive the card. B loops over one second of sound, and the
// status of 5 expected after the removal is playing (1) plus looping (4), so the buffer still
// reports its old state. Starting another buffer is refused, while setting a volume and freeing
// still succeed.
TEST_F(HwDrivers, ACardRemovedWhileItsEnginePlays) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  // Taken with the card known but no engine made, so it includes the driver's record of the card;
  // the count at the end can only fall below it once that record is freed too.
  const int64_t Before = NtkPoolAllocations(TagWdm);
  const uint32_t E = CreateEngine(0);
  NTSTATUS S = 0;
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 44100 * 4, &S);
  const uint32_t Other = CreateBuffer(E, Pcm(16, 2, 44100), 4096, &S);
  ASSERT_EQ(Play(B, 1), 0);
  FClock->Advance(100);
  ASSERT_TRUE(NtkGsifUnplug(0));
  FClock->Advance(100);
  EXPECT_EQ(DeviceCount(), 0u);
  // Its engine answers as usual, but nothing plays any more.
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 5u);
  const auto P = Position(B);
  EXPECT_LT(P.first, 44100u * 4);
  EXPECT_EQ(Play(Other), HRESULT(0x88780032));
  EXPECT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_VOLUME, B, uint32_t(-600)), 0);
  void* Client = nullptr;
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, B, &Client, sizeof(Client)), 0);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, Other, &Client, sizeof(Client)), 0);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, E), 0);
  // The driver's record went with its last engine.
  EXPECT_LT(NtkPoolAllocations(TagWdm), Before);
  ASSERT_TRUE(NtkGsifPlug(0));
  EXPECT_EQ(DeviceCount(), 1u) << "plugged in again";
}

// The hand-over values name the card's callback through the platform's cookie table: a value
// written by anyone else names no function, and the interface is passed over.
TEST_F(HwDrivers, AHandOverValueThatIsNoCookieRunsNothing) {
  const std::string Parameters =
      "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{1a1dd540-0bd5-11d5-9a47-00e029095c67}\\"
      "##?#ROOT#SIMGSIF#0000#{1a1dd540-0bd5-11d5-9a47-00e029095c67}\\#\\Device Parameters";
  // Forge replaces the callback's value. ContextAsFunction picks the harder case: a cookie the
  // table does know, but one that was given out for the context and not for a function.
  struct Case {
    const char* Name;
    bool Forge, ContextAsFunction;
    uint32_t Devices;
  } Cases[] = {{"the card's own values", false, false, 1},
               {"a value the table does not know", true, false, 0},
               {"the context's cookie as the callback", true, true, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ConfigureCard(0, TCard{});
    // The cards are started before the driver is opened, so that their values are already in the
    // registry and can be replaced before discovery reads them.
    NtkGsifStartCards();
    const int64_t Context = ReadDword(HKEY_LOCAL_MACHINE, Parameters, "DeviceExtension");
    // The card's own value must resolve to a function first; this shows that the path is right and
    // that the zero devices below come from the replaced value.
    ASSERT_NE(
        NtkResolveCookie(ULONG(ReadDword(HKEY_LOCAL_MACHINE, Parameters, "GetInterfaceCallback")), NtkCookieFunction),
        nullptr);
    if (C.Forge)
      WriteDword(HKEY_LOCAL_MACHINE, Parameters, "GetInterfaceCallback",
                 C.ContextAsFunction ? DWORD(Context) : DWORD(0x7A5E1234));
    ASSERT_NE(OpenDevice(), nullptr);
    Open();
    EXPECT_EQ(DeviceCount(), C.Devices);
    CloseDevice();
    NtkShutdown();
  }
}

}  // namespace
