/*
 * Finds GSIF cards through Plug and Play device-interface notifications, keeps a driver object for
 * a card that qualifies, and opens, starts and closes cards and kernel-streaming devices for the
 * engines that play through them. An arriving link leads to registry cookies, these lead to the
 * card's interface, and AddHwDriver then puts the driver into both the numbering list and the
 * mixing snapshot. HwAttachEngine opens a device for its first engine, HwStart sets it running,
 * and HwDetachEngine closes it after the last. Discovery changes the shared record and driver
 * lists under Helvarn->Lock.
 */
#include "HwDriver.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Driver.h"
#include "Engine.h"
#include "Mix.h"
#include "Settings.h"

namespace {

constexpr ULONG DefaultBufferBytes = 8192;
// Arrival requires this version of a card before it tries to make a driver; NotifyCallback reports
// the same number to the card.
constexpr ULONG MinInterfaceVersion = 0x10070;
constexpr ULONG MinDriverVersion = 0x10052;

// --- GSIF calls -------------------------------------------------------------------------------------

// The slot rule: position and announcement through the base interface's Call, everything else
// through the extended interface when it answers.
ULONG CallInterface(IGsif* I, LONG Key, ULONG Code, PVOID Buffer) {
  // A departed card has its interface cleared, so late requests end here as failures instead of
  // reaching the card.
  if (!I) return GSIF_FAILED;
  if (Code == GSIF_OP_POSITION || Code == GSIF_OP_ANNOUNCE) return I->Table->Call(I, Code, Key, Buffer);
  IGsif* X = nullptr;
  if (NT_SUCCESS(I->Table->QueryInterface(I, &IID_GSIF_EXTENDED, &X)) && X) {
    const ULONG R = X->Table->Call2(X, Code, Key, Buffer);
    // QueryInterface took a reference for this single call. The result is saved first because X
    // must not be used after its release.
    X->Table->Release(X);
    return R;
  }
  return I->Table->Call(I, Code, Key, Buffer);
}

// The card's notifications. Information and reset requests answer 1, even when the information
// request brings no buffer; other codes answer 0. The version goes to byte offset 16, the fifth
// 32-bit word, through memcpy so that Data needs no particular alignment.
ULONG NotifyCallback(ULONG Code, ULONG, PVOID Data, PVOID) {
  if (Code == GSIF_NOTIFY_INFO) {
    if (Data) {
      const ULONG Version = MinInterfaceVersion;
      std::memcpy(static_cast<uint8_t*>(Data) + 16, &Version, 4);
    }
    return 1;
  }
  return Code == GSIF_NOTIFY_RESET ? 1 : 0;
}

// The context is the interface record, not the driver, because callbacks are registered before
// AddHwDriver runs. Until a driver exists, and again after RemoveHwDriver clears the pointer, the
// block is answered with 0 and nothing is mixed.
ULONG BlockCallback(ULONG Position, PVOID Context) {
  auto* R = static_cast<TGsifIfRecord*>(Context);
  KernelHwDriver* D = R ? static_cast<KernelHwDriver*>(R->Driver) : nullptr;
  return D ? MixInterruptBlock(D, Position) : 0;
}

// Registers (or, with null, withdraws) the driver's callbacks with the card: through the extended
// interface when QueryInterface gives it, else the base slots.
void RegisterCallbacks(IGsif* I, TGsifNotify Notify, TGsifBlock Block, PVOID Context) {
  if (!I) return;
  IGsif* X = nullptr;
  if (NT_SUCCESS(I->Table->QueryInterface(I, &IID_GSIF_EXTENDED, &X)) && X) {
    X->Table->SetCallbacks2(X, Notify, Block, Context);
    X->Table->Release(X);
  } else {
    I->Table->SetCallbacks(I, Notify, Block, Context);
  }
}

// --- names and capabilities -----------------------------------------------------------------------

void CutDisplayName(const char* Caps, char* Name) {
  // The card's name field is 64 bytes and may be full, so the copy has one byte more for its own
  // terminator.
  char Text[65];
  std::memcpy(Text, Caps, 64);
  Text[64] = 0;
  // The longest mark comes first, because each contains "GSIF". "Card - GSIF" becomes "Card";
  // testing the bare word first would leave "Card - ". The search ends with the first mark found.
  for (const char* Mark : {"(supports v1.7 GSIF", " - GSIF", "GSIF"})
    if (char* At = std::strstr(Text, Mark)) {
      *At = 0;
      break;
    }
  std::snprintf(Name, 64, "%.63s", Text);
}

// A file of the system's drivers folder that can be opened for reading.
bool DriverFileExists(const char* File) {
  // The path must start out zeroed, since KernelWidenAppend looks for the present terminator and
  // writes from there.
  WCHAR Path[160] = {};
  KernelWidenAppend(Path, 160, "\\SystemRoot\\System32\\drivers\\");
  KernelWidenAppend(Path, 160, File);
  KernelObjectName N(Path);
  HANDLE H = nullptr;
  IO_STATUS_BLOCK Io{};
  // Share access 1 is FILE_SHARE_READ, and FILE_OPEN fails on a missing file instead of creating
  // it. Any failure to open counts as absence.
  if (!NT_SUCCESS(ZwCreateFile(&H, GENERIC_READ, &N.Attributes, &Io, nullptr, 0, 1, FILE_OPEN, 0, nullptr, 0)))
    return false;
  ZwClose(H);
  return true;
}

// The capability record and the display name again, while the driver is not open.
void RefreshCaps(KernelHwDriver* D) {
  // An open driver's descriptor, buffers and ring were sized from the present record, so it must
  // not change under them.
  if (D->OpenCount > 0 || !D->Present) return;
  GsifCall(D, GSIF_OP_CAPS, &D->Caps);
  D->Caps.Name[63] = 0;
  CutDisplayName(D->Caps.Name, D->DisplayName);
  D->Channels = D->Caps.Channels;
  // This replaces the whole rate mask, so FormatCodes can choose nothing but 48000 Hz. It has to
  // be repeated after each capability request, which writes the record afresh.
  if (std::strcmp(D->FileName, "Ma71.sys") == 0 && DriverFileExists("Ma72.sys")) D->Caps.RateFlags = GsifRateFlag48000;
}

// Stereo pairs a device adds to the numbering. An odd last channel is left out (5 channels give 2
// pairs) and 64 channels are the limit. For a closed GSIF card this asks the card itself, so the
// answer can change from one call to the next.
ULONG PairsOf(KernelOutput* D) {
  if (!D->Present) return 0;
  if (D->Kind == OutputGsif) RefreshCaps(static_cast<KernelHwDriver*>(D));
  return std::min<ULONG>(D->Channels, 64) / 2;
}

// Short-form cards, and cards that report a size of zero, get the default of 8192 bytes per
// buffer.
ULONG BufferBytesOf(const KernelHwDriver* D) {
  return D->Record.Key != GSIF_SHORT_FORM_KEY && D->Caps.BufferBytes ? D->Caps.BufferBytes : DefaultBufferBytes;
}

// The rate code and the sample-format code of the open descriptor; false without a known rate.
bool FormatCodes(const KernelHwDriver* D, ULONG& Rate, ULONG& Code, ULONG& Denominator) {
  // The rates are tried from 44100 Hz upwards and the first supported one wins, so a card offering
  // 44100 and 96000 is opened at 44100. Code and Denominator are left untouched when no rate
  // matches.
  const ULONG F = D->Caps.RateFlags;
  if (F & GsifRateFlag44100)
    Rate = GsifRateFlag44100;
  else if (F & GsifRateFlag48000)
    Rate = GsifRateFlag48000;
  else if (F & GsifRateFlag88200)
    Rate = GsifRateFlag88200;
  else if (F & GsifRateFlag96000)
    Rate = GsifRateFlag96000;
  else
    return false;
  const ULONG S = D->Caps.FormatFlags;
  Code = (S & GsifFormat32A) ? (Rate | GsifFormat32A) : (S & GsifFormat32B) ? (Rate | GsifFormat32B) : Rate + 0x100;
  // The denominator is 2 for 32-bit samples and 1 for 16-bit ones. OpenGsif derives both the
  // sample size and the ring size from it.
  Denominator = (S & (GsifFormat32A | GsifFormat32B)) ? 2 : 1;
  return true;
}

ULONG HzOf(ULONG RateCode) {
  switch (RateCode) {
    case GsifRateFlag44100: return 44100;
    case GsifRateFlag48000: return 48000;
    case GsifRateFlag88200: return 88200;
    // FormatCodes yields just four rate codes, so what remains here is 96000.
    default: return 96000;
  }
}

void WriteDmaSize(KernelHwDriver* D, ULONG Bytes) {
  WCHAR Path[512];
  // The key depends on the file name alone, so several cards with the same driver file share one
  // stored value.
  KernelDeviceKeyPath(D->FileName, Path, 512);
  KernelWriteDword(Path, "DMASize", Bytes);
}

// The card's block in bytes (4 bytes a frame), from its block information; 0 when it gives none.
ULONG CardBlockBytes(KernelHwDriver* D) {
  GsifBlockInfo Info{};
  if (GsifCall(D, GSIF_OP_BLOCK_INFO, &Info) != 0) return 0;
  // The card counts in frames: 256 frames give 1024 bytes. A failed request and a reported zero
  // look the same to callers, which then keep the block size they had.
  return Info.Words[1] * 4;
}

// --- hardware drivers ------------------------------------------------------------------------------

KernelHwDriver* AddHwDriver(TGsifIfRecord* R, LONG Key) {
  // Two cards may share a driver file if their keys differ; the same file with the same key is
  // refused as a duplicate.
  for (auto* D = static_cast<KernelHwDriver*>(KernelListFirst(Helvarn->HwDrivers)); D;
       D = static_cast<KernelHwDriver*>(KernelListNext(Helvarn->HwDrivers, D)))
    if (strcasecmp(D->Record.FileName, R->R.FileName) == 0 && D->Record.Key == Key) return nullptr;
  GsifInterfaceInfo Info{};
  // The card is asked again because the key may have been renumbered since the arrival check.
  if (CallInterface(R->R.Interface, Key, GSIF_OP_INFO, &Info) != 0 || Info.Words[4] < MinDriverVersion) return nullptr;
  auto* D = KernelListNew<KernelHwDriver>(Helvarn->HwDrivers);
  if (!D) return nullptr;
  D->Kind = OutputGsif;
  D->Present = 1;
  D->GsifFlag = 1;
  D->Record = R->R;
  D->Record.Key = Key;
  D->Interface = R->R.Interface;
  D->Info = Info;
  D->IfRecord = R;
  // These values keep the unit ratio and the ring size usable as divisors until OpenGsif sets the
  // real ones.
  D->UnitNumerator = 1;
  D->UnitDenominator = 1;
  D->RingSize = 1;
  std::snprintf(D->FileName, sizeof(D->FileName), "%s", R->R.FileName);
  D->PassSlot = PassSlotAllocate();
  D->Handle = KernelHandleCreate(Helvarn->Handles, HandleHwDriver, D);
  // The object is not in the list yet. KernelHandleClose ignores a handle of 0, and
  // KernelListRemove simply frees an element it does not find linked.
  if (D->PassSlot < 0 || !D->Handle) {
    PassSlotFree(D->PassSlot);
    KernelHandleClose(Helvarn->Handles, D->Handle);
    KernelListRemove(Helvarn->HwDrivers, D);
    return nullptr;
  }
  // The driver is published last, once its slot and handle exist, since the snapshot makes it
  // visible to the mixing path.
  KernelListAppend(Helvarn->HwDrivers, D);
  SnapshotAdd(Helvarn->MixDrivers, D);
  return D;
}

void FreeHwDriver(KernelHwDriver* D) {
  ExFreePool(D->SampleMemory);
  D->SampleMemory = nullptr;
  PassSlotFree(D->PassSlot);
  // Closing the handle makes the information list's reference stale, so HwDriverInfo looks up null
  // rather than freed memory.
  KernelHandleClose(Helvarn->Handles, D->Handle);
  SnapshotFree(D->Engines);
  KernelListRemove(Helvarn->HwDrivers, D);
}

// The card is gone: the driver leaves discovery and the mixing path at once, and is freed with
// its last engine (until then requests on its engines answer, and play fails).
void RemoveHwDriver(KernelHwDriver* D) {
  // The flags are cleared before the snapshot and the interface go, so that mixing and starting
  // already see a departed card.
  D->Present = 0;
  D->Running = 0;
  SnapshotRemove(Helvarn->MixDrivers, D);
  D->Interface = nullptr;
  // The two back pointers are cut together: the card's callback finds no driver, and a driver kept
  // alive by its engines holds no pointer to a record that is about to be freed.
  if (D->IfRecord) D->IfRecord->Driver = nullptr;
  D->IfRecord = nullptr;
  KernelListUnlink(Helvarn->HwDrivers, D);
  // With engines still attached the object stays allocated; HwDetachEngine frees it when the last
  // one leaves, on seeing Present at 0.
  if (D->OpenCount == 0) FreeHwDriver(D);
}

// --- interface records -------------------------------------------------------------------------------

TGsifIfRecord* FindRecord(const UNICODE_STRING* Link) {
  for (auto* R = static_cast<TGsifIfRecord*>(KernelListFirst(Helvarn->GsifRecords)); R;
       R = static_cast<TGsifIfRecord*>(KernelListNext(Helvarn->GsifRecords, R))) {
    UNICODE_STRING Known;
    RtlInitUnicodeString(&Known, R->Link);
    // TRUE makes the comparison ignore case, so the same link in different spelling still finds
    // its record.
    if (RtlEqualUnicodeString(&Known, Link, TRUE)) return R;
  }
  return nullptr;
}

void GsifInterfaceArrival(UNICODE_STRING* Link) {
  // The caller holds Helvarn->Lock. A link can be reported both by the first enumeration and by a
  // notification; the existing record makes the second report harmless.
  if (!Link || !Link->Buffer || FindRecord(Link)) return;
  HANDLE Key = nullptr;
  if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(Link, KEY_READ, &Key))) return;
  ULONG Callback = 0, Context = 0;
  const bool HasCallback = KernelQueryDword(Key, "GetInterfaceCallback", Callback);
  const bool HasContext = KernelQueryDword(Key, "DeviceExtension", Context);
  ZwClose(Key);
  if (!HasCallback || !HasContext || Callback == 0) return;
  // The registry carries cookies: a value the platform does not know calls nothing.
  const auto Get =
      reinterpret_cast<TGsifGetInterface>(const_cast<void*>(NtkResolveCookie(Callback, NtkCookieFunction)));
  if (!Get) return;
  PVOID Extension = const_cast<void*>(NtkResolveCookie(Context, NtkCookieContext));
  auto* R = KernelListNew<TGsifIfRecord>(Helvarn->GsifRecords);
  if (!R) return;
  // The record is not linked yet, so removing it only frees it. Nothing has been registered with
  // the card at this point.
  if (Get(&R->R, Extension) < 0 || !R->R.Interface) {
    KernelListRemove(Helvarn->GsifRecords, R);
    return;
  }
  R->R.FileName[63] = 0;
  R->R.SecondName[63] = 0;
  R->R.Arrived = 1;
  // Length counts bytes, not characters, and the copy stops at 511 to leave room for the
  // terminator.
  const size_t Chars = std::min<size_t>(Link->Length / 2, 511);
  std::memcpy(R->Link, Link->Buffer, Chars * 2);
  R->Link[Chars] = 0;
  KernelListAppend(Helvarn->GsifRecords, R);
  RegisterCallbacks(R->R.Interface, &NotifyCallback, &BlockCallback, R);
  GsifInterfaceInfo Info{};
  // A card that is too old keeps its record without a driver: its callbacks then answer 0, and the
  // later removal can still withdraw them.
  if (CallInterface(R->R.Interface, R->R.Key, GSIF_OP_INFO, &Info) != 0 || Info.Words[4] < MinInterfaceVersion) return;
  if (R->R.Key != GSIF_SHORT_FORM_KEY) {
    // The key becomes the number of drivers already listed with the same file. The first card of a
    // file gets 0, a second one gets 1. Short-form records keep their special key.
    LONG Same = 0;
    for (auto* D = static_cast<KernelHwDriver*>(KernelListFirst(Helvarn->HwDrivers)); D;
         D = static_cast<KernelHwDriver*>(KernelListNext(Helvarn->HwDrivers, D)))
      if (strcasecmp(D->Record.FileName, R->R.FileName) == 0) ++Same;
    R->R.Key = Same;
  }
  R->Driver = AddHwDriver(R, R->R.Key);
}

// The card's record and driver go; its callbacks are withdrawn first, so that nothing calls
// into what is freed.
void ForgetRecord(TGsifIfRecord* R) {
  if (IGsif* I = R->R.Interface) RegisterCallbacks(I, nullptr, nullptr, nullptr);
  // RemoveHwDriver may leave the driver alive for its engines, but it clears the driver's pointer
  // to this record before the record is freed below.
  R->R.Interface = nullptr;
  if (KernelHwDriver* D = R->Driver) RemoveHwDriver(D);
  KernelListRemove(Helvarn->GsifRecords, R);
}

void GsifInterfaceRemoval(UNICODE_STRING* Link) {
  if (TGsifIfRecord* R = FindRecord(Link)) ForgetRecord(R);
}

NTSTATUS InterfaceNotification(PVOID Structure, PVOID) {
  auto* N = static_cast<DEVICE_INTERFACE_CHANGE_NOTIFICATION*>(Structure);
  if (!N || !Helvarn) return STATUS_SUCCESS;
  // The arrival and removal handlers change the record and driver lists without locking, so the
  // lock is taken here, as StartGsifDiscovery does around its own loop. Other events pass without
  // effect.
  ExAcquireFastMutex(&Helvarn->Lock);
  if (N->Event == GUID_DEVICE_INTERFACE_ARRIVAL)
    GsifInterfaceArrival(N->SymbolicLinkName);
  else if (N->Event == GUID_DEVICE_INTERFACE_REMOVAL)
    GsifInterfaceRemoval(N->SymbolicLinkName);
  ExReleaseFastMutex(&Helvarn->Lock);
  return STATUS_SUCCESS;
}

// --- opening, starting and closing ------------------------------------------------------------------

NTSTATUS OpenGsif(KernelHwDriver* D, bool DirectWrite) {
  // Opens the card for its first engine: capabilities, one buffer per channel or pair, the
  // descriptor, a trial run for the block size, then the ring's geometry. On failure the sample
  // memory is released and the driver stays closed.
  RefreshCaps(D);
  if (D->Caps.CapsFlags & GsifCapsUnusable) return ResultFail;
  std::memset(&D->Descriptor, 0, sizeof(D->Descriptor));
  D->Interleaved = (D->Caps.CapsFlags & GsifCapsInterleaved) ? 1 : 0;
  const ULONG Numerator = D->Interleaved ? 1 : 2;
  const ULONG Size = BufferBytesOf(D);
  // PairsInUse comes from HwInitDevice: 3 pairs open 6 channels, while 0 opens all the card has,
  // up to 64.
  const ULONG C = std::min<ULONG>(D->PairsInUse ? 2 * D->PairsInUse : D->Caps.Channels, 64);
  // An interleaved buffer holds a whole pair, so 8 channels need 4 buffers; otherwise each channel
  // has its own.
  const ULONG Buffers = D->Interleaved ? C / 2 : C;
  ULONG RateCode = 0, Code = 0, Denominator = 1;
  if (!FormatCodes(D, RateCode, Code, Denominator)) return ResultFail;
  // All buffers are slices of one allocation, so buffer K starts at K * Size and a single free
  // releases them.
  D->SampleMemory =
      Buffers ? static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size_t(Buffers) * Size, TagWdm)) : nullptr;
  if (Buffers && !D->SampleMemory) return ResultFail;
  for (ULONG K = 0; K < Buffers; ++K) {
    D->Descriptor.Active[K] = 1;
    D->Descriptor.Buffers[K] = D->SampleMemory + size_t(K) * Size;
  }
  D->Descriptor.BufferBytes = Size;
  D->Descriptor.FormatCode = Code;
  D->BufferCount = Buffers;
  D->BufferBytes = Size;
  D->SampleBytes = Denominator == 2 ? 4 : 2;
  // The engines see 16-bit stereo at the card's rate whatever its sample format; the ring size
  // below is counted in the same terms.
  KernelWaveFormatInit(&D->Format, 16, 2, HzOf(RateCode));
  if (GsifCall(D, GSIF_OP_OPEN, &D->Descriptor) != 0) {
    ExFreePool(D->SampleMemory);
    D->SampleMemory = nullptr;
    std::memset(&D->Descriptor, 0, sizeof(D->Descriptor));
    return ResultFail;
  }
  // Silence has to be in place before the START below, which already plays these buffers.
  KernelFill(D->SampleMemory, size_t(Buffers) * Size, 0);
  ULONG Probed = 512;
  if (D->GsifFlag) {
    // The block information is requested between a START and a STOP, so the card is briefly
    // running when it answers. Without an answer the block stays at 512.
    GsifCall(D, GSIF_OP_START, nullptr);
    const ULONG Block = CardBlockBytes(D);
    GsifCall(D, GSIF_OP_STOP, nullptr);
    if (Block) {
      Probed = Block;
      WriteDmaSize(D, Block);
    }
  }
  D->ProbedBlock = Probed;
  const TDeviceSettings S = ReadDeviceSettings(false, D->GsifFlag != 0, D->FileName, DirectWrite);
  D->UseISR = S.UseISR != 0 ? 1 : 0;
  D->UsePos = S.UsePos != 0 ? 1 : 0;
  D->HasPos = S.HasPos != 0 ? 1 : 0;
  D->BlockSize = HwBlockSize(D, Probed, D->UseISR != 0);
  D->PreloadBytes = D->BlockSize * S.Preload;
  D->UnitNumerator = Numerator;
  D->UnitDenominator = Denominator;
  // Converts one card buffer into bytes of 16-bit stereo. With 8192-byte buffers, split 16-bit
  // gives 8192 * 2 / 1 = 16384, split 32-bit gives 8192, and interleaved 32-bit gives 4096.
  D->RingSize = std::max<ULONG>(Size * Numerator / Denominator, 1);
  D->AverageBytes = D->Format.nAvgBytesPerSec;
  D->ChannelsOpened = C;
  // The count stays at 0 here; HwAttachEngine raises it once the engine has its buffers too.
  D->OpenCount = 0;
  return STATUS_SUCCESS;
}

void CloseGsif(KernelHwDriver* D) {
  if (D->Running) {
    // Cleared before the STOP, so the driver no longer counts as running while the card winds
    // down.
    D->Running = 0;
    GsifCall(D, GSIF_OP_STOP, nullptr);
  }
  // The card holds pointers into the sample memory until it is closed, so the CLOSE must come
  // before the free.
  GsifCall(D, GSIF_OP_CLOSE, nullptr);
  ExFreePool(D->SampleMemory);
  D->SampleMemory = nullptr;
  D->PositionValid = 0;
  std::memset(&D->Descriptor, 0, sizeof(D->Descriptor));
  // The request for a number of pairs lasts for one opening; without a new HwInitDevice the next
  // opening takes all channels.
  D->PairsInUse = 0;
  D->ChannelsOpened = 0;
}

NTSTATUS StartGsif(KernelHwDriver* D, bool DirectWrite) {
  D->PositionValid = 0;
  // On failure Running stays 0, and a later HwStart may try again.
  if (GsifCall(D, GSIF_OP_START, nullptr) != 0) return ResultInvalidCall;
  D->PlayPosition = 0;
  D->Stamp = KeQueryPerformanceCounter(nullptr).QuadPart;
  const ULONG Block = std::max<ULONG>(D->BlockSize, 1);
  // Rounded down to a block boundary: position 1300 with 512-byte blocks becomes 1024.
  D->LastHardwarePosition = HardwarePosition(D) / Block * Block;
  const TDeviceSettings S = ReadDeviceSettings(false, D->GsifFlag != 0, D->FileName, DirectWrite);
  // The preload is read again here, so a setting changed since the opening takes effect at this
  // start.
  D->PreloadBytes = D->BlockSize * S.Preload;
  D->MixedCount = D->BlockSize;
  // Writing begins the preload ahead of the card and wraps at the ring's end: position 15360 plus
  // 2048 in a ring of 16384 gives 1024.
  D->WriteOffset = (D->LastHardwarePosition + D->PreloadBytes) % std::max<ULONG>(D->RingSize, 1);
  if (!D->GsifFlag && (D->Caps.CapsFlags & GsifCapsAnnounce)) {
    // Turns ring bytes back into the card's own units, the reverse of the ratio in OpenGsif. For
    // split 16-bit buffers, offset 1024 becomes 1024 / 2 * 1 = 512.
    ULONG Units = D->WriteOffset / std::max<ULONG>(D->UnitNumerator, 1) * D->UnitDenominator;
    GsifCall(D, GSIF_OP_ANNOUNCE, &Units);
  }
  // Set after the positions above have been filled in, because it marks the driver as running.
  D->Running = 1;
  return STATUS_SUCCESS;
}

// The engine's part of the driver's ring.
void TakeBuffers(KernelOutput* D, KernelEngine* E) {
  E->RingSize = D->RingSize;
  E->BlockSize = D->BlockSize;
  E->Format = D->Format;
  // Two full rounds of the ring, counted in blocks: 2 * 16384 / 512 = 64.
  E->SilenceBlocks = 2 * E->RingSize / std::max<ULONG>(E->BlockSize, 1);
  if (D->Kind == OutputGsif) {
    auto* G = static_cast<KernelHwDriver*>(D);
    if (G->Interleaved) {
      // Pair 3 uses buffer 3 when interleaved, and buffers 6 and 7 when each channel has its own.
      // HwAttachEngine has checked the pair against the opened channels before this.
      E->Buffer1 = G->SampleMemory + size_t(E->Pair) * G->BufferBytes;
      E->Layout = G->SampleBytes == 4 ? LayoutStereo32 : LayoutStereo16;
    } else {
      E->Buffer1 = G->SampleMemory + size_t(2 * E->Pair) * G->BufferBytes;
      E->Buffer2 = G->SampleMemory + size_t(2 * E->Pair + 1) * G->BufferBytes;
      E->Layout = G->SampleBytes == 4 ? LayoutSplit32 : LayoutSplit16;
    }
  } else {
    // A kernel-streaming engine gets its ring afterwards, from KsEngineRing in HwAttachEngine.
    E->Layout = LayoutKs16;
  }
}

}  // namespace

// --- public --------------------------------------------------------------------------------------------

ULONG GsifCall(KernelHwDriver* D, ULONG Code, PVOID Buffer) {
  // Uses the key AddHwDriver settled on, which can differ from the one the card first gave.
  return CallInterface(D->Interface, D->Record.Key, Code, Buffer);
}

NTSTATUS StartGsifDiscovery() {
  THelvarnState* H = Helvarn;
  PWSTR List = nullptr;
  if (NT_SUCCESS(IoGetDeviceInterfaces(&GUID_GSIF_CLASS, nullptr, 0, &List)) && List) {
    ExAcquireFastMutex(&H->Lock);
    // The list is a run of terminated strings closed by an empty one, so each step skips a string
    // and its terminator.
    for (PWSTR P = List; *P; P += KernelWideLength(P) + 1) {
      UNICODE_STRING U;
      RtlInitUnicodeString(&U, P);
      GsifInterfaceArrival(&U);
    }
    ExReleaseFastMutex(&H->Lock);
    ExFreePool(List);
  }
  auto* Ext = static_cast<KernelDeviceExtension*>(H->Device->DeviceExtension);
  return IoRegisterPlugPlayNotification(EventCategoryDeviceInterfaceChange, 0, const_cast<GUID*>(&GUID_GSIF_CLASS),
                                        H->Driver, &InterfaceNotification, nullptr, &Ext->GsifNotification);
}

void StopGsifDiscovery() {
  THelvarnState* H = Helvarn;
  auto* Ext = static_cast<KernelDeviceExtension*>(H->Device->DeviceExtension);
  // Unregistered outside the lock, because InterfaceNotification takes the same lock. The records
  // are forgotten afterwards.
  if (Ext->GsifNotification) IoUnregisterPlugPlayNotification(Ext->GsifNotification);
  Ext->GsifNotification = nullptr;
  ExAcquireFastMutex(&H->Lock);
  while (auto* R = static_cast<TGsifIfRecord*>(KernelListFirst(H->GsifRecords))) ForgetRecord(R);
  ExReleaseFastMutex(&H->Lock);
}

ULONG HwBlockSize(const KernelOutput* D, ULONG ProbedBlock, bool UseISR) {
  if (D->Kind != OutputGsif || !static_cast<const KernelHwDriver*>(D)->GsifFlag) return 512;
  const ULONG Block = UseISR ? ProbedBlock : std::min<ULONG>(ProbedBlock, 512);
  // Doubles from 2 until the block fits: 600 bytes with UseISR give 1024, without it 512. The
  // upper bound stops the shift before B could overflow to 0 and loop for ever.
  ULONG B = 2;
  while (B < Block && B < 0x80000000u) B <<= 1;
  return B;
}

// Measures a closed card's block by opening it briefly with silent buffers for its first pair. It
// uses its own memory and descriptor, so the driver's fields for a real opening stay untouched. An
// open, absent or unflagged driver is reported as success without a trial.
NTSTATUS ProbeHwDriver(KernelHwDriver* D) {
  if (!D->GsifFlag || D->OpenCount > 0 || !D->Present) return STATUS_SUCCESS;
  RefreshCaps(D);
  if (D->Caps.CapsFlags & GsifCapsUnusable) return ResultFail;
  const ULONG Size = BufferBytesOf(D);
  const bool Interleaved = (D->Caps.CapsFlags & GsifCapsInterleaved) != 0;
  const ULONG Buffers = Interleaved ? 1 : 2;
  ULONG RateCode = 0, Code = 0, Denominator = 1;
  if (!FormatCodes(D, RateCode, Code, Denominator)) return ResultFail;
  auto* Memory = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size_t(Buffers) * Size, TagWdm));
  if (!Memory) return ResultFail;
  KernelFill(Memory, size_t(Buffers) * Size, 0);
  auto* Descriptor =
      static_cast<GsifOpenDescriptor*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(GsifOpenDescriptor), TagWdm));
  if (!Descriptor) {
    ExFreePool(Memory);
    return ResultFail;
  }
  std::memset(Descriptor, 0, sizeof(*Descriptor));
  for (ULONG K = 0; K < Buffers; ++K) {
    Descriptor->Active[K] = 1;
    Descriptor->Buffers[K] = Memory + size_t(K) * Size;
  }
  Descriptor->BufferBytes = Size;
  Descriptor->FormatCode = Code;
  NTSTATUS Result = ResultFail;
  if (GsifCall(D, GSIF_OP_OPEN, Descriptor) == 0) {
    GsifCall(D, GSIF_OP_START, nullptr);
    const ULONG Block = CardBlockBytes(D);
    GsifCall(D, GSIF_OP_STOP, nullptr);
    GsifCall(D, GSIF_OP_CLOSE, nullptr);
    // Without a block the earlier probe result and the stored size remain, and the probe still
    // counts as successful because the card could be opened.
    if (Block) {
      D->ProbedBlock = Block;
      WriteDmaSize(D, Block);
    }
    Result = STATUS_SUCCESS;
  }
  ExFreePool(Descriptor);
  ExFreePool(Memory);
  return Result;
}

// Must count in the same order and under the same KsEnabled condition as FindHwDevice, or an index
// below the count could name no device.
ULONG HwDeviceCount() {
  ULONG Count = 0;
  for (auto* D = static_cast<KernelOutput*>(KernelListFirst(Helvarn->HwDrivers)); D;
       D = static_cast<KernelOutput*>(KernelListNext(Helvarn->HwDrivers, D)))
    Count += PairsOf(D);
  if (Helvarn->KsEnabled)
    for (auto* D = static_cast<KernelOutput*>(KernelListFirst(Helvarn->KsDevices)); D;
         D = static_cast<KernelOutput*>(KernelListNext(Helvarn->KsDevices, D)))
      Count += PairsOf(D);
  return Count;
}

KernelOutput* FindHwDevice(ULONG DeviceIndex, ULONG& Pair) {
  // Base is the index of the current device's first pair. With 4 pairs on the first card and 2 on
  // the second, index 5 gives the second card and pair 1. Pair is written only on success.
  ULONG Base = 0;
  for (KernelList* L : {Helvarn->HwDrivers, Helvarn->KsEnabled ? Helvarn->KsDevices : nullptr})
    for (auto* D = static_cast<KernelOutput*>(KernelListFirst(L)); D;
         D = static_cast<KernelOutput*>(KernelListNext(L, D))) {
      const ULONG Pairs = PairsOf(D);
      if (DeviceIndex < Base + Pairs) {
        Pair = DeviceIndex - Base;
        return D;
      }
      Base += Pairs;
    }
  return nullptr;
}

bool HwDeviceName(ULONG DeviceIndex, char* Name, size_t Capacity) {
  ULONG Pair = 0;
  KernelOutput* D = FindHwDevice(DeviceIndex, Pair);
  if (!D) return false;
  // Channel numbers start at 1, so pair 1 reads "(3+4)". A kernel-streaming device with at most
  // one pair needs no suffix.
  if (D->Kind == OutputKs && D->Channels <= 2)
    std::snprintf(Name, Capacity, "%s", D->DisplayName);
  else
    std::snprintf(Name, Capacity, "%s (%d+%d)", D->DisplayName, int(2 * Pair + 1), int(2 * Pair + 2));
  return true;
}

bool HwDeviceLatency(ULONG DeviceIndex, ULONG& Latency) {
  ULONG Pair = 0;
  KernelOutput* D = FindHwDevice(DeviceIndex, Pair);
  if (!D) return false;
  // B is the block in bytes and Preload a number of blocks; half a block is taken off. With 512
  // and 4 this is (2129920 - 266240) / 176400, which truncates to 10 ms.
  ULONG B;
  TDeviceSettings S;
  if (D->Kind == OutputGsif) {
    auto* G = static_cast<KernelHwDriver*>(D);
    // Probing comes before the settings are read, so a newly measured DMASize has already been
    // stored.
    ProbeHwDriver(G);
    S = ReadDeviceSettings(false, G->GsifFlag != 0, G->FileName, true);
    B = HwBlockSize(D, S.DMASize, S.UseISR != 0);
  } else {
    S = ReadDeviceSettings(true, false, D->FileName, true);
    B = S.DMASize;
  }
  // As written: unsigned 32-bit arithmetic, 16-bit stereo at 44100 Hz with a 4 % margin.
  Latency = (B * S.Preload * 1040u - (B / 2) * 1040u) / 176400u;
  return true;
}

void BuildHwDriverInfoList() {
  KernelList* L = Helvarn->InfoList;
  KernelListClear(L);
  auto Listed = [&](ULONG Kind, const char* File) {
    for (auto* I = static_cast<KernelHwDriverInfo*>(KernelListFirst(L)); I;
         I = static_cast<KernelHwDriverInfo*>(KernelListNext(L, I)))
      if (I->Kind == Kind && strncasecmp(I->FileName, File, sizeof(I->FileName) - 1) == 0) return true;
    return false;
  };
  for (KernelList* Source : {Helvarn->HwDrivers, Helvarn->KsDevices})
    for (auto* D = static_cast<KernelOutput*>(KernelListFirst(Source)); D;
         D = static_cast<KernelOutput*>(KernelListNext(Source, D))) {
      if (D->Kind == OutputGsif) RefreshCaps(static_cast<KernelHwDriver*>(D));
      // Cards sharing a driver file share one entry, as their settings are kept per file.
      // Kernel-streaming devices are each listed, even while they are disabled for the numbering.
      if (D->Kind == OutputGsif && Listed(OutputGsif, D->FileName)) continue;
      auto* I = static_cast<KernelHwDriverInfo*>(KernelListAllocate(L));
      if (!I) return;
      I->Kind = D->Kind;
      I->Tag = D->Tag;
      std::snprintf(I->FileName, sizeof(I->FileName), "%.19s", D->FileName);
      std::snprintf(I->DisplayName, sizeof(I->DisplayName), "%.63s", D->DisplayName);
      // A handle rather than a pointer, so that an entry may outlive its driver.
      I->Reference = D->Handle;
      KernelListAppend(L, I);
    }
}

ULONG HwDriverInfoCount() { return KernelListCount(Helvarn->InfoList); }

NTSTATUS HwDriverInfo(ULONG Index, KernelHwDriverInfo& Info) {
  auto* I = static_cast<KernelHwDriverInfo*>(KernelListAt(Helvarn->InfoList, Index));
  if (!I) return ResultInvalidArg;
  if (I->Kind == OutputGsif) {
    // Null once the driver has been freed. The settings are still found through the entry's file
    // name, and the block size falls back to 512.
    auto* D = static_cast<KernelHwDriver*>(KernelHandleLookup(Helvarn->Handles, I->Reference, HandleHwDriver));
    if (D && D->Present) {
      RefreshCaps(D);
      ProbeHwDriver(D);
      std::snprintf(I->DisplayName, sizeof(I->DisplayName), "%.63s", D->DisplayName);
    }
    const TDeviceSettings S = ReadDeviceSettings(false, true, I->FileName, true);
    I->Preload = S.Preload;
    I->DMASize = S.DMASize;
    I->UseISR = ULONG(S.UseISR);
    I->Gsif = 1;
    I->BlockSize = D ? HwBlockSize(D, S.DMASize, S.UseISR != 0) : 512;
  } else {
    const TDeviceSettings S = ReadDeviceSettings(true, false, I->FileName, true);
    I->Preload = S.Preload;
    I->DMASize = S.DMASize;
    I->UseISR = ULONG(S.UseISR);
    I->Gsif = 0;
    I->BlockSize = S.DMASize;
  }
  Info = *I;
  return STATUS_SUCCESS;
}

NTSTATUS HwInitDevice(ULONG DeviceIndex) {
  ULONG Pair = 0;
  KernelOutput* D = FindHwDevice(DeviceIndex, Pair);
  if (!D) return ResultInvalidArg;
  // The highest pair asked for decides how many are opened: pair 2 raises the count to 3. A device
  // already open is not widened by this.
  D->PairsInUse = std::max(D->PairsInUse, Pair + 1);
  Helvarn->HQResampling = ReadKernelSwitch("HQResampling", false) ? 1 : 0;
  return STATUS_SUCCESS;
}

namespace {

// Closes a driver that its first engine has opened.
void CloseOutput(KernelOutput* D) {
  if (D->Kind == OutputGsif)
    CloseGsif(static_cast<KernelHwDriver*>(D));
  else
    KsClose(static_cast<KernelKsDevice*>(D));
}

}  // namespace

NTSTATUS HwAttachEngine(KernelOutput* D, KernelEngine* E, bool DirectWrite) {
  const bool First = D->OpenCount == 0;
  if (First) {
    const NTSTATUS S = D->Kind == OutputGsif ? OpenGsif(static_cast<KernelHwDriver*>(D), DirectWrite)
                                             : KsOpen(static_cast<KernelKsDevice*>(D), DirectWrite);
    if (!NT_SUCCESS(S)) return S;
  }
  // An earlier engine may have opened fewer channels than this one needs: 4 opened channels allow
  // pairs 0 and 1. The device is closed again only if this call opened it.
  if (E->Pair >= D->ChannelsOpened / 2) {
    if (First) CloseOutput(D);
    return ResultFail;
  }
  TakeBuffers(D, E);
  // One 32-bit sum for each 16-bit sample of a block, hence twice the block's bytes: 512 bytes
  // hold 256 samples and need 1024.
  E->Accumulator = static_cast<int32_t*>(ExAllocatePoolWithTag(NonPagedPool, size_t(E->BlockSize) * 2, TagWdm));
  if (D->Kind == OutputKs) E->OwnRing = KsEngineRing(static_cast<KernelKsDevice*>(D), E->Pair);
  if (!E->Accumulator || (D->Kind == OutputKs && !E->OwnRing)) {
    ExFreePool(E->Accumulator);
    E->Accumulator = nullptr;
    if (D->Kind == OutputKs) KsEngineRingFree(static_cast<KernelKsDevice*>(D), E->Pair);
    E->OwnRing = nullptr;
    if (First) CloseOutput(D);
    return ResultFail;
  }
  E->Opened = 1;
  // Raised only after everything has succeeded, so failed attachments need no matching detach.
  ++D->OpenCount;
  return STATUS_SUCCESS;
}

void HwDetachEngine(KernelOutput* D, KernelEngine* E) {
  // An engine that never attached, or has already been detached, must not lower the count.
  if (!E->Opened) return;
  // The device may play on for other engines, so this engine's part of the ring is silenced before
  // it lets go.
  ZeroEngineRegion(E, 0, E->RingSize);
  E->Opened = 0;
  if (D->Kind == OutputKs) {
    KsEngineRingFree(static_cast<KernelKsDevice*>(D), E->Pair);
    E->OwnRing = nullptr;
  }
  if (--D->OpenCount > 0) return;
  if (D->Kind == OutputGsif) {
    auto* G = static_cast<KernelHwDriver*>(D);
    CloseGsif(G);
    // The card left while engines were attached; RemoveHwDriver put off the free until now.
    if (!G->Present) FreeHwDriver(G);
  } else {
    KsClose(static_cast<KernelKsDevice*>(D));
  }
}

NTSTATUS HwStart(KernelOutput* D, bool DirectWrite) {
  if (!D->Present) return ResultInvalidCall;
  // A further engine joins a running device without restarting it, which would reset the positions
  // of the others.
  if (D->Running) return STATUS_SUCCESS;
  return D->Kind == OutputGsif ? StartGsif(static_cast<KernelHwDriver*>(D), DirectWrite)
                               : KsStart(static_cast<KernelKsDevice*>(D), DirectWrite);
}
