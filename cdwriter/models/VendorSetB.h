#pragma once
// The recorders of vendor command set B (models 0400-0403, 1100, 1101): they take no cue
// sheet. The host programs the sub-code of every address range itself: it sets the range
// with SET LIMITS, sends its Q entry with the vendor SET SUBCODE command, and finishes a
// track-at-once track by writing its table-of-contents entries and the PMA.
#include "models/VendorRecorder.h"

class TVendorSetB : public TVendorRecorder {
 public:
  using TVendorRecorder::TVendorRecorder;

  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;
  int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession) override;
  int32_t DoEraseDisc(int32_t EraseType) override;
  int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) override;
  int32_t DoSetTrackBlockLength(uint8_t TrackMode, uint32_t BlockLength) override;
  int32_t DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) override;
  int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoFinishDAORecording(DAORecord& Record) override;
  int32_t DoStartTAORecording(TAORecord& Record) override;
  int32_t DoFinishTAORecording(TAORecord& Record) override;
  void AbortDAORecording() override;
  void AbortTAORecording() override;

 private:
  // Page 0x22 for a write mode argument: 0 track-at-once, 1 disc-at-once, 3 multisession
  // disc-at-once; -102 for another before any command.
  int32_t SelectWriteMode(uint8_t Argument);
  void ClearSubcode();
  // SET SUBCODE: raised as "SET SUBCODE" when it fails.
  void SetSubcode(uint8_t Value, const std::vector<uint8_t>& Data);
  // SET LIMITS over a range and the Q position entry of that range.
  int32_t ProgramRange(int32_t Start, int32_t Count, uint8_t Control, uint8_t Track, uint8_t Index, bool Pause);
  int32_t ProgramDiscSubcode(const DAORecord& Record);
  int32_t SimpleVendorCommand(uint8_t Opcode, uint8_t Byte5 = 0);

  // The density code and block length last sent; every recording start clears them.
  int FLastDensity = -1;
  uint32_t FLastBlockLength = 0;
};
