// The simulated GSIF cards: a card driver's side of the GSIF interface over the sound
// back-ends. A card plays through a TSoundOutput whose mixer renders one card block at a
// time: each block is read from the channel buffers at the card's position, as a card's DMA
// would, and then the host's block callback is called with the new position at
// DISPATCH_LEVEL. What the render path reads and the callbacks are published with atomics;
// it takes no lock and allocates nothing.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ntkernel/Gsif.h"
#include "ntkernel/NtPrivate.h"
#include "rtl/SysUtils.h"
#include "sound/Sound.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

using namespace mmkernel;
using namespace mmsound;

namespace {

constexpr const char* CardsKey = "Software\\Drennic\\Sound\\GSIF";

// Starts as the defaults; ReadConfigs overwrites only the values that the card's key holds and
// that can be read.
struct TCardConfig {
  std::string Name;  // "" : the output device's name
  std::string File = "simgsif.sys";
  ULONG Channels = 2;
  ULONG Rates = GsifRateFlag44100 | GsifRateFlag48000;
  ULONG Bits = 16;
  ULONG Caps = 0;
  ULONG BufferBytes = 0;
  ULONG BlockFrames = 64;
  bool ShortForm = false;
  ULONG Version = 0x10070;
  std::string Output;
};

// The configured cards: HKCU "...\GSIF\<n>", n from 0; without any, one card of defaults.
std::vector<std::pair<int, TCardConfig>> ReadConfigs() {
  std::vector<std::pair<int, TCardConfig>> List;
  TRegistry R(KEY_READ);
  R.SetRootKey(HKEY_CURRENT_USER);
  std::vector<std::string> Keys;
  if (R.OpenKeyReadOnly(CardsKey)) R.GetKeyNames(Keys);
  R.CloseKey();
  for (const std::string& K : Keys) {
    char* End = nullptr;
    const long N = std::strtol(K.c_str(), &End, 10);
    // Key names that are not wholly a number from 0 to 63 are passed over: "3" is card 3, "3a"
    // stops at the a and is skipped.
    if (K.empty() || *End || N < 0 || N > 63) continue;
    TCardConfig C;
    TRegistry V(KEY_READ);
    V.SetRootKey(HKEY_CURRENT_USER);
    if (!V.OpenKeyReadOnly(std::string(CardsKey) + "\\" + K)) continue;
    // A read that throws leaves the default in place, so one bad value does not lose the card.
    auto Int = [&](const char* Name, ULONG& Out) {
      try {
        if (V.ValueExists(Name)) Out = ULONG(V.ReadInteger(Name));
      } catch (...) {
      }
    };
    auto Text = [&](const char* Name, std::string& Out) {
      try {
        if (V.ValueExists(Name)) Out = V.ReadString(Name);
      } catch (...) {
      }
    };
    ULONG Short = 0;
    Text("Name", C.Name);
    Text("File", C.File);
    Int("Channels", C.Channels);
    Int("Rates", C.Rates);
    Int("Format", C.Bits);
    Int("Caps", C.Caps);
    Int("BufferBytes", C.BufferBytes);
    Int("BlockFrames", C.BlockFrames);
    Int("ShortForm", Short);
    Int("Version", C.Version);
    Text("Output", C.Output);
    C.ShortForm = Short != 0;
    // FileName in the interface record has 64 bytes, one of them for the terminator.
    C.File = C.File.substr(0, 63);
    List.emplace_back(int(N), C);
  }
  std::sort(List.begin(), List.end(), [](auto& A, auto& B) { return A.first < B.first; });
  if (List.empty()) List.emplace_back(0, TCardConfig{});
  return List;
}

// Reads the registry afresh; a number without a key gets the defaults, so a card can be plugged in
// without being configured.
TCardConfig ConfigOf(int Card) {
  for (auto& [N, C] : ReadConfigs())
    if (N == Card) return C;
  return TCardConfig{};
}

// The output a card plays on.
bool OutputOf(const TCardConfig& C, TOutputDeviceInfo& Device) {
  if (C.Output == "null" || C.Output == "file") {
    Device = TOutputDeviceInfo{};
    Device.Name = C.Output == "file" ? "File" : "Null";
    Device.Backend = C.Output == "file" ? TBackend::File : TBackend::Null;
    Device.MaxChannels = int(std::clamp<ULONG>(C.Channels, 1, 8));
    return true;
  }
  const std::vector<TOutputDeviceInfo> Devices = OutputDevices();
  for (const TOutputDeviceInfo& D : Devices)
    if (C.Output.empty() || D.Name == C.Output) {
      Device = D;
      // A PortAudio device keeps its own channel limit; the others take the card's count, held to
      // 1 through 8: 0 gives 1, 12 gives 8.
      if (D.Backend != TBackend::PortAudio) Device.MaxChannels = int(std::clamp<ULONG>(C.Channels, 1, 8));
      return true;
    }
  return false;
}

// Looks at the low byte only, where the rate flags lie; the bits above it hold the sample format.
// 0x804 gives 48000, while 0x6, two rates at once, gives 0, which OpenLocked refuses.
int RateOfCode(ULONG Code) {
  switch (Code & 0xFF) {
    case GsifRateFlag44100: return 44100;
    case GsifRateFlag48000: return 48000;
    case GsifRateFlag88200: return 88200;
    case GsifRateFlag96000: return 96000;
    default: return 0;
  }
}

class TCard;

// The host holds a pointer to the first member and Of casts it back to this struct, so that member
// must stay first.
struct TCardInterface {
  IGsif I;
  TCard* Card;
};

struct TCallbacks {
  TGsifNotify Notify = nullptr;
  TGsifBlock Block = nullptr;
  PVOID Context = nullptr;
};

// One simulated card. Plugging, opening, starting and stopping run under FLock; Render, FireBlock
// and the position and announcement calls take no lock and work on atomics and on the geometry,
// which OpenLocked writes only while no output exists. The context cookie and the interface
// records lead back to this object, so it must stay at one address while it is plugged in.
class TCard : public TRenderSource {
 public:
  TCard(int Index, const TCardConfig& Config) : FIndex(Index), FConfig(Config) {
    FInterface.I.Table = &Table;
    FInterface.Card = this;
    for (auto& F : FFail) F = 0;
    for (auto& H : FHold) H = nullptr;
  }
  ~TCard() override { Unplug(); }

  int Index() const { return FIndex; }
  bool Plugged() const { return FPlugged; }
  std::string Link() const { return FLink; }

  // Runs in the order a host depends on: driver file, device and link, cookies, hand-over values,
  // and last the enabled interface. False when the output or the device cannot be had; the card
  // then stays unplugged and can be tried again.
  bool Plug() {
    std::unique_lock<std::mutex> Guard(FLock);
    if (FPlugged) return true;
    if (!OutputOf(FConfig, FDevice)) {
      NtkReport("the simulated card " + std::to_string(FIndex) + " finds no output \"" + FConfig.Output + "\"");
      return false;
    }
    if (FConfig.Name.empty()) FConfig.Name = FDevice.Name;
    KeepDriverFile();
    char Instance[64];
    std::snprintf(Instance, sizeof(Instance), "ROOT\\SIMGSIF\\%04d", FIndex);
    FPdo = NtkCreateRootDevice(Instance);
    if (!FPdo) return false;
    UNICODE_STRING Link{};
    if (!NT_SUCCESS(IoRegisterDeviceInterface(FPdo, &GUID_GSIF_CLASS, nullptr, &Link))) {
      NtkDeleteRootDevice(FPdo);
      FPdo = nullptr;
      return false;
    }
    FLink = NtkNarrow(&Link);
    FLinkWide = NtkWiden(FLink);
    RtlFreeUnicodeString(&Link);
    FCallbackCookie = NtkPublishCookie(NtkCookieFunction, reinterpret_cast<const void*>(&GetInterface));
    FContextCookie = NtkPublishCookie(NtkCookieContext, this);
    // As a card driver does at its start: the hand-over values, then the interface enabled.
    WriteInterfaceValue(FLink, "Device Parameters", "GetInterfaceCallback", FCallbackCookie);
    WriteInterfaceValue(FLink, "Device Parameters", "DeviceExtension", FContextCookie);
    // Set before the interface is enabled, because Call refuses locked requests on a card that is
    // not plugged in, and a host may ask as soon as it hears of the arrival.
    FPlugged = true;
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, FLinkWide.c_str());
    // The hosts' arrival handling calls the card: not under its lock.
    Guard.unlock();
    IoSetDeviceInterfaceState(&U, TRUE);
    return true;
  }

  // FPlugged falls first, so new locked requests fail while hosts are told without the lock. The
  // cookies are withdrawn after that, when the interface is already disabled. On an unplugged card
  // it does nothing, which the destructor relies on.
  void Unplug() {
    std::unique_lock<std::mutex> Guard(FLock);
    if (!FPlugged) return;
    FPlugged = false;
    StopLocked();
    FOpened = false;
    // Opens and starts of hosts that never closed are forgotten, or the next plug would begin with
    // their counts.
    FOpens = FStarts = 0;
    Guard.unlock();
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, FLinkWide.c_str());
    IoSetDeviceInterfaceState(&U, FALSE);
    Guard.lock();
    NtkWithdrawCookie(FCallbackCookie);
    NtkWithdrawCookie(FContextCookie);
    ForgetInterface(FLink);
    NtkDeleteRootDevice(FPdo);
    FPdo = nullptr;
  }

  // --- the interface ---

  ULONG Call(ULONG Code, LONG Key, PVOID Buffer) {
    FLastKey = Key;
    // The subtraction is unsigned, so a code below 0x1000 wraps to a huge slot and misses the
    // arrays; 0x1007 is slot 7.
    const ULONG Slot = Code - 0x1000;
    if (Slot < FFail.size()) {
      // A forced answer comes before the hold, so a failing operation does not wait. Both come
      // before FLock: a held operation leaves the card free for other calls.
      if (const ULONG Fail = FFail[Slot].load()) return Fail;
      if (KEVENT* Hold = FHold[Slot].load()) {
        FHolding.fetch_add(1);
        KeWaitForSingleObject(Hold, Executive, KernelMode, FALSE, nullptr);
        FHolding.fetch_sub(1);
      }
    }
    // The two calls of the mixing path: no lock.
    if (Code == GSIF_OP_POSITION) return Position();
    if (Code == GSIF_OP_ANNOUNCE) {
      if (!Buffer) return GSIF_FAILED;
      ULONG V;
      std::memcpy(&V, Buffer, 4);
      FAnnounced = V;
      FAnnouncements.fetch_add(1);
      return 0;
    }
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FPlugged) return GSIF_FAILED;
    switch (Code) {
      case GSIF_OP_INFO: {
        if (!Buffer) return GSIF_FAILED;
        GsifInterfaceInfo Info{};
        Info.Words[4] = FConfig.Version;
        std::memcpy(Buffer, &Info, sizeof(Info));
        return 0;
      }
      case GSIF_OP_CAPS: {
        if (!Buffer) return GSIF_FAILED;
        GsifCapabilities Caps{};
        std::snprintf(Caps.Name, sizeof(Caps.Name), "%s", FConfig.Name.c_str());
        Caps.Channels = FConfig.Channels;
        Caps.RateFlags = FConfig.Rates;
        Caps.FormatFlags = FConfig.Bits == 32 ? GsifFormat32A : 0;
        Caps.CapsFlags = FConfig.Caps;
        Caps.BufferBytes = FConfig.BufferBytes;
        // The caller's buffer must match its key: the short form writes 84 bytes, every other key
        // 868.
        std::memcpy(Buffer, &Caps, Key == GSIF_SHORT_FORM_KEY ? GsifShortCapsBytes : sizeof(Caps));
        return 0;
      }
      // Two hosts may share the card: it closes with the last close and stops with the last
      // stop, and takes a new geometry only while it does not play.
      case GSIF_OP_OPEN: {
        // While the card plays, a second host's open is counted but its descriptor is not read, so
        // the buffers and format of the first stay.
        const ULONG R = FOutput ? 0 : OpenLocked(static_cast<const GsifOpenDescriptor*>(Buffer));
        if (R == 0) ++FOpens;
        return R;
      }
      case GSIF_OP_CLOSE:
        // With two opens the first close returns here and leaves 1; the next brings 0 and shuts
        // the card down. A close without an open falls through as well.
        if (FOpens > 0 && --FOpens > 0) return 0;
        FStarts = 0;
        StopLocked();
        FOpened = false;
        return 0;
      case GSIF_OP_START: {
        const ULONG R = StartLocked();
        if (R == 0) ++FStarts;
        return R;
      }
      case GSIF_OP_STOP:
        if (FStarts > 0 && --FStarts > 0) return 0;
        StopLocked();
        return 0;
      case GSIF_OP_BLOCK_INFO: {
        if (!Buffer) return GSIF_FAILED;
        GsifBlockInfo Info{};
        Info.Words[1] = FConfig.BlockFrames;
        std::memcpy(Buffer, &Info, sizeof(Info));
        return 0;
      }
      default: return GSIF_FAILED;
    }
  }

  // Must be called from outside the block callback, during which FCalling is 1: the wait below
  // would then not end.
  NTSTATUS SetCallbacks(TGsifNotify Notify, TGsifBlock Block, PVOID Context) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      const int Next = 1 - FCurrent.load();
      FCallbacks[Next] = TCallbacks{Notify, Block, Context};
      FCurrent.store(Next);
    }
    // Whatever the playback thread read before is out of use once it leaves its callback.
    while (FCalling.load() != 0) std::this_thread::yield();
    // The record goes out with the card's version and comes back with whatever the host wrote in
    // the same word, which is kept as the client's version.
    if (Notify) {
      GsifInterfaceInfo Info{};
      Info.Words[4] = FConfig.Version;
      Notify(GSIF_NOTIFY_INFO, 0, &Info, Context);
      FClientVersion = Info.Words[4];
    }
    return STATUS_SUCCESS;
  }

  // --- the render path ---

  void Render(float* Out, int Frames, int Channels, uint64_t) override {
    const ULONG Block = std::max<ULONG>(FBlockFrames, 1);
    while (Frames > 0) {
      // Each pass stops at the next block boundary. With blocks of 64, 48 frames played and 100
      // asked, the runs are 16, 64 and 20, and the callback fires after the first two.
      const int Run = int(std::min<uint64_t>(uint64_t(Frames), Block - FFrames.load() % Block));
      ReadFrames(Out, Run, Channels);
      Out += size_t(Run) * size_t(Channels);
      Frames -= Run;
      if ((FFrames.fetch_add(uint64_t(Run)) + uint64_t(Run)) % Block == 0) {
        FBlocks.fetch_add(1);
        FireBlock();
      }
    }
  }
  void Ticked(uint64_t) override {}

  ULONG FireBlock() {
    TIrqlScope Dispatch(DISPATCH_LEVEL);
    // Raised before FCurrent is read: SetCallbacks switches the index first and looks at this flag
    // afterwards, so either it waits for this call or this call sees the new set.
    FCalling.store(1);
    const TCallbacks C = FCallbacks[FCurrent.load()];
    ULONG R = 0;
    if (C.Block) R = C.Block(Position(), C.Context);
    FCalling.store(0);
    return R;
  }

  // --- hooks ---

  void Fail(ULONG Op, ULONG Status) {
    if (Op - 0x1000 < FFail.size()) FFail[Op - 0x1000] = Status;
  }
  void Hold(ULONG Op, KEVENT* Release) {
    if (Op - 0x1000 < FHold.size()) FHold[Op - 0x1000] = Release;
  }
  // Stored and not added: a second jump before the next position query replaces the first.
  void Jump(int64_t Frames) { FJump.store(Frames); }
  ULONG LastAnnouncement() const { return FAnnounced.load(); }
  int64_t Announcements() const { return FAnnouncements.load(); }
  ULONG ClientVersion() const { return FClientVersion.load(); }
  LONG LastKey() const { return FLastKey.load(); }
  uint8_t* ChannelBuffer(int N) {
    std::lock_guard<std::mutex> Guard(FLock);
    return N >= 0 && N < 64 ? FBuffers[size_t(N)] : nullptr;
  }
  void OpenInfo(ULONG& Channels, ULONG& BufferBytes, ULONG& FormatCode) {
    std::lock_guard<std::mutex> Guard(FLock);
    Channels = 0;
    for (uint8_t* B : FBuffers) Channels += B ? 1 : 0;
    // An interleaved buffer carries two channels: 4 active buffers count as 8.
    if (FInterleaved) Channels *= 2;
    BufferBytes = FBufferBytes;
    FormatCode = FFormatCode;
  }
  int64_t BlocksPlayed() const { return FBlocks.load(); }

  static const TGsifTable Table;

 private:
  static NTSTATUS GetInterface(GsifInterfaceRecord* Record, PVOID Extension) {
    auto* C = static_cast<TCard*>(Extension);
    if (!Record || !C) return STATUS_INVALID_PARAMETER;
    std::snprintf(Record->FileName, sizeof(Record->FileName), "%s", C->FConfig.File.c_str());
    std::snprintf(Record->SecondName, sizeof(Record->SecondName), "SimGsif%d", C->FIndex);
    Record->Flags = 1;
    Record->Interface = &C->FInterface.I;
    if (C->FConfig.ShortForm) Record->Key = GSIF_SHORT_FORM_KEY;
    C->FRefs.fetch_add(1);
    return STATUS_SUCCESS;
  }
  static TCard* Of(IGsif* I) { return I ? reinterpret_cast<TCardInterface*>(I)->Card : nullptr; }
  static NTSTATUS QI(IGsif* I, const GUID* Iid, IGsif** Out) {
    if (Out) *Out = nullptr;
    TCard* C = Of(I);
    if (!C || !Iid || !Out) return STATUS_INVALID_PARAMETER;
    if (!(*Iid == IID_IUnknown) && !(*Iid == IID_GSIF_EXTENDED)) return STATUS_NOT_SUPPORTED;
    C->FRefs.fetch_add(1);
    *Out = I;
    return STATUS_SUCCESS;
  }
  static ULONG AddRefI(IGsif* I) { return Of(I) ? ULONG(Of(I)->FRefs.fetch_add(1) + 1) : 0; }
  // The card's object lives as long as the card: its count is kept, not acted on.
  static ULONG ReleaseI(IGsif* I) { return Of(I) ? ULONG(Of(I)->FRefs.fetch_sub(1) - 1) : 0; }
  static ULONG CallI(IGsif* I, ULONG Code, LONG Key, PVOID Buffer) {
    return Of(I) ? Of(I)->Call(Code, Key, Buffer) : GSIF_FAILED;
  }
  static NTSTATUS SetCallbacksI(IGsif* I, TGsifNotify N, TGsifBlock B, PVOID C) {
    return Of(I) ? Of(I)->SetCallbacks(N, B, C) : STATUS_INVALID_PARAMETER;
  }

  // Bytes of one frame in one channel buffer, and frames that one buffer holds.
  ULONG SampleBytes() const { return (FFormatCode & (GsifFormat32A | GsifFormat32B)) ? 4 : 2; }
  // 16-bit samples take 2 bytes, or 4 with two interleaved channels, so a 1024-byte buffer holds
  // 512 or 256 frames.
  ULONG BufferFrameBytes() const { return SampleBytes() * (FInterleaved ? 2 : 1); }
  // At least 1, because Position and ReadFrames take a remainder by it and FBufferBytes is 0
  // before the first open.
  ULONG BufferFrames() const { return std::max<ULONG>(FBufferBytes / BufferFrameBytes(), 1); }

  // The position in card units: the byte offset in a channel buffer.
  ULONG Position() {
    int64_t Frames = int64_t(FFrames.load());
    // The exchange hands the jump to the first query that comes, be it the host's or the block
    // callback's, and clears it; FFrames is left alone, so playback does not move.
    if (const int64_t J = FJump.exchange(0)) Frames += J;
    if (Frames < 0) Frames = 0;
    const ULONG Units = BufferFrameBytes();
    // Frame 600 of a 512-frame buffer with 2-byte frames lies at (600 - 512) * 2 = 176.
    return ULONG((uint64_t(Frames) % BufferFrames()) * Units);
  }

  void ReadFrames(float* Out, int Frames, int Channels) {
    const ULONG Count = BufferFrames();
    const bool Wide = SampleBytes() == 4;
    // Output channels beyond the card's own stay silent, and card channels beyond the output's are
    // dropped.
    const int Own = int(std::min<ULONG>(FChannels, ULONG(Channels)));
    const uint64_t Start = FFrames.load();
    for (int K = 0; K < Frames; ++K) {
      const ULONG At = ULONG((Start + uint64_t(K)) % Count);
      float* Frame = Out + size_t(K) * size_t(Channels);
      for (int C = 0; C < Channels; ++C) Frame[C] = 0.0f;
      for (int C = 0; C < Own; ++C) {
        // Interleaved, channel 3 is the second sample of a pair in buffer 1, at index At * 2 + 1.
        // A null buffer, such as one the host left inactive, plays silence.
        const uint8_t* Buffer = FBuffers[FInterleaved ? C / 2 : C];
        if (!Buffer) continue;
        const size_t Index = FInterleaved ? size_t(At) * 2 + size_t(C % 2) : size_t(At);
        int32_t V;
        if (Wide) {
          int32_t W;
          std::memcpy(&W, Buffer + Index * 4, 4);
          // Only the upper 16 bits are kept, so both widths share the division by 32768 and end in
          // -1.0 up to just under 1.0.
          V = W >> 16;
        } else {
          int16_t W;
          std::memcpy(&W, Buffer + Index * 2, 2);
          V = W;
        }
        Frame[C] = float(V) / 32768.0f;
      }
    }
  }

  // Checks before it writes, so a refused descriptor leaves the former geometry. The pointers are
  // kept and the samples not copied: the host's memory must stay valid until the card has stopped.
  ULONG OpenLocked(const GsifOpenDescriptor* D) {
    if (!D || RateOfCode(D->FormatCode) == 0 || D->BufferBytes == 0) return GSIF_FAILED;
    FInterleaved = (FConfig.Caps & GsifCapsInterleaved) != 0;
    FFormatCode = D->FormatCode;
    FBufferBytes = D->BufferBytes;
    FChannels = std::min<ULONG>(FConfig.Channels, 64);
    for (auto& B : FBuffers) B = nullptr;
    for (ULONG C = 0; C < 64; ++C)
      if (D->Active[C]) FBuffers[C] = static_cast<uint8_t*>(D->Buffers[C]);
    FOpened = true;
    return 0;
  }

  ULONG StartLocked() {
    if (!FOpened) return GSIF_FAILED;
    if (FOutput) return 0;
    // Counters restart before the output opens, since the playback thread may call Render as soon
    // as it exists.
    FFrames = 0;
    FBlocks = 0;
    FBlockFrames = std::max<ULONG>(FConfig.BlockFrames, 1);
    std::string Error;
    FOutput = TSoundOutput::Open(FDevice, RateOfCode(FFormatCode), int(std::clamp<ULONG>(FChannels, 1, 8)), this, Error,
                                 int(FBlockFrames));
    if (!FOutput) {
      NtkReport("the simulated card " + std::to_string(FIndex) + " cannot start: " + Error);
      return GSIF_FAILED;
    }
    return 0;
  }

  // Destroying the output ends playback; FOpened is left alone, so a stop can be followed by a
  // start with the same geometry.
  void StopLocked() { FOutput.reset(); }

  // The card's driver file, where the system keeps drivers' files.
  void KeepDriverFile() {
    const std::string Folder = WindowsFolder() + "/system32/drivers";
    ForceDirectories(Folder);
    const std::string Path = Folder + "/" + FConfig.File;
    if (FindFileIgnoringCase(Path).empty()) {
      const HANDLE H = CreateFile(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
    }
  }

  const int FIndex;
  TCardConfig FConfig;
  TOutputDeviceInfo FDevice;
  std::mutex FLock;
  bool FPlugged = false;
  DEVICE_OBJECT* FPdo = nullptr;
  std::string FLink;
  std::u16string FLinkWide;
  ULONG FCallbackCookie = 0, FContextCookie = 0;
  TCardInterface FInterface{};
  std::atomic<int64_t> FRefs{0};

  // The open geometry: written by requests while the card does not play.
  bool FOpened = false;
  int FOpens = 0;
  int FStarts = 0;
  bool FInterleaved = false;
  ULONG FFormatCode = 0;
  ULONG FBufferBytes = 0;
  ULONG FChannels = 0;
  ULONG FBlockFrames = 64;
  std::array<uint8_t*, 64> FBuffers{};
  std::unique_ptr<TSoundOutput> FOutput;

  std::atomic<uint64_t> FFrames{0};
  std::atomic<int64_t> FBlocks{0};
  std::atomic<int64_t> FJump{0};
  std::atomic<ULONG> FAnnounced{0};
  std::atomic<int64_t> FAnnouncements{0};
  std::atomic<ULONG> FClientVersion{0};
  std::atomic<LONG> FLastKey{0};

 public:
  std::atomic<int> FHolding{0};

 private:
  TCallbacks FCallbacks[2];
  std::atomic<int> FCurrent{0};
  std::atomic<int> FCalling{0};
  std::array<std::atomic<ULONG>, 16> FFail;
  std::array<std::atomic<KEVENT*>, 16> FHold;
};

// Slots 5 and 6 repeat 3 and 4, so a host gets the same behaviour through the base and the
// extended calls.
const TGsifTable TCard::Table = {&TCard::QI,           &TCard::AddRefI,       &TCard::ReleaseI,
                                 &TCard::CallI,        &TCard::SetCallbacksI, &TCard::CallI,
                                 &TCard::SetCallbacksI};

struct TCards {
  // Recursive because NtkGsifPlug calls CardOf while it holds the lock.
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TCard>> List;
};

TCards& Cards() {
  // Never destroyed, so the list outlives static destruction; NtkGsifRemoveAll is what ends the
  // cards.
  static TCards* C = new TCards;
  return *C;
}

// The pointer stays good after the lock is released, as cards leave the list only in
// NtkGsifRemoveAll; it must not be used across that call.
TCard* CardOf(int Index) {
  TCards& C = Cards();
  std::lock_guard<std::recursive_mutex> Guard(C.Lock);
  for (auto& K : C.List)
    if (K->Index() == Index) return K.get();
  return nullptr;
}

}  // namespace

namespace mmkernel {

void GsifCardsKernelStarted() { NtkGsifStartCards(); }
void GsifCardsShutdown() { NtkGsifRemoveAll(); }

}  // namespace mmkernel

void NtkGsifStartCards() {
  for (auto& [N, Config] : ReadConfigs()) {
    (void)Config;
    NtkGsifPlug(N);
  }
}

int NtkGsifCardCount() {
  TCards& C = Cards();
  std::lock_guard<std::recursive_mutex> Guard(C.Lock);
  return int(C.List.size());
}

bool NtkGsifPlug(int Card) {
  TCards& C = Cards();
  std::lock_guard<std::recursive_mutex> Guard(C.Lock);
  TCard* K = CardOf(Card);
  if (!K) {
    // The configuration is read when the card is first added. Unplugging keeps the card in the
    // list, so a later plug uses the same settings even if the registry has changed.
    C.List.push_back(std::make_unique<TCard>(Card, ConfigOf(Card)));
    K = C.List.back().get();
  }
  return K->Plug();
}

bool NtkGsifUnplug(int Card) {
  TCard* K = CardOf(Card);
  if (!K || !K->Plugged()) return false;
  K->Unplug();
  return true;
}

void NtkGsifFailOperation(int Card, ULONG Op, ULONG Status) {
  if (TCard* K = CardOf(Card)) K->Fail(Op, Status);
}

void NtkGsifHoldOperation(int Card, ULONG Op, KEVENT* Release) {
  if (TCard* K = CardOf(Card)) K->Hold(Op, Release);
}

void NtkGsifJumpPosition(int Card, int64_t Frames) {
  if (TCard* K = CardOf(Card)) K->Jump(Frames);
}

ULONG NtkGsifLastAnnouncement(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->LastAnnouncement() : 0;
}

int64_t NtkGsifAnnouncements(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->Announcements() : 0;
}

ULONG NtkGsifClientVersion(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->ClientVersion() : 0;
}

int64_t NtkGsifBlocksPlayed(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->BlocksPlayed() : 0;
}

ULONG NtkGsifFireBlock(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->FireBlock() : 0;
}

void NtkGsifRemoveAll() {
  TCards& C = Cards();
  std::lock_guard<std::recursive_mutex> Guard(C.Lock);
  // Hosts are told of each removal while the cards still exist; the destructors then find them
  // unplugged and do nothing more.
  for (auto& K : C.List) K->Unplug();
  C.List.clear();
}

std::string NtkGsifLinkName(int Card) {
  TCard* K = CardOf(Card);
  return K && K->Plugged() ? K->Link() : std::string();
}

void NtkGsifOpenInfo(int Card, ULONG& Channels, ULONG& BufferBytes, ULONG& FormatCode) {
  Channels = BufferBytes = FormatCode = 0;
  if (TCard* K = CardOf(Card)) K->OpenInfo(Channels, BufferBytes, FormatCode);
}

LONG NtkGsifLastKey(int Card) {
  TCard* K = CardOf(Card);
  return K ? K->LastKey() : 0;
}

bool NtkGsifHolding(int Card) {
  TCard* K = CardOf(Card);
  return K && K->FHolding.load() > 0;
}

uint8_t* NtkGsifChannelBuffer(int Card, int Buffer) {
  TCard* K = CardOf(Card);
  return K ? K->ChannelBuffer(Buffer) : nullptr;
}
