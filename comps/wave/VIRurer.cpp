/*
 * Keeps an ordered registry of audio file classes and plays whichever file one of them can open.
 * TMMCustomAudioFile asks the registered classes in turn, creates the accepting one as its inner
 * file, and pulls audio from it through the ADPCM and PCM converters, then applies volume, panning
 * and fades to the result. A caller opens a file, then opens and starts the chain, and only then
 * do loads deliver data. Positions and lengths are in milliseconds, while delivery is counted in
 * bytes of the current wave format. FSection guards the counters, the fade list and the inner
 * file, and is entered again by the thread that already holds it, so it must be re-entrant.
 */
#include "VIRurer.h"

#include <algorithm>
#include <cstring>

#include "MMACMCvt.h"
#include "MMADCvt.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

HKEY CDAFileSettingsRoot = HKEY_CURRENT_USER;
std::string CDAFileSettingsKey = "Software\\Pallowyn\\CDAFile";

MM_IMPLEMENT_CLASS(TMMCustomFile)
MM_IMPLEMENT_CLASS(VIRurer::TRegisterRec)
MM_IMPLEMENT_CLASS(TMMBaseAudioFile)
MM_IMPLEMENT_CLASS(TMMCustomAudioFile)
MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerFile, P) {
  P.Object("Output", &TVIRurerFile::GetOutput, &TVIRurerFile::SetOutput);
  P.String("FileName", &TVIRurerFile::GetFileName, &TVIRurerFile::SetFileName);
  P.Boolean("Enabled", &TVIRurerFile::Enabled, &TVIRurerFile::SetEnabled).Default(1);
  P.Integer("MpegTrailingHeader", &TVIRurerFile::MpegTrailingHeader, &TVIRurerFile::SetMpegTrailingHeader);
  P.Integer("Volume", &TVIRurerFile::Volume, &TVIRurerFile::SetVolume).Default(16384);
  P.Integer("Panning", &TVIRurerFile::Panning, &TVIRurerFile::SetPanning).Default(0);
}

// The value is held as the raw bits of a double split over two 32-bit fields, and memcpy rebuilds
// it without an aliasing problem. For 1.0 the high field is 0x3FF00000 and the low field is 0.
double TVIRurerFileInfo::FrameMs() const {
  const uint64_t bits = uint64_t(FrameMsLow) | (uint64_t(FrameMsHigh) << 32);
  double ms;
  std::memcpy(&ms, &bits, sizeof ms);
  return ms;
}

void TVIRurerFileInfo::SetFrameMs(double Ms) {
  uint64_t bits;
  std::memcpy(&bits, &Ms, sizeof bits);
  FrameMsLow = uint32_t(bits);
  FrameMsHigh = uint32_t(bits >> 32);
}

// ---------------------------------------------------------------------------------
// TMMCustomFile

TMMCustomFile::TMMCustomFile(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

// The base class opens no file: each file class answers for its own type.
bool TMMCustomFile::CanOpenFile(const std::string&, TMMDecodeHookProc, void*, uint8_t) { return false; }

// Only the file classes know their types' information.
bool TMMCustomFile::GetFileInfo(const std::string&, TVIRurerFileInfo&, bool, TMMDecodeHookProc, void*, uint8_t) {
  return false;
}

// Always throws, which is why the getters below that call it need no return value.
void TMMCustomFile::AbstractError() { throw EAbstractError("Abstract Error"); }

// BindFileClass, ScanMpegFile and the trailing header methods of TMMCustomAudioFile check for
// ftMpeg before they call such a method, so a file class of another type can leave it as it is.
void TMMCustomFile::SetTrailingHeader(int32_t) { AbstractError(); }
int32_t TMMCustomFile::GetTrailingHeader() { AbstractError(); }
bool TMMCustomFile::GetEnabled() { return FEnabled; }
void TMMCustomFile::SetEnabled(bool Value) { FEnabled = Value; }
// Accepts a value and drops it, so assigning to a read-only property has no effect and raises
// nothing.
void TMMCustomFile::SetReadOnlyValue(int32_t) {}
int32_t TMMCustomFile::GetSampleRate() { return FPWaveFormat ? int32_t(FPWaveFormat->nSamplesPerSec) : 0; }
int32_t TMMCustomFile::GetChannels() { return FPWaveFormat ? int32_t(FPWaveFormat->nChannels) : 0; }
// Defaults for a file class without bit rate or a read to abort.
int32_t TMMCustomFile::GetBitRate() { return 0; }
void TMMCustomFile::AbortRead() {}
void TMMCustomFile::SetDecodeHook(TMMDecodeHookProc, void*) { AbstractError(); }
void TMMCustomFile::SetDecodeHookMode(uint8_t) { AbstractError(); }
void TMMCustomFile::Scan(int32_t, void*, TMMScanProgress) { AbstractError(); }
void TMMCustomFile::ScanToCopy(const std::string&, void*, TMMScanProgress, TMMDecodeHookProc) { AbstractError(); }
bool TMMCustomFile::GetTagInfo(VIRurer::TTAGInfo&) { AbstractError(); }

// Two separate events fire here: TMMCustomAudioFile occupies OnChanged of its inner file to pass
// the change on, which leaves OnChange free for another handler.
void TMMCustomFile::Changed() {
  if (OnChange) OnChange(this);
  if (OnChanged) OnChanged(this);
}

// ---------------------------------------------------------------------------------
// The registry

namespace {

// Maps class names to TRegisterRec objects, sorted by ascending Order. It stays null until the
// first registration, so each reader has to test it first.
TStringList* Registry = nullptr;

// Registry must exist and Index must be below its count; the cast relies on RegisterAudioFileClass
// being the place where objects are put in.
VIRurer::TRegisterRec* Entry(int32_t Index) { return static_cast<VIRurer::TRegisterRec*>(Registry->Objects(Index)); }

}  // namespace

// The position in the list decides which class is asked first about a file. A class is inserted
// behind the entries with a lower or equal Order, so equal orders keep their registration
// sequence: with 10, 20, 20 present, a new 15 goes to index 1 and a new 20 to index 3. A null
// class or a class name already listed is ignored.
void RegisterAudioFileClass(TMMCustomFileClass AClass, int32_t Order) {
  if (!AClass) return;
  if (!Registry) Registry = new TStringList;
  if (Registry->IndexOf(AClass->ClassName()) >= 0) return;
  int32_t Index = 0;
  while (Index < Registry->Count() && Entry(Index)->Order <= Order) ++Index;
  Registry->InsertObject(Index, AClass->ClassName(), new VIRurer::TRegisterRec(AClass, Order));
}

TMMCustomFileClass FindAudioFileClass(TVIRurerFileType FileType) {
  if (!Registry) return nullptr;
  for (int32_t I = 0; I < Registry->Count(); ++I)
    if (Entry(I)->FileClass->GetFileType() == FileType) return Entry(I)->FileClass;
  return nullptr;
}

// A filter alternates description and pattern, separated by bars, and this gathers the patterns.
// "Wave|*.wav|Mpeg|*.mp3" gives "*.wav;*.mp3". A part whose text already occurs in the result is
// not added again.
std::string GetFilterPatterns(const std::string& Filter) {
  // The added bar closes the last part, so the loop handles it like the others.
  const std::string Text = Filter + "|";
  std::string Result;
  size_t Start = 0;
  bool PatternPart = false;
  for (size_t Bar = Text.find('|'); Bar != std::string::npos; Bar = Text.find('|', Start)) {
    const std::string Part = Text.substr(Start, Bar - Start);
    Start = Bar + 1;
    if (PatternPart && !Part.empty() && Result.find(Part) == std::string::npos) {
      if (!Result.empty() && Result.back() != ';') Result += ';';
      Result += Part;
    }
    PatternPart = !PatternPart;
  }
  return Result;
}

std::string GetAudioFileFilter(bool WithAll) {
  if (!Registry) return "";
  std::string Joined;
  const int32_t Count = Registry->Count();
  for (int32_t I = 0; I < Count; ++I) {
    if (I > 0) Joined += '|';
    Joined += Entry(I)->FileClass->GetFilter();
  }
  // With a single class the combined entry would merely repeat that class's own entry, so it is
  // left out.
  if (WithAll && Count > 1) {
    const std::string Patterns = GetFilterPatterns(Joined);
    Joined = "All Audio Files (" + Patterns + ")|" + Patterns + "|" + Joined;
  }
  return Joined;
}

// A name that contains one of the two markers, in upper or lower case, does not stand for a file
// on disk and passes without the existence test.
bool AudioFileNameAcceptable(const std::string& Name) {
  if (Name.empty()) return false;
  const std::string Upper = UpperCase(Name);
  if (Upper.find("RESOURCE://") != std::string::npos || Upper.find("POINTER://") != std::string::npos) return true;
  return FileExists(Name);
}

// A name without an extension matches whatever the list holds, while a name that ends in a bare
// dot matches nothing. Other extensions are looked up as text, ignoring case.
bool AudioFileExtensionMatches(const std::string& Name, const std::string& Extensions) {
  const std::string Ext = ExtractFileExt(Name);
  if (Ext.empty() || Ext == ".") return Ext.empty();
  return UpperCase(Extensions).find(UpperCase(Ext)) != std::string::npos;
}

// The first class in registry order that can open the name decides the answer; if its GetFileInfo
// fails, no later class is tried.
bool AudioFileGetInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                      void* HookData, uint8_t HookMode) {
  if (!Registry || !AudioFileNameAcceptable(Name)) return false;
  for (int32_t I = 0; I < Registry->Count(); ++I) {
    TMMCustomFileClass Class = Entry(I)->FileClass;
    if (Class->CanOpenFile(Name, HookProc, HookData, HookMode))
      return Class->GetFileInfo(Name, Info, Scan, HookProc, HookData, HookMode);
  }
  return false;
}

// The records are deleted while the list can still hand them out, then the list goes. Nulling
// Registry makes later lookups come back empty and lets a new registration start a fresh list.
void FreeAudioFileClasses() {
  if (!Registry) return;
  for (int32_t I = 0; I < Registry->Count(); ++I) delete Entry(I);
  delete Registry;
  Registry = nullptr;
}

TStringList* AudioFileClasses() { return Registry; }

// Panning only lowers the side turned away from and leaves the other at full gain. Pan runs from
// -32768 to 32768: a gain of 16384 with Pan 16384 gives Left 8192 and Right 16384. The 64-bit
// product avoids overflow, since 32768 * 32768 does not leave room to spare in 32 bits.
void CalcPanGains(int32_t Gain, int32_t Pan, int32_t& Left, int32_t& Right) {
  Left = Gain;
  Right = Gain;
  if (Pan > 0)
    Left = int32_t(int64_t(Gain) * (32768 - Pan) / 32768);
  else
    Right = int32_t(int64_t(Gain) * (32768 + Pan) / 32768);
}

// ---------------------------------------------------------------------------------
// TMMCustomAudioFile

TMMCustomAudioFile::TMMCustomAudioFile(TComponent* AOwner) : TMMBaseAudioFile(AOwner) {
  FFadeList = new TMMFadeList;
  FSection = new TMMCriticalSection;
  FADPCMConverter = new TMMADPCMConverter(this);
  FPCMConverter = new TMMPCMConverter(this);
  // The inner chain is private: its links are made here in code.
  SetInputAllowed(true);
  // The links run from the ADPCM converter to the PCM converter to this object. BindFileClass
  // later attaches the inner file in front of the ADPCM converter.
  FPCMConverter->SetOutputAllowed(true);
  FPCMConverter->SetOutput(this);
  FADPCMConverter->SetOutput(FPCMConverter);
}

TMMCustomAudioFile::~TMMCustomAudioFile() {
  // Clears the opened state while the members it may touch still exist.
  Closed();
  if (FInnerFile) {
    TMMCustomFile* Inner = FInnerFile;
    // The pointer is cleared before the object is freed, so a call that comes back during Free
    // finds no inner file.
    FInnerFile = nullptr;
    Inner->Free();
  }
  FreeAndNil(FADPCMConverter);
  FreeAndNil(FPCMConverter);
  FreeAndNil(FFadeList);
  FreeAndNil(FSection);
}

void TMMCustomAudioFile::SetFileName(const std::string& Value) { OpenFile(Value); }

std::string TMMCustomAudioFile::GetFileName() { return FInnerFile ? FInnerFile->GetFileName() : std::string(); }

std::string TMMCustomAudioFile::GetFilter() { return GetAudioFileFilter(true); }

// The file type is read-only: it comes from the open file.
void TMMCustomAudioFile::SetFileType(TVIRurerFileType) {}

TVIRurerFileType TMMCustomAudioFile::GetFileType() {
  return FInnerFile && FInnerClass ? FInnerClass->GetFileType() : ftNone;
}

bool TMMCustomAudioFile::GetEmpty() { return !FInnerFile || FInnerFile->GetEmpty(); }

int32_t TMMCustomAudioFile::GetBlockSize() { return FInnerFile ? FInnerFile->GetBlockSize() : 0; }

// Expects FFadeOutStart to hold the full time of the file, as BindFileClass sets it just before.
// Both lengths are taken from it.
void TMMCustomAudioFile::ResetRange() {
  FStartPosition = 0;
  FFileLength = FFadeOutStart;
  FPlayLength = FFadeOutStart;
}

// The value is kept even with no file open, because BindFileClass hands it to the next inner file.
void TMMCustomAudioFile::SetEnabled(bool Value) {
  FEnabled = Value;
  if (FInnerFile) FInnerFile->SetEnabled(Value);
}

// Starts a new count at StartMs. FBytesLeft is the total from there to the end of the play range
// and does not shrink during playback; BufferLoad subtracts FDeliveredBytes from it.
void TMMCustomAudioFile::RestartCounting(int32_t StartMs) {
  FEndOfData = false;
  FTailSent = false;
  FDeliveredBytes = 0;
  FStartPosition = StartMs;
  FBytesLeft = MsToBytes(FPlayLength - StartMs);
}

// Puts back the fade-out that FadeOutNow replaced. Without a quick fade only the flags are
// cleared, so callers need not test first.
void TMMCustomAudioFile::RestoreQuickFade() {
  if (FQuickFadeOut) {
    FFadeOutStart = FSavedFadeOutStart;
    FFadeOutTime = FSavedFadeOutTime;
  }
  FQuickFadeOut = false;
  FEndsAtFadeOut = false;
}

void TMMCustomAudioFile::ResetConverters() {
  FADPCMConverter->Reset();
  FPCMConverter->Reset();
}

void TMMCustomAudioFile::SetPosition(int32_t Ms) {
  // The load thread reads through the inner chain and the counters under the section:
  // a position change holds it for the whole change.
  TMMSectionLock Guard(FSection);
  Ms = std::min(Ms, FPlayLength);
  if (FInnerFile) FInnerFile->SetTimePosition(Ms);
  // Before the start only the inner file moves; Started later reads the position back from it and
  // begins counting there.
  if (FFileStarted) {
    RestartCounting(Ms);
    ResetConverters();
    ApplyFades();
  }
}

// While started, the position is the start of the count plus the time of the bytes delivered, so
// data the inner file has read ahead is not included. Otherwise the inner file is asked.
int32_t TMMCustomAudioFile::GetPosition() {
  TMMSectionLock Guard(FSection);
  if (!FInnerFile) return 0;
  if (FFileStarted && FPWaveFormat) {
    // A codec may pad its last frame past the stated length: the position stops at the end.
    const int32_t Position = FStartPosition + WaveBytesToMs(FPWaveFormat, FDeliveredBytes);
    return FPlayLength > 0 ? std::min(Position, FPlayLength) : Position;
  }
  return FInnerFile->GetTimePosition();
}

void TMMCustomAudioFile::SetFades(int32_t FadeIn, int32_t FadeOut, int32_t FadeOutStart) {
  TMMSectionLock Guard(FSection);
  FFadeInTime = FadeIn;
  FFadeOutTime = FadeOut;
  // With a play length of 10000 and a FadeOut of 2000, a fade-out that follows the length starts
  // at 8000. A fixed start of 12000 is cut to 9999 instead. In both cases it cannot begin before
  // FadeIn ends.
  if (FFadeOutFollowsLength)
    FFadeOutStart = std::max(FPlayLength - FadeOut, FadeIn);
  else
    FFadeOutStart = std::max(std::min(FadeOutStart, FPlayLength - 1), FadeIn);
  ApplyFades();
}

void TMMCustomAudioFile::ApplyFades() {
  if (!FInnerFile || !FPWaveFormat || !FFadesEnabled) return;
  TMMSectionLock Guard(FSection);
  FFadeList->Clear();
  // E is where the fade-out begins and S is the fade-in time, kept at least 1 ms below E unless
  // that would make it negative. With a play length of 10000, a fade-in of 1000, and a fade-out of
  // 1000 from 9000, playing from 0 puts the points at 0, 1001, 9000 and 10000 ms, with silence
  // held after that.
  const int32_t E = std::max(std::min(FFadeOutStart, FPlayLength - 1), 1);
  const int32_t S = std::max(std::min(FFadeInTime, E - 1), 0);
  // True when the fade-out starts before the last millisecond of the range; BufferLoad then ends
  // playback once the fade is over.
  FEndsAtFadeOut = FPlayLength - 1 > E;
  int32_t L, R;
  CalcPanGains(FVolume, FPanning, L, R);
  FFadeList->Add(TFadePoint{0, 0, 0, 0, 0});
  if (FStartPosition > 0) FFadeList->Add(TFadePoint{MsToBytes(FStartPosition), 0, 0, 0, 0});
  FFadeList->Add(TFadePoint{MsToBytes(FStartPosition + S + 1), FVolume, L, R, 0});
  FFadeList->Add(TFadePoint{MsToBytes(E), FVolume, L, R, 0});
  FFadeList->Add(TFadePoint{MsToBytes(E + FFadeOutTime), 0, 0, 0, 0});
  FFadeList->Add(TFadePoint{MsToBytes(FFileLength + 10000), 0, 0, 0, 0});
  // A late start position can place the end of the fade-in behind the start of the fade-out, so
  // the points are not certain to be added in order.
  FFadeList->Sort();
  // The list continues from the present position with the gain that holds there, so a change of
  // volume or fades during playback does not begin again at the first point.
  FFadeList->CurrentPosition = MsToBytes(GetPosition());
  CalcPanGains(FFadeList->GetGainAt(FFadeList->CurrentPosition), FPanning, FFadeList->CurrentLeft,
               FFadeList->CurrentRight);
}

TMMDSPComponent* TMMCustomAudioFile::ChainHead() {
  TMMDSPComponent* Head = this;
  while (TMMDSPComponent* In = Head->GetInput()) Head = In;
  return Head;
}

// Runs from the source end of the chain up to this object and stops there; components linked to
// this object's output get no notice from here.
void TMMCustomAudioFile::WalkChain(void (TMMDSPComponent::*Notice)()) {
  for (TMMDSPComponent* C = ChainHead(); C; C = C == this ? nullptr : C->GetOutput()) (C->*Notice)();
}

void TMMCustomAudioFile::OpenChain(int32_t BufferSize) {
  // With an output linked, or when already open, nothing is done here.
  if (FFileOpened || GetOutput()) return;
  for (TMMDSPComponent* C = ChainHead(); C; C = C == this ? nullptr : C->GetOutput()) {
    // Each component gets its buffer size before it is told to open, which is why this loop does
    // not go through WalkChain.
    C->SetBufferSize(BufferSize);
    C->Opened();
  }
}

void TMMCustomAudioFile::StartChain() {
  if (!FFileStarted) WalkChain(&TMMDSPComponent::Started);
}

void TMMCustomAudioFile::StopChain() {
  if (FFileStarted) WalkChain(&TMMDSPComponent::Stopped);
}

// Published interface: the programs do not call it.
void TMMCustomAudioFile::ResetChain() {
  if (FFileOpened && FFileStarted) WalkChain(&TMMDSPComponent::Reset);
}

void TMMCustomAudioFile::CloseChain() {
  if (FFileOpened) WalkChain(&TMMDSPComponent::Closed);
}

// Reads by way of BufferLoad with a temporary header. The zeroed header carries no loop request,
// so a read ends at the end of the range. Returns 0 and leaves MoreBuffers untouched unless the
// chain is open and started.
int32_t TMMCustomAudioFile::ReadData(void* Buffer, int32_t Size, bool& MoreBuffers) {
  if (!FFileOpened || !FFileStarted) return 0;
  TMMWaveHdr Header{};
  Header.lpData = static_cast<LPSTR>(Buffer);
  Header.dwBufferLength = DWORD(std::max(Size, 0));
  MoreBuffers = false;
  BufferLoad(&Header, MoreBuffers);
  return int32_t(Header.dwBytesRecorded);
}

// Takes no lock on purpose: BufferLoad holds FSection for the whole read, so waiting for it here
// would delay the abort until the read was over.
void TMMCustomAudioFile::AbortRead() {
  if (FFileOpened && FFileStarted && FInnerFile) FInnerFile->AbortRead();
}

// Closes the inner file by giving it an empty name, then frees it. Range and fades return to their
// defaults and do not carry over to the next file; volume, panning and the decode hook do.
void TMMCustomAudioFile::FreeFile() {
  TMMSectionLock Guard(FSection);
  if (FInnerFile) {
    TMMCustomFile* Inner = FInnerFile;
    Inner->SetFileName("");
    FInnerFile = nullptr;
    FInnerClass = nullptr;
    Inner->Free();
  }
  FDeliveredBytes = 0;
  FFadeInTime = 0;
  FFadeOutTime = 0;
  FFadeOutStart = 0;
  FFileLength = 0;
  FPlayLength = 0;
  FFadeOutFollowsLength = true;
}

// Begins a fade-out at the current position, shortened to what is left: at 9500 of 10000 ms, a
// request for 2000 becomes 500. BufferLoad does not loop while the quick fade is active, and
// Stopped or Reset brings the earlier fade-out back.
void TMMCustomAudioFile::FadeOutNow(int32_t Ms) {
  if (!FFileStarted) return;
  TMMSectionLock Guard(FSection);
  FSilenceByte = FPWaveFormat && FPWaveFormat->wBitsPerSample == 8 ? 127 : 0;
  // A second quick fade keeps the values saved by the first.
  if (!FQuickFadeOut) {
    FSavedFadeOutStart = FFadeOutStart;
    FSavedFadeOutTime = FFadeOutTime;
  }
  FQuickFadeOut = true;
  const int32_t Position = GetPosition();
  FFadeOutStart = Position;
  FFadeOutTime = std::min(Ms, FPlayLength - Position);
  ApplyFades();
}

void TMMCustomAudioFile::OpenFileAs(const std::string& Name, TVIRurerFileType FileType) {
  if (ComponentState().Contains(csDestroying)) return;
  // Assigning the name of the open file again keeps it open, with its position and fades.
  if (FInnerFile && Name == GetFileName()) return;
  FreeFile();
  // The old file is already closed at this point, so an empty name serves to close, and an
  // unacceptable one leaves nothing open without raising an error.
  if (Name.empty() || !AudioFileNameAcceptable(Name)) return;
  // A stated type that is registered is used without asking CanOpenFile; an unregistered one falls
  // back to the search.
  if (FileType != ftNone)
    if (TMMCustomFileClass Class = FindAudioFileClass(FileType)) {
      BindFileClass(Class, Name);
      return;
    }
  if (TStringList* Classes = AudioFileClasses())
    for (int32_t I = 0; I < Classes->Count(); ++I) {
      TMMCustomFileClass Class = static_cast<VIRurer::TRegisterRec*>(Classes->Objects(I))->FileClass;
      if (Class->CanOpenFile(Name, FHookProc, FHookData, FHookMode)) {
        BindFileClass(Class, Name);
        return;
      }
    }
  FADPCMConverter->SetInput(nullptr);
  throw EVIRurerError("This is not a valid Audiofile");
}

// Members are set before loading because the events and methods used below refer to the inner
// file. If any step throws, the half-loaded file is freed and the exception passes on.
void TMMCustomAudioFile::BindFileClass(TMMCustomFileClass AClass, const std::string& Name) {
  TMMCustomFile* Inner = AClass->Create(this);
  FInnerFile = Inner;
  FInnerClass = AClass;
  try {
    Inner->SetEnabled(FEnabled);
    Inner->OnChanged = TNotifyEvent(this, &TMMCustomAudioFile::InnerChanged);
    // The hook methods throw in the base class, so they are called for Mpeg files alone.
    if (AClass->GetFileType() == ftMpeg) {
      Inner->SetDecodeHook(FHookProc, FHookData);
      Inner->SetDecodeHookMode(FHookMode);
    }
    DoFileLoading();
    Inner->SetFileName(Name);
    // Carries the file time into ResetRange below, which derives both lengths from it; the time is
    // known only after the name is set.
    FFadeOutStart = Inner->GetTime();
    Inner->SetOutputAllowed(true);
    FADPCMConverter->SetInput(Inner);
    // Decoding is on only where the converter can decode the file's format; any other
    // format passes on to the PCM converter.
    FADPCMConverter->SetEnabled(true);
    FADPCMConverter->SetEnabled(FADPCMConverter->CanConvert());
    ResetRange();
    DoFileLoaded();
  } catch (...) {
    FInnerFile = nullptr;
    FInnerClass = nullptr;
    Inner->Free();
    throw;
  }
}

void TMMCustomAudioFile::InnerChanged(TObject*) { DoChange(); }

// Only stored here. It takes effect with the next file opened, in the CanOpenFile test and, for an
// Mpeg file, in BindFileClass.
void TMMCustomAudioFile::SetDecodeHook(TMMDecodeHookProc Proc, void* Data) {
  FHookProc = Proc;
  FHookData = Data;
}

void TMMCustomAudioFile::SetDecodeHookMode(uint8_t Mode) { FHookMode = Mode; }

// A scan can change the time the inner file reports, so both lengths and the fade-out start are
// taken from it again. This drops a shortened play range.
void TMMCustomAudioFile::ScanMpegFile(int32_t Mode, void* Data, TMMScanProgress Progress) {
  if (!FInnerFile || GetFileType() != ftMpeg) return;
  FInnerFile->Scan(Mode, Data, Progress);
  const int32_t Time = FInnerFile->GetTime();
  FFileLength = Time;
  FPlayLength = Time;
  FFadeOutStart = Time;
}

int32_t TMMCustomAudioFile::GetSampleRate() { return FInnerFile ? FInnerFile->GetSampleRate() : 0; }
int32_t TMMCustomAudioFile::GetChannels() { return FInnerFile ? FInnerFile->GetChannels() : 0; }
int32_t TMMCustomAudioFile::GetBitRate() { return FInnerFile ? FInnerFile->GetBitRate() : 0; }

int32_t TMMCustomAudioFile::MpegTrailingHeader() {
  return FInnerFile && GetFileType() == ftMpeg ? FInnerFile->GetTrailingHeader() : 0;
}

void TMMCustomAudioFile::SetMpegTrailingHeader(int32_t Value) {
  if (FInnerFile && GetFileType() == ftMpeg) FInnerFile->SetTrailingHeader(Value);
}

// Ignored during playback, because FBytesLeft was worked out from the old length at the start. The
// length cannot exceed the file, and SetFades then fits the fade-out to the new range.
void TMMCustomAudioFile::SetPlayLength(int32_t Ms) {
  if (FFileStarted) return;
  FPlayLength = std::min(Ms, FFileLength);
  SetFades(FFadeInTime, FFadeOutTime, FFadeOutStart);
}

void TMMCustomAudioFile::SetFadeInTime(int32_t Ms) {
  if (Ms != FFadeInTime) SetFades(Ms, FFadeOutTime, FFadeOutStart);
}

void TMMCustomAudioFile::SetFadeOutTime(int32_t Ms) {
  if (Ms != FFadeOutTime) SetFades(FFadeInTime, Ms, FFadeOutStart);
}

void TMMCustomAudioFile::SetFadeOutStart(int32_t Ms) {
  if (Ms == FFadeOutStart) return;
  // A negative start means that the fade-out is tied to the end of the play range and moves with
  // it.
  FFadeOutFollowsLength = Ms < 0;
  SetFades(FFadeInTime, FFadeOutTime, Ms);
}

// The gain is limited to 0 to 32768. Before the start it is just stored, and Started builds the
// fade list with it.
void TMMCustomAudioFile::SetVolume(int32_t Value) {
  if (Value == FVolume) return;
  TMMSectionLock Guard(FSection);
  FVolume = std::clamp(Value, 0, 32768);
  if (FFileStarted) ApplyFades();
}

void TMMCustomAudioFile::SetPanning(int32_t Value) {
  if (Value == FPanning) return;
  TMMSectionLock Guard(FSection);
  FPanning = std::clamp(Value, -32768, 32768);
  if (FFileStarted) ApplyFades();
}

int32_t TMMCustomAudioFile::MsToBytes(int32_t Ms) { return WaveMsToBytes(FPWaveFormat, Ms); }

void TMMCustomAudioFile::SetFadesEnabled(bool Value) {
  TMMSectionLock Guard(FSection);
  FFadesEnabled = Value;
}

void TMMCustomAudioFile::DoFileLoading() {
  if (OnFileLoading) OnFileLoading(this);
}

void TMMCustomAudioFile::DoFileLoaded() {
  if (OnFileLoaded) OnFileLoaded(this);
}

void TMMCustomAudioFile::DoChange() {
  if (OnChange) OnChange(this);
}

// Handled keeps the caller's value when no handler is set; BufferLoad passes false, so the
// exception then goes on to its caller.
void TMMCustomAudioFile::DoError(bool& Handled) {
  if (OnError) OnError(this, Handled);
}

void TMMCustomAudioFile::Opened() {
  if (!FFileOpened) {
    FEndOfData = false;
    FTailSent = false;
    FFileOpened = true;
  }
  inherited::Opened();
}

// Marking both the data and the tail as finished keeps a closed object from sending anything
// further. The base class is notified even if the object was not open.
void TMMCustomAudioFile::Closed() {
  if (FFileOpened) {
    FEndOfData = true;
    FTailSent = true;
    FFileOpened = false;
  }
  inherited::Closed();
}

void TMMCustomAudioFile::Started() {
  if (!FFileStarted && FInnerFile) {
    TMMSectionLock Guard(FSection);
    // FFileStarted is still false here, so GetPosition asks the inner file, which may have been
    // moved before the start. The flag is set last for that reason.
    RestartCounting(GetPosition());
    ApplyFades();
    FFileStarted = true;
  }
  inherited::Started();
}

void TMMCustomAudioFile::Reset() {
  if (FFileOpened) {
    TMMSectionLock Guard(FSection);
    // Counting restarts where the inner file now stands.
    const bool WasStarted = FFileStarted;
    // Clearing the flag for a moment makes GetPosition ask the inner file instead of using the
    // byte count, which no longer applies after a reset.
    FFileStarted = false;
    const int32_t Position = GetPosition();
    FFileStarted = WasStarted;
    RestartCounting(Position);
    RestoreQuickFade();
    ApplyFades();
  }
  inherited::Reset();
}

void TMMCustomAudioFile::Stopped() {
  if (FFileStarted) {
    TMMSectionLock Guard(FSection);
    FEndOfData = true;
    FTailSent = true;
    RestoreQuickFade();
    FFileStarted = false;
  }
  inherited::Stopped();
}

// Fills one buffer from the inner chain and handles the end of the range: it loops, or sends one
// short silent buffer and then nothing. FSection is held throughout, so position and fade changes
// fall between buffers.
void TMMCustomAudioFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!FFileOpened || !FFileStarted) return;
  TMMSectionLock Guard(FSection);
  try {
    int32_t N = int32_t(lpWaveHdr->dwBufferLength);
    // Needed only when the range ends before the file does. With 1764000 bytes in the range and
    // 1760000 delivered, an 8192-byte buffer is cut to 4000.
    if (FPlayLength < FFileLength) N = std::min(N, FBytesLeft - FDeliveredBytes);
    if (N > 0 && !FEndOfData) {
      const DWORD Length = lpWaveHdr->dwBufferLength;
      // The loop request is hidden from the chain, as looping is decided below against the play
      // range. Request and buffer length are put back even when the load throws, since the header
      // belongs to the caller.
      const bool LoopRequest = lpWaveHdr->LoopRequest != 0;
      lpWaveHdr->LoopRequest = 0;
      lpWaveHdr->dwBufferLength = DWORD(N);
      try {
        inherited::BufferLoad(lpWaveHdr, MoreBuffers);
      } catch (...) {
        lpWaveHdr->LoopRequest = LoopRequest ? -1 : 0;
        lpWaveHdr->dwBufferLength = Length;
        throw;
      }
      lpWaveHdr->LoopRequest = LoopRequest ? -1 : 0;
      lpWaveHdr->dwBufferLength = Length;
      const int32_t Recorded = int32_t(lpWaveHdr->dwBytesRecorded);
      if (Recorded > 0) {
        // Counts the bytes that really came, which can be fewer than asked for; GetPosition
        // depends on this sum.
        FDeliveredBytes += Recorded;
        if (FFadesEnabled) PcmApplyFades(FPWaveFormat, lpWaveHdr->lpData, Recorded, FFadeList);
      }
    } else {
      lpWaveHdr->dwBytesRecorded = 0;
    }
    const int32_t Recorded = int32_t(lpWaveHdr->dwBytesRecorded);
    // The end is reached when nothing came, when the source has no more, or when a fade-out that
    // stops early has run its full time.
    if (Recorded <= 0 || !MoreBuffers || (FEndsAtFadeOut && GetPosition() >= FFadeOutStart + FFadeOutTime)) {
      MoreBuffers = false;
      FEndOfData = true;
      if (!FQuickFadeOut && lpWaveHdr->LoopRequest) {
        if (lpWaveHdr->LoopCount > 0) --lpWaveHdr->LoopsLeft;
        // A LoopCount of 0 repeats without end. With LoopCount and LoopsLeft at 2, the ends
        // reached leave 1, 0 and -1, so the range is repeated twice and then stops.
        if (lpWaveHdr->LoopCount == 0 || lpWaveHdr->LoopsLeft >= 0) {
          // Moves the inner file back and restarts the counters and fades. It locks FSection a
          // second time on this thread.
          SetPosition(0);
          FStartPosition = 0;
          ResetConverters();
          MoreBuffers = true;
          lpWaveHdr->Looped = -1;
          FEndOfData = false;
        }
      }
    }
    // Once the data has ended, the next empty load returns four bytes of silence, and FTailSent
    // keeps it to a single time. After a loop FEndOfData is false, so no tail is sent.
    if (Recorded <= 0 && FEndOfData && !FTailSent) {
      std::memset(lpWaveHdr->lpData, FSilenceByte, 4);
      lpWaveHdr->dwBytesRecorded = 4;
      FTailSent = true;
    }
  } catch (const Exception&) {
    bool Handled = false;
    DoError(Handled);
    if (!Handled) throw;
    lpWaveHdr->dwBytesRecorded = 4;
  }
}
