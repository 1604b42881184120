// The driver's request interface through DeviceIoControl: the codes and their dispatch, the
// device numbering and names, the information list, the latency, and hostile requests (bad
// handles, bad addresses, short records) answered with a status while the driver stays sound.
#include <sys/mman.h>

#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

// A page that is not mapped, and one that is mapped read-only.
// A page without access (kept reserved, so that no allocation lands there while the test runs)
// and a read-only one.
struct TBadPages {
  // One mapping of two 4096-byte pages is made first and each half then gets its own protection.
  // mprotect changes whole pages, so the split at 4096 relies on that page size. The mapping
  // starts out writable but nothing is stored in it, so the read-only half reads as zeros.
  TBadPages() {
    void* P = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Unmapped = P;
    ReadOnly = static_cast<uint8_t*>(P) + 4096;
    mprotect(Unmapped, 4096, PROT_NONE);
    mprotect(ReadOnly, 4096, PROT_READ);
  }
  // ReadOnly points into the same mapping as Unmapped, so one call with the full 8192 bytes
  // releases both and neither pointer is freed by itself.
  ~TBadPages() { munmap(Unmapped, 8192); }
  void* Unmapped;
  void* ReadOnly;
};

class Requests : public TKernelTest {
 protected:
  // Packs a control code: device type from bit 16, function from bit 2, transfer method in the low
  // two bits, while the access bits 14 and 15 stay 0. Function 0x801 with method 3 gives 0x2004 |
  // 3 = 0x2007, the low half of the literal 0x84062007 used below.
  DWORD Code(uint32_t Function, uint32_t Method = 3, uint32_t Type = KernelDeviceType) {
    return (Type << 16) | (Function << 2) | Method;
  }
  // Sends one request with the code exactly as given and folds the outcome into a single status: 0
  // on success, otherwise the last error, which must be read before another call can replace it.
  // Returned is filled on failure too, and R starts at 0 so that it has a defined value then.
  NTSTATUS Raw(DWORD C, void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD* Returned = nullptr) {
    DWORD R = 0;
    const BOOL Ok = DeviceIoControl(OpenDevice(), C, In, InSize, Out, OutSize, &R, nullptr);
    if (Returned) *Returned = R;
    return Ok ? 0 : NTSTATUS(GetLastError());
  }
};

TEST_F(Requests, CodesAndDispatch) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  uint32_t Version = 0;
  DWORD Returned = 0;
  EXPECT_EQ(Raw(0x84062007, nullptr, 0, &Version, 4, &Returned), 0);
  EXPECT_EQ(Version, 1152u);
  EXPECT_EQ(Returned, 4u);
  // The refused numbers include the neighbours of valid ones as well as 0xFFF, the largest value
  // the 12-bit function field holds.
  for (uint32_t F : {0x800u, 0x804u, 0x805u, 0x806u, 0x807u, 0x826u, 0x827u, 0x82Au, 0x863u, 0x865u, 0xFFFu})
    EXPECT_EQ(Raw(Code(F), nullptr, 0, nullptr, 0), STATUS_INVALID_DEVICE_REQUEST) << std::hex << F;
  // 0x2193 is function 0x864 with method 3, so this code lies between 0x863 and 0x865, which were
  // refused above.
  EXPECT_EQ(Raw(0x84062193, nullptr, 0, nullptr, 0), 0) << "ping";
  // Only the function number selects: another device type, access or transfer type.
  Version = 0;
  // Method 0 is buffered transfer, where the answer travels through a system copy instead of the
  // caller's address. Version is cleared before each variant so that an answer left from the
  // previous one cannot pass.
  EXPECT_EQ(Raw(Code(0x801, 0, 0x22), nullptr, 0, &Version, 4, &Returned), 0);
  EXPECT_EQ(Version, 1152u) << "through the system buffer";
  Version = 0;
  // Shifting 3 by 14 sets both access bits, which Code leaves clear.
  EXPECT_EQ(Raw(Code(0x801, 3, 0x1234) | (3u << 14), nullptr, 0, &Version, 4), 0);
  EXPECT_EQ(Version, 1152u);
  // Too short an output.
  EXPECT_EQ(Raw(0x84062007, nullptr, 0, &Version, 2), STATUS_BUFFER_TOO_SMALL);
  // Too short an input.
  uint16_t Short = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_OPEN, &Short, 2, nullptr, 0), STATUS_INVALID_PARAMETER);
}

TEST_F(Requests, WithoutAnyCardEverythingCountsZero) {
  ASSERT_NE(OpenDevice(), nullptr);
  // The cards must go before Open, because the first OPEN builds the driver list. Removed later,
  // they could still be counted.
  NtkGsifRemoveAll();
  Open();
  EXPECT_EQ(DeviceCount(), 0u);
  // Starts at a value other than the expected one, so the 0 below must have been written by the
  // request.
  uint32_t N = 7;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &N, 4), 0);
  EXPECT_EQ(N, 0u);
  NTSTATUS S = 0;
  EXPECT_EQ(DeviceName(0, &S), "Unknown Device");
  // 0x80070057 is E_INVALIDARG, a failure HRESULT carried in the status, and the name still comes
  // back as a placeholder text.
  EXPECT_EQ(S, HRESULT(0x80070057));
  CreateEngine(0, 1, &S);
  EXPECT_EQ(S, HRESULT(0x80070057));
}

TEST_F(Requests, NumberingNamesAndTheInformationList) {
  TCard Eight;
  Eight.Name = "Multi - GSIF";
  Eight.File = "multi.sys";
  Eight.Channels = 8;
  ConfigureCard(0, Eight);
  TCard Two;
  Two.File = "two.sys";
  Two.Name = "Two (supports v1.7 GSIF driver)";
  ConfigureCard(1, Two);
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  // Devices are stereo pairs, not cards: eight channels give devices 0 to 3 and the second card
  // adds device 4, so 4 + 1 = 5.
  EXPECT_EQ(DeviceCount(), 5u);
  // The " - GSIF" tail is cut from the card's name before the channel pair is appended.
  EXPECT_EQ(DeviceName(0), "Multi (1+2)");
  EXPECT_EQ(DeviceName(3), "Multi (7+8)");
  // Cutting the parenthesised remark leaves "Two " with its trailing space, and the suffix brings
  // its own, hence two spaces.
  EXPECT_EQ(DeviceName(4), "Two  (1+2)");
  NTSTATUS S = 0;
  EXPECT_EQ(DeviceName(5, &S), "Unknown Device") << "one past the last";
  EXPECT_EQ(S, HRESULT(0x80070057));
  uint32_t Count = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &Count, 4), 0);
  EXPECT_EQ(Count, 2u);
  KernelHwDriverInfo Info{};
  // This list is indexed by card, unlike the device numbers above, so 1 is the second card
  // although its only device is number 4.
  uint32_t Index = 1;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_INFO, &Index, 4, &Info, sizeof(Info)), 0);
  EXPECT_EQ(Info.Kind, 0u);
  EXPECT_STREQ(Info.FileName, "two.sys");
  EXPECT_STREQ(Info.DisplayName, "Two ");
  EXPECT_EQ(Info.Gsif, 1u);
  EXPECT_EQ(Info.Preload, 3u);
  // 128 frames of 4 bytes each make 512.
  EXPECT_EQ(Info.DMASize, 512u) << "probed: 128 frames";
  EXPECT_EQ(Info.BlockSize, 512u);
  EXPECT_NE(Info.Reference, 0u);
  Index = 2;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_INFO, &Index, 4, &Info, sizeof(Info)), HRESULT(0x80070057));
  // OPEN rebuilds the list only for the first client.
  TCard Third;
  Third.File = "third.sys";
  ConfigureCard(2, Third);
  ASSERT_TRUE(NtkGsifPlug(2));
  // A second client joins while the first is still open, so the card plugged just before must not
  // show up yet and the count stays 2.
  Open();
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &Count, 4), 0);
  EXPECT_EQ(Count, 2u);
  // Two closes balance the two opens. Only when no client is left does the next OPEN rebuild the
  // list and find the third card.
  for (int K = 0; K < 2; ++K) EXPECT_EQ(Call(IOCTL_KERNEL_CLOSE, nullptr, 0, nullptr, 0), 0);
  Open();
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &Count, 4), 0);
  EXPECT_EQ(Count, 3u);
}

TEST_F(Requests, Latency) {
  struct Case {
    const char* Name;
    DWORD BlockFrames;
    // The case without a value comes first, so no Preload written by another case can be present
    // when the default of 3 is expected.
    int64_t Preload;  // -1: none
    uint32_t Latency;
  } Cases[] = {
      {"B = 512, Preload 3", 128, -1, 7}, {"B = 512, Preload 5", 128, 5, 13}, {"B = 1024, Preload 2", 256, 2, 9}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCard Card;
    Card.BlockFrames = C.BlockFrames;
    ConfigureCard(0, Card);
    if (C.Preload >= 0) WriteDword(HKEY_LOCAL_MACHINE, DeviceKey("simgsif.sys"), "Preload", DWORD(C.Preload));
    ASSERT_NE(OpenDevice(), nullptr);
    const TKernelLatencyIn In{0, 4, 4096};
    uint32_t Latency = 0;
    EXPECT_EQ(Call(IOCTL_KERNEL_GET_DEVICE_LATENCY, &In, sizeof(In), &Latency, 4), 0);
    EXPECT_EQ(Latency, C.Latency);
    // DMASize is in bytes: 128 frames give 512 and 256 frames give 1024.
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, DeviceKey("simgsif.sys"), "DMASize"), int64_t(C.BlockFrames) * 4)
        << "the probe writes DMASize";
    // Device 1 does not exist with this single card. Latency is preset to 7 below to show that the
    // failing request still sets the output to 0.
    const TKernelLatencyIn Unknown{1, 4, 4096};
    Latency = 7;
    EXPECT_EQ(Call(IOCTL_KERNEL_GET_DEVICE_LATENCY, &Unknown, sizeof(Unknown), &Latency, 4), HRESULT(0x80070057));
    EXPECT_EQ(Latency, 0u);
    // The device is closed before the platform is shut down, and both happen in every round so
    // that the next card configuration is met by a fresh start.
    CloseDevice();
    NtkShutdown();
  }
}

TEST_F(Requests, HostileRequestsChangeNothing) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  TBadPages Bad;
  const uint32_t E = CreateEngine(0);
  NTSTATUS S = 0;
  uint8_t* Memory = nullptr;
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 4096, &S, &Memory);
  ASSERT_EQ(S, 0);
  // A handle that was once valid. The free below is asserted, because otherwise the "freed" case
  // would be testing a live buffer.
  const uint32_t Freed = CreateBuffer(E, Pcm(16, 2, 44100), 4096, &S);
  void* Client = nullptr;
  ASSERT_EQ(CallHandle(IOCTL_KERNEL_FREE_BUFFER, Freed, &Client, sizeof(Client)), 0);
  uint32_t Status = 0;
  struct Case {
    const char* Name;
    uint32_t Handle;
  } Handles[] = {{"random", 0x5A5A1234}, {"freed", Freed}, {"an engine", E}, {"high bits", 0xFFFF0001}};
  for (const auto& C : Handles)
    EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_STATUS, C.Handle, &Status, 4), STATUS_INVALID_HANDLE) << C.Name;
  // A handle is never 0: the platform refuses a null input with a length before the driver.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_STATUS, 0, &Status, 4), NTSTATUS(ERROR_INVALID_PARAMETER));
  // Here the 0 lies in a record behind a valid pointer, so the request gets past the platform's
  // check and the driver itself has to refuse the handle.
  const uint32_t Zero = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_FREE_ENGINE, &Zero, 4, nullptr, 0), STATUS_INVALID_HANDLE)
      << "a record that holds 0 is no handle";
  // The counterpart of "an engine" above: a live handle of the wrong kind is refused in both
  // directions.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, B), STATUS_INVALID_HANDLE);
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_PLAY, &B, 4, nullptr, 0), STATUS_INVALID_PARAMETER) << "a short record";
  // Bad addresses: outputs written through, inputs read.
  TKernelPositionOut Out{static_cast<DWORD*>(Bad.Unmapped), nullptr};
  // The output record itself is good and only the pointer stored in it is bad, so the driver has
  // to check the nested address as well.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, B, &Out, sizeof(Out)), STATUS_ACCESS_VIOLATION);
  // Reading this page would succeed, so only a check for write access can catch it.
  Out = {static_cast<DWORD*>(Bad.ReadOnly), nullptr};
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, B, &Out, sizeof(Out)), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, B, Bad.Unmapped, sizeof(Out)), STATUS_ACCESS_VIOLATION);
  // The record holds two pointers, 16 bytes in a 64-bit build, so 8 bytes cut off the second.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, B, &Out, 8), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_STATUS, B, Bad.ReadOnly, 4), STATUS_ACCESS_VIOLATION);
  void* P1 = nullptr;
  // The first target is valid and the second is not. P1 staying null proves that the targets are
  // checked before the first one is written.
  TKernelLockOut LockOut{&P1, static_cast<DWORD*>(Bad.Unmapped), nullptr, nullptr};
  const TKernelLockIn LockIn{B, 0, 100, 0};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_LOCK, &LockIn, sizeof(LockIn), &LockOut, sizeof(LockOut)),
            STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(P1, nullptr) << "nothing written before the fault was found";
  const TKernelFormatIn FormatIn{B, static_cast<WAVEFORMATEX*>(Bad.ReadOnly), 18};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &FormatIn, sizeof(FormatIn), nullptr, 0), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_SET_POSITION, Bad.Unmapped, 8, nullptr, 0), STATUS_ACCESS_VIOLATION);
  // The description and the format of a new buffer, and its sample memory.
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 4096, 0, static_cast<WAVEFORMATEX*>(Bad.Unmapped)};
  // The faults of a creation request are tried from the inside out: first the format pointer
  // within a good description, then the description, then the sample memory, and last the place
  // for the new handle. Each step repairs the previous fault so that one remains.
  TKernelCreateBufferIn CreateIn{E, &Desc, Memory};
  uint32_t Handle = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &CreateIn, sizeof(CreateIn), &Handle, 4), STATUS_ACCESS_VIOLATION);
  CreateIn.Desc = static_cast<DSBUFFERDESC*>(Bad.Unmapped);
  EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &CreateIn, sizeof(CreateIn), &Handle, 4), STATUS_ACCESS_VIOLATION);
  WAVEFORMATEX F = Pcm(16, 2, 44100);
  Desc.lpwfxFormat = &F;
  // The sample memory starts inside the read-only page, so it can be read but not written. This is
  // answered with E_INVALIDARG, not with an access violation.
  CreateIn = {E, &Desc, static_cast<uint8_t*>(Bad.ReadOnly) + 1024};
  EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &CreateIn, sizeof(CreateIn), &Handle, 4), HRESULT(0x80070057))
      << "sample memory that cannot be written";
  CreateIn = {E, &Desc, Memory};
  EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &CreateIn, sizeof(CreateIn), Bad.Unmapped, 4), STATUS_ACCESS_VIOLATION);
  // The driver still serves, and the buffer is as it was.
  DWORD Play = 1, Write = 1;
  Out = {&Play, &Write};
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, B, &Out, sizeof(Out)), 0);
  EXPECT_EQ(Play, 0u);
  EXPECT_EQ(Write, 0u);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 0u);
}

TEST_F(Requests, FormatsThatCannotBePlayed) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  const uint32_t E = CreateEngine(0);
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    DWORD Flags;
    HRESULT Want;
    // clang-format off
  } Cases[] = {
      {"non-PCM", [] { auto F = Pcm(16, 2, 44100); F.wFormatTag = 2; return F; }(), 0, HRESULT(0x80070057)},
      {"no channels", [] { auto F = Pcm(16, 2, 44100); F.nChannels = 0; return F; }(), 0, HRESULT(0x80070057)},
      {"rate 0", [] { auto F = Pcm(16, 2, 44100); F.nSamplesPerSec = 0; return F; }(), 0, HRESULT(0x80070057)},
      {"block align 0", [] { auto F = Pcm(16, 2, 44100); F.nBlockAlign = 0; return F; }(), 0, HRESULT(0x80070057)},
      {"position notification", Pcm(16, 2, 44100), DSBCAPS_CTRLPOSITIONNOTIFY, HRESULT(0x80070057)},
      {"24-bit (accepted, silent)", Pcm(24, 2, 44100), 0, 0},
      {"12-bit (accepted, silent)", Pcm(12, 1, 44100), 0, 0},
  };
  // clang-format on
  for (const auto& C : Cases) {
    // Preset to a value no case expects, so a status that was never stored cannot pass for
    // success.
    NTSTATUS S = 1;
    CreateBuffer(E, C.Format, 4096, &S, nullptr, C.Flags);
    EXPECT_EQ(S, C.Want) << C.Name;
  }
  // A description without a format, and sizes beyond the limits.
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, 4096, 0, nullptr};
  std::vector<uint8_t> Memory(8);
  TKernelCreateBufferIn In{E, &Desc, Memory.data()};
  uint32_t Handle = 0;
  // A null format pointer counts as an invalid argument, while a non-null pointer to an
  // inaccessible page gave an access violation in the test before.
  EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &Handle, 4), HRESULT(0x80070057));
  NTSTATUS S = 1;
  // Both sizes lie below the minimum of 4 bytes. Creation succeeds and the capabilities report the
  // raised size, not the requested one.
  for (DWORD Bytes : {0u, 3u}) {
    const uint32_t B = CreateBuffer(E, Pcm(8, 1, 8000), Bytes, &S);
    EXPECT_EQ(S, 0) << Bytes;
    DSBCAPS Caps{};
    EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_CAPS, B, &Caps, sizeof(Caps)), 0);
    EXPECT_EQ(Caps.dwBufferBytes, 4u) << "clamped to 4";
  }
}

}  // namespace
