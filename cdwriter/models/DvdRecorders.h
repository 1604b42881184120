#pragma once
// The recorder model classes with DVD media handling: MMC recorder classes whose eight
// medium-dependent operations first determine the kind of medium in the drive and then
// either hand the operation to the CD form or take a DVD path. Disc-at-once stays CD
// only; track-at-once, closing, formatting and the capacity queries also work on DVDs.
#include "models/MmcRecorders.h"

// Disc types beyond the CD ones (0 CD-R, 1 CD-RW, 9 CD without ATIP, 255 unknown).
inline constexpr uint32_t dtDvdR = 4;
inline constexpr uint32_t dtDvdRW = 5;
inline constexpr uint32_t dtDvdPlusR = 6;
inline constexpr uint32_t dtDvdPlusRW = 7;
inline constexpr uint32_t dtDvdRam = 8;
inline constexpr uint32_t dtDvdRom = 11;

class TDvdRecorder : public TMmcRecorder {
 public:
  using TMmcRecorder::TMmcRecorder;

  int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession) override;
  int32_t DoFormatDisc(uint32_t SizeLimit, uint32_t PacketSize) override;
  int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoStartTAORecording(TAORecord& Record) override;
  int32_t DoFinishTAORecording(TAORecord& Record) override;
  int32_t DoGetDiscMaximumCapacity(uint32_t& Out) override;
  int32_t DoGetDiscType(uint32_t& Out) override;

  // READ DVD STRUCTURE (0xAD).
  int32_t ReadDvdStructure(uint32_t Address, uint8_t Layer, uint8_t Format, uint8_t* Out, uint16_t Length);

  // The disc type stored by the start of a recording.
  uint32_t CurrentDiscType = 255;

 private:
  int32_t SetDvdRWritePage(const TAORecord& Record);
};
