/*
 * Talks to kernel-streaming drivers through property requests and keeps what they answer about
 * their pins. Each property request goes through TKsIrpTarget::SyncIoctl, which blocks until the
 * driver is done. A filter has to be opened before it can be queried; EnumeratePins then makes a
 * pin per index through the virtual MakePin, keeps those whose Init succeeds and sorts them by
 * direction. ChannelCount later works from the data ranges stored in the pins, without a further
 * request. The filter owns its pins and nodes, which point back to it and so must not outlive it.
 */
#include "KsFilter.h"

#include <algorithm>
#include <cstring>

#include "win/Files.h"
#include "win/Sync.h"

// Shared by the whole program: KsLoad fills these and KsUnload sets them back to null, so a caller
// tests a pointer before using it.
TSetupDiGetClassDevsA KsSetupDiGetClassDevsA = nullptr;
TSetupDiDestroyDeviceInfoList KsSetupDiDestroyDeviceInfoList = nullptr;
TSetupDiEnumDeviceInterfaces KsSetupDiEnumDeviceInterfaces = nullptr;
TSetupDiGetDeviceInterfaceDetailA KsSetupDiGetDeviceInterfaceDetailA = nullptr;
TSetupDiOpenDeviceInterfaceRegKey KsSetupDiOpenDeviceInterfaceRegKey = nullptr;
TSetupDiGetDeviceRegistryPropertyA KsSetupDiGetDeviceRegistryPropertyA = nullptr;
TSetupDiGetDeviceInterfaceAlias KsSetupDiGetDeviceInterfaceAlias = nullptr;
TKsCreatePin KsCreatePinProc = nullptr;

MM_IMPLEMENT_CLASS(TKsIrpTarget)
MM_IMPLEMENT_CLASS(TKsPin)
MM_IMPLEMENT_CLASS(TPCMAudioPin)
MM_IMPLEMENT_CLASS(TKsNode)
MM_IMPLEMENT_CLASS(TKsFilter)
MM_IMPLEMENT_CLASS(TPCMAudioFilter)
MM_IMPLEMENT_CLASS(TKsTopologyFilter)
MM_IMPLEMENT_CLASS(TKsSysAudioDeviceFilter)
MM_IMPLEMENT_CLASS(TKsSysAudio)

namespace {

bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

// The wave-format sub-formats differ only in their first two bytes (the format tag).
bool WaveSubFormat(const GUID& G) {
  // Skips the two tag bytes and compares the other 14 of the 16. GUID_NULL is accepted as well, as
  // a range that leaves the sub-format open.
  return std::memcmp(reinterpret_cast<const uint8_t*>(&G) + 2,
                     reinterpret_cast<const uint8_t*>(&KSDATAFORMAT_SUBTYPE_WAVEFORMATEX) + 2, 14) == 0 ||
         SameGuid(G, GUID_NULL);
}

// Walks the items of a list answer (each on an 8-byte boundary, its first field its size),
// staying inside the answer.
template <typename F>
void ForEachItem(const std::vector<uint8_t>& Answer, F&& Visit) {
  if (Answer.size() < sizeof(KSMULTIPLE_ITEM)) return;
  KSMULTIPLE_ITEM H;
  std::memcpy(&H, Answer.data(), sizeof(H));
  // The driver's own size field may claim more than was received, so the smaller of the two bounds
  // the walk.
  const size_t End = std::min<size_t>(Answer.size(), H.Size);
  size_t At = sizeof(KSMULTIPLE_ITEM);
  for (ULONG I = 0; I < H.Count && At + sizeof(ULONG) <= End; ++I) {
    ULONG Size;
    std::memcpy(&Size, Answer.data() + At, sizeof(Size));
    if (Size < sizeof(ULONG) || At + Size > End) return;
    if (!Visit(Answer.data() + At, Size)) return;
    // The first item starts at offset 8, after the list header. An 84-byte audio range there is
    // followed by the next item at 96, since 84 is rounded up to 88. Visit ends the walk early by
    // returning false.
    At += KsAlign(Size);
  }
}

// The fixed-size items of a list answer (interfaces, mediums, node types).
template <typename T>
std::vector<T> Items(const std::vector<uint8_t>& Answer) {
  std::vector<T> R;
  if (Answer.size() < sizeof(KSMULTIPLE_ITEM)) return R;
  KSMULTIPLE_ITEM H;
  std::memcpy(&H, Answer.data(), sizeof(H));
  const size_t End = std::min<size_t>(Answer.size(), H.Size);
  // These items are packed at sizeof(T) with no size field of their own. A count larger than the
  // answer can hold is cut to the whole items present.
  for (size_t I = 0, At = sizeof(KSMULTIPLE_ITEM); I < H.Count && At + sizeof(T) <= End; ++I, At += sizeof(T)) {
    T V;
    std::memcpy(&V, Answer.data() + At, sizeof(T));
    R.push_back(V);
  }
  return R;
}

// Turns little-endian UTF-16 bytes into UTF-8, up to the first zero character or the end; an odd
// last byte is ignored. For example E9 00 is 0xE9, which becomes C3 A9.
std::string WideToText(const std::vector<uint8_t>& W) {
  std::string S;
  for (size_t I = 0; I + 1 < W.size(); I += 2) {
    uint32_t C = uint32_t(W[I]) | (uint32_t(W[I + 1]) << 8);
    if (C == 0) break;
    // Surrogates are not combined: a character outside the 16-bit range comes out as two question
    // marks.
    if (C >= 0xD800 && C < 0xE000) C = '?';
    if (C < 0x80) {
      S += char(C);
    } else if (C < 0x800) {
      S += char(0xC0 | (C >> 6));
      S += char(0x80 | (C & 0x3F));
    } else {
      S += char(0xE0 | (C >> 12));
      S += char(0x80 | ((C >> 6) & 0x3F));
      S += char(0x80 | (C & 0x3F));
    }
  }
  return S;
}

}  // namespace

// --- TKsIrpTarget ------------------------------------------------------------------------

bool TKsIrpTarget::SyncIoctl(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD* Returned) {
  DWORD Got = 0;
  if (Returned) *Returned = 0;
  if (!IsValidHandle(FHandle)) return false;
  OVERLAPPED Ov{};
  // A manual-reset event, created unsignaled, private to this one request. It and the OVERLAPPED
  // live on until the wait is over, because the driver writes to them on completion.
  Ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!Ov.hEvent) return false;
  BOOL Ok = DeviceIoControl(FHandle, Code, const_cast<void*>(In), InSize, Out, OutSize, &Got, &Ov);
  DWORD Error = Ok ? 0 : GetLastError();
  if (!Ok && Error == ERROR_IO_PENDING) {
    WaitForSingleObject(Ov.hEvent, INFINITE);
    // For a pending request the outcome is in the OVERLAPPED: Internal holds the final status, 0
    // for success, and InternalHigh the number of bytes transferred.
    Got = DWORD(Ov.InternalHigh);
    Error = DWORD(Ov.Internal);
    Ok = Error == 0;
  }
  CloseHandle(Ov.hEvent);
  // A size query: no output buffer, and the size it needs is the answer.
  if (!Ok && OutSize == 0 && (Error == ERROR_INSUFFICIENT_BUFFER || Error == DWORD(ERROR_MORE_DATA))) Ok = TRUE;
  if (Returned) *Returned = Ok ? Got : 0;
  return Ok;
}

namespace {

std::vector<uint8_t> Request(const GUID& Set, ULONG Id, ULONG Flags, const void* Extra, DWORD ExtraSize) {
  // The driver expects one block: 16 bytes of set, 4 of id, 4 of flags, then the pin or node
  // selector. With the 8-byte pin selector that makes 32 bytes.
  KSPROPERTY P{Set, Id, Flags};
  std::vector<uint8_t> R(sizeof(P) + ExtraSize);
  std::memcpy(R.data(), &P, sizeof(P));
  if (ExtraSize) std::memcpy(R.data() + sizeof(P), Extra, ExtraSize);
  return R;
}

}  // namespace

bool TKsIrpTarget::GetPropertySimple(const GUID& Set, ULONG Id, void* Value, DWORD Size, const void* Extra,
                                     DWORD ExtraSize) {
  const std::vector<uint8_t> R = Request(Set, Id, KSPROPERTY_TYPE_GET, Extra, ExtraSize);
  DWORD Got = 0;
  // An answer shorter than the value counts as failure, so a caller must not use Value after
  // false; part of it may have been written.
  return SyncIoctl(IOCTL_KS_PROPERTY, R.data(), DWORD(R.size()), Value, Size, &Got) && Got == Size;
}

bool TKsIrpTarget::SetPropertySimple(const GUID& Set, ULONG Id, const void* Value, DWORD Size, const void* Extra,
                                     DWORD ExtraSize) {
  const std::vector<uint8_t> R = Request(Set, Id, KSPROPERTY_TYPE_SET, Extra, ExtraSize);
  DWORD Got = 0;
  // For a set request the value travels in the output buffer argument, hence the cast; the
  // returned count is not looked at.
  return SyncIoctl(IOCTL_KS_PROPERTY, R.data(), DWORD(R.size()), const_cast<void*>(Value), Size, &Got);
}

bool TKsIrpTarget::GetPropertyMulti(const GUID& Set, ULONG Id, std::vector<uint8_t>& Value, const void* Extra,
                                    DWORD ExtraSize) {
  Value.clear();
  const std::vector<uint8_t> R = Request(Set, Id, KSPROPERTY_TYPE_GET, Extra, ExtraSize);
  DWORD Size = 0;
  // An answer of size zero is treated as a failure, so a true result means the driver announced
  // some data. Value is left empty on each failure path.
  if (!SyncIoctl(IOCTL_KS_PROPERTY, R.data(), DWORD(R.size()), nullptr, 0, &Size) || Size == 0) return false;
  Value.resize(Size);
  DWORD Got = 0;
  if (!SyncIoctl(IOCTL_KS_PROPERTY, R.data(), DWORD(R.size()), Value.data(), Size, &Got)) {
    Value.clear();
    return false;
  }
  // The second answer may be shorter than the size announced; the unused tail is cut so that
  // parsers do not read zeros as items.
  Value.resize(std::min<DWORD>(Got, Size));
  return true;
}

void TKsIrpTarget::CloseTarget() {
  if (IsValidHandle(FHandle)) CloseHandle(FHandle);
  // Clearing the handle makes a second close harmless and lets the object be opened again.
  FHandle = nullptr;
}

// --- pins ----------------------------------------------------------------------------------

TKsPin::TKsPin(TKsFilter* Filter, ULONG Index) : FFilter(Filter), FIndex(Index) {
  // Auto-reset and unsignaled at first. One that could not be created stays null, and the
  // destructor skips it.
  for (HANDLE& E : FEvents) E = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

TKsPin::~TKsPin() {
  ClosePin();
  for (HANDLE& E : FEvents)
    if (E) CloseHandle(E);
}

bool TKsPin::ReadCommunication() {
  // The selector is the pin number and a reserved zero. The question goes to the filter's handle,
  // because the pin itself need not be connected yet.
  const ULONG Extra[2] = {FIndex, 0};
  return FFilter->GetPropertySimple(KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, &FCommunication,
                                    sizeof(FCommunication), Extra, 8);
}

bool TKsPin::ReadBasics() {
  const ULONG Extra[2] = {FIndex, 0};
  return FFilter->GetPropertySimple(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &FDataFlow, sizeof(FDataFlow), Extra, 8);
}

bool TKsPin::Init() { return ReadCommunication() && ReadBasics(); }

bool TKsPin::SetState(ULONG State) {
  if (FIOMode != 0 && FIOMode != 1) return false;
  // Unlike the reads above, this goes to the pin's own handle, so it fails until the pin has been
  // created. FState changes only once the driver has agreed.
  if (!SetPropertySimple(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &State, sizeof(State))) return false;
  FState = State;
  return true;
}

void TKsPin::ClosePin() {
  if (!IsValidHandle(FHandle)) return;
  // The stop has to come before the close, while the handle still works. Its result is ignored:
  // the handle is closed either way.
  SetState(KSSTATE_STOP);
  CloseTarget();
}

TPCMAudioPin::TPCMAudioPin(TKsFilter* Filter, ULONG Index) : TKsPin(Filter, Index) {
  // Prepares everything but the wave format, which CreatePin copies in. TConnect places the data
  // format directly behind KSPIN_CONNECT, where KsCreatePin looks for it, so the two members must
  // stay adjacent and in this order.
  KSPIN_CONNECT& C = FConnect.Connect;
  C.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  C.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  C.PinId = Index;
  // Null because the pin connects to this program and not to another kernel pin.
  C.PinToHandle = nullptr;
  C.Priority = {0x40000000, 1};
  KSDATAFORMAT& F = FConnect.Format.DataFormat;
  F.FormatSize = sizeof(KSDATAFORMAT_WAVEFORMATEX);
  F.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  F.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  F.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
}

// Passes only pins that can stream wave audio; the first unmet condition ends the reading, so a
// rejected pin may have some fields filled and others empty. The interface and medium demanded
// here are the same ones the constructor puts into the connection record.
bool TPCMAudioPin::Init() {
  // Sinks, sources or both.
  if (!ReadCommunication() || FCommunication < KSPIN_COMMUNICATION_SINK || FCommunication > KSPIN_COMMUNICATION_BOTH)
    return false;
  const ULONG Extra[2] = {FIndex, 0};
  // The category is optional: a pin that does not report one is kept with GUID_NULL.
  if (!FFilter->GetPropertySimple(KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, &FCategory, sizeof(GUID), Extra, 8))
    FCategory = GUID_NULL;
  if (!ReadBasics()) return false;
  if (!FFilter->GetPropertyMulti(KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, FInterfaces, Extra, 8)) return false;
  bool Streaming = false;
  for (const KSPIN_INTERFACE& I : Items<KSPIN_INTERFACE>(FInterfaces))
    Streaming |= SameGuid(I.Set, KSINTERFACESETID_Standard) && I.Id == KSINTERFACE_STANDARD_STREAMING;
  if (!Streaming) return false;
  if (!FFilter->GetPropertyMulti(KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, FMediums, Extra, 8)) return false;
  bool Standard = false;
  for (const KSPIN_MEDIUM& M : Items<KSPIN_MEDIUM>(FMediums))
    Standard |= SameGuid(M.Set, KSMEDIUMSETID_Standard) && M.Id == KSMEDIUM_TYPE_ANYINSTANCE;
  if (!Standard) return false;
  if (!FFilter->GetPropertyMulti(KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, FDataRanges, Extra, 8)) return false;
  bool Wave = false;
  ForEachItem(FDataRanges, [&](const uint8_t* P, ULONG Size) {
    // A range too short for the common header is passed over, not taken as an error. The walk
    // stops at the first wave range, since one is enough.
    if (Size < sizeof(KSDATARANGE)) return true;
    KSDATARANGE R;
    std::memcpy(&R, P, sizeof(R));
    Wave = WaveSubFormat(R.SubFormat);
    return !Wave;
  });
  return Wave;
}

// Works on the ranges Init stored, so it needs no open handle and gives 0 when none fits. Asked
// for 24 bits, a first range with 2 channels and at most 16 bits still matches and gives 2. A
// later range with 8 channels and at most 16 bits is then skipped, while one with 6 channels up to
// 24 bits raises the result to 6. The outcome thus depends on the order of the ranges.
int32_t TPCMAudioPin::ChannelCount(ULONG Rate, ULONG Bits) const {
  int32_t Channels = 0;
  bool Matched = false;
  ForEachItem(FDataRanges, [&](const uint8_t* P, ULONG Size) {
    if (Size < sizeof(KSDATARANGE_AUDIO)) return true;
    KSDATARANGE_AUDIO R;
    std::memcpy(&R, P, sizeof(R));
    if (!SameGuid(R.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) return true;
    if (Rate < R.MinimumSampleFrequency || Rate > R.MaximumSampleFrequency || Bits < R.MinimumBitsPerSample)
      return true;
    // The upper bit limit counts only once some range has matched.
    if (Matched && Bits > R.MaximumBitsPerSample) return true;
    Matched = true;
    // A driver may report 0xFFFFFFFF for no limit. Cast directly it would become -1 and lose
    // against any other count; capped, it becomes 2147483647, which callers must be ready to
    // receive.
    Channels = std::max(Channels, int32_t(std::min<ULONG>(R.MaximumChannels, 0x7FFFFFFF)));
    return true;
  });
  return Channels;
}

// Part of the kernel-streaming class set; the channel lookup only reads the pins' ranges.
bool TPCMAudioPin::CreatePin(const WAVEFORMATEX& Format) {
  // Needs KsLoad to have run and the filter to be open. A pin that already has a handle is
  // refused, so that the handle is not overwritten and leaked.
  if (!KsCreatePinProc || IsValidHandle(FHandle)) return false;
  std::memcpy(FConnect.Format.WaveFormatEx, &Format, sizeof(FConnect.Format.WaveFormatEx));
  HANDLE Pin = nullptr;
  if (KsCreatePinProc(FFilter->Handle(), &FConnect.Connect, GENERIC_READ | GENERIC_WRITE, &Pin) != ERROR_SUCCESS ||
      !IsValidHandle(Pin))
    return false;
  FHandle = Pin;
  return true;
}

// --- filters -------------------------------------------------------------------------------

TKsFilter::TKsFilter(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
                     const std::string& ClassId, const std::string& FriendlyName)
    : FDevicePath(DevicePath.substr(0, 259)),
      FFriendlyName(FriendlyName.substr(0, 259)),
      FClassId(ClassId.substr(0, 259)),
      FService(Service.substr(0, 259)),
      FDriverFile(DriverFile.substr(0, 259)) {}

TKsFilter::~TKsFilter() {
  // Pins close their own handles while the filter's is still open. During destruction the virtual
  // call reaches this class's FreePins, not one of a derived class.
  FreePins();
  CloseTarget();
}

void TKsFilter::FreePins() {
  // The four direction lists hold plain pointers into FPins, so they are emptied before the pins
  // they point to are deleted.
  FRenderSink.clear();
  FRenderSource.clear();
  FCaptureSink.clear();
  FCaptureSource.clear();
  FPins.clear();
  FNodes.clear();
  FConnections.clear();
}

bool TKsFilter::Open() {
  if (IsValidHandle(FHandle)) return true;
  // Overlapped mode is required because SyncIoctl passes an OVERLAPPED with each request. The
  // share mode of 0 asks for exclusive access.
  HANDLE H = CreateFileA(FDevicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (!IsValidHandle(H)) return false;
  FHandle = H;
  return true;
}

ULONG TKsFilter::PinCount() {
  ULONG Count = 0;
  if (!GetPropertySimple(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &Count, sizeof(Count))) return 0;
  // The cap bounds the enumeration loop if a driver reports an absurd count. A failed request
  // gives 0, so no pins are tried.
  return std::min<ULONG>(Count, 1024);
}

// Derived filters override this to choose the pin class; EnumeratePins stays the same for them.
std::unique_ptr<TKsPin> TKsFilter::MakePin(ULONG Index) { return std::make_unique<TKsPin>(this, Index); }

// Data flowing into the filter is playback, data flowing out is capture. A pin that can be both
// sink and source lands in two lists, and one with another data flow in none.
void TKsFilter::ClassifyPin(TKsPin* Pin) {
  const ULONG C = Pin->Communication();
  const bool Sink = C == KSPIN_COMMUNICATION_SINK || C == KSPIN_COMMUNICATION_BOTH;
  const bool Source = C == KSPIN_COMMUNICATION_SOURCE || C == KSPIN_COMMUNICATION_BOTH;
  if (Pin->DataFlow() == KSPIN_DATAFLOW_IN) {
    if (Sink) FRenderSink.push_back(Pin);
    if (Source) FRenderSource.push_back(Pin);
  } else if (Pin->DataFlow() == KSPIN_DATAFLOW_OUT) {
    if (Sink) FCaptureSink.push_back(Pin);
    if (Source) FCaptureSource.push_back(Pin);
  }
}

bool TKsFilter::EnumeratePins() {
  FreePins();
  const ULONG Count = PinCount();
  for (ULONG I = 0; I < Count; ++I) {
    std::unique_ptr<TKsPin> Pin = MakePin(I);
    // A pin that fails Init is dropped without ending the loop, so its place in FPins may differ
    // from its Index(): if pin 0 fails, pin 1 is stored at position 0.
    if (!Pin->Init()) continue;
    // Has to precede the move, after which Pin is null. The plain pointer stays valid when FPins
    // grows, because only the owning pointers are moved.
    ClassifyPin(Pin.get());
    FPins.push_back(std::move(Pin));
  }
  return !FPins.empty();
}

bool TKsFilter::ReadTopology() {
  std::vector<uint8_t> Answer;
  if (!GetPropertyMulti(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, Answer)) return false;
  // A node's number is its position in this list, and that number selects the node in later
  // requests.
  const std::vector<GUID> Types = Items<GUID>(Answer);
  for (ULONG I = 0; I < Types.size(); ++I) {
    FNodes.push_back(std::make_unique<TKsNode>(this, I, Types[I]));
    // Every audio property of the node is asked once; the answers are not kept.
    const ULONG Node[2] = {I, 0};
    for (ULONG Id = 1; Id <= 36; ++Id) {
      std::vector<uint8_t> Ignored;
      GetPropertyMulti(KSPROPSETID_Audio, Id, Ignored, Node, 8);
    }
  }
  GetPropertyMulti(KSPROPSETID_Topology, 3, FConnections);
  return true;
}

TPCMAudioFilter::TPCMAudioFilter(const std::string& DevicePath, const std::string& DriverFile,
                                 const std::string& Service, const std::string& ClassId,
                                 const std::string& FriendlyName)
    : TKsFilter(DevicePath, DriverFile, Service, ClassId, FriendlyName) {
  FKind = ksFilterPCMAudio;
}

// Each pin of this filter is therefore a TPCMAudioPin, which the cast in ChannelCount relies on.
std::unique_ptr<TKsPin> TPCMAudioFilter::MakePin(ULONG Index) { return std::make_unique<TPCMAudioPin>(this, Index); }

bool TPCMAudioFilter::EnumeratePins() {
  // The base result is dropped on purpose: a pin counts here only if it was also sorted into one
  // of the direction lists.
  TKsFilter::EnumeratePins();
  return !FRenderSink.empty() || !FRenderSource.empty() || !FCaptureSink.empty() || !FCaptureSource.empty();
}

int32_t TPCMAudioFilter::ChannelCount(ULONG Rate, ULONG Bits) const {
  int32_t Channels = 0;
  // Takes the best pin, not a sum: render sinks with 2 and 6 channels give 6. Without render sinks
  // the result is 0.
  for (TKsPin* P : FRenderSink) Channels = std::max(Channels, static_cast<TPCMAudioPin*>(P)->ChannelCount(Rate, Bits));
  return Channels;
}

TKsTopologyFilter::TKsTopologyFilter(const std::string& DevicePath, const std::string& DriverFile,
                                     const std::string& Service, const std::string& ClassId,
                                     const std::string& FriendlyName)
    : TKsFilter(DevicePath, DriverFile, Service, ClassId, FriendlyName) {
  FKind = ksFilterTopology;
}

TKsSysAudioDeviceFilter::TKsSysAudioDeviceFilter(const std::string& DevicePath, const std::string& FriendlyName)
    : TKsFilter(DevicePath, "", "", "", FriendlyName) {
  // Only a path and a name are known for such a device, so driver, service and class id stay
  // empty.
  FKind = ksFilterSysAudioDevice;
}

TKsSysAudio::TKsSysAudio(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
                         const std::string& ClassId, const std::string& FriendlyName)
    : TKsFilter(DevicePath, DriverFile, Service, ClassId, FriendlyName) {
  FKind = ksFilterSysAudio;
}

// Part of the kernel-streaming class set; the channel lookup walks the PCM filters only.
bool TKsSysAudio::EnumerateDevices() {
  FDevices.clear();
  ULONG Count = 0;
  if (!GetPropertySimple(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_COUNT, &Count, sizeof(Count))) return false;
  // This is the number reported, capped at 256. FDevices can be shorter, as devices that cannot be
  // selected or have no path are left out, so use its own size to index it.
  FDeviceCount = int32_t(std::min<ULONG>(Count, 256));
  for (int32_t I = 0; I < FDeviceCount; ++I) {
    const ULONG Index = ULONG(I);
    // Selects the device in the driver before its names are requested, so this must stay ahead of
    // the two reads below.
    if (!SetPropertySimple(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE, &Index, sizeof(Index))) continue;
    std::vector<uint8_t> Path, Name;
    const ULONG Extra = Index;
    if (!GetPropertyMulti(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME, Path, &Extra, 4)) continue;
    // A missing friendly name is tolerated: Name stays empty and the device is still listed. The
    // new filter is not opened here.
    GetPropertyMulti(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME, Name, &Extra, 4);
    FDevices.push_back(std::make_unique<TKsSysAudioDeviceFilter>(WideToText(Path), WideToText(Name)));
  }
  return true;
}
