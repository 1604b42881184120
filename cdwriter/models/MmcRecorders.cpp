/*
 * Chooses, by the switches of the model's capability record, between the standard commands of
 * CDWriter and vendor forms for reading, writing, raw preparation and flushing. The Write switch
 * steers the start, the blocks and the finish of a disc-at-once recording alike, so these three
 * must keep testing it the same way.
 */
#include "models/MmcRecorders.h"

#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

TMmcRecorder::TMmcRecorder(const DeviceIdentity& Identity, const TModelCapability& Capability)
    : CDWriter(Identity), FCapability(Capability) {
  // Runs after the CDWriter constructor, so the model's values replace those set there.
  ApplyRecorderValues(*this, Capability);
}

int32_t TMmcRecorder::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  // Variant M stands for the plain MMC commands.
  if (FCapability.Variant == TReaderVariant::M) return CDWriter::DoReadAudio(Buffer, BlockLength, Count, Address);
  return ReaderCommands::ReadAudio(*this, FCapability.Variant, Buffer, BlockLength, Count, Address);
}

int32_t TMmcRecorder::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (FCapability.Variant == TReaderVariant::M) return CDWriter::DoReadSectors(Buffer, BlockLength, Count, Address);
  // No variant is passed: the models other than M share one form of this read.
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TMmcRecorder::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  // Variant M gets no exception here, unlike in the two reads above.
  return ReaderCommands::SetReadParameters(*this, FCapability.Variant, SectorType, BlockLength);
}

void TMmcRecorder::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  ReaderCommands::FixSubchannel(*this, FCapability.Variant, FCapability.QFix, FCapability.QFixFrom, Buffer, BlockLength,
                                Count);
}

int32_t TMmcRecorder::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  // Raw mode leaves the standard path only for the vendor disc-at-once set; a VendorE1 model in
  // raw mode still uses CDWriter.
  const bool VendorRaw = FCapability.Write == TWriteKind::VendorDao && WriteMode == wmRaw;
  // Family 0x10 writes raw blocks with their Q sub-channel like any MMC recorder.
  if (FCapability.Write == TWriteKind::Base || (WriteMode == wmRaw && !VendorRaw))
    return CDWriter::WriteBlocks(Buffer, BlockLength, Count, Address);
  const uint32_t Bytes = BlockLength * Count;
  // The write is repeated while the sense is 2/04/08, a long write in progress. This path ignores
  // Address and goes by NextWriteAddress.
  return RepeatWhileBusy(
      [&] {
        if (FCapability.Write == TWriteKind::VendorE1 && WriteMode == wmDiscAtOnce) {
          TCdb Cdb(*this, 0xE1, 12);
          // The command carries the length in bytes, not blocks: 27 blocks of 2352 give 63504.
          PutBE32(&Cdb[6], Bytes);
          return Cdb.Send(*this, efDataOut | efCallerBuffer, const_cast<void*>(Buffer), Bytes);
        }
        // The vendor disc-at-once set writes raw from address 0 on.
        return Write10(Buffer, VendorRaw ? 0 : uint32_t(NextWriteAddress), uint16_t(Count), BlockLength);
      },
      [&](int32_t) { return SenseIs(2, 4, 8); });
}

int32_t TMmcRecorder::DoStartDAORecording(DAORecord& Record) {
  if (FCapability.Write == TWriteKind::VendorDao) return StartVendorDAORecording(Record);
  return CDWriter::DoStartDAORecording(Record);
}

int32_t TMmcRecorder::DoFinishDAORecording(DAORecord& Record) {
  if (FCapability.Write == TWriteKind::VendorDao) return FinishVendorDAORecording(Record);
  return CDWriter::DoFinishDAORecording(Record);
}

int32_t TMmcRecorder::PrepareRawBlocks(void* Blocks, uint32_t BlockLength, uint32_t Count) {
  if (!FCapability.RawPrepAlways) return CDWriter::PrepareRawBlocks(Blocks, BlockLength, Count);
  // Blocks of other lengths pass unchanged and still count as success.
  if (BlockLength == 2352) ScrambleSyncedBlocks(Blocks, Count);
  return 1;
}

int32_t TMmcRecorder::FlushCache(bool Progress) {
  // Bare and Plain send the same command, Plain with events around it. Wait sends no flush at all:
  // it waits for the drive and reports 1.
  switch (FCapability.Flush) {
    case TFlushKind::Base: return CDWriter::FlushCache(Progress);
    case TFlushKind::Bare: return SynchronizeCache(false);
    case TFlushKind::Plain: {
      if (Progress) PostEvent(30);
      const int32_t Result = SynchronizeCache(false);
      if (Progress) PostEvent(31);
      return Result;
    }
    case TFlushKind::Wait:
      if (Progress) PostEvent(30);
      WaitForLongOperation();
      if (Progress) PostEvent(31);
      return 1;
  }
  return 1;
}

int32_t TMmcRecorder::SetBufferUnderrunProtection(bool On) {
  // Such models switch the protection through a vendor mode page instead of the standard way.
  if (FCapability.Underrun == TUnderrunKind::Page30) return SetVendorUnderrunProtection(On);
  return CDWriter::SetBufferUnderrunProtection(On);
}
