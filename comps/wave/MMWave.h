#pragma once
// The wave file object (a RIFF WAVE file, or a whole wave image held in memory, with
// its format, play range, user cuts, position in a chosen unit, reading along the play
// list, writing and saving the playable part) and the wave format's audio-file class,
// which plays a wave into a chain or records a chain into one.
#include <cstdint>
#include <string>

#include "MMCutLst.h"
#include "MMFade.h"
#include "MMWaveIO.h"
#include "VIRurer.h"
#include "core/MMObj.h"
#include "core/MMObsrv.h"

MM_DECLARE_EXCEPTION(EMMWaveError, Exception);

using TMMWaveProgress = TDelegate<void(TObject* Sender, int32_t CurByte, int32_t NumBytes, bool& Cancel)>;

class TMMWave : public TMMObject {
  MM_DECLARE_CLASS(TMMWave, TMMObject)
 public:
  TMMWave();
  ~TMMWave() override;

  // Nil empties the wave; another wave is copied (file, range, position, unit, buffer
  // size and the user cut list, which stays shared).
  void Assign(TPersistent* Source) override;
  // Raw bytes of the data chunk at the file position; -1 when nothing can be read.
  virtual int32_t ReadData(void* Buffer, int32_t Count);
  virtual WAVEFORMATEX* GetPWaveFormat();
  // Value in TimeFormat units, counted along the play list.
  virtual void SetPosition(int32_t Value);
  virtual int32_t SamplesToBytes(int32_t Samples);
  virtual int32_t BytesToSamples(int32_t Bytes);
  // Stored sample positions to play-list positions and back (identity here).
  virtual int32_t FileToPlayPos(int32_t Samples);
  virtual int32_t PlayToFilePos(int32_t Samples);
  virtual int32_t SamplesToFormat(int32_t Samples);
  virtual int32_t FormatToSamples(int32_t Value);
  // The user cut list (not owned; nil for none); rebuilds the play list.
  virtual void SetCutList(TMMCutList* List);
  virtual void SetFileName(const std::string& Value);
  virtual void ReadDataProp(TStream* Stream);
  virtual void WriteDataProp(TStream* Stream);
  // Empty here; called with False after OpenFile and when delivery starts, with True
  // before a position change.
  virtual void PrepareFades(bool Seeking);
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream);
  // Opens the block's file for reading at the current position.
  virtual void OpenFile();
  // Finishes a file being written and puts it in place.
  virtual void CloseFile();
  // Empty here; called when delivery restarts.
  virtual void WaveRestarted();

  void AddObserver(TMMObserver* Observer);
  void RemoveObserver(TMMObserver* Observer);
  void FreeWave();
  bool IsEmpty() { return GetDataSize() == 0; }
  // Takes an opened wave block as the wave's file.
  void AttachWaveIO(TWaveFileBlock* Block);
  // An unnamed block for a format.
  void CreateFromFormat(const WAVEFORMATEX* Format);
  void CreateFile(const std::string& Name, const WAVEFORMATEX* Format);
  // Writes the play data (play range minus user cuts) to a new file.
  void SaveToFile(const std::string& Name);
  // The count written, or -1.
  int32_t WriteData(const void* Buffer, int32_t Count);
  // Reads along the play list; at the end one 4-byte block of zeros, then -1. Virtual,
  // so that a wave read by a chain while its owner edits it can guard each read whole.
  virtual int32_t ReadPlayData(void* Buffer, int32_t Count);
  // Opens the block's file for appending: the data goes to a copy of it that CloseFile
  // puts in its place.
  void OpenFileToAppend();
  // Ends a file being written after a write failed: a file it would replace stays as it
  // was (the new one goes); a file that had none before keeps what was written.
  void AbandonFile();
  // Puts the file position behind the last data byte, so that writes append.
  bool SeekToDataEnd();
  void BuildPlayList();
  virtual void SetPlayStart(int32_t Value);
  virtual void SetPlayEnd(int32_t Value);
  int32_t GetPlayStart();
  int32_t GetPlayEnd();
  int32_t GetPosition();
  int32_t GetPlaySamples();
  int32_t GetPlayBytes();
  int32_t GetPlayLength();
  int32_t GetBytesLeft() const { return FBytesLeft; }
  void SetIgnoreFades(bool Value);
  bool IgnoreFades() const { return FIgnoreFades; }
  // Stops whatever the system's simple sound call is playing.
  void StopSound();

  // Properties.
  const std::string& FileName() const { return FFileName; }
  bool FileMustExist() const { return FFileMustExist; }
  void SetFileMustExist(bool Value);
  int32_t IOBufferSize() const { return FIOBufferSize; }
  void SetIOBufferSize(int32_t Value);
  TMMTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value);
  int32_t GetBitLength();
  TMMMode GetMode();
  int32_t GetFormatTag();
  std::string GetFormatString();
  int32_t GetSampleRate();
  int32_t GetFileSize();
  int32_t GetDataSize();
  // The read-only properties ignore what is written.
  void SetReadOnlyValue(int32_t) {}
  bool MemoryWave() const { return FMemoryWave; }
  bool FileOpen() const { return FFileOpen; }
  TWaveFileBlock* WaveBlock() const { return FWaveBlock; }
  TMMCutList* CutList() const { return FUserCutList; }
  TMMCutList* PlayList() const { return FPlayList; }
  TMMFadeList* PlayFadeList() const { return FPlayFadeList; }
  TMMObservable* Observable() const { return FObservable; }

  TMMWaveProgress OnProgress;

 protected:
  void DefineProperties(TFiler* Filer) override;
  void Changed() override;
  virtual void DoProgress(int32_t CurByte, int32_t NumBytes, bool& Cancel);
  // A memory wave holds its whole image in memory and is never written.
  void SetMemoryWave(bool Value) { FMemoryWave = Value; }
  void Clear();
  [[noreturn]] static void Error(int32_t Id);

  TMemoryStream* FMemoryImage = nullptr;
  bool FMemoryWave = false;
  TWaveFileBlock* FWaveBlock = nullptr;
  std::string FFileName;
  bool FFileMustExist = true;
  int32_t FIOBufferSize = 32768;
  TMMTimeFormats FTimeFormat = tfSample;
  int32_t FPlayStart = 0;
  int32_t FPlayEnd = 0;
  int32_t FPosition = 0;
  int32_t FBytesLeft = 0;
  int32_t FPlayBytes = 0;
  TMMCutList* FUserCutList = nullptr;
  TMMCutList* FPlayList = nullptr;
  int32_t FRegionIndex = -1;
  int32_t FRegionBytesLeft = -1;
  bool FFileOpen = false;
  int32_t FUpdateLock = 0;
  bool FChangePending = false;
  TMMFadeList* FPlayFadeList = nullptr;
  bool FIgnoreFades = false;
  TMMObservable* FObservable = nullptr;

 private:
  void TakeBlock(TWaveFileBlock* Block);
  void SeekFile(int32_t Sample);
  void ReadDataPropProc(TStream* Stream) { ReadDataProp(Stream); }
  void WriteDataPropProc(TStream* Stream) { WriteDataProp(Stream); }
};

// ---------------------------------------------------------------------------------
// The wave format's audio-file class: a source that plays its wave into the chain when
// it has no Input, a sink that records the chain into its wave when it has one.

class TMMCustomWaveFile : public TMMCustomFile {
  MM_DECLARE_CLASS(TMMCustomWaveFile, TMMCustomFile)
 public:
  explicit TMMCustomWaveFile(TComponent* AOwner);
  ~TMMCustomWaveFile() override;

  static TVIRurerFileType GetFileType() { return ftWave; }
  static bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode);
  static bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                          void* HookData, uint8_t HookMode);
  static std::string GetFilter();
  static std::string GetExtensions() { return "*.wav"; }

  int32_t GetBlockSize() override;
  bool GetEmpty() override;
  int32_t GetTime() override;
  std::string GetFileName() override;
  void SetFileName(const std::string& Value) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t Value) override;
  int32_t GetTimePosition() override;
  void SetTimePosition(int32_t Ms) override;
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TMMWave* Wave() const { return FWave; }
  // Copies the given wave into the owned one.
  void SetWave(TMMWave* Value);
  // Replaces the owned wave object (nil: none).
  void OwnWave(TMMWave* Value);
  bool OverwriteExisting() const { return FOverwriteExisting; }
  void SetOverwriteExisting(bool Value) { FOverwriteExisting = Value; }

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnLooping;

 protected:
  void Changed() override;
  virtual void DoOpen();
  virtual void DoClose();

  TMMWave* FWave = nullptr;
  int32_t FStartPosition = 0;
  uint8_t FSilenceByte = 128;
  bool FWaveOpened = false;
  bool FWaveStarted = false;
  bool FOverwriteExisting = true;
  TMMObserver* FObserver = nullptr;

 private:
  void WaveNotify(TObject* Sender, void* Data);
  void CallOpen(TComponent*) {
    if (OnOpen) OnOpen(this);
  }
  void CallClose(TComponent*) {
    if (OnClose) OnClose(this);
  }
  // Writes recorded bytes; closes the component when the disk is full or a write fails.
  void WriteRecorded(PWaveHdr lpWaveHdr);
};

class TMMWaveFile : public TMMCustomWaveFile {
  MM_DECLARE_CLASS(TMMWaveFile, TMMCustomWaveFile)
 public:
  explicit TMMWaveFile(TComponent* AOwner) : TMMCustomWaveFile(AOwner) {}
};
