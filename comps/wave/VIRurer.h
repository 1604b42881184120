#pragma once
// The audio-file classes: the base of the format classes (one class per file format),
// the process-wide registry of those classes, and the generic audio file that opens
// any registered format by name and delivers its PCM into an audio chain through an
// ADPCM converter and a PCM converter, with volume, panning and a fade envelope.
//
// Class references: each format class has one class object (TMMFileClass) that answers
// the class's questions (type, acceptance, information, filter) without an instance and
// creates instances. A format class declares its answers as static member functions
// that hide those of TMMCustomFile; FileClassOf<T>() gives the class object, which
// calls the most derived answers, as a class reference with virtual class functions
// does.
#include <cstdint>
#include <string>

#include "MMFade.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "win/Registry.h"

class TMMADPCMConverter;
class TMMPCMConverter;

enum TVIRurerFileType : uint8_t { ftNone, ftWave, ftMpeg, ftWMA, ftVorbis, ftCDA };

namespace VIRurer {

// What a format class tells of a file's tag; cleared before a class fills it.
struct TTAGInfo {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  uint16_t Track = 0;
  uint8_t Genre = 0;  // index into the genre table; 12 where a format has no genre
  std::string GenreName;
  uint8_t Flags = 0;
};

}  // namespace VIRurer

// What every format class reports about a file.
struct TVIRurerFileInfo {
  TVIRurerFileType FileType = ftNone;
  int32_t Length = 0;   // ms
  int32_t Layer = 0;    // MPEG layer, 0 for other types
  int32_t BitRate = 0;  // as the format reports it, 0 for wave files
  // The MPEG class keeps its frame duration (a 64-bit float, ms) in these two values,
  // low half first; 0 for every other type.
  uint32_t FrameMsLow = 0;
  uint32_t FrameMsHigh = 0;
  VIRurer::TTAGInfo Tag;

  double FrameMs() const;
  void SetFrameMs(double Ms);
};

// The decode hook of the MPEG decoder: a procedure whose shape its mode decides, kept
// as an untyped pointer with its data.
using TMMDecodeHookProc = void*;
// Progress of a scan: percent done and the caller's value.
using TMMScanProgress = void (*)(int32_t Percent, void* UserArg);

MM_DECLARE_EXCEPTION(EVIRurerError, Exception);

// ---------------------------------------------------------------------------------
// The base of the format classes.

class TMMCustomFile : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMCustomFile, TMMDSPComponent)
 public:
  explicit TMMCustomFile(TComponent* AOwner);

  // The class's answers (see the top of this file); a format class hides them.
  static TVIRurerFileType GetFileType() { return ftNone; }
  // Whether the class accepts the name (by extension and content).
  static bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode);
  // Fills Info for the name; true on success.
  static bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                          void* HookData, uint8_t HookMode);
  // Open-dialog filter: description and pattern parts separated by "|".
  // The base class offers no type of its own to the open dialog.
  static std::string GetFilter() { return ""; }
  // The class's patterns, ";"-separated.
  static std::string GetExtensions() { return ""; }

  // Bytes of one read block of the source.
  virtual int32_t GetBlockSize() = 0;
  // MPEG only: bytes at the end of the stream that are not audio.
  virtual void SetTrailingHeader(int32_t Value);
  virtual int32_t GetTrailingHeader();
  // True when no file is loaded.
  virtual bool GetEmpty() = 0;
  // The loaded file's length in ms.
  virtual int32_t GetTime() = 0;
  virtual std::string GetFileName() = 0;
  // Loads the named file; an empty name unloads.
  virtual void SetFileName(const std::string& Value) = 0;
  virtual bool GetEnabled();
  virtual void SetEnabled(bool Value);
  // The read position in the format's own unit.
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t Value) = 0;
  virtual int32_t GetTimePosition() = 0;
  virtual void SetTimePosition(int32_t Value) = 0;
  // The write side of the read-only information properties: ignores the value.
  virtual void SetReadOnlyValue(int32_t Value);
  // Of the component's wave format; 0 without one.
  virtual int32_t GetSampleRate();
  virtual int32_t GetChannels();
  virtual int32_t GetBitRate();
  // Asks a read in progress to give up.
  virtual void AbortRead();
  // MPEG only: the decode hook, the scan that sets the exact length, and the two
  // seek-table operations.
  virtual void SetDecodeHook(TMMDecodeHookProc Proc, void* Data);
  virtual void SetDecodeHookMode(uint8_t Mode);
  virtual void Scan(int32_t Mode, void* UserArg, TMMScanProgress Progress);
  virtual void ScanToCopy(const std::string& CopyFolder, void* UserArg, TMMScanProgress Progress,
                          TMMDecodeHookProc HookProc);
  // Fills Tag for the loaded file; true on success.
  virtual bool GetTagInfo(VIRurer::TTAGInfo& Tag);

  std::string FileName() { return GetFileName(); }
  bool Enabled() { return GetEnabled(); }
  bool IsEmpty() { return GetEmpty(); }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanged;

 protected:
  // OnChange, then OnChanged.
  virtual void Changed();
  [[noreturn]] static void AbstractError();

  bool FEnabled = true;
};

// The class object of a format class.
class TMMFileClass {
 public:
  virtual ~TMMFileClass() = default;
  // The class itself: its name and parents.
  virtual TClass ClassRef() const = 0;
  const std::string& ClassName() const { return ClassRef()->ClassName(); }
  virtual TVIRurerFileType GetFileType() const = 0;
  virtual bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData,
                           uint8_t HookMode) const = 0;
  virtual bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                           void* HookData, uint8_t HookMode) const = 0;
  virtual std::string GetFilter() const = 0;
  virtual std::string GetExtensions() const = 0;
  // A new instance with that owner.
  virtual TMMCustomFile* Create(TComponent* AOwner) const = 0;
};

// "class of TMMCustomFile".
using TMMCustomFileClass = const TMMFileClass*;

template <class T>
class TMMFileClassOf final : public TMMFileClass {
 public:
  TClass ClassRef() const override { return T::StaticClass(); }
  TVIRurerFileType GetFileType() const override { return T::GetFileType(); }
  bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData,
                   uint8_t HookMode) const override {
    return T::CanOpenFile(Name, HookProc, HookData, HookMode);
  }
  bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                   void* HookData, uint8_t HookMode) const override {
    return T::GetFileInfo(Name, Info, Scan, HookProc, HookData, HookMode);
  }
  std::string GetFilter() const override { return T::GetFilter(); }
  std::string GetExtensions() const override { return T::GetExtensions(); }
  TMMCustomFile* Create(TComponent* AOwner) const override { return new T(AOwner); }
};

// The class object of T (one per class in the process).
template <class T>
TMMCustomFileClass FileClassOf() {
  static const TMMFileClassOf<T> Class;
  return &Class;
}

// ---------------------------------------------------------------------------------
// The registry.

namespace VIRurer {

// One entry of the registry: a class and its order number.
class TRegisterRec : public TObject {
  MM_DECLARE_CLASS(TRegisterRec, TObject)
 public:
  TRegisterRec(TMMCustomFileClass AFileClass, int32_t AOrder) : FileClass(AFileClass), Order(AOrder) {}
  TMMCustomFileClass FileClass;
  int32_t Order;
};

}  // namespace VIRurer

// Adds a class unless a class of that name is registered (names compare without
// case), before the first entry of a greater order number. The registration module
// (reg/VIRurerReg.h) registers the standard classes at start-up and frees them at the end.
void RegisterAudioFileClass(TMMCustomFileClass AClass, int32_t Order);
// The first registered class of that type; nil when none.
TMMCustomFileClass FindAudioFileClass(TVIRurerFileType FileType);
// The open-dialog filter of every registered class, in registry order; WithAll puts
// an "All Audio Files" entry in front when more than one class is registered.
std::string GetAudioFileFilter(bool WithAll);
// The pattern parts of a filter, each once, joined by ";".
std::string GetFilterPatterns(const std::string& Filter);
// Type, length and tags of a file, from the first registered class that accepts it.
bool AudioFileGetInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc = nullptr,
                      void* HookData = nullptr, uint8_t HookMode = 0);
// Frees every entry and the registry (the unit's finalisation; tests start over with it).
void FreeAudioFileClasses();
// The registry: class names with their TRegisterRec entries; nil before the first
// registration.
TStringList* AudioFileClasses();
// Whether a name is considered at all: an existing file, or a memory source (the
// upper-cased name contains "RESOURCE://" or "POINTER://").
bool AudioFileNameAcceptable(const std::string& Name);
// Whether the name's extension (upper-cased) occurs in the patterns; a name without
// extension passes (it is judged by content alone).
bool AudioFileExtensionMatches(const std::string& Name, const std::string& Extensions);

// Where the CD-audio file class reads each drive's "Type" and "Speed": the root and the key
// below which "\Devices\<drive name>" lies. The engine's audio file puts the program's place
// here before it opens a title.
extern HKEY CDAFileSettingsRoot;
extern std::string CDAFileSettingsKey;

// ---------------------------------------------------------------------------------
// The generic audio file.

class TMMBaseAudioFile : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMBaseAudioFile, TMMDSPComponent)
 public:
  explicit TMMBaseAudioFile(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  virtual void SetFileName(const std::string& Value) = 0;
  virtual std::string GetFileName() = 0;
  virtual std::string GetFilter() = 0;
  std::string FileName() { return GetFileName(); }
};

class TMMCustomAudioFile : public TMMBaseAudioFile {
  MM_DECLARE_CLASS(TMMCustomAudioFile, TMMBaseAudioFile)
 public:
  explicit TMMCustomAudioFile(TComponent* AOwner);
  ~TMMCustomAudioFile() override;

  // TMMBaseAudioFile
  void SetFileName(const std::string& Value) override;
  std::string GetFileName() override;
  std::string GetFilter() override;

  // FileType is read-only: the setter ignores the value.
  virtual void SetFileType(TVIRurerFileType Value);
  virtual TVIRurerFileType GetFileType();
  virtual bool GetEmpty();
  virtual int32_t GetBlockSize();
  // Start position 0; file length and play length from the file just opened.
  virtual void ResetRange();
  virtual void SetEnabled(bool Value);
  // Ms from the start of the file, at most the play length.
  virtual void SetPosition(int32_t Ms);
  virtual int32_t GetPosition();
  virtual void SetFades(int32_t FadeIn, int32_t FadeOut, int32_t FadeOutStart);
  // Rebuilds the fade envelope from the fades, volume and panning.
  virtual void ApplyFades();
  // Drive the whole internal chain when the audio file is read through ReadData.
  virtual void OpenChain(int32_t BufferSize);
  virtual void StartChain();
  virtual void StopChain();
  virtual void ResetChain();
  virtual void CloseChain();
  // Pulls up to Size bytes of PCM; the bytes delivered (0 unless opened and started).
  virtual int32_t ReadData(void* Buffer, int32_t Size, bool& MoreBuffers);
  virtual void AbortRead();
  // Unloads the file.
  virtual void FreeFile();
  // Fades out over Ms from the current position, then the data ends.
  virtual void FadeOutNow(int32_t Ms);

  void OpenFile(const std::string& Name) { OpenFileAs(Name, ftNone); }
  // Tries the class of FileType first, then asks every registered class.
  void OpenFileAs(const std::string& Name, TVIRurerFileType FileType);
  void SetDecodeHook(TMMDecodeHookProc Proc, void* Data);
  void SetDecodeHookMode(uint8_t Mode);
  void ScanMpegFile(int32_t Mode, void* Data, TMMScanProgress Progress);
  int32_t GetSampleRate();
  int32_t GetChannels();
  int32_t GetBitRate();
  int32_t MpegTrailingHeader();
  void SetMpegTrailingHeader(int32_t Value);
  void SetPlayLength(int32_t Ms);
  void SetFadeInTime(int32_t Ms);
  void SetFadeOutTime(int32_t Ms);
  // -1: the fade-out follows the play length.
  void SetFadeOutStart(int32_t Ms);
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value);
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value);
  int32_t MsToBytes(int32_t Ms);

  bool Enabled() const { return FEnabled; }
  TVIRurerFileType FileType() { return GetFileType(); }
  bool IsEmpty() { return GetEmpty(); }
  int32_t FileLength() const { return FFileLength; }
  int32_t PlayLength() const { return FPlayLength; }
  int32_t FadeInTime() const { return FFadeInTime; }
  int32_t FadeOutTime() const { return FFadeOutTime; }
  int32_t FadeOutStart() const { return FFadeOutStart; }
  bool FadesEnabled() const { return FFadesEnabled; }
  TMMCustomFile* InnerFile() const { return FInnerFile; }
  TMMADPCMConverter* ADPCMConverter() const { return FADPCMConverter; }
  TMMPCMConverter* PCMConverter() const { return FPCMConverter; }

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TNotifyEvent OnChange;
  TMMErrorEvent OnError;
  TNotifyEvent OnFileLoading;
  TNotifyEvent OnFileLoaded;

 protected:
  virtual void DoFileLoading();
  virtual void DoFileLoaded();
  virtual void DoChange();
  virtual void DoError(bool& Handled);
  // The file channel switches the envelope off and fades on its own.
  void SetFadesEnabled(bool Value);
  void BindFileClass(TMMCustomFileClass AClass, const std::string& Name);

  bool FEnabled = true;
  bool FEndOfData = false;
  bool FTailSent = false;
  uint8_t FSilenceByte = 0;
  int32_t FDeliveredBytes = 0;
  TMMFadeList* FFadeList = nullptr;
  int32_t FStartPosition = 0;
  int32_t FFileLength = 0;
  int32_t FPlayLength = 0;
  int32_t FBytesLeft = 0;
  int32_t FFadeInTime = 0;
  int32_t FFadeOutTime = 0;
  bool FFadeOutFollowsLength = true;
  int32_t FSavedFadeOutStart = 0;
  int32_t FSavedFadeOutTime = 0;
  int32_t FVolume = 16384;
  int32_t FPanning = 0;
  bool FQuickFadeOut = false;
  bool FEndsAtFadeOut = false;
  TMMCriticalSection* FSection = nullptr;
  bool FFadesEnabled = true;
  int32_t FFadeOutStart = INT32_MAX;
  bool FFileStarted = false;
  bool FFileOpened = false;
  TMMCustomFile* FInnerFile = nullptr;
  TMMCustomFileClass FInnerClass = nullptr;
  TMMADPCMConverter* FADPCMConverter = nullptr;
  TMMPCMConverter* FPCMConverter = nullptr;
  uint8_t FHookMode = 0;
  TMMDecodeHookProc FHookProc = nullptr;
  void* FHookData = nullptr;

 private:
  void InnerChanged(TObject* Sender);
  // Counters after a start, a reset or a position change; under the section.
  void RestartCounting(int32_t StartMs);
  void RestoreQuickFade();
  void ResetConverters();
  // Calls Notice on every component of the internal chain, first to last.
  void WalkChain(void (TMMDSPComponent::*Notice)());
  TMMDSPComponent* ChainHead();
};

// The generic audio file as the programs place it.
class TVIRurerFile : public TMMCustomAudioFile {
  MM_DECLARE_CLASS(TVIRurerFile, TMMCustomAudioFile)
 public:
  explicit TVIRurerFile(TComponent* AOwner) : TMMCustomAudioFile(AOwner) {}
};

// Left and right gains of a gain at a pan (-32768 left .. 32768 right).
void CalcPanGains(int32_t Gain, int32_t Pan, int32_t& Left, int32_t& Right);
