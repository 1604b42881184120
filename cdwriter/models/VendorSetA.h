#pragma once
// The recorders of vendor command set A (models 0300, 0500, 0A00-0A03, 0B00, 0E00):
// vendor commands 0xE2, 0xE6, 0xE7, 0xE9 and 0xED-0xF0, the vendor mode pages 0x20,
// 0x22, 0x23 and 0x31, and raw sectors handed over byte-swapped. All but model 0500
// record disc-at-once with the vendor table of contents; model 0500 sends a table of
// 32-byte track entries instead.
#include "models/VendorRecorder.h"

class TVendorSetA : public TVendorRecorder {
 public:
  using TVendorRecorder::TVendorRecorder;

  int32_t DoEjectDisc() override;
  int32_t DoLoadDisc() override;
  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  int32_t GetSessionCount() override;
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;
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
  int32_t PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) override;

  // Model 0500's track table: 32-byte entries; 1, -143 or -144.
  int32_t BuildTrackTable(const DAORecord& Record, std::vector<uint8_t>& Table) const;

 private:
  // Page 0x23 or 0x31 with the speed code of an index, and the test flag when writing.
  int32_t SelectSpeedPage(uint8_t Index, bool Writing, bool TestWrite);
  int32_t SendCatalogPage(const DiscInfo& Disc);
  int32_t Tray(bool Eject);
};
