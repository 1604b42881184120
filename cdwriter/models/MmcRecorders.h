#pragma once
// The MMC recorder model classes: CDWriter with its model's values and at most a few
// replaced operations, chosen by the model's switches: the Q sub-channel fix of raw
// reads (none, always, or from a firmware revision on), the cache flush at the end of a
// disc-at-once recording, the buffer-underrun switch through vendor page 0x30, family
// 0x10's vendor block write, and family 0x0E's vendor disc-at-once set with the reader
// slots of reader variant A.
#include "devices/CDWriter.h"
#include "models/DriveModelTables.h"

class TMmcRecorder : public CDWriter {
 public:
  TMmcRecorder(const DeviceIdentity& Identity, const TModelCapability& Capability);

  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;
  int32_t WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoStartDAORecording(DAORecord& Record) override;
  int32_t DoFinishDAORecording(DAORecord& Record) override;
  int32_t PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) override;
  int32_t FlushCache(bool Progress) override;
  int32_t SetBufferUnderrunProtection(bool On) override;

  const TModelCapability& Capability() const { return FCapability; }

 protected:
  const TModelCapability& FCapability;
};
