#pragma once
// The recorder class of model 0700, the pre-MMC member of family 0x07: a vendor cue
// sheet (vendor 0xE6), vendor track commands 0xE2 and 0xE9, and vendor mode pages 0x20,
// 0x23 and 0x24.
#include "models/VendorRecorder.h"

class TModel0700 : public TVendorRecorder {
 public:
  using TVendorRecorder::TVendorRecorder;

  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession) override;
  int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) override;
  int32_t DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) override;
  int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoFinishDAORecording(DAORecord& Record) override;
  int32_t DoStartTAORecording(TAORecord& Record) override;
  int32_t DoFinishTAORecording(TAORecord& Record) override;
  void AbortDAORecording() override;
  void AbortTAORecording() override;

  // The vendor cue sheet of a layout; 1 or -144 (-315 raised).
  int32_t BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const;

 private:
  // Vendor 0xE9: the next track number and the next writable address - 150.
  int32_t ReadTrackInformation(uint8_t Answer[12]);
};
