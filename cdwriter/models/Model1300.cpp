/*
 * Records and reads with a pre-MMC command set in which vendor page 0x31 carries both the speed
 * and the test-write switch. A track start sets that page and the block format, then sends 0xE6
 * with the track number and type. A disc start sets pages 0x31 and 0x32, sends the cue sheet with
 * 0xEA and then starts with a bare 0xE6. Blocks follow through WriteBlocks, which repeats a write
 * while the drive is busy, and the disc finish polls the drive until it stops answering -46.
 */
#include "models/Model1300.h"

#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

namespace {

// The data form and sub-form of a track's entries.
TCueForm FormOf(const TrackInfo& T) {
  static const uint8_t Forms[4] = {0, 2, 5, 4};
  // The mask keeps the index inside the table; BuildCueSheet refuses modes above 3 before it calls
  // this. A mode 3 track of 2336-byte blocks gives 4 and 3, 2448-byte audio gives 0 and 0x30.
  TCueForm Form{Forms[T.Mode & 3], 0};
  if (T.Mode == 0)
    Form.Byte4 = T.BlockSize == 2448 ? 0x30 : 0;
  else if (T.Mode == 1)
    Form.Byte4 = T.BlockSize == 2048 ? 3 : 0;
  else
    Form.Byte4 = T.BlockSize == 2336 ? 3 : 0;
  return Form;
}

}  // namespace

int32_t TModel1300::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadAudio(*this, TReaderVariant::A, Buffer, BlockLength, Count, Address);
}

int32_t TModel1300::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TModel1300::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  return ReaderCommands::SetReadParameters(*this, TReaderVariant::A, SectorType, BlockLength);
}

int32_t TModel1300::DoSetSpeed(uint8_t ReadIndex, uint8_t) {
  const uint8_t Code = Clamped(Clamped(ReadIndex, HighestReadSpeed[0]), 2);
  // The code sits in the high nibble, so index 5 is cut to at most 2 and sends 0x20. The low bit
  // goes out as 0, which clears a test-write setting made earlier by DoSetWriteParameters.
  return SelectPage6(*this, PageList6(0x31, {0, uint8_t(Code << 4)}));
}

int32_t TModel1300::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  const uint8_t Code = Clamped(Clamped(SpeedIndex, HighestWriteSpeed), 2);
  return SelectPage6(*this, PageList6(0x31, {0, uint8_t(Code << 4 | (TestWrite ? 1 : 0))}));
}

int32_t TModel1300::GetSessionCount() { return FirstSessionCount(); }

int32_t TModel1300::DoCloseSession(uint8_t SessionFormat, bool MultiSession) {
  return CloseSessionE9(SessionFormat, MultiSession);
}

int32_t TModel1300::DoGetNextWritableAddress(uint8_t, int32_t& Out) { return ReadVendorAddress(Out); }

int32_t TModel1300::DoGetWriteStatus(uint32_t& Out) { return WriteStatusFromAddress(Out); }

int32_t TModel1300::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  // Result -45 is the busy answer that repeats the same blocks at the same address; other failures
  // return at once.
  return RepeatWhileBusy([&] { return WriteAtArgument(Buffer, BlockLength, Count, Address); },
                         [](int32_t Result) { return Result == -45; });
}

int32_t TModel1300::DoStartTAORecording(TAORecord& Record) {
  const TrackInfo& T = Record.Track;
  int32_t Result = DoSetWriteParameters(Record.SpeedIndex, Record.TestWrite != 0);
  if (Result == 1) Result = SetReadParameters(T.Mode, T.BlockSize, false);
  // Mode 2 alone needs the extra page 0x20; mode 3 goes on without it.
  if (Result == 1 && T.Mode == 2) Result = SelectMode2Page(*this);
  if (Result != 1) return Result;
  if (T.Mode > 3) return -144;
  TCdb Cdb(*this, 0xE6);
  Cdb[5] = T.TrackNumber;
  // Pre-emphasis counts for audio only. Audio with pre-emphasis and DCP gives 1 + 4 + 8 = 13, a
  // mode 1 track without DCP gives 1.
  const uint8_t Type = T.Mode == 0 ? (T.PreEmphasis ? 1 : 0) : T.Mode == 1 ? 1 : 2;
  Cdb[6] = uint8_t(Type | (T.Mode == 0 ? 4 : 0) | (T.DCP ? 8 : 0));
  return Cdb.Send(*this);
}

int32_t TModel1300::DoFinishTAORecording(TAORecord&) { return SynchronizeCache(false); }

int32_t TModel1300::BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const {
  const DiscInfo& Disc = *Layout.Disc;
  const TrackInfo* First = Layout.CuePointCount ? FindLayoutTrack(Disc, Layout.CuePoints[0].Track) : nullptr;
  if (!First) return -102;
  if (First->Mode > 3) return -144;
  if (Disc.CatalogPresent) AddCatalogEntries(Sheet, Disc);
  Sheet.Add(uint8_t(ControlNibble(*First) << 4 | 1), 0, 0, FormOf(*First).Byte3, 0, -150);
  TCueWalk Walk;
  Walk.FormOf = [](const TrackInfo& T, TCueForm& Form) {
    if (T.Mode > 3) return -144;
    Form = FormOf(T);
    return 1;
  };
  Walk.AtNewTrack = [](const TrackInfo& T, TVendorCueSheet& S) {
    if (T.ISRCPresent) AddIsrcEntries(S, T);
  };
  Walk.Index0First = true;
  // Like the lead-in entry, the lead-out takes only the data form and leaves the sub-form 0, even
  // beside 2448-byte audio.
  Walk.LeadOutForm = [](const TrackInfo& T) { return TCueForm{FormOf(T).Byte3, 0}; };
  return WalkCuePoints(Layout, Sheet, Walk);
}

int32_t TModel1300::DoStartDAORecording(DAORecord& Record) {
  const WriteOptions& O = Record.Options;
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return -310;
  if (SelectPage6(*this, PageList6(0x32, {0, 4, 0, 0, 0, 0})) != 1) return -309;
  TVendorCueSheet Sheet;
  const int32_t Built = BuildCueSheet(*Record.Layout, Sheet);
  // The sheet must be complete before anything is sent, so a layout error leaves the drive with
  // changed mode pages but no cue sheet.
  if (Built != 1) return Built;
  TCdb Send(*this, 0xEA);
  PutBE16(&Send[7], uint32_t(Sheet.Bytes().size()));
  if (Send.Send(*this, efDataOut | efCallerBuffer, const_cast<uint8_t*>(Sheet.Bytes().data()),
                uint32_t(Sheet.Bytes().size())) != 1)
    return -314;
  // The opcode of the track start, here with its operand bytes left zero; it has to follow the cue
  // sheet it acts on.
  const int32_t Result = TCdb(*this, 0xE6).Send(*this);
  if (Result == 1) NextWriteAddress = -150;
  return Result;
}

int32_t TModel1300::DoFinishDAORecording(DAORecord& Record) {
  const bool Progress = Record.Options.Progress != 0;
  SynchronizeCache(false, true);
  if (Progress) PostEvent(30);
  // At most 61 rounds of 5 s, about 305 s of waiting. The first answer other than -46 ends it, and
  // the abort event is polled before each sleep.
  for (int Round = 0; Round < FlushWaitRounds && TestUnitReady() == -46; ++Round) {
    CheckAbort();
    Sleep(FlushWaitMs);
  }
  if (Progress) PostEvent(31);
  return 1;
}

void TModel1300::AbortDAORecording() { SynchronizeAndAllow(); }

void TModel1300::AbortTAORecording() { SynchronizeAndAllow(); }
