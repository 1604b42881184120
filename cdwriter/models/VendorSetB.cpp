/*
 * Records with vendor command set B, where the host programs the sub-code itself. Before the data,
 * address ranges are set one by one and each is given its control, track, index and pause flag; a
 * table of contents follows, at the start for disc-at-once and at the finish for track-at-once.
 * The start methods also set NextWriteAddress and LastAddress, which WriteBlocks relies on, and
 * TrackAddress carries a track's start over to DoFinishTAORecording. FLastDensity and
 * FLastBlockLength remember the last block format and are reset at each start. Sub-code failures
 * are raised, while other failures are mostly returned as codes.
 */
#include "models/VendorSetB.h"

#include <algorithm>
#include <cstring>

#include "models/ModelSupport.h"
#include "models/ReaderModels.h"

namespace {

// A table-of-contents entry of the sub-code programming: five bytes.
void AppendTocEntry(std::vector<uint8_t>& Block, uint8_t Byte0, uint8_t Point, uint8_t A, uint8_t B, uint8_t C) {
  Block.insert(Block.end(), {Byte0, Point, A, B, C});
}

void AppendTocTime(std::vector<uint8_t>& Block, uint8_t Byte0, uint8_t Point, int32_t Address) {
  uint8_t Msf[3];
  LBAToMSF(Address, Msf);
  AppendTocEntry(Block, Byte0, Point, BinToBCD(Msf[0]), BinToBCD(Msf[1]), BinToBCD(Msf[2]));
}

uint8_t DiscTypeOf(uint8_t Mode) { return Mode == 2 ? 0x20 : Mode == 3 ? 0x10 : 0; }

}  // namespace

int32_t TVendorSetB::DoReadAudio(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  int32_t Result = 0;
  // Result starts at 0 so that the first attempt runs; after three failures the last one's result
  // is returned.
  for (int Attempt = 0; Attempt < 3 && Result != 1; ++Attempt)
    Result = ReaderCommands::ReadCddaD8(*this, Buffer, BlockLength, Count, Address);
  return Result;
}

int32_t TVendorSetB::DoReadSectors(void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t Address) {
  return ReaderCommands::ReadSectors(*this, Buffer, BlockLength, Count, Address);
}

int32_t TVendorSetB::DoSetReadParameters(uint8_t SectorType, uint32_t BlockLength) {
  return ReaderCommands::SetBlockDescriptorParameters(*this, SectorType, BlockLength, false);
}

int32_t TVendorSetB::DoSetSpeed(uint8_t ReadIndex, uint8_t) {
  // DoSetWriteParameters sends its speed through this method too, so reading and writing share one
  // setting and the later call wins. Indexes 0 to 2 go out as they are, higher ones as 0xFF.
  return SelectPage6(*this, PageList6WithDescriptor(0x31, {uint8_t(ReadIndex <= 2 ? ReadIndex : 0xFF), 0}));
}

void TVendorSetB::FixSubchannelData(void* Buffer, uint32_t BlockLength, uint32_t Count) {
  if (FCapability.QFix == TQFix::Layout && QFixApplies()) ReaderCommands::FixQLayout(Buffer, BlockLength, Count);
}

int32_t TVendorSetB::SimpleVendorCommand(uint8_t Opcode, uint8_t Byte5) {
  TCdb Cdb(*this, Opcode, 12);
  Cdb[5] = Byte5;
  return Cdb.Send(*this);
}

int32_t TVendorSetB::DoCloseSession(uint8_t, bool MultiSession) {
  return SimpleVendorCommand(0xE3, MultiSession ? 0 : 0x80);
}

int32_t TVendorSetB::DoEraseDisc(int32_t EraseType) {
  if (!FCapability.EraseBlank) return -42;
  // The argument is turned round: a nonzero EraseType sends 0 and a zero one sends 1.
  return Blank(EraseType ? 0 : 1, false, 0);
}

int32_t TVendorSetB::SelectWriteMode(uint8_t Argument) {
  uint8_t Mode;
  // Track-at-once passes 0; disc-at-once passes 1, or 3 for multisession. Any other argument, 2
  // included, is refused before anything is sent.
  switch (Argument) {
    case 0: Mode = 0; break;
    case 1: Mode = 2; break;
    case 3: Mode = 4; break;
    default: return -102;
  }
  return Checked(SelectPage6(*this, PageList6WithDescriptor(0x22, {0, 0, Mode, 0, 0, 0, 0})), "MODE SELECT", true);
}

// This query also changes the drive: it selects the write mode for WriteType before it looks for
// the address.
int32_t TVendorSetB::DoGetNextWritableAddress(uint8_t WriteType, int32_t& Out) {
  const int32_t Result = SelectWriteMode(WriteType);
  if (Result != 1) return Result;
  std::vector<uint8_t> Toc(2204);
  Out = 0;
  int32_t Start = 0;
  // The start of the next program area is where the next track's pregap begins.
  if (DoReadTOC(Toc.data(), uint16_t(Toc.size()), 2) == 1 && LastNextProgramArea(Toc.data(), Toc.size(), Start))
    Out = Start + 150;
  return 1;
}

int32_t TVendorSetB::DoSetTrackBlockLength(uint8_t TrackMode, uint32_t BlockLength) {
  if (TrackMode > 3) return -144;
  // Raw 2352-byte blocks use density 4 in every mode. Mode 1 uses it for any size but 2048, while
  // modes 2 and 3 accept only the three sizes listed.
  uint8_t Density;
  if (TrackMode == 0) {
    Density = 4;
  } else if (TrackMode == 1) {
    Density = BlockLength == 2048 ? 1 : 4;
  } else {
    switch (BlockLength) {
      case 2048: Density = 0x81; break;
      case 2336: Density = 0x82; break;
      case 2352: Density = 4; break;
      default: return -143;
    }
  }
  // An unchanged format sends nothing. The start methods set the remembered density to -1, which
  // matches no real one, so the first call of each recording goes to the drive.
  if (FLastDensity == Density && FLastBlockLength == BlockLength) return 1;
  // The mode 2 page must be selected first. If that fails, the remembered values are still the old
  // ones and the next call tries again.
  if (Density == 0x81) {
    const int32_t Result = SelectMode2Page(*this);
    if (Result != 1) return Result;
  }
  FLastDensity = Density;
  FLastBlockLength = BlockLength;
  return DoSetBlockDescriptor(Density, BlockLength, 0);
}

int32_t TVendorSetB::DoSetWriteParameters(uint8_t SpeedIndex, bool TestWrite) {
  const int32_t Result = SelectPage6(*this, PageList6WithDescriptor(0x21, {uint8_t(2 + (TestWrite ? 1 : 0))}));
  if (Result != 1) return Result;
  return DoSetSpeed(SpeedIndex, 255);
}

// The address argument is ignored; NextWriteAddress decides and is not advanced here. With
// NextWriteAddress 980 and LastAddress 999, 20 blocks end at 999 and send 0x80, while 21 would
// reach 1000 and send 0.
int32_t TVendorSetB::WriteBlocks(const void* Buffer, uint32_t BlockLength, uint32_t Count, int32_t) {
  TCdb Cdb(*this, 0x2A);
  PutBE32(&Cdb[2], uint32_t(NextWriteAddress));
  PutBE16(&Cdb[7], Count);
  // The write that passes the last address tells the drive that the range ends.
  Cdb[9] = int64_t(NextWriteAddress) + Count - 1 <= LastAddress ? 0x80 : 0;
  return Cdb.Send(*this, efDataOut | efCallerBuffer, const_cast<void*>(Buffer), BlockLength * Count);
}

void TVendorSetB::ClearSubcode() {
  if (SimpleVendorCommand(0xE4, 0x80) != 1) RaiseCommandFailure("CLEAR SUBCODE");
}

// Value is the track number for an ISRC and 0 for the other blocks sent here. The cast only
// satisfies Send, as the data goes out to the drive.
void TVendorSetB::SetSubcode(uint8_t Value, const std::vector<uint8_t>& Data) {
  TCdb Cdb(*this, 0xC2);
  Cdb[6] = Value;
  PutBE16(&Cdb[7], uint32_t(Data.size()));
  if (Cdb.Send(*this, efDataOut, const_cast<uint8_t*>(Data.data()), uint32_t(Data.size())) != 1)
    RaiseCommandFailure("SET SUBCODE");
}

int32_t TVendorSetB::ProgramRange(int32_t Start, int32_t Count, uint8_t Control, uint8_t Track, uint8_t Index,
                                  bool Pause) {
  // The limits come first because the sub-code that follows describes the range they set. Control
  // 4, track 12, index 1 without a pause sends 00 41 12 01.
  const int32_t Result = SetLimits12(uint32_t(Start), uint32_t(Count));
  if (Result != 1) return Result;
  SetSubcode(
      0, {uint8_t(Pause ? 1 : 0), uint8_t(Control << 4 | 1), Track == 0xAA ? Track : BinToBCD(Track), BinToBCD(Index)});
  return 1;
}

int32_t TVendorSetB::DoStartTAORecording(TAORecord& Record) {
  TrackInfo& T = Record.Track;
  FLastDensity = -1;
  FLastBlockLength = 0;
  uint8_t Toc[804] = {};
  // Byte 3 is the last track number, so 5 on the disc gives 6 here; without four bytes of answer
  // this is track 1. The number is stored in the caller's record, from which DoFinishTAORecording
  // takes it.
  T.TrackNumber = DoReadTOC(Toc, sizeof(Toc), 0) == 1 && GetBE16(Toc) + 2 >= 4 ? uint8_t(Toc[3] + 1) : 1;
  if (DoSetWriteParameters(Record.SpeedIndex, Record.TestWrite != 0) != 1) return -310;
  if (SelectWriteMode(0) != 1) return -309;
  int32_t Start = 0;
  if (DoGetNextWritableAddress(0, Start) != 1) return -306;
  if (SimpleVendorCommand(0xEC) != 1) return -313;
  const uint8_t Control = ControlNibble(T);
  ClearSubcode();
  int32_t Result = ProgramRange(Start - 150, 150, Control, T.TrackNumber, 0, true);
  if (Result != 1) return Result;
  // The range is two blocks longer than the data. With Start 0, Length 1000 and Postgap 150 it
  // covers 1152 blocks, LastAddress is 1149, and the finish step puts the lead-out at LastAddress
  // + 3 = 1152.
  Result = ProgramRange(Start, int32_t(T.Length + T.Postgap + 2), Control, T.TrackNumber, 1, false);
  if (Result != 1) return Result;
  TrackAddress = Start;
  // 145 generated blocks from here end at Start - 1, so the track's own data begins exactly at
  // Start. The addresses and block format must be set before those blocks are written.
  NextWriteAddress = Start - 145;
  LastAddress = Start + int32_t(T.Postgap + T.Length) - 1;
  if (DoSetTrackBlockLength(T.Mode, T.BlockSize) != 1) return -303;
  WriteGeneratedBlocks(gpPregap, T.Mode, T.BlockSize, 145, false);
  return 1;
}

int32_t TVendorSetB::DoFinishTAORecording(TAORecord& Record) {
  const TrackInfo& T = Record.Track;
  if (T.Mode > 3) return -144;
  const uint8_t Track = BinToBCD(T.TrackNumber);
  ClearSubcode();
  // Three header bytes and four 5-byte entries make 23 bytes. They describe this track alone, so
  // it appears as both first (0xA0) and last (0xA1).
  std::vector<uint8_t> Block(3, 0);
  AppendTocTime(Block, 0x41, Track, TrackAddress);
  AppendTocEntry(Block, 0x41, 0xA0, Track, DiscTypeOf(T.Mode), 0);
  AppendTocEntry(Block, 0x41, 0xA1, Track, 0, 0);
  AppendTocTime(Block, 0x41, 0xA2, LastAddress + 3);
  SetSubcode(0, Block);
  if (SimpleVendorCommand(0xE1) != 1) RaiseCommandFailure("WRITE PMA");
  return 1;
}

// Walks the cue points once, programming ranges as it goes and collecting the table of contents on
// the side. The table is sent last because its final entries need the last track and the lead-out.
int32_t TVendorSetB::ProgramDiscSubcode(const DAORecord& Record) {
  const DiscLayout& Layout = *Record.Layout;
  const DiscInfo& Disc = *Layout.Disc;
  ClearSubcode();
  if (Disc.CatalogPresent) {
    std::vector<uint8_t> Catalog(15, 0);
    Catalog[1] = 2;
    for (int I = 0; I < 13; ++I) Catalog[2 + I] = uint8_t(Disc.Catalog[I] - 48);
    SetSubcode(0, Catalog);
  }
  for (int I = 0; I < Disc.TrackCount && I < 100; ++I) {
    const TrackInfo& T = Disc.Tracks[I];
    if (!T.ISRCPresent) continue;
    std::vector<uint8_t> Isrc(15, 0);
    Isrc[1] = uint8_t(ControlNibble(T) << 4 | 3);
    std::memcpy(&Isrc[2], T.ISRC, 12);
    SetSubcode(T.TrackNumber, Isrc);
  }
  // The table of contents: a 3-byte header, an entry per track and three more; sized
  // for 99 tracks.
  std::vector<uint8_t> Toc(3, 0);
  Toc.reserve(3 + 102 * 5);
  const TrackInfo* First = nullptr;
  const TrackInfo* Previous = nullptr;
  const TrackInfo* Current = nullptr;
  int LeadOutAt = -1;
  for (int I = 0; I < Layout.CuePointCount; ++I) {
    const CuePoint& P = Layout.CuePoints[I];
    if (P.Track == LeadOutTrack) {
      LeadOutAt = I;
      break;
    }
    const TrackInfo* T = FindLayoutTrack(Disc, P.Track);
    // A layout whose last point is not a lead-out stops here, which also keeps the read of the
    // next point inside the array.
    if (!T || I + 1 >= Layout.CuePointCount) return -102;
    if (T != Current) {
      Previous = Current;
      Current = T;
    }
    if (!First) First = T;
    const uint8_t Control = ControlNibble(*T);
    int32_t Start = CuePointAddress(P);
    int32_t Span = SpanToNext(Layout, I);
    // Only index 1 enters the table, so a track's listed start lies after its pregap.
    if (P.Index == 1) AppendTocTime(Toc, uint8_t(Control << 4 | 1), BinToBCD(P.Track), Start);
    const CuePoint& Next = Layout.CuePoints[I + 1];
    int32_t Result = 1;
    if (Next.Track == P.Track) {
      // A 225-block pregap becomes 75 blocks with the previous track's control and 150 with the
      // track's own, both under the new track number and both as pauses.
      if (IsTwoPartPregap(P, *T, Previous)) {
        if (Span <= 224) ThrowMsgVec(-315);
        Result = ProgramRange(Start, 75, ControlNibble(*Previous), P.Track, 0, true);
        Start += 75;
        Span -= 75;
      }
      if (Result == 1) Result = ProgramRange(Start, Span, Control, P.Track, P.Index, P.Index == 0);
    } else {
      // The two seconds before the next track are a pause, less its own pregap.
      int32_t Pause = 150;
      // If the next track's pregap has 100 blocks, the last 50 of this range become the pause: a
      // span of 1000 is programmed as 950 plus 50.
      if (Next.Index == 0) {
        const int32_t NextPregap = SpanToNext(Layout, I + 1);
        Pause = NextPregap < 150 ? 150 - NextPregap : 0;
      }
      // The pause cannot be longer than the range; when it fills it, only the pause part is
      // programmed.
      Pause = std::min(Pause, Span);
      if (Span > Pause) Result = ProgramRange(Start, Span - Pause, Control, P.Track, P.Index, false);
      if (Result == 1 && Pause) Result = ProgramRange(Start + Span - Pause, Pause, Control, P.Track, P.Index, true);
    }
    if (Result != 1) return Result;
  }
  // With First set, Current is set as well, so the reference taken below is valid.
  if (LeadOutAt < 0 || !First) return -102;
  if (First->Mode > 3) ThrowMsgVec(-144);
  const TrackInfo& Last = *Current;
  AppendTocEntry(Toc, uint8_t(ControlNibble(*First) << 4 | 1), 0xA0, BinToBCD(First->TrackNumber),
                 DiscTypeOf(First->Mode), 0);
  AppendTocEntry(Toc, uint8_t(ControlNibble(Last) << 4 | 1), 0xA1, BinToBCD(Last.TrackNumber), 0, 0);
  AppendTocTime(Toc, uint8_t(ControlNibble(Last) << 4 | 1), 0xA2, CuePointAddress(Layout.CuePoints[LeadOutAt]));
  // 18 + 5 bytes per track entry: the header, the track entries and the three points.
  SetSubcode(0, Toc);
  return 1;
}

int32_t TVendorSetB::DoStartDAORecording(DAORecord& Record) {
  const WriteOptions& O = Record.Options;
  FLastDensity = -1;
  FLastBlockLength = 0;
  if (DoSetWriteParameters(O.SpeedIndex, O.TestWrite != 0) != 1) return -310;
  if (SelectWriteMode(O.MultiSession ? 3 : 1) != 1) return -309;
  if (SimpleVendorCommand(0xEC) != 1) return -313;
  const int32_t Result = ProgramDiscSubcode(Record);
  if (Result != 1) return Result;
  // Writing begins at -150, with the pregap of the first track, and LastAddress is the last block
  // before the lead-out.
  NextWriteAddress = -150;
  LastAddress = Record.Layout->Disc->LeadOutAddress - 1;
  return 1;
}

// No command is sent here: the table of contents already went out in DoStartDAORecording.
int32_t TVendorSetB::DoFinishDAORecording(DAORecord&) { return 1; }

// These recorders need no command to end a recording cut short.
void TVendorSetB::AbortDAORecording() {}

// Likewise for a track-at-once recording.
void TVendorSetB::AbortTAORecording() {}
