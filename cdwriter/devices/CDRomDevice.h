#pragma once
// CD drives: tray control, the table of contents and sessions, sub-channel queries for
// the media catalog number and ISRCs, read parameters and speed, block reads of audio
// and data sectors, the mode of a sector, and the search for the last block of a track.
// The standard operations use MMC commands; older models replace some slots with vendor
// commands.
#include <cstdint>
#include <cstring>

#include "frame/ASPIDevice.h"

// kB/s of a speed index for SET CD SPEED: the speed table's for 0-16, the maximum
// (0xFFFF) for 255 and for the indexes outside the table.
uint16_t SpeedKBs(uint8_t Index);
// The speed factor of an index (CDWriter_CalcSpeed): 52 for 17-20, 0 above.
uint8_t SpeedFactor(int32_t Index);

// Sector types of the read parameters.
inline constexpr uint8_t rtAudio = 0;
inline constexpr uint8_t rtMode1 = 1;
inline constexpr uint8_t rtMode2Form1 = 2;
inline constexpr uint8_t rtMode2 = 3;

class CDRomDevice : public ASPIDevice {
 public:
  explicit CDRomDevice(const DeviceIdentity& Identity);

  // Slots 1-3 in their 10-byte forms.
  int32_t DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) override;
  int32_t DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) override;
  int32_t DoSetInactivityTimer(uint8_t Multiplier) override;
  // Slots 4-12.
  virtual int32_t DoEjectDisc();
  virtual int32_t DoLoadDisc();
  virtual int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);
  virtual int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);
  virtual int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength);
  virtual int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex);
  virtual int32_t GetSessionCount();
  virtual void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count);
  virtual int32_t DoReadTOC(void* Buffer, uint16_t AllocationLength, uint8_t Format);

  // Checked operations.
  int32_t EjectDisc(bool Raise);
  int32_t LoadDisc(bool WaitReady, bool Raise);
  int32_t ReadTOC(void* Buffer, uint16_t Length, uint8_t Format, bool Raise);
  int32_t ReadSubChannel(uint8_t Out[48], bool Msf, uint8_t Format, uint8_t Track, bool SubQ, bool Raise);
  int32_t SetReadParameters(uint8_t SectorType, uint32_t BlockLength, bool Raise);
  int32_t SetSpeed(uint8_t ReadIndex, uint8_t WriteIndex, bool Raise);

  // Block reads: -106 (audio) or -107 (data) with the first and last address when they
  // fail and Raise is set.
  int32_t ReadAudioBlocks(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address, bool Raise);
  int32_t ReadDataBlocks(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address, bool Raise);
  // One whole 2352-byte sector (a 2340-byte reader's gets the sync pattern); -143 for a
  // raw read length other than 2340 or 2352.
  int32_t ReadRawSector(uint8_t Buffer[2352], int32_t Address, bool SetParameters);
  // 2 mode 0, 3 mode 1, 4 mode 2, 255 unreadable or other.
  uint8_t GetSectorModeShort(int32_t Address);
  // The last address of the track ending near ExpectedEnd, 0 when not found.
  int32_t FindAudioTrackEnd(int32_t ExpectedEnd, int32_t Span);
  int32_t FindMode1TrackEnd(int32_t ExpectedEnd, int32_t Span);
  int32_t FindMode2TrackEnd(int32_t ExpectedEnd, int32_t Span);
  int32_t ReadMediaCatalogNumber(char Out[13]);
  int32_t ReadISRC(uint8_t Track, char Out[12]);
  // The start of the last session's first track (READ TOC format 1), and the start of the
  // next program area (the full TOC's B0 point, 0 when there is none): a next session's
  // first track begins 150 blocks after it, behind its pregap.
  int32_t GetLastSessionStart(int32_t& Out);
  int32_t GetNextSessionStart(int32_t& Out);
  // The next program area of the last B0 point of a full TOC (READ TOC format 2), false
  // when there is none; no entry beyond the answer or Size is read. MMC drives answer in
  // binary; the command sets that answer in BCD say so.
  static bool LastNextProgramArea(const uint8_t* Answer, size_t Size, int32_t& Address, bool Bcd = true);
  // The MMC form of READ TOC: MSF for formats 2-4, once more without it when refused.
  int32_t ReadTOCEx(void* Buffer, uint16_t AllocationLength, uint8_t Format);

  // Command builders.
  int32_t ReadCD(void* Buffer, uint8_t SectorType, uint32_t BlockLength, uint32_t Count, int32_t Address);
  int32_t ReadCDDA(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);
  int32_t SetCDSpeed(uint16_t ReadKBs, uint16_t WriteKBs);

  uint32_t ReaderFlags = 3;
  uint32_t ReadSpeedMasks[2] = {128, 128};
  uint16_t RawReadBlockLength = 2352;
  uint16_t ReadBlockLength = 0;
  uint8_t HighestReadSpeed[2] = {7, 7};
  uint8_t ReadSectorType = 0;

 protected:
  // MODE SENSE 10 of a page, changed by Change, written back with MODE SELECT 10.
  template <class F>
  int32_t ChangeModePage10(uint8_t Page, F&& Change);

 private:
  int32_t FindTrackEnd(int Kind, int32_t ExpectedEnd, int32_t Span);
  bool ReadForSearch(int Kind, uint8_t* Buffer, int32_t Address);
};

template <class F>
int32_t CDRomDevice::ChangeModePage10(uint8_t Page, F&& Change) {
  uint8_t Data[64] = {};
  int32_t Result = ModeSense10(Page, 0, Data, sizeof(Data), false);
  if (Result != 1) return Result;
  // The page must hold what its length announces, within the buffer.
  const uint32_t Length = uint32_t(Data[9]) + 10;
  if (Length > sizeof(Data)) return 0;
  std::memset(Data, 0, 8);
  Data[8] &= 0x7F;  // PS
  Result = Change(Data + 8, Data[9] + 2u);
  if (Result != 1) return Result;
  return ModeSelect10(Data, uint16_t(Length), true);
}
