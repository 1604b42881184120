#pragma once
// The CD reader: an audio-chain component that reads digital audio from a CD drive
// through one device-layer context (cd/MMCDDA.h) and delivers a block range as 16-bit
// stereo 44100 Hz PCM in one of three copy modes; and CDDrives, the process's list of CD
// drive letters with their use and door-lock counters.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cd/MMCDDA.h"
#include "core/MMDSPObj.h"
#include "engine/MMEngine.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

MM_DECLARE_EXCEPTION(EMMCDDAError, Exception);

enum TMMCDCopyMode : uint8_t { cmNormal, cmBurst, cmSync };
using TMMDeviceId = int32_t;

struct TMMCDDeviceInfo {
  std::string Name;
  char DriveLetter = 0;
  TCDDeviceType DeviceType = dtAUTO;
  int32_t ReadSpeed = -1;
  TMMCDCopyMode CopyMode = cmBurst;
};

class TMMCDDeviceList {
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  TMMCDDeviceInfo* GetDevice(int32_t Index) { return Index >= 0 && Index < Count() ? &FItems[size_t(Index)] : nullptr; }
  void Add(const TMMCDDeviceInfo& Info) { FItems.push_back(Info); }
  void ClearDevices() { FItems.clear(); }
  void AssignDevices(const TMMCDDeviceList& Other) { FItems = Other.FItems; }

 private:
  std::vector<TMMCDDeviceInfo> FItems;
};

class TMMCDTrackList {
 public:
  void GetTrack(int32_t Index, TCDTrackEntry& Entry) const;
  int32_t GetCount() const { return FTable.Count; }
  void Clear() { FTable.Count = 0; }
  TCDTrackTable& Table() { return FTable; }
  const TCDTrackEntry& operator[](int32_t Index) const { return FTable.Entries[Index]; }

 private:
  TCDTrackTable FTable;
};

class TMMCDTextInfo {
 public:
  ~TMMCDTextInfo();
  void GetBlock(int32_t Index, TCDTextBlock& Block) const;
  // The number of leading present blocks.
  int32_t GetBlockCount() const;
  TCDTextBlocks& Blocks() { return FBlocks; }
  const TCDTextBlock* Block(int32_t Index) const {
    return Index >= 0 && Index < CDTextBlockCount ? FBlocks[size_t(Index)] : nullptr;
  }

 private:
  TCDTextBlocks FBlocks{};
};

class TMMCDReader : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMCDReader, TMMDSPComponent)
 public:
  explicit TMMCDReader(TComponent* AOwner);
  ~TMMCDReader() override;

  static void GetErrorText(int32_t Code, std::string& Text);
  int32_t IndexOfDriveLetter(char Letter) const;
  TMMDeviceId DeviceID() const { return FDeviceID; }
  void SetDeviceID(TMMDeviceId Index);
  void QuerySpeeds();
  bool SetReadSpeed(int32_t Speed);
  int16_t ReadSpeed() const { return FReadSpeed; }
  bool IgnoreSpeed() const { return FIgnoreSpeed; }
  void SetIgnoreSpeed(bool Value);
  std::string GetDeviceName();
  std::string GetDriveLetter();
  // Name and letter come from the selected drive: written values are dropped.
  void SetDeviceName(const std::string&) {}
  void SetDriveLetter(const std::string&) {}
  TCDDeviceType GetDeviceType();
  void SetDeviceType(TCDDeviceType Value);
  TMMCDCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TMMCDCopyMode Value);
  int32_t BlockCount() const { return FBlockCount; }
  void SetBlockCount(int32_t Value) { FBlockCount = Value; }
  int32_t EffectiveBlockCount() const { return FEffectiveBlocks; }
  int32_t CopyVolume() const { return FCopyVolume; }
  void SetCopyVolume(int32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }

  void OpenDevice();
  void CloseDevice();
  bool MediaPresent();
  int32_t GetDriveMode();
  void LockMedia(bool Lock);
  void LoadEject(bool Load);
  void StopAudio();
  uint32_t GetDiscID();
  bool ReadTOC();
  bool ReadCDText();
  void SetReadRange(uint32_t StartMSF, uint32_t LengthMSF);
  void SelectTrack(int32_t Index);
  void SelectDisc();
  void SetPosition(int32_t Block);
  void InitReading();
  void DoneReading();
  void StartReading();
  void StopReading();
  void AbortReading();
  void ResetBuffer();
  int32_t ReadData(uint8_t* Buffer, int32_t Count);
  int32_t ReadWithEvents(uint8_t* Buffer, int32_t Count);

  // The chain.
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TCDDAContext* Context() const { return FContext; }
  bool PassThrough() const { return FPassThrough; }
  TMMCDDeviceList& Devices() { return FDevices; }
  TMMCDTrackList& Tracks() { return FTracks; }
  TMMCDTextInfo& CDText() { return FCDText; }
  TStringList& Speeds() { return *FSpeeds; }
  int32_t InitError() const { return FInitError; }
  bool Reading() const { return FReading; }
  bool Running() const { return FRunning; }
  bool Locked() const { return FLocked; }
  bool TOCValid() const { return FTOCValid; }
  int32_t StartBlock() const { return FStartBlock; }
  int32_t CurrentBlock() const { return FCurrentBlock; }
  int32_t EndBlock() const { return FEndBlock; }
  int32_t StartPosition() const { return FStartPosition; }

  TNotifyEvent OnDataRead;
  TNotifyEvent OnDataReadEnd;

 private:
  void CheckInit() const;
  void Raise(int32_t Code) const;
  void RefuseWhileReading() const;
  int32_t ReadCDDABlocks(uint8_t* Buffer, int32_t Count);

  TCDDAContext* FContext = nullptr;
  bool FPassThrough = false;
  TMMCDDeviceList FDevices;
  TMMDeviceId FDeviceID = -2;
  TMMCDTrackList FTracks;
  TMMCDTextInfo FCDText;
  std::unique_ptr<TStringList> FSpeeds;
  bool FIgnoreSpeed = false;
  int16_t FReadSpeed = -1;
  bool FOpenedForControl = false;
  std::atomic<bool> FReading{false};
  std::atomic<bool> FRunning{false};
  int32_t FBlockCount = 10;
  int32_t FEffectiveBlocks = 10;
  TMMCDCopyMode FCopyMode = cmNormal;
  int32_t FInitError = 0;
  bool FLocked = false;
  bool FTOCValid = false;
  int32_t FStartBlock = 0, FEndBlock = 0, FStartPosition = 0;
  // Moved by the reading thread, read by the window's progress display.
  std::atomic<int32_t> FCurrentBlock{0};
  int32_t FBuffered = 0, FTaken = 0;
  std::vector<uint8_t> FBlockBuffer;
  int32_t FCopyVolume = 16384;
  bool FEnabled = true;
  std::atomic<bool> FAbort{false};
  WAVEFORMATEX FFormat{};
};

// The process's CD drives (D to Z whose root is a CD-ROM drive) with use counters of
// two kinds (0: decks, any other value: the ripper) and a door-lock counter.
class TMMCDDrives : public TObject {
 public:
  TMMCDDrives();
  void ScanDrives();
  int32_t GetCount() const { return int32_t(FDrives.size()); }
  char GetDrive(int32_t Index) const { return FDrives[size_t(Index)].Letter; }
  int32_t IndexOfDrive(char Letter) const;
  int32_t AddUse(char Letter, int32_t Kind);
  int32_t ReleaseUse(char Letter, int32_t Kind);
  int32_t GetUseCount(char Letter, int32_t Kind) const;
  int32_t AddLock(char Letter);
  int32_t ReleaseLock(char Letter);
  int32_t GetLockCount(char Letter) const;

 private:
  struct TDrive {
    char Letter;
    int32_t Uses[2];
    int32_t Locks;
  };
  std::vector<TDrive> FDrives;
};

// The one instance, made at the first use.
TMMCDDrives& CDDrives();
// The process-wide request for the device controls in place of ASPI (the command line's
// "/G" or "-G", and the program's setting).
extern bool CDPassThroughRequest;

// The engine's audio file locks a drive's door through this.
class TMMCDReaderDoor : public TMMCDDoor {
 public:
  TMMCDReaderDoor();
  int32_t IndexOfDriveLetter(char Letter) override { return FReader->IndexOfDriveLetter(Letter); }
  void SetDeviceID(int32_t Index) override { FReader->SetDeviceID(Index); }
  void LockMedia(bool Lock) override { FReader->LockMedia(Lock); }
  void DoneReading() override { FReader->DoneReading(); }

 private:
  std::unique_ptr<TMMCDReader> FReader;
};
TMMCDDoor* MakeCDReaderDoor();
