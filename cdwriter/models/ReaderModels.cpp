/*
 * Carries out the five reader operations that differ between drives, chosen by a variant letter.
 * The free functions take the device as an argument, so TReaderModel and the recorder classes can
 * share them. TReaderModel forwards its virtual methods here with the variant from its capability
 * entry; variant M leads back to the CDRomDevice forms. Mode page changes that must preserve drive
 * settings first sense the page, alter a few bytes and send it back.
 */
#include "models/ReaderModels.h"

#include <cstring>

#include "devices/CDWriter.h"
#include "models/ModelSupport.h"

namespace ReaderCommands {

int32_t ReadCddaD8(CDRomDevice& Device, void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return Device.ReadCDDA(Buffer, BlockLength, Count, Address);
}

int32_t ReadCddaD4(CDRomDevice& Device, bool TwelveBytes, void* Buffer, uint32_t BlockLength, uint32_t Count,
                   int32_t Address) {
  // Refused before any command is sent, since this command has no field here to select sub-channel
  // data.
  if (BlockLength != 2352) return -143;
  TCdb Cdb(Device, 0xD4, TwelveBytes ? 12 : 10);
  PutBE32(&Cdb[2], uint32_t(Address));
  // The long form holds a 32-bit count in bytes 6 to 9, the short one a 16-bit count in bytes 7
  // and 8, so a short read can ask for at most 65535 blocks.
  if (TwelveBytes)
    PutBE32(&Cdb[6], Count);
  else
    PutBE16(&Cdb[7], Count);
  return Cdb.Send(Device, efDataIn | efCallerBuffer, Buffer, BlockLength * Count);
}

int32_t ReadAudio(CDRomDevice& Device, TReaderVariant Variant, void* Buffer, uint32_t BlockLength, uint32_t Count,
                  int32_t Address) {
  switch (Variant) {
    // The class name is needed: a plain virtual call would land in TReaderModel::DoReadAudio,
    // which calls this function again without end.
    case TReaderVariant::M: return Device.CDRomDevice::DoReadAudio(Buffer, BlockLength, Count, Address);
    case TReaderVariant::C:
    case TReaderVariant::D:
      return ReadCddaD4(Device, Variant == TReaderVariant::C, Buffer, BlockLength, Count, Address);
    case TReaderVariant::G:
    case TReaderVariant::H: return ReadSectors(Device, Buffer, BlockLength, Count, Address);
    default: return ReadCddaD8(Device, Buffer, BlockLength, Count, Address);
  }
}

int32_t ReadSectors(CDRomDevice& Device, void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  // READ(10) has a 16-bit block count, so Count must not exceed 65535.
  return Device.Read10(Buffer, uint32_t(Address), uint16_t(Count), BlockLength);
}

int32_t SetBlockDescriptorParameters(CDRomDevice& Device, uint8_t SectorType, uint32_t BlockLength, bool AudioToo) {
  // Audio counts as success with nothing sent, so the drive keeps the descriptor it had.
  if (SectorType == rtAudio && !AudioToo) return 1;
  return Device.DoSetBlockDescriptor(0, BlockLength, 0);
}

int32_t SetPage1Parameters(CDRomDevice& Device, uint8_t SectorType, uint32_t BlockLength, bool KeepDensity,
                           int RetryCount) {
  if (SectorType == rtAudio) return 1;
  // Header, block descriptor, then page 1 from byte 12.
  uint8_t Data[20];
  const int32_t Result = Device.ModeSense6(0x01, 0, Data, sizeof(Data), true);
  if (Result != 1) return Result;
  // The retry count is page byte 3: a page too short to hold it is not changed.
  if (RetryCount >= 0 && Data[13] < 2) return 0;
  // The sensed header cannot go back as it came: its length and other bytes are zeroed, and byte 3
  // announces the 8-byte descriptor that follows.
  std::memset(Data, 0, 4);
  Data[3] = 8;
  if (!KeepDensity) std::memset(Data + 4, 0, 4);
  // The block length takes three bytes, 9 to 11. For 2336, which is 0x0920, they become 00 09 20.
  Data[9] = 0;
  PutBE16(Data + 10, BlockLength);
  if (RetryCount >= 0) Data[15] = uint8_t(RetryCount);
  return Device.ModeSelect6(Data, sizeof(Data), true);
}

int32_t SetReadParameters(CDRomDevice& Device, TReaderVariant Variant, uint8_t SectorType, uint32_t BlockLength) {
  switch (Variant) {
    case TReaderVariant::M: return Device.CDRomDevice::DoSetReadParameters(SectorType, BlockLength);
    case TReaderVariant::C:
    case TReaderVariant::E: return SetPage1Parameters(Device, SectorType, BlockLength, false, -1);
    case TReaderVariant::D: return SetPage1Parameters(Device, SectorType, BlockLength, true, 3);
    case TReaderVariant::G:
    case TReaderVariant::H: {
      // These variants select the sector type by density code. A type without a code returns -144
      // and leaves the drive unchanged.
      uint8_t Density;
      switch (SectorType) {
        case rtAudio: Density = 0x82; break;
        case rtMode1: Density = BlockLength == 2048 ? 0x83 : 0x00; break;
        case rtMode2Form1: Density = 0x81; break;
        default: return -144;
      }
      return Device.DoSetBlockDescriptor(Density, BlockLength, 0);
    }
    default: return SetBlockDescriptorParameters(Device, SectorType, BlockLength, false);
  }
}

int32_t SetSpeedCode(CDRomDevice& Device, uint8_t Page, uint8_t Code) {
  return SelectPage6(Device, PageList6(Page, {Code, 0}));
}

int32_t SetSpeed(CDRomDevice& Device, TReaderVariant Variant, uint8_t ReadIndex, uint8_t WriteIndex) {
  const uint8_t Highest = Device.HighestReadSpeed[0];
  const uint8_t Index = Clamped(ReadIndex, Highest);
  switch (Variant) {
    case TReaderVariant::M: return Device.CDRomDevice::DoSetSpeed(ReadIndex, WriteIndex);
    // The unclamped index decides on 0xFF. With a highest index of 4, a request for 5 sends 4, but
    // a request for 7 sends 0xFF.
    case TReaderVariant::B: return SetSpeedCode(Device, 0x31, ReadIndex <= 6 ? Index : 0xFF);
    case TReaderVariant::F: {
      static const uint8_t Codes[3] = {0, 1, 3};
      // Here the clamped index is tested, so 0xFF can go out only when the model's highest index
      // is above 2.
      return SetSpeedCode(Device, 0x31, Index <= 2 ? Codes[Index] : 0xFF);
    }
    case TReaderVariant::E: {
      static const uint8_t Codes[3] = {0, 1, 3};
      // Unlike variant F, the index is taken unclamped: a request for 5 sends 0xFF whatever the
      // model's highest speed.
      return SetSpeedCode(Device, 0x31, ReadIndex <= 2 ? Codes[ReadIndex] : 0xFF);
    }
    case TReaderVariant::C: {
      static const uint8_t Codes[13] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
      return SetSpeedCode(Device, 0x20, Codes[Index < 13 ? Index : 12]);
    }
    case TReaderVariant::H: {
      // Four header bytes, the page code, the page length and one data byte, with no block
      // descriptor between them.
      uint8_t Data[7];
      const int32_t Result = Device.ModeSense6(0x20, 0, Data, sizeof(Data), false);
      if (Result != 1) return Result;
      if (Data[5] < 1) return 0;  // no data byte to change
      std::memset(Data, 0, 4);
      // WriteIndex only chooses the bit field, bits 0-1 when nonzero and bits 4-5 when zero; the
      // other bits stay as sensed. A sensed 0x33 with WriteIndex 0 and ReadIndex 2 becomes 0x13.
      if (WriteIndex != 0) {
        const uint8_t Bits = ReadIndex == 0 ? 0 : ReadIndex < Highest ? 2 : 1;
        Data[6] = uint8_t((Data[6] & ~0x03) | Bits);
      } else {
        Data[6] = uint8_t((Data[6] & ~0x30) | (ReadIndex <= 1 ? 0 : 0x10));
      }
      return Device.ModeSelect6(Data, sizeof(Data), true);
    }
    // The remaining variants, such as A, D and G, have no speed command here and report success.
    default: return 1;
  }
}

void FixQLayout(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  if (BlockLength != 2368) return;
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t* Q = static_cast<uint8_t*>(Buffer) + size_t(I) * 2368 + 2352;
    // The bytes move down within the same area, so they are read from a copy. The low nibbles of
    // the first two are packed into one: 01 04 becomes 0x14, and old bytes 2 to 6 move to 1 to 5.
    uint8_t In[10];
    std::memcpy(In, Q, sizeof(In));
    Q[0] = uint8_t((In[0] & 0x0F) << 4 | (In[1] & 0x0F));
    std::memcpy(Q + 1, In + 2, 5);
    Q[6] = 0;
    std::memcpy(Q + 7, In + 7, 3);
    std::memset(Q + 10, 0, 6);
  }
}

void FixSubchannel(const CDRomDevice& Device, TReaderVariant Variant, TQFix Fix, const char* From, void* Buffer,
                   uint32_t BlockLength, uint32_t Count) {
  if (BlockLength != 2368) return;
  // Done before the revision test, so it applies to every firmware of this variant. Track 12, held
  // as 0x0C, becomes 0x12.
  if (Variant == TReaderVariant::E) {
    for (uint32_t I = 0; I < Count; ++I) {
      uint8_t* Q = static_cast<uint8_t*>(Buffer) + size_t(I) * 2368 + 2352;
      Q[1] = BinToBCD(Q[1]);
      Q[2] = BinToBCD(Q[2]);
    }
  }
  // G and H get the layout fix whatever the table says, though From can still restrict it by
  // revision.
  if (Variant == TReaderVariant::G || Variant == TReaderVariant::H) Fix = TQFix::Layout;
  if (Fix == TQFix::None || !RevisionFrom(Device, From)) return;
  if (Fix == TQFix::Always)
    ConvertQTimesToBcd(Buffer, BlockLength, Count);
  else
    FixQLayout(Buffer, BlockLength, Count);
}

}  // namespace ReaderCommands

// ---------------------------------------------------------------------------------

TReaderModel::TReaderModel(const DeviceIdentity& Identity, const TModelCapability& Capability)
    : CDRomDevice(Identity), FCapability(Capability) {
  // The object keeps a reference to Capability for Variant() and the sub-channel fix, so the entry
  // must outlive the device.
  ApplyReaderValues(*this, Capability);
}

// This and the next two methods step past the CDRomDevice forms for older drives and call the
// ASPIDevice ones directly.
int32_t TReaderModel::DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) {
  if (Variant() == TReaderVariant::M) return CDRomDevice::DoSetErrorRecovery(RecoveryParameter, ReadRetryCount);
  return ASPIDevice::DoSetErrorRecovery(RecoveryParameter, ReadRetryCount);
}

int32_t TReaderModel::DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) {
  if (Variant() == TReaderVariant::M) return CDRomDevice::DoSetBlockDescriptor(DensityCode, BlockLength, BlockCount);
  return ASPIDevice::DoSetBlockDescriptor(DensityCode, BlockLength, BlockCount);
}

int32_t TReaderModel::DoSetInactivityTimer(uint8_t Multiplier) {
  if (Variant() == TReaderVariant::M) return CDRomDevice::DoSetInactivityTimer(Multiplier);
  return ASPIDevice::DoSetInactivityTimer(Multiplier);
}

int32_t TReaderModel::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadAudio(*this, Variant(), Buffer, BlockLength, Count, Address);
}

int32_t TReaderModel::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (Variant() == TReaderVariant::M) return CDRomDevice::DoReadSectors(Buffer, BlockLength, Count, Address);
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TReaderModel::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  return ReaderCommands::SetReadParameters(*this, Variant(), SectorType, BlockLength);
}

int32_t TReaderModel::DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) {
  return ReaderCommands::SetSpeed(*this, Variant(), ReadIndex, WriteIndex);
}

void TReaderModel::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  ReaderCommands::FixSubchannel(*this, Variant(), FCapability.QFix, FCapability.QFixFrom, Buffer, BlockLength, Count);
}

TGenericReader2::TGenericReader2(const DeviceIdentity& Identity, const TModelCapability& Capability)
    : CDRomDevice(Identity) {
  // Bit 3 in the first mask, bits 3 and 12 in the second (8 + 4096). ApplyReaderValues does not
  // touch the masks, so they survive the call below.
  ReadSpeedMasks[0] = 8;
  ReadSpeedMasks[1] = 4104;
  ApplyReaderValues(*this, Capability);
}
