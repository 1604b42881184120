// The GSIF hand-over watch with a host of the test's own as the usual GSIF host (client A): it
// reads the hand-over values, calls the callback they name and uses the base slots, as that host
// does. The driver is client B.
#include "KernelTestSupport.h"
#include "win/Library.h"

using namespace kerneltest;

namespace {

constexpr const char* LegacyKey = "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_NSTATION";
constexpr const char* Guid = "{1a1dd540-0bd5-11d5-9a47-00e029095c67}";

// The usual host: the card's interface as the hand-over values give it, and its block callback.
struct THost {
  IGsif* Interface = nullptr;
  GsifInterfaceRecord Record{};
  std::atomic<int> Blocks{0};
  static ULONG Block(ULONG, PVOID Context) {
    ++static_cast<THost*>(Context)->Blocks;
    return 0;
  }
  static ULONG Notify(ULONG, ULONG, PVOID, PVOID) { return 1; }
};

class HandOver : public TKernelTest {
 protected:
  void SetUp() override {
    TKernelTest::SetUp();
    TCard Card;
    Card.BlockFrames = 256;
    ConfigureCard(0, Card);
  }
  static std::string Parameters() {
    return "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::string(Guid) + "\\##?#ROOT#SIMGSIF#0000#" +
           Guid + "\\#\\Device Parameters";
  }
  static int64_t Value(const char* Name) { return ReadDword(HKEY_LOCAL_MACHINE, Parameters(), Name); }
  // The card's own values: its callback is the card driver's (the platform's), not the one of
  // the driver's watch.
  static bool CardsOwn() {
    const auto* Context = NtkResolveCookie(ULONG(Value("DeviceExtension")), NtkCookieContext);
    const auto* Function = NtkResolveCookie(ULONG(Value("GetInterfaceCallback")), NtkCookieFunction);
    return Function && Context &&
           GetModuleFileName(ModuleOfAddress(Function)).find("libmmplatform") != std::string::npos;
  }
  // Binds the host as the usual GSIF host does.
  bool Bind(THost& H) {
    const auto Get = reinterpret_cast<TGsifGetInterface>(
        const_cast<void*>(NtkResolveCookie(ULONG(Value("GetInterfaceCallback")), NtkCookieFunction)));
    PVOID Context = const_cast<void*>(NtkResolveCookie(ULONG(Value("DeviceExtension")), NtkCookieContext));
    if (!Get || Get(&H.Record, Context) != 0) return false;
    H.Interface = H.Record.Interface;
    return H.Interface != nullptr;
  }
  void InstallHost() { WriteDword(HKEY_LOCAL_MACHINE, LegacyKey, "Present", 1); }
};

TEST_F(HandOver, WithoutTheUsualHostNothingIsWatched) {
  ASSERT_NE(OpenDevice(), nullptr);
  EXPECT_TRUE(CardsOwn());
  EXPECT_EQ(DeviceCount(), 1u);
  THost A;
  ASSERT_TRUE(Bind(A));
  EXPECT_EQ(A.Interface->Table->QueryInterface, A.Record.Interface->Table->QueryInterface);
  GsifInterfaceInfo Info{};
  EXPECT_EQ(A.Interface->Table->Call(A.Interface, GSIF_OP_INFO, 0, &Info), 0u);
  EXPECT_EQ(Info.Words[4], 0x10070u);
}

TEST_F(HandOver, TheWatchPublishesTheProxyAndBothHostsShareTheCard) {
  InstallHost();
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  // The card wrote its values and enabled its interface after the driver began to watch.
  EXPECT_FALSE(CardsOwn());
  EXPECT_GT(Value("GetInterfaceCallback"), 0);
  ASSERT_EQ(DeviceCount(), 1u) << "the driver uses the card through the proxy";
  THost A;
  ASSERT_TRUE(Bind(A));
  GsifInterfaceInfo Info{};
  ASSERT_EQ(A.Interface->Table->Call(A.Interface, GSIF_OP_INFO, 0, &Info), 0u) << "the proxy reaches the card";
  EXPECT_EQ(Info.Words[4], 0x10070u);
  IGsif* Extended = nullptr;
  EXPECT_EQ(A.Interface->Table->QueryInterface(A.Interface, &IID_GSIF_SHARED, &Extended), STATUS_SUCCESS);
  EXPECT_EQ(Extended, A.Interface);
  A.Interface->Table->Release(Extended);
  const GUID Other = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(A.Interface->Table->QueryInterface(A.Interface, &Other, &Extended), STATUS_INVALID_PARAMETER);
  // Client A opens the card and registers its callbacks on the base slots.
  GsifOpenDescriptor D{};
  std::vector<int16_t> Own(4096);
  D.Active[0] = D.Active[1] = 1;
  D.Buffers[0] = Own.data();
  D.Buffers[1] = Own.data() + 2048;
  D.BufferBytes = 4096;
  D.FormatCode = GsifRateFlag44100 + 0x100;
  ASSERT_EQ(A.Interface->Table->Call(A.Interface, GSIF_OP_OPEN, 0, &D), 0u);
  ASSERT_EQ(A.Interface->Table->SetCallbacks(A.Interface, &THost::Notify, &THost::Block, &A), STATUS_SUCCESS);
  // The driver (client B) plays on the same card.
  const uint32_t E = CreateEngine(0);
  ASSERT_NE(E, 0u);
  NTSTATUS S = 0;
  uint8_t* Memory = nullptr;
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 44100 * 4, &S, &Memory);
  auto* Samples = reinterpret_cast<int16_t*>(Memory);
  for (int K = 0; K < 44100 * 2; ++K) Samples[K] = int16_t(K % 2000 - 1000);
  ASSERT_EQ(Play(B, 1), 0);
  FClock->Advance(200);
  const int BlocksOfA = A.Blocks.load();
  EXPECT_GT(BlocksOfA, 10) << "each block of the card reaches A";
  const uint32_t MixedBefore = Position(B).second;
  // A closes: its callbacks stop, B's go on.
  ASSERT_EQ(A.Interface->Table->Call(A.Interface, GSIF_OP_CLOSE, 0, nullptr), 0u);
  const int AfterClose = A.Blocks.load();
  FClock->Advance(200);
  EXPECT_EQ(A.Blocks.load(), AfterClose);
  EXPECT_NE(Position(B).second, MixedBefore) << "the driver still mixes";
  // Unloading writes the card's own values back, and the card's callbacks go to A alone.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, E), 0);
  CloseDevice();
  ASSERT_TRUE(NtkUnloadDriver("Helvarn"));
  EXPECT_TRUE(CardsOwn());
  EXPECT_EQ(NtkPoolAllocations(TagHWnp), 0) << "the proxy is gone";
  EXPECT_EQ(NtkGsifFireBlock(0), 0u) << "nothing calls into the unloaded driver";
}

TEST_F(HandOver, ALateLoadReplacesNothingAndDisablingWritesZeros) {
  InstallHost();
  NtkGsifStartCards();
  ASSERT_TRUE(CardsOwn());
  ASSERT_NE(OpenDevice(), nullptr);
  EXPECT_TRUE(CardsOwn()) << "no Linked write was seen";
  EXPECT_EQ(DeviceCount(), 1u);
  ASSERT_TRUE(NtkGsifUnplug(0));
  EXPECT_EQ(Value("GetInterfaceCallback"), 0);
  EXPECT_EQ(Value("DeviceExtension"), 0);
  // Plugged in again while watched: the replacement is published.
  ASSERT_TRUE(NtkGsifPlug(0));
  EXPECT_FALSE(CardsOwn());
  EXPECT_EQ(DeviceCount(), 1u);
}

TEST_F(HandOver, AFaultWhileInspectingPassesTheWriteOn) {
  InstallHost();
  ASSERT_NE(OpenDevice(), nullptr);
  // A card's hand-over write, opened level by level as the system does; the driver's proxy
  // cannot be had.
  const std::string Names[] = {"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses", Guid,
                               "##?#ROOT#SIMGSIF#0007#" + std::string(Guid), "#", "Device Parameters"};
  HANDLE Keys[5] = {};
  for (int K = 0; K < 5; ++K) {
    const std::u16string W = NtkWiden(Names[K]);
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, W.c_str());
    OBJECT_ATTRIBUTES A;
    InitializeObjectAttributes(&A, &U, OBJ_CASE_INSENSITIVE, K ? Keys[K - 1] : nullptr, nullptr);
    ASSERT_EQ(ZwCreateKey(&Keys[K], KEY_ALL_ACCESS, &A, 0, nullptr, 0, nullptr), STATUS_SUCCESS) << K;
  }
  const std::u16string Name = NtkWiden("GetInterfaceCallback");
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Name.c_str());
  ULONG Value = 1234;
  NtkFailPoolAllocations(1);
  EXPECT_EQ(ZwSetValueKey(Keys[4], &U, 0, REG_DWORD, &Value, 4), STATUS_SUCCESS);
  NtkFailPoolAllocations(0);
  Value = 5678;
  const std::u16string Other = NtkWiden("DeviceExtension");
  UNICODE_STRING V;
  RtlInitUnicodeString(&V, Other.c_str());
  EXPECT_EQ(ZwSetValueKey(Keys[4], &V, 0, REG_DWORD, &Value, 4), STATUS_SUCCESS);
  for (int K = 4; K >= 0; --K) ZwClose(Keys[K]);
  const std::string Key = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::string(Guid) +
                          "\\##?#ROOT#SIMGSIF#0007#" + Guid + "\\#\\Device Parameters";
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, Key, "GetInterfaceCallback"), 1234) << "passed on unchanged";
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, Key, "DeviceExtension"), -1) << "swallowed, as designed";
}

}  // namespace
