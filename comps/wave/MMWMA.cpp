/*
 * Decodes Windows Media audio through the Windows Media Format reader into the buffers of a
 * component chain and, when an Input is connected, encodes the chain's PCM blocks into a file
 * through the writer instead. The reader works on its own thread: its callback copies samples into
 * a ring of slots, and BufferLoad empties the slots into wave buffers. Two events and the flags
 * FStarted, FStopping, FEndOfFile and FResetPending coordinate the two sides. A source is loaded
 * first, then the component is opened, started, stopped and closed; changing the source while
 * started raises an error.
 */
#include "MMWMA.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Library.h"
#include "win/Resources.h"
#include "win/Sync.h"

MM_IMPLEMENT_CLASS(TMMPointerStream)
MM_IMPLEMENT_CLASS(TMMStreamAdapter)
MM_IMPLEMENT_CLASS(TMMWMAudioCallback)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMWMAFile, P) {
  P.Object("Input", &TMMWMAFile::GetInput, &TMMWMAFile::SetInput);
  P.Object("Output", &TMMWMAFile::GetOutput, &TMMWMAFile::SetOutput);
  P.String("FileName", &TMMWMAFile::GetFileName, &TMMWMAFile::SetFileName);
  P.Boolean("Enabled", &TMMWMAFile::GetEnabled, &TMMWMAFile::SetEnabled).Default(1);
  P.Integer("BitRate", &TMMWMAFile::BitRateValue, &TMMWMAFile::SetReadOnlyValue);
  P.Integer("SampleRate", &TMMWMAFile::SampleRateValue, &TMMWMAFile::SetReadOnlyValue);
  P.Integer("Channels", &TMMWMAFile::ChannelsValue, &TMMWMAFile::SetReadOnlyValue);
  P.Enum("PlayMode", &TMMWMAFile::PlayMode, &TMMWMAFile::SetPlayMode, {"pmAsync", "pmSync"}, "TMMWMAPlayMode")
      .Default(pmAsync);
}

namespace {

// Limit for the reader to confirm a start or a stop and for the next data to arrive. The wait for
// the opened notice has no limit.
constexpr DWORD WaitLimitMs = 60000;
// How far each delivered time moves the clock that this code provides to the reader.
constexpr int32_t ClockStepMs = 1000;
// Number of the library string raised when the play mode is changed while open or the source is
// changed while started.
constexpr uint16_t ChangeWhileOpen = 60;
// Room for a media type together with the format block its pbFormat points to; GetMediaType fails
// when they need more.
constexpr size_t MediaTypeBytes = 1024;
constexpr size_t AttributeBytes = 522;

// The outcome of the single attempt to load the bridge. Tried makes a failure stick as well, so
// later calls do not search for the libraries again.
struct TBinding {
  bool Tried = false;
  bool Bound = false;
  HMODULE Library = nullptr;
  TWMFSDK Sdk;
};

// The function-local static is built on the first call, so its use does not depend on the order in
// which static objects are initialised.
TBinding& Binding() {
  static TBinding B;
  return B;
}

// The unit's start and end: COM for the main thread, and the bridge freed at the end.
struct TUnit {
  TUnit() { CoInitialize(nullptr); }
  ~TUnit() {
    TBinding& B = Binding();
    if (B.Library) FreeLibrary(B.Library);
    B.Library = nullptr;
  }
} Unit;

// The search is case-sensitive, so both strings must be upper case; the match may lie anywhere in
// the name.
bool Contains(const std::string& Upper, const char* What) { return Upper.find(What) != std::string::npos; }

// A null pointer passes through and the variable is cleared, so cleanup paths can run on members
// that were not obtained, and run twice.
template <class I>
void ReleaseAndNil(I*& Interface) {
  if (Interface) Interface->Release();
  Interface = nullptr;
}

std::u16string Wide(const std::string& Name) { return Utf8ToUtf16(Name); }

// The ms of a time in 100-ns units, rounded.
int64_t TicksToMs(QWORD Ticks) { return int64_t((Ticks + 5000) / 10000); }

}  // namespace

// The lock lets one thread make the attempt while others wait for its result. Success needs
// wmvcore.dll with WMIsContentProtected, then the bridge with WMAIsContentProtected; a later call
// returns the stored answer.
bool LoadWMFSDK() {
  static TMMCriticalSection Section;
  TMMSectionLock Guard(&Section);
  TBinding& B = Binding();
  if (B.Tried) return B.Bound;
  B.Tried = true;
  // The error mode belongs to the whole process, so the old one is kept and put back once the
  // libraries have been tried.
  const UINT OldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  if (HMODULE Core = LoadLibrary("wmvcore.dll")) {
    if (GetProcAddress(Core, "WMIsContentProtected")) {
      B.Library = LoadLibrary("Lissandor.dll");
      if (B.Library) {
        // Takes each pointer's type from the table member it fills, so signatures are declared in
        // one place; a name the library does not export gives a null pointer.
        auto Bind = [&](auto& Proc, const char* Name) {
          Proc = reinterpret_cast<std::remove_reference_t<decltype(Proc)>>(GetProcAddress(B.Library, Name));
        };
        TWMFSDK& S = B.Sdk;
        Bind(S.WMAIsContentProtected, "WMAIsContentProtected");
        Bind(S.WMACreateWriter, "WMACreateWriter");
        Bind(S.WMACreateReader, "WMACreateReader");
        Bind(S.WMACreateSyncReader, "WMACreateSyncReader");
        Bind(S.WMACreateEditor, "WMACreateEditor");
        Bind(S.WMACreateIndexer, "WMACreateIndexer");
        Bind(S.WMACreateProfileManager, "WMACreateProfileManager");
        Bind(S.WMACreateWriterFileSink, "WMACreateWriterFileSink");
        Bind(S.WMACreateWriterNetworkSink, "WMACreateWriterNetworkSink");
        Bind(S.WMACreateWriterPushSink, "WMACreateWriterPushSink");
      }
    }
    // This reference served the probe and is given back whether or not the bridge was loaded.
    FreeLibrary(Core);
  }
  SetErrorMode(OldMode);
  B.Bound = B.Library && B.Sdk.WMAIsContentProtected;
  return B.Bound;
}

// Loads nothing itself: the table is filled by LoadWMFSDK, which must have returned true before an
// entry is called.
const TWMFSDK& WMFSDK() { return Binding().Sdk; }

// ---------------------------------------------------------------------------------

TMMPointerStream::TMMPointerStream(const void* Ptr, int64_t Size) { SetPointer(const_cast<void*>(Ptr), Size); }

// The caller's block is only read from.
int32_t TMMPointerStream::Write(const void*, int32_t) { return 0; }

// ---------------------------------------------------------------------------------

TMMWMAudioCallback::TMMWMAudioCallback(TMMWMAFile* Owner)
    : FOwner(Owner),
      FSpace(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      FData(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      FStatus(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

// FSpace and FData are manual-reset and stay signalled until code resets them; FStatus is
// auto-reset, so one wait consumes one opened, started or stopped notice.
TMMWMAudioCallback::~TMMWMAudioCallback() {
  CloseHandle(FSpace);
  CloseHandle(FData);
  CloseHandle(FStatus);
}

// IUnknown, the status callback and the reader callback share one pointer, which keeps the
// object's COM identity constant. The advanced callback is a separate base, through which OnTime
// arrives.
HRESULT TMMWMAudioCallback::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  IUnknown* I = nullptr;
  if (Riid == IID_IUnknown || Riid == IID_IWMStatusCallback || Riid == IID_IWMReaderCallback)
    I = static_cast<IWMReaderCallback*>(this);
  if (Riid == IID_IWMReaderCallbackAdvanced) I = static_cast<IWMReaderCallbackAdvanced*>(this);
  *Object = I;
  if (!I) return E_NOINTERFACE;
  I->AddRef();
  return S_OK;
}

// Tells the reader that the clock has reached ClockMs, which lets it deliver samples up to that
// time. FClock keeps the value so that OnTime can add the next step. Starting at 2500 ms, the
// first call passes 3500 ms, or 35,000,000 units of 100 ns, and the next 4500 ms.
void TMMWMAudioCallback::Deliver(int64_t ClockMs) {
  FClock = ClockMs;
  TMMWMAFile* O = FOwner;
  if (!O || !O->FReaderAdvanced) return;
  // The failure cannot be raised on the reader's thread: the loader raises it.
  if (FAILED(O->FReaderAdvanced->DeliverTime(QWORD(std::max<int64_t>(FClock, 0)) * 10000))) {
    // The flag is set before the event, so a loader woken by the event finds the failure in
    // RaiseDeliverError.
    O->FDeliverFailed = true;
    SetEvent(FData);
  }
}

// Runs on the reader's thread and turns its notices into flags and events. Each flag is written
// before its event, because the waiting side reads the flag as soon as it wakes.
HRESULT TMMWMAudioCallback::OnStatus(WMT_STATUS Status, HRESULT Hr, WMT_ATTR_DATATYPE, BYTE*, void*) {
  TMMWMAFile* O = FOwner;
  if (!O) return S_OK;
  switch (Status) {
    case WMT_OPENED:
      O->FOpenResult = Hr;
      SetEvent(FStatus);
      break;
    case WMT_STARTED:
      // With a clock provided by the program the reader waits to be told the time, so this first
      // delivery sets the samples going; OnTime keeps them coming.
      Deliver(int64_t(O->FStartPosition) + ClockStepMs);
      O->FReaderRunning = true;
      SetEvent(FStatus);
      break;
    case WMT_STOPPED:
      // Cleared before the event, so that a StartReader following the stop does not take the
      // reader for running and return early.
      O->FReaderRunning = false;
      SetEvent(FStatus);
      break;
    case WMT_EOF:
      O->FEndOfFile = true;
      // Also after data came: a loader waiting for more must learn that none follows.
      SetEvent(FData);
      break;
    default: break;
  }
  return S_OK;
}

// Copies one sample into the slot at FWriteIndex on the reader's thread. Waiting here while the
// slot is full holds the decoder back to the pace at which BufferLoad empties the ring. Full is
// the hand-over mark: this side fills a slot while it is clear, BufferLoad reads it while it is
// set.
HRESULT TMMWMAudioCallback::OnSample(DWORD, QWORD SampleTime, QWORD, DWORD, INSSBuffer* Sample, void*) {
  TMMWMAFile* O = FOwner;
  if (!O || O->FStopping) return S_OK;
  TSlot& Slot = FRing[FWriteIndex];
  while (Slot.Full && !O->FStopping) {
    // Reset first, then test again: BufferLoad clears Full before it sets FSpace, so a slot
    // emptied in between is noticed by the second test instead of being slept through. The same
    // order holds for FStopping and the wake-up in StopReader.
    ResetEvent(FSpace);
    if (Slot.Full && !O->FStopping) WaitForSingleObject(FSpace, INFINITE);
  }
  // The wait may have ended because of a stop; a sample of the ended run is then dropped.
  if (O->FStarted && !O->FStopping) {
    BYTE* Data = nullptr;
    DWORD Length = 0;
    if (!Sample || Sample->GetBufferAndLength(&Data, &Length) != S_OK) return E_UNEXPECTED;
    // Buffers only grow here, with some spare: a sample of 10,000 bytes makes the buffer 14,096,
    // and a following one of 12,000 fits without a new allocation.
    if (Slot.Buffer.size() < Length) Slot.Buffer.resize(size_t(Length) + 4096);
    std::memcpy(Slot.Buffer.data(), Data, Length);
    Slot.Length = int32_t(Length);
    Slot.Offset = 0;
    // Set after the data, length and offset, since BufferLoad tests it without a lock and reads
    // the others once it is set.
    Slot.Full = true;
    FWriteIndex = (FWriteIndex + 1) % RingSlots;
    // The time of a run's first sample is the base to which GetPosition adds the delivered audio.
    // It is stored before the mark is cleared, because GetPosition uses it from then on.
    if (FFirstSample) {
      O->FFirstSampleTime = int32_t(TicksToMs(SampleTime));
      FFirstSample = false;
    }
  }
  ResetEvent(FSpace);
  // Signalled for a dropped sample too; BufferLoad tests the slot again after waking, so an extra
  // signal costs one more pass.
  SetEvent(FData);
  return S_OK;
}

// Called when the reader has reached the time last delivered, and grants it the next second. The
// sequence ends at a stop or at the end of the file, and WMT_STARTED begins a new one.
HRESULT TMMWMAudioCallback::OnTime(QWORD, void*) {
  TMMWMAFile* O = FOwner;
  if (O && O->FStarted && !O->FStopping && !O->FEndOfFile) Deliver(FClock + ClockStepMs);
  return S_OK;
}

HRESULT TMMWMAudioCallback::OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) { return S_OK; }
HRESULT TMMWMAudioCallback::OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) { return S_OK; }
HRESULT TMMWMAudioCallback::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) { return S_OK; }
// The sample buffers come from the reader; OnSample copies out of them.
HRESULT TMMWMAudioCallback::AllocateForStream(WORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }
HRESULT TMMWMAudioCallback::AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }

// Empties the slots but keeps their memory for the next run. It takes no lock, so neither OnSample
// nor BufferLoad may be using the ring meanwhile.
void TMMWMAudioCallback::ResetRing() {
  for (TSlot& S : FRing) {
    S.Length = 0;
    S.Offset = 0;
    S.Full = false;
  }
  FWriteIndex = 0;
  FReadIndex = 0;
  FFirstSample = true;
}

void TMMWMAudioCallback::FreeRing() {
  ResetRing();
  // Swapping with an empty vector gives the memory back, which clear would not have to do.
  for (TSlot& S : FRing) std::vector<uint8_t>().swap(S.Buffer);
}

// The end of the file can be reported while decoded audio still waits in the ring, so the loader
// asks here before it ends.
bool TMMWMAudioCallback::RingHoldsData() const {
  for (const TSlot& S : FRing)
    if (S.Full) return true;
  return false;
}

// ---------------------------------------------------------------------------------

TMMWMAFile::TMMWMAFile(TComponent* AOwner) : TMMCustomFile(AOwner) {
  SetInputAllowed(true);
  SetOutputAllowed(true);
  // Guards FLoading and, on the reading side, the updates of FDeliveredBytes that must agree with
  // a stop or reset.
  FSection = new TMMCriticalSection();
  // Keeps StartReader and StopReader from overlapping, as they can be called from different
  // threads.
  FControl = new TMMCriticalSection();
}

TMMWMAFile::~TMMWMAFile() {
  // An exception leaving a destructor would end the program, so failures to stop or close are
  // dropped and the releases below still run.
  try {
    Stopped();
    Closed();
  } catch (const Exception&) {
  }
  ReleaseWriter();
  // The reader reads through the adapter and the adapter through the stream, so they go in that
  // order. The sections go last because stopping locks them.
  ReleaseReader();
  if (FAdapter) FAdapter->Release();
  FAdapter = nullptr;
  delete FStream;
  FStream = nullptr;
  delete FControl;
  delete FSection;
}

namespace {

// The registry's questions go to the bridge only for names it could take: an existing
// file or a memory source, with the class's extension or none.
bool WorthAsking(const std::string& Name) {
  const std::string Upper = UpperCase(Name);
  // A web address fails here, although LoadFile accepts one.
  if (!FileExists(Name) && !Contains(Upper, "RESOURCE://") && !Contains(Upper, "POINTER://")) return false;
  if (!ExtractFileExt(Name).empty() && !AudioFileExtensionMatches(Name, TMMWMAFile::GetExtensions())) return false;
  // Asked last, because the first call loads libraries while the tests above are cheap.
  return LoadWMFSDK();
}

}  // namespace

// Answers by opening the source in a temporary component, so a matching extension alone is not
// enough. Any exception on the way counts as a refusal.
bool TMMWMAFile::CanOpenFile(const std::string& Name, TMMDecodeHookProc, void*, uint8_t) {
  try {
    if (!WorthAsking(Name)) return false;
    std::unique_ptr<TMMWMAFile> File(new TMMWMAFile(nullptr));
    File->LoadFile(Name);
    return true;
  } catch (...) {
    return false;
  }
}

bool TMMWMAFile::GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool, TMMDecodeHookProc, void*, uint8_t) {
  try {
    if (!WorthAsking(Name)) return false;
    std::unique_ptr<TMMWMAFile> File(new TMMWMAFile(nullptr));
    File->LoadFile(Name);
    // The caller's record is replaced only now, so a name that fails to open leaves it as it was.
    Info = TVIRurerFileInfo();
    Info.FileType = ftWMA;
    Info.Length = File->GetTime();
    Info.Layer = 0;
    Info.BitRate = File->GetBitRate();
    File->GetTagInfo(Info.Tag);
    return true;
  } catch (...) {
    return false;
  }
}

void TMMWMAFile::SetPlayMode(TMMWMAPlayMode Value) {
  if (FOpened) throw EMMWMAError(LoadLibStr(ChangeWhileOpen));
  FPlayMode = Value;
}

// ---------------------------------------------------------------------------------
// Loading.

void TMMWMAFile::ReleaseReader() {
  if (FCallback) {
    // A callback still waiting for room gives up.
    FStopping = true;
    SetEvent(FCallback->SpaceEvent());
    SetEvent(FCallback->DataEvent());
  }
  ReleaseAndNil(FHeaderInfo);
  ReleaseAndNil(FReaderAdvanced);
  ReleaseAndNil(FReader);
  if (FCallback) {
    // The callback is reference-counted and may outlive the reference held here, so its tie to the
    // component is cut before that reference goes.
    FCallback->Detach();
    FCallback->Release();
    FCallback = nullptr;
  }
  FReaderRunning = false;
  FLength = 0;
  FDeliveredBytes = 0;
  FStartPosition = 0;
  FEndOfFile = false;
}

void TMMWMAFile::Unload() {
  // A stream source goes through LoadFromStream, which also frees adapter and stream. The other
  // branch covers an open file and a name that was merely remembered.
  if (FStream || FAdapter) {
    LoadFromStream(nullptr);
  } else if (FReader || !FFileName.empty()) {
    ReleaseReader();
    FFileName.clear();
    SetPWaveFormat(nullptr);
  }
}

// Chooses the source by the form of the name: resource, memory block, or file and web address. The
// old source is gone before the new one is tried, so a failure leaves the component empty. The
// current name again changes nothing, and an empty name just unloads.
void TMMWMAFile::LoadFile(const std::string& Name) {
  if (FStarted) throw EMMWMAError(LoadLibStr(ChangeWhileOpen));
  if (Name == FFileName) return;
  Unload();
  if (Name.empty()) return;
  const std::string Upper = UpperCase(Name);
  if (Contains(Upper, "RESOURCE://")) {
    const std::string Resource = Name.size() > 11 ? Name.substr(11) : std::string();
    HRSRC Info = FindResource(HInstance(), Resource.c_str(), "WMA");
    HGLOBAL Data = Info ? LoadResource(HInstance(), Info) : nullptr;
    const void* Bytes = Data ? LockResource(Data) : nullptr;
    // Each failed step above hands on a null, so this one test covers finding, loading and
    // locking.
    if (!Bytes) throw EMMWMAError("Unable to open wma file");
    try {
      LoadFromStream(new TMMPointerStream(Bytes, SizeofResource(HInstance(), Info)));
    } catch (const Exception&) {
      throw EMMWMAError("Unable to open wma file");
    }
    // Set after the load, so that a failed one leaves no name behind.
    FFileName = Name;
    return;
  }
  if (Contains(Upper, "POINTER://")) {
    // A live block by its name; a name of no live block opens nothing.
    const uint8_t* Base = nullptr;
    int64_t Size = -1;
    if (!ParsePointerName(Name, Base, Size)) throw EMMWMAError("Unable to open wma file");
    LoadFromStream(new TMMPointerStream(Base, Size));
    FFileName = Name;
    return;
  }
  if (!LoadWMFSDK()) throw EMMWMAError("Unable to load Lissandor.DLL");
  if (!FileExists(Name) && !Contains(Upper, "HTTP://") && !Contains(Upper, "FTP://")) {
    // The name of a file that does not exist is kept without a reader: with an Input connected,
    // Opened creates that file.
    FFileName = Name;
    return;
  }
  FCallback = new TMMWMAudioCallback(this);
  // The component's own reference, given back in ReleaseReader.
  FCallback->AddRef();
  if (FAILED(WMFSDK().WMACreateReader(nullptr, WMT_RIGHT_PLAYBACK, &FReader)) || !FReader) {
    ReleaseReader();
    throw EMMWMAError("Failed to Create WMReader");
  }
  if (FAILED(FReader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&FReaderAdvanced)))) {
    ReleaseReader();
    throw EMMWMAError("Failed to get IWMReaderAdvanced2 interface");
  }
  // The whole name: a name cut to a fixed length could open another file.
  const std::u16string WideName = Wide(Name);
  // Open merely begins the work; ReadOpened waits for the notice that carries the real result.
  if (SUCCEEDED(FReader->Open(WideName.c_str(), FCallback, nullptr)) && ReadOpened()) {
    FFileName = Name;
    return;
  }
  ReleaseReader();
  throw EMMWMAError("Unable to open wma file");
}

// Takes ownership of Stream on every path: it is deleted on a refusal or failure and otherwise
// kept until the next unload. Null just unloads.
void TMMWMAFile::LoadFromStream(TStream* Stream) {
  if (FStarted) {
    delete Stream;
    throw EMMWMAError(LoadLibStr(ChangeWhileOpen));
  }
  if (!FStream && !FAdapter && (FReader || !FFileName.empty())) {
    ReleaseReader();
    FFileName.clear();
  }
  if (FStream || FAdapter) {
    ReleaseReader();
    if (FAdapter) FAdapter->Release();
    FAdapter = nullptr;
    delete FStream;
    FStream = nullptr;
    FFileName.clear();
    SetPWaveFormat(nullptr);
  }
  if (!Stream) return;
  FStream = Stream;
  // Undoes everything this call has built, the stream included, and throws, so the statements
  // after a Fail can rely on the step before them.
  auto Fail = [this](const char* Text) {
    ReleaseReader();
    if (FAdapter) FAdapter->Release();
    FAdapter = nullptr;
    delete FStream;
    FStream = nullptr;
    throw EMMWMAError(Text);
  };
  if (!LoadWMFSDK()) Fail("Unable to load Lissandor.DLL");
  try {
    // The caller may hand over a stream that was already read from, while the reader needs the
    // header at its start.
    FStream->SetPosition(0);
  } catch (const Exception&) {
    Fail("Unable to open wma stream");
  }
  FAdapter = new TMMStreamAdapter(FStream);
  FAdapter->AddRef();
  FCallback = new TMMWMAudioCallback(this);
  FCallback->AddRef();
  if (FAILED(WMFSDK().WMACreateReader(nullptr, WMT_RIGHT_PLAYBACK, &FReader)) || !FReader)
    Fail("Failed to Create WMReader");
  if (FAILED(FReader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&FReaderAdvanced))))
    Fail("Failed to get IWMReaderAdvanced2 interface");
  if (FAILED(FReaderAdvanced->OpenStream(FAdapter, FCallback, nullptr)) || !ReadOpened())
    Fail("Unable to open wma stream");
}

// Finds the first audio stream and returns its number less one, since stream numbers count from 1:
// stream 1 gives 0. The result is -1 when there is none, and GetOutputProps then fails in
// ReadOpened.
int32_t TMMWMAFile::FindAudioOutput(IWMProfile* Profile) {
  DWORD Count = 0;
  if (!Profile || FAILED(Profile->GetStreamCount(&Count))) return -1;
  for (DWORD I = 0; I < Count; ++I) {
    IWMStreamConfig* Config = nullptr;
    if (FAILED(Profile->GetStream(I, &Config)) || !Config) continue;
    GUID Type = GUID_NULL;
    WORD Number = 0;
    const bool Audio = SUCCEEDED(Config->GetStreamType(&Type)) && Type == WMMEDIATYPE_Audio &&
                       SUCCEEDED(Config->GetStreamNumber(&Number));
    Config->Release();
    if (Audio) return int32_t(Number) - 1;
  }
  return -1;
}

// Waits for the result of the open and then takes length and wave format from the reader. On false
// the caller releases the reader.
bool TMMWMAFile::ReadOpened() {
  WaitForSingleObject(FCallback->StatusEvent(), INFINITE);
  if (FAILED(FOpenResult.load())) return false;
  IWMProfile* Profile = nullptr;
  IWMOutputMediaProps* Props = nullptr;
  bool Ok = false;
  try {
    // With its own clock the reader would deliver in real time; driven by Deliver it can run as
    // fast as the ring is emptied.
    FReaderAdvanced->SetUserProvidedClock(TRUE);
    DWORD Outputs = 0;
    if (SUCCEEDED(FReader->GetOutputCount(&Outputs)) && Outputs == 1) {
      FReader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&FHeaderInfo));
      FReader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&Profile));
      const int32_t Output = FindAudioOutput(Profile);
      FLength = 0;
      if (FHeaderInfo) {
        WORD Stream = WORD(Output);
        WMT_ATTR_DATATYPE Type = WMT_TYPE_DWORD;
        QWORD Duration = 0;
        WORD Length = sizeof Duration;
        // Type and size are checked before the value is used, otherwise the length stays 0. A
        // duration of 1,234,567,890 units becomes 123,457 ms, and longer ones stop at the 32-bit
        // maximum.
        if (SUCCEEDED(FHeaderInfo->GetAttributeByName(&Stream, u"Duration", &Type, reinterpret_cast<BYTE*>(&Duration),
                                                      &Length)) &&
            Type == WMT_TYPE_QWORD && Length == sizeof Duration)
          FLength = int32_t(std::min<int64_t>(TicksToMs(Duration), INT32_MAX));
      }
      if (SUCCEEDED(FReader->GetOutputProps(DWORD(Output), &Props)) && Props) {
        alignas(WM_MEDIA_TYPE) uint8_t Buffer[MediaTypeBytes];
        DWORD Size = sizeof Buffer;
        auto* Type = reinterpret_cast<WM_MEDIA_TYPE*>(Buffer);
        // 16 bytes are the wave format without its cbSize field. The structure below starts as
        // zeros, so such a short block leaves cbSize at 0.
        if (SUCCEEDED(Props->GetMediaType(Type, &Size)) && Type->majortype == WMMEDIATYPE_Audio && Type->pbFormat &&
            Type->cbFormat >= 16) {
          WAVEFORMATEX Format = {};
          std::memcpy(&Format, Type->pbFormat, std::min<size_t>(Type->cbFormat, sizeof Format));
          SetPWaveFormat(&Format);
          Changed();
          Ok = true;
        }
      }
    }
  } catch (const Exception&) {
    Ok = false;
  }
  ReleaseAndNil(Props);
  ReleaseAndNil(Profile);
  return Ok;
}

// ---------------------------------------------------------------------------------
// Information.

IWMHeaderInfo* TMMWMAFile::GetHeaderInfo() {
  // The writer has no header information of its own here: the reader's serves.
  return FWriter ? nullptr : FHeaderInfo;
}

// Reads one attribute of the file as a whole (stream 0) and converts it by its stored type. A
// missing attribute, an empty component or an active writer gives false and an empty Value.
bool TMMWMAFile::GetAttribute(const std::string& Name, Variant& Value) {
  Value = Variant();
  IWMHeaderInfo* Info = GetHeaderInfo();
  if (GetEmpty() || !Info) return false;
  WORD Stream = 0;
  WMT_ATTR_DATATYPE Type = WMT_TYPE_DWORD;
  alignas(8) uint8_t Buffer[AttributeBytes] = {};
  WORD Length = sizeof Buffer;
  const std::u16string WideName = Wide(Name);
  if (FAILED(Info->GetAttributeByName(&Stream, WideName.c_str(), &Type, Buffer, &Length))) return false;
  Length = std::min<WORD>(Length, sizeof Buffer);
  // Joins up to four bytes, lowest first, and stops at the length received: 00 FA 00 00 gives
  // 64,000.
  auto Le = [&](int Bytes) {
    uint32_t V = 0;
    for (int I = 0; I < Bytes && I < Length; ++I) V |= uint32_t(Buffer[I]) << (8 * I);
    return V;
  };
  switch (Type) {
    case WMT_TYPE_DWORD: Value = Variant(int32_t(Le(4))); break;
    case WMT_TYPE_WORD: Value = Variant(int32_t(Le(2))); break;
    case WMT_TYPE_BOOL: Value = Variant(Le(4) != 0); break;
    case WMT_TYPE_STRING: {
      std::u16string Text;
      // Ends at the terminator or before an odd last byte, so a text without a terminator does not
      // run past the buffer.
      for (WORD I = 0; I + 1 < Length; I += 2) {
        const char16_t C = char16_t(Buffer[I] | (Buffer[I + 1] << 8));
        if (C == 0) break;
        Text.push_back(C);
      }
      Value = Variant(Utf16ToUtf8(Text));
      break;
    }
    case WMT_TYPE_GUID: {
      GUID G = {};
      std::memcpy(&G, Buffer, std::min<size_t>(Length, sizeof G));
      Value = Variant(GuidToString(G));
      break;
    }
    // Other types, such as 64-bit numbers and binary data, are passed on as their raw bytes.
    default: Value = Variant(std::string(reinterpret_cast<const char*>(Buffer), Length)); break;
  }
  return !Value.IsEmpty();
}

// True means that the header could be asked, even if it holds no tags; fields without an attribute
// keep their defaults, and text that is no number gives 0.
bool TMMWMAFile::GetTagInfo(VIRurer::TTAGInfo& Tag) {
  Tag = VIRurer::TTAGInfo();
  if (GetEmpty() || !GetHeaderInfo()) return false;
  Variant V;
  if (GetAttribute("Title", V)) Tag.Title = V.AsString();
  if (GetAttribute("Author", V)) Tag.Artist = V.AsString();
  if (GetAttribute("WM/AlbumTitle", V)) Tag.Album = V.AsString();
  if (GetAttribute("WM/Year", V)) Tag.Year = V.AsString();
  if (GetAttribute("Description", V)) Tag.Comment = V.AsString();
  if (GetAttribute("WM/Track", V)) Tag.Track = uint16_t(StrToIntDef(V.AsString(), 0));
  if (GetAttribute("WM/GenreID", V)) Tag.Genre = uint8_t(StrToIntDef(V.AsString(), 0));
  if (GetAttribute("WM/Genre", V)) Tag.GenreName = V.AsString();
  return true;
}

int32_t TMMWMAFile::GetBitRate() {
  Variant V;
  if (!GetAttribute("Bitrate", V)) return 0;
  // The attribute counts bits per second: 128,016 gives 128.
  return int32_t(uint32_t(V.AsInteger()) / 1000);
}

// ---------------------------------------------------------------------------------
// Reading.

int32_t TMMWMAFile::GetPosition() {
  const WAVEFORMATEX* F = FPWaveFormat;
  if (!F) return 0;
  // Without a first sample in this run the start position is the answer; while writing, WriteBlock
  // moves that value forward.
  if (!FStarted || FWriter || !FCallback || FCallback->FFirstSample) return FStartPosition;
  const int64_t Bytes = FDeliveredBytes;
  // At 176,400 bytes per second, 88,200 delivered bytes are 500 ms; with a first sample at 2000 ms
  // the position is 2500.
  const int64_t Ms = F->nAvgBytesPerSec ? Bytes * 1000 / F->nAvgBytesPerSec : 0;
  // The codec pads the last frame: what it delivers can run past the stated length.
  return int32_t(std::min<int64_t>(Ms + FFirstSampleTime, std::max<int64_t>(FLength, 0)));
}

void TMMWMAFile::SetPosition(int32_t Value) {
  if (GetEmpty() || FWriter) throw EMMWMAError("Unable to set position");
  FStartPosition = Value;
  if (FReader) {
    // Set before the stop, so that a callback waiting for room and a load under way both give up.
    // The next BufferLoad restarts the reader at the new position.
    FStopping = true;
    StopReader();
  }
}

// Returns at once when the reader runs, so BufferLoad can call it for each buffer. Otherwise it
// blocks until the started notice has arrived.
void TMMWMAFile::StartReader() {
  TMMSectionLock Guard(FControl);
  if (FReaderRunning || !FReader) return;
  // The flags are cleared before Start because the callback may test them before this method
  // returns.
  FStopping = false;
  FEndOfFile = false;
  FResetPending = false;
  FDeliveredBytes = 0;
  FDeliverFailed = false;
  ResetEvent(FCallback->SpaceEvent());
  ResetEvent(FCallback->DataEvent());
  // What a stopped run left in the ring belongs to the old position.
  FCallback->ResetRing();
  // Milliseconds become 100-ns units, 1500 giving 15,000,000, and a negative position starts at 0.
  // The duration of 0 means up to the end, and 1.0 is normal speed.
  FReader->Start(QWORD(std::max(int32_t(FStartPosition), 0)) * 10000, 0, 1.0f, nullptr);
  if (WaitForSingleObject(FCallback->StatusEvent(), WaitLimitMs) != WAIT_OBJECT_0)
    throw EMMWMAError("Failed to get StartEvent");
}

// The caller sets FStopping first. OnSample would otherwise wake from the event below, find its
// slot still full and wait again, holding up the reader's thread.
void TMMWMAFile::StopReader() {
  TMMSectionLock Guard(FControl);
  if (!FReaderRunning || !FReader) return;
  SetEvent(FCallback->SpaceEvent());
  SetEvent(FCallback->DataEvent());
  FReader->Stop();
  if (WaitForSingleObject(FCallback->StatusEvent(), WaitLimitMs) != WAIT_OBJECT_0)
    throw EMMWMAError("Failed to get StopEvent");
  {
    // FSection is taken here inside FControl, so code holding FSection must not call StartReader
    // or StopReader, or two threads could block each other.
    TMMSectionLock Counting(FSection);
    FDeliveredBytes = 0;
  }
  // The position reads as the start position again until the next first sample.
  FCallback->FFirstSample = true;
}

void TMMWMAFile::RaiseDeliverError() {
  // Reading and clearing in one step raises each recorded failure once.
  if (FDeliverFailed.exchange(false)) throw EMMWMAError("Failed to call DeliverTime");
}

// With an Input, passes the buffer through the chain and writes it. Otherwise it fills the buffer
// from the ring, reporting the size in dwBytesRecorded and whether to ask again in MoreBuffers.
void TMMWMAFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (FInput) {
    inherited::BufferLoad(lpWaveHdr, MoreBuffers);
    WriteBlock(lpWaveHdr);
    return;
  }
  if (GetEmpty() || !FReader) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  auto* Out = reinterpret_cast<uint8_t*>(lpWaveHdr->lpData);
  const int32_t Room = int32_t(lpWaveHdr->dwBufferLength);
  // A disabled or stopped component hands on a full buffer of zeros, so the chain keeps running.
  if (!FEnabled || !FStarted) {
    std::memset(Out, 0, size_t(Room));
    lpWaveHdr->dwBytesRecorded = DWORD(Room);
    MoreBuffers = true;
    return;
  }
  {
    TMMSectionLock Guard(FSection);
    FLoading = true;
  }
  // Clears the mark on every way out, including the exceptions of StartReader and
  // RaiseDeliverError; a mark left set would make Reset skip emptying the ring.
  struct TLoadingEnd {
    TMMWMAFile* F;
    ~TLoadingEnd() {
      TMMSectionLock Guard(F->FSection);
      F->FLoading = false;
    }
  } LoadingEnd{this};

  StartReader();
  TMMWMAudioCallback& C = *FCallback;
  int32_t Bytes = 0;
  while (FStarted && !FStopping && !FResetPending && Bytes < Room) {
    TMMWMAudioCallback::TSlot& Slot = C.FRing[C.FReadIndex];
    if (!Slot.Full && !FEndOfFile) {
      // A reader that delivers nothing within the limit is treated as having reached the end.
      if (WaitForSingleObject(C.DataEvent(), WaitLimitMs) == WAIT_TIMEOUT) {
        MoreBuffers = false;
        FEndOfFile = true;
        break;
      }
    }
    // Checked after the wait, because a failed DeliverTime wakes the loader through the same
    // event.
    RaiseDeliverError();
    if (FEndOfFile && !C.RingHoldsData()) {
      MoreBuffers = false;
      break;
    }
    // Reset before the slot is tested: OnSample sets Full before the event, so a sample arriving
    // now is either seen below or leaves the event signalled for the next pass.
    ResetEvent(C.DataEvent());
    if (!Slot.Full) continue;
    // A slot may be used up over several buffers: with 8192 bytes in it and room for 5000, this
    // load takes 5000 and the next goes on at offset 5000 with 3192 left.
    const int32_t N = std::min(Slot.Length - Slot.Offset, Room - Bytes);
    std::memcpy(Out + Bytes, Slot.Buffer.data() + Slot.Offset, size_t(N));
    Slot.Offset += N;
    Bytes += N;
    if (Slot.Offset >= Slot.Length) {
      // Cleared before FSpace is set, as OnSample relies on, and after the last read of the slot,
      // since the reader may refill it from here on.
      Slot.Full = false;
      C.FReadIndex = (C.FReadIndex + 1) % TMMWMAudioCallback::RingSlots;
      SetEvent(C.SpaceEvent());
      if (FEndOfFile && !C.RingHoldsData()) break;
    }
  }
  {
    // Bytes of a run that a new position or a reset stopped meanwhile count for nothing:
    // the position already reads from the new start.
    TMMSectionLock Guard(FSection);
    if (!FStopping && !FResetPending) FDeliveredBytes += Bytes;
  }
  // An interrupted load still returns a full buffer, padded with zeros, and asks for more, so the
  // next call can start the reader at the new position.
  if (FStopping || FResetPending) {
    std::memset(Out + Bytes, 0, size_t(Room - Bytes));
    lpWaveHdr->dwBytesRecorded = DWORD(Room);
    MoreBuffers = true;
    FResetPending = false;
  } else if (Bytes > 0) {
    lpWaveHdr->dwBytesRecorded = DWORD(Bytes);
    // Once nothing more can follow, MoreBuffers keeps the value it came in with or the false set
    // in the loop.
    if (!FEndOfFile || C.RingHoldsData()) MoreBuffers = true;
  } else {
    // Nothing was read: at most four zero bytes are handed on instead of an empty buffer, together
    // with the end mark.
    std::memset(Out, 0, std::min<size_t>(4, size_t(Room)));
    lpWaveHdr->dwBytesRecorded = DWORD(std::min(4, Room));
    MoreBuffers = false;
    FEndOfFile = true;
  }
}

void TMMWMAFile::Reset() {
  inherited::Reset();
  if (!FStarted || !FReader) return;
  FStopping = true;
  {
    TMMSectionLock Guard(FSection);
    if (FLoading) FResetPending = true;
  }
  StopReader();
  // A load under way reads the ring without a lock: it sees the pending reset and stops,
  // and its next start empties the ring itself. Holding the section keeps a new load from
  // starting while the ring is emptied here.
  TMMSectionLock Guard(FSection);
  if (!FLoading) {
    FCallback->ResetRing();
    FDeliveredBytes = 0;
  }
}

// ---------------------------------------------------------------------------------
// The chain's notices; with an Input the component writes.

void TMMWMAFile::Opened() {
  inherited::Opened();
  if (FOpened) return;
  if (FInput) {
    SetPWaveFormat(FInput->GetPWaveFormat());
    // Without a file name the component opens with no writer, and WriteBlock then ignores the
    // buffers.
    if (!FFileName.empty() && FPWaveFormat) {
      if (!LoadWMFSDK()) throw EMMWMAError("Unable to load WM-Audio Codec");
      if (FPWaveFormat->wFormatTag != WAVE_FORMAT_PCM) throw EMMWMAError("Invalid WaveFormat");
      IWMInputMediaProps* Props = nullptr;
      try {
        if (FAILED(WMFSDK().WMACreateWriter(nullptr, &FWriter)) || !FWriter)
          throw EMMWMAError("Failed to Create WMWriter");
        // The profile comes before the questions below, because it determines which inputs the
        // writer has.
        if (FAILED(FWriter->SetProfileByID(FProfileID))) throw EMMWMAError("Failed to set Profile ID");
        DWORD Inputs = 0;
        // WriteBlock feeds input 0 alone, so a profile with any other number of inputs is refused.
        if (FAILED(FWriter->GetInputCount(&Inputs)) || Inputs != 1) throw EMMWMAError("Failed to get InputCount");
        if (FAILED(FWriter->GetInputProps(0, &Props)) || !Props) throw EMMWMAError("Failed to get InputProps");
        GUID Type = GUID_NULL;
        if (FAILED(Props->GetType(&Type))) throw EMMWMAError("Failed to get GUIDType");
        if (!(Type == WMMEDIATYPE_Audio)) throw EMMWMAError("Error: profile contains unrecognized media type.");
        const std::u16string WideName = Wide(FFileName);
        if (FAILED(FWriter->SetOutputFilename(WideName.c_str()))) throw EMMWMAError("Unable to set filename");
        WAVEFORMATEX Format = *FPWaveFormat;
        // Plain PCM has no extra bytes after the structure, whose full 18 bytes are announced as
        // cbFormat.
        Format.cbSize = 0;
        WM_MEDIA_TYPE Media = {};
        Media.majortype = WMMEDIATYPE_Audio;
        Media.subtype = WMMEDIASUBTYPE_PCM;
        Media.bFixedSizeSamples = TRUE;
        Media.bTemporalCompression = FALSE;
        Media.lSampleSize = Format.nBlockAlign;
        Media.formattype = WMFORMAT_WaveFormatEx;
        Media.cbFormat = 18;
        Media.pbFormat = reinterpret_cast<BYTE*>(&Format);
        if (FAILED(Props->SetMediaType(&Media))) throw EMMWMAError("Failed to set Input properties");
        // The properties changed above are a copy; the writer uses them once they are set back.
        if (FAILED(FWriter->SetInputProps(0, Props))) throw EMMWMAError("Error: couldn't reconfigure input format.");
      } catch (...) {
        ReleaseAndNil(Props);
        // FWriter decides elsewhere whether the component writes, so a failed open must leave it
        // null.
        ReleaseWriter();
        throw;
      }
      ReleaseAndNil(Props);
    }
  } else if (FOutput && GetEmpty()) {
    throw EMMWMAError("Can't open empty file");
  }
  FOpened = true;
}

void TMMWMAFile::ReleaseWriter() { ReleaseAndNil(FWriter); }

// Stops, frees the ring's memory and, after writing, loads the finished file, so that its length
// and tags can be read from the same component.
void TMMWMAFile::Closed() {
  if (FOpened) {
    Stopped();
    if (FCallback) FCallback->FreeRing();
    if (FWriter) {
      ReleaseWriter();
      if (!FFileName.empty() && GetFileSizeByName(FFileName) > 0) {
        const std::string Name = FFileName;
        // LoadFile returns early for the current name, so the name has to be emptied first; the
        // copy above survives that.
        LoadFile("");
        FFileName.clear();
        LoadFile(Name);
      }
    }
    FOpened = false;
  }
  inherited::Closed();
}

void TMMWMAFile::Started() {
  inherited::Started();
  if (!FOpened || FStarted) return;
  if (FWriter) {
    if (FAILED(FWriter->BeginWriting())) throw EMMWMAError("Failed to BeginWriting");
    // Writing counts time from zero, whatever position was set before.
    FStartPosition = 0;
    FDeliveredBytes = 0;
    FStarted = true;
    return;
  }
  FStopping = false;
  FEndOfFile = false;
  FResetPending = false;
  if (FCallback) FCallback->ResetRing();
  // Started before the reader runs: its first samples find the component taking them.
  FStarted = true;
  try {
    StartReader();
  } catch (...) {
    // Taken back, so that a failed start leaves the component stopped and a later attempt is not
    // ignored.
    FStarted = false;
    throw;
  }
}

void TMMWMAFile::Stopped() {
  if (FStarted) {
    if (FWriter) {
      // EndWriting completes the file, so it has to come before Closed releases the writer and
      // reloads the file.
      FWriter->Flush();
      FWriter->EndWriting();
      FStarted = false;
    } else {
      // Both flags change before the reader is stopped, so late samples are dropped. The ring is
      // emptied afterwards because ResetRing takes no lock.
      FStopping = true;
      FStarted = false;
      StopReader();
      if (FCallback) FCallback->ResetRing();
    }
  }
  inherited::Stopped();
}

// ---------------------------------------------------------------------------------
// Writing.

void TMMWMAFile::WriteBlock(PWaveHdr lpWaveHdr) {
  const DWORD Bytes = lpWaveHdr->dwBytesRecorded;
  if (!FStarted || !FEnabled || !FWriter || FFileName.empty() || Bytes == 0 || !FPWaveFormat) return;
  INSSBuffer* Sample = nullptr;
  BYTE* Data = nullptr;
  bool Ok = SUCCEEDED(FWriter->AllocateSample(Bytes, &Sample)) && Sample && SUCCEEDED(Sample->GetBuffer(&Data));
  if (Ok) {
    std::memcpy(Data, lpWaveHdr->lpData, Bytes);
    Ok = SUCCEEDED(Sample->SetLength(Bytes)) &&
         SUCCEEDED(FWriter->WriteSample(0, QWORD(std::max(int32_t(FStartPosition), 0)) * 10000, 0, Sample));
  }
  // The reference is given back whether or not the write succeeded, before any error is raised.
  ReleaseAndNil(Sample);
  if (!Ok) throw EMMWMAError("Unable to write to file");
  FDeliveredBytes += Bytes;
  // The time comes from the total byte count, so rounding errors do not add up: 100,000 bytes at
  // 176,400 per second give 567 ms where cutting off would give 566. The lower bound of 1 avoids a
  // division by zero.
  const int64_t Avg = std::max<int64_t>(FPWaveFormat->nAvgBytesPerSec, 1);
  // MulDiv's rounding, on 64 bits: hours of audio exceed 32-bit byte counts.
  FStartPosition = int32_t(std::min<int64_t>((FDeliveredBytes * 1000 + Avg / 2) / Avg, INT32_MAX));
}

// Writes the buffers that the chain pushes to the component, as BufferLoad does for those it
// fetches.
void TMMWMAFile::BufferReady(PWaveHdr lpWaveHdr) {
  inherited::BufferReady(lpWaveHdr);
  WriteBlock(lpWaveHdr);
}
