#pragma once
// The reader model classes: the readers of the drive-model tables and the two generic
// readers of unlisted drives. They differ in the commands behind five slots: reading
// audio, reading sectors, the read parameters, the read speed and the Q sub-channel of
// raw reads. Older SCSI drives need vendor commands and mode pages for these; MMC drives
// use the CDRomDevice forms (variant M). The recorders of the old command sets use the
// same variant operations for their reader slots.
#include <cstddef>
#include <cstdint>

#include "devices/CDRomDevice.h"
#include "models/DriveModelTables.h"

// The variant operations, for readers and recorders alike.
namespace ReaderCommands {

// READ CDDA 0xD8 (12 bytes): the sub-code selector by block length, -143 for others.
int32_t ReadCddaD8(CDRomDevice& Device, void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);
// READ CDDA 0xD4 in its 12- or 10-byte form: 2352-byte blocks only (-143).
int32_t ReadCddaD4(CDRomDevice& Device, bool TwelveBytes, void* Buffer, uint32_t BlockLength, uint32_t Count,
                   int32_t Address);
int32_t ReadAudio(CDRomDevice& Device, TReaderVariant Variant, void* Buffer, uint32_t BlockLength, uint32_t Count,
                  int32_t Address);
// Sectors of every variant but M: READ(10).
int32_t ReadSectors(CDRomDevice& Device, void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address);

int32_t SetReadParameters(CDRomDevice& Device, TReaderVariant Variant, uint8_t SectorType, uint32_t BlockLength);
// The block descriptor with density 0 for every type but CD-DA (for all types when
// AudioToo).
int32_t SetBlockDescriptorParameters(CDRomDevice& Device, uint8_t SectorType, uint32_t BlockLength, bool AudioToo);
// Page 1 with its block descriptor: density code and block count zeroed, or kept as
// sensed; RetryCount, when not negative, becomes the page's read retry count.
int32_t SetPage1Parameters(CDRomDevice& Device, uint8_t SectorType, uint32_t BlockLength, bool KeepDensity,
                           int RetryCount);

int32_t SetSpeed(CDRomDevice& Device, TReaderVariant Variant, uint8_t ReadIndex, uint8_t WriteIndex);
// Vendor page 0x20 or 0x31 of 8 bytes with the code in page byte 2.
int32_t SetSpeedCode(CDRomDevice& Device, uint8_t Page, uint8_t Code);

// FixSubchannelData of 2368-byte blocks: nothing, the BCD conversion of the Q times, or
// the Q layout fix, from a firmware revision on when From is given; variant E's BCD
// track and index numbers.
void FixSubchannel(const CDRomDevice& Device, TReaderVariant Variant, TQFix Fix, const char* From, void* Buffer,
                   uint32_t BlockLength, uint32_t Count);
// The Q layout fix of variants G and H on 2368-byte blocks.
void FixQLayout(void* Buffer, uint32_t BlockLength, uint32_t Count);

}  // namespace ReaderCommands

class TReaderModel : public CDRomDevice {
 public:
  TReaderModel(const DeviceIdentity& Identity, const TModelCapability& Capability);

  int32_t DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) override;
  int32_t DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) override;
  int32_t DoSetInactivityTimer(uint8_t Multiplier) override;
  int32_t DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) override;
  int32_t DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) override;
  int32_t DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) override;
  void FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) override;

  TReaderVariant Variant() const { return FCapability.Variant; }

 private:
  const TModelCapability& FCapability;
};

// The second generic reader: CDRomDevice with other defaults.
class TGenericReader2 : public CDRomDevice {
 public:
  TGenericReader2(const DeviceIdentity& Identity, const TModelCapability& Capability);
};
