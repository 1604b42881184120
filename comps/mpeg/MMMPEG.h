#pragma once
// MPEG audio as objects: TMMMpeg wraps one decoder handle with properties, exceptions,
// the PCM wave format it delivers, frame and millisecond positions and the ID3v1 tag;
// TMMMPEGFile is the format class of MPEG files in the audio-file registry. Beside them
// the ID3v1 genre table and the probes that answer, without opening a file for play,
// whether a name is an MPEG stream and what it holds.
#include <cstdint>
#include <string>

#include "MMMpegDec.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "wave/VIRurer.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMMpegError, Exception);

// The ID3v1 genre names, index 0 to 125.
extern const char* const MpegGenres[126];
// The name of a genre number; empty above 125.
std::string MpegGenreName(int32_t Genre);

// The stand-alone player's build accepts ".WAV" files that hold MPEG data; the player
// switches this on at start-up, the mixing program leaves it off.
void SetMpegPlayerBuild(bool Value);
bool MpegPlayerBuild();

class TMMMpeg : public TMMObject {
  MM_DECLARE_CLASS(TMMMpeg, TMMObject)
 public:
  explicit TMMMpeg(bool InfoOnly = false);
  ~TMMMpeg() override;

  // The stream's information and wave format again, then the change notification.
  void Changed() override;
  void UpdateFormat();

  std::string FileName();
  void SetFileName(const std::string& Value);
  int32_t TrailingHeader() const { return FTrailingHeader; }
  void SetTrailingHeader(int32_t Value);
  bool Exactposition() const { return FExactposition; }
  void SetExactposition(bool Value);
  TMpegVersion Version() const;
  int32_t Layer() const;
  TSampleMode Mode() const;
  int32_t BitRate() const;
  int32_t SampleRate() const;
  int32_t Frames() const;
  int32_t Time() const;
  // The read-only properties' setter: ignores the value.
  void SetReadOnlyValue(int32_t) {}
  TChannelMode ChannelMode() const;
  void SetChannelMode(TChannelMode Value);

  void Close();
  bool IsEmpty() const;
  bool IsEOF() const;
  // Nil when empty.
  WAVEFORMATEX* WaveFormat();
  // PCM bytes of one frame (4608 for 16-bit stereo at 44100 Hz); 0 when empty.
  int32_t GetBlockSize();
  void Start();
  void Stop();
  void Rewind();
  void Abort();
  // 0 when not started; raises for a failed read.
  int32_t Read(void* Dest, int32_t Count);
  void SetPosition(int32_t Frame);
  int32_t GetPosition();
  void SetTimePosition(int32_t Ms);
  int32_t GetTimePosition();
  void BuildSeekTable(bool Write, void* UserArg, TMpegProgress Progress);
  void Scan(void* UserArg, TMpegScanProgress Progress);
  void ScanToCopy(const std::string& CopyFolder, void* UserArg, TMpegProgress Progress, TMpegHookProc HookProc);
  bool GetTagInfo(VIRurer::TTAGInfo& Tag);
  void Assign(TPersistent* Source) override;

  HMPEG Handle() const { return FHandle; }
  bool IsStarted() const { return FStarted; }
  const TMpegStreamInfo& Info() const { return FInfo; }

 private:
  static void Notify(HMPEG Handle, void* Owner);
  [[noreturn]] static void Error(int32_t Code, const std::string& Suffix = std::string());
  void Check(int32_t Code);

  HMPEG FHandle = nullptr;
  int32_t FTrailingHeader = 0;
  bool FExactposition = false;
  bool FStarted = false;
  TMpegStreamInfo FInfo;
  WAVEFORMATEX FFormat = {};
};

bool MpegCanOpenFile(const std::string& Name, TMpegHookProc HookProc, void* HookData, bool HookMode);
bool MpegGetFileInfo(const std::string& Name, TMpegStreamInfo& Info, bool Scan, bool HookMode, void* HookData,
                     TMpegHookProc HookProc);

// The format class of MPEG audio files (registered first in the audio-file registry).
class TMMMPEGFile : public TMMCustomFile {
  MM_DECLARE_CLASS(TMMMPEGFile, TMMCustomFile)
 public:
  explicit TMMMPEGFile(TComponent* AOwner);
  ~TMMMPEGFile() override;

  static TVIRurerFileType GetFileType() { return ftMpeg; }
  static bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode);
  static bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                          void* HookData, uint8_t HookMode);
  static std::string GetFilter() { return "MPEG Files (*.mp?;*.atx)|*.mp2;*.mp3;*.atx|Antex Files (*.atx)|*.atx"; }
  static std::string GetExtensions() { return "*.mp2;*.mp3;*.atx"; }

  int32_t GetBlockSize() override;
  void SetTrailingHeader(int32_t Value) override;
  int32_t GetTrailingHeader() override;
  bool GetEmpty() override;
  int32_t GetTime() override;
  std::string GetFileName() override;
  void SetFileName(const std::string& Value) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t Value) override;
  int32_t GetTimePosition() override;
  void SetTimePosition(int32_t Value) override;
  int32_t GetSampleRate() override;
  int32_t GetBitRate() override;
  void AbortRead() override;
  void SetDecodeHook(TMMDecodeHookProc Proc, void* Data) override;
  void SetDecodeHookMode(uint8_t Mode) override;
  void Scan(int32_t Mode, void* UserArg, TMMScanProgress Progress) override;
  void ScanToCopy(const std::string& CopyFolder, void* UserArg, TMMScanProgress Progress,
                  TMMDecodeHookProc HookProc) override;
  bool GetTagInfo(VIRurer::TTAGInfo& Tag) override;

  void Opened() override;
  void Started() override;
  void Stopped() override;
  void Closed() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void Assign(TPersistent* Source) override;

  TMMMpeg* Mpeg() const { return FMpeg; }
  TChannelMode ChannelMode() const { return FMpeg->ChannelMode(); }
  void SetChannelMode(TChannelMode Value) { FMpeg->SetChannelMode(Value); }
  bool Exactposition() const { return FMpeg->Exactposition(); }
  void SetExactposition(bool Value) { FMpeg->SetExactposition(Value); }
  int32_t PlayBackRate() const { return FMpeg->SampleRate(); }
  int32_t Frames() const { return FMpeg->Frames(); }

  TMMErrorEvent OnError;

 private:
  void FormatChanged(TObject* Sender);

  TMMMpeg* FMpeg = nullptr;
  int32_t FRestorePosition = 0;
  bool FDecoderStarted = false;
  bool FPlaying = false;
};
