/*
 * Turns reads, track-at-once and disc-at-once recording into vendor commands and mode pages for
 * one recorder. Both kinds of recording begin with the speed and test-write pages of
 * DoSetWriteParameters. A track start then sets the block format, asks the drive for the track
 * number and sends 0xE2, while a disc start builds a cue sheet in memory and sends it with 0xE6.
 * Data blocks go through WriteBlocks, and a finished recording calls SynchronizeCache.
 * BuildCueSheet gives the shared cue-point walk three callbacks that supply this model's form
 * codes.
 */
#include "models/Model0700.h"

#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

namespace {

// The data form code of a track: audio 0; mode 1: 2 for 2048-byte blocks; mode 2 and
// CD-i: 3 for 2336-byte blocks; else 0.
uint8_t DataForm(const TrackInfo& T) {
  if (T.Mode == 1) return T.BlockSize == 2048 ? 2 : 0;
  if (T.Mode >= 2) return T.BlockSize == 2336 ? 3 : 0;
  return 0;
}

bool Audio2448(const TrackInfo& T) { return T.Mode == 0 && T.BlockSize == 2448; }

}  // namespace

int32_t TModel0700::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadCddaD4(*this, true, Buffer, BlockLength, Count, Address);
}

int32_t TModel0700::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

// Page 1 is read back and rewritten with the density and block count as sensed; the -1 leaves the
// drive's retry count alone.
int32_t TModel0700::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  return ReaderCommands::SetPage1Parameters(*this, SectorType, BlockLength, true, -1);
}

int32_t TModel0700::DoSetSpeed(uint8_t ReadIndex, uint8_t) {
  static const uint8_t Codes[5] = {1, 2, 4, 6, 8};
  // Two limits apply: the model's highest read speed, then the end of the table. With a highest
  // index of 3, a request for 7 becomes 3 and sends code 6.
  const uint8_t Index = Clamped(ReadIndex, HighestReadSpeed[0]);
  return ReaderCommands::SetSpeedCode(*this, 0x20, Codes[Index < 5 ? Index : 4]);
}

int32_t TModel0700::DoCloseSession(uint8_t, bool MultiSession) {
  TCdb Cdb(*this, 0xE3);
  Cdb[8] = MultiSession ? 1 : 0;
  return Cdb.Send(*this);
}

int32_t TModel0700::ReadTrackInformation(uint8_t Answer[12]) {
  TCdb Cdb(*this, 0xE9);
  Cdb[8] = 12;
  Cdb[9] = 0x40;
  return Cdb.Send(*this, efDataIn, Answer, 12);
}

int32_t TModel0700::DoGetNextWritableAddress(uint8_t, int32_t& Out) {
  uint8_t Answer[12] = {};
  const int32_t Result = ReadTrackInformation(Answer);
  // The drive counts from 150 blocks lower, so an answer of -150 becomes address 0. Out keeps its
  // old value when the command fails.
  if (Result == 1) Out = int32_t(GetBE32(Answer + 4)) + 150;
  return Result;
}

int32_t TModel0700::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  DoSetSpeed(SpeedIndex, 255);
  return SelectPage6(*this, PageList6(0x23, {0, uint8_t(TestWrite ? 2 : 0)}));
}

int32_t TModel0700::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return WriteAtArgument(Buffer, BlockLength, Count, Address);
}

// Each step has its own error code, so the caller can tell which one stopped the start. The track
// number from the drive is written back into Record, replacing the caller's value.
int32_t TModel0700::DoStartTAORecording(TAORecord& Record) {
  TrackInfo& T = Record.Track;
  if (DoSetWriteParameters(Record.SpeedIndex, Record.TestWrite != 0) != 1) return -310;
  if (SetReadParameters(T.Mode, T.BlockSize, false) != 1) return -303;
  if (SelectPage6(*this, PageList6(0x24, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) != 1) return -309;
  uint8_t Answer[12] = {};
  if (ReadTrackInformation(Answer) != 1) return -305;
  // The drive numbers the track.
  T.TrackNumber = Answer[3];
  if (T.Mode > 3) return -144;
  TCdb Cdb(*this, 0xE2);
  Cdb[2] = DataForm(T);
  // The control nibble fills the high half and bit 1 marks 2448-byte audio blocks: nibble 0 with
  // such blocks gives 0x02, nibble 4 with a data track gives 0x40.
  Cdb[3] = uint8_t(ControlNibble(T) << 4 | (Audio2448(T) ? 2 : 0));
  Cdb[4] = T.TrackNumber;
  Cdb[5] = 1;
  Cdb[9] = 0x40;
  return Cdb.Send(*this) == 1 ? 1 : -308;
}

int32_t TModel0700::DoFinishTAORecording(TAORecord&) { return SynchronizeCache(false); }

int32_t TModel0700::BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const {
  const DiscInfo& Disc = *Layout.Disc;
  // A layout without cue points, or whose first cue point names an unknown track, ends here with
  // -102 before the sheet is touched.
  const TrackInfo* First = Layout.CuePointCount ? FindLayoutTrack(Disc, Layout.CuePoints[0].Track) : nullptr;
  if (!First) return -102;
  if (First->Mode > 3) return -144;
  if (Disc.CatalogPresent) AddCatalogEntries(Sheet, Disc);
  // The lead-in has its own codes: modes 2 and 3 use 8 here, where DataForm would give 3 or 0.
  const uint8_t LeadInForm = First->Mode == 0 ? 0 : First->Mode == 1 ? 2 : 8;
  Sheet.Add(uint8_t(ControlNibble(*First) << 4 | 1), 0, 0, LeadInForm, 0, -150);
  TCueWalk Walk;
  Walk.FormOf = [](const TrackInfo& T, TCueForm& Form) {
    if (T.Mode > 3) return -144;
    Form.Byte3 = uint8_t(DataForm(T) | (Audio2448(T) ? 0x20 : 0));
    return 1;
  };
  Walk.AtNewTrack = [](const TrackInfo& T, TVendorCueSheet& S) {
    if (T.ISRCPresent) AddIsrcEntries(S, T);
  };
  Walk.LeadOutForm = [](const TrackInfo& T) { return TCueForm{DataForm(T), 0}; };
  return WalkCuePoints(Layout, Sheet, Walk);
}

int32_t TModel0700::DoStartDAORecording(DAORecord& Record) {
  const WriteOptions& O = Record.Options;
  const bool Progress = O.Progress != 0;
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return -310;
  if (Progress) PostEvent(28);
  TVendorCueSheet Sheet;
  int32_t Result = BuildCueSheet(*Record.Layout, Sheet);
  if (Result == 1) {
    // Dereferencing is valid because BuildCueSheet returned 1, which it does only after finding
    // this same track.
    const TrackInfo& First = *FindLayoutTrack(*Record.Layout->Disc, Record.Layout->CuePoints[0].Track);
    TCdb Cdb(*this, 0xE6);
    Cdb[2] = First.Mode == 2 ? 0x20 : First.Mode == 3 ? 0x10 : 0;
    PutBE16(&Cdb[7], uint32_t(Sheet.Bytes().size()));
    Result = Cdb.Send(*this, efDataOut | efCallerBuffer, const_cast<uint8_t*>(Sheet.Bytes().data()),
                      uint32_t(Sheet.Bytes().size())) == 1
                 ? 1
                 : -314;
  }
  // Sent after a failure too, so that event 28 is always followed by its counterpart.
  if (Progress) PostEvent(29);
  if (Result != 1) return Result;
  // Writing starts at the lead-in entry's address, -150, and not at 0. The field changes only once
  // the drive has accepted the sheet.
  NextWriteAddress = -150;
  return 1;
}

int32_t TModel0700::DoFinishDAORecording(DAORecord& Record) {
  const bool Progress = Record.Options.Progress != 0;
  if (Progress) PostEvent(30);
  const int32_t Result = SynchronizeCache(false);
  if (Progress) PostEvent(31);
  // Any failure of the synchronisation is reported as the one code -311, after event 31 has gone
  // out.
  return Result == 1 ? 1 : -311;
}

void TModel0700::AbortDAORecording() { SynchronizeAndAllow(); }

void TModel0700::AbortTAORecording() { SynchronizeAndAllow(); }
