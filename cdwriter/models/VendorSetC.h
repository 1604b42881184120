#pragma once
// The recorders of vendor command set C (family 0x10: models 1000, 1001, 1002, 1004):
// a vendor cue sheet with BCD times for disc-at-once, vendor write and track commands,
// and mode pages 0x20 to 0x23 for the write parameters and the status. Model 1000 is
// older still: it reads and writes with vendor commands only, lacks most recorder
// operations and adds catalog and ISRC entries to its cue sheet.
#include "models/VendorRecorder.h"

class TVendorSetC : public TVendorRecorder {
 public:
  using TVendorRecorder::TVendorRecorder;

  int32_t DoEjectDisc() override;
  int32_t DoLoadDisc() override;
  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;
  int32_t DoCloseSession(uint8_t SessionFormat, bool MultiSession) override;
  int32_t DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) override;
  int32_t DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) override;
  int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoFinishDAORecording(DAORecord& Record) override;
  int32_t DoStartTAORecording(TAORecord& Record) override;
  int32_t DoFinishTAORecording(TAORecord& Record) override;
  int32_t DoGetDiscStatus(DiscStatusRecord& Status) override;
  int32_t DoGetWriteStatus(uint32_t& Out) override;
  void AbortDAORecording() override;
  void AbortTAORecording() override;
  int32_t FlushCache(bool Progress) override;

  // The vendor cue sheet of a layout; 1 or -144 (-315 raised).
  int32_t BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const;

 private:
  bool Old() const { return ModelId() == 0x1000; }
  // Vendor 0xE1 write or 0xE4 read: the transfer length in bytes 1-3.
  int32_t TransferCommand(uint8_t Opcode, uint32_t Flags, void* Buffer, uint32_t Bytes);
  int32_t SenseStatusPage(uint8_t Page[36]);
};
