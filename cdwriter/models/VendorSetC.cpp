/*
 * Drives one family of recorders through vendor commands and mode pages 0x20 to 0x23. Old(), true
 * for model 1000, splits nearly every operation: that model gets its own commands, a fixed result
 * or -42 for what it lacks, while the others use the shared reader commands and the status pages.
 * A disc-at-once recording sets the write parameters, flushes, sends the cue sheet and then
 * streams blocks; a track-at-once recording sets up page 0x23 and opens the track instead. The
 * write command carries no address, so blocks must arrive in disc order.
 */
#include "models/VendorSetC.h"

#include <cstring>

#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

namespace {

// The state bits of page 0x22 byte 5 (bits 6-7): 3 is "other".
uint32_t StateOf(uint8_t Bits) { return Bits == 3 ? 255 : Bits; }

}  // namespace

// Model 1000 moves the tray both ways with one vendor command: byte 3 is 4 to eject and 5 to load.
int32_t TVendorSetC::DoEjectDisc() {
  if (!Old()) return TVendorRecorder::DoEjectDisc();
  TCdb Cdb(*this, 0xE6);
  Cdb[3] = 4;
  return Cdb.Send(*this);
}

int32_t TVendorSetC::DoLoadDisc() {
  if (!Old()) return TVendorRecorder::DoLoadDisc();
  TCdb Cdb(*this, 0xE6);
  Cdb[3] = 5;
  return Cdb.Send(*this);
}

// The three length bytes take up byte 1 as well, and there is no address field. Ten blocks of 2352
// bytes are 23520, sent as 00 5B E0; a transfer must fit in 24 bits.
int32_t TVendorSetC::TransferCommand(uint8_t Opcode, uint32_t Flags, void* Buffer, uint32_t Bytes) {
  TCdb Cdb(*this, Opcode);
  PutBE24(&Cdb[1], Bytes);  // the LUN is not sent
  return Cdb.Send(*this, Flags | efCallerBuffer, Buffer, Bytes);
}

int32_t TVendorSetC::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (Old()) return TransferCommand(0xE4, efDataIn, Buffer, BlockLength * Count);
  return ReaderCommands::ReadCddaD8(*this, Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetC::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  if (Old()) return TransferCommand(0xE4, efDataIn, Buffer, BlockLength * Count);
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetC::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  if (Old()) return 1;
  return ReaderCommands::SetBlockDescriptorParameters(*this, SectorType, BlockLength, false);
}

int32_t TVendorSetC::DoSetSpeed(uint8_t ReadIndex, uint8_t WriteIndex) {
  if (Old()) return SelectPage6(*this, PageList6(0x21, {0, uint8_t(ReadIndex ? 1 : 0), 0, 0, 0, 0}));
  return ReaderCommands::SetSpeed(*this, TReaderVariant::F, ReadIndex, WriteIndex);
}

void TVendorSetC::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  // Model 1000 reads raw sectors scrambled; scrambling them again restores them.
  if (Old() && BlockLength == 2352) ScrambleSyncedBlocks(Buffer, Count);
}

int32_t TVendorSetC::DoCloseSession(uint8_t, bool MultiSession) {
  if (Old()) return -42;
  TCdb Cdb(*this, 0xF1);
  Cdb[8] = MultiSession ? 1 : 0;
  const int32_t Result = Cdb.Send(*this);
  // Sense 6/D4 after this command counts as success.
  return Result != 1 && SenseIs(6, 0xD4) ? 1 : Result;
}

int32_t TVendorSetC::DoGetNextWritableAddress(uint8_t, int32_t& Out) {
  if (Old()) return -42;
  uint8_t Status[36];
  int32_t Result = ModeSense6(0x22, 0, Status, sizeof(Status), false);
  if (Result != 1) return Result;
  // A page's length byte counts what follows its first two bytes, so byte 18 exists from a length
  // of 17 on.
  if (Status[5] < 17) return 0;  // no page byte 18
  // The header came from MODE SENSE, and its data length is reserved in MODE SELECT, so the four
  // bytes are cleared before the page goes back. Page byte 5 is copied to byte 18 before page 0x23
  // is read for the address.
  std::memset(Status, 0, 4);
  Status[4 + 18] = Status[4 + 5];
  Result = ModeSelect6(Status, sizeof(Status), true);
  if (Result != 1) return Result;
  uint8_t Track[40];
  Result = ModeSense6(0x23, 0, Track, sizeof(Track), false);
  if (Result != 1) return Result;
  if (Track[5] < 14) return 0;  // no page bytes 12-15
  // The address counts only when page byte 7 is 1; otherwise the call still succeeds, with address
  // 0.
  Out = Track[4 + 7] == 1 ? int32_t(GetBE32(Track + 4 + 12)) : 0;
  return 1;
}

int32_t TVendorSetC::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  // Test writing adds 2 and a nonzero speed index adds 1 to a base of 4, so a test write at the
  // higher speed sends 7.
  if (Old())
    return SelectPage6(*this,
                       PageList6(0x20, {0, uint8_t(4 + (TestWrite ? 2 : 0) + (SpeedIndex ? 1 : 0)), 0, 3, 0, 0}));
  const int32_t Result = SelectPage6(*this, PageList6(0x20, {0, uint8_t(TestWrite ? 2 : 0), 0, 3, 0, 0}));
  if (Result != 1) return Result;
  return DoSetSpeed(SpeedIndex, 255);
}

int32_t TVendorSetC::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t) {
  const int32_t Result = TransferCommand(0xE1, efDataOut, const_cast<void*>(Buffer), BlockLength * Count);
  // The drive reports the end of its buffer filling as a failure that is none.
  return Result != 1 && (SenseIs(0, 0x80) || SenseIs(6, 0x80)) ? 1 : Result;
}

int32_t TVendorSetC::BuildCueSheet(const DiscLayout& Layout, TVendorCueSheet& Sheet) const {
  const DiscInfo& Disc = *Layout.Disc;
  const TrackInfo* First = Layout.CuePointCount ? FindLayoutTrack(Disc, Layout.CuePoints[0].Track) : nullptr;
  // The first cue point's track shapes the lead-in, so an empty layout or an unknown track ends
  // here with -102.
  if (!First) return -102;
  if (First->Mode > 3) return -144;
  // The lead-in's and lead-out's form: 0x00 audio, 0x10 mode 1, 0x20 mode 2 and CD-i.
  auto GeneratedForm = [](const TrackInfo& T) { return uint8_t(T.Mode == 0 ? 0x00 : T.Mode == 1 ? 0x10 : 0x20); };
  uint8_t* LeadIn = Sheet.Add(uint8_t(ControlNibble(*First) << 4 | 1), 0, 0, GeneratedForm(*First), 0, -150);
  LeadIn[6] = First->Mode == 2 ? 0x20 : First->Mode == 3 ? 0x10 : 0;
  TCueWalk Walk;
  // Picks the data form from track mode and block size: a mode 1 track gives 0x11 with 2048-byte
  // blocks and 0x14 with others.
  Walk.FormOf = [](const TrackInfo& T, TCueForm& Form) {
    if (T.Mode > 3) return -144;
    if (T.Mode == 0)
      Form.Byte3 = T.BlockSize == 2448 ? 0xC1 : 0x01;
    else if (T.Mode == 1)
      Form.Byte3 = T.BlockSize == 2048 ? 0x11 : 0x14;
    else
      Form.Byte3 = T.BlockSize == 2336 ? 0x24 : 0x14;
    Form.Byte4 = T.SCMS ? 0x80 : 0;
    return 1;
  };
  Walk.LeadOutForm = [&](const TrackInfo& T) { return TCueForm{GeneratedForm(T), 0}; };
  const int32_t Result = WalkCuePoints(Layout, Sheet, Walk);
  // The newer models are done here; only model 1000 gets catalog and ISRC entries, placed after
  // all the cue points.
  if (Result != 1 || !Old()) return Result;
  if (Disc.CatalogPresent) {
    uint8_t Entry[8] = {2};
    PutCatalogBcd(Entry + 1, Disc.Catalog);
    Sheet.AddBytes(Entry);
  }
  for (int I = 0; I < Disc.TrackCount && I < 100; ++I) {
    const TrackInfo& T = Disc.Tracks[I];
    if (!T.ISRCPresent) continue;
    // An ISRC takes two entries of eight bytes: the first holds its five leading characters as
    // they are, the second the rest packed as nibbles.
    uint8_t Letters[8] = {3, BinToBCD(T.TrackNumber), 0};
    std::memcpy(Letters + 3, T.ISRC, 5);
    Sheet.AddBytes(Letters);
    uint8_t Digits[8] = {3, BinToBCD(T.TrackNumber), 0, 0};
    PutIsrcNibbles(Digits + 4, T.ISRC);
    Sheet.AddBytes(Digits);
  }
  return 1;
}

int32_t TVendorSetC::DoStartDAORecording(DAORecord& Record) {
  const WriteOptions& O = Record.Options;
  // The parameters and the flush go out before the sheet is built, so a layout error returns after
  // the drive has already been set up.
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return -310;
  FlushCache(O.Progress != 0);
  TVendorCueSheet Sheet;
  const int32_t Built = BuildCueSheet(*Record.Layout, Sheet);
  if (Built != 1) return Built;
  // Sized by the layout: the sheet's length field carries what is sent.
  TCdb Cdb(*this, 0xE0);
  if (Old()) Cdb[1] |= 0x10;
  PutBE16(&Cdb[2], Sheet.Bytes().size());
  if (Cdb.Send(*this, efDataOut | efCallerBuffer, const_cast<uint8_t*>(Sheet.Bytes().data()),
               uint32_t(Sheet.Bytes().size())) != 1)
    return -314;
  // Writing starts at the same address as the sheet's lead-in entry, 150 blocks before address 0.
  NextWriteAddress = -150;
  return 1;
}

int32_t TVendorSetC::DoFinishDAORecording(DAORecord&) { return 1; }

int32_t TVendorSetC::DoStartTAORecording(TAORecord& Record) {
  if (Old()) return -42;
  const TrackInfo& T = Record.Track;
  if (DoSetWriteParameters(Record.SpeedIndex, Record.TestWrite != 0) != 1) return -310;
  int32_t Result = SetReadParameters(T.Mode, T.BlockSize, false);
  if (Result != 1) return Result;
  if (T.Mode > 3) return -144;
  uint8_t Page[40];
  // A length of at least 4 guarantees page bytes 4 and 5, which are changed below.
  if (ModeSense6(0x23, 0, Page, sizeof(Page), false) != 1 || Page[5] < 4) return -308;
  std::memset(Page, 0, 4);
  // Audio is 0, or 2 with pre-emphasis, mode 1 is 0x10 and modes 2 and 3 are 0x12; DCP adds 0x80,
  // so plain audio with DCP sends 0x80.
  const uint8_t Type = T.Mode == 0 ? (T.PreEmphasis ? 2 : 0) : T.Mode == 1 ? 0x10 : 0x12;
  Page[4 + 4] = uint8_t((T.DCP ? 0x80 : 0) | Type);
  Page[4 + 5] = 0;
  if (ModeSelect6(Page, sizeof(Page), true) != 1) return -308;
  TCdb Cdb(*this, 0xF5);
  Cdb[5] = T.TrackNumber;
  return Cdb.Send(*this) == 1 ? 1 : -308;
}

int32_t TVendorSetC::DoFinishTAORecording(TAORecord&) {
  if (Old()) return -42;
  return TCdb(*this, 0xF0).Send(*this);
}

int32_t TVendorSetC::SenseStatusPage(uint8_t Page[36]) {
  const int32_t Result = ModeSense6(0x22, 0, Page, 36, false);
  // A page too short to hold byte 5 turns success into 0, so callers may read that byte whenever
  // the result is 1.
  return Result == 1 && Page[5] < 4 ? 0 : Result;
}

int32_t TVendorSetC::DoGetDiscStatus(DiscStatusRecord& Status) {
  Status = {255, 255, 255};
  if (Old()) return 0;
  uint8_t Page[36];
  if (SenseStatusPage(Page) != 1) return 0;
  const uint8_t Byte5 = Page[4 + 5];
  // A byte 5 of 0x41 gives disc state 1 and last session state 1; 0xC0 gives 255 and 2.
  Status.DiscState = StateOf(Byte5 >> 6);
  Status.LastSessionState = (Byte5 & 1) ? 1 : 2;
  return 1;
}

int32_t TVendorSetC::DoGetWriteStatus(uint32_t& Out) {
  Out = 255;
  // Model 1000 reports success with the unknown value 255, whereas DoGetDiscStatus returns 0 for
  // it.
  if (Old()) return 1;
  uint8_t Page[36];
  if (SenseStatusPage(Page) != 1) return 0;
  Out = StateOf(Page[4 + 5] >> 6);
  return 1;
}

void TVendorSetC::AbortDAORecording() {
  if (Old()) return;
  TCdb(*this, 0xE2).Send(*this);
  PreventAllow(false);
}

void TVendorSetC::AbortTAORecording() {
  if (Old()) return;
  // Sends the same command as a normal track finish, then lifts the medium removal lock.
  TCdb(*this, 0xF0).Send(*this);
  PreventAllow(false);
}

int32_t TVendorSetC::FlushCache(bool) {
  if (Old()) return 1;
  uint8_t Page[36];
  const int32_t Result = SenseStatusPage(Page);
  if (Result != 1) return Result;
  std::memset(Page, 0, 4);
  // The flush is requested by writing the status page back with its byte 2 cleared.
  Page[4 + 2] = 0;
  return ModeSelect6(Page, sizeof(Page), true);
}
