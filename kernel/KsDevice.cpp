// Kernel-streaming devices: the system's render filters, listed when a client enables them, each
// opened with a pin in the engines' rate. The engines of a device render into rings of their own;
// each block the pin has played is mixed, interleaved into the pin's block (engine p in channels
// 2p and 2p + 1) and written again.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Driver.h"
#include "Engine.h"
#include "HwDriver.h"
#include "Mix.h"
#include "Settings.h"
#include "ntkernel/KsKernel.h"

// One write of RequestBytes to the pin. MakePool fills it once and SubmitBlock reuses it each time
// its slot comes round. KsStreamIo is given pointers to Header and Io and the request itself as
// context, so it must stay in place while the write is queued.
struct TKsStreamRequest {
  KSSTREAM_HEADER Header;
  MDL* Mdl;
  IO_STATUS_BLOCK Io;
  KernelKsDevice* Device;
  // Position in the pool's Requests, slot times PerBlock plus the place in the block. RequestDone
  // derives from it whether this is the last request of its block.
  ULONG Index;
};

struct TKsStreamPool {
  uint8_t* Buffer;           // Blocks x PerBlock requests of RequestBytes
  ULONG Blocks;              // the Preload
  // A request is a consecutive piece of the interleaved block, not the samples of one pair: with
  // four channels, two requests of 512 bytes hold 64 frames each.
  ULONG PerBlock;            // the requests that cover one device block: one per channel pair
  TRelaxed<ULONG> NextSlot;  // the block filled next
  TKsStreamRequest* Requests;
};

namespace {

constexpr ULONG RequestBytes = 512;
// The least number of blocks in an engine's ring; KsOpen takes more when the preload needs it.
constexpr ULONG RingBlocks = 8;  // the engines' own rings
constexpr ULONG WantedBits = 16;
constexpr ULONG WantedRate = 44100;

bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

// The wave-format-tag family of sub-formats: {tag-0000-0010-8000-00aa00389b71}.
bool WaveTagSubFormat(const GUID& G) {
  // Data1 carries the tag, so replacing it in the PCM GUID leaves the other twelve bytes to decide
  // the comparison.
  GUID Base = KSDATAFORMAT_SUBTYPE_PCM;
  Base.Data1 = G.Data1;
  return SameGuid(G, Base);
}

// --- property requests -----------------------------------------------------------------------------

NTSTATUS Property(FILE_OBJECT* F, const void* Request, ULONG RequestSize, void* Out, ULONG OutSize,
                  ULONG* Returned = nullptr) {
  ULONG R = 0;
  const NTSTATUS S = KsSynchronousIoControlDevice(F, KernelMode, IOCTL_KS_PROPERTY, const_cast<void*>(Request),
                                                  RequestSize, Out, OutSize, &R);
  // Passed on after a failure too: ForEachAudioRange asks with no buffer and uses only the size
  // that comes back.
  if (Returned) *Returned = R;
  return S;
}

bool PinValue(FILE_OBJECT* F, ULONG PinId, ULONG Id, ULONG& Value) {
  const KSP_PIN P{{KSPROPSETID_Pin, Id, KSPROPERTY_TYPE_GET}, PinId, 0};
  return NT_SUCCESS(Property(F, &P, sizeof(P), &Value, sizeof(Value)));
}

ULONG PinCount(FILE_OBJECT* F) {
  const KSPROPERTY P{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
  ULONG N = 0;
  // A failed query counts as no pins, so that the callers' loops simply do not run.
  return NT_SUCCESS(Property(F, &P, sizeof(P), &N, sizeof(N))) ? N : 0;
}

// Data flowing into the filter means that the pin renders. Only the communication types sink and
// both accept a connection from a client, which is what KsCreatePin makes later.
bool RenderSink(FILE_OBJECT* F, ULONG PinId) {
  ULONG Flow = 0, Communication = 0;
  return PinValue(F, PinId, KSPROPERTY_PIN_DATAFLOW, Flow) && Flow == KSPIN_DATAFLOW_IN &&
         PinValue(F, PinId, KSPROPERTY_PIN_COMMUNICATION, Communication) &&
         (Communication == KSPIN_COMMUNICATION_SINK || Communication == KSPIN_COMMUNICATION_BOTH);
}

// The audio data ranges of a pin, each passed to Visit.
template <typename TVisit>
void ForEachAudioRange(FILE_OBJECT* F, ULONG PinId, TVisit Visit) {
  const KSP_PIN P{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, PinId, 0};
  ULONG Size = 0;
  // The status is ignored on purpose, because a query without a buffer is expected to fail while
  // still reporting the size.
  Property(F, &P, sizeof(P), nullptr, 0, &Size);
  if (Size < sizeof(KSMULTIPLE_ITEM)) return;
  auto* List = static_cast<uint8_t*>(ExAllocatePoolWithTag(PagedPool, Size, TagWdm));
  if (!List) return;
  if (NT_SUCCESS(Property(F, &P, sizeof(P), List, Size))) {
    KSMULTIPLE_ITEM H;
    std::memcpy(&H, List, sizeof(H));
    ULONG At = sizeof(H);
    // The list may differ between the two queries, so the walk is bounded by the smaller of the
    // size it states and the size that was allocated.
    for (ULONG K = 0; K < H.Count && At + sizeof(KSDATARANGE) <= std::min(H.Size, Size); ++K) {
      KSDATARANGE_AUDIO R{};
      std::memcpy(&R.DataRange, List + At, sizeof(KSDATARANGE));
      // A FormatSize smaller than the plain header, zero included, still advances by a whole
      // header, so the walk cannot stand still on one item.
      const ULONG Item = std::max<ULONG>(R.DataRange.FormatSize, sizeof(KSDATARANGE));
      // Ranges of other major formats, or too short for the audio fields, are passed over; only a
      // complete audio range is copied whole and given to Visit.
      if (Item >= sizeof(R) && At + sizeof(R) <= Size && SameGuid(R.DataRange.MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) {
        std::memcpy(&R, List + At, sizeof(R));
        Visit(R);
      }
      At += KsAlign(Item);
    }
  }
  ExFreePool(List);
}

// A range that takes the wanted format.
bool Qualifies(const KSDATARANGE_AUDIO& R, ULONG Channels) {
  // The channel test is one-sided, since a range states only a maximum. Bits and rate must lie
  // inside the range: 8 to 24 bits at 8000 to 96000 Hz qualifies, while 48000 Hz alone does not.
  return (SameGuid(R.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) || WaveTagSubFormat(R.DataRange.SubFormat)) &&
         SameGuid(R.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) && R.MaximumChannels >= Channels &&
         R.MinimumBitsPerSample <= WantedBits && WantedBits <= R.MaximumBitsPerSample &&
         R.MinimumSampleFrequency <= WantedRate && WantedRate <= R.MaximumSampleFrequency;
}

// --- opening a filter --------------------------------------------------------------------------------

NTSTATUS OpenFilter(const WCHAR* Link, HANDLE& File, FILE_OBJECT*& Object) {
  KernelObjectName N(Link);
  IO_STATUS_BLOCK Io{};
  NTSTATUS S =
      ZwCreateFile(&File, GENERIC_READ | GENERIC_WRITE, &N.Attributes, &Io, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0);
  if (!NT_SUCCESS(S)) return S;
  S = ObReferenceObjectByHandle(File, GENERIC_READ | GENERIC_WRITE, nullptr, KernelMode,
                                reinterpret_cast<PVOID*>(&Object), nullptr);
  if (!NT_SUCCESS(S)) {
    ZwClose(File);
    // Cleared so that a later CloseObject on the same fields does not close the handle a second
    // time.
    File = nullptr;
  }
  return S;
}

// Each part is optional and is nulled afterwards, so a half-opened device can be closed, and
// closing it twice does nothing more.
void CloseObject(HANDLE& Handle, FILE_OBJECT*& Object) {
  if (Object) ObDereferenceObject(Object);
  if (Handle) ZwClose(Handle);
  Object = nullptr;
  Handle = nullptr;
}

// The friendly name of an interface, from its "Device Parameters" key.
void FriendlyName(const WCHAR* Link, char* Name, size_t Capacity) {
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Link);
  HANDLE Key = nullptr;
  // Name is left as it was when the key does not open; AddFilter relies on this and tests for a
  // name that is still empty.
  if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(&U, KEY_READ, &Key))) return;
  KernelQueryText(Key, "FriendlyName", Name, Capacity);
  ZwClose(Key);
}

// A record for the filter of Link when it has a render sink pin with audio ranges.
void AddFilter(const WCHAR* Link) {
  HANDLE File = nullptr;
  FILE_OBJECT* Object = nullptr;
  if (!NT_SUCCESS(OpenFilter(Link, File, Object))) return;
  ULONG Channels = 0;
  bool Found = false;
  for (ULONG Pin = 0, N = PinCount(Object); Pin < N; ++Pin)
    if (RenderSink(Object, Pin))
      ForEachAudioRange(Object, Pin, [&](const KSDATARANGE_AUDIO& R) {
        Found = true;
        // The largest maximum over all render pins, so it may come from a different pin than the
        // one KsOpen chooses.
        Channels = std::max(Channels, R.MaximumChannels);
      });
  CloseObject(File, Object);
  if (!Found) return;
  auto* D = KernelListNew<KernelKsDevice>(Helvarn->KsDevices);
  if (!D) return;
  D->Kind = OutputKs;
  D->Tag = TagWdm;
  D->Channels = Channels;
  D->MaxChannels = Channels;
  KernelWideCopy(D->Link, sizeof(D->Link) / sizeof(WCHAR), Link);
  FriendlyName(Link, D->DisplayName, sizeof(D->DisplayName));
  if (!D->DisplayName[0]) std::snprintf(D->DisplayName, sizeof(D->DisplayName), "Kernel Streaming Device");
  // KsOpen passes this name to ReadDeviceSettings. It goes through "%s" so that a percent sign in
  // a device's name is not read as a format.
  std::snprintf(D->FileName, sizeof(D->FileName), "%s", D->DisplayName);
  D->Handle = KernelHandleCreate(Helvarn->Handles, HandleKsDevice, D);
  D->Present = 1;
  KernelListAppend(Helvarn->KsDevices, D);
}

// --- the block cycle -------------------------------------------------------------------------------

NTSTATUS RequestDone(DEVICE_OBJECT*, IRP* Irp, PVOID Context);

// Queues the requests of one slot in ascending Index. The order matters, because RequestDone takes
// the end of the highest one as the end of the block.
void SubmitBlock(KernelKsDevice* D, ULONG Slot) {
  TKsStreamPool* P = D->Pool;
  for (ULONG K = 0; K < P->PerBlock; ++K) {
    TKsStreamRequest& R = P->Requests[Slot * P->PerBlock + K];
    R.Io = IO_STATUS_BLOCK{};
    // All three invoke flags are given, so RequestDone runs whether the write succeeds, fails or
    // is cancelled, and sorts out the cases itself.
    KsStreamIo(D->PinObject, nullptr, nullptr, &RequestDone, &R, KsInvokeOnSuccess | KsInvokeOnError | KsInvokeOnCancel,
               &R.Io, &R.Header, sizeof(R.Header), KSSTREAM_WRITE, KernelMode);
  }
}

// The hyper-critical work item: the blocks whose requests have played, one after the other.
void BlockWork(DEVICE_OBJECT*, PVOID Context) {
  auto* D = static_cast<KernelKsDevice*>(Context);
  PassEnter(PassSlotKs);
  for (;;) {
    while (D->BlocksDue.load() > 0 && D->Running) {
      MixKsBlock(D);
      D->BlocksDue.fetch_sub(1);
    }
    // The flag must be cleared before BlocksDue is looked at again. If a block came due just
    // before the clearing, RequestDone saw 1 and queued nothing, so the second look finds it. If
    // it came due afterwards, RequestDone may have queued a new item; the exchange then returns 1
    // and this one leaves.
    D->WorkQueued.store(0);
    // A block that came due after the last look: the item is taken again, unless queued anew.
    if (D->BlocksDue.load() == 0 || !D->Running || D->WorkQueued.exchange(1) != 0) break;
  }
  PassLeave(PassSlotKs);
}

// A stream request ended (on the pin's thread, at DISPATCH_LEVEL): the last of a block's requests
// makes the block due.
NTSTATUS RequestDone(DEVICE_OBJECT*, IRP* Irp, PVOID Context) {
  auto* R = static_cast<TKsStreamRequest*>(Context);
  KernelKsDevice* D = R->Device;
  TKsStreamPool* P = D->Pool;
  // With two requests per block, indexes 1, 3 and 5 end a block and the others are not counted.
  // Cancelled requests, and those ending after Running was cleared, make nothing due, so the cycle
  // dies out when the device stops.
  if (Irp->IoStatus.Status == STATUS_SUCCESS && D->Running && P && R->Index % P->PerBlock == P->PerBlock - 1) {
    // Counted before the flag is tested: in the other order a running item could clear the flag,
    // see no block due and leave this one waiting.
    D->BlocksDue.fetch_add(1);
    if (D->WorkQueued.exchange(1) == 0) IoQueueWorkItem(D->BlockWork, &BlockWork, HyperCriticalWorkQueue, D);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

bool SetPinState(KernelKsDevice* D, ULONG State) {
  KSPROPERTY P{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  return NT_SUCCESS(Property(D->PinObject, &P, sizeof(P), &State, sizeof(State)));
}

// Does nothing without a pool, so KsClose can run on a device whose opening failed early.
void FreePool(KernelKsDevice* D) {
  TKsStreamPool* P = D->Pool;
  if (!P) return;
  D->Pool = nullptr;
  if (P->Requests)
    for (ULONG K = 0; K < P->Blocks * P->PerBlock; ++K)
      if (P->Requests[K].Mdl) IoFreeMdl(P->Requests[K].Mdl);
  ExFreePool(P->Requests);
  ExFreePool(P->Buffer);
  ExFreePool(P);
}

// Pairs is the number of requests per block and Preload the number of blocks: eight channels and a
// preload of 3 give 12 requests and 6144 bytes. The memory is nonpaged because RequestDone reads
// it at DISPATCH_LEVEL.
bool MakePool(KernelKsDevice* D, ULONG Pairs, ULONG Preload) {
  auto* P = static_cast<TKsStreamPool*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TKsStreamPool), TagWdm));
  if (!P) return false;
  KernelFill(P, sizeof(*P), 0);
  D->Pool = P;
  P->Blocks = Preload;
  P->PerBlock = Pairs;
  const ULONG Count = Pairs * Preload;
  P->Buffer = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size_t(Count) * RequestBytes, TagWdm));
  P->Requests =
      static_cast<TKsStreamRequest*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TKsStreamRequest) * Count, TagWdm));
  if (!P->Buffer || !P->Requests) return false;
  KernelFill(P->Buffer, size_t(Count) * RequestBytes, 0);
  // The zeroed Mdl fields let FreePool walk the whole array when IoAllocateMdl fails part of the
  // way through.
  KernelFill(P->Requests, sizeof(TKsStreamRequest) * Count, 0);
  for (ULONG K = 0; K < Count; ++K) {
    TKsStreamRequest& R = P->Requests[K];
    R.Device = D;
    R.Index = K;
    R.Header.Size = sizeof(KSSTREAM_HEADER);
    R.Header.FrameExtent = RequestBytes;
    R.Header.DataUsed = RequestBytes;
    // Consecutive requests lie next to each other, so a slot is one unbroken buffer that
    // MixKsBlock can fill as a whole. With four requests per block, slot 2 is requests 8 to 11,
    // bytes 4096 to 6143.
    R.Header.Data = P->Buffer + size_t(K) * RequestBytes;
    R.Mdl = IoAllocateMdl(R.Header.Data, RequestBytes, FALSE, FALSE, nullptr);
    if (!R.Mdl) return false;
  }
  return true;
}

// The pin's format: the data intersection of one range of the wanted format, else plain PCM.
void PinFormat(KernelKsDevice* D, ULONG Channels, uint8_t* Format, ULONG& FormatSize) {
  struct {
    KSP_PIN Pin;
    KSMULTIPLE_ITEM List;
    KSDATARANGE_AUDIO Range;
  } In{};
  In.Pin = KSP_PIN{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, D->PinId, 0};
  In.List = KSMULTIPLE_ITEM{ULONG(sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO)), 1};
  In.Range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
  In.Range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  In.Range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  In.Range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  In.Range.MaximumChannels = Channels;
  // Minimum and maximum are equal, for the rate as well, which leaves the filter no choice of bits
  // or rate in the intersection.
  In.Range.MinimumBitsPerSample = In.Range.MaximumBitsPerSample = WantedBits;
  In.Range.MinimumSampleFrequency = In.Range.MaximumSampleFrequency = WantedRate;
  ULONG Returned = 0;
  // A shorter answer is refused, because KsOpen copies a complete wave format out of the buffer.
  if (NT_SUCCESS(Property(D->FileObject, &In, sizeof(In), Format, FormatSize, &Returned)) &&
      Returned >= sizeof(KSDATAFORMAT_WAVEFORMATEX)) {
    FormatSize = Returned;
    return;
  }
  // A plain wave format; extensible, with its 22 extra bytes, beyond two channels.
  KSDATAFORMAT_WAVEFORMATEX F{};
  F.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  F.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  F.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  WAVEFORMATEX W;
  KernelWaveFormatInit(&W, WORD(WantedBits), WORD(Channels), WantedRate);
  const bool Extensible = Channels > 2;
  if (Extensible) {
    W.wFormatTag = 0xFFFE;
    W.cbSize = 22;
  }
  std::memcpy(F.WaveFormatEx, &W, sizeof(F.WaveFormatEx));
  // The extensible form is the data format header, the 18 bytes of the wave format and the 22
  // bytes that cbSize announces.
  FormatSize = Extensible ? ULONG(sizeof(KSDATAFORMAT) + 18 + 22) : ULONG(sizeof(F));
  F.DataFormat.FormatSize = FormatSize;
  KernelFill(Format, FormatSize, 0);
  std::memcpy(Format, &F, std::min<size_t>(FormatSize, sizeof(F)));
  if (Extensible) {
    // The extensible part: valid bits, the channel mask of the first channels, the sub-format.
    const uint16_t Valid = uint16_t(WantedBits);
    // Six channels give 0x3F. From 32 on the shift would be undefined, so all bits are set
    // instead.
    const ULONG Mask = Channels >= 32 ? 0xFFFFFFFFu : (1u << Channels) - 1;
    uint8_t* X = Format + sizeof(KSDATAFORMAT) + 18;
    std::memcpy(X, &Valid, 2);
    // The 22 extra bytes are two for the valid bits, four for the mask and sixteen for the GUID,
    // hence the offsets 0, 2 and 6.
    std::memcpy(X + 2, &Mask, 4);
    std::memcpy(X + 6, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID));
  }
}

}  // namespace

// --- public ---------------------------------------------------------------------------------------

NTSTATUS KsEnable() {
  if (!Helvarn->KsDevices) return STATUS_INVALID_PARAMETER;
  if (Helvarn->KsEnabled) return STATUS_SUCCESS;
  // The render filters of the system, once: the records stay until the driver goes.
  if (KernelListCount(Helvarn->KsDevices) == 0) {
    PWSTR List = nullptr;
    if (NT_SUCCESS(IoGetDeviceInterfaces(&KSCATEGORY_RENDER, nullptr, 0, &List)) && List) {
      // The list is a run of zero-ended strings closed by an empty one, so each step skips the
      // text and its terminator.
      for (PWSTR P = List; *P; P += KernelWideLength(P) + 1) AddFilter(P);
      ExFreePool(List);
    }
  }
  for (auto* D = static_cast<KernelKsDevice*>(KernelListFirst(Helvarn->KsDevices)); D;
       D = static_cast<KernelKsDevice*>(KernelListNext(Helvarn->KsDevices, D)))
    D->Present = 1;
  Helvarn->KsEnabled = 1;
  return STATUS_SUCCESS;
}

NTSTATUS KsDisable() {
  if (!Helvarn->KsEnabled) return STATUS_SUCCESS;
  // Closed under their engines: those stop, and play fails on them as on a card that went away.
  for (auto* D = static_cast<KernelKsDevice*>(KernelListFirst(Helvarn->KsDevices)); D;
       D = static_cast<KernelKsDevice*>(KernelListNext(Helvarn->KsDevices, D))) {
    // The engines are marked stopped before their device closes.
    if (KernelSnapshot* S = D->Engines.load())
      for (ULONG K = 0; K < S->Count; ++K) static_cast<KernelEngine*>(S->Items[K])->Running = 0;
    KsClose(D);
    // KsOpen refuses a device that is not present, so it stays closed until KsEnable sets the mark
    // again.
    D->Present = 0;
  }
  Helvarn->KsEnabled = 0;
  return STATUS_SUCCESS;
}

void KsFreeDevices() {
  while (auto* D = static_cast<KernelKsDevice*>(KernelListFirst(Helvarn->KsDevices))) {
    // The order matters: closing ends the mixing that reads the Engines snapshot, and the handle
    // is closed before the record is freed, so that no lookup can return a removed record.
    KsClose(D);
    SnapshotFree(D->Engines);
    KernelHandleClose(Helvarn->Handles, D->Handle);
    KernelListRemove(Helvarn->KsDevices, D);
  }
}

// Chooses a pin, creates it, pauses it and builds the pool; the pin does not play until KsStart.
// Failures after the filter is open go through KsClose, which takes back whatever was reached.
NTSTATUS KsOpen(KernelKsDevice* D, bool DirectWrite) {
  if (!D->Present || !Helvarn->KsEnabled) return ResultFail;
  // Even and between 2 and 64: a filter with five channels gives 4, one with a single channel
  // gives 2, and a maximum of 0xFFFFFFFF gives 64. Pairs already in use take precedence over what
  // the filter offers.
  const ULONG Channels = std::max<ULONG>(std::min<ULONG>(D->PairsInUse ? 2 * D->PairsInUse : D->Channels, 64) & ~1u, 2);
  const TDeviceSettings S = ReadDeviceSettings(true, false, D->FileName, DirectWrite);
  if (!NT_SUCCESS(OpenFilter(D->Link, D->File, D->FileObject))) return ResultFail;
  D->Related = IoGetRelatedDeviceObject(D->FileObject);
  // The pin factory whose ranges take the format, the most channels winning (the first on a tie).
  bool Found = false;
  ULONG Best = 0;
  for (ULONG Pin = 0, N = PinCount(D->FileObject); Pin < N; ++Pin)
    if (RenderSink(D->FileObject, Pin))
      ForEachAudioRange(D->FileObject, Pin, [&](const KSDATARANGE_AUDIO& R) {
        if (Qualifies(R, Channels) && (!Found || R.MaximumChannels > Best)) {
          Found = true;
          Best = R.MaximumChannels;
          D->PinId = Pin;
        }
      });
  if (!Found) {
    KsClose(D);
    return ResultFail;
  }
  // KsCreatePin expects the data format directly behind the KSPIN_CONNECT, so both share one
  // aligned buffer with 256 bytes for the format.
  alignas(8) uint8_t Connect[sizeof(KSPIN_CONNECT) + 256] = {};
  ULONG FormatSize = 256;
  PinFormat(D, Channels, Connect + sizeof(KSPIN_CONNECT), FormatSize);
  std::memcpy(&D->PinFormat, Connect + sizeof(KSPIN_CONNECT), sizeof(D->PinFormat));
  auto* C = reinterpret_cast<KSPIN_CONNECT*>(Connect);
  C->Interface = KSPIN_INTERFACE{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  C->Medium = KSPIN_MEDIUM{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  C->PinId = D->PinId;
  C->Priority = KSPRIORITY{0x40000000, 1};
  // Each step needs the one before it, and the chain stops at the first that fails. The pin is
  // left paused so that KsStart can queue the preload before it runs.
  if (!NT_SUCCESS(KsCreatePin(D->File, C, GENERIC_WRITE, &D->Pin)) ||
      !NT_SUCCESS(ObReferenceObjectByHandle(D->Pin, GENERIC_WRITE, nullptr, KernelMode,
                                            reinterpret_cast<PVOID*>(&D->PinObject), nullptr)) ||
      !SetPinState(D, KSSTATE_PAUSE) || !MakePool(D, Channels / 2, S.Preload)) {
    KsClose(D);
    return ResultFail;
  }
  D->BlockWork = IoAllocateWorkItem(Helvarn->Device);
  if (!D->BlockWork) {
    KsClose(D);
    return ResultFail;
  }
  // This is the engines' format, 16-bit stereo, and not the pin's, which was kept in PinFormat.
  // Block, ring and position sizes count bytes of this format.
  KernelWaveFormatInit(&D->Format, 16, 2, WantedRate);
  D->BlockSize = S.DMASize;
  // Always at least one block more than the preload, so that the starting write offset lies inside
  // the ring. With 512-byte blocks, a preload of 4 gives a ring of 4096 bytes and an offset of
  // 2048; a preload of 10 gives 5632 and 5120.
  D->RingSize = S.DMASize * std::max<ULONG>(RingBlocks, S.Preload + 1);
  D->PreloadBytes = S.DMASize * S.Preload;
  D->UnitNumerator = 1;
  D->UnitDenominator = 1;
  D->AverageBytes = D->Format.nAvgBytesPerSec;
  D->UseISR = 1;
  D->UsePos = 0;
  D->HasPos = 1;
  D->ChannelsOpened = Channels;
  D->OpenCount = 0;
  return STATUS_SUCCESS;
}

// Needs a device that KsOpen has opened. Positions, counters and the buffer start afresh, so
// nothing of an earlier run is heard or counted.
NTSTATUS KsStart(KernelKsDevice* D, bool) {
  if (!D->PinObject || !D->Pool) return ResultInvalidCall;
  D->PositionValid = 0;
  D->PlayPosition = 0;
  D->Stamp = KeQueryPerformanceCounter(nullptr).QuadPart;
  D->LastHardwarePosition = 0;
  D->MixedCount = D->BlockSize;
  D->WriteOffset = D->PreloadBytes % std::max<ULONG>(D->RingSize, 1);
  D->BlocksDue.store(0);
  TKsStreamPool* P = D->Pool;
  P->NextSlot = 0;
  KernelFill(P->Buffer, size_t(P->Blocks) * P->PerBlock * RequestBytes, 0);
  // The preload plays silence while the first blocks are mixed.
  D->Running = 1;
  // Running is already set, because RequestDone ignores whatever ends while it is clear. The whole
  // preload is queued before the pin runs, so the first block has the length of the others to be
  // mixed in.
  for (ULONG Slot = 0; Slot < P->Blocks; ++Slot) SubmitBlock(D, Slot);
  if (!SetPinState(D, KSSTATE_RUN)) {
    // Cleared first, so that the requests cancelled by the stop make no block due. The pin then
    // goes back to pause, the state in which KsOpen left it.
    D->Running = 0;
    SetPinState(D, KSSTATE_STOP);
    SetPinState(D, KSSTATE_PAUSE);
    return ResultInvalidCall;
  }
  return STATUS_SUCCESS;
}

// Also the clean-up for a KsOpen that failed, so each step copes with parts that were never made.
// The order is fixed: stop the flow, wait for the mixing, then free what the mixing used.
void KsClose(KernelKsDevice* D) {
  D->Running = 0;
  // Stopping completes what is queued as cancelled: no block comes due any more.
  if (D->PinObject) SetPinState(D, KSSTATE_STOP);
  // A block item queued or running sees the device stopped and ends.
  while (D->WorkQueued.load() != 0) std::this_thread::yield();
  // BlockWork clears its flag before it reaches PassLeave, so a zero flag does not yet show that
  // it has left. The gate is waited for before the work item and the pool are freed.
  PassGateWait();
  if (D->BlockWork) IoFreeWorkItem(D->BlockWork);
  D->BlockWork = nullptr;
  FreePool(D);
  CloseObject(D->Pin, D->PinObject);
  CloseObject(D->File, D->FileObject);
  D->PositionValid = 0;
  // The next KsOpen sizes the pin from Channels unless pairs have been set again.
  D->PairsInUse = 0;
  D->ChannelsOpened = 0;
}

// The ring takes its size from RingSize, so the device must have been opened first. It starts
// silent; null means a pair out of range or no memory.
uint8_t* KsEngineRing(KernelKsDevice* D, ULONG Pair) {
  if (Pair >= sizeof(D->Buffers) / sizeof(D->Buffers[0])) return nullptr;
  auto* Ring = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, D->RingSize, TagWdm));
  if (Ring) KernelFill(Ring, D->RingSize, 0);
  D->Buffers[Pair] = Ring;
  return Ring;
}

void KsEngineRingFree(KernelKsDevice* D, ULONG Pair) {
  if (Pair >= sizeof(D->Buffers) / sizeof(D->Buffers[0])) return;
  uint8_t* Ring = D->Buffers[Pair];
  D->Buffers[Pair] = nullptr;
  // The pointer is withdrawn first and the memory freed only after the wait, so that a pass under
  // way does not lose the ring beneath it.
  PassGateWait();
  ExFreePool(Ring);
}

ULONG KsDevicePosition(KernelKsDevice* D) {
  if (!D->PinObject) return 0;
  const KSPROPERTY P{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET};
  KSAUDIO_POSITION Position{};
  if (!NT_SUCCESS(Property(D->PinObject, &P, sizeof(P), &Position, sizeof(Position)))) return 0;
  // Bytes of the pin's format, as bytes of the engines' 16-bit stereo rings.
  const ULONG Align = std::max<ULONG>(D->ChannelsOpened * 2, 1);
  // Dividing first drops a partial frame and keeps the result on a frame boundary. With eight
  // channels, offset 20480 is frame 1280, which is byte 5120 in stereo and 1024 in a ring of 4096.
  // The narrowing comes last, after the remainder.
  return ULONG(Position.PlayOffset / Align * 4 % std::max<ULONG>(D->RingSize, 1));
}

// Called by BlockWork for each block due. It renders the engines into their rings, gathers the
// result into the slot that has just played and queues that slot again, which keeps the number of
// queued blocks at the preload.
void MixKsBlock(KernelKsDevice* D) {
  TKsStreamPool* P = D->Pool;
  if (!P || !D->Running) return;
  // Read before MixDriverBlock, so that the copy below uses the offset at which this block began,
  // whatever that call does to WriteOffset.
  const ULONG Offset = D->WriteOffset;
  MixDriverBlock(D, false);
  // The pin's block: engine p's frames in channels 2p and 2p + 1, silence where no engine plays.
  const ULONG Slot = P->NextSlot;
  const ULONG Channels = D->ChannelsOpened;
  // Four bytes are one stereo frame of an engine's ring: a block of 512 bytes is 128 frames, which
  // in a four-channel pin take 1024 bytes, two requests.
  const ULONG Frames = D->BlockSize / 4;
  auto* Out = reinterpret_cast<int16_t*>(P->Buffer + size_t(Slot) * P->PerBlock * RequestBytes);
  KernelFill(Out, size_t(Frames) * Channels * 2, 0);
  if (KernelSnapshot* S = D->Engines.load())
    for (ULONG K = 0; K < S->Count; ++K) {
      auto* E = static_cast<KernelEngine*>(S->Items[K]);
      const auto* Ring = reinterpret_cast<const int16_t*>(E->OwnRing + Offset);
      if (!E->Running || !E->OwnRing || 2 * E->Pair + 1 >= Channels) continue;
      for (ULONG F = 0; F < Frames; ++F) {
        // Pair 1 in an eight-channel pin puts samples 6 and 7 of its ring, frame 3, at positions
        // 26 and 27 of the block.
        Out[F * Channels + 2 * E->Pair] = Ring[2 * F];
        Out[F * Channels + 2 * E->Pair + 1] = Ring[2 * F + 1];
      }
    }
  SubmitBlock(D, Slot);
  // Slots are refilled in the order in which they were queued, so the next one is always the
  // oldest: with three blocks 0, 1, 2 and 0 again.
  P->NextSlot = (Slot + 1) % P->Blocks;
}
