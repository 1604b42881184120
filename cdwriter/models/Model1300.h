#pragma once
// The recorder classes of models 1300 and 1301, the pre-MMC members of family 0x13: they
// close sessions and read the next writable address with the vendor commands of command
// set A, start tracks with their own vendor 0xE6 form, and record disc-at-once with a
// vendor cue sheet sent by vendor command 0xEA.
#include "models/VendorRecorder.h"

// How often and how long the final flush waits for a drive that aborts TEST UNIT READY.
inline constexpr int FlushWaitRounds = 61;
inline constexpr uint32_t FlushWaitMs = 5000;

class TModel1300 : public TVendorRecorder {
 public:
  using TVendorRecorder::TVendorRecorder;

  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  int32_t GetSessionCount() override;
  int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession) override;
  int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) override;
  int32_t DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) override;
  int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoFinishDAORecording(DAORecord& Record) override;
  int32_t DoStartTAORecording(TAORecord& Record) override;
  int32_t DoFinishTAORecording(TAORecord& Record) override;
  int32_t DoGetWriteStatus(uint32_t& Out) override;
  void AbortDAORecording() override;
  void AbortTAORecording() override;

  // The vendor cue sheet of a layout; 1 or -144 (-315 raised).
  int32_t BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const;
};
